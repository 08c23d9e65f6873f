// The program byte stream and hex text: exact bytes, round trips, and
// damaged or foreign streams that leave the VM's program as it was.

#include "ScriptVm.h"

#include "BinaryStream.h"
#include "FdCapture.h"
#include "MemoryStream.h"

#include <QTextStream>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// PUSH 2, PUSH 3, BINOP + int32, WRITE 1 with line end, EXIT.
const char kSumProgram[] = "0000000100000000000000050d02070000000207000000010d020700000003070000000101030700000000070000"
                           "0007070000000015020700000001000116000000000000000000";

// Eight digits each for version, entry and instruction count, four for the EXIT, then eight each
// for the static and function counts: 44 in all.
const char kExitProgram[] = "00000001000000000000000116000000000000000000";

// Writes through the stream's own memory and copies the bytes out, so the result outlives the
// local stream.
std::vector<char> streamBytes(const ScriptVm& vm)
{
    BinaryStream stream(nullptr, 7);
    writeVmProgram(stream, vm);
    return std::vector<char>(stream.stream->begin, stream.stream->begin + stream.stream->size());
}

// Takes the bytes by value because MemoryStream wants a pointer to a vector it may change. The
// vector is declared before both streams and so outlives them.
void readBytes(std::vector<char> bytes, ScriptVm& vm)
{
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    readVmProgram(stream, vm);
}

// Gives the message of a refused read, or an empty text when the program was read. Only
// std::domain_error counts as a refusal: anything else, such as a failed allocation from a huge
// count, escapes and fails the calling test.
std::string readError(const std::vector<char>& bytes, ScriptVm& vm)
{
    try {
        FdCapture quiet(stdout);
        readBytes(bytes, vm);
    } catch (const std::domain_error& e) {
        return e.what();
    }
    return std::string();
}

} // namespace

TEST(VmStreamTest, HandMadeProgramRunsAndLists)
{
    ScriptVm vm;
    // A run paused in another program does not go on in the loaded one.
    vm.instructions.resize(9);
    // With nine instructions in place, 7 is a valid position here, but it lies past the five that
    // are loaded next. The load has to reset both pc and runState, or the run would not start at
    // the entry.
    vm.pc = 7;
    vm.runState = 1;
    ASSERT_TRUE(vm.loadProgramFromHex(QString::fromLatin1(kSumProgram)));
    QString output;
    QString listing;
    QTextStream out(&output);
    QTextStream trace(&listing);
    vm.writeStream = &out;
    vm.traceStream = &trace;
    // The listing goes to traceStream, so the stream must be attached first. No trace flag is set,
    // so the run adds nothing to these five lines.
    vm.dumpProgram();
    vm.run();
    out.flush();
    trace.flush();
    EXPECT_EQ(output, QStringLiteral("5 \n"));
    // PUSH, PUSH, BINOP and WRITE are the four steps. The EXIT at index 4 ends the run without
    // being counted, and pc stays on it.
    EXPECT_EQ(vm.stepCount, 4);
    EXPECT_EQ(vm.pc, 4);
    EXPECT_EQ(vm.runState, 0);
    EXPECT_EQ(listing, QStringLiteral("  0: PUSH   (int32: 2)\n"
                                      "  1: PUSH   (int32: 3)\n"
                                      "  2: BINOP  +, type:7, flags:0\n"
                                      "  3: WRITE  size:1 \\n\n"
                                      "  4: EXIT  \n"));
    // Running must not alter the program: written again, it gives the very digits it was loaded
    // from.
    EXPECT_EQ(vm.programToHex(), QString::fromLatin1(kSumProgram));
}

TEST(VmStreamTest, OneExitProgramIsTwentyTwoBytes)
{
    ScriptVm vm;
    VmInstruction exit;
    exit.opcode = VmInstruction::Exit;
    vm.instructions.push_back(exit);
    const std::vector<char> bytes = streamBytes(vm);
    // Three words of 4 bytes, an opcode byte, an operand count byte and two more counts of 4
    // bytes: 12 + 2 + 8 = 22.
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(vm.programToHex(), QString::fromLatin1(kExitProgram));
    EXPECT_EQ(vm.programToHex().size(), 44);
}

namespace {

// A program with operands of several kinds, an initialised and an external
// static and two functions: every record type of the stream.
ScriptVm richProgram()
{
    ScriptVm vm;
    // Not zero, so that an entry lost on the way shows in the round trip.
    vm.entryPc = 1;
    VmInstruction push;
    push.opcode = VmInstruction::Push;
    // A text and a real in one instruction cover operands of different length. The program is only
    // written and read in these tests, never run, so its operands need not make sense to the VM.
    push.operands.push_back(VmOperand(ScriptVariant(std::string("text"))));
    ScriptVariant real;
    real.setDouble(2.5, KindFloat64);
    push.operands.push_back(VmOperand(real));
    vm.instructions.push_back(push);
    VmInstruction call;
    call.opcode = VmInstruction::CallX;
    for (int v : {1, 1, 1})
        call.operands.push_back(VmOperand(ScriptVariant(v)));
    vm.instructions.push_back(call);
    VmInstruction exit;
    exit.opcode = VmInstruction::Exit;
    vm.instructions.push_back(exit);
    // The capital letters here and in "EXT" let the round trip show that names come back in lower
    // case.
    vm.addInitialisedStatic("Counter", {ScriptVariant(5), ScriptVariant(std::string("ab"))});
    vm.addStatic("EXT", 3, ScriptVm::External);
    vm.functions.resize(2);
    vm.functions[0].name = "sin";
    vm.functions[1].name = "tmessage@ack";
    return vm;
}

// programToHex can print function names on standard output. The capture keeps them out of the test
// log.
QString quietHex(const ScriptVm& vm)
{
    FdCapture quiet(stdout);
    return vm.programToHex();
}

// What a failed read must leave alone.
struct ProgramShape
{
    // The hex text covers the whole program only while there are instructions; without them it is
    // empty, whatever the statics are. The count and the first name are therefore compared as
    // well.
    QString hex;
    size_t statics = 0;
    QByteArray firstStatic;

    explicit ProgramShape(const ScriptVm& vm)
        : hex(quietHex(vm))
        , statics(vm.statics.size())
        , firstStatic(vm.statics.empty() ? QByteArray() : vm.statics[0].name)
    {
    }
    bool operator==(const ProgramShape& o) const
    {
        return hex == o.hex && statics == o.statics && firstStatic == o.firstStatic;
    }
};

// Overwrites four bytes in place, highest byte first, as the stream stores its counts: 200 becomes
// 00 00 00 c8. The caller must leave room for four bytes from at onwards.
void putU32(std::vector<char>& bytes, size_t at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(v >> (24 - 8 * i));
}

} // namespace

TEST(VmStreamTest, RichProgramRoundTripsThroughStreamAndHex)
{
    const ScriptVm source = richProgram();
    ScriptVm copy;
    // The capture spans both the write and the load, so the three expected lines are all that the
    // two print together.
    FdCapture capture(stdout);
    const QString hex = source.programToHex();
    ASSERT_TRUE(copy.loadProgramFromHex(hex));
    const QByteArray printed = capture.finish();
    EXPECT_EQ(printed, QByteArray("func: sin\nfunc: tmessage@ack\nFunction stream Size=2\n"));
    // Comparing the second hex text with the first covers every stored field at once; the checks
    // after it show which field went wrong.
    EXPECT_EQ(quietHex(copy), hex);
    EXPECT_EQ(copy.entryPc, 1);
    ASSERT_EQ(copy.statics.size(), 2u);
    EXPECT_EQ(copy.statics[0].name, QByteArray("counter"));
    EXPECT_EQ(copy.statics[0].initialValues[1].toStdString(), "ab");
    EXPECT_EQ(copy.statics[1].name, QByteArray("ext"));
    EXPECT_EQ(copy.statics[1].kind, int(ScriptVm::External));
    EXPECT_EQ(copy.statics[1].expectedSize, 3);
    EXPECT_EQ(copy.instructions[0].operands[0].toVariant().toStdString(), "text");
    EXPECT_EQ(copy.instructions[0].operands[1].toDouble(), 2.5);
}

TEST(VmStreamTest, OpcodeAbove127ReadsBackNegative)
{
    ScriptVm vm;
    VmInstruction odd;
    odd.opcode = 200;
    vm.instructions.push_back(odd);
    const QString hex = quietHex(vm);
    // The opcode is byte 12 of the stream, after the three words of the head, so its digits start
    // at 24. The two digits after it are the operand count, here none.
    EXPECT_EQ(hex.mid(24, 4), QStringLiteral("c800"));
    ScriptVm copy;
    FdCapture quiet(stdout);
    ASSERT_TRUE(copy.loadProgramFromHex(hex));
    // The opcode is stored in one byte and read back as signed: 200 - 256 = -56.
    EXPECT_EQ(copy.instructions[0].opcode, -56);
}

TEST(VmStreamTest, EmptyProgramHasNoHexAndPrintsNoFunctions)
{
    ScriptVm vm;
    vm.functions.resize(1);
    vm.functions[0].name = "sin";
    FdCapture capture(stdout);
    // One function is present, yet no instructions means no text at all. Such a program cannot be
    // carried as hex, since loading an empty text is refused.
    EXPECT_TRUE(vm.programToHex().isEmpty());
    EXPECT_TRUE(capture.finish().isEmpty());
}

TEST(VmStreamTest, HexTextsOutsideTheDigitsAreRefused)
{
    struct Case
    {
        const char* name;
        QString text;
        bool loads;
    };
    const QString exit = QString::fromLatin1(kExitProgram);
    const Case cases[] = {
        {"plain", exit, true},
        {"odd length loses the last digit", exit + QLatin1Char('f'), true},
        {"upper-case digit", exit.left(42) + QStringLiteral("0A"), false},
        {"blank inside", exit.left(20) + QLatin1Char(' ') + exit.mid(20), false},
        {"stray last character", exit + QLatin1Char('x'), false},
        {"empty", QString(), false},
    };
    const ScriptVm original = richProgram();
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a text that loads does not change the starting point
        // of the next one.
        ScriptVm vm = original;
        FdCapture quiet(stdout);
        EXPECT_EQ(vm.loadProgramFromHex(c.text), c.loads) << c.name;
        // Ends this capture before ProgramShape starts one of its own through quietHex.
        quiet.finish();
        if (!c.loads)
            EXPECT_TRUE(ProgramShape(vm) == ProgramShape(original)) << c.name;
    }
}

TEST(VmStreamTest, EveryTruncationLeavesTheProgramUnchanged)
{
    const std::vector<char> bytes = streamBytes(richProgram());
    // The VM starts with a different program from the one being cut, so even a partly applied read
    // would change its shape.
    ScriptVm sentinel;
    ASSERT_TRUE(sentinel.loadProgramFromHex(QString::fromLatin1(kSumProgram)));
    const ProgramShape before(sentinel);
    // Stops one short of the full size, because the whole stream would load. Every shorter length,
    // 0 included, has to be refused.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ScriptVm vm = sentinel;
        const std::string error = readError(std::vector<char>(bytes.begin(), bytes.begin() + long(n)), vm);
        // Both messages are accepted, so the test does not fix at which cut one gives way to the
        // other.
        EXPECT_TRUE(error == "program stream is damaged." || error == "format version differs.")
            << "cut at " << n << ": " << error;
        EXPECT_TRUE(ProgramShape(vm) == before) << "cut at " << n;
    }
}

TEST(VmStreamTest, ForeignVersionAndCorruptCountsLeaveTheProgramUnchanged)
{
    const std::vector<char> good = streamBytes(richProgram());
    // Offsets in the rich program's stream.
    const size_t instructionCount = 8;
    // Byte 12 is the first opcode and byte 13 its operand count.
    const size_t firstOperandCount = 13;
    ScriptVm instructionsOnly = richProgram();
    instructionsOnly.statics.clear();
    instructionsOnly.functions.clear();
    // Without statics and functions the stream ends in two zero counts of 4 bytes. The static
    // count starts 8 bytes before that end, and at the same offset in the rich stream, because
    // everything before it is equal.
    const size_t staticCount = streamBytes(instructionsOnly).size() - 8;
    struct Case
    {
        const char* name;
        size_t at;
        quint32 value;
        bool byte;
        const char* error;
    };
    const Case cases[] = {
        {"version 2", 0, 2, false, "format version differs."},
        {"version 0", 0, 0, false, "format version differs."},
        {"instruction count", instructionCount, 0xffffffffu, false, "program stream is damaged."},
        {"instruction count past the bytes", instructionCount, 200, false, "program stream is damaged."},
        {"operand count", firstOperandCount, 0xff, true, "program stream is damaged."},
        {"static count", staticCount, 0x7fffffffu, false, "program stream is damaged."},
        {"function count", good.size() - 4 - 13 - 4, 0x10000000u, false, "program stream is damaged."},
    };
    ScriptVm sentinel;
    ASSERT_TRUE(sentinel.loadProgramFromHex(QString::fromLatin1(kSumProgram)));
    const ProgramShape before(sentinel);
    for (const Case& c : cases) {
        std::vector<char> bytes = good;
        if (c.byte)
            bytes[c.at] = char(c.value);
        else
            putU32(bytes, c.at, c.value);
        ScriptVm vm = sentinel;
        EXPECT_EQ(readError(bytes, vm), c.error) << c.name;
        EXPECT_TRUE(ProgramShape(vm) == before) << c.name;
    }
}

TEST(VmStreamTest, NamesAreStoredInLowerCase)
{
    ScriptVm vm;
    VmInstruction exit;
    exit.opcode = VmInstruction::Exit;
    vm.instructions.push_back(exit);
    vm.addStatic("MixedCase", 1, ScriptVm::External);
    std::vector<char> bytes = streamBytes(vm);
    // Upper case written by another writer still reads back in lower case.
    const std::string stored(bytes.begin(), bytes.end());
    const size_t at = stored.find("mixedcase");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'M';
    ScriptVm copy;
    EXPECT_EQ(readError(bytes, copy), "");
    EXPECT_EQ(copy.statics[0].name, QByteArray("mixedcase"));
}
