// UDP unicast entries on 127.0.0.1 against the Python peer, creation
// failures, the bounded receive queue and the end of a run.

#include "UdpTestSupport.h"

#include "FdCapture.h"

#include "runtime/RuntimeError.h"

#include <QDir>

#include <functional>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Ids are handed out counting up by one, so no test gets near 2147483392; the value also stays
// positive as a signed 32-bit id.
constexpr std::uint32_t UnknownId = 0x7fffff00;

// The system lists one directory per thread under /proc/self/task, so the number of entries is the
// number of threads; "." and ".." would add two if they were not filtered out.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A joined thread may still be listed for a moment while the system reaps it.
bool threadsBackTo(int count)
{
    return waitShortly([count] { return threadCount() == count; }, 5000);
}

// For a receiver created on port 0 the system picks the port, and a sender has to learn it from
// here. An id without a receiver gives 0.
std::uint16_t portOf(std::int32_t receiverId)
{
    const std::shared_ptr<EthUDPReceiver> receiver = findUdpReceiver(receiverId);
    return receiver ? receiver->localPort() : 0;
}

// Datagrams are queued by a reception thread, so a send that has returned says nothing about the
// queue yet. At least count is enough, and an id without a receiver fails at once instead of after
// 10 seconds.
bool waitForQueued(std::int32_t receiverId, std::size_t count)
{
    const std::shared_ptr<EthUDPReceiver> receiver = findUdpReceiver(receiverId);
    return receiver && waitForCondition([&] { return receiver->queuedCount() >= count; }, 10000);
}

// Counts what has arrived, including datagrams the queue has since dropped, so it goes on rising
// where queuedCount stops at its limit: after 1500 arrivals it is 1500 with 1024 queued.
bool waitForReceived(const EthUDPReceiver& receiver, std::uint64_t count)
{
    return waitShortly([&] { return receiver.receivedCount() >= count; });
}

// Whatever a test leaves open (also when it fails half-way) ends with it.
class UdpRun : public ::testing::Test
{
protected:
    void TearDown() override { endUdpRun(); }

    UdpEntries e;
};

class UdpCreation : public UdpRun
{
};

class UdpQueue : public UdpRun
{
};

class UdpEndOfRun : public UdpRun
{
};

class UdpUnicast : public UdpRun
{
protected:
    // A failed ASSERT here keeps the test body from running, while TearDown still runs. Port 0
    // leaves the choice to the system, and peer.port() tells the result.
    void SetUp() override { ASSERT_TRUE(peer.start(QStringLiteral("127.0.0.1:0"))) << peer.error().toStdString(); }

    UdpPeer peer;
};

TEST_F(UdpUnicast, QueuedDatagramsComeOutOldestFirstAndAnOverlongOneWaits)
{
    const std::int32_t id = e.createUdpReceiver("127.0.0.1", 0);
    ASSERT_GE(id, 0);
    EXPECT_STREQ(e.lastSourceIp(std::uint32_t(id)), "");
    EXPECT_EQ(e.lastSourcePort(std::uint32_t(id)), 0);

    // The datagrams have sizes 10 and 20, and the reads below first offer 15 bytes: enough for the
    // first, too few for the second.
    ASSERT_TRUE(peer.command({peerSend("main", "127.0.0.1", portOf(id), {10, 20})}));
    ASSERT_TRUE(waitForQueued(id, 2));

    std::uint8_t buffer[64] = {};
    EXPECT_EQ(e.udpReceive(std::uint32_t(id), buffer, 15), 10u);
    EXPECT_EQ(textAt(buffer, 10), udpPeerPayload(0, 10));
    EXPECT_STREQ(e.lastSourceIp(std::uint32_t(id)), "127.0.0.1");
    EXPECT_EQ(e.lastSourcePort(std::uint32_t(id)), peer.port());

    // The second round shows that the refused datagram stayed queued: had the first attempt
    // removed it, the queue would be empty and so would the output.
    for (int attempt = 0; attempt < 2; ++attempt) {
        FdCapture out(stdout);
        EXPECT_EQ(e.udpReceive(std::uint32_t(id), buffer, 15), 0u);
        EXPECT_EQ(out.finish().toStdString(), "EthUDPReceiver::receive Buffer is too small\n"
                                              "in_multicastReceive error=EthUDPReceiver::receive Buffer is too small");
    }
    EXPECT_EQ(e.udpReceive(std::uint32_t(id), buffer, 20), 20u);
    EXPECT_EQ(textAt(buffer, 20), udpPeerPayload(1, 20));

    // An empty queue and an unknown id both give 0, as a short buffer does, but without any
    // output. That silence is what tells them apart.
    FdCapture out(stdout);
    EXPECT_EQ(e.udpReceive(std::uint32_t(id), buffer, 64), 0u);
    EXPECT_EQ(e.udpReceive(UnknownId, buffer, 64), 0u);
    EXPECT_EQ(out.finish(), QByteArray());
    EXPECT_STREQ(e.lastSourceIp(UnknownId), "");
    EXPECT_EQ(e.lastSourcePort(UnknownId), 0);
}

TEST_F(UdpUnicast, SendsCountOnlyWhenEveryByteWent)
{
    const std::int32_t id = e.createUdpSender("127.0.0.1", peer.port());
    ASSERT_GE(id, 0);
    // 70000 bytes are more than the 65507 a UDP datagram over IPv4 can carry, so the same buffer
    // serves the accepted sizes and the oversized cases.
    std::vector<std::uint8_t> bytes(70000, 'a');
    EXPECT_TRUE(e.udpSend(std::uint32_t(id), bytes.data(), 33));
    EXPECT_TRUE(e.udpSendTo(std::uint32_t(id), "127.0.0.1", peer.port(), bytes.data(), 44));
    // A datagram without payload is valid in UDP: it counts as sent and reaches the peer as an
    // event of size 0.
    EXPECT_TRUE(e.udpSend(std::uint32_t(id), bytes.data(), 0));
    ASSERT_TRUE(peer.waitForDatagrams(3));
    const QList<QJsonObject> got = peer.events(QStringLiteral("datagram"));
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].value("size").toInt(), 33);
    EXPECT_EQ(got[1].value("size").toInt(), 44);
    EXPECT_EQ(got[2].value("size").toInt(), 0);
    EXPECT_EQ(got[0].value("host").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(got[0].value("port").toInt(), got[1].value("port").toInt());

    const std::string port = std::to_string(peer.port());
    struct Case
    {
        const char* what;
        std::function<bool()> call;
        std::string output;
    };
    // The first four cases print the error, udpSend and udpSendTo in different formats, and the
    // last four return false without output. A port of 65536 is one above the highest valid
    // number.
    const std::vector<Case> failures = {
        {"datagram too long", [&] { return e.udpSend(std::uint32_t(id), bytes.data(), 70000); },
         "throw!!!!!!!!!Message too long\n"},
        {"sendto too long", [&] { return e.udpSendTo(std::uint32_t(id), "127.0.0.1", peer.port(), bytes.data(), 70000); },
         "EthUDPSender::sendTo 127.0.0.1:" + port + " error=Message too long\n"},
        {"sendto no address", [&] { return e.udpSendTo(std::uint32_t(id), "nowhere", 9, bytes.data(), 4); },
         "EthUDPSender::sendTo nowhere:9 error=Invalid argument\n"},
        {"sendto bad port", [&] { return e.udpSendTo(std::uint32_t(id), "127.0.0.1", 65536, bytes.data(), 4); },
         "EthUDPSender::sendTo 127.0.0.1:65536 error=Invalid argument\n"},
        {"negative size", [&] { return e.udpSend(std::uint32_t(id), bytes.data(), -1); }, ""},
        {"null buffer", [&] { return e.udpSend(std::uint32_t(id), nullptr, 4); }, ""},
        {"unknown sender", [&] { return e.udpSend(UnknownId, bytes.data(), 4); }, ""},
        {"unknown sender sendto", [&] { return e.udpSendTo(UnknownId, "127.0.0.1", peer.port(), bytes.data(), 4); }, ""},
    };
    for (const Case& c : failures) {
        FdCapture out(stdout);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(out.finish().toStdString(), c.output) << c.what;
    }
    e.freeUdpSender(id);
    EXPECT_FALSE(e.udpSend(std::uint32_t(id), bytes.data(), 4));
    e.freeUdpSender(id);
}

TEST_F(UdpUnicast, SenderBoundToItsLocalAddressAndPort)
{
    // The end of the block destroys the probe, which closes its socket, so the number is free for
    // the sender to bind. A probe that got no port leaves 0, and the ASSERT below stops the test.
    int localPort = 0;
    {
        BusyUdpPort probe;
        localPort = probe.port;
    }
    ASSERT_GT(localPort, 0);
    const std::int32_t id = e.createUdpSenderV2("127.0.0.1", peer.port(), "127.0.0.1", localPort);
    ASSERT_GE(id, 0);
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(e.udpSend(std::uint32_t(id), bytes, 8));
    ASSERT_TRUE(peer.waitForDatagrams(1));
    EXPECT_EQ(peer.events(QStringLiteral("datagram")).value(0).value("port").toInt(), localPort);
}

TEST_F(UdpUnicast, ReceiverWithoutLocalAddressTakesAnyLoopbackAddress)
{
    const std::int32_t any = e.createUdpReceiver(nullptr, 0);
    const std::int32_t only = e.createUdpReceiver("127.0.0.1", 0);
    ASSERT_GE(any, 0);
    ASSERT_EQ(only, any + 1);
    ASSERT_TRUE(peer.command({peerSend("main", "127.0.0.2", portOf(any), {5}),
                              peerSend("main", "127.0.0.2", portOf(only), {6}),
                              peerSend("main", "127.0.0.1", portOf(only), {7})}));
    ASSERT_TRUE(waitForQueued(any, 1));
    ASSERT_TRUE(waitForQueued(only, 1));
    std::uint8_t buffer[16];
    EXPECT_EQ(e.udpReceive(std::uint32_t(any), buffer, 16), 5u);
    EXPECT_EQ(e.udpReceive(std::uint32_t(only), buffer, 16), 7u);
    EXPECT_EQ(e.udpReceive(std::uint32_t(only), buffer, 16), 0u);
}

TEST_F(UdpCreation, FailuresReportAndKeepNothing)
{
    BusyUdpPort busy;
    ASSERT_GT(busy.port, 0);
    const std::string busyPort = std::to_string(busy.port);
    struct Case
    {
        const char* what;
        std::function<std::int32_t()> create;
        std::string output;
    };
    // "::1" is a valid address but not IPv4, so it gets past the parsing and fails with another
    // message than text that is no address. The messages of the multicast and broadcast senders
    // end without a newline, and the comparison is exact.
    const std::vector<Case> cases = {
        {"receiver address", [&] { return e.createUdpReceiver("not-an-ip", 0); },
         "in_create_udpReceiver not-an-ip:0 error=not an address: \"not-an-ip\"\n"},
        {"receiver IPv6", [&] { return e.createUdpReceiver("::1", 0); },
         "in_create_udpReceiver ::1:0 error=bad address cast\n"},
        {"receiver port", [&] { return e.createUdpReceiver("127.0.0.1", 70000); },
         "in_create_udpReceiver 127.0.0.1:70000 error=port 70000 out of range\n"},
        {"receiver bind", [&] { return e.createUdpReceiver("127.0.0.1", busy.port); },
         "in_create_udpReceiver 127.0.0.1:" + busyPort + " error=bind: Address already in use\n"},
        {"multicast IPv6 group", [&] { return e.createMulticastReceiverV1("ff02::1", 0, "127.0.0.1"); },
         "in_create_UdpReceiver bad address cast\n"},
        {"multicast interface", [&] { return e.createMulticastReceiverV1("239.1.2.3", 0, nullptr); },
         "in_create_UdpReceiver not an address: \"\"\n"},
        {"source-specific source", [&] { return e.createMulticastReceiverV3("232.1.1.1", "src", 0, "127.0.0.1"); },
         "in_create_UdpReceiver not an address: \"src\"\n"},
        {"source-specific IPv6 source", [&] { return e.createMulticastReceiverV3("232.1.1.1", "::1", 0, "127.0.0.1"); },
         "in_create_UdpReceiver bad address cast\n"},
        {"broadcast address", [&] { return e.createBroadcastReceiver("everyone", 0); },
         "in_create_UdpReceiver not an address: \"everyone\"\n"},
        {"multicast sender", [&] { return e.createMulticastSender("group", "127.0.0.1", 1); },
         "in_create_multicastSender error=not an address: \"group\""},
        {"multicast sender interface", [&] { return e.createMulticastSender("239.1.2.3", "::1", 1); },
         "in_create_multicastSender error=bad address cast"},
        {"broadcast sender", [&] { return e.createBroadcastSender("all", "255.255.255.0", 1); },
         "in_create_broadcastSender error=not an address: \"all\""},
        {"udp sender bind", [&] { return e.createUdpSenderV2("127.0.0.1", 1, "127.0.0.1", busy.port); },
         "in_create_udpSender 127.0.0.1:1 error=bind: Address already in use\n"},
        {"udp sender port", [&] { return e.createUdpSender("127.0.0.1", -1); },
         "in_create_udpSender 127.0.0.1:-1 error=port -1 out of range\n"},
    };
    // One receiver and one sender made before the failures fix where both counters stand.
    const std::int32_t receiverBefore = e.createUdpReceiver("127.0.0.1", 0);
    const std::int32_t senderBefore = e.createUdpSender("127.0.0.1", 9);
    ASSERT_GE(receiverBefore, 0);
    ASSERT_GE(senderBefore, 0);
    for (const Case& c : cases) {
        FdCapture out(stdout);
        EXPECT_EQ(c.create(), -1) << c.what;
        EXPECT_EQ(out.finish().toStdString(), c.output) << c.what;
    }
    // Failures take no identifier.
    EXPECT_EQ(e.createUdpReceiver("127.0.0.1", 0), receiverBefore + 1);
    // Nine receiver and five sender creations failed in between, yet each counter has moved by
    // just one.
    EXPECT_EQ(e.createUdpSender("127.0.0.1", 9), senderBefore + 1);
}

TEST_F(UdpQueue, HoldsTheNewest1024Datagrams)
{
    const std::int32_t id = e.createUdpReceiver("127.0.0.1", 0);
    const std::int32_t sender = e.createUdpSender("127.0.0.1", portOf(id));
    ASSERT_GE(id, 0);
    ASSERT_GE(sender, 0);
    const std::shared_ptr<EthUDPReceiver> receiver = findUdpReceiver(id);
    const int total = 1500;
    for (int i = 0; i < total; ++i) {
        std::string text = udpPeerPayload(i, 12);
        ASSERT_TRUE(e.udpSend(std::uint32_t(sender), reinterpret_cast<std::uint8_t*>(&text[0]), 12));
        // At i = 63, 127 and so on the loop waits for the reception thread, so that no more than
        // 64 datagrams can pile up in the socket's own buffer; one lost there would not be
        // counted.
        if (i % 64 == 63) {
            ASSERT_TRUE(waitForReceived(*receiver, std::uint64_t(i + 1)));
        }
    }
    // The last full group of 64 ends at i = 1471; the remaining 28 datagrams are awaited here.
    ASSERT_TRUE(waitForReceived(*receiver, total));
    EXPECT_EQ(receiver->queuedCount(), EthUDPReceiver::MaxQueuedPackets);
    // Of 1500 datagrams 1024 stay and 476 are dropped, oldest first, so the next read gives index
    // 476, "476:xxxxxxxx".
    EXPECT_EQ(receiver->droppedCount(), std::uint64_t(total) - EthUDPReceiver::MaxQueuedPackets);
    std::uint8_t buffer[16];
    ASSERT_EQ(e.udpReceive(std::uint32_t(id), buffer, 16), 12u);
    EXPECT_EQ(textAt(buffer, 12), udpPeerPayload(total - int(EthUDPReceiver::MaxQueuedPackets), 12));
}

TEST_F(UdpQueue, HoldsAtMost16MiB)
{
    const std::int32_t id = e.createUdpReceiver("127.0.0.1", 0);
    const std::int32_t sender = e.createUdpSender("127.0.0.1", portOf(id));
    ASSERT_GE(id, 0);
    ASSERT_GE(sender, 0);
    const std::shared_ptr<EthUDPReceiver> receiver = findUdpReceiver(id);
    // 300 datagrams of 65000 bytes make 19,500,000 bytes, above the 16,777,216 of 16 MiB, while
    // their number stays below the limit of 1024. So the byte limit decides.
    const int size = 65000;
    const int total = 300;
    for (int i = 0; i < total; ++i) {
        std::string text = udpPeerPayload(i, size);
        ASSERT_TRUE(e.udpSend(std::uint32_t(sender), reinterpret_cast<std::uint8_t*>(&text[0]), size));
        ASSERT_TRUE(waitForReceived(*receiver, std::uint64_t(i + 1)));
    }
    // 16,777,216 / 65000 rounds down to 258, so 42 datagrams are dropped and the oldest one kept
    // has index 42.
    const std::size_t fits = EthUDPReceiver::MaxQueuedBytes / size;
    EXPECT_EQ(receiver->queuedCount(), fits);
    EXPECT_EQ(receiver->queuedBytes(), fits * size);
    std::vector<std::uint8_t> buffer(size);
    ASSERT_EQ(e.udpReceive(std::uint32_t(id), buffer.data(), size), std::uint32_t(size));
    EXPECT_EQ(textAt(buffer.data(), 8), udpPeerPayload(total - int(fits), size).substr(0, 8));
}

TEST_F(UdpEndOfRun, StopsEndpointsAndNeverReusesIds)
{
    // A sanitizer runtime starts a helper thread of its own with the first
    // thread made: one thread made and joined first keeps it out of the count.
    // The joined thread stays listed until the system reaps it.
    pid_t joined = 0;
    std::thread([&joined] { joined = pid_t(::syscall(SYS_gettid)); }).join();
    ASSERT_TRUE(waitShortly([joined] { return !QDir(QStringLiteral("/proc/self/task/%1").arg(joined)).exists(); }, 5000));
    const int threadsBefore = threadCount();
    const std::int32_t receiver = e.createUdpReceiver("127.0.0.1", 0);
    const std::int32_t second = e.createUdpReceiver("127.0.0.1", 0);
    const std::int32_t sender = e.createUdpSender("127.0.0.1", portOf(receiver));
    ASSERT_GE(receiver, 0);
    ASSERT_EQ(second, receiver + 1);
    ASSERT_GE(sender, 0);
    // Each receiver runs one reception thread, the sender none.
    EXPECT_EQ(threadCount(), threadsBefore + 2);
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(e.udpSend(std::uint32_t(sender), bytes, 4));
    ASSERT_TRUE(waitForQueued(receiver, 1));

    // After this the receivers can no longer be found and their threads have ended, and the old
    // ids answer as unknown ones do: 0 bytes and false.
    runEndOfRunHook();
    EXPECT_EQ(findUdpReceiver(receiver), nullptr);
    EXPECT_TRUE(threadsBackTo(threadsBefore)) << threadCount();
    EXPECT_EQ(e.udpReceive(std::uint32_t(receiver), bytes, 4), 0u);
    EXPECT_FALSE(e.udpSend(std::uint32_t(sender), bytes, 4));

    // The counters carry on past the end of the run, so an id kept from the earlier run cannot
    // reach a new endpoint.
    EXPECT_EQ(e.createUdpReceiver("127.0.0.1", 0), second + 1);
    EXPECT_EQ(e.createUdpSender("127.0.0.1", 9), sender + 1);
    e.freeUdpReceiver(second + 1);
    EXPECT_TRUE(threadsBackTo(threadsBefore)) << threadCount();
}

} // namespace
