#pragma once

#include "tables/DeviceTable.h"

#include <QAbstractTableModel>

class ConfigurationItem;
class TreeItemConfig;

// The item model over one device table of a configuration item. Owns the
// table; columns are the table definition's fields in field order.
class DeviceTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DeviceTableModel(ConfigurationItem* owner, QObject* parent = nullptr);
    ~DeviceTableModel() override;

    // Takes the table section's definition and its columns.
    void setTableDefinition(TreeItemConfig* definition);
    TreeItemConfig* tableDefinition() const { return definition; }
    ConfigurationItem* ownerItem() const { return owner; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    TreeItemConfig* definition = nullptr; // not owned
    DeviceTable table;
    ConfigurationItem* owner = nullptr;   // not owned; may be null
    QObject* treeModel = nullptr;         // the owner's tree model
    bool templateMode = false;
    bool refreshingTypes = false;

signals:
    void dependentDataChanged(ConfigurationItem* item = nullptr);
};
