// The configuration's type tree as script classes, and the tags variable.

#include "native/CodeGeneratorLLVM.h"

void CodeGeneratorLLVM::importTypeTree()
{
}

bool CodeGeneratorLLVM::typeTreeEntryReady(const QString&) const
{
    return false;
}

void CodeGeneratorLLVM::importTreeType(const QString&)
{
}

void CodeGeneratorLLVM::declareTagsVariable()
{
}

bool CodeGeneratorLLVM::declareTagsIfDefined()
{
    return true;
}
