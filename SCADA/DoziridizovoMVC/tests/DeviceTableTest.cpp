/*
 * Checks DeviceTable as a container: column lookup, inserting and removing rows, finding them by
 * key, renaming, and keeping dependent tables in step. Keys are looked up through an index that
 * must follow each insert, removal, cell write and path change, so many tests end with
 * expectIndexesWhole after changing rows. TableSignals counts what a table emits and is created
 * just before the steps it should observe. Columns have to be set before key columns, because key
 * column positions are worked out when the key columns are set. The last two tests guard the cost
 * of the work as well as its result.
 */
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include "CostGrowth.h"



TEST(DeviceTable, ColumnIndexes)
{
    DeviceTable table;
    table.setKeyColumns({"name"});
    EXPECT_EQ(table.keyColumnIndexes(), QList<int>{-1}); // keys before columns
    // Setting columns does not work out the key positions again: "name" now exists, yet its stored
    // position stays -1 until setKeyColumns is called once more.
    table.setColumns({"name", "Type"});
    EXPECT_EQ(table.keyColumnIndexes(), QList<int>{-1});
    table.setKeyColumns({"#ID", "name", "nope"});
    // "#ID" becomes its fixed pseudo-index -100, "name" its real position 0, and the unknown id
    // -1.
    EXPECT_EQ(table.keyColumnIndexes(), (QList<int>{-100, 0, -1}));

    const struct { const char* id; int index; } cases[] = {
        {"Type", 1}, {"#ID", -100}, {"#TITLE", -98}, {"x", -1}, {"name", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.columnIndex(c.id), c.index) << c.id;
    table.setColumns({"a", "b", "a"});
    // When an id occurs twice, the last position wins.
    EXPECT_EQ(table.columnIndex("a"), 2);
    table.setColumns({"#ID", "v"});
    // A real column with a reserved id does not hide the pseudo-column.
    EXPECT_EQ(table.columnIndex("#ID"), -100);
}

TEST(DeviceTable, InsertKeepsIndexesInStep)
{
    auto table = makeTable({"name", "kind"}, {"name"}, {"kind"});
    // Defaults are matched by position. Only "kind" is primary, so 5 is used and the text for
    // "name" is not.
    table->defaultValues = {QVariant("ignored"), QVariant(5)};
    TableSignals count(*table);
    addRow(*table, cell("name", "a"));
    addRow(*table, cell("name", "b"));
    addRow(*table, cell("name", "c"));
    // Inserting at the row count appends, just as -1 does.
    DeviceTableRowPtr appended = table->insertRow(table->rowCount());
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->row(3), appended);
    DeviceTableRowPtr first = table->insertRow(0);
    EXPECT_EQ(table->row(0), first);
    // The insert at the front moved every row by one, so "a" went from 0 to 1 and "c" from 2 to 3.
    EXPECT_EQ(table->indexOfKey("a", false), 1);
    EXPECT_EQ(table->indexOfKey("c", false), 3);
    // Three addRow calls and two insertRow calls give one row count signal each.
    EXPECT_EQ(count.rowCounts, 5);
    // Primary columns start from their defaults; others stay empty.
    EXPECT_EQ(first->value(1, true).scalar.toInt(), 5);
    EXPECT_FALSE(first->value(0, true).scalar.isValid());
    EXPECT_EQ(first->cells.size(), size_t(2));
    expectIndexesWhole(*table);
}

// A row whose key columns are filled when it is made (primary defaults) is
// found by that key at once, before any edit, wherever it is inserted.
TEST(DeviceTable, NewRowsAreFoundByTheKeyTheyAreMadeWith)
{
    auto table = makeTable({"kind", "name"}, {"kind"}, {"kind"});
    table->defaultValues = {QVariant(5), QVariant()};
    const DeviceTableRowPtr appended = table->insertRow(-1);
    EXPECT_EQ(table->findRow("5", false), appended.get());
    const DeviceTableRowPtr first = table->insertRow(0);
    // Both rows now have key "5", and the newest one is found.
    EXPECT_EQ(table->findRow("5", false), first.get());
    // The newest row comes first in the list: it sits at 0 and has pushed the appended row to 1.
    EXPECT_EQ(table->positionsForKey("5", false), (QList<int>{0, 1}));
    appended->setValueByName("kind", ExtQVariant(6));
    EXPECT_EQ(table->findRow("6", false), appended.get());
    // The write moved the appended row to key "6", so only the front row is left under "5".
    EXPECT_EQ(table->positionsForKey("5", false), QList<int>{0});
    expectIndexesWhole(*table);
    // A row without a complete key is listed under none.
    auto named = makeTable({"name"}, {"name"});
    named->insertRow(-1);
    EXPECT_TRUE(named->positionsForKey(QString(), false).isEmpty());
    // Nor is one of a table keyed by a column it lacks (its key is the path alone).
    auto unnamed = makeTable({"class_name"}, {"#ID", "name"}, {}, "/plc1/n1%table-types");
    unnamed->insertRow(-1);
    EXPECT_TRUE(unnamed->positionsForKey("/plc1/n1%table-types", false).isEmpty());
    // Key columns the table makes up (computed, row numbers) give a key to
    // a row whose cells are all empty.
    auto computed = makeTable({"tag", "name"}, {"tag", "name"});
    computed->setComputedColumn("tag", [](const DeviceTableRow*) { return ExtQVariant("t"); });
    computed->setRowNumberColumn("name");
    const DeviceTableRowPtr made = computed->insertRow(-1);
    // The computed "t" and row number 0 form the key "t#0" without any cell being filled.
    EXPECT_EQ(computed->findRow("t#0", false), made.get());
}

TEST(DeviceTable, RemoveRowsRanges)
{
    auto table = makeTable({"name"}, {"name"});
    for (const char* name : {"a", "b", "c", "d"})
        addRow(*table, cell("name", name));
    TableSignals count(*table);

    // With four rows, these are a range running past the end, a negative start, an empty range and
    // a start just past the end. They are refused without a signal.
    const struct { int start, count; } bad[] = {{3, 2}, {-1, 1}, {0, 0}, {4, 1}};
    for (const auto& b : bad)
        EXPECT_FALSE(table->removeRows(b.start, b.count, false)) << b.start << "," << b.count;
    EXPECT_EQ(count.rowCounts, 0);

    EXPECT_TRUE(table->removeRows(0, 2, false));
    // Two rows removed in one call give one signal, not two.
    EXPECT_EQ(count.rowCounts, 1);
    EXPECT_EQ(tableKeys(*table), (QStringList{"c", "d"}));
    EXPECT_EQ(table->indexOfKey("c", false), 0);
    EXPECT_EQ(table->indexOfKey("d", false), 1);
    EXPECT_EQ(table->indexOfKey("a", false), -1);
    EXPECT_EQ(table->findRow("b", false), nullptr);
    expectIndexesWhole(*table);
    EXPECT_TRUE(table->clear());
    // Clearing a table that is already empty reports that nothing changed.
    EXPECT_FALSE(table->clear());
}

TEST(DeviceTable, DuplicateAndQualifiedKeys)
{
    auto table = makeTable({"name"}, {"name"});
    DeviceTableRowPtr first = addRow(*table, cell("name", "a"));
    DeviceTableRowPtr second = addRow(*table, cell("name", "a"));
    // Rows sharing a key are listed newest first, so findRow and findOrCreateRow return the second
    // one.
    EXPECT_EQ(table->positionsForKey("a", false), (QList<int>{1, 0}));
    EXPECT_EQ(table->findRow("a", false), second.get());
    EXPECT_EQ(table->findOrCreateRow("a", false), second);
    DeviceTableRowPtr created = table->findOrCreateRow("new", true);
    EXPECT_EQ(created->key(), QString("new"));
    // Only "new" added a row; the lookup of "a" reused an existing one.
    EXPECT_EQ(table->rowCount(), 3);

    auto qualified = makeTable({"name"}, {"#ID", "name"}, {}, "p1");
    DeviceTableRowPtr x = addRow(*qualified, cell("name", "x"));
    EXPECT_EQ(x->key(), QString("p1#x"));
    // With true, the key is matched under this table's own path: both "p0#x" and the bare "x" find
    // "p1#x". With false the text must match as it stands.
    EXPECT_EQ(qualified->indexOfKey("p0#x", true), 0);
    EXPECT_EQ(qualified->indexOfKey("p0#x", false), -1);
    EXPECT_EQ(qualified->indexOfKey("x", true), 0);
    // Without "#ID" among the key columns qualification changes nothing.
    EXPECT_EQ(table->indexOfKey("p#a", true), -1);
}

TEST(DeviceTable, PathChangeRenamesKeysAndDependantIds)
{
    auto owner = makeTable({"name"}, {"#ID", "name"}, {"name"}, "/plc1%table-master");
    auto dependant = makeTable({"source", "name"}, {"source", "name"}, {"source", "name"}, "/d%table-master");
    DeviceTableRowPtr row = addRow(*owner, cell("name", "x"));
    owner->addDependent(TableLink{dependant.get()}, false);
    // The link remembers which dependant column stores the owner's path, here "source" at 0. A
    // path change rewrites that column.
    ASSERT_EQ(owner->dependantLinks().first()->idColumn, 0);
    ASSERT_EQ(tableKeys(*dependant), QStringList{"/plc1%table-master#x"});
    // Rows typed by the user under a neighbour whose id only starts alike.
    DeviceTableRowPtr other = addRow(*dependant, cell("source", "/plc10%table-master"), cell("name", "y"));

    owner->setPathAndTitle("/plc2%table-master", "T");
    EXPECT_EQ(owner->indexOfKey("/plc2%table-master#x", false), 0);
    EXPECT_EQ(owner->indexOfKey("/plc1%table-master#x", false), -1);
    EXPECT_EQ(storedTexts(*dependant, "source"), (QStringList{"/plc2%table-master", "/plc10%table-master"}));
    // The dependant's key contains the stored path, so its index has to move along with the cell.
    EXPECT_EQ(tableKeys(*dependant).first(), QString("/plc2%table-master#x"));
    expectIndexesWhole(*dependant);

    // A title change alone renames nothing.
    owner->setPathAndTitle("/plc2%table-master", "Other");
    EXPECT_EQ(owner->title(), QString("Other"));
    (void)row;
    (void)other;
}

TEST(DeviceTable, RenameAndReplaceStopAtBoundaries)
{
    auto table = makeTable({"ref"}, {"ref"});
    // The first four texts are "/plc1" alone or followed by "/", "%" or "#", which count as
    // boundaries. In the last two it runs on into "0" and "x", so they name something else.
    const QStringList refs = {"/plc1", "/plc1/proto", "/plc1%table-soft", "/plc1#x", "/plc10/proto", "/plc1x"};
    for (const QString& ref : refs)
        addRow(*table, cell("ref", ref));
    table->renameKeys("/plc1", "/p2");
    const QStringList renamed = {"/p2", "/p2/proto", "/p2%table-soft", "/p2#x"};
    for (int i = 0; i < renamed.size(); ++i)
        EXPECT_EQ(table->indexOfKey(renamed.at(i), false), i) << renamed.at(i).toStdString();
    EXPECT_EQ(table->indexOfKey("/plc10/proto", false), 4);
    EXPECT_EQ(table->indexOfKey("/plc1x", false), 5);

    // A second table starts from the original texts: renameKeys is checked through key lookups,
    // replaceInColumn through the stored cells.
    auto cells = makeTable({"ref"}, {"ref"});
    for (const QString& ref : refs)
        addRow(*cells, cell("ref", ref));
    cells->replaceInColumn(0, "/plc1", "/p2", false);
    EXPECT_EQ(storedTexts(*cells, "ref"),
              (QStringList{"/p2", "/p2/proto", "/p2%table-soft", "/p2#x", "/plc10/proto", "/plc1x"}));
    // With true only a cell equal to the whole text is replaced, so "/p2" changes and "/p2/proto"
    // stays.
    cells->replaceInColumn(0, "/p2", "/q", true);
    EXPECT_EQ(storedTexts(*cells, "ref").first(), QString("/q"));
    EXPECT_EQ(storedTexts(*cells, "ref").at(1), QString("/p2/proto"));
    expectIndexesWhole(*cells);
}

TEST(DeviceTable, RetainAndColumnTexts)
{
    auto table = makeTable({"name", "v"}, {"name"});
    addRow(*table, cell("name", "a"), cell("v", 1));
    addRow(*table, cell("name", "b"), cell("v", 2));
    addRow(*table, cell("name", "a"), cell("v", 3));
    // The check is registered under the number 5 and used when columnTexts is given that number.
    // It leaves out the row whose v is 2; 9 has no check, so nothing is left out there.
    table->setColumnCheck(5, [](DeviceTableRow* row) { return row->variantByName("v").toInt() != 2; });
    EXPECT_EQ(table->columnTexts("v", 5), (QStringList{"1", "3"}));
    EXPECT_EQ(table->columnTexts("v", 9), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(table->columnTexts("#ID", 9).isEmpty());
    EXPECT_TRUE(table->columnTexts("nope", 9).isEmpty());
    EXPECT_TRUE(table->retainRowsWithValues({"a"}, "name"));
    EXPECT_EQ(storedTexts(*table, "v"), (QStringList{"1", "3"}));
    expectIndexesWhole(*table);
    // No row can match in a column that does not exist, so every row is removed.
    EXPECT_TRUE(table->retainRowsWithValues({"a"}, "unknown"));
    EXPECT_EQ(table->rowCount(), 0);
}

TEST(DeviceTable, EmitRowChangedNamesTheColumn)
{
    auto table = makeTable({"name", "comment"}, {"name"});
    DeviceTableRowPtr row = addRow(*table, cell("name", "a"));
    TableSignals changed(*table);
    table->emitRowChanged(row.get(), "comment");
    table->emitRowChanged(row.get(), "nope");
    ASSERT_EQ(changed.changes.size(), 2);
    EXPECT_EQ(changed.changes.at(0), QList<int>{1});
    // An unknown column still signals, with -1 in place of an index.
    EXPECT_EQ(changed.changes.at(1), QList<int>{-1});
}

TEST(DeviceTable, WritesFindTheirRowWithoutAScan)
{
    // 20000 rows written twice each: a scan per write would take seconds.
    auto table = makeTable({"name", "v"}, {"name"});
    table->addDependent(TableLink{nullptr}, false); // ignored
    for (int i = 0; i < 20000; ++i)
        addRow(*table, cell("name", QString::number(i)));
    for (const DeviceTableRowPtr& row : table->rows())
        row->setValueByName("v", 1);
    EXPECT_EQ(table->indexOfKey("19999", false), 19999);
    // rowPtr turns a raw row pointer into the table's shared one, and gives an empty pointer for a
    // row the table does not list.
    EXPECT_EQ(table->rowPtr(table->row(12345).get()), table->row(12345));
    DeviceTableRow loose(table.get());
    EXPECT_FALSE(table->rowPtr(&loose));
}

TEST(DeviceTable, LargeOwnerGoesAwayInLinearTime)
{
    // Every owner row's removal reaches the mirror table; removing a mirror
    // row must not re-index the whole mirror each time.
    std::unique_ptr<DeviceTable> owner, mirror;
    const auto prepare = [&](int rows) {
        // The owner from the previous run goes first, while the mirror it is linked to still
        // exists; the next line replaces that mirror.
        owner.reset();
        mirror = makeTable({"name", "v"}, {"name"}, {"name"});
        owner = makeTable({"name"}, {"name"}, {"name"});
        owner->addDependent(TableLink{mirror.get()}, false);
        for (int i = 0; i < rows; ++i)
            addRow(*owner, cell("name", QString::number(i)));
        ASSERT_EQ(mirror->rowCount(), rows);
    };
    const auto work = [&](int rows) {
        // Covers both ways owner rows disappear: the back half is removed in one call, the rest
        // goes when the owner table is destroyed below. The link takes the mirror's rows along
        // each time.
        owner->removeRows(rows / 2, rows / 2, false);
        EXPECT_EQ(mirror->rowCount(), rows / 2);
        expectIndexesWhole(*mirror);
        owner.reset();
        EXPECT_EQ(mirror->rowCount(), 0);
    };
    // Eight times the rows: about eight times the work, far more if
    // quadratic. Both sizes outgrow the caches, and the cost per row still
    // rises with them (up to 21 seen), hence the margin.
    EXPECT_LT(CostGrowth::ratio(10000, 80000, prepare, work, 5), 40.0);
}
