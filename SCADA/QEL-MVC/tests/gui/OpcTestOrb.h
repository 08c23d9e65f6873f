#pragma once

// The one ORB of the test process: listens on 127.0.0.1 only and bounds
// every call. Made on first use, destroyed after the last test. Wide texts
// inside an Any need it even when nothing goes over the wire.

#include <omniORB4/CORBA.h>

namespace OpcTestOrb {

CORBA::ORB_ptr orb();

} // namespace OpcTestOrb
