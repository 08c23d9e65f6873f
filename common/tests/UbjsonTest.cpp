/*
 * Checks the binary JSON form in both directions. For writing, an ExtQVariant goes through
 * ubjson() and its bytes are compared with arrays spelled out by b(). For reading, bytes pass
 * through a MemoryStream and a BinaryStream into a JsonTree, which assignFromJsonTree turns back
 * into an ExtQVariant; several tests join both halves into a round trip. Numbers and long lengths
 * are big-endian unless a test asks otherwise, and a string's length counts its closing zero byte.
 */
#include "BinaryStream.h"
#include "DocumentTestUtil.h"
#include "MemoryStream.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace {

// Writes into memory and returns the bytes, which outlive the local buffer.
QByteArray ubjson(const ExtQVariant& node, QDataStream::ByteOrder order = QDataStream::BigEndian)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    node.writeToDevice(&buffer, ExtQVariant::Ubjson, order);
    return buffer.data();
}

// Sets the hint that picks the written type. As the cases below show: 1 is bool, 2 byte, 3 int16,
// 4 int, 5 int64, 6 text, 7 float and 8 double.
ExtQVariant hinted(const QVariant& value, int hint)
{
    ExtQVariant node(value);
    node.valueHint = hint;
    return node;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores only.
struct ScalarCase {
    const char* name;
    ExtQVariant node;
    QByteArray bytes;
};

class UbjsonScalarTest : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(UbjsonScalarTest, Encoding)
{
    // Compared as hex text, so that a failure prints readable bytes.
    EXPECT_EQ(ubjson(GetParam().node).toHex(' '), GetParam().bytes.toHex(' '));
}

// Takes int values so that 0xFF and letters can stand in one list without narrowing errors; the
// cast keeps the low eight bits.
QByteArray b(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int x : bytes)
        out.append(char(x));
    return out;
}

// Without a hint, numbers and numeric texts go out as doubles: 5 is 1.25 * 2^2, so its first bytes
// are 0x40 0x14. Integer hints cut to their width, 0x12345 to 0x2345. Hint 5 still picks the
// 32-bit form when the value fits, as for -2, and the 64-bit form for 0x123456789. "abc" has
// length 4 because of its zero byte. A null string or invalid value is written as null, but as
// false with the bool hint, while an empty string stays a string of length 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UbjsonScalarTest,
    ::testing::Values(
        ScalarCase{"NumberNoHint", ExtQVariant(5), b({'D', 0x40, 0x14, 0, 0, 0, 0, 0, 0})},
        ScalarCase{"Int", hinted(5, 4), b({'I', 0, 0, 0, 5})},
        ScalarCase{"Int16", hinted(5, 3), b({'i', 0, 5})},
        ScalarCase{"Int16LowBits", hinted(0x12345, 3), b({'i', 0x23, 0x45})},
        ScalarCase{"Byte", hinted(5, 2), b({'B', 5})},
        ScalarCase{"ByteMinusOne", hinted(-1, 2), b({'B', 0xFF})},
        ScalarCase{"Float", hinted(1.5, 7), b({'d', 0x3F, 0xC0, 0, 0})},
        ScalarCase{"DoubleFromText", hinted(QString("2"), 8), b({'D', 0x40, 0, 0, 0, 0, 0, 0, 0})},
        ScalarCase{"Int64Small", hinted(qlonglong(-2), 5), b({'I', 0xFF, 0xFF, 0xFF, 0xFE})},
        ScalarCase{"Int64Wide", hinted(qlonglong(0x123456789LL), 5), b({'L', 0, 0, 0, 1, 0x23, 0x45, 0x67, 0x89})},
        ScalarCase{"WideNoHint", ExtQVariant(QVariant(qlonglong(1) << 60)), b({'L', 0x10, 0, 0, 0, 0, 0, 0, 0})},
        ScalarCase{"IntTruncatedToInt", hinted(qlonglong(0x100000001LL), 4), b({'I', 0, 0, 0, 1})},
        ScalarCase{"Text", ExtQVariant("abc"), b({'s', 4, 'a', 'b', 'c', 0})},
        ScalarCase{"NumericText", ExtQVariant("42"), b({'D', 0x40, 0x45, 0, 0, 0, 0, 0, 0})},
        ScalarCase{"NumericTextAsString", hinted(QString("42"), 6), b({'s', 3, '4', '2', 0})},
        ScalarCase{"NullString", ExtQVariant(QString()), b({'Z'})},
        ScalarCase{"NullStringBoolHint", hinted(QString(), 1), b({'F'})},
        ScalarCase{"Invalid", ExtQVariant(), b({'Z'})},
        ScalarCase{"InvalidBoolHint", hinted(QVariant(), 1), b({'F'})},
        ScalarCase{"InvalidIntHint", hinted(QVariant(), 4), b({'Z'})},
        ScalarCase{"NullStringTextHint", hinted(QString(), 6), b({'Z'})},
        ScalarCase{"EmptyString", ExtQVariant(""), b({'s', 1, 0})},
        ScalarCase{"True", ExtQVariant(true), b({'T'})},
        ScalarCase{"BoolHintOnText", hinted(QString("abc"), 1), b({'T'})},
        ScalarCase{"UnknownHintIsText", hinted(5, 42), b({'s', 2, '5', 0})}),
    [](const ::testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

TEST(UbjsonTest, StringAndContainerLengthForms)
{
    // The one-byte length goes up to 253. With the zero byte, 252 letters make 253 and still fit;
    // 253 letters make 254 and need the four-byte form with the capital marker.
    const QByteArray s252 = ubjson(ExtQVariant(QString(252, 'x')));
    EXPECT_EQ(s252.left(2), b({'s', 253}));
    EXPECT_EQ(s252.size(), 2 + 253);
    const QByteArray s253 = ubjson(ExtQVariant(QString(253, 'x')));
    EXPECT_EQ(s253.left(5), b({'S', 0, 0, 0, 254}));
    EXPECT_EQ(s253.size(), 5 + 254);

    // Containers change form at the same limit, but there the number counts items: 253 fit the
    // short form and one more does not.
    ExtQVariant list;
    for (int i = 0; i < 253; ++i)
        list.append(ExtQVariant(true));
    EXPECT_EQ(ubjson(list).left(2), b({'a', 253}));
    list.append(ExtQVariant(true));
    EXPECT_EQ(ubjson(list).left(5), b({'A', 0, 0, 0, 254}));

    ExtQVariant map;
    // The keys k0 to k253 are all different, so the map has 254 members.
    for (int i = 0; i < 254; ++i)
        map[QString("k%1").arg(i)] = true;
    EXPECT_EQ(ubjson(map).left(5), b({'O', 0, 0, 0, 254}));
}

TEST(UbjsonTest, KeysAreAlwaysStrings)
{
    ExtQVariant map;
    map["1"] = true;
    EXPECT_EQ(ubjson(map), b({'o', 1, 's', 2, '1', 0, 'T'}));
    // A value "42" without a hint would become a number, but a key must stay a string, even with
    // the hint that makes values integers.
    map.keyHint = 4;
    EXPECT_EQ(ubjson(map), b({'o', 1, 's', 2, '1', 0, 'T'}));
    // The key "1" and the key "1.0" stay two members.
    map["1.0"] = false;
    ExtQVariant back;
    // A named copy is needed because the stream works on mutable pointers into these bytes, which
    // must stay alive while it reads.
    QByteArray bytes = ubjson(map);
    MemoryStream memory(bytes.data(), bytes.data() + bytes.size());
    BinaryStream in(&memory, 7);
    JsonTree tree;
    ASSERT_TRUE(tree.parseUbjson(in));
    back.assignFromJsonTree(tree);
    EXPECT_EQ(back.keyOrder, (QStringList{"1", "1.0"}));
}

TEST(UbjsonTest, CountEqualsMembersWritten)
{
    ExtQVariant map;
    map["a"] = 1;
    map["b"] = 2;
    // The key order now lists "a" twice and a "ghost" without a member, while "hidden" below is a
    // member without a place in the order. Only "a", "b" and "odd" may be written, so the count
    // must be 3.
    map.keyOrder << "a" << "ghost";
    map.makeMap().insert("hidden", ExtQVariant(3));
    ExtQVariant odd;
    odd.setKind(5);
    map["odd"] = odd;
    const QByteArray bytes = ubjson(map);
    EXPECT_EQ(bytes.left(2), b({'o', 3}));
    EXPECT_EQ(bytes.right(1), b({'Z'})); // the member of unknown kind is null
    ExtQVariant back;
    QByteArray copy = bytes;
    MemoryStream memory(copy.data(), copy.data() + copy.size());
    BinaryStream in(&memory, 7);
    JsonTree tree;
    tree.parseUbjson(in);
    back.assignFromJsonTree(tree);
    EXPECT_EQ(back.keyOrder, (QStringList{"a", "b", "odd"}));
    // With a count that is too low, bytes would be left over here; the reader has to end exactly
    // at the last member.
    EXPECT_EQ(memory.bytesLeft(), 0);
}

TEST(UbjsonTest, LittleEndianStream)
{
    // The byte order applies to the number behind the marker: 5 is written with its low byte
    // first.
    EXPECT_EQ(ubjson(hinted(5, 4), QDataStream::LittleEndian), b({'I', 5, 0, 0, 0}));
}

// Reads one value from the bytes. The stream is kept in a static pointer so that it can be handed
// out through keep; the next call deletes it, so such a pointer is good only until then, and the
// bytes must live as long.
JsonTree readBytes(QByteArray& bytes, bool* ok = nullptr, MemoryStream** keep = nullptr)
{
    static MemoryStream* memory = nullptr;
    delete memory;
    memory = new MemoryStream(bytes.data(), bytes.data() + bytes.size());
    BinaryStream in(memory, 7);
    JsonTree tree;
    const bool parsed = tree.parseUbjson(in);
    if (ok)
        *ok = parsed;
    if (keep)
        *keep = memory;
    return tree;
}

TEST(UbjsonReaderTest, Scalars)
{
    // A list of nine values: byte -1, int16 0x8000 as -32768, int -2, float 1.5, true, false,
    // null, "hi" with length 3, and the lowest 64-bit integer.
    QByteArray bytes = b({'a', 9, 'B', 0xFF, 'i', 0x80, 0, 'I', 0xFF, 0xFF, 0xFF, 0xFE, 'd', 0x3F, 0xC0, 0, 0, 'T',
                          'F', 'Z', 's', 3, 'h', 'i', 0, 'L', 0x80, 0, 0, 0, 0, 0, 0, 0});
    JsonTree tree = readBytes(bytes);
    ASSERT_EQ(tree.kind, 1);
    ASSERT_EQ(tree.items.size(), 9u);
    EXPECT_EQ(tree.items[0].integer, -1);
    // The reader widens: a byte comes back with the int marker and, below, a float with the double
    // marker. The narrow type is not kept.
    EXPECT_EQ(tree.items[0].marker, 'I');
    EXPECT_EQ(tree.items[1].integer, -32768);
    EXPECT_EQ(tree.items[2].integer, -2);
    EXPECT_EQ(tree.items[3].marker, 'D');
    EXPECT_EQ(tree.items[3].number, 1.5);
    EXPECT_EQ(tree.items[4].marker, 'T');
    EXPECT_EQ(tree.items[5].marker, 'F');
    EXPECT_EQ(tree.items[6].marker, 'Z');
    EXPECT_EQ(tree.items[7].text, "hi");
    EXPECT_EQ(tree.items[8].integer, std::numeric_limits<int64_t>::min());

    ExtQVariant doc;
    doc.assignFromJsonTree(tree);
    EXPECT_EQ(doc.itemList[0].scalar, QVariant(-1));
    // This value doesn't fit an int, so it has to stay a 64-bit type in the document.
    EXPECT_EQ(doc.itemList[8].scalar.userType(), int(QMetaType::LongLong));
    EXPECT_EQ(doc.itemList[8].scalar.toLongLong(), std::numeric_limits<qint64>::min());
}

TEST(UbjsonReaderTest, UnknownMarkerIsNullAndNextByteIsNextValue)
{
    // 'X' is no known marker. It takes one byte and one place in the list, so 'T' is read as the
    // second item and not as data of the first.
    QByteArray bytes = b({'a', 2, 'X', 'T'});
    JsonTree tree = readBytes(bytes);
    ASSERT_EQ(tree.items.size(), 2u);
    EXPECT_EQ(tree.items[0].marker, 'Z');
    EXPECT_EQ(tree.items[1].marker, 'T');
}

TEST(UbjsonReaderTest, ShortDataStopsContainers)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        size_t items;
    };
    // The first count claims 4294967295 items but only two follow, so two are kept, and memory
    // must not be set aside by the count alone. An item that has begun still counts: the overlong
    // string is the one item of its list, and the cut double is the second after 'T'.
    const Case cases[] = {
        {"largest count", b({'A', 0xFF, 0xFF, 0xFF, 0xFF, 'T', 'T'}), 2},
        {"string longer than data", b({'a', 2, 'S', 0x7F, 0xFF, 0xFF, 0xFF, 'x', 0}), 1},
        {"short count", b({'A', 0, 0}), 0},
        {"cut number", b({'a', 3, 'T', 'D', 0, 0}), 2},
    };
    for (const Case& c : cases) {
        QByteArray bytes = c.bytes;
        bool ok = false;
        JsonTree tree = readBytes(bytes, &ok);
        // Data that ends early is no error for the parser; the result is simply shorter.
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(tree.items.size(), c.items) << c.name;
    }
    QByteArray bytes = b({'a', 1, 'S', 0x7F, 0xFF, 0xFF, 0xFF, 'x', 0});
    JsonTree tree = readBytes(bytes);
    // A string whose length goes past the data comes back empty, not as the part that was there.
    EXPECT_TRUE(tree.items[0].text.empty());
}

TEST(UbjsonReaderTest, ExhaustedOnEntryIsFalse)
{
    QByteArray bytes;
    // Begin and end are the same, so the stream has nothing to give from the start.
    MemoryStream memory(bytes.data(), bytes.data());
    BinaryStream in(&memory, 7);
    JsonTree tree;
    EXPECT_TRUE(tree.parseUbjson(in)); // the first read exhausts it
    EXPECT_FALSE(tree.parseUbjson(in));
}

TEST(UbjsonReaderTest, NonStringKeysAreNamedByTheirText)
{
    // The keys are the double 1.0, the int 7 and the byte 0xFF, which is -1; their values are
    // true, false and null.
    QByteArray bytes = b({'o', 3, 'D', 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 'T', 'I', 0, 0, 0, 7, 'F', 'B', 0xFF, 'Z'});
    JsonTree tree = readBytes(bytes);
    ExtQVariant doc;
    doc.assignFromJsonTree(tree);
    EXPECT_EQ(doc.keyOrder, (QStringList{"1", "7", "-1"}));
    EXPECT_EQ(doc.value("1").scalar, QVariant(true));
    // The key texts outlive the reading.
    JsonTree copy = tree;
    tree = JsonTree();
    EXPECT_EQ(copy.keyOrder[1], "7");
}

TEST(UbjsonReaderTest, RepeatedKeyLastValueWinsAndCountsOnce)
{
    QByteArray bytes = b({'o', 3, 's', 2, 'a', 0, 'T', 's', 2, 'b', 0, 'Z', 's', 2, 'a', 0, 'F'});
    JsonTree tree = readBytes(bytes);
    ExtQVariant doc;
    doc.assignFromJsonTree(tree);
    // The repeated key keeps its first place in the order, although its value comes from the last
    // entry. Written again, the document therefore has two members, not three.
    EXPECT_EQ(doc.keyOrder, (QStringList{"a", "b"}));
    EXPECT_EQ(doc.value("a").scalar, QVariant(false));
    EXPECT_EQ(ubjson(doc).left(2), b({'o', 2}));
}

TEST(UbjsonReaderTest, StringsAreTakenVerbatim)
{
    // Unlike the text form, binary strings carry no escapes and no padding.
    const QStringList texts = {" padded ", "C:\\new\\x", "true", "false", "~", "a\\\"b", "\xEF\xBB\xBFmark"};
    for (const QString& text : texts) {
        ExtQVariant doc;
        doc[text] = text;
        // The hint forces the string form; without it a text can go out as another type, as "42"
        // does in the scalar cases. The same text serves as key, so both places are checked.
        doc[text].valueHint = 6;
        QByteArray bytes = ubjson(doc);
        JsonTree tree = readBytes(bytes);
        ExtQVariant back;
        back.assignFromJsonTree(tree);
        EXPECT_EQ(back.keyOrder, QStringList{text}) << text.toStdString();
        EXPECT_EQ(back.value(text).scalar, QVariant(text)) << text.toStdString();
    }
}

TEST(UbjsonReaderTest, NestingLimit)
{
    // Each two-byte unit opens a list with one item, so this is exactly the deepest nesting
    // allowed. One level more must fail, unlike short data, which is accepted.
    QByteArray fine = QByteArray("a\x01", 2).repeated(JsonTree::MaxDepth) + "T";
    bool ok = false;
    readBytes(fine, &ok);
    EXPECT_TRUE(ok);
    QByteArray deep = QByteArray("a\x01", 2).repeated(JsonTree::MaxDepth + 1) + "T";
    readBytes(deep, &ok);
    EXPECT_FALSE(ok);
    // One unit is an object with a single member "k". The length 6 must be given because the unit
    // ends in a zero byte. At 100000 levels a reader without a limit could use up the stack.
    QByteArray deepObjects = QByteArray("o\x01s\x02k\x00", 6).repeated(100000) + "T";
    readBytes(deepObjects, &ok);
    EXPECT_FALSE(ok);
}

TEST(UbjsonReaderTest, RoundTripOfMixedDocument)
{
    ExtQVariant doc;
    doc["name"] = "Контроллер";
    // Without a hint, 5 is written as a double, yet the document read back must equal the
    // original.
    doc["n"] = 5;
    doc["x"] = 2.25;
    doc["flag"] = false;
    doc["none"] = ExtQVariant();
    doc["rows"][0][0] = "a";
    doc["rows"][0][1] = hinted(7, 3);
    // The empty list here and the empty map below check that containers without content keep their
    // kind.
    doc["rows"][1].setKind(ExtQVariant::List);
    doc["empty"].setKind(ExtQVariant::Map);
    QByteArray bytes = ubjson(doc);
    JsonTree tree = readBytes(bytes);
    ExtQVariant back;
    back.assignFromJsonTree(tree);
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.keyOrder, doc.keyOrder);
}

class UbjsonFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(UbjsonFileTest, LoadFileReportsOpenErrors)
{
    const QByteArray path = dir.filePath("missing.ubjson").toUtf8();
    std::vector<char> buffer;
    JsonTree tree;
    // The error goes to standard output, which is captured only around this call. Code 2 is the
    // system's "no such file" error.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(tree.loadFileUbjson(path.constData(), buffer));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "JsonTree::loadFileUbjson open error 2 filename=" + path.toStdString() + "\n");
}

TEST_F(UbjsonFileTest, LoadFileOfEmptyAndWrittenFiles)
{
    const QString emptyPath = dir.filePath("empty.ubjson");
    // The temporary QFile is destroyed at the end of the statement, which leaves a file of zero
    // length.
    QFile(emptyPath).open(QIODevice::WriteOnly);
    std::vector<char> buffer;
    JsonTree tree;
    // An empty file loads successfully as null, in line with the first read of an empty stream
    // above.
    EXPECT_TRUE(tree.loadFileUbjson(emptyPath.toUtf8().constData(), buffer));
    EXPECT_EQ(tree.kind, 0);
    EXPECT_EQ(tree.marker, 'Z');

    ExtQVariant doc;
    doc["tags"][0] = "t1";
    const QString path = dir.filePath("dof.ubjson");
    // No format is passed here, only the path, and the result must be the form that loadFileUbjson
    // can read.
    ASSERT_TRUE(doc.save(path));
    JsonTree read;
    ASSERT_TRUE(read.loadFileUbjson(path.toUtf8().constData(), buffer));
    EXPECT_EQ(read.value("tags").items.at(0).text, "t1");
}

TEST(UbjsonHintTest, TypeNames)
{
    EXPECT_EQ(ubjsonTypeNames().size(), 9);
    EXPECT_EQ(ubjsonHintForType("int16"), 3);
    EXPECT_EQ(ubjsonHintForType("double"), 8);
    // Names are matched with their case, and a name that isn't found gives 0, so "Int16" is
    // treated like the unknown "select".
    EXPECT_EQ(ubjsonHintForType("Int16"), 0);
    EXPECT_EQ(ubjsonHintForType("select"), 0);
}

} // namespace
