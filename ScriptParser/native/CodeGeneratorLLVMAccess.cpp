#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"

PrimaryResult CodeGeneratorLLVM::lowerPrimary(const AST::primary&, int) { return PrimaryResult(); }
