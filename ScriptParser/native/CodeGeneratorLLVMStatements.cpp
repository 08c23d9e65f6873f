#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"

CodeBlock CodeGeneratorLLVM::compileIf(const AST::ifst&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileWhile(const AST::whilest&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileRepeat(const AST::repeatst&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileFor(const AST::forst&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileSwitch(const AST::switchst&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileJump(const AST::internalfst&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileWrite(const AST::writest&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileWriteParam(const AST::write_param&) { return CodeBlock(); }
CodeBlock CodeGeneratorLLVM::compileMinMax(const AST::internalexpr&, bool) { return CodeBlock(); }
