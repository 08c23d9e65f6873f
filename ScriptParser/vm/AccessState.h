#pragma once

// Resolution state of one access in the VM back end: what a name and its
// chain of accessors (member, index, dereference, address, call) designate so
// far. The code generator keeps a copy with every lowered primary so a later
// access (a with context) can continue from it.

#include "types/TypeDef.h"

#include <QString>

class ClassObj;
class FuncObj;
class TypeRegistry;
class VarObj;

class AccessState
{
public:
    enum Kind {
        Nothing = 0,
        Variable = 1,
        Function = 2,
        Method = 3,
        TypeOnly = 4,
        TypedValue = 5
    };

    // Bits of the resolve mask.
    enum ResolveFlag {
        FindVariable = 0x02,
        FindFunction = 0x04,
        FindField = 0x08,
        FindMethod = 0x10,
        FindQualifiedField = 0x20, // "<function>.<name>": retained variables of methods
        FindAll = 0x3E,
        FindMembers = 0x38
    };

    // Without a registry nothing resolves and every step fails.
    explicit AccessState(TypeRegistry* registry = nullptr);

    // The class whose methods are searched; with a class, "self" of the
    // current scope supplies the fields.
    void setObject(ClassObj* cls);
    // The routine being compiled.
    void setFunction(FuncObj* function) { m_routine = function; }
    // A type named where a value may stand.
    void setTypeOnly(const TypeRef& type);

    bool resolve(const QString& name, int flags);
    bool resolveField(const QString& name);
    void resolveClass();

    // Continue with the members of the current value.
    bool enterMember();
    bool takeCallResult();
    bool index();
    bool indexString();
    bool takeAddress();
    bool dereference();

    // The type of the current item; byReference is the reference flag.
    TypeRef typeRef() const;
    bool isCallable() const { return m_kind == Function || m_kind == Method; }
    bool isData() const { return m_kind == Variable || m_kind == TypeOnly || m_kind == TypedValue; }

    int kind() const { return m_kind; }
    VarObj* selfVariable() const { return m_selfVariable; }
    ClassObj* objectClass() const { return m_objectClass; }
    TypeDef* fieldOwner() const { return m_fieldOwner; }
    ClassObj* cls() const { return m_cls; }
    int fieldSlot() const { return m_fieldSlot; }
    int lowBound() const { return m_lowBound; }
    bool reference() const { return m_reference; }
    bool called() const { return m_called; }
    VarObj* variable() const { return m_variable; }
    FuncObj* function() const { return m_function; }
    TypeRef type() const { return m_type; }
    TypeRegistry* registry() const { return m_registry; }

private:
    bool isMethodOfObject(const FuncObj* function) const;
    bool isInRoutine(const VarObj* variable) const;
    void becomeTyped(TypeDef* type);

    qint32 m_kind = Nothing;
    VarObj* m_selfVariable = nullptr; // not owned; supplies implicit members
    ClassObj* m_objectClass = nullptr; // not owned; its methods are searched
    TypeDef* m_fieldOwner = nullptr;   // not owned; its fields are searched
    ClassObj* m_cls = nullptr;         // not owned; class of the resolved structure type
    qint32 m_fieldSlot = -1;
    qint32 m_lowBound = 0;
    bool m_reference = true;
    bool m_called = false;
    // Set by enterMember: the fields searched belong to another value than "self".
    bool m_memberStep = false;
    VarObj* m_variable = nullptr;  // not owned
    FuncObj* m_function = nullptr; // not owned; the routine or method resolved
    FuncObj* m_routine = nullptr;  // not owned; the routine being compiled
    TypeRef m_type;
    TypeRegistry* m_registry = nullptr; // not owned
};
