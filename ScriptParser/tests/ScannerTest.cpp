/*
 * Checks the scanner by feeding it short texts and comparing what comes out token by token. Most
 * lexical rules are rows of one table, which tokensOf turns into strings of kind numbers and
 * values; separate tests cover positions, lookahead, token lifetime, the length limit and reuse.
 * Wherever a text is given, it is assigned first, then reset is called, and only then scan, which
 * yields tokens until the EOF kind.
 */
#include "ast/CodeMessageList.h"
#include "parser/Scanner.h"

#include <QStringList>

#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace PascalLike;

namespace {

// "kind:value" of every token up to and without EOF.
QString tokensOf(const QString &text, CodeMessageList *messages = nullptr)
{
    // A new scanner for each call keeps one row's state out of the next. The message list may stay
    // null, as it does for the whole table.
    Scanner scanner;
    scanner.setMessageList(messages);
    scanner.text = text;
    scanner.reset();
    QStringList out;
    for (const Token *t = scanner.scan(); t->kind != TokEOF; t = scanner.scan())
        out << QString::number(t->kind) + QLatin1Char(':') + t->text();
    return out.join(QLatin1Char(' '));
}

// One row: the input and the expected output of tokensOf. Kinds are plain numbers, so renumbering
// the tokens means changing the rows. In "93::=" the kind is 93 and the value is ":=".
struct TokenCase
{
    const char *text;
    const char *tokens;
};

class ScannerTokens : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(ScannerTokens, GivesTheTokens)
{
    // Both sides are decoded as UTF-8 because some rows hold non-ASCII letters as raw bytes; each
    // such letter then counts as one character.
    EXPECT_EQ(tokensOf(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().tokens));
}

// Kind 161 marks text that fits no token. When a longer match fails, the scanner falls back to the
// longest complete one: "1e" gives 1 and then e, and "'a'' b" gives the string 'a' before the
// unclosed rest. A range keeps its integers whole, so "1..10" is 4, 11, 4 and not a real number
// "1.".
INSTANTIATE_TEST_SUITE_P(
    Table, ScannerTokens,
    ::testing::Values(
        // operators, longest match
        TokenCase{"a:=b", "1:a 93::= 1:b"}, TokenCase{"x<>y", "1:x 107:<> 1:y"},
        TokenCase{"a<<=1", "1:a 99:<<= 4:1"}, TokenCase{"a>>=1", "1:a 98:>>= 4:1"},
        TokenCase{"<< >> < > <= >= = == != ! || && | & % ^", "113:<< 114:>> 103:< 102:> 105:<= 104:>= 106:= 116:== 117:!= 108:! 109:|| 110:&& 111:| 112:& 115:% 118:^"},
        TokenCase{"+= -= *= /= &= |= + - * /", "94:+= 95:-= 97:*= 96:/= 100:&= 101:|= 89:+ 90:- 91:* 92:/"},
        TokenCase{"; : .. . ( ) [ ] ~ @ , } %}", "9:; 10:: 11:.. 12:. 150:( 151:) 156:[ 157:] 158:~ 159:@ 160:, 155:} 153:%}"},
        // keywords in any letter case, value as written
        TokenCase{"IF If if end_if End_Program div", "42:IF 42:If 42:if 129:end_if 134:End_Program 27:div"},
        TokenCase{"function_block var_in_out mux add otherwise", "119:function_block 123:var_in_out 149:mux 138:add 57:otherwise"},
        TokenCase{"_a1 a_b x9", "1:_a1 1:a_b 1:x9"},
        // numbers
        TokenCase{"16#FF 16#ff 16#F_F", "8:16#FF 8:16#ff 8:16#F_F"},
        TokenCase{"2#102 8#9 2#1010_0101", "6:2#102 7:8#9 6:2#1010_0101"},
        TokenCase{"2#x", "4:2 161:# 1:x"}, TokenCase{"16#g", "4:16 161:# 1:g"},
        TokenCase{"12#1", "4:12 3:#1"}, TokenCase{"02#x", "4:02 161:# 1:x"},
        TokenCase{"1_000.5", "4:1_000 12:. 4:5"}, TokenCase{"1_000..5", "4:1_000 11:.. 4:5"},
        TokenCase{"1..10", "4:1 11:.. 4:10"},
        TokenCase{"1. 1.e5 1e5 1.5E-3 2e+7", "5:1. 5:1.e5 5:1e5 5:1.5E-3 5:2e+7"},
        TokenCase{"1e", "4:1 1:e"}, TokenCase{"1.5e+", "5:1.5 1:e 89:+"},
        TokenCase{"0x1F", "4:0 1:x1F"}, TokenCase{".5", "12:. 4:5"},
        // strings and character codes
        TokenCase{"'it''s'", "2:'it''s'"}, TokenCase{"'abc", "161:'abc"},
        TokenCase{"'a'' b", "2:'a' 161:' b"}, TokenCase{"''", "2:''"},
        TokenCase{"#13#10 # x", "3:#13 3:#10 161:# 1:x"},
        TokenCase{"'line\nbreak'", "2:'line\nbreak'"},
        // comments do not nest; "{" always opens one
        TokenCase{"(* a (* b *) c *)", "1:c 91:* 151:)"}, TokenCase{"{% x %} y", "1:y"},
        TokenCase{"a // rest\nb", "1:a 1:b"}, TokenCase{"a / b", "1:a 92:/ 1:b"},
        TokenCase{"(a)", "150:( 1:a 151:)"}, TokenCase{"a (* open", "1:a"}, TokenCase{"a { open", "1:a"},
        // text that begins no token
        TokenCase{"\xD0\xB8\xD0\xBC\xD1\x8F", "161:\xD0\xB8 161:\xD0\xBC 161:\xD1\x8F"}, TokenCase{"$ ?", "161:$ 161:?"}));

TEST(Scanner, PositionsCountLinesAndColumns)
{
    Scanner scanner;
    scanner.text = QStringLiteral("a\r\nbb\rc\n  d");
    scanner.reset();
    QStringList out;
    // The loop has no end condition of its own, so that the EOF token is recorded too before the
    // break.
    for (const Token *t = scanner.scan();; t = scanner.scan()) {
        out << QStringLiteral("%1@%2:%3/%4").arg(t->text()).arg(t->line).arg(t->col).arg(t->pos);
        if (t->kind == TokEOF)
            break;
    }
    // "\r\n" counts as one line end and a lone "\r" as another, while the offset counts every
    // character: bb starts at 3, after a, "\r" and "\n". Lines and columns start at 1, offsets at
    // 0.
    EXPECT_EQ(out.join(QLatin1Char(' ')), QStringLiteral("a@1:1/0 bb@2:1/3 c@3:1/6 d@4:3/10 @4:4/11"));
}

TEST(Scanner, EmptyTextGivesEofAtLineOneColumnOne)
{
    Scanner scanner;
    scanner.reset();
    const Token *t = scanner.scan();
    EXPECT_EQ(t->kind, TokEOF);
    EXPECT_EQ(t->line, 1);
    EXPECT_EQ(t->col, 1);
    // Scanning past the end is allowed and gives EOF again.
    EXPECT_EQ(scanner.scan()->kind, TokEOF);
}

TEST(Scanner, PeekLooksAheadWithoutConsuming)
{
    Scanner scanner;
    scanner.text = QStringLiteral("a b c");
    scanner.reset();
    EXPECT_EQ(scanner.scan()->text(), QStringLiteral("a"));
    EXPECT_EQ(scanner.peek()->text(), QStringLiteral("b"));
    // Each peek goes one token further than the last one; it does not repeat the same token.
    EXPECT_EQ(scanner.peek()->text(), QStringLiteral("c"));
    EXPECT_EQ(scanner.peek()->kind, TokEOF);
    scanner.resetPeek();
    EXPECT_EQ(scanner.peek()->text(), QStringLiteral("b"));
    // scan continues after the last scanned token, wherever peek has got to, so b and c still come
    // out in order.
    EXPECT_EQ(scanner.scan()->text(), QStringLiteral("b"));
    EXPECT_EQ(scanner.scan()->text(), QStringLiteral("c"));
}

TEST(Scanner, TokensStayIntactAcrossManyStoreBlocks)
{
    // Far more than one 64 KiB block of tokens; the previous and current
    // token must survive every block change.
    QString text;
    for (int i = 0; i < 60000; ++i)
        text += QStringLiteral("name%1 ").arg(i);
    Scanner scanner;
    scanner.text = text;
    scanner.reset();
    const Token *previous = nullptr;
    for (int i = 0; i < 60000; ++i) {
        const Token *t = scanner.scan();
        ASSERT_EQ(t->text(), QStringLiteral("name%1").arg(i));
        if (previous) {
            // previous was returned by the scan before the latest one, so this reads a token after
            // its successor was produced. Callers may rely on that one step back; older tokens are
            // not checked.
            ASSERT_EQ(previous->text(), QStringLiteral("name%1").arg(i - 1));
        }
        previous = t;
    }
    EXPECT_EQ(scanner.scan()->kind, TokEOF);
}

TEST(Scanner, TooLongTokenIsAnErrorTokenNotAnExit)
{
    CodeMessageList messages;
    const QString longName = QString(Scanner::maxTokenLength + 1, QLatin1Char('x'));
    const QString atLimit = QString(Scanner::maxTokenLength, QLatin1Char('y'));
    const QString tokens = tokensOf(QStringLiteral("a\n  ") + longName + QLatin1Char(' ') + atLimit, &messages);
    // The name one character over the limit becomes an error token with an empty value, and
    // scanning goes on: the name of exactly the limit still arrives as an identifier.
    EXPECT_EQ(tokens, QStringLiteral("1:a 161: 1:") + atLimit);
    // One message means that the name at the limit raised none. The assertion also guards the
    // index below.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].toString(true), QStringLiteral("Error: 2:3: Too long token value"));
}

TEST(Scanner, ResetStartsANewText)
{
    Scanner scanner;
    scanner.text = QStringLiteral("first");
    scanner.reset();
    EXPECT_EQ(scanner.scan()->text(), QStringLiteral("first"));
    scanner.text = QStringLiteral("\n second");
    scanner.reset();
    const Token *t = scanner.scan();
    EXPECT_EQ(t->text(), QStringLiteral("second"));
    // The line count starts afresh with the new text: one line break and one blank put the word at
    // 2:2.
    EXPECT_EQ(t->line, 2);
    EXPECT_EQ(t->col, 2);
}

} // namespace
