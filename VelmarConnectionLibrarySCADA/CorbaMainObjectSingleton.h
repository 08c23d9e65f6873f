#pragma once

// The process-wide connection to a controller's runtime server: an address
// list tried in turn, a control thread that connects and watches the
// connection, the ORB of the current connection with the thread that runs
// it, the server's objects handed out after the handshake, and the callback
// servants through which the server pushes tags and messages.
//
// omniORB keeps one ORB per process and every disconnect destroys it: the
// references handed out die with the connection, so fetch them again after
// each connect.

#include "VelmarConnectionExport.h"

#include "CMutexRW.h"
#include "LIBS/idl/Generated/VelmarServer.hh"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>

namespace boost {
class thread;
}

// Members of an exported class that stay inside the library.
#define VELMAR_CONNECTION_LOCAL __attribute__((visibility("hidden")))

class CallbackItemAccessorImpl;
class CallbackMessageAccessorImpl;

// Combiner of the connect signal: false with no slots; otherwise the slots are
// called in order while every one so far answered true.
template <typename T>
struct combineResultAND
{
    typedef T result_type;

    template <typename InputIterator>
    T operator()(InputIterator first, InputIterator last) const
    {
        if (first == last)
            return false;
        T result = *first;
        for (++first; result && first != last; ++first) {
            if (!*first)
                result = false;
        }
        return result;
    }
};

class VELMAR_CONNECTION_EXPORT CorbaMainObjectSingleton
{
public:
    typedef boost::function<bool(const std::string& address)> ConnectFunction;
    typedef boost::function<void(const std::string& address, const std::string& reason)> DisconnectFunction;
    typedef boost::signals2::signal<bool(const std::string& address), combineResultAND<bool>> ConnectSignal;
    typedef boost::signals2::signal<void(const std::string& address, const std::string& reason)> DisconnectSignal;

    static CorbaMainObjectSingleton& getInstance();

    CorbaMainObjectSingleton(const CorbaMainObjectSingleton&) = delete;
    CorbaMainObjectSingleton& operator=(const CorbaMainObjectSingleton&) = delete;

    void AddRef();
    void RemoveRef();
    void Start(ConnectFunction onConnect, DisconnectFunction onDisconnect, boost::signals2::connection& connectHandle,
               boost::signals2::connection& disconnectHandle);
    void Stop();

    void AddIPToConnectionList(const std::string& address);
    void ClearIPToConnectionList();
    void SetCorbaInitPort(int port);
    void ConnectToMasterOnly(bool masterOnly);

    boost::signals2::connection SubscribeOnConnect(ConnectFunction onConnect);
    boost::signals2::connection SubscribeOnDisconnect(DisconnectFunction onDisconnect);
    void UnsubscribeOnConnect(boost::signals2::connection handle);
    void UnsubscribeOnDisconnect(boost::signals2::connection handle);

    bool IsConnected() const;
    bool IsConnecting() const;
    bool IsDisconnected() const;
    explicit operator bool() const;
    CORBA::ORB_var& operator->();
    std::string GetCurrentIP() const;
    std::string GetVelmarVersion() const;
    int GetIDLVersion() const;

    VELMAR_ORB::VelmarServer_var GetVelmarServer() const;
    VELMAR_ORB::VelmarServerV2_var GetVelmarServerV2() const;
    VELMAR_ORB::SCADAServer_var GetSCADAServer() const;
    VELMAR_ORB::SCADAServerX2_var GetSCADAServerX2() const;
    VELMAR_ORB::MessageServer_var GetMessageServer() const;
    VELMAR_ORB::VelmarTools_var GetVelmarTools() const;
    PortableServer::POA_var GetPOA() const;
    VELMAR_ORB::ItemsAccessor_var& GetItemsAccessor();
    VELMAR_ORB::MessageAccessor_var& GetMessageAccessor();
    VELMAR_ORB::VelmarOPCProtocol_var GetVelmarOPCProtocol();

    bool CheckMessageServerIsPresent() const;
    bool connectMsgSocket();
    CallbackItemAccessorImpl* GetCallbackItemAccessor();
    CallbackMessageAccessorImpl* GetCallbackMessageAccessor();
    void SetCallbackToServ();
    void disconnectSockets(const std::string& reason);

protected:
    CorbaMainObjectSingleton();
    ~CorbaMainObjectSingleton();

    VELMAR_ORB::MessageServer_var QueryMessageServerV1();
    VELMAR_ORB::MessageServer_var QueryMessageServerV2();

    void ControlCycle();
    bool Connect(const std::string& address);
    CORBA::Object_var CreateOrb(const std::string& address);
    bool connectSocketV1(CORBA::Object_var object);
    bool connectSocketV2(CORBA::Object_var object);
    bool checkAlive();
    void mainThread();
    void TaskOnConnectFunc(ConnectFunction onConnect);

private:
    VELMAR_CONNECTION_LOCAL void createBidirPoa(CORBA::ORB_ptr orb);
    VELMAR_CONNECTION_LOCAL bool calledFromUpcall();
    VELMAR_CONNECTION_LOCAL bool probeServer(std::string& step, std::ostringstream& buffer, std::string& reason);
    VELMAR_CONNECTION_LOCAL void stopControlThread();
    VELMAR_CONNECTION_LOCAL void setState(int state);
    // A new reference to the ORB of the connection; nil when there is none.
    VELMAR_CONNECTION_LOCAL CORBA::ORB_ptr currentOrb() const;

    CORBA::ORB_var m_orb;
    int m_userCount = 0;
    std::map<std::string, int> m_addresses;
    std::map<std::string, int>::iterator m_cursor;
    std::atomic<bool> m_masterOnly{false};
    std::atomic<bool> m_stopRequested{false};
    bool m_running = false;
    int m_locatorPort = 1234;
    ConnectSignal m_connectSignal;
    DisconnectSignal m_disconnectSignal;
    VELMAR_ORB::VelmarIORLocator_var m_locator;
    VELMAR_ORB::VelmarIORLocatorX2_var m_locatorX2;
    VELMAR_ORB::VelmarServerV2_var m_velmarServerV2;
    VELMAR_ORB::VelmarServer_var m_velmarServer;
    VELMAR_ORB::SCADAServerX2_var m_scadaServerX2;
    VELMAR_ORB::MessageAccessor_var m_messageAccessor;
    VELMAR_ORB::MessageServer_var m_messageServer;
    VELMAR_ORB::ItemsAccessor_var m_itemsAccessor;
    VELMAR_ORB::VelmarTools_var m_tools;
    CallbackMessageAccessorImpl* m_messageServant = nullptr;
    CallbackItemAccessorImpl* m_itemServant = nullptr;
    PortableServer::POA_var m_bidirPoa;
    CORBA::Object_var m_rootPoaObject;
    VELMAR_ORB::SCADAServer_var m_scadaServer;
    int m_idlVersion = 0;
    std::string m_currentAddress;
    boost::shared_ptr<boost::thread> m_orbThread;
    boost::shared_ptr<boost::thread> m_controlThread;
    OstrelCore::CMutexRW m_lock;
    std::atomic<int> m_state{0};
    std::string m_velmarVersion;

    // Guards the members above that the unlocked operations read or write
    // (references, address, versions, servant pointers, the ORB thread). Held
    // only to copy or swap members, never across a CORBA call; taken after
    // the manager's lock.
    mutable std::mutex m_memberMutex;
    // One teardown at a time, also for a user's direct call during a pass;
    // taken after the manager's lock, before the member mutex.
    std::recursive_mutex m_teardownMutex;
    bool m_tearingDown = false;
    // Serialises the creation of the callback servants.
    std::mutex m_servantMutex;
    // Counts teardowns, so work begun on one connection is not kept for the next.
    unsigned m_generation = 0;
    // The POA's view of the calling thread, to tell the ORB's upcalls apart.
    PortableServer::Current_var m_poaCurrent;
    // A disconnect asked from an upcall, done by the control thread's next pass.
    bool m_disconnectPending = false;
    unsigned m_disconnectGeneration = 0;
    std::string m_disconnectReason;
};
