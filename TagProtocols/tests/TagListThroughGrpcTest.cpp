// The tag list's sending cycle through the gRPC source to the fake server.

#include "GrpcFakeServer.h"
#include "GrpcTagProtocol.h"
#include "TagTestSupport.h"
#include "TestDataInterface.h"

#include <ListTestHelpers.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The fixture makes tag 1 type 6, which the row shows as int32; the manual text "5" must then go
// out as a typed integer with the manual quality 448, not as a string.
TEST(TagListThroughGrpc, ManualValueReachesTheServerTyped)
{
    QTemporaryDir dir;
    writeJson(dir.filePath("runtime.json"),
              QJsonObject{{"tags", QJsonArray{QJsonObject{{"unique", 1}, {"type", 6}, {"value", "2"}}}}});
    // The long update interval leaves just the first snapshot, so no later update interferes.
    GrpcFakeServer server(QStringList{QStringLiteral("--update-interval-ms"), QStringLiteral("600000")}, 60,
                          dir.filePath("runtime.json"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    // Declared before the source so that it is destroyed after it.
    TestDataInterface receiver({1});
    GrpcTagProtocol source;
    source.setDataInterface(&receiver);
    source.setPort(server.port());
    source.connectSocket(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(source.isConnected());
    // The type arrives with the snapshot, so sending before this point would have no type to
    // convert by.
    ASSERT_TRUE(waitUntil([&] { return receiver.filledRows() == 1; }, 5000));
    EXPECT_EQ(receiver.rowOf(1).type, "int32");

    UniqueIdPool pool;
    pool.uniqueAutoIncrementTag = 2;
    // The key joins device and signal, and its number has to match the tag in the fixture.
    pool.tags.insert(QStringLiteral("dev#a"), 1);
    TagListModel model(true, &pool);
    listtest::addRow(*model.deviceTable(), {{"id_device", "dev"}, {"id_signal", "a"}});
    ASSERT_TRUE(model.setData(model.index(0, TagListModel::ManualValueColumn), QStringLiteral("5"), Qt::EditRole));
    // The version query and the subscription are already in the record, so the search below starts
    // after them.
    const size_t before = server.requests().size();
    model.sendForcedValues(&source);

    std::vector<QJsonObject> setTags;
    // Read without a wait: the call has been answered by the time sendForcedValues returns.
    const std::vector<QJsonObject> all = server.requests();
    for (size_t i = before; i < all.size(); ++i) {
        if (all[i].value("method").toString().endsWith("/SetTags"))
            setTags.push_back(all[i]);
    }
    ASSERT_EQ(setTags.size(), 1u);
    const QJsonArray tags = setTags[0].value("request").toObject().value("tags").toArray();
    ASSERT_EQ(tags.size(), 1);
    const QJsonObject written = tags[0].toObject();
    EXPECT_EQ(written.value("unique").toInt(), 1);
    EXPECT_EQ(written.value("quality").toInt(), 448);
    EXPECT_EQ(written.value("type").toString(), "TYPE_INT32");
    EXPECT_EQ(written.value("typed").toObject().value("i").toString(), "5");
    source.disconnectSockets();
}
