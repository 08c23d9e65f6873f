#pragma once

// Crossings of ScriptVariant to the runtime server's CORBA and protobuf
// forms. The generated types stay out of this header; include
// "LIBS/idl/Generated/VelmarServer.hh" or "LIBS/idl/Generated/Velmar.pb.h"
// where the values are used.

#include "ScriptVariant.h"

#include <cstdint>
#include <string>

namespace Velmar {
struct TTag;
}

namespace CORBA {
class Any;
}
namespace VELMAR_ORB {
struct Tags;
}
namespace velmar::scadaserver::proto {
class ScalarValue;
class TagValue;
}

CORBA::Any toAny(const ScriptVariant& v);
std::string anyToString(const CORBA::Any& any);
void toCorbaTag(const Velmar::TTag& row, VELMAR_ORB::Tags& tag);

int kindToTagValueType(unsigned kind);
std::uint8_t tagValueTypeToKind(int type);

void toScalarValue(const ScriptVariant& v, velmar::scadaserver::proto::ScalarValue& out);
ScriptVariant fromScalarValue(const velmar::scadaserver::proto::ScalarValue& in);
std::string wireText(const ScriptVariant& v);
// Room for any text of wireChars.
constexpr int wireCharsCapacity = 64;
// The text of wireText written to `out` (wireCharsCapacity chars) without
// allocating; its length, or -1 for texts it leaves to wireText (strings,
// infinities and NaN).
int wireChars(const ScriptVariant& v, char* out);
void toProtoTagValue(const Velmar::TTag& row, velmar::scadaserver::proto::TagValue& out);
std::string protoTagValueText(const velmar::scadaserver::proto::TagValue& in);
// protoTagValueText through wireChars; -1 where that gives no text.
int protoTagValueChars(const velmar::scadaserver::proto::TagValue& in, char* out);
