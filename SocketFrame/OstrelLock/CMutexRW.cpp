/*
 * Implements the read/write lock on a Boost interprocess sharable mutex: readers hold it together,
 * a writer holds it alone. Every lock and unlock call runs through one wrapper that turns a thrown
 * exception into a printed line and a false result.
 */
#include "CMutexRW.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/interprocess_sharable_mutex.hpp>

#include <exception>
#include <iostream>

namespace OstrelCore {

// A type of its own lets the header forward-declare it and stay free of Boost includes.
class SharableMutex : public boost::interprocess::interprocess_sharable_mutex
{
};

namespace {

template <typename Op>
bool guarded(const char *what, Op op)
{
    try {
        op();
        return true;
    } catch (const std::exception &e) {
        std::cout << what << e.what() << std::endl;
    } catch (...) {
        std::cout << what << "unknown error" << std::endl;
    }
    return false;
}

} // namespace

CMutexRW::CMutexRW()
{
    Init();
}

CMutexRW::~CMutexRW() = default;

void CMutexRW::Init()
{
    m_mutex = std::make_shared<SharableMutex>();
}

bool CMutexRW::RDLock()
{
    return guarded("RDLock ", [this] { m_mutex->lock_sharable(); });
}

bool CMutexRW::RWLock()
{
    return guarded("RWLock ", [this] { m_mutex->lock(); });
}

bool CMutexRW::UnLockRD()
{
    return guarded("UnLockRD ", [this] { m_mutex->unlock_sharable(); });
}

bool CMutexRW::UnLockWR()
{
    return guarded("UnLockWR ", [this] { m_mutex->unlock(); });
}

} // namespace OstrelCore
