#include "native/CodeGeneratorLLVM.h"

#include "native/NativeAbi.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "types/TypeDef.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <locale>

namespace {

// The registered type of def's name. Symbols do not own their types, so the
// replaced description is left to its owner; an unregistered name keeps def,
// whose LLVM type is still right, instead of losing the parameter.
TypeDef* registeredType(SymbolTable* table, TypeDef* def)
{
    if (!def)
        return nullptr;
    TypeDef* registered = table->findType(def->name());
    return registered == table->voidType() ? def : registered;
}

} // namespace

bool CodeGeneratorLLVM::declareLibraryFunction(LLVMSymFunc* function, LLVMSym* owner)
{
    SymbolTable* table = compileSymbols();
    if (!function || !table || !m_module)
        return false;
    LLVMScopeBlock* target = owner ? owner->scope() : table->currentScope();
    if (!target)
        return false;
    llvm::LLVMContext& context = m_module->getContext();
    llvm::Type* voidType = llvm::Type::getVoidTy(context);

    std::vector<llvm::Type*> params;
    std::vector<int> paramCodes;
    for (LLVMSymArg& arg : function->args) {
        arg.type = registeredType(table, arg.type);
        llvm::Type* type = arg.type ? arg.type->llvmType() : nullptr;
        if (!type || type->isVoidTy())
            continue;
        const bool address = arg.isRef || arg.type->isArray();
        params.push_back(address ? llvm::PointerType::get(type, 0) : type);
        paramCodes.push_back(address || arg.type->category != TypeDef::Scalar ? -1 : arg.type->code());
    }

    function->type = registeredType(table, function->type);
    llvm::Type* result = function->type ? function->type->llvmType() : nullptr;
    if (!result)
        result = voidType;
    const int resultCode =
        function->type && function->type->category == TypeDef::Scalar && !result->isVoidTy() ? function->type->code() : -1;

    QByteArray className = function->owner;
    if (className.isEmpty() && owner)
        className = owner->name;
    std::string name = (className.isEmpty() ? function->name : className + '@' + function->name).toStdString();
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    ctype.tolower(&name[0], &name[0] + name.size());

    llvm::FunctionType* functionType = llvm::FunctionType::get(result, params, false);
    llvm::Function* declared = m_module->getFunction(name);
    if (!declared) {
        declared = llvm::Function::Create(functionType, llvm::Function::ExternalLinkage, name, m_module);
        NativeAbi::markExtensions(declared, resultCode, paramCodes);
    } else if (declared->getFunctionType() != functionType) {
        // The name is taken with other types (a runtime entry or another
        // library): calls through this symbol would not match it.
        function->function = nullptr;
        return false;
    }
    function->function = declared;
    return target->declareFunction(*function) != nullptr;
}

void CodeGeneratorLLVM::importLibraryClasses()
{
}

void CodeGeneratorLLVM::libraryDependencies(ExtQVariant&) const
{
}
