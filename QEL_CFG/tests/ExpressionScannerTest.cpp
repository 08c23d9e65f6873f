// The script scanner behind expressionIdentifiers, and its installation by the window.

#include "ExpressionScannerImpl.h"
#include "WindowFixture.h"

#include <items/CellText.h>

#include <QSet>

#include <gtest/gtest.h>

namespace {

struct ScanCase
{
    const char* text;
    // A set, so the order of names and their repeats in the text go unchecked.
    QSet<QString> identifiers;
};

TEST(ExpressionScanner, TokensAndPositionsOfOneLineExpressions)
{
    ExpressionScannerImpl scanner;
    const QString text = QStringLiteral("Level * 2 + sin(Offset_1) > 'lim'");
    const QList<ExpressionToken> tokens = scanner.scanExpression(text);
    QStringList identifiers;
    for (const ExpressionToken& token : tokens) {
        // The end is exclusive and may equal the text size: the closing literal starts at 28, is 5
        // long and ends at 33.
        ASSERT_GE(token.start, 0);
        ASSERT_LE(token.start + token.length, text.size());
        // A called function counts as an identifier too, so sin is collected between Level and
        // Offset_1.
        if (token.kind == ExpressionToken::Identifier)
            identifiers << text.mid(token.start, token.length);
    }
    EXPECT_EQ(identifiers, (QStringList{"Level", "sin", "Offset_1"}));
    // Calling last() on an empty list is invalid, so the test must stop here if nothing was
    // scanned.
    ASSERT_FALSE(tokens.isEmpty());
    EXPECT_EQ(tokens.last().kind, 3); // the string literal
    EXPECT_EQ(text.mid(tokens.last().start, tokens.last().length), "'lim'");
}

TEST(ExpressionScanner, InstalledFactoryFeedsExpressionIdentifiers)
{
    ExpressionScannerImpl::install();
    // Texts unique to this test: the identifier cache lives for the whole run.
    const ScanCase cases[] = {
        {"scanner_case_a + scanner_case_b * 3", {"scanner_case_a", "scanner_case_b"}},
        // Keywords, literals and numbers are not names.
        {"scanner_case_c AND NOT scanner_case_d OR TRUE", {"scanner_case_c", "scanner_case_d"}},
        {"'scanner_case_quoted' + 16#FF + 2.5", {}},
        {"scanner_case_e.field[scanner_case_i]", {"scanner_case_e", "field", "scanner_case_i"}},
        {"", {}},
        {"   ", {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expressionIdentifiers(QString::fromUtf8(c.text)), c.identifiers);
    }
    // The factory outlives this test, so it is cleared again; the loop uses EXPECT, which lets a
    // mismatch still reach this line.
    setExpressionScannerFactory({});
}

class ExpressionScannerWindow : public WindowTest
{
};

TEST_F(ExpressionScannerWindow, TheWindowInstallsTheScanner)
{
    // Start without a scanner, so that names found after build() can only come from the window's
    // own installation.
    setExpressionScannerFactory({});
    EXPECT_TRUE(expressionIdentifiers(QStringLiteral("window_case_before")).isEmpty());
    build();
    // A different text from the one above, because a cached result for that one could hide the new
    // scanner.
    EXPECT_EQ(expressionIdentifiers(QStringLiteral("window_case_a - window_case_b")),
              (QSet<QString>{"window_case_a", "window_case_b"}));
}

} // namespace
