/*
 * Fills a name-to-type map with the built-in types and turns type descriptions back into
 * syntax-tree types. Descriptions are converted recursively: arrays through their element,
 * structures through their fields, and scalars end the descent with a name looked up in the map.
 * The names therefore depend on what is registered at the time of the call, and an unregistered
 * type gets an empty one.
 */
#include "types/TypeMap.h"

#include "ast/AST.h"
#include "types/AttributeKind.h"
#include "types/ConstantFolding.h"
#include "types/TypeDef.h"

namespace {

struct Builtin
{
    const char* name;
    int code;
    int category;
};

// Creation order matters to nobody but is kept fixed.
const Builtin builtinTypes[] = {
    {"int8", TypeDef::Int8, TypeDef::Scalar},
    {"uint8", TypeDef::UInt8, TypeDef::Scalar},
    {"int16", TypeDef::Int16, TypeDef::Scalar},
    {"uint16", TypeDef::UInt16, TypeDef::Scalar},
    {"int32", TypeDef::Int32, TypeDef::Scalar},
    {"uint32", TypeDef::UInt32, TypeDef::Scalar},
    {"int64", TypeDef::Int64, TypeDef::Scalar},
    {"uint64", TypeDef::UInt64, TypeDef::Scalar},
    {"float32", TypeDef::Float32, TypeDef::Scalar},
    {"float64", TypeDef::Float64, TypeDef::Scalar},
    {"bool", TypeDef::Bool, TypeDef::Scalar},
    {"string", TypeDef::String, TypeDef::Scalar},
    {"__string_char", TypeDef::StringChar, TypeDef::Scalar},
    // An address without target type: one int32 slot, i8* natively.
    {"ptr", TypeDef::Ptr, TypeDef::Pointer},
};

AST::ident identNode(const QString& text)
{
    AST::ident id;
    id._ident = text;
    return id;
}

} // namespace

AST::type simpleTypeAst(const QString& name)
{
    AST::simple_type simple;
    simple._ident = identNode(name);
    AST::type t;
    t.set(std::move(simple));
    return t;
}

AST::type arrayTypeAst(qint64 low, qint64 high, const AST::type& element)
{
    AST::array_range range;
    // Marks the low bound as given, so both ends of the range are explicit.
    range._hasLow = true;
    range._boundLow = makeConstantExpr(low);
    range._boundHigh = makeConstantExpr(high);
    AST::array_type array;
    array._array_ranges.append(std::move(range));
    array._type = element;
    AST::type t;
    t.set(std::move(array));
    return t;
}

TypeMap::TypeMap()
{
    addBuiltinTypes();
}

void TypeMap::addBuiltinTypes()
{
    // Each call creates new descriptions, so two maps do not share their built-ins.
    for (const Builtin& b : builtinTypes) {
        const QString name = QString::fromLatin1(b.name);
        insert(name, std::make_shared<TypeDef>(b.code, name, b.category));
    }
}

void TypeMap::reset()
{
    // Drops the map's share of every description. A plain TypeDef pointer taken from the map
    // earlier is left dangling unless another shared pointer still holds the object.
    clear();
    addBuiltinTypes();
}

TypeMap& TypeMap::builtins()
{
    // Looks only for a completely empty map. One that holds a single entry is returned as it is,
    // without refilling.
    if (isEmpty())
        addBuiltinTypes();
    return *this;
}

QString TypeMap::registeredName(const TypeDef* def) const
{
    if (!def)
        return QString();
    // Compares code and name instead of addresses, so an equal copy of a description is found too.
    // The search is linear over the map.
    for (auto it = constBegin(); it != constEnd(); ++it) {
        const TypeDef* entry = it.value().get();
        if (entry && entry->code() == def->code() && entry->name() == def->name())
            return it.key();
    }
    return QString();
}

AST::type TypeMap::typeDefToAst(const TypeDef* def, bool full) const
{
    if (!def)
        return AST::type();
    switch (def->category) {
    case TypeDef::Scalar:
        return simpleTypeAst(registeredName(def));
    case TypeDef::Array:
        // The element is converted in full even inside a field, so a structure used as an array
        // element is spelled out. A missing element gives the empty type.
        return arrayTypeAst(def->lowBound, def->highBound, typeDefToAst(def->fieldTypes.value(0, nullptr), true));
    case TypeDef::Structure: {
        if (!full)
            return simpleTypeAst(registeredName(def));
        AST::class_section section;
        for (int i = 0; i < def->fieldTypes.size(); ++i) {
            const QString fieldName = def->fieldNames.value(i);
            AST::var_decl decl;
            decl._idents.append(identNode(fieldName));
            // Fields are converted with full off: a field of structure type appears by name only,
            // which keeps nested structures from being expanded in place.
            decl._type = typeDefToAst(def->fieldTypes.at(i), false);
            decl._attribute = identNode(attributeKindName(def->attributeOf(fieldName)));
            section._var_decls.append(std::move(decl));
        }
        AST::class_type cls;
        cls._class_ident = identNode(def->name());
        cls._sections.append(std::move(section));
        AST::type t;
        t.set(std::move(cls));
        return t;
    }
    default:
        return AST::type();
    }
}
