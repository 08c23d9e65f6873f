#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"

DeclResult CodeGeneratorLLVM::lowerVarDecl(const AST::var_decl&) { return DeclResult(); }
