// LLVM types, zero constants, debug types and layout of type descriptions.

#include "types/LLVMContextHolder.h"
#include "types/TypeDef.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

const char* const kX86_64Layout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128";
// The x86-64 string aligns i64 to 64 bits. This one has no i64 entry, so LLVM's default of 32 bits
// applies; the layout test relies on that difference.
const char* const kI386Layout = "e-m:e-p:32:32-p270:32:32-p271:32:32-p272:64:64-f64:32:64-f80:32-n8:16:32-S128";

// Gives each test a context of its own, registered with the holder, and keeps the descriptions it
// makes alive until the test ends.
class NativeType : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_unique<llvm::LLVMContext>();
        LLVMContextHolder::setContext(context.get());
    }
    // Runs before the members are destroyed, so the holder lets go of the context before it is
    // freed.
    void TearDown() override { LLVMContextHolder::setContext(nullptr); }

    TypeDef* scalar(int code, const char* name = "")
    {
        return &store.emplace_back(code, QString::fromLatin1(name), TypeDef::Scalar);
    }
    // Builds a description whose kind is given by its category alone, as the code is always Void.
    // The bounds matter to arrays and are inclusive.
    TypeDef* make(int category, const char* name, std::initializer_list<TypeDef*> children, qint64 low = 0,
                  qint64 high = 0)
    {
        TypeDef* def = &store.emplace_back(TypeDef::Void, QString::fromLatin1(name), category);
        def->lowBound = low;
        def->highBound = high;
        int i = 0;
        for (TypeDef* child : children) {
            // Structures take their children through addField, which also names them f0, f1 and so
            // on; for arrays and pointers the child is the element or target type and may be null.
            if (category == TypeDef::Structure)
                def->addField(QStringLiteral("f%1").arg(i++), child);
            else
                def->fieldTypes.append(child);
        }
        return def;
    }

    std::unique_ptr<llvm::LLVMContext> context;
    // A deque does not move its elements when it grows at the end, so the pointers handed out by
    // scalar and make stay valid. A vector would break them.
    std::deque<TypeDef> store;
};

TEST_F(NativeType, ScalarTypePerCode)
{
    // The width is 0 where there is none to check. Codes 11, 14 and 16 give void without filling
    // the cache, while code 13 gives void and caches it. The sign is compared only for codes 3 to
    // 10 and 12.
    struct Case { int code; int bits; bool floating; bool pointer; bool isVoid; bool cached; bool isSigned; };
    const Case cases[] = {
        {0, 1, false, false, false, true, true},     {1, 32, true, false, false, true, true},
        {2, 64, true, false, false, true, true},     {3, 8, false, false, false, true, true},
        {4, 8, false, false, false, true, false},    {5, 16, false, false, false, true, true},
        {6, 16, false, false, false, true, false},   {7, 32, false, false, false, true, true},
        {8, 32, false, false, false, true, false},   {9, 64, false, false, false, true, true},
        {10, 64, false, false, false, true, false},  {12, 0, false, true, false, true, false},
        {13, 0, false, false, true, true, true},     {11, 0, false, false, true, false, true},
        {14, 0, false, false, true, false, true},    {16, 0, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TypeDef* def = scalar(c.code);
        // Starting from the opposite value proves that the call sets the flag: code 4 starts as
        // signed and must end as unsigned.
        def->signedInteger = !c.isSigned; // llvmType sets it for the integer codes
        llvm::Type* type = def->llvmType();
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(&type->getContext(), context.get());
        if (c.isVoid) {
            EXPECT_TRUE(type->isVoidTy());
        } else if (c.floating) {
            EXPECT_TRUE(type->isFloatingPointTy());
            EXPECT_EQ(type->getPrimitiveSizeInBits(), unsigned(c.bits));
        } else if (c.pointer) {
            EXPECT_EQ(type, llvm::Type::getInt8PtrTy(*context, 0));
        } else {
            EXPECT_EQ(type, llvm::Type::getIntNTy(*context, unsigned(c.bits)));
        }
        if ((c.code >= 3 && c.code <= 10) || c.code == 12) {
            EXPECT_EQ(def->signedInteger, c.isSigned);
        }
        EXPECT_EQ(def->llvmTypeCache != nullptr, c.cached);
        // A second call must give the same type, whether it comes from the cache or is worked out
        // again.
        EXPECT_EQ(def->llvmType(), type);
    }
    EXPECT_TRUE(scalar(1)->llvmType()->isFloatTy());
    EXPECT_TRUE(scalar(2)->llvmType()->isDoubleTy());
}

TEST_F(NativeType, ArraysPointersAndStructures)
{
    TypeDef* int32 = scalar(7, "int32");
    TypeDef* int16 = scalar(5, "int16");
    TypeDef* voidDef = scalar(16);

    llvm::Type* array = make(TypeDef::Array, "a", {int32}, 1, 3)->llvmType();
    // Both bounds count, so 1 to 3 gives 3 - 1 + 1 = 3 elements. Bounds 1 to 0 give 0, an array of
    // no elements and not an error.
    EXPECT_EQ(array, llvm::ArrayType::get(llvm::Type::getInt32Ty(*context), 3));
    EXPECT_EQ(make(TypeDef::Array, "e", {int32}, 1, 0)->llvmType(), llvm::ArrayType::get(int32->llvmType(), 0));
    // Two failures are told apart: an array with no element entry gives null, and one whose entry
    // is null or void gives void.
    EXPECT_EQ(make(TypeDef::Array, "n", {})->llvmType(), nullptr);
    EXPECT_TRUE(make(TypeDef::Array, "z", {nullptr}, 1, 3)->llvmType()->isVoidTy());
    TypeDef* voidArray = make(TypeDef::Array, "v", {voidDef}, 1, 3);
    EXPECT_TRUE(voidArray->llvmType()->isVoidTy());
    // A void result is not cached for arrays, nor for structures below, so a later call works it
    // out again.
    EXPECT_EQ(voidArray->llvmTypeCache, nullptr);
    // An array of a structure that has no LLVM type has none either.
    EXPECT_EQ(make(TypeDef::Array, "s", {make(TypeDef::Structure, "E", {})}, 1, 2)->llvmType(), nullptr);

    // With no target the pointer falls back to i8* and clears the sign flag. With a void target it
    // is void itself.
    TypeDef* bare = make(TypeDef::Pointer, "p", {});
    EXPECT_EQ(bare->llvmType(), llvm::Type::getInt8PtrTy(*context, 0));
    EXPECT_FALSE(bare->signedInteger);
    EXPECT_EQ(make(TypeDef::Pointer, "p16", {int16})->llvmType(), llvm::PointerType::get(int16->llvmType(), 0));
    EXPECT_TRUE(make(TypeDef::Pointer, "pv", {voidDef})->llvmType()->isVoidTy());

    EXPECT_EQ(make(TypeDef::Structure, "Empty", {})->llvmType(), nullptr);
    // One void field is enough to make the whole structure void, although the int32 before it is
    // fine.
    TypeDef* withVoid = make(TypeDef::Structure, "V", {int32, voidDef});
    EXPECT_TRUE(withVoid->llvmType()->isVoidTy());
    EXPECT_EQ(withVoid->llvmTypeCache, nullptr);

    TypeDef* s = make(TypeDef::Structure, "Pair", {scalar(3), scalar(9)});
    s->parent = make(TypeDef::Structure, "Base", {int32}); // takes no part
    auto* st = llvm::dyn_cast<llvm::StructType>(s->llvmType());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->getName(), "Pair");
    // An unpacked structure leaves the padding between fields to the module's data layout.
    EXPECT_FALSE(st->isPacked());
    ASSERT_EQ(st->getNumElements(), 2u);
    EXPECT_EQ(st->getElementType(0), llvm::Type::getInt8Ty(*context));
    EXPECT_EQ(st->getElementType(1), llvm::Type::getInt64Ty(*context));
    EXPECT_EQ(s->llvmType(), st);
    // LLVM makes a new type each time a named structure is created, so equality here shows that
    // the copy took over the cached type instead of building a second one.
    TypeDef copy(*s);
    EXPECT_EQ(copy.llvmType(), st);

    // A structure that points at itself.
    TypeDef* node = make(TypeDef::Structure, "Node", {int32});
    // The pointer is made before the field that uses it, which closes the loop Node, PNode, Node.
    // Building either type has to end, and both must refer to the one structure type.
    TypeDef* next = make(TypeDef::Pointer, "PNode", {node});
    node->addField("next", next);
    auto* nodeType = llvm::dyn_cast<llvm::StructType>(node->llvmType());
    ASSERT_NE(nodeType, nullptr);
    ASSERT_EQ(nodeType->getNumElements(), 2u);
    EXPECT_EQ(nodeType->getElementType(1), llvm::PointerType::get(nodeType, 0));
    EXPECT_EQ(next->llvmType(), llvm::PointerType::get(nodeType, 0));
}

TEST_F(NativeType, ZeroValues)
{
    for (int code : {0, 3, 4, 5, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(code);
        TypeDef* def = scalar(code);
        auto* zero = llvm::dyn_cast_or_null<llvm::ConstantInt>(def->zeroValue());
        ASSERT_NE(zero, nullptr);
        EXPECT_TRUE(zero->isZero());
        EXPECT_EQ(zero->getType(), def->llvmType());
        // LLVM keeps one object per constant value and type in a context, so equal zeros can be
        // compared by address.
        EXPECT_EQ(def->zeroValue(), zero);
    }
    for (int code : {1, 2}) {
        auto* zero = llvm::dyn_cast_or_null<llvm::ConstantFP>(scalar(code)->zeroValue());
        ASSERT_NE(zero, nullptr);
        EXPECT_TRUE(zero->isZero());
        // isZero also accepts -0.0, so the sign is checked separately.
        EXPECT_FALSE(zero->isNegative());
    }
    // One zero byte: LLVM keeps an all-zero byte array as its zero initialiser.
    llvm::Constant* text = scalar(12, "string")->zeroValue();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getType(), llvm::ArrayType::get(llvm::Type::getInt8Ty(*context), 1));
    EXPECT_TRUE(text->isNullValue());
    EXPECT_EQ(text, llvm::ConstantDataArray::getString(*context, "", true));
    EXPECT_EQ(scalar(11, "ptr")->zeroValue(), nullptr);
    EXPECT_EQ(scalar(13)->zeroValue(), nullptr);
    EXPECT_EQ(make(TypeDef::Structure, "S", {scalar(7)})->zeroValue(), nullptr);
    // An array carrying its element's code has no scalar zero.
    TypeDef* codedArray = make(TypeDef::Array, "a", {scalar(7)}, 1, 2);
    // make leaves the code at Void, which has no zero anyway. Setting it to that of int32 shows
    // that the category is looked at as well as the code.
    codedArray->typeCode = 7;
    EXPECT_EQ(codedArray->zeroValue(), nullptr);

    // A reference to no description has no zero value, but its type is void and not null.
    EXPECT_EQ(TypeRef().zeroValue(), nullptr);
    EXPECT_TRUE(TypeRef().llvmType()->isVoidTy());
    EXPECT_EQ(TypeRef(scalar(7)).llvmType(), llvm::Type::getInt32Ty(*context));
}

TEST_F(NativeType, DebugTypesPerCode)
{
    llvm::Module module("m", *context);
    module.setDataLayout(kX86_64Layout);
    llvm::DIBuilder builder(module);
    struct Case { int code; const char* name; unsigned bits; unsigned encoding; };
    // The last column holds the DWARF encoding numbers as plain figures: int32 expects 5, the
    // value checked against DW_ATE_signed below. The bool is described with 1 bit, not with its
    // storage size.
    const Case cases[] = {
        {0, "bool", 1, 2},     {1, "float32", 32, 4}, {2, "float64", 64, 4}, {3, "int8", 8, 5},
        {4, "uint8", 8, 7},    {5, "int16", 16, 5},   {6, "uint16", 16, 7},  {7, "int32", 32, 5},
        {8, "uint32", 32, 7},  {9, "int64", 64, 5},   {10, "uint64", 64, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The description is named "alias", yet the debug type must carry the built-in name that
        // belongs to the code.
        auto* basic = llvm::dyn_cast_or_null<llvm::DIBasicType>(scalar(c.code, "alias")->diType(&builder, &module));
        ASSERT_NE(basic, nullptr);
        EXPECT_EQ(basic->getName(), c.name);
        EXPECT_EQ(basic->getSizeInBits(), c.bits);
        EXPECT_EQ(basic->getEncoding(), c.encoding);
    }
    EXPECT_EQ(llvm::dwarf::DW_ATE_signed, 5u);
    // Codes without a basic debug type, and arrays, give null, so a caller has to be ready for
    // that.
    EXPECT_EQ(scalar(12)->diType(&builder, &module), nullptr);
    EXPECT_EQ(scalar(13)->diType(&builder, &module), nullptr);
    EXPECT_EQ(scalar(16)->diType(&builder, &module), nullptr);
    EXPECT_EQ(make(TypeDef::Array, "a", {scalar(7)}, 1, 2)->diType(&builder, &module), nullptr);
    builder.finalize();
}

TEST_F(NativeType, LayoutUnderTheModulesDataLayout)
{
    struct Case { const char* layout; int offset; int size; };
    // Pair is an int8 followed by an int64. With 8-byte alignment the second field starts at 8 and
    // the size is 16; with 4-byte alignment it starts at 4 and the size is 12.
    const Case cases[] = {{kX86_64Layout, 8, 16}, {kI386Layout, 4, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        llvm::Module module("m", *context);
        module.setDataLayout(c.layout);
        // A new description for each layout, so nothing computed under the first one can be
        // mistaken for a result of the second.
        TypeDef* pair = make(TypeDef::Structure, "Pair", {scalar(3), scalar(9)});
        pair->fieldOffsets = {99, 99, 99}; // replaced, not appended to
        pair->computeLayout(&module);
        EXPECT_EQ(pair->allocSize, c.size);
        EXPECT_EQ(pair->fieldOffsets, (QList<qint32>{0, c.offset}));
        // Field sizes leave out the padding, so they are the same under both layouts.
        EXPECT_EQ(pair->fieldSizes, (QList<qint32>{1, 8}));
    }

    llvm::Module module("m", *context);
    module.setDataLayout(kX86_64Layout);
    // The int16 takes bytes 0 and 1 and the bool byte 2. The 3 bytes are rounded up to 4 for the
    // 2-byte alignment, so three elements take 12.
    TypeDef* element = make(TypeDef::Structure, "El", {scalar(5), scalar(0)});
    TypeDef* array = make(TypeDef::Array, "a", {element}, 1, 3);
    array->computeLayout(&module);
    EXPECT_EQ(array->allocSize, 12);
    // Computing the array's layout fills in that of its element too, without a call of its own.
    EXPECT_EQ(element->allocSize, 4);
    EXPECT_EQ(element->fieldOffsets, (QList<qint32>{0, 2}));

    TypeDef* flag = scalar(0);
    flag->computeLayout(&module);
    // A bool is one bit wide as a type but takes a whole byte in memory.
    EXPECT_EQ(flag->allocSize, 1);

    // A structure without fields has no LLVM type, so the layout must cope with null and report
    // size 0.
    TypeDef* empty = make(TypeDef::Structure, "E", {});
    empty->computeLayout(&module);
    EXPECT_EQ(empty->allocSize, 0);
    EXPECT_TRUE(empty->fieldOffsets.isEmpty());
}

TEST_F(NativeType, NothingIsBuiltWithoutAContext)
{
    LLVMContextHolder::setContext(nullptr);
    EXPECT_EQ(currentLLVMContext(), nullptr);
    TypeDef* def = scalar(7);
    EXPECT_EQ(def->llvmType(), nullptr);
    EXPECT_EQ(def->zeroValue(), nullptr);
    // The failed attempt must leave no mark, so that the type can still be built once a context is
    // set.
    EXPECT_EQ(def->llvmTypeCache, nullptr);
}

TEST_F(NativeType, EveryContextHandedOverStartsAGeneration)
{
    // SetUp has already handed over this context once, so the count is compared with its value
    // here. Handing it over again adds one; passing null adds nothing but does clear the current
    // context.
    const auto before = LLVMContextHolder::generation();
    LLVMContextHolder::setContext(context.get());
    EXPECT_EQ(LLVMContextHolder::generation(), before + 1);
    LLVMContextHolder::setContext(nullptr);
    EXPECT_EQ(LLVMContextHolder::generation(), before + 1);
    EXPECT_EQ(currentLLVMContext(), nullptr);
}

// The caches belong to the context that built them: once it is freed, the
// description and its copies build again in the new one. A stale pointer
// would be read after free here (ASan reports it).
TEST_F(NativeType, CachesAreRebuiltAfterTheContextWasReplaced)
{
    TypeDef* int64 = scalar(9, "int64");
    TypeDef* s = make(TypeDef::Structure, "Rec", {scalar(3), int64});
    TypeDef* pointer = make(TypeDef::Pointer, "PRec", {s});
    // Fills the caches before the switch: the pointer's type needs that of Rec, and the zero value
    // brings in a constant of the first context.
    ASSERT_NE(pointer->llvmType(), nullptr);
    ASSERT_NE(int64->zeroValue(), nullptr);
    TypeDef copy(*s);
    ASSERT_EQ(copy.llvmTypeCache, s->llvmTypeCache);

    auto second = std::make_unique<llvm::LLVMContext>();
    // The new context is registered before the old one is freed, so the holder does not name a
    // freed context in between.
    LLVMContextHolder::setContext(second.get());
    context.reset();

    // The original is built first and takes the name Rec in the new context. LLVM adds a suffix
    // when the copy asks for the same name, so only the start of the name is compared here.
    for (TypeDef* def : {s, &copy}) {
        auto* st = llvm::dyn_cast_or_null<llvm::StructType>(def->llvmType());
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(&st->getContext(), second.get());
        EXPECT_TRUE(st->getName().startswith("Rec"));
        EXPECT_EQ(st->getNumElements(), 2u);
    }
    EXPECT_EQ(llvm::cast<llvm::StructType>(s->llvmType())->getName(), "Rec");
    EXPECT_EQ(&pointer->llvmType()->getContext(), second.get());
    llvm::Constant* zero = int64->zeroValue();
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(&zero->getContext(), second.get());

    // Handing over the same context again is a new generation as well.
    LLVMContextHolder::setContext(second.get());
    // Rec is built once more in a context where its name is taken, so only the presence of a type
    // is checked.
    EXPECT_NE(s->llvmType(), nullptr);
    // The holder must let go before the context is freed, as this one does not belong to the
    // fixture; TearDown then sets null once more.
    LLVMContextHolder::setContext(nullptr);
    second.reset();
}

} // namespace
