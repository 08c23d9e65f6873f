/*
 * Drives the login dialog against a fake repository on the local machine and reads from the
 * recorded requests which account the client really sent. A test typically opens an ini file, a
 * client and a window, acts on the fields or buttons, and then looks at the next request, the file
 * and the collected log lines. Building a second set of these objects on the same ini file plays a
 * restart of the program. Settings and keys lie in a temporary folder that belongs to the one
 * test.
 */
#include "FakeRepository.h"
#include "LoginWindow.h"
#include "NetworkClient.h"
#include "PasswordProtection.h"
#include "ProtectionTestSupport.h"
#include "ZavorevOviResources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QUuid>

#include <sys/stat.h>

namespace {

// Every Qt message line while the collector lives.
class LoginTestMessages
{
public:
    // The handler is a plain function and finds its object through current, so only one collector
    // may live at a time. Lines are kept and not passed on to the previous handler.
    LoginTestMessages() : previous(qInstallMessageHandler(&LoginTestMessages::handle)) { current = this; }
    ~LoginTestMessages()
    {
        // The old handler is put back before current is cleared; a line that still arrives in
        // handle afterwards is dropped by its null test.
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    QList<QPair<QtMsgType, QString>> lines() const
    {
        // Returns a copy made under the lock, so count and anyHolds can walk it while other
        // threads go on logging.
        QMutexLocker lock(&mutex);
        return collected;
    }
    int count(QtMsgType type) const
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.first == type ? 1 : 0;
        return n;
    }
    bool anyHolds(const QString& text) const
    {
        for (const auto& line : lines())
            if (line.second.contains(text))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (LoginTestMessages* self = current) {
            QMutexLocker lock(&self->mutex);
            self->collected.append({type, message});
        }
    }

    static inline LoginTestMessages* current = nullptr;
    QtMessageHandler previous;
    // Mutable so that the const lines() can lock it.
    mutable QMutex mutex;
    QList<QPair<QtMsgType, QString>> collected;
};

struct LoginTestAccount
{
    QString email;
    QString password;
};

class LoginWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test; the resources hold the translation that the Russian test loads.
        registerZavorevOviResources();
        ASSERT_TRUE(repository.start()) << repository.error().toStdString();
    }

    QString iniPath() const { return home.filePath(QStringLiteral("Crateman.ini")); }
    QString keyFolder() const { return home.filePath(QStringLiteral("config/Crateman")); }
    QByteArray iniBytes() const
    {
        // A file that cannot be opened, such as one not yet written, reads as empty.
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::unique_ptr<NetworkClient> newClient()
    {
        auto client = std::make_unique<NetworkClient>();
        client->setRepositoryUrl(repository.url());
        // Collects the client's own messages, so that expectSecretNowhere can search them too. The
        // fixture outlives the clients, which are locals of the test bodies.
        QObject::connect(client.get(), &NetworkClient::Message,
                         [this](const QString& message, const QString& extra, int) { clientMessages << message + extra; });
        return client;
    }
    // The account the client's next request carries, as the repository saw it.
    LoginTestAccount sentAccount(NetworkClient& client)
    {
        RepositoryCalls calls;
        // Counted before sending, so that the wait is for this very request: with 2 on record it
        // waits for the third. Otherwise last() could still be an earlier one.
        const int before = repository.requests().size();
        client.sendRequest(QStringLiteral("packageListUser"), {}, calls.callback());
        // The completion in the client and the line in the repository's record arrive
        // independently, so both are awaited.
        if (!calls.waitFor(1) || !repository.waitForEvent(QStringLiteral("request"), before + 1)) {
            ADD_FAILURE() << "no request recorded";
            return {};
        }
        LoginTestAccount account;
        for (const auto& part : fakeRepositoryParts(repository.requests().last())) {
            if (part.first == QLatin1String("l"))
                account.email = part.second;
            else if (part.first == QLatin1String("p"))
                account.password = part.second;
        }
        return account;
    }
    // Finds a field by its form row, 0 for the e-mail and 1 for the password, so a changed row
    // order breaks the tests. Null when there is no form or the widget is not a line edit.
    static QLineEdit* edit(LoginWindow& window, int row)
    {
        auto* form = window.findChild<QFormLayout*>();
        return form ? qobject_cast<QLineEdit*>(form->itemAt(row, QFormLayout::FieldRole)->widget()) : nullptr;
    }
    // Compares the visible text, so the name to look for depends on the translator in force when
    // the window was built.
    static QPushButton* button(LoginWindow& window, const QString& text)
    {
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Searches the settings file, the files in the key folder, the Qt log and the client's
    // messages. The secret should be unique, as a common word could turn up by chance.
    void expectSecretNowhere(const QByteArray& secret)
    {
        EXPECT_FALSE(iniBytes().contains(secret));
        EXPECT_EQ(protectionTestFilesHolding(keyFolder(), secret), QStringList());
        EXPECT_FALSE(messages.anyHolds(QString::fromUtf8(secret)));
        for (const QString& line : clientMessages)
            EXPECT_FALSE(line.contains(QString::fromUtf8(secret))) << line.toStdString();
    }

    // Must stay the first member: configHome is built from its path, and as members go in reverse
    // order the folder is removed last.
    QTemporaryDir home;
    ProtectionTestConfigHome configHome{home.filePath(QStringLiteral("config"))};
    FakeRepository repository;
    LoginTestMessages messages;
    QStringList clientMessages;
};

TEST_F(LoginWindowTest, FirstStartSendsAnEmptyAccount)
{
    // No ini file exists yet, so the window starts from nothing, and merely opening it must not
    // create a key.
    QSettings settings(iniPath(), QSettings::IniFormat);
    auto client = newClient();
    LoginWindow window(&settings, client.get());
    EXPECT_TRUE(edit(window, 0)->text().isEmpty());
    EXPECT_TRUE(edit(window, 1)->text().isEmpty());
    const LoginTestAccount sent = sentAccount(*client);
    EXPECT_TRUE(sent.email.isEmpty());
    EXPECT_TRUE(sent.password.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(keyFolder())) << "no key before a password is stored";
}

TEST_F(LoginWindowTest, OkStoresTheAccountSealedAndARestartSendsIt)
{
    // Unique, so that its bytes can be looked for in every file.
    const QString password = QStringLiteral("pw-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString email = QStringLiteral("user@example.org");
    {
        // The inner scope is the first run of the program. Its end destroys the QSettings, which
        // writes pending values out, so the checks after it see the finished file.
        QSettings settings(iniPath(), QSettings::IniFormat);
        auto client = newClient();
        LoginWindow window(&settings, client.get());
        edit(window, 0)->setText(email);
        // Typed key by key and confirmed with a real click, to cover the path a user takes and not
        // only applySettings.
        QTest::keyClicks(edit(window, 1), password);
        QTest::mouseClick(button(window, QStringLiteral("Ok")), Qt::LeftButton);
        EXPECT_EQ(window.result(), QDialog::Accepted);
        // Sent by the same client, which shows that Ok takes effect without a restart.
        const LoginTestAccount sent = sentAccount(*client);
        EXPECT_EQ(sent.email, email);
        EXPECT_EQ(sent.password, password);
    }
    QSettings stored(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("email")).toString(), email);
    EXPECT_TRUE(stored.value(QStringLiteral("password")).toString().startsWith(QLatin1String("enc1:")));
    expectSecretNowhere(password.toUtf8());

    struct stat key {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFolder() + QStringLiteral("/key")).constData(), &key), 0);
    // The mask drops the file type bits and leaves the permissions; readKey would refuse the key
    // if group or others had any.
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    // The next start shows the stored account and its first request carries it.
    QSettings settings(iniPath(), QSettings::IniFormat);
    auto client = newClient();
    LoginWindow window(&settings, client.get());
    EXPECT_EQ(edit(window, 0)->text(), email);
    EXPECT_EQ(edit(window, 1)->text(), password);
    const LoginTestAccount sent = sentAccount(*client);
    EXPECT_EQ(sent.email, email);
    EXPECT_EQ(sent.password, password);
    // Counted over both runs: neither storing nor reopening may warn.
    EXPECT_EQ(messages.count(QtWarningMsg), 0);
}

TEST_F(LoginWindowTest, ClearValueOfAnEarlierVersionIsSealedAtStartAndStillSent)
{
    // Letters, digits and dashes only, so the value stands in the ini file without escaping and a
    // search of the raw bytes finds it.
    const QByteArray clear = "clear-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    {
        QFile ini(iniPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Written by hand, because the window itself would store the value sealed.
        ini.write("[General]\nemail=old@example.org\npassword=" + clear + "\n");
    }
    QSettings settings(iniPath(), QSettings::IniFormat);
    auto client = newClient();
    LoginWindow window(&settings, client.get());
    // Out of the file at once, before any Ok.
    EXPECT_FALSE(iniBytes().contains(clear));
    // Read through a fresh QSettings on the same path: the value must have been replaced by a
    // sealed one, not just removed.
    EXPECT_TRUE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("password")).toString().startsWith(
        QLatin1String("enc1:")));
    EXPECT_EQ(edit(window, 1)->text(), QString::fromLatin1(clear));
    const LoginTestAccount sent = sentAccount(*client);
    EXPECT_EQ(sent.email, QStringLiteral("old@example.org"));
    EXPECT_EQ(sent.password, QString::fromLatin1(clear));
    expectSecretNowhere(clear);
}

TEST_F(LoginWindowTest, ValueSealedUnderAnotherKeyGivesAnEmptyPassword)
{
    QString foreign;
    {
        // PasswordProtection looks up its default folder at each call, so within this block it
        // makes and uses a key under "other".
        ProtectionTestConfigHome otherUser{home.filePath(QStringLiteral("other"))};
        ASSERT_TRUE(PasswordProtection().protect(QStringLiteral("theirs"), foreign));
    }
    QString own;
    // The sealed text is not used; the call is there to create this user's key, so that opening
    // fails because the key is a different one and not because it is missing.
    ASSERT_TRUE(PasswordProtection().protect(QStringLiteral("mine"), own)); // this user has a key too
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("email"), QStringLiteral("a@b"));
        settings.setValue(QStringLiteral("password"), foreign);
    }
    // Taken after the block above has written the file, as the state that the window has to leave
    // alone.
    const QByteArray before = iniBytes();
    QSettings settings(iniPath(), QSettings::IniFormat);
    auto client = newClient();
    LoginWindow window(&settings, client.get());
    EXPECT_TRUE(edit(window, 1)->text().isEmpty());
    const LoginTestAccount sent = sentAccount(*client);
    EXPECT_EQ(sent.email, QStringLiteral("a@b"));
    EXPECT_TRUE(sent.password.isEmpty());
    // Exactly one warning: the failure is reported, but not again when the request is sent.
    EXPECT_EQ(messages.count(QtWarningMsg), 1);
    EXPECT_FALSE(messages.anyHolds(QStringLiteral("theirs")));
    // Forces out any pending change; without it a wrongly altered value could still sit in memory
    // and the comparison would pass.
    settings.sync();
    EXPECT_EQ(iniBytes(), before) << "the value that does not open is left for its owner";
}

TEST_F(LoginWindowTest, CancelChangesNeitherClientNorFile)
{
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        auto client = newClient();
        LoginWindow window(&settings, client.get());
        edit(window, 0)->setText(QStringLiteral("kept@example.org"));
        edit(window, 1)->setText(QStringLiteral("kept-password"));
        // Stores the account without a click; this part only prepares the state that Cancel must
        // keep.
        window.applySettings();
    }
    const QByteArray before = iniBytes();
    QSettings settings(iniPath(), QSettings::IniFormat);
    auto client = newClient();
    LoginWindow window(&settings, client.get());
    edit(window, 0)->setText(QStringLiteral("typed@example.org"));
    edit(window, 1)->setText(QStringLiteral("typed-password"));
    QTest::mouseClick(button(window, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Rejected);
    // The fields keep what was typed for the next opening.
    EXPECT_EQ(edit(window, 0)->text(), QStringLiteral("typed@example.org"));

    // The client still carries the account that the new window loaded from the file, not the typed
    // one.
    const LoginTestAccount sent = sentAccount(*client);
    EXPECT_EQ(sent.email, QStringLiteral("kept@example.org"));
    EXPECT_EQ(sent.password, QStringLiteral("kept-password"));
    settings.sync();
    EXPECT_EQ(iniBytes(), before);
}

// Without a usable key the password is used but not kept, never written clear.
TEST_F(LoginWindowTest, RefusedKeyKeepsThePasswordOutOfTheFile)
{
    QString sealed;
    // Creates the key and a value that opens with it, so the changed file mode below is the only
    // thing that stands in the way.
    ASSERT_TRUE(PasswordProtection().protect(QStringLiteral("old"), sealed));
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("password"), sealed);
    }
    // 0644 lets group and others read, and readKey refuses such a key: 0644 masked with 077 leaves
    // 044. Since the file exists, loadKey does not make a new one either.
    ASSERT_EQ(::chmod(QFile::encodeName(keyFolder() + QStringLiteral("/key")).constData(), 0644), 0);
    const QByteArray secret = "new-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QSettings settings(iniPath(), QSettings::IniFormat);
    auto client = newClient();
    LoginWindow window(&settings, client.get());
    edit(window, 1)->setText(QString::fromLatin1(secret));
    window.applySettings();
    settings.sync();
    // The old sealed value has to go as well, or the next start would find a password that the
    // user has since replaced.
    EXPECT_FALSE(settings.contains(QStringLiteral("password")));
    // For the running session the client still gets the new password.
    EXPECT_EQ(sentAccount(*client).password, QString::fromLatin1(secret));
    // A lower bound only, as opening the old value and sealing the new one can each warn.
    EXPECT_GE(messages.count(QtWarningMsg), 1);
    expectSecretNowhere(secret);
}

TEST_F(LoginWindowTest, RussianTextsAndScreenshot)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/ZavorevOvi/ZavorevOvi.qm")));
    QCoreApplication::installTranslator(&translator);
    QSettings settings(iniPath(), QSettings::IniFormat);
    auto client = newClient();
    auto window = std::make_unique<LoginWindow>(&settings, client.get());
    // The window keeps the texts it was built with, so the Russian labels can still be checked
    // after the translator is gone, and other tests find their untranslated buttons.
    QCoreApplication::removeTranslator(&translator);

    auto* form = window->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->rowCount(), 2);
    const auto label = [&](int row) {
        return qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    };
    EXPECT_EQ(label(0), QStringLiteral("E-mail:"));
    EXPECT_EQ(label(1), QStringLiteral("Пароль:"));
    // These are Cyrillic letters, so this does not match the Latin "Ok" of the other tests.
    EXPECT_NE(button(*window, QStringLiteral("Ок")), nullptr);
    EXPECT_NE(button(*window, QStringLiteral("Отмена")), nullptr);
    EXPECT_EQ(edit(*window, 1)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(window->windowTitle().isEmpty());

    edit(*window, 0)->setText(QStringLiteral("user@example.org"));
    edit(*window, 1)->setText(QStringLiteral("password"));
    // A fixed width with the layout's own height keeps the picture's shape steady between runs.
    window->resize(320, window->sizeHint().height());
    window->show();
    // Waits until the window is really on screen, so that the grab shows its final layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QPixmap shot = window->grab();
    EXPECT_FALSE(shot.isNull());
    // Lands beside the test program and replaces the picture of an earlier run.
    EXPECT_TRUE(shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/LoginWindow.png")));
}

} // namespace
