/*
 * Turns instructions and machine state into readable text for traces, listings and error reports.
 * vmInstructionText formats a single instruction and serves both dumpProgram and the per-step
 * trace in executeStep. The dump methods read the stack, statics, bindings and frames without
 * changing them, and return at once when no traceStream is set. After a successful step
 * traceAfterStep picks the dumps by runFlags, while runtimeError calls dumpStack directly.
 * profileReport returns its text instead, from the counters that step gathers.
 */
#include "ScriptVm.h"

#include "VmValues.h"
#include "vm/VmInstructionSet.h"

#include <QTextStream>

namespace {

// A missing operand and one whose conversion throws both read as 0, so a listing gets past
// operands that are not numbers. vmInstructionText relies on this, because it reads the first
// three operands before it knows the opcode.
qint32 operandOrZero(const VmInstruction& instruction, size_t i)
{
    try {
        return instruction.operands.size() > i ? instruction.operands[i].toInt32() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

QString number(qint64 n)
{
    return QString::number(n);
}

// Only positive values need a sign added, as number already writes the minus: 3 gives +3, -2 gives
// -2 and 0 stays 0.
QString signedOffset(qint32 n)
{
    return (n > 0 ? QStringLiteral("+") : QString()) + number(n);
}

// The sign is tested before the cast to size_t, since a negative code would otherwise become a
// huge index. Codes outside the table read as "?".
QLatin1String nameOf(const char* const* names, size_t count, qint32 code)
{
    return QLatin1String(code >= 0 && size_t(code) < count ? names[code] : "?");
}

// The mark sits directly before the index, so mark '*' and index 4 start the line with "   *4: ".
QString valueLine(char mark, qint64 index, const ScriptVariant& value)
{
    return QStringLiteral("   ") + QLatin1Char(mark) + number(index) + QStringLiteral(": ")
           + QString::fromStdString(VmValues::safeText(value, true)) + QLatin1Char('\n');
}

} // namespace

// Starts with the mnemonic, or "?" for an unknown opcode, and appends the operands in a form
// chosen per opcode. withLabels adds jump targets and labels, and is also handed to safeText for a
// PUSH constant. dumpProgram passes true, the trace in executeStep false.
QString vmInstructionText(const VmInstruction& instruction, bool withLabels)
{
    const qint32 code = instruction.opcode;
    const char* mnemonic = vmMnemonic(code);
    QString text = QLatin1String(mnemonic ? mnemonic : "?");
    const qint32 op0 = operandOrZero(instruction, 0);
    const qint32 op1 = operandOrZero(instruction, 1);
    const qint32 op2 = operandOrZero(instruction, 2);
    // Looked up for every opcode although only BINOP and MULTO print it; nameOf keeps that
    // harmless when op0 is no operator code.
    const auto binaryName = nameOf(vmBinaryOperatorNames.data(), vmBinaryOperatorNames.size(), op0);
    switch (code) {
    case VmInstruction::BinOp:
        text += QLatin1Char(' ') + binaryName + QStringLiteral(", type:") + number(op1) + QStringLiteral(", flags:")
                + number(op2);
        break;
    case VmInstruction::MultO:
        text += QLatin1Char(' ') + binaryName + QStringLiteral(", type:") + number(op1) + QStringLiteral(", count:")
                + number(op2);
        break;
    case VmInstruction::UnOp:
        text += QLatin1Char(' ') + nameOf(vmUnaryOperatorNames.data(), vmUnaryOperatorNames.size(), op0)
                + QStringLiteral(", type:") + number(op1);
        break;
    case VmInstruction::Call:
    case VmInstruction::CallX:
        text += QStringLiteral(" [") + number(op0) + QStringLiteral("] (args:") + number(op1)
                + QStringLiteral(") -> ret:") + number(op2);
        // Only CALL has a fourth operand to show: the scope level that executeInstruction stores
        // in the new frame. CALLX creates no frame.
        if (code == VmInstruction::Call)
            text += QStringLiteral(", SL:") + number(operandOrZero(instruction, 3));
        break;
    case VmInstruction::Ref:
        text += QStringLiteral(" [") + number(op0) + QStringLiteral("] SL:") + number(op1);
        // A size of 1 or less is not printed, so a plain reference stays short.
        if (op2 > 1)
            text += QStringLiteral(" size ") + number(op2);
        break;
    case VmInstruction::RefEx:
    case VmInstruction::RefSt: text += QStringLiteral(" [") + number(op0) + QLatin1Char(']'); break;
    case VmInstruction::Push:
        // The first PUSH operand is a value of any kind, so it is printed from the variant and not
        // from op0. The repeat count follows only above 1, as in " (x) *3".
        text += QStringLiteral(" (")
                + QString::fromStdString(instruction.operands.empty()
                                             ? std::string("UNDEFINED")
                                             : VmValues::safeText(instruction.operands[0].toVariant(), withLabels))
                + QLatin1Char(')');
        if (op1 > 1)
            text += QStringLiteral(" *") + number(op1);
        break;
    case VmInstruction::Write:
        text += QStringLiteral(" size:") + number(op0);
        // Prints a backslash and an n as two characters, so the listing itself stays on one line.
        if (op1 != 0)
            text += QStringLiteral(" \\n");
        break;
    case VmInstruction::MovS:
        // An & marks a side that is a reference, and @= replaces := when an address is assigned
        // instead of a value. With both reference flags set and no PointerValue the text is ", &L
        // := &R".
        text += QStringLiteral(", ") + QLatin1String(op0 & VmInstruction::LeftIsReference ? "&" : "")
                + QLatin1Char('L') + QLatin1String(op0 & VmInstruction::PointerValue ? " @= " : " := ")
                + QLatin1String(op0 & VmInstruction::RightIsReference ? "&" : "") + QLatin1Char('R');
        if (op1 > 1)
            text += QStringLiteral(", size:") + number(op1);
        break;
    case VmInstruction::Jmp:
    case VmInstruction::FJmp:
    // The offset counts from the jump's own index: +3 at index 10 leads to 13.
    case VmInstruction::TJmp: text += signedOffset(op0); break;
    case VmInstruction::AddrF: text += QStringLiteral(" [") + signedOffset(op0) + QLatin1Char(']'); break;
    case VmInstruction::Deref: text += QStringLiteral(" size: ") + number(op0); break;
    case VmInstruction::Idx:
        text += QStringLiteral(" [") + number(op0) + QLatin1Char(']');
        if (op1 != 0)
            text += QStringLiteral(", low:") + number(op1);
        break;
    default: break;
    }
    if (withLabels) {
        if (!instruction.target.isEmpty())
            text += QStringLiteral(" GOTO ") + QString::fromUtf8(instruction.target) + QLatin1Char(';');
        if (!instruction.label.isEmpty())
            text += QStringLiteral(" @<- ") + QString::fromUtf8(instruction.label) + QStringLiteral("; ");
    }
    return text;
}

void ScriptVm::writeTrace(const QString& text) const
{
    if (traceStream)
        *traceStream << text;
}

// Runs after the instruction has taken effect, so the dumps show its result; a step that fails
// does not get here. The flags are independent and several dumps can follow one step.
void ScriptVm::traceAfterStep() const
{
    if (runFlags & TraceStack)
        dumpStack();
    if (runFlags & TraceStatics)
        dumpStatics();
    if (runFlags & TraceExternals)
        dumpExternals();
    if (runFlags & TraceCalls)
        dumpCalls();
}

void ScriptVm::dumpProgram() const
{
    if (!traceStream)
        return;
    for (size_t i = 0; i < instructions.size(); ++i)
        *traceStream << QStringLiteral("%1: ").arg(qulonglong(i), 3) << vmInstructionText(instructions[i], true)
                     << Qt::endl;
}

// Lists the live slots from the bottom up, with the innermost frame's base marked.
void ScriptVm::dumpStack() const
{
    if (!traceStream)
        return;
    QString text = QStringLiteral("   --- stack  ---\n");
    const qint64 base = frames.empty() ? 0 : frames.back().base;
    // The smaller bound keeps the loop inside the list, and slots above stackTop are left out
    // because they hold leftovers of popped values.
    const qint64 live = std::min<qint64>(stackTop, qint64(valueStack.size()));
    for (qint64 i = 0; i < live; ++i) {
        // The top test comes first, so it wins when the top slot is also the base. With base 2 and
        // stackTop 5, slots 0 and 1 get a blank, 2 gets '*', 3 gets '|' and 4 gets '>'.
        const char mark = i + 1 == stackTop ? '>' : i == base ? '*' : i < base ? ' ' : '|';
        text += valueLine(mark, i, valueStack[size_t(i)]);
    }
    *traceStream << text;
    traceStream->flush();
}

void ScriptVm::dumpStatics() const
{
    if (!traceStream)
        return;
    QString text = QStringLiteral("   --- static  ---\n");
    for (size_t i = 0; i < staticValues.size(); ++i) {
        const char mark = qint64(i) + 1 == stackTop ? '>' : i == 0 ? '*' : '|';
        text += valueLine(mark, qint64(i), staticValues[i]);
    }
    *traceStream << text;
}

void ScriptVm::dumpExternals() const
{
    if (!traceStream)
        return;
    QString text = QStringLiteral("   --- external  ---\n");
    for (const StaticEntry& entry : statics) {
        // Entries without a usable binding have no list to read, and the lines below dereference
        // one.
        if (!entry.bound || !entry.binding.isBound())
            continue;
        const StaticBinding& b = entry.binding;
        // A binding refers either to a list of pointers or to a list of values, and the pointers
        // take precedence, as in boundElement.
        const qint64 listSize = b.pointers ? qint64(b.pointers->size()) : qint64(b.values->size());
        // j is the index in the host's list, not within the entry, and the list may be shorter
        // than the binding. With first 3, last 5 and five list elements, only 3 and 4 are printed.
        for (qint64 j = std::max<qint64>(b.first, 0); j <= b.last && j < listSize; ++j) {
            // A list of pointers may contain null, which is reported in the text instead of being
            // followed.
            const ScriptVariant* element = b.pointers ? (*b.pointers)[size_t(j)] : &(*b.values)[size_t(j)];
            text += QStringLiteral("   ") + QString::fromUtf8(entry.name) + QLatin1Char('[') + number(j)
                    + QStringLiteral("]=")
                    + QString::fromStdString(element ? VmValues::safeText(*element, true)
                                                     : std::string("No valid container found!"))
                    + QLatin1Char('\n');
        }
    }
    *traceStream << text;
}

// Frames are pushed at the back, so the outermost call comes first and the running one last.
void ScriptVm::dumpCalls() const
{
    if (!traceStream)
        return;
    QString text = QStringLiteral("   --- calls  ---\n");
    for (const CallFrame& frame : frames)
        text += QStringLiteral(" [%1] :  ret=%2 scopeLevel=%3\n").arg(frame.base).arg(frame.ret).arg(frame.scopeLevel);
    *traceStream << text;
}

QString ScriptVm::profileReport() const
{
    QString text = QStringLiteral(" opc:") + QString::number(profileTotal) + QLatin1Char('\n');
    for (const auto& [opcode, entry] : profile) {
        // Entries with a negative opcode get no line, though step has counted them in
        // profileTotal.
        if (opcode < 0)
            continue;
        const char* mnemonic = vmMnemonic(opcode);
        // step adds up nanoseconds; the integer division cuts to whole microseconds, so 1999
        // prints as 1.
        text += QLatin1String(mnemonic ? mnemonic : "?") + QStringLiteral(": ") + number(entry.count)
                + QStringLiteral(", ") + number(entry.time / 1000) + QStringLiteral(" us \n");
    }
    return text;
}
