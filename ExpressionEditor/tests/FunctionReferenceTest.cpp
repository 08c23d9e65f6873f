// The window's function reference: the help file, the help panel, the
// function tree's menu and double-click, insertion at the cursor and the
// remote-target setter.

#include "EditorTestSupport.h"
#include "ExpressionDialog.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "script/PascalWrapper.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QDockWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Gives each test a fresh dialog over a wrapper with three known signatures and a one-line script,
// "x := 1;". The tests reach the tree through functionItem and read the result of an insertion
// through editorText.
class FunctionReference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The signatures are in the wrapper before the dialog gets it, and refreshFromWrapper
        // comes last, so the function tree has them when a test begins.
        wrapper.addFunctionSignatures({QStringLiteral("Sin(a:float64):float64"),
                                       QStringLiteral("Expt(a:float64;b:float64):float64"),
                                       QStringLiteral("Own(x:int32):int32")},
                                      QString());
        dialog = std::make_unique<ExpressionDialog>(false);
        dialog->setPascalWrapper(&wrapper);
        dialog->setEditedScript(&script);
        dialog->refreshFromWrapper();
    }

    // The function item of that name, or null.
    QTreeWidgetItem* functionItem(const QString& name) const
    {
        // Looks two levels deep, functions under categories, and compares the name stored in the
        // item's data instead of its label. The match is exact: "Sin" is found, "SIN" is not.
        QTreeWidget* tree = dialog->functionsTree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* category = tree->topLevelItem(i);
            for (int j = 0; j < category->childCount(); ++j) {
                if (category->child(j)->data(0, Qt::UserRole).toString() == name)
                    return category->child(j);
            }
        }
        return nullptr;
    }

    // A tree item with the roles the function tree gives.
    static std::unique_ptr<QTreeWidgetItem> madeItem(const QString& name, const QString& signature)
    {
        // The item belongs to no tree, so the caller owns it and must keep it alive during the
        // call it is passed to.
        auto item = std::make_unique<QTreeWidgetItem>();
        item->setData(0, Qt::UserRole, name);
        item->setData(0, Qt::UserRole + 1, signature);
        return item;
    }

    // Needs a current editor tab; without one currentEditor returns null, as the test that clears
    // the tabs shows.
    QString editorText() const { return dialog->scriptTabs->currentEditor()->text(); }

    // The wrapper and the script are declared before the dialog and so destroyed after it, which
    // keeps the pointers the dialog was given valid.
    PascalWrapper wrapper;
    FakeScript script{QStringLiteral("x := 1;")};
    std::unique_ptr<ExpressionDialog> dialog;
};

TEST_F(FunctionReference, ShippedHelpIsReadOnce)
{
    // These totals are tied to the shipped help file, so adding or removing an entry or a category
    // there means changing them here.
    EXPECT_EQ(dialog->helpTexts.size(), 159);
    EXPECT_EQ(dialog->helpCategories.size(), 13);
    EXPECT_EQ(dialog->helpCategories.first(), QStringLiteral("Математика"));
    EXPECT_EQ(dialog->helpCategories.last(), QStringLiteral("Устройства Velmar"));
    // Help is keyed by the name in lower case: the tree's "Expt" has its text under "expt".
    EXPECT_EQ(dialog->helpCategoryOf.value(QStringLiteral("nowdategmt_local")), QStringLiteral("Время"));
    EXPECT_EQ(dialog->helpTexts.value(QStringLiteral("expt")),
              QStringLiteral("Возведение a в степень b. Синоним Pow."));

    // Texts already there: a second load reads nothing, not even categories.
    dialog->helpCategories.clear();
    dialog->helpCategoryOf.clear();
    dialog->loadFunctionHelp();
    EXPECT_TRUE(dialog->helpCategories.isEmpty());
    EXPECT_TRUE(dialog->helpCategoryOf.isEmpty());
    dialog->refreshFromWrapper();
    EXPECT_TRUE(dialog->helpCategories.isEmpty());
}

TEST_F(FunctionReference, HelpPanelShowsEscapedTextWithLineBreaks)
{
    // Stored under the lower-case key, the form in which the panel looks up "Mix" from the table
    // below.
    dialog->helpTexts.insert(QStringLiteral("mix"), QStringLiteral("a <b> & c\nsecond line"));
    struct Case
    {
        const char* name;
        const char* signature;
        const char* shown; // the panel's plain text
    };
    // The expected text is the name as the tree spells it, then the signature, then the help. An
    // empty signature leaves no blank line, so "Unknown" gives two lines, not three.
    const Case cases[] = {
        // The file spells "Sin"; the tree may spell it otherwise.
        {"SIN", "Sin(a:float64):float64", "SIN\nSin(a:float64):float64\nСинус угла a, заданного в радианах."},
        // Markup characters show literally; the two characters \n break the line.
        {"Mix", "Mix(a:ptr<T>;b:int32&):bool", "Mix\nMix(a:ptr<T>;b:int32&):bool\na <b> & c\nsecond line"},
        {"Unknown", "", "Unknown\nNo description for this function."},
    };
    for (const Case& c : cases) {
        const auto item = madeItem(QString::fromUtf8(c.name), QString::fromUtf8(c.signature));
        dialog->showFunctionHelp(item.get(), false);
        // A <br> comes back from the document as U+2028.
        const QString shown = dialog->functionHelpBrowser->toPlainText().replace(QChar(0x2028), QLatin1Char('\n'));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.name;
    }
}

TEST_F(FunctionReference, HelpIgnoresCategoryItemsAndRaisesItsDockOnRequest)
{
    // A dock inside a hidden window never counts as visible, so without this the checks for a
    // hidden dock would prove nothing.
    dialog->show();
    dialog->functionHelpDock->hide();
    // A marker text: if it is still there after the two calls below, neither of them wrote to the
    // panel.
    dialog->functionHelpBrowser->setPlainText(QStringLiteral("before"));

    // Built with a label only and no name in its data, which is how the help can tell a category
    // from a function.
    QTreeWidgetItem category(QStringList(QStringLiteral("Математика")));
    dialog->showFunctionHelp(&category, true);
    dialog->showFunctionHelp(nullptr, true);
    EXPECT_EQ(dialog->functionHelpBrowser->toPlainText(), QStringLiteral("before"));
    EXPECT_FALSE(dialog->functionHelpDock->isVisible());

    QTreeWidgetItem* sin = functionItem(QStringLiteral("Sin"));
    ASSERT_NE(sin, nullptr);
    dialog->showFunctionHelp(sin, false);
    EXPECT_TRUE(dialog->functionHelpBrowser->toPlainText().startsWith(QStringLiteral("Sin")));
    EXPECT_FALSE(dialog->functionHelpDock->isVisible());
    // Leaving out the second argument raises the dock, unlike the call with false above.
    dialog->showFunctionHelp(sin);
    EXPECT_TRUE(dialog->functionHelpDock->isVisible());
}

TEST_F(FunctionReference, DoubleClickInsertsTheNameAtTheCursorAndFocusesTheEditor)
{
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ScriptRedactorSci* editor = dialog->scriptTabs->currentEditor();
    ASSERT_NE(editor, nullptr);
    // Column 5 lies just after "x := ", so the inserted name lands in front of the 1.
    editor->setCursorPosition(0, 5);
    // Focus starts on the tree, so finding it in the editor later shows that the insertion moved
    // it.
    dialog->functionsTree->setFocus();

    QTreeWidgetItem* expt = functionItem(QStringLiteral("Expt"));
    ASSERT_NE(expt, nullptr);
    // The signal is emitted directly, so the test needs no mouse position and covers just what the
    // window does in response.
    emit dialog->functionsTree->itemDoubleClicked(expt, 0);
    EXPECT_EQ(editorText(), QStringLiteral("x := Expt1;"));
    // Focus may arrive only after more events have run, so this keeps checking for a while instead
    // of once.
    QTRY_VERIFY(editor->hasFocus());

    // A category item carries no name.
    emit dialog->functionsTree->itemDoubleClicked(expt->parent(), 0);
    EXPECT_EQ(editorText(), QStringLiteral("x := Expt1;"));

    // The "|||" marks are dropped, leaving "ab". It goes in at column 5 again, because the cursor
    // stayed in front of the inserted "Expt": the line becomes "x := abExpt1;".
    dialog->insertTextAtCursor(QStringLiteral("a|||b|||"));
    EXPECT_EQ(editorText(), QStringLiteral("x := Expt1;").insert(5, QStringLiteral("ab")));
}

TEST_F(FunctionReference, InsertionWithoutAnEditorTabDoesNothing)
{
    // Taken before the tabs are cleared, since currentEditor returns null afterwards. The page
    // itself survives, so its text can still be read at the end.
    ScriptRedactorSci* editor = dialog->scriptTabs->currentEditor();
    ASSERT_NE(editor, nullptr);
    // No current tab: the tab pages stay, none is shown.
    dialog->scriptTabs->clear();
    ASSERT_EQ(dialog->scriptTabs->currentEditor(), nullptr);
    dialog->insertTextAtCursor(QStringLiteral("Sin"));
    emit dialog->functionsTree->itemDoubleClicked(functionItem(QStringLiteral("Sin")), 0);
    EXPECT_EQ(editor->text(), QStringLiteral("x := 1;"));
}

// What the context-menu slot showed: the probe looks at the popup from
// inside the menu's own loop, then picks the chosen action with Return or
// closes the menu.
struct MenuProbe
{
    bool seen = false;
    QStringList texts;
    int choose = -1; // index of the action to trigger; -1 closes the menu
    bool done = false;
};

// The slot blocks in the menu's own loop until the menu closes, so the probe is scheduled first
// and runs from inside that loop. The result is an input too: choose is read from it at the start,
// and what was seen is copied back at the end.
void probeMenu(ExpressionDialog& dialog, const QPoint& pos, MenuProbe& result)
{
    // A shared copy, because a timer may fire after this function has returned, when the caller's
    // object could be gone.
    auto probe = std::make_shared<MenuProbe>(result);
    std::shared_ptr<std::function<void()>> look = std::make_shared<std::function<void()>>();
    // The function holds only a weak pointer to itself. A shared one would form a cycle and never
    // be freed; the pending timers hold the shared pointers that keep it alive.
    std::weak_ptr<std::function<void()>> again = look;
    *look = [probe, again]() {
        // A category opens no menu, so its first tick is still pending when the slot returns. It
        // may fire inside the next probe's menu, and without this check it would close that menu.
        if (probe->done)
            return;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            // The popup is not up yet, so look again in 10 ms.
            if (auto next = again.lock())
                QTimer::singleShot(10, [next] { (*next)(); });
            return;
        }
        probe->seen = true;
        for (QAction* action : menu->actions())
            probe->texts << action->text();
        // An index outside the menu's actions, -1 included, closes the menu. One or the other has
        // to happen, or the slot would never return.
        if (probe->choose >= 0 && probe->choose < menu->actions().size()) {
            menu->setActiveAction(menu->actions().at(probe->choose));
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    };
    QTimer::singleShot(0, [look] { (*look)(); });
    dialog.functionsContextMenu(pos);
    // Set once the slot has returned, which turns ticks still waiting into no-ops.
    probe->done = true;
    result = *probe;
}

TEST_F(FunctionReference, ContextMenuOffersInsertThenHelpOnFunctionsOnly)
{
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QTreeWidget* tree = dialog->functionsTree;
    // The tree has to be the page showing, with its categories expanded, or the function items
    // have no rectangle to aim at.
    dialog->listTabs->setCurrentWidget(tree);
    tree->expandAll();
    dialog->scriptTabs->currentEditor()->setCursorPosition(0, 0);

    QTreeWidgetItem* sin = functionItem(QStringLiteral("Sin"));
    ASSERT_NE(sin, nullptr);
    // visualItemRect and itemAt both use viewport coordinates. The assertions below confirm that
    // each point hits its item before a menu is asked for.
    const QPoint onCategory = tree->visualItemRect(sin->parent()).center();
    const QPoint onFunction = tree->visualItemRect(sin).center();
    ASSERT_TRUE(tree->isVisible());
    ASSERT_EQ(tree->itemAt(onFunction), sin);
    ASSERT_EQ(tree->itemAt(onCategory), sin->parent());

    // A category shows no menu: the slot returns at once.
    MenuProbe none;
    probeMenu(*dialog, onCategory, none);
    EXPECT_FALSE(none.seen);

    MenuProbe insert;
    insert.choose = 0;
    probeMenu(*dialog, onFunction, insert);
    EXPECT_TRUE(insert.seen);
    EXPECT_EQ(insert.texts, (QStringList{QStringLiteral("Insert"), QStringLiteral("Help")}));
    EXPECT_EQ(tree->currentItem(), sin);
    EXPECT_EQ(editorText(), QStringLiteral("Sinx := 1;"));

    // Hidden first, so that a visible dock afterwards can only come from the Help action.
    dialog->functionHelpDock->hide();
    MenuProbe help;
    help.choose = 1;
    probeMenu(*dialog, onFunction, help);
    EXPECT_TRUE(dialog->functionHelpDock->isVisible());
    EXPECT_TRUE(dialog->functionHelpBrowser->toPlainText().contains(QStringLiteral("Синус")));
    EXPECT_EQ(editorText(), QStringLiteral("Sinx := 1;"));
}

TEST_F(FunctionReference, RemoteTargetsFillTheListAndShowTheControlsOnlyWhenEnabled)
{
    // The controls' isVisible is false while the window is hidden, so the window must be shown for
    // the visible case to pass.
    dialog->show();
    struct Case
    {
        QStringList targets;
        int enabled;
        bool visible;
    };
    // The first two rows differ only in the flag, which decides whether the controls show. The
    // last passes 5 with an empty list and expects them hidden.
    const Case cases[] = {
        {{QStringLiteral("10.0.0.1"), QStringLiteral("plc-2")}, 0, false},
        {{QStringLiteral("10.0.0.1"), QStringLiteral("plc-2")}, 1, true},
        {{}, 5, false},
    };
    for (const Case& c : cases) {
        // Checked before each call, so that finding it unchecked afterwards shows the setter reset
        // it.
        dialog->remoteDebugButton->setChecked(true);
        dialog->setRemoteTargets(QStringLiteral("Logic/Node1"), c.targets, c.enabled);
        EXPECT_EQ(dialog->scriptId, QStringLiteral("Logic/Node1"));
        QStringList listed;
        for (int i = 0; i < dialog->remoteTargetCombo->count(); ++i)
            listed << dialog->remoteTargetCombo->itemText(i);
        // The list must be replaced, not extended: the second row passes the same two targets and
        // expects two entries, not four.
        EXPECT_EQ(listed, c.targets);
        EXPECT_EQ(dialog->remoteTargetCombo->isVisible(), c.visible) << c.enabled;
        EXPECT_EQ(dialog->remoteDebugButton->isVisible(), c.visible) << c.enabled;
        EXPECT_FALSE(dialog->remoteDebugButton->isChecked());
        // The number is kept as passed: after the last row it is 5, although the controls are
        // hidden.
        EXPECT_EQ(dialog->remoteEnabled, c.enabled);
    }
}

// Not a check of looks: leaves a PNG of the function tab and its help panel
// for a person to look at.
TEST_F(FunctionReference, Screenshot)
{
    // A fixed size keeps the picture's proportions the same from run to run.
    dialog->resize(900, 560);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->listTabs->setCurrentWidget(dialog->functionsTree);
    dialog->functionsTree->expandAll();
    QTreeWidgetItem* expt = functionItem(QStringLiteral("Expt"));
    ASSERT_NE(expt, nullptr);
    dialog->functionsTree->setCurrentItem(expt);
    dialog->showFunctionHelp(expt);
    const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage image = dialog->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString file = folder + QStringLiteral("/script-editor-function-help.png");
    QFile::remove(file);
    ASSERT_TRUE(image.save(file, "PNG"));
    // Reads the file back: an unreadable picture would load as a null image with size 0 by 0 and
    // fail the comparison.
    EXPECT_EQ(QImage(file).size(), image.size());
}

} // namespace
