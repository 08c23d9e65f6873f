// The decoded fast path of ScriptVm::run against stepping instruction by
// instruction: every corpus program and a slice of generated ones, run whole,
// stopped at breakpoints on every index (and on every third), and in slices
// of small step budgets. After each stop both VMs must agree on stepCount,
// pc, runState, the stack up to stackTop, the output and the error text.

#include "CorpusOutput.h"
#include "RandomScriptPrograms.h"
#include "ScriptVm.h"
#include "VmPrograms.h"
#include "VmValues.h"
#include "vm/HostFunctions.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A compiled and linked program on its own VM with its streams.
class DecodedTestVm
{
public:
    DecodedTestVm(const QByteArray& script, bool plainPath)
        : out(&output), err(&errors)
    {
        QStringList messages;
        compiled = VmPrograms::compileScript(script, vm, messages);
        if (!compiled)
            return;
        vm.writeStream = &out;
        vm.errorStream = &err;
        // A trace flag without a trace stream keeps the run on the plain path.
        vm.runFlags = plainPath ? quint32(ScriptVm::TraceInstructions) : 0;
        registerStandardFunctions(&vm);
        registerMessageFunctions(&vm);
        vm.packExternals(hostValues);
        linked = vm.linkExternals();
        vm.allocateStatics();
    }

    std::string state()
    {
        out.flush();
        err.flush();
        std::string text = "steps " + std::to_string(quint32(vm.stepCount)) + " pc " + std::to_string(vm.pc)
                           + " state " + std::to_string(vm.runState) + " top " + std::to_string(vm.stackTop) + "\n";
        for (qint32 i = 0; i < vm.stackTop && size_t(i) < vm.valueStack.size(); ++i)
            text += "  " + VmValues::safeText(vm.valueStack[size_t(i)], true) + "\n";
        return text + "out: " + output.toStdString() + "\nerr: " + errors.toStdString();
    }

    ScriptVm vm;
    bool compiled = false;
    bool linked = false;

private:
    QString output;
    QString errors;
    QTextStream out;
    QTextStream err;
    std::vector<ScriptVariant> hostValues;
};

enum class StopMode { Whole, EveryIndex, EveryThirdIndex, Budget };

// Empty when both paths stop alike all the way, else the first difference.
std::string compareRuns(const QByteArray& script, StopMode mode, qint32 budget)
{
    DecodedTestVm plain(script, true);
    DecodedTestVm decoded(script, false);
    if (!plain.compiled || !plain.linked)
        return plain.compiled ? "" : "does not compile";
    for (DecodedTestVm* v : {&plain, &decoded}) {
        v->vm.runLimit = 2000000;
        if (mode == StopMode::EveryIndex || mode == StopMode::EveryThirdIndex) {
            v->vm.breakpointsEnabled = true;
            for (size_t i = 0; i < v->vm.instructions.size(); i += mode == StopMode::EveryIndex ? 1 : 3)
                v->vm.breakpoints.insert(qint32(i));
        }
    }
    for (int stop = 0; stop < 4000; ++stop) {
        for (DecodedTestVm* v : {&plain, &decoded}) {
            if (mode == StopMode::Budget)
                v->vm.runLimit = qint32(quint32(v->vm.stepCount) + quint32(budget));
            v->vm.run();
        }
        const std::string a = plain.state();
        const std::string b = decoded.state();
        if (a != b)
            return "stop " + std::to_string(stop) + ":\n--- plain\n" + a + "\n--- decoded\n" + b;
        if (plain.vm.runState == 0)
            return std::string();
    }
    return std::string();
}

std::vector<std::pair<std::string, QByteArray>> decodedTestPrograms()
{
    std::vector<std::pair<std::string, QByteArray>> programs;
    const QString root = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/data/");
    for (const char* folder : {"vm/golden", "vm/meaning", "backends"}) {
        for (const std::string& name : corpusProgramNames(root + QLatin1String(folder))) {
            QFile file(root + QLatin1String(folder) + QLatin1Char('/') + QString::fromStdString(name) + ".st");
            if (file.open(QIODevice::ReadOnly))
                programs.emplace_back(std::string(folder) + "/" + name, file.readAll());
        }
    }
    RandomScriptPrograms::Generator generator(20261221ULL);
    for (int batch = 0; batch < 4; ++batch)
        programs.emplace_back("generated batch " + std::to_string(batch),
                              QByteArray::fromStdString(generator.batch(batch * 6, 6, batch % 2 == 1)));
    // The fused sequences on every kind they take, at a budget edge and
    // across a stack that grows.
    programs.emplace_back("fused kernels", QByteArray(R"(
FUNCTION Depth : int32
VAR_INPUT n : int32; END_VAR
IF n <= 0 THEN
    Depth := 0;
ELSE
    Depth := Depth(n - 1) + 1;
END_IF;
END_FUNCTION
PROGRAM Fused
VAR i, j, n : int32; k, m : int64; x, y : float64; b : BOOL; s : STRING;
    h : int16; u : uint8; f : float32; w : uint32; a : ARRAY [0..9] OF int16; END_VAR
n := 40; k := 9223372036854775800; x := 0.5; y := 0.0; j := -7; m := -9223372036854775807 - 1;
FOR i := 1 TO n DO
    k := k + 1;
    j := j * 3 MOD 1000 + j / 7 - i MOD 5;
    m := m / 3 + m MOD 9;
    b := j <= i;
    h := h + 7000; u := u * 3 + 1; f := f + 0.25; w := w - 5;
    a[i MOD 10] := a[(i + 3) MOD 10] + h;
    IF h < 2 OR u > 100 OR f >= 3.0 OR w < 10 THEN y := y + f * 2.0 + u; END_IF;
    x := x * 1.5 - y;
    y := y + x / 3.0;
    b := x > y;
    IF i MOD 7 = 0 THEN s := s + 'x'; END_IF;
END_FOR;
WHILE n > 0 DO n := n - 3; END_WHILE;
writeln(k, x, y, b, s, n, j, m, h, u, f, w, a[3], Depth(300));
i := 2147483647; i := i + 1; writeln(i);
i := 0; writeln(10 / i);
END_PROGRAM
)"));
    // Calls with arguments of another kind, locals of every kind, host
    // routines, dereferenced numbers, strings and characters, and string
    // stores into slots that held other values.
    programs.emplace_back("call and string kernels", QByteArray(R"(
FUNCTION Fib : int32
VAR_INPUT n : int32; END_VAR
IF n < 2 THEN
    Fib := n;
ELSE
    Fib := Fib(n - 1) + Fib(n - 2);
END_IF;
END_FUNCTION
FUNCTION Mix : float64
VAR_INPUT a : int32; b : float64; END_VAR
VAR t : int32; u : float64; w : STRING; q : int16; END_VAR
t := t + a; u := b * 2.0 + t; w := w + 'm'; q := q - 3;
Mix := u + LEN(w) + q;
END_FUNCTION
FUNCTION Join : STRING
VAR_INPUT a : STRING; n : int32; END_VAR
IF n > 0 THEN
    Join := a + Join(a, n - 1);
ELSE
    Join := a;
END_IF;
END_FUNCTION
PROGRAM Calls
VAR i, total : int32; x, s : float64; t, c, d : STRING; k : int64; h : uint8; END_VAR
FOR i := 1 TO 30 DO
    total := total + Fib(i MOD 12);
    s := s + SIN(x) + Mix(i, x);
    x := x + 0.25;
    t := t + 'ab';
    c := t[i MOD 4];
    d := c + t + Join(c, i MOD 3);
    k := k + LEN(d) + LEN(d);
    h := h + Fib(i MOD 5);
    IF LEN(t) >= 12 THEN
        total := total + LEN(t);
        t := '';
    END_IF;
END_FOR;
writeln(total, s, t, c, d, k, h);
END_PROGRAM
)"));
    return programs;
}

TEST(VmDecodedTest, EveryProgramRunsAlikeOnBothPaths)
{
    const auto programs = decodedTestPrograms();
    EXPECT_GE(programs.size(), 30u);
    struct Mode
    {
        StopMode mode;
        qint32 budget;
        const char* name;
    };
    const Mode modes[] = {{StopMode::Whole, 0, "whole"},
                          {StopMode::EveryIndex, 0, "breakpoint on every index"},
                          {StopMode::EveryThirdIndex, 0, "breakpoint on every third index"},
                          {StopMode::Budget, 1, "budget 1"},
                          {StopMode::Budget, 2, "budget 2"},
                          {StopMode::Budget, 5, "budget 5"},
                          {StopMode::Budget, 97, "budget 97"}};
    for (const auto& program : programs)
        for (const Mode& m : modes)
            EXPECT_EQ(compareRuns(program.second, m.mode, m.budget), "") << program.first << ", " << m.name;
}

// A host routine that runs another VM to its end while the first one is in
// its run: both runs must come out as stepping gives them.
TEST(VmDecodedTest, HostRoutineRunsAnotherVm)
{
    const QByteArray inner = "PROGRAM Inner\nVAR i, s : int32; END_VAR\n"
                             "FOR i := 1 TO 50 DO s := s + i; END_FOR;\nwriteln(s);\nEND_PROGRAM\n";
    const QByteArray outer = "PROGRAM Outer\nVAR i : int32; x : float64; END_VAR\n"
                             "FOR i := 1 TO 20 DO x := x + SIN(i) + i * 2; END_FOR;\nwriteln(x, i);\nEND_PROGRAM\n";
    std::string results[2];
    for (int plainPath = 0; plainPath < 2; ++plainPath) {
        std::string innerStates;
        QStringList messages;
        ScriptVm outerVm;
        ASSERT_TRUE(VmPrograms::compileScript(outer, outerVm, messages)) << messages.join('\n').toStdString();
        ASSERT_TRUE(outerVm.bindFunction("sin", [&](std::vector<ScriptVariant*>& r, std::vector<ScriptVariant*>& a) {
            DecodedTestVm nested(inner, plainPath != 0);
            nested.vm.run();
            innerStates += nested.state();
            if (!r.empty() && !a.empty())
                r[0]->setDouble(a[0]->toDouble() / 2, KindKeep);
        }));
        QString output;
        QTextStream out(&output);
        outerVm.writeStream = &out;
        outerVm.runFlags = plainPath ? quint32(ScriptVm::TraceInstructions) : 0;
        std::vector<ScriptVariant> hostValues;
        outerVm.packExternals(hostValues);
        ASSERT_TRUE(outerVm.linkExternals());
        outerVm.allocateStatics();
        outerVm.run();
        out.flush();
        results[plainPath] = output.toStdString() + " steps " + std::to_string(outerVm.stepCount) + "\n" + innerStates;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[0].find("1275"), std::string::npos) << results[0];
}

// A routine that fails ends the run at its CALLX on both paths alike.
TEST(VmDecodedTest, FailingRoutineStopsAtItsCall)
{
    const QByteArray script = "PROGRAM Failing\nVAR i : int32; x : float64; END_VAR\n"
                              "FOR i := 1 TO 9 DO x := x + SIN(i); writeln(x); END_FOR;\nEND_PROGRAM\n";
    std::string states[2];
    for (int plainPath = 0; plainPath < 2; ++plainPath) {
        DecodedTestVm run(script, plainPath != 0);
        int calls = 0;
        ASSERT_TRUE(run.compiled);
        run.vm.functions[0].function = [&](std::vector<ScriptVariant*>& r, std::vector<ScriptVariant*>&) {
            if (++calls == 4)
                throw std::domain_error("cyclic reference.");
            r[0]->setDouble(0.5, KindKeep);
        };
        run.vm.runLimit = 100000;
        run.vm.run();
        states[plainPath] = run.state();
    }
    EXPECT_EQ(states[0], states[1]);
    EXPECT_NE(states[0].find("Runtime error:cyclic reference."), std::string::npos) << states[0];
}

// A routine that is not bound takes the "unresolved call!" path at its CALLX
// on both paths alike, also where its arguments are a fused expression.
TEST(VmDecodedTest, UnboundRoutineReportsAtItsCall)
{
    const QByteArray script = "PROGRAM Unbound\nVAR i : int32; x : float64; END_VAR\n"
                              "FOR i := 1 TO 3 DO x := x + SIN(x); x := x + SIN(i * 2); END_FOR;\nwriteln(x);\n"
                              "END_PROGRAM\n";
    std::string states[2];
    for (int plainPath = 0; plainPath < 2; ++plainPath) {
        DecodedTestVm run(script, plainPath != 0);
        ASSERT_TRUE(run.compiled);
        run.vm.functions[0].function = nullptr;
        run.vm.runLimit = 100000;
        run.vm.run();
        states[plainPath] = run.state();
    }
    EXPECT_EQ(states[0], states[1]);
    EXPECT_NE(states[0].find("unresolved call!"), std::string::npos) << states[0];
}

// A paused run whose program or breakpoints change before it goes on: the
// decoded form is the changed program's, never the one of the first run.
TEST(VmDecodedTest, ChangedProgramIsDecodedAnew)
{
    const QByteArray script = "PROGRAM Changed\nVAR i, s : int64; END_VAR\n"
                              "FOR i := 1 TO 10 DO s := s + i * 3; END_FOR;\nwriteln(s);\nEND_PROGRAM\n";
    enum Change { Constant, Operation, Breakpoint };
    for (Change change : {Constant, Operation, Breakpoint}) {
        std::string states[2];
        for (int plainPath = 0; plainPath < 2; ++plainPath) {
            DecodedTestVm run(script, plainPath != 0);
            ASSERT_TRUE(run.compiled && run.linked);
            run.vm.runLimit = 30;
            run.vm.run();
            ASSERT_EQ(run.vm.runState, 1);
            size_t multiply = 0;
            for (size_t i = 0; i < run.vm.instructions.size(); ++i)
                if (run.vm.instructions[i].opcode == VmInstruction::BinOp
                    && run.vm.instructions[i].operands[0].toInt32() == 3)
                    multiply = i;
            ASSERT_GT(multiply, 0u);
            if (change == Constant)
                run.vm.instructions[multiply - 1].operands[0].setInt64(5, KindInt64);
            else if (change == Operation)
                run.vm.instructions[multiply].operands[0].setInt32(1, KindInt32); // "-"
            run.vm.breakpointsEnabled = change == Breakpoint;
            run.vm.breakpoints.insert(qint32(multiply));
            run.vm.runLimit = 100000;
            for (int stop = 0; stop < 20 && run.vm.runState != 0; ++stop) {
                run.vm.run();
                states[plainPath] += run.state() + "\n";
            }
        }
        EXPECT_EQ(states[0], states[1]) << "change " << int(change);
        const char* const expected[] = {"out: 269 \n", "out: 37 \n", "out: 165 \n"};
        EXPECT_NE(states[0].find(expected[change]), std::string::npos) << states[0];
    }
}

} // namespace
