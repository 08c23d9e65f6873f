/*
 * Carries out the changes to the item tree: cell edits, insertion, removal, moving and re-typing.
 * Structural changes run between Qt's begin and end calls, with row numbers taken from the child
 * lists beforehand, so views stay in step. Edits, insertions and removals then emit
 * dependentDataChange so that listeners can update what hangs on the tree; insertion announces
 * nothing while the model is loading.
 */
#include "models/CommonTreeModel.h"

#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigManagerInterface.h"
#include "items/ConfigurationItem.h"
#include "models/DeviceTableModel.h"

#include <ExtQVariant.h>

bool CommonTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    ConfigurationItem* item = itemFromIndex(index);
    const int column = index.column();

    if (role == Qt::CheckStateRole) {
        if (column != 0)
            return true;
        // Propagates to tables and children (not for a controller) and
        // schedules the refresh when the item became enabled.
        item->setEnabled(value.toInt() == Qt::Checked);
        // The enabled state colours the whole row, so all its columns are announced.
        emit dataChanged(index, this->index(index.row(), columnCount() - 1, index.parent()));
        emit dependentDataChange(item);
        return true;
    }

    // Taken before the write, because the id signals below need the old id and path.
    const QVariant oldValue = item->valueAt(column);
    const QString oldText = oldValue.toString();
    const QString oldPath = item->idPath(0);
    // Validity is compared as well, so an unset value and a set one differ whatever the comparison
    // operator makes of them.
    if (oldValue.isValid() == value.isValid() && oldValue == value)
        return false;
    if (!item->setValueAt(column, value))
        return false;
    item->markChanged();
    if (column == 0)
        item->propagateEnabled();
    emit dataChanged(index, index);
    emit dependentDataChange(item);
    if (column == 0) {
        emit idChanged(modelType, oldText, item->valueAt(0).toString());
        emit idPathChanged(modelType, oldPath, item->idPath(0));
    }
    return true;
}

bool CommonTreeModel::setHeaderData(int, Qt::Orientation, const QVariant&, int)
{
    return false;
}

bool CommonTreeModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() && parent.column() != 0)
        return false;
    ConfigurationItem* parentItem = itemFromIndex(parent);
    // With 5 children, row 3 and count 2 pass, since 5 is not above 5; count 3 is refused before
    // any row is announced.
    if (row < 0 || count < 1 || row + count > parentItem->childCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    parentItem->removeChildren(row, count, true);
    endRemoveRows();
    emit dependentDataChange(parentItem->findParent(ConfigurationItem::Controller, true));
    return true;
}

bool CommonTreeModel::reparentItem(ConfigurationItem* item, ConfigurationItem* newParent)
{
    if (!item || !newParent || !item->parent())
        return false;
    // Starts at the new parent itself, so an item cannot become its own child either. A parent
    // within the item's subtree would close a loop cut off from the tree.
    for (const ConfigurationItem* above = newParent; above; above = above->parent()) {
        if (above == item)
            return false;
    }
    ConfigurationItem* oldParent = item->parent();
    const int row = item->row();
    beginRemoveRows(indexFromItem(oldParent), row, row);
    // The false leaves the item alive, as it is appended to its new parent below.
    oldParent->removeChildren(row, 1, false);
    endRemoveRows();
    emit dependentDataChange(nullptr);

    // Counted after the removal, because the new parent may be the old one: of 3 children 2
    // remain, and the item goes in at row 2.
    const int newRow = newParent->childCount();
    beginInsertRows(indexFromItem(newParent), newRow, newRow);
    newParent->appendChild(item);
    endInsertRows();
    item->propagateEnabled();
    return true;
}

ConfigurationItem* CommonTreeModel::insertItem(const QString& definitionName, int kind, ConfigurationItem* parent)
{
    return insertItem(definitionName, kind, parent, true);
}

ConfigurationItem* CommonTreeModel::insertItem(const QString& definitionName, int kind, ConfigurationItem* parent,
                                               bool setUp)
{
    if (!parent)
        parent = m_baseItem;
    auto* item = new ConfigurationItem(parent);
    const int row = parent->childCount();
    // Top-level rows are announced as well: views and proxies keep their
    // own row counts of the top level.
    const bool announce = !m_loading;
    if (announce)
        beginInsertRows(indexFromItem(parent), row, row);
    if (!definitionName.isEmpty() && definitions)
        item->setDefinition(definitions->configFor(kind, definitionName));
    // initValues numbers the id by looking at the parent's children, so definition and parent must
    // be in place first. The item is appended only afterwards.
    item->setParent(parent);
    item->initValues();
    parent->appendChild(item);
    if (setUp)
        item->importFromVariant(ExtQVariant());
    if (announce) {
        endInsertRows();
        emit dependentDataChange(parent->findParent(ConfigurationItem::Controller, true));
    }
    item->markChanged();
    return item;
}

void CommonTreeModel::moveItem(ConfigurationItem* item, int offset)
{
    if (!item || !item->parent() || offset == 0)
        return;
    ConfigurationItem* parentItem = item->parent();
    const int row = item->row();
    const int target = row + offset;
    if (target < 0 || target >= parentItem->childCount())
        return;
    const QModelIndex parentIndex = indexFromItem(parentItem);
    // Qt counts a downward destination before the moved row leaves.
    if (!beginMoveRows(parentIndex, row, row, parentIndex, offset > 0 ? target + 1 : target))
        return;
    // moveChild takes the final row, not Qt's destination: moving row 1 by +1 announces 3 but
    // passes 2.
    parentItem->moveChild(row, target);
    endMoveRows();
}

void CommonTreeModel::changeItemDefinition(ConfigurationItem* item, const QString& definitionName, int kind)
{
    if (!item || !item->parent() || !definitions)
        return;
    ExtQVariant document;
    // Exported before the definition changes, because the field ids come from the current one.
    // Children are left out as they stay attached.
    item->exportToVariant(document, false, true, false);
    TreeItemConfig* definition = definitions->configFor(kind, definitionName);
    item->setDefinition(definition);
    // Values are kept in field order: start from the new definition's
    // defaults so that no value lands in another field's place.
    if (definition) {
        for (const TreeItemConfigField& field : qAsConst(definition->fields))
            item->setValue(field.id, field.defaultValue);
    }
    // The tables follow the new definition's sections; the document gives
    // the rows back, with the cells of the columns that survive.
    item->retargetTableModels();
    // Values whose ids exist in the new definition replace the defaults; the other old values are
    // dropped.
    item->importFromVariant(document);

    const QModelIndex first = indexFromItem(item, 0);
    if (first.isValid() && columnCount() > 0)
        emit dataChanged(first, indexFromItem(item, columnCount() - 1));
    dependentDataChanged(item);
}
