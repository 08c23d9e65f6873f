/*
 * Builds and joins lists of VM instructions while code is generated. Emitters go through
 * appendNew, which stamps the block's current place and scope, so setPosition and setScope have to
 * come before the emits they are meant for. Finished blocks are then joined by the append
 * functions, which prefer taking over or moving storage to copying it, because the lists can get
 * very long. Jumps out of a loop wait under a label until patchJumps turns them into relative
 * distances. Growth, insertion and joining can all move the instructions, so pointers returned
 * earlier do not survive them.
 */
#include "vm/CodeBlock.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ScriptVariant.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// A program's instruction array runs to a hundred megabytes; where the system
// gives huge pages on request, filling it then takes a few dozen page faults
// instead of tens of thousands.
void adviseHugePages(const void* begin, size_t bytes)
{
#ifdef __linux__
    // The size is 2 MiB, and it must stay a power of two because the rounding masks below depend
    // on it. Blocks under 8 MiB are left alone.
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    if (bytes < 4 * hugePage)
        return;
    // The start is rounded up and the end down, so only huge pages lying wholly inside the buffer
    // are advised and neighbouring allocations are not touched. A 9 MiB buffer starting at 1 MiB
    // gives the range from 2 to 10 MiB.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(begin) + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(hugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE); // a refusal only costs speed
#else
    (void)begin;
    (void)bytes;
#endif
}

// Pending jumps are recognised by comparing these exact texts with an instruction's label, so the
// code that emits the jumps has to use the same spelling.
const QByteArray BreakLabel = QByteArrayLiteral("__break");
const QByteArray ContinueLabel = QByteArrayLiteral("__continue");

} // namespace

// Affects later instructions only; those already in the block keep the place they were stamped
// with.
void CodeBlock::setPosition(const SourcePosition& position)
{
    m_scriptIndex = position.scriptIndex;
    m_line = position.line;
    m_column = position.column;
    m_position = position.charPos;
}

SourcePosition CodeBlock::sourcePosition() const
{
    return SourcePosition(m_scriptIndex, m_line, m_column, m_position);
}

VmInstruction CodeBlock::newInstruction() const
{
    VmInstruction instruction;
    instruction.column = m_column;
    instruction.line = m_line;
    instruction.position = m_position;
    instruction.scriptIndex = m_scriptIndex;
    instruction.scope = m_scope;
    return instruction;
}

VmInstruction* CodeBlock::append(const VmInstruction& instruction)
{
    m_instructions.push_back(instruction);
    return &m_instructions.back();
}

void CodeBlock::reserveFor(size_t more)
{
    // With 4 instructions in a full buffer of 4, one more needs 5, and the largest of 5, 8 and 4
    // reserves 8. Doubling keeps repeated single appends cheap.
    const size_t needed = m_instructions.size() + more;
    if (needed <= m_instructions.capacity())
        return;
    // Small blocks grow by a few at once: most take two or three emits and appends.
    m_instructions.reserve(std::max({needed, 2 * m_instructions.size(), size_t(4)}));
}

// Fills the instruction in place instead of copying one from newInstruction. Both stamp the same
// five fields, so a field added to one belongs in the other too.
VmInstruction* CodeBlock::appendNew(qint32 opcode)
{
    reserveFor(1);
    VmInstruction& instruction = m_instructions.emplace_back();
    instruction.opcode = opcode;
    instruction.column = m_column;
    instruction.line = m_line;
    instruction.position = m_position;
    instruction.scriptIndex = m_scriptIndex;
    instruction.scope = m_scope;
    return &instruction;
}

void CodeBlock::writeInt32(VmOperand& operand, qint32 value)
{
    operand.setInt32(value, KindKeep);
}

void CodeBlock::writeUInt32(VmOperand& operand, quint32 value)
{
    operand.setUInt32(value, KindKeep);
}

void CodeBlock::writeInt64(VmOperand& operand, qint64 value)
{
    operand.setInt64(value, KindKeep);
}

VmInstruction* CodeBlock::emitInt32s(qint32 opcode, std::initializer_list<qint32> values)
{
    VmInstruction* instruction = appendNew(opcode);
    // The operands must exist before they are written, since the loop advances through them
    // without a bounds check.
    instruction->operands.resize(values.size());
    auto operand = instruction->operands.begin();
    for (qint32 value : values)
        writeInt32(*operand++, value);
    return instruction;
}

VmInstruction* CodeBlock::emit(qint32 opcode)
{
    return appendNew(opcode);
}

VmInstruction* CodeBlock::emit(qint32 opcode, qint32 a)
{
    return emitInt32s(opcode, {a});
}

VmInstruction* CodeBlock::emitUnsigned(qint32 opcode, quint32 a)
{
    VmInstruction* instruction = appendNew(opcode);
    instruction->operands.resize(1);
    writeUInt32(instruction->operands[0], a);
    return instruction;
}

VmInstruction* CodeBlock::emit(qint32 opcode, qint32 a, qint32 b)
{
    return emitInt32s(opcode, {a, b});
}

VmInstruction* CodeBlock::emit(qint32 opcode, qint32 a, qint32 b, qint32 c)
{
    return emitInt32s(opcode, {a, b, c});
}

// Every existing instruction moves up by one index. Distances between them stay the same, so
// relative jumps among them still hold, but absolute indexes taken earlier are off by one.
VmInstruction* CodeBlock::prepend(qint32 opcode, qint32 a)
{
    VmInstruction instruction = newInstruction();
    instruction.opcode = opcode;
    instruction.operands.resize(1);
    writeInt32(instruction.operands[0], a);
    m_instructions.insert(m_instructions.begin(), std::move(instruction));
    return &m_instructions.front();
}

// The second operand is the repeat count, here 1; pushZero and pushInt64 let the caller choose it,
// so one PUSH can fill a whole run of slots.
VmInstruction* CodeBlock::pushValue(const ScriptVariant& value)
{
    VmInstruction* instruction = appendNew(VmInstruction::Push);
    instruction->operands.resize(2);
    instruction->operands[0] = value;
    writeInt32(instruction->operands[1], 1);
    return instruction;
}

VmInstruction* CodeBlock::pushZero(std::uint8_t kind, qint32 count)
{
    VmInstruction* instruction = appendNew(VmInstruction::Push);
    instruction->operands.resize(2);
    // Kinds from 16 up name no value; they push an int32 zero like 255.
    if (kind < KindUndefined)
        instruction->operands[0] = zeroValue(kind);
    else
        writeInt32(instruction->operands[0], 0);
    writeInt32(instruction->operands[1], count);
    return instruction;
}

ScriptVariant CodeBlock::zeroValue(std::uint8_t kind)
{
    // A new string value holds "0"; a string variable starts empty.
    if (kind == KindString)
        return ScriptVariant(std::string());
    return ScriptVariant(kind);
}

VmInstruction* CodeBlock::pushInt64(qint64 value, qint32 count)
{
    VmInstruction* instruction = appendNew(VmInstruction::Push);
    instruction->operands.resize(2);
    writeInt64(instruction->operands[0], value);
    writeInt32(instruction->operands[1], count);
    return instruction;
}

VmInstruction* CodeBlock::appendAddressOffset(qint32 offset)
{
    // Callers that use the returned pointer have to allow for null here.
    if (offset < 0)
        return nullptr;
    // ADDRF 8 followed by an offset of 4 becomes a single ADDRF 12. Only the last instruction is
    // looked at, so anything emitted in between starts a new ADDRF.
    if (!m_instructions.empty() && m_instructions.back().opcode == VmInstruction::AddrF) {
        VmInstruction& last = m_instructions.back();
        if (last.operands.empty())
            last.operands.resize(1);
        VmOperand& operand = last.operands[0];
        // Wraps instead of overflowing; offsets never come near it.
        const qint32 sum = qint32(quint32(operand.toInt32()) + quint32(offset));
        writeInt32(operand, sum);
        return &last;
    }
    return emit(VmInstruction::AddrF, offset);
}

void CodeBlock::appendBlock(const CodeBlock& other)
{
    // Inserting a vector's own range into itself is not allowed, because growth would invalidate
    // the source iterators; hence the copy.
    if (&other == this) {
        const std::vector<VmInstruction> copy = m_instructions;
        m_instructions.insert(m_instructions.end(), copy.begin(), copy.end());
        return;
    }
    m_instructions.insert(m_instructions.end(), other.m_instructions.begin(), other.m_instructions.end());
}

void CodeBlock::appendBlock(CodeBlock&& other)
{
    // A block appended to itself is doubled, not emptied, so the clear at the end must not be
    // reached.
    if (&other == this) {
        appendBlock(static_cast<const CodeBlock&>(other));
        return;
    }
    // Taken over whole unless this block has reserved more room.
    if (m_instructions.empty() && other.m_instructions.capacity() >= m_instructions.capacity()) {
        m_instructions.swap(other.m_instructions);
    } else {
        reserveFor(other.m_instructions.size());
        m_instructions.insert(m_instructions.end(), std::make_move_iterator(other.m_instructions.begin()),
                              std::make_move_iterator(other.m_instructions.end()));
    }
    other.m_instructions.clear();
}

void CodeBlock::appendBlocks(std::vector<CodeBlock>& parts, size_t spare)
{
    // The total covers what is already here, all parts and the spare, so one reservation is
    // enough. With an empty block, parts of 0, 300 and 200 instructions and a spare of 1, the
    // total is 501: the second part is taken over if its capacity reaches 501, and then only 200
    // instructions are moved.
    size_t total = m_instructions.size() + spare;
    for (const CodeBlock& part : parts)
        total += part.m_instructions.size();
    auto next = parts.begin();
    if (m_instructions.empty()) {
        // A first part with room for everything is taken over instead of moved.
        while (next != parts.end() && next->m_instructions.empty())
            ++next;
        if (next != parts.end() && &*next != this && next->m_instructions.capacity() >= total) {
            m_instructions.swap(next->m_instructions);
            next->m_instructions.clear();
            ++next;
        }
    }
    if (total > m_instructions.capacity()) {
        m_instructions.reserve(total);
        // The advice comes before the parts are moved in, while most of the new buffer is still
        // untouched; pages already filled would gain nothing from it at that point.
        adviseHugePages(m_instructions.data(), m_instructions.capacity() * sizeof(VmInstruction));
    }
    for (; next != parts.end(); ++next) {
        CodeBlock& part = *next;
        if (&part == this) {
            appendBlock(static_cast<const CodeBlock&>(part));
            continue;
        }
        m_instructions.insert(m_instructions.end(), std::make_move_iterator(part.m_instructions.begin()),
                              std::make_move_iterator(part.m_instructions.end()));
        part.m_instructions.clear();
    }
}

int CodeBlock::patchJumps(const QByteArray& label, qint32 target)
{
    const int count = int(m_instructions.size());
    for (int i = 0; i < count; ++i) {
        VmInstruction& instruction = m_instructions[size_t(i)];
        if (instruction.label != label)
            continue;
        // Clearing the label marks the jump as resolved, so patching an enclosing loop later
        // leaves the inner loop's jumps alone.
        instruction.label.clear();
        instruction.operands.resize(1);
        // The operand becomes a plain int32 whatever it held before.
        instruction.operands[0].reset();
        // The operand is the distance from the jump itself: a jump at index 3 to target 10 gets 7,
        // one at index 8 to target 2 gets -6. Subtracting as unsigned avoids signed overflow.
        instruction.operands[0].setInt32(qint32(quint32(target) - quint32(i)), KindInt32);
    }
    return count;
}

int CodeBlock::patchBreaks(qint32 target)
{
    return patchJumps(BreakLabel, target);
}

int CodeBlock::patchContinues(qint32 target)
{
    return patchJumps(ContinueLabel, target);
}
