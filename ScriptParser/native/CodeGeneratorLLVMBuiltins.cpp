// Built-in methods of tag, message and package members, sizeof and save_tag:
// calls of the runtime entry points with the object, its name and the
// method's own arguments.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "native/AccessChain.h"
#include "native/LLVMTypeResolver.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <vector>

namespace {

// Generates the code for a call of a built-in method once the access chain has resolved its
// object. The method name is sorted into a kind, the kind fixes the result type, and then the
// written arguments are checked by script type, compiled and converted to the width the kind
// needs. Most kinds append these values to the arguments gathered in the chain and call the
// chain's runtime function. sizeof becomes a constant instead, and save_tag looks up its own
// function in the module. A refused call is reported at the node and leaves the result without a
// value.
enum class Builtin {
    None,
    SetState,
    SetDateTime,
    Send,
    Status,
    Ack,
    InitBuffer,
    Init,
    SizeOf,
    SaveTag,
};

// Compares the exact lower-case spelling, so "Send" gives None. Names with the same argument and
// answer shape share one value; which runtime entry runs is settled by the chain's
// runtimeFunction, not by this value.
Builtin builtinOf(const QString& name)
{
    if (name == QLatin1String("setstate"))
        return Builtin::SetState;
    if (name == QLatin1String("setdatetime"))
        return Builtin::SetDateTime;
    if (name == QLatin1String("send") || name == QLatin1String("sendifchanged"))
        return Builtin::Send;
    if (name == QLatin1String("isconnected") || name == QLatin1String("isbusy") || name == QLatin1String("iserror")
        || name == QLatin1String("hasdata") || name == QLatin1String("hasdataack"))
        return Builtin::Status;
    if (name == QLatin1String("ack"))
        return Builtin::Ack;
    if (name == QLatin1String("init_buffer"))
        return Builtin::InitBuffer;
    if (name == QLatin1String("init"))
        return Builtin::Init;
    if (name == QLatin1String("sizeof"))
        return Builtin::SizeOf;
    if (name == QLatin1String("save_tag"))
        return Builtin::SaveTag;
    return Builtin::None;
}

// The registered type a primary names by its head alone, as in sizeof(int32).
TypeDef* namedTypeOf(SymbolTable* symbols, const AST::expr& argument)
{
    const auto* primary = argument.getIf<AST::primary>();
    // An argument with accessors, such as a.b, is an expression rather than a bare type name, so
    // it gives null here and the caller asks for its expression type.
    const auto* name = primary && primary->_accessors.isEmpty() ? primary->getIf<AST::ident>() : nullptr;
    if (!name)
        return nullptr;
    // Lower-casing lets INT32 and int32 find the same type. Void counts as not found because it
    // has no size to measure.
    TypeDef* type = symbols->findType(name->_ident.toLower());
    return type && !type->isVoid() ? type : nullptr;
}

} // namespace

// Fills result with a value and its type, or leaves it empty when the call is refused. With
// emitCode off it gives the type alone. The arguments are not looked at on that path, so a wrong
// count or type is reported only when code is generated.
void CodeGeneratorLLVM::lowerBuiltinCall(PrimaryResult& result, const AST::primary& node, AccessChain& chain,
                                         const AST::expr_list& arguments, int kind, bool emitCode)
{
    Q_UNUSED(kind);
    // Cleared before the first check, so that each early return below hands back an empty result
    // and not what the caller had in it.
    result = PrimaryResult();
    const Builtin builtin = builtinOf(chain.builtinName);
    if (builtin == Builtin::None || (!chain.runtimeFunction && !chain.builtinCallPending()))
        return;

    TypeDef* boolType = m_compileSymbols->findType(QStringLiteral("bool"));
    TypeDef* int64Type = m_compileSymbols->findType(QStringLiteral("int64"));
    TypeDef* voidDef = m_compileSymbols->voidType();
    // Void stands for the kinds that answer nothing; only the two tests below replace it.
    TypeDef* resultType = voidDef;
    if (builtin == Builtin::Send || builtin == Builtin::Status)
        resultType = boolType;
    else if (builtin == Builtin::SizeOf)
        resultType = int64Type;
    if (!emitCode || !m_builder || !m_module) {
        result.type = TypeRef(resultType);
        return;
    }

    llvm::IRBuilderBase& builder = *m_builder;
    const QList<AST::expr>& written = arguments._exprs;
    // Returns void, so "return fail(...)" both reports the text and leaves the method with the
    // result still empty.
    auto fail = [&](const char* text) { reportError(node.position, QLatin1String(text)); };
    // The generator met a runtime entry it cannot call: what it met follows.
    auto internalError = [&](const QString& what) {
        reportError(node.position, QStringLiteral("Internal compiler error. (") + what + QLatin1Char(')'));
    };
    const QString entryName = chain.runtimeFunction ? QString::fromStdString(chain.runtimeFunction->getName().str())
                                                    : QString();
    auto answerNotBool = [&]() {
        internalError(
            QStringLiteral("the answer of runtime entry %1 for %2 is not a bool").arg(entryName, chain.builtinName));
    };

    // Value of an argument: compiled, loaded when it is an address.
    auto loadedValue = [&](const AST::expr& argument) { return loadIfPointer(compileExpression(argument).llvmValue()); };
    // The script type is asked for separately because an LLVM integer type carries no sign: int32
    // and uint32 are both i32.
    auto argumentType = [&](const AST::expr& argument) { return m_typeResolver->exprType(argument); };

    // The chain's runtime call with the gathered arguments and extra ones;
    // null, reported, when the declared entry does not take them.
    auto emitRuntimeCall = [&](const std::vector<llvm::Value*>& extra) -> llvm::Value* {
        llvm::Function* function = chain.runtimeFunction;
        // Works on a copy, so the chain keeps its own list. The chain's values come first and the
        // written arguments follow, and the runtime declaration must have its parameters in that
        // order.
        std::vector<llvm::Value*> values = chain.builtinArguments;
        values.insert(values.end(), extra.begin(), extra.end());
        llvm::FunctionType* type = function->getFunctionType();
        // The count must match exactly. Two values from the chain and one written argument need an
        // entry with three parameters.
        if (type->getNumParams() != values.size()) {
            internalError(QStringLiteral("runtime entry %1 takes %2 arguments, %3 gives %4")
                              .arg(entryName)
                              .arg(type->getNumParams())
                              .arg(chain.builtinName)
                              .arg(values.size()));
            return nullptr;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            // LLVM calls do no implicit conversion, so each value must already have the
            // parameter's type. The null test comes first because the type is read from the value.
            if (!values[i] || values[i]->getType() != type->getParamType(unsigned(i))) {
                internalError(QStringLiteral("argument %1 of runtime entry %2 for %3 has no value of its type")
                                  .arg(i + 1)
                                  .arg(entryName, chain.builtinName));
                return nullptr;
            }
        }
        return builder.CreateCall(type, function, values);
    };
    auto finish = [&](llvm::Value* value, TypeDef* type) {
        result.code.setLlvmValue(value);
        result.type = TypeRef(type);
    };
    // A bool answer of the runtime as a 1-bit value.
    auto truthValue = [&](llvm::Value* call) {
        // An i1 answer is used as it is. A wider integer, such as i32, goes through convertValue,
        // which calls inttobool; an answer that cannot be converted gives null, and the caller
        // then reports it.
        return call->getType()->isIntegerTy(1) ? call : convertValue(node, builder.getInt1Ty(), call, voidDef, false);
    };

    switch (builtin) {
    case Builtin::SetState:
    case Builtin::SetDateTime:
    case Builtin::Send: {
        // The count is tested before written[0] is read, since the list may be empty.
        if (written.size() != 1)
            return fail("Expected one argument");
        const TypeRef type = argumentType(written[0]);
        if (!type.isValid())
            return fail("Undefined argument type");
        llvm::Type* target = nullptr;
        if (builtin == Builtin::SetState) {
            if (!type.def()->isScalarBool())
                return fail("Expected bool argument");
            target = builder.getInt1Ty();
        } else if (builtin == Builtin::SetDateTime) {
            // Any integer type is accepted here, not just int64; the conversion below brings it to
            // 64 bits. An int16 variable is therefore a valid argument.
            if (!type.def()->isInteger())
                return fail("Expected int64 argument");
            target = builder.getInt64Ty();
        } else {
            if (!type.def()->isInteger())
                return fail("Expected int32 argument");
            target = builder.getInt32Ty();
        }
        // Compiled after the type tests, so an argument refused by its type is not compiled at
        // all.
        llvm::Value* value = loadedValue(written[0]);
        // The argument's own type decides how an integer widens: an unsigned
        // value must not turn negative on its way to 64 bits.
        llvm::Value* converted = value ? convertValue(node, target, value, type.def(), type.def()->isSigned()) : nullptr;
        // convertValue can give null or, for a text, a pointer whatever the target was, so the
        // type is compared as well before the call is built.
        if (!converted || converted->getType() != target)
            return fail("Undefined argument type");
        llvm::Value* call = emitRuntimeCall({converted});
        if (!call)
            return;
        // Only this kind has an answer to hand on. The other two finish as void, whatever the
        // runtime entry returns.
        if (builtin == Builtin::Send) {
            llvm::Value* truth = truthValue(call);
            if (!truth)
                return answerNotBool();
            return finish(truth, boolType);
        }
        return finish(call, voidDef);
    }
    case Builtin::Status:
    case Builtin::Ack: {
        // The call is made all the same.
        if (!written.isEmpty())
            fail("Expected no argument");
        llvm::Value* call = emitRuntimeCall({});
        if (!call)
            return;
        if (builtin == Builtin::Ack)
            return finish(call, voidDef);
        llvm::Value* truth = truthValue(call);
        if (!truth)
            return answerNotBool();
        return finish(truth, boolType);
    }
    case Builtin::InitBuffer:
    case Builtin::Init: {
        const bool buffer = builtin == Builtin::InitBuffer;
        // init_buffer takes a text and a count, init just the text. Past this test written[1] may
        // be read when buffer is set.
        if (written.size() != (buffer ? 2 : 1))
            return fail(buffer ? "Expected two argument" : "Expected one argument");
        const TypeRef textType = argumentType(written[0]);
        if (!textType.isValid())
            return fail("Undefined argument type");
        if (textType.code() != TypeDef::String)
            return fail("Expected string argument");
        TypeRef countType;
        // The count's type is checked before the text is compiled, so a wrong second argument is
        // found before code for the first is made.
        if (buffer) {
            countType = argumentType(written[1]);
            if (!countType.isValid())
                return fail("Undefined argument type");
            if (!countType.def()->isInteger())
                return fail("Expected int argument");
        }
        // The text is not passed through loadedValue: convertValue tells a literal, a character
        // pointer and the address of a text variable apart, and loads just the last of these.
        llvm::Value* text = compileExpression(written[0]).llvmValue();
        text = text ? convertValue(node, builder.getInt8PtrTy(), text, textType.def(), false) : nullptr;
        if (!text || text->getType() != builder.getInt8PtrTy())
            return fail("Expected string argument");
        std::vector<llvm::Value*> extra{text};
        if (buffer) {
            // The count is compiled as it stands; an address is read first.
            llvm::Value* count = loadedValue(written[1]);
            // The source type decides the widening: a uint16 of 65535 reaches the runtime as 65535
            // and not as -1. An int64 is cut to its low 32 bits.
            count = count ? convertValue(node, builder.getInt32Ty(), count, countType.def(),
                                         countType.def()->isSigned())
                          : nullptr;
            if (!count || !count->getType()->isIntegerTy(32))
                return fail("Expected int argument");
            extra.push_back(count);
        }
        llvm::Value* call = emitRuntimeCall(extra);
        if (!call)
            return;
        return finish(call, voidDef);
    }
    case Builtin::SizeOf: {
        if (written.size() != 1)
            return fail("Expected one argument");
        // A type name is tried first, so it wins over a variable of the same name. The argument is
        // never compiled in this case: sizeof needs its type and runs none of its code.
        TypeDef* measured = namedTypeOf(m_compileSymbols.get(), written[0]);
        if (!measured) {
            const TypeRef type = argumentType(written[0]);
            measured = type.isValid() ? type.def() : nullptr;
        }
        llvm::Type* type = measured ? measured->llvmType() : nullptr;
        // Opaque structs and function types have no size in LLVM, and getSizeOf needs a sized
        // type.
        if (!type || !type->isSized())
            return fail("Undefined argument type");
        // The result is an i64 constant expression worked out from the module's data layout, so it
        // includes padding: an int8 followed by an int32 aligned to 4 bytes measures 8.
        return finish(llvm::ConstantExpr::getSizeOf(type), int64Type);
    }
    case Builtin::SaveTag: {
        if (written.size() != 1)
            return fail("save_tag: expected one argument (variable bound to core tags)");
        const TypeRef type = argumentType(written[0]);
        if (!type.isValid())
            return fail("save_tag: undefined argument type");
        // The address itself is wanted here, so it is not loaded. A literal such as 5 compiles to
        // a plain value, not a pointer, and is refused.
        llvm::Value* address = compileExpression(written[0]).llvmValue();
        if (!address || !address->getType()->isPointerTy())
            return fail("save_tag: argument must be a variable, field or array element (lvalue)");
        llvm::Function* function = moduleFunction(QStringLiteral("tag_save"));
        llvm::FunctionType* functionType = function ? function->getFunctionType() : nullptr;
        if (!functionType || functionType->getNumParams() != 2)
            return fail("save_tag: runtime function 'tag_save' not defined");
        // The declaration's own parameter types are read, so the call adapts to the pointer type
        // and the size width the module declares.
        llvm::Type* first = functionType->getParamType(0);
        llvm::Type* second = functionType->getParamType(1);
        llvm::Type* stored = type.def()->llvmType();
        if (!first->isPointerTy() || !second->isIntegerTy() || !stored || !stored->isSized())
            return fail("save_tag: runtime function 'tag_save' not defined");
        if (address->getType() != first)
            address = builder.CreatePointerCast(address, first);
        // The size is that of the stored type, not of the pointer: 4 for an int32 variable. It is
        // then fitted to the width of the second parameter.
        llvm::Value* size = builder.CreateZExtOrTrunc(llvm::ConstantExpr::getSizeOf(stored), second);
        return finish(builder.CreateCall(functionType, function, {address, size}), voidDef);
    }
    // Already sent back by the first test of the method; the case is here so that the switch names
    // each value.
    case Builtin::None:
        break;
    }
}
