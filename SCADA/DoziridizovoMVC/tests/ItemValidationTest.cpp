/*
 * Runs item validation over a small tree of controller, interface and devices, and checks what is
 * reported and at which node. SetUp builds the definitions and the two upper items; the tests then
 * add devices with master rows and validate them. Findings gather in collectors shared by the
 * whole fixture, so a test that validates more than once must clear them or count the sum. The
 * node paths expected below follow from the ids given to the items, as in /plc1/line/dev1.
 */
#include "ClassTreeTestSupport.h"
#include "TestFixtures.h"

#include "validation/ValidationNotice.h"

#include <gtest/gtest.h>

namespace {

// Devices with a master table whose "addr" must be unique across the
// device and its configuration templates (the set keeps its keys), and a
// soft table that binds to master names.
class ItemValidation : public ::testing::Test
{
public:
    void SetUp() override
    {
        TreeItemConfig* controllerKind = plainKind(defs, TreeItemConfig::KindController);
        interfaceKind = plainKind(defs, TreeItemConfig::KindInterface);
        deviceKind = plainKind(defs, TreeItemConfig::KindDevice);
        deviceKind->appendField(makeField("device"));
        deviceKind->appendField(makeField("protocol"));
        templateKind = plainKind(defs, TreeItemConfig::KindDeviceConfTemplate);
        // Both owners get the same master layout and address group, so a template row can be
        // compared with the rows of the device above it.
        for (TreeItemConfig* owner : {deviceKind, templateKind}) {
            TreeItemConfig* master = addTableKind(defs, owner, 0, {"name", "addr", "_use"});
            master->keyFields = QStringList{"name"};
            TreeItemConfig::AddressGroup byAddress;
            byAddress.fields = QStringList{"addr"};
            byAddress.checkParents = true;
            master->addressGroups = {byAddress};
        }
        TreeItemConfig* soft = addTableKind(defs, deviceKind, 3, {"name", "expression", "_use"});
        soft->keyFields = QStringList{"name"};
        plc = addItem(&top, controllerKind, "plc1");
        line = addItem(plc, interfaceKind, "line");
    }

    // Adds a device below line with one master row for each address: {1, 2} gives t0 with 1 and t1
    // with 2. The running number keeps the key field "name" unique, so that only "addr" can
    // collide.
    ConfigurationItem* device(const QString& id, const QList<int>& addrs)
    {
        ConfigurationItem* dev = addItem(line, deviceKind, id);
        int n = 0;
        for (int addr : addrs)
            appendRow(dev->tableModel(0), {{"name", QStringLiteral("t%1").arg(n++)}, {"addr", addr}, {"_use", true}});
        return dev;
    }

    // True means that nothing was found wrong. One registry serves all three registry parameters
    // and, like issues and messages, lives on between calls.
    bool validate(ConfigurationItem* item)
    {
        return item->validate(issues, registry, registry, registry, messages);
    }

    // Declared before top and so destroyed after it: the items point to definitions that this set
    // owns.
    DefinitionSet defs;
    TreeItemConfig* interfaceKind = nullptr;
    TreeItemConfig* deviceKind = nullptr;
    TreeItemConfig* templateKind = nullptr;
    ConfigurationItem top;
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* line = nullptr;
    ValidationNotices issues;
    QStringList messages;
    DeviceTableRegistry registry;
};

TEST_F(ItemValidation, DeviceAndTemplatesShareOneKeyStore)
{
    ConfigurationItem* dev = device("dev1", {1, 2});
    ConfigurationItem* conf = addItem(dev, templateKind, "conf");
    appendRow(conf->tableModel(0), {{"name", "x"}, {"addr", 2}, {"_use", true}});
    ConfigurationItem* other = device("dev2", {1, 2}); // a fresh store: no collision
    EXPECT_FALSE(validate(dev));
    EXPECT_TRUE(validate(other));
    // One collision gives two notices, the cell finding at the table's node and a summary at the
    // item. Only the summary reaches messages.
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].text, "Value already used");
    EXPECT_EQ(issues[0].node, "/plc1/line/dev1/conf%table-master");
    EXPECT_EQ(issues[1].text, "Table data is invalid.");
    EXPECT_EQ(issues[1].node, "/plc1/line/dev1/conf");
    EXPECT_EQ(messages, QStringList{"Table data is invalid."});
    // Row 0 is marked in column 1, which is "addr", where 2 repeats the value of the device's row
    // t1.
    EXPECT_EQ(conf->tableModel(0)->cellErrors, (QMap<int, QMap<int, int>>{{0, {{1, 1}}}}));
}

TEST_F(ItemValidation, DisabledPartsAreNotValidated)
{
    ConfigurationItem* dev = device("dev1", {1, 1});
    line->setEnabled(false);
    EXPECT_TRUE(validate(dev));
    line->setEnabled(true);
    dev->setEnabled(false);
    EXPECT_TRUE(validate(dev));
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_TRUE(dev->tableModel(0)->cellErrors.isEmpty());
    plc->setEnabled(false); // controllers count as enabled
    dev->setEnabled(true);
    // The same duplicate address fails now, so the passes above came from the disabled items and
    // not from the data.
    EXPECT_FALSE(validate(dev));
}

TEST_F(ItemValidation, MissingTemplateIsReportedOnceForMasterTables)
{
    struct Case
    {
        QString device;
        bool reported;
    };
    for (const Case& c : QList<Case>{{"ups", true}, {"_", false}, {"", false}}) {
        issues.clear();
        messages.clear();
        // The prefix keeps the id from being empty for the empty device name; "ups" gives the dups
        // of the expected node.
        ConfigurationItem* dev = device("d" + c.device, {});
        dev->setValue("device", c.device);
        dev->setValue("protocol", "snmp");
        EXPECT_EQ(validate(dev), !c.reported) << c.device.toStdString();
        EXPECT_EQ(messages, c.reported ? QStringList{"Template snmp/ups not found."} : QStringList());
        EXPECT_EQ(issues.size(), c.reported ? 1 : 0);
        if (c.reported) {
            EXPECT_EQ(issues[0].node, "/plc1/line/dups");
        }
    }
    // With the template linked there is nothing to report.
    ConfigurationItem* templ = addItem(&top, templateKind, "ups");
    ConfigurationItem* dev = device("linked", {});
    dev->setValue("device", "ups");
    dev->setTemplateItem(templ);
    issues.clear();
    EXPECT_TRUE(validate(dev));
}

TEST_F(ItemValidation, RefreshAllTypesLeavesTheItemsOwnTables)
{
    ConfigurationItem* dev = device("dev1", {});
    DeviceTableModel* masterModel = dev->tableModel(0);
    // Makes "addr" the type column, where the value 0 selects the option titled int8.
    masterModel->definition->fields[1].options.isTypeCol = true;
    masterModel->definition->fields[1].options.options = {FieldOption{"int8", 0, -1, -1, {}, {}}};
    DeviceTableRowPtr row = appendRow(masterModel, {{"name", "a"}});
    row->cells[1] = ExtQVariant(0); // stored without the edit notification
    row->baseType = "stale";
    plc->refreshAllTypes();
    EXPECT_EQ(row->baseType, "int8");
    row->baseType = "stale";
    dev->refreshAllTypes(); // descendants only
    EXPECT_EQ(row->baseType, "stale");
}

} // namespace
