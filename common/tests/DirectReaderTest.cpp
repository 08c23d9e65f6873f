// The direct readers against the parse tree: the same bytes read to the same
// document, the same refusals, and the constructs left to the tree go there.
#include "BinaryStream.h"
#include "DocumentTestUtil.h"
#include "MemoryStream.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ExtQVariantReader::Result;

QByteArray terminated(const QByteArray& text)
{
    QByteArray buffer = text;
    buffer.append('\0');
    buffer.append('\0');
    return buffer;
}

bool treeFromYaml(const QByteArray& buffer, ExtQVariant& doc)
{
    JsonTree tree;
    const bool ok = tree.parseText(buffer.constData());
    doc.assignFromJsonTree(tree);
    return ok;
}

bool treeFromUbjson(const QByteArray& bytes, ExtQVariant& doc)
{
    QByteArray copy = bytes;
    MemoryStream memory(copy.data(), copy.data() + copy.size());
    BinaryStream in(&memory, 7);
    JsonTree tree;
    const bool ok = tree.parseUbjson(in);
    doc.assignFromJsonTree(tree);
    return ok;
}

QByteArray b(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int x : bytes)
        out.append(char(x));
    return out;
}

// The direct reader gave the expected result and, when it read the input,
// the parse tree's document; what it finds too deep the tree refuses too.
void expectAgrees(Result r, Result expected, const ExtQVariant& direct, const ExtQVariant& fromTree, bool treeOk)
{
    EXPECT_EQ(r, expected);
    if (r == ExtQVariantReader::Done) {
        EXPECT_TRUE(treeOk);
        EXPECT_TRUE(identicalDocuments(direct, fromTree));
    }
    if (r == ExtQVariantReader::TooDeep) {
        EXPECT_FALSE(treeOk);
    }
}

struct YamlCase {
    const char* name;
    const char* text;
    Result expected;
};

class DirectYamlTest : public ::testing::TestWithParam<YamlCase> {};

TEST_P(DirectYamlTest, SameDocumentAsParseTree)
{
    const YamlCase& c = GetParam();
    const QByteArray buffer = terminated(c.text);
    ExtQVariant fromTree;
    const bool treeOk = treeFromYaml(buffer, fromTree);
    ExtQVariant direct;
    const Result r = ExtQVariantReader::readYaml(buffer.constData(), direct);
    expectAgrees(r, c.expected, direct, fromTree, treeOk);
}

std::string deepLists(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += std::string(size_t(i) * 2, ' ') + "-\n";
    return text;
}

const std::string deep600 = deepLists(600);
const std::string deep100 = deepLists(100);
// Every bracket of a run opens a list.
const std::string deepFlow = std::string(600, '[') + "1" + std::string(600, ']');

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectYamlTest,
    ::testing::Values(
        YamlCase{"Table", "cols: [a, b]\nrows:\n  - [x, \"Сигнал 1\", 1, true, ~, 0.5]\n  - [y, '', 2, false, z, 1,5]\n",
                 ExtQVariantReader::Done},
        YamlCase{"NestedBlocks", "a:\n  b:\n    - c: 1\n      d: [1, {e: f}]\n    -   g\n  h: {i: j, k: [l]}\n",
                 ExtQVariantReader::Done},
        // Maps that start with the keys of the one before and then part from
        // them; items whose nested content ends before the next one starts.
        YamlCase{"SiblingsAndKeyOrders",
                 "items:\n  - {id: a, n: 1}\n  - {id: b, n: 2, x: 3}\n  - {id: c}\n  - id: d\n    n: 4\n"
                 "    sub:\n      - k: 1\n        l: [2]\n      - k: 5\n  - id: e\n    sub: {k: 6}\n"
                 "  - {n: 8, id: g}\ntail:\n  id: f\n  n: 7\n",
                 ExtQVariantReader::Done},
        // A member of an outer map made while brackets of an inner one are open.
        YamlCase{"OuterMemberInsideBrackets", ":[{m,,:\x83}:", ExtQVariantReader::NeedsTree},
        YamlCase{"ShallowIndent", "a:\n b: 1\n c: 2\nd: 3\n", ExtQVariantReader::Done},
        YamlCase{"QuotedKeysAndEscapes", "\"a b\": \"x\\\"y\\n\"\n\"\\u0074rue\": \" true \"\n",
                 ExtQVariantReader::Done},
        YamlCase{"ByteOrderMark", "\xEF\xBB\xBFkey: v\n", ExtQVariantReader::Done},
        YamlCase{"CommentsAndStrayText", "# c\na: 1 # d\n  stray\nb: [1, 2] # e\n", ExtQVariantReader::Done},
        YamlCase{"TextAfterList", "a:\n  - 1\n  tail\n", ExtQVariantReader::Done},
        YamlCase{"StaleSlotBracket", "x:\n  a:\nb\n[]\n", ExtQVariantReader::Done},
        YamlCase{"ScalarThenList", "a: 1\n  - 2\n", ExtQVariantReader::Done},
        YamlCase{"Empty", "", ExtQVariantReader::Done},
        YamlCase{"UnclosedFlow", "a: [1, {b: 2", ExtQVariantReader::Done},
        YamlCase{"NestedFlow", "a: [[1, [2]], {b: [[3]], c: 4}]\nd: {e: [5], f: {g: [[6]]}, h: 7}\n",
                 ExtQVariantReader::Done},
        YamlCase{"Deep100", deep100.c_str(), ExtQVariantReader::Done},
        YamlCase{"Deep600", deep600.c_str(), ExtQVariantReader::TooDeep},
        YamlCase{"DeepFlow", deepFlow.c_str(), ExtQVariantReader::TooDeep},
        // Left to the parse tree: repeated keys, two spellings of one key,
        // a list that turns into a map.
        YamlCase{"RepeatedKey", "a: 1\nb: 2\na: 3\n", ExtQVariantReader::NeedsTree},
        YamlCase{"TwoSpellings", "a: 1\n\"\\u0061\": 2\n", ExtQVariantReader::NeedsTree},
        YamlCase{"ListThenMap", "- 1\nb: 2\n", ExtQVariantReader::NeedsTree},
        YamlCase{"MapInFlowList", "[a: b, c]\n", ExtQVariantReader::NeedsTree},
        // A comment in a flow list ends at its line end; the list goes on.
        YamlCase{"CommentInFlow", "b: [1, # e\n 2]\n", ExtQVariantReader::Done},
        YamlCase{"StaleSlotFlowItems", "x:\n  a:\nb\n[1, 2]\n", ExtQVariantReader::NeedsTree}),
    [](const ::testing::TestParamInfo<YamlCase>& info) { return std::string(info.param.name); });

struct UbjsonCase {
    const char* name;
    QByteArray bytes;
    Result expected;
};

class DirectUbjsonTest : public ::testing::TestWithParam<UbjsonCase> {};

TEST_P(DirectUbjsonTest, SameDocumentAsParseTree)
{
    const UbjsonCase& c = GetParam();
    ExtQVariant fromTree;
    const bool treeOk = treeFromUbjson(c.bytes, fromTree);
    ExtQVariant direct;
    const Result r
        = ExtQVariantReader::readUbjson(c.bytes.constData(), c.bytes.constData() + c.bytes.size(), direct);
    expectAgrees(r, c.expected, direct, fromTree, treeOk);
}

QByteArray deepArrays(int levels)
{
    QByteArray bytes;
    for (int i = 0; i < levels; ++i)
        bytes += b({'a', 1});
    return bytes + b({'Z'});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectUbjsonTest,
    ::testing::Values(
        UbjsonCase{"Scalars",
                   b({'a', 10, 'T', 'F', 'Z', 'B', 0xFF, 'i', 0x80, 0, 'I', 0, 0, 1, 0, 'L', 0, 0, 0, 1, 0, 0, 0, 0,
                      'd', 0x3F, 0xC0, 0, 0, 'D', 0x3F, 0xE0, 0, 0, 0, 0, 0, 0}),
                   ExtQVariantReader::Done},
        UbjsonCase{"Strings", b({'a', 3, 's', 3, 'a', 'b', 0, 's', 0, 'S', 0, 0, 0, 4, 0xD0, 0x9A, 0xFF, 0}),
                   ExtQVariantReader::Done},
        UbjsonCase{"ObjectWithOtherKeys",
                   b({'o', 6, 's', 2, 'k', 0, 'T', 'I', 0, 0, 0, 7, 'Z', 'D', 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99,
                      0x9A, 'T', 'T', 'F', 'a', 1, 'Z', 'Z', 'L', 0x7F, 0, 0, 0, 0, 0, 0, 0, 'B', 3}),
                   ExtQVariantReader::Done},
        UbjsonCase{"LongCounts", b({'A', 0, 0, 0, 2, 'O', 0, 0, 0, 1, 's', 2, 'x', 0, 'Z', 'i', 0, 1}),
                   ExtQVariantReader::Done},
        UbjsonCase{"UnknownMarkers", b({'a', 3, '?', 'N', 'I', 0, 0, 0, 5}), ExtQVariantReader::Done},
        UbjsonCase{"CountBeyondData", b({'a', 200, 'T', 'I', 0, 0}), ExtQVariantReader::Done},
        UbjsonCase{"HugeCount", b({'A', 0x7F, 0xFF, 0xFF, 0xFF, 'T'}), ExtQVariantReader::Done},
        UbjsonCase{"StringBeyondData", b({'o', 2, 's', 9, 'a', 'T', 's', 2}), ExtQVariantReader::Done},
        UbjsonCase{"TruncatedLong", b({'a', 2, 'L', 0, 0, 0}), ExtQVariantReader::Done},
        UbjsonCase{"Nothing", QByteArray(), ExtQVariantReader::Done},
        UbjsonCase{"Deep100", deepArrays(100), ExtQVariantReader::Done},
        UbjsonCase{"Deep600", deepArrays(600), ExtQVariantReader::TooDeep},
        UbjsonCase{"RepeatedKey", b({'o', 2, 's', 2, 'k', 0, 'T', 's', 2, 'k', 0, 'F'}), ExtQVariantReader::NeedsTree},
        // An integer key and a text key of the same name are one key.
        UbjsonCase{"IntegerAndTextKey", b({'o', 2, 'B', 1, 'T', 's', 2, '1', 0, 'F'}),
                   ExtQVariantReader::NeedsTree}),
    [](const ::testing::TestParamInfo<UbjsonCase>& info) { return std::string(info.param.name); });

// Every YAML fixture and fuzz seed in the tree reads the same either way, and
// through load(), which takes the direct path and falls back on refusal.
TEST(DirectReaderTest, CorpusReadsAsParseTree)
{
    QStringList roots = {QStringLiteral(SCADA_SOURCE_DIR "/common/tests/data"),
                         QStringLiteral(SCADA_SOURCE_DIR "/fuzz/corpus/yaml_reader_fuzz"),
                         QStringLiteral(SCADA_SOURCE_DIR "/fuzz/corpus/ubjson_reader_fuzz")};
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    int files = 0;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const bool binary = root.endsWith(QLatin1String("ubjson_reader_fuzz"));
            ExtQVariant fromTree;
            bool treeOk;
            if (binary) {
                // The load reads the binary bytes alone, not the zeros it appends.
                treeOk = treeFromUbjson(bytes, fromTree);
            } else {
                if (JsonTree::zeroByteLine(bytes.constData(), size_t(bytes.size())) > 0)
                    continue;
                treeOk = treeFromYaml(terminated(bytes), fromTree);
            }
            const QString copy = tmp.filePath(QString::number(files++));
            QFile out(copy);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            out.close();
            ExtQVariant loaded;
            EXPECT_EQ(loaded.load(copy, binary ? ExtQVariant::Ubjson : ExtQVariant::Yaml), treeOk)
                << path.toStdString();
            const ExtQVariant& expected = treeOk ? fromTree : ExtQVariant::sharedEmpty();
            EXPECT_TRUE(identicalDocuments(loaded, expected)) << path.toStdString();
        }
    }
    EXPECT_GT(files, 3);
}

// A document the direct reader refuses still loads, through the parse tree.
TEST(DirectReaderTest, LoadFallsBackToParseTree)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray text = "a: 1\nrows:\n  - [x, y]\na: [2, 3]\n";
    const QString path = tmp.filePath("doc.yaml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ExtQVariant loaded;
    ASSERT_TRUE(loaded.load(path));
    ExtQVariant fromTree;
    ASSERT_TRUE(treeFromYaml(terminated(text), fromTree));
    EXPECT_TRUE(identicalDocuments(loaded, fromTree));
    EXPECT_EQ(loaded.keyOrder, (QStringList{"a", "rows"}));
}

// A failed load leaves an empty document, whichever reader stopped.
TEST(DirectReaderTest, TooDeepLoadLeavesEmptyDocument)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"deep.yaml", QByteArray(deep600.c_str())},
                 {"deep-repeated.yaml", QByteArray("a: 1\na: 2\n") + QByteArray(deep600.c_str())},
                 {"deep.ubjson", b({'a', 2, 'T'}) + deepArrays(600)}};
    for (const auto& c : cases) {
        const QString path = tmp.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        ExtQVariant doc;
        doc["old"] = 1;
        QString error;
        EXPECT_FALSE(doc.load(path, ExtQVariant::BySuffix, &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String("nesting deeper than 512"))) << error.toStdString();
        EXPECT_TRUE(identicalDocuments(doc, ExtQVariant())) << c.name;
    }
}

} // namespace

// Text scalars beyond ASCII: decoded once, trimmed of Unicode spaces at their
// ends, escapes and a leading byte-order mark handled, keywords found only
// after trimming.
TEST(DirectReaderTest, TextScalarsBeyondAscii)
{
    const struct {
        const char* token;
        QVariant value;
    } cases[] = {
        {"Сигнал 1", QString::fromUtf8("Сигнал 1")},
        {"\xC2\xA0Сигнал\xC2\xA0", QString::fromUtf8("Сигнал")}, // no-break spaces
        {"\xE3\x80\x80true", true},                               // ideographic space
        {"false\xE2\x80\x83", false},                             // em space
        {"\xEF\xBB\xBF\xC3\x84", QString::fromUtf8("Ä")},         // byte-order mark
        {"\xC3\x84\\n", QString::fromUtf8("Ä\\n")}, // plain texts hold no escapes
        {"\xF0\x9D\x84\x9E", QString::fromUtf8("\xF0\x9D\x84\x9E")}, // outside the BMP
        {"\xFF", QString(QChar(QChar::ReplacementCharacter))},
        {"a\xC2\xA0", QStringLiteral("a")},
    };
    ExtQVariantReader::TextCache cache;
    for (const auto& c : cases) {
        const QVariant v = ExtQVariantReader::textScalar(c.token, 0, cache);
        EXPECT_EQ(v.userType(), c.value.userType()) << c.token;
        EXPECT_EQ(v, c.value) << c.token;
    }
}

// Repeated short texts share one copy; a text met once is kept only from its
// second sighting, and a clash of slots gives the right text all the same.
TEST(DirectReaderTest, TextCacheSharesRepeatedTexts)
{
    ExtQVariantReader::TextCache cache;
    const QString first = cache.get("int16", 5);
    const QString second = cache.get("int16", 5);
    const QString third = cache.get("int16", 5);
    EXPECT_EQ(first, QStringLiteral("int16"));
    EXPECT_EQ(second.constData(), third.constData());
    EXPECT_EQ(cache.variant("int16", 5).toString().constData(), second.constData());
    for (int i = 0; i < 5000; ++i) {
        const QByteArray text = "tag" + QByteArray::number(i);
        ASSERT_EQ(cache.get(text.constData(), text.size()), QString::fromLatin1(text)) << i;
        ASSERT_EQ(cache.variant(text.constData(), text.size()).toString(), QString::fromLatin1(text)) << i;
    }
    EXPECT_EQ(cache.get("", 0), QLatin1String(""));
    EXPECT_FALSE(cache.get("", 0).isNull());
}

// The word-at-a-time scans find an escape or a byte beyond ASCII at every
// place of texts of every length around the word sizes.
TEST(DirectReaderTest, EscapesAndWideBytesFoundAtEveryPlace)
{
    ExtQVariantReader::TextCache cache;
    for (int length = 1; length <= 20; ++length) {
        for (int at = 0; at < length; ++at) {
            const QByteArray plain(length, 'x');
            QByteArray escaped = plain;
            escaped.replace(at, 1, "\\n");
            QByteArray wide = plain;
            wide.replace(at, 1, "\xC3\xA9");
            QString expectEscaped = QString::fromLatin1(plain);
            expectEscaped[at] = QLatin1Char('\n');
            QString expectWide = QString::fromLatin1(plain);
            expectWide[at] = QChar(0xE9);
            const std::string_view e(escaped.constData(), size_t(escaped.size()));
            const std::string_view w(wide.constData(), size_t(wide.size()));
            ASSERT_EQ(ExtQVariantReader::textScalar(e, '"', cache).toString(), expectEscaped) << length << " " << at;
            ASSERT_EQ(ExtQVariantReader::textScalar(w, 0, cache).toString(), expectWide) << length << " " << at;
            ASSERT_EQ(ExtQVariantReader::rawText(w, cache), expectWide) << length << " " << at;
            ASSERT_EQ(ExtQVariantReader::keyText(e, false, '"', cache), expectEscaped) << length << " " << at;
        }
    }
}

// The one-pass decoder gives what QString::fromUtf8 gives, for well-formed
// text and for every kind of sequence it leaves to Qt.
TEST(DirectReaderTest, Utf8DecodesAsQt)
{
    const char* texts[] = {
        "\xD0\xA1\xD0\xB8\xD0\xB3\xD0\xBD\xD0\xB0\xD0\xBB 1", // Cyrillic
        "\xE2\x82\xAC 5",                                     // three bytes
        "\xC0\xAF",                                           // overlong
        "\xE0\x80\xAF",                                       // overlong, three bytes
        "\xED\xA0\x80",                                       // surrogate
        "\xEF\xBF\xBE",                                       // non-character
        "a\xEF\xBB\xBF",                                      // byte-order mark inside
        "\xF0\x9F\x98\x80",                                   // beyond the plane
        "\xD0",                                               // cut short
        "\xE2\x82",                                           // cut short
        "\x80x",                                              // stray continuation
        "\xFE\xFF",
    };
    ExtQVariantReader::TextCache cache;
    for (const char* t : texts) {
        const std::string_view v(t);
        EXPECT_EQ(ExtQVariantReader::rawText(v, cache), QString::fromUtf8(t)) << t;
    }
}
