// What the import takes from an installation's files: stations.txt lines,
// the DataBlock keys, signal values, Mes.ini and the client ini groups.

#include "FormatsTestSupport.h"
#include "InstallationFiles.h"

#include <gtest/gtest.h>

#include <QtPrinters.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>

#include <ostream>


// Stands outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup,
// which does not look through the using-directive of an unnamed namespace.
inline void PrintTo(const InstallationSection& s, std::ostream* os)
{
    *os << '{' << s.id.toStdString() << '=' << s.title.toStdString() << '}';
}

// Prints the four fields in the order the expected lists below give them; isPublic comes out as 1
// or 0.
inline void PrintTo(const InstallationMessageType& t, std::ostream* os)
{
    *os << '{' << t.armId.toStdString() << ' ' << t.number << ' ' << t.comment.toStdString() << ' ' << t.isPublic
        << '}';
}

namespace {

TEST(InstallationFilesTest, StationsLinesGiveOneSectionPerIdTitlePair)
{
    // Lines end at CR LF, are trimmed as a whole and then split at "="; a line becomes a section
    // when it gives exactly two parts. "  S1 = One " is trimmed to "S1 = One" and split into "S1 "
    // and " One", so the spaces around "=" stay. "S1=a=b" gives three parts and is dropped, while
    // "=" gives two empty parts and is kept.
    const struct
    {
        const char* name;
        QByteArray bytes;
        QList<InstallationSection> sections;
    } cases[] = {
        {"empty file", "", {}},
        {"plain", "S1=One\r\nS2=Two", {{"S1", "One"}, {"S2", "Two"}}},
        {"trimmed line, parts kept", "  S1 = One \r\n", {{"S1 ", " One"}}},
        {"two = skipped", "S1=a=b\r\nS2=Two\r\n", {{"S2", "Two"}}},
        {"no = and empty lines skipped", "S1\r\n\r\n\r\nS2=Two", {{"S2", "Two"}}},
        {"empty parts kept", "=\r\nS1=", {{"", ""}, {"S1", ""}}},
        // LF alone is no line end: the two lines are one with two "=".
        {"LF only", "S1=One\nS2=Two", {}},
        {"UTF-8 title", QString("S1=Секция 1").toUtf8(), {{"S1", QString("Секция 1")}}},
        {"CR alone stays inside", "S1=a\rb", {{"S1", "a\rb"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseStationsText(c.bytes), c.sections) << c.name;
}

TEST(InstallationFilesTest, DataBlockSectionsLeaveOutCountsAndTheIecClient)
{
    // Both comparisons respect case. "Corba_clnt_Count" and the bare "_Count" end in "_Count" and
    // go, "S1_count" does not and stays; likewise "Iec104_clnt" goes but "iec104_clnt" stays. The
    // names left keep their order.
    EXPECT_EQ(dataBlockSections({"Corba_clnt", "Corba_clnt_Count", "Iec104_clnt", "Iec104_clnt_Count", "S1",
                                 "S1_count", "iec104_clnt", "_Count", "OPC"}),
              QStringList({"Corba_clnt", "S1", "S1_count", "iec104_clnt", "OPC"}));
}

TEST(InstallationFilesTest, SignalAddressIsTheSecondDotPart)
{
    // The value is cut at its dots and the part at index 1 is the address: "1.2.3" gives "2" and
    // ".7" gives "7". Without a dot there is no second part, so "100" gives an empty address and
    // not "100".
    const struct
    {
        const char* value;
        const char* address;
    } cases[] = {{"5.100", "100"}, {"5.", ""}, {"100", ""}, {"", ""}, {".7", "7"}, {"1.2.3", "2"}};
    for (const auto& c : cases)
        EXPECT_EQ(signalAddressOfValue(QLatin1String(c.value)), QLatin1String(c.address)) << c.value;
}

TEST(InstallationFilesTest, Windows1251KeysAreDecodedAgain)
{
    // What QSettings lists for a Windows-1251 key, whatever codec it has.
    IniFile ini(cp1251(QString("[TI]\r\nСигнал_1=5.1\r\nplain=5.2\r\n")));
    ini.settings->beginGroup(QStringLiteral("TI"));
    // The ini codec applies to values, not to keys: each key byte above 0x7F arrives as the
    // Latin-1 character of the same number. The first letter of the Cyrillic key, byte 0xD1, is
    // listed as "Ñ", so a lookup by the real name fails until windows1251Key has decoded it again.
    EXPECT_FALSE(ini.settings->childKeys().contains(QString("Сигнал_1")));
    QStringList keys;
    for (const QString& key : ini.settings->childKeys())
        keys.append(windows1251Key(key));
    // The order is that of the undecoded listing, where "plain" sorts before a key that starts
    // with character 0xD1.
    EXPECT_EQ(keys, QStringList({"plain", QString("Сигнал_1")}));
    // Texts that are no Latin-1 decoding stay.
    EXPECT_EQ(windows1251Key(QString("Сигнал")), QString("Сигнал"));
}

TEST(InstallationFilesTest, MessageTypesJoinNamesAndPublicByNumber)
{
    // Names and Public are joined to Messages by the number their keys stand for, not by the key
    // text: "03" names type 3 of M3. What is no number counts as 0, so "x" in Names gives its
    // comment to M4, whose value is "abc". In Public the key's presence decides and its value is
    // ignored, as "1=" shows. M5 has number 9, which neither group holds, and is still listed,
    // with no comment and not public.
    IniFile ini(cp1251(QString("[Names]\r\n1=Авария\r\n2=Предупреждение\r\nx=Без номера\r\n03=Три\r\n"
                               "[Public]\r\n1=\r\n3=anything\r\n"
                               "[Messages]\r\nM1=1\r\nM2=2\r\nM3=3\r\nM4=abc\r\nM5=9\r\nСбой=1\r\n")));
    const QList<InstallationMessageType> expected{
        {"M1", 1, QString("Авария"), true},   {"M2", 2, QString("Предупреждение"), false},
        {"M3", 3, QString("Три"), true},       {"M4", 0, QString("Без номера"), false},
        {"M5", 9, QString(), false},           {QString("Сбой"), 1, QString("Авария"), true},
    };
    EXPECT_EQ(readMessageTypes(*ini.settings), expected);
}

TEST(InstallationFilesTest, MessageTypesOfAnEmptyFileAreNone)
{
    // Without a Messages group the result is an empty list, not an entry with blank fields.
    IniFile ini("");
    EXPECT_TRUE(readMessageTypes(*ini.settings).isEmpty());
}

TEST(InstallationFilesTest, ClientSectionsByServerName)
{
    // INTEGRAL_COUNT is 2, so param0 and param1 belong to the client and param2 does not, although
    // the file has it.
    const QByteArray file = "[IPList]\r\na=1\r\n[Main]\r\nb=2\r\n[Visual]\r\nc=3\r\n[SETTING]\r\nINTEGRAL_COUNT=2\r\n"
                            "[AccuraciesRel]\r\nd=4\r\n[param0]\r\ne=5\r\n[param1]\r\nf=6\r\n[param2]\r\ng=7\r\n"
                            "[param01]\r\nh=8\r\n[Other]\r\ni=9\r\n";
    IniFile ini(file);
    // Server names are matched without regard to case, as the two spellings of Iec104_clnt show. A
    // name that has no groups here, the empty one included, gives an empty list and not the whole
    // file.
    const struct
    {
        const char* name;
        QStringList groups;
    } cases[] = {
        // "main" found as "Main"; the file's own spelling is kept.
        {"Iec104_clnt", {"IPList", "Main"}},
        {"IEC104_CLNT", {"IPList", "Main"}},
        {"Panvis", {"Visual"}},
        {"archiver", {"SETTING", "AccuraciesRel"}},
        // param0..k-1 only; "param01" is no number of the list.
        {"Glimra", {"SETTING", "param0", "param1"}},
        {"Corba_clnt", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clientIniSections(QLatin1String(c.name), *ini.settings), c.groups) << c.name;
}

TEST(InstallationFilesTest, GlimraParamGroupsFollowTheIntegralCount)
{
    // A count that is zero, negative or no number leaves SETTING alone in the list. The largest
    // int checks two things: walking through all its numbers would take far too long, and param10
    // must come after param2, which sorting the names as text would reverse.
    const struct
    {
        const char* count;
        QStringList groups;
    } cases[] = {
        {"0", {"SETTING"}},
        {"-3", {"SETTING"}},
        {"x", {"SETTING"}},
        {"1", {"SETTING", "param0"}},
        // Far beyond the file's groups: the ones it holds, in number order.
        {"2147483647", {"SETTING", "param0", "param2", "param10"}},
    };
    for (const auto& c : cases) {
        // The param groups are written as 10, 2, 0, so neither the file's order nor its reverse as
        // text can pass for number order by chance in the expected list.
        IniFile ini(QByteArray("[param10]\r\na=1\r\n[param2]\r\na=1\r\n[param0]\r\na=1\r\n[SETTING]\r\nINTEGRAL_COUNT=")
                    + c.count + "\r\n");
        EXPECT_EQ(clientIniSections(QStringLiteral("glimra"), *ini.settings), c.groups) << c.count;
    }
    // SETTING is absent here, and then param0 is not listed either.
    IniFile none("[param0]\r\na=1\r\n");
    EXPECT_TRUE(clientIniSections(QStringLiteral("Glimra"), *none.settings).isEmpty());
}

// The probe stands in for childGroups().contains(): both must agree on
// every kind of name, including those that are paths or root keys.
TEST(InstallationFilesTest, GroupProbeAgreesWithTheGroupListing)
{
    // Kinds of name that differ for QSettings: "plain" is a root key and no group, "Outer/Inner"
    // is a group inside Outer and so no direct child of the root, "[%General]" is the group
    // General, while a bare "[General]" would mean the root, and "[Empty]" has no keys.
    IniFile ini("plain=1\r\n[main]\r\na=1\r\n[Outer/Inner]\r\nb=2\r\n[%General]\r\nc=3\r\n[Empty]\r\n"
                "[Other]\r\nd=4\r\n");
    const char* names[] = {"main", "MAIN", "Outer", "Outer/Inner", "Inner", "General", "Empty", "plain",
                           "Other", "Missing", "", "/main", "main/", "Outer\\Inner"};
    // Listed once before the first probe, so a probe that disturbed the settings could not change
    // what it is compared with.
    const QStringList groups = ini.settings->childGroups();
    for (const char* name : names)
        EXPECT_EQ(hasIniGroup(*ini.settings, QLatin1String(name)), groups.contains(QLatin1String(name))) << name;
    // The probe leaves the settings at the group they were at.
    ini.settings->beginGroup(QStringLiteral("Outer"));
    EXPECT_TRUE(hasIniGroup(*ini.settings, QStringLiteral("Inner")));
    EXPECT_EQ(ini.settings->group(), QStringLiteral("Outer"));
}

} // namespace
