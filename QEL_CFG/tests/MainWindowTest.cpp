/*
 * Drives the main window from outside, through its actions, its shortcuts, close() and its
 * configuration manager, and checks the title, the message boxes, the modified flags, the files on
 * disk and the docks. Each test takes a window from the fixture's build(); openProject() then
 * loads a copy of the sample project from the fixture's working folder. A ScopedPrompts has to
 * exist before the step that raises a box, since it supplies the answer and records the box for
 * the checks. Tests that start afresh for each case drop the window first, then the folder, and
 * only then create new ones.
 */
#include "WindowFixture.h"

#include <ViewTestSupport.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QTest>

// Title, save prompts on close, saving, and the dock actions of the main window.

// Readable failure output; gtest finds it next to QString.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Compares the whole text, so a renamed label yields nullptr; callers assert on the result before
// they trigger it.
QAction* actionNamed(const MainWindowQEL& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A std::string prints readably when a comparison fails. An empty list gives an empty string,
// which is how the cases without questions compare.
std::string joined(const QStringList& texts)
{
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// Keeps the order of the recorded boxes, so comparing the result checks the sequence of questions
// as well as their wording.
QStringList boxTexts(const ScopedPrompts& prompts)
{
    QStringList texts;
    for (const UserPrompts::Box& box : prompts.boxes)
        texts << box.text;
    return texts;
}

} // namespace

class MainWindowTest : public WindowTest
{
protected:
    // A copy of the sample project, opened in the window.
    QString openProject(MainWindowQEL& window)
    {
        const QString folder = home->copyProject(QStringLiteral(SCADA_SAMPLE_PROJECT));
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a QString.
        EXPECT_FALSE(folder.isEmpty());
        EXPECT_TRUE(window.configurationManager()->openConfig(folder, true, {}));
        return folder;
    }
};

TEST_F(MainWindowTest, TitleShowsFolderAndTheNameOfTheDescription)
{
    MainWindowQEL& window = build();
    ConfigurationManager* manager = window.configurationManager();
    // The title is refreshed by this signal. With no project open the folder part is empty and the
    // dash stays at the end.
    emit manager->UpdateTitle();
    EXPECT_EQ(window.windowTitle(), "Vozov odevizadezez - ");

    const QString folder = openProject(window);
    struct Case
    {
        const char* description;
        const char* ending;
    };
    const Case cases[] = {
        {"", ""},
        {"Plant", " : Plant"},
        {"Plant/Line 2", " : Line 2"},
        {"C:\\projects\\Substation", " : Substation"},
        {"a/b\\c d", " : c d"},
        {"ends with/", " : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        manager->setProjectDescription(QString::fromUtf8(c.description));
        emit manager->UpdateTitle();
        EXPECT_EQ(window.windowTitle(), "Vozov odevizadezez - " + folder + QString::fromUtf8(c.ending));
    }
}

// The configuration question comes before the templates question, and a Cancel or a failed save
// ends the close there. In "saved, then cancelled" the configuration is already written when the
// second box is refused, so its flag is clear although the window stays.
TEST_F(MainWindowTest, ClosingAsksForEachKindOfUnsavedChange)
{
    const QString configQuestion = QStringLiteral("Save changes to configuration?");
    const QString templatesQuestion = QStringLiteral("Save changes to templates?");
    struct Case
    {
        const char* name;
        bool project;
        bool configDirty;
        bool templatesDirty;
        // One answer for each expected box, in the order the boxes appear.
        QList<QMessageBox::StandardButton> answers;
        QStringList questions;
        bool closes;
        // Expect the modified flag to be cleared by a successful save; discarding leaves both of
        // these false.
        bool configSaved;
        bool templatesSaved;
    };
    const Case cases[] = {
        {"nothing changed", true, false, false, {}, {}, true, false, false},
        {"configuration discarded", true, true, false, {QMessageBox::Discard}, {configQuestion}, true, false, false},
        {"configuration cancelled", true, true, false, {QMessageBox::Cancel}, {configQuestion}, false, false, false},
        {"configuration saved", true, true, false, {QMessageBox::Save}, {configQuestion}, true, true, false},
        {"templates saved", true, false, true, {QMessageBox::Save}, {templatesQuestion}, true, false, true},
        {"templates cancelled", true, false, true, {QMessageBox::Cancel}, {templatesQuestion}, false, false, false},
        {"both discarded", true, true, true, {QMessageBox::Discard, QMessageBox::Discard},
         {configQuestion, templatesQuestion}, true, false, false},
        {"saved, then cancelled", true, true, true, {QMessageBox::Save, QMessageBox::Cancel},
         {configQuestion, templatesQuestion}, false, true, false},
        {"both saved", true, true, true, {QMessageBox::Save, QMessageBox::Save},
         {configQuestion, templatesQuestion}, true, true, true},
        // No project folder: the save fails and the window must stay.
        {"failed save", false, true, false, {QMessageBox::Save}, {configQuestion}, false, false, false},
        {"failed templates save", false, false, true, {QMessageBox::Save}, {templatesQuestion}, false, false, false},
        // A box closed without an answer counts as Cancel.
        {"no answer", true, true, false, {QMessageBox::NoButton}, {configQuestion}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window goes while its working folder still exists. The explicit this-> sets the
        // fixture's pointer apart from the local reference declared further down.
        this->window.reset();
        home.reset(); // the old folder restores the current folder first
        // Assigning without the reset above would create the new folder before the old one is
        // destroyed, and the old one would then move the process back out of the new folder.
        home = std::make_unique<ScopedWorkingFolder>();
        MainWindowQEL& window = build();
        ConfigurationManager* manager = window.configurationManager();
        if (c.project)
            openProject(window);
        // These two calls stand in for real edits: they raise the flags read below with
        // isModified(false) for the configuration and isModified(true) for the templates.
        if (c.configDirty)
            manager->scriptChangeConf();
        if (c.templatesDirty)
            manager->scriptChangeTpl();
        window.show();

        ScopedPrompts prompts(QMessageBox::Cancel);
        prompts.answers = c.answers;
        QAction* exitAction = actionNamed(window, "Exit");
        ASSERT_NE(exitAction, nullptr);
        // Going through the Exit action covers its connection to the window as well as the close
        // handling itself.
        exitAction->trigger();

        EXPECT_EQ(joined(boxTexts(prompts)), joined(c.questions));
        for (const UserPrompts::Box& box : prompts.boxes) {
            EXPECT_EQ(box.title, "Vozov odevizadezez");
            EXPECT_EQ(box.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
            EXPECT_EQ(box.parent, nullptr);
        }
        // A closed window is only hidden here. The fixture still owns the object, so its manager
        // can be queried afterwards.
        EXPECT_EQ(window.isVisible(), !c.closes);
        // Discarding closes the window without clearing the flag: "configuration discarded" has
        // configDirty true and configSaved false, so the manager must still report a change.
        EXPECT_EQ(manager->isModified(false), c.configDirty && !c.configSaved);
        EXPECT_EQ(manager->isModified(true), c.templatesDirty && !c.templatesSaved);
        if (!c.closes) {
            // A cancelled close changes nothing, the settings included.
            EXPECT_TRUE(window.settings()->allKeys().isEmpty());
            EXPECT_FALSE(QFile::exists(home->filePath("Doziridizovo.ini")));
        }
    }
}

TEST_F(MainWindowTest, WindowStaysAfterAFailedSaveUntilTheChangesAreDiscarded)
{
    MainWindowQEL& window = build();
    // No project is open, so the Save answer below has no folder to write to and must fail.
    window.configurationManager()->scriptChangeConf();
    window.show();

    ScopedPrompts prompts(QMessageBox::Cancel);
    prompts.answers = {QMessageBox::Save};
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.configurationManager()->isModified(false));

    // Replaces the answers only; the recorded boxes carry on, so the two closes add up to the two
    // boxes counted at the end.
    prompts.answers = {QMessageBox::Discard};
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(prompts.boxes.size(), 2);
}

TEST_F(MainWindowTest, SaveProjectAsksBeforeSavingAnInvalidConfiguration)
{
    MainWindowQEL& window = build();
    const QString folder = home->copyProject(QStringLiteral(SCADA_SAMPLE_PROJECT));
    ASSERT_FALSE(folder.isEmpty());
    // A device whose template is gone makes the configuration invalid.
    ASSERT_TRUE(QFile::remove(folder + "/devices/modbus_m/relay.yaml"));
    ConfigurationManager* manager = window.configurationManager();
    manager->openConfig(folder, true, {});
    // The premise of the test: with a valid configuration the save would raise no question.
    ASSERT_FALSE(manager->validateModels(false, false));
    manager->scriptChangeConf();
    manager->scriptChangeTpl();
    const QString file = folder + "/configuration.qelcfg-yaml";
    // With the file gone, its presence after the action tells whether a save really wrote it.
    ASSERT_TRUE(QFile::remove(file));

    QAction* save = actionNamed(window, "Save project");
    ASSERT_NE(save, nullptr);
    {
        // No answers are queued, so the constructor argument is the reply. The block ends this
        // object before the next one, with a different reply, takes over.
        ScopedPrompts prompts(QMessageBox::Cancel);
        save->trigger();
        // Has to stop the test on failure, because first() needs a non-empty list.
        ASSERT_EQ(prompts.boxes.size(), 1);
        const UserPrompts::Box& box = prompts.boxes.first();
        EXPECT_EQ(box.text, "Configuration is not valid, save anyway?");
        EXPECT_EQ(box.title, "Vozov odevizadezez");
        EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
        // Refused: neither the configuration nor the templates are saved.
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(manager->isModified(false));
        EXPECT_TRUE(manager->isModified(true));
    }
    {
        // The flags are still set from the refused attempt, so the same action can be repeated;
        // accepting it saves the configuration and the templates together.
        ScopedPrompts prompts(QMessageBox::Ok);
        save->trigger();
        EXPECT_EQ(prompts.boxes.size(), 1);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_FALSE(manager->isModified(false));
        EXPECT_FALSE(manager->isModified(true));
    }
    // Only the start is compared, as the project's description may follow the folder.
    EXPECT_TRUE(window.windowTitle().startsWith("Vozov odevizadezez - " + folder));
}

TEST_F(MainWindowTest, SavingEntersTheProjectAmongTheLastProjects)
{
    MainWindowQEL& window = build();
    const QString folder = openProject(window);
    window.configurationManager()->scriptChangeConf();

    ScopedPrompts prompts(QMessageBox::Cancel);
    QAction* saveConfig = actionNamed(window, "Save only config");
    ASSERT_NE(saveConfig, nullptr);
    saveConfig->trigger();
    // The sample project is valid, so saving it asks nothing.
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_FALSE(window.configurationManager()->isModified(false));
    // last() needs a non-empty list. The project just saved is expected at the end of it.
    ASSERT_FALSE(window.lastProjectPaths().isEmpty());
    EXPECT_EQ(window.lastProjectPaths().last(), folder);
    EXPECT_TRUE(window.windowTitle().startsWith("Vozov odevizadezez - " + folder));
    // Saving alone writes no settings.
    EXPECT_FALSE(QFile::exists(home->filePath("Doziridizovo.ini")));
}

TEST_F(MainWindowTest, DockActionsFollowTheDocks)
{
    MainWindowQEL& window = build();
    window.show();
    // Shortcuts work only in an active window, so the key clicks must wait until activation has
    // really happened.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case
    {
        QAction* action;
        QDockWidget* dock;
        Qt::Key key;
    };
    const Case cases[] = {{window.showLogAction(), window.logDock(), Qt::Key_F3},
                          {window.showValidationAction(), window.reportDock(), Qt::Key_F4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key == Qt::Key_F3 ? "log" : "validation");
        ASSERT_NE(c.action, nullptr);
        ASSERT_NE(c.dock, nullptr);
        // Both docks start hidden, which makes the first key press an opening one.
        EXPECT_FALSE(c.dock->isVisible());
        QTest::keyClick(&window, c.key);
        EXPECT_TRUE(c.dock->isVisible());
        EXPECT_TRUE(c.action->isChecked());
        // The dock's own close button clears the check mark.
        c.dock->close();
        EXPECT_FALSE(c.action->isChecked());
        // Depends on the cleared check mark: if the action were still checked, this press would
        // uncheck it and the dock would stay closed instead of opening again.
        QTest::keyClick(&window, c.key);
        EXPECT_TRUE(c.dock->isVisible());
        QTest::keyClick(&window, c.key);
        EXPECT_FALSE(c.dock->isVisible());
        EXPECT_FALSE(c.action->isChecked());
    }
}

TEST_F(MainWindowTest, InstallationAccountDefaultsComeFromTheInstallation)
{
    struct Case
    {
        const char* stored; // Controller/configFtpPass; null: not in the file
        const char* password;
    };
    // Without the setting, the controller's own default account password.
    const Case cases[] = {{nullptr, "vexo"}, {"s3cret", "s3cret"}, {"", ""}, {"a=b;c\"d", "a=b;c\"d"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        this->window.reset();
        home.reset();
        home = std::make_unique<ScopedWorkingFolder>();
        // The block matters: QSettings writes its pending values when it is destroyed, so the file
        // is complete before build() reads it.
        if (c.stored) {
            QSettings file(home->filePath("Doziridizovo.ini"), QSettings::IniFormat);
            file.setValue("Controller/configFtpPass", QString::fromUtf8(c.stored));
        }
        MainWindowQEL& window = build();
        const TreeItemConfig* definition = window.installDefinition();
        ASSERT_NE(definition, nullptr);
        // A negative index means the field is missing. The placeholder text then shows up in the
        // failure message and at() is never called with a bad index.
        const auto defaultOf = [definition](const char* id) {
            const int index = definition->fieldIndex(QString::fromLatin1(id));
            return index < 0 ? QStringLiteral("(no field)") : definition->fields.at(index).defaultValue.toString();
        };
        EXPECT_EQ(defaultOf("configFtpPass"), QString::fromUtf8(c.password));
        // These three do not depend on the stored password and must be the same in every case.
        // They are compared as text because defaultOf() converts each value with toString().
        EXPECT_EQ(defaultOf("configFtpUser"), "scada");
        EXPECT_EQ(defaultOf("configFtpTimeout"), "30000");
        EXPECT_EQ(defaultOf("_use"), "1");
    }
}
