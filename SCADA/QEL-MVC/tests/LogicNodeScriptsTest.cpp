/*
 * Checks how LogicNodeScripts turns the enabled logic nodes of a configuration tree into
 * RuntimeScript records with their tag and message declarations and libraries. The fixture tests
 * load a small YAML project into a tree model that gets its script object, libraries and compiled
 * modules from fakes, then run createLogicNodeScripts on items of that tree. The rule tests skip
 * the tree and call declareTags, declareMessages and collectLibraries directly on data built in
 * memory. The fixture tests share the compiler's option word for the fake script object, the
 * globally set module reader and the list of reported messages.
 */
#include "GeneratedScriptsTestSupport.h"

#include <export/LogicNodeScripts.h>
#include <models/MessageListModel.h>
#include <scripts/PascalWrapperInitializer.h>
#include <scripts/ScriptHolder.h>
#include <scripts/ScriptModuleReader.h>
#include <tables/DeviceTable.h>

#include <QObject>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// A library script that uses other library scripts.
class FakeLibrary : public QObject, public ScriptTextInterface
{
public:
    // libraryId is inherited from ScriptTextInterface, so it is assigned in the body; a member
    // initializer list can't name it.
    explicit FakeLibrary(const QString& id) { libraryId = id; }
    QString text() const override { return QString(); }
    QString editorText() const override { return QString(); }
    QString displayName() const override { return libraryId; }
    void setText(const QString&) override {}
    void prepareCompile() override {}
    QList<ScriptTextInterface*> usedLibraries() override { return uses; }
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener*) override {}

    // Plain pointers that are not owned. Tests fill the list after construction because libraries
    // that use each other must exist before they can be linked.
    QList<ScriptTextInterface*> uses;
};

// Libraries by id and one stand-in script object of the tree.
class FakeInitializer : public PascalWrapperInitializer
{
public:
    PascalWrapper* scriptObject() override { return sharedScript; }
    void initTypes(PascalWrapper*, ConfigurationItem*, const QStringList&) override {}
    ExtQVariant scriptTrees() override { return ExtQVariant(); }
    ExtQVariant libraryTitles(ConfigurationItem*) override { return ExtQVariant(); }
    QString scriptText(const QString&) override { return QString(); }
    QList<ScriptTextInterface*> scriptsByIds(const QStringList& ids) override
    {
        // Keeps the order of the given ids and leaves out an id that has no library. For n1 the
        // ids are just libA, so libB can reach the record only through the uses of libA.
        QList<ScriptTextInterface*> out;
        for (const QString& id : ids) {
            if (libraries.contains(id))
                out << libraries.value(id);
        }
        return out;
    }

    // Only compared, never called through.
    PascalWrapper* sharedScript = reinterpret_cast<PascalWrapper*>(&marker);
    QMap<QString, ScriptTextInterface*> libraries;
    // Gives sharedScript a distinct, non-null address to point at. Taking the address before this
    // member is initialized is fine, because the value behind it is not read.
    int marker = 0;
};

// Modules of the listed script ids count as loaded.
class FakeModuleReader : public ScriptModuleReader
{
public:
    Module readModule(const QString& scriptId) override
    {
        // Only the loaded flag is set; the other parts of the module keep their defaults. The ids
        // are the item names joined without a separator, so /plc1/n1/n3 is plc1n1n3.
        Module module;
        module.loaded = loaded.contains(scriptId);
        return module;
    }
    QSet<QString> loaded;
};

// The rows are positional and must follow the order of their cols line. Tag x is a plain float64
// and y has use_struct set, which gives the two a different Type in the record. The empty
// context_type of alarm, the disabled n2 and the n3 nested below n1 are cases the tests rely on.
const QByteArray kProject = "configuration:\n"
                            "  children:\n"
                            "    - id: plc1\n"
                            "      plc: plc\n"
                            "      children:\n"
                            "        - id: n1\n"
                            "          protocol: logicNode\n"
                            "          \"table-soft\":\n"
                            "            cols: [_use, name, rw_mode, type_selector, use_struct]\n"
                            "            rows:\n"
                            "              - [true, x, 1, float64, false]\n"
                            "              - [true, y, 0, float64, true]\n"
                            "          \"table-messages\":\n"
                            "            cols: [name, context_type]\n"
                            "            rows:\n"
                            "              - [alarm, \"\"]\n"
                            "          script:\n"
                            "            text: \"x := y;\"\n"
                            "            type: st\n"
                            "            interrogationMS: 40\n"
                            "            libraries: [libA]\n"
                            "          children:\n"
                            "            - id: n2\n"
                            "              protocol: logicNode\n"
                            "              enabled: false\n"
                            "              script: {text: \"x := 1;\", type: st}\n"
                            "            - id: n3\n"
                            "              protocol: logicNode\n"
                            "              script: {text: \"x := 2;\", type: st, interrogationMS: 5}\n";

class LogicNodeScriptsTest : public GeneratedScriptsFixture
{
protected:
    void SetUp() override
    {
        // The steps below use templates, manager, project and compiler, which are inherited, so
        // the base set-up has to come first.
        GeneratedScriptsFixture::SetUp();
        // The tree's script object and library scripts come from the stand-in.
        tester.reset();
        model = std::make_unique<TreeModelConfiguration>(&initializer, templates.get());
        model->definitions = manager->itemConfigManager();
        model->setProjectFolder(project.path());
        // libA and libB use each other, and libB names libA twice. Collecting them therefore has
        // to end on a cycle and drop duplicates.
        libA.uses = {&libB};
        libB.uses = {&libA, &libA};
        initializer.libraries = {{QStringLiteral("libA"), &libA}, {QStringLiteral("libB"), &libB}};
        ScriptModuleReader::setInstance(&reader);
        // A starting option word that differs from the 4 set during the export, so the tests can
        // tell whether it was put back.
        compiler->words[initializer.sharedScript] = 7;
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on a
        // half-loaded tree.
        ASSERT_TRUE(load(kProject)) << description.toStdString();
        model->refreshAllDeviceLists(item(QStringLiteral("/plc1")));
    }

    void TearDown() override
    {
        // The registered reader is a member of this fixture, so the global pointer is cleared
        // before the fixture is destroyed.
        ScriptModuleReader::setInstance(nullptr);
        GeneratedScriptsFixture::TearDown();
    }

    static QString cell(const RuntimeScript& record, int row, int column)
    {
        // There is no range check here; the caller asserts the row count first.
        return record.declarations->row(row)->value(column).scalarText();
    }

    FakeInitializer initializer;
    FakeModuleReader reader;
    FakeLibrary libA{QStringLiteral("libA")};
    FakeLibrary libB{QStringLiteral("libB")};
};

TEST_F(LogicNodeScriptsTest, RecordsOfTheEnabledSubtree)
{
    // The module of n2 is left out: a disabled node must be passed over and not reported as not
    // loaded.
    reader.loaded = {QStringLiteral("plc1n1"), QStringLiteral("plc1n1n3")};
    ConfigurationItem* plc = item(QStringLiteral("/plc1"));
    QList<RuntimeScript> scripts;
    ASSERT_TRUE(LogicNodeScripts(manager).createLogicNodeScripts(plc, item(QStringLiteral("/plc1/n1")), scripts));
    EXPECT_TRUE(reportedMessages.isEmpty());
    ASSERT_EQ(scripts.size(), 2); // n2 is disabled

    const RuntimeScript& n1 = scripts.at(0);
    EXPECT_EQ(n1.logName, QStringLiteral("plc1n1"));
    EXPECT_EQ(n1.scriptData, QStringLiteral("xxxxChangeToDOFxxxx"));
    EXPECT_TRUE(n1.isLogicNode);
    EXPECT_EQ(n1.interrogation, 40);
    EXPECT_TRUE(n1.scriptId.isEmpty());
    // Libraries that use each other are each collected once.
    EXPECT_EQ(n1.libraries, QStringList({"libA", "libB"}));
    // Tags come before messages: x and y take rows 0 and 1, and alarm takes row 2.
    ASSERT_EQ(n1.declarations->rowCount(), 3);
    // Type is 1 for the plain x and 6 for y because of its use_struct, while StringType stays
    // float64 for both. ReadWrite carries over rw_mode, 1 for x and 0 for y.
    const struct
    {
        int row;
        const char* name;
        const char* object;
        const char* type;
        const char* stringType;
        const char* readwrite;
    } rows[] = {{0, "x", "tags", "1", "float64", "1"}, {1, "y", "tags", "6", "float64", "0"}};
    for (const auto& r : rows) {
        EXPECT_EQ(cell(n1, r.row, RuntimeScript::Name), QString::fromLatin1(r.name));
        EXPECT_EQ(cell(n1, r.row, RuntimeScript::Object), QString::fromLatin1(r.object));
        EXPECT_EQ(cell(n1, r.row, RuntimeScript::Type), QString::fromLatin1(r.type));
        EXPECT_EQ(cell(n1, r.row, RuntimeScript::StringType), QString::fromLatin1(r.stringType));
        EXPECT_EQ(cell(n1, r.row, RuntimeScript::ReadWrite), QString::fromLatin1(r.readwrite));
        // The project text gives no row ids, so the test asks only that some are present.
        EXPECT_FALSE(n1.declarations->row(r.row)->value(RuntimeScript::Ids).itemList.isEmpty());
    }
    // The message gets its unique number from the controller's message list.
    EXPECT_EQ(cell(n1, 2, RuntimeScript::Name), QStringLiteral("alarm"));
    EXPECT_EQ(cell(n1, 2, RuntimeScript::Object), QStringLiteral("messages"));
    const ExtQVariant ids = n1.declarations->row(2)->value(RuntimeScript::Ids);
    const DeviceTable* messages = plc->attached<MessageListModel>()->deviceTable();
    ASSERT_EQ(messages->rowCount(), 1);
    ASSERT_EQ(ids.itemList.size(), 1);
    EXPECT_EQ(ids.itemList.first().scalar, messages->row(0)->valueByName(QStringLiteral("unique")).scalar);
    const ExtQVariant context = n1.declarations->row(2)->value(RuntimeScript::Context);
    // An empty context_type is not the same as a missing one: it yields a context with a single
    // empty key that holds UNDEFINED.
    EXPECT_EQ(context.writtenKeys(), QStringList({""}));
    EXPECT_EQ(context.value(QString()).scalarText(), QStringLiteral("UNDEFINED"));

    EXPECT_EQ(scripts.at(1).logName, QStringLiteral("plc1n1n3"));
    EXPECT_EQ(scripts.at(1).interrogation, 5);
    // The shared script object gets its option word back.
    EXPECT_EQ(compiler->words.value(initializer.sharedScript), 7);
    // The word goes to 4 and back to 7 once per exported script, here for n1 and then n3. The
    // disabled n2 adds no entries.
    EXPECT_EQ(compiler->wordHistory, QList<int>({4, 7, 4, 7}));
}

// The module of n1 is loaded and that of n3 is not, so the failure arises in a nested child and
// has to travel up through the call made for n1.
TEST_F(LogicNodeScriptsTest, ModuleNotLoadedStopsWithItsError)
{
    // With an empty compileError the message falls back to "compiled module not loaded"; otherwise
    // the stored error takes that place. The rest of the text is the same and names the path of
    // the failing item, not that of the node the export began with.
    const struct
    {
        const char* compileError;
        const char* message;
    } cases[] = {
        {"", "Script error compiled module not loaded in: /plc1/n1/n3 Compile the script of /plc1/n1/n3 in its "
             "script editor window (Script tab of the item, then Compile) and export again."},
        {"Unresolved function:f", "Script error Unresolved function:f in: /plc1/n1/n3 Compile the script of "
                                  "/plc1/n1/n3 in its script editor window (Script tab of the item, then Compile) "
                                  "and export again."},
    };
    for (const auto& c : cases) {
        // Both cases run on the same fixture, so messages from the first pass would otherwise
        // spoil the count of one in the second.
        reportedMessages.clear();
        reader.loaded = {QStringLiteral("plc1n1")};
        item(QStringLiteral("/plc1/n1/n3"))->script()->compileError = QString::fromLatin1(c.compileError);
        QList<RuntimeScript> scripts;
        EXPECT_FALSE(LogicNodeScripts(manager).createLogicNodeScripts(item(QStringLiteral("/plc1")),
                                                                      item(QStringLiteral("/plc1/n1")), scripts));
        // Records appended before stay.
        EXPECT_EQ(scripts.size(), 2);
        ASSERT_EQ(reportedMessages.size(), 1);
        EXPECT_EQ(reportedMessages.first().text.toStdString(), c.message);
        EXPECT_EQ(reportedMessages.first().severity, 3);
        // The option word must be put back on the failing path too, because the script object is
        // shared.
        EXPECT_EQ(compiler->words.value(initializer.sharedScript), 7);
    }
}

// No module is marked as loaded here, so a node that was processed by mistake would make the call
// fail and report a message. The three calls share one list, which must stay empty to the end.
TEST_F(LogicNodeScriptsTest, DisabledNodeOrParentGivesNothing)
{
    QList<RuntimeScript> scripts;
    LogicNodeScripts logic(manager);
    ConfigurationItem* plc = item(QStringLiteral("/plc1"));
    EXPECT_TRUE(logic.createLogicNodeScripts(plc, item(QStringLiteral("/plc1/n1/n2")), scripts));
    item(QStringLiteral("/plc1/n1"))->setEnabled(false);
    EXPECT_TRUE(logic.createLogicNodeScripts(plc, item(QStringLiteral("/plc1/n1")), scripts));
    // n3 itself is still enabled; it is skipped because its parent n1 was disabled just above.
    // Being skipped counts as success, not as an error.
    EXPECT_TRUE(logic.createLogicNodeScripts(plc, item(QStringLiteral("/plc1/n1/n3")), scripts));
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_TRUE(reportedMessages.isEmpty());
}

TEST(LogicNodeScriptsRules, TagDeclarations)
{
    const ExtQVariant tags = yamlDocument("a: {type: TTAG_Analog, rowIds: [1, 2], readwrite: 2}\n"
                                          "b: {type: float64, rowIds: [3]}\n"
                                          "c: {rowIds: [4]}\n"
                                          "d: {type: ttag_Point, rowIds: 5}\n");
    // Only Point is known to the classes, so tag d can get StructIds while a, whose type is
    // Analog, gets none.
    const ExtQVariant classes = yamlDocument("Point: {fields: {}}\n"
                                             "ttag_type_Point: [0, 3, 1]\n");
    RuntimeScript record;
    LogicNodeScripts::declareTags(record.declarations.get(), tags, classes);
    ASSERT_EQ(record.declarations->rowCount(), 4);
    // The prefix is cut from TTAG_Analog and ttag_Point alike, whatever its case, and such tags
    // get Type 6. A plain or missing type gives 1, and a missing readwrite stays empty. For d the
    // class list 0, 3, 1 comes out as 0, 1, 1.
    const struct
    {
        const char* name;
        int type;
        const char* stringType;
        const char* ids;
        const char* structIds;
        const char* readwrite;
    } cases[] = {
        {"a", 6, "Analog", "1,2", "", "2"},
        {"b", 1, "float64", "3", "", ""},
        {"c", 1, "", "4", "", ""},
        {"d", 6, "Point", "5", "0,1,1", ""},
    };
    // Turns a list or a single value into comparable text. A list holding 5 and a bare 5 both give
    // "5", which is why the kind of d's Ids is checked separately after the loop.
    auto joined = [](const ExtQVariant& node) {
        QStringList parts;
        for (const ExtQVariant& item : node.itemList)
            parts << item.scalarText();
        return node.kind == ExtQVariant::List ? parts.join(QLatin1Char(',')) : node.scalarText();
    };
    for (int i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        const DeviceTableRowPtr row = record.declarations->row(i);
        // Adds the tag name to a failure message, since the same checks run for four rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row->value(RuntimeScript::Name).scalarText(), QString::fromLatin1(c.name));
        EXPECT_EQ(row->value(RuntimeScript::Object).scalarText(), QStringLiteral("tags"));
        EXPECT_EQ(row->value(RuntimeScript::Type).scalar.toInt(), c.type);
        EXPECT_EQ(row->value(RuntimeScript::StringType).scalarText(), QString::fromLatin1(c.stringType));
        EXPECT_EQ(joined(row->value(RuntimeScript::Ids)), QString::fromLatin1(c.ids));
        EXPECT_EQ(joined(row->value(RuntimeScript::StructIds)), QString::fromLatin1(c.structIds));
        EXPECT_EQ(row->value(RuntimeScript::ReadWrite).scalarText(), QString::fromLatin1(c.readwrite));
    }
    // A type the classes tree knows makes the identifiers a list.
    EXPECT_EQ(record.declarations->row(3)->value(RuntimeScript::Ids).kind, int(ExtQVariant::List));
}

TEST(LogicNodeScriptsRules, MessageRowIdsOutsideTheListAreSkipped)
{
    // Row ids are positions in this table, so 0, 1 and 2 stand for the unique numbers 100, 101 and
    // 102. Inserting at -1 appends, which keeps that order.
    DeviceTable list;
    list.setColumns({QStringLiteral("unique")});
    for (int unique : {100, 101, 102})
        list.insertRow(-1)->setValue(0, ExtQVariant(unique));
    ExtQVariant messages = yamlDocument("m: {context_type: Ctx}\n"
                                        "n: {context_type: Plain}\n"
                                        "o: {}\n");
    // Of these only 2 and 0 are usable and give 102,100 in the given order. 3 is one past the last
    // row and -1 lies before the first. The text x must be dropped and not converted, as toInt
    // would turn it into 0 and add a second 100.
    QVariantList ids{2, 3, -1, 0, QStringLiteral("x")};
    messages[QStringLiteral("m")][QStringLiteral("rowIds")] = ExtQVariant(QVariant(ids));
    messages[QStringLiteral("n")][QStringLiteral("rowIds")] = yamlDocument("[1, 7]");
    ExtQVariant classes;
    // The slash in a field name becomes a dot in the record's context, so a/b is looked up as a.b
    // below, with its subtree kept.
    classes[QStringLiteral("Ctx")][QStringLiteral("a/b")][QStringLiteral("type")] = ExtQVariant("int");
    classes[QStringLiteral("Ctx")][QStringLiteral("c")] = ExtQVariant("int");

    RuntimeScript record;
    LogicNodeScripts::declareMessages(record.declarations.get(), messages, classes, &list);
    ASSERT_EQ(record.declarations->rowCount(), 3);
    auto uniques = [&](int row) {
        QStringList parts;
        for (const ExtQVariant& item : record.declarations->row(row)->value(RuntimeScript::Ids).itemList)
            parts << item.scalarText();
        return parts.join(QLatin1Char(','));
    };
    EXPECT_EQ(uniques(0), QStringLiteral("102,100"));
    EXPECT_EQ(uniques(1), QStringLiteral("101"));
    EXPECT_EQ(uniques(2), QString());
    const ExtQVariant ctx = record.declarations->row(0)->value(RuntimeScript::Context);
    EXPECT_EQ(ctx.writtenKeys(), QStringList({"a.b", "c"}));
    EXPECT_EQ(ctx.value(QStringLiteral("a.b")).value(QStringLiteral("type")).scalarText(), QStringLiteral("int"));
    // Plain is not in the classes, so its name is stored as text under the empty key instead of a
    // set of fields.
    EXPECT_EQ(record.declarations->row(1)->value(RuntimeScript::Context).value(QString()).scalarText(),
              QStringLiteral("Plain"));
    // Message o has neither a context type nor row ids. It is still declared, with an empty
    // context and no identifiers.
    EXPECT_TRUE(record.declarations->row(2)->value(RuntimeScript::Context).isEmpty());
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(record.declarations->row(row)->value(RuntimeScript::Object).scalarText(), QStringLiteral("messages"));

    // Without a message list no identifier names a message.
    RuntimeScript none;
    LogicNodeScripts::declareMessages(none.declarations.get(), messages, classes, nullptr);
    EXPECT_TRUE(none.declarations->row(0)->value(RuntimeScript::Ids).itemList.isEmpty());
}

TEST(LogicNodeScriptsRules, CollectLibrariesDepthFirstOnce)
{
    FakeLibrary a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c")), d(QStringLiteral("d"));
    a.uses = {&b, &c};
    b.uses = {&d, &a};
    c.uses = {&b};
    d.uses = {&d};
    QList<ScriptTextInterface*> list;
    // From a the walk adds a, then b, then d, which is the first use of b. The self-use of d and
    // the way back from b to a add nothing, and c follows last. Adding a library before its uses
    // are followed is what lets such cycles end.
    LogicNodeScripts::collectLibraries(&a, list);
    // c is already in the list passed in, so this call adds nothing. Duplicates are dropped across
    // calls that share a list, not just within one.
    LogicNodeScripts::collectLibraries(&c, list);
    QStringList ids;
    for (const ScriptTextInterface* library : qAsConst(list))
        ids << library->libraryId;
    EXPECT_EQ(ids, QStringList({"a", "b", "d", "c"}));
}

} // namespace
