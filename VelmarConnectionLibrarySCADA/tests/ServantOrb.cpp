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
    manager->activate();
}

void close()
{
    g_bidir = PortableServer::POA::_nil();
    if (!CORBA::is_nil(g_orb))
        g_orb->destroy();
    g_orb = CORBA::ORB::_nil();
}

CORBA::ORB_ptr orb()
{
    return g_orb.in();
}

PortableServer::POA_ptr bidirPoa()
{
    return g_bidir.in();
}

CORBA::Object_ptr activate(PortableServer::ServantBase* servant)
{
    PortableServer::ObjectId_var id = g_bidir->activate_object(servant);
    servant->_remove_ref();
    return g_bidir->id_to_reference(id);
}

std::string ior(CORBA::Object_ptr object)
{
    CORBA::String_var text = g_orb->object_to_string(object);
    return text.in();
}

} // namespace ServantOrb
