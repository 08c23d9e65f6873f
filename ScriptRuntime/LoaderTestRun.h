#pragma once

// The test run over DOFLoader: a loader of its own for each run (so extern
// and retain storage start fresh), destroyed before the run returns.

#include "script/ScriptTestRun.h"

class LoaderTestRun : public ScriptTestRun
{
public:
    bool run(const QByteArray& folder, const QByteArray& fileName) override;

    // Installs a LoaderTestRun as the script object's test run.
    static void install();
};
