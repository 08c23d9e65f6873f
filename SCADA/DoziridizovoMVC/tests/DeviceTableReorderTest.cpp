/*
 * Puts a dependant table in the order of its owner's rows with reorderData() and checks which rows
 * survive, what is signalled and what is logged. The fixture gives the owner its per-column checks
 * and diverts Qt's debug output into a shared list, so tests can compare the log text. A test
 * fills both tables first and links them afterwards, which leaves the dependant in an order of its
 * own to be corrected. The last two tests use tables of their own for primary columns, clearing
 * cells and rebuilding the key index.
 */
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include <QtGlobal>

namespace {

// Global because a Qt message handler is a plain function and cannot capture the fixture.
QStringList debugLines;

void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Messages of other severities are swallowed while this handler is installed.
    if (type == QtDebugMsg)
        debugLines.append(text);
}

struct Reorder : ::testing::Test
{
    std::unique_ptr<DeviceTable> owner = makeTable({"name", "_use", "expand"}, {"name"}, {"name"});
    std::unique_ptr<DeviceTable> dependant = makeTable({"name", "comment"}, {"name"}, {"name"});
    QtMessageHandler previous = nullptr;

    void SetUp() override
    {
        // Checks are registered by column position but read by name, so 1 and 2 must stay in step
        // with the column order given to makeTable: "_use" is 1, "expand" is 2.
        owner->setColumnCheck(1, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
        owner->setColumnCheck(2, [](DeviceTableRow* r) { return r->variantByName("expand").toBool(); });
        // The list outlives each test, so lines from an earlier one would upset the counts.
        debugLines.clear();
        previous = qInstallMessageHandler(collectDebug);
    }
    void TearDown() override { qInstallMessageHandler(previous); }

    // Owner rows in this order; the dependant gets rows in its own order.
    void fill(const QStringList& ownerNames, const QStringList& dependantNames)
    {
        for (const QString& name : ownerNames)
            addRow(*owner, cell("_use", true), cell("name", name));
        for (const QString& name : dependantNames)
            addRow(*dependant, cell("name", name));
        // Linking comes last: rows added to a linked owner would be mirrored at once, in the
        // owner's order.
        owner->addDependent(TableLink{dependant.get(), 1, 2}, false);
    }
};

} // namespace

TEST_F(Reorder, FollowsTheOwnerOrder)
{
    fill({"A", "B", "C"}, {"A", "C", "B"});
    TableSignals signalLog(*dependant);
    dependant->reorderData();
    EXPECT_EQ(tableKeys(*dependant), (QStringList{"A", "B", "C"}));
    // The row count is signalled once even though it stays at 3.
    EXPECT_EQ(signalLog.rowCounts, 1);
    ASSERT_EQ(debugLines.size(), 2);
    EXPECT_EQ(debugLines.at(0), QString(" DeviceTable::reorderData()"));
    EXPECT_EQ(debugLines.at(1), QString(" DeviceTable::reorderData() this->_rows= 3 newRows= 3"));
    expectIndexesWhole(*dependant);
    EXPECT_EQ(dependant->indexOfKey("B", false), 1);
}

TEST_F(Reorder, UnreachedRowsGoUnlessTheyHoldOwnData)
{
    fill({"A", "B"}, {"stale", "B", "mine", "A"});
    // Neither "stale" nor "mine" has an owner row; this comment text is all that saves "mine",
    // which then goes after the owned rows.
    dependant->row(2)->setValueByName("comment", "typed by the user");
    auto downstream = makeTable({"name"}, {"name"}, {"name"});
    dependant->addDependent(TableLink{downstream.get()}, false);
    ASSERT_EQ(downstream->rowCount(), 4);

    dependant->reorderData();
    EXPECT_EQ(tableKeys(*dependant), (QStringList{"A", "B", "mine"}));
    // Four rows before, three after: only "stale" went. Downstream loses it too but keeps its old
    // order, as the reordering itself is not passed on.
    EXPECT_EQ(debugLines.last(), QString(" DeviceTable::reorderData() this->_rows= 4 newRows= 3"));
    // The dropped row was announced downstream.
    EXPECT_EQ(tableKeys(*downstream), (QStringList{"B", "mine", "A"}));
    expectIndexesWhole(*dependant);
}

TEST_F(Reorder, RowsOfFailingOwnerRowsAreDropped)
{
    // With no dependant rows given, linking creates the mirrors "A" and "B".
    fill({"A", "B"}, {});
    addRow(*dependant, cell("name", "B")); // a second "B", not owned by anyone
    owner->setColumnCheck(1, [](DeviceTableRow* r) { return r->variantByName("name") != "A"; });
    dependant->reorderData();
    // The unowned "B" stays without any comment text, unlike "stale" above, whose name no owner
    // row has.
    EXPECT_EQ(tableKeys(*dependant), (QStringList{"B", "B"}));
}

TEST_F(Reorder, ExpandedMirrorsStayTogether)
{
    DeviceTableRowPtr arr = addRow(*owner, cell("_use", true), cell("expand", true), cell("name", "arr"));
    ExtQVariant expansion;
    expansion["[0]"] = "int";
    expansion["[1]"] = "int";
    // Set before linking, so "arr" is mirrored as one row per expansion entry, "arr[0]" and
    // "arr[1]".
    arr->setExpansion(expansion);
    addRow(*owner, cell("_use", true), cell("name", "z"));
    addRow(*dependant, cell("name", "z"));
    owner->addDependent(TableLink{dependant.get(), 1, 2}, false);
    ASSERT_EQ(tableKeys(*dependant), (QStringList{"z", "arr[0]", "arr[1]"}));
    dependant->reorderData();
    EXPECT_EQ(tableKeys(*dependant), (QStringList{"arr[0]", "arr[1]", "z"}));
}

TEST_F(Reorder, WithoutOwnersNothingHappens)
{
    addRow(*dependant, cell("name", "x"));
    TableSignals signalLog(*dependant);
    dependant->reorderData();
    // Not even the opening debug line is written when the table has no owner.
    EXPECT_TRUE(debugLines.isEmpty());
    EXPECT_EQ(signalLog.rowCounts, 0);
    EXPECT_EQ(dependant->rowCount(), 1);
}

TEST(DeviceTableColumns, PrimaryFlagsAndClearing)
{
    auto table = makeTable({"name", "value", "quality"}, {"name"}, {"name"});
    // Positions 0 to 2 exist; -1, 3 and 99 lie outside and must give false.
    const struct { int column; bool primary; } cases[] = {{-1, false}, {0, true}, {1, false}, {3, false}, {99, false}};
    for (const auto& c : cases)
        EXPECT_EQ(table->isPrimaryColumn(c.column), c.primary) << c.column;

    auto mirror = makeTable({"name", "value"}, {"name"}, {"name"});
    table->addDependent(TableLink{mirror.get()}, false);
    addRow(*table, cell("name", "a"), cell("value", 1), cell("quality", 192));
    addRow(*table, cell("name", "b"), cell("value", 2));
    QObject modelStandIn;
    table->model = &modelStandIn;
    TableSignals signalLog(*table);
    // "nope" is no column of this table and is passed over.
    table->clearColumns({"value", "nope", "quality"});
    EXPECT_EQ(storedTexts(*table, "value"), (QStringList{"", ""}));
    EXPECT_EQ(storedTexts(*table, "quality"), (QStringList{"", ""}));
    EXPECT_EQ(storedTexts(*table, "name"), (QStringList{"a", "b"}));
    EXPECT_EQ(signalLog.changes.size(), 3); // the empty quality of "b" is left alone
    EXPECT_EQ(mirror->rowCount(), 2);
}

TEST(DeviceTableColumns, RebuildAfterRowMoves)
{
    auto table = makeTable({"name"}, {"name"});
    for (const char* name : {"a", "b", "a"})
        addRow(*table, cell("name", name));
    table->rebuildIndexes();
    // Positions of a repeated key come latest first.
    EXPECT_EQ(table->positionsForKey("a", false), (QList<int>{2, 0}));
    EXPECT_EQ(table->indexOfKey("b", false), 1);
    // Position -1 appends, so the new row lands at 3.
    table->insertRow(-1); // no key: listed under the empty key after a rebuild
    table->rebuildIndexes();
    EXPECT_EQ(table->positionsForKey("", false), QList<int>{3});
}
