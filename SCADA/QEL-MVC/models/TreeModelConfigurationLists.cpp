/*
 * Connects the device tables of each controller so that rows flow from templates to devices and
 * from there to the tag list, the message lists and the slave tables. A full refresh first
 * refreshes types and assigns template items, since linking relies on them, and then handles one
 * controller at a time. Links are kept between refreshes; a mirroring table is reconciled only
 * when it gained a link or when it or an owner was marked as changed. The last two methods react
 * to renamed templates and renamed paths by rewriting the references held in devices and tables.
 */
#include "models/TreeModelConfiguration.h"

#include "models/MessageListModel.h"
#include "models/TagListModel.h"
#include "models/TreeModelTemplates.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <items/ItemProfiling.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>

#include <QDebug>
#include <QHash>

namespace {

using T = TreeItemConfig;

// Template items by lower-case protocol, then lower-case template id.
using TemplateLookup = QHash<QString, QHash<QString, ConfigurationItem*>>;

const QString kProtocol = QStringLiteral("protocol");
const QString kDevice = QStringLiteral("device");
const QString kDeviceId = QStringLiteral("device_id");
// A device that carries its own tables names no template.
const QString kOwnTables = QStringLiteral("_");

DeviceTable* tableOf(const ConfigurationItem* item, int tableKind)
{
    DeviceTableModel* model = item ? item->tableModel(tableKind) : nullptr;
    return model ? &model->table : nullptr;
}

// Enters the devices below top under their protocol and id. In the templates model the protocol is
// the id of the device's parent; below the project's "global" item it is the device's own protocol
// value.
void enterTemplates(TemplateLookup& lookup, ConfigurationItem* top, bool fromGlobal)
{
    QList<ConfigurationItem*> devices;
    top->collectItems(devices, ConfigurationItem::Device);
    for (ConfigurationItem* device : qAsConst(devices)) {
        QString protocol;
        if (fromGlobal) {
            protocol = device->value(kProtocol).toString();
            if (protocol == QLatin1String("logicNode-template"))
                protocol = QStringLiteral("logicNode-device");
        } else {
            protocol = device->parent() ? device->parent()->id() : QString();
        }
        // A later entry replaces an earlier one with the same protocol and id, so the caller's
        // order decides: a template under "global" wins over one from the templates model.
        lookup[protocol.toLower()].insert(device->id().toLower(), device);
    }
}

// Gives null for an item that carries its own tables, names no template, or names one the lookup
// lacks; setTemplateItem then receives that null.
ConfigurationItem* findTemplate(const TemplateLookup& lookup, const ConfigurationItem* item)
{
    const QString name = item->value(kDevice).toString();
    if (name.isEmpty() || name == kOwnTables)
        return nullptr;
    const auto protocol = lookup.constFind(item->value(kProtocol).toString().toLower());
    if (protocol == lookup.constEnd())
        return nullptr;
    return protocol->value(name.toLower(), nullptr);
}

// The protocol of the protocol-level item above a device.
QString protocolAbove(ConfigurationItem* device)
{
    ConfigurationItem* level = device->parentAt(2);
    return level ? level->value(kProtocol).toString() : device->value(kProtocol).toString();
}

} // namespace

// Templates are assigned anew across the whole tree even with a hint; the hint narrows only the
// type refresh and the list refresh. A hint that is not directly below the root gets no list
// refresh.
void TreeModelConfiguration::refreshAllDeviceLists(ConfigurationItem* PLChint)
{
    ConfigurationItem* root = baseItem();
    (PLChint ? PLChint : root)->refreshAllTypes();

    TemplateLookup lookup;
    {
        ItemProfileScope section(QStringLiteral("templates"));
        if (m_templates && m_templates->baseItem())
            enterTemplates(lookup, m_templates->baseItem(), false);
        if (ConfigurationItem* global = root->findChild(QStringLiteral("global")))
            enterTemplates(lookup, global, true);
    }

    QList<ConfigurationItem*> items;
    root->collectItems(items, 0);
    for (ConfigurationItem* item : qAsConst(items)) {
        const int kind = item->kind();
        if (kind != ConfigurationItem::Device && kind != ConfigurationItem::LogicNode)
            continue;
        item->setTemplateItem(findTemplate(lookup, item));
        for (ConfigurationItem* child : item->children())
            child->setTemplateItem(findTemplate(lookup, child));
    }

    ItemProfileScope section(QStringLiteral("refreshDeviceLists(PLC)"));
    if (!PLChint) {
        for (ConfigurationItem* top : root->children())
            refreshDeviceLists(top);
    } else if (PLChint->parent() == root) {
        refreshDeviceLists(PLChint);
    }
}

// Works in phases that must keep their order: collect the items that provide tags, link template
// tables into them, link them to the tag list, then to the message tables, and reconcile the lists
// at the end. The slave tables are linked early or late, depending on slavesAlongside. A repeated
// call costs little, since linkTables reports only links that are new.
void TreeModelConfiguration::refreshDeviceLists(ConfigurationItem* controller)
{
    if (!controller)
        return;
    qDebug().noquote() << "refreshDeviceLists" << controller->id();
    ItemProfileScope whole(QStringLiteral("refreshDeviceLists"));

    auto* tags = controller->attached<TagListModel>();
    auto* messages = controller->attached<MessageListModel>();
    DeviceTable* tagList = tags ? tags->deviceTable() : nullptr;
    DeviceTable* messageList = messages ? messages->deviceTable() : nullptr;
    DeviceTable* messageDeviceTable = messageTable(controller);

    QList<ConfigurationItem*> tagItems;
    // Mirroring tables that got a link in this call.
    QSet<const DeviceTable*> linkedNow;
    const QList<ConfigurationItem*> slaveItems = slaveTableItems(controller);
    // slaveItem must come from slaveTableItems, which only takes items with a slave table: slave
    // is used here without a null check.
    auto linkToSlave = [&](ConfigurationItem* item, ConfigurationItem* slaveItem) {
        DeviceTable* slave = tableOf(slaveItem, T::Slave);
        const int expandKey = slave->linkKind == 5 ? 3 : -1;
        for (int kind : {T::Master, T::Soft}) {
            DeviceTable* owner = tableOf(item, kind);
            if (!owner)
                continue;
            ItemProfileScope adding(QStringLiteral("masterDevice-addDependent"));
            // The link is made without a sync; syncList reconciles the slave table once after all
            // its owners are linked, not once per owner.
            if (linkTables(owner, slave, 0, expandKey, 1, false))
                linkedNow.insert(slave);
        }
    };
    bool slavesAlongside = false;
    {
        ItemProfileScope masters(QStringLiteral("refreshDeviceLists-masters"));
        QList<ConfigurationItem*> candidates;
        controller->collectItems(candidates, ConfigurationItem::LogicNode);
        QList<ConfigurationItem*> devices;
        controller->collectItems(devices, ConfigurationItem::Device);
        candidates.append(devices);
        for (ConfigurationItem* device : qAsConst(devices))
            candidates.append(device->children());
        for (ConfigurationItem* item : qAsConst(candidates)) {
            if (item->providesTags())
                tagItems.append(item);
        }

        // An item's tables are linked to the slave tables right after the
        // tag list, while their rows are still in the cache, where nothing
        // linked meanwhile can tell the difference from linking them all
        // afterwards: slave tables nobody mirrors and with no insert hook,
        // and no item whose template is another of the items.
        slavesAlongside = !slaveItems.isEmpty();
        for (ConfigurationItem* slaveItem : slaveItems) {
            const DeviceTable* slave = tableOf(slaveItem, T::Slave);
            if (!slave->dependantLinks().isEmpty() || slave->hasColumnCheck(slave->insertHookKey))
                slavesAlongside = false;
        }
        if (slavesAlongside) {
            const QSet<const ConfigurationItem*> providing(tagItems.cbegin(), tagItems.cend());
            // A template that is itself one of the items may still pass new rows on when its own
            // turn comes, so slave links must then wait until all items are done.
            for (const ConfigurationItem* item : qAsConst(tagItems)) {
                if (item->templateItem() && providing.contains(item->templateItem())) {
                    slavesAlongside = false;
                    break;
                }
            }
        }

        for (ConfigurationItem* item : qAsConst(tagItems)) {
            // The block is skipped for an item already marked as linked; the message and slave
            // links are tried on each call.
            if (!item->linked()) {
                ConfigurationItem* templ = item->templateItem();
                DeviceTable* external = tableOf(item, T::SoftExternal);
                // With a template and an external soft table, only the soft table takes rows from
                // the template, and the external one is then fed from the item's own soft table,
                // so the template link is made first. With a template alone, each of its six
                // tables is linked to the item's table of the same kind, and linkTables passes
                // over pairs with a missing side.
                if (templ && external) {
                    DeviceTable* ownSoft = tableOf(item, T::Soft);
                    if (ownSoft && tableOf(templ, T::Soft)) {
                        linkTables(tableOf(templ, T::Soft), ownSoft, -1, 3, -1, true);
                        item->tableModel(T::Soft)->refreshTypes();
                    }
                } else if (templ) {
                    for (int kind : {T::Master, T::Soft, T::ScriptBinding, T::Messages, T::SoftSlave, T::Dictionary})
                        linkTables(tableOf(templ, kind), tableOf(item, kind), -1, -1, -1, true);
                }
                if (external)
                    linkTables(tableOf(item, T::Soft), external, 2, 3, -1, true);
                for (int kind : {T::Master, T::Soft}) {
                    if (linkTables(tableOf(item, kind), tagList, 1, -1, -1, false))
                        linkedNow.insert(tagList);
                }
            }
            if (slavesAlongside) {
                for (ConfigurationItem* slaveItem : slaveItems)
                    linkToSlave(item, slaveItem);
            }
        }
    }

    {
        ItemProfileScope slaves(QStringLiteral("refreshDeviceLists-slave"));
        for (ConfigurationItem* item : qAsConst(tagItems)) {
            DeviceTable* own = tableOf(item, T::Messages);
            if (linkTables(own, messageList, 1, -1, -1, false))
                linkedNow.insert(messageList);
            if (linkTables(own, messageDeviceTable, 0, -1, -1, false))
                linkedNow.insert(messageDeviceTable);
        }

        for (ConfigurationItem* slaveItem : slaveItems) {
            if (!slavesAlongside) {
                for (ConfigurationItem* item : qAsConst(tagItems))
                    linkToSlave(item, slaveItem);
            }

            ItemProfileScope clearing(QStringLiteral("clearUnusedRows"));
            QStringList removed;
            // Names of removed rows are collected, and reported to the user, only while loading;
            // at other times the rows go without a message.
            syncList(tableOf(slaveItem, T::Slave), linkedNow, isLoading() ? &removed : nullptr);
            if (!removed.isEmpty()) {
                qDebug().noquote() << "removed:" << removed;
                emit Message(tr("Rows removed from table: %1").arg(slaveItem->idPath()),
                             removed.join(QStringLiteral("\r\n")), 5);
            }
        }

        for (ConfigurationItem* item : qAsConst(tagItems))
            item->setLinked(true);
        syncList(tagList, linkedNow);
        syncList(messageList, linkedNow);
        syncList(messageDeviceTable, linkedNow);

        // The owners' changes are accounted for now.
        QList<DeviceTable*> lists{tagList, messageList, messageDeviceTable};
        for (ConfigurationItem* slaveItem : slaveItems)
            lists.append(tableOf(slaveItem, T::Slave));
        for (DeviceTable* list : qAsConst(lists)) {
            if (!list)
                continue;
            // Owner marks go only after all lists are reconciled. One owner can feed the tag list
            // and several slave tables, and dropping its mark after the first list would make
            // listNeedsSync pass over the others.
            for (const auto& owner : list->ownerLinks())
                m_changedListTables.remove(owner.first);
        }
    }
}

// Answers whether the owner gained a link, judged by its link count before and after. Going from 4
// links to 5 gives true; a repeated call that leaves 5 gives false, and the dependant then needs
// no sync on that account. A null table on either side also gives false.
bool TreeModelConfiguration::linkTables(DeviceTable* owner, DeviceTable* dependant, int checkKey, int expandKey,
                                        int linkType, bool sync)
{
    if (!owner || !dependant)
        return false;
    const int before = owner->dependantLinks().size();
    owner->addDependent(TableLink{dependant, checkKey, expandKey, linkType}, sync);
    if (owner->dependantLinks().size() == before)
        return false;
    watchListTable(owner);
    watchListTable(dependant);
    return true;
}

// Row counts of owners and dependants, and cell changes of dependants (an
// owner's cell changes reach its dependants), mark a table as changed.
// One connection per table: a list has thousands of owners.
void TreeModelConfiguration::watchListTable(DeviceTable* table)
{
    if (m_watchedListTables.contains(table))
        return;
    m_watchedListTables.insert(table);
    auto changed = [this, table] { m_changedListTables.insert(table); };
    connect(table, &DeviceTable::rowCountChanged, &m_listWatch, changed);
    connect(table, &DeviceTable::rowChanged, &m_listWatch, changed);
    // The set holds bare addresses: without this a new table at the same address would pass for
    // watched and get no connections.
    connect(table, &QObject::destroyed, &m_listWatch, [this, table] { m_watchedListTables.remove(table); });
}

bool TreeModelConfiguration::listNeedsSync(DeviceTable* table, const QSet<const DeviceTable*>& linkedNow) const
{
    if (linkedNow.contains(table) || m_changedListTables.contains(table))
        return true;
    for (const auto& owner : table->ownerLinks()) {
        if (m_changedListTables.contains(owner.first))
            return true;
    }
    return false;
}

void TreeModelConfiguration::syncList(DeviceTable* table, const QSet<const DeviceTable*>& linkedNow,
                                      QStringList* removed)
{
    // Reconciling walks every owner row; with nothing changed it would
    // remove nothing.
    if (!table || !listNeedsSync(table, linkedNow))
        return;
    table->syncWithOwners(removed);
    // The mark goes after the sync, not before: a row count change made by the sync puts the table
    // into the set again.
    m_changedListTables.remove(table);
}


// The first device under a message_m protocol decides; if it has no message table the answer is
// null and later devices are not tried.
DeviceTable* TreeModelConfiguration::messageTable(ConfigurationItem* controller) const
{
    if (!controller)
        return nullptr;
    QList<ConfigurationItem*> devices;
    controller->collectItems(devices, ConfigurationItem::Device);
    for (ConfigurationItem* device : qAsConst(devices)) {
        ConfigurationItem* level = device->parentAt(2);
        if (level && level->value(kProtocol).toString() == QLatin1String("message_m"))
            return tableOf(device, T::MessageProtocol);
    }
    return nullptr;
}

// Takes devices directly under an interface and, right after each, its configuration template
// children. A device whose own slave table model is missing can still contribute its children, but
// one without hasSlaveTable() contributes nothing.
QList<ConfigurationItem*> TreeModelConfiguration::slaveTableItems(ConfigurationItem* controller) const
{
    QList<ConfigurationItem*> result;
    if (!controller)
        return result;
    QList<ConfigurationItem*> devices;
    controller->collectItems(devices, ConfigurationItem::Device);
    for (ConfigurationItem* device : qAsConst(devices)) {
        if (!device->parent() || device->parent()->kind() != ConfigurationItem::Interface
            || !device->hasSlaveTable())
            continue;
        if (device->tableModel(T::Slave))
            result.append(device);
        for (ConfigurationItem* child : device->children()) {
            if (child->kind() == ConfigurationItem::DeviceConfTemplate && child->tableModel(T::Slave))
                result.append(child);
        }
    }
    return result;
}

void TreeModelConfiguration::templateIdChanged(int, QString oldId, QString newId)
{
    // The templates model names a template by its id path /<protocol>/<id>;
    // a plain id stands for the template of that id in every protocol.
    auto split = [](const QString& id, QString& protocol, QString& name) {
        // /modbus_m/pump splits into the protocol modbus_m and the name pump; plain pump leaves
        // the protocol empty, and the test further down then skips the protocol comparison.
        const QStringList parts = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const bool withProtocol = id.startsWith(QLatin1Char('/')) && parts.size() >= 2;
        protocol = withProtocol ? parts.first() : QString();
        name = withProtocol ? parts.last() : id;
    };
    QString oldProtocol, oldName, newProtocol, newName;
    split(oldId, oldProtocol, oldName);
    split(newId, newProtocol, newName);
    // "_" is no template name: such devices carry their own tables.
    if (oldName.isEmpty() || oldName == kOwnTables || newName.isEmpty())
        return;

    QList<ConfigurationItem*> devices;
    baseItem()->collectItems(devices, ConfigurationItem::Device);
    for (ConfigurationItem* device : qAsConst(devices)) {
        if (!device->providesTags())
            continue;
        if (device->value(kDevice).toString().compare(oldName, Qt::CaseInsensitive) != 0)
            continue;
        if (!oldProtocol.isEmpty() && protocolAbove(device).compare(oldProtocol, Qt::CaseInsensitive) != 0)
            continue;
        device->setValue(kDevice, newName);
    }
}

// Rewrites device_id cells after an id path has changed. It expects the tree to show the new path
// already: the controller is found by its new id, and the old path is looked up below it.
void TreeModelConfiguration::ConfIdPathChanged(int, QString oldId, QString newId)
{
    QStringList oldParts = oldId.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList newParts = newId.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An empty old path would match every cell as a prefix.
    if (newParts.isEmpty() || oldParts.isEmpty())
        return;
    // The controller's name is dropped because the controller may be what was renamed.
    // /plc/modbus_m/bus1 becomes /modbus_m/bus1 for the lookup; a bare /plc leaves no parts, and
    // the lookup is skipped.
    oldParts.removeFirst();
    const QString newController = newParts.first();
    const QString oldBelowController = QLatin1Char('/') + oldParts.join(QLatin1Char('/'));

    QList<ConfigurationItem*> items;
    baseItem()->collectItems(items, 0);
    for (ConfigurationItem* item : qAsConst(items)) {
        ConfigurationItem* controller = item->findParent(ConfigurationItem::Controller, true);
        if (!controller || controller->id() != newController)
            continue;
        // The old path still names an item: nothing was renamed there.
        if (!oldParts.isEmpty() && controller->findByPath(oldBelowController))
            return;
        const QMap<int, DeviceTableModel*> models = item->tableModels();
        for (DeviceTableModel* model : models) {
            const int column = model->table.columnIndex(kDeviceId);
            if (column >= 0)
                model->table.replaceInColumn(column, oldId, newId, false);
        }
    }
}
