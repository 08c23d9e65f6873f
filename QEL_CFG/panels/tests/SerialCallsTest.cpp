// The serial call runner: order, one call at a time, results on the owning
// thread, and nothing applied or left running once it is stopped.

#include "SerialCalls.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Upper bound in milliseconds for each wait here. The waits return as soon as their event arrives,
// so only a failing run takes the full 20 seconds.
constexpr int serialEventMs = 20000;

// A gate the test opens for a call blocked on the worker.
class SerialGate
{
public:
    // The flag is set under the lock and stays set, so a pass() that comes after open() finds it
    // true and returns at once.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }
    // Reports entry before blocking, so waitEntered() can return while the caller is still held
    // here.
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return opened; });
    }
    // Returns false when the timeout passes without any pass() call, so a stuck worker fails the
    // test and does not hang it.
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(serialEventMs), [this] { return entered; });
    }

private:
    std::mutex mutex;
    // Serves both waits, so each one checks its own flag and wakes with notify_all.
    std::condition_variable changed;
    bool opened = false;
    bool entered = false;
};

} // namespace

TEST(SerialCalls, RunsOneAtATimeOffTheOwningThreadAndAppliesInOrder)
{
    SerialCalls calls;
    QSignalSpy idle(&calls, &SerialCalls::idle);
    QThread* owner = QThread::currentThread();
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<bool> workOnOwner{false};
    std::vector<int> applied;
    bool applyOffOwner = false;

    constexpr int count = 20;
    for (int i = 0; i < count; ++i) {
        calls.post(
            [&, i] {
                const int now = ++inside;
                if (now > mostInside)
                    mostInside = now;
                if (QThread::currentThread() == owner)
                    workOnOwner = true;
                // Sleeps of 0, 1 and 2 ms in turn: calls that overlapped would finish out of order
                // and raise mostInside above 1.
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
                --inside;
                return i * 10;
            },
            [&](int value) {
                if (QThread::currentThread() != owner)
                    applyOffOwner = true;
                applied.push_back(value);
            });
    }
    // A void call keeps its place in the order.
    calls.post([] {}, [&] { applied.push_back(-1); });
    // The event loop has not run since the first post, so applies are still due even if the worker
    // is already through.
    EXPECT_TRUE(calls.busy());

    // wait() reports only a signal that arrives during the wait; the count covers one emitted
    // earlier.
    ASSERT_TRUE(idle.wait(serialEventMs) || idle.count() > 0);
    ASSERT_EQ(applied.size(), std::size_t(count + 1));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(applied[std::size_t(i)], i * 10);
    EXPECT_EQ(applied.back(), -1);
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_FALSE(workOnOwner.load());
    EXPECT_FALSE(applyOffOwner);
    EXPECT_FALSE(calls.busy());
}

TEST(SerialCalls, NothingIsAppliedOnceStoppedAndTheRunningCallIsWaitedFor)
{
    SerialGate gate;
    std::atomic<bool> firstDone{false};
    std::atomic<bool> queuedRan{false};
    int appliedCount = 0;
    {
        auto calls = std::make_unique<SerialCalls>();
        calls->post(
            [&] {
                gate.pass();
                firstDone = true;
            },
            [&] { ++appliedCount; });
        calls->post([&] { queuedRan = true; }, [&] { ++appliedCount; });
        // Without this wait the runner could be destroyed before its first call began, and
        // firstDone would rightly stay false.
        ASSERT_TRUE(gate.waitEntered());

        // The owner goes while its first call still runs on the worker.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.open();
        });
        // Blocks this thread until the running call ends, which is why the gate has to be opened
        // from another one.
        calls.reset();
        EXPECT_TRUE(firstDone.load()) << "destroyed before its running call ended";
        opener.join();
    }
    // Gives an apply that was wrongly left in the queue its chance to run, so that the zero count
    // below means something.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(queuedRan.load());
    EXPECT_EQ(appliedCount, 0);
}

TEST(SerialCalls, AFinishedResultWaitingForTheEventLoopIsDroppedByStop)
{
    SerialCalls calls;
    std::atomic<bool> done{false};
    bool applied = false;
    calls.post([&] { done = true; }, [&] { applied = true; });
    // The call ends on the worker, its apply waits for the event loop.
    while (!done)
        std::this_thread::yield();
    // No events were processed since the post, so the apply cannot have run before this stop.
    calls.stop();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(applied);

    // Posts after the stop are ignored.
    std::atomic<bool> later{false};
    calls.post([&] { later = true; }, [] {});
    EXPECT_FALSE(calls.busy());
    EXPECT_FALSE(later.load());
}

TEST(SerialCalls, AnApplyMayDeleteTheRunner)
{
    auto* calls = new SerialCalls;
    QObject::connect(calls, &SerialCalls::idle, [] { ADD_FAILURE() << "idle after deletion"; });
    bool second = false;
    // The runner is deleted inside its own apply with a second call posted, so it must not touch
    // its members after that apply returns.
    calls->post([] { return 1; }, [&](int) { delete calls; });
    calls->post([] {}, [&] { second = true; });
    QSignalSpy destroyed(calls, &QObject::destroyed);
    ASSERT_TRUE(destroyed.wait(serialEventMs) || destroyed.count() > 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(second);
}
