// Node pool of ExtQVariant. A document holds one heap node per list item, so
// a large document is hundreds of thousands of small blocks: taken one by one
// from malloc, each first write to a fresh 4 KB page costs a page fault. The
// pool hands out nodes from 2 MB blocks, one block per allocating thread at a
// time, made resident whole when taken (in huge pages where the system gives
// them quickly). A thread's first block is left to fault in unless it is
// loading a document, so a thread that makes a few nodes does not hold a
// whole 2 MB.
//
// A node may be freed by any thread. A block goes back to the system when its
// last node is freed after its thread has moved on to a new block, so memory
// comes back when the documents are freed.
#include "ExtQVariant.h"
#include "ExtQVariantReader.h"

#include "platform/LargePages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SCADA_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCADA_POOL_ASAN 1
#endif
#endif

#ifdef SCADA_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::size_t BlockSize = LargePageSize;
constexpr std::size_t SlotSize = (sizeof(ExtQVariant) + 7) & ~std::size_t(7);
// Added to a block's balance while a thread allocates from it.
constexpr int64_t Owned = int64_t(1) << 40;

struct FreeSlot {
    FreeSlot* next;
};

struct alignas(64) Block {
    // Owned minus the nodes freed by other threads while owned; afterwards
    // the number of live nodes. The party that brings it to zero frees it.
    std::atomic<int64_t> balance;
    // Nodes freed by threads other than the owner.
    std::atomic<FreeSlot*> remote;
    // The owner's alone.
    char* bump;
    char* end;
    FreeSlot* local;
    int64_t allocated;
};

constexpr std::size_t HeaderSize = (sizeof(Block) + 63) & ~std::size_t(63);

Block* blockOf(void* p)
{
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(BlockSize) - 1));
}

void* mapBlock(bool hugePages)
{
#ifdef SCADA_POOL_ASAN
    // Heap memory, so that the leak checker scans the nodes.
    (void)hugePages;
    return std::aligned_alloc(BlockSize, BlockSize);
#else
    void* p = mapLargePages(BlockSize, false);
    if (p && hugePages)
        commitLargePages(p, BlockSize);
    return p;
#endif
}

void unmapBlock(Block* b)
{
#ifdef SCADA_POOL_ASAN
    POOL_UNPOISON(b, BlockSize);
    std::free(b);
#else
    unmapLargePages(b, BlockSize);
#endif
}

Block* newBlock(bool hugePages)
{
    void* p = mapBlock(hugePages);
    if (!p)
        throw std::bad_alloc();
    Block* b = new (p) Block;
    b->balance.store(Owned, std::memory_order_relaxed);
    b->remote.store(nullptr, std::memory_order_relaxed);
    b->bump = static_cast<char*>(p) + HeaderSize;
    b->end = b->bump + (BlockSize - HeaderSize) / SlotSize * SlotSize;
    b->local = nullptr;
    b->allocated = 0;
    POOL_POISON(b->bump, std::size_t(b->end - b->bump));
    return b;
}

// The owner lets go of a block: from now on its balance counts live nodes.
void retire(Block* b)
{
    const int64_t give = Owned - b->allocated;
    if (b->balance.fetch_sub(give, std::memory_order_acq_rel) == give)
        unmapBlock(b);
}

thread_local Block* current = nullptr;
thread_local bool threadDone = false;
// Loads running on this thread, and whether it has used up a block.
thread_local int bulkLoads = 0;
thread_local bool usedUpBlock = false;

struct ThreadRetire {
    bool armed = false;
    ~ThreadRetire()
    {
        threadDone = true;
        if (Block* b = current) {
            current = nullptr;
            retire(b);
        }
    }
};

thread_local ThreadRetire threadRetire;

void* take(Block* b)
{
    void* p;
    if (FreeSlot* s = b->local) {
        POOL_UNPOISON(s, SlotSize);
        b->local = s->next;
        p = s;
    } else {
        p = b->bump;
        b->bump += SlotSize;
        POOL_UNPOISON(p, SlotSize);
    }
    ++b->allocated;
    return p;
}

void* allocateSlow()
{
    if (Block* b = current) {
        // Nodes freed elsewhere come back to this thread only when its block is used up.
        if (b->remote.load(std::memory_order_relaxed)) {
            b->local = b->remote.exchange(nullptr, std::memory_order_acquire);
            return take(b);
        }
        current = nullptr;
        usedUpBlock = true;
        retire(b);
    }
    Block* b = newBlock(bulkLoads > 0 || usedUpBlock);
    void* p = take(b);
    if (threadDone) {
        // Past this thread's clean-up: nothing would ever retire a kept block.
        retire(b);
        return p;
    }
    threadRetire.armed = true;
    current = b;
    return p;
}

} // namespace

ExtQVariantBulkNodes::ExtQVariantBulkNodes(bool on)
    : on(on)
{
    bulkLoads += on;
}

ExtQVariantBulkNodes::~ExtQVariantBulkNodes()
{
    bulkLoads -= on;
}

void* ExtQVariant::operator new(std::size_t size)
{
    if (size != SlotSize)
        return ::operator new(size);
    Block* b = current;
    if (b && (b->local || b->bump != b->end))
        return take(b);
    return allocateSlow();
}

void ExtQVariant::operator delete(void* node, std::size_t size) noexcept
{
    if (!node)
        return;
    if (size != SlotSize) {
        ::operator delete(node);
        return;
    }
    Block* b = blockOf(node);
    auto* s = static_cast<FreeSlot*>(node);
    if (b == current) {
        s->next = b->local;
        b->local = s;
        --b->allocated;
        POOL_POISON(s, SlotSize);
        return;
    }
    FreeSlot* head = b->remote.load(std::memory_order_relaxed);
    do {
        s->next = head;
    } while (!b->remote.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
    if (b->balance.fetch_sub(1, std::memory_order_acq_rel) == 1)
        unmapBlock(b);
}
