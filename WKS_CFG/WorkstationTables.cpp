#include "WorkstationTables.h"

#include "TableTab.h"

QMap<QString, TableTab*> createWorkstationTables(QWidget* parent)
{
    QMap<QString, TableTab*> tables;
    for (const char* key : {"JournalCtrl", "asue", "devices", "mess_dict", "messages", "messtype", "opc_ts",
                            "plcs", "sections", "ti", "ts"})
        tables.insert(QLatin1String(key), new TableTab(QLatin1String(key), {}, parent));
    return tables;
}
