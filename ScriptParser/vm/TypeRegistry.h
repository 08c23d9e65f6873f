#pragma once

// Name table of the VM back end: the types a script may name, the tree of
// scopes with its variables, routines and classes, and the scope in force
// while code is generated. Refuses duplicate names with a compile message and
// builds the rows of the runtime value tree.

#include "types/TypeDef.h"
#include "vm/SymbolObjects.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <memory>

class ClassObj;
class CodeMessageList;
class FuncObj;
class NamedObj;
class ObjScope;
class RuntimeNode;
class VarObj;

// A routine declaration as the code generator assembles it.
struct FuncSignature
{
    QString name;
    TypeRef resultType;     // used when valid (set and not void)
    QString resultTypeName; // looked up otherwise
    QList<ParamDecl> params;
};

class TypeRegistry
{
public:
    explicit TypeRegistry(CodeMessageList* messages);
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;
    ~TypeRegistry();

    // Back to the first state; child scopes of the outermost scope stay owned
    // and idle until destruction.
    void reset(bool withBuiltins);

    // Declarations: the new object, or null when refused.
    // False after "Duplicate ident: %1" when name resolves from the current scope.
    bool checkDuplicate(const QString& name);
    ClassObj* declareClass(const QString& name, const TypeRef& typeRef, const QString& baseClassName);
    // Always into the outermost scope, whatever scope is current.
    VarObj* declareExternal(const QString& name, const TypeRef& typeRef, quint8 flags);
    VarObj* declareLocal(const QString& name, const TypeRef& typeRef, quint8 flags);
    VarObj* declareRetained(const QString& name, const TypeRef& typeRef);
    FuncObj* declareFunction(ClassObj* owner, const FuncSignature& signature, bool forward);

    // Scopes.
    ObjScope* currentScope() const { return m_currentScope; }
    ObjScope* outerScope() const { return m_outerScope.get(); }
    // Null: a new child of the current scope.
    void enterScope(ObjScope* scope = nullptr);
    void leaveScope();

    // Lookups through the lookup chain from start (the current scope when null).
    NamedObj* find(const QString& name, ObjScope* start = nullptr) const;
    ClassObj* findClass(const QString& name) const;
    FuncObj* findFunction(const QString& name, ObjScope* start = nullptr) const;
    VarObj* findVariable(const QString& name, ObjScope* start = nullptr) const;
    // "self" of the current scope itself.
    VarObj* findSelf() const;
    // Never null: void for an empty or unknown name.
    TypeDef* findType(const QString& name) const;
    TypeDef* voidType() const { return m_voidType.get(); }

    // Types.
    // The registered type structurally equal to type (names aside); else a
    // registered copy with append, or void without.
    TypeDef* internType(const TypeDef& type, bool append);
    // type (by identity) is indexed under the lower-cased name, which becomes its own.
    bool nameType(TypeDef* type, const QString& name);
    // Another name for a registered type, which keeps its own name.
    void aliasType(TypeDef* type, const QString& name);
    const QList<TypeDef*>& types() const { return m_types; }

    // Runtime value tree rows: the external variables of the outermost scope,
    // or the plain (neither external nor retained) variables of scope.
    void fillRuntimeModel(RuntimeNode& node) const;
    void fillRuntimeModelScope(RuntimeNode& node, ObjScope* scope) const;

    CodeMessageList* messages() const { return m_messages; }

    // Member completion, filled by the code generator on request.
    QStringList completionNames;
    bool completionReady = false;
    bool completionRequested = false;

private:
    void addBuiltins();
    void appendType(TypeDef* type);
    void reportError(const QString& text);

    std::unique_ptr<ObjScope> m_outerScope;
    ObjScope* m_currentScope = nullptr;
    QList<ObjScope*> m_scopeStack; // not owned, innermost last
    CodeMessageList* m_messages = nullptr; // not owned
    QList<TypeDef*> m_types;               // owned
    QHash<QString, int> m_typeIndex;       // lower-cased name -> position in m_types
    // Structural hash (names excluded) -> positions in m_types, so interning
    // compares against candidates only.
    QMultiHash<uint, int> m_internIndex;
    std::unique_ptr<TypeDef> m_voidType;
};
