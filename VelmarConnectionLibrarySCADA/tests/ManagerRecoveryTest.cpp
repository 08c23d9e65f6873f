// A server lost and found again, the client's own listener, a fresh
// manager's ORB handle, and many failed attempts in a row.

#include "ManagerFixture.h"

#include <QElapsedTimer>

#include <algorithm>
#include <regex>

using namespace ManagerTest;

namespace {

class ManagerRecovery : public ManagerFixture
{
};

// Its own manager, not the process's one, with the attempt step open.
class StandaloneManager : public CorbaMainObjectSingleton
{
public:
    using CorbaMainObjectSingleton::Connect;
};

} // namespace

TEST_F(ManagerRecovery, LostServerIsReportedAndFoundAgain)
{
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.pushMs = 0;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    useServer(server);
    start();
    ASSERT_TRUE(recorder.waitConnects(1));
    ASSERT_TRUE(server.waitForLine(QStringLiteral("CheckIsAlive"), kEventMs));

    StderrCapture errors;
    server.kill();
    ASSERT_TRUE(recorder.waitDisconnects(1));
    const Disconnect lost = recorder.disconnects()[0];
    EXPECT_EQ(lost.address, "127.0.0.1");
    static const std::regex reason("checkAlive\\[V2\\.CheckIsAlive\\] "
                                   "Caught system exception TRANSIENT -- unable to contact the server\\.\n"
                                   " SCADAServerIOR=IOR:[0-9a-f]+");
    EXPECT_TRUE(std::regex_match(lost.reason, reason)) << lost.reason;
    EXPECT_NE(errors.text().find("Caught system exception TRANSIENT -- unable to contact the server.\n"),
              std::string::npos);

    FakeRuntimeServerProcess::Options again = options;
    again.port = server.port();
    FakeRuntimeServerProcess restarted(again);
    startServer(restarted);
    QElapsedTimer sinceReady;
    sinceReady.start();
    ASSERT_TRUE(recorder.waitConnects(2));
    EXPECT_LE(sinceReady.elapsed(), 1500);
    EXPECT_TRUE(manager.IsConnected());
}

TEST_F(ManagerRecovery, ClientListensOnLoopbackOnlyAndAcceptsNothing)
{
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.pushMs = 20;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    subscribeToPushes();
    useServer(server);
    start();
    ASSERT_TRUE(recorder.waitConnects(1));
    ASSERT_TRUE(pushes.waitPushes(5));

    std::vector<int> listening;
    for (const TcpSocket& socket : ownTcpSockets()) {
        if (socket.state != 0x0A)
            continue;
        EXPECT_EQ(socket.localAddress, "127.0.0.1") << "port " << socket.localPort;
        listening.push_back(socket.localPort);
    }
    ASSERT_FALSE(listening.empty());
    ASSERT_TRUE(pushes.waitPushes(10));
    // Pushes come over the client's own connection: nothing was accepted.
    for (const TcpSocket& socket : ownTcpSockets()) {
        if (socket.state == 0x0A)
            continue;
        for (int port : listening)
            EXPECT_NE(socket.localPort, port) << "accepted on " << socket.localAddress;
    }
}

TEST(ManagerHandle, PresentWhenNewAndGoneAfterTheFirstDisconnect)
{
    StandaloneManager manager;
    EXPECT_TRUE(static_cast<bool>(manager));
    EXPECT_TRUE(manager.IsDisconnected());
    manager.disconnectSockets("connection error");
    EXPECT_FALSE(static_cast<bool>(manager));
}

TEST(ManagerChurn, RefusedAttemptsLeaveNoDescriptorsOrThreads)
{
    const quint16 port = FakeRuntimeServerProcess::freeLoopbackPort(); // nobody listens there
    ASSERT_NE(port, 0);
    StandaloneManager manager;
    manager.SetCorbaInitPort(port);
    StderrCapture errors;
    auto attempt = [&] {
        EXPECT_FALSE(manager.Connect("127.0.0.1"));
        manager.disconnectSockets("connect failed");
    };
    attempt(); // the ORB library's one-time state
    const int descriptors = openDescriptors();
    const int threads = threadCount();
    for (int i = 0; i < 200; ++i)
        attempt();
    EXPECT_LE(openDescriptors(), descriptors + 3);
    EXPECT_LE(threadCount(), threads + 2);
    EXPECT_TRUE(manager.IsDisconnected());
    const std::string text = errors.text();
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 200);
}
