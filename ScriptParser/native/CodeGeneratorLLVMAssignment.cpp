// Assignment: scalars are converted and stored, texts are copied into the
// target's runtime block (resized in place), addresses are stored as they are.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace {

llvm::CallInst* callEntry(llvm::IRBuilderBase& builder, llvm::Function* function, llvm::ArrayRef<llvm::Value*> args)
{
    llvm::CallInst* call = builder.CreateCall(llvm::FunctionCallee(function), args);
    call->setCallingConv(function->getCallingConv());
    call->setAttributes(function->getAttributes());
    return call;
}

// A bool, integer or float scalar: its value converts by its own signedness.
bool isNumericScalar(const TypeDef* type)
{
    if (!type || type->category != TypeDef::Scalar)
        return false;
    return type->code() == TypeDef::Bool || type->code() == TypeDef::Float32 || type->code() == TypeDef::Float64
           || (type->code() >= TypeDef::Int8 && type->code() <= TypeDef::UInt64);
}

// A declared runtime entry with that many parameters.
bool callable(llvm::Function* function, unsigned count)
{
    return function && function->getFunctionType()->getNumParams() == count;
}

} // namespace

CodeBlock CodeGeneratorLLVM::compileAssignment(const AST::assignmentst& statement)
{
    CodeBlock result;
    const QString typeError = QStringLiteral("right side type error!!!");
    if (!LLVMTypeResolver::checkLeftSideWritable(statement, m_typeResolver.get(), m_classMap, m_messages))
        return result;

    CodeBlock left = compileExpression(statement._left);
    const TypeRef leftType = m_typeResolver->exprType(statement._left);
    if (!leftType.isValid())
        return result;
    const int errorsBefore = m_messages ? m_messages->errorCount() : 0;
    const TypeRef rightType = m_typeResolver->exprType(statement._right);
    if (!rightType.isValid()) {
        // A right side without a value (inc, dec, a procedure) is an error
        // too, unless its typing said why already.
        if (m_messages && m_messages->errorCount() == errorsBefore)
            reportError(statement.position, QStringLiteral("right side not defined."));
        return result;
    }
    TypeDef* leftDef = leftType.def();
    TypeDef* rightDef = rightType.def();

    if (left.symbol() && left.symbol()->isConst) {
        reportError(statement.position, QStringLiteral("left side is const"));
        return result;
    }
    llvm::Value* address = left.llvmValue();
    if (!address)
        return result;
    if (!address->getType()->isPointerTy()) {
        reportError(statement.position, QStringLiteral("left side is not a pointer"));
        return result;
    }

    CodeBlock right = compileExpression(statement._right);
    llvm::Value* lowered = right.llvmValue();
    if (!lowered) {
        reportError(statement.position, QStringLiteral("right side not defined."));
        return result;
    }

    llvm::IRBuilderBase& builder = *m_builder;
    llvm::Type* target = pointeeType(address->getType());
    const bool leftString = leftDef->code() == TypeDef::String;
    const bool rightString = rightDef->code() == TypeDef::String;
    const bool rightAddress = rightDef->isInternalPointer();
    llvm::Value* value = rightString ? lowered : loadIfPointer(lowered);

    // Stores an address into the left side, cast to its pointer type.
    auto storePointer = [&](llvm::Value* pointer) {
        if (!pointer->getType()->isPointerTy() || !target->isPointerTy()) {
            reportError(statement.position, typeError);
            return result;
        }
        if (pointer->getType() != target)
            pointer = builder.CreateBitCast(pointer, target);
        builder.CreateStore(pointer, address);
        result.setLlvmValue(address);
        return result;
    };

    // A number keeps its own signedness when it is widened; other values
    // follow the target's rules (texts, addresses, aggregates).
    const TypeDef* source = isNumericScalar(rightDef) && !leftString ? rightDef : leftDef;
    llvm::Value* converted = convertValue(statement, target, value, source, leftDef->isSigned());

    if ((leftString && !rightString) || !converted || converted->getType()->isVoidTy()) {
        if (!rightAddress) {
            if (!leftString) {
                if (leftDef->category == TypeDef::Pointer && rightDef->category == TypeDef::Pointer) {
                    llvm::Value* pointer = lowered;
                    if (pointer->getType()->isPointerTy() && pointeeType(pointer->getType())->isPointerTy())
                        pointer = builder.CreateLoad(pointeeType(pointer->getType()), pointer);
                    return storePointer(pointer);
                }
                reportError(statement.position, typeError);
                return result;
            }
            converted = emitStatementText(statement, {FormatItem{rightDef, value}});
            if (!converted) {
                reportError(statement.position, typeError);
                return result;
            }
        }
    }

    if (leftString) {
        if (!converted || !converted->getType()->isPointerTy()) {
            reportError(statement.position, typeError);
            return result;
        }
        llvm::Value* block = target->isPointerTy() ? builder.CreateLoad(target, address) : address;
        llvm::Function* resize = moduleFunction(QStringLiteral("mem_realloc"));
        llvm::Function* length = moduleFunction(QStringLiteral("getstringsize"));
        if (!callable(resize, 2) || !callable(length, 1)) {
            reportError(statement.position, typeError);
            return result;
        }
        llvm::Type* bytePointer = builder.getInt8PtrTy();
        llvm::Value* text = converted->getType() == bytePointer ? converted
                                                                : builder.CreatePointerCast(converted, bytePointer);
        // The terminating zero byte is copied too.
        llvm::Value* size =
            callEntry(builder, length, {builder.CreatePointerCast(text, length->getFunctionType()->getParamType(0))});
        llvm::Value* count = builder.CreateAdd(builder.CreateZExtOrTrunc(size, builder.getInt32Ty()), builder.getInt32(1));
        llvm::Value* blockBytes = builder.CreatePointerCast(block, bytePointer);
        callEntry(builder, resize,
                  {builder.CreatePointerCast(blockBytes, resize->getFunctionType()->getParamType(0)),
                   builder.CreateZExtOrTrunc(count, resize->getFunctionType()->getParamType(1))});
        builder.CreateMemCpy(blockBytes, llvm::MaybeAlign(1), text, llvm::MaybeAlign(1), count, false);
        return result;
    }

    if (rightAddress) {
        if (!lowered->getType()->isPointerTy()) {
            reportError(statement.position, typeError);
            return result;
        }
        llvm::Value* pointer = builder.CreateLoad(pointeeType(lowered->getType()), lowered);
        if (!target->isPointerTy()) {
            reportError(statement.position, QStringLiteral("left side is not a pointer"));
            return result;
        }
        return storePointer(pointer);
    }

    if (converted->getType() != target) {
        reportError(statement.position, typeError);
        return result;
    }
    result.setLlvmValue(builder.CreateStore(converted, address));
    return result;
}
