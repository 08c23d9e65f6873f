#pragma once

#include <cstddef>
#include <cstdint>

// A text line of fixed size built without allocation or stdio, for code
// that runs inside a signal handler. Text beyond the size is cut off.
class SignalSafeText
{
public:
    SignalSafeText& add(const char* s)
    {
        while (s && *s && m_length + 1 < sizeof m_text)
            m_text[m_length++] = *s++;
        m_text[m_length] = 0;
        return *this;
    }

    // "0x" and lower-case digits, as printf's %p writes them.
    SignalSafeText& addPointer(uintptr_t v)
    {
        add("0x");
        return addHex(v, 1, false);
    }

    SignalSafeText& addHex(uint64_t v, int minDigits, bool upperCase)
    {
        const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[20];
        int n = 0;
        do {
            reversed[n++] = digits[v & 15];
            v >>= 4;
        } while (v);
        while (n < minDigits && n < int(sizeof reversed))
            reversed[n++] = '0';
        char out[sizeof reversed + 1];
        for (int i = 0; i < n; ++i)
            out[i] = reversed[n - 1 - i];
        out[n] = 0;
        return add(out);
    }

    SignalSafeText& addDecimal(uint64_t v)
    {
        char out[24];
        int n = sizeof out - 1;
        out[n] = 0;
        do {
            out[--n] = char('0' + v % 10);
            v /= 10;
        } while (v);
        return add(out + n);
    }

    const char* text() const { return m_text; }
    size_t length() const { return m_length; }

private:
    char m_text[512] = {};
    size_t m_length = 0;
};
