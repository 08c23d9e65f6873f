// Script object: the VM code target, its program and the completion context.

#include "script/PascalWrapper.h"
#include "script/PascalWrapperPrivate.h"

#include "vm/ExternalRegistry.h"
#include "vm/ObjScope.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/VmProgramStream.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Compiles script records into one linked VM program and answers questions about the result. Each
// record is preprocessed and parsed into its own tree, the generator then takes all trees in one
// call, and the program ends up in the external registry, from where it is copied, streamed or
// saved. Expression records are parsed inside a small generated program, so positions in messages
// and instructions are moved back onto the record's text afterwards. The completion queries read
// what the generator kept from the last compile, which is why the completion flag has to be set
// before compiling.
constexpr int VmExpressionMode = 2;

// An expression record is the statement list of a program of its own; the
// header is one line, so columns on the text's lines stay as written. A
// text that is no statement list (a bare expression, as the call hints of an
// expression hand over) is compiled as the value of a hidden variable.
const QString VmExpressionProgram = QStringLiteral("PROGRAM _Expression%1\n");
const QString VmExpressionValue = QStringLiteral("_ExpressionValue := ");
const QString VmExpressionValueDeclaration = QStringLiteral("VAR _ExpressionValue : LREAL; END_VAR\n");
const QString VmExpressionFooter = QStringLiteral("\nEND_PROGRAM\n");

// The wrapper's own names: not names of the script.
bool isExpressionWrapper(const QString &name)
{
    // The name must match as a whole and in any case: "_expression12" and "_EXPRESSIONVALUE" are
    // the wrapper's, while "_Expression" without a number stays a script name.
    static const QRegularExpression pattern(QStringLiteral("^_expression(\\d+|value)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// What stands before a wrapped record's text in what was compiled.
struct WrappedRecord
{
    QString header;
    int headerLines = 1;
    int prefixColumns = 0; // characters before the text on its first line
    QStringList lines;     // the record text's own lines
};

WrappedRecord statementWrap(int index, const QString &text)
{
    WrappedRecord record;
    record.header = VmExpressionProgram.arg(index);
    record.lines = recordLines(text);
    return record;
}

WrappedRecord valueWrap(int index, const QString &text)
{
    WrappedRecord record;
    record.header = VmExpressionProgram.arg(index) + VmExpressionValueDeclaration + VmExpressionValue;
    record.headerLines = 2;
    record.prefixColumns = int(VmExpressionValue.size());
    record.lines = recordLines(text);
    return record;
}

void placeWrapped(SourcePosition &position, const WrappedRecord &record)
{
    // Tested before the call below, which changes the line. Only the text's first line shares its
    // line with the assignment: with the 20 character prefix, column 25 there becomes 5, and a
    // column inside the prefix is held at 1.
    const bool onFirstLine = position.line == record.headerLines + 1;
    placeOnRecordText(position, record.headerLines, int(record.header.size()), record.lines);
    if (onFirstLine && position.column > 0)
        position.column = qMax(1, position.column - record.prefixColumns);
}

// An instruction carries its position in separate fields, so they pass through a SourcePosition to
// get the same mapping as messages.
void placeInstruction(VmInstruction &instruction, const WrappedRecord &record)
{
    SourcePosition position(instruction.scriptIndex, instruction.line, instruction.column, instruction.position);
    placeWrapped(position, record);
    instruction.line = position.line;
    instruction.column = position.column;
    instruction.position = position.charPos;
}

void keepMessages(CodeMessageList &messages, const QList<AST::CodeMessage> &kept)
{
    messages.clear();
    for (const AST::CodeMessage &message : kept)
        messages.add(message);
}

// Where the first error from message number first on lies in the record's
// text, as (line, column); far away when there is none.
QPair<int, int> firstErrorAt(const CodeMessageList &messages, int first, const WrappedRecord &record)
{
    // The caller passes the message count from before its parse, so errors of earlier records are
    // not looked at. Positions are moved onto the record's text because the two forms have
    // different headers and could not be compared otherwise.
    const QList<AST::CodeMessage> &list = messages.messages();
    for (int i = first; i < list.size(); ++i) {
        if (list.at(i).severity != AST::CodeMessage::Error)
            continue;
        SourcePosition position = list.at(i).position;
        placeWrapped(position, record);
        return qMakePair(position.line, position.column);
    }
    // Greater than any real position, so a form without errors beats one that has some.
    return qMakePair(INT_MAX, INT_MAX);
}

// Parses source (preprocessed text) of record index through parse, first as
// a statement list, then as a value; the form that gets further before its
// first error stands, the statement list on a tie. The parser's tree is
// that form's.
template <class Parse>
WrappedRecord parseExpressionRecord(const QString &source, const QString &text, int index, CodeMessageList &messages,
                                    Parse parse)
{
    // Copied, because the list is cleared and refilled between the attempts.
    const QList<AST::CodeMessage> before = messages.messages();
    const int errorsBefore = messages.errorCount();
    const WrappedRecord statements = statementWrap(index, text);
    parse(statements.header + source + VmExpressionFooter);
    // Only errors lead to a second attempt; a statement list with mere warnings stands.
    if (messages.errorCount() == errorsBefore)
        return statements;
    const QPair<int, int> statementError = firstErrorAt(messages, before.size(), statements);
    const QList<AST::CodeMessage> statementMessages = messages.messages();
    // Takes the first attempt's messages out again, so that both attempts start at the same
    // message number.
    keepMessages(messages, before);
    const WrappedRecord value = valueWrap(index, text);
    parse(value.header + source + VmExpressionFooter);
    // Pairs compare by line first, then column: an error at (2, 1) lies further than one at (1,
    // 40). A bare "a + b" fails as a statement list but parses as a value, so the value form wins.
    if (firstErrorAt(messages, before.size(), value) > statementError)
        return value;
    // The parser now holds the value form's tree, so the statement list is parsed once more to get
    // its tree back. The messages this repeats are replaced by those saved from the first attempt.
    parse(statements.header + source + VmExpressionFooter);
    keepMessages(messages, statementMessages);
    return statements;
}

// Names are compared without case and the first spelling is kept: after "Tank", a later "TANK" is
// dropped.
void appendOnce(QStringList &names, QSet<QString> &seen, const QString &name)
{
    if (name.isEmpty() || seen.contains(name.toLower()) || isExpressionWrapper(name))
        return;
    seen.insert(name.toLower());
    names.append(name);
}

QString typeNameOf(const TypeRef &type, const QString &written)
{
    if (type.isValid())
        return type.def()->name();
    return written;
}

} // namespace

void PascalWrapper::setCodeTarget(CodeTarget target)
{
    d->codeTarget = target;
}

PascalWrapper::CodeTarget PascalWrapper::codeTarget() const
{
    return d->codeTarget;
}

void PascalWrapper::addVariable(const QString &name, const QString &typeName)
{
    if (d->declarationsTree.kind != ExtQVariant::Map)
        d->declarationsTree.makeMap();
    d->declarationsTree[name] = ExtQVariant(typeName);
}

void PascalWrapper::setScriptRecords(const ExtQVariant &records)
{
    d->scriptRecords = records;
}

const ExtQVariant &PascalWrapper::scriptRecords() const
{
    return d->scriptRecords;
}

bool PascalWrapper::compileSource(const QString &text, bool defaultResult)
{
    // Returns without compiling, so the program of the previous compile stays as it is.
    if (text.isEmpty())
        return defaultResult;
    ExtQVariant records;
    records.makeList();
    if (d->scriptRecords.kind == ExtQVariant::List) {
        for (const ExtQVariant &record : d->scriptRecords.itemList)
            records.append(record);
    }
    ExtQVariant record;
    record.makeMap();
    record[QStringLiteral("text")] = ExtQVariant(text);
    // The text goes last, so it can use the declarations of the stored records, and it is the
    // record that the completion flag turns into an expression.
    records.append(record);
    return compile(records);
}

bool PascalWrapper::parseSource(const QString &text)
{
    d->messages.clear();
    const bool expression = d->compileMode == VmExpressionMode || d->completion;
    const QString source = preprocess(text);
    if (!source.trimmed().isEmpty()) {
        if (expression) {
            const WrappedRecord record = parseExpressionRecord(
                source, text, 0, d->messages, [this](const QString &wrapped) { parseRecord(wrapped, 0); });
            // The list is copied before it is cleared, then refilled in the same order with
            // positions on the text as the caller wrote it.
            QList<AST::CodeMessage> list = d->messages.messages();
            d->messages.clear();
            for (AST::CodeMessage message : list) {
                if (message.position.scriptIndex == 0)
                    placeWrapped(message.position, record);
                d->messages.add(message);
            }
        } else {
            parseRecord(source, 0);
        }
    }
    // The tree was needed for its messages alone, so it is dropped here.
    d->parser->result = AST::pascalSource();
    return d->messages.errorCount() == 0;
}

bool PascalWrapper::compileVm(const ExtQVariant &records)
{
    built = false;
    lastModuleName.clear();
    d->messages.clear();
    CodeGenerator &generator = *d->vmBackEnd;
    generator.resetProgram();
    // The registry gets its own copy of the flag, so clearing the flag after the compile leaves
    // the name list readable.
    generator.registry()->completionRequested = d->completion;
    generator.declareExternalFunctions(d->functionTree);
    if (d->declarationsTree.kind == ExtQVariant::Map) {
        for (const QString &name : d->declarationsTree.keys())
            generator.declareExternalVariable(name, d->declarationsTree.value(name).scalarText());
    }

    const QList<ExtQVariant> list = records.kind == ExtQVariant::List ? records.itemList : QList<ExtQVariant>();
    // The trees stay until the link: a later record's code refers to the
    // declarations of the earlier ones.
    std::vector<AST::pascalSource> trees;
    trees.reserve(size_t(list.size()));
    QMap<int, WrappedRecord> wrapped;
    for (int index = 0; index < list.size(); ++index) {
        const bool last = index == list.size() - 1;
        // Under completion alone, only the final record is an expression: of three records, 0 and
        // 1 are parsed as written and 2 is wrapped.
        const bool expression = d->compileMode == VmExpressionMode || (d->completion && last);
        const QString text = list.at(index).value(QStringLiteral("text")).scalarText();
        const QString source = preprocess(text);
        // A blank record adds no tree but still uses up its index, so the script indexes of later
        // records go on matching the caller's list.
        if (source.trimmed().isEmpty())
            continue;
        if (expression) {
            wrapped.insert(index, parseExpressionRecord(source, text, index, d->messages,
                                                        [this, index](const QString &form) { parseRecord(form, index); }));
        } else {
            parseRecord(source, index);
        }
        // The tree is moved out rather than copied, and the parser gets a fresh one for the next
        // record.
        trees.push_back(std::move(d->parser->result));
        d->parser->result = AST::pascalSource();
    }

    // Pointers are collected only once the vector is complete, since growing it could move the
    // trees they refer to.
    std::vector<const AST::pascalSource *> sources;
    for (const AST::pascalSource &tree : trees)
        sources.push_back(&tree);
    const bool linked = generator.compileProgram(sources);

    // Done after generation, so that the generator's messages and the instructions are moved along
    // with the parser's. Records that were not wrapped keep their positions.
    if (!wrapped.isEmpty()) {
        QList<AST::CodeMessage> messages = d->messages.messages();
        d->messages.clear();
        for (AST::CodeMessage message : messages) {
            const auto found = wrapped.constFind(message.position.scriptIndex);
            if (found != wrapped.constEnd())
                placeWrapped(message.position, *found);
            d->messages.add(message);
        }
        for (VmInstruction &instruction : d->externalRegistry->instructions) {
            const auto found = wrapped.constFind(instruction.scriptIndex);
            if (found != wrapped.constEnd())
                placeInstruction(instruction, *found);
        }
    }
    // Linking alone is not enough: an error from preprocessing or parsing any record also leaves
    // the program not runnable.
    d->externalRegistry->ready = linked && d->messages.errorCount() == 0;
    return d->externalRegistry->ready;
}

const ExternalRegistry &PascalWrapper::vmProgram() const
{
    return *d->externalRegistry;
}

bool PascalWrapper::isRunnable() const
{
    return d->externalRegistry->ready;
}

void PascalWrapper::copyProgramTo(ExternalRegistry &target) const
{
    const ExternalRegistry &program = *d->externalRegistry;
    // Copying onto itself would clear the program's own bindings in the loops below.
    if (&target == &program)
        return;
    target.entryPc = program.entryPc;
    target.instructions = program.instructions;
    target.statics = program.statics;
    target.functions = program.functions;
    // A copy is a fresh program: nothing in it points at the source's bindings.
    for (StaticEntry &entry : target.statics) {
        entry.bound = false;
        entry.binding = StaticBinding();
    }
    for (FunctionEntry &entry : target.functions) {
        entry.bound = false;
        entry.function = HostFunction();
        entry.callObject = nullptr;
    }
    target.ready = program.ready;
    target.runState = 0;
}

// The leading "::" in the call below picks the free function, as the member of the same name would
// hide it.
QByteArray PascalWrapper::programStream() const
{
    const ExternalRegistry &program = *d->externalRegistry;
    if (program.instructions.empty())
        return QByteArray();
    BinaryStream stream(nullptr, 7);
    ::writeProgramStream(stream, program);
    const MemoryStream &memory = *stream.stream;
    // Copies the bytes, since the stream and its memory end with this method.
    return QByteArray(memory.begin, memory.size());
}

bool PascalWrapper::writeProgramStream(const QString &fileName, QString *error) const
{
    const QByteArray bytes = programStream();
    // QSaveFile puts the new content in place only on commit, so a failed write leaves an existing
    // file untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QStringList PascalWrapper::functionNames() const
{
    QStringList names;
    QSet<QString> seen;
    // Declared external functions come first, so their spelling wins over a script routine of the
    // same name.
    for (int i = 0; i < d->functionTree.size(); ++i)
        appendOnce(names, seen, d->functionTree.itemList.at(i).value(QStringLiteral("name")).scalarText());
    if (const ObjScope *outer = d->vmBackEnd->registry()->outerScope()) {
        for (const QString &name : outer->functionNames())
            appendOnce(names, seen, name);
    }
    return names;
}

void PascalWrapper::setCompletion(bool on)
{
    d->completion = on;
}

bool PascalWrapper::completion() const
{
    return d->completion;
}

bool PascalWrapper::hasNameList() const
{
    const TypeRegistry *registry = d->vmBackEnd->registry();
    return registry->completionRequested && registry->completionReady;
}

QStringList PascalWrapper::nameList() const
{
    QStringList names;
    if (!hasNameList())
        return names;
    for (const QString &name : d->vmBackEnd->registry()->completionNames) {
        if (!isExpressionWrapper(name))
            names.append(name);
    }
    return names;
}

const TypeDef *PascalWrapper::completionType() const
{
    return d->vmBackEnd->lastExpressionType();
}

const TypeDef *PascalWrapper::parentType(const TypeDef *type)
{
    return type ? type->parent : nullptr;
}

const TypeDef *PascalWrapper::firstContainedType(const TypeDef *type)
{
    // Only arrays and pointers lead to a contained type, taken from the first field type; for
    // other types the result is null.
    if (!type || !(type->isArray() || type->isPointer()) || type->fieldTypes.isEmpty())
        return nullptr;
    return type->fieldTypes.first();
}

QStringList PascalWrapper::memberNames(const TypeDef *type) const
{
    if (!type)
        return QStringList();
    // A registered class answers for its type by name; otherwise, and for unnamed types, the field
    // names are given in lower case.
    if (!type->name().isEmpty()) {
        if (const ClassObj *cls = d->vmBackEnd->registry()->findClass(type->name()))
            return cls->memberNames();
    }
    QStringList names;
    for (const QString &field : type->fieldNames)
        names.append(field.toLower());
    return names;
}

QStringList PascalWrapper::completionWords(const TypeDef *type) const
{
    QStringList words;
    QSet<QString> seenWords;
    QSet<const TypeDef *> seenTypes;
    const TypeDef *chains[] = {type, firstContainedType(type)};
    for (const TypeDef *start : chains) {
        // Both chains share the set of seen types. If the type and its contained type have the
        // same parent, the second chain stops there, and a circle of parents ends as well.
        for (const TypeDef *t = start; t && !seenTypes.contains(t); t = parentType(t)) {
            seenTypes.insert(t);
            for (const QString &name : memberNames(t))
                appendOnce(words, seenWords, name);
        }
    }
    std::sort(words.begin(), words.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return words;
}

bool PascalWrapper::lastCallable(Callable &out) const
{
    const FuncObj *callee = d->vmBackEnd->lastCallable();
    if (!callee)
        return false;
    // Filled apart from out, which is assigned only when complete. A parameter whose type did not
    // resolve shows the type name as written, an unresolved return type shows as empty.
    Callable callable;
    callable.name = callee->name();
    for (const ParamDecl &param : callee->params()) {
        CallableParam entry;
        entry.name = param.name;
        entry.typeName = typeNameOf(param.typeRef, param.typeName);
        callable.params.append(entry);
    }
    callable.returnTypeName = typeNameOf(callee->typeRef(), QString());
    out = callable;
    return true;
}
