/*
 * Builds archives with shell tools, a Python script and createArchive, then checks what
 * unpackArchive, readArchive and unpackToFolder make of them. A test first makes its sources and
 * archives below a temporary root, then unpacks into a destination below that same root. Results
 * are compared as path-to-bytes maps or as sorted name lists, and a listing of the root without
 * the destination shows whether files appeared elsewhere. Refusals are checked by return value
 * and, for many, by the exact debug line, caught by a message handler that appends to a static
 * list.
 */
#include <PackageArchive.h>
#include <archive/ArchiveUnpack.h>

#include <ChildProcess.h>
#include <FolderFiles.h>
#include <PeerProcess.h>
#include <QtPrinters.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kArchiveTestPeers = QStringLiteral(ZAVOREVOVI_PEERS_DIR);
// The macro must expand to a string literal, because the compiler joins it with the rest of the
// path.
const QString kArchiveTestBomb = QStringLiteral(ZAVOREVOVI_PEERS_DIR "/../data/zeros-1g.tar.xz");

// Debug lines written while it lives.
class ArchiveTestDebugLines
{
public:
    ArchiveTestDebugLines()
    {
        // The list is static and outlives the object, so without this a line from an earlier case
        // could satisfy a later check. Creating a second instance also empties what the first one
        // gathered.
        lines().clear();
        // Qt takes a plain function pointer here, with no room for an object, which is why the
        // lines live in static storage.
        m_previous = qInstallMessageHandler(&ArchiveTestDebugLines::handle);
    }
    // Puts back the handler found at construction, so nested instances have to end in reverse
    // order, as scopes do. The gathered lines stay until the next construction.
    ~ArchiveTestDebugLines() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    QString joined() const { return lines().join(QLatin1Char('\n')); }

private:
    // Takes messages of any type as bare text and passes nothing on to the previous handler, so
    // debug output is silent while an instance lives.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; }
    QtMessageHandler m_previous = nullptr;
};

// Every entry below the folder, relative, sorted; "@" marks a link.
QStringList archiveTestTree(const QString& folder, const QString& skip = QString())
{
    QStringList out;
    // Hidden and System bring in dot files, dangling links and device nodes, which would otherwise
    // escape the comparison. Without FollowSymlinks a link is listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The added slash limits the prefix match to the skipped folder: skipping "/r/dst" drops
        // "/r/dst/x" but keeps "/r/dst2".
        if (!skip.isEmpty() && (path == skip || path.startsWith(skip + QLatin1Char('/'))))
            continue;
        out << QDir(folder).relativeFilePath(path) + (it.fileInfo().isSymLink() ? QStringLiteral("@") : QString());
    }
    // QDirIterator promises no order, so lists are comparable only after sorting.
    out.sort();
    return out;
}

// With sh -c the word after the script becomes $0, hence the filler "sh"; the first entry of args
// is then $1. Scripts quote "$1" and "$2", so paths with spaces arrive whole.
ProcessOutcome archiveTestShell(const QString& script, const QStringList& args)
{
    return runProcess(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
}

// GoogleTest makes a new fixture object for each test, so tests can reuse names such as "dst" or
// "cut.tar.xz" without meeting each other's files.
class PackageArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("outside"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("made"))));
    }

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    QString made(const QString& name) const { return path(QStringLiteral("made/") + name); }

    // The archives of the Python packer, made once per test.
    void makePythonArchives()
    {
        // ASSERT_EQ leaves just this function, not the test that called it. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on without archives.
        const ProcessOutcome run = runProcess(peerPython(), {kArchiveTestPeers + QStringLiteral("/package_archives.py"),
                                                             path(QStringLiteral("made")), path(QStringLiteral("outside"))});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    // A source folder with bin/run and readme.
    QString makeSource()
    {
        const QString folder = path(QStringLiteral("src"));
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning QString cannot do.
        EXPECT_TRUE(writeTestFile(folder + QStringLiteral("/bin/run"), "#!/bin/sh\n"));
        EXPECT_TRUE(writeTestFile(folder + QStringLiteral("/readme"), "read me\n"));
        return folder;
    }

    // Removes the whole tree when the fixture is destroyed.
    QTemporaryDir m_root;
};

// Mirrors makeSource byte for byte, with paths relative to the source folder; the two must change
// together. The Python archives order.tar.xz and order.zip are held to the same content.
const QMap<QString, QByteArray> kArchiveTestContent{{QStringLiteral("bin/run"), "#!/bin/sh\n"},
                                                    {QStringLiteral("readme"), "read me\n"}};

TEST_F(PackageArchiveTest, ArchivesOfEveryPackerUnpackInTheirOwnOrder)
{
    const QString source = makeSource();
    ASSERT_NO_FATAL_FAILURE(makePythonArchives());
    struct Case
    {
        // File name below made; its suffix also tells the code under test how to unpack.
        const char* archive;
        const char* script; // run in the source folder; empty: made by Python
        // Expected order of the reported names, or empty where the packer's order is not fixed.
        QStringList listed;
    };
    const QStringList binFirst{QStringLiteral("bin/run"), QStringLiteral("readme")};
    // Differs from alphabetical order, so a result that was sorted instead of following the
    // archive would fail.
    const QStringList readmeFirst{QStringLiteral("readme"), QStringLiteral("bin/run")};
    // Packing "." takes the folder's entries in whatever order the file system gives them, so
    // dot.tar.xz has no fixed list and is compared as a set below.
    const Case cases[] = {
        {"tar.tar.xz", "tar -cJf \"$1\" bin readme", binFirst},
        {"zip.zip", "zip -q -r \"$1\" bin readme", binFirst},
        {"7zz.7z", "7zz a -bd -bb0 \"$1\" bin readme >/dev/null", binFirst},
        {"dot.tar.xz", "tar -cJf \"$1\" .", {}},
        {"order.tar.xz", "", readmeFirst},
        {"order.zip", "", readmeFirst},
    };
    // Numbers the destinations and picks their spelling by parity: dst1, dst3 and dst5 are passed
    // plain, dst2, dst4 and dst6 with a trailing slash.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const QString archive = made(QLatin1String(c.archive));
        if (*c.script) {
            // The script changes into the source folder first, so the archive path in $1 must be
            // absolute while the packed names stay relative.
            const ProcessOutcome packed =
                archiveTestShell(QStringLiteral("cd \"$2\" && ") + QLatin1String(c.script), {archive, source});
            ASSERT_EQ(packed.exitCode, 0) << packed.err.toStdString();
        }
        // An earlier installation: same names replaced, others kept.
        const QString target = path(QStringLiteral("dst%1").arg(++n));
        // The old text is longer than the new "read me\n", so overwriting without truncation would
        // leave a tail and fail the snapshot.
        ASSERT_TRUE(writeTestFile(target + QStringLiteral("/readme"), "old readme, longer than the new one\n"));
        ASSERT_TRUE(writeTestFile(target + QStringLiteral("/keep"), "kept\n"));
        // Starts filled to pin that unpackArchive appends to the caller's list and does not clear
        // it.
        QStringList listed{QStringLiteral("earlier")};
        // Without the trailing "/" as with it.
        ASSERT_TRUE(unpackArchive(archive, n % 2 ? target : target + QLatin1Char('/'), &listed));
        QMap<QString, QByteArray> expected = kArchiveTestContent;
        expected.insert(QStringLiteral("keep"), "kept\n");
        EXPECT_EQ(folderSnapshot(target), expected);
        if (!c.listed.isEmpty())
            EXPECT_EQ(listed, QStringList{QStringLiteral("earlier")} + c.listed);
        else
            EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
                      (QSet<QString>{QStringLiteral("earlier"), QStringLiteral("bin/run"), QStringLiteral("readme")}));
        EXPECT_TRUE(QFileInfo(target + QStringLiteral("/bin")).isDir());

        // The stale value must give way to the archived one, so a key already in the map is
        // overwritten.
        QMap<QString, QByteArray> read{{QStringLiteral("readme"), "replaced"}};
        EXPECT_TRUE(readArchive(archive, read));
        EXPECT_EQ(read, kArchiveTestContent);
    }
}

TEST_F(PackageArchiveTest, EmptyArchivesMakeOnlyTheFolder)
{
    ASSERT_NO_FATAL_FAILURE(makePythonArchives());
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("nothing"))));
    // An empty name list makes tar write an archive without members; with no names at all it would
    // refuse to create one.
    ASSERT_EQ(archiveTestShell(QStringLiteral("tar -cJf \"$1\" -C \"$2\" --files-from /dev/null"),
                               {made(QStringLiteral("gnu-empty.tar.xz")), path(QStringLiteral("nothing"))})
                  .exitCode,
              0);
    ASSERT_EQ(archiveTestShell(QStringLiteral("cd \"$2\" && 7zz a -bd -bb0 \"$1\" >/dev/null"),
                               {made(QStringLiteral("empty.7z")), path(QStringLiteral("nothing"))})
                  .exitCode,
              0);
    // The two archives without a shell command above come from the Python packer. None of the
    // destinations exists yet, so success also means that the folder was created.
    for (const char* name : {"empty.tar.xz", "gnu-empty.tar.xz", "empty.zip", "empty.7z"}) {
        SCOPED_TRACE(name);
        const QString target = path(QStringLiteral("dst-") + QLatin1String(name));
        QStringList listed;
        EXPECT_TRUE(unpackArchive(made(QLatin1String(name)), target, &listed));
        EXPECT_TRUE(listed.isEmpty()) << listed.join(' ').toStdString();
        EXPECT_TRUE(QFileInfo(target).isDir());
        EXPECT_TRUE(archiveTestTree(target).isEmpty());
        QMap<QString, QByteArray> read;
        EXPECT_TRUE(readArchive(made(QLatin1String(name)), read));
        EXPECT_TRUE(read.isEmpty());
    }
}

TEST_F(PackageArchiveTest, OtherNamesAreCopiedAsPlainFiles)
{
    const QString source = makeSource();
    // Real archives under names the suffix table does not unpack.
    ASSERT_EQ(archiveTestShell(QStringLiteral("cd \"$3\" && tar -czf \"$1\" bin readme && zip -q -r \"$2\" bin readme"),
                               {made(QStringLiteral("pkg.tar.gz")), made(QStringLiteral("PKG.ZIP")), source})
                  .exitCode,
              0);
    ASSERT_TRUE(writeTestFile(made(QStringLiteral("tool.exe")), "new tool"));
    const QString target = path(QStringLiteral("dst"));
    ASSERT_TRUE(writeTestFile(target + QStringLiteral("/tool.exe"), "the old tool, longer"));
    // The suffix match is case sensitive: "PKG.ZIP" is copied, whereas a name ending in ".zip" is
    // unpacked.
    for (const char* name : {"pkg.tar.gz", "PKG.ZIP", "tool.exe"}) {
        SCOPED_TRACE(name);
        QStringList listed;
        ASSERT_TRUE(unpackArchive(made(QLatin1String(name)), target, &listed));
        // For a plain copy the list holds the file's own name, as if it were the single entry of
        // an archive.
        EXPECT_EQ(listed, QStringList{QLatin1String(name)});
        EXPECT_EQ(readTestFile(target + QLatin1Char('/') + QLatin1String(name)), readTestFile(made(QLatin1String(name))));
        QMap<QString, QByteArray> read;
        // The two calls differ here: unpacking falls back to a copy and succeeds, while reading
        // into memory has no such fallback.
        EXPECT_FALSE(readArchive(made(QLatin1String(name)), read));
    }
    // QString sorts by character code, so upper case "PKG.ZIP" comes before "pkg.tar.gz".
    EXPECT_EQ(archiveTestTree(target), (QStringList{QStringLiteral("PKG.ZIP"), QStringLiteral("pkg.tar.gz"),
                                                   QStringLiteral("tool.exe")}));
    // The file already in place stays whole.
    QStringList listed;
    // Source and destination are one file. Opening the destination for writing before noticing
    // this would empty it.
    EXPECT_TRUE(unpackArchive(target + QStringLiteral("/tool.exe"), target, &listed));
    EXPECT_EQ(readTestFile(target + QStringLiteral("/tool.exe")), "new tool");
}

TEST_F(PackageArchiveTest, FailuresReturnFalseWithTheirDebugLine)
{
    const QString source = makeSource();
    ASSERT_TRUE(writeTestFile(made(QStringLiteral("tool.exe")), "new tool"));
    ASSERT_TRUE(writeTestFile(made(QStringLiteral("broken.zip")), "PK not really"));
    ASSERT_TRUE(writeTestFile(made(QStringLiteral("broken.7z")), "7z not really"));
    // The tar and its first half.
    const QString cutScript = QStringLiteral("cd \"$2\" && tar -cJf \"$1\" bin readme"
                                             " && head -c $(($(stat -c %s \"$1\") / 2)) \"$1\" > \"$1.cut\"");
    // The shell halves the size in whole bytes, so a tar of 201 bytes gives a cut of 100.
    ASSERT_EQ(archiveTestShell(cutScript, {made(QStringLiteral("good.tar.xz")), source}).exitCode,
              0);
    // The suffix chooses the treatment: left as "good.tar.xz.cut" the file would be copied as a
    // plain one and the call would succeed.
    ASSERT_TRUE(QFile::rename(made(QStringLiteral("good.tar.xz.cut")), made(QStringLiteral("cut.tar.xz"))));
    // A folder where the copy or an entry should go.
    const QString blocked = path(QStringLiteral("blocked"));
    // A folder cannot be opened as a file, so the write fails whatever the permissions are, even
    // when the tests run as root.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/tool.exe")));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/readme")));
    struct Case
    {
        const char* file;
        const char* folder;
        // Compared as a whole line, so both the wording and the full path are fixed by the test.
        QString line;
    };
    const Case cases[] = {
        {"tool.exe", "blocked", QStringLiteral("failed to write \"%1/tool.exe\"").arg(blocked)},
        {"good.tar.xz", "blocked", QStringLiteral("failed to write \"%1/readme\"").arg(blocked)},
        {"missing.exe", "dst", QStringLiteral("fail to read \"%1\"").arg(made(QStringLiteral("missing.exe")))},
        {"broken.zip", "dst", QStringLiteral("fail to read \"%1\"").arg(made(QStringLiteral("broken.zip")))},
        {"broken.7z", "dst", QStringLiteral("fail to read \"%1\"").arg(made(QStringLiteral("broken.7z")))},
        {"cut.tar.xz", "dst", QStringLiteral("fail to read \"%1\"").arg(made(QStringLiteral("cut.tar.xz")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Made anew for each case, so a line from the previous failure cannot count for this one.
        ArchiveTestDebugLines debug;
        QStringList listed;
        EXPECT_FALSE(unpackArchive(made(QLatin1String(c.file)), path(QLatin1String(c.folder)), &listed));
        EXPECT_TRUE(ArchiveTestDebugLines::lines().contains(c.line)) << debug.joined().toStdString();
    }
    // What was written before the failure stays, and stays listed.
    QStringList listed;
    EXPECT_FALSE(unpackArchive(made(QStringLiteral("good.tar.xz")), blocked, &listed));
    // The entry that failed is listed as well: readme is reported although a folder stands in its
    // place.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("bin/run"), QStringLiteral("readme")}));
    EXPECT_EQ(readTestFile(blocked + QStringLiteral("/bin/run")), "#!/bin/sh\n");
}

TEST_F(PackageArchiveTest, HostileEntriesNeverLeaveTheDestination)
{
    ASSERT_NO_FATAL_FAILURE(makePythonArchives());
    struct Case
    {
        const char* stem;
        // True means that the bad entry is passed over and the rest unpacked; false means that the
        // unpacking stopped there.
        bool result;
        QStringList tree; // of the destination
    };
    const QStringList okOnly{QStringLiteral("ok")};
    // A name without "@" is no link, so "ln" in the expected tree proves a real folder and "ln/x"
    // a file written inside it.
    const Case cases[] = {
        {"hostile-parent", true, okOnly},
        {"hostile-absolute", true, okOnly},
        {"hostile-inner", true, okOnly},
        {"hostile-backslash", true, okOnly},
        // The link is skipped: the file lands in a real folder of that name.
        {"hostile-link", true, {QStringLiteral("ln"), QStringLiteral("ln/x"), QStringLiteral("ok")}},
        {"hostile-devices", true, okOnly},
        // A file where a folder is expected stops the unpacking.
        {"hostile-filedir", false, {QStringLiteral("a")}},
    };
    const QString root = m_root.path();
    for (const Case& c : cases) {
        for (const char* suffix : {".tar.xz", ".zip"}) {
            // Some stems may exist in one format alone, since not each kind of entry is made for
            // both; absent combinations are skipped.
            const QString archive = made(QLatin1String(c.stem) + QLatin1String(suffix));
            if (!QFileInfo::exists(archive))
                continue;
            SCOPED_TRACE(archive.toStdString());
            const QString target = path(QStringLiteral("dst"));
            // Leaves out the destination, so the same listing after unpacking must match exactly;
            // an entry that climbed out to a new name would show up.
            const QStringList before = archiveTestTree(root, target);
            QStringList listed;
            EXPECT_EQ(unpackArchive(archive, target, &listed), c.result);
            EXPECT_EQ(archiveTestTree(root, target), before);
            EXPECT_EQ(archiveTestTree(target), c.tree);
            for (const QString& name : listed)
                EXPECT_FALSE(name.contains(QLatin1String("..")) || name.startsWith(QLatin1Char('/')));
            // In memory a file and a folder of one name do not meet.
            QMap<QString, QByteArray> read;
            EXPECT_TRUE(readArchive(archive, read));
            // "a" and "a/b" can both be keys of a map, though on disk a file "a" rules out a
            // folder "a". That is why reading succeeds for hostile-filedir where unpacking returns
            // false.
            const QSet<QString> kept{QStringLiteral("ok"), QStringLiteral("ln/x"), QStringLiteral("a"),
                                     QStringLiteral("a/b")};
            for (auto it = read.cbegin(); it != read.cend(); ++it)
                EXPECT_TRUE(kept.contains(it.key())) << it.key().toStdString();
            // Holds for hostile-filedir too, whose unpacked tree lacks "ok": reading goes on past
            // the clash.
            EXPECT_TRUE(read.contains(QStringLiteral("ok")));
            // The next archive uses the same path, and leftovers would be counted in its tree.
            QDir(target).removeRecursively();
        }
    }
}

TEST_F(PackageArchiveTest, CapsStopBombsAndEntryFloods)
{
    ASSERT_NO_FATAL_FAILURE(makePythonArchives());
    // A deployment lowers the caps in its settings file.
    const QString ini = path(QStringLiteral("Crateman.ini"));
    ASSERT_TRUE(writeTestFile(ini, "[Archive]\nmaxUnpackedMB=256\nmaxEntries=10\n"));
    const ArchiveLimits lowered = packageUnpackLimits().withSettings(ini);
    // The cast comes before the shift because larger caps do not fit 32 bits: 8 << 30 is
    // 8589934592. Here 256 << 20 gives 268435456 bytes.
    EXPECT_EQ(lowered.maxUnpackedBytes, qint64(256) << 20);
    EXPECT_EQ(lowered.maxEntries, 10);
    // Checked after withSettings has run, which shows that the lowered caps are a separate value
    // and the defaults stay as they were.
    EXPECT_EQ(packageUnpackLimits().maxUnpackedBytes, qint64(8) << 30);
    EXPECT_EQ(packageUnpackLimits().maxEntries, 100000);
    EXPECT_EQ(packageReadLimits().maxUnpackedBytes, qint64(512) << 20);

    struct Case
    {
        QString archive;
        QString line;
        int written; // files before the cap: a tar tells its count as it goes
    };
    // With a cap of 10, many.tar.xz leaves ten files and is refused at the next entry. For
    // many.zip the count is known before the first write, so nothing is left.
    const Case cases[] = {
        {kArchiveTestBomb,
         QStringLiteral("archive zeros-1g.tar.xz refused: it unpacks to more than 256 MB (setting Archive/maxUnpackedMB)"),
         0},
        {made(QStringLiteral("many.tar.xz")),
         QStringLiteral("archive many.tar.xz refused: it holds more than 10 entries (setting Archive/maxEntries)"), 10},
        {made(QStringLiteral("many.zip")),
         QStringLiteral("archive many.zip refused: it holds more than 10 entries (setting Archive/maxEntries)"), 0},
    };
    const QString root = m_root.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        const QString target = path(QStringLiteral("dst"));
        const QStringList before = archiveTestTree(root, target);
        ArchiveTestDebugLines debug;
        // The list of names is optional; null means that the caller does not want it.
        EXPECT_FALSE(unpackArchive(c.archive, target, nullptr, lowered));
        EXPECT_TRUE(ArchiveTestDebugLines::lines().contains(c.line)) << debug.joined().toStdString();
        EXPECT_EQ(archiveTestTree(root, target), before);
        EXPECT_EQ(archiveTestTree(target).size(), c.written);
        // The file count of the next case must start from zero.
        QDir(target).removeRecursively();
    }
    // Skipped data counts; a 7z is held in memory whole by its reader, so a
    // declared 3 GB is refused under the 8 GiB cap too.
    ArchiveLimits oneMb = packageUnpackLimits();
    // Starts from the default caps and lowers the byte cap alone to 1048576, so the entry cap
    // cannot be what refuses the archive.
    oneMb.maxUnpackedBytes = qint64(1) << 20;
    const Case more[] = {
        {made(QStringLiteral("skipped-big.tar.xz")),
         QStringLiteral("archive skipped-big.tar.xz refused: it unpacks to more than 1 MB (setting Archive/maxUnpackedMB)"),
         0},
        {made(QStringLiteral("huge.7z")),
         QStringLiteral("archive huge.7z refused: its 7z data would be unpacked in memory beyond 1024 MB"), 0},
    };
    for (const Case& c : more) {
        SCOPED_TRACE(c.archive.toStdString());
        ArchiveTestDebugLines debug;
        // The 7z gets the default caps on purpose: its 1024 MB memory bound must refuse it even
        // though the 8 GiB cap would let 3 GB pass. The tar needs the lowered cap to be refused.
        EXPECT_FALSE(unpackArchive(c.archive, path(QStringLiteral("dst")), nullptr,
                                   c.archive.endsWith(QLatin1String(".7z")) ? packageUnpackLimits() : oneMb));
        EXPECT_TRUE(ArchiveTestDebugLines::lines().contains(c.line)) << debug.joined().toStdString();
        // A destination that was never created also gives an empty listing, so this checks for
        // leftover entries, not for the folder.
        EXPECT_TRUE(archiveTestTree(path(QStringLiteral("dst"))).isEmpty());
        QMap<QString, QByteArray> read;
        EXPECT_FALSE(readArchive(c.archive, read, oneMb));
    }

    // Reading into memory stops at its own cap, the bomb's header tells.
    ArchiveTestDebugLines debug;
    QMap<QString, QByteArray> read;
    // Without explicit limits the expected line names 512 MB, the value of packageReadLimits; the
    // map staying empty shows that no partial content is handed over.
    EXPECT_FALSE(readArchive(kArchiveTestBomb, read));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_TRUE(ArchiveTestDebugLines::lines().contains(
        QStringLiteral("archive zeros-1g.tar.xz refused: it unpacks to more than 512 MB (setting Archive/maxUnpackedMB)")))
        << debug.joined().toStdString();
}

TEST_F(PackageArchiveTest, CreatedArchivesReadBackWithTheirTools)
{
    const QString source = makeSource();
    // Two folder levels that names does not mention on their own, so the archive has to carry or
    // imply them for the tools to recreate lib/deep.
    ASSERT_TRUE(writeTestFile(source + QStringLiteral("/lib/deep/x.so"), QByteArray(100000, 'x')));
    const QStringList names{QStringLiteral("readme"), QStringLiteral("bin/run"), QStringLiteral("lib/deep/x.so")};
    struct Case
    {
        ArchiveKind kind;
        const char* file;
        const char* list; // prints the archive's names
    };
    // The 7zz listing is in technical form, with a "Path = " line per entry; sed keeps those lines
    // and strips the prefix, leaving bare names as the other tools print.
    const Case cases[] = {
        {ArchiveKind::Zip, "out.zip", "unzip -Z1 \"$1\""},
        {ArchiveKind::TarXz, "out.tar.xz", "tar -tJf \"$1\""},
        {ArchiveKind::SevenZip, "out.7z", "7zz l -ba -slt \"$1\" | sed -n 's/^Path = //p'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString archive = made(QLatin1String(c.file));
        ASSERT_TRUE(createArchive(archive, source, names, c.kind));
        const ProcessOutcome listing = archiveTestShell(QLatin1String(c.list), {archive});
        ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
        QStringList tool;
        for (const QString& line : QString::fromUtf8(listing.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Folder entries are dropped, as names holds files alone. A trailing slash marks them
            // in tar and zip listings; a folder printed without one, such as "lib/deep", is
            // recognised by looking it up in the source.
            if (!line.endsWith(QLatin1Char('/')) && !QFileInfo(source + QLatin1Char('/') + line).isDir())
                tool << line;
        }
        tool.sort();
        QStringList expected = names;
        expected.sort();
        EXPECT_EQ(tool, expected);
        // The tools agree on the bytes too.
        const QString out = path(QStringLiteral("tool-") + QLatin1String(c.file));
        ASSERT_TRUE(QDir().mkpath(out));
        // 7zz wants the output folder joined to -o without a space, unlike the other two.
        const QString unpack = c.kind == ArchiveKind::Zip     ? QStringLiteral("unzip -q \"$1\" -d \"$2\"")
                               : c.kind == ArchiveKind::TarXz ? QStringLiteral("tar -xJf \"$1\" -C \"$2\"")
                                                              : QStringLiteral("7zz x -bd -bb0 \"$1\" -o\"$2\" >/dev/null");
        ASSERT_EQ(archiveTestShell(unpack, {archive, out}).exitCode, 0);
        EXPECT_EQ(folderSnapshot(out), folderSnapshot(source));
        QMap<QString, QByteArray> read;
        EXPECT_TRUE(readArchive(archive, read));
        EXPECT_EQ(read, folderSnapshot(source));
    }
    // Names that would leave the archive's top, a missing file, a folder that
    // does not exist: false.
    ASSERT_TRUE(writeTestFile(path(QStringLiteral("secret")), "secret"));
    // The file "secret" really exists beside the source folder, so "../secret" and
    // "bin/../../secret" both resolve to readable data. Their refusal thus comes from the name,
    // not from a file that cannot be found.
    const struct
    {
        QString archive;
        QStringList names;
    } refused[] = {
        {made(QStringLiteral("abs.zip")), {path(QStringLiteral("secret"))}},
        {made(QStringLiteral("up.zip")), {QStringLiteral("../secret")}},
        {made(QStringLiteral("inner.tar.xz")), {QStringLiteral("bin/../../secret")}},
        {made(QStringLiteral("missing.7z")), {QStringLiteral("readme"), QStringLiteral("nothing")}},
        {path(QStringLiteral("no/such/folder/x.zip")), {QStringLiteral("readme")}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.archive.toStdString());
        // Derived from the suffix so that the later readArchive, which goes by the name, looks for
        // the same format.
        const ArchiveKind kind = r.archive.endsWith(QLatin1String(".zip"))      ? ArchiveKind::Zip
                                 : r.archive.endsWith(QLatin1String(".tar.xz")) ? ArchiveKind::TarXz
                                                                                : ArchiveKind::SevenZip;
        EXPECT_FALSE(createArchive(r.archive, source, r.names, kind));
        QMap<QString, QByteArray> read;
        // The result is ignored because a refused call may or may not leave a file behind; what
        // counts is that the secret is in it under no key.
        readArchive(r.archive, read);
        EXPECT_FALSE(read.contains(QStringLiteral("secret")));
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            EXPECT_NE(it.value(), "secret");
    }
}

} // namespace

namespace {

// KArchive's own writers end a tar without the end blocks and pack a 7z's
// header with LZMA2: both are whole archives.
TEST_F(PackageArchiveTest, ArchivesOfKArchiveItselfUnpack)
{
    const QString source = makeSource();
    const QStringList names{QStringLiteral("bin/run"), QStringLiteral("readme")};
    // make_pair turns both literals into const char*, which gives the pairs one type; as arrays of
    // different length they could not share an initializer list.
    for (const auto& [kind, file] : {std::make_pair(ArchiveKind::TarXz, "k.tar.xz"),
                                     std::make_pair(ArchiveKind::SevenZip, "k.7z")}) {
        SCOPED_TRACE(file);
        const QString archive = made(QLatin1String(file));
        ASSERT_TRUE(createArchive(archive, source, names, kind));
        const QString staged = path(QStringLiteral("staged-") + QLatin1String(file));
        QString why;
        // Runs with default-built limits and collects the reason for a failure, so the same
        // archive is tried through unpackToFolder as well as unpackArchive.
        EXPECT_TRUE(unpackToFolder(archive, staged, ArchiveLimits(), &why)) << why.toStdString();
        EXPECT_EQ(folderSnapshot(staged), kArchiveTestContent);
        const QString direct = path(QStringLiteral("direct-") + QLatin1String(file));
        EXPECT_TRUE(unpackArchive(archive, direct));
        EXPECT_EQ(folderSnapshot(direct), kArchiveTestContent);
    }
    // Cut short, the same tar fails.
    const QByteArray whole = readTestFile(made(QStringLiteral("k.tar.xz")));
    // Takes bytes from the very end, where a missing tail is easiest to overlook. Accepting a tar
    // without end blocks must not turn into accepting a truncated one.
    ASSERT_TRUE(writeTestFile(made(QStringLiteral("cut.tar.xz")), whole.left(whole.size() - 12)));
    EXPECT_FALSE(unpackArchive(made(QStringLiteral("cut.tar.xz")), path(QStringLiteral("cut"))));
}

} // namespace
