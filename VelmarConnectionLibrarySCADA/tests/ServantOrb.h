#pragma once

// An ORB for the servant tests, set up like the connection manager's: one
// 127.0.0.1 endpoint, bidirectional GIOP offered, calls bounded. omniORB
// has one ORB per process, so a suite opens it and closes it again.

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <string>

namespace ServantOrb {

void open();
void close();

CORBA::ORB_ptr orb();
// A POA whose servants take callbacks over the client's own connection.
PortableServer::POA_ptr bidirPoa();

// Activates a servant (the POA takes it over) and gives its reference.
CORBA::Object_ptr activate(PortableServer::ServantBase* servant);
std::string ior(CORBA::Object_ptr object);

// A runtime server's tag and message accessors, through its second-version
// locator at `locator` (a corbaloc address).
VELMAR_ORB::ItemsAccessor_ptr itemsAccessor(const std::string& locator);
VELMAR_ORB::MessageAccessor_ptr messageAccessor(const std::string& locator);

} // namespace ServantOrb
