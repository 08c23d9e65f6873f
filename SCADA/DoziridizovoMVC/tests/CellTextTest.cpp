/*
 * Checks two text helpers: one turns typed hex text into upper-case digits and counts rejected
 * characters, the other collects the identifiers of an expression and remembers them by text. The
 * hex cases are table driven, and each runs with and without an error counter. The expression test
 * installs a scanner factory that outlives the single call, and reads results stored by its
 * earlier steps, so its steps must stay in order.
 */
#include "TestFixtures.h"

#include "items/CellText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

struct HexCase
{
    // Ends up in the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    QString input;
    bool spaced;
    QString expected;
    int errors;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of HexCase.
void PrintTo(const HexCase& c, std::ostream* out)
{
    *out << c.name;
}

class NormalizeHex : public ::testing::TestWithParam<HexCase>
{
};

const QString kTab = QStringLiteral("\t");

} // namespace

TEST_P(NormalizeHex, Cases)
{
    const HexCase& c = GetParam();
    // Must start at zero, because the function adds to the counter instead of setting it.
    int errors = 0;
    EXPECT_EQ(normalizeHexString(c.input, &errors, c.spaced), c.expected);
    EXPECT_EQ(errors, c.errors);
    // Without a counter the result is the same.
    EXPECT_EQ(normalizeHexString(c.input, nullptr, c.spaced), c.expected);
}

// Quotes change how a character is read: a tab inside them becomes 09, outside it is dropped and
// counted. In 1G, tab, 2 both G and the tab are errors, leaving 12. A backslash escapes only a
// quote or another backslash, so a quoted \n gives 5C and 6E.
INSTANTIATE_TEST_SUITE_P(
    CellText, NormalizeHex,
    ::testing::Values(
        HexCase{"prefix_and_blanks", "0X0a 1b", false, "0A1B", 0},
        HexCase{"prefix_spaced", "0X0a 1b", true, "0A 1B", 0},
        HexCase{"lower_prefix", "0xff", false, "FF", 0},
        HexCase{"prefix_only_at_start", "10x1", false, "101", 1},
        HexCase{"quoted_letter", "1\"A\"2", false, "1412", 0},
        HexCase{"escaped_quote", "\"\\\"\"", false, "22", 0},
        HexCase{"escaped_backslash", "\"\\\\\"", false, "5C", 0},
        HexCase{"lone_backslash_kept", "\"\\n\"", false, "5C6E", 0},
        HexCase{"tab_inside_quotes", "\"" + kTab + "\"", false, "09", 0},
        HexCase{"unterminated_quote", "AB\"C d", false, "AB432064", 0},
        HexCase{"latin1_inside_quotes", QString::fromUtf8("\"\xc3\xa9\""), false, "E9", 0},
        HexCase{"outside_latin1_in_quotes", QString::fromUtf8("\"\xd0\x96\""), false, "00", 1},
        HexCase{"bad_characters_counted", "1G" + kTab + "2", false, "12", 2},
        HexCase{"cyrillic_outside_quotes", QString::fromUtf8("A\xd0\x96"), false, "A", 1},
        HexCase{"odd_spaced", "ABC", true, "AB C", 0},
        HexCase{"spaced_quotes", "\"AB\"", true, "41 42", 0},
        HexCase{"empty", "", true, "", 0},
        HexCase{"blanks_only", "   ", false, "", 0},
        HexCase{"empty_quotes", "\"\"01", false, "01", 0}),
    [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

TEST(CellText, HexCounterAccumulates)
{
    // Starts above zero to show adding: two bad letters take 5 to 7.
    int errors = 5;
    normalizeHexString("zz", &errors);
    EXPECT_EQ(errors, 7);
}

namespace {

// Identifiers are runs of letters, digits and "_" that start with a letter;
// counts scans and instances so the cache can be seen.
class WordScanner : public ExpressionScanner
{
public:
    explicit WordScanner(int* scans) : scans(scans) {}

    QList<ExpressionToken> scanExpression(const QString& text) override
    {
        ++*scans;
        QList<ExpressionToken> tokens;
        // A dot continues a word, so "dev.t3" is one identifier.
        static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_.]*|[0-9]+"));
        auto it = word.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Both alternatives of the pattern need at least one character, so at(0) exists.
            const bool number = m.captured().at(0).isDigit();
            tokens.append({number ? 3 : ExpressionToken::Identifier, int(m.capturedStart()), int(m.capturedLength())});
        }
        // A token past the end of the text is ignored, not read out of range.
        tokens.append({ExpressionToken::Identifier, int(text.size()) + 3, 4});
        return tokens;
    }

    int* scans;
};

} // namespace

TEST(CellText, ExpressionIdentifiersAreScannedOncePerText)
{
    // Without a scanner nothing is known and nothing is cached.
    setExpressionScannerFactory(ExpressionScannerFactory());
    // This empty answer must not be stored, as the same text is expected to be scanned below.
    EXPECT_TRUE(expressionIdentifiers("late_a + b").isEmpty());

    int scans = 0;
    setExpressionScannerFactory([&scans] { return std::make_unique<WordScanner>(&scans); });
    EXPECT_EQ(expressionIdentifiers("late_a + b"), (QSet<QString>{"late_a", "b"}));
    EXPECT_EQ(scans, 1);

    EXPECT_EQ(expressionIdentifiers("x1 * 2 + dev.t3 - x1"), (QSet<QString>{"x1", "dev.t3"}));
    EXPECT_EQ(expressionIdentifiers("x1 * 2 + dev.t3 - x1"), (QSet<QString>{"x1", "dev.t3"}));
    EXPECT_EQ(scans, 2);

    EXPECT_TRUE(expressionIdentifiers("").isEmpty());
    EXPECT_TRUE(expressionIdentifiers("").isEmpty());
    EXPECT_EQ(scans, 3); // the empty set is cached too

    // Also drops the lambda that refers to the local counter before that goes out of scope.
    setExpressionScannerFactory(ExpressionScannerFactory());
    EXPECT_EQ(expressionIdentifiers("late_a + b"), (QSet<QString>{"late_a", "b"})); // from the cache
}
