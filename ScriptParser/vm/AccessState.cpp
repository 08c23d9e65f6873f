/*
 * Tracks what an access expression designates while its parts are handled one by one. resolve()
 * turns a name into a variable, routine or field, and the steps for member, index, address,
 * dereference and call then replace the current item by the next one. Each step starts from
 * typeRef(), the type of the current item, so the steps must be made in source order. A structure
 * type also brings its class along, which enterMember() needs to search methods. Variables,
 * routines, classes and the registry are borrowed and must outlive the state.
 */
#include "vm/AccessState.h"

#include "vm/ObjScope.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"

#include <limits>

namespace {

// Limits the bound instead of cutting off its high bits: 4294967297 becomes 2147483647, where a
// plain cast would give 1.
qint32 clampToInt32(qint64 value)
{
    if (value > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (value < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return qint32(value);
}

// Null and void both count as no usable type, which lets the steps fail before they change the
// state.
bool isUsable(const TypeDef* type)
{
    return type && !type->isVoid();
}

} // namespace

AccessState::AccessState(TypeRegistry* registry)
    : m_registry(registry)
{
}

void AccessState::setObject(ClassObj* cls)
{
    m_objectClass = cls;
    m_memberStep = false;
    if (!cls || !m_registry)
        return;
    // Looked up in the registry's current scope, so that scope has to be entered before this call.
    m_selfVariable = m_registry->findSelf();
    m_variable = m_selfVariable;
    m_fieldOwner = m_selfVariable ? m_selfVariable->typeRef().def() : nullptr;
}

void AccessState::setTypeOnly(const TypeRef& type)
{
    m_kind = TypeOnly;
    m_type = type;
    resolveClass();
}

// The common end of the field, index, address, dereference and call steps. The variable or routine
// stays stored, but typeRef() no longer reads it once the kind is TypedValue.
void AccessState::becomeTyped(TypeDef* type)
{
    m_kind = TypedValue;
    m_type = TypeRef(type);
    resolveClass();
}

// findFunction follows the member scope's lookup chain out into the declaring
// scopes; only routines of the class or of its bases are its methods.
bool AccessState::isMethodOfObject(const FuncObj* function) const
{
    // A global routine can be found through the class scope as well. Rejecting it here lets
    // resolve() reach it later as a plain function instead of calling it as a method.
    for (const ClassObj* owner = m_objectClass; owner; owner = owner->parentClass()) {
        if (owner->classScope() && function->scope() == owner->classScope())
            return true;
    }
    return false;
}

// Declared in the scopes from the current one out to the one holding "self".
bool AccessState::isInRoutine(const VarObj* variable) const
{
    // Needs a self variable, which resolve() checks first. The scope that holds it is still
    // searched, and the walk stops there, so globals do not hide members.
    const ObjScope* outer = m_selfVariable->scope();
    for (const ObjScope* scope = m_registry->currentScope(); scope; scope = scope->parent()) {
        if (variable->scope() == scope)
            return true;
        if (scope == outer)
            break;
    }
    return false;
}

// The order of the searches decides which name wins: locals of the method, methods, fields, other
// variables, functions, and last the retained variables of the routine. The flags leave out single
// searches. When nothing is found, the current item is unchanged.
bool AccessState::resolve(const QString& name, int flags)
{
    if (!m_registry || name.isEmpty())
        return false;

    // The method's own parameters and locals come before the members.
    if ((flags & FindVariable) && (flags & (FindMethod | FindField)) && !m_memberStep && m_selfVariable) {
        VarObj* variable = m_registry->findVariable(name);
        if (variable && variable != m_selfVariable && isInRoutine(variable)) {
            m_kind = Variable;
            m_variable = variable;
            resolveClass();
            return true;
        }
    }

    if ((flags & FindMethod) && m_objectClass && m_objectClass->classScope()) {
        FuncObj* method = m_registry->findFunction(name, m_objectClass->classScope());
        if (method && isMethodOfObject(method)) {
            m_kind = Method;
            m_function = method;
            m_called = false;
            resolveClass();
            return true;
        }
    }

    if ((flags & FindField) && resolveField(name))
        return true;

    if (flags & FindVariable) {
        if (VarObj* variable = m_registry->findVariable(name)) {
            m_kind = Variable;
            m_variable = variable;
            resolveClass();
            return true;
        }
    }

    if (flags & FindFunction) {
        if (FuncObj* function = m_registry->findFunction(name)) {
            m_kind = Function;
            m_function = function;
            m_called = false;
            resolveClass();
            return true;
        }
    }

    if ((flags & FindQualifiedField) && m_routine) {
        // Retained variables are stored as fields under the routine's name: in a routine "count",
        // the name "Total" is looked up as "count.total".
        const QString qualified = m_routine->lowerName() + QLatin1Char('.') + name.toLower();
        if (resolveField(qualified))
            return true;
        // After a member step the fields belong to another value: a slot of
        // "self" would address the wrong storage.
        TypeDef* selfType = m_selfVariable ? m_selfVariable->typeRef().def() : nullptr;
        // If self already owns the searched fields, the lookup above has covered it and is not
        // repeated.
        if (!m_memberStep && selfType && selfType != m_fieldOwner) {
            TypeDef* fieldType = selfType->fieldType(qualified);
            if (isUsable(fieldType)) {
                m_fieldSlot = selfType->fieldSlot(qualified);
                becomeTyped(fieldType);
                return true;
            }
        }
    }
    return false;
}

bool AccessState::resolveField(const QString& name)
{
    if (!m_fieldOwner || name.isEmpty())
        return false;
    TypeDef* fieldType = m_fieldOwner->fieldType(name);
    if (!isUsable(fieldType))
        return false;
    // The slot is the field's position in the owner, so it must be read from the owner and not
    // from the field's type.
    m_fieldSlot = m_fieldOwner->fieldSlot(name);
    becomeTyped(fieldType);
    return true;
}

void AccessState::resolveClass()
{
    // Cleared first so that a type that is not a structure cannot keep the class of the previous
    // item.
    m_cls = nullptr;
    if (!m_registry)
        return;
    const TypeDef* type = typeRef().def();
    if (type && type->isStruct())
        m_cls = m_registry->findClass(type->name());
}

bool AccessState::enterMember()
{
    if (m_kind == Nothing || m_kind == Function)
        return false;
    // The order matters here: type and class of the current item become the place to search before
    // m_cls is cleared. In a.b.c, the step after b makes the fields of b's type the ones searched
    // for c.
    m_fieldOwner = typeRef().def();
    m_objectClass = m_cls;
    m_fieldSlot = 0;
    m_cls = nullptr;
    m_memberStep = true;
    return true;
}

bool AccessState::takeCallResult()
{
    m_reference = false;
    m_called = true;
    // A routine without a valid result type stays the current item and is only marked as called.
    if (m_function) {
        const TypeRef result = m_function->typeRef();
        if (result.isValid())
            becomeTyped(result.def());
    }
    return true;
}

bool AccessState::index()
{
    const TypeDef* type = typeRef().def();
    if (!type || !type->isArray() || type->fieldTypes.isEmpty())
        return false;
    TypeDef* element = type->fieldTypes.first();
    if (!isUsable(element))
        return false;
    // For array[5..9] this keeps 5, since the element type that becomes current no longer knows
    // the bound.
    m_lowBound = clampToInt32(type->lowBound);
    becomeTyped(element);
    return true;
}

bool AccessState::indexString()
{
    if (!m_registry)
        return false;
    const TypeDef* type = typeRef().def();
    if (!type || type->category != TypeDef::Scalar || type->code() != TypeDef::String)
        return false;
    // Strings have no element entry, so the character type is fetched by its registered name.
    TypeDef* character = m_registry->findType(QStringLiteral("__string_char"));
    if (!isUsable(character))
        return false;
    becomeTyped(character);
    return true;
}

bool AccessState::takeAddress()
{
    if (!m_registry)
        return false;
    const TypeRef current = typeRef();
    // A literal has no storage whose address could be taken.
    if (current.isLiteral || !current.def())
        return false;
    TypeDef pointer(TypeDef::Void, QString(), TypeDef::Pointer);
    pointer.fieldTypes.append(current.def());
    // The description built above is local and ends with this call, so the state must keep the one
    // the registry returns.
    TypeDef* interned = m_registry->internType(pointer, true);
    if (!isUsable(interned))
        return false;
    becomeTyped(interned);
    // The reference on the stack is now the pointer's value itself: passed
    // by value it must not be dereferenced.
    m_reference = false;
    return true;
}

bool AccessState::dereference()
{
    const TypeDef* type = typeRef().def();
    // Requires exactly one target, so an untyped pointer, which lists none, cannot be
    // dereferenced.
    if (!type || !type->isPointer() || type->fieldTypes.size() != 1)
        return false;
    TypeDef* target = type->fieldTypes.first();
    if (!isUsable(target))
        return false;
    becomeTyped(target);
    return true;
}

TypeRef AccessState::typeRef() const
{
    TypeRef result;
    switch (m_kind) {
    case Variable:
        if (m_variable)
            result = m_variable->typeRef();
        break;
    case Function:
    case Method:
        if (m_function)
            result = m_function->typeRef();
        break;
    case TypeOnly:
    case TypedValue:
        result = m_type;
        break;
    default:
        break;
    }
    // Falls back to void so that callers normally get a description. Without a registry it stays
    // null, which is why the steps test for it.
    if (!result.def() && m_registry)
        result = TypeRef(m_registry->voidType());
    // The state's own flag replaces whatever the stored type says about being a reference.
    result.byReference = m_reference;
    return result;
}
