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

namespace detail {

// Scoped guard: takes the lock on lock(), gives it up on unlock() or destruction.
template <bool (CMutexRW::*Take)(), bool (CMutexRW::*Give)()>
class CMutexGuard
{
public:
    explicit CMutexGuard(CMutexRW *mutex)
        : m_mutex(mutex)
    {
    }
    virtual ~CMutexGuard()
    {
        // Non-virtual call on purpose: a derived part is already gone here.
        CMutexGuard::unlock();
    }
    CMutexGuard(const CMutexGuard &) = delete;
    CMutexGuard &operator=(const CMutexGuard &) = delete;

    virtual void lock()
    {
        if (!m_locked && m_mutex)
            m_locked = (m_mutex->*Take)();
    }
    virtual void unlock()
    {
        if (!m_locked)
            return;
        (m_mutex->*Give)();
        m_locked = false;
    }

    // For callers that took the lock themselves and hand the release to the guard.
    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

private:
    CMutexRW *m_mutex;
    bool m_locked = false;
};

} // namespace detail

// Scoped write guard.
class CMutexLockRW : public detail::CMutexGuard<&CMutexRW::RWLock, &CMutexRW::UnLockWR>
{
public:
    using CMutexGuard::CMutexGuard;
};

// Scoped read guard.
class CMutexLockRD : public detail::CMutexGuard<&CMutexRW::RDLock, &CMutexRW::UnLockRD>
{
public:
    using CMutexGuard::CMutexGuard;
};

} // namespace OstrelCore
