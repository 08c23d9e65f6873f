/*
 * Implements the connector objects that clients use to fetch changed tags and write values.
 * Fetching is a pull: GetChangedTags removes the oldest batch from the queue that the aggregating
 * CVelmarObject fills from the engine. Writing skips the queue and goes straight to the engine
 * singleton. Scripting clients reach the same methods through the thunks, which unpack numbered
 * argument slots.
 */
#include "TagConnector.h"

#include "Bstr.h"
#include "GrpcMainObjectSingleton.h"

namespace VelmarConnector {

// The two interfaces are separate base subobjects with their own vtables, so each cast may yield a
// different address. No reference is added here.
IUnknown* CTagConnector::findInterface(REFIID riid)
{
    if (riid == IID_ITagConnector || riid == IID_IDispatch)
        return static_cast<ITagConnector*>(this);
    if (riid == IID_IConnectionPointContainer)
        return static_cast<IConnectionPointContainer*>(this);
    return nullptr;
}

HRESULT CTagConnector::SubscribeOnTag(LONG, BSTR, VARIANT_BOOL*)
{
    return S_OK;
}

HRESULT CTagConnector::UnsubscribeTag(LONG, BSTR, VARIANT_BOOL*)
{
    return S_OK;
}

HRESULT CTagConnector::ActivateCollection(LONG)
{
    return S_OK;
}

HRESULT CTagConnector::DeactivateCollection(LONG)
{
    return S_OK;
}

// The collection id is ignored: calls for different collections drain the same queue, and a batch
// is delivered once.
HRESULT CTagConnector::GetChangedTags(LONG, LONG* TagCount, TComTagRefference2** TagArray)
{
    return takeRecords(*changeQueue, TagCount, TagArray);
}

HRESULT CTagConnector::WriteTag(LONG Unique, VARIANT Value, VARIANT_BOOL* ActionResult)
{
    // Set before any work so that a rejected value or an exception is reported as a failed write.
    if (ActionResult)
        *ActionResult = VARIANT_FALSE;
    try {
        std::vector<Velmar::TTag> tags(1);
        if (!recordToWrite(Unique, Value, tags[0]))
            return S_OK;
        std::string error;
        const bool written = GrpcMainObjectSingleton::instance().SetTags(tags, error);
        // Exceptions end inside this method because they must not cross the COM boundary.
        if (ActionResult)
            *ActionResult = written ? VARIANT_TRUE : VARIANT_FALSE;
    } catch (...) {
    }
    return S_OK;
}

HRESULT CTagConnector::EnumConnectionPoints(IEnumConnectionPoints** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CTagConnector::FindConnectionPoint(REFIID riid, IConnectionPoint** out)
{
    return vcom::findConnectionPoint(point, riid, out);
}

IUnknown* CMessageConnector::findInterface(REFIID riid)
{
    if (riid == IID_IMessageConnector || riid == IID_IDispatch)
        return static_cast<IMessageConnector*>(this);
    if (riid == IID_IConnectionPointContainer)
        return static_cast<IConnectionPointContainer*>(this);
    return nullptr;
}

HRESULT CMessageConnector::EnumConnectionPoints(IEnumConnectionPoints** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CMessageConnector::FindConnectionPoint(REFIID riid, IConnectionPoint** out)
{
    return vcom::findConnectionPoint(point, riid, out);
}

// Slots are numbered in parameter order, with inputs read from in and results placed in out. The
// downcast holds because findInterface answers IDispatch with the ITagConnector pointer.
HRESULT tagConnectorThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a)
{
    auto* c = static_cast<ITagConnector*>(self);
    switch (id) {
    case 1: return c->SubscribeOnTag(a[0].in.lVal, a[1].in.bstrVal, &a[2].out.b);
    case 2: return c->UnsubscribeTag(a[0].in.lVal, a[1].in.bstrVal, &a[2].out.b);
    case 3: return c->ActivateCollection(a[0].in.lVal);
    case 4: return c->DeactivateCollection(a[0].in.lVal);
    case 5: {
        // A record array has no VARIANT form: the call hands back the count only.
        TComTagRefference2* records = nullptr;
        HRESULT hr = c->GetChangedTags(a[0].in.lVal, &a[1].out.l, &records);
        // The count must still be intact here, since it tells how many VARIANTs to clear. A batch
        // of three tags is freed in full and leaves 3 in the slot.
        freeRecords(records, a[1].out.l);
        return hr;
    }
    case 6: return c->WriteTag(a[0].in.lVal, a[1].in, &a[2].out.b);
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT messageConnectorThunk(IDispatch*, DISPID, vcom::ArgSlot*)
{
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace VelmarConnector
