/*
 * Builds the main window through the WindowTest fixture and compares its menus and actions with
 * literal texts. topMenu() reaches a menu by its place in the menu bar, while actionNamed()
 * searches the whole window by text and so also finds commands that sit in no menu. Settings and
 * translations are put in place before build(), because the tests look at what the new window made
 * of them. Each test has its own window and working folder, and the settings test renews both for
 * each case.
 */
#include "WindowFixture.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

// The window builds; its menus hold the commands in their order, with their
// keys, and the commands whose features are not part of the program yet
// cannot be chosen.

// Readable failure output; gtest finds it next to QString.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The texts of a menu's entries; a separator is "-", a sub-menu its title.
QStringList entryTexts(const QMenu* menu)
{
    QStringList texts;
    // Hidden entries are listed too, so "Export CID file (61850)" appears here although it is not
    // shown by default.
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Lists compare as one text, so a failure prints readably.
std::string joined(const QStringList& texts)
{
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// ASSERT_NE needs a function that returns void. A null menu ends only this helper and the calling
// test goes on, so a test must check the pointer itself before using it.
void expectEntries(const QMenu* menu, const QStringList& expected)
{
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(joined(entryTexts(menu)), joined(expected));
}

// Positions count from 0. Null comes back both for a place past the end and for an entry that has
// no menu of its own.
QMenu* topMenu(const MainWindowQEL& window, int position)
{
    const QList<QAction*> menus = window.menuBar()->actions();
    return position < menus.size() ? menus.at(position)->menu() : nullptr;
}

// The window's action with the text; null when there is none or several.
QAction* actionNamed(const MainWindowQEL& window, const QString& text)
{
    QAction* found = nullptr;
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() != text)
            continue;
        // A second match gives up instead of picking one: with two "Exit" actions a test could
        // look at the wrong one, so the null makes its assertion fail.
        if (found)
            return nullptr;
        found = action;
    }
    return found;
}

QStringList visibleTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // This is the action's own flag and does not depend on the menu being open, so it can be
        // read without showing the window.
        if (action->isVisible() && !action->isSeparator())
            texts << action->text();
    }
    return texts;
}

} // namespace

using MainWindowSmoke = WindowTest;

TEST_F(MainWindowSmoke, MenusHoldTheCommandsInOrder)
{
    MainWindowQEL& window = build();

    QStringList titles;
    for (const QAction* action : window.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(joined(titles), joined(QStringList({"File", "Preferences", "Tools", "Help"})));

    ASSERT_NE(topMenu(window, 0), nullptr);
    expectEntries(topMenu(window, 0), {"New project", "Open project", "Save project", "-", "Export config...",
                                       "Import config...", "Create snapshot", "Load snapshot...", "-",
                                       "Project property", "-", "Last projects", "-", "Exit"});
    // Separators take up places: those at 3, 8 and 10 put "Project property" at 9 and "Last
    // projects" at 11.
    EXPECT_EQ(window.lastProjectsMenu(), topMenu(window, 0)->actions().at(11)->menu());
    expectEntries(topMenu(window, 1), {"Info", "PLC panel", "Show log", "Show validation errors", "Parameters..."});
    expectEntries(topMenu(window, 2), {"Import CID file (61850)", "Export CID file (61850)",
                                       "Upload all configurations", "Install software updates",
                                       "Import from old format"});
    expectEntries(topMenu(window, 3), {"About"});

    // The members are the menu's own actions.
    EXPECT_EQ(window.infoAction(), topMenu(window, 1)->actions().at(0));
    EXPECT_EQ(window.plcPanelAction(), topMenu(window, 1)->actions().at(1));
    EXPECT_EQ(window.showLogAction(), topMenu(window, 1)->actions().at(2));
    EXPECT_EQ(window.showValidationAction(), topMenu(window, 1)->actions().at(3));
    EXPECT_EQ(window.projectPropertyAction(), topMenu(window, 0)->actions().at(9));
}

TEST_F(MainWindowSmoke, ActionsHaveTheirKeysStatesAndOnlyBuiltCommandsEnabled)
{
    MainWindowQEL& window = build();

    struct Case
    {
        const char* text;
        // Empty for a command without keys. Standard keys are resolved by Qt for the platform the
        // test runs on, so the table does not fix them to one system.
        QKeySequence keys;
        bool enabled;
        bool checkable;
    };
    const Case cases[] = {
        {"PLC panel", QKeySequence(Qt::Key_F2), true, true},
        {"New project", QKeySequence(QKeySequence::New), true, false},
        {"Open project", QKeySequence(QKeySequence::Open), true, false},
        {"Save project", QKeySequence(QKeySequence::Save), true, false},
        {"Project property", QKeySequence(), true, false},
        {"Save only config", QKeySequence(), true, false},
        {"Save config as...", QKeySequence(QKeySequence::SaveAs), true, false},
        {"Save only templates", QKeySequence(), true, false},
        {"Export config...", QKeySequence(), true, false},
        {"Import config...", QKeySequence(), true, false},
        {"Create snapshot", QKeySequence(), true, false},
        {"Load snapshot...", QKeySequence(), true, false},
        {"Exit", QKeySequence(), true, false},
        {"Parameters...", QKeySequence(), true, false},
        {"Import CID file (61850)", QKeySequence(), true, false},
        // Hidden without the deprecated commands, and so not enabled.
        {"Export CID file (61850)", QKeySequence(), false, false},
        {"Upload all configurations", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), true, false},
        {"Install software updates", QKeySequence(), true, false},
        {"Templates *.ini", QKeySequence(), true, false},
        {"Configuration folder (ini)", QKeySequence(), true, false},
        {"Alarm messages", QKeySequence(), true, false},
        {"Info", QKeySequence(Qt::Key_F1), true, true},
        {"About", QKeySequence(), true, false},
        {"Show log", QKeySequence(Qt::Key_F3), true, true},
        {"Show validation errors", QKeySequence(Qt::Key_F4), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QAction* action = actionNamed(window, QString::fromUtf8(c.text));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), c.keys);
        EXPECT_EQ(action->isEnabled(), c.enabled);
        EXPECT_EQ(action->isCheckable(), c.checkable);
    }

    EXPECT_TRUE(window.plcPanelAction()->isChecked());
    EXPECT_FALSE(window.infoAction()->isChecked());
    EXPECT_EQ(actionNamed(window, "Save config as...")->toolTip(), "Save SCADA configuration with different name.");
    EXPECT_EQ(actionNamed(window, "Save project")->icon().isNull(), false);

    // The three extra save commands sit in no menu.
    for (const char* text : {"Save only config", "Save config as...", "Save only templates"}) {
        QAction* action = actionNamed(window, text);
        ASSERT_NE(action, nullptr) << text;
        // The action may still belong to the window or a tool bar, as a QAction needs a widget for
        // its shortcut to work; only a QMenu among its widgets is a failure.
        for (QWidget* widget : action->associatedWidgets())
            EXPECT_EQ(qobject_cast<QMenu*>(widget), nullptr) << text;
    }
}

TEST_F(MainWindowSmoke, DeprecatedCommandsShowOnlyWithTheSetting)
{
    struct Case
    {
        const char* stored; // null: no key in the file
        QStringList tools;
    };
    const QStringList shortList{"Import CID file (61850)", "Upload all configurations", "Install software updates"};
    const QStringList fullList{"Import CID file (61850)", "Export CID file (61850)", "Upload all configurations",
                               "Install software updates", "Import from old format"};
    // A missing key and "0" count as off, just like "false". Only "true" brings in the two further
    // entries, the CID export and the import from the old format.
    const Case cases[] = {{nullptr, shortList}, {"false", shortList}, {"true", fullList}, {"0", shortList}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // The window goes first, as in TearDown(), so that it does not outlive its folder.
        this->window.reset();
        home.reset(); // the old folder restores the current folder first
        // Assigning without the reset before it would build the new folder first and then destroy
        // the old one, whose destructor would make the original folder current again; the window
        // would then be built outside the new folder. A fresh folder also keeps a key stored by
        // one case out of the next.
        home = std::make_unique<ScopedWorkingFolder>();
        if (c.stored) {
            // The block has to end before build(): QSettings writes pending changes in its
            // destructor at the latest, and only then can the window find the key in the file.
            QSettings file(home->filePath("Doziridizovo.ini"), QSettings::IniFormat);
            file.setValue("showDeprecated", QString::fromUtf8(c.stored));
        }
        MainWindowQEL& window = build();
        EXPECT_EQ(joined(visibleTexts(topMenu(window, 2))), joined(c.tools));
        EXPECT_EQ(window.deprecatedShown(), c.tools == fullList);
    }
}

TEST_F(MainWindowSmoke, MenusAreRussianWithTheTranslation)
{
    // Loaded before build(), since the window takes its texts while it is constructed. The name is
    // the resource path without ":/" and ".qm"; SetUp() has already registered the resource.
    loadTranslations({QStringLiteral("QEL_CFG/QEL-ZOD")});
    // Unloads on each way out of the test, a failed assertion included. A translation left behind
    // would give other tests Russian texts where they expect English ones.
    struct Unload
    {
        ~Unload() { unloadTranslations(); }
    } unload;

    MainWindowQEL& window = build();
    QStringList titles;
    for (const QAction* action : window.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(joined(titles), joined(QStringList({"Файл", "Настройки", "Инструменты", "Справка"})));
    expectEntries(topMenu(window, 0), {"Новый проект", "Открыть проект", "Сохранить проект", "-",
                                       "Экспорт конфигурации...", "Импорт конфигурации...",
                                       "Создать снимок конфигурации", "Загрузить снимок конфигурации...", "-",
                                       "Свойства проекта", "-", "Последние проекты", "-", "Выход"});
    expectEntries(topMenu(window, 1), {"Показывать подсказки", "Панель PLC", "Показать журнал",
                                       "Показать панель ошибок", "Параметры..."});
    expectEntries(topMenu(window, 2), {"Импорт CID файла (IEC-61850)", "Экспорт CID файла (61850)",
                                       "Обновить все активные PLC по FTP", "Установить обновления ПО",
                                       "Импорт из старого формата"});
    expectEntries(topMenu(window, 3), {"О программе"});
    QAction* saveAs = actionNamed(window, "Сохранить конфигурацию как...");
    ASSERT_NE(saveAs, nullptr);
    EXPECT_EQ(saveAs->toolTip(), "Сохранить под другим именем.");
    // The signal is emitted by hand to make the window renew its title. No project has been
    // opened, so nothing follows the dash.
    emit window.configurationManager()->UpdateTitle();
    EXPECT_EQ(window.windowTitle(), "QEL-ZOD - ");
}
