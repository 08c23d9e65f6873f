#pragma once

// The test run of a compiled module: load it with its libraries, link,
// prepare memory and run main. The loader lives above this library, so the
// program (and the tests) install its implementation here.

#include <QByteArray>

#include <memory>

class ScriptTestRun
{
public:
    virtual ~ScriptTestRun() = default;

    // folder/fileName; true exactly when the module and its libraries
    // loaded and linked, however the run itself ended.
    virtual bool run(const QByteArray& folder, const QByteArray& fileName) = 0;

    static void install(std::shared_ptr<ScriptTestRun> runner);
    // Null until one is installed.
    static std::shared_ptr<ScriptTestRun> installed();
};
