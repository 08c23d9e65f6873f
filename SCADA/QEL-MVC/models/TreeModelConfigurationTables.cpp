#include "models/TreeModelConfiguration.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>

#include <QSet>

// Every table of the configuration tree gets its row checks, computed
// columns, comment prefix and resolver here, once, when its item creates it.
// Column indexes are looked up now; the checks read cells by index only,
// since the mirror links run the checks on every change of an owner row.

namespace {

using T = TreeItemConfig;

// Row check ids the device-list links name.
constexpr int checkInUse = 0;
constexpr int checkInUseEnabled = 1;
constexpr int checkNotInUse = 2;
constexpr int checkExpands = 3;

// Table variants of the lists the resolvers look into.
constexpr int messageListVariant = 2;
constexpr int tagListVariant = 3;
constexpr int iec61850SlaveVariant = 5;

const QString reservedTag = QStringLiteral("_RESERVED");

bool cellBool(const DeviceTableRow* row, int column)
{
    return row->scalarValue(column).toBool();
}

// The item's own flag and its ancestors' below the controller decide; a
// controller's own flag does not count for the items below it.
bool ownerEnabled(const ConfigurationItem* item)
{
    return item->ownEnabled() && (!item->parent() || item->parent()->isEnabled(true));
}

// The item's parameter; one the item does not define comes from the nearest
// item above it, short of the controller, that does (the "ip" and "port" of
// a slave device are its interface's).
QVariant ownerParameter(const ConfigurationItem* item, const QString& name)
{
    for (const ConfigurationItem* at = item; at; at = at->parent()) {
        if (at != item && at->kind() == ConfigurationItem::Controller)
            break;
        const ParamsModel* params = at->paramsModel();
        if (params && params->param(name))
            return params->value(name);
    }
    return QVariant();
}

ConfigurationItem* controllerOf(ConfigurationItem* item)
{
    if (item->kind() == ConfigurationItem::Controller)
        return item;
    return item->parent() ? item->parent()->findParent(ConfigurationItem::Controller, true) : nullptr;
}

// "prefixCommentSeparator" of the controller, trimmed and followed by one blank.
QString commentSeparator(const ConfigurationItem* controller)
{
    const ParamsModel* params = controller->paramsModel();
    QString separator = params ? params->value(QStringLiteral("prefixCommentSeparator")).toString() : QString();
    if (!separator.isEmpty())
        separator = separator.trimmed() + QLatin1Char(' ');
    return separator;
}

ExtQVariant resolveMessageAddress(const DeviceTableRow* row, const QString&)
{
    return row->dependantValueMap(QStringLiteral("id_message"), QStringLiteral("n"), messageListVariant, QString(),
                                  0);
}

// A soft row answers through its mirrors: the controller's tag list while
// it is in use, its logic node's external tags while it is not.
ExtQVariant resolveSoftRow(const DeviceTableRow* row, const QString& key, int useColumn, int nameColumn)
{
    DependantGrouping mirrors;
    row->collectDependants(mirrors, -1);
    DependantTextGrouping keyedMirrors;
    row->collectDependantsByText(keyedMirrors, QStringLiteral("name"), QStringLiteral("id_signal"));

    // Without a "_use" column every row counts as in use.
    const bool inUse = useColumn < 0 || cellBool(row, useColumn);
    const QString wantedColumn = inUse ? QStringLiteral("n") : QStringLiteral("device_id");
    ExtQVariant result;
    for (const auto& entry : mirrors) {
        const DeviceTable* mirrorTable = entry.first;
        if (!mirrorTable || mirrorTable->columnIndex(wantedColumn) < 0)
            continue;
        const QMap<QString, DeviceTableRowWeak>* keyed = keyedMirrors.find(mirrorTable);

        if (!key.isEmpty()) {
            if (!keyed)
                continue;
            const auto found = keyed->constFind(key);
            if (found == keyed->constEnd())
                continue;
            if (const DeviceTableRowPtr mirror = found->lock())
                result[key] = mirror->resolveList(QString());
            continue;
        }

        if (!keyed || keyed->isEmpty())
            continue;
        // Expanded members first, in the order of the row's expansion,
        // then whatever else mirrors the row, in mirror order.
        QList<DeviceTableRowPtr> collected;
        QSet<const DeviceTableRow*> seen;
        const ExtQVariant expansion = row->rowData(false).expansion;
        if (expansion.kind == ExtQVariant::Map && !expansion.memberMap.isEmpty()) {
            const QString name = row->value(nameColumn).scalarText();
            for (const QString& member : expansion.writtenKeys()) {
                const DeviceTableRowPtr mirror = keyed->value(name + member).lock();
                if (!mirror || seen.contains(mirror.get()))
                    continue;
                seen.insert(mirror.get());
                collected.append(mirror);
            }
        }
        for (const DeviceTableRowWeak& weak : entry.second) {
            const DeviceTableRowPtr mirror = weak.lock();
            if (!mirror || seen.contains(mirror.get()))
                continue;
            seen.insert(mirror.get());
            collected.append(mirror);
        }
        for (const DeviceTableRowPtr& mirror : qAsConst(collected)) {
            const ExtQVariant items = mirror->resolveList(QString());
            if (items.kind != ExtQVariant::List || items.itemList.isEmpty())
                continue;
            ExtQVariant& all = result[QString()];
            for (const ExtQVariant& item : items.itemList)
                all.append(item);
        }
    }
    return result;
}

// A slave row answers with what its owner row answers under the slave
// row's name; an IEC 61850 slave row takes the owner's whole answer.
ExtQVariant resolveThroughOwner(const DeviceTableRow* row, bool byName, int nameColumn)
{
    const DeviceTableRowPtr owner = row->ownerRow();
    if (!owner)
        return ExtQVariant();
    const QString name = row->value(nameColumn).scalarText();
    const ExtQVariant ownerResult = owner->resolve(byName ? name : QString());
    if (!byName)
        return ownerResult;
    ExtQVariant result;
    if (ownerResult.contains(name))
        result[name] = ownerResult.value(name);
    return result;
}

// Columns of a table whose rows name a tag of another device.
struct ReferenceColumns
{
    explicit ReferenceColumns(const DeviceTable& table)
        : name(table.columnIndex(QStringLiteral("name")))
        , device(table.columnIndex(QStringLiteral("device_id")))
        , tag(table.columnIndex(QStringLiteral("tag_id")))
    {
    }
    int name;
    int device;
    int tag;
};

// A row that names a tag of another device answers what that tag answers.
ExtQVariant resolveDeviceReference(const DeviceTableRow* row, ConfigurationItem* root, const ReferenceColumns& columns)
{
    const QString name = row->value(columns.name).scalarText();
    const QString devicePath = row->value(columns.device).scalarText();
    // An empty path would name the tree root, which is no device.
    ConfigurationItem* device = devicePath.isEmpty() ? nullptr : root->findByPath(devicePath, QStringLiteral("/"));
    if (!device)
        return ExtQVariant();

    const QString tag = row->value(columns.tag).scalarText();
    if (tag == reservedTag) {
        // One placeholder per member the owner row expands into.
        int count = 1;
        if (const DeviceTableRowPtr owner = row->ownerRow()) {
            const ExtQVariant expansion = owner->rowData(false).expansion;
            const int members = expansion.kind == ExtQVariant::Map ? expansion.memberMap.size() : 0;
            if (!owner->valueByName(QStringLiteral("expand_types")).scalar.toBool() && members > 0)
                count = members;
        }
        ExtQVariant placeholders;
        placeholders.kind = ExtQVariant::List;
        for (int i = 0; i < count; ++i)
            placeholders.append(ExtQVariant(-1));
        ExtQVariant result;
        result[name] = placeholders;
        return result;
    }

    for (const int tableKind : {int(T::Master), int(T::Soft)}) {
        const DeviceTableModel* model = device->tableModel(tableKind);
        if (!model)
            continue;
        if (const DeviceTableRow* target = model->table.findRow(tag, true))
            return target->resolve(QString());
    }
    return ExtQVariant();
}

} // namespace

ExtQVariant TreeModelConfiguration::signalAddresses(const DeviceTableRow* row, const QString&)
{
    return row->dependantValueMap(QStringLiteral("id_signal"), QStringLiteral("n"), tagListVariant, QString(), 0);
}

ExtQVariant TreeModelConfiguration::signalAddressList(const DeviceTableRow& row)
{
    return row.dependantValueList(QStringLiteral("id_signal"), QStringLiteral("n"), tagListVariant);
}

void TreeModelConfiguration::setupTableModel(ConfigurationItem* item, DeviceTableModel* model)
{
    if (!item || !model || !model->definition)
        return;
    DeviceTable& table = model->table;
    const int tableKind = model->definition->tableType;
    const int variant = model->definition->tableVariant;
    const int useColumn = table.columnIndex(QStringLiteral("_use"));
    ConfigurationItem* root = baseItem();

    // Tables belong to their item, so the item outlives every function set here.
    table.ownerParameters = [item](const QString& name) { return ownerParameter(item, name); };

    table.setColumnCheck(checkInUse, [useColumn](DeviceTableRow* row) {
        return useColumn < 0 || cellBool(row, useColumn);
    });

    const TreeItemConfig* itemDefinition = item->definition();
    const bool hasMasterTable = itemDefinition && itemDefinition->tables.contains(T::Master);
    if (hasMasterTable || tableKind == T::Soft || tableKind == T::Messages) {
        table.setColumnCheck(checkInUseEnabled, [useColumn, item](DeviceTableRow* row) {
            return ownerEnabled(item) && (useColumn < 0 || cellBool(row, useColumn));
        });
    }

    const int expandColumn = table.columnIndex(QStringLiteral("expand_types"));
    if (tableKind == T::Soft) {
        table.setColumnCheck(checkNotInUse, [useColumn](DeviceTableRow* row) {
            return useColumn >= 0 && !cellBool(row, useColumn);
        });
        if (expandColumn >= 0) {
            table.setColumnCheck(checkExpands,
                                 [expandColumn](DeviceTableRow* row) { return cellBool(row, expandColumn); });
            const int nameColumn = table.columnIndex(QStringLiteral("name"));
            table.setResolver([useColumn, nameColumn](const DeviceTableRow* row, const QString& key) {
                return resolveSoftRow(row, key, useColumn, nameColumn);
            });
        }
    }

    switch (tableKind) {
    case T::SoftExternal:
        table.setComputedColumn(QStringLiteral("type_selector"),
                                [](const DeviceTableRow* row) { return ExtQVariant(row->typeName()); });
        table.setResolver([root, columns = ReferenceColumns(table)](const DeviceTableRow* row, const QString&) {
            return resolveDeviceReference(row, root, columns);
        });
        return;

    case T::Master:
    case T::Soft:
    case T::Messages: {
        if (expandColumn < 0)
            table.setResolver(&TreeModelConfiguration::signalAddresses);
        if (ConfigurationItem* controller = controllerOf(item)) {
            const int commentColumn = table.columnIndex(QStringLiteral("comment"));
            if (commentColumn >= 0)
                table.prefixRules.insert(commentColumn, qMakePair(int(DeviceTable::TitleColumn),
                                                                  commentSeparator(controller)));
        }
        // Messages resolve through the message list, expanding or not.
        if (tableKind == T::Messages)
            table.setResolver(resolveMessageAddress);
        return;
    }

    case T::Slave: {
        const bool byName = variant != iec61850SlaveVariant;
        const int nameColumn = table.columnIndex(QStringLiteral("name"));
        table.setResolver([byName, nameColumn](const DeviceTableRow* row, const QString&) {
            return resolveThroughOwner(row, byName, nameColumn);
        });
        table.setComputedColumn(QStringLiteral("ext_type"),
                                [](const DeviceTableRow* row) { return ExtQVariant(row->typeName()); });
        if (variant == iec61850SlaveVariant)
            table.setColumnCheck(checkExpands, [](DeviceTableRow*) { return false; });
        return;
    }

    case T::SoftSlave:
        table.setResolver([root, columns = ReferenceColumns(table)](const DeviceTableRow* row, const QString&) {
            return resolveDeviceReference(row, root, columns);
        });
        return;

    default:
        return;
    }
}
