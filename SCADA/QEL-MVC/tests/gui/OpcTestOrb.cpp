/*
 * orb() builds the ORB on demand into g_orb, and a gtest environment registered during static
 * initialisation destroys it after the tests. Both sides test g_orb for nil, so a run that made no
 * ORB has nothing to tear down and repeated calls share one instance.
 */
#include "OpcTestOrb.h"

#include "corba_peer_common.h"

#include <gtest/gtest.h>

namespace {

CORBA::ORB_var g_orb;

class OrbEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (!CORBA::is_nil(g_orb)) {
            g_orb->destroy();
            g_orb = CORBA::ORB::_nil();
        }
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

} // namespace

namespace OpcTestOrb {

CORBA::ORB_ptr orb()
{
    if (CORBA::is_nil(g_orb)) {
        // The machine's configuration stays out.
        CorbaPeer::isolateConfig();
        g_orb = CorbaPeer::initOrbWith({
            "qel_mvc_gui_tests",
            "-ORBendPoint", "giop:tcp:127.0.0.1:",
            "-ORBclientCallTimeOutPeriod", "10000",
            "-ORBofferBiDirectionalGIOP", "1",
            "-ORBclientTransportRule", "* unix,tcp,bidir",
        });
        // Bidirectional connections need an active POA.
        CORBA::Object_var object = g_orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var root = PortableServer::POA::_narrow(object);
        PortableServer::POAManager_var manager = root->the_POAManager();
        manager->activate();
    }
    // in() lends the reference without adding a count: g_orb stays the owner, so callers must not
    // release the result.
    return g_orb.in();
}

} // namespace OpcTestOrb
