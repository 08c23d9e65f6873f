/*
 * Compiles small programs from source text and runs them through the fixture's wrapper. Standard
 * output is captured around a run, so the loader's messages and the script's own lines are part of
 * the check. A run needs both a built script and an installed runner; when one of them is lacking,
 * runTest returns false.
 */
#include "LoaderTestRun.h"
#include "TestRunFixture.h"

#include "FdCapture.h"

#include "entries/ScriptMemory.h"
#include "native/CodeGeneratorLLVM.h"
#include "script/PascalWrapper.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using TestRun = TestRunFixture;

TEST_F(TestRun, CompiledScriptRunsAndIsReleased)
{
    const QString program = "PROGRAM main\nVAR\n    i : int32;\n    s : int64;\nEND_VAR\n"
                            "FOR i := 1 TO 10 DO\n    s := s + i * i;\nEND_FOR;\nEND_PROGRAM\n";
    ASSERT_TRUE(wrapper->compileSource(program, "calc")) << wrapper->buildError().toStdString();
    ASSERT_TRUE(wrapper->isBuilt());
    // One build is run twice, so the second run must load and release the script again and print
    // the same opening and closing text.
    for (int run = 0; run < 2; ++run) {
        FdCapture capture(stdout);
        EXPECT_TRUE(wrapper->runTest(0));
        const QByteArray out = capture.finish();
        const QByteArray path = QFile::encodeName(dir.path()) + "/scripts/DOF/DOF_calc.ubjson";
        EXPECT_TRUE(out.startsWith("DOFLoader::Load " + path + "\npmain=")) << out.constData();
        EXPECT_TRUE(out.endsWith("DOFLoader::PrepareExecute DOFLoader::~DOFLoader()\n")) << out.constData();
    }
}

// The texts a statement makes for itself (concatenations, a number turned into text, a condition's
// text) are given back when the statement is done: a long run keeps only its variables' blocks.
TEST_F(TestRun, StatementTextsAreGivenBack)
{
    const QString program = "PROGRAM main\nVAR\n    i : int32;\n    n : int32;\n    s : string;\n    t : string;\n"
                            "    total : int64;\nEND_VAR\n"
                            "FOR i := 1 TO 10000 DO\n"
                            "    s := s + 'ab' + i;\n"
                            "    t := i;\n"
                            "    IF s + 'x' = t THEN\n        total := total + 1000000;\n    END_IF;\n"
                            "    n := 0;\n"
                            "    WHILE len(t + 'yz') > n + 3 DO\n        n := n + 1;\n    END_WHILE;\n"
                            "    total := total + len(s) + n;\n"
                            "    IF i MOD 100 = 0 THEN\n        s := '';\n    END_IF;\n"
                            "END_FOR;\n"
                            "WRITELN('total=', total, ' t=', t + '!');\n"
                            "END_PROGRAM\n";
    ASSERT_TRUE(wrapper->compileSource(program, "texts")) << wrapper->buildError().toStdString();
    FdCapture capture(stdout);
    EXPECT_TRUE(wrapper->runTest(0));
    const QByteArray out = capture.finish();
    // The IF branch is never taken, because s + 'x' ends in a letter and t holds digits only. The
    // WHILE loop stops when n is the number of digits of i minus 1, which sums to 90 * 1 + 900 * 2
    // + 9000 * 3 + 4 = 28894. The lengths of s sum to 2973589, and together they make 3002483.
    EXPECT_NE(out.indexOf("total=3002483 t=10000!\n"), -1) << out.constData();
    // Before: two texts per concatenation, one per conversion and per condition pass, 10^4 times over.
    EXPECT_LT(ScriptMemory::scriptBlockCount(), 100u) << out.constData();
}

TEST_F(TestRun, NothingBuiltOrNoRunner)
{
    EXPECT_FALSE(wrapper->runTest(0));
    // With the runner removed and the program built, the second false can only come from the
    // missing runner.
    ScriptTestRun::install(nullptr);
    const QString program = "PROGRAM main\nEND_PROGRAM\n";
    ASSERT_TRUE(wrapper->compileSource(program, "empty"));
    EXPECT_FALSE(wrapper->runTest(0));
}

} // namespace
