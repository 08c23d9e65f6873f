// Runtime entries compiled scripts call most, against the same work in
// plain C, in one run:
//   - 10^6 catstring of two 8-byte texts vs strlen + malloc + memcpy
//     (target: within 3x; peak RSS <= 256 MB);
//   - 10^7 tag_touch with a run's module data and empty hooks vs an
//     out-of-line empty call (target: within 2x);
//   - 10^5 writeln_internal lines into a pipe vs printf + fflush per line
//     (target: within 2x).
//   build/bench/runtime_entries_bench [--runs 3]
// Entries are called through their address in the entry table, as compiled
// code calls them.

#include "BenchClock.h"
#include "BenchEntries.h"

#include "VidavEzu.h"
#include "entries/RuntimeEntries.h"
#include "entries/ScriptMemory.h"

#include "runtime/CoreStandartLibrary.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs three pairs of loops, each pair timing a runtime entry and then its C counterpart, and
// checks the ratios against fixed limits. main installs the entries, builds the table and calls
// runOnce repeatedly; every call returns one Figures. The loops touch process-wide state: the
// script memory blocks, the current module pointer and file descriptor 1. runOnce releases, clears
// or restores each of these before it returns. The exit code is 0 only if all limits hold.
constexpr int KindInt32 = 7;

// noinline and the asm statement, which claims to use both arguments and memory, keep the compiler
// from dropping the call or its arguments.
__attribute__((noinline)) void emptyCall(std::uint8_t* p, std::int64_t n)
{
    asm volatile("" : : "r"(p), "r"(n) : "memory");
}

// Linux reports ru_maxrss in KiB, so 262144 becomes 256. It is the high-water mark of the whole
// process and never falls, not even after memory is freed.
double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Standard output into a pipe that a thread drains.
class PipeSink
{
public:
    // Text already buffered is flushed first, or it would end up in the pipe. A copy of the old
    // descriptor 1 is kept for the destructor to put back.
    PipeSink()
    {
        std::fflush(stdout);
        std::cout.flush();
        if (::pipe(m_fds) != 0)
            std::exit(2);
        m_saved = ::dup(1);
        ::dup2(m_fds[1], 1);
        // A pipe holds a limited amount of data, so without this thread the writing loops would
        // block once it is full.
        m_reader = std::thread([this] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(m_fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                m_bytes += std::size_t(n);
            }
        });
    }
    // The order matters. Buffered lines are flushed while descriptor 1 is still the pipe; then
    // both write ends are closed, by dup2 and by close. Only then does read() return 0 and let the
    // thread finish, so joining earlier would hang.
    ~PipeSink()
    {
        std::fflush(stdout);
        std::cout.flush();
        ::dup2(m_saved, 1);
        ::close(m_saved);
        ::close(m_fds[1]);
        m_reader.join();
        ::close(m_fds[0]);
    }
    std::size_t bytes() const { return m_bytes; }

private:
    int m_fds[2] = {-1, -1};
    int m_saved = -1;
    std::thread m_reader;
    // Atomic because the reader thread adds to it while bytes() may be called from another. The
    // thread is started in the constructor body, when this member is already initialised although
    // it is declared last.
    std::atomic<std::size_t> m_bytes{0};
};

// Times are in milliseconds of CPU time, rss is in MiB.
struct Figures
{
    double catEntry = 0, catC = 0, rss = 0;
    double touchEntry = 0, touchC = 0;
    double writeEntry = 0, writeC = 0;
};

Figures runOnce(const CoreStandartLibrary& table)
{
    Figures f;
    using CatString = char* (*)(const char*, const char*);
    using TagTouch = void (*)(std::uint8_t*, std::int64_t);
    using Writeln = void (*)(std::int32_t, bool, ...);
    // These casts check nothing, so the three aliases must match the real signatures of the
    // entries.
    const auto catstring = reinterpret_cast<CatString>(benchEntry(table, "catstring"));
    const auto tagTouch = reinterpret_cast<TagTouch>(benchEntry(table, "tag_touch"));
    const auto writeln = reinterpret_cast<Writeln>(benchEntry(table, "writeln_internal"));

    const char* a = "abcdefgh";
    const char* b = "12345678";
    constexpr int Cats = 1000000;

    ScriptMemory::releaseScriptBlocks();
    double t0 = cpuMs();
    // Adding up one bit of each result gives the calls a visible use. The comparison with 12345
    // further down uses the sum, at worst printing an empty line.
    std::uintptr_t sum = 0;
    for (int i = 0; i < Cats; ++i)
        sum += reinterpret_cast<std::uintptr_t>(catstring(a, b)) & 1;
    f.catEntry = cpuMs() - t0;
    // Read before the blocks are released and before the C loop allocates its own million.
    f.rss = peakRssMb();
    ScriptMemory::releaseScriptBlocks();

    // Allocated before the clock starts, and the blocks are freed after it stops, so the C side
    // pays only for strlen, malloc and memcpy.
    std::vector<char*> kept(Cats);
    t0 = cpuMs();
    for (int i = 0; i < Cats; ++i) {
        const std::size_t la = std::strlen(a);
        const std::size_t lb = std::strlen(b);
        char* out = static_cast<char*>(std::malloc(la + lb + 1));
        std::memcpy(out, a, la);
        // lb + 1 also copies the terminating zero: 8 + 8 + 1 = 17 bytes for each result.
        std::memcpy(out + la, b, lb + 1);
        kept[std::size_t(i)] = out;
        asm volatile("" : : "r"(out) : "memory");
    }
    f.catC = cpuMs() - t0;
    for (char* p : kept)
        std::free(p);
    if (sum == 12345)
        std::puts("");

    VidavEzu module;
    std::uint8_t tag[8] = {};
    constexpr int Touches = 10000000;
    // The module is a local object, so the pointer is cleared again after the loop and cannot
    // outlive it.
    currentVidavEzu = &module;
    t0 = cpuMs();
    for (int i = 0; i < Touches; ++i)
        tagTouch(tag, 8);
    f.touchEntry = cpuMs() - t0;
    currentVidavEzu = nullptr;
    // The volatile pointer is read again for every call, so the compiler cannot turn it into a
    // direct call; the entry is called through an address too.
    void (*volatile plain)(std::uint8_t*, std::int64_t) = emptyCall;
    t0 = cpuMs();
    for (int i = 0; i < Touches; ++i)
        plain(tag, 8);
    f.touchC = cpuMs() - t0;

    // The inner block ends the sink's life here, so standard output is restored before main prints
    // its results.
    constexpr int Lines = 100000;
    {
        PipeSink sink;
        t0 = cpuMs();
        for (int i = 0; i < Lines; ++i)
            writeln(1, true, KindInt32, i);
        f.writeEntry = cpuMs() - t0;
        t0 = cpuMs();
        for (int i = 0; i < Lines; ++i) {
            std::printf("%d\n", i);
            // Forces a write for every line, even when stdout is fully buffered.
            std::fflush(stdout);
        }
        f.writeC = cpuMs() - t0;
    }
    ScriptMemory::releaseScriptBlocks();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    // A --runs without a value is ignored. Zero, negative or non-numeric values become 1, so the
    // list of results below is never empty.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    installRuntimeEntries();
    CoreStandartLibrary table(&std::cout, 0, nullptr);

    std::vector<Figures> all;
    for (int r = 0; r < runs; ++r)
        all.push_back(runOnce(table));

    // Takes the minimum of one field over all runs. Each field is minimised separately, so a ratio
    // may pair the entry time of run 1 with the C time of run 3.
    auto best = [&all](double Figures::*field) {
        double value = all.front().*field;
        for (const Figures& f : all)
            value = std::min(value, f.*field);
        return value;
    };
    const double catRatio = best(&Figures::catEntry) / best(&Figures::catC);
    const double touchRatio = best(&Figures::touchEntry) / best(&Figures::touchC);
    const double writeRatio = best(&Figures::writeEntry) / best(&Figures::writeC);
    // Memory is judged by the worst run, not the best, as it has to stay under a ceiling.
    double rss = 0;
    for (const Figures& f : all)
        rss = std::max(rss, f.rss);

    std::printf("catstring x1e6:        entry %8.1f ms  C %8.1f ms  ratio %.2f (<= 3)  peak RSS %.0f MB (<= 256)\n",
                best(&Figures::catEntry), best(&Figures::catC), catRatio, rss);
    std::printf("tag_touch x1e7:        entry %8.1f ms  C %8.1f ms  ratio %.2f (<= 2)\n", best(&Figures::touchEntry),
                best(&Figures::touchC), touchRatio);
    std::printf("writeln_internal x1e5: entry %8.1f ms  C %8.1f ms  ratio %.2f (<= 2)\n", best(&Figures::writeEntry),
                best(&Figures::writeC), writeRatio);
    // The limits are inclusive and are repeated in the printed lines above, so change both
    // together.
    const bool ok = catRatio <= 3 && rss <= 256 && touchRatio <= 2 && writeRatio <= 2;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
