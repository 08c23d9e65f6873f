/*
 * Keeps the types and symbols of a script and resolves names while code is generated. Types sit in
 * one list, and two indexes, by name and by structural hash, hold positions in that list, so all
 * three have to change together. A declaration checks for a duplicate, builds the symbol, links it
 * to a scope and hands ownership to a scope. Lookups climb from the current scope, which
 * enterScope and leaveScope move in pairs. Symbols point at types, so reset clears the outermost
 * scope's objects before it deletes the types.
 */
#include "vm/TypeRegistry.h"

#include "ast/CodeMessageList.h"
#include "ast/SourcePosition.h"
#include "vm/ObjScope.h"
#include "vm/RuntimeNode.h"
#include "vm/SymbolObjects.h"

#include <algorithm>

namespace {

struct BuiltinType
{
    int code;
    // Unused entries are null and end the list early. The 32-bit integer row fills all six, so a
    // seventh name needs a larger array.
    const char* names[6]; // the last one given is the type's own name
    int category = TypeDef::Scalar;
};

const BuiltinType builtinTypes[] = {
    {TypeDef::Bool, {"boolean", "bit", "bool"}},
    {TypeDef::Float32, {"float", "single", "float32"}},
    {TypeDef::Float64, {"double", "real", "lreal", "float64"}},
    {TypeDef::Int8, {"char", "sint", "int8"}},
    {TypeDef::UInt8, {"byte", "usint", "uint8"}},
    {TypeDef::Int16, {"smallint", "int16"}},
    {TypeDef::UInt16, {"word", "uint16"}},
    {TypeDef::Int32, {"int", "dint", "integer", "longint", "int32_t", "int32"}},
    {TypeDef::UInt32, {"longword", "uint", "udint", "uint32"}},
    {TypeDef::Int64, {"lint", "int64"}},
    {TypeDef::UInt64, {"qword", "ulint", "uint64"}},
    {TypeDef::String, {"string"}},
    {TypeDef::StringChar, {"__string_char"}},
    // The runtime library's untyped address (its signatures name it), as the
    // native back end has it: one slot, no target type.
    {TypeDef::Ptr, {"ptr"}, TypeDef::Pointer},
};

// How far element and target types take part in the hash; deeper levels
// only make more types share a bucket.
constexpr int HashDepth = 4;

// The shifted seed makes the order of the values count, so the same numbers as swapped bounds
// normally hash differently.
uint mix(uint seed, uint value)
{
    return seed ^ (value + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

// Only what equality implies and what cannot change once a type is
// registered: names are excluded (nameType renames in place) and so are a
// structure's fields (classes get their fields after interning).
uint structuralHash(const TypeDef* type, int depth)
{
    // A missing element type still adds a fixed value, so the walk needs no null checks at its
    // callers.
    if (!type)
        return 0x51ed27u;
    uint hash = mix(qHash(type->typeCode), qHash(type->category));
    hash = mix(hash, qHash(type->lowBound));
    hash = mix(hash, qHash(type->highBound));
    if (type->category == TypeDef::Structure)
        return hash;
    hash = mix(hash, qHash(type->fieldTypes.size()));
    // The type itself is depth 0. An element at depth 4 still adds its code, category, bounds and
    // element count, but its own elements are not visited, which also ends the walk on a chain of
    // types that loops.
    if (depth >= HashDepth)
        return hash;
    for (const TypeDef* element : type->fieldTypes)
        hash = mix(hash, structuralHash(element, depth + 1));
    return hash;
}

} // namespace

// The void type is kept outside m_types, so reset does not delete it and pointers to it stay valid
// as long as the registry lives.
TypeRegistry::TypeRegistry(CodeMessageList* messages)
    : m_outerScope(new ObjScope())
    , m_currentScope(m_outerScope.get())
    , m_messages(messages)
    , m_voidType(new TypeDef(TypeDef::Void, QString(), TypeDef::Scalar))
{
    reset(true);
}

TypeRegistry::~TypeRegistry()
{
    // m_types holds plain pointers, so the types are deleted here by hand, after the outermost
    // scope's objects are gone. The scope tree itself goes last.
    reset(false);
    m_currentScope = nullptr;
    m_outerScope.reset();
}

void TypeRegistry::reset(bool withBuiltins)
{
    completionNames.clear();
    completionReady = false;

    // The idle scopes stay (they may still be looked at) but lose their
    // objects, which would otherwise keep pointing at the deleted types.
    m_outerScope->clearObjects(true);
    m_currentScope = m_outerScope.get();
    m_scopeStack.clear();

    qDeleteAll(m_types);
    m_types.clear();
    // Both indexes store positions in m_types; an entry left over would point at whichever type
    // takes that position next.
    m_typeIndex.clear();
    m_internIndex.clear();

    if (withBuiltins)
        addBuiltins();
}

void TypeRegistry::addBuiltins()
{
    for (const BuiltinType& builtin : builtinTypes) {
        QString ownName;
        for (const char* name : builtin.names) {
            if (!name)
                break;
            ownName = QString::fromLatin1(name);
            // The type is not appended yet, so size() is the position it is about to get. For the
            // first row after a reset, boolean, bit and bool all map to position 0, and the last
            // of them, bool, becomes the own name.
            m_typeIndex.insert(ownName, m_types.size());
        }
        appendType(new TypeDef(builtin.code, ownName, builtin.category));
    }
}

void TypeRegistry::appendType(TypeDef* type)
{
    // The hash is taken once, here. Bounds or element types of a non-structure type must not
    // change afterwards, or internType would look for it under another hash.
    m_internIndex.insert(structuralHash(type, 0), m_types.size());
    m_types.append(type);
}

void TypeRegistry::reportError(const QString& text)
{
    if (m_messages)
        m_messages->addError(SourcePosition(), text);
}

// ---- Declarations ----

bool TypeRegistry::checkDuplicate(const QString& name)
{
    // The search climbs the whole lookup chain, so a name from an enclosing scope is refused too,
    // not just one from the same scope. An empty name finds nothing and passes.
    if (!find(name))
        return true;
    reportError(QStringLiteral("Duplicate ident: %1").arg(name));
    return false;
}

ClassObj* TypeRegistry::declareClass(const QString& name, const TypeRef& typeRef, const QString& baseClassName)
{
    if (!checkDuplicate(name))
        return nullptr;
    const QString lowerName = name.toLower();
    const QString lowerBase = baseClassName.toLower();

    ClassObj* baseClass = nullptr;
    if (!lowerBase.isEmpty()) {
        NamedObj* found = find(lowerBase);
        // The name may belong to a variable or routine, so the kind is checked as well; such a
        // name is reported just like an unknown one.
        baseClass = found && found->kind() == NamedObj::Class ? dynamic_cast<ClassObj*>(found) : nullptr;
        if (!baseClass) {
            reportError(QStringLiteral("Undefined parent name: %1").arg(lowerBase));
            return nullptr;
        }
    }

    auto object = std::make_unique<ClassObj>(lowerName, typeRef.def(), baseClass);
    // Attaching creates the member scope, under the base's where there is one, so methods can be
    // declared on the class as soon as it is returned.
    object->setScope(m_currentScope);
    return static_cast<ClassObj*>(m_currentScope->addObject(std::move(object)));
}

VarObj* TypeRegistry::declareExternal(const QString& name, const TypeRef& typeRef, quint8 flags)
{
    if (!checkDuplicate(name))
        return nullptr;
    std::unique_ptr<VarObj> variable = VarObj::createExternal(name, typeRef, flags);
    variable->setScope(m_currentScope);
    return m_outerScope->addVariable(std::move(variable));
}

VarObj* TypeRegistry::declareLocal(const QString& name, const TypeRef& typeRef, quint8 flags)
{
    if (!checkDuplicate(name))
        return nullptr;
    // The offset is the scope's size before this variable joins it, so it has to be read ahead of
    // addVariable.
    std::unique_ptr<VarObj> variable =
        VarObj::createLocal(name, typeRef, m_currentScope->size(), typeRef.slotCount(), flags);
    variable->setScope(m_currentScope);
    return m_currentScope->addVariable(std::move(variable));
}

VarObj* TypeRegistry::declareRetained(const QString& name, const TypeRef& typeRef)
{
    if (!checkDuplicate(name))
        return nullptr;
    std::unique_ptr<VarObj> variable = VarObj::createRetained(name, typeRef, 0);
    variable->setScope(m_currentScope);
    return m_currentScope->addVariable(std::move(variable));
}

// A routine may be declared forward once and completed once. A forward declaration followed by the
// body returns the same object with its forward mark cleared; a second forward, or anything after
// a complete routine, returns null without a message.
FuncObj* TypeRegistry::declareFunction(ClassObj* owner, const FuncSignature& signature, bool forward)
{
    ObjScope* target = owner ? owner->classScope() : m_currentScope;
    if (!target)
        return nullptr; // a class never attached to a scope has no members
    const QString prefix = owner ? owner->lowerName() + QLatin1Char('@') : QString();
    const QString lowerName = signature.name.toLower();

    if (auto* existing = dynamic_cast<FuncObj*>(target->find(lowerName, NamedObj::Routine))) {
        // Only the body of a forward declaration may follow it; the caller
        // reports a repeated complete routine.
        if (!existing->isForward() || forward)
            return nullptr;
        // The object keeps the parameters and result type of its forward declaration; those in the
        // new signature are not read.
        existing->setForward(false);
        existing->setScope(target);
        return existing;
    }

    if (!checkDuplicate(lowerName))
        return nullptr;

    // An empty result type name resolves to void, which is how a routine without a result gets its
    // type.
    const TypeRef resultType =
        signature.resultType.isValid() ? signature.resultType : TypeRef(findType(signature.resultTypeName));

    QList<ParamDecl> params;
    params.reserve(signature.params.size());
    for (const ParamDecl& declared : signature.params) {
        ParamDecl param = declared;
        if (declared.typeRef.isValid()) {
            // A by-reference declaration adds the mark, but its absence does not clear a mark the
            // given type reference already carries.
            if (declared.byReference)
                param.typeRef.setByReference(true);
            params.append(param);
            continue;
        }
        // An unknown type name gives void rather than null, so named can be used below without a
        // check.
        TypeDef* named = findType(declared.typeName);
        param.typeRef = TypeRef(named);
        param.typeRef.setByReference(declared.byReference);
        if (named->isBasicScalar()) {
            if (declared.elementCount > 0) {
                // Coded as the arrays of declared types are, so that the two
                // are one type.
                TypeDef array(TypeDef::Void, QString(), TypeDef::Array);
                array.lowBound = 0;
                // A count of 10 gives bounds 0 to 9. The count is widened before the subtraction
                // because the bounds are 64-bit.
                array.highBound = qint64(declared.elementCount) - 1;
                array.fieldTypes.append(named);
                param.typeRef.setDef(internType(array, true));
                // An array parameter is passed by reference even when the declaration did not ask
                // for it.
                param.typeRef.setByReference(true);
            } else {
                // Looked up by code without a name, so parameters written with different names of
                // one scalar type share the same registered type.
                const TypeDef scalar(named->code(), QString(), TypeDef::Scalar);
                param.typeRef.setDef(internType(scalar, true));
            }
        }
        params.append(param);
    }

    std::unique_ptr<FuncObj> routine = FuncObj::create(signature.name, prefix + lowerName, resultType, params,
                                                       forward ? NamedObj::ForwardFlag : 0);
    auto* added = static_cast<FuncObj*>(target->addObject(std::move(routine)));
    // The link to target is what later lets bodyScope create the routine's own scope beneath it.
    added->setScope(target);
    return added;
}

// ---- Scopes ----

void TypeRegistry::enterScope(ObjScope* scope)
{
    // The scope in force is saved first, so leaveScope can return to it even when the new scope is
    // not its child, as with a class's member scope.
    m_scopeStack.append(m_currentScope);
    m_currentScope = scope ? scope : m_currentScope->createChild();
}

void TypeRegistry::leaveScope()
{
    // An unbalanced leave keeps the outermost scope current.
    if (m_scopeStack.isEmpty())
        return;
    m_currentScope = m_scopeStack.takeLast();
}

// ---- Lookups ----

NamedObj* TypeRegistry::find(const QString& name, ObjScope* start) const
{
    if (name.isEmpty())
        return nullptr;
    const QString lowerName = name.toLower();
    // Inside method Start of class Motor with base Device, the order is Start's body, Motor's
    // members, Device's members, then the scope that declares Device. The nearest match wins
    // whatever its kind.
    for (const ObjScope* scope = start ? start : m_currentScope; scope; scope = scope->parent()) {
        if (NamedObj* object = scope->find(lowerName))
            return object;
    }
    return nullptr;
}

ClassObj* TypeRegistry::findClass(const QString& name) const
{
    NamedObj* object = find(name);
    return object && object->kind() == NamedObj::Class ? dynamic_cast<ClassObj*>(object) : nullptr;
}

FuncObj* TypeRegistry::findFunction(const QString& name, ObjScope* start) const
{
    // The kind is tested after the search, so a nearer variable of the same name hides a routine
    // further out and the result is null.
    NamedObj* object = find(name, start);
    return object && object->kind() == NamedObj::Routine ? dynamic_cast<FuncObj*>(object) : nullptr;
}

VarObj* TypeRegistry::findVariable(const QString& name, ObjScope* start) const
{
    NamedObj* object = find(name, start);
    return object && object->kind() == NamedObj::Variable ? dynamic_cast<VarObj*>(object) : nullptr;
}

VarObj* TypeRegistry::findSelf() const
{
    if (!m_currentScope)
        return nullptr;
    // Only this scope is asked, so a self variable in an enclosing scope is not picked up.
    return dynamic_cast<VarObj*>(m_currentScope->find(QStringLiteral("self"), NamedObj::Variable));
}

TypeDef* TypeRegistry::findType(const QString& name) const
{
    if (name.isEmpty())
        return m_voidType.get();
    // An unknown name gives position -1, for which value() returns the null default instead of
    // reading out of range.
    const int position = m_typeIndex.value(name.toLower(), -1);
    TypeDef* type = m_types.value(position, nullptr);
    return type ? type : m_voidType.get();
}

// ---- Types ----

TypeDef* TypeRegistry::internType(const TypeDef& type, bool append)
{
    // The first registered equal type: candidates of the same hash, in
    // registration order.
    QList<int> candidates = m_internIndex.values(structuralHash(&type, 0));
    // QMultiHash does not return positions in ascending order. The lowest must win, so that equal
    // types keep resolving to the same pointer.
    std::sort(candidates.begin(), candidates.end());
    for (int position : candidates) {
        TypeDef* registered = m_types.value(position, nullptr);
        // An equal hash is only a hint: structures with the same code and bounds share one
        // whatever their fields, so the full comparison decides.
        if (registered && registered->equals(&type))
            return registered;
    }
    // A caller can thus ask whether a type exists, by comparing the result with voidType(),
    // without registering it.
    if (!append)
        return m_voidType.get();
    // The argument may be a local object, like the array built in declareFunction, so the registry
    // keeps a copy of its own.
    auto* copy = new TypeDef(type);
    appendType(copy);
    return copy;
}

bool TypeRegistry::nameType(TypeDef* type, const QString& name)
{
    // Found by address, not by structure. A type that is not registered, void included, is left
    // unchanged and the result is still true.
    const int position = m_types.indexOf(type);
    if (position < 0)
        return true;
    const QString lowerName = name.toLower();
    type->typeName = lowerName;
    // Names the type had before stay in the index and still lead to it. A name that belonged to
    // another type now leads to this one.
    m_typeIndex.insert(lowerName, position);
    return true;
}

void TypeRegistry::aliasType(TypeDef* type, const QString& name)
{
    const int position = m_types.indexOf(type);
    if (position >= 0)
        m_typeIndex.insert(name.toLower(), position);
}

// ---- Runtime value tree ----

namespace {

void appendVariableRow(RuntimeNode& node, const VarObj& variable, const TypeDef& voidType)
{
    auto* row = new RuntimeNode(&node);
    row->name = variable.lowerName();
    row->valueText = variable.valueText();
    const TypeDef* type = variable.typeRef().def();
    // A variable without a type still gets a row, filled as void, so the rows keep matching the
    // variables one to one.
    row->fillFromType(type ? *type : voidType);
    node.children.append(row);
}

} // namespace

void TypeRegistry::fillRuntimeModel(RuntimeNode& node) const
{
    for (const VarObj* variable : m_outerScope->externals())
        appendVariableRow(node, *variable, *m_voidType);
}

void TypeRegistry::fillRuntimeModelScope(RuntimeNode& node, ObjScope* scope) const
{
    if (!scope)
        return;
    for (NamedObj* object : scope->objects()) {
        // A scope's object list mixes variables with routines and classes, hence the test of the
        // kind before the storage flags.
        if (object->kind() != NamedObj::Variable || object->isExternal() || object->isRetained())
            continue;
        if (const auto* variable = dynamic_cast<const VarObj*>(object))
            appendVariableRow(node, *variable, *m_voidType);
    }
}
