#pragma once

// The thread of one IEC protocol instance: timed tasks, then one step of the
// main task, then the pass pause.

#include <CMutexRW.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>

class LogContext;

namespace boost {
class thread;
}

namespace iec {

class CProtocol;

using Clock = std::chrono::steady_clock;

class CTask
{
public:
    CTask(std::int64_t intervalMs, LogContext *log, bool start);
    virtual ~CTask();
    // True when the task is to run again.
    virtual bool Act() = 0;

    void restartClock();
    void start();
    void stop();
    // Milliseconds left; 1000 while inactive.
    std::int64_t remaining(Clock::time_point now);
    bool isActive();
    bool mayRun(bool ready);
    std::int64_t interval();

    bool needsConnection = true;

protected:
    // A task that is due on every pass while active, whatever its interval.
    bool m_everyPass = false;

private:
    std::int64_t m_interval;
    bool m_active = false;
    OstrelCore::CMutexRW m_lock;
    Clock::time_point m_start;

protected:
    LogContext *m_log;
};

class CMainTask
{
public:
    virtual ~CMainTask() = default;
    virtual void step() = 0;
    virtual bool isReady() { return true; }
    // True when the last step had more input at hand than it could take: the
    // next pass follows without the pause.
    virtual bool wantsNextPassNow() { return false; }
};

class CLoop
{
public:
    CLoop(CProtocol *protocol, LogContext *log, std::int64_t periodMs);
    ~CLoop();

    void Add(CTask *task);
    bool Execute();
    void Stop();
    void Wait();
    void Start();
    void touch();
    Clock::time_point lastActivity();

    bool stopRequested() const { return m_stop.load(); }
    // Sleeps up to ms, in slices, returning early once the loop is to stop.
    // False when it returned early.
    bool sleepUnlessStopped(std::int64_t ms) const;
    int id() const { return m_id; }

    CMainTask *mainTask = nullptr;
    CTask *exitTask = nullptr;
    std::int64_t period;

private:
    LogContext *m_log;
    int m_id;
    CProtocol *m_protocol;
    std::set<CTask *> m_tasks;
    std::atomic<bool> m_stop{false};
    OstrelCore::CMutexRW m_activityLock;
    Clock::time_point m_activity;
    OstrelCore::CMutexRW m_waitLock;
    std::unique_ptr<boost::thread> m_thread;
};

void sleepMs(std::int64_t ms);

} // namespace iec
