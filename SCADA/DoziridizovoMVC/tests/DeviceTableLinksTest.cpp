/*
 * Checks the links between an owner table and the tables that mirror its rows. An owner row whose
 * key is filled and whose check passes gets a mirror in each linked table, or one per expansion
 * member, and later edits, renames and removals travel down the same links, through several tables
 * if they are chained. Around that the cases cover dropping rows no owner accounts for, reading
 * values back from the mirrors, and linking a filled owner in one pass. The rest destroy tables
 * and rows in many orders, where rows held elsewhere must not keep a pointer to something dead.
 */
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include <QDataStream>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Check keys of the owner table in these scenarios.
constexpr int InUse = 1;
// Checks are looked up by the number they were registered under. In Scenario the numbers are also
// the positions of "_use" and "expand"; other tests here register the same numbers over owners
// whose columns stand elsewhere.
constexpr int Expand = 2;

// Owner O ("name" key, "_use" and "expand" drive the checks) mirrored by D.
struct Scenario
{
    // The owner is declared first, so at the end of a test the dependant is destroyed before it.
    std::unique_ptr<DeviceTable> owner = makeTable({"name", "_use", "expand", "comment"}, {"name"}, {"name"});
    std::unique_ptr<DeviceTable> dependant = makeTable({"name", "comment", "n"}, {"name"}, {"name"});

    Scenario()
    {
        owner->setColumnCheck(InUse, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
        owner->setColumnCheck(Expand, [](DeviceTableRow* r) { return r->variantByName("expand").toBool(); });
        // The link is made while the owner is empty, so each mirror in these scenarios comes from
        // a later change and not from the replay that linking a filled table does.
        owner->addDependent(TableLink{dependant.get(), InUse, Expand}, false);
    }

    DeviceTableRowPtr ownerRow(const char* name, bool expand = false)
    {
        // The name comes last: a row without a key has no mirror, so both checks already have
        // their final answers when the key appears.
        return addRow(*owner, cell("_use", true), cell("expand", expand), cell("name", name));
    }
};

// The keys are the suffixes put behind the owner's key: "[0]" on row "a" gives the mirror "a[0]".
// The value "int" is just filler, as these tests look at the keys alone.
ExtQVariant expansionOf(const QStringList& keys)
{
    ExtQVariant out;
    for (const QString& k : keys)
        out[k] = "int";
    return out;
}

// The steps get a fresh Scenario, and the lists describe the dependant from the top once the steps
// are done. An empty comments list means the comments aren't compared, so a case that needs them
// empty has to list "" per row.
struct ScenarioCase
{
    const char* name;
    std::function<void(Scenario&)> steps;
    QStringList keys;      // dependant keys, in table order
    QStringList rowFields; // their rowField
    QStringList comments;  // their stored comments
};

// The field is the expansion suffix of a mirror, such as "[1]", and empty for a mirror that stands
// for the whole owner row.
QStringList fieldsOf(const DeviceTable& table)
{
    QStringList out;
    for (const DeviceTableRowPtr& r : table.rows())
        out.append(r->rowField);
    return out;
}

class OwnerToDependant : public ::testing::TestWithParam<ScenarioCase>
{
};

} // namespace

TEST_P(OwnerToDependant, Mirrors)
{
    Scenario s;
    GetParam().steps(s);
    EXPECT_EQ(tableKeys(*s.dependant), GetParam().keys);
    EXPECT_EQ(fieldsOf(*s.dependant), GetParam().rowFields);
    if (!GetParam().comments.isEmpty()) {
        EXPECT_EQ(storedTexts(*s.dependant, "comment"), GetParam().comments);
    }
    expectIndexesWhole(*s.owner);
    expectIndexesWhole(*s.dependant);
    // Every mirror is owned by the owner row of its key.
    for (const DeviceTableRowPtr& r : s.dependant->rows()) {
        DeviceTableRowPtr up = r->ownerRow();
        // A mirror may have no owner, or a row of some other table in the case that sets one up;
        // the rule below holds just for mirrors of this owner.
        if (!up || up->table() != s.owner.get())
            continue;
        // For an expanded row this reads "a" + "[0]" == "a[0]"; for a plain one the field is empty
        // and both keys are the same.
        EXPECT_EQ(up->key() + r->rowField, r->key());
    }
}

const ScenarioCase ownerCases[] = {
    {"KeyTyped",
     [](Scenario& s) {
         // The check already passes here, so it is the missing name alone that holds the mirror
         // back until it is typed.
         DeviceTableRowPtr r = addRow(*s.owner, cell("_use", true));
         EXPECT_EQ(s.dependant->rowCount(), 0); // no key, no mirror
         r->setValueByName("name", "a");
         EXPECT_EQ(s.dependant->row(0)->ownerRow(), r);
     },
     {"a"}, {""}, {}},
    {"ExpansionOn",
     [](Scenario& s) {
         DeviceTableRowPtr r = s.ownerRow("a", true);
         // The two members take the place of a plain "a", which must not be left beside them.
         r->setExpansion(expansionOf({"[0]", "[1]"}));
     },
     {"a[0]", "a[1]"}, {"[0]", "[1]"}, {}},
    {"ExpansionOff",
     [](Scenario& s) {
         DeviceTableRowPtr r = s.ownerRow("a", true);
         r->setExpansion(expansionOf({"[0]", "[1]"}));
         // The expansion itself is still set on the row. Only the check changed, and that is
         // enough to replace both member mirrors with one plain mirror whose field is empty.
         r->setValueByName("expand", false);
     },
     {"a"}, {""}, {}},
    {"ExpansionIgnoredWithoutExpandCheck",
     [](Scenario& s) { s.ownerRow("a", false)->setExpansion(expansionOf({"[0]"})); },
     {"a"}, {""}, {}},
    {"RenameKeepsOwnCells",
     [](Scenario& s) {
         DeviceTableRowPtr r = s.ownerRow("a");
         // The text is written into the mirror's own cell. If a rename removed the mirror and made
         // a new one, "mine" would be lost.
         s.dependant->row(0)->setValueByName("comment", "mine");
         r->setValueByName("name", "b");
     },
     {"b"}, {""}, {"mine"}},
    {"RenameExpanded",
     [](Scenario& s) {
         DeviceTableRowPtr r = s.ownerRow("a", true);
         r->setExpansion(expansionOf({"[0]", "[1]"}));
         // Both members have to be filed anew: the suffix stays and only the front of the key
         // changes, from "a[0]" to "b[0]".
         r->setValueByName("name", "b");
     },
     {"b[0]", "b[1]"}, {"[0]", "[1]"}, {}},
    {"MemberAdded",
     [](Scenario& s) {
         DeviceTableRowPtr r = s.ownerRow("a", true);
         r->setExpansion(expansionOf({"[0]", "[1]"}));
         // setExpansion takes the complete new set, not an addition. Members that were there
         // before keep their mirrors, and just "[2]" is added behind them.
         r->setExpansion(expansionOf({"[0]", "[1]", "[2]"}));
     },
     {"a[0]", "a[1]", "a[2]"}, {"[0]", "[1]", "[2]"}, {}},
    {"MemberRemoved",
     [](Scenario& s) {
         DeviceTableRowPtr r = s.ownerRow("a", true);
         r->setExpansion(expansionOf({"[0]", "[1]", "[2]"}));
         // Dropping a member from the middle must leave its neighbours in their order, each with
         // its own suffix.
         r->setExpansion(expansionOf({"[0]", "[2]"}));
     },
     {"a[0]", "a[2]"}, {"[0]", "[2]"}, {}},
    {"CheckTurnsFalse",
     [](Scenario& s) { s.ownerRow("a")->setValueByName("_use", false); },
     {}, {}, {}},
    {"CheckTurnsTrueAgain",
     [](Scenario& s) {
         // The mirror goes with the false and comes back with the true, under the same key and
         // without a leftover from the first round.
         DeviceTableRowPtr r = s.ownerRow("a");
         r->setValueByName("_use", false);
         r->setValueByName("_use", true);
     },
     {"a"}, {""}, {}},
    {"UnownedRowAdopted",
     [](Scenario& s) {
         // This row exists before the owner row does and has no owner. The new owner row takes it
         // over instead of adding a second "a", so the typed comment stays.
         addRow(*s.dependant, cell("name", "a"), cell("comment", "typed"));
         DeviceTableRowPtr r = s.ownerRow("a");
         EXPECT_EQ(s.dependant->row(0)->ownerRow(), r);
     },
     {"a"}, {""}, {"typed"}},
    {"RowOfAnotherOwnerLeftAlone",
     [](Scenario& s) {
         auto other = makeTable({"name"}, {"name"});
         DeviceTableRowPtr foreign = addRow(*other, cell("name", "a"));
         // The dependant's row already belongs to a row of a third table, so the scenario's owner
         // can't take it and has to add a second row with the same key.
         DeviceTableRowPtr taken = addRow(*s.dependant, cell("name", "a"));
         taken->setOwnerRow(foreign, taken);
         s.ownerRow("a");
         EXPECT_EQ(s.dependant->row(0)->ownerRow(), foreign);
         // The third table dies when these steps return. Clearing the owner first leaves the test
         // body with an ownerless row, which its last loop passes over.
         taken->setOwnerRow(DeviceTableRowWeak(), taken);
     },
     {"a", "a"}, {"", ""}, {}},
    {"OwnerRowsRemoved",
     [](Scenario& s) {
         s.ownerRow("a");
         DeviceTableRowPtr b = s.ownerRow("b");
         s.ownerRow("c");
         b->setValueByName("_use", false); // mirror already gone; removal is still announced
         // Rows 0 and 1 are "a" and "b". "b" has no mirror any more, so its removal must pass
         // without touching the mirror of "c".
         s.owner->removeRows(0, 2, false);
     },
     {"c"}, {""}, {}},
    {"EmptyOwnerKeyNeverMirrored",
     [](Scenario& s) {
         DeviceTableRowPtr r = s.ownerRow("a");
         // An emptied name counts as no key, so the mirror goes even though the in-use check still
         // passes.
         r->setValueByName("name", "");
     },
     {}, {}, {}},
};

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, OwnerToDependant, ::testing::ValuesIn(ownerCases),
                         [](const ::testing::TestParamInfo<ScenarioCase>& info) { return info.param.name; });

TEST(DeviceTableLinks, QualifiedKeys)
{
    // "#ID" in the key columns stands for the table's own id, the last argument. The same name is
    // therefore filed as "o#x" in the owner and "d#x" in the mirror, and the link has to match
    // rows by the rest of the key.
    auto owner = makeTable({"name"}, {"#ID", "name"}, {"name"}, "o");
    auto dependant = makeTable({"name", "v"}, {"#ID", "name"}, {"name"}, "d");
    owner->addDependent(TableLink{dependant.get()}, false);
    DeviceTableRowPtr x = addRow(*owner, cell("name", "x"));
    ASSERT_EQ(tableKeys(*dependant), QStringList{"d#x"});
    EXPECT_EQ(dependant->row(0)->variantByName("name").toString(), QString("x"));
    EXPECT_EQ(dependant->row(0)->ownerRow(), x);
    // A rename changes just the name part; the front of the mirror's key stays the dependant's own
    // "d".
    x->setValueByName("name", "y");
    EXPECT_EQ(tableKeys(*dependant), QStringList{"d#y"});
    // A second owner row with the same name under another path is a different owner row:
    // the existing mirror is taken, so a second one is made.
    auto owner2 = makeTable({"name"}, {"#ID", "name"}, {"name"}, "o2");
    owner2->addDependent(TableLink{dependant.get()}, false);
    addRow(*owner2, cell("name", "y"));
    // Two rows with one key are allowed in the dependant, because each belongs to a different
    // owner row.
    EXPECT_EQ(tableKeys(*dependant), (QStringList{"d#y", "d#y"}));
}

TEST(DeviceTableLinks, RemovalsReachDependantsOfDependants)
{
    Scenario s;
    auto third = makeTable({"name"}, {"name"}, {"name"});
    s.dependant->addDependent(TableLink{third.get()}, false);
    s.ownerRow("a");
    s.ownerRow("b");
    ASSERT_EQ(tableKeys(*third), (QStringList{"a", "b"}));
    // Only the first table is told to remove a row. The mirror in the second goes with it, and its
    // going takes the one in the third.
    s.owner->removeRows(0, 1, false);
    EXPECT_EQ(tableKeys(*third), QStringList{"b"});
    s.owner.reset(); // destruction announces every row
    EXPECT_EQ(s.dependant->rowCount(), 0);
    EXPECT_EQ(third->rowCount(), 0);
    // An owner that dies also takes itself off the dependant's list of owners, so no pointer to it
    // stays there.
    EXPECT_TRUE(s.dependant->ownerLinks().isEmpty());
}

TEST(DeviceTableLinks, AddDependentReplaysPassingRowsOnce)
{
    auto owner = makeTable({"name", "_use"}, {"name"}, {"name"});
    owner->setColumnCheck(InUse, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
    addRow(*owner, cell("_use", true));                    // empty key
    addRow(*owner, cell("name", "off"), cell("_use", false));
    addRow(*owner, cell("name", "on"), cell("_use", true));
    auto dependant = makeTable({"name"}, {"name"}, {"name"});
    // The hook is a check like the others (snapshots call it too): record rows.
    QSet<DeviceTableRow*> hooked;
    // The hook returns true like a check that passes. A set is enough here, since it matters which
    // rows were seen and not how often.
    dependant->setColumnCheck(-1, [&hooked](DeviceTableRow* r) {
        hooked.insert(r);
        return true;
    });
    owner->addDependent(TableLink{dependant.get(), InUse}, false);
    EXPECT_EQ(tableKeys(*dependant), QStringList{"on"});
    // The row without a key and the one switched off never became mirrors, so the hook must not
    // have seen any row but the one for "on".
    EXPECT_EQ(hooked, QSet<DeviceTableRow*>{dependant->row(0).get()});
    // The same dependant with the same check keys is already linked, so the call adds no second
    // link and replays nothing.
    owner->addDependent(TableLink{dependant.get(), InUse}, false);
    EXPECT_EQ(owner->dependantLinks().size(), 1);
    EXPECT_EQ(dependant->rowCount(), 1);
}

// Linking a filled owner: a dependant nobody mirrors takes its rows in one
// pass, a dependant with dependants of its own row by row. Both give the
// same rows, order, keys, fields, cells and owners.
TEST(DeviceTableLinks, LinkingFilledOwnerInOnePassMatchesRowByRow)
{
    // The outcome of one linking run, kept as plain values because its tables are gone by the time
    // two runs are compared.
    struct Mirrors
    {
        QStringList keys, fields, comments;
        QList<int> owners; // owner row position per mirror, -1 for none
        int rowCounts = 0;
    };
    // With downstream false the dependant has no dependants and takes the one-pass way; with true
    // it is linked to a third table and goes row by row. allThere says whether its rows exist
    // beforehand.
    auto link = [](bool downstream, bool allThere) {
        Scenario s; // links an empty owner: nothing to mirror yet
        // This owner is a second one beside the scenario's. It is filled before it is linked,
        // which is what makes the link replay rows.
        auto owner = makeTable({"name", "_use", "expand", "comment"}, {"name"}, {"name"});
        owner->setColumnCheck(InUse, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
        owner->setColumnCheck(Expand, [](DeviceTableRow* r) { return r->variantByName("expand").toBool(); });
        auto ownerRow = [&](const char* name, bool use, bool expand) {
            return addRow(*owner, cell("_use", use), cell("expand", expand), cell("name", name));
        };
        // The owner positions used below come from this order: "a" 0, "b" 1, the second "a" 2,
        // "off" 3, the row without a key 4 and "c" 5.
        ownerRow("a", true, false);
        ownerRow("b", true, true)->setExpansion(expansionOf({"[0]", "[1]"}));
        ownerRow("a", true, false); // a repeated key gets a second mirror
        ownerRow("off", false, false);
        addRow(*owner, cell("_use", true)); // no key, no mirror
        ownerRow("c", true, false);
        DeviceTable& dependant = *s.dependant;
        // These rows are there before the link and have to be adopted in place. The typed "mine"
        // would be lost if the pass made new rows for their keys.
        addRow(dependant, cell("name", "b[1]"), cell("comment", "mine"));
        addRow(dependant, cell("name", "c"));
        if (allThere) {
            // Together with "b[1]" and "c" these make the five rows the owner calls for, so the
            // link has nothing to add.
            for (const char* name : {"a", "b[0]", "a"})
                addRow(dependant, cell("name", name));
        }
        auto third = makeTable({"name"}, {"name"}, {"name"});
        if (downstream)
            dependant.addDependent(TableLink{third.get()}, false);
        // The signals are connected after the rows above were added, so only the linking itself is
        // counted.
        TableSignals heard(dependant);
        owner->addDependent(TableLink{&dependant, InUse, Expand}, false);
        expectIndexesWhole(dependant);
        Mirrors out;
        out.keys = tableKeys(dependant);
        out.fields = fieldsOf(dependant);
        out.comments = storedTexts(dependant, "comment");
        for (const DeviceTableRowPtr& r : dependant.rows())
            out.owners.append(owner->rowPosition(r->ownerRow().get()));
        out.rowCounts = heard.rowCounts;
        if (downstream) {
            // The third table must have followed each mirror, so the row-by-row run is checked one
            // step further down.
            EXPECT_EQ(tableKeys(*third), out.keys);
        }
        return out;
    };
    for (bool allThere : {false, true}) {
        SCOPED_TRACE(allThere ? "every mirror there before" : "mirrors made");
        const Mirrors onePass = link(false, allThere);
        const Mirrors rowByRow = link(true, allThere);
        EXPECT_EQ(onePass.keys, rowByRow.keys);
        EXPECT_EQ(onePass.fields, rowByRow.fields);
        EXPECT_EQ(onePass.comments, rowByRow.comments);
        EXPECT_EQ(onePass.owners, rowByRow.owners);
        // The rows from before keep the top; the missing ones follow in owner order: "a", the
        // member "b[0]", then the second "a". With all rows there the same order comes from how
        // they were added.
        EXPECT_EQ(onePass.keys, (QStringList{"b[1]", "c", "a", "b[0]", "a"}));
        // A key listed twice is found last listed first.
        EXPECT_EQ(onePass.owners, allThere ? (QList<int>{1, 5, 2, 1, 0}) : (QList<int>{1, 5, 0, 1, 2}));
        // The row count is announced once for the pass, and not at all when
        // every mirror was there.
        EXPECT_EQ(onePass.rowCounts, allThere ? 0 : 1);
    }
}

TEST(DeviceTableLinks, UnregisterStopsChanges)
{
    Scenario s;
    s.owner->unregisterDependent(s.dependant.get());
    EXPECT_TRUE(s.dependant->ownerLinks().isEmpty());
    // A second call for a table that is no longer linked has to do nothing.
    s.owner->unregisterDependent(s.dependant.get());
    s.ownerRow("a");
    EXPECT_EQ(s.dependant->rowCount(), 0);
    EXPECT_TRUE(s.owner->dependantLinks().isEmpty());
}

TEST(DeviceTableLinks, LinkCyclesRefused)
{
    auto a = makeTable({"name"}, {"name"}, {"name"});
    auto b = makeTable({"name"}, {"name"}, {"name"});
    auto c = makeTable({"name"}, {"name"}, {"name"});
    a->addDependent(TableLink{b.get()}, false);
    b->addDependent(TableLink{c.get()}, false);
    c->addDependent(TableLink{a.get()}, false); // would close a -> b -> c -> a
    // A table linked to itself is the shortest cycle and is refused as well, so one link is left
    // on this table.
    a->addDependent(TableLink{a.get()}, false);
    EXPECT_TRUE(c->dependantLinks().isEmpty());
    EXPECT_EQ(a->dependantLinks().size(), 1);
    addRow(*a, cell("name", "x"));
    // The row still runs down the whole chain from the first table to the third. The first table
    // keeps its single row, as nothing carries "x" back to it.
    EXPECT_EQ(tableKeys(*c), QStringList{"x"});
    EXPECT_EQ(a->rowCount(), 1);
}

TEST(DeviceTableLinks, EnabledStateAnnouncesRows)
{
    Scenario s;
    s.ownerRow("a");
    s.ownerRow("b");
    s.dependant->row(1)->setValueByName("comment", "kept?");
    s.owner->setEnabled(false); // the in-use check still passes: removal then insertion
    EXPECT_EQ(tableKeys(*s.dependant).size(), 2);
    // Replacing the check doesn't go over the rows again in this test; it is setEnabled that
    // announces them and asks the new check. With false for each row the removal isn't followed by
    // an insertion.
    s.owner->setColumnCheck(InUse, [](DeviceTableRow*) { return false; });
    s.owner->setEnabled(false);
    EXPECT_EQ(s.dependant->rowCount(), 0);
    s.owner->setColumnCheck(InUse, [](DeviceTableRow*) { return true; });
    s.owner->setEnabled(true);
    // The owner rows were there all the time, so enabling brings the mirrors back in owner order.
    EXPECT_EQ(tableKeys(*s.dependant), (QStringList{"a", "b"}));
}

namespace {

// The dependant is filled first and linked after, then synced. removedKeys is in the order in
// which the sync drops rows, which goes from the bottom up.
struct SyncCase
{
    const char* name;
    QStringList ownerNames;
    QStringList rows;      // dependant rows from the top
    int ownValueRow;       // row given a value in a column that is not primary; -1 none
    QStringList remaining;
    QStringList removedKeys;
};

class SyncWithOwners : public ::testing::TestWithParam<SyncCase>
{
};

} // namespace

TEST_P(SyncWithOwners, RemovesWhatNoOwnerAccountsFor)
{
    const SyncCase& c = GetParam();
    auto owner = makeTable({"name"}, {"name"}, {"name"});
    for (const QString& name : c.ownerNames)
        addRow(*owner, cell("name", name));
    auto dependant = makeTable({"name", "comment"}, {"name"}, {"name"});
    for (const QString& name : c.rows)
        addRow(*dependant, cell("name", name));
    // Writes a text that is empty but set. The sync has to count that as something the user
    // entered, as opposed to a cell nobody touched.
    if (c.ownValueRow >= 0)
        dependant->row(c.ownValueRow)->setValueByName("comment", QString(QLatin1String("")));
    dependant->rebuildIndexes();
    owner->addDependent(TableLink{dependant.get()}, false);
    // The link adopts the last unowned row of each key; the sync decides the rest.
    QStringList removed;
    dependant->syncWithOwners(&removed);
    EXPECT_EQ(tableKeys(*dependant), c.remaining);
    EXPECT_EQ(removed, c.removedKeys);
    expectIndexesWhole(*dependant);
}

// In the first case the link gives the lower "a" at position 2 to the owner. Going up from there,
// "b" has no owner and the "a" at the top is a repeat, so the removed keys read b, a. In the third
// case "x" stays for its empty comment, and the "a" made by the link stands behind it.
const SyncCase syncCases[] = {
    {"DuplicatesAndStrangers", {"a"}, {"a", "b", "a"}, -1, {"a"}, {"b", "a"}},
    {"OwnDataStays", {"a"}, {"a", "b", "a"}, 1, {"b", "a"}, {"a"}},
    {"EmptyTextCountsAsOwnData", {"a"}, {"x"}, 0, {"x", "a"}, {}},
    {"AllAccountedFor", {"a", "b"}, {"a", "b"}, -1, {"a", "b"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SyncWithOwners, ::testing::ValuesIn(syncCases),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

// A mirror row stores its key; a key column that is not primary (a slave
// table's "_conf") must not make every row the user's.
TEST(DeviceTableLinks, SyncRemovesRowsHoldingOnlyTheirKeyInColumnsThatAreNotPrimary)
{
    auto owner = makeTable({"name"}, {"name"}, {"name"});
    addRow(*owner, cell("name", "a"));
    // With no primary columns at all, the stored name is a value outside them in each row. If that
    // counted as the user's data, "b" would never be removed.
    auto dependant = makeTable({"name", "comment"}, {"name"}, {});
    for (const char* name : {"a", "b", "c"})
        addRow(*dependant, cell("name", name));
    // Row "c" has no owner row either, but a typed comment beside its key, so it has to stay while
    // "b" goes.
    dependant->row(2)->setValueByName("comment", QString(QLatin1String("typed")));
    dependant->rebuildIndexes();
    owner->addDependent(TableLink{dependant.get()}, false);
    QStringList removed;
    dependant->syncWithOwners(&removed);
    EXPECT_EQ(tableKeys(*dependant), (QStringList{"a", "c"}));
    EXPECT_EQ(removed, QStringList{"b"});
    expectIndexesWhole(*dependant);
}

// A row whose cells no longer give the key it is indexed under: the walk
// meets it after rows told apart by the index alone, and a repeat of one
// of those is still a repeat.
TEST(DeviceTableLinks, SyncFindsARepeatOfRowsMetBeforeARowTheIndexListsElsewhere)
{
    auto owner = makeTable({"name"}, {"name"}, {"name"});
    addRow(*owner, cell("name", "a"));
    auto dependant = makeTable({"name", "comment"}, {"name"}, {"name"});
    for (const char* name : {"x", "b", "a"})
        addRow(*dependant, cell("name", name));
    dependant->rebuildIndexes();
    // Writes the cell storage directly, so the index still lists the row under "x" while its cells
    // now give "a". A write through setValueByName would file it anew and the case would be gone.
    dependant->row(0)->cells.set(size_t(dependant->columnIndex("name")), ExtQVariant(QStringLiteral("a")));
    owner->addDependent(TableLink{dependant.get()}, false);
    QStringList removed;
    dependant->syncWithOwners(&removed);
    EXPECT_EQ(tableKeys(*dependant), QStringList{"a"});
    // The lowest row is the owner's mirror and is met first. "b" has no owner row, and the top row
    // reads "a" by now, which repeats the one already met, so it goes under that key.
    EXPECT_EQ(removed, (QStringList{"b", "a"}));
    EXPECT_EQ(dependant->row(0)->ownerRow(), owner->row(0));
    expectIndexesWhole(*dependant);
}

// Without owners there is nothing to account for the rows, so the sync leaves even a repeated key
// alone. Otherwise a plain table would lose its contents.
TEST(DeviceTableLinks, SyncWithoutOwnersChangesNothing)
{
    auto dependant = makeTable({"name"}, {"name"}, {"name"});
    addRow(*dependant, cell("name", "a"));
    addRow(*dependant, cell("name", "a"));
    dependant->syncWithOwners();
    EXPECT_EQ(dependant->rowCount(), 2);
}

TEST(DeviceTableLinks, SyncCountsExpandedAndQualifiedKeys)
{
    auto owner = makeTable({"name", "expand"}, {"#ID", "name"}, {"name"}, "o");
    owner->setColumnCheck(Expand, [](DeviceTableRow* r) { return r->variantByName("expand").toBool(); });
    auto dependant = makeTable({"name"}, {"#ID", "name"}, {"name"}, "d");
    DeviceTableRowPtr arr = addRow(*owner, cell("expand", true), cell("name", "arr"));
    // With two members and a passing expand check the owner accounts for "arr[0]" and "arr[1]",
    // but no longer for the plain "arr".
    arr->setExpansion(expansionOf({"[0]", "[1]"}));
    addRow(*dependant, cell("name", "arr[0]"));
    addRow(*dependant, cell("name", "arr[1]"));
    addRow(*dependant, cell("name", "arr"));
    // The true makes the link sync the dependant as well: the row "arr" goes without a call to
    // syncWithOwners. The -1 leaves out the in-use check, so the owner row counts as used.
    owner->addDependent(TableLink{dependant.get(), -1, Expand}, true);
    EXPECT_EQ(tableKeys(*dependant), (QStringList{"d#arr[0]", "d#arr[1]"}));
}

TEST(DeviceTableLookups, DependantValuesByLinkKind)
{
    auto owner = makeTable({"name"}, {"name"}, {"name"});
    // An array fixes the address order, tables[0] before tables[1], so linking them the other way
    // round can show which of the two orders the results follow.
    DeviceTable tables[2];
    for (DeviceTable& t : tables) {
        t.setColumns({"name", "n", "ip_row"});
        t.setKeyColumns({"name"});
        t.primaryColumns = {true, false, false};
    }
    auto noColumn = makeTable({"name"}, {"name"}, {"name"});
    tables[0].linkKind = 3;
    tables[1].linkKind = 3;
    // Linked in reverse address order: results follow the order of linking.
    owner->addDependent(TableLink{noColumn.get()}, false);
    owner->addDependent(TableLink{&tables[1]}, false);
    owner->addDependent(TableLink{&tables[0]}, false);
    // The row gets three mirrors, in the order of the links: one in noColumn, one in tables[1] and
    // one in tables[0].
    DeviceTableRowPtr r = addRow(*owner, cell("name", "a"));
    DeviceTableRowPtr lonely = addRow(*owner, cell("name", "b"));
    tables[1].row(0)->setValueByName("n", 11);
    tables[0].row(0)->setValueByName("n", 22);

    // The mirror in noColumn comes first but has no "n" column, so it is passed over and tables[1]
    // gives the answer. The -1 asks for mirrors of any link kind.
    EXPECT_EQ(r->dependantValue("n", -1).scalar.toInt(), 11);
    EXPECT_EQ(r->dependantValue("n", 3).scalar.toInt(), 11);
    EXPECT_TRUE(r->dependantValue("n", 2).isEmpty());
    EXPECT_TRUE(r->dependantValue("#ID", -1).isEmpty());

    DependantGrouping all, kind3;
    r->collectDependants(all, -1);
    r->collectDependants(kind3, 3);
    // The grouping takes in noColumn too, as no column is asked for here; the kind filter then
    // leaves the two tables of kind 3.
    EXPECT_EQ(all.size(), 3);
    ASSERT_EQ(kind3.size(), 2);
    EXPECT_EQ(kind3.tables(), (std::vector<DeviceTable*>{&tables[1], &tables[0]}));

    // Same key text in two tables: the later table's value wins.
    const ExtQVariant map = r->dependantValueMap("name", "n", 3, QString(), 0);
    EXPECT_EQ(map.keys(), QStringList{"a"});
    EXPECT_EQ(map.value("a").scalar.toInt(), 22);

    // An emptied name removes the row's mirrors, and the look-ups then have to come back empty
    // instead of reading mirrors that are gone.
    lonely->setValueByName("name", "");
    EXPECT_TRUE(lonely->dependantValueMap("name", "n", -1, QString(), 0).isEmpty());
    EXPECT_TRUE(lonely->dependantValue("n", -1).isEmpty());

    // Address filter through the parameters of the item owning each table.
    tables[0].ownerParameters = [](const QString& id) { return id == "ip" ? QVariant("10.0.0.5") : QVariant("2404"); };
    tables[1].ownerParameters = [](const QString& id) { return id == "ip" ? QVariant("*") : QVariant("2405"); };
    // The first filter text fits tables[0] exactly and the "*" of tables[1] fits any, so both
    // answer and the later 22 wins. The second text fits just the "*" and gives 11. The number
    // 2405 leaves tables[1] alone. In the last line each table fails one of the two conditions. An
    // empty text or a 0 leaves that condition out.
    EXPECT_EQ(r->dependantValueMap("name", "n", 3, "10.0.0.5", 0).value("a").scalar.toInt(), 22);
    EXPECT_EQ(r->dependantValueMap("name", "n", 3, "10.0.0.9", 0).value("a").scalar.toInt(), 11);
    EXPECT_EQ(r->dependantValueMap("name", "n", 3, QString(), 2405).value("a").scalar.toInt(), 11);
    EXPECT_TRUE(r->dependantValueMap("name", "n", 3, "10.0.0.9", 2404).isEmpty());
}

namespace {

ExtQVariant listNodeOf(std::initializer_list<int> items)
{
    ExtQVariant list;
    list.setKind(ExtQVariant::List);
    for (int item : items)
        list.append(ExtQVariant(item));
    return list;
}

// The kind and the hint are put in front of the written bytes, so that nodes which differ only
// there don't compare equal. The hex text keeps a failed comparison readable.
QByteArray nodeBytes(const ExtQVariant& node)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    node.writeUbjson(stream);
    return QByteArray::number(node.kind) + ':' + QByteArray::number(node.valueHint) + ':' + bytes.toHex();
}

} // namespace

// The list read without the map is the map's answer as resolveList flattens
// it: keys in first order with their last values, lists spliced in, other
// link kinds, tables without the columns and gone mirrors left out, and
// more mirrors than the short way takes.
TEST(DeviceTableLookups, DependantValueListIsTheFlattenedMap)
{
    auto owner = makeTable({"name"}, {"name"}, {"name"});
    std::vector<std::unique_ptr<DeviceTable>> tables;
    // The remainders mix the tables: 6, 13 and 20 have no "n" column, and 4, 9, 14 and 19 are of
    // link kind 2, the rest of kind 3. The cycles don't line up, so the exceptions fall among
    // different names and values.
    for (int i = 0; i < 24; ++i) {
        tables.push_back(std::make_unique<DeviceTable>());
        DeviceTable& t = *tables.back();
        t.setColumns(i % 7 == 6 ? QStringList{"name"} : QStringList{"name", "n"});
        t.setKeyColumns({"name"});
        t.primaryColumns = {true, false};
        t.linkKind = i % 5 == 4 ? 2 : 3;
    }
    DeviceTableRowPtr r = addRow(*owner, cell("name", "a"));
    // The expected side is worked out the long way through the map each time, so the list is
    // compared with the rule itself and not with fixed values.
    const auto check = [&](const char* what) {
        for (int kind : {3, 2, -1}) {
            SCOPED_TRACE(std::string(what) + " kind " + std::to_string(kind));
            EXPECT_EQ(nodeBytes(r->dependantValueList("name", "n", kind)),
                      nodeBytes(DeviceTableRow::resolvedAsList(r->dependantValueMap("name", "n", kind, QString(), 0))));
        }
    };
    check("no mirrors");
    // Six names over 24 tables make the keys repeat, "a" and "b" twice within each round, so a
    // later mirror has to replace the value of an earlier one without moving its key. The empty
    // name takes part as a key too.
    const char* const names[] = {"a", "b", "", "a", "c", "b"};
    for (size_t i = 0; i < tables.size(); ++i) {
        owner->addDependent(TableLink{tables[i].get()}, false);
        // The owner row is older than the link, so linking replays it and the mirror is there at
        // once.
        const DeviceTableRowPtr mirror = tables[i]->row(0);
        mirror->setValueByName("name", QString::fromLatin1(names[i % 6]));
        // A third of the mirrors hold a list, such as {4, 104} for table 4, a third a single
        // number, and the rest leave the cell empty. Lists have to be spliced in and single values
        // taken as they are.
        if (i % 3 == 1)
            mirror->setValueByName("n", listNodeOf({int(i), int(i) + 100}));
        else if (i % 3 == 2)
            mirror->setValueByName("n", int(i));
        if (i == 2 || i == 9)
            check("some mirrors");
    }
    check("many mirrors");
    // Keys of one table only, many of them: more members than the short way keeps.
    for (size_t i = 0; i < tables.size(); ++i)
        tables[i]->row(0)->setValueByName("name", QStringLiteral("k%1").arg(i));
    check("many keys");
    // Taking mirrors out of the middle must drop their values, and the other tables must keep
    // their order in the answer.
    tables[3]->removeRows(0, 1, true);
    tables[4]->removeRows(0, 1, true);
    check("gone mirrors");
}

TEST(DeviceTableLookups, TextGroupingAndMemo)
{
    auto owner = makeTable({"name"}, {"name"}, {"name"});
    auto live = makeTable({"id_signal", "name"}, {"id_signal"}, {"id_signal"});
    auto bare = makeTable({"x"}, {"x"}, {"x"});
    owner->addDependent(TableLink{live.get()}, false);
    owner->addDependent(TableLink{bare.get()}, false);
    DeviceTableRowPtr r = addRow(*owner, cell("name", "a"));
    // The mirror now shows different texts in its two columns, "a" as id_signal and "shown" as
    // name, so an answer for the wrong column can be told apart.
    live->row(0)->setValueByName("name", "shown");

    setRowValueCaching(true);
    DependantTextGrouping byName;
    r->collectDependantsByText(byName, "name", "id_signal");
    ASSERT_NE(byName.find(live.get()), nullptr);
    EXPECT_EQ(byName.find(live.get())->keys(), QStringList{"shown"});
    // The table has neither of the columns asked for. Its mirror is still listed, under the empty
    // text.
    EXPECT_EQ(byName.find(bare.get())->keys(), QStringList{""});
    // Other columns asked while the memo is on get their own answer.
    DependantTextGrouping bySignal;
    r->collectDependantsByText(bySignal, "id_signal", "name");
    EXPECT_EQ(bySignal.find(live.get())->keys(), QStringList{"a"});

    // A new owner link empties the memo, so the next look-up sees it.
    DependantGrouping before;
    r->collectDependants(before, -1);
    EXPECT_EQ(before.size(), 2);
    DeviceTableRowPtr extra = bare->insertRow(-1);
    // The row is added to the table by hand and tied to the owner row directly, without a link
    // making it. The memo filled by the look-up before would still report one mirror for this
    // table.
    extra->setOwnerRow(r, extra);
    DependantGrouping after;
    r->collectDependants(after, -1);
    EXPECT_EQ(after.find(bare.get())->size(), 2);
    // The switch belongs to no table, so it would stay on for the tests that run after this one.
    setRowValueCaching(false);
}

namespace {

struct TeardownCase
{
    const char* name;
    std::vector<int> order; // tables destroyed in this order: 0 owner, 1 middle, 2 last
};

class Teardown : public ::testing::TestWithParam<TeardownCase>
{
};

} // namespace

// A chain owner -> middle -> last, with rows held outside the tables too:
// every destruction order leaves no link or owner pointing at a dead table.
TEST_P(Teardown, AnyOrder)
{
    std::unique_ptr<DeviceTable> tables[3] = {
        makeTable({"name"}, {"name"}, {"name"}),
        makeTable({"name", "v"}, {"name"}, {"name"}),
        makeTable({"name"}, {"name"}, {"name"}),
    };
    tables[0]->addDependent(TableLink{tables[1].get()}, false);
    tables[1]->addDependent(TableLink{tables[2].get()}, false);
    // The last table now has two owners, the middle one and the first, so its list of owners has
    // to lose the right entry whichever of them dies first.
    tables[0]->addDependent(TableLink{tables[2].get(), 7}, false);
    for (const char* name : {"a", "b", "c"})
        addRow(*tables[0], cell("name", name));
    // These two rows are held from outside: "b" of the middle table and "a" of the owner. They
    // outlive their tables and are looked at after all three are gone.
    const DeviceTableRowPtr kept = tables[1]->row(1);
    const DeviceTableRowPtr keptOwner = tables[0]->row(0);
    for (int index : GetParam().order) {
        tables[index].reset();
        for (const auto& t : tables) {
            if (!t)
                continue;
            // Tables already destroyed are null in the array, so an owner link that still names
            // one of them finds no match.
            for (const auto& link : t->ownerLinks())
                EXPECT_TRUE(std::any_of(std::begin(tables), std::end(tables),
                                        [&](const auto& other) { return other.get() == link.first; }));
            // Both calls go over the rows and links that are left, so a pointer to a dead table
            // would be followed here and not just stay unnoticed.
            t->syncWithOwners();
            t->reorderData();
        }
    }
    EXPECT_EQ(kept->table(), nullptr);
    // The row's column names belong to its table. Without one the look-up has to give an empty
    // value instead of reaching for the table.
    EXPECT_EQ(kept->valueByName("name").scalar.toString(), QString());
    EXPECT_TRUE(keptOwner->dependants.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Orders, Teardown,
                         ::testing::Values(TeardownCase{"OwnerFirst", {0, 1, 2}}, TeardownCase{"LastFirst", {2, 1, 0}},
                                           TeardownCase{"MiddleFirst", {1, 0, 2}}, TeardownCase{"MiddleLast", {0, 2, 1}}),
                         [](const ::testing::TestParamInfo<TeardownCase>& info) { return info.param.name; });

// A name holding "#" reaches a mirror keyed by path and name whole, however
// the mirror comes: replayed by the link, inserted, renamed; and it goes again.
TEST(DeviceTableLinks, NamesWithHashKeepTheirWholeTextInMirrorKeys)
{
    // The "#" also joins the parts of a key, so it is tried in the middle, at the front, at the
    // end and twice. A mirror that split "path#gate#2" at each "#" would find three parts for two
    // columns.
    const char* const names[] = {"gate#2", "#x", "x#", "a#b#c", "plain"};
    for (bool replayed : {true, false}) {
        SCOPED_TRACE(replayed ? "replayed" : "inserted");
        auto owner = makeTable({"name"}, {"#ID", "name"}, {"name"}, "/plc/dev%table-master");
        // Both key columns are ordinary columns here, so the owner's path has to be written into
        // id_device, where a "#ID" key would have used the table's own id.
        auto list = makeTable({"id_device", "id_signal"}, {"id_device", "id_signal"}, {"id_signal"});
        if (!replayed)
            owner->addDependent(TableLink{list.get()}, false);
        QList<DeviceTableRowPtr> rows;
        for (const char* name : names)
            rows.append(addRow(*owner, cell("name", name)));
        if (replayed)
            owner->addDependent(TableLink{list.get()}, false);

        ASSERT_EQ(list->rowCount(), int(std::size(names)));
        for (int i = 0; i < list->rowCount(); ++i) {
            SCOPED_TRACE(names[i]);
            const DeviceTableRowPtr r = list->row(i);
            EXPECT_EQ(r->variantByName("id_device").toString(), QString("/plc/dev%table-master"));
            EXPECT_EQ(r->variantByName("id_signal").toString(), QString(names[i]));
            // The path and the whole name are put together again to the owner's key, and findRow
            // below has to reach the mirror by that same text.
            EXPECT_EQ(r->key(), rows.at(i)->key());
            EXPECT_EQ(list->findRow(rows.at(i)->key(), false), r.get());
        }

        rows.at(0)->setValueByName("name", "gate#3");
        EXPECT_EQ(list->row(0)->variantByName("id_signal").toString(), QString("gate#3"));
        EXPECT_EQ(list->row(0)->key(), QString("/plc/dev%table-master#gate#3"));
        owner->removeRows(0, 1, false);
        // After the first removal "a#b#c" has moved up from position 3 to 2, so this takes that
        // name and leaves "plain".
        owner->removeRows(2, 1, false);
        EXPECT_EQ(storedTexts(*list, "id_signal"), (QStringList{"#x", "x#", "plain"}));
        expectIndexesWhole(*list);
    }
}

namespace {

// A dependant with defaults in primary columns (a key column among them
// when keyDefault), the rows it mirrors compared cell by cell.
std::unique_ptr<DeviceTable> defaultedDependant(bool keyDefault, QObject* model)
{
    auto table = makeTable({"path", "name", "Type", "n", "comment"}, {"path", "name"}, {"path", "Type", "n"});
    // The defaults stand in column order: path, name, Type, n, comment. An invalid QVariant means
    // the column has none, and "comment" has one without being a primary column. A default for
    // "path" competes with the value that the owner's key brings.
    table->defaultValues = {keyDefault ? QVariant("p") : QVariant(), QVariant(), QVariant("t"), QVariant(5),
                            QVariant("c")};
    // Change signals need a model, and the tests compare the signals of two such tables.
    table->model = model;
    return table;
}

void expectSameCells(const DeviceTable& got, const DeviceTable& want)
{
    ASSERT_EQ(got.rowCount(), want.rowCount());
    EXPECT_EQ(tableKeys(got), tableKeys(want));
    EXPECT_EQ(fieldsOf(got), fieldsOf(want));
    for (int position = 0; position < got.rowCount(); ++position) {
        const RowCells& a = got.row(position)->cells;
        const RowCells& b = want.row(position)->cells;
        ASSERT_EQ(a.size(), b.size());
        for (size_t column = 0; column < a.size(); ++column) {
            EXPECT_TRUE(sameNodeContent(a[column], b[column])) << "row " << position << " column " << column;
            // Equal content isn't enough: whether the cell is kept as a bare scalar, its hint and
            // the type of its value must agree as well, or later reads and writes could go
            // different ways.
            EXPECT_EQ(a.holdsScalar(column), b.holdsScalar(column));
            EXPECT_EQ(a[column].valueHint, b[column].valueHint);
            EXPECT_EQ(a[column].scalar.userType(), b[column].scalar.userType());
        }
    }
    expectIndexesWhole(got);
}

} // namespace

// Mirror rows a link makes in one pass (the dependant mirrored by nobody)
// hold the cells, keys and signals of those made one at a time (the same
// dependant mirrored in turn), defaults and all.
TEST(DeviceTableLinks, MirrorsMadeInOnePassHoldTheCellsOfOnesMadeOneByOne)
{
    for (const bool keyDefault : {false, true}) {
        for (const bool expand : {false, true}) {
            SCOPED_TRACE(std::string(keyDefault ? "key default" : "no key default") + (expand ? ", expanding" : ""));
            auto owner = makeTable({"path", "name", "_use", "expand"}, {"path", "name"}, {"path"});
            owner->setColumnCheck(InUse, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
            owner->setColumnCheck(Expand, [](DeviceTableRow* r) { return r->variantByName("expand").toBool(); });
            // Besides plain names there is one with a "#", an empty one and a repeat of "a", so
            // both ways of making mirrors meet the awkward keys.
            const char* names[] = {"a", "gate#2", "b", "", "a"};
            for (const char* name : names) {
                DeviceTableRowPtr r = addRow(*owner, cell("_use", true), cell("expand", expand), cell("path", "/d1"),
                                             cell("name", name));
                if (expand)
                    r->setExpansion(expansionOf({".x", ".y"}));
            }
            QObject model;
            auto onePass = defaultedDependant(keyDefault, &model);
            auto oneByOne = defaultedDependant(keyDefault, &model);
            auto downstream = makeTable({"path", "name"}, {"path", "name"});
            // Being mirrored itself keeps this dependant off the one-pass way; apart from that
            // link it is built exactly like the other.
            oneByOne->addDependent(TableLink{downstream.get(), -1, -1}, false);
            TableSignals onePassSignals(*onePass);
            TableSignals oneByOneSignals(*oneByOne);
            owner->addDependent(TableLink{onePass.get(), InUse, Expand}, false);
            owner->addDependent(TableLink{oneByOne.get(), InUse, Expand}, false);
            // Guards the comparison that follows, as two tables that stayed empty would agree as
            // well.
            EXPECT_GT(onePass->rowCount(), 3);
            expectSameCells(*onePass, *oneByOne);
            // The changed columns must be signalled in the same lists and the same order, so a
            // listener can't tell which way was taken.
            EXPECT_EQ(onePassSignals.changes, oneByOneSignals.changes);
            EXPECT_EQ(onePassSignals.rowCounts, 1);
        }
    }
}

// Listeners that come or go while a link makes its mirrors in one pass
// (from the dependant's insert hook, which runs after a mirror's key is
// written, or from their own slot) hear the key writes made while they
// listen and the table's model is set, and no others.
TEST(DeviceTableLinks, MirrorsMadeInOnePassReachListenersThatComeAndGoMeanwhile)
{
    enum Listener { JoinsAtFirstHook, JoinsAtThirdHook, LeavesAfterFirstSignal, ModelDroppedAtSecondHook };
    // The hook runs after the key of its mirror was written. A listener that joins in hook 1 has
    // missed "a" and hears the four after it; joining in hook 3 leaves "d" and "e". Dropping the
    // model in hook 2 comes after the write for "b", so "a" and "b" are heard and nothing more.
    const struct
    {
        Listener listener;
        QStringList heard;
    } cases[] = {
        {JoinsAtFirstHook, {"/d1#b", "/d1#c", "/d1#d", "/d1#e"}},
        {JoinsAtThirdHook, {"/d1#d", "/d1#e"}},
        {LeavesAfterFirstSignal, {"/d1#a"}},
        {ModelDroppedAtSecondHook, {"/d1#a", "/d1#b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.listener));
        const Listener listener = c.listener;
        auto owner = makeTable({"path", "name", "_use"}, {"path", "name"}, {"path"});
        owner->setColumnCheck(InUse, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
        for (const char* name : {"a", "b", "c", "d", "e"})
            addRow(*owner, cell("_use", true), cell("path", "/d1"), cell("name", name));
        QObject model;
        auto dependant = defaultedDependant(false, &model);
        QObject context;
        QStringList heard;
        int hooks = 0;
        auto connectListener = [&] {
            // The slot has to disconnect itself, but the connection is known only once connect has
            // returned. The shared object is captured empty and filled right after.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(dependant.get(), &DeviceTable::rowChanged, &context,
                                           [&heard, connection, listener](DeviceTableRow* r, QList<int>) {
                                               heard.append(r->key());
                                               if (listener == LeavesAfterFirstSignal)
                                                   QObject::disconnect(*connection);
                                           });
        };
        // These two have to hear the first key write, so they are connected before the link is
        // made; the others connect from within the hook.
        if (listener == LeavesAfterFirstSignal || listener == ModelDroppedAtSecondHook)
            connectListener();
        // Called once per mirror, so the count tells which of the five rows was just written. It
        // returns true like a check that passes.
        dependant->setColumnCheck(dependant->insertHookKey, [&](DeviceTableRow*) {
            ++hooks;
            if ((listener == JoinsAtFirstHook && hooks == 1) || (listener == JoinsAtThirdHook && hooks == 3))
                connectListener();
            if (listener == ModelDroppedAtSecondHook && hooks == 2)
                dependant->model = nullptr;
            return true;
        });
        owner->addDependent(TableLink{dependant.get(), InUse, -1}, false);
        // The mirrors and their hooks don't depend on who is listening: there are five of each
        // even when the listener left or the model was dropped on the way.
        EXPECT_EQ(hooks, 5);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(tableKeys(*dependant), (QStringList{"/d1#a", "/d1#b", "/d1#c", "/d1#d", "/d1#e"}));
    }
}

namespace {

// The key columns of both sides for one run; the owner's cells are the same each time.
struct MirrorKeyShape
{
    const char* name;
    QStringList ownerKeys;
    QStringList keys;
};

} // namespace

// However the dependant's key columns take the owner's key (fewer, more,
// swapped or repeated columns, a row-number or computed column among them),
// a mirror made in one pass is filed under the key it composes, as one
// made one by one is.
TEST(DeviceTableLinks, MirrorsMadeInOnePassAreFiledUnderTheKeyTheyCompose)
{
    // The owner's key has a path and a name or just a name, and the dependant has fewer, as many
    // or more columns to put the parts in. With "n", "comp" or "gone" in the key, a part lands in
    // a column that gives its own value or doesn't exist, so the mirror's key can differ from the
    // text it was made from.
    const MirrorKeyShape shapes[] = {
        {"path and name", {"#ID", "name"}, {"a", "b"}},
        {"one column", {"#ID", "name"}, {"a"}},
        {"three columns", {"#ID", "name"}, {"a", "b", "c"}},
        {"swapped columns", {"#ID", "name"}, {"b", "a"}},
        {"repeated column", {"#ID", "name"}, {"a", "a"}},
        {"row number", {"#ID", "name"}, {"a", "n"}},
        {"computed", {"#ID", "name"}, {"a", "comp"}},
        {"missing column", {"#ID", "name"}, {"a", "gone"}},
        {"owner by name", {"name"}, {"a", "b"}},
        {"owner by name, one column", {"name"}, {"a"}},
    };
    for (const MirrorKeyShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto owner = makeTable({"name"}, shape.ownerKeys, {"name"}, "/plc/dev%table-master");
        for (const char* name : {"s1", "gate#2", "#x", "x#", "a#b#c", "s1"})
            addRow(*owner, cell("name", name));
        QObject model;
        auto dependant = [&] {
            // Built by one function so that the two dependants differ in nothing but the
            // downstream link.
            auto table = makeTable({"a", "b", "c", "n", "comp"}, shape.keys, {"n"});
            table->setRowNumberColumn("n");
            // Reads "made" in each row, whatever part of the owner's key was meant for the column,
            // so mirrors of different owner rows can end up with the same key.
            table->setComputedColumn("comp", [](const DeviceTableRow*) { return ExtQVariant(QString("made")); });
            table->model = &model;
            return table;
        };
        auto onePass = dependant();
        auto oneByOne = dependant();
        auto downstream = makeTable({"a", "b"}, {"a", "b"});
        oneByOne->addDependent(TableLink{downstream.get(), -1, -1}, false);
        TableSignals onePassSignals(*onePass);
        TableSignals oneByOneSignals(*oneByOne);
        owner->addDependent(TableLink{onePass.get()}, false);
        owner->addDependent(TableLink{oneByOne.get()}, false);

        ASSERT_EQ(onePass->rowCount(), oneByOne->rowCount());
        EXPECT_EQ(tableKeys(*onePass), tableKeys(*oneByOne));
        EXPECT_EQ(onePassSignals.changes, oneByOneSignals.changes);
        expectIndexesWhole(*onePass);
        for (int position = 0; position < onePass->rowCount(); ++position) {
            const QString key = onePass->row(position)->key();
            // Compares the list of positions filed under a key, not just the first hit. "s1" is
            // there twice, and some shapes give several rows one key, so the order within the list
            // counts too.
            EXPECT_EQ(onePass->positionsForKey(key, false), oneByOne->positionsForKey(key, false))
                << key.toStdString();
        }
    }
}

namespace {

std::vector<DeviceTable*> ownerTables(const DeviceTable& table)
{
    std::vector<DeviceTable*> out;
    for (const auto& entry : table.ownerLinks())
        out.push_back(entry.first);
    return out;
}

} // namespace

// Owners going in any order leave the others listed in the order they were
// linked; a map emptied from the front takes new entries as a new one does.
TEST(DeviceTableOwners, OwnersGoingKeepTheOthersInLinkOrder)
{
    struct Case
    {
        const char* what;
        std::vector<int> goes;
    };
    // The numbers are owner positions in link order. The orders take entries from the front, the
    // back and the middle, since removing at the front is handled apart from the rest.
    const std::vector<Case> cases{
        {"first to last", {0, 1, 2, 3, 4, 5}},
        {"last to first", {5, 4, 3, 2, 1, 0}},
        {"middle out", {2, 3, 1, 4, 0, 5}},
        {"front then back", {0, 5, 1, 4, 2, 3}},
        {"second first", {1, 0, 3, 2, 5, 4}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DeviceTable> dependant = makeTable({"name", "comment"}, {"name"}, {"name"});
        std::vector<std::unique_ptr<DeviceTable>> owners;
        std::vector<DeviceTable*> expected;
        for (int i = 0; i < 6; ++i) {
            owners.push_back(makeTable({"name", "comment"}, {"name"}, {"name"}));
            owners.back()->addDependent(TableLink{dependant.get()}, false);
            expected.push_back(owners.back().get());
        }
        for (int i : c.goes) {
            // The address is taken out of the expected list first, as it can't be asked for once
            // the owner is destroyed.
            expected.erase(std::find(expected.begin(), expected.end(), owners[size_t(i)].get()));
            owners[size_t(i)].reset();
            EXPECT_EQ(ownerTables(*dependant), expected) << c.what;
            EXPECT_EQ(dependant->ownerLinks().size(), int(expected.size())) << c.what;
            for (DeviceTable* owner : expected) {
                // The order alone could be right while a look-up by table finds a neighbour's
                // entry, so each remaining owner is looked up as well and its link checked.
                const auto* link = dependant->ownerLinks().find(owner);
                ASSERT_NE(link, nullptr) << c.what;
                EXPECT_EQ((*link)->dependant, dependant.get()) << c.what;
            }
        }
        EXPECT_TRUE(dependant->ownerLinks().isEmpty()) << c.what;
        std::unique_ptr<DeviceTable> later = makeTable({"name", "comment"}, {"name"}, {"name"});
        // All entries were removed one by one before this. The new owner has to be the sole entry,
        // with nothing of the old ones showing up in front.
        later->addDependent(TableLink{dependant.get()}, false);
        const std::vector<DeviceTable*> onlyLater{later.get()};
        EXPECT_EQ(ownerTables(*dependant), onlyLater) << c.what;
    }
}

namespace {

// The map itself: removals from both ends and the middle, then additions and
// copies, against a plain list.
template <bool FrontRemovals>
void checkMapAgainstPlainList()
{
    std::vector<char> places(8);
    // The map compares and stores the pointers but never follows them, so the addresses of eight
    // bytes can stand in for tables.
    auto table = [&](int i) { return reinterpret_cast<DeviceTable*>(&places[size_t(i)]); };
    TableOrderedMap<int, FrontRemovals> map;
    std::vector<std::pair<DeviceTable*, int>> plain;
    for (int i = 0; i < 6; ++i) {
        map[table(i)] = i * 10;
        plain.emplace_back(table(i), i * 10);
    }
    auto same = [&](const char* step) {
        // Walks the map from begin to end, so entries removed at the front must be outside that
        // range even if their places are still kept.
        const std::vector<std::pair<DeviceTable*, int>> held(map.begin(), map.end());
        EXPECT_EQ(held, plain) << step;
        // A copy made at this point must hold the live entries and no removed ones, in the same
        // order.
        const TableOrderedMap<int, FrontRemovals> copy = map;
        const std::vector<std::pair<DeviceTable*, int>> copied(copy.begin(), copy.end());
        EXPECT_EQ(copied, plain) << step;
        EXPECT_EQ(map.size(), int(plain.size())) << step;
    };
    auto drop = [&](int i) {
        // The removal has to report that it found the entry; a table that isn't there gives false,
        // as checked further down.
        EXPECT_TRUE(map.remove(table(i)));
        plain.erase(std::find_if(plain.begin(), plain.end(), [&](const auto& e) { return e.first == table(i); }));
    };
    // Six entries, 0 to 5, are there at first. Two go from the front and one from the back, which
    // leaves 2, 3 and 4.
    drop(0);
    same("front");
    drop(1);
    same("front again");
    drop(5);
    same("back");
    // Asks for entries that were removed at the front. A search that still saw their old places
    // would find them.
    EXPECT_FALSE(map.remove(table(0)));
    EXPECT_FALSE(map.contains(table(1)));
    map[table(6)] = 60;
    plain.emplace_back(table(6), 60);
    // Entry 3 is second in the list by now and goes from 30 to 31. An index that was off by the
    // removed front would change another entry.
    map[table(3)] += 1;
    plain[1].second += 1;
    same("added after removals");
    drop(3);
    same("middle");
    map.reserve(4);
    // Adds at the end as an assignment to an unknown table does, which gives 2, 4, 6, 7 after
    // entry 3 went.
    map.append(table(7), 70);
    plain.emplace_back(table(7), 70);
    same("appended");
    ASSERT_NE(map.find(table(7)), nullptr);
    EXPECT_EQ(*map.find(table(7)), 70);
    // Front removals past the live rest, then more entries behind them.
    drop(2);
    same("front past half");
    drop(4);
    same("front past half again");
    // Tables 0 and 1 were removed at the start and come back as new entries, so they belong at the
    // end: 6, 7, 0, 1.
    map[table(0)] = 1;
    plain.emplace_back(table(0), 1);
    map.append(table(1), 2);
    plain.emplace_back(table(1), 2);
    same("added after the front went");
    // The first live entry is 6 now, with 60 from before, so it has to become 65 and stay in
    // front.
    map[table(6)] += 5;
    plain[0].second += 5;
    same("changed at the front");
    map.clear();
    plain.clear();
    same("cleared");
    EXPECT_TRUE(map.isEmpty());
}

} // namespace

// Every row holds a map of its mirrors: only the owner links carry the front's place.
static_assert(sizeof(TableOrderedMap<int>) == sizeof(std::vector<std::pair<DeviceTable*, int>>),
              "a row's map is one vector");

// The same steps run with and without the special handling of the front, as rows use one kind of
// map and the owner links the other.
TEST(DeviceTableOwners, MapKeepsOrderThroughRemovalsAtEitherEnd)
{
    checkMapAgainstPlainList<true>();
    checkMapAgainstPlainList<false>();
}

// Named, not anonymous: the fixture's cases name these types.
namespace tablegoing {

// Owner O (rows a, b, c, each with a comment) mirrored by D and E.
struct Mirrored
{
    std::unique_ptr<DeviceTable> owner = makeTable({"name", "comment"}, {"name"}, {"name"});
    std::unique_ptr<DeviceTable> d = makeTable({"name", "comment"}, {"name"}, {"name"});
    std::unique_ptr<DeviceTable> e = makeTable({"name", "comment"}, {"name"}, {"name"});

    // Links come first and rows after, so the mirrors in both tables are made by the rows being
    // typed. Each owner row then lists the first dependant before the second.
    Mirrored()
    {
        owner->addDependent(TableLink{d.get()}, false);
        owner->addDependent(TableLink{e.get()}, false);
        for (const char* name : {"a", "b", "c"})
            addRow(*owner, cell("name", name), cell("comment", QString("of ") + name));
    }
};

// The tables listed under a row as holding its mirrors, in listing order.
std::vector<const DeviceTable*> mirrorTables(const DeviceTableRow& row)
{
    std::vector<const DeviceTable*> out;
    for (const auto& entry : row.dependants)
        out.push_back(entry.first);
    return out;
}

// The steps destroy the tables themselves and hold the checks, because what can still be looked at
// differs from case to case.
struct GoingCase
{
    const char* name;
    std::function<void(Mirrored&)> steps;
};

class TableGoing : public ::testing::TestWithParam<GoingCase>
{
};

} // namespace tablegoing

using tablegoing::GoingCase;
using tablegoing::Mirrored;
using tablegoing::TableGoing;
using tablegoing::mirrorTables;

// Tables going while rows of theirs, of their owners or their whole row
// list are held elsewhere, with their links in place or undone first as a
// project close does: the rows left never reach a dead row or table.
TEST_P(TableGoing, LeavesNoLinkToWhatWent)
{
    Mirrored m;
    ASSERT_EQ(m.d->rowCount(), 3);
    // The mirror shows the owner's text without storing it. The cases below rely on that: once the
    // owner is gone the same read gives an empty text.
    ASSERT_EQ(m.d->row(1)->valueByName("comment").scalarText(), QString("of b"));
    GetParam().steps(m);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableGoing,
    ::testing::Values(
        GoingCase{"OwnerWithLinksWhileAMirrorIsHeld",
                  [](Mirrored& m) {
                      // The pointer keeps the mirror alive after its table has dropped it, so its
                      // link to the owner can still be looked at.
                      const DeviceTableRowPtr held = m.d->row(1);
                      m.owner.reset();
                      // The owner's rows went through the links: their mirrors with them.
                      EXPECT_EQ(m.d->rowCount(), 0);
                      EXPECT_EQ(m.e->rowCount(), 0);
                      EXPECT_EQ(held->ownerRow(), nullptr);
                      EXPECT_TRUE(held->owner.expired());
                      EXPECT_EQ(held->valueByName("comment").scalarText(), QString());
                      EXPECT_TRUE(m.d->ownerLinks().isEmpty());
                  }},
        GoingCase{"DependantWhileOwnerAndMirrorRowsAreHeld",
                  [](Mirrored& m) {
                      const DeviceTableRowPtr owner = m.owner->row(0);
                      const DeviceTableRowPtr mirror = m.d->row(2);
                      const DeviceTableRowPtr mirrorOwner = mirror->ownerRow();
                      m.d.reset();
                      EXPECT_EQ(mirror->table(), nullptr);
                      EXPECT_EQ(mirror->ownerRow(), nullptr);
                      EXPECT_EQ(mirror->valueByName("comment").scalarText(), QString());
                      // The remaining owner rows may list the second dependant only; an entry for
                      // the destroyed table would be a dead key in each row's map.
                      for (const DeviceTableRowPtr& r : m.owner->rows())
                          EXPECT_EQ(mirrorTables(*r), std::vector<const DeviceTable*>{m.e.get()});
                      EXPECT_EQ(m.owner->dependantLinks().size(), 1);
                      // The other dependant still hears of the owner's rows.
                      addRow(*m.owner, cell("name", "d"));
                      EXPECT_EQ(tableKeys(*m.e), (QStringList{"a", "b", "c", "d"}));
                      EXPECT_EQ(m.e->row(1)->valueByName("comment").scalarText(), QString("of b"));
                  }},
        GoingCase{"DependantWhileItsRowListIsHeld",
                  [](Mirrored& m) {
                      // A copied QList shares its data with the table's, so the rows aren't held
                      // one by one. They stay alive with the list, and the dying table still has
                      // to cut them loose.
                      const QList<DeviceTableRowPtr> rows = m.d->rows();
                      m.d.reset();
                      ASSERT_EQ(rows.size(), 3);
                      for (const DeviceTableRowPtr& r : rows) {
                          EXPECT_EQ(r->table(), nullptr);
                          EXPECT_EQ(r->ownerRow(), nullptr);
                      }
                      for (const DeviceTableRowPtr& r : m.owner->rows())
                          EXPECT_EQ(mirrorTables(*r), std::vector<const DeviceTable*>{m.e.get()});
                  }},
        GoingCase{"OwnerFirstWithLinksUndone",
                  [](Mirrored& m) {
                      const DeviceTableRowPtr heldMirror = m.e->row(0);
                      // Undoes the links between the tables but leaves the rows tied to their
                      // mirrors, so the owner dies without announcing its rows.
                      m.owner->detachDependents();
                      m.owner.reset();
                      // Nobody told the dependants: their rows stay, owning nothing.
                      ASSERT_EQ(m.d->rowCount(), 3);
                      for (const DeviceTableRowPtr& r : m.d->rows()) {
                          EXPECT_TRUE(r->owner.expired());
                          EXPECT_EQ(r->valueByName("comment").scalarText(), QString());
                      }
                      EXPECT_EQ(heldMirror->ownerRow(), nullptr);
                      m.d.reset();
                      m.e.reset();
                      EXPECT_EQ(heldMirror->table(), nullptr);
                  }},
        GoingCase{"DependantFirstWithLinksUndone",
                  [](Mirrored& m) {
                      const DeviceTableRowPtr heldOwner = m.owner->row(1);
                      m.owner->detachDependents();
                      // The table link is gone already, but the owner's rows still list this
                      // table's mirrors. The dying table has to take those entries out by itself.
                      m.d.reset();
                      for (const DeviceTableRowPtr& r : m.owner->rows())
                          EXPECT_EQ(mirrorTables(*r), std::vector<const DeviceTable*>{m.e.get()});
                      m.owner.reset();
                      // A mirror keeps an owner row that outlived its table.
                      ASSERT_EQ(m.e->rowCount(), 3);
                      EXPECT_EQ(m.e->row(0)->ownerRow(), nullptr);
                      // Only row 1 of the owner is held, so it is the one owner that survives; the
                      // mirrors of the other two find theirs gone.
                      EXPECT_EQ(m.e->row(1)->ownerRow(), heldOwner);
                      EXPECT_EQ(m.e->row(2)->ownerRow(), nullptr);
                      EXPECT_EQ(mirrorTables(*heldOwner), std::vector<const DeviceTable*>{m.e.get()});
                      // The held row has outlived its own table and now loses its last mirrors
                      // too, so its list has to be emptied from the dependant's side.
                      m.e.reset();
                      EXPECT_TRUE(heldOwner->dependants.isEmpty());
                  }},
        GoingCase{"EverythingWithLinksUndoneInTableOrder",
                  [](Mirrored& m) {
                      const DeviceTableRowPtr heldOwner = m.owner->row(2);
                      const DeviceTableRowPtr heldMirror = m.d->row(2);
                      // Links are undone on all three tables before the first one dies, so the
                      // clean-up can rely on the ties between rows and no longer on links.
                      for (DeviceTable* t : {m.owner.get(), m.d.get(), m.e.get()})
                          t->detachDependents();
                      m.d.reset();
                      m.owner.reset();
                      m.e.reset();
                      EXPECT_TRUE(heldOwner->dependants.isEmpty());
                      EXPECT_EQ(heldMirror->ownerRow(), nullptr);
                      EXPECT_EQ(heldOwner->table(), nullptr);
                  }}),
    [](const ::testing::TestParamInfo<GoingCase>& info) { return info.param.name; });

// A row listing a mirror that another row owns by now lets that owner go
// too when it dies, as clearing the mirror's owner always did.
TEST(RowGoing, ListingAMirrorOwnedElsewhere)
{
    Mirrored m;
    DeviceTableRowPtr a = m.owner->row(0);
    const DeviceTableRowPtr b = m.owner->row(1);
    const DeviceTableRowPtr mirror = m.d->row(1);
    ASSERT_EQ(mirror->ownerRow(), b);
    // Puts the mirror of "b" on the list of "a" by hand, while the mirror's own owner stays "b".
    // The two sides disagree from here on.
    a->dependants[m.d.get()].append(DeviceTableRowWeak(mirror));
    // Without this the dying owner would announce its rows and the mirrors would be removed along
    // with them.
    m.owner->detachDependents();
    // Both rows are held: they outlive their table.
    m.owner.reset();
    ASSERT_TRUE(b->dependants.find(m.d.get()));
    // The last pointer to "a" goes here. While dying it clears the owner of each mirror it lists,
    // which for this one is "b", so "b" has to lose its entry as well.
    a.reset();
    EXPECT_EQ(mirror->ownerRow(), nullptr);
    EXPECT_FALSE(b->dependants.find(m.d.get()));
}

// A dependant leaving an owner linked to it several times, among others:
// the other links keep their order and still carry the owner's rows, and
// the dependant may link again.
TEST(DeviceTableLinks, UnregisterAmongOtherDependantsKeepsTheirLinks)
{
    auto owner = makeTable({"name", "_use"}, {"name"}, {"name"});
    owner->setColumnCheck(1, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
    std::unique_ptr<DeviceTable> deps[3];
    for (auto& d : deps)
        d = makeTable({"name"}, {"name"}, {"name"});
    // The order of linking is 0, 1, 0, 2, 1. A dependant may be linked twice as long as the check
    // key differs; here one link has none and the other uses key 1.
    owner->addDependent(TableLink{deps[0].get()}, false);
    owner->addDependent(TableLink{deps[1].get()}, false);
    owner->addDependent(TableLink{deps[0].get(), 1}, false);
    owner->addDependent(TableLink{deps[2].get(), 1}, false);
    owner->addDependent(TableLink{deps[1].get(), 1}, false);
    auto linked = [&] {
        std::vector<std::pair<const DeviceTable*, int>> out;
        for (const TableLink* link : owner->dependantLinks())
            out.emplace_back(link->dependant, link->checkKey);
        return out;
    };
    // One call takes away both links of this dependant, the second and the last, and the three
    // between and around them have to close up in order.
    owner->unregisterDependent(deps[1].get());
    EXPECT_EQ(linked(), (std::vector<std::pair<const DeviceTable*, int>>{
                            {deps[0].get(), -1}, {deps[0].get(), 1}, {deps[2].get(), 1}}));
    EXPECT_TRUE(deps[1]->ownerLinks().isEmpty());
    // The first dependant still has two links, and it must keep the owner on its list although
    // another dependant left.
    EXPECT_TRUE(deps[0]->ownerLinks().contains(owner.get()));
    addRow(*owner, cell("name", "a"), cell("_use", true));
    EXPECT_EQ(tableKeys(*deps[2]), QStringList{"a"});
    EXPECT_EQ(deps[1]->rowCount(), 0);
    owner->unregisterDependent(deps[0].get());
    EXPECT_EQ(linked(), (std::vector<std::pair<const DeviceTable*, int>>{{deps[2].get(), 1}}));
    // The earlier links are forgotten, so this counts as a new one and replays row "a", which was
    // added while the table wasn't linked.
    owner->addDependent(TableLink{deps[1].get()}, true);
    EXPECT_EQ(tableKeys(*deps[1]), QStringList{"a"});
    // A dependant that is destroyed has to leave the owner's list just as one that unregisters
    // does.
    deps[2].reset();
    EXPECT_EQ(linked(), (std::vector<std::pair<const DeviceTable*, int>>{{deps[1].get(), -1}}));
    // The row isn't in use, but the link made last carries no check key, so "b" is mirrored all
    // the same.
    addRow(*owner, cell("name", "b"), cell("_use", false));
    EXPECT_EQ(tableKeys(*deps[1]), (QStringList{"a", "b"}));
}
