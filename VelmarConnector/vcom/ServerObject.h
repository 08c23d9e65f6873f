#pragma once

// Object roots, the plain, contained and aggregated forms of an object,
// their creators and the cached class factory of a class.
#include "compat.h"

#include <atomic>
#include <new>

namespace vcom {

// The server's lock count: objects alive plus server locks.
long moduleLock();
long moduleUnlock();
long moduleLockCount();

// Base of an implementation class. The class lists its interfaces in
// findInterface (IUnknown excluded) and names the one that stands for its
// identity; finalConstruct and finalRelease may be hidden by it.
class ObjectRoot
{
public:
    virtual ~ObjectRoot() = default;
    HRESULT finalConstruct() { return S_OK; }
    void finalRelease() {}

protected:
    // Apartment objects: a plain counter.
    ULONG refs = 0;
};

template <class Base>
class PlainObject final : public Base
{
public:
    PlainObject() { moduleLock(); }
    ~PlainObject() override { moduleUnlock(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IUnknown* p = riid == IID_IUnknown ? this->identity() : this->findInterface(riid);
        if (!p)
            return E_NOINTERFACE;
        p->AddRef();
        *ppv = p;
        return S_OK;
    }
    ULONG AddRef() override { return ++this->refs; }
    ULONG Release() override
    {
        ULONG n = --this->refs;
        if (n == 0) {
            this->refs = 1; // a release from finalRelease must not delete twice
            this->finalRelease();
            delete this;
        }
        return n;
    }
};

// The inner object of an aggregate: its IUnknown is the outer object's.
template <class Base>
class ContainedObject final : public Base
{
public:
    explicit ContainedObject(IUnknown* outer) : outer(outer) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return outer->AddRef(); }
    ULONG Release() override { return outer->Release(); }

private:
    IUnknown* outer;
};

// The non-delegating IUnknown an outer object holds.
template <class Base>
class AggregatedObject final : public IUnknown
{
public:
    explicit AggregatedObject(IUnknown* outer) : contained(outer) { moduleLock(); }
    ~AggregatedObject() { moduleUnlock(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        IUnknown* p = contained.findInterface(riid);
        if (!p)
            return E_NOINTERFACE;
        p->AddRef();
        *ppv = p;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG n = --refs;
        if (n == 0) {
            refs = 1;
            contained.finalRelease();
            delete this;
        }
        return n;
    }
    HRESULT finalConstruct() { return contained.finalConstruct(); }
    ContainedObject<Base>& inner() { return contained; }

private:
    ULONG refs = 0;
    ContainedObject<Base> contained;
};

using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

namespace detail {
template <class Object>
HRESULT construct(Object* obj, REFIID riid, void** ppv)
{
    if (!obj)
        return E_OUTOFMEMORY;
    obj->AddRef();
    HRESULT hr = obj->finalConstruct();
    if (SUCCEEDED(hr))
        hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
}
} // namespace detail

template <class Base>
HRESULT createPlain(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return detail::construct(new (std::nothrow) PlainObject<Base>, riid, ppv);
}

template <class Base>
HRESULT createAggregatedOnly(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!outer)
        return E_FAIL;
    return detail::construct(new (std::nothrow) AggregatedObject<Base>(outer), riid, ppv);
}

template <class Base>
HRESULT createPlainOrAggregated(IUnknown* outer, REFIID riid, void** ppv)
{
    return outer ? createAggregatedOnly<Base>(outer, riid, ppv) : createPlain<Base>(outer, riid, ppv);
}

// One per class and process: the cache holds one reference; the module is
// locked while anybody else holds one.
class ClassFactory final : public IClassFactory
{
public:
    explicit ClassFactory(Creator creator) : creator(creator) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL lock) override;

private:
    std::atomic<ULONG> refs{1};
    Creator creator;
};

} // namespace vcom
