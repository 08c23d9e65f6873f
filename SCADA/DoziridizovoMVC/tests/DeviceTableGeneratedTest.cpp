/*
 * Checks the import of generated tags and messages into a table that may already hold rows typed
 * by hand. Each import walks a map node of declarations by name, updates the row that has the name
 * or puts a new one at the top, and fills its cells from the attributes. The cases run an import,
 * compare whole columns from the top, and import the same node again to show that nothing is added
 * twice. One case links a mirror table, so the imported rows also have to travel through the owner
 * link.
 */
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

namespace {

std::unique_ptr<DeviceTable> softTable()
{
    return makeTable({"name", "_use", "comment", "rw_mode", "expand_types", "type_selector", "use_struct", "gen_script"},
                     {"name"}, {"name"});
}

// The names are entered as b, a, tags.x so that name order differs from entry order. Only "a"
// carries "_use", and "tags.x" is an entry that must not become a row.
ExtQVariant tagsNode()
{
    ExtQVariant tags;
    tags["b"]["Type"] = "int";
    tags["a"]["Type"] = "bool";
    tags["a"]["_use"] = true;
    tags["tags.x"]["Type"] = "int";
    return tags;
}

} // namespace

TEST(DeviceTableGenerated, TagsGoToTheTopInNameOrder)
{
    auto table = softTable();
    table->importGeneratedTags(tagsNode());
    // Names are taken in sorted order and each new row goes to the top: "a" is put in first, then
    // "b" above it.
    EXPECT_EQ(storedTexts(*table, "name"), (QStringList{"b", "a"}));
    EXPECT_EQ(storedTexts(*table, "type_selector"), (QStringList{"int", "bool"}));
    for (const char* column : {"gen_script", "expand_types"})
        EXPECT_EQ(storedTexts(*table, column), (QStringList{"true", "true"})) << column;
    EXPECT_EQ(storedTexts(*table, "_use"), (QStringList{"false", "true"}));
    EXPECT_EQ(storedTexts(*table, "comment"), (QStringList{"", ""}));
    // The cell shows 0 although "rw_mode" wasn't declared, while the row's own mode stays at -1,
    // which is none. Compare the declared mode in the next test, which reaches both places.
    EXPECT_EQ(storedTexts(*table, "rw_mode"), (QStringList{"0", "0"}));
    EXPECT_EQ(table->row(0)->ownAccessMode, -1);

    // The same declarations again: no row, no cell changes.
    QObject modelStandIn;
    // Change signals are sent only while the table has a model, so without this the log would stay
    // empty and prove nothing.
    table->model = &modelStandIn;
    TableSignals signalLog(*table);
    table->importGeneratedTags(tagsNode());
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(signalLog.rowCounts, 0);
    // Only the announced type column (and no cell write) is signalled.
    for (const QList<int>& cols : signalLog.changes)
        EXPECT_EQ(cols, QList<int>{table->columnIndex("type_selector")});
}

TEST(DeviceTableGenerated, ExistingTagRowsKeepWhatIsNotDeclared)
{
    auto table = softTable();
    addRow(*table, cell("name", "x"));
    DeviceTableRowPtr a = addRow(*table, cell("name", "a"), cell("comment", "typed"), cell("rw_mode", 1));
    ExtQVariant tags;
    tags["a"]["Type"] = "real";
    tags["a"]["rw_mode"] = 2;
    tags["n"] = "not a map";
    table->importGeneratedTags(tags);
    // Only "n" is new and goes on top; "x" and "a" keep their places, and "a" keeps the comment
    // that the node doesn't mention.
    EXPECT_EQ(storedTexts(*table, "name"), (QStringList{"n", "x", "a"}));
    EXPECT_EQ(a->variantByName("comment").toString(), QString("typed"));
    EXPECT_EQ(a->variantByName("rw_mode").toInt(), 2);
    EXPECT_EQ(a->ownAccessMode, 2);
    EXPECT_EQ(a->variantByName("type_selector").toString(), QString("real"));
    // An attributes node that is not a map: every attribute absent.
    DeviceTableRowPtr n = table->row(0);
    EXPECT_EQ(n->variantByName("gen_script").toBool(), true);
    EXPECT_FALSE(n->variantByName("type_selector").isValid());
    EXPECT_EQ(n->variantByName("_use").toBool(), false);
}

TEST(DeviceTableGenerated, TagsReachDependantTables)
{
    auto table = softTable();
    auto mirror = makeTable({"name", "type_selector"}, {"name"}, {"name"});
    table->addDependent(TableLink{mirror.get()}, false);
    table->importGeneratedTags(tagsNode());
    // Mirrors are appended as the names are typed ("a" first), and show the owner's cells.
    EXPECT_EQ(tableKeys(*mirror), (QStringList{"a", "b"}));
    EXPECT_EQ(mirror->row(0)->variantByName("type_selector").toString(), QString("bool"));
    // The mirror's own cell is empty, so the "bool" read just before came from the owner row.
    EXPECT_TRUE(mirror->row(0)->value(1, true).isEmpty());
}

TEST(DeviceTableGenerated, NothingFromEmptyOrScalarNodes)
{
    auto table = softTable();
    table->importGeneratedTags(ExtQVariant());
    table->importGeneratedTags(ExtQVariant("x"));
    table->importGeneratedMessages(ExtQVariant(3));
    EXPECT_EQ(table->rowCount(), 0);
}

TEST(DeviceTableGenerated, MessagesFoundByNameWhereverTheyMoved)
{
    auto table = makeTable({"name", "text", "context_type", "gen_script"}, {"name"}, {"name"});
    addRow(*table, cell("name", "p"));
    addRow(*table, cell("name", "q"));
    DeviceTableRowPtr m3 = addRow(*table, cell("name", "m3"), cell("text", "old"));
    ExtQVariant mess;
    mess["m1"]["Type"] = "t1";
    mess["m1"]["text"] = "hello";
    mess["m2"]["text"] = "two";
    mess["m3"]["Type"] = "t3";
    mess["m3"]["text"] = "new";
    table->importGeneratedMessages(mess);
    // Only m1 and m2 are new and are put above "p", the later one on top. The existing "m3" is
    // updated where it stands, and its gen_script cell stays empty because that is set for new
    // rows alone.
    EXPECT_EQ(storedTexts(*table, "name"), (QStringList{"m2", "m1", "p", "q", "m3"}));
    EXPECT_EQ(storedTexts(*table, "text"), (QStringList{"two", "hello", "", "", "new"}));
    EXPECT_EQ(storedTexts(*table, "context_type"), (QStringList{"", "t1", "", "", "t3"}));
    EXPECT_EQ(storedTexts(*table, "gen_script"), (QStringList{"true", "true", "", "", ""}));
    EXPECT_EQ(table->row(4), m3);

    table->importGeneratedMessages(mess);
    EXPECT_EQ(table->rowCount(), 5);
}

// Rows are matched by the "name" column, not by the table's key. Without that column a second
// import can't find its rows, although the key text "x" is the same, so two imports of one entry
// give two rows, for messages and tags alike.
TEST(DeviceTableGenerated, WithoutNameColumnEveryEntryIsNew)
{
    auto table = makeTable({"text"}, {"text"});
    ExtQVariant mess;
    mess["m1"]["text"] = "x";
    table->importGeneratedMessages(mess);
    table->importGeneratedMessages(mess);
    EXPECT_EQ(table->rowCount(), 2);
    ExtQVariant tags;
    tags["t"]["Type"] = "int";
    table->importGeneratedTags(tags);
    table->importGeneratedTags(tags);
    EXPECT_EQ(table->rowCount(), 4);
}
