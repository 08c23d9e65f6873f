// Classes of a script: the structure type, its members and its constructor.

#include "native/LLVMTypeResolver.h"

#include "ast/AST.h"

void LLVMTypeResolver::declareSectionFields(TypeDef*, const QList<AST::var_decl>&)
{
}
