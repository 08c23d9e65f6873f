/*
 * Parses short YAML texts and checks the tree that comes out: its kind, key order, scalar types
 * and nesting. Most tests go through readYaml, which gives an ExtQVariant and can report through a
 * flag whether the text was accepted; the JsonTree tests work on the lower tree directly. The
 * later tests write documents to a temporary directory and load them by path, because a zero byte
 * is refused there and the error has to name the file and line. Several expectations pin readings
 * that differ from standard YAML, so a failing case may mean a changed rule of this dialect and
 * not a broken parse.
 */
#include "DocumentTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// Makes an expected value of type QString, so that comparing types tells the text "true" from the
// bool and the empty text from null.
QVariant str(const char* s)
{
    return QVariant(QString::fromUtf8(s));
}

TEST(YamlReaderTest, BlockMapKeepsKeyOrderAndTextValues)
{
    // The CRLF line ends must not reach the values: a carriage return left behind would make the
    // first value "value\r".
    const ExtQVariant doc = readYaml("key: value\r\nkey2: 2\r\n");
    EXPECT_EQ(doc.kind, ExtQVariant::Map);
    EXPECT_EQ(doc.keyOrder, (QStringList{"key", "key2"}));
    EXPECT_EQ(doc.value("key").scalar, str("value"));
    // Numbers stay texts in the text form.
    EXPECT_EQ(doc.value("key2").scalar.userType(), int(QMetaType::QString));
    EXPECT_EQ(doc.value("key2").scalar, str("2"));
}

TEST(YamlReaderTest, SequenceMustBeIndentedUnderItsKey)
{
    const ExtQVariant indented = readYaml("a:\n  - 1\n  - 2\n");
    EXPECT_EQ(indented.value("a").toStringList(), (QStringList{"1", "2"}));

    // A dash at the key's own column belongs to the key's parent.
    const ExtQVariant flat = readYaml("a:\n- 1\n- 2\n");
    // The dash at column 0 turns the whole document into a list of two items, and the key "a" does
    // not survive as a member.
    EXPECT_EQ(flat.kind, ExtQVariant::List);
    EXPECT_EQ(flat.size(), 2);
}

// The expected value carries the type as well as the content: an invalid QVariant for null, a bool
// for true and false, a QString for everything else, numbers included.
struct ScalarCase {
    const char* name;
    const char* text;
    QVariant expected; // value of member a
};

class YamlScalarTest : public ::testing::TestWithParam<ScalarCase> {};

// Each text defines a member "a", sometimes twice or without an end, and only the final value of
// that member is looked at.
TEST_P(YamlScalarTest, MemberValue)
{
    const ScalarCase& c = GetParam();
    const ExtQVariant doc = readYaml(c.text);
    const ExtQVariant& a = doc.value("a");
    EXPECT_EQ(a.kind, ExtQVariant::Scalar);
    // QVariant's == can convert between types before it compares, so the type is checked on its
    // own to keep a bool from passing as the text "true".
    EXPECT_EQ(a.scalar.userType(), c.expected.userType()) << a.scalar.toString().toStdString();
    EXPECT_EQ(a.scalar, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YamlScalarTest,
    ::testing::Values(
        ScalarCase{"TrueWithComment", "a: true # on\n", QVariant(true)},
        ScalarCase{"False", "a: false\n", QVariant(false)},
        ScalarCase{"Tilde", "a: ~\n", QVariant()},
        ScalarCase{"QuotedTildeIsNull", "a: \"~\"\n", QVariant()},
        ScalarCase{"QuotedTrueIsBool", "a: \"true\"\n", QVariant(true)},
        ScalarCase{"PointEndsToken", "a: file.txt\n", str("txt")},
        ScalarCase{"CommaDropsToken", "a: x, y\n", str("y")},
        ScalarCase{"SignedExponent", "a: -1.5e+3\n", str("-1.5e+3")},
        ScalarCase{"DecimalComma", "a: 1,5\n", str("1,5")},
        ScalarCase{"InnerSpaces", "a: three plain words\n", str("three plain words")},
        ScalarCase{"NoSpaceAfterColon", "a:b\n", str("b")},
        ScalarCase{"Unterminated", "a: \"open to the end", str("open to the end")},
        ScalarCase{"EscapedBackslashThenN", "a: \"x\\\\ny\"\n", str("x\\ny")},
        ScalarCase{"Escapes", "a: \"q\\\"r\\rs\\nt\"\n", str("q\"r\rs\nt")},
        ScalarCase{"UnknownEscapeStays", "a: \"C:\\qemp\"\n", str("C:\\qemp")},
        ScalarCase{"TabEscape", "a: \"C:\\temp\"\n", str("C:\temp")},
        ScalarCase{"UnicodeEscape", "a: \"\\u0074rue\"\n", str("true")},
        ScalarCase{"UnicodeEscapeNeedsFourHexDigits", "a: \"\\u12x4\"\n", str("\\u12x4")},
        ScalarCase{"QuotedBlanksKept", "a: \"  x  \"\n", str("  x  ")},
        ScalarCase{"EscapedBlanksKept", "a: \"\\u0020x\\u0020\"\n", str(" x ")},
        ScalarCase{"SingleQuotes", "a: 'it is'\n", str("it is")},
        ScalarCase{"SingleQuotesDoubledQuote", "a: 'it''s'\n", str("it's")},
        ScalarCase{"SingleQuotesBackslashIsText", "a: 'C:\\new\\'\n", str("C:\\new\\")},
        ScalarCase{"SingleQuotesBlanksKept", "a: ' x '\n", str(" x ")},
        ScalarCase{"YamlEscapes", "a: \"\\x41\\0\\e\\/\\_\\N\\ \"\n",
                   QVariant(QString("A") + QChar(0) + QChar(27) + "/" + QChar(0xA0) + QChar(0x85) + " ")},
        ScalarCase{"EscapeBeyondTheBasicPlane", "a: \"\\U0001F600\"\n", QVariant(QString::fromUcs4(U"\U0001F600"))},
        ScalarCase{"EscapedLineBreakJoinsLines", "a: \"ab\\\n   cd\"\n", str("abcd")},
        ScalarCase{"Utf8", "a: \xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd\n", str("\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd")},
        ScalarCase{"EmptyQuoted", "a: \"\"\n", str("")},
        ScalarCase{"RepeatedKeyLastWins", "a: 1\na: 2\n", str("2")},
        ScalarCase{"InvalidUtf8IsReplaced", "a: e\xf8\xf8z\n", str("e\xef\xbf\xbd\xef\xbf\xbdz")}),
    [](const ::testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

// Covers the empty list and the empty map as well, whose kind must be kept although they have no
// items that could show it.
TEST(YamlReaderTest, FlowForms)
{
    const ExtQVariant doc = readYaml("a: [x, y]\nb: []\nc: {}\nd: {p: 1, q: two}\ne: [[1, 2]]\n");
    EXPECT_EQ(doc.value("a").toStringList(), (QStringList{"x", "y"}));
    EXPECT_EQ(doc.value("b").kind, ExtQVariant::List);
    EXPECT_EQ(doc.value("b").size(), 0);
    EXPECT_EQ(doc.value("c").kind, ExtQVariant::Map);
    EXPECT_TRUE(doc.value("c").memberMap.isEmpty());
    EXPECT_EQ(doc.value("d").keyOrder, (QStringList{"p", "q"}));
    EXPECT_EQ(doc.value("d").value("q").scalar, str("two"));
    // Two brackets in a row: a list inside a list.
    ASSERT_EQ(doc.value("e").size(), 1);
    // The size check before this keeps the index valid. The single outer item must itself be the
    // list of 1 and 2, not two items merged into the outer list.
    EXPECT_EQ(doc.value("e").itemList[0].toStringList(), (QStringList{"1", "2"}));
}

// The shape of a document in one line: maps in key order, lists, scalar texts.
std::string shape(const ExtQVariant& node)
{
    // Recurses through the tree, adding to out behind an opening bracket. A size above 1 means
    // something already follows that bracket, so a comma is due: {a: [1, 2]} gives "{a:[1,2]}".
    // Texts are written without quotes, so a comma inside an item looks the same as a separator.
    std::string out;
    if (node.kind == ExtQVariant::Map) {
        out += '{';
        // Walks keyOrder and looks up each value, so the result shows the order of the text and
        // not that of the member container.
        for (const QString& key : node.keyOrder)
            out += (out.size() > 1 ? "," : "") + key.toStdString() + ':' + shape(node.value(key));
        return out + '}';
    }
    if (node.kind == ExtQVariant::List) {
        out += '[';
        for (const ExtQVariant& item : node.itemList)
            out += (out.size() > 1 ? "," : "") + shape(item);
        return out + ']';
    }
    // Null is written as "~" and an empty text as nothing, which is why a list ending in "" is
    // expected to end in ",]".
    return node.scalar.isValid() ? node.scalarText().toStdString() : "~";
}

// Pairs a text with the one-line form that shape() must give for its tree.
struct NestedFlowCase {
    const char* text;
    const char* shape;
};

// Serves two groups of cases, one for nesting and one for the forms of scalar items; both run
// through the same test body.
class YamlNestedFlowTest : public ::testing::TestWithParam<NestedFlowCase> {};

// Brackets that follow each other directly nest, as YAML says: no bracket of
// a run is lost, nor the items after it.
TEST_P(YamlNestedFlowTest, ReadsEveryLevel)
{
    // The flag separates a text that was refused from one that was read to the wrong tree.
    bool ok = false;
    const ExtQVariant doc = readYaml(GetParam().text, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(shape(doc), GetParam().shape) << GetParam().text;
}

// Cases with a key after the brackets check that the closing brackets lead back to the right
// level: in "c: [[]]\nd: 1" the key d must join c in the root map. No name generator is given, so
// the tests are numbered by position, and a case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlNestedFlowTest,
    ::testing::Values(NestedFlowCase{"a: [[1, 2], [3]]\n", "{a:[[1,2],[3]]}"},
                      NestedFlowCase{"b: [[[5]]]\n", "{b:[[[5]]]}"},
                      NestedFlowCase{"c: [[]]\nd: 1\n", "{c:[[]],d:1}"},
                      NestedFlowCase{"e: [[1], 2, [3, [4]]]\n", "{e:[[1],2,[3,[4]]]}"},
                      NestedFlowCase{"f: [[{x: [1, 2]}], {y: [[3]]}]\n", "{f:[[{x:[1,2]}],{y:[[3]]}]}"},
                      NestedFlowCase{"g: {a: {b: 1}}\n", "{g:{a:{b:1}}}"},
                      NestedFlowCase{"h: {a: [[1, 2]], b: {c: [3]}}\n", "{h:{a:[[1,2]],b:{c:[3]}}}"},
                      NestedFlowCase{"[[1, 2], [3, 4]]", "[[1,2],[3,4]]"},
                      NestedFlowCase{"- [[1]]\n- [2]\n", "[[[1]],[2]]"},
                      NestedFlowCase{"rows: [[a, 1], [b, 2]]\nnext: x\n", "{rows:[[a,1],[b,2]],next:x}"},
                      NestedFlowCase{"fields:\n  - [[p, q], [r]]\n  - [s]\n", "{fields:[[[p,q],[r]],[s]]}"},
                      NestedFlowCase{"i: {a: [1], b: 2}\nj: 3\n", "{i:{a:[1],b:2},j:3}"},
                      NestedFlowCase{"k: [{a: [1], b: [2]}, [3]]\n", "{k:[{a:[1],b:[2]},[3]]}"},
                      NestedFlowCase{"{a: [x], b: {c: [y]}, d: z}", "{a:[x],b:{c:[y]},d:z}"}));

// Scalar items of a flow list in every form an item takes: plain, quoted,
// with blanks, commas and brackets inside, next to nested collections.
INSTANTIATE_TEST_SUITE_P(
    ScalarItems, YamlNestedFlowTest,
    ::testing::Values(NestedFlowCase{"r: [a, \"b, ]c\", 'd', e]\n", "{r:[a,b, ]c,d,e]}"},
                      NestedFlowCase{"r: [1,5, 0.5, -2, x]\n", "{r:[1,5,0.5,-2,x]}"},
                      NestedFlowCase{"r: [ a ,b,\"q\\\"t\" ]\n", "{r:[a,b,q\"t]}"},
                      NestedFlowCase{"r: [\"x\" , 'y' ]\n", "{r:[x,y]}"},
                      NestedFlowCase{"r: [a, [b, c], d, e]\nn: 1\n", "{r:[a,[b,c],d,e],n:1}"},
                      NestedFlowCase{"r: [a, {b: c}, d]\n", "{r:[a,{b:c},d]}"},
                      NestedFlowCase{"r: [a, b] # note\nn: [c]\n", "{r:[a,b],n:[c]}"},
                      NestedFlowCase{"r: [a,\n  b,\n  c]\n", "{r:[a,b,c]}"},
                      NestedFlowCase{"r: [~, true, Сигнал 1, \"\"]\n", "{r:[~,true,Сигнал 1,]}"},
                      // a dash and a blank start no item inside brackets
                      NestedFlowCase{"r: [a, - b, c]\n", "{r:[a,~]}"},
                      NestedFlowCase{"- [x, \"y\"]\n- [z, w]\n", "[[x,y],[z,w]]"}));

TEST(YamlReaderTest, FlowMapsInsideFlowListAndNestedLists)
{
    const ExtQVariant doc = readYaml("f: [{a: 1}, {b: 2}]\ng: [1, [2, 3]]\n");
    const ExtQVariant& f = doc.value("f");
    // ASSERT and not EXPECT, because the lines below index into the list and must not run when it
    // is shorter.
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f.itemList[0].value("a").scalar, str("1"));
    EXPECT_EQ(f.itemList[1].value("b").scalar, str("2"));
    const ExtQVariant& g = doc.value("g");
    ASSERT_EQ(g.size(), 2);
    EXPECT_EQ(g.itemList[1].toStringList(), (QStringList{"2", "3"}));
}

TEST(YamlReaderTest, PlainWordIsScalarDocument)
{
    // With no key, dash or bracket, the root is a bare scalar and neither a map nor a list.
    const ExtQVariant doc = readYaml("word");
    EXPECT_EQ(doc.kind, ExtQVariant::Scalar);
    EXPECT_EQ(doc.scalar, str("word"));
}

TEST(YamlReaderTest, ByteOrderMarkBeforeFirstKeyIsDropped)
{
    // A mark that was kept would become part of the first key, and a lookup of "name" would miss
    // it. In the second text the mark stands alone on its line and must not produce a key of its
    // own.
    const ExtQVariant doc = readYaml("\xef\xbb\xbfname: x\nother: y\n");
    EXPECT_EQ(doc.keyOrder, (QStringList{"name", "other"}));
    const ExtQVariant lineMark = readYaml("\xef\xbb\xbf\nname: x\n");
    EXPECT_EQ(lineMark.keyOrder, (QStringList{"name"}));
}

TEST(YamlReaderTest, RepeatedKeyIsOneMemberInKeyOrderOnce)
{
    // The last value wins but the first position stays: a takes the value 2 and is still written
    // before b.
    const ExtQVariant doc = readYaml("a: 1\nb: 0\na: 2\n");
    EXPECT_EQ(doc.keyOrder, (QStringList{"a", "b"}));
    EXPECT_EQ(yamlText(doc), QString("{a: 2, b: 0}"));
}

TEST(YamlReaderTest, NestedBlocksAndListsOfMaps)
{
    // The reader has to climb back out of nested levels: "after" at column 2 ends the list and
    // returns to the map of "top", and "last" at column 0 ends that map too.
    const ExtQVariant doc = readYaml("top:\n"
                                     "  name: dev1\n"
                                     "  items:\n"
                                     "    - a: 1\n"
                                     "      b: 2\n"
                                     "    - \n"
                                     "      c: 3\n"
                                     "  after: z\n"
                                     "last: q\n");
    const ExtQVariant& top = doc.value("top");
    EXPECT_EQ(top.keyOrder, (QStringList{"name", "items", "after"}));
    const ExtQVariant& items = top.value("items");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.itemList[0].keyOrder, (QStringList{"a", "b"}));
    // The second dash has nothing after it on its line, so the item gets its content from the
    // deeper key on the next line.
    EXPECT_EQ(items.itemList[1].value("c").scalar, str("3"));
    EXPECT_EQ(top.value("after").scalar, str("z"));
    EXPECT_EQ(doc.value("last").scalar, str("q"));
}

TEST(JsonTreeTest, LookupsAndScalarRule)
{
    // parseText receives a pointer without a length, so the end has to be marked in the bytes
    // themselves; two zero bytes are put behind the text.
    QByteArray text("a: 1\nb: text\n");
    text.append('\0');
    text.append('\0');
    JsonTree tree;
    ASSERT_TRUE(tree.parseText(text.constData()));
    // Compares addresses: a lookup of an absent key returns the one shared null tree and adds
    // nothing, so the member count stays at 2.
    EXPECT_EQ(&tree.value("missing"), &JsonTree::nullTree());
    EXPECT_EQ(tree.members.size(), 2u);
    // Static storage lets the key's bytes outlive the tree, whatever the tree does with the
    // pointer.
    static const char name[] = "new";
    JsonTree& inserted = tree[name];
    EXPECT_EQ(tree.members.size(), 3u);
    // Inserting through operator[] adds the member but leaves keyOrder alone, so code that walks
    // keyOrder will not meet the new member.
    EXPECT_EQ(tree.keyOrder.size(), 2u);
    EXPECT_EQ(inserted.marker, 'Z');

    // The length includes the blank, and only an exact match counts as a bool: "true " is marked
    // 'S' as text, "true" is marked 'T'.
    JsonTree spaced("true ", 5);
    EXPECT_EQ(spaced.marker, 'S');
    EXPECT_EQ(JsonTree("true", 4).marker, 'T');
    EXPECT_EQ(JsonTree("~", 1).marker, 'Z');
}

TEST(JsonTreeTest, NumberAccessors)
{
    struct Case {
        const char* text;
        int32_t i32;
        uint32_t u32;
        uint64_t u64;
    };
    // Values outside the target's range wrap to its low bits: 18446744073709551615 is 64 one-bits,
    // which gives -1 as int32_t. Reading stops at the first character that is not part of the
    // number, so "12abc" gives 12.
    const Case cases[] = {
        {"42", 42, 42u, 42u},
        {"-1", -1, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
        {"18446744073709551615", -1, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
        {"12abc", 12, 12u, 12u},
    };
    for (const Case& c : cases) {
        JsonTree t(c.text, int(std::strlen(c.text)));
        EXPECT_EQ(t.toInt32(), c.i32) << c.text;
        EXPECT_EQ(t.toUInt32(), c.u32) << c.text;
        EXPECT_EQ(t.toUInt64(), c.u64) << c.text;
    }
    // A text that is no number still makes get() return true, but the target keeps its 7. An empty
    // text and a default tree return false, so the result alone does not prove that a number was
    // stored.
    JsonTree notNumber("abc", 3);
    int32_t keep = 7;
    EXPECT_TRUE(notNumber.get(keep));
    EXPECT_EQ(keep, 7);
    JsonTree empty("", 0);
    EXPECT_FALSE(empty.get(keep));
    EXPECT_FALSE(JsonTree().get(keep));

    // The marker selects which field is read. A 'D' tree is cut toward zero when taken as an
    // integer, -3.9 to -3, and is written with six decimals.
    JsonTree d;
    d.marker = 'D';
    d.number = -3.9;
    EXPECT_EQ(d.toInt32(), -3);
    EXPECT_EQ(d.scalarText(), "-3.900000");
    JsonTree i;
    i.marker = 'I';
    // One bit above 32 bits plus 5: toInt32 and scalarText see only the low half and give 5, while
    // toUInt64 keeps the whole value.
    i.integer = 0x100000005LL;
    EXPECT_EQ(i.toInt32(), 5);
    EXPECT_EQ(i.toUInt64(), 0x100000005ULL);
    EXPECT_EQ(i.scalarText(), "5");
    EXPECT_EQ(JsonTree("true", 4).scalarText(), "1");
    EXPECT_EQ(JsonTree("false", 5).scalarText(), "0");
}

TEST(JsonTreeTest, ToDoubleReadsCommaAsPoint)
{
    struct Case {
        const char* text;
        double value;
    };
    // The first comma acts as the decimal point and a second one ends the number, so "1,2,3" gives
    // 1.2. Text without a leading number gives 0, and true gives 1.
    const Case cases[] = {
        {"12,5", 12.5}, {"12.5", 12.5}, {" 7", 7}, {"1e3", 1000}, {"-0,25x", -0.25}, {"1,2,3", 1.2},
        {"abc", 0}, {"", 0}, {"true", 1}, {"false", 0}, {"~", 0},
    };
    // The same under a locale whose decimal separator is a comma, where the
    // system has one.
    for (const char* locale : {"C", "de_DE.UTF-8", "ru_RU.UTF-8"}) {
        // setlocale returns null when the system lacks the locale; that round is skipped, so the
        // comma locales are tested only where they are installed.
        if (!std::setlocale(LC_NUMERIC, locale))
            continue;
        for (const Case& c : cases)
            EXPECT_EQ(JsonTree(c.text, int(std::strlen(c.text))).toDouble(), c.value) << c.text << " " << locale;
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_NUMERIC, "C");
    JsonTree d;
    d.marker = 'D';
    d.number = -3.9;
    EXPECT_EQ(d.toDouble(), -3.9);
    JsonTree i;
    i.marker = 'I';
    i.integer = -5;
    EXPECT_EQ(i.toDouble(), -5.0);
    JsonTree list;
    // A tree that holds no scalar converts to zero.
    list.kind = 1;
    EXPECT_EQ(list.toDouble(), 0.0);
}

TEST(YamlReaderTest, OddBracketsDoNotBreakTheReader)
{
    // Forms no writer produces: the reader must still give a tree.
    const char* texts[] = {"{a: 1, {b: 2}}", "a: 1\n{", "}}}]]]", "[[[[", "a: [1, 2}\nb: ]3",
                           "- - - x", "a: {b: [c, {d: e}]}", ",,,:::", "\"", "'", "-", "a:", "#",
                           ": : :", "[{", "{[", "- [\n- {\n"};
    for (const char* t : texts) {
        // Reset for each text, so that success on an earlier one cannot hide a failure. Only
        // acceptance is checked here; the shape of the resulting tree is left open.
        bool ok = false;
        readYaml(t, &ok);
        EXPECT_TRUE(ok) << t;
    }
}

TEST(YamlReaderTest, NestingDeeperThanLimitFails)
{
    // Each "- " opens one more level.
    QByteArray fine;
    // One dash fewer than the limit, because the final "x" needs a level as well; this is expected
    // to be accepted.
    for (int i = 0; i < JsonTree::MaxDepth - 1; ++i)
        fine.append("- ");
    fine.append("x");
    bool ok = false;
    ExtQVariant doc = readYaml(fine, &ok);
    EXPECT_TRUE(ok);

    QByteArray deep;
    // Far past the limit: the reader must return a failure instead of recursing until the stack is
    // exhausted.
    for (int i = 0; i < 200000; ++i)
        deep.append("- ");
    deep.append("x");
    readYaml(deep, &ok);
    EXPECT_FALSE(ok);

    // Two ways to nest brackets: here they follow each other directly, while in the other text an
    // item stands before each inner bracket. Both have to run into the limit.
    QByteArray brackets(100000, '[');
    readYaml("a: " + QByteArray("[x, ").repeated(100000), &ok);
    EXPECT_FALSE(ok);
    readYaml(brackets, &ok);
    EXPECT_FALSE(ok);

    // The first bracket makes the document a list; each further one opens a
    // level, and the scalar item takes one more.
    const int most = JsonTree::MaxDepth;
    // The exact edge: MaxDepth brackets are accepted, and one more, tried at the end of the test,
    // is refused.
    doc = readYaml(QByteArray(most, '[') + "x" + QByteArray(most, ']'), &ok);
    EXPECT_TRUE(ok);
    const ExtQVariant* inner = &doc;
    // Goes down from the outermost list to the innermost: with a limit of 3, "[[[x]]]" takes two
    // steps to reach [x]. The size condition stops the walk before it indexes into an empty list
    // if the tree is flatter than expected.
    for (int i = 1; i < most && inner->size() == 1; ++i)
        inner = &inner->itemList[0];
    EXPECT_EQ(inner->toStringList(), QStringList{"x"});
    readYaml(QByteArray(most + 1, '[') + "x" + QByteArray(most + 1, ']'), &ok);
    EXPECT_FALSE(ok);
}

} // namespace

namespace {

// Lists that grow while the reader still points at their items (found by
// fuzzing; caught under AddressSanitizer).
TEST(YamlReaderTest, GrowingListsKeepReaderPointersValid)
{
    // The path is joined from adjacent string literals, so SCADA_TEST_DATA_DIR has to expand to a
    // literal. A missing fixture ends the test here instead of passing on an empty text.
    QFile fixture(QStringLiteral(SCADA_TEST_DATA_DIR "/yaml-stale-list-item.yaml"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    bool ok = false;
    readYaml(fixture.readAll(), &ok);
    EXPECT_TRUE(ok);

    // Irregular items sit between the ordinary ones while the list grows. Only acceptance is
    // checked, so a stale pointer that does no visible harm will show only under a memory checker.
    const char* texts[] = {"[- , x, y, z, w]\nnext: 1\n", "[{a: 1, {b: 2}, {c: 3}, {d: 4}, {e: 5}]",
                           "[[1, {a: 1, b: 2, c: 3}, {x: 1}, {y: 2}, {z: 3}]]"};
    for (const char* t : texts) {
        readYaml(t, &ok);
        EXPECT_TRUE(ok) << t;
    }
    // A regular list of the same length is checked by content, down to the last item added.
    const ExtQVariant doc = readYaml("[{a: 1}, {b: 2}, {c: 3}, {d: 4}, {e: 5}]");
    ASSERT_EQ(doc.size(), 5);
    EXPECT_EQ(doc.itemList[4].value("e").scalar, QVariant(QString("5")));
}

} // namespace

namespace {

// A text indented with steps other than two spaces, and the same document
// written with two-space steps: both must read as one tree.
struct IndentCase {
    const char* name;
    const char* text;
    const char* twoSpace;
};

class YamlIndentTest : public ::testing::TestWithParam<IndentCase> {};

// The reference comes from the same reader, so a case only states that both layouts agree; what
// the two-space layout itself means is pinned by other tests.
TEST_P(YamlIndentTest, ReadsLikeTwoSpaceSteps)
{
    const IndentCase& c = GetParam();
    const ExtQVariant expected = readYaml(c.twoSpace);
    const ExtQVariant doc = readYaml(c.text);
    EXPECT_EQ(doc, expected) << "read:\n" << yamlText(doc).toStdString() << "\nexpected:\n"
                             << yamlText(expected).toStdString();
    // The written form is compared as well, so a difference that == does not count would still
    // fail.
    EXPECT_EQ(yamlText(doc), yamlText(expected));
}

// What matters is whether a line is deeper than, level with or left of the keys above it, not the
// number of spaces. In "a:\n    b:\n    c: 1" both b and c stand at column 4, so c is a sibling of
// b and b stays empty. After "-   a: 1" the item's map starts at column 4, where the following b
// joins it. In OneSpaceUnderItemKey, b at column 3 is under a, and d at column 2 returns to a's
// level.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlIndentTest,
    ::testing::Values(
        IndentCase{"OneSpaceMap", "a:\n b: 1\n c: 2\nd: 3\n", "a:\n  b: 1\n  c: 2\nd: 3\n"},
        IndentCase{"OneSpaceNested", "a:\n b:\n  c: 1\n  e: 4\n d: 2\nf: 5\n",
                   "a:\n  b:\n    c: 1\n    e: 4\n  d: 2\nf: 5\n"},
        IndentCase{"ThreeSpaces", "a:\n   b:\n      c: 1\n   d: 2\n", "a:\n  b:\n    c: 1\n  d: 2\n"},
        IndentCase{"FourSpaces", "a:\n    b: 1\n    c:\n        - x\n        - y\nd: 3\n",
                   "a:\n  b: 1\n  c:\n    - x\n    - y\nd: 3\n"},
        IndentCase{"OneSpaceList", "a:\n - x\n - y\nb: 1\n", "a:\n  - x\n  - y\nb: 1\n"},
        IndentCase{"KeyWithoutValueBeforeSibling", "a:\n    b:\n    c: 1\n", "a:\n  b:\n  c: 1\n"},
        IndentCase{"WideDashKeepsItemTogether", "-   a: 1\n    b: 2\n-   a: 3\n    b: 4\n",
                   "- a: 1\n  b: 2\n- a: 3\n  b: 4\n"},
        IndentCase{"FourSpaceItemsUnderKey",
                   "list:\n    -   name: p\n        size: 2\n    -   name: q\n        size: 3\nend: 1\n",
                   "list:\n  - name: p\n    size: 2\n  - name: q\n    size: 3\nend: 1\n"},
        IndentCase{"OneSpaceUnderItemKey", "- a:\n   b: 1\n   c: 2\n  d: 3\n", "- a:\n    b: 1\n    c: 2\n  d: 3\n"},
        IndentCase{"MixedStepsCrLf", "top:\r\n mid:\r\n    low: 1\r\n other: 2\r\n",
                   "top:\r\n  mid:\r\n    low: 1\r\n  other: 2\r\n"}),
    [](const ::testing::TestParamInfo<IndentCase>& info) { return std::string(info.param.name); });

// Two-space documents keep their reading, including the forms that only the
// two-space rules give meaning to.
TEST(YamlReaderTest, TwoSpaceDocumentsReadAsBefore)
{
    const ExtQVariant doc = readYaml("a:\n  - b: 1\n    c: [1, 2]\n  - \n    d: x\ne: {f: 1}\n");
    // The expected text also depends on the writer: it ends lines with CRLF although the input
    // used LF, and it puts the one-member map {d: x} on the line of its dash.
    EXPECT_EQ(yamlText(doc), QString("a: \r\n  - \r\n    b: 1\r\n    c: [1, 2]\r\n  - {d: x}\r\ne: {f: 1}\r\n"));
    // A dash at the key's own column still belongs to the key's parent.
    EXPECT_EQ(readYaml("a:\n- 1\n").kind, ExtQVariant::List);
}

// A new fixture object is made for each test, so every test gets its own directory, which is
// removed with its files when the test ends.
class YamlLoadTest : public ::testing::Test
{
protected:
    // The file is closed and flushed when it goes out of scope, before the caller loads the path.
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

// The reader stops at a zero byte: a document that holds one is refused,
// naming the line, instead of being read up to it (a later save would drop
// the rest).
TEST_F(YamlLoadTest, NulByteIsAnErrorNamingItsLine)
{
    const struct {
        QByteArray text;
        int line;
    } cases[] = {
        {QByteArray("a: 1\r\nb: 2\r\nc: x\0y\r\nd: 4\r\n", 25), 3},
        {QByteArray("\0a: 1\n", 6), 1},
        {QByteArray("a: 1\nb: 2\n\0", 11), 3},
    };
    for (const auto& c : cases) {
        const QString path = write(QStringLiteral("doc.yaml"), c.text);
        ExtQVariant doc;
        // Filled beforehand to show that a failed load empties the document and does not leave the
        // old members in place.
        doc["kept"] = "no";
        QString error;
        EXPECT_FALSE(doc.load(path, ExtQVariant::BySuffix, &error)) << c.line;
        EXPECT_TRUE(error.contains(QStringLiteral("line %1:").arg(c.line))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("NUL"))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(doc.isEmpty());
    }
}

TEST_F(YamlLoadTest, ZeroBytesOfBinaryDocumentsAreData)
{
    // The refusal of zero bytes applies to the text form; the .ubjson suffix selects a binary
    // form, where they can be ordinary content.
    ExtQVariant doc;
    doc["a"] = 1;
    doc["b"] = "x";
    const QString path = dir.filePath(QStringLiteral("doc.ubjson"));
    ASSERT_TRUE(doc.save(path));
    ExtQVariant back;
    QString error;
    EXPECT_TRUE(back.load(path, ExtQVariant::BySuffix, &error)) << error.toStdString();
    EXPECT_EQ(back.value("b").scalar.toString(), QString("x"));
}

TEST(JsonTreeTest, ZeroByteLine)
{
    // Lines count from 1, and 0 means no zero byte within the given length. The terminator of
    // "abc\ndef" lies outside its 7 bytes and is not found, while in "a\n\nb\0" two line breaks
    // come before the zero, which gives 3.
    EXPECT_EQ(JsonTree::zeroByteLine("abc\ndef", 7), 0);
    EXPECT_EQ(JsonTree::zeroByteLine("a\n\nb\0", 5), 3);
    EXPECT_EQ(JsonTree::zeroByteLine("\0", 1), 1);
    EXPECT_EQ(JsonTree::zeroByteLine("", 0), 0);
}

} // namespace
