#pragma once

#include "models/DeviceTableModel.h"

#include <QStringList>

// The interfaces or devices of an item as one table: a check box that
// enables the child, its name, and its important parameters as columns.
// Reads the child items and their parameter models on every call.
class ParamsTableModel : public DeviceTableModel
{
    Q_OBJECT

public:
    ParamsTableModel(ConfigurationItem* owner, bool withInterface, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows are child items; they are added and removed in the tree.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    ConfigurationItem* rowItem(int row) const;

    const bool withInterface;
    const QStringList headers;
    const int useColumn = 0;
    const int interfaceColumn;
    const int nameColumn;

private:
    int paramIndex(int column) const { return column - headers.size(); }
};
