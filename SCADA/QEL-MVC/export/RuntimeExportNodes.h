#pragma once

#include <ExtQVariant.h>

#include <QLatin1String>
#include <QString>

// Scalars of the runtime documents with the width the controller reads.

// A string, also when empty (a null text would be written as null) or when
// it reads as a number.
inline ExtQVariant exportText(const QString& text)
{
    static const int hint = ubjsonHintForType(QStringLiteral("string"));
    ExtQVariant node(text.isNull() ? QString(QLatin1String("")) : text);
    node.valueHint = hint;
    return node;
}

// A signed 32-bit integer.
inline ExtQVariant exportInt(int value)
{
    static const int hint = ubjsonHintForType(QStringLiteral("int"));
    ExtQVariant node(value);
    node.valueHint = hint;
    return node;
}

inline ExtQVariant exportBool(bool value)
{
    return ExtQVariant(value);
}
