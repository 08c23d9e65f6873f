// Field-initialise information of tag, message and package members.

#include "native/LLVMTypeResolver.h"

#include "ast/AST.h"

void LLVMTypeResolver::recordFieldInitInfo(TypeDef*, const QString&, TypeDef*, const AST::var_decl&)
{
}

int LLVMTypeResolver::messageGroupCode(const AST::_node&, const QString&)
{
    return -1;
}
