/*
 * Runs the import of device manager buses and devices into the configuration tree, over the
 * shipped definitions, and checks the items, parameters, tables and messages it leaves behind.
 * Small builders make the bus and device records. The import puts each named bus as an interface
 * under the protocol's item, which sits under a controller, and puts the bus's named devices below
 * the interface. Several tests import more than once into the same model, so the order of their
 * calls matters: a later import meets what an earlier one made.
 */
#include "ListTestHelpers.h"
#include "ItemTreeTestSupport.h"
#include "ShippedManager.h"
#include "TestFixtures.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using T = TreeItemConfig;
using listtest::tableDocument;
using listtest::texts;

// An item without a parameter model gives an invalid QVariant, whose toString() is empty. A
// missing parameter and an empty one therefore look the same in the checks below.
QVariant parameter(const ConfigurationItem* item, const QString& name)
{
    return item->paramsModel() ? item->paramsModel()->value(name) : QVariant();
}

// After an import the port shows up as the interface's parameter "com", the kind as "type" and the
// socket as "ip_i".
DeviceManagerBus bus(const QString& name, const QString& port, const QList<DeviceManagerDevice>& devices = {},
                     int kind = 0, const QString& socket = QString())
{
    DeviceManagerBus b;
    b.name = name;
    b.port = port;
    b.devices = devices;
    b.kind = kind;
    b.socket = socket;
    return b;
}

// The template name "_" marks a device that carries its own tables; another name refers to a
// template.
DeviceManagerDevice device(const QString& name, const QString& templ, int address = 0)
{
    DeviceManagerDevice d;
    d.name = name;
    d.templ = templ;
    d.address = address;
    return d;
}

class DeviceImport : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        // Both models work from the same definitions, so a registry name such as "modbus_m" means
        // the same in either.
        templates.definitions = manager->itemConfigManager();
        model.definitions = manager->itemConfigManager();
    }

    // Takes the first top item, which is the controller only while nothing else was put at the top
    // before it.
    ConfigurationItem* plc() const { return model.baseItem()->childAt(0); }
    // Looks one level below each top item and takes the first match on the "protocol" value, not
    // on the id. It returns null when there is none, which the callers do not expect.
    ConfigurationItem* protocolItem(const QString& protocolId) const
    {
        for (ConfigurationItem* top : model.baseItem()->children()) {
            for (ConfigurationItem* child : top->children()) {
                if (child->value("protocol").toString() == protocolId)
                    return child;
            }
        }
        return nullptr;
    }

    // Declared before the configuration model, which is given its address, and therefore destroyed
    // after it.
    TreeModelTemplates templates{nullptr, nullptr};
    TreeModelConfiguration model{nullptr, &templates, nullptr};
};

} // namespace

// Starts from an empty tree, so the import has to create each level itself: controller, protocol,
// interfaces, devices.
TEST_F(DeviceImport, EmptyProjectGetsControllerProtocolInterfacesAndDevices)
{
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(model.importDeviceManagerDevices(
        "modbus_m",
        {bus("bus1", "COM1", {device("dev1", "relay", 3), device("dev2", "_", 4)}, 2, "10.0.0.1"),
         bus("bus2", QString(), {}, 1, "10.0.0.2")},
        {}));
    EXPECT_FALSE(model.isLoading());
    // The whole import is announced as a single model reset, not as one insertion per item.
    EXPECT_EQ(reset.size(), 1);

    ASSERT_EQ(model.baseItem()->childCount(), 1);
    ConfigurationItem* controller = plc();
    EXPECT_EQ(controller->kind(), T::KindController);
    EXPECT_EQ(controller->definition()->registryName, "plc");
    ASSERT_EQ(controller->childCount(), 1);
    ConfigurationItem* proto = controller->childAt(0);
    EXPECT_EQ(proto->kind(), T::KindProtocol);
    EXPECT_EQ(proto->id(), "modbus_m");
    EXPECT_EQ(proto->value("protocol").toString(), "modbus_m");
    EXPECT_EQ(childIds(proto), (QStringList{"bus1", "bus2"}));

    ConfigurationItem* bus1 = proto->childAt(0);
    EXPECT_EQ(bus1->kind(), T::KindInterface);
    EXPECT_EQ(bus1->value("protocol").toString(), "modbus_m");
    EXPECT_EQ(parameter(bus1, "type").toInt(), 2);
    EXPECT_EQ(parameter(bus1, "com").toString(), "COM1");
    EXPECT_EQ(parameter(bus1, "ip_i").toString(), "10.0.0.1");
    EXPECT_EQ(parameter(proto->childAt(1), "ip_i").toString(), "10.0.0.2");
    EXPECT_EQ(proto->childAt(1)->childCount(), 0);

    ASSERT_EQ(childIds(bus1), (QStringList{"dev1", "dev2"}));
    // The definition follows the template name: "_" takes "modbus_m-confTpl", any other name the
    // plain protocol definition. "relay" does so although the templates model of this test is
    // empty.
    const struct
    {
        const char* templ;
        const char* definition;
        int address;
    } expected[] = {{"relay", "modbus_m", 3}, {"_", "modbus_m-confTpl", 4}};
    for (int i = 0; i < 2; ++i) {
        ConfigurationItem* dev = bus1->childAt(i);
        SCOPED_TRACE(dev->id().toStdString());
        EXPECT_EQ(dev->kind(), T::KindDevice);
        EXPECT_EQ(dev->definition()->registryName, expected[i].definition);
        EXPECT_EQ(dev->value("protocol").toString(), "modbus_m");
        EXPECT_EQ(dev->value("device").toString(), expected[i].templ);
        EXPECT_EQ(parameter(dev, "address").toInt(), expected[i].address);
        // A table's path is the path of its item, then "%" and the table's name. Slave rows refer
        // to master tables by this text.
        EXPECT_EQ(dev->tableModel(T::Master)->table.path(), dev->idPath() + "%table-master");
    }
    // The second bus has no port and leaves no trace in the list: "COM1", without a trailing
    // comma.
    EXPECT_EQ(parameter(controller, "ComPorts").toString(), "COM1");
}

// Empty ports are left out and the rest are joined in bus order, so "COM3", "" and "COM1" give
// "COM3,COM1". With no port at all, or for a protocol other than Modbus, the controller's value
// stays as it was.
TEST_F(DeviceImport, ComPortsListTheModbusPortsInBusOrder)
{
    const struct
    {
        const char* protocol;
        QStringList ports;
        const char* expected;
    } cases[] = {
        {"modbus_m", {"COM1", ""}, "COM1"},
        {"modbus_m", {"COM3", "", "COM1"}, "COM3,COM1"},
        {"modbus_m", {"", ""}, "unchanged"},
        {"IEC104_s", {"COM1"}, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.ports.join(',').toStdString());
        TreeModelConfiguration tree(nullptr, nullptr, nullptr);
        tree.definitions = manager->itemConfigManager();
        // The controller exists beforehand, and its parameter holds a marker text. A marker that
        // survives shows that the import wrote nothing, which an empty value could not show.
        ConfigurationItem* controller = tree.insertItem("plc", T::KindController, nullptr);
        controller->paramsModel()->setValue("ComPorts", "unchanged");
        QList<DeviceManagerBus> buses;
        for (const QString& port : c.ports)
            buses << bus(QStringLiteral("b%1").arg(buses.size()), port);
        ASSERT_TRUE(tree.importDeviceManagerDevices(c.protocol, buses, {}));
        EXPECT_EQ(parameter(controller, "ComPorts").toString(), QString::fromLatin1(c.expected));
        ConfigurationItem* iface = controller->childAt(0)->childAt(0);
        // Only Modbus buses carry line parameters.
        EXPECT_EQ(parameter(iface, "com").toString(),
                  QByteArray(c.protocol) == "modbus_m" ? c.ports.first() : QString());
    }
}

// The third import puts "bus3" in place of "bus1" and "bus2" with their devices. The protocol item
// keeps its place before IEC104_s, and the interfaces of the other protocol stay.
TEST_F(DeviceImport, SecondImportReplacesTheProtocolsInterfacesOnly)
{
    ASSERT_TRUE(model.importDeviceManagerDevices("modbus_m", {bus("bus1", "", {device("d1", "t")}), bus("bus2", "")},
                                                 {}));
    ASSERT_TRUE(model.importDeviceManagerDevices("IEC104_s", {bus("srv", "", {device("s1", "")})}, {}));
    ASSERT_TRUE(model.importDeviceManagerDevices("modbus_m", {bus("bus3", "", {device("d9", "t")})}, {}));

    ASSERT_EQ(model.baseItem()->childCount(), 1);
    EXPECT_EQ(childIds(plc()), (QStringList{"modbus_m", "IEC104_s"}));
    EXPECT_EQ(childIds(protocolItem("modbus_m")), QStringList{"bus3"});
    EXPECT_EQ(childIds(protocolItem("modbus_m")->childAt(0)), QStringList{"d9"});
    EXPECT_EQ(childIds(protocolItem("IEC104_s")), QStringList{"srv"});
}

// Nothing to import changes nothing; nameless records are left out and reported.
TEST_F(DeviceImport, NoBusesChangeNothingAndNamelessRecordsAreSkipped)
{
    // A message carries three arguments; the tests look at the first, a text, and the third, a
    // number.
    QSignalSpy messages(&model, &TreeModelConfiguration::Message);
    EXPECT_FALSE(model.importDeviceManagerDevices("modbus_m", {}, {}));
    EXPECT_EQ(model.baseItem()->childCount(), 0);

    ASSERT_TRUE(model.importDeviceManagerDevices("modbus_m", {bus("bus1", "", {device("d1", "t")})}, {}));
    EXPECT_FALSE(model.importDeviceManagerDevices("modbus_m", {}, {}));
    // The only bus has no name, so nothing is left to import and the call fails. The interface
    // "bus1" must survive, which means that old interfaces may go only when there is something to
    // replace them.
    EXPECT_FALSE(model.importDeviceManagerDevices("modbus_m", {bus("", "COM2", {device("d2", "t")})}, {}));
    EXPECT_EQ(childIds(protocolItem("modbus_m")), QStringList{"bus1"});
    // The port of the skipped bus, "COM2", must not reach the controller either.
    EXPECT_EQ(parameter(plc(), "ComPorts").toString(), "");
    // The empty imports report nothing. The nameless bus gives one message; its device "d2" goes
    // with it and is not reported separately.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).at(2).toInt(), 4);

    messages.clear();
    ASSERT_TRUE(model.importDeviceManagerDevices(
        "modbus_m", {bus("", "", {device("x", "t")}), bus("bus2", "", {device("", "t"), device("d3", "t")})}, {}));
    EXPECT_EQ(childIds(protocolItem("modbus_m")), QStringList{"bus2"});
    EXPECT_EQ(childIds(protocolItem("modbus_m")->childAt(0)), QStringList{"d3"});
    // One message for the nameless bus and one for the nameless device of "bus2". Device "x"
    // disappears with its bus without a message of its own.
    ASSERT_EQ(messages.size(), 2);
    for (const QList<QVariant>& message : qAsConst(messages)) {
        EXPECT_FALSE(message.at(0).toString().isEmpty());
        EXPECT_EQ(message.at(2).toInt(), 4);
    }
}

// The controller is the first top item that is one; the global
// declarations cannot hold protocols.
TEST_F(DeviceImport, GlobalDeclarationsFirstStillImportsIntoAController)
{
    // With this item at position 0, the import has to pass over it and add a controller at
    // position 1.
    ConfigurationItem* global = model.insertItem("globalDeclarations", T::KindGlobalDeclarations, nullptr);
    ASSERT_TRUE(model.importDeviceManagerDevices("modbus_m", {bus("bus1", "")}, {}));
    ASSERT_EQ(model.baseItem()->childCount(), 2);
    EXPECT_EQ(global->childCount(), 0);
    ConfigurationItem* controller = model.baseItem()->childAt(1);
    EXPECT_EQ(controller->kind(), T::KindController);
    EXPECT_EQ(childIds(controller), QStringList{"modbus_m"});
}

// Imported devices take their template's rows, all of them in use, and
// bring them into the tag list.
TEST_F(DeviceImport, MasterRowsOfImportedDevicesAreInUse)
{
    // Builds the template by hand: a protocol node first, then the device "relay" below it with
    // two rows that are not in use.
    ConfigurationItem* node = templates.insertItem("modbus_m-template", T::KindProtocol, nullptr);
    node->setupNew("modbus_m", "MODBUS", "modbus_m");
    ConfigurationItem* relay = templates.insertItem("modbus_m-template", T::KindDevice, node);
    ExtQVariant record;
    record["id"] = ExtQVariant("relay");
    record["table-master"] = tableDocument({"_use", "name"}, {{false, "r1"}, {false, "r2"}});
    relay->importFromVariant(record);

    // The device asks for "Relay" while the template is called "relay": the two match without
    // regard to case.
    ASSERT_TRUE(model.importDeviceManagerDevices("modbus_m", {bus("bus1", "", {device("dev1", "Relay", 1)})}, {}));
    ConfigurationItem* dev = protocolItem("modbus_m")->childAt(0)->childAt(0);
    EXPECT_EQ(dev->templateItem(), relay);
    EXPECT_EQ(texts(&dev->tableModel(T::Master)->table, "name"), (QStringList{"r1", "r2"}));
    EXPECT_EQ(texts(&dev->tableModel(T::Master)->table, "_use"), (QStringList{"true", "true"}));
    // The test asks for no refresh itself, so the import has to have linked the new table to the
    // tag list already.
    EXPECT_EQ(texts(plc()->attached<TagListModel>()->deviceTable(), "id_signal"), (QStringList{"r1", "r2"}));
    // The template's own rows stay as they were.
    EXPECT_EQ(texts(&relay->tableModel(T::Master)->table, "_use"), (QStringList{"false", "false"}));
}

// IEC 104 addresses bind the slave rows whose master tag the map knows.
TEST_F(DeviceImport, Iec104AddressesBindSlaveRows)
{
    // The mixed case of "Dev1", and of "U2" below, matters: the address map is keyed in upper
    // case, while paths and names keep their own spelling.
    ASSERT_TRUE(model.importDeviceManagerDevices("modbus_m", {bus("bus1", "", {device("Dev1", "_", 1)})}, {}));
    ConfigurationItem* master = protocolItem("modbus_m")->childAt(0)->childAt(0);
    DeviceTable* masterTable = &master->tableModel(T::Master)->table;
    for (const char* name : {"u1", "U2", "u3"})
        masterTable->insertRow(-1)->importFromVariant([&] {
            ExtQVariant cells;
            cells["_use"] = ExtQVariant(true);
            cells["name"] = ExtQVariant(name);
            return cells;
        }());
    // Slave rows store this path in "_conf" to name the master table they come from.
    const QString reference = masterTable->path();
    ASSERT_EQ(reference, "/plc1/modbus_m/bus1/Dev1%table-master");

    // Keys have the form device@signal. "DEV1@U1" finds row "u1" of "Dev1" and gives it 101.
    // "DEV2@U3" names a device that does not exist, so "u3" of "Dev1" stays without an address and
    // out of use.
    const QMap<QString, int> addresses{{"DEV1@U1", 101}, {"DEV1@U2", 102}, {"DEV2@U3", 103}};
    ASSERT_TRUE(model.importDeviceManagerDevices("IEC104_s", {bus("srv", "", {device("s1", "")})}, addresses));
    ConfigurationItem* slaveDevice = protocolItem("IEC104_s")->childAt(0)->childAt(0);
    const DeviceTable* slave = &slaveDevice->tableModel(T::Slave)->table;
    // The slave table lists all three master rows, whether or not the map gives them an address.
    EXPECT_EQ(texts(slave, "_conf"), (QStringList{reference, reference, reference}));
    EXPECT_EQ(texts(slave, "name"), (QStringList{"u1", "U2", "u3"}));
    EXPECT_EQ(texts(slave, "_use"), (QStringList{"true", "true", "false"}));
    // Compares the two bound rows only and leaves open what the unbound one holds.
    EXPECT_EQ(texts(slave, "adress1").mid(0, 2), (QStringList{"101", "102"}));
}

// A device that carries its own tables ("_") has no slave table on a slave
// protocol: no rows change.
TEST_F(DeviceImport, Iec104DevicesWithoutSlaveTableChangeNoRows)
{
    ASSERT_TRUE(model.importDeviceManagerDevices("modbus_m", {bus("bus1", "", {device("dev1", "_")})}, {}));
    // The pointer is used again after the second import. That holds because importing another
    // protocol leaves the items of this one in place.
    DeviceTable* masterTable = &protocolItem("modbus_m")->childAt(0)->childAt(0)->tableModel(T::Master)->table;
    ExtQVariant cells;
    cells["_use"] = ExtQVariant(true);
    cells["name"] = ExtQVariant("u1");
    masterTable->insertRow(-1)->importFromVariant(cells);

    // The key would match "u1" of "dev1", so it is the lack of a slave table that stops the
    // binding, not an unknown name.
    ASSERT_TRUE(model.importDeviceManagerDevices("IEC104_s", {bus("srv", "", {device("s1", "_")})},
                                                 {{"DEV1@U1", 5}}));
    ConfigurationItem* slaveDevice = protocolItem("IEC104_s")->childAt(0)->childAt(0);
    EXPECT_EQ(slaveDevice->tableModel(T::Slave), nullptr);
    EXPECT_EQ(texts(masterTable, "name"), QStringList{"u1"});
    EXPECT_EQ(texts(masterTable, "_use"), QStringList{"true"});
}
