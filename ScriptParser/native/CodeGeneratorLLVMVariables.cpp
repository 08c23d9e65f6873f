// Variable declarations inside a routine body: storage, symbol, zero value
// and initialiser of plain variables. Retained and external memory, class
// creation and array element preparation are not built yet.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

namespace {

// Whether preparing the elements of an array of this type emits nothing:
// only texts and class instances need a per-element start.
bool elementsNeedNoStart(const TypeDef* type)
{
    for (int depth = 0; type && depth < 64; ++depth) {
        if (type->category == TypeDef::Structure)
            return false;
        if (type->category != TypeDef::Array)
            return type->code() != TypeDef::String;
        type = type->fieldTypes.value(0);
    }
    return type == nullptr;
}

bool isPointerOrAggregate(llvm::Type* type)
{
    return type->isPointerTy() || type->isArrayTy() || type->isVectorTy();
}

} // namespace

llvm::Value* CodeGeneratorLLVM::emitEmptyText()
{
    llvm::Function* alloc = moduleFunction(QStringLiteral("mem_alloc"));
    if (!alloc || !m_builder || !m_builder->GetInsertBlock() || alloc->arg_size() != 1
        || !alloc->getReturnType()->isPointerTy())
        return nullptr;
    llvm::Value* size = llvm::ConstantInt::get(alloc->getFunctionType()->getParamType(0), 1);
    llvm::Value* block = m_builder->CreateCall(alloc, {size});
    m_builder->CreateMemSet(block, m_builder->getInt8(0), m_builder->getInt64(1), llvm::MaybeAlign(1));
    return block;
}

llvm::Value* CodeGeneratorLLVM::emitTextCopy(llvm::Value* text)
{
    llvm::Function* alloc = moduleFunction(QStringLiteral("mem_alloc"));
    llvm::Function* size = moduleFunction(QStringLiteral("getstringsize"));
    if (!text || !alloc || !size || !m_builder || !m_builder->GetInsertBlock() || alloc->arg_size() != 1
        || size->arg_size() != 1 || !alloc->getReturnType()->isPointerTy() || !size->getReturnType()->isIntegerTy()
        || !text->getType()->isPointerTy())
        return nullptr;
    llvm::IRBuilderBase& builder = *m_builder;
    llvm::Type* sizeParam = alloc->getFunctionType()->getParamType(0);
    if (!sizeParam->isIntegerTy())
        return nullptr;
    llvm::Value* source = builder.CreatePointerCast(text, size->getFunctionType()->getParamType(0));
    llvm::Value* length = builder.CreateCall(size, {source});
    length = builder.CreateIntCast(length, sizeParam, false);
    llvm::Value* bytes = builder.CreateAdd(length, llvm::ConstantInt::get(sizeParam, 1));
    llvm::Value* block = builder.CreateCall(alloc, {bytes});
    builder.CreateMemCpy(block, llvm::MaybeAlign(1), builder.CreatePointerCast(text, block->getType()),
                         llvm::MaybeAlign(1), bytes);
    return block;
}

DeclResult CodeGeneratorLLVM::lowerVarDecl(const AST::var_decl& declaration)
{
    const TypeRef resolved = m_typeResolver->resolveType(declaration._type);
    if (!resolved.isValid()) {
        reportError(declaration.position, trText("Unknown type!"));
        return DeclResult();
    }
    TypeDef* type = resolved.def();
    const bool input = declaration._flags & AST::VarInput;
    const bool retained = declaration._flags & AST::VarRetain;
    const bool external = declaration._flags & AST::VarExternal;
    const bool constant = declaration._flags & AST::VarConst;
    const bool isText = type->category == TypeDef::Scalar && type->code() == TypeDef::String;

    for (const AST::ident& name : declaration._idents) {
        LLVMScopeBlock* scope = m_compileSymbols->currentScope();
        if (!scope)
            break;
        if (scope->findSymbol(name._ident.toUtf8())) {
            reportError(name.position, trText("Duplicate ident:") + name._ident);
            continue;
        }
        if (!external && !type->attributePaths(1, name._ident).isEmpty()) {
            m_messages->addWarning(
                knownPosition(name.position),
                trText("'%1': type '%2' has <Tag> fields, but the variable is not VAR_EXTERNAL - no core tags are "
                       "created or bound for it (only VAR_EXTERNAL variables are)")
                    .arg(name._ident, type->name()));
        }
        llvm::Type* llvmType = type->llvmType();
        if (!llvmType || llvmType->isVoidTy()) {
            reportError(declaration.position, trText("Undefined or error class"));
            continue;
        }
        // Without a routine there is no place for storage or code.
        if (!m_currentFunction || !m_builder->GetInsertBlock()) {
            reportError(declaration.position,
                        trText("Variable declaration outside of a function is not supported: ") + name._ident);
            continue;
        }
        if (retained && isText) {
            reportError(declaration.position, trText("String retain not permission"));
            return DeclResult();
        }
        if (external && isText) {
            reportError(declaration.position, trText("String external not permission"));
            return DeclResult();
        }
        if (retained || external) {
            reportError(declaration.position, trText("not implemented"));
            return DeclResult();
        }

        // Storage.
        llvm::Value* storage = nullptr;
        if (isText && !declaration._initializer.isEmpty()) {
            const TypeRef initType = m_typeResolver->exprType(declaration._initializer);
            const CodeBlock init = compileExpression(declaration._initializer);
            llvm::Value* text = init.llvmValue()
                                    ? convertValue(declaration, llvmType, init.llvmValue(), initType.def(), false)
                                    : nullptr;
            // The variable owns a copy: the literal's constant cannot be resized.
            if (text && text->getType()->isPointerTy())
                storage = emitTextCopy(text);
            if (!storage)
                reportError(declaration.position, trText("Not falid initializer fo string"));
        } else if (isText) {
            storage = emitEmptyText();
        } else {
            const std::string slotName = name._ident.toStdString();
            llvm::BasicBlock* current = m_builder->GetInsertBlock();
            if (current == &current->getParent()->getEntryBlock())
                storage = m_builder->CreateAlloca(llvmType, nullptr, slotName);
            else
                storage = allocateEntrySlot(llvmType, name._ident);
        }

        LLVMSym proto(name._ident.toUtf8(), type);
        proto.storage = storage;
        proto.isConst = constant;
        scope->declareSymbol(proto);

        if (storage && !isText) {
            if (llvm::Constant* zero = resolved.zeroValue(); zero && zero->getType() == llvmType)
                m_builder->CreateStore(zero, storage);
        }

        // Initialisation by category.
        if (type->category == TypeDef::Structure) {
            if (constant) {
                reportError(declaration.position, trText("The const variable does not support the class"));
                return DeclResult();
            }
            zeroFillAggregate(storage, type);
            llvm::Function* create = moduleFunction(type->name().toLower() + QStringLiteral("@create"));
            if (!create || declaration._initializer.which() != 0 || !declaration._field_initializers.isEmpty()) {
                reportError(declaration.position, trText("not implemented"));
                return DeclResult();
            }
            llvm::FunctionType* createType = create->getFunctionType();
            if (createType->getNumParams() != 2) {
                reportError(declaration.position, trText("Can`t call constructor class ") + type->name());
                continue;
            }
            const QByteArray nameBytes = name._ident.toUtf8();
            llvm::Value* nameText = m_builder->CreateGlobalStringPtr(nameBytes.constData());
            m_builder->CreateCall(create, {m_builder->CreatePointerCast(storage, createType->getParamType(0)),
                                           m_builder->CreatePointerCast(nameText, createType->getParamType(1))});
        } else if (type->category == TypeDef::Array) {
            if (constant) {
                reportError(declaration.position, trText("const variable not supported array"));
                return DeclResult();
            }
            zeroFillAggregate(storage, type);
            if (!elementsNeedNoStart(type) || !declaration._initializer.isEmpty()
                || !declaration._field_initializers.isEmpty()) {
                reportError(declaration.position, trText("not implemented"));
                return DeclResult();
            }
        } else if (type->category == TypeDef::Scalar && !input) {
            if (!declaration._initializer.isEmpty()) {
                if (isText)
                    continue;
                const TypeRef initType = m_typeResolver->exprType(declaration._initializer);
                const CodeBlock init = compileExpression(declaration._initializer);
                llvm::Value* value = loadIfPointer(init.llvmValue());
                llvm::Value* converted =
                    value ? convertValue(declaration, llvmType, value, initType.def(), type->isSigned()) : nullptr;
                if (converted && converted->getType() == llvmType && !isPointerOrAggregate(llvmType) && storage)
                    m_builder->CreateStore(converted, storage);
                else if (value)
                    reportError(declaration.position, trText("right side type error!!!"));
            } else if (constant) {
                reportError(declaration.position, trText("the const variable needs to be initialized"));
                return DeclResult();
            }
        }
    }
    return DeclResult();
}
