// Operators in native code: the instruction, predicate and result type per
// operator and operand types, balancing, the byte-block paths of classes,
// arrays and texts, pointer arithmetic, unary operators and folding.

#include "OperatorFixture.h"

#include "ast/AST.h"

#include <llvm/IR/Constants.h>

#include <deque>

namespace {

// One row of the operator table. The vars and body strings are pasted into a small program by
// operatorProgram, which is compiled as a whole. Its function "p" is then read back as short
// instruction texts. A row passes only if the instructions, the messages and the module
// verification all agree.
struct OperatorCase
{
    const char* vars;
    const char* body;
    // A subsequence and not the full list: other instructions may stand between the entries. A
    // text listed twice needs two separate instructions, as with the two "sdiv i32" made by "x div
    // y" and "x / y".
    std::vector<std::string> wanted;      // in this order
    // Compared as a complete list, so an empty list means that no warning and no error may appear.
    // Info messages are left out by messageTexts.
    std::vector<std::string> messages;    // errors and warnings, exactly
    // Needed because the wanted list tolerates extra instructions: a row that must not use some
    // form has to name it here. The default lets the other rows leave the member out.
    std::vector<std::string> absent = {}; // none of these anywhere
};

// Compared as a whole string, with the "W: " that messageTexts puts in front. The spelling has to
// follow the generator's message exactly, so the two must change together.
const char* const kIntToBool = "W: implicity integer to bool conversion, possible lost data";
// Expected for int64 against uint64, where no wider integer is used and the comparison becomes
// unsigned ("icmp ult i64"). With int32 against uint32 both sides are extended to i64 and compared
// as signed, so that row expects no warning.
const char* const kSigned64 = "W: Comparison between signed int64 and unsigned uint64: values > INT64_MAX will produce "
                              "incorrect result. Unsigned comparison will be used.";

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test and a second Test base would clash. Each row runs on a new fixture, so no
// messages or module carry over from one row to the next.
class OperatorTable : public OperatorFixture, public ::testing::WithParamInterface<OperatorCase>
{
};

TEST_P(OperatorTable, LowersToTheInstructions)
{
    const OperatorCase& c = GetParam();
    // Only a parse error makes compile return false. A type error still passes here and shows up
    // in the messages, which is how the row with mod of floats can expect both an error and its
    // instructions.
    ASSERT_TRUE(compile(operatorProgram(c.vars, c.body)));
    // The default function name is "p" in lower case, although the program text says "PROGRAM P".
    const std::vector<std::string> texts = instructions();
    EXPECT_TRUE(inOrder(texts, c.wanted)) << joined(texts);
    // The whole text must be equal, so "sdiv i8" forbids just that width and still lets "sdiv i64"
    // through.
    for (const std::string& text : c.absent)
        EXPECT_EQ(std::find(texts.begin(), texts.end(), text), texts.end()) << text << " in " << joined(texts);
    // Order and number count too. "x && y" on two int32 values makes two inttobool calls but is
    // expected to warn once.
    EXPECT_EQ(messageTexts(), c.messages);
    // Runs for rows with expected errors as well: the generator has to leave a valid module even
    // after it has reported a problem.
    expectVerified();
}

// Example of a row: for "r := 100 div b" with an int8 b, the literal counts as int64, so b is
// sign-extended to i64, the divisor is tested, and "sdiv i64" follows. The absent list rules out a
// division in i8. Tests are numbered by position in this array, so a row inserted in the middle
// renames all the tests after it.
const OperatorCase kOperatorCases[] = {
    // Balancing: the narrower integer is extended by its own signedness.
    {"a : int8; b : int32; r : int32;", "r := a + b;", {"load i8", "load i32", "sext i32", "add i32"}, {}},
    {"a : uint8; b : int32; r : int32;", "r := a + b;", {"load i8", "load i32", "zext i32", "add i32"}, {}},
    {"a : int32; b : int8; r : int32;", "r := a - b;", {"load i32", "load i8", "sext i32", "sub i32"}, {}},
    {"i : int32; x : float64; r : float64;", "r := i + x;", {"sitofp double", "fadd double"}, {}},
    {"u : uint32; x : float64; r : float64;", "r := x * u;", {"uitofp double", "fmul double"}, {}},
    {"x : float32; y : float64; r : float64;", "r := x / y;", {"fpext double", "fdiv double"}, {}},
    // Equal widths keep both values and take the unsigned type.
    {"a : int32; b : uint32; r : int32;", "r := a + b;", {"add i32"}, {}, {"sext i64", "zext i64"}},
    // Division and remainder by signedness.
    {"x, y : int32; r : int32;", "r := x mod y; r := x div y; r := x / y;", {"srem i32", "sdiv i32", "sdiv i32"}, {}},
    {"x, y : uint32; r : uint32;", "r := x mod y; r := x div y;", {"urem i32", "udiv i32"}, {}},
    {"x, y : int16; r : int16;", "r := x % y;", {"srem i16"}, {}},
    // The typer refuses mod of floats; the operator still makes frem.
    {"x, y : float64; r : float64;", "r := x mod y; r := x * y;", {"frem double", "fmul double"},
     {"E: Integral binary operation: Invalid type of arguments."}},
    // A literal beside a variable counts as int64, so the operation is a
    // signed 64-bit one, after the test of the divisor.
    {"b : int8; r : int8;", "r := 100 div b;", {"sext i64", "icmp ule i64", "sdiv i64", "call division_by_zero"}, {},
     {"udiv i8", "sdiv i8"}},
    {"b : int8; r : int8;", "r := 100 mod b;", {"sext i64", "srem i64"}, {}, {"urem i8", "srem i8"}},
    {"u : uint8; r : uint8;", "r := 100 div u;", {"zext i64", "sdiv i64"}, {}, {"udiv i8"}},
    {"b : int8; r : int16;", "r := b div 1000;", {"sext i64", "sdiv i64"}, {}, {"call division_by_zero"}},
    // Shifts.
    {"x : int32; r : int32;", "r := x shr 1;", {"sext i64", "ashr i64"}, {}},
    {"x : uint32; r : uint32;", "r := x shr 1;", {"zext i64", "ashr i64"}, {}},
    {"x : int32; r : int32;", "r := x shl 1;", {"shl i64"}, {"W: Signed operand for binary operation SHL"}},
    {"x : uint32; r : uint32;", "r := x shl 1; r := x << 2; r := x >> 3;", {"shl i64", "shl i64", "ashr i64"}, {}},
    // A count of the width or more gives a defined result.
    {"x, n : int32; r : int32;", "r := x shl n;", {"shl i32", "icmp uge i32", "select i32"},
     {"W: Signed operand for binary operation SHL"}},
    {"x, n : int32; r : int32;", "r := x shr n;", {"ashr i32", "icmp uge i32", "select i32"}, {}},
    {"x : uint16; n : uint8; r : uint16;", "r := x shr n;", {"zext i16", "lshr i16", "icmp uge i16", "select i16"},
     {}},
    // Bitwise forms warn on signed variables only.
    {"x, y : int32; r : int32;", "r := x and y;", {"and i32"}, {"W: Signed operand for binary operation AND"}},
    {"x, y : int32; r : int32;", "r := x or y;", {"or i32"}, {"W: Signed operand for binary operation OR"}},
    {"x, y : int32; r : int32;", "r := x xor y;", {"xor i32"}, {"W: Signed operand for binary operation XOR"}},
    {"x, y : uint16; r : uint16;", "r := x and y; r := x or y; r := x xor y;", {"and i16", "or i16", "xor i16"}, {}},
    // Logical forms: bools directly, integers through inttobool.
    {"f, g : bool; r : bool;", "r := f && g; r := f || g;", {"and i1", "or i1"}, {}, {"call inttobool"}},
    {"x, y : int32; r : bool;", "r := x && y;", {"call inttobool", "call inttobool", "and i1"}, {kIntToBool}},
    {"x, y : int64; r : bool;", "r := x || y;", {"call inttobool64", "call inttobool64", "or i1"}, {kIntToBool}},
    // Comparisons.
    {"x, y : int32; r : bool;", "r := x < y; r := x > y; r := x <= y; r := x >= y;",
     {"icmp slt i32", "icmp sgt i32", "icmp sle i32", "icmp sge i32"}, {}},
    {"x, y : uint16; r : bool;", "r := x < y; r := x > y; r := x <= y; r := x >= y; r := x = y; r := x <> y;",
     {"icmp ult i16", "icmp ugt i16", "icmp ule i16", "icmp uge i16", "icmp eq i16", "icmp ne i16"}, {}},
    {"i : int32; u : uint32; r : bool;", "r := i < u;", {"sext i64", "zext i64", "icmp slt i64"}, {}},
    {"u : uint8; i : int16; r : bool;", "r := u >= i;", {"zext i16", "zext i64", "sext i64", "icmp sge i64"}, {}},
    {"a : int64; b : uint64; r : bool;", "r := a < b;", {"icmp ult i64"}, {kSigned64}},
    // uint64 against a narrower signed type compares as uint64, the common
    // type, without a warning.
    {"u : uint64; i : int32; r : bool;", "r := u > i;", {"sext i64", "icmp ugt i64"}, {}},
    {"u : uint32; r : bool;", "r := u < 5;", {"icmp ult i32"}, {}, {"zext i64"}},
    // A literal the variable's type holds compares in that type, as a value
    // of it: 128 is an unsigned byte here, not -128.
    {"b : uint8; r : bool;", "r := b <= 128; r := 200 > b;", {"icmp ule i8", "icmp ugt i8"}, {}, {"sext i64"}},
    {"b : int8; r : bool;", "r := b < 200;", {"sext i64", "icmp slt i64"}, {}},
    // A logical operation is a bool whatever width the typer gives it.
    {"x : int64; r : bool;", "r := (x = 2) < (x || 5);", {"icmp eq i64", "or i1", "icmp ult i1"}, {kIntToBool}},
    {"x : int64; r : float64;", "r := (x && 7) + 0.5;", {"and i1", "uitofp double", "fadd double"}, {kIntToBool}},
    // Floating comparisons are ordered, except not equal.
    {"x, y : float64; r : bool;", "r := x < y; r := x > y; r := x <= y; r := x >= y; r := x = y; r := x <> y;",
     {"fcmp olt double", "fcmp ogt double", "fcmp ole double", "fcmp oge double", "fcmp oeq double",
      "fcmp une double"},
     {}},
    {"x : float32; i : int32; r : bool;", "r := x = i;", {"sitofp float", "fcmp oeq float"}, {}},
    // Texts.
    {"s, t : string; r : bool;", "r := s = t; r := s <> 'abc';", {"call str_cmp", "call str_cmp", "xor i1"}, {}},
    {"s : string; r : string;", "r := s + 5;", {"call scanf_internal"}, {}},
    {"s : string; r : string;", "r := 'n=' + s;", {"call scanf_internal"}, {}},
    // Unary operators.
    {"x : float64; r : float64;", "r := -x;", {"load double", "fsub double"}, {}},
    {"x : int32; r : int32;", "r := -x; r := ~x; r := +x;", {"sub i32", "sub i32"}, {}},
    {"u : uint8; r : uint8;", "r := not u;", {"xor i8"}, {}},
    {"f : bool; r : bool;", "r := not f; r := !f;", {"xor i1", "xor i1"}, {}},
};

// The prefix "Operators" is used again for FoldTable below. This works because the full test name
// also holds the suite name.
INSTANTIATE_TEST_SUITE_P(Operators, OperatorTable, ::testing::ValuesIn(kOperatorCases));

// Results the IR builder folds: the value stored is the constant.
struct FoldCase
{
    const char* vars;
    // A single assignment, so that the last store of the function is the one under test.
    const char* body;
    // Compared after sign extension from the stored width. A true bool is a one-bit 1, which reads
    // as -1, and false reads as 0.
    long long value;
};

class FoldTable : public OperatorFixture, public ::testing::WithParamInterface<FoldCase>
{
};

// Folding is seen through the stored operand: if the builder had kept an instruction, the store
// would refer to that instruction and not to a constant.
TEST_P(FoldTable, StoresTheFoldedConstant)
{
    const FoldCase& c = GetParam();
    ASSERT_TRUE(compile(operatorProgram(c.vars, c.body)));
    // Only errors fail here. Warnings are let through, unlike in the operator table, and the rows
    // have no column for them.
    EXPECT_FALSE(hasErrors()) << joined(messageTexts());
    // lastStoredValue is null when the function or a store is missing, hence the cast that accepts
    // null. Both that case and an unfolded value end in the assertion below, which prints the
    // instructions.
    const auto* constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(lastStoredValue());
    ASSERT_NE(constant, nullptr) << joined(instructions());
    EXPECT_EQ(constant->getSExtValue(), c.value);
    expectVerified();
}

// The values are chosen so that a wrong width or signedness shows. In eight bits 100 + 100 would
// give -56, 20 * 20 would give -112 and 1 shl 8 would give 0. Division truncates towards zero, so
// -7 div 2 is -3 and the remainder is -1, with the sign of the dividend. The arithmetic shift of
// -16 by 2 gives -4.
const FoldCase kFoldCases[] = {
    {"r : int32;", "r := 2 + 3 * 4;", 14},
    // Signed division and remainder of literals (the unsigned form gave 0 and 100).
    {"r : int32;", "r := 100 div -3;", -33},
    {"r : int32;", "r := -7 div 2;", -3},
    {"r : int32;", "r := -7 mod 2;", -1},
    {"r : int32;", "r := -16 shr 2;", -4},
    {"r : int32;", "r := ~5;", -5},
    // Literal arithmetic is exact: not wrapped at the literals' own width.
    {"r : int32;", "r := 100 + 100;", 200},
    {"r : int32;", "r := 20 * 20;", 400},
    {"r : int32;", "r := 127 + 1;", 128},
    {"r : int32;", "r := -100 - 100;", -200},
    {"r : int32;", "r := 1 shl 8;", 256},
    {"r : int64;", "r := 1 shl 40;", 1099511627776LL},
    {"r : int64;", "r := 3000000000 * 4;", 12000000000LL},
    // Shifts beyond the width: zero, or the sign for an arithmetic shift.
    {"r : int64;", "r := 1 shl 64;", 0},
    {"r : int64;", "r := -16 shr 70;", -1},
    {"r : int64;", "r := 16 shr 70;", 0},
    {"r : int32;", "r := -(5);", -5},
    {"r : bool;", "r := 3 < 4;", -1},
    {"r : bool;", "r := -1 < 1;", -1},
    // NaN: every ordered comparison is false, not equal is true.
    {"r : bool;", "r := (0.0 / 0.0) < 1.0;", 0},
    {"r : bool;", "r := (0.0 / 0.0) = (0.0 / 0.0);", 0},
    {"r : bool;", "r := (0.0 / 0.0) >= 1.0;", 0},
    {"r : bool;", "r := (0.0 / 0.0) <> (0.0 / 0.0);", -1},
};

INSTANTIATE_TEST_SUITE_P(Operators, FoldTable, ::testing::ValuesIn(kFoldCases));

// The type of folded literal arithmetic is the width of its value, so the
// text output gets the right type code and the whole value.
TEST_F(OperatorFixture, FoldedLiteralsAreTypedByTheirValue)
{
    const struct
    {
        const char* text;
        // The type code passed to the output call. It follows the size of the result and not that
        // of the operands: 100 + 100 has two operands that fit int8, but 200 needs Int16.
        int code;
        // "1 shl 8 + 1" gives 257 because the shift binds tighter than the plus; the other
        // reading, 1 shl 9, would be 512.
        long long value;
        // The width of the passed argument, which is not the width of the type code: Int8 and
        // Int16 results travel as 32 bits, Int64 results as 64. "(70000 * 70000) div 7" stays
        // Int64, since 4900000000 needs it, although the quotient 700000000 would fit 32 bits.
        unsigned bits;
    } cases[] = {
        {"100 + 20", TypeDef::Int8, 120, 32},
        {"100 + 100", TypeDef::Int16, 200, 32},
        {"-(100 + 100)", TypeDef::Int16, -200, 32},
        {"1 shl 8 + 1", TypeDef::Int16, 257, 32},
        {"1 shl 40", TypeDef::Int64, 1099511627776LL, 64},
        {"(70000 * 70000) div 7", TypeDef::Int64, 700000000, 64},
        {"-128 - 1", TypeDef::Int16, -129, 32},
    };
    for (const auto& c : cases) {
        // Names the expression in a failure, since all cases share the same assertion lines. A
        // failed ASSERT ends the whole test, so the cases after it do not run.
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(compile(operatorProgram("r : int8;", (std::string("WRITELN(") + c.text + ");").c_str())));
        EXPECT_FALSE(hasErrors()) << joined(messageTexts());
        const llvm::CallInst* call = nullptr;
        for (const llvm::BasicBlock& block : *function("p")) {
            for (const llvm::Instruction& instruction : block) {
                const auto* candidate = llvm::dyn_cast<llvm::CallInst>(&instruction);
                // getCalledFunction is null for an indirect call and must be tested before the
                // name is read.
                if (candidate && candidate->getCalledFunction()
                    && candidate->getCalledFunction()->getName() == "writeln_internal")
                    call = candidate;
            }
        }
        ASSERT_NE(call, nullptr);
        // The next lines read arguments 2 and 3 by position, so the count is checked first.
        ASSERT_EQ(call->arg_size(), 4u);
        const auto* code = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(2));
        const auto* value = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(3));
        ASSERT_TRUE(code && value);
        EXPECT_EQ(code->getSExtValue(), c.code);
        EXPECT_EQ(value->getSExtValue(), c.value);
        // Checked separately because the sign-extended value cannot show the width: 120 reads the
        // same from 8, 32 or 64 bits.
        EXPECT_EQ(value->getType()->getIntegerBitWidth(), c.bits);
        expectVerified();
    }
}

TEST_F(OperatorFixture, NoOperatorIsLeftUnfoldedBetweenLiterals)
{
    // The three results are 5, 4.0 and false. The integer 1 added to a floating product also
    // covers the conversion, which has to be folded too, hence "sitofp " in the list below.
    ASSERT_TRUE(compile(operatorProgram("r : int32; f : float64; b : bool;",
                                        "r := (1 + 2) * 3 - 8 div 2; f := 1.5 * 2.0 + 1; b := 2 <> 2;")));
    for (const std::string& text : instructions()) {
        // rfind from position 0 is a "starts with" test: it gives 0 on a match and npos otherwise.
        // The blank after each opcode makes the whole opcode name match and not just its
        // beginning.
        for (const char* op : {"add ", "mul ", "sub ", "sdiv ", "fmul ", "fadd ", "icmp ", "sitofp "})
            EXPECT_NE(text.rfind(op, 0), 0u) << text;
    }
    expectVerified();
}

// The fixture is compiled several times here. Every compile clears the messages first, so each
// check sees only those of the latest program.
TEST_F(OperatorFixture, BuiltInFormsWithoutNativeValue)
{
    // Two arguments: MAX and MIN lower; three: no value, no own message.
    ASSERT_TRUE(compile(operatorProgram("a, b, c, r : int32;", "r := max(a, b);\nr := min(a, b);")));
    EXPECT_FALSE(hasErrors()) << joined(messageTexts());
    expectVerified();

    ASSERT_TRUE(compile(operatorProgram("a, b, c, r : int32;", "r := max(a, b, c);")));
    // The error has to come from the code around the call. The loop below makes sure that the
    // built-in form does not add its "internal expression" message on top.
    EXPECT_TRUE(hasErrors());
    for (const std::string& text : messageTexts())
        EXPECT_EQ(text.find("internal expression"), std::string::npos) << text;
    expectVerified();

    // low and high give no value; inc and dec keep the code of their arguments.
    for (const char* body : {"r := low(a);", "r := high(a);"}) {
        ASSERT_TRUE(compile(operatorProgram("a, r : int32;", body)));
        EXPECT_TRUE(hasErrors()) << body;
        expectVerified();
    }
    ASSERT_TRUE(compile(operatorProgram("a, r : int32;", "WRITELN(1 + inc(a * 3));")));
    // inOrder is used on messages here, so further messages may come before or after this one.
    EXPECT_TRUE(inOrder(messageTexts(), {"E: Right operand is not valid"})) << joined(messageTexts());
    // This program has an error, so the instructions are read only if a module exists. The
    // argument a * 3 is expected as "mul i64" because the literal counts as int64, even though inc
    // itself gives no value.
    if (generator.module()) {
        EXPECT_TRUE(inOrder(instructions(), {"load i32", "mul i64"})) << joined(instructions());
        expectVerified();
    }
}

// Increment and decrement have no token: the parsed minus is turned into them.
TEST_F(OperatorFixture, IncrementAndDecrementStepByOne)
{
    ParseHelpers::Parsed parsed = ParseHelpers::parseScript(
        operatorProgram("i : int32; s : int8; x : float64; f : bool;",
                        "i := -i; s := -s; x := -x; f := -f; i := -i;"),
        true);
    ASSERT_EQ(parsed.errors, 0);
    // The tree belongs to the local variable parsed, which is not const, so casting the const away
    // is allowed. It must be a reference: a copied list would be edited without compileTree seeing
    // it.
    auto& statements = const_cast<QList<AST::statement>&>(ParseHelpers::programStatements(parsed));
    // 4 makes the step up and 5 the step down, as the expected add and sub show. The last
    // statement repeats i, so int32 is covered in both directions.
    const int ops[] = {4, 4, 5, 4, 5};
    ASSERT_EQ(statements.size(), 5);
    // get expects the stored alternative to match, so each statement in the text must stay an
    // assignment with a unary expression on its right.
    for (int k = 0; k < 5; ++k)
        statements[k].get<AST::assignmentst>()._right.get<AST::unary>()._op = ops[k];
    compileTree(parsed.tree);
    // For the bool the int32 step goes through inttobool before the "add i1". The int8 and bool
    // steps warn about lost data; the int32 and float64 steps do not.
    EXPECT_TRUE(inOrder(instructions(), {"load i32", "add i32", "load i8", "add i8", "load double", "fsub double",
                                         "load i1", "call inttobool", "add i1", "load i32", "sub i32"}))
        << joined(instructions());
    // The step is an int32 1 converted to the operand's type.
    EXPECT_EQ(messageTexts(true),
              (std::vector<std::string>{"W: required size is less that original value, possible lost data @5:15",
                                        "W: implicity integer to bool conversion, possible lost data @5:33"}));
    expectVerified();
}

// Classes and pointers without declarations: the names are operands of a
// type the fixture gives.
class TypedOperands : public OperatorFixture
{
protected:
    // Makes a new TypeDef on each call, so two calls with the same code give two distinct objects.
    // The returned pointer stays owned by the types member.
    TypeDef* scalar(int code, const char* name)
    {
        return &types.emplace_back(code, QString::fromLatin1(name), TypeDef::Scalar);
    }
    // Fields are an int32 followed by a float64. The calls to scalar append to types while the
    // pointer to the record is still in use, which works only because a deque does not move its
    // elements.
    TypeDef* record(const char* name)
    {
        TypeDef* type = &types.emplace_back(TypeDef::Void, QString::fromLatin1(name), TypeDef::Structure);
        type->addField(QStringLiteral("x"), scalar(TypeDef::Int32, "int32"));
        type->addField(QStringLiteral("y"), scalar(TypeDef::Float64, "float64"));
        return type;
    }
    TypeDef* pointerTo(TypeDef* target)
    {
        TypeDef* type = &types.emplace_back(TypeDef::Ptr, QStringLiteral("pointer"), TypeDef::Pointer);
        // The pointed-to type is the first entry of fieldTypes; arrayOf stores its element type
        // the same way.
        type->fieldTypes.append(target);
        return type;
    }
    TypeDef* arrayOf(TypeDef* element, int count)
    {
        TypeDef* type = &types.emplace_back(TypeDef::ArrayCode, QStringLiteral("arr"), TypeDef::Array);
        type->fieldTypes.append(element);
        // The upper bound is inclusive: a count of 5 gives 4. The lower bound is not set here and
        // keeps the default of TypeDef.
        type->highBound = count - 1;
        return type;
    }

    // The call of name in the main body; null when there is none.
    const llvm::CallInst* callOf(const char* name) const
    {
        // Returns the first match in block order. When an operator is used twice, the later call
        // is not looked at.
        if (llvm::Function* body = function("p")) {
            for (const llvm::BasicBlock& block : *body) {
                for (const llvm::Instruction& instruction : block) {
                    const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
                    if (call && call->getCalledFunction() && call->getCalledFunction()->getName() == name)
                        return call;
                }
            }
        }
        return nullptr;
    }

    // A deque keeps its elements in place as it grows; a vector would leave the pointers in
    // generator.extra and in fieldTypes dangling. It is destroyed before the generator of the base
    // class, but TearDown has released the module by then.
    std::deque<TypeDef> types;
};

TEST_F(TypedOperands, ClassEqualityComparesTheBytesOfTheLeftClass)
{
    TypeDef* point = record("point");
    // Keys must be in lower case, because lowerPrimary looks names up with toLower. Every use of
    // c1 is a new stack object without contents, so these tests can judge the generated code but
    // not a result at run time.
    generator.extra[QStringLiteral("c1")] = point;
    generator.extra[QStringLiteral("c2")] = point;
    ASSERT_TRUE(compile(operatorProgram("r : bool;", "r := c1 = c2; r := c1 <> c2;")));
    EXPECT_FALSE(hasErrors()) << joined(messageTexts());
    // Not equal is the same mem_cmp call with its result inverted, which explains the two calls
    // and the single "xor i1".
    EXPECT_TRUE(inOrder(instructions(), {"bitcast i8*", "bitcast i8*", "call mem_cmp", "call mem_cmp", "xor i1"}))
        << joined(instructions());
    const llvm::CallInst* call = callOf("mem_cmp");
    ASSERT_NE(call, nullptr);
    // An exact name works for the first call only. LLVM keeps value names unique within a function
    // by adding digits to later ones.
    EXPECT_EQ(call->getArgOperand(0)->getName(), "left_class_pointer");
    EXPECT_EQ(call->getArgOperand(1)->getName(), "right_class_pointer");
    // The size of { i32, double } on x86_64, as a size-of expression.
    const llvm::DataLayout layout(generator.module());
    auto* size = llvm::dyn_cast<llvm::Constant>(call->getArgOperand(2));
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->getType()->isIntegerTy(64));
    // The size is still a constant expression and not a plain number. By the x86_64 layout it
    // stands for 16: 4 bytes, 4 of padding and 8.
    EXPECT_FALSE(llvm::isa<llvm::ConstantInt>(size));
    expectVerified();
}

TEST_F(TypedOperands, ClassBitwiseFormsFillANewStackObject)
{
    TypeDef* point = record("point");
    generator.extra[QStringLiteral("c1")] = point;
    generator.extra[QStringLiteral("c2")] = point;
    generator.extra[QStringLiteral("c3")] = point;
    ASSERT_TRUE(compile(operatorProgram("n : int32;", "c3 := c1 xor c2; c3 := c1 and c2; c3 := c1 or c2;")));
    EXPECT_FALSE(hasErrors()) << joined(messageTexts());
    for (const char* name : {"mem_xor", "mem_and", "mem_or"}) {
        const llvm::CallInst* call = callOf(name);
        ASSERT_NE(call, nullptr) << name;
        ASSERT_EQ(call->arg_size(), 4u);
        // Three results with the same name exist in this function, so the digits that LLVM adds
        // are cut off before comparing.
        EXPECT_EQ(call->getArgOperand(3)->getName().rtrim("0123456789"), "result_class_pointer");
        // The result object is a slot of the entry block.
        const auto* cast = llvm::dyn_cast<llvm::Instruction>(call->getArgOperand(3));
        ASSERT_NE(cast, nullptr);
        const auto* slot = llvm::dyn_cast<llvm::AllocaInst>(cast->getOperand(0));
        ASSERT_NE(slot, nullptr);
        // An alloca in the entry block runs once per call of the function. Elsewhere it could run
        // again in a loop and take new stack each time.
        EXPECT_EQ(slot->getParent(), &function("p")->getEntryBlock());
        EXPECT_EQ(slot->getAllocatedType(), point->llvmType());
    }
    // "mem_or" is declared by the generator with the shape of "mem_and".
    EXPECT_EQ(generator.module()->getFunction("mem_or")->getFunctionType(),
              generator.module()->getFunction("mem_and")->getFunctionType());
    expectVerified();
}

TEST_F(TypedOperands, OtherClassOperatorsGiveNoValueAndNoOperatorMessage)
{
    TypeDef* point = record("point");
    generator.extra[QStringLiteral("c1")] = point;
    generator.extra[QStringLiteral("c2")] = point;
    generator.extra[QStringLiteral("c3")] = point;
    ASSERT_TRUE(compile(operatorProgram("n : int32;", "c3 := c1 + c2;")));
    // Covers warnings as well as errors. The test does not ask for an error, only that none of the
    // messages speaks of a class.
    for (const std::string& text : messageTexts())
        EXPECT_EQ(text.find("class"), std::string::npos) << text;
    // Guards against a plus that falls into the bitwise path for classes.
    EXPECT_EQ(callOf("mem_and"), nullptr);
    expectVerified();
}

TEST_F(TypedOperands, ClassesOfDifferentLayoutAreRefused)
{
    TypeDef* small = record("small");
    TypeDef* large = record("large");
    // Added to one record only, so the left operand c2 has all the fields of c1 and an int64 more.
    large->addField(QStringLiteral("z"), scalar(TypeDef::Int64, "int64"));
    generator.extra[QStringLiteral("c1")] = small;
    generator.extra[QStringLiteral("c2")] = large;
    // Reading the larger left size from the smaller right object would leave it.
    ASSERT_TRUE(compile(operatorProgram("r : bool;", "r := c2 = c1;")));
    EXPECT_TRUE(inOrder(messageTexts(true), {"E: Unk comparing class error !!! @5:6"})) << joined(messageTexts(true));
    EXPECT_EQ(callOf("mem_cmp"), nullptr);
    expectVerified();
}

TEST_F(TypedOperands, NotOfAClassYieldsTheBytePointerOfANewObject)
{
    TypeDef* point = record("point");
    generator.extra[QStringLiteral("c1")] = point;
    // The result of the operator is a byte pointer and not a class, so the target has to be a
    // pointer to uint8.
    generator.extra[QStringLiteral("q")] = pointerTo(scalar(TypeDef::UInt8, "uint8"));
    ASSERT_TRUE(compile(operatorProgram("n : int32;", "q := not c1;")));
    EXPECT_TRUE(inOrder(messageTexts(), {"W: condition is class, all bytes inversed"})) << joined(messageTexts());
    const llvm::CallInst* call = callOf("mem_not");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getArgOperand(0)->getName(), "_class_pointer");
    // mem_not has a single input, so the result is argument 2 here, and not argument 3 as in the
    // calls with two inputs.
    EXPECT_EQ(call->getArgOperand(2)->getName(), "result_class_pointer");
    expectVerified();
}

TEST_F(TypedOperands, NotOfAnArrayWarnsAndCallsMemNot)
{
    generator.extra[QStringLiteral("a1")] = arrayOf(scalar(TypeDef::Int16, "int16"), 5);
    generator.extra[QStringLiteral("q")] = pointerTo(scalar(TypeDef::UInt8, "uint8"));
    ASSERT_TRUE(compile(operatorProgram("n : int32;", "q := not a1;")));
    // This text ends with a full stop and the one for classes does not; both are compared in full.
    EXPECT_TRUE(inOrder(messageTexts(), {"W: condition is array, all bytes inversed."})) << joined(messageTexts());
    ASSERT_NE(callOf("mem_not"), nullptr);
    expectVerified();
}

TEST_F(TypedOperands, ArraysOfOneTypeCompareAndCombineAsBytes)
{
    // One TypeDef serves all three names, so the operands have the very same type and not just the
    // same shape.
    TypeDef* row = arrayOf(scalar(TypeDef::Int32, "int32"), 4);
    generator.extra[QStringLiteral("a1")] = row;
    generator.extra[QStringLiteral("a2")] = row;
    generator.extra[QStringLiteral("a3")] = row;
    ASSERT_TRUE(compile(operatorProgram("r : bool;", "r := a1 = a2; a3 := a1 xor a2;")));
    EXPECT_FALSE(hasErrors()) << joined(messageTexts());
    const llvm::CallInst* compare = callOf("mem_cmp");
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->getArgOperand(0)->getName(), "left_array_pointer");
    EXPECT_EQ(compare->getArgOperand(1)->getName(), "right_array_pointer");
    ASSERT_NE(callOf("mem_xor"), nullptr);
    expectVerified();
}

TEST_F(TypedOperands, PointerPlusIntegerAddsBytesToTheHeldAddress)
{
    TypeDef* pointer = pointerTo(scalar(TypeDef::Int32, "int32"));
    // The operand p shares its name with the compiled function "p". They do not meet: this key is
    // looked up for identifiers in expressions, the other in the module.
    generator.extra[QStringLiteral("p")] = pointer;
    generator.extra[QStringLiteral("q")] = pointer;
    ASSERT_TRUE(compile(operatorProgram("n : int16;", "q := p + 4;")));
    EXPECT_FALSE(hasErrors()) << joined(messageTexts());
    // The pointer variable is loaded: its content moves, not its storage.
    EXPECT_TRUE(inOrder(instructions(), {"load i32*", "ptrtoint i64", "add i64", "inttoptr i32*", "store void"}))
        << joined(instructions());
    // The ordered check above would accept a multiplication between its entries, so it is ruled
    // out here. "p + 4" moves by 4 bytes, one int32, and not by four elements.
    for (const std::string& text : instructions())
        EXPECT_NE(text, "mul i64") << "the offset is not scaled";
    expectVerified();

    // Either order: the integer is sign-extended to 64 bits.
    ASSERT_TRUE(compile(operatorProgram("n : int16; r : bool;", "r := (n + p) = q;")));
    // The loads follow the order of the text, n before p. The extension then comes before the
    // addition, because n is only 16 bits wide.
    EXPECT_TRUE(inOrder(instructions(), {"load i16", "load i32*", "sext i64", "ptrtoint i64", "add i64",
                                         "inttoptr i32*"}))
        << joined(instructions());
    expectVerified();
}

TEST_F(TypedOperands, PointerMinusIntegerHasNoValue)
{
    TypeDef* pointer = pointerTo(scalar(TypeDef::Int32, "int32"));
    generator.extra[QStringLiteral("p")] = pointer;
    generator.extra[QStringLiteral("q")] = pointer;
    ASSERT_TRUE(compile(operatorProgram("n : int32;", "q := p - 4;")));
    EXPECT_TRUE(hasErrors()); // the assignment reports the missing value
    // Without this check an address could still be computed and then dropped, next to the reported
    // error.
    for (const std::string& text : instructions())
        EXPECT_NE(text, "inttoptr i32*");
    expectVerified();
}

} // namespace
