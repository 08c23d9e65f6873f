// Multicast, source-specific multicast and broadcast endpoints, each test in
// a child process inside a private network namespace (fixed ports there).

#include "UdpTestSupport.h"

#include <QRegularExpression>

namespace {

// An IPv4 address as /proc/net/igmp writes a group: its four bytes read as
// a little-endian number.
QByteArray igmpGroup(const char* address)
{
    in_addr a{};
    ::inet_pton(AF_INET, address, &a);
    return QByteArray::number(quint32(a.s_addr), 16).toUpper().rightJustified(8, '0');
}

bool groupJoined(const char* group)
{
    return procNetFile("igmp").contains(igmpGroup(group));
}

// A source filter line of /proc/net/mcfilter for lo.
bool sourceFiltered(const char* group, const char* source)
{
    auto hex = [](const char* address) {
        in_addr a{};
        ::inet_pton(AF_INET, address, &a);
        return QString::number(ntohl(a.s_addr), 16).rightJustified(8, QLatin1Char('0'));
    };
    const QRegularExpression line(QStringLiteral("\\blo\\s+0x%1\\s+0x%2\\s").arg(hex(group), hex(source)));
    return line.match(QString::fromLatin1(procNetFile("mcfilter"))).hasMatch();
}

bool waitForQueued(std::int32_t receiverId, std::size_t count)
{
    const std::shared_ptr<EthUDPReceiver> receiver = findUdpReceiver(receiverId);
    return receiver && waitForCondition([&] { return receiver->queuedCount() >= count; }, 10000);
}

// A fresh process starts both counters at 0. Plain and multicast receivers share one counter and
// senders have another: the plain receiver gets 0 and the multicast one 1, while the first sender
// starts at 0 again.
TEST(UdpPrivateNetwork, FirstIdentifiersAreZeroThenCountUp)
{
    UDP_TEST_IN_PRIVATE_NETWORK(false);
    UdpEntries e;
    EXPECT_EQ(e.createUdpReceiver("127.0.0.1", 41000), 0);
    EXPECT_EQ(e.createMulticastReceiverV1("239.1.2.9", 41001, "127.0.0.1"), 1);
    EXPECT_EQ(e.createMulticastSender("239.1.2.9", "127.0.0.1", 41001), 0);
    EXPECT_EQ(e.createUdpSender("127.0.0.1", 41000), 1);
    // A plain TEST has no fixture to close what it opened, so the body does it itself.
    endUdpRun();
}

TEST(UdpPrivateNetwork, MulticastReceiverJoinsAndLeavesItsGroup)
{
    UDP_TEST_IN_PRIVATE_NETWORK(false);
    UdpEntries e;
    const char* group = "239.1.2.3";
    const int port = 41010;
    // If the group were already joined, the check after the creation would prove nothing.
    ASSERT_FALSE(groupJoined(group));
    const std::int32_t id = e.createMulticastReceiverV1(group, port, "127.0.0.1");
    ASSERT_GE(id, 0);
    EXPECT_TRUE(groupJoined(group)) << procNetFile("igmp").toStdString();

    const std::int32_t sender = e.createMulticastSender(group, "127.0.0.1", port);
    ASSERT_GE(sender, 0);
    std::uint8_t bytes[12] = {'m', 'u', 'l', 't', 'i', 'c', 'a', 's', 't', '-', '1', '2'};
    EXPECT_TRUE(e.multicastSend(std::uint32_t(sender), bytes, 12));
    ASSERT_TRUE(waitForQueued(id, 1));
    std::uint8_t buffer[32] = {};
    EXPECT_EQ(e.multicastReceive(std::uint32_t(id), buffer, 32), 12u);
    EXPECT_EQ(textAt(buffer, 12), "multicast-12");
    EXPECT_STREQ(e.lastSourceIp(std::uint32_t(id)), "127.0.0.1");

    // The check follows the free without waiting, so the group must have been left by the time the
    // call returns.
    e.freeMulticastReceiver(id);
    EXPECT_FALSE(groupJoined(group)) << procNetFile("igmp").toStdString();

    // The port binds again at once, and the group is joined again.
    const std::int32_t again = e.createMulticastReceiverV1(group, port, "127.0.0.1");
    ASSERT_EQ(again, id + 1);
    EXPECT_TRUE(groupJoined(group));
    // Two receivers may hold the same group and port at once. The system counts the memberships,
    // so the group stays listed until the last holder leaves it.
    const std::int32_t sharing = e.createMulticastReceiverV1(group, port, "127.0.0.1");
    EXPECT_EQ(sharing, again + 1);
    e.freeMulticastReceiver(again);
    EXPECT_TRUE(groupJoined(group)) << "the other receiver still holds the group";
    e.freeMulticastReceiver(sharing);
    EXPECT_FALSE(groupJoined(group));
    e.freeMulticastSender(sender);
}

TEST(UdpPrivateNetwork, MulticastSenderSendsWithTimeToLive4)
{
    UDP_TEST_IN_PRIVATE_NETWORK(false);
    UdpEntries e;
    const int port = 41020;
    UdpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("0.0.0.0:%1").arg(port), QStringLiteral("239.1.2.5")))
        << peer.error().toStdString();
    const std::int32_t sender = e.createMulticastSender("239.1.2.5", "127.0.0.1", port);
    ASSERT_GE(sender, 0);
    std::uint8_t bytes[16] = {};
    EXPECT_TRUE(e.multicastSend(std::uint32_t(sender), bytes, 16));
    ASSERT_TRUE(peer.waitForDatagrams(1));
    const QJsonObject got = peer.events(QStringLiteral("datagram")).value(0);
    EXPECT_EQ(got.value("size").toInt(), 16);
    // Multicast goes out with a time to live of 1 unless the socket is told otherwise, so 4 shows
    // that the sender sets it.
    EXPECT_EQ(got.value("ttl").toInt(), 4);
    endUdpRun();
}

TEST(UdpPrivateNetwork, SourceSpecificReceiverTakesOnlyItsSource)
{
    UDP_TEST_IN_PRIVATE_NETWORK(false);
    UdpEntries e;
    const char* group = "232.1.1.1";
    const int port = 41030;
    // After the group comes the one source to accept, then the port and the local interface.
    const std::int32_t id = e.createMulticastReceiverV3(group, "127.0.0.1", port, "127.0.0.1");
    ASSERT_GE(id, 0);
    EXPECT_TRUE(sourceFiltered(group, "127.0.0.1")) << procNetFile("mcfilter").toStdString();
    EXPECT_TRUE(groupJoined(group));

    UdpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("127.0.0.1:0"))) << peer.error().toStdString();
    // The foreign source goes first: were it let through, it would be queued first.
    ASSERT_TRUE(peer.commandAndWait({peerSend("127.0.0.2", group, port, {5}, "127.0.0.1"),
                                     peerSend("127.0.0.1", group, port, {7}, "127.0.0.1")}));
    ASSERT_TRUE(waitForQueued(id, 1));
    std::shared_ptr<EthUDPReceiver> receiver = findUdpReceiver(id);
    // The datagram of 5 bytes was stopped before it could be counted; the 7 bytes read below
    // belong to the second one.
    EXPECT_EQ(receiver->receivedCount(), 1u);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(e.multicastReceive(std::uint32_t(id), buffer, 16), 7u);
    EXPECT_STREQ(e.lastSourceIp(std::uint32_t(id)), "127.0.0.1");

    // This share is given up before the free, so that it cannot keep the receiver alive while the
    // checks below expect its group to be left.
    receiver.reset();
    e.freeMulticastReceiver(id);
    EXPECT_FALSE(sourceFiltered(group, "127.0.0.1")) << procNetFile("mcfilter").toStdString();
    EXPECT_FALSE(groupJoined(group));
}

TEST(UdpPrivateNetwork, BroadcastArrives)
{
    // The argument asks for the extra link, since the loopback interface has no broadcast address.
    UDP_TEST_IN_PRIVATE_NETWORK(true);
    UdpEntries e;
    const int port = 41040;
    const std::int32_t id = e.createBroadcastReceiver(UdpBroadcastAddress, port);
    const std::int32_t sender = e.createBroadcastSender(UdpBroadcastAddress, "255.255.255.0", port);
    ASSERT_GE(id, 0);
    ASSERT_GE(sender, 0);
    std::uint8_t bytes[9] = {'b', 'r', 'o', 'a', 'd', 'c', 'a', 's', 't'};
    EXPECT_TRUE(e.broadcastSend(std::uint32_t(sender), bytes, 9));
    ASSERT_TRUE(waitForQueued(id, 1));
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(e.broadcastReceive(std::uint32_t(id), buffer, 16), 9u);
    EXPECT_EQ(textAt(buffer, 9), "broadcast");
    // The datagram leaves through the broadcast link, so its source is that link's own address.
    EXPECT_STREQ(e.lastSourceIp(std::uint32_t(id)), UdpBroadcastLinkAddress);
    e.freeBroadcastReceiver(id);
    e.freeBroadcastSender(sender);
    EXPECT_FALSE(e.broadcastSend(std::uint32_t(sender), bytes, 9));
}

TEST(UdpPrivateNetwork, UnreadDatagramsKeepMemoryBounded)
{
    UDP_TEST_IN_PRIVATE_NETWORK(false);
    UdpEntries e;
    const int port = 41050;
    const std::int32_t id = e.createMulticastReceiverV1("239.1.2.7", port, "127.0.0.1");
    const std::int32_t sender = e.createMulticastSender("239.1.2.7", "127.0.0.1", port);
    ASSERT_GE(id, 0);
    ASSERT_GE(sender, 0);
    const std::shared_ptr<EthUDPReceiver> receiver = findUdpReceiver(id);
    std::vector<std::uint8_t> bytes(1000, 'd');
    // Both baselines are read after the endpoints and the send buffer exist, so that their setup
    // does not count as growth.
    const long before = residentKiB();
    const long long heapBefore = heapInUseBytes();
    const int total = 100000;
    for (int i = 0; i < total; ++i) {
        ASSERT_TRUE(e.multicastSend(std::uint32_t(sender), bytes.data(), int(bytes.size())));
        // Paced so that the socket's own buffer never overflows.
        if (i % 64 == 63) {
            ASSERT_TRUE(waitShortly([&] { return receiver->receivedCount() >= std::uint64_t(i + 1); }));
        }
    }
    // 100000 is 1562 groups of 64 and 32 more; those last 32 are awaited here.
    ASSERT_TRUE(waitForCondition([&] { return receiver->receivedCount() >= std::uint64_t(total); }, 10000));
    // Measured before endUdpRun, while the receiver still holds its full queue.
    const long grown = residentKiB() - before;
    const long long heapGrown = heapInUseBytes() - heapBefore;
    // The packet limit decides here: 1024 datagrams of 1000 bytes are about 1 MB, far below the
    // byte limit. The 16 MiB allowed below leave room for what each queued datagram costs beyond
    // its bytes.
    EXPECT_EQ(receiver->queuedCount(), EthUDPReceiver::MaxQueuedPackets);
    // Kept unbounded, 100k datagrams of 1000 bytes would take over 100 MB.
    EXPECT_LT(heapGrown, 16ll << 20) << "heap in use grew by " << heapGrown << " bytes";
    if (residentMemoryMeaningful)
        EXPECT_LT(grown, 16 * 1024) << "resident memory grew by " << grown << " KiB";
    std::cout << "over " << total << " unread datagrams the heap in use grew by " << heapGrown
              << " bytes, resident memory by " << grown << " KiB\n";
    endUdpRun();
}

} // namespace
