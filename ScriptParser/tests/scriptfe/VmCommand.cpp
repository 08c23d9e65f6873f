/*
 * Compiles and links a script for the virtual machine and reports the result as a text listing
 * and, on request, as JSON. runVmCommand declares external functions from the signature file
 * first, then passes the script through preprocessor, scanner, parser and CodeGenerator. These
 * stages share one message list, and the generator leaves the linked program in an
 * ExternalRegistry, from which both the listing and vmImageJson read. If linking fails, the
 * messages are printed but neither form of the program is.
 */
#include "VmCommand.h"

#include "CommandOutput.h"
#include "ReadFile.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "parser/Parser.h"
#include "parser/Preprocessor.h"
#include "parser/Scanner.h"
#include "script/DeclarationTree.h"
#include "vm/CodeGenerator.h"
#include "vm/ExternalRegistry.h"
#include "vm/VmInstructionSet.h"
#include "vm/VmListing.h"

#include <ExtQVariant.h>

#include <QFile>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Works byte by byte: quotes, backslashes and control characters are escaped, while bytes from
// 0x20 up, including those of multi-byte UTF-8 characters, are copied unchanged.
void appendJsonString(QByteArray& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test
        // below as a control character; the unsigned copy prevents that.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                // The escape takes six characters and the terminator, so seven of the eight bytes
                // are used.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// JSON has no notation for NaN or infinities, so these are written as strings and must be sorted
// out before the number is formatted.
template <class T> void appendFloat(QByteArray& out, T value)
{
    if (std::isnan(value)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "\"-inf\"" : "\"inf\"";
        return;
    }
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same T, so a
    // float 0.1f gives 0.1 and not the digits of its double value. 3.0 comes out as "3" and gets
    // ".0" below; 1e+30 already has an "e" and stays as it is. The shortest form of a float or
    // double fits easily in 64 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Keep it a JSON number that reads back as floating.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    out += QByteArray::fromStdString(text);
}

// Writes one value as a [typeName, value] pair.
void appendValue(QByteArray& out, const ScriptVariant& v)
{
    // Kinds from KindUndefined upwards carry no value, so they are handled before the switch reads
    // the union.
    if (v.kind >= KindUndefined) {
        out += "[\"undefined\", null]";
        return;
    }
    out += '[';
    appendJsonString(out, ScriptVariant::typeName(v.kind));
    out += ", ";
    switch (v.kind) {
    case KindBool: out += v.value.b ? "true" : "false"; break;
    case KindFloat32: appendFloat(out, v.value.f); break;
    case KindFloat64: appendFloat(out, v.value.d); break;
    case KindInt8: out += QByteArray::number(int(v.value.i8)); break;
    case KindUInt8: out += QByteArray::number(unsigned(v.value.u8)); break;
    case KindInt16: out += QByteArray::number(int(v.value.i16)); break;
    case KindUInt16: out += QByteArray::number(unsigned(v.value.u16)); break;
    case KindInt32: out += QByteArray::number(v.value.i32); break;
    case KindUInt32: out += QByteArray::number(v.value.u32); break;
    case KindInt64: out += QByteArray::number(qlonglong(v.value.i64)); break;
    case KindUInt64: out += QByteArray::number(qulonglong(v.value.u64)); break;
    // Only the index of the pointer is written, not what it refers to.
    case KindPtr: out += QByteArray::number(v.value.ptr.index); break;
    case KindString: appendJsonString(out, v.text ? *v.text : std::string()); break;
    // The value is a pointer to one character; a null pointer gives an empty string, as a missing
    // text does for KindString.
    case KindStringChar: appendJsonString(out, v.value.ch ? std::string(1, *v.value.ch) : std::string()); break;
    // Kinds without a JSON form of their own fall back to their display text, written as a string.
    default: appendJsonString(out, v.toDisplayString(false, false)); break;
    }
    out += ']';
}

QString staticKindName(int kind)
{
    return kind == ExternalRegistry::External ? QStringLiteral("external") : QStringLiteral("static");
}

// Returns the exit status 2, so that the argument loop can report and leave in one statement.
int vmUsageError(const char* text)
{
    std::fprintf(stderr, "scriptfe vm: %s\n", text);
    printVmUsage(stderr);
    return 2;
}

} // namespace

QByteArray vmImageJson(const ExternalRegistry& registry)
{
    QByteArray out;
    out += "{\"entry\": ";
    out += QByteArray::number(registry.entryPc);
    out += ",\n \"instructions\": [";
    for (size_t i = 0; i < registry.instructions.size(); ++i) {
        const VmInstruction& instruction = registry.instructions[i];
        // The separator goes before each element except the first, so an empty list closes as "[]"
        // and there is no trailing comma, which JSON forbids.
        out += i ? ",\n  " : "\n  ";
        out += "{\"opcode\": ";
        out += QByteArray::number(instruction.opcode);
        out += ", \"mnemonic\": ";
        // Trimming keeps padding around the mnemonic, if there is any, out of the JSON.
        appendJsonString(out, QByteArray(vmMnemonic(instruction.opcode)).trimmed().toStdString());
        out += ", \"operands\": [";
        for (size_t k = 0; k < instruction.operands.size(); ++k) {
            if (k)
                out += ", ";
            appendValue(out, instruction.operands[k]);
        }
        out += "], \"label\": ";
        appendJsonString(out, instruction.label.toStdString());
        out += ", \"target\": ";
        appendJsonString(out, instruction.target.toStdString());
        out += ", \"line\": ";
        out += QByteArray::number(instruction.line);
        out += '}';
    }
    out += "],\n \"statics\": [";
    const std::vector<StaticEntry>& statics = registry.statics;
    for (size_t i = 0; i < statics.size(); ++i) {
        const StaticEntry& entry = statics[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"index\": ";
        out += QByteArray::number(qulonglong(i));
        out += ", \"name\": ";
        appendJsonString(out, entry.name.toStdString());
        out += ", \"kind\": ";
        out += QByteArray::number(entry.kind);
        out += ", \"size\": ";
        // A static with a non-zero kind reports its expected size; one of kind 0 is as large as
        // its list of initial values, so three values give size 3.
        out += QByteArray::number(entry.kind ? entry.expectedSize : qint32(entry.initialValues.size()));
        out += ", \"values\": [";
        for (size_t k = 0; k < entry.initialValues.size(); ++k) {
            if (k)
                out += ", ";
            appendValue(out, entry.initialValues[k]);
        }
        out += "]}";
    }
    // Functions carry no index here; their position in the array is the number that the text
    // listing prints.
    out += "],\n \"functions\": [";
    for (size_t i = 0; i < registry.functions.size(); ++i) {
        if (i)
            out += ", ";
        appendJsonString(out, registry.functions[i].name.toStdString());
    }
    out += "]}\n";
    return out;
}

void printVmUsage(FILE* stream)
{
    std::fputs("       scriptfe vm FILE [--signatures FILE] [--image OUT.json]\n"
                "           compile and link a script for the virtual machine: entry, listing,\n"
                "           statics and functions on standard output, messages on standard error\n",
                stream);
}

int runVmCommand(int argc, char** argv)
{
    QString file;
    QString signatureFile;
    QString imageFile;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--signatures") == 0 || std::strcmp(argv[i], "--image") == 0) {
            if (i + 1 >= argc)
                return vmUsageError("option without value");
            // The two accepted options differ at index 2: "--signatures" has an "s" there and
            // "--image" an "i". A further option of this kind would need another test. If an
            // option is repeated, the last value counts.
            QString& value = argv[i][2] == 's' ? signatureFile : imageFile;
            value = QString::fromLocal8Bit(argv[i + 1]);
            // Skipping the value means that it is not checked itself, so it may begin with a dash.
            ++i;
        } else if (argv[i][0] == '-' || !file.isEmpty()) {
            return vmUsageError("unexpected argument");
        } else {
            file = QString::fromLocal8Bit(argv[i]);
        }
    }
    if (file.isEmpty())
        return vmUsageError("no script file");

    QByteArray bytes;
    QString reason;
    if (!readFileBytes(file, bytes, reason))
        return fail(file, QStringLiteral("cannot read the script: ") + reason);

    // The generator holds pointers to both objects, so they are declared before it and outlive it.
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);

    // The signatures have to be declared before compileProgram runs, so that the script's calls
    // can refer to them.
    if (!signatureFile.isEmpty()) {
        QByteArray signatureBytes;
        if (!readFileBytes(signatureFile, signatureBytes, reason))
            return fail(signatureFile, QStringLiteral("cannot read the signatures: ") + reason);
        QStringList signatures;
        for (const QString& line : QString::fromUtf8(signatureBytes).split(QLatin1Char('\n'))) {
            // Trimming also removes the carriage return that a CRLF file leaves at the end of each
            // line.
            const QString text = line.trimmed();
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('#')))
                signatures << text;
        }
        ExtQVariant functionTree;
        functionTree.makeList();
        ExtQVariant nameTree;
        nameTree.makeMap();
        DeclarationTree::addFunctionSignatures(functionTree, nameTree, signatures, QString());
        generator.declareExternalFunctions(functionTree);
    }

    PascalLike::Scanner scanner;
    scanner.setMessageList(&messages);
    scanner.text = PascalLike::Preprocessor().preprocess(QString::fromUtf8(bytes), &messages);
    // The scanner is reset after its text is replaced, so that scanning begins with the
    // preprocessed script.
    scanner.reset();
    PascalLike::Parser parser(&scanner, &messages);
    parser.parse();

    // The outcome of parse() is not tested here; compileProgram's answer alone decides between
    // success and status 1.
    const bool linked = generator.compileProgram(parser.result);
    // Printed before the test of linked, so that messages also appear for a script that links.
    for (const AST::CodeMessage& message : messages.messages())
        std::fprintf(stderr, "%s\n", message.toString(true).toUtf8().constData());
    if (!linked)
        return 1;

    // vmListing takes a CodeBlock, so the linked instructions are copied into a temporary one; the
    // registry keeps its own for the image.
    CodeBlock program;
    program.instructions() = externals.instructions;
    QString out = QStringLiteral("entry %1\n").arg(externals.entryPc);
    out += vmListing(program);
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    const std::vector<StaticEntry>& statics = externals.statics;
    for (size_t i = 0; i < statics.size(); ++i) {
        const StaticEntry& entry = statics[i];
        // The index is filled in first and both texts in a single arg call, so a name containing
        // "%3" is not taken for a placeholder.
        out += QStringLiteral("static %1 %2 %3").arg(i).arg(QString::fromUtf8(entry.name), staticKindName(entry.kind));
        if (entry.kind) {
            out += QStringLiteral(" size %1").arg(entry.expectedSize);
        } else {
            out += QStringLiteral(" values");
            for (const ScriptVariant& value : entry.initialValues)
                out += QLatin1Char(' ') + vmOperandText(value);
        }
        out += QLatin1Char('\n');
    }
    for (size_t i = 0; i < externals.functions.size(); ++i)
        out += QStringLiteral("function %1 %2\n").arg(i).arg(QString::fromUtf8(externals.functions[i].name));
    // The listing is handed out before the image is written, so it is still printed when the image
    // file cannot be created.
    writeOut(out);

    if (!imageFile.isEmpty()) {
        QFile image(imageFile);
        const QByteArray json = vmImageJson(externals);
        // QFile buffers its writes, so a full disk may only be noticed at flush(); leaving that to
        // the destructor would lose the error.
        if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate) || image.write(json) != json.size()
            || !image.flush())
            return fail(imageFile, QStringLiteral("cannot write the image: ") + image.errorString());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
