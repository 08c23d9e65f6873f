// VariantChangeType: numbers, booleans and texts; texts are read and written
// in the classic locale whatever the process locale is.
#include "vcom.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// A source value reduced to one of three forms.
struct Value {
    // Only Real is rounded by toInteger and printed as a floating value by numberText; Int is
    // taken as a whole number already.
    enum Kind { Int, Real, Text } kind = Int;
    // Both 64-bit integer ranges pass through this one field, so exact results rely on a long
    // double with at least 64 mantissa bits.
    long double number = 0;
    std::u16string text;
};

// Splits the type into its base and the VT_BYREF flag: 0x4003 is read as VT_I4 through the
// pointer. Other flag bits stay in vt, so an array type matches no case and ends in the default.
HRESULT readSource(const VARIANT& v, Value& out)
{
    VARTYPE vt = v.vt & ~VT_BYREF;
    bool ref = (v.vt & VT_BYREF) != 0;
    if (ref && !v.byref)
        return E_INVALIDARG;
    // Every union member starts at the same address, so the address of llVal serves for whichever
    // member is in use.
    const void* p = ref ? v.byref : static_cast<const void*>(&v.llVal);
    // Copies just as many bytes as the tag's type has, which avoids any alignment or aliasing
    // demand on p.
    auto as = [p](auto tag) { decltype(tag) x; std::memcpy(&x, p, sizeof x); return x; };
    out.kind = Value::Int;
    switch (vt) {
    case VT_EMPTY: out.number = 0; return ref ? DISP_E_BADVARTYPE : S_OK;
    case VT_I1: out.number = as(int8_t()); return S_OK;
    case VT_UI1: out.number = as(uint8_t()); return S_OK;
    case VT_I2: out.number = as(int16_t()); return S_OK;
    case VT_UI2: out.number = as(uint16_t()); return S_OK;
    case VT_I4: case VT_INT: case VT_ERROR: out.number = as(int32_t()); return S_OK;
    case VT_UI4: case VT_UINT: out.number = as(uint32_t()); return S_OK;
    case VT_I8: out.number = as(int64_t()); return S_OK;
    case VT_UI8: out.number = as(uint64_t()); return S_OK;
    // Any nonzero boolean becomes -1, so VT_BOOL turns into -1 as VT_I4 and into "-1" as VT_BSTR.
    case VT_BOOL: out.number = as(int16_t()) ? -1 : 0; return S_OK;
    case VT_R4: out.kind = Value::Real; out.number = as(float()); return S_OK;
    case VT_R8: case VT_DATE: out.kind = Value::Real; out.number = as(double()); return S_OK;
    case VT_BSTR: {
        BSTR b = as(BSTR());
        out.kind = Value::Text;
        // The length comes from SysStringLen, not from a terminator, so zero characters inside the
        // text are kept.
        out.text.assign(b ? b : u"", SysStringLen(b));
        return S_OK;
    }
    case VT_NULL: case VT_DISPATCH: case VT_UNKNOWN:
        return DISP_E_TYPEMISMATCH;
    default:
        return DISP_E_BADVARTYPE;
    }
}

// Appends to out, so callers pass an empty string. Blank text gives false, which lets textToNumber
// read s[0] without a check.
bool asciiTrimmed(const std::u16string& w, std::string& out)
{
    size_t b = 0, e = w.size();
    while (b < e && (w[b] == ' ' || w[b] == '\t'))
        ++b;
    while (e > b && (w[e - 1] == ' ' || w[e - 1] == '\t'))
        --e;
    for (size_t i = b; i < e; ++i) {
        // Must come before the narrowing cast: U+0431 would otherwise be cut to 0x31 and pass as
        // the digit 1.
        if (w[i] >= 0x80)
            return false;
        out += char(w[i]);
    }
    return !out.empty();
}

// Only a is lowered, so b must be given in lower case.
bool equalsNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower((unsigned char)a[i]) != b[i])
            return false;
    }
    return true;
}

// A text as a number: decimal point '.', as the classic locale reads it.
HRESULT textToNumber(const std::u16string& w, long double& out, bool& real)
{
    std::string s;
    if (!asciiTrimmed(w, s))
        return DISP_E_TYPEMISMATCH;
    if (equalsNoCase(s, "true")) {
        out = -1;
        real = false;
        return S_OK;
    }
    if (equalsNoCase(s, "false")) {
        out = 0;
        real = false;
        return S_OK;
    }
    // from_chars takes a leading minus but no plus, so a plus is stepped over here.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double d = 0;
    auto r = std::from_chars(first, s.data() + s.size(), d);
    if (r.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    // The whole text has to be used up: "12abc" stops at the a and is a mismatch.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return DISP_E_TYPEMISMATCH;
    out = d;
    real = true;
    return S_OK;
}

// Rounds before the range check, with ties going to even in the default rounding mode: 2.5 gives
// 2, and for VT_UI1 255.4 fits as 255 while 255.5 becomes 256 and overflows.
HRESULT toInteger(long double x, bool real, long double lo, long double hi, long double& out)
{
    if (real)
        x = std::nearbyint(x);
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(x >= lo && x <= hi))
        return DISP_E_OVERFLOW;
    out = x;
    return S_OK;
}

std::u16string widen(const char* s)
{
    std::u16string w;
    while (*s)
        w += char16_t(*s++);
    return w;
}

// Whole numbers take the signed path only when negative, because 18446744073709551615 from VT_UI8
// does not fit int64_t.
std::u16string numberText(const Value& v)
{
    char buf[64];
    std::to_chars_result r;
    if (v.kind == Value::Real)
        r = std::to_chars(buf, buf + sizeof buf - 1, double(v.number));
    else if (v.number < 0)
        r = std::to_chars(buf, buf + sizeof buf - 1, int64_t(v.number));
    else
        r = std::to_chars(buf, buf + sizeof buf - 1, uint64_t(v.number));
    *r.ptr = 0;
    return widen(buf);
}

} // namespace

// Builds the result in a local VARIANT and clears dest only after success. A failed conversion
// therefore leaves dest as it was, and dest may be the same object as src. Since dest is cleared,
// it must hold an initialised VARIANT on entry.
extern "C" HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    Value v;
    HRESULT hr = readSource(*src, v);
    if (FAILED(hr))
        return hr;
    VARIANT out;
    VariantInit(&out);
    out.vt = vt;
    if (vt == VT_BSTR) {
        // An empty source becomes empty text, although readSource has reduced it to the number 0.
        std::u16string text = v.kind == Value::Text ? v.text : (src->vt == VT_EMPTY ? std::u16string() : numberText(v));
        out.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        if (!out.bstrVal)
            return E_OUTOFMEMORY;
    } else {
        long double x = v.number;
        bool real = v.kind == Value::Real;
        if (v.kind == Value::Text) {
            hr = textToNumber(v.text, x, real);
            if (FAILED(hr))
                return hr;
        }
        // Stays 0 when toInteger fails, so the casts in the cases below never see an out-of-range
        // value.
        long double n = 0;
        switch (vt) {
        case VT_I1: hr = toInteger(x, real, -128, 127, n); out.cVal = int8_t(n); break;
        case VT_UI1: hr = toInteger(x, real, 0, 255, n); out.bVal = uint8_t(n); break;
        case VT_I2: hr = toInteger(x, real, -32768, 32767, n); out.iVal = int16_t(n); break;
        case VT_UI2: hr = toInteger(x, real, 0, 65535, n); out.uiVal = uint16_t(n); break;
        case VT_I4: case VT_INT: hr = toInteger(x, real, -2147483648.0L, 2147483647.0L, n); out.lVal = int32_t(n); break;
        case VT_UI4: case VT_UINT: hr = toInteger(x, real, 0, 4294967295.0L, n); out.ulVal = uint32_t(n); break;
        case VT_I8: hr = toInteger(x, real, -9223372036854775808.0L, 9223372036854775807.0L, n); out.llVal = int64_t(n); break;
        case VT_UI8: hr = toInteger(x, real, 0, 18446744073709551615.0L, n); out.ullVal = uint64_t(n); break;
        case VT_R4: out.fltVal = float(x); break;
        case VT_R8: case VT_DATE: out.dblVal = double(x); break;
        // Works on the unrounded number, so 0.4 is true although it would round to 0 as an
        // integer.
        case VT_BOOL: out.boolVal = x != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_EMPTY: break;
        default: return DISP_E_BADVARTYPE;
        }
        if (FAILED(hr))
            return hr;
    }
    VariantClear(dest);
    *dest = out;
    return S_OK;
}
