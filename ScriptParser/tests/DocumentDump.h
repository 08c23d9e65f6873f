#pragma once

// A compact, order-exact text of a document, for comparing shapes:
// maps {k:v,...} in key order, lists [a,...], scalars typed:
// s'text'  i12 (int or 64-bit int)  b1/b0  d1.5  ~ (no value).

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>

#include "QtPrinters.h"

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

// The shape of node with scalars written by scalarText.
inline QString dumpWith(const ExtQVariant &node, QString (*scalarText)(const QVariant &))
{
    if (node.kind == ExtQVariant::List) {
        QStringList items;
        for (const ExtQVariant &item : node.itemList)
            items << dumpWith(item, scalarText);
        return QStringLiteral("[") + items.join(',') + QStringLiteral("]");
    }
    if (node.kind == ExtQVariant::Map) {
        QStringList members;
        for (const QString &key : node.keyOrder)
            members << key + QStringLiteral(":") + dumpWith(node.value(key), scalarText);
        return QStringLiteral("{") + members.join(',') + QStringLiteral("}");
    }
    return scalarText(node.scalar);
}

inline QString dump(const ExtQVariant &node)
{
    return dumpWith(node, &dumpScalar);
}

// Numbers of any type as n<value>, integral values as integers.
inline QString dumpLooseScalar(const QVariant &v)
{
    switch (int(v.type())) {
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::UInt:
    case QVariant::ULongLong: return QStringLiteral("n") + v.toString();
    case QVariant::Double: {
        const double d = v.toDouble();
        if (qAbs(d) < 9007199254740992.0 && d == double(qint64(d)))
            return QStringLiteral("n") + QString::number(qint64(d));
        return QStringLiteral("n") + QString::number(d, 'g', 17);
    }
    default: return dumpScalar(v);
    }
}

// As dump, but for comparing with readers that type numbers their own way.
inline QString dumpLoose(const ExtQVariant &node)
{
    return dumpWith(node, &dumpLooseScalar);
}

// The "ident" texts of a list's items, in order.
inline QStringList identsOf(const ExtQVariant &list)
{
    QStringList names;
    for (const ExtQVariant &item : list.itemList)
        names << item.value(QStringLiteral("ident")).scalarText();
    return names;
}
