// Memory, texts, apartment and error information of the COM runtime.
#include "vcom.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// One-shot flag of the calling thread, consumed by its next CoTaskMemAlloc.
thread_local bool failNextAlloc = false;
thread_local int initCount = 0;
thread_local DWORD initMode = 0;
// Owns one reference to the error object, or is null when no error is pending.
thread_local IErrorInfo* threadError = nullptr;

// Error record with two faces: it is filled through ICreateErrorInfo and read through IErrorInfo.
// The count starts at 1 for the creator, and the object owns its three strings until the
// destructor frees them.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered through the IErrorInfo base whichever face is asked, because COM
        // compares object identity by that pointer.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG n = --refs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetGUID(GUID* g) override { return g ? (*g = guid, S_OK) : E_POINTER; }
    HRESULT GetSource(BSTR* b) override { return copyOut(source, b); }
    HRESULT GetDescription(BSTR* b) override { return copyOut(description, b); }
    HRESULT GetHelpFile(BSTR* b) override { return copyOut(helpFile, b); }
    HRESULT GetHelpContext(DWORD* c) override { return c ? (*c = helpContext, S_OK) : E_POINTER; }
    HRESULT SetGUID(REFGUID g) override { guid = g; return S_OK; }
    HRESULT SetSource(LPOLESTR s) override { return assign(source, s); }
    HRESULT SetDescription(LPOLESTR s) override { return assign(description, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return assign(helpFile, s); }
    HRESULT SetHelpContext(DWORD c) override { helpContext = c; return S_OK; }
    ~ErrorObject()
    {
        SysFreeString(source);
        SysFreeString(description);
        SysFreeString(helpFile);
    }

private:
    // Hands out a copy that the caller must free; a field never set comes out as a null string.
    static HRESULT copyOut(BSTR from, BSTR* to)
    {
        if (!to)
            return E_POINTER;
        *to = from ? SysAllocStringLen(from, SysStringLen(from)) : nullptr;
        return S_OK;
    }
    static HRESULT assign(BSTR& field, LPOLESTR s)
    {
        SysFreeString(field);
        field = s ? SysAllocString(s) : nullptr;
        return S_OK;
    }

    std::atomic<ULONG> refs{1};
    GUID guid = GUID_NULL;
    BSTR source = nullptr;
    BSTR description = nullptr;
    BSTR helpFile = nullptr;
    DWORD helpContext = 0;
};

// Gives -1 for anything but a hex digit, the terminating zero included, which CLSIDFromString
// relies on to stop at the end of a short text.
int hexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void vcomLeaveThreadApartment();

extern "C" {

// Calls are counted per thread and must be balanced by CoUninitialize. A first call returns S_OK,
// a second with the same flags S_FALSE; different flags are refused without being counted, so such
// a call needs no balancing.
HRESULT CoInitializeEx(void*, DWORD coInit)
{
    if (initCount > 0 && initMode != coInit)
        return RPC_E_CHANGED_MODE;
    initMode = coInit;
    return initCount++ == 0 ? S_OK : S_FALSE;
}

// Only the call that brings the count from 1 to 0 leaves the apartment; surplus calls are ignored
// and cannot make the count negative.
void CoUninitialize()
{
    if (initCount > 0 && --initCount == 0)
        vcomLeaveThreadApartment();
}

void* CoTaskMemAlloc(size_t size)
{
    if (failNextAlloc) {
        failNextAlloc = false;
        return nullptr;
    }
    // malloc(0) may return null, which callers would take for lack of memory, so at least one byte
    // is requested.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* block)
{
    std::free(block);
}

void vcomFailNextTaskMemAlloc()
{
    failNextAlloc = true;
}

// A BSTR points just past a 32-bit length in bytes and ends with a zero that the length leaves
// out. With two-byte characters, "ab" takes 4 + 3 * 2 = 10 bytes and stores 4. A null text gives a
// zero-filled string for the caller to fill in.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Keeps the byte count within 32 bits: 0x3FFFFFF0 characters of two bytes make 0x7FFFFFE0.
    if (length > 0x3FFFFFF0u)
        return nullptr;
    auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    *block = length * uint32_t(sizeof(OLECHAR));
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    UINT n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

// Reads the stored length instead of searching for a zero, so embedded zeros count. It works only
// on pointers from the SysAlloc functions; null has length 0.
UINT SysStringLen(BSTR text)
{
    return text ? reinterpret_cast<const uint32_t*>(text)[-1] / sizeof(OLECHAR) : 0;
}

void SysFreeString(BSTR text)
{
    // The allocation begins at the length prefix, so that address and not the text pointer goes to
    // free.
    if (text)
        std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

void VariantInit(VARIANT* v)
{
    if (!v)
        return;
    VARIANT empty;
    std::memset(&empty, 0, sizeof empty);
    empty.vt = VT_EMPTY;
    // Copied as bytes because v may be less aligned than a VARIANT normally is.
    std::memcpy(static_cast<void*>(v), &empty, sizeof empty);
}

// Through a copy: the VARIANT of a packed record (4-byte aligned) is cleared too.
HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    VARIANT x;
    std::memcpy(&x, static_cast<const void*>(v), sizeof x);
    // A VT_BYREF variant only points at data owned elsewhere, so nothing is released for it.
    if (!(x.vt & VT_BYREF)) {
        switch (x.vt) {
        case VT_BSTR:
            SysFreeString(x.bstrVal);
            break;
        case VT_DISPATCH:
        // IDispatch derives from IUnknown, so both kinds can be released through punkVal.
        case VT_UNKNOWN:
            if (x.punkVal)
                x.punkVal->Release();
            break;
        default:
            break;
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    // The copy takes its own string or reference before dest is cleared. A failed allocation thus
    // leaves dest unchanged, and an interface held by both cannot lose its last reference in
    // between.
    VARIANT tmp = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt == VT_BSTR && src->bstrVal) {
            tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!tmp.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

HRESULT SetErrorInfo(DWORD, IErrorInfo* info)
{
    // The new object is referenced before the old one is released, so setting the object that is
    // already current does not destroy it. A null info just clears the pending error.
    if (info)
        info->AddRef();
    if (threadError)
        threadError->Release();
    threadError = info;
    return S_OK;
}

// Moves the thread's reference to the caller, who must release it. The error is thereby consumed:
// a second call gives S_FALSE and null.
HRESULT GetErrorInfo(DWORD, IErrorInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = threadError;
    threadError = nullptr;
    return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = new (std::nothrow) ErrorObject;
    return *info ? S_OK : E_OUTOFMEMORY;
}

// The text has 32 digits, 4 dashes and 2 braces, so 39 characters with the terminator. That is
// both the smallest size accepted and the result; 0 means nothing was written.
int StringFromGUID2(REFGUID g, LPOLESTR text, int size)
{
    if (!text || size < 39)
        return 0;
    static const char hex[] = "0123456789ABCDEF";
    // Bytes are laid out in printing order, high byte first, whatever the machine's byte order: a
    // Data1 of 0x00020420 becomes 00 02 04 20.
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(g.Data1 >> (24 - 8 * i));
    bytes[4] = uint8_t(g.Data2 >> 8);
    bytes[5] = uint8_t(g.Data2);
    bytes[6] = uint8_t(g.Data3 >> 8);
    bytes[7] = uint8_t(g.Data3);
    std::memcpy(bytes + 8, g.Data4, 8);
    int k = 0;
    text[k++] = '{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[k++] = '-';
        text[k++] = char16_t(hex[bytes[i] >> 4]);
        text[k++] = char16_t(hex[bytes[i] & 15]);
    }
    text[k++] = '}';
    text[k++] = 0;
    return k;
}

// Accepts exactly the braced form, in either letter case, with nothing after the closing brace.
// The GUID is assembled only after the whole text has matched, so *g is unchanged on failure.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* g)
{
    if (!g)
        return E_POINTER;
    if (!text || text[0] != '{')
        return CO_E_CLASSSTRING;
    uint8_t bytes[16];
    int k = 1;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[k++] != '-')
                return CO_E_CLASSSTRING;
        }
        int hi = hexDigit(text[k]);
        // The second digit is read only when the first is valid; otherwise a text ending here
        // would be read past its terminator.
        int lo = hi < 0 ? -1 : hexDigit(text[k + 1]);
        if (lo < 0)
            return CO_E_CLASSSTRING;
        bytes[i] = uint8_t(hi * 16 + lo);
        k += 2;
    }
    if (text[k] != '}' || text[k + 1] != 0)
        return CO_E_CLASSSTRING;
    g->Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g->Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g->Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(g->Data4, bytes + 8, 8);
    return S_OK;
}

} // extern "C"
