#pragma once

// Types of the native back end: the registered type of every type written in
// a script, the read-only member check of assignments, and the static types
// of expressions (no code is emitted for them).

#include "types/TypeDef.h"
// CodeBlock has emit members: Qt's emit keyword must not hide them.
#undef emit
#include "vm/CodeBlock.h"

#include <QList>
#include <QMap>
#include <QString>

#include <vector>

class CodeGeneratorLLVM;
class CodeMessageList;
class LLVMSym;
class SymbolTable;

namespace AST {
class _node;
struct array_type;
struct assignmentst;
struct binary;
struct class_type;
struct constant;
struct expr;
struct expr_list;
struct internalexpr;
struct pointer_type;
struct primary;
struct simple_type;
struct type;
struct var_decl;
} // namespace AST

class LLVMTypeResolver
{
public:
    LLVMTypeResolver(CodeMessageList* messages, SymbolTable* symbols, CodeGeneratorLLVM* generator);
    LLVMTypeResolver(const LLVMTypeResolver&) = delete;
    LLVMTypeResolver& operator=(const LLVMTypeResolver&) = delete;

    // ---- Declared types (LLVMTypeResolver.cpp) ----
    // The registered type of node; errors are reported and give void. Never
    // throws.
    TypeRef resolveType(const AST::type& node);
    // Checks the type declared as name in a type section: only structures
    // may be declared there, within the structure element-count limit.
    void checkDeclaredType(const QString& name, TypeDef* type, const SourcePosition& at);

    // False, with "left side is const" reported, when the assignment's left
    // side reaches a member declared readonly.
    static bool checkLeftSideWritable(const AST::assignmentst& assignment, LLVMTypeResolver* resolver,
                                      const QMap<QString, LLVMSym*>& classMap, CodeMessageList* messages);

    // ---- Expression types (LLVMTypeResolverTyping.cpp) ----
    TypeRef exprType(const AST::expr& node);
    TypeRef exprListType(const AST::expr_list& node);
    // Asks the generator to lower the primary without code.
    TypeRef primaryType(const AST::primary& node);
    TypeRef constantType(const AST::constant& node) const;
    TypeRef internalType(const AST::internalexpr& node) const;
    // max or min of two numbers: the common type of the two, as for a binary
    // operation (the type of the slot the selection fills).
    TypeRef minMaxType(const AST::internalexpr& node) const;
    // add, mul and mux: the common type of the values they compute with.
    TypeRef arithmeticFunctionType(const AST::internalexpr& node) const;
    TypeRef binaryType(const AST::binary& node);
    TypeRef widerType(const TypeRef& left, const TypeRef& right) const;
    // Position (1-based) of the highest set bit among bits 63..1 of value, or
    // of its complement when negative; 0 when none is set.
    static int significantBits(qint64 value);

    CodeMessageList* messages() const { return m_messages; }
    SymbolTable* symbolTable() const { return m_symbols; }
    CodeGeneratorLLVM* generator() const { return m_generator; }

    // The registered type of that name (void when unknown).
    TypeRef namedType(const char* name) const;
    TypeRef voidRef() const;

    // ---- Class sections (LLVMTypeResolverClass.cpp) ----
    // Members of one class section added to owner, with their initialisers,
    // pending constructor calls, array members and attributes.
    void declareSectionFields(TypeDef* owner, const QList<AST::var_decl>& declarations);

    // ---- Tag, message and package members (LLVMTypeResolverFields.cpp) ----
    // The field-initialise information of member name (lower case) of owner.
    void recordFieldInitInfo(TypeDef* owner, const QString& name, TypeDef* memberType,
                             const AST::var_decl& declaration);
    // 0 alarm, 1 warning, 2 info; -1, reported at node, for any other text.
    int messageGroupCode(const AST::_node& node, const QString& group);

    // ---- State shared with the type section and class lowering ----
    // Structure-typed members of the class being lowered, whose constructors
    // the class constructor calls.
    QList<QString> pendingConstructors;
    // Lower-cased names of the type declarations being lowered, innermost last.
    QList<QString> typeNameStack;
    // Zero at creation and after every class lowering.
    qint32 counter = 0;
    // Code of the constructors and methods compiled while a type is resolved.
    std::vector<CodeBlock> compiledBlocks;

private:
    TypeRef simpleType(const AST::simple_type& node);
    TypeRef arrayType(const AST::array_type& node);
    TypeRef pointerType(const AST::pointer_type& node);
    TypeRef classType(const AST::class_type& node);

    CodeMessageList* m_messages = nullptr;   // not owned
    SymbolTable* m_symbols = nullptr;        // not owned
    CodeGeneratorLLVM* m_generator = nullptr; // owns this resolver
};
