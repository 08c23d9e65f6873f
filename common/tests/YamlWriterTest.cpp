/*
 * Pins down the exact text that ExtQVariant produces as YAML and JSON, down to blanks, CRLF line
 * ends and escapes, so a change in layout shows up as a failed string comparison. Cases build a
 * document in memory and turn it into text with yamlText or jsonText. The quoting and nesting
 * cases also feed the YAML through readYaml and compare the result with the source, which ties the
 * writer's quoting choices to what the reader accepts. The last cases go through writeToDevice and
 * save, checking that streamed bytes match the text made at once and that write errors are
 * reported.
 */
#include "DocumentTestUtil.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// An empty map and an empty list differ in JSON: the map still takes its line breaks, while the
// list stays a bare [] with no line end.
TEST(YamlWriterTest, EmptyAndNullDocuments)
{
    EXPECT_EQ(yamlText(ExtQVariant()), QString("~"));
    EXPECT_EQ(jsonText(ExtQVariant()), QString("null"));
    ExtQVariant map;
    map.setKind(ExtQVariant::Map);
    EXPECT_EQ(yamlText(map), QString("{}"));
    EXPECT_EQ(jsonText(map), QString("{\r\n}\r\n"));
    ExtQVariant list;
    list.setKind(ExtQVariant::List);
    EXPECT_EQ(yamlText(list), QString("[]"));
    EXPECT_EQ(jsonText(list), QString("[]"));
}

// Shared by the YAML and JSON layout cases. Members are expected in the order they are first
// assigned here, so moving a line changes both expected texts.
ExtQVariant sampleDocument()
{
    ExtQVariant doc;
    doc["name"] = "ab";
    doc["list"].append(ExtQVariant(1));
    doc["list"].append(ExtQVariant(2));
    doc["sub"]["x"] = 1;
    doc["sub"]["y"].append(ExtQVariant("a"));
    doc["sub"]["y"].append(ExtQVariant("b"));
    return doc;
}

TEST(YamlWriterTest, BlockAndFlowLayout)
{
    // Lists of plain values stay on one line, while a map that holds a container is spread over
    // lines. The blank after "sub:" is part of the expected bytes.
    EXPECT_EQ(yamlText(sampleDocument()), QString("name: ab\r\n"
                                                  "list: [1, 2]\r\n"
                                                  "sub: \r\n"
                                                  "  x: 1\r\n"
                                                  "  y: [a, b]\r\n"));
}

TEST(YamlWriterTest, ListOfSmallMapsUsesFlowItems)
{
    ExtQVariant doc;
    ExtQVariant a;
    a["a"] = 1;
    ExtQVariant b;
    b["b"] = "x y";
    doc["items"].append(a);
    doc["items"].append(b);
    // The list goes to block form because its items are maps, yet each small map stays in braces.
    // The space inside "x y" is what forces the quotes.
    EXPECT_EQ(yamlText(doc), QString("items: \r\n  - {a: 1}\r\n  - {b: \"x y\"}\r\n"));
}

TEST(YamlWriterTest, ListOfBigMapsStartsItemsOnOwnLine)
{
    ExtQVariant item;
    // Six plain members are enough to push a map out of the brace form; the five-member map in
    // ScalarsOfOtherTypes still fits on one line.
    for (int i = 0; i < 6; ++i)
        item[QString("k%1").arg(i)] = i;
    ExtQVariant doc;
    doc.append(item);
    EXPECT_EQ(yamlText(doc), QString("- \r\n  k0: 0\r\n  k1: 1\r\n  k2: 2\r\n  k3: 3\r\n  k4: 4\r\n  k5: 5\r\n"));
}

TEST(YamlWriterTest, JsonLayout)
{
    ExtQVariant flat;
    flat["a"] = 1;
    flat["b"] = 2;
    // Unlike YAML, JSON spreads even a two-member map over lines, and the root's members get no
    // indent.
    EXPECT_EQ(jsonText(flat), QString("{\r\n\"a\": 1,\r\n\"b\": 2\r\n}\r\n"));
    // Members sit at their node's level; a nested block ends with its
    // bracket and the comma that follows it stands on a line of its own.
    EXPECT_EQ(jsonText(sampleDocument()), QString("{\r\n"
                                                  "\"name\": \"ab\",\r\n"
                                                  "\"list\": [1, 2],\r\n"
                                                  "\"sub\": {\r\n"
                                                  "  \"x\": 1,\r\n"
                                                  "  \"y\": [\"a\", \"b\"]\r\n"
                                                  "  }\r\n"
                                                  "\r\n"
                                                  "}\r\n"));
    ExtQVariant items;
    items.append(flat);
    items.append(ExtQVariant(3));
    // The map's opening bracket stands at the list's level, but its members and closing bracket
    // are indented by two. The line break after that bracket is why the comma lands alone before
    // the 3.
    EXPECT_EQ(jsonText(items), QString("[\r\n{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n  }\r\n,\r\n3\r\n]\r\n"));
}

// The name becomes part of the test's name, so it must be unique and consist of letters, digits or
// underscores. The written form includes its own quotes where they are expected, but not the
// surrounding "{v: }".
struct QuoteCase {
    const char* name;
    QString text;
    QString written;
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, WrittenFormAndReadBack)
{
    const QuoteCase& c = GetParam();
    ExtQVariant doc;
    doc["v"] = c.text;
    const QString text = yamlText(doc);
    EXPECT_EQ(text, "{v: " + c.written + "}");
    // Every text reads back as exactly what was written, as value and as key.
    const ExtQVariant back = readYaml(text.toUtf8());
    // The type matters as much as the text: "123" is written without quotes, and the reader must
    // still hand it back as a string, not a number.
    EXPECT_EQ(back.value("v").scalar.userType(), int(QMetaType::QString));
    EXPECT_EQ(back.value("v").scalar.toString(), c.text);
    ExtQVariant keyed;
    keyed[c.text] = 1;
    EXPECT_EQ(readYaml(yamlText(keyed).toUtf8()).keyOrder, QStringList{c.text});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteTest,
    ::testing::Values(
        QuoteCase{"Word", "abc_1", "abc_1"},
        QuoteCase{"NumberText", "123", "123"},
        QuoteCase{"NegativeNumberText", "-1.5e+3", "-1.5e+3"},
        QuoteCase{"Time", "12:30", "\"12:30\""},
        QuoteCase{"TwentyFiveLetters", QString(25, 'a'), "\"" + QString(25, 'a') + "\""},
        QuoteCase{"Empty", "", "\"\""},
        QuoteCase{"WindowsPath", "C:\\new\\table.txt", "\"C:\\\\new\\\\table.txt\""},
        QuoteCase{"Quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
        QuoteCase{"LineBreaks", "a\r\nb", "\"a\\r\\nb\""},
        QuoteCase{"True", "true", "\"\\u0074rue\""},
        QuoteCase{"False", "false", "\"\\u0066alse\""},
        QuoteCase{"Tilde", "~", "\"\\u007e\""},
        QuoteCase{"LeadingBlank", " x", "\"\\u0020x\""},
        QuoteCase{"TrailingBlanks", "x  ", "\"x \\u0020\""},
        QuoteCase{"OnlyBlank", " ", "\"\\u0020\""},
        QuoteCase{"Tabs", "\ta\tb\t", "\"\\u0009a\tb\\u0009\""},
        QuoteCase{"LeadingPoint", ".5x", "\".5x\""},
        QuoteCase{"LeadingComma", ",x", "\",x\""},
        QuoteCase{"Dash", "-", "\"-\""},
        QuoteCase{"DashSpace", "- x", "\"- x\""},
        QuoteCase{"Comment", "a # b", "\"a # b\""},
        QuoteCase{"Control", QString("a") + QChar(1) + "b", "\"a\\u0001b\""},
        QuoteCase{"ByteOrderMark", QString(QChar(0xFEFF)) + "x", "\"\\ufeffx\""},
        QuoteCase{"NoBreakSpaceAtEnd", QString("x") + QChar(0xA0), "\"x\\u00a0\""},
        QuoteCase{"Cyrillic", QString::fromUtf8("Датчик 1"), QString::fromUtf8("\"Датчик 1\"")},
        QuoteCase{"Backslash_u", "\\u0041", "\"\\\\u0041\""},
        QuoteCase{"LineSeparator", QString("a") + QChar(0x2028) + "b", "\"a\\u2028b\""},
        // Words other YAML readers take for bools, null or numbers stay
        // plain, as this reader reads them back.
        QuoteCase{"Yes", "yes", "yes"},
        QuoteCase{"NullWord", "null", "null"},
        QuoteCase{"Hex", "0x1F", "0x1F"},
        QuoteCase{"Octal", "0777", "0777"}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

TEST(YamlWriterTest, ScalarsOfOtherTypes)
{
    ExtQVariant doc;
    doc["i"] = 5;
    doc["d"] = 2.5;
    doc["b"] = false;
    doc["n"] = ExtQVariant();
    // The cast has to come before the shift, since shifting a 32-bit int by 40 is undefined. The
    // result, 1099511627776, doesn't fit in 32 bits.
    doc["big"] = ExtQVariant(QVariant(qlonglong(1) << 40));
    EXPECT_EQ(yamlText(doc), QString("{i: 5, d: 2.5, b: false, n: ~, big: 1099511627776}"));
    EXPECT_EQ(jsonText(doc), QString("{\r\n\"i\": 5,\r\n\"d\": 2.5,\r\n\"b\": false,\r\n"
                                     "\"n\": null,\r\n\"big\": 1099511627776\r\n}\r\n"));
}

// Whole numbers of every width, and texts whose form rests on whether they
// read as a number: each written as the number reading decides.
TEST(YamlWriterTest, WholeNumbersAndNumberLikeTexts)
{
    // The casts select the integer type QVariant stores. ULLONG_MAX would come out as -1 if it
    // passed through a signed 64-bit value. Among the texts, a minus or point is left unquoted
    // only where the whole reads as a number: -1e5 is plain, n-1 and x.5 are quoted. A leading
    // plus is quoted too, although 5 follows it.
    const struct
    {
        QVariant value;
        const char* written;
    } cases[] = {
        {QVariant(int(INT_MIN)), "-2147483648"},
        {QVariant(uint(UINT_MAX)), "4294967295"},
        {QVariant(qlonglong(LLONG_MIN)), "-9223372036854775808"},
        {QVariant(qulonglong(ULLONG_MAX)), "18446744073709551615"},
        {QVariant(0), "0"},
        {QVariant(QStringLiteral("-inf")), "-inf"},
        {QVariant(QStringLiteral("inf")), "inf"},
        {QVariant(QStringLiteral("n-1")), "\"n-1\""},
        {QVariant(QStringLiteral("e-5")), "\"e-5\""},
        {QVariant(QStringLiteral("x.5")), "\"x.5\""},
        {QVariant(QStringLiteral("_a-1")), "\"_a-1\""},
        {QVariant(QStringLiteral("-1e5")), "-1e5"},
        {QVariant(QStringLiteral("+5")), "\"+5\""},
    };
    for (const auto& c : cases) {
        ExtQVariant doc;
        doc["v"] = ExtQVariant(c.value);
        EXPECT_EQ(yamlText(doc), "{v: " + QString::fromLatin1(c.written) + "}") << c.written;
    }
}

TEST(YamlWriterTest, JsonHasNoBareNonFiniteNumbers)
{
    ExtQVariant doc;
    doc.append(ExtQVariant(std::numeric_limits<double>::infinity()));
    doc.append(ExtQVariant(std::nan("")));
    // JSON has no literal for infinity or NaN, so they are written as strings, and a JSON reader
    // gets text back instead of a number.
    EXPECT_EQ(jsonText(doc), QString("[\"inf\", \"nan\"]"));
}

TEST(YamlWriterTest, RepeatedAndMissingKeysAreWrittenOnce)
{
    ExtQVariant doc;
    doc["a"] = 1;
    doc["b"] = 2;
    // keyOrder is now a, b, a, ghost. The second a must be dropped, and ghost has no member behind
    // it. Neither may leave a comma behind after b in the JSON.
    doc.keyOrder << "a" << "ghost";
    EXPECT_EQ(yamlText(doc), QString("{a: 1, b: 2}"));
    EXPECT_EQ(jsonText(doc), QString("{\r\n\"a\": 1,\r\n\"b\": 2\r\n}\r\n"));
    // A member missing from keyOrder is not written.
    doc.makeMap().insert("hidden", ExtQVariant(3));
    EXPECT_EQ(yamlText(doc), QString("{a: 1, b: 2}"));
}

TEST(YamlWriterTest, UnknownKindIsWrittenAsNull)
{
    ExtQVariant odd(5);
    // The node still carries the scalar 5, but its kind decides, so the 5 must not appear. The
    // member after it shows that writing carries on normally.
    odd.setKind(9);
    ExtQVariant doc;
    doc["odd"] = odd;
    doc["next"] = 1;
    EXPECT_EQ(yamlText(doc), QString("{odd: ~, next: 1}"));
    EXPECT_EQ(jsonText(doc), QString("{\r\n\"odd\": null,\r\n\"next\": 1\r\n}\r\n"));
}

TEST(YamlWriterTest, NestedDocumentReadsBackUnchanged)
{
    ExtQVariant doc;
    doc["title"] = "Проект";
    // Both references into doc are finished with before another member is added to it, so nothing
    // here depends on a reference surviving an insertion.
    ExtQVariant& table = doc["table-master"];
    table.setListMembers("cols", "rows");
    for (const char* col : {"name", "addr", "comment"})
        table["cols"].append(ExtQVariant(col));
    for (int r = 0; r < 3; ++r) {
        ExtQVariant row;
        row.append(ExtQVariant(QString("tag%1").arg(r)));
        // Digits stored as text must come back as text. The middle row's last cell combines
        // leading and trailing blanks, a comma, quotes and a backslash.
        row.append(ExtQVariant(QString::number(40001 + r)));
        row.append(ExtQVariant(r == 1 ? QString("  spaced, \"quoted\"\\ ") : QString()));
        table["rows"].append(row);
    }
    ExtQVariant cell;
    cell["x"].append(ExtQVariant("1"));
    table["rows"][0].append(cell); // a cell may hold a container
    ExtQVariant& empty = doc["empty"];
    empty.setKind(ExtQVariant::Map);
    doc["deep"][0][0]["k"][0] = "v";
    // A null is written as ~ and an empty text as a pair of quotes, so the two items put both
    // forms side by side in one list.
    doc["nulls"].append(ExtQVariant());
    doc["nulls"].append(ExtQVariant(""));

    const ExtQVariant back = readYaml(yamlText(doc).toUtf8());
    EXPECT_EQ(back, doc) << yamlText(doc).toStdString() << "\n---\n" << yamlText(back).toStdString();
    // Comparing the texts as well covers the order of keys, whatever the equality operator looks
    // at.
    EXPECT_EQ(yamlText(back), yamlText(doc));
}

} // namespace

namespace {

// save and writeToDevice stream the text in pieces; what arrives must be
// the very bytes of the whole text made at once.
TEST(YamlWriterTest, StreamedTextEqualsWholeText)
{
    // Pieces are 65536 characters: put a surrogate pair across that boundary
    // and escapes on both sides of it.
    QString longText(65535 - 14, QLatin1Char('x'));
    // The two halves appended next form one character, U+1F600, which takes four UTF-8 bytes;
    // converted separately, neither half is valid. The run of 70000 characters is longer than one
    // piece, so it meets a boundary wherever it starts.
    longText.prepend(QStringLiteral(" \"lead\"\\\n"));
    longText.append(QChar(0xD83D));
    longText.append(QChar(0xDE00));
    longText.append(QStringLiteral("\r\ntail \u0001 ") + QString(70000, QChar(0x0416)) + QLatin1Char(' '));

    ExtQVariant doc;
    doc["id"] = "plc1";
    doc["long text"] = longText;
    doc["list"].append(ExtQVariant(longText));
    doc["list"].append(ExtQVariant(QStringLiteral("true")));
    doc["list"][2]["x"] = 1.5;
    // Half a pair has no valid UTF-8 form. Streaming must replace it just as toUtf8 does on the
    // whole text, and it cannot be read back, so only "long text" is compared after reading.
    doc["lone half"] = QString(QChar(0xD800));
    for (const int format : {int(ExtQVariant::Yaml), int(ExtQVariant::Json)}) {
        QString whole;
        doc.writeText(whole, format == ExtQVariant::Json, 0);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(doc.writeToDevice(&buffer, format));
        // A plain truth check keeps a mismatch from printing both huge buffers.
        EXPECT_TRUE(buffer.data() == whole.toUtf8()) << "format " << format;
    }
    bool ok = false;
    const QString yaml = yamlText(doc);
    EXPECT_EQ(readYaml(yaml.toUtf8(), &ok).value("long text").scalar.toString(), longText);
}

// A full disk must not pass for a saved document.
TEST(YamlWriterTest, SaveReportsAFailedWrite)
{
    // On Linux this device opens normally, but each write to it fails as if no space were left.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ExtQVariant doc;
    // More than three pieces of 65536 characters, so the failure can arise in the middle of
    // writing and not just at the final flush.
    doc["text"] = QString(200000, QLatin1Char('a'));
    EXPECT_FALSE(doc.save(QStringLiteral("/dev/full"), ExtQVariant::Yaml));
    EXPECT_FALSE(doc.save(QStringLiteral("/dev/full"), ExtQVariant::Json));
    EXPECT_FALSE(doc.save(QStringLiteral("/dev/full"), ExtQVariant::Ubjson));
}

} // namespace
