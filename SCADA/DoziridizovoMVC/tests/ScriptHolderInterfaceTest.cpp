/*
 * Exercises a ScriptHolder through its ScriptTextInterface base: text edits, compile preparation,
 * library look-ups and listener notices. The fixture puts a logic node under a controller in a
 * model built on FakeInitializer, so what the holder asks of the project side ends up in recorded
 * fields, while RecordingModel collects the ids of changed scripts. Tests outside the fixture use
 * a holder without an item, a minimal implementation that falls back on the interface's defaults,
 * and fake editors. The editors write to a log shared with the test, which shows who was told what
 * and in which order.
 */
#include "ItemTreeTestSupport.h"
#include "TestFixtures.h"

#include "scripts/PascalWrapperInitializer.h"
#include "scripts/ScriptHolder.h"
#include "scripts/ScriptTextInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Records what the holder asks of the project side.
class FakeInitializer : public PascalWrapperInitializer
{
public:
    PascalWrapper* scriptObject() override { return object; }
    void initTypes(PascalWrapper* script, ConfigurationItem* item, const QStringList& libraries) override
    {
        // The comparison prints as 1 or 0, so "types 1 lib1,lib2" means the holder passed on the
        // very object that scriptObject returned, with both libraries in order.
        log << QStringLiteral("types %1 %2").arg(script == object).arg(libraries.join(','));
        typesItem = item;
    }
    void setCompileOptions(PascalWrapper* script, bool program, bool forbidExternal) override
    {
        // Three digits: same script object, program, external calls forbidden. "options 1 0 1" is
        // the right object, not a program, with forbidExternal set.
        log << QStringLiteral("options %1 %2 %3").arg(script == object).arg(program).arg(forbidExternal);
    }
    ExtQVariant scriptTrees() override { return ExtQVariant(); }
    ExtQVariant libraryTitles(ConfigurationItem* item) override
    {
        titlesItem = item;
        return titles;
    }
    QString scriptText(const QString&) override { return QString(); }
    QList<ScriptTextInterface*> scriptsByIds(const QStringList& ids) override
    {
        askedIds = ids;
        // The list comes back whatever ids were asked for, which is why the ids are recorded
        // separately.
        return scripts;
    }

    // An invented address that serves only as an identity to compare; it must never be
    // dereferenced or deleted.
    PascalWrapper* object = reinterpret_cast<PascalWrapper*>(0x1000);
    QStringList log;
    ConfigurationItem* typesItem = nullptr;
    ConfigurationItem* titlesItem = nullptr;
    ExtQVariant titles;
    QStringList askedIds;
    QList<ScriptTextInterface*> scripts;
};

class RecordingModel : public CommonTreeModel
{
public:
    explicit RecordingModel(PascalWrapperInitializer* init) : CommonTreeModel(init) {}
    // Keeps one entry per call, so tests can count repeated notifications as well as check the id.
    void notifyScriptChanged(const QString& id) override { changes.append(id); }
    QStringList changes;
};

// An editor that shows a script: unregisters itself when destroyed, as long
// as the script is still there.
class FakeEditor : public ScriptTextListener
{
public:
    FakeEditor(ScriptTextInterface* script, std::vector<std::string>* log) : script(script), log(log)
    {
        // A null script is allowed: the editor then starts unregistered, and a test can set the
        // pointer by hand.
        if (script)
            script->addListener(this);
    }
    ~FakeEditor() override
    {
        // Relies on scriptDestroyed having cleared the pointer; otherwise an editor that outlives
        // its script would call into a destroyed object here.
        if (script)
            script->removeListener(this);
        log->push_back("editor gone");
    }
    void scriptDestroyed(ScriptTextInterface* gone) override
    {
        // The comparison has to come before the pointer is cleared. A notice carrying some other
        // address would show up in the log as "reset other".
        log->push_back(gone == script ? "reset" : "reset other");
        script = nullptr;
    }

    ScriptTextInterface* script;
    // Not owned, and written to by the destructor, so the log must be declared before the editors
    // that use it.
    std::vector<std::string>* log;
};

// The least an implementation provides, like the expression line edit.
class MinimalScript : public QObject, public ScriptTextInterface
{
public:
    QString text() const override { return stored; }
    QString editorText() const override { return stored; }
    QString displayName() const override { return QString(); }
    void setText(const QString& value) override { stored = value; }
    void prepareCompile() override {}
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener*) override {}

    QString stored;
};

class ScriptInterface : public ::testing::Test
{
public:
    void SetUp() override
    {
        plc = addItem(model.baseItem(), defs.kind(TreeItemConfig::KindController), "plc1");
        node = addItem(plc, defs.kind(TreeItemConfig::KindLogicNode), "ln1");
        ExtQVariant options;
        options["forbidExternal"] = ExtQVariant(true);
        holder = std::make_shared<ScriptHolder>(node, options);
        // The item and the fixture now share the holder; the raw interface pointer on the next
        // line stays valid while either keeps it.
        node->setScript(holder);
        script = holder.get();
    }

    DefinitionSet defs;
    // Declared before the model, which is given its address: members are destroyed in reverse
    // order, so the initializer outlives the model.
    FakeInitializer init;
    RecordingModel model{&init};
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* node = nullptr;
    std::shared_ptr<ScriptHolder> holder;
    ScriptTextInterface* script = nullptr;
};

} // namespace

TEST_F(ScriptInterface, TextsAndNamesComeFromTheHolder)
{
    holder->storeText("x := 1;");
    EXPECT_EQ(script->text(), "x := 1;");
    EXPECT_EQ(script->editorText(), "x := 1;");
    EXPECT_EQ(script->displayName(), "LN1");
    EXPECT_EQ(script->owner(), holder.get());

    // An untitled item is named by its id path.
    node->setValue("title", QString());
    EXPECT_EQ(script->displayName(), holder->scriptName());
    EXPECT_EQ(script->displayName(), node->idPath(0));
    // Rules out that the two comparisons above passed merely because both sides were empty.
    EXPECT_FALSE(script->displayName().isEmpty());
}

TEST_F(ScriptInterface, EditsThroughTheInterfaceMarkTheScript)
{
    script->setText("a := 1;");
    EXPECT_TRUE(holder->uncompiledChanges);
    EXPECT_EQ(model.changes, QStringList{"ln1"});

    // Declaring the current text as the compiled one takes the mark off again.
    script->setCompiledText("a := 1;");
    EXPECT_FALSE(holder->uncompiledChanges);
    // Counting starts here, so the checks below don't depend on whether setCompiledText itself
    // notified.
    const int notified = model.changes.size();

    // Away from the compiled text and back: the item changes, the mark stays off.
    script->setText("a := 2;");
    EXPECT_TRUE(holder->uncompiledChanges);
    // Needed because returning to the compiled text does not take a mark off; it only avoids
    // setting a new one.
    script->clearUncompiled();
    EXPECT_FALSE(holder->uncompiledChanges);
    script->setText("a := 1;");
    EXPECT_FALSE(holder->uncompiledChanges);
    // One notification for "a := 2;" and one for the return to "a := 1;"; clearing the mark sends
    // none.
    EXPECT_EQ(model.changes.size(), notified + 2);

    // The same text again changes nothing.
    script->setText("a := 1;");
    EXPECT_EQ(model.changes.size(), notified + 2);
}

TEST_F(ScriptInterface, UserValueIsTheHoldersMode)
{
    EXPECT_EQ(script->userValue(), 0);
    script->setUserValue(7);
    EXPECT_EQ(holder->mode(), 7);
    // The value is looked up in both directions, and a negative mode comes through unchanged.
    holder->setMode(-3);
    EXPECT_EQ(script->userValue(), -3);
}

TEST_F(ScriptInterface, PrepareCompileConfiguresTheScriptObject)
{
    struct Case
    {
        const char* type;
        ExtQVariant options;
        const char* expected;
    };
    ExtQVariant forbid;
    forbid["forbidExternal"] = ExtQVariant(true);
    ExtQVariant allow;
    allow["forbidExternal"] = ExtQVariant(false);
    const Case cases[] = {
        {"st", forbid, "options 1 1 1"},
        {"st", allow, "options 1 1 0"},
        {"st", ExtQVariant(), "options 1 1 0"}, // absent counts as false
        {"lad", forbid, "options 1 0 1"},
        {"ST", allow, "options 1 0 0"}, // only "st" exactly is a program
    };
    holder->libraries = QStringList{"lib1", "lib2"};
    for (const Case& c : cases) {
        // The log is emptied for each case, so the comparison below covers the calls of a single
        // prepareCompile, including their order: options first, then types.
        init.log.clear();
        // Type and options are replaced on the same holder, so prepareCompile has to read them at
        // each call and not keep those from construction.
        holder->type = c.type;
        holder->options = c.options;
        script->prepareCompile();
        EXPECT_EQ(init.log, (QStringList{c.expected, "types 1 lib1,lib2"})) << c.type;
        EXPECT_EQ(init.typesItem, node);
    }
}

TEST_F(ScriptInterface, LibrariesComeFromTheProject)
{
    // Lives on the stack and is handed out by address, so it must outlast each use of the returned
    // list.
    MinimalScript library;
    init.scripts = {&library};
    init.titles["lib1"] = ExtQVariant(QStringLiteral("Library one"));
    holder->libraries = QStringList{"lib1", "missing"};

    EXPECT_EQ(script->usedLibraries(), QList<ScriptTextInterface*>{&library});
    // The holder passes its library ids on unfiltered and in order; an unknown id such as
    // "missing" is left to the project side.
    EXPECT_EQ(init.askedIds, (QStringList{"lib1", "missing"}));

    const ExtQVariant titles = script->libraryTitles();
    EXPECT_EQ(init.titlesItem, node);
    EXPECT_EQ(titles.value("lib1").scalarText(), "Library one");
}

TEST(ScriptInterfaceAlone, HolderWithoutModelAsksNothing)
{
    ScriptHolder holder;
    ScriptTextInterface* script = &holder;
    // With a library listed, the empty results below come from the absent model and not from an
    // empty list.
    holder.libraries = QStringList{"lib1"};
    script->prepareCompile();
    EXPECT_TRUE(script->usedLibraries().isEmpty());
    EXPECT_EQ(script->libraryTitles(), ExtQVariant());
    EXPECT_EQ(script->displayName(), QString());
}

TEST(ScriptInterfaceDefaults, MinimalImplementation)
{
    MinimalScript minimal;
    ScriptTextInterface* script = &minimal;
    script->setText("1 + 2");
    script->setCompiledText("other"); // no compile state: nothing happens
    script->afterCompile();
    script->setUserValue(5);
    // MinimalScript does not override this, so the call lands in the interface's own default,
    // which has to accept null.
    script->removeListener(nullptr);
    EXPECT_EQ(script->text(), "1 + 2");
    EXPECT_EQ(script->userValue(), 0);
    EXPECT_TRUE(script->usedLibraries().isEmpty());
    EXPECT_EQ(script->libraryTitles(), ExtQVariant());
    EXPECT_TRUE(script->libraryId.isEmpty());
    EXPECT_EQ(script->owner(), &minimal);
}

TEST(ScriptListeners, HolderDestroyedFirstResetsEachEditorOnce)
{
    std::vector<std::string> log;
    auto holder = std::make_unique<ScriptHolder>();
    auto first = std::make_unique<FakeEditor>(holder.get(), &log);
    auto second = std::make_unique<FakeEditor>(holder.get(), &log);
    // If the second registration counted, the log below would hold three resets instead of two.
    holder->addListener(first.get()); // listed once only

    // The holder goes while both editors are alive, so its destruction has to call scriptDestroyed
    // on each of them.
    holder.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"reset", "reset"}));
    EXPECT_EQ(first->script, nullptr);
    EXPECT_EQ(second->script, nullptr);

    // The editors' own destruction no longer reaches the holder.
    first.reset();
    second.reset();
    // Two resets from the holder plus one "editor gone" from each editor.
    EXPECT_EQ(log.size(), 4u);
}

TEST(ScriptListeners, EditorDestroyedFirstIsForgotten)
{
    std::vector<std::string> log;
    auto holder = std::make_unique<ScriptHolder>();
    auto gone = std::make_unique<FakeEditor>(holder.get(), &log);
    FakeEditor stays(holder.get(), &log);

    // The editor's destructor unregisters before it logs; without that, the holder would later
    // call a destroyed listener.
    gone.reset();
    EXPECT_EQ(log, std::vector<std::string>{"editor gone"});

    // Only the surviving editor hears of the holder's end.
    holder.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"editor gone", "reset"}));
    EXPECT_EQ(stays.script, nullptr);
}

TEST(ScriptListeners, RemoveTakesEveryOccurrence)
{
    std::vector<std::string> log;
    auto holder = std::make_unique<ScriptHolder>();
    // Built without a script so that the constructor does not register it; the test then does each
    // registration itself.
    FakeEditor editor(nullptr, &log);
    editor.script = holder.get();
    holder->addListener(&editor);
    holder->addListener(nullptr); // ignored
    holder->removeListener(&editor);
    holder.reset();
    EXPECT_TRUE(log.empty());
    // A removed listener is not told of the holder's end, so this pointer still names the
    // destroyed holder. It must be cleared before the editor's destructor would call
    // removeListener through it.
    editor.script = nullptr;
}
