// UDP datagrams on loopback taken by the script through the receive entry
// (create_udpreceiver + udpreceive, polled as a script polls) against a plain
// recvfrom loop on a socket of its own, in one run:
//   - paced: 100-byte datagrams at 50k/s (bursts of 1 ms) for 10 s; the
//     reader sleeps 50 us whenever nothing waits; the entry path must lose
//     none and reach at least half the plain loop's rate;
//   - flood: three senders as fast as they can for 2 s; datagrams that reach
//     the reader per second on each path, as figures (the entry path needs
//     two threads to the plain loop's one, which tells on a machine of two
//     cores); order is not checked there.
//   build/bench/udp_receive_bench [--rate 50000] [--seconds 10] [--size 100] [--flood-seconds 2]
// Entries are called through their address in the entry table, as compiled
// code calls them. Senders are plain sockets on threads of their own.

#include "BenchEntries.h"
#include "entries/RuntimeEntries.h"
#include "io/UdpEndpoints.h"

#include "runtime/CoreStandartLibrary.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    long rate = 50000;
    double seconds = 10;
    int size = 100;
    double floodSeconds = 2;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--rate")
            o.rate = std::max(1L, std::atol(argv[i + 1]));
        else if (name == "--seconds")
            o.seconds = std::max(0.1, std::atof(argv[i + 1]));
        else if (name == "--size")
            o.size = std::max(8, std::atoi(argv[i + 1]));
        else if (name == "--flood-seconds")
            o.floodSeconds = std::max(0.1, std::atof(argv[i + 1]));
    }
    return o;
}

// Sends numbered datagrams to 127.0.0.1:port: count of them paced at rate
// per second, or as fast as it can for floodSeconds when rate is 0. The
// number of datagrams sent ends up in sent.
void sendDatagrams(int port, int size, long rate, std::uint64_t count, double floodSeconds,
                   std::atomic<std::uint64_t>& sent)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<char> bytes(std::size_t(size), 'u');
    const Clock::time_point start = Clock::now();
    const Clock::time_point floodEnd = start + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(floodSeconds));
    std::uint64_t i = 0;
    for (;; ++i) {
        if (rate > 0) {
            if (i >= count)
                break;
            // In bursts of a millisecond's worth, sleeping in between.
            if (i % std::uint64_t(std::max(1L, rate / 1000)) == 0)
                std::this_thread::sleep_until(start
                                              + std::chrono::nanoseconds(std::int64_t(i * 1000000000.0 / rate)));
        } else if ((i & 255) == 0 && Clock::now() >= floodEnd) {
            break;
        }
        std::memcpy(bytes.data(), &i, sizeof i);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    sent = i;
    ::close(fd);
}

struct Result
{
    std::uint64_t received = 0;
    std::uint64_t outOfOrder = 0;
    double seconds = 0;  // first to last datagram
    double rate() const { return seconds > 0 ? received / seconds : 0; }
};

// Reads with next() (bytes of one datagram, 0 for none yet) until the sender
// is done and nothing came for 200 ms.
Result readAll(const std::function<int(std::uint8_t*)>& next, const std::atomic<bool>& senderDone)
{
    Result r;
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t expected = 0;
    Clock::time_point first{}, last = Clock::now();
    for (;;) {
        const int n = next(buffer.data());
        const Clock::time_point now = Clock::now();
        if (n <= 0) {
            if (senderDone && now - last > std::chrono::milliseconds(200))
                break;
            // As a polling script does between tries.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        if (r.received == 0)
            first = now;
        last = now;
        std::uint64_t number = 0;
        std::memcpy(&number, buffer.data(), sizeof number);
        if (number != expected)
            ++r.outOfOrder;
        expected = number + 1;
        ++r.received;
    }
    r.seconds = std::chrono::duration<double>(last - first).count();
    return r;
}

struct Run
{
    Result result;
    std::uint64_t sent = 0;
};

using Reader = std::function<int(std::uint8_t*)>;

constexpr int FloodSenders = 3;

Run measure(int port, const Reader& read, const Options& o, bool flood)
{
    std::atomic<bool> done{false};
    const std::uint64_t count = std::uint64_t(o.rate * o.seconds);
    // A flood takes several senders: one alone is slower than a reader.
    const int senders = flood ? FloodSenders : 1;
    std::vector<std::atomic<std::uint64_t>> sentBy(static_cast<std::size_t>(senders));
    std::atomic<int> running{senders};
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            sendDatagrams(port, o.size, flood ? 0 : o.rate, count, o.floodSeconds, sentBy[std::size_t(s)]);
            if (--running == 0)
                done = true;
        });
    }
    Run run;
    run.result = readAll(read, done);
    for (std::thread& t : threads)
        t.join();
    for (const auto& n : sentBy)
        run.sent += n;
    return run;
}

void print(const char* what, const Run& run)
{
    std::printf("  %-22s sent %9llu  received %9llu  lost %8llu  out of order %llu  %10.0f datagrams/s\n", what,
                static_cast<unsigned long long>(run.sent), static_cast<unsigned long long>(run.result.received),
                static_cast<unsigned long long>(run.sent - std::min(run.sent, run.result.received)),
                static_cast<unsigned long long>(run.result.outOfOrder), run.result.rate());
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    installRuntimeEntries();
    CoreStandartLibrary table(&std::cout, 0, nullptr);
    auto createUdpReceiver =
        reinterpret_cast<std::int32_t (*)(const char*, std::int32_t)>(benchEntry(table, "create_udpreceiver"));
    auto udpReceive =
        reinterpret_cast<std::uint32_t (*)(std::uint32_t, std::uint8_t*, std::int32_t)>(benchEntry(table, "udpreceive"));
    auto freeUdpReceiver = reinterpret_cast<void (*)(std::int32_t)>(benchEntry(table, "free_udpreceiver"));

    // Entry path: the receiver's thread queues, the script polls.
    auto entryRun = [&](bool flood) {
        const std::int32_t id = createUdpReceiver("127.0.0.1", 0);
        if (id < 0)
            std::exit(2);
        const int port = findUdpReceiver(id)->localPort();
        const Run run = measure(
            port, [&](std::uint8_t* buffer) { return int(udpReceive(std::uint32_t(id), buffer, 65536)); }, o, flood);
        std::printf("  (entry path: %llu dropped from the full queue)\n",
                    static_cast<unsigned long long>(findUdpReceiver(id)->droppedCount()));
        freeUdpReceiver(id);
        return run;
    };
    // Plain path: blocking recvfrom with a short time-out on a socket of its own.
    auto plainRun = [&](bool flood) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        timeval timeout{0, 20000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The socket buffer the receivers ask for.
        const int bufferSize = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            std::exit(2);
        const Run run = measure(
            ntohs(local.sin_port),
            [&](std::uint8_t* buffer) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n = ::recvfrom(fd, buffer, 65536, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                return int(n > 0 ? n : 0);
            },
            o, flood);
        ::close(fd);
        return run;
    };

    std::printf("udp_receive_bench: %d-byte datagrams on 127.0.0.1\n", o.size);
    std::printf("paced at %ld/s for %.1f s:\n", o.rate, o.seconds);
    const Run pacedEntry = entryRun(false);
    print("udpreceive entry", pacedEntry);
    const Run pacedPlain = plainRun(false);
    print("plain recvfrom loop", pacedPlain);
    std::printf("flood for %.1f s:\n", o.floodSeconds);
    const Run floodEntry = entryRun(true);
    print("udpreceive entry", floodEntry);
    const Run floodPlain = plainRun(true);
    print("plain recvfrom loop", floodPlain);

    const bool noLoss = pacedEntry.result.received == pacedEntry.sent && pacedEntry.result.outOfOrder == 0;
    const double pacedRatio = pacedPlain.result.rate() > 0 ? pacedEntry.result.rate() / pacedPlain.result.rate() : 0;
    const double floodRatio = floodPlain.result.rate() > 0 ? floodEntry.result.rate() / floodPlain.result.rate() : 0;
    std::printf("paced: %s, entry/plain rate %.2f (target >= 0.50)\n", noLoss ? "no loss" : "LOSS", pacedRatio);
    std::printf("flood: entry/plain rate %.2f (figure only)\n", floodRatio);
    const bool met = noLoss && pacedRatio >= 0.5;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
