/*
 * Checks a MainTab from outside, through its public calls and its child widgets, and compares the
 * client list, the tab titles, the editor texts and the tree from saveToTree with one another.
 * Template texts come from the Qt resources and serve as the expected editor content of new
 * clients. The question asked by addClient is answered by a ScriptedChoice or, while no handler is
 * installed, by a timer working on the real modal dialog. Saved trees also go to disk and are read
 * back, by ExtQVariant and by a Python process. Table-driven tests that use a tab build a fresh
 * one per case, so cases do not affect each other.
 */
#include <ClientInfo.h>
#include <ClientTemplates.h>
#include <MainTab.h>
#include <WksResources.h>

#include <ExtQVariant.h>
#include <params/ParamsModel.h>
#include <views/UserPrompts.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

// The order counts: "Add client" must offer exactly this list, and its first name is the one
// preselected. The names run alphabetically without regard to case, so iec104_srv stands between
// Iec104_clnt and OstrelOPCClient.
const QStringList kTemplateNames = {
    QStringLiteral("Archiver"),    QStringLiteral("Corba_clnt"),      QStringLiteral("Glimra"),
    QStringLiteral("Iec104_clnt"), QStringLiteral("iec104_srv"),      QStringLiteral("OstrelOPCClient"),
    QStringLiteral("Panvis"),
};

// Gives the raw bytes, CRs included. A template that cannot be opened gives an empty array, which
// a caller cannot tell from an empty template.
QByteArray templateBytes(const QString& id)
{
    // The path below lies in the Qt resource tree, which has to be registered before it can be
    // opened. This runs on each call, so registering again must be harmless.
    initWksResources();
    QFile file(QStringLiteral(":/WKS_CFG/settings/") + id + QStringLiteral(".ini"));
    // Without QIODevice::Text the CRs are not stripped; ShippedBytes depends on seeing them.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The template as the editor holds it: lines, without the CRs.
QString editorText(const QByteArray& bytes)
{
    // Folds only the pair CR LF: "[main]\r\nTimeOut=100" becomes "[main]\nTimeOut=100", while a
    // lone CR would stay.
    return QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Answers the item choices of "Add client" and keeps what was asked.
class ScriptedChoice
{
public:
    // The installed handler points back to this object, so the object must live, at the same
    // address, for as long as questions may come. Declare it before the call that asks.
    ScriptedChoice(const QString& answer, bool accept)
    {
        // answer and accept are captured by value because the question comes after the constructor
        // has returned and its arguments are gone.
        UserPrompts::setItemHandler([this, answer, accept](const UserPrompts::ItemChoice& choice, bool* accepted) {
            // Recorded before the answer is given, so refused questions are kept as well.
            asked.append(choice);
            *accepted = accept;
            // The text is returned even when accept is false. A caller has to look at the flag,
            // not at the text, to notice a refusal.
            return answer;
        });
    }
    // Takes the handler out again. Left in place it would hold a pointer to a dead object, and
    // ItemDialogWithoutAHandler would never get its real dialog.
    ~ScriptedChoice() { UserPrompts::setItemHandler({}); }

    // One entry per question, in the order asked; tests check its size before they read from it.
    QList<UserPrompts::ItemChoice> asked;
};

// Starts from an empty tree, so the result holds nothing but what saveToTree wrote and two results
// can be compared as a whole.
ExtQVariant saved(const MainTab& tab)
{
    ExtQVariant main;
    tab.saveToTree(main);
    return main;
}

QStringList tabTitles(const MainTab& tab)
{
    // findChild searches recursively and gives one match, so the widget holding the client pages
    // has to be the one it finds.
    const QTabWidget* tabs = tab.findChild<QTabWidget*>();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

// Kept apart from tabTitles so that a test can compare the two and notice a client without a page,
// or a page without a client.
QStringList clientNames(const MainTab& tab)
{
    QStringList names;
    for (const ClientInfo* client : tab.clients())
        names.append(client->name());
    return names;
}

} // namespace

// Pins each template down to the byte: the order of the keys, the CR LF line ends and whether the
// last line is closed. An editor that rewrites the line ends of a template makes this fail.
TEST(MainTabTemplates, ShippedBytes)
{
    struct Case
    {
        const char* id;
        QStringList lines;
        // join() puts CR LF only between lines, so this tells whether one more follows the last.
        // Archiver has 9 lines: 8 separators from join() and a ninth line end from this flag.
        // Glimra has 13 lines, 12 separators and nothing after "title=".
        bool finalLineEnd;
    };
    // Used for both Corba_clnt and Iec104_clnt, so those two templates must stay identical;
    // changing one of them needs a list of its own here.
    const QStringList ipClient = {
        QStringLiteral("[IPList]"),
        QStringLiteral("192.0.2.10=1"),
        QString(),
        QStringLiteral("[main]"),
        QStringLiteral("ConnectTimeOut=1000"),
        QStringLiteral("Minimum_Acknolege_Count=10"),
        QStringLiteral("QueueSize=65535"),
        QStringLiteral("ReadAllPeriod=0"),
        QStringLiteral("SleepTime=100"),
        QStringLiteral("TimeOut=100"),
        QStringLiteral("WaitForInitTimeOut=5000"),
        QStringLiteral("t1_WaitResponse=15000"),
        QStringLiteral("t2_AcknolegeDelay=10000"),
        QStringLiteral("t3_TestTimeOut=20000"),
    };
    // The empty last entry of iec104_srv is meant together with its flag: the text ends in
    // "[OutputTags]", a line end and then a blank line's own line end.
    const Case cases[] = {
        {"Archiver",
         {QStringLiteral("[SETTING]"), QStringLiteral("ACCURACY_REL_PERCENT=1"), QStringLiteral("DB_HOST1=127.0.0.1"),
          QStringLiteral("DB_NAME1=arch_db"), QStringLiteral("DB_PORT1=3306"), QStringLiteral("DRIVER1=QMYSQL"),
          QStringLiteral("PASSWORD1="), QStringLiteral("STORE_DAYS=60"), QStringLiteral("USER1=")},
         true},
        {"Corba_clnt", ipClient, true},
        {"Glimra",
         {QStringLiteral("[SETTING]"), QStringLiteral("DB_IP=127.0.0.1"), QStringLiteral("DB_NAME=arch_db"),
          QStringLiteral("DB_PORT=3306"), QStringLiteral("DRIVER=QMYSQL"), QStringLiteral("INTEGRAL_COUNT=0"),
          QStringLiteral("InvertTS=true"), QStringLiteral("PASSWORD="), QStringLiteral("USER="), QString(),
          QStringLiteral("[param0]"), QStringLiteral("sumParams="), QStringLiteral("title=")},
         false},
        {"Iec104_clnt", ipClient, true},
        {"iec104_srv",
         {QStringLiteral("[IPList]"), QStringLiteral("192.0.2.20=102"), QString(), QStringLiteral("[main]"),
          QStringLiteral("t1_WaitResponse=15000"), QStringLiteral("t2_AcknolegeDelay=10000"),
          QStringLiteral("t3_TestTimeOut=30000"), QStringLiteral("ReadAllPeriod=0"),
          QStringLiteral("WaitForInitTimeOut=5000"), QStringLiteral("SleepTime=100"), QStringLiteral("QueueSize=65535"),
          QStringLiteral("TimeOut=100"), QStringLiteral("ConnectTimeOut=1000"),
          QStringLiteral("Minimum_Acknolege_Count=12"), QStringLiteral("Port=2404"), QStringLiteral("LogLevel=7"),
          QString(), QStringLiteral("[InputTags]"), QString(), QStringLiteral("[OutputTags]"), QString()},
         true},
        {"OstrelOPCClient",
         {QStringLiteral("[Application]"), QStringLiteral("OPCServerName=OrionProOpc.DA2.1"),
          QStringLiteral("NetworkServerName=192.0.2.30"), QStringLiteral("SyncInterval=500")},
         false},
        {"Panvis",
         {QStringLiteral("[Visual]"), QStringLiteral("monitorIndex=1"), QStringLiteral("showErrorPanel=1"),
          QStringLiteral("showLogButton=1"), QStringLiteral("showLogPanel=1"), QStringLiteral("showPrintButton=1"),
          QStringLiteral("showScalePanel=1"), QStringLiteral("showSnapshotButton=1"),
          QStringLiteral("showUserPanel=1"), QStringLiteral("showWarningPanel=1"), QStringLiteral("useFullScreen=1")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QString expected = c.lines.join(QStringLiteral("\r\n"));
        if (c.finalLineEnd)
            expected += QStringLiteral("\r\n");
        // fromLatin1 turns each byte into exactly one character, so a stray non-ASCII byte shows
        // up as a difference and cannot be lost in decoding.
        EXPECT_EQ(QString::fromLatin1(templateBytes(QString::fromLatin1(c.id))), expected);
    }
}

// The expected text is the shipped template with a few lines swapped, so anything else that
// changes while the login is filled in fails too. Without a dbUser setting the user becomes root,
// and without a dbPassword the password line stays as shipped.
TEST(MainTabTemplates, LoginComesFromTheSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The QFile is destroyed on return, which flushes and closes it, so the content is on disk
    // before a QSettings opens the path.
    const auto settingsFile = [&dir](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    };
    // Written by hand: an unquoted comma makes the value a list for QSettings.
    const QString both =
        settingsFile("both.ini", "[Templates]\r\ndbUser=operator\r\ndbPassword=pa,ss=1\r\n");
    // Has no dbUser, which shows that the two values are taken independently: the user falls back
    // to root while the password is still filled in.
    const QString passwordOnly = settingsFile("password.ini", "[Templates]\r\ndbPassword=secret\r\n");

    struct Case
    {
        const char* id;
        QString settingsPath; // empty: no settings
        QStringList replacements; // pairs: shipped line, filled line
    };
    // Panvis and Iec104_clnt have no login lines, so their texts must stay untouched even with
    // both settings present.
    const Case cases[] = {
        {"Archiver", QString(), {QStringLiteral("USER1="), QStringLiteral("USER1=root")}},
        {"Archiver", both,
         {QStringLiteral("USER1="), QStringLiteral("USER1=operator"), QStringLiteral("PASSWORD1="),
          QStringLiteral("PASSWORD1=pa,ss=1")}},
        {"Glimra", QString(), {QStringLiteral("USER="), QStringLiteral("USER=root")}},
        {"Glimra", passwordOnly,
         {QStringLiteral("USER="), QStringLiteral("USER=root"), QStringLiteral("PASSWORD="),
          QStringLiteral("PASSWORD=secret")}},
        {"Panvis", both, {}},
        {"Iec104_clnt", both, {}},
    };
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        SCOPED_TRACE((id + QLatin1Char(' ') + c.settingsPath).toStdString());
        QStringList lines = editorText(templateBytes(id)).split(QLatin1Char('\n'));
        // Walks the list in pairs. Archiver with both settings has four entries: i = 0 turns
        // "USER1=" into "USER1=operator", i = 2 turns "PASSWORD1=" into "PASSWORD1=pa,ss=1".
        for (int i = 0; i + 1 < c.replacements.size(); i += 2) {
            // Matches whole lines, so "USER=" is found only where the template leaves the value
            // empty. The assertion after it stops the test if the template no longer has that
            // line, before lines[-1] could be touched.
            const int at = lines.indexOf(c.replacements.at(i));
            ASSERT_GE(at, 0);
            lines[at] = c.replacements.at(i + 1);
        }
        // Declared before the tab and so destroyed after it, since the tab is given a pointer to
        // it. In a case without settings the object exists only to keep the code uniform: its file
        // does not exist and the tab gets nullptr.
        QSettings settings(c.settingsPath.isEmpty() ? dir.filePath(QStringLiteral("none.ini")) : c.settingsPath,
                           QSettings::IniFormat);
        MainTab tab;
        tab.setTemplateSettings(c.settingsPath.isEmpty() ? nullptr : &settings);
        EXPECT_EQ(tab.createClientTab(id)->iniText(), lines.join(QLatin1Char('\n')));

        // The same through "Add client".
        ScriptedChoice choice(id, true);
        tab.addClient();
        // Two, because createClientTab above has already added the first.
        ASSERT_EQ(tab.clients().size(), 2);
        EXPECT_EQ(tab.clients().at(1)->iniText(), lines.join(QLatin1Char('\n')));
    }
}

// Follows one accepted choice through everything it should leave behind: the question as asked,
// the client, its page title, its parameters, the template text and the signal.
TEST(MainTabAddClient, ScriptedChoiceMakesTheClient)
{
    MainTab tab;
    QSignalSpy edited(&tab, &MainTab::edited);
    ScriptedChoice choice(QStringLiteral("Iec104_clnt"), true);
    tab.addClient();

    ASSERT_EQ(choice.asked.size(), 1);
    const UserPrompts::ItemChoice& asked = choice.asked.first();
    EXPECT_EQ(asked.parent, &tab);
    EXPECT_EQ(asked.title, QStringLiteral("New client"));
    EXPECT_EQ(asked.label, QStringLiteral("Enter Id:"));
    EXPECT_EQ(asked.items, kTemplateNames);
    EXPECT_EQ(asked.current, 0);
    EXPECT_FALSE(asked.editable);

    ASSERT_EQ(tab.clients().size(), 1);
    const ClientInfo* client = tab.clients().first();
    EXPECT_EQ(client->name(), QStringLiteral("Iec104_clnt"));
    EXPECT_EQ(tabTitles(tab), QStringList{QStringLiteral("Iec104_clnt")});
    const ParamsModel* params = client->paramsModel();
    // ServerName and Name both take the chosen id and ExeName is the id plus ".exe"; AutoLoad and
    // LockedTimeOut must have their values without anyone setting them.
    EXPECT_EQ(params->value(QStringLiteral("ServerName")).toString(), QStringLiteral("Iec104_clnt"));
    EXPECT_EQ(params->value(QStringLiteral("Name")).toString(), QStringLiteral("Iec104_clnt"));
    EXPECT_EQ(params->value(QStringLiteral("ExeName")).toString(), QStringLiteral("Iec104_clnt.exe"));
    EXPECT_EQ(params->value(QStringLiteral("AutoLoad")).toString(), QStringLiteral("true"));
    EXPECT_EQ(params->value(QStringLiteral("LockedTimeOut")).toString(), QStringLiteral("50"));
    EXPECT_EQ(client->iniText(), editorText(templateBytes(QStringLiteral("Iec104_clnt"))));
    // One signal for the whole addition, not one for each parameter or for the text filled in.
    EXPECT_EQ(edited.size(), 1);

    // The same id again: a second, equal client; nothing checks for repeats.
    tab.addClient();
    ASSERT_EQ(tab.clients().size(), 2);
    EXPECT_EQ(edited.size(), 2);
    ExtQVariant first;
    ExtQVariant second;
    tab.clients().at(0)->saveToTree(first);
    tab.clients().at(1)->saveToTree(second);
    // The trees are compared whole, so a counter or suffix added to tell the repeat apart would
    // fail here.
    EXPECT_EQ(first, second);
    EXPECT_EQ(tabTitles(tab), (QStringList{QStringLiteral("Iec104_clnt"), QStringLiteral("Iec104_clnt")}));
}

// An answer is trimmed before use, and a refused or blank one makes no client and sends no signal.
// " \t " trims to nothing; " Panvis\t" becomes "Panvis" with Panvis.exe and the template text. A
// name outside the list still makes a client, but with an empty text.
TEST(MainTabAddClient, AnswersOfTheChoice)
{
    struct Case
    {
        const char* answer;
        bool accepted;
        const char* id; // empty: no client
        bool fromTemplate;
    };
    // The first case pairs a valid name with a refusal, so acting on the name alone would fail.
    const Case cases[] = {
        {"Iec104_clnt", false, "", false},
        {"", true, "", false},
        {" \t ", true, "", false},
        {" Panvis\t", true, "Panvis", true},
        {"Custom", true, "Custom", false},
        // Template names are matched as written.
        {"panvis", true, "panvis", false},
        // Only a listed name is looked up, not a path to one.
        {"../settings/Panvis", true, "../settings/Panvis", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        MainTab tab;
        QSignalSpy edited(&tab, &MainTab::edited);
        ScriptedChoice choice(QString::fromLatin1(c.answer), c.accepted);
        tab.addClient();
        const QString id = QString::fromLatin1(c.id);
        if (id.isEmpty()) {
            EXPECT_TRUE(tab.clients().isEmpty());
            EXPECT_TRUE(tabTitles(tab).isEmpty());
            EXPECT_TRUE(edited.isEmpty());
            continue;
        }
        ASSERT_EQ(tab.clients().size(), 1);
        const ClientInfo* client = tab.clients().first();
        EXPECT_EQ(client->name(), id);
        EXPECT_EQ(client->paramsModel()->value(QStringLiteral("ExeName")).toString(), id + QStringLiteral(".exe"));
        // "../settings/Panvis" put into the resource path would lead back to the real Panvis
        // template, so an empty text here shows that the id was compared with the list and not
        // simply opened.
        EXPECT_EQ(client->iniText(), c.fromTemplate ? editorText(templateBytes(id)) : QString());
        EXPECT_EQ(edited.size(), 1);
    }
}

// addClient blocks in the dialog's own event loop, so the answer has to come from inside that
// loop. A timer started beforehand looks for the dialog, reads it, picks Panvis and closes it.
TEST(MainTabAddClient, ItemDialogWithoutAHandler)
{
    struct Case
    {
        bool accept;
        int clients;
    };
    const Case cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept);
        MainTab tab;
        QStringList items;
        QString title;
        QString label;
        QString preselected;
        // Starts as true so that the check for false below can pass only if the dialog was really
        // read.
        bool editable = true;
        bool answered = false;
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.setInterval(10);
        // Captures the locals by reference. That works because poll is declared after them and is
        // destroyed first, so no timeout can reach a dead variable.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // There is no modal widget until the dialog is up, and qobject_cast passes null
            // through, so early ticks just wait for the next one.
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (waited.elapsed() > 10000)
                    poll.stop(); // the test fails below: no dialog came
                return;
            }
            // Stopped before the dialog is closed, or a later tick could find it again and answer
            // twice.
            poll.stop();
            answered = true;
            title = dialog->windowTitle();
            label = dialog->labelText();
            items = dialog->comboBoxItems();
            preselected = dialog->textValue();
            editable = dialog->isComboBoxEditable();
            // Differs from the preselected Archiver, so the client's name proves that the
            // selection was used. It is set before a reject as well, where a valid selection must
            // still make no client.
            dialog->setTextValue(QStringLiteral("Panvis"));
            if (c.accept)
                dialog->accept();
            else
                dialog->reject();
        });
        // Has to be running before addClient, which does not return until the dialog is closed.
        poll.start();
        tab.addClient();
        ASSERT_TRUE(answered);
        EXPECT_EQ(title, QStringLiteral("New client"));
        EXPECT_EQ(label, QStringLiteral("Enter Id:"));
        EXPECT_EQ(items, kTemplateNames);
        EXPECT_EQ(preselected, kTemplateNames.first());
        EXPECT_FALSE(editable);
        ASSERT_EQ(tab.clients().size(), c.clients);
        // first() must not be called on an empty list, which is what the rejected case leaves.
        if (c.clients) {
            EXPECT_EQ(tab.clients().first()->name(), QStringLiteral("Panvis"));
        }
    }
}

// Loads a map, checks the tab, saves it, then repeats the trip through a file. It covers a client
// with parameters and text as well as one with only a name.
TEST(MainTabTree, MainMapRoundTrips)
{
    ExtQVariant params;
    params[QStringLiteral("Timeouts")][QStringLiteral("LockedTimeOut")] = 70;
    ExtQVariant custom;
    custom[QStringLiteral("name")] = QStringLiteral("Custom");
    custom[QStringLiteral("params")] = params;
    // Quotes, a colon, a hash, a blank line and a Cyrillic letter: characters that YAML treats
    // specially or that depend on the encoding.
    custom[QStringLiteral("text")] = QStringLiteral("[main]\nQuote=\"a: b\" # c\n\nЮ=1");
    ExtQVariant panvis;
    panvis[QStringLiteral("name")] = QStringLiteral("Panvis");
    ExtQVariant main;
    main[QStringLiteral("disableChannelServerInPANVIS")] = true;
    main[QStringLiteral("clients")].append(custom);
    main[QStringLiteral("clients")].append(panvis);

    MainTab tab;
    tab.loadFromTree(main);
    EXPECT_TRUE(tab.findChild<QCheckBox*>()->isChecked());
    // The box is hidden, yet the flag is still loaded into it and written back, so projects keep
    // their value.
    EXPECT_TRUE(tab.findChild<QCheckBox*>()->isHidden());
    EXPECT_EQ(clientNames(tab), (QStringList{QStringLiteral("Custom"), QStringLiteral("Panvis")}));
    EXPECT_EQ(tabTitles(tab), clientNames(tab));

    const ExtQVariant out = saved(tab);
    // The keys are compared in the order written: the flag first, then the clients.
    EXPECT_EQ(out.writtenKeys(),
              (QStringList{QStringLiteral("disableChannelServerInPANVIS"), QStringLiteral("clients")}));
    EXPECT_TRUE(out.value(QStringLiteral("disableChannelServerInPANVIS")).scalar.toBool());
    const ExtQVariant& clients = out.value(QStringLiteral("clients"));
    ASSERT_EQ(clients.kind, int(ExtQVariant::List));
    ASSERT_EQ(clients.itemList.size(), 2);
    const ExtQVariant& first = clients.itemList.at(0);
    // The input had only Timeouts, but a saved client also has the group with the empty name.
    // Saving therefore adds to what was loaded.
    EXPECT_EQ(first.value(QStringLiteral("params")).writtenKeys(), (QStringList{QString(), QStringLiteral("Timeouts")}));
    EXPECT_EQ(first.value(QStringLiteral("params")).value(QStringLiteral("Timeouts")).value(QStringLiteral("LockedTimeOut")).scalar.toInt(), 70);
    EXPECT_EQ(first.value(QStringLiteral("text")).scalarText(), custom.value(QStringLiteral("text")).scalarText());
    // The template text of a loaded client is replaced by the entry's text, here none.
    EXPECT_EQ(clients.itemList.at(1).value(QStringLiteral("text")).scalarText(), QString());

    // Through a project file and back.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("main.yaml"));
    ASSERT_TRUE(out.save(path));
    ExtQVariant read;
    ASSERT_TRUE(read.load(path));
    MainTab again;
    again.loadFromTree(read);
    // Compared with the first saved tree and not with main, because the first save fills in groups
    // that main lacks. From then on the content must not change.
    EXPECT_EQ(saved(again), out);
}

namespace {

// The project file as PyYAML reads it, as JSON.
QJsonObject readByPyYaml(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, yaml\n"
                                 "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding='utf-8'))))\n"),
                  path});
    // waitForFinished is also false if Python could not be started or took longer than 20 seconds;
    // the exit code is looked at only after a normal wait.
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so the failure is added by hand.
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return QJsonObject();
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

TEST(MainTabTree, PyYamlReadsTheSavedMap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* label;
        std::function<void(MainTab&)> fill;
    };
    const Case cases[] = {
        {"no clients", [](MainTab&) {}},
        {"one client",
         [](MainTab& tab) {
             // Parameters and text are set directly on the client; the line added to the text has
             // quotes, a colon and a hash that YAML would read as syntax if it were written
             // unquoted.
             ClientInfo* client = tab.createClientTab(QStringLiteral("Glimra"));
             client->paramsModel()->setValue(QStringLiteral("ServerName"), QStringLiteral("Glimra"));
             client->setIniText(client->iniText() + QStringLiteral("\nkey=\"quoted\": x # not a comment"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MainTab tab;
        c.fill(tab);
        ExtQVariant project;
        project[QStringLiteral("main")];
        tab.saveToTree(project[QStringLiteral("main")]);
        const QString path = dir.filePath(QString::fromLatin1(c.label) + QStringLiteral(".wkscfg-yaml"));
        ASSERT_TRUE(project.save(path));

        const QJsonObject main = readByPyYaml(path).value(QStringLiteral("main")).toObject();
        // QJsonObject sorts its keys, so clients comes first here although the file has the flag
        // first.
        EXPECT_EQ(main.keys(), (QStringList{QStringLiteral("clients"), QStringLiteral("disableChannelServerInPANVIS")}));
        // Compared as a JSON value, so the text "false" in place of a boolean would fail.
        EXPECT_EQ(main.value(QStringLiteral("disableChannelServerInPANVIS")), QJsonValue(false));
        // Holds for a tab without clients too: the key must be written as an empty list, since a
        // bare key would be read as null.
        ASSERT_TRUE(main.value(QStringLiteral("clients")).isArray());
        const QJsonArray clients = main.value(QStringLiteral("clients")).toArray();
        ASSERT_EQ(clients.size(), tab.clients().size());
        for (int i = 0; i < clients.size(); ++i) {
            const QJsonObject client = clients.at(i).toObject();
            EXPECT_EQ(client.value(QStringLiteral("name")).toString(), tab.clients().at(i)->name());
            EXPECT_EQ(client.value(QStringLiteral("text")).toString(), tab.clients().at(i)->iniText());
            const QJsonObject params = client.value(QStringLiteral("params")).toObject();
            // The group with the empty name must survive as an empty key, and parameters such as
            // ServerName sit below it.
            EXPECT_EQ(params.keys(), (QStringList{QString(), QStringLiteral("Timeouts")}));
            EXPECT_EQ(params.value(QString()).toObject().value(QStringLiteral("ServerName")).toString(),
                      QStringLiteral("Glimra"));
            EXPECT_EQ(params.value(QStringLiteral("Timeouts")).toObject().size(), 7);
        }
    }
}

// Each load must replace the earlier state completely, and clients that are not a list count as
// none. A missing flag means false, even though the load before had set it.
TEST(MainTabTree, LoadCases)
{
    struct Case
    {
        const char* label;
        std::function<ExtQVariant()> main;
        bool disabled;
        QStringList names;
        QStringList texts;
    };
    // An invalid QVariant leaves the text key out altogether, which is a different input from an
    // empty text.
    const auto client = [](const QString& name, const QVariant& text) {
        ExtQVariant entry;
        entry[QStringLiteral("name")] = name;
        if (text.isValid())
            entry[QStringLiteral("text")] = text.toString();
        return entry;
    };
    const Case cases[] = {
        {"empty map", [] { return ExtQVariant(); }, false, {}, {}},
        {"disable false",
         [] {
             ExtQVariant m;
             m[QStringLiteral("disableChannelServerInPANVIS")] = false;
             return m;
         },
         false, {}, {}},
        {"clients a map",
         [&] {
             ExtQVariant m;
             m[QStringLiteral("disableChannelServerInPANVIS")] = true;
             m[QStringLiteral("clients")][QStringLiteral("a")] = client(QStringLiteral("Panvis"), QVariant());
             return m;
         },
         true, {}, {}},
        {"clients a scalar",
         [] {
             ExtQVariant m;
             m[QStringLiteral("clients")] = QStringLiteral("Panvis");
             return m;
         },
         false, {}, {}},
        {"entries with and without template or text",
         [&] {
             ExtQVariant m;
             m[QStringLiteral("clients")].append(client(QStringLiteral("Custom"), QStringLiteral("a=1")));
             m[QStringLiteral("clients")].append(client(QStringLiteral("Panvis"), QVariant()));
             m[QStringLiteral("clients")].append(client(QStringLiteral("Archiver"), QStringLiteral("b=2")));
             return m;
         },
         false,
         {QStringLiteral("Custom"), QStringLiteral("Panvis"), QStringLiteral("Archiver")},
         {QStringLiteral("a=1"), QString(), QStringLiteral("b=2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MainTab tab;
        // What was there goes.
        ExtQVariant before;
        before[QStringLiteral("disableChannelServerInPANVIS")] = true;
        before[QStringLiteral("clients")].append(client(QStringLiteral("Old"), QStringLiteral("x")));
        tab.loadFromTree(before);
        // Makes sure there is an old client to get rid of; otherwise the checks after the second
        // load would prove little.
        ASSERT_EQ(tab.clients().size(), 1);

        tab.loadFromTree(c.main());
        EXPECT_EQ(tab.findChild<QCheckBox*>()->isChecked(), c.disabled);
        EXPECT_EQ(clientNames(tab), c.names);
        EXPECT_EQ(tabTitles(tab), c.names);
        QStringList texts;
        for (const ClientInfo* info : tab.clients())
            texts.append(info->iniText());
        // Panvis without a text must end up empty, not with its template, while the texts of its
        // neighbours stay with their own clients.
        EXPECT_EQ(texts, c.texts);
    }
}

// An index outside 0 to 2 is ignored and sends no signal. Deleting 1 from A, B, C leaves A and C,
// in the list and in the pages alike.
TEST(MainTabDelete, RemovesTheTabAndTheEntry)
{
    struct Case
    {
        int n;
        QStringList left;
    };
    const Case cases[] = {
        {-1, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        {3, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        {100, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        {0, {QStringLiteral("B"), QStringLiteral("C")}},
        {1, {QStringLiteral("A"), QStringLiteral("C")}},
        {2, {QStringLiteral("A"), QStringLiteral("B")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        MainTab tab;
        for (const char* id : {"A", "B", "C"})
            tab.createClientTab(QString::fromLatin1(id));
        QSignalSpy edited(&tab, &MainTab::edited);
        tab.deleteClient(c.n);
        EXPECT_EQ(clientNames(tab), c.left);
        EXPECT_EQ(tabTitles(tab), c.left);
        // Three names left means nothing was deleted, so no signal; otherwise exactly one.
        EXPECT_EQ(edited.size(), c.left.size() == 3 ? 0 : 1);
    }

    // The tab's close button asks for the same.
    MainTab tab;
    tab.createClientTab(QStringLiteral("A"));
    tab.createClientTab(QStringLiteral("B"));
    // Emitted directly, as QTabWidget does when a close button is pressed. Index 0 is A, so B is
    // left.
    emit tab.findChild<QTabWidget*>()->tabCloseRequested(0);
    EXPECT_EQ(clientNames(tab), QStringList{QStringLiteral("B")});
}

// Separates what the user does from what the program does: adding, deleting and editing are
// reported, while loading, clearing, creating a page by call and saving stay silent. Otherwise
// opening a project would mark it as changed.
TEST(MainTabEdited, AddDeleteAndUserEditsOnly)
{
    struct Case
    {
        const char* label;
        std::function<void(MainTab&)> act;
        bool signalled;
    };
    // The lambda below refers to this tree, so it has to outlive the cases.
    ExtQVariant project;
    project[QStringLiteral("clients")].append(ExtQVariant());
    project[QStringLiteral("clients")][0][QStringLiteral("name")] = QStringLiteral("Panvis");
    const Case cases[] = {
        {"add",
         [](MainTab& tab) {
             ScriptedChoice choice(QStringLiteral("Panvis"), true);
             tab.addClient();
         },
         true},
        {"delete", [](MainTab& tab) { tab.deleteClient(0); }, true},
        {"parameter edit",
         [](MainTab& tab) {
             ParamsModel* m = tab.clients().first()->paramsModel();
             // Second row, second column below the first group; setData with EditRole is the call
             // an item view makes when an edit is committed.
             m->setData(m->index(1, 1, m->index(0, 0)), QStringLiteral("x"), Qt::EditRole);
         },
         true},
        {"ini text typed",
         [](MainTab& tab) { QTest::keyClicks(tab.clients().first()->findChild<QTextEdit*>(), QStringLiteral("a")); },
         true},
        {"loadFromTree", [&project](MainTab& tab) { tab.loadFromTree(project); }, false},
        {"clearClients", [](MainTab& tab) { tab.clearClients(); }, false},
        {"createClientTab", [](MainTab& tab) { tab.createClientTab(QStringLiteral("Archiver")); }, false},
        {"saveToTree", [](MainTab& tab) { saved(tab); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MainTab tab;
        tab.loadFromTree(project);
        // Created after the load, so it counts only what act causes.
        QSignalSpy edited(&tab, &MainTab::edited);
        c.act(tab);
        // Checks whether there was a signal, not how many.
        EXPECT_EQ(!edited.isEmpty(), c.signalled);
    }
    // A client loaded from a project still reports the user's edits.
    MainTab tab;
    tab.loadFromTree(project);
    // Loaded twice on purpose: a connection left over or doubled by reloading would turn one key
    // press into two signals.
    tab.loadFromTree(project);
    QSignalSpy edited(&tab, &MainTab::edited);
    QTest::keyClicks(tab.clients().first()->findChild<QTextEdit*>(), QStringLiteral("a"));
    EXPECT_EQ(edited.size(), 1);
}

TEST(MainTabTranslation, RussianTexts)
{
    initWksResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/WKS_CFG/WKS-ZOD.qm")));
    // Installed before the tab is built, because tr() looks a text up at the moment it is called.
    QCoreApplication::installTranslator(&translator);
    MainTab tab;
    // Refuses the choice, yet still records title and label, which is all this test needs.
    ScriptedChoice choice(QString(), false);
    tab.addClient();
    // Taken out before the checks, so an assertion that ends the test early cannot leave Russian
    // texts to the tests after it.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(tab.findChild<QPushButton*>()->text(), QStringLiteral("Добавить клиент"));
    EXPECT_EQ(tab.findChild<QCheckBox*>()->text(), QStringLiteral("Отключить ChannelServer во PANVIS"));
    ASSERT_EQ(choice.asked.size(), 1);
    EXPECT_EQ(choice.asked.first().title, QStringLiteral("Новый клиент"));
    EXPECT_EQ(choice.asked.first().label, QStringLiteral("Введите id:"));
}
