/*
 * Replaces the interfaces and devices of one protocol with buses and devices taken from an older
 * device manager. The input is filtered first, so a list without a usable bus leaves the tree
 * untouched; then the items are made inside a model reset, with the model marked as loading.
 * Refreshing the device lists afterwards links the new devices to their templates, and only then
 * are the rows of the collected master and slave tables marked as used and given addresses. That
 * order matters, because the last pass works on rows the refresh may have brought in.
 */
#include "models/TreeModelConfiguration.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>

namespace {

using T = TreeItemConfig;

const QString kProtocol = QStringLiteral("protocol");
const QString kModbusMaster = QStringLiteral("modbus_m");

void setParameter(ConfigurationItem* item, const QString& name, const QVariant& value)
{
    if (ParamsModel* params = item->paramsModel())
        params->setValue(name, value);
}

// The id of the device a slave row's table reference names:
// /plc/modbus_m/bus1/dev1%table-master gives dev1.
QString referencedDeviceId(const QString& reference)
{
    const QString last = reference.section(QLatin1Char('/'), -1);
    return last.section(QLatin1Char('%'), 0, 0);
}

} // namespace

bool TreeModelConfiguration::importDeviceManagerDevices(const QString& protocolId,
                                                        const QList<DeviceManagerBus>& buses,
                                                        const QMap<QString, int>& inputTagAddresses)
{
    // Nameless records cannot become items: their ids would be empty.
    QList<DeviceManagerBus> accepted;
    // A named bus is kept even when all its devices are dropped, so it still becomes an interface
    // without devices.
    for (const DeviceManagerBus& bus : buses) {
        if (bus.name.isEmpty()) {
            emit Message(tr("Device import: a bus without name is skipped"),
                         tr("%n device(s) on it", nullptr, bus.devices.size()), 4);
            continue;
        }
        DeviceManagerBus kept = bus;
        kept.devices.clear();
        for (const DeviceManagerDevice& device : bus.devices) {
            if (device.name.isEmpty()) {
                emit Message(tr("Device import: a device without name on bus %1 is skipped").arg(bus.name),
                             tr("template %1, address %2").arg(device.templ).arg(device.address), 4);
                continue;
            }
            kept.devices.append(device);
        }
        accepted.append(kept);
    }
    // Nothing to import: the protocol's present interfaces stay.
    if (accepted.isEmpty())
        return false;

    // Loading stays set until the last row is written: notifyScriptChanged emits nothing
    // meanwhile, and the list refresh below reports the rows it removes.
    setLoading(true);
    beginResetModel();

    ConfigurationItem* root = baseItem();
    ConfigurationItem* controller = nullptr;
    // The first controller in the tree takes the devices and further ones are left alone; a new
    // one is made only when there is none.
    for (ConfigurationItem* top : root->children()) {
        if (top->kind() == ConfigurationItem::Controller) {
            controller = top;
            break;
        }
    }
    if (!controller)
        controller = insertItem(QStringLiteral("plc"), ConfigurationItem::Controller, root);

    ConfigurationItem* protocolItem = nullptr;
    for (ConfigurationItem* child : controller->children()) {
        if (child->value(kProtocol).toString() == protocolId) {
            protocolItem = child;
            break;
        }
    }
    if (!protocolItem) {
        protocolItem = insertItem(protocolId, ConfigurationItem::Protocol, controller);
        protocolItem->setValue(kProtocol, protocolId);
        protocolItem->setValue(QStringLiteral("id"), protocolId);
    }
    // The import replaces rather than merges: interfaces the protocol already had go, together
    // with their devices, before the new ones are made.
    protocolItem->deleteChildren();

    const QString protocol = protocolItem->value(kProtocol).toString();
    const bool modbus = protocolId == kModbusMaster;
    QStringList ports;
    QList<DeviceTable*> masterTables;
    QList<DeviceTable*> slaveTables;
    for (const DeviceManagerBus& bus : qAsConst(accepted)) {
        ConfigurationItem* iface = insertItem(protocol, ConfigurationItem::Interface, protocolItem);
        iface->importFromVariant(ExtQVariant());
        iface->setValue(kProtocol, protocol);
        iface->setValue(QStringLiteral("id"), bus.name);
        if (modbus) {
            setParameter(iface, QStringLiteral("type"), bus.kind);
            setParameter(iface, QStringLiteral("com"), bus.port);
            setParameter(iface, QStringLiteral("ip_i"), bus.socket);
            if (!bus.port.isEmpty())
                ports.append(bus.port);
        }
        for (const DeviceManagerDevice& record : bus.devices) {
            // As a load names it: "_" carries its own tables.
            const QString definitionName =
                record.templ == QLatin1String("_") ? protocol + QStringLiteral("-confTpl") : protocol;
            ConfigurationItem* device = insertItem(definitionName, ConfigurationItem::Device, iface);
            device->importFromVariant(ExtQVariant());
            device->setValue(kProtocol, protocol);
            device->setValue(QStringLiteral("device"), record.templ);
            device->setValue(QStringLiteral("id"), record.name);
            setParameter(device, QStringLiteral("address"), record.address);
            // The tables are only collected here; their rows are filled in after the refresh has
            // linked the templates. The pointers lead into models of the new items, so these items
            // must outlive the passes below.
            if (DeviceTableModel* master = device->tableModel(T::Master))
                masterTables.append(&master->table);
            if (DeviceTableModel* slave = device->tableModel(T::Slave))
                slaveTables.append(&slave->table);
        }
    }
    // For buses on COM1 and COM3 the controller gets "COM1,COM3"; with no serial port at all its
    // present value stays.
    if (!ports.isEmpty())
        setParameter(controller, QStringLiteral("ComPorts"), ports.join(QLatin1Char(',')));

    endResetModel();
    refreshAllDeviceLists();

    const QString use = QStringLiteral("_use");
    for (DeviceTable* table : qAsConst(masterTables)) {
        if (table->columnIndex(use) < 0)
            continue;
        const QList<DeviceTableRowPtr> rows = table->rows();
        for (const DeviceTableRowPtr& row : rows)
            row->setValueByName(use, ExtQVariant(true));
    }
    for (DeviceTable* table : qAsConst(slaveTables)) {
        const QList<DeviceTableRowPtr> rows = table->rows();
        for (const DeviceTableRowPtr& row : rows) {
            // Each row starts as used; one whose key has no address is switched off again below,
            // so only rows with an address remain in use.
            row->setValueByName(use, ExtQVariant(true));
            const QString reference = row->valueByName(QStringLiteral("_conf")).scalar.toString();
            const QString name = row->valueByName(QStringLiteral("name")).scalar.toString();
            // For the reference /plc/modbus_m/bus1/dev1%table-master and the name temp the key is
            // DEV1@TEMP. Only the key is upper-cased here, so the keys of inputTagAddresses must
            // already be in upper case to match.
            const QString key = (referencedDeviceId(reference) + QLatin1Char('@') + name).toUpper();
            const auto address = inputTagAddresses.constFind(key);
            if (address != inputTagAddresses.constEnd())
                row->setValueByName(QStringLiteral("adress1"), ExtQVariant(address.value()));
            else
                row->setValueByName(use, ExtQVariant(false));
        }
    }

    setLoading(false);
    return true;
}
