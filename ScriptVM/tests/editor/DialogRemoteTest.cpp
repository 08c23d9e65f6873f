// The script dialog debugging against the debugger's test server vmdebugd
// on 127.0.0.1: many steps with breakpoints answered in order and shown on
// the lines of the dialog's own program, and a server that dies while it
// serves a step.

#include "DialogRunSupport.h"

#include "VmDebugdProcess.h"
#include "VmPrograms.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

using namespace DialogRunTest;


namespace {

const QString kCounting = QStringLiteral(
    "PROGRAM Counting\n"
    "VAR i, total : DINT; END_VAR\n"
    "FOR i := 1 TO 100000 DO\n"
    "    total := total + i;\n"
    "    IF total > 100 THEN\n"
    "        total := total - 100;\n"
    "    END_IF;\n"
    "END_FOR;\n"
    "WRITELN('total ', total);\n"
    "END_PROGRAM\n");

// The loop's line never ends: a step from it runs until it is stopped.
const QString kSpinning = QStringLiteral(
    "PROGRAM Spinning\n"
    "VAR n : DINT; END_VAR\n"
    "WHILE TRUE DO n := n + 1; END_WHILE;\n"
    "END_PROGRAM\n");

// vmdebugd serving one script file under one context on a free port.
struct DebugServer : VmDebugdProcess
{
    QTemporaryDir folder;

    // The served file goes after the server.
    ~DebugServer() { process.stop(); }

    bool start(const QString& script, const QString& context, const QStringList& options = {})
    {
        const QString path = folder.filePath(QStringLiteral("served.st"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
            return false;
        file.close();
        return launch(QStringList{path, context, QStringLiteral("--port"), QStringLiteral("0"),
                                  QStringLiteral("--report-calls")}
                      + options);
    }

    QString target() const { return QStringLiteral("127.0.0.1:") + QString::number(port); }

    // The calls the server has begun to serve, waiting until at least wanted.
    int calls(int wanted, int timeoutMs)
    {
        int n = 0;
        readUntil([&](const QByteArray& out) { return (n = out.count("call ")) >= wanted; }, timeoutMs);
        return n;
    }
};

// Connects the dialog's remote debugger to the server through its button.
bool connectRemote(DialogRig& rig, DebugServer& server, const QString& context)
{
    rig.dialog->setRemoteTargets(context, {server.target()});
    EXPECT_TRUE(rig.dialog->remoteDebugButton->isVisible());
    QTest::mouseClick(rig.dialog->remoteDebugButton, Qt::LeftButton);
    EXPECT_TRUE(rig.dialog->remoteDebugButton->isChecked());
    return waitForCondition([&] { return rig.dialog->remoteDebugger->isClientConnected(); }, AnswerTimeoutMs);
}

// Where the server stops, worked out on a VM of the server's own compile:
// the same requests, one after another.
class ReferenceRun
{
public:
    bool load(const QString& script)
    {
        QStringList messages;
        if (!VmPrograms::compileScript(script.toUtf8(), m_vm, messages)) {
            ADD_FAILURE() << messages.join('\n').toStdString();
            return false;
        }
        m_vm.packExternals(m_host);
        m_vm.allocateStatics();
        return true;
    }

    const ScriptVm& vm() const { return m_vm; }

    int step(const std::set<int>& stepSet, const std::set<int>& breakpoints)
    {
        m_vm.stepStopsEnabled = true;
        m_vm.breakpointsEnabled = true;
        m_vm.skipCalls = false;
        m_vm.stepStops = std::set<qint32>(stepSet.begin(), stepSet.end());
        m_vm.breakpoints = std::set<qint32>(breakpoints.begin(), breakpoints.end());
        if (m_vm.runState != 1)
            m_vm.runLimit = 1000000;
        else
            m_vm.runLimit = qint32(quint32(m_vm.stepCount)) + 1000000;
        QString out;
        QTextStream stream(&out);
        m_vm.writeStream = &stream;
        m_vm.run();
        m_vm.writeStream = nullptr;
        return m_vm.runState == 1 ? m_vm.pc : -1;
    }

private:
    ScriptVm m_vm;
    std::vector<ScriptVariant> m_host;
};

} // namespace

// 500 F5 presses with a breakpoint: 500 answers, in order, none lost or
// doubled, each shown on the line pcMap gives.
TEST(DialogRemote, FiveHundredStepsFollowTheProgram)
{
    DebugServer server;
    ASSERT_TRUE(server.start(kCounting, QStringLiteral("counting")));
    DialogRig rig;
    MemoryScript script(kCounting);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    ASSERT_TRUE(connectRemote(rig, server, QStringLiteral("counting")));

    // The dialog's program is the server's: the stops mean the same lines.
    ReferenceRun reference;
    ASSERT_TRUE(reference.load(kCounting));
    const std::vector<VmInstruction>& own = rig.dialog->vm->instructions;
    ASSERT_EQ(own.size(), reference.vm().instructions.size());
    for (size_t i = 0; i < own.size(); ++i) {
        ASSERT_EQ(own[i].opcode, reference.vm().instructions[i].opcode) << "instruction " << i;
        ASSERT_EQ(own[i].line, reference.vm().instructions[i].line) << "instruction " << i;
    }

    const int breakLine = lineHolding(kCounting, QStringLiteral("total := total - 100"));
    rig.toggleBreakpoint(0, breakLine);
    const int breakPc = rig.firstPcOf(&script, breakLine + 1);
    ASSERT_GE(breakPc, 0);

    QSignalSpy shown(rig.dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
    const int presses = 500;
    int atBreakpoint = 0;
    for (int press = 0; press < presses; ++press) {
        std::set<int> stepSet;
        if (rig.dialog->pc >= 0) {
            const VmEditor::ScriptPosition place = rig.dialog->scriptTabs->pcMap.value(rig.dialog->pc);
            for (int index : rig.dialog->scriptTabs->lineValues(place.script, place.line))
                stepSet.insert(index);
        }
        const int expected = reference.step(stepSet, {breakPc});
        ASSERT_TRUE(rig.press(Qt::Key_F5)) << "press " << press;
        ASSERT_EQ(rig.dialog->pc, expected) << "press " << press;
        ASSERT_EQ(shown.count(), press + 1);
        ASSERT_TRUE(rig.dialog->errorText.isEmpty()) << rig.dialog->errorText.toStdString();
        if (expected >= 0) {
            ASSERT_EQ(rig.editor()->debugLine(), rig.lineOf(expected) - 1) << "press " << press;
        }
        atBreakpoint += expected == breakPc;
    }
    EXPECT_GT(atBreakpoint, 10);
    EXPECT_EQ(server.calls(presses, AnswerTimeoutMs), presses);
    QTest::qWait(0);
    EXPECT_EQ(shown.count(), presses);
}

// The server dies while it serves a step: the step's answer is the
// debugger's error and the buttons work again.
TEST(DialogRemote, ServerKilledMidStepReenablesTheButtons)
{
    DebugServer server;
    ASSERT_TRUE(server.start(kSpinning, QStringLiteral("spin"), {QStringLiteral("--budget"), QStringLiteral("-1")}));
    DialogRig rig;
    MemoryScript script(kSpinning);
    rig.open(script);
    ASSERT_TRUE(rig.dialog->compile());
    ASSERT_TRUE(connectRemote(rig, server, QStringLiteral("spin")));

    // Single steps until the loop's line, whose step set it never leaves.
    const int loopLine = lineHolding(kSpinning, QStringLiteral("WHILE")) + 1;
    int calls = 0;
    for (int i = 0; i < 20 && (rig.dialog->pc < 0 || rig.lineOf(rig.dialog->pc) != loopLine); ++i) {
        ASSERT_TRUE(rig.press(Qt::Key_F5));
        ++calls;
    }
    ASSERT_EQ(rig.lineOf(rig.dialog->pc), loopLine);

    QSignalSpy shown(rig.dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
    ASSERT_TRUE(rig.pressKey(Qt::Key_F5));
    ASSERT_TRUE(rig.dialog->isRequestOutstanding());
    EXPECT_FALSE(rig.dialog->runButton->isEnabled());
    EXPECT_FALSE(rig.dialog->stepButton->isEnabled());
    ASSERT_EQ(server.calls(calls + 1, AnswerTimeoutMs), calls + 1);
    ::kill(pid_t(server.process.process()->processId()), SIGKILL);

    ASSERT_TRUE(shown.count() > 0 || shown.wait(AnswerTimeoutMs));
    EXPECT_FALSE(rig.dialog->isRequestOutstanding());
    EXPECT_TRUE(rig.dialog->runButton->isEnabled());
    EXPECT_TRUE(rig.dialog->stepButton->isEnabled());
    EXPECT_EQ(rig.dialog->pc, -1);
    EXPECT_TRUE(rig.messageTexts().contains(QStringLiteral("SERVER DEBUGGER ERROR!")))
        << rig.messageTexts().join('\n').toStdString();

    // With the server gone, the next step says so at once.
    ASSERT_TRUE(rig.pressKey(Qt::Key_F5));
    EXPECT_FALSE(rig.dialog->isRequestOutstanding());
    EXPECT_EQ(rig.messageTexts(), QStringList{QStringLiteral("Could not connect to debugger.")});
}
