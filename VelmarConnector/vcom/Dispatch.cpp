/*
 * Turns late-bound calls into calls of a thunk, guided by manifest tables of methods and
 * parameters. dispatchGetIDsOfNames maps names to ids; dispatchInvoke checks and coerces the
 * arguments into slots, runs the thunk, then moves the out values to the caller or frees them on
 * failure. TypeInfoView offers the same tables as type information and forwards its own name
 * lookup and Invoke to these two functions. Slots follow declaration order, while DISPPARAMS holds
 * the arguments last first.
 */
#include "Dispatch.h"

#include "vcom.h"

#include <atomic>
#include <new>
#include <string>

namespace vcom {

namespace {

// Folds ASCII letters only; other characters have to match exactly.
char16_t fold(char16_t c)
{
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

bool sameName(const OLECHAR* w, const char* a)
{
    if (!w)
        return false;
    for (; *w && *a; ++w, ++a) {
        if (fold(*w) != fold(char16_t((unsigned char)*a)))
            return false;
    }
    // Both must end together, otherwise a mere prefix of a method name would match.
    return *w == 0 && *a == 0;
}

// Decodes manifest text, one UTF-16 unit per sequence of up to three bytes; null gives an empty
// BSTR. The tests of p[0] and p[1] keep a cut-off sequence from stepping over the terminating
// zero.
BSTR utf8ToBstr(const char* s)
{
    std::u16string w;
    const auto* p = reinterpret_cast<const unsigned char*>(s ? s : "");
    while (*p) {
        uint32_t c = *p++;
        if (c >= 0xE0 && p[0] && p[1]) {
            c = (c & 0x0F) << 12 | (p[0] & 0x3F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xC0 && p[0]) {
            c = (c & 0x1F) << 6 | (p[0] & 0x3F);
            p += 1;
        }
        w += char16_t(c);
    }
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

// Number of arguments a caller passes: the OutRetval parameter travels through the result instead
// and isn't counted.
int visibleParams(const MethodInfo& m)
{
    int n = 0;
    for (int i = 0; i < m.paramCount; ++i)
        n += m.params[i].dir != ParamDir::OutRetval;
    return n;
}

// Only strings and object pointers own anything. A slot the thunk never filled is still zero and
// needs no release.
void freeOut(const ParamInfo& p, ArgSlot& slot)
{
    if (p.vt == VT_BSTR)
        SysFreeString(slot.out.s);
    else if (p.vt == VT_DISPATCH && slot.out.disp)
        slot.out.disp->Release();
}

// Moves an out value into a VARIANT (which the caller owns and has cleared).
void outToVariant(const ParamInfo& p, ArgSlot& slot, VARIANT& v)
{
    // Set up front; the default case takes it back to VT_EMPTY for a type that has no slot member.
    v.vt = p.vt;
    switch (p.vt) {
    case VT_I4: case VT_INT: v.lVal = slot.out.l; break;
    case VT_UI4: v.ulVal = slot.out.ul; break;
    case VT_UI8: v.ullVal = slot.out.ull; break;
    case VT_R8: v.dblVal = slot.out.d; break;
    case VT_BOOL: v.boolVal = slot.out.b; break;
    case VT_BSTR: v.bstrVal = slot.out.s; break;
    case VT_DISPATCH: v.pdispVal = slot.out.disp; break;
    default: v.vt = VT_EMPTY; break;
    }
}

// Writes without checks, because dispatchInvoke has already matched the reference type and refused
// null pointers. A string or object now belongs to the caller's variable. The old value is
// released first, so that variable must hold null or a valid value on entry.
void outToRef(const ParamInfo& p, ArgSlot& slot, VARIANT& arg)
{
    if ((arg.vt & ~VT_BYREF) == VT_VARIANT) {
        VariantClear(arg.pvarVal);
        outToVariant(p, slot, *arg.pvarVal);
        return;
    }
    switch (p.vt) {
    case VT_I4: case VT_INT: *arg.plVal = slot.out.l; break;
    case VT_UI4: *arg.pulVal = slot.out.ul; break;
    case VT_UI8: *arg.pullVal = slot.out.ull; break;
    case VT_R8: *arg.pdblVal = slot.out.d; break;
    case VT_BOOL: *arg.pboolVal = slot.out.b; break;
    case VT_BSTR: SysFreeString(*arg.pbstrVal); *arg.pbstrVal = slot.out.s; break;
    case VT_DISPATCH:
        if (*arg.ppdispVal)
            (*arg.ppdispVal)->Release();
        *arg.ppdispVal = slot.out.disp;
        break;
    default: break;
    }
}

// Fills in, which must be initialised, with a value the slot owns. A VT_VARIANT parameter takes
// the argument's own type; the others go through VariantChangeType, so the string "42" passed for
// a VT_I4 arrives as the number 42.
HRESULT coerceIn(const ParamInfo& p, const VARIANT& arg, VARIANT& in)
{
    if (p.vt == VT_VARIANT) {
        if (arg.vt == (VT_BYREF | VT_VARIANT))
            return arg.pvarVal ? VariantCopy(&in, arg.pvarVal) : E_POINTER;
        // VariantCopy would copy only the pointer of a by-reference argument; changing it to its
        // own base type fetches the value.
        if (arg.vt & VT_BYREF)
            return VariantChangeType(&in, &arg, 0, VARTYPE(arg.vt & ~VT_BYREF));
        return VariantCopy(&in, &arg);
    }
    if (p.vt == VT_RECORD || p.vt == VT_DISPATCH)
        return DISP_E_BADVARTYPE;
    const VARIANT* src = &arg;
    if (arg.vt == (VT_BYREF | VT_VARIANT)) {
        if (!arg.pvarVal)
            return E_POINTER;
        src = arg.pvarVal;
    }
    return VariantChangeType(&in, src, 0, p.vt);
}

// Lives on the heap and deletes itself on the last Release. It refers to the manifest entry
// without copying it, so that entry must outlive the view. It holds no object either: Invoke gets
// the instance from its caller.
class TypeInfoView final : public ITypeInfo
{
public:
    TypeInfoView(const InterfaceInfo& info, DispatchThunk thunk) : info(info), thunk(thunk) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITypeInfo)
            return E_NOINTERFACE;
        *ppv = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // Taken into a local because refs is gone once the object has deleted itself.
        ULONG n = --refs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetTypeAttr(void**) override { return E_NOTIMPL; }
    HRESULT GetTypeComp(void**) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT, void**) override { return E_NOTIMPL; }
    HRESULT GetVarDesc(UINT, void**) override { return E_NOTIMPL; }
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override
    {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        const MethodInfo* m = findMethod(info, memid);
        if (!m)
            return TYPE_E_ELEMENTNOTFOUND;
        // The method's name comes first, then the parameters as far as there is room: with
        // maxNames 2, a method of three parameters yields its own name and the first parameter's.
        // The caller owns the strings.
        if (maxNames > 0)
            names[(*count)++] = utf8ToBstr(m->name);
        for (int i = 0; i < m->paramCount && *count < maxNames; ++i)
            names[(*count)++] = utf8ToBstr(m->params[i].name);
        return S_OK;
    }
    HRESULT GetRefTypeOfImplType(UINT, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override
    {
        return dispatchGetIDsOfNames(info, GUID_NULL, names, count, ids);
    }
    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override
    {
        if (!instance)
            return E_INVALIDARG;
        return dispatchInvoke(info, thunk, static_cast<IDispatch*>(instance), memid, GUID_NULL, flags, params,
                              result, excep, argErr);
    }
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context, BSTR* helpFile) override
    {
        const char* n = info.name;
        const char* h = nullptr;
        // The id -1 asks about the interface itself, which has a name but no help text here.
        if (memid != -1) {
            const MethodInfo* m = findMethod(info, memid);
            if (!m)
                return TYPE_E_ELEMENTNOTFOUND;
            n = m->name;
            h = m->help;
        }
        if (name)
            *name = utf8ToBstr(n);
        if (doc)
            *doc = h ? utf8ToBstr(h) : nullptr;
        if (context)
            *context = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }
    HRESULT GetDllEntry(MEMBERID, int, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(DWORD, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT AddressOfMember(MEMBERID, int, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetContainingTypeLib(void**, UINT*) override { return E_NOTIMPL; }
    void ReleaseTypeAttr(void*) override {}
    void ReleaseFuncDesc(void*) override {}
    void ReleaseVarDesc(void*) override {}

private:
    std::atomic<ULONG> refs{1};
    const InterfaceInfo& info;
    DispatchThunk thunk;
};

} // namespace

// The first name is the method; any others are its parameters, whose ids are their positions from
// 0. An unknown parameter stays DISPID_UNKNOWN and turns the answer into DISP_E_UNKNOWNNAME, yet
// the remaining names are still resolved.
HRESULT dispatchGetIDsOfNames(const InterfaceInfo& info, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids)
{
    if (riid != GUID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!ids)
        return E_POINTER;
    if (!names || count == 0)
        return E_INVALIDARG;
    // Filled in advance so that every id is defined even when the method isn't found.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const MethodInfo* m = nullptr;
    for (int k = 0; k < info.methodCount && !m; ++k) {
        if (sameName(names[0], info.methods[k].name))
            m = &info.methods[k];
    }
    if (!m)
        return DISP_E_UNKNOWNNAME;
    ids[0] = m->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        for (int k = 0; k < m->paramCount; ++k) {
            if (sameName(names[i], m->params[k].name))
                ids[i] = k;
        }
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Works in stages: check the call, coerce all arguments, run the thunk, hand out the results. The
// caller's references and result stay untouched until the thunk has succeeded.
HRESULT dispatchInvoke(const InterfaceInfo& info, DispatchThunk thunk, IDispatch* self, DISPID id, REFIID riid,
                       WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr)
{
    if (riid != GUID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const MethodInfo* m = findMethod(info, id);
    if (!m || !thunk || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if (params->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    UINT given = params->cArgs;
    // The count must match exactly; there are no optional arguments.
    if (given != UINT(visibleParams(*m)))
        return DISP_E_BADPARAMCOUNT;
    if (given > 0 && !params->rgvarg)
        return E_INVALIDARG;

    ArgSlot slots[8];
    // Must come before the first loop over paramCount, which would otherwise run past the eight
    // slots.
    if (m->paramCount > 8)
        return DISP_E_BADPARAMCOUNT;
    for (int i = 0; i < m->paramCount; ++i) {
        VariantInit(&slots[i].in);
        // Zeroed so that an out value the thunk leaves unset reads as 0 or null when it is moved
        // or freed.
        std::memset(&slots[i].out, 0, sizeof slots[i].out);
    }
    auto clearIns = [&] {
        for (int i = 0; i < m->paramCount; ++i)
            VariantClear(&slots[i].in);
    };
    for (int i = 0; i < m->paramCount; ++i) {
        const ParamInfo& p = m->params[i];
        if (p.dir == ParamDir::OutRetval)
            continue;
        // With three arguments, parameter 0 is at rgvarg[2] and parameter 2 at rgvarg[0]. This
        // holds only while an OutRetval parameter comes after all the others.
        UINT pos = given - 1 - UINT(i);
        VARIANT& arg = params->rgvarg[pos];
        HRESULT hr = S_OK;
        if (p.dir == ParamDir::In) {
            // Out arguments aren't coerced: the reference must be of the parameter's very type or
            // point to a VARIANT.
            hr = coerceIn(p, arg, slots[i].in);
        } else if (arg.vt != (VT_BYREF | p.vt) && arg.vt != (VT_BYREF | VT_VARIANT)) {
            hr = DISP_E_TYPEMISMATCH;
        } else if (!arg.byref) {
            hr = E_POINTER;
        }
        if (FAILED(hr)) {
            // Reports the index in rgvarg, so it counts from the last argument.
            if (argErr)
                *argErr = pos;
            clearIns();
            return hr;
        }
    }

    HRESULT hr = thunk(self, id, slots);
    // The inputs end here on success and failure alike; the thunk only borrows them.
    clearIns();
    if (FAILED(hr)) {
        // Nobody receives the out values of a failed call, so whatever the thunk had already
        // stored is freed.
        for (int i = 0; i < m->paramCount; ++i) {
            if (m->params[i].dir != ParamDir::In)
                freeOut(m->params[i], slots[i]);
        }
        // Without excep the caller gets the thunk's own code; with it, that code moves to scode
        // and the call answers DISP_E_EXCEPTION.
        if (!excep)
            return hr;
        std::memset(excep, 0, sizeof *excep);
        excep->scode = hr;
        IErrorInfo* err = nullptr;
        // GetErrorInfo passes on the thread's error object and clears it there, hence the Release
        // below.
        if (GetErrorInfo(0, &err) == S_OK && err) {
            err->GetDescription(&excep->bstrDescription);
            err->GetSource(&excep->bstrSource);
            err->Release();
        }
        return DISP_E_EXCEPTION;
    }
    // Cleared even if the method returns nothing, so no old value lingers; the caller must pass an
    // initialised VARIANT.
    if (result)
        VariantClear(result);
    for (int i = 0; i < m->paramCount; ++i) {
        const ParamInfo& p = m->params[i];
        if (p.dir == ParamDir::Out) {
            outToRef(p, slots[i], params->rgvarg[given - 1 - UINT(i)]);
        } else if (p.dir == ParamDir::OutRetval) {
            if (result)
                outToVariant(p, slots[i], *result);
            else
                freeOut(p, slots[i]);
        }
    }
    return hr;
}

HRESULT dispatchGetTypeInfo(const InterfaceInfo& info, DispatchThunk thunk, UINT index, ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    *out = new (std::nothrow) TypeInfoView(info, thunk);
    // The new view already counts one reference, which goes to the caller.
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace vcom
