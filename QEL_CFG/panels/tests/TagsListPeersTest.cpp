// The live tag list against real peers on 127.0.0.1: the gRPC fake runtime
// server (tag stream, SetTags and SetRandomTags records, message stream),
// the omniORB fake runtime server (CORBA pushes and version) and the C IEC
// 104 controlled station.

#include "LiveTableFixture.h"
#include "TagsListFixture.h"

#include "CustomProxy.h"
#include "DataProtocolWrap.h"
#include "TableViewCSV.h"

#include "FakeRuntimeServerProcess.h"
#include "GrpcFakeServer.h"

#include <CorbaMainObjectSingleton.h>
#include <GrpcMessageProtocol.h>
#include <GrpcTagProtocol.h>
#include <IEC104MasterProtocol.h>
#include <PeerProcess.h>
#include <TagSyncProtocol.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace {

// Generous: two loaded cores and sanitizers.
constexpr int kPeerMs = 20000;

// The ORB reads no configuration file of the machine.
const bool tagsListOrbConfig = qputenv("OMNIORB_CONFIG", "/dev/null");

class TagsListPeers : public TagsListProject
{
protected:
    void TearDown() override
    {
        CorbaMainObjectSingleton& corba = CorbaMainObjectSingleton::getInstance();
        corba.Stop();
        corba.ClearIPToConnectionList();
        corba.ConnectToMasterOnly(false);
        corba.SetCorbaInitPort(1234);
    }

    int uniqueOf(int row) { return tagsListCell(tagTable(), row, "unique").toInt(); }

    // A gRPC fixture with one int32 tag per row of the tag list, value 7 + row.
    QString grpcFixture()
    {
        QJsonArray list;
        for (int r = 0; r < tagTable()->rowCount(); ++r)
            list.append(QJsonObject{{"unique", uniqueOf(r)},
                                    {"name", tagsListCell(tagTable(), r, "id_signal")},
                                    {"type", "TYPE_INT32"},
                                    {"value", 7 + r},
                                    {"quality", 192}});
        const QString path = dir.filePath(QStringLiteral("runtime.json"));
        writeJson(path, QJsonObject{{"tags", list}, {"version", QJsonObject{{"version", "3.2.1-fake"}}}});
        return path;
    }

    // (method, unique, quality) of the SetTags and SetRandomTags calls received after `from`.
    static std::set<std::tuple<QString, int, int>> writes(const GrpcFakeServer& server, size_t from)
    {
        std::set<std::tuple<QString, int, int>> out;
        const std::vector<QJsonObject> all = server.requests();
        for (size_t i = from; i < all.size(); ++i) {
            const QString method = all[i].value("method").toString().section('/', -1);
            if (method != "SetTags" && method != "SetRandomTags")
                continue;
            for (const QJsonValue& tag : all[i].value("request").toObject().value("tags").toArray())
                out.insert({method, tag.toObject().value("unique").toInt(), tag.toObject().value("quality").toInt()});
        }
        return out;
    }

    // A structural change of the tag table while rows flow: the buffers
    // rebuild their row lists between flushes.
    void tableChangesDuringFlow(TagsListWidget& list)
    {
        tagTable()->insertRow(-1);
        EXPECT_TRUE(list.tableChangePending());
        EXPECT_TRUE(waitUntil([&] { return !list.tableChangePending(); }, kPeerMs));
        QMutexLocker lock(&list.buffer(1)->mutex);
        EXPECT_EQ(list.buffer(1)->rows.size(), tagTable()->rowCount());
    }

    // The C station streaming single-point values to the addresses 100..104
    // at `rate`, the IEC 104 interface on its port and the slave rows on
    // those addresses; the station's port as text, empty when it did not start.
    QString startStation(PeerProcess& station, int rate)
    {
        return startTwinStation(station, {QStringLiteral("--stream"),
                                          QStringLiteral("type=13,ioa=100,objects=5,sq=1,rate=%1,count=1000000").arg(rate)});
    }

    QTemporaryDir dir;
};

QString tagsListStyle(const QWidget* box)
{
    return box->styleSheet();
}

} // namespace

// The VelmarConnect box connects the gRPC tag client: amber, then green;
// the stream's rows land in the TagSync columns of their own rows; typed
// manual values go out once a second with their qualities and are released;
// random marks go out as SetRandomTags; stopping unchecks every box,
// releases the plain forces and leaves all clients disconnected.
TEST_F(TagsListPeers, GrpcTagClientRowsForcesAndRandomValues)
{
    GrpcFakeServer server({QStringLiteral("--update-interval-ms"), QStringLiteral("100")}, 120, grpcFixture());
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto list = makeList();
    list->setGrpcPort(server.port());
    bindAndStart(*list, plc);

    list->velmarGrpcBox()->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return list->grpcClient()->isConnected(); }, kPeerMs));
    ASSERT_TRUE(waitUntil(
        [&] { return tagsListStyle(list->velmarGrpcBox()) == QString::fromLatin1(ConnectCheckBox::connectedStyle()); },
        kPeerMs));
    // Every row gets its own tag's type and a value; the IEC 104 columns stay empty.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int r = 0; r < tagTable()->rowCount(); ++r)
                if (tagsListCell(tagTable(), r, "tagsync_type") != "int32")
                    return false;
            return true;
        },
        kPeerMs));
    for (int r = 0; r < tagTable()->rowCount(); ++r) {
        EXPECT_FALSE(tagsListCell(tagTable(), r, "tagsync_value").isEmpty()) << r;
        EXPECT_EQ(tagsListCell(tagTable(), r, "protocol_104_value"), QString()) << r;
    }
    EXPECT_EQ(list->activeTagClient(), list->grpcClient());

    // Plain, persistent and impulse manual input (the marks answer false).
    const int plain = tagRow("a"), persistent = tagRow("b"), impulse = tagRow("c"), random = tagRow("x");
    const auto manual = [&](int row) { return tags->index(row, TagListModel::ManualValueColumn); };
    tags->setData(tags->index(persistent, 0), 10, 257);
    tags->setData(tags->index(impulse, 0), 10, 261);
    size_t from = server.requests().size();
    ASSERT_TRUE(tags->setData(manual(plain), QStringLiteral("5"), Qt::EditRole));
    ASSERT_TRUE(tags->setData(manual(persistent), QStringLiteral("6"), Qt::EditRole));
    ASSERT_TRUE(tags->setData(manual(impulse), QStringLiteral("7"), Qt::EditRole));
    const std::set<std::tuple<QString, int, int>> forced{{"SetTags", uniqueOf(plain), 448},
                                                         {"SetTags", uniqueOf(persistent), 4544},
                                                         {"SetTags", uniqueOf(impulse), 192}};
    ASSERT_TRUE(waitUntil([&] { return writes(server, from).size() >= forced.size(); }, kPeerMs));
    EXPECT_EQ(writes(server, from), forced);

    // Removing the values releases the persistent and the plain force.
    from = server.requests().size();
    ASSERT_TRUE(tags->setData(manual(plain), QString(), Qt::EditRole));
    ASSERT_TRUE(tags->setData(manual(persistent), QString(), Qt::EditRole));
    const std::set<std::tuple<QString, int, int>> released{{"SetTags", uniqueOf(plain), 256},
                                                           {"SetTags", uniqueOf(persistent), 4352}};
    ASSERT_TRUE(waitUntil([&] { return writes(server, from).size() >= released.size(); }, kPeerMs));
    EXPECT_EQ(writes(server, from), released);

    // A random mark.
    from = server.requests().size();
    tags->setData(tags->index(random, 0), 10, 258);
    ASSERT_TRUE(waitUntil([&] { return !writes(server, from).empty(); }, kPeerMs));
    const auto randomWrites = writes(server, from);
    ASSERT_FALSE(randomWrites.empty());
    for (const auto& w : randomWrites) {
        EXPECT_EQ(std::get<0>(w), "SetRandomTags");
        EXPECT_EQ(std::get<1>(w), uniqueOf(random));
    }

    // A plain force is released when monitoring stops (a persistent one stays on the controller).
    tags->setData(tags->index(random, 0), 10, 260);
    ASSERT_TRUE(tags->setData(manual(plain), QStringLiteral("9"), Qt::EditRole));
    from = server.requests().size();
    ASSERT_TRUE(waitUntil([&] { return writes(server, from).count({"SetTags", uniqueOf(plain), 448}); }, kPeerMs));
    from = server.requests().size();
    list->stopMonitoring();
    for (ConnectCheckBox* box : {list->iec104Box(), list->tagSyncBox(), list->messagesBox(), list->velmarGrpcBox()})
        EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(list->grpcClient()->isConnected());
    EXPECT_FALSE(list->tagSyncClient()->isConnected());
    EXPECT_FALSE(list->messageClient()->active);
    EXPECT_FALSE(list->tickRunning());
    EXPECT_EQ(writes(server, from), (std::set<std::tuple<QString, int, int>>{{"SetTags", uniqueOf(plain), 256}}));
}

// An address change reconnects TagSync and Messages to the new address; the
// connected gRPC tag client stays where it is; an empty address changes nothing.
TEST_F(TagsListPeers, AddressChangeReconnectsTagSyncAndMessagesOnly)
{
    GrpcFakeServer server({QStringLiteral("--update-interval-ms"), QStringLiteral("100")}, 120, grpcFixture());
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto list = makeList();
    list->setGrpcPort(server.port());
    list->setTagSyncPort(1);
    list->setCorbaPort(FakeRuntimeServerProcess::freeLoopbackPort());
    bindAndStart(*list, plc);
    list->velmarGrpcBox()->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return list->grpcClient()->isConnected(); }, kPeerMs));
    list->messagesBox()->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return list->messageClient()->connected.load(); }, kPeerMs));
    list->tagSyncBox()->setChecked(true);

    QSignalSpy tagSyncConnects(list.get(), &TagsListWidget::connectSocketSig);
    QSignalSpy messageConnects(list.get(), &TagsListWidget::connectSocketMessSig);
    QSignalSpy messageDrops(list.get(), &TagsListWidget::disconnectSocketsMessSig);
    const size_t before = server.requests().size();

    ip.addItem(QString());
    ip.setCurrentIndex(1);
    list->IPSelectTagSyncAnd104Changed(1);
    EXPECT_EQ(tagSyncConnects.count(), 0);
    EXPECT_EQ(messageConnects.count(), 0);

    ip.addItem(QStringLiteral("127.0.0.2"));
    ip.setCurrentIndex(2);
    list->IPSelectTagSyncAnd104Changed(2);
    ASSERT_EQ(tagSyncConnects.count(), 1);
    EXPECT_EQ(tagSyncConnects.at(0).at(0).toString(), "127.0.0.2");
    ASSERT_EQ(messageConnects.count(), 1);
    EXPECT_EQ(messageConnects.at(0).at(0).toString(), "127.0.0.2");
    EXPECT_EQ(messageDrops.count(), 1);
    // The message client leaves the fake; the tag client keeps streaming from it.
    ASSERT_TRUE(waitUntil([&] { return !list->messageClient()->connected.load(); }, kPeerMs));
    EXPECT_TRUE(list->grpcClient()->isConnected());
    const size_t streamCalls = server.requests().size();
    EXPECT_GE(streamCalls, before);
    list->stopMonitoring();
    EXPECT_FALSE(list->messageClient()->active);
}

// A port or time-sync change reconnects the IEC 104 test master while it is
// connected; while it is not, a port change connects nothing. The station's
// rows land in the IEC 104 columns of the rows the address map names.
TEST_F(TagsListPeers, Iec104RowsAndReconnects)
{
    PeerProcess station;
    const QString stationPort = startStation(station, 20);
    ASSERT_FALSE(stationPort.isEmpty());

    auto list = makeList();
    port.clear();
    port.addItems({stationPort, stationPort});
    list->setIec104Settings(iec104MasterSettings(stationPort.toInt()));
    bindAndStart(*list, plc);

    // Not connected: a port change connects nothing.
    list->portSelect104Changed(0);
    EXPECT_EQ(list->iec104Master()->master(), nullptr);
    list->SyncTime104Changed(0);
    EXPECT_EQ(list->iec104Master()->master(), nullptr);

    list->iec104Box()->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return list->iec104Connected(); }, kPeerMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int r = 0; r < slaveTable()->rowCount(); ++r) {
                const int row = tagRow(tagsListCell(slaveTable(), r, "name"));
                if (row < 0 || tagsListCell(tagTable(), row, "protocol_104_value").isEmpty())
                    return false;
            }
            return true;
        },
        kPeerMs));
    for (int r = 0; r < tagTable()->rowCount(); ++r)
        EXPECT_EQ(tagsListCell(tagTable(), r, "tagsync_value"), QString()) << r;

    QSignalSpy states(list->iec104Master(), &IEC104MasterProtocol::connectionState);
    port.setCurrentIndex(1);
    list->portSelect104Changed(1);
    ASSERT_TRUE(waitUntil([&] { return states.count() >= 2 && list->iec104Connected(); }, kPeerMs));
    EXPECT_FALSE(states.at(0).at(0).toBool());

    states.clear();
    syncTime.setChecked(true);
    list->SyncTime104Changed(1);
    EXPECT_TRUE(list->iec104Settings().value(QStringLiteral("synctime103")).toBool());
    ASSERT_TRUE(waitUntil([&] { return states.count() >= 2 && list->iec104Connected(); }, kPeerMs));

    list->stopMonitoring();
    ASSERT_TRUE(waitUntil([&] { return !list->iec104Connected(); }, kPeerMs));
    EXPECT_EQ(list->iec104Master()->master(), nullptr);
}

// The TagSync box connects the CORBA tag client on its worker thread: amber,
// then green; the pushed rows land in the TagSync columns and the version
// label shows the server's version. A TagSync port of 0 shows the load
// labels but connects nothing.
TEST_F(TagsListPeers, TagSyncRowsAndVersion)
{
    FakeRuntimeServerProcess::Options options;
    options.pushMs = 100;
    options.velmarVersion = QStringLiteral("3.1.4");
    FakeRuntimeServerProcess server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    auto list = makeList();
    list->setCorbaPort(server.port());
    bindAndStart(*list, plc);
    QSignalSpy connects(list.get(), &TagsListWidget::connectSocketSig);
    list->tagSyncBox()->setChecked(true);
    EXPECT_EQ(connects.count(), 0);
    EXPECT_FALSE(list->loadLabel()->isHidden());
    EXPECT_FALSE(list->updateLabel()->isHidden());
    list->tagSyncBox()->setChecked(false);
    EXPECT_TRUE(list->loadLabel()->isHidden());

    list->setTagSyncPort(1);
    list->tagSyncBox()->setChecked(true);
    ASSERT_EQ(connects.count(), 1);
    EXPECT_EQ(tagsListStyle(list->tagSyncBox()), QString::fromLatin1(ConnectCheckBox::pendingStyle()));
    ASSERT_TRUE(waitUntil(
        [&] { return tagsListStyle(list->tagSyncBox()) == QString::fromLatin1(ConnectCheckBox::connectedStyle()); },
        kPeerMs))
        << tagsListStyle(list->tagSyncBox()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return list->versionLabel()->text() == "Velmar version=3.1.4"; }, kPeerMs))
        << list->versionLabel()->text().toStdString();
    // The fake pushes tags 1..16: every row whose unique is among them fills.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int r = 0; r < tagTable()->rowCount(); ++r)
                if (uniqueOf(r) >= 1 && uniqueOf(r) <= 16 && tagsListCell(tagTable(), r, "tagsync_type").isEmpty())
                    return false;
            return true;
        },
        kPeerMs));
    EXPECT_EQ(list->activeTagClient(), list->tagSyncClient());

    list->stopMonitoring();
    ASSERT_TRUE(waitUntil([&] { return !list->tagSyncClient()->isConnected(); }, kPeerMs));
    EXPECT_FALSE(list->tagSyncBox()->isChecked());
}

// Destroying the panel while its CORBA tag client connects waits for the
// worker thread before the client goes.
TEST_F(TagsListPeers, DestroyedWhileTagSyncConnects)
{
    FakeRuntimeServerProcess server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    for (int round = 0; round < 3; ++round) {
        auto list = makeList();
        list->setCorbaPort(server.port());
        list->setTagSyncPort(1);
        list->setConfigurationItem(plc);
        list->startMonitoring();
        list->tagSyncBox()->setChecked(true);
        ASSERT_TRUE(waitUntil([&] { return list->tagSyncClient()->isConnecting() || list->tagSyncClient()->isConnected(); },
                                 kPeerMs));
        list.reset();
        CorbaMainObjectSingleton::getInstance().Stop();
    }
}

// Screenshots: the tag list with live values under a gRPC flood (the load
// label reads "FLOOD"), and the value-change log taking one row per 200 ms.
TEST_F(TagsListPeers, FloodScreenshotsOfTheListAndTheLog)
{
    QStringList names;
    for (int i = 0; i < 800; ++i)
        names << QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'));
    masterDevice(plc->childAt(0)->childAt(0), QStringLiteral("dev3"), names);
    tree.refreshAllDeviceLists();
    ASSERT_EQ(tagTable()->rowCount(), 805);
    int maxUnique = 0;
    for (int r = 0; r < tagTable()->rowCount(); ++r)
        maxUnique = std::max(maxUnique, uniqueOf(r));
    GrpcFakeServer server({QStringLiteral("--flood-tags"), QString::number(maxUnique), QStringLiteral("--flood-batches"),
                           QStringLiteral("100000"), QStringLiteral("--flood-rate"), QStringLiteral("20")},
                          120);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    // The list goes before the host that shows it.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* row = new QHBoxLayout();
    auto list = makeList();
    list->setGrpcPort(server.port());
    for (QWidget* w : std::initializer_list<QWidget*>{list->iec104Box(), list->tagSyncBox(), list->messagesBox(),
                                                      list->velmarGrpcBox(), list->numberBaseSelector(),
                                                      list->versionLabel(), list->loadLabel(), list->updateLabel()})
        row->addWidget(w);
    row->addStretch();
    layout->addLayout(row);
    auto* tabs = new QTabWidget(&host);
    tabs->addTab(list.get(), QStringLiteral("Tags"));
    QWidget* logPage = list->createLogPage(tabs);
    tabs->addTab(logPage, QStringLiteral("Log"));
    layout->addWidget(tabs);
    host.resize(1200, 700);
    host.show();

    bindAndStart(*list, plc);
    list->changeVelmarVersion(QStringLiteral("3.2.1-fake"));
    list->logTagSyncBox()->setChecked(true);
    list->tagSyncBox()->setChecked(true);
    list->velmarGrpcBox()->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return list->loadLabel()->text() == "FLOOD"; }, kPeerMs))
        << list->loadLabel()->text().toStdString();
    EXPECT_EQ(list->loadLabel()->styleSheet(), "QLabel { color: red; font-weight: bold; }");
    // The flood names the uniques 1..max: every row but the one of unique 0 fills.
    ASSERT_TRUE(waitUntil(
        [&] {
            int filled = 0;
            for (int r = 0; r < tagTable()->rowCount(); ++r)
                filled += tagsListCell(tagTable(), r, "tagsync_value").isEmpty() ? 0 : 1;
            return filled >= tagTable()->rowCount() - 1;
        },
        kPeerMs));
    // The live columns in sight, the preset area narrow.
    if (auto* splitter = list->findChild<QSplitter*>(QStringLiteral("splitter1")))
        splitter->setSizes({950, 250});
    const int valueColumn = tagTable()->columnIndex(QStringLiteral("tagsync_type"));
    list->tagView()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    QList<int> shown;
    for (const char* id : {"n", "unique", "id_signal", "tagsync_type", "tagsync_status", "tagsync_value", "tagsync_time"})
        shown << tagTable()->columnIndex(QString::fromLatin1(id));
    for (int column = 0; column < list->tagProxy()->columnCount(); ++column)
        list->tagView()->setColumnHidden(column, !shown.contains(column));
    list->tagView()->scrollTo(list->tagProxy()->index(0, valueColumn), QAbstractItemView::PositionAtTop);
    const QString folder = QStringLiteral(SCADA_BINARY_DIR "/QEL_CFG/panels/tests/");
    EXPECT_TRUE(host.grab().save(folder + QStringLiteral("tags_list_flood.png")));

    ASSERT_TRUE(waitUntil([&] { return list->logModel()->rowCount() >= 8; }, kPeerMs));
    tabs->setCurrentWidget(logPage);
    EXPECT_TRUE(host.grab().save(folder + QStringLiteral("tags_list_log.png")));
    list->stopMonitoring();
    // The log keeps its rows until "Clear logs".
    EXPECT_GE(list->logModel()->rowCount(), 8);
    list->clearLogs();
    EXPECT_EQ(list->logModel()->rowCount(), 0);
}

// CORBA rows on the ORB's threads and IEC 104 rows on the stack's loop
// thread while the GUI flushes and repaints the shown view; address changes
// while both reconnect. Run under ThreadSanitizer too.
TEST_F(TagsListPeers, TwoThreadedSourcesWhileTheViewFlushes)
{
    FakeRuntimeServerProcess::Options options;
    options.pushMs = 10;
    FakeRuntimeServerProcess corba(options);
    QString error;
    ASSERT_TRUE(corba.start(&error)) << error.toStdString();
    PeerProcess station;
    const QString stationPort = startStation(station, 500);
    ASSERT_FALSE(stationPort.isEmpty());

    auto list = makeList();
    port.clear();
    port.addItem(stationPort);
    list->setIec104Settings(iec104MasterSettings(stationPort.toInt()));
    list->setCorbaPort(corba.port());
    list->setTagSyncPort(1);
    list->show();
    bindAndStart(*list, plc);
    list->tagSyncBox()->setChecked(true);
    list->iec104Box()->setChecked(true);
    const auto bothFill = [&] {
        return !tagsListCell(tagTable(), tagRow("a"), "protocol_104_value").isEmpty()
            && !tagsListCell(tagTable(), tagRow("a"), "tagsync_value").isEmpty();
    };
    ASSERT_TRUE(waitUntil([&] { return list->iec104Connected() && list->tagSyncClient()->isConnected(); }, kPeerMs));
    ASSERT_TRUE(waitUntil(bothFill, kPeerMs));

    // The same address three times: both reconnect; the later changes come
    // while the first reconnect is under way.
    list->IPSelectTagSyncAnd104Changed(0);
    list->IPSelectTagSyncAnd104Changed(0);
    list->IPSelectTagSyncAnd104Changed(0);
    tableChangesDuringFlow(*list);
    ASSERT_TRUE(waitUntil([&] { return list->iec104Connected() && list->tagSyncClient()->isConnected(); }, kPeerMs));
    for (int r = 0; r < tagTable()->rowCount(); ++r)
        tagTable()->row(r)->setValueByName(QStringLiteral("protocol_104_value"), ExtQVariant(QString()));
    ASSERT_TRUE(waitUntil(bothFill, kPeerMs));
    list->stopMonitoring();
    EXPECT_FALSE(list->tagSyncBox()->isChecked());
    EXPECT_FALSE(list->iec104Box()->isChecked());
}

// The Messages box connects the message client: the stream's messages land
// in the message table's own columns, the tag table's live columns stay
// empty, and "Acknowledge all" acknowledges the active message at the fake.
TEST_F(TagsListPeers, MessagesLandInTheMessageTableAndAreAcknowledged)
{
    // Two messages of the list; the fake knows them by the list's unique numbers.
    DeviceTable* messageRows = messages->deviceTable();
    for (const char* id : {"m1", "m2"}) {
        DeviceTableRowPtr row = messageRows->insertRow(-1);
        row->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev1")));
        row->setValueByName(QStringLiteral("id_message"), ExtQVariant(QString::fromLatin1(id)));
    }
    const int active = tagsListCell(messageRows, 0, "unique").toInt();
    const int acknowledgedBefore = tagsListCell(messageRows, 1, "unique").toInt();
    ASSERT_NE(active, acknowledgedBefore);
    const QString fixture = dir.filePath(QStringLiteral("messages.json"));
    const QJsonObject trip{{"uid", active},
                           {"name", "Breaker tripped"},
                           {"state", "ACTIVE"},
                           {"time_us", 1700000000000000LL},
                           {"context", QJsonArray{QJsonObject{{"name", "phase"}, {"type", "TYPE_STRING"}, {"value", "L2"}}}}};
    const QJsonObject door{{"uid", acknowledgedBefore},
                           {"name", "Door open"},
                           {"state", "INACTIVE_ACKNOWLEDGE"},
                           {"time_us", 1700000000500000LL}};
    writeJson(fixture, QJsonObject{{"tags", QJsonArray{}}, {"messages", QJsonArray{trip, door}}});
    // No deltas after the snapshot: the states stay as the fixture has them.
    GrpcFakeServer server({QStringLiteral("--stream-updates"), QStringLiteral("0"), QStringLiteral("--stream-end"),
                           QStringLiteral("hold")},
                          60, fixture);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto list = makeList();
    list->setGrpcPort(server.port());
    QWidget* page = list->createMessagesPage(nullptr);
    bindAndStart(*list, plc);
    list->messagesBox()->setChecked(true);
    ASSERT_TRUE(waitUntil(
        [&] { return !tagsListCell(messageRows, 0, "status").isEmpty() && !tagsListCell(messageRows, 1, "status").isEmpty(); },
        kPeerMs));
    EXPECT_FALSE(tagsListCell(messageRows, 0, "values").isEmpty());
    for (int r = 0; r < tagTable()->rowCount(); ++r)
        EXPECT_EQ(tagsListCell(tagTable(), r, "tagsync_value"), QString()) << r;
    EXPECT_EQ(tagsListStyle(list->messagesBox()), QString::fromLatin1(ConnectCheckBox::connectedStyle()));

    QPushButton* ack = page->findChild<QPushButton*>();
    ASSERT_NE(ack, nullptr);
    const size_t from = server.requests().size();
    ack->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<QJsonObject> all = server.requests();
            for (size_t i = from; i < all.size(); ++i)
                if (all[i].value("method").toString().endsWith("/SendMessages"))
                    return true;
            return false;
        },
        kPeerMs));
    const std::vector<QJsonObject> all = server.requests();
    QStringList acknowledged;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].value("method").toString().endsWith("/SendMessages"))
            for (const QJsonValue& item : all[i].value("request").toObject().value("messages").toArray())
                acknowledged << QString::number(item.toObject().value("uid").toInt());
    EXPECT_EQ(acknowledged, QStringList{QString::number(active)});
    list->stopMonitoring();
    EXPECT_FALSE(list->messageClient()->active);
    delete page;
}

// A switch whose client finds no server on the port turns red and stays checked.
TEST_F(TagsListPeers, SwitchTurnsRedWithoutAServer)
{
    auto list = makeList();
    list->setGrpcPort(FakeRuntimeServerProcess::freeLoopbackPort());
    bindAndStart(*list, plc);
    list->velmarGrpcBox()->setChecked(true);
    ASSERT_TRUE(waitUntil(
        [&] {
            return tagsListStyle(list->velmarGrpcBox()) == QString::fromLatin1(ConnectCheckBox::disconnectedStyle());
        },
        kPeerMs))
        << tagsListStyle(list->velmarGrpcBox()).toStdString();
    EXPECT_TRUE(list->velmarGrpcBox()->isChecked());
    EXPECT_FALSE(list->grpcClient()->isConnected());
    list->stopMonitoring();
}
