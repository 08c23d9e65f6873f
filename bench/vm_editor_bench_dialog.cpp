// The script dialog's F5: from the click on "Do step" to the debug line
// shown in the editor, through the dialog's local debugger, against a bare
// "runStep" round trip of two debuggers over the memory channel in the same
// run (script_debugger_bench's round trip). Target: F5 within 1.5x the round
// trip plus 5 ms. Wall time (the answer comes on other threads); three runs,
// each the mean of many steps.

#include "VmEditorBenchDialog.h"

#include "ExpressionDialog.h"
#include "ScriptRedactor.h"
#include "ScriptTabs.h"

#include "ScriptDebugger.h"
#include "ScriptLibrarySignatures.h"
#include "ScriptVm.h"
#include "scripts/ScriptTextInterface.h"
#include "script/PascalWrapper.h"
#include "vm/HostFunctions.h"

#include <ExtQVariant.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr int kSteps = 400;
// Steps made before each clock starts, so that first-time costs stay out of the mean.
constexpr int kWarmUp = 20;

// Stepped line by line; long enough never to end within the steps.
const char kLoop[] = "PROGRAM Stepped\n"
                     "VAR i, total : DINT; END_VAR\n"
                     "FOR i := 1 TO 1000000 DO\n"
                     "    total := total + i;\n"
                     "    IF total > 100 THEN\n"
                     "        total := total - 100;\n"
                     "    END_IF;\n"
                     "END_FOR;\n"
                     "END_PROGRAM\n";

// A script held in memory, standing in for one from a project. It keeps no listeners, so a call to
// setText is announced to nobody.
class BenchScript : public QObject, public ScriptTextInterface
{
public:
    explicit BenchScript(const QString& text) : m_text(text) {}
    QString text() const override { return m_text; }
    QString editorText() const override { return m_text; }
    QString displayName() const override { return QStringLiteral("stepped"); }
    void setText(const QString& text) override { m_text = text; }
    void prepareCompile() override {}
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener*) override {}

private:
    QString m_text;
};

std::unique_ptr<PascalWrapper> scriptObject()
{
    auto object = std::make_unique<PascalWrapper>();
    object->setCodeTarget(PascalWrapper::VmCode);
    object->addFunctionSignatures(ScriptLibrarySignatures(), QString());
    return object;
}

// Milliseconds per "runStep" round trip (empty step set: one instruction)
// between two debuggers over the memory channel; -1 on failure.
double roundTripMs(int count)
{
    auto object = scriptObject();
    ExtQVariant records;
    // compile takes a list of records, each a map with the source under "text"; this list holds a
    // single script.
    records.makeList();
    ExtQVariant record;
    record.makeMap();
    record[QStringLiteral("text")] = QString::fromUtf8(kLoop);
    records.append(record);
    if (!object->compile(records))
        return -1;
    ScriptVm vm;
    object->copyProgramTo(vm);
    registerStandardFunctions(&vm);
    registerMessageFunctions(&vm);
    std::vector<ScriptVariant> host;
    vm.packExternals(host);
    vm.allocateStatics();

    // The counter lives across calls and gives each run its own channel name, "bench-dialog-rt-0",
    // then "-1" and so on, so a run cannot meet a channel of an earlier one.
    static int pairs = 0;
    const std::string name = "bench-dialog-rt-" + std::to_string(pairs++);
    ScriptDebugger server;
    ScriptDebugger client;
    if (!server.listenMemory(name))
        return -1;
    server.addTarget(&vm, "bench");
    server.setApplyValues(true);
    std::mutex lock;
    std::condition_variable changed;
    long answers = 0;
    // The count changes under the same mutex that the waiting side holds while testing it, so no
    // answer is missed between its test and its sleep.
    client.setResultCallback([&](const std::string&, const std::string&, const ScriptVariant&, const ScriptVariant&,
                                 const ScriptVariant&, int) {
        std::lock_guard<std::mutex> g(lock);
        ++answers;
        changed.notify_all();
    });
    client.connectMemory("bench", name);
    QElapsedTimer wait;
    wait.start();
    // The connection is polled for at most five seconds; the check below then turns a missing one
    // into -1.
    while (!client.isClientConnected() && wait.elapsed() < 5000)
        QThread::msleep(1);
    if (!client.isClientConnected())
        return -1;

    const ScriptVariant values{std::uint8_t(KindMap)};
    const ScriptVariant none{std::uint8_t(KindArray)};
    // Waits until the running total of answers reaches n. An answer that arrives before the wait
    // begins is already counted, so the wait ends at once.
    auto one = [&](long n) {
        if (!client.clientRunStep(values, none, none, false))
            return false;
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(30), [&] { return answers >= n; });
    };
    for (long i = 1; i <= kWarmUp; ++i) {
        if (!one(i))
            return -1;
    }
    QElapsedTimer timer;
    timer.start();
    for (long i = 1; i <= count; ++i) {
        // The total goes on from the warm-up, so the first timed step waits for answer 21. Passing
        // i alone would be satisfied by the warm-up's answers and measure no round trip.
        if (!one(kWarmUp + i))
            return -1;
    }
    // Nanoseconds to milliseconds, then per step: 100 ms over 2000 steps gives 0.05 ms.
    return timer.nsecsElapsed() / 1e6 / count;
}

// Milliseconds from the click on "Do step" to the editor showing the debug
// line, mean of count steps; -1 on failure.
double dialogStepMs(int count)
{
    // The object and the script are declared before the dialog because it receives plain pointers
    // to them; this way they are destroyed after it.
    auto object = scriptObject();
    BenchScript script(QString::fromUtf8(kLoop));
    VmEditor::ExpressionDialog dialog(false);
    dialog.setScriptObject(object.get());
    dialog.setEditedScript(&script);
    dialog.scriptTabs->setScript(&script);
    dialog.resize(1000, 700);
    dialog.show();
    QApplication::processEvents();
    if (!dialog.localDebuggerReady() || !dialog.compile())
        return -1;
    VmEditor::ScriptRedactor* editor = dialog.scriptTabs->editorAt(0);

    QEventLoop loop;
    // quit() ends the loop with 0 and the time limit ends it with 1, which is how a step tells an
    // answer from a timeout.
    QObject::connect(&dialog, &VmEditor::ExpressionDialog::outputsUpdated, &loop, &QEventLoop::quit);
    auto one = [&] {
        // The timer belongs to a single step and is destroyed on return, so its limit cannot fire
        // during a later one.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.exit(1); });
        limit.start(30000);
        dialog.stepButton->click();
        // If the click has sent no request, no answer would end the loop, so the step fails here
        // instead of after 30 seconds.
        if (!dialog.isRequestOutstanding())
            return false;
        if (loop.exec() != 0)
            return false;
        // The debug line's background painted.
        QApplication::processEvents();
        return dialog.pc < 0 || editor->debugLine() == dialog.scriptTabs->pcMap.value(dialog.pc).line - 1
               || dialog.scriptTabs->pcMap.value(dialog.pc).line < 1;
    };
    for (int i = 0; i < kWarmUp; ++i) {
        if (!one())
            return -1;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!one())
            return -1;
    }
    return timer.nsecsElapsed() / 1e6 / count;
}

} // namespace

QString runVmEditorDialogBench()
{
    QStringList lines;
    int met = 0;
    for (int run = 1; run <= kRuns; ++run) {
        // Round trips are much shorter than dialog steps, so five times as many are averaged: 2000
        // against 400.
        const double trip = roundTripMs(kSteps * 5);
        const double step = dialogStepMs(kSteps);
        const double limit = 1.5 * trip + 5;
        // Both values are tested for being positive because a failed step returns -1, which would
        // otherwise pass as below the limit. A trip of 0.05 ms gives a limit of 5.075 ms.
        const bool ok = trip > 0 && step > 0 && step <= limit;
        met += ok;
        const QString line = QStringLiteral("run %1: F5 %2 ms (mean of %3 steps), memory-channel round trip %4 ms: "
                                            "limit %5 ms %6")
                                 .arg(run)
                                 .arg(step, 0, 'f', 3)
                                 .arg(kSteps)
                                 .arg(trip, 0, 'f', 3)
                                 .arg(limit, 0, 'f', 3)
                                 .arg(ok ? QStringLiteral("met") : QStringLiteral("MISSED"));
        lines << line;
    }
    // With two of three runs met, the line reads "MISSED in 1 of 3 runs". In the other text a
    // single arg() fills both %1 marks.
    lines << (met == kRuns ? QStringLiteral("F5 target met in %1 of %1 runs").arg(kRuns)
                           : QStringLiteral("F5 target MISSED in %1 of %2 runs").arg(kRuns - met).arg(kRuns));
    return lines.join(QLatin1Char('\n'));
}
