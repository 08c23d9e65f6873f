// Procedures, functions and methods: one LLVM function each with the blocks
// "entrypoint" and "exitFunc", the result slot and the parameters bound to
// symbols; and the call statement.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"
#include "native/NativeAbi.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <vector>

namespace {

bool isVoidType(llvm::Type* type)
{
    return !type || type->isVoidTy();
}

// The extension code of a value of type passed or returned by value; -1 for
// addresses and aggregates.
int extensionCode(const TypeDef* type, bool address)
{
    return address || !type || type->category != TypeDef::Scalar ? -1 : type->code();
}

// Restores the builder's insertion point and the current function when a
// definition ends, so a routine lowered inside another body leaves it as it was.
class BodyState
{
public:
    BodyState(CodeGeneratorLLVM* generator)
        : m_generator(generator), m_function(generator->currentFunction()), m_point(generator->builder()->saveIP())
    {
    }
    ~BodyState()
    {
        m_generator->setCurrentFunction(m_function);
        if (m_point.isSet())
            m_generator->builder()->restoreIP(m_point);
        else
            m_generator->builder()->ClearInsertionPoint();
    }
    BodyState(const BodyState&) = delete;
    BodyState& operator=(const BodyState&) = delete;

private:
    CodeGeneratorLLVM* m_generator;
    LLVMSym* m_function;
    llvm::IRBuilderBase::InsertPoint m_point;
};

// The element type of the innermost level of an array type.
const TypeDef* innermostElement(const TypeDef* type)
{
    for (int depth = 0; type && type->isArray() && depth < 64; ++depth)
        type = type->fieldTypes.value(0);
    return type;
}

} // namespace

CodeBlockPair CodeGeneratorLLVM::compile(const AST::proc_def& definition)
{
    if (!m_module || !m_builder)
        return CodeBlockPair();
    const AST::proc_decl& header = definition._proc_decl;
    const QString name = header._ident._ident;
    const QString className = header._class._ident;
    const bool isMethod = !className.isEmpty();
    const bool isFunction = header._flags & AST::ProcFunction;
    const QString shownName = isMethod ? className + QStringLiteral("::") + name : name;

    // 1. The function symbol and its result type.
    LLVMSymFunc symbol(name.toUtf8());
    symbol.type = &m_voidType;
    if (isFunction) {
        const TypeRef result = m_typeResolver->resolveType(header._type);
        if (result.def())
            symbol.type = result.def();
    }
    llvm::Type* resultType = symbol.type->llvmType();
    if (!resultType)
        resultType = llvm::Type::getVoidTy(*m_context);

    std::vector<llvm::Type*> paramTypes;
    std::vector<int> paramCodes;

    // 2. A method's instance.
    TypeDef* classType = nullptr;
    if (isMethod) {
        symbol.owner = className.toUtf8();
        classType = m_compileSymbols->findType(className);
        if (!classType || classType->isVoid()) {
            LLVMSym* librarySymbol = m_librarySymbols.findSymbol(className);
            classType = librarySymbol ? librarySymbol->type : nullptr;
        }
        llvm::Type* classLlvm = classType ? classType->llvmType() : nullptr;
        if (isVoidType(classLlvm)) {
            reportError(definition.position, trText("Undefined or error class:") + className);
            return CodeBlockPair();
        }
        symbol.args.push_back(LLVMSymArg{QByteArrayLiteral("self"), true, classType});
        paramTypes.push_back(llvm::PointerType::get(classLlvm, 0));
        paramCodes.push_back(-1);
    }

    // 3. The parameters.
    for (const AST::formal_param& param : header._formal_params) {
        const auto* declaration = param.getIf<AST::var_decl>();
        if (!declaration) {
            reportError(param.position, trText("Params only var type supported."));
            return CodeBlockPair();
        }
        const TypeRef type = m_typeResolver->resolveType(declaration->_type);
        if (!type.isValid()) {
            reportError(param.position, trText("Params only var type supported."));
            return CodeBlockPair();
        }
        llvm::Type* llvmType = type.def()->llvmType();
        if (isVoidType(llvmType)) {
            reportError(param.position, trText("Params type not valid."));
            return CodeBlockPair();
        }
        const bool byReference = (param._flags & AST::ParamByReference) || type.def()->category == TypeDef::Structure;
        const bool address = byReference || type.def()->isArray();
        for (const AST::ident& paramName : declaration->_idents) {
            symbol.args.push_back(LLVMSymArg{paramName._ident.toUtf8(), byReference, type.def()});
            paramTypes.push_back(address ? llvm::PointerType::get(llvmType, 0) : llvmType);
            paramCodes.push_back(extensionCode(type.def(), address));
        }
    }

    // 4. The function type and IR name.
    llvm::FunctionType* functionType = llvm::FunctionType::get(resultType, paramTypes, false);
    const std::string irName = (isMethod ? className + QLatin1Char('@') + name : name).toLower().toStdString();
    const int resultCode = extensionCode(symbol.type, false);

    llvm::Function* function = m_module->getFunction(irName);
    // A second body for one function, whatever its types: the first one stays.
    if (!definition._isForward && function && !function->empty()) {
        reportError(definition.position, trText("Function exists:") + shownName);
        return CodeBlockPair();
    }
    const bool clash = function ? function->getFunctionType() != functionType : m_module->getNamedValue(irName) != nullptr;
    if (clash) {
        reportError(definition.position, trText("Undefined or error class:") + className);
        return CodeBlockPair();
    }

    // 5. Forward declaration.
    if (definition._isForward) {
        if (!function) {
            function = llvm::Function::Create(functionType, llvm::Function::ExternalLinkage, irName, m_module);
            NativeAbi::markExtensions(function, isVoidType(resultType) ? -1 : resultCode, paramCodes);
        }
        symbol.function = function;
        LLVMScopeBlock* scope = m_compileSymbols->currentScope();
        if (scope && !scope->declareFunction(symbol))
            reportError(definition.position, trText("Function exists:") + shownName);
        return CodeBlockPair();
    }

    // 6.-7. The body's scope and the function.
    BodyState state(this);
    if (!function) {
        function = llvm::Function::Create(functionType, llvm::Function::ExternalLinkage, irName, m_module);
        NativeAbi::markExtensions(function, isVoidType(resultType) ? -1 : resultCode, paramCodes);
    }
    function->setLinkage(llvm::Function::ExternalLinkage);
    symbol.function = function;
    // Known before its body, so the body may call it recursively; a forward
    // declaration has entered it already.
    if (LLVMScopeBlock* outer = m_compileSymbols->currentScope())
        outer->declareFunction(symbol);
    m_currentFunction = &symbol;
    LLVMScopeBlock* scope = m_compileSymbols->pushScope();
    scope->setFunction(function);

    // 9. The fixed blocks.
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(*m_context, "entrypoint", function);
    llvm::BasicBlock* exitBlock = llvm::BasicBlock::Create(*m_context, "exitFunc", function);
    scope->setExitTarget(exitBlock);
    m_builder->SetInsertPoint(entry);

    // 8. Parameters. Values passed by value get a slot of their own, so the
    // body may assign them and every name stands for an address; a text
    // passed by value is copied, so the caller's text is never resized.
    for (size_t i = 0; i < symbol.args.size() && i < function->arg_size(); ++i) {
        const LLVMSymArg& arg = symbol.args[i];
        llvm::Argument* argument = function->getArg(unsigned(i));
        argument->setName(arg.name.toStdString());
        llvm::Value* storage = argument;
        if (!argument->getType()->isPointerTy() || (!arg.isRef && arg.type->category == TypeDef::Pointer)) {
            llvm::AllocaInst* slot = m_builder->CreateAlloca(argument->getType(), nullptr, arg.name.toStdString() + ".addr");
            m_builder->CreateStore(argument, slot);
            storage = slot;
        } else if (!arg.isRef && arg.type->category == TypeDef::Scalar && arg.type->code() == TypeDef::String) {
            if (llvm::Value* copy = emitTextCopy(argument))
                storage = copy;
        }
        LLVMSym proto(arg.name, arg.type);
        proto.storage = storage;
        scope->declareSymbol(proto);
    }

    // 10. The result slot, zero at the start.
    llvm::AllocaInst* resultSlot = nullptr;
    if (isFunction && !isVoidType(resultType)) {
        resultSlot = m_builder->CreateAlloca(resultType, nullptr, "Result" "Pointer");
        TypeDef* type = symbol.type;
        if (type->isStruct() || type->isArray()) {
            // Zero bytes, not one aggregate store: that grows with the type.
            zeroFillAggregate(resultSlot, type);
        } else {
            llvm::Value* zero = nullptr;
            if (type->category == TypeDef::Scalar && type->code() == TypeDef::String)
                zero = emitEmptyText(); // a block of its own: assignments resize it
            else if (type->category == TypeDef::Scalar)
                zero = type->zeroValue();
            if (!zero || zero->getType() != resultType)
                zero = llvm::Constant::getNullValue(resultType);
            m_builder->CreateStore(zero, resultSlot);
        }
        LLVMSym result(QByteArrayLiteral("Result"), symbol.type);
        result.storage = resultSlot;
        scope->declareSymbol(result);
    }

    // 11. The one-shot hook of the first body.
    if (m_firstBodyHook) {
        const std::function<void()> hook = m_firstBodyHook;
        hook();
    }

    // 12.-13. Declarations and statements. A constructor prepares the text
    // and array fields before its statements, so field initialisers find
    // them ready.
    compileDeclParts(definition._block._decl_part_list);
    if ((header._flags & AST::ProcConstructor) && isMethod)
        initConstructorFields(definition, classType, function->arg_empty() ? nullptr : function->getArg(0));
    compileBlockBody(definition._block._compoundst);

    // 15. Finish at "exitFunc".
    if (!blockTerminated())
        m_builder->CreateBr(exitBlock);
    m_builder->SetInsertPoint(exitBlock);
    if (resultSlot)
        m_builder->CreateRet(m_builder->CreateLoad(resultType, resultSlot, "Result"));
    else if (resultType->isVoidTy())
        m_builder->CreateRetVoid();
    else
        m_builder->CreateRet(llvm::UndefValue::get(resultType));

    m_currentFunction = nullptr;
    m_compileSymbols->popScope();
    return CodeBlockPair();
}

void CodeGeneratorLLVM::initConstructorFields(const AST::proc_def& definition, TypeDef* classType, llvm::Value* self)
{
    if (!classType || !self || !m_builder->GetInsertBlock())
        return;
    auto* structType = llvm::dyn_cast_or_null<llvm::StructType>(classType->llvmType());
    if (!structType)
        return;
    llvm::Value* object = m_builder->CreatePointerCast(self, llvm::PointerType::get(structType, 0));

    // The element names start with the object's qualifier; a constructor
    // without one uses the class name.
    TypeDef* textType = m_compileSymbols->findTypeByCode(TypeDef::String);
    LLVMScopeBlock* scope = m_compileSymbols->currentScope();
    // The constructor's own parameter, never a variable of an outer scope.
    LLVMSym* qualifierSymbol = scope ? scope->symbols().value(QByteArrayLiteral("classqualifier")).get() : nullptr;
    llvm::Value* qualifier = nullptr;
    if (qualifierSymbol && qualifierSymbol->type && qualifierSymbol->type->category == TypeDef::Scalar
        && qualifierSymbol->type->code() == TypeDef::String && qualifierSymbol->storage
        && qualifierSymbol->storage->getType()->isPointerTy())
        qualifier = qualifierSymbol->storage;
    if (!qualifier && !classType->arrayFields.isEmpty())
        qualifier = m_builder->CreateGlobalStringPtr(classType->name().toUtf8().toStdString());

    for (const TypeDef::ArrayField& field : classType->arrayFields) {
        const int position = classType->fieldNameIndex(field.name);
        if (position < 0 || position >= int(structType->getNumElements()))
            continue;
        llvm::Value* address = m_builder->CreateStructGEP(structType, object, unsigned(position));
        // Only class elements use their names: no text is made for others.
        llvm::Value* prefix = qualifier;
        if (innermostElement(field.type) && innermostElement(field.type)->isStruct()) {
            llvm::Value* name = m_builder->CreateGlobalStringPtr(field.name.toUtf8().toStdString());
            llvm::Value* dot = m_builder->CreateGlobalStringPtr(".");
            prefix = emitStringFormat(definition, {FormatItem{textType, qualifier}, FormatItem{textType, dot},
                                                   FormatItem{textType, name}});
        }
        if (!prefix || !initArrayElements(definition, field.type, address, prefix, {}, {}))
            reportError(definition.position, trText("Can`t initialize array ") + field.name);
    }
    for (int i = 0; i < classType->fieldTypes.size() && i < int(structType->getNumElements()); ++i) {
        const TypeDef* field = classType->fieldTypes.at(i);
        if (!field || field->category != TypeDef::Scalar || field->code() != TypeDef::String)
            continue;
        llvm::Value* text = emitEmptyText();
        if (!text)
            return;
        llvm::Value* address = m_builder->CreateStructGEP(structType, object, unsigned(i));
        m_builder->CreateStore(m_builder->CreatePointerCast(text, structType->getElementType(unsigned(i))), address);
    }
}

CodeBlock CodeGeneratorLLVM::lowerCallStatement(const AST::procst& call)
{
    PrimaryResult result = lowerPrimary(call._primary, 1);
    if (result.type.isValid())
        m_messages->addWarning(knownPosition(call.position), trText("Function result is ignored"));
    return result.code;
}

CodeBlock CodeGeneratorLLVM::lowerPrimaryBlock(const AST::primary& primary)
{
    return lowerPrimary(primary, 1).code;
}
