#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>

// Options of the form "--name value".

// The text after "--<name>", or the fallback.
inline QString textOption(const QStringList& args, const char* name, const QString& fallback = QString())
{
    const int at = args.indexOf(QStringLiteral("--") + QLatin1String(name));
    return at >= 1 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// The count after "--<name>" (at least 1), or the fallback.
inline int countOption(const QStringList& args, const char* name, int fallback)
{
    const QString text = textOption(args, name);
    return text.isNull() ? fallback : std::max(1, text.toInt());
}
