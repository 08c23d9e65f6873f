/*
 * Gives the UDP tests typed calls into the script entries, a peer to exchange datagrams with, and
 * a network of their own. A private-network test runs twice: in the parent,
 * UDP_TEST_IN_PRIVATE_NETWORK starts this binary filtered to that test, takes its verdict and
 * returns; in the child, marked by an environment variable, it enters the namespace and the body
 * goes on. It must therefore open the body. The peer is steered by datagrams and reports through a
 * record file, which the waiting helpers read until the expected events are there.
 */
#pragma once

// What the UDP endpoint tests share: the entries by their C signatures, the
// Python peer, and tests that run in a child copy of this binary inside a
// private network namespace (unshare -n moves the whole process).

#include "EntryTable.h"

#include "ChildProcess.h"
#include "PeerProcess.h"
#include "PrivateNetwork.h"
#include "ProcessMemory.h"

#include "entries/EntryFamilies.h"
#include "io/UdpEndpoints.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The names are looked up when the object is made. The compiler checks each pointer against the
// type given to get, but not whether that type belongs to the name.
struct UdpEntries
{
    // Stands first because members are initialised in order of declaration, and the initialisers
    // below call it.
    EntryTable table;
    // A create entry returns an id from 0 up, or -1 when it failed. Ids are signed here and in the
    // free entries but unsigned for sending and receiving, hence the casts in the tests.
    std::int32_t (*createMulticastReceiverV1)(const char*, std::int32_t, const char*) =
        table.get<std::int32_t(const char*, std::int32_t, const char*)>("create_multicastreceiverv1");
    std::int32_t (*createMulticastReceiverV3)(const char*, const char*, std::int32_t, const char*) =
        table.get<std::int32_t(const char*, const char*, std::int32_t, const char*)>("create_multicastreceiverv3");
    std::int32_t (*createBroadcastReceiver)(const char*, std::int32_t) =
        table.get<std::int32_t(const char*, std::int32_t)>("create_broadcastreceiver");
    std::int32_t (*createUdpReceiver)(const char*, std::int32_t) =
        table.get<std::int32_t(const char*, std::int32_t)>("create_udpreceiver");
    std::uint32_t (*multicastReceive)(std::uint32_t, std::uint8_t*, std::int32_t) =
        table.get<std::uint32_t(std::uint32_t, std::uint8_t*, std::int32_t)>("multicastreceive");
    std::uint32_t (*broadcastReceive)(std::uint32_t, std::uint8_t*, std::int32_t) =
        table.get<std::uint32_t(std::uint32_t, std::uint8_t*, std::int32_t)>("broadcastreceive");
    // Returns the size of the datagram copied into the buffer. 0 can mean an empty queue, an
    // unknown id or a buffer that is too small; in the last case the datagram stays queued.
    std::uint32_t (*udpReceive)(std::uint32_t, std::uint8_t*, std::int32_t) =
        table.get<std::uint32_t(std::uint32_t, std::uint8_t*, std::int32_t)>("udpreceive");
    char* (*lastSourceIp)(std::uint32_t) = table.get<char*(std::uint32_t)>("udp_lastsourceip");
    std::int32_t (*lastSourcePort)(std::uint32_t) = table.get<std::int32_t(std::uint32_t)>("udp_lastsourceport");
    void (*freeMulticastReceiver)(std::int32_t) = table.get<void(std::int32_t)>("free_multicastreceiver");
    void (*freeBroadcastReceiver)(std::int32_t) = table.get<void(std::int32_t)>("free_broadcastreceiver");
    void (*freeUdpReceiver)(std::int32_t) = table.get<void(std::int32_t)>("free_udpreceiver");

    std::int32_t (*createMulticastSender)(const char*, const char*, std::int32_t) =
        table.get<std::int32_t(const char*, const char*, std::int32_t)>("create_multicastsender");
    std::int32_t (*createBroadcastSender)(const char*, const char*, std::int32_t) =
        table.get<std::int32_t(const char*, const char*, std::int32_t)>("create_broadcastsender");
    std::int32_t (*createUdpSender)(const char*, std::int32_t) =
        table.get<std::int32_t(const char*, std::int32_t)>("create_udpsender");
    std::int32_t (*createUdpSenderV2)(const char*, std::int32_t, const char*, std::int32_t) =
        table.get<std::int32_t(const char*, std::int32_t, const char*, std::int32_t)>("create_udpsenderv2");
    bool (*multicastSend)(std::uint32_t, std::uint8_t*, std::int32_t) =
        table.get<bool(std::uint32_t, std::uint8_t*, std::int32_t)>("multicastsend");
    bool (*broadcastSend)(std::uint32_t, std::uint8_t*, std::int32_t) =
        table.get<bool(std::uint32_t, std::uint8_t*, std::int32_t)>("broadcastsend");
    bool (*udpSend)(std::uint32_t, std::uint8_t*, std::int32_t) =
        table.get<bool(std::uint32_t, std::uint8_t*, std::int32_t)>("udpsend");
    bool (*udpSendTo)(std::uint32_t, const char*, std::int32_t, std::uint8_t*, std::int32_t) =
        table.get<bool(std::uint32_t, const char*, std::int32_t, std::uint8_t*, std::int32_t)>("udpsendto");
    void (*freeMulticastSender)(std::int32_t) = table.get<void(std::int32_t)>("free_multicastsender");
    void (*freeBroadcastSender)(std::int32_t) = table.get<void(std::int32_t)>("free_broadcastsender");
    void (*freeUdpSender)(std::int32_t) = table.get<void(std::int32_t)>("free_udpsender");
};

// What the peer puts into datagram index of the given size.
inline std::string udpPeerPayload(int index, int size)
{
    // Must give the same bytes as the peer, since received text is compared with it. The index and
    // a colon are filled up with x: index 1 and size 20 give "1:" and 18 times x. When the prefix
    // does not fit, as "12:" in 2 bytes, the result is x alone, here "xx".
    std::string text = std::to_string(index) + ":";
    if (text.size() > std::size_t(size))
        return std::string(std::size_t(size), 'x');
    text.resize(std::size_t(size), 'x');
    return text;
}

// Sends one datagram from a socket of its own; false when it could not.
inline bool sendPlainDatagram(const char* host, int port, const std::string& bytes, const char* from = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    // From here on a failure clears ok instead of returning, so the socket is closed on every
    // path.
    bool ok = true;
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, host, &to.sin_addr);
    // A failed bind skips the send, so that no datagram leaves from another address. An empty text
    // counts as sent when sendto returns 0.
    ok = ok
         && ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
                == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

// A socket bound to 127.0.0.1 on a free port without the reuse option, so
// that a later bind to that port fails; closed with the object.
struct BusyUdpPort
{
    // The local port is 0 at the bind, so the system chooses, and getsockname reads the choice
    // back. If any of the three calls fails, port stays 0, which the tests check before they rely
    // on it.
    BusyUdpPort()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            port = ntohs(local.sin_port);
    }
    ~BusyUdpPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    int port = 0;
};

// The Python peer: records what it receives, sends what it is told.
class UdpPeer
{
public:
    bool start(const QString& bind, const QString& join = QString())
    {
        m_record = m_dir.filePath(QStringLiteral("udp_peer.jsonl"));
        QStringList arguments{QStringLiteral(SCADA_SOURCE_DIR "/ScriptRuntime/tests/peers/udp_peer.py"),
                              QStringLiteral("--bind"), bind, QStringLiteral("--record"), m_record};
        if (!join.isEmpty())
            arguments << QStringLiteral("--join") << join;
        if (!m_process.start(peerPython(), arguments))
            return false;
        // The ready line ends in a colon and the port, which is how a peer bound to port 0 tells
        // the one it got: a line ending in ":45123" gives 45123. Text that is no number gives 0,
        // and start fails.
        const QByteArray line = m_process.readyLine();
        m_port = line.mid(line.lastIndexOf(':') + 1).toInt();
        return m_port > 0;
    }
    QString error() const { return m_process.error(); }
    int port() const { return m_port; }

    // Each send: {"from", "to", "port", "sizes", optional "iface"}.
    bool command(const QJsonArray& sends)
    {
        // A command is itself a datagram to the peer's own port, where test traffic arrives too;
        // the "CMD " in front marks it. True means that it was sent, not that the peer has carried
        // it out.
        const QByteArray text =
            "CMD " + QJsonDocument(QJsonObject{{QStringLiteral("sends"), sends}}).toJson(QJsonDocument::Compact);
        return sendPlainDatagram("127.0.0.1", m_port, text.toStdString());
    }
    bool commandAndWait(const QJsonArray& sends)
    {
        // Counted before the command goes out; read afterwards, the number might already include
        // the new event, and the wait would run out.
        const int before = events(QStringLiteral("sent")).size();
        return command(sends)
               && waitForCondition([&] { return events(QStringLiteral("sent")).size() > before; }, 10000);
    }
    QList<QJsonObject> events(const QString& kind) const { return readJsonEvents(m_record, kind); }
    bool waitForDatagrams(int count, int timeoutMs = 10000) const
    {
        return waitForCondition([&] { return events(QStringLiteral("datagram")).size() >= count; }, timeoutMs);
    }

private:
    // Members are destroyed in reverse order, so the process object goes before the directory that
    // holds its record.
    QTemporaryDir m_dir;
    QString m_record;
    PeerProcess m_process;
    int m_port = 0;
};

// "main" as from stands for the peer's own bound socket; otherwise from is a source address. Each
// size makes one datagram, so {10, 20} sends two.
inline QJsonObject peerSend(const QString& from, const QString& to, int port, const QList<int>& sizes,
                            const QString& iface = QString())
{
    QJsonArray sizeList;
    for (int size : sizes)
        sizeList.append(size);
    QJsonObject send{{QStringLiteral("from"), from},
                     {QStringLiteral("to"), to},
                     {QStringLiteral("port"), port},
                     {QStringLiteral("sizes"), sizeList}};
    if (!iface.isEmpty())
        send.insert(QStringLiteral("iface"), iface);
    return send;
}

// Private network namespace of a child run.

inline bool inUdpNetworkChild()
{
    // Presence alone counts, not the value. The parent sets it for the child; without it the child
    // would start a child in turn.
    return qEnvironmentVariableIsSet("SCADA_UDP_NETWORK_CHILD");
}

inline QString ipProgram()
{
    // The sbin directories are named because the PATH of an ordinary user often lacks them. If
    // nothing is found, the bare name is kept and the failure shows when it is run.
    const QString found =
        QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                              QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return found.isEmpty() ? QStringLiteral("ip") : found;
}

// An empty text means success here and in enterUdpPrivateNetwork, so that steps can be chained; on
// failure it holds the command and what that wrote to its error output.
inline std::string runIp(const QStringList& arguments)
{
    const ProcessOutcome outcome = runProcess(ipProgram(), arguments);
    if (outcome.exitCode == 0)
        return std::string();
    return "ip " + arguments.join(QLatin1Char(' ')).toStdString() + ": " + outcome.err.trimmed().toStdString();
}

// The broadcast link of the namespace and its broadcast address.
constexpr const char* UdpBroadcastLinkAddress = "192.0.2.1";
constexpr const char* UdpBroadcastAddress = "192.0.2.255";

// In the child: a namespace of its own with lo up, multicast on lo and
// 224.0.0.0/4 routed to it; with a broadcast link when asked (a dummy
// interface, or a bridge without ports where the kernel has no dummy
// driver). Empty on success, else why not.
inline std::string enterUdpPrivateNetwork(bool broadcastLink)
{
    // The namespace has to come first: the ip commands after it would otherwise act on the host's
    // own network. Up to the link, a step runs if none before it failed, so the first failure is
    // the one returned.
    std::string failure = enterPrivateNetwork();
    if (failure.empty())
        failure = runIp({"link", "set", "lo", "multicast", "on"});
    if (failure.empty())
        failure = runIp({"route", "add", "224.0.0.0/4", "dev", "lo"});
    if (!failure.empty() || !broadcastLink)
        return failure;
    // A failed dummy link is not reported, as the bridge may still do; when that fails too, its
    // message is returned.
    if (!runIp({"link", "add", "udpbc0", "type", "dummy"}).empty()) {
        failure = runIp({"link", "add", "udpbc0", "type", "bridge"});
        if (!failure.empty())
            return "no dummy or bridge link in the namespace: " + failure;
    }
    failure = runIp({"addr", "add", QString::fromLatin1(UdpBroadcastLinkAddress) + "/24", "broadcast",
                     QString::fromLatin1(UdpBroadcastAddress), "dev", "udpbc0"});
    if (failure.empty())
        failure = runIp({"link", "set", "udpbc0", "up"});
    return failure;
}

struct UdpChildVerdict
{
    bool passed = false;
    bool skipped = false;
    std::string output;
};

// In the parent: the current test once more in a child copy of this binary.
inline UdpChildVerdict runCurrentTestInChild()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SCADA_UDP_NETWORK_CHILD"), QStringLiteral("1"));
    const ProcessOutcome outcome = runProcess(QCoreApplication::applicationFilePath(), {filter}, environment);
    UdpChildVerdict verdict;
    verdict.output = (outcome.out + outcome.err).toStdString();
    // The exit code is also 0 for a skipped test and for a filter that matches nothing, so the
    // summary is read too. A skipped test is summed up as 0 tests passed, which keeps the two
    // flags from both being set.
    verdict.skipped = outcome.exitCode == 0 && outcome.out.contains("[  SKIPPED ] 1 test");
    verdict.passed = outcome.exitCode == 0 && outcome.out.contains("[  PASSED  ] 1 test");
    return verdict;
}

// Opens a test body that runs in a private network namespace of a child
// process; the parent takes over the child's verdict.
#define UDP_TEST_IN_PRIVATE_NETWORK(broadcastLink)                                                                     \
    if (!inUdpNetworkChild()) {                                                                                        \
        const UdpChildVerdict verdict = runCurrentTestInChild();                                                      \
        if (verdict.skipped)                                                                                           \
            GTEST_SKIP() << verdict.output;                                                                            \
        EXPECT_TRUE(verdict.passed) << verdict.output;                                                                 \
        return;                                                                                                        \
    }                                                                                                                  \
    {                                                                                                                  \
        const std::string why = enterUdpPrivateNetwork(broadcastLink);                                                 \
        if (!why.empty())                                                                                              \
            GTEST_SKIP() << "no private network here: " << why;                                                        \
    }

// Polls every 100 us (for waits on the reception thread alone); true when
// the condition held before the deadline.
inline bool waitShortly(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The condition is checked before the clock, so it is tried at least once even with a
        // timeout of 0.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}


// Heap bytes in use (all arenas); the sanitizers' own count under them.
inline long long heapInUseBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    // uordblks covers blocks from the arenas and leaves out large ones mapped on their own, which
    // hblkhd adds. The fields of mallinfo2 are of type size_t, so they do not wrap at 2 GiB as int
    // fields would.
    const struct mallinfo2 info = ::mallinfo2();
    return (long long)(info.uordblks + info.hblkhd);
#endif
}

// Freed blocks sit in the sanitizers' quarantine, so resident memory says
// nothing there.
constexpr bool residentMemoryMeaningful =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif

inline QByteArray procNetFile(const char* name)
{
    // /proc/net shows the namespace of the reading process, so the child sees its own groups. A
    // file that cannot be opened gives an empty array, which reads like one without entries.
    QFile file(QString::fromLatin1("/proc/net/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::string textAt(const std::uint8_t* bytes, std::uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(bytes), length);
}
