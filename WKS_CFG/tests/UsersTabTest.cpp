/*
 * Checks how the users tab turns users.ini records into table rows and back, and that passwords
 * stay hidden on the way. The fixture gives each test a temporary folder and a new tab, and
 * gathers the tab's messages. Tests write to the model as a user's edits would, save, and then
 * read the file through a separate Python decoder, so an error made alike in load() and save()
 * still shows. Several then empty the model and load again to close the circle.
 */
#include "UsersTab.h"

#include "../formats/tests/FormatPeers.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QAbstractItemDelegate>
#include <QLineEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The users tab: users.ini read into the table and written back as the
// workstation's programs read it (the Python decoder stands for them).
class UsersTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        file = home.filePath(QStringLiteral("users.ini"));
        tab.setFileName(file);
        // Messages are kept as "severity:text", which is why expected ones begin with "3:". The
        // extra text has to be empty in every message.
        QObject::connect(&tab, &UsersTab::Message, [this](const QString& text, const QString& extra, int severity) {
            EXPECT_TRUE(extra.isEmpty());
            messages.append(QStringLiteral("%1:%2").arg(severity).arg(text));
        });
    }

    QStandardItemModel* model() const { return tab.itemModel(); }
    // The edit role is needed because the display role of the password column holds only bullets.
    QString cell(int row, int column) const { return model()->index(row, column).data(Qt::EditRole).toString(); }
    void setCell(int row, int column, const QVariant& value) { model()->setData(model()->index(row, column), value); }

    // "login|name|password|f f f f f" per row.
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < model()->rowCount(); ++row) {
            QStringList flags;
            // Flags are joined with blanks whatever they hold, so five unset flags read as four
            // blanks and not as zeros.
            for (int c = UsersTab::FirstFlag; c < UsersTab::ColumnCount; ++c)
                flags += cell(row, c);
            out += QStringList{cell(row, 0), cell(row, 1), cell(row, 2), flags.join(' ')}.join('|');
        }
        return out;
    }

    // The file through the Python decoder, in the same form as rows().
    QStringList decoded(QStringList* keys = nullptr, QList<int>* lengths = nullptr) const
    {
        // The decoder reads the file from disk, so it sees only what save() has already written
        // there.
        const QJsonArray records = QJsonDocument::fromJson(runPeerBytes(QStringLiteral("users_record.py"), {QStringLiteral("decode"), file})).array();
        QStringList out;
        for (const QJsonValue& value : records) {
            const QJsonObject r = value.toObject();
            QStringList flags;
            for (const QJsonValue& f : r.value("flags").toArray())
                flags += QString::number(f.toInt());
            out += QStringList{r.value("login").toString(), r.value("username").toString(), r.value("password").toString(), flags.join(' ')}.join('|');
            // Both lists are optional and are appended to, in the same order as the returned rows.
            if (keys)
                *keys += r.value("key").toString();
            if (lengths)
                *lengths += r.value("length").toInt();
        }
        return out;
    }

    QTemporaryDir home;
    QString file;
    UsersTab tab;
    QStringList messages;
};

TEST_F(UsersTabTest, LoadReadsPythonMadeRecordsInKeyOrder)
{
    const QString cases = home.filePath(QStringLiteral("cases.json"));
    auto record = [](const char* key, const QString& login, const char* name, const char* password, QJsonArray flags) {
        return QJsonObject{{"key", key}, {"login", login}, {"username", name}, {"password", password},
                           {"flags", flags}, {"k", 0x5A}, {"seed", 7}};
    };
    // The records are given out of key order on purpose. Loading sorts the keys as texts, so the
    // rows come as Other, User10, User2, User3: "User10" stands before "User2".
    QJsonArray list{record("User2", QStringLiteral("Иванов"), "Ivan", "s3cret", {0, 1, 0, 0, 1}),
                    record("User10", "admin", "Admin", "pw", {0, 1, 1, 1, 1}),
                    record("Other", "x", "y", "z", {1, 0, 0, 0, 0})};
    QJsonObject shortOne = record("User3", "abc", "name", "pass", {1, 1, 1, 1, 1});
    // Ten hex digits are five bytes: two leading ones and the three letters of "abc". Name and
    // password then load as empty and the flags as 0, although all five were set to 1.
    shortOne.insert("keep_digits", 10); // K, A and the login only
    list.append(shortOne);
    QJsonObject junk = record("User4", "junk", "J", "j", {0, 0, 1, 0, 0});
    junk.insert("junk", true);
    list.append(junk);
    ASSERT_TRUE(writeJson(cases, QJsonDocument(list)));
    ASSERT_EQ(runPeerBytes(QStringLiteral("users_record.py"), {QStringLiteral("encode"), cases, file}), QByteArray());
    {
        // The inner block ends the settings object, which writes the empty User5 value to the file
        // before the tab loads it.
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Users/User5"), QString());
    }

    tab.load();

    EXPECT_EQ(rows(), (QStringList{QStringLiteral("x|y|z|1 0 0 0 0"), QStringLiteral("admin|Admin|pw|0 1 1 1 1"),
                                   QStringLiteral("Иванов|Ivan|s3cret|0 1 0 0 1"), QStringLiteral("abc|||0 0 0 0 0"),
                                   QStringLiteral("junk|J|j|0 0 1 0 0"), QStringLiteral("|||0 0 0 0 0")}));
    // A record cut short or empty gives a row with blanks and is not reported.
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
}

TEST_F(UsersTabTest, SaveWritesWhatThePythonDecoderReads)
{
    {
        // These two entries test what save() leaves alone: the one in another group must survive,
        // while the old user key must be gone.
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Other/keep"), QStringLiteral("yes"));
        ini.setValue(QStringLiteral("Users/Stale"), QStringLiteral("00"));
    }
    struct Row
    {
        QString login, name, password;
        QVariant flags[5];
    };
    // A flag is saved as 1 or 0 whatever its cell holds: the number 2 counts as 1, the texts
    // "true" and "yes" as 1, and "FALSE", "0" and an empty text as 0.
    const Row table[] = {
        {QStringLiteral("Иванов"), QStringLiteral("Иван Иванович"), QStringLiteral("пароль"), {1, 0, 2, 0, 1}},
        {QStringLiteral("gone"), QStringLiteral("deleted"), QStringLiteral("x"), {1, 1, 1, 1, 1}},
        {QStringLiteral("texts"), QString(), QStringLiteral("p"), {QStringLiteral("true"), QStringLiteral("FALSE"), QStringLiteral("0"), QString(), QStringLiteral("yes")}},
    };
    for (const Row& r : table) {
        tab.addRow();
        const int row = model()->rowCount() - 1;
        setCell(row, 0, r.login);
        setCell(row, 1, r.name);
        setCell(row, 2, r.password);
        for (int f = 0; f < 5; ++f)
            setCell(row, UsersTab::FirstFlag + f, r.flags[f]);
    }
    tab.addRow(); // never edited
    // The row to delete is that of the current cell; the column does not matter. This removes
    // "gone", so the later rows move up and the saved keys run from User0 to User2 without a gap.
    tab.view()->setCurrentIndex(model()->index(1, 3));
    tab.deleteRow();

    tab.save();

    QStringList keys;
    QList<int> lengths;
    EXPECT_EQ(decoded(&keys, &lengths),
              (QStringList{QStringLiteral("Иванов|Иван Иванович|пароль|1 0 1 0 1"), QStringLiteral("texts||p|1 0 0 0 1"),
                           QStringLiteral("|||0 0 0 0 0")}));
    EXPECT_EQ(keys, (QStringList{"User0", "User1", "User2"}));
    // Short records are filled up to 512, so even the row never edited takes that length.
    EXPECT_EQ(lengths, (QList<int>{512, 512, 512}));
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The file holds passwords, so only its owner may read and write it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Other/keep")).toString(), QStringLiteral("yes"));
    // The Cyrillic login is counted in Windows-1251 bytes: six, not twelve.
    QSettings ini(file, QSettings::IniFormat);
    const QByteArray record = QByteArray::fromHex(ini.value(QStringLiteral("Users/User0")).toByteArray());
    // The second byte is the login length combined by XOR with the first byte, so the same
    // operation gives it back.
    EXPECT_EQ(static_cast<quint8>(record.at(1) ^ record.at(0)), 6);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));

    // The table is emptied first, so the rows compared below can only have come from the file.
    model()->removeRows(0, model()->rowCount());
    tab.load();
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Иванов|Иван Иванович|пароль|1 0 1 0 1"), QStringLiteral("texts||p|1 0 0 0 1"),
                                   QStringLiteral("|||0 0 0 0 0")}));
}

TEST_F(UsersTabTest, LongTextsAreCutAndLongRecordsGrow)
{
    const QString secret(250, QLatin1Char('S'));
    tab.addRow();
    // The login is the only text above the limit of 255 and loses 45 letters. Name and password,
    // 250 each, must come back whole.
    setCell(0, 0, QString(300, QLatin1Char('L')));
    setCell(0, 1, QString(250, QLatin1Char('N')));
    setCell(0, 2, secret);

    tab.save();

    QList<int> lengths;
    const QStringList back = decoded(nullptr, &lengths);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], QString(255, 'L') + '|' + QString(250, 'N') + '|' + secret + QStringLiteral("|0 0 0 0 0"));
    // 1 + 3 + 755 + 5: past 512 without filler.
    EXPECT_EQ(lengths, QList<int>{764});
    // One message is expected for the one text that was cut. It names the record but must not
    // repeat the text.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("3:User0"))) << qPrintable(messages[0]);
    EXPECT_FALSE(messages[0].contains(QStringLiteral("LLLL")));
}

TEST_F(UsersTabTest, PasswordIsNeverShownCopiedOrLogged)
{
    const QString password = QStringLiteral("TopSecret");
    tab.addRow();
    setCell(0, 0, QStringLiteral("login"));
    setCell(0, 2, password);
    const QModelIndex cellIndex = model()->index(0, UsersTab::Password);
    // One bullet is shown per character, so "TopSecret" gives nine.
    EXPECT_EQ(cellIndex.data(Qt::DisplayRole).toString(), QString(password.size(), QChar(0x2022)));
    for (int role : {int(Qt::ToolTipRole), int(Qt::StatusTipRole), int(Qt::AccessibleTextRole)})
        EXPECT_FALSE(cellIndex.data(role).toString().contains(password));
    // itemData() hands out the roles in bulk, so the password has to be missing there although
    // data() with the edit role returns it.
    for (const QVariant& value : model()->itemData(cellIndex))
        EXPECT_FALSE(value.toString().contains(password));

    tab.show();
    tab.view()->edit(cellIndex);
    // The editor exists only once editing has begun, and is then found as a child of the view.
    auto* editor = tab.view()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor->text(), password);
    editor->setText(password + QStringLiteral("2"));
    // Commits through the column's delegate, the path a real edit takes, so the plain text must
    // reach the model and not the bullets.
    tab.view()->itemDelegateForColumn(UsersTab::Password)->setModelData(editor, model(), cellIndex);
    EXPECT_EQ(cellIndex.data(Qt::EditRole).toString(), password + QStringLiteral("2"));

    // A known text is put there first, so the check does not depend on what the clipboard held
    // before.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    tab.view()->setCurrentIndex(cellIndex);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(tab.view(), &copy);
    EXPECT_FALSE(QApplication::clipboard()->text().contains(password)) << qPrintable(QApplication::clipboard()->text());

    tab.save();
    // The folder "absent" does not exist, so save() and load() now run on a path that cannot be
    // opened, and whatever they report must not hold the password either.
    tab.setFileName(home.filePath(QStringLiteral("absent/users.ini")));
    tab.save();
    tab.load();
    for (const QString& message : messages)
        EXPECT_FALSE(message.contains(password)) << qPrintable(message);
}

TEST_F(UsersTabTest, MissingFileLeavesTheTableAndSays)
{
    tab.addRow();
    setCell(0, 0, QStringLiteral("kept"));

    tab.load();

    // The failed load leaves the row in place. Its flags are still unset because addRow() does not
    // fill them with zeros.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("kept|||    ")});
    EXPECT_EQ(messages, QStringList{QStringLiteral("3:%1 is not readable").arg(file)});
}

TEST_F(UsersTabTest, ScreenshotOfALoadedList)
{
    const struct
    {
        const char* login;
        QString name;
        int flags[5];
    } users[] = {{"operator", QStringLiteral("Дежурный оператор"), {0, 1, 1, 0, 0}},
                 {"admin", QStringLiteral("Администратор"), {0, 1, 1, 1, 1}},
                 {"guest", QStringLiteral("Гость"), {1, 1, 0, 0, 0}}};
    for (const auto& u : users) {
        tab.addRow();
        const int row = model()->rowCount() - 1;
        setCell(row, 0, QString::fromLatin1(u.login));
        setCell(row, 1, u.name);
        setCell(row, 2, QStringLiteral("password%1").arg(row));
        for (int f = 0; f < 5; ++f)
            setCell(row, UsersTab::FirstFlag + f, u.flags[f]);
    }
    tab.save();
    // The picture is to show rows that went through the file, so the typed ones are removed before
    // loading.
    model()->removeRows(0, model()->rowCount());
    tab.load();
    ASSERT_EQ(model()->rowCount(), 3);
    tab.resize(900, 300);
    tab.show();
    // Lets the pending show and layout events run before the widget is drawn into the picture.
    QCoreApplication::processEvents();
    // Only the writing of the picture, next to the test program, is checked; its content is not
    // compared with anything.
    EXPECT_TRUE(tab.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/UsersTab.png")));
}
