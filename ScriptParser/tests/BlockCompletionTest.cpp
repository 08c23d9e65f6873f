/*
 * Checks the completion tables the editor uses to close blocks and brackets, from two sides. The
 * table-driven cases feed a typed line to matchBlock, then take the closing text and next indent
 * from the row it picks. The last test parses scripts with an open block or bracket and asks
 * conditionHolds whether the row's condition is met by the messages the parser really gives. Rows
 * are addressed by fixed index throughout, so adding or moving a row in the tables means updating
 * the numbers here as well.
 */
#include "parser/BlockCompletion.h"

#include <gtest/gtest.h>

#include "ParseHelpers.h"
#include "QtPrinters.h"

using namespace PascalLike;
namespace Use = PascalLike::BlockCompletionUse;

namespace {

struct BlockCase
{
    const char *line;
    const char *closing; // "" when no entry or nothing inserted
    // The whole indent of the next line, not the amount added: two leading spaces plus a step of
    // four give six.
    const char *indent;
};

class BlockLines : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(BlockLines, OpenTheExpectedBlock)
{
    const QString line = QString::fromUtf8(GetParam().line);
    const int i = Use::matchBlock(line);
    QString closing;
    QString indent;
    // A negative index means that no row matched. Both strings then stay null, which QString
    // compares equal to the empty strings of the case.
    if (i >= 0) {
        const BlockCompletion &entry = blockCompletions()[i];
        // A row may indent without closing anything: "else" yields four spaces and no closing
        // text.
        if (entry.insertEnd)
            closing = Use::closingText(line, entry.completion);
        indent = Use::openedIndent(line, entry.indent);
    }
    EXPECT_EQ(closing, QString::fromUtf8(GetParam().closing));
    EXPECT_EQ(indent, QString::fromUtf8(GetParam().indent));
}

// The closing text follows the letter case of the typed keyword: "While" gives "End_While;" and
// "WHILE" gives "END_WHILE;". Lines such as "variable := 1" and "iffy := 1" only begin with the
// letters of a keyword and must select nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockLines,
    ::testing::Values(BlockCase{"While x > 0 do", "End_While;", "    "}, BlockCase{"WHILE x", "END_WHILE;", "    "},
                      BlockCase{"while x", "end_while;", "    "}, BlockCase{"variable := 1", "", ""},
                      BlockCase{"var_input", "", ""}, BlockCase{"var", "end_var", "    "},
                      BlockCase{"  VAR_CONST", "END_VAR", "      "}, BlockCase{"\tvar_external", "end_var", "           "},
                      BlockCase{"else", "", "    "}, BlockCase{"  If a then", "End_If;", "      "},
                      BlockCase{"for i := 1 to 3 do", "end_for;", "    "}, BlockCase{"Program P", "End_Program", "    "},
                      BlockCase{"FUNCTION F : INT", "END_FUNCTION", "    "},
                      BlockCase{"function_block FB", "", ""}, BlockCase{"iffy := 1", "", ""}));

TEST(BlockCompletion, TablesHoldTheRowsInOrder)
{
    // The size is asserted, not just expected, because the lines below index up to row 8.
    ASSERT_EQ(blockCompletions().size(), 9);
    EXPECT_EQ(blockCompletions()[3].pattern, QStringLiteral("var_const"));
    EXPECT_TRUE(blockCompletions()[8].completion.isNull());
    EXPECT_FALSE(blockCompletions()[8].insertEnd);
    ASSERT_EQ(bracketCompletions().size(), 2);
    EXPECT_EQ(bracketCompletions()[0].pattern, QStringLiteral("\\("));
    EXPECT_EQ(bracketCompletions()[1].expectedError, QStringLiteral("\"]\" expected"));
    EXPECT_EQ(Use::matchBracket(QStringLiteral("x := f(")), 0);
    EXPECT_EQ(Use::matchBracket(QStringLiteral("x := a[")), 1);
    EXPECT_EQ(Use::matchBracket(QStringLiteral("x := a[1]")), -1);
}

// The expected-error texts must be what the parser reports for an open
// block, or the editor never closes it.
TEST(BlockCompletion, ConditionsMatchTheParsersMessages)
{
    struct Open
    {
        const char *script;
        int blockEntry;   // -1: bracket entry in bracketEntry
        int bracketEntry;
    };
    const Open opens[] = {
        {"PROGRAM P\n", 0, -1},
        {"FUNCTION F : INT\n", 1, -1},
        // an empty section reports "invalid Ident" first; one declaration in, the section is open
        {"PROGRAM P\nVAR\nx : INT;\n", 2, -1},
        {"PROGRAM P\nIF a THEN\n", 5, -1},
        {"PROGRAM P\nFOR i := 1 TO 2 DO\n", 6, -1},
        {"PROGRAM P\nWHILE a DO\n", 7, -1},
        {"PROGRAM P\nx := f(\n", -1, 0},
        {"PROGRAM P\nx := a[1\n", -1, 1},
    };
    for (const Open &open : opens) {
        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QString::fromUtf8(open.script));
        const BlockCompletion &entry =
            open.blockEntry >= 0 ? blockCompletions()[open.blockEntry] : bracketCompletions()[open.bracketEntry];
        EXPECT_TRUE(Use::conditionHolds(entry, parsed.messages)) << open.script << parsed.messages.join('\n').toStdString();
    }
    // With END_WHILE present the while row's condition must no longer hold, or a finished loop
    // would be closed again. Row 8, which inserts no end, holds even with no messages at all.
    const ParseHelpers::Parsed closed = ParseHelpers::parseScript(QStringLiteral("PROGRAM P\nWHILE a DO\nEND_WHILE\nEND_PROGRAM"));
    EXPECT_FALSE(Use::conditionHolds(blockCompletions()[7], closed.messages));
    EXPECT_TRUE(Use::conditionHolds(blockCompletions()[8], {}));
}

} // namespace
