/*
 * Shows the children of one configuration item, or with an interface column its grandchildren, as
 * flat table rows. Nothing is cached: reading, editing and flags first turn a row into an item
 * through rowItem(), then a column into a parameter by subtracting the fixed headers. Edits are
 * written to the item or its parameter model, then announced. The parameter columns take their
 * number and titles from the first row, so the table relies on all rows having the same parameter
 * layout.
 */
#include "models/ParamsTableModel.h"

#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"

#include <QBrush>

namespace {

// The order here must match interfaceColumn and nameColumn as the constructor sets them. Titles
// are translated once, at construction, and stay in that language.
QStringList makeHeaders(bool withInterface)
{
    QStringList headers{ParamsTableModel::tr("Use.")};
    if (withInterface)
        headers.append(ParamsTableModel::tr("Interface"));
    headers.append(ParamsTableModel::tr("name"));
    return headers;
}

} // namespace

// Without the interface column its index is -1, which no valid cell has, so later comparisons with
// it simply fail and need no extra test.
ParamsTableModel::ParamsTableModel(ConfigurationItem* owner, bool withInterface, QObject* parent)
    : DeviceTableModel(owner, parent),
      withInterface(withInterface),
      headers(makeHeaders(withInterface)),
      interfaceColumn(withInterface ? 1 : -1),
      nameColumn(withInterface ? 2 : 1)
{
    validationEnabled = false;
}

// With interfaces, the row is counted down through each child's own children. For children holding
// 2, 0 and 3 items, row 3 becomes 1 after the first, stays 1 after the empty second, and gives the
// third child's item 1. A row past the end gives null.
ConfigurationItem* ParamsTableModel::rowItem(int row) const
{
    if (!owner || row < 0)
        return nullptr;
    if (!withInterface)
        return owner->childAt(row);
    for (ConfigurationItem* child : owner->children()) {
        if (row < child->childCount())
            return child->childAt(row);
        row -= child->childCount();
    }
    return nullptr;
}

int ParamsTableModel::rowCount(const QModelIndex& parent) const
{
    // A table: cells have no children.
    if (!owner || parent.isValid())
        return 0;
    if (!withInterface)
        return owner->childCount();
    // Must count the same items that rowItem() walks, or rows would appear with no item behind
    // them.
    int count = 0;
    for (ConfigurationItem* child : owner->children())
        count += child->childCount();
    return count;
}

int ParamsTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    int count = headers.size();
    // An empty table shows the fixed columns only. With 3 fixed headers and 4 important parameters
    // in the first row, the count is 7.
    if (rowCount() != 0) {
        ConfigurationItem* first = rowItem(0);
        if (first && first->paramsModel())
            count += first->paramsModel()->importantCount();
    }
    return count;
}

QVariant ParamsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (section < headers.size())
        return headers.at(section);
    ConfigurationItem* first = rowCount() > 0 ? rowItem(0) : nullptr;
    const TreeItemConfigField* field =
        first && first->paramsModel() ? first->paramsModel()->fieldAt(paramIndex(section)) : nullptr;
    return field ? QVariant(field->title) : QVariant();
}

QVariant ParamsTableModel::data(const QModelIndex& index, int role) const
{
    // These three roles concern the whole table, so they are answered before the index check and
    // work with an invalid index too.
    if (role == CanInsertRowsRole)
        return false;
    if (role == CanUndoRole)
        return canUndo();
    if (role == CanRedoRole)
        return canRedo();
    if (!index.isValid() || index.model() != this)
        return QVariant();
    ConfigurationItem* item = rowItem(index.row());
    if (!item)
        return QVariant();
    const int column = index.column();
    ParamsModel* params = item->paramsModel();
    const int k = paramIndex(column);
    // For the fixed columns k is negative, so the parameter model is not asked and field stays
    // null.
    const TreeItemConfigField* field = params && k >= 0 ? params->fieldAt(k) : nullptr;

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case RawValueRole:
        if (column == useColumn)
            return QString();
        if (column == interfaceColumn)
            return item->parent() ? item->parent()->title() : QString();
        if (column == nameColumn)
            return item->title();
        // Must come before valueAt() is dereferenced below.
        if (!field)
            return QVariant();
        if (role == RawValueRole)
            return *params->valueAt(k);
        return field->options.titleOf(*params->valueAt(k));
    case Qt::ForegroundRole:
        // Grey marks cells that flags() leaves without the editable flag.
        if (column == interfaceColumn || column == nameColumn || (k >= 0 && field && !params->isUsedAt(k)))
            return QBrush(Qt::darkGray);
        return QVariant();
    case Qt::CheckStateRole:
        if (column != useColumn)
            return QVariant();
        return item->ownEnabled() ? Qt::Checked : Qt::Unchecked;
    case FieldDefinitionRole:
        return field ? QVariant::fromValue(*field) : QVariant();
    case FieldOptionsRole:
        return field ? QVariant::fromValue(params->fieldOptions(*field)) : QVariant();
    default:
        return QVariant();
    }
}

bool ParamsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole && role != Qt::CheckStateRole && role != RawValueRole && role != ResetValueRole)
        return false;
    if (!index.isValid() || index.model() != this)
        return false;
    ConfigurationItem* item = rowItem(index.row());
    if (!item)
        return false;
    const int column = index.column();
    if (column < headers.size()) {
        if (column != useColumn)
            return false;
        // Only the value 2 (Qt::Checked) enables the item; a bool true converts to 1 and disables
        // it.
        item->setEnabled(value.toInt() == Qt::Checked);
    } else {
        ParamsModel* params = item->paramsModel();
        const int k = paramIndex(column);
        const TreeItemConfigField* field = params ? params->fieldAt(k) : nullptr;
        if (!field)
            return false;
        // A reset ignores the passed value and takes the field's default, which then goes through
        // clampIndex() like an edited one.
        QVariant v = role == ResetValueRole ? field->defaultValue : value;
        field->options.clampIndex(v);
        // Through the item's parameter model, so its views and dependants see it.
        params->setValue(field->id, v);
    }
    emit dependentDataChanged(owner);
    // The empty role list tells views that every role of the cell may have changed. Both signals
    // are sent even when the new value equals the old.
    emit dataChanged(index, index, {});
    return true;
}

Qt::ItemFlags ParamsTableModel::flags(const QModelIndex& index) const
{
    // The root index carries no flags (views and the model tester rely on it).
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int column = index.column();
    if (column == interfaceColumn || column == nameColumn)
        return result;
    if (column == useColumn)
        return result | Qt::ItemIsEditable | Qt::ItemIsUserCheckable;
    ConfigurationItem* item = rowItem(index.row());
    ParamsModel* params = item ? item->paramsModel() : nullptr;
    const int k = paramIndex(column);
    // Whether a parameter is used is asked per row, so cells of one column can differ in being
    // editable.
    if (params && params->fieldAt(k) && params->isUsedAt(k))
        result |= Qt::ItemIsEditable;
    return result;
}

bool ParamsTableModel::insertRows(int, int, const QModelIndex&)
{
    // Agrees with data(), which answers false for CanInsertRowsRole.
    return false;
}

bool ParamsTableModel::removeRows(int, int, const QModelIndex&)
{
    return false;
}
