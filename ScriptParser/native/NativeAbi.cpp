/*
 * Translates small integer type codes into the zeroext and signext attributes that LLVM expects on
 * declarations following the C calling convention. markExtensions takes the triple from the
 * function's module, asks extensionOf about the result and the parameters, and turns each answer
 * other than None into an attribute through attributeOf.
 */
#include "native/NativeAbi.h"

#include "types/TypeDef.h"

#include <llvm/ADT/Triple.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <algorithm>

namespace NativeAbi {

Extension extensionOf(int typeCode, const std::string& triple)
{
    // AAPCS64 leaves extension to the callee: clang marks nothing there.
    if (llvm::Triple(triple).isAArch64())
        return Extension::None;
    switch (typeCode) {
    case TypeDef::Bool:
    case TypeDef::UInt8:
    case TypeDef::UInt16:
        return Extension::Zero;
    case TypeDef::Int8:
    case TypeDef::Int16:
        return Extension::Sign;
    default:
        return Extension::None;
    }
}

static llvm::Attribute::AttrKind attributeOf(Extension extension)
{
    // Everything but Zero becomes SExt, so callers must filter out None first.
    return extension == Extension::Zero ? llvm::Attribute::ZExt : llvm::Attribute::SExt;
}

void markExtensions(llvm::Function* function, int resultCode, const std::vector<int>& paramCodes)
{
    if (!function)
        return;
    const std::string triple = function->getParent() ? function->getParent()->getTargetTriple() : std::string();
    const Extension result = extensionOf(resultCode, triple);
    // LLVM accepts these attributes on integer types only, so a small code for a value passed as a
    // pointer adds nothing.
    if (result != Extension::None && function->getReturnType()->isIntegerTy())
        function->addRetAttr(attributeOf(result));
    // The shorter list sets the limit: with three arguments and two codes, the third argument
    // stays unmarked.
    const unsigned count = std::min<unsigned>(function->arg_size(), unsigned(paramCodes.size()));
    for (unsigned i = 0; i < count; ++i) {
        const Extension extension = extensionOf(paramCodes[i], triple);
        if (extension != Extension::None && function->getArg(i)->getType()->isIntegerTy())
            function->addParamAttr(i, attributeOf(extension));
    }
}

} // namespace NativeAbi
