// The IEC 104 test master against the independent controlled station.

#include "IecStation.h"
#include "IecTestSupport.h"

#include <CChannelLayer104.h>
#include <CEchoSlave.h>
#include <CMaster104.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Two lower-case digits for each octet of the whole frame. The first 12 digits are the start
// octet, the length and the four control octets; the ASDU follows.
QString rxHex(const QJsonObject &r)
{
    return r.value(QStringLiteral("hex")).toString();
}

// True for a received U frame of this name, such as "STARTDT act"; other frames and events do not
// match.
bool isRxU(const QJsonObject &r, const char *name)
{
    return IecStation::isRx(r, QStringLiteral("U")) && r.value(QStringLiteral("u")).toString() == QLatin1String(name);
}

bool isEvent(const QJsonObject &r, const char *event)
{
    return r.value(QStringLiteral("event")).toString() == QLatin1String(event);
}

// The arguments of one asduRecieved signal. The slot fills it by position, so the field order has
// to follow the signal's.
struct Received
{
    int address;
    QVariant value;
    bool invalid;
    QString time;
};

// A test master with its received values recorded (on the loop thread).
struct Master
{
    // Everything is set before a test calls connectToDevice, so the log and the slot see the link
    // from its first step. The slot runs on the emitting thread and therefore takes the mutex.
    explicit Master(const QMap<QString, QVariant> &settings, DataInterface *data = nullptr, int period = 1)
    {
        proto.setSettings(settings);
        proto.setDataInterface(data);
        proto.setInterrogationPeriod(period);
        proto.logContext()->setLevel(4);
        proto.logContext()->setPlugin(log);
        QObject::connect(&proto, &IEC104MasterProtocol::asduRecieved, &proto,
                         [this](int a, QVariant v, bool iv, QString t) {
                             std::lock_guard<std::mutex> lock(mutex);
                             received.push_back({a, v, iv, t});
                         },
                         Qt::DirectConnection);
    }
    std::vector<Received> values()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    // There may be no end point yet, so it is tested first; this makes the call usable as a wait
    // condition right after the connect.
    bool started()
    {
        return proto.endPoint() && proto.endPoint()->isStarted();
    }

    IEC104MasterProtocol proto;
    // Shared with the log context. A test that swaps it has to call setPlugin again, or it would
    // search a capture that gets no lines.
    boost::shared_ptr<LogCapture> log = boost::make_shared<LogCapture>();
    std::mutex mutex;
    std::vector<Received> received;
};

QString writePoints(const QString &dir, const QString &text)
{
    const QString path = dir + QStringLiteral("/points.txt");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
}

} // namespace

TEST(IecMasterStation, StartupWithClockSynchronisation)
{
    for (const bool sync : {true, false}) {
        IecStation station({});
        ASSERT_TRUE(station.started());
        auto settings = masterSettings(station.port());
        settings[QStringLiteral("synctime103")] = sync;
        Master m(settings);
        m.proto.connectToDevice();
        const auto start = station.waitFor([](const QJsonObject &r) { return isRxU(r, "STARTDT act"); });
        ASSERT_EQ(start.size(), 1u);
        // Start octet 68, length 4, control octet 07 for STARTDT act and three zero octets.
        EXPECT_EQ(rxHex(start[0]), "680407000000");
        const auto frames = station.waitFor(
            [](const QJsonObject &r) { return IecStation::isRx(r, QStringLiteral("I")); }, sync ? 2 : 1);
        ASSERT_GE(frames.size(), sync ? 2u : 1u);
        if (sync) {
            // Only type and send number are compared, because the time inside the command changes
            // from run to run.
            EXPECT_EQ(IecStation::rxType(frames[0]), 103);
            EXPECT_EQ(frames[0].value(QStringLiteral("ns")).toInt(), 0);
            // The send number sits one bit up in the control field, so number 1 is 02 00. Then
            // come type 0x64 = 100, one object, cause 6 (activation), common address 1, object
            // address 0 and qualifier 0x14 = 20, the station interrogation. The length 0e = 14 is
            // four control octets plus ten of ASDU.
            EXPECT_EQ(rxHex(frames[1]), "680e020000006401060001000000" "0014");
        } else {
            // The same interrogation with send number 0, as no clock command went before it.
            EXPECT_EQ(rxHex(frames[0]), "680e000000006401060001000000" "0014");
        }
        m.proto.disconnectFromDevice();
    }
}

TEST(IecMasterStation, InterrogationPeriodAndZeroPeriodTick)
{
    IecStation station({});
    ASSERT_TRUE(station.started());
    {
        Master m(masterSettings(station.port()), nullptr, 1);
        m.proto.connectToDevice();
        QElapsedTimer timer;
        timer.start();
        const auto gis = station.waitFor([](const QJsonObject &r) { return IecStation::rxType(r) == 100; }, 3);
        ASSERT_EQ(gis.size(), 3u);
        // Measured between the second and third interrogation, which leaves the start-up of the
        // link out. The period is 1 s; the limits allow for a slow machine.
        const double gap = gis[2].value(QStringLiteral("t")).toDouble() - gis[1].value(QStringLiteral("t")).toDouble();
        EXPECT_GT(gap, 0.8);
        EXPECT_LT(gap, 2.5);
        m.proto.disconnectFromDevice();
    }
    IecStation quiet({});
    auto settings = masterSettings(quiet.port());
    settings[QStringLiteral("synctime103")] = true;
    // With period 0 the master sends no interrogation at all, but the clock command still goes
    // out, 4 to 8 s after STARTDT act instead of at once.
    Master m(settings, nullptr, 0);
    m.proto.connectToDevice();
    const auto start = quiet.waitFor([](const QJsonObject &r) { return isRxU(r, "STARTDT act"); });
    ASSERT_EQ(start.size(), 1u);
    // The wait is longer than the 8 s limit, so a late command fails on its measured time and not
    // as a missing frame.
    const auto sync = quiet.waitFor([](const QJsonObject &r) { return IecStation::rxType(r) == 103; }, 1, 12000);
    ASSERT_EQ(sync.size(), 1u);
    const double tick = sync[0].value(QStringLiteral("t")).toDouble() - start[0].value(QStringLiteral("t")).toDouble();
    EXPECT_GT(tick, 4.0);
    EXPECT_LT(tick, 8.0);
    EXPECT_EQ(quiet.countOf([](const QJsonObject &r) { return IecStation::rxType(r) == 100; }), 0);
    m.proto.disconnectFromDevice();
}

TEST(IecMasterStation, TestFramesBothWays)
{
    IecStation station({});
    auto settings = masterSettings(station.port());
    // This is t3, the silence after which a side tests the line. The interrogation period of 100 s
    // keeps other traffic from ending that silence.
    settings[QStringLiteral("test_timeout")] = 1.0;
    Master m(settings, nullptr, 100);
    m.proto.connectToDevice();
    ASSERT_TRUE(waitUntil([&] { return m.started(); }));
    station.command(QStringLiteral("testfr"));
    EXPECT_EQ(station.waitFor([](const QJsonObject &r) { return isRxU(r, "TESTFR con"); }).size(), 1u);
    // t3 of silence: the master tests the line itself.
    EXPECT_GE(station.waitFor([](const QJsonObject &r) { return isRxU(r, "TESTFR act"); }).size(), 1u);
    // A single connection shows that both test exchanges were completed without a link error.
    EXPECT_EQ(station.countOf([](const QJsonObject &r) { return isEvent(r, "connected"); }), 1);
    m.proto.disconnectFromDevice();
}

struct LinkErrorCase
{
    const char *name;
    QStringList stationArgs;
    // Null where the station's start arguments alone cause the error.
    const char *command; // sent once data transfer is started, or null
    // Part of the log line that names the error, so the test knows the link broke for the intended
    // reason.
    const char *text;
};

class IecMasterLinkError : public ::testing::TestWithParam<LinkErrorCase>
{
};

TEST_P(IecMasterLinkError, EndsInReconnect)
{
    const LinkErrorCase &c = GetParam();
    IecStation station(c.stationArgs);
    ASSERT_TRUE(station.started());
    auto settings = masterSettings(station.port());
    // One second for t1 keeps the missing acknowledgement case short; the interrogations sent each
    // second supply the frames that stay unacknowledged.
    settings[QStringLiteral("acknowledgement_fail_timeout")] = 1.0;
    Master m(settings, nullptr, 1);
    m.log = boost::make_shared<LogCapture>();
    m.proto.logContext()->setPlugin(m.log);
    m.proto.connectToDevice();
    ASSERT_TRUE(waitUntil([&] { return m.started(); }));
    if (c.command)
        station.command(QString::fromLatin1(c.command));
    EXPECT_TRUE(waitUntil([&] { return m.log->contains(c.text); })) << c.text;
    const auto connects = station.waitFor([](const QJsonObject &r) { return isEvent(r, "connected"); }, 2);
    ASSERT_GE(connects.size(), 2u);
    const auto closes = station.records();
    double closedAt = 0;
    // Only the first close counts, since connects[1] is the connection that follows it; a later
    // close would give a wrong or negative pause.
    for (const QJsonObject &r : closes)
        if (isEvent(r, "closed") && closedAt == 0)
            closedAt = r.value(QStringLiteral("t")).toDouble();
    // Both times are the station's own, so no second clock is involved. The master has to pause
    // for about a second rather than reconnect at once.
    const double again = connects[1].value(QStringLiteral("t")).toDouble() - closedAt;
    EXPECT_GT(again, 0.8);
    EXPECT_LT(again, 3.0);
    m.proto.disconnectFromDevice();
}

// The name of each case becomes the suffix of its test, so it may hold only letters and digits.
// The first breaks the link by its arguments, the other two by a command sent after the start.
INSTANTIATE_TEST_SUITE_P(
    Cases, IecMasterLinkError,
    ::testing::Values(
        LinkErrorCase{"NoAck", {QStringLiteral("--no-ack")}, nullptr, "No acknowledgement recieved"},
        LinkErrorCase{"WrongNs",
                      {QStringLiteral("--points"), QStringLiteral("/dev/null")},
                      "wrong-ns",
                      "Frame order broken"},
        LinkErrorCase{"UnknownU", {}, "unknown-u 0x33", "Unrecognized control frame"}),
    [](const ::testing::TestParamInfo<LinkErrorCase> &i) { return std::string(i.param.name); });

TEST(IecMasterStation, StationRestartIsReconnected)
{
    IecStation station({});
    Master m(masterSettings(station.port()), nullptr, 100);
    m.proto.connectToDevice();
    ASSERT_TRUE(waitUntil([&] { return m.started(); }));
    station.command(QStringLiteral("close"));
    const auto connects = station.waitFor([](const QJsonObject &r) { return isEvent(r, "connected"); }, 2);
    ASSERT_EQ(connects.size(), 2u);
    double closedAt = 0;
    for (const QJsonObject &r : station.records())
        if (isEvent(r, "closed"))
            closedAt = r.value(QStringLiteral("t")).toDouble();
    // One second of reconnect pause plus 1.5 s of slack.
    EXPECT_LT(connects[1].value(QStringLiteral("t")).toDouble() - closedAt, 1.0 + 1.5);
    EXPECT_TRUE(waitUntil([&] { return m.started(); }));
    m.proto.disconnectFromDevice();
}

TEST(IecMasterStation, FortyThousandFramesCrossTheWrap)
{
    // Send numbers have 15 bits and wrap after 32767, so 40000 frames pass the wrap once.
    const int total = 40000;
    IecStation station(
        {QStringLiteral("--stream"), QStringLiteral("type=13 ioa=7 objects=1 rate=40000 count=%1").arg(total)});
    std::atomic<int> count{0};
    std::atomic<int> outOfOrder{0};
    // A period of 1000 s keeps repeated interrogations, and the answers that would shift the
    // receive number, out of the run.
    Master m(masterSettings(station.port()), nullptr, 1000);
    QObject::connect(&m.proto, &IEC104MasterProtocol::asduRecieved, &m.proto,
                     [&](int, QVariant v, bool, QString) {
                         // The stream's values count up from 0, so each must equal the number
                         // received before it; a lost, doubled or swapped frame shows here. A
                         // float holds integers of this size exactly.
                         if (int(v.toFloat()) != count)
                             ++outOfOrder;
                         ++count;
                     },
                     Qt::DirectConnection);
    m.proto.connectToDevice();
    EXPECT_TRUE(waitUntil([&] { return count >= total; }, 120000)) << count;
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(station.countOf([](const QJsonObject &r) { return isEvent(r, "connected"); }), 1);
    EXPECT_EQ(station.countOf([](const QJsonObject &r) { return isEvent(r, "error"); }), 0);
    // The receive number is taken modulo 32768: 40000 - 32768 = 7232.
    EXPECT_EQ(m.proto.master()->channel104()->receiveNumber(), std::uint32_t(total % 32768));
    m.proto.disconnectFromDevice();
}

// The loop period is the idle cadence: a station that streams is read pass
// after pass. With a pause after every pass, 2000 frames in windows of k = 12
// would take at least 2000 / 12 x 50 ms, about 8 s.
TEST(IecMasterStation, StreamingStationIsReadWithoutTheLoopPause)
{
    const int total = 2000;
    IecStation station(
        {QStringLiteral("--stream"), QStringLiteral("type=13 ioa=7 objects=1 rate=100000 count=%1").arg(total)});
    auto settings = masterSettings(station.port());
    settings[QStringLiteral("loop_timeout")] = 0.05;
    std::atomic<int> count{0};
    Master m(settings, nullptr, 1000);
    QObject::connect(&m.proto, &IEC104MasterProtocol::asduRecieved, &m.proto,
                     [&](int, QVariant, bool, QString) { ++count; }, Qt::DirectConnection);
    m.proto.connectToDevice();
    // The clock starts at the first value, so connecting and starting are not counted.
    ASSERT_TRUE(waitUntil([&] { return count > 0; }, 20000));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(waitUntil([&] { return count >= total; }, 30000)) << count;
    // Below the 8 s that a pause after every pass would cost, with room for a slow machine.
    EXPECT_LT(timer.elapsed(), 6000);
    m.proto.disconnectFromDevice();
}

TEST(IecMasterStation, CommandsGoOnTheWire)
{
    IecStation station({});
    Master m(masterSettings(station.port()), nullptr, 100);
    m.proto.connectToDevice();
    // Queued before STARTDT con: sent once data transfer is started.
    m.proto.sendTelecontrol(0x010203, QStringLiteral("TC_SC_NA"), true, 0x25);
    ASSERT_TRUE(waitUntil([&] { return m.started(); }));
    m.proto.sendTelecontrol(11, QStringLiteral("TC_DC_NA"), 6, 0x41);
    m.proto.sendTelecontrol(12, QStringLiteral("TC_RC_NA"), 2, 3);
    m.proto.sendTelecontrol(13, QStringLiteral("TC_SE_NA"), -2, 0x7F);
    m.proto.sendTelecontrol(14, QStringLiteral("TC_SE_NC"), 1.5, 9);
    // An unknown type name: it must put nothing on the line, and it must not stay in the queue
    // either.
    m.proto.sendTelecontrol(15, QStringLiteral("TC_XX_NA"), 1, 0);
    // The range 45 to 50 leaves out clock commands and interrogations, which may come between the
    // commands.
    const auto frames = station.waitFor(
        [](const QJsonObject &r) {
            const int t = IecStation::rxType(r);
            return t >= 45 && t <= 50;
        },
        5);
    ASSERT_EQ(frames.size(), 5u);
    // Each entry is a whole ASDU: type, count, cause 6, originator, common address 1 and object
    // address, low octet first, then the value. Address 0x010203 is therefore 030201. In the
    // first, qualifier 5 moves up two bits to 0x14 and the state 1 makes it 0x15. The set points
    // end in 00: -2 is feff, 1.5 is 0000c03f, and the 0x7F and 9 passed with them do not appear.
    const char *expected[] = {
        "2d0106000100030201" "15", // SCS 1, QU 5, S/E 0
        "2e01060001000b0000" "06", // DCS 6 & 3, QU 0x41 & 0x1F = 1
        "2f01060001000c0000" "0e", // RCS 2, QU 3
        "3001060001000d0000" "feff00",
        "3201060001000e0000" "0000c03f00",
    };
    // Skips the six octets before the ASDU, as the sequence numbers in them are not the subject
    // here.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rxHex(frames[i]).mid(12), QLatin1String(expected[i])) << i;
    // The refused command has left the queue too, not only the five that were sent.
    EXPECT_TRUE(waitUntil([&] { return m.proto.endPoint()->queuedCommands() == 0; }));
    m.proto.disconnectFromDevice();
}

TEST(IecMasterStation, RejectedAsduIsSkipped)
{
    IecStation station({});
    QMap<int, int> map{{5, 0}};
    RowSink rows(1, map);
    Master m(masterSettings(station.port()), &rows, 100);
    m.proto.connectToDevice();
    ASSERT_TRUE(waitUntil([&] { return m.started(); }));
    // Type 2 is not in the IEC 104 library; then a single point.
    station.command(QStringLiteral("send raw 02 01 03 00 01 00 05 00 00 01 00 00 00"));
    station.command(QStringLiteral("send 1 5=1"));
    // Exactly one change: the rejected ASDU also names address 5, so a second one would mean it
    // had reached the row.
    ASSERT_TRUE(waitUntil([&] { return rows.changeCount() == 1; }));
    EXPECT_TRUE(m.log->contains("Failed to decode ASDU.", 3));
    EXPECT_TRUE(m.log->contains("type id=2"));
    EXPECT_EQ(rows.row(0).value, QVariant(true));
    // Still the first connection, so the bad ASDU cost only itself and not the link.
    EXPECT_EQ(station.countOf([](const QJsonObject &r) { return isEvent(r, "connected"); }), 1);
    m.proto.disconnectFromDevice();
}

TEST(IecMasterStation, UnusableAddressIsNotConnected)
{
    for (const char *ip : {"*", ""}) {
        auto settings = masterSettings(1);
        settings[QStringLiteral("ip")] = QString::fromLatin1(ip);
        // Counts the "down" reports. Declared before the master, because the slot may run until
        // the master is gone.
        std::atomic<int> down{0};
        Master m(settings, nullptr, 100);
        m.proto.logContext()->setLevel(3);
        QObject::connect(&m.proto, &IEC104MasterProtocol::connectionState, &m.proto,
                         [&](bool up) { down += up ? 0 : 1; }, Qt::DirectConnection);
        m.proto.connectToDevice();
        EXPECT_TRUE(waitUntil([&] { return m.log->contains("No address of the controlled station"); })) << ip;
        // The refusal must also be reported as a connection state, not only in the log.
        EXPECT_TRUE(waitUntil([&] { return down > 0; }));
        QElapsedTimer t;
        t.start();
        m.proto.deleteObjects();
        // Teardown has to be as quick when no connection was ever made.
        EXPECT_LT(t.elapsed(), 1500);
    }
}
