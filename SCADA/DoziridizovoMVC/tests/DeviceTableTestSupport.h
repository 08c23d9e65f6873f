#pragma once

#include "tables/DeviceTable.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>

// A table with the given columns and key columns; primary columns by id.
inline std::unique_ptr<DeviceTable> makeTable(const QStringList& columns, const QStringList& keys,
                                              const QStringList& primary = QStringList(),
                                              const QString& path = QString())
{
    auto table = std::make_unique<DeviceTable>();
    table->setColumns(columns);
    table->setKeyColumns(keys);
    for (const QString& id : columns)
        table->primaryColumns.append(primary.contains(id));
    if (!path.isEmpty())
        table->setPathAndTitle(path, QString());
    return table;
}

// Appends a row and writes its cells (column id, value, ...) one by one.
template <class... Args>
DeviceTableRowPtr addRow(DeviceTable& table, Args... cells)
{
    DeviceTableRowPtr row = table.insertRow(-1);
    const QList<QPair<QString, ExtQVariant>> list = {cells...};
    for (const auto& cell : list)
        row->setValueByName(cell.first, cell.second);
    return row;
}

inline QPair<QString, ExtQVariant> cell(const char* id, const ExtQVariant& value)
{
    return {QString::fromUtf8(id), value};
}

// Row keys of a table, in table order.
inline QStringList tableKeys(const DeviceTable& table)
{
    QStringList out;
    for (const DeviceTableRowPtr& row : table.rows())
        out.append(row->key());
    return out;
}

// Texts of one column, in table order (stored cells only).
inline QStringList storedTexts(const DeviceTable& table, const QString& columnId)
{
    QStringList out;
    const int column = table.columnIndex(columnId);
    for (const DeviceTableRowPtr& row : table.rows())
        out.append(row->value(column, true).scalar.toString());
    return out;
}

// Every row's position is found under its key (the key index is whole).
inline void expectIndexesWhole(const DeviceTable& table)
{
    for (int position = 0; position < table.rowCount(); ++position) {
        const DeviceTableRowPtr row = table.row(position);
        EXPECT_EQ(table.rowPosition(row.get()), position);
        const QString key = row->key();
        if (!key.isEmpty()) {
            EXPECT_EQ(table.positionsForKey(key, false).count(position), 1) << key.toStdString();
        }
    }
}

// Counts what a table signals while it is alive.
struct TableSignals
{
    explicit TableSignals(DeviceTable& table)
    {
        QObject::connect(&table, &DeviceTable::rowCountChanged, &context, [this] { ++rowCounts; });
        QObject::connect(&table, &DeviceTable::rowChanged, &context,
                         [this](DeviceTableRow*, QList<int> cols) { changes.append(cols); });
    }
    void clear()
    {
        rowCounts = 0;
        changes.clear();
    }

    QObject context;
    int rowCounts = 0;
    QList<QList<int>> changes;
};
