// The module: class roster, registry scripts and the five entry points.
#include "ConfigReader.h"
#include "ConnectorManifest.h"
#include "ServerModule.h"
#include "TagConnector.h"

#include "BuildStamp.h"

#include <cstdlib>

// C linkage keeps the entry point names unmangled, and default visibility keeps them exported even
// in a build that hides symbols, so a loader can find them by name.
#define VELMAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace VelmarConnector {

// Version resource of the Windows build.
constexpr const char* fileVersion = "1.0.0.1";
constexpr const char* internalName = "VelmarConnector.dll";

namespace {

// Opens the root key and changes nothing beneath it; the keys of the classes come from their own
// scripts in the roster.
const char moduleScript[] = "HKCR\n{\n}\n";

// Adjacent literals are joined at compile time, so both arguments must be string literals, not
// variables. NoRemove keeps the shared CLSID key when a class is unregistered, while ForceRemove
// lets the key of the class itself be replaced and deleted whole. The TypeLib value repeats
// LIBID_VelmarConnectorLib as text and must stay equal to it.
#define VELMAR_CLASS_SCRIPT(clsid, text)                                                                           \
    "HKCR\n"                                                                                                       \
    "{\n"                                                                                                          \
    "\tNoRemove CLSID\n"                                                                                           \
    "\t{\n"                                                                                                        \
    "\t\tForceRemove " clsid " = s '" text "'\n"                                                                   \
    "\t\t{\n"                                                                                                      \
    "\t\t\tForceRemove Programmable\n"                                                                             \
    "\t\t\tInprocServer32 = s '%MODULE%'\n"                                                                        \
    "\t\t\t{\n"                                                                                                    \
    "\t\t\t\tval ThreadingModel = s 'Apartment'\n"                                                                 \
    "\t\t\t}\n"                                                                                                    \
    "\t\t\tTypeLib = s '{4D8D8F06-6386-43AC-A83C-498CB1B29DDA}'\n"                                                 \
    "\t\t\tVersion = s '1.0'\n"                                                                                    \
    "\t\t}\n"                                                                                                      \
    "\t}\n"                                                                                                        \
    "}\n"

// The id in each script must match the CLSID constant in the same roster row; otherwise the
// registry would name a class that the module does not create.
const char confTreeNodeScript[] = VELMAR_CLASS_SCRIPT("{567F3077-D353-4DB7-A936-B49D25D89BDD}", "ConfTreeNode class");
const char velmarConfigureScript[] =
    VELMAR_CLASS_SCRIPT("{0E4E8D0E-208F-4097-BAB5-9FC754C8C510}", "VelmarConfigure class");
const char tagConnectorScript[] = VELMAR_CLASS_SCRIPT("{0F89F845-90BE-4EE6-AFAC-3AA9E3756281}", "TagConnector Class");
const char velmarObjectScript[] = VELMAR_CLASS_SCRIPT("{5B98B9DB-9DDE-495F-A5C4-CB5AFAA52F37}", "VelmarObject Class");
const char messageConnectorScript[] =
    VELMAR_CLASS_SCRIPT("{5E15BAD1-5B28-487A-A4F4-C4D7A31C37A2}", "MessageConnector Class");

// The function-local static is built on the first call, under the language's guarantee of one
// thread-safe construction. The initializer of moduleStart can therefore use it without depending
// on the order of other globals.
vcom::ServerModule& module()
{
    // Each row ties a class id to its creator and its registry script. CVelmarObject does not come
    // through here for its tag connector: it constructs the aggregated object itself in
    // finalConstruct.
    static vcom::ServerModule m(
        {
            {&CLSID_ConfTreeNode, vcom::createPlainOrAggregated<CConfTreeNode>, confTreeNodeScript},
            {&CLSID_VelmarConfigure, vcom::createPlainOrAggregated<CVelmarConfigure>, velmarConfigureScript},
            {&CLSID_TagConnector, vcom::createAggregatedOnly<CTagConnector>, tagConnectorScript},
            {&CLSID_VelmarObject, vcom::createPlainOrAggregated<CVelmarObject>, velmarObjectScript},
            {&CLSID_MessageConnector, vcom::createAggregatedOnly<CMessageConnector>, messageConnectorScript},
        },
        moduleScript, "{D1AB52E2-1662-40F5-9061-D0287FCFCEDE}", &typeLibraryInfo);
    return m;
}

// Where the Windows build's entry point would answer FALSE. A test sets
// VELMAR_CONNECTOR_FAIL_INIT to see the module refuse its class objects.
struct ModuleStart {
    // Runs as a static initializer while the library loads, so the failure flag is settled before
    // a client can call an entry point.
    ModuleStart()
    {
        registerBuildStamp(__DATE__, __TIME__);
        // getenv gives null for an unset variable, hence the test before the dereference. Only the
        // first character counts: "1" and "10" set the flag, while "0" and an empty value clear
        // it.
        const char* fail = std::getenv("VELMAR_CONNECTOR_FAIL_INIT");
        module().setInitFailed(fail && *fail == '1');
    }
} moduleStart;

} // namespace

} // namespace VelmarConnector

using VelmarConnector::module;

// S_OK lets the caller unload the library, so the answer has to come from the same module object
// that serves DllGetClassObject.
VELMAR_EXPORT HRESULT DllCanUnloadNow()
{
    return module().canUnloadNow();
}

VELMAR_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return module().getClassObject(clsid, riid, ppv);
}

VELMAR_EXPORT HRESULT DllInstall(BOOL install, LPCWSTR commandLine)
{
    return module().install(install, commandLine);
}

VELMAR_EXPORT HRESULT DllRegisterServer()
{
    return module().registerServer();
}

VELMAR_EXPORT HRESULT DllUnregisterServer()
{
    return module().unregisterServer();
}
