// TCP channels and listeners on 127.0.0.1.

#include "ChannelEthClient.h"
#include "ListenerEth.h"
#include "LogCapture.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace Velmar;
using namespace sftest;
using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

namespace {

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer s;
    // Port 0 lets the system pick a free port. The number must be read before close(), because a
    // server that is not listening reports 0.
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// The remote end for a client channel. It listens from construction on, so port() is valid at
// once, and a client can finish connecting before accept() is called because the system queues the
// connection.
struct Peer
{
    Peer() { server.listen(QHostAddress::LocalHost, 0); }
    QTcpSocket *accept()
    {
        // No event loop runs here, so the blocking wait is what makes Qt notice a new connection.
        // It is skipped when one is already queued.
        if (!server.hasPendingConnections())
            server.waitForNewConnection(2000);
        // When nothing arrived within two seconds, nextPendingConnection() gives null and accept()
        // passes that on.
        socket.reset(server.nextPendingConnection());
        return socket.get();
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
    // Qt makes the accepted socket a child of the server. Being declared after server, this member
    // is destroyed first, so the socket is deleted once and not again by its parent.
    std::unique_ptr<QTcpSocket> socket;
};

std::unique_ptr<ChannelEthClient> client(LogContext *log, quint16 port)
{
    return std::make_unique<ChannelEthClient>(log, "127.0.0.1", port, 2000, 0, 1000, 9600, false, true);
}

} // namespace

TEST(ChannelEthClient, WithoutAddress)
{
    CapturedLog log("noaddr");
    ChannelEthClient ch(&log.context, "", 5000, 100, 0, 100, 9600, false, true);
    // The constructor itself logs the missing address. The capture is cleared afterwards so that
    // the next check sees just what connect() adds.
    EXPECT_TRUE(log.capture->has("TCP client: no IP!!!", 7));
    EXPECT_EQ(ch.address(), "0.0.0.0:empty");
    log.capture->clear();
    EXPECT_FALSE(ch.connect());
    EXPECT_TRUE(log.capture->lines().empty()) << "fails at once without a log line";
    // The state stays StateNew, unlike after a refused connection, which ends in StateClosed.
    EXPECT_EQ(ch.state, AbstractChannel::StateNew);
    EXPECT_EQ(ch.interByteTimeoutUs, 10000);
    EXPECT_TRUE(ch.dropOnReadError);
}

// The index starts at 0 and moves on by one, wrapping at the number of addresses: three addresses
// give 1, 2, 0, 1, while a single one stays at 0.
TEST(ChannelEthClient, SwitchChannelCyclesAddresses)
{
    struct Case {
        int addresses;
        std::vector<int> indices;
    } cases[] = {{1, {0, 0, 0}}, {3, {1, 2, 0, 1}}};
    for (const auto &c : cases) {
        CapturedLog log("switch");
        ChannelEthClient ch(&log.context, "10.0.0.1", 1, 100, 0, 100, 9600, false, true);
        for (int i = 1; i < c.addresses; ++i)
            ch.addAddress("10.0.0." + std::to_string(i + 1), 1);
        for (int expected : c.indices) {
            ch.SwitchChannel();
            EXPECT_EQ(ch.addressIndex(), expected) << c.addresses;
            EXPECT_EQ(ch.state, AbstractChannel::StateClosed);
        }
        // The text names the second address, which exists just in the case with three. The
        // comparison therefore demands the line there and its absence in the other case.
        EXPECT_EQ(log.capture->has("CChannelEthAbstract::SwitchChannel() 10.0.0.2", 7), c.addresses == 3);
        EXPECT_TRUE(log.capture->has("Disconnection cased by Fail()", 7));
    }
}

// A refused connection has to leave the channel closed with a null socket, while address() goes on
// reporting the configured endpoint.
TEST(ChannelEthClient, ConnectFailureClosesChannel)
{
    CapturedLog log("refused");
    const quint16 port = closedPort();
    auto ch = client(&log.context, port);
    EXPECT_FALSE(ch->connect());
    EXPECT_EQ(ch->state, AbstractChannel::StateClosed);
    EXPECT_EQ(ch->socket, nullptr);
    EXPECT_TRUE(log.capture->has("Trying to connect to 127.0.0.1:" + std::to_string(port), 7));
    EXPECT_TRUE(log.capture->has("Connection failed.", 7));
    EXPECT_EQ(ch->address(), "127.0.0.1:" + std::to_string(port));
}

TEST(ChannelEthClient, ReadWaitsForMoreDataOnlyWhenAsked)
{
    // No upper bound on the time taken: a read that waited the whole read
    // time-out instead of the more-data pause would hang the test until
    // its own time-out, which fails it without a timed assertion.
    struct Case {
        std::int64_t moreDataMs;
        Ms atLeast;
    } cases[] = {{100, 100ms}, {0, 0ms}};
    for (const auto &c : cases) {
        Peer peer;
        CapturedLog log("read");
        auto ch = client(&log.context, peer.port());
        // Succeeds before the peer accepts, since the listening socket's queue completes the TCP
        // handshake.
        ASSERT_TRUE(ch->connect());
        EXPECT_TRUE(log.capture->has("Connected.", 7));
        // One hour in microseconds. The LL suffix keeps the product in 64 bits, as 3 600 000 000
        // does not fit a 32-bit int.
        ch->firstDataTimeoutUs = 3600LL * 1000 * 1000;
        // The field is in microseconds, so 100 ms becomes 100000.
        ch->interByteTimeoutUs = c.moreDataMs * 1000;
        QTcpSocket *s = peer.accept();
        ASSERT_NE(s, nullptr);
        s->write("0123456789", 10);
        // write() may just fill Qt's buffer. Without an event loop this wait pushes the bytes out
        // before the clock starts, so the time measured belongs to Read().
        s->waitForBytesWritten(1000);
        char buf[256];
        const auto t0 = std::chrono::steady_clock::now();
        // The buffer has room for 256 bytes and ten arrive, so Read() can't stop because it is
        // full. It ends when the pause for more data runs out.
        EXPECT_EQ(ch->Read(buf, 256), 10);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(took, c.atLeast) << c.moreDataMs;
        EXPECT_EQ(std::string(buf, 10), "0123456789");
    }
}

TEST(ChannelEthClient, PeerCloseEndsTheChannel)
{
    Peer peer;
    CapturedLog log("closed");
    auto ch = client(&log.context, peer.port());
    ASSERT_TRUE(ch->connect());
    // Fills peer.socket, which the next line closes.
    peer.accept();
    peer.socket->close();
    char buf[16];
    ch->firstDataTimeoutUs = 1000 * 1000;
    // The end of the stream comes back as 0 bytes rather than a negative count. The channel closes
    // itself within the same call and drops its socket.
    EXPECT_EQ(ch->Read(buf, sizeof buf), 0);
    EXPECT_EQ(ch->state, AbstractChannel::StateClosed);
    EXPECT_TRUE(log.capture->has("Error read from socket", 7));
    EXPECT_EQ(ch->write("x", 1), 0) << "no socket any more";
}

TEST(ChannelEthClient, WriteToUnconnectedSocketDisconnects)
{
    Peer peer;
    CapturedLog log("write");
    auto ch = client(&log.context, peer.port());
    ASSERT_TRUE(ch->connect());
    EXPECT_EQ(ch->write("hello", 5), 5);
    peer.accept();
    char got[5];
    ASSERT_TRUE(peer.socket->waitForReadyRead(1000));
    EXPECT_EQ(peer.socket->read(got, 5), 5);
    // Nothing is waiting to be sent, so the socket leaves the connected state at once. This goes
    // past the channel's own disconnect(), which leaves it to the next write() to find out.
    ch->socket->disconnectFromHost(); // the socket is no longer connected
    EXPECT_EQ(ch->write("again", 5), 0);
    EXPECT_TRUE(log.capture->has("Disconnecting while Writing", 7));
    EXPECT_EQ(ch->state, AbstractChannel::StateClosed);
    // The failed write released the socket, so the pointer used above must not be kept across a
    // write.
    EXPECT_EQ(ch->socket, nullptr);
}

TEST(ListenerEth, AcceptsOneAtATimeAndChecksAllowedPeers)
{
    // An empty set admits any peer. Once it has entries, an address has to be listed to be
    // accepted.
    struct Case {
        std::set<std::string> allowed;
        bool accepted;
    } cases[] = {{{}, true}, {{"127.0.0.1"}, true}, {{"10.1.2.3"}, false}};
    for (const auto &c : cases) {
        CapturedLog log("listener");
        ListenerEth listener(&log.context, "127.0.0.1", 0, 1000, 0, 500);
        listener.allowedPeers = c.allowed;
        ASSERT_TRUE(listener.listen());
        // The listener was given port 0, so the real port is known only after listen().
        const quint16 port = listener.serverPort();
        EXPECT_TRUE(log.capture->has("Listener started on 127.0.0.1:", 5));

        QTcpSocket a, b;
        // Both clients connect before the listener is asked for a channel, so b is already waiting
        // while the first channel is still unserved.
        a.connectToHost(QHostAddress::LocalHost, port);
        b.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(a.waitForConnected(1000));
        ASSERT_TRUE(b.waitForConnected(1000));

        // The caller owns the returned channel. It is in StateAccepted, meaning that a connection
        // is pending but its socket has not been taken yet.
        std::unique_ptr<AbstractChannel> first(listener.waitForConnection());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->state, AbstractChannel::StateAccepted);
        EXPECT_TRUE(first->flags() & AbstractChannel::FlagAccepted);
        EXPECT_EQ(first->firstDataTimeoutUs, 0);
        EXPECT_EQ(first->interByteTimeoutUs, 100000) << "frame handler channels wait 100 ms for more";
        EXPECT_EQ(listener.waitForConnection(), nullptr) << "one pending channel at a time";

        // On an accepted channel connect() does not dial out. It takes the pending socket and
        // checks the peer against allowedPeers, so the result follows the table.
        EXPECT_EQ(first->connect(), c.accepted);
        EXPECT_TRUE(log.capture->has("ListenerEth::doAccept = 1", 6));
        // peerAddress belongs to the derived class. The unchecked cast relies on the listener
        // creating ChannelEthClient objects.
        auto *eth = static_cast<ChannelEthClient *>(first.get());
        EXPECT_EQ(eth->peerAddress, "127.0.0.1");
        if (c.accepted) {
            EXPECT_EQ(first->state, AbstractChannel::StateConnected);
            EXPECT_TRUE(log.capture->has("accepted connection from 127.0.0.1", 6));
        } else {
            EXPECT_EQ(first->state, AbstractChannel::StateClosed);
            EXPECT_TRUE(log.capture->has("Rejected connection from: 127.0.0.1", 3));
            EXPECT_FALSE(first->connect()) << "an accepted channel never reconnects";
        }
        // Holds after a rejection too: the refused channel had taken its socket before the address
        // was checked, which frees the place for b.
        std::unique_ptr<AbstractChannel> second(listener.waitForConnection());
        EXPECT_NE(second, nullptr) << "the next one after the first took its socket";
    }
}

TEST(ListenerEth, PortInUseFailsOnceWithNoRelisten)
{
    // Holds the port for the whole test, so both attempts of both rounds must fail.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    for (bool noRelisten : {false, true}) {
        CapturedLog log("inuse");
        ListenerEth listener(&log.context, "127.0.0.1", port, 50, 0, 0);
        listener.noRelisten = noRelisten;
        EXPECT_EQ(listener.waitForConnection(), nullptr);
        EXPECT_EQ(listener.waitForConnection(), nullptr);
        const std::string text = "Failed to listen on 127.0.0.1:" + std::to_string(port);
        // Without noRelisten both calls try to listen and log a failure, which makes two lines.
        // With it the second call gives up silently, which leaves one.
        EXPECT_EQ(log.capture->count(text, 3), noRelisten ? 1 : 2);
        // Set in both rounds, so the flag alone does not prevent another attempt; noRelisten does.
        EXPECT_TRUE(listener.listenFailed);
    }
}
