#pragma once

#include <locale>
#include <sstream>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <string>

// Stream insertion in the "C" locale whatever the program's locale.
template <class T>
std::string classicText(T v, int precision)
{
    if constexpr (std::is_floating_point<T>::value) {
        if (std::isfinite(v)) {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
            return std::string(buf, r.ptr);
        }
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << v;
    return out.str();
}
