// The string formatting call: "scanf_internal" with the item count and a
// (type code, value) pair per item, values widened as for a C variable
// argument list.

#include "ConvertFixture.h"

#include <llvm/IR/Constants.h>

namespace {

using Type = AST::CodeMessage::Type;

// Checks the call that emitStringFormat builds, by reading the arguments back from the LLVM
// instruction. The argument list is the item count followed by two arguments per item, so item i
// (from 0) has its code at index 1 + 2i and its value at 2 + 2i, and n items give 1 + 2n
// arguments. Tests make typed values with the fixture's helpers, pass them through format() and
// compare the operands by identity, which shows whether a value was passed on, widened or loaded
// first. The failure cases call the generator directly and expect null.
class StringFormat : public ConvertFixture
{
protected:
    // Gives null both when the generator returns null and when its result is not a call
    // instruction, so tests must assert on the pointer before they read arguments.
    llvm::CallInst* format(const QList<CodeGeneratorLLVM::FormatItem>& items)
    {
        llvm::Value* result = generator->emitStringFormat(node, items);
        return llvm::dyn_cast_or_null<llvm::CallInst>(result);
    }

    // An argument that is not a constant integer gives -999, so the comparison fails instead of
    // dereferencing null. The index must be below arg_size(), which is why tests assert the size
    // first.
    static long long constantArg(llvm::CallInst* call, unsigned index)
    {
        auto* constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(index));
        return constant ? constant->getSExtValue() : -999;
    }

    // Adds 1 for each listed instruction whose text is exactly this call, so calls to helpers such
    // as booltoint are not counted.
    int callCount() const
    {
        int count = 0;
        for (const std::string& code : instructions())
            count += code == "call scanf_internal";
        return count;
    }
};

TEST_F(StringFormat, BoolAndFloat32AreWidened)
{
    TypeDef* boolean = scalar(TypeDef::Bool);
    TypeDef* single = scalar(TypeDef::Float32);
    llvm::Value* flag = runtimeValue(i1);
    llvm::Value* number = runtimeValue(builder->getFloatTy());
    llvm::CallInst* call = format({{boolean, flag}, {single, number}});
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getCalledFunction()->getName(), "scanf_internal");
    EXPECT_EQ(call->getType(), builder->getInt8PtrTy());
    // Two items: 1 count + 2 * 2 = 5 arguments.
    ASSERT_EQ(call->arg_size(), 5u);
    EXPECT_EQ(constantArg(call, 0), 2);
    EXPECT_EQ(constantArg(call, 1), 0);
    // A Bool is widened by a call to the runtime's booltoint, not by a zext, so the argument is
    // itself a call whose operand is the original i1.
    auto* widenedBool = llvm::dyn_cast<llvm::CallInst>(call->getArgOperand(2));
    ASSERT_NE(widenedBool, nullptr);
    EXPECT_EQ(widenedBool->getCalledFunction()->getName(), "booltoint");
    EXPECT_EQ(widenedBool->getArgOperand(0), flag);
    EXPECT_EQ(constantArg(call, 3), 1);
    auto* widenedFloat = llvm::dyn_cast<llvm::FPExtInst>(call->getArgOperand(4));
    ASSERT_NE(widenedFloat, nullptr);
    EXPECT_EQ(widenedFloat->getOperand(0), number);
    EXPECT_EQ(widenedFloat->getType(), builder->getDoubleTy());
    // The exact list shows that the Bool conversion warns once and that widening Float32 to double
    // adds no warning.
    EXPECT_EQ(texts(Type::Warning), std::vector<std::string>{kBoolToInt});
    expectValidModule();
}

TEST_F(StringFormat, EachCodeGetsItsArgumentType)
{
    llvm::Type* f32 = builder->getFloatTy();
    llvm::Type* f64 = builder->getDoubleTy();
    llvm::Type* i16 = builder->getInt16Ty();
    llvm::Type* charPtr = builder->getInt8PtrTy();
    // A null widening means that the argument must be the very value passed in. The signed and
    // unsigned rows differ in the opcode: the byte 0xFF has to arrive as -1 for Int8 but as 255
    // for UInt8. Void with an i8 value stays i8, so widening follows the type code and not the
    // LLVM type alone.
    struct Case { int code; llvm::Type* valueType; llvm::Type* argType; const char* widening; };
    const Case cases[] = {
        {TypeDef::Int8, i8, i32, "sext"},    {TypeDef::UInt8, i8, i32, "zext"},
        {TypeDef::Int16, i16, i32, "sext"},  {TypeDef::UInt16, i16, i32, "zext"},
        {TypeDef::Int32, i32, i32, nullptr}, {TypeDef::UInt32, i32, i32, nullptr},
        {TypeDef::Int64, i64, i64, nullptr}, {TypeDef::UInt64, i64, i64, nullptr},
        {TypeDef::Float32, f32, f64, "fpext"}, {TypeDef::Float64, f64, f64, nullptr},
        {TypeDef::String, charPtr, charPtr, nullptr}, {TypeDef::Void, i8, i8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        clearEntry();
        llvm::Value* value = runtimeValue(c.valueType);
        llvm::CallInst* call = format({{scalar(c.code), value}});
        ASSERT_NE(call, nullptr);
        ASSERT_EQ(call->arg_size(), 3u);
        EXPECT_EQ(constantArg(call, 0), 1);
        EXPECT_EQ(constantArg(call, 1), c.code);
        llvm::Value* argument = call->getArgOperand(2);
        EXPECT_EQ(argument->getType(), c.argType);
        if (c.widening) {
            auto* instruction = llvm::dyn_cast<llvm::Instruction>(argument);
            ASSERT_NE(instruction, nullptr);
            EXPECT_EQ(std::string(instruction->getOpcodeName()), c.widening);
            // The operand check rules out an extra conversion step between the value and its
            // widening.
            EXPECT_EQ(instruction->getOperand(0), value);
        } else {
            EXPECT_EQ(argument, value); // passed unchanged
        }
    }
    // Unlike Bool, none of these types may give a message of any kind.
    EXPECT_TRUE(messages.messages().isEmpty());
    expectValidModule();
}

// The items mix addresses of variables with one plain pointer value. The last two share the same
// TypeDef and differ only in their LLVM type, which has to decide whether a load is emitted.
TEST_F(StringFormat, PointerValuesAreLoaded)
{
    llvm::Type* charPtr = builder->getInt8PtrTy();
    TypeDef* int32 = scalar(TypeDef::Int32);
    TypeDef* single = scalar(TypeDef::Float32);
    TypeDef* text = scalar(TypeDef::String);
    TypeDef* pointer = pointerTo(int32);

    llvm::Value* intAddress = address(i32);
    llvm::Value* floatAddress = address(builder->getFloatTy());
    llvm::Value* textAddress = address(charPtr);
    llvm::Value* pointerAddress = address(i32->getPointerTo());
    llvm::Value* pointerValue = runtimeValue(i32->getPointerTo());
    llvm::CallInst* call = format({{int32, intAddress},
                                   {single, floatAddress},
                                   {text, textAddress},
                                   {pointer, pointerAddress},
                                   {pointer, pointerValue}});
    ASSERT_NE(call, nullptr);
    // Five items: 1 + 2 * 5 = 11 arguments.
    ASSERT_EQ(call->arg_size(), 11u);
    EXPECT_EQ(constantArg(call, 0), 5);

    // Gives null for anything but a load, so a value passed without loading fails the comparison
    // with its address.
    auto loadedFrom = [](llvm::Value* value) -> llvm::Value* {
        auto* load = llvm::dyn_cast<llvm::LoadInst>(value);
        return load ? load->getPointerOperand() : nullptr;
    };
    EXPECT_EQ(constantArg(call, 1), TypeDef::Int32);
    EXPECT_EQ(loadedFrom(call->getArgOperand(2)), intAddress);
    EXPECT_EQ(constantArg(call, 3), TypeDef::Float32);
    // The float is loaded first and then extended, so the load is found below the fpext and not as
    // the argument itself.
    auto* widened = llvm::dyn_cast<llvm::FPExtInst>(call->getArgOperand(4));
    ASSERT_NE(widened, nullptr);
    EXPECT_EQ(loadedFrom(widened->getOperand(0)), floatAddress);
    EXPECT_EQ(constantArg(call, 5), TypeDef::String);
    EXPECT_EQ(loadedFrom(call->getArgOperand(6)), textAddress);
    // The address of a pointer variable is loaded; a pointer value is passed as it is.
    EXPECT_EQ(constantArg(call, 7), TypeDef::Ptr);
    EXPECT_EQ(loadedFrom(call->getArgOperand(8)), pointerAddress);
    // Item 4 has its value at index 2 + 2 * 4 = 10. It is compared directly, since a load here
    // would pass the pointed-to integer in place of the pointer.
    EXPECT_EQ(call->getArgOperand(10), pointerValue);
    expectValidModule();
}

TEST_F(StringFormat, StringLiteralBecomesAGlobal)
{
    // getString appends a zero byte by default, so the array holds three bytes: 'x', '=' and 0.
    llvm::Constant* literal = llvm::ConstantDataArray::getString(*context, "x=");
    llvm::CallInst* call = format({{scalar(TypeDef::String), literal}, {scalar(TypeDef::Int8), runtimeValue(i8)}});
    ASSERT_NE(call, nullptr);
    // GEPOperator matches the instruction as well as the constant expression, so the test does not
    // depend on which form the builder yields.
    auto* gep = llvm::dyn_cast<llvm::GEPOperator>(call->getArgOperand(2));
    ASSERT_NE(gep, nullptr);
    auto* global = llvm::dyn_cast<llvm::GlobalVariable>(gep->getPointerOperand());
    ASSERT_NE(global, nullptr);
    // LLVM keeps one object per constant content in a context, so comparing pointers here compares
    // the text with its terminator.
    EXPECT_EQ(global->getInitializer(), literal);
    expectValidModule();
}

TEST_F(StringFormat, NoCallWhenAnItemFails)
{
    TypeDef* int32 = scalar(TypeDef::Int32);
    TypeDef* text = scalar(TypeDef::String);
    // emitsNothing marks items with a missing value or type, which must be found before any code
    // is emitted, even when the bad item comes last. In the other cases the conversion itself
    // fails, so instructions may already have been added.
    struct Case { const char* what; QList<CodeGeneratorLLVM::FormatItem> items; bool emitsNothing; };
    const std::vector<Case> cases = {
        {"missing value first", {{int32, nullptr}, {int32, runtimeValue(i32)}}, true},
        {"missing value last", {{int32, runtimeValue(i32)}, {int32, nullptr}}, true},
        {"missing type", {{nullptr, runtimeValue(i32)}}, true},
        {"string item that is no text", {{int32, runtimeValue(i32)}, {text, runtimeValue(i32)}}, false},
        {"array value as int8", {{scalar(TypeDef::Int8), runtimeValue(llvm::ArrayType::get(i32, 2))}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken after the whole table is built, so creating the run-time values does not count as
        // growth of the block.
        const size_t before = entry->size();
        EXPECT_EQ(generator->emitStringFormat(node, c.items), nullptr);
        // The block is not cleared between cases, so zero also covers the cases run before this
        // one.
        EXPECT_EQ(callCount(), 0);
        if (c.emitsNothing) {
            EXPECT_EQ(entry->size(), before);
        }
    }
    // A failed item is reported to the caller by the null result alone, without an error message
    // from here.
    EXPECT_TRUE(texts(Type::Error).empty());
    expectValidModule();
}

// An empty list is valid and still gives a call, with the count 0 as its single argument. A
// missing runtime function, in contrast, gives null and an error message.
TEST_F(StringFormat, EmptyListAndMissingRuntimeFunction)
{
    llvm::CallInst* call = format({});
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->arg_size(), 1u);
    EXPECT_EQ(constantArg(call, 0), 0);

    // The call made above still refers to scanf_internal, so it is cleared away before the
    // function is removed.
    clearEntry();
    removeFunction("scanf_internal");
    EXPECT_EQ(generator->emitStringFormat(node, {{scalar(TypeDef::Int32), runtimeValue(i32)}}), nullptr);
    EXPECT_EQ(texts(Type::Error),
              std::vector<std::string>{"Error string format: runtime function scanf_internal not found"});
    expectValidModule();
}

} // namespace
