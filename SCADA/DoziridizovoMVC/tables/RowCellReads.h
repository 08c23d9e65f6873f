#pragma once

#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"
#include "tables/RowCells.h"

#include <QString>
#include <QVariant>

// A scalar's userType() and constData(), read in place: both are calls out
// of line, asked for every cell of every row.
inline int heldType(const QVariant& v)
{
    return int(v.data_ptr().type);
}

inline const void* heldData(const QVariant& v)
{
    const QVariant::Private& d = v.data_ptr();
    return d.is_shared ? d.data.shared->ptr : static_cast<const void*>(&d.data.ptr);
}

// The text a scalar holds; null for a scalar of another type.
inline const QString* heldText(const QVariant& v)
{
    return heldType(v) == QMetaType::QString ? static_cast<const QString*>(heldData(v)) : nullptr;
}

// cells.heldScalar(column). A row's first few columns are found by a walk
// from its first cell, which costs less than the search there: key and
// check columns mostly come first, and rows are written in column order.
inline const QVariant* heldScalarNear(const RowCells& cells, size_t column)
{
    constexpr size_t walked = 8;
    if (column >= walked)
        return cells.heldScalar(column);
    size_t from = 0;
    return cells.heldScalarFrom(column, from);
}

// Whether the table's rows hold the column's values as they are: it neither
// numbers its rows there nor makes the values up.
inline bool holdsColumnValues(const DeviceTable& table, int column)
{
    return column >= 0 && column != table.rowNumberColumn() && !table.hasComputedColumn(column);
}

// row.scalarValue(column) without a copy: the scalar the row holds, read
// where it is, when inPlace (the table does not make the column's values up
// or number its rows there); otherwise the value made into spare.
inline const QVariant& scalarValueIn(const DeviceTableRow& row, int column, bool inPlace, QVariant& spare)
{
    if (inPlace && size_t(column) < row.cells.size()) {
        // scalarAt(column) of a row holding no node is its held scalar.
        const QVariant* held = row.cells.holdsNoNode() ? heldScalarNear(row.cells, size_t(column))
                                                       : &row.cells.scalarAt(size_t(column));
        if (held && held->isValid())
            return *held;
    }
    spare = row.scalarValue(column);
    return spare;
}
