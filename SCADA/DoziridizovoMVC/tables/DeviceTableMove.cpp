/*
 * Moves one row within the table, then rebuilds the index.
 */
#include "tables/DeviceTable.h"

void DeviceTable::moveRow(int from, int to)
{
    if (from < 0 || to < 0 || from >= m_rows.size() || to >= m_rows.size() || from == to)
        return;
    m_rows.move(from, to);
    rebuildIndexes();
}
