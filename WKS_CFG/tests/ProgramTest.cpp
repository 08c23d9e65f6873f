// The program: start-up policy in-process, the command line and the exit
// hook as a child process, the Russian window with screenshots.

#include "ArmWindowFixture.h"

#include "TableTab.h"

#include <ChildProcess.h>
#include <DataFolder.h>
#include <FolderInput.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTabWidget>

#include <clocale>

namespace {

// Checks the program from two sides: some tests start it as a child process through run() and look
// at its exit code, error text and stored settings, the others call its start-up code or build its
// window inside the test process. The child and the test meet in one settings file under the home
// folder, which a test may fill before run() and reads back with storedConfig() after it. The
// in-process tests load translations into the whole process, so they unload them before they end.
const QString kProgram = QStringLiteral(WKS_ZOD_PROGRAM);

class ProgramTest : public ArmWindowTest
{
protected:
    // A run of the program to the end of its first event-loop pass.
    ProcessOutcome run(const QStringList& arguments, bool display = true) const
    {
        // The child inherits the test's environment, but the variables that lead Qt to a display
        // are taken out first. Otherwise a desktop session running the tests would still give a
        // display to a run with display = false.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        // The offscreen platform draws into memory and needs no display server, so the normal runs
        // also work on a machine without a screen.
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Both folders lie under path(), which keeps the run away from the settings of the user
        // who starts the tests.
        environment.insert(QStringLiteral("WKS_ZOD_HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("user")));
        // Without this the child would stay in its event loop, waiting for somebody to close the
        // window.
        environment.insert(QStringLiteral("SCADA_EXIT_AFTER_START"), QStringLiteral("1"));
        return runProcess(kProgram, arguments, environment);
    }

    // Opens the file anew on each call, so it sees what the child has just written. The "<absent>"
    // default tells a missing key from a stored empty text: the case with nothing stored expects
    // "", which passes only if the window did write the key.
    QString storedConfig() const
    {
        QSettings ini(path(QStringLiteral("home/DoziridizovoARM.ini")), QSettings::IniFormat);
        return ini.value(QStringLiteral("config"), QStringLiteral("<absent>")).toString();
    }
};

// "-open" anywhere makes the last argument the project; the window stores
// it as "config" when it closes.
TEST_F(ProgramTest, OpenArgumentAndStoredProject)
{
    // The test does not create the second file. Its name must still come back from the settings,
    // so a project that cannot be loaded is remembered all the same.
    const QString fix = armTestData(QStringLiteral("fix.wkscfg-yaml"));
    const QString other = path(QStringLiteral("other.wkscfg-yaml"));
    const struct
    {
        const char* name;
        QStringList arguments;
        QString stored; // "config" before the run; empty for none
        QString expected;
    } cases[] = {
        {"-open and the file", {"-open", fix}, QString(), fix},
        {"-open first, the last argument wins", {"-open", other, fix}, QString(), fix},
        {"-open in the middle", {other, "-open", fix}, other, fix},
        {"-open last opens \"-open\"", {fix, "-open"}, QString(), "-open"},
        {"no -open: the stored project", {fix}, other, other},
        {"no -open, nothing stored", {}, QString(), QString()},
        {"case matters", {"-OPEN", fix}, other, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the project stored by one case would be the stored project of the next.
        QDir(path(QStringLiteral("home"))).removeRecursively();
        if (!c.stored.isEmpty()) {
            QDir().mkpath(path(QStringLiteral("home")));
            // The block ends the life of this object before run(), and its destructor writes the
            // value to disk, where the child can read it.
            QSettings ini(path(QStringLiteral("home/DoziridizovoARM.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("config"), c.stored);
        }
        const ProcessOutcome r = run(c.arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(storedConfig(), c.expected);
    }
}

// With display = false the child has none of the three display variables. The absent settings file
// shows that the run ended before anything was stored.
TEST_F(ProgramTest, WithoutDisplayEndsWithOneAndALine)
{
    const ProcessOutcome r = run({}, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("WKS-ZOD: no display")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("home/DoziridizovoARM.ini"))));
}

// What main() does between the application object and the window.
TEST_F(ProgramTest, StartupPolicy)
{
    // A default-constructed QLocale is a copy of the current default, kept here to be put back at
    // the end.
    const QLocale previousLocale;
    const QString previousName = QCoreApplication::applicationName();
    const QByteArray previousHome = qgetenv("WKS_ZOD_HOME");
    qputenv("WKS_ZOD_HOME", QFile::encodeName(path(QStringLiteral("wkshome"))));

    // The data folder comes from WKS_ZOD_HOME, so the variable has to be set before this call.
    prepareWksApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("ARM configurator"));
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    // Only Qt's locale turns Russian. With a decimal comma in the C locale, functions such as
    // strtod() would stop at the point in "1.5" and give 1.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    // The current path has its symbolic links resolved, so the expected one is made canonical too.
    // canonicalFilePath() gives an empty text for a missing folder, so this also checks that the
    // folder was created.
    EXPECT_EQ(QDir::currentPath(), QFileInfo(path(QStringLiteral("wkshome"))).canonicalFilePath());
    EXPECT_EQ(wksWorkingFolder(), programDataFolder("WKS_ZOD_HOME", QStringLiteral("WKS-ZOD")));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(QIcon(QStringLiteral(":/SCADA/Resources/icon2arm.png")).isNull());
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(":/WKS_CFG/icon.ico")));
    // The program's module is installed last, so its texts win.
    EXPECT_EQ(QCoreApplication::translate("MainWindowARM", "Main"), QStringLiteral("Главная"));

    // Translations and the default locale belong to the process, and later tests in it would
    // otherwise get Russian texts.
    unloadTranslations();
    QLocale::setDefault(previousLocale);
    QCoreApplication::setApplicationName(previousName);
    qputenv("WKS_ZOD_HOME", previousHome);
}

// The window as the user sees it, with the fixture loaded: Russian texts,
// and two screenshots in the test's binary folder.
TEST_F(ProgramTest, RussianWindowWithTheFixture)
{
    // Comes before build(), because tr() looks a text up at the moment it is called.
    loadTranslations({QStringLiteral("WKS_CFG/WKS-ZOD")});
    MainWindowARM& w = build();
    w.setConfigPath(armTestData(QStringLiteral("fix.wkscfg-yaml")));
    w.loadCfg();
    w.resize(1200, 760);
    w.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(tabTitles(w.centralTabs),
              QStringList({"Главная", "ТИ", "ТС", "Сообщения", "Словари сообщений", "Устройства", "PLC", "Секции",
                           "Glimra", "Список пользователей", "Список схем", "OPC клиент"}));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Конфигуратор АРМ - fix.wkscfg-yaml"));
    EXPECT_EQ(w.logDock->windowTitle(), QStringLiteral("Лог сообщений"));
    QMenu* file = w.menuBar()->actions().first()->menu();
    EXPECT_EQ(file->title(), QStringLiteral("Файл"));
    QStringList texts;
    // A separator has no text of its own; the "-" puts its position into the comparison as well.
    for (const QAction* action : file->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, QStringList({"Новая конфигурация", "Открыть конфигурацию...", "Сохранить конфигурацию",
                                  "Сохранить как...", "-", "Обновление конфигурации QEL-ZOD",
                                  "Импорт конфигурации старой скады", "Сохранить конфиг Glimra",
                                  "Экспорт конфигурации ChannelServer", "-", "Зарегистрировать расширения", "-",
                                  "Выход"}));
    EXPECT_TRUE(w.findChild<TableTab*>() != nullptr);
    EXPECT_TRUE(w.tables().value("messtype")->isHidden());
    EXPECT_TRUE(w.logWidget->item(0)->text().endsWith(
        QStringLiteral("Конфигурация загружена из: ") + armTestData(QStringLiteral("fix.wkscfg-yaml"))));

    const QString folder = QCoreApplication::applicationDirPath();
    // Pages 0 and 1 are "Главная" and "ТИ" in the list of titles above. Events are processed after
    // each switch so that the layout is settled before the grab.
    w.centralTabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/wks-main-page.png")));
    w.centralTabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/wks-ti-tab.png")));

    // The window goes first, so it does not outlive the translations it was built with.
    window.reset();
    unloadTranslations();
}

} // namespace
