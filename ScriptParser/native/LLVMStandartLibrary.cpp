/*
 * Declares a table of runtime entries and tag types to a program being compiled to LLVM IR. Each
 * usable entry becomes an external function in the module plus a function symbol in a scope; each
 * tag becomes a registered structure with its own class scope. Both paths go through declareEntry,
 * which reuses a function the module already holds, so an entry can serve as a plain function and
 * as a class's "create" method.
 */
#include "native/LLVMStandartLibrary.h"

#include "native/NativeAbi.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "types/AttributeKind.h"
#include "types/TypeDef.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <iostream>

LLVMStandartLibrary::LLVMStandartLibrary(CodeGeneratorLLVM* generator, LLVMScopeBlock* scope,
                                         llvm::IRBuilderBase* builder, llvm::Module* module,
                                         std::int32_t protocolContextId)
    : CoreStandartLibrary(&std::cout, protocolContextId, nullptr),
      scope(scope),
      builder(builder),
      module(module),
      generator(generator)
{
}

void LLVMStandartLibrary::declareEntries()
{
    // The result of declareEntry is dropped here, so an entry that cannot be declared is skipped
    // and the loop goes on.
    for (const RuntimeEntry& entry : entries) {
        if (!entry.hidden)
            declareEntry(entry, scope, false);
    }
}

LLVMSymFunc* LLVMStandartLibrary::declareEntry(const RuntimeEntry& entry, LLVMScopeBlock* target, bool asMethod)
{
    if (entry.hidden || !target || !module)
        return nullptr;
    SymbolTable* table = target->symbolTable();
    if (!table)
        return nullptr;

    // These lists grow in step, one element per argument: params for the LLVM signature,
    // paramCodes for markExtensions, proto.args for the symbol. A by-reference argument gets code
    // -1, because what is passed is a pointer and not a value of the type.
    std::vector<llvm::Type*> params;
    std::vector<int> paramCodes;
    LLVMSymFunc proto;
    for (const RuntimeEntryArgument& arg : entry.args) {
        TypeDef* type = table->findTypeByCode(arg.type.kind);
        llvm::Type* llvmType = type ? type->llvmType() : nullptr;
        // A parameter needs a first-class type; an entry with an unknown
        // argument type is left out rather than declared with a wrong one.
        if (!llvmType || llvmType->isVoidTy())
            return nullptr;
        params.push_back(arg.byRef ? llvm::PointerType::get(llvmType, 0) : llvmType);
        paramCodes.push_back(arg.byRef ? -1 : type->code());
        proto.args.push_back(LLVMSymArg{QByteArray(), arg.byRef, type});
    }

    // Unlike an argument, an unknown result type does not reject the entry: it is declared as
    // returning void.
    TypeDef* resultType = table->findTypeByCode(entry.resultType.kind);
    llvm::Type* result = resultType ? resultType->llvmType() : nullptr;
    if (!result)
        result = llvm::Type::getVoidTy(module->getContext());

    llvm::FunctionType* functionType = llvm::FunctionType::get(result, params, entry.variadic);
    // LLVM keeps one function per name in a module and uniques function types within a context, so
    // comparing type pointers is enough to tell whether an existing function fits. Extension
    // attributes are set only at creation.
    llvm::Function* function = module->getFunction(entry.name);
    if (!function) {
        function = llvm::Function::Create(functionType, llvm::Function::ExternalLinkage, entry.name, module);
        NativeAbi::markExtensions(function, resultType && !result->isVoidTy() ? resultType->code() : -1,
                                  paramCodes);
    } else if (function->getFunctionType() != functionType) {
        // Two rows of one name with different types: the first one stays.
        return nullptr;
    }

    proto.name = asMethod ? QByteArrayLiteral("create") : QByteArray::fromStdString(entry.name);
    proto.type = resultType ? resultType : table->voidType();
    proto.function = function;
    return target->declareFunction(proto);
}

void LLVMStandartLibrary::declareTypeTags(QMap<QString, LLVMSym*>& classMap)
{
    if (!scope || !scope->symbolTable())
        return;
    SymbolTable* table = scope->symbolTable();
    // The local layout lasts one iteration, so the class symbol is given the type returned by
    // registerType instead.
    for (const TypeTagEntry& tag : typeTags) {
        const QString tagName = QString::fromStdString(tag.name);
        TypeDef* valueType = table->findTypeByCode(tag.kind);
        TypeDef layout(TypeDef::Void, tagName, TypeDef::Structure);
        layout.addField(QStringLiteral("value"), valueType ? valueType : table->voidType());
        layout.addField(QStringLiteral("status"), table->findTypeByCode(TypeDef::Bool));
        layout.addField(QStringLiteral("datetime"), table->findTypeByCode(TypeDef::UInt64));
        layout.addField(QStringLiteral("uid"), table->findTypeByCode(TypeDef::Int32));
        // This mark is what makes LLVMTypeResolver::checkLeftSideWritable refuse an assignment to
        // uid.
        layout.setAttributeKind(QStringLiteral("uid"), AttributeReadonly);
        TypeDef* registered = table->registerType(&layout, true);

        // Must be matched by the popScope at the end of the iteration; otherwise the next tag's
        // scope would be pushed on top of this one.
        LLVMScopeBlock* classScope = table->pushScope();
        LLVMSym* classSym = classScope->declareSymbol(LLVMSym(QByteArray::fromStdString(tag.name), registered));
        if (classSym)
            classMap.insert(tagName, classSym);

        // A tag named T takes its constructor from the entry "T@create". The search ends at the
        // first entry of that name, even if declareEntry returns null for it, and the class then
        // has no "create".
        const std::string createName = tag.name + "@create";
        for (const RuntimeEntry& entry : entries) {
            if (entry.name != createName)
                continue;
            if (LLVMSymFunc* method = declareEntry(entry, classScope, true))
                method->owner = QByteArray::fromStdString(tag.name);
            break;
        }
        table->popScope();
    }
}
