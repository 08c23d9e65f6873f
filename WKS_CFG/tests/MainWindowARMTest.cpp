// The workstation window: slot table, actions and menu, pages, the modified
// flag with the close question, the title, the settings file.

#include "ArmWindowFixture.h"

#include "GlimraConfig.h"
#include "MainTab.h"
#include "SchemeListTab.h"
#include "TableTab.h"
#include "UsersTab.h"

#include <FileInput.h>
#include <FolderInput.h>

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QProcess>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

namespace {

using MainWindowARMTest = ArmWindowTest;

// The File menu as "text|shortcut" lines, "-" for a separator.
QStringList menuLines(const QMenu* menu)
{
    QStringList lines;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            lines.append(QStringLiteral("-"));
        else
            lines.append(action->text() + QLatin1Char('|') + action->shortcut().toString());
    }
    return lines;
}

// Gives null unless the menu bar has exactly one entry, so the null check in the test also shows
// that File is the only menu.
QMenu* fileMenu(const MainWindowARM& window)
{
    const QList<QAction*> menus = window.menuBar()->actions();
    return menus.size() == 1 ? menus.first()->menu() : nullptr;
}

// The order of the slots in the meta-object is their index, so moving a declaration in the class
// changes the table and fails here. A slot with a default argument appears twice, first in full
// and then without the argument, as saveCfg(bool) and saveCfg().
TEST_F(MainWindowARMTest, SlotTableIsInItsFixedOrder)
{
    const QMetaObject* meta = build().metaObject();
    const QStringList expected = {
        "importScheme()", "createMigrateBin()", "importExisting()", "updateFromPLCConfig(QString)",
        "updateFromPLCConfig()", "checkClientExists(QString)", "exportCfg()", "exportGlimra()", "createCfg()",
        "saveCfg(bool)", "saveCfg()", "saveCfgAs()", "openCfg()", "someDataChanged()", "registerAssoc()",
        "folderChanged()"};
    // methodOffset() skips what the base classes declare. A new signal or invokable method in the
    // window changes the count too, and the assertion keeps the loop from running past the table.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        EXPECT_EQ(QString::fromLatin1(method.methodSignature()), expected.at(i)) << i;
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot) << i;
        EXPECT_EQ(method.access(), QMetaMethod::Protected) << i;
    }
    // Index 5 is checkClientExists(QString), which has to return bool.
    EXPECT_EQ(QString::fromLatin1(meta->method(meta->methodOffset() + 5).typeName()), QStringLiteral("bool"));
}

TEST_F(MainWindowARMTest, FileMenuActionsAndNoBars)
{
    MainWindowARM& w = build();
    QMenu* menu = fileMenu(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("File"));
    // The first four shortcuts are built from the same standard keys as the actions, because their
    // text depends on the platform. An action without a shortcut ends in a bare "|".
    EXPECT_EQ(menuLines(menu),
              QStringList({"New config|" + QKeySequence(QKeySequence::New).toString(),
                           "Open config...|" + QKeySequence(QKeySequence::Open).toString(),
                           "Save config|" + QKeySequence(QKeySequence::Save).toString(),
                           "Save config as...|" + QKeySequence(QKeySequence::SaveAs).toString(), "-",
                           "Update PLC config|Ctrl+U", "Import existing config|Ctrl+I", "Save Glimra|Ctrl+E",
                           "Export ChannelServer config|Ctrl+H", "-", "Register file assoc|", "-", "Exit|"}));

    // Created in the table's order, all children of the window; icons only on the first two.
    const QList<QAction*> actions = w.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    // Children are listed in the order they were created, which is not the menu's order: Import
    // existing config comes before Update PLC config here and after it in the menu.
    QStringList created;
    for (const QAction* action : actions) {
        // Separators are actions as well; skipping those without an object name leaves only the
        // real commands.
        if (!action->objectName().isEmpty())
            created.append(action->text());
    }
    EXPECT_EQ(created, QStringList({"New config", "Open config...", "Save config", "Save config as...",
                                    "Import existing config", "Update PLC config", "Save Glimra",
                                    "Export ChannelServer config", "Register file assoc", "Exit"}));
    for (const QAction* action : actions) {
        if (action->objectName().isEmpty())
            continue;
        const bool withIcon = action->text() == QLatin1String("New config")
                              || action->text() == QLatin1String("Open config...");
        EXPECT_EQ(!action->icon().isNull(), withIcon) << action->text().toStdString();
    }

    EXPECT_TRUE(w.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    // Looked up with findChild because QMainWindow::statusBar() would create the bar it was asked
    // for.
    EXPECT_EQ(w.findChild<QStatusBar*>(), nullptr);
}

TEST_F(MainWindowARMTest, PagesAndTabsInTheirPlaces)
{
    MainWindowARM& w = build();
    EXPECT_EQ(tabTitles(w.centralTabs),
              QStringList({"Main", "TI", "TS", "Messages", "Messages dictionary", "Devices", "PLCs", "Sections",
                           "Glimra", "User list", "Schemes list", "OPC client"}));
    // QMap sorts its keys by character code, so JournalCtrl with its capital comes before the
    // lower-case names.
    const QMap<QString, TableTab*> tables = w.tables();
    EXPECT_EQ(tables.keys(), QStringList({"JournalCtrl", "asue", "devices", "mess_dict", "messages", "messtype",
                                          "opc_ts", "plcs", "sections", "ti", "ts"}));
    // Pairs of page index and table name. Page 0 is Main, and 8 to 10 are Glimra, the users and
    // the schemes, which are checked separately below.
    const QList<QPair<int, QString>> placed = {{1, "ti"}, {2, "ts"}, {3, "messages"}, {4, "mess_dict"},
                                               {5, "devices"}, {6, "plcs"}, {7, "sections"}, {11, "opc_ts"}};
    for (const auto& p : placed)
        EXPECT_EQ(w.centralTabs->widget(p.first), tables.value(p.second)) << p.second.toStdString();
    EXPECT_EQ(w.centralTabs->widget(8), w.glimraConfig);
    EXPECT_EQ(w.centralTabs->widget(9), w.usersTab);
    EXPECT_EQ(w.centralTabs->widget(10), w.schemeListTab);

    // The log dock.
    EXPECT_EQ(w.logDock->objectName(), QStringLiteral("dockLogs"));
    EXPECT_EQ(w.logDock->windowTitle(), QStringLiteral("Message log"));
    EXPECT_EQ(w.dockWidgetArea(w.logDock), Qt::BottomDockWidgetArea);
    EXPECT_EQ(w.logDock->allowedAreas(),
              Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);

    // The limits and the folder input.
    EXPECT_EQ(w.maxMessagesGlimra->value(), 1000);
    EXPECT_EQ(w.maxMessagesGlimra->maximum(), 100000);
    EXPECT_EQ(w.maxMessagesPanvis->value(), 100);
    EXPECT_EQ(w.maxMessagesPanvis->minimum(), 0);
    EXPECT_TRUE(w.scadaFolderInput->acceptMissingPath);
    // The main input and the three extra ones must all offer the same filter.
    for (const FileInput* input : QList<FileInput*>{w.mainConfigInput} + w.extraConfigInputs)
        EXPECT_EQ(input->fileFilter, QStringLiteral("Config QEL (*.qelcfg-yaml);;All (*.yaml)"));
    EXPECT_EQ(w.extraConfigInputs.size(), 3);
    EXPECT_FALSE(w.isModified());
    // Building the window neither marks it as modified nor sets a title; the title comes later,
    // with updateTitle or an applied document.
    EXPECT_TRUE(w.windowTitle().isEmpty());

    // mestype: there, loaded and saved, but shown nowhere.
    TableTab* mestype = tables.value("messtype");
    EXPECT_EQ(w.centralTabs->indexOf(mestype), -1);
    EXPECT_TRUE(mestype->isHidden());
    ASSERT_NE(w.glimraConfig->tabs, nullptr);
    // The two tables are the last pages inside the Glimra page. Counting from the end keeps this
    // independent of how many pages come before: with 6 pages they are 4 and 5.
    const int own = w.glimraConfig->tabs->count() - 2;
    EXPECT_EQ(w.glimraConfig->tabs->widget(own), tables.value("asue"));
    EXPECT_EQ(w.glimraConfig->tabs->tabText(own), QStringLiteral("ASUE setting"));
    EXPECT_EQ(w.glimraConfig->tabs->widget(own + 1), tables.value("JournalCtrl"));
    EXPECT_EQ(w.glimraConfig->tabs->tabText(own + 1), QStringLiteral("Journal Configuration"));
}

TEST_F(MainWindowARMTest, LogErrorShowsTheClosedDockAgain)
{
    MainWindowARM& w = build();
    // Needed because isVisible() is false for a child of a window that is not shown, and the
    // checks on the dock would then mean nothing.
    w.show();
    w.logDock->close();
    ASSERT_FALSE(w.logDock->isVisible());
    // Sent from the page itself, so this also covers the connection from the page to the window's
    // log.
    emit w.usersTab->Message(QStringLiteral("users.ini cannot be read"), QString(), 3);
    EXPECT_TRUE(w.logDock->isVisible());
    // Only the end of the line is compared, which leaves room for anything the log puts in front.
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral("users.ini cannot be read")));
    emit w.schemeListTab->Message(QStringLiteral("menu written"), QString(), 6);
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral("menu written")));
}

// What sets the modified flag, and what closing then does.
struct CloseCase
{
    const char* name;
    // "table", "client", "glimra", "users", "" (nothing)
    const char* edit;
    // Cases that expect no question carry Cancel, so a question asked by mistake would keep the
    // window open and fail.
    QMessageBox::StandardButton answer;
    // Also the expected value of isModified() just before closing, since the question depends on
    // that flag.
    bool asks;
    bool closes;
    // Judged by whether the project file exists after closing.
    bool saves;
};

// Each case builds a window, makes one kind of change, closes it with a prepared answer and then
// looks at the flag, the question and the file.
TEST_F(MainWindowARMTest, ModifiedFlagAndTheCloseQuestion)
{
    const CloseCase cases[] = {
        {"unchanged closes without a question", "", QMessageBox::Cancel, false, true, false},
        {"table change, Cancel keeps the window", "table", QMessageBox::Cancel, true, false, false},
        {"table change, Save saves and closes", "table", QMessageBox::Save, true, true, true},
        {"table change, Discard closes", "table", QMessageBox::Discard, true, true, false},
        {"client edit now asks", "client", QMessageBox::Cancel, true, false, false},
        {"Glimra edit now asks", "glimra", QMessageBox::Save, true, true, true},
        {"users page stays outside", "users", QMessageBox::Cancel, false, true, false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        MainWindowARM& w = build();
        const QString project = path(QStringLiteral("close.wkscfg-yaml"));
        // The cases share this path. Without the removal the file saved by the Save case would
        // still be there when the Discard case expects none.
        QFile::remove(project);
        w.setConfigPath(project);
        w.show();
        // A QByteArray, so that == compares the text and not the pointers.
        const QByteArray edit = c.edit;
        if (edit == "table") {
            emit w.tables().value("ti")->someDataChanged();
            // Queued: nothing before the event loop ran.
            EXPECT_FALSE(w.isModified());
            QCoreApplication::processEvents();
        } else if (edit == "client") {
            // Takes effect at once: no events are processed before the flag is checked, unlike
            // with a table.
            emit w.mainTab->edited();
        } else if (edit == "glimra") {
            emit w.glimraConfig->edited();
        } else if (edit == "users") {
            emit w.usersTab->Message(QStringLiteral("saved"), QString(), 6);
        }
        EXPECT_EQ(w.isModified(), c.asks);

        boxAnswer = c.answer;
        const QString title = w.windowTitle();
        EXPECT_EQ(w.close(), c.closes);
        // Ends the test if the count is wrong, so boxes[0] is read only when it exists.
        ASSERT_EQ(boxes.size(), c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(boxes[0].text, QStringLiteral("Save changes to configuration?"));
            EXPECT_EQ(boxes[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            EXPECT_EQ(boxes[0].defaultButton, QMessageBox::Cancel);
            EXPECT_EQ(boxes[0].title, title);
        }
        EXPECT_EQ(QFileInfo::exists(project), c.saves);
        // Destroys the window so the next case starts from an unmodified one; w must not be used
        // after this.
        window.reset();
    }
}

// Uses one window throughout: a change, a save, a close without a question, then another change
// that must bring the question back.
TEST_F(MainWindowARMTest, SaveClearsTheFlagUntilTheNextChange)
{
    MainWindowARM& w = build();
    w.setConfigPath(path(QStringLiteral("p.wkscfg-yaml")));
    emit w.tables().value("ts")->someDataChanged();
    // The table's signal is delivered through the event loop, so the flag is not set until the
    // events have run.
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.isModified());
    ASSERT_TRUE(invoke("saveCfg"));
    EXPECT_FALSE(w.isModified());
    // Closing only hides the window here; the object lives on and is used again below.
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(boxes.isEmpty());

    emit w.tables().value("messages")->someDataChanged();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isModified());
    boxAnswer = QMessageBox::Cancel;
    EXPECT_FALSE(w.close());
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(MainWindowARMTest, Title)
{
    // Only the last part of the path belongs in the title. The third path has a dot in its folder
    // and a blank in its name, and neither may cut the name short.
    const struct
    {
        const char* path;
        const char* title;
    } cases[] = {
        {"", "Scada ARM configurator"},
        {"/srv/arm/station.wkscfg-yaml", "Scada ARM configurator - station.wkscfg-yaml"},
        {"relative/dir.v2/a b.wkscfg-yaml", "Scada ARM configurator - a b.wkscfg-yaml"},
    };
    MainWindowARM& w = build();
    for (const auto& c : cases) {
        w.setConfigPath(QString::fromUtf8(c.path));
        w.updateTitle();
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.title)) << c.path;
    }
    // Applying a document sets it.
    w.setConfigPath(QStringLiteral("/x/y.wkscfg-yaml"));
    // Cleared first, so the title checked below can have come only from configFromTree.
    w.setWindowTitle(QString());
    w.configFromTree(ExtQVariant());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Scada ARM configurator - y.wkscfg-yaml"));
}

// Fills the inputs with values that differ from a new window's, then asks for a new configuration.
// Path, folders and devices are emptied, while the two message limits keep what the user set.
TEST_F(MainWindowARMTest, NewConfigEmptiesAllButTheLimits)
{
    MainWindowARM& w = build();
    w.setConfigPath(QStringLiteral("/x/y.wkscfg-yaml"));
    w.scadaFolderInput->setText(QStringLiteral("/scada"));
    w.mainConfigInput->setText(QStringLiteral("/plc/configuration.qelcfg-yaml"));
    w.extraConfigInputs[1]->setText(QStringLiteral("b.qelcfg-yaml"));
    w.hmiDeviceCombo->addItems({"a", "b"});
    w.hmiDeviceCombo->setCurrentIndex(1);
    // 7 and 8 differ from the initial 1000 and 100, so a reset to the initial values would be
    // noticed.
    w.maxMessagesGlimra->setValue(7);
    w.maxMessagesPanvis->setValue(8);
    // Marks the window as modified, so the last check shows that createCfg clears the flag.
    emit w.mainTab->edited();

    ASSERT_TRUE(invoke("createCfg"));
    EXPECT_TRUE(w.configPath().isEmpty());
    EXPECT_TRUE(w.scadaFolderInput->text().isEmpty());
    EXPECT_TRUE(w.mainConfigInput->text().isEmpty());
    EXPECT_TRUE(w.extraConfigInputs[1]->text().isEmpty());
    // One blank, selected entry has to remain; the list is not left completely empty.
    EXPECT_EQ(w.hmiDeviceCombo->count(), 1);
    EXPECT_TRUE(w.hmiDeviceCombo->itemText(0).isEmpty());
    EXPECT_EQ(w.hmiDeviceCombo->currentIndex(), 0);
    EXPECT_EQ(w.maxMessagesGlimra->value(), 7);
    EXPECT_EQ(w.maxMessagesPanvis->value(), 8);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Scada ARM configurator"));
    EXPECT_FALSE(w.isModified());
}

TEST_F(MainWindowARMTest, OpenDialogRules)
{
    const QString project = path(QStringLiteral("open.wkscfg-yaml"));
    ExtQVariant document;
    document["folder"] = QStringLiteral("/opened/");
    ASSERT_TRUE(document.save(project));

    MainWindowARM& w = build();
    w.setConfigPath(QStringLiteral("/start/here.wkscfg-yaml"));
    // Cancelled, then a name that does not exist: nothing changes.
    for (const QString& answer : {QString(), path(QStringLiteral("missing.wkscfg-yaml"))}) {
        // An empty answer stands for a cancelled dialog. The second answer names a file that was
        // never written.
        fileAnswer = answer;
        ASSERT_TRUE(invoke("openCfg"));
        EXPECT_EQ(w.configPath(), QStringLiteral("/start/here.wkscfg-yaml"));
        EXPECT_TRUE(w.scadaFolderInput->text().isEmpty());
    }
    ASSERT_EQ(files.size(), 2);
    EXPECT_FALSE(files[0].save);
    EXPECT_EQ(files[0].title, QStringLiteral("Open File"));
    // The dialog starts from the current project path, here the one set above even though no such
    // file exists.
    EXPECT_EQ(files[0].folder, QStringLiteral("/start/here.wkscfg-yaml"));
    EXPECT_EQ(files[0].filter, QStringLiteral("Config ARM (*.wkscfg-yaml);;All (*.yaml)"));

    fileAnswer = project;
    ASSERT_TRUE(invoke("openCfg"));
    // A successful open takes over the path, applies the document's folder and writes a line to
    // the log.
    EXPECT_EQ(w.configPath(), project);
    EXPECT_EQ(w.scadaFolderInput->text(), QStringLiteral("/opened/"));
    EXPECT_EQ(lastLogLine(), QStringLiteral("Config loaded from:") + project);
}

// The settings file, read back by Python's configparser.
TEST_F(MainWindowARMTest, SettingsKeysReadByConfigparser)
{
    {
        MainWindowARM& w = build();
        w.setConfigPath(QStringLiteral("/srv/arm/station.wkscfg-yaml"));
        // The window is destroyed without ever being closed, and the settings must be on disk
        // after that.
        window.reset();
    }
    const QString ini = path(QStringLiteral("DoziridizovoARM.ini"));
    ASSERT_TRUE(QFileInfo::exists(ini));
    QProcess python;
    // RawConfigParser leaves percent signs alone, and optionxform=str keeps the case of the keys,
    // which configparser would otherwise turn to lower case so that a wrongly cased windowGeometry
    // went unnoticed.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser,sys\n"
                                 "p=configparser.RawConfigParser()\n"
                                 "p.optionxform=str\n"
                                 "p.read(sys.argv[1],encoding='utf-8')\n"
                                 "g=p['General']\n"
                                 "print(g['config'])\n"
                                 "print(g['windowGeometry'].startswith('@ByteArray('))\n"
                                 "print(g['windowState'].startswith('@ByteArray('))\n"),
                  ini});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Geometry and state are checked only for their "@ByteArray(" prefix, the way QSettings writes
    // a QByteArray, because their content depends on the window.
    EXPECT_EQ(python.readAllStandardOutput(), QByteArray("/srv/arm/station.wkscfg-yaml\nTrue\nTrue\n"));

    // A new window reads the project path back; its file is missing, so
    // nothing is loaded and nothing logged.
    MainWindowARM& again = build();
    again.readSettings();
    EXPECT_EQ(again.configPath(), QStringLiteral("/srv/arm/station.wkscfg-yaml"));
    EXPECT_EQ(again.logWidget->count(), 0);
    // The path alone does not set the title; that happens when a document is applied.
    EXPECT_TRUE(again.windowTitle().isEmpty());
}

} // namespace
