#include "CMutexRW.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace OstrelCore;
using namespace std::chrono_literals;

namespace {

// Waits until cond holds or two seconds pass.
template <typename F>
bool eventually(F cond)
{
    for (int i = 0; i < 400; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

} // namespace

TEST(CMutexRW, ReadersShareWriterWaitsAndBlocksLaterReaders)
{
    CMutexRW mutex;
    std::atomic<int> step{0};
    std::vector<int> order;
    std::mutex orderLock;
    auto record = [&](int what) {
        std::lock_guard<std::mutex> g(orderLock);
        order.push_back(what);
    };

    // Two readers hold the lock together.
    ASSERT_TRUE(mutex.RDLock());
    ASSERT_TRUE(mutex.RDLock());

    std::atomic<bool> writerIn{false}, readerIn{false};
    std::thread writer([&] {
        CMutexLockRW guard(&mutex);
        guard.lock();
        writerIn = true;
        record(1);
        std::this_thread::sleep_for(50ms);
        record(2);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(writerIn) << "writer must wait for both readers";

    // A reader arriving while the writer waits must queue behind it.
    std::thread lateReader([&] {
        CMutexLockRD guard(&mutex);
        guard.lock();
        readerIn = true;
        record(3);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(readerIn) << "a waiting writer stops new readers";

    mutex.UnLockRD();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(writerIn) << "one reader still holds the lock";
    mutex.UnLockRD();

    writer.join();
    lateReader.join();
    EXPECT_TRUE(writerIn);
    EXPECT_TRUE(readerIn);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(CMutexRW, WriterExcludesWriter)
{
    CMutexRW mutex;
    std::atomic<int> inside{0}, maxInside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                CMutexLockRW guard(&mutex);
                guard.lock();
                const int now = ++inside;
                int seen = maxInside;
                while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                }
                --inside;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(maxInside, 1);
}

TEST(CMutexRW, GuardsReleaseExactlyOnce)
{
    CMutexRW mutex;
    {
        CMutexLockRW unused(&mutex); // never locked: gives nothing up
    }
    {
        CMutexLockRD reader(&mutex);
        reader.lock();
        reader.lock(); // second lock on a locked guard does nothing
        EXPECT_TRUE(reader.isLocked());
        reader.unlock();
        EXPECT_FALSE(reader.isLocked());
    } // destructor gives nothing up again
    {
        // A caller that took the lock itself hands the release to the guard.
        ASSERT_TRUE(mutex.RWLock());
        CMutexLockRW guard(&mutex);
        guard.setLocked(true);
    }
    // Were any release done twice or missed, this would hang or fail.
    std::atomic<bool> got{false};
    std::thread t([&] {
        CMutexLockRW guard(&mutex);
        guard.lock();
        got = true;
    });
    EXPECT_TRUE(eventually([&] { return got.load(); }));
    t.join();
}
