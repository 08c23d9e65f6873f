/*
 * Turns an ExtQVariant tree into text by recursion: maps and lists join the text of their members,
 * and scalars end the descent.
 */
#pragma once

// The canonical text form the PyYAML peer (tests/peers/yaml_canonical.py)
// prints: maps in key order, every scalar as quoted text, null as null.

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>
#include <QVariant>

inline QString quotedText(QString text)
{
    // Backslashes are doubled first; in the other order the backslash put before a quote would be
    // doubled too. A text a"b comes out as "a\"b".
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

inline QString canonical(const ExtQVariant& node)
{
    if (node.kind == ExtQVariant::Map) {
        QStringList members;
        for (const QString& key : node.writtenKeys())
            members << quotedText(key) + QLatin1Char(':') + canonical(node.value(key));
        return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (node.kind == ExtQVariant::List) {
        QStringList items;
        for (const ExtQVariant& item : node.itemList)
            items << canonical(item);
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    // An invalid QVariant gives a bare null, while the string null comes out in quotes, so the two
    // stay distinct.
    if (!node.scalar.isValid())
        return QStringLiteral("null");
    if (node.scalar.type() == QVariant::Bool)
        return quotedText(node.scalar.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    return quotedText(node.scalar.toString());
}
