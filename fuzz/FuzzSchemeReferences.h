#pragma once

// The references found on a scheme file's bytes against its records: read
// or refused alike, and with the same references replaced, the same bytes.
#include "SchemeFiles.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

namespace fuzzscheme {

// Reference k becomes k's digits, or stays for every third k.
inline bool replaced(int k, QByteArray* bytes)
{
    *bytes = k % 3 == 0 ? QByteArray() : QByteArray::number(k);
    return k % 3 != 0;
}

inline void replaceRecordRefs(QStringList& refs, int* k)
{
    QByteArray bytes;
    for (QString& ref : refs)
        if (replaced((*k)++, &bytes))
            ref = QString::fromLatin1(bytes);
}

template <typename File, typename Read, typename Write, typename EachRefs, typename Find>
void checkReferences(const QByteArray& input, Read read, Write write, EachRefs eachRefs, Find find)
{
    File file;
    const bool read1 = read(input, &file);
    SchemeReferences refs;
    if (find(input, &refs) != read1)
        abort();
    if (!read1)
        return;
    int k = 0;
    eachRefs(file, [&](QStringList& list) { replaceRecordRefs(list, &k); });
    QByteArray bytes;
    for (int i = 0; i < refs.size(); ++i)
        if (replaced(i, &bytes))
            refs.replace(i, QLatin1String(bytes.constData(), bytes.size()));
    if (k != refs.size() || refs.rewritten() != write(file))
        abort();
}

} // namespace fuzzscheme
