// The apartments of threads: a FIFO queue per thread that other threads post
// calls to and the thread itself runs from its message loop.
#include "vcom.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// Holds the calls posted to one thread until that thread pumps them. Posting appends under the
// mutex and wakes the pump, which takes calls from the front and runs them with TRUE. Once the
// owner leaves, the apartment is closed and calls get FALSE instead, so a callback can free its
// context either way. The reference count lets other threads keep a handle after the owner has
// gone.
struct vcomApartment {
    struct Call {
        void (*fn)(void*, BOOL);
        void* context;
    };

    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Call> queue;
    bool open = true;
    int refs = 1;

    // The queue is swapped out first because the callbacks run without the lock; one that posts or
    // releases here would otherwise deadlock on the mutex.
    void close()
    {
        std::deque<Call> dropped;
        {
            std::lock_guard<std::mutex> guard(mutex);
            open = false;
            dropped.swap(queue);
        }
        for (const Call& c : dropped)
            c.fn(c.context, FALSE);
    }
};

namespace {

void release(vcomApartment* a)
{
    bool last;
    {
        std::lock_guard<std::mutex> guard(a->mutex);
        last = --a->refs == 0;
    }
    // Deletes after the guard has gone, since it would otherwise unlock a destroyed mutex.
    if (last)
        delete a;
}

// The calling thread's apartment, made on first use; closed when the thread
// leaves it (last CoUninitialize) or ends.
struct ThreadApartment {
    vcomApartment* apartment = nullptr;
    vcomApartment* get()
    {
        if (!apartment)
            apartment = new vcomApartment;
        return apartment;
    }
    void leave()
    {
        if (!apartment)
            return;
        apartment->close();
        release(apartment);
        // A later get() on this thread then makes a new apartment.
        apartment = nullptr;
    }
    ~ThreadApartment() { leave(); }
};

thread_local ThreadApartment threadApartment;

} // namespace

void vcomLeaveThreadApartment()
{
    threadApartment.leave();
}

extern "C" {

vcomApartment* vcomCurrentApartment()
{
    vcomApartment* a = threadApartment.get();
    std::lock_guard<std::mutex> guard(a->mutex);
    // The caller owns this reference and returns it with vcomApartmentRelease.
    ++a->refs;
    return a;
}

void vcomApartmentRelease(vcomApartment* apartment)
{
    if (apartment)
        release(apartment);
}

BOOL vcomApartmentPost(vcomApartment* apartment, void (*fn)(void*, BOOL), void* context)
{
    if (!fn)
        return FALSE;
    if (apartment) {
        std::lock_guard<std::mutex> guard(apartment->mutex);
        if (apartment->open) {
            apartment->queue.push_back({fn, context});
            apartment->posted.notify_one();
            return TRUE;
        }
    }
    // Runs on the posting thread, also for a null apartment.
    fn(context, FALSE);
    return FALSE;
}

unsigned VcomPumpMessages(unsigned timeoutMs)
{
    vcomApartment* a = threadApartment.get();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned ran = 0;
    for (;;) {
        vcomApartment::Call call;
        {
            std::unique_lock<std::mutex> guard(a->mutex);
            if (a->queue.empty()) {
                // Waits only while nothing has run yet; afterwards an empty queue ends the pump.
                if (ran > 0)
                    return ran;
                if (!a->posted.wait_until(guard, deadline, [a] { return !a->queue.empty(); }))
                    return ran;
            }
            call = a->queue.front();
            a->queue.pop_front();
        }
        // Called without the lock, so it may post to this apartment.
        call.fn(call.context, TRUE);
        ++ran;
        if (std::chrono::steady_clock::now() >= deadline)
            return ran;
    }
}

} // extern "C"
