// The thread's ANSI code page: what texts crossing the COM boundary are
// converted through.
#include "vcom.h"

#include <cstdlib>
#include <string>

namespace {

// Kept per thread: a change on one thread leaves the others as they were, and a new thread starts
// at 1251. Only vcomSetThreadAnsiCodePage writes it, and it admits just the three pages that
// decode and encode have a case for.
thread_local UINT threadCodePage = 1251;

// Windows-1251, bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
// 0x98 has no character and passes through as U+0098.
const char16_t cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Reverses the decoding by range: ASCII stays as it is, U+0410 to U+044F is a plain offset, and
// the rest is searched in cp1251High. U+0451 stands at index 56 there, so it becomes 0x80 + 56 =
// 0xB8. When nothing matches, out is left unset and must not be used.
bool toCp1251(char16_t c, char& out)
{
    if (c < 0x80) {
        out = char(c);
        return true;
    }
    if (c >= 0x0410 && c <= 0x044F) {
        out = char(0xC0 + (c - 0x0410));
        return true;
    }
    for (int i = 0; i < 64; ++i) {
        if (cp1251High[i] == c) {
            out = char(0x80 + i);
            return true;
        }
    }
    return false;
}

// Strict conversion: one byte that doesn't fit the code page fails the whole text, and out may
// then hold the part before it. Reserving n units is enough for every page, since even a four-byte
// UTF-8 sequence gives only two units.
bool decode(const char* s, size_t n, std::u16string& out)
{
    out.clear();
    out.reserve(n);
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative and
    // index the table wrongly.
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    switch (threadCodePage) {
    case 1251:
        for (size_t i = 0; i < n; ++i)
            out += p[i] < 0x80 ? char16_t(p[i]) : p[i] >= 0xC0 ? char16_t(0x0410 + (p[i] - 0xC0)) : cp1251High[p[i] - 0x80];
        return true;
    case 20127:
        for (size_t i = 0; i < n; ++i) {
            if (p[i] >= 0x80)
                return false;
            out += char16_t(p[i]);
        }
        return true;
    case CP_UTF8:
        for (size_t i = 0; i < n;) {
            uint32_t c = p[i];
            // Number of continuation bytes the lead byte announces; -1 marks a byte that can't
            // start a sequence, such as 0x80 to 0xBF.
            int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            // Refuses a sequence cut off by the end of the text, so the reads of p[i + k] below
            // stay within n.
            if (extra < 0 || i + size_t(extra) >= n)
                return false;
            // Drops the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two
            // or three continuation bytes.
            c = extra == 0 ? c : c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    return false;
                c = c << 6 | (p[i + k] & 0x3F);
            }
            // Smallest code point that needs each length. C0 80 would decode to 0, below 0x80, and
            // is refused as overlong.
            static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
            if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                return false;
            if (c >= 0x10000) {
                // U+1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200 and gives the
                // pair D83D DE00.
                out += char16_t(0xD800 + ((c - 0x10000) >> 10));
                out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out += char16_t(c);
            }
            i += size_t(extra) + 1;
        }
        return true;
    default:
        return false;
    }
}

// Counterpart of decode and as strict: a character the page can't hold fails the call instead of
// being replaced. The page is looked at once per character, so an empty text succeeds whatever the
// page.
bool encode(const char16_t* s, size_t n, std::string& out)
{
    out.clear();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        switch (threadCodePage) {
        case 1251: {
            char b;
            if (!toCp1251(c, b))
                return false;
            out += b;
            break;
        }
        case 20127:
            if (c >= 0x80)
                return false;
            out += char(c);
            break;
        case CP_UTF8: {
            uint32_t cp = c;
            if (c >= 0xD800 && c <= 0xDBFF) {
                // A high surrogate needs its low half right behind it. The ++i below consumes that
                // half, so the loop doesn't meet it again as a lone low surrogate, which is
                // refused.
                if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                    return false;
                cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (s[++i] - 0xDC00);
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return false;
            }
            if (cp < 0x80) {
                out += char(cp);
            } else if (cp < 0x800) {
                // U+0416 gives 0xC0 | 0x10 and 0x80 | 0x16, the bytes D0 96.
                out += char(0xC0 | cp >> 6);
                out += char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += char(0xE0 | cp >> 12);
                out += char(0x80 | (cp >> 6 & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xF0 | cp >> 18);
                out += char(0x80 | (cp >> 12 & 0x3F));
                out += char(0x80 | (cp >> 6 & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            }
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

BOOL vcomSetThreadAnsiCodePage(UINT codePage)
{
    // A refused page leaves the thread's current one in force.
    if (codePage != 1251 && codePage != CP_UTF8 && codePage != 20127)
        return FALSE;
    threadCodePage = codePage;
    return TRUE;
}

UINT vcomThreadAnsiCodePage()
{
    return threadCodePage;
}

BSTR vcomAnsiToBstr(const char* text, size_t length)
{
    std::u16string wide;
    // A null text counts as empty whatever length says. The size limit keeps the byte count of the
    // BSTR, two per unit, below 2^31.
    if (!decode(text ? text : "", text ? length : 0, wide) || wide.size() > 0x3FFFFFF0u)
        return nullptr;
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

// Hands over a malloc buffer that the caller must free. Once both pointers are known to be
// present, the outputs are set to null and 0, so a later failure leaves nothing to free.
BOOL vcomBstrToAnsi(BSTR text, char** out, size_t* length)
{
    if (!out || !length)
        return FALSE;
    *out = nullptr;
    *length = 0;
    std::string narrow;
    // The length comes from the BSTR itself, so embedded zeros are converted too; a null BSTR has
    // length 0 and gives an empty text.
    if (!encode(text, SysStringLen(text), narrow))
        return FALSE;
    // One byte more for the terminating zero, which the copy takes along from narrow but *length
    // doesn't count. An empty text thus still gets a buffer of its own.
    auto* buf = static_cast<char*>(std::malloc(narrow.size() + 1));
    if (!buf)
        return FALSE;
    std::memcpy(buf, narrow.data(), narrow.size() + 1);
    *out = buf;
    *length = narrow.size();
    return TRUE;
}

} // extern "C"
