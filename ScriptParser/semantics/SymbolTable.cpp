/*
 * Manages scopes, types and loaded-module marks for one table, and module stamps for the whole
 * process. pushScope and popScope work as a stack; a popped scope moves to the closed list, which
 * keeps it alive and is where findSymbol and countSymbols look. Types are stored under lower-cased
 * names, and a type that loses its place is kept aside because raw pointers to it may still be in
 * use. The mutex covers the stamp registry alone, not the table's own members.
 */
#include "semantics/SymbolTable.h"

#include "ScriptVariant.h"
#include "runtime/CoreStandartLibrary.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "types/TypeDef.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct ModuleRegistry
{
    QMutex mutex;
    QMap<QString, ModuleStamp> stamps;
};

ModuleRegistry& moduleRegistry()
{
    // Built on first use, which C++ guarantees to happen once even when several threads arrive
    // together.
    static ModuleRegistry registry;
    return registry;
}

// A registered type equal to def, built-in ones included.
bool hasEqualType(TypeMap& types, const TypeDef* def)
{
    // The start comes from builtins() and the end from types itself, so the loop relies on
    // builtins() returning that same map.
    for (auto it = types.builtins().constBegin(); it != types.constEnd(); ++it) {
        if (it.value() && it.value()->equals(def))
            return true;
    }
    return false;
}

} // namespace

SymbolTable::SymbolTable()
    : m_voidTypeDef(std::make_unique<TypeDef>(TypeDef::Void, QString(), TypeDef::Scalar))
{
    m_types.builtins();
    // Runtime entry points are never written as the module's own globals.
    m_isRuntimeName = [](const QString& name) {
        return CoreStandartLibrary::shared().hasEntry(name.toStdString());
    };
}

SymbolTable::~SymbolTable()
{
    // Symbols point at scopes and types; drop the scopes first.
    m_current = nullptr;
    m_openScopes.clear();
    m_closedScopes.clear();
}

LLVMScopeBlock* SymbolTable::pushScope()
{
    auto block = std::make_shared<LLVMScopeBlock>(this, m_current);
    m_openScopes.append(block);
    m_current = block.get();
    return m_current;
}

void SymbolTable::popScope()
{
    if (m_openScopes.isEmpty())
        return;
    // Moved rather than destroyed, so symbol pointers handed out by the scope stay valid. Inner
    // blocks close first and therefore stand before their parents in the list.
    m_closedScopes.append(m_openScopes.takeLast());
    m_current = m_openScopes.isEmpty() ? nullptr : m_openScopes.last().get();
}

void SymbolTable::resetScopes()
{
    m_current = nullptr;
    m_openScopes.clear();
    m_closedScopes.clear();
}

// The caller shares ownership, so these blocks outlive resetScopes; their pointer back to this
// table is still a raw one.
std::vector<std::shared_ptr<LLVMScopeBlock>> SymbolTable::closedScopeList() const
{
    return std::vector<std::shared_ptr<LLVMScopeBlock>>(m_closedScopes.cbegin(), m_closedScopes.cend());
}

LLVMSym* SymbolTable::findSymbol(const QString& name) const
{
    const QByteArray key = name.toUtf8();
    for (const auto& scope : m_closedScopes) {
        // The block's lookup continues into its parents, so a name from a scope that is still open
        // is also found through a closed inner one.
        if (LLVMSym* sym = scope->findSymbol(key))
            return sym;
    }
    return nullptr;
}

// Open scopes are left out, and so are aliases.
int SymbolTable::countSymbols(bool variables, bool functions, bool symbols) const
{
    int count = 0;
    for (const auto& scope : m_closedScopes) {
        if (variables)
            count += scope->variables().size();
        if (functions)
            count += scope->functions().size();
        if (symbols)
            count += scope->symbols().size();
    }
    return count;
}

void SymbolTable::clearProgramContents()
{
    m_globalVariables.clear();
    m_tags.clear();
    m_packages.clear();
    m_messages.clear();
}

void SymbolTable::clear()
{
    // Scopes go before the types, which their symbols point at. Emptying the loaded-module marks
    // at the end lets the same libraries be declared again.
    resetScopes();
    m_globalVariables.clear();
    m_types.reset();
    m_replacedTypes.clear();
    m_tags.clear();
    m_packages.clear();
    m_messages.clear();
    m_typeTree.clear();
    m_loadedModules.clear();
}

// An unknown name gives the void description instead of null, unlike findTypeByCode.
TypeDef* SymbolTable::findType(const QString& name) const
{
    auto it = m_types.builtins().constFind(name.toLower());
    if (it == m_types.constEnd() || !it.value())
        return m_voidTypeDef.get();
    return it.value().get();
}

TypeDef* SymbolTable::findTypeByCode(int code) const
{
    if (code < 0)
        return nullptr;
    const QString name = QString::fromStdString(ScriptVariant::typeName(unsigned(code)));
    if (name.isEmpty())
        return nullptr;
    auto it = m_types.builtins().constFind(name);
    return it == m_types.constEnd() ? nullptr : it.value().get();
}

// An equal type already known is returned as it is, with its flag unchanged. A different type of
// exactly the same name yields the void description. Otherwise a copy is stored, and def stays the
// caller's.
TypeDef* SymbolTable::registerType(const TypeDef* def, bool flag)
{
    if (!def)
        return m_voidTypeDef.get();
    for (auto it = m_types.builtins().constBegin(); it != m_types.constEnd(); ++it) {
        TypeDef* known = it.value().get();
        if (!known)
            continue;
        if (known->equals(def))
            return known;
        if (known->name() == def->name())
            return m_voidTypeDef.get();
    }
    auto copy = std::make_shared<TypeDef>(*def);
    copy->registrationFlag = flag;
    const QString key = def->name().toLower();
    auto old = m_types.constFind(key);
    // Names differing only in letter case get past the loop above but share a key: an unlike
    // "POINT" registered after "Point" takes its place here.
    if (old != m_types.constEnd() && old.value())
        m_replacedTypes.append(old.value());
    m_types.insert(key, copy);
    return copy.get();
}

bool SymbolTable::adoptType(TypeDef* def, bool flag)
{
    // A refused def stays the caller's: it is owned only once taken.
    if (!def || hasEqualType(m_types, def))
        return false;
    // A shared pointer would delete def if the other overload refused it; the same test above has
    // already ruled that out.
    return adoptType(std::shared_ptr<TypeDef>(def), flag);
}

// Takes the object itself, and a different type of the same name is replaced rather than causing a
// refusal as in registerType.
bool SymbolTable::adoptType(const std::shared_ptr<TypeDef>& def, bool flag)
{
    if (!def || hasEqualType(m_types, def.get()))
        return false;
    def->registrationFlag = flag;
    const QString key = def->name().toLower();
    auto old = m_types.constFind(key);
    if (old != m_types.constEnd() && old.value())
        m_replacedTypes.append(old.value());
    m_types.insert(key, def);
    return true;
}

TypeMap& SymbolTable::typeMap()
{
    return m_types.builtins();
}

void SymbolTable::addName(const QString& name)
{
    m_exportNames.append(name.toLower());
}

void SymbolTable::markModuleLoaded(const QString& name)
{
    m_loadedModules.insert(name, true);
}

bool SymbolTable::isModuleLoaded(const QString& name) const
{
    return m_loadedModules.contains(name);
}

void SymbolTable::registerModuleName(const ModuleStamp& stamp)
{
    ModuleRegistry& registry = moduleRegistry();
    QMutexLocker lock(&registry.mutex);
    // A later stamp of the same name replaces the earlier one.
    registry.stamps.insert(stamp.name, stamp);
}

ModuleStamp SymbolTable::registeredModule(const QString& name)
{
    ModuleRegistry& registry = moduleRegistry();
    QMutexLocker lock(&registry.mutex);
    // Returned by value, so nothing refers to the registry once the lock is released; an unknown
    // name gives a default stamp.
    return registry.stamps.value(name);
}
