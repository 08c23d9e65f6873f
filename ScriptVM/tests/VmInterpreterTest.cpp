// The interpreter on hand-written programs: one table of opcode cases that
// the reference interpreter runs too, one of the safety limits (our own
// texts, which the reference does not share), and the run controls: budget,
// interrupt request, breakpoints and stepping.

#include "VmTestPrograms.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

// One row of a table: a program, the state a fresh VM has to be in after a single run, and
// optional preparation. The trailing defaults let most rows stop after stackTop.
struct InterpreterCase
{
    const char* name;
    // Assembler text with one instruction per line; the line's index, counted from 0, is its pc.
    // Operands are written as kind:value, and the second operand of PUSH is a repeat count.
    const char* program;
    const char* out;
    const char* err; // first line, or empty
    // Where the run came to rest: on the EXIT, on the instruction that stopped it, or outside the
    // list. A two-line program that runs off its end leaves 2, and a jump of -5 from 0 leaves -5.
    qint64 pc;
    // 1 when the run paused and can be continued, as after the step budget; 0 when it ended, with
    // or without a runtime error.
    qint32 runState;
    // Not simply the number of instructions tried. Division by zero after two PUSHes leaves 2, so
    // the failing step is not counted, while an unknown opcode after one PUSH also leaves 2, so
    // that one is. A RET to a caller is not counted either: ref_unknown_level_uses_outermost goes
    // through seven instructions and expects 6.
    qint32 stepCount;
    // The number of values held, so the topmost one is at stackTop - 1.
    qint32 stackTop;
    // The default of -1 sets no budget. With 10, an endless loop stops at 11 steps, because the
    // limit has to be exceeded.
    qint32 runLimit = -1;
    // Runs before the program is assembled and the statics are allocated, so it can add the
    // functions and statics that the program refers to by index.
    std::function<void(ScriptVm&)> setup = nullptr;
};

// GoogleTest finds this through the argument's namespace and prints the name in its messages
// instead of the bytes of the struct.
void PrintTo(const InterpreterCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds an entry with a name and no callable behind it. The first one gets index 0, the index the
// CALLX rows use; calling it reports an unresolved call.
void addFunction(ScriptVm& vm, const char* name)
{
    FunctionEntry entry;
    entry.name = name;
    vm.functions.push_back(entry);
}

// The VM comes from the caller and has to be new, since the expected counts start from zero. It
// stays with the caller so that its final state can be compared afterwards.
void runCase(const InterpreterCase& c, ScriptVm& vm, VmTest::Run& r)
{
    if (c.setup)
        c.setup(vm);
    vm.instructions = VmTest::assemble(c.program);
    // Has to follow the setup: refex_static adds a static holding 11 there, and the program reads
    // it through REFEX.
    vm.allocateStatics();
    vm.runLimit = c.runLimit;
    r = VmTest::run(vm);
}

// Uses expectations throughout, so a failing row shows all the values that differ and not just the
// first.
void expectOutcome(const InterpreterCase& c, const ScriptVm& vm, const VmTest::Run& r)
{
    EXPECT_EQ(r.out, QString::fromUtf8(c.out));
    // Compares the first line of the error text alone; the comparison with the reference covers
    // the whole text.
    EXPECT_EQ(VmTest::firstLine(r.err), QString::fromUtf8(c.err));
    EXPECT_EQ(qint64(vm.pc), c.pc);
    EXPECT_EQ(vm.runState, c.runState);
    EXPECT_EQ(vm.stepCount, c.stepCount);
    EXPECT_EQ(vm.stackTop, c.stackTop);
}

// Jumps are relative and calls absolute. In fjmp_and_tjmp the FJMP at 1 with operand 2 goes to 3,
// and the TJMP at 5 goes to 7, so six of the eight instructions run. In call_frames_and_results
// the CALL at 2 goes to 5; the routine multiplies its argument 20 by 2 and stores 40 through a
// pointer into the slot pushed before the argument, which is what remains after RET. In
// movs_converts_to_destination_kind, 300 stored into an int8 becomes 300 - 256 = 44.
const InterpreterCase kOpcodeCases[] = {
    {"exit_at_entry", "EXIT", "", "", 0, 0, 1, 0},
    {"nop_stops", "PUSH int32:1 int32:1\nNOP\nEXIT", "", "[pc=1] Runtime error:unknown opcode 0", 1, 0, 2, 1},
    {"refst_stops", "OP 10", "", "[pc=0] Runtime error:unknown opcode 10", 0, 0, 1, 0},
    {"opcode_99", "OP 99", "", "[pc=0] Runtime error:unknown opcode 99", 0, 0, 1, 0},
    {"negative_opcode", "OP -3", "", "[pc=0] Runtime error:unknown opcode -3", 0, 0, 1, 0},
    {"ref_at_stack_top", "PUSH int32:1 int32:1\nREF int32:1 int32:0 int32:1", "",
     "[pc=1] Runtime error:Trying to reference address beyond stack size.", 1, 0, 2, 1},
    {"ref_unknown_level_uses_outermost",
     "PUSH int32:7 int32:1\nPUSH int32:0 int32:1\nCALL int32:4 int32:0 int32:1 int32:1\nEXIT\n"
     "REF int32:0 int32:5 int32:1\nWRITE int32:1 bool:true\nRET",
     "7 \n", "", 3, 0, 6, 2},
    {"ret_in_outermost_frame", "PUSH int32:1 int32:2\nRET", "", "", 2, 0, 2, 2},
    {"callx_unbound_goes_on",
     "PUSH int32:0 int32:1\nPUSH int32:5 int32:2\nCALLX int32:0 int32:2 int32:1\nWRITE int32:1 bool:false\nEXIT",
     "0 ", "[pc=2] Runtime error:unresolved call!", 4, 0, 4, 0, -1, [](ScriptVm& vm) { addFunction(vm, "f"); }},
    {"write_three_with_line_end",
     "PUSH int32:1 int32:1\nPUSH int32:2 int32:1\nPUSH int32:3 int32:1\nREF int32:0 int32:0 int32:3\n"
     "WRITE int32:3 bool:true",
     "( 1 2 3 )\n", "", 5, 0, 5, 3},
    {"write_one_text", "PUSH string:'a b' int32:1\nWRITE int32:1 bool:false", "a b ", "", 2, 0, 2, 0},
    {"push_repeat_and_pop_zero",
     "PUSH int32:4 int32:3\nPOP int32:0\nREF int32:0 int32:0 int32:3\nWRITE int32:3 bool:false", "( 4 4 4 )", "", 4,
     0, 4, 3},
    {"idx_st_inside", "PUSH string:'abc' int32:1\nREF int32:0 int32:0 int32:1\nPUSH int32:1 int32:1\nIDX_ST\n"
     "WRITE int32:1 bool:false", "b ", "",
     5, 0, 5, 1},
    {"idx_st_minus_one", "PUSH string:'abc' int32:1\nREF int32:0 int32:0 int32:1\nPUSH int32:-1 int32:1\nIDX_ST\n"
     "WRITE int32:1 bool:false", " ",
     "", 5, 0, 5, 1},
    {"idx_st_at_length", "PUSH string:'abc' int32:1\nREF int32:0 int32:0 int32:1\nPUSH int32:3 int32:1\nIDX_ST\n"
     "WRITE int32:1 bool:false", " ",
     "", 5, 0, 5, 1},
    {"char_ref_outlives_its_text",
     "PUSH string:'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' int32:1\nREF int32:0 int32:0 int32:1\nPUSH int32:1 int32:1\n"
     "IDX_ST\nREF int32:0 int32:0 int32:1\n"
     "PUSH string:'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb' int32:1\n"
     "MOVS int32:1 int32:1\nWRITE int32:1 bool:true\nEXIT",
     "b \n", "", 8, 0, 8, 1},
    {"jmp_zero_until_budget", "JMP int32:0", "", "", 0, 1, 11, 0, 10},
    {"idx_past_the_array",
     "PUSH int32:1 int32:1\nPUSH int32:2 int32:1\nPUSH int32:3 int32:1\nREF int32:0 int32:0 int32:3\n"
     "PUSH int32:3 int32:1\nIDX int32:1 int32:0",
     "", "[pc=5] Runtime error:Pointer has offset 3 with max offset 2", 5, 0, 5, 5},
    {"fjmp_and_tjmp",
     "PUSH bool:false int32:1\nFJMP int32:2\nWRITE int32:1 bool:false\nPUSH int32:9 int32:1\n"
     "PUSH bool:true int32:1\nTJMP int32:2\nPOP int32:1\nWRITE int32:1 bool:true",
     "9 \n", "", 8, 0, 6, 0},
    {"movs_through_pointer",
     "PUSH int32:0 int32:1\nREF int32:0 int32:0 int32:1\nPUSH int32:42 int32:1\nMOVS int32:1 int32:1\n"
     "WRITE int32:1 bool:false",
     "42 ", "", 5, 0, 5, 0},
    {"movs_converts_to_destination_kind",
     "PUSH int8:0 int32:1\nREF int32:0 int32:0 int32:1\nPUSH int32:300 int32:1\nMOVS int32:1 int32:1\n"
     "WRITE int32:1 bool:false",
     "44 ", "", 5, 0, 5, 0},
    {"movs_address_assignment",
     "PUSH int32:5 int32:1\nPUSH int32:0 int32:1\nREF int32:1 int32:0 int32:1\nREF int32:0 int32:0 int32:1\n"
     "MOVS int32:5 int32:1\nREF int32:1 int32:0 int32:1\nWRITE int32:1 bool:false",
     "5 ", "", 7, 0, 7, 2},
    {"cmps_in_left_kind",
     "PUSH int32:5 int32:1\nPUSH float64:5.7 int32:1\nCMPS int32:0 int32:1\nWRITE int32:1 bool:false\n"
     "PUSH float64:5.7 int32:1\nPUSH int32:5 int32:1\nCMPS int32:0 int32:1\nWRITE int32:1 bool:false\n"
     "PUSH int32:5 int32:1\nPUSH int32:5 int32:1\nCMPS int32:4 int32:1\nWRITE int32:1 bool:false",
     "true false false ", "", 12, 0, 12, 0},
    {"cmps_blocks_through_pointers",
     "PUSH int32:1 int32:1\nPUSH int32:2 int32:1\nPUSH int32:1 int32:1\nPUSH int32:2 int32:1\n"
     "REF int32:0 int32:0 int32:2\nREF int32:2 int32:0 int32:2\nCMPS int32:3 int32:2\nWRITE int32:1 bool:false",
     "true ", "", 8, 0, 8, 4},
    {"cvrt_to_int_and_text",
     "PUSH float64:7.9 int32:1\nCVRT int32:7\nWRITE int32:1 bool:false\nPUSH int32:12 int32:1\nCVRT int32:12\n"
     "PUSH string:'x' int32:1\nBINOP int32:0 int32:12 int32:0\nWRITE int32:1 bool:false",
     "7 12x ", "", 8, 0, 8, 0},
    {"deref_one_level", "PUSH int32:6 int32:1\nREF int32:0 int32:0 int32:1\nDEREF int32:1\nWRITE int32:1 bool:false",
     "6 ", "", 4, 0, 4, 1},
    {"addrf_moves_first",
     "PUSH int32:1 int32:1\nPUSH int32:2 int32:1\nPUSH int32:3 int32:1\nREF int32:0 int32:0 int32:3\n"
     "ADDRF int32:2\nWRITE int32:1 bool:false",
     "3 ", "", 6, 0, 6, 3},
    {"refex_static", "REFEX int32:0\nWRITE int32:1 bool:true", "11 \n", "", 2, 0, 2, 0, -1,
     [](ScriptVm& vm) { vm.addInitialisedStatic("s", {ScriptVariant(11)}); }},
    {"binop_division_by_zero",
     "PUSH int32:7 int32:1\nPUSH int32:0 int32:1\nBINOP int32:4 int32:7 int32:0\nWRITE int32:1 bool:false", "",
     "[pc=2] Runtime error:Division by zero.", 2, 0, 2, 2},
    {"multo_mux", "PUSH int32:1 int32:1\nPUSH int32:10 int32:1\nPUSH int32:20 int32:1\nPUSH int32:30 int32:1\n"
                  "MULTO int32:25 int32:7 int32:4\nWRITE int32:1 bool:false",
     "20 ", "", 6, 0, 6, 0},
    {"call_frames_and_results",
     "PUSH int32:0 int32:1\nPUSH int32:20 int32:1\nCALL int32:5 int32:1 int32:1 int32:1\nWRITE int32:1 bool:true\n"
     "EXIT\nREF int32:0 int32:1 int32:1\nREF int32:1 int32:1 int32:1\nPUSH int32:2 int32:1\n"
     "BINOP int32:3 int32:7 int32:0\nMOVS int32:1 int32:1\nRET",
     "40 \n", "", 4, 0, 10, 0},
};

// Supplies the last part of the test's name. GoogleTest accepts letters, digits and underscores
// there and requires the names to be unique, so a new row needs such a name within its table.
std::string caseName(const ::testing::TestParamInfo<InterpreterCase>& info)
{
    return info.param.name;
}

// Carries the check against the expected columns, which both tables are instantiated with.
class VmProgramCaseTest : public ::testing::TestWithParam<InterpreterCase>
{
};

TEST_P(VmProgramCaseTest, RunsAsDocumented)
{
    const InterpreterCase& c = GetParam();
    ScriptVm vm;
    VmTest::Run r;
    runCase(c, vm, r);
    expectOutcome(c, vm, r);
}

// A separate suite, because an instantiation runs all the TEST_Ps of its fixture. With the
// comparison in the base class, the safety table would be sent to the reference as well. Tests of
// the base are not repeated here.
class VmOpcodeTest : public VmProgramCaseTest
{
};

// Runs the case on this VM first, then passes the same program to the reference with the same step
// budget, and compares output, runtime errors and exit code.
TEST_P(VmOpcodeTest, ReferenceInterpreterAgrees)
{
    const InterpreterCase& c = GetParam();
    ScriptVm vm;
    VmTest::Run r;
    runCase(c, vm, r);
    const VmTest::OracleRun oracle = VmTest::runOracle(vm, c.runLimit);
    EXPECT_EQ(oracle.out, r.out);
    // The reference also prints its link check, which these runs skip.
    QString oracleErrors;
    for (const QString& line : oracle.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Keeps the runtime error lines and restores the line end that split removed, so the
        // result can be compared with this VM's error text character by character.
        if (line.contains(QLatin1String("Runtime error:")))
            oracleErrors += line + QLatin1Char('\n');
    }
    EXPECT_EQ(oracleErrors, r.err);
    // The pause is tested first, then the error text. An error need not stop the program:
    // callx_unbound_goes_on reaches its EXIT, yet the exit code has to be 1 because a runtime
    // error was printed.
    const int expectedExit = vm.runState == 1 ? 4 : r.err.contains(QLatin1String("Runtime error:")) ? 1 : 0;
    EXPECT_EQ(oracle.exitCode, expectedExit);
}

// The opcode table goes through both suites, so a new row is checked against its own columns and
// against the reference.
INSTANTIATE_TEST_SUITE_P(Opcodes, VmProgramCaseTest, ::testing::ValuesIn(kOpcodeCases), caseName);
INSTANTIATE_TEST_SUITE_P(Opcodes, VmOpcodeTest, ::testing::ValuesIn(kOpcodeCases), caseName);

// Programs no generator writes: every one stays inside the VM's lists.
const InterpreterCase kSafetyCases[] = {
    {"binop_on_one_value", "PUSH int32:1 int32:1\nBINOP int32:0 int32:7", "", "[pc=1] Runtime error:Stack underflow.",
     1, 0, 1, 1},
    {"pop_more_than_held", "PUSH int32:1 int32:1\nPOP int32:2", "", "[pc=1] Runtime error:Stack underflow.", 1, 0, 1,
     1},
    {"negative_pop", "PUSH int32:1 int32:1\nPOP int32:-1", "", "[pc=1] Runtime error:Stack underflow.", 1, 0, 1, 1},
    {"unop_on_empty_stack", "UNOP int32:1 int32:7", "", "[pc=0] Runtime error:Stack underflow.", 0, 0, 0, 0},
    {"movs_beyond", "PUSH int32:1 int32:1\nMOVS int32:0 int32:1", "", "[pc=1] Runtime error:Stack underflow.", 1, 0, 1,
     1},
    {"cmps_beyond", "PUSH int32:1 int32:1\nCMPS int32:0 int32:2", "", "[pc=1] Runtime error:Stack underflow.", 1, 0, 1,
     1},
    {"multo_beyond", "PUSH int32:1 int32:1\nMULTO int32:0 int32:7 int32:5", "", "[pc=1] Runtime error:Stack underflow.",
     1, 0, 1, 1},
    {"multo_negative_count", "PUSH int32:1 int32:1\nMULTO int32:0 int32:7 int32:-1", "",
     "[pc=1] Runtime error:Stack underflow.", 1, 0, 1, 1},
    {"callx_more_arguments_than_values", "PUSH int32:1 int32:1\nCALLX int32:0 int32:2 int32:0", "",
     "[pc=1] Runtime error:Stack underflow.", 1, 0, 1, 1, -1, [](ScriptVm& vm) { addFunction(vm, "f"); }},
    {"call_more_arguments_than_values", "CALL int32:0 int32:3 int32:0 int32:0", "",
     "[pc=0] Runtime error:Stack underflow.", 0, 0, 0, 0},
    {"write_on_empty_stack", "WRITE int32:1 bool:true", "", "[pc=0] Runtime error:Stack underflow.", 0, 0, 0, 0},
    {"idx_st_on_one_value", "PUSH int32:1 int32:1\nIDX_ST", "", "[pc=1] Runtime error:Stack underflow.", 1, 0, 1, 1},
    {"fjmp_on_empty_stack", "FJMP int32:1", "", "[pc=0] Runtime error:Stack underflow.", 0, 0, 0, 0},
    {"push_beyond_the_limit", "PUSH int32:1 int32:1048577", "", "[pc=0] Runtime error:Stack overflow.", 0, 0, 0, 0},
    {"push_up_to_the_limit", "PUSH int32:1 int32:1048576\nPUSH int32:1 int32:1", "",
     "[pc=1] Runtime error:Stack overflow.", 1, 0, 1, 1048576},
    {"endless_recursion", "CALL int32:0 int32:0 int32:0 int32:0", "", "[pc=0] Runtime error:Stack overflow.", 0, 0,
     65535, 0},
    {"refex_index_outside", "REFEX int32:5", "", "[pc=0] Runtime error:Invalid static index 5", 0, 0, 0, 0},
    {"refex_negative_index", "REFEX int32:-1", "", "[pc=0] Runtime error:Invalid static index -1", 0, 0, 0, 0},
    {"callx_index_outside", "CALLX int32:7 int32:0 int32:0\nEXIT", "", "[pc=0] Runtime error:unresolved call!", 1, 0, 1,
     0},
    {"cvrt_to_ptr", "PUSH int32:1 int32:1\nCVRT int32:11", "", "[pc=1] Runtime error:Invalid conversion kind 11", 1, 0,
     1, 1},
    {"cvrt_to_string_char", "PUSH int32:1 int32:1\nCVRT int32:13", "", "[pc=1] Runtime error:Invalid conversion kind 13",
     1, 0, 1, 1},
    {"cvrt_to_negative_kind", "PUSH int32:1 int32:1\nCVRT int32:-1", "",
     "[pc=1] Runtime error:Invalid conversion kind -1", 1, 0, 1, 1},
    {"idx_on_plain_value",
     "PUSH int32:5 int32:1\nPUSH int32:2 int32:1\nIDX int32:1 int32:0\nWRITE int32:1 bool:false\nEXIT", "5 ", "", 4,
     0, 4, 0},
    {"negative_push_repeat", "PUSH int32:5 int32:-3\nEXIT", "", "", 1, 0, 1, 0},
    {"huge_write_of_a_plain_value", "PUSH int32:1 int32:1\nWRITE int32:2000000 bool:false", "",
     "[pc=1] Runtime error:Invalid write count 2000000", 1, 0, 1, 1},
    {"ref_of_no_elements", "PUSH int32:1 int32:1\nREF int32:0 int32:0 int32:0", "",
     "[pc=1] Runtime error:Pointer has offset 0 with max offset -1", 1, 0, 1, 1},
    {"ref_of_negative_count", "PUSH int32:1 int32:1\nREF int32:0 int32:0 int32:-5", "",
     "[pc=1] Runtime error:Pointer has offset 0 with max offset -6", 1, 0, 1, 1},
    {"jump_before_the_start", "JMP int32:-5\nEXIT", "", "", -5, 0, 1, 0},
    {"write_through_dangling_pointer", "PUSH int32:1 int32:1\nREF int32:0 int32:0 int32:-1\nWRITE int32:9 bool:false",
     "", "[pc=2] Runtime error:Too large AddressPtr index!", 2, 0, 2, 2},
};

// Limits shown by the rows: the stack holds 1048576 values, so a PUSH of 1048577 fails at once
// with nothing stored, and after a PUSH of exactly 1048576 the next single value fails. Endless
// recursion stops after 65535 counted calls. A pointer's largest offset is its element count less
// one, hence -1 for no elements and -6 for a count of -5.
INSTANTIATE_TEST_SUITE_P(Limits, VmProgramCaseTest, ::testing::ValuesIn(kSafetyCases), caseName);

} // namespace

// With no stream to write to, WRITE still has to take its operand off the stack, or the values
// below it would be out of place for the code that follows. Of the two values pushed, one remains.
TEST(VmRunControlTest, WriteWithoutStreamStillPops)
{
    ScriptVm vm;
    vm.instructions = VmTest::assemble("PUSH int32:1 int32:1\nPUSH int32:2 int32:1\nWRITE int32:1 bool:true\nEXIT");
    const VmTest::Run r = VmTest::run(vm, false);
    EXPECT_TRUE(r.err.isEmpty());
    EXPECT_EQ(vm.stackTop, 1);
    EXPECT_EQ(vm.pc, 3);
}

// The budget is tested after the step, so even a limit of 0 lets one instruction through. The step
// count carries over between runs, which is why it reads 1, 2 and 3.
TEST(VmRunControlTest, BudgetZeroStepsOncePerRun)
{
    ScriptVm vm;
    vm.instructions = VmTest::assemble("JMP int32:0");
    vm.runLimit = 0;
    for (int run = 1; run <= 3; ++run) {
        VmTest::run(vm);
        EXPECT_EQ(vm.stepCount, run);
        EXPECT_EQ(vm.runState, 1);
    }
}

// A stop request is looked at only at intervals of the step count, so one made before the run
// still lets 4096 steps pass.
TEST(VmRunControlTest, StopRequestPausesAtTheNextCheck)
{
    ScriptVm vm;
    vm.instructions = VmTest::assemble("JMP int32:0");
    vm.stopped = true;
    VmTest::run(vm);
    EXPECT_EQ(vm.stepCount, 4096);
    EXPECT_EQ(vm.runState, 1);
    // The pause consumes the request; otherwise the next run would stop for it again.
    EXPECT_FALSE(vm.stopped);
    // The paused run goes on where it stopped.
    vm.runLimit = 5000;
    VmTest::run(vm);
    // The budget applies to the total over both runs: 4096 steps plus 905 more reach 5001, the
    // first count above 5000.
    EXPECT_EQ(vm.stepCount, 5001);
    EXPECT_EQ(vm.runState, 1);
}

// The request may arrive before the loop starts or while it runs; both orders have to end in a
// pause.
TEST(VmRunControlTest, StopRequestFromAnotherThread)
{
    ScriptVm vm;
    vm.instructions = VmTest::assemble("JMP int32:0");
    // A bound for the failing case: if the request went unnoticed, the endless loop would still
    // finish, and the comparison with the limit below would fail the test.
    const qint32 limit = 200000000;
    vm.runLimit = limit;
    std::atomic<bool> started{false};
    std::thread stopper([&] {
        // Holds the request back until the main thread is about to enter the run.
        while (!started.load())
            std::this_thread::yield();
        vm.stopped = true;
    });
    started = true;
    vm.run();
    // The thread refers to locals of this test, so it has to be joined before they go out of
    // scope.
    stopper.join();
    EXPECT_EQ(vm.runState, 1);
    EXPECT_LT(vm.stepCount, limit);
    // Shows that the pause came from a periodic check, as the count is a whole number of
    // intervals.
    EXPECT_EQ(quint32(vm.stepCount) % ScriptVm::StopCheckInterval, 0u);
}

// The run starts on the breakpoint at 0 and does not stop there. The first step goes to 1 and the
// second returns to 0, where it pauses with 2 steps; the next run gets away from the breakpoint in
// the same way and pauses at 4.
TEST(VmRunControlTest, BreakpointIsTestedAfterTheStep)
{
    ScriptVm vm;
    vm.instructions = VmTest::assemble("JMP int32:1\nJMP int32:-1");
    vm.breakpoints = {0};
    vm.runLimit = 100;
    vm.breakpointsEnabled = true;
    VmTest::run(vm);
    EXPECT_EQ(vm.stepCount, 2);
    EXPECT_EQ(vm.pc, 0);
    EXPECT_EQ(vm.runState, 1);
    VmTest::run(vm);
    EXPECT_EQ(vm.stepCount, 4);
    vm.breakpointsEnabled = false;
    VmTest::run(vm);
    // With breakpoints off, the set is ignored although it still holds 0, and the budget of 100
    // ends the run one step above it.
    EXPECT_EQ(vm.stepCount, 101);
}

// Instructions 0 to 3 are the caller and 4 to 6 the routine. Each run pauses at the next
// instruction that the settings allow, and the recorded pc values show the path.
TEST(VmRunControlTest, SteppingWithAndWithoutStepOver)
{
    const char* program = "PUSH int32:0 int32:1\nCALL int32:4 int32:0 int32:0 int32:1\nPOP int32:1\nEXIT\n"
                          "PUSH int32:1 int32:1\nPOP int32:1\nRET";
    struct Case
    {
        const char* name;
        // Indexes at which stepping does not pause; an empty set pauses after single steps. With 0
        // and 1 in it, the first run passes the PUSH and the CALL and pauses at 4, inside the
        // routine.
        std::set<qint32> range;
        // Holds back the pauses inside a called routine: the run that starts at the CALL at 1 next
        // pauses at 2, after the return.
        bool stepOver;
        std::vector<qint32> stops; // pc after each run
    };
    const Case cases[] = {
        {"every step", {}, false, {1, 4, 5, 6, 2, 3}},
        {"over the call", {}, true, {1, 2, 3}},
        {"through a range", {0, 1}, false, {4, 5, 6, 2, 3}},
        {"range and over", {0, 1}, true, {2, 3}},
    };
    for (const Case& c : cases) {
        ScriptVm vm;
        vm.instructions = VmTest::assemble(program);
        vm.stepStopsEnabled = true;
        vm.stepStops = c.range;
        vm.skipCalls = c.stepOver;
        std::vector<qint32> stops;
        // The bound of 10 ends the test even if the program does not; the longest expected list
        // has six entries.
        for (int i = 0; i < 10; ++i) {
            VmTest::run(vm);
            // Recorded before the check for the end, so the last entry is where the program
            // finished. The run that leaves 2 ends at the EXIT at 3 without a pause in between, so
            // 3 appears once.
            stops.push_back(vm.pc);
            if (vm.runState == 0)
                break;
        }
        EXPECT_EQ(stops, c.stops) << c.name;
    }
}
