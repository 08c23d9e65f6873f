/*
 * Builds the workstation's tables from a local catalogue and returns them by project key; the
 * parent widget owns the tabs. The catalogue's options are applied after construction, because the
 * TableTab constructor loads the definition they change. A later loadTableDefinition on a tab
 * starts from an empty definition and would drop them.
 */
#include "WorkstationTables.h"

#include "TableTab.h"

#include "definitions/TreeItemConfig.h"
#include "views/DeviceTableView.h"

namespace {

// One line of the table catalogue.
struct TableEntry
{
    const char* definition; // file name under :/WKS_CFG/tables/
    const char* key;        // key in the window's map and in the project
    QStringList keyColumns; // empty: the definition's naming column
    int readOnlyFrom;       // -1: every column editable
    bool uniqueArmId;
    bool rowsEditable;      // opc_ts gets it from the tab itself
};

QStringList signalKey()
{
    return {QStringLiteral("plc_device"), QStringLiteral("plc_name")};
}

} // namespace

QMap<QString, TableTab*> createWorkstationTables(QWidget* parent)
{
    // File name and project key can differ, as for mes_dict and mess_dict. A readOnlyFrom of 2
    // leaves columns 0 and 1 editable, 0 locks them all.
    const TableEntry catalogue[] = {
        {"ti", "ti", signalKey(), 2, true, false},
        {"ts", "ts", signalKey(), 2, true, false},
        {"messages", "messages", signalKey(), 2, true, false},
        {"mes_dict", "mess_dict", {QStringLiteral("dict_id"), QStringLiteral("key")}, 0, false, false},
        {"devices", "devices", {QStringLiteral("plc_device")}, 2, false, false},
        {"plcs", "plcs", {QStringLiteral("plc")}, -1, false, false},
        {"sections", "sections", {}, -1, false, true},
        {"asue", "asue", {}, -1, false, true},
        {"JournalCtrl", "JournalCtrl", {}, -1, false, true},
        {"opc_ts", "opc_ts", {}, -1, false, false},
        {"mestype", "messtype", {}, -1, false, false},
    };

    QMap<QString, TableTab*> tables;
    for (const TableEntry& entry : catalogue) {
        auto* tab = new TableTab(QLatin1String(entry.definition), entry.keyColumns, parent);
        // -1 must not be passed on: setReadOnlyFrom raises it to 0 and would lock every column.
        if (entry.readOnlyFrom >= 0)
            tab->setReadOnlyFrom(entry.readOnlyFrom);
        if (entry.uniqueArmId) {
            TreeItemConfig::AddressGroup group;
            group.fields = QStringList{QStringLiteral("arm_id")};
            tab->definition->addressGroups.append(group);
        }
        if (entry.rowsEditable) {
            tab->definition->rowsEditable = true;
            // The tab updated its actions while rowsEditable was still false, so they are
            // refreshed.
            tab->view->updateActions();
        }
        tables.insert(QLatin1String(entry.key), tab);
    }
    return tables;
}
