// The callback servants' creation and registration with the server, the
// message server and the OPC browser look-ups. None takes the manager's lock.

#include "CallbackAccessors.h"
#include "CorbaMainObjectSingleton.h"
#include "CorbaReports.h"
#include "CorbaServiceLookup.h"

#include "BuildStamp.h"

#include <iostream>

REGISTER_BUILD_STAMP()

namespace {

typedef std::lock_guard<std::mutex> MemberGuard;

// Drops a servant that never became the manager's: out of its POA first when
// it got in, then the creator's own reference. Errors change nothing here.
void discardServant(PortableServer::ServantBase* servant, PortableServer::POA_ptr poa, bool activated)
{
    // Without a successful activation there is no id to look up, so only the reference below is
    // dropped.
    if (activated && !CORBA::is_nil(poa)) {
        try {
            PortableServer::ObjectId_var id = poa->servant_to_id(servant);
            poa->deactivate_object(id);
        } catch (...) {
        }
    }
    try {
        // Deactivation gives back the POA's reference, this call the creator's. The servant is
        // destroyed when the last one goes, which can be later if a request is still running in
        // it.
        servant->_remove_ref();
    } catch (...) {
    }
}

} // namespace

// Creates the item servant on the first call and hands out the same one until the teardown. The
// pointer is borrowed: no reference is added for the caller. A failure returns nullptr and stores
// no servant, so the next call tries again from the start.
CallbackItemAccessorImpl* CorbaMainObjectSingleton::GetCallbackItemAccessor()
{
    // Held through the whole creation, remote calls included, so two callers cannot both register
    // a servant. m_memberMutex is taken inside it and only for short reads and writes; keep that
    // order.
    std::lock_guard<std::mutex> creating(m_servantMutex);
    unsigned generation = 0;
    {
        MemberGuard members(m_memberMutex);
        if (m_itemServant)
            return m_itemServant;
        // Remembers which connection the work belongs to. If 4 is read here and 5 is found at the
        // end, the servant was built for a connection that is gone and must not be stored.
        generation = m_generation;
    }
    std::cerr << "CORBA  CoreClient::GetCallbackItemAccessor " << std::endl;
    // The creator's reference is kept to the end, so a teardown meanwhile
    // cannot free the servant under this function; once the servant is the
    // manager's, it stays the manager's until the teardown forgets it.
    auto* servant = new CallbackItemAccessorImpl;
    PortableServer::POA_var poa = GetPOA();
    bool activated = false;
    try {
        PortableServer::ObjectId_var id = poa->activate_object(servant);
        activated = true;
        CORBA::Object_var object = poa->id_to_reference(id);
        VELMAR_ORB::CallBackItemsAccessor_var callback = VELMAR_ORB::CallBackItemsAccessor::_narrow(object);
        VELMAR_ORB::VelmarServerV2_var serverV2 = GetVelmarServerV2();
        VELMAR_ORB::ItemsAccessor_var items;
        // The second-version interface is preferred; the first-version server is asked only when
        // there is none.
        if (CORBA::is_nil(serverV2)) {
            VELMAR_ORB::VelmarServer_var server = GetVelmarServer();
            items = server->GetItemsInterface();
        } else {
            items = serverV2->GetItemsInterface();
        }
        {
            MemberGuard members(m_memberMutex);
            // The local _var releases its reference on leaving the try block, so the member needs
            // one of its own.
            m_itemsAccessor = VELMAR_ORB::ItemsAccessor::_duplicate(items);
        }
        // The servant is already active here, since the server may call it as soon as it has the
        // reference. The member lock is not held, so other threads can read the members while the
        // server answers.
        items->SetCallBack(callback);
        {
            MemberGuard members(m_memberMutex);
            // Comparing and storing under one lock leaves no gap in which the generation could
            // change between the two.
            if (generation == m_generation) {
                // Kept with the manager's reference: a user who takes it out
                // of the POA (a disconnecting client) must not free it under
                // a connect subscriber that still works on it.
                m_itemServant = servant;
                return servant;
            }
        }
        // The connection ended meanwhile: its POA is gone, and with it the servant's place.
        servant->_remove_ref();
        return nullptr;
    } catch (...) {
        Velmar::reportCaughtException(nullptr, Velmar::FatalLayout::FourLines);
    }
    // Reached only after an exception, as both normal ways out of the try block return.
    discardServant(servant, poa, activated);
    Velmar::traceLine("GetCallbackItemAccessor: item-accessor not created, IP=" + GetCurrentIP());
    return nullptr;
}

// Like the item servant's creation, but the server is not told of the servant here:
// SetCallbackToServ does that and has to be called afterwards.
CallbackMessageAccessorImpl* CorbaMainObjectSingleton::GetCallbackMessageAccessor()
{
    std::lock_guard<std::mutex> creating(m_servantMutex);
    unsigned generation = 0;
    {
        MemberGuard members(m_memberMutex);
        if (m_messageServant)
            return m_messageServant;
        generation = m_generation;
    }
    // Called without m_memberMutex, which it locks itself; a std::mutex cannot be locked twice by
    // one thread.
    if (!connectMsgSocket())
        return nullptr;
    // Declared outside the try block so the clean-up can see how far the work got: it is still
    // null if GetMessagesInterface threw.
    CallbackMessageAccessorImpl* servant = nullptr;
    PortableServer::POA_var poa;
    bool activated = false;
    try {
        VELMAR_ORB::MessageServer_var server = GetMessageServer();
        VELMAR_ORB::MessageAccessor_var accessor = server->GetMessagesInterface();
        {
            MemberGuard members(m_memberMutex);
            m_messageAccessor = VELMAR_ORB::MessageAccessor::_duplicate(accessor);
        }
        servant = new CallbackMessageAccessorImpl;
        poa = GetPOA();
        PortableServer::ObjectId_var id = poa->activate_object(servant);
        activated = true;
        MemberGuard members(m_memberMutex);
        if (generation != m_generation) {
            servant->_remove_ref();
            return nullptr;
        }
        // Kept with the manager's reference until the teardown, as the item servant.
        m_messageServant = servant;
        return servant;
    } catch (...) {
        Velmar::reportCaughtException(nullptr, Velmar::FatalLayout::FourLines);
    }
    if (servant)
        discardServant(servant, poa, activated);
    return nullptr;
}

// Gives the message server the reference of the servant made by GetCallbackMessageAccessor, and
// does nothing before that one exists. A failure is reported but not returned to the caller.
void CorbaMainObjectSingleton::SetCallbackToServ()
{
    PortableServer::POA_var poa;
    VELMAR_ORB::MessageAccessor_var accessor;
    CallbackMessageAccessorImpl* servant = nullptr;
    {
        // Servant, POA and accessor are copied under one lock, so a teardown cannot change one of
        // them between the reads.
        MemberGuard members(m_memberMutex);
        if (!m_messageServant)
            return;
        servant = m_messageServant;
        servant->_add_ref(); // kept while its reference is made
        poa = m_bidirPoa;
        accessor = m_messageAccessor;
    }
    try {
        CORBA::Object_var object = poa->servant_to_reference(servant);
        servant->_remove_ref();
        // Marks the extra reference as given back. If _narrow or SetCallBack throws after this,
        // the release at the end is skipped; it is there for a throw from servant_to_reference.
        servant = nullptr;
        VELMAR_ORB::CallBackMessageAccessor_var callback = VELMAR_ORB::CallBackMessageAccessor::_narrow(object);
        accessor->SetCallBack(callback);
    } catch (...) {
        Velmar::reportCaughtException(nullptr, Velmar::FatalLayout::FourLines);
    }
    if (servant)
        servant->_remove_ref();
}

// Nil stands for every failure: an exception, an empty IOR text or an object of another type.
VELMAR_ORB::MessageServer_var CorbaMainObjectSingleton::QueryMessageServerV2()
{
    try {
        CORBA::ORB_var orb;
        VELMAR_ORB::VelmarIORLocatorX2_var locator;
        {
            MemberGuard members(m_memberMutex);
            // Assigning one _var to another duplicates the reference, so the remote call can run
            // unlocked even if the member is reset meanwhile.
            locator = m_locatorX2;
        }
        orb = currentOrb();
        return Velmar::resolveService<VELMAR_ORB::MessageServer>(orb, locator, "MessageServer");
    } catch (...) {
        Velmar::reportCaughtException();
    }
    return VELMAR_ORB::MessageServer::_nil();
}

VELMAR_ORB::MessageServer_var CorbaMainObjectSingleton::QueryMessageServerV1()
{
    try {
        CORBA::ORB_var orb;
        VELMAR_ORB::VelmarIORLocator_var locator;
        {
            MemberGuard members(m_memberMutex);
            locator = m_locator;
        }
        orb = currentOrb();
        // The first-version locator has a call of its own for this service instead of a look-up by
        // name.
        CORBA::String_var ior = locator->GetMessageServerIOR();
        CORBA::Object_var object = Velmar::objectOf(orb, ior.in());
        return VELMAR_ORB::MessageServer::_narrow(object);
    } catch (...) {
        Velmar::reportCaughtException();
    }
    return VELMAR_ORB::MessageServer::_nil();
}

// Tries the second-version locator, then the first. The result replaces m_messageServer even when
// it is nil, so no earlier reference stays behind.
bool CorbaMainObjectSingleton::connectMsgSocket()
{
    VELMAR_ORB::MessageServer_var server = QueryMessageServerV2();
    if (CORBA::is_nil(server))
        server = QueryMessageServerV1();
    // Must be read before _retn, which leaves the local variable nil.
    const bool found = !CORBA::is_nil(server);
    MemberGuard members(m_memberMutex);
    m_messageServer = server._retn();
    return found;
}

// Asks only whether the locator offers an IOR text; the object behind it is not contacted.
// Exceptions of the remote call reach the caller, unlike in the queries above.
bool CorbaMainObjectSingleton::CheckMessageServerIsPresent() const
{
    int version = 0;
    VELMAR_ORB::VelmarIORLocatorX2_var locatorX2;
    VELMAR_ORB::VelmarIORLocator_var locator;
    {
        MemberGuard members(m_memberMutex);
        version = m_idlVersion;
        locatorX2 = m_locatorX2;
        locator = m_locator;
    }
    CORBA::String_var ior;
    // Any version other than 1 or 2 answers false without a remote call.
    if (version == 2)
        ior = locatorX2->GetServiceIOR("MessageServer");
    else if (version == 1)
        ior = locator->GetMessageServerIOR();
    else
        return false;
    return *ior.in() != '\0';
}

VELMAR_ORB::VelmarOPCProtocol_var CorbaMainObjectSingleton::GetVelmarOPCProtocol()
{
    try {
        CORBA::ORB_var orb;
        VELMAR_ORB::VelmarIORLocatorX2_var locator;
        {
            MemberGuard members(m_memberMutex);
            locator = m_locatorX2;
        }
        orb = currentOrb();
        VELMAR_ORB::VelmarOPCProtocol_var opc =
            Velmar::resolveService<VELMAR_ORB::VelmarOPCProtocol>(orb, locator, "OPCClient");
        // Covers an empty IOR text and an object of the wrong type; a look-up that throws is
        // reported below instead.
        if (CORBA::is_nil(opc))
            std::cerr << "CORBA OPCClient is not find " << GetCurrentIP() << std::endl;
        return opc;
    } catch (...) {
        Velmar::reportCaughtException();
    }
    return VELMAR_ORB::VelmarOPCProtocol::_nil();
}
