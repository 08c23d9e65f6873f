/*
 * Builds a small configuration of global declarations, a controller, nested logic nodes and
 * channels, and checks the class trees derived from its tables. One test compares the output of
 * the builders as a single YAML document with a golden file; the others check single rules such as
 * visibility of classes, index padding, caching and size limits. The tree cache is shared by all
 * items and outlives a test, so the fixture empties it before building anything. Changing a
 * fixture row therefore usually means changing the golden file too.
 */
#include "ClassTreeTestSupport.h"
#include "TestFixtures.h"

#include "classtrees/ClassTrees.h"
#include "scripts/ScriptHolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Rows of a type table are read in order: a row with a class_name opens a class, and the rows
// after it with a field_name are its fields until the next class_name.
const QStringList typeColumns{"class_name", "comment", "use_struct", "field_name", "field_type", "array_size"};

// A project with global declarations (type table, three channels), a
// controller with a logic node holding a nested logic node, and the tag,
// message and type tables the builders read.
class ClassTrees : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The cache test counts entries from zero, so trees left by an earlier test would break
        // it.
        clearClassTreeCache();
        TreeItemConfig* globalKind = plainKind(defs, TreeItemConfig::KindGlobalDeclarations);
        addTableKind(defs, globalKind, 8, typeColumns);
        TreeItemConfig* controllerKind = plainKind(defs, TreeItemConfig::KindController);
        TreeItemConfig* nodeKind = plainKind(defs, TreeItemConfig::KindLogicNode);
        addTableKind(defs, nodeKind, 8, typeColumns);
        addTableKind(defs, nodeKind, 0, {"name", "type_selector", "gen_script", "rw_mode", "_use"});
        addTableKind(defs, nodeKind, 2, {"name", "type_selector", "_use"});
        addTableKind(defs, nodeKind, 3, {"name", "type_selector", "use_struct", "gen_script", "rw_mode"});
        addTableKind(defs, nodeKind, 5, {"_use", "name", "context_type", "size", "gen_script"});

        global = addItem(&top, globalKind, "global");
        plc = addItem(&top, controllerKind, "plc1");
        // The logic nodes are nested, plc1 / ln / ln2, so that builders called on ln2 have an
        // outer node whose tables they can draw on.
        node = addItem(plc, nodeKind, "ln");
        inner = addItem(node, nodeKind, "ln2");

        // Types: rows before the first class are ignored; "Point" opens twice.
        appendRows(node->tableModel(8), {
            {{"field_name", "stray"}, {"field_type", "int8"}},
            {{"class_name", " Point "}, {"comment", "first"}},
            {{"field_name", "x"}, {"field_type", "int16"}, {"use_struct", true}, {"comment", "x axis"}},
            {{"field_name", "tags"}, {"field_type", "ttag_bool"}, {"array_size", 4}},
            {{"field_name", "none"}, {"field_type", "int8"}, {"array_size", 0}},
            {{"field_type", "int8"}}, // a field without a name
            {{"class_name", "Point"}, {"comment", "second"}},
            {{"field_name", "y"}, {"field_type", "Other"}, {"use_struct", true}},
            {{"class_name", "Empty"}},
        });
        // "Point" is declared here as well as in the node's table, with another comment and other
        // fields, so the results show which declaration was used. Seen from the controller, only
        // this one counts.
        appendRows(global->tableModel(8), {
            {{"class_name", "Point"}, {"comment", "global"}},
            {{"field_name", "none"}, {"field_type", "TTag_int32"}, {"comment", "from global"}},
            {{"class_name", "Other"}},
            {{"field_name", "v"}, {"field_type", "float64"}},
        });
        // "m1" is a used row here and again in table 2, which gives the builders a name that
        // occurs twice; "m2" has its use flag off.
        appendRows(node->tableModel(0), {
            {{"name", "m1"}, {"type_selector", "int16"}, {"gen_script", "g1"}, {"rw_mode", 1}, {"_use", true}},
            {{"name", "m2"}, {"type_selector", "Point"}, {"_use", false}},
        });
        appendRows(node->tableModel(2), {
            {{"name", "s1"}, {"type_selector", "uint8"}, {"_use", true}},
            {{"name", "m1"}, {"_use", true}},
        });
        appendRows(node->tableModel(3), {
            {{"name", "a"}, {"type_selector", "bool"}, {"use_struct", true}},
            {{"name", "b"}, {"type_selector", "Point"}, {"use_struct", true}, {"rw_mode", 2}},
            {{"name", "c"}, {"type_selector", "int32"}, {"use_struct", false}},
        });
        // Two used rows share the context type "alarm", one used row has none, and the row of type
        // "hidden" is not used.
        appendRows(node->tableModel(5), {
            {{"_use", true}, {"name", "alarm1"}, {"context_type", "alarm"}, {"size", 2}},
            {{"_use", true}, {"name", "plain"}},
            {{"_use", false}, {"name", "off"}, {"context_type", "hidden"}},
            {{"_use", true}, {"name", "alarm2"}, {"context_type", "alarm"}, {"gen_script", "gen"}},
        });

        // The three channels differ in how they name plc1: ch1 as the main sender, ch2 and ch3
        // only in the reserve fields. ch2 has reserv_type 0 and ch3 has 1, so the pair shows
        // whether the reserve fields count only when that value is set.
        channel("ch1", "plc1", "plc9", 0, "", "");
        channel("ch2", "plc8", "plc9", 0, "plc1", "plc1");
        channel("ch3", "plc8", "plc9", 1, "", "plc1");
    }

    void appendRows(DeviceTableModel* model, const QList<Cells>& rows)
    {
        // A failed ASSERT leaves only this helper, not the calling SetUp, so the later steps still
        // run after the failure is recorded.
        ASSERT_NE(model, nullptr);
        for (const Cells& cells : rows)
            appendRow(model, cells);
    }

    void channel(const QString& id, const QString& sender, const QString& receiver, int reserve,
                 const QString& senderR, const QString& receiverR)
    {
        // Channels are children of the global declarations, not of the controllers they connect;
        // the link to a controller is only the id text in the parameters.
        ConfigurationItem* ch = addItem(global, channelKindOf(), id);
        ParamsModel* params = ch->paramsModel();
        ASSERT_NE(params, nullptr);
        params->setValue("plc_sender", sender);
        params->setValue("plc_reciever", receiver);
        params->setValue("reserv_type", reserve);
        params->setValue("plc_sender_r", senderR);
        params->setValue("plc_reciever_r", receiverR);
        appendRows(ch->tableModel(9), {{{"name", "p1"}, {"type_selector", "int32"}},
                                       {{"name", "p2"}, {"type_selector", "Point"}}});
    }

    TreeItemConfig* channelKindOf()
    {
        // Built on the first call and then shared, so all channels of a test have the same
        // definition.
        if (!channelKind) {
            channelKind = plainKind(defs, TreeItemConfig::KindChannel);
            TreeItemConfig* channelParams = defs.make(0);
            for (const char* id : {"plc_sender", "plc_reciever", "reserv_type", "plc_sender_r", "plc_reciever_r"})
                channelParams->appendField(makeField(id));
            channelKind->paramsDefinition = channelParams;
            addTableKind(defs, channelKind, 9, {"name", "type_selector"});
        }
        return channelKind;
    }

    // Declared before the items so that it is destroyed after them: members go in reverse order,
    // and the items were made from these definitions.
    DefinitionSet defs;
    TreeItemConfig* channelKind = nullptr;
    ConfigurationItem top;
    ConfigurationItem* global = nullptr;
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* node = nullptr;
    ConfigurationItem* inner = nullptr;
};

QString yamlOf(const ExtQVariant& node)
{
    QString text;
    node.writeText(text, false, 0);
    return text;
}

// Compares with a golden YAML file of the data folder; a differing result
// is written beside the build for inspection.
void expectGolden(const ExtQVariant& document, const char* name)
{
    const QString actual = yamlOf(document);
    // Opened without the Text flag, so line ends are compared exactly as stored.
    QFile file(fixturePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QString expected = QString::fromUtf8(file.readAll());
    if (actual != expected) {
        // Goes to the current directory under the golden name plus ".actual". Failing to open it
        // is not reported, since the comparison below fails the test anyway.
        QFile out(QDir::current().filePath(QLatin1String(name) + QLatin1String(".actual")));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8());
    }
    EXPECT_EQ(actual, expected) << name;
}

TEST_F(ClassTrees, DocumentsMatchGoldenFiles)
{
    ExtQVariant all;
    all["usedRowNames"] = node->usedRowNames();
    all["tagsWithMaster"] = node->tagClasses(true);
    all["tagsSoftOnly"] = node->tagClasses(false);
    ExtQVariant types;
    // An entry present before the call, so that the document shows what becomes of a member the
    // caller had already set.
    types["TMessage_alarm"]["parent"] = ExtQVariant("kept");
    all["messages"] = node->messageClasses(types);
    // Stored only after messageClasses has run, so that its additions to the types are part of the
    // document.
    all["messageTypes"] = types;
    all["classesInner"] = inner->getTableClasses(true, false);
    all["classesPlain"] = node->getTableClasses(false, false);
    all["linear"] = inner->getTableClassesTreeLinear();
    all["channels"] = node->channelPackageClasses("__typeChannels");
    expectGolden(all, "class_trees.yaml");
}

TEST_F(ClassTrees, ControllerOutsideOrNoGlobalGivesOnlyTheListType)
{
    // An item with no parent and no global declarations still gets the list type, with an empty
    // field list, so callers can rely on that key.
    ConfigurationItem lone;
    const ExtQVariant none = lone.channelPackageClasses("__typeChannels");
    EXPECT_EQ(none.keys(), QStringList{"__typeChannels"});
    EXPECT_TRUE(none.value("__typeChannels").value("fields").isEmpty());
    // The controller itself matches like its logic node.
    EXPECT_EQ(plc->channelPackageClasses("L").keys(), node->channelPackageClasses("L").keys());
    // A controller id matching no channel.
    plc->setValue("id", "plc7");
    // With the id changed to "plc7" none of the channels names this controller, neither as a main
    // nor as a reserve end, and the result shrinks to the list type.
    const ExtQVariant unmatched = node->channelPackageClasses("L");
    EXPECT_EQ(unmatched.keys(), QStringList{"L"});
}

TEST_F(ClassTrees, ItemWithoutLogicNodeSeesGlobalClassesOnly)
{
    const ExtQVariant classes = plc->getTableClasses(true, false);
    // The keys are compared as a list, so the order of declaration counts too. "Empty" is missing
    // because only the node declares it.
    EXPECT_EQ(classes.keys(), (QStringList{"Point", "Other"}));
    EXPECT_EQ(classes.value("Point").value("comment").scalar.toString(), "global");
    // The node's "Point" has the fields x and tags; neither may leak into the global one.
    EXPECT_EQ(classes.value("Point").value("fields").keys(), QStringList{"none"});
}

TEST_F(ClassTrees, ScriptDeclarationsMergeAndArraySizeMaxPadsIndexes)
{
    auto script = std::make_shared<ScriptHolder>(node);
    ExtQVariant buf;
    buf["size"] = ExtQVariant(3);
    // The width of an index comes from the digits of ArraySizeMax, not of size: 100 has three
    // digits, so the elements 0 to 2 become [000], [001] and [002].
    buf["ArraySizeMax"] = ExtQVariant(100);
    // The member "." stands for the element itself and adds nothing to the path, which is why the
    // keys below end at the index.
    buf["fields"]["."]["type"] = ExtQVariant("int32");
    script->declarations["Buf"] = buf;
    node->setScript(script);
    const ExtQVariant tree = node->getTableClassesTreeLinear();
    EXPECT_EQ(tree.value("Buf").keys(), (QStringList{"[000]", "[001]", "[002]"}));
    EXPECT_EQ(tree.value("ttag_type_Buf").itemList.size(), 3);
    // A class without fields is one leaf with an empty path and type.
    EXPECT_EQ(tree.value("Empty").keys(), QStringList{""});
    EXPECT_EQ(tree.value("ttag_type_Empty").itemList.size(), 1);
}

TEST_F(ClassTrees, CacheKeepsTreesUntilAScriptIsWritten)
{
    const ExtQVariant first = node->getTableClassesTreeLinear();
    // One entry for one state of the tables; the repeated calls below must find it and add none.
    EXPECT_EQ(classTreeCacheSize(), 1);
    EXPECT_EQ(node->getTableClassesTreeLinear(), first);
    EXPECT_EQ(node->tableClassesTree(), first);
    EXPECT_EQ(classTreeCacheSize(), 1);
    // A changed type table gives a new key.
    appendRow(global->tableModel(8), {{"class_name", "Third"}});
    const ExtQVariant second = node->getTableClassesTreeLinear();
    EXPECT_TRUE(second.contains("Third"));
    // The tree of the old key is still held beside the new one; entries are not replaced when a
    // table changes.
    EXPECT_EQ(classTreeCacheSize(), 2);
    ScriptHolder holder(node);
    // Writing any holder of a script empties the whole cache, even though this holder was never
    // set on the node. The tree built afterwards must equal the one dropped.
    holder.toVariant();
    EXPECT_EQ(classTreeCacheSize(), 0);
    EXPECT_EQ(node->getTableClassesTreeLinear(), second);
}

// Huge array sizes from a table cell are cut instead of exhausting memory.
TEST_F(ClassTrees, ArraySizesAreCapped)
{
    // One array asks for 2000000000 elements in a single cell, which tests the limit on the
    // elements of one array.
    appendRows(global->tableModel(8), {
        {{"class_name", "Huge"}},
        {{"field_name", "a"}, {"field_type", "int8"}, {"array_size", 2000000000}},
        {{"class_name", "Nested"}},
    });
    ExtQVariant nested;
    // Two nested arrays of 60000 ask for 3600000000 leaves, more than a signed 32-bit count can
    // hold. This tests the separate limit on all leaves of one expansion.
    nested["size"] = ExtQVariant(60000);
    nested["fields"]["."]["size"] = ExtQVariant(60000);
    nested["fields"]["."]["fields"]["."]["type"] = ExtQVariant("int8");
    const ExtQVariant tree = node->getTableClassesTreeLinear();
    EXPECT_EQ(tree.value("Huge").keys().size(), maxExpandedElements);
    ExtQVariant dest, out;
    // Called directly with a type built by hand, so neither the tables nor the cache take part.
    ConfigurationItem::expandTypeFields("N", "", dest, out, nested);
    EXPECT_EQ(dest.keys().size(), maxExpandedLeaves);
}

} // namespace
