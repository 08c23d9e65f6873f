#pragma once

// Compile context of the native back end and of the compile-time library
// loader: nested scopes, the scopes already closed, the known types, the
// program's globals and its tag, message and package descriptions.

#include "ExtQVariant.h"
#include "types/TypeMap.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class LLVMScopeBlock;
class LLVMSym;
class TypeDef;

// A library module some table has loaded, with the compile time it had.
struct ModuleStamp
{
    QString name;
    quint64 compileTime = 0;
};

class SymbolTable
{
public:
    // True for a routine name of the runtime library's entry-point table.
    using RuntimeNamePredicate = std::function<bool(const QString&)>;

    SymbolTable();
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // ---- Scopes ----
    LLVMScopeBlock* pushScope();
    void popScope();
    LLVMScopeBlock* currentScope() const { return m_current; }
    void resetScopes();
    std::vector<std::shared_ptr<LLVMScopeBlock>> closedScopeList() const;
    // Searches the closed scopes only, in the order they were closed.
    LLVMSym* findSymbol(const QString& name) const;
    int countSymbols(bool variables, bool functions, bool symbols) const;

    // Back to an empty table; the export names stay.
    void clear();

    // ---- Types ----
    // Never null: the void type when the name is unknown.
    TypeDef* findType(const QString& name) const;
    // By ScriptVariant kind name; null when not registered.
    TypeDef* findTypeByCode(int code) const;
    // The registered equal type, the void type on a name clash, else a
    // stored copy of def.
    TypeDef* registerType(const TypeDef* def, bool flag);
    // Takes def over unless an equal type is registered (then false and def
    // stays with the caller).
    bool adoptType(TypeDef* def, bool flag);
    // The same for a description others own too: the table shares it.
    bool adoptType(const std::shared_ptr<TypeDef>& def, bool flag);
    TypeMap& typeMap();
    TypeDef* voidType() const { return m_voidTypeDef.get(); }

    void setTypeTree(const ExtQVariant& tree) { m_typeTree = tree; }
    ExtQVariant typeTree() const { return m_typeTree; }

    // ---- Exported names ----
    void addName(const QString& name);
    void clearNames() { m_exportNames.clear(); }
    const QStringList& exportNames() const { return m_exportNames; }

    // ---- Modules ----
    void markModuleLoaded(const QString& name);
    bool isModuleLoaded(const QString& name) const;
    // Process-wide, shared by every table.
    static void registerModuleName(const ModuleStamp& stamp);
    static ModuleStamp registeredModule(const QString& name);

    // ---- Program contents filled by the native back end ----
    // Empties the four below: each program's module describes its own.
    void clearProgramContents();
    QList<LLVMSym*>& globalVariables() { return m_globalVariables; }
    ExtQVariant& tags() { return m_tags; }
    ExtQVariant& packages() { return m_packages; }
    ExtQVariant& messages() { return m_messages; }

    // By default the names of the runtime entry-point table:
    // writeGlobalDeclarations leaves those routines out.
    void setRuntimeNamePredicate(RuntimeNamePredicate predicate) { m_isRuntimeName = std::move(predicate); }

    // ---- Documents ----
    // Exported routines of the outermost closed scope.
    ExtQVariant writeGlobalDeclarations() const;
    // Tag and message descriptions of the declared classes' fields.
    ExtQVariant declarationsTree() const;
    // "tags", "mess", "pkg", "RootVars".
    ExtQVariant buildTypeDescription() const;

    // ---- DOFLoaderCompileTime: class descriptions of loaded libraries ----
    // Kept as long as the table, like the declarations that refer to them.
    QList<std::shared_ptr<TypeDef>> loadedClassTypes;
    // ---- end DOFLoaderCompileTime ----

private:
    QList<std::shared_ptr<LLVMScopeBlock>> m_openScopes;
    QList<std::shared_ptr<LLVMScopeBlock>> m_closedScopes;
    LLVMScopeBlock* m_current = nullptr;
    ExtQVariant m_typeTree;
    mutable TypeMap m_types;
    QStringList m_exportNames;
    std::unique_ptr<TypeDef> m_voidTypeDef;
    QMap<QString, bool> m_loadedModules;
    QList<LLVMSym*> m_globalVariables;
    ExtQVariant m_tags;
    ExtQVariant m_packages;
    ExtQVariant m_messages;
    RuntimeNamePredicate m_isRuntimeName;
    // Types a registration replaced under their key; symbols may still point
    // at them, so they live until the table is cleared.
    QList<std::shared_ptr<TypeDef>> m_replacedTypes;
};
