// Script editing from the main window: the language of an item's script, the
// tag maps of its external tags, the script tab and the text editor window.

#include "WindowFixture.h"

#include <ExpressionDialog.h>
#include <ExtendedExpressionDialog.h>
#include <PLCGraphical/CustomGraphicsView.h>
#include <PLCGraphical/PLCGraphicalEditor.h>
#include <ScriptEditor.h>
#include <ScriptRedactorSci.h>
#include <ScriptTabs.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <script/PascalWrapper.h>
#include <scripts/ScriptHolder.h>
#include <views/TreeViewConfiguration.h>

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;
using Info = BaseTreeView::NodeInformation;

// Filled by collectDebug and read by the tests. It is global because a Qt message handler is a
// plain function with no place for an object pointer. A new DebugCapture empties it; the end of a
// capture does not, so the lines stay readable until the next one starts.
QStringList debugLines;

// The signature has to match QtMessageHandler, or qInstallMessageHandler won't take it. Nothing is
// passed on to the previous handler, so messages are not printed while a capture lives.
void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Warnings and critical messages are dropped here, so a count of debugLines covers qDebug
    // output alone.
    if (type == QtDebugMsg)
        debugLines << message;
}

// Qt debug messages while the object lives.
class DebugCapture
{
public:
    // The handler that was active is kept for the destructor. Captures must therefore end in the
    // reverse order of their start, and a nested one would empty the lines of the outer one.
    DebugCapture() : m_previous(qInstallMessageHandler(collectDebug)) { debugLines.clear(); }
    ~DebugCapture() { qInstallMessageHandler(m_previous); }
    // Gives the first captured message that contains the marker. One message may span several text
    // lines: the whole language report arrives as a single entry, which is why callers can check
    // its parts and its ending on one string.
    QString reportOf(const char* marker) const
    {
        for (const QString& line : debugLines) {
            if (line.contains(QLatin1String(marker)))
                return line;
        }
        // A null string means that nothing matched; callers test it with isEmpty().
        return QString();
    }

private:
    QtMessageHandler m_previous;
};

// The window with one controller and logic nodes below it.
class MainWindowScriptsTest : public WindowTest
{
protected:
    // The base set-up runs first, then build() makes the window from which the model is taken. A
    // fatal failure in here makes googletest skip the test body, so the tests use configuration
    // and plc without checking them again.
    void SetUp() override
    {
        WindowTest::SetUp();
        build();
        configuration = window->configurationManager()->configurationModel();
        plc = configuration->insertItem("plc", T::KindController, nullptr);
        ASSERT_NE(plc, nullptr);
    }

    // Adds a logic node below the controller and stores the language text exactly as given, blanks
    // and case included. It returns null on failure, because ASSERT macros can't be used in a
    // function that returns a value; each caller has to check the result.
    ConfigurationItem* addLogicNode(const QString& language)
    {
        ConfigurationItem* node = configuration->insertItem("logicNode", T::KindLogicNode, plc);
        // Inserting leaves a model refresh pending, which needs the event loop to run. Waiting
        // here keeps a late refresh from landing in the middle of a test's own steps.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !configuration->refreshPending(); }));
        if (!node || !node->paramsModel() || !node->script())
            return nullptr;
        node->paramsModel()->setValue(QStringLiteral("script_language"), language);
        return node;
    }

    // Appends an external tag (name, device id, tag id in columns 0, 4, 5).
    static bool addExternalTag(ConfigurationItem* node, const QString& name, const QString& device,
                               const QString& tag)
    {
        DeviceTableModel* table = node->tableModel(T::SoftExternal);
        // Column 5 is the highest one written below, so at least six columns are needed.
        if (!table || table->columnCount() < 6)
            return false;
        // The row count before the insert is also the index of the new last row. Tests rely on
        // this append order, since a later row wins when two rows have the same tag.
        const int row = table->rowCount();
        if (!table->insertRows(row, 1))
            return false;
        // The chain stops at the first cell that refuses its value, and the caller sees false.
        return table->setData(table->index(row, 0), name) && table->setData(table->index(row, 4), device)
            && table->setData(table->index(row, 5), tag);
    }

    // Both pointers are borrowed from the window's configuration and are set in SetUp; the fixture
    // doesn't delete them.
    TreeModelConfiguration* configuration = nullptr;
    ConfigurationItem* plc = nullptr;
};

// Runs one node through a table of parameter values and checks both the language returned and the
// debug report written on the way.
TEST_F(MainWindowScriptsTest, LanguageComesFromTheFirstRecognisedParameter)
{
    struct Case
    {
        const char* value;
        const char* language;
        const char* candidate; // in the report; null when none is reported
    };
    // Blanks around the value and its case don't matter: " FBD " gives the candidate "fbd" and the
    // language "fbd". "il" is a candidate but not a recognised language, so the result falls back
    // to "st". Empty and blank values yield no candidate at all and also end as "st".
    const Case cases[] = {
        {" ST ", "st", "st"},   {" FBD ", "fbd", "fbd"}, {"lad", "lad", "lad"},
        {"Cfc", "cfc", "cfc"},  {"il", "st", "il"},      {"", "st", nullptr},
        {"   ", "st", nullptr},
    };
    ConfigurationItem* node = addLogicNode(QString());
    ASSERT_NE(node, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        node->paramsModel()->setValue(QStringLiteral("script_language"), QString::fromLatin1(c.value));
        // Started after the parameter is set, so messages from setValue stay out. Each pass of the
        // loop begins with an empty list, so the report found below belongs to this case.
        DebugCapture capture;
        EXPECT_EQ(window->getScriptLanguage(node->script().get()), QLatin1String(c.language));
        const QString report = capture.reportOf("=== getScriptLanguage DEBUG ===");
        ASSERT_FALSE(report.isEmpty());
        EXPECT_TRUE(report.contains(QStringLiteral("Parent ID: %1\n").arg(node->id())));
        EXPECT_TRUE(report.contains(QStringLiteral("Parent Type: %1\n").arg(T::KindLogicNode)));
        // The report quotes the raw value, for example ' ST ' with its blanks, whereas the
        // candidate line below shows the cleaned 'st'.
        EXPECT_TRUE(report.contains(QStringLiteral("Key 'script_language': valid=YES, value='%1'\n")
                                        .arg(QString::fromLatin1(c.value))));
        // Comparing two booleans checks both directions: the line must be there when a candidate
        // is expected and must be absent when none is.
        EXPECT_EQ(report.contains(QStringLiteral("Candidate: '")), c.candidate != nullptr);
        if (c.candidate)
            EXPECT_TRUE(report.contains(QStringLiteral("Candidate: '%1'\n").arg(c.candidate)));
        // A detected language needs a candidate that is also recognised. For "lad" both sides are
        // true; for "il" the candidate exists but the left condition is false; for "" the
        // candidate is null. In the last two cases the line must be missing.
        EXPECT_EQ(report.contains(QStringLiteral("DETECTED LANGUAGE")), QLatin1String(c.value).trimmed() != "il"
                                                                             && c.candidate != nullptr);
        EXPECT_TRUE(report.endsWith(QStringLiteral("=== FINAL RESULT: '%1' ===\n").arg(c.language)));
    }
}

// Both a null script and a holder that belongs to no item must give "st", and must do so before
// any report is written.
TEST_F(MainWindowScriptsTest, ScriptWithoutItemIsStructuredTextWithoutReport)
{
    DebugCapture capture;
    ScriptHolder lone;
    EXPECT_EQ(window->getScriptLanguage(nullptr), "st");
    EXPECT_EQ(window->getScriptLanguage(&lone), "st");
    EXPECT_TRUE(capture.reportOf("getScriptLanguage").isEmpty());
}

// Four rows cover the two ways entries collide: the same tag id on different devices, and the same
// device and tag written in different case.
TEST_F(MainWindowScriptsTest, TagMapsKeepTheLastNamePerTagAndEveryDevice)
{
    ConfigurationItem* node = addLogicNode(QStringLiteral("st"));
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(addExternalTag(node, "Pump", "Dev1", "T1"));
    ASSERT_TRUE(addExternalTag(node, "Valve", "dev1", "T2"));
    ASSERT_TRUE(addExternalTag(node, "PumpNew", "Dev2", "t1"));
    ASSERT_TRUE(addExternalTag(node, "Valve2", "DEV1", "t2"));

    QMap<QString, QMap<QString, QString>> nested;
    QMultiMap<QString, QString> flat;
    // Leftover entries in both maps show that buildTagMaps empties its outputs instead of adding
    // to them.
    nested["stale"]["x"] = "y";
    flat.insert("stale", "y");
    MainWindowQEL::buildTagMaps(node->tableModel(T::SoftExternal), nested, flat);

    // Device, tag and name are all lowercased. Rows 2 and 4 both become dev1/t2, so "valve" is
    // replaced by "valve2". Rows 1 and 3 share t1 but have different devices, so the nested map
    // keeps both names.
    const QMap<QString, QMap<QString, QString>> expectedNested{
        {"dev1", {{"t1", "pump"}, {"t2", "valve2"}}},
        {"dev2", {{"t1", "pumpnew"}}},
    };
    EXPECT_EQ(nested, expectedNested);
    // The flat map ignores the device, so four rows shrink to two keys: t1 ends as "pumpnew" and
    // t2 as "valve2". It is a multi-map that could hold several names per key, hence the checks on
    // the total and on the full value lists.
    EXPECT_EQ(flat.count(), 2);
    EXPECT_EQ(flat.values("t1"), QStringList{"pumpnew"});
    EXPECT_EQ(flat.values("t2"), QStringList{"valve2"});

    // The maps still hold the result from above, so this also shows that a null table clears them.
    MainWindowQEL::buildTagMaps(nullptr, nested, flat);
    EXPECT_TRUE(nested.isEmpty());
    EXPECT_TRUE(flat.isEmpty());
}

// Follows the tab widget through four states in one window: text script with tables, graphical
// script with tables, script alone, and nothing. Each call starts from the tabs left by the
// previous one.
TEST_F(MainWindowScriptsTest, TextScriptShowsInTheScriptTab)
{
    ConfigurationItem* text = addLogicNode(QStringLiteral(" ST "));
    ConfigurationItem* graphical = addLogicNode(QStringLiteral("fbd"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(graphical, nullptr);
    text->script()->setText(QStringLiteral("x := 1;"));
    ScriptEditor* editor = window->scriptEditor();
    ASSERT_NE(editor, nullptr);
    window->resize(1000, 700);
    // isVisible() is true only when all ancestors are shown too, so the window has to be on screen
    // for the visibility checks below.
    window->show();

    Info info;
    info.tables = text->tableModels();
    info.script = text->script();
    window->setNodeInformation(info);
    QTabWidget* tabs = window->itemTabs();
    ASSERT_FALSE(tabs->isHidden());
    const int scriptTab = tabs->indexOf(editor);
    ASSERT_GE(scriptTab, 0);
    EXPECT_EQ(tabs->tabText(scriptTab), "Script");
    // The script tab comes after the tabs of the item's tables.
    EXPECT_EQ(scriptTab, tabs->count() - 1);
    tabs->setCurrentIndex(scriptTab);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->textView()->text(), "x := 1;");

    // A graphical script gets the diagram editor instead.
    info.tables = graphical->tableModels();
    info.script = graphical->script();
    window->setNodeInformation(info);
    // The text editor is taken out of the tabs, not merely left on an inactive page.
    EXPECT_EQ(tabs->indexOf(editor), -1);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(tabs->tabText(tabs->count() - 1), "FBD");

    // Only a script, no tables: the script tab alone.
    info.tables.clear();
    info.script = text->script();
    window->setNodeInformation(info);
    EXPECT_FALSE(tabs->isHidden());
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->widget(0), editor);

    // An empty Info stands for a node with neither tables nor script; the whole tab widget is
    // hidden then.
    window->setNodeInformation(Info());
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_FALSE(editor->isVisible());
}

// As a click in the configuration tree shows the node.
TEST_F(MainWindowScriptsTest, SelectingALogicNodeShowsItsScriptTab)
{
    ConfigurationItem* node = addLogicNode(QStringLiteral(" ST "));
    ASSERT_NE(node, nullptr);
    node->script()->setText(QStringLiteral("y := 2;"));
    // Goes through the tree selection instead of calling setNodeInformation directly, so the link
    // from the tree to the tabs is covered as well.
    window->selectItemByPath(node->idPath());
    ASSERT_EQ(window->configurationView()->currentItem(), node);
    QTabWidget* tabs = window->itemTabs();
    const int scriptTab = tabs->indexOf(window->scriptEditor());
    ASSERT_GE(scriptTab, 0);
    EXPECT_EQ(tabs->tabText(scriptTab), "Script");
    EXPECT_EQ(window->scriptEditor()->textView()->text(), "y := 2;");
}

// Checks that opening the editor also loads the item's external tags into the shared
// PascalWrapper, and that switching to another item replaces them.
TEST_F(MainWindowScriptsTest, EditScriptOpensTheTextEditorWithTheItemsTags)
{
    ConfigurationItem* node = addLogicNode(QStringLiteral("st"));
    ConfigurationItem* other = addLogicNode(QStringLiteral("st"));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(other, nullptr);
    // Both devices use the tag id T1. A lookup by device has to tell them apart, while a lookup
    // without a device has just one name to give.
    ASSERT_TRUE(addExternalTag(node, "Pump", "Dev1", "T1"));
    ASSERT_TRUE(addExternalTag(node, "Fan", "Dev2", "T1"));
    node->script()->setText(QStringLiteral("x := 1;"));
    ExpressionDialog* dialog = window->scriptDialog();
    ASSERT_NE(dialog, nullptr);
    PascalWrapper* wrapper = window->configurationManager()->scriptObject();
    ASSERT_NE(wrapper, nullptr);

    // As the script tab's "Edit" asks for it.
    Info info;
    info.script = node->script();
    window->setNodeInformation(info);
    // Triggering the action takes the same road as the button, so the window itself must know
    // which script is shown.
    window->scriptEditor()->editAction()->trigger();

    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->editedScript, node->script().get());
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Script editor — %1").arg(node->script()->displayName())))
        << dialog->windowTitle().toStdString();
    EXPECT_FALSE(node->script()->displayName().isEmpty());
    EXPECT_EQ(dialog->scriptId, node->script()->scriptId());
    // Both tags of the device-qualified lookups, and the flat one.
    EXPECT_EQ(wrapper->preprocess("a := {$EXTERNTAG:dev1:t1}; b := {$EXTERNTAG:dev2:t1}; c := {$EXTERNTAG:*:t1};"),
              "a := 'pump'; b := 'fan'; c := 'fan';\r\n");

    // The next item has no external tags: nothing of the previous one stays.
    window->editScript(other->script().get());
    EXPECT_EQ(dialog->editedScript, other->script().get());
    EXPECT_EQ(dialog->scriptId, other->script()->scriptId());
    // A tag that can't be found becomes an empty literal, so the surrounding statement stays in
    // place.
    EXPECT_EQ(wrapper->preprocess("a := {$EXTERNTAG:dev1:t1}; c := {$EXTERNTAG:*:t1};"), "a := ''; c := '';\r\n");
    dialog->close();
}

TEST_F(MainWindowScriptsTest, DarkThemeReachesEveryScriptTextEditor)
{
    ConfigurationItem* node = addLogicNode(QStringLiteral("st"));
    ASSERT_NE(node, nullptr);
    window->editScript(node->script().get());
    Info info;
    info.script = node->script();
    window->setNodeInformation(info);

    // The editors are gathered once, before any theme change, so the same objects are checked
    // after both switches.
    QList<ScriptRedactorSci*> editors;
    for (QWidget* owner : QList<QWidget*>{window->scriptEditor(), window->scriptDialog(), window->expressionDialog()})
        editors << owner->findChildren<ScriptRedactorSci*>();
    ASSERT_GE(editors.size(), 2);
    // The total above could be reached without the text window, so its own share is checked
    // separately.
    ASSERT_FALSE(window->scriptDialog()->findChildren<ScriptRedactorSci*>().isEmpty());

    window->applyTheme(QStringLiteral("dark"));
    for (ScriptRedactorSci* editor : editors)
        EXPECT_TRUE(editor->darkTheme);
    // Switching back shows that the flag follows the theme and isn't just set once.
    window->applyTheme(QStringLiteral("light"));
    for (ScriptRedactorSci* editor : editors)
        EXPECT_FALSE(editor->darkTheme);
    window->scriptDialog()->close();
}

// The script tab of a graphical script: one diagram editor, made on first use.
TEST_F(MainWindowScriptsTest, GraphicalScriptShowsTheDiagramEditorTab)
{
    struct Case
    {
        const char* value;
        const char* caption;
        int mode;
    };
    // "lad" comes again at the end to show that the reused editor returns from mode 2 to mode 0. "
    // FBD " with blanks must still get the clean caption "FBD".
    const Case cases[] = {{"lad", "LAD", 0}, {" FBD ", "FBD", 1}, {"Cfc", "CFC", 2}, {"lad", "LAD", 0}};
    ScriptEditor* text = window->scriptEditor();
    ASSERT_NE(text, nullptr);
    // No diagram editor exists until a graphical script is shown for the first time.
    EXPECT_EQ(window->graphicalEditor(), nullptr);
    window->resize(1000, 700);
    window->show();
    QTabWidget* tabs = window->itemTabs();

    PLCGraphical::PLCGraphicalEditor* editor = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ConfigurationItem* node = addLogicNode(QString::fromLatin1(c.value));
        ASSERT_NE(node, nullptr);
        Info info;
        info.tables = node->tableModels();
        info.script = node->script();
        window->setNodeInformation(info);

        // The first pass remembers the editor; later passes compare against it, so a second
        // instance would fail the test.
        if (!editor)
            editor = window->graphicalEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(window->graphicalEditor(), editor);
        EXPECT_EQ(editor->pascalWrapper, window->configurationManager()->scriptObject());
        EXPECT_EQ(editor->languageMode, c.mode);
        // The editor holds the script weakly, so it has to be locked before comparing.
        EXPECT_EQ(editor->scriptHolder.lock(), node->script());

        ASSERT_FALSE(tabs->isHidden());
        const int last = tabs->count() - 1;
        EXPECT_EQ(tabs->tabText(last), QLatin1String(c.caption));
        QWidget* page = tabs->widget(last);
        ASSERT_NE(page, nullptr);
        // The tab holds a page around the editor, not the editor itself. Looking for the editor
        // with indexOf would not find it; use its parent widget.
        EXPECT_EQ(editor->parentWidget(), page);
        EXPECT_TRUE(page->autoFillBackground());
        // The page must paint with the application's colours, so both palette roles are compared
        // with the application palette.
        EXPECT_EQ(page->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        EXPECT_EQ(page->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        EXPECT_EQ(tabs->indexOf(text), -1);
        EXPECT_TRUE(text->isHidden());

        tabs->setCurrentIndex(last);
        EXPECT_TRUE(editor->isVisible());
    }

    // A text script: the text editor again, the diagram editor hidden.
    ConfigurationItem* node = addLogicNode(QStringLiteral("st"));
    ASSERT_NE(node, nullptr);
    Info info;
    info.script = node->script();
    window->setNodeInformation(info);
    // No tables were passed this time, so the script tab is the single one and has index 0.
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Script");
    EXPECT_EQ(tabs->widget(0), text);
    EXPECT_TRUE(editor->isHidden());

    window->setNodeInformation(Info());
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(text->isVisible());
}

// After several ladder scripts were shown, a double-click in the diagram
// edits the one shown now, once; a script gone by then opens nothing.
TEST_F(MainWindowScriptsTest, DoubleClickInTheDiagramEditsTheScriptShownNow)
{
    ConfigurationItem* first = addLogicNode(QStringLiteral("lad"));
    ConfigurationItem* second = addLogicNode(QStringLiteral("lad"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Showing the two scripts in turn, each twice, would pile up signal connections if every call
    // made a new one. The last one shown is second, so that is the script the double-click must
    // open.
    for (ConfigurationItem* node : {first, second, first, second}) {
        Info info;
        info.script = node->script();
        window->setNodeInformation(info);
    }
    PLCGraphical::PLCGraphicalEditor* editor = window->graphicalEditor();
    ASSERT_NE(editor, nullptr);
    window->itemTabs()->setCurrentIndex(window->itemTabs()->count() - 1);
    ASSERT_TRUE(editor->isVisible());
    ExtendedExpressionDialog* dialog = window->graphicalDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(dialog->isVisible());

    // A graphics view receives its mouse events through the viewport, so the click has to be sent
    // there.
    QWidget* viewport = editor->view->viewport();
    {
        DebugCapture capture;
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, viewport->rect().center());
        // Reads the captured lines directly because reportOf stops at the first match, and the
        // number matters here: exactly one report means the edit request ran once.
        const QStringList reports = debugLines.filter(QStringLiteral("=== getScriptLanguage DEBUG ==="));
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports.first().contains(QStringLiteral("Parent ID: %1\n").arg(second->id())));
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->editedScript, second->script().get());
    dialog->close();

    auto gone = std::make_shared<ScriptHolder>();
    editor->setScriptHolder(gone);
    // This drops the last strong reference. The editor's weak pointer is now expired, though a
    // script was set.
    gone.reset();
    DebugCapture capture;
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, viewport->rect().center());
    // The request ends before the language is even looked up, so neither the graphical nor the
    // text window opens.
    EXPECT_TRUE(capture.reportOf("getScriptLanguage").isEmpty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(window->scriptDialog()->isVisible());
}

TEST_F(MainWindowScriptsTest, EditScriptOpensTheGraphicalWindowAndReusesIt)
{
    ConfigurationItem* ladder = addLogicNode(QStringLiteral("lad"));
    ConfigurationItem* blocks = addLogicNode(QStringLiteral(" FBD "));
    ASSERT_NE(ladder, nullptr);
    ASSERT_NE(blocks, nullptr);
    ASSERT_TRUE(addExternalTag(ladder, "Pump", "Dev1", "T1"));
    // The graphical window already exists before its first use but stays hidden until a script is
    // edited.
    ExtendedExpressionDialog* dialog = window->graphicalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    PascalWrapper* wrapper = window->configurationManager()->scriptObject();

    window->editScript(ladder->script().get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Graphical Script Editor - LAD")))
        << dialog->windowTitle().toStdString();
    EXPECT_TRUE(dialog->graphicalEnabled);
    EXPECT_EQ(dialog->language, "lad");
    ASSERT_NE(dialog->languageTabs, nullptr);
    // Ladder is page 1 and FBD is page 2 here. These indexes differ from the diagram editor's
    // languageMode, where the same languages are 0 and 1.
    EXPECT_EQ(dialog->languageTabs->currentIndex(), 1);
    EXPECT_EQ(dialog->editedScript, ladder->script().get());
    EXPECT_EQ(dialog->pascalWrapper, wrapper);
    EXPECT_EQ(dialog->scriptId, ladder->script()->scriptId());
    EXPECT_EQ(wrapper->preprocess("a := {$EXTERNTAG:dev1:t1};"), "a := 'pump';\r\n");
    EXPECT_FALSE(window->scriptDialog()->isVisible());

    // The second graphical script: the same window, its own language.
    QTabWidget* tabs = dialog->languageTabs;
    // Edited while the window is still open, so the title, language page and script must change in
    // place.
    window->editScript(blocks->script().get());
    EXPECT_EQ(window->graphicalDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Graphical Script Editor - FBD")))
        << dialog->windowTitle().toStdString();
    // The same tab widget as before shows that the window's content was switched and not built
    // anew.
    EXPECT_EQ(dialog->languageTabs, tabs);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(dialog->editedScript, blocks->script().get());
    EXPECT_EQ(dialog->scriptId, blocks->script()->scriptId());
    // Counts the top-level windows of this type, which would also reveal an extra one that
    // graphicalDialog() doesn't return.
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        windows += qobject_cast<ExtendedExpressionDialog*>(top) ? 1 : 0;
    EXPECT_EQ(windows, 1);
    EXPECT_FALSE(window->scriptDialog()->isVisible());
    dialog->close();
}

TEST_F(MainWindowScriptsTest, DarkThemeReachesTheGraphicalWindowsTextEditors)
{
    ConfigurationItem* node = addLogicNode(QStringLiteral("cfc"));
    ASSERT_NE(node, nullptr);
    window->editScript(node->script().get());
    ExtendedExpressionDialog* dialog = window->graphicalDialog();
    ASSERT_NE(dialog, nullptr);
    const QList<ScriptRedactorSci*> editors = dialog->findChildren<ScriptRedactorSci*>();
    ASSERT_FALSE(editors.isEmpty());
    ASSERT_NE(dialog->textPage, nullptr);
    // Every text editor found in this window sits below its text page, so the theme checks below
    // cover that page's editors.
    for (ScriptRedactorSci* editor : editors)
        EXPECT_TRUE(dialog->textPage->isAncestorOf(editor));

    window->applyTheme(QStringLiteral("dark"));
    for (ScriptRedactorSci* editor : editors)
        EXPECT_TRUE(editor->darkTheme);
    window->applyTheme(QStringLiteral("light"));
    for (ScriptRedactorSci* editor : editors)
        EXPECT_FALSE(editor->darkTheme);
    dialog->close();
}

} // namespace
