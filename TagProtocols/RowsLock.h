#pragma once

// The receiver's mutex held over rows that other threads read too. Qt's
// contended lock path is not instrumented, so a ThreadSanitizer build is
// told of the hand-over here; elsewhere this is a QMutexLocker.

#include <QMutex>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

class RowsLock
{
public:
    explicit RowsLock(QMutex& mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&m_mutex);
#endif
    }
    ~RowsLock()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(&m_mutex);
#endif
        m_mutex.unlock();
    }
    RowsLock(const RowsLock&) = delete;
    RowsLock& operator=(const RowsLock&) = delete;

private:
    QMutex& m_mutex;
};
