/*
 * Builds the symbols a script declares and answers questions about their place and size. The
 * factories record how a variable is stored in its flags and address; setScope then links the
 * object to a scope. That link must come first: without it level gives 0 and a routine gets no
 * body scope, while a class has no member scope to take methods or to serve as lookup parent for
 * derived classes.
 */
#include "vm/SymbolObjects.h"

#include "vm/ObjScope.h"

#include <climits>

NamedObj::NamedObj(const QString& name, const TypeRef& typeRef, int flags, int kind)
    : m_lowerName(name.toLower())
    , m_name(name)
    , m_typeRef(typeRef)
    , m_flags(flags)
    , m_kind(kind)
{
}

NamedObj::~NamedObj() = default;

void NamedObj::setScope(ObjScope* scope)
{
    m_scope = scope;
}

int NamedObj::slotCount() const
{
    return m_typeRef.slotCount();
}

// In a scope of depth 1 a variable is at level 1 and a routine at level 2, since the routine's
// body lies one deeper.
int NamedObj::level() const
{
    if (!m_scope)
        return 0;
    return m_scope->depth() + (m_kind == Routine ? 1 : 0);
}

// ---- VarObj ----

VarObj::VarObj(const QString& name, const TypeRef& typeRef, int flags, int address, int size)
    : NamedObj(name, typeRef, flags, Variable)
    , m_address(address)
    , m_size(size)
{
}

std::unique_ptr<VarObj> VarObj::createExternal(const QString& name, const TypeRef& typeRef, quint8 flagsByte)
{
    // The byte moves above the two low bits, which hold the retained and external marks: byte 3
    // gives 3 * 4 + 2 = 14.
    return std::unique_ptr<VarObj>(new VarObj(name, typeRef, int(flagsByte) * 4 + ExternalFlag, -1, 0));
}

std::unique_ptr<VarObj> VarObj::createLocal(const QString& name, const TypeRef& typeRef, int offset, int size,
                                            quint8 flagsByte)
{
    return std::unique_ptr<VarObj>(new VarObj(name, typeRef, int(flagsByte) * 4, offset, size));
}

std::unique_ptr<VarObj> VarObj::createRetained(const QString& name, const TypeRef& typeRef, int index)
{
    return std::unique_ptr<VarObj>(new VarObj(name, typeRef, RetainedFlag, index, 0));
}

// ---- FuncObj ----

FuncObj::FuncObj(const QString& name, const QString& qualifiedName, const TypeRef& resultType,
                 const QList<ParamDecl>& params, int flags)
    : NamedObj(name, resultType, flags, Routine)
    , m_qualifiedName(qualifiedName)
    , m_params(params)
{
}

std::unique_ptr<FuncObj> FuncObj::create(const QString& name, const QString& qualifiedName,
                                         const TypeRef& resultType, const QList<ParamDecl>& params, int flags)
{
    return std::unique_ptr<FuncObj>(new FuncObj(name, qualifiedName, resultType, params, flags));
}

int FuncObj::paramSlots() const
{
    // Summed in 64 bits and capped, so two parameters of 2000000000 slots give INT_MAX instead of
    // a wrapped negative count.
    qint64 total = 0;
    for (const ParamDecl& param : m_params)
        total += param.typeRef.slotCount();
    return total > INT_MAX ? INT_MAX : int(total);
}

void FuncObj::setForward(bool forward)
{
    if (forward)
        m_flags |= ForwardFlag;
    else
        m_flags &= ~ForwardFlag;
}

void FuncObj::setExternal(bool external)
{
    if (external)
        m_flags |= ExternalFlag;
    else
        m_flags &= ~ExternalFlag;
}

ObjScope* FuncObj::bodyScope()
{
    // A null result is not remembered, so a call before setScope does no harm to a later one. Once
    // created, the body scope stays the same even if the routine's scope changes.
    if (!m_bodyScope && m_scope)
        m_bodyScope = m_scope->createChild(m_scope);
    return m_bodyScope;
}

// ---- ClassObj ----

ClassObj::ClassObj(const QString& name, TypeDef* type, ClassObj* parentClass)
    : NamedObj(name, TypeRef(type), 0, Class)
    , m_parentClass(parentClass)
{
}

void ClassObj::setScope(ObjScope* scope)
{
    NamedObj::setScope(scope);
    // A repeated call moves the scope link but keeps the first member scope, and with it the
    // members already declared.
    if (m_classScope || !scope)
        return;
    // Member lookups go through the base classes before the declaring scope.
    ObjScope* lookupParent = m_parentClass && m_parentClass->classScope() ? m_parentClass->classScope() : scope;
    m_classScope = scope->createChild(lookupParent);
}

void ClassObj::setType(TypeDef* type)
{
    m_typeRef = TypeRef(type);
}

QStringList ClassObj::memberNames() const
{
    QStringList names;
    if (m_classScope) {
        names = m_classScope->names();
        // The base's member scope is the lookup parent; it outlives the base
        // class object itself, so read it from there.
        ObjScope* lookupParent = m_classScope->parent();
        // Without a base the lookup parent is the declaring scope, whose routines are not members;
        // the comparison keeps them out.
        if (names.isEmpty() && lookupParent && lookupParent != m_scope)
            names = lookupParent->functionNames();
    }
    if (const TypeDef* type = m_typeRef.def()) {
        for (const QString& field : type->fieldNames)
            names.append(field.toLower());
    }
    return names;
}
