#pragma once

// The one ORB of the test process: listens on 127.0.0.1 only, reads no
// machine configuration, and bounds every call.

#include <omniORB4/CORBA.h>

namespace CorbaTest {

CORBA::ORB_ptr orb();
PortableServer::POA_ptr rootPoa();
// A child POA whose servants take callbacks over the client's own connection.
PortableServer::POA_ptr bidirPoa();

} // namespace CorbaTest
