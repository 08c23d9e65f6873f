#pragma once

// The script object's VM test run: a VM of its own per run, the option
// word as trace flags, the three stream texts collected and the streams
// detached again.

#include "script/VmTestRun.h"

#include "ScriptVariant.h"

#include <vector>

class ScriptVm;

class ScriptVmTestRun : public VmTestRun
{
public:
    // The step budget of a run that writes into texts.
    static constexpr qint32 StepLimit = 1000000;
    // The step budget of a run that writes to standard output.
    static constexpr qint32 StandardOutputStepLimit = 1000;

    // Makes one the process's VM test run.
    static void install();

    VmTestRunResult run(const PascalWrapper& script, int optionWord, bool bindLibrary) override;

    // The run on a VM that already holds the program; its external
    // variables get storage in hostValues, which must outlive their use.
    // The VM's streams are detached afterwards.
    static VmTestRunResult runProgram(ScriptVm& vm, std::vector<ScriptVariant>& hostValues, int optionWord,
                                      bool bindLibrary);
};
