#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"
#include "tables/RowLookupMemo.h"

// Reads for callers that go over whole columns, the cells read through the
// rows' public accessors.

bool DeviceTable::hasComputedColumn(int column) const
{
    return computedColumns.contains(column);
}

QString DeviceTableRow::valueText(int column) const
{
    // A held scalar is the cell's own value, unless the table makes the
    // column's values up (row numbers, computed columns).
    const DeviceTable* t = table();
    if (column >= 0 && size_t(column) < cells.size()
        && (!t || (column != t->rowNumberColumn() && !t->hasComputedColumn(column)))
        && cells.scalarAt(size_t(column)).isValid())
        return cells.textAt(size_t(column));
    return value(column).scalarText();
}

ExtQVariant DeviceTableRow::resolveListOnce(const QString& keyText) const
{
    const DeviceTable* t = table();
    if (!t || !t->resolver)
        return ExtQVariant();
    if (const ExtQVariant* memo = RowLookupMemo::resolved(m_serial, keyText))
        return resolvedAsList(*memo);
    return resolvedAsList(t->resolver(this, keyText));
}
