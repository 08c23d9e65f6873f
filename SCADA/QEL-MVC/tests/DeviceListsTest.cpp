/*
 * Checks how rows travel from the tables of devices and logic nodes into the lists built from
 * them: the tag list and the message list of a controller, its slave tables and its message
 * device. A test builds a tree over the shipped definitions, has the model refresh its lists,
 * which links the tables and reconciles their rows, and compares the column texts. Once linked,
 * changes to a master row reach the lists without another refresh. Further tests cover the
 * template look-up and the rewriting of stored paths and ids when an item or a template is renamed
 * or moved.
 */
#include "ListTestHelpers.h"
#include "ShippedManager.h"
#include "TestFixtures.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/ItemDataRoles.h>
#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <models/UniqueIdPool.h>
#include <registry/TreeItemConfigManager.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace {

using T = TreeItemConfig;
using listtest::tableDocument;
using listtest::texts;

// One master row: in use, name.
struct Signal
{
    bool use;
    const char* name;
};

// Gives a table record with the columns "_use" and "name", the form in which an item's
// "table-master" is imported.
ExtQVariant signalTable(const QList<Signal>& signalList)
{
    QList<QVariantList> rows;
    for (const Signal& s : signalList)
        rows.append(QVariantList{s.use, QString::fromLatin1(s.name)});
    return tableDocument({"_use", "name"}, rows);
}

// "<id_device>#<id_signal>" of every row of a list, in row order.
QStringList listKeys(const DeviceTable* table, const QString& idColumn)
{
    // "id_device" holds the path of the table a row came from, so a key reads
    // "/plc1/modbus_m/i1/dev1%table-master#a". Both columns have to exist, as the names are read
    // by the index of the devices.
    const QStringList devices = texts(table, QStringLiteral("id_device"));
    const QStringList names = texts(table, idColumn);
    QStringList out;
    for (int i = 0; i < devices.size(); ++i)
        out << devices.at(i) + QLatin1Char('#') + names.at(i);
    return out;
}

// Gives null when the item has no table of this kind. Otherwise the pointer leads into the item's
// table model and is good only as long as that model lives.
DeviceTable* tableOf(const ConfigurationItem* item, int kind)
{
    DeviceTableModel* model = item->tableModel(kind);
    return model ? &model->table : nullptr;
}

// Adds up the links from the side of the table that feeds others, so a link counts once. An
// unchanged sum after a second refresh shows that no link was doubled.
int linkCount(ConfigurationItem* root)
{
    QList<ConfigurationItem*> items;
    root->collectItems(items, 0);
    int count = 0;
    for (ConfigurationItem* item : qAsConst(items)) {
        for (DeviceTableModel* model : item->tableModels())
            count += model->table.dependantLinks().size();
    }
    return count;
}

// Serves the tests that build a tree of their own as well as those that use the fixture's models,
// which is why the helper takes the tree as an argument.
class ShippedDefinitions : public ShippedManagerTest
{
protected:
    // A controller item (with the id, when given) in a tree over the shipped definitions.
    static ConfigurationItem* addController(TreeModelConfiguration& tree, const QString& id = QString())
    {
        tree.definitions = manager->itemConfigManager();
        ConfigurationItem* plc = tree.insertItem("plc", T::KindController, nullptr);
        // Without an id given, the controller keeps the one it got on insertion.
        if (!id.isEmpty())
            plc->setValue("id", id);
        return plc;
    }
};

// The helpers build a tree from the top down: controller, protocol, interface, device. Each takes
// the parent item, so the parent has to be made first.
class DeviceLists : public ShippedDefinitions
{
protected:
    void SetUp() override
    {
        templates.definitions = manager->itemConfigManager();
        model.definitions = manager->itemConfigManager();
        model.columnTitles = QStringList{"id", "title", "device", "protocol", "plc"};
    }

    // An item made the way a load makes it: inserted, its record
    // imported, its protocol set.
    ConfigurationItem* add(ConfigurationItem* parent, int kind, const QString& definition, const QString& id,
                           const QString& protocol, ExtQVariant record = ExtQVariant())
    {
        ConfigurationItem* item = model.insertItem(definition, kind, parent);
        // The record is passed by value, so adding the id here does not touch the caller's copy.
        record[QStringLiteral("id")] = ExtQVariant(id);
        item->importFromVariant(record);
        // Controllers come with an empty protocol and skip this.
        if (!protocol.isEmpty())
            item->setValue(QStringLiteral("protocol"), protocol);
        return item;
    }

    ConfigurationItem* controller(const QString& id)
    {
        return add(nullptr, T::KindController, "plc", id, QString());
    }

    // One text serves as definition name, id and protocol, so the path of such an item reads
    // "/plc1/modbus_m".
    ConfigurationItem* protocol(ConfigurationItem* plc, const QString& protocolId)
    {
        return add(plc, T::KindProtocol, protocolId, protocolId, protocolId);
    }

    ConfigurationItem* line(ConfigurationItem* protocolItem, const QString& id)
    {
        // The protocol is read from the parent, so an interface cannot end up with another
        // protocol than the item above it.
        const QString protocolId = protocolItem->value("protocol").toString();
        return add(protocolItem, T::KindInterface, protocolId, id, protocolId);
    }

    // A device with its own master table (device "_").
    ConfigurationItem* masterDevice(ConfigurationItem* iface, const QString& id, const QList<Signal>& signalList)
    {
        const QString protocolId = iface->value("protocol").toString();
        ExtQVariant record;
        record["device"] = ExtQVariant("_");
        record["table-master"] = signalTable(signalList);
        // A device with its own tables uses the "-confTpl" definition; one built on a template
        // uses the plain protocol name, as the next helper does.
        return add(iface, T::KindDevice, protocolId + "-confTpl", id, protocolId, record);
    }

    // A device built on a template.
    ConfigurationItem* templatedDevice(ConfigurationItem* iface, const QString& id, const QString& templ)
    {
        const QString protocolId = iface->value("protocol").toString();
        ExtQVariant record;
        record["device"] = ExtQVariant(templ);
        return add(iface, T::KindDevice, protocolId, id, protocolId, record);
    }

    // The protocol is fixed to IEC104_s, so the interface given should belong to it. The empty
    // device value names no template, and unlike "_" it goes with the definition that has a slave
    // table.
    ConfigurationItem* slaveDevice(ConfigurationItem* iface, const QString& id, ExtQVariant record = ExtQVariant())
    {
        record["device"] = ExtQVariant("");
        return add(iface, T::KindDevice, "IEC104_s", id, "IEC104_s", record);
    }

    ConfigurationItem* logicNode(ConfigurationItem* plc, const QString& id, ExtQVariant record = ExtQVariant(),
                                 const QString& protocolId = QStringLiteral("logicNode"))
    {
        return add(plc, T::KindLogicNode, "logicNode", id, protocolId, record);
    }

    // A template of the templates model: protocol node, then the template.
    ConfigurationItem* deviceTemplate(const QString& protocolId, const QString& id, const QList<Signal>& signalList)
    {
        // Several templates of one protocol share a node: it is made for the first and found again
        // for the next.
        ConfigurationItem* node = templates.baseItem()->findChild(protocolId);
        if (!node) {
            node = templates.insertItem(protocolId + "-template", T::KindProtocol, nullptr);
            node->setupNew(protocolId, protocolId, protocolId);
        }
        ConfigurationItem* templ = templates.insertItem(protocolId + "-template", T::KindDevice, node);
        ExtQVariant record;
        record["id"] = ExtQVariant(id);
        record["table-master"] = signalTable(signalList);
        templ->importFromVariant(record);
        return templ;
    }

    // The lists hang on the controller item, not on the model, so each controller has its own. The
    // item passed has to be a controller, since the result is used without a null check.
    DeviceTable* tagList(ConfigurationItem* plc) { return plc->attached<TagListModel>()->deviceTable(); }
    DeviceTable* messageList(ConfigurationItem* plc) { return plc->attached<MessageListModel>()->deviceTable(); }

    // The configuration model is given the address of the templates model, so the templates are
    // declared first and destroyed last.
    TreeModelTemplates templates{nullptr, nullptr};
    TreeModelConfiguration model{nullptr, &templates, nullptr};
};

// Holds for a tree whose ids are "plc1", "modbus_m", "i1" and "dev1"; a test that uses it has to
// build exactly these.
const QString dev1Master = QStringLiteral("/plc1/modbus_m/i1/dev1%table-master");

} // namespace

// --- linking --------------------------------------------------------------------------

TEST_F(DeviceLists, MasterRowsReachTagListAndSlaveTableOnce)
{
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* dev1 = masterDevice(line(protocol(plc, "modbus_m"), "i1"), "dev1",
                                           {{true, "a"}, {false, "b"}, {true, "c"}});
    ConfigurationItem* s1 = slaveDevice(line(protocol(plc, "IEC104_s"), "i1"), "s1");

    model.refreshAllDeviceLists();
    // Row "b" is not in use and therefore missing from the tag list as well as from the slave
    // table.
    const QStringList tags{dev1Master + "#a", dev1Master + "#c"};
    EXPECT_EQ(listKeys(tagList(plc), "id_signal"), tags);
    EXPECT_EQ(texts(tableOf(s1, T::Slave), "name"), (QStringList{"a", "c"}));
    EXPECT_EQ(texts(tableOf(s1, T::Slave), "_conf"), (QStringList{dev1Master, dev1Master}));
    EXPECT_TRUE(dev1->linked());
    EXPECT_EQ(model.slaveTableItems(plc), QList<ConfigurationItem*>{s1});

    // Refreshing again, for all or for the one controller, adds no link and
    // leaves every list as it was.
    const int links = linkCount(model.baseItem());
    // Null refreshes all controllers, an item only its own. The cast is needed because a bare
    // nullptr and a pointer give the loop's list no common type.
    for (ConfigurationItem* hint : {static_cast<ConfigurationItem*>(nullptr), plc}) {
        model.refreshAllDeviceLists(hint);
        EXPECT_EQ(linkCount(model.baseItem()), links);
        EXPECT_EQ(listKeys(tagList(plc), "id_signal"), tags);
        EXPECT_EQ(texts(tableOf(s1, T::Slave), "name"), (QStringList{"a", "c"}));
    }

    // An item whose definition changed is linked again, still without doubles.
    dev1->setLinked(false);
    model.refreshAllDeviceLists();
    // Clearing the flag makes the refresh link the item anew, yet it has to recognise the links
    // that are still there, or the sum would grow.
    EXPECT_EQ(linkCount(model.baseItem()), links);
    EXPECT_EQ(listKeys(tagList(plc), "id_signal"), tags);

    // A row switched into use after the refresh follows the links.
    tableOf(dev1, T::Master)->row(1)->setValueByName("_use", ExtQVariant(true));
    // The row joins at the end, as "a, c, b", and not at its place in the master table, since the
    // lists already held the other two.
    EXPECT_EQ(texts(tagList(plc), "id_signal"), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(texts(tableOf(s1, T::Slave), "name"), (QStringList{"a", "c", "b"}));
}

// A signal name holding "#" keeps its whole text in the tag list, its key
// and unique number, and the slave tables; renamed and dropped it follows.
TEST_F(DeviceLists, SignalNamesWithHashReachTheListsWhole)
{
    // Keys join path and name with "#", so a name holding that character tests that nothing cuts a
    // key at the wrong place.
    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* dev1 = masterDevice(line(protocol(plc, "modbus_m"), "i1"), "dev1",
                                           {{true, "gate#2"}, {true, "a"}, {true, "#b"}});
    ConfigurationItem* s1 = slaveDevice(line(protocol(plc, "IEC104_s"), "i1"), "s1");

    // The second refresh matters: it has to find the existing rows again by key. A key cut at the
    // last "#" would turn "gate#2" into "2" and miss its row.
    model.refreshAllDeviceLists();
    model.refreshAllDeviceLists();
    EXPECT_EQ(listKeys(tagList(plc), "id_signal"),
              (QStringList{dev1Master + "#gate#2", dev1Master + "#a", dev1Master + "##b"}));
    EXPECT_EQ(TagListModel::tagKey(tagList(plc)->row(0).get()), dev1Master + "#gate#2");
    // The pool hands out the number by tag key. Looking it up under the whole key has to give the
    // number that stands in the row.
    const int unique = tagList(plc)->row(0)->valueByName("unique").scalar.toInt();
    EXPECT_GE(unique, 0);
    EXPECT_EQ(model.uniqueIdPool->uniqueForTag(dev1Master + "#gate#2"), unique);
    EXPECT_EQ(texts(tableOf(s1, T::Slave), "name"), (QStringList{"gate#2", "a", "#b"}));

    DeviceTable* master = tableOf(dev1, T::Master);
    // No refresh follows: the new name has to travel over the links to both lists and stay in the
    // same position.
    master->row(0)->setValueByName("name", ExtQVariant("gate#3"));
    EXPECT_EQ(texts(tagList(plc), "id_signal"), (QStringList{"gate#3", "a", "#b"}));
    EXPECT_EQ(texts(tableOf(s1, T::Slave), "name"), (QStringList{"gate#3", "a", "#b"}));
    master->row(0)->setValueByName("_use", ExtQVariant(false));
    EXPECT_EQ(texts(tagList(plc), "id_signal"), (QStringList{"a", "#b"}));
}

// A soft row stands in one of two places: in the tag list while it is in use, in the node's
// external tags while it is not. Switching "y" into use moves it from one to the other without a
// refresh.
TEST_F(DeviceLists, LogicNodeSoftRowsSplitBetweenTagListAndExternalTags)
{
    ConfigurationItem* plc = controller("plc1");
    ExtQVariant record;
    record["table-soft"] = tableDocument({"_use", "name"}, {{true, "x"}, {false, "y"}});
    ConfigurationItem* node = logicNode(plc, "n1", record);

    model.refreshAllDeviceLists();
    EXPECT_EQ(texts(tagList(plc), "id_signal"), QStringList{"x"});
    EXPECT_EQ(texts(tableOf(node, T::SoftExternal), "name"), QStringList{"y"});

    tableOf(node, T::Soft)->row(1)->setValueByName("_use", ExtQVariant(true));
    EXPECT_EQ(texts(tagList(plc), "id_signal"), (QStringList{"x", "y"}));
    EXPECT_TRUE(texts(tableOf(node, T::SoftExternal), "name").isEmpty());
}

// Check 1 keeps the rows of disabled items out of the tag list; the slave
// tables (check 0) still offer them. A controller's own flag counts for neither.
TEST_F(DeviceLists, DisabledItemsLeaveTagListButStayInSlaveTables)
{
    // The values serve as indexes into the array of items further down, so both have to keep the
    // same order.
    enum Level { Device, Interface, Protocol, Controller };
    const struct
    {
        const char* what;
        Level level;
        bool inTagList;
    } cases[] = {
        {"device", Device, false},
        {"interface", Interface, false},
        {"protocol", Protocol, false},
        {"controller", Controller, true},
    };
    for (const auto& c : cases) {
        // Disabling before the first refresh checks that the rows are never added; disabling after
        // it checks that rows already listed are taken out.
        for (bool beforeRefresh : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (beforeRefresh ? " before refresh" : " after refresh"));
            // A new tree for each round, so no disabled flag or link carries over.
            TreeModelConfiguration tree(nullptr, nullptr, nullptr);
            tree.definitions = manager->itemConfigManager();
            auto make = [&](ConfigurationItem* parent, int kind, const QString& definition, const QString& id,
                            const QString& protocolId, ExtQVariant record = ExtQVariant()) {
                ConfigurationItem* item = tree.insertItem(definition, kind, parent);
                record["id"] = ExtQVariant(id);
                item->importFromVariant(record);
                item->setValue("protocol", protocolId);
                return item;
            };
            ConfigurationItem* plc = make(nullptr, T::KindController, "plc", "plc1", QString());
            ConfigurationItem* modbus = make(plc, T::KindProtocol, "modbus_m", "modbus_m", "modbus_m");
            ConfigurationItem* iface = make(modbus, T::KindInterface, "modbus_m", "i1", "modbus_m");
            ExtQVariant devRecord;
            devRecord["device"] = ExtQVariant("_");
            devRecord["table-master"] = signalTable({{true, "a"}});
            ConfigurationItem* dev =
                make(iface, T::KindDevice, "modbus_m-confTpl", "dev1", "modbus_m", devRecord);
            ConfigurationItem* slaveProto = make(plc, T::KindProtocol, "IEC104_s", "IEC104_s", "IEC104_s");
            ConfigurationItem* slaveIface = make(slaveProto, T::KindInterface, "IEC104_s", "i1", "IEC104_s");
            ConfigurationItem* s1 = make(slaveIface, T::KindDevice, "IEC104_s", "s1", "IEC104_s");

            // In the order of the enum: Device, Interface, Protocol, Controller.
            ConfigurationItem* disabled[] = {dev, iface, modbus, plc};
            if (!beforeRefresh)
                tree.refreshAllDeviceLists();
            disabled[c.level]->setEnabled(false);
            tree.refreshAllDeviceLists();

            // Disabling the interface or the protocol has to count for the device below it,
            // although the device's own flag stays set.
            const QStringList expected = c.inTagList ? QStringList{"a"} : QStringList{};
            EXPECT_EQ(texts(plc->attached<TagListModel>()->deviceTable(), "id_signal"), expected);
            EXPECT_EQ(texts(tableOf(s1, T::Slave), "name"), QStringList{"a"});
        }
    }
}

// --- templates ------------------------------------------------------------------------

TEST_F(DeviceLists, TemplateLookUpIgnoresCaseAndProtocolMatters)
{
    // "_" exists here as a real template, to show that a device with the value "_" still does not
    // take it. "meter" belongs to another protocol and must not be found from modbus_m.
    ConfigurationItem* relay = deviceTemplate("modbus_m", "relay", {{true, "r1"}, {true, "r2"}});
    ConfigurationItem* underscore = deviceTemplate("modbus_m", "_", {{true, "u1"}});
    deviceTemplate("IEC104_m", "meter", {{true, "m1"}});
    ASSERT_EQ(underscore->id(), "_");

    ConfigurationItem* plc = controller("plc1");
    ConfigurationItem* iface = line(protocol(plc, "modbus_m"), "i1");
    const struct
    {
        const char* device;
        ConfigurationItem* expected;
    } cases[] = {
        {"relay", relay},
        {"RELAY", relay},
        {"Relay", relay},
        {"_", nullptr},      // carries its own tables, even beside a template named "_"
        {"meter", nullptr},  // a template of another protocol
        {"missing", nullptr},
        {"", nullptr},
    };
    // The devices are named d0 to d6 by their position, which ties each one to its case in the
    // check below.
    QList<ConfigurationItem*> devices;
    for (const auto& c : cases)
        devices << templatedDevice(iface, QStringLiteral("d%1").arg(devices.size()), c.device);

    model.refreshAllDeviceLists();
    for (int i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(cases[i].device);
        EXPECT_EQ(devices.at(i)->templateItem(), cases[i].expected);
        // A device without a template has a master table too, but an empty one.
        const QStringList rows = texts(tableOf(devices.at(i), T::Master), "name");
        EXPECT_EQ(rows, cases[i].expected ? (QStringList{"r1", "r2"}) : QStringList{});
    }
    // The template's rows reach the tag list through the device's table.
    EXPECT_EQ(tagList(plc)->rowCount(), 6);
}

// A logic node looks for its template among the devices of the global declarations item, and that
// item has to have the id "global". With "global2" the same device is not found. "Lt1" and "lt1"
// both find "LT1".
TEST_F(DeviceLists, LogicNodeTemplateComesFromGlobalDeclarations)
{
    const struct
    {
        const char* globalId;
        const char* nodeProtocol;
        const char* device;
        bool found;
    } cases[] = {
        {"global", "logicNode-device", "Lt1", true},
        {"global", "logicNode-device", "lt1", true},
        {"global", "logicNode-device", "lt2", false},
        {"global2", "logicNode-device", "lt1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.globalId) + " " + c.device);
        // The shipped definitions carry no "logicNode-template" device; a
        // project's own definitions may.
        TreeItemConfig templateDefinition(T::KindDevice, nullptr);
        // Declared before the tree, so it is still there when the tree and the item that uses it
        // are destroyed.
        templateDefinition.setupReservedFields();
        TreeModelConfiguration tree(nullptr, nullptr, nullptr);
        ConfigurationItem* plc = addController(tree);
        ConfigurationItem* global = tree.insertItem("globalDeclarations", T::KindGlobalDeclarations, nullptr);
        global->setValue("id", QString::fromLatin1(c.globalId));
        // Inserted without a definition name and given one afterwards. The definition comes before
        // the values, as it holds the reserved fields, such as the id, that they go into.
        ConfigurationItem* templ = tree.insertItem(QString(), T::KindDevice, global);
        templ->setDefinition(&templateDefinition);
        templ->setValue("id", "LT1");
        templ->setValue("protocol", "logicNode-template");
        ConfigurationItem* node = tree.insertItem("logicNode", T::KindLogicNode, plc);
        node->setValue("protocol", QString::fromLatin1(c.nodeProtocol));
        node->setValue("device", QString::fromLatin1(c.device));
        // Guards the set-up: if these values had not been stored, the cases that expect no
        // template would pass for the wrong reason.
        ASSERT_EQ(templ->value("protocol").toString(), "logicNode-template");
        ASSERT_EQ(node->value("device").toString(), QString::fromLatin1(c.device));

        tree.refreshAllDeviceLists();
        EXPECT_EQ(node->templateItem(), c.found ? templ : nullptr);
    }
}

// --- slave tables ---------------------------------------------------------------------

// A slave row that no master row accounts for goes at the next refresh,
// unless it holds data of its own; a load reports what went.
TEST_F(DeviceLists, SlaveRowWithoutMasterRowGoesAndIsReportedOnlyWhileLoading)
{
    // Both rounds use the fixture's model, so they take different controllers and refresh only
    // their own.
    for (bool loading : {true, false}) {
        SCOPED_TRACE(loading ? "loading" : "editing");
        ConfigurationItem* plc = controller(loading ? "plc1" : "plc2");
        ConfigurationItem* dev =
            masterDevice(line(protocol(plc, "modbus_m"), "i1"), "dev1", {{true, "a"}, {true, "b"}});
        const QString master = tableOf(dev, T::Master)->path();
        ExtQVariant record;
        // "gone" and "kept" have no master row. "kept" holds an address, which counts as data of
        // its own, so only "gone" may be dropped.
        record["table-slave"] = tableDocument({"_conf", "name", "adress1"},
                                              {{master, "a", QVariant()},
                                               {master, "gone", QVariant()},
                                               {master, "kept", 7},
                                               {master, "b", QVariant()}});
        ConfigurationItem* s1 = slaveDevice(line(protocol(plc, "IEC104_s"), "i1"), "s1", record);
        // The shipped slave tables store "_conf" as a non-primary cell, which
        // makes every stored row the user's; a definition may mark it primary.
        DeviceTable* slave = tableOf(s1, T::Slave);
        // Without this, the stored "_conf" would itself count as the user's data and "gone" would
        // stay.
        slave->primaryColumns[slave->columnIndex("_conf")] = true;

        QSignalSpy messages(&model, &TreeModelConfiguration::Message);
        // The flag is raised around the refresh alone; it is what decides whether dropped rows are
        // reported.
        model.setLoading(loading);
        model.refreshAllDeviceLists(plc);
        model.setLoading(false);
        EXPECT_EQ(texts(slave, "name"), (QStringList{"a", "kept", "b"}));
        if (loading) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages.at(0).at(0).toString(), "Rows removed from table: /plc1/IEC104_s/i1/s1");
            // The text names the dropped row by its key: master path, "#", signal name.
            EXPECT_EQ(messages.at(0).at(1).toString(), master + "#gone");
            EXPECT_EQ(messages.at(0).at(2).toInt(), 5);
        } else {
            EXPECT_EQ(messages.size(), 0);
        }

        // A master row that goes takes its slave row along, silently.
        messages.clear();
        // Drops row "a" of the master. Its slave row has no address, so it goes too, while "kept"
        // stays on account of its 7.
        tableOf(dev, T::Master)->removeRows(0, 1, false);
        model.refreshAllDeviceLists(plc);
        EXPECT_EQ(texts(slave, "name"), (QStringList{"kept", "b"}));
        EXPECT_EQ(messages.size(), 0);
    }
}

// A controller's tables are linked to its slave tables right after its tag
// list unless a slave table has an insert hook or dependants of its own; both
// ways give the same lists, links and order of links, and the same reports.
TEST_F(DeviceLists, SlaveLinksMadeAlongsideTheTagListEqualThoseMadeAfterIt)
{
    // Builds the same controller under the given id, refreshes it as a load would and returns what
    // can be observed as a list of texts. The two runs differ in the id and in the hook.
    auto run = [&](const QString& plcId, bool withHook) {
        ConfigurationItem* plc = controller(plcId);
        ConfigurationItem* i1 = line(protocol(plc, "modbus_m"), "i1");
        // "a" stands twice in this table and "c" in both devices. The slave table is expected to
        // list the repeated "a" once, but "c" once for each master table.
        ConfigurationItem* dev1 = masterDevice(i1, "dev1", {{true, "a"}, {false, "b"}, {true, "c"}, {true, "a"}});
        ConfigurationItem* dev2 = masterDevice(i1, "dev2", {{true, "c"}, {true, "d"}});
        const QString master1 = tableOf(dev1, T::Master)->path();
        const QString master2 = tableOf(dev2, T::Master)->path();
        ExtQVariant record;
        // The stored rows begin with the second device and mix in one without a master row, so the
        // resulting order depends on how stored and new rows are merged.
        record["table-slave"] = tableDocument({"_conf", "name", "adress1"},
                                              {{master2, "d", QVariant()},
                                               {master1, "gone", QVariant()},
                                               {master1, "c", 5},
                                               {master1, "kept", 7}});
        ConfigurationItem* slaveLine = line(protocol(plc, "IEC104_s"), "i1");
        ConfigurationItem* s1 = slaveDevice(slaveLine, "s1", record);
        ConfigurationItem* s2 = slaveDevice(slaveLine, "s2");
        for (ConfigurationItem* slaveItem : {s1, s2}) {
            DeviceTable* slave = tableOf(slaveItem, T::Slave);
            slave->primaryColumns[slave->columnIndex("_conf")] = true;
        }
        // The hook accepts every row and so changes no content. Its mere presence on one slave
        // table is what makes the refresh link the slave tables after the tag list.
        if (withHook)
            tableOf(s2, T::Slave)->setColumnCheck(tableOf(s2, T::Slave)->insertHookKey, [](DeviceTableRow*) {
                return true;
            });

        QSignalSpy messages(&model, &TreeModelConfiguration::Message);
        model.setLoading(true);
        model.refreshAllDeviceLists(plc);
        model.setLoading(false);

        // Everything that can tell the two apart, the controller's id left out.
        QStringList seen;
        for (const QList<QVariant>& message : qAsConst(messages))
            seen << message.at(0).toString() + " | " + message.at(1).toString() + " | " + message.at(2).toString();
        seen << listKeys(tagList(plc), "id_signal");
        for (ConfigurationItem* slaveItem : {s1, s2}) {
            const DeviceTable* slave = tableOf(slaveItem, T::Slave);
            seen << slave->path() + ": " + texts(slave, "name").join(',') + " / " + texts(slave, "_conf").join(',');
            // Owners are listed in their stored order, so a different order of linking would show
            // as a difference, not just a missing link.
            for (const auto& owner : slave->ownerLinks())
                seen << slave->path() + " mirrors " + owner.first->path();
        }
        for (ConfigurationItem* dev : {dev1, dev2}) {
            const DeviceTable* masterTable = tableOf(dev, T::Master);
            // The same links seen from the other side, again in order.
            for (const TableLink* link : masterTable->dependantLinks())
                seen << masterTable->path() + " -> " + link->dependant->path();
            for (const DeviceTableRowPtr& r : masterTable->rows()) {
                // The count at the end tells how many rows of the other table mirror this one,
                // which would reveal doubles.
                for (const auto& entry : r->dependants)
                    seen << r->key() + " mirrored in " + entry.first->path() + " x" + QString::number(entry.second.size());
            }
        }
        // Replaces the controller's id with "plc" in all the texts, so that the two runs can be
        // compared word for word.
        return seen.replaceInStrings(plcId, QStringLiteral("plc"));
    };
    const QStringList alongside = run(QStringLiteral("plc1"), false);
    const QStringList after = run(QStringLiteral("plc2"), true);
    EXPECT_EQ(alongside, after);
    // The case holds what it is meant to: a report, rows of both slave tables.
    EXPECT_TRUE(alongside.first().startsWith("Rows removed from table: /plc/IEC104_s/i1/s1"));
    // s2 starts without rows, so its content comes wholly from the links: "a" and "c" of dev1,
    // then "c" and "d" of dev2.
    EXPECT_TRUE(alongside.contains("/plc/IEC104_s/i1/s2%table-slave: a,c,c,d / "
                                   "/plc/modbus_m/i1/dev1%table-master,/plc/modbus_m/i1/dev1%table-master,"
                                   "/plc/modbus_m/i1/dev2%table-master,/plc/modbus_m/i1/dev2%table-master"))
        << alongside.join('\n').toStdString();
}

// A refresh reconciles only lists that can have changed; whatever changed
// since the last one is still reconciled at the next.
TEST_F(DeviceLists, ChangesAfterARefreshAreReconciledAtTheNext)
{
    // Each case makes one change behind the back of the last refresh; the next one has to notice
    // it.
    const struct
    {
        const char* what;
        std::function<void(DeviceTable* master, DeviceTable* slave)> change;
    } cases[] = {
        {"foreign row added to the slave table",
         [](DeviceTable*, DeviceTable* slave) {
             // The row names a real master table but a signal "x" that the table lacks, so the
             // refresh has to remove it again.
             ExtQVariant cells;
             cells["_conf"] = ExtQVariant(dev1Master);
             cells["name"] = ExtQVariant("x");
             slave->insertRow(-1)->importFromVariant(cells);
         }},
        {"own value of an orphan row cleared",
         [](DeviceTable*, DeviceTable* slave) {
             DeviceTableRowPtr orphan = slave->row(1);
             ASSERT_EQ(orphan->valueByName("name").scalar.toString(), "orphan");
             // The address was what kept the orphan in the table. Once it is cleared, nothing
             // speaks for the row any more.
             orphan->setValueByName("adress1", ExtQVariant());
         }},
        {"master row dropped without announcement",
         [](DeviceTable* master, DeviceTable*) { master->removeRows(0, 1, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TreeModelConfiguration tree(nullptr, nullptr, nullptr);
        ConfigurationItem* plc = addController(tree, "plc1");
        ConfigurationItem* modbus = tree.insertItem("modbus_m", T::KindProtocol, plc);
        modbus->setValue("protocol", "modbus_m");
        ConfigurationItem* iface = tree.insertItem("modbus_m", T::KindInterface, modbus);
        iface->setValue("id", "i1");
        ConfigurationItem* dev = tree.insertItem("modbus_m-confTpl", T::KindDevice, iface);
        ExtQVariant devRecord;
        devRecord["id"] = ExtQVariant("dev1");
        devRecord["device"] = ExtQVariant("_");
        devRecord["table-master"] = signalTable({{true, "a"}, {true, "b"}});
        dev->importFromVariant(devRecord);
        ConfigurationItem* slaveProto = tree.insertItem("IEC104_s", T::KindProtocol, plc);
        slaveProto->setValue("protocol", "IEC104_s");
        ConfigurationItem* s1 = tree.insertItem("IEC104_s", T::KindDevice,
                                                tree.insertItem("IEC104_s", T::KindInterface, slaveProto));
        ExtQVariant slaveRecord;
        // "orphan" has no master row and stays because of its 9. "b" is not stored and has to be
        // added by the first refresh.
        slaveRecord["table-slave"] =
            tableDocument({"_conf", "name", "adress1"}, {{dev1Master, "a", QVariant()}, {dev1Master, "orphan", 9}});
        s1->importFromVariant(slaveRecord);
        DeviceTable* slave = tableOf(s1, T::Slave);
        slave->primaryColumns[slave->columnIndex("_conf")] = true;

        // Refreshing twice leaves the lists settled, so that the change made below is the only
        // reason for the third refresh to reconcile anything.
        tree.refreshAllDeviceLists();
        tree.refreshAllDeviceLists();
        ASSERT_EQ(texts(slave, "name"), (QStringList{"a", "orphan", "b"}));
        c.change(tableOf(dev, T::Master), slave);
        tree.refreshAllDeviceLists();
        // The starting order is also the expected result for the foreign row: "x" was added and
        // must be gone.
        QStringList expected{"a", "orphan", "b"};
        if (QByteArray(c.what).startsWith("own value"))
            expected.removeAll("orphan");
        // The master row was removed without its dependants being told, so "a" is still in the
        // slave table until the refresh compares the two.
        if (QByteArray(c.what).startsWith("master row"))
            expected.removeAll("a");
        EXPECT_EQ(texts(slave, "name"), expected);
    }
}

// --- message tables -------------------------------------------------------------------

TEST_F(DeviceLists, MessageTablesGoToMessageListAndToTheMessageDeviceIfAny)
{
    // The tree is the same in both rounds, apart from the message device.
    for (bool withMessageDevice : {false, true}) {
        SCOPED_TRACE(withMessageDevice ? "with message_m device" : "without message_m device");
        TreeModelConfiguration tree(nullptr, nullptr, nullptr);
        ConfigurationItem* plc = addController(tree, "plc1");
        ConfigurationItem* node = tree.insertItem("logicNode", T::KindLogicNode, plc);
        ExtQVariant nodeRecord;
        nodeRecord["id"] = ExtQVariant("n1");
        nodeRecord["table-messages"] = tableDocument({"name"}, {{"m1"}, {"m2"}});
        node->importFromVariant(nodeRecord);
        node->setValue("protocol", "logicNode");
        ConfigurationItem* messageDevice = nullptr;
        if (withMessageDevice) {
            ConfigurationItem* proto = tree.insertItem("message_m", T::KindProtocol, plc);
            proto->setValue("protocol", "message_m");
            ConfigurationItem* iface = tree.insertItem("message_m", T::KindInterface, proto);
            messageDevice = tree.insertItem("message_m", T::KindDevice, iface);
            messageDevice->setValue("protocol", "message_m");
        }

        tree.refreshAllDeviceLists();
        // Without a message device there is no table to point to, and the look-up has to give
        // null.
        const DeviceTable* expectedTable = messageDevice ? tableOf(messageDevice, T::MessageProtocol) : nullptr;
        EXPECT_EQ(tree.messageTable(plc), expectedTable);
        const QString path = tableOf(node, T::Messages)->path();
        // The two rows come from the same table, so its path appears twice. The message list gets
        // them in both rounds; the device is an additional target and not a replacement.
        EXPECT_EQ(texts(plc->attached<MessageListModel>()->deviceTable(), "id_device"), (QStringList{path, path}));
        if (messageDevice) {
            EXPECT_EQ(tableOf(messageDevice, T::MessageProtocol)->rowCount(), 2);
        }
        // Message rows never reach the tag list.
        EXPECT_EQ(plc->attached<TagListModel>()->deviceTable()->rowCount(), 0);
    }
}

// --- reference updates ----------------------------------------------------------------

// Renaming an item rewrites the device_id cells of its controller that name
// it or lie below it, and nothing that only shares a prefix.
TEST_F(DeviceLists, InterfaceRenameRewritesDeviceReferencesOfItsControllerOnly)
{
    // Three of these are to change when "i1" becomes "i2": the item's own path, a path that goes
    // on with "/" and one that goes on with "%". "i10" and "i1x" merely begin with the same
    // characters, and the last belongs to another controller.
    const QStringList references{
        "/plc1/modbus_m/i1/dev1", "/plc1/modbus_m/i10/dev1", "/plc1/modbus_m/i1", "/plc1/modbus_m/i1%table-master",
        "/plc1/modbus_m/i1x/dev1", "/plc2/modbus_m/i1/dev1",
    };
    // Soft rows out of use are the node's external tags; each names a device.
    auto externalTable = [&] {
        QList<QVariantList> softRows;
        QList<QVariantList> externalRows;
        for (const QString& reference : references) {
            // The soft row and the external row of a reference share a name, "t0", "t1" and so on,
            // which is how they belong together. The soft row is not in use, so its external row
            // remains after the refresh.
            const QString name = QStringLiteral("t%1").arg(softRows.size());
            softRows.append(QVariantList{false, name});
            externalRows.append(QVariantList{name, reference});
        }
        ExtQVariant record;
        record["table-soft"] = tableDocument({"_use", "name"}, softRows);
        record["table-soft-external"] = tableDocument({"name", "device_id"}, externalRows);
        return record;
    };
    ConfigurationItem* plc1 = controller("plc1");
    ConfigurationItem* modbus = protocol(plc1, "modbus_m");
    ConfigurationItem* i1 = line(modbus, "i1");
    masterDevice(i1, "dev1", {{true, "a"}});
    line(modbus, "i10");
    ConfigurationItem* node1 = logicNode(plc1, "n1", externalTable());
    ConfigurationItem* plc2 = controller("plc2");
    // The second controller holds the very same references, including those that start with
    // "/plc1". They must stay, because only the controller of the renamed item is rewritten.
    ConfigurationItem* node2 = logicNode(plc2, "n1", externalTable());
    model.refreshAllDeviceLists();

    // Renames through the model, as an edit in the tree would, and not by setting the value on the
    // item. No refresh follows.
    ASSERT_TRUE(model.setData(model.indexFromItem(i1), "i2"));

    EXPECT_EQ(texts(tableOf(node1, T::SoftExternal), "device_id"),
              (QStringList{"/plc1/modbus_m/i2/dev1", "/plc1/modbus_m/i10/dev1", "/plc1/modbus_m/i2",
                           "/plc1/modbus_m/i2%table-master", "/plc1/modbus_m/i1x/dev1", "/plc2/modbus_m/i1/dev1"}));
    EXPECT_EQ(texts(tableOf(node2, T::SoftExternal), "device_id"), references);
    // The key in the tag list contains the table's path, so it has to follow the rename too.
    EXPECT_EQ(listKeys(tagList(plc1), "id_signal"), QStringList{"/plc1/modbus_m/i2/dev1%table-master#a"});
}

// Calls the slot directly, without renaming anything, so the tree holds only "/plc1/p/i1" whatever
// the paths say. An old path that still names an item must not be rewritten, since references to
// it are still right.
TEST_F(DeviceLists, IdPathSlotRewritesOnlyWhenTheOldPathIsGone)
{
    // One cell for a path that no longer exists, one for an item that does, one for a controller
    // under its old id.
    const QStringList cells{"/plc1/p/gone/dev1", "/plc1/p/i1/dev1", "/plc0/p/i1/dev1"};
    const struct
    {
        const char* what;
        const char* oldPath;
        const char* newPath;
        QStringList expected;
    } cases[] = {
        {"renamed interface", "/plc1/p/gone", "/plc1/p/i2", {"/plc1/p/i2/dev1", cells.at(1), cells.at(2)}},
        {"renamed controller", "/plc0", "/plc1", {cells.at(0), cells.at(1), "/plc1/p/i1/dev1"}},
        {"old path still names an item", "/plc1/p/i1", "/plc1/p/i2", cells},
        {"empty old path", "", "/plc1/p/i2", cells},
        {"empty new path", "/plc1/p/gone", "", cells},
        {"another controller", "/plc1/p/gone", "/plc9/p/i2", cells},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TreeModelConfiguration tree(nullptr, nullptr, nullptr);
        ConfigurationItem* plc = addController(tree, "plc1");
        ConfigurationItem* proto = tree.insertItem("modbus_m", T::KindProtocol, plc);
        // The id differs from the definition's name, which keeps the paths in the cases short.
        proto->setValue("id", "p");
        tree.insertItem("modbus_m", T::KindInterface, proto)->setValue("id", "i1");
        ConfigurationItem* node = tree.insertItem("logicNode", T::KindLogicNode, plc);
        ExtQVariant record;
        record["id"] = ExtQVariant("n1");
        QList<QVariantList> rows;
        for (const QString& cell : cells)
            rows.append(QVariantList{QStringLiteral("t%1").arg(rows.size()), cell});
        record["table-soft-external"] = tableDocument({"name", "device_id"}, rows);
        node->importFromVariant(record);

        // The new path also decides which controller is searched: "/plc9" names none in this tree,
        // so nothing changes even though "/plc1/p/gone" is indeed gone.
        tree.ConfIdPathChanged(1, QString::fromLatin1(c.oldPath), QString::fromLatin1(c.newPath));
        EXPECT_EQ(texts(tableOf(node, T::SoftExternal), "device_id"), c.expected);
    }
}

// Template renames reach the devices of the template's protocol only; ids
// compare without case, as the look-up does.
TEST_F(DeviceLists, TemplateRenameUpdatesDevicesOfItsProtocol)
{
    // A path such as "/modbus_m/t1" limits the rename to one protocol; a plain "t1" applies to all
    // of them. "t10" only begins with the old id and never changes, nor does "_".
    const struct
    {
        const char* what;
        const char* oldId;
        const char* newId;
        const char* expected; // device values of dA dB dC dD dE after the rename
    } cases[] = {
        {"id path of the templates model", "/modbus_m/t1", "/modbus_m/t2", "t2 t2 t1 t10 _"},
        {"protocol in another case", "/MODBUS_M/T1", "/MODBUS_M/t2", "t2 t2 t1 t10 _"},
        {"other protocol", "/IEC104_m/t1", "/IEC104_m/t2", "t1 T1 t2 t10 _"},
        {"plain id: every protocol", "t1", "t2", "t2 t2 t2 t10 _"},
        {"empty old id", "", "t2", "t1 T1 t1 t10 _"},
        {"empty new id", "/modbus_m/t1", "", "t1 T1 t1 t10 _"},
        {"\"_\" is no template", "_", "t3", "t1 T1 t1 t10 _"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TreeModelConfiguration tree(nullptr, nullptr, nullptr);
        ConfigurationItem* plc = addController(tree);
        QList<ConfigurationItem*> devices;
        // Makes the protocol and its interface on first use and finds them afterwards, so the
        // modbus_m devices are siblings under one interface.
        auto device = [&](const QString& protocolId, const QString& templ) {
            ConfigurationItem* proto = plc->findChild(protocolId);
            if (!proto) {
                proto = tree.insertItem(protocolId, T::KindProtocol, plc);
                proto->setValue("protocol", protocolId);
                tree.insertItem(protocolId, T::KindInterface, proto)->setValue("protocol", protocolId);
            }
            ConfigurationItem* dev = tree.insertItem(protocolId, T::KindDevice, proto->childAt(0));
            dev->setValue("protocol", protocolId);
            dev->setValue("device", templ);
            devices << dev;
        };
        // dA to dE in this order: two spellings of the same template, the same id under another
        // protocol, a longer id, and a device with its own tables.
        device("modbus_m", "t1");
        device("modbus_m", "T1");
        device("IEC104_m", "t1");
        device("modbus_m", "t10");
        device("modbus_m", "_");

        // Called directly with the old and the new id; the tree has no templates model, so just
        // the stored values are at work.
        tree.templateIdChanged(2, QString::fromLatin1(c.oldId), QString::fromLatin1(c.newId));
        QStringList values;
        for (ConfigurationItem* dev : qAsConst(devices))
            values << dev->value("device").toString();
        EXPECT_EQ(values.join(' '), QString::fromLatin1(c.expected));
    }
}

// Slave rows name their master table by path. A move or a rename carries
// them along with every cell; another device that held the device's path on
// the way (a move onto a taken id, then renumbered) keeps its own rows.
TEST_F(DeviceLists, SlaveRowsFollowAMovedOrRenamedDeviceWithTheirCells)
{
    enum Change { Rename, Move, MoveOntoTakenId, InterfaceRename };
    const struct
    {
        const char* what;
        Change change;
        // "plcN" stands for the controller's id, which differs from case to case and is filled in
        // below.
        const char* newMaster;
    } cases[] = {
        {"device renamed", Rename, "/plcN/modbus_m/i1/dev9%table-master"},
        {"device moved", Move, "/plcN/modbus_m/i2/dev1%table-master"},
        {"device moved onto a taken id", MoveOntoTakenId, "/plcN/modbus_m/i2/dev2%table-master"},
        {"interface renamed", InterfaceRename, "/plcN/modbus_m/i7/dev1%table-master"},
    };
    // The cases share one model, and the number gives each its own controller, "plc0", "plc1" and
    // so on, so their paths never meet.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString plcId = QStringLiteral("plc%1").arg(round++);
        ConfigurationItem* plc = controller(plcId);
        ConfigurationItem* modbus = protocol(plc, "modbus_m");
        ConfigurationItem* i1 = line(modbus, "i1");
        ConfigurationItem* i2 = line(modbus, "i2");
        ConfigurationItem* dev1 = masterDevice(i1, "dev1", {{true, "a"}, {true, "b"}});
        // A second "dev1" on the other interface. Moving the first one there gives both the same
        // path until the moved one is renumbered, and that is the moment at which rows could be
        // mixed up.
        if (c.change == MoveOntoTakenId)
            masterDevice(i2, "dev1", {{true, "a"}});
        ConfigurationItem* s1 = slaveDevice(line(protocol(plc, "IEC104_s"), "i1"), "s1");
        model.refreshAllDeviceLists(plc);
        DeviceTable* slave = tableOf(s1, T::Slave);
        const QString oldMaster = "/" + plcId + "/modbus_m/i1/dev1%table-master";
        const QString other = "/" + plcId + "/modbus_m/i2/dev1%table-master";
        // The first two slave rows come from the device under test; in the case with the taken id,
        // a third comes from the other device.
        const int ours = 2;
        ASSERT_GE(slave->rowCount(), ours);
        ASSERT_EQ(texts(slave, "_conf").mid(0, ours), (QStringList{oldMaster, oldMaster}));

        // The user's edits: one through the table model (recorded for undo),
        // one on the other device's row.
        DeviceTableModel* slaveModel = s1->tableModel(T::Slave);
        // The table and its model count columns differently, so the table's column has to be
        // translated before an index can be made.
        const int addressColumn = slaveModel->visibleColumn(slave->columnIndex("adress1"));
        ASSERT_GE(addressColumn, 0);
        ASSERT_TRUE(slaveModel->setData(slaveModel->index(0, addressColumn), 7, Qt::EditRole));
        slave->row(1)->setValueByName("comment", ExtQVariant("x"));
        // Gives the other device's row a value of its own, so that the check notices if the row is
        // replaced or credited to the wrong master.
        if (c.change == MoveOntoTakenId)
            slave->row(2)->setValueByName("adress1", ExtQVariant(3));
        // Holds on to the row object itself. Comparing it later shows that the row was changed in
        // place and not dropped and made again with the same cells.
        const DeviceTableRowPtr first = slave->row(0);

        // A move as the "Move to" command does it: reparent, then renumber.
        auto moveDevice = [&](ConfigurationItem* target, const QString& id) {
            // Has to be read before the move, since the path changes with the parent.
            const QString from = dev1->idPath(0);
            if (!model.reparentItem(dev1, target))
                return false;
            if (id != dev1->id())
                dev1->setValue("id", id);
            // Sent once, after both steps, with the first and the final path. The path held in
            // between, which belongs to the other device, is not mentioned.
            emit model.idPathChanged(model.modelType, from, dev1->idPath(0));
            return true;
        };
        // Makes the change or takes it back, so the same checks can run in both directions.
        auto change = [&](bool back) {
            switch (c.change) {
            case Rename:
                return model.setData(model.indexFromItem(dev1), back ? "dev1" : "dev9");
            case Move:
                return moveDevice(back ? i1 : i2, "dev1");
            case MoveOntoTakenId:
                // "dev1" is taken under i2, so pastedId() has to find a free id; the case expects
                // "dev2". On the way back the name is free again under i1.
                return moveDevice(back ? i1 : i2, back ? QString("dev1") : CommonTreeModel::pastedId(i2, "dev1"));
            case InterfaceRename:
                return model.setData(model.indexFromItem(i1), back ? "i1" : "i7");
            }
            return false;
        };
        ASSERT_TRUE(change(false));
        model.refreshAllDeviceLists(plc);

        // Turns "/plcN/modbus_m/i1/dev9%table-master" into the path for this round's controller.
        const QString moved = QString::fromLatin1(c.newMaster).replace("plcN", plcId);
        QStringList confs{moved, moved};
        QStringList names{"a", "b"};
        QStringList addresses{"7", ""};
        // The other device's row still names "dev1" under i2 and keeps its 3: it must not follow
        // the one that moved away.
        if (c.change == MoveOntoTakenId) {
            confs << other;
            names << "a";
            addresses << "3";
        }
        EXPECT_EQ(texts(slave, "_conf"), confs);
        EXPECT_EQ(texts(slave, "name"), names);
        EXPECT_EQ(texts(slave, "adress1"), addresses);
        EXPECT_EQ(slave->row(1)->valueByName("comment").scalarText(), "x");
        // Compares the pointers, not the cells.
        EXPECT_EQ(slave->row(0), first);

        // The table's undo still reaches the edited row; redo puts it back.
        ASSERT_TRUE(slaveModel->data(QModelIndex(), CanUndoRole).toBool());
        // Undo and redo are requested by writing to an invalid index with a special role.
        slaveModel->setData(QModelIndex(), QVariant(), UndoRole);
        EXPECT_EQ(slave->row(0)->valueByName("adress1").scalarText(), "");
        // Undo takes back the address alone. The path was changed afterwards by the rename or move
        // and has to stay new.
        EXPECT_EQ(slave->row(0)->valueByName("_conf").scalarText(), moved);
        slaveModel->setData(QModelIndex(), QVariant(), RedoRole);
        EXPECT_EQ(slave->row(0)->valueByName("adress1").scalarText(), "7");

        // Going back restores the old path on the same rows, cells kept.
        ASSERT_TRUE(change(true));
        model.refreshAllDeviceLists(plc);
        // Only the first two rows go back; the row of the other device, where there is one, was
        // never changed.
        confs[0] = confs[1] = oldMaster;
        EXPECT_EQ(texts(slave, "_conf"), confs);
        EXPECT_EQ(texts(slave, "adress1"), addresses);
        EXPECT_EQ(slave->row(1)->valueByName("comment").scalarText(), "x");
        EXPECT_EQ(slave->row(0), first);
    }
}

// Older files name a master table in a slave row by its device alone: the
// load adds the table whose rows hold the row's name, else the soft table.
TEST_F(DeviceLists, LoadNamesTheTableOfABareDevicePathBySignalName)
{
    // The four slave rows cover the choices: a bare path whose master table holds the name ("b" in
    // dev1, "c" in dev2), a path that names its table already ("a" in dev1), and a bare path whose
    // master table lacks the name ("a" in dev2).
    QString description;
    ASSERT_TRUE(model.load(yamlDocument(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: dev1
                  device: _
                  table-master:
                    cols: [_use, name]
                    rows:
                      - [true, a]
                      - [true, b]
                - id: dev2
                  device: _
                  table-master:
                    cols: [_use, name]
                    rows:
                      - [true, c]
        - id: IEC104_s
          protocol: IEC104_s
          children:
            - id: i1
              children:
                - id: s1
                  table-slave:
                    cols: [_use, _conf, name, adress1]
                    rows:
                      - [true, "/plc1/modbus_m/i1/dev1", b, 1]
                      - [true, "/plc1/modbus_m/i1/dev2", c, 2]
                      - [true, "/plc1/modbus_m/i1/dev1%table-master", a, 3]
                      - [true, "/plc1/modbus_m/i1/dev2", a, 4]
)"),
                           description, true));
    // Found by path after the load; a null here means that the document did not give the expected
    // tree, and the checks below would have nothing to read.
    ConfigurationItem* s1 = model.baseItem()->findByPath("/plc1/IEC104_s/i1/s1");
    ASSERT_NE(s1, nullptr);
    const QStringList conf = texts(tableOf(s1, T::Slave), "_conf");
    const QStringList names = texts(tableOf(s1, T::Slave), "name");
    // Joins path and name, so one comparison covers both columns and the order of the rows.
    QStringList rows;
    for (int i = 0; i < conf.size(); ++i)
        rows << conf.at(i) + QLatin1Char(' ') + names.at(i);
    // dev2 has no master row "a": that slave row names dev2's soft table.
    EXPECT_EQ(rows, (QStringList{"/plc1/modbus_m/i1/dev1%table-master b", "/plc1/modbus_m/i1/dev2%table-master c",
                                 "/plc1/modbus_m/i1/dev1%table-master a", "/plc1/modbus_m/i1/dev2%table-soft a"}));
}
