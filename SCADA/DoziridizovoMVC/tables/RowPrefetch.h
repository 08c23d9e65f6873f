#pragma once

#include "tables/DeviceTableRow.h"

#include <QList>

// A pass over a large table reads rows that lie all over the heap, each
// reached through its list node: the node is asked for twice as far ahead
// as the row (its counts and members), so that neither waits when read.
// step is +1 for a pass from the first row, -1 for one from the last.
inline void prefetchRowsAhead(const QList<DeviceTableRowPtr>& rows, int at, int step)
{
    constexpr int rowAhead = 8;
    const int node = at + 2 * rowAhead * step;
    if (node >= 0 && node < rows.size())
        __builtin_prefetch(&rows.at(node));
    const int row = at + rowAhead * step;
    if (row >= 0 && row < rows.size()) {
        const char* object = reinterpret_cast<const char*>(rows.at(row).get());
        __builtin_prefetch(object - 32);
        __builtin_prefetch(object + 32);
        __builtin_prefetch(object + 96);
        __builtin_prefetch(object + 160);
    }
}
