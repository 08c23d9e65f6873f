// Implicit value conversions of the native generator and the string
// formatting call built on them.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/APSInt.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <vector>

namespace {

// Brings generated values to the LLVM type a place needs, and builds the runtime calls that turn
// values into text. convertValue handles text sources first and then goes by the kind of the
// target; null means there is no conversion, and callers must test for it. emitStringFormat uses
// it to prepare each item of a formatting call. emitStatementText wraps that call, merges a chain
// of joins into one, and records each resulting text in m_statementTexts. releaseStatementTexts
// later emits the calls that free the texts recorded from a given mark on.
bool isPointerTo8Bit(llvm::Type* type)
{
    return type->isPointerTy() && CodeGeneratorLLVM::pointeeType(type)->isIntegerTy(8);
}

// Whether an integer widened from this type is sign-extended. The integer
// codes answer by their own signedness, so an unsigned type whose LLVM type
// was never built still zero-extends; other codes keep the type's flag.
bool extendsSigned(const TypeDef* type)
{
    // Without a source type the value is treated as unsigned and zero-extended.
    if (!type)
        return false;
    switch (type->code()) {
    case TypeDef::Int8:
    case TypeDef::UInt8:
    case TypeDef::Int16:
    case TypeDef::UInt16:
    case TypeDef::Int32:
    case TypeDef::UInt32:
    case TypeDef::Int64:
    case TypeDef::UInt64:
        return type->isSigned();
    default:
        return type->signedInteger;
    }
}

// Float to integer that saturates out-of-range values and gives 0 for NaN;
// constants are folded the same way.
llvm::Value* saturatingFloatToInt(llvm::IRBuilderBase& builder, llvm::Value* value, llvm::Type* target,
                                  bool targetSigned)
{
    if (auto* constant = llvm::dyn_cast<llvm::ConstantFP>(value)) {
        const llvm::APFloat& number = constant->getValueAPF();
        if (number.isNaN())
            return llvm::ConstantInt::get(target, 0);
        // The second argument of APSInt means unsigned, hence the negation.
        llvm::APSInt result(target->getIntegerBitWidth(), !targetSigned);
        bool exact = false;
        // An out-of-range number leaves the nearest limit in result: 300.7 to a signed 8-bit
        // integer gives 127, and -5.0 to an unsigned one gives 0. The returned status is not
        // needed for that, and exact is there because the call requires it.
        number.convertToInteger(result, llvm::APFloat::rmTowardZero, &exact);
        return llvm::ConstantInt::get(target, result);
    }
    // The plain fptosi and fptoui instructions give poison for NaN and out-of-range input; these
    // intrinsics define both cases. They are overloaded on the result and the source type, so both
    // are passed.
    const llvm::Intrinsic::ID id = targetSigned ? llvm::Intrinsic::fptosi_sat : llvm::Intrinsic::fptoui_sat;
    return builder.CreateIntrinsic(id, {target, value->getType()}, {value});
}

// value zero-extended or truncated to the integer type wanted.
llvm::Value* fitInteger(llvm::IRBuilderBase& builder, llvm::Value* value, llvm::Type* wanted)
{
    if (value->getType() == wanted)
        return value;
    return builder.CreateZExtOrTrunc(value, wanted);
}

// A call of a runtime function with the declaration's extension attributes.
llvm::Value* callRuntime(llvm::IRBuilderBase& builder, llvm::Function* function, llvm::ArrayRef<llvm::Value*> args)
{
    llvm::CallInst* call = builder.CreateCall(llvm::FunctionCallee(function), args);
    // In LLVM a call whose calling convention differs from the callee's is undefined behaviour, so
    // it is copied from the declaration.
    call->setCallingConv(function->getCallingConv());
    call->setAttributes(function->getAttributes());
    return call;
}

} // namespace

// Gives null when there is no conversion; some of these cases also add a message, others leave
// that to the caller. A null sourceType counts as Void and unsigned. targetSigned matters for a
// float turned into an integer; the widening of an integer follows sourceType instead.
llvm::Value* CodeGeneratorLLVM::convertValue(const AST::_node& node, llvm::Type* target, llvm::Value* value,
                                             const TypeDef* sourceType, bool targetSigned)
{
    if (!value || !target || !m_module || !m_builder)
        return nullptr;
    llvm::IRBuilderBase& builder = *m_builder;
    llvm::Type* from = value->getType();
    const int sourceCode = sourceType ? sourceType->code() : int(TypeDef::Void);
    const bool sourceSigned = sourceType && sourceType->isSigned();

    // Texts: literals become private constant globals, variables are loaded.
    if (sourceCode == TypeDef::String) {
        // The target is not consulted for a text source: the outcome is a character pointer or
        // null. A caller that wanted another type must compare the result's type.
        if (from->isArrayTy() && from->getArrayElementType()->isIntegerTy(8)) {
            llvm::Value* zero = builder.getInt32(0);
            if (auto* constant = llvm::dyn_cast<llvm::Constant>(value)) {
                auto* global = new llvm::GlobalVariable(*m_module, from, true, llvm::GlobalValue::PrivateLinkage,
                                                        constant);
                // The first zero steps through the global, the second picks its first character.
                // Both operands are constant, so this needs no insert block, unlike the store
                // below.
                return builder.CreateGEP(from, global, {zero, zero});
            }
            // A text computed at run time: a private slot it is stored in.
            if (!builder.GetInsertBlock())
                return nullptr;
            // The zero initializer makes this a definition; a global without one would be a mere
            // declaration, which private linkage does not allow.
            auto* global = new llvm::GlobalVariable(*m_module, from, false, llvm::GlobalValue::PrivateLinkage,
                                                    llvm::ConstantAggregateZero::get(from));
            builder.CreateStore(value, global);
            return builder.CreateGEP(from, global, {zero, zero});
        }
        if (isPointerTo8Bit(from))
            return value;
        // The address of a text variable is a pointer to a character pointer, so one load gives
        // the text itself.
        if (from->isPointerTy() && isPointerTo8Bit(CodeGeneratorLLVM::pointeeType(from)))
            return builder.CreateLoad(CodeGeneratorLLVM::pointeeType(from), value);
        return nullptr;
    }

    if (target->isIntegerTy()) {
        const unsigned targetBits = target->getIntegerBitWidth();
        // For a bool target the unsigned range is used. A signed 1-bit integer holds -1 and 0, so
        // 1.0 would saturate to 0; unsigned, it gives 1, while 0.5 is cut to 0.
        if (from->isFloatingPointTy())
            return saturatingFloatToInt(builder, value, target, targetSigned && targetBits > 1);
        if (!from->isIntegerTy()) {
            m_messages->addWarning(node.position, QObject::tr("Error conversion to integer!!!"));
            return nullptr;
        }
        const unsigned valueBits = from->getIntegerBitWidth();
        // Equal widths keep their bits whatever the signs are: an int32 of -1 read as uint32 is
        // 4294967295.
        if (valueBits == targetBits)
            return value;
        // Must stand before the general widening at the end, which would otherwise extend the bit
        // directly without the runtime function.
        if (valueBits == 1) {
            const char* name = targetBits <= 32 ? "booltoint" : "booltoint64";
            llvm::Function* function = m_module->getFunction(name);
            llvm::FunctionType* type = function ? function->getFunctionType() : nullptr;
            // The result must be wider than bool, or converting it would call here again.
            if (!type || type->getNumParams() != 1 || !type->getParamType(0)->isIntegerTy()
                || !type->getReturnType()->isIntegerTy() || type->getReturnType()->getIntegerBitWidth() < 2) {
                m_messages->addError(node.position,
                                     QObject::tr("Error conversion bool to integer: runtime function %1 not found")
                                         .arg(QLatin1String(name)));
                return nullptr;
            }
            llvm::Value* call = callRuntime(builder, function, {fitInteger(builder, value, type->getParamType(0))});
            // A second pass fits the function's result to the target: an i32 result for an int16
            // target is truncated, and one of the right width returns at once.
            llvm::Value* result = convertValue(node, target, call, sourceType, targetSigned);
            m_messages->addWarning(node.position, QObject::tr("implicity bool to integer conversion, possible lost data"));
            return result;
        }
        // Must come before the truncation below, which would keep just the lowest bit and turn 2
        // into false.
        if (targetBits == 1) {
            const char* name = valueBits <= 32 ? "inttobool" : "inttobool64";
            llvm::Function* function = m_module->getFunction(name);
            llvm::FunctionType* type = function ? function->getFunctionType() : nullptr;
            // The answer has to be exactly 1 bit wide, so that the second pass finds equal widths
            // and ends.
            if (!type || type->getNumParams() != 1 || !type->getParamType(0)->isIntegerTy()
                || !type->getReturnType()->isIntegerTy(1)) {
                m_messages->addError(node.position,
                                     QObject::tr("Error conversion integer to bool: runtime function %1 not found")
                                         .arg(QLatin1String(name)));
                return nullptr;
            }
            // Widening with zeros does not change whether a number is zero: an int8 of -1 arrives
            // in a 32-bit parameter as 255.
            llvm::Value* call = callRuntime(builder, function, {fitInteger(builder, value, type->getParamType(0))});
            llvm::Value* result = convertValue(node, target, call, sourceType, targetSigned);
            m_messages->addWarning(node.position, QObject::tr("implicity integer to bool conversion, possible lost data"));
            return result;
        }
        if (valueBits > targetBits) {
            // Values held in m_literalWidened are narrowed without the warning; the truncation
            // itself is the same for both.
            if (!m_literalWidened.contains(value))
                m_messages->addWarning(node.position,
                                       QObject::tr("required size is less that original value, possible lost data"));
            return builder.CreateTrunc(value, target);
        }
        // The sign of the source decides: the 8 bits of a uint8 holding 200 become 200, while the
        // same bits in an int8 become -56.
        return extendsSigned(sourceType) ? builder.CreateSExt(value, target) : builder.CreateZExt(value, target);
    }

    if (target->isFloatTy() || target->isDoubleTy()) {
        if (from->isFloatingPointTy()) {
            const unsigned valueBits = from->getPrimitiveSizeInBits().getFixedSize();
            const unsigned targetBits = target->getPrimitiveSizeInBits().getFixedSize();
            if (from == target)
                return value;
            if (valueBits > targetBits)
                return builder.CreateFPTrunc(value, target);
            if (valueBits < targetBits)
                return builder.CreateFPExt(value, target);
            return nullptr;
        }
        // The same eight set bits give -1.0 from an int8 and 255.0 from a uint8.
        if (from->isIntegerTy())
            return sourceSigned ? builder.CreateSIToFP(value, target) : builder.CreateUIToFP(value, target);
        return nullptr;
    }

    if (target->isPointerTy()) {
        if (from == target)
            return value;
        // Only an address converts to an address: a cast of an array or
        // vector value would not be valid code.
        if (!from->isPointerTy())
            return nullptr;
        llvm::Type* element = CodeGeneratorLLVM::pointeeType(from);
        llvm::Type* wanted = CodeGeneratorLLVM::pointeeType(target);
        if (element != wanted) {
            // Pointers to two different structs are not interchangeable, nor are pointers to two
            // different arrays. Other pairs are cast, so a struct's address can be passed as a raw
            // byte pointer.
            if (element->isStructTy() && wanted->isStructTy())
                return nullptr;
            if (element->isArrayTy() && wanted->isArrayTy())
                return nullptr;
        }
        return builder.CreatePointerCast(value, target);
    }

    // Aggregates are not converted member by member; the value must already have the very same
    // type.
    if (target->isArrayTy() || target->isStructTy())
        return from == target ? value : nullptr;

    return nullptr;
}

// Builds one variadic call laid out as the item count, then a type code and a value for each item.
// Two items thus make five arguments: 2, code, value, code, value. Gives null if an item cannot be
// converted or the runtime function does not fit.
llvm::Value* CodeGeneratorLLVM::emitStringFormat(const AST::_node& at, const QList<FormatItem>& items)
{
    if (!m_module || !m_builder)
        return nullptr;
    // All items are checked before any instruction is made, so an incomplete list leaves no code
    // behind.
    for (const FormatItem& item : items) {
        if (!item.type || !item.value)
            return nullptr;
    }
    llvm::IRBuilderBase& builder = *m_builder;
    llvm::LLVMContext& context = m_module->getContext();
    llvm::Type* int32Type = builder.getInt32Ty();

    std::vector<llvm::Value*> args;
    args.push_back(builder.getInt32(items.size()));
    for (const FormatItem& item : items) {
        const int code = item.type->code();
        llvm::Value* value = item.value;
        llvm::Value* converted = nullptr;
        if (code == TypeDef::String) {
            // The address is passed on unloaded, since the text branch of convertValue does its
            // own loading.
            converted = convertValue(at, llvm::Type::getInt8PtrTy(context), value, item.type, false);
        } else {
            llvm::Type* type = value->getType();
            // A pointer item is loaded only from the address of a pointer.
            const bool pointerItem = item.type->isPointer() || code == TypeDef::Ptr;
            if (type->isPointerTy() && (!pointerItem || CodeGeneratorLLVM::pointeeType(type)->isPointerTy())) {
                llvm::Type* pointee = CodeGeneratorLLVM::pointeeType(type);
                // A load needs a type of known size, which an opaque struct does not have.
                if (!pointee->isSized())
                    return nullptr;
                value = builder.CreateLoad(pointee, value);
            }
            // Follows the C rules for variadic arguments: integers narrower than int are passed as
            // int, and float is passed as double.
            switch (code) {
            case TypeDef::Bool:
            case TypeDef::Int8:
            case TypeDef::UInt8:
            case TypeDef::Int16:
            case TypeDef::UInt16:
                converted = convertValue(at, int32Type, value, item.type, item.type->isSigned());
                break;
            case TypeDef::Float32:
                converted = convertValue(at, builder.getDoubleTy(), value, item.type, item.type->isSigned());
                break;
            case TypeDef::Void:
                // Passed on untouched. emitStatementText looks for this code and does not join a
                // text that contains it.
                converted = value;
                break;
            default:
                // The target is the value's own type, so int64 or double values come back
                // unchanged.
                converted = convertValue(at, value->getType(), value, item.type, item.type->isSigned());
                break;
            }
        }
        if (!converted)
            return nullptr;
        // The code is that of the item's script type, not of the widened value: an int8 travels as
        // i32 under the Int8 code.
        args.push_back(builder.getInt32(code));
        args.push_back(converted);
    }

    llvm::Function* format = m_module->getFunction("scanf_internal");
    llvm::FunctionType* type = format ? format->getFunctionType() : nullptr;
    // The count test also guards the loop below, which reads args[i] for each fixed parameter.
    // Arguments past the fixed ones are variadic and have no declared type to compare.
    bool usable = type && type->isVarArg() && type->getNumParams() <= args.size();
    for (unsigned i = 0; usable && i < type->getNumParams(); ++i)
        usable = type->getParamType(i) == args[i]->getType();
    if (!usable) {
        m_messages->addError(at.position,
                             QObject::tr("Error string format: runtime function %1 not found")
                                 .arg(QLatin1String("scanf_internal")));
        return nullptr;
    }
    return callRuntime(builder, format, args);
}

// Formats the items and records the resulting call for releaseStatementTexts. When the first item
// is the text recorded last and nothing uses it yet, both calls are replaced by one.
llvm::Value* CodeGeneratorLLVM::emitStatementText(const AST::_node& at, const QList<FormatItem>& items)
{
    // a + b + c joins the texts of a and b first: one call of all three items then
    // makes the same text without the text between.
    llvm::CallInst* joined = nullptr;
    if (!items.isEmpty() && !m_statementTexts.empty() && items.first().value == m_statementTexts.back()
        && m_statementTexts.back()->use_empty()) {
        joined = m_statementTexts.back();
        // The later items' code must not write (a call could change a text the first call reads),
        // and a digit width (code 16) would reach into the items that follow: no join then.
        if (joined->getParent() != m_builder->GetInsertBlock())
            joined = nullptr;
        // Walks the rest of the block after the earlier call. As that call is in the builder's
        // current block, this covers the code made since for the later items.
        for (llvm::Instruction* next = joined ? joined->getNextNode() : nullptr; next; next = next->getNextNode()) {
            if (next->mayWriteToMemory()) {
                joined = nullptr;
                break;
            }
        }
        // Type codes sit at the odd positions 1, 3, 5 and so on, each followed by its value. A
        // code that is not a constant cannot be checked, so it also prevents the join.
        for (unsigned i = 1; joined && i + 1 < joined->arg_size(); i += 2) {
            const auto* code = llvm::dyn_cast<llvm::ConstantInt>(joined->getArgOperand(i));
            if (!code || code->getZExtValue() == TypeDef::Void)
                joined = nullptr;
            if (!joined)
                break;
        }
    }
    llvm::Value* made = nullptr;
    if (joined) {
        // The remaining items are first built as a call of their own, so that their loads and
        // conversions are emitted; its arguments are then taken over. If this fails, the earlier
        // call stays in place and recorded.
        llvm::Value* rest = emitStringFormat(at, items.mid(1));
        auto* restCall = llvm::dyn_cast_or_null<llvm::CallInst>(rest);
        if (!restCall)
            return nullptr;
        std::vector<llvm::Value*> args;
        const auto* leftCount = llvm::cast<llvm::ConstantInt>(joined->getArgOperand(0));
        const auto* rightCount = llvm::cast<llvm::ConstantInt>(restCall->getArgOperand(0));
        // Left arguments (2, code, a, code, b) and right arguments (1, code, c) become (3, code,
        // a, code, b, code, c): the counts are added and each list is copied from position 1.
        args.push_back(m_builder->getInt32(std::uint32_t(leftCount->getZExtValue() + rightCount->getZExtValue())));
        for (unsigned i = 1; i < joined->arg_size(); ++i)
            args.push_back(joined->getArgOperand(i));
        for (unsigned i = 1; i < restCall->arg_size(); ++i)
            args.push_back(restCall->getArgOperand(i));
        // Placed at the builder's position, after the code of both sides, so each argument is
        // computed before it is used.
        made = callRuntime(*m_builder, restCall->getCalledFunction(), args);
        restCall->eraseFromParent();
        // Taken off the list before the call is erased, so the list holds no pointer to a deleted
        // instruction.
        m_statementTexts.pop_back();
        joined->eraseFromParent();
    } else {
        // Without a join the earlier text remains an ordinary item and stays recorded, so it is
        // released along with the new one.
        made = emitStringFormat(at, items);
    }
    if (auto* call = llvm::dyn_cast_or_null<llvm::CallInst>(made))
        m_statementTexts.push_back(call);
    return made;
}

// mark is a length of m_statementTexts: texts recorded before it are kept, and those from it on
// are released and forgotten. A mark at or past the end does nothing.
void CodeGeneratorLLVM::releaseStatementTexts(std::size_t mark)
{
    if (mark >= m_statementTexts.size())
        return;
    llvm::BasicBlock* here = m_builder ? m_builder->GetInsertBlock() : nullptr;
    llvm::Function* release = m_module ? m_module->getFunction("mem_free") : nullptr;
    // Nothing may follow a block's terminator, so no release is emitted into a finished block, nor
    // when mem_free is not declared with one parameter.
    const bool open = here && !here->getTerminator() && release && release->getFunctionType()->getNumParams() == 1;
    for (std::size_t i = mark; open && i < m_statementTexts.size(); ++i) {
        llvm::CallInst* text = m_statementTexts[i];
        // Made in this function, by code that runs before the builder's place.
        if (text->getFunction() != here->getParent())
            continue;
        llvm::Type* parameter = release->getFunctionType()->getParamType(0);
        callRuntime(*m_builder, release, {m_builder->CreatePointerCast(text, parameter)});
    }
    // The list is cut even when no release was emitted, and a later call cannot release the same
    // texts twice.
    m_statementTexts.resize(mark);
}

llvm::Type* CodeGeneratorLLVM::pointeeType(llvm::Type* pointer)
{
    // Valid for typed pointers only, so callers must test isPointerTy() first.
    return pointer->getPointerElementType();
}
