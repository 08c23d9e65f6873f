/*
 * Runs posted calls one at a time on a single worker thread and hands their apply functions back
 * to this object's thread in the same order. A call passes from queued through running to
 * finished, and the mutex guards all of that state. Once stop is called, no further call is
 * started or applied.
 */
#include "SerialCalls.h"

#include <QMetaObject>
#include <QPointer>

SerialCalls::SerialCalls(QObject* parent)
    : QObject(parent)
{
}

SerialCalls::~SerialCalls()
{
    stop();
}

void SerialCalls::postCall(std::function<void()> work, std::function<void()> apply)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped)
        return;
    queued.push_back({std::move(work), std::move(apply)});
    // Started on the first call, so a panel that never calls has no thread.
    if (!worker.joinable())
        worker = std::thread(&SerialCalls::run, this);
    wake.notify_one();
}

void SerialCalls::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopped || !queued.empty(); });
        if (stopped)
            return;
        Call call = std::move(queued.front());
        queued.pop_front();
        running = true;
        // Unlocked during the work, so postCall and busy don't wait for it; running keeps busy
        // true meanwhile.
        lock.unlock();
        if (call.work)
            call.work();
        lock.lock();
        running = false;
        if (stopped)
            return;
        finished.push_back(std::move(call.apply));
        QMetaObject::invokeMethod(this, "applyFinished", Qt::QueuedConnection);
    }
}

void SerialCalls::applyFinished()
{
    std::function<void()> apply;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped || finished.empty())
            return;
        apply = std::move(finished.front());
        finished.pop_front();
    }
    // The apply may delete this object (its owner closing).
    QPointer<SerialCalls> self(this);
    // Called without the lock, because an apply may post again and std::mutex is not recursive.
    if (apply)
        apply();
    if (self && !busy())
        emit idle();
}

void SerialCalls::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        queued.clear();
        finished.clear();
        wake.notify_all();
    }
    // Joined after unlocking, since run needs the mutex to see stopped. This waits for a work
    // function still running.
    if (worker.joinable())
        worker.join();
}

bool SerialCalls::busy() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return running || !queued.empty() || !finished.empty();
}
