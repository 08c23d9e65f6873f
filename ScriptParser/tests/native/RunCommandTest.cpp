// scriptfe run: a script lowered for x86-64, loaded in process with the
// runtime stub and run in a child; what the program prints and how it ended.

#include "ScriptfeFixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

struct RunCommandTest : ScriptfeFixture
{
};

TEST_F(RunCommandTest, PrintsWhatTheProgramWrites)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM Hello\n"
                                 "VAR i : int32; b : int8; s : string; r : float64; f : float32; u : uint64; END_VAR\n"
                                 "i := 41; i := i + 1; b := -3; r := 2.5; f := 0.1; s := 'abc';\n"
                                 "u := 0; u := u - 1;\n"
                                 "WRITELN('i=', i, ' b=', b, ' r=', r, ' f=', f, ' ', i > 3, ' ', i < 3);\n"
                                 "WRITE(s, u);\n"
                                 "WRITELN(' end');\n"
                                 "END_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), "i=42 b=-3 r=2.5 f=0.1 true false\nabc18446744073709551615 end\n");
}

// The main body of a program called Main is the function main: it is looked
// up in the loaded object, not taken for the process's own.
TEST_F(RunCommandTest, ProgramNamedMain)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM Main\nWRITELN('in main');\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("in main\n"));
}

TEST_F(RunCommandTest, CompileErrorsExitOneWithoutRunning)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR i : int32; END_VAR\nWRITELN('ran');\nj := 1;\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("4:")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("j")) << r.err.toStdString();
}

TEST_F(RunCommandTest, ParseErrorsExitOne)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nWRITELN(;\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("Error: 2:")) << r.err.toStdString();
}

// A crash of the program is reported with its signal; what it printed before
// is kept.
TEST_F(RunCommandTest, CrashIsReportedWithItsSignal)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR q : ^int32; END_VAR\n"
                                 "WRITELN('before');\nq^ := 1;\nWRITELN('after');\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QByteArray("before\n"));
    EXPECT_TRUE(r.err.contains("killed by signal")) << r.err.toStdString();
}

// A zero divisor ends the run with the VM's runtime error, not a trap.
TEST_F(RunCommandTest, DivisionByZeroIsARuntimeError)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR a, b : int32; END_VAR\n"
                                 "a := 10; b := 0;\nWRITELN('before');\na := a div b;\nWRITELN(a);\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QByteArray("before\n"));
    EXPECT_TRUE(r.err.contains("Runtime error:Division by zero.")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("killed by signal")) << r.err.toStdString();
}

TEST_F(RunCommandTest, EndlessLoopIsStoppedByTheTimeout)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR a : int32; END_VAR\n"
                                 "WHILE TRUE DO a := a + 1; END_WHILE\nEND_PROGRAM\n",
                                 {QStringLiteral("--timeout"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("did not end within 1 s")) << r.err.toStdString();
}

// A runtime entry the stub does not provide is a load error naming it, never
// a crash of the loader.
TEST_F(RunCommandTest, EntryWithoutStubIsNamed)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR t : uint64; END_VAR\nt := now();\nWRITELN(t);\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("no stub for the runtime entries: now")) << r.err.toStdString();
}

// Strings live in mem_alloc blocks that grow in place; the maths entries come
// from the stub.
TEST_F(RunCommandTest, StringsAndMathsThroughTheStub)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR s : string := 'ab'; x : float64; END_VAR\n"
                                 "s := s + 'cdefgh';\nWRITELN(s);\n"
                                 "x := sqrt(16.0) + abs(-1.5) + log(100.0);\nWRITELN(x);\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), "abcdefgh\n7.5\n");
}

// --calls N calls the main body N times in one child, and both options may
// be given together; a plain variable starts again on every call.
TEST_F(RunCommandTest, CallsTheMainBodyRepeatedly)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR i : int32; END_VAR\ni := i + 1;\nWRITE(i);\nEND_PROGRAM\n",
                                 {QStringLiteral("--calls"), QStringLiteral("4"), QStringLiteral("--timeout"),
                                  QStringLiteral("30")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("1111"));
}

TEST_F(RunCommandTest, ScriptWithoutProgramHasNothingToRun)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("FUNCTION F : int32\nVAR a : int32; END_VAR\na := 1;\nEND_FUNCTION\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("the script has no main body")) << r.err.toStdString();
}

// A string block grows in place up to the stub's reserve; beyond it the stub
// stops the program instead of moving the block.
TEST_F(RunCommandTest, StringBeyondTheStubReserveAborts)
{
    ASSERT_TRUE(dir.isValid());
    const ProcessOutcome r = run("PROGRAM P\nVAR s : string; i : int32; END_VAR\n"
                                 "FOR i := 1 TO 2000 DO s := s + '0123456789012345678901234567890123456789'; END_FOR;\n"
                                 "WRITELN('not reached');\nEND_PROGRAM\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("reserve")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("signal 6")) << r.err.toStdString();
}

TEST_F(RunCommandTest, WrongCommandLines)
{
    const ProcessOutcome none = runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run")});
    EXPECT_EQ(none.exitCode, 2);
    const ProcessOutcome option = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                             {QStringLiteral("run"), QStringLiteral("x.st"), QStringLiteral("--bad")});
    EXPECT_EQ(option.exitCode, 2);
    // The refusal names the value and what is wrong with it.
    const std::pair<const char*, const char*> timeouts[] = {
        {"0", "(\"0\" is 0)"},
        {"1e10", "(\"1e10\" is not a whole number)"},
        {"99999999999", "(\"99999999999\" is above 4294967295)"},
    };
    for (const auto& t : timeouts) {
        const ProcessOutcome timeout = runProcess(
            QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("run"), QStringLiteral("x.st"), QStringLiteral("--timeout"),
                                            QString::fromLatin1(t.first)});
        EXPECT_EQ(timeout.exitCode, 2);
        EXPECT_TRUE(timeout.err.contains(QByteArray("--timeout needs a positive number of seconds ") + t.second))
            << timeout.err.toStdString();
    }
    for (const char* calls : {"0", "x", "-1"}) {
        const ProcessOutcome bad = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                              {QStringLiteral("run"), QStringLiteral("x.st"), QStringLiteral("--calls"),
                                               QString::fromLatin1(calls)});
        EXPECT_EQ(bad.exitCode, 2) << calls;
        EXPECT_TRUE(bad.err.contains("--calls needs a positive number")) << bad.err.toStdString();
    }
    const ProcessOutcome missing = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                              {QStringLiteral("run"), QStringLiteral("/nonexistent/x.st")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("cannot read the script")) << missing.err.toStdString();
}

} // namespace
