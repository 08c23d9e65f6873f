#pragma once

// A type library as static data: what IDispatch answers, what registration
// writes and what the emitted IDL declares.
#include "compat.h"

#include <string>

namespace vcom {

enum class ParamDir : uint8_t { In, Out, OutRetval };

struct ParamInfo {
    const char* name;
    // What a dispatch argument is coerced to; VT_DISPATCH for an interface
    // out pointer, VT_RECORD for the record array.
    VARTYPE vt;
    ParamDir dir;
    // The type as the IDL writes it, without the out pointer's star.
    const char* idlType;
};

struct MethodInfo {
    DISPID id;
    const char* name;
    const char* help; // UTF-8, null for none
    const ParamInfo* params;
    int paramCount;
};

enum class InterfaceKind : uint8_t { Dual, Dispatchable, DispInterface };

struct InterfaceInfo {
    const char* name;
    IID iid;
    InterfaceKind kind;
    const MethodInfo* methods;
    int methodCount;
};

struct CoclassInfo {
    const char* name;
    CLSID clsid;
    const char* help;
    const InterfaceInfo* defaultInterface;
    const InterfaceInfo* defaultSource; // null for none
};

struct FieldInfo {
    const char* name;
    const char* idlType;
};

struct RecordInfo {
    const char* name;
    const FieldInfo* fields;
    int fieldCount;
};

struct TypeLibraryInfo {
    const char* name;
    GUID libid;
    int major;
    int minor;
    const InterfaceInfo* const* interfaces;
    int interfaceCount;
    const CoclassInfo* coclasses;
    int coclassCount;
    const RecordInfo* records;
    int recordCount;
};

std::string guidText(const GUID& g);
const MethodInfo* findMethod(const InterfaceInfo& info, DISPID id);
// The library as IDL text that widl and midl accept.
std::string emitIdl(const TypeLibraryInfo& lib);

} // namespace vcom
