#pragma once

#include "ScriptVariant.h"

#include <cstdint>

// The tag record that the tag list and the tag protocol clients exchange;
// the fields here are the ones the server conversions read.
struct TagListRow
{
    int uniqueId = 0;
    ScriptVariant value;
    std::int64_t timeStamp = 0;
    bool timeInvalid = true;
    std::uint16_t quality = 32;
    std::uint8_t inputType = 16;
};
