/*
 * Checks how expressions are parsed by placing a text on the right of an assignment in a small
 * program and comparing the printed shape of that side. Wrong grouping then shows up as moved
 * parentheses. rightSide does the work for both tables, one of valid texts and one of bad
 * literals, and also returns the messages. Further tests read a string value straight from the
 * tree, and feed in very long chains and very deep nesting to see that the parser stops at its
 * limits with a message.
 */
#include "ParseHelpers.h"

#include <gtest/gtest.h>

using namespace ParseHelpers;

namespace {

// The right side of "x := <text>" in a program, and the messages.
QString rightSide(const QString &text, QStringList *messages = nullptr)
{
    const Parsed parsed = parseScript(QStringLiteral("PROGRAM P\nx := ") + text + QStringLiteral(";\nEND_PROGRAM"));
    if (messages)
        *messages = parsed.messages;
    const QList<AST::statement> &statements = programStatements(parsed);
    // A script with errors may yield no assignment. The marker text then fails the comparison,
    // without reading a node of another kind.
    if (statements.isEmpty() || !statements[0].getIf<AST::assignmentst>())
        return QStringLiteral("<no assignment>");
    return exprText(statements[0].get<AST::assignmentst>()._right);
}

struct ExprCase
{
    const char *text;
    // Expected output of exprText, which is not source text: "a % b" is expected as "(a mod b)".
    const char *shape;
};

class Expressions : public ::testing::TestWithParam<ExprCase>
{
};

TEST_P(Expressions, ParseToTheShape)
{
    QStringList messages;
    EXPECT_EQ(rightSide(QString::fromUtf8(GetParam().text), &messages), QString::fromUtf8(GetParam().shape));
    // rightSide filled messages in the check above, so the order of the two matters. A correct
    // shape that came with a message still fails.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// Parentheses in the source print as a list around the binary's own pair, so "(a + b)" shows as
// "((a + b))". Since and binds tighter than a comparison, "a > 0 AND b > 0" groups around "0 and
// b". 2#1010_0101 is 128 + 32 + 4 + 1 = 165. The code #65601 keeps its low 16 bits, 65601 - 65536
// = 65, and gives 'A'.
INSTANTIATE_TEST_SUITE_P(
    Table, Expressions,
    ::testing::Values(
        // Pascal precedence: relational loosest, then additive, multiplicative, shift
        ExprCase{"a > 0 AND b > 0", "((a > (0 and b)) > 0)"},
        ExprCase{"a or b and c", "(a or (b and c))"},
        ExprCase{"a * b shl 2", "(a * (b shl 2))"},
        ExprCase{"a = b or c", "(a = (b or c))"},
        ExprCase{"a < b < c", "((a < b) < c)"},
        ExprCase{"a - b - c", "((a - b) - c)"},
        ExprCase{"a | b || c xor d + e", "((((a | b) || c) xor d) + e)"},
        ExprCase{"a mod b % c * d div e / f & g && h", "(((((((a mod b) mod c) * d) div e) / f) & g) && h)"},
        ExprCase{"a << 1 >> 2 shr 3", "(((a shl 1) shr 2) shr 3)"},
        ExprCase{"a <= b", "(a <= b)"}, ExprCase{"a >= b", "(a >= b)"}, ExprCase{"a == b", "(a = b)"},
        ExprCase{"a != b", "(a <> b)"}, ExprCase{"a <> b", "(a <> b)"},
        // unary operators take one primary with its access path
        ExprCase{"-x.y", "(-x.y)"}, ExprCase{"not a and b", "((not a) and b)"}, ExprCase{"!a", "(not a)"},
        ExprCase{"~a + +b", "((~a) + (+b))"},
        // access paths and calls
        ExprCase{"x.y[i, j]^.z(1)", "x.y[i, j]^.z(1)"}, ExprCase{"f()", "f()"},
        ExprCase{"f(a; b)", "f(a, b)"}, ExprCase{"f(a, b)", "f(a, b)"},
        ExprCase{"f(a := 1, b : 2)", "f(a:=1, b:=2)"},
        ExprCase{"x.read + x.READ + x.Write", "((x.Read + x.Read) + x.Write)"},
        ExprCase{"@a.b", "a.b@"}, ExprCase{"@@a", "a@@"},
        ExprCase{"(a + b) * c", "(((a + b)) * c)"},
        ExprCase{"div + mod + in + shl + shr", "((((div + mod) + in) + shl) + shr)"},
        // built-in operator functions in operand position
        ExprCase{"and(a, b)", "and{a, b}"}, ExprCase{"inc(x) + low(a) + high(a) + dec(x)", "(((inc{x} + low{a}) + high{a}) + dec{x})"},
        ExprCase{"mux(s, 1, 2) + max(a, b) + concat(a, b)", "((mux{s, 1, 2} + max{a, b}) + concat{a, b})"},
        ExprCase{"or(a, b) + xor(a, b)", "(or{a, b} + xor{a, b})"},
        // constants
        ExprCase{"16#FF", "255"}, ExprCase{"2#1010_0101", "165"}, ExprCase{"8#17", "15"},
        ExprCase{"1_000", "1000"}, ExprCase{"1e3", "1000d"}, ExprCase{"1.5", "1.5d"}, ExprCase{"1.", "1d"},
        ExprCase{"1.e2", "100d"}, ExprCase{"9223372036854775807", "9223372036854775807"},
        ExprCase{"16#7FFF_FFFF_FFFF_FFFF", "9223372036854775807"},
        ExprCase{"'it''s'", "'it's'"}, ExprCase{"''''", "'''"}, ExprCase{"#65#66'c'", "'ABc'"},
        ExprCase{"#65601", "'A'"}, ExprCase{"true", "true"}, ExprCase{"FALSE", "false"},
        ExprCase{"[1, 2, 3]", "[1, 2, 3]"}));

TEST(Expressions, StringWithCodesIsOneValue)
{
    const Parsed parsed = parseScript(QStringLiteral("PROGRAM P x := 'a'#13#10'b'; END_PROGRAM"));
    ASSERT_TRUE(parsed.messages.isEmpty());
    const auto &right = programStatements(parsed)[0].get<AST::assignmentst>()._right;
    // Reading straight down to a constant also demands that the quoted parts and codes were joined
    // into one node, not into a list or a binary.
    const QString value = right.get<AST::primary>().get<AST::constant>().get<QString>();
    EXPECT_EQ(value, QStringLiteral("a\r\nb"));
    // Four characters: a, carriage return, line feed and b.
    EXPECT_EQ(value.size(), 4);
}

struct BadLiteral
{
    const char *text;
    const char *message;
    // In the printed form of constantText, so a failed real is "0d" and a failed integer "0".
    const char *value;
};

class BadLiterals : public ::testing::TestWithParam<BadLiteral>
{
};

// A literal that is no valid number is an error and the value 0, never a
// silently wrong number.
TEST_P(BadLiterals, AreCompileErrors)
{
    QStringList messages;
    EXPECT_EQ(rightSide(QString::fromUtf8(GetParam().text), &messages), QString::fromUtf8(GetParam().value));
    // The whole list is compared, so a second message for the same literal fails the test too.
    EXPECT_EQ(messages, QStringList() << QString::fromUtf8(GetParam().message));
}

// The first two rows use a digit outside their base. 9223372036854775808 and
// 16#8000_0000_0000_0000 are the same number, one above the largest qint64, whose largest value is
// accepted in the table above. 1e999 is beyond the range of a double.
INSTANTIATE_TEST_SUITE_P(
    Table, BadLiterals,
    ::testing::Values(BadLiteral{"2#102", "Error: 2:6: Invalid integer constant: 2#102", "0"},
                      BadLiteral{"8#9", "Error: 2:6: Invalid integer constant: 8#9", "0"},
                      BadLiteral{"9223372036854775808", "Error: 2:6: Invalid integer constant: 9223372036854775808", "0"},
                      BadLiteral{"16#8000_0000_0000_0000", "Error: 2:6: Invalid integer constant: 16#8000_0000_0000_0000", "0"},
                      BadLiteral{"1e999", "Error: 2:6: Invalid real constant: 1e999", "0d"}));

TEST(Expressions, LongOperatorChainsParseAndStopAtTheLimit)
{
    QString chain = QStringLiteral("a");
    // One operand is already in the chain, so these turns give maxChain operands joined by
    // maxChain - 1 operators, which must still parse without a message.
    for (int i = 0; i < PascalLike::Parser::maxChain - 1; ++i)
        chain += QStringLiteral(" + a");
    QStringList messages;
    rightSide(chain, &messages);
    EXPECT_TRUE(messages.isEmpty());

    // Two operands more than the accepted chain. rightSide assigns the message list anew, so
    // nothing is left in it from the first call.
    rightSide(chain + QStringLiteral(" + a + a"), &messages);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral(": Too long expression"))) << messages[0].toStdString();
}

TEST(Expressions, DeepNestingIsAnErrorNotACrash)
{
    // Deep enough to exhaust the stack of a recursive parser that does not count its levels.
    const int depth = 100000;
    const QString text = QString(depth, QLatin1Char('(')) + QStringLiteral("a") + QString(depth, QLatin1Char(')'));
    QStringList messages;
    rightSide(text, &messages);
    ASSERT_FALSE(messages.isEmpty());
    // The n-th parenthesis stands in column 5 + n, so the error is expected at parenthesis number
    // maxNesting / 2, as if each took two levels. With a maxNesting of 100 that would be the 50th,
    // in column 55.
    EXPECT_TRUE(messages.contains(QStringLiteral("Error: 2:%1: Too deep nesting").arg(5 + PascalLike::Parser::maxNesting / 2)))
        << messages.join('\n').toStdString();

    // Types, unary chains and statements are bounded the same way.
    for (const QString &script : {QStringLiteral("PROGRAM P VAR x : ") + QString(depth, QLatin1Char('^')) + QStringLiteral("INT; END_VAR END_PROGRAM"),
                                  QStringLiteral("PROGRAM P x := ") + QString(depth, QLatin1Char('@')) + QStringLiteral("a; END_PROGRAM"),
                                  QStringLiteral("PROGRAM P ") + QStringLiteral("begin ").repeated(depth) + QStringLiteral("END_PROGRAM")}) {
        const Parsed parsed = parseScript(script);
        // The three scripts reach the limit at different places, so the text is checked without a
        // position.
        EXPECT_TRUE(parsed.messages.join('\n').contains(QStringLiteral("Too deep nesting")));
    }
}

} // namespace
