// A server lost and found again, the client's own listener, a fresh
// manager's ORB handle, and many failed attempts in a row.

#include "ManagerFixture.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    using CorbaMainObjectSingleton::CreateOrb;
};

} // namespace

// The loss is noticed by the liveness check, which gives the reason text. The manager then has to
// find a server on the same port without being started again.
TEST_F(ManagerRecovery, LostServerIsReportedAndFoundAgain)
{
    FakeRuntimeServerProcess server(quietServerOptions());
    ASSERT_NO_FATAL_FAILURE(connectTo(server));
    // One check has reached the server before it is killed, so the connection was working when it
    // was lost.
    ASSERT_TRUE(server.waitForLine(QStringLiteral("CheckIsAlive"), kEventMs));

    StderrCapture errors;
    server.kill();
    ASSERT_TRUE(recorder.waitDisconnects(1));
    const Disconnect lost = recorder.disconnects()[0];
    EXPECT_EQ(lost.address, "127.0.0.1");
    // The reference text differs from server to server, so only its form is checked: "IOR:" and
    // hexadecimal digits. regex_match covers the whole reason, so nothing may stand before or
    // after it.
    static const std::regex reason("checkAlive\\[V2\\.CheckIsAlive\\] "
                                   "Caught system exception TRANSIENT -- unable to contact the server\\.\n"
                                   " SCADAServerIOR=IOR:[0-9a-f]+");
    EXPECT_TRUE(std::regex_match(lost.reason, reason)) << lost.reason;
    EXPECT_NE(errors.text().find("Caught system exception TRANSIENT -- unable to contact the server.\n"),
              std::string::npos);

    FakeRuntimeServerProcess::Options again = quietServerOptions();
    again.port = server.port();
    FakeRuntimeServerProcess restarted(again);
    startServer(restarted);
    // The clock starts once the server is up, so the limit measures the manager's retry and
    // handshake, not the start of the process.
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
    // The sockets are looked at only when pushes are flowing, since a connection opened by the
    // server would exist by then.
    ASSERT_TRUE(pushes.waitPushes(5));

    std::vector<int> listening;
    for (const TcpSocket& socket : ownTcpSockets()) {
        // This state marks the listeners; the second loop uses the same test to skip them.
        if (socket.state != 0x0A)
            continue;
        EXPECT_EQ(socket.localAddress, "127.0.0.1") << "port " << socket.localPort;
        listening.push_back(socket.localPort);
    }
    // With no listener found, the loop below would compare nothing and pass.
    ASSERT_FALSE(listening.empty());
    ASSERT_TRUE(pushes.waitPushes(10));
    // Pushes come over the client's own connection: nothing was accepted.
    for (const TcpSocket& socket : ownTcpSockets()) {
        // An accepted socket keeps the local port of its listener. With a listener on port 40000,
        // another socket with local port 40000 would be a connection the server had opened to the
        // client.
        if (socket.state == 0x0A)
            continue;
        for (int port : listening)
            EXPECT_NE(socket.localPort, port) << "accepted on " << socket.localAddress;
    }
}

// Uses a manager of its own that is never started, so disconnectSockets() runs here without any
// connection before it.
TEST(ManagerHandle, PresentWhenNewAndGoneAfterTheFirstDisconnect)
{
    StandaloneManager manager;
    EXPECT_TRUE(static_cast<bool>(manager));
    EXPECT_TRUE(manager.IsDisconnected());
    manager.disconnectSockets("connection error");
    EXPECT_FALSE(static_cast<bool>(manager));
}

// Without brackets the port can't be told from the address: "::1:1234" against "[::1]:1234".
TEST(ManagerHandle, IPv6AddressGoesInBracketsIntoTheLocatorAddress)
{
    StandaloneManager manager;
    manager.SetCorbaInitPort(1234);
    StderrCapture errors;
    // Making the reference contacts nobody; a malformed text would be refused.
    CORBA::Object_var locator = manager.CreateOrb("::1");
    EXPECT_FALSE(CORBA::is_nil(locator)) << errors.text();
    // Drops the reference before the disconnect takes the ORB handle away.
    locator = CORBA::Object::_nil();
    manager.disconnectSockets("connect failed");
}

TEST(ManagerChurn, RefusedAttemptsLeaveNoDescriptorsOrThreads)
{
    const quint16 port = FakeRuntimeServerProcess::freeLoopbackPort(); // nobody listens there
    // Zero means that no free port was found.
    ASSERT_NE(port, 0);
    StandaloneManager manager;
    manager.SetCorbaInitPort(port);
    StderrCapture errors;
    // Each failed attempt is followed by a disconnect; the pair is what must leave nothing behind.
    auto attempt = [&] {
        EXPECT_FALSE(manager.Connect("127.0.0.1"));
        manager.disconnectSockets("connect failed");
    };
    attempt(); // the ORB library's one-time state
    const int descriptors = openDescriptors();
    const int threads = threadCount();
    for (int i = 0; i < 200; ++i)
        attempt();
    // The small margins allow for noise. A single descriptor or thread lost per attempt would add
    // about 200.
    EXPECT_LE(openDescriptors(), descriptors + 3);
    EXPECT_LE(threadCount(), threads + 2);
    EXPECT_TRUE(manager.IsDisconnected());
    const std::string text = errors.text();
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 200);
}

namespace {

// A loopback port whose accept queue is full: further connection requests
// go unanswered, as on an address that drops them.
class BlackHole
{
public:
    // If binding or listening fails, the port stays 0, which the test checks before going on.
    BlackHole()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the system choose a free one; getsockname() then tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 0) != 0)
            return;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Connections nobody accepts fill the queue.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connect to the full queue would otherwise hang the
            // constructor.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            // The descriptors stay open until the destructor, so that the queue remains full
            // during the test.
            m_fillers.push_back(fd);
        }
    }
    ~BlackHole()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace

// Connect() tries both handshakes one after the other, so an address that never answers costs the
// time-out twice.
TEST(ManagerTimeouts, UnansweredAddressHoldsEachHandshakeForTheConnectTimeout)
{
    BlackHole hole;
    ASSERT_NE(hole.port(), 0);
    StandaloneManager manager;
    manager.SetCorbaInitPort(hole.port());
    StderrCapture errors;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(manager.Connect("127.0.0.1"));
    const qint64 elapsed = timer.elapsed();
    // Both handshakes wait out the 5 s connect time-out, neither much longer.
    EXPECT_GE(elapsed, 9500);
    // Two waits make about 10 s. A single one of 5 s falls below the lower limit, and two of
    // double length, 20 s, exceed this one.
    EXPECT_LE(elapsed, 18000);
    // The comparison is exact: one line for each handshake and nothing else.
    const std::string text = errors.text();
    // omniORB reports a connect time-out as TIMEOUT.
    EXPECT_EQ(text, "Caught a CORBA::TIMEOUT\nCaught a CORBA::TIMEOUT\n");
    manager.disconnectSockets("connect failed");
}
