#pragma once

// The configuration reader objects: VelmarConfigure reads a file into a
// shared document, ConfTreeNode walks it.
#include "ConfigDocument.h"
#include "ConnectorManifest.h"
#include "ConnectorTypes.h"
#include "Dispatch.h"
#include "ServerObject.h"

namespace VelmarConnector {

HRESULT velmarConfigureThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a);
HRESULT confTreeNodeThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a);

class CVelmarConfigure : public vcom::ObjectRoot,
                         public vcom::DispatchImpl<IVelmarConfigure, velmarConfigureInfo, velmarConfigureThunk>
{
public:
    IUnknown* identity() { return static_cast<IVelmarConfigure*>(this); }
    IUnknown* findInterface(REFIID riid);

    HRESULT ReadYaml(BSTR PathToConfigurationFile) override;
    HRESULT GetCountSections(LONG* SectionCount, BSTR SectionIdent) override;
    HRESULT SetCurrentSectionIndex(LONG SectionIndex, BSTR SectionIdent) override;
    HRESULT GetRootNode(IConfTreeNode** Node) override;

private:
    // Replaced whole by each ReadYaml; nodes handed out keep the old one.
    std::shared_ptr<const ConfigDocument> document = std::make_shared<ConfigDocument>();
};

class CConfTreeNode : public vcom::ObjectRoot,
                      public vcom::DispatchImpl<IConfTreeNode, confTreeNodeInfo, confTreeNodeThunk>
{
public:
    IUnknown* identity() { return static_cast<IConfTreeNode*>(this); }
    IUnknown* findInterface(REFIID riid);

    // A new node object bound to node of document; E_FAIL when it cannot be made.
    static HRESULT make(const std::shared_ptr<const ConfigDocument>& document, const JsonTree& node,
                        IConfTreeNode** out);

    HRESULT CheckHasListElements(VARIANT_BOOL* isHasListElement) override;
    HRESULT CheckHasMapElements(VARIANT_BOOL* isHasMapElement) override;
    HRESULT GetNextListItem(IConfTreeNode** Node) override;
    HRESULT ResetListItem() override;
    HRESULT GetMapItemByIdent(BSTR ItemIdent, IConfTreeNode** Node) override;
    HRESULT ResetMapItem() override;
    HRESULT GetNextMapItem(BSTR* MapIdent, IConfTreeNode** Node) override;
    HRESULT GetInt(LONG* outValue) override;
    HRESULT GetUint64(ULONGLONG* outValue) override;
    HRESULT GetUint32(ULONG* outValue) override;
    HRESULT GetDouble(double* outValue) override;
    HRESULT GetString(BSTR* outValue) override;
    HRESULT GetBool(VARIANT_BOOL* boolValue) override;

private:
    void bind(const std::shared_ptr<const ConfigDocument>& doc, const JsonTree& n);

    std::shared_ptr<const ConfigDocument> document;
    // A node made by its class factory stands for the empty tree.
    const JsonTree* node = &JsonTree::nullTree();
    size_t listCursor = 0;
    JsonTreeMembers::const_iterator mapCursor = JsonTree::nullTree().members.end();
};

} // namespace VelmarConnector
