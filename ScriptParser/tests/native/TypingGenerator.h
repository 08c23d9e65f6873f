#pragma once

// A native generator whose primary lowering only types: constants,
// expression lists and internal expressions through the resolver, names from
// a table of variables with member accesses followed through their types.
// Enough to exercise type resolution and expression typing.

#include "ParseHelpers.h"

#include "native/CodeGeneratorLLVM.h"
#include "native/LLVMTypeResolver.h"
#include "vm/CodeGenerator.h"
#include "vm/ExternalRegistry.h"

#include <QMap>

#include <gtest/gtest.h>

class TypingGenerator : public CodeGeneratorLLVM
{
public:
    explicit TypingGenerator(CodeMessageList* messages) : CodeGeneratorLLVM(messages, &registry) {}

    PrimaryResult lowerPrimary(const AST::primary& node, int flag) override
    {
        flags.append(flag);
        PrimaryResult result;
        LLVMTypeResolver* resolver = typeResolver();
        if (const auto* constant = node.getIf<AST::constant>()) {
            result.type = resolver->constantType(*constant);
        } else if (const auto* list = node.getIf<AST::expr_list>()) {
            result.type = resolver->exprListType(*list);
        } else if (const auto* internal = node.getIf<AST::internalexpr>()) {
            result.type = resolver->internalType(*internal);
        } else if (const auto* name = node.getIf<AST::ident>()) {
            TypeDef* type = variables.value(name->_ident.toLower());
            for (const AST::primary_accessor& accessor : node._accessors) {
                const auto* access = accessor.getIf<AST::access_expr>();
                if (!type || !access)
                    return PrimaryResult();
                type = type->fieldType(access->_field._ident);
            }
            result.type = TypeRef(type);
        }
        return result;
    }

    // Lower-cased variable name -> its type.
    QMap<QString, TypeDef*> variables;
    // The flag of every lowerPrimary call.
    QList<int> flags;
    ExternalRegistry registry;
};

namespace TypingHelpers {

// The type of the first variable of "PROGRAM P VAR x : <text>; END_VAR END_PROGRAM".
inline AST::type parseType(const QString& text)
{
    const ParseHelpers::Parsed parsed =
        ParseHelpers::parseScript(QStringLiteral("PROGRAM P VAR x : %1; END_VAR END_PROGRAM").arg(text));
    EXPECT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
    if (parsed.errors)
        return AST::type();
    const auto& parts = ParseHelpers::program(parsed)._program._block._decl_part_list._parts;
    if (parts.isEmpty() || !parts[0].getIf<AST::var_decl_part>())
        return AST::type();
    return parts[0].get<AST::var_decl_part>()._var_decls.value(0)._type;
}

// The right side of "PROGRAM P x := <text>; END_PROGRAM".
inline AST::expr parseExpr(const QString& text)
{
    const ParseHelpers::Parsed parsed =
        ParseHelpers::parseScript(QStringLiteral("PROGRAM P x := %1; END_PROGRAM").arg(text));
    EXPECT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
    if (parsed.errors)
        return AST::expr();
    const auto& statements = ParseHelpers::programStatements(parsed);
    if (statements.isEmpty() || !statements[0].getIf<AST::assignmentst>())
        return AST::expr();
    return statements[0].get<AST::assignmentst>()._right;
}

// Error and warning texts of the list, "E: text" / "W: text", in order.
inline QStringList messageTexts(const CodeMessageList& messages)
{
    QStringList texts;
    for (const AST::CodeMessage& message : messages.messages())
        texts << message.toString(true);
    return texts;
}

} // namespace TypingHelpers
