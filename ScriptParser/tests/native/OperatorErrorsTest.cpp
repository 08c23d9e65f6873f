// Faulty operator expressions: the operator messages with their exact text
// and position (line:column of the operator's node). Other stages may add
// their own messages after them.

#include "OperatorFixture.h"

namespace {

// Compiles one faulty operator expression per row and checks that the wanted messages turn up in
// order among all those reported. The rows pass through operatorProgram(), which puts the
// variables and the body into a program, and the result goes to the fixture's compile(). Faulty
// input may leave no module, but one that exists must pass the verifier. Two further tests on the
// plain fixture cover warnings, where lowering has to go on.
struct ErrorCase
{
    const char* vars;
    const char* body; // starts on line 5
    std::vector<std::string> wanted; // "E: text @line:column", in this order
};

class OperatorErrors : public OperatorFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

// A subset is enough here, unlike a comparison of the whole list, because a failed operator can
// lead to further messages about the assignment around it.
TEST_P(OperatorErrors, ReportsTheTextAtTheOperator)
{
    const ErrorCase& c = GetParam();
    ASSERT_TRUE(compile(operatorProgram(c.vars, c.body)));
    const std::vector<std::string> texts = messageTexts(true);
    EXPECT_TRUE(inOrder(texts, c.wanted)) << joined(texts);
    // A failed operator never leaves a broken module behind.
    if (generator.module())
        expectVerified();
}

// The wording depends on the pair of operands: two strings under * or - give "Not Supported
// operation for string", a number with a string names the operator instead, and comparing a number
// with a string gives the first text again. When both operands are invalid, as in low(x) +
// high(x), both are reported, left before right, at the same position. A divisor counts as a
// literal zero after folding too: (1 - 1) is refused just like 0. The last row compares arrays of
// four and five elements, which are different types although their elements agree.
const ErrorCase kErrorCases[] = {
    {"x, y : float32; r : float32;", "r := x and y;", {"E: AND not supported for float @5:6"}},
    {"x, y : float32; r : bool;", "r := x && y;", {"E: ANDLOG not supported for float @5:6"}},
    {"x, y : float64; r : float64;", "r := x or y;", {"E: OR not supported for float @5:6"}},
    {"x, y : float64; r : bool;", "r := x || y;", {"E: ORLOG not supported for float @5:6"}},
    {"x, y : float64; r : float64;", "r := x xor y;", {"E: XOR not supported for float @5:6"}},
    {"x : float64; r : float64;", "r := x shl 1;", {"E: SHL not supported for float @5:6"}},
    {"x : float64; r : float64;", "r := x shr 1;", {"E: SHR not supported for float @5:6"}},
    {"x : float64; r : float64;", "r := x div 2;", {"E: Invalid type to operation @5:6"}},
    {"x : float32; r : float32;", "r :=\n  not x;", {"E: Invalid type to operation @6:3"}},
    {"x, y : int32; r : int32;", "r := x & y;", {"E: Not Supported operation @5:6"}},
    {"x, y : int32; r : int32;", "r := x | y;", {"E: Not Supported operation @5:6"}},
    {"s, t : string; r : string;", "r := s * t;", {"E: Not Supported operation for string @5:6"}},
    {"s, t : string; r : string;", "r := s - t;", {"E: Not Supported operation for string @5:6"}},
    // A text equals only a text.
    {"s : string; r : bool;", "r := s = 5;", {"E: Not Supported operation for string @5:6"}},
    {"s : string; i : int32; r : bool;", "r := i <> s;", {"E: Not Supported operation for string @5:6"}},
    {"s : string; x : float64; r : bool;", "\n\n   r := x = s;", {"E: Not Supported operation for string @7:9"}},
    // A number never meets a string in arithmetic; only text + number formats.
    {"i : int32; r : int32;", "r := i + 'text';", {"E: Operator + cannot take a number and a string. @5:6"}},
    {"i : int32; r : int32;", "r := 7 + 'x';", {"E: Operator + cannot take a number and a string. @5:6"}},
    {"x : float64; s : string; r : float64;", "r := x + s;", {"E: Operator + cannot take a number and a string. @5:6"}},
    {"b : uint8; s : string; r : int32;", "r := b - s;", {"E: Operator - cannot take a number and a string. @5:6"}},
    {"i : int64; s : string; r : string;", "r := s - i;", {"E: Operator - cannot take a number and a string. @5:6"}},
    {"i : int16; s : string; r : int32;", "r := i * s;", {"E: Operator * cannot take a number and a string. @5:6"}},
    {"x : float32; s : string; r : string;", "r := s * x;", {"E: Operator * cannot take a number and a string. @5:6"}},
    {"i : int32; s : string; r : int32;", "r := i mod s;", {"E: Operator MOD cannot take a number and a string. @5:6"}},
    {"i : uint32; s : string; r : string;", "r := s div i;",
     {"E: Operator DIV cannot take a number and a string. @5:6"}},
    {"x : float64; s : string; r : float64;", "\n  r := 2.5 / s;",
     {"E: Operator / cannot take a number and a string. @6:8"}},
    {"i : int32; r : int32;", "r := (i + 1) * 'ab';", {"E: Operator * cannot take a number and a string. @5:6"}},
    {"x : int32; r : int64;", "r := low(x) + 1;", {"E: Left operand is not valid @5:6"}},
    {"x : int32; r : int64;", "r := 1 + high(x);", {"E: Right operand is not valid @5:6"}},
    {"x : int32; r : int64;", "r := low(x) + high(x);",
     {"E: Left operand is not valid @5:6", "E: Right operand is not valid @5:6"}},
    // A literal zero divisor is refused instead of folding to an undefined value.
    {"x : int32; r : int32;", "r := x div 0;", {"E: Division by zero @5:6"}},
    {"x : uint8; r : uint8;", "r := x mod (1 - 1);", {"E: Division by zero @5:6"}},
    {"r : int32;", "r := 1 / 0;", {"E: Division by zero @5:6"}},
    {"s, t : string; r : string;", "r := concat(s, t);", {"E: Undefined internal expression type:6 @5:6"}},
    {"a : ARRAY [0..3] OF int32; b : ARRAY [0..4] OF int32; r : bool;", "r := a = b;",
     {"E: different array types for compare!!! @5:6"}},
};

// Every row runs as a test of its own, so one failing message does not hide the others.
INSTANTIATE_TEST_SUITE_P(Operators, OperatorErrors, ::testing::ValuesIn(kErrorCases));

TEST_F(OperatorFixture, SignedAgainstUnsigned64WarnsOnce)
{
    ASSERT_TRUE(compile(operatorProgram("a : int64; b : uint64; r : bool;", "r := a < b;\nr := a >= b;")));
    // The warning concerns negative values as well: as an unsigned number, -1 is
    // 18446744073709551615, so a < b is false for a = -1 and b = 5.
    EXPECT_EQ(messageTexts(true),
              (std::vector<std::string>{
                  "W: Comparison between signed int64 and unsigned uint64: values > INT64_MAX will produce incorrect "
                  "result. Unsigned comparison will be used. @5:6",
                  "W: Comparison between signed int64 and unsigned uint64: values > INT64_MAX will produce incorrect "
                  "result. Unsigned comparison will be used. @6:6"}));
    // A warning does not stop the comparison from being generated, so here the module must exist
    // and is verified without a test for null.
    expectVerified();
}

// Only errors are ruled out; warnings may be present. What matters is that the instructions are
// still produced.
TEST_F(OperatorFixture, WarningsDoNotStopTheLowering)
{
    ASSERT_TRUE(compile(operatorProgram("x, y : int32; r : int32;", "r := (x and y) shl 2;")));
    EXPECT_FALSE(hasErrors()) << joined(messageTexts());
    // The order follows the nesting of the expression: first the and in 32 bits, then the shift,
    // which is carried out in 64 bits although x, y and r are int32, and last the store. A store
    // yields no value, hence its type void.
    EXPECT_TRUE(inOrder(instructions(), {"and i32", "shl i64", "store void"})) << joined(instructions());
    expectVerified();
}

} // namespace
