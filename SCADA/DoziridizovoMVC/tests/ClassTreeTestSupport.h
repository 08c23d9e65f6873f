#pragma once

#include "ItemTreeTestSupport.h"

#include "models/DeviceTableModel.h"
#include "params/ParamsModel.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

using Cells = QList<QPair<QString, QVariant>>;

// Adds a table of the type with string columns to an item kind.
inline TreeItemConfig* addTableKind(DefinitionSet& defs, TreeItemConfig* owner, int type, const QStringList& columns)
{
    TreeItemConfig* table = defs.make(0);
    table->tableType = type;
    for (const QString& id : columns)
        table->appendField(makeField(id));
    owner->tables.insert(type, table);
    owner->tableTypes.insert(type);
    return table;
}

// An item kind with id and title only.
inline TreeItemConfig* plainKind(DefinitionSet& defs, int kind)
{
    TreeItemConfig* d = defs.make(kind);
    d->appendField(makeField(QStringLiteral("id")));
    d->appendField(makeField(QStringLiteral("title")));
    return d;
}

// Appends a row holding the cells; a null value leaves the cell empty.
inline DeviceTableRowPtr appendRow(DeviceTableModel* model, const Cells& cells)
{
    DeviceTableRowPtr row = model->table.insertRow(model->table.rowCount());
    for (const auto& cell : cells) {
        if (!cell.second.isNull())
            row->setValueByName(cell.first, ExtQVariant(cell.second));
    }
    return row;
}
