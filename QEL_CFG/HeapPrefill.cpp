#include "HeapPrefill.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// The heap grows by this much beyond each request while the helper runs:
// room the helper fills while the loading thread works in what it has.
constexpr std::size_t GrowthStep = std::size_t(64) << 20;
// glibc's own step.
constexpr std::size_t UsualGrowthStep = std::size_t(128) << 10;
// Blocks up to this size come from the heap instead of a mapping of their
// own (which the helper would not see): glibc's largest dynamic threshold.
constexpr std::size_t HeapBlockLimit = std::size_t(32) << 20;
// One populate call at most: the helper looks at its stop flag in between.
constexpr std::size_t FillStep = std::size_t(2) << 20;
// How often the helper looks at the heap's end while it grows, and after it
// stayed the same for IdleLooks looks (a dialog waiting for the user).
constexpr std::chrono::milliseconds LookInterval{1};
constexpr std::chrono::milliseconds IdleLookInterval{50};
constexpr int IdleLooks = 1000;

uintptr_t heapEnd()
{
    return uintptr_t(syscall(SYS_brk, 0));
}

} // namespace

struct HeapPrefill::Helper
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable progress;
    bool stopping = false;
    bool ended = false;
    // The heap's end when the helper was made: the pages below it are
    // resident or not the loading's (the last one may be partly in use).
    uintptr_t start = 0;
    uintptr_t filledUpTo = 0;
    std::thread thread;

    bool stopRequested()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }

    void run()
    {
        fill();
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        progress.notify_all();
    }

    void fill()
    {
        const uintptr_t pageMask = uintptr_t(sysconf(_SC_PAGESIZE)) - 1;
        uintptr_t filled = start;
        int unchangedLooks = 0;
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            lock.unlock();
            const uintptr_t end = heapEnd() & ~pageMask;
            unchangedLooks = end == filled ? unchangedLooks + 1 : 0;
            // A heap that shrank has given those pages back.
            if (end < filled)
                filled = end;
            while (filled < end && !stopRequested()) {
                const std::size_t size = std::min<std::size_t>(FillStep, end - filled);
                // Populating maps zero pages only where none is yet: what
                // the heap holds stays as it is. Pages it fails on (the heap
                // shrank meanwhile) fault in on first use; a system without
                // it ends the helper.
                if (madvise(reinterpret_cast<void*>(filled), size, MADV_POPULATE_WRITE) != 0) {
                    if (errno == EINVAL)
                        return;
                    filled = end;
                    break;
                }
                filled += size;
            }
            lock.lock();
            filledUpTo = filled;
            progress.notify_all();
            wake.wait_for(lock, unchangedLooks < IdleLooks ? LookInterval : IdleLookInterval,
                          [this] { return stopping; });
        }
    }
};

HeapPrefill::HeapPrefill()
{
    // Without a heap that grows by the break there is nothing to fill.
    if (heapEnd() == uintptr_t(-1) || heapEnd() == 0)
        return;
    mallopt(M_MMAP_THRESHOLD, int(HeapBlockLimit));
    mallopt(M_TOP_PAD, int(GrowthStep));
    m_helper = std::make_unique<Helper>();
    m_helper->start = heapEnd() & ~(uintptr_t(sysconf(_SC_PAGESIZE)) - 1);
    m_helper->filledUpTo = m_helper->start;
    Helper* helper = m_helper.get();
    m_helper->thread = std::thread([helper] { helper->run(); });
}

void HeapPrefill::waitForFill()
{
    if (!m_helper)
        return;
    const uintptr_t pageMask = uintptr_t(sysconf(_SC_PAGESIZE)) - 1;
    const uintptr_t end = heapEnd() & ~pageMask;
    std::unique_lock<std::mutex> lock(m_helper->mutex);
    // A heap that shrank meanwhile is filled up to its new end.
    m_helper->progress.wait(lock, [&] {
        return m_helper->ended || m_helper->filledUpTo >= std::min(end, heapEnd() & ~pageMask);
    });
}

HeapPrefill::~HeapPrefill()
{
    stop();
}

void HeapPrefill::stop()
{
    if (!m_helper)
        return;
    {
        std::lock_guard<std::mutex> lock(m_helper->mutex);
        m_helper->stopping = true;
    }
    m_helper->wake.notify_all();
    m_helper->thread.join();
    m_helper.reset();
    mallopt(M_TOP_PAD, int(UsualGrowthStep));
}
