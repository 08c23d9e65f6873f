// Texts the VM explains itself with: instruction texts in traces and
// listings, value dumps with their marks, the trace lines of a run and of the
// typed operations, and the profile report.

#include "VmTestPrograms.h"

#include <QRegularExpression>

namespace {

// Pins the exact wording of the VM's diagnostic texts by comparing whole strings, so a change in
// spacing or punctuation fails a test. Short programs are written as text, assembled by
// VmTest::assemble and then either formatted directly with vmInstructionText or run on a ScriptVm
// whose streams write into strings. Table-driven tests name the row in the failure message. Only
// the profile report is matched by pattern, because its timings differ from run to run.
struct TextCase
{
    const char* instruction;
    const char* trace;   // without labels
    // Null when the listing reads the same as the trace; only the PUSH rows differ, since a
    // listing adds the value's type.
    const char* listing; // with labels
};

// Pairs of rows pin when an operand is left out: REF shows a size of 4 but not of 1, and IDX shows
// a low bound of 1 but not of 0. Jump offsets carry their sign, except 0. The line end of WRITE
// appears as a backslash and an n, which keeps the text on one line.
const TextCase kTextCases[] = {
    {"MOVS int32:7 int32:3", "MOVS  , &L @= &R, size:3", nullptr},
    {"MOVS int32:0 int32:1", "MOVS  , L := R", nullptr},
    {"CALLX int32:2 int32:1 int32:1", "CALLX  [2] (args:1) -> ret:1", nullptr},
    {"CALL int32:5 int32:0 int32:1 int32:0", "CALL   [5] (args:0) -> ret:1, SL:0", nullptr},
    {"REF int32:3 int32:1 int32:1", "REF    [3] SL:1", nullptr},
    {"REF int32:3 int32:1 int32:4", "REF    [3] SL:1 size 4", nullptr},
    {"PUSH int32:5 int32:1", "PUSH   (5)", "PUSH   (int32: 5)"},
    {"PUSH string:'a b' int32:3", "PUSH   (a b) *3", "PUSH   (string: a b) *3"},
    {"WRITE int32:2 bool:true", "WRITE  size:2 \\n", nullptr},
    {"WRITE int32:2 bool:false", "WRITE  size:2", nullptr},
    {"JMP int32:3", "JMP   +3", nullptr},
    {"FJMP int32:-2", "FJMP  -2", nullptr},
    {"TJMP int32:0", "TJMP  0", nullptr},
    {"ADDRF int32:2", "ADDRF  [+2]", nullptr},
    {"ADDRF int32:-1", "ADDRF  [-1]", nullptr},
    {"DEREF int32:1", "DEREF  size: 1", nullptr},
    {"IDX int32:4 int32:1", "IDX    [4], low:1", nullptr},
    {"IDX int32:4 int32:0", "IDX    [4]", nullptr},
    {"BINOP int32:16 int32:9 int32:0", "BINOP  <, type:9, flags:0", nullptr},
    {"MULTO int32:23 int32:4 int32:3", "MULTO  min, type:4, count:3", nullptr},
    {"UNOP int32:4 int32:5", "UNOP   ++, type:5", nullptr},
    {"REFEX int32:2", "REFEX  [2]", nullptr},
    {"CMPS int32:4 int32:1", "CMPS  ", nullptr},
    {"EXIT", "EXIT  ", nullptr},
    {"OP 99", "?", nullptr},
};

} // namespace

TEST(VmDumpTest, InstructionTexts)
{
    for (const TextCase& c : kTextCases) {
        const std::vector<VmInstruction> instructions = VmTest::assemble(c.instruction);
        // Must be an ASSERT because the next lines index element 0; a failure here also skips the
        // remaining rows, while a text mismatch does not.
        ASSERT_EQ(instructions.size(), 1u) << c.instruction;
        EXPECT_EQ(vmInstructionText(instructions[0], false), QString::fromUtf8(c.trace)) << c.instruction;
        EXPECT_EQ(vmInstructionText(instructions[0], true), QString::fromUtf8(c.listing ? c.listing : c.trace))
            << c.instruction;
    }
}

TEST(VmDumpTest, LabelsShowOnlyInListings)
{
    std::vector<VmInstruction> instructions = VmTest::assemble("CALL int32:5 int32:0 int32:0 int32:1\nJMP int32:2");
    // The target and label are set by hand after assembly: a target prints as GOTO after a call, a
    // label as @<- after a jump.
    instructions[0].target = "main";
    instructions[1].label = "__break";
    EXPECT_EQ(vmInstructionText(instructions[0], true), QStringLiteral("CALL   [5] (args:0) -> ret:0, SL:1 GOTO main;"));
    EXPECT_EQ(vmInstructionText(instructions[1], true), QStringLiteral("JMP   +2 @<- __break; "));
    EXPECT_EQ(vmInstructionText(instructions[1], false), QStringLiteral("JMP   +2"));
}

TEST(VmDumpTest, StackDumpMarksTheFrameAndTheTop)
{
    ScriptVm vm;
    vm.valueStack = {ScriptVariant(1), ScriptVariant(2), ScriptVariant(3), ScriptVariant(4)};
    // Four values are stored but the top is 3, so slot 3 must not be printed. The > mark falls on
    // slot 2, the last live one, and the * mark on slot 1, the frame's base.
    vm.stackTop = 3;
    vm.frames.back().base = 1;
    QString text;
    QTextStream trace(&text);
    vm.traceStream = &trace;
    vm.dumpStack();
    trace.flush();
    EXPECT_EQ(text, QStringLiteral("   --- stack  ---\n    0: int32: 1\n   *1: int32: 2\n   >2: int32: 3\n"));
}

TEST(VmDumpTest, TraceLinesOfARun)
{
    struct Case
    {
        const char* name;
        // Bit 0x40 prints the typed operations and 0x02 the instruction lines; the four bits in
        // 0x3c print the stack, statics, externals and calls.
        quint32 flags;
        const char* program;
        const char* trace;
    };
    // The fold case pushes 1, 2 and 3, so its line shows the count [3] and the result 6. The last
    // case has no flags at all, yet the runtime error still dumps the stack to the trace stream.
    const Case cases[] = {
        {"instructions and operations", 0x42,
         "PUSH int32:2 int32:1\nPUSH int32:3 int32:1\nBINOP int32:0 int32:7 int32:0\nWRITE int32:1 bool:false",
         "[  0]: PUSH   (2)\n[  1]: PUSH   (3)\n[  2]: BINOP  +, type:7, flags:0\nBINOP t=7 2 + 3 = 5\n"
         "[  3]: WRITE  size:1\n"},
        {"unary", 0x40, "PUSH int32:7 int32:1\nUNOP int32:1 int32:7", "UNNOP t=7 - 7 = -7\n"},
        {"unary as float64 numbers", 0x40, "PUSH float64:1234567.5 int32:1\nUNOP int32:0 int32:2",
         "UNNOP t=2 + 1.23457e+06 = 1.23457e+06\n"},
        {"fold", 0x40, "PUSH int32:1 int32:1\nPUSH int32:2 int32:1\nPUSH int32:3 int32:1\nMULTO int32:0 int32:7 int32:3",
         "MULTOP t=7 + [3] = 6\n"},
        {"assignment", 0x40,
         "PUSH int32:0 int32:1\nREF int32:0 int32:0 int32:1\nPUSH int32:42 int32:1\nMOVS int32:1 int32:1",
         "MOVS int32: 0 := int32: 42\n"},
        {"dumps in their order", 0x3c, "PUSH int32:9 int32:1",
         "   --- stack  ---\n   >0: int32: 9\n   --- static  ---\n   >0: int32: 11\n   --- external  ---\n"
         "   s[0]=int32: 11\n   --- calls  ---\n [0] :  ret=1 scopeLevel=0\n"},
        {"runtime error with its stack dump", 0, "PUSH int32:1 int32:1\nNOP",
         "   --- stack  ---\n   >0: int32: 1\n"},
    };
    for (const Case& c : cases) {
        // A new VM for each case keeps one program's stack and statics out of the next one's
        // dumps.
        ScriptVm vm;
        // The static s holding 11 is what the static and external dumps print; it is added before
        // allocateStatics so that it has its storage when the program runs.
        vm.addInitialisedStatic("s", {ScriptVariant(11)});
        vm.allocateStatics();
        vm.instructions = VmTest::assemble(c.program);
        vm.runFlags = c.flags;
        const VmTest::Run r = VmTest::run(vm);
        EXPECT_EQ(r.trace, QString::fromUtf8(c.trace)) << c.name;
    }
}

TEST(VmDumpTest, NothingWithoutATraceStream)
{
    ScriptVm vm;
    vm.instructions = VmTest::assemble("PUSH int32:1 int32:1\nNOP");
    // Sets together all the flag bits used by the trace cases above (0x42 and 0x3c), so each of
    // those outputs is requested while no trace stream is there to take it.
    vm.runFlags = 0x7e;
    QString errors;
    QTextStream err(&errors);
    vm.errorStream = &err;
    vm.run();
    vm.dumpProgram();
    vm.dumpStack();
    err.flush();
    // The error stream works independently of tracing and gets only the error line; pc is 1
    // because NOP is the second instruction.
    EXPECT_EQ(errors, QStringLiteral("[pc=1] Runtime error:unknown opcode 0\n"));
}

TEST(VmDumpTest, ProfileOnlyWithItsFlag)
{
    const char* program = "PUSH int32:2 int32:1\nPUSH int32:3 int32:1\nBINOP int32:0 int32:7 int32:0\n"
                          "WRITE int32:1 bool:false\nEXIT";
    ScriptVm plain;
    VmTest::runProgram(program, plain);
    // Without the flag nothing is counted, so the report is just its heading with a total of 0.
    EXPECT_EQ(plain.profileReport(), QStringLiteral(" opc:0\n"));

    ScriptVm profiled;
    profiled.runFlags = ScriptVm::ProfileOpcodes;
    VmTest::runProgram(program, profiled);
    // Five instructions are in the program but four are counted: EXIT appears neither in the total
    // nor in the report.
    EXPECT_EQ(profiled.profileTotal, 4u);
    static const QRegularExpression report(QStringLiteral("^ opc:4\nBINOP : 1, \\d+ us \nPUSH  : 2, \\d+ us \n"
                                                          "WRITE : 1, \\d+ us \n$"));
    EXPECT_TRUE(report.match(profiled.profileReport()).hasMatch()) << profiled.profileReport().toStdString();
}
