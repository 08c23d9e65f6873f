// The expression line edit: its button, the modal window it opens on its own
// text, ownership of what it creates, and the cell editor factory.

#include "ExpressionDialog.h"
#include "ExpressionEditorWidget.h"
#include "ExpressionEditorWidgetFactory.h"
#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "native/CodeGeneratorLLVM.h"
#include "runtime/FunctionSignatureCatalog.h"

#include <ExtQVariant.h>
#include <TableDelegate.h>
#include <script/PascalWrapper.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Runs `inside` once the modal window is showing, then closes it.
void whileShown(ExpressionDialog* window, std::function<void()> inside)
{
    // Must be called before the action that opens the window, since that action blocks until the
    // window closes. With the window as context, the timer is dropped if the window is destroyed
    // first.
    QTimer::singleShot(0, window, [window, inside] {
        if (QTest::qWaitForWindowExposed(window))
            inside();
        // The callback may have closed the window already, for example with okClicked(); otherwise
        // it is closed here so that the blocked caller can go on.
        if (window->isVisible())
            window->close();
    });
}

// Fixture with one wrapper and one modal window that the line edits of a test share, as the cells
// of a table would. The wrapper's project directory is an empty string.
class ExpressionLineEditTest : public ::testing::Test
{
protected:
    PascalWrapper wrapper{[] { return QString(); }};
    ExpressionDialog window{true};
};

TEST_F(ExpressionLineEditTest, CreatesAndDeletesOnlyWhatItWasNotGiven)
{
    // Two null arguments make the widget create its own script object and window, connect them to
    // each other and delete them with itself.
    auto own = std::make_unique<ExpressionEditorWidget>(nullptr, nullptr);
    ASSERT_NE(own->scriptObject, nullptr);
    ASSERT_NE(own->editorWindow, nullptr);
    EXPECT_TRUE(own->ownsScriptObject);
    EXPECT_TRUE(own->ownsEditorWindow);
    EXPECT_TRUE(own->editorWindow->modal);
    EXPECT_EQ(own->editorWindow->parent(), nullptr);
    EXPECT_EQ(own->editorWindow->pascalWrapper, own->scriptObject);
    EXPECT_EQ(own->scriptObject->compileMode(), 2);
    EXPECT_TRUE(own->scriptObject->projectDirectory().isEmpty());
    // The window has no parent, so nothing but the widget's destructor would delete it; the
    // guarded pointer shows that it does.
    QPointer<ExpressionDialog> ownWindow(own->editorWindow);
    own.reset();
    EXPECT_TRUE(ownWindow.isNull());

    // The mode is set to 0 first so that the 2 seen below must come from the widget's constructor.
    wrapper.setCompileMode(0);
    {
        ExpressionEditorWidget given(&wrapper, &window);
        EXPECT_FALSE(given.ownsScriptObject);
        EXPECT_FALSE(given.ownsEditorWindow);
        EXPECT_EQ(given.scriptObject, &wrapper);
        EXPECT_EQ(given.editorWindow, &window);
        EXPECT_EQ(wrapper.compileMode(), 2);
        EXPECT_FALSE(given.editedIndex.isValid());
        // The button does not exist until createButton() is called.
        EXPECT_EQ(given.editorButton, nullptr);
    }
    // Both still usable.
    wrapper.setCompileMode(1);
    EXPECT_EQ(wrapper.compileMode(), 1);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ExpressionLineEditTest, ButtonSitsAtTheRightEndAndTextNeverRunsUnderIt)
{
    ExpressionEditorWidget edit(&wrapper, &window);
    edit.createButton();
    QPushButton* button = edit.editorButton;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parent(), &edit);
    EXPECT_EQ(button->text(), ".....");
    EXPECT_EQ(button->toolTip(), "Open the expression editor");
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    // The button is exactly as wide as its dots in its own font, and the right text margin
    // reserves that same width, so text stops where the button starts.
    const int width = QFontMetrics(button->font()).horizontalAdvance(".....");
    EXPECT_EQ(button->minimumWidth(), width);
    EXPECT_EQ(button->maximumWidth(), width);
    EXPECT_EQ(edit.textMargins(), QMargins(0, 0, width, 0));
    EXPECT_EQ(edit.layout(), edit.buttonLayout);
    EXPECT_EQ(edit.buttonLayout->spacing(), 0);
    EXPECT_EQ(edit.buttonLayout->contentsMargins(), QMargins(0, 0, 0, 0));

    edit.resize(300, 24);
    // 200 characters are far wider than 300 pixels, so the button's place is checked with
    // overflowing text.
    edit.setText(QString(200, QLatin1Char('x')));
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    EXPECT_EQ(button->geometry().right(), edit.rect().right());
}

TEST_F(ExpressionLineEditTest, ButtonAndDoubleClickOpenTheWindowOnTheLineEditsText)
{
    ExpressionEditorWidget edit(&wrapper, &window);
    edit.createButton();
    edit.setText("a + 1");
    EXPECT_EQ(edit.text(), "a + 1");
    EXPECT_EQ(edit.editorText(), "a + 1");
    EXPECT_TRUE(edit.displayName().isEmpty());
    EXPECT_EQ(edit.owner(), &edit);

    // Both ways of opening must give the same window. The double-click lands at (5,5), in the text
    // area at the left, away from the button.
    const std::function<void()> opens[] = {
        [&] { QTest::mouseClick(edit.editorButton, Qt::LeftButton); },
        [&] { QTest::mouseDClick(&edit, Qt::LeftButton, {}, QPoint(5, 5)); },
    };
    for (const auto& open : opens) {
        int shown = 0;
        whileShown(&window, [&] {
            ++shown;
            EXPECT_EQ(window.editedScript, static_cast<ScriptTextInterface*>(&edit));
            // A failed ASSERT in this lambda leaves only the lambda, not the test. On the second
            // pass the count also shows that reopening the shared window does not pile up tabs.
            ASSERT_EQ(window.scriptTabs->count(), 1);
            EXPECT_EQ(window.scriptTabs->tabText(0), "Expression");
            ScriptRedactorSci* editor = window.scriptTabs->currentEditor();
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->text(), "a + 1");
            EXPECT_EQ(editor->script, static_cast<ScriptTextInterface*>(&edit));
        });
        open();
        // open() returns only after the window has closed, so the counter is final here; a 0 would
        // mean that the window never appeared.
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(ExpressionLineEditTest, TextSavedWithOkIsBackInTheLineEdit)
{
    ExpressionEditorWidget edit(&wrapper, &window);
    edit.createButton();
    edit.setText("a");
    QSignalSpy closed(&edit, &ExpressionEditorWidget::windowClosed);
    // A second line edit on the same window, which must stay silent when the first one's session
    // ends.
    ExpressionEditorWidget bystander(&wrapper, &window);
    QSignalSpy bystanderClosed(&bystander, &ExpressionEditorWidget::windowClosed);

    whileShown(&window, [&] {
        ScriptRedactorSci* editor = window.scriptTabs->currentEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText("a * 2");
        window.okClicked();
    });
    // Blocks until okClicked() in the callback ends the loop, so the saved text can be checked
    // right after.
    edit.clickButton();
    EXPECT_EQ(edit.text(), "a * 2");
    // Only the line edit that opened the shared window hears it close.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(bystanderClosed.count(), 0);
}

TEST_F(ExpressionLineEditTest, DestroyedLineEditLeavesTheWindowWithoutScriptAndClosesIt)
{
    // Allocated by hand because it is deleted inside the callback, before this scope ends.
    auto* edit = new ExpressionEditorWidget(&wrapper, &window);
    edit->createButton();
    edit->setText("b");
    ScriptRedactorSci* editor = nullptr;
    whileShown(&window, [&] {
        editor = window.scriptTabs->currentEditor();
        ASSERT_NE(editor, nullptr);
        // This runs inside edit->clickButton() below, so once the window's loop ends clickButton()
        // must not touch its own object again.
        delete edit;
        // The editor loses its script at once, while the window closes later through the event
        // loop and has to be waited for.
        EXPECT_EQ(editor->script, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window.isVisible(); }));
    });
    edit->clickButton();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ExpressionLineEditTest, FactoryMakesLineEditsThatWriteTheirCellWhenTheWindowCloses)
{
    // The factory is global state; it is set back to null at the end so that later tests do not
    // inherit it.
    ExpressionEditorWidgetFactory::install();
    ASSERT_NE(expressionEditorFactory(), nullptr);
    QStandardItemModel model(2, 2);
    model.setData(model.index(1, 1), "old");
    TableDelegate delegate;
    QSignalSpy closeEditor(&delegate, &QAbstractItemDelegate::closeEditor);

    QWidget parent;
    ExpressionCell cell;
    cell.scriptObject = &wrapper;
    cell.dialog = &window;
    // A persistent index keeps pointing at the same cell if rows or columns are moved while the
    // editor is open.
    cell.index = QPersistentModelIndex(model.index(1, 1));
    CustomEventsLineEdit* made = expressionEditorFactory()->createEditor(&parent, cell, &delegate);
    auto* edit = qobject_cast<ExpressionEditorWidget*>(made);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->parent(), &parent);
    EXPECT_NE(edit->editorButton, nullptr);
    EXPECT_EQ(edit->scriptObject, &wrapper);
    EXPECT_EQ(edit->editorWindow, &window);
    EXPECT_EQ(expressionEditorFactory()->editedIndex(edit), cell.index);
    // A widget that is not an expression line edit, or a null pointer, gives an invalid index.
    EXPECT_FALSE(expressionEditorFactory()->editedIndex(&parent).isValid());
    EXPECT_FALSE(expressionEditorFactory()->editedIndex(nullptr).isValid());

    edit->setText("x + 1");
    // Nothing is done in the window and it closes without OK. The line edit's own text still has
    // to reach the cell, and the delegate has to be told once to close the editor.
    whileShown(&window, [] {});
    edit->clickButton();
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "x + 1");
    EXPECT_EQ(closeEditor.count(), 1);
    setExpressionEditorFactory(nullptr);
}

// The line edit's window with the real compiler: Check syntax hands the
// expression over as the result assignment.
TEST(ExpressionLineEditCompile, CheckSyntaxSendsTheExpressionAsResultAssignment)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    // The wrapper asks for the project path through a function that captures the directory by
    // reference, so the directory is declared first and outlasts it. The second function supplies
    // the LLVM generator for each compilation that needs one.
    PascalWrapper compiler([&project] { return project.path(); },
                           [](CodeMessageList* messages, ExternalRegistry* registry) {
                               return std::make_unique<CodeGeneratorLLVM>(messages, registry);
                           });
    compiler.addFunctionSignatures(functionSignatureCatalog(), QString());
    ExtQVariant params;
    params["extraParams"]["arch"] = ExtQVariant("x86_64");
    compiler.setTargetParams(params);
    ExpressionDialog window(true);
    window.setPascalWrapper(&compiler);
    // The target name also names the source copy, scripts/DOF/SRC/expr1.scl, which is read back
    // below.
    window.setRemoteTargets(QStringLiteral("expr1"), {}, 0);

    ExpressionEditorWidget edit(&compiler, &window);
    edit.createButton();
    edit.setText(QStringLiteral("Sin(0.5) + 2"));
    QStringList lines;
    whileShown(&window, [&] {
        window.checkSyntaxButton->click();
        // The summary line with "Count" ends the list, so the wait lasts until it is the last
        // item.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const int count = window.messagesList->count();
                return count > 0 && window.messagesList->item(count - 1)->text().contains(QStringLiteral("Count"));
            },
            20000));
        // The messages are copied while the window is open, so the checks after the callback do
        // not depend on what closing does to the list.
        for (int i = 0; i < window.messagesList->count(); ++i)
            lines << window.messagesList->item(i)->text();
        const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/expression_window.png")));
    });
    // The window opens, checks and closes within this call; lines is filled when it returns.
    edit.clickButton();

    // The script object compiles whole programs, so the bare assignment is
    // reported, not built; its source copy is what the window sent.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Count"))) << lines.join('\n').toStdString();
    QFile source(project.filePath(QStringLiteral("scripts/DOF/SRC/expr1.scl")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Only the start is compared, so whatever follows the expression in the file does not matter.
    // The prefix is added for the compiler and must not find its way back into the line edit.
    EXPECT_TRUE(QString::fromUtf8(source.readAll()).startsWith(QStringLiteral("_Result:=Sin(0.5) + 2")));
    // The line edit still holds the bare expression.
    EXPECT_EQ(edit.text(), QStringLiteral("Sin(0.5) + 2"));
}

} // namespace
