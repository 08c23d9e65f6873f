#pragma once

// Owners of the runtime's values for C++ code.
#include "vcom.h"

#include <string>
#include <utility>

namespace vcom {

class Bstr
{
public:
    Bstr() = default;
    explicit Bstr(const char16_t* text) : b(SysAllocString(text)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : b(std::exchange(o.b, nullptr)) {}
    ~Bstr() { SysFreeString(b); }
    static Bstr attach(BSTR raw) { Bstr r; r.b = raw; return r; }
    BSTR get() const { return b; }
    BSTR* out() { SysFreeString(b); b = nullptr; return &b; }
    BSTR detach() { return std::exchange(b, nullptr); }
    std::u16string str() const { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

private:
    BSTR b = nullptr;
};

// Narrow text of the thread's code page; false when it cannot be converted.
inline bool toAnsi(BSTR text, std::string& out)
{
    char* buf = nullptr;
    size_t n = 0;
    if (!vcomBstrToAnsi(text, &buf, &n))
        return false;
    out.assign(buf, n);
    CoTaskMemFree(buf);
    return true;
}

// A COM pointer that releases what it holds.
template <typename T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    T* get() const { return p; }
    T* operator->() const { return p; }
    T** out() { reset(); return &p; }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    void reset() { if (p) p->Release(); p = nullptr; }
    T* detach() { T* r = p; p = nullptr; return r; }
    void attach(T* q) { reset(); p = q; }
    explicit operator bool() const { return p != nullptr; }

private:
    T* p = nullptr;
};

} // namespace vcom
