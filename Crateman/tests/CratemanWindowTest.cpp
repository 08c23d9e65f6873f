/*
 * Checks the main window from outside: its texts and menus, the settings and list files it reads
 * and writes, the debug view, the expression editor and a picture of the filled table. A test
 * prepares Crateman.ini or Crateman-list.yaml in the current folder, builds the window, usually
 * calls restoreWindowState, and then compares. Where saved files are checked, the window lives in
 * an inner scope, so the files are read only after it is gone. The global debugMode and the
 * installed translators outlast a window, so the fixture resets them around each test.
 */
#include "ClientMainWindow.h"
#include "CratemanMain.h"
#include "CratemanTestSupport.h"
#include "PackageListFilter.h"
#include "PackageListModel.h"
#include "PackageListWidget.h"

#include <ExpressionDialog.h>
#include <ExpressionEditorWidget.h>
#include <LoginWindow.h>
#include <TableDelegate.h>
#include <VmScriptCellCompiler.h>
#include <definitions/TreeItemConfig.h>
#include <views/DeviceTableView.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QToolBar>
#include <QMenuBar>
#include <QSettings>
#include <QTranslator>

class CratemanWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerCratemanModules();
        // The flag is global and a window can change it from its settings, so the value left by
        // one test would otherwise reach the next.
        debugMode = false;
        ASSERT_TRUE(scratch.isValid());
    }
    void TearDown() override
    {
        // The application outlives the test, so translators left installed would turn the texts of
        // later tests in this process Russian. Tests that install none leave the list empty and
        // the loop does nothing.
        for (QTranslator* translator : translators) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        debugMode = false;
    }

    static ExtQVariant windowLoadList(const QString& path)
    {
        // The result of load is not checked here; a list that could not be read shows up in the
        // caller's comparisons.
        ExtQVariant document;
        document.load(path);
        return document;
    }
    static int windowColumnOf(const PackageListWidget* widget, const QString& id)
    {
        const TreeItemConfig* definition = widget->model()->tableDefinition();
        // Gives -1 without a definition, so callers check for a column of at least 0 before they
        // hand it to the view.
        return definition ? definition->fieldIndex(id) : -1;
    }

    CratemanScratch scratch;
    QList<QTranslator*> translators;
};

namespace {

// Offers a list file: one package shown, one hidden from the view.
void windowWriteTwoPackageList()
{
    // Each row lists its values in the order of cols, so the leading 1 or 0 is is_visible.
    // WriteOnly truncates, which makes a repeated call start from the same two rows, and the file
    // is closed on return, before a window reads it.
    QFile file(QStringLiteral("Crateman-list.yaml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("table:\n"
               "  cols: [is_visible, id, name, _use, type, title]\n"
               "  rows:\n"
               "    - [1, 1, shown, 1, 0, Shown]\n"
               "    - [0, 2, hidden, 1, 0, Hidden]\n");
}

} // namespace

TEST_F(CratemanWindowTest, FirstStartSavesStateAndListAndARestartRestoresThem)
{
    // Installed before the window is built, because the window's texts are looked up while it is
    // set up.
    translators = installCratemanTranslations(QCoreApplication::instance());
    {
        ClientMainWindow window;
        window.restoreWindowState();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Пакетный менеджер"));
        // There is no Crateman.ini yet, so this is the size a window has without saved geometry.
        EXPECT_EQ(window.size(), QSize(800, 500));
        EXPECT_FALSE(debugMode);
        EXPECT_EQ(window.listWidget()->model()->rowCount(), 0);
        EXPECT_EQ(window.listWidget()->view()->model()->rowCount(), 0);
        const QList<QAction*> menus = window.menuBar()->actions();
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus.at(0)->text(), QStringLiteral("Файл"));
        const QList<QAction*> actions = menus.at(0)->menu()->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Настройки аккаунта"));
        EXPECT_EQ(actions.at(1)->text(), QStringLiteral("Выход"));
        EXPECT_EQ(window.listWidget()->installAction()->text(), QStringLiteral("Установить обновления"));
        EXPECT_EQ(window.listWidget()->installFolderPath(), scratch.home() + QStringLiteral("/install/"));
        window.show();
        // The size differs from the 800 by 500 of a first start, so finding it again in the second
        // window proves that it came from the saved geometry. A platform may apply a resize later,
        // hence the wait.
        window.resize(640, 420);
        ASSERT_TRUE(waitForCondition([&] { return window.size() == QSize(640, 420); }, 5000));
        actions.at(1)->trigger(); // "Exit"
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral("Crateman.ini")));
    {
        QSettings ini(QStringLiteral("Crateman.ini"), QSettings::IniFormat);
        EXPECT_FALSE(ini.value(QStringLiteral("windowGeometry")).toByteArray().isEmpty());
        EXPECT_FALSE(ini.value(QStringLiteral("windowState")).toByteArray().isEmpty());
    }
    const ExtQVariant list = windowLoadList(QStringLiteral("Crateman-list.yaml"));
    // Even a list without rows is saved with these three columns, so the next start finds a table
    // and not an empty document.
    EXPECT_EQ(list.value(QStringLiteral("table")).value(QStringLiteral("cols")).toStringList(),
              (QStringList{QStringLiteral("id"), QStringLiteral("_use"), QStringLiteral("type")}));

    ClientMainWindow again;
    again.restoreWindowState();
    EXPECT_EQ(again.size(), QSize(640, 420));
}

// Expression cells of this program open the VM script dialog, in Russian.
TEST_F(CratemanWindowTest, ExpressionCellsGetTheVmScriptEditor)
{
    translators = installCratemanTranslations(QCoreApplication::instance());
    ClientMainWindow window;
    window.show();
    TableDelegate delegate;
    TreeItemConfigField field;
    // It is the format, on top of a plain string type, that asks for the expression editor.
    field.type = QStringLiteral("string");
    field.format = QStringLiteral("expression");
    // Declared after the window, this pointer frees the editor while the window passed to
    // makeEditor still exists.
    std::unique_ptr<QWidget> editor(delegate.makeEditor(&window, field, QModelIndex()));
    auto* expression = qobject_cast<VmEditor::ExpressionEditorWidget*>(editor.get());
    ASSERT_TRUE(expression);
    ASSERT_TRUE(expression->dialog);
    EXPECT_TRUE(expression->dialog->localDebuggerReady());
    EXPECT_EQ(expression->dialog->windowTitle(), QStringLiteral("Редактор выражения"));
    // Script holders compile their cells for the VM.
    EXPECT_TRUE(dynamic_cast<VmEditor::VmScriptCellCompiler*>(ScriptCellCompiler::instance()));
}

TEST_F(CratemanWindowTest, AListFileFromTheCurrentFolderFillsTheTableAndIsSavedBack)
{
    windowWriteTwoPackageList();
    {
        ClientMainWindow window;
        window.restoreWindowState();
        // The two counts come from different models: the widget's own holds both packages, while
        // the one behind the view leaves out the row whose is_visible is 0.
        EXPECT_EQ(window.listWidget()->model()->rowCount(), 2);
        EXPECT_EQ(window.listWidget()->view()->model()->rowCount(), 1);
        // The window keeps the titles of the packages in use.
        EXPECT_EQ(window.packageTitles().value(QStringLiteral("shown")).toVariant().toString(), QStringLiteral("Shown"));
        EXPECT_FALSE(window.packageTitles().contains(QStringLiteral("hidden")));
    }
    // Saving must follow the widget's model and not the view. Rows taken from the view would give
    // 1 here, and the hidden package would be lost at the next start.
    const ExtQVariant list = windowLoadList(QStringLiteral("Crateman-list.yaml"));
    EXPECT_EQ(list.value(QStringLiteral("table")).value(QStringLiteral("rows")).size(), 2);
}

TEST_F(CratemanWindowTest, SettingsGiveTheRepositoryAddressAndTheInstallFolder)
{
    {
        // The inner scope matters: QSettings writes its pending changes when destroyed, so the
        // file is complete before the window reads it.
        QSettings ini(QStringLiteral("Crateman.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("repositoryUrl"), QStringLiteral("https://repository.example/repo/index.php"));
        ini.setValue(QStringLiteral("installFolder"), scratch.path(QStringLiteral("programs")));
    }
    // No restoreWindowState here: both settings must already hold once the constructor is done.
    ClientMainWindow window;
    EXPECT_EQ(window.client()->repositoryUrlText(), QStringLiteral("https://repository.example/repo/index.php"));
    // The folder is set without a closing slash and comes back with one, so "programs" reads as
    // "programs/" and file names can be appended directly.
    EXPECT_EQ(window.listWidget()->installFolderPath(), scratch.path(QStringLiteral("programs")) + QLatin1Char('/'));
}

TEST_F(CratemanWindowTest, DebugSettingShowsEveryColumnAndEveryRow)
{
    struct Case
    {
        const char* value; // nullptr: key absent
        bool debug;
    };
    // The expected values match the way QVariant turns text into a bool: empty text, "0" and
    // "false" in any letter case are false, other text is true. An absent key counts as false too.
    const Case cases[] = {{"true", true}, {"TRUE", true}, {"1", true},  {"yes", true},
                          {"0", false},   {"false", false}, {"False", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        // Each case starts from the same state. The window of the previous pass can leave its own
        // Crateman.ini, and the case without a key must not find an old DEBUG line there.
        debugMode = false;
        QFile::remove(QStringLiteral("Crateman.ini"));
        if (c.value) {
            QFile ini(QStringLiteral("Crateman.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            // Written as raw text and not through QSettings, so the window parses exactly the
            // spelling under test.
            ini.write(QByteArray("DEBUG=") + c.value + "\n");
        }
        // Written anew in each pass, since the previous window saved its own form of the list over
        // it.
        windowWriteTwoPackageList();
        ClientMainWindow window;
        window.restoreWindowState();
        EXPECT_EQ(debugMode, c.debug);
        PackageListWidget* widget = window.listWidget();
        EXPECT_EQ(widget->view()->model()->rowCount(), c.debug ? 2 : 1);
        const int hiddenColumn = windowColumnOf(widget, QStringLiteral("is_visible"));
        const int shownColumn = windowColumnOf(widget, QStringLiteral("title"));
        ASSERT_GE(hiddenColumn, 0);
        ASSERT_GE(shownColumn, 0);
        // Debug mode lifts both filters at once: the is_visible column appears along with the row
        // it hides. The title column is the control, visible either way.
        EXPECT_EQ(widget->view()->isColumnHidden(hiddenColumn), !c.debug);
        EXPECT_FALSE(widget->view()->isColumnHidden(shownColumn));
    }
}

TEST_F(CratemanWindowTest, ScreenshotAfterCheckUpdates)
{
    CratemanRepository repository;
    ASSERT_TRUE(repository.start()) << repository.error().toStdString();
    // Only the first package has a changelog and a dependency, so the picture shows rows with and
    // without them. The versions and file types differ from row to row as well.
    const QJsonArray packages{
        QJsonObject{{"id", 1}, {"name", "runtime"}, {"title", "Среда исполнения"}, {"is_visible", 1},
                    {"changelog", "Исправлена загрузка"},
                    {"file", QJsonObject{{"id", 10}, {"version", "2017-03-01 12:00:00"}, {"ext", "zip"}}},
                    {"dependencies", QJsonArray{QJsonObject{{"dependent_id", 2}}}}},
        QJsonObject{{"id", 2}, {"name", "drivers"}, {"title", "Драйверы"}, {"is_visible", 1},
                    {"file", QJsonObject{{"id", 20}, {"version", "2017-02-01 08:30:00"}, {"ext", "tar.xz"}}}},
        QJsonObject{{"id", 3}, {"name", "docs"}, {"title", "Документация"}, {"is_visible", 1},
                    {"file", QJsonObject{{"id", 30}, {"version", "2016-12-24 10:00:00"}, {"ext", "7z"}}}}};
    ASSERT_TRUE(repository.setList(QJsonObject{{"packages", packages}}));
    {
        QSettings ini(QStringLiteral("Crateman.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("repositoryUrl"), repository.url());
    }
    translators = installCratemanTranslations(QCoreApplication::instance());
    ClientMainWindow window;
    window.restoreWindowState();
    window.show();
    window.listWidget()->checkAction()->trigger();
    ASSERT_TRUE(waitForCondition([&] { return window.listWidget()->view()->model()->rowCount() == 3; }, 20000));
    // The rebuild marks the updates from the event loop.
    ASSERT_TRUE(waitForCondition(
        [&] {
            // Rows arrive before their update marks, so a picture taken as soon as the count is
            // right could lack them.
            return window.listWidget()->model()->table.row(0)->valueByName(QStringLiteral("need_update")).toVariant()
                .toBool();
        },
        5000));
    // Picking a cell leaves the table's own editing bar out of sight.
    DeviceTableView* view = window.listWidget()->view();
    // logicalIndexAt(5) finds the column drawn 5 pixels from the left edge. Column 0 would not do,
    // as it may be one of the hidden ones.
    view->setCurrentIndex(view->model()->index(0, view->horizontalHeader()->logicalIndexAt(5)));
    // Lets a tool bar that the new current cell might bring up appear before its absence is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->tableToolBar()->isVisible());
    // Saved in the build folder and not in the scratch one, so the picture is still there after
    // the test.
    const QString path = QStringLiteral(CRATEMAN_TEST_BINARY_DIR "/CratemanMainWindow.png");
    EXPECT_TRUE(window.grab().save(path));
    EXPECT_TRUE(QFile::exists(path));
}
