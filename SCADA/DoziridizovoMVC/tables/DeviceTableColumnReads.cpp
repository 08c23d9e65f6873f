#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"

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
