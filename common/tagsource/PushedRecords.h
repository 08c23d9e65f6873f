#pragma once

#include "ScriptVariant.h"
#include "UsecTime.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Velmar {

// One tag value as the runtime server pushes it and as the tag sources write
// it back. The unnamed members are carried with their initial values only.
struct TTag
{
    std::uint32_t Unique = 0;
    std::int32_t Reserved1 = 0;
    std::uint32_t Reserved2 = 256;
    ScriptVariant Value;
    UsecTime TimeStamp;
    std::uint16_t Quality = 32;
    std::int32_t InputType = 16;
    std::int32_t Reserved3 = 0;
    double Scale = 1.0;
    double Offset = 0.0;
    bool Enabled = true;
};

// One message pushed by the runtime server.
struct CMessageBase
{
    std::uint32_t Unique = 0;
    std::int32_t State = 0;
    UsecTime TimeStamp;
    UsecTime SRCTimeStamp;
    std::vector<std::pair<std::string, ScriptVariant>> Context;
};

// Unique identifiers are unsigned 32 bits on the CORBA wire and int in the
// rows and in protobuf; this is the one place they change type, bit for bit.
inline int uniqueToInt(std::uint32_t unique)
{
    return static_cast<int>(unique);
}

inline std::uint32_t uniqueFromInt(int unique)
{
    return static_cast<std::uint32_t>(unique);
}

} // namespace Velmar
