/*
 * Runs a set of timed tasks and one main task on a thread of its own. A pass of Execute first runs
 * the tasks that are due, then one step of the main task, then pauses for the period unless more
 * input is waiting. Other threads steer it through the atomic stop flag, which Start clears and
 * Stop and Wait set. Task state and the activity time sit behind read-write locks.
 */
#include "CLoop.h"

#include <LogContext.h>

#include <boost/thread/thread.hpp>

#include <thread>

namespace iec {

namespace {
std::atomic<int> g_loopCounter{0};
constexpr std::int64_t kStopSliceMs = 50;
} // namespace

void sleepMs(std::int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CTask::CTask(std::int64_t intervalMs, LogContext *log, bool startNow) : m_interval(intervalMs), m_log(log)
{
    m_start = Clock::now();
    if (startNow) {
        start();
    } else {
        m_lock.RWLock();
        m_active = false;
        m_lock.UnLockWR();
    }
}

CTask::~CTask() = default;

void CTask::restartClock()
{
    m_lock.RWLock();
    m_start = Clock::now();
    m_lock.UnLockWR();
}

void CTask::start()
{
    restartClock();
    m_lock.RWLock();
    // An interval of 0 leaves the task inactive unless m_everyPass is set. The constructor calls
    // this before a derived class can set that flag, so an every-pass task has to be started again
    // afterwards.
    m_active = m_interval != 0 || m_everyPass;
    m_lock.UnLockWR();
}

void CTask::stop()
{
    m_lock.RWLock();
    m_active = false;
    m_lock.UnLockWR();
}

// Zero or less means due: an interval of 500 with 620 ms elapsed gives -120. The 1000 for an
// inactive task keeps Execute from taking it as due.
std::int64_t CTask::remaining(Clock::time_point now)
{
    m_lock.RDLock();
    std::int64_t r = 1000;
    if (m_active) {
        r = m_everyPass ? 0
                        : m_interval - std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count();
    }
    m_lock.UnLockRD();
    return r;
}

bool CTask::isActive()
{
    m_lock.RDLock();
    const bool a = m_active;
    m_lock.UnLockRD();
    return a;
}

bool CTask::mayRun(bool ready)
{
    m_lock.RDLock();
    const bool r = m_active && (ready || !needsConnection);
    m_lock.UnLockRD();
    return r;
}

std::int64_t CTask::interval()
{
    m_lock.RDLock();
    const std::int64_t i = m_interval;
    m_lock.UnLockRD();
    return i;
}

CLoop::CLoop(CProtocol *protocol, LogContext *log, std::int64_t periodMs)
    : period(periodMs), m_log(log), m_id(g_loopCounter++), m_protocol(protocol)
{
    if (m_log)
        m_log->setName("IEC104 " + std::to_string(m_id));
    m_activity = Clock::now();
}

CLoop::~CLoop()
{
    Wait();
}

// Execute walks m_tasks without a lock, so tasks have to be added before the thread starts. The
// clock restarts so that time spent before the task was added does not count.
void CLoop::Add(CTask *task)
{
    LogLine(m_log, 7) << "CLoop::Add ID" << m_id;
    m_tasks.insert(task);
    task->restartClock();
}

bool CLoop::Execute()
{
    // The stop flag is cleared by Start, before the thread exists: clearing it
    // here would lose a Stop that came in first and leave Wait joining forever.
    LogLine(m_log, 7) << "CLoop::Execute ID=" << m_id;
    while (mainTask && !m_stop) {
        try {
            touch();
            Clock::time_point now = Clock::now();
            const bool ready = mainTask->isReady();
            for (CTask *task : m_tasks) {
                if (m_stop)
                    break;
                if (!task->mayRun(ready) || task->remaining(now) > 0)
                    continue;
                // Stopping before Act lets the task start itself again from within. With a true
                // result the interval counts from the end of Act, not from its beginning.
                task->stop();
                if (task->Act())
                    task->start();
                now = Clock::now();
                touch();
            }
            mainTask->step();
            touch();
            if (!mainTask->wantsNextPassNow())
                sleepMs(period);
        } catch (...) {
            LogLine(m_log, 7) << "CLoop::Execute exception ID" << m_id;
            // The pause keeps a repeated exception from spinning the thread.
            sleepMs(period);
        }
    }
    // Runs on the loop's thread once the passes have ended, also when there was no main task.
    if (exitTask)
        exitTask->Act();
    return mainTask != nullptr;
}

void CLoop::Stop()
{
    LogLine(m_log, 7) << "CLoop::Stop ID" << m_id;
    m_stop = true;
}

// Joins the thread, so it has to be called from a different one.
void CLoop::Wait()
{
    LogLine(m_log, 7) << "CLoop::Wait ID" << m_id;
    m_stop = true;
    m_waitLock.RDLock();
    m_waitLock.UnLockRD();
    if (m_thread && m_thread->joinable())
        m_thread->join();
    m_thread.reset();
}

void CLoop::Start()
{
    LogLine(m_log, 7) << "CLoop::Start ID" << m_id;
    Stop();
    Wait();
    m_stop = false;
    m_thread.reset(new boost::thread([this] { Execute(); }));
}

bool CLoop::sleepUnlessStopped(std::int64_t ms) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return true;
        // A wait of 120 ms sleeps 50, 50 and 20, so a stop is noticed after about one slice.
        sleepMs(std::min(left, kStopSliceMs));
    }
    return false;
}

void CLoop::touch()
{
    m_activityLock.RWLock();
    m_activity = Clock::now();
    m_activityLock.UnLockWR();
}

Clock::time_point CLoop::lastActivity()
{
    m_activityLock.RDLock();
    const auto t = m_activity;
    m_activityLock.UnLockRD();
    return t;
}

} // namespace iec
