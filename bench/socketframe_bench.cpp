// Frames per second and MB/s over 127.0.0.1: a client handler talking to a frame
// service that echoes every frame, next to a plain TCP socket pair echo.
//   socketframe_bench --benchmark_counters_tabular=true

#include "FrameEcho.h"
#include "ZurerareService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Velmar;
using sftest::TestFrame;
using namespace benchecho;

namespace {

// Measures how fast frames come back from an echo peer on loopback, once through the frame client
// and service and once through bare sockets. Both benchmarks connect before the timed loop, then
// send a batch per iteration and wait until the whole batch has returned, so a rate covers the
// full round trip. Batch sizes match on both sides, which keeps the figures comparable. The
// profile picked here configures the service and the client alike.
SocketFrameSettings settingsFor(int profile)
{
    return profile == 1 ? ZurerareService::connectionSettings() : SocketFrameSettings();
}

// args: frame payload size, settings profile (0 defaults, 1 agent profile)
void BM_FrameServiceEcho(benchmark::State &state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    SocketFrameSettings settings = settingsFor(static_cast<int>(state.range(1)));
    EchoService service(&settings, 0);
    service.start();
    // The service is started with port 0, so the client can only connect once a real port number
    // is reported.
    while (service.listeningPort() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EchoClient client(&settings);
    client.connectClient("127.0.0.1", service.listeningPort(), 2000, false);
    client.startThread();

    // Small frames share one wait among 200: 64-byte frames give 12,800 payload bytes per
    // iteration, 1 MiB frames give 2 MiB.
    const long batch = size <= 1024 ? 200 : 2;
    const std::vector<char> payload = sftest::patternBytes(size, 1);
    long sent = 0;
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) {
            auto *f = new TestFrame;
            f->seq = static_cast<std::uint32_t>(sent++);
            f->payload = payload;
            client.queueFrame(f, false, true);
        }
        // The count runs on across iterations and is never reset: with batches of 200, the third
        // iteration waits for 600.
        if (!client.waitFor(sent)) {
            state.SkipWithError("echo timed out");
            // SkipWithError does not leave a range-based loop by itself, so the break is required.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    // Payload is counted once, not once per direction, and header bytes are left out.
    state.SetBytesProcessed(state.iterations() * batch * static_cast<long>(size));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate);
}

// Plain TCP echo over a socket pair on 127.0.0.1, the same frame sizes and batches.
void BM_PlainTcpEcho(benchmark::State &state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // Binding to port 0 lets the kernel choose; getsockname writes the chosen port back into addr,
    // which the connect below reuses.
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    ::listen(listener, 1);
    std::thread echo([listener] {
        const int s = ::accept(listener, nullptr, nullptr);
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(s, buf.data(), buf.size());
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                const ssize_t w = ::write(s, buf.data() + off, n - off);
                if (w <= 0)
                    break;
                off += w;
            }
        }
        ::close(s);
    });
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // Without this, Nagle's algorithm could hold back small writes while earlier data is
    // unacknowledged.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const long batch = size <= 1024 ? 200 : 2;
    // Each frame carries the same 8 header bytes as the test frame.
    const std::vector<char> frame = sftest::patternBytes(size + 8, 1);
    std::vector<char> in(1 << 16);
    for (auto _ : state) {
        std::size_t expect = 0;
        // Writing and reading must overlap: if a large batch were written first, both directions'
        // socket buffers could fill and each side would block in write.
        std::thread writer([&] {
            for (long i = 0; i < batch; ++i) {
                for (std::size_t off = 0; off < frame.size();) {
                    const ssize_t w = ::write(c, frame.data() + off, frame.size() - off);
                    if (w <= 0)
                        return;
                    off += w;
                }
            }
        });
        // For 64-byte payloads this is 72 * 200 = 14,400 bytes.
        expect = frame.size() * batch;
        std::size_t got = 0;
        while (got < expect) {
            const ssize_t n = ::read(c, in.data(), in.size());
            if (n <= 0)
                break;
            got += n;
        }
        writer.join();
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
    // The shutdown above ends the echo thread's read, so this join can return.
    echo.join();
    ::close(listener);
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * static_cast<long>(size));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate);
}

} // namespace

// Wall time is used because much of the work runs on other threads, which the benchmark thread's
// CPU time would miss.
BENCHMARK(BM_FrameServiceEcho)->ArgNames({"bytes", "agentProfile"})
    ->Args({64, 0})->Args({64, 1})->Args({1 << 20, 0})->Args({1 << 20, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainTcpEcho)->ArgName("bytes")->Arg(64)->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
