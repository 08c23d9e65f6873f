#pragma once

// Internal to the library: not exported.

#include "ScriptVariant.h"

#include <cstdint>

namespace CORBA {
class Any;
}

namespace Velmar {

// The value of a pushed tag or context entry, into a fresh (undefined) `out`:
// `kind` names the basic type the Any should hold and the kind of the
// result. An Any holding anything else, a kind without a wire form, or an
// extraction the ORB refuses leave it undefined. Filled in place: a push
// converts every record, and a value copy costs as much as the conversion.
void anyToVariant(std::uint8_t kind, const CORBA::Any& any, ScriptVariant& out);

} // namespace Velmar
