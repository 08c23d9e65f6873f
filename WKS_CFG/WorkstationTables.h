#pragma once

#include <QMap>
#include <QString>

class QWidget;
class TableTab;

// The eleven workstation tables, each in its tab configured as the table
// catalogue says (key columns, read-only columns, unique arm_id, row
// editing), by table key: JournalCtrl, asue, devices, mess_dict, messages,
// messtype, opc_ts, plcs, sections, ti, ts. The tabs are children of parent;
// the caller places them.
QMap<QString, TableTab*> createWorkstationTables(QWidget* parent);
