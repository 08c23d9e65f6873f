/*
 * Checks what choices a table column offers and how a row gets its type, access mode and expansion
 * from its cells. Options come either from the column definition or from the configuration:
 * classes, tags of a device, row names or device paths. Refreshing the types turns the option
 * indexes in the cells into values kept on the row, which the tests then read. Some tests change
 * the shared definitions in place; that stays within one test, since GoogleTest makes a new
 * fixture for each.
 */
#include "ClassTreeTestSupport.h"
#include "TestFixtures.h"

#include "classtrees/ClassTrees.h"
#include "definitions/TableKinds.h"
#include "models/CommonTreeModel.h"

#include <gtest/gtest.h>

namespace {

// A mode of -1 means that the option sets none, so the search goes on to the next mode column.
FieldOption option(const QString& title, int rwMode = -1)
{
    FieldOption o;
    o.title = title;
    o.rwMode = rwMode;
    return o;
}

QStringList titles(const FieldOptions& options)
{
    QStringList out;
    for (const FieldOption& o : options.options)
        out.append(o.title);
    return out;
}

// A controller with global declarations (one class), a device whose master
// table has a type column, two read/write mode columns and a "force_type"
// column, and a logic node with a binding table and a message table.
class ColumnTypes : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The type list is built from class trees, so trees left in the shared cache by another
        // test must go first.
        clearClassTreeCache();
        TreeItemConfig* globalKind = plainKind(defs, TreeItemConfig::KindGlobalDeclarations);
        addTableKind(defs, globalKind, 8, {"class_name", "field_name", "field_type", "array_size"});
        TreeItemConfig* controllerKind = plainKind(defs, TreeItemConfig::KindController);
        deviceKind = plainKind(defs, TreeItemConfig::KindDevice);
        TreeItemConfig* master = addTableKind(defs, deviceKind, 0, {"name"});
        master->appendField(makeField("type"));
        // No options are stored for this column; they are worked out from the basic types and the
        // declared classes when asked for. The edits through fields.last() must directly follow
        // the appendField they belong to.
        master->fields.last().options.autocomplete = "type_list";
        master->fields.last().options.isTypeCol = true;
        master->appendField(makeField("dir"));
        master->fields.last().options.isRwmodeCol = true;
        // "dir" stands before "access" and wins when its option has a mode. "none" has no mode, so
        // a row choosing it takes the mode of "access".
        master->fields.last().options.options = {option("in", 1), option("none"), option("out", 2)};
        master->appendField(makeField("access"));
        master->fields.last().options.isRwmodeCol = true;
        master->fields.last().options.options = {option("ro", 3), option("rw", 4)};
        master->appendField(makeField("force_type"));
        // Both "-" and the empty title leave the type of the row as it is; only "float32" replaces
        // its name.
        master->fields.last().options.options = {option("-"), option("float32"), option("")};
        master->appendField(makeField("_use", true));
        addTableKind(defs, deviceKind, 3, {"name", "_use"}); // soft: "_use" not consulted
        TreeItemConfig* nodeKind = plainKind(defs, TreeItemConfig::KindLogicNode);
        // The tests below fetch columns of this table by number: 4 is master_id, 5 is device and 6
        // is own. A column inserted before them would shift these.
        TreeItemConfig* bindings = addTableKind(defs, nodeKind, 10, {"name", "device_id", "type_selector", "rw_mode"});
        bindings->appendField(makeField("master_id"));
        bindings->fields.last().options.autocomplete = "tags_master";
        bindings->appendField(makeField("device"));
        bindings->fields.last().options.autocomplete = "device_master";
        bindings->appendField(makeField("own"));
        bindings->fields.last().options.autocomplete = "master_ids";
        addTableKind(defs, nodeKind, 5, {"name", "size"});
        addTableKind(defs, nodeKind, 3, {"name", "_use"});

        global = addItem(&top, globalKind, "global");
        // With the two rows after it, this class expands to "/x", "/v[0]" and "/v[1]": one path
        // for the plain field and one for each of the two array elements.
        appendRow(global->tableModel(8), {{"class_name", "Point"}});
        appendRow(global->tableModel(8), {{"field_name", "x"}, {"field_type", "int16"}});
        appendRow(global->tableModel(8), {{"field_name", "v"}, {"field_type", "ttag_bool"}, {"array_size", 2}});
        appendRow(global->tableModel(8), {{"class_name", "int16"}}); // same name as a basic type
        plc = addItem(&top, controllerKind, "plc1");
        device = addItem(plc, deviceKind, "dev1");
        node = addItem(plc, nodeKind, "ln");
        // Taken once the device exists, as the model belongs to that item.
        masterModel = device->tableModel(0);
    }

    DefinitionSet defs;
    TreeItemConfig* deviceKind = nullptr;
    ConfigurationItem top;
    ConfigurationItem* global = nullptr;
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* device = nullptr;
    ConfigurationItem* node = nullptr;
    DeviceTableModel* masterModel = nullptr;
};

TEST_F(ColumnTypes, TypeListOffersBasicTypesFirstThenClasses)
{
    // Column 1 is "type". No row is passed, as this list does not depend on one.
    const FieldOptions options = masterModel->columnOptions(masterModel->definition->fields.at(1), nullptr);
    QStringList expected = basicTypeNames();
    expected << "Point";
    EXPECT_EQ(titles(options), expected); // "int16" class and the flag lists dropped
    EXPECT_TRUE(options.typeTree.contains("ttag_type_Point"));
    // Twelve basic types take the indexes 0 to 11, so the first class gets 12. The refresh cases
    // below use that index for "Point".
    EXPECT_EQ(options.options.at(12).type, "Point");
    // The definition itself is left as it was.
    EXPECT_TRUE(masterModel->definition->fields.at(1).options.options.isEmpty());
}

// Rows: type index, dir index, access index, force_type index ->
// base type, type name, access mode, expansion keys.
TEST_F(ColumnTypes, RefreshDerivesTypeModeAndExpansion)
{
    struct Case
    {
        // QVariant lets a case hold an index, an empty cell or text that is no number.
        QVariant type, dir, access, force;
        QString baseType, typeName;
        int mode;
        QStringList expansion;
    };
    // In the third case type 4 is uint16, dir 1 has no mode, so access 1 gives mode 4, and
    // force_type 1 changes the type name to float32 but not the base type. An empty dir cell
    // passes on to "access" in the same way, while an index out of range in both columns ends in
    // mode 0.
    const QList<Case> cases = {
        {1, 0, QVariant(), QVariant(), "int8", "int8", 1, {}},
        {12, 2, 0, 0, "Point", "Point", 2, {"/x", "/v[0]", "/v[1]"}},
        {4, 1, 1, 1, "uint16", "float32", 4, {}},   // option without mode falls through
        {4, 7, 9, 2, "uint16", "uint16", 0, {}},     // out of range everywhere: 0; empty force title
        {3, QVariant(), 1, QVariant(), "int16", "int16", 4, {""}}, // the field-less class "int16"
        {99, QVariant(), 0, QVariant(), "", "", 3, {}}, // type index out of range
        {"x", "y", QVariant(), QVariant(), "", "", 0, {}},
    };
    QList<DeviceTableRowPtr> rows;
    for (const Case& c : cases)
        rows.append(appendRow(masterModel, {{"name", "r"}, {"type", c.type}, {"dir", c.dir},
                                            {"access", c.access}, {"force_type", c.force}}));
    masterModel->refreshTypes();
    // The flag is set only during a refresh and must be down again afterwards.
    EXPECT_FALSE(masterModel->refreshingTypes);
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const DeviceTableRowPtr& row = rows.at(i);
        EXPECT_EQ(row->baseType, cases[i].baseType);
        EXPECT_EQ(row->ownTypeName, cases[i].typeName);
        // These rows have no owner, so the effective type name equals their own.
        EXPECT_EQ(row->typeName(), cases[i].typeName);
        EXPECT_EQ(row->ownAccessMode, cases[i].mode);
        EXPECT_EQ(row->expansion().keys(), cases[i].expansion);
    }
    // An edit of the type cell refreshes that row alone.
    rows[1]->baseType = "stale";
    rows[0]->setValueByName("type", ExtQVariant(2));
    EXPECT_EQ(rows[0]->baseType, "uint8");
    // A refresh of the whole table would have put "Point" back here.
    EXPECT_EQ(rows[1]->baseType, "stale");
}

// Rows read from a document are typed by the refresh that follows the
// read, not one by one while read; the model hears later edits again.
TEST_F(ColumnTypes, RowsReadFromADocumentAreRefreshedOnLaterEdits)
{
    ExtQVariant document;
    ExtQVariant& table = document[sectionKey(TreeItemConfig::Master)];
    // Makes the section a table with the column names under "cols" and the lines under "rows"; the
    // cells of a line are matched to the columns by position.
    table.setListMembers("cols", "rows");
    for (const char* id : {"name", "type"})
        table["cols"].append(ExtQVariant(id));
    for (const char* name : {"a", "b"}) {
        ExtQVariant line;
        line.setKind(ExtQVariant::List);
        line.append(ExtQVariant(name));
        line.append(ExtQVariant(1));
        table["rows"].append(line);
    }
    device->importFromVariant(document);
    // Fatal on purpose, because the rows 0 and 1 are fetched below.
    ASSERT_EQ(masterModel->table.rowCount(), 2);
    const DeviceTableRowPtr first = masterModel->table.row(0);
    // The type cell already holds 1, yet the base type is empty, since reading alone derives
    // nothing.
    EXPECT_EQ(first->baseType, "");
    EXPECT_FALSE(masterModel->refreshingTypes);
    first->setValueByName("type", ExtQVariant(2));
    EXPECT_EQ(first->baseType, "uint8");
    // The second row was read with the same type cell but not edited, so it stays without a type.
    EXPECT_EQ(masterModel->table.row(1)->baseType, "");
    // A second read goes the same way.
    device->importFromVariant(document);
    // The document holds type 1 again, but the base type is still the one from the earlier edit,
    // because this read refreshes nothing either.
    EXPECT_EQ(first->baseType, "uint8");
    first->setValueByName("type", ExtQVariant(3));
    EXPECT_EQ(first->baseType, "int16");
}

// A signal-kind column whose options name their types (shown as "(int16)
// Scaled" with prefixType): the row's type is the option's type, not its title.
TEST_F(ColumnTypes, OptionTypesOfASignalKindColumnNameTheRowType)
{
    // A reference into the definition the model uses, so the changes below reach the model. The
    // autocomplete is cleared so that the column's own options are used in place of the type list.
    TreeItemConfigField& kind = masterModel->definition->fields[1];
    kind.options.autocomplete.clear();
    FieldOption scaled = option("(int16) Scaled");
    scaled.type = "int16";
    kind.options.options = {option("bool"), scaled};
    const QList<DeviceTableRowPtr> rows = {appendRow(masterModel, {{"name", "a"}, {"type", 0}}),
                                           appendRow(masterModel, {{"name", "b"}, {"type", 1}}),
                                           appendRow(masterModel, {{"name", "c"}, {"type", 1}, {"force_type", 1}})};
    masterModel->refreshTypes();
    EXPECT_EQ(rows[0]->typeName(), "bool"); // an option without a type: its title
    // The title "(int16) Scaled" names no type, so the type given in the option has to win.
    EXPECT_EQ(rows[1]->baseType, "int16");
    EXPECT_EQ(rows[1]->selectedTypeName(QString()), "int16");
    EXPECT_EQ(rows[2]->baseType, "int16");
    // Forcing changes only the type name; the base type above stays int16.
    EXPECT_EQ(rows[2]->typeName(), "float32");
}

TEST_F(ColumnTypes, OwnedRowsTakeOwnerExpansionAndModeByColumnId)
{
    // The id of the column decides whether an owned row keeps a mode of its own: with "Directions"
    // it does, with "access" it follows its owner.
    for (const char* modeId : {"access", "Directions"}) {
        SCOPED_TRACE(modeId);
        masterModel->definition->fields[3].id = modeId;
        DeviceTable ownerTable;
        ownerTable.setColumns({"name"});
        DeviceTableRowPtr ownerRow = ownerTable.insertRow(0);
        ExtQVariant expansion;
        expansion["/a"] = ExtQVariant("int8");
        ownerRow->assignExpansion(expansion);
        // A value that none of the options has, so a 7 read from the row can only come from the
        // owner.
        ownerRow->ownAccessMode = 7;
        DeviceTableRowPtr row = appendRow(masterModel, {{"name", "o"}, {"type", 1}, {"dir", 2}});
        ASSERT_TRUE(row->setOwnerRow(ownerRow, row));
        masterModel->refreshTypes(row.get());
        // The type cell holds 1, which would give int8 for a row without an owner. An owned row
        // does not derive a type from its own cell.
        EXPECT_EQ(row->baseType, "");
        EXPECT_EQ(row->expansion(), expansion);
        const bool directions = QString(modeId) == "Directions";
        // With "Directions" the dir option "out" gives 2. Otherwise the own mode is -1, which
        // makes accessMode() ask the owner and return 7.
        EXPECT_EQ(row->ownAccessMode, directions ? 2 : -1);
        EXPECT_EQ(row->accessMode(), directions ? 2 : 7);
        // The link is undone while the owner row still exists, and the row is then removed so that
        // the second pass starts with an empty table.
        row->setOwnerRow(DeviceTableRowWeak(), row);
        masterModel->table.removeRows(masterModel->table.rowCount() - 1, 1, false);
    }
}

TEST_F(ColumnTypes, MessageRowsExpandBySize)
{
    DeviceTableModel* messages = node->tableModel(5);
    // Size 3 gives three keys counted from zero. Zero, an empty cell, text that is no number and a
    // negative size each give no keys.
    const QList<QPair<QVariant, QStringList>> cases = {
        {3, {"[0]", "[1]", "[2]"}}, {0, {}}, {QVariant(), {}}, {"abc", {}}, {-4, {}},
    };
    QList<DeviceTableRowPtr> rows;
    for (const auto& c : cases)
        rows.append(appendRow(messages, {{"name", "m"}, {"size", c.first}}));
    // Far above the limit, so the number of keys is cut to maxExpandedElements.
    DeviceTableRowPtr huge = appendRow(messages, {{"name", "h"}, {"size", 100000000}});
    messages->refreshTypes(rows[0].get()); // a given row does not narrow it
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(rows[i]->expansion().keys(), cases[i].second) << i;
    EXPECT_EQ(huge->expansion().keys().size(), maxExpandedElements);

    // Without a "size" column the rows are left alone.
    messages->definition->fields.removeLast();
    // A second model on the same definition, which has just lost its last column, "size".
    DeviceTableModel other(node);
    other.setTableDefinition(messages->definition);
    DeviceTableRowPtr kept = appendRow(&other, {{"name", "k"}});
    // Put in by hand: a refresh that treated the missing column as size zero would clear it.
    kept->editExpansion()["[9]"] = ExtQVariant(QString());
    other.refreshTypes();
    EXPECT_EQ(kept->expansion().keys(), QStringList{"[9]"});
}

TEST_F(ColumnTypes, TagsMasterOffersMatchingTagsOfTheDevice)
{
    // Each tag differs from t1 in one respect: t2 in mode, t3 in its use flag and t4 in type. The
    // rows of a case then show which condition left a tag out.
    appendRow(masterModel, {{"name", "t1"}, {"type", 3}, {"dir", 0}, {"_use", true}});
    appendRow(masterModel, {{"name", "t2"}, {"type", 3}, {"dir", 2}, {"_use", true}});
    appendRow(masterModel, {{"name", "t3"}, {"type", 3}, {"dir", 0}, {"_use", false}});
    appendRow(masterModel, {{"name", "t4"}, {"type", 1}, {"dir", 0}, {"_use", true}});
    appendRow(device->tableModel(3), {{"name", "s1"}, {"_use", false}});
    // Needed before the options are read, since tags are matched by the type and mode that the
    // refresh stores on their rows.
    masterModel->refreshTypes();
    DeviceTableModel* bindings = node->tableModel(10);
    const TreeItemConfigField& field = bindings->definition->fields.at(4);
    struct Case
    {
        QVariant device, type, mode;
        QStringList names;
    };
    // An empty type or mode does not filter. Type int16 drops t4 and the untyped s1, and mode 1
    // then drops t2. An unused master tag such as t3 is not offered in any case.
    const QList<Case> cases = {
        {QVariant(), QVariant(), QVariant(), {}},
        {"/plc1/dev1", QVariant(), QVariant(), {"t1", "t2", "t4", "s1"}},
        {"/plc1/dev1", "int16", QVariant(), {"t1", "t2"}},
        {"/plc1/dev1", "int16", 1, {"t1"}},
        {"/plc1/dev1", QVariant(), 2, {"t2"}},
        {"/plc1/nothing", QVariant(), QVariant(), {}},
    };
    for (const Case& c : cases) {
        DeviceTableRowPtr row =
            appendRow(bindings, {{"name", "b"}, {"device_id", c.device}, {"type_selector", c.type}, {"rw_mode", c.mode}});
        // The empty choice and "_RESERVED" come first, even when the device is empty or not found.
        const QStringList expected = QStringList{"", "_RESERVED"} + c.names;
        EXPECT_EQ(titles(bindings->columnOptions(field, row.get())), expected) << c.device.toString().toStdString();
    }
}

TEST_F(ColumnTypes, MasterIdsAndDeviceMasterListTheConfiguration)
{
    appendRow(node->tableModel(3), {{"name", "x1"}, {"_use", true}});
    appendRow(node->tableModel(3), {{"name", "x2"}, {"_use", true}});
    DeviceTableModel* bindings = node->tableModel(10);
    // Column 6 offers the names of the node's own rows, after an empty choice.
    EXPECT_EQ(titles(bindings->columnOptions(bindings->definition->fields.at(6), nullptr)),
              (QStringList{"", "x1", "x2"}));

    // Without a tree model the device list stays as defined.
    EXPECT_TRUE(bindings->columnOptions(bindings->definition->fields.at(5), nullptr).options.isEmpty());
    CommonTreeModel tree(nullptr);
    // Each item is given the model separately; only then can the list of devices be built from the
    // tree.
    for (ConfigurationItem* item : {plc, device, node})
        item->setTreeModel(&tree);
    EXPECT_EQ(titles(bindings->columnOptions(bindings->definition->fields.at(5), nullptr)),
              QStringList{"/plc1/dev1"}); // the node's own path is left out
}

} // namespace
