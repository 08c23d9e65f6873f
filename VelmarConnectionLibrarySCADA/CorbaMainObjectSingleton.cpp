/*
 * Holds the manager's single instance, its user count, address list, subscriptions and accessors,
 * while the connection itself is driven by the control thread. Calls that change the count, the
 * list or the port take the manager's lock and so wait for a running pass. Most getters take only
 * the member mutex and return a copy, so they can be used during a connection attempt. The last
 * RemoveRef stops a running control thread.
 */
#include "CorbaMainObjectSingleton.h"
#include "ManagerLock.h"
#include "CallbackAccessors.h"
#include "SignalHandles.h"

#include "BuildStamp.h"

#include <boost/thread/thread.hpp>

REGISTER_BUILD_STAMP()

namespace {

typedef std::lock_guard<std::mutex> MemberGuard;

// Copies a member while holding the mutex. The return value is built before the guard is released,
// so a concurrent teardown cannot change the member halfway through the copy.
template <class Var>
Var copyOf(std::mutex& mutex, const Var& member)
{
    MemberGuard guard(mutex);
    return member; // the holder's copy duplicates the reference
}

} // namespace

CorbaMainObjectSingleton& CorbaMainObjectSingleton::getInstance()
{
    // Created at the first call and destroyed at process exit, when the destructor stops the
    // control thread.
    static CorbaMainObjectSingleton instance;
    return instance;
}

CorbaMainObjectSingleton::CorbaMainObjectSingleton()
    : m_cursor(m_addresses.end())
{
    m_lock.Init();
}

CorbaMainObjectSingleton::~CorbaMainObjectSingleton()
{
    // A control thread still running at exit would work on a destroyed
    // object: stopped as Stop does, with Stop's report line.
    m_stopRequested = true;
    stopControlThread();
    disconnectSockets("connection error");
}

void CorbaMainObjectSingleton::AddRef()
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    ++m_userCount;
}

// Drops one user, and the last one stops the manager. A call without a matching AddRef takes the
// count from 0 to -1, and it is set back to 0.
void CorbaMainObjectSingleton::RemoveRef()
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    if (--m_userCount > 0)
        return;
    m_userCount = 0;
    if (!m_running)
        return;
    // Stop releases only its own hold on the lock while it joins the control thread, so this one
    // must be given up first.
    guard.unlock();
    Stop();
}

void CorbaMainObjectSingleton::AddIPToConnectionList(const std::string& address)
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    // Looked up before the insertion. A map insertion leaves iterators valid, so a cursor on an
    // entry stays there, and only one at the end moves to the first address.
    const bool atEnd = m_cursor == m_addresses.end();
    // A known address is not added twice. The map keeps the addresses in string order, which is
    // also the order in which they are tried.
    m_addresses.emplace(address, 1);
    if (atEnd)
        m_cursor = m_addresses.begin();
}

void CorbaMainObjectSingleton::ClearIPToConnectionList()
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    m_addresses.clear();
    // Clearing the map invalidates an iterator to an entry. At the end position the control cycle
    // makes no attempts until an address is added.
    m_cursor = m_addresses.end();
}

void CorbaMainObjectSingleton::SetCorbaInitPort(int port)
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    m_locatorPort = port;
}

void CorbaMainObjectSingleton::ConnectToMasterOnly(bool masterOnly)
{
    // Atomic, so no lock is needed; the next liveness check applies it, also to a connection
    // already made.
    m_masterOnly = masterOnly;
}

boost::signals2::connection CorbaMainObjectSingleton::SubscribeOnConnect(ConnectFunction onConnect)
{
    return m_connectSignal.connect(onConnect, boost::signals2::at_back);
}

boost::signals2::connection CorbaMainObjectSingleton::SubscribeOnDisconnect(DisconnectFunction onDisconnect)
{
    return m_disconnectSignal.connect(onDisconnect, boost::signals2::at_back);
}

void CorbaMainObjectSingleton::UnsubscribeOnConnect(boost::signals2::connection handle)
{
    Velmar::disconnectHandle(handle);
}

void CorbaMainObjectSingleton::UnsubscribeOnDisconnect(boost::signals2::connection handle)
{
    Velmar::disconnectHandle(handle);
}

bool CorbaMainObjectSingleton::IsConnected() const
{
    return m_state == 1;
}

bool CorbaMainObjectSingleton::IsConnecting() const
{
    return m_state == 2;
}

bool CorbaMainObjectSingleton::IsDisconnected() const
{
    return m_state == 0;
}

CorbaMainObjectSingleton::operator bool() const
{
    MemberGuard guard(m_memberMutex);
    return m_orb.in() != nullptr;
}

CORBA::ORB_var& CorbaMainObjectSingleton::operator->()
{
    return m_orb;
}

std::string CorbaMainObjectSingleton::GetCurrentIP() const
{
    return copyOf(m_memberMutex, m_currentAddress);
}

std::string CorbaMainObjectSingleton::GetVelmarVersion() const
{
    return copyOf(m_memberMutex, m_velmarVersion);
}

int CorbaMainObjectSingleton::GetIDLVersion() const
{
    MemberGuard guard(m_memberMutex);
    return m_idlVersion;
}

VELMAR_ORB::VelmarServer_var CorbaMainObjectSingleton::GetVelmarServer() const
{
    return copyOf(m_memberMutex, m_velmarServer);
}

VELMAR_ORB::VelmarServerV2_var CorbaMainObjectSingleton::GetVelmarServerV2() const
{
    return copyOf(m_memberMutex, m_velmarServerV2);
}

VELMAR_ORB::SCADAServer_var CorbaMainObjectSingleton::GetSCADAServer() const
{
    return copyOf(m_memberMutex, m_scadaServer);
}

VELMAR_ORB::SCADAServerX2_var CorbaMainObjectSingleton::GetSCADAServerX2() const
{
    return copyOf(m_memberMutex, m_scadaServerX2);
}

VELMAR_ORB::MessageServer_var CorbaMainObjectSingleton::GetMessageServer() const
{
    return copyOf(m_memberMutex, m_messageServer);
}

VELMAR_ORB::VelmarTools_var CorbaMainObjectSingleton::GetVelmarTools() const
{
    return copyOf(m_memberMutex, m_tools);
}

PortableServer::POA_var CorbaMainObjectSingleton::GetPOA() const
{
    return copyOf(m_memberMutex, m_bidirPoa);
}

VELMAR_ORB::ItemsAccessor_var& CorbaMainObjectSingleton::GetItemsAccessor()
{
    return m_itemsAccessor;
}

VELMAR_ORB::MessageAccessor_var& CorbaMainObjectSingleton::GetMessageAccessor()
{
    return m_messageAccessor;
}

// The caller owns the returned reference and normally puts it into an ORB_var. It keeps the ORB
// object valid while a teardown clears the member.
CORBA::ORB_ptr CorbaMainObjectSingleton::currentOrb() const
{
    MemberGuard guard(m_memberMutex);
    if (!m_orb.in())
        return CORBA::ORB::_nil();
    return CORBA::ORB::_duplicate(m_orb);
}

// Takes 0 for disconnected, 1 for connected and 2 for connecting, the values tested by the three
// state queries.
void CorbaMainObjectSingleton::setState(int state)
{
    m_state = state;
}
