/*
 * Serves class objects from the roster and registers or unregisters the server in the emulated
 * registry. A class lookup creates its factory on first use and keeps it in the roster entry until
 * the module is destroyed. Registration loads the registry file, runs the module's and the
 * classes' scripts on the copy in memory, handles the type library and saves the result only on
 * success. Both paths share one mutex, and the perUser choice made by install() decides which root
 * later registrations use.
 */
#include "ServerModule.h"

#include "Registry.h"
#include "TypeManifest.h"

#include <dlfcn.h>
#include <map>
#include <mutex>

namespace vcom {

namespace {

// A local static exists from the first call on, so the mutex can be used even while other static
// objects are still being constructed. It is not recursive: code holding it must not call back
// into registration or the creation of a factory.
std::mutex& moduleSection()
{
    static std::mutex m;
    return m;
}

// What the system's type-library registration writes, under the given root.
void writeTypeLibrary(Registry& reg, const std::string& root, const TypeLibraryInfo& lib, const std::string& path)
{
    std::string version = std::to_string(lib.major) + "." + std::to_string(lib.minor);
    std::string key = root + "\\TypeLib\\" + guidText(lib.libid) + "\\" + version;
    // The folder of the module: "/opt/a/b.so" gives "/opt/a", and a path without a slash gives an
    // empty text.
    std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    reg.setValue(key, "", lib.name);
    reg.setValue(key + "\\0\\win32", "", path);
    reg.setValue(key + "\\FLAGS", "", "0");
    reg.setValue(key + "\\HELPDIR", "", dir);
    for (int i = 0; i < lib.interfaceCount; ++i) {
        const InterfaceInfo& itf = *lib.interfaces[i];
        std::string ik = root + "\\Interface\\" + guidText(itf.iid);
        // Automation marshalling for dual and dispatch interfaces alike.
        const char* proxy = itf.kind == InterfaceKind::DispInterface ? "{00020420-0000-0000-C000-000000000046}"
                                                                     : "{00020424-0000-0000-C000-000000000046}";
        // Clears what an earlier registration left under the interface before it is written anew.
        reg.deleteTree(ik);
        reg.setValue(ik, "", itf.name);
        reg.setValue(ik + "\\ProxyStubClsid", "", proxy);
        reg.setValue(ik + "\\ProxyStubClsid32", "", proxy);
        reg.setValue(ik + "\\TypeLib", "", guidText(lib.libid));
        reg.setValue(ik + "\\TypeLib", "Version", version);
    }
}

void removeTypeLibrary(Registry& reg, const std::string& root, const TypeLibraryInfo& lib)
{
    std::string version = std::to_string(lib.major) + "." + std::to_string(lib.minor);
    std::string libKey = root + "\\TypeLib\\" + guidText(lib.libid);
    reg.deleteTree(libKey + "\\" + version);
    // Other versions of the library may still be registered under the same id, so the common key
    // goes only with the last of them.
    if (!reg.hasSubkeys(libKey))
        reg.deleteTree(libKey);
    for (int i = 0; i < lib.interfaceCount; ++i)
        reg.deleteTree(root + "\\Interface\\" + guidText(lib.interfaces[i]->iid));
}

} // namespace

// The scripts, class ids and type library are kept as pointers and must outlive the module; appId
// is copied. Only typeLibrary may be null, which skips its registration.
ServerModule::ServerModule(std::vector<ClassEntry> roster, const char* moduleScript, const char* appId,
                           const TypeLibraryInfo* typeLibrary)
    : roster(std::move(roster)), moduleScript(moduleScript), appId(appId), typeLibrary(typeLibrary)
{
}

ServerModule::~ServerModule()
{
    for (ClassEntry& e : roster) {
        // Gives up the cache's reference, the one each factory's count started with.
        if (e.factory)
            e.factory->Release();
        e.factory = nullptr;
    }
}

// Looks up the address of this very function, which makes the loader name the library containing
// it and not the host program. Empty when that lookup fails.
std::string ServerModule::modulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ServerModule::modulePath), &info) == 0 || !info.dli_fname)
        return std::string();
    char* real = ::realpath(info.dli_fname, nullptr);
    // Without a resolved path the name the loader used is taken as it is. realpath allocates its
    // result, so it is freed here; freeing null does nothing.
    std::string path = real ? real : info.dli_fname;
    std::free(real);
    return path;
}

HRESULT ServerModule::getClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (initFailed)
        return E_UNEXPECTED;
    for (ClassEntry& e : roster) {
        if (*e.clsid != clsid)
            continue;
        if (!e.factory) {
            std::lock_guard<std::mutex> lock(moduleSection());
            if (!e.factory) {
                e.factory = new (std::nothrow) ClassFactory(e.creator);
                if (!e.factory)
                    return E_OUTOFMEMORY;
            }
        }
        // The caller's reference comes on top of the cache's. If the interface is refused, the
        // factory still stays cached for the next request.
        return e.factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Cached factories do not keep the module loaded, because a factory locks it only while someone
// besides the cache holds a reference.
HRESULT ServerModule::canUnloadNow() const
{
    return moduleLockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT ServerModule::runScripts(bool registering)
{
    // Held from load to save, so that two threads of this process cannot overwrite each other's
    // changes to the file.
    std::lock_guard<std::mutex> lock(moduleSection());
    std::string file = Registry::defaultPath();
    Registry reg;
    HRESULT hr = reg.load(file);
    if (FAILED(hr))
        return hr;
    std::string path = modulePath();
    std::map<std::string, std::string> repl = {{"MODULE", path}, {"APPID", appId}};
    // Has to match the redirection in runRegistryScript, or the type library would land under a
    // different root than the classes.
    std::string root = perUser ? "HKEY_CURRENT_USER\\Software\\Classes" : "HKEY_CLASSES_ROOT";
    if (registering) {
        hr = runRegistryScript(reg, moduleScript, repl, true, perUser);
        for (size_t i = 0; SUCCEEDED(hr) && i < roster.size(); ++i)
            hr = runRegistryScript(reg, roster[i].registryScript, repl, true, perUser);
        if (SUCCEEDED(hr) && typeLibrary)
            writeTypeLibrary(reg, root, *typeLibrary, path);
    } else {
        // The module script is undone last: its plain keys can go only once no class keys remain
        // beneath them.
        for (size_t i = 0; SUCCEEDED(hr) && i < roster.size(); ++i)
            hr = runRegistryScript(reg, roster[i].registryScript, repl, false, perUser);
        if (SUCCEEDED(hr) && typeLibrary)
            removeTypeLibrary(reg, root, *typeLibrary);
        if (SUCCEEDED(hr))
            hr = runRegistryScript(reg, moduleScript, repl, false, perUser);
    }
    // A failed run leaves the file as it was.
    return FAILED(hr) ? hr : reg.save(file);
}

HRESULT ServerModule::registerServer()
{
    return runScripts(true);
}

HRESULT ServerModule::unregisterServer()
{
    return runScripts(false);
}

HRESULT ServerModule::install(BOOL install, LPCWSTR commandLine)
{
    if (commandLine) {
        static const char16_t user[] = u"user";
        bool same = true;
        // Five characters are compared so that the terminator takes part: "USER" matches, "users"
        // and "use" do not.
        for (int i = 0; i < 5 && same; ++i) {
            char16_t c = commandLine[i];
            if (c >= 'A' && c <= 'Z')
                c = char16_t(c + 32);
            same = c == user[i];
            if (commandLine[i] == 0)
                break;
        }
        if (same)
            perUser = true;
    }
    if (!install)
        return unregisterServer();
    HRESULT hr = registerServer();
    // Clears entries that may be there already; the caller still gets the error of the
    // registration, not the result of this cleanup.
    if (FAILED(hr))
        unregisterServer();
    return hr;
}

} // namespace vcom
