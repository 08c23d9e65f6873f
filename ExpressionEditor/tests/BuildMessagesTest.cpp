/*
 * Checks how ExpressionDialog turns compiler messages and run diagnostics into rows with text,
 * icon and position, and how it jumps from a row to the script. The compile tests put messages
 * into the wrapper, the run test sets runDiagnostics; both call checkErrorList and then let the
 * event loop run, since the rows arrive through queued signals. goToError is then called on
 * finished rows to check tab and cursor. The fixture keeps three scripts open, and the expected
 * tabs depend on that number.
 */
#include "ExpressionDialog.h"
#include "ExpressionDialogTestSupport.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "ast/CodeMessageList.h"
#include "script/PascalWrapper.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

class BuildMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = std::make_unique<ExpressionDialog>(false);
        dialog->setPascalWrapper(&wrapper);
        dialog->setEditedScript(&main);
        dialog->showEditor();
        dialog->scriptTabs->addScript(&second);
        dialog->scriptTabs->addScript(&third);
        // A fatal failure here keeps the test body from running, so the tests can index tabs 0 to
        // 2 without checking.
        ASSERT_EQ(dialog->scriptTabs->editors.size(), 3);
        // What showing queued (a list clear) must land before the tests fill the list.
        QCoreApplication::processEvents();
        dialog->messagesList->clear();
    }

    QStringList lines() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->messagesList->count(); ++i)
            texts << dialog->messagesList->item(i)->text();
        return texts;
    }
    // Runs the event loop until the row count matches, or returns false on timeout. It returns at
    // once if the old rows already number count, so tests with leftover rows wait for a text
    // instead.
    bool waitForLines(int count) const
    {
        return QTest::qWaitFor([&] { return dialog->messagesList->count() == count; });
    }
    // Copies of one QIcon share a cache key, so equal keys mean that the row shows that very icon
    // of the dialog.
    qint64 iconKey(int row) const { return dialog->messagesList->item(row)->icon().cacheKey(); }

    // Members are destroyed in reverse order: dialog, declared last, goes first, while the wrapper
    // and scripts it was given by pointer still exist.
    PascalWrapper wrapper;
    DialogScript main{QStringLiteral("Main"), QStringLiteral("a := 1;\nb := 2;\n")};
    DialogScript second{QStringLiteral("Second"), QStringLiteral("c := 3;\n")};
    DialogScript third{QStringLiteral("Third"), QStringLiteral("d := 4;\ne := 5;\nf := 6;\n")};
    std::unique_ptr<ExpressionDialog> dialog;
};

TEST_F(BuildMessagesTest, CleanCompileLeavesOneInfoLineAndNoRaise)
{
    // There is one row before and one after the compile, so the wait below watches for this text
    // to go away.
    dialog->addMessageItem(true, 0, QStringLiteral("stale line"));
    QSignalSpy raised(dialog.get(), &ExpressionDialog::dock_errosWidgetRaiseSig);

    EXPECT_TRUE(dialog->checkErrorList(ExpressionDialog::CheckCompile));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().value(0) != QStringLiteral("stale line"); }));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("All correct. Count Warnings: 0")});
    // Two null icons have equal keys as well, so the next comparison needs a loaded icon to mean
    // anything.
    EXPECT_FALSE(dialog->goodIcon.isNull());
    EXPECT_EQ(iconKey(0), dialog->goodIcon.cacheKey());
    EXPECT_EQ(raised.count(), 0);
}

TEST_F(BuildMessagesTest, ErrorsAndWarningsInOrderThenSummaryAndRaise)
{
    // The arguments are record index, line and column. A row shows line and column as they are, so
    // (0, 12, 5) becomes "12:5: ..."; the record index is not in the text.
    wrapper.messages().addError(SourcePosition(0, 12, 5), QStringLiteral("Unknown ident q"));
    wrapper.messages().addWarning(SourcePosition(1, 1, 1), QStringLiteral("Unused r"));
    wrapper.messages().addError(SourcePosition(2, 3, 7), QStringLiteral("Expected ;"));
    QSignalSpy raised(dialog.get(), &ExpressionDialog::dock_errosWidgetRaiseSig);

    EXPECT_FALSE(dialog->checkErrorList(ExpressionDialog::CheckCompile));
    // Three messages and the summary. They keep the order in which they were added, not sorted by
    // severity, and the summary counts the two errors without the warning.
    ASSERT_TRUE(waitForLines(4));
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("12:5: Unknown ident q"), QStringLiteral("1:1: Unused r"),
                                    QStringLiteral("3:7: Expected ;"),
                                    QStringLiteral("Errors!!! Count Errors: 2")}));
    EXPECT_EQ(iconKey(0), dialog->errorIcon.cacheKey());
    EXPECT_EQ(iconKey(1), dialog->warningIcon.cacheKey());
    EXPECT_EQ(iconKey(3), dialog->errorIcon.cacheKey());
    EXPECT_EQ(dialog->messagesList->currentRow(), 3);
    // The dock is raised once for the whole check, not once per error.
    EXPECT_EQ(raised.count(), 1);

    // Warnings alone still count as correct.
    wrapper.messages().clear();
    wrapper.messages().addWarning(SourcePosition(0, 2, 1), QStringLiteral("w1"));
    wrapper.messages().addWarning(SourcePosition(0, 3, 1), QStringLiteral("w2"));
    EXPECT_TRUE(dialog->checkErrorList(ExpressionDialog::CheckCompile));
    // Row 2 still reads "3:7: Expected ;" until the new rows arrive, so the wait is for the new
    // summary in that place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().value(2) == QStringLiteral("All correct. Count Warnings: 2"); }));
    EXPECT_EQ(dialog->messagesList->count(), 3);
}

TEST_F(BuildMessagesTest, MessagePositionMapsToTabLineAndColumn)
{
    // Message lines and columns count from 1, the editor's from 0. With three tabs the tab is 2 -
    // pos, so record 2 belongs to tab 0; pos -1 goes to tab 0 too.
    struct Case
    {
        int pos;
        int line;
        int column;
        int tab;
    };
    // Records run last tab first, so record 0 is the last tab.
    const Case cases[] = {{0, 1, 1, 2}, {2, 2, 3, 0}, {1, 1, 4, 1}, {-1, 2, 2, 0}};
    for (const Case& c : cases)
        wrapper.messages().addError(SourcePosition(c.pos, c.line, c.column), QStringLiteral("m"));
    dialog->checkErrorList(ExpressionDialog::CheckCompile);
    // Four errors and the summary.
    ASSERT_TRUE(waitForLines(5));

    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row);
        QListWidgetItem* item = dialog->messagesList->item(row++);
        // The three user roles hold the zero-based line, the zero-based column and the tab: the
        // first case, {0, 1, 1, 2}, is stored as 0, 0, 2.
        EXPECT_EQ(item->data(Qt::UserRole).toInt(), c.line - 1);
        EXPECT_EQ(item->data(Qt::UserRole + 1).toInt(), c.column - 1);
        EXPECT_EQ(item->data(Qt::UserRole + 2).toInt(), c.tab);

        dialog->goToError(item);
        ScriptRedactorSci* editor = dialog->scriptTabs->editors.at(c.tab);
        EXPECT_EQ(dialog->scriptTabs->currentWidget(), dialog->scriptTabs->pages.at(c.tab));
        // The -1 values make the checks fail if getCursorPosition writes nothing.
        int line = -1, column = -1;
        editor->getCursorPosition(&line, &column);
        EXPECT_EQ(line, c.line - 1);
        EXPECT_EQ(column, c.column - 1);
    }
}

TEST_F(BuildMessagesTest, LinesWithoutPositionOrOutsideTabs)
{
    // A record index past the tabs: double-click changes nothing.
    wrapper.messages().addError(SourcePosition(7, 2, 2), QStringLiteral("far"));
    dialog->checkErrorList(ExpressionDialog::CheckCompile);
    ASSERT_TRUE(waitForLines(2));
    // Tab 1 is neither first nor last, so a jump to either end would be noticed.
    dialog->scriptTabs->setCurrentWidget(dialog->scriptTabs->pages.at(1));
    dialog->goToError(dialog->messagesList->item(0));
    EXPECT_EQ(dialog->scriptTabs->currentWidget(), dialog->scriptTabs->pages.at(1));

    // The summary line carries no data: start of the first tab.
    dialog->scriptTabs->editors.at(0)->setCursorPosition(1, 3);
    dialog->goToError(dialog->messagesList->item(1));
    EXPECT_EQ(dialog->scriptTabs->currentWidget(), dialog->scriptTabs->pages.at(0));
    int line = -1, column = -1;
    dialog->scriptTabs->editors.at(0)->getCursorPosition(&line, &column);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 0);

    // There is nothing to compare here; the check is that a null item is accepted.
    dialog->goToError(nullptr);
}

TEST_F(BuildMessagesTest, RunDiagnosticsBecomeErrorLines)
{
    dialog->addMessageItem(true, 2, QStringLiteral("kept"));
    QSignalSpy raised(dialog.get(), &ExpressionDialog::dock_errosWidgetRaiseSig);

    // Empty diagnostics count as success and leave the list and the dock alone.
    dialog->runDiagnostics.clear();
    EXPECT_TRUE(dialog->checkErrorList(ExpressionDialog::CheckRun));
    // Delivers anything queued, so that an unwanted clear would show up in the comparison below.
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(raised.count(), 0);

    // Both line endings split the text and the blank line is dropped, leaving two rows. A run
    // check adds no summary.
    dialog->runDiagnostics = QStringLiteral("Extern x not found\r\n\r\nExtern y not found\n");
    EXPECT_FALSE(dialog->checkErrorList(ExpressionDialog::CheckRun));
    // A count of 2 could also be the old row plus one new one, so the old row has to be gone
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().value(0) != QStringLiteral("kept"); }));
    ASSERT_TRUE(waitForLines(2));
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Extern x not found"), QStringLiteral("Extern y not found")}));
    EXPECT_EQ(iconKey(1), dialog->errorIcon.cacheKey());
    EXPECT_EQ(raised.count(), 1);

    // Unknown check kinds do nothing.
    EXPECT_TRUE(dialog->checkErrorList(static_cast<ExpressionDialog::TCheck>(5)));
}

TEST_F(BuildMessagesTest, WorkerThreadReportsThroughQueuedSignalsInOrder)
{
    // Twenty messages make a change of order on the way between the threads likely to show.
    for (int i = 1; i <= 20; ++i)
        wrapper.messages().addError(SourcePosition(0, i, 1), QStringLiteral("e%1").arg(i));
    dialog->compileTexts = QStringList{QStringLiteral("x\ny"), QString(), QStringLiteral("z")};
    QMap<int, QList<int>> offsetsSeen;
    // With the dialog as context the lambda runs on the dialog's thread, so offsetsSeen needs no
    // lock.
    QObject::connect(dialog.get(), &ExpressionDialog::printBuildMessageSig, dialog.get(),
            [&](bool, QMap<int, QList<int>> offsets, AST::CodeMessage) { offsetsSeen = offsets; });

    // Written by the worker, read here after it ended: Qt's wait on a thread
    // is not seen by ThreadSanitizer, the atomic is.
    std::atomic<bool> result{true};
    std::unique_ptr<QThread> worker(
        QThread::create([&] { result = dialog->checkErrorList(ExpressionDialog::CheckCompile); }));
    worker->start();
    // The GUI thread is blocked here and delivers nothing, so the worker must be able to finish
    // without waiting for its rows to be shown.
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_FALSE(result);
    ASSERT_TRUE(waitForLines(21));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lines().at(i), QStringLiteral("%1:1: e%1").arg(i + 1));
    EXPECT_EQ(lines().last(), QStringLiteral("Errors!!! Count Errors: 20"));
    // Offsets come from the texts taken before the compile.
    EXPECT_EQ(offsetsSeen.value(0), (QList<int>{0, 2}));
    // An empty text still has one line, starting at offset 0, while "x\ny" has lines starting at 0
    // and 2.
    EXPECT_EQ(offsetsSeen.value(1), (QList<int>{0}));
    EXPECT_EQ(offsetsSeen.value(2), (QList<int>{0}));
}

TEST_F(BuildMessagesTest, ShowLogTogglesTheList)
{
    dialog->messagesDock->show();
    dialog->messagesDock->raise();
    // A dock that is tabbed behind another hides its contents, so the list is checked only once
    // the raise has taken effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->messagesList->isVisible(); }));
    ASSERT_TRUE(dialog->messagesList->isVisible());
    // Only the list is toggled; the dock around it stays visible.
    dialog->showLog();
    EXPECT_FALSE(dialog->messagesList->isVisible());
    EXPECT_TRUE(dialog->messagesDock->isVisible());
    dialog->showLog();
    EXPECT_TRUE(dialog->messagesList->isVisible());
}

} // namespace
