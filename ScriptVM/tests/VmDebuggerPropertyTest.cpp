// Generated programs under the local debugger: however a run is cut into
// calls (breakpoints, line steps over or into calls, single instructions),
// the outputs and diagnostics of its calls add up to those of one plain run.
// DEBUGGER_PROPERTY_BATCHES sets the number of batches of two programs
// (default 2; odd batches end in a division by zero).

#include "VmDebuggerSupport.h"

#include "RandomScriptPrograms.h"

#include <random>

using namespace DebugTest;

namespace {

enum class DbgCut { Breakpoints, LineStepsOver, LineStepsInto, SingleSteps };

const char* dbgCutName(DbgCut cut)
{
    switch (cut) {
    case DbgCut::Breakpoints: return "breakpoints";
    case DbgCut::LineStepsOver: return "line steps over calls";
    case DbgCut::LineStepsInto: return "line steps into calls";
    case DbgCut::SingleSteps: return "single instructions";
    }
    return "";
}

// The sum of all calls of one cut run. The calls include the last one, and ended is set just when
// a call answers -1, so a run given up at maxCalls or on a bad position leaves it false.
struct DbgCutRun
{
    std::string output;
    std::string diagnostics;
    int calls = 0;
    bool ended = false;
};

// Calls until the run ends (stop -1), at most maxCalls.
DbgCutRun dbgRunCut(LocalRig& rig, DbgCut cut, std::mt19937& random, int maxCalls)
{
    const std::vector<VmInstruction>& instructions = rig.program.vm.instructions;
    std::set<qint32> breakpoints;
    // The breakpoints are drawn once, about one instruction in seven, and the same set goes with
    // each call of the run.
    if (cut == DbgCut::Breakpoints) {
        for (size_t i = 0; i < instructions.size(); ++i) {
            if (random() % 7 == 0)
                breakpoints.insert(qint32(i));
        }
    }
    DbgCutRun result;
    // No position is known before the first call, so both kinds of line stepping begin with a
    // single instruction step.
    int stop = -1;
    while (result.calls < maxCalls) {
        Answer a;
        if (cut == DbgCut::Breakpoints) {
            a = rig.run(ScriptVariant(), breakpoints);
            if (a.stop != -1)
                EXPECT_EQ(breakpoints.count(a.stop), 1u) << "stopped at " << a.stop << " without a breakpoint";
        } else if (cut == DbgCut::SingleSteps || stop < 0) {
            a = rig.step({}, false);
        } else {
            std::set<qint32> line;
            // Here stop is a valid index: negative values took the branch above, and the check at
            // the end of the loop leaves on positions past the program.
            const qint32 current = instructions[size_t(stop)].line;
            for (size_t i = 0; i < instructions.size(); ++i) {
                if (instructions[i].line == current)
                    line.insert(qint32(i));
            }
            a = rig.step(line, cut == DbgCut::LineStepsOver);
        }
        // Counted before the end is checked, so the call that finishes the run is included.
        ++result.calls;
        result.output += a.output;
        result.diagnostics += a.diagnostics;
        stop = a.stop;
        if (stop == -1) {
            result.ended = true;
            break;
        }
        // An answer that never came keeps its initial stop of -2 and lands here too, which ends
        // the loop instead of waiting again for each remaining call.
        if (stop < -1 || size_t(stop) >= instructions.size()) {
            ADD_FAILURE() << "stop position " << stop << " outside the program";
            break;
        }
    }
    return result;
}

} // namespace

TEST(VmDebuggerProperty, CallsAddUpToOnePlainRun)
{
    const int batches = qEnvironmentVariableIsSet("DEBUGGER_PROPERTY_BATCHES")
                            ? qEnvironmentVariableIntValue("DEBUGGER_PROPERTY_BATCHES")
                            : 2;
    RandomScriptPrograms::Generator generator(20261220ULL);
    // A fixed seed makes the breakpoints repeatable, but the generator is shared by all batches:
    // the breakpoints of a later batch depend on the draws made for the earlier ones.
    std::mt19937 random(85);
    int programs = 0;
    long long calls = 0;
    for (int batch = 0; batch < batches; ++batch) {
        const QByteArray script = QByteArray::fromStdString(generator.batch(batch * 2, 2, batch % 2 == 1));
        const Program::PlainRun plain = Program::plainRun(script);
        ASSERT_GT(plain.steps, 0);
        for (DbgCut cut : {DbgCut::Breakpoints, DbgCut::LineStepsOver, DbgCut::LineStepsInto, DbgCut::SingleSteps}) {
            SCOPED_TRACE(std::string("batch ") + std::to_string(batch) + ", " + dbgCutName(cut));
            LocalRig rig;
            ASSERT_TRUE(rig.openScript(script));
            // Two calls more than the plain steps are allowed: one for an instruction that fails,
            // one to spare. With 40 plain steps, single stepping needs 40 or 41 calls and the
            // limit is 42.
            const DbgCutRun cutRun = dbgRunCut(rig, cut, random, plain.steps + 2);
            calls += cutRun.calls;
            EXPECT_TRUE(cutRun.ended) << "the run did not end within " << plain.steps + 2 << " calls";
            EXPECT_EQ(cutRun.output, plain.output);
            EXPECT_EQ(cutRun.diagnostics, plain.diagnostics);
            // The instruction that fails counts no step, but takes a call.
            const bool failed = plain.diagnostics.find("] Runtime error:") != std::string::npos;
            // Only single stepping has a call count known beforehand; the other cuts depend on
            // where the stops fall.
            if (cut == DbgCut::SingleSteps)
                EXPECT_EQ(cutRun.calls, plain.steps + (failed ? 1 : 0));
            // Stops at the first failing cut, so the script is printed once and the later cuts
            // don't bury it.
            if (HasFailure()) {
                ADD_FAILURE() << script.toStdString();
                return;
            }
        }
        programs += 2;
    }
    std::cout << "[ figures  ] " << programs << " generated programs, " << calls << " debugger calls\n";
}
