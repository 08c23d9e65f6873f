#pragma once

// Internal to the library: the manager's write lock, taken through a guard
// that remembers on its thread which manager's lock the thread holds, so an
// operation that the manager's own locked paths and users both call can
// tell whether it must take the lock itself.

#include "CMutexRW.h"

namespace Velmar {

class ManagerLock
{
public:
    ManagerLock(OstrelCore::CMutexRW* lock, const void* owner)
        : m_guard(lock)
        , m_owner(owner)
    {
    }
    ~ManagerLock() { unlock(); }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

    void lock()
    {
        if (m_locked)
            return;
        m_guard.lock();
        m_previous = s_holder;
        s_holder = m_owner;
        m_locked = true;
    }

    void unlock()
    {
        if (!m_locked)
            return;
        s_holder = m_previous;
        m_locked = false;
        m_guard.unlock();
    }

    static bool heldBy(const void* owner) { return s_holder == owner; }

private:
    static inline thread_local const void* s_holder = nullptr;

    OstrelCore::CMutexLockRW m_guard;
    const void* m_owner;
    const void* m_previous = nullptr;
    bool m_locked = false;
};

} // namespace Velmar
