// Primaries of the native generator: the head (a name, a constant, an
// expression list or a built-in function) and its accessors: address-of,
// dereference, member access, methods, indexing and calls.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/AccessChain.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>

#include <vector>

namespace {

const char* const NotImplemented = "not implemented";

// The generator met a tree or a symbol it cannot lower: the text stays, what
// was met follows it.
QString internalError(const QString& what)
{
    // For example, what = "x" gives "Internal compiler error. (x)".
    return QStringLiteral("Internal compiler error. (") + what + QLatin1Char(')');
}

// Method names of tag, message and package members that the runtime serves.
bool isRuntimeMethodName(const QString& name)
{
    // Names are compared case-sensitively. Being listed is not enough: member() also needs an
    // attribute kind from 1 to 3 on the path and otherwise looks for a class method of that name.
    static const char* const names[] = {"setstate", "setdatetime", "send", "sendifchanged", "isconnected", "isbusy",
                                        "iserror",  "hasdata",     "hasdataack", "ack", "init", "init_buffer"};
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

QString typeName(const TypeDef* type)
{
    return type ? type->name() : QString();
}

// Whether symbol belongs to one of the blocks from inner out to outer.
bool declaredWithin(const LLVMSym* symbol, const LLVMScopeBlock* inner, const LLVMScopeBlock* outer)
{
    // The outer block itself is included in the search. If outer is not among the parents of
    // inner, the walk goes on to the outermost block.
    for (const LLVMScopeBlock* block = inner; block; block = block->parent()) {
        if (symbol->scope() == block)
            return true;
        if (block == outer)
            break;
    }
    return false;
}

} // namespace

// The walk of one primary; every step that fails has reported its error and
// answers false.
class PrimaryLowering
{
public:
    // With emitCode false the walk determines types and symbols and emits no instruction, so the
    // builder may then be null.
    PrimaryLowering(CodeGeneratorLLVM* generator, const AST::primary& node, bool emitCode)
        : g(*generator), node(node), emitCode(emitCode)
    {
    }

    PrimaryResult run();

private:
    bool resolveName(const AST::ident& name);
    bool accessor(const AST::primary_accessor& accessor);
    bool addressOf();
    bool dereference();
    bool member(const QString& name);
    bool index(const AST::expr_list& indexes);
    bool call(const AST::expr_list& arguments);
    // The indexes written from the accessor at step on, up to the next
    // accessor of another kind.
    int indexesWrittenFrom(int step) const;
    // Builtin name, object and name arguments and runtime entry of a tag,
    // message or package method; object is the element's name in the chain.
    void prepareRuntimeMethod(const QString& method, const QString& object, llvm::Value* objectValue,
                              llvm::Value* ownerValue, int kind);
    llvm::Value* argumentValue(const AST::expr& argument, const LLVMSymArg& parameter, llvm::Type* target);
    // A call result the chain can go on from: aggregates and pointers are
    // kept in a slot so the element's value is an address like any other.
    llvm::Value* addressOfResult(llvm::Value* result, TypeDef* type);

    // Returns false so that a step can report and give up in one statement.
    bool fail(const QString& text) { return failAt(node.position, text); }
    bool failAt(const SourcePosition& position, const QString& text)
    {
        g.reportError(position, text);
        return false;
    }
    // Needs emitCode: lowerPrimary sets it when a builder with an insertion block exists, and the
    // steps check it before they come here.
    llvm::IRBuilderBase& b() { return *g.builder(); }

    CodeGeneratorLLVM& g;
    const AST::primary& node;
    bool emitCode;
    // Describes the element reached so far by name, symbol, type and value. Members, indexes and
    // calls push a new element, while address-of and dereference change the type and value of the
    // current one.
    AccessChain chain;
    // Attribute kinds of the members passed, in order.
    QList<int> kinds;
    // Set once a built-in call has made the whole primary's result.
    bool builtinDone = false;
    PrimaryResult builtinResult;
    // Set by prepareRuntimeMethod and passed on to lowerBuiltinCall; stays 0 for sizeof and
    // save_tag, which belong to no tag, message or package.
    int builtinKind = 0;
    // The element as written so far (the head's name and its members), for
    // messages; indexes are counted instead.
    QString written;
    // Position in node._accessors of the accessor being lowered. It is a member so that index()
    // can count the indexes still to come.
    int step = 0;
    // Indexes applied since the last accessor of another kind, across brackets: a[1,2] and a[1][2]
    // both give 2.
    int indexesApplied = 0;
};

PrimaryResult CodeGeneratorLLVM::lowerPrimary(const AST::primary& node, int flag)
{
    // Code needs a place to go; without one only the type is determined.
    const bool emitCode = flag != 0 && m_builder && m_builder->GetInsertBlock();
    // Both modes take the same path, so the type found by a query matches the type of the emitted
    // code.
    return PrimaryLowering(this, node, emitCode).run();
}

// Heads other than a name are handed to their own compile method and finish at once. A name is
// resolved to the first chain element, and the accessors then move the chain on from left to
// right. Whatever fails has reported its error, and the caller gets a result without value and
// type.
PrimaryResult PrimaryLowering::run()
{
    PrimaryResult result;
    LLVMTypeResolver* resolver = g.typeResolver();
    const bool hasAccessors = !node._accessors.isEmpty();

    if (const auto* constant = node.getIf<AST::constant>()) {
        // The error does not stop the lowering: the constant keeps its value and type, so the
        // surrounding expression can still be checked. The next two heads do the same.
        if (hasAccessors)
            fail(QStringLiteral("Acessors on constants not supported."));
        if (emitCode)
            result.code = g.compileConstant(*constant);
        result.type = resolver->constantType(*constant);
        return result;
    }
    if (const auto* list = node.getIf<AST::expr_list>()) {
        if (hasAccessors)
            fail(QStringLiteral("Acessors on expression lists not supported."));
        if (emitCode)
            result.code = g.compileExpressionList(*list);
        result.type = resolver->exprListType(*list);
        return result;
    }
    if (const auto* internal = node.getIf<AST::internalexpr>()) {
        if (hasAccessors)
            fail(QStringLiteral("Acessors on internal statements is not supported."));
        if (emitCode)
            result.code = g.compileInternalExpression(*internal);
        result.type = resolver->internalType(*internal);
        return result;
    }
    const auto* name = node.getIf<AST::ident>();
    if (!name) {
        fail(internalError(
            QStringLiteral("primary without head: no name, constant, expression list or internal expression")));
        return result;
    }

    written = name->_ident;
    if (!resolveName(*name))
        return result;
    for (step = 0; step < node._accessors.size(); ++step) {
        // A failed step discards the chain, so no half-resolved type reaches the caller.
        if (!accessor(node._accessors.at(step)))
            return PrimaryResult();
        // The built-in's result is the primary's: later accessors are not
        // looked at.
        if (builtinDone)
            return builtinResult;
    }
    // Happens for a bare sizeof, or for a runtime method such as send written without parentheses.
    if (!chain.builtinName.isEmpty()) {
        // A built-in named without its call.
        fail(QStringLiteral("Function call expression missing."));
        return result;
    }
    // Asked after the last accessor, since a call may still follow the name that needs it.
    if (!chain.callsComplete()) {
        fail(QStringLiteral("Function call expression missing."));
        return result;
    }
    // In a type query the value stays null, while symbol and type are filled in as usual.
    result.code.setLlvmValue(emitCode ? chain.currentValue() : nullptr);
    result.code.setSymbol(chain.currentSymbol());
    result.type = TypeRef(chain.currentType());
    return result;
}

// Finds the declaration behind the head's name, ignoring case. A symbol in reach comes first,
// unless a field of self hides it; then the names tags, sizeof and save_tag; then the fields of
// self. A symbol that is not hidden therefore takes precedence over a built-in of the same name.
bool PrimaryLowering::resolveName(const AST::ident& name)
{
    QString lower = name._ident.toLower();
    qCDebug(lcNativeCodeGen).noquote() << "processBlock objectName: " + lower;
    LLVMScopeBlock* scope = g.compileSymbols()->currentScope();
    // Inside F, F alone is its result; F(...) calls F.
    const LLVMSym* routine = g.currentFunction();
    // Just the first accessor counts: F(1) is a recursive call, while F.x reads member x of the
    // result.
    const bool calledAtOnce = !node._accessors.isEmpty() && node._accessors.first().getIf<AST::call_expr>();
    // Without a result symbol in reach, as in a procedure, the name stays as it is.
    if (routine && !calledAtOnce && scope && routine->name.toLower() == lower.toUtf8()
        && scope->findSymbol(QByteArrayLiteral("result")))
        lower = QStringLiteral("result");
    LLVMSym* self = scope ? scope->findSymbol(QByteArrayLiteral("self")) : nullptr;
    TypeDef* selfType = self ? self->type : nullptr;
    // Stays -1 outside a method and for a name that is no field of the object.
    const int position = selfType ? selfType->fieldNameIndex(lower) : -1;
    // Looked up even when the field exists, because a parameter or local variable of the method
    // hides a field. With a field count and a global count, the global symbol is dropped below and
    // the field is taken.
    LLVMSym* symbol = scope ? scope->findSymbol(lower.toUtf8()) : nullptr;
    // Inside a method the object's fields come before everything declared
    // outside the method, as Pascal scopes them.
    if (symbol && position >= 0 && !declaredWithin(symbol, scope, self->scope()))
        symbol = nullptr;
    if (symbol) {
        chain.push(lower);
        chain.setSymbol(symbol);
        return true;
    }
    if (lower == QLatin1String("tags")) {
        // A type query declares nothing: it takes the container's type.
        if (!emitCode) {
            TypeDef* container = g.compileSymbols()->findType(QStringLiteral("__typeTags"));
            // A void type stands for a name the table does not know.
            if (container->isVoid())
                return fail(QStringLiteral("Undefined type"));
            chain.push(lower);
            chain.setType(container);
            return true;
        }
        g.declareTagsVariable();
        // The lookup is repeated because the declaration has just entered the variable.
        LLVMSym* tags = scope ? scope->findSymbol(lower.toUtf8()) : nullptr;
        if (!tags)
            return false; // the declaration has reported why
        chain.push(lower);
        chain.setSymbol(tags);
        return true;
    }
    // These have no symbol and no type. The name is noted so that the call accessor passes the
    // arguments to lowerBuiltinCall.
    if (lower == QLatin1String("sizeof") || lower == QLatin1String("save_tag")) {
        chain.push(lower);
        chain.markBuiltinCall();
        chain.builtinName = lower;
        return true;
    }

    if (position < 0)
        return fail(QStringLiteral("Undeclared symbol: ") + name._ident + QStringLiteral("  ") + lower);

    // A bare field x is treated as self.x. Both elements are pushed, so a method called on x can
    // step back to the object that owns it.
    chain.push(QStringLiteral("self"));
    chain.setSymbol(self);
    // The attribute kind is recorded here as member() does it, since a later runtime method
    // searches the whole list.
    kinds.append(selfType->attributeOf(lower));
    chain.push(lower);
    chain.setType(selfType->fieldTypes.value(position));
    // A type query ends before the storage of self is needed.
    if (!emitCode)
        return true;
    llvm::Value* base = self->storage;
    if (!base || !base->getType()->isPointerTy())
        return fail(QStringLiteral("Error Struct"));
    auto* structType = llvm::dyn_cast<llvm::StructType>(CodeGeneratorLLVM::pointeeType(base->getType()));
    // Field positions of the script type are used directly as element numbers of the LLVM struct,
    // so the two must keep the same order. The third field has position 2 and becomes element 2.
    if (!structType || unsigned(position) >= structType->getNumElements())
        return fail(QStringLiteral("Error Struct"));
    chain.setValue(b().CreateStructGEP(structType, base, unsigned(position)));
    return true;
}

bool PrimaryLowering::accessor(const AST::primary_accessor& accessor)
{
    // Handled before the counter is reset, so that consecutive brackets add up to one list of
    // indexes.
    if (const auto* indexes = accessor.getIf<AST::idx_expr>())
        return index(indexes->_indexes);
    const int applied = indexesApplied;
    indexesApplied = 0;
    // However many indexes were applied, the text gains a single mark: m[1][2].x is written as
    // m[...].x.
    if (applied > 0)
        written += QStringLiteral("[...]");
    if (accessor.getIf<AST::address_expr>()) {
        written = QLatin1Char('@') + written;
        return addressOf();
    }
    if (accessor.getIf<AST::deref_expr>()) {
        written += QLatin1Char('^');
        return dereference();
    }
    if (const auto* access = accessor.getIf<AST::access_expr>()) {
        const bool done = member(access->_field._ident);
        written += QLatin1Char('.') + access->_field._ident;
        return done;
    }
    if (const auto* callExpr = accessor.getIf<AST::call_expr>()) {
        const bool done = call(callExpr->_args);
        written += QStringLiteral("()");
        return done;
    }
    return fail(
        internalError(QStringLiteral("accessor of unknown kind %1 after %2").arg(accessor.which()).arg(written)));
}

// Counts expressions, not brackets: for a[1,2][3].b counted from the first accessor the answer is
// 3, as the member access ends the run.
int PrimaryLowering::indexesWrittenFrom(int from) const
{
    int count = 0;
    for (int i = from; i < node._accessors.size(); ++i) {
        const auto* indexes = node._accessors.at(i).getIf<AST::idx_expr>();
        if (!indexes)
            break;
        count += indexes->_indexes._exprs.size();
    }
    return count;
}

// The address is stored in a stack slot of its own, so the result looks like a declared pointer
// variable: the chain value is the place that holds the pointer. dereference() relies on this when
// it loads from that place.
bool PrimaryLowering::addressOf()
{
    TypeDef* target = chain.currentType();
    if (!target)
        return fail(QStringLiteral("can`t take address of expression"));
    auto pointer = std::make_shared<TypeDef>(TypeDef::Ptr, QStringLiteral("pointer_") + target->name(),
                                             TypeDef::Pointer);
    pointer->addField(QStringLiteral("intetnalPointer"), target);
    pointer->markInternalPointer();
    // The chain and the result carry a raw pointer to this type, so the generator keeps it alive
    // after the walk has ended. A type query adds one too.
    g.m_addressTypes.append(pointer);

    llvm::Value* slot = nullptr;
    if (emitCode) {
        llvm::Value* value = chain.currentValue();
        // A value without an address, such as a number returned by a call, is refused here.
        llvm::Type* pointerType = pointer->llvmType();
        // Only an address has an address to take.
        if (!value || !value->getType()->isPointerTy() || !pointerType || !pointerType->isPointerTy())
            return fail(QStringLiteral("can`t take address of expression"));
        slot = g.allocateEntrySlot(pointerType);
        if (!slot)
            return fail(QStringLiteral("can`t take address of expression"));
        // The store needs the exact pointer type of the slot.
        if (value->getType() != pointerType)
            value = b().CreatePointerCast(value, pointerType);
        b().CreateStore(value, slot);
    }
    chain.setType(pointer.get());
    chain.setValue(slot);
    return true;
}

// Goes from the address of a pointer to the address of its target with one load: for a pointer to
// int64 the value changes from i64** to i64*. The element keeps the pointer's name.
bool PrimaryLowering::dereference()
{
    TypeDef* type = chain.currentType();
    // The target type is the first field of the pointer type, the same place addressOf() puts it.
    if (!type || !type->isPointer() || type->fieldTypes.isEmpty() || !type->fieldTypes.first())
        return fail(QStringLiteral("is not pointer: ") + typeName(type));
    llvm::Value* target = nullptr;
    if (emitCode) {
        llvm::Value* value = chain.currentValue();
        // The value is the address of the pointer: what it holds must be one.
        if (!value || !value->getType()->isPointerTy()
            || !CodeGeneratorLLVM::pointeeType(value->getType())->isPointerTy())
            return fail(QStringLiteral("can`t dereference expression"));
        target = b().CreateLoad(CodeGeneratorLLVM::pointeeType(value->getType()), value);
    }
    chain.setType(type->fieldTypes.first());
    chain.setValue(target);
    return true;
}

// Tries a field, then a runtime method, then a method of the class, so a field hides a method of
// the same name. Methods leave the address of the object one element back, where call() fetches
// it.
bool PrimaryLowering::member(const QString& name)
{
    TypeDef* type = chain.currentType();
    const int position = type && type->isStruct() ? type->fieldNameIndex(name) : -1;
    if (position >= 0) {
        kinds.append(type->attributeOf(name));
        llvm::Value* address = nullptr;
        if (emitCode) {
            llvm::Value* value = chain.currentValue();
            auto* structType = value && value->getType()->isPointerTy()
                                   ? llvm::dyn_cast<llvm::StructType>(CodeGeneratorLLVM::pointeeType(value->getType()))
                                   : nullptr;
            // Checked before the chain changes: the value must be the address of a struct that has
            // this element.
            if (!structType || unsigned(position) >= structType->getNumElements())
                return fail(QStringLiteral("Error Struct"));
            address = b().CreateStructGEP(structType, value, unsigned(position));
        }
        chain.push(name);
        chain.setValue(address);
        chain.setType(type->fieldTypes.value(position));
        return true;
    }

    // A method: the owner's attribute kind for the object decides whether
    // the runtime serves it.
    QString object = chain.currentName();
    // Read before stepping back, because that makes another element the current one; restore()
    // undoes the step afterwards.
    llvm::Value* objectValue = chain.currentValue();
    // The name of an indexed element is just a marker, so the step goes back over the indexes to
    // the array. For a.pump[3].send the object is named pump and the owner is a, while objectValue
    // is still the address of element 3.
    if (object == QLatin1String(AccessChain::IndexName))
        chain.stepBackOverIndexes(object);
    else
        chain.stepBack();
    if (TypeDef* owner = chain.currentType())
        kinds.append(owner->attributeOf(object));
    llvm::Value* ownerValue = chain.currentValue();
    chain.restore();

    if (isRuntimeMethodName(name)) {
        // Searched from the end so that the member nearest to the method decides. With kinds 1, 3,
        // 0 the 0 is skipped and 3 is taken.
        for (int i = kinds.size() - 1; i >= 0; --i) {
            if (kinds[i] >= 1 && kinds[i] <= 3) {
                prepareRuntimeMethod(name, object, objectValue, ownerValue, kinds[i]);
                return true;
            }
        }
    }

    // The name is tried as the type spells it and then in lower case.
    LLVMSym* classSymbol = type ? g.classMap().value(type->name()) : nullptr;
    if (!classSymbol && type)
        classSymbol = g.classMap().value(type->name().toLower());
    if (!classSymbol)
        return fail(QStringLiteral("Unknown class type: ") + typeName(type));
    // Only a routine of the class is a method; the scopes around the class
    // hold other names.
    LLVMScopeBlock* classScope = classSymbol->scope();
    auto* method = classScope ? dynamic_cast<LLVMSymFunc*>(classScope->findSymbol(name.toUtf8())) : nullptr;
    // An empty owner marks a plain routine, which the lookup can also return.
    if (!method || method->owner.isEmpty())
        return fail(QStringLiteral("Expected method '") + name + QStringLiteral("' in class ") + typeName(type));
    chain.push(name);
    chain.setSymbol(method);
    return true;
}

// Each index removes one array level: the element type becomes the current type and the next index
// applies to it. That makes m[i,j] the same as m[i][j].
bool PrimaryLowering::index(const AST::expr_list& indexes)
{
    LLVMTypeResolver* resolver = g.typeResolver();
    TypeDef* int64Type = resolver->namedType("int64").def();
    for (int i = 0; i < indexes._exprs.size(); ++i) {
        const AST::expr& indexExpr = indexes._exprs.at(i);
        TypeDef* type = chain.currentType();
        if (!type || !type->isArray() || type->fieldTypes.isEmpty() || !type->fieldTypes.first()) {
            // With no index applied the name itself is no array; later on, too many indexes were
            // written, and the message counts them.
            if (indexesApplied == 0)
                return fail(typeName(type) + QStringLiteral(" Not Array!!! (") + written
                            + QStringLiteral(" is indexed but is not an array)"));
            // Adds the indexes already applied to those still to come; i takes off the ones of
            // this bracket that were counted twice. For a two-level m[1,2,3] the third index fails
            // with 2 + 3 - 2 = 3 given, and for m[1][2][3] it is 2 + 1 - 0 = 3.
            const int given = indexesApplied + indexesWrittenFrom(step) - i;
            return fail(typeName(type) + QStringLiteral(" Not Array!!! (") + written
                        + QStringLiteral(" takes %1 %2, %3 are given)")
                              .arg(indexesApplied)
                              .arg(indexesApplied == 1 ? QStringLiteral("index") : QStringLiteral("indexes"))
                              .arg(given));
        }
        const SourcePosition at = indexExpr.position.line >= 0 ? indexExpr.position : node.position;
        const TypeRef indexType = resolver->exprType(indexExpr);
        // Tested before any code for the index is emitted, and in type queries as well.
        if (!indexType.isValid() || !indexType.def()->isInteger())
            return failAt(at, QStringLiteral("Array index must be integer!"));

        llvm::Value* element = nullptr;
        if (emitCode) {
            llvm::Value* value = g.compileExpression(indexExpr).llvmValue();
            if (!value || value->getType()->isVoidTy())
                return fail(QStringLiteral("Invalid index type"));
            // The value of a variable is its address, so the number has to be loaded first.
            value = g.loadIfPointer(value);
            llvm::Value* position = g.convertValue(indexExpr, b().getInt64Ty(), value, int64Type, true);
            if (!position || !position->getType()->isIntegerTy(64))
                return failAt(at, QStringLiteral("Array index can`t convert to internal index format (int64)!"));
            llvm::Value* array = chain.currentValue();
            llvm::Type* arrayType = type->llvmType();
            if (array && array->getType()->isPointerTy() && arrayType && arrayType->isArrayTy()) {
                // The address may carry another pointee type than the array type in use; the
                // element address below is computed from the latter.
                if (CodeGeneratorLLVM::pointeeType(array->getType()) != arrayType)
                    array = b().CreatePointerCast(array, llvm::PointerType::get(arrayType, 0));
                // LLVM counts elements from 0 and the script from the low bound: in array[5..9]
                // index 7 becomes offset 2.
                llvm::Value* offset = b().CreateSub(position, b().getInt64(type->lowBound));
                // The leading 0 steps through the array's address itself; the second number picks
                // the element.
                element = b().CreateGEP(arrayType, array, {b().getInt64(0), offset});
            }
        }
        chain.push(QLatin1String(AccessChain::IndexName));
        chain.setType(type->fieldTypes.first());
        chain.setValue(element);
        ++indexesApplied;
    }
    return true;
}

// Built-ins go to lowerBuiltinCall, which produces the result of the whole primary. For a routine
// the arguments are lowered from left to right, with self in front for a method, and the result
// becomes a new chain element.
bool PrimaryLowering::call(const AST::expr_list& arguments)
{
    if (chain.runtimeFunction || chain.builtinCallPending()) {
        g.lowerBuiltinCall(builtinResult, node, chain, arguments, builtinKind, emitCode);
        builtinDone = true;
        return true;
    }
    auto* function = dynamic_cast<LLVMSymFunc*>(chain.currentSymbol());
    if (!function)
        return fail(QStringLiteral("Not function ") + typeName(chain.currentType()));
    // A type query needs just the return type; the number and types of the arguments are checked
    // when code is emitted.
    if (!emitCode) {
        chain.push(QLatin1String(AccessChain::CallName));
        chain.setType(function->type);
        return true;
    }

    llvm::Function* callee = function->function;
    if (!callee)
        return fail(
            internalError(QStringLiteral("routine %1 has no compiled function").arg(function->name.constData())));
    llvm::FunctionType* calleeType = callee->getFunctionType();
    std::vector<llvm::Value*> values;

    // A routine with an owner is a method, and its declared parameters start with self.
    const int selfCount = function->owner.isEmpty() ? 0 : 1;
    if (selfCount) {
        chain.stepBack();
        llvm::Value* self = chain.currentValue();
        chain.restore();
        // A method named without an object has no value one step back; it is then called on the
        // self of the enclosing method.
        if (!self) {
            LLVMScopeBlock* scope = g.compileSymbols()->currentScope();
            LLVMSym* selfSymbol = scope ? scope->findSymbol(QByteArrayLiteral("self")) : nullptr;
            if (!selfSymbol || !selfSymbol->storage)
                return fail(QStringLiteral("Internal error, self undefined!"));
            self = selfSymbol->storage;
        }
        if (calleeType->getNumParams() == 0)
            return fail(internalError(
                QStringLiteral("method %1 is compiled without its self parameter").arg(function->name.constData())));
        llvm::Type* first = calleeType->getParamType(0);
        if (self->getType() != first) {
            // Pointers to a struct are cast without touching the object; other values take the
            // general conversion.
            const bool structPointer = first->isPointerTy() && CodeGeneratorLLVM::pointeeType(first)->isStructTy();
            if (structPointer && self->getType()->isPointerTy())
                self = b().CreatePointerCast(self, first);
            else
                self = g.convertValue(node, first, self, g.voidType(), false);
        }
        if (!self || self->getType() != first)
            return fail(QStringLiteral("Internal error, self undefined!"));
        values.push_back(self);
    }

    const int declared = int(function->args.size());
    const int written = arguments._exprs.size();
    // The declared count includes self, the written one does not. A method with two parameters of
    // its own has declared = 3, so one written argument gives "expected 2, get 1".
    if (written + selfCount != declared) {
        return fail(QStringLiteral("Invalid parameters count expected %1, get %2.")
                        .arg(declared - selfCount)
                        .arg(written));
    }
    // The loop below indexes the declared parameters and the LLVM ones alike, so both lists must
    // have the same length.
    if (int(calleeType->getNumParams()) != declared)
        return fail(internalError(QStringLiteral("routine %1 is compiled with %2 parameters, declared with %3")
                                      .arg(function->name.constData())
                                      .arg(calleeType->getNumParams())
                                      .arg(declared)));

    for (int i = 0; i < written; ++i) {
        const LLVMSymArg& parameter = function->args[size_t(selfCount + i)];
        llvm::Value* value =
            argumentValue(arguments._exprs[i], parameter, calleeType->getParamType(unsigned(selfCount + i)));
        // argumentValue() has already reported the reason.
        if (!value)
            return false;
        values.push_back(value);
    }

    llvm::Value* result = b().CreateCall(calleeType, callee, values);
    chain.push(QLatin1String(AccessChain::CallName));
    chain.setType(function->type);
    chain.setValue(addressOfResult(result, function->type));
    return true;
}

// Notes which runtime function serves the method and prepares its first two arguments, the object
// pointer and the object's name. call() later hands them over with the chain.
void PrimaryLowering::prepareRuntimeMethod(const QString& method, const QString& object, llvm::Value* objectValue,
                                           llvm::Value* ownerValue, int kind)
{
    struct Entry
    {
        int kind;
        const char* method;
        const char* function;
    };
    // The same method can map differently by kind: setdatetime is message_settime for kind 2 and
    // tag_settime for kind 1. A pair that is not listed, such as kind 1 with send, leaves no
    // runtime function.
    static const Entry entries[] = {
        {2, "setstate", "message_setstate"},
        {2, "setdatetime", "message_settime"},
        {1, "setdatetime", "tag_settime"},
        {3, "send", "package_send"},
        {3, "sendifchanged", "package_sendifchanged"},
        {3, "isconnected", "package_isconnected"},
        {3, "isbusy", "package_isbusy"},
        {3, "iserror", "package_iserror"},
        {3, "hasdata", "package_hasdata"},
        {3, "hasdataack", "package_hasdataack"},
        {3, "ack", "package_ack"},
        {3, "init", "package_init"},
        {3, "init_buffer", "package_buffer_init"},
    };
    chain.builtinName = method;
    chain.builtinArguments.clear();
    chain.runtimeFunction = nullptr;
    builtinKind = kind;
    for (const Entry& entry : entries) {
        if (entry.kind == kind && method == QLatin1String(entry.method)) {
            // Also null when the module does not declare the entry.
            chain.runtimeFunction = g.moduleFunction(QLatin1String(entry.function));
            break;
        }
    }
    if (!emitCode || !chain.runtimeFunction)
        return;

    // A tag is its own object; a message or package is reached through the
    // element that holds it.
    llvm::Value* target = kind == 1 ? objectValue : ownerValue;
    llvm::Type* bytePointer = b().getInt8PtrTy();
    llvm::Value* pointer = target ? g.convertValue(node, bytePointer, target, g.voidType(), false) : nullptr;
    // The last argument adds the terminating zero, so pump becomes five bytes.
    llvm::Constant* text = llvm::ConstantDataArray::getString(b().getContext(), object.toStdString(), true);
    TypeDef* stringType = g.typeResolver()->namedType("string").def();
    llvm::Value* name = g.convertValue(node, bytePointer, text, stringType, false);
    // Without both the call cannot be made; lowerBuiltinCall reports it.
    if (!pointer || pointer->getType() != bytePointer || !name || name->getType() != bytePointer)
        return;
    chain.builtinArguments.push_back(pointer);
    chain.builtinArguments.push_back(name);
}

// Yields exactly the LLVM type target or null with the error reported. Reference and array
// parameters receive an address; others receive a converted value.
llvm::Value* PrimaryLowering::argumentValue(const AST::expr& argument, const LLVMSymArg& parameter,
                                            llvm::Type* target)
{
    llvm::Value* value = g.compileExpression(argument).llvmValue();
    const TypeRef argumentType = g.typeResolver()->exprType(argument);
    if (!argumentType.isValid()) {
        fail(QStringLiteral("Undefined argument type"));
        return nullptr;
    }
    TypeDef* parameterType = parameter.type;
    const bool isString = argumentType.code() == TypeDef::String;

    // Arrays go by address even when the parameter is not declared as a reference.
    if (parameter.isRef || (parameterType && parameterType->isArray())) {
        if (!value || !value->getType()->isPointerTy()) {
            fail(QStringLiteral("can`t take address of expression"));
            return nullptr;
        }
        // A text's value is its character block; the callee wants the place
        // that holds it, so it gets a slot with the block (resized in place,
        // the callee's changes reach the caller's block).
        if (isString && target->isPointerTy() && CodeGeneratorLLVM::pointeeType(target) == value->getType()) {
            llvm::AllocaInst* slot = g.allocateEntrySlot(value->getType());
            if (!slot) {
                fail(QStringLiteral("can`t take address of expression"));
                return nullptr;
            }
            b().CreateStore(value, slot);
            value = slot;
        } else {
            llvm::Type* pointee = CodeGeneratorLLVM::pointeeType(value->getType());
            // An offset of 0 gives the same address with the same type.
            value = b().CreateGEP(pointee, value, b().getInt32(0));
        }
        // The callee reads and writes through the address: another type
        // there would touch the wrong bytes. A byte address (the runtime's
        // object and block parameters) takes any address.
        if (value->getType() == target)
            return value;
        if (target->isPointerTy() && CodeGeneratorLLVM::pointeeType(target)->isIntegerTy(8))
            return b().CreatePointerCast(value, target);
        fail(QStringLiteral("Invalid parameter type: expected %1,get %2")
                 .arg(typeName(parameterType), typeName(argumentType.def())));
        // A text is left out because its pointer is the value itself; loading through it would
        // yield the first character.
        return nullptr;
    } else if (!isString && value && value->getType()->isPointerTy()) {
        value = g.loadIfPointer(value);
    }

    // The sign of the parameter, not of the argument, chooses the conversion from a floating-point
    // value; a parameter without a type counts as unsigned.
    llvm::Value* converted = value ? g.convertValue(argument, target, value, argumentType.def(),
                                                    parameterType && parameterType->isSigned())
                                   : nullptr;
    // The call instruction needs the exact parameter type, so a value that convertValue returns in
    // another type is refused too.
    if (!converted || converted->getType() != target) {
        fail(QStringLiteral("Invalid parameter type: expected %1,get %2")
                 .arg(typeName(parameterType), typeName(argumentType.def())));
        return nullptr;
    }
    return converted;
}

llvm::Value* PrimaryLowering::addressOfResult(llvm::Value* result, TypeDef* type)
{
    llvm::Type* resultType = result->getType();
    // A procedure leaves nothing to use.
    if (resultType->isVoidTy())
        return nullptr;
    const bool isString = type && type->code() == TypeDef::String;
    // A text is already represented by the pointer to its characters, and plain numbers are used
    // as values, so neither gets a slot. A returned struct does need one: f().x computes the
    // address of x from it.
    if (isString
        || !(resultType->isPointerTy() || resultType->isStructTy() || resultType->isArrayTy()))
        return result;
    llvm::AllocaInst* slot = g.allocateEntrySlot(resultType);
    // Without a slot the bare result is passed on, and a later step that needs an address reports
    // the error.
    if (!slot)
        return result;
    b().CreateStore(result, slot);
    return slot;
}
