/*
 * Checks how a DeviceTableRow reads, writes, inherits, keys and resolves its values. Tables come
 * from makeTable, rows mostly from addRow, and setOwnerRow links a row to one in another table,
 * from which its empty cells are then read by column id. Keys are the key columns' texts joined by
 * "#", so writing a cell can change a key and writing a key fills cells. Row value caching is
 * switched by a free function rather than on a table, so the tests that turn it on also turn it
 * off before they end.
 */
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"


#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Googletest builds a new fixture for each test, so rows and links never carry over. The mirror
// has no "type" column and puts "comment" before "name": "name" is index 0 in the owner but 1 in
// the mirror, which exposes code that reuses an index across tables.
struct RowFixture : ::testing::Test
{
    // The arguments are the columns, the key columns, the primary columns and the table's path.
    std::unique_ptr<DeviceTable> owner = makeTable({"name", "type", "comment", "n"}, {"name"}, {"name"}, "/o%table-master");
    std::unique_ptr<DeviceTable> mirror = makeTable({"comment", "name", "n"}, {"name"}, {"name"}, "/d%table-master");
};

} // namespace

TEST_F(RowFixture, PseudoColumnsAndRowNumber)
{
    // From here "n" shows a row's position in the mirror instead of a cell's content.
    mirror->setRowNumberColumn("n");
    owner->setPathAndTitle("/o%table-master", "Owner title");
    DeviceTableRowPtr first = addRow(*owner, cell("name", "a"));
    DeviceTableRowPtr second = addRow(*owner, cell("name", "b"));
    // -1 is what columnIndex gives for an unknown id, so reading it has to yield an empty value,
    // not touch a cell.
    EXPECT_TRUE(second->value(-1).isEmpty());
    // Positions count from 0, so the second row reads 1.
    EXPECT_EQ(second->value(DeviceTable::RowNumber).scalar.toInt(), 1);
    EXPECT_EQ(second->value(DeviceTable::IdColumn).scalar.toString(), QString("/o%table-master"));
    EXPECT_EQ(second->value(DeviceTable::TitleColumn).scalar.toString(), QString("Owner title"));
    EXPECT_EQ(second->valueByName("#ID").scalar.toString(), QString("/o%table-master"));

    DeviceTableRowPtr m = addRow(*mirror, cell("name", "x"));
    EXPECT_EQ(m->valueByName("n").scalar.toInt(), 0);
    // A row its table does not list has no position.
    DeviceTableRow loose(mirror.get());
    EXPECT_EQ(loose.value(DeviceTable::RowNumber).scalar.toInt(), -1);
    // The constructor sizes the cells from the table's three columns, even though the table does
    // not list the row.
    EXPECT_EQ(loose.cells.size(), size_t(3));
    (void)first;
}

TEST_F(RowFixture, InheritanceRules)
{
    DeviceTableRowPtr top = addRow(*owner, cell("name", "a"), cell("type", "int"), cell("comment", "top"));
    DeviceTableRowPtr middle = addRow(*mirror, cell("name", "a"));
    auto third = makeTable({"name", "type", "comment"}, {"name"}, {"name"});
    DeviceTableRowPtr bottom = addRow(*third, cell("name", "a"));
    ASSERT_TRUE(middle->setOwnerRow(top, middle));
    // The chain is now bottom -> middle -> top, across three tables with different column sets.
    ASSERT_TRUE(bottom->setOwnerRow(middle, bottom));

    // Columns are matched by id, so the tables may order them differently.
    EXPECT_EQ(middle->valueByName("comment").scalar.toString(), QString("top"));
    // Through a chain: the middle row has no "type" column of its own value.
    EXPECT_EQ(bottom->valueByName("type").scalar.toString(), QString());
    // Both links have a "comment" column and both lower cells are empty, so the read passes
    // through middle and ends at top.
    EXPECT_EQ(bottom->valueByName("comment").scalar.toString(), QString("top"));
    // Own values, primary columns and noInherit never inherit.
    middle->setValueByName("comment", "own");
    EXPECT_EQ(middle->valueByName("comment").scalar.toString(), QString("own"));
    // The nearest filled cell wins: bottom stops at middle's "own" and no longer reaches "top".
    EXPECT_EQ(bottom->valueByName("comment").scalar.toString(), QString("own"));
    // This row has no cell filled, so whatever it shows must come from its owner.
    DeviceTableRowPtr unnamed = addRow(*mirror);
    unnamed->setOwnerRow(top, unnamed);
    // "name" is a primary column of the mirror, so the owner's "a" is not shown here.
    EXPECT_FALSE(unnamed->valueByName("name").scalar.isValid());
    // The second argument, true, turns inheritance off; the same read without it gives "top" on
    // the next line.
    EXPECT_TRUE(unnamed->value(mirror->columnIndex("comment"), true).isEmpty());
    EXPECT_EQ(unnamed->value(mirror->columnIndex("comment")).scalar.toString(), QString("top"));
    // hasValue looks at the row's own cell, so it is false although value gives the inherited
    // text.
    EXPECT_FALSE(unnamed->hasValue(mirror->columnIndex("comment")));
    EXPECT_FALSE(unnamed->hasValue(mirror->columnIndex("name")));
    EXPECT_TRUE(middle->hasValue(mirror->columnIndex("comment")));
}

TEST_F(RowFixture, PrefixRuleOnInheritedValuesOnly)
{
    mirror->setPathAndTitle("/d%table-master", "Dev");
    // A rule maps a column to the column that supplies the prefix and the separator put after it.
    // Here the title "Dev", then ": ", then the inherited "pressure" give "Dev: pressure".
    mirror->prefixRules.insert(mirror->columnIndex("comment"), qMakePair(int(DeviceTable::TitleColumn), QString(": ")));
    DeviceTableRowPtr top = addRow(*owner, cell("name", "a"), cell("comment", "pressure"));
    DeviceTableRowPtr m = addRow(*mirror, cell("name", "a"));
    m->setOwnerRow(top, m);
    EXPECT_EQ(m->valueByName("comment").scalar.toString(), QString("Dev: pressure"));
    // Once the row holds its own text, the rule no longer applies and the text is shown
    // unprefixed.
    m->setValueByName("comment", "mine");
    EXPECT_EQ(m->valueByName("comment").scalar.toString(), QString("mine"));
}

// The in-place text read through owner chains: inherited from one and two
// links up, a prefixed inherited text, primary columns, an owner without the column.
TEST_F(RowFixture, ValueTextThroughOwnerChains)
{
    mirror->setPathAndTitle("/d%table-master", "Dev");
    mirror->prefixRules.insert(mirror->columnIndex("comment"), qMakePair(int(DeviceTable::TitleColumn), QString(": ")));
    // This table has no prefix rule, and its "extra" column exists in neither of the others, so
    // reads of it find nothing up the chain.
    auto third = makeTable({"name", "type", "comment", "extra", "n"}, {"name"}, {"name"}, "/t%table-master");
    DeviceTableRowPtr top = addRow(*owner, cell("name", "a"), cell("type", 5), cell("comment", "pressure"), cell("n", 2));
    DeviceTableRowPtr middle = addRow(*mirror, cell("name", "a"));
    DeviceTableRowPtr bottom = addRow(*third, cell("name", "a"));
    DeviceTableRowPtr held = addRow(*third, cell("name", "b"), cell("comment", "own"), cell("extra", 1.5));
    DeviceTableRowPtr unnamed = addRow(*mirror);
    ASSERT_TRUE(middle->setOwnerRow(top, middle));
    ASSERT_TRUE(bottom->setOwnerRow(middle, bottom));
    ASSERT_TRUE(held->setOwnerRow(middle, held));
    ASSERT_TRUE(unnamed->setOwnerRow(top, unnamed));

    const DeviceTableRow* rows[] = {top.get(), middle.get(), bottom.get(), held.get(), unnamed.get()};
    for (const DeviceTableRow* r : rows) {
        // The range goes one below the first column and past the end of the widest table, whose
        // five columns end at index 4, so out-of-range reads are compared too.
        for (int column = -1; column < 6; ++column) {
            const QString expected = r->value(column).scalarText();
            const QString text = r->valueText(column);
            EXPECT_EQ(text, expected) << r->table()->path().toStdString() << " column " << column;
            // QString's == treats a null and an empty string as equal, so nullness needs a check
            // of its own.
            EXPECT_EQ(text.isNull(), expected.isNull()) << r->table()->path().toStdString() << " column " << column;
        }
    }
    EXPECT_EQ(middle->valueText(mirror->columnIndex("comment")), QString("Dev: pressure"));
    // The prefix comes from the middle row's table as the read passes through it, and it is added
    // once.
    EXPECT_EQ(bottom->valueText(third->columnIndex("comment")), QString("Dev: pressure"));
    // The top row holds 5 here, but the mirror has no "type" column, so the chain breaks at
    // middle.
    EXPECT_EQ(bottom->valueText(third->columnIndex("type")), QString());
    EXPECT_EQ(bottom->valueText(third->columnIndex("n")), QString("2"));
}

TEST_F(RowFixture, SetValuesSignalsOnlyRealChanges)
{
    QObject modelStandIn;
    // Change signals depend on the table having a model; a bare QObject is enough for that.
    owner->model = &modelStandIn;
    TableSignals changed(*owner);
    DeviceTableRowPtr r = addRow(*owner, cell("name", "a"), cell("type", "int"));
    // Drops whatever filling the new row recorded, so the counts below belong to the setValues
    // calls alone.
    changed.clear();

    // These equal the cells' present contents, so the call returns false and signals nothing; an
    // empty map does the same.
    QMap<int, ExtQVariant> same{{0, ExtQVariant("a")}, {1, ExtQVariant("int")}};
    EXPECT_FALSE(r->setValues(same));
    EXPECT_FALSE(r->setValues({}));
    EXPECT_EQ(changed.changes.size(), 0);

    QMap<int, ExtQVariant> mixed{{1, ExtQVariant("int")}, {2, ExtQVariant("note")}};
    EXPECT_TRUE(r->setValues(mixed));
    ASSERT_EQ(changed.changes.size(), 1);
    // One changed cell is enough to signal, and the signal then names both written columns: 1 is
    // listed although "int" stayed the same.
    EXPECT_EQ(changed.changes.at(0), (QList<int>{1, 2}));

    // Without a model nothing is emitted, but mirrors still follow.
    owner->model = nullptr;
    // The owner already has row "a", which the link carries into the mirror. Finding just "b"
    // after the write shows that the mirror's row was renamed, not joined by a second one.
    owner->addDependent(TableLink{mirror.get()}, false);
    changed.clear();
    r->setValueByName("name", "b");
    EXPECT_EQ(changed.changes.size(), 0);
    EXPECT_EQ(tableKeys(*mirror), QStringList{"b"});
}

TEST_F(RowFixture, SetValueByNameRules)
{
    DeviceTableRowPtr r = addRow(*owner, cell("name", "a"));
    EXPECT_FALSE(r->setValueByName("missing", 1));
    // With true as third argument a write goes only into an empty cell: "int" is taken, then
    // "bool" is refused and "int" stays.
    EXPECT_TRUE(r->setValueByName("type", "int", true));
    EXPECT_FALSE(r->setValueByName("type", "bool", true));
    EXPECT_EQ(r->variantByName("type").toString(), QString("int"));
    EXPECT_TRUE(r->valueByName("missing").isEmpty());
    // Clearing leaves an invalid variant, the state of a cell that was never written.
    r->clearCell(owner->columnIndex("type"));
    EXPECT_FALSE(r->variantByName("type").isValid());
}

TEST_F(RowFixture, KeysAndChains)
{
    auto two = makeTable({"a", "b", "c"}, {"a", "b"});
    DeviceTableRowPtr r = two->insertRow(-1);
    // Parts go to the key columns in order: "x" to a, "y" to b. The surplus "z" is dropped and
    // does not spill into c, which is not a key column.
    EXPECT_TRUE(r->setKey("x#y#z"));
    EXPECT_EQ(r->variantByName("a").toString(), QString("x"));
    EXPECT_EQ(r->variantByName("b").toString(), QString("y"));
    EXPECT_FALSE(r->variantByName("c").isValid());
    EXPECT_EQ(r->key(), QString("x#y"));
    r->setKey("only");
    EXPECT_EQ(r->variantByName("b").toString(), QString(""));
    EXPECT_EQ(r->key(), QString()); // an empty key part: no key at all

    // Both parts must be filled again, as the chains below are built from the complete key.
    r->setKey("k#1");
    ExtQVariant expansion;
    expansion["[0]"] = "int";
    expansion["[1]"] = "int";
    r->setExpansion(expansion);
    const QList<int> cols = two->keyColumnIndexes();
    // With true, each expansion entry is appended to the key, giving one text per entry; with
    // false the plain key stands alone.
    EXPECT_EQ(r->keyChain(cols, true), (QStringList{"k#1[0]", "k#1[1]"}));
    EXPECT_EQ(r->keyChain(cols, false), QStringList{"k#1"});
    DeviceTableRowPtr up = two->insertRow(-1);
    up->setKey("u#2");
    r->setOwnerRow(up, r);
    // Once the row has an owner, its own expansion entries no longer add to the chain. The key is
    // still "k#1", since its own cells are filled and win over "u#2".
    EXPECT_EQ(r->keyChain(cols, true), QStringList{"k#1"});
    // A list cell has no scalar: it gives no key part of its own and
    // inherits the owner's text like an empty cell.
    ExtQVariant list;
    list.append(ExtQVariant(1));
    r->setValueByName("a", list);
    // "u" comes from the owner because the list in a has no text, while b still gives its own "1".
    EXPECT_EQ(r->key(), QString("u#1"));
    // An empty weak pointer removes the owner. Nothing then supplies a text for a, so the row has
    // no key.
    r->setOwnerRow(DeviceTableRowWeak(), r);
    EXPECT_EQ(r->key(), QString());
}

// Keys written one after another share repeated parts; each row still gets
// its own parts, empty and missing ones as empty texts.
TEST(DeviceTableRowKeys, KeyTextsSplitIntoTheirParts)
{
    struct Case
    {
        QString key;
        QStringList parts;
    };
    const QList<Case> cases{
        {"a#b#c", {"a", "b", "c"}}, {"a#b#d", {"a", "b", "d"}}, {"a#", {"a", "", ""}},
        {"#b", {"", "b", ""}},      {"a##c", {"a", "", "c"}},   {"a#b#c#d", {"a", "b", "c"}},
        {"whole", {"whole", "", ""}}, {"whole", {"whole", "", ""}}, {"", {"", "", ""}},
        {"a#b#c", {"a", "b", "c"}},
    };
    // "s" is not a key column, so the fourth part of "a#b#c#d" has nowhere to go.
    auto table = makeTable({"p", "q", "r", "s"}, {"p", "q", "r"});
    QList<DeviceTableRowPtr> rows;
    for (const Case& c : cases) {
        rows.append(table->insertRow(-1));
        rows.last()->setKey(c.key);
    }
    // Checking starts only after all keys are written, so a later key that disturbed the parts of
    // an earlier row would show up.
    for (int i = 0; i < cases.size(); ++i) {
        for (int part = 0; part < 3; ++part) {
            const QString text = rows.at(i)->variantByName(QStringList{"p", "q", "r"}.at(part)).toString();
            EXPECT_EQ(text, cases.at(i).parts.at(part)) << qPrintable(cases.at(i).key) << " part " << part;
            // Parts that are empty or missing must be empty texts, not null ones. The first part
            // of a key without "#" is exempt, which leaves the empty key free to give a null text
            // there.
            if (part > 0 || cases.at(i).key.contains('#'))
                EXPECT_FALSE(text.isNull()) << qPrintable(cases.at(i).key) << " part " << part;
        }
    }
    EXPECT_EQ(rows.first()->key(), QString("a#b#c"));
    EXPECT_EQ(rows.last()->key(), QString("a#b#c"));
}

TEST_F(RowFixture, TypeNamesAndAccessModes)
{
    DeviceTableRowPtr top = addRow(*owner, cell("name", "a"));
    DeviceTableRowPtr m = addRow(*mirror, cell("name", "a"));
    m->setOwnerRow(top, m);

    top->ownTypeName = "ttag_counter";
    // Read through the mirror, the owner's type name loses its "ttag_" start; the owner row itself
    // returns it unchanged.
    EXPECT_EQ(m->typeName(), QString("counter"));
    EXPECT_EQ(top->typeName(), QString("ttag_counter"));

    top->baseType = "arr";
    top->editExpansion()["[0]"] = "int";
    // rowField picks an entry of the owner's expansion, so the mirror's type becomes that entry's
    // "int" instead of the owner's own type name.
    m->rowField = "[0]";
    EXPECT_EQ(m->typeName(), QString("int"));
    // A field missing from the expansion gives an empty name, whereas an empty field gives the
    // base type "arr".
    EXPECT_EQ(top->selectedTypeName("[2]"), QString());
    EXPECT_EQ(top->selectedTypeName(""), QString("arr"));
    // The row's own rowField takes precedence over the field passed in.
    EXPECT_EQ(m->selectedTypeName("ignored"), QString("int"));

    // -1 means that neither the row nor its owner sets a mode. After that the owner's 2 is
    // inherited, until the row's own 1 overrides it.
    EXPECT_EQ(m->accessMode(), -1);
    top->ownAccessMode = 2;
    EXPECT_EQ(m->accessMode(), 2);
    m->ownAccessMode = 1;
    EXPECT_EQ(m->accessMode(), 1);
}

TEST_F(RowFixture, OwnerCyclesAreRefused)
{
    DeviceTableRowPtr a = addRow(*owner, cell("name", "a"));
    DeviceTableRowPtr b = addRow(*mirror, cell("name", "a"));
    // A row as its own owner throws, while a longer cycle, tried further down, is refused by
    // returning false.
    EXPECT_THROW(a->setOwnerRow(a, a), std::domain_error);
    // EXPECT_THROW checks only the exception's type, so the call is repeated to compare the
    // message.
    try {
        a->setOwnerRow(a, a);
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "recursive this.");
    }
    EXPECT_FALSE(a->ownerRow());

    ASSERT_TRUE(b->setOwnerRow(a, b));
    EXPECT_FALSE(a->setOwnerRow(b, a)); // would close a -> b -> a
    EXPECT_FALSE(a->ownerRow());
    // Walks over the chain still end.
    EXPECT_TRUE(a->valueByName("comment").isEmpty());
    EXPECT_EQ(b->accessMode(), -1);
    // Same owner again: no change, listed once.
    EXPECT_FALSE(b->setOwnerRow(a, b));
    // dependants is looked up by the dependent row's table, and find gives null when there is no
    // entry, so this must stop the test before the next line dereferences it.
    ASSERT_NE(a->dependants.find(mirror.get()), nullptr);
    EXPECT_EQ(a->dependants.find(mirror.get())->size(), 1);
}

TEST_F(RowFixture, DestroyedOwnerLeavesMirrorsOwnerless)
{
    DeviceTableRowPtr top = addRow(*owner, cell("name", "a"), cell("comment", "c"));
    DeviceTableRowPtr m = addRow(*mirror, cell("name", "a"));
    m->setOwnerRow(top, m);
    EXPECT_EQ(m->valueByName("comment").scalar.toString(), QString("c"));
    owner.reset(); // no link: the mirror is not removed, only orphaned
    // The local pointer still holds the row after its table is gone; only this releases it.
    top.reset();
    EXPECT_FALSE(m->ownerRow());
    EXPECT_TRUE(m->valueByName("comment").isEmpty());

    // A mirror that goes first leaves its owner's list.
    auto o2 = makeTable({"name"}, {"name"});
    DeviceTableRowPtr top2 = addRow(*o2, cell("name", "z"));
    {
        // This row is never added to the mirror, so temp is its sole holder and the closing brace
        // destroys it.
        DeviceTableRowPtr temp(new DeviceTableRow(mirror.get()));
        temp->setOwnerRow(top2, temp);
        EXPECT_EQ(top2->dependants.size(), 1);
    }
    // The whole entry for the mirror table is gone, not just the row inside it.
    EXPECT_EQ(top2->dependants.size(), 0);
}

TEST_F(RowFixture, RowDocumentForm)
{
    DeviceTableRowPtr r = owner->insertRow(-1);
    // The fields are out of column order, and two of them, "unknown" and "#ID", have no cell to go
    // to; the import still succeeds.
    ExtQVariant doc;
    doc["type"] = "int";
    doc["unknown"] = 5;
    doc["#ID"] = "ignored";
    doc["name"] = "a";
    EXPECT_TRUE(r->importFromVariant(doc));
    EXPECT_EQ(r->key(), QString("a"));
    const ExtQVariant out = r->exportToVariant();
    // The export follows the table's column order and lists empty columns too, here "comment" and
    // "n".
    EXPECT_EQ(out.keys(), (QStringList{"name", "type", "comment", "n"}));
    EXPECT_EQ(out.value("type").scalar.toString(), QString("int"));
    EXPECT_FALSE(out.value("comment").scalar.isValid());
}

TEST(DeviceTableRowResolve, ResolverLookupsAndMemo)
{
    auto table = makeTable({"name"}, {"name"});
    int calls = 0;
    // The counter shows whether resolve asked the resolver or answered from its memo.
    table->setResolver([&calls](const DeviceTableRow*, const QString& key) {
        ++calls;
        ExtQVariant out;
        if (key == "one") {
            out["x"] = 7;
        } else if (key == "many") {
            ExtQVariant ids;
            ids.append(ExtQVariant(1));
            ids.append(ExtQVariant(2));
            out["x"] = ids;
            out["y"] = 3;
        }
        return out;
    });
    DeviceTableRowPtr r = addRow(*table, cell("name", "a"));
    // A single id is given only when exactly one is found: "one" yields 7, while no id and three
    // ids both yield -1.
    EXPECT_EQ(r->resolveSingleId("one"), 7);
    EXPECT_EQ(r->resolveSingleId("none"), -1);
    EXPECT_EQ(r->resolveSingleId("many"), -1);
    // Lists are flattened in field order: x holds 1 and 2, y holds 3, so the result is 1, 2, 3.
    EXPECT_EQ(r->resolveIds("many"), (QVariantList{1, 2, 3}));
    EXPECT_EQ(r->resolveList("many").itemList.size(), 3);
    EXPECT_TRUE(r->resolveList("none").isEmpty());

    calls = 0;
    setRowValueCaching(true);
    r->resolve("one");
    r->resolve("one");
    EXPECT_EQ(calls, 1);
    setRowValueCaching(false);
    r->resolve("one");
    // With caching off the memo is not used, even for a key it has just answered: one call before,
    // one more now.
    EXPECT_EQ(calls, 2);

    auto bare = makeTable({"name"}, {"name"});
    DeviceTableRowPtr b = addRow(*bare, cell("name", "a"));
    // A table without a resolver gives empty results.
    EXPECT_TRUE(b->resolve("one").isEmpty());
    EXPECT_TRUE(b->resolveIds("one").isEmpty());
}

TEST(DeviceTableRowResolve, MemoNeverServesAFreedRow)
{
    auto table = makeTable({"name"}, {"name"});
    // The answer is the row's own name, so a memo entry left from an earlier row would show that
    // row's number.
    table->setResolver([](const DeviceTableRow* row, const QString&) {
        return ExtQVariant(row->variantByName("name"));
    });
    setRowValueCaching(true);
    // Free and re-create rows many times: whatever address comes back,
    // each new row resolves to its own name.
    for (int i = 0; i < 50; ++i) {
        DeviceTableRowPtr r = addRow(*table, cell("name", QString::number(i)));
        EXPECT_EQ(r->resolve("k").scalar.toString(), QString::number(i));
        // The table lets go of the row here and r does so at the end of the pass, so the next row
        // may be given the same address.
        table->clear();
    }
    setRowValueCaching(false);
}

TEST(DeviceTableRowCells, IndexesPastTheColumnsAreNotWritten)
{
    auto table = makeTable({"name", "v"}, {"name"});
    DeviceTableRowPtr r = addRow(*table, cell("name", "a"));
    EXPECT_FALSE(r->setValue(99, 1));
    EXPECT_FALSE(r->setValue(-5, 1));
    EXPECT_EQ(r->cells.size(), size_t(2));
    // A column added after the row was made gets its cell on first write.
    table->setColumns({"name", "v", "late"});
    EXPECT_TRUE(r->setValueByName("late", 3));
    EXPECT_EQ(r->variantByName("late").toInt(), 3);
    // Growing the row for index 2 leaves the skipped column "v" empty.
    EXPECT_FALSE(r->hasValue(1));
}

// The in-place text read gives what the node read gives, cell kind by cell
// kind: held, inherited, computed, numbered, list and map cells, none.
TEST_F(RowFixture, ValueTextIsTheValuesText)
{
    auto list = makeTable({"name", "comment", "n", "tag", "items", "type", "count"}, {"name"}, {"name"}, "/l");
    list->setRowNumberColumn("n");
    list->setComputedColumn("tag", [](const DeviceTableRow* row) { return ExtQVariant(row->valueByName("name")); });
    DeviceTableRowPtr top = addRow(*owner, cell("name", "a"), cell("comment", "from owner"), cell("type", "int"));
    ExtQVariant items;
    items.append(ExtQVariant("x"));
    ExtQVariant members;
    members["k"] = ExtQVariant("v");
    DeviceTableRowPtr row = addRow(*list, cell("name", "a"), cell("items", items), cell("count", 7));
    ASSERT_TRUE(row->setOwnerRow(top, row));
    // Held cells under the made-up columns are not what those columns show.
    DeviceTableRowPtr second = addRow(*list, cell("name", "b"), cell("items", members), cell("type", "own"),
                                      cell("n", 99), cell("tag", "held"));
    // Makes sure "held" really is stored; otherwise the later check that the computed value hides
    // it would prove nothing.
    ASSERT_TRUE(second->cells.scalarAt(size_t(list->columnIndex("tag"))).isValid());
    DeviceTableRowPtr empty = addRow(*list);
    // The cell is written, but with an invalid variant, so it must still read as empty.
    empty->setValueByName("comment", ExtQVariant(QVariant()));
    // A row without a table has no columns at all, yet both reads must cope with every index
    // below.
    DeviceTableRow loose(nullptr);

    const DeviceTableRow* rows[] = {row.get(), second.get(), empty.get(), &loose};
    // Index 7 is one past the last of the seven columns and 40 is far past; the named constants
    // are the pseudo-columns.
    const int columns[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 40, DeviceTable::RowNumber, DeviceTable::IdColumn,
                           DeviceTable::TitleColumn};
    for (const DeviceTableRow* r : rows) {
        for (int column : columns) {
            const QString expected = r->value(column).scalarText();
            const QString text = r->valueText(column);
            EXPECT_EQ(text, expected) << "column " << column;
            EXPECT_EQ(text.isNull(), expected.isNull()) << "column " << column;
        }
    }
    // The cases the reads take: held, inherited, computed, numbered.
    EXPECT_EQ(row->valueText(list->columnIndex("count")), QString("7"));
    EXPECT_EQ(row->valueText(list->columnIndex("comment")), QString("from owner"));
    EXPECT_EQ(second->valueText(list->columnIndex("tag")), QString("b"));
    // The row's position, 1, is shown rather than the stored 99.
    EXPECT_EQ(second->valueText(list->columnIndex("n")), QString("1"));
}

// Rows are made and keyed on worker threads too: each row gets a serial no
// other row has, and keying rows on one thread never hands another thread's
// key out.
TEST(DeviceTableRowThreads, RowsMadeOnThreadsAtOnceKeepTheirSerialsAndKeys)
{
    constexpr int Threads = 4;
    constexpr int Rows = 20000;
    // Each thread writes only its own element of these two vectors, so no lock is needed; they are
    // read after the joins.
    std::vector<std::vector<quint64>> serials(Threads);
    std::vector<int> wrongKeys(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &serials, &wrongKeys] {
            auto table = makeTable({"name", "n"}, {"name", "n"}, {"name"});
            const QString prefix = QStringLiteral("t%1-").arg(t);
            for (int i = 0; i < Rows; ++i) {
                DeviceTableRowPtr row = addRow(*table);
                serials[size_t(t)].push_back(row->serial());
                // Keys look like "t2-17#x": the first part differs between threads and rows, while
                // "x" is common to all of them.
                const QString key = prefix + QString::number(i) + QStringLiteral("#x");
                row->setKey(key);
                if (row->key() != key)
                    ++wrongKeys[size_t(t)];
                // Keeps the table small and frees rows as it goes, so serials must stay unique
                // even against rows that no longer exist.
                if (table->rowCount() > 64)
                    table->clear();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<quint64> seen;
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(wrongKeys[size_t(t)], 0) << "thread " << t;
        for (quint64 serial : serials[size_t(t)])
            EXPECT_TRUE(seen.insert(serial).second) << "serial " << serial << " twice";
    }
    // 4 threads times 20000 rows make 80000 distinct serials.
    EXPECT_EQ(seen.size(), size_t(Threads) * size_t(Rows));
}
