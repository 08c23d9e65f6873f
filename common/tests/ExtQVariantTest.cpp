/*
 * Tests the document tree by itself and through files: how access creates nodes, comparison,
 * conversion, merging, and loading and saving in each form. Many tests build a tree in code and
 * compare its YAML text, which shows key order and layout that == leaves out. The file tests share
 * a fixture with a temporary directory and look at what is left on disk after a failed save as
 * well as after a good one.
 */
#include "DocumentTestUtil.h"

#include <DocumentSave.h>

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ExtQVariantTest, MemberAccessMakesMapAndRecordsKeyOnce)
{
    ExtQVariant node;
    // The bare access is the point: the non-const operator alone turns the node into a map and
    // adds the key.
    node["a"];
    EXPECT_EQ(node.kind, ExtQVariant::Map);
    EXPECT_EQ(node.keyOrder, QStringList{"a"});
    node["a"] = 5;
    EXPECT_EQ(node.keyOrder, QStringList{"a"});
    // size() counts list items, so a map with one member still gives 0.
    EXPECT_EQ(node.size(), 0);
    EXPECT_TRUE(node.contains("a"));
    EXPECT_FALSE(node.contains("b"));
}

TEST(ExtQVariantTest, ItemAccessFillsWithNullItems)
{
    ExtQVariant node;
    node[3];
    EXPECT_EQ(node.kind, ExtQVariant::List);
    // Index 3 on an empty node makes items 0 to 3, so the size is one more than the index.
    ASSERT_EQ(node.size(), 4);
    for (const ExtQVariant& item : node.itemList) {
        EXPECT_EQ(item.kind, ExtQVariant::Scalar);
        EXPECT_FALSE(item.scalar.isValid());
    }
}

TEST(ExtQVariantTest, ValueOnListReturnsSharedEmptyNode)
{
    ExtQVariant list;
    list.append(ExtQVariant("x"));
    // Addresses are compared, not contents: a failed lookup gives a reference to one shared node
    // instead of a new one.
    EXPECT_EQ(&list.value("x"), &ExtQVariant::sharedEmpty());
    EXPECT_FALSE(list.contains("x"));
    ExtQVariant map;
    map["a"] = "b";
    EXPECT_EQ(&map.value("missing"), &ExtQVariant::sharedEmpty());
    EXPECT_EQ(map.keyOrder.size(), 1); // value() inserts nothing
}

TEST(ExtQVariantTest, InsertionOrderVersusFromVariantOrder)
{
    ExtQVariant built;
    built["b"] = 1;
    built["a"] = 2;
    EXPECT_EQ(yamlText(built), QString("{b: 1, a: 2}"));

    QVariantMap map;
    map["b"] = 1;
    map["a"] = 2;
    // QVariantMap keeps its keys sorted, so the order of insertion is already lost before the
    // conversion.
    const ExtQVariant converted = ExtQVariant::fromVariant(map);
    EXPECT_EQ(yamlText(converted), QString("{a: 2, b: 1}"));
    EXPECT_EQ(converted, built); // order is not compared
}

TEST(ExtQVariantTest, Equality)
{
    ExtQVariant map;
    map["a"] = 1;
    ExtQVariant list;
    list.append(ExtQVariant(1));
    EXPECT_NE(map, list);
    EXPECT_NE(ExtQVariant(1), ExtQVariant(2));
    EXPECT_EQ(ExtQVariant(QString("x")), ExtQVariant("x"));
    ExtQVariant hinted(1);
    hinted.valueHint = 4;
    EXPECT_EQ(hinted, ExtQVariant(1)); // hints are not compared
    // A list that still carries a scalar compares by its items.
    ExtQVariant l1 = ExtQVariant::fromVariant(QVariantList{1, 2});
    ExtQVariant l2;
    l2.append(ExtQVariant(1));
    l2.append(ExtQVariant(2));
    EXPECT_EQ(l1, l2);
}

TEST(ExtQVariantTest, IsEmptyAndIsSimple)
{
    ExtQVariant node;
    EXPECT_TRUE(node.isEmpty());
    EXPECT_TRUE(node.isSimple());
    node.setKind(ExtQVariant::List);
    EXPECT_TRUE(node.isEmpty());
    EXPECT_TRUE(node.isSimple());
    node.append(ExtQVariant(1));
    EXPECT_FALSE(node.isEmpty());
    ExtQVariant map;
    // Five scalar members still count as simple; the sixth added below tips it over. A container
    // inside a map does so too, however small it is.
    for (int i = 0; i < 5; ++i)
        map[QString::number(i)] = i;
    EXPECT_TRUE(map.isSimple());
    map["5"] = 5;
    EXPECT_FALSE(map.isSimple());
    ExtQVariant nested;
    nested["l"] = node;
    EXPECT_FALSE(nested.isSimple());
    ExtQVariant odd;
    // A kind outside the three known ones counts as empty.
    odd.setKind(7);
    EXPECT_TRUE(odd.isEmpty());
}

// clear() removes the content but not the node's form, so a cleared map is still a map with its
// hints in place.
TEST(ExtQVariantTest, ClearKeepsKindAndHints)
{
    ExtQVariant node;
    node["a"] = 1;
    node.valueHint = 3;
    node.keyHint = 4;
    node.clear();
    EXPECT_EQ(node.kind, ExtQVariant::Map);
    EXPECT_EQ(node.valueHint, 3);
    EXPECT_EQ(node.keyHint, 4);
    EXPECT_TRUE(node.keyOrder.isEmpty());
    EXPECT_TRUE(node.memberMap.isEmpty());
}

TEST(ExtQVariantTest, Conversions)
{
    QVariantMap inner;
    inner["x"] = 1;
    QVariantMap top;
    top["list"] = QStringList{"p", "q"};
    top["map"] = inner;
    top["hash"] = QVariantHash{{"k", 1}};
    const ExtQVariant doc = ExtQVariant::fromVariant(top);
    EXPECT_EQ(doc.value("list").kind, ExtQVariant::List);
    EXPECT_EQ(doc.value("list").toStringList(), (QStringList{"p", "q"}));
    EXPECT_EQ(doc.value("map").kind, ExtQVariant::Map);
    // Maps and lists are converted into nodes, but a QVariantHash is kept whole as a scalar.
    EXPECT_EQ(doc.value("hash").kind, ExtQVariant::Scalar);
    EXPECT_EQ(doc.value("map").scalar.toMap(), inner); // the scalar keeps the argument
    EXPECT_EQ(doc.toVariant().toMap(), top);
    // A member that is a list has no single text, so its entry is there with an empty value.
    EXPECT_EQ(doc.toStringMap().value("list"), QString());
    EXPECT_TRUE(doc.value("list").toStringMap().isEmpty());
    // Asking a node for the wrong shape gives an empty result and not an error, here a list from a
    // map and a map from a number.
    EXPECT_TRUE(doc.toStringList().isEmpty());
    EXPECT_TRUE(ExtQVariant(5).toVariantMap().isEmpty());

    // A list of texts and back; an empty list is still a list.
    const ExtQVariant texts = ExtQVariant::fromStringList({"p", "", "q r"});
    EXPECT_EQ(texts.kind, ExtQVariant::List);
    EXPECT_EQ(texts.toStringList(), (QStringList{"p", "", "q r"}));
    EXPECT_EQ(ExtQVariant::fromStringList({}).kind, ExtQVariant::List);
}

TEST(ExtQVariantTest, JoinValuesAndItems)
{
    ExtQVariant map;
    map["a"] = 1;
    map["b"] = "x";
    // An absent key keeps its place as an empty text, so the columns stay aligned: x, nothing, 1.
    EXPECT_EQ(map.joinValues({"b", "missing", "a"}, "#"), QString("x##1"));
    ExtQVariant row;
    row.append(ExtQVariant("k1"));
    row.append(ExtQVariant(2));
    // Indexes outside the row work the same way: 1 gives 2, -1 gives nothing, 0 gives k1, and 9
    // gives nothing after the last separator.
    EXPECT_EQ(row.joinItems({1, -1, 0, 9}, "#"), QString("2##k1#"));
}

TEST(ExtQVariantTest, SetListMembersCreatesListsInOrder)
{
    ExtQVariant node;
    // Empty names are passed over, so callers can fill unused places with "".
    node.setListMembers("cols", "rows", "", "", "");
    EXPECT_EQ(node.keyOrder, (QStringList{"cols", "rows"}));
    EXPECT_EQ(node.value("rows").kind, ExtQVariant::List);
    EXPECT_EQ(yamlText(node), QString("cols: []\r\nrows: []\r\n"));
}

// One way to merge the same two documents: the keys whose values are replaced outright, whether
// list items are matched by position, and the YAML text expected afterwards.
struct MergeCase {
    const char* name;
    QStringList replace;
    bool byIndex;
    const char* expected;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, TemplateOverDocument)
{
    const MergeCase& c = GetParam();
    ExtQVariant base = readYaml("a: {x: 1}\nb: [1]\n");
    const ExtQVariant other = readYaml("a: {y: 2}\nb: [2]\nc: 3\n");
    // Plain merging joins maps and appends lists, so b becomes [1, 2]. Naming a in replace drops x
    // and leaves {y: 2}. By index, item 0 of the other list lands on item 0 here and b becomes
    // [2].
    base.merge(other, c.replace, c.byIndex);
    EXPECT_EQ(yamlText(base), QString::fromUtf8(c.expected));
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits,
// as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cases, MergeTest,
                         ::testing::Values(MergeCase{"Plain", {}, false, "a: {x: 1, y: 2}\r\nb: [1, 2]\r\nc: 3\r\n"},
                                           MergeCase{"ReplaceA", {"a"}, false, "a: {y: 2}\r\nb: [1, 2]\r\nc: 3\r\n"},
                                           MergeCase{"ByIndex", {}, true, "a: {x: 1, y: 2}\r\nb: [2]\r\nc: 3\r\n"}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(ExtQVariantTest, MergeCopiesHintsAndLeavesMismatchedKindsAlone)
{
    ExtQVariant base;
    base["a"] = 1;
    ExtQVariant other;
    other["a"] = 2;
    other["a"].valueHint = 3;
    base.merge(other);
    EXPECT_EQ(base.value("a").valueHint, 3);

    ExtQVariant map;
    map["k"] = 1;
    ExtQVariant list;
    list.append(ExtQVariant(1));
    ExtQVariant mapCopy = map;
    // A list merged into a map changes nothing, while a scalar, as shown below, gives way to the
    // list completely.
    mapCopy.merge(list);
    EXPECT_EQ(mapCopy, map);

    ExtQVariant scalar(5);
    scalar.merge(list);
    EXPECT_EQ(scalar, list);
}

class FileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // The QFile closes when it leaves scope, so the bytes are on disk by the time the function
    // returns.
    static void writeFile(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_F(FileTest, LoadBySuffix)
{
    // The suffix only has to end in yaml here: the longer qelcfg-yaml is accepted as well.
    writeFile(path("configuration.qelcfg-yaml"), "a: 1\n");
    ExtQVariant doc;
    EXPECT_TRUE(doc.load(path("configuration.qelcfg-yaml"), ExtQVariant::BySuffix));
    EXPECT_EQ(doc.value("a").scalar, QVariant(QString("1")));

    // The suffix test is case-sensitive; the node is reset anyway.
    writeFile(path("upper.YAML"), "a: 1\n");
    QString error;
    EXPECT_FALSE(doc.load(path("upper.YAML"), ExtQVariant::BySuffix, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(doc, ExtQVariant());

    writeFile(path("doc.json"), "{\"a\": 1}");
    doc["x"] = 1;
    // JSON is a form for writing only, so its suffix is refused on load, and the member set just
    // before is gone afterwards.
    EXPECT_FALSE(doc.load(path("doc.json"), ExtQVariant::BySuffix));
    EXPECT_EQ(doc, ExtQVariant());
}

// A file that cannot be opened leaves the node as it was, unlike an unknown suffix, which resets
// it. Callers that keep old data on failure have to tell the two apart.
TEST_F(FileTest, LoadOfMissingFileLeavesNodeUntouched)
{
    ExtQVariant doc;
    doc["keep"] = 1;
    QString error;
    EXPECT_FALSE(doc.load(path("missing.yaml"), ExtQVariant::Yaml, &error));
    EXPECT_TRUE(error.contains("missing.yaml"));
    EXPECT_TRUE(doc.contains("keep"));
}

TEST_F(FileTest, SaveWithUnknownSuffixTouchesNothing)
{
    writeFile(path("notes.txt"), "precious");
    ExtQVariant doc;
    doc["a"] = 1;
    // The form is settled before the file is opened for writing; opening it first would already
    // have cut the old content.
    EXPECT_FALSE(doc.save(path("notes.txt"), ExtQVariant::BySuffix));
    QFile f(path("notes.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
    EXPECT_FALSE(doc.save(path("new.txt")));
    EXPECT_FALSE(QFile::exists(path("new.txt")));
    EXPECT_FALSE(doc.save(dir.filePath("no/such/dir/x.yaml")));
}

TEST_F(FileTest, SaveReplacingKeepsTheOldFileWhenTheWriteFails)
{
    writeFile(path("doc.yaml"), "old: 1\n");
    ExtQVariant doc;
    doc["new"] = 2;
    ASSERT_TRUE(doc.saveReplacing(path("doc.yaml")));
    ExtQVariant back;
    ASSERT_TRUE(back.load(path("doc.yaml")));
    EXPECT_EQ(back, doc);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).contains("doc.yaml"));
    // Hidden files are listed too, so a staging file with a dotted name left beside the target
    // would raise the count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    // A directory standing where the file goes stays, and so does the
    // unknown-suffix file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.yaml"));
    EXPECT_FALSE(doc.saveReplacing(path("taken.yaml")));
    EXPECT_TRUE(QFileInfo(path("taken.yaml")).isDir());
    writeFile(path("notes.txt"), "precious");
    EXPECT_FALSE(doc.saveReplacing(path("notes.txt")));
    QFile f(path("notes.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
    EXPECT_FALSE(doc.saveReplacing(dir.filePath("no/such/dir/x.yaml")));
}

// Staged files take their bytes in pieces of their own size: whatever sizes
// the writer hands over, around and across the pieces' bounds, the file
// holds exactly those bytes in that order.
TEST_F(FileTest, StagedFilesHoldExactlyTheBytesWritten)
{
    constexpr int Piece = 1 << 16;
    // Sizes are chosen around the bound of 65536. In the last case 100 + 200 + Piece + (Piece -
    // 300) comes to exactly two pieces, so the next 3 bytes open a new one and the 5 * Piece block
    // then starts off the bound.
    const std::vector<std::vector<int>> cases = {
        {},
        {1},
        {Piece - 1},
        {Piece},
        {Piece + 1},
        {Piece - 1, 1, Piece, 2},
        {7, 3 * Piece + 5, Piece - 7, 1},
        {100, 200, Piece, Piece - 300, 3, 5 * Piece},
    };
    // The letters run on from one part to the next. 65536 is not a multiple of 26 (the remainder
    // is 16), so a piece that was repeated, lost or swapped shifts the letters and shows.
    int fill = 0;
    const auto bytesOf = [&fill](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char('a' + fill++ % 26);
        return bytes;
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        QList<QByteArray> parts;
        QByteArray whole;
        for (int size : cases[c]) {
            parts.append(bytesOf(size));
            whole += parts.last();
        }
        const QString target = path(QStringLiteral("staged%1.yaml").arg(c));
        // Old content is there first, so the empty case also proves that the target is replaced
        // and not left alone.
        writeFile(target, "old");
        {
            // The set is destroyed at the end of this block, before the target is read back. parts
            // outlives it, which the lambda needs because it holds a reference.
            DocumentSaveSet files;
            QString why;
            ASSERT_TRUE(files.add(
                [&parts](QIODevice* device) {
                    for (const QByteArray& part : parts) {
                        // A short write is reported as failure instead of going on with a gap in
                        // the data.
                        if (device->write(part) != part.size())
                            return false;
                    }
                    return true;
                },
                target, &why))
                << why.toStdString();
            ASSERT_TRUE(files.commit(&why)) << why.toStdString();
        }
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), whole) << "case " << c;
        written.close();

        const QString bytesTarget = path(QStringLiteral("bytes%1.bin").arg(c));
        QString why;
        ASSERT_TRUE(saveBytesReplacing(whole, bytesTarget, &why)) << why.toStdString();
        QFile bytesFile(bytesTarget);
        ASSERT_TRUE(bytesFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(bytesFile.readAll(), whole) << "case " << c;
    }

    // A document of many pieces: the bytes its writer gives a buffer.
    ExtQVariant doc;
    for (int i = 0; i < 20000; ++i)
        doc[QStringLiteral("key%1").arg(i)] = ExtQVariant(QStringLiteral("value %1").arg(i));
    QByteArray expected;
    QBuffer buffer(&expected);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(doc.writeToDevice(&buffer, ExtQVariant::Yaml));
    // Guards the test itself: were the document to shrink below three pieces, the comparison would
    // no longer cover the joins between them.
    ASSERT_GT(expected.size(), 3 * Piece);
    QString why;
    ASSERT_TRUE(saveDocumentReplacing(doc, path("many.yaml"), ExtQVariant::BySuffix, &why)) << why.toStdString();
    QFile many(path("many.yaml"));
    ASSERT_TRUE(many.open(QIODevice::ReadOnly));
    EXPECT_EQ(many.readAll(), expected);
}

TEST_F(FileTest, SaveAndLoadRoundTripInEachForm)
{
    ExtQVariant doc;
    doc["name"] = "Устройство 1";
    // The backslashes stand before n and t, so a writer that left them bare inside quotes would
    // have them read back as a newline and a tab.
    doc["path"] = "C:\\new\\table.txt";
    doc["flag"] = true;
    doc["none"] = ExtQVariant();
    doc["rows"].append(ExtQVariant("a"));
    doc["rows"].append(ExtQVariant(" padded "));
    // The text "true" next to the boolean flag above: the two have to come back as different
    // types.
    doc["sub"]["x"] = "true";

    ASSERT_TRUE(doc.save(path("doc.yaml")));
    ExtQVariant yaml;
    ASSERT_TRUE(yaml.load(path("doc.yaml")));
    EXPECT_EQ(yaml, doc);
    // Order is compared separately because == does not look at it.
    EXPECT_EQ(yaml.keyOrder, doc.keyOrder);

    ASSERT_TRUE(doc.save(path("doc.ubjson")));
    ExtQVariant binary;
    ASSERT_TRUE(binary.load(path("doc.ubjson")));
    EXPECT_EQ(binary, doc);
    EXPECT_EQ(binary.keyOrder, doc.keyOrder);

    // JSON cannot be loaded back, so only the start of the written text is looked at, with its
    // CRLF line end.
    ASSERT_TRUE(doc.save(path("doc.json")));
    QFile json(path("doc.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(json.readAll().startsWith("{\r\n\"name\": "));
}

TEST_F(FileTest, DeeplyNestedFilesFailCleanly)
{
    // Each "- " opens one more list on the same line, which gives 5000 levels against a limit of
    // 512, the number the message has to name.
    writeFile(path("deep.yaml"), QByteArray("- ").repeated(5000) + "x");
    ExtQVariant doc;
    doc["keep"] = 1;
    QString error;
    EXPECT_FALSE(doc.load(path("deep.yaml"), ExtQVariant::BySuffix, &error));
    EXPECT_TRUE(error.contains("512")) << error.toStdString();
    EXPECT_EQ(doc, ExtQVariant());

    // The binary counterpart: each two-byte pair opens a list of one item, and the closing Z is
    // the innermost value.
    writeFile(path("deep.ubjson"), QByteArray("a\x01", 2).repeated(5000) + "Z");
    EXPECT_FALSE(doc.load(path("deep.ubjson"), ExtQVariant::BySuffix, &error));
}

TEST(ExtQVariantTest, DebugPrintIsYamlText)
{
    ExtQVariant doc;
    doc["a"] = "b c";
    QString out;
    QDebug(&out) << doc;
    // QDebug adds a space after what it prints, hence the trim.
    EXPECT_EQ(out.trimmed(), QString("{a: \"b c\"}"));
}

} // namespace
