// The document forms against outside readers and writers: PyYAML, Python's
// json module and an independent UBJSON encoder (tests/peers).
#include "DocumentTestUtil.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The directory is joined to the literal by the preprocessor, so SCADA_SOURCE_DIR has to expand to
// a string literal. The closing slash matters, since runPeer puts the script name straight after
// it.
const QString peerDir = QStringLiteral(SCADA_SOURCE_DIR "/common/tests/peers/");

// Runs one script to its end and gives back its standard output. It returns a value, so it can use
// only EXPECT checks: a failing script is recorded, the caller goes on with whatever was printed,
// and its own comparison then fails too.
QByteArray runPeer(const QString& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(SCADA_PYTHON), QStringList{peerDir + script} + args);
    // This is also false when the interpreter could not be started, so a wrong SCADA_PYTHON shows
    // up here and not only in the exit code.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The brackets let a bare scalar through, as QJsonDocument takes only an array or object at the
// top: the output "plain" becomes ["plain"] and at(0) takes it out again. If parsing fails the
// array is empty and the result is an undefined value.
QJsonValue parseTagged(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << json.left(200).data();
    return doc.array().at(0);
}

// The tagged form of a document; with asText every scalar is its YAML text,
// which is what PyYAML's BaseLoader gives.
QJsonValue tagged(const ExtQVariant& node, bool asText)
{
    // Pairs go into an array, not a JSON object, because QJsonObject sorts its keys and the order
    // would drop out of the comparison. As text, {b: 1, a: 2} becomes ["map", [["b", "1"], ["a",
    // "2"]]].
    if (node.kind == ExtQVariant::Map) {
        QJsonArray pairs;
        for (const QString& key : node.writtenKeys())
            pairs.append(QJsonArray{key, tagged(node.value(key), asText)});
        return QJsonArray{QStringLiteral("map"), pairs};
    }
    if (node.kind == ExtQVariant::List) {
        QJsonArray items;
        for (const ExtQVariant& item : node.itemList)
            items.append(tagged(item, asText));
        return QJsonArray{QStringLiteral("list"), items};
    }
    const QVariant& v = node.scalar;
    // The null test comes first: an invalid QVariant would otherwise turn into an empty string and
    // look the same as an empty text.
    if (!v.isValid())
        return asText ? QJsonValue(QStringLiteral("~")) : QJsonValue();
    if (v.userType() == QMetaType::Bool)
        return asText ? QJsonValue(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                      : QJsonValue(v.toBool());
    if (v.userType() == QMetaType::QString || asText)
        return QJsonValue(v.toString());
    // All numbers meet as doubles, so an integer 5 and a peer's 5.0 compare equal. Integers up to
    // 2^53 pass through exactly, which covers the 2^40 used below.
    return QJsonValue(v.toDouble());
}

// Everything the text writer must keep apart: texts the reader would take
// for something else, nesting of every kind, flow and block layouts.
ExtQVariant trickyDocument()
{
    ExtQVariant doc;
    doc["name"] = "Контроллер 1";
    doc["words"] = QStringLiteral("three plain words");
    doc["number"] = 2.5;
    doc["int"] = 40001;
    // A text that looks like a number. In the JSON comparison it has to stay a string, while 2.5
    // above has to stay a number.
    doc["numberText"] = "-1.5e+3";
    doc["flag"] = true;
    doc["none"] = ExtQVariant();
    const QStringList texts = {"true", "false", "~", " lead", "trail ", "file.txt", ".5", ",x", "12:30",
                               "a # b", "- x", "-", "C:\\new\\dir", "say \"hi\"", "a\r\nb", "", "null",
                               "yes", "[x]", "{y}", "&anchor", "*alias", "!tag", "%p", "@at", "`tick",
                               "key: value", "'single'", QString(30, 'z'), QString("\tx\t"),
                               QString("nb") + QChar(0xA0), QString("a") + QChar(0x85) + "b",
                               QString("a") + QChar(0x2028) + "b", QString(QChar(0xFEFF)) + "bom",
                               QString("a") + QChar(7) + "b", "\\u0041", "0x1F", "1,5"};
    ExtQVariant& list = doc["texts"];
    for (const QString& t : texts)
        list.append(ExtQVariant(t));
    // The same texts again as keys, the empty one included. They are all different, so no entry
    // overwrites another, and the index as value shows which key went astray.
    ExtQVariant& keyed = doc["keys"];
    for (int i = 0; i < texts.size(); ++i)
        keyed[texts.at(i)] = i;
    ExtQVariant& table = doc["table-master"];
    // Creates both members as lists, in this order, before items are appended.
    table.setListMembers("cols", "rows");
    table["cols"].append(ExtQVariant("name"));
    table["cols"].append(ExtQVariant("addr"));
    for (int r = 0; r < 3; ++r) {
        ExtQVariant row;
        row.append(ExtQVariant(QString("tag %1").arg(r)));
        row.append(ExtQVariant(40001 + r));
        table["rows"].append(row);
    }
    ExtQVariant small;
    small["a"] = 1;
    small["b c"] = "d";
    doc["maps"].append(small);
    doc["maps"].append(small);
    // Item and member access build the containers on the way. These two lines together give
    // nested: [["deep", {k: ["v"]}]].
    doc["nested"][0][0] = "deep";
    doc["nested"][0][1]["k"][0] = "v";
    // Without an item or member nothing would make the node a container, so the kind is set by
    // hand.
    doc["emptyList"].setKind(ExtQVariant::List);
    doc["emptyMap"].setKind(ExtQVariant::Map);
    doc["listOfEmpties"].append(doc.value("emptyList"));
    doc["listOfEmpties"].append(doc.value("emptyMap"));
    return doc;
}

// GoogleTest builds a new fixture for each test, so every test has its own directory and may reuse
// names such as doc.yaml. The directory goes away with the fixture.
class DocumentPeersTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // Our reader and PyYAML read text written to file to the same tree.
    static void expectReadsAsPyYaml(const QString& file, const char* text)
    {
        // The ASSERT checks leave only this helper, not the test that called it, so a loop over
        // several texts carries on with the next one.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        // Closing flushes the text to disk; both readers open the file by name afterwards.
        out.close();
        ExtQVariant ours;
        ASSERT_TRUE(ours.load(file));
        EXPECT_EQ(parseTagged(runPeer("doc_peer.py", {"yaml-load", file})), tagged(ours, true)) << text;
    }
    QTemporaryDir dir;
};

TEST_F(DocumentPeersTest, PyYamlReadsOurYamlToTheSameStrings)
{
    const ExtQVariant doc = trickyDocument();
    ASSERT_TRUE(doc.save(path("doc.yaml")));
    const QJsonValue theirs = parseTagged(runPeer("doc_peer.py", {"yaml-load", path("doc.yaml")}));
    // The expected tree comes from the document in memory, not from a second read, so an error
    // shared by our writer and our reader still shows.
    const QJsonValue ours = tagged(doc, true);
    EXPECT_EQ(theirs, ours) << QJsonDocument(theirs.toArray()).toJson().toStdString() << "\n====\n" << QJsonDocument(ours.toArray()).toJson().toStdString();

    // And our own reader agrees with what we wrote.
    ExtQVariant back;
    ASSERT_TRUE(back.load(path("doc.yaml")));
    // Compared in text form, because plain numbers load as strings: 40001 comes back as "40001".
    EXPECT_EQ(tagged(back, true), ours);
}

TEST_F(DocumentPeersTest, PyYamlReadsEveryTopLevelShape)
{
    // A document need not be a map. These are bare texts, one with a leading space, a null, a
    // number, flow containers, and a list whose only item is a list.
    const ExtQVariant shapes[] = {ExtQVariant("plain"), ExtQVariant(" padded"), ExtQVariant(), ExtQVariant(7),
                                  readYaml("[a, b]"), readYaml("{a: 1}"), readYaml("- \n  - x\n")};
    int n = 0;
    for (const ExtQVariant& doc : shapes) {
        const QString file = path(QString("shape%1.yaml").arg(n++));
        ASSERT_TRUE(doc.save(file));
        EXPECT_EQ(parseTagged(runPeer("doc_peer.py", {"yaml-load", file})), tagged(doc, true)) << n;
    }
}

TEST_F(DocumentPeersTest, OurReaderReadsBlockYamlWrittenByPyYaml)
{
    // Texts that PyYAML writes in forms the reader's rules keep (it writes
    // file.txt or C:\x plain, which this subset reads differently).
    ExtQVariant doc;
    doc["name"] = "Контроллер 1";
    doc["ip"] = "192.168.0.1";
    doc["enabled"] = true;
    // Numbers are given as texts here, the type our reader gives a plain number.
    doc["port"] = "502";
    // Holds both ": " and " #", which would end a plain text early, so PyYAML has to quote it.
    doc["comment"] = "a: b # not a comment";
    ExtQVariant& protocols = doc["protocols"];
    for (int p = 0; p < 2; ++p) {
        ExtQVariant proto;
        proto["id"] = QString("modbus%1").arg(p);
        proto["disabled"] = false;
        for (int d = 0; d < 3; ++d) {
            ExtQVariant dev;
            dev["id"] = QString("dev%1").arg(d);
            dev["addr"] = QString::number(d + 1);
            dev["tags"].append(ExtQVariant("t1"));
            dev["tags"].append(ExtQVariant("t 2"));
            proto["devices"].append(dev);
        }
        protocols.append(proto);
    }
    doc["matrix"][0][0] = "a";
    doc["matrix"][0][1] = "b";
    doc["matrix"][1][0] = "c";
    doc["emptyList"].setKind(ExtQVariant::List);
    doc["emptyMap"].setKind(ExtQVariant::Map);
    doc["last"] = "end";

    // JSON carries the document to Python; the script then writes it out as YAML, and that file is
    // what our reader gets.
    ASSERT_TRUE(doc.save(path("doc.json")));
    runPeer("doc_peer.py", {"yaml-dump", path("doc.json"), path("pyyaml.yaml")});
    QFile written(path("pyyaml.yaml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // Makes sure PyYAML really wrote block layout with the list indented under its key. With flow
    // output the rest would pass without touching the block rules.
    ASSERT_TRUE(text.contains("protocols:\n  - id: modbus0")) << text.toStdString();

    ExtQVariant back;
    ASSERT_TRUE(back.load(path("pyyaml.yaml")));
    // Equality ignores the order of keys; the tagged comparison after it keeps pairs in an array
    // and so covers the order as well.
    EXPECT_EQ(back, doc) << yamlText(back).toStdString();
    EXPECT_EQ(tagged(back, true), tagged(doc, true));
}

// Indentation steps other than two spaces nest as YAML says: PyYAML and our
// reader give the same tree.
TEST_F(DocumentPeersTest, OddIndentationReadsAsPyYamlReadsIt)
{
    // Each text nests by column alone. In "- a:\n   b: 1\n   c: 2\n  d: 3\n" b and c stand at
    // column 3, under a, while d at column 2 lines up with a, giving [{a: {b: 1, c: 2}, d: 3}].
    // The last text does the same with CRLF line ends.
    const char* texts[] = {
        "a:\n b: 1\n c: 2\nd: 3\n",
        "a:\n b:\n  c: 1\n  e: 4\n d: 2\nf: 5\n",
        "a:\n   b:\n      c: 1\n   d: 2\n",
        "a:\n    b: 1\n    c:\n        - x\n        - y\nd: 3\n",
        "a:\n - x\n - y\nb: 1\n",
        "-   a: 1\n    b: 2\n-   a: 3\n    b: [4, 5]\n",
        "list:\n    -   name: p\n        size: 2\n    -   name: q\n        size: 3\nend: 1\n",
        "- a:\n   b: 1\n   c: 2\n  d: 3\n",
        "top:\r\n mid:\r\n    low: 1\r\n other: {x: 2}\r\n",
    };
    int n = 0;
    for (const char* text : texts)
        expectReadsAsPyYaml(path(QString("indent%1.yaml").arg(n++)), text);
}

// Flow collections nested directly in one another: every level read, as
// PyYAML reads it.
TEST_F(DocumentPeersTest, NestedFlowReadsAsPyYamlReadsIt)
{
    // The cases include empty containers inside others, a flow list as the whole document, flow
    // items in a block list, and keys that follow a closed inner container.
    const char* texts[] = {
        "a: [[1, 2], [3]]\nb: [[[5]]]\n",
        "c: [[], [[]], {}]\nd: [[1], 2, [3, [4]]]\n",
        "e: [[{x: [1, 2]}], {y: [[3]]}]\nf: {a: {b: 1}, c: {d: [[e]]}}\n",
        "[[1, 2], [3, 4]]\n",
        "rows:\n  - [[a, 1], [b, 2]]\n  - [c]\nnext: x\n",
        "g: {a: [1, 2], b: 3}\nh: {a: [[1]], b: {c: [2]}, d: 4}\ni: [{a: [1], b: 2}, [3]]\n",
    };
    int n = 0;
    for (const char* text : texts)
        expectReadsAsPyYaml(path(QString("flow%1.yaml").arg(n++)), text);
}

TEST_F(DocumentPeersTest, PythonJsonReadsOurJson)
{
    ExtQVariant doc = trickyDocument();
    // 2^40 does not fit in 32 bits, so a writer that narrowed it would be caught.
    doc["wide"] = ExtQVariant(QVariant(qlonglong(1) << 40));
    // -0.125 is -1/8, exact in binary, so the comparison needs no tolerance.
    doc["negative"] = -0.125;
    ASSERT_TRUE(doc.save(path("doc.json")));
    const QJsonValue theirs = parseTagged(runPeer("doc_peer.py", {"json-load", path("doc.json")}));
    EXPECT_EQ(theirs, tagged(doc, false)) << QJsonDocument(theirs.toArray()).toJson().toStdString();
}

// Wraps a value together with a type hint. The hint sits beside the scalar and leaves the scalar's
// own type as it was.
ExtQVariant hinted(const QVariant& value, int hint)
{
    ExtQVariant node(value);
    node.valueHint = hint;
    return node;
}

// The encoder script gets no arguments and no input, so it builds this document by itself. A
// change to a value, a hint or the order here needs the same change there.
TEST_F(DocumentPeersTest, IndependentEncoderGivesTheSameBytes)
{
    ExtQVariant doc;
    // Ten letters but twenty UTF-8 bytes, so a length counted in characters would give other
    // bytes.
    doc["name"] = "Контроллер";
    doc["flag"] = true;
    doc["flagFromText"] = hinted(QString("yes"), 1);
    doc["off"] = false;
    doc["none"] = ExtQVariant();
    doc["byte"] = hinted(-1, ubjsonHintForType("byte"));
    doc["short"] = hinted(-2, ubjsonHintForType("int16"));
    doc["int"] = hinted(100000, ubjsonHintForType("int"));
    doc["int64"] = hinted(7, ubjsonHintForType("int64"));
    // This is -1099511627779, outside the 32-bit range.
    doc["wide"] = hinted(qlonglong(-(qlonglong(1) << 40) - 3), ubjsonHintForType("int64"));
    doc["float"] = hinted(1.5, ubjsonHintForType("float"));
    doc["double"] = hinted(QString("0.1"), ubjsonHintForType("double"));
    doc["number"] = 5;
    // The next two entries hold the same text, 42, and differ in the string hint alone.
    doc["numericText"] = "42";
    doc["text"] = hinted(QString("42"), ubjsonHintForType("string"));
    doc["plain"] = "abc";
    doc["1"] = "numeric key";
    doc["long"] = QString(300, 'x');
    ExtQVariant& rows = doc["rows"];
    // 254 rows still fit a count of one byte; the 300 cells and the 300 letters of "long" do not.
    for (int i = 0; i < 254; ++i) {
        ExtQVariant row;
        row.append(ExtQVariant(QString("tag%1").arg(i)));
        row.append(hinted(i, ubjsonHintForType("int16")));
        rows.append(row);
    }
    ExtQVariant& cells = doc["cells"];
    cells.keyHint = ubjsonHintForType("int"); // keys stay strings all the same
    // i % 100 keeps the values within 0 to 99, inside a signed byte.
    for (int i = 0; i < 300; ++i)
        cells[QString("c%1").arg(i)] = hinted(i % 100, ubjsonHintForType("byte"));
    doc["empty"].setKind(ExtQVariant::List);
    doc["emptyMap"].setKind(ExtQVariant::Map);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(doc.writeToDevice(&buffer, ExtQVariant::Ubjson, QDataStream::BigEndian));
    const QByteArray theirs = runPeer("ubjson_encoder.py", {});
    // The script prints hex. Nothing is trimmed, so it has to use lower-case digits, as toHex
    // does, and print no newline at the end.
    EXPECT_EQ(buffer.data().toHex(), theirs);
}

} // namespace
