#pragma once

// The reader objects driven through their vtables or through IDispatch::Invoke,
// behind one interface, so one table of cases covers both ways in.
#include "ModuleHarness.h"

#include <memory>
#include <vector>

class ReaderDriver
{
public:
    virtual ~ReaderDriver() = default;
    virtual const char* name() const = 0;
    virtual HRESULT readYaml(IVelmarConfigure* c, BSTR path) = 0;
    virtual HRESULT countSections(IVelmarConfigure* c, BSTR ident, LONG* count) = 0;
    virtual HRESULT rootNode(IVelmarConfigure* c, IConfTreeNode** node) = 0;
    virtual HRESULT hasList(IConfTreeNode* n, VARIANT_BOOL* v) = 0;
    virtual HRESULT hasMap(IConfTreeNode* n, VARIANT_BOOL* v) = 0;
    virtual HRESULT nextList(IConfTreeNode* n, IConfTreeNode** item) = 0;
    virtual HRESULT resetList(IConfTreeNode* n) = 0;
    virtual HRESULT byIdent(IConfTreeNode* n, BSTR ident, IConfTreeNode** item) = 0;
    virtual HRESULT resetMap(IConfTreeNode* n) = 0;
    virtual HRESULT nextMap(IConfTreeNode* n, BSTR* key, IConfTreeNode** item) = 0;
    virtual HRESULT getInt(IConfTreeNode* n, LONG* v) = 0;
    virtual HRESULT getUint64(IConfTreeNode* n, ULONGLONG* v) = 0;
    virtual HRESULT getUint32(IConfTreeNode* n, ULONG* v) = 0;
    virtual HRESULT getDouble(IConfTreeNode* n, double* v) = 0;
    virtual HRESULT getString(IConfTreeNode* n, BSTR* v) = 0;
    virtual HRESULT getBool(IConfTreeNode* n, VARIANT_BOOL* v) = 0;

    static std::unique_ptr<ReaderDriver> vtable();
    static std::unique_ptr<ReaderDriver> invoke();
};

// Calls a method by name (looked up in lower case) with the arguments in
// declaration order; the last EXCEPINFO is kept.
HRESULT invokeByName(IDispatch* d, const char* name, std::vector<VARIANT> args, VARIANT* result = nullptr,
                     EXCEPINFO* excep = nullptr, UINT* argErr = nullptr);
