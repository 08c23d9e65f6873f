#include "ClassTreeTestSupport.h"
#include "TestFixtures.h"

#include "models/CommonTreeModel.h"
#include "validation/ValidationNotice.h"

#include <gtest/gtest.h>

#include "CostGrowth.h"

#include <algorithm>

#include <iostream>
#include <tuple>

namespace {

using Finding = std::tuple<QString, QString>; // text, node

std::vector<Finding> findingsOf(const ValidationNotices& notices)
{
    std::vector<Finding> out;
    for (const ValidationNotice& n : notices)
        out.emplace_back(n.text, n.node);
    return out;
}

// A configuration tree model: controllers, interfaces, devices with a
// master table and "device"/"protocol" fields, configuration templates.
class TreeValidation : public ::testing::Test
{
public:
    void SetUp() override
    {
        controllerKind = plainKind(defs, TreeItemConfig::KindController);
        TreeItemConfig* controllerParams = defs.make(0);
        for (const char* id : {"ip", "ip_alternative", "reservedIP", "reservedIP_alternative"})
            controllerParams->appendField(makeField(id, ""));
        controllerKind->paramsDefinition = controllerParams;
        interfaceKind = plainKind(defs, TreeItemConfig::KindInterface);
        deviceKind = plainKind(defs, TreeItemConfig::KindDevice);
        deviceKind->appendField(makeField("device"));
        deviceKind->appendField(makeField("protocol"));
        TreeItemConfig* master = addTableKind(defs, deviceKind, 0, {"name", "addr", "_use"});
        master->keyFields = QStringList{"name"};
        master->fields[0].validationPattern = "[^\\\\/%\"'#]+";
        TreeItemConfig::AddressGroup byAddress;
        byAddress.fields = QStringList{"addr"};
        master->addressGroups = {byAddress};
        templateKind = plainKind(defs, TreeItemConfig::KindDeviceConfTemplate);
        base = tree.baseItem();
    }

    DefinitionSet defs;
    TreeItemConfig* controllerKind = nullptr;
    TreeItemConfig* interfaceKind = nullptr;
    TreeItemConfig* deviceKind = nullptr;
    TreeItemConfig* templateKind = nullptr;
    CommonTreeModel tree{nullptr};
    ConfigurationItem* base = nullptr;
};

TEST_F(TreeValidation, EmptyTreePasses)
{
    ValidationNotices notices;
    EXPECT_TRUE(tree.validate(notices));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(TreeValidation, IdsAreUniqueAmongSiblingsAndWellFormed)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* a = addItem(plc, interfaceKind, "a");
    ConfigurationItem* b = addItem(plc, interfaceKind, "b");
    addItem(a, deviceKind, "dev1");
    addItem(b, deviceKind, "dev1");
    addItem(b, deviceKind, "Dev_1-a");
    addItem(b, deviceKind, "x" + QString(254, 'y'));
    const QList<QString> bad = {"1dev", "dev 1", "", "x" + QString(255, 'y')};
    for (const QString& id : bad)
        addItem(a, deviceKind, id);
    addItem(a, deviceKind, "twin");
    addItem(a, deviceKind, "twin");
    addItem(a, deviceKind, "9twin");
    addItem(a, deviceKind, "9twin");
    ValidationNotices notices;
    EXPECT_FALSE(tree.validate(notices));
    const QString badId = "Id must contains a-zA-Z0-9_";
    const std::vector<Finding> expected = {
        {badId, "/plc1/a/1dev"},
        {badId, "/plc1/a/dev 1"},
        {badId, "/plc1/a/"},
        {badId, "/plc1/a/x" + QString(255, 'y')},
        {"Id already used.", "/plc1/a/twin"},
        {"Id already used.", "/plc1/a/twin"},
        {"Id already used.", "/plc1/a/9twin"},
        {badId, "/plc1/a/9twin"},
        {"Id already used.", "/plc1/a/9twin"},
        {badId, "/plc1/a/9twin"},
    };
    EXPECT_EQ(findingsOf(notices), expected);
    EXPECT_EQ(a->childAt(7)->issues(), (QStringList{"Id already used.", badId}));
    EXPECT_TRUE(b->childAt(0)->issues().isEmpty());
}

TEST_F(TreeValidation, DisabledItemsLoseTheirIssuesAndTemplatesKeepTheirs)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* off = addItem(plc, interfaceKind, "off");
    ConfigurationItem* under = addItem(off, deviceKind, "1bad");
    ConfigurationItem* disabled = addItem(plc, deviceKind, "2bad");
    ConfigurationItem* templ = addItem(disabled, templateKind, "3bad");
    ConfigurationItem* on = addItem(plc, deviceKind, "dev");
    ConfigurationItem* templ2 = addItem(on, templateKind, "4bad");
    for (ConfigurationItem* item : {under, disabled, templ2})
        item->setIssues({"old"});
    off->setEnabled(false);
    disabled->setEnabled(false);
    plc->setEnabled(false); // a disabled controller's items are still examined
    ValidationNotices notices;
    EXPECT_TRUE(tree.validate(notices));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(under->issues().isEmpty());
    EXPECT_TRUE(disabled->issues().isEmpty());
    EXPECT_EQ(templ2->issues(), QStringList{"old"});
    Q_UNUSED(templ);
}

TEST_F(TreeValidation, TablesParamsAndTemplates)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* dev = addItem(plc, deviceKind, "dev");
    dev->setValue("device", "ups");
    dev->setValue("protocol", "snmp");
    appendRow(dev->tableModel(0), {{"name", "a"}, {"addr", 1}, {"_use", true}});
    appendRow(dev->tableModel(0), {{"name", "b"}, {"addr", 1}, {"_use", true}});
    ConfigurationItem* skip = addItem(plc, deviceKind, "skip");
    skip->setValue("device", "_");
    ValidationNotices notices;
    EXPECT_FALSE(tree.validate(notices));
    const std::vector<Finding> expected = {
        {"Value already used", "/plc1/dev%table-master"},
        {"Table data is invalid.", "/plc1/dev"},
        {"Template snmp/ups not found.", "/plc1/dev"},
    };
    EXPECT_EQ(findingsOf(notices), expected);
    EXPECT_EQ(dev->issues(), (QStringList{"Table data is invalid.", "Template snmp/ups not found."}));
    EXPECT_EQ(dev->tableModel(0)->cellErrors, (QMap<int, QMap<int, int>>{{1, {{1, 1}}}}));
    EXPECT_TRUE(plc->typesCurrent());
}

TEST_F(TreeValidation, TypesAreRefreshedOnlyWhileNotCurrent)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    ConfigurationItem* dev = addItem(plc, deviceKind, "dev");
    DeviceTableModel* model = dev->tableModel(0);
    model->definition->fields[1].options.isTypeCol = true;
    model->definition->fields[1].options.options = {FieldOption{"int8", 0, -1, -1, {}, {}}};
    DeviceTableRowPtr row = appendRow(model, {{"name", "a"}, {"addr", 0}});
    row->baseType = "stale";
    ValidationNotices notices;
    tree.validate(notices);
    EXPECT_EQ(row->baseType, "int8");
    row->baseType = "stale";
    tree.validate(notices);
    EXPECT_EQ(row->baseType, "stale");
    plc->setTypesCurrent(false);
    tree.validate(notices);
    EXPECT_EQ(row->baseType, "int8");
}

// A generated project with 100 000 tags: the pass grows in step with the
// project. Its cost at 100 devices is compared with its cost at 10, both
// measured in this run (about 10 times as much when linear, 100 when quadratic).
TEST_F(TreeValidation, HundredThousandTags)
{
    ConfigurationItem* plc = addItem(base, controllerKind, "plc1");
    const int tags = 1000;
    int devices = 0;
    const auto addDevices = [&](int upTo) {
        for (; devices < upTo; ++devices) {
            ConfigurationItem* dev = addItem(plc, deviceKind, QStringLiteral("dev%1").arg(devices));
            DeviceTable& table = dev->tableModel(0)->table;
            const int name = table.columnIndex("name"), addr = table.columnIndex("addr"),
                      use = table.columnIndex("_use");
            for (int t = 0; t < tags; ++t) {
                DeviceTableRowPtr row = table.insertRow(table.rowCount());
                row->cells.resize(table.columnIds().size());
                row->cells[name] = ExtQVariant(QStringLiteral("tag%1").arg(t));
                row->cells[addr] = ExtQVariant(t == 500 ? 499 : t); // one duplicate per device
                row->cells[use] = ExtQVariant(true);
            }
            table.rebuildIndexes();
        }
    };
    const auto validationCost = [&]() {
        double best = 0;
        for (int round = 0; round < 2; ++round) {
            ValidationNotices notices;
            const double start = CostGrowth::threadCpuSeconds();
            EXPECT_FALSE(tree.validate(notices));
            const double spent = CostGrowth::threadCpuSeconds() - start;
            EXPECT_EQ(notices.size(), 2 * devices);
            best = round == 0 ? spent : std::min(best, spent);
        }
        return std::max(best, 1e-6);
    };
    addDevices(10);
    const double small = validationCost();
    addDevices(100);
    const double large = validationCost();
    std::cout << "validation of " << devices * tags << " tags: " << large << " s CPU, " << large / small
              << " times the cost of a tenth" << std::endl;
    EXPECT_LT(large / small, 30.0);
}

} // namespace
