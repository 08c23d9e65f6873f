#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Output of the driver's document commands: the document on stdout, a
// failure as "scriptfe: FILE: reason" on stderr with exit status 1.
inline void writeOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

inline int fail(const QString& file, const QString& reason)
{
    std::fprintf(stderr, "scriptfe: %s: %s\n", file.toLocal8Bit().constData(), reason.toUtf8().constData());
    return 1;
}
