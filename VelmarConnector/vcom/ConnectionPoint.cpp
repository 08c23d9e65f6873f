/*
 * Keeps the event sinks of a container object and delivers events to them. Advise stores the
 * sink's event interface in a slot, Unadvise and unadviseAll release it, and fire calls the sinks
 * from a snapshot. The point has no reference count of its own: references to it are counted on
 * the container.
 */
#include "ConnectionPoint.h"

#include "vcom.h"

namespace vcom {

HRESULT ConnectionPointBase::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint)
        return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT ConnectionPointBase::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = eventIid;
    return S_OK;
}

HRESULT ConnectionPointBase::GetConnectionPointContainer(IConnectionPointContainer** out)
{
    if (!out)
        return E_POINTER;
    *out = container;
    container->AddRef();
    return S_OK;
}

HRESULT ConnectionPointBase::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    IUnknown* events = nullptr;
    // The reference this query returns is the one the slot keeps, so no further AddRef follows.
    if (FAILED(sink->QueryInterface(eventIid, reinterpret_cast<void**>(&events))) || !events)
        return CONNECT_E_CANNOTCONNECT;
    size_t slot = 0;
    while (slot < sinks.size() && sinks[slot])
        ++slot;
    if (slot == sinks.size()) {
        try {
            // With four slots taken, the array grows to eight and the new sink gets cookie 5.
            sinks.resize(sinks.empty() ? 4 : sinks.size() * 2, nullptr);
        } catch (...) {
            events->Release();
            return E_OUTOFMEMORY;
        }
    }
    sinks[slot] = events;
    *cookie = DWORD(slot + 1);
    return S_OK;
}

HRESULT ConnectionPointBase::Unadvise(DWORD cookie)
{
    if (cookie == 0 || cookie > sinks.size() || !sinks[cookie - 1])
        return CONNECT_E_NOCONNECTION;
    IUnknown* sink = sinks[cookie - 1];
    // Emptied before the Release, which may run sink code that calls back into this object.
    sinks[cookie - 1] = nullptr;
    sink->Release();
    return S_OK;
}

HRESULT ConnectionPointBase::EnumConnections(IEnumConnections** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

void ConnectionPointBase::fire(DISPID id, VARIANT* args, UINT count)
{
    std::vector<IDispatch*> now;
    try {
        now.reserve(sinks.size());
    } catch (...) {
        return;
    }
    // Sinks may advise or unadvise while being called, which would upset a walk over sinks itself;
    // the copy holds its own references.
    for (IUnknown* s : sinks) {
        if (s) {
            s->AddRef();
            // Valid only if eventIid names an interface derived from IDispatch.
            now.push_back(static_cast<IDispatch*>(s));
        }
    }
    for (IDispatch* sink : now) {
        DISPPARAMS params = {count ? args : nullptr, nullptr, count, 0};
        VARIANT result;
        VariantInit(&result);
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
        sink->Release();
    }
}

void ConnectionPointBase::unadviseAll()
{
    std::vector<IUnknown*> old;
    // Detached first, so calls made during the releases find an empty array.
    old.swap(sinks);
    for (IUnknown* s : old) {
        if (s)
            s->Release();
    }
}

HRESULT findConnectionPoint(ConnectionPointBase& point, REFIID riid, IConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != point.interfaceId())
        return CONNECT_E_NOCONNECTION;
    *out = &point;
    point.AddRef();
    return S_OK;
}

} // namespace vcom
