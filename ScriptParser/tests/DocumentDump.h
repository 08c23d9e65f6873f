#pragma once

// A compact, order-exact text of a document, for comparing shapes:
// maps {k:v,...} in key order, lists [a,...], scalars typed:
// s'text'  i12 (int or 64-bit int)  b1/b0  d1.5  ~ (no value).

#include <ExtQVariant.h>

#include <QString>

inline QString dumpScalar(const QVariant &v)
{
    switch (int(v.type())) {
    case QVariant::Invalid: return QStringLiteral("~");
    case QVariant::Bool: return v.toBool() ? QStringLiteral("b1") : QStringLiteral("b0");
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::UInt:
    case QVariant::ULongLong: return QStringLiteral("i") + v.toString();
    case QVariant::Double: return QStringLiteral("d") + QString::number(v.toDouble(), 'g', 17);
    default: return QStringLiteral("s'") + v.toString() + QStringLiteral("'");
    }
}

inline QString dump(const ExtQVariant &node)
{
    if (node.kind == ExtQVariant::List) {
        QStringList items;
        for (const ExtQVariant &item : node.itemList)
            items << dump(item);
        return QStringLiteral("[") + items.join(',') + QStringLiteral("]");
    }
    if (node.kind == ExtQVariant::Map) {
        QStringList members;
        for (const QString &key : node.keyOrder)
            members << key + QStringLiteral(":") + dump(node.value(key));
        return QStringLiteral("{") + members.join(',') + QStringLiteral("}");
    }
    return dumpScalar(node.scalar);
}
