#pragma once

#include <locale>
#include <sstream>
#include <string>

// Stream insertion in the "C" locale whatever the program's locale.
template <class T>
std::string classicText(T v, int precision)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << v;
    return out.str();
}
