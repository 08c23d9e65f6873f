#pragma once

// The connection point of an event interface, a member of the object that
// is its container. Sinks sit in a growable array (4 slots, doubling); a
// cookie is the 1-based slot number and a freed slot is reused. The array is
// touched on the object's apartment thread only.
#include "compat.h"

#include <vector>

namespace vcom {

class ConnectionPointBase : public IConnectionPoint
{
public:
    ConnectionPointBase(IConnectionPointContainer* container, const IID& eventIid)
        : container(container), eventIid(eventIid)
    {
    }
    ConnectionPointBase(const ConnectionPointBase&) = delete;
    ConnectionPointBase& operator=(const ConnectionPointBase&) = delete;
    ~ConnectionPointBase() { unadviseAll(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return container->AddRef(); }
    ULONG Release() override { return container->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** out) override;

    const IID& interfaceId() const { return eventIid; }
    // Calls the method on every sink advised now, in cookie order, each held
    // during its call; args are positional, last parameter first. What the
    // sinks answer is not acted upon.
    void fire(DISPID id, VARIANT* args, UINT count);
    void unadviseAll();
    size_t slotCount() const { return sinks.size(); }

private:
    IConnectionPointContainer* container;
    const IID& eventIid;
    std::vector<IUnknown*> sinks;
};

template <const IID& EventIID>
class ConnectionPoint final : public ConnectionPointBase
{
public:
    explicit ConnectionPoint(IConnectionPointContainer* container) : ConnectionPointBase(container, EventIID) {}
};

// FindConnectionPoint of a container with one point.
HRESULT findConnectionPoint(ConnectionPointBase& point, REFIID riid, IConnectionPoint** out);

} // namespace vcom
