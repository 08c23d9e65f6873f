#pragma once

// The run-time type model of a loaded script module: scalars, arrays,
// pointers and structures, registered process-wide by name, with the path
// lookups that give identifiers their offsets inside a root variable.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "types/AttributeKind.h"

class JsonTree;
class TypeDescription;

// The parts of a member path between its dots ("a.b[2].c": "a", "b[2]", "c").
std::vector<std::string> splitMemberPath(const std::string& path);
// A to Z lower-cased; every other byte kept.
std::string lowerAscii(std::string text);

// The number between the first "[" and the first "]" (decimal, optional
// sign, whole text, signed 32-bit); -1 when absent or unreadable.
std::int32_t parseArrayIndex(const std::string& text);

struct TypeMember
{
    std::shared_ptr<TypeDescription> type;
    std::int32_t attribute = AttributeNone;
    std::string ident;
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

class TypeDescription
{
public:
    enum Category : std::int32_t { Scalar = 0, Array = 1, Pointer = 2, Structure = 3 };

    // Nesting deeper than this (or a type that contains itself) counts as
    // absent in the path lookups and as no size in byteSize.
    static constexpr int MaxDepth = 64;

    std::string name;
    std::int32_t category = Scalar;
    // ScriptVariant kind; 16 (void) until set.
    std::int32_t typeCode = 16;
    // A structure's fields; an array's single element member.
    std::vector<TypeMember> members;
    std::int32_t highBound = 0;
    std::int32_t lowBound = 0;
    // A structure's byte size as the module states it (low 32 bits used).
    std::int64_t size = 0;

    // Arrays: element size x element count; structures: size; pointers and
    // pointer or string scalars: 8 (native addresses); other scalars: their
    // kind's size. -1 when the size is negative, does not fit 32 bits or the
    // type nests too deep.
    std::int32_t byteSize() const;

    // The element type of an array (null for other categories or when it has
    // no member).
    TypeDescription* elementType() const;

    // Path "a.b[2].c" split at ".".
    const TypeMember* findMember(const std::string& path) const;
    // The member a path of parts (inst, arr[3], x) names; a last part with
    // an index on an array member names its element member. Null when absent.
    const TypeMember* memberAtPath(std::vector<std::string> parts) const;
    // The byte offset of a path from base; -1 when absent, when an index is
    // unreadable or out of bounds, or when the offset does not fit 32 bits.
    std::int32_t offsetOfPath(std::vector<std::string> parts, std::int32_t base) const;

private:
    std::int32_t byteSize(int depth) const;
    const TypeMember* memberAtPath(std::vector<std::string>& parts, int depth) const;
    std::int64_t offsetOfPath(std::vector<std::string>& parts, std::int64_t base, int depth) const;
};

using RegisteredTypeMap = std::map<std::string, std::shared_ptr<TypeDescription>>;

// Process-wide: type name (exact text) -> type. A later entry of the same
// name replaces the earlier one.
extern RegisteredTypeMap _RegisteredTypes;

// One type tree node of a compiled module ("userAlias", "type", "category",
// "arrayHighBound", "arrayLowBound", "child"). A registered alias gives the
// registered type; a structure is returned unregistered and without members
// (the class list binds it later); arrays and scalars are registered under
// their alias. Null when an array's element does not read.
std::shared_ptr<TypeDescription> readTypeDescription(const JsonTree& node);
