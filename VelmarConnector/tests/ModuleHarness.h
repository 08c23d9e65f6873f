#pragma once

// The module loaded as a client loads it, and small helpers of the tests.
#include "Bstr.h"
#include "ConnectorTypes.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct ModuleApi {
    void* handle = nullptr;
    HRESULT (*canUnloadNow)() = nullptr;
    HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*install)(BOOL, LPCWSTR) = nullptr;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;

    bool load(const char* path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(dlsym(handle, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<decltype(getClassObject)>(dlsym(handle, "DllGetClassObject"));
        install = reinterpret_cast<decltype(install)>(dlsym(handle, "DllInstall"));
        registerServer = reinterpret_cast<decltype(registerServer)>(dlsym(handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<decltype(unregisterServer)>(dlsym(handle, "DllUnregisterServer"));
        return canUnloadNow && getClassObject && install && registerServer && unregisterServer;
    }

    // The library the tests were built with, loaded once per process.
    static ModuleApi& shared()
    {
        static ModuleApi api;
        if (!api.handle && !api.load(VELMAR_CONNECTOR_SO))
            ADD_FAILURE() << "cannot load " << VELMAR_CONNECTOR_SO << ": " << dlerror();
        return api;
    }

    template <class T>
    HRESULT create(REFCLSID clsid, REFIID iid, T** out, IUnknown* outer = nullptr) const
    {
        vcom::ComPtr<IClassFactory> f;
        HRESULT hr = getClassObject(clsid, IID_IClassFactory, f.outVoid());
        if (FAILED(hr))
            return hr;
        return f->CreateInstance(outer, iid, reinterpret_cast<void**>(out));
    }
};

// The record's VARIANT, copied out of its 4-byte aligned place.
inline VARIANT recordValue(const TComTagRefference2& r)
{
    VARIANT v;
    std::memcpy(&v, reinterpret_cast<const char*>(&r) + offsetof(TComTagRefference2, Value), sizeof v);
    return v;
}

inline std::string runCommand(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

inline std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

inline std::string narrow(const std::u16string& w)
{
    std::string s;
    for (char16_t c : w)
        s += c < 0x80 ? char(c) : '?';
    return s;
}

// Locales of hosts with a decimal comma. Made with localedef into a
// temporary folder when the system lacks them; the C library remembers a
// locale it failed to find, so this runs before the first is asked for.
constexpr const char* commaLocales[] = {"de_DE.UTF-8", "ru_RU.UTF-8"};

inline void makeCommaLocales()
{
    static QTemporaryDir dir;
    static bool done = false;
    if (done)
        return;
    done = true;
    std::string installed = runCommand("locale -a");
    bool made = false;
    for (const char* name : commaLocales) {
        std::string lang(name, std::strchr(name, '.'));
        if (installed.find(lang + ".utf8") != std::string::npos)
            continue;
        runCommand("localedef -i " + lang + " -f UTF-8 " + dir.path().toStdString() + "/" + name + " 2>&1");
        made = true;
    }
    if (made)
        setenv("LOCPATH", dir.path().toStdString().c_str(), 1);
}
