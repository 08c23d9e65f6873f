#include "platform/LargePages.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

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
