/*
 * Reads compiled-module documents and either declares their contents in a symbol table or only
 * checks them. load guards the name, then loadModule reads the document, loads its dependencies
 * depth first through load, compares compile times and only then declares classes and functions.
 * checkDependencies and checkModule recurse in the same way, but merge the dependencies' externals
 * upwards instead of declaring. Both walks share visiting, which stops cycles, and compileTimes,
 * which must hold a dependency's time before its parent compares it.
 */
#include "semantics/DOFLoaderCompileTime.h"

#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "script/ScriptPaths.h"
#include "types/TypeDef.h"

#include "BinaryStream.h"
#include "ExtQVariant.h"
#include "JsonTree.h"
#include "MemoryStream.h"

#include <QFile>
#include <QMultiMap>

#include <cstdio>
#include <memory>

namespace {

const char kLoadError[] = "Error library load ";
const char kVersionError[] = "library current version not equal to compiled. Include in ";

// A text member; a value of another kind reads as empty.
QByteArray textOf(const JsonTree& node)
{
    if (node.kind != 0 || node.marker != 'S')
        return QByteArray();
    // The length is passed along so that a zero byte inside the text does not cut it short.
    return QByteArray(node.text.data(), int(node.text.size()));
}

// Numbers and decimal text alike; anything else reads as 0.
quint64 timeOf(const JsonTree& node)
{
    if (node.kind != 0)
        return 0;
    return node.toUInt64();
}

// Hands out a reference into node, so node must stay alive while the list is walked. A node of
// another kind gives a shared empty list, and a loop over it does nothing.
const std::vector<JsonTree>& itemsOf(const JsonTree& node)
{
    static const std::vector<JsonTree> none;
    return node.kind == 1 ? node.items : none;
}

ExtQVariant documentOf(const JsonTree& node)
{
    ExtQVariant out;
    out.assignFromJsonTree(node);
    return out;
}

// Pops the scope it pushed on every way out.
class ScopeGuard
{
public:
    explicit ScopeGuard(SymbolTable* table) : m_table(table) {}
    ~ScopeGuard()
    {
        // Without a push the current scope belongs to the caller and has to stay open.
        if (m_pushed)
            m_table->popScope();
    }
    void push()
    {
        m_table->pushScope();
        m_pushed = true;
    }

private:
    SymbolTable* m_table;
    bool m_pushed = false;
};

// Keeps a name in the set while its own load or check runs, early returns included. A library
// reached by two paths is therefore no cycle: if A uses B and C and both use D, D has left the set
// before C asks for it. The name must not be in the set beforehand, because the destructor would
// remove the outer guard's entry.
class VisitGuard
{
public:
    VisitGuard(QSet<QByteArray>& set, const QByteArray& name) : m_set(set), m_name(name) { m_set.insert(name); }
    ~VisitGuard() { m_set.remove(m_name); }

private:
    QSet<QByteArray>& m_set;
    QByteArray m_name;
};

} // namespace

// The table's scopes are its owner's: a loader adds to them, so that the
// libraries of one compile can each have their own loader.
DOFLoaderCompileTime::DOFLoaderCompileTime(SymbolTable* table) : symbolTable(table) {}

DOFLoaderCompileTime::~DOFLoaderCompileTime() = default;

QByteArray DOFLoaderCompileTime::moduleFileName(const QByteArray& name)
{
    // This is also the key of compileTimes, so whoever writes or reads that map has to build the
    // key here.
    return QByteArrayLiteral("DOF_") + name + QByteArrayLiteral(".ubjson");
}

QByteArray DOFLoaderCompileTime::modulePath(const QByteArray& folder, const QByteArray& name)
{
    return ScriptPaths::join(folder, moduleFileName(name));
}

bool DOFLoaderCompileTime::isSafeModuleName(const QByteArray& name)
{
    if (name.contains("..") || name.contains('\\'))
        return false;
    for (char c : name) {
        // The bytes are compared as unsigned: where char is signed, the bytes of a non-ASCII UTF-8
        // letter are negative and would count as control characters.
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            return false;
    }
    return true;
}

bool DOFLoaderCompileTime::readModule(const QByteArray& path, std::vector<char>& buffer, JsonTree& tree) const
{
    QFile file(ScriptPaths::fileName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and has no failure result of its own, so a read that broke
    // off shows only in error().
    if (file.error() != QFileDevice::NoError)
        return false;
    buffer.assign(bytes.constData(), bytes.constData() + bytes.size());
    // The added zero lies behind the data and outside the stream: a file of 10 bytes gives a
    // buffer of 11 and a stream over 10. Were it inside, the test for the last byte below would
    // fail on every whole document.
    buffer.push_back(0);
    MemoryStream memory(buffer.data(), buffer.data() + buffer.size() - 1);
    BinaryStream in(&memory, 7);
    tree = JsonTree();
    // A compiled module is always a map, read to its last byte; anything
    // else, a cut one included, is not one.
    return tree.parseUbjson(in) && !memory.readOverflow && memory.readPos == memory.end && tree.kind == 2;
}

// Keeps the time in two places: compileTimes, by file name, for this loader's own comparisons, and
// the process-wide registry, by plain module name.
void DOFLoaderCompileTime::recordCompileTime(const QByteArray& name, quint64 time)
{
    compileTimes[moduleFileName(name)] = time;
    ModuleStamp stamp;
    stamp.name = QString::fromUtf8(name);
    stamp.compileTime = time;
    SymbolTable::registerModuleName(stamp);
}

// Being virtual, this is also the entry for each dependency: loadModule calls back here, so an
// override sees those loads too.
bool DOFLoaderCompileTime::load(const QByteArray& folder, const QByteArray& name, QByteArray& errors,
                                bool keepClasses)
{
    // An unsafe name or a module already on the chain (a cycle) is never read.
    if (!isSafeModuleName(name) || visiting.contains(name)) {
        errors += kLoadError + name;
        return false;
    }
    VisitGuard visit(visiting, name);
    return loadModule(folder, name, errors, keepClasses);
}

bool DOFLoaderCompileTime::loadModule(const QByteArray& folder, const QByteArray& name, QByteArray& errors,
                                      bool keepClasses)
{
    // Only the outermost call clears. Dependencies are loaded with true, so their classes are
    // still there when the module that uses them links its field types.
    if (!keepClasses)
        loadedClasses.clear();
    ScopeGuard scope(symbolTable);
    // loadFunctions declares into the current scope and needs one to exist. Dependencies find the
    // scope pushed here already open, so their functions land in the same block.
    if (!symbolTable->currentScope())
        scope.push();

    const QByteArray path = modulePath(folder, name);
    std::vector<char> buffer;
    JsonTree doc;
    if (!readModule(path, buffer, doc)) {
        errors += kLoadError + name;
        return false;
    }

    // Recorded before the "already loaded" return further down, since the parent compares this
    // time even for a module that was declared earlier.
    recordCompileTime(name, timeOf(doc.value("CompileTime")));

    for (const JsonTree& dep : itemsOf(doc.value("LibDependense"))) {
        const QByteArray ident = textOf(dep.value("ident"));
        const quint64 compiledAgainst = timeOf(dep.value("compileTime"));
        if (!load(folder, ident, errors, true)) {
            errors += kLoadError + ident;
            return false;
        }
        // The load above has just stored the time found in the dependency's own document. If this
        // module was compiled against 100 and the library now says 120, or 90, the load fails: any
        // difference counts, not just a newer library.
        if (compileTimes.value(moduleFileName(ident)) != compiledAgainst) {
            errors += kVersionError + path + " Library " + ident;
            return false;
        }
    }

    const QString moduleName = QString::fromUtf8(name);
    // Tested only after the dependencies, so a module that is already declared is still read and
    // its libraries' times are still compared; just the declaring is skipped.
    if (symbolTable->isModuleLoaded(moduleName))
        return true;
    symbolTable->markModuleLoaded(moduleName);

    const JsonTree& symbols = doc.value("symbols");
    loadClasses(symbols.value("classes"));
    // Linking waits until all classes of the module exist, because a field may name a class that
    // stands later in the document. The loop also passes over the dependencies' classes, where
    // fields already linked stay as they are.
    for (TypeDef* type : qAsConst(loadedClasses))
        resolveClassTypes(type);
    loadFunctions(symbols.value("function"));
    return true;
}

// Gives each class a type description, for lookups by type, and a closed scope of its own with its
// fields and methods, for lookups by name.
void DOFLoaderCompileTime::loadClasses(const JsonTree& classes)
{
    // findType answers an unknown name with the void description, so this pointer is not null.
    TypeDef* int8 = symbolTable->findType(QStringLiteral("int8"));
    for (const JsonTree& item : itemsOf(classes)) {
        const QByteArray className = textOf(item.value("ident"));
        LLVMScopeBlock* scope = symbolTable->pushScope();

        auto type = std::make_shared<TypeDef>(16, QString::fromUtf8(className), TypeDef::Structure);
        // The table holds the owning pointer; loadedClasses and the class's symbol carry raw ones
        // that depend on it.
        symbolTable->loadedClassTypes.append(type);
        loadedClasses.insert(type->typeName, type.get());
        scope->declareSymbol(LLVMSym(className, type.get()));

        type->addField(QStringLiteral("virtual"), int8);
        scope->declareVariable(LLVMSym(QByteArrayLiteral("virtual"), int8));

        for (const JsonTree& var : itemsOf(item.value("vars"))) {
            const QByteArray fieldBytes = textOf(var.value("ident"));
            const QString field = QString::fromUtf8(fieldBytes);
            type->setAttributeKind(field, var.value("attribute").toInt32());
            type->fieldInitDocs[fieldBytes] = documentOf(var.value("FieldInitializeInfo"));

            // The field's node doubles as its type tree, so the same document that gave "ident" is
            // read again as a type.
            std::shared_ptr<TypeDef> fieldType(TypeDef::readTree(documentOf(var)).release());
            TypeDef* fieldDef = fieldType ? fieldType.get() : TypeDef::voidDescription();
            // A type just read has no other owner and would be gone at the end of this pass. The
            // scope's variable keeps pointing at it even when resolveClassTypes later puts a
            // shared class into fieldTypes. The void fallback is not this class's to own.
            if (fieldType)
                type->treeChildren.append(fieldType);
            type->addField(field, fieldDef);
            scope->declareVariable(LLVMSym(fieldBytes, fieldDef));
        }

        for (const JsonTree& method : itemsOf(item.value("functions"))) {
            LLVMSymFunc proto;
            proto.setScope(scope);
            proto.read(documentOf(method));
            // declareFunction stores a copy, so name and owner must be final before it is called.
            // With class "Car" and method "Run", the stored routine's qualifiedName is "car@run".
            proto.name = textOf(method.value("ident"));
            proto.owner = className;
            scope->declareFunction(proto);
        }
        symbolTable->popScope();
    }
}

void DOFLoaderCompileTime::loadFunctions(const JsonTree& functions)
{
    LLVMScopeBlock* scope = symbolTable->currentScope();
    for (const JsonTree& item : itemsOf(functions)) {
        LLVMSymFunc proto(textOf(item.value("ident")));
        proto.setScope(scope);
        LLVMSymFunc* declared = scope->declareFunction(proto);
        // The block already has a variable or routine of this name, in whatever letter case. The
        // earlier one stays and the document's signature is not read.
        if (!declared)
            continue;
        // Reading sets the name as written; the declared name stays the key.
        const QByteArray key = declared->name;
        declared->read(documentOf(item));
        // For a routine written "Print", the symbol would otherwise be called "Print" while the
        // map holds it under "print".
        declared->name = key;
    }
}

// Field types read from a document are separate descriptions, even when they name the same class.
// This replaces them by the one in loadedClasses, matched by exact name; a class not found there
// keeps its own description. The replaced objects are not deleted, as they belong to treeChildren
// or to their parent type.
void DOFLoaderCompileTime::resolveClassTypes(TypeDef* type)
{
    if (!type)
        return;
    for (int i = 0; i < type->fieldTypes.size(); ++i) {
        TypeDef* child = type->fieldTypes.at(i);
        if (!child)
            continue;
        if (child->category == TypeDef::Structure) {
            TypeDef* shared = loadedClasses.value(child->typeName);
            if (shared && shared != child)
                type->fieldTypes[i] = shared;
        } else if (child->category == TypeDef::Array && !child->fieldTypes.isEmpty()) {
            TypeDef* element = child->fieldTypes.first();
            if (!element)
                continue;
            if (element->category == TypeDef::Structure) {
                TypeDef* shared = loadedClasses.value(element->typeName);
                if (shared && shared != element)
                    child->fieldTypes[0] = shared;
            } else if (element->category == TypeDef::Array) {
                // The element is handled like a class with one field. For an array of arrays of
                // "Car", the inner array's first entry is a structure, so the branch at the top of
                // the loop replaces it; deeper arrays recurse again.
                resolveClassTypes(element);
            }
        }
    }
}

bool DOFLoaderCompileTime::loadDeclarations(ExtQVariant& tree, const QByteArray& folder, const QByteArray& name,
                                            QByteArray& errors)
{
    const bool loaded = load(folder, name, errors, false);
    tree = symbolTable->declarationsTree();
    return loaded;
}

bool DOFLoaderCompileTime::checkDependencies(ExtQVariant& externals, const QByteArray& folder,
                                             const QByteArray& name)
{
    if (!isSafeModuleName(name) || visiting.contains(name))
        return false;
    VisitGuard visit(visiting, name);
    // The flag tells about the module asked for, not its last dependency.
    const bool outermost = visiting.size() == 1;
    const bool ownMain = hasMainFunction;
    const bool ok = checkModule(externals, folder, name);
    // checkModule sets the flag for each module it reads. When A has a main function and uses B,
    // the flag is true after A's document is read, B's call overwrites it, and this line puts A's
    // value back, even if B failed.
    if (!outermost)
        hasMainFunction = ownMain;
    return ok;
}

// Returns false only when this module or one below it cannot be read, has a refused name or closes
// a cycle. A changed compile time is merely noted, unlike in loadModule.
bool DOFLoaderCompileTime::checkModule(ExtQVariant& externals, const QByteArray& folder, const QByteArray& name)
{
    const QByteArray path = modulePath(folder, name);
    std::vector<char> buffer;
    JsonTree doc;
    if (!readModule(path, buffer, doc))
        return false;

    const JsonTree& main = doc.value("main");
    externals = documentOf(main.value("external"));
    hasMainFunction = !textOf(main.value("MainFunc")).isEmpty();
    recordCompileTime(name, timeOf(doc.value("CompileTime")));

    // Just these three members travel from a library to its user; other externals of a dependency
    // are not passed on. As the nested check has merged in the same way, depExternals already
    // covers everything below that library.
    static const char* const kMembers[] = {"tags", "mess", "pkg"};
    for (const JsonTree& dep : itemsOf(doc.value("LibDependense"))) {
        const QByteArray ident = textOf(dep.value("ident"));
        const quint64 compiledAgainst = timeOf(dep.value("compileTime"));
        ExtQVariant depExternals;
        if (!checkDependencies(depExternals, folder, ident))
            return false;

        for (const char* memberName : kMembers) {
            const QString key = QString::fromLatin1(memberName);
            const ExtQVariant& from = depExternals.value(key);
            if (from.isEmpty() || from.kind != ExtQVariant::Map)
                continue;
            ExtQVariant& into = externals[key];
            if (into.kind != ExtQVariant::Map) {
                // A value of another kind gives way to an empty map; resetting first leaves none
                // of its old contents behind.
                into = ExtQVariant();
                into.setKind(ExtQVariant::Map);
            }
            // Entries of one name from two libraries are both kept.
            QMultiMap<QString, ExtQVariant> merged(into.memberMap);
            const QMultiMap<QString, ExtQVariant> source(from.memberMap);
            QSet<QString> seen;
            for (const QString& entryKey : from.keyOrder) {
                // values() returns all entries of a key at once, so a key listed twice in keyOrder
                // would be merged twice.
                if (seen.contains(entryKey))
                    continue;
                seen.insert(entryKey);
                const QList<ExtQVariant> values = source.values(entryKey);
                // QMultiMap returns the newest entry first, so the list is inserted from its end.
                // Entries added as 1, then 2 come back as [2, 1]; inserting 1 and then 2 makes the
                // merged map answer [2, 1] as well.
                for (int i = values.size() - 1; i >= 0; --i)
                    merged.insert(entryKey, values.at(i));
                // The order list takes each key once, however many entries the map holds for it.
                if (!into.keyOrder.contains(entryKey))
                    into.keyOrder.append(entryKey);
            }
            into.memberMap = merged;
        }

        // Compared after the merge, so the externals of a changed library are still included.
        if (compileTimes.value(moduleFileName(ident)) != compiledAgainst) {
            std::printf("%s%s Library %s\n", kVersionError, path.constData(), ident.constData());
            std::fflush(stdout);
            // A library used by several modules is printed at each mismatch but listed once.
            if (!staleIdents.contains(ident))
                staleIdents.append(ident);
        }
    }
    return true;
}
