// The script dialog's compile, run and step with the real compiler, the
// dialog's VM and its local debugger: message places in expression mode,
// breakpoints through the line map, two tabs, stepping that keeps the
// output, the link check, a debugger that cannot be reached, the step
// budget of each call, requests that wait for the answer before them, two
// dialogs at once and the paused dialog's picture.

#include "DialogRunSupport.h"

#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeView>

using namespace DialogRunTest;


namespace {

const QString kThreeLines = QStringLiteral(
    "PROGRAM Lines\n"
    "WRITELN('one');\n"
    "WRITELN('two');\n"
    "WRITELN('three');\n"
    "END_PROGRAM\n");

const QString kCommentBetween = QStringLiteral(
    "PROGRAM Commented\n"
    "VAR a, b : DINT; END_VAR\n"
    "a := 20;\n"
    "// between the two statements\n"
    "b := a + 1;\n"
    "WRITELN('b=', b);\n"
    "END_PROGRAM\n");

const QString kMainCallsLibrary = QStringLiteral(
    "PROGRAM Main\n"
    "VAR r : DINT; END_VAR\n"
    "r := Twice(21);\n"
    "WRITELN('r=', r);\n"
    "END_PROGRAM\n");

const QString kLibrary = QStringLiteral(
    "FUNCTION Twice : DINT\n"
    "VAR_INPUT x : DINT; END_VAR\n"
    "Twice := x * 2;\n"
    "END_FUNCTION\n");

// Somewhat over 2,000,000 instructions (the test checks the count).
const QString kLongLoop = QStringLiteral(
    "PROGRAM Long\n"
    "VAR i, n : DINT; END_VAR\n"
    "FOR i := 1 TO 160000 DO\n"
    "    n := n + 1;\n"
    "END_FOR;\n"
    "WRITELN('done ', n);\n"
    "END_PROGRAM\n");

// Instructions a whole run of the dialog's program takes, on a copy of its VM.
qint64 wholeRunSteps(const ScriptVm& vm)
{
    ScriptVm copy = vm;
    QString out;
    QTextStream stream(&out);
    copy.writeStream = &stream;
    copy.errorStream = &stream;
    copy.runLimit = -1;
    copy.runState = 0;
    copy.breakpointsEnabled = false;
    copy.stepStopsEnabled = false;
    copy.run();
    return qint64(quint32(copy.stepCount));
}

} // namespace

// The editor holds the expression without "_Result:=": a message about the
// first line points at its place in the editor's text.
TEST(DialogRun, ExpressionMessagePointsIntoTheEditorText)
{
    struct Case
    {
        const char* text;
        const char* culprit;
    };
    const Case cases[] = {
        {"1 + nosuchname", "nosuchname"},
        {"Sin(2) * unknownvalue + 1", "unknownvalue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DialogRig rig(true);
        MemoryScript script(QString::fromUtf8(c.text));
        rig.open(script);
        EXPECT_FALSE(rig.dialog->compile());
        ASSERT_GT(rig.dialog->messagesList->count(), 0);
        QListWidgetItem* error = nullptr;
        for (int i = 0; i < rig.dialog->messagesList->count() && !error; ++i) {
            if (rig.dialog->messagesList->item(i)->text().contains(QLatin1String(c.culprit), Qt::CaseInsensitive))
                error = rig.dialog->messagesList->item(i);
        }
        ASSERT_NE(error, nullptr) << rig.messageTexts().join('\n').toStdString();
        rig.dialog->goToMessage(error);
        EXPECT_EQ(rig.editor()->textCursor().position(), QString::fromUtf8(c.text).indexOf(QLatin1String(c.culprit)));
        EXPECT_EQ(script.prepares, 1);
    }
}

TEST(DialogRun, CleanCompileSaysAllCorrect)
{
    DialogRig rig;
    MemoryScript script(kThreeLines);
    rig.open(script);
    EXPECT_TRUE(rig.dialog->compile());
    ASSERT_GT(rig.dialog->messagesList->count(), 0);
    EXPECT_EQ(rig.dialog->messagesList->item(0)->text(), QStringLiteral("All correct."));
    EXPECT_EQ(rig.dialog->pc, -1);
    EXPECT_TRUE(rig.dialog->vm->ready);
    EXPECT_EQ(rig.dialog->vm->runLimit, 1000000);
    EXPECT_FALSE(rig.dialog->scriptTabs->anyUncompiled());
}

// The expression is compiled as an assignment to _Result and runs.
TEST(DialogRun, ExpressionRunsIntoResult)
{
    DialogRig rig(true);
    MemoryScript script(QStringLiteral("Sqrt(16) + 2"));
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile()) << rig.messageTexts().join('\n').toStdString();
    ASSERT_TRUE(rig.press(Qt::Key_F9));
    EXPECT_EQ(rig.dialog->pc, -1);
    const ScriptVariant& result = rig.dialog->debugContext.member("_result");
    ASSERT_EQ(result.items.size(), 1u) << rig.dialog->debugContext.toText(true, false, 8);
    EXPECT_DOUBLE_EQ(result.items[0].toDouble(), 6.0);
}

// A function the script object declares but the VM library does not have.
TEST(DialogRun, LinkerLinesAreErrors)
{
    DialogRig rig;
    rig.object.addFunctionSignatures({QStringLiteral("NotInLibrary(a:real):real")}, QString());
    MemoryScript script(QStringLiteral("PROGRAM Linked\n"
                                       "VAR a, r : REAL; END_VAR\n"
                                       "r := NotInLibrary(a);\n"
                                       "END_PROGRAM\n"));
    rig.open(script);
    EXPECT_FALSE(rig.dialog->compile());
    const QStringList texts = rig.messageTexts();
    ASSERT_EQ(texts, QStringList{QStringLiteral("Unresolved external symbol \"notinlibrary\"")});
    EXPECT_EQ(rig.dialog->messagesList->item(0)->icon().cacheKey(), rig.dialog->errorIcon.cacheKey());
    EXPECT_EQ(rig.dialog->errorText.trimmed(), texts.first());
    // The program is there: a run is allowed and the server reports the same line.
    ASSERT_TRUE(rig.press(Qt::Key_F9));
    EXPECT_TRUE(rig.dialog->errorText.contains(QLatin1String("notinlibrary"))) << rig.dialog->errorText.toStdString();
    EXPECT_EQ(rig.dialog->pc, -1);
}

// A breakpoint goes on the line it is toggled on, unless that line has no
// code: a comment line's lands on the next statement. Either is sent as
// its line's first instruction.
TEST(DialogRun, BreakpointLandsOnACodeLine)
{
    struct Case
    {
        QString text;
        const char* toggled;
        const char* stored;
        QString outputAtStop;
        QString outputAtEnd;
    };
    const QString functionFirst = QStringLiteral(
        "FUNCTION Half : DINT\n"
        "VAR_INPUT x : DINT; END_VAR\n"
        "VAR h : DINT; END_VAR\n"
        "h := x / 2;\n"
        "Half := h;\n"
        "END_FUNCTION\n"
        "PROGRAM Halving\n"
        "VAR r : DINT; END_VAR\n"
        "WRITELN('start');\n"
        "r := Half(42);\n"
        "WRITELN('r=', r);\n"
        "END_PROGRAM\n");
    const Case cases[] = {
        {kCommentBetween, "between", "b := a + 1", QString(), QStringLiteral("b= 21 \n")},
        // The function's code lies before the program's: its lines keep their breakpoints.
        {functionFirst, "Half := h", "Half := h", QStringLiteral("start \n"), QStringLiteral("start \nr= 21 \n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggled);
        DialogRig rig;
        MemoryScript script(c.text);
        rig.open(script);
        ASSERT_TRUE(rig.dialog->compile());
        const int toggled = lineHolding(c.text, QLatin1String(c.toggled));
        const int stored = lineHolding(c.text, QLatin1String(c.stored));
        rig.toggleBreakpoint(0, toggled);
        EXPECT_EQ(rig.dialog->scriptTabs->record(&script).breakpoints, QSet<int>{stored});
        EXPECT_EQ(rig.editor()->breakpoints(), QSet<int>{stored});
        const int first = rig.firstPcOf(&script, stored + 1);
        if (first < 0)
            continue; // a line without code of its own sends nothing
        ASSERT_TRUE(rig.press(Qt::Key_F9));
        EXPECT_EQ(rig.dialog->pc, first);
        EXPECT_EQ(rig.editor()->debugLine(), stored);
        EXPECT_EQ(rig.dialog->outputText, c.outputAtStop);

        // Toggled again where it was toggled: the breakpoint goes.
        rig.toggleBreakpoint(0, toggled);
        EXPECT_TRUE(rig.editor()->breakpoints().isEmpty());
        ASSERT_TRUE(rig.press(Qt::Key_F9));
        EXPECT_EQ(rig.dialog->pc, -1);
        EXPECT_EQ(rig.dialog->outputText, c.outputAtEnd);
    }
}

// Records go in reverse tab order: the second tab's code carries script
// index 0 and shows in the second tab's editor.
TEST(DialogRun, SecondTabIsScriptZero)
{
    DialogRig rig;
    MemoryScript library(kLibrary, QStringLiteral("library"));
    MemoryScript main(kMainCallsLibrary, QStringLiteral("main"));
    main.libraries = {&library};
    rig.open(main);
    ASSERT_EQ(rig.dialog->scriptTabs->count(), 2);
    ASSERT_TRUE(rig.dialog->compile()) << rig.messageTexts().join('\n').toStdString();

    const std::vector<VmInstruction>& code = rig.dialog->vm->instructions;
    int inLibrary = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const VmEditor::ScriptPosition place = rig.dialog->scriptTabs->pcMap.value(int(i));
        if (code[i].scriptIndex == 0) {
            EXPECT_EQ(place.script, &library) << "instruction " << i;
            ++inLibrary;
        } else if (code[i].scriptIndex == 1) {
            EXPECT_EQ(place.script, &main) << "instruction " << i;
        }
    }
    EXPECT_GT(inLibrary, 0);

    const int body = lineHolding(kLibrary, QStringLiteral("Twice := x * 2"));
    rig.dialog->scriptTabs->setCurrentIndex(1);
    rig.toggleBreakpoint(1, body);
    rig.dialog->scriptTabs->setCurrentIndex(0);
    ASSERT_TRUE(rig.press(Qt::Key_F9));
    EXPECT_EQ(rig.dialog->pc, rig.firstPcOf(&library, body + 1));
    EXPECT_EQ(rig.dialog->scriptTabs->currentIndex(), 1);
    EXPECT_EQ(rig.editor(1)->debugLine(), body);
    EXPECT_EQ(rig.editor(0)->debugLine(), -1);

    ASSERT_TRUE(rig.press(Qt::Key_F9));
    EXPECT_EQ(rig.dialog->pc, -1);
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("r= 42 \n"));
}

// F5 goes on from where the last step stopped and keeps the output; a
// compile starts the next step afresh.
TEST(DialogRun, StepsAccumulateOutputUntilACompile)
{
    DialogRig rig;
    MemoryScript script(kThreeLines);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());

    auto stepUntil = [&](const QString& wanted) {
        for (int i = 0; i < 50 && !rig.dialog->outputText.contains(wanted); ++i) {
            if (!rig.press(Qt::Key_F5))
                return false;
        }
        return rig.dialog->outputText.contains(wanted);
    };
    ASSERT_TRUE(stepUntil(QStringLiteral("one")));
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("one \n"));
    EXPECT_GE(rig.dialog->pc, 0);
    const int line = rig.lineOf(rig.dialog->pc);
    EXPECT_EQ(rig.editor()->debugLine(), line - 1);
    ASSERT_TRUE(stepUntil(QStringLiteral("two")));
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("one \ntwo \n"));
    EXPECT_EQ(rig.dialog->outputEdit->toPlainText(), QStringLiteral("one \ntwo \n"));

    ASSERT_TRUE(rig.dialog->compile());
    EXPECT_EQ(rig.dialog->pc, -1);
    EXPECT_EQ(rig.editor()->debugLine(), -1);
    ASSERT_TRUE(rig.press(Qt::Key_F5));
    EXPECT_FALSE(rig.dialog->outputText.contains(QLatin1String("two")));
    ASSERT_TRUE(stepUntil(QStringLiteral("one")));
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("one \n"));
}

// Each F5 runs one source line: the stops follow the program's lines.
TEST(DialogRun, StepStopsOnEachLine)
{
    DialogRig rig;
    MemoryScript script(kCommentBetween);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    std::vector<int> lines;
    for (int i = 0; i < 40 && (lines.empty() || rig.dialog->pc >= 0); ++i) {
        ASSERT_TRUE(rig.press(Qt::Key_F5));
        lines.push_back(rig.dialog->pc >= 0 ? rig.lineOf(rig.dialog->pc) : -1);
        // Instructions before the first line (the entry's call) have no line to show.
        if (rig.dialog->pc >= 0) {
            EXPECT_EQ(rig.editor()->debugLine(), lines.back() >= 1 ? lines.back() - 1 : -1);
        }
    }
    ASSERT_EQ(lines.back(), -1);
    // Lines 3, 5 and 6 hold the statements; each is stopped on once, in order.
    std::vector<int> statementStops;
    for (int line : lines) {
        if ((line == 3 || line == 5 || line == 6) && (statementStops.empty() || statementStops.back() != line))
            statementStops.push_back(line);
    }
    EXPECT_EQ(statementStops, (std::vector<int>{3, 5, 6}));
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("b= 21 \n"));
}

TEST(DialogRun, DebuggerDownSaysCouldNotConnect)
{
    DialogRig rig;
    MemoryScript script(kThreeLines);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    rig.dialog->localDebugger->disconnect();
    for (Qt::Key key : {Qt::Key_F9, Qt::Key_F5}) {
        QSignalSpy shown(rig.dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
        ASSERT_TRUE(rig.pressKey(key));
        EXPECT_EQ(rig.messageTexts(), QStringList{QStringLiteral("Could not connect to debugger.")});
        EXPECT_EQ(rig.dialog->errorText, QStringLiteral("Could not connect to debugger."));
        EXPECT_FALSE(rig.dialog->isRequestOutstanding());
        EXPECT_TRUE(rig.dialog->runButton->isEnabled());
        EXPECT_TRUE(rig.dialog->stepButton->isEnabled());
        EXPECT_EQ(shown.count(), 0);
    }
}

// Each call has a budget of 1,000,000 instructions of its own: F9 after a
// budget stop runs the next million, not one instruction.
TEST(DialogRun, BudgetStopThenF9RunsOn)
{
    DialogRig rig;
    MemoryScript script(kLongLoop);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    const qint64 total = wholeRunSteps(*rig.dialog->vm);
    ASSERT_GE(total, 2000000) << total;
    ASSERT_LT(total, 3000000) << total;

    ASSERT_TRUE(rig.press(Qt::Key_F9));
    ASSERT_GE(rig.dialog->pc, 0) << "the budget stops the first call";
    EXPECT_EQ(rig.dialog->outputText, QString());
    const qint64 first = quint32(rig.dialog->vm->stepCount);
    EXPECT_GE(first, 1000000);
    EXPECT_LE(first, 1000001);

    ASSERT_TRUE(rig.press(Qt::Key_F9));
    ASSERT_GE(rig.dialog->pc, 0);
    const qint64 second = quint32(rig.dialog->vm->stepCount);
    EXPECT_GE(second - first, 1000000);
    EXPECT_EQ(rig.dialog->outputText, QString());

    ASSERT_TRUE(rig.press(Qt::Key_F9));
    EXPECT_EQ(rig.dialog->pc, -1);
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("done  160000 \n"));
    EXPECT_EQ(rig.dialog->vm->runLimit, 1000000) << "the dialog's own limit is back after each call";
}

// Requests made while one is outstanding wait for its answer: nothing is
// lost, nothing runs twice, and a compile never meets a running VM.
TEST(DialogRun, RequestsWaitForTheAnswerBeforeThem)
{
    DialogRig rig;
    MemoryScript script(kLongLoop);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    QSignalSpy shown(rig.dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
    std::vector<int> stops;
    QObject::connect(rig.dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated, [&] { stops.push_back(rig.dialog->pc); });

    rig.dialog->doRun();
    EXPECT_TRUE(rig.dialog->isRequestOutstanding());
    EXPECT_FALSE(rig.dialog->runButton->isEnabled());
    EXPECT_FALSE(rig.dialog->stepButton->isEnabled());
    rig.dialog->doRun();
    rig.dialog->doRun();
    // The third answer is still to come.
    ASSERT_TRUE(shown.count() == 3 || shown.wait(AnswerTimeoutMs));
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_GE(stops[0], 0);
    EXPECT_GE(stops[1], 0);
    EXPECT_EQ(stops[2], -1);
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("done  160000 \n"));

    // A compile right behind a run waits for the run's answer.
    rig.dialog->doRun();
    ASSERT_TRUE(rig.dialog->isRequestOutstanding());
    EXPECT_TRUE(rig.dialog->compile());
    EXPECT_EQ(shown.count(), 4);
    EXPECT_EQ(rig.dialog->pc, -1);
    QTest::qWait(0);
    EXPECT_EQ(shown.count(), 4);
    EXPECT_TRUE(rig.dialog->runButton->isEnabled());
}

// A run after an edit compiles first, without the breakpoints of before.
TEST(DialogRun, EditedTextCompilesBeforeTheRun)
{
    DialogRig rig;
    MemoryScript script(kCommentBetween);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    rig.toggleBreakpoint(0, lineHolding(kCommentBetween, QStringLiteral("WRITELN")));
    QTextCursor cursor = rig.editor()->textCursor();
    cursor.setPosition(kCommentBetween.indexOf(QLatin1String("20")));
    cursor.deleteChar();
    cursor.insertText(QStringLiteral("4"));
    ASSERT_TRUE(rig.dialog->scriptTabs->anyUncompiled());
    ASSERT_TRUE(rig.press(Qt::Key_F9));
    EXPECT_EQ(rig.dialog->pc, -1);
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("b= 41 \n"));
    EXPECT_TRUE(rig.editor()->breakpoints().isEmpty());
}

// A compile error leaves nothing to run.
TEST(DialogRun, CompileErrorStopsTheRun)
{
    DialogRig rig;
    MemoryScript script(QStringLiteral("PROGRAM Broken\nVAR a : DINT; END_VAR\na := ;\nEND_PROGRAM\n"));
    rig.open(script);
    QSignalSpy shown(rig.dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
    ASSERT_TRUE(rig.pressKey(Qt::Key_F9));
    EXPECT_FALSE(rig.dialog->isRequestOutstanding());
    EXPECT_EQ(shown.count(), 0);
    ASSERT_GT(rig.dialog->messagesList->count(), 0);
    EXPECT_NE(rig.dialog->messagesList->item(0)->text(), QStringLiteral("All correct."));
    EXPECT_FALSE(rig.dialog->scriptTabs->anyUncompiled());
}

// Two dialogs in one process, each on its own memory channel: both run and
// step, and closing one leaves the other's debugger working.
TEST(DialogRun, TwoDialogsRunSideBySide)
{
    auto first = std::make_unique<DialogRig>();
    DialogRig second;
    MemoryScript firstScript(kThreeLines);
    MemoryScript secondScript(kCommentBetween);
    first->open(firstScript);
    second.open(secondScript);
    ASSERT_TRUE(first->dialog->localDebuggerReady());
    ASSERT_TRUE(second.dialog->localDebuggerReady());
    EXPECT_NE(first->dialog->channelName(), second.dialog->channelName());
    ASSERT_TRUE(first->dialog->compile());
    ASSERT_TRUE(second.dialog->compile());

    ASSERT_TRUE(first->press(Qt::Key_F5));
    ASSERT_TRUE(second.press(Qt::Key_F5));
    EXPECT_GE(first->dialog->pc, 0);
    EXPECT_GE(second.dialog->pc, 0);
    // Both at once.
    QSignalSpy firstShown(first->dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
    QSignalSpy secondShown(second.dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
    first->dialog->doRun();
    second.dialog->doRun();
    ASSERT_TRUE(firstShown.count() > 0 || firstShown.wait(AnswerTimeoutMs));
    ASSERT_TRUE(secondShown.count() > 0 || secondShown.wait(AnswerTimeoutMs));
    EXPECT_EQ(first->dialog->outputText, QStringLiteral("one \ntwo \nthree \n"));
    EXPECT_EQ(second.dialog->outputText, QStringLiteral("b= 21 \n"));

    first->dialog->close();
    first.reset();

    ASSERT_TRUE(second.dialog->compile());
    ASSERT_TRUE(second.press(Qt::Key_F5));
    EXPECT_GE(second.dialog->pc, 0);
    ASSERT_TRUE(second.press(Qt::Key_F9));
    EXPECT_EQ(second.dialog->pc, -1);
    EXPECT_EQ(second.dialog->outputText, QStringLiteral("b= 21 \n"));
}

// Closing while a call is being served stops the VM and waits for the
// answer before the debuggers go.
TEST(DialogRun, CloseDuringRunEndsCleanly)
{
    DialogRig rig;
    MemoryScript script(kLongLoop);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    rig.dialog->doRun();
    ASSERT_TRUE(rig.dialog->isRequestOutstanding());
    rig.dialog->close();
    rig.dialog.reset();
}

// The function both stop tests call from their program.
const char* const scaleFunction =
        "FUNCTION Scale : DINT\n"
        "VAR_INPUT x, factor : DINT; END_VAR\n"
        "VAR doubled : DINT; END_VAR\n"
        "doubled := x * factor;\n"
        "Scale := doubled + 1;\n"
        "END_FUNCTION\n";

// The picture of the dialog paused at a breakpoint inside a function, its
// Variables and Stack docks filled; written into the build folder.
TEST(DialogRun, PausedDialogPicture)
{
    DialogRig rig;
    const QString text = QLatin1String(scaleFunction) + QStringLiteral(
        "PROGRAM Plant\n"
        "VAR_EXTERNAL level : DINT; setpoint : DINT; END_VAR\n"
        "VAR i : DINT; END_VAR\n"
        "FOR i := 1 TO 3 DO\n"
        "    level := Scale(i, setpoint);\n"
        "    WRITELN('level ', level);\n"
        "END_FOR;\n"
        "END_PROGRAM\n");
    MemoryScript script(text, QStringLiteral("plant"));
    rig.open(script);
    rig.dialog->resize(1100, 720);
    ASSERT_TRUE(rig.dialog->compile()) << rig.messageTexts().join('\n').toStdString();
    // A value typed into the Variables view goes to the fresh run.
    bool typed = false;
    for (int row = 0; row < rig.dialog->variablesModel->rowCount(); ++row) {
        const QModelIndex name = rig.dialog->variablesModel->index(row, 0);
        if (name.data().toString().compare(QLatin1String("setpoint"), Qt::CaseInsensitive) == 0)
            typed = rig.dialog->variablesModel->setData(rig.dialog->variablesModel->index(row, 2), 10);
    }
    ASSERT_TRUE(typed);
    const int stop = lineHolding(text, QStringLiteral("Scale := doubled + 1"));
    rig.toggleBreakpoint(0, stop);
    ASSERT_TRUE(rig.press(Qt::Key_F9));
    ASSERT_TRUE(rig.press(Qt::Key_F9));
    ASSERT_EQ(rig.dialog->pc, rig.firstPcOf(&script, stop + 1));
    EXPECT_EQ(rig.dialog->outputText, QStringLiteral("level  11 \n"));
    EXPECT_GT(rig.dialog->variablesModel->rowCount(), 0);
    EXPECT_GT(rig.dialog->stackModel->rowCount(), 0);
    rig.dialog->variableView->expandAll();
    rig.dialog->stackView->expandAll();
    // Both docks in sight for the picture (the dialog stacks them as tabs).
    rig.dialog->removeDockWidget(rig.dialog->stackDock);
    rig.dialog->addDockWidget(Qt::RightDockWidgetArea, rig.dialog->stackDock, Qt::Vertical);
    rig.dialog->variablesDock->show();
    rig.dialog->stackDock->show();
    QCoreApplication::processEvents();

    const QPixmap picture = rig.dialog->grab();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dialog_paused_at_breakpoint.png"));
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    EXPECT_GT(QImage(path).width(), 0);
}

// A completion compiles again on the dialog's script object: the Stack view
// of a later stop still shows the function's variables.
TEST(DialogRun, StackRowsSurviveACompletionCompile)
{
    DialogRig rig;
    const QString text = QLatin1String(scaleFunction) + QStringLiteral(
        "PROGRAM Plant\n"
        "VAR i, level : DINT; END_VAR\n"
        "FOR i := 1 TO 3 DO\n"
        "    level := Scale(i, 2);\n"
        "END_FOR;\n"
        "END_PROGRAM\n");
    MemoryScript script(text, QStringLiteral("plant"));
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile()) << rig.messageTexts().join('\n').toStdString();
    const int stop = lineHolding(text, QStringLiteral("Scale := doubled + 1"));
    rig.toggleBreakpoint(0, stop);
    ASSERT_TRUE(rig.press(Qt::Key_F9));
    ASSERT_EQ(rig.dialog->pc, rig.firstPcOf(&script, stop + 1));
    const int rows = rig.dialog->stackModel->rowCount();
    ASSERT_GT(rows, 0);

    // Ctrl+Space after "doubled" on the stop line; the text stays as it is.
    QTextCursor cursor(rig.editor()->document()->findBlockByNumber(stop));
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::MoveAnchor, 3);
    rig.editor()->setTextCursor(cursor);
    QTest::keyClick(rig.editor(), Qt::Key_Space, Qt::ControlModifier);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::Popup)
            window->hide();
    }
    ASSERT_EQ(rig.editor()->toPlainText(), text);

    ASSERT_TRUE(rig.press(Qt::Key_F9));
    ASSERT_EQ(rig.dialog->pc, rig.firstPcOf(&script, stop + 1)) << "the next call stops on the same line";
    EXPECT_EQ(rig.dialog->stackModel->rowCount(), rows);
}
