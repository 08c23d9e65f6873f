// The control cycle of the connection manager: start and stop, connection
// attempts with the two handshakes, the liveness check, the teardown.

#include "CorbaMainObjectSingleton.h"
#include "CallbackAccessors.h"
#include "ManagerLock.h"
#include "CorbaReports.h"
#include "CorbaServiceLookup.h"

#include "BuildStamp.h"
#include "UsecTime.h"

#include <omniORB4/BiDirPolicy.h>

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

REGISTER_BUILD_STAMP()

namespace {

typedef std::lock_guard<std::mutex> MemberGuard;

const char* const kTagSyncNotFound = "CORBA  VelmarServer is not find ";
const char* const kLocatorNotFound = "CORBA  VelmarIORLocator is not find ";
const char* const kScadaNotFound = "CORBA SCADAServer is not find ";

// Writes the not-found line to the standard error stream and the trace.
void reportMissing(const char* line, const std::string& trace, const std::string& address)
{
    // The address follows the text directly, which is why the not-found constants end in a space.
    std::cerr << line << address << std::endl;
    Velmar::traceLine(trace + address);
}

// Gives up one reference to a servant. Null is accepted because a teardown can run before a
// callback servant exists, and exceptions are swallowed so that the rest of the teardown still
// runs.
void releaseServant(PortableServer::ServantBase* servant)
{
    if (!servant)
        return;
    try {
        servant->_remove_ref();
    } catch (...) {
    }
}

std::string& scadaServerIor()
{
    static std::string text;
    return text;
}
// Guards the text behind scadaServerIor(), which connectSocketV2 writes and probeServer reads for
// its failure reason.
std::mutex g_scadaIorMutex;

} // namespace

namespace Velmar {

// Appends one timestamped line to AEMessage.log. The file is opened and closed for each line, and
// a failed open drops the line silently.
void traceLine(const std::string& text)
{
    // Evaluated once, at the first call: tracing is on when AEMessage.lg can be opened in the
    // working directory at that moment. Creating or removing that file later changes nothing until
    // the process restarts.
    static const bool enabled = std::ifstream("AEMessage.lg").is_open();
    if (!enabled)
        return;
    std::ofstream out("AEMessage.log", std::ios::app);
    if (!out)
        return;
    UsecTime now(true);
    now.invalid = false;
    out << now.toString(true, true) << ": Debug: " << text << '\n';
}

// Puts an IPv6 address in brackets so that its colons cannot be taken for the port separator:
// "::1" becomes "[::1]", while a host name or an already bracketed address comes back unchanged.
// Every other text with a colon is bracketed too, so the caller must pass a host without a port.
std::string corbalocHost(const std::string& address)
{
    if (address.find(':') == std::string::npos || (!address.empty() && address.front() == '['))
        return address;
    return "[" + address + "]";
}

} // namespace Velmar

// Subscribes both callbacks under the manager's lock. The first call starts the control thread,
// which reports the connection through the signal later. A later call on a live connection asks
// the new subscriber directly, because the signal for that connection has already been sent.
void CorbaMainObjectSingleton::Start(ConnectFunction onConnect, DisconnectFunction onDisconnect,
                                     boost::signals2::connection& connectHandle,
                                     boost::signals2::connection& disconnectHandle)
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    connectHandle = SubscribeOnConnect(onConnect);
    disconnectHandle = SubscribeOnDisconnect(onDisconnect);
    if (!m_running) {
        m_running = true;
        m_stopRequested = false;
        m_cursor = m_addresses.begin();
        m_controlThread.reset(new boost::thread(&CorbaMainObjectSingleton::ControlCycle, this));
        return;
    }
    // Without a live connection there is nothing to report yet; the next successful attempt
    // reaches this subscriber through the signal.
    if (m_state != 1)
        return;
    // A refusal by the new subscriber ends the connection for all subscribers, just as a false
    // answer to the signal does.
    if (!onConnect(GetCurrentIP()))
        disconnectSockets("connection error");
}

namespace {

const char stopReport[] = "CorbaMainObjectSingleton::Stop control thread not exit in 20s, detaching";

// A thread that does not end within 20 s is reported and let go; the
// manager goes on.
void joinOrDetach(boost::thread& thread, const char* report)
{
    if (!thread.try_join_for(boost::chrono::seconds(20))) {
        std::cerr << report << std::endl;
        thread.detach();
    }
}

} // namespace

// Ends the control thread without taking the manager's lock. The caller sets m_stopRequested
// first. The swap empties the member before the wait, so a second call finds no thread and
// returns.
void CorbaMainObjectSingleton::stopControlThread()
{
    boost::shared_ptr<boost::thread> thread;
    thread.swap(m_controlThread);
    if (!thread)
        return;
    // Wakes the thread from its pause between passes, so the join need not wait for the pause to
    // run out.
    thread->interrupt();
    joinOrDetach(*thread, stopReport);
}

// Works in two locked parts with the join between them. The flags and the thread handle are taken
// under the lock, and clearing m_running lets a later Start create a new thread.
void CorbaMainObjectSingleton::Stop()
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    m_running = false;
    m_stopRequested = true;
    boost::shared_ptr<boost::thread> thread;
    thread.swap(m_controlThread);
    // The control thread needs this lock to finish its pass. Holding it across the join would
    // block both sides until the 20 s limit.
    guard.unlock();

    if (thread) {
        thread->interrupt();
        joinOrDetach(*thread, stopReport);
    }

    guard.lock();
    // A control thread woken from its pause leaves the loop without a teardown, so the connection
    // is closed here.
    disconnectSockets("connection error");
    guard.unlock();
}

// Asks one subscriber about the current connection, outside the connect signal; a false answer
// ends the connection.
void CorbaMainObjectSingleton::TaskOnConnectFunc(ConnectFunction onConnect)
{
    Velmar::ManagerLock guard(&m_lock, this);
    guard.lock();
    if (!onConnect(GetCurrentIP()))
        disconnectSockets("connection error");
}

// Body of the control thread. Each pass holds the manager's lock throughout: it first carries out
// a deferred disconnect, then probes a live connection or tries one address, and last looks for an
// interruption. The lock is free only during the pause, so callers that need it may wait for a
// whole connection attempt.
void CorbaMainObjectSingleton::ControlCycle()
{
    while (!m_stopRequested) {
        Velmar::ManagerLock guard(&m_lock, this);
        guard.lock();

        std::string pendingReason;
        bool pending = false;
        {
            // The request is only copied here and carried out after the block, because
            // disconnectSockets takes this same non-recursive mutex.
            MemberGuard members(m_memberMutex);
            if (m_disconnectPending) {
                // Drops a request meant for an earlier connection. If it was made at generation 4
                // and another teardown has since raised the count to 5, the numbers differ and the
                // present connection stays up.
                pending = m_disconnectGeneration == m_generation;
                pendingReason = m_disconnectReason;
                m_disconnectPending = false;
            }
        }
        if (pending)
            disconnectSockets(pendingReason);

        // The states are 0 for disconnected, 1 for connected and 2 for connecting. After a
        // deferred disconnect the state is 0, so the same pass goes on to the next address. With
        // an empty address list the cursor is at the end and the pass only sleeps.
        if (m_state == 1) {
            checkAlive();
        } else if (m_state == 0 && m_cursor != m_addresses.end()) {
            const std::string address = m_cursor->first;
            if (Connect(address)) {
                bool accepted = false;
                try {
                    // The combiner stops at the first false answer and gives false when there are
                    // no slots, so a connection nobody subscribed to is closed at once.
                    accepted = m_connectSignal(GetCurrentIP());
                } catch (const boost::thread_interrupted&) {
                    // An interruption is a request to end the thread, not a subscriber's refusal,
                    // so it must not be caught by the handler below. Boost ends the thread quietly
                    // when this exception leaves the thread function.
                    throw;
                } catch (...) {
                    // A subscriber that throws has not accepted the connection.
                    Velmar::reportCaughtException();
                }
                if (!accepted)
                    disconnectSockets("connect subscriber returned false");
            } else {
                // Connect may fail after CreateOrb has stored the ORB, for instance when no
                // locator object came back. This call destroys that ORB before the next attempt;
                // if Connect has already torn down, it finds no ORB left.
                disconnectSockets("connect failed");
            }
        }

        // Tests the request without throwing, so the connection can be closed in order before the
        // thread ends.
        if (boost::this_thread::interruption_requested()) {
            disconnectSockets("thread interruption");
            guard.unlock();
            break;
        }
        // Released before the pause, so that Stop, Start and the address list calls can get in
        // between passes.
        guard.unlock();
        try {
            // The sleep is an interruption point: an interrupt from Stop ends it with an
            // exception, which leaves the loop.
            boost::this_thread::sleep_for(boost::chrono::milliseconds(500));
        } catch (const boost::thread_interrupted&) {
            break;
        }
    }
}

// Makes one connection attempt; the control thread calls it with the manager's lock held. It
// creates the ORB, tries the second-version handshake and then the first on the same locator
// object, and on success starts the thread that runs the ORB. The connect signal is left to the
// caller.
bool CorbaMainObjectSingleton::Connect(const std::string& address)
{
    // The cursor moves on before the attempt, so the next attempt takes the following address
    // whether this one fails or is lost later. With A, B and C and the cursor at C, the increment
    // reaches the end and wraps to A; a single address is tried again and again. The first test
    // keeps the end iterator from being incremented.
    if (m_cursor == m_addresses.end() || ++m_cursor == m_addresses.end())
        m_cursor = m_addresses.begin();
    {
        MemberGuard members(m_memberMutex);
        m_currentAddress = address;
    }
    setState(2);

    CORBA::Object_var locator = CreateOrb(address);
    if (CORBA::is_nil(locator)) {
        setState(0);
        return false;
    }
    {
        MemberGuard members(m_memberMutex);
        // The version is set ahead of the handshake it stands for and lowered when that fails: 2,
        // then 1, then 0 when neither succeeds.
        m_idlVersion = 2;
    }
    if (!connectSocketV2(locator)) {
        {
            MemberGuard members(m_memberMutex);
            m_idlVersion = 1;
        }
        if (!connectSocketV1(locator)) {
            {
                MemberGuard members(m_memberMutex);
                m_idlVersion = 0;
            }
            // A waiting ORB shutdown (a user's disconnect now, or this one)
            // waits for references in use: none may be held across it.
            locator = CORBA::Object::_nil();
            disconnectSockets("connection error");
            return false;
        }
    }
    // The state becomes 1 before the subscribers are asked. IsConnected is therefore true inside
    // their callbacks, and a refusal leads to a teardown that also sends the disconnect signal.
    setState(1);
    boost::shared_ptr<boost::thread> thread(new boost::thread(&CorbaMainObjectSingleton::mainThread, this));
    boost::shared_ptr<boost::thread> former;
    {
        // Only the pointers are exchanged under the mutex; a former thread is detached after it is
        // released.
        MemberGuard members(m_memberMutex);
        former = m_orbThread;
        m_orbThread = thread;
    }
    if (former && former->joinable())
        former->detach();
    return true;
}

// Creates the ORB for one connection and turns the locator's address into an object reference.
// With "::1" and port 1234 the text is "corbaloc::[::1]:1234/VelmarIORLocator". Any exception is
// reported and gives nil.
CORBA::Object_var CorbaMainObjectSingleton::CreateOrb(const std::string& address)
{
    try {
        const std::string locator = "corbaloc::" + Velmar::corbalocHost(address) + ":"
            + std::to_string(m_locatorPort) + "/VelmarIORLocator";
        // Limits the ORB's outgoing connections to this address over TCP, with bidirectional use
        // allowed. The option table holds a pointer into this string, so the string must outlive
        // ORB_init.
        const std::string transportRule = address + " tcp,bidir";
        // The client's own endpoint takes the server's callbacks over the
        // client's connection only: it is never opened to the network.
        const char* options[][2] = {
            {"clientTransportRule", transportRule.c_str()},
            {"offerBiDirectionalGIOP", "1"},
            {"endPointPublish", "all(addr)"},
            {"clientCallTimeOutPeriod", "10000"},
            {"clientConnectTimeOutPeriod", "5000"},
            {"outConScanPeriod", "30"},
            {"inConScanPeriod", "30"},
            {"endPoint", "giop:tcp:127.0.0.1:"},
            {nullptr, nullptr},
        };
        int argc = 0;
        CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
        {
            MemberGuard members(m_memberMutex);
            // Stored before the locator text is resolved, so that a failure there still leaves
            // disconnectSockets an ORB to destroy.
            m_orb = CORBA::ORB::_duplicate(orb);
        }
        // Both values are in milliseconds, 5 s to connect and 10 s for a call, and match the
        // options above.
        omniORB::setClientConnectTimeout(5000);
        omniORB::setClientCallTimeout(10000);
        return orb->string_to_object(locator.c_str());
    } catch (...) {
        Velmar::reportCaughtException();
    }
    return CORBA::Object::_nil();
}

// Prepares the POA for the callback servants, with the policy that lets the server call back over
// the client's connection. The two results are stored last, so an exception on the way leaves
// those members as they were.
void CorbaMainObjectSingleton::createBidirPoa(CORBA::ORB_ptr orb)
{
    CORBA::Object_var rootObject = orb->resolve_initial_references("RootPOA");
    {
        MemberGuard members(m_memberMutex);
        m_rootPoaObject = CORBA::Object::_duplicate(rootObject);
    }
    PortableServer::POA_var root = PortableServer::POA::_narrow(rootObject);
    // The new POA shares the root's manager, so this one activation covers both.
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    CORBA::PolicyList policies;
    policies.length(1);
    CORBA::Any both;
    // The policy value must go into the Any as an unsigned short; the cast fixes the type that is
    // inserted.
    both <<= static_cast<CORBA::UShort>(BiDirPolicy::BOTH);
    policies[0] = orb->create_policy(BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE, both);
    // A second-version handshake that failed late left its POA on this ORB.
    PortableServer::POA_var bidir;
    try {
        // With false, no adapter activator is asked to create the POA; a missing one is signalled
        // by the exception handled below.
        bidir = root->find_POA("bidir", false);
    } catch (const PortableServer::POA::AdapterNonExistent&) {
        bidir = root->create_POA("bidir", manager, policies);
    }
    CORBA::Object_var currentObject = orb->resolve_initial_references("POACurrent");
    PortableServer::Current_var current = PortableServer::Current::_narrow(currentObject);
    MemberGuard members(m_memberMutex);
    // _retn hands the local reference over to the member, so no extra reference is left to
    // release.
    m_bidirPoa = bidir._retn();
    m_poaCurrent = current._retn();
}

// Handshake with the newer locator, which finds services by name. The locator, TagSync and
// SCADAServer are required, and lacking one returns false; TagSyncV2 and VelmarTool are optional.
// An exception is reported and also counts as failure, after which Connect tries connectSocketV1.
// Each reference is stored once resolved, so a failed handshake can leave some members set.
bool CorbaMainObjectSingleton::connectSocketV2(CORBA::Object_var object)
{
    const std::string address = GetCurrentIP();
    try {
        CORBA::ORB_var orb;
        VELMAR_ORB::VelmarIORLocatorX2_var locator = VELMAR_ORB::VelmarIORLocatorX2::_narrow(object);
        {
            MemberGuard members(m_memberMutex);
            m_locatorX2 = VELMAR_ORB::VelmarIORLocatorX2::_duplicate(locator);
        }
        // currentOrb returns a new reference, which this variable takes over and releases on every
        // way out.
        orb = currentOrb();
        if (CORBA::is_nil(locator)) {
            reportMissing(kLocatorNotFound, "connectSocketV2: VelmarIORLocator is not find, IP=", address);
            return false;
        }

        VELMAR_ORB::VelmarServer_var tagServer =
            Velmar::resolveService<VELMAR_ORB::VelmarServer>(orb, locator, "TagSync");
        {
            MemberGuard members(m_memberMutex);
            m_velmarServer = VELMAR_ORB::VelmarServer::_duplicate(tagServer);
        }
        if (CORBA::is_nil(tagServer)) {
            reportMissing(kTagSyncNotFound, "connectSocketV2: TagSync (VelmarServer) is not find, IP=", address);
            return false;
        }

        VELMAR_ORB::VelmarServerV2_var tagServerV2 =
            Velmar::resolveService<VELMAR_ORB::VelmarServerV2>(orb, locator, "TagSyncV2");
        {
            MemberGuard members(m_memberMutex);
            m_velmarServerV2 = VELMAR_ORB::VelmarServerV2::_duplicate(tagServerV2);
        }
        // Reported only: the handshake goes on, and GetVelmarServerV2 then hands out nil.
        if (CORBA::is_nil(tagServerV2))
            reportMissing("CORBA  VelmarServerV2 is not find ",
                          "connectSocketV2: TagSyncV2 (VelmarServerV2) is not find, IP=", address);

        createBidirPoa(orb);

        CORBA::String_var version = locator->VelmarVersion();
        {
            MemberGuard members(m_memberMutex);
            m_velmarVersion = version.in();
        }

        std::string scadaIor;
        VELMAR_ORB::SCADAServerX2_var scada =
            Velmar::resolveService<VELMAR_ORB::SCADAServerX2>(orb, locator, "SCADAServer", &scadaIor);
        {
            // Kept for probeServer, which adds it to the disconnect reason when a liveness call
            // fails.
            std::lock_guard<std::mutex> guard(g_scadaIorMutex);
            scadaServerIor() = scadaIor;
        }
        {
            MemberGuard members(m_memberMutex);
            m_scadaServerX2 = VELMAR_ORB::SCADAServerX2::_duplicate(scada);
        }
        if (CORBA::is_nil(scada)) {
            reportMissing(kScadaNotFound, "connectSocketV2: SCADAServer is not find, IP=", address);
            return false;
        }

        CORBA::String_var toolsIor = locator->GetServiceIOR("VelmarTool");
        // An empty IOR means the server offers no such service; m_tools is then left alone and the
        // handshake still succeeds.
        if (*toolsIor.in()) {
            CORBA::Object_var toolsObject = orb->string_to_object(toolsIor.in());
            VELMAR_ORB::VelmarTools_var tools = VELMAR_ORB::VelmarTools::_narrow(toolsObject);
            if (CORBA::is_nil(tools))
                std::cerr << "VelmarTool not supported" << address << std::endl;
            // Taken after the narrow, so no CORBA call runs under the mutex. A failed narrow
            // stores nil.
            MemberGuard members(m_memberMutex);
            m_tools = tools._retn();
        }
        return true;
    } catch (...) {
        Velmar::reportCaughtException();
    }
    return false;
}

// Fallback handshake with the older locator, which has one call per service instead of a lookup by
// name. It needs the locator, the tag server and the SCADA server, and runs on the ORB that the
// second-version attempt has already used.
bool CorbaMainObjectSingleton::connectSocketV1(CORBA::Object_var object)
{
    const std::string address = GetCurrentIP();
    try {
        CORBA::ORB_var orb;
        VELMAR_ORB::VelmarIORLocator_var locator = VELMAR_ORB::VelmarIORLocator::_narrow(object);
        {
            MemberGuard members(m_memberMutex);
            m_locator = VELMAR_ORB::VelmarIORLocator::_duplicate(locator);
        }
        orb = currentOrb();
        if (CORBA::is_nil(locator)) {
            reportMissing(kLocatorNotFound, "connectSocketV1: VelmarIORLocator is not find, IP=", address);
            return false;
        }

        CORBA::String_var tagIor = locator->GetVelmarServerIOR();
        CORBA::Object_var tagObject = Velmar::objectOf(orb, tagIor.in());
        VELMAR_ORB::VelmarServer_var tagServer = VELMAR_ORB::VelmarServer::_narrow(tagObject);
        {
            MemberGuard members(m_memberMutex);
            // Replaces whatever reference a failed second-version handshake left in this member.
            m_velmarServer = VELMAR_ORB::VelmarServer::_duplicate(tagServer);
        }
        if (CORBA::is_nil(tagServer)) {
            reportMissing(kTagSyncNotFound, "connectSocketV1: TagSync (VelmarServer) is not find, IP=", address);
            return false;
        }

        createBidirPoa(orb);
        {
            MemberGuard members(m_memberMutex);
            // This handshake asks the server for no version text, so GetVelmarVersion returns this
            // fixed one.
            m_velmarVersion = "prev. version";
        }

        CORBA::String_var scadaIor = locator->GetSCADAServerIOR();
        CORBA::Object_var scadaObject = Velmar::objectOf(orb, scadaIor.in());
        VELMAR_ORB::SCADAServer_var scada = VELMAR_ORB::SCADAServer::_narrow(scadaObject);
        {
            MemberGuard members(m_memberMutex);
            m_scadaServer = VELMAR_ORB::SCADAServer::_duplicate(scada);
        }
        if (CORBA::is_nil(scada)) {
            reportMissing(kScadaNotFound, "connectSocketV1: SCADAServer is not find, IP=", address);
            return false;
        }
        return true;
    } catch (...) {
        Velmar::reportCaughtException();
    }
    return false;
}

// Probes the live connection and tears it down on failure. probeServer fills the reason whenever
// it returns false, and the disconnect subscribers receive that text.
bool CorbaMainObjectSingleton::checkAlive()
{
    std::string step = "start";
    std::ostringstream buffer;
    std::string reason;
    if (probeServer(step, buffer, reason))
        return true;
    disconnectSockets(reason);
    return false;
}

// The liveness calls; false with the reason of the disconnect. The references
// it uses are released before the caller disconnects.
bool CorbaMainObjectSingleton::probeServer(std::string& step, std::ostringstream& buffer, std::string& reason)
{
    VELMAR_ORB::SCADAServerX2_var scadaX2;
    VELMAR_ORB::SCADAServer_var scada;
    VELMAR_ORB::MessageAccessor_var messages;
    VELMAR_ORB::ItemsAccessor_var items;
    int version = 0;
    {
        // Copying a _var duplicates its reference, so the calls below run without the mutex on
        // references of their own.
        MemberGuard members(m_memberMutex);
        scadaX2 = m_scadaServerX2;
        scada = m_scadaServer;
        messages = m_messageAccessor;
        items = m_itemsAccessor;
        version = m_idlVersion;
    }
    try {
        // The version tells which reference the handshake filled: connectSocketV2 sets the X2
        // server, connectSocketV1 the plain one.
        if (version == 2) {
            // Each step is named before its call, so that the reason built after an exception says
            // which call failed.
            step = "V2.CheckIsAlive";
            scadaX2->CheckIsAlive();
            if (m_masterOnly) {
                step = "V2.GetRedundanceStatus";
                // Any status other than MASTER ends the connection, so the control thread moves on
                // to the next address.
                if (scadaX2->GetRedundanceStatus() != VELMAR_ORB::MASTER) {
                    reason = "disconnect from slave";
                    return false;
                }
            }
        } else {
            step = "V1.CheckIsAlive";
            scada->CheckIsAlive();
            // The status is ignored here; only whether the call gets through matters. A failure is
            // reported under the step "V1.CheckIsAlive".
            scada->GetRedundanceStatus();
            if (m_masterOnly) {
                step = "V1.GetRedundanceStatus";
                if (scada->GetRedundanceStatus() != VELMAR_ORB::MASTER) {
                    reason = "disconnect from slave";
                    return false;
                }
            }
        }
        // The accessors may be nil on a working connection, so they are probed only when present.
        // Empty sequences exercise the calls without sending a message or asking for a tag.
        if (!CORBA::is_nil(messages)) {
            step = "MessageAccessor.SendMessages";
            messages->SendMessages(VELMAR_ORB::SeqMessages());
        }
        if (!CORBA::is_nil(items)) {
            step = "ItemAccessor.GetTags";
            VELMAR_ORB::SeqTagsValue_var answer = items->GetTags(VELMAR_ORB::SeqTagsId());
        }
        return true;
    } catch (...) {
        Velmar::reportCaughtException(&buffer);
    }
    std::string scadaIor;
    {
        std::lock_guard<std::mutex> guard(g_scadaIorMutex);
        scadaIor = scadaServerIor();
    }
    // A communication failure in the first call gives "checkAlive[V2.CheckIsAlive] Caught a
    // CORBA::COMM_FAILURE", a line end, and then the IOR text.
    reason = "checkAlive[" + step + "] " + buffer.str() + " SCADAServerIOR=" + scadaIor;
    return false;
}

// Tells whether the calling thread is serving a CORBA request. POACurrent answers get_POA only
// inside a request and throws otherwise. Without a current object, before the POA is prepared or
// after a teardown, the answer is false.
bool CorbaMainObjectSingleton::calledFromUpcall()
{
    PortableServer::Current_var current;
    {
        MemberGuard members(m_memberMutex);
        current = m_poaCurrent;
    }
    if (CORBA::is_nil(current))
        return false;
    try {
        PortableServer::POA_var poa = current->get_POA();
        return true;
    } catch (...) {
        return false; // NoContext: not inside a request
    }
}

// Closes the connection and brings the manager back to state 0. The subscribers are told first,
// while the server references are still there; then the references are dropped, the ORB is shut
// down and destroyed, its thread is joined and the servants are released. Locks are taken in the
// order manager, teardown, member. The call also works when there is no ORB.
void CorbaMainObjectSingleton::disconnectSockets(const std::string& reason)
{
    // The ORB cannot wait for its own shutdown inside a request it serves.
    if (calledFromUpcall()) {
        // Leaves the request for the control thread and returns with the connection still up. A
        // second request before the next pass replaces the reason.
        MemberGuard members(m_memberMutex);
        m_disconnectPending = true;
        m_disconnectGeneration = m_generation;
        m_disconnectReason = reason;
        return;
    }

    // A user's own call waits for the pass of the control thread: a teardown
    // during a connection attempt would wait for the attempt's references,
    // and the attempt for the teardown.
    Velmar::ManagerLock userCall(&m_lock, this);
    // The control thread, Start and Stop arrive here with the lock already held; only a direct
    // call has to take it.
    if (!Velmar::ManagerLock::heldBy(this))
        userCall.lock();

    // The mutex is recursive so that a subscriber calling back on this thread gets past it and
    // reaches the flag test; a plain mutex would block the thread on itself.
    std::lock_guard<std::recursive_mutex> teardown(m_teardownMutex);
    if (m_tearingDown)
        return; // a disconnect subscriber's own call
    // A teardown left half done would stay "connected" on a destroyed ORB
    // and refuse every later one: the join of the ORB's thread must not
    // throw on a caller's pending interruption (Stop's, on the control
    // thread), which stays pending for the caller's next interruption point.
    boost::this_thread::disable_interruption uninterrupted;
    struct TearingDown
    {
        bool& flag;
        explicit TearingDown(bool& f) : flag(f) { flag = true; }
        ~TearingDown() { flag = false; }
    } tearingDown(m_tearingDown);

    std::string address;
    {
        MemberGuard members(m_memberMutex);
        address = m_currentAddress;
        // Makes deferred requests recorded for this connection stale; ControlCycle compares the
        // numbers.
        ++m_generation;
    }
    // Only an established connection is announced as lost. A failed attempt arrives with state 2
    // or 0 and sends no signal.
    if (m_state == 1) {
        try {
            m_disconnectSignal(address, reason);
        } catch (...) {
            // A failing subscriber must not leave the connection half torn down.
            Velmar::reportCaughtException();
        }
    }

    {
        // The server's objects die with this connection: the next one, maybe
        // to a server without some of them, must not find them still there.
        MemberGuard members(m_memberMutex);
        m_locator = VELMAR_ORB::VelmarIORLocator::_nil();
        m_locatorX2 = VELMAR_ORB::VelmarIORLocatorX2::_nil();
        m_velmarServer = VELMAR_ORB::VelmarServer::_nil();
        m_velmarServerV2 = VELMAR_ORB::VelmarServerV2::_nil();
        m_scadaServer = VELMAR_ORB::SCADAServer::_nil();
        m_scadaServerX2 = VELMAR_ORB::SCADAServerX2::_nil();
        m_messageServer = VELMAR_ORB::MessageServer::_nil();
        m_itemsAccessor = VELMAR_ORB::ItemsAccessor::_nil();
        m_messageAccessor = VELMAR_ORB::MessageAccessor::_nil();
        m_tools = VELMAR_ORB::VelmarTools::_nil();
    }

    CORBA::ORB_var orb = currentOrb();
    try {
        if (!CORBA::is_nil(orb)) {
            {
                MemberGuard members(m_memberMutex);
                // The POA references must go before the shutdown as well. From here on
                // calledFromUpcall answers false.
                m_bidirPoa = PortableServer::POA::_nil();
                m_poaCurrent = PortableServer::Current::_nil();
            }
            // True makes the call wait for requests in progress. The member mutex is free at this
            // point because such a request may need it, for example in calledFromUpcall.
            orb->shutdown(true);
        }
    } catch (...) {
        std::cerr << "Unknown Exception _orb->shutdown: " << std::endl;
    }
    try {
        // Has its own try block, so a failed shutdown does not skip the destruction. CreateOrb
        // needs the old ORB gone to make a new one with other options.
        if (!CORBA::is_nil(orb))
            orb->destroy();
    } catch (...) {
        std::cerr << "Unknown Exception _orb->destroy: " << std::endl;
    }
    boost::shared_ptr<boost::thread> orbThread;
    CallbackMessageAccessorImpl* messageServant = nullptr;
    CallbackItemAccessorImpl* itemServant = nullptr;
    try {
        MemberGuard members(m_memberMutex);
        // A plain null pointer, because operator bool and currentOrb test the raw pointer.
        m_orb = CORBA::ORB_ptr(nullptr);
        // The servants and the thread are only taken out under the mutex. The join comes later
        // without it, since mainThread needs the mutex in currentOrb.
        std::swap(messageServant, m_messageServant);
        std::swap(itemServant, m_itemServant);
        orbThread.swap(m_orbThread);
    } catch (...) {
        std::cerr << "Unknown Exception _orb = NULL: " << std::endl;
    }
    // The shutdown makes run() return in that thread, so the join is normally short.
    if (orbThread && orbThread->joinable())
        joinOrDetach(*orbThread, "CorbaMainObjectSingleton::disconnectSockets main thread not exit in 20s, detaching");
    // The destroyed ORB's POA has let the servants go; the manager's own
    // references are the last ones.
    releaseServant(messageServant);
    releaseServant(itemServant);
    {
        MemberGuard members(m_memberMutex);
        m_rootPoaObject = CORBA::Object::_nil();
    }
    // Set last, so IsDisconnected does not turn true, nor a new attempt start, while parts of the
    // old connection remain.
    setState(0);
}

// Body of the ORB's thread: run() blocks until disconnectSockets shuts the ORB down. The local
// reference keeps the ORB object valid after m_orb is cleared. Exceptions stop here, because one
// leaving a thread function would end the process.
void CorbaMainObjectSingleton::mainThread()
{
    CORBA::ORB_var orb = currentOrb();
    try {
        if (!CORBA::is_nil(orb))
            orb->run();
    } catch (...) {
    }
}
