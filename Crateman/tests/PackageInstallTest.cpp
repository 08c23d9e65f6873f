/*
 * Installs packages for real and compares what ends up on disk. Tests pack archives, offer them
 * through the fixture's repository, check and download, then trigger the install action and look
 * at the install folder, the version records and the installed_version cells. The order matters:
 * files and list go into the repository before the check, and the download must be finished before
 * the install. On its way an archive passes through a staging folder below a root named after the
 * user id, and that root has tests of its own. Failures show as message boxes, so an answerer is
 * set up before the install starts.
 */
#include "CratemanWidgetFixture.h"

#include <PackageArchive.h>

#include <QDirIterator>
#include <QElapsedTimer>

#include <sys/stat.h>
#include <unistd.h>

class PackageInstallTest : public CratemanWidgetFixture
{
protected:
    void SetUp() override
    {
        // The base step builds the widget whose install folder is compared below.
        CratemanWidgetFixture::SetUp();
        installFolder = scratch.home() + QStringLiteral("/install/");
        EXPECT_EQ(widget->installFolderPath(), installFolder);
    }

    // A zip holding the files (relative path -> bytes).
    QByteArray installZip(const QMap<QString, QByteArray>& files)
    {
        // This folder disappears on return, so the finished archive is handed back as bytes and
        // not as a path.
        QTemporaryDir source;
        QStringList names;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString path = source.filePath(it.key());
            // A name such as "bin/run" needs its "bin" folder first, because QFile does not create
            // parent folders.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that
            // returns void.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value());
            names.append(it.key());
        }
        const QString archive = source.filePath(QStringLiteral("out.zip"));
        EXPECT_TRUE(createArchive(archive, source.path(), names, ArchiveKind::Zip));
        return cratemanReadFile(archive);
    }
    QString installed(const QString& relative) const { return installFolder + relative; }
    QString stagingRoot() const
    {
        // Has to give the same path as installStagingFolder uses. For user id 1000 the last part
        // is "Crateman-1000".
        return QDir::tempPath() + QStringLiteral("/Crateman-") + QString::number(::getuid());
    }

    QString installFolder;
};

namespace {

// Every file below folder, relative to it.
QStringList installFilesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and System bring in dot files and broken links, so a stray one cannot go unnoticed.
    // Only files are listed: an empty folder leaves no trace in the result, and a missing one
    // gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // QDirIterator promises no order, while callers compare with a fixed list.
    files.sort();
    return files;
}

} // namespace

TEST_F(PackageInstallTest, UsedPackagesInstallWithTheirDependenciesAndRecord)
{
    // alpha depends on beta; gamma stands alone.
    ASSERT_TRUE(repository.putFile(10, installZip({{QStringLiteral("bin/run"), "alpha run"},
                                                   {QStringLiteral("readme.txt"), "alpha readme"}})));
    ASSERT_TRUE(repository.putFile(20, installZip({{QStringLiteral("lib/x.so"), "beta lib"},
                                                   {QStringLiteral("share/doc/beta.txt"), "beta doc"}})));
    ASSERT_TRUE(repository.putFile(30, installZip({{QStringLiteral("gamma.bin"), "gamma"}})));
    QJsonObject alpha = cratemanItem(1, QStringLiteral("alpha"), "2017-03-01 12:00:00", 10, QStringLiteral("zip"), {2});
    // With a package_name the install folder and the record are named after it: alpha goes to
    // alpha-pkg, while beta and gamma have none and use their plain names.
    alpha.insert(QStringLiteral("package_name"), QStringLiteral("alpha-pkg"));
    // The order of the items gives the rows: alpha is 0, beta 1 and gamma 2, which the cell checks
    // below count on.
    ASSERT_TRUE(repository.setList(
        cratemanList({alpha, cratemanItem(2, QStringLiteral("beta"), "2017-02-01 00:00:00", 20),
                      cratemanItem(3, QStringLiteral("gamma"), "2016-05-06 07:08:09", 30)})));
    widgetCheck(3);
    widgetDownloadAll(3);
    // Something the install must replace, and a folder it must not empty.
    QDir().mkpath(installed(QStringLiteral("alpha-pkg/bin")));
    QFile stale(installed(QStringLiteral("alpha-pkg/bin/run")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    // Closed by hand because the object lives until the end of the test, and its buffered bytes
    // must be on disk before the install replaces the file.
    stale.close();

    MessageBoxAnswerer answerer;
    // No wait follows, so the whole install has to be done by the time trigger returns.
    widget->installAction()->trigger();
    EXPECT_TRUE(answerer.boxes().isEmpty());
    // Five files: alpha's two, beta's two as its dependency, and one record. No beta record is
    // among them, so a dependency brings its content but is not recorded in the folder of the
    // package that needs it.
    EXPECT_EQ(installFilesBelow(installed(QStringLiteral("alpha-pkg"))),
              (QStringList{QStringLiteral("alpha-pkg-install.txt"), QStringLiteral("bin/run"), QStringLiteral("lib/x.so"),
                           QStringLiteral("readme.txt"), QStringLiteral("share/doc/beta.txt")}));
    EXPECT_EQ(cratemanReadFile(installed(QStringLiteral("alpha-pkg/bin/run"))), QByteArray("alpha run"));
    EXPECT_EQ(cratemanReadFile(installed(QStringLiteral("alpha-pkg/share/doc/beta.txt"))), QByteArray("beta doc"));
    EXPECT_EQ(cratemanReadFile(installed(QStringLiteral("alpha-pkg/alpha-pkg-install.txt"))),
              QByteArray("2017-03-01 12:00:00"));
    // beta is in use itself too, so it is also installed into a folder of its own, with its own
    // version.
    EXPECT_EQ(cratemanReadFile(installed(QStringLiteral("beta/beta-install.txt"))), QByteArray("2017-02-01 00:00:00"));
    EXPECT_EQ(installFilesBelow(installed(QStringLiteral("gamma"))),
              (QStringList{QStringLiteral("gamma-install.txt"), QStringLiteral("gamma.bin")}));
    EXPECT_EQ(cell(0, "installed_version"), QStringLiteral("2017-03-01 12:00:00"));
    EXPECT_EQ(cell(2, "installed_version"), QStringLiteral("2016-05-06 07:08:09"));

    struct stat info = {};
    // lstat does not follow links, so a link to a folder fails the check on the next line. stat
    // would let it pass.
    ASSERT_EQ(::lstat(QFile::encodeName(stagingRoot()).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the permission bits and drops the file type. 0700 leaves the folder to its
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The installed version is kept in the list file.
    ExtQVariant saved;
    widget->saveLocalList(saved);
    EXPECT_TRUE(saved.value(QStringLiteral("table")).value(QStringLiteral("cols")).toStringList().contains(
        QStringLiteral("installed_version")));

    // Installed already: a second install leaves everything alone.
    ASSERT_TRUE(QFile::remove(installed(QStringLiteral("alpha-pkg/bin/run"))));
    // bin/run was removed just before, which makes the difference visible: a repeated install
    // would bring it back, a skipped one leaves it missing.
    widget->installAction()->trigger();
    EXPECT_FALSE(QFile::exists(installed(QStringLiteral("alpha-pkg/bin/run"))));
    EXPECT_TRUE(answerer.boxes().isEmpty());
}

TEST_F(PackageInstallTest, ADamagedArchiveStopsTheInstallAfterTheFirstPackage)
{
    ASSERT_TRUE(repository.putFile(10, installZip({{QStringLiteral("one.txt"), "one"}})));
    // Begins like a zip but has no valid content. The download succeeds as for the others, and the
    // fault comes up only at unpacking.
    ASSERT_TRUE(repository.putFile(20, QByteArray("PK\x03\x04 this is no archive")));
    ASSERT_TRUE(repository.putFile(30, installZip({{QStringLiteral("three.txt"), "three"}})));
    ASSERT_TRUE(repository.setList(cratemanList({cratemanItem(1, QStringLiteral("first"), "2017-03-01 12:00:00", 10),
                                                 cratemanItem(2, QStringLiteral("second"), "2017-03-01 12:00:00", 20),
                                                 cratemanItem(3, QStringLiteral("third"), "2017-03-01 12:00:00", 30)})));
    widgetCheck(3);
    widgetDownloadAll(3);
    MessageBoxAnswerer answerer;
    widget->installAction()->trigger();
    ASSERT_TRUE(answerer.waitFor(1));
    // Exactly one box: the first package gives no message, and the third is not reached.
    EXPECT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Process error"));
    EXPECT_EQ(answerer.boxes().at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Failed to unpack archive:") + cell(1, "local_path"));
    // What was finished before the fault stays: files, record and cell of the first package are
    // not rolled back.
    EXPECT_EQ(cratemanReadFile(installed(QStringLiteral("first/first-install.txt"))), QByteArray("2017-03-01 12:00:00"));
    EXPECT_EQ(cell(0, "installed_version"), QStringLiteral("2017-03-01 12:00:00"));
    EXPECT_FALSE(QFile::exists(installed(QStringLiteral("second/second-install.txt"))));
    // The cell stays empty along with the missing record, so the damaged package does not pass for
    // an installed one.
    EXPECT_EQ(cell(1, "installed_version"), QString());
    // Rows after the damaged one are not handled.
    EXPECT_FALSE(QFile::exists(installed(QStringLiteral("third"))));
}

// In contrast to a damaged archive, a failed copy ends one package and not the whole run. The
// obstacle is a folder named b.txt that holds another folder, so it can be neither overwritten as
// a file nor removed as an empty folder.
TEST_F(PackageInstallTest, AFailedCopyEndsThatPackageWithoutARecord)
{
    ASSERT_TRUE(repository.putFile(10, installZip({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}})));
    ASSERT_TRUE(repository.putFile(20, installZip({{QStringLiteral("c.txt"), "c"}})));
    ASSERT_TRUE(repository.setList(cratemanList({cratemanItem(1, QStringLiteral("blocked"), "2017-03-01 12:00:00", 10),
                                                 cratemanItem(2, QStringLiteral("fine"), "2017-03-01 12:00:00", 20)})));
    widgetCheck(2);
    widgetDownloadAll(2);
    // A folder where the package has a file: it cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(installed(QStringLiteral("blocked/b.txt/inside"))));
    MessageBoxAnswerer answerer;
    widget->installAction()->trigger();
    ASSERT_TRUE(answerer.waitFor(1));
    EXPECT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Process error"));
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Failed to install blocked."));
    // The missing record is the point: some files of the package may have been copied already, and
    // a record would make it look complete.
    EXPECT_FALSE(QFile::exists(installed(QStringLiteral("blocked/blocked-install.txt"))));
    EXPECT_EQ(cell(0, "installed_version"), QString());
    // The next package still installs.
    EXPECT_EQ(cratemanReadFile(installed(QStringLiteral("fine/fine-install.txt"))), QByteArray("2017-03-01 12:00:00"));
}

TEST_F(PackageInstallTest, TheStagingRootIsPrivate)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& root, const QString& elsewhere)> prepare;
        // False means that installStagingFolder must refuse the root and return an empty path.
        bool usable;
    };
    const Case cases[] = {
        {"missing", [](const QString&, const QString&) {}, true},
        {"open to all", [](const QString& root, const QString&) {
             ASSERT_TRUE(QDir().mkpath(root));
             // Loose permissions on a real folder of the user are put right and not refused: the
             // check after the call expects 0700 again.
             ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0777), 0);
         }, true},
        {"a link", [](const QString& root, const QString& elsewhere) {
             // Through a link the unpacked files would land in another folder, so the root is
             // refused and nothing may appear at the link's target.
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, root));
         }, false},
        {"a file", [](const QString& root, const QString&) {
             QFile file(root);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }, false},
    };
    const QString root = stagingRoot();
    const QString elsewhere = scratch.path(QStringLiteral("elsewhere"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This call takes away a file or a link and does nothing to a real folder, which the next
        // line handles. The link goes first so that the recursive removal does not walk through it
        // into its target.
        QFile::remove(root);
        QDir(root).removeRecursively();
        QDir(elsewhere).removeRecursively();
        c.prepare(root, elsewhere);
        const QString folder = installStagingFolder(QStringLiteral("core__3"));
        if (!c.usable) {
            EXPECT_TRUE(folder.isEmpty()) << folder.toStdString();
            EXPECT_TRUE(installFilesBelow(elsewhere).isEmpty());
            // Needed besides the line above, which lists files only and would miss an empty folder
            // made at the target.
            EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/core__3")));
            continue;
        }
        // The path ends in a slash, so callers can append a file name directly, as the code below
        // does.
        EXPECT_EQ(folder, root + QStringLiteral("/core__3/"));
        struct stat info = {};
        ASSERT_EQ(::lstat(QFile::encodeName(root).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // A staging folder is emptied of its plain files; sub-folders stay.
    QFile::remove(root);
    const QString folder = installStagingFolder(QStringLiteral("core__3"));
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder + QStringLiteral("sub"));
    for (const QString& name : {QStringLiteral("old.txt"), QStringLiteral("sub/keep.txt")}) {
        // Opening for writing is enough to create the file, and its content plays no part in the
        // test.
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The second call for the same name does the emptying: old.txt goes, sub/keep.txt stays, and
    // the path is unchanged.
    EXPECT_EQ(installStagingFolder(QStringLiteral("core__3")), folder);
    EXPECT_EQ(installFilesBelow(folder), QStringList{QStringLiteral("sub/keep.txt")});
}

TEST_F(PackageInstallTest, HostileItemsWriteNothingOutsideTheCacheAndInstallFolders)
{
    const QString elsewhere = scratch.path(QStringLiteral("elsewhere"));
    const QByteArray archive = installZip({{QStringLiteral("file.txt"), "content"}});
    // All five ids offer the same good archive, so a package that is not fetched was left out by
    // the widget and not for want of a file.
    for (int id : {10, 20, 30, 40, 50})
        ASSERT_TRUE(repository.putFile(id, archive));
    QJsonObject slash = cratemanItem(3, QStringLiteral("slash"), "2017-03-01 12:00:00", 30);
    // The slash would turn one folder name into two levels, so this row must not be fetched.
    slash.insert(QStringLiteral("package_name"), QStringLiteral("a/b"));
    QJsonObject placed = cratemanItem(4, QStringLiteral("placed"), "2017-03-01 12:00:00", 40);
    // The list tries to choose the local folder itself. The row is still fetched and installed,
    // but under the usual folders, and elsewhere must not come into being.
    placed.insert(QStringLiteral("local_dir"), elsewhere + QLatin1Char('/'));
    QJsonObject big = cratemanItem(5, QStringLiteral("big"), "2017-03-01 12:00:00", 50);
    // A title of 10,485,760 characters. The package is otherwise ordinary and installs; the load
    // falls on the painting measured at the end.
    big.insert(QStringLiteral("title"), QString(10 * 1024 * 1024, QLatin1Char('T')));
    ASSERT_TRUE(repository.setList(cratemanList(
        {cratemanItem(1, QStringLiteral("../../x"), "2017-03-01 12:00:00", 10),
         cratemanItem(2, QStringLiteral("ext"), "2017-03-01 12:00:00", 20, QStringLiteral("zip/../../y")), slash,
         placed, big})));
    widget->show();
    QElapsedTimer clock;
    // Timed while the table is still empty, to give the later paint a measure taken on the same
    // machine.
    clock.start();
    EXPECT_FALSE(widget->grab().isNull());
    const qint64 emptyPaint = clock.elapsed();
    widgetCheck(5);
    // The unsafe rows stay listed but are never fetched.
    progress.clear();
    // Of the five rows, those with a path in the name, in the extension or in package_name drop
    // out. That leaves placed and big, hence a batch of 2.
    widget->downloadAction()->trigger();
    ASSERT_TRUE(waitForCondition([&] { return !progress.isEmpty() && progress.last() == WidgetProgress(2, 2); },
                                 30000));
    // big is row 4, the last one. Its local_version appears once the downloaded file has been
    // noticed, and the install should not start before that.
    ASSERT_TRUE(waitForCondition([&] { return !cell(4, "local_version").isEmpty(); }, 10000));
    MessageBoxAnswerer answerer;
    widget->installAction()->trigger();
    // Rows that were never fetched are passed over without a message.
    EXPECT_TRUE(answerer.boxes().isEmpty());

    const QString ownStaging = QStringLiteral("tmp/Crateman-%1/").arg(::getuid());
    QStringList written;
    for (const QString& file : installFilesBelow(scratch.root())) {
        // The stand-in's own files lie in the temporary folder too.
        if (!file.startsWith(QLatin1String("tmp/")) || file.startsWith(ownStaging))
            written.append(file);
    }
    // Ten files: one archive in the cache, two installed files and two staged ones for each of the
    // two packages. The cache name comes from the version, "2017-03-01 12:00:00" giving
    // 20170301_120000, and a staging folder joins the name and the row, so big in row 4 gives
    // big__4.
    EXPECT_EQ(written,
              (QStringList{QStringLiteral("home/install/big/big-install.txt"), QStringLiteral("home/install/big/file.txt"),
                           QStringLiteral("home/install/placed/file.txt"),
                           QStringLiteral("home/install/placed/placed-install.txt"),
                           QStringLiteral("home/packages/big/20170301_120000.zip"),
                           QStringLiteral("home/packages/placed/20170301_120000.zip"),
                           QStringLiteral("tmp/Crateman-%1/big__4/big-install.txt").arg(::getuid()),
                           QStringLiteral("tmp/Crateman-%1/big__4/file.txt").arg(::getuid()),
                           QStringLiteral("tmp/Crateman-%1/placed__3/file.txt").arg(::getuid()),
                           QStringLiteral("tmp/Crateman-%1/placed__3/placed-install.txt").arg(::getuid())}));
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_EQ(widget->model()->rowCount(), 5);

    // Still usable: the view paints about as fast as an empty one, and the
    // event loop answers.
    clock.restart();
    EXPECT_FALSE(widget->grab().isNull());
    // The limit grows with the machine: an empty paint of 5 ms allows 1100 ms. The fixed second
    // keeps a very short first measurement from making the limit too tight.
    EXPECT_LT(clock.elapsed(), 1000 + 20 * emptyPaint);
    bool fired = false;
    // A timer of 0 ms fires only when the event loop gets its turn, so it shows that the long
    // title does not keep the loop busy.
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(waitForCondition([&] { return fired; }, 5000));
}
