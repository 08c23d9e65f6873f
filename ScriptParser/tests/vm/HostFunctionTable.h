/*
 * Lets a test run host routines directly, without compiling or linking a script. The constructor
 * turns two name lists into lower-case registry entries and only then runs the registrations that
 * bind them. From there call() finds a routine through function() and passes it pointers to the
 * caller's own values. A name that is absent or unbound is recorded as a test failure and leaves
 * the result untouched. The free functions at the end build values of an explicit kind to pass in
 * or compare with.
 */
#pragma once

// A program image that calls every host function once: one function entry
// per name, bound by both registrations, and a way to call one by name.

#include "vm/ExternalRegistry.h"
#include "vm/HostFunctions.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

// The list is built on first use and shared afterwards. Mixed case as in BoolToInt does no harm,
// since the constructor and the lookup both lower it.
inline const std::vector<const char*>& standardFunctionNames()
{
    static const std::vector<const char*> names = {
        "sin", "cos", "sqr", "sqrt", "abs", "pow", "expt", "xpy", "tan", "atan", "atn", "atan2", "acos", "acs",
        "asin", "asn", "BoolToInt", "log", "ln", "exp", "rol", "ror", "shl", "shr", "deg", "rad", "mod", "sub",
        "div", "neg", "limit", "trunc", "sel", "len", "move", "now", "nowdategmt", "mktime", "secondsbetween",
        "readint", "readfloat"};
    return names;
}

// A method is entered as type@method, the form in which the registry names it.
inline const std::vector<const char*>& messageFunctionNames()
{
    static const std::vector<const char*> names = {
        "TMessage@clear",       "TMessage@activate", "TMessage@deactivate", "TMessage@setState",
        "TMessage@ack",         "TMessage@setUser",  "TPackage@send",       "TPackage@sendIfChanged",
        "TPackage@isConnected", "TPackage@isBusy",   "TPackage@isError",    "TPackage@hasData",
        "TPackage@hasDataAck",  "TPackage@ack"};
    return names;
}

class HostFunctionTable
{
public:
    HostFunctionTable()
    {
        for (const auto* names : {&standardFunctionNames(), &messageFunctionNames()})
            for (const char* name : *names) {
                FunctionEntry entry;
                entry.name = QByteArray(name).toLower();
                m_registry.functions.push_back(entry);
            }
        registerStandardFunctions(&m_registry);
        registerMessageFunctions(&m_registry);
    }

    // The bound routine of that name (any case); fails the test when unbound.
    const HostFunction& function(const char* name) const
    {
        // The function returns a reference, so the failure path needs an empty object that
        // outlives the call.
        static const HostFunction none;
        const QByteArray key = QByteArray(name).toLower();
        for (const FunctionEntry& entry : m_registry.functions)
            if (entry.name == key) {
                // Does not stop the test: an unbound entry is returned empty, and call() then
                // skips it.
                EXPECT_TRUE(entry.bound) << name;
                return entry.function;
            }
        ADD_FAILURE() << "no entry " << name;
        return none;
    }

    // Calls the routine with pointers to the given values.
    void call(const char* name, std::vector<ScriptVariant>& arguments, ScriptVariant& result) const
    {
        // The pointers refer to the elements of the caller's vector, so it must not be resized
        // before the routine has returned.
        std::vector<ScriptVariant*> argumentPointers;
        for (ScriptVariant& v : arguments)
            argumentPointers.push_back(&v);
        std::vector<ScriptVariant*> results{&result};
        const HostFunction& f = function(name);
        if (f)
            f(results, argumentPointers);
    }

    ExternalRegistry& registry() { return m_registry; }

private:
    ExternalRegistry m_registry;
};

// Value builders for the cases.
inline ScriptVariant f64(double v)
{
    ScriptVariant r;
    r.setDouble(v, KindFloat64);
    return r;
}

inline ScriptVariant u64(std::uint64_t v)
{
    ScriptVariant r;
    r.setUInt64(v, KindUInt64);
    return r;
}

inline ScriptVariant i64(std::int64_t v)
{
    ScriptVariant r;
    r.setInt64(v, KindInt64);
    return r;
}

inline ScriptVariant u16(unsigned v)
{
    ScriptVariant r;
    // Keeps the low 16 bits only, so 65537 would become 1.
    r.setUInt16((unsigned short)v, KindUInt16);
    return r;
}

inline ScriptVariant boolean(bool v)
{
    ScriptVariant r;
    r.setBool(v, KindBool);
    return r;
}

inline ScriptVariant i32(int v)
{
    ScriptVariant r;
    r.setInt32(v, KindInt32);
    return r;
}

inline ScriptVariant u32(unsigned v)
{
    ScriptVariant r;
    r.setUInt32(v, KindUInt32);
    return r;
}

inline ScriptVariant f32(float v)
{
    ScriptVariant r;
    r.setFloat(v, KindFloat32);
    return r;
}

// Sets the kind alone and leaves the value as the default constructor made it.
inline ScriptVariant ofKind(std::uint8_t kind)
{
    ScriptVariant r;
    r.kind = kind;
    return r;
}
