// Script object: construction, settings and the compile driver.

#include "script/PascalWrapper.h"
#include "script/NativeBackEnd.h"
#include "script/PascalWrapperPrivate.h"
#include "script/ScriptPaths.h"
#include "script/ScriptTestRun.h"

#include "native/CodeGeneratorLLVM.h"
#include "parser/Preprocessor.h"
#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"
#include "vm/TypeRegistry.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// Stands in when no native code generator is installed: every build fails
// with a clear text instead of the program crashing.
class UnavailableBackEnd : public NativeBackEnd
{
public:
    // compile() calls into the working table without a null check, so real tables are needed even
    // when there is no generator.
    SymbolTable *symbolTable() override { return &m_library; }
    SymbolTable *workingSymbolTable() override { return &m_working; }
    void addLibrary(const QString &) override {}
    void clearLibraries() override {}
    void resetSymbols() override { m_library.clear(); }
    void resetExternals() override {}
    void setModuleName(const QString &) override {}
    void setSourceLocation(const QString &, const QString &) override {}
    void declareTag(const QString &, const QString &, bool) override {}
    void setTargetParams(const ExtQVariant &) override {}
    void compileProgram(const AST::pascalSource &) override {}
    QString programName() const override { return QString(); }
    void writeAssembly(const QString &) override {}
    QString emitModule(const QByteArray &, const QByteArray &, const ExtQVariant &, bool) override
    {
        // compileRecord stores this text in buildErrorText, which keeps built false.
        return QCoreApplication::translate("PascalWrapper", "Native code generator is not available");
    }
    void releaseModule() override {}

private:
    SymbolTable m_library;
    SymbolTable m_working;
};

// Guards defaultFactory(), which the constructor reads and setDefaultBackEndFactory replaces.
std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The native code generator unless a program or test installs another.
PascalWrapper::BackEndFactory &defaultFactory()
{
    static PascalWrapper::BackEndFactory factory = [](CodeMessageList *messages, ExternalRegistry *registry) {
        return std::unique_ptr<NativeBackEnd>(new CodeGeneratorLLVM(messages, registry));
    };
    return factory;
}

// Decimal text or number; anything else counts as 0.
qint64 changeCount(const ExtQVariant &node)
{
    // A count of 0 makes compileRecord load the stored module instead of compiling, so unreadable
    // text selects loading as well.
    bool ok = false;
    const qint64 value = node.scalar.toLongLong(&ok);
    return ok ? value : 0;
}

// A module name that would leave the project's folder or confuse a path.
bool isSafeModuleName(const QByteArray &name)
{
    // "/" is not tested because scriptFileName has already removed it. Two dots are refused
    // anywhere in the name, so "a..b" fails too.
    if (name.contains("..") || name.contains('\\'))
        return false;
    for (char c : name) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
        // would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// The compileMode() value under which a record's text is one expression and not a whole source.
constexpr int ExpressionMode = 2;

// An expression is compiled as the body of a function that declares its
// result; the header's lines are taken off the message positions again.
const QString ExpressionHeader = QStringLiteral("FUNCTION Test : float64\nVAR _Result : float64; END_VAR\n");
// The leading ";" ends the expression, which therefore is written without one.
const QString ExpressionFooter = QStringLiteral(";\nEND_FUNCTION\n");
constexpr int ExpressionHeaderLines = 2;

// "#" of tag names becomes "_"; without a call a decimal comma is a point.
QString expressionText(QString text)
{
    // "#T1*1,5" becomes "_T1*1.5", while in "Max(1,5)" the parenthesis keeps the comma as a
    // parameter separator.
    text.replace(QLatin1Char('#'), QLatin1Char('_'));
    if (!text.contains(QLatin1Char('(')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// Moves the messages from index `first` on back onto the lines of the
// expression; one found in the header is at its start, one in the footer at
// its end.
void placeOnExpression(CodeMessageList &messages, int first, const QString &expression)
{
    // Works on a copy, since the message list is cleared below and refilled in the same order with
    // the changed positions.
    QList<AST::CodeMessage> list = messages.messages();
    if (first >= list.size())
        return;
    const QStringList lines = recordLines(expression);
    messages.clear();
    for (int i = 0; i < list.size(); ++i) {
        AST::CodeMessage message = list.at(i);
        if (i >= first)
            placeOnRecordText(message.position, ExpressionHeaderLines, int(ExpressionHeader.size()), lines);
        messages.add(message);
    }
}

} // namespace

// Trailing line breaks are dropped so that the last entry is the last line with text. An empty
// text still gives one empty line, which placeOnRecordText relies on when it calls last().
QStringList recordLines(QString text)
{
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

void placeOnRecordText(SourcePosition &position, int headerLines, int headerChars, const QStringList &lines)
{
    // A position without a line, such as one built with -1, belongs to the record as a whole and
    // stays unchanged.
    if (position.line <= 0)
        return;
    position.line -= headerLines;
    if (position.line < 1) {
        position.line = 1;
        position.column = 1;
    } else if (position.line > lines.size()) {
        position.line = lines.size();
        position.column = lines.last().size() + 1;
    }
    // A negative charPos means unknown and is kept; an offset inside the header becomes 0.
    if (position.charPos >= 0)
        position.charPos = qMax(0, position.charPos - headerChars);
}

// "area/pump" becomes "areapump". Compiling and loading both take the module name from here, so a
// change affects how stored modules are found.
QByteArray scriptFileName(const QByteArray &scriptId)
{
    QByteArray name = scriptId;
    name.replace("/", "");
    return name;
}

PascalWrapper::Private::~Private() = default;

PascalWrapper::PascalWrapper(ProjectDirectoryProvider provider, BackEndFactory factory)
    : d(new Private), projectDirectoryProvider(std::move(provider))
{
    // The order matters: the parser takes the raw scanner pointer and both back ends take the raw
    // registry pointer, so those objects must exist first. Scanner and parser report to
    // parseMessages, the back ends to messages; parseRecord carries the findings across.
    d->messages.clear();
    d->scanner.reset(new PascalLike::Scanner);
    d->scanner->setMessageList(&d->parseMessages);
    d->parser.reset(new PascalLike::Parser(d->scanner.get(), &d->parseMessages));
    d->externalRegistry.reset(new ExternalRegistry);
    d->vmBackEnd.reset(new CodeGenerator(&d->messages, d->externalRegistry.get()));
    // A factory passed by the caller wins. The default is copied under the lock but called after
    // its release, so a factory may itself use setDefaultBackEndFactory without a deadlock.
    if (!factory) {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = defaultFactory();
    }
    if (factory)
        d->nativeBackEnd = factory(&d->messages, d->externalRegistry.get());
    // Covers both an empty default factory and a factory that returned null. The methods below use
    // nativeBackEnd without a check because of this.
    if (!d->nativeBackEnd)
        d->nativeBackEnd.reset(new UnavailableBackEnd);
}

PascalWrapper::~PascalWrapper() = default;

bool PascalWrapper::runTest(int bindLibrary)
{
    if (d->codeTarget == VmCode) {
        // Cleared before the checks, so lastTestRun() does not show an earlier run when this one
        // cannot start.
        d->testRun = VmTestRunResult();
        const std::shared_ptr<VmTestRun> runner = VmTestRun::installed();
        if (!runner || !isRunnable())
            return false;
        d->testRun = runner->run(*this, d->optionWord, bindLibrary != 0);
        // The answer tells only whether the program linked; the full result is read through
        // lastTestRun().
        return d->testRun.linked;
    }
    const std::shared_ptr<ScriptTestRun> runner = ScriptTestRun::installed();
    // lastModuleName is emptied at the start of a native compile and set only by a complete build,
    // so a failed compile leaves nothing to run. bindLibrary has no effect on this path.
    if (!built || !runner || lastModuleName.isEmpty())
        return false;
    const QByteArray folder = ScriptPaths::dofFolder(projectDirectory().toUtf8());
    // The name must match what compileRecord passes to emitModule: "DOF_" plus the module name,
    // with the extension added there.
    return runner->run(folder, "DOF_" + lastModuleName.toUtf8() + ".ubjson");
}

const VmTestRunResult &PascalWrapper::lastTestRun() const
{
    return d->testRun;
}

void PascalWrapper::setDefaultBackEndFactory(BackEndFactory factory)
{
    // Affects wrappers constructed afterwards; existing ones keep the back end they were given.
    std::lock_guard<std::mutex> lock(factoryMutex());
    defaultFactory() = std::move(factory);
}

CodeMessageList &PascalWrapper::messages()
{
    return d->messages;
}

const CodeMessageList &PascalWrapper::messages() const
{
    return d->messages;
}

void PascalWrapper::setCompileMode(int mode)
{
    d->compileMode = mode;
}

int PascalWrapper::compileMode() const
{
    return d->compileMode;
}

void PascalWrapper::setOptionWord(int word)
{
    d->optionWord = word;
}

int PascalWrapper::optionWord() const
{
    return d->optionWord;
}

void PascalWrapper::setProgressCallback(const ProgressCallback &callback)
{
    // Kept in two places: this copy reports the steps of each record, the back end's copy serves
    // its own polling.
    progress = callback;
    d->nativeBackEnd->setProgressCallback(callback);
}

void PascalWrapper::addLibrary(const QString &name)
{
    d->nativeBackEnd->addLibrary(name);
}

void PascalWrapper::clearLibraries()
{
    d->nativeBackEnd->clearLibraries();
}

void PascalWrapper::resetSymbols()
{
    d->nativeBackEnd->resetSymbols();
}

SymbolTable *PascalWrapper::symbolTable()
{
    // This is the library table that loadRecord fills, not the working table that compile()
    // clears.
    return d->nativeBackEnd->symbolTable();
}

ExternalRegistry *PascalWrapper::externalRegistry()
{
    return d->externalRegistry.get();
}

NativeBackEnd *PascalWrapper::nativeBackEnd()
{
    return d->nativeBackEnd.get();
}

CodeGenerator *PascalWrapper::vmBackEnd()
{
    return d->vmBackEnd.get();
}

void PascalWrapper::setGeneratorFlag(int bits, bool on)
{
    d->vmBackEnd->setOption(unsigned(bits), on);
}

int PascalWrapper::generatorFlags() const
{
    return int(d->vmBackEnd->options());
}

void PascalWrapper::fillRuntimeModel(RuntimeNode &node) const
{
    d->vmBackEnd->registry()->fillRuntimeModel(node);
}

void PascalWrapper::fillRuntimeModelScope(RuntimeNode &node, ObjScope *scope) const
{
    d->vmBackEnd->registry()->fillRuntimeModelScope(node, scope);
}

QString PascalWrapper::projectDirectory() const
{
    return projectDirectoryProvider();
}

QString PascalWrapper::preprocess(const QString &text)
{
    // A new preprocessor is set up for each text from the wrapper's symbols and tag maps. Its
    // messages go straight to the main list, unlike those of the parser.
    PascalLike::Preprocessor preprocessor;
    preprocessor.definedSymbols = d->definedSymbols;
    preprocessor.tagIndexMap = tagIndexMap;
    preprocessor.globalTagIndexMap = globalTagIndexMap;
    return preprocessor.preprocess(text, &d->messages);
}

bool PascalWrapper::compileSource(const QString &text, const QString &scriptId)
{
    // Nothing to compile counts as success, and the messages and build state of the previous
    // compile stay.
    if (text.isEmpty())
        return true;
    ExtQVariant record;
    record["text"] = text;
    record["scriptId"] = scriptId;
    record["textSRC"] = text;
    // Any count other than 0 makes compileRecord compile the text; with 0 it would look for a
    // stored module.
    record["uncompiledChanges"] = 1;
    ExtQVariant records;
    records.makeList().append(record);
    return compile(records);
}

bool PascalWrapper::compile(const ExtQVariant &records)
{
    if (d->codeTarget == VmCode)
        return compileVm(records);
    // Forgets the former module first, so runTest refuses to run until a record of this compile
    // has been built.
    lastModuleName.clear();
    d->messages.clear();
    d->nativeBackEnd->resetExternals();
    // Done once for the whole list; this method does not clear the table again between records.
    d->nativeBackEnd->workingSymbolTable()->clear();
    d->nativeBackEnd->workingSymbolTable()->setTypeTree(d->typeTree);

    bool result = true;
    int count = 0;
    if (records.kind != ExtQVariant::List)
        return result;
    const QList<ExtQVariant> list = records.itemList;
    for (int index = 0; index < list.size(); ++index) {
        // There are two ways to fail: a false return, from a module that does not load, stops the
        // list, while a false result lets the later records go on, so that their errors are
        // reported too.
        if (!compileRecord(list.at(index), index, count, result))
            return false;
    }
    return result;
}

bool PascalWrapper::loadRecord(const QString &scriptId)
{
    DOFLoaderCompileTime loader(symbolTable());
    const QByteArray name = scriptFileName(scriptId.toUtf8());
    // The callback's answer is ignored for step messages; here it cannot cancel the compile.
    if (progress)
        progress(CodeBlockProcessInterface::StepMessage, scriptId + QStringLiteral(" Loading DOF."));
    QByteArray errors;
    const QByteArray folder = ScriptPaths::dofFolder(projectDirectory().toUtf8());
    // Loads into the library table. The names that did not resolve come back in errors and go into
    // a message without a position.
    if (!loader.load(folder, name, errors, false)) {
        d->messages.addError(SourcePosition(),
                             QStringLiteral("Unresolved function:") + QString::fromUtf8(errors));
        return false;
    }
    return true;
}

void PascalWrapper::parseRecord(const QString &source, int index)
{
    d->parseMessages.clear();
    // The text must be in place before reset(). The parser result is replaced by an empty one so
    // that nothing of the previous record's tree reaches the back end.
    d->scanner->text = source;
    d->scanner->reset();
    d->parser->result = AST::pascalSource();
    d->parser->scriptIndex = index;
    d->parser->parse();
    // Equal findings of two scripts stay apart by their script index.
    for (AST::CodeMessage message : d->parseMessages.messages()) {
        // Only an unset index is filled in; a position that already names a script keeps it.
        if (message.position.scriptIndex == -1)
            message.position.scriptIndex = index;
        d->messages.add(message);
    }
    d->parseMessages.clear();
}

void PascalWrapper::declareTags()
{
    // The "tags" declaration holds the name of a type, and each field of that type is declared to
    // the back end as one tag.
    const QString tagType = d->declarationsTree.value(QStringLiteral("tags")).scalarText();
    const ExtQVariant &fields = d->typeTree.value(tagType).value(QStringLiteral("fields"));
    for (auto it = fields.memberMap.cbegin(); it != fields.memberMap.cend(); ++it) {
        // "TTag_Real" is declared as "Real" with the prefix flag set: the prefix is compared in
        // lower case, but mid(5) cuts the original text and so keeps its case.
        const QString type = it.value().value(QStringLiteral("type")).scalarText();
        if (type.toLower().startsWith(QLatin1String("ttag_")))
            d->nativeBackEnd->declareTag(it.key(), type.mid(5), true);
        else
            d->nativeBackEnd->declareTag(it.key(), type, false);
    }
}

// One record of compile(); false ends the compile at once.
bool PascalWrapper::compileRecord(const ExtQVariant &record, int index, int &count, bool &result)
{
    const QString scriptId = record.value(QStringLiteral("scriptId")).scalarText();
    const qint64 changes = changeCount(record.value(QStringLiteral("uncompiledChanges")));
    // An unchanged record is not compiled again; its stored module is loaded instead.
    if (changes == 0) {
        if (!loadRecord(scriptId))
            return false;
        ++count;
        return true;
    }

    if (progress)
        progress(CodeBlockProcessInterface::StepMessage,
                 scriptId + QStringLiteral(" Compiling to LLVM assembler DOF."));
    const bool expression = d->compileMode == ExpressionMode;
    QString text = record.value(QStringLiteral("text")).scalarText();
    if (expression)
        text = expressionText(text);
    QString source = preprocess(text);
    // A record that is empty after preprocessing succeeds without a module and leaves built and
    // lastModuleName as they are.
    if (source.trimmed().isEmpty())
        return true;
    // Kept without header and footer, because placeOnExpression needs the expression's own line
    // count.
    const QString expressionSource = source;
    if (expression)
        source = ExpressionHeader + source + ExpressionFooter;
    // Messages from preprocess() already refer to the text without the header. Only those added
    // from here on are shifted back.
    const int firstMessage = d->messages.messages().size();

    const QString textSRC = record.value(QStringLiteral("textSRC")).scalarText();
    QByteArray module("test");
    if (!scriptId.isEmpty())
        module = scriptFileName(scriptId.toUtf8());
    // An id made only of slashes ends up empty here. The check comes before any file is written,
    // since the name becomes part of the paths below.
    if (module.isEmpty() || !isSafeModuleName(module)) {
        d->messages.addError(SourcePosition(index, -1, -1, -1),
                             QStringLiteral("Invalid script name: ") + scriptId);
        result = false;
        return true;
    }
    parseRecord(source, index);

    const QString moduleName = QString::fromUtf8(module);
    d->nativeBackEnd->setModuleName(moduleName);
    const QByteArray project = projectDirectory().toUtf8();
    const QByteArray sourceFolder = ScriptPaths::sourceFolder(project);
    const QByteArray sourcePath = ScriptPaths::join(sourceFolder, module + ".scl");
    // The copy holds textSRC, not the preprocessed text. A failed write is only a warning, as the
    // compile does not read the copy back here.
    if (!ScriptPaths::writeFile(sourcePath, textSRC.toUtf8()))
        d->messages.addWarning(SourcePosition(index, -1, -1, -1),
                               QStringLiteral("Cannot write source copy ")
                                   + ScriptPaths::fileName(sourcePath));
    d->nativeBackEnd->setSourceLocation(ScriptPaths::fileName(sourceFolder) + QLatin1Char('/'),
                                        moduleName);

    // Tags and target settings are handed over before compileProgram, which gets only the syntax
    // tree.
    declareTags();
    d->nativeBackEnd->setTargetParams(targetParams);
    d->nativeBackEnd->compileProgram(d->parser->result);
    // Must come before the error return below, or the errors of a failed expression would keep
    // positions that count the header.
    if (expression)
        placeOnExpression(d->messages, firstMessage, expressionSource);

    // The count covers all records so far, because messages are cleared only at the start of
    // compile(). An error in an earlier record therefore also keeps this one from producing code.
    if (d->messages.errorCount() != 0) {
        result = false;
        return true;
    }
    if (progress)
        progress(CodeBlockProcessInterface::StepMessage,
                 scriptId + QStringLiteral(" Generate mashine code."));
    const QByteArray dofFolder = ScriptPaths::dofFolder(project);
    // Prepared before the assembly text and the module are written.
    ScriptPaths::ensureFolder(dofFolder);
    if (generateAsm)
        d->nativeBackEnd->writeAssembly(
            ScriptPaths::fileName(ScriptPaths::join(dofFolder, module + ".asm")));
    const QByteArray fileName = "DOF_" + module;
    // A build error is recorded in buildErrorText and built; result is not changed by it.
    buildErrorText = d->nativeBackEnd->emitModule(project, fileName, targetParams, false);
    // The listing never hides a failed module build.
    if (generateAsm && buildErrorText.isEmpty())
        buildErrorText = d->nativeBackEnd->emitModule(project, fileName, targetParams, true);

    // A source without a program block has an empty programName(), so it leaves built false even
    // when it compiled without errors. With several records, built reflects the last one to get
    // this far, while lastModuleName keeps the last that was built.
    if (!d->nativeBackEnd->programName().isEmpty() && d->messages.errorCount() == 0
        && buildErrorText.isEmpty()) {
        lastModuleName = moduleName;
        built = true;
    } else {
        built = false;
    }
    // Comes last, after the listing and the programName() query have used the back end.
    d->nativeBackEnd->releaseModule();
    ++count;
    return true;
}
