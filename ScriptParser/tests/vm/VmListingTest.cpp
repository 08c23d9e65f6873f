/*
 * Pins down the exact text of operands and of whole listings, so a change in spelling, escaping or
 * padding fails here. The operand test works through a table of makers, builds a fresh
 * ScriptVariant from each and compares what vmOperandText returns. The listing tests fill a
 * CodeBlock by hand, set positions before emitting the instructions that should carry them, and
 * compare the complete string from vmListing, line breaks included.
 */
#include "vm/VmListing.h"

#include "vm/CodeBlock.h"

#include "ScriptVariant.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

// The value is built when make is called inside the loop, after SCOPED_TRACE, so a failure while
// building it is also reported under the case name.
struct OperandCase
{
    const char* name;
    std::function<ScriptVariant()> make;
    QString expected;
};

// The kind is fixed by the constructor and the setter then runs with KindKeep, so the value is
// stored in that kind: setInt8(-5, KindKeep) on a KindInt8 value prints as int8:-5. Both arguments
// are captured by copy because the returned function outlives this call.
template <class F> std::function<ScriptVariant()> valueOf(std::uint8_t kind, F set)
{
    return [kind, set]() {
        ScriptVariant v(kind);
        set(v);
        return v;
    };
}

TEST(VmListingTest, OperandsPrintKindAndValue)
{
    const OperandCase cases[] = {
        {"int32", valueOf(KindInt32, [](ScriptVariant& v) { v.setInt32(-12, KindKeep); }), "int32:-12"},
        {"uint32", valueOf(KindUInt32, [](ScriptVariant& v) { v.setUInt32(5, KindKeep); }), "uint32:5"},
        {"int64", valueOf(KindInt64, [](ScriptVariant& v) { v.setInt64(std::numeric_limits<qint64>::min(), KindKeep); }),
         "int64:-9223372036854775808"},
        {"uint64", valueOf(KindUInt64, [](ScriptVariant& v) { v.setUInt64(~quint64(0), KindKeep); }),
         "uint64:18446744073709551615"},
        {"int8", valueOf(KindInt8, [](ScriptVariant& v) { v.setInt8(-5, KindKeep); }), "int8:-5"},
        {"uint8", valueOf(KindUInt8, [](ScriptVariant& v) { v.setUInt8(250, KindKeep); }), "uint8:250"},
        {"int16", valueOf(KindInt16, [](ScriptVariant& v) { v.setInt16(-300, KindKeep); }), "int16:-300"},
        {"uint16", valueOf(KindUInt16, [](ScriptVariant& v) { v.setUInt16(65535, KindKeep); }), "uint16:65535"},
        {"true", valueOf(KindBool, [](ScriptVariant& v) { v.setBool(true, KindKeep); }), "bool:true"},
        {"false", valueOf(KindBool, [](ScriptVariant&) {}), "bool:false"},
        // Shortest text that reads back to the same value, not a fixed precision.
        {"float64 tenth", valueOf(KindFloat64, [](ScriptVariant& v) { v.setDouble(0.1, KindKeep); }), "float64:0.1"},
        {"float64 third", valueOf(KindFloat64, [](ScriptVariant& v) { v.setDouble(1.0 / 3, KindKeep); }),
         "float64:0.3333333333333333"},
        {"float64 whole", valueOf(KindFloat64, [](ScriptVariant& v) { v.setDouble(-2, KindKeep); }), "float64:-2"},
        {"float64 large", valueOf(KindFloat64, [](ScriptVariant& v) { v.setDouble(1e300, KindKeep); }),
         "float64:1e+300"},
        {"float32 tenth", valueOf(KindFloat32, [](ScriptVariant& v) { v.setFloat(0.1f, KindKeep); }), "float32:0.1"},
        {"string", valueOf(KindString, [](ScriptVariant& v) { v.setText("ab", KindKeep); }), "string:'ab'"},
        {"empty string", []() { return ScriptVariant(std::string()); }, "string:''"},
        {"string with blanks and quotes", valueOf(KindString, [](ScriptVariant& v) { v.setText("it's a\\b", KindKeep); }),
         "string:'it\\'s a\\\\b'"},
        {"string with line break", valueOf(KindString, [](ScriptVariant& v) { v.setText("a\nb\tc\x01", KindKeep); }),
         "string:'a\\nb\\tc\\x01'"},
        {"utf-8 string", valueOf(KindString, [](ScriptVariant& v) { v.setText("\xd0\xbf\xd1\x83\xd1\x81\xd0\xba", KindKeep); }),
         QString::fromUtf8("string:'\xd0\xbf\xd1\x83\xd1\x81\xd0\xba'")},
        {"undefined", []() { return ScriptVariant(); }, "undefined"},
        {"no kind", []() { ScriptVariant v; v.kind = KindKeep; return v; }, "undefined"},
    };
    for (const OperandCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vmOperandText(c.make()), c.expected);
    }
}

TEST(VmListingTest, OneLinePerInstruction)
{
    CodeBlock block;
    // The second and third arguments show up in the listing as line and column, here 3:5; the
    // other two are not printed.
    block.setPosition(SourcePosition(0, 3, 5, 40));
    // A zero pushed with KindKeep comes out as int32:0, and the 3 becomes the second operand.
    block.pushZero(KindKeep, 3);
    // The operand prints as uint32 here, while emit with a plain number gives int32, as the JMP in
    // the next test shows.
    block.emitUnsigned(VmInstruction::FJmp, 4)->label = "__break";
    VmInstruction* call = block.emit(VmInstruction::Call);
    call->target = "motor@start";
    call->label = "main";
    for (int operand : {0, 2, 1, 1}) {
        call->operands.emplace_back();
        CodeBlock::writeInt32(call->operands.back(), operand);
    }
    // A position applies to instructions emitted after it, so the first three lines keep 3:5 and
    // the last two get 12:1.
    block.setPosition(SourcePosition(0, 12, 1, 90));
    block.emit(VmInstruction::Ret);
    block.emit(VmInstruction::IdxSt);

    // RET is padded to six characters and followed by the separating blank, which makes four
    // blanks before the @; IDX_ST fills its six and has one.
    EXPECT_EQ(vmListing(block), QStringLiteral("0 PUSH   int32:0 int32:3 @3:5\n"
                                               "1 FJMP   uint32:4 label=__break @3:5\n"
                                               "2 CALL   int32:0 int32:2 int32:1 int32:1 label=main target=motor@start @3:5\n"
                                               "3 RET    @12:1\n"
                                               "4 IDX_ST @12:1\n"));
}

TEST(VmListingTest, EmptyBlockAndUnknownPlaces)
{
    // A null QString compares equal to an empty one, so either result passes.
    EXPECT_EQ(vmListing(CodeBlock()), QString());
    CodeBlock block;
    block.emit(VmInstruction::Jmp, 1);
    // Opcode 99 has no mnemonic and prints as op99 without padding. No position was set on this
    // block, hence -1:-1 on both lines.
    block.append(block.newInstruction())->opcode = 99;
    EXPECT_EQ(vmListing(block), QStringLiteral("0 JMP    int32:1 @-1:-1\n1 op99 @-1:-1\n"));
}

} // namespace
