#pragma once

// IDispatch from a manifest interface: names to ids without regard to case,
// Invoke with positional arguments (last first) coerced to the parameter
// types, out arguments by reference and [out, retval] into the result.
#include "TypeManifest.h"

namespace vcom {

// One argument of a call, coerced, with room for what an out parameter gets.
struct ArgSlot {
    VARIANT in;
    union {
        LONG l;
        ULONG ul;
        ULONGLONG ull;
        double d;
        VARIANT_BOOL b;
        BSTR s;
        IDispatch* disp;
    } out;
};

// Calls the method of the object with the slots' arguments in order.
using DispatchThunk = HRESULT (*)(IDispatch* self, DISPID id, ArgSlot* args);

HRESULT dispatchGetIDsOfNames(const InterfaceInfo& info, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT dispatchInvoke(const InterfaceInfo& info, DispatchThunk thunk, IDispatch* self, DISPID id, REFIID riid,
                       WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr);
// A view of the manifest interface as the type information of index 0.
HRESULT dispatchGetTypeInfo(const InterfaceInfo& info, DispatchThunk thunk, UINT index, ITypeInfo** out);

// The dispatch half of a dual interface Iface.
template <class Iface, const InterfaceInfo& info, DispatchThunk thunk>
class DispatchImpl : public Iface
{
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) override
    {
        return dispatchGetTypeInfo(info, thunk, index, out);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return dispatchGetIDsOfNames(info, riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override
    {
        return dispatchInvoke(info, thunk, this, id, riid, flags, params, result, excep, argErr);
    }
};

} // namespace vcom
