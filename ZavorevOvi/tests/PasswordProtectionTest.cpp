/*
 * Checks that PasswordProtection seals a password into text and opens it again with a key file
 * kept in the user's config folder. The fixture points XDG_CONFIG_HOME into a temporary home, so
 * the tests make, spoil and look for the key there. The first protect() of a test writes the key,
 * and later objects find the same one through the environment. From that state the tests check the
 * key's file modes, spoil the key or the sealed text and expect a clean failure, and look at what
 * clear and empty values give.
 */
#include "PasswordProtection.h"
#include "ProtectionTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PasswordProtectionTest : public ::testing::Test
{
protected:
    // Declared before configHome, whose initializer reads the path. Destruction runs the other way
    // round, so the environment guard ends before the folder is removed.
    QTemporaryDir home;
    ProtectionTestConfigHome configHome{home.path() + QStringLiteral("/config")};

    // Spelled out here and not asked of PasswordProtection, so a key written to a different place
    // makes the tests fail.
    QString keyPath() const { return home.path() + QStringLiteral("/config/Crateman/key"); }
};

TEST_F(PasswordProtectionTest, SealsAndOpensUnderTheUsersKey)
{
    // Non-Latin letters, quotes and separators must all survive the round trip unchanged.
    const QString password = QStringLiteral("Пароль-с-юникодом ✓ \"'=;#");
    PasswordProtection protection;
    QString first, second;
    ASSERT_TRUE(protection.protect(password, first)) << protection.errorText().toStdString();
    ASSERT_TRUE(protection.protect(password, second));
    EXPECT_TRUE(first.startsWith(QLatin1String("enc1:")));
    EXPECT_NE(first, second) << "each value has its own nonce";
    EXPECT_FALSE(first.contains(QLatin1String("юникодом")));

    // A new object opens each value, so nothing remembered by the sealing object can help: the
    // text and the key file have to be enough.
    QString opened;
    EXPECT_EQ(PasswordProtection().unprotect(first, opened), PasswordProtection::Opened::Protected);
    EXPECT_EQ(opened, password);
    EXPECT_EQ(PasswordProtection().unprotect(second, opened), PasswordProtection::Opened::Protected);
    EXPECT_EQ(opened, password);
}

TEST_F(PasswordProtectionTest, KeyIsPrivateToTheUser)
{
    QString stored;
    ASSERT_TRUE(PasswordProtection().protect(QStringLiteral("x"), stored));
    struct stat key {};
    // lstat does not follow links, so the S_ISREG check below would also fail for a link to a
    // regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(keyPath()).constData(), &key), 0);
    EXPECT_TRUE(S_ISREG(key.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(key.st_size, 32);
    EXPECT_EQ(key.st_uid, ::geteuid());
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(keyPath()).path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Only the key itself is left in the folder.
    EXPECT_EQ(QDir(QFileInfo(keyPath()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("key")});
}

TEST_F(PasswordProtectionTest, KeyFolderFollowsTheEnvironment)
{
    EXPECT_EQ(PasswordProtection::defaultKeyFolder(), home.path() + QStringLiteral("/config/Crateman"));
    // An empty or relative value does not count as a folder, and the default falls back to .config
    // in the home folder. Only the path is computed here; no key is written.
    for (const char* value : {"", "relative/config"}) {
        ProtectionTestConfigHome other{QString::fromLatin1(value)};
        EXPECT_EQ(PasswordProtection::defaultKeyFolder(), QDir::homePath() + QStringLiteral("/.config/Crateman"))
            << "XDG_CONFIG_HOME=" << value;
    }
    // A folder passed to the constructor is used as given, with no "Crateman" level added.
    PasswordProtection explicitFolder(home.path() + QStringLiteral("/own"));
    EXPECT_EQ(explicitFolder.keyPath(), home.path() + QStringLiteral("/own/key"));
}

// A key that others can reach, or that is not a plain file of ours, is
// refused for sealing and opening alike, and left as it is.
TEST_F(PasswordProtectionTest, RefusesKeysOthersCanReach)
{
    QString sealed;
    ASSERT_TRUE(PasswordProtection().protect(QStringLiteral("secret"), sealed));
    const QByteArray path = QFile::encodeName(keyPath());
    QFile original(keyPath());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Kept to put the same key back before each case. The sealed text belongs to this key, so a
    // failed opening comes from the spoiling and not from a changed key.
    const QByteArray keyBytes = original.readAll();
    original.close();

    // spoil returns false when the setup itself fails, which stops the test instead of letting an
    // unspoiled key pass for a refused one.
    struct Case
    {
        const char* name;
        std::function<bool()> spoil;
        bool needsRoot;
    };
    // Target of the link case. It gets the right bytes and mode 0600, so the link itself is the
    // only reason left to refuse it.
    const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
    const Case cases[] = {
        {"readable by the group", [&] { return ::chmod(path.constData(), 0640) == 0; }, false},
        {"readable by everyone", [&] { return ::chmod(path.constData(), 0604) == 0; }, false},
        {"writable by the group", [&] { return ::chmod(path.constData(), 0620) == 0; }, false},
        {"too short",
         [&] {
             // One byte less than the 32 of a full key. Truncating an existing file keeps its
             // mode, so only the length is wrong.
             QFile f(keyPath());
             return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(keyBytes.left(31)) == 31;
         },
         false},
        {"a symbolic link",
         [&] {
             QFile f(elsewhere);
             if (!f.open(QIODevice::WriteOnly) || f.write(keyBytes) != 32)
                 return false;
             // Closing writes out the buffered bytes, so the link leads to a complete key.
             f.close();
             ::chmod(QFile::encodeName(elsewhere).constData(), 0600);
             return ::unlink(path.constData()) == 0 && ::symlink(QFile::encodeName(elsewhere).constData(), path.constData()) == 0;
         },
         false},
        {"a folder", [&] { return ::unlink(path.constData()) == 0 && ::mkdir(path.constData(), 0700) == 0; }, false},
        {"owned by another user", [&] { return ::chown(path.constData(), 65534, 65534) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the good key before each case.
        ::rmdir(path.constData());
        ::unlink(path.constData());
        // The path is free by now: rmdir removes what the folder case left, unlink a file or link.
        // Writing through a leftover link would fill its target and leave the link in place.
        protectionTestWriteKey(keyPath(), keyBytes);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a file away
        ASSERT_TRUE(c.spoil());
        // Taken after the spoiling, so the comparison at the end shows only what protect and
        // unprotect did.
        struct stat before {};
        ::lstat(path.constData(), &before);

        PasswordProtection protection;
        // Starts non-empty to show that a refusal clears the output and leaves no stale text in
        // it.
        QString stored = QStringLiteral("unchanged");
        EXPECT_FALSE(protection.protect(QStringLiteral("secret"), stored));
        EXPECT_TRUE(stored.isEmpty());
        EXPECT_FALSE(protection.errorText().isEmpty());
        QString opened = QStringLiteral("unchanged");
        EXPECT_EQ(protection.unprotect(sealed, opened), PasswordProtection::Opened::Failed);
        EXPECT_TRUE(opened.isEmpty());

        struct stat after {};
        ::lstat(path.constData(), &after);
        // A new file moved over the old one would change the inode, and a repair of the
        // permissions would change the mode.
        EXPECT_EQ(before.st_ino, after.st_ino) << "the refused key is not replaced";
        EXPECT_EQ(before.st_mode, after.st_mode);
    }
}

TEST_F(PasswordProtectionTest, StoredValuesThatDoNotOpen)
{
    QString sealed;
    ASSERT_TRUE(PasswordProtection().protect(QStringLiteral("secret"), sealed));
    QString underOtherKey;
    {
        // The block limits the second config folder to this one call. After it the fixture's
        // folder applies again, and the cases below are opened with the first key.
        ProtectionTestConfigHome other{home.path() + QStringLiteral("/other")};
        ASSERT_TRUE(PasswordProtection().protect(QStringLiteral("secret"), underOtherKey));
    }
    // mid(5) skips "enc1:". Flipping the lowest bit of the last byte keeps the length and the
    // base64 valid, so the change can only be noticed when the box is opened.
    QByteArray box = QByteArray::fromBase64(sealed.mid(5).toLatin1());
    box[box.size() - 1] = char(box.at(box.size() - 1) ^ 1);
    const QString tampered = QStringLiteral("enc1:") + QString::fromLatin1(box.toBase64());

    // Each case still begins with "enc1:", so it has to end as Failed and must not be handed back
    // as a clear value.
    const struct
    {
        const char* name;
        QString stored;
    } cases[] = {
        {"sealed under another key", underOtherKey},
        {"one bit changed", tampered},
        {"prefix alone", QStringLiteral("enc1:")},
        {"not base64", QStringLiteral("enc1:***")},
        {"shorter than nonce and tag", QStringLiteral("enc1:") + QString::fromLatin1(QByteArray(39, 'a').toBase64())},
        {"cut short", sealed.left(sealed.size() - 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordProtection protection;
        QString opened = QStringLiteral("unchanged");
        EXPECT_EQ(protection.unprotect(c.stored, opened), PasswordProtection::Opened::Failed);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(protection.errorText().isEmpty());
        // The message may reach a log or the screen, so it must not carry the password.
        EXPECT_FALSE(protection.errorText().contains(QLatin1String("secret")));
    }
}

TEST_F(PasswordProtectionTest, ClearAndEmptyValues)
{
    // No protect() runs in this test, so there is no key at any point.
    PasswordProtection protection;
    QString opened;
    EXPECT_EQ(protection.unprotect(QString(), opened), PasswordProtection::Opened::Empty);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(protection.unprotect(QStringLiteral("old clear"), opened), PasswordProtection::Opened::Clear);
    EXPECT_EQ(opened, QStringLiteral("old clear"));

    // Opening never makes a key: a sealed value without one just fails.
    EXPECT_EQ(protection.unprotect(QStringLiteral("enc1:") + QString::fromLatin1(QByteArray(48, 'k').toBase64()), opened),
              PasswordProtection::Opened::Failed);
    // None of the three calls above may leave a key or even its folder behind.
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(keyPath()).path()));
}

} // namespace
