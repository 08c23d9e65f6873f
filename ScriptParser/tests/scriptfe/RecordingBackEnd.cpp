/*
 * Logs the calls a compile driver makes and writes a small document in place of machine code.
 * compileProgram records the program name and declares the source's top-level routines in the
 * working symbol table; emitModule later turns that table, the library list and the clock into a
 * YAML and a UBJSON file. Operations that change state or write output append a line to calls,
 * while plain accessors do not. Paths enter filesWritten only after a successful write, so the two
 * lists together show what was asked for and what was produced.
 */
#include "RecordingBackEnd.h"

#include "ast/AST.h"
#include "script/ScriptPaths.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"

#include <QFile>

namespace {

// Microseconds from 1601-01-01 to 1970-01-01.
constexpr quint64 epochOffset = 11644473600ULL * 1000000ULL;

// Compile times are decimal text in both forms, never a lossy number.
ExtQVariant decimalText(quint64 value)
{
    // With the default clock the value is 13411699200000000, above 2^53, where a double can no
    // longer hold every integer. The string hint keeps the digits as text in UBJSON too.
    ExtQVariant node(QString::number(value));
    node.valueHint = ubjsonHintForType(QStringLiteral("string"));
    return node;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Returns the node itself when it is a map and an empty map otherwise, so the "external" entries
// are maps even when a table has nothing to give.
ExtQVariant asMap(const ExtQVariant &node)
{
    ExtQVariant map = node;
    if (map.kind != ExtQVariant::Map) {
        map = ExtQVariant();
        map.makeMap();
    }
    return map;
}

} // namespace

RecordingBackEnd::RecordingBackEnd(CodeMessageList *messages, ExternalRegistry *registry)
    : m_messages(messages), m_registry(registry), m_library(new SymbolTable), m_working(new SymbolTable)
{
}

RecordingBackEnd::~RecordingBackEnd() = default;

// Shifts the epoch and keeps the unit. The default clock start 1767225600000000 plus
// 11644473600000000 gives 13411699200000000.
quint64 RecordingBackEnd::toFileTime(qint64 usecSince1970)
{
    return epochOffset + quint64(usecSince1970);
}

SymbolTable *RecordingBackEnd::symbolTable()
{
    return m_library.get();
}

SymbolTable *RecordingBackEnd::workingSymbolTable()
{
    return m_working.get();
}

// Libraries keep the order of the calls and repeated names are kept too; moduleDocument lists them
// as dependencies in that same order.
void RecordingBackEnd::addLibrary(const QString &name)
{
    calls << QStringLiteral("addLibrary ") + name;
    m_libraries << name;
}

void RecordingBackEnd::clearLibraries()
{
    calls << QStringLiteral("clearLibraries");
    m_libraries.clear();
}

// Only the library table is emptied. The working table, which supplies the document's functions
// and tags, keeps its contents.
void RecordingBackEnd::resetSymbols()
{
    calls << QStringLiteral("resetSymbols");
    m_library->clear();
}

void RecordingBackEnd::resetExternals()
{
    calls << QStringLiteral("resetExternals");
}

void RecordingBackEnd::setModuleName(const QString &name)
{
    calls << QStringLiteral("setModuleName ") + name;
    m_moduleName = name;
}

void RecordingBackEnd::setSourceLocation(const QString &folder, const QString &fileName)
{
    calls << QStringLiteral("setSourceLocation ") + folder + QLatin1Char(' ') + fileName;
}

void RecordingBackEnd::declareTag(const QString &name, const QString &typeName, bool tagPrefix)
{
    calls << QStringLiteral("declareTag ") + name + QLatin1Char(' ') + typeName + QLatin1Char(' ')
                 + boolText(tagPrefix);
}

void RecordingBackEnd::setTargetParams(const ExtQVariant &)
{
    calls << QStringLiteral("setTargetParams");
}

void RecordingBackEnd::compileProgram(const AST::pascalSource &source)
{
    calls << QStringLiteral("compileProgram");
    m_haveModule = true;
    // Cleared first so that a source without a program heading leaves an empty name instead of the
    // previous compile's.
    m_programName.clear();
    if (pollProgress)
        pollCancel();

    // Routines of the source become the module's exported functions.
    m_working->pushScope();
    LLVMScopeBlock *scope = m_working->currentScope();
    // Only the routine's name goes into the prototype; parameters and result type are not carried
    // over.
    auto declare = [&](const AST::proc_def &def) {
        LLVMSymFunc proto(def._proc_decl._ident._ident.toUtf8());
        scope->declareFunction(proto);
    };
    // Looks at the parts directly in the list, so routines nested inside another routine are not
    // declared.
    auto declareAll = [&](const AST::decl_part_list &parts) {
        for (const AST::decl_part &part : parts._parts) {
            if (const auto *def = part.getIf<AST::proc_def>())
                declare(*def);
        }
    };
    // The two source forms are handled differently: stProgram declares its routines and may lack a
    // program heading, while program supplies only its name.
    if (const auto *st = source.getIf<AST::stProgram>()) {
        declareAll(st->_decl_part_list);
        if (st->_hasProgram)
            m_programName = st->_program._proc_decl._ident._ident;
    } else if (const auto *program = source.getIf<AST::program>()) {
        m_programName = program->_ident._ident;
    }
    // Must follow the declarations: emitModule collects the exported names from the closed scopes,
    // not from the current one.
    m_working->popScope();
}

void RecordingBackEnd::writeAssembly(const QString &path)
{
    calls << QStringLiteral("writeAssembly ") + path;
    // The call is logged even when there is no module, but then no file is written and
    // filesWritten stays as it was.
    if (!m_haveModule)
        return;
    if (ScriptPaths::writeFile(QFile::encodeName(path), "; module " + m_moduleName.toUtf8() + "\n"))
        filesWritten << path;
}

// Builds the document from the current state without advancing the clock, so calling it before
// emitModule shows the same compile time that emitModule will write.
ExtQVariant RecordingBackEnd::moduleDocument() const
{
    ExtQVariant doc;
    doc.makeMap();
    doc[QStringLiteral("CompileTime")] = decimalText(toFileTime(clock));

    ExtQVariant deps;
    deps.makeList();
    for (const QString &library : m_libraries) {
        ExtQVariant item;
        item[QStringLiteral("ident")] = library;
        // The dependency's time comes from the registry of modules, looked up by library name, and
        // not from this object's clock.
        item[QStringLiteral("compileTime")] =
            decimalText(SymbolTable::registeredModule(library).compileTime);
        deps.append(item);
    }
    doc[QStringLiteral("LibDependense")] = deps;

    ExtQVariant symbols;
    symbols[QStringLiteral("classes")].makeList();
    // An answer that is not a list is replaced by an empty one, so readers find a list under
    // "function".
    ExtQVariant functions = m_working->writeGlobalDeclarations();
    if (functions.kind != ExtQVariant::List)
        functions.makeList();
    symbols[QStringLiteral("function")] = functions;
    doc[QStringLiteral("symbols")] = symbols;

    ExtQVariant external;
    external[QStringLiteral("tags")] = asMap(m_working->tags());
    external[QStringLiteral("mess")] = asMap(m_working->messages());
    external[QStringLiteral("pkg")] = asMap(m_working->packages());
    ExtQVariant main;
    main[QStringLiteral("external")] = external;
    main[QStringLiteral("MainFunc")] = m_programName;
    doc[QStringLiteral("main")] = main;
    return doc;
}

// Returns an empty text on success and the reason otherwise. A listing build writes one .asm file
// and leaves the clock and the exported names alone; a module build writes both document forms.
// The output folder is created before the preset errors are looked at, so it exists even when one
// of them is returned.
QString RecordingBackEnd::emitModule(const QByteArray &projectDir, const QByteArray &fileName,
                                     const ExtQVariant &, bool listing)
{
    calls << QStringLiteral("emitModule ") + QString::fromUtf8(fileName) + QLatin1Char(' ')
                 + boolText(listing);
    if (pollProgress)
        pollCancel();
    const QByteArray folder = ScriptPaths::dofFolder(projectDir);
    if (!ScriptPaths::ensureFolder(folder))
        return QStringLiteral("Cannot create ") + ScriptPaths::fileName(folder);
    if (listing) {
        if (!listingError.isEmpty())
            return listingError;
        const QByteArray path = ScriptPaths::join(folder, fileName + ".asm");
        if (!ScriptPaths::writeFile(path, "; listing of " + fileName + "\n"))
            return QStringLiteral("Cannot write ") + ScriptPaths::fileName(path);
        filesWritten << ScriptPaths::fileName(path);
        return QString();
    }
    if (!moduleError.isEmpty())
        return moduleError;

    // Only routines the module exports reach the document.
    m_working->clearNames();
    for (const std::shared_ptr<LLVMScopeBlock> &scope : m_working->closedScopeList()) {
        for (auto it = scope->functions().cbegin(); it != scope->functions().cend(); ++it)
            m_working->addName(QString::fromUtf8(it.key()));
    }
    const ExtQVariant doc = moduleDocument();
    // Advanced after the document is built and before it is saved, so a failed save uses up its
    // time as well. Two builds in a row get 13411699200000000 and 13411699200000001.
    ++clock;
    // Both files come from the same document and so carry the same compile time. If the second
    // save fails, the YAML file stays on disk and in filesWritten.
    for (const char *suffix : {".yaml", ".ubjson"}) {
        const QByteArray path = ScriptPaths::join(folder, fileName + suffix);
        const int format = qstrcmp(suffix, ".yaml") == 0 ? ExtQVariant::Yaml : ExtQVariant::Ubjson;
        if (!doc.saveReplacing(ScriptPaths::fileName(path), format))
            return QStringLiteral("Cannot write ") + ScriptPaths::fileName(path);
        filesWritten << ScriptPaths::fileName(path);
    }
    return QString();
}

// Afterwards writeAssembly writes nothing until the next compileProgram. Symbols, libraries and
// the program name are kept.
void RecordingBackEnd::releaseModule()
{
    calls << QStringLiteral("releaseModule");
    m_haveModule = false;
}
