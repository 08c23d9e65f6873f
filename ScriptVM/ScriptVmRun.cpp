/*
 * Executes a program one instruction at a time on a stack of ScriptVariants. run first offers the
 * work to ScriptVmDecoded::run and otherwise loops over step, which adds optional profiling around
 * executeStep; that in turn bounds the pc, traces and calls executeInstruction. Operands live
 * below stackTop, and slots above it may hold old values, so code checks with need before it
 * touches a slot. Failures are thrown as exceptions or reported by runtimeError with a false
 * return, and both end the run. pc moves only once an instruction has succeeded, so an error
 * message names the failing one.
 */
#include "ScriptVm.h"

#include "ScriptVmDecoded.h"
#include "VmTypedOps.h"
#include "VmValues.h"
#include "vm/VmInstructionSet.h"

#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

using namespace VmValues;

namespace {

// A program counter as the unsigned index it stands for.
size_t indexOf(qint32 pc)
{
    return size_t(quint32(pc));
}

// The kinds CVRT converts to.
bool isPlainKind(qint32 kind)
{
    return (kind >= KindBool && kind <= KindUInt64) || kind == KindString;
}

} // namespace

// Rejects negative counts as well, so a bad operand cannot move stackTop upwards through pop.
// Callers pass sums as qint64, which keeps two large counts from overflowing.
void ScriptVm::need(qint64 count) const
{
    if (count < 0 || count > stackTop)
        throw std::domain_error("Stack underflow.");
}

void ScriptVm::growStack(size_t size)
{
    // Values move into the larger list without copying their texts, so
    // character references into them stay valid.
    std::vector<ScriptVariant> larger(std::max(size, valueStack.size() * 2));
    for (size_t i = 0; i < valueStack.size(); ++i) {
        ScriptVariant& from = valueStack[i];
        ScriptVariant& to = larger[i];
        to.kind = from.kind;
        to.flag = from.flag;
        to.value = from.value;
        to.text = std::move(from.text);
        to.items = std::move(from.items);
        to.members = std::move(from.members);
        to.keyOrder = std::move(from.keyOrder);
    }
    valueStack.swap(larger);
}

// Pushes count copies, or nothing for a count of zero or less. The limit is checked before
// growing, so an oversized count fails without allocating.
void ScriptVm::pushCopies(const ScriptVariant& value, qint64 count)
{
    if (count <= 0)
        return;
    const qint64 top = qint64(stackTop) + count;
    if (top > MaxStackValues)
        throw std::domain_error("Stack overflow.");
    if (size_t(top) > valueStack.size()) {
        // value may live in the stack itself.
        const ScriptVariant copy = value;
        // growStack swaps in a new buffer, after which a reference into the old one would dangle;
        // the copies are therefore made from the local value.
        growStack(size_t(top));
        for (qint64 i = stackTop; i < top; ++i)
            valueStack[size_t(i)] = copy;
    } else {
        for (qint64 i = stackTop; i < top; ++i)
            valueStack[size_t(i)] = value;
    }
    // Moved last, so an exception during copying leaves the stack at its old height.
    stackTop = qint32(top);
}

// Only lowers stackTop; the popped slots keep their contents until something overwrites them.
void ScriptVm::pop(qint64 count)
{
    need(count);
    stackTop -= qint32(count);
}

// Depth 0 is the innermost frame and 1 the one pushed before it; -1 stands for a depth that has no
// frame.
qint32 ScriptVm::frameBase(int depth) const
{
    if (depth < 0 || size_t(depth) >= frames.size())
        return -1;
    return frames[frames.size() - 1 - size_t(depth)].base;
}

// Reports only: ending the run is up to the caller. The stack dump goes to traceStream, so it
// appears only when that is set as well.
void ScriptVm::runtimeError(const std::string& text)
{
    if (!errorStream)
        return;
    *errorStream << "[pc=" << quint32(pc) << "] Runtime error:" << QString::fromStdString(text) << Qt::endl;
    dumpStack();
}

bool ScriptVm::step()
{
    if (!(runFlags & ProfileOpcodes))
        return executeStep();
    const size_t at = indexOf(pc);
    // Read before executing, because executeStep moves pc. An index past the program counts as
    // Exit, which is not profiled.
    const qint32 opcode = at < instructions.size() ? instructions[at].opcode : VmInstruction::Exit;
    const auto start = std::chrono::steady_clock::now();
    const bool more = executeStep();
    if (opcode != VmInstruction::Exit) {
        // An instruction that throws does not get here and stays out of the profile. The time
        // measured includes any tracing done by executeStep.
        OpcodeProfile& entry = profile[opcode];
        entry.time += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                          .count();
        ++entry.count;
        ++profileTotal;
    }
    return more;
}

bool ScriptVm::executeStep()
{
    const size_t at = indexOf(pc);
    // Running past the program ends the run in the same way as an Exit instruction. A negative pc
    // becomes a very large index in indexOf and ends here too.
    if (at >= instructions.size() || instructions[at].opcode == VmInstruction::Exit)
        return false;
    const VmInstruction& instruction = instructions[at];
    if (traceStream && (runFlags & TraceInstructions))
        writeTrace(QStringLiteral("[%1]: ").arg(quint32(pc), 3) + vmInstructionText(instruction, false)
                   + QLatin1Char('\n'));
    if (!executeInstruction(instruction))
        return false;
    if (traceStream)
        traceAfterStep();
    const size_t next = indexOf(pc);
    // Looks ahead so that the run ends with the last real instruction, and reaching Exit does not
    // cost another counted step.
    return next < instructions.size() && instructions[next].opcode != VmInstruction::Exit;
}

// Instructions that fall out of the switch advance pc by one at the end, while jumps, calls and
// returns set pc themselves and return early. A false return stops the run after the error has
// been reported.
bool ScriptVm::executeInstruction(const VmInstruction& instruction)
{
    const qint32 code = instruction.opcode;
    const VmOperands& operands = instruction.operands;
    // The first PUSH operand is the value itself and may be no number, so it is not converted
    // here.
    const qint32 op0 = !operands.empty() && code != VmInstruction::Push ? operands[0].toInt32() : 0;
    const qint32 op1 = operands.size() >= 2 ? operands[1].toInt32() : 0;
    const bool traceOps = traceStream && (runFlags & TraceOperations);

    switch (code) {
    case VmInstruction::BinOp: {
        need(2);
        ScriptVariant& left = top(1);
        const ScriptVariant& right = top(0);
        if (traceOps) {
            // The operands are put into text first because the result overwrites the left one.
            const QString before = QStringLiteral("BINOP t=%1 %2 %3 %4 = ")
                                       .arg(op1)
                                       .arg(QString::fromStdString(safeText(left, false)),
                                            QLatin1String(op0 >= 0 && op0 < 26 ? vmBinaryOperatorNames[size_t(op0)] : "?"),
                                            QString::fromStdString(safeText(right, false)));
            VmOps::binary(op0, op1, left, right, left);
            writeTrace(before + QString::fromStdString(safeText(left, false)) + QLatin1Char('\n'));
        } else {
            VmOps::binary(op0, op1, left, right, left);
        }
        // The result already sits in the left operand's slot, so dropping the right one leaves it
        // on top. If the operator throws, both operands are still on the stack for the error dump.
        --stackTop;
        break;
    }
    case VmInstruction::UnOp: {
        need(1);
        ScriptVariant& value = top(0);
        if (traceOps) {
            const double before = value.toDouble();
            VmOps::unary(op0, op1, value);
            writeTrace(QStringLiteral("UNNOP t=%1 %2 %3 = %4\n")
                           .arg(op1)
                           .arg(QLatin1String(op0 >= 0 && op0 < 6 ? vmUnaryOperatorNames[size_t(op0)] : "?"))
                           .arg(before, 0, 'g', 6)
                           .arg(value.toDouble(), 0, 'g', 6));
        } else {
            VmOps::unary(op0, op1, value);
        }
        break;
    }
    case VmInstruction::MultO: {
        // Folds the top count values into the lowest of them: with count 3, the result lands in
        // values[0] and stackTop drops by 2. A count of 0 leaves the stack alone, and need rejects
        // a negative one.
        const qint32 count = operandInt(instruction, 2);
        if (count == 0)
            break;
        need(count);
        ScriptVariant* values = &valueStack[size_t(stackTop - count)];
        VmOps::multi(op0, op1, values, count, values[0]);
        stackTop -= count - 1;
        if (traceOps)
            writeTrace(QStringLiteral("MULTOP t=%1 %2 [%3] = %4\n")
                           .arg(op1)
                           .arg(QLatin1String(op0 >= 0 && op0 < 26 ? vmBinaryOperatorNames[size_t(op0)] : "?"))
                           .arg(count)
                           .arg(values[0].toDouble(), 0, 'g', 6));
        break;
    }
    case VmInstruction::MovS: stepMove(op0, op1); break;
    case VmInstruction::CmpS: stepCompare(op0, op1); break;
    case VmInstruction::AddrF:
        need(1);
        offsetAddress(top(0), op0);
        break;
    case VmInstruction::Idx: {
        need(2);
        // Index 5 with low bound 1 and element size 4 gives offset 16. The 64-bit arithmetic holds
        // the result for any int32 operands.
        const qint64 offset = (qint64(top(0).toInt32()) - op1) * op0;
        offsetAddress(top(1), offset);
        --stackTop;
        break;
    }
    case VmInstruction::Ref:
        if (!stepRef(instruction, op0, op1))
            return false;
        break;
    case VmInstruction::RefEx: stepRefEx(op0); break;
    case VmInstruction::Deref: {
        need(1);
        ScriptVariant& value = top(0);
        if (value.kind == KindPtr) {
            // Reads the element in full before the slot that holds the pointer is overwritten. A
            // value that is no pointer stays as it is.
            const ScriptVariant copy = element(value, 0);
            value = copy;
        }
        break;
    }
    case VmInstruction::Pop: pop(op0); break;
    case VmInstruction::Push:
        // The second operand is the number of copies; without it nothing is pushed.
        if (operands.size() >= 2)
            pushCopies(operands[0].toVariant(), op1);
        break;
    case VmInstruction::Call: {
        CallFrame frame;
        frame.resultCount = operandInt(instruction, 2);
        frame.argumentCount = op1;
        // The counts are checked one by one before their sum, since a negative count could hide
        // behind a larger positive one.
        need(op1);
        need(frame.resultCount);
        need(qint64(op1) + frame.resultCount);
        if (frames.size() >= size_t(MaxFrames))
            throw std::domain_error("Stack overflow.");
        frame.ret = pc + 1;
        // The caller has pushed the result slots first and the arguments above them. With stackTop
        // 10, two arguments and one result, base is 7: the result is slot 7 and the arguments are
        // 8 and 9.
        frame.base = stackTop - op1 - frame.resultCount;
        frame.scopeLevel = operandInt(instruction, 3);
        frames.push_back(frame);
        // A call target is an absolute index, unlike the relative jump offsets.
        pc = op0;
        return true;
    }
    case VmInstruction::CallX: stepCallExternal(instruction, op0, op1); break;
    case VmInstruction::Ret: {
        // Taken as a copy, because pop_back below destroys the original.
        const CallFrame frame = frames.back();
        pc = frame.ret;
        if (frames.size() > 1) {
            // Drops locals and arguments but keeps the results: base 7 with one result gives
            // stackTop 8. The outermost frame is never popped and its stack stays as it is, so the
            // values can still be read after the run.
            stackTop = frame.base + frame.resultCount;
            frames.pop_back();
        }
        return true;
    }
    // Unsigned addition wraps instead of overflowing. From pc 5 an offset of -7 gives -2, which
    // indexOf turns into an index past the program, and the run ends.
    case VmInstruction::Jmp: pc = qint32(quint32(pc) + quint32(op0)); return true;
    case VmInstruction::FJmp:
    case VmInstruction::TJmp: {
        need(1);
        const bool condition = top(0).toBool();
        --stackTop;
        // TJMP jumps on true and FJMP on false. The tested value is gone from the stack whether or
        // not the jump is taken.
        if (condition == (code == VmInstruction::TJmp)) {
            pc = qint32(quint32(pc) + quint32(op0));
            return true;
        }
        break;
    }
    case VmInstruction::Cvrt:
        need(1);
        // Checked before the cast to eight bits, which would turn a kind of 257 into 1.
        if (!isPlainKind(op0))
            throw std::domain_error("Invalid conversion kind " + std::to_string(op0));
        convertKind(top(0), std::uint8_t(op0));
        break;
    case VmInstruction::Write: stepWrite(instruction, op0); break;
    case VmInstruction::IdxSt: stepIndexString(); break;
    default:
        // NOP, REFST and codes outside the set are not executable.
        runtimeError("unknown opcode " + std::to_string(code));
        return false;
    }
    pc = qint32(quint32(pc) + 1);
    return true;
}

// Pushes a pointer to a stack slot at an offset from the base that scopeBase gives for the level.
// Returns false, with the error already reported, when the slot is not live.
bool ScriptVm::stepRef(const VmInstruction& instruction, qint32 offset, qint32 level)
{
    const qint32 count = operandInt(instruction, 2);
    // A REF without a fourth operand collapses.
    const bool collapse = instruction.operands.size() < 4 || instruction.operands[3].toBool();
    const qint32 base = scopeBase(level);
    const qint64 address = qint64(base) + offset;
    if (address < 0 || address >= stackTop) {
        runtimeError("Trying to reference address beyond stack size.");
        return false;
    }
    // A count of -1 extends the range to the end of the allocated list; otherwise address 4 with
    // count 3 ends at 6. The clamp below makes the 64-bit value fit an int.
    const qint64 last = count == -1 ? qint64(valueStack.size()) - 1 : address + count - 1;
    ScriptVariant pointer;
    const int boundedLast = int(std::clamp<qint64>(last, std::numeric_limits<int>::min(), MaxStackValues));
    // The target is given as list and index, not as an element's memory address, which growStack
    // would change.
    setAddress(pointer, &valueStack, nullptr, address, boundedLast, collapse);
    pushCopies(pointer, 1);
    return true;
}

// Pushes a pointer covering the whole binding of a static, with first as its starting index.
void ScriptVm::stepRefEx(qint32 index)
{
    if (index < 0 || size_t(index) >= statics.size())
        throw std::domain_error("Invalid static index " + std::to_string(index));
    const StaticBinding& binding = statics[size_t(index)].binding;
    ScriptVariant pointer;
    setAddress(pointer, binding.values, binding.pointers, binding.first, binding.last, true);
    pushCopies(pointer, 1);
}

// Works out how many slots a block operation takes: a side given by reference uses one, a side
// given by value uses count. With count 3 and only the left side a reference, right is 3 and all
// is 4. Throws before anything is moved when the stack holds fewer.
void ScriptVm::blockSlots(qint32 flags, qint32 count, qint32& right, qint32& all) const
{
    const qint64 rightSlots = (flags & VmInstruction::RightIsReference) ? 1 : qint64(count);
    const qint64 allSlots = rightSlots + ((flags & VmInstruction::LeftIsReference) ? 1 : qint64(count));
    need(rightSlots);
    need(allSlots);
    right = qint32(rightSlots);
    all = qint32(allSlots);
}

// span is the distance from the top of the stack to the side's first slot: all for the left side,
// right for the right side. A reference there is indexed through its pointer, while values are
// taken from consecutive slots.
ScriptVariant& ScriptVm::blockElement(qint32 flags, qint32 blockFlag, qint32 span, qint32 i)
{
    return (flags & blockFlag) ? elementOrSelf(group(span, 0), i) : group(span, i);
}

// Copies count elements from the right side to the left, by address or by value as PointerValue
// says, and then removes both sides.
void ScriptVm::stepMove(qint32 flags, qint32 count)
{
    qint32 s = 0;
    qint32 t = 0;
    blockSlots(flags, count, s, t);
    const bool traceOps = traceStream && (runFlags & TraceOperations);
    for (qint32 i = 0; i < count; ++i) {
        ScriptVariant& d = blockElement(flags, VmInstruction::LeftIsReference, t, i);
        const ScriptVariant& v = blockElement(flags, VmInstruction::RightIsReference, s, i);
        if (traceOps)
            writeTrace(QStringLiteral("MOVS %1 := %2\n")
                           .arg(QString::fromStdString(safeText(d, true)), QString::fromStdString(safeText(v, true))));
        if (flags & VmInstruction::PointerValue)
            assignAddress(d, v);
        else
            assignValue(d, v);
    }
    // Dropped only after the loop, because the sources and the references still lie in these
    // slots.
    stackTop -= t;
}

void ScriptVm::stepCompare(qint32 flags, qint32 count)
{
    qint32 s = 0;
    qint32 t = 0;
    blockSlots(flags, count, s, t);
    bool equal = true;
    // Stops at the first difference. A count of 0 compares as equal, and NotEqual then turns that
    // into false.
    for (qint32 i = 0; i < count && equal; ++i) {
        const ScriptVariant& l = follow(blockElement(flags, VmInstruction::LeftIsReference, t, i));
        const ScriptVariant& r = follow(blockElement(flags, VmInstruction::RightIsReference, s, i));
        equal = VmOps::elementsEqual(l, r);
    }
    if (flags & VmInstruction::NotEqual)
        equal = !equal;
    // Both sides go before the result is pushed, so the comparison leaves a single bool in their
    // place.
    stackTop -= t;
    ScriptVariant result;
    result.setBool(equal, KindBool);
    pushCopies(result, 1);
}

// Uses the same layout as CALL, results below arguments, but enters no frame. The host gets
// pointers straight into the stack and writes its results in place; they hold only while
// valueStack is not reallocated.
void ScriptVm::stepCallExternal(const VmInstruction& instruction, qint32 index, qint32 arguments)
{
    const qint32 results = operandInt(instruction, 2);
    need(arguments);
    need(results);
    need(qint64(arguments) + results);
    m_results.clear();
    m_arguments.clear();
    for (qint32 i = 0; i < results; ++i)
        m_results.push_back(&group(arguments + results, i));
    for (qint32 i = 0; i < arguments; ++i)
        m_arguments.push_back(&group(arguments, i));
    FunctionEntry* function = index >= 0 && size_t(index) < functions.size() ? &functions[size_t(index)] : nullptr;
    // A bound function is preferred over a call object.
    if (function && function->function)
        function->function(m_results, m_arguments);
    else if (function && function->callObject)
        function->callObject->call(m_results, m_arguments);
    else
        runtimeError("unresolved call!");
    // Only the arguments go; the result slots stay for the program. This also happens after an
    // unresolved call, which is reported but does not end the run.
    stackTop -= arguments;
}

void ScriptVm::stepWrite(const VmInstruction& instruction, qint32 count)
{
    need(1);
    if (!writeStream) {
        // Generated code expects the value gone.
        --stackTop;
        return;
    }
    const bool lineEnd = instruction.operands.size() > 1 && instruction.operands[1].toBool();
    const ScriptVariant& value = top(0);
    // Every element of a plain value is the value itself; more of them
    // than the stack can hold is no write of a real program.
    if (value.kind != KindPtr && count > MaxStackValues)
        throw std::domain_error("Invalid write count " + std::to_string(count));
    std::string text;
    // Several elements are put in parentheses, so two reading a and b give "( a b )", while a
    // single one gives just "a ".
    if (count > 1)
        text += "( ";
    for (qint32 i = 0; i < count; ++i) {
        text += follow(elementOrSelf(value, i)).toText(false, false, ScriptVariant::MaxDepth);
        text += ' ';
    }
    --stackTop;
    if (count > 1)
        text += ')';
    *writeStream << QString::fromStdString(text);
    // Qt::endl also flushes the stream, so a finished line appears at once.
    if (lineEnd)
        *writeStream << Qt::endl;
}

// Replaces the target below the index with a reference to one character of the text it leads to,
// then drops the index.
void ScriptVm::stepIndexString()
{
    need(2);
    const qint32 i = top(0).toInt32();
    ScriptVariant& target = top(1);
    const ScriptVariant& text = follow(target);
    setCharRef(target, text, i);
    --stackTop;
}

void ScriptVm::run()
{
    if (ScriptVmDecoded::run(*this))
        return;
    // A runState of 1 means the run is to be continued, so pc, stack and counters are kept; any
    // other state starts afresh.
    if (runState != 1)
        resetRun();
    // The depth to compare with when calls are to be skipped.
    const size_t startDepth = frames.size();
    for (;;) {
        bool more = false;
        try {
            more = step();
        } catch (const std::exception& e) {
            // An instruction that throws ends the run without being counted, whereas one that
            // returns false is still counted below.
            runtimeError(e.what());
            runState = 0;
            return;
        }
        // Counted through unsigned arithmetic so that a very long run wraps instead of
        // overflowing.
        stepCount = qint32(quint32(stepCount) + 1);
        if (!more) {
            runState = 0;
            return;
        }
        // A negative limit means no budget. This return and the ones below leave runState alone,
        // so a later run can go on from the current pc.
        if (runLimit >= 0 && quint32(stepCount) > quint32(runLimit))
            return;
        // Tested after the step with the new pc, so a run resumed on a breakpoint gets past it
        // instead of stopping there again.
        if (breakpointsEnabled && breakpoints.count(pc))
            return;
        // The request is looked at only once per StopCheckInterval steps, and clearing it keeps it
        // from ending the next run as well.
        if (quint32(stepCount) % StopCheckInterval == 0 && stopped) {
            stopped = false;
            return;
        }
        // With step stops enabled, the run pauses after each step except where stepStops contains
        // the new pc; those positions are passed over.
        if (!stepStopsEnabled || stepStops.count(pc))
            continue;
        // With skipCalls set, deeper frames run on without pausing until the depth is back at or
        // below where this run began, which steps over a call.
        if (!skipCalls || frames.size() <= startDepth)
            return;
    }
}
