#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

// Room for any text of classicChars.
constexpr int classicCharsCapacity = 64;

// "%.*g" of a finite float or double in the "C" locale, written to `out`
// (classicCharsCapacity chars); its length.
template <class T>
int classicChars(T v, int precision, char* out)
{
    static_assert(std::is_floating_point<T>::value, "floats only");
    // Whole numbers below 2^53 are their own digits, in the fixed form
    // while they have no more digits than the precision: the common value
    // of a tag, and far cheaper than the general conversion.
    if (v == std::trunc(v) && std::fabs(v) < T(9007199254740992.0) && !(v == 0 && std::signbit(v))) {
        const auto end = std::to_chars(out, out + classicCharsCapacity, std::int64_t(v)).ptr;
        const int length = int(end - out);
        if (length - (v < 0 ? 1 : 0) <= precision)
            return length;
    }
    return int(std::to_chars(out, out + classicCharsCapacity, v, std::chars_format::general, precision).ptr - out);
}

// Stream insertion in the "C" locale whatever the program's locale.
template <class T>
std::string classicText(T v, int precision)
{
    if constexpr (std::is_floating_point<T>::value) {
        if (std::isfinite(v)) {
            char chars[classicCharsCapacity];
            return std::string(chars, size_t(classicChars(v, precision, chars)));
        }
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << v;
    return out.str();
}
