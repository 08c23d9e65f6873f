/*
 * Drives the script editor window through its widgets and slots and checks the effect on in-memory
 * scripts. The fixture's open() builds a window on one script; non-modal windows are shown at
 * once, while modal ones block in showEditor(), so their steps are queued on a timer beforehand.
 * Closing, saving and rejecting are judged by the stored text, the result field and the number of
 * question boxes. Tests outside the fixture cover the translated texts and the helper that lowers
 * text outside quotes.
 */
#include "CompileThreads.h"
#include "ExpressionDialog.h"
#include "ExpressionDialogTestSupport.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "script/PascalWrapper.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

namespace {

QStringList tabTitles(const QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

QStringList visibleDocks(const ExpressionDialog& dialog)
{
    QStringList names;
    for (QDockWidget* dock : dialog.findChildren<QDockWidget*>()) {
        // A docked panel lying behind another tab still counts as visible here, which is why a
        // window with all panels tabified lists all five.
        if (dock->isVisible())
            names << dock->objectName();
    }
    // Sorting frees the result from child order, so expected lists are written alphabetically.
    names.sort();
    return names;
}

// Fixture whose window borrows the wrapper and both scripts. The dialog is declared last so that
// it is destroyed before them.
class ExpressionDialogTest : public ::testing::Test
{
protected:
    void open(bool modal = false)
    {
        dialog = std::make_unique<ExpressionDialog>(modal);
        dialog->setPascalWrapper(&wrapper);
        dialog->setEditedScript(&main);
        dialog->setTitle(QStringLiteral("Script editor"));
        // showEditor() on a modal window does not return until its loop ends, so a modal test
        // calls it itself after queuing what should happen inside.
        if (!modal) {
            dialog->showEditor();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        }
    }
    // value() gives a null pointer for an index past the end, which tests can assert on instead of
    // crashing.
    ScriptRedactorSci* editor(int index) const { return dialog->scriptTabs->editors.value(index); }

    PascalWrapper wrapper;
    DialogScript main{QStringLiteral("Pump"), QStringLiteral("x := 1;\n")};
    DialogScript second{QStringLiteral("Valve"), QStringLiteral("y := 2;\n")};
    std::unique_ptr<ExpressionDialog> dialog;
};

TEST_F(ExpressionDialogTest, NonModalWindowHasRunButtonsAllTabsAndDocks)
{
    open(false);
    EXPECT_EQ(dialog->size(), QSize(800, 500));
    EXPECT_TRUE(dialog->runButton->isVisible());
    EXPECT_TRUE(dialog->stepButton->isVisible());
    EXPECT_TRUE(dialog->stepOverButton->isVisible());
    EXPECT_FALSE(dialog->remoteDebugButton->isVisible());
    EXPECT_FALSE(dialog->buildAsmCheck->isChecked());
    EXPECT_EQ(dialog->runButton->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(dialog->stepButton->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(tabTitles(dialog->listTabs),
              (QStringList{"operators", "functions", "classes", "samples"}));
    // tabifiedDockWidgets() leaves out the dock it is asked about, so five docks in one area give
    // the 4 expected below.
    EXPECT_EQ(dialog->docks.size(), 5);
    EXPECT_EQ(visibleDocks(*dialog),
              (QStringList{"_errosWidget", "_functionHelpView", "_stackView", "_standardOutput",
                           "_variableView"}));
    // Tabified: every panel shares the Messages area.
    EXPECT_EQ(dialog->tabifiedDockWidgets(dialog->messagesDock).size(), 4);
    EXPECT_EQ(dialog->messagesList->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(dialog->messagesList->font().pointSize(), 10);

    // The word list starts visible, so one click on its button has to hide it.
    dialog->wordListButton->click();
    EXPECT_FALSE(dialog->listTabs->isVisible());
}

TEST_F(ExpressionDialogTest, ModalWindowShowsOnlyMessagesAndHelpAndLeavesOnReject)
{
    open(true);
    // The window is not shown yet, when isVisible() would be false for every child. isHidden()
    // tells whether the button itself was hidden.
    EXPECT_TRUE(dialog->runButton->isHidden());
    EXPECT_TRUE(dialog->stepButton->isHidden());
    EXPECT_TRUE(dialog->stepOverButton->isHidden());
    EXPECT_EQ(tabTitles(dialog->listTabs), (QStringList{"operators", "functions", "variables"}));

    QStringList shown;
    bool stillOpenAfterReject = false;
    // Queued before showEditor() and run by its event loop. reject() has to come back to this
    // callback, which the flag after it records.
    QTimer::singleShot(0, [&] {
        shown = visibleDocks(*dialog);
        dialog->reject();
        stillOpenAfterReject = true;
    });
    // The result is preset to 1 so that a return value of 0 can only come from the reject.
    dialog->result = 1;
    EXPECT_EQ(dialog->showEditor(), 0);
    EXPECT_TRUE(stillOpenAfterReject);
    // Rejecting ends the loop but leaves the window on screen; okClicked() below also hides it.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(shown, (QStringList{"_errosWidget", "_functionHelpView"}));

    // OK saves, closes and leaves the loop with 1.
    QTimer::singleShot(0, [&] {
        editor(0)->setText(QStringLiteral("_Result:=3;"));
        dialog->okClicked();
    });
    EXPECT_EQ(dialog->showEditor(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(main.stored, QStringLiteral("_Result:=3;"));
}

TEST_F(ExpressionDialogTest, TitleFollowsCurrentTabAndModifiedState)
{
    open(false);
    ASSERT_NE(editor(0), nullptr);
    const QString caption = dialog->scriptTabs->tabText(0);
    ASSERT_FALSE(caption.isEmpty());
    // Sets the flag on the editors directly, so the title can be tested from a known state without
    // any edit.
    auto setModified = [&](bool modified) {
        for (ScriptRedactorSci* e : dialog->scriptTabs->editors)
            e->modified = modified;
    };

    setModified(false);
    dialog->setTitle(QStringLiteral("T"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("T — ") + caption);

    // Typing reaches the title through the tabs' signal.
    editor(0)->insert(QStringLiteral("y := 2;\n"));
    // The title may be updated after insert() has returned, so the test waits for the star instead
    // of reading it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->windowTitle().endsWith(QStringLiteral(" *")); }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("T — ") + caption + QStringLiteral(" *"));

    // A tab caption's own modified mark is not doubled.
    dialog->scriptTabs->setTabText(0, caption + QStringLiteral(" *"));
    dialog->setTitle(QStringLiteral("T"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("T — ") + caption + QStringLiteral(" *"));

    // Without any tab only the base title is left.
    dialog->scriptTabs->clear();
    dialog->setTitle(QStringLiteral("Bare"));
    // The star is still expected without a tab, as the text typed above was never saved.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bare *"));
}

TEST_F(ExpressionDialogTest, ClosingUnchangedAsksNothing)
{
    open(false);
    QSignalSpy closed(dialog.get(), &ExpressionDialog::windowClosed);
    // The answerer would press Save on any box that came up, so a count of 0 shows that none did.
    MessageBoxAnswerer answerer(QMessageBox::Save);
    dialog->close();
    EXPECT_EQ(answerer.count, 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    for (QDockWidget* dock : dialog->docks)
        EXPECT_FALSE(dock->isVisible());
}

TEST_F(ExpressionDialogTest, ClosingWithTwoChangedTabsAsksOnce)
{
    struct Case
    {
        QMessageBox::StandardButton answer;
        bool written;
    };
    // Save has to write both scripts and No neither, after a single question for the whole window.
    for (const Case& c : {Case{QMessageBox::Save, true}, Case{QMessageBox::No, false}}) {
        // The Save case leaves "x := 10;" and "y := 20;" stored, so both scripts are put back
        // before the next case.
        main.stored = QStringLiteral("x := 1;\n");
        second.stored = QStringLiteral("y := 2;\n");
        open(false);
        dialog->scriptTabs->addScript(&second);
        ASSERT_EQ(dialog->scriptTabs->editors.size(), 2);
        editor(0)->setText(QStringLiteral("x := 10;\n"));
        editor(1)->setText(QStringLiteral("y := 20;\n"));

        MessageBoxAnswerer answerer(c.answer);
        dialog->close();
        EXPECT_EQ(answerer.count, 1);
        EXPECT_EQ(answerer.title, QStringLiteral("Saving changes"));
        EXPECT_EQ(answerer.text, QStringLiteral("Save script changes?"));
        EXPECT_EQ(answerer.defaultButton, QMessageBox::Save);
        // With Save the text matches and written is true; with No the store still holds "x := 1;",
        // the comparison is false and so is written.
        EXPECT_EQ(main.stored == QStringLiteral("x := 10;\n"), c.written);
        EXPECT_EQ(second.stored == QStringLiteral("y := 20;\n"), c.written);
        EXPECT_FALSE(dialog->isVisible());
        // The window goes now, so the next open() does not build a second one while this still
        // exists.
        dialog.reset();
    }
}

TEST_F(ExpressionDialogTest, ScriptDeletedClosesWithoutQuestionOnce)
{
    open(false);
    editor(0)->setText(QStringLiteral("changed"));
    // The text has been changed, so an ordinary close would ask; the count of 0 below shows that a
    // deleted script skips the question.
    MessageBoxAnswerer answerer(QMessageBox::No);
    dialog->scriptDeleted();
    EXPECT_EQ(answerer.count, 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->scriptDeletedFlag);
    EXPECT_EQ(main.stored, QStringLiteral("x := 1;\n"));

    // The flag is spent: the next close asks again.
    dialog->show();
    // The editor still holds the unsaved "changed", which is what makes this ordinary close ask.
    dialog->close();
    EXPECT_EQ(answerer.count, 1);
}

TEST_F(ExpressionDialogTest, UndoRedoShortcutsNeedExactlyControl)
{
    open(false);
    ScriptRedactorSci* e = editor(0);
    ASSERT_NE(e, nullptr);
    const QString before = e->text();
    e->insert(QStringLiteral("abc"));
    const QString after = e->text();
    ASSERT_NE(before, after);

    // Keys are sent to the window, not the editor, so its own shortcut handling is tested. An
    // added Shift or Alt must leave the text as it was.
    QTest::keyClick(dialog.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e->text(), after);
    QTest::keyClick(dialog.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->text(), before);
    QTest::keyClick(dialog.get(), Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e->text(), before);
    QTest::keyClick(dialog.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(e->text(), after);

    // Buttons do the same; with no current editor nothing happens.
    dialog->undoButton->click();
    // The button undoes the same insertion that the keys undid and redid, so before and after
    // serve again.
    EXPECT_EQ(e->text(), before);
    dialog->redoButton->click();
    EXPECT_EQ(e->text(), after);
}

TEST_F(ExpressionDialogTest, SaveButtonWritesBackAndSetsResult)
{
    open(false);
    editor(0)->setText(QStringLiteral("x := 5;\n"));
    // Saving sets the result to 1 but does not close the window.
    dialog->savebtnClicked();
    EXPECT_EQ(dialog->result, 1);
    EXPECT_EQ(main.stored, QStringLiteral("x := 5;\n"));
    EXPECT_TRUE(dialog->isVisible());
    // reject() outside a modal loop only puts the result back to 0; the text already saved is not
    // undone.
    dialog->reject();
    EXPECT_EQ(dialog->result, 0);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ExpressionDialogTest, UpdateOutputsShowsProgramOutputAndDiagnostics)
{
    open(false);
    dialog->programOutput = QStringLiteral("Hello, world!\n");
    dialog->runDiagnostics = QStringLiteral("Unknown extern x");
    dialog->functionHelpDock->raise();
    emit dialog->updateOutputsSig();
    // The lists may be filled after emit returns, so the test waits for the message before reading
    // either panel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->messagesList->count() == 1; }));
    EXPECT_EQ(dialog->outputEdit->toPlainText(), QStringLiteral("Hello, world!\n"));
    EXPECT_EQ(dialog->messagesList->item(0)->text(), QStringLiteral("Unknown extern x"));
}

TEST_F(ExpressionDialogTest, VariableDoubleClickInsertsOnlyFromValueColumn)
{
    open(false);
    // Column 0 stands for the name and column 1 for the value. The texts sit under Qt::UserRole,
    // the role the slot reads for the insertion.
    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 0), QStringLiteral("name"), Qt::UserRole);
    model.setData(model.index(0, 1), QStringLiteral("pump.speed"), Qt::UserRole);
    ScriptRedactorSci* e = editor(0);
    e->setCursorPosition(0, 0);
    const QString before = e->text();

    dialog->tableViewClick(model.index(0, 0));
    EXPECT_EQ(e->text(), before);
    dialog->tableViewClick(model.index(0, 1));
    // The cursor was set to the very start, so the inserted text comes before everything else.
    EXPECT_EQ(e->text(), QStringLiteral("pump.speed") + before);
}

TEST_F(ExpressionDialogTest, DestroyingAnIdleWindowStopsItsWorker)
{
    open(false);
    // QPointer turns null when its object is deleted, so it can still be asked after the window is
    // gone.
    QPointer<CompileThreads> worker = dialog->compileWorker;
    ASSERT_FALSE(worker.isNull());
    EXPECT_EQ(worker->thread(), &dialog->compileThread);
    EXPECT_TRUE(dialog->compileThread.isRunning());
    // No event loop runs between the reset and the check, so the worker must already be deleted
    // when the window's destructor returns.
    dialog.reset();
    EXPECT_TRUE(worker.isNull());
}

TEST(ExpressionDialogTranslation, WindowTextsComeFromTheTranslationModule)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/ExpressionEditor/ExpressionEditorDialog.qm")));
    // The translator is installed only while the window is built, so the texts checked below are
    // those chosen during construction.
    QCoreApplication::installTranslator(&translator);
    ExpressionDialog dialog(true);
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Редактор выражений"));
    EXPECT_EQ(dialog.messagesDock->windowTitle(), QStringLiteral("Сообщения"));
    EXPECT_EQ(dialog.checkSyntaxButton->toolTip(), QStringLiteral("Проверить синтаксис"));
    // In a modal window the third list tab, index 2, is the variables tab.
    EXPECT_EQ(tabTitles(dialog.listTabs).value(2), QStringLiteral("переменные"));
}

TEST(LowerOutsideQuotes, LowersOnlyOutsideLiterals)
{
    // A doubled quote closes the literal and opens it again, so 'It''S' stays whole and only X and
    // Y change. An unclosed quote protects the text up to the end, and in 'A'B'C'D only B and D
    // lie outside.
    const std::pair<const char*, const char*> cases[] = {
        {"A := 'Hello' + B", "a := 'Hello' + b"},
        {"X:='It''S'+Y", "x:='It''S'+y"},
        {"'OPEN", "'OPEN"},
        {"NO QUOTES", "no quotes"},
        {"", ""},
        {"'A'B'C'D", "'A'b'C'd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowerOutsideQuotes(QString::fromUtf8(c.first)), QString::fromUtf8(c.second)) << c.first;
}

} // namespace
