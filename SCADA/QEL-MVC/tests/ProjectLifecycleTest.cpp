/*
 * Tests the life of a project folder through ConfigurationManager: creating it, opening, saving
 * and clearing its configuration, and saving its templates. The same steps then run through a
 * separate command-line program, whose output is compared with what PyYAML or an in-process
 * manager reads. The later parts test copyRecursively, loadMibList and the translation functions
 * on their own. Manager tests judge a step by its return value, the files on disk, the modified
 * flags and the collected messages, where severity 3 marks a failure, 4 a warning and 6 plain
 * progress. The MIB list and the installed translators outlive a single test, so tests that use
 * them first set or check their starting state.
 */
#include "ManagerHomeFixture.h"
#include <definitions/MibList.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <models/NotificationsListModel.h>
#include <models/TreeModelTemplates.h>
#include <validation/ValidationNotice.h>

#include <ExtQVariant.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

namespace {

// The macro has to expand to a string literal, because it is joined with the rest of the path at
// compile time. The same holds for the interpreter path below.
const QString kProjectFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/lifecycle/project/configuration.qelcfg-yaml");
const QString kPython = QStringLiteral(SCADA_PYTHON);
const QString kProjectFile = QStringLiteral("configuration.qelcfg-yaml");

// The exit code is 0 when both sides hold the same names and bytes, and the output names the
// differences otherwise. Times and permissions are not compared; snapshotTree covers times. Two
// plain files may be passed as well as two folders.
ProcessOutcome diffTrees(const QString& a, const QString& b)
{
    return runProcess(QStringLiteral("/usr/bin/diff"), {QStringLiteral("-r"), a, b});
}

// Every entry below the folder (hidden ones too) with its bytes and times.
QStringList snapshotTree(const QString& folder)
{
    QStringList out;
    // QDir::System brings in entries such as FIFOs, which the iterator would otherwise leave out.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Paths are taken relative to the folder, and the time has millisecond resolution, so a
        // file rewritten with the same bytes still changes its line.
        QString line = QDir(folder).relativeFilePath(path) + QLatin1Char(' ')
                       + QString::number(info.lastModified().toMSecsSinceEpoch());
        // Folders have no bytes to read, and opening a FIFO for reading would block until a writer
        // came, so both are listed by name and time alone. Hex keeps arbitrary bytes intact in a
        // QString.
        if (info.isFile())
            line += QLatin1Char(' ') + QString::fromLatin1(readTestFile(path).toHex());
        out << line;
    }
    // The iterator promises no order, so two snapshots of an unchanged tree can be compared only
    // after sorting.
    out.sort();
    return out;
}

// The expected message texts show paths with the platform's separators, while the tests build them
// with a slash.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Fails if the path already exists or its parent folder is missing. The tests use a FIFO as an
// entry that exists but is no regular file, and that would hang a reader which simply opened it.
bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The data folder (a copy of the program fixture) is QEL_ZOD_HOME for the
// whole suite; every test gets a fresh manager and its own project folders.
class ProjectLifecycle : public ManagerHomeTest
{
protected:
    // A project folder made by setProject, holding the fixture's project file.
    QString makeProject(const QString& relative)
    {
        const QString folder = path(relative);
        // Runs before the copy because QFile::copy does not create folders. The description given
        // here is not the one tests see later: openConfig takes it from the project file.
        manager->setProject(QStringLiteral("unused"), folder, false);
        // QFile::copy never overwrites, so this also fails if setProject had already written a
        // project file. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(QFile::copy(kProjectFixture, folder + QLatin1Char('/') + kProjectFile));
        return folder;
    }

    // The manager's messages without the templates and scripts models' loading notes.
    QList<Reported> ownMessages() const
    {
        QList<Reported> out;
        // Opening a project can also load its libraries, and those notes start with one of these
        // two prefixes. Dropping them lets a test compare the remaining messages as one exact
        // list.
        for (const Reported& m : messages) {
            if (!m.text.startsWith(QLatin1String("Loading templates from"))
                && !m.text.startsWith(QLatin1String("Loading scripts from")))
                out << m;
        }
        return out;
    }
};

TEST_F(ProjectLifecycle, SetProjectMakesTheFoldersAndCopiesTheShippedDevices)
{
    // Two levels are named so that setProject has to create the parent folder too.
    const QString folder = path(QStringLiteral("new/project"));
    manager->setProject(QStringLiteral("North field"), folder, false);

    for (const char* sub : {"scripts/DOF/SRC", "config/reserv"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    const ProcessOutcome diff = diffTrees(home->path() + QStringLiteral("/devices"), folder + QStringLiteral("/devices"));
    EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString() << diff.err.toStdString();
    // The comparison above would also pass if both sides lacked this hidden file; this line makes
    // sure that it exists and was copied.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/devices/modbus_m/.origin")));

    EXPECT_EQ(manager->projectPath(), folder);
    EXPECT_EQ(manager->configurationModel()->projectFolder(), folder);
    EXPECT_EQ(manager->projectDescription(), QStringLiteral("North field"));
    // With false as the third argument the device files are copied but not loaded, so the
    // templates model still has no folder.
    EXPECT_TRUE(manager->templatesModel()->devicesFolder().isEmpty()) << "libraries were not asked for";
    EXPECT_TRUE(messages.isEmpty());
}

// An existing devices folder belongs to the project: setProject must neither rewrite its files nor
// add shipped ones, yet it still loads the templates found there.
TEST_F(ProjectLifecycle, SetProjectLeavesAnExistingDevicesFolderAlone)
{
    const QString folder = path(QStringLiteral("project"));
    ASSERT_TRUE(writeTestFile(folder + QStringLiteral("/devices/modbus_m/own.yaml"),
                          "id: own\ntitle: \"Own template\"\n"));
    ASSERT_TRUE(writeTestFile(folder + QStringLiteral("/devices/templateOrders.yaml"), "modbus_m: [own]\n"));
    // A time far in the past makes any rewrite visible in the snapshot, even one that puts back
    // the same bytes.
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    for (const QString& file : {QStringLiteral("/devices/modbus_m/own.yaml"),
                                QStringLiteral("/devices/templateOrders.yaml")}) {
        QFile handle(folder + file);
        // ReadWrite opens the file without emptying it, which WriteOnly alone would do, and
        // setFileTime needs an open file.
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QStringList before = snapshotTree(folder + QStringLiteral("/devices"));
    // The list is emptied and the templates flag is set beforehand, so that the three MIB entries
    // and the cleared flag checked at the end can come only from the setProject call.
    replaceMibList({});
    manager->scriptChangeTpl();

    manager->setProject(QStringLiteral("Own"), folder, true);

    EXPECT_EQ(snapshotTree(folder + QStringLiteral("/devices")), before);
    // The shipped devices include counter.yaml, so its absence shows that the two sets were not
    // merged.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/devices/modbus_m/counter.yaml")));
    // The libraries come from the project, the MIB list from the data folder.
    EXPECT_EQ(QDir::cleanPath(manager->templatesModel()->devicesFolder()), folder + QStringLiteral("/devices"));
    const ConfigurationItem* protocol = manager->templatesModel()->baseItem()->findChild(QStringLiteral("modbus_m"));
    // The pointer and the child count are asserted, not just expected, because the next lines
    // would otherwise read through null or past the last child.
    ASSERT_NE(protocol, nullptr);
    ASSERT_EQ(protocol->childCount(), 1);
    EXPECT_EQ(protocol->childAt(0)->id(), QStringLiteral("own"));
    EXPECT_FALSE(manager->isModified(true));
    EXPECT_EQ(mibList().size(), 3);
}

TEST_F(ProjectLifecycle, EmptyFolderIsNoProject)
{
    manager->setProject(QStringLiteral("x"), QString(), true);
    EXPECT_TRUE(manager->projectPath().isEmpty());
    EXPECT_FALSE(manager->openConfig(QString()));
    EXPECT_FALSE(manager->openScripts());

    // With an empty folder, joining folder, slash and file name gives a path in the file system
    // root. The file must be absent before the save, or its absence afterwards would prove
    // nothing.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/") + kProjectFile));
    EXPECT_FALSE(manager->saveConfig());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/") + kProjectFile));
    // The whole list is compared, so the empty setProject and the two refused opens must have
    // reported nothing. With no folder set, the message carries the bare file name.
    EXPECT_EQ(messages, (QList<Reported>{{QStringLiteral("Saving config to '%1' failed.").arg(kProjectFile), {}, 3}}));
}

TEST_F(ProjectLifecycle, SaveClearAndOpenRoundTripTreeAndDescription)
{
    const QString folder = makeProject(QStringLiteral("pumps"));
    const QString file = native(folder + QLatin1Char('/') + kProjectFile);
    // Sets the configuration flag before opening, so the false found after openConfig shows that
    // opening clears it.
    manager->scriptChangeConf();

    ASSERT_TRUE(manager->openConfig(folder));
    EXPECT_EQ(ownMessages(), (QList<Reported>{{QStringLiteral("Loading config from '%1'.").arg(file), {}, 6}}));
    EXPECT_EQ(manager->projectPath(), folder);
    EXPECT_EQ(manager->projectDescription(), QStringLiteral("Pumps of the north field"));
    EXPECT_FALSE(manager->isModified(false));
    ASSERT_NE(manager->configurationModel()->baseItem()->findByPath(QStringLiteral("/plc1/modbus_m/i1/dev1")), nullptr);
    // This text of the tree is the reference for the reopened project further down.
    const QString tree = treeText();

    messages.clear();
    manager->setProjectDescription(QStringLiteral("Насосы северного поля"));
    manager->scriptChangeConf();
    ASSERT_TRUE(manager->saveConfig());
    EXPECT_EQ(messages, (QList<Reported>{{QStringLiteral("Saving config to '%1'.").arg(file), {}, 6}}));
    EXPECT_FALSE(manager->isModified(false));
    // The exact bytes are kept so that the save at the end of the test can be compared with them.
    const QByteArray saved = readTestFile(folder + QLatin1Char('/') + kProjectFile);

    messages.clear();
    // Raises the flag that the save has just cleared; otherwise the check after clearConfig could
    // not tell a flag left alone from one never set.
    manager->scriptChangeConf();
    manager->clearConfig();
    EXPECT_EQ(messages, (QList<Reported>{{QStringLiteral("Configuration cleared."), {}, 6}}));
    // Clearing drops the tree only: the folder, the description and the flag stay, so the same
    // project can be opened again.
    EXPECT_EQ(manager->configurationModel()->baseItem()->childCount(), 0);
    EXPECT_EQ(manager->projectPath(), folder);
    EXPECT_EQ(manager->projectDescription(), QStringLiteral("Насосы северного поля"));
    EXPECT_TRUE(manager->isModified(false)) << "clearing leaves the flags";

    ASSERT_TRUE(manager->openConfig(folder));
    EXPECT_EQ(treeText(), tree);
    EXPECT_EQ(manager->projectDescription(), QStringLiteral("Насосы северного поля"));
    EXPECT_FALSE(manager->isModified(false));
    ASSERT_TRUE(manager->saveConfig());
    // Opening and saving without an edit must give back the same bytes, so nothing is lost, added
    // or reordered on the way.
    EXPECT_EQ(readTestFile(folder + QLatin1Char('/') + kProjectFile), saved);
}

// A hand-edited project file that the reader reads otherwise than YAML
// says: it opens, and a message of severity 4 names the file and the place.
TEST_F(ProjectLifecycle, HandEditedProjectFileWarnsWhereItReadsOtherwise)
{
    const QString folder = makeProject(QStringLiteral("pumps"));
    const QString path = folder + QLatin1Char('/') + kProjectFile;
    const int line = readTestFile(path).count('\n') + 1;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("comment: 'true'\r\n");
    file.close();
    messages.clear();
    ASSERT_TRUE(manager->openConfig(folder));
    // The column is 10 because "comment: " takes nine characters, which puts the opening quote of
    // the value on the tenth.
    const QString place = QStringLiteral("%1:%2:10: ").arg(path).arg(line);
    bool named = false;
    // Other messages may come before or after, so the list is searched. qAsConst keeps the loop
    // from detaching the Qt container.
    for (const Reported& m : qAsConst(messages))
        named = named || (m.severity == 4 && m.text.startsWith(place) && m.text.contains(QLatin1String("quoted \"true\"")));
    EXPECT_TRUE(named) << place.toStdString() << " in " << (messages.isEmpty() ? "" : messages.last().text.toStdString());
}

// A second YAML reader checks the saved file, so an error that the program's own writer and reader
// share would still show.
TEST_F(ProjectLifecycle, SavedProjectIsReadByPyYaml)
{
    const QString folder = makeProject(QStringLiteral("pumps"));
    ASSERT_TRUE(manager->openConfig(folder));
    // A colon followed by a space, double quotes and Cyrillic letters are text that a YAML writer
    // must quote or encode properly to get back unchanged.
    manager->setProjectDescription(QStringLiteral("Насосы: \"север\""));
    ASSERT_TRUE(manager->saveConfig());

    // json.dumps escapes characters outside ASCII by default, so the output does not depend on the
    // console encoding of the child process.
    const QString script = QStringLiteral(
        "import json, sys, yaml\n"
        "d = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
        "print(json.dumps({'keys': sorted(d.keys()), 'desc': d['PrjDesc'],\n"
        "                  'top': [c['id'] for c in d['configuration']['children']]}))\n");
    // With -c the interpreter puts "-c" in sys.argv[0], so the project file arrives as
    // sys.argv[1].
    const ProcessOutcome r = runProcess(kPython, {QStringLiteral("-c"), script, folder + QLatin1Char('/') + kProjectFile});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Output that is no JSON object gives an empty object here, and the checks below then fail
    // without a crash.
    const QJsonObject parsed = QJsonDocument::fromJson(r.out).object();
    QStringList keys;
    for (const QJsonValue& key : parsed.value(QStringLiteral("keys")).toArray())
        keys << key.toString();
    for (const char* key : {"configuration", "PrjDesc", "tagList", "uniqueAutoIncrementTag", "messageList",
                            "uniqueAutoIncrementMessage"})
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key << " missing from " << r.out.toStdString();
    EXPECT_EQ(parsed.value(QStringLiteral("desc")).toString(), QStringLiteral("Насосы: \"север\""));
    EXPECT_EQ(parsed.value(QStringLiteral("top")).toArray(), QJsonArray{QStringLiteral("plc1")});
}

TEST_F(ProjectLifecycle, FailedSaveReportsAndKeepsTheFlag)
{
    // A regular file stands where a parent folder is needed, so the project folder cannot be
    // created, whatever rights the user running the test has.
    ASSERT_TRUE(writeTestFile(path(QStringLiteral("plain")), "a file, not a folder\n"));
    const QString folder = path(QStringLiteral("plain/project"));
    manager->setProject(QStringLiteral("d"), folder, false);
    manager->scriptChangeConf();
    // Drops what setProject may have reported about the folders it could not make, so that the
    // checks below see the save alone.
    messages.clear();

    EXPECT_FALSE(manager->saveConfig());
    ASSERT_FALSE(messages.isEmpty());
    // More detailed failures may precede the summary, so only the last message is fixed, while the
    // loop below requires severity 3 of every one.
    EXPECT_EQ(messages.last(),
              (Reported{QStringLiteral("Saving config to '%1' failed.").arg(native(folder + "/" + kProjectFile)), {}, 3}));
    for (const Reported& m : messages)
        EXPECT_EQ(m.severity, 3) << m.text.toStdString();
    EXPECT_TRUE(manager->isModified(false));
}

// Success must clear the templates flag and give one message; failure must keep the flag, end with
// the failure message and never claim success.
TEST_F(ProjectLifecycle, TemplatesSaveReportsItsResult)
{
    struct Case
    {
        const char* name;
        // Runs after setProject has filled the folder and before the save, so it damages a project
        // whose templates are already loaded.
        std::function<void(const QString& folder)> spoil;
        bool succeeds;
    };
    const QList<Case> cases{
        {"written", [](const QString&) {}, true},
        // A file where the devices folder was: nothing can be written.
        {"devices folder replaced by a file",
         [](const QString& folder) {
             ASSERT_TRUE(QDir(folder + QStringLiteral("/devices")).removeRecursively());
             ASSERT_TRUE(writeTestFile(folder + QStringLiteral("/devices"), "x"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh manager. The new object has neither the confirmation callback
        // nor the message connection of the one it replaces, so both are set again here.
        manager = std::make_unique<ConfigurationManager>();
        // Answers false to any deletion the model asks about.
        manager->templatesModel()->setDeletionConfirmation([](const QString&, const QStringList&) { return false; });
        QList<Reported> seen;
        QObject::connect(manager.get(), &ConfigurationManager::Message, manager.get(),
                         [&seen](const QString& text, const QString& extra, int severity) {
                             seen.append({text, extra, severity});
                         });
        // The case name becomes the folder name, with spaces turned into underscores, so the cases
        // do not share files.
        const QString folder = path(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        manager->setProject(QStringLiteral("t"), folder, true);
        c.spoil(folder);
        // Sets the flag whose later state tells the two outcomes apart, and the list is then
        // emptied of the messages from loading.
        manager->scriptChangeTpl();
        seen.clear();

        manager->templatesSave();
        ASSERT_FALSE(seen.isEmpty());
        if (c.succeeds) {
            EXPECT_EQ(seen, (QList<Reported>{{QStringLiteral("Templates saved."), {}, 6}}));
            EXPECT_FALSE(manager->isModified(true));
            EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/devices/modbus_m/counter.yaml")).isFile());
        } else {
            EXPECT_EQ(seen.last(), (Reported{QStringLiteral("Saving templates failed."), {}, 3}));
            for (const Reported& m : seen)
                EXPECT_NE(m.text, QStringLiteral("Templates saved."));
            EXPECT_TRUE(manager->isModified(true));
        }
    }
}

// No setProject call comes first, so the templates model has no devices folder to write to. That
// must count as a failed save, not as nothing to do.
TEST_F(ProjectLifecycle, TemplatesSaveWithoutLoadedTemplatesFails)
{
    manager->scriptChangeTpl();
    manager->templatesSave();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), (Reported{QStringLiteral("Saving templates failed."), {}, 3}));
    EXPECT_TRUE(manager->isModified(true));
}

TEST_F(ProjectLifecycle, FailedOpenKeepsFolderTreeAndFlags)
{
    const QString folder = makeProject(QStringLiteral("pumps"));
    ASSERT_TRUE(manager->openConfig(folder));
    // This description was never saved and both flags are raised, so a failed open that reloaded
    // or reset any of them would be noticed.
    manager->setProjectDescription(QStringLiteral("kept"));
    manager->scriptChangeConf();
    manager->scriptChangeTpl();
    const QString tree = treeText();
    const QString devices = manager->templatesModel()->devicesFolder();
    const int templateProtocols = manager->templatesModel()->baseItem()->childCount();

    // A folder with templates and scripts of its own but no project file:
    // none of it may be loaded.
    const QString other = path(QStringLiteral("other"));
    ASSERT_TRUE(writeTestFile(other + QStringLiteral("/devices/modbus_m/stranger.yaml"), "id: stranger\n"));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/scripts")));
    // The length is given because the text contains a zero byte, at which the plain constructor
    // would stop: 15 bytes up to the first line end, then the zero, the x and a last line end make
    // 18.
    ASSERT_TRUE(writeTestFile(path(QStringLiteral("broken/") + kProjectFile), QByteArray("configuration:\n\0x\n", 18)));
    // This file and the next are valid YAML, but the top level is a scalar and a list where a
    // project has a mapping.
    ASSERT_TRUE(writeTestFile(path(QStringLiteral("scalar/") + kProjectFile), "just text\n"));
    ASSERT_TRUE(writeTestFile(path(QStringLiteral("list/") + kProjectFile), "- plc1\n- plc2\n"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("dir-as-file/") + kProjectFile)));
    ASSERT_TRUE(makeFifo(path(QStringLiteral("fifo.txt"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("fifo-project"))));
    // An open that did not check the kind of file first would wait here for a writer and hang the
    // test.
    ASSERT_TRUE(makeFifo(path(QStringLiteral("fifo-project/") + kProjectFile)));

    const QStringList badPaths{
        other,
        folder + QLatin1Char('/') + kProjectFile, // the file instead of its folder
        path(QStringLiteral("missing")),
        path(QStringLiteral("broken")),
        path(QStringLiteral("scalar")),
        path(QStringLiteral("list")),
        path(QStringLiteral("dir-as-file")),
        path(QStringLiteral("fifo-project")),
    };
    // The same manager goes through all the paths, so every refusal must leave the state exactly
    // as the next round expects it.
    for (const QString& bad : badPaths) {
        SCOPED_TRACE(bad.toStdString());
        messages.clear();
        EXPECT_FALSE(manager->openConfig(bad));
        // Not even the loading note may appear, so the path has to be rejected before openConfig
        // announces anything.
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(manager->projectPath(), folder);
        EXPECT_EQ(manager->configurationModel()->projectFolder(), folder);
        EXPECT_EQ(manager->projectDescription(), QStringLiteral("kept"));
        EXPECT_EQ(treeText(), tree);
        EXPECT_TRUE(manager->isModified(false));
        EXPECT_TRUE(manager->isModified(true));
        EXPECT_EQ(manager->templatesModel()->devicesFolder(), devices);
        EXPECT_EQ(manager->templatesModel()->baseItem()->childCount(), templateProtocols);
    }
}

TEST_F(ProjectLifecycle, EditingTheConfigurationSetsItsModifiedFlag)
{
    const QString folder = makeProject(QStringLiteral("pumps"));
    manager->scriptChangeConf();
    ASSERT_TRUE(manager->openConfig(folder));
    EXPECT_FALSE(manager->isModified(false));
    EXPECT_FALSE(manager->isModified(true));

    TreeModelConfiguration* model = manager->configurationModel();
    // Row 0 under the invisible root is the first top-level node, and column 1 is the cell the
    // test edits.
    const QModelIndex controller = model->index(0, 1);
    ASSERT_TRUE(controller.isValid());
    ASSERT_TRUE(model->setData(controller, QStringLiteral("Renamed station")));
    // The flag may be raised later through the event loop, so qWaitFor processes events until it
    // is set or the default timeout ends.
    EXPECT_TRUE(QTest::qWaitFor([this] { return manager->isModified(false); }));
    EXPECT_FALSE(manager->isModified(true));
}

// ---- the project harness -------------------------------------------------------

class CfgprojectLifecycle : public ProjectLifecycle
{
protected:
    // Runs the program in its own process, which shares nothing with the test's manager but the
    // files on disk. The environment is the current one, with QEL_ZOD_HOME pointed at the same
    // data folder the manager uses.
    ProcessOutcome harness(const QStringList& arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QEL_ZOD_HOME"), home->path());
        return runProcess(QStringLiteral(CFGPROJECT_PATH), arguments, environment);
    }
};

TEST_F(CfgprojectLifecycle, NewThenOpenSaveLeavesAProjectThatPyYamlReads)
{
    const QString folder = path(QStringLiteral("made/by/harness"));
    const ProcessOutcome made = harness({QStringLiteral("new"), folder, QStringLiteral("Описание: проект")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    for (const char* sub : {"scripts/DOF/SRC", "config/reserv"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    const ProcessOutcome diff = diffTrees(home->path() + QStringLiteral("/devices"), folder + QStringLiteral("/devices"));
    EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString();

    // open-save is expected to fail on a folder without a project file, so a zero exit code here
    // also shows that "new" wrote one.
    const ProcessOutcome saved = harness({QStringLiteral("open-save"), folder});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const QString script = QStringLiteral(
        "import json, sys, yaml\n"
        "d = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
        "print(json.dumps({'keys': sorted(d.keys()), 'desc': d['PrjDesc']}))\n");
    const ProcessOutcome r = runProcess(kPython, {QStringLiteral("-c"), script, folder + QLatin1Char('/') + kProjectFile});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(r.out).object();
    // Unlike the in-process test, this one allows no extra keys. Python sorts by code point, which
    // puts the capital P of PrjDesc before the lower-case names.
    EXPECT_EQ(parsed.value(QStringLiteral("keys")).toArray(),
              (QJsonArray{QStringLiteral("PrjDesc"), QStringLiteral("configuration"), QStringLiteral("messageList"),
                          QStringLiteral("tagList"), QStringLiteral("uniqueAutoIncrementMessage"),
                          QStringLiteral("uniqueAutoIncrementTag")}))
        << r.out.toStdString();
    EXPECT_EQ(parsed.value(QStringLiteral("desc")).toString(), QStringLiteral("Описание: проект"));
}

TEST_F(CfgprojectLifecycle, ValidatePrintsOneLinePerNotification)
{
    const QString folder = path(QStringLiteral("checked"));
    ASSERT_EQ(harness({QStringLiteral("new"), folder, QStringLiteral("d")}).exitCode, 0);
    // A device id that breaks the name rule gives at least one finding.
    QByteArray document = readTestFile(kProjectFixture);
    // QByteArray::replace changes every match, and the new id begins with a digit. The result then
    // overwrites the project file that "new" made.
    document.replace("id: dev1", "id: 1dev");
    ASSERT_TRUE(writeTestFile(folder + QLatin1Char('/') + kProjectFile, document));

    const ProcessOutcome r = harness({QStringLiteral("validate"), folder});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The manager opens the same folder and gathers its own notifications, which serve as the
    // expected output, so the rule texts need not be repeated here.
    ASSERT_TRUE(manager->openConfig(folder));
    QStringList expected;
    for (const ValidationNotice& n : manager->notifications()->notifications)
        expected << QStringList{QString::number(n.level), n.node, n.subobject, n.param, n.text}.join(QLatin1Char('\t'));
    QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    // Splitting text that ends in a line end leaves one empty last part: "a\nb\n" gives "a", "b"
    // and "". Taking it off also leaves an empty list when there are no notifications.
    ASSERT_EQ(lines.takeLast(), QString()) << "the output ends with a line end";
    EXPECT_EQ(lines, expected);
    bool found = false;
    for (const QString& line : qAsConst(lines)) {
        // Five fields joined by tabs contain four tabs, so a tab or line end inside a field would
        // break the format and fail here.
        EXPECT_EQ(line.count(QLatin1Char('\t')), 4) << line.toStdString();
        found = found || line.startsWith(QStringLiteral("3\t/plc1/modbus_m/i1/1dev\t"));
    }
    // Guards against two equal but empty lists: the renamed device must be reported with level 3
    // under its full path.
    EXPECT_TRUE(found) << r.out.toStdString();
}

TEST_F(CfgprojectLifecycle, MissingProjectFailsWithoutWriting)
{
    const QString empty = path(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // Two commands on two targets give four runs. The targets are a folder that does not exist and
    // one that exists but is empty, and neither may gain a project file.
    for (const QString& command : {QStringLiteral("validate"), QStringLiteral("open-save")}) {
        for (const QString& target : {path(QStringLiteral("missing")), empty}) {
            SCOPED_TRACE((command + QLatin1Char(' ') + target).toStdString());
            const ProcessOutcome r = harness({command, target});
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_FALSE(QFileInfo::exists(target + QLatin1Char('/') + kProjectFile));
        }
    }
}

// ---- copyRecursively ----------------------------------------------------------

struct CopyCase
{
    // Shown in failure traces, and also compared in the loop to pick out the case that needs an
    // extra check of the bytes.
    const char* name;
    // Builds the source (and maybe the target) below the root; returns the
    // source and target paths relative to it.
    std::function<void(const QString& root)> prepare;
    QString source;
    QString target;
    bool result;
    // Paths relative to the target; an empty string stands for the target itself. The same holds
    // for the list below.
    QStringList present;   // below the target afterwards
    QStringList absent;    // below the target afterwards
    bool sameTree;         // diff -r finds source and target equal
};

class CopyRecursively : public ::testing::Test
{
protected:
    QString at(const QString& relative) const { return root.path() + QLatin1Char('/') + relative; }
    QTemporaryDir root;
};

TEST_F(CopyRecursively, Cases)
{
    // The common source tree: a plain file, a hidden file, a file inside a hidden folder and an
    // empty folder, each easy for a copy routine to miss.
    auto tree = [](const QString& root) {
        ASSERT_TRUE(writeTestFile(root + QStringLiteral("/src/a.yaml"), "a: 1\n"));
        ASSERT_TRUE(writeTestFile(root + QStringLiteral("/src/.hidden"), "h"));
        ASSERT_TRUE(writeTestFile(root + QStringLiteral("/src/.dot/inner.txt"), "inner"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/src/empty")));
    };
    const QList<CopyCase> cases{
        {"file",
         [](const QString& root) { ASSERT_TRUE(writeTestFile(root + QStringLiteral("/one.txt"), "one")); },
         "one.txt", "copy.txt", true, {""}, {}, true},
        {"file onto an existing file",
         [](const QString& root) {
             ASSERT_TRUE(writeTestFile(root + QStringLiteral("/one.txt"), "one"));
             ASSERT_TRUE(writeTestFile(root + QStringLiteral("/copy.txt"), "old"));
         },
         "one.txt", "copy.txt", false, {""}, {}, false},
        {"folder with hidden entries", tree, "src", "dst", true,
         {".hidden", ".dot/inner.txt", "empty", "a.yaml"}, {}, true},
        {"existing target folder",
         [tree](const QString& root) {
             tree(root);
             // With a target folder already there the copy must fail before it adds anything: the
             // old file stays and no source entry appears beside it.
             ASSERT_TRUE(writeTestFile(root + QStringLiteral("/dst/mine.txt"), "mine"));
         },
         "src", "dst", false, {"mine.txt"}, {"a.yaml", ".hidden"}, false},
        {"FIFO inside the folder",
         [tree](const QString& root) {
             tree(root);
             // An entry that cannot be copied makes the result false, but the ordinary entries are
             // still expected in the target. A false result therefore does not mean that nothing
             // was written.
             ASSERT_TRUE(makeFifo(root + QStringLiteral("/src/pipe")));
         },
         "src", "dst", false, {"a.yaml", ".dot/inner.txt"}, {"pipe"}, false},
        {"FIFO as source",
         [](const QString& root) { ASSERT_TRUE(makeFifo(root + QStringLiteral("/pipe"))); },
         "pipe", "copy", false, {}, {""}, false},
        {"symlinked folder inside the folder is not followed",
         [tree](const QString& root) {
             tree(root);
             ASSERT_TRUE(writeTestFile(root + QStringLiteral("/outside/secret.txt"), "secret"));
             // Links found inside the tree are left out and turn the result false, so bytes from
             // outside the source never reach the copy. Following them could also lead into a
             // loop.
             ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/src/link")));
         },
         "src", "dst", false, {"a.yaml", ".hidden"}, {"link"}, false},
        {"symlinked file inside the folder is not copied",
         [tree](const QString& root) {
             tree(root);
             ASSERT_TRUE(writeTestFile(root + QStringLiteral("/outside.txt"), "secret"));
             ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside.txt"), root + QStringLiteral("/src/link.txt")));
         },
         "src", "dst", false, {"a.yaml"}, {"link.txt"}, false},
        {"named source is a link to a folder",
         [tree](const QString& root) {
             tree(root);
             // Only links below the source are refused; when the named source is itself a link to
             // a folder, its contents are copied and the result is true.
             ASSERT_TRUE(QFile::link(root + QStringLiteral("/src"), root + QStringLiteral("/alias")));
         },
         "alias", "dst", true, {"a.yaml", ".dot/inner.txt"}, {}, true},
        {"missing source", [](const QString&) {}, "nothing", "dst", false, {}, {""}, false},
        {"target inside the source", tree, "src", "src/copy", false, {}, {""}, false},
    };

    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own root, so what one case leaves behind cannot be the existing
        // target of the next.
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString base = scratch.path();
        c.prepare(base);
        const QString source = base + QLatin1Char('/') + c.source;
        const QString target = base + QLatin1Char('/') + c.target;
        // Taken after prepare and before the copy. It stays empty when the target is missing or is
        // a file, and the comparison below is then skipped.
        const QStringList before = QFileInfo(target).isDir() ? snapshotTree(target) : QStringList();

        EXPECT_EQ(copyRecursively(source, target), c.result);
        for (const QString& entry : c.present) {
            const QString p = entry.isEmpty() ? target : target + QLatin1Char('/') + entry;
            EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
        }
        for (const QString& entry : c.absent) {
            const QString p = entry.isEmpty() ? target : target + QLatin1Char('/') + entry;
            // exists() follows links and is false for a dangling one, so isSymLink is asked as
            // well to prove that no link was created.
            EXPECT_FALSE(QFileInfo::exists(p) || QFileInfo(p).isSymLink()) << p.toStdString();
        }
        if (c.sameTree) {
            const ProcessOutcome diff = diffTrees(source, target);
            EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString() << diff.err.toStdString();
        }
        if (!before.isEmpty()) {
            EXPECT_EQ(snapshotTree(target), before) << "an existing target is never touched";
        }
        // The snapshot covers folders only, so for a target that is a single file the old bytes
        // are checked here.
        if (QString::fromLatin1(c.name) == QLatin1String("file onto an existing file")) {
            EXPECT_EQ(readTestFile(target), QByteArray("old"));
        }
    }
}

// ---- loadMibList ----------------------------------------------------------------

struct MibCase
{
    const char* name;
    QByteArray content;
    QList<MibEntry> expected;
};

// Compares all four fields at equal positions, so the order of the entries counts as well.
bool sameEntries(const QList<MibEntry>& a, const QList<MibEntry>& b)
{
    // Must come first: the loop takes its bound from the first list and uses the same index in the
    // second.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].identifier != b[i].identifier || a[i].type != b[i].type
            || a[i].flag != b[i].flag)
            return false;
    }
    return true;
}

// Turns a list into text for failure messages, so an entry reads like "[a 1 2 true] ".
std::string describe(const QList<MibEntry>& entries)
{
    std::string out;
    for (const MibEntry& e : entries)
        out += "[" + e.name.toStdString() + " " + e.identifier.toStdString() + " " + e.type.toStdString() + " "
               + (e.flag ? "true" : "false") + "] ";
    return out;
}

TEST(LoadMibList, LinesOfFivePartsReplaceTheList)
{
    // A line counts only if splitting at single spaces gives five parts; the fifth is not kept,
    // and the flag is false only for exactly "-1". So "d 1 2  x" has an empty fourth part and
    // gives true, "b 1 2 0 " has an empty fifth part and counts, while "a  1 2 0 x" makes six
    // parts and is ignored. A bare CR does not end a line, which leaves nine parts in that case.
    const QList<MibCase> cases{
        {"CR LF", "sysDescr 1.3.6.1.2.1.1.1 4 0 string\r\nsysUpTime 1.3.6.1.2.1.1.3 67 -1 ticks\r\n",
         {{"sysDescr", "1.3.6.1.2.1.1.1", "4", true}, {"sysUpTime", "1.3.6.1.2.1.1.3", "67", false}}},
        {"bare LF", "a 1 2 0 x\nb 3 4 -1 y", {{"a", "1", "2", true}, {"b", "3", "4", false}}},
        {"flag column", "a 1 2 1 x\nb 1 2 -10 x\nc 1 2 -1 x\nd 1 2  x",
         {{"a", "1", "2", true}, {"b", "1", "2", true}, {"c", "1", "2", false}, {"d", "1", "2", true}}},
        {"four and six parts ignored", "a 1 2 0\nb 1 2 0 x y\nc 1 2 0 z\n", {{"c", "1", "2", true}}},
        {"double space is an empty part", "a  1 2 0 x\nb 1 2 0 \n", {{"b", "1", "2", true}}},
        {"bare CR does not split", "a 1 2 0 x\rb 1 2 0 y\n", {}},
        {"UTF-8 names", "датчик 1.2 4 0 строка\n", {{QStringLiteral("датчик"), "1.2", "4", true}}},
        {"empty file", "", {}},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("miblist.txt"));
    for (const MibCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale entry must be gone after loading, even when the file yields no entries, which
        // shows that the list is replaced and not extended.
        replaceMibList({{"stale", "0", "0", true}});
        ASSERT_TRUE(writeTestFile(file, c.content));
        loadMibList(file);
        EXPECT_TRUE(sameEntries(mibList(), c.expected)) << describe(mibList());
        // Loading the same file again gives the same list, not twice as many.
        loadMibList(file);
        EXPECT_TRUE(sameEntries(mibList(), c.expected)) << describe(mibList());
    }
}

// A readable file without valid lines empties the list, but a path that cannot be read as a file
// must leave it as it was.
TEST(LoadMibList, UnreadableFileKeepsTheList)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(makeFifo(folder.filePath(QStringLiteral("pipe"))));
    const QList<MibEntry> kept{{"kept", "1.2", "4", false}};
    // Covers a missing file, a folder, a FIFO and an empty path. The FIFO also checks that
    // loadMibList does not block while waiting for a writer.
    for (const QString& path : {folder.filePath(QStringLiteral("missing.txt")), folder.path(),
                                folder.filePath(QStringLiteral("pipe")), QString()}) {
        SCOPED_TRACE(path.toStdString());
        // Puts the known list back for every path, so a fault in one round does not spill into the
        // next.
        replaceMibList(kept);
        loadMibList(path);
        EXPECT_TRUE(sameEntries(mibList(), kept)) << describe(mibList());
    }
}

// ---- translations ---------------------------------------------------------------

TEST(Translations, LoadInstallsTheCompiledInModulesAndUnloadRemovesThem)
{
    // translate returns the source text when no installed translator knows it, so the result tells
    // whether the modules are in place.
    const auto translated = [] { return QCoreApplication::translate("FileInput", "Select file"); };
    // Translators belong to the application, not to a test, so this first makes sure that no
    // earlier test left one installed.
    ASSERT_EQ(translated(), QStringLiteral("Select file"));

    loadTranslations();
    EXPECT_EQ(translated(), QStringLiteral("Выбор файла"));
    loadTranslations(); // a second call installs nothing twice
    unloadTranslations();
    // One unload is enough after two loads, so calls are not counted and callers need not pair
    // them.
    EXPECT_EQ(translated(), QStringLiteral("Select file"));
    unloadTranslations(); // nothing left to remove
    EXPECT_EQ(translated(), QStringLiteral("Select file"));
}

} // namespace
