/*
 * Checks how a block of VM instructions is built, joined, patched and copied, and that the tables
 * of opcode names, operator names and numeric ranks hold their exact contents. Most block tests
 * emit a few instructions and compare a one-line listing made through the mnemonic table and the
 * operand formatter, so a change in either shows up in them too. A block's current place and scope
 * are stamped on instructions as they are made, so the order of setting and emitting matters.
 * Jumps wait under a label until patching turns them into relative distances.
 */
#include "vm/CodeBlock.h"
#include "vm/ObjScope.h"
#include "vm/VmInstructionSet.h"
#include "vm/VmListing.h"

#include "ScriptVariant.h"

#include "QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// "MNEMONIC operand operand; ..." with the mnemonic's padding trimmed.
std::string code(const CodeBlock& block)
{
    // Labels appear in the listing but targets, places and scopes do not, so tests that care about
    // those read the instruction's fields directly.
    QStringList lines;
    for (const VmInstruction& instruction : block.instructions()) {
        QStringList fields;
        const char* mnemonic = vmMnemonic(instruction.opcode);
        // A number outside the mnemonic table gives a null name, which is shown as a question mark
        // instead of being passed on to QString.
        fields << (mnemonic ? QString::fromLatin1(mnemonic).trimmed() : QStringLiteral("?"));
        for (const VmOperand& operand : instruction.operands)
            fields << vmOperandText(operand.toVariant());
        if (!instruction.label.isEmpty())
            fields << QStringLiteral("label=") + QString::fromUtf8(instruction.label);
        lines << fields.join(QLatin1Char(' '));
    }
    return lines.join(QStringLiteral("; ")).toStdString();
}

// Here -1 stands for a place not yet set and null for a missing scope, value or symbol. An
// instruction made from such a block takes over the unset place.
TEST(CodeBlockTest, NewBlockIsEmptyAndUnplaced)
{
    const CodeBlock block;
    EXPECT_TRUE(block.isEmpty());
    EXPECT_EQ(block.position(), -1);
    EXPECT_EQ(block.line(), -1);
    EXPECT_EQ(block.column(), -1);
    EXPECT_EQ(block.scriptIndex(), -1);
    EXPECT_EQ(block.scope(), nullptr);
    EXPECT_EQ(block.llvmValue(), nullptr);
    EXPECT_EQ(block.symbol(), nullptr);

    // Works on a const block: the instruction is returned by value and not added, so callers that
    // want it in the block must append it.
    const VmInstruction fresh = block.newInstruction();
    EXPECT_EQ(fresh.opcode, VmInstruction::Nop);
    EXPECT_TRUE(fresh.operands.empty());
    EXPECT_EQ(fresh.line, -1);
    EXPECT_EQ(fresh.scriptIndex, -1);
    EXPECT_TRUE(fresh.label.isEmpty());
    EXPECT_TRUE(fresh.target.isEmpty());
}

// An instruction keeps the place that was set when it was made; moving the block on later does not
// touch it.
TEST(CodeBlockTest, NewInstructionsCarryThePlaceAndScopeOfTheirTime)
{
    ObjScope first;
    ObjScope second;
    CodeBlock block;
    // The arguments are script index, line, column and character position, as the expected rows
    // below show.
    block.setPosition(SourcePosition(2, 10, 5, 120));
    block.setScope(&first);
    block.emit(VmInstruction::Ret);
    block.pushZero(KindKeep, 1);
    block.setPosition(SourcePosition(3, 11, 7, 200));
    block.setScope(&second);
    block.emit(VmInstruction::Jmp, 1);
    block.prepend(VmInstruction::Pop, 1);

    const std::vector<VmInstruction>& list = block.instructions();
    ASSERT_EQ(list.size(), 4u);
    struct Expected
    {
        int opcode, scriptIndex, line, column, position;
        ObjScope* scope;
    };
    const Expected expected[] = {
        {VmInstruction::Pop, 3, 11, 7, 200, &second},
        {VmInstruction::Ret, 2, 10, 5, 120, &first},
        {VmInstruction::Push, 2, 10, 5, 120, &first},
        {VmInstruction::Jmp, 3, 11, 7, 200, &second},
    };
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].opcode, expected[i].opcode);
        EXPECT_EQ(list[i].scriptIndex, expected[i].scriptIndex);
        EXPECT_EQ(list[i].line, expected[i].line);
        EXPECT_EQ(list[i].column, expected[i].column);
        EXPECT_EQ(list[i].position, expected[i].position);
        EXPECT_EQ(list[i].scope, expected[i].scope);
    }
    // The position on the right has no character offset and still has to compare equal, so the
    // offset is checked separately on the next line.
    EXPECT_EQ(block.sourcePosition(), SourcePosition(3, 11, 7));
    EXPECT_EQ(block.sourcePosition().charPos, 200);
}

struct EmitCase
{
    const char* name;
    // Returns the emitter's own result, so that the test can check it points at the instruction
    // just added.
    std::function<VmInstruction*(CodeBlock&)> emit;
    std::string expected;
};

TEST(CodeBlockTest, EmittersGiveTheirOperandKinds)
{
    ScriptVariant text(KindString);
    text.setText("ab", KindKeep);
    ScriptVariant real(KindFloat64);
    real.setDouble(0.5, KindKeep);
    ScriptVariant undefined;

    // The emitter, not the value, decides the kind: 5 becomes int32 through emit and uint32
    // through emitUnsigned, where 0xFFFFFFFF stays 4294967295 instead of turning into -1. For
    // pushes the last operand is the repeat count. A zero for KindKeep or KindUndefined falls back
    // to int32, and a string zero is the empty string.
    const EmitCase cases[] = {
        {"ret", [](CodeBlock& b) { return b.emit(VmInstruction::Ret); }, "RET"},
        {"jmp", [](CodeBlock& b) { return b.emit(VmInstruction::Jmp, -3); }, "JMP int32:-3"},
        {"unsigned", [](CodeBlock& b) { return b.emitUnsigned(VmInstruction::FJmp, 5); }, "FJMP uint32:5"},
        {"unsigned max", [](CodeBlock& b) { return b.emitUnsigned(VmInstruction::FJmp, 0xFFFFFFFFu); },
         "FJMP uint32:4294967295"},
        {"two", [](CodeBlock& b) { return b.emit(VmInstruction::Idx, 1, 3); }, "IDX int32:1 int32:3"},
        {"three", [](CodeBlock& b) { return b.emit(VmInstruction::BinOp, 0, 7, 0); },
         "BINOP int32:0 int32:7 int32:0"},
        {"int64", [](CodeBlock& b) { return b.pushInt64(7, 1); }, "PUSH int64:7 int32:1"},
        {"int64 beyond int32", [](CodeBlock& b) { return b.pushInt64(Q_INT64_C(-5000000000), 2); },
         "PUSH int64:-5000000000 int32:2"},
        {"text value", [&](CodeBlock& b) { return b.pushValue(text); }, "PUSH string:'ab' int32:1"},
        {"real value", [&](CodeBlock& b) { return b.pushValue(real); }, "PUSH float64:0.5 int32:1"},
        {"undefined value", [&](CodeBlock& b) { return b.pushValue(undefined); }, "PUSH undefined int32:1"},
        {"zero keep", [](CodeBlock& b) { return b.pushZero(KindKeep, 3); }, "PUSH int32:0 int32:3"},
        {"zero bool", [](CodeBlock& b) { return b.pushZero(KindBool, 1); }, "PUSH bool:false int32:1"},
        {"zero float64", [](CodeBlock& b) { return b.pushZero(KindFloat64, 2); }, "PUSH float64:0 int32:2"},
        {"zero uint8", [](CodeBlock& b) { return b.pushZero(KindUInt8, 1); }, "PUSH uint8:0 int32:1"},
        {"zero string is empty", [](CodeBlock& b) { return b.pushZero(KindString, 2); }, "PUSH string:'' int32:2"},
        {"zero void code", [](CodeBlock& b) { return b.pushZero(KindUndefined, 1); }, "PUSH int32:0 int32:1"},
    };
    for (const EmitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CodeBlock block;
        // A leading instruction makes the front and the back of the block differ, so an emitter
        // that inserted at the wrong end would be noticed.
        block.emit(VmInstruction::Nop);
        VmInstruction* made = c.emit(block);
        ASSERT_EQ(block.size(), 2);
        EXPECT_EQ(made, &block.instructions().back());
        const std::string listed = code(block);
        // Cuts off the leading NOP: in "NOP; JMP int32:-3" the separator is found at 3, and the
        // text from 5 on is the emitted instruction.
        EXPECT_EQ(listed.substr(listed.find("; ") + 2), c.expected);
    }
}

// The block must hold its own value, because the caller's variant may change after the push and
// before the code is listed.
TEST(CodeBlockTest, PushedValueIsACopy)
{
    ScriptVariant text(KindString);
    text.setText("ab", KindKeep);
    CodeBlock block;
    block.pushValue(text);
    text.setText("changed", KindKeep);
    EXPECT_EQ(code(block), "PUSH string:'ab' int32:1");
}

struct WriteCase
{
    const char* name;
    // KindKeep here stands for an operand without any kind, which the writers treat like an
    // undefined one.
    std::uint8_t startKind;
    std::function<void(VmOperand&)> write;
    std::string expected;
};

// An undefined operand takes the operation's kind, a defined one keeps its own.
TEST(CodeBlockTest, IntegerWritesKeepADefinedKind)
{
    // The kind in a writer's name matters for operands without a defined kind. Otherwise the
    // number is converted to what is there: -4 written as int32 into an int64 operand reads
    // int64:-4, and 3 into a float64 reads float64:3.
    const WriteCase cases[] = {
        {"int32 into undefined", KindUndefined, [](VmOperand& v) { CodeBlock::writeInt32(v, -4); }, "int32:-4"},
        {"int32 into no kind", KindKeep, [](VmOperand& v) { CodeBlock::writeInt32(v, 9); }, "int32:9"},
        {"uint32 into undefined", KindUndefined, [](VmOperand& v) { CodeBlock::writeUInt32(v, 9); },
         "uint32:9"},
        {"int64 into no kind", KindKeep, [](VmOperand& v) { CodeBlock::writeInt64(v, 9); }, "int64:9"},
        {"int32 into int64", KindInt64, [](VmOperand& v) { CodeBlock::writeInt32(v, -4); }, "int64:-4"},
        {"int32 into uint8", KindUInt8, [](VmOperand& v) { CodeBlock::writeInt32(v, 200); }, "uint8:200"},
        {"int32 into float64", KindFloat64, [](VmOperand& v) { CodeBlock::writeInt32(v, 3); }, "float64:3"},
        {"int64 into int32", KindInt32, [](VmOperand& v) { CodeBlock::writeInt64(v, 12); }, "int32:12"},
        {"uint32 into int64", KindInt64, [](VmOperand& v) { CodeBlock::writeUInt32(v, 4000000000u); },
         "int64:4000000000"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // KindKeep is not handed to the constructor. The variant is made as undefined and its kind
        // is then overwritten directly.
        ScriptVariant start(c.startKind == KindKeep ? std::uint8_t(KindUndefined) : c.startKind);
        start.kind = c.startKind;
        VmOperand operand(start);
        c.write(operand);
        EXPECT_EQ(vmOperandText(operand.toVariant()).toStdString(), c.expected);
    }
}

struct OffsetCase
{
    const char* name;
    std::function<void(CodeBlock&)> before;
    // Applied one after the other to the same block, so each offset meets the result of those
    // before it.
    std::vector<int> offsets;
    std::string expected;
};

// Field offsets that follow each other are added into one ADDRF instead of making a chain of them.
// Folding looks at the last instruction alone, so any other opcode at the end starts a new ADDRF.
TEST(CodeBlockTest, AddressOffsetsFold)
{
    const auto nothing = [](CodeBlock&) {};
    const auto addrf8 = [](CodeBlock& b) { b.emit(VmInstruction::AddrF, 8); };
    const auto ref = [](CodeBlock& b) { b.emit(VmInstruction::Ref, 0, 1, 1); };
    // The consecutive case runs 4, 4, 10, 10, 12: zero adds nothing, and a negative offset is
    // ignored without undoing earlier ones. Offset 0 on an empty block still emits an ADDRF. An
    // existing operand keeps its kind, so int64 2 plus 3 is int64:5, and an ADDRF with no operand
    // gets an int32 one.
    const OffsetCase cases[] = {
        {"zero on empty", nothing, {0}, "ADDRF int32:0"},
        {"four on empty", nothing, {4}, "ADDRF int32:4"},
        {"negative on empty", nothing, {-4}, ""},
        {"zero after ADDRF 8", addrf8, {0}, "ADDRF int32:8"},
        {"four after ADDRF 8", addrf8, {4}, "ADDRF int32:12"},
        {"negative after ADDRF 8", addrf8, {-1}, "ADDRF int32:8"},
        {"after another opcode", ref, {4}, "REF int32:0 int32:1 int32:1; ADDRF int32:4"},
        {"consecutive", ref, {4, 0, 6, -1, 2}, "REF int32:0 int32:1 int32:1; ADDRF int32:12"},
        {"generator-built int64 ADDRF keeps its kind",
         [](CodeBlock& b) { b.append(b.newInstruction())->opcode = VmInstruction::AddrF;
                            // The instruction is put together by hand because emit would give it
                            // an int32 operand.
                            b.instructions().back().operands.resize(1);
                            b.instructions().back().operands[0].setInt64(2, KindInt64); },
         {3}, "ADDRF int64:5"},
        {"generator-built ADDRF without operand", [](CodeBlock& b) { b.append(b.newInstruction())->opcode = VmInstruction::AddrF; },
         {3}, "ADDRF int32:3"},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        CodeBlock block;
        c.before(block);
        for (int offset : c.offsets) {
            VmInstruction* result = block.appendAddressOffset(offset);
            // A negative offset is reported by null. Otherwise the result is the last instruction,
            // whether it was just added or had its offset raised.
            if (offset < 0)
                EXPECT_EQ(result, nullptr);
            else
                EXPECT_EQ(result, &block.instructions().back());
        }
        EXPECT_EQ(code(block), c.expected);
    }
}

struct PatchCase
{
    const char* name;
    QByteArray label;
    // What the jump holds before patching; a patched jump ends with one int32 operand whatever
    // stood here.
    std::vector<ScriptVariant> operands;
    bool breaks; // patchBreaks, else patchContinues
    std::string expected;
};

ScriptVariant uint32Operand(quint32 value)
{
    ScriptVariant v(KindUInt32);
    v.setUInt32(value, KindKeep);
    return v;
}

// The pending jump sits at index 3 of five instructions; the target is 10.
TEST(CodeBlockTest, PatchingResolvesTheExactLabelOnly)
{
    // The distance is counted from the jump's own index, so target 10 seen from index 3 gives 7.
    const std::vector<ScriptVariant> zero = {ScriptVariant(KindInt32)};
    // Labels must match in full and in case, so a longer, shorter or upper-case one stays pending.
    // Patching clears the label, which is why the patched rows list none. It also replaces the
    // operand list: a missing operand is added, a second one dropped and an unsigned one becomes
    // int32.
    const PatchCase cases[] = {
        {"break", "__break", zero, true, "JMP int32:7"},
        {"continue", "__continue", zero, false, "JMP int32:7"},
        {"break left by patchContinues", "__break", zero, false, "JMP int32:0 label=__break"},
        {"continue left by patchBreaks", "__continue", zero, true, "JMP int32:0 label=__continue"},
        {"longer label", "__breakx", zero, true, "JMP int32:0 label=__breakx"},
        {"shorter label", "__brea", zero, true, "JMP int32:0 label=__brea"},
        {"other case", "__BREAK", zero, true, "JMP int32:0 label=__BREAK"},
        {"no operand", "__break", {}, true, "JMP int32:7"},
        {"two operands", "__continue", {ScriptVariant(KindInt32), uint32Operand(4)}, false, "JMP int32:7"},
        {"unsigned operand", "__break", {uint32Operand(0)}, true, "JMP int32:7"},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        CodeBlock block;
        block.emit(VmInstruction::Nop);
        block.emit(VmInstruction::Nop);
        block.emit(VmInstruction::Nop);
        // The pointer leads into the block's vector, so operands and label are set before the next
        // emit, which may move the instructions.
        VmInstruction* jump = block.emit(VmInstruction::Jmp);
        for (const ScriptVariant& operand : c.operands)
            jump->operands.push_back(operand);
        jump->label = c.label;
        block.emit(VmInstruction::Ret);
        const int count = c.breaks ? block.patchBreaks(10) : block.patchContinues(10);
        // The return value is the number of instructions in the block, not the number of patched
        // jumps; it is 5 even for the rows where nothing matched.
        EXPECT_EQ(count, 5);
        EXPECT_EQ(code(block), "NOP; NOP; NOP; " + c.expected + "; RET");
    }
}

TEST(CodeBlockTest, PatchingVisitsEveryPendingJump)
{
    CodeBlock block;
    block.emit(VmInstruction::Jmp, 0)->label = "__break";
    block.emit(VmInstruction::Jmp, 0)->label = "__continue";
    block.emit(VmInstruction::Jmp, 0)->label = "__break";
    block.emit(VmInstruction::Jmp, 0)->label = "main"; // an entry label is no jump
    // Breaks sit at 0 and 2, so target 4 gives 4 and 2. The continue at 1 with target 0 gives -1,
    // a jump backwards.
    EXPECT_EQ(block.patchBreaks(4), 4);
    EXPECT_EQ(block.patchContinues(0), 4);
    EXPECT_EQ(code(block), "JMP int32:4; JMP int32:-1; JMP int32:2; JMP int32:0 label=main");
    // Patched jumps are not seen again.
    EXPECT_EQ(block.patchBreaks(100), 4);
    // The second target, 100, leaves no trace because the labels went with the first patching. An
    // outer loop can therefore patch the same code without disturbing jumps already resolved for
    // an inner one.
    EXPECT_EQ(code(block), "JMP int32:4; JMP int32:-1; JMP int32:2; JMP int32:0 label=main");
}

// Prepending moves each existing instruction one index up but leaves operands alone, so the JMP
// still reads 2. A distance between two moved instructions is unaffected by this.
TEST(CodeBlockTest, PrependInsertsAtTheFront)
{
    CodeBlock block;
    block.emit(VmInstruction::Ret);
    block.emit(VmInstruction::Pop, 1);
    block.emit(VmInstruction::Jmp, 2);
    VmInstruction* first = block.prepend(VmInstruction::Push, 9);
    ASSERT_EQ(block.size(), 4);
    EXPECT_EQ(first, &block.instructions().front());
    EXPECT_EQ(code(block), "PUSH int32:9; RET; POP int32:1; JMP int32:2");

    // With no instructions yet, the new one is front and back at once.
    CodeBlock empty;
    VmInstruction* only = empty.prepend(VmInstruction::Pop, 2);
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(only, &empty.instructions().front());
    EXPECT_EQ(code(empty), "POP int32:2");
}

// The appended instructions keep the place and scope they were made with, while the receiving
// block keeps its own current ones for what it emits next.
TEST(CodeBlockTest, AppendBlockCopiesInstructionsOnly)
{
    ObjScope mine;
    ObjScope theirs;
    CodeBlock block;
    block.setPosition(SourcePosition(0, 1, 1, 0));
    block.setScope(&mine);
    block.emit(VmInstruction::Pop, 1);

    CodeBlock other;
    other.setPosition(SourcePosition(1, 5, 2, 40));
    other.setScope(&theirs);
    other.emit(VmInstruction::Ref, 0, 0, 1);
    other.emit(VmInstruction::Call)->target = "motor@start";

    block.appendBlock(other);
    EXPECT_EQ(code(block), "POP int32:1; REF int32:0 int32:0 int32:1; CALL");
    // The listing shows a bare CALL, so the target is checked here.
    EXPECT_EQ(block.instructions()[2].target, QByteArray("motor@start"));
    EXPECT_EQ(block.instructions()[1].line, 5);
    EXPECT_EQ(block.instructions()[1].scope, &theirs);
    EXPECT_EQ(block.sourcePosition(), SourcePosition(0, 1, 1));
    EXPECT_EQ(block.scope(), &mine);
    // The source is a const reference in effect: its two instructions are still there, in contrast
    // to appendBlocks, which empties its parts.
    EXPECT_EQ(other.size(), 2);

    // Appending a block to itself doubles it.
    block.appendBlock(block);
    // Source and destination are the same list here, so the three instructions to copy lie in the
    // vector that grows. The result has to be exactly six, in the original order twice.
    EXPECT_EQ(code(block), "POP int32:1; REF int32:0 int32:0 int32:1; CALL; POP int32:1; REF int32:0 int32:0 int32:1; CALL");
}

TEST(CodeBlockTest, CopyTakesEveryField)
{
    ObjScope scope;
    // The addresses of these two integers serve as distinct pointer values. They are cast and
    // compared, and the test does not read through them.
    int valueMarker = 0;
    int symbolMarker = 0;
    CodeBlock block;
    block.setPosition(SourcePosition(4, 6, 8, 99));
    block.setScope(&scope);
    block.setLlvmValue(reinterpret_cast<llvm::Value*>(&valueMarker));
    block.setSymbol(reinterpret_cast<LLVMSym*>(&symbolMarker));
    VmInstruction* call = block.emit(VmInstruction::CallX);
    call->target = "ext";
    call->label = "entry";

    CodeBlock copy;
    // Gives the target of the assignment some code of its own, which must be gone afterwards: the
    // size checked below is 1.
    copy.emit(VmInstruction::Ret);
    copy = block;
    const CodeBlock constructed(block);
    // Assignment and copy construction go through the same checks, so a field missed by one of
    // them is found.
    for (const CodeBlock* c : std::vector<const CodeBlock*>{&copy, &constructed}) {
        EXPECT_EQ(c->sourcePosition(), SourcePosition(4, 6, 8));
        // Checked apart from the source position above, whose comparison value names no character
        // offset.
        EXPECT_EQ(c->position(), 99);
        EXPECT_EQ(c->scope(), &scope);
        EXPECT_EQ(c->llvmValue(), reinterpret_cast<llvm::Value*>(&valueMarker));
        EXPECT_EQ(c->symbol(), reinterpret_cast<LLVMSym*>(&symbolMarker));
        ASSERT_EQ(c->size(), 1);
        EXPECT_EQ(c->instructions()[0].target, QByteArray("ext"));
        EXPECT_EQ(c->instructions()[0].label, QByteArray("entry"));
        EXPECT_EQ(c->instructions()[0].scriptIndex, 4);
    }
    // A value, not a view.
    block.instructions()[0].target = "changed";
    // The original's target was changed after copying, so the old text here shows that the copy
    // has its own instructions.
    EXPECT_EQ(copy.instructions()[0].target, QByteArray("ext"));
}

// Names are padded with blanks to six characters so that listings line up, and the position in the
// table is the opcode number. A new opcode in the middle would shift the names of all behind it.
TEST(VmInstructionSetTest, MnemonicsAreTheSixCharacterTable)
{
    const char* const expected[] = {"NOP   ", "BINOP ", "UNOP  ", "MULTO ", "MOVS  ", "CMPS  ", "ADDRF ", "IDX   ",
                                    "REF   ", "REFEX ", "REFST ", "DEREF ", "POP   ", "PUSH  ", "CALL  ", "CALLX ",
                                    "RET   ", "JMP   ", "FJMP  ", "TJMP  ", "CVRT  ", "WRITE ", "EXIT  ", "IDX_ST"};
    ASSERT_EQ(vmMnemonics.size(), 24u);
    for (int opcode = 0; opcode < 24; ++opcode) {
        SCOPED_TRACE(opcode);
        // Asserted because strlen on a null pointer is undefined.
        ASSERT_NE(vmMnemonic(opcode), nullptr);
        EXPECT_EQ(std::strlen(vmMnemonic(opcode)), 6u);
        EXPECT_STREQ(vmMnemonic(opcode), expected[opcode]);
    }
    EXPECT_STREQ(vmMnemonic(22), "EXIT  ");
    EXPECT_STREQ(vmMnemonic(23), "IDX_ST");
    // The first numbers outside the table on either side, -1 and 24, give null, so callers must
    // test the result before using it.
    EXPECT_EQ(vmMnemonic(-1), nullptr);
    EXPECT_EQ(vmMnemonic(24), nullptr);
}

// Ties the enumerators to the table, which the test above checks by plain number. Reordering one
// without the other fails here.
TEST(VmInstructionSetTest, OpcodeNamesMatchTheirMnemonics)
{
    const std::pair<int, const char*> cases[] = {
        {VmInstruction::Nop, "NOP   "},    {VmInstruction::BinOp, "BINOP "}, {VmInstruction::MultO, "MULTO "},
        {VmInstruction::AddrF, "ADDRF "},  {VmInstruction::RefEx, "REFEX "}, {VmInstruction::RefSt, "REFST "},
        {VmInstruction::Deref, "DEREF "},  {VmInstruction::Push, "PUSH  "},  {VmInstruction::CallX, "CALLX "},
        {VmInstruction::Ret, "RET   "},    {VmInstruction::FJmp, "FJMP  "},  {VmInstruction::TJmp, "TJMP  "},
        {VmInstruction::Write, "WRITE "},  {VmInstruction::Exit, "EXIT  "},  {VmInstruction::IdxSt, "IDX_ST"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(vmMnemonic(c.first), c.second);
    // OpcodeCount has to equal the table size, so adding an opcode means adding its mnemonic as
    // well.
    EXPECT_EQ(int(VmInstruction::OpcodeCount), int(vmMnemonics.size()));
}

TEST(VmInstructionSetTest, OperatorNameTables)
{
    // The position is the operator's number, so the repeated names count: && stands at 11 and 12,
    // || at 13 and 14. Dropping a double would renumber the comparisons behind it.
    const char* const binary[] = {"+",  "-",  "%",  "*",  "/",  "//", "&",  "<<", ">>", "|",   "^",   "&&",  "&&",
                                  "||", "||", "^^", "<",  ">",  "<=", ">=", "==", "!=", "in", "min", "max", "mux"};
    ASSERT_EQ(vmBinaryOperatorNames.size(), 26u);
    for (size_t i = 0; i < 26; ++i)
        EXPECT_STREQ(vmBinaryOperatorNames[i], binary[i]) << i;

    const char* const unary[] = {"+", "-", "!", "~", "++", "--"};
    ASSERT_EQ(vmUnaryOperatorNames.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_STREQ(vmUnaryOperatorNames[i], unary[i]) << i;
}

TEST(VmInstructionSetTest, NumericRanks)
{
    // The rank of a kind code is its position in this list, not the code itself: 13 comes second
    // and has rank 1, while 1 and 2 have ranks 10 and 11.
    const std::array<int, 13> order = {0, 13, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 12};
    EXPECT_EQ(numericRankOrder, order);
    // Codes missing from the list, such as 11, 14 and 255, have rank -1, below each listed one.
    const std::pair<int, int> cases[] = {
        {0, 0}, {13, 1}, {3, 2}, {4, 3}, {7, 6}, {10, 9}, {1, 10}, {2, 11}, {12, 12},
        {11, -1}, {14, -1}, {15, -1}, {16, -1}, {-1, -1}, {255, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numericRank(c.first), c.second) << "code " << c.first;
}

} // namespace

// Several blocks joined at once keep their order whatever is empty, the
// target keeps its own place, the parts end empty, and the room asked for
// is there.
TEST(CodeBlockTest, AppendingSeveralBlocksKeepsTheirOrder)
{
    struct JoinCase
    {
        const char* name;
        std::vector<int> partSizes; // part k holds k-numbered POPs
        int ownSize;
        // Extra room asked for beyond the joined instructions.
        size_t spare;
    };
    // For part sizes 0, 2, 0, 1, 0 the result is POP 1, POP 1, POP 3: empty parts add nothing but
    // still use up their number. The rows vary which part is empty, whether the target has code
    // and how large the first part is.
    const JoinCase cases[] = {
        {"none", {}, 0, 0},
        {"one onto empty", {3}, 0, 0},
        {"empty parts around", {0, 2, 0, 1, 0}, 0, 0},
        {"onto own code", {2, 2}, 1, 0},
        {"with room", {1, 4}, 0, 10},
        {"large first part", {40, 1}, 0, 0},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        CodeBlock target;
        target.setPosition(SourcePosition(0, 7, 3, 50));
        std::string expected;
        for (int i = 0; i < c.ownSize; ++i) {
            // The number 100 is no part's index, so the target's own code can be told from
            // appended code.
            target.emit(VmInstruction::Pop, 100);
            expected += std::string(expected.empty() ? "" : "; ") + "POP int32:100";
        }
        std::vector<CodeBlock> parts(c.partSizes.size());
        for (size_t k = 0; k < parts.size(); ++k) {
            for (int i = 0; i < c.partSizes[k]; ++i) {
                parts[k].emit(VmInstruction::Pop, int(k));
                expected += std::string(expected.empty() ? "" : "; ") + "POP int32:" + std::to_string(k);
            }
        }
        // Takes the instructions out of the parts, so a caller cannot use them afterwards as if
        // they still held code.
        target.appendBlocks(parts, c.spare);
        EXPECT_EQ(code(target), expected);
        for (const CodeBlock& part : parts)
            EXPECT_TRUE(part.isEmpty());
        // For parts of 1 and 4 with 10 to spare the capacity must be at least 15. It may be
        // larger, as a vector is free to reserve more.
        EXPECT_GE(target.instructions().capacity(), target.instructions().size() + c.spare);
        EXPECT_EQ(target.line(), 7);
        EXPECT_EQ(target.emit(VmInstruction::Ret)->line, 7);
    }
}
