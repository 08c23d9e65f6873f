// Implicit value conversions of the native generator: the instruction or
// runtime call each source/target pair gets, the warnings in order, the
// string and pointer rules, constant folding, and the saturating
// float-to-integer semantics run through lli.

#include "ConvertFixture.h"
#include "FolderFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <llvm/ADT/APFloat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Operator.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

using Type = AST::CodeMessage::Type;

// Drops empty parts, so runs of spaces that align a table row, or a newline at the end of program
// output, add no entries.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// Adds one type description for each row and column of the conversion matrix, indexed by Kind.
class ConvertValue : public ConvertFixture
{
protected:
    // The kinds of the matrix, in row and column order.
    enum Kind { KBool, KInt8, KUInt8, KInt16, KUInt16, KInt32, KUInt32, KInt64, KUInt64, KFloat32, KFloat64,
                // The scalar kinds have to stay in front of KPointer, since SetUp fills them in
                // one loop that stops there. KindCount is the number of kinds and must stay last.
                KString, KPointer, KArray, KStruct, KindCount };

    void SetUp() override
    {
        ConvertFixture::SetUp();
        // Listed in the order of Kind, because the loop below pairs codes[i] with kinds[i].
        // Inserting a kind in one list without the other would shift the later ones.
        const int codes[] = {TypeDef::Bool,   TypeDef::Int8,   TypeDef::UInt8, TypeDef::Int16,
                             TypeDef::UInt16, TypeDef::Int32,  TypeDef::UInt32, TypeDef::Int64,
                             TypeDef::UInt64, TypeDef::Float32, TypeDef::Float64, TypeDef::String};
        for (int i = 0; i < KPointer; ++i)
            kinds[i] = scalar(codes[i]);
        kinds[KPointer] = pointerTo(kinds[KInt32]);
        kinds[KArray] = arrayOf(kinds[KInt32], 4);
        kinds[KStruct] = record("rec", {kinds[KInt32], kinds[KFloat64]});
    }

    TypeDef* kinds[KindCount] = {};
};

// Cell tokens, joined by ',' in emission order:
//   =       the value itself, no code, no message
//   0       nothing, no message;  0!  nothing with "Error conversion to integer!!!"
//   b2i b2i64 i2b i2b64   call of booltoint / booltoint64 / inttobool / inttobool64
//                          (its warning comes after everything else)
//   sisat uisat           call of llvm.fptosi.sat / llvm.fptoui.sat
//   trunc!                trunc with the narrowing warning
//   any other word        that one instruction
// Columns: bool int8 uint8 int16 uint16 int32 uint32 int64 uint64 float32 float64 string pointer array struct
// Rows: the same kinds as the source; the string row converts an i8* value.
const char* const kMatrix[] = {
    /* bool    */ "=         b2i,trunc! b2i,trunc! b2i,trunc! b2i,trunc! b2i  b2i  b2i64 b2i64 uitofp uitofp 0 0 0 0",
    /* int8    */ "zext,i2b  =      =      sext   sext   sext  sext  sext  sext  sitofp sitofp 0 0 0 0",
    /* uint8   */ "zext,i2b  =      =      zext   zext   zext  zext  zext  zext  uitofp uitofp 0 0 0 0",
    /* int16   */ "zext,i2b  trunc! trunc! =      =      sext  sext  sext  sext  sitofp sitofp 0 0 0 0",
    /* uint16  */ "zext,i2b  trunc! trunc! =      =      zext  zext  zext  zext  uitofp uitofp 0 0 0 0",
    /* int32   */ "i2b       trunc! trunc! trunc! trunc! =     =     sext  sext  sitofp sitofp 0 0 0 0",
    /* uint32  */ "i2b       trunc! trunc! trunc! trunc! =     =     zext  zext  uitofp uitofp 0 0 0 0",
    /* int64   */ "i2b64     trunc! trunc! trunc! trunc! trunc! trunc! = =    sitofp sitofp 0 0 0 0",
    /* uint64  */ "i2b64     trunc! trunc! trunc! trunc! trunc! trunc! = =    uitofp uitofp 0 0 0 0",
    /* float32 */ "uisat     sisat  uisat  sisat  uisat  sisat uisat sisat uisat =      fpext  0 0 0 0",
    /* float64 */ "uisat     sisat  uisat  sisat  uisat  sisat uisat sisat uisat fptrunc =     0 0 0 0",
    /* string  */ "=         =      =      =      =      =     =     =     =     =      =      = = = =",
    /* pointer */ "0!        0!     0!     0!     0!     0!    0!    0!    0!    0      0      bitcast = 0 0",
    /* array   */ "0!        0!     0!     0!     0!     0!    0!    0!    0!    0      0      0 0 = 0",
    /* struct  */ "0!        0!     0!     0!     0!     0!    0!    0!    0!    0      0      0 0 0 =",
};

TEST_F(ConvertValue, MatrixOfSourceAndTargetKinds)
{
    const char* const names[] = {"bool",    "int8",    "uint8",  "int16",  "uint16",  "int32", "uint32", "int64",
                                 "uint64",  "float32", "float64", "string", "pointer", "array", "struct"};
    for (int source = 0; source < KindCount; ++source) {
        // A row that lost or gained a cell would compare the following targets with the wrong
        // expectations, so the count is checked before any cell is read.
        const std::vector<std::string> cells = split(kMatrix[source], ' ');
        ASSERT_EQ(cells.size(), size_t(KindCount)) << names[source];
        for (int target = 0; target < KindCount; ++target) {
            SCOPED_TRACE(std::string(names[source]) + " -> " + names[target]);
            // Both the messages and the entry block are emptied for each pair, so what is found
            // afterwards comes from this conversion alone. Globals of earlier pairs stay in the
            // module, which does no harm as they are not inspected.
            messages.clear();
            clearEntry();

            llvm::Value* value = runtimeValue(kinds[source]->llvmType());
            llvm::Type* targetType = kinds[target]->llvmType();
            llvm::Value* result = generator->convertValue(node, targetType, value, kinds[source],
                                                          kinds[target]->isSigned());

            std::vector<std::string> wantCode;
            std::vector<std::string> wantWarnings;
            // Held back until the whole cell is read, since the runtime call is emitted first but
            // its warning is reported last. For bool -> int8, "b2i,trunc!" gives the code
            // booltoint, trunc and the warnings narrowing, then bool to integer.
            std::string runtimeWarning;
            bool wantNull = false;
            bool unchanged = false;
            for (const std::string& token : split(cells[target], ',')) {
                if (token == "=") {
                    unchanged = true;
                } else if (token == "0" || token == "0!") {
                    wantNull = true;
                    if (token == "0!")
                        wantWarnings.push_back(kNotInteger);
                } else if (token == "b2i" || token == "b2i64") {
                    wantCode.push_back(token == "b2i" ? "call booltoint" : "call booltoint64");
                    runtimeWarning = kBoolToInt;
                } else if (token == "i2b" || token == "i2b64") {
                    wantCode.push_back(token == "i2b" ? "call inttobool" : "call inttobool64");
                    runtimeWarning = kIntToBool;
                } else if (token == "sisat" || token == "uisat") {
                    const std::string sign = token == "sisat" ? "si" : "ui";
                    // Builds the overloaded intrinsic name from the result and source types:
                    // float64 -> uint8 gives "llvm.fptoui.sat.i8.f64", and float32 -> bool gives
                    // "llvm.fptoui.sat.i1.f32".
                    wantCode.push_back("call llvm.fpto" + sign + ".sat." + (target == KBool ? "i1" : "i")
                                       + (target == KBool ? "" : std::to_string(targetType->getIntegerBitWidth()))
                                       + (source == KFloat32 ? ".f32" : ".f64"));
                } else if (token == "trunc!") {
                    wantCode.push_back("trunc");
                    wantWarnings.push_back(kNarrowing);
                } else {
                    wantCode.push_back(token);
                }
            }
            if (!runtimeWarning.empty())
                wantWarnings.push_back(runtimeWarning);

            // The one skipped instruction is the load made by runtimeValue().
            EXPECT_EQ(instructions(1), wantCode);
            EXPECT_EQ(texts(Type::Warning), wantWarnings);
            EXPECT_TRUE(texts(Type::Error).empty());
            if (wantNull) {
                EXPECT_EQ(result, nullptr);
            } else if (unchanged) {
                // Compares the pointers, so a cast to the same type would not pass as unchanged.
                // In the string row this holds even though the value's type differs from the
                // target type.
                EXPECT_EQ(result, value);
            } else {
                ASSERT_NE(result, nullptr);
                EXPECT_EQ(result->getType(), targetType);
            }
        }
    }
    expectValidModule();
}

// Follows the operands of the emitted calls, which the opcode names of the matrix can't show. An
// i1 is narrower than a register, so caller and callee have to agree through zeroext on who clears
// the upper bits.
TEST_F(ConvertValue, RuntimeCallsExtendTheirArgumentAndCarryTheDeclarationsAttributes)
{
    // int16 -> bool: zext to the i32 parameter of inttobool.
    llvm::Value* small = runtimeValue(builder->getInt16Ty());
    llvm::Value* result = generator->convertValue(node, i1, small, scalar(TypeDef::Int16), false);
    ASSERT_NE(result, nullptr);
    auto* call = llvm::dyn_cast<llvm::CallInst>(result);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getCalledFunction()->getName(), "inttobool");
    auto* extended = llvm::dyn_cast<llvm::ZExtInst>(call->getArgOperand(0));
    ASSERT_NE(extended, nullptr);
    // The extension has to take the loaded value directly, with no step in between.
    EXPECT_EQ(extended->getOperand(0), small);
    EXPECT_TRUE(call->hasRetAttr(llvm::Attribute::ZExt));

    // bool -> int32: the i1 goes in unchanged, zeroext at the call.
    llvm::Value* flag = runtimeValue(i1);
    auto* toInt = llvm::dyn_cast_or_null<llvm::CallInst>(
        generator->convertValue(node, i32, flag, scalar(TypeDef::Bool), true));
    ASSERT_NE(toInt, nullptr);
    EXPECT_EQ(toInt->getArgOperand(0), flag);
    EXPECT_TRUE(toInt->paramHasAttr(0, llvm::Attribute::ZExt));
    expectValidModule();
}

// With a runtime function gone, the conversion has to report one error at the node's position and
// return null. The 8-bit case also shows that a failed booltoint ends the conversion before the
// narrowing step, since no warning may appear.
TEST_F(ConvertValue, MissingRuntimeFunctionIsAnErrorAndYieldsNothing)
{
    // A target of 1 bit asks for bool; the other widths ask for an integer.
    struct Case { const char* missing; int sourceCode; int targetBits; const char* error; };
    const Case cases[] = {
        {"booltoint", TypeDef::Bool, 32, "Error conversion bool to integer: runtime function booltoint not found"},
        {"booltoint", TypeDef::Bool, 8, "Error conversion bool to integer: runtime function booltoint not found"},
        {"booltoint64", TypeDef::Bool, 64, "Error conversion bool to integer: runtime function booltoint64 not found"},
        {"inttobool", TypeDef::Int32, 1, "Error conversion integer to bool: runtime function inttobool not found"},
        {"inttobool", TypeDef::UInt8, 1, "Error conversion integer to bool: runtime function inttobool not found"},
        {"inttobool64", TypeDef::Int64, 1, "Error conversion integer to bool: runtime function inttobool64 not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        messages.clear();
        // No call in this test succeeds, so the function has no users and can be erased.
        removeFunction(c.missing);
        TypeDef* source = scalar(c.sourceCode);
        llvm::Value* value = runtimeValue(source->llvmType());
        // Taken after the operand's load, so the later look at the block covers just what the
        // conversion added.
        const size_t before = entry->size();
        EXPECT_EQ(generator->convertValue(node, builder->getIntNTy(c.targetBits), value, source, true), nullptr);
        EXPECT_EQ(texts(Type::Error), std::vector<std::string>{c.error});
        EXPECT_TRUE(texts(Type::Warning).empty());
        EXPECT_EQ(messages.messages().value(0).position, node.position);
        // At most the argument's extension, never a call.
        for (const std::string& code : instructions(before))
            EXPECT_EQ(code.rfind("call", 0), std::string::npos) << code;
        // Puts the function back for the cases that follow, so that each one runs with a single
        // function missing.
        declareRuntime(c.missing);
    }
    expectValidModule();
}

TEST_F(ConvertValue, RuntimeFunctionWithUnusableSignatureCountsAsMissing)
{
    // A booltoint that returned bool would convert its result through itself forever.
    removeFunction("booltoint");
    llvm::Function::Create(llvm::FunctionType::get(i1, {i1}, false), llvm::Function::ExternalLinkage, "booltoint",
                           module);
    EXPECT_EQ(generator->convertValue(node, i32, runtimeValue(i1), scalar(TypeDef::Bool), true), nullptr);
    EXPECT_EQ(texts(Type::Error),
              std::vector<std::string>{"Error conversion bool to integer: runtime function booltoint not found"});
    expectValidModule();
}

// Covers the same rules as the matrix, but with constant operands, where the numeric result can be
// read straight from the returned constant. Integer narrowing keeps the low bits (300 - 256 = 44),
// while conversion from floating point cuts the fraction and clamps to the target's range (1e300
// -> 127 for int8).
TEST_F(ConvertValue, ConstantsFoldWithoutInstructions)
{
    // want holds the expected integer and wantFloat the expected floating value; floating says
    // which of them counts.
    struct Case { const char* what; llvm::Constant* value; int sourceCode; llvm::Type* target; bool targetSigned;
                  long long want; bool floating; double wantFloat; };
    llvm::Type* f64 = builder->getDoubleTy();
    llvm::Type* f32 = builder->getFloatTy();
    const Case cases[] = {
        {"int8 -1 -> int32 stays -1", llvm::ConstantInt::get(i8, -1, true), TypeDef::Int8, i32, true, -1, false, 0},
        {"uint8 255 -> int32 stays 255", llvm::ConstantInt::get(i8, 255), TypeDef::UInt8, i32, true, 255, false, 0},
        {"int32 300 -> int8 truncates", llvm::ConstantInt::get(i32, 300), TypeDef::Int32, i8, true, 44, false, 0},
        {"int32 -7 -> float64", llvm::ConstantInt::get(i32, -7, true), TypeDef::Int32, f64, true, 0, true, -7.0},
        {"uint32 max -> float64", llvm::ConstantInt::get(i32, 0xffffffffu), TypeDef::UInt32, f64, false, 0, true,
         4294967295.0},
        {"float64 3.7 -> int32", llvm::ConstantFP::get(f64, 3.7), TypeDef::Float64, i32, true, 3, false, 0},
        {"float64 -3.7 -> int32", llvm::ConstantFP::get(f64, -3.7), TypeDef::Float64, i32, true, -3, false, 0},
        {"float64 1e300 -> int8", llvm::ConstantFP::get(f64, 1e300), TypeDef::Float64, i8, true, 127, false, 0},
        {"float64 -1e300 -> uint32", llvm::ConstantFP::get(f64, -1e300), TypeDef::Float64, i32, false, 0, false, 0},
        {"float64 NaN -> int64", llvm::ConstantFP::getNaN(f64), TypeDef::Float64, i64, true, 0, false, 0},
        {"float32 300 -> uint8", llvm::ConstantFP::get(f32, 300.0), TypeDef::Float32, i8, false, 255, false, 0},
        {"float64 2.0 -> bool", llvm::ConstantFP::get(f64, 2.0), TypeDef::Float64, i1, true, 1, false, 0},
        {"float64 -1 -> bool", llvm::ConstantFP::get(f64, -1.0), TypeDef::Float64, i1, true, 0, false, 0},
        {"float64 1.5 -> float32", llvm::ConstantFP::get(f64, 1.5), TypeDef::Float64, f32, true, 0, true, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        llvm::Value* result = generator->convertValue(node, c.target, c.value, scalar(c.sourceCode), c.targetSigned);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->getType(), c.target);
        if (c.floating) {
            auto* folded = llvm::dyn_cast<llvm::ConstantFP>(result);
            ASSERT_NE(folded, nullptr);
            // Exact comparison is fine here, because -7, 4294967295 and 1.5 are all represented
            // without rounding in the types used.
            EXPECT_EQ(folded->getValueAPF().convertToDouble(), c.wantFloat);
        } else {
            auto* folded = llvm::dyn_cast<llvm::ConstantInt>(result);
            ASSERT_NE(folded, nullptr);
            // A bool is read as unsigned even if the target is flagged signed. Sign-extending a
            // set i1 would give -1 instead of the expected 1.
            EXPECT_EQ(c.targetSigned && c.target != i1 ? folded->getSExtValue()
                                                       : static_cast<long long>(folded->getZExtValue()),
                      c.want);
        }
    }
    // Checked before expectValidModule(), which adds a return to the block.
    EXPECT_TRUE(entry->empty());
    expectValidModule();
}

// Uses a local description instead of scalar(), because scalar() builds the LLVM type at once. The
// signed flag alone would turn the byte 255 into -1, so the generator has to take the signedness
// from the type code.
TEST_F(ConvertValue, UnsignedSourceZeroExtendsEvenBeforeItsLlvmTypeIsBuilt)
{
    // A fresh description still has the signed flag of construction.
    TypeDef fresh(TypeDef::UInt8, QStringLiteral("byte"), TypeDef::Scalar);
    ASSERT_TRUE(fresh.signedInteger);
    llvm::Value* result = generator->convertValue(node, i32, llvm::ConstantInt::get(i8, 255), &fresh, true);
    auto* folded = llvm::dyn_cast_or_null<llvm::ConstantInt>(result);
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->getSExtValue(), 255);

    // A type without integer code keeps its flag (void: sign-extends).
    TypeDef* none = scalar(TypeDef::Void);
    // Zero extension would give 4294967295 here, so the result -1 shows that the flag was used.
    folded = llvm::dyn_cast_or_null<llvm::ConstantInt>(
        generator->convertValue(node, i64, llvm::ConstantInt::get(i32, -1, true), none, true));
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->getSExtValue(), -1);
}

// Works on literals alone and makes no operand with runtimeValue(), because that would add globals
// of its own and upset the count below. The i32 target has no influence: a string source yields an
// i8* whatever type is asked for.
TEST_F(ConvertValue, StringLiteralBecomesANewPrivateConstantGlobalEachTime)
{
    TypeDef* text = scalar(TypeDef::String);
    // getString appends a zero byte, so the literal is a [4 x i8].
    llvm::Constant* literal = llvm::ConstantDataArray::getString(*context, "abc");
    llvm::Value* first = generator->convertValue(node, i32, literal, text, true);
    llvm::Value* second = generator->convertValue(node, i32, literal, text, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getType(), builder->getInt8PtrTy());
    EXPECT_TRUE(entry->empty()); // constant address expressions

    std::vector<llvm::GlobalVariable*> globals;
    for (llvm::GlobalVariable& global : module->globals())
        globals.push_back(&global);
    ASSERT_EQ(globals.size(), 2u);
    for (llvm::GlobalVariable* global : globals) {
        EXPECT_TRUE(global->isConstant());
        EXPECT_TRUE(global->hasPrivateLinkage());
        EXPECT_FALSE(global->hasName());
        // LLVM keeps one object for equal constants in a context, so comparing the pointers
        // compares the contents.
        EXPECT_EQ(global->getInitializer(), literal);
    }
    for (llvm::Value* address : {first, second}) {
        auto* gep = llvm::dyn_cast<llvm::GEPOperator>(address);
        ASSERT_NE(gep, nullptr);
        // LLVM's constant folder marks zero indices into a global as in bounds.
        EXPECT_EQ(gep->getNumIndices(), 2u);
        EXPECT_TRUE(gep->hasAllZeroIndices());
    }
    // The two addresses lead to different globals, so equal literals are not shared.
    EXPECT_NE(llvm::cast<llvm::GEPOperator>(first)->getPointerOperand(),
              llvm::cast<llvm::GEPOperator>(second)->getPointerOperand());
    EXPECT_TRUE(messages.messages().isEmpty());
    expectValidModule();
}

// Goes through the forms in which a string source can arrive: the address of a variable, a
// character array held as a value, and operands that are no string at all. The skip counts rely on
// the order of the steps, as the block is not cleared in between.
TEST_F(ConvertValue, StringSourceForms)
{
    TypeDef* text = scalar(TypeDef::String);
    llvm::Type* charPtr = builder->getInt8PtrTy();

    // The address of a string variable is loaded.
    llvm::Value* variable = address(charPtr);
    llvm::Value* loaded = generator->convertValue(node, charPtr, variable, text, false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(loaded));
    EXPECT_EQ(loaded->getType(), charPtr);

    // A text computed at run time is stored in a writable private global.
    llvm::Type* bytes = llvm::ArrayType::get(i8, 4);
    llvm::Value* computed = runtimeValue(bytes);
    llvm::Value* stored = generator->convertValue(node, charPtr, computed, text, false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getType(), charPtr);
    // Skips the load of the string variable and the load of the array. The store is the only
    // instruction because the address of a global's first element is a constant expression.
    EXPECT_EQ(instructions(2), std::vector<std::string>{"store"});

    // Anything else: nothing, silently.
    EXPECT_EQ(generator->convertValue(node, charPtr, runtimeValue(i32), text, false), nullptr);
    EXPECT_EQ(generator->convertValue(node, charPtr, address(i32), text, false), nullptr);
    // An array is accepted as text only with i8 elements; this one holds i32.
    EXPECT_EQ(generator->convertValue(node, charPtr, runtimeValue(llvm::ArrayType::get(i32, 2)), text, false),
              nullptr);
    // A null operand is allowed and gives null back, without a message.
    EXPECT_EQ(generator->convertValue(node, charPtr, nullptr, text, false), nullptr);
    EXPECT_TRUE(messages.messages().isEmpty());
    expectValidModule();
}

// Shows which pointer pairs may be cast. An i8* on either side converts, and so does a pointer to
// an array into a pointer to its element. Two different structures or two array lengths don't mix,
// and a value that is not a pointer isn't turned into one.
TEST_F(ConvertValue, PointerCasts)
{
    TypeDef* int32 = scalar(TypeDef::Int32);
    TypeDef* a = record("a", {int32});
    TypeDef* b = record("b", {int32, int32});
    llvm::Type* ptrA = pointerTo(a)->llvmType();
    llvm::Type* ptrB = pointerTo(b)->llvmType();
    llvm::Type* charPtr = builder->getInt8PtrTy();
    llvm::Type* array4 = arrayOf(int32, 4)->llvmType();
    llvm::Type* array5 = arrayOf(int32, 5)->llvmType();
    // One pointer description serves as the source of all cases, so the outcome depends on the
    // LLVM types of the value and the target.
    TypeDef* anyPointer = scalar(TypeDef::Ptr);

    struct Case { const char* what; llvm::Type* from; llvm::Type* to; bool converts; };
    const Case cases[] = {
        {"struct a* -> struct b*", ptrA, ptrB, false},
        {"struct a* -> i8*", ptrA, charPtr, true},
        {"i8* -> struct b*", charPtr, ptrB, true},
        {"[4 x i32]* -> i32*", array4->getPointerTo(), i32->getPointerTo(), true},
        {"[4 x i32]* -> [5 x i32]*", array4->getPointerTo(), array5->getPointerTo(), false},
        {"struct a* -> struct a*", ptrA, ptrA, true},
        {"i32 -> i8*", i32, charPtr, false},
        {"[4 x i32] value -> i32*", array4, i32->getPointerTo(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the operand is loaded, hence the extra 1 when the opcodes are compared
        // below.
        const size_t before = entry->size();
        llvm::Value* value = runtimeValue(c.from);
        llvm::Value* result = generator->convertValue(node, c.to, value, anyPointer, false);
        if (!c.converts) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->getType(), c.to);
        // Equal types need no code at all; other accepted pairs take exactly one bitcast.
        EXPECT_EQ(instructions(before + 1), c.from == c.to ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"bitcast"});
    }
    EXPECT_TRUE(messages.messages().isEmpty());
    expectValidModule();
}

// The source description is int32 throughout, although most values are structures, so the value's
// own LLVM type decides the result.
TEST_F(ConvertValue, AggregatesConvertOnlyToThemselves)
{
    TypeDef* int32 = scalar(TypeDef::Int32);
    llvm::Type* a = record("a", {int32})->llvmType();
    // Has the same field list as the record above, yet counts as another type: equal layout is not
    // enough for a conversion.
    llvm::Type* b = record("b", {int32})->llvmType();
    llvm::Type* array4 = arrayOf(int32, 4)->llvmType();
    llvm::Value* value = runtimeValue(a);
    EXPECT_EQ(generator->convertValue(node, a, value, int32, true), value);
    EXPECT_EQ(generator->convertValue(node, b, value, int32, true), nullptr);
    EXPECT_EQ(generator->convertValue(node, array4, value, int32, true), nullptr);
    EXPECT_EQ(generator->convertValue(node, builder->getVoidTy(), value, int32, true), nullptr);
    // Nothing converts to void, not even a plain integer.
    EXPECT_EQ(generator->convertValue(node, builder->getVoidTy(), runtimeValue(i32), int32, true), nullptr);
    EXPECT_TRUE(messages.messages().isEmpty());
    expectValidModule();
}

// ---- Saturating float-to-integer conversion, run with lli ----

struct SatTarget
{
    // A width of 1 stands for the conversion to bool, which is unsigned.
    unsigned bits;
    bool isSigned;
};

// Computes the expected result without LLVM. An unsigned result comes back as its bit pattern in a
// long long, so the caller has to cast it: -1 for 64 bits means 18446744073709551615.
long long expectedSaturation(double x, SatTarget target)
{
    // Has to come first: comparisons with NaN are false, so it would slip past the range checks
    // into a cast with undefined behaviour.
    if (std::isnan(x))
        return 0;
    if (target.isSigned) {
        // A power of two is exact in a double, while the 64-bit maximum 2^63 - 1 is not. That is
        // why the range is tested against the limit and not against max. For 8 bits the limit is
        // 128, so 127.5 gives 127 and 128.0 clamps to 127.
        const double limit = std::ldexp(1.0, int(target.bits) - 1);
        // Shifting 1LL by 63 would overflow, so 64 bits take the library constant.
        const long long max = target.bits == 64 ? std::numeric_limits<long long>::max()
                                                : (1LL << (target.bits - 1)) - 1;
        if (x >= limit)
            return max;
        // The minimum is written as -max - 1 because its positive counterpart doesn't fit in the
        // type. For 8 bits, -128.9 gives -127 - 1 = -128.
        if (x <= -limit)
            return -max - 1;
        return static_cast<long long>(std::trunc(x));
    }
    // Negative input must be caught before the last cast, since converting a value of -1 or less
    // to an unsigned type is undefined.
    if (x <= 0)
        return 0;
    // For bool the bound is 2: an input of 2.0 or 3.7 gives (1 << 1) - 1 = 1. A shift by 64 would
    // be undefined, so that width is handled apart.
    if (x >= std::ldexp(1.0, int(target.bits)))
        return target.bits == 64 ? -1LL : static_cast<long long>((1ULL << target.bits) - 1);
    return static_cast<long long>(static_cast<unsigned long long>(std::trunc(x)));
}

// Checks the saturating conversions twice against expectedSaturation(): by running compiled
// functions in lli, and by folding the same inputs as constants. The functions, the printed lines
// and the expected list all follow one order: target, then input, then double before float.
TEST_F(ConvertValue, FloatToIntegerSaturatesWhenRun)
{
    const SatTarget targets[] = {{1, false}, {8, true}, {8, false}, {16, true}, {16, false},
                                 {32, true}, {32, false}, {64, true}, {64, false}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Chosen around the edges of the targets. For example, 9.3e18 is above 2^63 but below 2^64, so
    // it clamps for int64 and fits uint64, while 1.9e19 clamps for both.
    const double inputs[] = {nan,   1e300, -1e300, 3.7,          -3.7,         0.5,  -0.5,         127.5,
                             128.0, -128.9, -129.0, 255.9,       256.0,        -1.0, 2147483647.9, 2147483648.0,
                             -2147483649.0, 4294967296.0, 9.3e18, 1.9e19, -9.3e18, inf, -inf, 2.0};

    // One function per target converting its double argument; another for a float argument.
    TypeDef* float64 = scalar(TypeDef::Float64);
    TypeDef* float32 = scalar(TypeDef::Float32);
    std::vector<llvm::Function*> fromDouble;
    std::vector<llvm::Function*> fromFloat;
    for (const SatTarget& target : targets) {
        for (bool single : {false, true}) {
            llvm::Type* source = single ? builder->getFloatTy() : builder->getDoubleTy();
            llvm::Type* result = builder->getIntNTy(target.bits);
            auto* function = llvm::Function::Create(
                llvm::FunctionType::get(result, {source}, false), llvm::Function::ExternalLinkage,
                (single ? "f32_" : "f64_") + std::to_string(target.bits) + (target.isSigned ? "s" : "u"), module);
            // Keeps the conversion in a function of its own, working on an argument. Inlined into
            // main it would see a constant, and an optimizer could fold it away.
            function->addFnAttr(llvm::Attribute::NoInline);
            builder->SetInsertPoint(llvm::BasicBlock::Create(*context, "entrypoint", function));
            llvm::Value* converted = generator->convertValue(node, result, function->getArg(0),
                                                             single ? float32 : float64, target.isSigned);
            ASSERT_NE(converted, nullptr);
            // The intrinsic call has to be the result itself, with no compare or select added
            // after it.
            ASSERT_TRUE(llvm::isa<llvm::CallInst>(converted));
            builder->CreateRet(converted);
            (single ? fromFloat : fromDouble).push_back(function);
        }
    }

    // main prints each result as a 64-bit number, one per line.
    auto* printfType = llvm::FunctionType::get(i32, {builder->getInt8PtrTy()}, true);
    llvm::FunctionCallee printfFunction = module->getOrInsertFunction("printf", printfType);
    auto* mainFunction = llvm::Function::Create(llvm::FunctionType::get(i32, false),
                                                llvm::Function::ExternalLinkage, "main", module);
    builder->SetInsertPoint(llvm::BasicBlock::Create(*context, "entrypoint", mainFunction));
    // The names of the formats match the 64-bit values passed to printf, so narrower results are
    // widened before the call.
    llvm::Value* signedFormat = builder->CreateGlobalStringPtr("%lld\n");
    llvm::Value* unsignedFormat = builder->CreateGlobalStringPtr("%llu\n");
    std::vector<std::string> expected;
    for (size_t t = 0; t < std::size(targets); ++t) {
        for (double input : inputs) {
            for (bool single : {false, true}) {
                llvm::Function* function = single ? fromFloat[t] : fromDouble[t];
                llvm::Value* argument = single ? llvm::ConstantFP::get(builder->getFloatTy(), input)
                                               : llvm::ConstantFP::get(builder->getDoubleTy(), input);
                llvm::Value* value = builder->CreateCall(function, {argument});
                // The widening follows the target's signedness, or int8 -128 would print as 128.
                // For 64-bit targets the types already match and the builder returns the value as
                // it is.
                value = targets[t].isSigned ? builder->CreateSExt(value, i64) : builder->CreateZExt(value, i64);
                builder->CreateCall(printfFunction, {targets[t].isSigned ? signedFormat : unsignedFormat, value});
                // A float argument is rounded before it is converted, so the expectation starts
                // from the rounded number. For instance, 2147483647.9 becomes 2147483648 as a
                // float, and uint32 then gives 2147483648 where the double gives 2147483647.
                const double exact = single ? double(float(input)) : input;
                const long long want = expectedSaturation(exact, targets[t]);
                expected.push_back(targets[t].isSigned ? std::to_string(want)
                                                       : std::to_string(static_cast<unsigned long long>(want)));

                // Folding a constant gives the same number.
                llvm::Value* folded = generator->convertValue(node, builder->getIntNTy(targets[t].bits), argument,
                                                              single ? float32 : float64, targets[t].isSigned);
                auto* constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(folded);
                ASSERT_NE(constant, nullptr);
                const long long foldedValue = targets[t].isSigned ? constant->getSExtValue()
                                                                  : static_cast<long long>(constant->getZExtValue());
                EXPECT_EQ(foldedValue, want) << "bits " << targets[t].bits << " signed " << targets[t].isSigned
                                             << " input " << input << (single ? " (float)" : "");
            }
        }
    }
    builder->CreateRet(builder->getInt32(0));
    // Also closes the empty probe function. A block without a terminator would make the printed
    // module unreadable for lli.
    expectValidModule();

    // No plain fptosi/fptoui anywhere. Run on the host's own target.
    module->setTargetTriple("");
    module->setDataLayout("");
    std::string ir;
    llvm::raw_string_ostream irStream(ir);
    module->print(irStream, nullptr);
    irStream.flush();
    // The spaces around the word matter: the intrinsic's name contains "fptosi" too, but between
    // dots.
    EXPECT_EQ(ir.find(" fptosi "), std::string::npos);
    EXPECT_EQ(ir.find(" fptoui "), std::string::npos);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saturate.ll"));
    ASSERT_TRUE(writeTestFile(path, QByteArray(ir.c_str(), int(ir.size()))));
    QProcess lli;
    lli.start(QStringLiteral("lli-14"), {path});
    // Waits up to two minutes. The result is also false when the program can't be started, so a
    // machine without it fails here.
    ASSERT_TRUE(lli.waitForFinished(120000)) << "lli-14 did not finish";
    // Checked before the exit code, which means nothing after a crash.
    ASSERT_EQ(lli.exitStatus(), QProcess::NormalExit) << lli.readAllStandardError().toStdString();
    ASSERT_EQ(lli.exitCode(), 0) << lli.readAllStandardError().toStdString();
    const std::vector<std::string> lines = split(lli.readAllStandardOutput().toStdString(), '\n');
    // Equal lengths are required before the loop indexes both lists with the same i.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t target = i / (std::size(inputs) * 2);
        const size_t input = (i / 2) % std::size(inputs);
        EXPECT_EQ(lines[i], expected[i]) << "bits " << targets[target].bits << " signed " << targets[target].isSigned
                                         << " input " << inputs[input] << ((i % 2) ? " (float)" : "");
    }
}

} // namespace
