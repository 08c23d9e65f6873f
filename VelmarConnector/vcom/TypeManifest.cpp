/*
 * Turns the static tables describing a type library into text, and finds methods in them by
 * dispatch id. emitIdl builds a complete IDL source in one pass per kind of entry: forward
 * declarations, records, interfaces, then the library block with its dispinterfaces and coclasses.
 * The order matters because names should be declared before they are used. The tables are only
 * read, so all functions here can be called repeatedly with the same result.
 */
#include "TypeManifest.h"

#include <cstdio>

namespace vcom {

// Upper-case braced form, 38 characters, which fits the buffer with its terminator. The registry
// keys are built from it too, so a change of format would miss existing keys.
std::string guidText(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// With duplicate ids the first entry wins; null means the interface has no such method.
const MethodInfo* findMethod(const InterfaceInfo& info, DISPID id)
{
    for (int i = 0; i < info.methodCount; ++i) {
        if (info.methods[i].id == id)
            return &info.methods[i];
    }
    return nullptr;
}

namespace {

// IDL's uuid() attribute takes the GUID without braces, so the first and last characters are cut
// off.
std::string bare(const GUID& g)
{
    std::string t = guidText(g);
    return t.substr(1, t.size() - 2);
}

std::string quoted(const char* text)
{
    std::string out = "\"";
    // Quotes and backslashes are escaped, as they would otherwise end or alter the IDL string: a"b
    // becomes "a\"b".
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

// Writes one line such as "[id(1)] HRESULT Get([in] long a, [out, retval] long* b);". The table
// names the plain type of a parameter; the star for outgoing ones is added here, so idlType must
// not already include it.
std::string method(const MethodInfo& m, const char* indent)
{
    std::string out = indent;
    out += "[id(" + std::to_string(m.id) + ")";
    if (m.help)
        out += ", helpstring(" + quoted(m.help) + ")";
    out += "] HRESULT ";
    out += m.name;
    out += "(";
    for (int i = 0; i < m.paramCount; ++i) {
        const ParamInfo& p = m.params[i];
        if (i)
            out += ", ";
        out += p.dir == ParamDir::In ? "[in] " : p.dir == ParamDir::Out ? "[out] " : "[out, retval] ";
        out += p.idlType;
        out += p.dir == ParamDir::In ? " " : "* ";
        out += p.name;
    }
    return out + ");\n";
}

} // namespace

std::string emitIdl(const TypeLibraryInfo& lib)
{
    std::string out;
    out += "// ";
    out += lib.name;
    out += ": emitted from the connector's type manifest.\n\nimport \"oaidl.idl\";\nimport \"ocidl.idl\";\n\n";
    // Interfaces are announced first, so that a method may mention one that is defined further
    // down.
    for (int i = 0; i < lib.interfaceCount; ++i) {
        if (lib.interfaces[i]->kind != InterfaceKind::DispInterface)
            out += std::string("interface ") + lib.interfaces[i]->name + ";\n";
    }
    out += "\n";
    for (int r = 0; r < lib.recordCount; ++r) {
        const RecordInfo& rec = lib.records[r];
        out += "cpp_quote(\"#pragma pack(push, 4)\")\n#pragma pack(4)\ntypedef struct ";
        out += rec.name;
        out += " {\n";
        for (int f = 0; f < rec.fieldCount; ++f)
            out += std::string("    ") + rec.fields[f].idlType + " " + rec.fields[f].name + ";\n";
        out += std::string("} ") + rec.name + ";\n#pragma pack()\ncpp_quote(\"#pragma pack(pop)\")\n\n";
    }
    for (int i = 0; i < lib.interfaceCount; ++i) {
        const InterfaceInfo& itf = *lib.interfaces[i];
        // Dispinterfaces are left for the library block below, where they are written in their own
        // syntax.
        if (itf.kind == InterfaceKind::DispInterface)
            continue;
        out += "[\n    object,\n    uuid(" + bare(itf.iid) + "),\n";
        if (itf.kind == InterfaceKind::Dual)
            out += "    dual,\n    nonextensible,\n    oleautomation,\n";
        out += "    pointer_default(unique)\n]\ninterface ";
        out += itf.name;
        out += " : IDispatch\n{\n";
        for (int m = 0; m < itf.methodCount; ++m)
            out += method(itf.methods[m], "    ");
        out += "};\n\n";
    }
    out += "[\n    uuid(" + bare(lib.libid) + "),\n    version(" + std::to_string(lib.major) + "."
        + std::to_string(lib.minor) + ")\n]\nlibrary " + lib.name + "\n{\n    importlib(\"stdole2.tlb\");\n\n";
    for (int i = 0; i < lib.interfaceCount; ++i) {
        const InterfaceInfo& itf = *lib.interfaces[i];
        if (itf.kind != InterfaceKind::DispInterface)
            continue;
        out += "    [\n        uuid(" + bare(itf.iid) + ")\n    ]\n    dispinterface ";
        out += itf.name;
        out += "\n    {\n    properties:\n    methods:\n";
        for (int m = 0; m < itf.methodCount; ++m)
            out += method(itf.methods[m], "        ");
        out += "    };\n\n";
    }
    for (int c = 0; c < lib.coclassCount; ++c) {
        const CoclassInfo& co = lib.coclasses[c];
        out += "    [\n        uuid(" + bare(co.clsid) + ")";
        if (co.help)
            out += ",\n        helpstring(" + quoted(co.help) + ")";
        out += "\n    ]\n    coclass ";
        out += co.name;
        // Every coclass needs a default interface, which is used without a null test; the event
        // source is optional.
        out += "\n    {\n        [default] interface ";
        out += co.defaultInterface->name;
        out += ";\n";
        if (co.defaultSource)
            out += std::string("        [default, source] dispinterface ") + co.defaultSource->name + ";\n";
        out += "    };\n\n";
    }
    out += "};\n";
    return out;
}

} // namespace vcom
