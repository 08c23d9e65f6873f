/*
 * Connects a COM client to the process-wide engine: it controls the connection and turns the
 * engine's callbacks into events on the client's thread. finalConstruct prepares the link and the
 * aggregated tag connector, and the first StartPLCConnection hooks the slots to the engine. From
 * then on a batch goes into the connector's queue and an event is posted, on which the client can
 * fetch it with GetChangedTags. finalRelease cuts the link first, so events still waiting find no
 * owner and are dropped.
 */
#include "TagConnector.h"

#include "Bstr.h"
#include "GrpcMainObjectSingleton.h"

namespace VelmarConnector {

namespace {

GrpcMainObjectSingleton& engine()
{
    return GrpcMainObjectSingleton::instance();
}

} // namespace

IUnknown* CVelmarObject::findInterface(REFIID riid)
{
    if (riid == IID_IVelmarObject || riid == IID_IDispatch)
        return static_cast<IVelmarObject*>(this);
    if (riid == IID_IConnectionPointContainer)
        return static_cast<IConnectionPointContainer*>(this);
    // Clients get the tag connector by querying this object. The pointer is set only between
    // finalConstruct and finalRelease, hence the test.
    if (riid == IID_ITagConnector && tagConnector)
        return tagConnector->findInterface(riid);
    return nullptr;
}

HRESULT CVelmarObject::finalConstruct()
{
    try {
        link = std::make_shared<Link>();
        // Must run on the creating thread, because events are later delivered to whichever
        // apartment is current here.
        link->apartment = vcom::Apartment::current();
        link->owner = this;
        auto* inner = new (std::nothrow) vcom::AggregatedObject<CTagConnector>(identity());
        if (!inner)
            return E_FAIL;
        // The reference obtained here is what keeps the inner object alive; tagConnector below is
        // a plain pointer into the same object and owns nothing.
        HRESULT hr = vcom::detail::construct(inner, IID_IUnknown, reinterpret_cast<void**>(&tagConnectorUnknown));
        if (FAILED(hr) || !tagConnectorUnknown)
            return E_FAIL;
        tagConnector = &inner->inner();
        // The list belongs to the shared engine, so addresses have to be added after creation, and
        // creating another VelmarObject clears them again.
        engine().ClearIPToConnectionList();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

void CVelmarObject::finalRelease()
{
    // The link is null if its own allocation failed in finalConstruct.
    if (link)
        link->owner = nullptr;
    // An object that never started is no user of the engine: its release
    // leaves the connection others started alone.
    if (started) {
        try {
            // Disconnecting does not wait for a slot already running on another thread; that slot
            // can still finish because it holds the link and the queue by shared pointer.
            connectedConnection.disconnect();
            disconnectedConnection.disconnect();
            tagsConnection.disconnect();
            engine().RemoveRef();
            engine().disconnect("connection error");
        } catch (...) {
        }
    }
    tagConnector = nullptr;
    // The plain pointer is cleared before the release that may destroy its target, and the
    // exchange empties the member before Release runs.
    if (tagConnectorUnknown)
        std::exchange(tagConnectorUnknown, nullptr)->Release();
    point.unadviseAll();
}

void CVelmarObject::raise(const std::shared_ptr<Link>& l, DISPID id, std::vector<std::string> texts, LONG collection)
{
    // Posted in the order the engine called the slots; run by the client's
    // message loop without any engine lock held.
    l->apartment.post([l, id, texts = std::move(texts), collection] {
        CVelmarObject* self = l->owner;
        if (!self)
            return;
        // Two entries suffice because callers pass at most two texts. An empty list selects the
        // form with one LONG argument instead.
        VARIANT args[2];
        UINT count = 0;
        if (texts.empty()) {
            VariantInit(&args[0]);
            args[0].vt = VT_I4;
            args[0].lVal = collection;
            count = 1;
        } else {
            // positional arguments, last first
            for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
                // For event 2 with an address and a reason, args[0] receives the reason and
                // args[1] the address.
                VariantInit(&args[count]);
                args[count].vt = VT_BSTR;
                args[count].bstrVal = vcomAnsiToBstr(it->data(), it->size());
                if (!args[count].bstrVal)
                    args[count].bstrVal = SysAllocStringLen(u"", 0);
                ++count;
            }
        }
        // A client's handler may drop the last outside reference during fire; this one keeps the
        // object and its connection point alive until the arguments are cleared.
        IUnknown* keep = self->identity();
        keep->AddRef();
        self->point.fire(id, args, count);
        for (UINT i = 0; i < count; ++i)
            VariantClear(&args[i]);
        keep->Release();
    });
}

HRESULT CVelmarObject::AddPLC_IP(BSTR IP)
{
    std::string ip;
    if (!vcom::toAnsi(IP, ip))
        return E_FAIL;
    try {
        engine().AddIPToConnectionList(ip);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CVelmarObject::StartPLCConnection()
{
    try {
        if (started) {
            // Starts a stopped engine again; the object's own slots stay
            // connected once, so stand-ins take what this Start delivers.
            boost::signals2::connection c1, c2;
            engine().Start([](const std::string&) { return true; }, [](const std::string&, const std::string&) {},
                           c1, c2);
            c1.disconnect();
            c2.disconnect();
            return S_OK;
        }
        std::shared_ptr<Link> l = link;
        std::shared_ptr<ChangeQueue> queue = tagConnector->queue();
        // The reference and the flag come before Start, so if Start throws, finalRelease still
        // gives the reference back.
        engine().AddRef();
        started = true;
        engine().Start(
            [l](const std::string& ip) {
                raise(l, 1, {ip}, 0);
                return true;
            },
            [l](const std::string& ip, const std::string& reason) { raise(l, 2, {ip, reason}, 0); },
            connectedConnection, disconnectedConnection);
        tagsConnection = engine().SubscribeOnNewItem([l, queue](const std::vector<Velmar::TTag>& batch) {
            // Queued before the event is posted, so the data is there when the client reacts. If
            // the ring is full the batch is dropped but the event still goes out, and a fetch may
            // then find nothing.
            queue->pushBatch(batch);
            raise(l, 3, {}, 1);
        });
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CVelmarObject::ConnectToMasterOnly(VARIANT_BOOL flag)
{
    try {
        // VARIANT_TRUE is -1, so the flag is compared with zero, not with 1.
        engine().ConnectToMasterOnly(flag != 0);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CVelmarObject::SetCorbaInitPort(LONG port)
{
    try {
        engine().SetPort(port);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CVelmarObject::StopPLCConnection()
{
    try {
        // Leaves started set and the slots connected, so a later StartPLCConnection takes the
        // restart branch and does not add a second engine reference.
        engine().Stop();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CVelmarObject::EnumConnectionPoints(IEnumConnectionPoints** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CVelmarObject::FindConnectionPoint(REFIID riid, IConnectionPoint** out)
{
    return vcom::findConnectionPoint(point, riid, out);
}

HRESULT velmarObjectThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a)
{
    // Valid because findInterface answers IDispatch with the IVelmarObject pointer.
    auto* o = static_cast<IVelmarObject*>(self);
    switch (id) {
    case 1: return o->AddPLC_IP(a[0].in.bstrVal);
    case 2: return o->StartPLCConnection();
    case 3: return o->ConnectToMasterOnly(a[0].in.boolVal);
    case 4: return o->SetCorbaInitPort(a[0].in.lVal);
    case 5: return o->StopPLCConnection();
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

} // namespace VelmarConnector
