#pragma once

#include <QChar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Copies UTF-16 units to out, one byte each, for as long as they are
// printable ASCII other than '"' and '\\' (0x21..0x7E, and the space too
// when spaces is set): the texts that the YAML writers put out as they
// are. Returns how many units were copied, n when all were; out has room
// for n bytes.
inline int copyPlainAscii(const QChar* units, int n, char* out, bool spaces)
{
    const ushort low = spaces ? 0x20 : 0x21;
    int i = 0;
#if defined(__SSE2__)
    // Eight units a step; units from 0x8000 on compare as negative, so
    // below the lower bound.
    const __m128i above = _mm_set1_epi16(short(low - 1));
    const __m128i below = _mm_set1_epi16(0x7F);
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi16(v, above), _mm_cmplt_epi16(v, below));
        const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash));
        if (_mm_movemask_epi8(_mm_andnot_si128(escaped, inRange)) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n; ++i) {
        const ushort c = units[i].unicode();
        if (c < low || c >= 0x7F || c == '"' || c == '\\')
            return i;
        out[i] = char(c);
    }
    return n;
}
