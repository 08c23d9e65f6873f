/*
 * Turns type nodes of the syntax tree into registered types, and checks declared structures and
 * assignment targets. resolveType dispatches on the node kind; array and pointer types call it
 * again for their element or target, so nested types are built from the inside out. Errors go to
 * the shared message list and yield the void type, which lets callers carry on without a null
 * check.
 */
#include "native/LLVMTypeResolver.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "types/AttributeKind.h"
#include "types/ConstantFolding.h"

#include <llvm/IR/Type.h>

namespace {

// Above this many scalar slots a structure cannot be addressed by the
// controller; from the warning limit on it is close to that.
constexpr int kElementCountLimit = 65535;
constexpr int kElementCountWarning = 60000;

// Indexed by the node's variant index minus 3. The pointer_type slot only keeps the positions
// aligned, since pointers are resolved before the table is consulted.
const char* const kUnsupportedKinds[] = {"set_type", "file_type", "pointer_type", "subrange_type",
                                         "enum_type", "function_type"};

} // namespace

LLVMTypeResolver::LLVMTypeResolver(CodeMessageList* messages, SymbolTable* symbols, CodeGeneratorLLVM* generator)
    : m_messages(messages), m_symbols(symbols), m_generator(generator)
{
}

TypeRef LLVMTypeResolver::voidRef() const
{
    return TypeRef(m_symbols->voidType());
}

TypeRef LLVMTypeResolver::namedType(const char* name) const
{
    return TypeRef(m_symbols->findType(QLatin1String(name)));
}

TypeRef LLVMTypeResolver::resolveType(const AST::type& node)
{
    if (const auto* simple = node.getIf<AST::simple_type>())
        return simpleType(*simple);
    if (const auto* array = node.getIf<AST::array_type>())
        return arrayType(*array);
    if (const auto* pointer = node.getIf<AST::pointer_type>())
        return pointerType(*pointer);
    if (const auto* classNode = node.getIf<AST::class_type>())
        return classType(*classNode);
    // Kind 5, the pointer, has been handled above. Kind 6, for example, reads entry 3 and reports
    // "subrange_type is not implemented!". Any other kind gives void without a message.
    const int kind = node.which();
    if (kind == 3 || kind == 4 || (kind >= 6 && kind <= 8)) {
        m_messages->addError(node.position, QStringLiteral("%1 is not implemented!")
                                                .arg(QLatin1String(kUnsupportedKinds[kind - 3])));
    }
    return voidRef();
}

TypeRef LLVMTypeResolver::simpleType(const AST::simple_type& node)
{
    // A name that resolves to void counts as undefined too. The error is placed at the identifier
    // when its position is known, otherwise at the whole node.
    TypeDef* type = m_symbols->findType(node._ident._ident);
    if (!type || type->isVoid()) {
        const SourcePosition at = node._ident.position.isUnknown() ? node.position : node._ident.position;
        m_messages->addError(at, QStringLiteral("Undefined type"));
        return voidRef();
    }
    return TypeRef(type);
}

TypeRef LLVMTypeResolver::arrayType(const AST::array_type& node)
{
    TypeDef array(TypeDef::Void, QString(), TypeDef::Array);
    if (node._array_ranges.size() != 1) {
        m_messages->addError(node.position, QStringLiteral("Arrays with dimension other than 1 not supported"));
        return voidRef();
    }
    const AST::array_range& range = node._array_ranges.first();
    qint64 high = 0;
    if (!evalConstantInt64(range._boundHigh, high)) {
        m_messages->addError(node.position, QStringLiteral("Arrays should have integral dimension"));
        return voidRef();
    }
    // The lower bound is optional and stays 0 when not written: an upper bound of 9 alone gives
    // array[0..9].
    qint64 low = 0;
    if (range._hasLow && !evalConstantInt64(range._boundLow, low)) {
        m_messages->addError(node.position, QStringLiteral("Arrays should have integral dimensions"));
        return voidRef();
    }
    array.highBound = high;
    array.lowBound = low;
    // An unknown element type is reported and leaves an array of void.
    TypeDef* element = resolveType(node._type).def();
    if (!element)
        element = m_symbols->voidType();
    // Bounds and element name are all part of the type name, because the registry compares names
    // first; arrays differing in any of them must not share a name.
    array.typeName = QStringLiteral("array[%1..%2] of %3").arg(low).arg(high).arg(element->name());
    array.fieldTypes.append(element);
    return TypeRef(m_symbols->registerType(&array, true));
}

TypeRef LLVMTypeResolver::pointerType(const AST::pointer_type& node)
{
    TypeDef pointer(TypeDef::Void, QString(), TypeDef::Pointer);
    TypeDef* target = resolveType(node._type).def();
    if (!target)
        target = m_symbols->voidType();
    // The registry tells types apart by name first: a pointer is named after
    // its target, like the address-of types, so pointers to different
    // targets never clash.
    pointer.typeName = QStringLiteral("pointer_") + target->name();
    pointer.fieldTypes.append(target);
    return TypeRef(m_symbols->registerType(&pointer, true));
}

void LLVMTypeResolver::checkDeclaredType(const QString& name, TypeDef* type, const SourcePosition& at)
{
    llvm::Type* native = type ? type->llvmType() : nullptr;
    if (!native || !native->isStructTy()) {
        m_messages->addError(at, QStringLiteral("Error compile type ") + name);
        return;
    }
    // A count up to 60000 passes silently, 60001 to 65535 gives a warning, and 65536 or more is an
    // error.
    const int count = type->valueCount();
    if (count <= kElementCountWarning)
        return;
    const QString text = QStringLiteral("Structure ") + name + QStringLiteral(" element count(max 65535) too big ")
                         + QString::number(count);
    if (count > kElementCountLimit)
        m_messages->addError(at, text);
    else
        m_messages->addWarning(at, text);
}

// Walks the accessors of the left side from left to right, so a readonly member anywhere on the
// path blocks the assignment, not just the last one. A left side without accessors, or one that is
// no primary, passes.
bool LLVMTypeResolver::checkLeftSideWritable(const AST::assignmentst& assignment, LLVMTypeResolver* resolver,
                                             const QMap<QString, LLVMSym*>& classMap, CodeMessageList* messages)
{
    Q_UNUSED(classMap);
    const auto* left = assignment._left.getIf<AST::primary>();
    if (!left || left->_accessors.isEmpty() || !resolver)
        return true;
    // A left side whose type cannot be determined passes as well; true therefore means only that
    // no readonly member was found.
    if (!resolver->primaryType(*left).isValid())
        return true;

    // Each member is looked up in the type of the value it is taken from,
    // whatever the structure: a class, an imported structure or a record.
    AST::primary prefix(*left);
    // The prefix holds the part of the path already walked. For a.b.uid it is a when b is looked
    // up, and a.b when uid is.
    prefix._accessors.clear();
    for (const AST::primary_accessor& accessor : left->_accessors) {
        if (const auto* access = accessor.getIf<AST::access_expr>()) {
            const TypeDef* owner = resolver->primaryType(prefix).def();
            // Searches the structure first and then its parents, stopping at the nearest one that
            // has the field, so a redeclared member hides the attribute of an inherited one. The
            // depth limit of 64 ends the walk even if the parent chain were circular.
            for (int depth = 0; owner && owner->isStruct() && depth < 64; owner = owner->parent, ++depth) {
                if (owner->fieldNameIndex(access->_field._ident) < 0)
                    continue;
                if (owner->attributeOf(access->_field._ident) == AttributeReadonly) {
                    if (messages)
                        messages->addError(assignment.position, QStringLiteral("left side is const"));
                    return false;
                }
                break;
            }
        }
        // Appended only after the check, since the owner must be the type before this accessor is
        // applied. Accessors other than member access are added too, so that a member following
        // them is looked up in the right type.
        prefix._accessors.append(accessor);
    }
    return true;
}
