#include "platform/LargePages.h"

#include <atomic>
#include <cstdint>
#include <ctime>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// A 2 MB page that took longer than this to fill was not ready on the host:
// warm ones take a quarter of a millisecond, 4 KB pages about one for the
// same 2 MB, cold ones five to twenty.
constexpr int64_t SlowLargePageNs = 2000000;
// Once the free memory of a large process runs low, 4 KB pages come from
// cold memory too, as slowly as the 2 MB ones.
constexpr int64_t SlowSmallPagesNs = 4000000;
constexpr int64_t SmallPagesForNs = 1000000000;
// CLOCK_MONOTONIC time until which fills take 4 KB pages.
std::atomic<int64_t> smallPagesUntil{0};

int64_t nanoseconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::size_t roundUp(std::size_t size)
{
    return (size + LargePageSize - 1) & ~(LargePageSize - 1);
}

bool aligned(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & (LargePageSize - 1)) == 0;
}

} // namespace

void* mapLargePages(std::size_t size, bool hugePages)
{
    size = roundUp(size);
    if (size == 0)
        return nullptr;
    const int prot = PROT_READ | PROT_WRITE;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    void* p = mmap(nullptr, size, prot, flags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (!aligned(p)) {
        munmap(p, size);
        // One page more, then the ends cut off around an aligned block.
        char* raw = static_cast<char*>(mmap(nullptr, size + LargePageSize, prot, flags, -1, 0));
        if (raw == MAP_FAILED)
            return nullptr;
        char* start = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(raw)));
        if (start != raw)
            munmap(raw, std::size_t(start - raw));
        const std::size_t tail = std::size_t(raw + size + LargePageSize - (start + size));
        if (tail)
            munmap(start + size, tail);
        p = start;
    }
    if (hugePages)
        madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void commitLargePages(void* block, std::size_t size)
{
    char* at = static_cast<char*>(block);
    char* const end = at + roundUp(size);
    // A populate that fails leaves the pages to fault in on first use.
    while (at < end && nanoseconds(CLOCK_MONOTONIC) >= smallPagesUntil.load(std::memory_order_relaxed)) {
        madvise(at, LargePageSize, MADV_HUGEPAGE);
        // Thread CPU time: a fill preempted by other work is not slow.
        const int64_t start = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        madvise(at, LargePageSize, MADV_POPULATE_WRITE);
        if (nanoseconds(CLOCK_THREAD_CPUTIME_ID) - start > SlowLargePageNs)
            smallPagesUntil.store(nanoseconds(CLOCK_MONOTONIC) + SmallPagesForNs, std::memory_order_relaxed);
        at += LargePageSize;
    }
    if (at < end) {
        const std::size_t rest = std::size_t(end - at);
        madvise(at, rest, MADV_NOHUGEPAGE);
        const int64_t start = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        madvise(at, rest, MADV_POPULATE_WRITE);
        const int64_t perLargePage = (nanoseconds(CLOCK_THREAD_CPUTIME_ID) - start) / int64_t(rest / LargePageSize);
        if (perLargePage > SlowSmallPagesNs)
            smallPagesUntil.store(0, std::memory_order_relaxed);
    }
}

void unmapLargePages(void* block, std::size_t size)
{
    if (block)
        munmap(block, roundUp(size));
}

void releaseLargePages(void* begin, void* end)
{
    const uintptr_t from = roundUp(reinterpret_cast<uintptr_t>(begin));
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~uintptr_t(LargePageSize - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}
