#pragma once

// The module of an in-process server: its class roster, class-object lookup
// and registration through the registry emulation.
#include "ServerObject.h"

#include <string>
#include <vector>

namespace vcom {

struct ClassEntry {
    const CLSID* clsid;
    // Null: the class is registered but cannot be created yet.
    Creator creator;
    const char* registryScript;
    ClassFactory* factory = nullptr;
};

struct TypeLibraryInfo;

class ServerModule
{
public:
    ServerModule(std::vector<ClassEntry> roster, const char* moduleScript, const char* appId,
                 const TypeLibraryInfo* typeLibrary);
    ~ServerModule();

    // Set by static initialisation when the module cannot work.
    void setInitFailed(bool failed) { initFailed = failed; }
    HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    HRESULT canUnloadNow() const;
    HRESULT registerServer();
    HRESULT unregisterServer();
    HRESULT install(BOOL install, LPCWSTR commandLine);
    // The .so this code is linked into.
    static std::string modulePath();

private:
    HRESULT runScripts(bool registering);

    std::vector<ClassEntry> roster;
    const char* moduleScript;
    std::string appId;
    const TypeLibraryInfo* typeLibrary;
    bool initFailed = false;
    bool perUser = false;
};

} // namespace vcom
