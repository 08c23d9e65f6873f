/*
 * Builds TypeDescription trees directly, without a reader or the registry. Each builder returns a
 * new shared_ptr, and its result can be passed on as the element or field type of the next.
 * Nothing is validated, which lets tests create reversed bounds, odd sizes and cycles.
 */
#pragma once

// Run-time type descriptions built by hand for the tests: scalars, arrays
// and structures with members at given offsets.

#include "runtime/TypeDescription.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TypeBuilders {

using TypePtr = std::shared_ptr<TypeDescription>;

// The category is left at its default.
inline TypePtr scalar(std::int32_t code, const std::string& name = "s")
{
    auto type = std::make_shared<TypeDescription>();
    type->name = name;
    type->typeCode = code;
    return type;
}

// Both bounds are inclusive. The element type is kept as the single member, with no ident, and is
// shared rather than copied.
inline TypePtr array(TypePtr element, std::int32_t low, std::int32_t high)
{
    auto type = std::make_shared<TypeDescription>();
    type->category = TypeDescription::Array;
    type->lowBound = low;
    type->highBound = high;
    TypeMember member;
    member.type = std::move(element);
    type->members.push_back(member);
    return type;
}

// fields: ident -> (offset, type).
inline TypePtr structure(const std::string& name, std::int64_t size,
                         const std::vector<std::pair<std::string, std::pair<std::int64_t, TypePtr>>>& fields)
{
    auto type = std::make_shared<TypeDescription>();
    type->name = name;
    type->category = TypeDescription::Structure;
    // The size is taken as given, not computed from the fields, and may exceed 32 bits.
    type->size = size;
    for (const auto& field : fields) {
        TypeMember member;
        member.ident = field.first;
        member.offset = field.second.first;
        member.type = field.second.second;
        type->members.push_back(member);
    }
    return type;
}

} // namespace TypeBuilders
