#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"

CodeBlockPair CodeGeneratorLLVM::compile(const AST::proc_def&) { return CodeBlockPair(); }
CodeBlock CodeGeneratorLLVM::lowerCallStatement(const AST::procst&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::lowerPrimaryBlock(const AST::primary&) { return CodeBlock(); }
