/*
 * Builds one ORB, its root POA and a bidirectional child POA before the first test and takes them
 * down after the last, through a GoogleTest global environment that is registered during static
 * initialization. The accessors lend out the shared references without duplicating them, so
 * callers must not release them. Before SetUp and after TearDown they return nil.
 */
#include "CorbaTestOrb.h"
#include "peers/corba_peer_common.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

CORBA::ORB_var g_orb;
PortableServer::POA_var g_root;
PortableServer::POA_var g_bidir;

class OrbEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Must come before the ORB is created, since omniORB reads its configuration then; the 1
        // overrides an inherited value.
        setenv("OMNIORB_CONFIG", CORBA_TEST_DATA_DIR "/omniORB.cfg", 1);
        g_orb = CorbaPeer::initOrbWith({
            "corba_tests",
            "-ORBendPoint", "giop:tcp:127.0.0.1:",
            "-ORBclientCallTimeOutPeriod", "10000",
            "-ORBofferBiDirectionalGIOP", "1",
            "-ORBclientTransportRule", "* unix,tcp,bidir",
        });

        CORBA::Object_var obj = g_orb->resolve_initial_references("RootPOA");
        g_root = PortableServer::POA::_narrow(obj);
        PortableServer::POAManager_var manager = g_root->the_POAManager();
        g_bidir = CorbaPeer::createBidirPoa(g_orb, g_root, manager, "bidir");
        manager->activate();
    }

    void TearDown() override
    {
        g_bidir = PortableServer::POA::_nil();
        g_root = PortableServer::POA::_nil();
        g_orb->destroy();
        g_orb = CORBA::ORB::_nil();
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

} // namespace

namespace CorbaTest {

CORBA::ORB_ptr orb()
{
    return g_orb.in();
}

PortableServer::POA_ptr rootPoa()
{
    return g_root.in();
}

PortableServer::POA_ptr bidirPoa()
{
    return g_bidir.in();
}

} // namespace CorbaTest
