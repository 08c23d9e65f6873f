/*
 * Resolves member paths such as "a.b[3].c" against a tree of type descriptions, giving the member
 * reached or its byte offset, and builds such descriptions from JSON. A path is split at its dots,
 * and each level of the walk uses up the name or the single index it answers for before handing
 * the rest to the next type. An array keeps its element type in its first member. The recursions
 * count their depth against MaxDepth, so a type that contains itself ends in failure instead of
 * endless descent.
 */
#include "runtime/TypeDescription.h"

#include "JsonTree.h"
#include "ScriptVariant.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

// A hit hands out the stored object itself, so a change made to it reaches each holder of that
// type.
RegisteredTypeMap _RegisteredTypes;

namespace {


constexpr std::int32_t PointerCode = 11;
constexpr std::int32_t StringCode = 12;
// Native pointers and string pointers of an x86-64 module.
constexpr std::int32_t AddressSize = 8;

bool fitsInt32(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The key of a part: its text up to the first "[".
std::string partKey(const std::string& part)
{
    return part.substr(0, part.find('['));
}

// Strips the part of the index it starts with ("arr[3][4]" -> "[4]"); an
// emptied part is dropped.
void consumeIndex(std::vector<std::string>& parts)
{
    // Needs at least one part, since front() of an empty vector is undefined; both array branches
    // run after a check for that.
    std::string& first = parts.front();
    const size_t open = first.find('[');
    if (open == std::string::npos) {
        first.clear();
    } else {
        // Dropping the name first lets "arr[3]" and a leftover "[3]" take the same way through the
        // erase below.
        first.erase(0, open);
        const size_t close = first.find(']');
        if (close != std::string::npos)
            first.erase(0, close + 1);
    }
    if (first.empty())
        parts.erase(parts.begin());
}

bool sameIdent(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Identifier paths arrive lower-cased while modules may keep the case of
// member names, so idents compare without ASCII letter case.
const TypeMember* memberByIdent(const TypeDescription& type, const std::string& key)
{
    for (const TypeMember& member : type.members) {
        if (sameIdent(member.ident, key))
            return &member;
    }
    return nullptr;
}

bool isArray(const TypeMember& member)
{
    return member.type && member.type->category == TypeDescription::Array;
}

bool hasIndex(const std::string& part)
{
    return part.find('[') != std::string::npos;
}

} // namespace

// The result is never empty: an empty path gives one empty part, and "a..b" gives "a", "" and "b".
std::vector<std::string> splitMemberPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// Reads the first index only, so "[3][4]" gives 3. Failure is -1, the same value that the text
// "[-1]" gives.
std::int32_t parseArrayIndex(const std::string& text)
{
    const size_t open = text.find('[');
    const size_t close = text.find(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1)
        return -1;
    const std::string digits = text.substr(open + 1, close - open - 1);
    size_t pos = 0;
    if (digits[pos] == '+' || digits[pos] == '-')
        ++pos;
    if (pos == digits.size())
        return -1;
    for (size_t i = pos; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return -1;
    }
    // strtoll reports overflow through errno but never clears it, so a stale ERANGE would reject a
    // good index.
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || !fitsInt32(value))
        return -1;
    return std::int32_t(value);
}

std::int32_t TypeDescription::byteSize() const
{
    return byteSize(0);
}

// Size in bytes, or -1 when it cannot be told. An unknown element size passes up through each
// enclosing array as -1.
std::int32_t TypeDescription::byteSize(int depth) const
{
    if (depth > MaxDepth)
        return -1;
    switch (category) {
    case Array: {
        const TypeDescription* element = elementType();
        if (!element)
            return -1;
        const std::int32_t elementSize = element->byteSize(depth + 1);
        if (elementSize < 0)
            return -1;
        // Counted in 64 bits because the bounds may span the whole int32 range. Bounds 1 to 10
        // with 4-byte elements give 10 * 4 = 40; a high bound below the low one gives 0.
        const std::int64_t count = std::int64_t(highBound) - lowBound + 1;
        const std::int64_t total = count > 0 ? count * elementSize : 0;
        return fitsInt32(total) ? std::int32_t(total) : -1;
    }
    case Structure: {
        // Keeps the low 32 bits of the stated size; a value with bit 31 set turns negative and is
        // reported as -1.
        const std::int32_t stated = std::int32_t(std::uint32_t(std::uint64_t(size)));
        return stated < 0 ? -1 : stated;
    }
    case Pointer:
        return AddressSize;
    default:
        if (typeCode == PointerCode || typeCode == StringCode)
            return AddressSize;
        // Tested before the cast, which would turn a negative code into a huge unsigned one.
        return typeCode < 0 ? 0 : ScriptVariant::kindByteSize(unsigned(typeCode));
    }
}

// The pointer is borrowed: it stays valid only as long as something holds the element type.
TypeDescription* TypeDescription::elementType() const
{
    if (category != Array || members.empty())
        return nullptr;
    return members.front().type.get();
}

const TypeMember* TypeDescription::findMember(const std::string& path) const
{
    std::vector<std::string> parts = splitMemberPath(path);
    return memberAtPath(parts, 0);
}

// Takes a copy, because the walk below eats the parts as it goes and the caller's list must
// survive.
const TypeMember* TypeDescription::memberAtPath(std::vector<std::string> parts) const
{
    return memberAtPath(parts, 0);
}

const TypeMember* TypeDescription::memberAtPath(std::vector<std::string>& parts, int depth) const
{
    if (parts.empty() || depth > MaxDepth)
        return nullptr;
    if (category == Array) {
        if (members.empty() || !members.front().type)
            return nullptr;
        // The index value is not looked at, since each element has the same type. Bounds are
        // checked only where an offset is computed.
        consumeIndex(parts);
        // A path ending at an element names the element.
        if (parts.empty())
            return &members.front();
        return members.front().type->memberAtPath(parts, depth + 1);
    }
    const TypeMember* member = memberByIdent(*this, partKey(parts.front()));
    if (!member)
        return nullptr;
    // "arr" names the whole array and ends here, while "arr[3]" must go on into the array type to
    // reach the element.
    if (parts.size() == 1 && !(isArray(*member) && hasIndex(parts.front())))
        return member;
    if (!member->type)
        return nullptr;
    // An array's part stays in the list because its index is still unread; the array branch
    // consumes it on the next level.
    if (!isArray(*member))
        parts.erase(parts.begin());
    return member->type->memberAtPath(parts, depth + 1);
}

// An offset is given only if it fits int32; -1 covers both that case and a path that does not
// resolve.
std::int32_t TypeDescription::offsetOfPath(std::vector<std::string> parts, std::int32_t base) const
{
    const std::int64_t offset = offsetOfPath(parts, base, 0);
    return fitsInt32(offset) ? std::int32_t(offset) : -1;
}

std::int64_t TypeDescription::offsetOfPath(std::vector<std::string>& parts, std::int64_t base, int depth) const
{
    // Checking the base at each level keeps the 64-bit sums below far from overflow.
    if (parts.empty() || depth > MaxDepth || !fitsInt32(base))
        return -1;
    if (category == Array) {
        const TypeDescription* element = elementType();
        if (!element)
            return -1;
        const std::string& first = parts.front();
        // Without a bracket, find gives npos, and substr would throw for it; capped to the length,
        // it yields an empty text that parses as -1.
        const std::int32_t index = parseArrayIndex(first.substr(std::min(first.find('['), first.size())));
        // Out of bounds would address memory outside the variable.
        if (index == -1 || index < lowBound || index > highBound)
            return -1;
        const std::int32_t elementSize = element->byteSize(depth + 1);
        if (elementSize < 0)
            return -1;
        consumeIndex(parts);
        // With base 100, low bound 1 and 4-byte elements, "[3]" lands at 100 + (3 - 1) * 4 = 108.
        const std::int64_t at = base + (std::int64_t(index) - lowBound) * elementSize;
        if (parts.empty())
            return fitsInt32(at) ? at : -1;
        return element->offsetOfPath(parts, at, depth + 1);
    }
    const TypeMember* member = memberByIdent(*this, partKey(parts.front()));
    if (!member)
        return -1;
    const std::int64_t at = base + member->offset;
    if (parts.size() == 1 && !(isArray(*member) && hasIndex(parts.front())))
        return fitsInt32(at) ? at : -1;
    if (!member->type)
        return -1;
    // Same rule as in memberAtPath; the two walks must use up parts alike, or a path would find a
    // member but the wrong offset.
    if (!isArray(*member))
        parts.erase(parts.begin());
    return member->type->offsetOfPath(parts, at, depth + 1);
}

namespace {

std::shared_ptr<TypeDescription> readTypeDescriptionAt(const JsonTree& node, int depth)
{
    // Deeper element chains could not be laid out anyway.
    if (depth > TypeDescription::MaxDepth)
        return nullptr;
    // A registered alias wins over the node: its remaining fields are then not read.
    const std::string alias = node.value("userAlias").scalarText();
    const auto registered = _RegisteredTypes.find(alias);
    if (registered != _RegisteredTypes.end())
        return registered->second;

    auto type = std::make_shared<TypeDescription>();
    type->name = alias;
    type->typeCode = node.value("type").toInt32();
    type->category = node.value("category").toInt32();
    type->highBound = node.value("arrayHighBound").toInt32();
    type->lowBound = node.value("arrayLowBound").toInt32();
    if (type->category == TypeDescription::Structure)
        return type;
    if (type->category == TypeDescription::Array) {
        std::shared_ptr<TypeDescription> child = readTypeDescriptionAt(node.value("child"), depth + 1);
        if (!child)
            return nullptr;
        TypeMember element;
        element.type = child;
        type->members.push_back(element);
    }
    // Reached only once the element type has been read, so an array whose child fails leaves no
    // entry under its alias. Structures returned above are not entered here.
    _RegisteredTypes[alias] = type;
    return type;
}

} // namespace

std::shared_ptr<TypeDescription> readTypeDescription(const JsonTree& node)
{
    return readTypeDescriptionAt(node, 0);
}
