#include "script/NativeBackEnd.h"

#include "vm/CodeGenerator.h"

LoweredPrimary NativeBackEnd::lowerPrimary(const AST::primary &, int)
{
    return LoweredPrimary();
}

CodeBlockPair NativeBackEnd::compile(const AST::proc_def &)
{
    return CodeBlockPair();
}
