/*
 * Feeds script text through the preprocessor and checks the text and messages that come back. Most
 * checks are rows of one table: each builds a fresh preprocessor with a few tags set, runs it on
 * the row's text, and compares the output, line ends turned into "|", and the joined messages. The
 * separate tests at the end build their own preprocessor, because they need other tag texts, a
 * very long line or a defined symbol.
 */
#include "ast/CodeMessageList.h"
#include "parser/Preprocessor.h"

#include <QStringList>

#include <gtest/gtest.h>

#include "CostGrowth.h"
#include "QtPrinters.h"

using PascalLike::Preprocessor;

namespace {

// Two lookups are filled: one by device and then tag, and one shared by all devices, which the
// directives reach through device "*". The global keys are lower case, so a lookup by "PUMP"
// succeeds only where the name is lower-cased first.
Preprocessor configured()
{
    Preprocessor p;
    p.tagIndexMap[QStringLiteral("Dev1")][QStringLiteral("T1")] = QStringLiteral("T1[12]");
    // Has no bracketed number, so the index directive yields empty text and no message, unlike a
    // missing tag, which yields -1 and a warning.
    p.tagIndexMap[QStringLiteral("Dev1")][QStringLiteral("NoIndex")] = QStringLiteral("plain");
    p.globalTagIndexMap.insert(QStringLiteral("pump"), QStringLiteral("Pump[3]"));
    p.globalTagIndexMap.insert(QStringLiteral("valve"), QStringLiteral("ValveOld[4]"));
    // Entered twice on purpose: the later text must win, so the table expects ValveNew[5].
    p.globalTagIndexMap.insert(QStringLiteral("valve"), QStringLiteral("ValveNew[5]"));
    return p;
}

struct Case
{
    const char *text;
    const char *output;   // line ends shown as "|"
    const char *messages; // "Severity: line:col: text", "|" between
};

class Preprocessing : public ::testing::TestWithParam<Case>
{
};

TEST_P(Preprocessing, GivesTheTextAndMessages)
{
    CodeMessageList messages;
    QString out = configured().preprocess(QString::fromUtf8(GetParam().text), &messages);
    // Checked before the replacement hides it: output ends in CRLF even for empty input, which is
    // why "" gives "|".
    EXPECT_TRUE(out.endsWith(QStringLiteral("\r\n")));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    EXPECT_EQ(out, QString::fromUtf8(GetParam().output));
    QStringList texts;
    for (const AST::CodeMessage &m : messages.messages())
        texts << m.toString(true);
    EXPECT_EQ(texts.join(QLatin1Char('|')), QString::fromUtf8(GetParam().messages));
}

// Skipped and emptied lines keep their line ends, so later line numbers still match the source: an
// undefined IFDEF around one line gives "|||after|". A line end at the very end opens one more
// empty line, as in "c\n" giving "c||". Columns count from 1: eight characters precede the
// unclosed brace, hence 1:9. The literal before "b" is split because \x1Ab would be read as one
// longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Preprocessing,
    ::testing::Values(
        Case{"", "|", ""}, Case{"a\nb", "a|b|", ""}, Case{"a\r\nb\rc\n", "a|b|c||", ""},
        Case{"a\n\rb", "a||b|", ""}, Case{"\r\r\n", "|||", ""}, Case{"\n\n", "|||", ""},
        // comment lines are emptied and start nothing
        Case{"// {$IFDEF X}\ncode", "|code|", ""}, Case{" // kept", " // kept|", ""},
        // no symbol is ever defined
        Case{"{$IFDEF X}\ncode\n{$ENDIF}\nafter", "|||after|", ""},
        Case{"{$IFNDEF X}\ncode\n{$ENDIF}", "|code||", ""},
        Case{"{$ifdef X}a{$else}b{$endif}", "ab|", ""},
        Case{"{$IFDEF X}\nno\n{$ELSE}\nyes\n{$IFEND}", "|||yes||", ""},
        Case{"code {$ELSE}\nmore", "code |more|", ""},
        Case{"{$IFNDEF X}\n{$IFDEF Y}\nskipped\n{$ENDIF}\nkept", "||||kept|", ""},
        Case{"a{$UNKNOWN stuff}b", "ab|", ""},
        Case{"x\x1Ay", "xy|", ""}, Case{"\x1A\x1A\na{$X}\x1A" "b", "|ab|", ""},
        Case{"{$IFDEF X}\nx\x1Ay\n{$ENDIF}\nz", "|||z|", ""},
        // tag name directive: device "*" looks the name up as written
        Case{"s := {$EXTERNTAG:*:pump};", "s := 'Pump[3]';|", ""},
        Case{"s := {$EXTERNTAG:*:PUMP};", "s := '';|", ""},
        Case{"s := {$externtag:*:valve};", "s := 'ValveNew[5]';|", ""},
        Case{"s := {$EXTERNTAG:Dev1:T1};", "s := 'T1[12]';|", ""},
        Case{"s := {$EXTERNTAG:dev1:T1};", "s := '';|", ""},
        Case{"s := {$EXTERNTAG:nocolon};", "s := ;|", ""},
        // tag index directive: device "*" lower-cases the name first
        Case{"\nx := {$EXTERNINDEXTAG:Dev1:T1};", "|x := 12;|", "Info: 2:-1: device tag found, tag index=12"},
        Case{"x := {$EXTERNINDEXTAG:*:PUMP};", "x := 3;|", "Info: 1:-1: device tag found, tag index=3"},
        Case{"x := {$EXTERNINDEXTAG:*:none};", "x := -1;|", "Warning: 1:-1: device tag not found, return -1"},
        Case{"x := {$EXTERNINDEXTAG:Dev1:none};", "x := -1;|", "Warning: 1:-1: device tag not found, return -1"},
        Case{"x := {$EXTERNINDEXTAG:Dev9:T1};", "x := -1;|", "Warning: 1:-1: device not found, return -1"},
        Case{"x := {$EXTERNINDEXTAG:Dev1:NoIndex};", "x := ;|", ""},
        // an unclosed directive ends the line with an error, never a hang
        Case{"a := 1; {$IFDEF X\nb", "a := 1; |b|", "Error: 1:9: Unclosed preprocessor directive"},
        Case{"{{$X}$Y}z", "z|", ""}));

// Each tag's text contains the very directive that fetches it, so expanding the result again would
// never finish. The name form puts the text in quotes; the index form takes what stands between
// the brackets, even when it is no number.
TEST(Preprocessing, TagTextHoldingADirectiveIsNotExpandedAgain)
{
    Preprocessor p;
    p.globalTagIndexMap.insert(QStringLiteral("loop"), QStringLiteral("{$EXTERNTAG:*:loop}"));
    p.tagIndexMap[QStringLiteral("d")][QStringLiteral("t")] = QStringLiteral("x[{$EXTERNINDEXTAG:d:t}]");
    EXPECT_EQ(p.preprocess(QStringLiteral("{$EXTERNTAG:*:loop}"), nullptr), QStringLiteral("'{$EXTERNTAG:*:loop}'\r\n"));
    EXPECT_EQ(p.preprocess(QStringLiteral("{$EXTERNINDEXTAG:d:t}"), nullptr), QStringLiteral("{$EXTERNINDEXTAG:d:t}\r\n"));
}

TEST(Preprocessing, ManyDirectivesOnOneLineTakeLinearTime)
{
    // Shared by the two lambdas: prepare fills it for a given count and work reads it, so building
    // the text stays out of work.
    QString line;
    const auto prepare = [&](int count) {
        line = QStringLiteral("{$NOTHING}x").repeated(count) + QStringLiteral("{$EXTERNTAG:*:t}");
    };
    const auto work = [&](int count) {
        // No tags are set here, so the closing directive becomes '' after the count x characters.
        const QString out = Preprocessor().preprocess(line, nullptr);
        EXPECT_EQ(out, QString(count, QLatin1Char('x')) + QStringLiteral("''\r\n"));
    };
    // Four times the directives: about four times the work, sixteen if quadratic.
    EXPECT_LT(CostGrowth::ratio(50000, 200000, prepare, work), 10.0);
}

// Symbol names are matched by case, though directive names are not: DEBUG keeps "a", while debug
// drops "b" and leaves two empty lines.
TEST(Preprocessing, DefinedSymbolsAreHonoured)
{
    Preprocessor p;
    p.definedSymbols.insert(QStringLiteral("DEBUG"));
    EXPECT_EQ(p.preprocess(QStringLiteral("{$IFDEF DEBUG}a{$ENDIF}\n{$IFDEF debug}\nb"), nullptr),
              QStringLiteral("a\r\n\r\n\r\n"));
}

} // namespace
