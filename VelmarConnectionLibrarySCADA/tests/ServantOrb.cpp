/*
 * Keeps one ORB and one bidirectional POA at file level and builds servant activation and locator
 * lookups on them. open() must come before the helpers, which use both without a check. An
 * accessor is reached in steps: the locator gives a service's reference by name, and the service
 * gives the accessor; a failed narrowing on the way ends in a nil reference.
 */
#include "ServantOrb.h"
#include "corba_peer_common.h"

namespace {

CORBA::ORB_var g_orb;
PortableServer::POA_var g_bidir;

} // namespace

namespace ServantOrb {

void open()
{
    CorbaPeer::isolateConfig();
    // The call timeout is in milliseconds, so 10 s. The endpoint names no port after its last
    // colon, which leaves the choice to the system.
    g_orb = CorbaPeer::initOrbWith({
        "velmar_connection_tests",
        "-ORBclientCallTimeOutPeriod", "10000",
        "-ORBofferBiDirectionalGIOP", "1",
        "-ORBclientTransportRule", "* unix,tcp,bidir",
        "-ORBendPoint", "giop:tcp:127.0.0.1:",
    });
    CORBA::Object_var obj = g_orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var manager = root->the_POAManager();
    g_bidir = CorbaPeer::createBidirPoa(g_orb, root, manager, "bidir");
    // Requests are held until the POA manager is activated, so this comes once the POA exists.
    manager->activate();
}

void close()
{
    g_bidir = PortableServer::POA::_nil();
    // The check lets close() be called without an open() or twice.
    if (!CORBA::is_nil(g_orb))
        g_orb->destroy();
    g_orb = CORBA::ORB::_nil();
}

CORBA::ORB_ptr orb()
{
    // Borrowed: g_orb keeps the reference, so the caller must not release it.
    return g_orb.in();
}

PortableServer::POA_ptr bidirPoa()
{
    return g_bidir.in();
}

CORBA::Object_ptr activate(PortableServer::ServantBase* servant)
{
    PortableServer::ObjectId_var id = g_bidir->activate_object(servant);
    // The POA holds its own reference by now. Dropping the creator's leaves the servant's life to
    // the POA, so callers must not delete it.
    servant->_remove_ref();
    return g_bidir->id_to_reference(id);
}

std::string ior(CORBA::Object_ptr object)
{
    CORBA::String_var text = g_orb->object_to_string(object);
    return text.in();
}

namespace {

CORBA::Object_ptr service(const std::string& locator, const char* name)
{
    CORBA::Object_var obj = g_orb->string_to_object(locator.c_str());
    VELMAR_ORB::VelmarIORLocatorX2_var x2 = VELMAR_ORB::VelmarIORLocatorX2::_narrow(obj);
    if (CORBA::is_nil(x2))
        return CORBA::Object::_nil();
    CORBA::String_var ior = x2->GetServiceIOR(name);
    return g_orb->string_to_object(ior.in());
}

} // namespace

VELMAR_ORB::ItemsAccessor_ptr itemsAccessor(const std::string& locator)
{
    CORBA::Object_var obj = service(locator, "TagSyncV2");
    VELMAR_ORB::VelmarServerV2_var server = VELMAR_ORB::VelmarServerV2::_narrow(obj);
    return CORBA::is_nil(server) ? VELMAR_ORB::ItemsAccessor::_nil() : server->GetItemsInterface();
}

VELMAR_ORB::MessageAccessor_ptr messageAccessor(const std::string& locator)
{
    CORBA::Object_var obj = service(locator, "MessageServer");
    VELMAR_ORB::MessageServer_var server = VELMAR_ORB::MessageServer::_narrow(obj);
    return CORBA::is_nil(server) ? VELMAR_ORB::MessageAccessor::_nil() : server->GetMessagesInterface();
}

} // namespace ServantOrb
