// Calls through IDispatch::Invoke of the tag objects (VelmarObject, its
// aggregated TagConnector, an aggregated MessageConnector) with argument
// lists built from the input: type mix, counts, null texts and references.
// Starting the connection is left out: it would reach for the addresses given.
#include "Bstr.h"
#include "ConnectorTypes.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The input is consumed front to back as a list of calls: each round takes a target, a dispatch
// id, flags and arguments from it and makes one Invoke. Input supplies the numbers, argument turns
// them into VARIANTs, and Storage holds the memory that by-reference arguments point to during
// that round. The objects are created once per input and serve up to 32 rounds, so a call can meet
// state left by earlier ones.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

struct Input {
    const std::uint8_t* p;
    size_t left;
    // Past the end this yields 0, so a round begun on the last bytes still completes, with zeros
    // for the rest.
    std::uint8_t byte() { return left ? (--left, *p++) : 0; }
    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | byte();
        return w;
    }
    std::uint64_t quad() { return std::uint64_t(word()) << 32 | word(); }
};

// Storage that by-reference arguments point into; cleaned after each call.
struct Storage {
    // Slots are picked by k % 8 and a call has at most five arguments, so no two arguments of one
    // call share a slot.
    LONG l[8];
    VARIANT_BOOL b[8];
    BSTR s[8];
    VARIANT v[8];
    double d[8];
    Storage()
    {
        // Zeroing makes every string pointer null, which SysFreeString accepts in the destructor
        // when a slot was not used.
        std::memset(this, 0, sizeof *this);
        for (auto& x : v)
            VariantInit(&x);
    }
    ~Storage()
    {
        for (BSTR x : s)
            SysFreeString(x);
        for (auto& x : v)
            VariantClear(&x);
    }
};

BSTR text(Input& in)
{
    // Lengths run from 0 to 22, and 23 stands for a null BSTR, so empty and null texts both occur:
    // a byte of 47 gives 47 % 24 = 23, hence null.
    const unsigned n = in.byte() % 24;
    if (n == 23)
        return nullptr;
    std::u16string w;
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t c = in.byte();
        // Bytes from 0xC0 up land in the Cyrillic block, 0xC0 becoming 0x4C0 and 0xFF becoming
        // 0x4FF. Lower bytes keep their value, zero included, which is why the string is allocated
        // by length.
        w += c < 0xC0 ? char16_t(c) : char16_t(0x400 + c);
    }
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

VARIANT argument(Input& in, Storage& st, unsigned k)
{
    VARIANT v;
    VariantInit(&v);
    const unsigned slot = k % 8;
    switch (in.byte() % 20) {
    case 0: break;
    case 1: v.vt = VT_NULL; break;
    case 2: v.vt = VT_I2; v.iVal = SHORT(in.word()); break;
    case 3: v.vt = VT_I4; v.lVal = LONG(in.word()); break;
    // The bits are copied rather than converted, so NaN and infinities can occur too.
    case 4: v.vt = VT_R4; { std::uint32_t w = in.word(); std::memcpy(&v.fltVal, &w, 4); } break;
    case 5: v.vt = VT_R8; { std::uint64_t q = in.quad(); std::memcpy(&v.dblVal, &q, 8); } break;
    case 6: v.vt = VT_BSTR; v.bstrVal = text(in); break;
    case 7: v.vt = VT_BOOL; v.boolVal = VARIANT_BOOL(in.word()); break;
    case 8: v.vt = VT_I1; v.cVal = int8_t(in.byte()); break;
    case 9: v.vt = VT_UI8; v.ullVal = in.quad(); break;
    case 10: v.vt = VT_I8; v.llVal = LONGLONG(in.quad()); break;
    case 11: v.vt = VT_DISPATCH; v.pdispVal = nullptr; break;
    case 12: v.vt = VT_UNKNOWN; v.punkVal = nullptr; break;
    case 13: v.vt = VARTYPE(VT_BYREF | VT_I4); v.plVal = &st.l[slot]; st.l[slot] = LONG(in.word()); break;
    case 14: v.vt = VARTYPE(VT_BYREF | VT_BSTR); v.pbstrVal = &st.s[slot]; SysFreeString(st.s[slot]); st.s[slot] = text(in); break;
    case 15: v.vt = VARTYPE(VT_BYREF | VT_VARIANT); v.pvarVal = &st.v[slot]; break;
    case 16: v.vt = VARTYPE(VT_BYREF | VT_BOOL); v.pboolVal = &st.b[slot]; break;
    case 17: v.vt = VARTYPE(VT_BYREF | VT_R8); v.pdblVal = &st.d[slot]; break;
    // The type is any of 0 to 39 by reference, and the pointer is null or a VARIANT slot whatever
    // the type says.
    case 18: v.vt = VARTYPE(VT_BYREF | (in.byte() % 40)); v.byref = in.byte() & 1 ? nullptr : &st.v[slot]; break;
    default: v.vt = VARTYPE(in.byte() % 40); v.llVal = 0; break;
    }
    return v;
}

void clearArgument(VARIANT& v)
{
    // By-reference data belongs to Storage, whose destructor frees it; freeing it here as well
    // would be a double free. Of the by-value kinds only a BSTR can own memory, as the object
    // pointers are built null.
    if (v.vt & VT_BYREF)
        return;
    if (v.vt == VT_BSTR)
        SysFreeString(v.bstrVal);
}

template <class T>
T* create(REFCLSID clsid, REFIID iid, IUnknown* outer = nullptr)
{
    // The factory is needed only for this one creation. On success the caller owns the returned
    // reference and must release it.
    vcom::ComPtr<IClassFactory> f;
    if (FAILED(DllGetClassObject(clsid, IID_IClassFactory, f.outVoid())))
        return nullptr;
    T* out = nullptr;
    if (FAILED(f->CreateInstance(outer, iid, reinterpret_cast<void**>(&out))))
        return nullptr;
    return out;
}

// The outer object of an aggregated MessageConnector.
struct Outer final : IUnknown {
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the stack of the entry point and must not
    // be deleted through Release.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool codePage = (vcomSetThreadAnsiCodePage(1251), true);
    (void)codePage;
    Input in{data, size};
    IVelmarObject* object = create<IVelmarObject>(CLSID_VelmarObject, IID_IVelmarObject);
    if (!object)
        return 0;
    ITagConnector* tags = nullptr;
    object->QueryInterface(IID_ITagConnector, reinterpret_cast<void**>(&tags));
    Outer outer;
    // COM requires an aggregated object to be requested as IUnknown, so IDispatch is queried from
    // it afterwards. The outer object is declared first and therefore outlives it.
    IUnknown* message = create<IUnknown>(CLSID_MessageConnector, IID_IUnknown, &outer);
    IDispatch* messageDispatch = nullptr;
    if (message)
        message->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&messageDispatch));

    for (int calls = 0; calls < 32 && in.left > 0; ++calls) {
        const std::uint8_t target = in.byte() % 3;
        IDispatch* d = target == 0 ? static_cast<IDispatch*>(object)
                     : target == 1 ? static_cast<IDispatch*>(tags) : messageDispatch;
        // Ids run from -1 to 7: a byte of 0 gives -1 and a byte of 8 gives 7. For the first target
        // only, id 2 is replaced by 5.
        DISPID id = DISPID(in.byte() % 9) - 1;
        if (d == object && id == 2)
            id = 5;
        const WORD flags = WORD(in.byte() % 8);
        const unsigned count = in.byte() % 6;
        Storage st;
        std::vector<VARIANT> args;
        for (unsigned k = 0; k < count; ++k)
            args.push_back(argument(in, st, k));
        DISPID named = 0;
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), (in.byte() & 7) == 0 ? &named : nullptr,
                             UINT(args.size()), 0};
        // The count is set even when the argument list is empty, so Invoke can see one named
        // argument among none.
        if (params.rgdispidNamedArgs)
            params.cNamedArgs = 1;
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO e{};
        UINT argErr = 0;
        const bool withResult = in.byte() & 1;
        if (d)
            d->Invoke(id, IID_NULL, 0, flags, &params, withResult ? &result : nullptr, &e, &argErr);
        // When no result was asked for, this is still the empty VARIANT from VariantInit, so
        // clearing it does nothing.
        VariantClear(&result);
        SysFreeString(e.bstrDescription);
        SysFreeString(e.bstrSource);
        SysFreeString(e.bstrHelpFile);
        for (VARIANT& a : args)
            clearArgument(a);
    }
    // The dispatch pointer came from the message object, so it is released while that object is
    // still held.
    if (messageDispatch)
        messageDispatch->Release();
    if (message)
        message->Release();
    if (tags)
        tags->Release();
    object->Release();
    return 0;
}
