#pragma once

// Pre-checks shared by the fuzz targets that unmarshal raw CDR with omniORB:
// a bounded reader of CDR words and TypeCodes, and the skip of the inputs
// that crash omniORB itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace FuzzCorbaCdr {

// A reader of CDR values in the byte order of its buffer, aligned from the
// buffer's start and bounded by its end.
class Cdr
{
public:
    Cdr(const std::uint8_t* data, std::size_t size, bool little) : m_data(data), m_size(size), m_little(little) {}

    bool ulong(std::size_t& at, std::uint32_t& out) const
    {
        at = (at + 3) & ~std::size_t(3);
        if (!fits(at, 4))
            return false;
        const std::uint8_t* p = m_data + at;
        out = m_little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                       : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
        at += 4;
        return true;
    }
    bool skip(std::size_t& at, std::size_t bytes, std::size_t align = 1) const
    {
        at = (at + align - 1) & ~(align - 1);
        if (!fits(at, bytes))
            return false;
        at += bytes;
        return true;
    }
    // The ORB refuses strings without their terminating zero.
    bool string(std::size_t& at) const
    {
        std::uint32_t length = 0;
        return ulong(at, length) && length > 0 && skip(at, length) && m_data[at - 1] == 0;
    }
    // One TypeCode from at, nested ones included; false when it does not fit.
    bool typeCode(std::size_t& at, int depth) const;

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    bool fits(std::size_t at, std::size_t bytes) const { return at <= m_size && m_size - at >= bytes; }
    bool members(std::size_t& at, std::uint32_t kind, int depth) const;

    const std::uint8_t* m_data;
    std::size_t m_size;
    bool m_little;
};

enum : std::uint32_t { tkObjref = 14, tkStruct, tkUnion, tkEnum, tkString, tkSequence, tkArray, tkAlias, tkExcept,
                       tkWstring = 27, tkFixed, tkValue, tkValueBox, tkNative, tkAbstract, tkLocal,
                       tkIndirect = 0xffffffffu };

// Size of a union label of the discriminator kind; 0 for kinds no label has.
inline std::size_t labelSize(std::uint32_t kind)
{
    switch (kind) {
    case 2: case 4: return 2;                 // short, unsigned short
    case 3: case 5: case tkEnum: return 4;    // long, unsigned long, enum
    case 8: case 9: return 1;                 // boolean, char
    case 23: case 24: return 8;               // long long, unsigned long long
    case 26: return 2;                        // wchar
    default: return 0;
    }
}

inline bool Cdr::typeCode(std::size_t& at, int depth) const
{
    std::uint32_t kind = 0;
    if (depth > 64 || !ulong(at, kind))
        return false;
    if (kind <= 13 || (kind >= 23 && kind <= 26))
        return true;
    if (kind == tkString || kind == tkWstring || kind == tkIndirect)
        return skip(at, 4, 4);
    if (kind == tkFixed)
        return skip(at, 4, 2);
    if (kind > tkLocal)
        return false;
    // The rest carry an encapsulation: its own byte order, aligned from its start.
    std::uint32_t length = 0;
    if (!ulong(at, length) || !fits(at, length) || length == 0)
        return false;
    const Cdr inner(m_data + at, length, m_data[at] == 1);
    at += length;
    std::size_t in = 1;
    return inner.members(in, kind, depth);
}

inline bool Cdr::members(std::size_t& in, std::uint32_t kind, int depth) const
{
    std::uint32_t count = 0;
    switch (kind) {
    case tkSequence:
    case tkArray:
        return typeCode(in, depth + 1) && skip(in, 4, 4);
    case tkObjref:
    case tkNative:
    case tkAbstract:
    case tkLocal:
        return string(in) && string(in);
    case tkAlias:
    case tkValueBox:
        return string(in) && string(in) && typeCode(in, depth + 1);
    case tkEnum:
        if (!string(in) || !string(in) || !ulong(in, count))
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!string(in))
                return false;
        return true;
    case tkStruct:
    case tkExcept:
        if (!string(in) || !string(in) || !ulong(in, count))
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!string(in) || !typeCode(in, depth + 1))
                return false;
        return true;
    case tkUnion: {
        if (!string(in) || !string(in))
            return false;
        std::size_t discriminator = in;
        std::uint32_t discriminatorKind = 0;
        if (!ulong(discriminator, discriminatorKind) || !typeCode(in, depth + 1) || !skip(in, 4, 4) ||
            !ulong(in, count))
            return false;
        const std::size_t label = labelSize(discriminatorKind);
        if (label == 0)
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!skip(in, label, label) || !string(in) || !typeCode(in, depth + 1))
                return false;
        return true;
    }
    case tkValue: {
        // omniORB refuses a concrete base that is neither null nor a value
        // only after it has started on the members: the same half-built case.
        std::uint32_t baseKind = 0;
        if (!string(in) || !string(in) || !skip(in, 2, 2))
            return false;
        std::size_t base = (in + 3) & ~std::size_t(3);
        if (!ulong(base, baseKind) || (baseKind != 0 && baseKind != tkValue && baseKind != tkIndirect) ||
            !typeCode(in, depth + 1) || !ulong(in, count))
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!string(in) || !typeCode(in, depth + 1) || !skip(in, 2, 2))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// omniORB 4.2 fault, not ours: a TypeCode with a member list (struct,
// exception, union, enum, value) whose list does not unmarshal in full leaves
// a half-built TypeCode whose destructor frees members that were never made
// (SIGSEGV in ~TypeCode_struct or ~TypeCode_value while the MARSHAL
// exception unwinds); a value TypeCode whose concrete base is neither null
// nor a value ends the same way. No setting of the ORB and no check of ours runs before
// the stubs unpack an Any, so inputs of that class are skipped here, by name,
// and counted. The scan tries every aligned word, so a few inputs whose data
// merely looks like such a TypeCode are skipped as well.
constexpr const char* kOrbMemberListFault = "TypeCode whose member list does not unmarshal in full";

inline bool memberListCutOff(const Cdr& body)
{
    for (std::size_t at = 0; at + 8 <= body.size(); at += 4) {
        std::size_t cursor = at;
        std::uint32_t kind = 0;
        if (!body.ulong(cursor, kind) ||
            (kind != tkStruct && kind != tkUnion && kind != tkEnum && kind != tkExcept && kind != tkValue))
            continue;
        cursor = at;
        if (!body.typeCode(cursor, 0))
            return true;
    }
    return false;
}

// True (and counted on standard error now and then) when the body holds a
// TypeCode of the class omniORB crashes on.
inline bool skipOrbFault(const std::uint8_t* body, std::size_t size, bool little, const char* target)
{
    if (!memberListCutOff(Cdr(body, size, little)))
        return false;
    static unsigned long skipped = 0;
    if (skipped++ % 100000 == 0)
        std::fprintf(stderr, "%s: %lu input(s) skipped, ORB fault class: %s\n", target, skipped, kOrbMemberListFault);
    return true;
}

} // namespace FuzzCorbaCdr
