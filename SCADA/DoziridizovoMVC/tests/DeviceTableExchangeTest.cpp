/*
 * Checks how a DeviceTable hands its rows to other code: as a list of maps, as positions or texts
 * grouped by a column, and as cells copied into a row of another table. The cases build small
 * tables with makeTable and addRow, run one export or copy, and compare the outcome, including
 * what empty cells, repeated keys and unknown columns give. copyFrom is also run on a source row
 * that inherits from an owner row, because the copy has to end up with values and a mode of its
 * own.
 */
#include "DeviceTableTestSupport.h"

#include <QtPrinters.h>

#include <QHash>

#include <ostream>
#include <vector>


namespace {

using Positions = QHash<QString, QList<int>>;

// The "name" member of each map of a list made by rowsToVariantList.
QStringList listedNames(const ExtQVariant& list)
{
    QStringList out;
    for (const ExtQVariant& line : list.itemList)
        out.append(line.value(QStringLiteral("name")).scalarText());
    return out;
}

// Rows and expected names are tied by position: row i is named "r" plus i, so {"r0", "r3"} says
// that rows 1 and 2 were dropped.
struct UsedRowsCase
{
    const char* label;
    std::vector<ExtQVariant> uses; // one per row; an invalid node leaves the cell empty
    bool usedOnly;
    QStringList names;             // empty: the result is the empty scalar
};

} // namespace

TEST(DeviceTableExchange, RowsToVariantListKeepsUsedRows)
{
    const std::vector<UsedRowsCase> cases = {
        {"all rows, flag off", {true, false, ExtQVariant()}, false, {"r0", "r1", "r2"}},
        {"false and empty cells dropped", {true, false, ExtQVariant(), true}, true, {"r0", "r3"}},
        {"text and number cells", {ExtQVariant("true"), ExtQVariant("false"), 1, 0}, true, {"r0", "r2"}},
        {"no row kept", {false, ExtQVariant()}, true, {}},
        {"empty table, flag on", {}, true, {}},
        {"empty table, flag off", {}, false, {}},
    };
    for (const UsedRowsCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto table = makeTable({"_use", "name", "n"}, {"name"});
        for (size_t i = 0; i < c.uses.size(); ++i) {
            DeviceTableRowPtr row = addRow(*table, cell("name", QString("r%1").arg(i)), cell("n", int(i)));
            // Nothing is written for an invalid node, so the cell stays as addRow left it. That
            // keeps a cell nobody set apart from a written false; usedOnly has to drop both.
            if (c.uses[i].scalar.isValid())
                row->setValueByName("_use", c.uses[i]);
        }
        // Whatever out held before is replaced.
        ExtQVariant out;
        out["stale"] = 1;
        table->rowsToVariantList(out, c.usedOnly);
        // With no row to list the result is an invalid scalar and not a list of size 0, so a
        // caller has to look at the kind before it walks itemList. The memberMap check shows that
        // "stale" went too.
        if (c.names.isEmpty()) {
            EXPECT_EQ(out.kind, int(ExtQVariant::Scalar));
            EXPECT_FALSE(out.scalar.isValid());
            EXPECT_TRUE(out.memberMap.isEmpty());
            continue;
        }
        ASSERT_EQ(out.kind, int(ExtQVariant::List));
        EXPECT_EQ(listedNames(out), c.names);
    }
}

TEST(DeviceTableExchange, RowsToVariantListMapsFollowColumnOrder)
{
    // Column order differs from the order the cells were written in.
    auto table = makeTable({"z", "_use", "name", "a"}, {"name"});
    // The cell is worked out from the row's name when it is read and is never written, so the
    // export has to ask the row for it and can't just copy stored cells.
    table->setComputedColumn(QStringLiteral("a"), [](const DeviceTableRow* row) {
        return ExtQVariant(row->valueByName(QStringLiteral("name")).scalarText() + QStringLiteral("!"));
    });
    addRow(*table, cell("name", "first"), cell("_use", true), cell("z", 7));
    addRow(*table, cell("_use", true)); // every cell but _use empty

    ExtQVariant out;
    table->rowsToVariantList(out, true);
    ASSERT_EQ(out.itemList.size(), 2);
    const ExtQVariant& first = out.itemList.at(0);
    EXPECT_EQ(first.kind, int(ExtQVariant::Map));
    // The order comes from the column list given to makeTable, although addRow wrote name, _use
    // and z in that order.
    EXPECT_EQ(first.keyOrder, QStringList({"z", "_use", "name", "a"}));
    EXPECT_EQ(first.value("z").scalar, QVariant(7));
    EXPECT_EQ(first.value("_use").scalar, QVariant(true));
    // A column the table makes up gives the row's value, not an empty cell.
    EXPECT_EQ(first.value("a").scalarText(), QString("first!"));
    // Empty cells are still members.
    const ExtQVariant& second = out.itemList.at(1);
    EXPECT_EQ(second.keyOrder, QStringList({"z", "_use", "name", "a"}));
    EXPECT_FALSE(second.value("z").scalar.isValid());
}

// The flag asks for used rows, but there is no "_use" column to read, so it filters nothing.
// Treating the missing column as false would empty the list.
TEST(DeviceTableExchange, RowsToVariantListWithoutUseColumnKeepsEveryRow)
{
    auto table = makeTable({"name"}, {"name"});
    addRow(*table, cell("name", "a"));
    addRow(*table, cell("name", "b"));
    ExtQVariant out;
    table->rowsToVariantList(out, true);
    EXPECT_EQ(listedNames(out), QStringList({"a", "b"}));
}

TEST(DeviceTableExchange, RowIndexesByColumn)
{
    auto table = makeTable({"plc_device", "n"}, {});
    // Positions 0 to 7 cover a plain text, a "%" in the middle, two of them, an unwritten cell, a
    // leading "%" and a number.
    const QList<ExtQVariant> texts = {"D", "D%x", "E", "D%y%z", ExtQVariant(), "%q", "D", 5};
    for (const ExtQVariant& text : texts)
        addRow(*table, cell("plc_device", text));

    struct Case
    {
        const char* label;
        QString column;
        bool cut;
        Positions expected;
    };
    // With cut set, "D%x" and "D%y%z" both become "D", so rows 1 and 3 join 0 and 6 in ascending
    // order. "%q" is cut to nothing and shares the empty text with the unwritten row 4. The number
    // 5 is listed under its text, and an unknown column gives an empty hash, unlike a known column
    // of empty cells.
    const std::vector<Case> cases = {
        {"whole text",
         "plc_device",
         false,
         {{"D", {0, 6}}, {"D%x", {1}}, {"E", {2}}, {"D%y%z", {3}}, {"", {4}}, {"%q", {5}}, {"5", {7}}}},
        {"cut at the first %", "plc_device", true, {{"D", {0, 1, 3, 6}}, {"E", {2}}, {"", {4, 5}}, {"5", {7}}}},
        {"column of empty cells", "n", true, {{"", {0, 1, 2, 3, 4, 5, 6, 7}}}},
        {"unknown column", "missing", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(table->rowIndexesByColumn(c.column, c.cut), c.expected);
    }
    EXPECT_TRUE(makeTable({"plc_device"}, {})->rowIndexesByColumn("plc_device", true).isEmpty());
}

TEST(DeviceTableExchange, ColumnMapLaterRowWins)
{
    auto table = makeTable({"plc_device", "arm_section", "n"}, {});
    addRow(*table, cell("plc_device", "d1"), cell("arm_section", "s1"), cell("n", 1));
    addRow(*table, cell("plc_device", "d2"), cell("arm_section", "s2"), cell("n", 2));
    // Repeats the key of row 0 with another section, so the map from plc_device must give "s3" for
    // "d1" and lose "s1".
    addRow(*table, cell("plc_device", "d1"), cell("arm_section", "s3"), cell("n", 3));
    addRow(*table, cell("arm_section", "s4"));
    addRow(*table, cell("plc_device", "d2"));

    struct Case
    {
        const char* label;
        QString key;
        QString value;
        QHash<QString, QString> expected;
    };
    // Rows are taken from the top and a later one overwrites, even with an empty value: "d2" first
    // gets "s2", then row 4 has no section and leaves "". An unknown value column still lists the
    // keys with empty texts, while an unknown key column gives no entry at all.
    const std::vector<Case> cases = {
        {"later key wins, empty cells as empty texts",
         "plc_device",
         "arm_section",
         {{"d1", "s3"}, {"d2", ""}, {"", "s4"}}},
        {"number cells as text", "n", "plc_device", {{"1", "d1"}, {"2", "d2"}, {"3", "d1"}, {"", "d2"}}},
        {"unknown value column", "arm_section", "missing", {{"s1", ""}, {"s2", ""}, {"s3", ""}, {"s4", ""}, {"", ""}}},
        {"unknown key column", "missing", "arm_section", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(table->columnMap(c.key, c.value), c.expected);
    }
}

TEST(DeviceTableExchange, CopyFromByColumnId)
{
    auto source = makeTable({"dict_id", "key", "value", "only_source"}, {"dict_id", "key"});
    // The shared columns stand at other positions than in the source, and each table has one
    // column the other lacks, so a copy by position would put values in the wrong cells.
    auto target = makeTable({"value", "only_target", "key", "dict_id"}, {"dict_id", "key"});
    DeviceTableRowPtr from = addRow(*source, cell("dict_id", "d"), cell("key", 3), cell("value", "three"),
                                    cell("only_source", "x"));
    // The row starts without dict_id and key, so the copy has to bring the key as well as the
    // values.
    DeviceTableRowPtr to = addRow(*target, cell("only_target", "kept"), cell("value", "old"));

    to->copyFrom(*from);
    EXPECT_EQ(to->valueByName("dict_id").scalarText(), QString("d"));
    EXPECT_EQ(to->valueByName("key").scalar, QVariant(3));
    EXPECT_EQ(to->valueByName("value").scalarText(), QString("three"));
    EXPECT_EQ(to->valueByName("only_target").scalarText(), QString("kept"));
    // Four is the target's own column count: "only_source" has nowhere to go and must not add a
    // cell.
    EXPECT_EQ(to->cells.size(), size_t(4));
    // The copy is filed under its new key.
    EXPECT_EQ(to->key(), QString("d#3"));
    EXPECT_EQ(target->findRow("d#3", false), to.get());
    expectIndexesWhole(*target);
    // The source is left as it was.
    EXPECT_EQ(from->valueByName("only_source").scalarText(), QString("x"));

    // An empty source cell empties the target's.
    DeviceTableRowPtr blank = addRow(*source, cell("dict_id", "e"), cell("key", 1));
    // The row still holds "three" from the first copy. An empty source cell has to overwrite it,
    // while a column the source doesn't have is left alone.
    to->copyFrom(*blank);
    EXPECT_FALSE(to->valueByName("value").scalar.isValid());
    EXPECT_EQ(to->valueByName("only_target").scalarText(), QString("kept"));
}

TEST(DeviceTableExchange, CopyFromTakesReadWriteMode)
{
    struct Case
    {
        const char* label;
        // A mode of -1 means the row has none of its own and may take its owner's.
        int sourceOwn;   // the source row's own mode
        int ownerMode;   // -2: the source mirrors no row
        int targetBefore;
        int expected;
    };
    // The row's own mode comes first, then the owner's: -1 under an owner with 3 gives 3. When
    // neither has one the target is set to -1, so its earlier 2 or 1 doesn't survive the copy.
    const std::vector<Case> cases = {
        {"own mode", 2, -2, 0, 2},
        {"own mode over the owner's", 1, 3, 0, 1},
        {"inherited from the owner", -1, 3, 0, 3},
        {"none anywhere", -1, -2, 2, -1},
        {"owner without a mode", -1, -1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto owners = makeTable({"name", "value"}, {"name"}, {"name"});
        auto source = makeTable({"name", "value"}, {"name"}, {"name"});
        auto target = makeTable({"name", "value"}, {"name"}, {"name"});
        DeviceTableRowPtr from = addRow(*source, cell("name", "a"));
        from->ownAccessMode = c.sourceOwn;
        DeviceTableRowPtr up;
        if (c.ownerMode != -2) {
            up = addRow(*owners, cell("name", "a"), cell("value", "inherited"));
            up->ownAccessMode = c.ownerMode;
            ASSERT_TRUE(from->setOwnerRow(up, from));
        }
        DeviceTableRowPtr to = addRow(*target, cell("name", "b"));
        to->ownAccessMode = c.targetBefore;

        to->copyFrom(*from);
        EXPECT_EQ(to->ownAccessMode, c.expected);
        EXPECT_EQ(to->accessMode(), c.expected);
        // The copy mirrors nothing: inherited values are written as its own.
        EXPECT_FALSE(to->ownerRow());
        if (up) {
            // Passing true reads the row's own cell without looking at an owner, which proves that
            // the inherited text was really written into the target.
            EXPECT_EQ(to->value(target->columnIndex("value"), true).scalarText(), QString("inherited"));
        }
    }
}

// The row has no mode or value of its own but inherits 2 and "v". Copying from itself as from
// another row would store both as its own, so the two checks expect -1 and an empty own cell.
TEST(DeviceTableExchange, CopyFromItselfChangesNothing)
{
    auto table = makeTable({"name", "value"}, {"name"});
    auto owners = makeTable({"name", "value"}, {"name"});
    DeviceTableRowPtr up = addRow(*owners, cell("name", "a"), cell("value", "v"));
    up->ownAccessMode = 2;
    DeviceTableRowPtr row = addRow(*table, cell("name", "a"));
    ASSERT_TRUE(row->setOwnerRow(up, row));
    row->copyFrom(*row);
    EXPECT_EQ(row->ownAccessMode, -1);
    EXPECT_TRUE(row->value(table->columnIndex("value"), true).isEmpty());
}
