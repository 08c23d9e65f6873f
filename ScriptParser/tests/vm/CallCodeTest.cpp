// Call lowering of the VM back end: argument order, defaults, dereferences,
// result slots, methods, and the argument checks with their messages.

#include "VmCodeCases.h"
#include "script/DeclarationTree.h"

#include <gtest/gtest.h>

using VmCodeCases::compileVm;
using VmCodeCases::Compiled;

namespace {

// Frames: f3 {Result 0, a 1, b 2, c 3}; bump {v 0, by reference};
// suma {Result 0, arr 1}; narrow {Result 0, h 1}; wide {Result 0, d 2}.
const char* const Routines = "FUNCTION F3 : INT\n"
                             "VAR_INPUT a : INT; b : INT; c : INT := 7; END_VAR\n"
                             "F3 := a;\n"
                             "END_FUNCTION\n"
                             "FUNCTION_BLOCK Bump\n"
                             "VAR_IN_OUT v : INT; END_VAR\n"
                             "v := v + 1;\n"
                             "END_FUNCTION_BLOCK\n"
                             "FUNCTION SumA : LINT\n"
                             "VAR_INPUT arr : ARRAY [1..5] OF INT; END_VAR\n"
                             "SumA := arr[1];\n"
                             "END_FUNCTION\n"
                             "FUNCTION Narrow : INT\n"
                             "VAR_INPUT h : SMALLINT; END_VAR\n"
                             "Narrow := h;\n"
                             "END_FUNCTION\n"
                             "FUNCTION Wide : LREAL\n"
                             "VAR_INPUT d : LREAL; END_VAR\n"
                             "Wide := d;\n"
                             "END_FUNCTION\n";

// i 0, j 1, k 2, r 3, s 4, a 5..9, b3 10..12, ra 13..17, f 18 (one push each).
const char* const Declarations = "VAR i, j : INT; k : LINT; r : REAL; s : STRING; a : ARRAY [1..5] OF INT;\n"
                                 "    b3 : ARRAY [1..3] OF INT; ra : ARRAY [1..5] OF REAL; f : FLOAT; END_VAR\n";
// Counts declarations, not slots: each array takes one push however many elements it has, so nine
// variables fill slots 0 to 18. A new variable in Declarations raises this number and shifts the
// offsets of those behind it, which the expected lists spell out as figures.
constexpr int InitLines = 9;
// The statement's line: routines, PROGRAM, two lines of declarations.
const int StatementLine = QString::fromLatin1(Routines).count(QLatin1Char('\n')) + 4;

// Routines, the PROGRAM line and Declarations each end in a newline, so the statement starts at
// column 1 of its own line. Columns in the expected messages can therefore be counted from the
// statement text alone.
QString program(const QString& statement)
{
    return QLatin1String(Routines) + QStringLiteral("PROGRAM Main\n") + QLatin1String(Declarations) + statement
           + QStringLiteral("\nEND_PROGRAM\n");
}

// Fits programs built by program(), whose variables account for the InitLines pushes. The lists
// compared with the outcome begin at the statement's first instruction and have no closing RET,
// unlike the whole routines compared in the later tests.
QStringList bodyOf(const Compiled& compiled)
{
    return VmCodeCases::programBody(compiled, InitLines);
}

// Address of a variable in the program's own frame. The second operand is the level, 1 for the
// program and 2 inside methods; the third is the number of slots. Array a, five elements from slot
// 5, is ref(5, 5) and gives "REF int32:5 int32:1 int32:5 bool:true".
QString ref(int offset, int size)
{
    return QStringLiteral("REF int32:%1 int32:1 int32:%2 bool:true").arg(offset).arg(size);
}

// The value is given with its kind, as in "int64:2", because integer literals are pushed as int64
// even where the parameter is an INT. The closing 1 is the repeat count, which is 4 where a run of
// four equal zeros is pushed at once.
QString push(const QString& value)
{
    return QStringLiteral("PUSH ") + value + QStringLiteral(" int32:1");
}

// Stores a one-slot value at the address pushed before it, which is why an assignment's code
// starts with the REF of its target. The second operand is the slot count, 5 for the records
// below; the first is 3 where the source is still an address.
const QString Store = QStringLiteral("MOVS int32:1 int32:1");
const QString Deref = QStringLiteral("DEREF int32:1");

// The CALL lines hold numbered markers because a routine's entry is known only after compiling.
// ref() has already filled its own markers when the list is built, so those of the CALL lines are
// the ones left.
struct CodeCase
{
    const char* name;
    const char* statement;
    QStringList expected; // %1 f3, %2 bump, %3 suma: their entries
};

QString errorsOf(const Compiled& compiled)
{
    return compiled.messages.join(QLatin1Char('\n'));
}

} // namespace

// An assigned call is compiled as target address, result slot, arguments, CALL, store. The slot
// comes first because Result is number 0 in the callee's frame and the parameters follow it in
// declared order, so the arguments must be pushed in that order whatever the source says.
TEST(CallCodeTest, ArgumentsGoInParameterOrderBelowTheCall)
{
    // After the entry come the number of arguments, the slots of the result and the routine's
    // level. F3 has 3 arguments and 1 result slot; Bump is a function block and has 0 result
    // slots, so its calls push no slot and need no POP.
    const QString callF3 = QStringLiteral("CALL int32:%1 int32:3 int32:1 int32:1 target=f3");
    const QString callBump = QStringLiteral("CALL int32:%2 int32:1 int32:0 int32:1 target=bump");
    const QString callSumA = QStringLiteral("CALL int32:%3 int32:1 int32:1 int32:1 target=suma");
    const QString resultSlot = QStringLiteral("PUSH int32:0 int32:1");
    // In F3(b := 1, a := 2) the pushes are 2 for a, 1 for b and then 7, the default of c. By-value
    // variables and elements get a DEREF after their address; by-reference ones and whole arrays
    // stay addresses. In the nested call, the inner result slot doubles as the outer argument a,
    // so nothing is moved between the two calls.
    const QList<CodeCase> cases = {
        {"named arguments in reverse order, the default compiled at the call", "i := F3(b := 1, a := 2);",
         {ref(0, 1), resultSlot, push("int64:2"), push("int64:1"), push("int64:7"), callF3, Store}},
        {"variables passed by value are dereferenced", "i := F3(j, i, 2);",
         {ref(0, 1), resultSlot, ref(1, 1), Deref, ref(0, 1), Deref, push("int64:2"), callF3, Store}},
        {"an array element passed by value is dereferenced", "i := F3(a[2], j);",
         {ref(0, 1), resultSlot, ref(5, 5), push("int64:2"), "IDX int32:1 int32:1", Deref, ref(1, 1), Deref,
          push("int64:7"), callF3, Store}},
        {"an array element passed by reference is not", "Bump(a[2]);",
         {ref(5, 5), push("int64:2"), "IDX int32:1 int32:1", callBump}},
        {"a variable passed by reference", "Bump(i);", {ref(0, 1), callBump}},
        {"an array passed whole", "k := SumA(a);", {ref(2, 1), "PUSH int64:0 int32:1", ref(5, 5), callSumA, Store}},
        {"an ignored result is popped", "F3(1, 2);",
         {resultSlot, push("int64:1"), push("int64:2"), push("int64:7"), callF3, "POP int32:1"}},
        {"nested calls: the inner call's slot and code inside the argument", "i := F3(F3(1, 2), 3);",
         {ref(0, 1), resultSlot, resultSlot, push("int64:1"), push("int64:2"), push("int64:7"), callF3, push("int64:3"),
          push("int64:7"), callF3, Store}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled compiled = compileVm(program(QString::fromUtf8(c.statement)));
        // Stops the test on a failed link, since the entries and the listing read below belong to
        // a linked program.
        ASSERT_TRUE(compiled.linked) << errorsOf(compiled).toStdString();
        const int f3 = VmCodeCases::entryOf(compiled, QStringLiteral("f3"));
        const int bump = VmCodeCases::entryOf(compiled, QStringLiteral("bump"));
        const int sumA = VmCodeCases::entryOf(compiled, QStringLiteral("suma"));
        QStringList expected;
        // Chained replace() calls leave a line alone when it lacks the marker. QString::arg would
        // fill the lowest marker present, so in a Bump line, which has just the second one, the
        // entry of f3 would end up there.
        for (const QString& line : c.expected)
            expected << QString(line).replace(QStringLiteral("%1"), QString::number(f3))
                            .replace(QStringLiteral("%2"), QString::number(bump))
                            .replace(QStringLiteral("%3"), QString::number(sumA));
        EXPECT_EQ(bodyOf(compiled).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    }
}

// A result slot area is filled like a variable of the same type, one push per run of the declared
// fields. Both records take five slots, but R2 needs two pushes, one INT and an array of four,
// while R5 needs five, because neighbouring fields of equal type are not merged.
TEST(CallCodeTest, ResultSlotsFollowTheResultTypesRuns)
{
    // The two functions have empty bodies, as just the caller's code is compared. Variable x takes
    // slots 0 to 4 and y slots 5 to 9, hence ref(0, 5) and ref(5, 5) below.
    const QString script = QStringLiteral("TYPE R2 : RECORD n : INT; w : ARRAY [0..3] OF SMALLINT; END_RECORD END_TYPE\n"
                                          "TYPE R5 : RECORD n : INT; w1, w2, w3, w4 : SMALLINT; END_RECORD END_TYPE\n"
                                          "FUNCTION MakeR2 : R2\n"
                                          "END_FUNCTION\n"
                                          "FUNCTION MakeR5 : R5\n"
                                          "END_FUNCTION\n"
                                          "PROGRAM Main\n"
                                          "VAR x : R2; y : R5; END_VAR\n"
                                          "x := MakeR2();\n"
                                          "y := MakeR5();\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << errorsOf(compiled).toStdString();
    const int makeR2 = VmCodeCases::entryOf(compiled, QStringLiteral("maker2"));
    const int makeR5 = VmCodeCases::entryOf(compiled, QStringLiteral("maker5"));
    const QString int32Zero = QStringLiteral("PUSH int32:0 int32:1");
    const QString int16Zero = QStringLiteral("PUSH int16:0 int32:1");
    // The whole routine is listed, so the first seven pushes initialize x and y. Each assignment
    // then repeats the pushes of its type as the result area, calls with 0 arguments and 5 result
    // slots, and moves 5 slots to the target.
    const QStringList expected = {
        // x: 2 runs, y: 5 runs
        "PUSH int32:0 int32:1 label=main", "PUSH int16:0 int32:4", int32Zero, int16Zero, int16Zero, int16Zero, int16Zero,
        ref(0, 5), int32Zero, "PUSH int16:0 int32:4",
        QStringLiteral("CALL int32:%1 int32:0 int32:5 int32:1 target=maker2").arg(makeR2), "MOVS int32:1 int32:5",
        ref(5, 5), int32Zero, int16Zero, int16Zero, int16Zero, int16Zero,
        QStringLiteral("CALL int32:%1 int32:0 int32:5 int32:1 target=maker5").arg(makeR5), "MOVS int32:1 int32:5",
        "RET"};
    EXPECT_EQ(VmCodeCases::routine(compiled, QStringLiteral("main")).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

// A method gets its object's address as a hidden first argument, between the result slot and the
// declared parameters. It comes from the object before the dot, from the enclosing WITH, or, for a
// call inside another method, from that method's own self.
TEST(CallCodeTest, MethodsTakeTheirObjectOrTheCurrentSelf)
{
    const QString script = QStringLiteral("TYPE Counter : CLASS\n"
                                          "    n : INT;\n"
                                          "    FUNCTION Step : INT\n"
                                          "    VAR_INPUT d : INT; END_VAR\n"
                                          "        n := n + d;\n"
                                          "        Step := n;\n"
                                          "    END_FUNCTION\n"
                                          "    FUNCTION Twice : INT\n"
                                          "        Twice := Step(1);\n"
                                          "    END_FUNCTION\n"
                                          "END_CLASS END_TYPE\n"
                                          "PROGRAM Main\n"
                                          "VAR c : Counter; i : INT; END_VAR\n"
                                          "i := c.Step(5);\n"
                                          "i := c.Twice();\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << errorsOf(compiled).toStdString();
    const int step = VmCodeCases::entryOf(compiled, QStringLiteral("counter@step"));
    const int twice = VmCodeCases::entryOf(compiled, QStringLiteral("counter@twice"));
    // The entries are written into the expected CALL lines, so a negative one ends the test before
    // such a line is compared.
    ASSERT_GE(step, 0);
    ASSERT_GE(twice, 0);

    // Methods run at level 2: Result 0, self 1, d 2; self designates the
    // one-slot object and n is its field 0.
    const QString result = QStringLiteral("REF int32:0 int32:2 int32:1 bool:true");
    const QString self = QStringLiteral("REF int32:1 int32:2 int32:1 bool:true");
    const QString d = QStringLiteral("REF int32:2 int32:2 int32:1 bool:true");
    // Step declares one parameter but is called with 2 arguments, since self is counted. Twice,
    // with no parameters, is called with 1.
    const QString callStep = QStringLiteral("CALL int32:%1 int32:2 int32:1 int32:2 target=counter@step").arg(step);
    // The field n is reached by loading self and adding offset 0, once for the target and once for
    // the operand of n + d. Neither the BINOP operands nor the source of the last MOVS get a
    // DEREF, unlike by-value arguments; that MOVS has 3 as its first operand where Store has 1.
    const QStringList stepCode = {self + " label=counter@step",
                                 "ADDRF int32:0",
                                 self,
                                 "ADDRF int32:0",
                                 d,
                                 "BINOP int32:0 int32:7 int32:0",
                                 Store,
                                 result,
                                 self,
                                 "ADDRF int32:0",
                                 "MOVS int32:3 int32:1",
                                 "RET"};
    EXPECT_EQ(VmCodeCases::routine(compiled, QStringLiteral("counter@step")).join(QLatin1Char('\n')), stepCode.join(QLatin1Char('\n')));
    // Twice passes its own self on unchanged, with no ADDRF, because frame slot 1 already
    // designates the object. The call stays at level 2.
    const QStringList twiceCode = {result + " label=counter@twice", "PUSH int32:0 int32:1", self, push("int64:1"),
                                   callStep, Store, "RET"};
    EXPECT_EQ(VmCodeCases::routine(compiled, QStringLiteral("counter@twice")).join(QLatin1Char('\n')), twiceCode.join(QLatin1Char('\n')));

    // c takes slot 0 and i slot 1, so ref(1, 1) is the target and ref(0, 1) with ADDRF 0 is the
    // object.
    const QStringList mainCode = {
        "PUSH int32:0 int32:1 label=main",
        "PUSH int32:0 int32:1",
        ref(1, 1),
        "PUSH int32:0 int32:1",
        ref(0, 1),
        "ADDRF int32:0",
        push("int64:5"),
        callStep,
        Store,
        ref(1, 1),
        "PUSH int32:0 int32:1",
        ref(0, 1),
        "ADDRF int32:0",
        QStringLiteral("CALL int32:%1 int32:1 int32:1 int32:2 target=counter@twice").arg(twice),
        Store,
        "RET"};
    EXPECT_EQ(VmCodeCases::routine(compiled, QStringLiteral("main")).join(QLatin1Char('\n')), mainCode.join(QLatin1Char('\n')));

    // Through WITH the record's code is the object.
    const Compiled through = compileVm(QString(script).replace(QStringLiteral("i := c.Step(5);"),
                                                               QStringLiteral("WITH c DO i := Step(5);")));
    ASSERT_TRUE(through.linked) << errorsOf(through).toStdString();
    // The first nine lines are the two variable pushes and the first call up to its store.
    // callStep still holds the entry from the first compile, so the match also relies on the
    // methods' code being the same in both scripts.
    EXPECT_EQ(VmCodeCases::routine(through, QStringLiteral("main")).mid(0, 9).join(QLatin1Char('\n')),
              mainCode.mid(0, 9).join(QLatin1Char('\n')));

    // The hidden self is left out of both figures: two arguments were written and one is allowed.
    // Position 14:6 is the c in front of the dot, not the surplus argument.
    const Compiled tooMany = compileVm(QString(script).replace(QStringLiteral("c.Step(5)"), QStringLiteral("c.Step(5, 6)")));
    EXPECT_FALSE(tooMany.linked);
    EXPECT_TRUE(tooMany.messages.contains(QStringLiteral("Error: 14:6: Passed 2 argument, but maximum: 1")))
        << errorsOf(tooMany).toStdString();
}

// Errors about the call as a whole are placed at its start, those about one argument at that
// argument. Checking ends at the first bad argument: F3(k, 1) gives no conversion warning for its
// int64 literal 1, though F3(1) gives one. A narrowing variable is an error, while a literal such
// as 70000 for a SMALLINT just warns and still links.
TEST(CallCodeTest, ArgumentMessages)
{
    struct MessageCase
    {
        const char* statement;
        QStringList expected; // "%1" is the statement's line
        // False once a case expects an error; cases with nothing but warnings link.
        bool linked;
    };
    // As call statements: a failed call leaves no value to assign.
    const QList<MessageCase> cases = {
        {"F3(1, 2, 3, 4);", {"Error: %1:1: Passed 4 parameters, expected 3."}, false},
        {"F3(zz := 1);", {"Error: %1:1: Undefined argument:zz"}, false},
        {"F3(1, b := 2);", {"Error: %1:1: Positional and named arguments cannot be mixed."}, false},
        {"F3(1);",
         {"Warning: %1:4: Conversion parameter type: expected int32, get int64.", "Error: %1:1: Undefined parameter: b"},
         false},
        {"F3(a, 1);", {"Error: %1:4: Invalid parameter type: expected 0, get 1."}, false},
        {"F3(s, 1);", {"Error: %1:4: Invalid parameter type: expected int32, get string."}, false},
        {"F3(k, 1);",
         {"Warning: %1:4: Conversion parameter type: expected int32, get int64.",
          "Error: %1:4: Function argument truncated: expected int32, get int64."},
         false},
        {"F3(r, 1);",
         {"Warning: %1:4: Conversion parameter type: expected int32, get float64.",
          "Error: %1:4: Function argument truncated: expected int32, get float64."},
         false},
        {"Narrow(i);",
         {"Warning: %1:8: Conversion parameter type: expected int16, get int32.",
          "Error: %1:8: Function argument truncated: expected int16, get int32."},
         false},
        {"Narrow(70000);", {"Warning: %1:8: Conversion parameter type: expected int16, get int64."}, true},
        {"Wide(f);", {"Warning: %1:6: Conversion parameter type: expected float64, get float32."}, true},
        {"SumA(ra);", {"Error: %1:6: Invalid array parameter type: expected int32, get float64."}, false},
        {"SumA(b3);", {"Error: %1:6: Invalid parameter size: expected 5, get 3."}, false},
        {"Bump(1);", {"Error: %1:6: Reference expected for parameter: v"}, false},
        {"Bump(i + 1);", {"Error: %1:6: Reference expected for parameter: v"}, false},
        {"k(1);", {"Error: %1:1: Only functions could be called."}, false},
        {"F3.x;", {"Error: %1:1: Only variables or methods could accessed."}, false},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.statement);
        const Compiled compiled = compileVm(program(QString::fromUtf8(c.statement)));
        EXPECT_EQ(compiled.linked, c.linked) << errorsOf(compiled).toStdString();
        QStringList found;
        for (const QString& m : compiled.messages) {
            // Messages on these two subjects are left out because the shared routines and the
            // discarded results of the call statements are not what a case is about.
            if (!m.contains(QLatin1String("Assignment types")) && !m.contains(QLatin1String("result is ignored")))
                found << m;
        }
        QStringList expected;
        for (const QString& line : c.expected)
            expected << line.arg(StatementLine);
        EXPECT_EQ(found.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    }
}

// Defaults are compiled at each call that omits the argument. Loop() as the default of Loop's own
// parameter would need that default again without end, so it has to be refused.
TEST(CallCodeTest, ADefaultValueCallingItsOwnRoutineIsRefused)
{
    const QString script = QStringLiteral("FUNCTION Loop : INT\n"
                                          "VAR_INPUT a : INT := Loop(); END_VAR\n"
                                          "Loop := a;\n"
                                          "END_FUNCTION\n"
                                          "PROGRAM Main\n"
                                          "VAR i : INT; END_VAR\n"
                                          "i := Loop();\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    EXPECT_FALSE(compiled.linked);
    EXPECT_TRUE(compiled.messages.contains(QStringLiteral("Error: 2:22: Default value of parameter a calls its own routine.")))
        << errorsOf(compiled).toStdString();
}

TEST(CallCodeTest, ExternalRoutinesAreCalledThroughTheFunctionTable)
{
    ExtQVariant functionTree;
    functionTree.makeList();
    ExtQVariant nameTree;
    nameTree.makeMap();
    DeclarationTree::addFunctionSignatures(
        functionTree, nameTree, {QStringLiteral("Sin(a:float64):float64"), QStringLiteral("Cos(a:float64):float64")},
        QString());
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QStringLiteral("PROGRAM Main\n"
                                                                                 "VAR r : LREAL; END_VAR\n"
                                                                                 "r := Sin(r) + Cos(r) + Sin(1.0);\n"
                                                                                 "END_PROGRAM\n"));
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    // The signatures must be declared before compiling, so that Sin and Cos are known when the
    // calls are met.
    generator.declareExternalFunctions(functionTree);
    ASSERT_TRUE(generator.compileProgram(parsed.tree));

    CodeBlock image;
    image.instructions() = externals.instructions;
    QStringList lines;
    for (const QString& line : vmListing(image).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << VmCodeCases::instructionText(line);
    const QString refR = QStringLiteral("REF int32:0 int32:1 int32:1 bool:true");
    const QString slot = QStringLiteral("PUSH float64:0 int32:1");
    // The second Sin call uses index 0 again instead of adding a table entry. The sum is built
    // from the left: sin and cos are added as soon as both results lie on the stack, and the third
    // call's slot is pushed above that sum.
    const QStringList expected = {"PUSH float64:0 int32:1 label=main",
                                  refR,
                                  slot,
                                  refR,
                                  Deref,
                                  "CALLX int32:0 int32:1 int32:1 int32:1 target=sin",
                                  slot,
                                  refR,
                                  Deref,
                                  "CALLX int32:1 int32:1 int32:1 int32:1 target=cos",
                                  "BINOP int32:0 int32:2 int32:0",
                                  slot,
                                  push("float64:1"),
                                  "CALLX int32:0 int32:1 int32:1 int32:1 target=sin",
                                  "BINOP int32:0 int32:2 int32:0",
                                  Store,
                                  "RET"};
    // Comparison starts at the third line of the listing, the one labelled main.
    EXPECT_EQ(lines.mid(2).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    // The size is asserted first because the lines below index the table; three calls to two
    // functions leave two entries.
    ASSERT_EQ(externals.functions.size(), 2u);
    EXPECT_EQ(externals.functions[0].name, QByteArray("sin"));
    EXPECT_EQ(externals.functions[1].name, QByteArray("cos"));
}
