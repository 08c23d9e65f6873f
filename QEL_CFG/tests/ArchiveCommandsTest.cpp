/*
 * Drives the window's export, import and snapshot commands end to end and checks the outcome on
 * disk, in the open project and in the messages sent. A typical test builds the window, queues the
 * answers that the scripted prompts give to file, folder and message boxes, runs a command by its
 * text and then compares folder trees and file contents. The queue must be filled before the
 * command that asks for it. Archives for import are mostly made by outside tools such as zip, tar
 * and Python, and an exported one is read back by such tools, so the program is not measured
 * against itself.
 */
#include "CommandTestSupport.h"
#include "WindowFixture.h"

#include <FolderClearing.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <unistd.h>

// Export and import of configuration archives against the usual tools,
// snapshots, and the emptying of a folder before an import.

namespace {

// Adds to the window fixture what these tests share. A test that loads a snapshot has to append
// the resulting project folder to `snapshotFolders`, or the folder stays in the temp directory
// after the run.
class ArchiveCommands : public WindowTest
{
protected:
    // Removes a listed folder only if its path carries the snapshot prefix. The list is filled
    // with whatever project path the window reports after a load, so after a load that failed it
    // may name the original project.
    void TearDown() override
    {
        // Snapshot loads leave their folders on purpose; the test's go.
        for (const QString& folder : qAsConst(snapshotFolders))
            if (folder.startsWith(QDir::tempPath() + QStringLiteral("/QEL-ZOD-snapshot-")))
                QDir(folder).removeRecursively();
        WindowTest::TearDown();
    }

    // Creates the folder with its parents and returns the canonical path. Tests compare it with
    // paths the program reports, and a temp directory behind a symbolic link would otherwise give
    // two spellings. Creation has to come first, since canonicalFilePath is empty for a path that
    // does not exist.
    QString folderAt(const QString& name)
    {
        const QString path = home->filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return QFileInfo(path).canonicalFilePath();
    }

    static QString python() { return QStringLiteral("/usr/bin/python3"); }

    // Returns the first of the three that is executable. An empty string means that none is there,
    // and the import test then stops at its ASSERT on the program name.
    static QString sevenZip()
    {
        for (const char* name : {"/usr/bin/7zz", "/usr/bin/7z", "/usr/bin/7za"})
            if (QFileInfo(QLatin1String(name)).isExecutable())
                return QLatin1String(name);
        return QString();
    }

    // Messages of the window: text and severity.
    static QList<QPair<QString, int>> messages(const QSignalSpy& spy)
    {
        QList<QPair<QString, int>> list;
        // Argument 1 of the signal is left out. As to severity, the tests expect 3 for an error, 4
        // for the notice of a loaded snapshot and 6 for a finished export.
        for (const QList<QVariant>& args : spy)
            list.append({args.at(0).toString(), args.at(2).toInt()});
        return list;
    }

    QStringList snapshotFolders;
};

QStringList rowTexts(const QListWidget* list)
{
    QStringList texts;
    // A null list gives no rows, so the result of findChild can be passed in unchecked.
    for (int i = 0; list && i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

// Reads the exported archive back twice: unzip tests its structure, Python its entry names and the
// YAML inside. An unwritable target and a cancelled prompt follow on the same window.
TEST_F(ArchiveCommands, ExportedArchiveIsReadByUnzipAndPyYaml)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString project = home->copyProject(QStringLiteral(SCADA_SAMPLE_PROJECT));
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    // Created after the project is open, so the messages of opening are not among those checked.
    QSignalSpy spy(&w, &MainWindowQEL::Message);

    const QString archive = home->filePath(QStringLiteral("out/sample.zip"));
    // The export is not expected to create the parent folder, as the failing case further down
    // shows, so the test does it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).absolutePath()));
    prompts.paths = QStringList{archive};
    runCommand(w, QStringLiteral("Export config..."));
    ASSERT_EQ(prompts.choices.size(), 1);
    EXPECT_EQ(prompts.choices.at(0).title, QStringLiteral("Export File"));
    EXPECT_EQ(prompts.choices.at(0).filter, QStringLiteral("Config archive (*.zip)"));
    EXPECT_EQ(prompts.choices.at(0).folder, MainWindowQEL::archiveNameSuggestion(project));
    ASSERT_TRUE(QFileInfo(archive).isFile());
    EXPECT_TRUE(messages(spy).contains(
        {QStringLiteral("Configuration exported to  archive '%1'.").arg(archive), 6}));

    const ToolRun test = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    EXPECT_TRUE(test.finished && test.exitCode == 0) << test.output.toStdString();

    // Prints a single JSON object, so that the test can look into the YAML with Qt's JSON classes
    // alone.
    const QString script = QStringLiteral(
        "import json, sys, zipfile, yaml\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "d = yaml.safe_load(z.read('configuration.qelcfg-yaml'))\n"
        "print(json.dumps({'keys': sorted(d.keys()), 'desc': d.get('PrjDesc'),\n"
        "                  'controllers': [c['id'] for c in d['configuration']['children']],\n"
        "                  'names': z.namelist()}))\n");
    const ToolRun read = runTool(python(), {QStringLiteral("-c"), script, archive});
    ASSERT_TRUE(read.finished && read.exitCode == 0) << read.output.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(read.output.toUtf8()).object();
    const QJsonArray keys = result.value(QStringLiteral("keys")).toArray();
    for (const char* key : {"configuration", "PrjDesc", "tagList", "messageList", "uniqueAutoIncrementTag"})
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key << " in " << read.output.toStdString();
    EXPECT_EQ(result.value(QStringLiteral("desc")).toString(), w.configurationManager()->projectDescription());
    QStringList controllers;
    // The project file holds bare ids while the window reports paths, so an id such as plc1
    // becomes /plc1 before the comparison. Both sides are lists, so the order counts too.
    for (const QJsonValue& id : result.value(QStringLiteral("controllers")).toArray())
        controllers << QLatin1Char('/') + id.toString();
    EXPECT_EQ(controllers, controllerIds(w));
    // Entry names must be relative and free of parent steps. The name is split at the slashes
    // first, so "a..b" would pass while "x/../y" would not.
    for (const QJsonValue& name : result.value(QStringLiteral("names")).toArray()) {
        EXPECT_FALSE(name.toString().startsWith(QLatin1Char('/'))) << name.toString().toStdString();
        EXPECT_FALSE(name.toString().split(QLatin1Char('/')).contains(QStringLiteral(".."))) << name.toString().toStdString();
    }

    // A file that cannot be written is reported, not passed over.
    spy.clear();
    // Neither `missing` nor `folder` exists. The export must fail with a message of severity 3 and
    // must not create the folders to make it work.
    prompts.paths = QStringList{home->filePath(QStringLiteral("missing/folder/x.zip"))};
    runCommand(w, QStringLiteral("Export config..."));
    EXPECT_FALSE(QFileInfo::exists(home->filePath(QStringLiteral("missing"))));
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(messages(spy).last().second, 3);
    // Cancel exports nothing.
    spy.clear();
    // No path is queued here, as the one above went to the previous command. An empty queue stands
    // for Cancel.
    runCommand(w, QStringLiteral("Export config..."));
    EXPECT_TRUE(spy.isEmpty());
}

// Takes each archive through three imports: into an empty folder, into a full one answered with
// No, and into the same one answered with Yes. The steps build on each other: after No the open
// project must still be the one in the empty folder, after Yes it is the full folder.
TEST_F(ArchiveCommands, ArchivesOfTheUsualToolsImportIntoEmptyAndFullFolders)
{
    const QString source = home->copyProject(testProjectFolder(), QStringLiteral("source"));
    ASSERT_FALSE(source.isEmpty());
    const QString old = home->copyProject(testProjectFolder(), QStringLiteral("old"));
    // The older layout differs from the current one only in this file name. The import must still
    // leave a configuration.qelcfg-yaml in the target, since that check runs for all four
    // archives.
    ASSERT_TRUE(QFile::rename(old + QStringLiteral("/configuration.qelcfg-yaml"), old + QStringLiteral("/configuration.yaml")));
    const QString store = folderAt(QStringLiteral("archives"));

    // One way to make an archive: `program` runs with `arguments` inside `folder` and writes
    // `archive`. `older` tells whether the import has to report a previous version.
    struct Tool
    {
        const char* name;
        QString program;
        QStringList arguments;
        QString folder;
        QString archive;
        bool older;
    };
    // Each tool packs "." from within its folder, which puts the project file at the archive's
    // root. The archives go to a folder outside the packed one, so none of them packs itself. Two
    // are not zip files although the prompt's filter names only *.zip, so the import has to cope
    // with the other formats as well.
    const std::vector<Tool> tools = {
        {"zip -r", QStringLiteral("zip"), {QStringLiteral("-rq"), store + QStringLiteral("/zip.zip"), QStringLiteral(".")},
         source, store + QStringLiteral("/zip.zip"), false},
        {"7z a", sevenZip(), {QStringLiteral("a"), QStringLiteral("-bd"), store + QStringLiteral("/seven.7z"), QStringLiteral(".")},
         source, store + QStringLiteral("/seven.7z"), false},
        {"tar cJf", QStringLiteral("tar"), {QStringLiteral("cJf"), store + QStringLiteral("/tar.tar.xz"), QStringLiteral(".")},
         source, store + QStringLiteral("/tar.tar.xz"), false},
        {"older layout", QStringLiteral("zip"), {QStringLiteral("-rq"), store + QStringLiteral("/old.zip"), QStringLiteral(".")},
         old, store + QStringLiteral("/old.zip"), true},
    };
    const QStringList expectedControllers{QStringLiteral("/plc1"), QStringLiteral("/plc2"), QStringLiteral("/global")};

    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    QSignalSpy spy(&w, &MainWindowQEL::Message);
    int made = 0;
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        ASSERT_FALSE(tool.program.isEmpty());
        const ToolRun run = runTool(tool.program, tool.arguments, tool.folder);
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();

        // Into a new empty folder: no question.
        const QString empty = folderAt(QStringLiteral("empty%1").arg(++made));
        // Boxes and messages pile up over the loop. Without clearing them, the question from the
        // previous archive's full folder would fail the check that none was asked, and an earlier
        // message could be taken for this import's.
        prompts.boxes.clear();
        spy.clear();
        prompts.paths = QStringList{tool.archive};
        prompts.folders = QStringList{empty};
        runCommand(w, QStringLiteral("Import config..."));
        EXPECT_TRUE(prompts.boxes.isEmpty());
        EXPECT_EQ(prompts.choices.last().title, QStringLiteral("Import File"));
        EXPECT_EQ(prompts.choices.last().filter, QStringLiteral("Config archive (*.zip)"));
        EXPECT_EQ(w.configurationManager()->projectPath(), empty);
        EXPECT_EQ(controllerIds(w), expectedControllers);
        EXPECT_EQ(w.configurationManager()->projectDescription(), QStringLiteral("Round trip fixture"));
        EXPECT_TRUE(QFileInfo(empty + QStringLiteral("/configuration.qelcfg-yaml")).isFile());
        EXPECT_EQ(w.lastProjectPaths().last(), empty);
        bool toldOlder = false;
        for (const auto& message : messages(spy))
            toldOlder |= message.first.startsWith(QStringLiteral("Detected previous version Configuration archive"));
        // Compared both ways: the message must appear for the older layout and must be missing for
        // the three others.
        EXPECT_EQ(toldOlder, tool.older);

        // Into a folder with content: No leaves it and the open project alone.
        const QString full = folderAt(QStringLiteral("full%1").arg(made));
        // Three kinds of content that the clearing treats differently: a file at the top, a file
        // in a sub-folder and a hidden file.
        ASSERT_TRUE(writeFile(full + QStringLiteral("/old.txt"), "old"));
        ASSERT_TRUE(writeFile(full + QStringLiteral("/sub/inner.txt"), "inner"));
        ASSERT_TRUE(writeFile(full + QStringLiteral("/.hidden"), "hidden"));
        const QStringList before = treeOf(full);
        prompts.boxes.clear();
        prompts.answers = {QMessageBox::No};
        prompts.paths = QStringList{tool.archive};
        prompts.folders = QStringList{full};
        runCommand(w, QStringLiteral("Import config..."));
        ASSERT_EQ(prompts.boxes.size(), 1);
        EXPECT_EQ(prompts.boxes.at(0).title, QStringLiteral("Warning"));
        EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("Directory is not empty! Overwrite?"));
        EXPECT_EQ(prompts.boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(prompts.boxes.at(0).defaultButton, QMessageBox::No);
        EXPECT_EQ(treeOf(full), before);
        EXPECT_EQ(w.configurationManager()->projectPath(), empty);

        // Yes: the files go, sub-folders and hidden files stay, the archive comes in.
        prompts.answers = {QMessageBox::Yes};
        prompts.paths = QStringList{tool.archive};
        prompts.folders = QStringList{full};
        runCommand(w, QStringLiteral("Import config..."));
        EXPECT_EQ(w.configurationManager()->projectPath(), full);
        EXPECT_EQ(controllerIds(w), expectedControllers);
        EXPECT_FALSE(QFileInfo::exists(full + QStringLiteral("/old.txt")));
        // The clearing goes down into sub-folders: inner.txt is removed while the emptied `sub`
        // stays.
        EXPECT_FALSE(QFileInfo::exists(full + QStringLiteral("/sub/inner.txt")));
        EXPECT_TRUE(QFileInfo(full + QStringLiteral("/sub")).isDir());
        EXPECT_EQ(fileBytes(full + QStringLiteral("/.hidden")), QByteArray("hidden"));
        EXPECT_EQ(w.lastProjectPaths().last(), full);
    }
}

// The three archives fail for different reasons: stuff.zip unpacks but holds no project file,
// broken.zip cannot be unpacked, and unopened.zip holds a project file with unusable content. Each
// must give a message of severity 3 and leave the list of last projects empty.
TEST_F(ArchiveCommands, FailedImportIsReportedAndNotRemembered)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString notAProject = home->filePath(QStringLiteral("stuff.zip"));
    const QString staging = folderAt(QStringLiteral("staging"));
    ASSERT_TRUE(writeFile(staging + QStringLiteral("/readme.txt"), "no project here"));
    const ToolRun run = runTool(QStringLiteral("zip"), {QStringLiteral("-rq"), notAProject, QStringLiteral(".")}, staging);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    const QString broken = home->filePath(QStringLiteral("broken.zip"));
    // Starts with the signature of a zip entry, so a look at the first four bytes alone would take
    // it for a zip.
    ASSERT_TRUE(writeFile(broken, "PK\x03\x04 not really"));
    // A project file that does not open.
    const QString unopened = home->filePath(QStringLiteral("unopened.zip"));
    const QString listed = folderAt(QStringLiteral("listed"));
    // Valid YAML, but a list at the top level, where a project has a mapping with keys such as
    // `configuration`.
    ASSERT_TRUE(writeFile(listed + QStringLiteral("/configuration.qelcfg-yaml"), "- a\n- b\n"));
    const ToolRun packed = runTool(QStringLiteral("zip"), {QStringLiteral("-rq"), unopened, QStringLiteral(".")}, listed);
    ASSERT_TRUE(packed.finished && packed.exitCode == 0) << packed.output.toStdString();

    QSignalSpy spy(&w, &MainWindowQEL::Message);
    for (const QString& archive : {notAProject, broken, unopened}) {
        SCOPED_TRACE(archive.toStdString());
        spy.clear();
        prompts.paths = QStringList{archive};
        // Each archive gets a folder of its own, stuff-target for stuff.zip, so nothing left
        // behind by one import can influence the next.
        prompts.folders = QStringList{folderAt(QFileInfo(archive).baseName() + QStringLiteral("-target"))};
        runCommand(w, QStringLiteral("Import config..."));
        EXPECT_TRUE(w.lastProjectPaths().isEmpty());
        bool error = false;
        for (const auto& message : messages(spy))
            error |= message.second == 3;
        EXPECT_TRUE(error);
    }

    // Cancel at the archive or at the folder: nothing happens.
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    // Without a path the cancel comes at the archive prompt; with a path but no folder it comes at
    // the second prompt. The open project makes a difference visible: its path and its three
    // controllers must stay.
    for (const QStringList& paths : {QStringList(), QStringList{notAProject}}) {
        prompts.paths = paths;
        prompts.folders.clear();
        runCommand(w, QStringLiteral("Import config..."));
        EXPECT_EQ(w.configurationManager()->projectPath(), project);
        EXPECT_EQ(controllerIds(w).size(), 3);
    }
}

TEST_F(ArchiveCommands, ArchiveInsideTheFolderSurvivesTheOverwrite)
{
    const QString source = home->copyProject(testProjectFolder(), QStringLiteral("source"));
    const QString full = folderAt(QStringLiteral("full"));
    const QString archive = full + QStringLiteral("/station.zip");
    const ToolRun run = runTool(QStringLiteral("zip"), {QStringLiteral("-rq"), archive, QStringLiteral(".")}, source);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    ASSERT_TRUE(writeFile(full + QStringLiteral("/old.txt"), "old"));
    const QByteArray bytes = fileBytes(archive);

    // Yes is the standing answer, because the folder already holds two files and the overwrite
    // question comes up.
    ScopedPrompts prompts(QMessageBox::Yes);
    MainWindowQEL& w = build();
    prompts.paths = QStringList{archive};
    prompts.folders = QStringList{full};
    runCommand(w, QStringLiteral("Import config..."));
    EXPECT_EQ(fileBytes(archive), bytes);
    EXPECT_FALSE(QFileInfo::exists(full + QStringLiteral("/old.txt")));
    EXPECT_EQ(w.configurationManager()->projectPath(), full);
    EXPECT_EQ(controllerIds(w).size(), 3);
}

// Imports a zip and a tar in which some entries point outside the target, by parent steps, an
// absolute name or symbolic links. Both also hold a proper project file, so the import has to open
// it with its three controllers while nothing gets written elsewhere.
TEST_F(ArchiveCommands, HostileArchivesLeaveNothingOutsideTheTarget)
{
    const QString sandbox = folderAt(QStringLiteral("sandbox"));
    const QString project = fileBytes(testProjectFolder() + QStringLiteral("/configuration.qelcfg-yaml"));
    const QString configuration = home->filePath(QStringLiteral("configuration.qelcfg-yaml"));
    ASSERT_TRUE(writeFile(configuration, project.toUtf8()));
    // The new UUID makes the name unique, so a file that happens to lie at the root already cannot
    // be mistaken for one written by the import.
    const QString absolute = QStringLiteral("/qelzod-abs-%1.yaml").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString zipArchive = home->filePath(QStringLiteral("hostile.zip"));
    const QString tarArchive = home->filePath(QStringLiteral("hostile.tar.xz"));

    // Python's zipfile and tarfile store names as given, including "../" and a leading slash. The
    // entry sub/../../escape2.yaml goes one level down and two up, so it leaves the target only
    // once the steps are added up. In the tar, `devices` is first stored as a link to ../outside
    // and then used as the folder of evil.yaml, so a write that follows the link lands outside.
    const QString script = QStringLiteral(
        "import io, sys, tarfile, zipfile\n"
        "cfg = open(sys.argv[1], 'rb').read()\n"
        "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
        "    z.writestr('configuration.qelcfg-yaml', cfg)\n"
        "    z.writestr('../escape.yaml', b'a: 1\\n')\n"
        "    z.writestr('sub/../../escape2.yaml', b'a: 1\\n')\n"
        "    z.writestr(sys.argv[4], b'a: 1\\n')\n"
        "with tarfile.open(sys.argv[3], 'w:xz') as t:\n"
        "    def add(name, data):\n"
        "        info = tarfile.TarInfo(name); info.size = len(data); t.addfile(info, io.BytesIO(data))\n"
        "    add('configuration.qelcfg-yaml', cfg)\n"
        "    link = tarfile.TarInfo('devices'); link.type = tarfile.SYMTYPE; link.linkname = '../outside'\n"
        "    t.addfile(link)\n"
        "    add('devices/evil.yaml', b'a: 1\\n')\n"
        "    link = tarfile.TarInfo('scripts'); link.type = tarfile.SYMTYPE; link.linkname = sys.argv[5]\n"
        "    t.addfile(link)\n"
        "    add('scripts/evil.yaml', b'a: 1\\n')\n"
        "    add('../escape3.yaml', b'a: 1\\n')\n");
    // Must exist before the import: a write through the `scripts` link would then succeed and show
    // up in the check that this folder is empty.
    const QString outsideAbsolute = folderAt(QStringLiteral("outside-abs"));
    const ToolRun run = runTool(python(), {QStringLiteral("-c"), script, configuration, zipArchive, tarArchive,
                                           absolute, outsideAbsolute});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();

    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    // Taken once the window is built and the archives are made, so the comparison at the end sees
    // only what the imports added.
    const QStringList homeBefore = treeOf(home->path());
    int made = 0;
    for (const QString& archive : {zipArchive, tarArchive}) {
        SCOPED_TRACE(archive.toStdString());
        // The targets sit directly below `sandbox`, so ../escape.yaml would land in `sandbox`
        // itself. The first loop below would find it there as an entry that does not start with
        // "target".
        const QString target = sandbox + QStringLiteral("/target%1").arg(++made);
        ASSERT_TRUE(QDir().mkpath(target));
        prompts.paths = QStringList{archive};
        prompts.folders = QStringList{target};
        runCommand(w, QStringLiteral("Import config..."));

        for (const QString& entry : treeOf(sandbox))
            EXPECT_TRUE(entry.startsWith(QStringLiteral("target"))) << entry.toStdString();
        // A link inside the target counts as a failure even if nothing was written through it,
        // since a later write to that name could follow it.
        for (const QString& entry : treeOf(target))
            EXPECT_FALSE(QFileInfo(target + QLatin1Char('/') + entry).isSymLink()) << entry.toStdString();
        EXPECT_FALSE(QFileInfo::exists(absolute));
        EXPECT_FALSE(QFileInfo::exists(home->filePath(QStringLiteral("outside"))));
        EXPECT_TRUE(treeOf(outsideAbsolute).isEmpty());
        EXPECT_EQ(controllerIds(w).size(), 3);
    }
    // Besides the targets, the working folder got only what the program writes there.
    for (const QString& entry : treeOf(home->path())) {
        // Looks at the whole home folder and not just the sandbox. An entry passes if it was there
        // before, belongs to a target, or has one of the two names the program writes itself.
        if (homeBefore.contains(entry) || entry.startsWith(QStringLiteral("sandbox/target"))
            || entry.startsWith(QStringLiteral("logs")) || entry == QStringLiteral("Doziridizovo.ini"))
            continue;
        ADD_FAILURE() << "unexpected " << entry.toStdString();
    }
}

// Follows a snapshot from its creation to two loads. Each load must open a new folder in the temp
// directory, select the same item again and leave the original project file unchanged.
TEST_F(ArchiveCommands, SnapshotsLoadIntoFreshPrivateFolders)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    ConfigurationManager* manager = w.configurationManager();
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_TRUE(manager->openConfig(project));
    const QString originalFile = project + QStringLiteral("/configuration.qelcfg-yaml");
    const QByteArray original = fileBytes(originalFile);
    w.configurationView()->expandAll();
    // Lies four levels deep, so finding it selected after a load means that the selection was
    // carried over to the newly opened tree.
    w.selectItemByPath(QStringLiteral("/plc2/modbus_m/i1/dev1"));

    // Nothing stored yet.
    runCommand(w, QStringLiteral("Load snapshot..."));
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("No snapshots found for this configuration."));
    EXPECT_TRUE(prompts.dialogNames.isEmpty());

    // A second is taken off because file names hold whole seconds: a snapshot taken at
    // 10:00:00.900 is named 10_00_00, which is earlier than the moment it was asked for.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    runCommand(w, QStringLiteral("Create snapshot"));
    const QString store = MainWindowQEL::snapshotFolder(manager->projectDescription());
    EXPECT_EQ(store, home->path() + QStringLiteral("/snapshots/Round trip fixture/"));
    const QStringList stored = QDir(store).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    // completeBaseName drops only the last suffix, and the rest must match the pattern in full:
    // "2026_09_10 18_14_46.zip" parses, a name with anything added does not.
    const QDateTime taken =
        QDateTime::fromString(QFileInfo(stored.at(0)).completeBaseName(), QStringLiteral("yyyy_MM_dd hh_mm_ss"));
    ASSERT_TRUE(taken.isValid()) << stored.at(0).toStdString();
    EXPECT_GE(taken, before.addSecs(-1));
    EXPECT_TRUE(stored.at(0).endsWith(QStringLiteral(".zip")));
    // A name not of the pattern: an empty row, still loadable.
    ASSERT_TRUE(QFile::copy(store + stored.at(0), store + QStringLiteral("zz handmade.zip")));

    QStringList rows;
    QString label;
    int pick = 0;
    // Plays the user in the list dialog. `pick` is captured by reference and read on each call, so
    // the test steers the dialog by setting it beforehand: -1 rejects, 0 and 1 select that row and
    // accept.
    prompts.dialogs = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        rows = rowTexts(list);
        label = dialog.findChild<QLabel*>() ? dialog.findChild<QLabel*>()->text() : QString();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Snapshots list"));
        EXPECT_EQ(dialog.parentWidget(), nullptr);
        if (pick < 0) {
            dialog.reject();
            return dialog.result();
        }
        list->setCurrentRow(pick);
        if (pick == 0)
            saveScreenshot(dialog, QStringLiteral("snapshot-list.png"), true);
        dialog.accept();
        return dialog.result();
    };
    QSignalSpy spy(&w, &MainWindowQEL::Message);

    // Cancel: nothing changes.
    pick = -1;
    runCommand(w, QStringLiteral("Load snapshot..."));
    EXPECT_EQ(manager->projectPath(), project);
    // The handmade copy has its row too, but with an empty text, because its name holds no time.
    EXPECT_EQ(rows, (QStringList{taken.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), QString()}));
    EXPECT_EQ(label, QStringLiteral("Stored snapshots for configuration:\r\nRound trip fixture"));

    QStringList loaded;
    // Row 1 is the handmade copy of the archive in row 0, so both loads must give the same
    // project.
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        pick = row;
        spy.clear();
        runCommand(w, QStringLiteral("Load snapshot..."));
        const QString folder = manager->projectPath();
        // Noted before the ASSERT below, so that TearDown still removes the folder if the test
        // stops there.
        snapshotFolders << folder;
        ASSERT_TRUE(folder.startsWith(QDir::tempPath() + QStringLiteral("/QEL-ZOD-snapshot-"))) << folder.toStdString();
        EXPECT_FALSE(loaded.contains(folder));
        loaded << folder;
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        // All six bits for group and others must be off: the temp directory is shared, and only
        // the owner may get into the project.
        EXPECT_EQ(QFileInfo(folder).permissions() & others, QFile::Permissions());
        EXPECT_EQ(controllerIds(w).size(), 3);
        ASSERT_NE(w.configurationView()->currentItem(), nullptr);
        EXPECT_EQ(w.configurationView()->currentItem()->idPath(), QStringLiteral("/plc2/modbus_m/i1/dev1"));
        bool told = false;
        for (const auto& message : messages(spy))
            told |= message.second == 4 && message.first.contains(folder);
        EXPECT_TRUE(told);
        // A file left in one load's folder never shows in another's.
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/marker%1.txt").arg(row), "x"));
    }
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_FALSE(treeOf(loaded.at(1)).contains(QStringLiteral("marker0.txt")));

    // Saving after a load writes into that folder only.
    const QByteArray firstLoad = fileBytes(loaded.at(0) + QStringLiteral("/configuration.qelcfg-yaml"));
    // The project of the second load is still the open one, so the change and the save belong to
    // loaded.at(1).
    addController(w);
    runCommand(w, QStringLiteral("Save project"));
    EXPECT_FALSE(manager->isModified(false));
    // Both folders were filled from the same content, so the first one's bytes also serve as the
    // earlier state of the second. They must now differ here and still match in the next check.
    EXPECT_NE(fileBytes(loaded.at(1) + QStringLiteral("/configuration.qelcfg-yaml")), firstLoad);
    EXPECT_EQ(fileBytes(loaded.at(0) + QStringLiteral("/configuration.qelcfg-yaml")), firstLoad);
    EXPECT_EQ(fileBytes(originalFile), original);
    // The snapshot project is not entered among the last projects by the load.
    EXPECT_FALSE(w.lastProjectPaths().contains(loaded.at(0)));
}

// Snapshots made within one second get names of their own and leave every
// stored one as it was; the list shows them all with their time.
TEST_F(ArchiveCommands, SnapshotsOfOneSecondKeepEachOther)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    const QString store = MainWindowQEL::snapshotFolder(w.configurationManager()->projectDescription());
    ASSERT_TRUE(QDir().mkpath(store));
    // Stored snapshots under the names of the next seconds.
    const QDateTime start = QDateTime::currentDateTime();
    QStringList planted;
    // Takes the names of five seconds in a row, so that whichever of them a snapshot falls into,
    // its plain name is in use. A start at 12:00:58 plants 12_00_58 to 12_01_02.
    for (int s = 0; s < 5; ++s) {
        planted << start.addSecs(s).toString(QStringLiteral("yyyy_MM_dd hh_mm_ss")) + QStringLiteral(".zip");
        ASSERT_TRUE(writeFile(store + planted.last(), "stored"));
    }
    // Three in quick succession must give way to one another as well, not only to the planted
    // files.
    for (int i = 0; i < 3; ++i)
        runCommand(w, QStringLiteral("Create snapshot"));
    // After five seconds a snapshot could have met a free name, and the checks below would prove
    // nothing.
    ASSERT_LT(start.secsTo(QDateTime::currentDateTime()), 5) << "too slow to meet the planted names";
    for (const QString& name : qAsConst(planted))
        EXPECT_EQ(fileBytes(store + name), QByteArray("stored")) << name.toStdString();
    const QStringList stored = QDir(store).entryList(QDir::Files, QDir::Name);
    // Five planted and three created make eight; fewer would mean that one replaced another.
    ASSERT_EQ(stored.size(), 8) << stored.join(' ').toStdString();

    QStringList rows;
    prompts.dialogs = [&](QDialog& dialog) {
        // Only the row texts are wanted. The dialog is then rejected, since the planted files hold
        // plain text and are no archives to load.
        rows = rowTexts(dialog.findChild<QListWidget*>());
        dialog.reject();
        return dialog.result();
    };
    runCommand(w, QStringLiteral("Load snapshot..."));
    ASSERT_EQ(rows.size(), 8);
    for (const QString& row : qAsConst(rows))
        EXPECT_FALSE(row.isEmpty());
    // The set drops equal texts, so eight left over means that snapshots of the same second can
    // still be told apart in the list.
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), 8) << rows.join('|').toStdString();
}

// The cases in both tables follow one rule: the name is what comes after the last slash or
// backslash, cut at its first dot. For ".hidden", "a/b/" and ".." nothing remains, so there is no
// folder, nothing is stored and loading finds nothing.
TEST_F(ArchiveCommands, NoDescriptionStoresAndListsNoSnapshot)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString project = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(project));
    for (const char* description : {"", ".hidden", "a/b/", "..", "C:\\x\\.y"}) {
        SCOPED_TRACE(description);
        w.configurationManager()->setProjectDescription(QLatin1String(description));
        EXPECT_TRUE(MainWindowQEL::snapshotFolder(QLatin1String(description)).isEmpty());
        runCommand(w, QStringLiteral("Create snapshot"));
        // Looks for the parent folder, so a snapshot stored directly in `snapshots` for want of a
        // name would be noticed too.
        EXPECT_FALSE(QFileInfo::exists(home->filePath(QStringLiteral("snapshots"))));
        prompts.boxes.clear();
        runCommand(w, QStringLiteral("Load snapshot..."));
        ASSERT_EQ(prompts.boxes.size(), 1);
        EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("No snapshots found for this configuration."));
    }
    // "a/b/Station.v2.x" gives Station and not Station.v2, as the first dot counts. In "../../up"
    // the parent steps go with the rest of the path, so the folder stays below `snapshots`.
    const std::pair<const char*, const char*> named[] = {
        {"Plant.qel", "Plant/"},
        {"a/b/Station.v2.x", "Station/"},
        {"C:\\work\\St 7", "St 7/"},
        {"../../up", "up/"},
    };
    for (const auto& [description, folder] : named)
        EXPECT_EQ(MainWindowQEL::snapshotFolder(QLatin1String(description)),
                  home->path() + QStringLiteral("/snapshots/") + QLatin1String(folder));
}

TEST_F(ArchiveCommands, ClearDirectoryRefusesRootHomeAndWorkingFolder)
{
    // The root is checked without calling the clearing itself.
    EXPECT_TRUE(clearingRefused(QStringLiteral("/")));
    // Resolves to the root, so a comparison of the text as given would miss it.
    EXPECT_TRUE(clearingRefused(QStringLiteral("/usr/..")));
    EXPECT_TRUE(clearingRefused(QString()));
    EXPECT_TRUE(clearingRefused(home->filePath(QStringLiteral("absent"))));

    // Home and working folder: with a private home, so that a fault costs nothing.
    const QString fakeHome = folderAt(QStringLiteral("fakehome"));
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", fakeHome.toUtf8());
    // Puts HOME back however the test ends, also when an ASSERT returns early; later tests in the
    // same process depend on it.
    struct RestoreHome
    {
        QByteArray value;
        ~RestoreHome() { qputenv("HOME", value); }
    } restore{previousHome};
    // Stops the test if the new HOME has not taken effect. Past this line clearDirectory is called
    // on the home folder, which must not be the real one.
    ASSERT_EQ(QFileInfo(QDir::homePath()).canonicalFilePath(), fakeHome);
    ASSERT_TRUE(writeFile(fakeHome + QStringLiteral("/keep.txt"), "home"));
    ASSERT_TRUE(writeFile(home->filePath(QStringLiteral("keep.txt")), "work"));
    ASSERT_TRUE(QFile::link(home->path(), home->filePath(QStringLiteral("fakehome/work-link"))));

    // Two folders in four spellings: each one directly, the working folder through the link and
    // the home folder with a parent step. All must be refused for what they resolve to, and the
    // two keep.txt files show that nothing was removed before the refusal.
    for (const QString& folder : {fakeHome, home->path(), home->filePath(QStringLiteral("fakehome/work-link")),
                                  home->filePath(QStringLiteral("fakehome/../fakehome"))}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(clearDirectory(folder));
        EXPECT_EQ(fileBytes(fakeHome + QStringLiteral("/keep.txt")), QByteArray("home"));
        EXPECT_EQ(fileBytes(home->filePath(QStringLiteral("keep.txt"))), QByteArray("work"));
    }
    // Import into such a folder says so and stops.
    ScopedPrompts prompts(QMessageBox::Yes);
    MainWindowQEL& w = build();
    // No file of this name is made: the import is expected to stop at the folder, before the
    // archive matters.
    prompts.paths = QStringList{home->filePath(QStringLiteral("any.zip"))};
    prompts.folders = QStringList{fakeHome};
    runCommand(w, QStringLiteral("Import config..."));
    // The first box is the overwrite question, answered with Yes because the folder has content;
    // the second is the refusal.
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes.at(1).text, QStringLiteral("Directory '%1' can not be cleared.").arg(fakeHome));
    EXPECT_TRUE(w.configurationManager()->projectPath().isEmpty());
    EXPECT_EQ(fileBytes(fakeHome + QStringLiteral("/keep.txt")), QByteArray("home"));
}
