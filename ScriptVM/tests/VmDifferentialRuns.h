#pragma once

// One script on ScriptVm and on the reference interpreter, from the same
// program image (`scriptfe vm --image`): what each printed, its error lines
// and how the run ended, and the first difference between the two.

#include "ChildProcess.h"
#include "CorpusOutput.h"
#include "ScriptVm.h"
#include "VmPrograms.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <string>
#include <vector>

namespace VmDifferentialRuns {

const QString kInterpreter = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/vm_reference.py");
// The interpreter's default budget.
constexpr qint32 kStepBudget = 5000000;

enum Ending { Ended = 0, RuntimeError = 1, LinkFailed = 3, BudgetSpent = 4 };

struct Outcome
{
    int ending = -1;
    OutputWords words;
    QStringList errorLines; // runtime errors and linker lines
    QString failure;        // why the run itself did not happen
};

inline QStringList machineErrorLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(QLatin1String("] Runtime error:")) || line.startsWith(QLatin1String("Unresolved external"))
            || line.startsWith(QLatin1String("Symbol \"")))
            lines << line;
    }
    return lines;
}

inline Outcome runOracle(const QString& image)
{
    const ProcessOutcome run = runProcess(QStringLiteral(SCADA_PYTHON), {kInterpreter, image});
    Outcome outcome;
    if (run.exitCode != 0 && run.exitCode != 1 && run.exitCode != 3 && run.exitCode != 4) {
        outcome.failure = QStringLiteral("interpreter exit %1: ").arg(run.exitCode) + QString::fromUtf8(run.err.left(2000));
        return outcome;
    }
    outcome.ending = run.exitCode;
    outcome.words = outputWords(run.out);
    outcome.errorLines = machineErrorLines(QString::fromUtf8(run.err));
    return outcome;
}

// plainPath: a trace flag without a trace stream keeps the run on the
// instruction-by-instruction path and writes nothing.
inline Outcome runScriptVm(const QByteArray& image, bool plainPath)
{
    Outcome outcome;
    ScriptVm vm;
    QString reason;
    if (!VmPrograms::loadImage(image, vm, reason)) {
        outcome.failure = QStringLiteral("ScriptVm cannot load the image: ") + reason;
        return outcome;
    }
    QString output;
    QString errors;
    QTextStream out(&output);
    QTextStream err(&errors);
    vm.writeStream = &out;
    vm.errorStream = &err;
    vm.runFlags = plainPath ? quint32(ScriptVm::TraceInstructions) : 0;
    std::vector<ScriptVariant> hostValues;
    vm.packExternals(hostValues);
    const bool linked = vm.linkExternals();
    vm.allocateStatics();
    if (linked) {
        vm.runLimit = kStepBudget;
        vm.run();
    }
    out.flush();
    err.flush();
    outcome.words = outputWords(output.toUtf8());
    outcome.errorLines = machineErrorLines(errors);
    if (!linked)
        outcome.ending = LinkFailed;
    else if (errors.contains(QLatin1String("] Runtime error:")))
        outcome.ending = RuntimeError;
    else if (vm.runState == 1)
        outcome.ending = BudgetSpent;
    else
        outcome.ending = Ended;
    return outcome;
}

inline std::string describe(const Outcome& o)
{
    if (!o.failure.isEmpty())
        return o.failure.toStdString();
    std::string text = "ending " + std::to_string(o.ending) + "\n";
    for (const QString& line : o.errorLines)
        text += "  " + line.toStdString() + "\n";
    return text;
}

// Empty when the two outcomes agree, else what differs first.
inline std::string compare(const Outcome& vm, const Outcome& oracle, const char* label)
{
    if (!vm.failure.isEmpty() || !oracle.failure.isEmpty())
        return std::string(label) + ": " + describe(vm) + " / interpreter: " + describe(oracle);
    const int lines = std::max(vm.words.size(), oracle.words.size());
    for (int i = 0; i < lines; ++i) {
        const QList<QByteArray> a = i < vm.words.size() ? vm.words[i] : QList<QByteArray>{"<end>"};
        const QList<QByteArray> b = i < oracle.words.size() ? oracle.words[i] : QList<QByteArray>{"<end>"};
        if (a != b)
            return std::string(label) + " output line " + std::to_string(i + 1) + ": '" + a.join(' ').toStdString()
                   + "' / interpreter '" + b.join(' ').toStdString() + "'\n";
    }
    if (vm.ending != oracle.ending || vm.errorLines != oracle.errorLines)
        return std::string(label) + ": " + describe(vm) + " / interpreter: " + describe(oracle);
    return std::string();
}

// The script compiled to an image in folder, then run both ways on
// ScriptVm and on the interpreter.
inline std::string difference(const QString& script, const QString& folder)
{
    const QString image = folder + QStringLiteral("/image.json");
    const ProcessOutcome compiled =
        runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("vm"), script, QStringLiteral("--image"), image});
    if (compiled.exitCode != 0)
        return "scriptfe vm failed:\n" + compiled.out.toStdString() + compiled.err.toStdString();
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly))
        return "no image written";
    const QByteArray json = file.readAll();
    const Outcome oracle = runOracle(image);
    std::string report = compare(runScriptVm(json, true), oracle, "ScriptVm (plain)");
    if (report.empty())
        report = compare(runScriptVm(json, false), oracle, "ScriptVm");
    return report;
}

} // namespace VmDifferentialRuns
