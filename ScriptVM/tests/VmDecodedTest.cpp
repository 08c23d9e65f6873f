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

#include <iterator>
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
            text += "  " + VmValues::safeText(vm.valueStack[size_t(i)], true) + " flag "
                    + std::to_string(vm.valueStack[size_t(i)].flag) + "\n";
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

// Interrupt: the stop request set before every run. LastIndex: one
// breakpoint, on the last instruction, so that loops are decoded with
// breakpoints watched.
enum class StopMode { Whole, EveryIndex, EveryThirdIndex, Budget, Interrupt, LastIndex };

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
        if (mode == StopMode::LastIndex) {
            v->vm.breakpointsEnabled = true;
            v->vm.breakpoints.insert(qint32(v->vm.instructions.size()) - 1);
        }
    }
    for (int stop = 0; stop < 4000; ++stop) {
        for (DecodedTestVm* v : {&plain, &decoded}) {
            if (mode == StopMode::Budget)
                v->vm.runLimit = qint32(quint32(v->vm.stepCount) + quint32(budget));
            if (mode == StopMode::Interrupt)
                v->vm.stopped = true;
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
    // Returns run with the store or jump before them: from branches, into
    // results of another kind, through deep recursion and out of the
    // program's own frame.
    programs.emplace_back("return kernels", QByteArray(R"(
FUNCTION Pick : int32
VAR_INPUT n : int64; END_VAR
IF n > 100 THEN
    Pick := n;
ELSE
    IF n > 50 THEN
        Pick := n * 3;
    ELSE
        Pick := Pick(n + 7) - Pick(n + 60);
    END_IF;
END_IF;
END_FUNCTION
FUNCTION Wide : int64
VAR_INPUT n : int32; END_VAR
IF n <= 0 THEN
    Wide := n;
ELSE
    Wide := Wide(n - 1) + 4294967296;
END_IF;
END_FUNCTION
PROGRAM Returns
VAR i, total : int32; k : int64; END_VAR
FOR i := 1 TO 12 DO
    total := total + Pick(i * 9) + Pick(4294967396 + i);
    k := k + Wide(i MOD 4);
END_FOR;
k := k + Wide(2000);
IF total > 0 THEN
    writeln(total, k);
ELSE
    writeln(k);
END_IF;
END_PROGRAM
)"));
    return programs;
}

struct Mode
{
    StopMode mode;
    qint32 budget;
    const char* name;
};

const Mode stopModes[] = {{StopMode::Whole, 0, "whole"},
                          {StopMode::EveryIndex, 0, "breakpoint on every index"},
                          {StopMode::EveryThirdIndex, 0, "breakpoint on every third index"},
                          {StopMode::Budget, 1, "budget 1"},
                          {StopMode::Budget, 2, "budget 2"},
                          {StopMode::Budget, 5, "budget 5"},
                          {StopMode::Budget, 97, "budget 97"},
                          {StopMode::Budget, 1000, "budget 1000"},
                          {StopMode::Interrupt, 0, "interrupt"},
                          {StopMode::LastIndex, 0, "breakpoint on the last index"}};

std::vector<std::pair<std::string, QByteArray>> regionTestPrograms()
{
    std::vector<std::pair<std::string, QByteArray>> programs;
    for (const char* name : {"int_accumulate", "float_multiply", "bubble_sort", "sin_loop"}) {
        QFile file(QStringLiteral(SCADA_SOURCE_DIR "/bench/script_vm_run/%1.st").arg(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly))
            programs.emplace_back(std::string("bench kernel ") + name, file.readAll().replace("@N@", "60"));
    }
    // Loop regions: every kind and operation they compile, conversions,
    // arrays, branches inside and out of a loop, loops in frames at other
    // depths, and the failures that hand over to stepping mid-loop.
    programs.emplace_back("loop regions", QByteArray(R"(
FUNCTION Inner : LINT
VAR_INPUT n : DINT; END_VAR
VAR i : DINT; acc : LINT; END_VAR
i := n; WHILE i > 0 DO acc := acc * 3 + i; i := i - 1; END_WHILE;
Inner := acc;
END_FUNCTION
FUNCTION Deep : LINT
VAR_INPUT n : DINT; END_VAR
VAR i : DINT; s : LINT; END_VAR
FOR i := 1 TO n DO s := s + i * n; END_FOR;
IF n > 0 THEN Deep := s + Deep(n - 1); ELSE Deep := s; END_IF;
END_FUNCTION
PROGRAM Regions
VAR i, j, n, q : DINT; k, m, t : LINT; x, y : LREAL; b, c : BOOL;
    a : ARRAY [1..12] OF LINT; f : ARRAY [0..7] OF LREAL; g : ARRAY [0..4] OF BOOL; w : ARRAY [1..6] OF DINT; END_VAR
n := 300; k := 9223372036854775000; m := -5; x := 0.25; q := 2147483600;
FOR i := 1 TO n DO
    k := k + i * 7;
    q := q + i;
    m := m - (k MOD 13) + k / 1000000007 + (k AND 255) - (m OR 3) + (m XOR i) + (k SHR 60) + (i SHL 3);
    j := i MOD 12 + 1;
    a[j] := a[j] + i - m MOD 5;
    w[i MOD 6 + 1] := w[(i + 2) MOD 6 + 1] + q MOD 1000 - j;
    f[i MOD 8] := f[(i + 3) MOD 8] * 0.5 + x;
    x := x * 1.25 - y / 3.0 + i;
    y := y + x - 2.0 * f[3];
    b := (x > y) AND NOT (k < 0) OR (m = 4);
    c := b XOR (i MOD 3 = 0);
    g[i MOD 5] := b OR c;
    IF a[j] > 100 THEN
        a[j] := a[j] - 100;
    ELSE
        IF a[j] < -100 THEN a[j] := -a[j]; ELSE t := t + 1; END_IF;
    END_IF;
    IF NOT g[2] THEN t := t - j; END_IF;
    IF i > 290 AND m < 0 THEN break; END_IF;
END_FOR;
j := 0;
WHILE j < 40 DO
    j := j + 3;
    IF j = 9 THEN continue; END_IF;
    t := t + j * j;
END_WHILE;
REPEAT
    q := q - 1000000;
UNTIL q < 0 END_REPEAT;
writeln(i, j, q, k, m, t, x, y, b, c, a[1], a[7], a[12], w[1], w[6], f[0], f[7], g[0], g[4], Inner(25));
FOR i := 1 TO 40 DO t := t + Deep(i MOD 7 + 3); END_FOR;
FOR i := 1 TO 6 DO a[i] := a[i - 1] + i; END_FOR;
writeln(t, a[1], a[6]);
j := 6;
FOR i := 1 TO 20 DO
    j := j - 1;
    t := t + 100 / j;
END_FOR;
END_PROGRAM
)"));
    // Float64 routines in loops: arguments from locals, constants, elements,
    // expressions, integers and truths, nested calls, results into expressions, branches and
    // array elements, NaN and infinities, and a result still on the stack
    // when an index outside the array ends the run.
    programs.emplace_back("loop region float64 routines", QByteArray(R"(
PROGRAM Float64Routines
VAR i : DINT; x, y, s, t : LREAL; f : ARRAY [0..5] OF LREAL; END_VAR
x := -1.5;
FOR i := 0 TO 40 DO
    s := s + SIN(x) + COS(0.25) - SQRT(ABS(x)) * SQR(x);
    y := EXP(LN(ABS(x) + 1.0)) + ATAN(x) + DEG(RAD(x)) + NEG(x);
    IF SIN(x * 3.0) > 0.5 THEN t := t + TAN(x); ELSE t := t - ACOS(COS(x)); END_IF;
    f[i MOD 6] := f[i MOD 6] + ASIN(SIN(x)) + LOG(ABS(x) + 2.0) + SQRT(f[(i + 1) MOD 6] * f[(i + 1) MOD 6]);
    x := x + 0.125 + SIN(i) / 1000.0 - COS(i * 3) / 1000.0;
END_FOR;
writeln(s, y, t, f[0], f[5]);
FOR i := 1 TO 6 DO
    t := SQRT(0.0 - x) + LN(0.0) + EXP(1000.0) + SIN(i) + COS(7) + SQR(i * 2147483647);
    x := x - 0.5;
    s := s + SIN(t);
END_FOR;
writeln(t, s, x);
FOR i := 0 TO 8 DO t := t + SQR(x) * f[i]; END_FOR;
END_PROGRAM
)"));
    programs.emplace_back("loop region index outside the array", QByteArray(R"(
PROGRAM Outside
VAR a : ARRAY [1..5] OF LINT; s : LINT; i : DINT; END_VAR
FOR i := 1 TO 10 DO s := s + a[i + 1]; a[i] := i * i; END_FOR;
writeln(s);
END_PROGRAM
)"));
    return programs;
}

std::vector<std::pair<std::string, QByteArray>> compactCallPrograms()
{
    std::vector<std::pair<std::string, QByteArray>> programs;
    // Compact tests, calls and stores of every kind: arguments of another
    // kind, results narrowed or widened into the frame's result, a truth
    // argument that is no compact expression, and recursion deep enough to
    // grow the stack and to cross interrupt checks inside the calls.
    programs.emplace_back("compact call kernels", QByteArray(R"(
FUNCTION Tri : int64
VAR_INPUT d : int32; n : int64; END_VAR
IF n <= 0 THEN
    Tri := d;
ELSE
    IF n > 1000000 THEN
        Tri := n;
    ELSE
        Tri := n + Tri(d, n - 1);
    END_IF;
END_IF;
END_FUNCTION
FUNCTION Half : float64
VAR_INPUT x : float64; k : int32; END_VAR
IF x < 1.0 THEN
    Half := x + k;
ELSE
    Half := Half(x / 2.0, k + 1) + 0.5;
END_IF;
END_FUNCTION
FUNCTION Count : int32
VAR_INPUT n : int32; END_VAR
IF n > 0 THEN
    Count := Count(n - 1) + 1;
ELSE
    Count := 0;
END_IF;
END_FUNCTION
FUNCTION Flip : BOOL
VAR_INPUT n : int32; b : BOOL; END_VAR
IF n = 0 THEN
    Flip := b;
ELSE
    Flip := Flip(n - 1, NOT b);
END_IF;
END_FUNCTION
FUNCTION Narrow : int16
VAR_INPUT n : int64; END_VAR
IF n >= 40000 THEN
    Narrow := n;
ELSE
    Narrow := Narrow(n * 2 + 1);
END_IF;
END_FUNCTION
PROGRAM CompactCalls
VAR i, c : int32; t : int64; h : float64; b : BOOL; s : int16; END_VAR
FOR i := 0 TO 25 DO
    t := t + Tri(i, i * 3);
    h := h + Half(i * 1.5, i);
    c := c + Count(i MOD 9);
    b := Flip(i, b);
    s := s + Count(i) + Narrow(i);
END_FOR;
c := c + Count(1500);
t := t + Tri(1, 9223372036854775000);
writeln(t, h, c, b, s);
END_PROGRAM
)"));
    // An array left on the stack as a call's argument by a compact
    // expression: its bounds hold in the callee.
    programs.emplace_back("compact call with an array in and out", QByteArray(R"(
FUNCTION Pick : int64
VAR_IN_OUT a : ARRAY [0..3] OF int64; END_VAR
VAR_INPUT i : int32; END_VAR
Pick := a[i];
END_FUNCTION
PROGRAM Arrays
VAR a : ARRAY [0..3] OF int64; k : int32; s : int64; END_VAR
FOR k := 0 TO 3 DO a[k] := k * 10 + 1; END_FOR;
FOR k := 0 TO 5 DO s := s + Pick(a, k + 0); END_FOR;
writeln(s);
END_PROGRAM
)"));
    return programs;
}

TEST(VmDecodedTest, EveryProgramRunsAlikeOnBothPaths)
{
    const auto programs = decodedTestPrograms();
    EXPECT_GE(programs.size(), 30u);
    // The last three modes are the loop regions' own.
    for (const auto& program : programs)
        for (size_t m = 0; m + 3 < std::size(stopModes); ++m)
            EXPECT_EQ(compareRuns(program.second, stopModes[m].mode, stopModes[m].budget), "")
                << program.first << ", " << stopModes[m].name;
}

TEST(VmDecodedTest, LoopRegionsRunAlikeOnBothPaths)
{
    const auto programs = regionTestPrograms();
    EXPECT_EQ(programs.size(), 7u);
    for (const auto& program : programs)
        for (const Mode& m : stopModes)
            EXPECT_EQ(compareRuns(program.second, m.mode, m.budget), "") << program.first << ", " << m.name;
}

TEST(VmDecodedTest, CompactCallsRunAlikeInEveryStopMode)
{
    for (const auto& program : compactCallPrograms())
        for (const Mode& m : stopModes)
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

// A routine that fails ends the run at its CALLX on both paths alike, also
// inside a loop region (also at the first call, with the argument a local
// first stored in that pass); one that answers in another kind there, or
// changes a local of the loop, hands the loop over to stepping at the call;
// one that gives an array element another kind hands over at its IDX.
TEST(VmDecodedTest, FailingRoutineStopsAtItsCall)
{
    enum Act { Fail, FailFirst, OtherKind, ChangeLocal, ChangeElement };
    struct Case
    {
        const char* script;
        Act act;
        const char* expected;
    };
    const Case cases[] = {
        {"PROGRAM Failing\nVAR i : int32; x : float64; END_VAR\n"
         "FOR i := 1 TO 9 DO x := x + SIN(i); writeln(x); END_FOR;\nEND_PROGRAM\n",
         Fail, "Runtime error:cyclic reference."},
        {"PROGRAM Failing\nVAR i : int32; x : float64; END_VAR\n"
         "FOR i := 1 TO 9 DO x := x + SIN(i) * 2.0; END_FOR;\nwriteln(x, i);\nEND_PROGRAM\n",
         Fail, "Runtime error:cyclic reference."},
        {"PROGRAM FirstStore\nVAR i : int32; x, y : float64; END_VAR\n"
         "FOR i := 1 TO 9 DO y := i * 0.5; x := x + SIN(y); END_FOR;\nwriteln(x);\nEND_PROGRAM\n",
         FailFirst, "Runtime error:cyclic reference."},
        {"PROGRAM Kind\nVAR i : int32; x : float64; END_VAR\n"
         "FOR i := 1 TO 9 DO x := x + SIN(i) * 2.0; END_FOR;\nwriteln(x, i);\nEND_PROGRAM\n",
         OtherKind, "out: 22 9 \n"},
        {"PROGRAM Local\nVAR i : int32; x : float64; END_VAR\n"
         "FOR i := 1 TO 9 DO x := x + SIN(i) * 2.0; END_FOR;\nwriteln(x, i);\nEND_PROGRAM\n",
         ChangeLocal, "out: 3 9 \n"},
        {"PROGRAM Element\nVAR i : int32; x : float64; a : ARRAY [1..9] OF int64; END_VAR\n"
         "FOR i := 1 TO 9 DO a[i] := i; END_FOR;\n"
         "FOR i := 1 TO 9 DO x := x + SIN(i) + a[i]; END_FOR;\nwriteln(x, i);\nEND_PROGRAM\n",
         ChangeElement, "out: 42 9 \n"}};
    for (const Case& c : cases) {
        std::string states[2];
        for (int plainPath = 0; plainPath < 2; ++plainPath) {
            DecodedTestVm run(c.script, plainPath != 0);
            int calls = 0;
            ASSERT_TRUE(run.compiled);
            ScriptVm& vm = run.vm;
            run.vm.functions[0].function = [&](std::vector<ScriptVariant*>& r, std::vector<ScriptVariant*>&) {
                ++calls;
                if ((c.act == Fail && calls == 4) || (c.act == FailFirst && calls == 1))
                    throw std::domain_error("cyclic reference.");
                if (c.act == OtherKind && calls == 4)
                    r[0]->setInt32(7, KindInt32);
                else
                    r[0]->setDouble(0.5, KindKeep);
                // The loop's own variable, through the VM: x of the frame.
                if (c.act == ChangeLocal && calls == 6)
                    vm.valueStack[size_t(vm.frames.back().base + 1)].setDouble(-1.0, KindKeep);
                // a[9] of the frame becomes a float64.
                if (c.act == ChangeElement && calls == 2)
                    vm.valueStack[size_t(vm.frames.back().base + 10)].setDouble(1.5, KindFloat64);
            };
            run.vm.runLimit = 100000;
            run.vm.run();
            states[plainPath] = run.state();
        }
        EXPECT_EQ(states[0], states[1]) << c.script;
        EXPECT_NE(states[0].find(c.expected), std::string::npos) << states[0];
    }
}

// A routine that rebinds another one's entry while the loop runs: the calls
// after it reach the new function on both paths alike.
TEST(VmDecodedTest, RebindingRoutineTakesEffectInTheLoop)
{
    const QByteArray script = "PROGRAM Rebind\nVAR i : int32; x : float64; END_VAR\n"
                              "FOR i := 1 TO 9 DO x := x + SIN(i) + COS(i); END_FOR;\nwriteln(x);\nEND_PROGRAM\n";
    std::string states[2];
    for (int plainPath = 0; plainPath < 2; ++plainPath) {
        DecodedTestVm run(script, plainPath != 0);
        ASSERT_TRUE(run.compiled);
        FunctionEntry* sine = nullptr;
        FunctionEntry* cosine = nullptr;
        for (FunctionEntry& f : run.vm.functions) {
            if (f.name == "sin")
                sine = &f;
            if (f.name == "cos")
                cosine = &f;
        }
        ASSERT_TRUE(sine && cosine);
        int calls = 0;
        cosine->function = [&calls, sine](std::vector<ScriptVariant*>& r, std::vector<ScriptVariant*>&) {
            r[0]->setDouble(1.0, KindKeep);
            if (++calls == 3)
                sine->function = [](std::vector<ScriptVariant*>& result, std::vector<ScriptVariant*>&) {
                    result[0]->setDouble(100.0, KindKeep);
                };
        };
        run.vm.runLimit = 100000;
        run.vm.run();
        states[plainPath] = run.state();
    }
    EXPECT_EQ(states[0], states[1]);
    // sin(1) + sin(2) + sin(3) + 6 * 100 + 9 * 1
    EXPECT_NE(states[0].find("out: 610.89"), std::string::npos) << states[0];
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
