// Programs whose meaning the optimiser would change if the driver did not
// mark what another task sees: the stub runtime's tag_touch plays that task,
// printing a retained or external value as it finds it at each reported
// write (STUB_TOUCH_WATCH) or changing one at the N-th (STUB_TOUCH_SET).
// Each program prints the same, optimised and as lowered.

#include "ScriptfeFixture.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct MeaningCase
{
    const char* name;
    const char* text;
    const char* watch; // STUB_TOUCH_WATCH, or null
    const char* set;   // STUB_TOUCH_SET, or null
    const char* out;   // what the program prints
    const char* err;   // a line its standard error holds, or null
    int exitCode;
};

void PrintTo(const MeaningCase& c, std::ostream* os)
{
    *os << c.name;
}

// Records start with their qualifier byte: the first int32 member is at 4.
// An external record's creation registers its name (the stub prints it).
const MeaningCase kCases[] = {
    {"LoopPollsATagAnotherTaskRaises",
     "TYPE Poll : RECORD ready : int32; polls : int32; END_RECORD END_TYPE\n"
     "PROGRAM P\nVAR_EXTERNAL st : Poll; END_VAR\n"
     "WHILE st.ready = 0 DO\n    st.polls := st.polls + 1;\nEND_WHILE;\n"
     "WRITELN('polls ', st.polls);\nEND_PROGRAM\n",
     nullptr, "5:st:4:1", "registerqualifier(st)\npolls 5\n", nullptr, 0},
    {"RetainedVariableWrittenTwice",
     "TYPE Io : RECORD t : int32; END_RECORD END_TYPE\n"
     "PROGRAM P\nVAR_RETAIN r : int32; END_VAR\nVAR_EXTERNAL io : Io; END_VAR\n"
     "r := 1;\nio.t := 1;\nr := 2;\nio.t := 2;\nWRITELN('r ', r);\nEND_PROGRAM\n",
     "r:0", nullptr, "registerqualifier(io)\ntouch 1 r=1\ntouch 2 r=2\nr 2\n", nullptr, 0},
    {"ExternReadInALoop",
     "TYPE Io : RECORD lvl : int32; t : int32; END_RECORD END_TYPE\n"
     "PROGRAM P\nVAR_EXTERNAL io : Io; END_VAR\nVAR i : int32; sum : int32; END_VAR\n"
     "sum := 0;\nFOR i := 1 TO 6 DO\n    sum := sum + io.lvl;\n    io.t := i;\nEND_FOR;\n"
     "WRITELN('sum ', sum);\nEND_PROGRAM\n",
     nullptr, "3:io:4:10", "registerqualifier(io)\nsum 30\n", nullptr, 0},
    {"TagWrittenInALoopIsReportedAtEachWrite",
     "TYPE Io : RECORD t : int32; END_RECORD END_TYPE\n"
     "PROGRAM P\nVAR_EXTERNAL io : Io; END_VAR\nVAR i : int32; END_VAR\n"
     "FOR i := 1 TO 4 DO\n    io.t := i * 10;\nEND_FOR;\nEND_PROGRAM\n",
     "io:4", nullptr, "registerqualifier(io)\ntouch 1 io=0\ntouch 2 io=10\ntouch 3 io=20\ntouch 4 io=30\n", "tag_touch calls: 4", 0},
    {"LoopThatOnlyWritesATagKeepsRunning",
     "TYPE Io : RECORD t : int32; END_RECORD END_TYPE\n"
     "PROGRAM P\nVAR_EXTERNAL io : Io; END_VAR\nVAR i : int32; END_VAR\n"
     "FOR i := 1 TO 4 DO\n    io.t := 7;\nEND_FOR;\nEND_PROGRAM\n",
     "io:4", nullptr, "registerqualifier(io)\ntouch 1 io=0\ntouch 2 io=7\ntouch 3 io=7\ntouch 4 io=7\n", "tag_touch calls: 4", 0},
    {"ZeroDivisorInALoopFailsAtItsStatement",
     "PROGRAM P\nVAR i : int32; d : int32; x : int32; END_VAR\n"
     "d := 3;\nFOR i := 1 TO 5 DO\n    d := d - 1;\n    x := 12 div d;\n    WRITELN(i, ' ', x);\nEND_FOR;\n"
     "END_PROGRAM\n",
     nullptr, nullptr, "1 6\n2 12\n", "Runtime error:Division by zero.", 1},
    {"TagWrittenBeforeAZeroDivisorIsWritten",
     "TYPE Io : RECORD t : int32; END_RECORD END_TYPE\n"
     "PROGRAM P\nVAR_EXTERNAL io : Io; END_VAR\nVAR d : int32; x : int32; END_VAR\n"
     "d := 0;\nio.t := 5;\nio.t := 6;\nx := 1 div d;\nio.t := 7;\nEND_PROGRAM\n",
     "io:4", nullptr, "registerqualifier(io)\ntouch 1 io=0\ntouch 2 io=5\n", "Runtime error:Division by zero.", 1},
};

struct OptimisedMeaningTest : ScriptfeFixture, ::testing::WithParamInterface<MeaningCase>
{
    ProcessOutcome runCase(const MeaningCase& c, bool optimised)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("STUB_TOUCH_WATCH"));
        environment.remove(QStringLiteral("STUB_TOUCH_SET"));
        if (c.watch)
            environment.insert(QStringLiteral("STUB_TOUCH_WATCH"), QLatin1String(c.watch));
        if (c.set)
            environment.insert(QStringLiteral("STUB_TOUCH_SET"), QLatin1String(c.set));
        // A load hoisted out of the polling loop would spin: the time-out ends it.
        QStringList arguments{QStringLiteral("run"), script(c.text), QStringLiteral("--timeout"),
                              QStringLiteral("10"), QStringLiteral("--tag-touch-count")};
        if (!optimised)
            arguments << QStringLiteral("--unoptimised");
        return runProcess(QStringLiteral(SCRIPTFE_PATH), arguments, environment);
    }
};

TEST_P(OptimisedMeaningTest, SameOutputOptimisedAndAsLowered)
{
    ASSERT_TRUE(dir.isValid());
    const MeaningCase& c = GetParam();
    for (const bool optimised : {false, true}) {
        SCOPED_TRACE(optimised ? "optimised" : "as lowered");
        const ProcessOutcome r = runCase(c, optimised);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString(), c.out) << r.err.toStdString();
        if (c.err)
            EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, OptimisedMeaningTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MeaningCase>& info) { return info.param.name; });

} // namespace
