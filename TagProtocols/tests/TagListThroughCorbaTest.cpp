// The tag list's sending cycle through the CORBA source to the fake runtime
// server.

#include "TagSyncTestSupport.h"

#include "ManagerTestSupport.h"

#include <ListTestHelpers.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TagSyncTest;

// A manual value is entered as text, and its type comes from the row: the pushed record makes row
// 1 an int16, so "5" must leave as a short and not as a wider integer.
TEST(TagListThroughCorba, ManualValueOnAnInt16RowReachesTheServerAsShort)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("push.txt"));
    FakeRuntimeServerProcess::Options options;
    options.bidir = true;
    options.pushMs = 0;
    options.pushScript = script;
    FakeRuntimeServerProcess server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    {
        // Scoped so that the client is gone before the process-wide connection manager is reset at
        // the end.
        SyncClient client({1});
        client.useServer(server);
        client.connectLater(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(client.waitStates(1));
        int pushes = 0;
        // Unique 1, kind 5 (int16), value 3, quality 192. Without this push the row would have no
        // type to convert the text by.
        ASSERT_TRUE(scriptedPush(server, script, {QStringLiteral("1 5 3 192 0 1700000000000000")}, pushes));
        ASSERT_EQ(client.receiver.rowOf(1).type, QStringLiteral("int16"));

        UniqueIdPool pool;
        pool.uniqueAutoIncrementTag = 2;
        // Ties the list row dev / a to unique 1, the row the receiver knows. The next free number
        // is 2, so 1 is not given out twice.
        pool.tags.insert(QStringLiteral("dev#a"), 1);
        TagListModel model(true, &pool);
        listtest::addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_signal", "a"}});
        ASSERT_TRUE(model.setData(model.index(0, TagListModel::ManualValueColumn), QStringLiteral("5"), Qt::EditRole));
        model.sendForcedValues(client.source);

        ASSERT_TRUE(server.waitForLine(QStringLiteral("wrote SetTags "), kEventMs));
        // One tag in one call: the list has a single row with a manual value.
        EXPECT_EQ(server.countLines(QStringLiteral("SetTags 1 ")), 1);
        EXPECT_EQ(server.countLines(QStringLiteral("wrote SetTags unique 1 quality 448 input 16 type 5 tc tk_short value 5")), 1)
            << server.lines().join(QLatin1Char('\n')).toStdString();
    }
    std::vector<boost::signals2::connection> none;
    ManagerTest::resetManager(CorbaMainObjectSingleton::getInstance(), none);
}
