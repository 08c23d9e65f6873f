#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"

CodeBlock CodeGeneratorLLVM::compileBinary(const AST::binary&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileUnary(const AST::unary&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileInternalExpression(const AST::internalexpr&) { return CodeBlock(); }
void CodeGeneratorLLVM::zeroFillAggregate(llvm::Value*, TypeDef*) {}
