/*
 * Checks how the main window reads, applies and writes its settings: process flags, the list of
 * last projects, splitter sizes, window geometry and theme. Most tests write an ini file into the
 * fixture's home folder, build a window, call LoadSettings and compare its state; the saving tests
 * go on to saveSettings and read the file back with Python's configparser, and one also with a
 * second window. The list is stored oldest first and shown newest first in the menu. The flags,
 * style sheet and palette belong to the process and not to a window, so they are set before
 * loading and restored after each test.
 */
#include "WindowFixture.h"

#include <CustomSplitter.h>
#include <ProcessFlags.h>
#include <definitions/TreeItemConfigField.h>
#include <views/TreeViewConfiguration.h>

#include <ViewTestSupport.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QSettings>
#include <QStyle>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// ftpLocalNeedUpdate, telnetLogsEnabled, ftpLogsEnabled, confLogsEnabled,
// ftpOnlyLocal, ftpExportState
using Flags = std::array<bool, 6>;
// Values go by position, in the order currentFlags and setFlags use; those two functions and each
// literal must change together. Only the last flag, ftpExportState, is on by default.
constexpr Flags DefaultFlags = {false, false, false, false, false, true};

Flags currentFlags()
{
    return {ftpLocalNeedUpdate, telnetLogsEnabled, ftpLogsEnabled, confLogsEnabled, ftpOnlyLocal, ftpExportState};
}

// Writes the process-wide variables directly, so the effect outlasts the window and the test until
// TearDown puts the defaults back.
void setFlags(const Flags& flags)
{
    ftpLocalNeedUpdate = flags[0];
    telnetLogsEnabled = flags[1];
    ftpLogsEnabled = flags[2];
    confLogsEnabled = flags[3];
    ftpOnlyLocal = flags[4];
    ftpExportState = flags[5];
}

// The opposite of every default, so that a value not read shows.
constexpr Flags ScrambledFlags = {true, true, true, true, true, false};

// The ASSERT returns from this helper only: the test is marked as failed, but its caller runs on
// without the file.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Gives the texts in menu order, with any ampersand escapes still in them.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

class SettingsTest : public WindowTest
{
protected:
    // Undoes what loading settings or a theme leaves in the process, so the next test does not
    // depend on which one ran before. The style sheet is cleared before the palette is taken, so
    // that style() is the plain style again when it is asked for its standard palette.
    void TearDown() override
    {
        WindowTest::TearDown();
        setFlags(DefaultFlags);
        hexEnabled = false;
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // The same path serves for writing the input, for the window's own saving and for the Python
    // reader.
    QString iniPath() const { return home->filePath(QStringLiteral("Doziridizovo.ini")); }
    void writeIni(const QByteArray& text) const { writeFile(iniPath(), text); }

    // The top-level keys of the settings file as Python's configparser reads them.
    QJsonObject readWithConfigParser() const
    {
        // RawConfigParser leaves percent signs alone, strict=False accepts repeated keys, and
        // optionxform = str keeps the letter case of keys, which configparser would otherwise turn
        // to lower case. A file without a General section gives an empty map.
        const QString script = QStringLiteral(
            "import configparser, json, sys\n"
            "p = configparser.RawConfigParser(strict=False)\n"
            "p.optionxform = str\n"
            "p.read(sys.argv[1], encoding='utf-8')\n"
            "print(json.dumps(dict(p['General']) if p.has_section('General') else {}))\n");
        QProcess python;
        // With -c, sys.argv[0] is "-c" itself, so the ini path arrives as sys.argv[1].
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, iniPath()});
        // A Python that cannot start, takes longer than 30 seconds or exits with an error fails
        // the test. ADD_FAILURE is used because the ASSERT macros need a function that returns
        // void; the caller then gets an empty object.
        if (!python.waitForFinished(30000) || python.exitCode() != 0) {
            ADD_FAILURE() << python.readAllStandardError().constData();
            return QJsonObject();
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }
};

struct HostileCase
{
    const char* name;
    // Null means that no file is written at all, while an empty but not null array writes a file
    // of zero bytes.
    QByteArray ini;
    // The folders expected after loading, oldest first, paired by index with descriptions. Pairs
    // beyond the shorter list and pairs with an empty folder are dropped. A repeated folder keeps
    // its last place and description: a, b, a with A1, B, A2 becomes b, a with B, A2.
    QStringList paths;
    QStringList descriptions;
    // A value that cannot be read as a boolean gives that flag's default. In the row of odd forms,
    // -1, banana and the list "a, b" give false, 1 and TRUE give true, and the empty
    // ftpExportState gives its default, true.
    Flags flags;
    // The name is kept as written even when it is unknown: Dark and solarized come back unchanged
    // but apply the light look. A list in the file gives an empty name.
    QString theme;   // as the window keeps it
    bool dark;       // dark theme applied
    // False means that loading must leave the sizes as the new window had them, which is what
    // negative, oversized, non-numeric or too many values have to lead to.
    bool splitters;  // splitter sizes taken from the file
};

// Builds 10000 matching pairs, /gone/p0 with d0 up to /gone/p9999 with d9999. The limit is five
// and the newest come last, so p9995 to p9999 must remain.
QByteArray hugeLists()
{
    QStringList paths;
    QStringList descriptions;
    for (int i = 0; i < 10000; ++i) {
        paths << QStringLiteral("/gone/p%1").arg(i);
        descriptions << QStringLiteral("d%1").arg(i);
    }
    return "[General]\nlastConfigurationsPath=" + paths.join(QStringLiteral(", ")).toUtf8()
        + "\nlastConfigurationsDesc=" + descriptions.join(QStringLiteral(", ")).toUtf8() + "\n";
}

QByteArray notAnIniFile()
{
    // The text starts with a NUL, so its length has to come from the array: sizeof minus the
    // terminating zero. Measured as a C string it would be empty.
    static const char bytes[] = "\0\xff\xfe garbage [[[ =\n==\n\\";
    return QByteArray(bytes, sizeof bytes - 1);
}

TEST_F(SettingsTest, OddValuesGiveDefaults)
{
    const QStringList newestFive = {QStringLiteral("/gone/p9995"), QStringLiteral("/gone/p9996"),
                                    QStringLiteral("/gone/p9997"), QStringLiteral("/gone/p9998"),
                                    QStringLiteral("/gone/p9999")};
    const QStringList newestFiveDescs = {QStringLiteral("d9995"), QStringLiteral("d9996"), QStringLiteral("d9997"),
                                         QStringLiteral("d9998"), QStringLiteral("d9999")};
    const QString light = QStringLiteral("light");
    // Each row is a separate start of the window: name, file text, folders, descriptions, flags,
    // theme name, dark look applied, splitter sizes taken.
    const std::vector<HostileCase> cases = {
        {"no file", QByteArray(), {}, {}, DefaultFlags, light, false, false},
        {"empty file", "", {}, {}, DefaultFlags, light, false, false},
        {"not an ini file", notAnIniFile(), {}, {}, DefaultFlags, light, false, false},
        {"booleans as Qt writes them",
         "[General]\nftpLocalNeedUpdate=true\ntelnetLogsEnabled=true\nftpLogsEnabled=true\n"
         "confLogsEnabled=true\nftpOnlyLocal=true\nftpExportState=false\n",
         {}, {}, ScrambledFlags, light, false, false},
        {"booleans in odd forms",
         "[General]\nftpLocalNeedUpdate=-1\ntelnetLogsEnabled=banana\nftpLogsEnabled=1\n"
         "confLogsEnabled=TRUE\nftpOnlyLocal=a, b\nftpExportState=\n",
         {}, {}, {false, false, true, true, false, true}, light, false, false},
        {"unequal lists are cut to the shorter",
         "[General]\nlastConfigurationsPath=/gone/a, /gone/b, /gone/c\nlastConfigurationsDesc=A, B\n",
         {QStringLiteral("/gone/a"), QStringLiteral("/gone/b")}, {QStringLiteral("A"), QStringLiteral("B")},
         DefaultFlags, light, false, false},
        {"folders without descriptions",
         "[General]\nlastConfigurationsPath=/gone/a\n", {}, {}, DefaultFlags, light, false, false},
        {"huge lists keep the newest five", hugeLists(), newestFive, newestFiveDescs, DefaultFlags, light, false,
         false},
        {"empty folders are dropped",
         "[General]\nlastConfigurationsPath=\"\", /gone/a, \"\", /gone/b\nlastConfigurationsDesc=X, A, Y, B\n",
         {QStringLiteral("/gone/a"), QStringLiteral("/gone/b")}, {QStringLiteral("A"), QStringLiteral("B")},
         DefaultFlags, light, false, false},
        {"a repeated folder stays once, newest",
         "[General]\nlastConfigurationsPath=/gone/a, /gone/b, /gone/a\nlastConfigurationsDesc=A1, B, A2\n",
         {QStringLiteral("/gone/b"), QStringLiteral("/gone/a")}, {QStringLiteral("B"), QStringLiteral("A2")},
         DefaultFlags, light, false, false},
        {"single values instead of lists",
         "[General]\nlastConfigurationsPath=42\nlastConfigurationsDesc=7\n", {QStringLiteral("42")},
         {QStringLiteral("7")}, DefaultFlags, light, false, false},
        {"theme dark", "[General]\ntheme=dark\n", {}, {}, DefaultFlags, QStringLiteral("dark"), true, false},
        {"theme in other letter case", "[General]\ntheme=Dark\n", {}, {}, DefaultFlags, QStringLiteral("Dark"), false,
         false},
        {"unknown theme", "[General]\ntheme=solarized\n", {}, {}, DefaultFlags, QStringLiteral("solarized"), false,
         false},
        {"theme as a list", "[General]\ntheme=dark, light\n", {}, {}, DefaultFlags, QString(), false, false},
        {"splitter sizes", "[General]\nsplitter1sizes=111, 222\nsplitter2sizes=333, 444\n", {}, {}, DefaultFlags,
         light, false, true},
        {"negative splitter sizes", "[General]\nsplitter1sizes=-5, -7\nsplitter2sizes=-1, 10\n", {}, {}, DefaultFlags,
         light, false, false},
        {"splitter sizes too large", "[General]\nsplitter1sizes=99999999999, 1\nsplitter2sizes=2147483647, 2147483647\n",
         {}, {}, DefaultFlags, light, false, false},
        {"splitter sizes not numbers", "[General]\nsplitter1sizes=a, b\nsplitter2sizes=@ByteArray(xx)\n", {}, {},
         DefaultFlags, light, false, false},
        {"too many splitter sizes", "[General]\nsplitter1sizes=1, 2, 3, 4, 5, 6, 7, 8, 9\n", {}, {}, DefaultFlags,
         light, false, false},
        {"geometry and state of the wrong form",
         "[General]\nwindowGeometry=@ByteArray(not a geometry)\nwindowState=1, 2, 3\n"
         "windowGeometryScript=x\nwindowStateScript=@Invalid()\n",
         {}, {}, DefaultFlags, light, false, false},
    };

    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the row before; without this the "no file" row would find whatever
        // is left there.
        QFile::remove(iniPath());
        if (!c.ini.isNull())
            writeIni(c.ini);
        // Set before the window is built, so a default found afterwards was put there by the
        // loading and was not simply still in place.
        setFlags(ScrambledFlags);

        MainWindowQEL& w = build();
        // The sizes of a window that has not read its settings yet, the reference for both
        // branches below.
        const QList<int> sizes1 = w.splitter1()->sizes();
        const QList<int> sizes2 = w.splitter2()->sizes();
        w.LoadSettings();

        EXPECT_EQ(w.lastProjectPaths(), c.paths);
        EXPECT_EQ(w.lastProjectDescriptions(), c.descriptions);
        // Loading also fills the menu, with one entry for each remembered project.
        EXPECT_EQ(w.lastProjectsMenu()->actions().size(), c.paths.size());
        EXPECT_EQ(currentFlags(), c.flags);
        EXPECT_EQ(w.theme(), c.theme);
        EXPECT_EQ(qApp->styleSheet().isEmpty(), !c.dark);
        // None of the folders exists, so no project is opened.
        EXPECT_TRUE(w.configurationManager()->projectPath().isEmpty());
        if (c.splitters) {
            // The sizes are fitted into the hidden window, so compare with
            // what the splitters make of the same values themselves.
            const QList<int> restored1 = w.splitter1()->sizes();
            const QList<int> restored2 = w.splitter2()->sizes();
            // First the sizes must differ from the untouched window; otherwise the comparison
            // below would also pass if restoring did nothing at all.
            EXPECT_NE(restored1, sizes1);
            EXPECT_NE(restored2, sizes2);
            w.splitter1()->restoreSizes(QStringList{QStringLiteral("111"), QStringLiteral("222")});
            w.splitter2()->restoreSizes(QStringList{QStringLiteral("333"), QStringLiteral("444")});
            EXPECT_EQ(w.splitter1()->sizes(), restored1);
            EXPECT_EQ(w.splitter2()->sizes(), restored2);
        } else {
            EXPECT_EQ(w.splitter1()->sizes(), sizes1);
            EXPECT_EQ(w.splitter2()->sizes(), sizes2);
        }
        // Ends this row's window before the next row replaces the ini file and the flags.
        window.reset();
    }
}

// Covers the limit of five, the move of a known project to the newest place, and the reversed
// order of the menu.
TEST_F(SettingsTest, LastFiveProjectsNewestFirst)
{
    MainWindowQEL& window = build();
    ConfigurationManager* manager = window.configurationManager();
    QStringList folders;
    for (int i = 1; i <= 6; ++i) {
        folders << home->filePath(QStringLiteral("p%1").arg(i));
        // Sets only the manager's description and folder; p1 to p6 are not created on disk, and
        // the list accepts them all the same.
        manager->setProject(QStringLiteral("D%1").arg(i), folders.last(), false);
        window.addToLastProjects();
    }
    // The sixth pushed out the oldest.
    EXPECT_EQ(window.lastProjectPaths(), folders.mid(1));
    EXPECT_EQ(window.lastProjectDescriptions(),
              (QStringList{QStringLiteral("D2"), QStringLiteral("D3"), QStringLiteral("D4"), QStringLiteral("D5"),
                           QStringLiteral("D6")}));

    // A project already listed moves to the newest place, with its new description.
    manager->setProject(QStringLiteral("D3 again"), folders[2], false);
    window.addToLastProjects();
    // folders[2] is p3, so p2, p3, p4, p5, p6 becomes p2, p4, p5, p6, p3. The length stays five:
    // the old entry is taken out and nothing is pushed off the end.
    EXPECT_EQ(window.lastProjectPaths(), (QStringList{folders[1], folders[3], folders[4], folders[5], folders[2]}));
    EXPECT_EQ(window.lastProjectDescriptions(),
              (QStringList{QStringLiteral("D2"), QStringLiteral("D4"), QStringLiteral("D5"), QStringLiteral("D6"),
                           QStringLiteral("D3 again")}));

    window.rebuildLastProjectsMenu();
    const QList<QAction*> actions = window.lastProjectsMenu()->actions();
    // Each entry reads folder, colon, description. The menu runs against the stored order, so p3,
    // just added again, comes first and p2 last.
    EXPECT_EQ(menuTexts(window.lastProjectsMenu()),
              (QStringList{folders[2] + QStringLiteral(":D3 again"), folders[5] + QStringLiteral(":D6"),
                           folders[4] + QStringLiteral(":D5"), folders[3] + QStringLiteral(":D4"),
                           folders[1] + QStringLiteral(":D2")}));
    for (const QAction* action : actions)
        EXPECT_TRUE(action->shortcut().isEmpty());

    // A rebuild replaces the entries instead of adding to them.
    window.rebuildLastProjectsMenu();
    EXPECT_EQ(window.lastProjectsMenu()->actions().size(), 5);
}

// Decides which project a start opens: the newest of the list without -open, otherwise only what
// -open names. A faulty -open does not fall back to the list.
TEST_F(SettingsTest, StartProjectChoice)
{
    const QString first = home->copyProject(testProjectFolder(), QStringLiteral("first"));
    const QString second = home->copyProject(testProjectFolder(), QStringLiteral("second"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const QString firstFile = first + QStringLiteral("/configuration.qelcfg-yaml");

    struct Case
    {
        const char* name;
        QStringList arguments;
        // The project folder expected to be open, empty when none may be.
        QString opened;
    };
    // The file after -open stands for the folder it lies in, so pool.yaml opens the project as
    // well as the configuration file does. Only the argument after -open counts: in the row with
    // -open last, the path before it is ignored.
    const std::vector<Case> cases = {
        {"the newest last project", {}, second},
        {"-open names a file of another project", {QStringLiteral("-open"), firstFile}, first},
        {"-open with a relative file", {QStringLiteral("-open"), QStringLiteral("first/pool.yaml")}, first},
        {"-open takes the argument after it", {QStringLiteral("-open"), firstFile, QStringLiteral("-debugRedirect")},
         first},
        {"-open without a path opens nothing", {QStringLiteral("-open")}, QString()},
        {"-open last opens nothing", {firstFile, QStringLiteral("-open")}, QString()},
        {"-open of a missing file opens nothing", {QStringLiteral("-open"), first + QStringLiteral("/missing.yaml")},
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row. The second project is last in the list and so the newest,
        // which makes first a visible departure from the default choice.
        writeIni("[General]\nlastConfigurationsPath=" + first.toUtf8() + ", " + second.toUtf8()
                 + "\nlastConfigurationsDesc=First, Second\n");
        MainWindowQEL& w = build(c.arguments);
        w.LoadSettings();
        EXPECT_EQ(w.configurationManager()->projectPath(), c.opened);
        // Opening selects the first controller; nothing opened, nothing selected.
        EXPECT_EQ(w.configurationView()->currentIndex().isValid(), !c.opened.isEmpty());
        // Opening alone does not touch the list.
        EXPECT_EQ(w.lastProjectPaths(), (QStringList{first, second}));
        window.reset();
    }
}

// A project chosen from the menu becomes the newest in the list, unlike one opened at start-up,
// which leaves the order alone.
TEST_F(SettingsTest, MenuEntryOpensItsProjectAndMovesIt)
{
    const QString first = home->copyProject(testProjectFolder(), QStringLiteral("first"));
    const QString second = home->copyProject(testProjectFolder(), QStringLiteral("second"));
    writeIni("[General]\nlastConfigurationsPath=" + first.toUtf8() + ", " + second.toUtf8()
             + "\nlastConfigurationsDesc=First, Second\n");
    // Discard would answer a question about unsaved changes, but the check at the end wants no box
    // at all: a project that was just loaded counts as unchanged.
    ScopedPrompts prompts(QMessageBox::Discard);
    MainWindowQEL& window = build();
    window.LoadSettings();
    ASSERT_EQ(window.configurationManager()->projectPath(), second);
    ASSERT_EQ(menuTexts(window.lastProjectsMenu()),
              (QStringList{second + QStringLiteral(":Second"), first + QStringLiteral(":First")}));

    // The menu shows second at index 0 and first at index 1, so this triggers the project that is
    // not open.
    window.lastProjectsMenu()->actions().at(1)->trigger();

    EXPECT_EQ(window.configurationManager()->projectPath(), first);
    EXPECT_EQ(window.lastProjectPaths(), (QStringList{second, first}));
    ASSERT_EQ(window.lastProjectsMenu()->actions().size(), 2);
    // The menu is rebuilt by the opening itself, without a call from the test. Only the folder
    // part is compared, because the description may now come from the project and not from the ini
    // file.
    EXPECT_TRUE(window.lastProjectsMenu()->actions().at(0)->text().startsWith(first + QLatin1Char(':')));
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

// Saving with no open project must not add an empty folder to the list or disturb the entries
// already there.
TEST_F(SettingsTest, NoProjectAtCloseAddsNoEntry)
{
    writeIni("[General]\nlastConfigurationsPath=/gone/a\nlastConfigurationsDesc=A\n");
    MainWindowQEL& window = build();
    window.LoadSettings();
    window.saveSettings();

    EXPECT_EQ(window.lastProjectPaths(), QStringList{QStringLiteral("/gone/a")});
    EXPECT_EQ(menuTexts(window.lastProjectsMenu()), QStringList{QStringLiteral("/gone/a:A")});
    const QJsonObject keys = readWithConfigParser();
    EXPECT_EQ(keys.value(QStringLiteral("lastConfigurationsPath")).toString(), QStringLiteral("/gone/a"));
    // A missing key and an empty one both give an empty string here, so either form is accepted.
    EXPECT_EQ(keys.value(QStringLiteral("lastConfiguration")).toString(), QString());
}

TEST_F(SettingsTest, MenuShowsAmpersandsAsWritten)
{
    MainWindowQEL& window = build();
    window.configurationManager()->setProject(QStringLiteral("R&D"), home->filePath(QStringLiteral("a&b")), false);
    window.addToLastProjects();
    window.rebuildLastProjectsMenu();
    ASSERT_EQ(window.lastProjectsMenu()->actions().size(), 1);
    const QAction* action = window.lastProjectsMenu()->actions().first();
    // Qt derives iconText from the text by removing mnemonic marks: a single ampersand vanishes
    // and a doubled one becomes one. Getting "a&b" and "R&D" back therefore shows that the menu
    // text was escaped.
    EXPECT_EQ(action->iconText(), home->filePath(QStringLiteral("a&b")) + QStringLiteral(":R&D"));
    // The data holds the plain folder without escapes, which is what opening needs.
    EXPECT_EQ(action->data().toString(), home->filePath(QStringLiteral("a&b")));
}

TEST_F(SettingsTest, SavedKeysReadByConfigParserAndByTheNextStart)
{
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_FALSE(project.isEmpty());
    // Three flags and the theme differ from their defaults, so they must survive both the loading
    // and the saving. The script window's geometry is placeholder text that this window has to
    // carry through unchanged.
    writeIni("[General]\ntelnetLogsEnabled=true\nconfLogsEnabled=true\nftpExportState=false\n"
             "windowGeometryScript=@ByteArray(kept as it was)\ntheme=dark\n");

    {
        MainWindowQEL& w = build({QStringLiteral("-open"), project + QStringLiteral("/configuration.qelcfg-yaml")});
        w.LoadSettings();
        w.show();
        ASSERT_EQ(w.configurationManager()->projectPath(), project);
        // Changed after loading, so the saved description must come from the manager at the time
        // of saving and not from the project file.
        w.configurationManager()->setProjectDescription(QStringLiteral("Round trip"));
        // hexEnabled and ftpOnlyLocal are changed directly in the process, which shows that saving
        // takes the current values and does not copy the old file.
        hexEnabled = true;
        ftpOnlyLocal = true;
        w.saveSettings();
        // Ends the first window, so that the second one below starts from the file as a new run
        // would.
        window.reset();
    }

    const QJsonObject keys = readWithConfigParser();
    // configparser gives every value as a string, so toString is enough; a missing key gives an
    // empty string.
    const auto text = [&keys](const char* key) { return keys.value(QLatin1String(key)).toString(); };
    EXPECT_EQ(text("lastConfigurationsPath"), project);
    EXPECT_EQ(text("lastConfigurationsDesc"), QStringLiteral("Round trip"));
    EXPECT_EQ(text("lastConfiguration"), project);
    // telnetLogsEnabled, confLogsEnabled, ftpExportState and theme come from the ini file above,
    // hexEnabled and ftpOnlyLocal from the test, and the others are defaults. Booleans must be
    // written as the words true and false.
    const std::vector<std::pair<const char*, const char*>> booleans = {
        {"showDeprecated", "false"},    {"hexEnabled", "true"},      {"ftpLocalNeedUpdate", "false"},
        {"telnetLogsEnabled", "true"},  {"ftpLogsEnabled", "false"}, {"confLogsEnabled", "true"},
        {"ftpOnlyLocal", "true"},       {"ftpExportState", "false"}, {"theme", "dark"},
    };
    for (const auto& [key, value] : booleans)
        EXPECT_EQ(text(key), QLatin1String(value)) << key;
    // "@ByteArray(" has 11 characters and the closing bracket makes 12, so more than 12 means that
    // the array is not empty.
    for (const char* key : {"windowGeometry", "windowState"})
        EXPECT_TRUE(text(key).startsWith(QLatin1String("@ByteArray(")) && text(key).size() > 12) << key;
    EXPECT_EQ(text("windowGeometryScript"), QStringLiteral("@ByteArray(kept as it was)"));
    // The ini file had no such key, so it is written as an empty array.
    EXPECT_EQ(text("windowStateScript"), QStringLiteral("@ByteArray()"));
    EXPECT_TRUE(keys.contains(QStringLiteral("splitter1sizes")));
    EXPECT_TRUE(keys.contains(QStringLiteral("splitter2sizes")));
    // Only the preferences dialog writes it.
    EXPECT_FALSE(keys.contains(QStringLiteral("debugRedirect")));

    // The next start reads the same.
    setFlags(DefaultFlags);
    // With the flags back at their defaults, the values checked below can only come from the saved
    // file.
    hexEnabled = false;
    MainWindowQEL& again = build();
    again.LoadSettings();
    EXPECT_EQ(again.configurationManager()->projectPath(), project);
    EXPECT_EQ(again.lastProjectPaths(), QStringList{project});
    EXPECT_EQ(again.lastProjectDescriptions(), QStringList{QStringLiteral("Round trip")});
    // In flag order: telnetLogsEnabled and confLogsEnabled on from the first ini file,
    // ftpOnlyLocal on from the test, ftpExportState off, the other two at their default.
    EXPECT_EQ(currentFlags(), (Flags{false, true, false, true, true, false}));
    EXPECT_TRUE(hexEnabled);
    EXPECT_EQ(again.theme(), QStringLiteral("dark"));
}

// Checks the text of the dark style sheet first, then that switching themes leaves exactly the
// dark or the plain look behind.
TEST_F(SettingsTest, DarkAndLightThemes)
{
    MainWindowQEL& window = build();

    const QStringList rules = MainWindowQEL::darkStyleSheet().split(QLatin1Char('\n'));
    // Sixteen rules, each closed by a line feed, split into 17 parts of which the last is empty.
    // Indexes 14 and 15 are thus the last two rules.
    ASSERT_EQ(rules.size(), 17);
    EXPECT_TRUE(rules.last().isEmpty()); // a line feed after each rule
    EXPECT_EQ(rules.first(), QStringLiteral("QToolTip { color: white; background: #444444; border: 1px solid #666666; }"));
    EXPECT_EQ(rules[14], QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox "
                                        "{ background:#2d2d30; color:#ffffff; border:1px solid #3e3e42; }"));
    EXPECT_EQ(rules[15], QStringLiteral("QLineEdit:disabled { color:#888888; }"));

    struct Case
    {
        const char* name;
        bool dark;
    };
    // Only the exact text "dark" switches to dark; another letter case, a trailing space or an
    // empty name gives the light look.
    const std::vector<Case> cases = {
        {"dark", true}, {"light", false}, {"Dark", false}, {"", false}, {"dark ", false}, {"DARK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each switch starts from the other theme, so nothing is left over.
        window.applyTheme(c.dark ? QStringLiteral("light") : QStringLiteral("dark"));
        window.applyTheme(QString::fromLatin1(c.name));

        // The name is kept as given, even where the light look is applied in its place.
        EXPECT_EQ(window.theme(), QString::fromLatin1(c.name));
        const QPalette palette = QApplication::palette();
        if (c.dark) {
            EXPECT_EQ(qApp->styleSheet(), MainWindowQEL::darkStyleSheet());
            // Qt keeps a separate set of colours for each group. Active and inactive windows must
            // look the same, while the disabled group has its own grey shades, checked after the
            // loop.
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                EXPECT_EQ(palette.color(group, QPalette::Window), QColor(45, 45, 48));
                EXPECT_EQ(palette.color(group, QPalette::Text), QColor(Qt::white));
                EXPECT_EQ(palette.color(group, QPalette::Highlight), QColor(0, 120, 215));
                EXPECT_EQ(palette.color(group, QPalette::Base), QColor(30, 30, 30));
            }
            EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), QColor(140, 140, 140));
            EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), QColor(140, 140, 140));
            EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Button), QColor(60, 60, 60));
        } else {
            // Light is the absence of a theme: no style sheet, and the standard palette of the
            // style itself. A colour left over from dark would make the palettes differ.
            EXPECT_TRUE(qApp->styleSheet().isEmpty());
            // Without a style sheet the style is not wrapped.
            EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
            EXPECT_EQ(palette, QApplication::style()->standardPalette());
        }
    }
}

} // namespace
