#pragma once

#include <QByteArray>

// Byte-wise C-locale lower case: A-Z become a-z, every other byte stays, so
// UTF-8 names are never mangled.
inline QByteArray lowerName(QByteArray name)
{
    for (int i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (c >= 'A' && c <= 'Z')
            name[i] = char(c - 'A' + 'a');
    }
    return name;
}
