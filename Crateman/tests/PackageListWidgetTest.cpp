/*
 * Drives the package list widget through its check and download actions and compares progress,
 * requests, cache files and message boxes with what a test repository was set up to serve. A list
 * has to be in the table before a download, because a batch consists of the rows marked for
 * update. The network work runs in the event loop, so tests trigger an action and wait for a
 * condition or a message box. A progress pair gives files done and files in the batch, and {0, 0}
 * reports an empty or abandoned run. The last tests look up rows by name and walk their
 * dependencies.
 */
#include "CratemanWidgetFixture.h"
#include "PackageListModel.h"
#include "PackageListWidget.h"

#include <views/DeviceTableView.h>

#include <gtest/gtest.h>

#include <QProgressBar>

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class PackageListWidgetTest : public CratemanWidgetFixture
{
};

TEST_F(PackageListWidgetTest, CheckUpdatesFillsTheRows)
{
    ASSERT_TRUE(repository.setList(cratemanList({cratemanItem(7, QStringLiteral("runtime"), "2017-03-01 12:00:00", 70),
                                                 cratemanItem(8, QStringLiteral("docs"), "2017-02-01 00:00:00", 80)})));
    widgetCheck(2);
    EXPECT_EQ(cell(0, "name"), QStringLiteral("runtime"));
    EXPECT_EQ(cell(0, "remote_version"), QStringLiteral("2017-03-01 12:00:00"));
    EXPECT_EQ(cell(1, "file_id"), QStringLiteral("80"));
    // The whole request log is compared, so a second list request or an early download would fail
    // here.
    EXPECT_EQ(repository.fieldOfRequests(QStringLiteral("act")), QStringList{QStringLiteral("packageListUser")});
    EXPECT_EQ(widget->view()->model()->rowCount(), 2);
}

TEST_F(PackageListWidgetTest, DownloadUpdatesWritesTheCacheWithProgress)
{
    // The contents differ, so archives stored under each other's name would be noticed.
    const QByteArray zip = QByteArray("zip bytes of runtime");
    const QByteArray tar = QByteArray("tar.xz bytes of drivers");
    ASSERT_TRUE(repository.putFile(70, zip));
    ASSERT_TRUE(repository.putFile(80, tar));
    ASSERT_TRUE(repository.setList(
        cratemanList({cratemanItem(7, QStringLiteral("runtime"), "2017-03-01 12:00:00", 70),
                      cratemanItem(8, QStringLiteral("drivers"), "2017-03-01 12:00:00", 80, QStringLiteral("tar.xz"))})));
    widgetCheck(2);
    widget->show();
    widget->downloadAction()->trigger();
    // Two files give three reports: one at the start and one after each file.
    ASSERT_TRUE(waitForCondition([&] { return progress.size() == 3; }, 20000)) << progress.size();
    EXPECT_EQ(progress, (QList<WidgetProgress>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(downloadIds(), (QStringList{QStringLiteral("70"), QStringLiteral("80")}));
    // The cache name is built from version and extension: "2017-03-01 12:00:00" with "tar.xz"
    // becomes 20170301_120000.tar.xz.
    EXPECT_EQ(cratemanReadFile(cachePath(QStringLiteral("runtime"), QStringLiteral("20170301_120000.zip"))), zip);
    EXPECT_EQ(cratemanReadFile(cachePath(QStringLiteral("drivers"), QStringLiteral("20170301_120000.tar.xz"))), tar);
    EXPECT_FALSE(widget->progressBarView()->isVisible());
    // The rebuild sees the new archives: nothing is left to update.
    ASSERT_TRUE(waitForCondition([&] { return cell(1, "local_version") == QLatin1String("2017-03-01 12:00:00"); },
                                 5000));
    EXPECT_EQ(cell(0, "need_update"), QStringLiteral("false"));
    progress.clear();
    widget->downloadAction()->trigger();
    // Checked without waiting, so an empty batch has to report within the trigger call itself.
    EXPECT_EQ(progress, (QList<WidgetProgress>{{0, 0}}));
}

TEST_F(PackageListWidgetTest, AFailedFirstDownloadStopsTheBatch)
{
    // Only file 80 is stored. The request for 70 fails, although the second download could have
    // succeeded.
    ASSERT_TRUE(repository.putFile(80, "second"));
    ASSERT_TRUE(repository.setList(cratemanList({cratemanItem(7, QStringLiteral("runtime"), "2017-03-01 12:00:00", 70),
                                                 cratemanItem(8, QStringLiteral("docs"), "2017-03-01 12:00:00", 80)})));
    widgetCheck(2);
    widget->show();
    // Made before the trigger, so that it is ready when the error box opens.
    MessageBoxAnswerer answerer;
    widget->downloadAction()->trigger();
    ASSERT_TRUE(answerer.waitFor(1));
    const QString target = cachePath(QStringLiteral("runtime"), QStringLiteral("20170301_120000.zip"));
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Network error"));
    EXPECT_EQ(answerer.boxes().at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Error while downloading file runtime to %1.").arg(target));
    // The batch is announced and then reset; no {1, 2} may appear between, since no file was
    // finished.
    EXPECT_EQ(progress, (QList<WidgetProgress>{{0, 2}, {0, 0}}));
    EXPECT_FALSE(widget->progressBarView()->isVisible());
    // No step is pending after a failure: the second never starts.
    QCoreApplication::processEvents();
    EXPECT_EQ(downloadIds(), QStringList{QStringLiteral("70")});
    EXPECT_FALSE(QFile::exists(cachePath(QStringLiteral("docs"), QStringLiteral("20170301_120000.zip"))));
    // A failed download must leave nothing under the final name, or the next rebuild would take it
    // for a cached version.
    EXPECT_FALSE(QFile::exists(target));
}

// The next request goes out while a file is written out to disk; a failure
// still stops the batch where it happened, with the files before it counted.
TEST_F(PackageListWidgetTest, AFailedLaterDownloadStopsTheBatchAfterTheFilesBeforeIt)
{
    ASSERT_TRUE(repository.putFile(70, QByteArray(100 * 1024, 'r')));
    ASSERT_TRUE(repository.putFile(90, "third")); // 80 is missing: 404
    ASSERT_TRUE(repository.setList(cratemanList({cratemanItem(7, QStringLiteral("runtime"), "2017-03-01 12:00:00", 70),
                                                 cratemanItem(8, QStringLiteral("docs"), "2017-03-01 12:00:00", 80),
                                                 cratemanItem(9, QStringLiteral("tools"), "2017-03-01 12:00:00", 90)})));
    widgetCheck(3);
    MessageBoxAnswerer answerer;
    widget->downloadAction()->trigger();
    ASSERT_TRUE(answerer.waitFor(1));
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Error while downloading file docs to %1.")
                                               .arg(cachePath(QStringLiteral("docs"), QStringLiteral("20170301_120000.zip"))));
    // The {1, 3} shows that the first file was counted before the second failed and reset the
    // progress.
    EXPECT_EQ(progress, (QList<WidgetProgress>{{0, 3}, {1, 3}, {0, 0}}));
    QCoreApplication::processEvents();
    // File 90 is available, so its absence from the log comes from the stop and not from a failed
    // request.
    EXPECT_EQ(downloadIds(), (QStringList{QStringLiteral("70"), QStringLiteral("80")}));
    EXPECT_EQ(QFileInfo(cachePath(QStringLiteral("runtime"), QStringLiteral("20170301_120000.zip"))).size(), 100 * 1024);
    EXPECT_FALSE(QFile::exists(cachePath(QStringLiteral("tools"), QStringLiteral("20170301_120000.zip"))));
    EXPECT_EQ(answerer.boxes().size(), 1);
}

TEST_F(PackageListWidgetTest, TheMessageOfAFailedDownloadShowsTheStartOfAHugeTitle)
{
    QJsonObject item = cratemanItem(7, QStringLiteral("runtime"), "2017-03-01 12:00:00", 70); // no file: 404
    // The message names the package by its title, so this huge text would otherwise fill the whole
    // box.
    item.insert(QStringLiteral("title"), QString(10 * 1024 * 1024, QLatin1Char('T')));
    ASSERT_TRUE(repository.setList(cratemanList({item})));
    widgetCheck(1);
    MessageBoxAnswerer answerer;
    widget->downloadAction()->trigger();
    ASSERT_TRUE(answerer.waitFor(1));
    const QString text = answerer.boxes().at(0).text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error while downloading file TTTT")));
    // The bound covers the whole message including the path. Shortening must cut the title only,
    // as the next check wants the complete path and the closing full stop.
    EXPECT_LT(text.size(), 2000);
    EXPECT_TRUE(text.endsWith(cachePath(QStringLiteral("runtime"), QStringLiteral("20170301_120000.zip."))));
}

TEST_F(PackageListWidgetTest, AFailedListShowsTheErrorOnTheNextLineAndKeepsTheTable)
{
    ASSERT_TRUE(repository.setList(cratemanList({cratemanItem(7, QStringLiteral("runtime"), "2017-03-01 12:00:00", 70)})));
    widgetCheck(1);
    // The list is removed only after one good check, so the table has a row that could be lost.
    QFile::remove(repository.listPath()); // the stand-in answers code 0 "list unreadable"
    MessageBoxAnswerer answerer;
    widget->checkAction()->trigger();
    ASSERT_TRUE(answerer.waitFor(1));
    EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("Network error"));
    EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Failed to get package list.\r\nlist unreadable"));
    EXPECT_EQ(progress, (QList<WidgetProgress>{{0, 0}}));
    // The failed answer must not reach the merge, because a result without packages would empty
    // the table.
    EXPECT_EQ(widget->model()->rowCount(), 1);
}

TEST_F(PackageListWidgetTest, AnEmptyBatchReportsZeroOfZeroAndRequestsNothing)
{
    // No list was fetched before, so there are no rows to download.
    widget->downloadAction()->trigger();
    EXPECT_EQ(progress, (QList<WidgetProgress>{{0, 0}}));
    EXPECT_FALSE(widget->progressBarView()->isVisible());
    EXPECT_TRUE(repository.requests().isEmpty());
}

TEST_F(PackageListWidgetTest, AChecksumMismatchFailsTheDownload)
{
    ASSERT_TRUE(repository.putFile(70, "what the server holds"));
    QJsonObject item = cratemanItem(7, QStringLiteral("runtime"), "2017-03-01 12:00:00", 70);
    // QJsonObject hands out a copy of the nested object, so it has to be inserted again after the
    // change.
    QJsonObject file = item.value(QStringLiteral("file")).toObject();
    file.insert(QStringLiteral("sha256"), cratemanSha256("what the list promised"));
    item.insert(QStringLiteral("file"), file);
    ASSERT_TRUE(repository.setList(cratemanList({item})));
    widgetCheck(1);
    MessageBoxAnswerer answerer;
    widget->downloadAction()->trigger();
    ASSERT_TRUE(answerer.waitFor(1));
    EXPECT_TRUE(answerer.boxes().at(0).text.startsWith(QStringLiteral("Error while downloading file runtime")));
    // Bytes that do not match the promised digest must not appear in the cache as a finished
    // archive.
    EXPECT_FALSE(QFile::exists(cachePath(QStringLiteral("runtime"), QStringLiteral("20170301_120000.zip"))));

    // The right digest passes.
    file.insert(QStringLiteral("sha256"), cratemanSha256("what the server holds"));
    item.insert(QStringLiteral("file"), file);
    // The stored file stays the same and only the digest in the list changes, so the second
    // outcome depends on the comparison alone.
    ASSERT_TRUE(repository.setList(cratemanList({item})));
    widget->checkAction()->trigger();
    // The table has one row before and after this check, so the row count cannot tell when the new
    // list has arrived. The digest cell can.
    ASSERT_TRUE(waitForCondition(
        [&] { return cell(0, "file_sha256") == cratemanSha256("what the server holds"); }, 20000));
    // Drops the reports of the failed batch, so that the two awaited below are {0, 1} and {1, 1}.
    progress.clear();
    widget->downloadAction()->trigger();
    ASSERT_TRUE(waitForCondition([&] { return progress.size() == 2; }, 20000));
    EXPECT_EQ(progress.last(), WidgetProgress(1, 1));
    EXPECT_EQ(cratemanReadFile(cachePath(QStringLiteral("runtime"), QStringLiteral("20170301_120000.zip"))),
              QByteArray("what the server holds"));
}

TEST_F(PackageListWidgetTest, CollectDependenciesWalksPassByPass)
{
    // The last argument lists dependency ids. A and B need each other and both need C, while D
    // names two ids that have no row.
    QList<QJsonObject> items{cratemanItem(1, QStringLiteral("A"), "", 0, QStringLiteral("zip"), {2, 3}),
                             cratemanItem(2, QStringLiteral("B"), "", 0, QStringLiteral("zip"), {3, 1}),
                             cratemanItem(3, QStringLiteral("C"), "", 0),
                             cratemanItem(4, QStringLiteral("D"), "", 0, QStringLiteral("zip"), {99, 98})};
    // A chain 100 -> 101 -> ... -> 112: twelve levels below its start.
    for (int id = 100; id <= 112; ++id)
        items.append(cratemanItem(id, QStringLiteral("chain%1").arg(id), "", 0, QStringLiteral("zip"),
                                  id < 112 ? QList<int>{id + 1} : QList<int>{}));
    widgetApply(cratemanList(items));
    struct Case
    {
        QString start;
        QStringList expected;
    };
    QStringList chain;
    // The start plus ten levels ends at 110, so chain111 and chain112 stay out of the result.
    for (int id = 100; id <= 110; ++id)
        chain.append(QStringLiteral("chain%1").arg(id));
    // The start comes first and each row appears once, in the order it is reached. From B that is
    // B, then its listed C and A; A's own dependencies are already present, which also ends the
    // cycle. Unknown ids are skipped, so D stands alone.
    const Case cases[] = {
        {QStringLiteral("A"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        {QStringLiteral("B"), {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}},
        {QStringLiteral("C"), {QStringLiteral("C")}},
        {QStringLiteral("D"), {QStringLiteral("D")}},
        {QStringLiteral("chain100"), chain}, // ten passes reach ten levels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        const DeviceTableRowPtr row = widget->findRowByName(c.start);
        // Stops here if the name is not found, so that no null row is passed on.
        ASSERT_TRUE(row);
        EXPECT_EQ(names(widget->collectDependencies(row)), c.expected);
    }
}

TEST_F(PackageListWidgetTest, FindRowByNameIsExactAndTakesTheFirst)
{
    // Shares its name with package 1 but has its own id, so both remain separate rows and the
    // lookup has two candidates.
    QJsonObject second = cratemanItem(2, QStringLiteral("core"), "", 0);
    second.insert(QStringLiteral("title"), QStringLiteral("second"));
    widgetApply(cratemanList({cratemanItem(1, QStringLiteral("core"), "", 0), second,
                              cratemanItem(3, QStringLiteral("Extra"), "", 0)}));
    ASSERT_TRUE(widget->findRowByName(QStringLiteral("core")));
    EXPECT_EQ(widget->findRowByName(QStringLiteral("core"))->valueByName(QStringLiteral("id")).toVariant().toInt(), 1);
    EXPECT_TRUE(widget->findRowByName(QStringLiteral("Extra")));
    // Neither another case, nor the start of a name, nor an empty name counts as a match.
    EXPECT_FALSE(widget->findRowByName(QStringLiteral("extra")));
    EXPECT_FALSE(widget->findRowByName(QStringLiteral("cor")));
    EXPECT_FALSE(widget->findRowByName(QString()));
}
