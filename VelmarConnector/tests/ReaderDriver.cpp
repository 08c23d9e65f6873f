/*
 * Gives the tests two interchangeable ways to call the reader objects. One driver forwards to the
 * interface methods directly; the other packs the arguments into VARIANTs and sends them through
 * invokeByName, which finds the DISPID, reverses the arguments and calls Invoke. Nodes that come
 * back as IDispatch are exchanged for IConfTreeNode, and a method's exception is turned back into
 * its own code, so both drivers give results that one table of expectations can check. The drivers
 * keep no state of their own.
 */
#include "ReaderDriver.h"

#include <cctype>

namespace {

class VtableDriver final : public ReaderDriver
{
public:
    const char* name() const override { return "vtable"; }
    HRESULT readYaml(IVelmarConfigure* c, BSTR p) override { return c->ReadYaml(p); }
    // The method takes the out count before the identifier, the reverse of this driver's own
    // signature.
    HRESULT countSections(IVelmarConfigure* c, BSTR i, LONG* n) override { return c->GetCountSections(n, i); }
    HRESULT rootNode(IVelmarConfigure* c, IConfTreeNode** n) override { return c->GetRootNode(n); }
    HRESULT hasList(IConfTreeNode* n, VARIANT_BOOL* v) override { return n->CheckHasListElements(v); }
    HRESULT hasMap(IConfTreeNode* n, VARIANT_BOOL* v) override { return n->CheckHasMapElements(v); }
    HRESULT nextList(IConfTreeNode* n, IConfTreeNode** i) override { return n->GetNextListItem(i); }
    HRESULT resetList(IConfTreeNode* n) override { return n->ResetListItem(); }
    HRESULT byIdent(IConfTreeNode* n, BSTR k, IConfTreeNode** i) override { return n->GetMapItemByIdent(k, i); }
    HRESULT resetMap(IConfTreeNode* n) override { return n->ResetMapItem(); }
    HRESULT nextMap(IConfTreeNode* n, BSTR* k, IConfTreeNode** i) override { return n->GetNextMapItem(k, i); }
    HRESULT getInt(IConfTreeNode* n, LONG* v) override { return n->GetInt(v); }
    HRESULT getUint64(IConfTreeNode* n, ULONGLONG* v) override { return n->GetUint64(v); }
    HRESULT getUint32(IConfTreeNode* n, ULONG* v) override { return n->GetUint32(v); }
    HRESULT getDouble(IConfTreeNode* n, double* v) override { return n->GetDouble(v); }
    HRESULT getString(IConfTreeNode* n, BSTR* v) override { return n->GetString(v); }
    HRESULT getBool(IConfTreeNode* n, VARIANT_BOOL* v) override { return n->GetBool(v); }
};

// The result must not be passed to VariantClear, which would free a string that still belongs to
// the caller. invokeByName leaves its arguments uncleared for the same reason.
VARIANT bstrArg(BSTR b)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = b; // borrowed: the caller keeps it
    return v;
}

template <class T>
VARIANT refArg(VARTYPE vt, T* p)
{
    // A null p is kept as a by-reference variant with a null address. That is how the tests bring
    // a null out pointer through Invoke to the method.
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_BYREF | vt);
    v.byref = p;
    return v;
}

// Interface results arrive as IDispatch; the tests hold IConfTreeNode.
HRESULT nodeOut(HRESULT hr, IDispatch* d, IConfTreeNode** out)
{
    *out = nullptr;
    // QueryInterface adds a reference for the caller and the one held by d is then given back, so
    // exactly one is handed on. A null d leaves *out null and keeps hr, which is how the end of a
    // list or an absent member looks.
    if (d) {
        HRESULT q = d->QueryInterface(IID_IConfTreeNode, reinterpret_cast<void**>(out));
        d->Release();
        if (FAILED(q))
            return q;
    }
    return hr;
}

class InvokeDriver final : public ReaderDriver
{
public:
    const char* name() const override { return "invoke"; }
    HRESULT readYaml(IVelmarConfigure* c, BSTR p) override { return invokeByName(c, "ReadYaml", {bstrArg(p)}); }
    HRESULT countSections(IVelmarConfigure* c, BSTR i, LONG* n) override
    {
        if (!n)
            return invokeByName(c, "GetCountSections", {refArg(VT_I4, n), bstrArg(i)});
        return invokeByName(c, "GetCountSections", {refArg(VT_I4, n), bstrArg(i)});
    }
    HRESULT rootNode(IVelmarConfigure* c, IConfTreeNode** n) override
    {
        IDispatch* d = nullptr;
        // A null n has to be passed on as null. With the address of d in its place the call would
        // succeed and the missing out pointer would go unnoticed.
        HRESULT hr = invokeByName(c, "GetRootNode", {refArg(VT_DISPATCH, n ? &d : nullptr)});
        return n ? nodeOut(hr, d, n) : hr;
    }
    HRESULT hasList(IConfTreeNode* n, VARIANT_BOOL* v) override { return invokeByName(n, "CheckHasListElements", {refArg(VT_BOOL, v)}); }
    HRESULT hasMap(IConfTreeNode* n, VARIANT_BOOL* v) override { return invokeByName(n, "CheckHasMapElements", {refArg(VT_BOOL, v)}); }
    HRESULT nextList(IConfTreeNode* n, IConfTreeNode** i) override
    {
        IDispatch* d = nullptr;
        HRESULT hr = invokeByName(n, "GetNextListItem", {refArg(VT_DISPATCH, i ? &d : nullptr)});
        return i ? nodeOut(hr, d, i) : hr;
    }
    HRESULT resetList(IConfTreeNode* n) override { return invokeByName(n, "ResetListItem", {}); }
    HRESULT byIdent(IConfTreeNode* n, BSTR k, IConfTreeNode** i) override
    {
        IDispatch* d = nullptr;
        HRESULT hr = invokeByName(n, "GetMapItemByIdent", {bstrArg(k), refArg(VT_DISPATCH, i ? &d : nullptr)});
        return i ? nodeOut(hr, d, i) : hr;
    }
    HRESULT resetMap(IConfTreeNode* n) override { return invokeByName(n, "ResetMapItem", {}); }
    HRESULT nextMap(IConfTreeNode* n, BSTR* k, IConfTreeNode** i) override
    {
        // A variant by reference stands for the key, so that a null key can be told.
        VARIANT key;
        VariantInit(&key);
        IDispatch* d = nullptr;
        // On return the key string either moves to the caller, who then frees it, or is freed by
        // VariantClear when k is null. Clearing after the move would leave the caller with a freed
        // string.
        HRESULT hr = invokeByName(n, "GetNextMapItem", {refArg(VT_VARIANT, &key), refArg(VT_DISPATCH, i ? &d : nullptr)});
        if (k && key.vt == VT_BSTR)
            *k = key.bstrVal;
        else
            VariantClear(&key);
        return i ? nodeOut(hr, d, i) : hr;
    }
    HRESULT getInt(IConfTreeNode* n, LONG* v) override { return invokeByName(n, "GetInt", {refArg(VT_I4, v)}); }
    HRESULT getUint64(IConfTreeNode* n, ULONGLONG* v) override { return invokeByName(n, "GetUint64", {refArg(VT_UI8, v)}); }
    HRESULT getUint32(IConfTreeNode* n, ULONG* v) override { return invokeByName(n, "GetUint32", {refArg(VT_UI4, v)}); }
    HRESULT getDouble(IConfTreeNode* n, double* v) override { return invokeByName(n, "GetDouble", {refArg(VT_R8, v)}); }
    HRESULT getString(IConfTreeNode* n, BSTR* v) override { return invokeByName(n, "GetString", {refArg(VT_BSTR, v)}); }
    HRESULT getBool(IConfTreeNode* n, VARIANT_BOOL* v) override { return invokeByName(n, "GetBool", {refArg(VT_BOOL, v)}); }
};

} // namespace

std::unique_ptr<ReaderDriver> ReaderDriver::vtable()
{
    return std::make_unique<VtableDriver>();
}

std::unique_ptr<ReaderDriver> ReaderDriver::invoke()
{
    return std::make_unique<InvokeDriver>();
}

// Returns the lookup's failure unchanged when the name is unknown. A caller that passes excep gets
// the raw DISP_E_EXCEPTION and has to free the strings in it; without excep the strings are freed
// here and the scode is returned.
HRESULT invokeByName(IDispatch* d, const char* name, std::vector<VARIANT> args, VARIANT* result, EXCEPINFO* excep,
                     UINT* argErr)
{
    std::u16string lower;
    for (const char* p = name; *p; ++p)
        lower += char16_t(std::tolower((unsigned char)*p));
    LPOLESTR names[] = {lower.data()};
    DISPID id = 0;
    HRESULT hr = d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(hr))
        return hr;
    // Invoke expects the last argument first, so the pair count, identifier becomes identifier,
    // count. The copies are shallow: strings and addresses still belong to the caller.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    EXCEPINFO own;
    // Zeroed so that the two string fields are null when the call raises no exception.
    // SysFreeString accepts null, which lets the frees below run unconditionally.
    std::memset(&own, 0, sizeof own);
    hr = d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, excep ? excep : &own, argErr);
    if (!excep) {
        SysFreeString(own.bstrDescription);
        SysFreeString(own.bstrSource);
        // The method's own code, as the vtable call would answer it.
        if (hr == DISP_E_EXCEPTION)
            hr = own.scode;
    }
    return hr;
}
