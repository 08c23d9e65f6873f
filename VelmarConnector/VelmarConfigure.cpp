/*
 * Loads a configuration file and opens its contents to COM clients as a tree. ReadYaml stores the
 * parsed document, which the section count and the root node then draw on, so it comes first in
 * normal use. Read errors become an HRESULT plus a message that the client can fetch through the
 * thread's error object.
 */
#include "ConfigReader.h"

#include "Bstr.h"

#include <limits>

namespace VelmarConnector {

namespace {

// Returns hr unchanged even if the error object cannot be made, so the message is an extra and the
// caller can return the result directly.
HRESULT report(HRESULT hr, const std::string& message)
{
    vcom::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.out()))) {
        vcom::Bstr text = vcom::Bstr::attach(vcomAnsiToBstr(message.data(), message.size()));
        create->SetGUID(GUID_NULL);
        create->SetDescription(text.get());
        vcom::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.outVoid())))
            SetErrorInfo(0, info.get());
    }
    return hr;
}

} // namespace

IUnknown* CVelmarConfigure::findInterface(REFIID riid)
{
    if (riid == IID_IVelmarConfigure || riid == IID_IDispatch)
        return static_cast<IVelmarConfigure*>(this);
    return nullptr;
}

HRESULT CVelmarConfigure::ReadYaml(BSTR PathToConfigurationFile)
{
    std::string path;
    if (!vcom::toAnsi(PathToConfigurationFile, path))
        return E_INVALIDARG;
    try {
        // Assigned only after the read has succeeded; when it throws, the earlier document stays
        // in place.
        document = ConfigDocument::read(path);
        return S_OK;
    } catch (const MappingError& e) {
        // Handlers are tried in order, so this specific one must precede the general one to keep
        // its own error code.
        return report(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                      "Cannot open configuration file: " + path + " (" + e.what() + ")");
    } catch (const std::exception& e) {
        return report(E_FAIL, "Error reading configuration file " + path + ": " + e.what());
    } catch (...) {
        return report(E_FAIL, "Unknown error reading configuration file: " + path);
    }
}

HRESULT CVelmarConfigure::GetCountSections(LONG* SectionCount, BSTR SectionIdent)
{
    if (!SectionCount)
        return E_POINTER;
    *SectionCount = 0;
    std::string name;
    if (!vcom::toAnsi(SectionIdent, name))
        return E_INVALIDARG;
    const JsonTreeMembers& members = document->tree().members;
    auto it = members.find(std::string_view(name));
    // An unknown section is not an error: the count stays 0 and the call succeeds. A size beyond
    // the LONG range is capped, not wrapped.
    if (it != members.end())
        *SectionCount = LONG(std::min<size_t>(it->second.items.size(), std::numeric_limits<LONG>::max()));
    return S_OK;
}

HRESULT CVelmarConfigure::SetCurrentSectionIndex(LONG, BSTR)
{
    return S_OK;
}

HRESULT CVelmarConfigure::GetRootNode(IConfTreeNode** Node)
{
    if (!Node)
        return E_POINTER;
    return CConfTreeNode::make(document, document->tree(), Node);
}

HRESULT velmarConfigureThunk(IDispatch* self, DISPID id, vcom::ArgSlot* a)
{
    auto* c = static_cast<IVelmarConfigure*>(self);
    switch (id) {
    case 1: return c->ReadYaml(a[0].in.bstrVal);
    // The result comes first in this method's parameter list, so slot 0 is the output and slot 1
    // the input.
    case 2: return c->GetCountSections(&a[0].out.l, a[1].in.bstrVal);
    case 3: return c->SetCurrentSectionIndex(a[0].in.lVal, a[1].in.bstrVal);
    case 4: {
        // The slot holds an IDispatch pointer, so the typed one needs its own variable. Starting
        // it at null gives the slot a defined value on failure too.
        IConfTreeNode* n = nullptr;
        HRESULT hr = c->GetRootNode(&n);
        a[0].out.disp = n;
        return hr;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

} // namespace VelmarConnector
