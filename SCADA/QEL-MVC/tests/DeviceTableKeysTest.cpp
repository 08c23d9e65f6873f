#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include <tables/DeviceTable.h>

#include <QSet>

#include <functional>
#include <random>

// Row keys, the reconciliation of a mirroring table with its owners, and
// table documents whose rows differ in length.

namespace {

struct StaleKeyCase
{
    const char* name;
    ExtQVariant first;
    ExtQVariant second;
    QString key;
};

class KeyBehindTheIndex : public ::testing::TestWithParam<StaleKeyCase>
{
};

} // namespace

// Cells written straight into a row do not re-index it; its key still
// follows the cells, never the key it was indexed under.
TEST_P(KeyBehindTheIndex, FollowsTheCells)
{
    const StaleKeyCase& c = GetParam();
    auto table = makeTable({"a", "b", "comment"}, {"a", "b"});
    DeviceTableRowPtr r = addRow(*table, cell("a", "x"), cell("b", "yz"));
    ASSERT_EQ(r->key(), "x#yz");
    r->cells[0] = c.first;
    r->cells[1] = c.second;
    EXPECT_EQ(r->key(), c.key);
    EXPECT_EQ(r->key(), r->composeKey(table->keyColumnIndexes()));
}

const StaleKeyCase staleKeyCases[] = {
    {"Unchanged", ExtQVariant("x"), ExtQVariant("yz"), "x#yz"},
    {"LongerLastPart", ExtQVariant("x"), ExtQVariant("yz#z"), "x#yz#z"},
    {"LongerFirstPart", ExtQVariant("x#y"), ExtQVariant("z"), "x#y#z"},
    {"PrefixOfTheOldKey", ExtQVariant("x"), ExtQVariant("y"), "x#y"},
    {"OtherLastPart", ExtQVariant("x"), ExtQVariant("yy"), "x#yy"},
    {"JoinedDifferently", ExtQVariant("x#"), ExtQVariant("yz"), "x##yz"},
    {"NumberPart", ExtQVariant("x"), ExtQVariant(5), "x#5"},
    {"EmptyPart", ExtQVariant("x"), ExtQVariant(""), ""},
    {"NullPart", ExtQVariant(), ExtQVariant("yz"), ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyBehindTheIndex, ::testing::ValuesIn(staleKeyCases),
                         [](const ::testing::TestParamInfo<StaleKeyCase>& info) { return info.param.name; });

namespace {

struct KeyPartCase
{
    const char* name;
    QStringList keys;
    QString key;
};

class KeyParts : public ::testing::TestWithParam<KeyPartCase>
{
};

} // namespace

// A key part reads what the cell shows: the computed value, the row number,
// the table path, an empty cell's inherited value (not for primary columns).
TEST_P(KeyParts, ShowWhatTheCellShows)
{
    const KeyPartCase& c = GetParam();
    auto owner = makeTable({"name", "inh", "prim"}, {"name"});
    DeviceTableRowPtr up = addRow(*owner, cell("name", "o"), cell("inh", "up"), cell("prim", "up"));
    auto table = makeTable({"name", "n", "calc", "inh", "prim"}, c.keys, {"prim"}, "/t");
    table->setRowNumberColumn("n");
    table->setComputedColumn("calc", [](const DeviceTableRow*) { return ExtQVariant("c"); });
    addRow(*table, cell("name", "first"));
    DeviceTableRowPtr r = addRow(*table, cell("name", "r"));
    // Stored cells the shown values hide.
    r->cells[1] = ExtQVariant("9");
    r->cells[2] = ExtQVariant("stored");
    r->setOwnerRow(up, r);
    EXPECT_EQ(r->key(), c.key);
}

const KeyPartCase keyPartCases[] = {
    {"TablePath", {"#ID", "name"}, "/t#r"},
    {"Computed", {"calc", "name"}, "c#r"},
    {"RowNumber", {"n", "name"}, "1#r"},
    {"Inherited", {"name", "inh"}, "r#up"},
    {"PrimaryDoesNotInherit", {"name", "prim"}, ""},
    {"NoSuchColumn", {"name", "missing"}, "r"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyParts, ::testing::ValuesIn(keyPartCases),
                         [](const ::testing::TestParamInfo<KeyPartCase>& info) { return info.param.name; });

namespace {

constexpr int InUse = 1;
constexpr int Expand = 2;

// What syncWithOwners leaves, worked out the plain way: every key the owners
// give, then a walk from the last row that drops repeats and strangers
// unless the row holds data of its own.
struct Reconciled
{
    QStringList keys;
    QStringList removed;
};

Reconciled expectedSync(const DeviceTable& table)
{
    const bool hasId = table.keyColumnIndexes().contains(DeviceTable::IdColumn);
    QList<int> ownColumns = table.keyColumnIndexes();
    ownColumns.removeAll(DeviceTable::IdColumn);
    QSet<QString> ownerKeys;
    for (const auto& entry : table.ownerLinks()) {
        const DeviceTable& owner = *entry.first;
        QList<int> columns = owner.keyColumnIndexes();
        if (hasId)
            columns.removeAll(DeviceTable::IdColumn);
        for (int position = 0; position < owner.rowCount(); ++position) {
            if (!owner.checkRow(position, entry.second->checkKey))
                continue;
            const bool expand = owner.checkRow(position, entry.second->expandKey);
            for (const QString& k : owner.row(position)->keyChain(columns, expand))
                ownerKeys.insert(k);
        }
    }
    QSet<QString> seen;
    QList<bool> kept;
    Reconciled out;
    for (int position = table.rowCount() - 1; position >= 0; --position) {
        const DeviceTableRow& r = *table.row(position);
        bool own = false;
        for (int column = 0; column < int(r.cells.size()) && column < table.columnIds().size(); ++column) {
            const QVariant& v = r.cells[size_t(column)].scalar;
            if (!table.isPrimaryColumn(column) && !table.keyColumnIndexes().contains(column) && v.isValid()
                && !v.isNull())
                own = true;
        }
        bool keep = true;
        for (const QString& k : r.keyChain(ownColumns, true)) {
            if (keep && !own && (!ownerKeys.contains(k) || seen.contains(k))) {
                if (!k.isEmpty())
                    out.removed.append(k);
                keep = false;
            }
            seen.insert(k);
        }
        kept.prepend(keep);
    }
    for (int position = 0; position < table.rowCount(); ++position) {
        if (kept.at(position))
            out.keys.append(table.row(position)->key());
    }
    return out;
}

} // namespace

// Mirrors, rows typed in by hand, and owner rows changed behind the links'
// back, in many mixes: the reconciliation removes exactly the rows no owner
// row accounts for, and the repeats.
TEST(DeviceTableSync, MatchesThePlainReconciliation)
{
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](int n) { return int(random() % unsigned(n)); };
        const bool qualified = seed % 3 == 0;
        const QStringList ownerKeys = qualified ? QStringList{"#ID", "name"} : QStringList{"name"};
        const QStringList dependantKeys = qualified ? QStringList{"#ID", "name"} : QStringList{"name"};
        auto owners = std::vector<std::unique_ptr<DeviceTable>>();
        auto dependant = makeTable({"name", "comment", "n"}, dependantKeys, {"name", "n"}, "/d");
        for (int t = 0; t < 2; ++t) {
            owners.push_back(makeTable({"name", "_use", "expand"}, ownerKeys, {}, QStringLiteral("/o%1").arg(t)));
            DeviceTable& owner = *owners.back();
            owner.setColumnCheck(InUse, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
            owner.setColumnCheck(Expand, [](DeviceTableRow* r) { return r->variantByName("expand").toBool(); });
            const int rows = 1 + pick(12);
            for (int i = 0; i < rows; ++i) {
                DeviceTableRowPtr r = addRow(owner, cell("_use", pick(4) != 0), cell("expand", pick(5) == 0),
                                             cell("name", names[pick(5)]));
                if (pick(6) == 0) {
                    ExtQVariant members;
                    members["[0]"] = "int";
                    members["[1]"] = "int";
                    r->setExpansion(members);
                }
            }
            owner.addDependent(TableLink{dependant.get(), InUse, Expand}, false);
        }
        // Rows of the dependant's own: some repeat an owner's key, some hold data.
        for (int i = pick(6); i > 0; --i) {
            DeviceTableRowPtr r = addRow(*dependant, cell("name", names[pick(5)]));
            if (pick(3) == 0)
                r->setValueByName("comment", "typed");
        }
        // Owner rows changed behind the links' back.
        for (const auto& owner : owners) {
            for (int i = pick(4); i > 0 && owner->rowCount() > 0; --i) {
                DeviceTableRow& r = *owner->row(pick(owner->rowCount()));
                if (pick(2) == 0)
                    r.cells[1] = ExtQVariant(false);
                else
                    r.cells[0] = ExtQVariant(names[pick(5)]);
            }
        }
        const Reconciled expected = expectedSync(*dependant);
        QStringList removed;
        dependant->syncWithOwners(&removed);
        ASSERT_EQ(tableKeys(*dependant), expected.keys) << "seed " << seed;
        ASSERT_EQ(removed, expected.removed) << "seed " << seed;
        expectIndexesWhole(*dependant);
    }
}

// Rows of a "cols"/"rows" document set only the cells their entries hold:
// a short entry after a long one leaves the missing cells empty.
TEST(DeviceTableDocumentRows, ShortEntriesLeaveMissingCellsEmpty)
{
    auto table = makeTable({"name", "a", "b"}, {"name"}, {"name"});
    ExtQVariant document;
    document.setListMembers("cols", "rows");
    document["cols"].makeList();
    document["rows"].makeList();
    for (const char* id : {"name", "a", "b"})
        document["cols"].append(ExtQVariant(id));
    const QList<QStringList> entries = {{"r1", "1", "2"}, {"r2", "3"}, {"r3", "4", "5"}, {"r4"}, {"r5", "6", "7"}};
    for (const QStringList& texts : entries) {
        ExtQVariant entry;
        entry.makeList();
        for (const QString& text : texts)
            entry.append(ExtQVariant(text));
        document["rows"].append(entry);
    }
    table->importFromVariant(document);
    ASSERT_EQ(tableKeys(*table), (QStringList{"r1", "r2", "r3", "r4", "r5"}));
    EXPECT_EQ(storedTexts(*table, "a"), (QStringList{"1", "3", "4", "", "6"}));
    EXPECT_EQ(storedTexts(*table, "b"), (QStringList{"2", "", "5", "", "7"}));
    EXPECT_FALSE(table->row(1)->hasValue(table->columnIndex("b")));
    EXPECT_FALSE(table->row(3)->hasValue(table->columnIndex("a")));
}
