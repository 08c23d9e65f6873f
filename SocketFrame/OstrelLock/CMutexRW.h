#pragma once

// Read/write lock shared by the libraries of the system. Writers are preferred:
// once a writer waits, new readers wait behind it. Not recursive.

#include <memory>

namespace OstrelCore {

class SharableMutex;

class CMutexRW
{
public:
    CMutexRW();
    ~CMutexRW();
    CMutexRW(const CMutexRW &) = delete;
    CMutexRW &operator=(const CMutexRW &) = delete;

    // Makes a fresh mutex the one held; the previous one is released.
    void Init();

    // Each returns false when the underlying mutex reported an error; the error
    // text is written to standard output and no lock is held then.
    bool RDLock();
    bool RWLock();
    bool UnLockRD();
    bool UnLockWR();

private:
    std::shared_ptr<SharableMutex> m_mutex;
};

// Scoped write guard: locks on lock(), unlocks on unlock() or destruction.
class CMutexLockRW
{
public:
    explicit CMutexLockRW(CMutexRW *mutex);
    virtual ~CMutexLockRW();
    virtual void lock();
    virtual void unlock();

    // For callers that took RWLock() themselves and hand the release to the guard.
    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

private:
    CMutexRW *m_mutex;
    bool m_locked = false;
};

// Scoped read guard.
class CMutexLockRD
{
public:
    explicit CMutexLockRD(CMutexRW *mutex);
    virtual ~CMutexLockRD();
    virtual void lock();
    virtual void unlock();

    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

private:
    CMutexRW *m_mutex;
    bool m_locked = false;
};

} // namespace OstrelCore
