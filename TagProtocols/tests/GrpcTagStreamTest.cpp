/*
 * Drives the gRPC tag source against a fake server and checks the rows, the signals and the log. A
 * test writes a JSON fixture, starts the server on it and connects a client. The connect call
 * itself queries the version and emits the signals, while tag updates arrive later on a stream
 * thread and are applied by the GUI thread's event loop. Waits therefore have to run that loop,
 * except where a test blocks it on purpose. The server's record of received calls shows what the
 * client sent.
 */
#include "GrpcFakeServer.h"
#include "GrpcTagProtocol.h"
#include "TagTestSupport.h"
#include "TestDataInterface.h"
#include "ZoneGuard.h"

#include <QDir>
#include <QThread>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Threads of this process, from /proc.
int threadCount()
{
    // The kernel keeps one directory per thread here, so the number of entries is the number of
    // threads once "." and ".." are left out.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Quality 192 is the value that the rows show as GOOD. The timestamp goes into JSON as a double,
// which holds whole numbers exactly up to 2^53, about 9.0e15, so 1720000000123456 keeps its last
// microsecond.
QJsonObject tagEntry(int unique, int type, const QString& value, int quality = 192, qint64 timestampUs = 0,
                     bool typed = true)
{
    return QJsonObject{{"unique", unique},   {"type", type},
                       {"value", value},     {"quality", quality},
                       {"timestamp_us", double(timestampUs)}, {"typed", typed}};
}

QJsonObject fixtureWith(const QJsonArray& tags, const QString& version = QStringLiteral("1.2"),
                        const QString& buildDate = QString())
{
    return QJsonObject{{"version", QJsonObject{{"version", version}, {"build_date", buildDate}}}, {"tags", tags}};
}

// One source on one receiver, with the signals it emitted in order.
struct Client
{
    // Both signals are connected here, before a connect call can be made, so the events hold the
    // full sequence from the first attempt on.
    explicit Client(const QList<int>& uniques) : receiver(uniques)
    {
        source.setDataInterface(&receiver);
        // The lambda has no context object, so it runs in the thread that emits. The list has no
        // lock and relies on the signals coming on the test's thread.
        QObject::connect(&source, &TagProtocolBase::connectionState, [this](bool state) {
            events << (state ? QStringLiteral("state:true") : QStringLiteral("state:false"));
            if (!state)
                ++falseStates;
        });
        QObject::connect(&source, &TagProtocolBase::changeVelmarVersionSig,
                         [this](const QString& version) { events << QStringLiteral("version:") + version; });
    }

    void connectTo(const GrpcFakeServer& server)
    {
        // connectSocket takes just the host, so the port has to be set before it.
        source.setPort(server.port());
        source.connectSocket(QStringLiteral("127.0.0.1"));
    }

    // Before the source: its destructor still signals.
    QStringList events;
    int falseStates = 0;
    // Also declared before the source, which is given its address: members are destroyed in
    // reverse order, so the receiver outlives the source.
    TestDataInterface receiver;
    GrpcTagProtocol source;
};

// Counts opened subscriptions, including those made again after a stream has ended, so a value of
// 3 means two resubscriptions. Other calls, such as the version query, have different paths and
// add 0.
int subscribeCount(const GrpcFakeServer& server)
{
    int n = 0;
    for (const std::string& method : server.methods())
        n += method == "/velmar.scadaserver.proto.TagSyncService/SubscribeTags" ? 1 : 0;
    return n;
}

// Owns the fixtures of one test. The directory is deleted with this object, so tests declare it
// before the server that is given the path.
class FixtureDir
{
public:
    QString write(const QJsonObject& fixture)
    {
        // The number grows with each call, fixture1.json then fixture2.json, so a later fixture
        // does not overwrite one already handed to a server.
        const QString path = dir.filePath(QStringLiteral("fixture%1.json").arg(++files));
        writeJson(path, fixture);
        return path;
    }

private:
    QTemporaryDir dir;
    int files = 0;
};

// A build date equal to the version is not repeated: "1.2" with "1.2" stays "1.2", while
// "2024-05-01" is added in brackets.
TEST(GrpcTagStream, VersionTextThenConnectedThenSubscription)
{
    const struct
    {
        const char* buildDate;
        const char* text;
    } cases[] = {{"", "1.2"}, {"1.2", "1.2"}, {"2024-05-01", "1.2 (2024-05-01)"}};
    FixtureDir dir;
    for (const auto& c : cases) {
        GrpcFakeServer server({}, 30, dir.write(fixtureWith({}, QStringLiteral("1.2"), QString::fromLatin1(c.buildDate))));
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        Client client({});
        client.connectTo(server);
        // Checked without a wait: both signals are emitted inside the connect call, the version
        // text ahead of the state.
        EXPECT_EQ(client.events, (QStringList{QStringLiteral("version:") + QString::fromLatin1(c.text),
                                              QStringLiteral("state:true")}));
        EXPECT_TRUE(client.source.isConnected());
        // The subscription is opened by the stream thread and may reach the server after connectTo
        // has returned, so this has to be waited for.
        ASSERT_TRUE(waitUntil([&] { return subscribeCount(server) >= 1; }, 5000));
        for (const QJsonObject& call : server.requests()) {
            if (call.value("method").toString().endsWith("/SubscribeTags")) {
                // Compared as the bytes sent, so a changed or added request field fails here even
                // if the server could still read the message.
                EXPECT_EQ(call.value("request_hex").toString(), QStringLiteral("10011864"));
            }
        }
        // a new connection while connected: no false before its outcome
        client.events.clear();
        client.connectTo(server);
        EXPECT_EQ(client.events, (QStringList{QStringLiteral("version:") + QString::fromLatin1(c.text),
                                              QStringLiteral("state:true")}));
    }
}

// One tag as the server sends it, with the texts its row must then show.
struct RowCase
{
    int unique;
    int type;
    const char* value;
    bool typed;
    int quality;
    qint64 timestampUs;
    const char* expectType;
    // Not always the text that was sent: "0.1" as float64 comes back with 17 significant digits as
    // 0.10000000000000001. The integer rows use values near or past type limits, such as
    // 18446744073709551615, the largest uint64, to catch a detour through a narrower type.
    const char* expectValue;
    // A telecontrol part is joined to the name of the rest: 8384 is 8192 + 192, so
    // GOOD|TELECONTROL_OK, and 24576 is 16384 + 8192 with nothing left, so BAD|TELECONTROL_BUSY.
    // 16384 + 4 gives CONFIG_ERROR|TELECONTROL_FAIL. A value without a name, like 100, is shown as
    // its number.
    const char* expectQuality;
    // The same instant as local time in each zone. Microseconds are cut toward zero to
    // milliseconds: 1500 gives .001 after the epoch, and -1500 gives -1 ms, so 02:59:59.999 in
    // Moscow and not .998.
    const char* moscow;
    const char* berlin;
};

const qint64 july = 1720000000123456LL; // 2024-07-03 09:46:40.123456 UTC

// The type numbers run from 0 to 13 without a gap. 0 and 13, the two ends, are sent with typed
// false and must appear as "unknown" with their text kept.
const RowCase rowCases[] = {
    {1, 0, "raw", false, 192, july, "unknown", "raw", "GOOD", "2024-07-03 12:46:40.123", "2024-07-03 11:46:40.123"},
    {2, 1, "true", true, 192, 1500, "bool", "true", "GOOD", "1970-01-01 03:00:00.001", "1970-01-01 01:00:00.001"},
    {3, 2, "-5", true, 8384, -1500, "int8", "-5", "GOOD|TELECONTROL_OK", "1970-01-01 02:59:59.999",
     "1970-01-01 00:59:59.999"},
    {4, 3, "200", true, 24576, july, "uint8", "200", "BAD|TELECONTROL_BUSY", "2024-07-03 12:46:40.123",
     "2024-07-03 11:46:40.123"},
    {5, 4, "-300", true, 16388, july, "int16", "-300", "CONFIG_ERROR|TELECONTROL_FAIL", "2024-07-03 12:46:40.123",
     "2024-07-03 11:46:40.123"},
    {6, 5, "65535", true, 100, july, "uint16", "65535", "100", "2024-07-03 12:46:40.123", "2024-07-03 11:46:40.123"},
    {7, 6, "-2147483648", true, 8192, july, "int32", "-2147483648", "BAD|TELECONTROL_OK", "2024-07-03 12:46:40.123",
     "2024-07-03 11:46:40.123"},
    {8, 7, "4000000000", true, 448, july, "uint32", "4000000000", "MANUAL_GOOD", "2024-07-03 12:46:40.123",
     "2024-07-03 11:46:40.123"},
    {9, 8, "-9000000000", true, 64, july, "int64", "-9000000000", "UNCERTAIN", "2024-07-03 12:46:40.123",
     "2024-07-03 11:46:40.123"},
    {10, 9, "18446744073709551615", true, 192, july, "uint64", "18446744073709551615", "GOOD",
     "2024-07-03 12:46:40.123", "2024-07-03 11:46:40.123"},
    {11, 10, "12.5", true, 192, july, "float32", "12.5", "GOOD", "2024-07-03 12:46:40.123", "2024-07-03 11:46:40.123"},
    {12, 11, "0.1", true, 192, july, "float64", "0.10000000000000001", "GOOD", "2024-07-03 12:46:40.123",
     "2024-07-03 11:46:40.123"},
    {13, 12, "Авто", true, 192, july, "string", "Авто", "GOOD", "2024-07-03 12:46:40.123", "2024-07-03 11:46:40.123"},
    {14, 13, "x", false, 2048, july, "unknown", "x", "PERSISTENT_WAIT", "2024-07-03 12:46:40.123",
     "2024-07-03 11:46:40.123"},
};

// The parameter is the name of the time zone the rows are formatted in.
class GrpcTagRows : public ::testing::TestWithParam<const char*>
{
};

TEST_P(GrpcTagRows, FirstSnapshotGivesExactTexts)
{
    // Must come before the client exists, because the row times are local time and are turned into
    // text when an update is applied.
    ZoneGuard zone(GetParam());
    // Wrapped in a QByteArray to compare the characters; comparing two const char pointers would
    // compare addresses.
    const bool moscow = QByteArray(GetParam()) == "Europe/Moscow";
    QJsonArray tags;
    QList<int> uniques;
    for (const RowCase& c : rowCases) {
        // The table holds Cyrillic text, so its strings have to be read as UTF-8.
        tags.append(tagEntry(c.unique, c.type, QString::fromUtf8(c.value), c.quality, c.timestampUs, c.typed));
        uniques << c.unique;
    }
    // a tag of the server without a row of ours
    tags.append(tagEntry(99, 6, QStringLiteral("1")));
    FixtureDir dir;
    // only the first snapshot: the fake's later updates would move the values
    GrpcFakeServer server({QStringLiteral("--update-interval-ms"), QStringLiteral("600000")}, 30,
                          dir.write(fixtureWith(tags)));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    Client client(uniques);
    client.connectTo(server);
    ASSERT_TRUE(waitUntil([&] { return client.receiver.filledRows() == uniques.size(); }, 10000));
    // Tag 99 came in the same snapshot, so one change more than our rows would mean that it was
    // announced.
    EXPECT_EQ(client.receiver.changes, uniques.size()) << "a tag without a row announced a row";
    EXPECT_EQ(client.receiver.foreignRows, 0);
    for (const RowCase& c : rowCases) {
        const DataObject row = client.receiver.rowOf(c.unique);
        EXPECT_EQ(row.type, QString::fromUtf8(c.expectType)) << c.unique;
        EXPECT_EQ(row.value.toString(), QString::fromUtf8(c.expectValue)) << c.unique;
        EXPECT_EQ(row.quality, QString::fromUtf8(c.expectQuality)) << c.unique;
        EXPECT_EQ(row.time, QString::fromUtf8(moscow ? c.moscow : c.berlin)) << c.unique;
        EXPECT_EQ(row.address, 0) << "the row keeps its own address";
        EXPECT_TRUE(row.manualValue.isEmpty());
    }
}

// Moscow is at UTC+3 for both dates used, while Berlin is at UTC+1 in January 1970 and UTC+2 in
// July 2024, so a fixed offset cannot pass for both.
INSTANTIATE_TEST_SUITE_P(Zones, GrpcTagRows, ::testing::Values("Europe/Moscow", "Europe/Berlin"));

TEST(GrpcTagStream, KilledServerIsFoundAndReconnectedOnTheSamePort)
{
    FixtureDir dir;
    const QString fixture = dir.write(fixtureWith({tagEntry(1, 6, QStringLiteral("7"))}));
    // Held by pointer so that a second server can take its place later in the test.
    auto server = std::make_unique<GrpcFakeServer>(QStringList(), 60, fixture);
    QString error;
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    const int port = server->port();

    // gRPC's own threads start with the first channel; count ours after them
    {
        Client warmUp({});
        warmUp.connectTo(*server);
        warmUp.source.disconnectSockets();
    }
    // Taken after the warm-up client has been destroyed, so its own stream thread should not be
    // part of the count.
    const int baseline = threadCount();

    LogCapture log;
    Client client({1});
    client.connectTo(*server);
    ASSERT_TRUE(client.source.isConnected());
    ASSERT_TRUE(waitUntil([&] { return client.receiver.filledRows() == 1; }, 5000));

    // Taken from the log's own clock, so that it can be subtracted from the times of log lines.
    const qint64 killedAt = log.now();
    server->kill();
    ASSERT_TRUE(waitUntil([&] { return log.count("[GrpcTagProtocol] Stream ended:") > 0; }, 3000));
    EXPECT_LT(log.lines("[GrpcTagProtocol] Stream ended:").first().ms - killedAt, 2000);
    // The wait allows twice the expected time and the real limit is checked below, so a slow
    // detection fails with its measured time and not just with a timeout.
    ASSERT_TRUE(waitUntil([&] { return client.falseStates > 0; }, (5000 + 3000) * 2));
    const qint64 lostAt = log.now();
    EXPECT_LT(lostAt - killedAt, 5000 + 3000 + 1500);
    EXPECT_FALSE(client.source.isConnected());

    const QString attempt = QStringLiteral("[GrpcTagProtocol] Attempting reconnect to");
    ASSERT_TRUE(waitUntil([&] { return log.count(attempt) >= 2; }, 2 * 3000 * 2));
    const qint64 window = log.now() - lostAt;
    const QList<LogCapture::Line> attempts = log.lines(attempt);
    for (int i = 1; i < attempts.size(); ++i)
        EXPECT_GE(attempts[i].ms - attempts[i - 1].ms, 3000);
    // One attempt per started 3000 ms, plus one at the edge: a window of 6200 ms gives ceil(2.07)
    // + 1, so at most 4 attempts.
    EXPECT_LE(attempts.size(), int(std::ceil(window / 3000.0)) + 1);
    EXPECT_TRUE(attempts.first().text.contains("\"127.0.0.1\""));

    // the same port again; the rows come back from the initial values
    client.receiver.clearValues();
    // The old server has been killed, so its port can be bound again. The client is not told
    // anything and must find the new server by its own retries.
    server = std::make_unique<GrpcFakeServer>(QStringList{QStringLiteral("--port"), QString::number(port)}, 60,
                                              fixture);
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    const qint64 restartedAt = log.now();
    ASSERT_TRUE(waitUntil([&] { return client.source.isConnected(); }, 3500 * 2));
    // One retry interval of 3000 ms and some slack: the next attempt after the restart has to
    // succeed.
    EXPECT_LT(log.now() - restartedAt, 3500 + 500);
    EXPECT_EQ(client.events.last(), QStringLiteral("state:true"));
    ASSERT_TRUE(waitUntil([&] { return client.receiver.filledRows() == 1; }, 5000));
    EXPECT_EQ(client.receiver.rowOf(1).type, QStringLiteral("int32"));

    client.source.disconnectSockets();
    EXPECT_EQ(client.events.last(), QStringLiteral("state:false"));
    EXPECT_EQ(log.count("[GrpcTagProtocol] Stream thread did not finish in time"), 0);
    // Threads may take a moment to leave the process after the stop, hence the wait. Fewer threads
    // than before are accepted, since the library may end idle ones of its own.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= baseline; }, 5000))
        << threadCount() << " threads, " << baseline << " before";
    // After a disconnect no retry may be left running. 3200 ms is longer than the 3000 ms between
    // attempts, so a forgotten timer would log at least one more.
    const int attemptsBefore = log.count(attempt);
    server->kill();
    runEvents(3200);
    EXPECT_EQ(log.count(attempt), attemptsBefore);
}

TEST(GrpcTagStream, HungVersionQueryFailsAfterItsDeadline)
{
    FixtureDir dir;
    // The 20000 ms delay is far beyond the client's deadline of about 5000 ms, so the deadline
    // decides the outcome.
    GrpcFakeServer server({QStringLiteral("--slow"), QStringLiteral("GetVersion=20000")}, 30,
                          dir.write(fixtureWith({})));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    LogCapture log;
    Client client({});
    QElapsedTimer timer;
    timer.start();
    client.connectTo(server);
    // The connect call blocks until the query has failed, so the time around it is the deadline
    // itself.
    const qint64 took = timer.elapsed();
    EXPECT_GE(took, 4900);
    EXPECT_LT(took, 5000 + 3000);
    // One false state and no version text; a failed query must not announce a version.
    EXPECT_EQ(client.events, QStringList{QStringLiteral("state:false")});
    EXPECT_FALSE(client.source.isConnected());
    EXPECT_EQ(log.count("[GrpcTagProtocol] GetVersion failed:"), 1);
    EXPECT_EQ(subscribeCount(server), 0);
    // waiting to reconnect: a disconnect still reports the state
    client.source.disconnectSockets();
    EXPECT_EQ(client.events, (QStringList{QStringLiteral("state:false"), QStringLiteral("state:false")}));
}

// A bad message ends the stream but not the connection: the client subscribes again and stays
// connected throughout.
TEST(GrpcTagStream, CorruptUpdateEndsTheStreamAndResubscribes)
{
    FixtureDir dir;
    GrpcFakeServer server({QStringLiteral("--corrupt"), QStringLiteral("SubscribeTags")}, 30,
                          dir.write(fixtureWith({tagEntry(1, 6, QStringLiteral("7"))})));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    LogCapture log;
    Client client({1});
    client.connectTo(server);
    ASSERT_TRUE(client.source.isConnected());
    ASSERT_TRUE(waitUntil([&] { return subscribeCount(server) >= 3; }, 10000));
    // Three subscriptions mean that at least two streams have ended before the last one.
    EXPECT_GE(log.count("[GrpcTagProtocol] Stream ended:"), 2);
    // An update that cannot be parsed must be dropped as a whole, without touching a row.
    EXPECT_EQ(client.receiver.changes, 0);
    EXPECT_TRUE(client.source.isConnected());
    QElapsedTimer timer;
    timer.start();
    client.source.disconnectSockets();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(log.count("[GrpcTagProtocol] Tags subscription stream stopped"), 1);
}

TEST(GrpcTagStream, StreamsEndedAtOnceAreNotResubscribedInALoop)
{
    FixtureDir dir;
    GrpcFakeServer server({QStringLiteral("--empty-streams")}, 30, dir.write(fixtureWith({})));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    LogCapture log;
    Client client({});
    client.connectTo(server);
    ASSERT_TRUE(client.source.isConnected());
    const qint64 start = log.now();
    ASSERT_TRUE(waitUntil([&] { return subscribeCount(server) >= 3; }, 6000));
    // Runs on for another second, so that a burst of subscriptions after the third would still be
    // counted.
    runEvents(1000);
    const int subscribes = subscribeCount(server);
    const double seconds = (log.now() - start) / 1000.0;
    // About one subscription per second is allowed: after 3.2 seconds the limit is ceil(3.2) + 1 =
    // 5. A loop without a pause would exceed it many times over.
    EXPECT_LE(subscribes, int(std::ceil(seconds)) + 1) << subscribes << " in " << seconds << " s";
    // an OK end is no failure
    EXPECT_EQ(log.count("[GrpcTagProtocol] Stream ended:"), 0);
    client.source.disconnectSockets();
}

TEST(GrpcTagStream, LargeFirstSnapshotArrivesWhole)
{
    const int count = 200000;
    QJsonArray tags;
    QList<int> uniques;
    for (int unique = 1; unique <= count; ++unique) {
        // Written with three fields where tagEntry writes six, which keeps the fixture of 200000
        // tags smaller.
        tags.append(QJsonObject{{"unique", unique}, {"type", 6}, {"value", QString::number(unique)}});
        uniques << unique;
    }
    FixtureDir dir;
    GrpcFakeServer server({QStringLiteral("--update-interval-ms"), QStringLiteral("600000")}, 60,
                          dir.write(fixtureWith(tags)));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    LogCapture log;
    Client client(uniques);
    // Turns of the event loop while the snapshot is applied: it goes in
    // slices, so timers and input are served meanwhile.
    int turns = 0;
    // A timer with interval 0 fires about once per pass of the event loop, so it serves as a
    // counter of passes.
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start();
    // Notes the pass count at the first and at the last row, and has to be set before connecting
    // or the first mark would be lost.
    client.receiver.onChange = [&](long long changes) {
        if (changes == 1)
            client.receiver.marks.push_back(turns);
        if (changes == count)
            client.receiver.marks.push_back(turns);
    };
    client.connectTo(server);
    ASSERT_TRUE(client.source.isConnected());
    ASSERT_TRUE(waitUntil([&] { return client.receiver.filledRows() == count; }, 30000))
        << client.receiver.filledRows() << " rows";
    EXPECT_EQ(client.receiver.changes, count);
    EXPECT_EQ(client.receiver.rowOf(count).value.toString(), QString::number(count));
    EXPECT_EQ(log.count("[GrpcTagProtocol] Stream ended:"), 0);
    ASSERT_EQ(client.receiver.marks.size(), 2u);
    // Requires a quarter of the passes that full slices would take: with 1000 rows per turn that
    // would be 200000 / 1000 / 4 = 50. The margin allows for several slices between two timer
    // events.
    EXPECT_GE(client.receiver.marks[1] - client.receiver.marks[0], count / GrpcTagProtocol::rowsPerTurn / 4)
        << "the GUI thread did not turn while the snapshot was applied";
    // The change callback refers to the counter above, which goes out of scope before the client,
    // so the stream is stopped first.
    client.source.disconnectSockets();
}

TEST(GrpcTagStream, BusyGuiThreadHoldsTheStreamBack)
{
    FixtureDir dir;
    // An update every millisecond fills the queue quickly once nobody takes from it.
    GrpcFakeServer server({QStringLiteral("--update-interval-ms"), QStringLiteral("1")}, 30,
                          dir.write(fixtureWith({tagEntry(1, 6, QStringLiteral("0"))})));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    Client client({1});
    client.connectTo(server);
    ASSERT_TRUE(client.source.isConnected());
    // the GUI thread applies nothing while it does not run its event loop
    QElapsedTimer timer;
    timer.start();
    // Sleeps instead of using waitUntil, which would run the event loop and so empty the queue
    // that is meant to fill.
    while (client.source.pendingUpdates() < GrpcTagProtocol::maxPendingUpdates && timer.elapsed() < 10000)
        QThread::msleep(5);
    ASSERT_EQ(client.source.pendingUpdates(), GrpcTagProtocol::maxPendingUpdates);
    QThread::msleep(300);
    // The server kept producing for 300 ms, yet the queue stands at its limit: the stream thread
    // waits for room instead of growing it.
    EXPECT_EQ(client.source.pendingUpdates(), GrpcTagProtocol::maxPendingUpdates);
    const long long before = client.receiver.changes;
    // This wait runs the event loop again, so updates are applied and the held stream moves on.
    ASSERT_TRUE(waitUntil([&] { return client.receiver.changes >= before + 20; }, 5000));
    // a stop reaches a stream thread that waits for the GUI thread
    while (client.source.pendingUpdates() < GrpcTagProtocol::maxPendingUpdates && timer.elapsed() < 20000)
        QThread::msleep(5);
    LogCapture log;
    timer.restart();
    // The queue is full again here, so the stream thread is waiting for room; the stop has to wake
    // it, or joining it would run into the time limit.
    client.source.disconnectSockets();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(log.count("[GrpcTagProtocol] Tags subscription stream stopped"), 1);
}

} // namespace
