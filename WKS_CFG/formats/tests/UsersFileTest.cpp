/*
 * Checks that user accounts survive the way into and out of the [Users] section of an ini file,
 * where each account is one hex text under a key User0, User1 and so on. A Python peer decodes
 * what saveUsersFile() writes and encodes what loadUsersFile() reads, so each direction is held
 * against a second implementation. Other tests call encodeUserRecord() and decodeUserRecord()
 * directly for cut texts and the random part of a record. The rest covers key order, file mode,
 * foreign sections, files that cannot be opened, malformed lines and the rule for flag cells.
 */
#include "UsersFile.h"
#include "FolderFiles.h"
#include "FormatsTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <ostream>

#include <sys/stat.h>

// GoogleTest finds this by argument-dependent lookup, so it must stay outside the unnamed
// namespace, beside UserAccount. A failed comparison prints only the length of the password, never
// its text.
inline void PrintTo(const UserAccount& a, std::ostream* os)
{
    *os << '{' << a.login.toStdString() << ", " << a.userName.toStdString() << ", <password of "
        << a.password.size() << ">, [";
    for (int f : a.flags)
        *os << f << ' ';
    *os << "]}";
}

namespace {

const char* const kUsersPeer = "users_record.py";

UserAccount account(const QString& login, const QString& name, const QString& password, std::array<int, 5> flags)
{
    return {login, name, password, flags};
}

// The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops
// the file type. -1 means that stat failed and matches no real mode.
int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// If the peer's output is no JSON array, the failure is recorded with that output and an empty
// array returned, so callers check the size before they use rows.
QJsonArray peerDecode(const QString& path)
{
    const QString out = runPeer(kUsersPeer, {"decode", path});
    const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
    EXPECT_TRUE(doc.isArray()) << out.toStdString();
    return doc.array();
}

TEST(UsersFileTest, PeerDecodesWhatWeSave)
{
    struct Case
    {
        UserAccount saved;
        UserAccount expected;
        int length; // record bytes
    };
    const QString cyrillic = QString::fromUtf8("Оператор-Ёж");
    // Any flag other than 0 is saved as 1, so 2 and -1 both come back as 1. A record needs nine
    // bytes beside its texts: 503 + 9 gives exactly 512, and one more character makes it 513, so
    // the record grows instead of losing a text. Shorter accounts are filled up to 512. A Cyrillic
    // letter takes one byte, which is why 248 of them count the same as 248 Latin ones.
    const Case cases[] = {
        {account(cyrillic, QString::fromUtf8("Иван Петрович"), QString::fromUtf8("пароль№1"), {1, 0, 2, 0, -1}),
         account(cyrillic, QString::fromUtf8("Иван Петрович"), QString::fromUtf8("пароль№1"), {1, 0, 1, 0, 1}), 512},
        {UserAccount(), UserAccount(), 512},
        // 503 text bytes: the flags end at offset 511, no filler.
        {account(QString(255, 'a'), QString(248, QChar(0x0416)), "", {0, 0, 0, 0, 1}),
         account(QString(255, 'a'), QString(248, QChar(0x0416)), "", {0, 0, 0, 0, 1}), 512},
        {account(QString(255, 'a'), QString(248, 'b'), "c", {1, 1, 1, 1, 1}),
         account(QString(255, 'a'), QString(248, 'b'), "c", {1, 1, 1, 1, 1}), 513},
        // 300 Cyrillic letters: 300 bytes, cut at 255.
        {account(QString(300, QChar(0x0416)), "x", "y", {0, 1, 0, 1, 0}),
         account(QString(255, QChar(0x0416)), "x", "y", {0, 1, 0, 1, 0}), 512},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("users.ini");
    QList<UserAccount> users;
    for (const Case& c : cases)
        users += c.saved;
    QList<WksLogLine> messages;
    ASSERT_TRUE(saveUsersFile(path, users, messages));
    // Only the fifth account is too long. A text of exactly 255 bytes is not cut and gives no
    // message.
    EXPECT_EQ(messages, (QList<WksLogLine>{{"User4: the login is longer than 255 bytes and is cut", 3}}));

    const QJsonArray rows = peerDecode(path);
    ASSERT_EQ(rows.size(), int(std::size(cases)));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject row = rows.at(i).toObject();
        const UserAccount& e = cases[i].expected;
        EXPECT_EQ(row["key"].toString(), QString("User%1").arg(i));
        EXPECT_EQ(row["login"].toString(), e.login);
        EXPECT_EQ(row["username"].toString(), e.userName);
        EXPECT_EQ(row["password"].toString(), e.password);
        QJsonArray flags;
        for (int f : e.flags)
            flags.append(f);
        EXPECT_EQ(row["flags"].toArray(), flags);
        EXPECT_EQ(row["length"].toInt(), cases[i].length);
        EXPECT_TRUE(row["hex_ok"].toBool());
    }
}

TEST(UsersFileTest, CutTextsNameTheFieldNeverThePassword)
{
    QList<WksLogLine> messages;
    // 260 characters, of which the first 255 are kept. The message names the key number passed in,
    // the field and the limit, but none of the text.
    const QString secret = QString(256, 's') + "tail";
    const QString hex = encodeUserRecord(account("l", "n", secret, {}), 7, messages);
    EXPECT_EQ(messages, (QList<WksLogLine>{{"User7: the password is longer than 255 bytes and is cut", 3}}));
    EXPECT_EQ(decodeUserRecord(hex).password, QString(255, 's'));
    // A character the code page lacks is one "?" byte; a surrogate pair is
    // never split.
    messages.clear();
    // The login comes to 254 + 1 + 1 = 256 bytes, so the final "b" falls away and the "?" for the
    // emoji is the last byte kept.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const UserAccount read = decodeUserRecord(encodeUserRecord(account(QString(254, 'a') + emoji + "b", "", "", {}), 0, messages));
    EXPECT_EQ(read.login.size(), 255);
    EXPECT_FALSE(read.login.contains(QChar(0xFFFD)));
}

TEST(UsersFileTest, WeReadPeerMadeRecords)
{
    struct Case
    {
        const char* key;
        QString login, name, password;
        std::array<int, 5> flags;
        int k;
        int keepDigits; // -1: all
        bool junk;
        UserAccount expected;
    };
    const UserAccount full = account("abcdef", "u", "p", {1, 0, 1, 0, 1});
    // Reading keeps a flag as a signed byte: 255 gives -1 and 128 gives -128, whereas saving would
    // reduce both to 1. A record may end anywhere. With 11 digits the odd last one is dropped,
    // giving the same as 10. With 28 digits there are 14 bytes: 4 + 8 text bytes lie before the
    // flags, so bytes 13 and 14 are the first two flags and the others read as 0. An empty value
    // still counts as a user, with nothing set.
    const Case cases[] = {
        {"User0", "abcdef", "u", "p", {1, 0, 1, 0, 1}, 0x5A, -1, false, full},
        {"User1", QString::fromUtf8("Пётр"), QString::fromUtf8("Пётр Ильич"), QString::fromUtf8("тайна"), {0, 1, 0, 0, 0}, 0, -1, false,
         account(QString::fromUtf8("Пётр"), QString::fromUtf8("Пётр Ильич"), QString::fromUtf8("тайна"), {0, 1, 0, 0, 0})},
        {"User2", "abcdef", "u", "p", {255, 2, 128, 127, 0}, 0xFF, -1, false, account("abcdef", "u", "p", {-1, 2, -128, 127, 0})},
        // K, A and three login bytes; the rest reads as nothing.
        {"User3", "abcdef", "u", "p", {1, 1, 1, 1, 1}, 0x11, 10, false, account("abc", "", "", {})},
        {"User4", "abcdef", "u", "p", {1, 1, 1, 1, 1}, 0x11, 11, false, account("abc", "", "", {})},
        // Up to the second flag.
        {"User5", "abcdef", "u", "p", {1, 1, 1, 1, 1}, 0x22, 2 * 14, false, account("abcdef", "u", "p", {1, 1, 0, 0, 0})},
        {"User6", "abcdef", "u", "p", {1, 0, 1, 0, 1}, 0x33, -1, true, full},
        {"User7", "abcdef", "u", "p", {1, 0, 1, 0, 1}, 0x33, 0, false, UserAccount()},
    };
    QJsonArray json;
    for (const Case& c : cases) {
        QJsonObject o{{"key", c.key}, {"login", c.login}, {"username", c.name}, {"password", c.password},
                      {"flags", QJsonArray{c.flags[0], c.flags[1], c.flags[2], c.flags[3], c.flags[4]}},
                      {"k", c.k}, {"seed", c.k + 1}, {"junk", c.junk}};
        if (c.keepDigits >= 0)
            o["keep_digits"] = c.keepDigits;
        json.append(o);
    }
    QTemporaryDir dir;
    const QString cases_json = dir.filePath("cases.json");
    const QString path = dir.filePath("users.ini");
    ASSERT_TRUE(writeTestFile(cases_json, QJsonDocument(json).toJson()));
    // The peer prints nothing when it succeeds, so any output is a failure and is shown here.
    ASSERT_EQ(runPeer(kUsersPeer, {"encode", cases_json, path}), QString());

    const UsersFileReadResult read = loadUsersFile(path);
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.messages.isEmpty());
    // Must hold before the loop, which uses the position in the result as an index into cases. The
    // keys stop at User7, so their order in the ini is also the order of the cases.
    ASSERT_EQ(read.users.size(), int(std::size(cases)));
    for (int i = 0; i < read.users.size(); ++i)
        EXPECT_EQ(read.users.at(i), cases[i].expected) << cases[i].key;
}

TEST(UsersFileTest, KeysInIniOrderAndRenumberedOnSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("users.ini");
    QList<UserAccount> users;
    // Twelve users are needed to reach User10 and User11, which sort as text between User1 and
    // User2.
    for (int i = 0; i < 12; ++i)
        users += account(QString("u%1").arg(i), "", "", {});
    QList<WksLogLine> messages;
    ASSERT_TRUE(saveUsersFile(path, users, messages));

    const UsersFileReadResult read = loadUsersFile(path);
    QStringList order;
    for (const UserAccount& a : read.users)
        order += a.login;
    EXPECT_EQ(order.join(' '), "u0 u1 u10 u11 u2 u3 u4 u5 u6 u7 u8 u9");

    // Saved in that order, the keys run from User0 without a gap.
    QList<UserAccount> fewer = read.users.mid(0, 11);
    // The new numbers follow the list and not the old keys: u10 is third and becomes User2, while
    // u8 is eleventh and becomes User10. The file had twelve keys before, so the count of 11 below
    // also shows that the old User11 was removed.
    ASSERT_TRUE(saveUsersFile(path, fewer, messages));
    const QJsonArray rows = peerDecode(path);
    ASSERT_EQ(rows.size(), 11);
    QStringList keys;
    for (const QJsonValue r : rows)
        keys += r["key"].toString() + '=' + r["login"].toString();
    EXPECT_EQ(keys.join(' '), "User0=u0 User1=u1 User10=u8 User2=u10 User3=u11 User4=u2 User5=u3 User6=u4 User7=u5 "
                              "User8=u6 User9=u7");
}

TEST(UsersFileTest, ModeOwnerOnlyAndOtherSectionsKept)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath("users.ini");
    QList<WksLogLine> messages;
    ASSERT_TRUE(saveUsersFile(fresh, {account("a", "b", "c", {})}, messages));
    EXPECT_EQ(modeOf(fresh), 0600);

    // An existing world-readable file with other sections and foreign keys.
    const QString old = dir.filePath("old.ini");
    // The title bytes are not valid UTF-8, so a save that decoded and rewrote the other sections
    // would damage them. The value 00 is a record of a single byte, which reads as an empty
    // account.
    ASSERT_TRUE(writeTestFile(old, QByteArray("[General]\r\ntitle=\xd1\xf5\xe5\xec\xe0\r\n"
                                              "[Users]\r\nAdmin=00\r\nUser0=00\r\nUser9=00\r\n")));
    ASSERT_TRUE(QFile::setPermissions(old, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                               | QFileDevice::ReadOther));
    const UsersFileReadResult before = loadUsersFile(old);
    // Admin is counted too: loading takes the keys of the section whatever their name.
    EXPECT_EQ(before.users.size(), 3);
    ASSERT_TRUE(saveUsersFile(old, {account("x", "", "", {})}, messages));
    EXPECT_TRUE(messages.isEmpty());
    // The save must tighten the mode of a file that was readable by everyone, not only set it on
    // files it creates.
    EXPECT_EQ(modeOf(old), 0600);
    const QByteArray bytes = readTestFile(old);
    EXPECT_TRUE(bytes.contains("title=\xd1\xf5\xe5\xec\xe0")) << bytes.toStdString();
    const QJsonArray rows = peerDecode(old);
    // The section is replaced as a whole: neither Admin nor User9 survives, though the [General]
    // section does.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0)["key"].toString(), "User0");
    EXPECT_EQ(rows.at(0)["login"].toString(), "x");
}

TEST(UsersFileTest, MissingAndUnwritableFiles)
{
    QTemporaryDir dir;
    // The folder "none" does not exist, so reading and writing both fail. The save must not create
    // the folder, and each failure gives one message with the path.
    const QString missing = dir.filePath("none/users.ini");
    const UsersFileReadResult read = loadUsersFile(missing);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.messages, (QList<WksLogLine>{{missing + " is not readable", 3}}));

    QList<WksLogLine> messages;
    EXPECT_FALSE(saveUsersFile(missing, {UserAccount()}, messages));
    EXPECT_EQ(messages, (QList<WksLogLine>{{missing + " is not writable", 3}}));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(UsersFileTest, MalformedLinesAreSkippedNotFatal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("users.ini");
    QList<WksLogLine> messages;
    // Encoded with the real encoder, so that the stray line is the only thing wrong with the file.
    const QString value = encodeUserRecord(account("kept", "", "", {1, 0, 0, 0, 0}), 0, messages);
    ASSERT_TRUE(writeTestFile(path, "[Users]\r\nstray line\r\nUser0=" + value.toLatin1() + "\r\n"));
    const UsersFileReadResult read = loadUsersFile(path);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.users, (QList<UserAccount>{account("kept", "", "", {1, 0, 0, 0, 0})}));
    // One message of severity 4, milder than the 3 given for an unreadable file, and ok stays
    // true.
    EXPECT_EQ(severities(read.messages), std::vector<int>{4});
    // The save still writes, and reports no failure.
    messages.clear();
    // The file still holds the stray line at this point. That must neither fail the save nor bring
    // the message back.
    EXPECT_TRUE(saveUsersFile(path, read.users + QList<UserAccount>{account("new", "", "", {})}, messages));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(loadUsersFile(path).users.size(), 2);
}

TEST(UsersFileTest, ScrambleDiffersButDecodesTheSame)
{
    // Fixed seeds make the two records differ in the same way on every run; with random generators
    // a chance match could not be ruled out.
    QRandomGenerator first(1), second(2);
    QList<WksLogLine> messages;
    const UserAccount a = account(QString::fromUtf8("Логин"), "name", "pw", {0, 2, 0, 1, 0});
    const QString one = encodeUserRecord(a, 0, messages, &first);
    const QString two = encodeUserRecord(a, 0, messages, &second);
    EXPECT_NE(one, two);
    // Two hex digits to a byte: this short account is filled up to the full record size.
    EXPECT_EQ(one.size(), 2 * kUserRecordSize);
    EXPECT_EQ(decodeUserRecord(one), decodeUserRecord(two));
    // The flag 2 comes back as 1, since encoding reduces it before the random part has any say.
    EXPECT_EQ(decodeUserRecord(one), account(QString::fromUtf8("Логин"), "name", "pw", {0, 1, 0, 1, 0}));
}

// Unset are an invalid cell, zero, the empty text, "0" and "false" in any case of letters.
// Anything else counts as set, even "no" or a single space, so text is not read for its meaning.
TEST(UsersFileTest, FlagCellRule)
{
    const struct
    {
        QVariant cell;
        bool set;
    } cases[] = {
        {QVariant(), false}, {QVariant(0), false}, {QVariant(1), true}, {QVariant(2), true}, {QVariant(-1), true},
        {QVariant(0.0), false}, {QVariant(""), false}, {QVariant("0"), false}, {QVariant("false"), false},
        {QVariant("FaLsE"), false}, {QVariant("no"), true}, {QVariant("1"), true}, {QVariant(" "), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(userFlagSet(c.cell), c.set) << c.cell.toString().toStdString();
}

} // namespace
