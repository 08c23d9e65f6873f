/*
 * Keeps the lock count of the module and implements the class factory, which passes creation on to
 * its creator function.
 */
#include "ServerObject.h"

namespace vcom {

namespace {
std::atomic<long> lockCount{0};
}

long moduleLock() { return ++lockCount; }
long moduleUnlock() { return --lockCount; }
long moduleLockCount() { return lockCount.load(); }

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG ClassFactory::AddRef()
{
    ULONG n = ++refs;
    // The first reference belongs to the cache, so a step from 1 to 2 means an outside holder has
    // appeared. One lock covers all such holders, and Release returns it on the step from 2 to 1.
    if (n == 2)
        moduleLock();
    return n;
}

ULONG ClassFactory::Release()
{
    ULONG n = --refs;
    if (n == 1)
        moduleUnlock();
    else if (n == 0)
        delete this;
    return n;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregating object must first receive the inner object's own IUnknown, since other
    // interfaces delegate their counting to the outer object.
    if (outer && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    if (!creator)
        return CLASS_E_CLASSNOTAVAILABLE;
    return creator(outer, riid, ppv);
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    if (lock)
        moduleLock();
    else
        moduleUnlock();
    return S_OK;
}

} // namespace vcom
