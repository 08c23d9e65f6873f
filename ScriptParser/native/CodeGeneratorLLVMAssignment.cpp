#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"

CodeBlock CodeGeneratorLLVM::compileAssignment(const AST::assignmentst&) { return CodeBlock(); }
