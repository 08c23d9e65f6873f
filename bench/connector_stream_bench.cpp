// The connector engine's tag stream against a Python grpcio client of the same stream, in one
// run. The fake runtime server sends a burst of N pre-serialised updates of M tags whose values
// are one running counter; the engine converts every tag into a record and raises tagsSignal per
// update, where a slot checks the counter; then a Python client reads the same burst, parsing
// every message and reading every tag. The engine must take at least 5x the client's tags per
// second and see no counter gap.
//   build/bench/connector_stream_bench [--burst 2000] [--batch 1000]

#include "GrpcBench.h"
#include "GrpcMainObjectSingleton.h"

#include <QCoreApplication>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

using namespace grpcbench;

// User plus system time of the whole process, summed over its threads, so the engine's work counts
// whichever thread does it. Only the difference of two readings is meaningful.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A high-water mark that never falls: it covers everything the process has held so far, not just
// the stream. Linux gives ru_maxrss in kilobytes.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Shared by the slot, which writes it for each update, and main, which waits on it and then reads
// the totals. The mutex guards every field.
struct Counter
{
    std::mutex mutex;
    std::condition_variable done;
    // The running counter starts at 1, so a stream that begins with any other value already counts
    // as a gap.
    std::uint64_t expected = 1;
    std::uint64_t seen = 0;
    std::uint64_t gaps = 0;
    std::uint64_t batches = 0;
    // Set when the first update reaches the slot, which keeps connection set-up out of the rate.
    // That update's tags still count in seen: 1 part in 2000 at the default burst.
    Clock::time_point first;
    Clock::time_point last;
    double cpuAtFirst = 0;
    double cpuAtLast = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int burst = 2000;
    int batch = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--burst")
            burst = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--batch")
            batch = std::max(1, std::atoi(argv[i + 1]));
        else
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
    }
    // Widened before multiplying, since the product of two large int options could overflow.
    const std::uint64_t total = std::uint64_t(burst) * std::uint64_t(batch);
    std::printf("connector_stream_bench: burst %d updates x batch %d tags = %llu tags, %d cores\n", burst, batch,
                (unsigned long long)total, cores());

    GrpcFakeServer fake({QStringLiteral("--burst"), QString::number(burst), QStringLiteral("--batch"),
                         QString::number(batch)},
                        1200);
    if (!startFake(fake))
        return 1;

    Counter counter;
    GrpcMainObjectSingleton &engine = GrpcMainObjectSingleton::instance();
    // Subscribed before Start so that the first update cannot arrive unseen. The slot holds
    // counter by reference.
    engine.SubscribeOnNewItem([&counter](const std::vector<Velmar::TTag> &tags) {
        std::lock_guard<std::mutex> guard(counter.mutex);
        if (counter.batches++ == 0) {
            counter.first = Clock::now();
            counter.cpuAtFirst = cpuSeconds();
        }
        for (const Velmar::TTag &tag : tags) {
            // A tag of another kind reads as 0, which never matches expected, so a wrong
            // conversion shows up as a gap.
            const std::uint64_t value = tag.Value.kind == KindUInt64 ? tag.Value.value.u64 : 0;
            if (value != counter.expected)
                ++counter.gaps;
            // Resumes from the value received, so a gap is a break in the sequence, not a missing
            // tag: 1, 2, 5, 6 gives one gap, at 5.
            counter.expected = value + 1;
        }
        counter.seen += tags.size();
        counter.last = Clock::now();
        counter.cpuAtLast = cpuSeconds();
        counter.done.notify_all();
    });
    boost::signals2::connection connected, disconnected;
    engine.SetPort(fake.port());
    engine.AddIPToConnectionList("127.0.0.1");
    engine.Start([](const std::string &) { return true; }, [](const std::string &, const std::string &) {},
                 connected, disconnected);
    {
        std::unique_lock<std::mutex> guard(counter.mutex);
        // The predicate is tested before sleeping, so a burst that is already complete is not
        // missed, and the mutex is released during the wait so the slot can run. A timeout is not
        // reported here: seen stays below total and the final check fails.
        counter.done.wait_for(guard, std::chrono::seconds(600), [&] { return counter.seen >= total; });
    }
    engine.Stop();
    const QByteArray burstLine = fake.waitForLine("BURST ", 10000);

    double engineSeconds;
    std::uint64_t engineSeen, engineGaps;
    double engineCpu;
    {
        std::lock_guard<std::mutex> guard(counter.mutex);
        engineSeconds = secondsSince(counter.first, counter.last);
        engineSeen = counter.seen;
        engineGaps = counter.gaps;
        // Can exceed the wall time when several threads work at once.
        engineCpu = counter.cpuAtLast - counter.cpuAtFirst;
    }
    const long engineRss = peakRssKb();

    const QByteArray clientLine = runBurstClient(fake.address(), total);
    if (clientLine.isEmpty())
        return 1;
    const double pySeen = lineField(clientLine, "tags");
    const double pySeconds = lineField(clientLine, "seconds");
    const double pyGaps = lineField(clientLine, "gaps");
    const double pyRss = lineField(clientLine, "maxrss_kb");

    const double engineRate = engineSeconds > 0 ? double(engineSeen) / engineSeconds : 0;
    const double pyRate = pySeconds > 0 ? pySeen / pySeconds : 0;
    std::printf("fake:   %s\n", burstLine.constData());
    std::printf("engine: %llu tags in %.3f s = %.0f tags/s, %.1f ns/tag wall, %.1f ns/tag CPU, gaps %llu, "
                "peak RSS %ld kB\n",
                (unsigned long long)engineSeen, engineSeconds, engineRate,
                engineSeen ? engineSeconds * 1e9 / double(engineSeen) : 0.0,
                engineSeen ? engineCpu * 1e9 / double(engineSeen) : 0.0, (unsigned long long)engineGaps, engineRss);
    std::printf("python: %.0f tags in %.3f s = %.0f tags/s, %.1f ns/tag, gaps %.0f, peak RSS %.0f kB\n", pySeen,
                pySeconds, pyRate, pySeen > 0 ? pySeconds * 1e9 / pySeen : 0.0, pyGaps, pyRss);
    // A missing rate on either side gives 0, which fails the run instead of dividing by zero.
    const double ratio = pyRate > 0 ? engineRate / pyRate : 0;
    std::printf("engine / python: %.2fx (needed >= 5x)\n", ratio);
    // The unrounded ratio decides: 4.996 prints as 5.00x and still fails.
    const bool ok = engineSeen == total && engineGaps == 0 && pySeen == double(total) && pyGaps == 0 && ratio >= 5;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
