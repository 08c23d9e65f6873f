#pragma once

// Generated code of one syntax node: a list of VM instructions plus the source
// place and registry scope that new instructions are stamped with. The native
// back end uses the same type to carry a lowered expression's LLVM value and
// the symbol it designates, and leaves the instruction list alone.

#include "ast/SourcePosition.h"
#include "vm/VmInstruction.h"

#include <QByteArray>

// The emit members below must not be taken for Qt's emit keyword, whatever a
// source (or a unity batch) included before this header.
#undef emit

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace llvm {
class Value;
}

class LLVMSym;
class ObjScope;
class ScriptVariant;

class CodeBlock
{
public:
    CodeBlock() = default;

    // The place stamped on new instructions: script index, line, column and
    // character position.
    void setPosition(const SourcePosition& position);
    SourcePosition sourcePosition() const;
    qint32 position() const { return m_position; }
    qint32 column() const { return m_column; }
    qint32 line() const { return m_line; }
    qint32 scriptIndex() const { return m_scriptIndex; }

    void setScope(ObjScope* scope) { m_scope = scope; }
    ObjScope* scope() const { return m_scope; }

    const std::vector<VmInstruction>& instructions() const { return m_instructions; }
    std::vector<VmInstruction>& instructions() { return m_instructions; }
    int size() const { return int(m_instructions.size()); }
    bool isEmpty() const { return m_instructions.empty(); }

    // Opcode 0, no operands, empty strings, this block's place and scope.
    VmInstruction newInstruction() const;
    // Appends an instruction built elsewhere (normally from newInstruction).
    VmInstruction* append(const VmInstruction& instruction);

    // The emitters return the instruction appended; the pointer is valid until
    // the block next grows.
    VmInstruction* emit(qint32 opcode);
    VmInstruction* emit(qint32 opcode, qint32 a);
    VmInstruction* emitUnsigned(qint32 opcode, quint32 a);
    VmInstruction* emit(qint32 opcode, qint32 a, qint32 b);
    VmInstruction* emit(qint32 opcode, qint32 a, qint32 b, qint32 c);
    // Inserts at index 0 and returns that first instruction.
    VmInstruction* prepend(qint32 opcode, qint32 a);
    // PUSH v (kind kept), 1.
    VmInstruction* pushValue(const ScriptVariant& value);
    // PUSH zero, count: the zero has the given kind below 16, int32 otherwise.
    VmInstruction* pushZero(std::uint8_t kind, qint32 count);
    // The value a variable of the kind starts with (a string: the empty text).
    static ScriptVariant zeroValue(std::uint8_t kind);
    VmInstruction* pushInt64(qint64 value, qint32 count);
    // Folds into a trailing ADDRF; a negative offset adds nothing (null).
    VmInstruction* appendAddressOffset(qint32 offset);
    // Copies of other's instructions; this block's other fields stay.
    void appendBlock(const CodeBlock& other);
    // The same for a block no longer needed: its instructions are moved over
    // and it is left without instructions.
    void appendBlock(CodeBlock&& other);
    // The instructions of parts, in order, moved over with one allocation
    // (with room for spare more); the parts are left without instructions.
    void appendBlocks(std::vector<CodeBlock>& parts, size_t spare = 0);
    // Room for more instructions, growing geometrically.
    void reserveFor(size_t more);

    // Resolve the pending "__break" / "__continue" jumps of a finished loop to
    // target; return the instruction count.
    int patchBreaks(qint32 target);
    int patchContinues(qint32 target);

    llvm::Value* llvmValue() const { return m_llvmValue; }
    void setLlvmValue(llvm::Value* value) { m_llvmValue = value; }
    LLVMSym* symbol() const { return m_symbol; }
    void setSymbol(LLVMSym* symbol) { m_symbol = symbol; }

    // Integer into an operand: an undefined one (kind 16 or 255) takes the
    // operation's integer kind, a defined one keeps its kind.
    static void writeInt32(VmOperand& operand, qint32 value);
    static void writeUInt32(VmOperand& operand, quint32 value);
    static void writeInt64(VmOperand& operand, qint64 value);

private:
    VmInstruction* appendNew(qint32 opcode);
    VmInstruction* emitInt32s(qint32 opcode, std::initializer_list<qint32> values);
    int patchJumps(const QByteArray& label, qint32 target);

    std::vector<VmInstruction> m_instructions;
    qint32 m_position = -1;
    qint32 m_column = -1;
    qint32 m_line = -1;
    qint32 m_scriptIndex = -1;
    ObjScope* m_scope = nullptr;         // not owned
    llvm::Value* m_llvmValue = nullptr;  // not owned
    LLVMSym* m_symbol = nullptr;         // not owned
};
