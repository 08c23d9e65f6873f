// Built-in methods of tag, message and package members, sizeof and save_tag.

#include "native/CodeGeneratorLLVM.h"

#include "native/AccessChain.h"

void CodeGeneratorLLVM::lowerBuiltinCall(PrimaryResult&, const AST::primary&, AccessChain&, const AST::expr_list&,
                                         int, bool)
{
}
