/*
 * Presents one node of a parsed configuration tree as a COM object, with list and map enumeration,
 * lookup by name and scalar conversions. Each object pairs a raw pointer to its tree node with a
 * shared pointer to the owning document, so a child stays usable after its parent object is
 * released. Children are made by make(), and the caller owns the reference it gets. Cursors belong
 * to the object, so two objects on one node enumerate independently. The thunk leads dispatch
 * calls to the same methods.
 */
#include "ConfigReader.h"

#include "Bstr.h"

#include <new>

namespace VelmarConnector {

IUnknown* CConfTreeNode::findInterface(REFIID riid)
{
    if (riid == IID_IConfTreeNode || riid == IID_IDispatch)
        return static_cast<IConfTreeNode*>(this);
    return nullptr;
}

void CConfTreeNode::bind(const std::shared_ptr<const ConfigDocument>& doc, const JsonTree& n)
{
    document = doc;
    node = &n;
    // Both cursors start at the end, so the GetNext methods give null until the matching Reset is
    // called. For a list of three items the cursor starts at 3, and ResetListItem sets it to 0.
    listCursor = n.items.size();
    mapCursor = n.members.end();
}

HRESULT CConfTreeNode::make(const std::shared_ptr<const ConfigDocument>& document, const JsonTree& node,
                            IConfTreeNode** out)
{
    *out = nullptr;
    auto* obj = new (std::nothrow) vcom::PlainObject<CConfTreeNode>;
    if (!obj)
        return E_FAIL;
    obj->bind(document, node);
    // This reference is the caller's.
    obj->AddRef();
    *out = obj;
    return S_OK;
}

HRESULT CConfTreeNode::CheckHasListElements(VARIANT_BOOL* isHasListElement)
{
    if (!isHasListElement)
        return E_POINTER;
    *isHasListElement = node->items.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT CConfTreeNode::CheckHasMapElements(VARIANT_BOOL* isHasMapElement)
{
    if (!isHasMapElement)
        return E_POINTER;
    *isHasMapElement = node->members.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT CConfTreeNode::GetNextListItem(IConfTreeNode** Node)
{
    if (!Node)
        return E_POINTER;
    *Node = nullptr;
    // The end of the list is S_OK with a null Node, so a caller's loop must test the node, not the
    // result code.
    if (listCursor >= node->items.size())
        return S_OK;
    HRESULT hr = make(document, node->items[listCursor], Node);
    // The cursor moves only on success, so a failed call can be repeated for the same item.
    if (SUCCEEDED(hr))
        ++listCursor;
    return hr;
}

HRESULT CConfTreeNode::ResetListItem()
{
    listCursor = 0;
    return S_OK;
}

HRESULT CConfTreeNode::GetMapItemByIdent(BSTR ItemIdent, IConfTreeNode** Node)
{
    if (!Node)
        return E_POINTER;
    *Node = nullptr;
    std::string name;
    if (!vcom::toAnsi(ItemIdent, name))
        return E_INVALIDARG;
    // An unknown name is not an error: the result is S_OK with a null Node.
    auto it = node->members.find(std::string_view(name));
    if (it == node->members.end())
        return S_OK;
    return make(document, it->second, Node);
}

HRESULT CConfTreeNode::ResetMapItem()
{
    mapCursor = node->members.begin();
    return S_OK;
}

HRESULT CConfTreeNode::GetNextMapItem(BSTR* MapIdent, IConfTreeNode** Node)
{
    if (!Node)
        return E_POINTER;
    *Node = nullptr;
    if (mapCursor == node->members.end())
        return S_OK;
    // The key is optional; a caller that passes null gets only the node. If the key cannot be
    // converted, the cursor stays where it is.
    if (MapIdent) {
        BSTR key = vcomAnsiToBstr(mapCursor->first.data(), mapCursor->first.size());
        if (!key)
            return E_INVALIDARG;
        *MapIdent = key;
    }
    HRESULT hr = make(document, mapCursor->second, Node);
    if (SUCCEEDED(hr))
        ++mapCursor;
    return hr;
}

HRESULT CConfTreeNode::GetInt(LONG* outValue)
{
    if (!outValue)
        return E_POINTER;
    *outValue = node->toInt32();
    return S_OK;
}

HRESULT CConfTreeNode::GetUint64(ULONGLONG* outValue)
{
    if (!outValue)
        return E_POINTER;
    *outValue = node->toUInt64();
    return S_OK;
}

HRESULT CConfTreeNode::GetUint32(ULONG* outValue)
{
    if (!outValue)
        return E_POINTER;
    *outValue = node->toUInt32();
    return S_OK;
}

HRESULT CConfTreeNode::GetDouble(double* outValue)
{
    if (!outValue)
        return E_POINTER;
    *outValue = node->toDouble();
    return S_OK;
}

HRESULT CConfTreeNode::GetString(BSTR* outValue)
{
    if (!outValue)
        return E_POINTER;
    *outValue = nullptr;
    // The text is held in a local, as the conversion below reads through its data pointer.
    std::string text = node->scalarText();
    BSTR b = vcomAnsiToBstr(text.data(), text.size());
    if (!b)
        return E_INVALIDARG;
    *outValue = b;
    return S_OK;
}

// Goes by the node's integer value: 0 gives VARIANT_FALSE, and any other number, such as 2 or -1,
// gives VARIANT_TRUE.
HRESULT CConfTreeNode::GetBool(VARIANT_BOOL* boolValue)
{
    if (!boolValue)
        return E_POINTER;
    *boolValue = node->toInt32() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The ids are those of confTreeNodeMethods in the manifest, and a slot's index is the parameter's
// position there, so both must change together.
HRESULT confTreeNodeThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a)
{
    auto* n = static_cast<IConfTreeNode*>(self);
    IConfTreeNode* child = nullptr;
    HRESULT hr = S_OK;
    switch (id) {
    case 1: return n->CheckHasListElements(&a[0].out.b);
    case 2: return n->CheckHasMapElements(&a[0].out.b);
    // The method needs an IConfTreeNode pointer to write to, while the slot holds the dispatch
    // pointer, hence the local. It starts as null, so the slot is set on failure too.
    case 3: hr = n->GetNextListItem(&child); a[0].out.disp = child; return hr;
    case 4: return n->ResetListItem();
    case 5: hr = n->GetMapItemByIdent(a[0].in.bstrVal, &child); a[1].out.disp = child; return hr;
    case 6: return n->ResetMapItem();
    case 7: hr = n->GetNextMapItem(&a[0].out.s, &child); a[1].out.disp = child; return hr;
    case 8: return n->GetInt(&a[0].out.l);
    case 9: return n->GetUint64(&a[0].out.ull);
    case 10: return n->GetUint32(&a[0].out.ul);
    case 11: return n->GetDouble(&a[0].out.d);
    case 12: return n->GetString(&a[0].out.s);
    case 13: return n->GetBool(&a[0].out.b);
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

} // namespace VelmarConnector
