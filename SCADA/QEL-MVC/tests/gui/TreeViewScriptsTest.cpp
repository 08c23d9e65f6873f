/*
 * Drives a TreeViewScripts over the fixture's scripts model with mouse clicks, key presses and
 * triggered actions. The results are read back from three places: the rows below the model's base
 * item, the YAML files in the fixture's folder, and the setNodeInformation signal. Most tests fill
 * the folder and model with load() first; those that need a current script then call showActive()
 * and clickRow(), in that order, because clicks need laid out rows and keys need an active window.
 * Spies are attached after such preparation, so that they hold only what the tested step sent.
 */
#include "../ScriptsModelFixture.h"
#include "ViewTestSupport.h"

#include <items/ConfigurationItem.h>
#include <registry/TreeItemConfigManager.h>
#include <scripts/ScriptHolder.h>
#include <scripts/TreeModelScripts.h>
#include <views/TreeViewScripts.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TreeViewScriptsTest : public ScriptsModelFixture
{
protected:
    void SetUp() override
    {
        ScriptsModelFixture::SetUp();
        // A fatal failure in the base SetUp() returns only from that function, so it has to be
        // checked here before the model is used.
        if (HasFatalFailure())
            return;
        view = std::make_unique<TreeViewScripts>();
        view->setModel(model.get());
        view->resize(400, 300);
    }

    void TearDown() override
    {
        // setModel() gives the view no ownership of the model, so the view goes before the fixture
        // takes anything down.
        view.reset();
        ScriptsModelFixture::TearDown();
    }

    // Writes one file per id and loads the folder: "alpha" gives alpha.yaml with the text "text of
    // alpha". An empty list writes nothing, and loading must still succeed.
    void load(const QStringList& ids)
    {
        for (const QString& id : ids)
            writeFile(id + ".yaml", ("id: " + id + "\nscript:\n  text: text of " + id + "\n").toUtf8());
        ASSERT_TRUE(model->loadScripts(folder));
    }

    // Key presses reach action shortcuts only while the window is active, so this waits for
    // activation before it gives the view the focus.
    void showActive()
    {
        view->show();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
    }

    // A click on the row's first cell, as the user selects a script.
    void clickRow(int row)
    {
        // visualRect() is in viewport coordinates, which is why the click goes to the viewport and
        // not to the view. A row that is not laid out gives an invalid rectangle.
        const QRect rect = view->visualRect(model->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    QStringList ids() const { return childIds(model->baseItem()); }

    // Sorted by name, while ids() keeps the row order: a move therefore shows in ids() and never
    // in this list.
    QStringList yamlFiles() const { return QDir(folder).entryList({"*.yaml"}, QDir::Files, QDir::Name); }

    std::unique_ptr<TreeViewScripts> view;
};

TEST_F(TreeViewScriptsTest, ActionsAndContextMenu)
{
    EXPECT_EQ(view->scriptsModel(), model.get());
    EXPECT_EQ(view->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(view->itemActions(), (QList<QAction*>{view->addScriptAction(), view->removeScriptAction()}));

    // What the context menu shows: the view's visible actions.
    QStringList shown;
    // actions() also returns hidden actions. A separator is written as "-" so that its place in
    // the order is checked too.
    for (QAction* action : view->actions()) {
        if (action->isVisible())
            shown.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(shown, (QStringList{"Move up", "Move down", "-", "Add", "Remove"}));
    EXPECT_FALSE(view->collapseAction()->isVisible());
    EXPECT_FALSE(view->uncollapseAction()->isVisible());
    EXPECT_EQ(view->moveUpAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(view->moveDownAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_FALSE(view->addScriptAction()->icon().isNull());
    EXPECT_FALSE(view->removeScriptAction()->icon().isNull());

    // Any other model is set on the tree but is no scripts model.
    TreeViewScripts other;
    CommonTreeModel plain(nullptr);
    other.setModel(&plain);
    EXPECT_EQ(other.scriptsModel(), nullptr);
    EXPECT_EQ(other.model(), &plain);
    // Without a scripts model there is nowhere to insert, so the plain model must stay at 0 rows.
    other.insertScript();
    EXPECT_EQ(plain.rowCount(), 0);
}

TEST_F(TreeViewScriptsTest, SelectionDrivesRemoveAndTheNodeInformation)
{
    load({"alpha", "beta"});
    QSignalSpy information(view.get(), &BaseTreeView::setNodeInformation);

    // Nothing is current yet: the information is sent all the same, with a weak script pointer
    // that refers to nothing.
    view->updateActions();
    EXPECT_TRUE(view->addScriptAction()->isEnabled());
    EXPECT_FALSE(view->removeScriptAction()->isEnabled());
    ASSERT_FALSE(information.isEmpty());
    EXPECT_TRUE(information.last().first().value<BaseTreeView::NodeInformation>().script.expired());

    showActive();
    // Emptied so that the check after the click proves that the click itself sent information.
    information.clear();
    clickRow(1);
    EXPECT_TRUE(view->removeScriptAction()->isEnabled());
    EXPECT_TRUE(view->addScriptAction()->isEnabled());
    ASSERT_FALSE(information.isEmpty());
    const BaseTreeView::NodeInformation info = information.last().first().value<BaseTreeView::NodeInformation>();
    EXPECT_EQ(info.script.lock(), model->baseItem()->childAt(1)->script());
    // A script has no PLC, parameters or tables, so only the script field is filled.
    EXPECT_EQ(info.plc, nullptr);
    EXPECT_EQ(info.params, nullptr);
    EXPECT_TRUE(info.tables.isEmpty());

    // Up arrow moves to the first script.
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(information.last().first().value<BaseTreeView::NodeInformation>().script.lock(),
              model->baseItem()->childAt(0)->script());

    // Escape leaves no current script.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->removeScriptAction()->isEnabled());
    EXPECT_TRUE(information.last().first().value<BaseTreeView::NodeInformation>().script.expired());
}

TEST_F(TreeViewScriptsTest, AddInsertsNumberedScriptsThatAreNotSavedAtOnce)
{
    load({});
    view->addScriptAction()->trigger();
    view->addScriptAction()->trigger();
    // Numbering starts at 1 and takes the next number for each trigger.
    EXPECT_EQ(ids(), (QStringList{"script1", "script2"}));
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_TRUE(view->model()->index(1, 0).isValid());
    ASSERT_TRUE(model->baseItem()->childAt(0)->script());
    EXPECT_EQ(model->baseItem()->childAt(0)->kind(), int(ConfigurationItem::ScriptNode));
    // New scripts live only in the model at first; MoveDownShortcutSavesTheLibrary shows a move
    // writing them out.
    EXPECT_TRUE(yamlFiles().isEmpty());
    // Nothing became current.
    EXPECT_FALSE(view->currentIndex().isValid());
}

TEST_F(TreeViewScriptsTest, RemoveAsksFirstAndNoKeepsTheScript)
{
    load({"alpha", "beta"});
    showActive();
    clickRow(0);
    // One spy covers both answers: it must be empty after No and hold one signal after Yes.
    QSignalSpy changed(model.get(), &TreeModelScripts::scriptChanged);

    {
        // Answers the message box with No and records it. The block ends its life before the next
        // one is set up to answer Yes.
        ScopedPrompts prompts(QMessageBox::No);
        view->removeScriptAction()->trigger();
        ASSERT_EQ(prompts.boxes.size(), 1);
        const UserPrompts::Box& box = prompts.boxes.first();
        EXPECT_EQ(box.parent, view.get());
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.title, "Warning");
        EXPECT_EQ(box.text, "Are you sure to delete script? It cannot be undone.");
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        // With No as the default button, pressing Enter keeps the script.
        EXPECT_EQ(box.defaultButton, QMessageBox::No);
    }
    EXPECT_EQ(ids(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(yamlFiles(), (QStringList{"alpha.yaml", "beta.yaml"}));
    EXPECT_TRUE(changed.isEmpty());

    {
        ScopedPrompts prompts(QMessageBox::Yes);
        view->removeScriptAction()->trigger();
        EXPECT_EQ(prompts.boxes.size(), 1);
    }
    EXPECT_EQ(ids(), QStringList{"beta"});
    // Yes deletes the file along with the row.
    EXPECT_EQ(yamlFiles(), QStringList{"beta.yaml"});
    ASSERT_EQ(changed.size(), 1);
    // The signal carries the id of the removed script.
    EXPECT_EQ(changed.first().first().toString(), "alpha");
    // The remaining script became current.
    EXPECT_TRUE(view->removeScriptAction()->isEnabled());
}

TEST_F(TreeViewScriptsTest, RemoveWithoutCurrentScriptAsksNothing)
{
    load({"alpha"});
    // The answer is Yes on purpose: if a box did come up, the script would be removed and both
    // checks below would fail.
    ScopedPrompts prompts(QMessageBox::Yes);
    view->removeScript();
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(ids(), QStringList{"alpha"});
}

TEST_F(TreeViewScriptsTest, MoveDownShortcutSavesTheLibrary)
{
    load({"alpha", "beta"});
    view->addScriptAction()->trigger();
    // Makes sure script1 is not on disk yet, so that its file can only come from the move.
    ASSERT_FALSE(QFileInfo::exists(folder + "script1.yaml"));
    showActive();
    clickRow(0);

    QTest::keyClick(view.get(), Qt::Key_W, Qt::ControlModifier);

    EXPECT_EQ(ids(), (QStringList{"beta", "alpha", "script1"}));
    // The move concerns alpha and beta only, yet script1.yaml appears as well: the whole library
    // is saved, not just the moved scripts.
    EXPECT_EQ(yamlFiles(), (QStringList{"alpha.yaml", "beta.yaml", "script1.yaml"}));
    // The moved script stays current.
    EXPECT_EQ(view->currentItem(), model->baseItem()->childAt(1));

    // Works without another click only because alpha stayed current at row 1; it goes back to row
    // 0.
    QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ids(), (QStringList{"alpha", "beta", "script1"}));
}

TEST_F(TreeViewScriptsTest, AScriptChangeRefreshesTheActions)
{
    load({"alpha"});
    showActive();
    clickRow(0);
    QSignalSpy information(view.get(), &BaseTreeView::setNodeInformation);
    // The text is changed on the script itself, not through the view, so the information can only
    // come from the change being passed on to the view.
    model->baseItem()->childAt(0)->script()->setText("edited");
    ASSERT_FALSE(information.isEmpty());
    EXPECT_EQ(information.last().first().value<BaseTreeView::NodeInformation>().script.lock(),
              model->baseItem()->childAt(0)->script());

    // Editing the current script adds and removes no rows.
    view->editScript();
    EXPECT_EQ(ids(), QStringList{"alpha"});
}

} // namespace
