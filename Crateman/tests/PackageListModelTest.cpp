/*
 * Tests how a merged repository list, the archives in a cache folder and the user's choices
 * combine into the version, use and update cells, and how the table survives saving and loading.
 * Most tests share a fixture that puts archives into a temporary folder, merges items and rebuilds
 * at once. Merging sets the rows and the rebuild then works out the derived cells, so a change in
 * the cache shows only after another rebuild. The other tests cover version order, stamp
 * notations, removal of rows by key and a definition without fields.
 */
#include "PackageTableFixture.h"

#include <PackagePaths.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

// The three stamps rise in this order. The last two share a day, so only the time of day tells
// them apart.
const QString ModelOld = QStringLiteral("2017-01-01 00:00:00");
const QString ModelMid = QStringLiteral("2017-03-01 00:00:00");
const QString ModelNew = QStringLiteral("2017-03-01 12:00:00");

} // namespace

// Each test gets a fresh folder, definition and model, so neither cached files nor rows carry over
// from one test to the next.
class PackageModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, which would otherwise work with a null
        // model.
        ASSERT_TRUE(home.isValid());
        definition = loadPackageDefinition();
        model = std::make_unique<PackageListModel>(definition.get());
        // The closing slash is needed because cacheFile appends "packages/" to this text without a
        // separator.
        model->applicationFolder = home.path() + QLatin1Char('/');
    }

    // Puts an archive into the package's own cache folder. The content is filler, as the tests
    // read the version from the file name. A failed assertion leaves only this helper; the calling
    // test goes on.
    void cacheFile(const QString& name, const QString& fileName)
    {
        const QString folder = model->applicationFolder + QStringLiteral("packages/") + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("archive");
    }

    // A merge by itself only schedules the rebuild. Calling buildRows right after it lets a test
    // check derived cells without running the event loop.
    void merge(const QList<ExtQVariant>& items)
    {
        model->mergePackageList(packageListResult(items));
        model->buildRows();
    }

    // Members are destroyed in reverse order: first the model, then the definition it received as
    // a raw pointer, and the folder last.
    QTemporaryDir home;
    std::unique_ptr<TreeItemConfig> definition;
    std::unique_ptr<PackageListModel> model;
};

TEST_F(PackageModelTest, DefinitionGivesTheColumnsInOrderAndKeysRowsByIdAndType)
{
    // The order matters beyond this test, since the saved table is expected to list its columns in
    // the same sequence.
    const QStringList expected{
        "is_visible",     "id",           "name",      "_use",   "type",       "title",       "cache_version",
        "local_version",  "remote_version", "need_update", "changelog", "file_id", "file_ext",  "is_meta",
        "arch",           "os",           "dependencies", "local_path", "package_name", "installed_version",
        "file_sha256"};
    EXPECT_EQ(model->table.columnIds(), expected);
    EXPECT_EQ(model->table.keyColumnIds(), (QStringList{"id", "type"}));

    // Hidden fields are still table columns that code reads and writes by name; only these seven
    // are meant for display.
    QStringList shown;
    for (const TreeItemConfigField& field : definition->fields) {
        if (!field.isHidden)
            shown << field.id;
    }
    EXPECT_EQ(shown, (QStringList{"_use", "type", "title", "local_version", "remote_version", "need_update",
                                  "changelog"}));
    EXPECT_EQ(definition->fields.at(definition->fieldIndex(QStringLiteral("title"))).title, QStringLiteral("Название"));

    merge({packageItem(17, "core", ModelNew)});
    ASSERT_EQ(model->table.rowCount(), 1);
    // The key joins the cells of the key columns with "#": id 17 and type 0 give "17#0".
    EXPECT_EQ(model->table.row(0)->key(), QStringLiteral("17#0"));
    // A new row starts used.
    EXPECT_TRUE(packageFlag(*model, 17, "_use"));
}

TEST_F(PackageModelTest, CachedArchiveGivesTheCacheVersion)
{
    struct Case
    {
        QStringList files;
        QString version;
        QString newest; // file name of local_path; empty for none
    };
    // The version comes from the file name: 20170301_000000.zip gives "2017-03-01 00:00:00". The
    // first two cases differ only in the order the files are created, which must not affect the
    // choice. "_" means no version, yet the file still counts as the archive for local_path. A
    // name that starts with a dot is passed over even when its stamp is the highest.
    const Case cases[] = {
        {{"20170101_000000.zip", "20170301_000000.zip"}, ModelMid, "20170301_000000.zip"},
        {{"20170301_000000.zip", "20170101_000000.zip"}, ModelMid, "20170301_000000.zip"},
        {{"20170301_120000.tar.xz"}, ModelNew, "20170301_120000.tar.xz"},
        {{"_.zip"}, "", "_.zip"},
        {{".20990101_000000.zip", "20170101_000000.zip"}, ModelOld, "20170101_000000.zip"},
        {{".20990101_000000.zip"}, "", ""},
        {{}, "", ""},
    };
    int id = 1;
    QList<ExtQVariant> items;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("pkg%1").arg(id);
        for (const QString& file : c.files)
            cacheFile(name, file);
        items << packageItem(id++, name, ModelNew);
    }
    merge(items);

    // Ids are counted again in the same order, so each case reads the row made from its own
    // folder.
    id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(", ").toStdString());
        EXPECT_EQ(packageCell(*model, id, "cache_version"), c.version);
        EXPECT_EQ(packageCell(*model, id, "local_version"), c.version);
        const QString path = packageCell(*model, id, "local_path");
        EXPECT_EQ(QFileInfo(path).fileName(), c.newest);
        // An empty path is not absolute, so the check applies only where an archive was found.
        if (!c.newest.isEmpty()) {
            EXPECT_TRUE(QFileInfo(path).isAbsolute());
        }
        // Only the newest version in the cache clears the mark.
        EXPECT_EQ(packageFlag(*model, id, "need_update"), c.version != ModelNew);
        ++id;
    }

    // A link in the cache is no archive of ours.
    cacheFile("linked", "20170101_000000.zip");
    const QString folder = model->applicationFolder + QStringLiteral("packages/linked/");
    // If links counted, the 2099 stamp would win over the real file from 2017.
    ASSERT_TRUE(QFile::link(folder + "20170101_000000.zip", folder + "20990101_000000.zip"));
    // After the loop id is 8, one past the seven cases. The earlier items stay in the list, so
    // this merge adds a row and drops none.
    items << packageItem(id, "linked", ModelNew);
    merge(items);
    EXPECT_EQ(packageCell(*model, id, "cache_version"), ModelOld);
}

TEST_F(PackageModelTest, DownloadOfTheNewestVersionClearsTheMark)
{
    cacheFile("core", "20170101_000000.zip");
    merge({packageItem(1, "core", ModelMid)});
    EXPECT_TRUE(packageFlag(*model, 1, "need_update"));
    cacheFile("core", "20170301_000000.zip");
    // The list is not merged again. The rebuild alone has to read the folder anew and lift
    // local_version from ModelOld to ModelMid, which then equals the remote version.
    model->buildRows();
    EXPECT_EQ(packageCell(*model, 1, "local_version"), ModelMid);
    EXPECT_FALSE(packageFlag(*model, 1, "need_update"));
}

TEST(PackageVersionTest, VersionOrder)
{
    struct Case
    {
        const char* older;
        const char* newer;
        bool expected;
    };
    // An empty version ranks lowest, below dates and below other text. 2017-02-30 has the right
    // form but is no calendar day, so it ranks as a text that is no date and loses even to an
    // earlier real date.
    const Case cases[] = {
        {"", "", false},
        {"", "2017-03-01 12:00:00", true},
        {"2017-03-01 12:00:00", "", false},
        {"2017-03-01 12:00:00", "2017-03-01 12:00:00", false},
        {"2017-03-01 12:00:00", "2017-03-01 12:00:01", true},
        {"2017-03-01 12:00:01", "2017-03-01 12:00:00", false},
        {"2016-12-31 23:59:59", "2017-01-01 00:00:00", true},
        // A text that is no date is older than every date and equal to another such text.
        {"soon", "2017-03-01 12:00:00", true},
        {"2017-03-01 12:00:00", "soon", false},
        {"soon", "later", false},
        {"later", "soon", false},
        {"", "soon", true},
        {"2017-02-30 00:00:00", "2017-01-01 00:00:00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
        // The second argument is the candidate, and the answer is true only if it is strictly
        // newer. Equal stamps therefore never count as an update.
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.older), QString::fromUtf8(c.newer)), c.expected);
    }
}

// Cells use the log notation and archive names the install notation; both convert through
// QDateTime. An invalid time becomes "_" in the install notation but empty text in the log
// notation, and "_" reads back as invalid.
TEST(PackageVersionTest, StampForms)
{
    const QDateTime noon = parseLogStamp(QStringLiteral("2017-03-01 12:00:00"));
    ASSERT_TRUE(noon.isValid());
    EXPECT_EQ(formatInstallStamp(noon), QStringLiteral("20170301_120000"));
    EXPECT_EQ(formatLogStamp(parseInstallStamp(QStringLiteral("20170301_120000"))), QStringLiteral("2017-03-01 12:00:00"));
    EXPECT_EQ(formatInstallStamp(parseLogStamp(QStringLiteral("tomorrow"))), QStringLiteral("_"));
    EXPECT_EQ(formatLogStamp(QDateTime()), QString());
    // In turn: nothing, the mark for no version, no time, no seconds, a thirteenth month and the
    // log notation. Each has to be refused as a whole, not read in part.
    for (const char* bad : {"", "_", "20170301", "20170301_1200", "20171301_120000", "2017-03-01 12:00:00"})
        EXPECT_FALSE(parseInstallStamp(QString::fromLatin1(bad)).isValid()) << bad;
}

TEST_F(PackageModelTest, UsedPackageTakesTheNewerVersionOfItsDependency)
{
    cacheFile("a", "20170301_000000.zip");
    cacheFile("b", "20170301_000000.zip");
    // Package 1 depends on 2. Both are cached as ModelMid, but only 2 is offered as ModelNew.
    merge({packageItem(1, "a", ModelMid, {2}), packageItem(2, "b", ModelNew)});
    // A did not change in the repository, yet B's newer version marks it.
    EXPECT_EQ(packageCell(*model, 1, "remote_version"), ModelNew);
    EXPECT_TRUE(packageFlag(*model, 1, "need_update"));
    EXPECT_TRUE(packageFlag(*model, 2, "need_update"));

    // The single step: raises the cell once, then has nothing to do.
    DeviceTableRow& a = *packageRowById(*model, 1);
    DeviceTableRow& b = *packageRowById(*model, 2);
    b.setValueByName(QStringLiteral("remote_version"), ExtQVariant(QStringLiteral("2018-01-01 00:00:00")));
    EXPECT_TRUE(propagateNewerVersion(a, b, QStringLiteral("remote_version")));
    EXPECT_EQ(packageCell(*model, 1, "remote_version"), QStringLiteral("2018-01-01 00:00:00"));
    EXPECT_FALSE(propagateNewerVersion(a, b, QStringLiteral("remote_version")));
    // After the step above both cells hold the 2018 stamp, so the other direction finds nothing
    // newer. An unknown column also gives false.
    EXPECT_FALSE(propagateNewerVersion(b, a, QStringLiteral("remote_version")));
    EXPECT_FALSE(propagateNewerVersion(a, b, QStringLiteral("no_such_column")));
    // Both cells leave the 2018 stamp, so that the rebuild below compares the cached versions with
    // ModelNew.
    a.setValueByName(QStringLiteral("remote_version"), ExtQVariant(ModelNew));
    b.setValueByName(QStringLiteral("remote_version"), ExtQVariant(ModelNew));

    // A newer cached dependency raises the working version too.
    cacheFile("b", "20170301_120000.zip");
    model->buildRows();
    EXPECT_EQ(packageCell(*model, 1, "local_version"), ModelNew);
    // cache_version keeps to the package's own archive, while local_version takes the dependency's
    // newer stamp. Local and remote are now both ModelNew, which clears the mark.
    EXPECT_EQ(packageCell(*model, 1, "cache_version"), ModelMid);
    EXPECT_FALSE(packageFlag(*model, 1, "need_update"));
}

TEST_F(PackageModelTest, InvisiblePackageIsUsedOnlyThroughADependency)
{
    // Three situations share one list: an invisible package that a used one needs (2), an
    // invisible one that nothing needs (3), and an invisible one needed only by a package switched
    // off below (5).
    merge({packageItem(1, "app", ModelNew, {2}), packageItem(2, "lib", ModelNew, {}, false),
           packageItem(3, "alone", ModelNew, {}, false), packageItem(4, "unused", ModelNew, {5}),
           packageItem(5, "unusedlib", ModelNew, {}, false)});
    // Rows count from 0, so row 3 is package 4. New rows start used, which is why it is switched
    // off by hand and the rows are built again.
    model->table.row(3)->setValueByName(QStringLiteral("_use"), ExtQVariant(false));
    model->buildRows();
    EXPECT_TRUE(packageFlag(*model, 2, "_use"));
    EXPECT_TRUE(packageFlag(*model, 2, "need_update"));
    EXPECT_FALSE(packageFlag(*model, 3, "_use"));
    EXPECT_FALSE(packageFlag(*model, 3, "need_update"));
    // An unchecked package pulls nothing in.
    EXPECT_FALSE(packageFlag(*model, 5, "_use"));
    EXPECT_FALSE(packageFlag(*model, 4, "need_update"));
}

TEST_F(PackageModelTest, PropagationStopsAfterTenPasses)
{
    // Each package depends on the next row, so one pass moves a version one level.
    QList<ExtQVariant> items;
    // From the last row to the first the version has to climb twelve levels, two more than the
    // passes allow.
    const int levels = 13;
    for (int i = 0; i < levels; ++i) {
        const bool last = i == levels - 1;
        // Row i has id i + 1, so its dependency on the next row is id i + 2. Only the last package
        // is new and only the first is visible, so the others can become used through the chain
        // alone.
        items << packageItem(i + 1, QStringLiteral("p%1").arg(i), last ? ModelNew : ModelOld,
                             last ? QList<int>{} : QList<int>{i + 2}, i == 0);
    }
    merge(items);
    // Ten passes carry the newest version from row 12 up to row 2.
    for (int i = 0; i < levels; ++i) {
        SCOPED_TRACE(i);
        // Row 12 starts with the new version and ten passes reach rows 11 down to 2, which is
        // levels - 11. Rows 0 and 1 keep the old one.
        EXPECT_EQ(packageCell(*model, i + 1, "remote_version"), i >= levels - 11 ? ModelNew : ModelOld);
        // Usage flows down in a single pass.
        EXPECT_TRUE(packageFlag(*model, i + 1, "_use"));
    }
}

TEST_F(PackageModelTest, DependencyCyclesAndUnknownIdsEnd)
{
    // The two packages depend on each other, 2 also depends on itself, and 99 names no row. The
    // rebuild has to end, skip the unknown id and still give both the newer version.
    merge({packageItem(1, "a", ModelOld, {2, 99}), packageItem(2, "b", ModelNew, {1, 2})});
    EXPECT_EQ(packageCell(*model, 1, "remote_version"), ModelNew);
    EXPECT_EQ(packageCell(*model, 2, "remote_version"), ModelNew);
}

TEST_F(PackageModelTest, MergeDropsMissingRowsAndKeepsTheUsersChoice)
{
    // This item also sets cells that describe the local machine, another type and a field the
    // table does not have. The merge should take the package name and the file digest from it, but
    // leave local_path and installed_version empty.
    ExtQVariant hostile = packageItem(3, "c", ModelNew);
    hostile[QStringLiteral("local_dir")] = ExtQVariant(QStringLiteral("/etc/"));
    hostile[QStringLiteral("local_path")] = ExtQVariant(QStringLiteral("/etc/passwd"));
    hostile[QStringLiteral("installed_version")] = ExtQVariant(ModelNew);
    hostile[QStringLiteral("package_name")] = ExtQVariant(QStringLiteral("c-pack"));
    hostile[QStringLiteral("type")] = ExtQVariant(5);
    hostile[QStringLiteral("file")][QStringLiteral("sha256")] = ExtQVariant(QStringLiteral("ab12"));
    hostile[QStringLiteral("unknown")] = ExtQVariant(1);
    merge({packageItem(1, "a", ModelOld), packageItem(2, "b", ModelOld), hostile});
    ASSERT_EQ(model->table.rowCount(), 3);
    // The type is part of the row key, so a 5 taken over from the item would turn "3#0" into
    // "3#5".
    EXPECT_EQ(packageCell(*model, 3, "type"), QStringLiteral("0"));
    EXPECT_EQ(packageCell(*model, 3, "file_id"), QStringLiteral("300"));
    EXPECT_EQ(packageCell(*model, 3, "file_ext"), QStringLiteral("zip"));
    EXPECT_EQ(packageCell(*model, 3, "file_sha256"), QStringLiteral("ab12"));
    EXPECT_EQ(packageCell(*model, 3, "package_name"), QStringLiteral("c-pack"));
    EXPECT_EQ(packageCell(*model, 1, "package_name"), QStringLiteral("a"));
    EXPECT_EQ(packageCell(*model, 3, "local_path"), QString());
    EXPECT_EQ(packageCell(*model, 3, "installed_version"), QString());
    // A merge fills columns that the definition provides and creates none for other fields.
    EXPECT_EQ(model->table.columnIndex(QStringLiteral("local_dir")), -1);

    // These two cells stand for state kept on this side: a package the user switched off, and a
    // version already installed. The next merge has to keep both while it refreshes title and
    // remote version.
    packageRowById(*model, 2)->setValueByName(QStringLiteral("_use"), ExtQVariant(false));
    packageRowById(*model, 3)->setValueByName(QStringLiteral("installed_version"), ExtQVariant(ModelOld));
    ExtQVariant newer = packageItem(2, "b", ModelNew);
    newer[QStringLiteral("title")] = ExtQVariant(QStringLiteral("Renamed"));
    // The marked package 1 is gone from the repository.
    merge({packageItem(3, "c", ModelNew), newer});
    ASSERT_EQ(model->table.rowCount(), 2);
    EXPECT_FALSE(packageRowById(*model, 1));
    EXPECT_FALSE(packageFlag(*model, 2, "_use"));
    EXPECT_EQ(packageCell(*model, 2, "title"), QStringLiteral("Renamed"));
    EXPECT_EQ(packageCell(*model, 2, "remote_version"), ModelNew);
    EXPECT_EQ(packageCell(*model, 3, "installed_version"), ModelOld);

    // A result without packages leaves no rows.
    model->mergePackageList(ExtQVariant());
    EXPECT_EQ(model->table.rowCount(), 0);
}

TEST_F(PackageModelTest, MergeAndLoadScheduleOneRebuild)
{
    // Only a rebuild is expected to emit dataChanged here, so the count of signals stands for the
    // count of rebuilds.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->mergePackageList(packageListResult({packageItem(1, "a", ModelNew)}));
    model->mergePackageList(packageListResult({packageItem(1, "a", ModelNew), packageItem(2, "b", ModelNew)}));
    // Neither merge may rebuild on the spot; the work waits until the event loop runs inside
    // wait().
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.count(), 1);
    const QList<QVariant> arguments = changed.takeFirst();
    // One signal covers the whole table, from the first cell to the last column of the second row,
    // instead of one for each row.
    EXPECT_EQ(arguments.at(0).toModelIndex(), model->index(0, 0));
    EXPECT_EQ(arguments.at(1).toModelIndex(), model->index(1, model->columnCount() - 1));
    EXPECT_TRUE(packageFlag(*model, 2, "need_update"));
}

// A batch asks for slow rebuilds; its end must not wait behind one of them,
// nor a slow request push back a prompt one.
TEST_F(PackageModelTest, SoonerRebuildRequestWinsOverAPendingLaterOne)
{
    merge({packageItem(1, "core", ModelNew)});
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    cacheFile("core", "20170301_120000.zip");
    // 600000 outlasts the five second wait, while 1 does not. The second call has to shorten the
    // pending delay and the third must not lengthen it again, or no signal arrives in time.
    model->scheduleRebuild(600000);
    model->scheduleRebuild(1);
    model->scheduleRebuild(600000);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(packageCell(*model, 1, "cache_version"), ModelNew);
    EXPECT_FALSE(packageFlag(*model, 1, "need_update"));
}

TEST_F(PackageModelTest, SavedTableKeepsKeysUseAndFilledColumns)
{
    ExtQVariant withLog = packageItem(2, "b", ModelNew);
    withLog[QStringLiteral("changelog")] = ExtQVariant(QStringLiteral("fixed"));
    merge({packageItem(1, "a", ModelNew)});

    ExtQVariant saved;
    model->saveTable(saved);
    QStringList cols = saved.value(QStringLiteral("cols")).toStringList();
    EXPECT_FALSE(cols.contains(QStringLiteral("changelog")));
    EXPECT_FALSE(cols.contains(QStringLiteral("cache_version")));
    EXPECT_FALSE(cols.contains(QStringLiteral("installed_version")));
    // A column is written when at least one row fills it. With nothing cached or installed, the
    // local version columns drop out and the rest keep the table's order.
    EXPECT_EQ(cols, (QStringList{"is_visible", "id", "name", "_use", "type", "title", "remote_version", "need_update",
                                 "file_id", "file_ext", "dependencies", "package_name"}));

    // One row with a changelog is enough to bring the column into the saved table.
    merge({packageItem(1, "a", ModelNew), withLog});
    model->saveTable(saved);
    cols = saved.value(QStringLiteral("cols")).toStringList();
    EXPECT_TRUE(cols.contains(QStringLiteral("changelog")));

    // "_use" is written even when no row fills it.
    for (const DeviceTableRowPtr& row : model->table.rows())
        row->setValueByName(QStringLiteral("_use"), ExtQVariant());
    model->saveTable(saved);
    cols = saved.value(QStringLiteral("cols")).toStringList();
    EXPECT_TRUE(cols.contains(QStringLiteral("_use")));
    // The same variant has now gone through three saves, of one, two and two rows. A size of 2
    // shows that each save replaces the rows instead of adding to them.
    EXPECT_EQ(saved.value(QStringLiteral("rows")).size(), 2);
}

TEST_F(PackageModelTest, ListFileRoundTripKeepsChoicesAndInstalledVersion)
{
    cacheFile("b", "20170301_120000.zip");
    merge({packageItem(1, "a", ModelNew), packageItem(2, "b", ModelNew)});
    packageRowById(*model, 1)->setValueByName(QStringLiteral("_use"), ExtQVariant(false));
    packageRowById(*model, 2)->setValueByName(QStringLiteral("installed_version"), ExtQVariant(ModelNew));

    ExtQVariant document;
    // Indexing creates the missing member, so the table is written straight into the document.
    model->saveTable(document[QStringLiteral("table")]);
    const QString path = home.filePath(packageListFileName());
    QString error;
    ASSERT_TRUE(savePackageListFile(document, path, &error)) << error.toStdString();
    // Only the list itself is left in the folder.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{packageListFileName()});

    ExtQVariant loaded;
    ASSERT_TRUE(loaded.load(path));
    PackageListModel restored(definition.get());
    // Has to be set before the rebuild runs, so that the second model looks into the same cache.
    restored.applicationFolder = model->applicationFolder;
    restored.loadTable(loaded.value(QStringLiteral("table")));
    ASSERT_EQ(restored.table.rowCount(), 2);
    EXPECT_EQ(restored.table.row(1)->key(), QStringLiteral("2#0"));
    // Loading only schedules the rebuild, so a spy made after loadTable still catches its signal.
    // The rows and their keys are there before it.
    QSignalSpy rebuilt(&restored, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(rebuilt.wait(5000));
    EXPECT_FALSE(packageFlag(restored, 1, "_use"));
    EXPECT_FALSE(packageFlag(restored, 1, "need_update"));
    EXPECT_EQ(packageCell(restored, 2, "installed_version"), ModelNew);
    EXPECT_EQ(packageCell(restored, 2, "local_version"), ModelNew);
    EXPECT_FALSE(packageFlag(restored, 2, "need_update"));
}

TEST_F(PackageModelTest, FailedListSaveKeepsTheOldFile)
{
    merge({packageItem(1, "a", ModelNew)});
    ExtQVariant document;
    model->saveTable(document[QStringLiteral("table")]);
    const QString path = home.filePath(packageListFileName());
    ASSERT_TRUE(savePackageListFile(document, path));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    // The old list has to fit below the limit set further down, so that only the larger one can
    // run into it.
    ASSERT_LT(before.size(), 4096);

    // A list too big for the file size limit fails part-way through the write.
    packageRowById(*model, 1)->setValueByName(QStringLiteral("title"), ExtQVariant(QString(100000, QLatin1Char('x'))));
    model->saveTable(document[QStringLiteral("table")]);
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write itself fails, and the save has to report that error.
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    const bool saved = savePackageListFile(document, path, &error);
    // Limit and handler are restored before any result is checked. A fatal assertion between would
    // leave the limit in force for every later test in this process.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
    // A half-written temporary file left behind would show up as a second entry.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{packageListFileName()});
}

TEST(DeviceTableRetainTest, RemovesRowsWhoseKeyIsNotListed)
{
    DeviceTable table;
    table.setColumns({"id", "type", "v"});
    table.setKeyColumns({"id", "type"});
    for (int i = 1; i <= 6; ++i) {
        const DeviceTableRowPtr row = table.findOrCreateRow(QStringLiteral("%1#0").arg(i), true);
        row->setValueByName(QStringLiteral("v"), ExtQVariant(i));
    }
    QSignalSpy counted(&table, &DeviceTable::rowCountChanged);
    // The listed keys are out of order and include "9#0", which has no row. Kept rows stay in
    // table order, and the unknown key neither creates a row nor makes the call fail.
    EXPECT_TRUE(table.retainRowsWithKeys({"5#0", "2#0", "9#0", "3#0"}));
    ASSERT_EQ(table.rowCount(), 3);
    QStringList left;
    for (const DeviceTableRowPtr& row : table.rows())
        left << row->key() + QLatin1Char('=') + row->valueByName(QStringLiteral("v")).scalarText();
    EXPECT_EQ(left, (QStringList{"2#0=2", "3#0=3", "5#0=5"}));
    EXPECT_GE(counted.count(), 1);
    // Lookup by key has to follow rows that moved: "3#0" went from row 2 to row 1 when "1#0" was
    // removed. With false as second argument a missing key gives null instead of a new row.
    EXPECT_EQ(table.findRow(QStringLiteral("3#0"), false), table.row(1).get());
    EXPECT_EQ(table.findRow(QStringLiteral("1#0"), false), nullptr);

    EXPECT_TRUE(table.retainRowsWithKeys({}));
    EXPECT_EQ(table.rowCount(), 0);
    // An empty table also answers true, so the result does not tell whether a row was removed.
    EXPECT_TRUE(table.retainRowsWithKeys({}));
}

TEST_F(PackageModelTest, MalformedItemsAndListFilesLoseNothingElse)
{
    // Each item breaks one expectation: dependencies given as text, entries that are a bare number
    // or hold a list as id, a file that is text, and a title of ten mebibytes. The plain text
    // appended to the packages is no item and must add no row.
    ExtQVariant oddDependencies = packageItem(1, "a", ModelNew);
    oddDependencies[QStringLiteral("dependencies")] = ExtQVariant(QStringLiteral("2"));
    ExtQVariant oddEntries = packageItem(2, "b", ModelNew);
    ExtQVariant& entries = oddEntries[QStringLiteral("dependencies")];
    entries.append(ExtQVariant(7));
    ExtQVariant listId;
    listId[QStringLiteral("dependent_id")].append(ExtQVariant(1));
    entries.append(listId);
    ExtQVariant noFile = packageItem(3, "c", ModelNew);
    noFile[QStringLiteral("file")] = ExtQVariant(QStringLiteral("none"));
    ExtQVariant bigTitle = packageItem(4, "d", ModelNew);
    bigTitle[QStringLiteral("title")] = ExtQVariant(QString(10 * 1024 * 1024, QLatin1Char('t')));
    ExtQVariant result = packageListResult({oddDependencies, oddEntries, noFile, bigTitle});
    result[QStringLiteral("packages")].append(ExtQVariant(QStringLiteral("not an item")));
    merge({});
    model->mergePackageList(result);
    model->buildRows();
    ASSERT_EQ(model->table.rowCount(), 4);
    // The remote version is read from the item's file. Without a usable one the cell stays empty,
    // and an empty version never asks for an update.
    EXPECT_EQ(packageCell(*model, 3, "remote_version"), QString());
    EXPECT_FALSE(packageFlag(*model, 3, "need_update"));
    EXPECT_EQ(packageCell(*model, 4, "title").size(), 10 * 1024 * 1024);
    EXPECT_TRUE(packageFlag(*model, 1, "need_update"));

    // "packages" that is no list leaves no rows.
    ExtQVariant notAList;
    notAList[QStringLiteral("packages")][QStringLiteral("id")] = ExtQVariant(1);
    model->mergePackageList(notAList);
    EXPECT_EQ(model->table.rowCount(), 0);

    // List file tables of the wrong shape load what they hold and no more.
    ExtQVariant shortRows;
    shortRows[QStringLiteral("cols")] = ExtQVariant::fromStringList({"id", "type", "_use", "unknown"});
    // The lines are one with a value for each column, one that ends after the id, and one that is
    // not a list at all.
    ExtQVariant& lines = shortRows[QStringLiteral("rows")];
    lines.append(ExtQVariant::fromStringList({"5", "0", "0", "x"}));
    lines.append(ExtQVariant::fromStringList({"6"}));
    lines.append(ExtQVariant(QStringLiteral("not a row")));
    for (const ExtQVariant& table : {ExtQVariant(), ExtQVariant(QStringLiteral("text")), shortRows}) {
        model->loadTable(table);
        model->buildRows();
    }
    // Only the last table loaded has rows. Its "_use" cell holds the text "0", which has to read
    // as unchecked.
    EXPECT_FALSE(packageFlag(*model, 5, "_use"));
}

TEST_F(PackageModelTest, CellsShowTheirTitlesAndOnlyUseIsEditable)
{
    cacheFile("a", "20170101_000000.zip");
    merge({packageItem(1, "a", ModelNew), packageItem(2, "b", QString())});
    // Finds a cell by column id: the table's column number is first turned into the model's own
    // through visibleColumn.
    auto cell = [this](int row, const char* column) {
        return model->index(row, model->visibleColumn(model->table.columnIndex(QString::fromLatin1(column))));
    };
    // Row 0 has an old archive and a newer offer, while row 1 has no remote version at all. The
    // cells show the title of a value, not the value that is stored.
    EXPECT_EQ(cell(0, "need_update").data(Qt::DisplayRole).toString(), QStringLiteral("Да"));
    EXPECT_EQ(cell(1, "need_update").data(Qt::DisplayRole).toString(), QStringLiteral("Нет"));
    EXPECT_EQ(cell(0, "type").data(Qt::DisplayRole).toString(), QStringLiteral("Пакет"));
    EXPECT_EQ(cell(0, "local_version").data(Qt::DisplayRole).toString(), ModelOld);
    EXPECT_EQ(model->headerData(model->visibleColumn(model->table.columnIndex(QStringLiteral("remote_version"))),
                                Qt::Horizontal, Qt::DisplayRole)
                  .toString(),
              QStringLiteral("Версия на сервере"));

    for (const char* column : {"title", "type", "local_version", "remote_version", "changelog", "name", "id"})
        EXPECT_FALSE(cell(0, column).flags() & Qt::ItemIsEditable) << column;
    const QModelIndex use = cell(0, "_use");
    EXPECT_TRUE(use.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    // Unchecking a package takes away its update mark at the next rebuild.
    ASSERT_TRUE(model->setData(use, Qt::Unchecked, Qt::CheckStateRole));
    // Columns the definition marks read-only refuse the check role.
    EXPECT_FALSE(model->setData(cell(0, "is_visible"), Qt::Unchecked, Qt::CheckStateRole));
    model->buildRows();
    EXPECT_FALSE(packageFlag(*model, 1, "_use"));
    EXPECT_FALSE(packageFlag(*model, 1, "need_update"));
}

TEST(PackageModelNoDefinitionTest, EmptyDefinitionGivesAnEmptyTable)
{
    // Declared before the model that receives its address, so it outlives the model.
    TreeItemConfig empty;
    PackageListModel model(&empty);
    // Without fields there are no columns to hold an id or a key, so merge, rebuild, save and load
    // must each cope with a table that stays empty.
    model.mergePackageList(packageListResult({packageItem(1, "a", ModelNew)}));
    model.buildRows();
    ExtQVariant saved;
    model.saveTable(saved);
    EXPECT_EQ(saved.value(QStringLiteral("cols")).size(), 0);
    EXPECT_EQ(saved.value(QStringLiteral("rows")).size(), 0);
    model.loadTable(saved);
    EXPECT_EQ(model.columnCount(), 0);
}
