#pragma once

// The tag objects: VelmarObject drives the process's one connection and
// raises its events in the apartment that made it; the TagConnector it
// aggregates queues the changed-tag batches and writes tags.
#include "Apartment.h"
#include "ConnectionPoint.h"
#include "ConnectorManifest.h"
#include "ConnectorTypes.h"
#include "Dispatch.h"
#include "ServerObject.h"

#include "TagRecords.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VelmarConnector {

HRESULT velmarObjectThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a);
HRESULT tagConnectorThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a);
HRESULT messageConnectorThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a);

class CTagConnector : public vcom::ObjectRoot,
                      public vcom::DispatchImpl<ITagConnector, tagConnectorInfo, tagConnectorThunk>,
                      public IConnectionPointContainer
{
public:
    IUnknown* identity() { return static_cast<ITagConnector*>(this); }
    IUnknown* findInterface(REFIID riid);

    HRESULT SubscribeOnTag(LONG CollectionID, BSTR Ident, VARIANT_BOOL* ActionResult) override;
    HRESULT UnsubscribeTag(LONG CollectionID, BSTR Ident, VARIANT_BOOL* ActionResult) override;
    HRESULT ActivateCollection(LONG CollectionID) override;
    HRESULT DeactivateCollection(LONG CollectionID) override;
    HRESULT GetChangedTags(LONG CollectionID, LONG* TagCount, TComTagRefference2** TagArray) override;
    HRESULT WriteTag(LONG Unique, VARIANT Value, VARIANT_BOOL* ActionResult) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

    // Shared with the slots of the object that aggregates this one, which may
    // still run on the engine's thread while the object goes.
    const std::shared_ptr<ChangeQueue>& queue() const { return changeQueue; }
    void finalRelease() { point.unadviseAll(); }

private:
    std::shared_ptr<ChangeQueue> changeQueue = std::make_shared<ChangeQueue>();
    vcom::ConnectionPoint<DIID__ITagConnectorEvents> point{this};
};

class CMessageConnector : public vcom::ObjectRoot,
                          public vcom::DispatchImpl<IMessageConnector, messageConnectorInfo, messageConnectorThunk>,
                          public IConnectionPointContainer
{
public:
    IUnknown* identity() { return static_cast<IMessageConnector*>(this); }
    IUnknown* findInterface(REFIID riid);
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;
    void finalRelease() { point.unadviseAll(); }

private:
    vcom::ConnectionPoint<DIID__IMessageConnectorEvents> point{this};
};

class CVelmarObject : public vcom::ObjectRoot,
                      public vcom::DispatchImpl<IVelmarObject, velmarObjectInfo, velmarObjectThunk>,
                      public IConnectionPointContainer
{
public:
    IUnknown* identity() { return static_cast<IVelmarObject*>(this); }
    IUnknown* findInterface(REFIID riid);
    HRESULT finalConstruct();
    void finalRelease();

    HRESULT AddPLC_IP(BSTR IP) override;
    HRESULT StartPLCConnection() override;
    HRESULT ConnectToMasterOnly(VARIANT_BOOL flag) override;
    HRESULT SetCorbaInitPort(LONG port) override;
    HRESULT StopPLCConnection() override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

    // The way from the engine's threads to this object: the apartment it was
    // made in, and the object while it lives (read and cleared on the
    // apartment thread only).
    struct Link {
        vcom::Apartment apartment;
        CVelmarObject* owner = nullptr;
    };

private:
    // Slots hold the link, never the object: they may outlive it on the engine's threads.
    static void raise(const std::shared_ptr<Link>& l, DISPID id, std::vector<std::string> texts, LONG collection);

    IUnknown* tagConnectorUnknown = nullptr;
    CTagConnector* tagConnector = nullptr;
    boost::signals2::connection connectedConnection;
    boost::signals2::connection disconnectedConnection;
    boost::signals2::connection tagsConnection;
    bool started = false;
    std::shared_ptr<Link> link;
    vcom::ConnectionPoint<DIID__IVelmarObjectEvents> point{this};
};

} // namespace VelmarConnector
