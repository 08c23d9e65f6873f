#pragma once

// Tag values between the connector's records and the runtime server's messages. The
// value always travels as text, read and written in the classic locale whatever the
// host's locale is.

#include "PushedRecords.h"

#include <cstdint>
#include <string>

namespace velmar {
namespace scadaserver {
namespace proto {
class TagValue;
}
}
}

namespace VelmarEngine {

// TagValueType number sent for a value kind; 0 (unknown) for the kinds without one.
int tagValueTypeOfKind(unsigned kind);
// Value kind of a received TagValueType number; undefined for unknown numbers.
std::uint8_t kindOfTagValueType(int type);

// A value of the kind read from text; undefined when the text does not begin with a
// number of the kind's range.
ScriptVariant variantFromText(std::uint8_t kind, const std::string &text);
// The text sent for a value: floats with six significant digits, integers in
// decimal, bool as "true"/"false", the empty text for kinds without a text.
std::string variantToText(const ScriptVariant &value);

// A received tag as a record: the fields of a new record except unique, value,
// time, not-available flag, quality and type code.
Velmar::TTag fromTagValue(const velmar::scadaserver::proto::TagValue &tag);
// The message of a record to write; valueText receives the value text sent.
void toTagValue(const Velmar::TTag &tag, velmar::scadaserver::proto::TagValue &out, std::string *valueText = nullptr);

} // namespace VelmarEngine
