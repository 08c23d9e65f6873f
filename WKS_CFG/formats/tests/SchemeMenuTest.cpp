/*
 * Checks the reading and writing of the scheme menu, a text file in which each line is an entry
 * and a count after ";" says how many of the entries that follow belong to it. Fixed cases cover
 * the line grammar, the depth limit, the written bytes and the file errors. Random trees then go
 * through both this code and a Python model, in both directions, and must come back equal. Trees
 * are compared either as a short text made by shape or directly with ==.
 */
#include "SchemeMenu.h"
#include "FolderFiles.h"
#include "FormatsTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>

#include <ostream>

namespace {

const char* const kMenuPeer = "sxem_menu_model.py";

// "title(ini){child,child}", enough to compare trees in a table.
QString shape(const SchemeMenuEntry& e)
{
    // An empty ini name adds no brackets. A sub-entry with an empty title still shows: "T{}" is T
    // with one blank sub-entry, "T" has none, and "A{B,}" has a blank second one.
    QString out = e.title;
    if (!e.iniName.isEmpty())
        out += QLatin1Char('(') + e.iniName + QLatin1Char(')');
    if (!e.children.empty()) {
        QStringList children;
        for (const SchemeMenuEntry& c : e.children)
            children += shape(c);
        out += QLatin1Char('{') + children.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    return out;
}

struct ReadCase
{
    // Becomes part of the gtest test name, so it must be unique and made of letters and digits.
    const char* name;
    QByteArray bytes;
    QString shape;
    int errors; // severity-3 messages
};

// Prints the name alone, since gtest would otherwise dump the case's raw content. It has to stay
// in the unnamed namespace with ReadCase to be found.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SchemeMenuReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(SchemeMenuReadTest, LineGrammar)
{
    const ReadCase& c = GetParam();
    const SchemeMenuReadResult read = readSchemeMenu(c.bytes);
    EXPECT_EQ(shape(read.top), c.shape);
    // With round brackets the vector holds c.errors copies of 3, so for 0 the test demands that
    // there are no messages of any severity.
    EXPECT_EQ(severities(read.messages), std::vector<int>(c.errors, 3));
}

// Counts alone build the tree. In "Counts", A;2 takes the next two entries, B and D, and B;1 takes
// C in between. A count that is negative, no number or too large for an int acts as 0. When the
// lines run out there is a single message, even if several open counts are short, as in
// "InnerCountPastTheEnd". A line end after the last line makes one more, empty line, which a count
// can take as a blank entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemeMenuReadTest,
    ::testing::Values(
        ReadCase{"EmptyFile", "", "", 0},
        ReadCase{"Counts", "A;2\r\n\tB;1\r\n\t\tC\r\n\tD", "A{B{C},D}", 0},
        ReadCase{"IndentationIgnored", "  A=m.ini;2 \r\nB\r\n\t\t\t\tC", "A(m){B,C}", 0},
        ReadCase{"LinesAfterTheFirstTree", "A;1\r\nB\r\nC\r\nD;2", "A{B}", 0},
        ReadCase{"CountNotANumber", "A;x\r\nB", "A", 0},
        ReadCase{"CountTooLarge", "A;99999999999\r\nB", "A", 0},
        ReadCase{"NegativeCountThenSiblings", "A;3\r\n\tB;-1\r\n\tC\r\n\tD;zz\r\nE", "A{B,C,D}", 0},
        ReadCase{"TwoSemicolons", "A=m.ini;1;2\r\nB", "A(m)", 0},
        ReadCase{"TwoEquals", "T=x=y.ini;1\r\nB", "T(x){B}", 0},
        ReadCase{"IniTwice", "T=a.ini.ini", "T(a)", 0},
        ReadCase{"IniCapitalKept", "T=a.INI", "T(a.INI)", 0},
        ReadCase{"EmptyIniName", "T=;1\r\n=.ini", "T{}", 0},
        ReadCase{"LfOnlyIsOneLine", "A;1\nB", "A", 0},
        ReadCase{"LfOnlyTitle", "A\nB;1\r\nC", "A\nB{C}", 0},
        ReadCase{"CountPastTheEnd", "A;5\r\nB\r\nC", "A{B,C}", 1},
        ReadCase{"InnerCountPastTheEnd", "A;2\r\nB;3\r\nC", "A{B{C}}", 1},
        ReadCase{"EmptyLastLine", "A;2\r\nB\r\n", "A{B,}", 0},
        ReadCase{"Cyrillic", QByteArray("\xd1\xf5\xe5\xec\xe0=\xea\xee\xf2\xb8\xeb.ini"), QString::fromUtf8("Схема(котёл)"), 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A chain of entries, each the only sub-entry of the one before.
QByteArray chain(int depth, const QByteArray& after = QByteArray())
{
    // chain(2) is "L0;1", CR LF, a tab and "L1". The last entry has neither a count nor a line
    // end, so the caller's text follows it directly. Indentation wraps at 8 because the reader
    // ignores it, and indenting 100000 lines by their full depth would take about 5 GB.
    QByteArray out;
    for (int i = 0; i < depth; ++i) {
        out += QByteArray(i % 8, '\t') + "L" + QByteArray::number(i);
        if (i + 1 < depth)
            out += ";1\r\n";
    }
    return out + after;
}

int depthOf(const SchemeMenuEntry& e)
{
    // An entry without children has depth 1. The function recurses once per level, so use it on
    // trees the reader has already capped.
    int deepest = 0;
    for (const SchemeMenuEntry& c : e.children)
        deepest = std::max(deepest, depthOf(c));
    return deepest + 1;
}

TEST(SchemeMenuDeepTest, HundredThousandDeepChainIsCapped)
{
    const SchemeMenuReadResult read = readSchemeMenu(chain(100000));
    EXPECT_EQ(depthOf(read.top), kSchemeMenuMaxDepth);
    // The whole cut-off part gives one message, not one for each entry left out.
    EXPECT_EQ(severities(read.messages), std::vector<int>{3});
    // What was kept is written back without trouble.
    const SchemeMenuWriteResult written = writeSchemeMenu({read.top});
    // Lines are separated and not terminated, so a chain of n entries holds n - 1 line feeds.
    EXPECT_EQ(written.bytes.count('\n'), kSchemeMenuMaxDepth - 1);
}

TEST(SchemeMenuDeepTest, SiblingAfterTooDeepSubtreeIsRead)
{
    // The skipped part's lines are still consumed by its counts, so Z lands
    // as A's second entry.
    const QByteArray bytes = "A;2\r\n" + chain(300) + "\r\nZ=z.ini";
    const SchemeMenuReadResult read = readSchemeMenu(bytes);
    // Has to stop the test on failure, because the next lines index both children.
    ASSERT_EQ(read.top.children.size(), 2u);
    // A itself takes the first level, which leaves one less for the chain below it.
    EXPECT_EQ(depthOf(read.top.children[0]), kSchemeMenuMaxDepth - 1);
    EXPECT_EQ(shape(read.top.children[1]), "Z(z)");
    EXPECT_EQ(severities(read.messages), std::vector<int>{3});
}

SchemeMenuEntry entry(const QString& title, const QString& ini = QString(), std::vector<SchemeMenuEntry> children = {})
{
    return {title, ini, std::move(children)};
}

TEST(SchemeMenuWriteTest, LinesIndentationAndCodePage)
{
    // The writer adds ".ini" to a name that is not empty, whether or not it already ends so:
    // "main" becomes "main.ini" and "c.ini" becomes "c.ini.ini". A count is written only for an
    // entry with children, each level adds one tab, and no line end follows the last line.
    const SchemeMenuEntry top = entry(QString::fromUtf8("Главная"), "main",
                                      {entry("B", "", {entry("C", "c.ini")}), entry("D")});
    const SchemeMenuWriteResult written = writeSchemeMenu({top});
    EXPECT_EQ(written.bytes, cp1251(QString::fromUtf8("Главная=main.ini;2\r\n\tB;1\r\n\t\tC=c.ini.ini\r\n\tD")));
    EXPECT_TRUE(written.messages.isEmpty());
    // ".ini" written twice reads back with neither.
    EXPECT_EQ(shape(readSchemeMenu(written.bytes).top), QString::fromUtf8("Главная(main){B{C(c)},D}"));
}

TEST(SchemeMenuWriteTest, EmptyTreesAndExtraTopLevelEntries)
{
    EXPECT_EQ(writeSchemeMenu({}).bytes, QByteArray());
    EXPECT_TRUE(writeSchemeMenu({}).messages.isEmpty());
    // The empty file's tree saves as an empty file again.
    EXPECT_EQ(writeSchemeMenu({readSchemeMenu("").top}).bytes, QByteArray());

    // The file can hold one tree, so the second top-level entry is dropped with a message while
    // the first is still written.
    const SchemeMenuWriteResult two = writeSchemeMenu({entry("A", "", {entry("B")}), entry("Lost")});
    EXPECT_EQ(two.bytes, QByteArray("A;1\r\n\tB"));
    EXPECT_EQ(two.messages, (QList<WksLogLine>{{"only the first top-level entry is saved", 3}}));
}

TEST(SchemeMenuWriteTest, GrammarCharactersDoNotChangeTheTree)
{
    // Written as they are, these would turn B's sub-entry into lost lines
    // and move the title/ini split.
    const SchemeMenuEntry top = entry("A", "", {entry("B;x", "m=n", {entry("C\r\nD")}), entry("E\nF")});
    const SchemeMenuWriteResult written = writeSchemeMenu({top});
    // Each of ";", "=", CR and LF turns into one space, which is why the CR LF in C leaves two.
    // Four texts are changed here, but the write reports it once.
    EXPECT_EQ(shape(readSchemeMenu(written.bytes).top), "A{B x(m n){C  D},E F}");
    EXPECT_EQ(severities(written.messages), std::vector<int>{3});
}

TEST(SchemeMenuFileTest, LoadAndSaveFailuresAndRoundTrip)
{
    QTemporaryDir dir;
    // The folders in this path do not exist and saving does not create them, so both loading and
    // saving fail.
    const QString missing = dir.filePath("Objects/Graphics/SxemMenu.txt");
    const SchemeMenuFileResult load = loadSchemeMenuFile(missing);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.messages, (QList<WksLogLine>{{missing + " is not readable", 3}}));

    QList<WksLogLine> messages;
    EXPECT_FALSE(saveSchemeMenuFile(missing, {entry("A")}, messages));
    EXPECT_EQ(messages, (QList<WksLogLine>{{missing + " is not writable", 3}}));

    const QString path = dir.filePath("SxemMenu.txt");
    // The old content is longer than the new, so any of it left behind would show up in the byte
    // comparison below.
    ASSERT_TRUE(writeTestFile(path, "old;3\r\nx\r\ny\r\nz\r\nmore text that must go"));
    // The list still holds the message of the failed save, which would break the check that this
    // save adds none.
    messages.clear();
    const SchemeMenuEntry top = entry("A", "a", {entry("B")});
    ASSERT_TRUE(saveSchemeMenuFile(path, {top}, messages));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readTestFile(path), QByteArray("A=a.ini;1\r\n\tB"));
    const SchemeMenuFileResult again = loadSchemeMenuFile(path);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.top, top);
}

// Random trees whose texts survive the grammar: Cyrillic, Latin, digits,
// inner spaces and dots; nothing at the ends that trimming would take.
QString randomText(QRandomGenerator& random, bool allowEmpty)
{
    static const QString letters = QString::fromUtf8("абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВЖЯabcXYZ019_-");
    // The upper bound is excluded, so texts have 1 to 11 characters, or 0 to 11 when an empty one
    // is allowed.
    const int length = int(random.bounded(allowEmpty ? 0 : 1, 12));
    QString out;
    for (int i = 0; i < length; ++i) {
        // A space or dot may stand only between two other characters. ".ini" cannot arise by
        // chance, because the letters above include no Latin "i" or "n".
        const bool inner = i > 0 && i + 1 < length;
        out += inner && random.bounded(6) == 0 ? QChar(random.bounded(2) ? ' ' : '.')
                                               : letters.at(int(random.bounded(letters.size())));
    }
    return out;
}

SchemeMenuEntry randomTree(QRandomGenerator& random, int depth)
{
    // Braces evaluate from left to right, so the draws come in a fixed order and a seed gives the
    // same tree again.
    SchemeMenuEntry e{randomText(random, true), random.bounded(2) ? randomText(random, false) : QString(), {}};
    // The top entry gets 3 or 4 children, so the written file is never empty. Entries below get 0
    // to 4, and those at depth 6 none, which limits a tree to seven levels.
    const int children = depth >= 6 ? 0 : int(random.bounded(depth == 0 ? 3 : 0, 5));
    for (int i = 0; i < children; ++i)
        e.children.push_back(randomTree(random, depth + 1));
    return e;
}

// The names title, ini and children are what fromJson reads back and what the peer exchanges, so a
// change here must be made on both sides.
QJsonObject toJson(const SchemeMenuEntry& e)
{
    QJsonArray children;
    for (const SchemeMenuEntry& c : e.children)
        children.append(toJson(c));
    return {{"title", e.title}, {"ini", e.iniName}, {"children", children}};
}

SchemeMenuEntry fromJson(const QJsonObject& o)
{
    SchemeMenuEntry e{o["title"].toString(), o["ini"].toString(), {}};
    for (const QJsonValue c : o["children"].toArray())
        e.children.push_back(fromJson(c.toObject()));
    return e;
}

TEST(SchemeMenuModelTest, RoundTripBothWays)
{
    QTemporaryDir dir;
    // The seed is fixed, so a failing round can be repeated. A round's tree depends on the draws
    // of the rounds before it.
    QRandomGenerator random(20261220);
    // The variable raises the number of rounds for a longer run. Unset, not a number or not
    // positive, it leaves 4.
    const int rounds = qEnvironmentVariableIntValue("SCHEME_MENU_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("SCHEME_MENU_ROUNDS") : 4;
    for (int round = 0; round < rounds; ++round) {
        const SchemeMenuEntry tree = randomTree(random, 0);
        SCOPED_TRACE(shape(tree).toStdString());

        // Ours read by the model.
        const QString ours = dir.filePath(QString("ours%1.txt").arg(round));
        QList<WksLogLine> messages;
        ASSERT_TRUE(saveSchemeMenuFile(ours, {tree}, messages));
        EXPECT_TRUE(messages.isEmpty());
        const QString parsed = runPeer(kMenuPeer, {"parse", ours});
        const QJsonDocument doc = QJsonDocument::fromJson(parsed.toUtf8());
        // A failed peer returns text starting with "<", which is no JSON; the check stops here and
        // prints that text.
        ASSERT_TRUE(doc.isObject()) << parsed.toStdString();
        EXPECT_EQ(fromJson(doc.object()), tree);

        // The model's read by us.
        const QString json = dir.filePath(QString("tree%1.json").arg(round));
        const QString theirs = dir.filePath(QString("theirs%1.txt").arg(round));
        ASSERT_TRUE(writeTestFile(json, QJsonDocument(toJson(tree)).toJson()));
        ASSERT_EQ(runPeer(kMenuPeer, {"write", json, theirs}), QString());
        const SchemeMenuFileResult load = loadSchemeMenuFile(theirs);
        EXPECT_TRUE(load.ok);
        EXPECT_TRUE(load.messages.isEmpty());
        EXPECT_EQ(load.top, tree);
        // Equal trees could still hide different tabs, counts or line ends, so the two files are
        // also compared byte for byte.
        EXPECT_EQ(readTestFile(theirs), readTestFile(ours));
    }
}

} // namespace
