// Where the subset's rules read a text to another tree than YAML's, the load
// says so with file, line and column; YAML the rules read as YAML does is
// read without a word. Shipped documents read with none, as PyYAML reads them.
#include "DocumentTestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<JsonTreeDiagnostic> notesOf(const QByteArray& text, ExtQVariant* doc = nullptr)
{
    QByteArray bytes = text;
    bytes.append('\0');
    bytes.append('\0');
    std::vector<JsonTreeDiagnostic> notes;
    JsonTree tree;
    tree.parseText(bytes.constData(), &notes);
    if (doc)
        doc->assignFromJsonTree(tree);
    // The direct reader notes the same, unless it leaves the text to the tree.
    std::vector<JsonTreeDiagnostic> direct;
    ExtQVariant out;
    if (ExtQVariantReader::readYaml(bytes.constData(), out, &direct) == ExtQVariantReader::Done) {
        EXPECT_EQ(direct.size(), notes.size()) << text.constData();
    }
    return notes;
}

struct NoteCase {
    const char* name;
    const char* text;
    int line;
    int column;
    const char* says; // part of the note's text
};

class YamlNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(YamlNoteTest, NamesPlaceAndReading)
{
    const NoteCase& c = GetParam();
    const std::vector<JsonTreeDiagnostic> notes = notesOf(c.text);
    auto found = std::find_if(notes.begin(), notes.end(),
                              [&](const JsonTreeDiagnostic& n) { return n.text.find(c.says) != std::string::npos; });
    ASSERT_NE(found, notes.end()) << c.text << (notes.empty() ? " reads without a note" : " -> " + notes.front().text);
    const JsonTreeDiagnostic& n = *found;
    EXPECT_EQ(n.line, c.line) << n.text;
    EXPECT_EQ(n.column, c.column) << n.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YamlNoteTest,
    ::testing::Values(
        NoteCase{"SlashSkipped", "a: 1\npath: a/b\n", 2, 8, "\"/\" is outside the subset"},
        NoteCase{"PointSkipped", "name: file.txt\n", 1, 11, "\".\" is outside the subset"},
        NoteCase{"ReplacedToken", "name: file.txt\n", 1, 12, "\"file\" is dropped: \"txt\" is read"},
        NoteCase{"IndentlessList", "top: 1\nlist:\n- a\n- b\n", 3, 1,
                 "\"- \" at the column of the key \"list\" starts a list in place of the map"},
        NoteCase{"KeyInList", "- a\nb: 1\n", 2, 2, "the key \"b\" in a list"},
        NoteCase{"KeyInFlowList", "a: [x: 1, y]\n", 1, 6, "inside a flow list makes the list a map"},
        NoteCase{"RepeatedKey", "a:\n  x: 1\na:\n  y: 2\n", 3, 2, "the key \"a\" is repeated"},
        NoteCase{"CommaInBlock", "a: x, y\n", 1, 5, "\",\" outside brackets drops \"x\""},
        NoteCase{"HashAfterText", "a: x#y\n", 1, 5, "\"#\" right after text"},
        NoteCase{"ColonWithoutBlank", "url: http://host\n", 1, 10, "\":\" without a blank"},
        NoteCase{"Anchor", "a: &x 1\n", 1, 4, "\"&\" is outside the subset"},
        NoteCase{"BlockScalar", "a: |\n  one\n  two\n", 1, 4, "\"|\" is outside the subset"},
        NoteCase{"QuotedTrue", "a: 'true'\n", 1, 4, "quoted \"true\" is read as the bool true"},
        NoteCase{"QuotedTilde", "a: \"~\"\n", 1, 4, "quoted \"~\" is read as null"},
        NoteCase{"LineBreakInQuotes", "a: \"one\n  two\"\n", 1, 4, "a line break inside quotes"},
        NoteCase{"UnknownEscape", "a: \"C:\\qx\"\n", 1, 7, "the escape \\q is not YAML's"},
        NoteCase{"FoldedPlain", "a: one\n  two\n", 2, 3, "\"one\" is dropped: \"two\""},
        NoteCase{"TextAfterFlowList", "a: [1, 2] x\n", 1, 11, "\"x\" follows the content of a list or map"},
        NoteCase{"UnicodeSpaceTrimmed", "a: x\xC2\xA0\n", 1, 4, "loses the space at its end"},
        NoteCase{"ColumnCountsCharacters", "\xD0\x96\xD0\x96: a/b\n", 1, 6, "\"/\""}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

// YAML that the rules read as YAML does: not a word.
TEST(YamlNoteTest, YamlReadAsYamlGivesNone)
{
    const char* texts[] = {
        "a: 1\nb: two words # comment\n",
        "list:\n  - a\n  - {x: 1, y: [2, 3]}\n  - [[1, 2], [3]]\n",
        "r: [a, b # note\n  , c]\n",
        "\xEF\xBB\xBFkey: value\n",
        "\xEF\xBB\xBF\nkey: value\n",
        "a: \"C:\\\\dir\\\\file.txt\"\nb: 'it''s'\nc: \"\\t\\x41\"\n",
        "a:\t1\nb: x\t# tab before a comment\n",
        "empty:\nnext: ~\nflag: true\nnum: -1.5e+3\n",
        "\"quoted key\": {\"k\": \"v\"}\n",
        "a: x\nb:",
        // Written plain as texts, so read as texts without a word.
        "a: null\nb: True\nc: yes\nd: 0x1F\n",
    };
    for (const char* text : texts) {
        const std::vector<JsonTreeDiagnostic> notes = notesOf(text);
        EXPECT_TRUE(notes.empty()) << text << " -> " << (notes.empty() ? "" : notes.front().text);
    }
}

// The Part's rules as mended: a comment in a flow list ends at its line end,
// a key or dash at the very end of the text still makes its member or item.
TEST(YamlNoteTest, MendedReadings)
{
    const ExtQVariant flow = readYaml("r: [a, b # note\n, c]\nnext: 1\n");
    EXPECT_EQ(flow.value("r").toStringList(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(flow.value("next").scalarText(), QStringLiteral("1"));

    const ExtQVariant lastKey = readYaml("x: 1\ny:");
    EXPECT_EQ(lastKey.keys(), (QStringList{"x", "y"}));
    EXPECT_FALSE(lastKey.value("y").scalar.isValid());
    const ExtQVariant lastDash = readYaml("- a\n- ");
    EXPECT_EQ(lastDash.size(), 2);
}

// A finding whose tree lacks part of the text (or puts it elsewhere) says
// so; one that keeps every text, only read otherwise, does not.
TEST(YamlNoteTest, FindingsSayWhetherTheTreeLacksPartOfTheText)
{
    struct Case {
        const char* text;
        int line;
        int column;
        const char* says;
        bool lost;
    };
    const Case cases[] = {
        {"a: 'true'\n", 1, 4, "quoted \"true\" is read as the bool true", false},
        {"a: \"one\n  two\"\n", 1, 4, "a line break inside quotes", false},
        {"a: \"C:\\qx\"\n", 1, 7, "the escape \\q is not YAML's", false},
        {"a:\n  x: 1\na:\n  y: 2\n", 3, 2, "the key \"a\" is repeated", false},
        {"path: a/b\n", 1, 8, "\"/\" is outside the subset", true},
        {"a: one\n  two\n", 2, 3, "\"one\" is dropped: \"two\"", true},
        {"top: 1\nlist:\n- a\n", 3, 1, "\"- \" at the column of the key \"list\"", true},
        {"- a\nb: 1\n", 2, 2, "the key \"b\" in a list", true},
        {"a: x#y\n", 1, 5, "\"#\" right after text", true},
        {"a: [1, 2] x\n", 1, 11, "\"x\" follows the content of a list or map", true},
        {"a: 1\n}}}} ]]] x\nb: 2\n", 2, 1, "\"}\" closes no list or map", true},
        {"a: 1\n]\nb: 2\n", 2, 1, "\"]\" closes no list or map", true},
        {"a: [1, 2}\n", 1, 9, "\"}\" closes a list opened with \"[\"", true},
        {"a: {x: 1]\n", 1, 9, "\"]\" closes a map opened with \"{\"", true},
        {"a: 1\nb: \"open\nc: 2\n", 2, 4, "the quote opened here is not closed", true},
        {"a: 1\nb: [1, 2\n", 2, 4, "the list opened here is not closed", true},
        {"rows:\n  - [1, [2, 3\n", 2, 9, "the list opened here is not closed", true},
        {"a: {x: 1, y: 2\n", 1, 4, "the map opened here is not closed", true},
        {"a:\n\t  children: 1\n", 2, 1, "a tab in the indentation", true},
        {"a:\n  \tb: 1\n", 2, 3, "a tab in the indentation", true},
    };
    for (const Case& c : cases) {
        const std::vector<JsonTreeDiagnostic> notes = notesOf(c.text);
        auto found = std::find_if(notes.begin(), notes.end(), [&](const JsonTreeDiagnostic& n) {
            return n.text.find(c.says) != std::string::npos;
        });
        ASSERT_NE(found, notes.end()) << c.text << (notes.empty() ? " reads without a note" : " -> " + notes.front().text);
        EXPECT_EQ(found->line, c.line) << c.text;
        EXPECT_EQ(found->column, c.column) << c.text;
        EXPECT_EQ(found->lost, c.lost) << c.text;
        // The first loss is the one the case is about.
        if (c.lost) {
            const auto first = std::find_if(notes.begin(), notes.end(), [](const JsonTreeDiagnostic& n) { return n.lost; });
            EXPECT_EQ(first->text, found->text) << c.text;
        }
    }
    // A tab before a comment or at a line's end holds no content.
    for (const char* text : {"a: 1\n\t# note\nb: 2\n", "a: 1\n\t\nb: 2\n", "a:\t1\n"}) {
        const std::vector<JsonTreeDiagnostic> notes = notesOf(text);
        EXPECT_TRUE(notes.empty()) << text << " -> " << (notes.empty() ? "" : notes.front().text);
    }
}

// Past the bound of the notes a loss is still listed once, so that a caller
// never takes a tree for the whole text.
TEST(YamlNoteTest, LossPastTheBoundIsStillListed)
{
    QByteArray text;
    for (int i = 0; i < 150; ++i)
        text += "k" + QByteArray::number(i) + ": 'true'\n";
    text += "cut: [1, 2\n";
    const std::vector<JsonTreeDiagnostic> notes = notesOf(text);
    ASSERT_EQ(notes.size(), 102u);
    EXPECT_EQ(notes.at(100).text, "further findings are not listed");
    EXPECT_TRUE(notes.back().lost);
    EXPECT_EQ(notes.back().line, 151);
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const JsonTreeDiagnostic& n) { return n.lost; }), 1);
}

TEST(YamlNoteTest, NotesAreBounded)
{
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text += "k" + QByteArray::number(i) + ": a/b\n";
    const std::vector<JsonTreeDiagnostic> notes = notesOf(text);
    ASSERT_EQ(notes.size(), 101u);
    EXPECT_EQ(notes.back().text, "further findings are not listed");
}

TEST(YamlNoteTest, LoadHandsNotesAndFailuresToTheCaller)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.yaml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a: 1\r\nlist:\r\n- x\r\n");
    file.close();
    DocumentDiagnostics diagnostics;
    ExtQVariant doc;
    ASSERT_TRUE(doc.load(path, ExtQVariant::BySuffix, nullptr, &diagnostics));
    ASSERT_EQ(diagnostics.size(), 1);
    // The members before the list are dropped: the tree is not the whole text.
    EXPECT_EQ(diagnostics.at(0).severity, DocumentDiagnostic::Error);
    EXPECT_EQ(firstDocumentError(diagnostics), &diagnostics.at(0));
    EXPECT_TRUE(diagnostics.at(0).toString().startsWith(path + ":3:1: \"- \" at the column of the key \"list\""))
        << diagnostics.at(0).toString().toStdString();

    // The document without the list: as the rules read it, no other.
    EXPECT_EQ(doc.kind, ExtQVariant::List);

    const QString broken = dir.filePath("nul.yaml");
    QFile nul(broken);
    ASSERT_TRUE(nul.open(QIODevice::WriteOnly));
    nul.write(QByteArray("a: 1\nb: \0\n", 10));
    nul.close();
    diagnostics.clear();
    EXPECT_FALSE(doc.load(broken, ExtQVariant::BySuffix, nullptr, &diagnostics));
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(diagnostics.at(0).severity, DocumentDiagnostic::Error);
    EXPECT_EQ(diagnostics.at(0).line, 2);

    diagnostics.clear();
    EXPECT_FALSE(doc.load(dir.filePath("missing.yaml"), ExtQVariant::BySuffix, nullptr, &diagnostics));
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(diagnostics.at(0).severity, DocumentDiagnostic::Error);
}

// A binary document cut short reads as far as it goes; the load says that
// the tree lacks the rest.
TEST(YamlNoteTest, CutBinaryDocumentLoadsWithAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pool.ubjson");
    ExtQVariant doc;
    for (int i = 0; i < 20; ++i)
        doc[QStringLiteral("key%1").arg(i)] = ExtQVariant(QStringLiteral("value %1").arg(i));
    ASSERT_TRUE(doc.save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    for (const int size : {int(whole.size()), int(whole.size()) / 2, int(whole.size()) - 10}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(size));
        file.close();
        ExtQVariant back;
        DocumentDiagnostics diagnostics;
        ASSERT_TRUE(back.load(path, ExtQVariant::BySuffix, nullptr, &diagnostics));
        const DocumentDiagnostic* error = firstDocumentError(diagnostics);
        EXPECT_EQ(error != nullptr, size != whole.size());
        EXPECT_EQ(back == doc, size == whole.size());
    }
}

// ---------------------------------------------------------------------------
// Against PyYAML

const QString peer = QStringLiteral(SCADA_SOURCE_DIR "/common/tests/peers/doc_peer.py");

QByteArray runPeer(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(SCADA_PYTHON), QStringList{peer} + args);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Whether our tree is the one PyYAML composed: texts equal; numbers, dates
// and the words other than ~ and the empty value that PyYAML takes for null
// or other than true and false for bools (null, yes, True...) are texts in
// this system, as its writer writes such texts plain.
bool sameAsComposed(const ExtQVariant& ours, const QJsonArray& theirs, QString& where)
{
    const QString kind = theirs.at(0).toString();
    if (kind == QLatin1String("map")) {
        const QJsonArray pairs = theirs.at(1).toArray();
        if (ours.kind != ExtQVariant::Map || ours.writtenKeys().size() != pairs.size()) {
            where += QStringLiteral(" (map)");
            return false;
        }
        const QStringList keys = ours.writtenKeys();
        for (int i = 0; i < pairs.size(); ++i) {
            const QJsonArray key = pairs.at(i).toArray().at(0).toArray();
            if (key.at(0).toString() != QLatin1String("s") || key.at(2).toString() != keys.at(i)) {
                where += QStringLiteral(" key ") + keys.at(i);
                return false;
            }
            where += QLatin1Char('/') + keys.at(i);
            if (!sameAsComposed(ours.value(keys.at(i)), pairs.at(i).toArray().at(1).toArray(), where))
                return false;
            where.chop(keys.at(i).size() + 1);
        }
        return true;
    }
    if (kind == QLatin1String("list")) {
        const QJsonArray items = theirs.at(1).toArray();
        if (ours.kind != ExtQVariant::List || ours.size() != items.size()) {
            where += QStringLiteral(" (list)");
            return false;
        }
        for (int i = 0; i < items.size(); ++i) {
            if (!sameAsComposed(ours.itemList.at(i), items.at(i).toArray(), where))
                return false;
        }
        return true;
    }
    const QString tag = theirs.at(1).toString();
    const QString text = theirs.at(2).toString();
    const QVariant& v = ours.scalar;
    where += QStringLiteral(" = ") + v.toString() + QStringLiteral(" against ") + tag + QLatin1Char(' ') + text;
    if (ours.kind != ExtQVariant::Scalar)
        return false;
    if (tag == QLatin1String("null") && (text.isEmpty() || text == QLatin1String("~")))
        return !v.isValid();
    if (tag == QLatin1String("bool") && (text == QLatin1String("true") || text == QLatin1String("false")))
        return v.userType() == QMetaType::Bool && v.toBool() == theirs.at(3).toBool();
    return v.userType() == QMetaType::QString && v.toString() == text;
}

class YamlCorpusTest : public ::testing::Test {
protected:
    // Each file reads to PyYAML's tree, or with a warning; expectWarning
    // says which of the two it must be (-1: either).
    void check(const QStringList& files, const QList<int>& expectWarning)
    {
        const QList<QByteArray> lines = runPeer(QStringList{"yaml-compose"} + files).split('\n');
        for (int i = 0; i < files.size(); ++i) {
            DocumentDiagnostics diagnostics;
            ExtQVariant ours;
            ASSERT_TRUE(ours.load(files.at(i), ExtQVariant::Yaml, nullptr, &diagnostics)) << files.at(i).toStdString();
            const QJsonArray theirs = QJsonDocument::fromJson("[" + lines.value(i) + "]").array().at(0).toArray();
            QString where;
            const bool same = sameAsComposed(ours, theirs, where);
            const int expect = expectWarning.value(i, -1);
            if (expect == 0 || (expect == -1 && diagnostics.isEmpty())) {
                EXPECT_TRUE(diagnostics.isEmpty())
                    << files.at(i).toStdString() << ": " << diagnostics.value(0).toString().toStdString();
                EXPECT_TRUE(same) << files.at(i).toStdString() << " at" << where.toStdString();
            } else {
                EXPECT_FALSE(diagnostics.isEmpty()) << files.at(i).toStdString() << " reads without a warning";
            }
            ++checked;
        }
    }

    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QTemporaryDir dir;
    int checked = 0;
};

QStringList shippedDocuments()
{
    QStringList files;
    for (const char* folder : {"/SCADA/DoziridizovoMVC/internal", "/samples/project/devices", "/QEL_CFG"}) {
        QDirIterator it(QStringLiteral(SCADA_SOURCE_DIR) + QLatin1String(folder), {"*.yaml"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QLatin1String("/tests/")))
                files.append(path);
        }
    }
    files.sort();
    return files;
}

// The compiled-in meta-definitions and templates: no warning, PyYAML's tree.
TEST_F(YamlCorpusTest, ShippedDocumentsReadAsPyYamlReadsThem)
{
    const QStringList files = shippedDocuments();
    ASSERT_GE(files.size(), 30);
    check(files, QList<int>());
    for (const QString& file : files) {
        DocumentDiagnostics diagnostics;
        ExtQVariant doc;
        doc.load(file, ExtQVariant::Yaml, nullptr, &diagnostics);
        EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.value(0).toString().toStdString();
    }
}

// Every shipped document as PyYAML writes it, block and flow styles (its
// block style writes lists indentless, which the rules read with a warning).
TEST_F(YamlCorpusTest, ShippedDocumentsRedumpedByPyYaml)
{
    QStringList files;
    int n = 0;
    for (const QString& shipped : shippedDocuments()) {
        for (const char* style : {"block", "none"}) {
            const QString out = dir.filePath(QString("redump%1-%2.yaml").arg(n++).arg(style));
            runPeer({"yaml-redump", shipped, out, style});
            files.append(out);
        }
    }
    check(files, QList<int>());
    EXPECT_EQ(checked, files.size());
}

// Written by hand and by other tools: each reads to PyYAML's tree, or says
// that it does not (1), or must not say anything (0).
TEST_F(YamlCorpusTest, HandWrittenAndToolWrittenDocuments)
{
    const struct {
        const char* text;
        int warns;
    } cases[] = {
        {"# header comment\nname: Controller 1 # after a value\nport: 502\n", 0},
        {"list:\n- a\n- b\n", 1},
        {"list:\n  - a\n  - b\n", 0},
        {"path: /usr/lib\n", 1},
        {"url: 'http://host/x'\n", 0},
        {"text: \"tab\\there\\nnext \\\"q\\\" \\\\ end\"\n", 0},
        {"text: 'single ''quoted'' \\ text'\n", 0},
        {"padded: '  both ends  '\n", 0},
        {"flow: {a: 1, b: [x, y], c: {d: e}}\n", 0},
        {"nested: [[1, 2], [3, [4]]]\n", 0},
        {"r: [a, b # note\n  , c]\n", 0},
        {"anchor: &a 1\nalias: *a\n", 1},
        {"block: |\n  one\n  two\n", 1},
        {"n: ~\nm:\n", 0},
        {"quoted: 'true'\n", 1},
        {"words: yes\n", 0},
        {"key:value\n", 1},
        {"a: 1.5\nb: -2\nc: 1e5\nd: 2001-12-14\n", 0},
        {"emoji: \"\\U0001F600\"\nraw: \xF0\x9F\x98\x80\n", 0},
        {"a:\n  b:\n    c: deep\n  d: [1]\ne: ~\n", 0},
    };
    QStringList files;
    QList<int> warns;
    for (const auto& c : cases) {
        files.append(write(QString("hand%1.yaml").arg(files.size()), c.text));
        warns.append(c.warns);
    }
    check(files, warns);

    // PyYAML's own writing of texts of every kind.
    ExtQVariant doc;
    const QStringList texts = {"plain words", "a/b", "C:\\x\\y", "#hash", "a # b", "x: y", "- z", "[b]", "{c}",
                               "it's", "'q'", "\"dq\"", " lead", "trail ", "tab\there", "line\nbreak", "123",
                               "1.5", "true", "null", "yes", "~", "", QString::fromUtf8("Ж ж"),
                               QString::fromUcs4(U"\U0001F600"), QString(QChar(7)), QString(QChar(0x85))};
    for (int i = 0; i < texts.size(); ++i)
        doc["t" + QString::number(i)] = texts.at(i);
    for (const QString& t : texts)
        doc["list"].append(ExtQVariant(t));
    doc["maps"].append(doc.value("list"));
    ASSERT_TRUE(doc.save(dir.filePath("texts.json")));
    QStringList dumped;
    for (const char* style : {"block", "none"}) {
        dumped.append(dir.filePath(QString("pyyaml-%1.yaml").arg(style)));
        runPeer({"yaml-redump", dir.filePath("texts.json"), dumped.last(), style});
    }
    check(dumped, QList<int>{1, -1});
}

} // namespace

// A large file is read with the text behind the reader given back as it
// goes: what it reads, notes and leaves to the parse tree stays as a small
// text held whole reads it.
struct LargeCase {
    const char* name;
    const char* head;
    const char* tail;
    int notes;
};

class LargeFileReadTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeFileReadTest, ReadsAsTheTextHeldWhole)
{
    const LargeCase& c = GetParam();
    // Well past the pages the reader keeps behind it.
    QByteArray text = c.head;
    for (int i = 0; i < 300000; ++i)
        text += "  - [r" + QByteArray::number(i) + ", \"a b\", 1.5]\n";
    text += c.tail;
    ASSERT_GT(text.size(), 7 << 20);

    QTemporaryDir dir;
    const QString path = dir.filePath("large.yaml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    file.close();

    ExtQVariant expected;
    const std::vector<JsonTreeDiagnostic> notes = notesOf(text, &expected);
    DocumentDiagnostics diagnostics;
    ExtQVariant doc;
    ASSERT_TRUE(doc.load(path, ExtQVariant::BySuffix, nullptr, &diagnostics));
    EXPECT_TRUE(doc == expected);
    ASSERT_EQ(diagnostics.size(), int(notes.size()));
    EXPECT_EQ(diagnostics.size(), c.notes);
    for (int i = 0; i < diagnostics.size(); ++i) {
        EXPECT_EQ(diagnostics.at(i).line, notes[size_t(i)].line);
        EXPECT_EQ(diagnostics.at(i).column, notes[size_t(i)].column);
        EXPECT_EQ(diagnostics.at(i).text.toStdString(), notes[size_t(i)].text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tails, LargeFileReadTest,
    ::testing::Values(LargeCase{"Plain", "rows:\n", "", 0},
                      // Left to the parse tree at the end: the file is read again.
                      LargeCase{"RepeatedKeyAtTheEnd", "rows:\n", "rows: 2\n", 2},
                      // Places counted past the given-back text, from a finding before it.
                      LargeCase{"FindingsAtBothEnds", "a: x#y\nrows:\n", "b: c#d\n", 2},
                      // The key of the first line named by a finding on the last.
                      LargeCase{"KeyOfTheFirstLineNamedAtTheEnd", "rows:\n", "- x\n", 1},
                      // A text in quotes over many lines, pending across them.
                      LargeCase{"QuotedTextAcrossTheEnd", "rows:\n", "q: \"one\n\n two\"\n", 1}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });
