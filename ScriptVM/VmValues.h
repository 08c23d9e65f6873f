#pragma once

// Value operations of the VM over ScriptVariant: pointers to a range of a
// value list (first and last element), following them, assigning through
// them, kind conversion and character references.
//
// AddressPtr holds the first index only; the last one lives in the spare
// bytes behind it in the payload, so every copy of a pointer carries it.

#include "ScriptVariant.h"
#include "vm/VmInstruction.h"

#include <QtGlobal>

#include <cstddef>
#include <cstring>

namespace VmValues {

// Operand i as an integer; 0 when the instruction has fewer.
inline qint32 operandInt(const VmInstruction& instruction, size_t i)
{
    return instruction.operands.size() > i ? instruction.operands[i].toInt32() : 0;
}

// Whether a slot's text, items and members are empty, so that kind, flag and
// payload are all an assignment would change.
inline __attribute__((always_inline)) bool lightSlot(const ScriptVariant& v)
{
    return !v.text && v.items.empty() && v.members.empty() && v.keyOrder.empty();
}

static_assert(offsetof(AddressPtr, index) + 2 * sizeof(int) <= sizeof(ScriptVariant::Payload),
              "no room for the last index of a pointer");
constexpr std::size_t LastIndexOffset = offsetof(AddressPtr, index) + sizeof(int);

inline int pointerLast(const ScriptVariant& v)
{
    int last;
    std::memcpy(&last, v.value.bytes + LastIndexOffset, sizeof last);
    return last;
}

inline void setPointer(ScriptVariant& v, std::vector<ScriptVariant>* values, std::vector<ScriptVariant*>* refs,
                       int first, int last)
{
    v.kind = KindPtr;
    v.value.ptr.values = values;
    v.value.ptr.refs = refs;
    v.value.ptr.index = first;
    std::memcpy(v.value.bytes + LastIndexOffset, &last, sizeof last);
}

// Element i of a pointer's range; throws the container errors.
ScriptVariant& element(const ScriptVariant& pointer, qint64 i);
// Element i of a pointer, one level; any other value is itself.
inline const ScriptVariant& elementOrSelf(const ScriptVariant& v, qint64 i)
{
    return v.kind == KindPtr ? element(v, i) : v;
}
inline ScriptVariant& elementOrSelf(ScriptVariant& v, qint64 i)
{
    return v.kind == KindPtr ? element(v, i) : v;
}
ScriptVariant& follow(ScriptVariant& v);
const ScriptVariant& follow(const ScriptVariant& v);

// A pointer to values[first..last] or *refs[first..last]; with collapse a
// pointer found at first is followed to the end of its chain. Throws
// "Pointer has offset ..." when last < first.
void setAddress(ScriptVariant& v, std::vector<ScriptVariant>* values, std::vector<ScriptVariant*>* refs,
                qint64 first, int last, bool collapse);
// Moves a pointer's first index by n and validates it again; other values
// stay as they are.
void offsetAddress(ScriptVariant& v, qint64 n);
// dest designates what source designates; throws unless source is a pointer.
void assignAddress(ScriptVariant& dest, const ScriptVariant& source);
// source assigned keeping dest's kind; through a pointer dest the
// designated element receives it.
void assignValue(ScriptVariant& dest, const ScriptVariant& source);
void convertKind(ScriptVariant& v, std::uint8_t kind);
// v becomes a string char designating character i of text, or none.
void setCharRef(ScriptVariant& v, const ScriptVariant& text, qint64 i);

// Display text that never throws: a value whose pointer leads nowhere shows
// the error's text.
std::string safeText(const ScriptVariant& v, bool withKind);

} // namespace VmValues
