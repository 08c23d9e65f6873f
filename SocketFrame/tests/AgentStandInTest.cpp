// The stand-in agent itself, driven with hand-written bytes: the tests of the
// agent client and the agent transfer rely on its hello and request checks.

#include "AgentStandIn.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The request to run "ls" in an empty working folder, byte for byte.
const QByteArray kLsRequest = QByteArray::fromHex("0000001B010100000000010000000000000100000000036C73000000000100");

// Both epochs are well known: 1601 lies 11644473600 s before 1970. Times a million that is about
// 1.16e16, so the constant needs 64 bits.
constexpr qint64 kFrom1601To1970Us = Q_INT64_C(11644473600) * 1000000;

// Lays out the 17 bytes that nextFrame() skips for kind 4: the kind byte, two 32-bit fields and a
// 64-bit time, all big-endian (1 + 4 + 4 + 8).
QByteArray hello(qint64 senderTimeUs, quint32 version = 1)
{
    QByteArray bytes(17, '\0');
    bytes[0] = 4;
    qToBigEndian<quint32>(8192, bytes.data() + 1);
    qToBigEndian<quint32>(version, bytes.data() + 5);
    qToBigEndian<quint64>(quint64(senderTimeUs), bytes.data() + 9);
    return bytes;
}

qint64 nowSince1970Us() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

class StandIn : public ::testing::Test
{
protected:
    // A skip here keeps the test body from running. The socket member already exists, but Qt opens
    // its descriptor only in connectToHost(), which comes after the namespace change.
    void SetUp() override
    {
        const std::string failure = AgentStandIn::enterPrivateNetwork();
        if (!failure.empty())
            GTEST_SKIP() << failure;
    }

    // May be called again within a test: start() stops the previous agent and removes its record
    // file, so records() then covers the new run only.
    void startAgent(const QStringList& switches = QStringList())
    {
        ASSERT_TRUE(agent.start(switches)) << agent.error().toStdString();
        socket.connectToHost(QStringLiteral("127.0.0.1"), AgentStandIn::kPort);
        ASSERT_TRUE(socket.waitForConnected(5000));
    }

    // The next plain message's frame bytes (kind byte dropped); hellos and
    // acknowledgements before it are skipped. Empty when the connection ends first.
    QByteArray nextFrame()
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (!input.isEmpty()) {
                const char kind = input.at(0);
                if (kind == 4 && input.size() >= 17)
                    input.remove(0, 17);
                else if (kind == 1 && input.size() >= 5)
                    input.remove(0, 5);
                else if (kind == 0 && input.size() >= 5) {
                    // The length counts what follows its own four bytes. The ls reply says 0x18 =
                    // 24, so the message takes 29 bytes of input with its kind byte, and 28 are
                    // returned.
                    const int size = int(qFromBigEndian<quint32>(input.constData() + 1));
                    if (input.size() < 5 + size)
                        break;
                    const QByteArray frame = input.mid(1, 4 + size);
                    input.remove(0, 5 + size);
                    return frame;
                } else
                    break;
            }
            // Checked only after the input has been parsed, so a frame that came just before the
            // connection ended is still returned.
            if (timer.elapsed() > 5000 || socket.state() != QAbstractSocket::ConnectedState)
                return QByteArray();
            if (socket.waitForReadyRead(100))
                input += socket.readAll();
        }
    }

    bool waitForClose()
    {
        QElapsedTimer timer;
        timer.start();
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 5000) {
            // There is no event loop here; this wait is what lets the socket notice the close.
            // Whatever arrives meanwhile is thrown away.
            socket.waitForReadyRead(100);
            socket.readAll();
        }
        return socket.state() != QAbstractSocket::ConnectedState;
    }

    // Members are destroyed in reverse order, so the socket goes before the agent is stopped.
    AgentStandIn agent;
    QTcpSocket socket;
    QByteArray input;
};

TEST_F(StandIn, AnswersTheLsRequestAfterAHelloCountedFrom1601)
{
    startAgent();
    // The sandbox stands for the controller's root, so this file is what ls must list. Its output
    // field has length 7: six letters and a closing zero.
    QFile marker(agent.sandbox() + "/marker");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    socket.write(hello(nowSince1970Us() + kFrom1601To1970Us) + QByteArray(1, '\0') + kLsRequest);

    const QByteArray reply = nextFrame();
    // size, command 1, success 1, isReply 1, empty message, output "marker", empty error
    EXPECT_EQ(reply.toHex(), QByteArray("00000018" "010101" "0000000100" "000000076d61726b657200" "0000000100"));
    const QList<QJsonObject> hellos = agent.records("hello");
    ASSERT_EQ(hellos.size(), 1);
    EXPECT_TRUE(hellos[0]["ok"].toBool());
}

TEST_F(StandIn, RefusesAHelloCountedFrom1970OrOfAnotherVersion)
{
    // One field is wrong at a time: first the epoch with version 1, then version 2 with the right
    // epoch.
    for (const QByteArray& bad : {hello(nowSince1970Us()), hello(nowSince1970Us() + kFrom1601To1970Us, 2)}) {
        SCOPED_TRACE(bad.toHex().toStdString());
        startAgent();
        socket.write(bad + QByteArray(1, '\0') + kLsRequest);
        EXPECT_TRUE(waitForClose());
        // The request went out in the same write as the bad hello, yet it must not be carried out.
        EXPECT_TRUE(agent.requests().isEmpty());
        ASSERT_EQ(agent.records("hello").size(), 1);
        EXPECT_FALSE(agent.records("hello")[0]["ok"].toBool());
        // The next turn connects with the same socket, which has to be unconnected by then, and
        // must not parse leftovers.
        socket.abort();
        input.clear();
    }
}

TEST_F(StandIn, AnLsRequestThatDiffersFromTheLayoutIsAnAgentError)
{
    startAgent();
    QByteArray request = kLsRequest;
    request[13] = 1; // spare1 set
    socket.write(hello(nowSince1970Us() + kFrom1601To1970Us) + QByteArray(1, '\0') + request);
    const QByteArray reply = nextFrame();
    // A wrong request is answered, not dropped, so a frame must come; an empty one would mean a
    // close or a time-out.
    ASSERT_GE(reply.size(), 12);
    EXPECT_EQ(reply.mid(4, 3).toHex(), QByteArray("010001")); // success 0
    EXPECT_TRUE(reply.contains("ls request differs"));
}

TEST_F(StandIn, AFrameBeforeTheHelloDropsTheConnection)
{
    startAgent();
    socket.write(QByteArray(1, '\0') + kLsRequest);
    EXPECT_TRUE(waitForClose());
    EXPECT_TRUE(agent.requests().isEmpty());
}

} // namespace
