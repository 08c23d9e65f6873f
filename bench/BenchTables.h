/*
 * Builds table documents in memory: benchTable() makes the columns and an empty row list, to which
 * callers add what benchRow() returns.
 */
#pragma once

#include <ExtQVariant.h>

#include <QStringList>

#include <initializer_list>

// Device tables of generated project documents: {cols: [...], rows: [...]}.

inline ExtQVariant benchTable(const QStringList& cols)
{
    ExtQVariant t;
    t.setListMembers(QStringLiteral("cols"), QStringLiteral("rows"));
    for (const QString& col : cols)
        t[QStringLiteral("cols")].append(ExtQVariant(col));
    // Makes "rows" a list even if no row follows.
    t[QStringLiteral("rows")].makeList();
    return t;
}

// Cells go in the order of the table's columns; nothing here checks their number.
inline ExtQVariant benchRow(std::initializer_list<ExtQVariant> cells)
{
    ExtQVariant r;
    QList<ExtQVariant>& list = r.makeList();
    for (const ExtQVariant& cell : cells)
        list.append(cell);
    return r;
}
