/*
 * Answers both lowering calls with default-constructed results and ignores the arguments.
 */
#include "script/NativeBackEnd.h"

#include "vm/CodeGenerator.h"

PrimaryResult NativeBackEnd::lowerPrimary(const AST::primary &, int)
{
    return PrimaryResult();
}

CodeBlockPair NativeBackEnd::compile(const AST::proc_def &)
{
    return CodeBlockPair();
}
