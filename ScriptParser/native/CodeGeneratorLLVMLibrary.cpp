#include "native/CodeGeneratorLLVM.h"

#include "native/NativeAbi.h"
#include "runtime/CoreStandartLibrary.h"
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

namespace {

// The classes a library scope declares, in name order.
QList<LLVMSym*> scopeClasses(const LLVMScopeBlock& scope)
{
    QList<LLVMSym*> classes;
    for (const std::shared_ptr<LLVMSym>& symbol : scope.symbols()) {
        if (symbol && symbol->type && symbol->type->isStruct())
            classes.append(symbol.get());
    }
    return classes;
}

// The loader's own reference to def, so the registry shares it; null for a
// description the loader did not make.
std::shared_ptr<TypeDef> sharedClassType(const SymbolTable& library, const TypeDef* def)
{
    for (const std::shared_ptr<TypeDef>& owned : library.loadedClassTypes) {
        if (owned.get() == def)
            return owned;
    }
    return nullptr;
}

// Points the members of an imported class at the registered types of their
// names; for an array member, the element of its innermost array.
void rebindMembers(SymbolTable* table, TypeDef* classType)
{
    // Far beyond any array nesting a module document can hold.
    constexpr int MaxNesting = 64;
    for (int i = 0; i < classType->fieldTypes.size(); ++i) {
        TypeDef* member = classType->fieldTypes.at(i);
        if (!member)
            continue;
        if (!member->isArray()) {
            TypeDef* registered = table->findType(member->name());
            if (!registered->isVoid() && registered != member)
                classType->fieldTypes[i] = registered;
            continue;
        }
        TypeDef* innermost = member;
        for (int depth = 0; depth < MaxNesting; ++depth) {
            TypeDef* element = innermost->fieldTypes.value(0);
            if (!element || !element->isArray())
                break;
            innermost = element;
        }
        TypeDef* element = innermost->fieldTypes.value(0);
        if (!element)
            continue;
        TypeDef* registered = table->findType(element->name());
        if (!registered->isVoid() && registered != element)
            innermost->fieldTypes[0] = registered;
    }
}

ExtQVariant textNode(const QString& value)
{
    ExtQVariant node(value);
    node.valueHint = 6; // "string": a number stays text
    return node;
}

} // namespace

void CodeGeneratorLLVM::importLibraryClasses()
{
    SymbolTable* table = compileSymbols();
    if (!table || !m_module)
        return;
    const std::vector<std::shared_ptr<LLVMScopeBlock>> scopes = m_librarySymbols.closedScopeList();

    // 1. The classes offered to the registry. The descriptions stay shared
    // with the library table that made them.
    QList<TypeDef*> accepted;
    for (const std::shared_ptr<LLVMScopeBlock>& scope : scopes) {
        for (LLVMSym* symbol : scopeClasses(*scope)) {
            TypeDef* type = symbol->type;
            type->typeName = QString::fromUtf8(symbol->name);
            // Only a damaged module names a class after a scalar or a tag
            // type of the runtime; replacing those would break every use.
            TypeDef* known = table->findType(type->name());
            if ((!known->isVoid() && !known->isStruct())
                || CoreStandartLibrary::shared().hasTypeTag(type->name().toStdString())) {
                if (!known->equals(type))
                    reportError(SourcePosition(), trText("Library class redefines a built-in type: ") + type->name());
                continue;
            }
            std::shared_ptr<TypeDef> shared = sharedClassType(m_librarySymbols, type);
            // Not the loader's: the registry gets a copy of its own.
            if (!shared)
                shared = std::make_shared<TypeDef>(*type);
            const bool adopted = table->adoptType(shared, true);
            if (adopted)
                symbol->type = type = shared.get();
            const QString name = QString::fromUtf8(symbol->name);
            if (adopted)
                accepted.append(type);
            else if (!table->findType(name)->equals(type))
                continue;
            // An equal type registered earlier (a class of an earlier
            // compile) serves as well: the library's methods still apply.
            // declaresType marks the class as imported: the module's own
            // class list leaves it out.
            symbol->declaresType = true;
            if (!m_classMap.contains(name))
                m_classMap.insert(name, symbol);
        }
    }

    // 2. One description per name for this compile and every library.
    for (TypeDef* type : qAsConst(accepted))
        rebindMembers(table, type);

    // 3. Free functions and the methods of the classes in the class map.
    for (const std::shared_ptr<LLVMScopeBlock>& scope : scopes) {
        const QList<LLVMSym*> classes = scopeClasses(*scope);
        for (const std::shared_ptr<LLVMSym>& entry : scope->functions()) {
            auto* function = dynamic_cast<LLVMSymFunc*>(entry.get());
            if (!function)
                continue;
            if (classes.isEmpty()) {
                function->declaresType = true; // imported, never exported again
                declareLibraryFunction(function, nullptr);
                continue;
            }
            // A method belongs to the class whose functions list holds it.
            const QByteArray owner = function->owner.toLower();
            for (LLVMSym* classSymbol : classes) {
                if (classSymbol->name != owner || !m_classMap.contains(QString::fromUtf8(classSymbol->name)))
                    continue;
                function->declaresType = true;
                // The class scope holds the method already: only the module
                // declaration is new.
                declareLibraryFunction(function, classSymbol);
            }
        }
    }
}

void CodeGeneratorLLVM::libraryDependencies(ExtQVariant& list) const
{
    if (list.kind != ExtQVariant::List)
        list.makeList();
    for (const QString& name : m_usedLibraries) {
        const ModuleStamp stamp = SymbolTable::registeredModule(name);
        ExtQVariant item;
        item[QStringLiteral("ident")] = textNode(name);
        // The signed 64-bit form the document keeps exactly in UBJSON too.
        ExtQVariant time{QVariant(qlonglong(stamp.compileTime))};
        time.valueHint = 5; // "int64"
        item[QStringLiteral("compileTime")] = time;
        list.append(item);
    }
}
