/*
 * Runs a whole main window against project copies damaged in chosen ways, and checks that a
 * refusal leaves the disk and the open project untouched. Each test works on copies in the
 * fixture's home folder, drives the window through commands, start-up arguments or a close with
 * scripted prompts, then compares file bytes, project path and modified state with what it
 * expects. Damage to a file's text is written before the project is opened, since the text is
 * judged at loading; the closing test instead blocks one file after loading, so that only the save
 * can fail.
 */
#include "CommandTestSupport.h"
#include "WindowFixture.h"

#include <FolderFiles.h>
#include <ViewTestSupport.h>
#include <models/TreeModelTemplates.h>

#include <sys/stat.h>

// The window never opens a project file it could not read whole (it says
// why), never saves a copy while a template could not be read, and a close
// saves the configuration and the templates as one save.

namespace {

class ProjectRefusal : public WindowTest
{
protected:
    // The errors the manager and the window report, with their extra text.
    void collect(MainWindowQEL& window)
    {
        // Severities up to 3 are kept and higher numbers are dropped, so notices do not end up in
        // the list. The window is the context object of both connections, which therefore end with
        // it.
        const auto keep = [this](const QString& text, const QString& extra, int severity) {
            if (severity <= 3)
                errors << text + QLatin1Char(' ') + extra;
        };
        QObject::connect(window.configurationManager(), &ConfigurationManager::Message, &window, keep);
        QObject::connect(&window, &MainWindowQEL::Message, &window, keep);
    }

    void saveAsIsRefused(const QByteArray& brokenTemplate);

    // Grows over the whole test, so it has to be cleared before a step whose own messages are to
    // be checked.
    QStringList errors;
};

struct Unreadable
{
    // Names the case in a failure trace; text is the full content of the damaged file and says is
    // a fragment the message must contain.
    const char* name;
    QByteArray text;
    const char* says;
};

QList<Unreadable> unreadableProjects()
{
    const QByteArray good = fileBytes(testProjectFolder() + QStringLiteral("/configuration.qelcfg-yaml"));
    // The first position after a line feed found at or past half the file, so the garbage gets a
    // line of its own between two whole lines.
    const int middle = good.indexOf("\n", good.size() / 2) + 1;
    // The NUL case passes its length, 30, because a QByteArray built from the literal alone would
    // end before the NUL and lose what the case is about.
    return {
        {"garbage line", good.left(middle) + "}}}} ]]] \"unterminated\r\n" + good.mid(middle),
         "\"}\" closes no list or map"},
        {"empty file", QByteArray(), "the file is empty"},
        {"NUL byte", QByteArray("configuration:\n  children: [\0\n", 30), "NUL byte"},
        {"list at the root", "- a\n- b\n", "the file holds no map of project members"},
    };
}

ino_t inodeOf(const QString& path)
{
    // A failed stat gives 0. Saving through a temporary file that is renamed into place gives the
    // path another inode even when the bytes are equal, so this shows a replacement that comparing
    // contents would miss.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST_F(ProjectRefusal, ProjectFileNotReadWholeIsNotOpenedAndTheWindowSaysWhy)
{
    for (const Unreadable& u : unreadableProjects()) {
        SCOPED_TRACE(u.name);
        // The old window goes before the folder it worked in. The old folder is also destroyed
        // before the new one is made; a plain assignment would construct the new one first.
        this->window.reset();
        home.reset();
        home = std::make_unique<ScopedWorkingFolder>();
        const QString good = home->copyProject(testProjectFolder(), QStringLiteral("good"));
        const QString bad = home->copyProject(testProjectFolder(), QStringLiteral("bad"));
        ASSERT_FALSE(bad.isEmpty());
        const QString file = bad + QStringLiteral("/configuration.qelcfg-yaml");
        ASSERT_TRUE(writeTestFile(file, u.text));

        // At start-up, named after "-open".
        {
            // Each block has its own prompts object, so the count of one box below covers that way
            // of opening alone.
            ScopedPrompts prompts(QMessageBox::Ok);
            MainWindowQEL& w = build({QStringLiteral("-open"), file});
            w.LoadSettings();
            EXPECT_NE(w.configurationManager()->projectPath(), bad);
            EXPECT_TRUE(controllerIds(w).isEmpty());
            ASSERT_EQ(prompts.boxes.size(), 1);
            EXPECT_EQ(prompts.boxes.first().icon, QMessageBox::Warning);
            EXPECT_TRUE(prompts.boxes.first().text.contains(file)) << prompts.boxes.first().text.toStdString();
            EXPECT_TRUE(prompts.boxes.first().text.contains(QLatin1String(u.says)))
                << prompts.boxes.first().text.toStdString();
        }
        // Through the open dialog: the open project stays.
        {
            ScopedPrompts prompts(QMessageBox::Ok);
            MainWindowQEL& w = build();
            collect(w);
            // A good project is opened first, so that the refusal has a path and controllers it
            // could wrongly replace.
            ASSERT_TRUE(w.configurationManager()->openConfig(good));
            const QStringList before = controllerIds(w);
            ASSERT_FALSE(before.isEmpty());
            // The file the open dialog will hand back when the command asks for one.
            prompts.paths = QStringList{file};
            runCommand(w, QStringLiteral("Open project"));
            EXPECT_EQ(w.configurationManager()->projectPath(), good);
            EXPECT_EQ(controllerIds(w), before);
            ASSERT_EQ(prompts.boxes.size(), 1);
            EXPECT_TRUE(prompts.boxes.first().text.contains(QLatin1String(u.says)))
                << prompts.boxes.first().text.toStdString();
            EXPECT_TRUE(errors.join('\n').contains(QLatin1String(u.says))) << errors.join('\n').toStdString();
            // Saving now writes the open project, never the refused file.
            w.configurationManager()->scriptChangeConf();
            runCommand(w, QStringLiteral("Save only config"));
            errors.clear();
        }
        // Holds after the start-up attempt, the dialog attempt and the save: the damaged text is
        // still there byte for byte.
        EXPECT_EQ(fileBytes(file), u.text);
    }
}

// "Save config as..." goes through the project's save: a template that could
// not be read refuses it, whichever file is chosen.
TEST_F(ProjectRefusal, SaveAsIsRefusedWhileATemplateCouldNotBeRead)
{
    const QByteArray template_ =
        fileBytes(testProjectFolder() + QStringLiteral("/devices/modbus_m/meter.yaml"));
    // The second case cuts 10 characters into the match, which leaves "- [true, e" at the end of
    // the file: a flow list that is opened and not closed.
    const std::pair<const char*, QByteArray> broken[] = {
        {"NUL byte", template_ + QByteArray("x: \0\n", 6)},
        {"cut inside a flow list", template_.left(template_.indexOf("- [true, energy") + 10)},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.first);
        this->window.reset();
        home.reset();
        home = std::make_unique<ScopedWorkingFolder>();
        errors.clear();
        saveAsIsRefused(b.second);
    }
}

// An ASSERT that fails in here leaves this function only, so the caller's loop still goes on to
// the next kind of damage.
void ProjectRefusal::saveAsIsRefused(const QByteArray& brokenTemplate)
{
    ScopedPrompts prompts(QMessageBox::Ok);
    MainWindowQEL& w = build();
    collect(w);
    const QString project = home->copyProject(testProjectFolder());
    const QString meter = project + QStringLiteral("/devices/modbus_m/meter.yaml");
    ASSERT_TRUE(writeTestFile(meter, brokenTemplate));
    // Opening succeeds in spite of the broken template; the manager only lists the file as
    // unreadable, and that list is what the later save has to respect.
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    ASSERT_FALSE(w.configurationManager()->templatesModel()->unreadableFiles().isEmpty());
    const QString own = project + QStringLiteral("/configuration.qelcfg-yaml");
    const QByteArray ownBefore = fileBytes(own);
    // Marks the configuration as changed, so the last check of the loop can show that a refused
    // save does not clear the mark.
    w.configurationManager()->scriptChangeConf();

    const QString copy = home->filePath(QStringLiteral("copies/station.qelcfg-yaml"));
    // The target folder exists, so a missing copy can only come from the refusal and not from a
    // path that cannot be written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
    for (const QString& target : {copy, own}) {
        SCOPED_TRACE(target.toStdString());
        errors.clear();
        prompts.paths = QStringList{target};
        runCommand(w, QStringLiteral("Save config as..."));
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_EQ(fileBytes(own), ownBefore);
        EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("could not be read at loading")))
            << errors.join('\n').toStdString();
        EXPECT_TRUE(w.configurationManager()->isModified(false));
    }
}

// Both kinds of changes saved on close: one save, all or nothing. A template
// that cannot be written leaves the project file as it was (its inode too)
// and the window open.
TEST_F(ProjectRefusal, ClosingSavesConfigurationAndTemplatesAsOneSave)
{
    MainWindowQEL& w = build();
    const QString project = home->copyProject(testProjectFolder());
    ConfigurationManager* manager = w.configurationManager();
    ASSERT_TRUE(manager->openConfig(project));
    const QString own = project + QStringLiteral("/configuration.qelcfg-yaml");
    const QByteArray ownBefore = fileBytes(own);
    // Taken before any change, to be compared after the failed close.
    const ino_t inode = inodeOf(own);
    // Gives the project file new content, then marks both kinds as changed: isModified(false)
    // answers for the configuration and isModified(true) for the templates.
    manager->setProjectDescription(QStringLiteral("Changed before closing"));
    manager->scriptChangeConf();
    manager->scriptChangeTpl();
    const QString order = project + QStringLiteral("/devices/templateOrders.yaml");
    // A folder under the file's name makes writing the template order fail whatever the user's
    // rights are; removing write permission would not stop root.
    ASSERT_TRUE(QFile::remove(order));
    ASSERT_TRUE(QDir().mkpath(order));
    w.show();

    ScopedPrompts prompts(QMessageBox::Ok);
    // Two answers, since the configuration and the templates are both changed.
    prompts.answers = {QMessageBox::Save, QMessageBox::Save};
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(fileBytes(own), ownBefore);
    EXPECT_EQ(inodeOf(own), inode);
    EXPECT_TRUE(manager->isModified(false));
    EXPECT_TRUE(manager->isModified(true));

    // Writable again: the one save writes both.
    ASSERT_TRUE(QDir(order).removeRecursively());
    prompts.answers = {QMessageBox::Save, QMessageBox::Save};
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(manager->isModified(false));
    EXPECT_FALSE(manager->isModified(true));
    EXPECT_TRUE(fileBytes(own).contains("Changed before closing"));
    // The path is a regular file again, so the template half of the save was written too.
    EXPECT_TRUE(QFileInfo(order).isFile());
}
