#pragma once

// Runs of one script on the back ends the agreement tests compare: natively
// on x86-64 in process (scriptfe run), on i686, ARM and ARM64 under
// qemu-user, and on the VM (scriptfe vm --image, run by
// tests/peers/vm_reference.py).

#include "ChildProcess.h"
#include "FolderFiles.h"
#include "native/CrossToolchain.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace BackEndRuns {

const QString kInterpreter = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/vm_reference.py");

// Words of two outputs are the same when equal, or both numbers of one value.
inline bool sameWord(const QByteArray& a, const QByteArray& b)
{
    if (a == b)
        return true;
    bool numberA = false;
    bool numberB = false;
    const double x = a.toDouble(&numberA);
    const double y = b.toDouble(&numberB);
    return numberA && numberB && x == y;
}

// What the program printed through the back end; a failure of any step
// fails the run.
inline ProcessOutcome runNative(const QString& script, const CrossArch& arch, const QString& folder)
{
    if (!*arch.emulator)
        return runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), script});
    const QString body = mainBodyName(readTestFile(script));
    const QString program = folder + QStringLiteral("/script");
    const QString built = buildScriptForArch(arch, script, body, 1, folder, program);
    if (!built.isEmpty()) {
        ProcessOutcome failed;
        failed.exitCode = -1;
        failed.err = built.toUtf8();
        return failed;
    }
    return runForArch(arch, program);
}

inline ProcessOutcome runVm(const QString& script, const QString& folder)
{
    const QString image = folder + QStringLiteral("/image.json");
    const ProcessOutcome compiled = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                               {QStringLiteral("vm"), script, QStringLiteral("--image"), image});
    if (compiled.exitCode != 0) {
        ProcessOutcome failed;
        failed.exitCode = -1;
        failed.err = "scriptfe vm failed:\n" + compiled.out + compiled.err;
        return failed;
    }
    return runProcess(QStringLiteral(SCADA_PYTHON), {kInterpreter, image});
}

// The run of script on the back end ("vm" or "native-<arch>"); false, with
// the reason in skipped, when its tools are missing.
inline bool runOn(const std::string& backEnd, const QString& script, const QString& folder,
                  ProcessOutcome& outcome, std::string& skipped)
{
    if (backEnd == "vm") {
        outcome = runVm(script, folder);
        return true;
    }
    const CrossArch* arch = findCrossArch(QString::fromStdString(backEnd.substr(7)));
    if (!arch) {
        skipped = "unknown back end " + backEnd;
        return false;
    }
    const QString missing = missingTools(*arch, {QStringLiteral("llvm-objcopy-14")});
    if (!missing.isEmpty()) {
        skipped = "not installed: " + missing.toStdString();
        return false;
    }
    outcome = runNative(script, *arch, folder);
    return true;
}

} // namespace BackEndRuns
