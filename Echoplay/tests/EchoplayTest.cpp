// Runs the built Echoplay on a folder of recorded requests and replies. Its
// port is fixed, so each test process moves into a network namespace of its
// own first: nothing else on the machine can clash with it.

#include "PrivateNetwork.h"
#include "ProcessMemory.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr quint16 kPort = 7001;

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

class Echoplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string failure = enterPrivateNetwork();
        if (!failure.empty())
            GTEST_SKIP() << failure;
        ASSERT_TRUE(root.isValid());
        // The folder's own name holds ".in": only a file name's final ".in" may change.
        programDir = root.filePath("x.inbox");
        ASSERT_TRUE(QDir().mkpath(programDir + "/comm"));
        program = programDir + "/Echoplay";
        ASSERT_TRUE(QFile::copy(QStringLiteral(ECHOPLAY_BINARY), program));
        QFile::setPermissions(program, QFile::permissions(QStringLiteral(ECHOPLAY_BINARY)));
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    void record(const QString& name, const QByteArray& text) { writeText(programDir + "/comm/" + name, text); }

    void start(const QStringList& arguments = QStringList())
    {
        server.setProgram(program);
        server.setArguments(arguments);
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start();
        ASSERT_TRUE(server.waitForStarted(10000));
    }

    // A connected client; retries while the server is still starting.
    std::unique_ptr<QTcpSocket> connectClient()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), kPort);
            if (socket->waitForConnected(1000))
                return socket;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "Echoplay did not accept a connection";
        return nullptr;
    }

    static void send(QTcpSocket& socket, const QByteArray& bytes)
    {
        socket.write(bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
    }

    // Everything that arrives until `expected` bytes are in or the wait ends.
    static QByteArray receive(QTcpSocket& socket, int expected, int waitMs = 5000)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < expected && timer.elapsed() < waitMs) {
            socket.waitForReadyRead(int(qMax<qint64>(1, waitMs - timer.elapsed())));
            got += socket.readAll();
        }
        return got;
    }

    static QByteArray silence(QTcpSocket& socket) { return receive(socket, 1, 500); }

    // The server's debug log so far, waiting up to a few seconds for `text` to show.
    QByteArray logUntil(const QByteArray& text)
    {
        QElapsedTimer timer;
        timer.start();
        server.setReadChannel(QProcess::StandardError);
        do {
            logText += server.readAllStandardError();
            if (logText.contains(text))
                break;
        } while (server.waitForReadyRead(100) || timer.elapsed() < 5000);
        return logText;
    }

    QTemporaryDir root;
    QString programDir;
    QString program;
    QProcess server;
    QByteArray logText;
};

TEST_F(Echoplay, AnswersEachRecordedRequestByteForByte)
{
    record("read.in", "01 03 00 00\r\n00 0A\n");
    record("read.out", "01 03 14 00 ff\n 7f 80");
    QByteArray big(3000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    record("file.in", "52 45 41 44 00");
    record("file.out", big.toHex());
    start();

    auto client = connectClient();
    ASSERT_TRUE(client);
    send(*client, hex("01030000000a"));
    EXPECT_EQ(receive(*client, 6), hex("01031400ff7f80"));
    send(*client, hex("5245414400"));
    EXPECT_EQ(receive(*client, big.size()), big);
    send(*client, hex("01030000000a"));
    EXPECT_EQ(receive(*client, 7), hex("01031400ff7f80"));

    EXPECT_TRUE(logUntil("in: 01030000000a").contains("in: 01030000000a"));
    EXPECT_TRUE(logUntil("out: 01031400ff7f80").contains("out: 01031400ff7f80"));
}

TEST_F(Echoplay, StaysSilentWithoutARecordedReply)
{
    record("known.in", "aa bb");
    record("known.out", "cc dd");
    record("orphan.in", "ee"); // no orphan.out
    start();

    auto client = connectClient();
    ASSERT_TRUE(client);
    send(*client, hex("99"));
    EXPECT_EQ(silence(*client), QByteArray());
    send(*client, hex("ee"));
    EXPECT_EQ(silence(*client), QByteArray());
    // A request split over two reads is two lookups, and neither matches.
    send(*client, hex("aa"));
    EXPECT_EQ(silence(*client), QByteArray());
    send(*client, hex("bb"));
    EXPECT_EQ(silence(*client), QByteArray());
    // Nothing stale is queued: the next match gets exactly its own reply.
    send(*client, hex("aabb"));
    EXPECT_EQ(receive(*client, 2, 3000), hex("ccdd"));

    const QByteArray log = logUntil("out: ccdd");
    EXPECT_TRUE(log.contains("in: ee\n"));
    EXPECT_TRUE(log.contains("in: aabb\nout: ccdd\n"));
    EXPECT_EQ(log.count("out: "), 1) << log.toStdString();
}

TEST_F(Echoplay, LaterNameWinsForEqualRequests)
{
    // Name order ignores case: a.in, B.in, c.in.
    record("a.in", "10 20");
    record("a.out", "aa");
    record("B.in", "1020");
    record("B.out", "bb");
    record("c.in", "30");
    record("c.out", "c1");
    record("req.in.in", "40"); // reply file req.in.out
    record("req.in.out", "d1");
    start();

    auto client = connectClient();
    ASSERT_TRUE(client);
    send(*client, hex("1020"));
    EXPECT_EQ(receive(*client, 1), hex("bb"));
    send(*client, hex("40"));
    EXPECT_EQ(receive(*client, 1), hex("d1"));
}

TEST_F(Echoplay, ReplyFileIsReadForEveryRequest)
{
    record("q.in", "01");
    record("q.out", "02");
    start();
    auto client = connectClient();
    ASSERT_TRUE(client);
    send(*client, hex("01"));
    EXPECT_EQ(receive(*client, 1), hex("02"));
    record("q.out", "0304");
    send(*client, hex("01"));
    EXPECT_EQ(receive(*client, 2), hex("0304"));
    ASSERT_TRUE(QFile::remove(programDir + "/comm/q.out"));
    send(*client, hex("01"));
    EXPECT_EQ(silence(*client), QByteArray());
}

TEST_F(Echoplay, ServesSeveralClientsAndReconnects)
{
    record("q.in", "0a");
    record("q.out", "0b");
    start();
    auto first = connectClient();
    auto second = connectClient();
    ASSERT_TRUE(first && second);
    send(*second, hex("0a"));
    EXPECT_EQ(receive(*second, 1), hex("0b"));
    send(*first, hex("0a"));
    EXPECT_EQ(receive(*first, 1), hex("0b"));

    first->disconnectFromHost();
    first.reset();
    auto again = connectClient();
    ASSERT_TRUE(again);
    send(*again, hex("0a"));
    EXPECT_EQ(receive(*again, 1), hex("0b"));
    EXPECT_EQ(server.state(), QProcess::Running);
}

TEST_F(Echoplay, DisconnectedClientsAreFreed)
{
    record("q.in", "0a");
    record("q.out", "0b");
    // AddressSanitizer holds freed blocks back (up to 256 MB) to catch late
    // use; without that hold the resident size shows what the server keeps.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        asanOptions + (asanOptions.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=0"));
    server.setProcessEnvironment(environment);
    start();
    auto probe = connectClient();
    ASSERT_TRUE(probe);
    // Batches of short connections, each followed by a round trip, so the
    // server has taken every one before the next batch comes.
    auto churn = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), kPort);
            ASSERT_TRUE(socket.waitForConnected(5000));
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(5000);
            if (i % 25 == 24) {
                send(*probe, hex("0a"));
                ASSERT_EQ(receive(*probe, 1), hex("0b"));
            }
        }
    };
    churn(500);
    const long warm = residentKiB(server.processId());
    churn(4000);
    const long after = residentKiB(server.processId());
    ASSERT_GT(warm, 0);
    EXPECT_LT(after - warm, 8 * 1024) << "KiB: " << warm << " -> " << after;
}

TEST_F(Echoplay, TrafficLogIsCapped)
{
    start();
    auto client = connectClient();
    ASSERT_TRUE(client);
    // The server's log is drained while the flood goes out: a full pipe
    // would stop the server reading.
    server.setReadChannel(QProcess::StandardError);
    const QByteArray chunk(1 << 20, '\x55');
    QElapsedTimer timer;
    timer.start();
    // 20 MB: 40 MB of log text unless capped.
    for (int i = 0; i < 20; ++i) {
        client->write(chunk);
        while (client->bytesToWrite() > 0 && timer.elapsed() < 60000) {
            client->waitForBytesWritten(20);
            server.waitForReadyRead(20);
            logText += server.readAllStandardError();
        }
    }
    ASSERT_EQ(client->bytesToWrite(), 0);
    const QByteArray said = "Echoplay: 32 MB of requests and replies logged: the rest is not logged";
    const QByteArray log = logUntil(said);
    EXPECT_TRUE(log.contains(said));
    EXPECT_LT(log.size(), (33 << 20)) << "bytes of log";
    EXPECT_TRUE(log.startsWith("in: 5555")) << log.left(40).toStdString();
    EXPECT_EQ(server.state(), QProcess::Running);
}

TEST_F(Echoplay, KeepsRunningWhenThePortIsTaken)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, kPort));
    record("q.in", "0a");
    record("q.out", "0b");
    start();
    const QByteArray said = "Echoplay: cannot listen on port 7001: ";
    EXPECT_TRUE(logUntil(said).contains(said)) << logText.toStdString();
    EXPECT_EQ(server.state(), QProcess::Running);
}

// What a user meets with the wrong input: a clear line on standard error or
// output and the documented exit code; where the server can still serve, it
// reports and keeps serving until it is stopped. Every run ends within 10 s.
TEST_F(Echoplay, WrongInputTable)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        std::function<void(const QString& comm)> prepare;
        int exitCode;        // -1: keeps serving
        QByteArray said;     // on standard error ("" for none), or standard output for --help
    };
    const auto recording = [this](const QString& comm) {
        QDir().mkpath(comm);
        record("q.in", "0a");
        record("q.out", "0b");
    };
    const QByteArray junk = QByteArray::fromHex("7f454c46020101000000ffd8ffe0") + QByteArray("\x00\x01zz\x80", 5);
    const std::vector<Case> cases = {
        {"no arguments", {}, recording, -1, ""},
        {"--help", {"--help"}, recording, 0, "usage: Echoplay [--help]\n"},
        {"unknown argument", {"--port", "7002"}, recording, 2, "Echoplay: unknown argument '--port'\nusage: Echoplay"},
        {"missing folder", {}, [](const QString&) {}, -1, "Echoplay: the dump folder "},
        {"file in place of the folder", {}, [](const QString& comm) { writeText(comm.chopped(1), "0a"); }, -1,
         "/comm/ is not a folder: no request will be answered"},
        {"empty request file", {}, [&](const QString& comm) { recording(comm); record("e.in", ""); }, -1,
         "/comm/e.in holds no hexadecimal bytes, skipped"},
        {"binary junk", {}, [&](const QString& comm) { recording(comm); record("j.in", junk); }, -1,
         "/comm/j.in holds more than hexadecimal digits and blanks"},
        {"folder in place of a file", {}, [&](const QString& comm) { recording(comm); QDir().mkpath(comm + "d.in"); },
         -1, "/comm/d.in is a folder, skipped"},
    };
    const QString comm = programDir + "/comm/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(comm).removeRecursively();
        QFile::remove(comm.chopped(1));
        c.prepare(comm);
        logText.clear();
        start(c.arguments);
        if (c.exitCode >= 0) {
            ASSERT_TRUE(server.waitForFinished(10000)) << "still running after 10 s";
            EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(server.exitCode(), c.exitCode);
            const QByteArray shown = c.exitCode == 0 ? server.readAllStandardOutput() : server.readAllStandardError();
            EXPECT_TRUE(shown.startsWith(c.said)) << shown.toStdString();
            continue;
        }
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(logUntil(c.said).contains(c.said)) << logText.toStdString();
        }
        // Still serving: the recording that is there is answered.
        auto client = connectClient();
        ASSERT_TRUE(client);
        if (QFile::exists(comm + "q.in")) {
            send(*client, hex("0a"));
            EXPECT_EQ(receive(*client, 1), hex("0b"));
        }
        EXPECT_EQ(server.state(), QProcess::Running);
        client.reset();
        server.terminate();
        ASSERT_TRUE(server.waitForFinished(10000)) << "did not stop";
    }
}

} // namespace
