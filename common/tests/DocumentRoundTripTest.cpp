// Every tree the writers write reads back equal in both forms, and outside
// readers (PyYAML) read the text form to the tree the writer meant.
//
// Sizes: SCADA_DOCUMENT_TREES random trees (default 2000) and every
// SCADA_DOCUMENT_TREES / SCADA_DOCUMENT_PYYAML_FILES-th of them (default 100
// files) also checked by PyYAML; the full run is 100000 and 2000.
#include "../../fuzz/DocumentReadBack.h"
#include "DocumentTestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// Unset, non-numeric, zero and negative values all give the fallback. With a positive fallback the
// result is therefore at least 1, which the test relies on when it divides by these numbers.
int sizeFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

// Random trees of texts from every character class the readers treat apart.
class TreeMaker
{
public:
    // The seed fixes the whole series. Trees are drawn from one running generator, so tree number
    // i depends on every draw before it, and adding or removing a draw changes all later trees.
    explicit TreeMaker(unsigned seed)
        : rng(seed)
    {
    }

    ExtQVariant tree()
    {
        // One tree in eight may have up to 400 nodes, the others up to 60. Both limits have to be
        // set before node(), which uses up the budget and reads maxDepth.
        budget = pick(8) == 0 ? 400 : 60;
        // Some trees are deep chains.
        maxDepth = pick(20) == 0 ? 40 : 8;
        return node(0);
    }

    QString text()
    {
        static const QStringList whole = {
            "true",  "false", "~",      "null",  "Null",  "yes",    "No",     "on",       "OFF",    "",
            "123",   "-1.5e+3", "0x1F", "1_000", "07",    "08",     "12:30",  ".5",       "1,5",    "  ",
            " x ",   "-",     "- x",    "#",     "a # b", "a#b",    "a: b",   "a:b",      "[x]",    "{y: 1}",
            "file.txt", "C:\\new\\dir", "1e5", "nan", "-inf", "2001-12-14", "0b101", "+5", "'q'", "\"q\""};
        static const QStringList pieces = {
            "\t",  "\r",  "\n",  "\r\n", QString(QChar(1)), QString(QChar(0x1F)), QString(QChar(0x7F)),
            QString(QChar(0x85)), "\"",  "'",   "\\",   " ",   "  ",  "#",   "/",   ": ",  "- ",  "[",  "{",
            "]",   "}",   ",",   ".",   "~",   "&",   "*",   "!",   "|",   ">",   "%",   "@",   "`",  "?",
            "\\n", "\\t", "\\u0041", "''", QString::fromUcs4(U"\U0001F600"), QString::fromUtf8("Ж"),
            QString(QChar(0xA0)), QString(QChar(0x2028)), QString(QChar(0xFEFF)), "a", "Z", "9", "_", "-",
            "word", "12", "true", "x y"};
        // One text in four is a whole word that YAML readers may take for another type or for
        // syntax. The others are zero to six pieces joined, so special characters land at the
        // start, in the middle and at the end.
        if (pick(4) == 0)
            return whole.at(pick(whole.size()));
        QString t;
        const int n = pick(7);
        for (int i = 0; i < n; ++i)
            t += pieces.at(pick(pieces.size()));
        return t;
    }

private:
    // Gives 0 to n - 1. n has to be at least 1, because the distribution needs its lower bound not
    // above its upper one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    ExtQVariant scalar()
    {
        ExtQVariant s;
        const bool hinted = pick(3) == 0;
        // Out of twenty draws on average one is null, one an empty text, two are booleans, two
        // integers, two doubles, and twelve come from text().
        switch (pick(20)) {
        case 0:
            s = ExtQVariant();
            break;
        case 1:
            s = ExtQVariant(QString());
            break;
        case 2:
        case 3:
            s = ExtQVariant(pick(2) == 0);
            break;
        case 4:
        case 5: {
            const int v = std::uniform_int_distribution<int>(-100000, 100000)(rng);
            s = ExtQVariant(v);
            if (hinted) {
                const int h = 2 + pick(4);
                // The value is cut down to suit hints 2 and 3. For v = -100000, v % 128 is -32 and
                // v % 32768 is -1696; the remainder keeps the sign of v. Hints 4 and 5 take v
                // unchanged.
                s.scalar = h == 2 ? QVariant(v % 128) : h == 3 ? QVariant(v % 32768) : QVariant(v);
                s.valueHint = h;
            }
            return s;
        }
        case 6:
        case 7: {
            // The scales spread the values from about 1e-30 up to 1e23, so the text form meets
            // exponents as well as plain decimals.
            const double scales[] = {1, 1e-3, 1e20, 1e-30};
            const double d = std::uniform_real_distribution<double>(-1000, 1000)(rng) * scales[pick(4)];
            s = ExtQVariant(d);
            if (hinted)
                s.valueHint = pick(2) == 0 ? 7 : 8;
            return s;
        }
        default:
            s = ExtQVariant(text());
            if (hinted)
                s.valueHint = 6;
            return s;
        }
        // Only the null, empty text and boolean cases get here; numbers and texts have returned
        // with hints of their own.
        if (hinted)
            s.valueHint = 1;
        return s;
    }

    ExtQVariant node(int depth)
    {
        // Every node costs one, scalars included. The loop below starts a child only while
        // something is left, so a tree never has more nodes than its budget.
        --budget;
        // A deep tree skips the one-in-three chance of an early scalar and gives each container
        // one or two children, so it keeps going down until the depth or the budget ends it.
        const bool deep = maxDepth > 8;
        if (depth >= maxDepth || budget <= 0 || (!deep && pick(3) == 0))
            return scalar();
        const bool list = pick(2) == 0;
        // In ordinary trees the count is 0 to 5, and 0 leaves an empty container, which is why the
        // kind is set explicitly.
        const int count = deep ? 1 + pick(2) : pick(6);
        ExtQVariant n;
        n.setKind(list ? ExtQVariant::List : ExtQVariant::Map);
        // text() may give the same key twice. The later child then replaces the earlier one, so a
        // map can end up with fewer members than count.
        for (int i = 0; i < count && budget > 0; ++i) {
            if (list)
                n.append(node(depth + 1));
            else
                n[text()] = node(depth + 1);
        }
        return n;
    }

    std::mt19937 rng;
    // Nodes the current tree may still create; tree() sets it anew each time.
    int budget = 0;
    // Also tells node() which sort of tree it is building: anything above 8 means a deep one.
    int maxDepth = 8;
};

// A text as written: plain, as PyYAML reads that word alone, or quoted.
QJsonArray meantText(const QString& text, bool key)
{
    // Keys and values are quoted by different functions, so each is asked about its own case. A
    // text that comes out unchanged is tagged "plain" and PyYAML may read it as its own rules say;
    // one that comes out quoted is tagged "str" and has to stay a string.
    QString written;
    if (key) {
        written = quoteIfNeeded(text);
    } else {
        written = yamlText(ExtQVariant(text));
    }
    return QJsonArray{written == text ? QStringLiteral("plain") : QStringLiteral("str"), text};
}

// The tree PyYAML must read: scalars as the writer means them.
QJsonValue meant(const ExtQVariant& node)
{
    // Every branch returns an array, scalars included, unlike tagged() in the peer tests. The test
    // below depends on that when it calls toArray() on the result.
    if (node.kind == ExtQVariant::Map) {
        QJsonArray pairs;
        for (const QString& key : node.writtenKeys())
            pairs.append(QJsonArray{meantText(key, true), meant(node.value(key))});
        return QJsonArray{QStringLiteral("map"), pairs};
    }
    if (node.kind == ExtQVariant::List) {
        QJsonArray items;
        for (const ExtQVariant& item : node.itemList)
            items.append(meant(item));
        return QJsonArray{QStringLiteral("list"), items};
    }
    const QVariant& v = node.scalar;
    if (!v.isValid())
        return QJsonArray{QStringLiteral("null")};
    if (v.userType() == QMetaType::Bool)
        return QJsonArray{QStringLiteral("bool"), v.toBool()};
    // Numbers take this path too: the integer 5 is expected as ["plain", "5"] if it is written
    // without quotes.
    return meantText(v.toString(), false);
}

// The readers get a bare pointer with no length, so the zero bytes mark the end. The generated
// texts hold no U+0000 that could end them sooner.
QByteArray terminated(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    bytes.append('\0');
    return bytes;
}

// The written text reads back as the same texts, with no note, by both readers.
::testing::AssertionResult textRoundTrip(const ExtQVariant& doc)
{
    const QString text = yamlText(doc);
    const QByteArray bytes = terminated(text);
    JsonTree tree;
    std::vector<JsonTreeDiagnostic> notes;
    if (!tree.parseText(bytes.constData(), &notes))
        return ::testing::AssertionFailure() << "too deep";
    ExtQVariant back;
    back.assignFromJsonTree(tree);
    // A diagnostic counts as a failure even when the tree comes out right: the writer must not
    // produce text its own reader remarks on.
    if (!notes.empty())
        return ::testing::AssertionFailure() << notes.front().line << ":" << notes.front().column << " "
                                             << notes.front().text << "\n" << text.toStdString();
    if (!readsBackAs(doc, back, false))
        return ::testing::AssertionFailure() << "text form differs:\n" << text.toStdString();
    ExtQVariant direct;
    const ExtQVariantReader::Result r = ExtQVariantReader::readYaml(bytes.constData(), direct);
    // The direct reader may hand a text over with NeedsTree; that is no failure, as the tree
    // reader's result has just been compared with the document. When it does finish, it has to
    // match down to hints and key order.
    if (r == ExtQVariantReader::Done && !identicalDocuments(direct, back))
        return ::testing::AssertionFailure() << "direct reader differs:\n" << text.toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult binaryRoundTrip(const ExtQVariant& doc)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    doc.writeToDevice(&buffer, ExtQVariant::Ubjson);
    const QByteArray bytes = buffer.data();
    ExtQVariant back;
    const ExtQVariantReader::Result r
        = ExtQVariantReader::readUbjson(bytes.constData(), bytes.constData() + bytes.size(), back);
    if (r != ExtQVariantReader::Done)
        return ::testing::AssertionFailure() << "binary read result " << int(r);
    if (!readsBackAs(doc, back, true))
        return ::testing::AssertionFailure() << "binary form differs:\n" << yamlText(doc).toStdString();
    return ::testing::AssertionSuccess();
}

TEST(DocumentRoundTripTest, RandomTreesReadBackEqualInBothForms)
{
    const int trees = sizeFromEnvironment("SCADA_DOCUMENT_TREES", 2000);
    // files never exceeds trees, so trees / files below is at least 1 and the remainder is
    // defined.
    const int files = qMin(trees, sizeFromEnvironment("SCADA_DOCUMENT_PYYAML_FILES", 100));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TreeMaker maker(20261219);
    int written = 0;
    for (int i = 0; i < trees; ++i) {
        const ExtQVariant doc = maker.tree();
        ASSERT_TRUE(textRoundTrip(doc)) << "tree " << i;
        ASSERT_TRUE(binaryRoundTrip(doc)) << "tree " << i;
        // With 2000 trees and 100 files every 20th tree is written. With 250 trees the step rounds
        // down to 2 and 125 trees would qualify, so the second condition stops at 100.
        if (i % (trees / files) == 0 && written < files) {
            // Both files of a pair share a padded stem, such as 00007.yaml for the text and
            // 00007.json for the expected tree.
            const QString name = dir.filePath(QString("%1").arg(written++, 5, 10, QLatin1Char('0')));
            ASSERT_TRUE(doc.save(name + ".yaml"));
            // The QFile closes at the end of each pass, so its data is on disk before the script
            // starts.
            QFile json(name + ".json");
            ASSERT_TRUE(json.open(QIODevice::WriteOnly));
            json.write(QJsonDocument(meant(doc).toArray()).toJson(QJsonDocument::Compact));
        }
    }
    QProcess peer;
    peer.start(QStringLiteral(SCADA_PYTHON),
               {QStringLiteral(SCADA_SOURCE_DIR "/common/tests/peers/doc_peer.py"), "yaml-check", dir.path()});
    ASSERT_TRUE(peer.waitForFinished(300000));
    const QString out = QString::fromUtf8(peer.readAllStandardOutput());
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    // The count is compared as well as the exit code, so a script that found no files, or only
    // some, does not pass.
    EXPECT_EQ(out.trimmed(), QString("read %1").arg(written)) << out.left(2000).toStdString();
    std::printf("%d trees in both forms, %d files read by PyYAML\n", trees, written);
}

} // namespace
