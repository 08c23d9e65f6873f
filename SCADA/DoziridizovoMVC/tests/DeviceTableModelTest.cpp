/*
 * Checks DeviceTableModel, a Qt item model over a DeviceTable, through its roles and signals and
 * through the stored rows underneath. Two fixtures build definitions in memory, hang one item
 * under a top ConfigurationItem and take the model from that item: one for a master table, one for
 * script bindings. Tests name a cell by its table column; at() turns that into a view column,
 * while raw() reads the row directly and so also reaches hidden columns. Edits go through setData
 * and can be undone, whereas rows inserted or removed straight on model->table reach views later
 * as one deferred reset, so tests of those must run the event loop.
 */
#include "DeviceTableTestSupport.h"
#include "TableModelTestSupport.h"
#include "TestFixtures.h"

#include "definitions/TableKinds.h"
#include "items/CellText.h"
#include "models/ItemDataRoles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Table column numbers, in the order SetUp appends the fields; a field added or moved there must
// be added or moved here too. They are not view columns: with addr hidden, Enabled stays 3 here
// but is shown at view column 2.
enum Col { Name, Type, Addr, Enabled, N, Mode, Use, Comment, Pad };

// A device with the parameter "useAddr" and a master table whose columns
// cover options, a device-parameter condition, a check box, an
// auto-increment column, an on-change trigger and a row condition.
class TableModel : public ::testing::Test
{
public:
    // Also called by hand from the undo test that loops over cases, so it must give a complete new
    // device when run on a fixture already in use.
    void SetUp() override
    {
        // The device's own parameters. useAddr starts as true, so a test begins with the addr
        // column showing.
        TreeItemConfig* params = defs.make(0);
        params->appendField(column("useAddr", true, [](TreeItemConfigField& f) { f.type = "checkbox"; }));
        TreeItemConfig* device = defs.kind(TreeItemConfig::KindDevice);
        device->paramsDefinition = params;

        TreeItemConfig* table = defs.make(0);
        table->tableType = TreeItemConfig::Master;
        table->registryName = "modbus";
        table->keyFields = QStringList{"name"};
        table->appendField(column("name"));
        // Two options, stored as 0 and 1 and shown as "Bool" and "Int". The last member of the
        // second one is its description, which CellDescriptionRole joins on as "Int: Integer".
        table->appendField(column("type", 0, [](TreeItemConfigField& f) {
            f.type = "select";
            f.options.options = {FieldOption{"Bool", 0, -1, -1, {}, {}}, FieldOption{"Int", 1, -1, -1, {}, "Integer"}};
            f.typeHint = "byte";
        }));
        // With true as second argument the condition is looked up in the device's parameters and
        // takes the whole column out of the view. The comment field below leaves the argument out,
        // and there the name is a column of the same row, so the condition acts on single cells.
        table->appendField(column("addr", 1, [](TreeItemConfigField& f) {
            f.type = "int";
            f.useCondition = UseCondition::fromList({"useAddr", "true"}, true);
        }));
        table->appendField(column("enabled", false, [](TreeItemConfigField& f) { f.type = "checkbox"; }));
        // Has no default of its own; as the autoIncrementFieldId it is numbered when rows are
        // inserted.
        table->appendField(column("n", QVariant(), [](TreeItemConfigField& f) { f.type = "int"; }));
        table->autoIncrementFieldId = "n";
        // Writing "auto" into mode also writes "0" into addr of the same row. Other values, such
        // as "other" or "semi", have no such effect set up.
        table->appendField(column("mode", "manual", [](TreeItemConfigField& f) {
            f.onchangeValues = QStringList{"auto"};
            f.onchangeColumn = "addr";
            f.onchangeValue = "0";
        }));
        table->appendField(column("_use", true, [](TreeItemConfigField& f) { f.type = "checkbox"; }));
        // Differs from mode in being not primary and having no default: a reset makes the row drop
        // its own value, where mode goes back to "manual".
        table->appendField(column("comment", QVariant(), [](TreeItemConfigField& f) {
            f.isPrimary = false;
            f.useCondition = UseCondition::fromList({"mode", "manual"});
        }));
        table->appendField(column("_pad"));
        // The table is filed under its type, and item->tableModel() below asks for it by the same
        // type.
        device->tables.insert(TreeItemConfig::Master, table);
        device->tableTypes.insert(TreeItemConfig::Master);

        // Assigning a new top destroys the one before it, so pointers taken from an earlier SetUp
        // must not be used after this.
        top = std::make_unique<ConfigurationItem>();
        item = addItem(top.get(), device, "dev1");
        model = item->tableModel(TreeItemConfig::Master);
        ASSERT_NE(model, nullptr);
    }

    // Takes a table column. visibleColumn() gives -1 for a hidden one, so there is no usable index
    // for a hidden cell; read those with raw().
    QModelIndex at(int row, int tableColumn) const { return model->index(row, model->visibleColumn(tableColumn)); }
    // Reads the stored value past roles, options and visibility. An unset cell comes back as an
    // invalid QVariant, which the undo tests use to tell "no value" from an empty text.
    QVariant raw(int row, int tableColumn) const { return model->table.row(row)->value(tableColumn).scalar; }
    void setUseAddr(bool on) { item->paramsModel()->setValue("useAddr", on); }
    // Appends rows through the model, so views hear of them at once. A failed ASSERT here leaves
    // this helper but not the calling test.
    void addRows(int count)
    {
        ASSERT_TRUE(model->insertRows(model->rowCount(), count));
    }

    // Declared before top because members are destroyed in reverse order: the items, built from
    // pointers to these definitions, go first.
    DefinitionSet defs;
    std::unique_ptr<ConfigurationItem> top;
    ConfigurationItem* item = nullptr;
    DeviceTableModel* model = nullptr;
};

// Hiding addr, table column 2, moves the later columns one to the left: view column 2 becomes
// Enabled (3) and view column 7 becomes Pad (8). Showing it again must restore the old mapping.
TEST_F(TableModel, DeviceParameterHidesColumnAndShiftsLaterOnes)
{
    EXPECT_EQ(model->columnCount(), 9);
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "addr");
    setUseAddr(false);
    EXPECT_EQ(model->columnCount(), 8);
    EXPECT_EQ(model->sourceColumn(2), int(Enabled));
    EXPECT_EQ(model->sourceColumn(7), int(Pad));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "enabled");
    EXPECT_EQ(model->visibleColumn(Addr), -1);
    setUseAddr(true);
    EXPECT_EQ(model->columnCount(), 9);
    EXPECT_EQ(model->sourceColumn(2), int(Addr));
}

// The name column sets no tooltip, so its title stands in. A section past the last column gives an
// invalid value.
TEST_F(TableModel, HeaderTooltipFallsBackToTitleAndVerticalIsEmpty)
{
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), "name");
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model->headerData(99, Qt::Horizontal).isValid());
}

// An option cell gives its name for both display and edit and the stored number for RawValueRole.
// A check box has empty text, so its state is read from CheckStateRole or as 0 or 1 from
// RawValueRole.
TEST_F(TableModel, OptionAndCheckboxCellsReadByRole)
{
    addRows(1);
    ASSERT_TRUE(model->setData(at(0, Type), 1, RawValueRole));
    EXPECT_EQ(model->data(at(0, Type), Qt::EditRole).toString(), "Int");
    EXPECT_EQ(model->data(at(0, Type), Qt::DisplayRole).toString(), "Int");
    EXPECT_EQ(model->data(at(0, Type), RawValueRole).toInt(), 1);
    EXPECT_EQ(model->data(at(0, Type), CellDescriptionRole).toString(), "Int: Integer");

    EXPECT_EQ(model->data(at(0, Enabled), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(model->data(at(0, Enabled), Qt::EditRole).toString(), "");
    EXPECT_EQ(model->data(at(0, Enabled), RawValueRole).toInt(), 0);
    EXPECT_EQ(model->data(at(0, Enabled), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    ASSERT_TRUE(model->setData(at(0, Enabled), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model->data(at(0, Enabled), RawValueRole).toInt(), 1);
    EXPECT_EQ(model->data(at(0, Enabled), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Check state is refused on a column that is no check box.
    EXPECT_FALSE(model->setData(at(0, Name), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model->data(at(0, Name), Qt::CheckStateRole).isValid());
}

// The field has two options, so index 7 is out of range. The write still succeeds and stores 0,
// the first option, not 1, the last.
TEST_F(TableModel, OutOfRangeOptionIndexIsClamped)
{
    addRows(1);
    ASSERT_TRUE(model->setData(at(0, Type), 7, Qt::EditRole));
    EXPECT_EQ(raw(0, Type).toInt(), 0);
}

// Roles about the whole table, such as undo or layout, work without a cell, so callers may pass an
// invalid index. Display and edit roles still need a real one, and index(5, 0) of an empty table
// is refused as well.
TEST_F(TableModel, CommandRolesAnswerAnyIndex)
{
    EXPECT_TRUE(model->data(QModelIndex(), CanInsertRowsRole).toBool());
    EXPECT_FALSE(model->data(QModelIndex(), CanUndoRole).toBool());
    EXPECT_FALSE(model->data(QModelIndex(), CanRedoRole).toBool());
    EXPECT_EQ(model->data(QModelIndex(), LayoutKeyRole).toString(), "0_modbus_0");
    EXPECT_FALSE(model->data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->setData(QModelIndex(), "x", Qt::EditRole));
    EXPECT_FALSE(model->setData(model->index(5, 0), "x", Qt::EditRole));
}

// Flags are worked out from the current row, definition and template mode on request, so the
// changes below show without a reset.
TEST_F(TableModel, FlagsFollowConditionsAndEditability)
{
    addRows(1);
    EXPECT_TRUE(model->flags(at(0, Name)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(at(0, Enabled)) & Qt::ItemIsUserCheckable);
    // A check box is toggled, not opened in an editor, hence checkable but not editable.
    EXPECT_FALSE(model->flags(at(0, Enabled)) & Qt::ItemIsEditable);
    // Row condition: comment is in use while mode is "manual".
    EXPECT_TRUE(model->flags(at(0, Comment)) & Qt::ItemIsEditable);
    ASSERT_TRUE(model->setData(at(0, Mode), "other", Qt::EditRole));
    EXPECT_FALSE(model->flags(at(0, Comment)) & Qt::ItemIsEditable);
    // A cell whose row condition fails stays in the view and is drawn dark grey, unlike a column
    // hidden by a device parameter.
    EXPECT_EQ(model->data(at(0, Comment), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::darkGray));
    // Template mode withdraws fields not editable in templates.
    model->tableDefinition()->fields[Name].editableInTemplate = false;
    model->tableDefinition()->fields[Enabled].editableInTemplate = false;
    model->templateMode = true;
    EXPECT_FALSE(model->flags(at(0, Name)) & Qt::ItemIsEditable);
    // Flags only advise a view, so setData has to refuse the write by itself; the next line makes
    // sure that nothing was stored.
    EXPECT_FALSE(model->setData(at(0, Enabled), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(raw(0, Enabled).toBool());
}

// Numbering starts at 1 and goes on from the values present, not from the row position. With 7 as
// the one number in the table, three rows inserted at the top get 8, 9 and 10, and the old row
// moves to position 3 with its 7.
TEST_F(TableModel, InsertRowsGivesDefaultsAndAutoIncrement)
{
    addRows(1);
    EXPECT_EQ(raw(0, N).toInt(), 1);
    EXPECT_EQ(raw(0, Mode).toString(), "manual");
    ASSERT_TRUE(model->setData(at(0, N), 7, Qt::EditRole));
    ASSERT_TRUE(model->insertRows(0, 3));
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(raw(0, N).toInt(), 8);
    EXPECT_EQ(raw(1, N).toInt(), 9);
    EXPECT_EQ(raw(2, N).toInt(), 10);
    EXPECT_EQ(raw(3, N).toInt(), 7);
    // Both calls are refused: position 9 is past the end of four rows, and a count of 0 inserts
    // nothing.
    EXPECT_FALSE(model->insertRows(9, 1));
    EXPECT_FALSE(model->insertRows(0, 0));
}

// Writing the value already there counts as success, yet adds no undo entry and sends no
// dataChanged. Without this, leaving an editor unchanged would cost the user an undo step.
TEST_F(TableModel, SameValueWriteRecordsNothing)
{
    addRows(1);
    ASSERT_TRUE(model->setData(at(0, Name), "a", Qt::EditRole));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const size_t entries = model->undoEntries().size();
    EXPECT_TRUE(model->setData(at(0, Name), "a", Qt::EditRole));
    EXPECT_EQ(model->undoEntries().size(), entries);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(TableModel, ResetRoleRestoresDefaultOrDropsOwnValue)
{
    addRows(1);
    ASSERT_TRUE(model->setData(at(0, Mode), "semi", Qt::EditRole));
    ASSERT_TRUE(model->setData(at(0, Mode), QVariant(), ResetValueRole));
    EXPECT_EQ(raw(0, Mode).toString(), "manual");
    ASSERT_TRUE(model->setData(at(0, Comment), "note", Qt::EditRole));
    // hasValue() tells whether the row holds a value itself. The yellow background follows it and
    // goes away with the reset.
    EXPECT_TRUE(model->table.row(0)->hasValue(Comment));
    EXPECT_EQ(model->data(at(0, Comment), Qt::BackgroundRole).value<QBrush>().color(), QColor("#FFF0A0"));
    ASSERT_TRUE(model->setData(at(0, Comment), QVariant(), ResetValueRole));
    EXPECT_FALSE(model->table.row(0)->hasValue(Comment));
    EXPECT_FALSE(model->data(at(0, Comment), Qt::BackgroundRole).isValid());
}

// A row mirroring an owner row shows the owner's value until it has its own;
// reset and undo both give the inherited value back.
TEST_F(TableModel, ResetAndUndoReturnToTheOwnersValue)
{
    auto owner = makeTable({"name", "comment"}, {"name"}, {"name"}, "o");
    // From here rows added to the owner appear in the model's table as mirror rows that point back
    // through ownerRow().
    owner->addDependent(TableLink{&model->table}, false);
    addRow(*owner, cell("name", "x"), cell("comment", "from owner"));
    ASSERT_EQ(model->rowCount(), 1);
    ASSERT_TRUE(model->table.row(0)->ownerRow());
    EXPECT_EQ(model->data(at(0, Comment), Qt::DisplayRole).toString(), "from owner");
    EXPECT_FALSE(model->data(at(0, Comment), Qt::BackgroundRole).isValid());

    ASSERT_TRUE(model->setData(at(0, Comment), "own", Qt::EditRole));
    EXPECT_EQ(model->data(at(0, Comment), Qt::BackgroundRole).value<QBrush>().color(), QColor("#FFF0A0"));
    ASSERT_TRUE(model->setData(at(0, Comment), QVariant(), ResetValueRole));
    EXPECT_EQ(model->data(at(0, Comment), Qt::DisplayRole).toString(), "from owner");
    EXPECT_FALSE(model->data(at(0, Comment), Qt::BackgroundRole).isValid());

    // The first undo takes back the reset and brings "own" again, the second takes back the edit.
    // The second must leave the row without a value: copying "from owner" into it would look the
    // same but cut it off from the owner.
    model->Undo();
    EXPECT_EQ(model->data(at(0, Comment), Qt::DisplayRole).toString(), "own");
    model->Undo();
    EXPECT_EQ(model->data(at(0, Comment), Qt::DisplayRole).toString(), "from owner");
    EXPECT_FALSE(model->table.row(0)->hasValue(Comment));
    // The owner is a local and dies before the fixture's table, so the link is taken apart while
    // both tables exist.
    owner->detachDependents();
}

// A mirror row announces its key cells, is found by its key, and a table
// linked onward by a listener of that announcement mirrors it in turn.
TEST_F(TableModel, MirrorRowIsAnnouncedIndexedAndPassedOnWhenLinkedMeanwhile)
{
    auto owner = makeTable({"name", "comment"}, {"name"}, {"name"}, "o");
    auto further = makeTable({"name"}, {"name"}, {"name"}, "f");
    QList<QList<int>> announced;
    bool linked = false;
    QObject::connect(&model->table, &DeviceTable::rowChanged, [&](DeviceTableRow*, QList<int> columns) {
        announced.append(columns);
        // Fires during the second announcement, when y is already in the model's table but its
        // insertion is still under way. The new dependent must get x and y from the link and must
        // not get y a second time when the insertion finishes.
        if (!linked && announced.size() == 2) {
            linked = true;
            model->table.addDependent(TableLink{further.get()}, false);
        }
    });
    owner->addDependent(TableLink{&model->table}, false);
    addRow(*owner, cell("name", "x"));
    addRow(*owner, cell("name", "y"));
    addRow(*owner, cell("name", "z"));
    // One announcement for each mirrored row, naming just the key column.
    ASSERT_EQ(announced.size(), 3);
    for (const QList<int>& columns : announced)
        EXPECT_EQ(columns, QList<int>{Name});
    ASSERT_EQ(model->table.rowCount(), 3);
    for (const QString& k : {"x", "y", "z"}) {
        const int position = model->table.indexOfKey(k, false);
        // Stops the test before a position of -1 could be used as a row number below.
        ASSERT_GE(position, 0) << k.toStdString();
        EXPECT_EQ(model->table.row(position)->key(), k);
        EXPECT_EQ(model->table.row(position)->ownerRow()->key(), k);
    }
    // Linked while y was announced: x and y (its key cells written) came
    // with the link, z as made.
    EXPECT_EQ(tableKeys(*further), (QStringList{"x", "y", "z"}));
    model->table.detachDependents();
    owner->detachDependents();
}

// The trigger works on table columns, so it must not depend on addr having a view column. The 5 is
// overwritten with "0", read through raw() because at() cannot reach the hidden cell.
TEST_F(TableModel, OnChangeTriggerWritesTargetEvenWhenHidden)
{
    addRows(1);
    ASSERT_TRUE(model->setData(at(0, Addr), 5, Qt::EditRole));
    setUseAddr(false);
    ASSERT_TRUE(model->setData(at(0, Mode), "auto", Qt::EditRole));
    EXPECT_EQ(raw(0, Addr).toString(), "0");
}

// The second argument is an offset, not a target row: row 0 by 2 turns r0, r1, r2 into r1, r2, r0,
// and row 2 by -2 undoes that. Offsets that leave the table, such as row 2 by 1, are refused.
// MoveRowRole carries the same offset as its value.
TEST_F(TableModel, MoveRowBoundsAndOrder)
{
    addRows(3);
    for (int r = 0; r < 3; ++r)
        model->setData(at(r, Name), QString("r%1").arg(r), Qt::EditRole);
    EXPECT_FALSE(model->moveRow(0, -1));
    EXPECT_FALSE(model->moveRow(2, 1));
    EXPECT_FALSE(model->setData(model->index(2, 0), 1, MoveRowRole));
    ASSERT_TRUE(model->setData(model->index(0, 0), 2, MoveRowRole));
    EXPECT_EQ(tableKeys(model->table), (QStringList{"r1", "r2", "r0"}));
    ASSERT_TRUE(model->moveRow(2, -2));
    EXPECT_EQ(tableKeys(model->table), (QStringList{"r0", "r1", "r2"}));
    // Moving rows must also move their entries in the key lookup, or later searches would find the
    // wrong row.
    expectIndexesWhole(model->table);
    EXPECT_EQ(model->table.indexOfKey("r2", false), 2);
}

TEST_F(TableModel, BulkChangeNotifiesOnceAtTheEnd)
{
    addRows(2);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy dependants(model, &DeviceTableModel::dependentDataChanged);
    // An end without a begin is accepted and must not send a signal.
    EXPECT_TRUE(model->setData(QModelIndex(), QVariant(), EndBulkChangeRole));
    EXPECT_EQ(changed.count() + dependants.count(), 0);
    ASSERT_TRUE(model->setData(QModelIndex(), QVariant(), BeginBulkChangeRole));
    model->setData(at(0, Name), "a", Qt::EditRole);
    model->setData(at(1, Name), "b", Qt::EditRole);
    EXPECT_EQ(changed.count() + dependants.count(), 0);
    ASSERT_TRUE(model->setData(QModelIndex(), QVariant(), EndBulkChangeRole));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(dependants.count(), 1);
    // Argument 1 of dataChanged is the bottom right cell. It is the last row and column, so the
    // single signal reaches past the two edited name cells.
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model->index(1, model->columnCount() - 1));
    // Both edits are in the history, one entry each.
    EXPECT_EQ(model->undoEntries().size(), 2u);
}

TEST_F(TableModel, ToolTipAndBackgroundShowValidationFlags)
{
    addRows(1);
    // Flags are kept by row and table column. Two bits are set, so the tooltip gets two lines, one
    // for each.
    model->cellErrors[0][Name] = 1 | 8;
    EXPECT_EQ(model->data(at(0, Name), Qt::ToolTipRole).toString(), "Value already used.\r\nInvalid binding");
    EXPECT_EQ(model->data(at(0, Name), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 108, 112));
    EXPECT_FALSE(model->data(at(0, Comment), Qt::ToolTipRole).isValid());
    model->setData(at(0, Comment), "own", Qt::EditRole);
    EXPECT_EQ(model->data(at(0, Comment), Qt::ToolTipRole).toString(),
              "Value has overriden. To reset value, select \"Clear\" in context menu.");
}

// The tooltip looks at the set of table types in the device's definition, the background at the
// type of this table. That is why adding Slave to the set changes the tooltip alone, and the
// colour comes after tableType is changed too.
TEST_F(TableModel, UnlinkedSignalOfSlaveKindExplainsItself)
{
    addRows(1);
    EXPECT_FALSE(model->data(at(0, Comment), Qt::ToolTipRole).isValid());
    item->definition()->tableTypes.insert(TreeItemConfig::Slave);
    EXPECT_EQ(model->data(at(0, Comment), Qt::ToolTipRole).toString(),
              "Signal has excluded from configuration becasue its device disabled.");
    // A slave table row without an owner row is marked.
    EXPECT_FALSE(model->data(at(0, Comment), Qt::BackgroundRole).isValid());
    model->tableDefinition()->tableType = TreeItemConfig::Slave;
    EXPECT_EQ(model->data(at(0, Comment), Qt::BackgroundRole).value<QBrush>().color(), QColor(238, 217, 176));
}

// The node is the item's path, a percent sign and the section key; the object is the row's name.
// For the template location the protocol value takes the place of the path, and param names the
// column asked about, here "type".
TEST_F(TableModel, LocationRoles)
{
    addRows(1);
    model->setData(at(0, Name), "tag1", Qt::EditRole);
    const QVariantMap row = model->data(at(0, Name), RowLocationRole).toMap();
    EXPECT_EQ(row.value("node").toString(), "/dev1%" + sectionKey(0));
    EXPECT_EQ(row.value("object").toString(), "tag1");
    item->setValue("protocol", "modbus");
    const QVariantMap location = model->data(at(0, Type), TemplateLocationRole).toMap();
    EXPECT_EQ(location.value("node").toString(), "/modbus/%" + sectionKey(0));
    EXPECT_EQ(location.value("object").toString(), "tag1");
    EXPECT_EQ(location.value("param").toString(), "type");
    EXPECT_TRUE(model->data(at(0, Name), BindingLocationRole).toMap().isEmpty());
}

// With false, comment is left out until a row has its own value for it; with true it is listed
// even without one. _pad stays out in both cases.
TEST_F(TableModel, ExportWritesUseAndStoredColumnsOnly)
{
    addRows(1);
    ExtQVariant document = model->exportToVariant(false);
    QStringList cols = document.value("cols").toStringList();
    EXPECT_FALSE(cols.contains("comment"));
    EXPECT_FALSE(cols.contains("_pad"));
    EXPECT_TRUE(cols.contains("_use"));
    EXPECT_TRUE(cols.contains("name"));
    model->setData(at(0, Comment), "x", Qt::EditRole);
    cols = model->exportToVariant(false).value("cols").toStringList();
    EXPECT_TRUE(cols.contains("comment"));
    EXPECT_EQ(model->exportToVariant(true).value("cols").toStringList(),
              (QStringList{"name", "type", "addr", "enabled", "n", "mode", "_use", "comment"}));
}

// Row-count changes of the table outside the model coalesce into one reset.
TEST_F(TableModel, DeferredResetOncePerTurn)
{
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    addRows(1);
    QCoreApplication::processEvents();
    // Rows inserted through the model are announced as insertions, so no reset may follow them.
    EXPECT_EQ(resets.count(), 0);
    model->table.insertRow(-1);
    model->table.insertRow(-1);
    model->table.removeRows(0, 1, false);
    EXPECT_EQ(resets.count(), 0);
    // The changes are told as one reset once the event loop runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0; }, 10000));
    // qWaitFor returns at the first reset, so a wrongly queued second one gets its chance to
    // arrive before the count is checked. One row, two added and one removed leave 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 2);
}

// Models changed together each hear their own reset once, after the changes,
// whichever of them goes before the event loop runs; a model a listener
// changes during a reset hears one more on a later turn.
TEST_F(TableModel, DeferredResetsOfSeveralModelsComeOnceEach)
{
    TreeItemConfig* definition = defs.make(0);
    definition->appendField(column("name"));
    std::vector<std::unique_ptr<DeviceTableModel>> models;
    std::vector<std::unique_ptr<QSignalSpy>> aboutToReset;
    std::vector<std::unique_ptr<QSignalSpy>> resets;
    // The spies have the same position as their model, so the numbers used below fit both.
    for (int i = 0; i < 6; ++i) {
        models.push_back(std::make_unique<DeviceTableModel>(nullptr));
        models.back()->setTableDefinition(definition);
        aboutToReset.push_back(std::make_unique<QSignalSpy>(models.back().get(), &QAbstractItemModel::modelAboutToBeReset));
        resets.push_back(std::make_unique<QSignalSpy>(models.back().get(), &QAbstractItemModel::modelReset));
    }
    for (const auto& model : models)
        model->table.insertRow(-1);
    // Model 2 is changed twice and must still hear a single reset.
    models[2]->table.insertRow(-1);
    // The first one changed and one in the middle go before their reset.
    models[0].reset();
    models[3].reset();
    // Model 4's listener changes model 1 again while the resets are told.
    bool changedDuringReset = false;
    QObject::connect(models[4].get(), &QAbstractItemModel::modelReset, [&] {
        if (!changedDuringReset && models[1]) {
            changedDuringReset = true;
            models[1]->table.insertRow(-1);
        }
    });
    const std::vector<int> kept{1, 2, 4, 5};
    for (int i : kept)
        EXPECT_EQ(resets[size_t(i)]->count(), 0) << i;

    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(kept.begin(), kept.end(), [&](int i) { return resets[size_t(i)]->count() > 0; });
        },
        10000));
    // Model 1 is due two resets: one for the first round of changes and one for the row that model
    // 4's listener adds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return resets[1]->count() > 1; }, 10000));
    // Gives stray extra resets time to show up before the exact counts are compared.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(resets[1]->count(), 2);
    EXPECT_EQ(aboutToReset[1]->count(), 2);
    for (int i : {2, 4, 5}) {
        EXPECT_EQ(resets[size_t(i)]->count(), 1) << i;
        EXPECT_EQ(aboutToReset[size_t(i)]->count(), 1) << i;
    }
    EXPECT_EQ(models[2]->rowCount(), 2);

    // A later change is told again, also when the model that served the
    // last turn's timer is the one changed.
    models[5]->table.insertRow(-1);
    models[1]->table.insertRow(-1);
    // Model 5 was changed first and dies before the event loop runs, yet the reset of model 1 must
    // still come. Its count goes from 2 to 3, while the unchanged models 2 and 4 stay at 1.
    models[5].reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return resets[1]->count() > 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(resets[1]->count(), 3);
    EXPECT_EQ(resets[2]->count(), 1);
    EXPECT_EQ(resets[4]->count(), 1);
}

// ---- undo and redo ------------------------------------------------------------

struct UndoStep
{
    const char* what;
    // Gets the fixture instead of a model, because SetUp makes a new model for each case and the
    // step has to act on that one.
    std::function<void(TableModel&)> step;
    // Expected names of rows r0.. after the step, in table order.
    QStringList names;
};

// Inserted rows are not part of the history: after two edits are undone CanUndoRole is false,
// although the two rows are still there. Undo or redo with nothing to do leaves cells and position
// alone, and a position of -1 means that nothing is left to undo.
TEST_F(TableModel, UndoRedoBasics)
{
    addRows(2);
    model->setData(at(0, Name), "a", Qt::EditRole);
    model->setData(at(1, Name), "b", Qt::EditRole);
    EXPECT_TRUE(model->data(QModelIndex(), CanUndoRole).toBool());
    EXPECT_FALSE(model->data(QModelIndex(), CanRedoRole).toBool());
    model->Redo(); // nothing undone
    EXPECT_EQ(raw(1, Name).toString(), "b");
    ASSERT_TRUE(model->setData(QModelIndex(), QVariant(), UndoRole));
    // Undoing the first edit of a cell brings back the missing value, not an empty text.
    EXPECT_FALSE(raw(1, Name).isValid());
    EXPECT_TRUE(model->data(QModelIndex(), CanRedoRole).toBool());
    ASSERT_TRUE(model->setData(QModelIndex(), QVariant(), RedoRole));
    EXPECT_EQ(raw(1, Name).toString(), "b");
    model->Undo();
    model->Undo();
    EXPECT_FALSE(raw(0, Name).isValid());
    EXPECT_FALSE(model->data(QModelIndex(), CanUndoRole).toBool());
    model->Undo(); // nothing left
    EXPECT_EQ(model->undoIndex(), -1);
    // A new edit after undo drops the redo part.
    model->setData(at(0, Mode), "x", Qt::EditRole);
    EXPECT_FALSE(model->data(QModelIndex(), CanRedoRole).toBool());
    // Both undone name edits are dropped by the new one, which leaves a single entry.
    EXPECT_EQ(model->undoEntries().size(), 1u);
    model->Undo();
    EXPECT_EQ(raw(0, Mode).toString(), "manual");
}

// An undo entry has to follow its row, not a row number: inserting two rows above moves r1 from 1
// to 3, and removing the one above moves it to 0. The steps add no entries themselves, so the
// first undo afterwards reaches the mode edit.
TEST_F(TableModel, UndoHitsEditedCellAfterStructureChanges)
{
    const std::vector<UndoStep> cases = {
        {"insert above", [](TableModel& t) { t.model->insertRows(0, 2); }, {}},
        {"remove above", [](TableModel& t) { t.model->removeRows(0, 1); }, {}},
        {"move down", [](TableModel& t) { t.model->moveRow(1, 1); }, {}},
        {"move up", [](TableModel& t) { t.model->moveRow(1, -1); }, {}},
        {"outside insert", [](TableModel& t) { t.model->table.insertRow(0); }, {}},
    };
    for (const UndoStep& c : cases) {
        SCOPED_TRACE(c.what);
        // Each step leaves rows and history changed, so every case starts from a new device.
        SetUp();
        addRows(3);
        for (int r = 0; r < 3; ++r)
            model->setData(at(r, Name), QString("r%1").arg(r), Qt::EditRole);
        model->setData(at(1, Mode), "edited", Qt::EditRole);
        // Keeps hold of the row itself, so the checks find it wherever the step has put it.
        const DeviceTableRowPtr edited = model->table.row(1);
        c.step(*this);
        model->Undo();
        EXPECT_EQ(edited->value(Mode).scalar.toString(), "manual");
        model->Redo();
        EXPECT_EQ(edited->value(Mode).scalar.toString(), "edited");
        // Makes sure that the redo did not land on the row now at the old position.
        for (const DeviceTableRowPtr& row : model->table.rows()) {
            if (row != edited) {
                EXPECT_NE(row->value(Mode).scalar.toString(), "edited");
            }
        }
    }
}

// Removing a row keeps its entries in the history. The first undo uses up the entry of the removed
// row without touching another cell, the second reaches "a"; the two redos run the same way back,
// and the row does not return.
TEST_F(TableModel, UndoOfRemovedRowChangesNothingElse)
{
    addRows(2);
    model->setData(at(0, Name), "a", Qt::EditRole);
    model->setData(at(1, Name), "b", Qt::EditRole);
    model->removeRows(1, 1);
    model->Undo(); // the edit of the removed row
    EXPECT_EQ(raw(0, Name).toString(), "a");
    model->Undo();
    EXPECT_FALSE(raw(0, Name).isValid());
    model->Redo();
    model->Redo();
    EXPECT_EQ(raw(0, Name).toString(), "a");
    EXPECT_EQ(model->rowCount(), 1);
}

// With addr hidden, enabled takes its view column. An undo that remembered view columns would
// write into enabled, so that cell is checked too. Dependents are told once even though the
// changed cell cannot be seen.
TEST_F(TableModel, UndoReachesHiddenColumn)
{
    addRows(2);
    model->setData(at(1, Addr), 9, Qt::EditRole);
    setUseAddr(false);
    QSignalSpy dependants(model, &DeviceTableModel::dependentDataChanged);
    model->Undo();
    EXPECT_EQ(raw(1, Addr).toInt(), 1);
    EXPECT_EQ(raw(0, Addr).toInt(), 1);
    EXPECT_EQ(raw(1, Enabled).toBool(), false);
    EXPECT_EQ(dependants.count(), 1);
    model->Redo();
    EXPECT_EQ(raw(1, Addr).toInt(), 9);
}

// ---- model tester ---------------------------------------------------------------

TEST_F(TableModel, ModelTesterStaysQuietThroughScriptedChanges)
{
    // Made before the tester so that it is already collecting when the tester starts. The tester
    // warns instead of aborting, and the messages are checked in one go at the end.
    ModelWarnings warnings;
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    addRows(3);
    model->setData(at(0, Name), "a", Qt::EditRole);
    model->setData(at(1, Enabled), Qt::Checked, Qt::CheckStateRole);
    model->insertRows(1, 2);
    model->moveRow(0, 1);
    model->moveRow(4, -3);
    // Three rows plus two make five; taking out three leaves two for the steps that follow.
    model->removeRows(1, 3);
    setUseAddr(false);
    model->setData(at(0, Mode), "auto", Qt::EditRole);
    model->Undo();
    model->Redo();
    model->setData(QModelIndex(), QVariant(), BeginBulkChangeRole);
    model->setData(at(0, Name), "z", Qt::EditRole);
    model->setData(QModelIndex(), QVariant(), EndBulkChangeRole);
    // A row added past the model, so that the deferred reset is also run under the tester,
    // together with a column coming back.
    model->table.insertRow(-1);
    QCoreApplication::processEvents();
    setUseAddr(true);
    model->Reset();
    model->removeRows(0, model->rowCount());
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join("\n").toStdString();
}

// ---- script bindings ---------------------------------------------------------------

class WordScanner : public ExpressionScanner
{
public:
    // Makes one identifier token with start and length from each word: "alpha + beta1" gives (0,
    // 5) and (8, 5). Operators and lone numbers give no token.
    QList<ExpressionToken> scanExpression(const QString& text) override
    {
        QList<ExpressionToken> tokens;
        static const QRegularExpression word("[A-Za-z_]\\w*");
        auto it = word.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            tokens.append({ExpressionToken::Identifier, int(m.capturedStart()), int(m.capturedLength())});
        }
        return tokens;
    }
};

// Fixture for a script binding table on a logic node. It installs WordScanner so that the names
// found in expressions depend on a simple rule known to the tests.
class Bindings : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The factory is set through a free function and outlives the fixture, which is why
        // TearDown puts an empty one back.
        setExpressionScannerFactory([] { return std::make_unique<WordScanner>(); });
        TreeItemConfig* node = defs.kind(TreeItemConfig::KindLogicNode);
        TreeItemConfig* table = defs.make(0);
        table->tableType = TreeItemConfig::ScriptBinding;
        table->appendField(column("name"));
        table->appendField(column("expression"));
        table->appendField(column("_use", true));
        // Table column 3, which the sync test reads by number; declarations do not mention it, so
        // new rows show its default "r".
        table->appendField(column("rw", "r"));
        node->tables.insert(TreeItemConfig::ScriptBinding, table);
        top = std::make_unique<ConfigurationItem>();
        item = addItem(top.get(), node, "ln1");
        model = item->tableModel(TreeItemConfig::ScriptBinding);
    }
    void TearDown() override { setExpressionScannerFactory({}); }

    QStringList names() const { return storedTexts(model->table, "name"); }

    DefinitionSet defs;
    std::unique_ptr<ConfigurationItem> top;
    ConfigurationItem* item = nullptr;
    DeviceTableModel* model = nullptr;
};

// Builds a declaration with one entry for each name, its expression being the name plus "_src".
// Setting the kind first makes even an empty list a map.
ExtQVariant declare(const QStringList& names)
{
    ExtQVariant document;
    document.setKind(ExtQVariant::Map);
    for (const QString& name : names)
        document[name]["expression"] = ExtQVariant(name + "_src");
    return document;
}

// Syncing matches rows by name. Names already there keep their row, its edits and its place,
// missing ones are added at the end and undeclared ones removed: declaring c, a over the rows a, b
// gives a, c.
TEST_F(Bindings, SyncAddsRemovesAndKeepsRows)
{
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    model->syncScriptBindings(declare({"a", "b"}), "name");
    EXPECT_EQ(names(), (QStringList{"a", "b"}));
    EXPECT_EQ(storedTexts(model->table, "expression"), (QStringList{"a_src", "b_src"}));
    EXPECT_EQ(model->table.row(0)->value(3).scalar.toString(), "r");
    model->table.row(0)->setValueByName("expression", ExtQVariant("changed"));
    // The same names in another order are no change, so the views must not be reset.
    const int before = resets.count();
    model->syncScriptBindings(declare({"b", "a"}), "name");
    EXPECT_EQ(resets.count(), before);
    EXPECT_EQ(model->table.row(0)->valueByName("expression").scalar.toString(), "changed");
    model->syncScriptBindings(declare({"c", "a"}), "name");
    EXPECT_EQ(names(), (QStringList{"a", "c"}));
    // An empty document declares no names, so the remaining rows go.
    model->syncScriptBindings(ExtQVariant(), "name");
    EXPECT_EQ(model->rowCount(), 0);
}

// With true, rows whose _use is off are skipped, so gamma9 drops out; with false they count as
// well.
TEST_F(Bindings, UsedBindingsHonourUseColumn)
{
    model->syncScriptBindings(declare({"p", "q"}), "name");
    model->table.row(0)->setValueByName("expression", ExtQVariant("alpha + beta1"));
    model->table.row(1)->setValueByName("expression", ExtQVariant("gamma9"));
    model->table.row(1)->setValueByName("_use", ExtQVariant(false));
    EXPECT_EQ(model->usedBindings(false), (QSet<QString>{"alpha", "beta1", "gamma9"}));
    EXPECT_EQ(model->usedBindings(true), (QSet<QString>{"alpha", "beta1"}));
}

// The table does have a row, so the empty result comes from the missing binding column and not
// from an empty table.
TEST_F(Bindings, UsedBindingsEmptyWithoutBindingColumn)
{
    DeviceTableModel plain(nullptr);
    TreeItemConfig* table = defs.make(0);
    table->appendField(column("name"));
    plain.setTableDefinition(table);
    plain.insertRows(0, 1);
    EXPECT_TRUE(plain.usedBindings(false).isEmpty());
}

} // namespace

// A new definition resets a model that is heard; one nobody hears yet takes it silently.
TEST_F(TableModel, DefinitionChangeResetsHeardModels)
{
    QSignalSpy aboutToReset(model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    TreeItemConfig* definition = model->definition;
    // Setting the same definition again still counts as a change and sends one full reset.
    model->setTableDefinition(definition);
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model->table.columnIndex("comment"), Comment);

    DeviceTableModel fresh(item);
    fresh.setTableDefinition(definition);
    EXPECT_EQ(fresh.table.columnIndex("comment"), Comment);
    // "#ID" is found by name although the definition does not list it.
    EXPECT_EQ(fresh.table.columnIndex("#ID"), DeviceTable::IdColumn);
    // Attached after the first definition was set, which makes this a model that is heard. In
    // Fatal mode the first broken model rule aborts the run.
    QAbstractItemModelTester tester(&fresh, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(fresh.insertRows(0, 1));
    const QPersistentModelIndex kept = fresh.index(0, 0);
    fresh.setTableDefinition(definition);
    // A reset invalidates persistent indexes, so this shows that the second call went through a
    // real reset.
    EXPECT_FALSE(kept.isValid());
}
