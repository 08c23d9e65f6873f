// Validation of one configuration item with its tables.
#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "items/ItemProfiling.h"
#include "models/DeviceTableModel.h"

#include <QCoreApplication>

namespace {

// The item and, for a device, its children: the items whose tables validate checks.
QList<ConfigurationItem*> itemsChecked(ConfigurationItem* item, const QList<ConfigurationItem*>& children)
{
    // Only direct children are added, with the device itself first. The order matters because keys
    // are collected across these items as they are visited.
    QList<ConfigurationItem*> items{item};
    if (item->kind() == ConfigurationItem::Device)
        items.append(children);
    return items;
}

// Calls visit(type, item, model) for each table validate checks, in its
// order. Keys are told apart per table type, across the items: keys, when
// given, is emptied before each type's first table.
template <typename Visit>
void forEachCheckedTable(const ConfigurationItem& owner, const QList<ConfigurationItem*>& items,
                         UniqueKeyStore* keys, Visit visit)
{
    for (int type = 0; type <= 10; ++type) {
        // The owner decides which table types are visited: a child's table is passed over when the
        // owner has no model of that type.
        if (!owner.tableModel(type))
            continue;
        if (keys)
            keys->clear();
        for (ConfigurationItem* item : items) {
            DeviceTableModel* model = item->tableModel(type);
            // Empty tables are skipped for every caller alike, so checkTables and validate count
            // the same tables as long as none is filled or emptied between the two calls.
            if (!model || model->table.rowCount() == 0)
                continue;
            visit(type, item, model);
        }
    }
}

} // namespace

// Unites the bindings used by the template's script binding table with those used by this item's
// own Soft table. A missing template or table adds nothing.
QSet<QString> ConfigurationItem::referencedBindings() const
{
    QSet<QString> referenced;
    if (m_templateItem) {
        if (const DeviceTableModel* bindings = m_templateItem->tableModel(TreeItemConfig::ScriptBinding))
            referenced.unite(bindings->usedBindings(true));
    }
    if (const DeviceTableModel* soft = tableModel(TreeItemConfig::Soft))
        referenced.unite(soft->usedBindings(true));
    return referenced;
}

// Makes the table checks ahead of validate, which takes them over by position through its checked
// argument. False means the item or its parent is disabled and out was left untouched.
bool ConfigurationItem::checkTables(const QSet<QString>& referenced, const DeviceTableRegistry& registryA,
                                    const DeviceTableRegistry& registryB, const DeviceTableRegistry& registryC,
                                    std::vector<TableCheck>& out) const
{
    if ((m_parent && !m_parent->isEnabled(true)) || !m_enabled)
        return false;
    // The list holds non-const pointers, hence the cast in this const method.
    const QList<ConfigurationItem*> items = itemsChecked(const_cast<ConfigurationItem*>(this), m_children);
    UniqueKeyStore keys;
    forEachCheckedTable(*this, items, &keys, [&](int tableType, ConfigurationItem* item, DeviceTableModel* model) {
        // A slot is added even when the model's validation is off, to keep the positions in step.
        // With three tables and the second switched off, the third result is still at index 2.
        out.emplace_back();
        if (model->validationEnabled)
            model->checkTable(keys, out.back(), item->tablePath(tableType), referenced, registryA, registryB,
                              registryC);
    });
    return true;
}

// Goes through the same tables as checkTables without collecting keys. Models with validation off
// do not count, as checkTables never calls them, and an item without tables gives true.
bool ConfigurationItem::tablesCheckOnAnyThread() const
{
    bool onAnyThread = true;
    const QList<ConfigurationItem*> items = itemsChecked(const_cast<ConfigurationItem*>(this), m_children);
    forEachCheckedTable(*this, items, nullptr, [&](int, ConfigurationItem*, DeviceTableModel* model) {
        onAnyThread = onAnyThread && (!model->validationEnabled || model->checksOnAnyThread());
    });
    return onAnyThread;
}

bool ConfigurationItem::validate(ValidationNotices& issues, const DeviceTableRegistry& registryA,
                                 const DeviceTableRegistry& registryB, const DeviceTableRegistry& registryC,
                                 QStringList& messages, std::vector<TableCheck>* checked)
{
    // A disabled item counts as valid and gives no messages, whereas checkTables answers false for
    // the same condition.
    if ((m_parent && !m_parent->isEnabled(true)) || !m_enabled)
        return true;
    const QList<ConfigurationItem*> items = itemsChecked(this, m_children);
    const QSet<QString> referenced = referencedBindings();

    bool result = true;
    size_t next = 0;
    UniqueKeyStore keys;
    forEachCheckedTable(*this, items, &keys, [&](int tableType, ConfigurationItem* item, DeviceTableModel* model) {
        bool valid = true;
        // A table without a result made ahead is checked on the spot, which is also the way taken
        // when checked is null.
        if (checked && next < checked->size()) {
            // The checks made ahead, one per table in this order.
            if (model->validationEnabled) {
                ItemProfileScope profile(QStringLiteral("DeviceTableModel::reValidate"));
                // The result is moved out, so one checked vector serves a single validate call.
                valid = model->takeCheck(std::move((*checked)[next]), issues);
            }
            // Advances for models with validation off too, since checkTables left a slot for them.
            ++next;
        } else {
            valid = model->reValidate(keys, issues, item->tablePath(tableType), referenced, registryA, registryB,
                                      registryC);
        }
        // An invalid table does not end the walk; the remaining ones still add their findings and
        // keys.
        if (!valid) {
            const QString text = QCoreApplication::translate("ConfigurationItem", "Table data is invalid.");
            messages.append(text);
            issues.append(ValidationNotice(text).setNode(item->idPath(0)));
            result = false;
        }
    });

    const QString device = value(QStringLiteral("device")).toString();
    // An empty device or "_" names no template, so nothing can be missing. The item must also have
    // a Master table, and the template lookup must have left m_templateItem null.
    if (!device.isEmpty() && device != QLatin1String("_") && tableModel(TreeItemConfig::Master) && !m_templateItem) {
        const QString text = QCoreApplication::translate("ConfigurationItem", "Template %1 not found.")
                                 .arg(value(QStringLiteral("protocol")).toString() + QLatin1Char('/') + device);
        messages.append(text);
        issues.append(ValidationNotice(text).setNode(idPath(0)));
        result = false;
    }
    return result;
}
