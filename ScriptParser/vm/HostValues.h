#pragma once

// Argument reading and result writing shared by the host routines. A call
// that passes fewer values than a routine reads must not crash the host:
// a missing argument reads as an undefined value (0) and a missing result
// value is simply not written.

#include "ScriptVariant.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HostValues {

using Values = std::vector<ScriptVariant*>;

inline const ScriptVariant& argument(const Values& arguments, std::size_t n)
{
    if (n < arguments.size() && arguments[n])
        return *arguments[n];
    return ScriptVariant::sharedUndefined();
}

inline double readDouble(const Values& arguments, std::size_t n)
{
    // A float64 is read as it is: no conversion to look up.
    const ScriptVariant& value = argument(arguments, n);
    return value.kind == KindFloat64 ? value.value.d : value.toDouble(ScriptVariant::MaxDepth);
}

inline int readInt32(const Values& arguments, std::size_t n)
{
    return argument(arguments, n).toInt32(ScriptVariant::MaxDepth);
}

inline std::int64_t readInt64(const Values& arguments, std::size_t n)
{
    return argument(arguments, n).toInt64(ScriptVariant::MaxDepth);
}

inline std::uint16_t readUInt16(const Values& arguments, std::size_t n)
{
    return argument(arguments, n).toUInt16(ScriptVariant::MaxDepth);
}

inline std::uint64_t readUInt64(const Values& arguments, std::size_t n)
{
    return argument(arguments, n).toUInt64(ScriptVariant::MaxDepth);
}

inline bool readBool(const Values& arguments, std::size_t n)
{
    return argument(arguments, n).toBool(ScriptVariant::MaxDepth);
}

// Follows a pointer argument (a bad chain throws like any conversion); the
// value itself when it is no pointer, null when the argument is missing.
inline ScriptVariant* followArgument(const Values& arguments, std::size_t n)
{
    if (n >= arguments.size() || !arguments[n])
        return nullptr;
    return arguments[n]->resolve(0, ScriptVariant::MaxDepth);
}

// The result value, with kinds 255 (keep) and 16 (undefined) turned into
// the routine's result kind; a defined kind stays and the store converts
// into it. Null when the caller passed no result value.
inline ScriptVariant* resultValue(ScriptVariant* result, std::uint8_t kind)
{
    if (result && (result->kind == KindKeep || result->kind == KindUndefined))
        result->kind = kind;
    return result;
}

inline ScriptVariant* resultValue(Values& results, std::uint8_t kind)
{
    return resultValue(results.empty() ? nullptr : results[0], kind);
}

inline void writeBool(Values& results, bool v)
{
    if (ScriptVariant* r = resultValue(results, KindBool))
        r->storeBool(v);
}

inline void writeFloat(Values& results, float v)
{
    if (ScriptVariant* r = resultValue(results, KindFloat32))
        r->storeFloat(v);
}

inline void writeDouble(Values& results, double v)
{
    ScriptVariant* r = resultValue(results, KindFloat64);
    if (r && r->kind == KindFloat64)
        r->value.d = v;
    else if (r)
        r->storeDouble(v);
}

inline void writeInt32(Values& results, int v)
{
    if (ScriptVariant* r = resultValue(results, KindInt32))
        r->storeInt32(v);
}

// A variable passed by reference takes a value as a result slot does.
inline void writeInt32(ScriptVariant* variable, int v)
{
    if (ScriptVariant* r = resultValue(variable, KindInt32))
        r->storeInt32(v);
}

inline void writeUInt32(Values& results, unsigned v)
{
    if (ScriptVariant* r = resultValue(results, KindUInt32))
        r->storeUInt32(v);
}

inline void writeInt64(Values& results, std::int64_t v)
{
    if (ScriptVariant* r = resultValue(results, KindInt64))
        r->storeInt64(v);
}

inline void writeUInt64(Values& results, std::uint64_t v)
{
    if (ScriptVariant* r = resultValue(results, KindUInt64))
        r->storeUInt64(v);
}

} // namespace HostValues
