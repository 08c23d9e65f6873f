#pragma once

// The test run of a program compiled for the script VM: copy it into a VM,
// bind, link, run and collect what it wrote. The VM lives above this
// library, so the program (and the tests) install its implementation here.

#include <QString>

#include <memory>

class PascalWrapper;

struct VmTestRunResult
{
    bool linked = false; // the link check passed, so the program ran
    QString trace;
    QString errors; // link messages, then runtime errors
    QString output;
};

class VmTestRun
{
public:
    // Option bit 0x80: trace and output go to the process's standard output
    // (their texts stay empty) and the run stops after 1000 steps.
    static constexpr int OptionStandardOutput = 0x80;

    virtual ~VmTestRun() = default;

    // Runs script's last VM program with optionWord as the trace flags;
    // with bindLibrary the standard and message functions are bound before
    // and the statics allocated after the link.
    virtual VmTestRunResult run(const PascalWrapper& script, int optionWord, bool bindLibrary) = 0;

    static void install(std::shared_ptr<VmTestRun> runner);
    // Null until one is installed.
    static std::shared_ptr<VmTestRun> installed();
};
