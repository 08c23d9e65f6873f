// Variable declarations inside a routine body: storage (stack, text block,
// retained or external memory), symbol, zero value and initialiser, with the
// first-time blocks of retained and external memory, and the creation call of
// class variables.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

namespace {

// lowerVarDecl stores a converted scalar initialiser only where this is false, so pointer, array
// and vector types are kept out of that plain store. Structures are not counted here.
bool isPointerOrAggregate(llvm::Type* type)
{
    return type->isPointerTy() || type->isArrayTy() || type->isVectorTy();
}

// Retained or external memory: its address as a pointer to the variable's
// type, and whether the runtime made it just now.
struct SharedStorage
{
    // Stays null when a runtime entry is missing or does not fit; lowerVarDecl takes that as
    // failure and gives up the declaration.
    llvm::Value* storage = nullptr;
    // A 1-bit value that FirstTimeBlocks branches on. It can be set while storage is still null,
    // when the check call worked but the get call did not.
    llvm::Value* firstTime = nullptr;
};

// A call of the runtime entry name with args cast to its parameter types;
// null when the module lacks the entry or its shape differs.
llvm::Value* callEntry(CodeGeneratorLLVM& generator, const char* name, std::vector<llvm::Value*> args)
{
    llvm::Function* entry = generator.moduleFunction(QString::fromLatin1(name));
    // The count must match exactly, also for calls without arguments. The callers treat null as
    // "no such entry", so nothing is emitted for a mismatch here.
    if (!entry || entry->arg_size() != args.size())
        return nullptr;
    llvm::IRBuilderBase& builder = *generator.builder();
    llvm::FunctionType* type = entry->getFunctionType();
    for (size_t i = 0; i < args.size(); ++i) {
        llvm::Type* param = type->getParamType(unsigned(i));
        llvm::Type* given = args[i]->getType();
        if (param == given)
            continue;
        // Integers are resized as unsigned: a 64-bit size of 24 for a 32-bit parameter becomes a
        // 32-bit 24, and a narrower value is widened with zeros. Any other mismatch, such as an
        // integer for a pointer, ends without the call.
        if (param->isPointerTy() && given->isPointerTy())
            args[i] = builder.CreatePointerCast(args[i], param);
        else if (param->isIntegerTy() && given->isIntegerTy())
            args[i] = builder.CreateIntCast(args[i], param, false);
        else
            return nullptr;
    }
    return builder.CreateCall(entry, args);
}

// The entry's answer as a 1-bit truth value; null when it is none.
llvm::Value* truthValue(CodeGeneratorLLVM& generator, const AST::_node& at, llvm::Value* value)
{
    // Null passes straight through, so the result of callEntry can be handed over without a test
    // in between.
    if (!value)
        return nullptr;
    llvm::IRBuilderBase& builder = *generator.builder();
    TypeDef* boolType = generator.compileSymbols()->findTypeByCode(TypeDef::Bool);
    llvm::Value* converted = generator.convertValue(at, builder.getInt1Ty(), value, boolType, false);
    // If the conversion gives nothing, an integer is compared with zero instead of being cut to
    // one bit: an answer of 4 counts as true, whereas its lowest bit alone would be 0.
    if (!converted && value->getType()->isIntegerTy())
        converted = builder.CreateICmpNE(value, llvm::ConstantInt::get(value->getType(), 0));
    // The value ends up as the condition of a conditional branch, which accepts nothing but a
    // 1-bit integer or a vector-free equivalent of it, so other types are turned into null.
    return converted && converted->getType()->isIntegerTy(1) ? converted : nullptr;
}

// The size in bytes as a 64-bit constant, tail padding included: where a 64-bit integer is aligned
// to 8, an unpacked structure of one such integer and one byte counts as 16, not 9.
llvm::Value* allocSize(CodeGeneratorLLVM& generator, llvm::Type* type)
{
    const llvm::DataLayout& layout = generator.module()->getDataLayout();
    return generator.builder()->getInt64(layout.getTypeAllocSize(type).getFixedSize());
}

// The text becomes a zero-terminated UTF-8 global, and the result points to its first character.
// The builder finds the module through its insertion block, so there must be one; lowerVarDecl
// checks this before it gets here.
llvm::Value* constantText(CodeGeneratorLLVM& generator, const QString& text)
{
    return generator.builder()->CreateGlobalStringPtr(text.toUtf8().toStdString());
}

// Calls check (whether the block is new) and then get (the block) with args;
// the block is cast to a pointer to type.
SharedStorage sharedStorage(CodeGeneratorLLVM& generator, const AST::_node& at, llvm::Type* type,
                            const char* check, const char* get, const std::vector<llvm::Value*>& args)
{
    SharedStorage shared;
    // The check call is emitted ahead of the get call, so at run time the question is answered
    // before the block is fetched. Both calls get the same arguments. If the answer cannot be made
    // a truth value, the get call is not emitted at all and storage stays null.
    shared.firstTime = truthValue(generator, at, callEntry(generator, check, args));
    llvm::Value* block = shared.firstTime ? callEntry(generator, get, args) : nullptr;
    if (block && block->getType()->isPointerTy())
        shared.storage = generator.builder()->CreatePointerCast(block, llvm::PointerType::get(type, 0));
    return shared;
}

// Instance key 0, the current function's name, the variable's name and the
// size: "checkexistretainmemory" answers whether the block is new,
// "getretainmemory" gives it.
SharedStorage retainedStorage(CodeGeneratorLLVM& generator, const AST::_node& at, llvm::Type* type,
                              const QString& name)
{
    // The routine's name goes along with the variable's, so a retained "counter" in two
    // differently named routines leads to different arguments. The order here must match the
    // parameters of both runtime entries.
    const std::vector<llvm::Value*> args{generator.builder()->getInt64(0),
                                         constantText(generator, QString::fromUtf8(generator.currentFunction()->name)),
                                         constantText(generator, name), allocSize(generator, type)};
    return sharedStorage(generator, at, type, "checkexistretainmemory", "getretainmemory", args);
}

// The variable's name and the size, for "checkfirstcreateexternalmemory" and
// "getexternalmemory".
SharedStorage externalStorage(CodeGeneratorLLVM& generator, const AST::_node& at, llvm::Type* type,
                              const QString& name)
{
    const std::vector<llvm::Value*> args{constantText(generator, name), allocSize(generator, type)};
    return sharedStorage(generator, at, type, "checkfirstcreateexternalmemory", "getexternalmemory", args);
}

// The external variable of that name the module declared so far; null when
// none.
const LLVMSym* externalNamed(SymbolTable& symbols, const QString& name)
{
    const QByteArray key = name.toLower().toUtf8();
    // The list is searched from the front and the first match is returned; null entries are
    // skipped. lowerVarDecl appends to this list after each successful external declaration, which
    // is how a later one finds the earlier.
    for (const LLVMSym* symbol : symbols.globalVariables()) {
        if (symbol && symbol->name == key)
            return symbol;
    }
    return nullptr;
}

// The message, tag and package fields of an external variable, under their
// qualified names, for the compiled module.
void recordExternalFields(SymbolTable& symbols, const TypeDef* type, const QString& name)
{
    const struct
    {
        // The number attributePaths is asked for, paired with the tree that takes the paths. Kind
        // 1 is also what lowerVarDecl queries before it warns about <Tag> fields, so the two
        // places must agree.
        int kind;
        // A reference, so the assignments below reach the symbol table's own tree although the
        // array is const.
        ExtQVariant& tree;
    } trees[] = {{2, symbols.messages()}, {1, symbols.tags()}, {3, symbols.packages()}};
    for (const auto& entry : trees) {
        for (const QString& path : type->attributePaths(entry.kind, name))
            entry.tree[path] = type->fieldInitializer(path);
    }
}

// "if_construct_block", "else_construct_block" and "after_construct_ifblock"
// around the first-time initialisation of retained and external memory.
class FirstTimeBlocks
{
public:
    FirstTimeBlocks(CodeGeneratorLLVM& generator, llvm::Value* condition)
        : m_generator(generator)
    {
        // A null condition leaves m_after null, and the destructor then does nothing. lowerVarDecl
        // can therefore create one object for every variable, whether its memory comes from the
        // runtime or from the stack.
        if (!condition)
            return;
        llvm::IRBuilderBase& builder = *generator.builder();
        llvm::BasicBlock* construct = generator.appendBlock(QStringLiteral("if_construct_block"));
        m_else = generator.appendBlock(QStringLiteral("else_construct_block"));
        m_after = generator.appendBlock(QStringLiteral("after_construct_ifblock"));
        builder.CreateCondBr(condition, construct, m_else);
        // From here on the builder writes into the construct block, so whatever lowerVarDecl emits
        // for the rest of this variable runs only when the runtime reported new memory.
        builder.SetInsertPoint(construct);
        callEntry(generator, "set_extinitializer", {});
    }
    // Every way out of the declaration closes the blocks, so the module stays
    // well formed also after an error.
    ~FirstTimeBlocks()
    {
        // m_after doubles as the mark that the constructor opened the blocks.
        if (!m_after)
            return;
        llvm::IRBuilderBase& builder = *m_generator.builder();
        callEntry(m_generator, "free_extinitializer", {});
        // A block may have just one terminator, so the jump is left out if the initialisation has
        // ended its block already. The current block need not be the construct block itself: if
        // the initialisation opened further blocks, the last one gets the jump.
        if (!m_generator.blockTerminated())
            builder.CreateBr(m_after);
        // The else block holds nothing but the jump: memory that existed before keeps its
        // contents.
        builder.SetInsertPoint(m_else);
        builder.CreateBr(m_after);
        // Code for the next variable or statement continues where both paths meet, and so runs in
        // either case.
        builder.SetInsertPoint(m_after);
    }
    // A copy would close the same blocks a second time.
    FirstTimeBlocks(const FirstTimeBlocks&) = delete;
    FirstTimeBlocks& operator=(const FirstTimeBlocks&) = delete;

private:
    CodeGeneratorLLVM& m_generator;
    llvm::BasicBlock* m_else = nullptr;
    llvm::BasicBlock* m_after = nullptr;
};

} // namespace

// Makes an empty text as a one-byte block from mem_alloc holding just the terminating zero. The
// block itself serves as the variable's storage; there is no stack slot pointing to it. Null comes
// back if the entry is missing or shaped differently, or if the builder has no insertion block.
llvm::Value* CodeGeneratorLLVM::emitEmptyText()
{
    llvm::Function* alloc = moduleFunction(QStringLiteral("mem_alloc"));
    if (!alloc || !m_builder || !m_builder->GetInsertBlock() || alloc->arg_size() != 1
        || !alloc->getReturnType()->isPointerTy())
        return nullptr;
    // The constant takes its type from the entry's own parameter, so it fits whichever integer
    // width the module declares.
    llvm::Value* size = llvm::ConstantInt::get(alloc->getFunctionType()->getParamType(0), 1);
    llvm::Value* block = m_builder->CreateCall(alloc, {size});
    m_builder->CreateMemSet(block, m_builder->getInt8(0), m_builder->getInt64(1), llvm::MaybeAlign(1));
    return block;
}

// Emits code that measures the text at run time, allocates a block and copies the characters, so
// the result shares no memory with its source. Null means the runtime entries or the argument did
// not fit.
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
    // The size is widened as unsigned, so a large 32-bit value does not turn into a negative
    // 64-bit one.
    length = builder.CreateIntCast(length, sizeParam, false);
    // One byte more for the terminator: if getstringsize answers 3 for "abc", 4 bytes are
    // allocated and 4 are copied, which brings the closing zero along without a separate store.
    llvm::Value* bytes = builder.CreateAdd(length, llvm::ConstantInt::get(sizeParam, 1));
    llvm::Value* block = builder.CreateCall(alloc, {bytes});
    // Alignment 1 promises nothing about either address, as a text may start anywhere.
    builder.CreateMemCpy(block, llvm::MaybeAlign(1), builder.CreatePointerCast(text, block->getType()),
                         llvm::MaybeAlign(1), bytes);
    return block;
}

// Resolves the type once, then takes each name through the same steps: checks, storage, symbol,
// zero value, initialiser. The work goes into the builder and the symbol table, and the returned
// DeclResult is empty on every path. After an error, "continue" gives up one name and goes on with
// the next, while "return" also leaves the names after it undeclared.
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
    // Texts are handled apart throughout: their storage is the character block itself, not a slot
    // holding a value.
    const bool isText = type->category == TypeDef::Scalar && type->code() == TypeDef::String;

    for (const AST::ident& name : declaration._idents) {
        LLVMScopeBlock* scope = m_compileSymbols->currentScope();
        if (!scope)
            break;
        if (scope->findSymbol(name._ident.toUtf8())) {
            reportError(name.position, trText("Duplicate ident:") + name._ident);
            continue;
        }
        // One external memory per name in the module: the runtime refuses a
        // second size, so another type is refused here.
        if (const LLVMSym* earlier = external ? externalNamed(*m_compileSymbols, name._ident) : nullptr;
            earlier && earlier->type && !earlier->type->equals(type)) {
            // A repeated external declaration with an equal type passes this test and asks the
            // runtime for the memory under the same name and size.
            reportError(name.position, trText("External variable %1 is already declared with type %2")
                                           .arg(name._ident, earlier->type->name()));
            continue;
        }
        // This is a warning and not an error: the variable is still declared and initialised as
        // usual.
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
        // Type and flags belong to the whole declaration, so what is refused for one name would be
        // refused for the rest as well; hence the return instead of continue.
        if (retained && isText) {
            reportError(declaration.position, trText("String retain not permission"));
            return DeclResult();
        }
        if (external && isText) {
            reportError(declaration.position, trText("String external not permission"));
            return DeclResult();
        }

        // Storage.
        llvm::Value* storage = nullptr;
        llvm::Value* firstTime = nullptr;
        if (retained || external) {
            // With both flags set, the fields are recorded as for any external variable, but the
            // memory comes from the retained entries.
            if (external)
                recordExternalFields(*m_compileSymbols, type, name._ident);
            const SharedStorage shared = retained ? retainedStorage(*this, declaration, llvmType, name._ident)
                                                  : externalStorage(*this, declaration, llvmType, name._ident);
            if (!shared.storage) {
                // Only a runtime table without these entries gets here.
                reportError(declaration.position, trText("not implemented"));
                return DeclResult();
            }
            storage = shared.storage;
            firstTime = shared.firstTime;
        } else if (isText && !declaration._initializer.isEmpty()) {
            const TypeRef initType = m_typeResolver->exprType(declaration._initializer);
            // Remembers how many temporary texts exist before the initialiser is compiled, so that
            // those it adds can be told from older ones.
            const std::size_t texts = m_statementTexts.size();
            const CodeBlock init = compileExpression(declaration._initializer);
            llvm::Value* text = init.llvmValue()
                                    ? convertValue(declaration, llvmType, init.llvmValue(), initType.def(), false)
                                    : nullptr;
            // The variable owns a copy: the literal's constant cannot be resized.
            if (text && text->getType()->isPointerTy())
                storage = emitTextCopy(text);
            // The release has to follow the copy, because the text just copied may be one of these
            // temporaries.
            releaseStatementTexts(texts);
            // The name is declared below all the same, with null storage.
            if (!storage)
                reportError(declaration.position, trText("Not falid initializer fo string"));
        } else if (isText) {
            storage = emitEmptyText();
        } else {
            const std::string slotName = name._ident.toStdString();
            // An alloca outside the entry block takes new stack each time it is executed and gives
            // it back only when the routine returns, so a declaration inside a loop would eat up
            // the stack. Such slots are therefore obtained through allocateEntrySlot.
            llvm::BasicBlock* current = m_builder->GetInsertBlock();
            if (current == &current->getParent()->getEntryBlock())
                storage = m_builder->CreateAlloca(llvmType, nullptr, slotName);
            else
                storage = allocateEntrySlot(llvmType, name._ident);
        }

        LLVMSym proto(name._ident.toUtf8(), type);
        proto.storage = storage;
        proto.isConst = constant;
        // flag2 carries "external" and flag3 "retained"; their names do not tell, so the order of
        // these two lines matters.
        proto.flag2 = external;
        proto.flag3 = retained;
        // A text's initialiser has been compiled by now and could not see the new name. A scalar's
        // is compiled further down, when the symbol is already in scope.
        LLVMSym* declared = scope->declareSymbol(proto);
        // This entry is what externalNamed finds when a later declaration uses the same name.
        if (external && declared)
            m_compileSymbols->globalVariables().append(declared);

        // Retained and external memory is initialised only when the runtime
        // made it just now.
        const FirstTimeBlocks construct(*this, firstTime);

        // Texts are left out because emitEmptyText or emitTextCopy has already filled their block,
        // and a store of a zero value would overwrite the characters. Retained memory gets no
        // store here either.
        if (storage && !isText && !retained) {
            llvm::Constant* zero = resolved.zeroValue();
            // A pointer starts as nil: a dereference before the first
            // assignment faults instead of writing where the stack points.
            if (!zero && type->isPointer() && llvmType->isPointerTy())
                zero = llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(llvmType));
            // A store needs the value to have exactly the slot's type, so a zero value of another
            // type is passed over.
            if (zero && zero->getType() == llvmType)
                m_builder->CreateStore(zero, storage);
        }

        // Initialisation by category.
        if (type->category == TypeDef::Structure) {
            if (constant) {
                reportError(declaration.position, trText("The const variable does not support the class"));
                return DeclResult();
            }
            // The clearing has to come before the constructor call, or it would wipe out what the
            // constructor has set. For external memory the store above is the only zeroing done
            // here.
            if (!external)
                zeroFillAggregate(storage, type);
            // A class is set up by its constructor and member initialisers only.
            if (!declaration._initializer.isEmpty() || !declaration._field_initializers.isEmpty()) {
                reportError(declaration.position,
                            trText("Initializer is not allowed for class variable ") + name._ident);
                return DeclResult();
            }
            // The storage is passed both as object and as object pointer, and the variable's name
            // as qualifier. A failure is reported, and the loop goes on with the next name.
            if (!callCreate(storage, type->name(), storage, constantText(*this, name._ident)))
                reportError(declaration.position, trText("Can`t call constructor class ") + type->name());
        } else if (type->category == TypeDef::Array) {
            if (constant) {
                reportError(declaration.position, trText("const variable not supported array"));
                return DeclResult();
            }
            // An array has no initialiser of its own.
            if (!declaration._initializer.isEmpty() || !declaration._field_initializers.isEmpty()) {
                reportError(declaration.position,
                            trText("Initializer is not allowed for array variable ") + name._ident);
                return DeclResult();
            }
            // As with classes, the memory is cleared first, so that initArrayElements works on
            // zeroed elements and its results are kept.
            if (!external)
                zeroFillAggregate(storage, type);
            if (!initArrayElements(declaration, type, storage, constantText(*this, name._ident), {}, {}))
                reportError(declaration.position, trText("Can`t intialize array ") + name._ident);
        } else if (type->category == TypeDef::Scalar && !input) {
            if (!declaration._initializer.isEmpty()) {
                // The initialiser of a text was used up when its storage was made; compiling it
                // again would emit its code twice.
                if (isText)
                    continue;
                const TypeRef initType = m_typeResolver->exprType(declaration._initializer);
                const CodeBlock init = compileExpression(declaration._initializer);
                // The expression may yield an address instead of a value, so it is loaded before
                // the conversion.
                llvm::Value* value = loadIfPointer(init.llvmValue());
                // The width of the value seldom matches at once: compileConstant gives the literal
                // 200 as 16 bits, so a 32-bit variable needs it widened. The signedness handed
                // over is the variable's, not the initialiser's.
                llvm::Value* converted =
                    value ? convertValue(declaration, llvmType, value, initType.def(), type->isSigned()) : nullptr;
                // If the expression gave no value at all, neither branch is taken and no type
                // error is added here.
                if (converted && converted->getType() == llvmType && !isPointerOrAggregate(llvmType) && storage)
                    m_builder->CreateStore(converted, storage);
                else if (value)
                    reportError(declaration.position, trText("right side type error!!!"));
            } else if (constant) {
                // A const text without initialiser ends here too, although its empty block has
                // been made and its symbol declared.
                reportError(declaration.position, trText("the const variable needs to be initialized"));
                return DeclResult();
            }
        }
    }
    return DeclResult();
}

// Emits a call of the routine named after the type, so "TMotor" looks for "tmotor@create". The
// result tells whether the call was emitted; reporting a failure is left to the caller.
bool CodeGeneratorLLVM::callCreate(llvm::Value* object, const QString& typeName, llvm::Value* objectPointer,
                                   llvm::Value* qualifier)
{
    llvm::Function* create = moduleFunction(typeName.toLower() + QStringLiteral("@create"));
    // A qualifier is required even if the routine turns out to take the object alone.
    if (!create || create->arg_empty() || !m_builder || !m_builder->GetInsertBlock() || !qualifier)
        return false;
    llvm::FunctionType* createType = create->getFunctionType();
    llvm::Type* first = createType->getParamType(0);
    llvm::Value* target = nullptr;
    // The target is picked in this order: objectPointer if the first parameter points to a
    // structure, then object if its type fits exactly, then object cast from pointer to pointer.
    // If none applies, there is nothing to call the routine on.
    if (first->isPointerTy() && pointeeType(first)->isStructTy() && objectPointer
        && objectPointer->getType()->isPointerTy())
        target = m_builder->CreatePointerCast(objectPointer, first); // same structure, typed alike
    else if (object && object->getType() == first)
        target = object;
    else if (object && object->getType()->isPointerTy() && first->isPointerTy())
        target = m_builder->CreatePointerCast(object, first);
    if (!target)
        return false;
    std::vector<llvm::Value*> args{target};
    // With a single parameter the name is left out. With two or more it becomes the second
    // argument, cast if both sides are pointers; any other difference in type ends without a call.
    if (createType->getNumParams() >= 2) {
        llvm::Type* second = createType->getParamType(1);
        llvm::Value* name = qualifier;
        if (name->getType() != second) {
            if (!name->getType()->isPointerTy() || !second->isPointerTy())
                return false;
            name = m_builder->CreatePointerCast(name, second);
        }
        args.push_back(name);
    }
    // A routine asking for more than the object and its name cannot be
    // called here.
    if (args.size() != createType->getNumParams())
        return false;
    m_builder->CreateCall(create, args);
    return true;
}
