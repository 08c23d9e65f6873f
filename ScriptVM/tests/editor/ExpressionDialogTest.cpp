// The script dialog's window, its tabs, the expression line edit, the find
// bar and the expression-cell factory, offscreen.

#include "ExpressionDialog.h"
#include "PeerProcess.h"
#include "ExpressionEditorWidget.h"
#include "ScriptDebugger.h"
#include "ScriptRedactor.h"
#include "ScriptTabs.h"
#include "ScriptVm.h"
#include "SearchWidgetPascal.h"
#include "VmExpressionEditorFactory.h"
#include "VmScriptCellCompiler.h"
#include "VmPrograms.h"

#include <ast/CodeMessageList.h>
#include <vm/HostFunctions.h>
#include <script/PascalWrapper.h>
#include <scripts/ScriptHolder.h>
#include <scripts/ScriptTextInterface.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using VmDialog = VmEditor::ExpressionDialog;
using VmEditor::ScriptRedactor;
using VmEditor::ScriptTabs;

namespace DialogWindowTest {

// A script kept in memory, with optional related scripts.
class MemoryScript : public QObject, public ScriptTextInterface
{
public:
    MemoryScript(const QString& name, const QString& body) : m_name(name), m_text(body) {}
    // text() and editorText() share one string, so whatever is saved through setText shows in
    // both.
    QString text() const override { return m_text; }
    QString editorText() const override { return m_text; }
    QString displayName() const override { return m_name; }
    void setText(const QString& text) override { m_text = text; }
    void prepareCompile() override {}
    QList<ScriptTextInterface*> usedLibraries() override { return related; }
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener*) override {}

    // These pointers are not owned; a test fills the list with scripts of its own, and the tabs
    // open them along with this script.
    QList<ScriptTextInterface*> related;

private:
    QString m_name;
    QString m_text;
};

// Threads of this process; the debuggers' workers show up here.
int threadCount()
{
    // Linux keeps one directory per thread here, so the number of entries is the number of
    // threads. Where the path does not exist the result is 0.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Whether the dock is the shown one of its tabbed group.
bool dockRaised(QMainWindow& window, QDockWidget* dock)
{
    const QList<QDockWidget*> group = window.tabifiedDockWidgets(dock);
    // The bar is found by the dock's title, since QMainWindow makes the tab bars of its dock
    // groups itself. All tab bars are searched, including those of the script tabs, so a script
    // named like a dock would be taken for it.
    for (QTabBar* bar : window.findChildren<QTabBar*>()) {
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == dock->windowTitle())
                return bar->currentIndex() == i;
        }
    }
    // No tab carries the title: the dock counts as raised if it is visible and shares its place
    // with no other.
    return group.isEmpty() && dock->isVisible();
}

// Waits for a condition while the event loop runs; false at the deadline.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the deadline, so one that already holds succeeds whatever the
    // timeout is.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // This runs the event loop of the calling thread, so queued answers arrive while waiting.
        // Deferred deletes are not handled by processEvents; tests that wait for one send it
        // inside their condition.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

// The loop has no end of its own, so a run of this program stops at a step budget or at a stop
// request.
const QByteArray EndlessProgram = "PROGRAM Endless\n"
                                  "VAR n : int32; END_VAR\n"
                                  "n := 0;\n"
                                  "WHILE TRUE DO\n"
                                  "    n := n + 1;\n"
                                  "END_WHILE;\n"
                                  "END_PROGRAM\n";

// It runs to its end and writes "done 1", which shows that the program was really executed and its
// output came back.
const QByteArray ShortProgram = "PROGRAM Short\n"
                                "VAR n : int32; END_VAR\n"
                                "n := 1;\n"
                                "WRITELN('done ', n);\n"
                                "END_PROGRAM\n";

// An array without elements, passed as the last two arguments of clientRun; a default
// ScriptVariant would not have the array kind.
ScriptVariant emptyArray()
{
    ScriptVariant value;
    value.kind = KindArray;
    return value;
}

class ExpressionDialogTest : public ::testing::Test
{
protected:
    // A program in the dialog's VM as its compile leaves one: statics ready.
    static void loadProgram(VmDialog& dialog, const QByteArray& text)
    {
        QStringList messages;
        // An ASSERT in a helper leaves just the helper. The test is marked as failed but goes on,
        // and the two calls below are skipped.
        ASSERT_TRUE(VmPrograms::compileScript(text, *dialog.vm, messages)) << messages.join('\n').toStdString();
        // The externals are bound to storage that belongs to the dialog, after the compile has
        // filled the VM and before the statics are made ready.
        dialog.vm->packExternals(dialog.externalStorage);
        dialog.vm->allocateStatics();
    }

    // What the run code does: one request, then the dialog waits.
    static void sendRun(VmDialog& dialog)
    {
        ASSERT_TRUE(dialog.localDebugger->clientRun(ScriptVariant(), emptyArray(), emptyArray()));
        // Setting the flag after sending is early enough: the answer is taken by the event loop of
        // this thread, which does not run between the two calls.
        dialog.setRequestOutstanding(true);
    }

    static AST::CodeMessage message(int script, int line, int column, AST::CodeMessage::Type severity,
                                    const char* text)
    {
        return AST::CodeMessage(SourcePosition(script, line, column), severity, QString::fromUtf8(text));
    }
};

// ---- message list ----------------------------------------------------------

TEST_F(ExpressionDialogTest, CompileMessagesPointIntoTheirTabs)
{
    using M = AST::CodeMessage;
    // The second field of an item is an index into the icons array below: 0 error, 1 warning, 2
    // information. The third is a character position in the editor, with -1 for an item that
    // points nowhere.
    struct Case
    {
        const char* label;
        bool expressionMode;
        QList<M> messages;
        // Per item: text, icon severity, position, tab.
        QList<std::tuple<QString, int, int, int>> items;
        bool result;
        bool raised;
    };
    const Case cases[] = {
        {"expression: the prefix is not in the editor", true,
         {message(0, 1, 12, M::Error, "unknown name")},
         {{"unknown name", 0, 2, 0}}, false, true},
        {"expression: a later line has no prefix", true,
         {message(0, 2, 3, M::Error, "second line")},
         {{"second line", 0, 8, 0}}, false, true},
        {"a message inside the prefix stays at the start", true,
         {message(0, 1, 3, M::Error, "in prefix")},
         {{"in prefix", 0, 0, 0}}, false, true},
        {"script index 0 is the last tab; line starts count", false,
         {message(0, 2, 3, M::Warning, "second tab"), message(1, 1, 1, M::Error, "first tab")},
         {{"second tab", 1, 8, 1}, {"first tab", 0, 0, 0}}, false, true},
        {"no script index: the first tab", false,
         {message(-1, 2, 1, M::Warning, "nowhere")},
         {{"nowhere", 1, 6, 0}}, true, false},
        {"information only: \"All correct.\" first", false,
         {message(1, 1, 1, M::Info, "note")},
         {{"All correct.", 2, -1, 0}, {"note", 2, 0, 0}}, true, false},
        {"nothing: \"All correct.\"", false, {}, {{"All correct.", 2, -1, 0}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VmDialog dialog(c.expressionMode);
        PascalWrapper object;
        dialog.setScriptObject(&object);
        MemoryScript first(QStringLiteral("first"), QStringLiteral("abcde\nfghij\n"));
        MemoryScript second(QStringLiteral("second"), QStringLiteral("12345\n67890\n"));
        // An expression is one tab.
        if (c.expressionMode)
            dialog.scriptTabs->setScripts({&first});
        else
            dialog.scriptTabs->setScripts({&first, &second});
        ASSERT_EQ(dialog.scriptTabs->count(), c.expressionMode ? 1 : 2);
        dialog.resize(800, 600);
        dialog.show();
        // The output dock is brought to the front first, so that the messages dock coming forward
        // can be told from its having been there all along.
        dialog.outputDock->raise();
        ASSERT_FALSE(dockRaised(dialog, dialog.messagesDock));
        // The messages go straight into the script object's list, in place of a compile, so each
        // case controls their position and severity exactly.
        for (const M& m : c.messages)
            object.messages().add(m);

        EXPECT_EQ(dialog.checkErrorList(VmDialog::CheckCompile), c.result);
        ASSERT_EQ(dialog.messagesList->count(), c.items.size());
        const QIcon icons[] = {dialog.errorIcon, dialog.warningIcon, dialog.infoIcon};
        for (int i = 0; i < c.items.size(); ++i) {
            const QListWidgetItem* item = dialog.messagesList->item(i);
            EXPECT_EQ(item->text(), std::get<0>(c.items[i]));
            // QIcon has no comparison of its own. Copies of one icon share the cache key, so equal
            // keys mean the same icon.
            EXPECT_EQ(item->icon().cacheKey(), icons[std::get<1>(c.items[i])].cacheKey()) << i;
            // The item carries its target with it: the position under Qt::UserRole and the tab
            // under the role after it. goToMessage below gets nothing but the item.
            EXPECT_EQ(item->data(Qt::UserRole).toInt(), std::get<2>(c.items[i])) << i;
            EXPECT_EQ(item->data(Qt::UserRole + 1).toInt(), std::get<3>(c.items[i])) << i;
            // Choosing the message puts the cursor there.
            if (std::get<2>(c.items[i]) >= 0) {
                dialog.goToMessage(dialog.messagesList->item(i));
                EXPECT_EQ(dialog.scriptTabs->currentIndex(), std::get<3>(c.items[i])) << i;
                EXPECT_EQ(dialog.currentEditor()->textCursor().position(), std::get<2>(c.items[i])) << i;
            }
        }
        EXPECT_EQ(dockRaised(dialog, dialog.messagesDock), c.raised);
    }
}

TEST_F(ExpressionDialogTest, RunDiagnosticsAreListedLineByLine)
{
    struct Case
    {
        const char* label;
        QString errorText;
        QStringList items; // empty: the list keeps what it showed
        bool result;
    };
    // Both kinds of line end separate lines and empty pieces are dropped: "one\r\ntwo\n\nthree"
    // gives three items. A text of line ends alone gives none and counts as no error.
    const Case cases[] = {
        {"three lines, any line ends", QStringLiteral("one\r\ntwo\n\nthree"),
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, false},
        {"empty text: nothing to list", QString(), {}, true},
        {"only line ends: nothing to list", QStringLiteral("\r\n\n"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VmDialog dialog;
        dialog.resize(800, 600);
        dialog.show();
        // An item from before shows whether the list was left alone or filled anew. With nothing
        // to list it has to stay; otherwise the new lines replace it.
        dialog.messagesList->addItem(QStringLiteral("earlier"));
        dialog.outputDock->raise();
        dialog.errorText = c.errorText;
        EXPECT_EQ(dialog.checkErrorList(VmDialog::CheckRun), c.result);
        const QStringList expected = c.items.isEmpty() ? QStringList{QStringLiteral("earlier")} : c.items;
        ASSERT_EQ(dialog.messagesList->count(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(dialog.messagesList->item(i)->text(), expected[i]);
        if (!c.items.isEmpty()) {
            EXPECT_EQ(dialog.messagesList->item(0)->icon().cacheKey(), dialog.errorIcon.cacheKey());
        }
        // The messages dock comes forward exactly when there were lines to list, so it is the
        // opposite of the result.
        EXPECT_EQ(dockRaised(dialog, dialog.messagesDock), !c.result);
    }
}

// ---- window ----------------------------------------------------------------

TEST_F(ExpressionDialogTest, WindowHasItsButtonsAndDocks)
{
    VmDialog dialog;
    EXPECT_EQ(dialog.runButton->text(), QStringLiteral("Run"));
    EXPECT_EQ(dialog.runShortcut->key(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(dialog.stepButton->text(), QStringLiteral("Do step"));
    EXPECT_EQ(dialog.stepShortcut->key(), QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(dialog.skipCallsButton->isCheckable());
    EXPECT_TRUE(dialog.remoteDebugButton->isCheckable());
    const std::pair<const char*, QDockWidget*> docks[] = {{"Messages", dialog.messagesDock},
                                                          {"Program output", dialog.outputDock},
                                                          {"Variables", dialog.variablesDock},
                                                          {"Stack", dialog.stackDock}};
    // findChild looks for the object name, so the spelling matters to the letter. QMainWindow uses
    // the same names to find its docks when it restores a saved layout.
    const char* names[] = {"_errosWidget", "_standardOutput", "_variableView", "_stackView"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(docks[i].second->windowTitle(), QString::fromUtf8(docks[i].first));
        EXPECT_EQ(dialog.findChild<QDockWidget*>(QLatin1String(names[i])), docks[i].second);
    }

    // Remote debugging only once targets are given; no targets release it.
    dialog.show();
    // isVisible() is false for every child of a hidden window, so the dialog has to be shown
    // before this check means anything.
    EXPECT_FALSE(dialog.remoteDebugButton->isVisible());
    // Giving a target just offers the button. It stays unchecked, so the address is not used for a
    // connection here.
    dialog.setRemoteTargets(QStringLiteral("ctx"), {QStringLiteral("127.0.0.1:1")});
    EXPECT_TRUE(dialog.remoteDebugButton->isVisible());
    EXPECT_FALSE(dialog.remoteDebugButton->isChecked());
    dialog.setRemoteTargets(QStringLiteral("ctx"), {});
    EXPECT_FALSE(dialog.remoteDebugButton->isVisible());
}

TEST_F(ExpressionDialogTest, KeysPressTheButtonsUnlessARequestIsOutstanding)
{
    VmDialog dialog;
    MemoryScript script(QStringLiteral("s"), QStringLiteral("a;\n"));
    dialog.scriptTabs->setScripts({&script});
    dialog.show();
    dialog.activateWindow();
    // A shortcut fires only in the active window; without this wait the key presses below could be
    // lost and the counts would stay at 0.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The spies watch the buttons, not the shortcuts, so a key counts only if it really ends in a
    // click.
    QSignalSpy runs(dialog.runButton, &QPushButton::clicked);
    QSignalSpy steps(dialog.stepButton, &QPushButton::clicked);
    QWidget* editor = dialog.scriptTabs->editorAt(0);
    editor->setFocus();
    // Clicked at once: the request goes out before the key returns.
    QTest::keyClick(editor, Qt::Key_F9);
    EXPECT_EQ(runs.count(), 1);
    QTest::keyClick(editor, Qt::Key_F5);
    EXPECT_EQ(steps.count(), 1);
    // An outstanding request disables both buttons. The keys go through the buttons, so they have
    // no effect either and both counts stay at 1.
    dialog.setRequestOutstanding(true);
    QTest::keyClick(editor, Qt::Key_F9);
    QTest::keyClick(editor, Qt::Key_F5);
    EXPECT_EQ(runs.count(), 1) << "F9 waits for the answer";
    EXPECT_EQ(steps.count(), 1) << "F5 waits for the answer";
    dialog.setRequestOutstanding(false); // nothing was sent
}

TEST_F(ExpressionDialogTest, EachDialogListensOnItsOwnChannel)
{
    auto first = std::make_unique<VmDialog>();
    ASSERT_TRUE(first->localDebuggerReady());
    ASSERT_TRUE(first->channelName().startsWith(QStringLiteral("local")));
    // Someone else holds the next name: the next dialog takes another.
    const int number = first->channelName().mid(5).toInt();
    ScriptDebugger squatter;
    ASSERT_TRUE(squatter.listenMemory("local" + std::to_string(number + 1)));
    VmDialog second;
    ASSERT_TRUE(second.localDebuggerReady());
    EXPECT_NE(second.channelName(), first->channelName());
    EXPECT_NE(second.channelName(), QStringLiteral("local%1").arg(number + 1));
    // A different name is not enough: the dialog's client side must also have reached its own
    // debugger, not the squatter.
    EXPECT_TRUE(second.localDebugger->isClientConnected());

    // Closing one leaves the other's debugger working.
    loadProgram(*first, ShortProgram);
    loadProgram(second, ShortProgram);
    // The first dialog goes away with a program loaded, while the second has its own ready.
    // Anything shared between the two would show in the run that follows.
    first.reset();
    // The spy is set up before the run is sent, so the answer cannot slip past it.
    QSignalSpy answered(&second, &VmDialog::outputsUpdated);
    sendRun(second);
    ASSERT_TRUE(answered.wait(10000));
    EXPECT_EQ(second.outputText.simplified(), QStringLiteral("done 1")) << second.errorText.toStdString();
}

// ---- answers and requests --------------------------------------------------

TEST_F(ExpressionDialogTest, AnswerFromAnotherThreadIsDeliveredQueued)
{
    VmDialog dialog;
    QThread* guiThread = QThread::currentThread();
    QThread* slotThread = nullptr;
    // A connection to a lambda without a context object runs in the thread that emits the signal.
    // That makes slotThread show where the dialog handles its answers.
    QObject::connect(&dialog, &VmDialog::outputsUpdated, [&] { slotThread = QThread::currentThread(); });
    QSignalSpy answered(&dialog, &VmDialog::outputsUpdated);

    ScriptVariant context;
    context.kind = KindMap;
    ScriptVariant x;
    x.kind = KindInt32;
    x.storeInt32(5);
    context.members["x"] = x;
    // Two answers come from a foreign thread, as a debugger's worker would send them. The bytes
    // \xd0\xaf are the UTF-8 form of one Cyrillic letter, so the conversion of the output is
    // checked too.
    std::thread worker([&] {
        dialog.onDebuggerResult("out \xd0\xaf", "first problem\n", context, ScriptVariant(), ScriptVariant(), 7);
        dialog.onDebuggerResult("more", "", context, ScriptVariant(), ScriptVariant(), 9);
    });
    // After the join both answers have been handed over, but the event loop has not run since.
    // That makes the two checks below reliable, not a matter of timing.
    worker.join();
    // Nothing is written before the GUI thread takes the answers.
    EXPECT_TRUE(dialog.outputText.isEmpty());
    EXPECT_EQ(dialog.pc, -1);

    // Both signals are awaited, since the values below are the sum of two answers: outputs are
    // appended in order, while pc holds the value of the last one, 9.
    ASSERT_TRUE(waitFor([&] { return answered.count() == 2; }));
    EXPECT_EQ(slotThread, guiThread);
    EXPECT_EQ(dialog.outputText, QStringLiteral("out Я") + QStringLiteral("more"));
    EXPECT_EQ(dialog.errorText, QStringLiteral("first problem\n"));
    EXPECT_EQ(dialog.pc, 9);
    EXPECT_EQ(dialog.debugContext.member("x").toInt32(), 5);
    // The second answer has an empty error text and adds no item.
    ASSERT_EQ(dialog.messagesList->count(), 1);
    EXPECT_EQ(dialog.messagesList->item(0)->text(), QStringLiteral("first problem"));
}

TEST_F(ExpressionDialogTest, ButtonsWaitForTheAnswer)
{
    struct Case
    {
        const char* label;
        bool serverError;
    };
    for (const Case c : {Case{"the run's answer", false}, Case{"a debugger error", true}}) {
        SCOPED_TRACE(c.label);
        VmDialog dialog;
        loadProgram(dialog, EndlessProgram);
        QSignalSpy answered(&dialog, &VmDialog::outputsUpdated);
        if (c.serverError) {
            dialog.setRequestOutstanding(true);
            // The error is delivered by hand from another thread, with the request marked as
            // outstanding first, so the dialog sees the same state as after a real request.
            std::thread([&] {
                dialog.onDebuggerResult("", ScriptDebugger::ServerErrorText, ScriptVariant(), ScriptVariant(),
                                        ScriptVariant(), -1);
            }).join();
        } else {
            sendRun(dialog); // stops at the served call's step budget
        }
        // The event loop has not run since the request, so no answer can have been taken yet and
        // the buttons must still be off.
        EXPECT_FALSE(dialog.runButton->isEnabled());
        EXPECT_FALSE(dialog.stepButton->isEnabled());
        EXPECT_TRUE(dialog.isRequestOutstanding());
        ASSERT_TRUE(answered.wait(30000));
        EXPECT_TRUE(dialog.runButton->isEnabled());
        EXPECT_TRUE(dialog.stepButton->isEnabled());
        EXPECT_FALSE(dialog.isRequestOutstanding());
        if (c.serverError) {
            ASSERT_EQ(dialog.messagesList->count(), 1);
            EXPECT_EQ(dialog.messagesList->item(0)->text(), QString::fromUtf8(ScriptDebugger::ServerErrorText));
        } else {
            // An endless program cannot finish, so a valid pc means that the run was paused at
            // some instruction.
            EXPECT_GE(dialog.pc, 0) << "paused at the budget";
        }
    }
}

TEST_F(ExpressionDialogTest, ClosingStopsAnOutstandingRunAndEndsEveryThread)
{
    // A sanitizer runtime starts a thread of its own with the first thread
    // the process makes: let one come and go before counting.
    std::thread([] {}).join();
    // Counted before the dialog exists, since the dialog starts a debugger with threads of its
    // own.
    const int threadsBefore = threadCount();
    auto dialog = std::make_unique<VmDialog>();
    loadProgram(*dialog, EndlessProgram);
    // No budget: only the stop request ends this run.
    DebugTarget target;
    target.vm = dialog->vm.get();
    // -1 switches the budget off. With one, the run could stop by itself and the test would pass
    // without any stop request.
    target.stepBudget = -1;
    // The target goes under the dialog's own context name, so the run sent below uses it.
    dialog->localDebugger->addTarget(target, VmDialog::LocalContext);
    dialog->show();
    // A loaded machine may take long to answer; the answer, not the wait's
    // end, must end the close.
    dialog->closeWaitMs = 30000;
    sendRun(*dialog);

    QElapsedTimer timer;
    timer.start();
    dialog->close();
    // close() returns before the wait is used up, so it was the answer that ended it. The limit is
    // compared with the same member, so changing the wait does not break the check.
    EXPECT_LT(timer.elapsed(), dialog->closeWaitMs);
    EXPECT_FALSE(dialog->isRequestOutstanding()) << "the stopped run answered";
    EXPECT_GE(dialog->pc, 0);
    // The run clears the flag when it obeys. A flag left set would stop the next run of this VM at
    // once.
    EXPECT_FALSE(dialog->vm->stopped) << "the run took the request";
    dialog.reset();
    // Polled instead of checked once, because a thread can stay listed for a moment after its work
    // is done. Fewer threads than before are fine as well.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(ExpressionDialogTest, ARunThatEndedBeforeTheCloseDoesNotStopTheNext)
{
    VmDialog dialog;
    loadProgram(dialog, ShortProgram);
    // Atomic, because onFinish sets it in the debugger's thread while this thread reads it in the
    // loop below.
    std::atomic<bool> finished{false};
    DebugTarget target;
    target.vm = dialog.vm.get();
    target.onFinish = [&] { finished = true; };
    dialog.localDebugger->addTarget(target, VmDialog::LocalContext);
    dialog.closeWaitMs = 30000;
    dialog.show();
    sendRun(dialog);
    // The answer is on its way but not taken yet.
    QElapsedTimer timer;
    timer.start();
    // The loop yields without running events on purpose: the answer stays in the queue, and the
    // dialog still takes the finished run for an outstanding one.
    while (!finished && timer.elapsed() < 10000)
        QThread::yieldCurrentThread();
    ASSERT_TRUE(finished);
    // This is the narrow case: the dialog has a request open, but no run is left to take a stop
    // request.
    dialog.close();
    EXPECT_FALSE(dialog.isRequestOutstanding());
    EXPECT_FALSE(dialog.vm->stopped) << "a stop request nobody took";
}

TEST_F(ExpressionDialogTest, RemoteDebugButtonConnectsTheRemoteDebugger)
{
    PeerProcess server;
    ASSERT_TRUE(server.start(QStringLiteral(VMDEBUGD_PATH),
                             {QStringLiteral(SCADA_SOURCE_DIR "/ScriptVM/tests/data/debug_long.st"),
                              QStringLiteral("remote")}))
        << server.error().toStdString();
    // The server reports its address on this line, and the digits after the last colon are the
    // port. Reading it from there lets the server choose the port, so none is fixed in the test.
    const QByteArray line = server.readyLine();
    const QString target = QStringLiteral("127.0.0.1:") + QString::fromLatin1(line.mid(line.lastIndexOf(':') + 1));

    VmDialog dialog;
    dialog.show();
    dialog.setRemoteTargets(QStringLiteral("remote"), {target});
    dialog.remoteDebugButton->click();
    ASSERT_TRUE(dialog.remoteDebugButton->isChecked());
    // The click starts the connection and the button is checked at once; the link itself comes up
    // while events run, so it has to be awaited.
    ASSERT_TRUE(waitFor([&] { return dialog.remoteDebugger->isClientConnected(); }));
    QSignalSpy answered(&dialog, &VmDialog::outputsUpdated);
    // sendRun uses the local debugger, so the request is sent by hand here through the remote one
    // and then marked in the same way.
    ASSERT_TRUE(dialog.remoteDebugger->clientRun(ScriptVariant(), emptyArray(), emptyArray()));
    dialog.setRequestOutstanding(true);
    ASSERT_TRUE(answered.wait(20000));
    // A line far into the output shows that a long text comes back in full and not just its first
    // part.
    EXPECT_TRUE(dialog.outputText.simplified().contains(QStringLiteral("line 300 of the long output")))
        << dialog.outputText.right(200).toStdString() << dialog.errorText.toStdString();
    dialog.remoteDebugButton->click();
    EXPECT_FALSE(dialog.remoteDebugger->isClientConnected());

    // A target without a port is refused, the button released.
    for (const QString& bad : {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:0"), QStringLiteral(":5")}) {
        SCOPED_TRACE(bad.toStdString());
        dialog.setRemoteTargets(QStringLiteral("remote"), {bad});
        dialog.remoteDebugButton->click();
        EXPECT_FALSE(dialog.remoteDebugButton->isChecked());
        ASSERT_GE(dialog.messagesList->count(), 1);
        // Earlier messages may still be in the list, so the last item is the one that belongs to
        // this address.
        EXPECT_EQ(dialog.messagesList->item(dialog.messagesList->count() - 1)->text(),
                  QStringLiteral("Invalid debugger address: ") + bad);
        dialog.errorText.clear();
    }
}

// ---- tabs ------------------------------------------------------------------

TEST_F(ExpressionDialogTest, TabsShowScriptsAndMarkEdits)
{
    ScriptTabs tabs;
    MemoryScript main(QStringLiteral("Main"), QStringLiteral("a := 1;\n"));
    MemoryScript unnamed(QString(), QStringLiteral("2 + 3"));
    MemoryScript library(QStringLiteral("Lib"), QStringLiteral("x"));
    MemoryScript other(QStringLiteral("Other"), QStringLiteral("y"));
    main.related = {&library};

    // Two scripts give three tabs: the library used by main opens right after it, and a script
    // without a name gets the title "Expression".
    tabs.setScripts({&main, &unnamed});
    ASSERT_EQ(tabs.count(), 3);
    const QStringList titles{QStringLiteral("Main"), QStringLiteral("Lib"), QStringLiteral("Expression")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tabs.tabText(i), titles[i]);
    EXPECT_EQ(tabs.editorAt(0)->toPlainText(), QStringLiteral("a := 1;\n"));
    EXPECT_FALSE(tabs.anyModified()) << "loading is no edit";
    // New tabs count as not compiled, although they are not modified: the two states are kept
    // apart.
    EXPECT_TRUE(tabs.anyUncompiled());
    tabs.resetUncompiled();
    EXPECT_FALSE(tabs.anyUncompiled());

    // The same first script: nothing changes.
    ScriptRedactor* kept = tabs.editorAt(0);
    // The first script decides. As it is still main, the call leaves everything alone, and "other"
    // gets no tab. The editor pointer compared below shows that the editors were not rebuilt
    // either.
    tabs.setScripts({&main, &other});
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.editorAt(0), kept);

    // appendPlainText starts a new paragraph, which is why the saved text further down has a line
    // break before " * 4".
    tabs.editorAt(2)->appendPlainText(QStringLiteral(" * 4"));
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("Expression *"));
    EXPECT_TRUE(tabs.editorAt(2)->isUncompiled());
    EXPECT_TRUE(tabs.anyModified());
    QSignalSpy saved(&tabs, &ScriptTabs::savedSig);
    tabs.saveAll();
    // Three tabs are open, one of them edited, and saveAll reports once.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("Expression"));
    EXPECT_EQ(unnamed.text(), QStringLiteral("2 + 3\n * 4"));
    EXPECT_FALSE(tabs.anyModified());

    // Another first script replaces every tab.
    tabs.setScripts({&other});
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.editorAt(0)->script(), &other);
    EXPECT_EQ(tabs.editors.size(), 1);
}

TEST_F(ExpressionDialogTest, BreakpointsToggleThroughTheLineMap)
{
    ScriptTabs tabs;
    MemoryScript script(QStringLiteral("S"), QStringLiteral("a;\n// note\n\nb;\nc;\n"));
    tabs.setScripts({&script});
    ScriptRedactor* editor = tabs.editorAt(0);
    VmEditor::ScriptDebugRecord& record = tabs.record(&script);
    record.lineMap[1] = 3;
    record.lineMap[2] = 3;

    struct Step
    {
        const char* label;
        int line; // -1: clear all
        QSet<int> breakpoints;
    };
    const Step steps[] = {
        {"a comment line goes to the next code line", 1, {3}},
        {"a code line is its own", 4, {3, 4}},
        {"another line mapped to a set one removes it", 2, {4}},
        {"clear", -1, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        if (s.line < 0) {
            // The test emits the editor's own signals, so the connection from the editor to the
            // tabs is part of what is checked.
            emit editor->breakClear();
        } else {
            emit editor->breakToggle(s.line);
        }
        EXPECT_EQ(tabs.record(&script).breakpoints, s.breakpoints);
        // The set is held twice, in the record and in the editor, and the two have to agree after
        // every step.
        EXPECT_EQ(editor->breakpoints(), s.breakpoints);
    }

    tabs.clearDebugMaps();
    EXPECT_TRUE(tabs.debugRecords.isEmpty());
    EXPECT_TRUE(tabs.pcMap.isEmpty());
}

TEST_F(ExpressionDialogTest, CurrentPcShowsItsLineInItsScriptOnly)
{
    ScriptTabs tabs;
    tabs.resize(400, 300);
    tabs.show();
    MemoryScript first(QStringLiteral("first"), QStringLiteral("a;\nb;\nc;\n"));
    MemoryScript second(QStringLiteral("second"), QStringLiteral("d;\ne;\nf;\n"));
    tabs.setScripts({&first, &second});
    tabs.pcMap[0] = {3, &second};
    tabs.pcMap[1] = {2, &first};
    tabs.pcMap[2] = {-1, nullptr};
    tabs.record(&first).linePcs.insert(2, 1);
    // Two pcs are entered for the same line, because one line can hold several positions in the
    // code.
    tabs.record(&second).linePcs.insert(3, 0);
    tabs.record(&second).linePcs.insert(3, 4);

    struct Case
    {
        const char* label;
        int pc;
        int firstLine;
        int secondLine;
        int currentTab;
    };
    // The order matters. The first case puts a mark into the second tab, the next one has to
    // remove it while marking the first, and the last two have to clear that as well, without
    // switching the tab.
    const Case cases[] = {
        {"the second tab's line; it becomes current", 0, -1, 2, 1},
        {"the first tab's line; the old one goes", 1, 1, -1, 0},
        {"a position without a line shows none", 2, -1, -1, 0},
        {"an unknown pc shows none", 99, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tabs.setCurrentPc(c.pc);
        // The pc is kept as given, even one such as 99 that is not in the map.
        EXPECT_EQ(tabs.currentPc(), c.pc);
        EXPECT_EQ(tabs.record(&first).debugLine, c.firstLine);
        EXPECT_EQ(tabs.record(&second).debugLine, c.secondLine);
        EXPECT_EQ(tabs.editorAt(0)->debugLine(), c.firstLine);
        EXPECT_EQ(tabs.editorAt(1)->debugLine(), c.secondLine);
        EXPECT_EQ(tabs.currentIndex(), c.currentTab);
    }
    // The values of one line come back with the latest entry first, so 4 stands before 0.
    EXPECT_EQ(tabs.lineValues(&second, 3), (QList<int>{4, 0}));
    EXPECT_TRUE(tabs.lineValues(&first, 9).isEmpty());
}

// ---- expression line edit and the cell factory -----------------------------

TEST_F(ExpressionDialogTest, ExpressionEditOwnsAnExpressionScriptObjectAndDialog)
{
    // The widget is made with no dialog or script object passed in, so whatever it has at this
    // point it made itself.
    VmEditor::ExpressionEditorWidget edit;
    ASSERT_TRUE(edit.scriptObject);
    ASSERT_TRUE(edit.dialog);
    EXPECT_TRUE(edit.dialog->expressionMode);
    // The dialog works on the very same script object, not a second one, so declarations and
    // messages are shared between the two.
    EXPECT_EQ(edit.dialog->scriptObject, edit.scriptObject);
    EXPECT_EQ(edit.scriptObject->compileMode(), 2);
    EXPECT_EQ(edit.scriptObject->codeTarget(), PascalWrapper::VmCode);
    EXPECT_TRUE(edit.scriptObject->functionNames().contains(QStringLiteral("Sin"), Qt::CaseInsensitive));
    EXPECT_TRUE(edit.usedLibraries().isEmpty());
    edit.setText(QStringLiteral("1 + 2"));
    EXPECT_EQ(edit.text(), QStringLiteral("1 + 2"));
    EXPECT_EQ(edit.editorText(), QStringLiteral("1 + 2"));
    // The line edit is its own script: text, editor text and owner all come from the widget, which
    // lets the dialog's tabs open it like any other script.
    EXPECT_EQ(edit.owner(), &edit);
}

TEST_F(ExpressionDialogTest, EditorButtonOpensAModalDialogThatTellsWhetherTheUserSaved)
{
    VmEditor::ExpressionEditorWidget edit;
    edit.setText(QStringLiteral("1 + 2"));
    QSignalSpy closed(&edit, &VmEditor::ExpressionEditorWidget::windowClosed);
    struct Case
    {
        const char* label;
        bool save;
    };
    for (const Case c : {Case{"saved", true}, Case{"closed without saving", false}}) {
        SCOPED_TRACE(c.label);
        bool modal = false;
        // openEditor does not return until the dialog is closed, so the timer is set before the
        // call and fires inside the dialog's event loop.
        QTimer::singleShot(0, edit.dialog, [&] {
            modal = edit.dialog->isVisible() && edit.dialog->isModal();
            ASSERT_EQ(edit.dialog->scriptTabs->count(), 1);
            if (c.save)
                edit.dialog->save();
            // Both cases end with reject(), so the result of openEditor depends on whether save()
            // was called and not on how the window was closed.
            edit.dialog->reject();
        });
        EXPECT_EQ(edit.openEditor(), c.save);
        EXPECT_TRUE(modal);
        EXPECT_FALSE(edit.dialog->isVisible());
    }
    // One signal for each opening, saved or not.
    EXPECT_EQ(closed.count(), 2);
}

TEST_F(ExpressionDialogTest, LineEditGoneWhileItsDialogIsOpen)
{
    // A plain pointer on the heap, because the widget is deleted in the middle of its own
    // openEditor call; a stack object would then be destroyed twice.
    auto* edit = new VmEditor::ExpressionEditorWidget;
    // QPointer turns null when the dialog is destroyed, so the checks below can ask about it
    // without touching freed memory.
    QPointer<VmDialog> dialog = edit->dialog;
    QTimer::singleShot(0, dialog, [&] { delete edit; });
    EXPECT_FALSE(edit->openEditor()) << "the loop ends, nothing saved";
    EXPECT_TRUE(dialog) << "still on the stack";
    EXPECT_TRUE(waitFor([&] {
        // Deferred deletes are not handled by processEvents, so waitFor alone would never see the
        // dialog go. They are sent here explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    })) << "deleted afterwards";
}

// The line edit's own dialog, opened again, shows what was typed into the
// line edit meanwhile; an edit made in the dialog and not saved stays.
TEST_F(ExpressionDialogTest, ReopenedDialogShowsTheLineEditText)
{
    VmEditor::ExpressionEditorWidget edit;
    edit.setText(QStringLiteral("1 + 2"));
    edit.show();
    // The first opening loads "1 + 2" into the dialog's tab. Without it the next opening would
    // load the text for the first time and show nothing about refreshing.
    QTimer::singleShot(0, edit.dialog, [&] { edit.dialog->reject(); });
    EXPECT_FALSE(edit.openEditor());

    edit.clear();
    // Typed key by key, as a user would change the line edit, instead of set through setText.
    QTest::keyClicks(&edit, QStringLiteral("3 * 4"));
    ASSERT_EQ(edit.text(), QStringLiteral("3 * 4"));
    QString shown;
    QTimer::singleShot(0, edit.dialog, [&] {
        // The text is copied inside the loop, before save() and reject(), so it is what the user
        // would see on opening.
        shown = edit.dialog->scriptTabs->editorAt(0)->toPlainText();
        edit.dialog->save();
        edit.dialog->reject();
    });
    EXPECT_TRUE(edit.openEditor());
    EXPECT_EQ(shown, QStringLiteral("3 * 4"));
    EXPECT_EQ(edit.text(), QStringLiteral("3 * 4")) << "Save keeps the line edit's text";

    // Edited in the dialog, closed without saving, opened again.
    QTimer::singleShot(0, edit.dialog, [&] {
        ScriptRedactor* editor = edit.dialog->scriptTabs->editorAt(0);
        // The cursor goes to the end first, so the insertion gives "3 * 4 + 1" wherever the cursor
        // was.
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(QStringLiteral(" + 1"));
        edit.dialog->reject();
    });
    EXPECT_FALSE(edit.openEditor());
    QTimer::singleShot(0, edit.dialog, [&] {
        // The line edit still holds "3 * 4" here. The unsaved edit in the dialog takes precedence
        // over it until it is saved, and then it reaches the line edit.
        shown = edit.dialog->scriptTabs->editorAt(0)->toPlainText();
        edit.dialog->save();
        edit.dialog->reject();
    });
    EXPECT_TRUE(edit.openEditor());
    EXPECT_EQ(shown, QStringLiteral("3 * 4 + 1"));
    EXPECT_EQ(edit.text(), QStringLiteral("3 * 4 + 1"));

    // Saved, then changed in the line edit: the saved text was no edit.
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("5"));
    QTimer::singleShot(0, edit.dialog, [&] {
        shown = edit.dialog->scriptTabs->editorAt(0)->toPlainText();
        edit.dialog->reject();
    });
    EXPECT_FALSE(edit.openEditor());
    // After the save the dialog has no edit of its own left, so the text typed since then wins
    // over the saved "3 * 4 + 1".
    EXPECT_EQ(shown, QStringLiteral("5"));
}

// The close wait runs out with no answer; the compile after the window's
// loop then waits too. The line edit going away during that wait leaves the
// dialog whole until it is off the stack.
TEST_F(ExpressionDialogTest, LineEditGoneWhileItsDialogWaitsForAnAnswer)
{
    auto* edit = new VmEditor::ExpressionEditorWidget;
    edit->setText(QStringLiteral("1 + 2"));
    QPointer<VmDialog> dialog = edit->dialog;
    // Short, because this wait is meant to run out; the test spends the time in full.
    dialog->closeWaitMs = 50;
    QTimer::singleShot(0, dialog, [&] {
        // An answer that does not come.
        dialog->setRequestOutstanding(true);
        dialog->close();
    });
    bool deleted = false;
    // A timer is used because the second wait begins inside openEditor, where the test has no line
    // of its own to act on. It fires as long as an event loop runs.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Hidden with the request outstanding: the compile's wait runs.
        if (deleted || !dialog || dialog->isVisible() || !dialog->isRequestOutstanding())
            return;
        deleted = true;
        delete edit;
        // Cleared so that nothing uses the dead widget; the call below therefore goes through its
        // own copy of the pointer.
        edit = nullptr;
        ASSERT_FALSE(dialog.isNull()) << "still on the stack";
        emit dialog->outputsUpdated(); // the wait ends, still without an answer
    });
    poll.start();
    VmEditor::ExpressionEditorWidget* opened = edit;
    EXPECT_FALSE(opened->openEditor());
    poll.stop();
    // Without this check the test could pass although the timer never met the state it is about.
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    })) << "deleted afterwards";
}

// A script holder compiles through the installed cell compiler.
TEST_F(ExpressionDialogTest, ScriptHolderCompilesThroughTheInstalledCellCompiler)
{
    // The compiler instance belongs to the whole process. It is cleared here and at the end, so
    // neither an earlier nor a later test depends on it.
    ScriptCellCompiler::setInstance(nullptr);
    ScriptHolder holder;
    holder.storeText(QStringLiteral("Sqrt(16) + 2"));
    EXPECT_FALSE(holder.compileToVm());
    // The same field holds the program after a success and the reason after a failure, so the
    // return value has to be looked at first.
    EXPECT_EQ(holder.compiledCode, QStringLiteral("No script compiler is installed."));

    VmEditor::VmScriptCellCompiler::install();
    ASSERT_TRUE(holder.compileToVm()) << holder.compiledCode.toStdString();
    ScriptVm vm;
    EXPECT_TRUE(vm.loadProgramFromHex(holder.compiledCode));
    // Loading successfully is not enough; a program without instructions would not compute
    // anything.
    EXPECT_GT(vm.instructions.size(), 0u);

    holder.storeText(QStringLiteral("Nowhere(1)"));
    EXPECT_FALSE(holder.compileToVm());
    QString messages;
    // The compiler is asked directly for the same text, to show that the holder passes its
    // messages on unchanged.
    EXPECT_FALSE(VmEditor::VmScriptCellCompiler().compileCell(QStringLiteral("Nowhere(1)"), messages));
    EXPECT_FALSE(messages.isEmpty());
    EXPECT_EQ(holder.compiledCode, messages);
    ScriptCellCompiler::setInstance(nullptr);
}

TEST_F(ExpressionDialogTest, FactoryMakesTheVmExpressionEditor)
{
    // The factory is installed for the whole process and taken out again in the last line, so that
    // other tests do not get it.
    VmEditor::VmExpressionEditorFactory::install();
    ExpressionEditorFactory* factory = expressionEditorFactory();
    ASSERT_TRUE(factory);
    QWidget parent;
    ExpressionCell cell;
    // The configurator's dialog is never used.
    cell.dialog = reinterpret_cast<::ExpressionDialog*>(std::uintptr_t(0x10));
    // The editor becomes a child of parent, which deletes it at the end of the test.
    CustomEventsLineEdit* editor = factory->createEditor(&parent, cell, nullptr);
    auto* edit = qobject_cast<VmEditor::ExpressionEditorWidget*>(editor);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->parent(), &parent);
    // Although the cell brings a dialog pointer, the editor has made a dialog of its own and is
    // responsible for it.
    EXPECT_TRUE(edit->ownsDialog);
    EXPECT_EQ(factory->editedIndex(edit), cell.index);
    EXPECT_EQ(factory->editedIndex(&parent), QPersistentModelIndex());
    setExpressionEditorFactory(nullptr);
}

TEST_F(ExpressionDialogTest, CellCompilerGivesTheProgramHexOrTheMessages)
{
    VmEditor::VmScriptCellCompiler compiler;
    QString code;
    ASSERT_TRUE(compiler.compileCell(QStringLiteral("Sqrt(16) + 2"), code)) << code.toStdString();
    // The hex text is a whole program: it loads and computes the result.
    ScriptVm vm;
    ASSERT_TRUE(vm.loadProgramFromHex(code));
    std::vector<ScriptVariant> host;
    ASSERT_TRUE(vm.packExternals(host));
    // An expression has one external value, its result, and the VM writes it into this storage.
    ASSERT_EQ(host.size(), 1u);
    // The slot needs its type and a start value before the run. 0 differs from the expected 6, so
    // a run that writes nothing is noticed.
    host[0].kind = KindFloat64;
    host[0].storeDouble(0);
    // Sqrt is a host function, so the VM needs the table of functions before it can run the
    // program.
    registerStandardFunctions(&vm);
    vm.allocateStatics();
    QString errors;
    QTextStream errorStream(&errors);
    // Run-time problems go into this string, so a failure shows its reason instead of just a wrong
    // number.
    vm.errorStream = &errorStream;
    vm.run();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    // Sqrt(16) is 4, plus 2 gives 6.
    EXPECT_DOUBLE_EQ(host[0].toDouble(), 6.0);

    // The first text breaks off in the middle of an expression; the second is complete but calls
    // an unknown function.
    for (const QString& bad : {QStringLiteral("1 +"), QStringLiteral("Nowhere(1)")}) {
        SCOPED_TRACE(bad.toStdString());
        // Cleared first, so that text found afterwards must come from this failed compile and not
        // from the case before.
        code.clear();
        EXPECT_FALSE(compiler.compileCell(bad, code));
        EXPECT_FALSE(code.isEmpty());
        EXPECT_FALSE(vm.loadProgramFromHex(code)) << "messages, not a program: " << code.toStdString();
    }

    VmEditor::VmScriptCellCompiler::install();
    EXPECT_TRUE(dynamic_cast<VmEditor::VmScriptCellCompiler*>(ScriptCellCompiler::instance()));
    ScriptCellCompiler::setInstance(nullptr);
}

// ---- find bar --------------------------------------------------------------

TEST_F(ExpressionDialogTest, FindBarSearchesWithoutWrapAndReplacesInOneStep)
{
    QWidget window;
    // No script object is given: the find bar works on the text alone.
    ScriptRedactor editor(nullptr, nullptr, &window);
    VmEditor::SearchWidgetPascal bar(&editor, &window);
    window.show();
    EXPECT_FALSE(bar.isVisible());
    editor.setPlainText(QStringLiteral("Привет alpha ПРИВЕТ alpha"));
    editor.moveCursor(QTextCursor::Start);

    // The signal both opens the bar and fills in the text to find, so the test starts from the
    // editor as a user would.
    emit editor.search(QStringLiteral("привет"));
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.findEdit()->text(), QStringLiteral("привет"));

    struct Step
    {
        const char* label;
        bool forward;
        bool found;
        int start; // of the selection afterwards
    };
    // The first word takes positions 0 to 5 and "alpha" 7 to 11, so the second match, in capitals,
    // starts at 13. A search that finds nothing leaves the selection where it was, which the two
    // steps without a wrap check.
    const Step steps[] = {
        {"first, case folded", true, true, 0},
        {"second", true, true, 13},
        {"no wrap at the end", true, false, 13},
        {"back to the first", false, true, 0},
        {"no wrap at the start", false, false, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        EXPECT_EQ(s.forward ? bar.findNext() : bar.findPrev(), s.found);
        EXPECT_EQ(editor.textCursor().selectionStart(), s.start);
    }

    bar.findEdit()->setText(QStringLiteral("alpha"));
    bar.replaceEdit()->setText(QStringLiteral("alpha alpha"));
    // The selection is still the first word, left from the last step, while the bar now looks for
    // "alpha". A replace must not overwrite a selection that does not match.
    EXPECT_FALSE(bar.replace()) << "the selection is no match";
    // The replacement contains the search text twice. A search that looked at its own replacements
    // would count more than 2 or not come to an end.
    EXPECT_EQ(bar.replaceAll(), 2) << "replacements are not searched again";
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Привет alpha alpha ПРИВЕТ alpha alpha"));
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Привет alpha ПРИВЕТ alpha")) << "one undo step";

    editor.moveCursor(QTextCursor::Start);
    bar.replaceEdit()->setText(QStringLiteral("beta"));
    // The match has to be selected first, since replaceAndFind replaces the selection and then
    // moves on to the next match, here the second "alpha".
    EXPECT_TRUE(bar.findNext());
    EXPECT_TRUE(bar.replaceAndFind());
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("alpha"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Привет beta ПРИВЕТ alpha"));

    bar.closeButton()->click();
    EXPECT_FALSE(bar.isVisible());
}

} // namespace DialogWindowTest
