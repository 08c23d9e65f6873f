#include "models/DeviceTableModel.h"

#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/CommonTreeModel.h"

DeviceTableModel::DeviceTableModel(ConfigurationItem* owner, QObject* parent)
    : QAbstractTableModel(parent), owner(owner)
{
    table.model = this;
    if (owner && owner->treeModel()) {
        treeModel = owner->treeModel();
        connect(this, &DeviceTableModel::dependentDataChanged, owner->treeModel(),
                &CommonTreeModel::dependentDataChanged);
    }
}

DeviceTableModel::~DeviceTableModel() = default;

void DeviceTableModel::setTableDefinition(TreeItemConfig* newDefinition)
{
    beginResetModel();
    definition = newDefinition;
    if (definition) {
        QStringList ids;
        definition->fieldIds(ids);
        table.setColumns(ids);
        table.defaultValues = definition->defaultValues();
        table.linkKind = definition->tableVariant;
    }
    endResetModel();
}

int DeviceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table.rowCount();
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table.columnIds().size();
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= table.rowCount())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return table.row(index.row())->value(index.column()).scalar;
}
