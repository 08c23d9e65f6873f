/*
 * Runs a script program once in a VM and collects its trace, errors and output as texts, or sends
 * trace and output to the console. The order matters: streams and flags are set first, then
 * library functions are registered, externals packed and linked, and the program runs only if
 * linking succeeded.
 */
#include "ScriptVmTestRun.h"

#include "ScriptVm.h"

#include "script/PascalWrapper.h"
#include "vm/HostFunctions.h"

#include <QTextStream>

#include <cstdio>
#include <memory>

void ScriptVmTestRun::install()
{
    // run keeps its working data in locals, so one shared object can serve run after run.
    VmTestRun::install(std::make_shared<ScriptVmTestRun>());
}

VmTestRunResult ScriptVmTestRun::run(const PascalWrapper& script, int optionWord, bool bindLibrary)
{
    ScriptVm vm;
    script.copyProgramTo(vm);
    std::vector<ScriptVariant> hostValues;
    return runProgram(vm, hostValues, optionWord, bindLibrary);
}

VmTestRunResult ScriptVmTestRun::runProgram(ScriptVm& vm, std::vector<ScriptVariant>& hostValues, int optionWord,
                                            bool bindLibrary)
{
    const bool standardOutput = (optionWord & OptionStandardOutput) != 0;
    VmTestRunResult result;
    QTextStream traceText(&result.trace);
    QTextStream errorText(&result.errors);
    QTextStream outputText(&result.output);
    std::unique_ptr<QTextStream> console;
    if (standardOutput)
        console = std::make_unique<QTextStream>(stdout);
    // Trace and output share one console stream and so appear in the order they were written; the
    // result's trace and output then stay empty. Errors are collected as text in both cases.
    vm.traceStream = standardOutput ? console.get() : &traceText;
    vm.writeStream = standardOutput ? console.get() : &outputText;
    vm.errorStream = &errorText;
    vm.runFlags = quint32(optionWord);

    if (bindLibrary) {
        registerStandardFunctions(&vm);
        registerMessageFunctions(&vm);
    }
    // The script's own variables live here for the run; a failure leaves
    // them unbound, which the link check reports.
    hostValues.clear();
    vm.packExternals(hostValues);
    result.linked = vm.linkExternals();
    if (bindLibrary)
        vm.allocateStatics();
    vm.runLimit = standardOutput ? StandardOutputStepLimit : StepLimit;
    if (result.linked)
        vm.run();

    // QTextStream buffers, so the texts must be complete before result is returned; the streams
    // themselves are destroyed only after the return value has been made.
    traceText.flush();
    errorText.flush();
    outputText.flush();
    if (console)
        console->flush();
    vm.traceStream = nullptr;
    vm.writeStream = nullptr;
    vm.errorStream = nullptr;
    return result;
}
