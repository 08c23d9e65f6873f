#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"

CodeBlock CodeGeneratorLLVM::compileExpression(const AST::expr&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileExpressionList(const AST::expr_list&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileConstant(const AST::constant&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileStatement(const AST::statement&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileStatementList(const AST::sequence&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileBlockBody(const AST::compoundst&) { return CodeBlock(); }
DeclResult CodeGeneratorLLVM::compileDeclParts(const AST::decl_part_list&) { return DeclResult(); }
DeclResult CodeGeneratorLLVM::compileVarDeclPart(const AST::var_decl_part&) { return DeclResult(); }
void CodeGeneratorLLVM::reportErrorAt(const AST::_node& node, const QString& text) { reportError(node.position, text); }
