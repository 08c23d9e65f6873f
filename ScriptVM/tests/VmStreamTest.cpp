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

const char kExitProgram[] = "00000001000000000000000116000000000000000000";

std::vector<char> streamBytes(const ScriptVm& vm)
{
    BinaryStream stream(nullptr, 7);
    writeVmProgram(stream, vm);
    return std::vector<char>(stream.stream->begin, stream.stream->begin + stream.stream->size());
}

void readBytes(std::vector<char> bytes, ScriptVm& vm)
{
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    readVmProgram(stream, vm);
}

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
    ASSERT_TRUE(vm.loadProgramFromHex(QString::fromLatin1(kSumProgram)));
    QString output;
    QString listing;
    QTextStream out(&output);
    QTextStream trace(&listing);
    vm.writeStream = &out;
    vm.traceStream = &trace;
    vm.dumpProgram();
    vm.run();
    out.flush();
    trace.flush();
    EXPECT_EQ(output, QStringLiteral("5 \n"));
    EXPECT_EQ(vm.stepCount, 4);
    EXPECT_EQ(vm.pc, 4);
    EXPECT_EQ(vm.runState, 0);
    EXPECT_EQ(listing, QStringLiteral("  0: PUSH   (int32: 2)\n"
                                      "  1: PUSH   (int32: 3)\n"
                                      "  2: BINOP  +, type:7, flags:0\n"
                                      "  3: WRITE  size:1 \\n\n"
                                      "  4: EXIT  \n"));
    EXPECT_EQ(vm.programToHex(), QString::fromLatin1(kSumProgram));
}

TEST(VmStreamTest, OneExitProgramIsTwentyTwoBytes)
{
    ScriptVm vm;
    VmInstruction exit;
    exit.opcode = VmInstruction::Exit;
    vm.instructions.push_back(exit);
    const std::vector<char> bytes = streamBytes(vm);
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(vm.programToHex(), QString::fromLatin1(kExitProgram));
    EXPECT_EQ(vm.programToHex().size(), 44);
}
