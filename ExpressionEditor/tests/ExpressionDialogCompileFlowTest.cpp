// The window as a user drives it: Check syntax with the real compiler, the
// Messages panel, and a double-click on an error.

#include "NativeScriptObject.h"
#include "ExpressionDialog.h"
#include "ExpressionDialogTestSupport.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "native/CodeGeneratorLLVM.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/PascalWrapper.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>

#include <memory>

namespace {

// Fixture that shows a non-modal window on a script with a syntax error, backed by a wrapper for a
// temporary project. The dialog is declared last and so destroyed first, while the script and
// wrapper it was given still exist; the project directory outlasts them all.
class ExpressionDialogCompileFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        wrapper = nativeScriptObject(project);

        dialog = std::make_unique<ExpressionDialog>(false);
        dialog->setPascalWrapper(wrapper.get());
        dialog->setRemoteTargets(QStringLiteral("flow1"), {}, 0);
        dialog->setEditedScript(&script);
        dialog->setTitle(QStringLiteral("Script editor"));
        dialog->showEditor();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QStringList lines() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->messagesList->count(); ++i)
            texts << dialog->messagesList->item(i)->text();
        return texts;
    }

    // Title of the current tab of the bottom dock group.
    QString frontDock() const
    {
        // Qt creates the tab bars of docked panels itself, so the right one is found by its
        // Messages tab. The result is empty when no bar has such a tab.
        for (QTabBar* bar : dialog->findChildren<QTabBar*>()) {
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->tabText(i) == QStringLiteral("Messages"))
                    return bar->tabText(bar->currentIndex());
            }
        }
        return QString();
    }

    QTemporaryDir project;
    std::unique_ptr<PascalWrapper> wrapper;
    // The sixth line, "x := x + ;", lacks its right operand and is what the check has to report.
    DialogScript script{QStringLiteral("Bad"),
                        QStringLiteral("PROGRAM bad\nVAR\n  x : INT;\nEND_VAR\n  x := 1;\n  x := x + ;\nEND_PROGRAM\n")};
    std::unique_ptr<ExpressionDialog> dialog;
};

TEST_F(ExpressionDialogCompileFlow, FailedCheckListsErrorsAndDoubleClickGoesThere)
{
    // Another panel is put in front first; otherwise finding Messages in front later would prove
    // nothing.
    dialog->functionHelpDock->raise();
    ASSERT_EQ(frontDock(), QStringLiteral("Function help"));
    dialog->checkSyntaxButton->click();
    // The summary comes last, so its arrival means the list is complete. While the list is empty,
    // value(-1) yields an empty string and the wait goes on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lines().value(lines().size() - 1).startsWith(QStringLiteral("Errors!!! Count Errors: ")); },
        20000));
    QCoreApplication::processEvents();
    ASSERT_GE(lines().size(), 2) << lines().join('\n').toStdString();

    // The Messages panel is the one in front now.
    EXPECT_EQ(frontDock(), QStringLiteral("Messages"));

    const QRegularExpression position(QStringLiteral("^(\\d+):(\\d+): "));
    const QRegularExpressionMatch match = position.match(lines().first());
    ASSERT_TRUE(match.hasMatch()) << lines().first().toStdString();
    const int line = match.captured(1).toInt();
    const int column = match.captured(2).toInt();

    ScriptRedactorSci* editor = dialog->scriptTabs->editors.first();
    // The cursor starts at the top so that a jump to the error can be told from no movement.
    editor->setCursorPosition(0, 0);
    QListWidgetItem* first = dialog->messagesList->item(0);
    const QRect rect = dialog->messagesList->visualItemRect(first);
    // A user's double-click begins with a single click, so both are sent to the viewport, which
    // receives the list's mouse events.
    QTest::mouseClick(dialog->messagesList->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(dialog->messagesList->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    int cursorLine = -1, cursorColumn = -1;
    editor->getCursorPosition(&cursorLine, &cursorColumn);
    EXPECT_EQ(cursorLine, line - 1);
    EXPECT_EQ(cursorColumn, column - 1);

    const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/script_editor_failed_compile.png")));
}

} // namespace
