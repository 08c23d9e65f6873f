#pragma once

// The server objects behind IOR texts, shared by the handshakes and the
// later look-ups. Internal to the library.

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <string>

namespace Velmar {

// The object behind an IOR text; an empty text (service not offered) is nil.
inline CORBA::Object_ptr objectOf(CORBA::ORB_ptr orb, const char* ior)
{
    if (!ior || !*ior)
        return CORBA::Object::_nil();
    return orb->string_to_object(ior);
}

// A second-version locator's service, narrowed; its IOR text in iorText.
template <class Interface>
typename Interface::_ptr_type resolveService(CORBA::ORB_ptr orb, VELMAR_ORB::VelmarIORLocatorX2_ptr locator,
                                             const char* service, std::string* iorText = nullptr)
{
    CORBA::String_var ior = locator->GetServiceIOR(service);
    if (iorText)
        *iorText = ior.in();
    CORBA::Object_var object = objectOf(orb, ior.in());
    return Interface::_narrow(object);
}

} // namespace Velmar
