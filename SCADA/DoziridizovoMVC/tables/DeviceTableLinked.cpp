#include "tables/DeviceTable.h"

void DeviceTable::collectLinkedTables(const DeviceTableRow* row, DependantGrouping& out, int kind)
{
    if (!row)
        return;
    // The row's look-up is memoised while row caching is on.
    DependantGrouping found;
    row->collectDependants(found, kind);
    for (const auto& entry : found) {
        QVector<DeviceTableRowWeak>& rows = out[entry.first];
        rows += entry.second;
    }
}
