// Operators of the native generator: binary and unary operators, the
// built-in function forms and the zero fill of class and array variables.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>

#include <vector>

namespace {

// Bit width of an LLVM integer or floating type; 0 for anything else.
unsigned numericBits(llvm::Type* type)
{
    // Null gives 0 like a pointer, struct or void type does, so callers can compare widths without
    // first testing whether a type was resolved.
    if (!type)
        return 0;
    if (type->isIntegerTy())
        return type->getIntegerBitWidth();
    if (type->isFloatingPointTy())
        return type->getPrimitiveSizeInBits().getFixedSize();
    return 0;
}

// An i1 counts as numeric here, so bool operands reach lowerNumeric. isNumberType below is
// stricter: it looks at the script type and leaves bool out.
bool isNumeric(llvm::Type* type)
{
    return type && (type->isIntegerTy() || type->isFloatingPointTy());
}

bool isIntegerType(llvm::Type* type)
{
    return type && type->isIntegerTy();
}

// A node that carries no source position has a negative line. The message is then placed at the
// position the generator is currently working on.
SourcePosition messagePosition(const CodeGeneratorLLVM& generator, const AST::_node& node)
{
    return node.position.line >= 0 ? node.position : generator.currentPosition();
}

// A warning does not stop the lowering, and without a message list it is dropped.
void warn(CodeGeneratorLLVM& generator, const AST::_node& node, const QString& text)
{
    if (CodeMessageList* messages = generator.messages())
        messages->addWarning(messagePosition(generator, node), text);
}

// This records the error and returns. The caller must leave by itself, which it does here by
// returning a CodeBlock without a value.
void fail(CodeGeneratorLLVM& generator, const AST::_node& node, const char* text)
{
    generator.reportErrorAt(node, QString::fromLatin1(text));
}

// A value loaded once when it is the address of a sized value; null when it
// points at something that cannot be loaded.
llvm::Value* loadScalarAddress(CodeGeneratorLLVM& generator, llvm::Value* value)
{
    // A null value is passed back as null, so one null test after the call covers both a missing
    // operand and an address that cannot be loaded.
    if (!value || !value->getType()->isPointerTy())
        return value;
    // LLVM accepts loads of sized types only. An opaque struct or a function behind the pointer
    // would make the load invalid IR.
    if (!CodeGeneratorLLVM::pointeeType(value->getType())->isSized())
        return nullptr;
    return generator.loadIfPointer(value);
}

// The runtime function name, declared with the argument types given; an
// error and null when the module has none of that shape. "mem_or" is not in
// the declared table: it is declared here with the shape of "mem_and".
llvm::Function* runtimeFunction(CodeGeneratorLLVM& generator, const AST::_node& node, const char* name,
                                const std::vector<llvm::Value*>& args)
{
    llvm::Module* module = generator.module();
    llvm::Function* function = generator.moduleFunction(QString::fromLatin1(name));
    if (!function && module && QByteArray(name) == "mem_or") {
        if (llvm::Function* model = generator.moduleFunction(QStringLiteral("mem_and"))) {
            // This creates a declaration without a body. Both functions are called with the same
            // four arguments, left, right, size and result, so the function type of the model fits
            // unchanged.
            function = llvm::Function::Create(model->getFunctionType(), llvm::Function::ExternalLinkage, name,
                                              module);
            // The convention has to be on the declaration because callRuntime copies it from there
            // to the call.
            function->setCallingConv(model->getCallingConv());
            function->setAttributes(model->getAttributes());
        }
    }
    // The signature has to match exactly: the argument count is compared here and the types below.
    // A variadic function is refused because its fixed parameter count would not describe the
    // call.
    bool usable = function && !function->getFunctionType()->isVarArg()
        && function->getFunctionType()->getNumParams() == args.size();
    // LLVM keeps one object per type in a context, so comparing pointers compares types. Nothing
    // is converted: an i32 passed for an i64 parameter makes the function unusable, and so does a
    // null argument.
    for (unsigned i = 0; usable && i < args.size(); ++i)
        usable = args[i] && function->getFunctionType()->getParamType(i) == args[i]->getType();
    if (!usable) {
        // A function that exists with another signature gets this same message, so the text can
        // also mean that the argument types have drifted from the declaration.
        generator.reportErrorAt(node, QStringLiteral("runtime function %1 not found").arg(QLatin1String(name)));
        return nullptr;
    }
    return function;
}

// The arguments are not checked here. They must be the ones runtimeFunction has just matched
// against the signature, or none for the division error function.
llvm::Value* callRuntime(CodeGeneratorLLVM& generator, llvm::Function* function, const std::vector<llvm::Value*>& args)
{
    llvm::CallInst* call = generator.builder()->CreateCall(llvm::FunctionCallee(function), args);
    // A new call starts with the C convention. LLVM treats a call whose convention differs from
    // that of its callee as undefined behaviour, so it is copied from the function.
    call->setCallingConv(function->getCallingConv());
    call->setAttributes(function->getAttributes());
    return call;
}

// "division_by_zero" is not in the declared table: the generator declares it
// where a division needs it. It does not return.
llvm::Function* divisionErrorFunction(CodeGeneratorLLVM& generator)
{
    llvm::Module* module = generator.module();
    if (!module)
        return nullptr;
    // The lookup must come first. LLVM renames a second function of the same name by adding a
    // suffix, and that name would no longer link to the runtime.
    if (llvm::Function* known = module->getFunction("division_by_zero"))
        return known;
    auto* type = llvm::FunctionType::get(llvm::Type::getVoidTy(module->getContext()), false);
    llvm::Function* function =
        llvm::Function::Create(type, llvm::Function::ExternalLinkage, "division_by_zero", module);
    // This matches the unreachable instruction that checkedDivision puts after the call. If the
    // function did return, execution would run into undefined behaviour.
    function->setDoesNotReturn();
    function->addFnAttr(llvm::Attribute::Cold);
    return function;
}

// A runtime answer as a bool value.
llvm::Value* asBool(llvm::IRBuilderBase& builder, llvm::Value* value)
{
    if (value->getType()->isIntegerTy(1))
        return value;
    // The answer is compared with zero and not truncated: an i32 answer of 2 is true, while its
    // lowest bit alone would say false. An answer that is no integer gives null, and the callers
    // then have no value.
    if (value->getType()->isIntegerTy())
        return builder.CreateICmpNE(value, llvm::ConstantInt::get(value->getType(), 0));
    return nullptr;
}

// The byte size of type as an i64 size-of constant expression.
llvm::Constant* byteSize(llvm::Type* type)
{
    // The expression is resolved from the target's data layout later, so no layout is needed here.
    // It includes tail padding, and the type must be sized, which sizedAggregate tests before the
    // callers get here.
    return llvm::ConstantExpr::getSizeOf(type);
}

// A sized scalar passes as well. The test answers whether byteSize can be taken; whether the
// operand is a class or an array is settled by the callers from its TypeDef.
bool sizedAggregate(llvm::Type* type)
{
    return type && type->isSized() && !type->isVoidTy();
}

// Equal and not equal of two byte blocks, or and / or / xor into a new stack
// object; class and array operands share it.
CodeBlock lowerBlockOperation(CodeGeneratorLLVM& generator, const AST::binary& node, llvm::Value* left,
                              llvm::Value* right, llvm::Type* sizeType, bool classes)
{
    CodeBlock result;
    llvm::IRBuilderBase& builder = *generator.builder();
    llvm::Type* bytePointer = builder.getInt8PtrTy();
    const int op = node._op;
    const bool combine = op == AST::OpAndWord || op == AST::OpOrWord || op == AST::OpXorWord;
    // Operators outside these five leave the result without a value, before any instruction has
    // been emitted.
    if (!combine && op != AST::OpEqual && op != AST::OpNotEqual)
        return result;
    if (!sizedAggregate(sizeType))
        return result;
    // The casts to byte pointers are needed for the signature match in runtimeFunction, which does
    // not accept a pointer to the class or array type. The flag for classes changes nothing but
    // the names of the IR values.
    llvm::Value* leftBytes =
        builder.CreatePointerCast(left, bytePointer, classes ? "left_class_pointer" : "left_array_pointer");
    llvm::Value* rightBytes =
        builder.CreatePointerCast(right, bytePointer, classes ? "right_class_pointer" : "right_array_pointer");
    // One size serves both blocks. It is taken from the left operand's type, which is why
    // compileBinary insists on equal pointer types before calling this.
    llvm::Value* size = byteSize(sizeType);

    if (!combine) {
        std::vector<llvm::Value*> args{leftBytes, rightBytes, size};
        llvm::Function* compare = runtimeFunction(generator, node, "mem_cmp", args);
        if (!compare)
            return result;
        // A nonzero answer of mem_cmp is taken as equal, the reverse of C's memcmp. Not equal is
        // the inverted answer.
        llvm::Value* equal = asBool(builder, callRuntime(generator, compare, args));
        if (equal && op == AST::OpNotEqual)
            equal = builder.CreateNot(equal);
        result.setLlvmValue(equal);
        return result;
    }

    // The combined object gets the type the left operand points at, so the address returned has
    // the left operand's pointer type and can be an operand of a further block operation.
    llvm::Type* objectType = CodeGeneratorLLVM::pointeeType(left->getType());
    if (!objectType->isSized())
        return result;
    llvm::AllocaInst* object = generator.allocateEntrySlot(objectType);
    if (!object)
        return result;
    llvm::Value* resultBytes = builder.CreatePointerCast(object, bytePointer, "result_class_pointer");
    const char* name = op == AST::OpAndWord ? "mem_and" : op == AST::OpOrWord ? "mem_or" : "mem_xor";
    // The target comes last, after the size. It is a separate object, so neither operand's storage
    // is handed over as the place to write.
    std::vector<llvm::Value*> args{leftBytes, rightBytes, size, resultBytes};
    llvm::Function* function = runtimeFunction(generator, node, name, args);
    if (!function)
        return result;
    callRuntime(generator, function, args);
    result.setLlvmValue(object);
    return result;
}

// An integer or float scalar; bool and the string character are not numbers here.
bool isNumberType(const TypeDef* type)
{
    // The range test relies on the order of the TypeDef codes, with the numbers lying together
    // from Float32 to UInt64. An array or pointer of numbers is excluded by its category.
    return type && type->category == TypeDef::Scalar && type->code() >= TypeDef::Float32
           && type->code() <= TypeDef::UInt64;
}

// Arithmetic between a number and a string has no meaning; only a text on
// the left of + formats the number into it.
bool refuseNumberWithString(CodeGeneratorLLVM& generator, const AST::binary& node, const TypeDef* left,
                            const TypeDef* right)
{
    // The table is indexed by the distance from OpAdd, so its order must follow the operator
    // constants: OpSub is entry 1, OpSlash entry 5. An operator inserted between them needs an
    // entry here too.
    static const char* const signs[] = {"+", "-", "MOD", "*", "DIV", "/"};
    // This test also keeps the table index in range. Operators outside it are not judged here and
    // go on to the dispatch in compileBinary.
    if (node._op < AST::OpAdd || node._op > AST::OpSlash)
        return false;
    const bool leftText = left->code() == TypeDef::String;
    const bool rightText = right->code() == TypeDef::String;
    // The pair is tested both ways round. Two strings, or a bool beside a string, are not this
    // case and pass through.
    if (!(isNumberType(left) && rightText) && !(leftText && isNumberType(right)))
        return false;
    // A text plus 5 passes and is formatted by lowerStringOperation, while 5 plus a text goes on
    // to the error below.
    if (leftText && node._op == AST::OpAdd)
        return false;
    generator.reportErrorAt(node, QStringLiteral("Operator %1 cannot take a number and a string.")
                                      .arg(QLatin1String(signs[node._op - AST::OpAdd])));
    // True means the error has been reported, and compileBinary must stop without lowering the
    // operands.
    return true;
}

// Plus builds a formatted text from both operands; equal and not equal go to the runtime's
// str_cmp. This is entered as soon as one operand is a String, so the other may be of another type
// and has to be checked per operator.
CodeBlock lowerStringOperation(CodeGeneratorLLVM& generator, const AST::binary& node, llvm::Value* left,
                               TypeDef* leftType, llvm::Value* right, TypeDef* rightType)
{
    CodeBlock result;
    const int op = node._op;
    if (op == AST::OpAdd) {
        // The operands are handed over as pairs of type and value in source order, which is the
        // order of the pieces in the text.
        result.setLlvmValue(generator.emitStatementText(node, {{leftType, left}, {rightType, right}}));
        return result;
    }
    // A text equals only a text.
    if ((op != AST::OpEqual && op != AST::OpNotEqual) || leftType->code() != TypeDef::String
        || rightType->code() != TypeDef::String) {
        fail(generator, node, "Not Supported operation for string");
        return result;
    }
    // Both codes are String at this point. These plain scalar descriptions live on this stack
    // frame and serve as the source types of the two conversions below.
    TypeDef leftText(leftType->code(), QString(), TypeDef::Scalar);
    TypeDef rightText(rightType->code(), QString(), TypeDef::Scalar);
    llvm::Value* leftChars = generator.convertValue(node, leftType->llvmType(), left, &leftText, false);
    llvm::Value* rightChars = generator.convertValue(node, rightType->llvmType(), right, &rightText, false);
    if (!leftChars || !rightChars)
        return result;
    std::vector<llvm::Value*> args{leftChars, rightChars};
    llvm::Function* compare = runtimeFunction(generator, node, "str_cmp", args);
    if (!compare)
        return result;
    llvm::IRBuilderBase& builder = *generator.builder();
    // As with mem_cmp, a nonzero answer means the texts are equal.
    llvm::Value* equal = asBool(builder, callRuntime(generator, compare, args));
    if (equal && op == AST::OpNotEqual)
        equal = builder.CreateNot(equal);
    result.setLlvmValue(equal);
    return result;
}

// p + n and n + p: the address moved by n bytes.
CodeBlock lowerPointerArithmetic(CodeGeneratorLLVM& generator, const AST::binary& node, llvm::Value* left,
                                 TypeDef* leftType, llvm::Value* right, TypeDef* rightType)
{
    CodeBlock result;
    // The caller has made sure that one operand is a pointer and the other an integer, so this
    // single test sorts out both p + n and n + p. Each value has to stay paired with its own type.
    const bool pointerLeft = leftType->isPointer();
    llvm::Value* pointer = pointerLeft ? left : right;
    llvm::Value* number = pointerLeft ? right : left;
    TypeDef* pointerType = pointerLeft ? leftType : rightType;
    TypeDef* numberType = pointerLeft ? rightType : leftType;

    number = loadScalarAddress(generator, number);
    // An address has no lowering here for operators other than plus; they leave the result empty.
    if (node._op != AST::OpAdd)
        return result;
    llvm::Type* pointerLlvm = pointerType->llvmType();
    if (!number || !pointerLlvm || !pointerLlvm->isPointerTy())
        return result;
    // A pointer variable is its storage: the address it holds is loaded.
    if (pointer->getType() == llvm::PointerType::getUnqual(pointerLlvm))
        pointer = generator.loadIfPointer(pointer);
    if (!pointer->getType()->isPointerTy())
        return result;

    llvm::IRBuilderBase& builder = *generator.builder();
    llvm::Type* int64 = builder.getInt64Ty();
    // The offset is widened to the 64 bits the address is computed in, and the signedness of the
    // number's own type is handed to the conversion.
    llvm::Value* offset = generator.convertValue(node, int64, number, numberType, numberType->isSigned());
    if (!offset || offset->getType() != int64)
        return result;
    // The sum is made on integers because pointer arithmetic in LLVM counts elements. With p at
    // 1000, p + 3 is 1003 whether p points at bytes or at int32 values; the result is cast back to
    // the type of p.
    llvm::Value* base = builder.CreatePtrToInt(pointer, int64);
    result.setLlvmValue(builder.CreateIntToPtr(builder.CreateAdd(base, offset), pointerLlvm));
    return result;
}

// An integer division or remainder that never traps: a zero divisor ends the
// run with the VM's runtime error, and the minimum divided by -1 is the
// minimum with remainder 0 (a signed division by -1 overflows the processor's
// divide). Both divisors are found by one unsigned compare (divisor + 1 <= 1
// for a signed divisor) and a branch to code off the common path.
llvm::Value* checkedDivision(CodeGeneratorLLVM& generator, const AST::_node& node, int op, bool signedForm,
                             llvm::Value* left, llvm::Value* right)
{
    llvm::IRBuilderBase& builder = *generator.builder();
    // One type stands for both operands, so they must already have been balanced to the same
    // width, as lowerNumeric does.
    llvm::Type* type = right->getType();
    const bool remainder = op == AST::OpMod;
    // Both lambdas emit at the builder's current insertion point, so the block has to be selected
    // before they are called.
    auto divide = [&](llvm::Value* divisor) {
        if (!signedForm)
            return remainder ? builder.CreateURem(left, divisor) : builder.CreateUDiv(left, divisor);
        return remainder ? builder.CreateSRem(left, divisor) : builder.CreateSDiv(left, divisor);
    };
    // By -1: the negation (which wraps) or 0.
    auto byMinusOne = [&]() -> llvm::Value* {
        return remainder ? llvm::ConstantInt::get(type, 0) : builder.CreateNeg(left);
    };
    // A literal divisor needs no branch. Zero does not arrive here, as lowerNumeric reports it
    // beforehand. Minus one is special for signed division only: for an unsigned int8 the same
    // bits are 255, an ordinary divisor.
    if (auto* constant = llvm::dyn_cast<llvm::ConstantInt>(right))
        return signedForm && constant->isMinusOne() ? byMinusOne() : divide(right);
    if (!builder.GetInsertBlock())
        return divide(right);
    // The error function is fetched before any block is created, so a failure leaves the control
    // flow of the function as it was.
    llvm::Function* raise = divisionErrorFunction(generator);
    if (!raise) {
        generator.reportErrorAt(node, QStringLiteral("runtime function division_by_zero not found"));
        return nullptr;
    }
    llvm::Function* function = builder.GetInsertBlock()->getParent();
    llvm::LLVMContext& context = builder.getContext();
    llvm::MDBuilder weights(context);
    llvm::BasicBlock* special = llvm::BasicBlock::Create(context, "division_special", function);
    llvm::BasicBlock* common = llvm::BasicBlock::Create(context, "divide", function);
    llvm::Value* zero = llvm::ConstantInt::get(type, 0);
    // The add must be allowed to wrap. For int8, divisor 0 gives 1 and -1 (bits 255) gives 0, both
    // at most 1. A divisor of 5 gives 6, and -2 gives 255, so they take the common path. An
    // unsigned divisor is special only when it is 0.
    llvm::Value* rare = signedForm
        ? builder.CreateICmpULE(builder.CreateAdd(right, llvm::ConstantInt::get(type, 1)), llvm::ConstantInt::get(type, 1))
        : builder.CreateICmpEQ(right, zero);
    // The weights of 1 to 1048576 tell LLVM that the special block is hardly ever entered, so it
    // can be laid out away from the divide.
    builder.CreateCondBr(rare, special, common, weights.createBranchWeights(1, 1u << 20));

    builder.SetInsertPoint(special);
    // For an unsigned division the special block itself is the zero case. A signed one has two
    // special divisors, so a second compare there separates 0 from -1.
    llvm::BasicBlock* byZero = special;
    llvm::BasicBlock* minusOne = nullptr;
    if (signedForm) {
        byZero = llvm::BasicBlock::Create(context, "division_by_zero", function);
        minusOne = llvm::BasicBlock::Create(context, "division_by_minus_one", function);
        builder.CreateCondBr(builder.CreateICmpEQ(right, zero), byZero, minusOne);
        builder.SetInsertPoint(byZero);
    }
    callRuntime(generator, raise, {});
    // A block needs a terminator even after a call that does not return. Since no edge leaves this
    // block, it is not among the incoming values of the phi below.
    builder.CreateUnreachable();

    builder.SetInsertPoint(common);
    // The divide instruction stands in this block and not before the branch, so it runs only with
    // divisors that can neither trap nor overflow.
    llvm::Value* quotient = divide(right);
    // The unsigned form has a single path that returns a value, so no join is needed: the builder
    // stays in the divide block and later code is appended there.
    if (!signedForm)
        return quotient;
    llvm::BasicBlock* join = llvm::BasicBlock::Create(context, "divided", function);
    llvm::BasicBlock* commonEnd = builder.GetInsertBlock();
    builder.CreateBr(join);
    builder.SetInsertPoint(minusOne);
    // Emitted in the block for -1. For int8, -128 negates to 128, which wraps to -128; the
    // remainder form gives 0 without an instruction.
    llvm::Value* negated = byMinusOne();
    builder.CreateBr(join);
    // The builder is left in the join block, so the caller's following code continues after both
    // paths. A caller must not rely on the insertion block it had before a division.
    builder.SetInsertPoint(join);
    llvm::PHINode* value = builder.CreatePHI(type, 2);
    // Each value has to be named together with the block its branch to the join comes from, or the
    // phi is invalid.
    value->addIncoming(quotient, commonEnd);
    value->addIncoming(negated, minusOne);
    return value;
}

// A shift by the operand width or more (or by a negative count) gives what
// shifting one bit at a time would: all zero, or all sign bits for an
// arithmetic shift right, never an undefined value.
llvm::Value* shiftInRange(llvm::IRBuilderBase& builder, llvm::Value* count, llvm::Value* shifted,
                          llvm::Value* beyond)
{
    llvm::Type* type = count->getType();
    // Count and shifted value have the same type after balancing, so the width of the count is
    // also the width of the operand.
    llvm::Value* width = llvm::ConstantInt::get(type, type->getIntegerBitWidth());
    // The unsigned compare catches negative counts as well: an int8 count of -1 reads as 255, not
    // below 8. The out-of-range shift is still emitted, but a select does not pass on the
    // undefined arm it did not choose.
    return builder.CreateSelect(builder.CreateICmpUGE(count, width), beyond, shifted);
}

// Whether an integer type holds the value.
bool literalFits(qint64 value, TypeDef* type)
{
    const unsigned bits = type && type->llvmType() ? numericBits(type->llvmType()) : 0;
    // Widths below 8 exclude bool, and 0 stands for a missing or non-numeric type.
    if (bits < 8 || bits > 64)
        return false;
    // For int8 this accepts -128 to 127, so 200 does not fit. Testing for 64 bits first is also
    // needed for the shift, which would overflow a qint64 at that width.
    if (type->isSigned())
        return bits == 64 || (value >= -(qint64(1) << (bits - 1)) && value < (qint64(1) << (bits - 1)));
    // For uint8 this accepts 0 to 255. A negative literal fits no unsigned type, and a uint64
    // holds any qint64 that is not negative.
    return value >= 0 && (bits == 64 || value < (qint64(1) << bits));
}

// A folded 64-bit literal result in the narrowest literal width that holds
// it, not narrower than minimumBits.
llvm::Value* narrowLiteral(llvm::Value* value, unsigned minimumBits)
{
    // The builder folds operations on constants, so the result of two literals arrives as a
    // ConstantInt. A value computed at run time is returned unchanged.
    auto* constant = llvm::dyn_cast<llvm::ConstantInt>(value);
    if (!constant)
        return value;
    const int needed = LLVMTypeResolver::significantBits(constant->getSExtValue());
    // The tests are strict to keep room for the sign. A value with 8 significant bits, such as
    // 200, goes to 16 bits, because in 8 bits it would read back as -56.
    unsigned bits = needed < 8 ? 8 : needed < 16 ? 16 : needed < 32 ? 32 : 64;
    if (bits < minimumBits)
        bits = minimumBits;
    if (bits >= 64)
        return value;
    llvm::Type* narrow = llvm::IntegerType::get(value->getContext(), bits);
    // Truncation loses nothing here, since the width was chosen to hold the value or raised to the
    // minimum.
    return llvm::ConstantInt::get(narrow, constant->getValue().trunc(bits));
}

// The integer and floating arithmetic, logic and comparisons.
CodeBlock lowerNumeric(CodeGeneratorLLVM& generator, const AST::binary& node, llvm::Value* left,
                       TypeRef leftRef, llvm::Value* right, TypeRef rightRef)
{
    // The operands are loaded, brought to one LLVM type, and then lowered by the integer or the
    // floating switch. The TypeRefs are copies, so retyping them below does not reach the caller.
    CodeBlock result;
    llvm::IRBuilderBase& builder = *generator.builder();
    const int op = node._op;

    left = loadScalarAddress(generator, left);
    right = loadScalarAddress(generator, right);
    // Both operands must be numbers once loaded. One message covers either side.
    if (!left || !right || !isNumeric(left->getType()) || !isNumeric(right->getType())) {
        fail(generator, node, "Invalid type to operation");
        return result;
    }
    // Widths follow the values: a logical operation the typer counts as an
    // integer still yields a bool, which is unsigned.
    TypeDef boolType(TypeDef::Bool, QStringLiteral("bool"), TypeDef::Scalar);
    // The replacement TypeDef lives on this stack frame, so the references that now point at it
    // must not outlive the call.
    if (left->getType()->isIntegerTy(1) && !leftRef.def()->isScalarBool())
        leftRef.setDef(&boolType);
    if (right->getType()->isIntegerTy(1) && !rightRef.def()->isScalarBool())
        rightRef.setDef(&boolType);
    TypeDef* leftType = leftRef.def();
    TypeDef* rightType = rightRef.def();
    llvm::Type* leftLlvm = left->getType();
    llvm::Type* rightLlvm = right->getType();

    // Balancing: both operands in the common type of the typer.
    TypeRef common = generator.typeResolver()->widerType(leftRef, rightRef);
    // These are remembered before balancing, because an integer operand may become a floating
    // value further down.
    const bool leftInt = leftLlvm->isIntegerTy();
    const bool rightInt = rightLlvm->isIntegerTy();
    // This relies on the comparison operators lying together from OpLess to OpNotEqual.
    const bool comparison = op >= AST::OpLess && op <= AST::OpNotEqual;
    // A comparison with a literal the variable's type holds gives the same
    // answer in that type as in int64.
    if (comparison && leftInt && rightInt && leftRef.isLiteral != rightRef.isLiteral) {
        // Exactly one side is a literal here. With an int8 b, b < 100 is compared in 8 bits, while
        // b < 200 keeps the wider common type because 200 does not fit an int8.
        const TypeRef& variable = leftRef.isLiteral ? rightRef : leftRef;
        const auto* constant = llvm::dyn_cast<llvm::ConstantInt>(leftRef.isLiteral ? left : right);
        if (constant && literalFits(constant->getSExtValue(), variable.def())) {
            common = variable;
            // The literal is then a value of that type, of its signedness.
            llvm::Value* narrowed = llvm::ConstantInt::get(variable.def()->llvmType(), quint64(constant->getSExtValue()),
                                                           variable.def()->isSigned());
            // The literal takes over the variable's TypeDef as well as its width. Both sides then
            // have the same signedness, so the mixed-sign handling further down is skipped and the
            // compare follows the variable.
            if (leftRef.isLiteral) {
                leftType = variable.def();
                left = narrowed;
                leftLlvm = narrowed->getType();
            } else {
                rightType = variable.def();
                right = narrowed;
                rightLlvm = narrowed->getType();
            }
        }
    }
    // TypeDefs are compared by identity. The question is whether one operand already has the
    // common type, in which case its own reference and LLVM type are kept.
    const bool resultIsLeft = common.def() == leftType;
    const bool commonIsRight = !resultIsLeft && common.def() == rightType;
    TypeRef resultRef = resultIsLeft ? leftRef : commonIsRight ? rightRef : common;
    llvm::Type* commonLlvm = resultIsLeft ? leftLlvm : commonIsRight ? rightLlvm : common.def()->llvmType();
    // An int64 that neither operand has: a literal beside a narrower variable
    // (or an operand that was such a result).
    const bool literalWidened = (!resultIsLeft && !commonIsRight)
        || ((generator.isLiteralWidened(left) || generator.isLiteralWidened(right)) && numericBits(commonLlvm) == 64);
    const bool commonSigned = common.def()->isSigned();
    // The conversion gets the operand's own type as its source description and the signedness of
    // the common type. An operand that already has the common LLVM type is left untouched.
    if (commonLlvm && left->getType() != commonLlvm)
        left = generator.convertValue(node, commonLlvm, left, leftType, commonSigned);
    if (commonLlvm && right && right->getType() != commonLlvm)
        right = generator.convertValue(node, commonLlvm, right, rightType, commonSigned);
    // The conversions can fail, so the types are tested again: the LLVM operations below require
    // two operands of one identical type.
    if (!left || !right || left->getType()->isVoidTy() || right->getType()->isVoidTy()
        || left->getType() != right->getType() || !isNumeric(left->getType())) {
        fail(generator, node, "Invalid type to operation");
        return result;
    }

    const bool leftSigned = leftType->isSigned();
    const bool rightSigned = rightType->isSigned();
    // One signed side is enough for a signed compare. This is right as long as both values fit the
    // signed range of the width used, which the mixed case below has to arrange.
    bool signedCompare = leftSigned || rightSigned;
    if (comparison && left->getType()->isIntegerTy() && leftSigned != rightSigned) {
        // An unsigned 64-bit common type has no wider type to move to, so the compare is unsigned.
        // An int64 of -1 then reads as the largest uint64 and is greater than 1. A narrower
        // operand gets no warning.
        if (left->getType()->getIntegerBitWidth() == 64 && !commonSigned) {
            // A literal counts as int64 against a uint64, silently.
            if (numericBits(leftLlvm) == 64 && numericBits(rightLlvm) == 64)
                warn(generator, node,
                     QStringLiteral("Comparison between signed int64 and unsigned uint64: values > INT64_MAX will "
                                    "produce incorrect result. Unsigned comparison will be used."));
            signedCompare = false;
        } else {
            // Both sides as signed 64-bit values.
            llvm::Type* int64 = builder.getInt64Ty();
            // Each side is extended by its own signedness. At 8 bits an int8 of -1 and a uint8 of
            // 255 have the same bits; extended they are -1 and 255 and compare as different.
            auto widen = [&](llvm::Value* value, llvm::Type* declared, bool isSigned) {
                if (numericBits(declared) == 64 || value->getType()->getIntegerBitWidth() >= 64)
                    return value;
                return isSigned ? builder.CreateSExt(value, int64) : builder.CreateZExt(value, int64);
            };
            left = widen(left, leftLlvm, leftSigned);
            right = widen(right, rightLlvm, rightSigned);
            if (left->getType() != right->getType()) {
                fail(generator, node, "Invalid type to operation");
                return result;
            }
        }
    }

    TypeDef* resultType = resultRef.def();
    // When neither operand has the common type, the left one is looked at here.
    const TypeRef& otherRef = resultIsLeft ? rightRef : leftRef;
    // A literal takes the signedness of a variable operand of its width, so
    // 100 div b divides signed for an int8 b and unsigned for a uint8 b.
    const bool literalWithUnsigned = resultRef.isConst() && !otherRef.isConst()
        && (resultIsLeft ? rightInt : leftInt) && !otherRef.def()->isSigned();
    // This chooses between signed and unsigned division, remainder and shift right. Add, subtract,
    // multiply and shift left give the same bits either way and do not consult it.
    const bool signedForm = resultType->isSigned() && !literalWithUnsigned;
    // Warnings of the bitwise forms stay on variable operands, and on signed
    // ones: an unsigned variable beside a literal computes in int64 without.
    const TypeDef* variableType = leftRef.isLiteral ? rightType : leftType;
    const bool warnSigned = resultType->isSigned() && !resultRef.isConst()
        && !(literalWidened && !variableType->isSigned());

    llvm::Value* value = nullptr;
    // The integer branch returns from inside, so the switch after it sees floating operands only.
    if (left->getType()->isIntegerTy()) {
        // A literal zero divisor would fold to an undefined value.
        const bool division = op == AST::OpMod || op == AST::OpDiv || op == AST::OpSlash;
        // The test must precede checkedDivision, which divides directly by a constant. Floating
        // operands do not come through here: 1.0 / 0.0 follows IEEE rules and gives infinity.
        if (division && llvm::isa<llvm::Constant>(right) && llvm::cast<llvm::Constant>(right)->isNullValue()) {
            fail(generator, node, "Division by zero");
            return result;
        }
        // Arithmetic of two literals is exact as far as 64 bits go: it is done
        // in 64 bits and kept in the narrowest literal width that holds it,
        // so 100 + 100 is 200 and 1 shl 8 is 256 as in a 64-bit evaluation.
        const bool arithmetic = op <= AST::OpDiv || op == AST::OpSlash || op == AST::OpShl || op == AST::OpShr
            || op == AST::OpAndWord || op == AST::OpOrWord || op == AST::OpXorWord;
        // Both must be signed because they are sign-extended. As an example, 100 * 100 in 8 bits
        // would wrap to 16; in 64 bits it is 10000, which narrowLiteral then keeps in 16 bits.
        if (arithmetic && leftRef.isConst() && rightRef.isConst() && leftType->isSigned() && rightType->isSigned()
            && llvm::isa<llvm::ConstantInt>(left) && llvm::isa<llvm::ConstantInt>(right)) {
            llvm::Type* int64 = builder.getInt64Ty();
            left = builder.CreateSExt(left, int64);
            right = builder.CreateSExt(right, int64);
        }
        // Read after the widening above and before a logical operator turns its operands into i1.
        // It gives the sign fill count for a shift right and decides below whether a result may be
        // narrowed.
        const unsigned operandBits = left->getType()->getIntegerBitWidth();
        switch (op) {
        case AST::OpAdd:
            value = builder.CreateAdd(left, right);
            break;
        case AST::OpSub:
            value = builder.CreateSub(left, right);
            break;
        case AST::OpMod:
            // Null means checkedDivision has already reported the error. On success the builder
            // may stand in another block than before.
            value = checkedDivision(generator, node, op, signedForm, left, right);
            if (!value)
                return result;
            break;
        case AST::OpMul:
            value = builder.CreateMul(left, right);
            break;
        case AST::OpDiv:
        case AST::OpSlash:
            // On integers both division operators truncate: 7 / 2 and 7 div 2 are 3.
            value = checkedDivision(generator, node, op, signedForm, left, right);
            if (!value)
                return result;
            break;
        case AST::OpShl:
            if (warnSigned)
                warn(generator, node, QStringLiteral("Signed operand for binary operation SHL"));
            value = shiftInRange(builder, right, builder.CreateShl(left, right), llvm::ConstantInt::get(left->getType(), 0));
            break;
        case AST::OpShr:
            if (signedForm) {
                // Beyond the width the sign bit fills everything, which a shift by width minus one
                // produces: for an int8, -5 shifted by 7 is -1 and 5 shifted by 7 is 0.
                value = shiftInRange(builder, right, builder.CreateAShr(left, right),
                                     builder.CreateAShr(left, operandBits - 1));
            } else {
                value = shiftInRange(builder, right, builder.CreateLShr(left, right),
                                     llvm::ConstantInt::get(left->getType(), 0));
            }
            break;
        case AST::OpAndWord:
            if (warnSigned)
                warn(generator, node, QStringLiteral("Signed operand for binary operation AND"));
            value = builder.CreateAnd(left, right);
            break;
        case AST::OpOrWord:
            if (warnSigned)
                warn(generator, node, QStringLiteral("Signed operand for binary operation OR"));
            value = builder.CreateOr(left, right);
            break;
        case AST::OpXorWord:
            if (warnSigned)
                warn(generator, node, QStringLiteral("Signed operand for binary operation XOR"));
            value = builder.CreateXor(left, right);
            break;
        case AST::OpLogicalAnd:
        // There is no short circuit. compileBinary has emitted the code of both operands before
        // this point, so the right one runs even when the left one decides the answer.
        case AST::OpLogicalOr: {
            TypeDef boolType(TypeDef::Bool, QStringLiteral("bool"), TypeDef::Scalar);
            llvm::Type* int1 = builder.getInt1Ty();
            if (!left->getType()->isIntegerTy(1))
                left = generator.convertValue(node, int1, left, &boolType, false);
            if (!right->getType()->isIntegerTy(1))
                right = generator.convertValue(node, int1, right, &boolType, false);
            if (!left || !right || left->getType() != int1 || right->getType() != int1)
                return result;
            value = op == AST::OpLogicalAnd ? builder.CreateAnd(left, right) : builder.CreateOr(left, right);
            break;
        }
        case AST::OpLess:
            // The ordered compares depend on signedness: the int8 bits of -1 are below 1 signed
            // and above it unsigned. Equality looks at the bits alone and relies on the extension
            // done earlier.
            value = signedCompare ? builder.CreateICmpSLT(left, right) : builder.CreateICmpULT(left, right);
            break;
        case AST::OpGreater:
            value = signedCompare ? builder.CreateICmpSGT(left, right) : builder.CreateICmpUGT(left, right);
            break;
        case AST::OpLessEqual:
            value = signedCompare ? builder.CreateICmpSLE(left, right) : builder.CreateICmpULE(left, right);
            break;
        case AST::OpGreaterEqual:
            value = signedCompare ? builder.CreateICmpSGE(left, right) : builder.CreateICmpUGE(left, right);
            break;
        case AST::OpEqual:
            value = builder.CreateICmpEQ(left, right);
            break;
        case AST::OpNotEqual:
            value = builder.CreateICmpNE(left, right);
            break;
        default:
            fail(generator, node, "Not Supported operation");
            return result;
        }
        // Results of 64-bit operands are candidates, and narrowLiteral changes those that folded
        // to a constant. The width of the result type is the lower bound, so a literal does not
        // become narrower than the type the expression was given.
        if (operandBits == 64 && op != AST::OpLogicalAnd && op != AST::OpLogicalOr && !comparison)
            value = narrowLiteral(value, numericBits(resultRef.llvmType()));
        // The mark is attached to the value, so an enclosing operation that takes it as an operand
        // finds it again through isLiteralWidened and knows that the 64 bits came from a literal.
        if (literalWidened && !comparison)
            generator.markLiteralWidened(value);
        result.setLlvmValue(value);
        return result;
    }

    switch (op) {
    case AST::OpAdd:
        value = builder.CreateFAdd(left, right);
        break;
    case AST::OpSub:
        value = builder.CreateFSub(left, right);
        break;
    case AST::OpMod:
        // The remainder takes the sign of the left operand: 5.5 mod 2.0 is 1.5 and -5.5 mod 2.0 is
        // -1.5. A zero divisor gives NaN and does not end the run.
        value = builder.CreateFRem(left, right);
        break;
    case AST::OpMul:
        value = builder.CreateFMul(left, right);
        break;
    // This operator is for integers; floating values are divided with the slash.
    case AST::OpDiv:
        fail(generator, node, "Invalid type to operation");
        return result;
    case AST::OpSlash:
        // Division is limited to float and double, while the other arithmetic accepts whichever
        // floating type the balancing gave.
        if (!left->getType()->isFloatTy() && !left->getType()->isDoubleTy()) {
            fail(generator, node, "Invalid type to operation");
            return result;
        }
        value = builder.CreateFDiv(left, right);
        break;
    case AST::OpShl:
        fail(generator, node, "SHL not supported for float");
        return result;
    case AST::OpShr:
        fail(generator, node, "SHR not supported for float");
        return result;
    case AST::OpAndWord:
        fail(generator, node, "AND not supported for float");
        return result;
    case AST::OpLogicalAnd:
        fail(generator, node, "ANDLOG not supported for float");
        return result;
    case AST::OpOrWord:
        fail(generator, node, "OR not supported for float");
        return result;
    case AST::OpLogicalOr:
        fail(generator, node, "ORLOG not supported for float");
        return result;
    case AST::OpXorWord:
        fail(generator, node, "XOR not supported for float");
        return result;
    // A NaN operand makes every comparison false except not equal.
    case AST::OpLess:
        value = builder.CreateFCmpOLT(left, right);
        break;
    case AST::OpGreater:
        value = builder.CreateFCmpOGT(left, right);
        break;
    case AST::OpLessEqual:
        value = builder.CreateFCmpOLE(left, right);
        break;
    case AST::OpGreaterEqual:
        value = builder.CreateFCmpOGE(left, right);
        break;
    case AST::OpEqual:
        value = builder.CreateFCmpOEQ(left, right);
        break;
    case AST::OpNotEqual:
        // The unordered form is the exact negation of the equality above, so for a given pair one
        // of the two is true and the other false.
        value = builder.CreateFCmpUNE(left, right);
        break;
    default:
        fail(generator, node, "Not Supported operation");
        return result;
    }
    result.setLlvmValue(value);
    return result;
}

// add, mul and mux of numbers, in the common type of the values (for mux,
// of the values after the selector) as the VM computes them. mux picks the
// value the selector numbers from 0; a selector beyond them is the result
// itself, as on the VM.
CodeBlock lowerArithmeticFunction(CodeGeneratorLLVM& generator, const AST::internalexpr& expression)
{
    CodeBlock result;
    const QList<AST::expr>& arguments = expression._expr_list._exprs;
    const bool mux = expression._type == AST::IeMux;
    const int first = mux ? 1 : 0;
    // There must be at least one value: add without arguments, or mux with nothing but a selector,
    // gives an empty result.
    if (arguments.size() <= first)
        return result;
    LLVMTypeResolver* resolver = generator.typeResolver();
    std::vector<TypeRef> types;
    std::vector<llvm::Value*> values;
    for (const AST::expr& argument : arguments) {
        types.push_back(resolver->exprType(argument));
        // The arguments are compiled in source order and without branches between them, so mux
        // evaluates all its values and not just the chosen one.
        values.push_back(loadScalarAddress(generator, generator.compileExpression(argument).llvmValue()));
        if (!values.back() || !isNumeric(values.back()->getType()) || !types.back().def())
            return result;
    }
    // The selector of mux does not take part in the common type, so a wide selector does not widen
    // the result.
    TypeRef common = types[first];
    for (size_t i = first + 1; i < types.size(); ++i)
        common = resolver->widerType(common, types[i]);
    llvm::Type* commonLlvm = common.def()->llvmType();
    if (!commonLlvm || !isNumeric(commonLlvm))
        return result;
    const bool commonSigned = common.def()->isSigned();
    // The selector is kept before the loop converts entry 0 to the common type. The comparison
    // needs the original, since a conversion to a narrower or floating type could change its
    // number.
    llvm::Value* selector = values[0];
    // For mux this includes entry 0, because the converted selector is the result when no value
    // matches.
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i]->getType() != commonLlvm)
            values[i] = generator.convertValue(expression, commonLlvm, values[i], types[i].def(), commonSigned);
        if (!values[i])
            return result;
    }
    llvm::IRBuilderBase& builder = *generator.builder();
    const bool floating = !commonLlvm->isIntegerTy();
    llvm::Value* value = values[first];
    if (mux) {
        llvm::Type* int32 = builder.getInt32Ty();
        if (selector->getType() != int32)
            selector = generator.convertValue(expression, int32, selector, types[0].def(), false);
        if (!selector)
            return result;
        // The chain starts with the converted selector, and each select replaces it on a match. In
        // mux(1, a, b) the value a is tested against 0 and b against 1, so b results. A selector
        // of 7 matches neither and comes out as 7.
        value = values[0];
        for (size_t i = 1; i < values.size(); ++i)
            value = builder.CreateSelect(builder.CreateICmpEQ(selector, llvm::ConstantInt::get(int32, i - 1)),
                                         values[i], value);
    } else {
        const bool add = expression._type == AST::IeAdd;
        // The fold runs from the left, which fixes the rounding of floating values, and a single
        // argument is returned as it is. Integers wrap in the common type: in a signed 8-bit type,
        // 100 + 100 gives -56.
        for (size_t i = first + 1; i < values.size(); ++i) {
            if (floating)
                value = add ? builder.CreateFAdd(value, values[i]) : builder.CreateFMul(value, values[i]);
            else
                value = add ? builder.CreateAdd(value, values[i]) : builder.CreateMul(value, values[i]);
        }
    }
    result.setLlvmValue(value);
    return result;
}

} // namespace

// This compiles both operands, then picks a lowering by their types. The order of the tests
// matters: mixed number and string is refused first, numbers go before strings, and classes,
// pointers and arrays follow. A pair that matches nothing ends with an empty result.
CodeBlock CodeGeneratorLLVM::compileBinary(const AST::binary& expression)
{
    CodeBlock result;
    const CodeBlock left = compileExpression(expression._left);
    const CodeBlock right = compileExpression(expression._right);
    llvm::Value* leftValue = left.llvmValue();
    llvm::Value* rightValue = right.llvmValue();
    // Both sides are tested before returning, so two bad operands give two messages.
    if (!leftValue)
        fail(*this, expression, "Left operand is not valid");
    if (!rightValue)
        fail(*this, expression, "Right operand is not valid");
    if (!leftValue || !rightValue || !m_builder || !m_builder->GetInsertBlock())
        return result;

    const TypeRef leftRef = m_typeResolver->exprType(expression._left);
    const TypeRef rightRef = m_typeResolver->exprType(expression._right);
    TypeDef* leftType = leftRef.def();
    TypeDef* rightType = rightRef.def();
    if (!leftType || !rightType)
        return result;
    // These are the declared types. The values themselves may still be addresses of variables, so
    // numbers are recognised by the declared type and loaded inside the lowering.
    llvm::Type* leftLlvm = leftRef.llvmType();
    llvm::Type* rightLlvm = rightRef.llvmType();

    if (refuseNumberWithString(*this, expression, leftType, rightType))
        return result;

    if (isNumeric(leftLlvm) && isNumeric(rightLlvm))
        return lowerNumeric(*this, expression, leftValue, leftRef, rightValue, rightRef);

    if (leftType->code() == TypeDef::String || rightType->code() == TypeDef::String)
        return lowerStringOperation(*this, expression, leftValue, leftType, rightValue, rightType);

    // Classes stay in memory: both values are addresses, and the block operation works on the
    // bytes behind them.
    if (leftType->isStruct() && rightType->isStruct()) {
        // The bytes of the left class are read from both: the right one must
        // be of the same layout.
        if (!leftValue->getType()->isPointerTy() || leftValue->getType() != rightValue->getType()) {
            fail(*this, expression, "Unk comparing class error !!!");
            return result;
        }
        return lowerBlockOperation(*this, expression, leftValue, rightValue, leftLlvm, true);
    }

    if ((leftType->isPointer() && isIntegerType(rightLlvm)) || (rightType->isPointer() && isIntegerType(leftLlvm)))
        return lowerPointerArithmetic(*this, expression, leftValue, leftType, rightValue, rightType);

    // One array is enough to enter, since the test for identical types below settles what the
    // other side is. That test also guarantees that the left type's size is right for both.
    if (leftType->isArray() || rightType->isArray()) {
        if (leftValue->getType() != rightValue->getType()) {
            fail(*this, expression, "different array types for compare!!!");
            return result;
        }
        if (!leftValue->getType()->isPointerTy()) {
            fail(*this, expression, "Unk comparing array error !!!");
            return result;
        }
        return lowerBlockOperation(*this, expression, leftValue, rightValue, leftLlvm, false);
    }
    return result;
}

// The operand is reduced to a scalar when it is a number or the address of one. A class or array
// has a lowering under not only, through mem_not; the other operators find no scalar and return an
// empty result for it.
CodeBlock CodeGeneratorLLVM::compileUnary(const AST::unary& expression)
{
    CodeBlock result;
    const TypeRef operandRef = m_typeResolver->exprType(expression._expr);
    const CodeBlock operand = compileExpression(expression._expr);
    llvm::Value* value = operand.llvmValue();
    if (!value || !m_builder || !m_builder->GetInsertBlock())
        return result;
    llvm::IRBuilderBase& builder = *m_builder;
    TypeDef* operandType = operandRef.def();
    const bool aggregate = operandType && (operandType->isStruct() || operandType->isArray());

    // The scalar: a number, or the address of one.
    llvm::Value* scalar = nullptr;
    // A pointer operand is left without a scalar on purpose of this test, so the number behind it
    // is not loaded and negated or incremented in its place.
    if (!aggregate && !(operandType && operandType->isPointer())) {
        llvm::Type* type = value->getType();
        if (isNumeric(type))
            scalar = value;
        else if (type->isPointerTy() && isNumeric(pointeeType(type)))
            scalar = loadIfPointer(value);
    }
    const bool integer = scalar && scalar->getType()->isIntegerTy();

    switch (expression._op) {
    case AST::OpPlus:
        result.setLlvmValue(scalar);
        return result;
    case AST::OpMinus:
    case AST::OpBitNot:
        // "~" negates like a minus.
        if (!scalar)
            return result;
        // The subtraction wraps, so the minimum stays itself: for an int8, negating -128 gives
        // -128.
        if (integer)
            result.setLlvmValue(builder.CreateSub(llvm::ConstantInt::get(scalar->getType(), 0), scalar));
        else
            result.setLlvmValue(builder.CreateFSub(llvm::ConstantFP::getNegativeZero(scalar->getType()), scalar));
        return result;
    case AST::OpNot: {
        if (aggregate) {
            const bool isClass = operandType->isStruct();
            warn(*this, expression,
                 isClass ? QStringLiteral("condition is class, all bytes inversed")
                         : QStringLiteral("condition is array, all bytes inversed."));
            if (!value->getType()->isPointerTy()) {
                fail(*this, expression, isClass ? "Unk comparing class error !!!" : "Unk comparing array error !!!");
                return result;
            }
            // The byte count comes from the declared type and the new object from the type the
            // address points at, so both have to be sized.
            llvm::Type* sizeType = operandRef.llvmType();
            llvm::Type* objectType = pointeeType(value->getType());
            if (!sizedAggregate(sizeType) || !objectType->isSized())
                return result;
            llvm::Type* bytePointer = builder.getInt8PtrTy();
            llvm::Value* source = builder.CreatePointerCast(value, bytePointer, "_class_pointer");
            llvm::AllocaInst* object = allocateEntrySlot(objectType);
            if (!object)
                return result;
            llvm::Value* target = builder.CreatePointerCast(object, bytePointer, "result_class_pointer");
            // There is one source block, so the size is the second argument here and the third in
            // the two-operand functions. The target is last in both.
            std::vector<llvm::Value*> args{source, byteSize(sizeType), target};
            llvm::Function* function = runtimeFunction(*this, expression, "mem_not", args);
            if (!function)
                return result;
            callRuntime(*this, function, args);
            result.setLlvmValue(target);
            return result;
        }
        if (!scalar)
            return result;
        if (!integer) {
            fail(*this, expression, "Invalid type to operation");
            return result;
        }
        // The inversion is bitwise. On an i1 it is the logical not, while an int8 of 5 becomes -6,
        // which is still nonzero.
        result.setLlvmValue(builder.CreateNot(scalar));
        return result;
    }
    case 4: // increment
    case 5: // decrement
    {
        // The sum or difference is the value of the expression. It is not written back to the
        // operand's address here.
        if (!scalar)
            return result;
        const bool increment = expression._op == 4;
        if (integer) {
            TypeDef literal(TypeDef::Void, QString(), TypeDef::Scalar);
            // The constant is made as an i32 and converted to the operand's type, because both
            // sides of the addition must have the same LLVM type.
            llvm::Value* one = convertValue(expression, scalar->getType(), builder.getInt32(1), &literal, true);
            if (!one || one->getType() != scalar->getType())
                return result;
            result.setLlvmValue(increment ? builder.CreateAdd(scalar, one) : builder.CreateSub(scalar, one));
        } else {
            llvm::Value* one = llvm::ConstantFP::get(scalar->getType(), 1.0);
            result.setLlvmValue(increment ? builder.CreateFAdd(scalar, one) : builder.CreateFSub(scalar, one));
        }
        return result;
    }
    default:
        return result;
    }
}

// These are built-in forms with an operator number in place of a name. An empty CodeBlock means
// the form yields no value; only an unknown number is reported as an error.
CodeBlock CodeGeneratorLLVM::compileInternalExpression(const AST::internalexpr& expression)
{
    const auto& arguments = expression._expr_list._exprs;
    switch (expression._type) {
    case AST::IeMax:
    case AST::IeMin:
        // The pairwise lowering takes exactly two arguments, and another count gives an empty
        // result.
        if (arguments.size() != 2)
            return CodeBlock();
        return compileMinMax(expression, expression._type == AST::IeMax);
    case AST::IeAdd:
    case AST::IeMul:
    case AST::IeMux:
        return lowerArithmeticFunction(*this, expression);
    case AST::IeLow:
    case AST::IeHigh:
        return CodeBlock();
    case AST::IeInc:
    case AST::IeDec:
        // The arguments are compiled for the code they emit. Their values are dropped, and the
        // form itself has no value.
        for (const AST::expr& argument : arguments)
            compileExpression(argument);
        return CodeBlock();
    default:
        reportErrorAt(expression, QStringLiteral("Undefined internal expression type:%1").arg(expression._type));
        return CodeBlock();
    }
}

// This clears the storage of a class or array through one memset. Scalars, missing addresses and
// types without a size are ignored without a message, so callers need not sort them out.
void CodeGeneratorLLVM::zeroFillAggregate(llvm::Value* address, TypeDef* type)
{
    if (!address || !type || !(type->isStruct() || type->isArray()) || !m_builder || !m_builder->GetInsertBlock())
        return;
    llvm::Type* llvmType = type->llvmType();
    if (!address->getType()->isPointerTy() || !sizedAggregate(llvmType))
        return;
    llvm::IRBuilderBase& builder = *m_builder;
    llvm::Value* bytes = builder.CreatePointerCast(address, builder.getInt8PtrTy(), "_class_pointer");
    // The size includes padding, so padding bytes are cleared as well; mem_cmp in the block
    // comparison runs over the same size. An alignment of 1 promises nothing about the address,
    // and the last argument makes the fill non-volatile.
    builder.CreateMemSet(bytes, builder.getInt8(0), byteSize(llvmType), llvm::MaybeAlign(1), false);
}
