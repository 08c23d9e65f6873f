/*
 * Checks the evaluation of constant expressions. Most cases go as text through the real parser,
 * and the resulting tree is given to the evaluators; trees the parser cannot supply are built by
 * hand. One evaluator yields a list of typed values, others reduce that to an integer, boolean or
 * string, and a separate one folds integer literals and also gives a bit width. The tests pin down
 * a shared contract as well: where an expression is not constant the answer is false and the
 * output keeps its old value, so outputs start with marker values.
 */
#include "types/ConstantFolding.h"

#include "ast/AST.h"

#include <ScriptVariant.h>

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <limits>

#include "ParseHelpers.h"
#include "QtPrinters.h"
#include "TreeBuilders.h"

namespace {

// The right side of "x := <text>;" in a program; fails the test on messages.
AST::expr parseExpr(const QString& text)
{
    // The text is placed on the right of an assignment because the parser is run on a whole
    // program.
    const ParseHelpers::Parsed parsed =
        ParseHelpers::parseScript(QStringLiteral("PROGRAM P\nx := ") + text + QStringLiteral(";\nEND_PROGRAM"));
    EXPECT_TRUE(parsed.messages.isEmpty()) << text.toStdString() << ": " << parsed.messages.join('\n').toStdString();
    const auto& statements = ParseHelpers::programStatements(parsed);
    // The function returns a value, so it cannot use a fatal assertion. It records the failure and
    // hands back an empty expression, which the evaluators refuse as not constant.
    if (statements.size() != 1 || !statements[0].getIf<AST::assignmentst>()) {
        ADD_FAILURE() << "no assignment for " << text.toStdString();
        return AST::expr();
    }
    return statements[0].get<AST::assignmentst>()._right;
}

// "kind:value" per value, written independently of the evaluator.
QString valuesText(const std::vector<ScriptVariant>& values)
{
    QStringList texts;
    for (const ScriptVariant& v : values) {
        QString text;
        // The kind is printed next to the value, so a right number of the wrong kind still fails:
        // "int64:7" is not "float64:7".
        switch (v.kind) {
        case KindBool: text = v.value.b ? QStringLiteral("true") : QStringLiteral("false"); break;
        // Uses the fewest digits that read back as the same double, so 2.9 + 1 prints as 3.9.
        case KindFloat64: text = QString::number(v.value.d, 'g', QLocale::FloatingPointShortest); break;
        case KindInt64: text = QString::number(v.value.i64); break;
        // The text is held by pointer and may be null, which prints as an empty string.
        case KindString: text = QString::fromStdString(v.text ? *v.text : std::string()); break;
        default: text = QStringLiteral("?"); break;
        }
        texts << QString::fromStdString(ScriptVariant::typeName(v.kind)) + QLatin1Char(':') + text;
    }
    return texts.join(QLatin1Char(' '));
}

// An expression with its two expected results. They are independent: '(1, 2.5, 'a')' has three
// values, but its integer is 0, read from the last one.
struct FoldCase
{
    const char* text;
    const char* values; // nullptr: not constant
    const char* int64;  // nullptr: evalConstantInt64 answers false
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const FoldCase& c, std::ostream* os)
{
    *os << c.text;
}

class ConstantFoldingTable : public ::testing::TestWithParam<FoldCase>
{
};

} // namespace

TEST_P(ConstantFoldingTable, ValuesAndInt64)
{
    const FoldCase& c = GetParam();
    const AST::expr e = parseExpr(QString::fromUtf8(c.text));

    std::vector<ScriptVariant> values;
    const bool constant = evalConstantValues(e, values);
    EXPECT_EQ(constant, c.values != nullptr);
    // Both conditions are needed: when the answers disagree, c.values may be null and must not be
    // turned into a string.
    if (constant && c.values) {
        EXPECT_EQ(valuesText(values), QString::fromUtf8(c.values));
    }

    // A marker that no case expects, so any write to the output of a refused expression shows.
    qint64 result = -12345;
    const bool folded = evalConstantInt64(e, result);
    EXPECT_EQ(folded, c.int64 != nullptr);
    if (c.int64) {
        EXPECT_EQ(result, QByteArray(c.int64).toLongLong());
    } else {
        EXPECT_EQ(result, -12345) << "out changed although not constant";
    }
}

// Conversion to an integer truncates toward zero, so 2.5 gives 2 and -2.5 gives -2. Text is read
// as a number, with 0 for 'abc'. Unary minus on text negates that number and keeps the string
// kind: -'42' is the string "-42".
INSTANTIATE_TEST_SUITE_P(
    Literals, ConstantFoldingTable,
    ::testing::Values(FoldCase{"-5", "int64:-5", "-5"}, FoldCase{"+5", "int64:5", "5"},
                      FoldCase{"9223372036854775807", "int64:9223372036854775807", "9223372036854775807"},
                      FoldCase{"2.5", "float64:2.5", "2"}, FoldCase{"-2.5", "float64:-2.5", "-2"},
                      FoldCase{"true", "bool:true", "1"}, FoldCase{"false", "bool:false", "0"},
                      FoldCase{"'abc'", "string:abc", "0"}, FoldCase{"'42'", "string:42", "42"},
                      FoldCase{"-'42'", "string:-42", "-42"}));

// The right operand is not converted before the operation; the result is converted afterwards to
// the left kind. So 2 * 3.5 is 7 and not 6, 1 + 2.9 is 3.9 cut to 3, and true + 1 is 2 stored as
// true, which reads as 1. Two integers never pass through a double: 9007199254740993 is 2^53 + 1
// and would lose its last digit there. The largest integer plus 1 wraps to the smallest.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ConstantFoldingTable,
    ::testing::Values(
        // the result keeps the left operand's kind
        FoldCase{"2 * 3.5", "int64:7", "7"}, FoldCase{"3.5 * 2", "float64:7", "7"},
        FoldCase{"1 + 2.9", "int64:3", "3"}, FoldCase{"2.9 + 1", "float64:3.9", "3"},
        FoldCase{"'12' + 1", "string:13", "13"}, FoldCase{"true + 1", "bool:true", "1"},
        // div truncates toward zero for integers
        FoldCase{"7 div 2", "int64:3", "3"}, FoldCase{"-7 div 2", "int64:-3", "-3"},
        FoldCase{"7 div -2", "int64:-3", "-3"}, FoldCase{"-7 div -2", "int64:3", "3"},
        FoldCase{"7.5 div 2", "float64:3.75", "3"}, FoldCase{"-1 div 3", "int64:0", "0"},
        FoldCase{"10 - 4 - 3", "int64:3", "3"}, FoldCase{"2 + 3 * 4", "int64:14", "14"},
        FoldCase{"(2 + 3) * 4", "int64:20", "20"}, FoldCase{"-(2 - 5)", "int64:3", "3"},
        FoldCase{"-2 * -3", "int64:6", "6"},
        // integers fold in 64 bits: no digit lost past 2^53, overflow wraps
        FoldCase{"3037000499 * 3037000499", "int64:9223372030926249001", "9223372030926249001"},
        FoldCase{"9007199254740993 + 0", "int64:9007199254740993", "9007199254740993"},
        FoldCase{"-9007199254740993", "int64:-9007199254740993", "-9007199254740993"},
        FoldCase{"9223372036854775807 + 1", "int64:-9223372036854775808", "-9223372036854775808"},
        FoldCase{"-9223372036854775807 - 1 - 1", "int64:9223372036854775807", "9223372036854775807"},
        FoldCase{"9223372036854775807 div -1", "int64:-9223372036854775807", "-9223372036854775807"},
        FoldCase{"200 * 200", "int64:40000", "40000"},
        FoldCase{"2000000000 + 2000000000", "int64:4000000000", "4000000000"},
        FoldCase{"3000000000 * 3000000", "int64:9000000000000000", "9000000000000000"}));

// Nested lists flatten into one row of values, and an integer is read from the last. In 10 - (1,
// 2) the right side supplies 2, giving 8, and the 1 is discarded.
INSTANTIATE_TEST_SUITE_P(
    Lists, ConstantFoldingTable,
    ::testing::Values(FoldCase{"(1, 2.5, 'a')", "int64:1 float64:2.5 string:a", "0"},
                      FoldCase{"((1, 2), 3)", "int64:1 int64:2 int64:3", "3"},
                      // a binary folds the last values and leaves one value
                      FoldCase{"(1, 2) + 10", "int64:12", "12"}, FoldCase{"10 - (1, 2)", "int64:8", "8"},
                      // unary minus negates the last value only
                      FoldCase{"-(1, 2)", "int64:1 int64:-2", "-2"}));

// One part that is not constant makes the whole expression not constant, wherever it stands. The
// division check looks at the folded divisor, so 1 div (2 - 2) is refused like 1 div 0. Note that
// mod and shl are refused here, although foldIntegerLiterals accepts them.
INSTANTIATE_TEST_SUITE_P(
    NotConstant, ConstantFoldingTable,
    ::testing::Values(FoldCase{"x", nullptr, nullptr}, FoldCase{"f(1)", nullptr, nullptr},
                      FoldCase{"-x", nullptr, nullptr}, FoldCase{"x + 1", nullptr, nullptr},
                      FoldCase{"1 + x", nullptr, nullptr}, FoldCase{"(1, x)", nullptr, nullptr},
                      FoldCase{"7 / 2", nullptr, nullptr}, FoldCase{"7 mod 2", nullptr, nullptr},
                      FoldCase{"7 % 2", nullptr, nullptr}, FoldCase{"1 < 2", nullptr, nullptr},
                      FoldCase{"1 = 1", nullptr, nullptr}, FoldCase{"1 and 1", nullptr, nullptr},
                      FoldCase{"1 shl 2", nullptr, nullptr}, FoldCase{"[1, 2]", nullptr, nullptr},
                      FoldCase{"low(a)", nullptr, nullptr}, FoldCase{"max(1, 2)", nullptr, nullptr},
                      // negations are not folded
                      FoldCase{"not 5", nullptr, nullptr}, FoldCase{"~5", nullptr, nullptr},
                      FoldCase{"not 0 + 1", nullptr, nullptr}, FoldCase{"-(~5)", nullptr, nullptr},
                      // no constant for a division by zero
                      FoldCase{"1 div 0", nullptr, nullptr}, FoldCase{"1 div (2 - 2)", nullptr, nullptr},
                      FoldCase{"0 div 0.0", nullptr, nullptr}, FoldCase{"1.5 div 0", nullptr, nullptr}));

TEST(ConstantFolding, EveryBinaryOperatorCode)
{
    using TreeBuilders::binaryExpr;
    using TreeBuilders::intExpr;
    // Only + - * div fold; 7 and 2 give these values.
    const QMap<int, qint64> folding{{AST::OpAdd, 9}, {AST::OpSub, 5}, {AST::OpMul, 14}, {AST::OpDiv, 3}};
    // Starts one below zero and ends one past OpMux, so codes at both ends that name no operator
    // are tried as well.
    for (int op = -1; op <= AST::OpMux + 1; ++op) {
        qint64 out = -1;
        const bool folded = evalConstantInt64(binaryExpr(intExpr(7), op, intExpr(2)), out);
        EXPECT_EQ(folded, folding.contains(op)) << "operator " << op;
        // The fallback of -1 equals the starting value of out, so for operators that do not fold
        // this checks that out was left alone.
        EXPECT_EQ(out, folding.value(op, -1)) << "operator " << op;
    }
}

// An expression with the value and signed bit width expected of foldIntegerLiterals. When folded
// is false, the value and bits given are ignored.
struct WidthCase
{
    const char* text;
    bool folded;
    qint64 value;
    int bits;
};

void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << c.text;
}

class IntegerLiteralWidths : public ::testing::TestWithParam<WidthCase>
{
};

TEST_P(IntegerLiteralWidths, FoldIn64BitsIntoTheNarrowestSignedWidth)
{
    const WidthCase& c = GetParam();
    qint64 value = -12345;
    int bits = -1;
    EXPECT_EQ(foldIntegerLiterals(parseExpr(QString::fromUtf8(c.text)), value, bits), c.folded);
    // Both outputs must keep their markers on refusal, so a caller can fill in defaults before the
    // call.
    EXPECT_EQ(value, c.folded ? c.value : -12345);
    EXPECT_EQ(bits, c.folded ? c.bits : -1);
}

// The width is the larger of what the result needs and what its literals need. 100 + 27 is 127 and
// fits 8 bits, while 100 + 28 is 128 and needs 16. 300 - 298 is just 2 but stays at 16 because 300
// does not fit in 8. A sum that overflows 64 bits wraps and reports 64. For a list the last value
// counts, so (5, 200 * 200) gives 40000 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Literals, IntegerLiteralWidths,
    ::testing::Values(WidthCase{"200 * 200", true, 40000, 32},
                      WidthCase{"2000000000 + 2000000000", true, 4000000000, 64},
                      WidthCase{"100 + 27", true, 127, 8}, WidthCase{"100 + 28", true, 128, 16},
                      WidthCase{"-100 - 29", true, -129, 16}, WidthCase{"32767 + 1", true, 32768, 32},
                      WidthCase{"65536 * 65536", true, 4294967296, 64},
                      WidthCase{"-9223372036854775807 - 1", true, std::numeric_limits<qint64>::min(), 64},
                      WidthCase{"9223372036854775807 + 1", true, std::numeric_limits<qint64>::min(), 64},
                      // never narrower than its literals
                      WidthCase{"300 - 298", true, 2, 16}, WidthCase{"70000 div 70000", true, 1, 32},
                      WidthCase{"(1 + 2) * 3", true, 9, 8}, WidthCase{"-7 mod 2", true, -1, 8},
                      WidthCase{"-7 div 2", true, -3, 8}, WidthCase{"1 shl 40", true, 1099511627776, 64},
                      WidthCase{"-(200 * 200)", true, -40000, 32}, WidthCase{"(5, 200 * 200)", true, 40000, 32},
                      // not integer literals only, or no value
                      WidthCase{"x + 1", false, 0, 0}, WidthCase{"2.5 * 2", false, 0, 0},
                      WidthCase{"'a' + 1", false, 0, 0}, WidthCase{"1 div 0", false, 0, 0},
                      WidthCase{"5 mod (3 - 3)", false, 0, 0}, WidthCase{"1 < 2", false, 0, 0}));

TEST(ConstantFolding, SignedWidthBounds)
{
    // Values on either side of each limit. The negative range reaches one further than the
    // positive: -128 still fits 8 bits, 128 does not.
    const std::pair<qint64, int> cases[] = {{0, 8},          {127, 8},          {-128, 8},        {128, 16},
                                            {-129, 16},      {32767, 16},       {-32768, 16},     {32768, 32},
                                            {-32769, 32},    {2147483647, 32},  {-2147483648, 32}, {2147483648, 64},
                                            {-2147483649, 64}, {std::numeric_limits<qint64>::max(), 64}};
    for (const auto& c : cases)
        EXPECT_EQ(signedWidthOf(c.first), c.second) << c.first;
}

TEST(ConstantFolding, UnaryOperatorCodes)
{
    using TreeBuilders::intExpr;
    struct Case
    {
        int op;
        bool constant;
        qint64 value;
    } cases[] = {{AST::OpPlus, true, 6}, {AST::OpMinus, true, -6}, {AST::OpNot, false, 0}, {AST::OpBitNot, false, 0}};
    // The trees are built by hand to set the operator code directly. For the two negations the
    // expected 0 is the starting value of out, so it shows that nothing was written.
    for (const Case& c : cases) {
        AST::unary u;
        u._op = c.op;
        u._expr = intExpr(6);
        AST::expr e;
        e.set(u);
        qint64 out = 0;
        EXPECT_EQ(evalConstantInt64(e, out), c.constant) << "operator " << c.op;
        EXPECT_EQ(out, c.value) << "operator " << c.op;
    }
}

TEST(ConstantFolding, EmptyListLeavesNoValue)
{
    // The parser refuses "()", a document or the back ends can still make it.
    AST::primary p;
    p.set(AST::expr_list());
    const AST::expr empty = TreeBuilders::wrap(p);

    // Starts with three entries so that success with no values can be told from an output that was
    // never touched.
    std::vector<ScriptVariant> values(3);
    // An empty list is constant but has no values. The integer, boolean and string forms need a
    // last value, so they answer false for the same expression.
    EXPECT_TRUE(evalConstantValues(empty, values));
    EXPECT_TRUE(values.empty());
    qint64 i = 4;
    bool b = true;
    QString s = QStringLiteral("kept");
    EXPECT_FALSE(evalConstantInt64(empty, i));
    EXPECT_FALSE(evalConstantBool(empty, b));
    EXPECT_FALSE(evalConstantString(empty, s));
    EXPECT_EQ(i, 4);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, QStringLiteral("kept"));

    // Negating nothing is no constant (and reads no value that is not there).
    AST::unary minus;
    minus._op = AST::OpMinus;
    minus._expr = empty;
    AST::expr negated;
    negated.set(minus);
    EXPECT_FALSE(evalConstantValues(negated, values));
    // A binary needs a value on each side.
    EXPECT_FALSE(evalConstantInt64(TreeBuilders::binaryExpr(empty, AST::OpAdd, TreeBuilders::intExpr(1)), i));
    EXPECT_FALSE(evalConstantInt64(TreeBuilders::binaryExpr(TreeBuilders::intExpr(1), AST::OpAdd, empty), i));
}

TEST(ConstantFolding, EmptyNodesAreNotConstant)
{
    // Leaves the node unset at one level after another: the expression, the primary, the constant
    // and the operand of a unary. Each must be refused without reading an alternative that is not
    // there.
    std::vector<ScriptVariant> values;
    EXPECT_FALSE(evalConstantValues(AST::expr(), values));
    AST::primary emptyPrimary;
    EXPECT_FALSE(evalConstantValues(TreeBuilders::wrap(emptyPrimary), values));
    AST::primary emptyConstant;
    emptyConstant.set(AST::constant());
    EXPECT_FALSE(evalConstantValues(TreeBuilders::wrap(emptyConstant), values));
    AST::unary u; // operand empty
    AST::expr e;
    e.set(u);
    EXPECT_FALSE(evalConstantValues(e, values));
}

TEST(ConstantFolding, AccessorsAreNotLookedAt)
{
    AST::expr e = parseExpr(QStringLiteral("(4, 5)"));
    // A dereference is attached to the list, and the result is still the last value, 5. A true
    // answer therefore does not tell a caller that the expression has no accessors; code that
    // cares must look at them itself.
    e.get<AST::primary>()._accessors.append(AST::primary_accessor());
    e.get<AST::primary>()._accessors.last().set(AST::deref_expr());
    qint64 out = 0;
    EXPECT_TRUE(evalConstantInt64(e, out));
    EXPECT_EQ(out, 5);
}

// The results agree with the truncated integer: 0.5 counts as 0 and is false, 1.5 as 1 and is
// true, and the text '0' is false. For x the output keeps its initial true.
TEST(ConstantFolding, Bool)
{
    struct Case
    {
        const char* text;
        bool constant;
        bool value;
    } cases[] = {{"0", true, false}, {"2", true, true}, {"-1", true, true}, {"0.5", true, false},
                 {"1.5", true, true}, {"true", true, true}, {"'0'", true, false}, {"x", false, true}};
    for (const Case& c : cases) {
        bool out = true;
        EXPECT_EQ(evalConstantBool(parseExpr(QString::fromUtf8(c.text)), out), c.constant) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

// A doubled quote stands for one quote, and the codes #13#10 between two quoted parts join them
// into a single text. Numbers come back as their text. Adding strings adds them as numbers and
// does not join them: 'a' and 'b' both read as 0, so the sum is "0".
TEST(ConstantFolding, String)
{
    struct Case
    {
        const char* text;
        const char* value; // nullptr: not constant
    } cases[] = {{"'it''s'", "it's"}, {"'Привет, мир'", "Привет, мир"}, {"'a'#13#10'b'", "a\r\nb"},
                 {"7", "7"}, {"-7", "-7"}, {"2.5", "2.5"}, {"true", "true"}, {"(1, 'last')", "last"},
                 {"'a' + 'b'", "0"}, {"x", nullptr}};
    for (const Case& c : cases) {
        QString out = QStringLiteral("unchanged");
        EXPECT_EQ(evalConstantString(parseExpr(QString::fromUtf8(c.text)), out), c.value != nullptr) << c.text;
        EXPECT_EQ(out, c.value ? QString::fromUtf8(c.value) : QStringLiteral("unchanged")) << c.text;
    }
}

TEST(ConstantFolding, ValuesReplaceTheOutput)
{
    // Five old entries become three, which shows that the output is replaced and not appended to.
    std::vector<ScriptVariant> values(5, ScriptVariant(7));
    ASSERT_TRUE(evalConstantValues(parseExpr(QStringLiteral("(1, 2.5, 'a')")), values));
    EXPECT_EQ(valuesText(values), QStringLiteral("int64:1 float64:2.5 string:a"));

    // The 1 is folded before x is refused, yet it must not show up in the caller's vector.
    std::vector<ScriptVariant> untouched(2, ScriptVariant(7));
    EXPECT_FALSE(evalConstantValues(parseExpr(QStringLiteral("(1, x)")), untouched));
    EXPECT_EQ(untouched.size(), 2u);
}

TEST(ConstantFolding, LongestOperatorChain)
{
    // A thousand ones joined by 999 plus signs, which makes a very deep tree. The sum of 1000
    // shows that each term was counted once.
    QStringList ones;
    for (int i = 0; i < 1000; ++i)
        ones << QStringLiteral("1");
    qint64 out = 0;
    EXPECT_TRUE(evalConstantInt64(parseExpr(ones.join(QStringLiteral(" + "))), out));
    EXPECT_EQ(out, 1000);
}

TEST(ConstantFolding, MakeConstantExpr)
{
    // The two limits of the 64-bit range are included because a detour through a double would
    // round the largest value up to 2^63.
    for (qint64 value : {qint64(0), qint64(-5), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}) {
        const AST::expr e = makeConstantExpr(value);
        // These numbers are the positions of the chosen alternative within each node type: the
        // expression holds a primary, that a constant, and that an integer. Reordering the
        // alternatives in the tree types changes them.
        ASSERT_EQ(e.which(), 1);
        const AST::primary& p = e.get<AST::primary>();
        EXPECT_TRUE(p._accessors.isEmpty());
        ASSERT_EQ(p.which(), 3);
        const AST::constant& c = p.get<AST::constant>();
        ASSERT_EQ(c.which(), 2);
        EXPECT_EQ(c.get<qint64>(), value);
        // The node comes from no source text, so its position must be unknown at all three levels
        // and not look like a real place in a script.
        EXPECT_TRUE(e.position.isUnknown());
        EXPECT_TRUE(p.position.isUnknown());
        EXPECT_TRUE(c.position.isUnknown());
        // Folds back to itself without passing through a double.
        qint64 out = 0;
        EXPECT_TRUE(evalConstantInt64(e, out));
        EXPECT_EQ(out, value);
    }
}
