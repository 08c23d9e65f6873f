// The script object's test run on the VM: real compiles, the installed VM
// test run, the texts it collects and the process's standard output.

#include "ScriptVm.h"
#include "ScriptVmTestRun.h"
#include "VmScriptObject.h"

#include "FdCapture.h"

#include "ast/CodeMessageList.h"
#include "script/PascalWrapper.h"
#include "script/VmTestRun.h"

#include <ExtQVariant.h>

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using VmTest::messageTexts;
using VmTest::vmExpressionObject;

// Compiled, or the test stops with the compiler's messages.
std::unique_ptr<PascalWrapper> compiled(const QString& text, int compileMode = 0,
                                        const QStringList& extraSignatures = QStringList())
{
    auto object = vmExpressionObject(compileMode);
    // Declared before compiling, so that a call to a function without a body gets through the
    // compiler and is missed only when linking.
    if (!extraSignatures.isEmpty())
        object->addFunctionSignatures(extraSignatures, QString());
    const bool ok = object->compileSource(text, false);
    EXPECT_TRUE(ok) << messageTexts(*object).toStdString();
    EXPECT_TRUE(object->isRunnable());
    return object;
}

// Multiline mode lets ^ and $ match at every line, so an anchored pattern counts lines and not
// whole texts.
int countMatches(const QString& text, const QString& pattern)
{
    int n = 0;
    QRegularExpressionMatchIterator it =
        QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The index is padded to three places, as in "[  0]: " or "[ 12]: ", and an instruction must
// follow it directly.
const QString kInstructionLine = QStringLiteral("^\\[[ \\d]{2}\\d\\]: \\S");

// WRITELN ends each value with a blank.
const QString kHello = QStringLiteral(
    "PROGRAM Hello\n"
    "VAR n : DINT; END_VAR\n"
    "n := 6 * 7;\n"
    "WRITELN('hello ', n);\n"
    "END_PROGRAM\n");

// Nothing in the program ends the loop, so only a step budget can stop it.
const QString kEndless = QStringLiteral(
    "PROGRAM Endless\n"
    "WHILE TRUE DO WRITELN('tick'); END_WHILE;\n"
    "END_PROGRAM\n");

// The zero reaches the division through a variable, and 'before' is written first. That leaves
// output to find when the error comes.
const QString kDivide = QStringLiteral(
    "PROGRAM Divide\n"
    "VAR x : DINT; z : DINT; END_VAR\n"
    "x := 7;\n"
    "z := 0;\n"
    "WRITELN('before');\n"
    "WRITELN(x DIV z);\n"
    "END_PROGRAM\n");

// The installed runner is shared by the whole process. Each test gets the VM runner and afterwards
// puts back what it found, even if it removed the runner itself.
class VmTestRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be read before install replaces it.
        m_previous = VmTestRun::installed();
        ScriptVmTestRun::install();
    }
    void TearDown() override { VmTestRun::install(m_previous); }

private:
    std::shared_ptr<VmTestRun> m_previous;
};

TEST_F(VmTestRunTest, ProgramThatWritesGivesItsOutputAndLinks)
{
    auto object = compiled(kHello);
    ASSERT_TRUE(object->runTest(1));
    const VmTestRunResult& run = object->lastTestRun();
    EXPECT_TRUE(run.linked);
    // Two blanks: one belongs to the text 'hello ', the other is added after the value.
    EXPECT_EQ(run.output, QStringLiteral("hello  42 \n"));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    // No trace flag set.
    EXPECT_TRUE(run.trace.isEmpty()) << run.trace.toStdString();
}

TEST_F(VmTestRunTest, ExpressionWithLibraryCallAndResultVariableRuns)
{
    // The declared variable gets storage for the run; Sin comes from the library.
    auto object = compiled(QStringLiteral("_Result:=Sin(0.5) * 2;\nWRITELN('done')"), 2);
    ASSERT_TRUE(object->runTest(1)) << object->lastTestRun().errors.toStdString();
    // The result variable is not written out. That 'done' appears and no error is reported shows
    // that the assignment before it went through.
    EXPECT_EQ(object->lastTestRun().output, QStringLiteral("done \n"));
    EXPECT_TRUE(object->lastTestRun().errors.isEmpty()) << object->lastTestRun().errors.toStdString();
}

TEST_F(VmTestRunTest, UnresolvedExternalGivesTheLinkLineAndNoRun)
{
    struct Case
    {
        const char* name;
        QString text;
        QStringList signatures;
        int bindLibrary;
        const char* linkLine;
    };
    const Case cases[] = {
        {"function nobody provides", QStringLiteral("WRITELN('ran');\n_Result:=Missing(1.0)"),
         {QStringLiteral("Missing(a:real):real")}, 1, "Unresolved external symbol \"missing\"\n"},
        {"library not asked for", QStringLiteral("WRITELN('ran');\n_Result:=Sin(1.0)"), {}, 0,
         "Unresolved external symbol \"sin\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = compiled(c.text, 2, c.signatures);
        EXPECT_FALSE(object->runTest(c.bindLibrary));
        const VmTestRunResult& run = object->lastTestRun();
        EXPECT_FALSE(run.linked);
        // The symbol is reported in lower case, however the source spells it.
        EXPECT_TRUE(run.errors.contains(QLatin1String(c.linkLine))) << run.errors.toStdString();
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
        EXPECT_TRUE(run.trace.isEmpty()) << run.trace.toStdString();
    }
}

TEST_F(VmTestRunTest, TraceFlagGivesOneInstructionLinePerStep)
{
    auto object = compiled(kHello);
    object->setOptionWord(ScriptVm::TraceInstructions);
    ASSERT_TRUE(object->runTest(1));
    const VmTestRunResult& run = object->lastTestRun();
    EXPECT_EQ(run.output, QStringLiteral("hello  42 \n"));
    EXPECT_TRUE(run.trace.startsWith(QStringLiteral("[  0]: "))) << run.trace.toStdString();
    const QStringList lines = run.trace.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_GT(lines.size(), 3);
    // Nothing but instruction lines with this flag alone.
    EXPECT_EQ(countMatches(run.trace, kInstructionLine), lines.size()) << run.trace.toStdString();
}

TEST_F(VmTestRunTest, StandardOutputOptionSendsTraceAndOutputThereAndStopsAfterThousandSteps)
{
    auto object = compiled(kEndless);
    object->setOptionWord(VmTestRun::OptionStandardOutput | ScriptVm::TraceInstructions);
    FdCapture capture(stdout);
    const bool linked = object->runTest(1);
    // Finished before the first assertion, so that a failure message goes to the real standard
    // output and not into the capture.
    const QString printed = QString::fromUtf8(capture.finish());
    ASSERT_TRUE(linked) << object->lastTestRun().errors.toStdString();
    const VmTestRunResult& run = object->lastTestRun();
    // The texts went to standard output, so none may be collected here as well.
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    EXPECT_TRUE(run.trace.isEmpty()) << run.trace.toStdString();
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    // The budget ends the run once its step count exceeds 1000.
    EXPECT_EQ(countMatches(printed, kInstructionLine), ScriptVmTestRun::StandardOutputStepLimit + 1);
    const int ticks = countMatches(printed, QStringLiteral("^tick $"));
    EXPECT_GT(ticks, 10);
    // One pass of the loop takes several instructions, so there must be fewer ticks than steps.
    EXPECT_LT(ticks, ScriptVmTestRun::StandardOutputStepLimit);
}

TEST_F(VmTestRunTest, EndlessLoopWithoutStandardOutputEndsAtItsBudget)
{
    auto object = compiled(kEndless);
    FdCapture capture(stdout);
    ASSERT_TRUE(object->runTest(1));
    EXPECT_TRUE(capture.finish().isEmpty());
    const int ticks = countMatches(object->lastTestRun().output, QStringLiteral("^tick $"));
    // More ticks than the smaller limit has steps show that the larger budget was in force. The
    // upper bound holds because each pass takes more than one step.
    EXPECT_GT(ticks, ScriptVmTestRun::StandardOutputStepLimit);
    EXPECT_LT(ticks, ScriptVmTestRun::StepLimit);
}

TEST_F(VmTestRunTest, RuntimeErrorGoesToTheErrorTextAfterWhatWasWritten)
{
    auto object = compiled(kDivide);
    // Linked, so true, however the run ended.
    ASSERT_TRUE(object->runTest(1));
    const VmTestRunResult& run = object->lastTestRun();
    // What was written before the error is kept, and the failed WRITELN adds nothing to it.
    EXPECT_EQ(run.output, QStringLiteral("before \n"));
    EXPECT_TRUE(run.errors.contains(QLatin1String("] Runtime error:"))) << run.errors.toStdString();
}

TEST_F(VmTestRunTest, StreamsAreDetachedAfterEveryRun)
{
    struct Case
    {
        const char* name;
        QString text;
        int optionWord;
        bool bindLibrary;
        bool linked;
    };
    const Case cases[] = {
        {"linked", kHello, ScriptVm::TraceInstructions | ScriptVm::TraceStack, true, true},
        {"standard output", kEndless, VmTestRun::OptionStandardOutput, true, true},
        {"runtime error", kDivide, 0, true, true},
        {"not linked", QStringLiteral("PROGRAM P\nWRITELN(Sin(1.0));\nEND_PROGRAM\n"), 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = compiled(c.text);
        // Runs on a VM held by the test, because runTest gives no access to the one it uses. The
        // stream pointers and limits can then be read after the run.
        ScriptVm vm;
        object->copyProgramTo(vm);
        std::vector<ScriptVariant> host;
        // The case with the standard output option prints its ticks there; the capture keeps them
        // out of the test log.
        FdCapture capture(stdout);
        const VmTestRunResult run = ScriptVmTestRun::runProgram(vm, host, c.optionWord, c.bindLibrary);
        capture.finish();
        EXPECT_EQ(run.linked, c.linked) << run.errors.toStdString();
        EXPECT_EQ(vm.traceStream, nullptr);
        EXPECT_EQ(vm.writeStream, nullptr);
        EXPECT_EQ(vm.errorStream, nullptr);
        // The whole option word is stored, including the standard output bit, which is not a trace
        // flag.
        EXPECT_EQ(vm.runFlags, quint32(c.optionWord));
        // Checked for the unlinked case too: the flags and the limit are set even when no step is
        // made.
        EXPECT_EQ(vm.runLimit, (c.optionWord & VmTestRun::OptionStandardOutput) ? ScriptVmTestRun::StandardOutputStepLimit
                                                                               : ScriptVmTestRun::StepLimit);
        // Steps are counted exactly when the program linked, and a run that ends in an error has
        // counted some as well.
        EXPECT_EQ(vm.stepCount == 0, !c.linked);
    }
}

TEST_F(VmTestRunTest, RunsRefusedWithoutRunnableProgramOrRunner)
{
    auto object = vmExpressionObject(0);
    // Nothing compiled yet.
    EXPECT_FALSE(object->runTest(1));
    // The stray semicolon makes the compile fail, and an object in that state must refuse to run
    // just like one that was never compiled.
    EXPECT_FALSE(object->compileSource(QStringLiteral("PROGRAM P\nWRITELN(;\nEND_PROGRAM\n"), false));
    EXPECT_FALSE(object->runTest(1));
    EXPECT_TRUE(object->lastTestRun().errors.isEmpty());

    // A successful run's texts do not survive a refused one.
    ASSERT_TRUE(object->compileSource(kHello, false)) << messageTexts(*object).toStdString();
    ASSERT_TRUE(object->runTest(1));
    ASSERT_FALSE(object->lastTestRun().output.isEmpty());
    // Only the runner is taken away and the program stays runnable, so the refusal can come from
    // nothing else. TearDown puts a runner back.
    VmTestRun::install(nullptr);
    EXPECT_FALSE(object->runTest(1));
    EXPECT_TRUE(object->lastTestRun().output.isEmpty());
    EXPECT_FALSE(object->lastTestRun().linked);
}

TEST_F(VmTestRunTest, StaticStorageOnlyWhenAskedFor)
{
    // A retained variable is a static with an initial value: without the
    // library binding its storage is not prepared either, and the run ends
    // with a runtime error instead of touching storage it does not have.
    auto object = compiled(QStringLiteral(
        "PROGRAM Retained\nVAR_RETAIN k : DINT := 5; END_VAR\nk := k + 1;\nWRITELN(k);\nEND_PROGRAM\n"));
    ASSERT_TRUE(object->runTest(1));
    // The initial value 5 is in place before the first step, so k + 1 gives 6.
    EXPECT_EQ(object->lastTestRun().output, QStringLiteral("6 \n"));
    EXPECT_TRUE(object->lastTestRun().errors.isEmpty()) << object->lastTestRun().errors.toStdString();

    // Still true, because the program has no external to resolve. The missing storage shows only
    // when k is read, before anything is written.
    ASSERT_TRUE(object->runTest(0));
    EXPECT_TRUE(object->lastTestRun().output.isEmpty()) << object->lastTestRun().output.toStdString();
    EXPECT_TRUE(object->lastTestRun().errors.contains(QLatin1String("] Runtime error:")))
        << object->lastTestRun().errors.toStdString();
}

TEST_F(VmTestRunTest, RepeatedRunsStartAfresh)
{
    // Each run has a VM of its own: the second gives the same texts as the first.
    auto object = compiled(kHello);
    ASSERT_TRUE(object->runTest(1));
    // A copy and not a reference, since the next run replaces the object's last result and the
    // comparison would then be with itself.
    const VmTestRunResult first = object->lastTestRun();
    ASSERT_TRUE(object->runTest(1));
    EXPECT_EQ(object->lastTestRun().output, first.output);
    EXPECT_EQ(object->lastTestRun().errors, first.errors);
}

} // namespace
