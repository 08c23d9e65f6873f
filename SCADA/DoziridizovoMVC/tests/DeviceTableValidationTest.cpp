/*
 * Checks how a device table model validates its cells, and that the helpers behind it (a key set,
 * a cell reader, array index functions) give the same answers as plainer code. The fixture builds
 * a small tree of items with their table definitions. A test appends rows, runs the model's
 * validation through one helper, and compares the notices, in order, and the per-cell flags with
 * literal lists. The key store goes into a run by reference, so whether a test reuses or replaces
 * it decides which rows can collide. The helper tests need no fixture and compare against QSet,
 * the row's own reading or QVariant.
 */
#include "ClassTreeTestSupport.h"
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include "classtrees/ClassTrees.h"
#include "validation/ColumnCells.h"
#include "validation/DeviceValidationRules.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>
#include <ostream>
#include <random>
#include <tuple>

using Notice = std::tuple<QString, QString, QString, QString, int>; // text, node, subobject, param, level

// Readable notices in failure messages.
inline void PrintTo(const Notice& n, std::ostream* out)
{
    *out << "{" << std::get<0>(n).toStdString() << " | " << std::get<1>(n).toStdString() << " | "
         << std::get<2>(n).toStdString() << " | " << std::get<3>(n).toStdString() << " | " << std::get<4>(n) << "}";
}

namespace {

using Flags = QMap<int, QMap<int, int>>;

// Copies the notices into tuples without sorting them, so a comparison with an expected list also
// checks the order in which they were reported.
std::vector<Notice> plain(const ValidationNotices& notices)
{
    std::vector<Notice> out;
    for (const ValidationNotice& n : notices)
        out.emplace_back(n.text, n.node, n.subobject, n.param, n.level);
    return out;
}

// Lets the fixture set options on the field it has just appended. The table needs at least one
// field, and the reference is meant for immediate use, before the next append.
TreeItemConfigField& lastField(TreeItemConfig* table)
{
    return table->fields.last();
}

// A device with a master table, a message table and a binding table, a
// configuration template below it, and global declarations holding the
// context class "Ctx" (field "level", four elements) and the dictionary id
// "units".
class TableValidation : public ::testing::Test
{
public:
    // Builds definitions first, then items, then the first rows, since an item takes its tables
    // from its kind. The order of appendField calls fixes the column numbers the tests expect: in
    // the master table name is 0, type 1, _use 2, addr 3, reg 4 and area 5.
    void SetUp() override
    {
        // Starts from an empty cache, so class trees kept from an earlier test cannot answer for
        // the declarations made here.
        clearClassTreeCache();
        TreeItemConfig* globalKind = plainKind(defs, TreeItemConfig::KindGlobalDeclarations);
        addTableKind(defs, globalKind, 8, {"class_name", "field_name", "field_type", "array_size"});
        addTableKind(defs, globalKind, 10, {"dict_id"});
        TreeItemConfig* controllerKind = plainKind(defs, TreeItemConfig::KindController);
        deviceKind = plainKind(defs, TreeItemConfig::KindDevice);
        deviceKind->appendField(makeField("protocol"));
        TreeItemConfig* deviceParams = defs.make(0);
        // The parameter starts as "yes", which keeps the "reg" column in use until a test sets it
        // to "no".
        deviceParams->appendField(makeField("useReg", "yes"));
        deviceKind->paramsDefinition = deviceParams;
        templateKind = plainKind(defs, TreeItemConfig::KindDeviceConfTemplate);

        // Device and template get the same master table, address groups included, so that rows of
        // one can collide with rows of the other.
        for (TreeItemConfig* owner : {deviceKind, templateKind}) {
            TreeItemConfig* master = addTableKind(defs, owner, 0, {"name"});
            master->keyFields = QStringList{"name"};
            master->appendField(makeField("type"));
            lastField(master).options.autocomplete = "type_list";
            lastField(master).options.isTypeCol = true;
            master->appendField(makeField("_use", true));
            master->appendField(makeField("addr"));
            master->appendField(makeField("reg"));
            // This condition is answered by the device's parameters, while the one on "_use"
            // further down is answered by the row's own cell.
            lastField(master).useCondition = UseCondition::fromList({"useReg", "yes"}, true);
            master->appendField(makeField("area"));
            // Option "A" is stored as 0 but counts as 7 in a unique key, from its scope. "B" has
            // scope -1 and counts as its stored value 1.
            lastField(master).options.options = {FieldOption{"A", 0, -1, 7, {}, {}}, FieldOption{"B", 1, -1, -1, {}, {}}};
            TreeItemConfig::AddressGroup byAddress;
            // No column is called "unknown", yet duplicates in "addr" must still be found, so a
            // group has to cope with a field the table lacks.
            byAddress.fields = QStringList{"addr", "unknown"};
            byAddress.condition = UseCondition::fromList({"_use", "true"});
            TreeItemConfig::AddressGroup byArea;
            byArea.fields = QStringList{"area", "reg"};
            // This keeps the group's keys in the store after a run, so the next table validated
            // with the same store is compared against them. The address group above lacks it and
            // its set is emptied.
            byArea.checkParents = true;
            master->addressGroups = {byAddress, byArea};
        }

        // Columns here are name 0, context 1, context_type 2, text 3, hex 4, type 5 and locked 6.
        // The expected flags use these numbers.
        TreeItemConfig* messages = addTableKind(defs, deviceKind, 5, {"name", "context", "context_type"});
        messages->keyFields = QStringList{"name"};
        // A name may not contain a backslash, slash, percent sign, either quote or a hash, so
        // "bad/name" fails.
        messages->fields[0].validationPattern = "[^\\\\/%\"'#]+";
        messages->appendField(makeField("text"));
        lastField(messages).checkMesFormat = true;
        messages->appendField(makeField("hex"));
        lastField(messages).format = "hex";
        messages->appendField(makeField("type"));
        lastField(messages).options.autocomplete = "type_list";
        lastField(messages).options.isTypeCol = true;
        messages->appendField(makeField("locked"));
        // A column that cannot be edited is left out of the hex check: a row below holds "Z" here
        // and no notice is expected for it.
        lastField(messages).editable = false;
        lastField(messages).format = "hex";

        // Columns here are name 0, tag_id 1, device_id 2, _use 3 and master 4.
        TreeItemConfig* bindings = addTableKind(defs, deviceKind, 3, {"name", "tag_id", "device_id", "_use"});
        bindings->keyFields = QStringList{"name"};
        bindings->appendField(makeField("master"));
        // Cells of this column must name a row of the master table, which is why "ghost" is
        // reported as not existing.
        lastField(bindings).options.autocomplete = "master_ids";

        // Goes in as the first child of the top item. The test that works without global
        // declarations removes the child at position 0 and relies on this.
        global = addItem(&top, globalKind, "global");
        appendRow(global->tableModel(8), {{"class_name", "Ctx"}});
        // The field rows leave class_name empty and follow the "Ctx" row, so they belong to that
        // class. Four elements mean the indexes 0 to 3.
        appendRow(global->tableModel(8), {{"field_name", "level"}, {"field_type", "int8"}, {"array_size", 4}});
        // Declared with a capital letter but written "context.mode" in the texts, so a match must
        // not depend on case.
        appendRow(global->tableModel(8), {{"field_name", "Mode"}, {"field_type", "int8"}});
        appendRow(global->tableModel(10), {{"dict_id", "units"}});
        plc = addItem(&top, controllerKind, "plc1");
        device = addItem(plc, deviceKind, "dev1");
        templ = addItem(device, templateKind, "conf");
        master = device->tableModel(0);
        // Gives a row one id, its current position in the table. The position is looked up at each
        // call, so it stays right when rows are added or removed.
        master->table.setResolver([](const DeviceTableRow* row, const QString&) {
            ExtQVariant ids;
            ids["id"].append(ExtQVariant(row->table()->rowPosition(row)));
            return ids;
        });
        // Binding rows find their device here by path. A device_id such as "/plc1/other" has no
        // entry and makes the binding invalid. The registry stores a plain pointer to the table of
        // a model it does not own.
        registryA.insert("/plc1/dev1", &master->table);
    }

    // Validates a model under the path of the item that owns it and returns whether the table is
    // valid. The caller keeps the keys and notices, so a second run with the same store can
    // collide with keys left by the first.
    bool run(DeviceTableModel* model, UniqueKeyStore& keys, ValidationNotices& notices,
             const QSet<QString>& referenced = {})
    {
        const int type = model->definition->tableType;
        ConfigurationItem* item = model->ownerItem();
        return model->reValidate(keys, notices, item->tablePath(type), referenced, registryA, registryB, registryC);
    }

    // Declared before the items so that it is destroyed after them, because items point to their
    // definitions.
    DefinitionSet defs;
    TreeItemConfig* deviceKind = nullptr;
    TreeItemConfig* templateKind = nullptr;
    ConfigurationItem top;
    // This and the pointers below refer to items and a model in the tree under the top item. They
    // are filled by SetUp and own nothing.
    ConfigurationItem* global = nullptr;
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* device = nullptr;
    ConfigurationItem* templ = nullptr;
    DeviceTableModel* master = nullptr;
    DeviceTableRegistry registryA, registryB, registryC;
};

const QString messagesPath = "/plc1/dev1%table-messages";

// Shortens an expected notice of level 3, the level of every notice listed in these tests. The
// arguments run text, subobject, param, node, unlike the tuple, where the node comes second.
Notice error(const QString& text, const QString& subobject, const QString& param = QString(),
             const QString& node = messagesPath)
{
    return Notice{text, node, subobject, param, 3};
}

// Runs texts, hex values and names through the message table at once. A row may take its variables
// from a context_type, or from the master row named in its context, whose type then counts.
TEST_F(TableValidation, MessageTextsHexAndNamePattern)
{
    // The first message names this row as its context and has no context_type of its own, so
    // "context.level" is known there through the type cell.
    appendRow(master, {{"name", "pump"}, {"type", 12}, {"_use", true}});
    appendRow(master, {{"name", "idle"}, {"type", 12}, {"_use", false}});
    DeviceTableModel* model = device->tableModel(5);
    // The first row must pass whole: elements 1 to 3 exist, and "Device" and "Units" match in
    // another case. In "padded" the range [3,1,x] runs backwards and yields no notice; only [01]
    // does. The text of "dict" ends in an unclosed brace, and "zz" is still checked as a variable.
    const QList<Cells> rows = {
        {{"name", "ok"}, {"context", "pump"}, {"text", "{context.level[1,3,\",\"]} {Device} {user:Units} {info}"}},
        {{"name", "wide"}, {"context_type", "Ctx"}, {"text", "{context.level[8,10,-]} {context.mode}"}},
        {{"name", "padded"}, {"context_type", "Ctx"}, {"text", "{context.level[01]}{context.level[3,1,x]}"}},
        {{"name", "unknown"}, {"context_type", "Nope"}, {"text", "{context} {device} {x} {context.mode}"}},
        {{"name", "idlectx"}, {"context", "idle"}, {"text", "{context.mode}"}}, // not in use, still typed
        {{"name", "dict"}, {"context_type", "Ctx"}, {"text", "{device:bad} text {zz"}},
        {{"name", "huge"}, {"context_type", "Ctx"}, {"text", "{context.level[0,99999999,x]}"}},
        {{"name", "hex"}, {"hex", "0A 1B"}, {"locked", "Z"}},
        {{"name", "hexodd"}, {"hex", "ABC"}},
        {{"name", "hexwide"}, {"hex", QString::fromUtf8("\"\xd0\x96\"")}},
        {{"name", "hexbad"}, {"hex", "0x1G"}},
        {{"name", "bad/name"}},
    };
    for (const Cells& cells : rows)
        appendRow(model, cells);
    UniqueKeyStore keys;
    ValidationNotices notices;
    EXPECT_FALSE(run(model, keys, notices));
    // Notices come column by column, then row by row. That is why the last row's bad name stands
    // first, followed by the text column and then the hex column. The range [8,10,-] is spelled
    // out element by element, padded to the width of its upper end: 08, 09, 10.
    const std::vector<Notice> expected = {
        error("Invalid format.", "bad/name"),
        error("Invalid variable: context.level[08]", "wide"),
        error("Invalid variable: context.level[09]", "wide"),
        error("Invalid variable: context.level[10]", "wide"),
        error("Invalid array declaration: context.level[01] registered variable context.level[1]", "padded"),
        // Names without brackets share the empty index list with the plain names.
        error("Invalid array declaration: x registered variable context", "unknown"),
        error("Invalid array declaration: context.mode registered variable context", "unknown"),
        error("Invalid dictionary: bad", "dict"),
        error("Invalid array declaration: zz registered variable context.mode", "dict"),
        error("Array range too large: context.level[0,99999999,x]", "huge"),
        error("Invalid hex string", "hexodd"),
        error("Invalid hex string", "hexwide"),
        error("Invalid hex string", "hexbad"),
    };
    EXPECT_EQ(plain(notices), expected);
    // Maps row to column to flag, where 2 marks an invalid value. Rows 0, 4 and 7 are missing
    // because they are valid. A row with several notices, such as row 1 with three, still has one
    // flag in the cell.
    const Flags flags = {{1, {{3, 2}}}, {2, {{3, 2}}}, {3, {{3, 2}}},  {5, {{3, 2}}}, {6, {{3, 2}}},
                         {8, {{4, 2}}}, {9, {{4, 2}}}, {10, {{4, 2}}}, {11, {{0, 2}}}};
    EXPECT_EQ(model->cellErrors, flags);

    // Template mode accepts any dictionary id.
    model->templateMode = true;
    notices.clear();
    run(model, keys, notices);
    // Counts the dictionary notices alone, since the other faulty texts are still in the table.
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const ValidationNotice& n) { return n.text.startsWith("Invalid dictionary"); }),
              0);
}

// The limit itself is allowed: 65536 passes and 65537 is reported. A size that is not a number,
// such as "many", gets no notice from this check.
TEST_F(TableValidation, ArraySizesPastTheCapAreReported)
{
    TreeItemConfig* messages = device->definition()->tables.value(5);
    // The column has to exist before the model below takes the definition. It becomes column 7,
    // after the seven columns of the fixture. The definition belongs to this test's fixture, so
    // other tests do not see the change.
    messages->appendField(makeField("size"));
    DeviceTableModel model(device);
    model.setTableDefinition(messages);
    appendRow(&model, {{"name", "ok"}, {"size", 65536}});
    appendRow(&model, {{"name", "big"}, {"size", 65537}});
    appendRow(&model, {{"name", "text"}, {"size", "many"}});
    UniqueKeyStore keys;
    ValidationNotices notices;
    // Called directly with a path of "p", which comes back unchanged as the node of the notice.
    EXPECT_FALSE(model.reValidate(keys, notices, "p", {}, registryA, registryB, registryC));
    EXPECT_EQ(plain(notices), (std::vector<Notice>{error("Array size too large: 65537 (at most 65536)", "big", "size", "p")}));
    EXPECT_EQ(model.cellErrors, (Flags{{1, {{7, 2}}}}));

    // The type table's "array_size" likewise.
    notices.clear();
    DeviceTableModel* types = global->tableModel(8);
    appendRow(types, {{"field_name", "huge"}, {"field_type", "int8"}, {"array_size", 1000000}});
    EXPECT_FALSE(types->reValidate(keys, notices, "t", {}, registryA, registryB, registryC));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].text, "Array size too large: 1000000 (at most 65536)");
    EXPECT_EQ(notices[0].param, "array_size");
}

TEST_F(TableValidation, WithoutGlobalEveryFormatPartIsReported)
{
    // Removes the global declarations, the first child. The dictionary id "units" is valid in the
    // full tree and must now be reported.
    top.removeChildren(0, 1, true);
    DeviceTableModel* model = device->tableModel(5);
    appendRow(model, {{"name", "m"}, {"text", "{device:units}"}});
    UniqueKeyStore keys;
    ValidationNotices notices;
    EXPECT_FALSE(run(model, keys, notices));
    EXPECT_EQ(plain(notices), (std::vector<Notice>{error("Invalid dictionary: units", "m")}));
}

// Covers rows that point at other tables: bindings to a tag of a device, cells that name master
// rows, and master rows that others refer to.
TEST_F(TableValidation, BindingsReferencesAndMasterIds)
{
    // The rows get different "reg" values because equal ones would collide in the area group and
    // add notices this test does not expect.
    appendRow(master, {{"name", "pump"}, {"_use", true}, {"reg", 1}});
    appendRow(master, {{"name", "spare"}, {"_use", false}, {"reg", 2}});
    appendRow(master, {{"name", "elsewhere"}, {"_use", false}, {"reg", 3}});
    appendRow(templ->tableModel(0), {{"name", "elsewhere"}, {"_use", true}});
    DeviceTableModel* model = device->tableModel(3);
    // "r1" and "r2" differ in device_id alone: the reserved tag passes with a known device and
    // fails without one. "b2" fails twice, for its tag and for its master cell. "off" names a
    // missing master row too, but is not in use and stays unreported.
    const QList<Cells> rows = {
        {{"name", "r1"}, {"tag_id", "_RESERVED"}, {"device_id", "/plc1/dev1"}, {"_use", true}},
        {{"name", "r2"}, {"tag_id", "_RESERVED"}, {"device_id", ""}, {"_use", true}},
        {{"name", "b1"}, {"tag_id", "pump"}, {"device_id", "/plc1/dev1"}, {"_use", true}, {"master", "pump"}},
        {{"name", "b2"}, {"tag_id", "nothing"}, {"device_id", "/plc1/dev1"}, {"_use", true}, {"master", "ghost"}},
        {{"name", "b3"}, {"tag_id", "pump"}, {"device_id", "/plc1/other"}, {"_use", true}},
        {{"name", "b4"}, {"tag_id", ""}, {"device_id", "/plc1/dev1"}, {"_use", true}},
        {{"name", "off"}, {"_use", false}, {"master", "nothing"}},
    };
    for (const Cells& cells : rows)
        appendRow(model, cells);
    UniqueKeyStore keys;
    ValidationNotices notices;
    EXPECT_FALSE(run(model, keys, notices));
    const QString path = "/plc1/dev1%table-soft";
    const std::vector<Notice> expected = {
        error("Unexistent value", "b2", "master", path),
        error("Row has invalid binding", "r2", "name", path),
        error("Row has invalid binding", "b2", "name", path),
        error("Row has invalid binding", "b3", "name", path),
        error("Row has empty binding", "b4", "name", path),
    };
    EXPECT_EQ(plain(notices), expected);
    // The notices give "name" as the param for a bad binding, but the flag 8 sits on the cell at
    // fault: device_id (2) for "r2" and tag_id (1) for the others. The flag 2 in column 4 is the
    // unknown master name.
    const Flags flags = {{1, {{2, 8}}}, {3, {{1, 8}, {4, 2}}}, {4, {{1, 8}}}, {5, {{1, 8}}}};
    EXPECT_EQ(model->cellErrors, flags);

    // Referenced names: a row not in use gets a notice but the table stays valid;
    // a row used in the configuration template is not reported.
    notices.clear();
    EXPECT_TRUE(run(master, keys, notices, {"spare", "elsewhere", "pump"}));
    EXPECT_EQ(plain(notices), (std::vector<Notice>{error("Row referenced, but not used", "spare", "name",
                                                         "/plc1/dev1%table-master")}));
    // The flag 4 is set on the name cell although the run returned true, so flags alone do not
    // tell whether a table is valid.
    EXPECT_EQ(master->cellErrors, (Flags{{1, {{0, 4}}}}));
}

// Follows both address groups through a run of the device table, then of the template table with
// the same store, then without the "reg" part.
TEST_F(TableValidation, UniqueKeysWithinAndAcrossTables)
{
    // area "A" has address scope 7, so "A" and a stored scope of 7 collide.
    const QList<Cells> rows = {
        {{"name", "a"}, {"addr", 1}, {"_use", true}, {"area", 0}, {"reg", 5}},
        {{"name", "b"}, {"addr", 1}, {"_use", true}, {"area", 1}, {"reg", 5}},
        {{"name", "c"}, {"addr", 1}, {"_use", false}, {"area", 2}, {"reg", 5}}, // condition fails; area 2 -> "2"
        {{"name", "d"}, {"addr", 2}, {"_use", true}, {"area", 7}, {"reg", 5}},
    };
    for (const Cells& cells : rows)
        appendRow(master, cells);
    appendRow(templ->tableModel(0), {{"name", "t"}, {"addr", 1}, {"_use", true}, {"area", 1}, {"reg", 5}});
    UniqueKeyStore keys;
    ValidationNotices notices;
    EXPECT_FALSE(run(master, keys, notices));
    const QString path = "/plc1/dev1%table-master";
    // The later row of a pair is the one reported, and the notice names the first field of its
    // group.
    EXPECT_EQ(plain(notices), (std::vector<Notice>{error("Value already used", "b", "addr", path),
                                                   error("Value already used", "d", "area", path)}));
    // Flag 1 goes on each existing column of the group, so "d" is marked in both reg (4) and area
    // (5) for a single notice.
    EXPECT_EQ(master->cellErrors, (Flags{{1, {{3, 1}}}, {3, {{4, 1}, {5, 1}}}}));
    ASSERT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys[0].isEmpty()); // emptied: duplicates only within a table
    EXPECT_EQ(keys[1], (QSet<QString>{"7##5", "1##5", "2##5"}));

    // The template shares the store: its first row already collides on the second set.
    notices.clear();
    // Row "t" has address 1 like "a" and "b", but that set was emptied. Its area key 1##5 was left
    // by "b" and collides.
    EXPECT_FALSE(run(templ->tableModel(0), keys, notices));
    EXPECT_EQ(plain(notices), (std::vector<Notice>{error("Value already used", "t", "area", "/plc1/dev1/conf%table-master")}));
    EXPECT_EQ(templ->tableModel(0)->cellErrors, (Flags{{0, {{4, 1}, {5, 1}}}}));

    // Without the device parameter the "reg" part is left out.
    device->paramsModel()->setValue("useReg", "no");
    // Without this the keys of the earlier runs would still be in the store when the master table
    // is read again.
    keys.clear();
    notices.clear();
    run(master, keys, notices);
    // With one part left there is no separator: 7##5 becomes 7.
    EXPECT_EQ(keys[1], (QSet<QString>{"7", "1", "2"}));
}

// A key made only of empty cells identifies nothing: such rows are not
// compared, while a key with any filled part still is.
TEST_F(TableValidation, UniqueKeysOfEmptyCellsAreNotCompared)
{
    struct Case
    {
        const char* name;
        QList<Cells> rows;
        std::vector<Notice> expected;
    };
    const QString path = "p";
    // "_use" is true throughout, so the address condition holds and it is the empty key alone that
    // stops a comparison. In "partly empty" the key is ##5 for "a" and "b": they collide, and the
    // notice names "area" though that cell is empty.
    const Case cases[] = {
        {"all empty", {{{"name", "a"}, {"_use", true}}, {{"name", "b"}, {"_use", true}}, {{"name", "c"}, {"_use", true}}},
         {}},
        {"empty texts",
         {{{"name", "a"}, {"_use", true}, {"addr", ""}, {"area", ""}, {"reg", ""}},
          {{"name", "b"}, {"_use", true}, {"addr", ""}, {"area", ""}, {"reg", ""}}},
         {}},
        {"partly empty",
         {{{"name", "a"}, {"_use", true}, {"reg", 5}}, {{"name", "b"}, {"_use", true}, {"reg", 5}},
          {{"name", "c"}, {"_use", true}, {"reg", 6}}},
         {error("Value already used", "b", "area", path)}},
        {"filled duplicates",
         {{{"name", "a"}, {"_use", true}, {"addr", 1}, {"area", 1}, {"reg", 2}},
          {{"name", "b"}, {"_use", true}, {"addr", 1}, {"area", 1}, {"reg", 2}},
          {{"name", "c"}, {"_use", true}}},
         {error("Value already used", "b", "addr", path), error("Value already used", "b", "area", path)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a model of its own, so rows of one case cannot collide with those of
        // another.
        DeviceTableModel model(device);
        model.setTableDefinition(device->definition()->tables.value(0));
        for (const Cells& cells : c.rows)
            appendRow(&model, cells);
        UniqueKeyStore keys;
        ValidationNotices notices;
        // The table must be valid exactly when the case expects no notice.
        EXPECT_EQ(model.reValidate(keys, notices, path, {}, registryA, registryB, registryC), c.expected.empty());
        EXPECT_EQ(plain(notices), c.expected);
    }
}

// A group cell reads as its text whatever type the row holds it in: a
// number and its text collide, and the set keeps the texts.
TEST_F(TableValidation, UniqueKeysReadHeldCellsAsTheirTexts)
{
    // Covers the limits of the integer types, where a conversion through a narrower type would
    // change the text, and 0, which is a filled value and not an empty one. The last text contains
    // the separator's own character.
    const QVariant values[] = {
        QVariant(5),
        QVariant(0),
        QVariant(-5),
        QVariant(std::numeric_limits<int>::min()),
        QVariant(std::numeric_limits<int>::max()),
        QVariant(std::numeric_limits<uint>::max()),
        QVariant(std::numeric_limits<qlonglong>::min()),
        QVariant(std::numeric_limits<qlonglong>::max()),
        QVariant(std::numeric_limits<qulonglong>::max()),
        QVariant(1.5),
        QVariant(true),
        QVariant(QStringLiteral("x y")),
        QVariant(QStringLiteral("\u0416#")),
    };
    for (const QVariant& value : values) {
        const QString text = value.toString();
        SCOPED_TRACE(text.toStdString());
        DeviceTableModel model(device);
        model.setTableDefinition(device->definition()->tables.value(0));
        // The first row holds the typed value and the second its text. Both must give the same
        // key, so the second row is reported in both groups.
        appendRow(&model, {{"name", "a"}, {"_use", true}, {"addr", value}, {"reg", value}});
        appendRow(&model, {{"name", "b"}, {"_use", true}, {"addr", text}, {"reg", text}});
        UniqueKeyStore keys;
        ValidationNotices notices;
        EXPECT_FALSE(model.reValidate(keys, notices, "p", {}, registryA, registryB, registryC));
        EXPECT_EQ(plain(notices), (std::vector<Notice>{error("Value already used", "b", "addr", "p"),
                                                       error("Value already used", "b", "area", "p")}));
        ASSERT_EQ(keys.size(), 2);
        // The area cell is empty, so the key starts with the separator: for 5 it is ##5. Two rows
        // leave one entry.
        EXPECT_EQ(keys[1], (QSet<QString>{"##" + text}));
    }
}

// Validation signals a change only when the flags differ from those already shown, so views are
// not repainted for nothing.
TEST_F(TableValidation, SecondRunOfAnUnchangedTableEmitsNothing)
{
    appendRow(master, {{"name", "a"}, {"addr", 1}, {"_use", true}, {"reg", 1}});
    appendRow(master, {{"name", "b"}, {"addr", 1}, {"_use", true}, {"reg", 2}});
    // Attached after the rows are in place, so the count starts with what validation itself
    // signals.
    QSignalSpy spy(master, &QAbstractItemModel::dataChanged);
    // Every pass starts with a fresh key store, as the item validation does.
    auto pass = [&] {
        // A store kept between passes would still hold the area keys of the last pass, and the
        // unchanged rows would collide with themselves.
        UniqueKeyStore keys;
        ValidationNotices notices;
        return run(master, keys, notices);
    };
    pass();
    EXPECT_EQ(spy.count(), 1);
    pass();
    EXPECT_EQ(spy.count(), 1);
    master->table.row(1)->setValueByName("addr", ExtQVariant(2));
    // Drops what the edit itself may have signalled, leaving the pass below to be counted alone.
    spy.clear();
    EXPECT_TRUE(pass());
    EXPECT_EQ(spy.count(), 1); // the flag went away
    // Disabled: true at once, the flags stay as they were.
    master->table.row(1)->setValueByName("addr", ExtQVariant(1));
    EXPECT_FALSE(pass());
    const Flags before = master->cellErrors;
    EXPECT_FALSE(before.isEmpty());
    master->validationEnabled = false;
    spy.clear();
    EXPECT_TRUE(pass());
    EXPECT_EQ(master->cellErrors, before);
    EXPECT_EQ(spy.count(), 0);
}

// Shows how an added rule joins the built-in checks: it is asked whether it applies, appends
// issues, and each issue becomes a notice and, where its cell exists, a flag.
TEST_F(TableValidation, RegisteredRulesFlagCellsAndFailTheTable)
{
    DeviceValidationRule rule;
    rule.name = "test_rule_addr_zero";
    rule.applies = [](const DeviceValidationContext& c) { return c.protocol == "testproto" && c.tableType == 0; };
    rule.check = [](const DeviceValidationContext& c, QVector<ValidationIssue>& issues) {
        const int addr = c.columnIndex("addr");
        for (int r = 0; r < c.table->rowCount(); ++r) {
            if (c.table->row(r)->value(addr).scalar.toInt() == 0)
                issues.append(ValidationIssue{r, "addr", "Address zero", 0});
        }
        // Row -1 stands for the table as a whole, so the notice has neither subobject nor param.
        // The next issue names a row and a column that do not exist; it must still be reported,
        // with both left empty.
        issues.append(ValidationIssue{-1, "", "Whole table", 16});
        issues.append(ValidationIssue{99, "nocolumn", "Far row", 4});
    };
    registerDeviceValidationRule(rule);
    appendRow(master, {{"name", "a"}, {"addr", 0}, {"_use", true}, {"reg", 1}});
    appendRow(master, {{"name", "b"}, {"addr", 3}, {"_use", true}, {"reg", 2}});
    UniqueKeyStore keys;
    ValidationNotices notices;
    EXPECT_TRUE(run(master, keys, notices)); // other protocol: the rule does not apply
    EXPECT_TRUE(notices.isEmpty());
    device->setValue("protocol", "testproto");
    // The first run left its area keys in the store, and the same rows would collide with them in
    // the next one.
    keys.clear();
    EXPECT_FALSE(run(master, keys, notices));
    const QString path = "/plc1/dev1%table-master";
    // The subobject of a rule's issue is the table path, a bar and the row key, where the built-in
    // checks give the bare key.
    EXPECT_EQ(plain(notices), (std::vector<Notice>{error("Address zero", path.section('%', 0, 0) + "%table-master|a", "addr", path),
                                                   error("Whole table", "", "", path),
                                                   error("Far row", "", "", path)}));
    // The issue was raised with a flag of 0 and the cell shows 2, so 0 falls back to the flag for
    // an invalid value. The other two issues have no cell to mark.
    EXPECT_EQ(master->cellErrors, (Flags{{0, {{3, 2}}}}));
    // The list of rules is shared by the whole process, so the rule must go before other tests
    // run. The checks above are EXPECTs, which do not leave the test early, so this line is
    // reached after a failure too.
    deviceValidationRules().removeLast();
}

TEST_F(TableValidation, UniqueKeysOfRowsShowingTheirOwnersCells)
{
    // The same rows twice: once with the cells of their own, once leaving
    // them to owner rows, of a table with the columns and of one without.
    auto owners = makeTable({"name", "addr", "_use"}, {"name"});
    auto bare = makeTable({"name"}, {"name"});
    const DeviceTableRowPtr o1 = addRow(*owners, cell("name", "o1"), cell("addr", 1), cell("_use", true));
    const DeviceTableRowPtr o2 = addRow(*owners, cell("name", "o2"), cell("addr", 1), cell("_use", true));
    const DeviceTableRowPtr o3 = addRow(*owners, cell("name", "o3"), cell("addr", 2), cell("_use", false));
    const DeviceTableRowPtr p1 = addRow(*bare, cell("name", "p1"));
    struct Row
    {
        Cells own;
        Cells shown; // the cells the owner gives instead
        DeviceTableRowPtr owner;
    };
    // Three rows show address 1 in use: "a", "b" and "g", so "b" and "g" are reported. "d" has
    // address 2 like "c", but "c" is not in use and is not compared. "e" and "f" have no address
    // at all, since their owner lacks the column.
    const QList<Row> rows = {
        {{{"name", "a"}}, {{"addr", 1}, {"_use", true}}, o1},
        {{{"name", "b"}}, {{"addr", 1}, {"_use", true}}, o2},
        {{{"name", "c"}}, {{"addr", 2}, {"_use", false}}, o3},
        {{{"name", "d"}, {"addr", 2}, {"_use", true}}, {}, p1},
        {{{"name", "e"}, {"_use", true}}, {}, p1},
        {{{"name", "f"}}, {}, p1},
        {{{"name", "g"}, {"addr", 1}, {"_use", true}}, {}, nullptr},
    };
    // Cells the rows leave empty show the owner's.
    for (const char* id : {"addr", "_use"})
        master->table.primaryColumns[master->table.columnIndex(id)] = false;
    std::vector<Notice> found[2];
    for (const bool owned : {false, true}) {
        SCOPED_TRACE(owned);
        // Both passes use the same model, so the rows of the first must be gone before the second
        // is built.
        master->table.removeRows(0, master->table.rowCount(), false);
        for (const Row& row : rows) {
            const DeviceTableRowPtr made = appendRow(master, owned ? row.own : row.own + row.shown);
            if (owned && row.owner) {
                ASSERT_TRUE(made->setOwnerRow(row.owner, made));
            }
        }
        UniqueKeyStore keys;
        ValidationNotices notices;
        run(master, keys, notices);
        found[owned] = plain(notices);
        // No row fills area or reg, so the second group has nothing but empty keys and stores
        // none.
        EXPECT_EQ(keys[1], (QSet<QString>{})) << owned;
    }
    const QString path = "/plc1/dev1%table-master";
    EXPECT_EQ(found[0], (std::vector<Notice>{error("Value already used", "b", "addr", path),
                                             error("Value already used", "g", "addr", path)}));
    EXPECT_EQ(found[1], found[0]);
}

TEST(TableValidationHelpers, ArrayIndexesAndRegisteredArrays)
{
    // Leading zeros are dropped, so [02] gives 2. A bracket without a number is skipped, as is a
    // number too large for an int.
    EXPECT_EQ(arrayIndexes("a[1].b[02][x][99999999999]"), (QList<int>{1, 2}));
    EXPECT_TRUE(arrayIndexes("plain").isEmpty());
    QString found;
    // The index lists decide: [007] and [7] both read as 7.
    EXPECT_TRUE(findRegisteredArray("context.v[007]", {"context.w", "context.v[7]"}, found));
    EXPECT_EQ(found, "context.v[7]");
    // A name without brackets has an empty index list and matches the first registered name that
    // also has none, even under another name. This is where the odd "registered variable" parts of
    // the message notices come from.
    EXPECT_TRUE(findRegisteredArray("context.q", {"context.v[1]", "context.w"}, found));
    EXPECT_EQ(found, "context.w");
    EXPECT_TRUE(findRegisteredArray("context.q", {"user", "context.w", "device"}, found));
    EXPECT_EQ(found, "context.w"); // the first in sorted order
    EXPECT_FALSE(findRegisteredArray("context.v[3]", {"context.v[1]", "context"}, found));
}

} // namespace


// Runs the same operations on the set and on a QSet and compares each answer, so the QSet defines
// what is right.
TEST(UsedKeySet, AnswersAsAQSetDoes)
{
    // Short keys from a small alphabet: many repeats, prefixes of each other,
    // and sets large enough to grow several times; emptied and reused.
    std::mt19937 random(93);
    UsedKeySet set;
    for (int round = 0; round < 4; ++round) {
        QSet<QString> reference;
        // The rounds draw 50, 200, 800 and 3200 keys.
        const int count = 50 << (2 * round);
        for (int i = 0; i < count; ++i) {
            QString key;
            // Lengths run from 0 to 4, so the empty key is tested as well. Four letters allow 341
            // different keys, which makes repeats certain in the later rounds.
            const int length = int(random() % 5);
            for (int c = 0; c < length; ++c)
                key += QChar(u"ab#\u0416"[random() % 4]);
            // Has to be worked out before the key goes into the reference, or no key would ever
            // look new.
            const bool fresh = !reference.contains(key);
            ASSERT_EQ(set.contains(key), !fresh) << round << " " << i;
            reference.insert(key);
            ASSERT_EQ(set.insert(key), fresh) << round << " " << i;
            ASSERT_EQ(set.size(), reference.size());
        }
        EXPECT_TRUE(set == reference);
        set.clear();
        EXPECT_TRUE(set.isEmpty());
        EXPECT_FALSE(set.contains(QStringLiteral("ab")));
        EXPECT_TRUE(set.insert(QStringLiteral("ab")));
        EXPECT_FALSE(set.insert(QStringLiteral("ab")));
        set.clear();
    }
}

TEST(UsedKeySet, ReservedRoomKeepsTheKeys)
{
    // Room made before, between and after inserts, more and less than the
    // set holds; the answers stay those of a QSet.
    UsedKeySet set;
    QSet<QString> reference;
    for (int step = 0; step < 6; ++step) {
        // The first step asks for no room at all; later ones ask while the set already holds keys,
        // which must survive.
        set.reserve(size_t(step * 37), size_t(step * 100));
        for (int i = 0; i < 100; ++i) {
            // Within a step the 100 keys are all different, because 7 and 150 share no factor.
            // Repeats come from earlier steps, whose keys are the same sequence shifted by 13.
            const QString key = QString::number((i * 7 + step * 13) % 150);
            ASSERT_EQ(set.insert(key), !reference.contains(key)) << step << " " << i;
            reference.insert(key);
        }
        EXPECT_TRUE(set == reference);
    }
    set.clear();
    set.reserve(1000, 0);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_FALSE(set.contains(QStringLiteral("1")));
    EXPECT_TRUE(set.insert(QStringLiteral("1")));
    EXPECT_FALSE(set.insert(QStringLiteral("1")));
}

// Takes the row's own valueText and scalarValue as the truth and checks that the column reader
// agrees, for each kind of column and of owner.
TEST(ColumnCells, ReadsEveryCellAsTheRowDoes)
{
    auto owners = makeTable({"name", "comment", "extra", "flag"}, {"name"});
    auto bare = makeTable({"name"}, {"name"});
    // Adds to the owners' columns a row number, a computed column, a prefixed column and a primary
    // one, which the owner table does not have.
    auto table = makeTable({"name", "comment", "extra", "flag", "n", "calc", "pre", "prim"}, {"name"}, {"prim"});
    table->setRowNumberColumn("n");
    table->setComputedColumn("calc", [](const DeviceTableRow* row) {
        return ExtQVariant(row->valueByName("name").scalarText() + "!");
    });
    // Ties the "pre" column to the "name" column and the text "_". Both columns are given by
    // index, so they must exist before the rule is made.
    table->prefixRules.insert(table->columnIndex("pre"), qMakePair(table->columnIndex("name"), QString("_")));
    const DeviceTableRowPtr up =
        addRow(*owners, cell("name", "up"), cell("comment", "from up"), cell("extra", 5), cell("flag", false));
    const DeviceTableRowPtr plain = addRow(*bare, cell("name", "plain"));
    ExtQVariant map;
    map["k"] = ExtQVariant("v");
    // A list node that carries a scalar as well, to check that both readers treat the mixture
    // alike.
    ExtQVariant listWithScalar;
    listWithScalar.setKind(ExtQVariant::List);
    listWithScalar.append(ExtQVariant(1));
    listWithScalar.scalar = QString("s");
    ExtQVariant hinted;
    hinted.valueHint = 1;

    struct Row
    {
        const char* what;
        DeviceTableRowPtr owner;
        QList<QPair<QString, ExtQVariant>> cells;
    };
    // The order matters as much as the content: neighbouring rows switch between no owner, "up"
    // and "plain", so anything a reader remembers about the last owner has to be renewed.
    const QList<Row> cases = {
        {"own cells, no owner", nullptr, {cell("name", "a"), cell("comment", "c"), cell("flag", true), cell("prim", 3)}},
        {"empty, no owner", nullptr, {cell("name", "b")}},
        {"owner holding the columns", up, {cell("name", "c")}},
        {"owner without the columns", plain, {cell("name", "d")}},
        {"own cells over an owner", up, {cell("name", "e"), cell("comment", ""), cell("extra", -7)}},
        {"a map node", up, {cell("name", "f"), cell("comment", map), cell("extra", map)}},
        {"a node with a scalar",
         plain,
         {cell("name", "g"), cell("comment", listWithScalar), cell("pre", listWithScalar), cell("prim", listWithScalar)}},
        {"a primary cell as a map node", up, {cell("name", "g2"), cell("prim", map)}},
        {"an empty cell with a hint", up, {cell("name", "h"), cell("comment", hinted), cell("extra", hinted)}},
        {"owners alternate", plain, {cell("name", "i")}},
        {"back to the first owner", up, {cell("name", "j")}},
    };
    QList<DeviceTableRowPtr> rows;
    for (const Row& c : cases) {
        DeviceTableRowPtr row = table->insertRow(-1);
        for (const auto& one : c.cells)
            row->setValueByName(one.first, one.second);
        if (c.owner) {
            ASSERT_TRUE(row->setOwnerRow(c.owner, row)) << c.what;
        }
        rows.append(row);
    }
    // A row whose owner has gone.
    {
        // The table and the local pointer to its row both end with this block, before any cell is
        // read.
        auto gone = makeTable({"name", "comment"}, {"name"});
        const DeviceTableRowPtr ownerRow = addRow(*gone, cell("name", "gone"), cell("comment", "was there"));
        DeviceTableRowPtr row = table->insertRow(-1);
        row->setValueByName("name", "k");
        ASSERT_TRUE(row->setOwnerRow(ownerRow, row));
        rows.append(row);
    }
    auto expectSame = [&](ColumnCells& cells, int r) {
        const DeviceTableRow& row = *rows.at(r);
        const int column = cells.column();
        SCOPED_TRACE(r < cases.size() ? cases.at(r).what : "owner gone");
        SCOPED_TRACE(column);
        EXPECT_EQ(cells.text(row), row.valueText(column));
        const QVariant expected = row.scalarValue(column);
        const QVariant& read = cells.scalar(row);
        // Validity and type are compared apart from the value, because two QVariants of different
        // numeric types can compare equal.
        EXPECT_EQ(read.isValid(), expected.isValid());
        EXPECT_EQ(read.userType(), expected.userType());
        EXPECT_EQ(read, expected);
    };
    // Column by column, each reader on its own; then row by row, the
    // readers sharing what they learnt of a row's owner.
    for (int column = -1; column <= table->columnIds().size(); ++column) {
        ColumnCells cells(*table, column);
        for (int r = 0; r < rows.size(); ++r)
            expectSame(cells, r);
    }
    // Declared before the readers, which keep a pointer to it, so it outlives them.
    ColumnCells::OwnerMemo memo;
    std::vector<ColumnCells> readers;
    for (int column = -1; column <= table->columnIds().size(); ++column)
        readers.emplace_back(*table, column, &memo);
    for (int r = 0; r < rows.size(); ++r) {
        for (ColumnCells& cells : readers)
            expectSame(cells, r);
    }
}

// Checks that the text view of a cell equals QVariant's own text, spaces included, and that
// blankText agrees with trimming that text and finding it empty.
TEST(ColumnCells, CellTextIsTheCellsText)
{
    const QList<QVariant> values = {QVariant(),
                                    0,
                                    -1,
                                    123456,
                                    std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max(),
                                    std::numeric_limits<uint>::max(),
                                    std::numeric_limits<qlonglong>::min(),
                                    std::numeric_limits<qlonglong>::max(),
                                    std::numeric_limits<qulonglong>::max(),
                                    QVariant(qlonglong(-42)),
                                    QVariant(qulonglong(0)),
                                    QString(),
                                    QString(""),
                                    QString("  \t"),
                                    QString(" 5 "),
                                    QString("12"),
                                    1.5,
                                    true,
                                    QByteArray(" 7")};
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.toString().toStdString());
        QString spare;
        // The view may point into these two buffers, so they must live as long as it is read. The
        // longest 64-bit number takes 20 characters with its sign and fits in the 24.
        QVarLengthArray<QChar, 24> digits;
        const QStringView text = cellText(value, spare, digits);
        EXPECT_EQ(text.toString(), value.toString());
        // " 5 " and " 7" are not blank, while an invalid value, an empty string and a text of
        // spaces and a tab are.
        EXPECT_EQ(blankText(text), value.toString().trimmed().isEmpty());
    }
}
