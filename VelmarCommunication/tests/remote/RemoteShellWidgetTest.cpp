#include "remote/RemoteShellWidget.h"

#include "EventWait.h"
#include "VelmarCommunicationResources.h"
#include "ExtQVariant.h"
#include "RemotePeers.h"
#include "TelnetPeers.h"
#include "TestCapture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextEdit>
#include <QTranslator>

#include <memory>
#include <optional>

namespace {

// Both kinds default to 2, which the tests against the controller peer use; the Telnet test passes
// 0 for both. Shell kind 9 and transfer kind 7 have nothing behind them, so an entry that needs
// one ends in a journal line instead of a connection.
ExtQVariant controller(int initSystem, const QString& baseDir, const QString& user, const QString& password,
                       int shellKind = 2, int transferKind = 2)
{
    ExtQVariant document;
    document.makeMap();
    document["ftpRegime"] = ExtQVariant(transferKind);
    document["sshRegime"] = ExtQVariant(shellKind);
    document["initSystem"] = ExtQVariant(initSystem);
    document["configFtpUser"] = ExtQVariant(user);
    document["configFtpPass"] = ExtQVariant(password);
    document["configFtpTimeout"] = ExtQVariant(5000);
    document["moxaupdPathUploadBin"] = ExtQVariant(baseDir);
    return document;
}

// The panel without a peer; shells and transfers are never started.
class ShellPanelBase
{
protected:
    ShellPanelBase()
    {
        address.addItem("127.0.0.1");
        panel = std::make_unique<RemoteShellWidget>(&address);
    }

    // Name and type must both match, so a widget of another class under the same name counts as
    // missing. The failure prints the name that was looked for.
    template<typename T>
    T* child(const char* name) const
    {
        T* found = panel->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Asks whether the widget would be visible if the panel were, so the checks work while the
    // panel itself is never shown; isVisible would be false for every child of a hidden panel.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(panel.get()); }
    QComboBox* list() const { return child<QComboBox>("commandList"); }
    QPushButton* execute() const { return child<QPushButton>("executeButton"); }
    QString journal() const { return panel->journalView()->toPlainText(); }

    // The panel is constructed with a pointer to this list. Members are destroyed in reverse
    // order, so declaring the list first keeps it alive until the panel is gone.
    QComboBox address;
    std::unique_ptr<RemoteShellWidget> panel;
};

// TEST_F bodies are classes derived from the fixture, so protected inheritance is enough for them
// to use the helpers. No peer runs here, which limits these tests to what happens before a
// connection.
class RemoteShellWidgetInputs : public ::testing::Test, protected ShellPanelBase
{
};

// Which inputs show, per entry and init system.
TEST_F(RemoteShellWidgetInputs, InputsPerEntryAndInitSystem)
{
    // At construction only the label, the list, the button and the journal.
    for (const char* name : {"executeLabel", "commandList", "executeButton"})
        EXPECT_TRUE(shown(name)) << name;
    EXPECT_TRUE(panel->journalView()->isVisibleTo(panel.get()));
    for (const char* name : {"customCommand", "localLabel", "localPath", "remoteLabel", "remotePath", "stampInput",
                             "periodBox"})
        EXPECT_FALSE(shown(name)) << name;

    struct Case
    {
        // Index of the entry in commandList.
        int position;
        bool custom, period, stamp, paths; // for kinds other than 4; period for kind 4 in periodSystemd
        bool periodSystemd;
    };
    // One row for each of the twelve entries. The two period columns differ in row 1 alone: entry
    // 1 shows the period box under init system 4 and hides it under 0 to 3.
    const Case cases[] = {
        {0, false, false, false, false, false}, {1, false, false, false, false, true},
        {2, false, false, false, false, false}, {3, false, false, false, false, false},
        {4, false, false, false, false, false}, {5, false, false, false, false, false},
        {6, false, false, true, false, false},  {7, true, false, false, false, false},
        {8, false, false, false, true, false},  {9, false, false, false, true, false},
        {10, false, false, false, false, false}, {11, false, false, false, false, false},
    };
    for (int kind = 0; kind <= 4; ++kind) {
        panel->setDevice(controller(kind, "/home", "u", "p", 9, 9));
        for (const Case& c : cases) {
            // Setting the index that is already current emits no change signal, so another entry
            // is selected first: 1 when the case is entry 0, otherwise 0.
            list()->setCurrentIndex(c.position == 0 ? 1 : 0); // a change of selection recomputes
            list()->setCurrentIndex(c.position);
            const auto where = [&] { return std::to_string(c.position) + " kind " + std::to_string(kind); };
            EXPECT_EQ(shown("customCommand"), c.custom) << where();
            EXPECT_EQ(shown("periodBox"), kind == 4 ? c.periodSystemd : c.period) << where();
            EXPECT_EQ(shown("stampInput"), c.stamp) << where();
            for (const char* name : {"localLabel", "localPath", "remoteLabel", "remotePath"})
                EXPECT_EQ(shown(name), c.paths) << name << " " << where();
        }
    }
    // The stamp input is set to the present each time its entry is selected.
    auto* stamp = child<QDateTimeEdit>("stampInput");
    // An old date goes in first, so that only a reset on selecting entry 6 can bring the input
    // within five seconds of now.
    stamp->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    list()->setCurrentIndex(5);
    list()->setCurrentIndex(6);
    EXPECT_LE(qAbs(stamp->dateTime().secsTo(QDateTime::currentDateTime())), 5);
    // A new init system shows at the next change of selection only.
    panel->setDevice(controller(4, "/home", "u", "p", 9, 9));
    list()->setCurrentIndex(1);
    EXPECT_TRUE(shown("periodBox"));
    panel->setDevice(controller(3, "/home", "u", "p", 9, 9));
    // Init system 3 hides the box for entry 1, but the selection has not changed since the device
    // was set, so the old state must still stand.
    EXPECT_TRUE(shown("periodBox"));
    // Selecting entry 1 again directly would be no change; going through entry 0 makes it one.
    list()->setCurrentIndex(0);
    list()->setCurrentIndex(1);
    EXPECT_FALSE(shown("periodBox"));
}

// No shell or transfer for the kind: a journal line naming it, "Execute" usable again.
TEST_F(RemoteShellWidgetInputs, KindOutsideTheFactoriesRanges)
{
    panel->setDevice(controller(0, "/home", "u", "p", 9, 2));
    list()->setCurrentIndex(0);
    execute()->click();
    // The whole journal is compared, so no time, title or command may come before the error.
    EXPECT_EQ(journal(), "Local application error.\nNo shell for the shell kind 9.\n");
    EXPECT_TRUE(execute()->isEnabled());

    panel->journalView()->clear();
    panel->setDevice(controller(0, "/home", "u", "p", 2, 7));
    // With transfer kind 7 the panel holds no transfer object, which is the state entries 8 and 9
    // must cope with.
    ASSERT_FALSE(panel->currentTransfer());
    for (int position : {8, 9}) {
        list()->setCurrentIndex(position);
        execute()->click();
        EXPECT_TRUE(execute()->isEnabled());
    }
    // An empty line separates the two errors, and the last one ends with a single newline. The
    // repeated error is written again in full.
    EXPECT_EQ(journal(), "Local application error.\nNo transfer for the transfer kind 7.\n\n"
                         "Local application error.\nNo transfer for the transfer kind 7.\n");
}

TEST(RemoteShellWidgetTexts, RussianTexts)
{
    // The translation is loaded from a Qt resource path, so the resources are registered before
    // the load.
    registerVelmarCommunicationResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/VelmarCommunication/VelmarCommunication.qm")));
    // Installed before the panel is constructed and removed right after, so the texts checked
    // below are those set during construction, and later tests still find the English ones, such
    // as "Hour".
    QCoreApplication::installTranslator(&translator);
    QComboBox address;
    RemoteShellWidget panel(&address);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(panel.findChild<QPushButton*>("executeButton")->text(), QString::fromUtf8("Выполнить"));
    const auto* periods = panel.findChild<QComboBox*>("periodList");
    QStringList items;
    // Label and data are joined, so a right label with a wrong number of seconds fails too: an
    // hour must give 3600, a day 86400.
    for (int i = 0; i < periods->count(); ++i)
        items << periods->itemText(i) + "=" + periods->itemData(i).toString();
    EXPECT_EQ(items, QString::fromUtf8("Минута=60|Час=3600|Три часа=10800|Сутки=86400|Неделя=604800").split('|'));
    // Index 3 is the day, the period preselected in a new panel.
    EXPECT_EQ(periods->currentIndex(), 3);
    EXPECT_EQ(panel.findChild<QComboBox*>("commandList")->itemText(9), QString::fromUtf8("Закачать файл"));
    QStringList actions;
    for (QAction* action : panel.journalView()->actions())
        actions << action->text();
    EXPECT_EQ(actions, QString::fromUtf8("Очистить|Сохранить в файл").split('|'));
    // With this policy Qt builds the context menu from the widget's own actions, so the two texts
    // above are the menu's entries.
    EXPECT_EQ(panel.journalView()->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// Against the controller stand-in.
class RemoteShellWidgetTest : public ::testing::Test, protected ShellPanelBase
{
protected:
    // The private network is entered first, so that the peer starts inside it, and the device is
    // set last because it takes user and password from the peer. A failed assertion here keeps the
    // test body from running.
    void SetUp() override
    {
        const std::string failure = enterPrivateNetwork();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(peer.start()) << peer.error().toStdString();
        setDevice(0, "/home/");
    }

    // Gives the panel a new document with the peer's credentials and both kinds at 2. Tests call
    // it again to change init system or base folder between runs.
    void setDevice(int initSystem, const QString& baseDir)
    {
        panel->setDevice(controller(initSystem, baseDir, peer.user(), peer.password()));
    }

    // Runs the entry and waits until "Execute" is usable again.
    void run(int position)
    {
        list()->setCurrentIndex(position);
        // A click on a disabled button does nothing, so an earlier entry that has not ended is
        // caught here rather than by wrong journal text later.
        ASSERT_TRUE(execute()->isEnabled());
        execute()->click();
        // A failed assertion leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(waitFor([&] { return execute()->isEnabled(); }, 30000)) << position;
    }

    // The journal holds the entry "hh:mm:ss <title>" CR LF <command> somewhere.
    bool hasEntry(const QString& title, const QString& command) const
    {
        // Title and command are escaped because the commands hold pipes, dollar signs and
        // parentheses; the time is matched by its form alone. The groups at both ends demand whole
        // lines, so looking for "date +%s" does not match a journal line "date +%s -s @1".
        const QRegularExpression entry(QStringLiteral("(^|\\n)\\d\\d:\\d\\d:\\d\\d ") + QRegularExpression::escape(title)
                                       + QStringLiteral("\\n") + QRegularExpression::escape(command)
                                       + QStringLiteral("(\\n|$)"));
        return entry.match(journal()).hasMatch();
    }

    // A member of the derived class, so it is destroyed before the panel, which lives in the base.
    remotepeers::ControllerPeer peer;
};

// What the journal shows as sent is what the controller received, byte for byte.
TEST_F(RemoteShellWidgetTest, JournalEntriesEqualWhatTheControllerReceived)
{
    struct Case
    {
        int initSystem;
        QString baseDir;
        int position;
        QString custom;
        // The command the peer must have got, and also the key under which the canned output is
        // stored. Empty means that nothing may be sent.
        QByteArray received;
        // What the peer prints for the command; when empty, no answer is set up.
        QByteArray canned;
        // The end of the journal after the run, without the newline that closes the entry.
        QString answer;
    };
    // For the crash log the base folder loses one trailing slash and is then put in single quotes:
    // "/home/" gives '/home', "/home//" gives '/home/' and "/" gives ''. A quote inside the folder
    // is closed, escaped and reopened, so it's becomes 'it'\''s'. Output "1" turns into "Result
    // ok." for the stop, start, reboot and remove commands, while other output is shown as it
    // came. Trailing spaces belong to the expected commands.
    const Case cases[] = {
        {0, "/home/", 0, "", "ps -ef | grep scadaserver | grep -v grep -c", "2\n", "Yes, running"},
        {0, "/home/", 1, "", "echo 'Supported only SystemD machines';", "Supported only SystemD machines\n",
         "Supported only SystemD machines\n"},
        {1, "/home/", 2, "", "killall -9 scadaserver && echo '1' ", "1\n", "Result ok."},
        {3, "/home/", 2, "", "/etc/init.d/SCADAServer stop && echo '1'", "1\n", "Result ok."},
        {4, "/home/", 2, "", "service scada stop && echo '1'", "Failed\n", "Failed\n"},
        {2, "/home/", 3, "", "reboot && echo '1'", "1\n", "Result ok."},
        {3, "/home/", 3, "", "/etc/init.d/SCADAServer start && echo '1'", "1\n", "Result ok."},
        {4, "/home/", 3, "", "service scada start && echo '1' ", "1\n", "Result ok."},
        {0, "/home/", 4, "", "reboot && echo '1'  ", "1\n", "Result ok."},
        {0, "/home/", 5, "", "date +%s", "1\n", "1\n"},
        {0, "/home/", 7, "ls -l 'a b' <b>x</b> $(id)", "ls -l 'a b' <b>x</b> $(id)", "<i>listing</i>\n",
         "<i>listing</i>\n"},
        // The shell sends no empty command and reports it done.
        {0, "/home/", 7, "", "", "", "Done sucessfully."},
        {0, "/home/", 10, "", "cat '/home'/crash.log", "", "No crashes exists."},
        {0, "/home//", 10, "", "cat '/home/'/crash.log", "boom\n", "boom\n"},
        {0, "/", 10, "", "cat ''/crash.log", "", "No crashes exists."},
        {0, "/opt/my dir;x", 11, "", "rm '/opt/my dir;x'/crash.log && echo '1'", "1\n", "Result ok."},
        {4, "/opt/it's", 11, "", "rm '/opt/it'\\''s'/crash.log && echo '1'", "rm: no\n", "rm: no\n"},
    };
    // The peer's list covers the whole test, so the expected list grows with it. Comparing both in
    // full after each case also catches a command sent twice or one that should not have been
    // sent.
    QList<QByteArray> received;
    for (const Case& c : cases) {
        setDevice(c.initSystem, c.baseDir);
        child<QLineEdit>("customCommand")->setText(c.custom);
        if (!c.canned.isEmpty())
            ASSERT_TRUE(peer.answer(c.received, c.canned));
        run(c.position);
        // The empty custom command adds nothing here, yet the check below still demands its
        // journal entry, with an empty command line.
        if (!c.received.isEmpty())
            received << c.received;
        ASSERT_EQ(peer.commands(), received) << c.position;
        EXPECT_TRUE(hasEntry(list()->itemText(c.position), QString::fromUtf8(c.received))) << journal().toStdString();
        // An answer that already ends in a newline, such as "Failed\n", therefore leaves an empty
        // line at the end of the journal.
        EXPECT_TRUE(journal().endsWith(c.answer + "\n")) << c.position << " " << journal().toStdString();
    }
}

TEST_F(RemoteShellWidgetTest, ViewLogsPeriodAndSetTimeStamp)
{
    // Init system 4 makes entry 1 send the journalctl command; under 0 it sends an echo of a
    // refusal.
    setDevice(4, "/home");
    // The end of the range. With the hour chosen below, 12:00:00 less 3600 seconds gives 11:00:00
    // for --since, and the 100 records become "tail -n 100".
    child<QDateTimeEdit>("endDate")->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0)));
    child<QComboBox>("periodList")->setCurrentIndex(1); // "Hour"
    EXPECT_EQ(child<QComboBox>("periodList")->currentText(), "Hour");
    EXPECT_EQ(child<QSpinBox>("recordsInput")->value(), 100);
    run(1);

    // Selecting entry 6 sets its input to the present, so it is selected before the moment is
    // entered. The run then selects the same index again, which is no change and keeps the value.
    list()->setCurrentIndex(6);
    // An hour back, so that a stamp taken from the present instead of the input would differ
    // clearly.
    const QDateTime moment = QDateTime::currentDateTime().addSecs(-3600);
    child<QDateTimeEdit>("stampInput")->setDateTime(moment);
    run(6);
    const QByteArray stamp = QByteArray::number(child<QDateTimeEdit>("stampInput")->dateTime().toSecsSinceEpoch());
    EXPECT_EQ(peer.commands(),
              (QList<QByteArray>{"journalctl _COMM=scadaserver  -p warning --since=\"2024-03-01 11:00:00\" "
                                 "--until=\"2024-03-01 12:00:00\" | tail -n 100",
                                 "date +%s -s @" + stamp}));
    // The check above ties the command to the input; this one ties the input to the moment
    // entered.
    EXPECT_EQ(stamp, QByteArray::number(moment.toSecsSinceEpoch()));
}

// An empty base folder sends neither crash-log command.
TEST_F(RemoteShellWidgetTest, EmptyBaseFolderRefusesTheCrashLogCommands)
{
    setDevice(0, "");
    for (int position : {10, 11}) {
        list()->setCurrentIndex(position);
        execute()->click();
        // Checked without a wait: the refusal happens within the click, and the button is usable
        // at once.
        EXPECT_TRUE(execute()->isEnabled());
        EXPECT_TRUE(journal().endsWith(
            list()->itemText(position)
            + "\nThe controller has no upload base folder (moxaupdPathUploadBin): nothing was sent.\n"))
            << journal().toStdString();
    }
    // Entry 0 needs no base folder. Running it last and finding its command alone at the peer
    // proves that neither refused entry sent anything before it.
    run(0);
    EXPECT_EQ(peer.commands(), (QList<QByteArray>{"ps -ef | grep scadaserver | grep -v grep -c"}));
}

// The answer goes through the check of the entry that ran, not the one
// selected when it arrives.
TEST_F(RemoteShellWidgetTest, AnswerCheckedByTheEntryThatRan)
{
    ASSERT_TRUE(peer.answer("ps -ef | grep scadaserver | grep -v grep -c", "1\n"));
    list()->setCurrentIndex(0);
    execute()->click();
    // The disabled button shows that the command is still in progress, so the selection below
    // changes before the answer is handled.
    EXPECT_FALSE(execute()->isEnabled());
    list()->setCurrentIndex(5); // "Get system time" would show "1\n" unchanged
    ASSERT_TRUE(waitFor([&] { return execute()->isEnabled(); }, 30000));
    EXPECT_TRUE(journal().endsWith("\nYes, running\n")) << journal().toStdString();
}

TEST_F(RemoteShellWidgetTest, DownloadAndUploadThroughTheChroot)
{
    QTemporaryDir local;
    ASSERT_TRUE(peer.writeRemote("/etc/sysconfig/network-scripts/ifcfg-eth1", "DEVICE=eth1\n"));
    // A transfer that failed leaves nothing behind for the next one.
    peer.stopSsh();
    // The failed run gets a local name of its own, so that a later transfer repeating it would
    // leave a file called stale.
    child<QLineEdit>("localPath")->setText(local.path() + "/stale");
    child<QLineEdit>("remotePath")->setText("/etc/rc");
    run(8);
    EXPECT_TRUE(journal().endsWith("Connection failed.\n")) << journal().toStdString();
    ASSERT_TRUE(peer.restartSsh()) << peer.sshd().error().toStdString();
    // The local name differs from the remote one, so a transfer that took the file name from the
    // wrong path would be noticed.
    child<QLineEdit>("localPath")->setText(local.path() + "/ifcfg-eth1.copy");
    child<QLineEdit>("remotePath")->setText("/etc/sysconfig/network-scripts/ifcfg-eth1");
    run(8);
    EXPECT_EQ(sshpeers::readFile(local.path() + "/ifcfg-eth1.copy"), "DEVICE=eth1\n");
    EXPECT_FALSE(QFile::exists(local.path() + "/stale"));
    EXPECT_TRUE(journal().endsWith("Done sucessfully.\n")) << journal().toStdString();

    // A second transfer moves its own file only.
    ASSERT_TRUE(sshpeers::writeFile(local.path() + "/rc.new", "#!/bin/sh\nroute add default gw 10.0.0.1\n"));
    child<QLineEdit>("localPath")->setText(local.path() + "/rc.new");
    child<QLineEdit>("remotePath")->setText("/etc/rc");
    run(9);
    EXPECT_EQ(peer.readRemote("/etc/rc"), "#!/bin/sh\nroute add default gw 10.0.0.1\n");
    // These are the names the earlier download used. Either one beside rc would mean that the old
    // pair was uploaded as well or that the new file went under an old name.
    for (const char* stray : {"/etc/ifcfg-eth1", "/etc/ifcfg-eth1.copy"})
        EXPECT_FALSE(QFile::exists(peer.inTree(stray))) << stray;
    EXPECT_TRUE(journal().endsWith("Done sucessfully.\n")) << journal().toStdString();
    // No command line for either, and no shell command ran.
    EXPECT_FALSE(journal().contains(list()->itemText(8)));
    // Only the titles are searched for, which rules out an entry whatever its time or command
    // line.
    EXPECT_FALSE(journal().contains(list()->itemText(9)));
    EXPECT_TRUE(peer.commands().isEmpty());
}

// The completion texts, the failures with sshd stopped; the password shows nowhere.
TEST_F(RemoteShellWidgetTest, CompletionTextsAndNoPasswordAnywhere)
{
    QTemporaryDir logs;
    QtMessageCapture qtMessages(QtMessageCapture::ToStderr);
    // Held in an optional so that the redirection can be ended inside the test, before the file is
    // read.
    std::optional<StderrToFile> stderrFile;
    stderrFile.emplace(logs.path() + "/stderr.txt");
    ASSERT_TRUE(stderrFile->isRedirected());

    // With 3 as the third argument the same kind of answer must be reported as a remote error,
    // with the output under STDOUT.
    ASSERT_TRUE(peer.answer("date +%s", "out\n", 3));
    run(5);
    const QString remoteError = journal();
    child<QLineEdit>("customCommand")->setText("true");
    run(7);
    // Cuts off the text of the first run, so that this holds the second entry alone.
    const QString done = journal().mid(remoteError.size());

    peer.stopSsh();
    // The pattern for the failure is anchored at the start of the journal, so the earlier entries
    // have to go.
    panel->journalView()->clear();
    run(0);
    const QString shellFailure = journal();
    panel->journalView()->clear();
    child<QLineEdit>("localPath")->setText(logs.path() + "/x");
    child<QLineEdit>("remotePath")->setText("/etc/rc");
    run(8);
    const QString transferFailure = journal();
    stderrFile.reset();
    qtMessages.stop();

    EXPECT_TRUE(remoteError.endsWith("\nRemote server error.\nSTDOUT:\nout\n\n")) << remoteError.toStdString();
    EXPECT_TRUE(done.endsWith("\ntrue\nDone sucessfully.\n")) << done.toStdString();
    // The anchors cover the whole journal. Detail after "Connection failed." is optional, and
    // since the dot also matches newlines it may take several lines.
    const QRegularExpression connectionFailed(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Check Velmar run\\nps -ef \\| grep scadaserver \\| grep -v grep -c\\n"
                       "Connection failed\\.\\n(.+\\n)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    EXPECT_TRUE(connectionFailed.match(shellFailure).hasMatch()) << shellFailure.toStdString();
    EXPECT_TRUE(transferFailure.endsWith("Connection failed.\n")) << transferFailure.toStdString();
    EXPECT_TRUE(execute()->isEnabled());

    const QString password = peer.password();
    // A long password keeps chance matches out of the searches below.
    ASSERT_GE(password.size(), 20);
    for (const QString& text : {remoteError, done, shellFailure, transferFailure})
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
    const QByteArray errors = sshpeers::readFile(logs.path() + "/stderr.txt");
    // Without captured output the missing password would prove nothing, so both captures must hold
    // something.
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_FALSE(errors.contains(password.toUtf8()));
    EXPECT_FALSE(qtMessages.messages().isEmpty());
    for (const QString& line : qtMessages.messages())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
}

// The Telnet kind sends the same bytes, ended by the shell's CR.
TEST(RemoteShellWidgetTelnet, CommandThroughTheTelnetKind)
{
    const std::string failure = enterPrivateNetwork();
    ASSERT_TRUE(failure.empty()) << failure;
    TelnetPeer peer;
    ASSERT_TRUE(peer.startFake()) << peer.error().toStdString();
    QComboBox address;
    address.addItem("127.0.0.1");
    RemoteShellWidget panel(&address);
    panel.setDevice(controller(3, "/home", "root", "secret", 0, 0));
    auto* list = panel.findChild<QComboBox*>("commandList");
    auto* execute = panel.findChild<QPushButton*>("executeButton");
    list->setCurrentIndex(2);
    execute->click();
    ASSERT_TRUE(waitFor([&] { return execute->isEnabled(); }, 30000));
    QStringList commands;
    // The peer records each write with a stage and its bytes in hex. Writes of other stages are
    // left out, so the comparison sees command bytes alone.
    for (const QJsonObject& write : peer.writes())
        if (write.value("stage").toString() == "command")
            commands << QString::fromUtf8(QByteArray::fromHex(write.value("hex").toString().toLatin1()));
    // The peer gets a CR after the command, while the journal below shows the same command without
    // it.
    EXPECT_EQ(commands, QStringList{"/etc/init.d/SCADAServer stop && echo '1'\r"});
    EXPECT_TRUE(panel.journalView()->toPlainText().contains(
        "Stop Velmar\n/etc/init.d/SCADAServer stop && echo '1'\n"))
        << panel.journalView()->toPlainText().toStdString();
    EXPECT_FALSE(panel.journalView()->toPlainText().contains("secret"));
}

// The panel with a journal, as the user sees it.
TEST_F(RemoteShellWidgetTest, Screenshot)
{
    setDevice(4, "/home/");
    ASSERT_TRUE(peer.answer("ps -ef | grep scadaserver | grep -v grep -c", "1\n"));
    ASSERT_TRUE(peer.answer("service scada stop && echo '1'", "1\n"));
    run(0);
    run(2);
    child<QLineEdit>("customCommand")->setText("uname -a");
    ASSERT_TRUE(peer.answer("uname -a", "Linux controller 5.10.0 armv7l GNU/Linux\n"));
    run(7);
    // Under init system 4 this entry shows the period box, so the picture includes it.
    list()->setCurrentIndex(1);
    panel->resize(1100, 420);
    panel->show();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }, 5000));
    const QString folder = QStringLiteral(SCADA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + "/remote_shell_panel.png";
    ASSERT_TRUE(panel->grab().save(path, "PNG"));
    // Reading the file back proves that a decodable image was written, not just that a file
    // exists.
    EXPECT_FALSE(QImage(path).isNull());
}

} // namespace
