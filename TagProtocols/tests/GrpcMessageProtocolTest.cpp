/*
 * Tests GrpcMessageProtocol against a fake gRPC server that plays scripted message events, refuses
 * the service or generates updates. A Client joins the protocol object to a test receiver,
 * connects it through queued slot calls and records the states and texts it emits. The tests
 * compare these records, the receiver's rows, the captured log and the calls the server noted. As
 * the stream runs at its own pace, they wait for a text, state or call with a time limit before
 * they check.
 */
#include "GrpcFakeServer.h"
#include "GrpcMessageProtocol.h"
#include "TagTestSupport.h"
#include "TestDataInterface.h"
#include "ZoneGuard.h"

#include "LIBS/idl/Generated/messages.pb.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace mproto = velmar::messages::proto;

namespace {

// Linux keeps one directory per thread of the process here, so counting entries counts threads,
// those of gRPC included.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

QJsonObject message(int uid, const QString& state, qint64 timeUs = 0, const QJsonArray& context = {})
{
    // Qt's JSON numbers are doubles, exact for whole numbers up to 2^53; the largest time used
    // here, 1700000000123456, is well below that.
    return QJsonObject{{"uid", uid}, {"state", state}, {"time_us", double(timeUs)}, {"context", context}};
}

// An empty item leaves the "message" key out altogether, which makes an event without a message,
// not one with an empty message. Snapshot ends and gaps are built that way.
QJsonObject event(int seq, const QString& kind, const QJsonObject& item = {}, int skipped = 0)
{
    QJsonObject e{{"seq", seq}, {"kind", kind}, {"skipped", skipped}};
    if (!item.isEmpty())
        e.insert("message", item);
    return e;
}

QJsonObject snapshotOf(int seq, const QJsonObject& item)
{
    return event(seq, QStringLiteral("SNAPSHOT"), item);
}

QJsonObject snapshotEnd(int seq)
{
    return event(seq, QStringLiteral("SNAPSHOT_END"));
}

// Script and fixture files of one test.
struct Files
{
    QTemporaryDir dir;
    int count = 0;

    QString script(const QList<QJsonObject>& events)
    {
        // Counted up on each call, so several servers in one test keep their own scripts:
        // script1.jsonl, script2.jsonl and so on.
        const QString path = dir.filePath(QStringLiteral("script%1.jsonl").arg(++count));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const QJsonObject& e : events)
            file.write(QJsonDocument(e).toJson(QJsonDocument::Compact) + '\n');
        // The file is closed on return, which writes out what is still buffered before a server
        // gets the path.
        return path;
    }
};

// Returns null when the server does not start, with the failure already recorded, so callers need
// only an ASSERT_TRUE. ASSERT macros cannot be used in here, because they return without a value.
// Port 0 adds no argument, and the test asks the server for its port; a fixed one serves to
// restart at the same address.
std::unique_ptr<GrpcFakeServer> startFake(const QStringList& args, int port = 0)
{
    QStringList all = args;
    if (port > 0)
        all << QStringLiteral("--port") << QString::number(port);
    auto server = std::make_unique<GrpcFakeServer>(all, 60);
    QString error;
    if (!server->start(&error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    return server;
}

std::unique_ptr<GrpcFakeServer> scriptedFake(Files& files, const QList<QJsonObject>& events, int port = 0)
{
    return startFake({QStringLiteral("--message-script"), files.script(events)}, port);
}

// Counts calls by the full gRPC path, so `rpc` is the bare method name, such as "Subscribe".
int callsOf(const GrpcFakeServer& server, const std::string& rpc)
{
    int n = 0;
    for (const std::string& method : server.methods())
        n += method == "/velmar.messages.proto.MessageService/" + rpc ? 1 : 0;
    return n;
}

std::vector<mproto::SendMessagesRequest> acknowledgements(const GrpcFakeServer& server)
{
    std::vector<mproto::SendMessagesRequest> out;
    for (const QJsonObject& call : server.requests()) {
        if (call.value("method").toString() != QStringLiteral("/velmar.messages.proto.MessageService/SendMessages"))
            continue;
        // The server noted the raw request bytes as hex; parsing them again checks what was really
        // sent, not what the client meant to send.
        const QByteArray bytes = QByteArray::fromHex(call.value("request_hex").toString().toLatin1());
        mproto::SendMessagesRequest request;
        EXPECT_TRUE(request.ParseFromArray(bytes.constData(), bytes.size()));
        out.push_back(request);
    }
    return out;
}

std::vector<int> uidsOf(const mproto::SendMessagesRequest& request)
{
    std::vector<int> uids;
    for (const mproto::MessageItem& item : request.messages())
        uids.push_back(item.uid());
    return uids;
}

// One client on the test's thread, driven through queued slot calls, with
// what it emitted in order.
struct Client
{
    // The lambdas are connected without a context object, so they run inside the emit itself and
    // the lists keep the order of emission.
    explicit Client(const QList<int>& uniques = {}) : receiver(uniques)
    {
        source.setDataInterface(&receiver);
        QObject::connect(&source, &GrpcMessageProtocol::connectionState, [this](bool state) { states << state; });
        QObject::connect(&source, &GrpcMessageProtocol::streamEvent, [this](const QString& text) { texts << text; });
    }

    void connectTo(int port)
    {
        // Set before the call is queued, since the slot runs only later from the event loop and
        // must find the new port.
        source.port = port;
        QMetaObject::invokeMethod(&source, "connectSocket", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("127.0.0.1")));
    }

    void disconnect()
    {
        QMetaObject::invokeMethod(&source, "disconnectSockets", Qt::QueuedConnection);
        // The slot is only queued above; this wait lets it run and ends once the client is no
        // longer active.
        waitUntil([this] { return !source.active; }, 10000);
    }

    int textsStarting(const QString& prefix) const
    {
        int n = 0;
        for (const QString& text : texts)
            n += text.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Counts every matching text since the client was made, not since this call: after a second
    // connect the caller has to ask for a total of 2.
    bool waitForText(const QString& prefix, int count = 1, int ms = 10000)
    {
        return waitUntil([&] { return textsStarting(prefix) >= count; }, ms);
    }

    // ackAll is called directly, so its result text has been emitted when it returns. An empty
    // string shows that it emitted none.
    QString ack()
    {
        const int before = texts.size();
        source.ackAll();
        return texts.size() > before ? texts.last() : QString();
    }

    // Declared before the source and so destroyed after it, because the source holds a pointer to
    // it.
    TestDataInterface receiver;
    GrpcMessageProtocol source;
    QList<bool> states;
    QStringList texts;
};

// Only the fixed start of the lines; the counts, sequence numbers and codes behind it are compared
// where a test needs them.
const QString snapshotText = QStringLiteral("[GrpcMessageProtocol] снимок:");
const QString brokenLine = QStringLiteral("[GrpcMessageProtocol] стрим прерван: grpc");

} // namespace

TEST(GrpcMessageStream, SnapshotAndGapLines)
{
    Files files;
    // The sequence numbers jump from 3 to 42, so the expected text shows that the number comes
    // from the snapshot's end and not from its last message. The 5 in the gap is the count of
    // skipped events.
    auto server = scriptedFake(files, {snapshotOf(1, message(1, "ACTIVE")), snapshotOf(2, message(2, "INACTIVE")),
                                       snapshotOf(3, message(3, "ACTIVE")), snapshotEnd(42),
                                       snapshotOf(43, message(1, "INACTIVE")), snapshotEnd(44),
                                       event(45, "GAP", {}, 5)});
    ASSERT_TRUE(server);
    LogCapture log;
    Client client({1, 2, 3});
    client.connectTo(server->port());
    // The gap is the last event of the script, so once its text is here the earlier ones are too.
    ASSERT_TRUE(client.waitForText(QStringLiteral("[GrpcMessageProtocol] GAP:")));
    EXPECT_EQ(client.states, QList<bool>{true});
    const QStringList expected{QStringLiteral("[GrpcMessageProtocol] снимок: 3 сообщений, seq=42"),
                               QStringLiteral("[GrpcMessageProtocol] снимок: 1 сообщений, seq=44"),
                               QStringLiteral("[GrpcMessageProtocol] GAP: потеряно 5 переходов, будет снимок")};
    EXPECT_EQ(client.texts, expected);
    for (const QString& text : expected)
        EXPECT_EQ(log.count(text), 1) << text.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[GrpcMessageProtocol] Connecting to 127.0.0.1:%1").arg(server->port())), 1);

    // the gap brings no row change of its own
    client.source.flushChanges();
    // Four messages came but three rows changed: 1 was sent twice before the flush and shows only
    // its later state.
    EXPECT_EQ(client.receiver.changes, 3);
    EXPECT_EQ(client.receiver.rowOf(1).quality, QStringLiteral("Inactive"));
    // Nothing arrived in between, so a second flush must not report the rows again.
    client.source.flushChanges();
    EXPECT_EQ(client.receiver.changes, 3);
    client.disconnect();
    EXPECT_EQ(client.states, (QList<bool>{true, false}));
}

TEST(GrpcMessageStream, RowsAtTheFlushTick)
{
    // In this zone notation the sign is reversed: local time is three hours ahead of UTC, and time
    // 0 shows as 03:00.
    ZoneGuard zone("MSK-3");
    const QJsonArray noContext;
    const QJsonArray floatEntry{QJsonObject{{"name", "t"}, {"type", "TYPE_FLOAT64"}, {"value", 1234567.0}}};
    const QJsonArray intAndText{QJsonObject{{"name", "n"}, {"type", "TYPE_INT32"}, {"value", -42}},
                                QJsonObject{{"name", "s"}, {"type", "TYPE_STRING"}, {"value", "abc"}}};
    const QJsonArray noMember{QJsonObject{{"name", "x"}}};
    struct Row
    {
        int uid;
        QString state;
        qint64 timeUs;
        QJsonArray context;
        QString time, value, quality;
    };
    // Each row lists what is sent and then what must be shown. Microseconds are cut towards zero:
    // -1500 becomes -1 ms and so 02:59:59.999, where rounding down would give .998. -1000000000 is
    // 1000 s, or 16 min 40 s, before 03:00. A float shows six significant digits, and state 7,
    // which has no name, shows as its number.
    const Row rows[] = {
        {1, "ACTIVE", 1700000000123456, floatEntry, "15.11.2023 01:13:20.123", "t = 1.23457e+06", "Active"},
        {2, "7", -1500, intAndText, "01.01.1970 02:59:59.999", "n = -42, s = abc", "7"},
        {3, "INACTIVE_ACKNOWLEDGE", -1000000000, noMember, "01.01.1970 02:43:20.000", "x = ", "InactiveAcknowledge"},
        {4, "ACTIVE_ACKNOWLEDGE", 0, noContext, "01.01.1970 03:00:00.000", "", "ActiveAcknowledge"},
        // two events between ticks: only the newer one shows
        {5, "ACTIVE", 2000, QJsonArray{QJsonObject{{"name", "a"}, {"type", "TYPE_INT64"}, {"value", 2}}},
         "01.01.1970 03:00:00.002", "a = 2", "Active"},
    };
    // The older event for 5 goes in first; the loop below adds the newer one, which must replace
    // it before the tick.
    QList<QJsonObject> script{event(1, "DELTA", message(5, "INACTIVE", 1000, QJsonArray{QJsonObject{
                                                     {"name", "a"}, {"type", "TYPE_INT64"}, {"value", 1}}}))};
    int seq = 2;
    for (const Row& row : rows) {
        QJsonObject item = message(row.uid, QStringLiteral("ACTIVE"), row.timeUs, row.context);
        bool number = false;
        // "7" parses and is sent as a number, while a name such as "ACTIVE" does not and is sent
        // as text.
        const int state = row.state.toInt(&number);
        item.insert("state", number ? QJsonValue(state) : QJsonValue(row.state));
        script << event(seq++, "DELTA", item);
    }
    script << event(seq++, "DELTA", message(9, "ACTIVE", 5000));    // no row for it
    script << snapshotEnd(seq);
    Files files;
    auto server = scriptedFake(files, script);
    ASSERT_TRUE(server);

    Client client({1, 2, 3, 4, 5});
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    client.connectTo(server->port());
    // The snapshot's end is the last event, so all messages have been received by now, although
    // the rows wait for the tick.
    ASSERT_TRUE(client.waitForText(snapshotText));
    ASSERT_TRUE(waitUntil([&] { return client.receiver.changes >= 5; }, 10000));
    // Shows that the rows changed at the timer and not on arrival; 100 ms are allowed for an early
    // timer.
    EXPECT_GE(sinceConnect.elapsed(), GrpcMessageProtocol::flushIntervalMs - 100);
    runEvents(100);
    // Still 5 after a further wait: the two events for 5 count once, and 9 has no row to change.
    EXPECT_EQ(client.receiver.changes, 5);
    for (const Row& row : rows) {
        const DataObject shown = client.receiver.rowOf(row.uid);
        EXPECT_EQ(shown.time, row.time) << row.uid;
        EXPECT_EQ(shown.value.toString(), row.value) << row.uid;
        EXPECT_EQ(shown.quality, row.quality) << row.uid;
        // Messages carry no tag type, so that column stays empty.
        EXPECT_TRUE(shown.type.isEmpty()) << row.uid;
    }

    // the message without a row was dropped, not kept for a later row
    client.receiver.setUniques({9});
    client.source.flushChanges();
    EXPECT_TRUE(client.receiver.rowOf(9).quality.isEmpty());
    EXPECT_EQ(client.receiver.changes, 5);
    client.disconnect();
}

TEST(GrpcMessageAck, TextsAndTheRequestSent)
{
    Client client;
    // Asked before any connect, so the answer comes without a server.
    EXPECT_EQ(client.ack(), QStringLiteral("Квитирование: нет соединения"));

    Files files;
    {
        // connected, nothing received: no call
        auto quiet = scriptedFake(files, {});
        ASSERT_TRUE(quiet);
        Client fresh;
        fresh.connectTo(quiet->port());
        // An empty script brings no text to wait for, so the server's record of the Subscribe call
        // shows that the stream is open.
        ASSERT_TRUE(waitUntil([&] { return callsOf(*quiet, "Subscribe") == 1; }, 10000));
        EXPECT_EQ(fresh.ack(), QStringLiteral("Квитирование: неквитированных сообщений нет"));
        EXPECT_EQ(callsOf(*quiet, "SendMessages"), 0);
    }

    // Sent as 20, 10, 15 on purpose: the request must list 10 before 20, and 15 is left out
    // because it is already acknowledged.
    auto server = scriptedFake(files, {snapshotOf(1, message(20, "INACTIVE")), snapshotOf(2, message(10, "ACTIVE")),
                                       snapshotOf(3, message(15, "ACTIVE_ACKNOWLEDGE")), snapshotEnd(4)});
    ASSERT_TRUE(server);
    const int port = server->port();
    client.connectTo(port);
    ASSERT_TRUE(client.waitForText(snapshotText));
    // Milliseconds times 1000, to compare with the microseconds in the request.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    const QString sent = QStringLiteral("Квитирование: отправлено 2, принято 2, отклонено 0");
    EXPECT_EQ(client.ack(), sent);
    // the states stay until the server reports new ones
    EXPECT_EQ(client.ack(), sent);
    const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000;
    const std::vector<mproto::SendMessagesRequest> requests = acknowledgements(*server);
    ASSERT_EQ(requests.size(), 2u);
    const mproto::SendMessagesRequest& request = requests.front();
    EXPECT_EQ(request.client_name(), "qel-cfg-diag");
    EXPECT_EQ(uidsOf(request), (std::vector<int>{10, 20}));
    ASSERT_EQ(request.messages_size(), 2);
    // In the order of the uids: 10 was active and 20 inactive, and each goes to the acknowledged
    // form of its own state.
    const int states[] = {mproto::ACTIVE_ACKNOWLEDGE, mproto::INACTIVE_ACKNOWLEDGE};
    for (int i = 0; i < 2; ++i) {
        const mproto::MessageItem& item = request.messages(i);
        EXPECT_EQ(item.state(), states[i]);
        EXPECT_EQ(item.src_time_us(), 0);
        // Two seconds of slack, in microseconds, on either side of the two calls.
        EXPECT_GE(item.time_us(), before - 2000000);
        EXPECT_LE(item.time_us(), after + 2000000);
        EXPECT_EQ(item.context_size(), 0);
        EXPECT_TRUE(item.name().empty());
    }

    // a reconnect to the same server keeps the states; this one refuses the service
    client.disconnect();
    // The first server has to give up the port before the refusing one can take it; the same
    // address is what lets the client keep its states.
    server->kill();
    server = startFake({QStringLiteral("--refuse"), QStringLiteral("MessageService")}, port);
    ASSERT_TRUE(server);
    client.connectTo(port);
    // A refused service brings no connection, so the wait is for `active`. The states kept from
    // before give ackAll something to send, and the call then fails with gRPC code 12,
    // UNIMPLEMENTED.
    ASSERT_TRUE(waitUntil([&] { return client.source.active.load(); }, 10000));
    const QString refused = client.ack();
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Квитирование: ошибка gRPC 12 ("))) << refused.toStdString();
    EXPECT_TRUE(refused.endsWith(QLatin1Char(')')));
    client.disconnect();
}

TEST(GrpcMessageAck, OnlyStatesOfTheCurrentSnapshotAndServer)
{
    Files files;
    // The servers use different uids, so a state carried over from one to the other would show in
    // the request.
    auto a = scriptedFake(files, {snapshotOf(1, message(1, "ACTIVE")), snapshotOf(2, message(2, "ACTIVE")),
                                  snapshotEnd(3)});
    auto b = scriptedFake(files, {snapshotOf(1, message(7, "INACTIVE")), snapshotEnd(2)});
    // the second snapshot after the gap lacks 2; a delta in between adds 5;
    // an event without a message is no message 0
    auto c = scriptedFake(files, {snapshotOf(1, message(1, "ACTIVE")), snapshotOf(2, message(2, "ACTIVE")),
                                  snapshotEnd(3), event(4, "GAP", {}, 1), event(5, "DELTA", message(5, "INACTIVE")),
                                  snapshotOf(6, message(1, "ACTIVE")), snapshotEnd(7), event(8, "DELTA"),
                                  event(9, "SNAPSHOT")});
    ASSERT_TRUE(a && b && c);

    Client client;
    client.connectTo(a->port());
    ASSERT_TRUE(client.waitForText(snapshotText, 1));
    // Connects to the second server without a disconnect, so the client itself has to end the
    // first stream and forget its states.
    client.connectTo(b->port());
    ASSERT_TRUE(client.waitForText(snapshotText, 2));
    EXPECT_EQ(client.ack(), QStringLiteral("Квитирование: отправлено 1, принято 1, отклонено 0"));
    ASSERT_EQ(acknowledgements(*b).size(), 1u);
    EXPECT_EQ(uidsOf(acknowledgements(*b).front()), std::vector<int>{7});
    EXPECT_EQ(callsOf(*a, "SendMessages"), 0);

    client.connectTo(c->port());
    // Four in total: one from each of the first two servers and two from this one, before and
    // after the gap.
    ASSERT_TRUE(client.waitForText(snapshotText, 4));
    const int sub = callsOf(*c, "Subscribe");
    // Gives the two events behind the last snapshot time to arrive. They bring no text of their
    // own, so there is nothing else to wait for.
    runEvents(200);
    EXPECT_EQ(client.texts.last(), QStringLiteral("[GrpcMessageProtocol] снимок: 1 сообщений, seq=7"));
    // 1 comes from the second snapshot and 5 from the delta before it; 2 was only in the first
    // snapshot and must be gone.
    EXPECT_EQ(client.ack(), QStringLiteral("Квитирование: отправлено 2, принято 2, отклонено 0"));
    ASSERT_EQ(acknowledgements(*c).size(), 1u);
    EXPECT_EQ(uidsOf(acknowledgements(*c).front()), (std::vector<int>{1, 5}));
    // An unchanged count shows that the events without a message did not break the stream and
    // cause a new call.
    EXPECT_EQ(callsOf(*c, "Subscribe"), sub);
    client.disconnect();
}

TEST(GrpcMessageStream, RefusedServiceRetriesEverySecond)
{
    // gRPC's own threads start with the first channel; count ours after them
    auto server = startFake({QStringLiteral("--refuse"), QStringLiteral("MessageService")});
    ASSERT_TRUE(server);
    {
        Client warmUp;
        warmUp.connectTo(server->port());
        ASSERT_TRUE(waitUntil([&] { return warmUp.source.active.load(); }, 10000));
        warmUp.disconnect();
    }
    // Taken after the first client has stopped, so threads that stay for the whole process are
    // already in the count.
    const int baseline = threadCount();

    LogCapture log;
    Client client;
    client.connectTo(server->port());
    ASSERT_TRUE(waitUntil([&] { return log.count(brokenLine) >= 1; }, 10000));
    // The window starts at the first failure's own log time, so the time taken to connect does not
    // count.
    const qint64 first = log.lines(brokenLine).first().ms;
    ASSERT_TRUE(waitUntil([&] { return log.now() > first + 5000; }, 20000));
    int inWindow = 0;
    for (const LogCapture::Line& line : log.lines(brokenLine)) {
        EXPECT_EQ(line.text, QStringLiteral("[GrpcMessageProtocol] стрим прерван: grpc 12 (UNIMPLEMENTED: по адресу "
                                            "нет MessageService, нужен gateway/message_m новой сборки) - "
                                            "переподключение"));
        inWindow += line.ms <= first + 5000 ? 1 : 0;
    }
    // One retry a second gives lines at about 0, 1, 2, 3, 4 and 5 s, six at most; two fewer are
    // allowed because each attempt takes time as well.
    EXPECT_GE(inWindow, 4);
    EXPECT_LE(inWindow, 6);
    // No stream ever came up, so neither a connect nor a loss is reported.
    EXPECT_TRUE(client.states.isEmpty());

    // a stop during the retry pause ends it at once
    const int lines = log.count(brokenLine);
    // A fresh line means the pause has just begun. A stop that waited it out would need nearly a
    // second, far more than the 100 ms allowed below.
    ASSERT_TRUE(waitUntil([&] { return log.count(brokenLine) > lines; }, 5000));
    QElapsedTimer stop;
    stop.start();
    // Called directly and not through the queue, so the clock measures the stop alone.
    client.source.disconnectSockets();
    EXPECT_LT(stop.elapsed(), 100);
    EXPECT_FALSE(client.source.active);
    // Waited for, because threads may end a little after the stop. Fewer than before is fine too,
    // as gRPC may let some of its own go.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= baseline; }, 5000))
        << threadCount() << " threads, " << baseline << " before";
}

TEST(GrpcMessageStream, CorruptEventEndsTheCallAndTheNextResumes)
{
    Files files;
    QJsonObject corrupt = snapshotOf(1, message(1, "ACTIVE"));
    // Marks the event for the server to send damaged, so the client cannot read the first thing it
    // gets.
    corrupt.insert("corrupt", true);
    auto server = scriptedFake(files, {corrupt, snapshotEnd(2)});
    ASSERT_TRUE(server);
    LogCapture log;
    Client client({1});
    client.connectTo(server->port());
    ASSERT_TRUE(waitUntil([&] { return log.count(brokenLine) >= 1; }, 5000));
    EXPECT_TRUE(log.lines(brokenLine).first().text.endsWith(QStringLiteral(" - переподключение")));
    ASSERT_TRUE(client.waitForText(snapshotText));
    EXPECT_EQ(client.texts.first(), QStringLiteral("[GrpcMessageProtocol] снимок: 1 сообщений, seq=2"));
    // One call ended by the damaged event and one that replaced it.
    EXPECT_EQ(callsOf(*server, "Subscribe"), 2);
    // The first call broke before it brought anything readable, so it reports neither a connection
    // nor its loss; only the second shows up.
    EXPECT_EQ(client.states, QList<bool>{true});
    client.disconnect();
}

TEST(GrpcMessageStream, ServerKilledMidStreamAndRestarted)
{
    Files files;
    const QList<QJsonObject> script{snapshotOf(1, message(1, "ACTIVE")), snapshotEnd(2)};
    auto server = scriptedFake(files, script);
    ASSERT_TRUE(server);
    const int port = server->port();
    {
        Client warmUp;
        warmUp.connectTo(port);
        ASSERT_TRUE(warmUp.waitForText(snapshotText));
        warmUp.disconnect();
    }
    const int baseline = threadCount();

    Client client({1});
    client.connectTo(port);
    ASSERT_TRUE(client.waitForText(snapshotText));
    EXPECT_EQ(client.states, QList<bool>{true});
    server->kill();
    // The second state is the loss after the kill. The client then stays active, since it goes on
    // trying, but is no longer connected.
    ASSERT_TRUE(waitUntil([&] { return client.states.size() >= 2; }, 10000));
    EXPECT_TRUE(client.source.active);
    EXPECT_FALSE(client.source.connected);

    // Restarted on the same port, because the client keeps retrying the address it was given.
    server = scriptedFake(files, script, port);
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitUntil([&] { return client.states.size() >= 3; }, 10000));
    // The new server plays the script from its start, so one more snapshot makes two in all.
    ASSERT_TRUE(client.waitForText(snapshotText, 2));
    EXPECT_EQ(client.states, (QList<bool>{true, false, true}));
    EXPECT_TRUE(client.source.connected);

    client.disconnect();
    EXPECT_EQ(client.states, (QList<bool>{true, false, true, false}));
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= baseline; }, 5000))
        << threadCount() << " threads, " << baseline << " before";
}

// Stream, flush, acknowledgement and connect/disconnect cycles at once; run
// long under ThreadSanitizer with GRPC_MESSAGE_STRESS_SECONDS.
TEST(GrpcMessageStress, StreamFlushAckAndCycles)
{
    // A value that is not a number reads as 0; the loop below then does not run and the check on
    // `cycles` fails.
    const int seconds = qEnvironmentVariableIsSet("GRPC_MESSAGE_STRESS_SECONDS")
        ? qEnvironmentVariableIntValue("GRPC_MESSAGE_STRESS_SECONDS")
        : 2;
    QTemporaryDir dir;
    const QString fixture = dir.filePath(QStringLiteral("messages.json"));
    QJsonArray messages;
    // uid % 4 spreads the messages over the state numbers 0 to 3, so each acknowledgement finds
    // messages in different states.
    for (int uid = 1; uid <= 50; ++uid)
        messages.append(QJsonObject{{"uid", uid}, {"state", uid % 4},
                                    {"context", QJsonArray{QJsonObject{{"name", "v"}, {"type", "TYPE_INT32"},
                                                                       {"value", uid}}}}});
    writeJson(fixture, QJsonObject{{"messages", messages}});
    GrpcFakeServer server({QStringLiteral("--update-interval-ms"), QStringLiteral("1")}, seconds + 60, fixture);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    QList<int> uniques;
    for (int uid = 1; uid <= 50; ++uid)
        uniques << uid;
    Client client(uniques);
    QElapsedTimer clock;
    clock.start();
    int cycles = 0;
    while (clock.elapsed() < seconds * 1000) {
        // Both counts run on over all cycles, so each cycle compares with their values at its own
        // start.
        const long long before = client.receiver.changes;
        const int snapshots = client.textsStarting(snapshotText);
        client.connectTo(server.port());
        ASSERT_TRUE(client.waitForText(snapshotText, snapshots + 1));
        // Sent while updates keep arriving. The answer is not looked at here; the check on the
        // error texts at the end covers all cycles.
        client.source.ackAll();
        // flushes of its own between the timer's, while the stream goes on
        ASSERT_TRUE(waitUntil(
            [&] {
                client.source.flushChanges();
                // More than 50 changes for 50 rows means that at least one row changed twice, so
                // updates after the snapshot were shown as well.
                return client.receiver.changes > before + 50;
            },
            5000));
        client.disconnect();
        ++cycles;
    }
    std::printf("%d connect/disconnect cycles in %d s\n", cycles, seconds);
    EXPECT_GT(cycles, 0);
    EXPECT_EQ(client.receiver.foreignRows, 0);
    // Every acknowledgement of the run must have been accepted for calling: one failed call in any
    // cycle leaves an error text behind.
    EXPECT_EQ(client.textsStarting(QStringLiteral("Квитирование: ошибка")), 0);
}
