#pragma once

// The runtime type model as far as the entry-point table fills it: tag
// structures and their scalar member types, registered process-wide by name.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TypeDescription;

struct TypeMember
{
    std::shared_ptr<TypeDescription> type;
    std::string ident;
};

class TypeDescription
{
public:
    enum Category : std::int32_t { Scalar = 0, Array = 1, Pointer = 2, Structure = 3 };

    std::string name;
    std::int32_t category = Scalar;
    // ScriptVariant kind; 16 (void) until set.
    std::int32_t typeCode = 16;
    std::vector<TypeMember> members;
};

using RegisteredTypeMap = std::map<std::string, std::shared_ptr<TypeDescription>>;

// Process-wide: type name (exact text) -> type. A later entry of the same
// name replaces the earlier one.
extern RegisteredTypeMap _RegisteredTypes;
