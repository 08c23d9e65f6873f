#pragma once

#include <QList>

class DeviceTable;
class ScalarForms;
struct NodeBytes;
class TreeItemConfig;

// The rows exportDeviceTable gives, each written as an item at indent into rows.
void writeDeviceTableRows(quint32 options, const DeviceTable* table, const QList<int>& columnHints,
                          const QList<DeviceTable*>& moreTables, bool skipRowsWithoutIds,
                          const TreeItemConfig* definition, int indent, ScalarForms& forms, NodeBytes& rows);
