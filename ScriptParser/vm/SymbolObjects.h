#pragma once

// Symbol objects of the VM back end: every variable, routine and class a
// script declares. Scopes own them (ObjScope); the type registry creates them
// and decides where they go.

#include "types/TypeDef.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ObjScope;

// One parameter of a routine declaration as the code generator assembles it.
struct ParamDecl
{
    QString name;
    TypeRef typeRef;       // used when valid; otherwise typeName is looked up
    QString typeName;
    qint32 elementCount = 0; // above 0 for a parameter written as name[count]
    bool byReference = false;
    // Copy of the declaration's initializer; null without one.
    std::shared_ptr<AST::expr> defaultValue;
};

class NamedObj
{
public:
    enum Kind { Variable = 1, Routine = 2, Class = 3 };
    enum Flag {
        RetainedFlag = 1, // kept in static storage
        ExternalFlag = 2, // bound by name through the external registry
        ForwardFlag = 8   // routine declared, body not compiled yet
    };

    NamedObj(const QString& name, const TypeRef& typeRef, int flags, int kind);
    NamedObj(const NamedObj&) = delete;
    NamedObj& operator=(const NamedObj&) = delete;
    virtual ~NamedObj();
    virtual void setScope(ObjScope* scope);

    QString lowerName() const { return m_lowerName; }
    QString name() const { return m_name; }
    QString valueText() const { return m_valueText; }
    void setValueText(const QString& text) { m_valueText = text; }
    TypeRef typeRef() const { return m_typeRef; }
    int flags() const { return m_flags; }
    ObjScope* scope() const { return m_scope; }
    int kind() const { return m_kind; }

    int slotCount() const;
    bool isExternal() const { return m_flags & ExternalFlag; }
    bool isRetained() const { return m_flags & RetainedFlag; }
    // Depth of the scope (parent links above it), plus 1 for a routine; 0 without scope.
    int level() const;

protected:
    QString m_lowerName;
    QString m_name;
    QString m_valueText;
    TypeRef m_typeRef;
    qint32 m_flags = 0;
    ObjScope* m_scope = nullptr; // not owned
    qint32 m_kind = 0;
};

class VarObj : public NamedObj
{
public:
    // flags = byte * 4 + 2, address -1, size 0.
    static std::unique_ptr<VarObj> createExternal(const QString& name, const TypeRef& typeRef, quint8 flagsByte);
    // flags = byte * 4, address = offset.
    static std::unique_ptr<VarObj> createLocal(const QString& name, const TypeRef& typeRef, int offset, int size,
                                               quint8 flagsByte);
    // flags = 1, address = index, size 0.
    static std::unique_ptr<VarObj> createRetained(const QString& name, const TypeRef& typeRef, int index);

    int address() const { return m_address; }
    void setAddress(int address) { m_address = address; }
    int size() const { return m_size; }

private:
    VarObj(const QString& name, const TypeRef& typeRef, int flags, int address, int size);

    qint32 m_address = 0;
    qint32 m_size = 0;
};

class FuncObj : public NamedObj
{
public:
    static std::unique_ptr<FuncObj> create(const QString& name, const QString& qualifiedName,
                                           const TypeRef& resultType, const QList<ParamDecl>& params, int flags);

    // motor@start for method Start of class Motor; the lower-cased name otherwise.
    QString qualifiedName() const { return m_qualifiedName; }
    void setQualifiedName(const QString& name) { m_qualifiedName = name; }
    const QList<ParamDecl>& params() const { return m_params; }
    int paramCount() const { return m_params.size(); }
    int paramSlots() const;
    bool isForward() const { return m_flags & ForwardFlag; }
    void setForward(bool forward);
    // An external routine is called by name through the function table.
    void setExternal(bool external);
    // Created on first call as a child of the routine's scope (its lookup
    // parent); owned by that scope. Null while the routine has no scope.
    ObjScope* bodyScope();

private:
    FuncObj(const QString& name, const QString& qualifiedName, const TypeRef& resultType,
            const QList<ParamDecl>& params, int flags);

    QString m_qualifiedName;
    ObjScope* m_bodyScope = nullptr; // owned by m_scope
    QList<ParamDecl> m_params;
};

class ClassObj : public NamedObj
{
public:
    // Kind 3, flags 0; the type reference is a fresh one to type.
    ClassObj(const QString& name, TypeDef* type, ClassObj* parentClass);

    // Also creates the member scope on first call: a child of scope whose
    // lookup parent is the base class's member scope, or scope itself.
    void setScope(ObjScope* scope) override;

    ClassObj* parentClass() const { return m_parentClass; }
    ObjScope* classScope() const { return m_classScope; }
    void setType(TypeDef* type);
    // Member scope names (or, when it has none and there is a base, the
    // base's routine names), then the type's lower-cased field names.
    QStringList memberNames() const;

private:
    ClassObj* m_parentClass = nullptr; // not owned
    ObjScope* m_classScope = nullptr;  // owned by the declaring scope
};
