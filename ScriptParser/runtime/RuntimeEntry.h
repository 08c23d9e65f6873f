#pragma once

// Rows of the runtime entry-point table: the functions compiled script code
// calls by name, and the tag types the runtime registers.

#include "ScriptVariant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TypeDescription;

struct RuntimeEntryArgument
{
    // Only the kind is meaningful: the type code of the argument.
    ScriptVariant type;
    // Passed as the address of a value of that type.
    bool byRef = false;
};

struct RuntimeEntry
{
    std::vector<RuntimeEntryArgument> args;
    // Kind is the result's type code; KindUndefined (16) means no result.
    ScriptVariant resultType;
    // Link name, letter case as registered.
    std::string name;
    bool variadic = false;
    // Implementing function (C calling convention); null until implemented.
    void* address = nullptr;
    // Bound by address but never declared to compiled code.
    bool hidden = false;
};

struct TypeTagEntry
{
    std::string name;
    // Type code of the tag's value.
    std::int32_t kind = 0;
    std::shared_ptr<TypeDescription> type;
};

// The loader's symbol record; bindAddresses writes the first member only.
struct RuntimeSymbol
{
    void* address = nullptr;
};
