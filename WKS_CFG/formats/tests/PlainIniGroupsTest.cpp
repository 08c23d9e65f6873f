// The plain ini reader against QSettings on the same bytes: where it reads
// a file, it lists the groups' keys and values exactly as QSettings does.

#include "FormatsTestSupport.h"
#include "PlainIniGroups.h"

#include <gtest/gtest.h>

#include <QtPrinters.h>

#include <ostream>

inline void PrintTo(const IniEntry& e, std::ostream* os)
{
    *os << '{' << e.key.toStdString() << '=' << e.value.toStdString() << '}';
}

namespace {

// The position in this list is the position in both readers' results, so index 0 is TS, 1 is TI
// and 2 is main.
const QStringList kGroups{QStringLiteral("TS"), QStringLiteral("TI"), QStringLiteral("main")};

// The reference side of the comparison: the same bytes go through a real file and QSettings with
// the Windows-1251 codec. A group the file lacks still gets its place, with no entries, so the
// positions stay aligned.
QVector<QVector<IniEntry>> settingsEntries(const QByteArray& bytes)
{
    IniFile ini(bytes);
    QVector<QVector<IniEntry>> out;
    for (const QString& group : kGroups)
        out.append(settingsGroupEntries(*ini.settings, group));
    return out;
}

// The 128 bytes from 0x80 to 0xFF. They include 0x98, to which Windows-1251 assigns no character,
// so the readers must agree on that one too. The counter is an int because a char could not hold
// the end value 0x100.
QByteArray highBytes()
{
    QByteArray out;
    for (int b = 0x80; b < 0x100; ++b)
        out += char(b);
    return out;
}

TEST(PlainIniGroupsTest, PlainFilesReadAsQSettingsReadsThem)
{
    // The key count keeps a case from passing because both readers found nothing. In "repeated
    // group merged" the two [TS] parts give a, b and c, with the second a replacing the first, and
    // x of [TI] makes 4.
    const struct
    {
        const char* name;
        QByteArray bytes;
        int keys; // in the three groups
    } cases[] = {
        {"signals in CR LF", "[TS]\r\nts_1=5.1\r\nts_2=5.2\r\n[TI]\r\nti_1=6.1\r\n", 3},
        {"keys before any group and a key named as a group", "TS=1\r\nx=2\r\n[TS]\r\na=3\r\n", 1},
        {"repeated key: the last counts", "[TS]\r\na=1\r\nb=2\r\na=3\r\n", 2},
        {"repeated group merged", "[TS]\r\na=1\r\nc=1\r\n[TI]\r\nx=1\r\n[TS]\r\nb=2\r\na=4\r\n", 4},
        {"key order", "[TS]\r\nb=1\r\nB=2\r\na_=3\r\na.b=4\r\na=5\r\n10=6\r\n9=7\r\n-=8\r\n_=9\r\n", 9},
        {"group names keep their case", "[ts]\r\na=1\r\n[TS]\r\nb=2\r\n[Ts]\r\nc=3\r\n", 1},
        {"other groups apart", "[TSX]\r\na=1\r\n[TS.sub]\r\nb=2\r\n[main]\r\nPort=2404\r\n[TS]\r\nc=3\r\n", 2},
        {"empty values", "[TS]\r\na=\r\nb=1\r\n", 2},
        {"LF lines, blank lines, no last line end", "\n\r\n[TS]\n\na=1\n\r\n\nb=2", 2},
        {"punctuation in values", "[TS]\r\na=5.1\r\nb=x/y:z(1)+2*3!$&^~`{}|<>?\r\nc=-7\r\n", 3},
        {"Windows-1251 keys and values", cp1251(QString("[TI]\r\nСигнал_1=Значение\r\nплан=5.2\r\n")), 2},
        {"every byte above 0x7F in keys and values", "[TS]\r\n" + highBytes() + "=" + highBytes() + "\r\n", 1},
        {"absent groups", "[Other]\r\na=1\r\n", 0},
        {"empty file", "", 0},
    };
    for (const auto& c : cases) {
        QVector<QVector<IniEntry>> plain;
        // True means that the plain reader took the file itself; a refusal ends the test, as there
        // would be nothing to compare.
        ASSERT_TRUE(readPlainIniGroups(c.bytes, kGroups, &plain)) << c.name;
        const QVector<QVector<IniEntry>> settings = settingsEntries(c.bytes);
        EXPECT_EQ(plain, settings) << c.name;
        EXPECT_EQ(settings.value(0).size() + settings.value(1).size() + settings.value(2).size(), c.keys) << c.name;
    }
}

TEST(PlainIniGroupsTest, OtherLinesLeaveTheFileToQSettings)
{
    // Each line QSettings reads by rules of its own: quoting, escapes,
    // lists, comments, trimming, "%" and "\" in names, line continuation.
    const char* const lines[] = {
        "; comment", "# comment", "a = 1", " a=1", "a=1 ", "a=\"5.1\"", "a=5,1", "a=x\\ny", "a=1\\",
        "a=@Variant(\\0\\0\\0\\x1\\x1)", "a=@ByteArray(x)", "a%20b=1", "a\\b=1", "TS\\a=1", "TS/a=1",
        "a=1;x", "a=1#x", "a=b=c", "a='x'", "a=%41", "a=[1]", "a\t=1", "=1", "junk", "a=1\rb=2",
        "[General]", "[general]", "[%General]", "[TS ]", "[ TS]", "[T S]", "[TS]x", "[TS", "[]", "[TS\\a]",
        "[TS/a]", "[%54S]", "\x01=1", "a=\x7f",
    };
    for (const char* line : lines) {
        // The line stands between a plain key and a plain group, so the case shows that one such
        // line is enough to refuse the whole file instead of being skipped.
        const QByteArray bytes = "[TS]\r\nkept=1\r\n" + QByteArray(line) + "\r\n[TI]\r\nb=2\r\n";
        QVector<QVector<IniEntry>> plain;
        EXPECT_FALSE(readPlainIniGroups(bytes, kGroups, &plain)) << line;
    }
    QVector<QVector<IniEntry>> plain;
    // The file is plain here, so the refusal comes from the group asked for: an empty name, a
    // space, a slash or a letter outside ASCII.
    for (const char* group : {"", "T S", "TS/a", "Т"})
        EXPECT_FALSE(readPlainIniGroups("[TS]\r\na=1\r\n", {QString::fromUtf8(group)}, &plain)) << group;
}

} // namespace
