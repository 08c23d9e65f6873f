#pragma once

// One native build of a script text as the script object runs it: parse,
// compileProgram, emitModule for "x86_64" into a project folder of its own,
// releaseModule; with the time of each step. One generator serves every
// build of a ScriptBuilder, as the script object keeps one for its life.
// LLVM headers stay in the .cpp file.

#include <QByteArray>
#include <QString>

#include <memory>

// Milliseconds of the calling thread's CPU and of the wall clock.
struct StepTime
{
    double cpu = 0;
    double wall = 0;
};

// IR passes the bench may run on the lowered module before the driver (and
// its own pipeline), to compare with what the driver's pipeline gives.
enum class IrPasses
{
    None,
    Mem2Reg, // promotion of stack slots to registers only
    O2,      // LLVM's default -O2 module pipeline
};

struct BuildOptions
{
    // False hides the module's tag_touch from the driver: no instrumentation.
    bool tagTouch = true;
    IrPasses passes = IrPasses::None;
    // The IR listing (writeAssembly) is written here before the driver runs.
    QString listingPath;
    // Builds the compiled module document a second time on its own, timed.
    bool timeDocument = false;
};

struct BuildResult
{
    StepTime parse;
    StepTime lower;    // compileProgram
    StepTime passes;   // the IrPasses, when asked for
    StepTime driver;   // emitModule
    StepTime document; // DOFBuilder::build alone, with timeDocument
    QByteArray object; // lastObject()
    int instrumented = -1; // from "tag_touch: instrumented %1 store(s)"
    int driverRemarks = 0; // "remark:" lines the driver wrote to stderr
    int builderLines = 0;  // lines the driver (its module builder) wrote to stdout
    QString error;         // empty when the build succeeded
};

class ScriptBuilder
{
public:
    ScriptBuilder();
    ~ScriptBuilder();
    ScriptBuilder(const ScriptBuilder&) = delete;
    ScriptBuilder& operator=(const ScriptBuilder&) = delete;

    // False with result.error on a parse or compile error or a failed driver.
    bool build(const QString& text, const QString& name, const BuildOptions& options, BuildResult& result);

    // The project folder the documents go to.
    QString projectDir() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
