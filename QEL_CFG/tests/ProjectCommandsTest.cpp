/*
 * Exercises the main window's project handling with GoogleTest and Qt, mostly by scripting answers
 * into a ScopedPrompts object, running an action by its visible text and then comparing recorded
 * prompts, window state and files on disk. The window tests create the prompts object before
 * build(), so its answers are in place before a command can ask anything. Answers go in through
 * fields such as paths, folders, answers and dialogs, and the record comes back through boxes,
 * choices, folderChoices and dialogNames. That record accumulates within a test, so checks either
 * clear it first or count on earlier entries. Projects are made or copied below the fixture's
 * working folder.
 */
#include "CommandTestSupport.h"
#include "ProjectCreateWidget.h"
#include "ProjectPropertyDialog.h"
#include "WindowFixture.h"

#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// New, open, reopen, describe and save-as: the project commands of the
// main window, driven through their menu actions.

namespace {

// Compared as exact untranslated text, so the test that uses it must run without a translation
// loaded.
const QString ConfigQuestion = QStringLiteral("Save changes to configuration?");

class ProjectCommands : public WindowTest
{
protected:
    // A new empty folder below the working folder.
    QString emptyFolder(const QString& name)
    {
        const QString path = home->filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        // canonicalFilePath() returns an empty string for a path that does not exist, so the
        // folder has to be made first. Resolving links here lets callers compare the result
        // directly with projectPath(), even if the temporary folder is reached through a symbolic
        // link.
        return QFileInfo(path).canonicalFilePath();
    }

    // Reads the General section of the settings file with a second, independent parser and passes
    // it back as JSON. A missing file or section gives an empty object, because configparser skips
    // files it cannot find; output that is not JSON also ends as an empty object.
    QJsonObject readWithConfigParser() const
    {
        // RawConfigParser leaves percent signs in values alone, and strict=False accepts repeated
        // keys, with the last one winning. Setting optionxform to str keeps the case of key names;
        // the default would turn lastConfigurationsPath into lastconfigurationspath and the
        // lookups by the original name would find nothing.
        const QString script = QStringLiteral(
            "import configparser, json, sys\n"
            "p = configparser.RawConfigParser(strict=False)\n"
            "p.optionxform = str\n"
            "p.read(sys.argv[1], encoding='utf-8')\n"
            "print(json.dumps(dict(p['General']) if p.has_section('General') else {}))\n");
        const ToolRun run = runTool(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral("-c"), script, home->filePath(QStringLiteral("Doziridizovo.ini"))});
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
        return QJsonDocument::fromJson(run.output.toUtf8()).object();
    }
};

// Reduces the recorded message boxes to their texts in order, so one comparison checks the number,
// order and wording of the questions together.
QStringList boxTexts(const ScopedPrompts& prompts)
{
    QStringList texts;
    for (const UserPrompts::Box& box : prompts.boxes)
        texts << box.text;
    return texts;
}

} // namespace

// New, a controller, Ctrl+S; then every command that replaces the project
// asks first: Cancel keeps the unsaved edit, Discard drops it.
TEST_F(ProjectCommands, SessionAsksBeforeEveryCommandThatReplacesTheProject)
{
    // The device templates shipped next to the program.
    ASSERT_TRUE(copyRecursively(testProjectFolder() + QStringLiteral("/devices"), home->filePath(QStringLiteral("devices"))));
    ScopedPrompts prompts;
    QStringList snapshotLoads; // kept by the program, removed by the test
    MainWindowQEL& w = build();
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ConfigurationManager* manager = w.configurationManager();

    const QString plant = emptyFolder(QStringLiteral("plant"));
    prompts.dialogs = answerNewProject(QStringLiteral("Plant.qel"), plant);
    runCommand(w, QStringLiteral("New project"));
    EXPECT_EQ(prompts.dialogNames, QStringList{QStringLiteral("ProjectCreate")});
    EXPECT_EQ(manager->projectPath(), plant);
    for (const char* sub : {"scripts/DOF/SRC", "config/reserv", "devices"})
        EXPECT_TRUE(QFileInfo(plant + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    // Compares the two trees as a whole, so a template that is missing or extra in the new project
    // fails as well as a changed layout.
    EXPECT_EQ(treeOf(plant + QStringLiteral("/devices")), treeOf(home->filePath(QStringLiteral("devices"))));
    EXPECT_EQ(w.windowTitle(), "Vozov odevizadezez - " + plant + " : Plant.qel");
    // A new project is remembered only once it is saved.
    EXPECT_TRUE(w.lastProjectPaths().isEmpty());

    addController(w);
    ASSERT_TRUE(manager->isModified(false));
    // Qt delivers a window shortcut only while its window is active, so without the activation and
    // the wait the Ctrl+S below could be lost.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    // Polls with the event loop running, so a save that completes after the key event has returned
    // still passes, up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([manager] { return !manager->isModified(false); }, 5000));
    const QString projectFile = plant + QStringLiteral("/configuration.qelcfg-yaml");
    ASSERT_TRUE(QFileInfo(projectFile).isFile());
    EXPECT_EQ(w.lastProjectPaths(), QStringList{plant});
    // The saved state has exactly one controller. The expected counts in the table below rest on
    // this: a command that brings back the saved state gives 1, a fresh project gives 0.
    const QStringList saved = controllerIds(w);
    ASSERT_EQ(saved.size(), 1);

    // A snapshot and an archive of the saved state.
    runCommand(w, QStringLiteral("Create snapshot"));
    const QString archive = home->filePath(QStringLiteral("plant.zip"));
    prompts.paths = QStringList{archive};
    runCommand(w, QStringLiteral("Export config..."));
    ASSERT_TRUE(QFileInfo(archive).isFile());
    ASSERT_EQ(QDir(MainWindowQEL::snapshotFolder(manager->projectDescription())).entryList(QDir::Files).size(), 1);

    // Plays the user in the snapshot dialog. With no list or no rows it reports Rejected without
    // touching the dialog; otherwise it goes through accept() and reports result(), so the outcome
    // is the dialog's own and not one assumed here.
    const auto selectFirstSnapshot = [](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        if (!list || list->count() == 0)
            return int(QDialog::Rejected);
        list->setCurrentRow(0);
        dialog.accept();
        return dialog.result();
    };

    struct Case
    {
        const char* command;
        // Run only before the Discard pass. Folders made by emptyFolder() therefore come into
        // being at that point, and the Cancel pass runs without the inputs of its own case.
        std::function<void()> inputs; // what the command asks after the save question
        std::function<void()> trigger;
        int controllers;               // after Discard
    };
    // Builds a trigger that runs one menu command later. The inner lambda copies the text pointer,
    // because the parameter is gone once the outer lambda returns, and refers to the window, which
    // outlives the table.
    const auto command = [&w](const char* text) { return [&w, text] { runCommand(w, QLatin1String(text)); }; };
    const std::vector<Case> cases = {
        {"Load snapshot...", [&] { prompts.dialogs = selectFirstSnapshot; }, command("Load snapshot..."), 1},
        {"Import config...",
         [&] {
             prompts.paths = QStringList{archive};
             prompts.folders = QStringList{emptyFolder(QStringLiteral("imported"))};
         },
         command("Import config..."), 1},
        {"Last projects entry", [] {}, [&w] { w.lastProjectsMenu()->actions().value(0)->trigger(); }, 1},
        {"Open project", [&] { prompts.paths = QStringList{projectFile}; }, command("Open project"), 1},
        {"New project",
         [&] { prompts.dialogs = answerNewProject(QStringLiteral("Other"), emptyFolder(QStringLiteral("other"))); },
         command("New project"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The "Last projects entry" trigger takes value(0) of this list, which is a null pointer
        // when the list is empty, and calls trigger() on it. Stopping here turns that into a test
        // failure instead of a crash.
        ASSERT_FALSE(w.lastProjectsMenu()->actions().isEmpty());
        // Each case needs a fresh unsaved edit, since the Discard pass of the case before has
        // dropped the previous one and an unmodified project would give no question.
        addController(w);
        const QString folder = manager->projectPath();
        const QStringList edited = controllerIds(w);

        // Cancel: nothing asked after the question, nothing changed.
        prompts.boxes.clear();
        prompts.choices.clear();
        prompts.folderChoices.clear();
        prompts.dialogNames.clear();
        prompts.answers = {QMessageBox::Cancel};
        c.trigger();
        EXPECT_EQ(boxTexts(prompts), QStringList{ConfigQuestion});
        // The three empty records show that Cancel stops the command before its file chooser,
        // folder chooser or dialog, not merely before its effect.
        EXPECT_TRUE(prompts.choices.isEmpty());
        EXPECT_TRUE(prompts.folderChoices.isEmpty());
        EXPECT_TRUE(prompts.dialogNames.isEmpty());
        EXPECT_EQ(manager->projectPath(), folder);
        EXPECT_EQ(controllerIds(w), edited);
        EXPECT_TRUE(manager->isModified(false));

        // Discard: the command runs and the edit is gone.
        prompts.boxes.clear();
        prompts.answers = {QMessageBox::Discard};
        c.inputs();
        c.trigger();
        // Only the first box is compared, because a command may show further messages after the
        // save question has been answered.
        EXPECT_EQ(boxTexts(prompts).value(0), ConfigQuestion);
        EXPECT_EQ(controllerIds(w).size(), c.controllers);
        // Checks the modified flag only for cases that end with controllers. For "New project" the
        // count is 0, so the condition is false whatever the flag says, and a new project may
        // count as modified.
        EXPECT_FALSE(manager->isModified(false) && c.controllers > 0);
        // Loading a snapshot leaves the project in a folder under the system's temporary path,
        // outside the fixture's working folder. It is noted here for removal at the end; the count
        // of 1 checked below means that just one case leaves such a path.
        if (manager->projectPath().startsWith(QDir::tempPath() + QStringLiteral("/QEL-ZOD-snapshot-")))
            snapshotLoads << manager->projectPath();
        // Drops leftover answers, so that the Cancel pass of the next case cannot be fed by the
        // inputs of this one.
        prompts.dialogs = nullptr;
        prompts.paths.clear();
        prompts.folders.clear();
    }
    // The last case made a new project elsewhere; the saved one is as saved.
    ASSERT_TRUE(manager->openConfig(plant));
    EXPECT_EQ(controllerIds(w), saved);
    EXPECT_EQ(snapshotLoads.size(), 1);
    for (const QString& folder : qAsConst(snapshotLoads))
        QDir(folder).removeRecursively();
}

// Both projects are copies of one fixture, so each id path exists in either of them. An item
// current in the first project can then be looked for in the second by path, although the item
// objects differ.
TEST_F(ProjectCommands, OpenReselectsTheItemWithTheSameIdPath)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString first = home->copyProject(testProjectFolder(), QStringLiteral("first"));
    const QString second = home->copyProject(testProjectFolder(), QStringLiteral("second"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    struct Case
    {
        const char* selected; // id path made current before the open; null: none
        const char* expected; // current after the open
    };
    const Case cases[] = {
        {"/plc2/modbus_m/i1/dev1", "/plc2/modbus_m/i1/dev1"},
        {"/plc1/modbus_m/i1/dev2", "/plc1/modbus_m/i1/dev2"},
        {nullptr, "/plc1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected ? c.selected : "none");
        // Every round ends in the second project, so the first is opened again to make the command
        // a real change of project. With no current item beforehand, the third case expects the
        // first controller, /plc1, to become current.
        ASSERT_TRUE(w.configurationManager()->openConfig(first));
        w.configurationView()->expandAll();
        if (c.selected)
            w.selectItemByPath(QLatin1String(c.selected));
        else
            w.configurationView()->setCurrentIndex(QModelIndex());
        // Any file of the folder names the project.
        prompts.paths = QStringList{second + QStringLiteral("/pool.yaml")};
        runCommand(w, QStringLiteral("Open project"));
        ASSERT_EQ(w.configurationManager()->projectPath(), second);
        ConfigurationItem* current = w.configurationView()->currentItem();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->idPath(), QLatin1String(c.expected));
        EXPECT_EQ(prompts.choices.last().title, QStringLiteral("Open File"));
        EXPECT_EQ(prompts.choices.last().filter, QStringLiteral("Config QEL (*.qelcfg-yaml);;All (*.yaml)"));
    }

    // A path that is gone, or a cancelled choice, changes nothing.
    for (const QString& answer : {home->filePath(QStringLiteral("gone/configuration.qelcfg-yaml")), QString()}) {
        prompts.paths = QStringList{answer};
        runCommand(w, QStringLiteral("Open project"));
        EXPECT_EQ(w.configurationManager()->projectPath(), second);
    }
}

TEST_F(ProjectCommands, OpenDialogStartsAboveTheNewestProjectOrTheWorkingFolder)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    runCommand(w, QStringLiteral("Open project"));
    ASSERT_EQ(prompts.choices.size(), 1);
    QDir above(home->path());
    above.cdUp();
    // With no remembered project the chooser starts one level above the working folder: for a
    // working folder /tmp/a that is /tmp.
    EXPECT_EQ(prompts.choices.at(0).folder, above.absolutePath());

    ASSERT_TRUE(QDir().mkpath(home->filePath(QStringLiteral("deep"))));
    const QString project = home->copyProject(testProjectFolder(), QStringLiteral("deep/project"));
    ASSERT_FALSE(project.isEmpty());
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    // The project was opened through the manager and not through the menu command, so the test
    // enters it in the list itself. For home/deep/project the chooser should then start in
    // home/deep, which differs from the first expectation.
    w.addToLastProjects();
    runCommand(w, QStringLiteral("Open project"));
    EXPECT_EQ(prompts.choices.at(1).folder, QFileInfo(project).absolutePath());
}

TEST_F(ProjectCommands, LastProjectsKeepFiveNewestAndReachTheSettingsFile)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    QStringList projects;
    for (int i = 0; i < 6; ++i) {
        projects << home->copyProject(testProjectFolder(), QStringLiteral("p%1").arg(i));
        ASSERT_FALSE(projects.last().isEmpty());
        prompts.paths = QStringList{projects.last() + QStringLiteral("/configuration.qelcfg-yaml")};
        runCommand(w, QStringLiteral("Open project"));
    }
    // The path list runs from oldest to newest. Opening p0 to p5 makes six entries, the limit of
    // five pushes out p0, and mid(1) leaves p1 to p5.
    EXPECT_EQ(w.lastProjectPaths(), projects.mid(1));
    EXPECT_EQ(w.lastProjectsMenu()->actions().size(), 5);

    // Reopening moves the project to the top instead of adding it again.
    prompts.paths = QStringList{projects.at(2) + QStringLiteral("/configuration.qelcfg-yaml")};
    runCommand(w, QStringLiteral("Open project"));
    // Reopening p2 takes it out of the third place and appends it, giving p1, p3, p4, p5, p2 with
    // the length still five.
    EXPECT_EQ(w.lastProjectPaths(),
              (QStringList{projects.at(1), projects.at(3), projects.at(4), projects.at(5), projects.at(2)}));
    // The menu runs the other way round from the path list, newest first, and each action carries
    // its project path as data.
    EXPECT_EQ(w.lastProjectsMenu()->actions().at(0)->data().toString(), projects.at(2));

    // Open writes the settings: Python's configparser reads the list.
    const QJsonObject keys = readWithConfigParser();
    // The stored list is one string joined with a comma and a space, so "/a, /b" splits into two
    // paths. A working folder whose own path contained that separator would be split too and break
    // the comparison.
    const QStringList stored = keys.value(QStringLiteral("lastConfigurationsPath")).toString().split(QStringLiteral(", "));
    EXPECT_EQ(stored, w.lastProjectPaths());
    EXPECT_EQ(keys.value(QStringLiteral("lastConfiguration")).toString(), projects.at(2));
}

TEST_F(ProjectCommands, PropertyDialogChangesTheDescriptionOnlyOnOk)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    ConfigurationManager* manager = w.configurationManager();
    const QString stored = manager->projectDescription();
    ASSERT_EQ(stored, QStringLiteral("Round trip fixture"));

    QString shown;
    // First round: the field is changed and the dialog then rejected, which shows that typing
    // alone reaches neither the description nor the modified flag. The text found on opening is
    // kept for comparison with the stored description.
    prompts.dialogs = [&shown](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectDesc"));
        shown = edit ? edit->text() : QStringLiteral("(no field)");
        edit->setText(QStringLiteral("Changed/Station.v2"));
        dialog.reject();
        return dialog.result();
    };
    runCommand(w, QStringLiteral("Project property"));
    EXPECT_EQ(prompts.dialogNames, QStringList{QStringLiteral("ProjectPropertyDialog")});
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(manager->projectDescription(), stored);
    EXPECT_FALSE(manager->isModified(false));

    prompts.dialogs = [](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectDesc"))->setText(QStringLiteral("Changed/Station.v2"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ProjectPropertyDialog"));
        EXPECT_EQ(dialog.size(), QSize(400, 300));
        if (auto* screenshot = dynamic_cast<ProjectPropertyDialog*>(&dialog))
            saveScreenshot(*screenshot, QStringLiteral("project-property-dialog.png"));
        dialog.accept();
        return dialog.result();
    };
    runCommand(w, QStringLiteral("Project property"));
    EXPECT_EQ(manager->projectDescription(), QStringLiteral("Changed/Station.v2"));
    // The title shows just the part after the last slash, so "Changed/Station.v2" appears as
    // "Station.v2", while the manager keeps the whole text.
    EXPECT_EQ(w.windowTitle(), "Vozov odevizadezez - " + project + " : Station.v2");
    // Not saved yet, so closing would ask.
    EXPECT_TRUE(manager->isModified(false));
    // Ok changes the project in memory only; the file must stay without the new text until a save.
    EXPECT_FALSE(fileBytes(project + QStringLiteral("/configuration.qelcfg-yaml")).contains("Changed/Station.v2"));
}

TEST_F(ProjectCommands, NewProjectDialogTakesOnlyANewOrEmptyFolder)
{
    ScopedPrompts prompts;
    const QString empty = home->filePath(QStringLiteral("empty"));
    const QString onlyHidden = home->filePath(QStringLiteral("hidden"));
    const QString full = home->filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // No mkpath() is needed for this folder or the next, as the write has to succeed with the
    // parent folder still absent.
    ASSERT_TRUE(writeFile(onlyHidden + QStringLiteral("/.keep"), "x"));
    ASSERT_TRUE(writeFile(full + QStringLiteral("/configuration.qelcfg-yaml"), "configuration: {}\n"));
    ASSERT_TRUE(writeFile(home->filePath(QStringLiteral("plain.txt")), "x"));

    // Typed by hand, then Ok.
    struct Typed
    {
        const char* name;
        QString folder;
        bool accepted;
        const char* warning;
    };
    // Blanks count as an empty path, and a plain file gets the same warning as a filled folder.
    // Entries whose names start with a dot do not make a folder count as filled, and a path need
    // not exist, nor its parent, to be accepted.
    const Typed typed[] = {
        {"empty field", QString(), false, "Project path is empty!"},
        {"blanks", QStringLiteral("   "), false, "Project path is empty!"},
        {"folder with a project", full, false, "Directory is not empty!"},
        {"a file", home->filePath(QStringLiteral("plain.txt")), false, "Directory is not empty!"},
        {"empty folder", empty, true, nullptr},
        {"only hidden entries", onlyHidden, true, nullptr},
        {"new folder", home->filePath(QStringLiteral("new/below")), true, nullptr},
    };
    for (const Typed& c : typed) {
        SCOPED_TRACE(c.name);
        prompts.boxes.clear();
        ProjectCreateWidget dialog;
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectPath"))->setText(c.folder);
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        // The dialog is never executed, and a new QDialog has result 0, which is Rejected. A
        // refused Ok therefore shows as a result that is still not Accepted.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(boxTexts(prompts), c.warning ? QStringList{QLatin1String(c.warning)} : QStringList());
        // The typed text comes back unchanged, even when refused: three blanks remain three
        // blanks.
        EXPECT_EQ(dialog.projectPath(), c.folder);
    }

    // The folder chooser: only an empty folder reaches the field.
    struct Chosen
    {
        const char* name;
        QString folder; // empty: chooser cancelled
        QString field;  // after the choice, starting from "earlier"
        bool warned;
    };
    const Chosen chosen[] = {
        {"empty folder", empty, empty, false},
        {"only hidden entries", onlyHidden, onlyHidden, false},
        {"folder with content", full, QStringLiteral("earlier"), true},
        {"cancelled", QString(), QStringLiteral("earlier"), false},
    };
    for (const Chosen& c : chosen) {
        SCOPED_TRACE(c.name);
        prompts.boxes.clear();
        prompts.folders = QStringList{c.folder};
        ProjectCreateWidget dialog;
        EXPECT_EQ(dialog.objectName(), QStringLiteral("ProjectCreate"));
        // The known starting text tells a field left alone from one that was cleared, both for a
        // refused folder and for a cancelled chooser.
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectPath"))->setText(QStringLiteral("earlier"));
        dialog.findChild<QToolButton*>(QStringLiteral("toolButton_ProjectPath"))->click();
        EXPECT_EQ(dialog.projectPath(), c.field);
        EXPECT_EQ(boxTexts(prompts), c.warned ? QStringList{QStringLiteral("Directory is not empty!")} : QStringList());
    }

    ProjectCreateWidget shot;
    shot.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectDesc"))->setText(QStringLiteral("Substation 7"));
    shot.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectPath"))->setText(empty);
    EXPECT_EQ(shot.windowTitle(), QStringLiteral("ProjectCreate"));
    EXPECT_EQ(shot.size(), QSize(587, 258));
    saveScreenshot(shot, QStringLiteral("project-create-dialog.png"));
}

// Nothing is edited before the command, so this covers rejecting the dialog itself and not
// cancelling the save question.
TEST_F(ProjectCommands, RejectedNewProjectDialogChangesNothing)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    const QStringList before = controllerIds(w);
    runCommand(w, QStringLiteral("New project")); // no dialog answer: rejected
    EXPECT_EQ(prompts.dialogNames.size(), 1);
    EXPECT_EQ(w.configurationManager()->projectPath(), project);
    EXPECT_EQ(controllerIds(w), before);
}

TEST_F(ProjectCommands, SaveAsWritesTheChosenFileAndKeepsTheProject)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    const QString own = project + QStringLiteral("/configuration.qelcfg-yaml");
    const QByteArray ownBefore = fileBytes(own);
    // Makes the state in memory differ from the project's own file. Without it the copy would not
    // show which of the two was written, and the modified flag would have nothing to keep.
    addController(w);

    const QString copy = home->filePath(QStringLiteral("copies/station.qelcfg-yaml"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
    prompts.paths = QStringList{copy};
    runCommand(w, QStringLiteral("Save config as..."));
    EXPECT_EQ(prompts.choices.last().title, QStringLiteral("Save File"));
    // The chooser is offered the project description as its starting name, not a folder path.
    EXPECT_EQ(prompts.choices.last().folder, QStringLiteral("Round trip fixture"));
    ASSERT_TRUE(QFileInfo(copy).isFile());
    EXPECT_EQ(w.configurationManager()->projectPath(), project);
    EXPECT_EQ(fileBytes(own), ownBefore);
    // Writing elsewhere does not count as saving the project: its own file is unchanged, so the
    // edit is still unsaved.
    EXPECT_TRUE(w.configurationManager()->isModified(false));

    // The copy opens as the edited project.
    ConfigurationManager reader;
    // openConfig() is given a folder and not a file, so the copy takes the file name the projects
    // here use before its folder is opened. A separate manager reads it, which leaves the window's
    // project and its edit untouched.
    ASSERT_TRUE(QFile::rename(copy, QFileInfo(copy).absolutePath() + QStringLiteral("/configuration.qelcfg-yaml")));
    ASSERT_TRUE(reader.openConfig(QFileInfo(copy).absolutePath()));
    EXPECT_EQ(reader.configurationModel()->baseItem()->children().size(), controllerIds(w).size());

    // The project's own file chosen: an ordinary save.
    prompts.paths = QStringList{own};
    runCommand(w, QStringLiteral("Save config as..."));
    // Choosing the project's own file clears the modified flag and changes the file, the opposite
    // of both checks made after the copy.
    EXPECT_FALSE(w.configurationManager()->isModified(false));
    EXPECT_NE(fileBytes(own), ownBefore);

    // Cancel writes nothing.
    const int files = QDir(home->path()).entryList(QDir::Files).size();
    runCommand(w, QStringLiteral("Save config as..."));
    // entryList() does not go into subfolders, so this counts files lying directly in the working
    // folder.
    EXPECT_EQ(QDir(home->path()).entryList(QDir::Files).size(), files);
}

// Needs no window, as the function is static. The expected values follow from taking everything
// after the first dot of the last component as the suffix and replacing the dot plus suffix
// wherever it occurs in the text, with case respected: "a.x/b.x" changes twice, "a.X/b.x" once. In
// "/home/a.b/project" the suffix is empty, so the lone dot becomes ".zip" and gives "a.zipb". Text
// without a dot stays as it is.
TEST(ArchiveNameSuggestion, ReplacesTheCompleteSuffixOfTheLastComponent)
{
    const std::pair<const char*, const char*> cases[] = {
        {"station.old", "station.zip"},
        {"/home/u/station.tar.gz", "/home/u/station.zip"},
        {"/home/u/project", "/home/u/project"},
        {"/home/a.b/project", "/home/a.zipb/project"},
        {"C:\\work\\plant.v2", "C:\\work\\plant.zip"},
        {"plant.", "plant.zip"},
        {"", ""},
        {"a.x/b.x", "a.zip/b.zip"},
        {"a.X/b.x", "a.X/b.zip"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MainWindowQEL::archiveNameSuggestion(QLatin1String(text)), QLatin1String(expected)) << text;
}

TEST_F(ProjectCommands, DialogsAndMessagesAreRussianWithTheTranslation)
{
    // Loaded before the dialogs and the window are built, so that the texts they set during
    // construction are already translated.
    loadTranslations({QStringLiteral("QEL_CFG/QEL-ZOD")});
    // Takes the translation out again on every way out, including the early return of a failed
    // ASSERT; otherwise later tests that find commands by English text would fail. Being declared
    // before the prompts and dialogs, it is destroyed after them.
    struct Unload
    {
        ~Unload() { unloadTranslations(); }
    } unload;
    ScopedPrompts prompts;

    ProjectCreateWidget create;
    EXPECT_EQ(create.windowTitle(), QStringLiteral("Создание проекта"));
    EXPECT_EQ(create.findChild<QLabel*>(QStringLiteral("label_ProjectDesc"))->text(), QStringLiteral("Описание проекта:"));
    EXPECT_EQ(create.findChild<QLabel*>(QStringLiteral("label_ProjectPath"))->text(), QStringLiteral("Путь проекта:"));
    const QString full = home->filePath(QStringLiteral("full"));
    ASSERT_TRUE(writeFile(full + QStringLiteral("/x.txt"), "x"));
    create.findChild<QLineEdit*>(QStringLiteral("lineEdit_ProjectPath"))->setText(full);
    create.accept();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes.at(0).title, QStringLiteral("Предупреждение"));
    EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("Директорий не пустой!"));

    ProjectPropertyDialog property;
    EXPECT_EQ(property.windowTitle(), QStringLiteral("Диалог свойств проекта"));
    EXPECT_EQ(property.findChild<QLabel*>(QStringLiteral("label_ProjectDesc"))->text(), QStringLiteral("Описание проекта:"));

    MainWindowQEL& w = build();
    // Commands are found by their visible text, so with the translation loaded they have to be
    // named in Russian.
    runCommand(w, QStringLiteral("Загрузить снимок конфигурации..."));
    // The first box came from the dialog above, so the missing-snapshot warning is the second one,
    // at index 1.
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes.at(1).title, QStringLiteral("Предупреждение"));
    EXPECT_EQ(prompts.boxes.at(1).text, QStringLiteral("Не найдено снимков для данной конфигурации."));
    runCommand(w, QStringLiteral("Экспорт конфигурации..."));
    // A size of 1 also shows that the snapshot command stopped at its warning without opening a
    // file chooser.
    ASSERT_EQ(prompts.choices.size(), 1);
    EXPECT_EQ(prompts.choices.at(0).title, QStringLiteral("Экспорт файла"));
    EXPECT_EQ(prompts.choices.at(0).filter, QStringLiteral("Архив конфигурации (*.zip)"));
    runCommand(w, QStringLiteral("Открыть проект"));
    EXPECT_EQ(prompts.choices.at(1).title, QStringLiteral("Открыть файл"));
    EXPECT_EQ(prompts.choices.at(1).filter, QStringLiteral("Конфиг QEL (*.qelcfg-yaml);;Все (*.yaml)"));
}
