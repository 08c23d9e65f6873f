#pragma once

#include "tables/RowCells.h"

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
