// The IEC 104 peers checked against each other and against frames built by
// hand, so the stack's tests can trust them: the Python controlled station
// answers the C twin's controlling-station loop, and the C twin's station
// feeds the same loop at full rate.

#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString stationScript() { return QStringLiteral(IEC104_STATION); }
QString twinProgram() { return QStringLiteral(IEC104_TWIN); }

struct Sizes {
    int originator; // 0 or 1
    int caSize;
    int ioaSize;
};

// Frames do not tell their field sizes, so station and master must both be started with the same
// arguments, or each reads the other's addresses wrongly.
QStringList sizeArguments(const Sizes& s)
{
    return {QStringLiteral("--originator"), QString::number(s.originator), QStringLiteral("--ca-size"),
            QString::number(s.caSize), QStringLiteral("--ioa-size"), QString::number(s.ioaSize)};
}

// littleEndian(400, 3) gives 90 01 00. Bits beyond `size` octets are dropped: 300 in one octet
// becomes 2c.
QByteArray littleEndian(quint32 value, int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Type, VSQ, cause [+ originator 0], common address 1.
QByteArray header(const Sizes& s, int type, int vsq, int cause)
{
    QByteArray out;
    out.append(char(type)).append(char(vsq)).append(char(cause));
    if (s.originator)
        out.append('\0');
    return out + littleEndian(1, s.caSize);
}

// Runs the C twin's controlling-station loop to its end; its summary line.
QJsonObject runMaster(int port, const QStringList& options, const QString& log, int timeoutMs = 30000)
{
    QProcess master;
    QStringList arguments{QStringLiteral("master"), QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--log"), log};
    master.start(twinProgram(), arguments + options);
    if (!master.waitForFinished(timeoutMs)) {
        master.kill();
        master.waitForFinished();
        // This object has no counters, so each one read from it is 0; a test that expects a number
        // of ASDUs then fails.
        return QJsonObject{{QStringLiteral("timeout"), true}};
    }
    const QByteArray out = master.readAllStandardOutput().trimmed();
    // Takes the last line only. With a single line lastIndexOf() gives -1, and the cut starts at
    // 0.
    return QJsonDocument::fromJson(out.mid(out.lastIndexOf('\n') + 1)).object();
}

struct Station {
    // Declared before `peer`, so destroyed after it: the process that writes its log here goes
    // first, then the directory.
    QTemporaryDir dir;
    PeerProcess peer;
    int port = 0;

    QString log() const { return dir.path() + QStringLiteral("/station.jsonl"); }
    QString masterLog() const { return dir.path() + QStringLiteral("/master.jsonl"); }
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // The Python station, or the C twin's.
    bool start(const QStringList& options) { return launch(peerPython(), {stationScript()}, options); }
    bool startTwin(const QStringList& options) { return launch(twinProgram(), {QStringLiteral("station")}, options); }

    bool launch(const QString& program, QStringList arguments, const QStringList& options)
    {
        // Port 0 has the system choose a free port, so that tests can run side by side; the ready
        // line tells which one it was.
        arguments << QStringLiteral("--port") << QStringLiteral("0") << QStringLiteral("--log") << log();
        if (!peer.start(program, arguments + options))
            return false;
        const QByteArray line = peer.readyLine();
        // Without a colon the cut starts at 0, the text is no number, and the port 0 that results
        // makes launch() fail.
        port = line.mid(line.lastIndexOf(':') + 1).toInt();
        return port > 0;
    }

    QList<QJsonObject> records(const QString& event) const { return readJsonEvents(log(), event); }
};

// The ASDUs of the I frames in a log, in order.
QList<QByteArray> iFrameAsdus(const QString& log, const QString& event)
{
    QList<QByteArray> out;
    for (const QJsonObject& r : readJsonEvents(log, event)) {
        const QByteArray apdu = QByteArray::fromHex(r.value(QStringLiteral("hex")).toString().toLatin1());
        if (apdu.size() > 6 && (quint8(apdu[2]) & 1) == 0)
            out.append(apdu.mid(6));
    }
    return out;
}

class StationSizes : public ::testing::TestWithParam<Sizes> {};

// The interrogation answer, byte for byte, under every address size.
TEST_P(StationSizes, InterrogationAnswerFromPointFile)
{
    const Sizes s = GetParam();
    Station station;
    QFile points(station.file(QStringLiteral("points.txt")));
    ASSERT_TRUE(points.open(QIODevice::WriteOnly));
    // Each line of points becomes one ASDU, in file order: the type, then address=value with an
    // optional /quality. "sq" puts the values at consecutive addresses under one start address,
    // "t=" gives the time stamp, and "raw" is sent just as written.
    points.write("# point file\n"
                 "1 100=1 101=0/0x80\n"
                 "3 102=2/0x10\n"
                 "9 103=-2\n"
                 "sq 13 200 1.5 -2.25\n"
                 "36 300=12.5 t=2026-12-20T01:02:03.456\n"
                 "15 400=513/0x25\n"
                 "raw c8 01 14 00\n");
    points.close();
    ASSERT_TRUE(station.start(sizeArguments(s) + QStringList{QStringLiteral("--points"), points.fileName(),
                                                             QStringLiteral("--once")}))
        << station.peer.error().toStdString();
    const QJsonObject summary = runMaster(
        station.port, sizeArguments(s) + QStringList{QStringLiteral("--gi"), QStringLiteral("--until-term")},
        station.masterLog());
    EXPECT_EQ(summary.value(QStringLiteral("errors")).toInt(), 0);

    const auto ioa = [&](quint32 a) { return littleEndian(a, s.ioaSize); };
    const QByteArray gi = ioa(0) + QByteArray::fromHex("14");
    // Activation confirmation (cause 7) comes first, then the points with cause 20, and the
    // termination (cause 10) last. Worked values: 2 with quality 0x10 gives 12; -2 gives fe ff;
    // 1.5 is 0x3FC00000, so 00 00 c0 3f; 513 gives 01 02 00 00. In the stamp, 3456 ms is 0x0D80,
    // so 80 0d, and f4 is weekday 7 in the top three bits plus day 20. VSQ 0x82 is SQ with two
    // elements, hence a single address.
    const QList<QByteArray> expected{
        header(s, 100, 0x01, 7) + gi,
        header(s, 1, 0x02, 20) + ioa(100) + QByteArray::fromHex("01") + ioa(101) + QByteArray::fromHex("80"),
        header(s, 3, 0x01, 20) + ioa(102) + QByteArray::fromHex("12"),
        header(s, 9, 0x01, 20) + ioa(103) + QByteArray::fromHex("feff00"),
        header(s, 13, 0x82, 20) + ioa(200) + QByteArray::fromHex("0000c03f00" "000010c000"),
        // 03.456 s, minute 2, hour 1, Sunday (7) the 20th, December, 26
        header(s, 36, 0x01, 20) + ioa(300) + QByteArray::fromHex("0000484100" "800d0201f40c1a"),
        header(s, 15, 0x01, 20) + ioa(400) + QByteArray::fromHex("0102000025"),
        QByteArray::fromHex("c8011400"),
        header(s, 100, 0x01, 10) + gi,
    };
    const QList<QByteArray> got = iFrameAsdus(station.masterLog(), QStringLiteral("rx"));
    // ASSERT, as the loop indexes `got` by the length of `expected`.
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i].toHex().toStdString(), expected[i].toHex().toStdString()) << "ASDU " << i;
    // The interrogation command itself, as the station saw it.
    const QList<QByteArray> sent = iFrameAsdus(station.log(), QStringLiteral("rx"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toHex().toStdString(), (header(s, 100, 0x01, 6) + gi).toHex().toStdString());
}

// Mixes the sizes so that an offset fixed for one layout fails in another; {0, 2, 3} differs from
// {1, 2, 3} in the originator octet alone.
INSTANTIATE_TEST_SUITE_P(AddressSizes, StationSizes,
                         ::testing::Values(Sizes{1, 2, 3}, Sizes{0, 1, 1}, Sizes{1, 1, 2}, Sizes{0, 2, 3}),
                         [](const ::testing::TestParamInfo<Sizes>& info) {
                             // Names a case by its sizes, {0, 1, 1} as Cot1Ca1Ioa1: the cause
                             // field has one octet, or two with the originator. Test names may
                             // hold only letters and digits here and must be unique.
                             const Sizes& s = info.param;
                             return "Cot" + std::to_string(1 + s.originator) + "Ca" + std::to_string(s.caSize)
                                    + "Ioa" + std::to_string(s.ioaSize);
                         });

// Send/acknowledge numbers of the station's log: no more than k I frames
// outstanding, ever; returns the largest count seen.
int largestOutstanding(const QString& log)
{
    int acked = 0;
    int largest = 0;
    for (const QJsonObject& r : readJsonLines(log)) {
        const QString event = r.value(QStringLiteral("event")).toString();
        const QString frame = r.value(QStringLiteral("frame")).toString();
        if (event == QLatin1String("rx") && (frame == QLatin1String("S") || frame == QLatin1String("I")))
            acked = r.value(QStringLiteral("nr")).toInt();
        if (event == QLatin1String("tx") && frame == QLatin1String("I")) {
            const int ns = r.value(QStringLiteral("ns")).toInt();
            // Counts the frame just sent too, modulo the 32768 sequence numbers. Adding 32768
            // keeps the difference positive after a wrap: with N(S) 0 and acked 32760 it is (1 -
            // 32760 + 32768) % 32768 = 9.
            largest = qMax(largest, (ns + 1 - acked + 32768) % 32768);
        }
    }
    return largest;
}

TEST(Iec104Station, StreamsArriveInOrderWithinTheWindow)
{
    Station station;
    // A master acknowledging only every 40 frames: the station must stop at
    // k = 12 and wait for the master's t2 acknowledgement.
    ASSERT_TRUE(station.start({QStringLiteral("--once"), QStringLiteral("--stream"),
                               QStringLiteral("type=13 ioa=1 rate=400 count=120"), QStringLiteral("--stream"),
                               QStringLiteral("type=36 ioa=1000 objects=10 rate=200 count=60"),
                               QStringLiteral("--stream"), QStringLiteral("type=9 ioa=2000 objects=10 sq=1 rate=200 count=60")}))
        << station.peer.error().toStdString();
    const QJsonObject summary =
        runMaster(station.port, {QStringLiteral("--count"), QStringLiteral("240"), QStringLiteral("--w"),
                                 QStringLiteral("40"), QStringLiteral("--t2"), QStringLiteral("0.05")},
                  station.masterLog());
    EXPECT_EQ(summary.value(QStringLiteral("asdus")).toInt(), 240);
    // The first stream has one element in each ASDU, the other two have ten: 120 + 60 x 10 + 60 x
    // 10 = 1320, in 120 + 60 + 60 = 240 ASDUs.
    EXPECT_EQ(summary.value(QStringLiteral("elements")).toInt(), 120 + 600 + 600);
    EXPECT_EQ(summary.value(QStringLiteral("gaps")).toInt(), 0) << summary.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("errors")).toInt(), 0);
    // The station logs in its own process, so the log is read only after the connection's last
    // record is in it.
    ASSERT_TRUE(waitForCondition([&] { return !station.records(QStringLiteral("closed")).isEmpty(); }, 10000));
    // Exactly 12 proves both halves: the station did fill its window, and it never went past it. A
    // smaller number would mean that the limit was not put to the test.
    EXPECT_EQ(largestOutstanding(station.log()), 12);
}

// The station's faults and tricks, each seen by the controlling station.
struct ModeCase {
    const char* name;
    QStringList stationOptions;
    QStringList masterOptions;
    const char* masterError; // part of the summary's error, empty for none
    bool closedByPeer;
};

class StationModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(StationModes, SeenByTheMaster)
{
    const ModeCase& c = GetParam();
    Station station;
    ASSERT_TRUE(station.start(QStringList{QStringLiteral("--once")} + c.stationOptions))
        << station.peer.error().toStdString();
    const QJsonObject summary = runMaster(station.port, c.masterOptions, station.masterLog());
    EXPECT_TRUE(summary.value(QStringLiteral("error")).toString().contains(QLatin1String(c.masterError)))
        << summary.value(QStringLiteral("error")).toString().toStdString();
    // Where no error is expected, the numbering must also be whole; in the fault cases a gap may
    // be just what was provoked.
    if (!*c.masterError) {
        EXPECT_EQ(summary.value(QStringLiteral("gaps")).toInt(), 0);
    }
    EXPECT_EQ(summary.value(QStringLiteral("closed_by_peer")).toBool(), c.closedByPeer);
}

// 40 ASDUs, the same as the --count of the masters below, so a fault after 3, 5 or 10 of them
// falls in the middle of the stream.
const QString kStream = QStringLiteral("type=13 ioa=1 rate=200 count=40");

// After five ASDUs numbered 0 to 4 the sixth should carry 5; the station skips to 6 and the master
// names both. Without acknowledgements, t1 of 0.5 s runs out on the interrogation command long
// before the 20 s run ends. In CloseAfter the master must report the close by the peer and no
// error.
INSTANTIATE_TEST_SUITE_P(
    Modes, StationModes,
    ::testing::Values(
        ModeCase{"WrongSendNumber", {QStringLiteral("--stream"), kStream, QStringLiteral("--wrong-ns-after"), QStringLiteral("5")},
                 {QStringLiteral("--count"), QStringLiteral("40")}, "N(S) 6, expected 5", false},
        ModeCase{"UnknownUFunction", {QStringLiteral("--stream"), kStream, QStringLiteral("--unknown-u-after"), QStringLiteral("3")},
                 {QStringLiteral("--count"), QStringLiteral("40")}, "unknown U function 0x03", false},
        ModeCase{"WithheldAcknowledgements", {QStringLiteral("--no-ack")},
                 {QStringLiteral("--gi"), QStringLiteral("--t1"), QStringLiteral("0.5"), QStringLiteral("--seconds"), QStringLiteral("20")},
                 "t1: I frame not acknowledged", false},
        ModeCase{"CloseAfter", {QStringLiteral("--stream"), kStream, QStringLiteral("--close-after"), QStringLiteral("10")},
                 {QStringLiteral("--count"), QStringLiteral("40")}, "", true},
        ModeCase{"Plain", {QStringLiteral("--stream"), kStream},
                 {QStringLiteral("--count"), QStringLiteral("40")}, "", false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// TESTFR act from the station, periodic or after t3 of silence, answered
// with TESTFR con.
class StationTestFrames : public ::testing::TestWithParam<QStringList> {};

TEST_P(StationTestFrames, AnsweredByTheMaster)
{
    Station station;
    ASSERT_TRUE(station.start(QStringList{QStringLiteral("--once")} + GetParam()));
    QProcess master;
    // Not runMaster(), which blocks until the master ends: here the station's log is watched while
    // the master is still running. Its 30 s outlast the 10 s wait, so it does not leave too early.
    master.start(twinProgram(), {QStringLiteral("master"), QStringLiteral("--port"), QString::number(station.port),
                                 QStringLiteral("--seconds"), QStringLiteral("30")});
    ASSERT_TRUE(waitForCondition(
        [&] {
            for (const QJsonObject& r : station.records(QStringLiteral("rx")))
                if (r.value(QStringLiteral("u")).toString() == QLatin1String("TESTFR con"))
                    return true;
            return false;
        },
        10000));
    // The master has no reason to stop yet. Killing it closes the connection, which the station
    // must notice and log.
    master.kill();
    master.waitForFinished();
    ASSERT_TRUE(waitForCondition([&] { return !station.records(QStringLiteral("closed")).isEmpty(); }, 10000));
}

// In the first case test frames go out although data keeps flowing. The second has no stream, so
// the line falls silent and t3 of 0.2 s runs out.
INSTANTIATE_TEST_SUITE_P(Modes, StationTestFrames,
                         ::testing::Values(QStringList{QStringLiteral("--testfr-every"), QStringLiteral("0.05"),
                                                       QStringLiteral("--stream"),
                                                       QStringLiteral("type=13 ioa=1 rate=100 count=1000")},
                                           QStringList{QStringLiteral("--t3"), QStringLiteral("0.2")}),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             // Goes by position: a third parameter set would need a name of its
                             // own here.
                             return std::string(info.index == 0 ? "Periodic" : "AfterSilence");
                         });

TEST(Iec104Station, CommandsOnStandardInputAndRestart)
{
    Station station;
    // Without --once, since two masters connect one after the other.
    ASSERT_TRUE(station.start({}));
    for (int round = 0; round < 2; ++round) {
        QProcess master;
        master.start(twinProgram(), {QStringLiteral("master"), QStringLiteral("--port"), QString::number(station.port),
                                     QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--log"),
                                     station.masterLog()});
        // The log runs on over both rounds, so its records add up: the second round has to wait
        // for the second STARTDT con and not take the first one for its own.
        const int connected = round + 1;
        // Data may flow only after STARTDT con. Sending earlier would also upset the numbering
        // that the hand-built frame relies on, where the first ASDU has N(S) 0.
        ASSERT_TRUE(waitForCondition(
            [&] {
                int starts = 0;
                for (const QJsonObject& r : station.records(QStringLiteral("tx")))
                    starts += r.value(QStringLiteral("u")).toString() == QLatin1String("STARTDT con");
                return starts >= connected;
            },
            10000));
        // The middle frame is built by hand: N(S) 1, N(R) 0, cause 5.
        station.peer.process()->write("send 13 5=7.5\napdu 680e02000000010105000100060000 01\nsend 13 5=8.5\n");
        ASSERT_TRUE(station.peer.process()->waitForBytesWritten(5000));
        // The master ends by itself at two counted ASDUs. As the middle one does not count, it
        // must have taken the third frame too, so N(S) 0, 1, 2 were all accepted in order.
        ASSERT_TRUE(master.waitForFinished(10000));
        const QJsonObject summary =
            QJsonDocument::fromJson(master.readAllStandardOutput().trimmed()).object();
        // Two spontaneous ASDUs count; the one with cause 5 does not.
        EXPECT_EQ(summary.value(QStringLiteral("asdus")).toInt(), 2);
        // The hand-built frame did arrive and is listed by type. In it 0e is the 14 octets that
        // follow, 02 00 is N(S) 1 shifted left by one, then come type 1, one element, cause 5,
        // originator 0, common address 1, object address 6 and the value 1.
        EXPECT_EQ(summary.value(QStringLiteral("types")).toObject().value(QStringLiteral("1")).toInt(), 1);
        // The next master starts only after the station has logged this close, so the two
        // connections do not overlap.
        ASSERT_TRUE(waitForCondition([&] { return station.records(QStringLiteral("closed")).size() >= connected; },
                                     10000));
    }
    // Each connection numbers from 0 again.
    int zeros = 0;
    for (const QJsonObject& r : station.records(QStringLiteral("tx")))
        zeros += r.value(QStringLiteral("frame")).toString() == QLatin1String("I")
                 && r.value(QStringLiteral("ns")).toInt() == 0;
    EXPECT_EQ(zeros, 2);
}

TEST(Iec104Twin, FullRateAcrossTheSequenceWrap)
{
    Station station;
    // The C twin separates the fields of a stream with commas, where the Python station takes
    // spaces.
    ASSERT_TRUE(station.startTwin({QStringLiteral("--once"), QStringLiteral("--stream"),
                                   QStringLiteral("type=13,ioa=1,objects=1,rate=0,count=20000"),
                                   QStringLiteral("--stream"),
                                   QStringLiteral("type=36,ioa=100,objects=10,rate=0,count=20000")}))
        << station.peer.error().toStdString();
    const QJsonObject summary = runMaster(station.port, {QStringLiteral("--count"), QStringLiteral("40000")},
                                          station.masterLog());
    EXPECT_EQ(summary.value(QStringLiteral("asdus")).toInt(), 40000);
    EXPECT_EQ(summary.value(QStringLiteral("elements")).toInt(), 20000 + 200000);
    EXPECT_EQ(summary.value(QStringLiteral("gaps")).toInt(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("errors")).toInt(), 0)
        << summary.value(QStringLiteral("error")).toString().toStdString();
    // The limit of 8 lies below the window of 12, so acknowledgements arrive before the station
    // has to stop and the stream can run at full rate.
    EXPECT_LE(summary.value(QStringLiteral("max_between_s")).toInt(), 8);
    ASSERT_TRUE(waitForCondition([&] { return !station.records(QStringLiteral("closed")).isEmpty(); }, 10000));
    // At most 12, not exactly 12 as in the window test above: a master that acknowledges quickly
    // may keep the window from filling.
    EXPECT_LE(largestOutstanding(station.log()), 12);
}

} // namespace
