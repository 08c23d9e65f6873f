// The relay connection's file fetch and SPA-bus reads against the fake relay
// (peers/fake_relay.py) on 127.0.0.1:7001 in a private network namespace.

#include "ConnectionLog.h"
#include "RelayPeer.h"
#include "SpaFrame.h"
#include "TcpConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

const QString kRelayIp = QStringLiteral("127.0.0.1");
constexpr std::uint8_t kStation = 5;

QByteArray fileCommand(const QByteArray &name)
{
    return QByteArray("FTC Open read /faultrec/pcconf/") + name + QByteArray(1, '\0');
}

// Qt debug lines, for the "ERROR!" that a failed SPA-bus read prints.
std::mutex debugLock;
QStringList debugLines;
void collectDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> guard(debugLock);
    debugLines << text;
}

class RelayConnectionTest : public ::testing::Test
{
protected:
    // Starts the fake relay with the switches and connects to it.
    void startRelay(const QStringList &switches)
    {
        ASSERT_TRUE(relay.start(switches)) << relay.error().toStdString();
        ASSERT_TRUE(connection.connectDevice());
    }

    RelayPeer relay{QStringLiteral("fake_relay.py")};
    TcpConnection connection{kRelayIp, TcpConnection::kRelayPort, kStation};
    ConnectionLog log{connection};
};

TEST_F(RelayConnectionTest, FetchesFileAndKeepsTrafficForDump)
{
    startRelay({"--mode", "burst", "--size", "10"});
    QByteArray out("stale");
    ASSERT_TRUE(connection.getFile(QStringLiteral("config005"), out));

    // The command as the relay received it, byte for byte.
    EXPECT_EQ(relay.eventBytes("command"), fileCommand("config005"));
    const QByteArray answer = relay.eventBytes("sent");
    ASSERT_EQ(answer.size(), 13);
    ASSERT_TRUE(answer.startsWith(QByteArray("OK\0", 3)));
    EXPECT_EQ(out, answer.mid(3));

    QString requestHex, answerHex;
    connection.hexDump(requestHex, answerHex);
    EXPECT_EQ(requestHex, QString::fromLatin1(fileCommand("config005").toHex()));
    EXPECT_EQ(answerHex, QString::fromLatin1(answer.toHex()));
    connection.hexDump(requestHex, answerHex);
    EXPECT_TRUE(requestHex.isEmpty());
    EXPECT_TRUE(answerHex.isEmpty());

    EXPECT_EQ(log.count("Connecting to 127.0.0.1:7001 (5)", 6), 1);
    EXPECT_EQ(log.count("GetFile:config005", 6), 1);
    EXPECT_TRUE(log.messages(3).empty());
}

TEST_F(RelayConnectionTest, HexDumpHoldsEveryFetchSinceTheLast)
{
    startRelay({"--mode", "burst", "--size", "40"});
    QByteArray first, second;
    ASSERT_TRUE(connection.getFile(QStringLiteral("directory005"), first));
    ASSERT_TRUE(connection.getFile(QStringLiteral("RE005_0001"), second));
    EXPECT_NE(first, second);

    const QList<QJsonObject> sent = relay.events("sent");
    ASSERT_EQ(sent.size(), 2);
    QString requestHex, answerHex;
    connection.hexDump(requestHex, answerHex);
    EXPECT_EQ(requestHex, QString::fromLatin1((fileCommand("directory005") + fileCommand("RE005_0001")).toHex()));
    EXPECT_EQ(answerHex, sent[0].value("hex").toString() + sent[1].value("hex").toString());
}

// How the answer is cut into segments decides how many reads the fetch makes:
// after the first read, a chunk shorter than 1460 bytes or a read that waits
// out the 3000 ms time-out in silence ends it.
struct SegmentCase
{
    const char *mode;
    int fileBytes;     // what the fetch keeps: the answer up to the stall, minus "OK" and its zero byte
    qint64 minElapsed; // ms
    qint64 maxElapsed; // ms
};

void PrintTo(const SegmentCase &c, std::ostream *os)
{
    *os << c.mode;
}

class RelaySegmentTest : public RelayConnectionTest, public ::testing::WithParamInterface<SegmentCase>
{
};

TEST_P(RelaySegmentTest, ReadsUntilShortChunkOrSilence)
{
    const SegmentCase &c = GetParam();
    startRelay({"--mode", c.mode, "--gap", "0.15", "--stall", "8"});
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(connection.getFile(QStringLiteral("config005"), out));
    const qint64 elapsed = timer.elapsed();

    EXPECT_EQ(out.size(), c.fileBytes);
    EXPECT_EQ(out, relay.eventBytes("sent").mid(3, c.fileBytes));
    EXPECT_GE(elapsed, c.minElapsed);
    EXPECT_LT(elapsed, c.maxElapsed);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RelaySegmentTest,
    ::testing::Values(
        // 1460, 1460, 80: three reads; the short third one ends the fetch at
        // once, with no fourth read waiting out the time-out.
        SegmentCase{"split", 2 * 1460 + 80 - 3, 250, 2900},
        // 500 at once: the second read always follows and ends after the time-out.
        SegmentCase{"chunk500", 500 - 3, 2950, 6000},
        // 1460, 1460, then silence longer than the time-out: the third read ends
        // the fetch with what came, long before the late segment.
        SegmentCase{"stall", 2 * 1460 - 3, 2950, 7500}),
    [](const ::testing::TestParamInfo<SegmentCase> &info) { return std::string(info.param.mode); });

TEST_F(RelayConnectionTest, EndlessAnswerFailsPastLimitAndClosesConnection)
{
    // The client's receive buffer takes the whole flood in the private
    // network, so the reader never waits on the relay before its limit.
    ASSERT_TRUE(relay.start({"--mode", "endless"})) << relay.error().toStdString();
    QFile rmem(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    if (rmem.open(QIODevice::WriteOnly))
        rmem.write("4096 134217728 134217728\n");
    rmem.close();
    ASSERT_TRUE(connection.connectDevice());
    QByteArray out("stale");
    EXPECT_FALSE(connection.getFile(QStringLiteral("config005"), out));
    EXPECT_TRUE(out.isEmpty());
    const std::vector<std::string> errors = log.messages(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("longer than 33554432 bytes"), std::string::npos) << errors[0];

    // The rest of the stream must not pass for the next file's answer.
    EXPECT_FALSE(connection.getFile(QStringLiteral("directory005"), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(connection.spaExchange());
    EXPECT_EQ(log.count("Write failed!", 3), 2);
    EXPECT_EQ(relay.events("command").size(), 1);
    EXPECT_TRUE(relay.events("spa").isEmpty());
}

TEST_F(RelayConnectionTest, AnswerWithoutHeaderEndIsFailedFetch)
{
    startRelay({"--mode", "nozero"});
    QByteArray out("stale");
    EXPECT_FALSE(connection.getFile(QStringLiteral("config005"), out));
    EXPECT_TRUE(out.isEmpty());
    const std::vector<std::string> errors = log.messages(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("config005"), std::string::npos) << errors[0];

    // The dump still shows what the relay said.
    QString requestHex, answerHex;
    connection.hexDump(requestHex, answerHex);
    EXPECT_EQ(answerHex, QString::fromLatin1(relay.eventBytes("sent").toHex()));
    EXPECT_EQ(answerHex.size(), 1000);
}

TEST_F(RelayConnectionTest, SilentRelayFailsFetchWithoutMessage)
{
    startRelay({"--mode", "mute"});
    QByteArray out("stale");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(connection.getFile(QStringLiteral("config005"), out));
    EXPECT_GE(timer.elapsed(), 2950);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(log.messages(3).empty());
    EXPECT_EQ(relay.eventBytes("command"), fileCommand("config005"));
}

TEST_F(RelayConnectionTest, NothingWorksBeforeConnectOrWithoutRelay)
{
    QByteArray out("stale");
    EXPECT_FALSE(connection.getFile(QStringLiteral("config005"), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(connection.spaExchange());
    EXPECT_EQ(connection.readRegister(30039), 0);
    EXPECT_EQ(connection.readRegisters(30039, 3), (std::vector<std::uint16_t>{0, 0, 0}));
    EXPECT_TRUE(log.has("Not connected.", 3));

    // Nobody listens on the relay port in the private network.
    ASSERT_TRUE(enterPrivateNetwork().empty()) << enterPrivateNetwork();
    log.clear();
    EXPECT_FALSE(connection.connectDevice());
    EXPECT_FALSE(connection.getFile(QStringLiteral("config005"), out));
    EXPECT_TRUE(log.has("Not connected.", 3));
}

// SPA-bus reads: the request is the text ">5R998F2:XX" and CR; the answer
// decides success.
struct SpaCase
{
    const char *mode;
    bool ok;
};

void PrintTo(const SpaCase &c, std::ostream *os)
{
    *os << c.mode;
}

class RelaySpaTest : public RelayConnectionTest, public ::testing::WithParamInterface<SpaCase>
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(debugLock);
        debugLines.clear();
        previous = qInstallMessageHandler(collectDebug);
    }
    void TearDown() override { qInstallMessageHandler(previous); }

    QtMessageHandler previous = nullptr;
};

TEST_P(RelaySpaTest, ReadsDataNumberOfChannel998)
{
    const SpaCase &c = GetParam();
    startRelay({"--spa", c.mode});
    connection.spaRead(2);

    const QByteArray request(">5R998F2:XX\r");
    EXPECT_EQ(relay.eventBytes("spa"), request);
    const QByteArray answer = relay.eventBytes("sent");
    QString requestHex, answerHex;
    connection.hexDump(requestHex, answerHex);
    EXPECT_EQ(requestHex, QString::fromLatin1(request.toHex()));
    EXPECT_EQ(answerHex, QString::fromLatin1(answer.toHex()));

    std::string byteList;
    for (char ch : answer)
        byteList += QByteArray(1, ch).toHex().toStdString() + " ";
    EXPECT_EQ(log.count("Read:" + byteList + ": " + answer.toStdString(), 6), 1);

    std::lock_guard<std::mutex> guard(debugLock);
    if (c.ok) {
        EXPECT_TRUE(log.messages(3).empty());
        EXPECT_FALSE(debugLines.contains(QStringLiteral("ERROR!")));
        ASSERT_NE(connection.spaAnswer(), nullptr);
        EXPECT_EQ(connection.spaAnswer()->_slaveNumber, 5);
        EXPECT_EQ(connection.spaAnswer()->_queryType, SpaFrame::QueryData);
        EXPECT_EQ(connection.spaAnswer()->datas(), std::vector<std::string>{"22"});
    } else {
        EXPECT_EQ(log.messages(3), std::vector<std::string>{"Incomplete Answer!"});
        EXPECT_TRUE(debugLines.contains(QStringLiteral("ERROR!")));
    }
}

// An answer that comes after the read time-out belongs to its own request, not to the next one.
TEST_F(RelayConnectionTest, LateSpaAnswerIsNotTakenForTheNext)
{
    startRelay({"--spa", "late-once"});
    connection.spaRead(2);
    EXPECT_EQ(log.count("Incomplete Answer!", 3), 1);
    connection.spaRead(4);
    ASSERT_NE(connection.spaAnswer(), nullptr);
    EXPECT_EQ(connection.spaAnswer()->datas(), std::vector<std::string>{"44"});
    EXPECT_EQ(log.count("Incomplete Answer!", 3), 1);
    QString requestHex, answerHex;
    connection.hexDump(requestHex, answerHex);
    EXPECT_EQ(QByteArray::fromHex(answerHex.toLatin1()).mid(1, 6), QByteArray("<5D:44"));
}

INSTANTIATE_TEST_SUITE_P(Answers, RelaySpaTest,
                         ::testing::Values(SpaCase{"data", true}, SpaCase{"broken", false},
                                           SpaCase{"silent", false}),
                         [](const ::testing::TestParamInfo<SpaCase> &info) { return std::string(info.param.mode); });

} // namespace
