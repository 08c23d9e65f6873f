/*
 * Builds the list of data channels a controller takes part in and, separately, the list of
 * addresses it can be reached at. For the channels it first maps the sibling controllers to their
 * addresses, then walks the children of "global" and keeps a channel when the controller is its
 * sender or its receiver. A kept channel becomes one map, and its package types add to the total.
 * A missing receiver address is reported as an error text, yet the channel is still exported.
 */
#include "export/ControllerChannels.h"

#include "export/RuntimeExportNodes.h"
#include "manager/ConfigurationManager.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>

#include <ExtQVariant.h>

#include <QHash>

namespace {

const QString unsetAddress = QStringLiteral("0.0.0.0");

QString paramText(const ConfigurationItem* item, const QString& id)
{
    const ParamsModel* params = item ? item->paramsModel() : nullptr;
    return params ? params->value(id).toString() : QString();
}

QVariant paramValue(const ConfigurationItem* item, const QString& id)
{
    const ParamsModel* params = item ? item->paramsModel() : nullptr;
    return params ? params->value(id) : QVariant();
}

// A missing or non-numeric value becomes 0, which as channel_net selects the first address.
int paramInt(const ConfigurationItem* item, const QString& id)
{
    return paramValue(item, id).toInt();
}

// Controller id in lower case to its network addresses: "ip", then
// "ip_alternative" when set. A later id that differs only in letter case
// replaces the earlier one.
using AddressPairs = QHash<QString, QStringList>;

// Covers the direct children of the controller's parent, the controller itself included, because
// its own address is looked up here too. controller must not be null. Without a parent the result
// is empty and later lookups give empty strings.
AddressPairs controllerAddressPairs(const ConfigurationItem* controller)
{
    AddressPairs pairs;
    const ConfigurationItem* parent = controller->parent();
    const QList<ConfigurationItem*> siblings = parent ? parent->children() : QList<ConfigurationItem*>{};
    for (const ConfigurationItem* item : siblings) {
        if (item->kind() != TreeItemConfig::KindController)
            continue;
        // "ip" goes in even when unset, so index 0 stays the main address and index 1 the
        // alternative.
        QStringList pair{paramText(item, QStringLiteral("ip"))};
        const QString alternative = paramText(item, QStringLiteral("ip_alternative"));
        if (!isUnsetAddress(alternative))
            pair << alternative;
        pairs.insert(item->id().toLower(), pair);
    }
    return pairs;
}

QString pairEntry(const AddressPairs& pairs, const QString& id, int index)
{
    const QStringList pair = pairs.value(id.toLower());
    return index >= 0 && index < pair.size() ? pair.at(index) : QString();
}

// The member texts of a type class, or the type name itself for a plain type.
ExtQVariant packageTypes(const QString& typeName, const ExtQVariant& classes)
{
    ExtQVariant types;
    if (classes.kind == ExtQVariant::Map && classes.contains(typeName)) {
        // The members' values are written, not their keys. A class without members leaves types
        // null and adds nothing to the total.
        const ExtQVariant& members = classes.value(typeName);
        for (const QString& key : members.writtenKeys())
            types.append(exportText(members.value(key).scalarText()));
        return types;
    }
    types.append(exportText(typeName));
    return types;
}

} // namespace

bool isUnsetAddress(const QString& address)
{
    return address.isEmpty() || address == unsetAddress;
}

ExtQVariant exportControllerChannels(ConfigurationItem* controller, int& total, QStringList& errors)
{
    ExtQVariant result;
    total = 0;
    ConfigurationItem* top = controller ? controller->topItem() : nullptr;
    ConfigurationItem* global = top ? top->findChild(QStringLiteral("global")) : nullptr;
    if (!global) {
        errors.removeDuplicates();
        return result;
    }
    const ExtQVariant classes = controller->tableClassesTree();
    const AddressPairs pairs = controllerAddressPairs(controller);
    const QString ownId = controller->id();

    for (ConfigurationItem* channel : global->children()) {
        if (channel->kind() != TreeItemConfig::KindChannel)
            continue;
        const QString sender = paramText(channel, QStringLiteral("plc_sender"));
        const QString receiver = paramText(channel, QStringLiteral("plc_reciever"));
        const QString fixedAddress = paramText(channel, QStringLiteral("plc_reciever_ip"));
        const int net = paramInt(channel, QStringLiteral("channel_net"));
        const DeviceTableModel* packagesModel = channel->tableModel(TreeItemConfig::Packages, false);

        const QString receiverAddress =
            fixedAddress != unsetAddress ? fixedAddress : pairEntry(pairs, receiver, net);
        // An own address that names no host matches nothing.
        const QString ownAddress = pairEntry(pairs, ownId, net);
        const int port = paramInt(channel, QStringLiteral("port"));
        const QString emptyAddressError = QStringLiteral("Empty plc IP: ") + receiver;

        ExtQVariant map;
        map[QStringLiteral("name")] = exportText(channel->id());
        map[QStringLiteral("reserv_type")] = ExtQVariant(paramValue(channel, QStringLiteral("reserv_type")));
        int count = 0;
        // The sender is the client of the receiver's address. A controller can hold both roles in
        // one channel; the two blocks then fill the same params map.
        if (ownId == sender) {
            count = 1;
            ExtQVariant& params = map[QStringLiteral("params")];
            params[QStringLiteral("client_ip")] = exportText(receiverAddress);
            params[QStringLiteral("client_port")] = exportInt(port);
            if (isUnsetAddress(receiverAddress))
                errors << emptyAddressError;
        }
        if (ownId == receiver || (!isUnsetAddress(ownAddress) && ownAddress == receiverAddress)) {
            ++count;
            ExtQVariant& params = map[QStringLiteral("params")];
            params[QStringLiteral("server_ip")] = exportText(receiverAddress);
            params[QStringLiteral("server_port")] = exportInt(port);
            if (isUnsetAddress(receiverAddress))
                errors << emptyAddressError;
        }
        // The controller is neither sender nor receiver, so the map begun above is dropped.
        if (count == 0)
            continue;
        if (packagesModel) {
            ExtQVariant& packages = map[QStringLiteral("packages")];
            // Set before the loop so that a table without rows still gives a list. A channel
            // without a packages table gets no "packages" member.
            packages.setKind(ExtQVariant::List);
            const DeviceTable& table = packagesModel->table;
            for (int position = 0; position < table.rowCount(); ++position) {
                const DeviceTableRowPtr row = table.row(position);
                if (!row)
                    continue;
                ExtQVariant package;
                package[QStringLiteral("name")] = exportText(row->valueByName(QStringLiteral("name")).scalarText());
                ExtQVariant types =
                    packageTypes(row->valueByName(QStringLiteral("type_selector")).scalarText(), classes);
                // Counts type names, not packages: a class of three members adds 3, a plain type
                // adds 1.
                total += types.itemList.size();
                package[QStringLiteral("types")] = types;
                packages.append(package);
            }
        }
        result.append(map);
    }
    // Channels can share a receiver without an address, and one channel can report it for both
    // roles.
    errors.removeDuplicates();
    return result;
}

QStringList plcConnectionAddresses(ConfigurationItem* controller, bool* hasReserve)
{
    const ParamsModel* params = controller ? controller->paramsModel() : nullptr;
    const ExtQVariant grouped = params ? params->exportToVariant(true) : ExtQVariant();
    const auto text = [&grouped](const char* group, const char* id) {
        return grouped.value(QLatin1String(group)).value(QLatin1String(id)).scalarText();
    };
    // Added without the unset test, so the list is never empty, but its first entry may name no
    // host.
    QStringList addresses{text("main", "ip")};
    const auto addSet = [&addresses](const QString& address) {
        if (isUnsetAddress(address))
            return false;
        addresses << address;
        return true;
    };
    addSet(text("main", "ip_alternative"));
    // Both calls run before their results are combined. Placed directly in one || expression, the
    // second address would be left out whenever the first is set.
    const bool reserve = addSet(text("communication", "reservedIP"));
    const bool reserveAlternative = addSet(text("communication", "reservedIP_alternative"));
    addSet(text("communication", "ip_master_for_upload"));
    addSet(text("communication", "ip_reserv_for_upload"));
    if (hasReserve && (reserve || reserveAlternative))
        *hasReserve = true;
    return addresses;
}

// Forwards to the free function and uses none of the manager's own state.
ExtQVariant ConfigurationManager::exportChannels(ConfigurationItem* controller, int& total, QStringList& errors)
{
    return exportControllerChannels(controller, total, errors);
}
