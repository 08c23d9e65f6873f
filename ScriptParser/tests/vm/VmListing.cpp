/*
 * Turns the instructions of a code block into plain text, one line each, in a form that tests can
 * compare. The listing walks the block in order, converts each operand to a ScriptVariant and has
 * it written as type name and value, such as int32:3. Helpers in the unnamed namespace choose the
 * text by the value's kind. The block is only read, and nothing is kept between calls.
 */
#include "vm/VmListing.h"

#include "ScriptVariant.h"
#include "vm/CodeBlock.h"
#include "vm/VmInstructionSet.h"

#include <QStringList>

#include <charconv>
#include <string>

namespace {

// Without a format, to_chars gives the shortest text that reads back as the same value, whatever
// the locale: 2.0 becomes "2". T stays the value's own type, because 0.1f widened to double would
// print as 0.10000000149011612. No terminator is written, so the length comes from result.ptr.
template <class T> QString shortestText(T value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// Escaping keeps a text with line breaks on one listing line. Other control bytes become two hex
// digits, so 0x1b gives \x1b.
QString quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the u < 0x20
        // test; unsigned, they are copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7f) {
                static const char hex[] = "0123456789abcdef";
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '\'';
    return QString::fromUtf8(out.data(), int(out.size()));
}

QString valueText(const ScriptVariant& v)
{
    switch (v.kind) {
    case KindBool: return v.value.b ? QStringLiteral("true") : QStringLiteral("false");
    case KindFloat32: return shortestText(v.value.f);
    case KindFloat64: return shortestText(v.value.d);
    case KindInt8: return QString::number(int(v.value.i8));
    case KindUInt8: return QString::number(unsigned(v.value.u8));
    case KindInt16: return QString::number(v.value.i16);
    case KindUInt16: return QString::number(v.value.u16);
    case KindInt32: return QString::number(v.value.i32);
    case KindUInt32: return QString::number(v.value.u32);
    case KindInt64: return QString::number(v.value.i64);
    case KindUInt64: return QString::number(v.value.u64);
    // The target of a pointer lives elsewhere; only its index is printed.
    case KindPtr: return QStringLiteral("[%1]").arg(v.value.ptr.index);
    // A null text pointer prints as '', the same as an empty string.
    case KindString: return quoted(v.text ? *v.text : std::string());
    case KindStringChar: return quoted(v.value.ch ? std::string(1, *v.value.ch) : std::string());
    default: return QString::fromStdString(v.toDisplayString(false, false));
    }
}

} // namespace

QString vmOperandText(const ScriptVariant& operand)
{
    if (operand.kind == KindUndefined || operand.kind == KindKeep)
        return QStringLiteral("undefined");
    // Kinds past KindUndefined are shown by number and never reach typeName().
    if (operand.kind > KindUndefined)
        return QStringLiteral("kind%1").arg(operand.kind);
    return QString::fromStdString(ScriptVariant::typeName(operand.kind)) + QLatin1Char(':') + valueText(operand);
}

QString vmListing(const CodeBlock& block)
{
    QString listing;
    const std::vector<VmInstruction>& instructions = block.instructions();
    for (size_t i = 0; i < instructions.size(); ++i) {
        const VmInstruction& instruction = instructions[i];
        QStringList fields;
        fields << QString::number(i);
        // An opcode without a mnemonic gives null and is listed as "op" and its number.
        const char* mnemonic = vmMnemonic(instruction.opcode);
        fields << (mnemonic ? QString::fromLatin1(mnemonic) : QStringLiteral("op%1").arg(instruction.opcode));
        for (const VmOperand& operand : instruction.operands)
            fields << vmOperandText(operand.toVariant());
        if (!instruction.label.isEmpty())
            fields << QStringLiteral("label=") + QString::fromUtf8(instruction.label);
        if (!instruction.target.isEmpty())
            fields << QStringLiteral("target=") + QString::fromUtf8(instruction.target);
        // The place stays last on the line: VmCodeCases::instructionText strips it with a pattern
        // tied to the line's end.
        fields << QStringLiteral("@%1:%2").arg(instruction.line).arg(instruction.column);
        listing += fields.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return listing;
}
