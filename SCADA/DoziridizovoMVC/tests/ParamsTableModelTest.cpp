/*
 * Checks the table that lists the interfaces or devices below a configuration item, one item per
 * row, with a check box, a name and a column for each important parameter. The fixture builds
 * definitions and a small item tree, then takes the tables from the items themselves. Tests write
 * through a table cell and read the item back, or change the item and read the table, since both
 * must show the same state. The rest covers flags, signals, refused edits and a run under Qt's
 * model tester.
 */
#include "TableModelTestSupport.h"
#include "TestFixtures.h"

#include "models/ItemDataRoles.h"
#include "models/ParamsTableModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>

namespace {

// Protocol p1 with interfaces i1 (devices d1, d2) and i2 (device d3).
// Devices have the important parameters "ip" and "port"; "port" is in use
// only while "mode" is "tcp".
class ParamsTable : public ::testing::Test
{
public:
    // Definitions come first because each addItem call here needs its kind. The devices table of
    // p1 ends up with the columns check box 0, interface 1, name 2, ip 3 and port 4, and the tests
    // use these numbers directly.
    void SetUp() override
    {
        TreeItemConfig* deviceParams = defs.make(0);
        deviceParams->appendField(column("ip", "10.0.0.1", [](TreeItemConfigField& f) { f.important = true; }));
        deviceParams->appendField(column("port", 0, [](TreeItemConfigField& f) {
            f.important = true;
            f.title = "Port";
            f.type = "select";
            // The stored value is the option's number, not its title: the default 0 is shown as
            // 502, and 1 stands for 503.
            f.options.options = {FieldOption{"502", 0, -1, -1, {}, {}}, FieldOption{"503", 1, -1, -1, {}, {}}};
            f.useCondition = UseCondition::fromList({"mode", "tcp"});
        }));
        deviceParams->appendField(column("mode", "tcp"));
        TreeItemConfig* device = defs.kind(TreeItemConfig::KindDevice, {"0"});
        device->paramsDefinition = deviceParams;
        TreeItemConfig* iface = defs.kind(TreeItemConfig::KindInterface, {"12"});
        TreeItemConfig* protocol = defs.kind(TreeItemConfig::KindProtocol, {"11", "12"});

        top = std::make_unique<ConfigurationItem>();
        model.setParent(nullptr);
        p1 = addItem(top.get(), protocol, "p1");
        i1 = addItem(p1, iface, "i1");
        i2 = addItem(p1, iface, "i2");
        d1 = addItem(i1, device, "d1");
        d2 = addItem(i1, device, "d2");
        d3 = addItem(i2, device, "d3");
        // The cast gives null if the item returns another model class; the fatal asserts below
        // then keep the test body from running.
        devices = qobject_cast<ParamsTableModel*>(p1->tableModel(TreeItemConfig::Devices));
        interfaces = qobject_cast<ParamsTableModel*>(p1->tableModel(TreeItemConfig::Interfaces));
        ASSERT_NE(devices, nullptr);
        ASSERT_NE(interfaces, nullptr);
    }

    // Declared before top, so that it is destroyed after the items built from these definitions.
    DefinitionSet defs;
    QObject model;
    std::unique_ptr<ConfigurationItem> top;
    ConfigurationItem *p1 = nullptr, *i1 = nullptr, *i2 = nullptr, *d1 = nullptr, *d2 = nullptr, *d3 = nullptr;
    ParamsTableModel* devices = nullptr;
    ParamsTableModel* interfaces = nullptr;
};

// Rows follow the tree: both devices of i1, then the one of i2. The five columns are three fixed
// ones plus ip and port; mode is not important and has none.
TEST_F(ParamsTable, DevicesOfAllInterfacesWithInterfaceColumn)
{
    ASSERT_EQ(devices->rowCount(), 3);
    EXPECT_EQ(devices->columnCount(), 5);
    const QStringList names{"D1", "D2", "D3"};
    const QStringList ifaces{"I1", "I1", "I2"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(devices->data(devices->index(r, devices->nameColumn)).toString(), names[r]);
        EXPECT_EQ(devices->data(devices->index(r, devices->interfaceColumn)).toString(), ifaces[r]);
    }
    EXPECT_EQ(devices->rowItem(2), d3);
    EXPECT_EQ(devices->rowItem(3), nullptr);
    EXPECT_EQ(devices->rowItem(-1), nullptr);
    EXPECT_EQ(devices->headerData(1, Qt::Horizontal).toString(), "Interface");
    EXPECT_EQ(devices->headerData(4, Qt::Horizontal).toString(), "Port");
    // The interface's own device table has no interface column.
    auto* ofInterface = qobject_cast<ParamsTableModel*>(i1->tableModel(TreeItemConfig::Devices));
    ASSERT_NE(ofInterface, nullptr);
    EXPECT_EQ(ofInterface->interfaceColumn, -1);
    EXPECT_EQ(ofInterface->rowCount(), 2);
    EXPECT_EQ(interfaces->rowCount(), 2);
    // Interfaces have no parameter model: fixed columns only.
    EXPECT_EQ(interfaces->columnCount(), 2);
}

// Parameter columns depend on there being a device to show. Once d3 is gone, the table of i2 keeps
// only check box and name, so column 2 has no header.
TEST_F(ParamsTable, EmptyTableHasFixedColumnsOnly)
{
    auto* empty = qobject_cast<ParamsTableModel*>(i2->tableModel(TreeItemConfig::Devices));
    // The table is fetched before the removal, so it has to follow the change in the tree by
    // itself.
    d3->parent()->removeChildren(0, 1, true);
    EXPECT_EQ(empty->rowCount(), 0);
    EXPECT_EQ(empty->columnCount(), 2);
    EXPECT_FALSE(empty->headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(empty->data(QModelIndex(), CanInsertRowsRole).toBool());
    // Rows are items of the tree: the table neither adds nor removes any.
    EXPECT_FALSE(devices->insertRows(0, 1));
    EXPECT_FALSE(devices->removeRows(0, 1));
    EXPECT_EQ(devices->rowCount(), 2);
}

// One cell answers differently by role: for port in row 0 the raw role gives the stored 0, the
// display role turns it into the title 502, and the field roles give the definition and both
// options.
TEST_F(ParamsTable, ParameterCellsByRole)
{
    const QModelIndex port = devices->index(0, 4);
    EXPECT_EQ(devices->data(devices->index(0, 3)).toString(), "10.0.0.1");
    EXPECT_EQ(devices->data(port, RawValueRole).toInt(), 0);
    EXPECT_EQ(devices->data(port, Qt::DisplayRole).toString(), "502");
    EXPECT_EQ(devices->data(port, FieldDefinitionRole).value<TreeItemConfigField>().id, "port");
    EXPECT_EQ(devices->data(port, FieldOptionsRole).value<FieldOptions>().options.size(), 2);
    EXPECT_EQ(devices->data(devices->index(0, 0)).toString(), "");
    EXPECT_FALSE(devices->data(devices->index(0, 0), FieldDefinitionRole).isValid());
}

// With mode of d2 at udp the condition on port fails, so the cell in row 1 loses its editable flag
// and turns grey. A cell in use returns no foreground at all, which leaves the colour to the view.
TEST_F(ParamsTable, UnusedParameterIsGreyAndReadOnly)
{
    const QModelIndex port = devices->index(1, 4);
    EXPECT_TRUE(devices->flags(port) & Qt::ItemIsEditable);
    EXPECT_FALSE(devices->data(port, Qt::ForegroundRole).isValid());
    d2->paramsModel()->setValue("mode", "udp");
    EXPECT_FALSE(devices->flags(port) & Qt::ItemIsEditable);
    EXPECT_EQ(devices->data(port, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::darkGray));
    EXPECT_FALSE(devices->flags(devices->index(1, devices->nameColumn)) & Qt::ItemIsEditable);
    const Qt::ItemFlags use = devices->flags(devices->index(1, 0));
    EXPECT_TRUE(use & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(use & Qt::ItemIsEditable);
}

// Ticking the box sets the item's own enabled state and emits one signal. It carries p1, the item
// the table belongs to, not the changed device d2.
TEST_F(ParamsTable, CheckBoxEnablesDeviceAndNotifiesOwner)
{
    d2->setEnabled(false);
    EXPECT_EQ(devices->data(devices->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Created after setEnabled(false), so that the count covers only the write through the table.
    QSignalSpy dependants(devices, &DeviceTableModel::dependentDataChanged);
    EXPECT_TRUE(devices->setData(devices->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(d2->ownEnabled());
    ASSERT_EQ(dependants.count(), 1);
    EXPECT_EQ(dependants.at(0).at(0).value<ConfigurationItem*>(), p1);
    EXPECT_EQ(devices->data(devices->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(devices->setData(devices->index(1, devices->nameColumn), "x", Qt::EditRole));
    EXPECT_FALSE(devices->setData(devices->index(1, devices->interfaceColumn), "x", Qt::EditRole));
    EXPECT_FALSE(devices->setData(devices->index(1, 3), "x", Qt::ToolTipRole));
}

// Row 2 is d3. The table stores through that item's parameter model, so listeners there get
// exactly one signal of each kind for one edit.
TEST_F(ParamsTable, ParameterWritesGoThroughTheItemsParameterModel)
{
    QSignalSpy paramChanges(d3->paramsModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy itemDependants(d3->paramsModel(), &ParamsModel::dependentDataChanged);
    EXPECT_TRUE(devices->setData(devices->index(2, 3), "192.168.1.5", Qt::EditRole));
    EXPECT_EQ(d3->paramsModel()->value("ip").toString(), "192.168.1.5");
    EXPECT_EQ(paramChanges.count(), 1);
    EXPECT_EQ(itemDependants.count(), 1);
    // Out-of-range option index becomes 0; reset takes the default.
    EXPECT_TRUE(devices->setData(devices->index(2, 4), 9, Qt::EditRole));
    EXPECT_EQ(d3->paramsModel()->value("port").toInt(), 0);
    EXPECT_TRUE(devices->setData(devices->index(2, 3), QVariant(), ResetValueRole));
    EXPECT_EQ(d3->paramsModel()->value("ip").toString(), "10.0.0.1");
    // Nothing is recorded for undo.
    EXPECT_FALSE(devices->data(QModelIndex(), CanUndoRole).toBool());
    EXPECT_FALSE(devices->data(QModelIndex(), CanInsertRowsRole).toBool());
}

TEST_F(ParamsTable, ModelTesterStaysQuiet)
{
    // Must exist before the tester, whose constructor already runs checks. In Warning mode
    // failures are logged rather than ending the program, and the last assertion reads them from
    // here.
    ModelWarnings warnings;
    QAbstractItemModelTester tester(devices, QAbstractItemModelTester::FailureReportingMode::Warning);
    devices->setData(devices->index(0, 3), "1.2.3.4", Qt::EditRole);
    devices->setData(devices->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    d1->paramsModel()->setValue("mode", "udp");
    devices->Reset();
    devices->setData(devices->index(1, 4), QVariant(), ResetValueRole);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join("\n").toStdString();
}

} // namespace
