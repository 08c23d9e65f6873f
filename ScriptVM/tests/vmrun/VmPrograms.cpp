// First: it keeps Qt's emit keyword off CodeBlock's emit members.
#include "vm/CodeGenerator.h"

#include "VmPrograms.h"

#include "ScriptVm.h"
#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "parser/Parser.h"
#include "parser/Preprocessor.h"
#include "parser/Scanner.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/DeclarationTree.h"
#include "vm/VmInstructionSet.h"

#include <ExtQVariant.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace VmPrograms {

// The generator holds a pointer to vm and emits into it directly. One messageList collects what
// the preprocessor, scanner, parser and generator report, and its entries are appended to messages
// on success as well as on failure, so a caller can print them before looking at the result.
bool compileScript(const QByteArray& script, ScriptVm& vm, QStringList& messages)
{
    CodeMessageList messageList;
    CodeGenerator generator(&messageList, &vm);
    ExtQVariant functionTree;
    functionTree.makeList();
    ExtQVariant nameTree;
    nameTree.makeMap();
    DeclarationTree::addFunctionSignatures(functionTree, nameTree, functionSignatureCatalog(), QString());
    // Has to come before compileProgram, so that calls of host functions in the script find their
    // signatures.
    generator.declareExternalFunctions(functionTree);

    PascalLike::Scanner scanner;
    scanner.setMessageList(&messageList);
    // The scanner reads the preprocessed text, and reset() comes after text is assigned so that
    // scanning starts on this script.
    scanner.text = PascalLike::Preprocessor().preprocess(QString::fromUtf8(script), &messageList);
    scanner.reset();
    PascalLike::Parser parser(&scanner, &messageList);
    parser.parse();
    const bool compiled = generator.compileProgram(parser.result);
    for (const AST::CodeMessage& message : messageList.messages())
        messages << message.toString(true);
    return compiled;
}

namespace {

// Turns one [type, value] pair into a ScriptVariant and calls itself for the members of an array.
// reason is written just where the result is false; value may then be partly filled, so callers
// drop it.
bool valueFromJson(const QJsonValue& item, ScriptVariant& value, QString& reason)
{
    const QJsonArray pair = item.toArray();
    if (!item.isArray() || pair.size() != 2) {
        reason = QStringLiteral("a value is not a [type, value] pair");
        return false;
    }
    const std::string type = pair[0].toString().toStdString();
    const QJsonValue raw = pair[1];
    // KindUndefined is both the end of the search and the mark for "no match". A type name that
    // matches no kind is therefore accepted and gives an undefined value instead of an error.
    int kind = KindUndefined;
    for (int k = 0; k < KindUndefined; ++k) {
        if (ScriptVariant::typeName(unsigned(k)) == type)
            kind = k;
    }
    value = ScriptVariant();
    if (kind == KindUndefined)
        return true;
    // A JSON value that is not a string yields empty text here, since toString() falls back to an
    // empty string.
    if (kind == KindString) {
        value.setText(raw.toString().toStdString(), KindString);
        return true;
    }
    if (kind == KindArray) {
        value.kind = KindArray;
        // Each member is a pair of its own, so arrays can nest. The first bad member ends the
        // whole load with its reason.
        for (const QJsonValue& member : raw.toArray()) {
            ScriptVariant element;
            if (!valueFromJson(member, element, reason))
                return false;
            value.items.push_back(element);
        }
        return true;
    }
    // Relies on the order of the kinds: those up to KindUInt64 go on to the stores below, later
    // ones keep just their kind. Strings and arrays have to be handled before this test.
    if (kind > KindUInt64) {
        // Pointers and character references carry nothing a program can use.
        value.kind = std::uint8_t(kind);
        return true;
    }
    // The kind is set first because the store calls below are not told it. A null, array or object
    // as raw value matches no branch and keeps the content of the fresh ScriptVariant.
    value.kind = std::uint8_t(kind);
    if (raw.isBool()) {
        value.storeBool(raw.toBool());
    } else if (raw.isString()) {
        // JSON has no literals for NaN and infinity, so they come as strings. Other text goes to
        // parseText digit by digit: "9007199254740993" in quotes does not pass through a double,
        // which would round it to 9007199254740992.
        const QString text = raw.toString();
        if (text == QLatin1String("nan") || text == QLatin1String("inf") || text == QLatin1String("-inf"))
            value.storeDouble(text == QLatin1String("nan") ? std::nan("") : text.startsWith('-') ? -INFINITY : INFINITY);
        else
            value.parseText(text.toStdString());
    } else if (raw.isDouble()) {
        // Integers beyond 2^53 come rounded from the JSON reader.
        const double d = raw.toDouble();
        // Below 2^53 a double holds every integer exactly. Larger values of the integer kinds go
        // through plain digits without exponent or fraction, so 1e18 is parsed as
        // 1000000000000000000.
        if (kind == KindFloat32 || kind == KindFloat64 || std::abs(d) < 9007199254740992.0)
            value.storeDouble(d);
        else
            value.parseText(QString::number(d, 'f', 0).toStdString());
    }
    return true;
}

} // namespace

bool loadImage(const QByteArray& json, ScriptVm& vm, QString& reason)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonObject image = document.object();
    // Malformed JSON gives the parser's message, well-formed JSON without the array gives the
    // fixed text. An empty instruction array passes.
    if (!document.isObject() || !image.value(QLatin1String("instructions")).isArray()) {
        reason = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no instruction list");
        return false;
    }
    // The image is built in a VM of its own and moved over at the end, so each early return leaves
    // the caller's vm as it was.
    ScriptVm loaded;
    loaded.entryPc = image.value(QLatin1String("entry")).toInt();
    for (const QJsonValue& item : image.value(QLatin1String("instructions")).toArray()) {
        const QJsonObject object = item.toObject();
        VmInstruction instruction;
        const QJsonValue code = object.value(QLatin1String("opcode"));
        // An opcode is either a mnemonic or a number. Mnemonics are compared without surrounding
        // blanks and with the image's text in upper case, so " abc " matches a table entry "ABC ";
        // -1 marks a name that was not found.
        if (code.isString()) {
            instruction.opcode = -1;
            for (size_t i = 0; i < vmMnemonics.size(); ++i) {
                if (QString::fromLatin1(vmMnemonics[i]).trimmed() == code.toString().trimmed().toUpper())
                    instruction.opcode = qint32(i);
            }
            if (instruction.opcode < 0) {
                reason = QStringLiteral("unknown mnemonic ") + code.toString();
                return false;
            }
        } else {
            instruction.opcode = code.toInt();
        }
        for (const QJsonValue& operand : object.value(QLatin1String("operands")).toArray()) {
            ScriptVariant value;
            if (!valueFromJson(operand, value, reason))
                return false;
            instruction.operands.push_back(VmOperand(value));
        }
        instruction.label = object.value(QLatin1String("label")).toString().toUtf8();
        instruction.target = object.value(QLatin1String("target")).toString().toUtf8();
        // A missing line becomes -1, which keeps it apart from a line number 0.
        instruction.line = object.value(QLatin1String("line")).toInt(-1);
        loaded.instructions.push_back(std::move(instruction));
    }
    for (const QJsonValue& item : image.value(QLatin1String("statics")).toArray()) {
        const QJsonObject object = item.toObject();
        const QByteArray name = object.value(QLatin1String("name")).toString().toUtf8();
        // "external" wins over "kind" when both are present: {"external": false, "kind": 2} gives
        // kind 0. A nonzero kind takes name and size and ignores "values"; kind 0 takes the values
        // and ignores "size".
        const QJsonValue external = object.contains(QLatin1String("external")) ? object.value(QLatin1String("external"))
                                                                                 : object.value(QLatin1String("kind"));
        const int kind = external.isBool() ? (external.toBool() ? ScriptVm::External : 0) : external.toInt();
        if (kind) {
            loaded.addStatic(name, object.value(QLatin1String("size")).toInt(), kind);
            continue;
        }
        std::vector<ScriptVariant> values;
        for (const QJsonValue& v : object.value(QLatin1String("values")).toArray()) {
            ScriptVariant value;
            if (!valueFromJson(v, value, reason))
                return false;
            values.push_back(value);
        }
        loaded.addInitialisedStatic(name, values);
    }
    for (const QJsonValue& item : image.value(QLatin1String("functions")).toArray()) {
        FunctionEntry entry;
        // An entry may be a plain string or an object with a name. Lower case makes "Abc" and
        // {"name": "ABC"} the same function name.
        entry.name = (item.isObject() ? item.toObject().value(QLatin1String("name")).toString() : item.toString())
                         .toLower()
                         .toUtf8();
        loaded.functions.push_back(entry);
    }
    // Just the program is replaced; streams, flags and limits set on vm beforehand stay.
    vm.entryPc = loaded.entryPc;
    vm.instructions = std::move(loaded.instructions);
    vm.statics = std::move(loaded.statics);
    vm.functions = std::move(loaded.functions);
    return true;
}

} // namespace VmPrograms
