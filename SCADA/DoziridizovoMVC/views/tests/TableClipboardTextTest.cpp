/*
 * Checks the text side of copy, paste and fill without a view or a model. One group of cases
 * splits clipboard text into a grid and joins it again, the next turns a pasted text into a value
 * that fits the cell, and the last continues a series from two starting cells. Each group runs a
 * table of named cases through one parameterized test, and single tests cover what the tables
 * leave out. An invalid value stands for "leave the cell alone".
 */
#include "TableBlockValues.h"
#include "TableClipboardText.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char* name;
    QString text;
    QVector<QStringList> rows;
    // The width of the longest row: "a\tb\nc" has rows of 2 and 1 cells and gives 2.
    int columns;
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseGrid : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseGrid, LinesAndCells)
{
    const ParseCase& c = GetParam();
    const ClipboardGrid grid = parseClipboardGrid(c.text);
    EXPECT_EQ(grid.rows, c.rows);
    EXPECT_EQ(grid.columnCount, c.columns);
}

// Blank lines are trimmed at the outer ends but kept between rows, and a tab is dropped at the
// start of a line but kept between cells as an empty cell. An empty text still gives one row with
// one empty cell, not zero rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseGrid,
    ::testing::Values(
        ParseCase{"CrLf", "a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}, 2},
        ParseCase{"LfOnly", "a\tb\nc", {{"a", "b"}, {"c"}}, 2},
        ParseCase{"EmptyLinesKept", "a\n\nb", {{"a"}, {""}, {"b"}}, 1},
        ParseCase{"EmptyCellsKept", "a\t\tb", {{"a", "", "b"}}, 3},
        ParseCase{"LeadingTabTrimmed", "a\tb\n\tc\td", {{"a", "b"}, {"c", "d"}}, 2},
        ParseCase{"OuterBlankLinesTrimmed", "\r\n\r\nx\r\n\r\n", {{"x"}}, 1},
        ParseCase{"EmptyText", "", {{""}}, 1},
        ParseCase{"InnerCrKept", "a\rb\tc", {{"a\rb", "c"}}, 2}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Rows may be shorter than the grid, so cell() answers any position. Row 1 holds just "d" of three
// columns, row 5 does not exist and column -1 is out of range; the last three reads give an empty
// text.
TEST(ClipboardGrid, ShortRowsReadAsEmptyCells)
{
    const ClipboardGrid grid = parseClipboardGrid("a\tb\tc\nd");
    EXPECT_EQ(grid.cell(1, 0), "d");
    EXPECT_EQ(grid.cell(1, 2), "");
    EXPECT_EQ(grid.cell(5, 0), "");
    EXPECT_EQ(grid.cell(0, -1), "");
}

TEST(ClipboardGrid, FormatEndsEveryLineWithCrLf)
{
    EXPECT_EQ(formatClipboardGrid({{"a", "b"}, {"", "1,5"}}), "a\tb\r\n\t1,5\r\n");
    EXPECT_EQ(formatClipboardGrid({}), "");
    // These rows have no empty first cell on purpose. The line "\t1,5" from above would lose its
    // leading tab when parsed and come back as one cell.
    const QVector<QStringList> rows{{"x", "y"}, {"z", "w"}};
    EXPECT_EQ(parseClipboardGrid(formatClipboardGrid(rows)).rows, rows);
}

struct PasteCase
{
    const char* name;
    QString text;
    QVariant current;
    QString fieldType;
    QVariant expected; // invalid: the cell is left alone
};

void PrintTo(const PasteCase& c, std::ostream* out)
{
    *out << c.name;
}

class PastedValue : public ::testing::TestWithParam<PasteCase>
{
};

TEST_P(PastedValue, ByCellType)
{
    const PasteCase& c = GetParam();
    const QVariant value = pastedCellValue(c.text, c.current, c.fieldType);
    EXPECT_EQ(value, c.expected);
    // The type is compared as well, because QVariant's equality may convert numbers first: 2 and
    // 2.0 could pass as equal.
    EXPECT_EQ(value.userType(), c.expected.userType()) << value.typeName();
}

// The present value decides the type, and the field type steps in when the cell is empty. So "4"
// becomes 4 in an empty int column but stays text in a string column. A comma counts as a decimal
// sign in number cells, 9000000000 widens to a 64-bit integer, and text that gives no finite
// number yields an invalid value.
INSTANTIATE_TEST_SUITE_P(
    Cases, PastedValue,
    ::testing::Values(PasteCase{"IntegerStaysInteger", "7", 1, "", 7},
                      PasteCase{"LargeInteger", "9000000000", 1, "", qlonglong(9000000000LL)},
                      PasteCase{"CommaIntoInteger", "2,5", 1, "", 2.5},
                      PasteCase{"CommaIntoDouble", "2,5", 1.0, "", 2.5},
                      PasteCase{"IntegerIntoDouble", "2", 1.0, "", 2.0},
                      PasteCase{"BlanksAroundNumber", " 3 ", 1, "", 3},
                      PasteCase{"TextIntoText", "2,5", QString("a"), "", QString("2,5")},
                      PasteCase{"EmptyIntColumn", "4", QVariant(), "int", 4},
                      PasteCase{"EmptyHexColumn", "4", QVariant(), "hexint", 4},
                      PasteCase{"EmptyDoubleColumn", "4,5", QVariant(), "double", 4.5},
                      PasteCase{"EmptyTextColumn", "4", QVariant(), "string", QString("4")},
                      PasteCase{"NotANumber", "abc", 1, "", QVariant()},
                      PasteCase{"EmptyTextIntoNumber", "", 1.0, "", QVariant()},
                      PasteCase{"InfinityRefused", "inf", 1.0, "", QVariant()},
                      PasteCase{"BoolCellTakesText", "1", true, "", QString("1")}),
    [](const ::testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

// Two starting cells and the values expected at rows 2 and 5. One row is even and the other odd,
// so both halves of an alternating series are covered.
struct SeriesCase
{
    const char* name;
    QVariant first;
    QVariant second;
    QVariant at2;
    QVariant at5;
};

void PrintTo(const SeriesCase& c, std::ostream* out)
{
    *out << c.name;
}

class Series : public ::testing::TestWithParam<SeriesCase>
{
};

TEST_P(Series, ValuesAtRows)
{
    const SeriesCase& c = GetParam();
    const FillSeries series(c.first, c.second);
    EXPECT_EQ(series.valueAt(2), c.at2);
    EXPECT_EQ(series.valueAt(2).userType(), c.at2.userType());
    EXPECT_EQ(series.valueAt(5), c.at5);
}

// Numbers follow first + row * step: 1 and 3 give 1 + 2*2 = 5 and 1 + 5*2 = 11. Numbered texts do
// the same behind the second text's prefix, so A1 and B3 give B5 and B11. Past the 64-bit limit
// the result is 9223372036854775808 for both rows, as doubles of that size lie far more than a few
// units apart. Texts that give no step alternate, while a number followed by something else
// repeats the first value.
INSTANTIATE_TEST_SUITE_P(
    Cases, Series,
    ::testing::Values(SeriesCase{"Integers", 1, 3, 5, 11},
                      SeriesCase{"IntegerTexts", QString("1"), QString("3"), 5, 11},
                      SeriesCase{"Doubles", 0.5, 1.0, 1.5, 3.0},
                      SeriesCase{"DoubleCellsStayDouble", 1.0, 2.0, 3.0, 6.0},
                      SeriesCase{"Tags", QString("Tag1"), QString("Tag2"), QString("Tag3"), QString("Tag6")},
                      SeriesCase{"TagsPastNine", QString("Tag10"), QString("Tag11"), QString("Tag12"),
                                 QString("Tag15")},
                      SeriesCase{"PrefixFromSecond", QString("A1"), QString("B3"), QString("B5"), QString("B11")},
                      SeriesCase{"BigNumberNoExponent", QString("T1000000"), QString("T2000000"), QString("T3000000"),
                                 QString("T6000000")},
                      SeriesCase{"OverflowFallsBackWithoutExponent", QString("T9223372036854775806"),
                                 QString("T9223372036854775807"), QString("T9223372036854775808"),
                                 QString("T9223372036854775808")},
                      SeriesCase{"DigitsTooLongAlternate", QString("T99999999999999999999"), QString("T1"),
                                 QString("T99999999999999999999"), QString("T1")},
                      SeriesCase{"Alternation", QString("x"), QString("y"), QString("x"), QString("y")},
                      SeriesCase{"SecondNotNumbered", QString("Tag1"), QString("y"), QString("Tag1"), QString("y")},
                      SeriesCase{"NaNIsNoNumber", QString("nan"), QString("nan"), QString("nan"), QString("nan")},
                      // A number over a text or an empty cell gives no step.
                      SeriesCase{"NumberThenText", 5, QString("x"), 5, 5},
                      SeriesCase{"NumberThenEmpty", 5, QVariant(), 5, 5},
                      SeriesCase{"DoubleThenText", 2.5, QString("x"), 2.5, 2.5},
                      SeriesCase{"NumberTextThenTag", QString("7"), QString("Tag2"), QString("7"), QString("7")}),
    [](const ::testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.name); });

TEST(Series, TagsTenElevenNeverGiveTag110)
{
    // The number is split off with all its digits, leaving "Tag" as prefix. With "Tag1" as a
    // shared prefix the steps would run 0, 1 and row 10 would read Tag110; instead it is 10 + 10 =
    // 20.
    const FillSeries series(QString("Tag10"), QString("Tag11"));
    EXPECT_EQ(series.valueAt(9).toString(), "Tag19");
    EXPECT_EQ(series.valueAt(10).toString(), "Tag20");
    EXPECT_EQ(series.prefix(), "Tag");
}

} // namespace
