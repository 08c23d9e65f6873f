// Arbitrary bytes as a configuration file for VelmarConfigure::ReadYaml,
// then a walk over every node through IDispatch::Invoke.
#include "Bstr.h"
#include "ConnectorTypes.h"

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// Each input becomes the content of an in-memory file, whose /proc path is passed as a BSTR to a
// configuration object made by the class factory. If that object hands out a root node, walk goes
// down the tree depth first and repeats the same set of dispatch ids on each node it enters.
// Everything passes through call, which frees the exception texts, while walk frees the strings
// and releases the child objects it receives.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

HRESULT call(IDispatch* d, DISPID id, std::vector<VARIANT> args)
{
    // Invoke expects rgvarg with the last argument first, so callers list arguments in natural
    // order and they are turned round here.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS p = {reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    EXCEPINFO e{};
    UINT argErr = 0;
    HRESULT hr = d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, &e, &argErr);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrSource);
    return hr;
}

template <class T>
VARIANT ref(VARTYPE vt, T* p)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_BYREF | vt);
    v.byref = p;
    return v;
}

void walk(IDispatch* n, int depth, long& budget)
{
    // The budget is one counter shared by the whole recursion, so a starting value of 20000 admits
    // 20000 entries in total. The depth limit bounds the stack: the root is 0 and a node at 601 is
    // turned back.
    if (--budget < 0 || depth > 600)
        return;
    BSTR s = nullptr;
    double d = 0;
    LONG i = 0;
    ULONGLONG u = 0;
    VARIANT_BOOL b = 0;
    call(n, 12, {ref(VT_BSTR, &s)});
    SysFreeString(s);
    call(n, 11, {ref(VT_R8, &d)});
    call(n, 8, {ref(VT_I4, &i)});
    call(n, 9, {ref(VT_UI8, &u)});
    call(n, 13, {ref(VT_BOOL, &b)});
    call(n, 4, {});
    for (;;) {
        IDispatch* child = nullptr;
        if (FAILED(call(n, 3, {ref(VT_DISPATCH, &child)})) || !child)
            break;
        walk(child, depth + 1, budget);
        child->Release();
    }
    call(n, 6, {});
    for (;;) {
        BSTR key = nullptr;
        IDispatch* child = nullptr;
        HRESULT hr = call(n, 7, {ref(VT_BSTR, &key), ref(VT_DISPATCH, &child)});
        if (FAILED(hr) || !child) {
            SysFreeString(key);
            break;
        }
        // The key from the enumeration is looked up again. The VARIANT only borrows it, so it is
        // freed once, after this call, and the object returned holds a reference of its own.
        IDispatch* same = nullptr;
        call(n, 5, {[&] { VARIANT v; VariantInit(&v); v.vt = VT_BSTR; v.bstrVal = key; return v; }(),
                    ref(VT_DISPATCH, &same)});
        if (same)
            same->Release();
        SysFreeString(key);
        walk(child, depth + 1, budget);
        child->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("config.yaml", MFD_CLOEXEC);
    static const std::u16string path = [] {
        std::string p = "/proc/self/fd/" + std::to_string(fd);
        return std::u16string(p.begin(), p.end());
    }();
    // The descriptor is shared by all inputs, so the file is cut to zero first; otherwise a short
    // input would keep the tail of a longer one before it.
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
        return 0;
    vcom::ComPtr<IClassFactory> f;
    if (FAILED(DllGetClassObject(CLSID_VelmarConfigure, IID_IClassFactory, f.outVoid())))
        return 0;
    vcom::ComPtr<IDispatch> conf;
    if (FAILED(f->CreateInstance(nullptr, IID_IDispatch, conf.outVoid())))
        return 0;
    vcom::Bstr p(path.c_str());
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = p.get();
    call(conf.get(), 1, {arg});
    IDispatch* root = nullptr;
    if (SUCCEEDED(call(conf.get(), 4, {ref(VT_DISPATCH, &root)})) && root) {
        long budget = 20000;
        walk(root, 0, budget);
        root->Release();
    }
    return 0;
}
