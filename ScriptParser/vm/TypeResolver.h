#pragma once

// Static types of expressions for the VM back end, and the declared-type
// operations: named types, arrays, pointers and class declarations.

#include "types/TypeDef.h"
// CodeBlock has emit members: Qt's emit keyword must not hide them.
#undef emit
#include "vm/CodeBlock.h"

#include <QHash>
#include <QStringList>

class ClassObj;
class CodeGenerator;
class CodeMessageList;
class TypeRegistry;

namespace AST {
struct expr;
struct expr_list;
struct constant;
struct internalexpr;
struct binary;
struct type;
struct class_type;
struct var_decl;
} // namespace AST

class TypeResolver
{
public:
    TypeResolver(CodeMessageList* messages, TypeRegistry* registry, CodeGenerator* generator);

    // Expression types.
    TypeRef typeOf(const AST::expr& node);
    TypeRef typeOfList(const AST::expr_list& node);
    TypeRef typeOfConstant(const AST::constant& node) const;
    TypeRef typeOfInternal(const AST::internalexpr& node);
    // MAX and MIN: the common type of their arguments, a value.
    TypeRef commonTypeOf(const QList<TypeRef>& arguments) const;
    // The kind max, min, add, mul and mux (code) compute in.
    TypeRef internalCommonType(int function, const QList<TypeRef>& arguments) const;
    TypeRef promote(const TypeRef& a, const TypeRef& b) const;
    // At most one message for the operands of node.
    void checkBinaryOperands(const TypeDef* left, const TypeDef* right, const AST::binary& node);

    // The lowering records the type it computed for an expression node, so a
    // later typeOf of the same node does not walk it again. Node addresses
    // are the keys: forget them before the tree they point into goes away.
    void rememberType(const AST::expr& node, const TypeRef& type);
    void forgetTypes() { m_knownTypes.clear(); }

    // Declared types.
    TypeRef resolveType(const AST::type& node);
    TypeRef declareClass(const AST::class_type& node);
    void addClassFields(TypeDef* classType, const QList<AST::var_decl>& declarations);

    // Lower-cased names of the type definitions being compiled, innermost last.
    QStringList typesUnderDeclaration;
    // The class whose declaration is being compiled.
    ClassObj* currentClass = nullptr;
    // Code of the constructors and methods of the class being declared.
    CodeBlock classCode;

    CodeMessageList* messages() const { return m_messages; }
    TypeRegistry* registry() const { return m_registry; }
    CodeGenerator* generator() const { return m_generator; }

private:
    TypeRef voidRef() const;
    TypeRef named(const char* name) const;
    TypeRef binaryType(const AST::binary& node);

    CodeMessageList* m_messages = nullptr; // not owned
    TypeRegistry* m_registry = nullptr;    // not owned
    CodeGenerator* m_generator = nullptr;  // owns this resolver
    QHash<const AST::expr*, TypeRef> m_knownTypes;
};
