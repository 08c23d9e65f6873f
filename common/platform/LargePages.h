#pragma once

#include <cstddef>

// Stands in for VirtualAlloc with MEM_LARGE_PAGES: memory aligned to 2 MB
// that the kernel may back with 2 MB pages, for large blocks where a page
// fault per 4 KB page would cost more than the work done in them. size is
// rounded up to whole 2 MB; nullptr when the system gives no memory. Without
// hugePages the block keeps 4 KB pages, resident only where touched.
constexpr std::size_t LargePageSize = std::size_t(2) << 20;
void* mapLargePages(std::size_t size, bool hugePages = true);
void unmapLargePages(void* block, std::size_t size);
// Makes the whole 2 MB pages of a block from mapLargePages(size, false)
// resident at once, one system call instead of a fault per 4 KB page. They
// get 2 MB pages while the system hands those out quickly. On a virtual
// machine a free 2 MB page may be memory the host has to back again first,
// ten times slower than 4 KB pages: after a 2 MB page that came that slowly,
// the fills of the next second take 4 KB pages, unless those come as slowly.
void commitLargePages(void* block, std::size_t size);
// Gives the memory of the whole 2 MB pages in [begin, end) back to the
// system; they read as zeros afterwards.
void releaseLargePages(void* begin, void* end);
