/*
 * Runs the cfgproject harness as a child process on a temporary copy of the fixture project and
 * compares the files it leaves with the fixture. The ProjectRoundTrip class makes the copy, starts
 * the harness and does the byte comparison; a test changes the copy first where it needs other
 * input. Python peer scripts read the written YAML and UBJSON, so a reader other than the
 * project's own confirms the structure. The disabled test at the end works in-process instead: it
 * builds templates, pool and project through the models and saves them as fixture files.
 */
#include "ChildProcess.h"
#include "ProjectTestSupport.h"

#include "CopyFolder.h"
#include <models/UniqueIdPool.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <iostream>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHarness = QStringLiteral(CFGPROJECT_PATH);
const QString kPython = QStringLiteral(SCADA_PYTHON);
const QString kFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/project");
// Ends with a slash, so a script name is appended directly.
const QString kPeers = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/");

// GoogleTest makes a new object for each test, so a test may damage its copy without affecting the
// next one. The fixture folder itself is only read here.
class ProjectRoundTrip : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test works on an incomplete
    // copy.
    void SetUp() override
    {
        ASSERT_TRUE(copy.isValid());
        ASSERT_TRUE(QFileInfo(kHarness).isExecutable()) << kHarness.toStdString();
        fixtureFiles = filesBelow(kFixture);
        // Guards against a wrong or empty data folder: with an empty list the loops over
        // fixtureFiles would compare nothing and pass.
        ASSERT_TRUE(fixtureFiles.contains("configuration.qelcfg-yaml"));
        copyFolder(kFixture, copy.path());
    }

    // The copy is both input and output of the command: a save changes the files that the test
    // reads afterwards. The outcome carries the exit code, standard output and standard error.
    ProcessOutcome harness(const QString& command) const { return runProcess(kHarness, {command, copy.path()}); }

    // Every fixture file equals its copy byte for byte, and the copy has no others.
    void expectSameAsFixture(const char* what) const
    {
        // The loop below visits fixture names only, so an extra file in the copy shows up only in
        // this comparison of the lists.
        EXPECT_EQ(filesBelow(copy.path()), fixtureFiles) << what;
        for (const QString& relative : fixtureFiles) {
            const QByteArray expected = readTestFile(kFixture + QLatin1Char('/') + relative);
            const QByteArray actual = readTestFile(copy.path() + QLatin1Char('/') + relative);
            // Compared inside EXPECT_TRUE so that a failure prints at most the first 2000 bytes of
            // the copy, not two whole files.
            EXPECT_TRUE(actual == expected) << what << ": " << relative.toStdString() << " differs:\n"
                                            << actual.left(2000).toStdString();
        }
    }

    // Absolute paths of the YAML files in the copy. The project file ends in "-yaml" without a dot
    // before it, so the ".yaml" test alone would miss it.
    QStringList yamlFiles() const
    {
        QStringList out;
        for (const QString& relative : fixtureFiles) {
            if (relative.endsWith(".yaml") || relative.endsWith("-yaml"))
                out << copy.path() + QLatin1Char('/') + relative;
        }
        return out;
    }

    // One Python run covers all paths, so two results can be compared only if they come from the
    // same list in the same order. After a failed run the output is still returned, but the test
    // has already failed on the exit code.
    QByteArray canonical(const QStringList& paths) const
    {
        const ProcessOutcome r = runProcess(kPython, QStringList{kPeers + "yaml_canonical.py"} + paths);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }

    // Deleted from disk when the test object goes.
    QTemporaryDir copy;
    // Names relative to the fixture folder, listed before a test changes anything; they serve as
    // the expected content of the copy too.
    QStringList fixtureFiles;
};

} // namespace

// The other tests prove something only while the fixture holds these parts. If the fixture is
// written anew without one of them, this test fails instead of the coverage shrinking unnoticed.
TEST_F(ProjectRoundTrip, FixtureHoldsWhatTheRoundTripIsAbout)
{
    const QByteArray project = readTestFile(kFixture + "/configuration.qelcfg-yaml");
    EXPECT_TRUE(project.contains("\r\n"));
    for (const char* part : {"IEC104_s", "softPLC_s", "message_m", "logicNode", "globalDeclarations", "channel",
                             "uniqueIdPoolPath: \"pool.yaml\"", "enabled: false", "%table-master"})
        EXPECT_TRUE(project.contains(part)) << part;
    EXPECT_TRUE(fixtureFiles.contains("pool.yaml"));
    EXPECT_TRUE(fixtureFiles.contains("devices/templateOrders.yaml"));
    // filter keeps the paths that contain the text, so this asks for at least two template files
    // in the protocol folder.
    EXPECT_GE(fixtureFiles.filter("devices/modbus_m/").size(), 2);
}

// Works because the fixture is already in the writer's own form: reading and writing it must give
// the same bytes. The next test starts from changed bytes and so shows that the files really are
// written.
TEST_F(ProjectRoundTrip, ResaveWritesEveryFileByteForByte)
{
    const ProcessOutcome r = harness("resave");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectSameAsFixture("resave");
}

// The copy is rewritten in another YAML style, then saved by the harness. The result must be the
// fixture's bytes again, so the writer's form may not depend on the style of its input.
TEST_F(ProjectRoundTrip, OtherYamlStyleSavesToTheFixtureAndReadsBackTheSame)
{
    const QStringList files = yamlFiles();
    const QByteArray before = canonical(files);
    const ProcessOutcome restyled = runProcess(kPython, QStringList{kPeers + "yaml_restyle.py"} + files);
    ASSERT_EQ(restyled.exitCode, 0) << restyled.err.toStdString();
    // Without a real change of bytes the resave below would prove no more than the plain resave
    // test.
    ASSERT_NE(readTestFile(copy.path() + "/configuration.qelcfg-yaml"),
              readTestFile(kFixture + "/configuration.qelcfg-yaml"));
    const QByteArray restyledStructure = canonical(files);
    // The restyling may change the form only. If it changed the structure, a difference after the
    // save could not be put down to the harness.
    EXPECT_EQ(restyledStructure, before);

    const ProcessOutcome r = harness("resave");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectSameAsFixture("restyled resave");
    // PyYAML reads every written file to the structure of its input.
    EXPECT_EQ(canonical(files), restyledStructure);
}

// A hand edit that reads otherwise than YAML says, and still holds all its
// text: cfgproject names the file, line and column on standard error, and
// goes on (one that drops text is refused: ProjectReadWhole).
TEST_F(ProjectRoundTrip, HandEditThatReadsOtherwiseIsReportedOnStandardError)
{
    const QString path = copy.path() + "/configuration.qelcfg-yaml";
    const int line = readTestFile(path).count('\n') + 1;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The C++ literal writes a single backslash before the q. In the written line the quote is
    // column 10, C is 11, the colon 12 and the backslash 13, the column expected below.
    file.write("comment: \"C:\\qx\"\r\n");
    // Closing flushes the buffered text; the child process could otherwise read the file without
    // the new line.
    file.close();
    const ProcessOutcome r = harness("resave");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString place = QStringLiteral("[4] %1:%2:13: the escape \\q is not YAML's").arg(path).arg(line);
    EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains(place)) << place.toStdString() << "\n" << r.err.toStdString();
}

// Two runs on unchanged files must print the same bytes. Then two communication settings are
// edited in the project file, and the output must still equal that of the first run.
TEST_F(ProjectRoundTrip, RuntimeFormIsStableAndIgnoresCommunicationSettings)
{
    const ProcessOutcome first = harness("runtime-form");
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const ProcessOutcome second = harness("runtime-form");
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(first.out, second.out);

    const ExtQVariant form = yamlDocument(first.out);
    const QList<ExtQVariant>& tops = form.value("configuration").value("children").itemList;
    // The seed at the end of the file has three top entries: plc1, plc2 and global. The check also
    // keeps the loop below from passing on an empty list.
    ASSERT_GE(tops.size(), 3);
    for (const ExtQVariant& top : tops) {
        EXPECT_TRUE(top.contains("params"));
        EXPECT_FALSE(top.value("params").contains("communication")) << top.value("id").scalar.toString().toStdString();
    }
    // The project file carries the group, the runtime form does not.
    QByteArray project = readTestFile(copy.path() + "/configuration.qelcfg-yaml");
    // replace does nothing when the text is absent. Without these two checks the edit could be
    // empty, and the equal output at the end would prove nothing.
    ASSERT_TRUE(project.contains("configFtpUser: scada"));
    ASSERT_TRUE(project.contains("tagSyncPort: 10001"));
    project.replace("configFtpUser: scada", "configFtpUser: somebody");
    project.replace("tagSyncPort: 10001", "tagSyncPort: 10501");
    ASSERT_TRUE(writeTestFile(copy.path() + "/configuration.qelcfg-yaml", project));
    const ProcessOutcome edited = harness("runtime-form");
    ASSERT_EQ(edited.exitCode, 0) << edited.err.toStdString();
    EXPECT_EQ(edited.out, first.out);
    // The form leaves the project files alone.
    EXPECT_EQ(readTestFile(copy.path() + "/pool.yaml"), readTestFile(kFixture + "/pool.yaml"));
}

// Converts the pool to UBJSON, points the project at it and resaves. The Python reader then turns
// the written file into JSON, which is compared with the YAML pool still held in memory.
TEST_F(ProjectRoundTrip, BinaryPoolFileReadsAsTheSamePool)
{
    ExtQVariant pool;
    ASSERT_TRUE(pool.load(copy.path() + "/pool.yaml"));
    ASSERT_TRUE(pool.save(copy.path() + "/pool.ubjson"));
    // With the YAML file gone the harness can take the entries only from the binary one. The check
    // after the resave makes sure that the YAML file does not come back.
    ASSERT_TRUE(QFile::remove(copy.path() + "/pool.yaml"));
    QByteArray project = readTestFile(copy.path() + "/configuration.qelcfg-yaml");
    // Shows that the text to replace is there; otherwise the project would go on naming the
    // deleted file.
    ASSERT_TRUE(project.contains("uniqueIdPoolPath: \"pool.yaml\""));
    project.replace("uniqueIdPoolPath: \"pool.yaml\"", "uniqueIdPoolPath: \"pool.ubjson\"");
    ASSERT_TRUE(writeTestFile(copy.path() + "/configuration.qelcfg-yaml", project));

    const ProcessOutcome r = harness("resave");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(copy.path() + "/pool.yaml"));
    const ProcessOutcome read = runProcess(kPython, {kPeers + "ubjson_reader.py", copy.path() + "/pool.ubjson"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // Members in the pool's own order.
    EXPECT_TRUE(read.out.startsWith("{\"tagList\": ")) << read.out.toStdString();
    const QJsonDocument peer = QJsonDocument::fromJson(read.out);
    ASSERT_TRUE(peer.isObject()) << read.out.toStdString();
    // The same entries and counters as the YAML pool it came from.
    const auto numbers = [](const QVariantList& list) {
        // Reduces a list to pairs of id and number in file order, for example the id ending in
        // "#trip" with 3. toInt evens out the number types that the JSON and YAML readers may
        // deliver, and a changed order counts as a difference.
        QList<QPair<QString, int>> out;
        for (const QVariant& entry : list)
            out.append({entry.toMap().value("id").toString(), entry.toMap().value("unique").toInt()});
        return out;
    };
    const QVariantMap fromPeer = peer.object().toVariantMap();
    const QVariantMap fromYaml = pool.toVariant().toMap();
    for (const char* list : {"tagList", "messageList"})
        EXPECT_EQ(numbers(fromPeer.value(list).toList()), numbers(fromYaml.value(list).toList())) << list;
    for (const char* counter : {"uniqueAutoIncrementTag", "uniqueAutoIncrementMessage"})
        EXPECT_EQ(fromPeer.value(counter).toInt(), fromYaml.value(counter).toInt()) << counter;
    // A missing member reads as an empty list on both sides and would compare equal, so the list
    // must hold something.
    EXPECT_GT(pool.value("tagList").itemList.size(), 0);
}

TEST_F(ProjectRoundTrip, HarnessReportsUsageAndBadProjects)
{
    // Four wrong calls: no argument, a command without a folder, an unknown command, and a folder
    // that does not exist.
    EXPECT_EQ(runProcess(kHarness, {}).exitCode, 1);
    EXPECT_EQ(runProcess(kHarness, {"resave"}).exitCode, 1);
    EXPECT_EQ(runProcess(kHarness, {"rewrite", copy.path()}).exitCode, 1);
    EXPECT_EQ(runProcess(kHarness, {"resave", copy.path() + "/missing"}).exitCode, 1);

    // A project that does not open says why.
    const QString project = copy.path() + "/configuration.qelcfg-yaml";
    const QByteArray fixture = readTestFile(project);
    // The text holds a NUL, so its length is given: 15 bytes for the first line and 15 for the
    // second, NUL and line break included. Without the length the array would end before the NUL.
    const std::pair<QByteArray, const char*> unreadable[] = {
        {QByteArray("configuration:\n  children: [\0\n", 30), "line 2, column 1: NUL byte in a text document"},
    };
    for (const auto& u : unreadable) {
        ASSERT_TRUE(writeTestFile(project, u.first));
        const ProcessOutcome bad = harness("resave");
        EXPECT_EQ(bad.exitCode, 1);
        EXPECT_TRUE(bad.err.contains("cannot read " + project.toUtf8() + ": ")) << bad.err.toStdString();
        EXPECT_TRUE(bad.err.contains(u.second)) << bad.err.toStdString();
    }
    QFile::remove(project);
    EXPECT_TRUE(harness("resave").err.contains("cannot read " + project.toUtf8() + ": no such file"));
    // Puts the good project back, so that the duplicate id below is the only thing wrong with it.
    ASSERT_TRUE(writeTestFile(project, fixture));

    // A duplicate controller refuses the save and leaves the file.
    QByteArray duplicate = readTestFile(project);
    duplicate.replace("id: plc2", "id: plc1");
    ASSERT_TRUE(writeTestFile(project, duplicate));
    const ProcessOutcome r = harness("resave");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Duplicate PLC Id:plc1")) << r.err.toStdString();
    // Compared with the edited text, not with the fixture, since the test itself changed the file.
    EXPECT_EQ(readTestFile(project), duplicate);
}

// A template that cannot be read leaves its devices without its rows: no
// save may write the project (or the pool) without them.
TEST_F(ProjectRoundTrip, UnreadableTemplateRefusesEverySaveAndLeavesEveryFile)
{
    const QString meter = copy.path() + "/devices/modbus_m/meter.yaml";
    // Valid template text with a NUL added at the end. The explicit length is needed because a
    // plain C string would stop at the NUL.
    const QByteArray broken = readTestFile(meter) + QByteArray("x: \0\n", 6);
    for (const char* command : {"resave", "open-save"}) {
        SCOPED_TRACE(command);
        copyFolder(kFixture, copy.path());
        ASSERT_TRUE(writeTestFile(meter, broken));
        const ProcessOutcome r = harness(QString::fromLatin1(command));
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("could not be read at loading; saving would drop the rows of its devices"))
            << r.err.toStdString();
        for (const QString& relative : fixtureFiles) {
            // The template was changed on purpose, so it is compared with its broken text after
            // the loop.
            if (relative == QLatin1String("devices/modbus_m/meter.yaml"))
                continue;
            EXPECT_TRUE(readTestFile(copy.path() + QLatin1Char('/') + relative)
                        == readTestFile(kFixture + QLatin1Char('/') + relative))
                << relative.toStdString();
        }
        EXPECT_EQ(readTestFile(meter), broken);
    }
}

// A template file that cannot be written fails the whole save: no file of
// the project is replaced (each keeps its bytes and its inode) and no
// temporary file stays.
TEST_F(ProjectRoundTrip, UnwritableTemplateReplacesNoFileOfTheSave)
{
    // One way to make a single template path unwritable, with the reason expected on standard
    // error.
    struct Case
    {
        const char* name;
        const char* blocked; // made a folder, or mounted read-only
        bool readOnlyMount;
        const char* reason;
    };
    // In the first case a folder stands where the order file must be written. In the second the
    // file system refuses every write in the protocol folder.
    const Case cases[] = {
        {"order file is a folder", "devices/templateOrders.yaml", false, "Filename refers to a directory"},
        {"read-only protocol folder", "devices/modbus_m", true, "is not writable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mounting needs root, and root ignores permission bits, so a chmod could not replace the
        // read-only mount. continue skips this case only; GTEST_SKIP would end the whole test.
        if (c.readOnlyMount && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << std::endl;
            continue;
        }
        // The first case leaves a folder in place of a file, so the copy is built from nothing.
        // removeRecursively deletes the top folder too, hence the mkpath.
        QDir(copy.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(copy.path()));
        copyFolder(kFixture, copy.path());
        const QString blocked = copy.path() + QLatin1Char('/') + QLatin1String(c.blocked);
        QStringList expected = fixtureFiles;
        if (!c.readOnlyMount) {
            // mkpath cannot make a folder where a file of that name stands, so the file goes
            // first. Its name also leaves the expected list, which holds files only.
            ASSERT_TRUE(QFile::remove(blocked));
            ASSERT_TRUE(QDir().mkpath(blocked));
            expected.removeAll(QLatin1String(c.blocked));
        }
        // A file replaced by renaming a new one over it gets another inode even if its bytes are
        // equal. The byte comparison alone would not notice that.
        QMap<QString, ino_t> inodes;
        for (const QString& relative : qAsConst(expected)) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(copy.path() + QLatin1Char('/') + relative).constData(), &info), 0);
            inodes.insert(relative, info.st_ino);
        }
        // unshare -m gives the command its own mount namespace, so the read-only mount ends with
        // it and the test can still clean up. The folder is bound onto itself first, so that the
        // remount affects this folder only. In the script $1 is the blocked folder, $2 the harness
        // and $3 the project; "sh" only fills $0. exec hands the harness's exit code through, and
        // if a mount fails the harness does not start and the checks of its messages fail.
        const ProcessOutcome r = c.readOnlyMount
            ? runProcess(QStringLiteral("/usr/bin/unshare"),
                         {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                                         "exec \"$2\" resave \"$3\""),
                          QStringLiteral("sh"), blocked, kHarness, copy.path()})
            : harness(QStringLiteral("resave"));
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("no file of the project is replaced")) << r.err.toStdString();
        // A temporary file left behind would appear here as an additional name.
        EXPECT_EQ(filesBelow(copy.path()), expected);
        for (const QString& relative : qAsConst(expected)) {
            const QString path = copy.path() + QLatin1Char('/') + relative;
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            EXPECT_EQ(info.st_ino, inodes.value(relative)) << relative.toStdString() << " was replaced";
            EXPECT_TRUE(readTestFile(path) == readTestFile(kFixture + QLatin1Char('/') + relative))
                << relative.toStdString();
        }
    }
}

// Writes the fixture: the seed below goes through the models and is saved
// once, so the files are in the writer's own form. Run by hand with
// SCADA_PROJECT_FIXTURE_OUT set to an empty folder.
TEST(ProjectFixture, DISABLED_Write)
{
    const QString target = QString::fromLocal8Bit(qgetenv("SCADA_PROJECT_FIXTURE_OUT"));
    if (target.isEmpty())
        GTEST_SKIP() << "SCADA_PROJECT_FIXTURE_OUT not set";
    // The manager is constructed while an empty folder is the current one, so a relative path used
    // meanwhile finds no file of the caller's. The old folder is restored before target is used,
    // because target may be relative itself.
    QTemporaryDir empty;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(empty.path());
    ConfigurationManager manager;
    QDir::setCurrent(previous);

    ASSERT_TRUE(QDir().mkpath(target + "/devices"));
    TreeModelTemplates templates(nullptr);
    // Definitions and protocols are set before the templates are loaded; the modbus_m node that
    // the new templates go under is looked up after that.
    templates.definitions = manager.itemConfigManager();
    templates.addProtocols(manager.protocolDefinitions());
    templates.loadTemplates(target + "/devices/");
    ConfigurationItem* modbusNode = templates.baseItem()->findChild("modbus_m");
    ASSERT_NE(modbusNode, nullptr);
    const struct
    {
        const char* id;
        const char* title;
        const char* table;
    } templateSeeds[] = {
        {"relay", "Relay block", "{cols: [name, datatype, adress, comment], rows: []}"},
        {"meter", "Energy meter", "{cols: [name, datatype, adress], rows: []}"},
    };
    // Paired with templateSeeds by index, and the loop below counts to 2, so a new template needs
    // an entry in both arrays and a higher limit. The cells follow the order of that template's
    // cols: four for relay, three for meter.
    const QList<QStringList> templateRows[] = {
        {{"trip", "bool", "1", "Trip"}, {"ready", "bool", "2", "Ready"}},
        {{"energy", "float", "10"}, {"power", "float", "12"}},
    };
    for (int t = 0; t < 2; ++t) {
        ConfigurationItem* item = templates.insertItem("modbus_m-template", 4, modbusNode);
        item->setValue("id", templateSeeds[t].id);
        item->setValue("title", templateSeeds[t].title);
        ExtQVariant table = yamlDocument(templateSeeds[t].table);
        for (const QStringList& row : templateRows[t]) {
            ExtQVariant cells;
            for (const QString& cell : row)
                cells.append(ExtQVariant(cell));
            table["rows"].append(cells);
        }
        // Exported only after id and title are set, so the record carries them; then just its
        // table is exchanged and the whole record is imported again.
        ExtQVariant record;
        item->exportToVariant(record, false, true, false);
        record["table-master"] = table;
        item->importFromVariant(record);
    }

    // Written before the model loads, because plc2 names this file as its pool. The entry for
    // "removed" belongs to a device that the seed below does not have, so the fixture also covers
    // a leftover entry. Both counters lie above the numbers in use: 5 over 3 for tags, 1 over 0
    // for messages.
    ASSERT_TRUE(writeTestFile(target + "/pool.yaml", R"(tagList:
  - {id: "/plc1/modbus_m/i1/dev1%table-master#trip", unique: 3}
  - {id: "/plc1/modbus_m/i1/removed%table-master#old", unique: 1}
uniqueAutoIncrementTag: 5
messageList:
  - {id: "/plc2/modbus_m/i1/dev2%table-messages#overheat", unique: 0}
uniqueAutoIncrementMessage: 1
)"));

    // The model keeps using templates, which is declared earlier and therefore destroyed later.
    TreeModelConfiguration model(nullptr, &templates);
    model.definitions = manager.itemConfigManager();
    // load gets a document, not a path, so the folder of the project has to be set separately; the
    // seed names its pool only as "pool.yaml".
    model.setProjectFolder(target);
    QString description;
    // The seed mixes devices that take their rows from the relay and meter templates with devices
    // marked "_" that carry their own tables. Table cells follow cols, so [true, door, bool, 1,
    // "Door open"] is _use, name, datatype, adress and comment. The tests above look for texts
    // from here, such as plc2, softPLC_s or "enabled: false", and have to change with them.
    ASSERT_TRUE(model.load(yamlDocument(R"(
configuration:
  children:
    - id: plc1
      title: Substation A
      plc: plc
      params:
        main: {ip: "10.0.0.1"}
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              params:
                main: {ip_i: "10.0.1.5", ip_port: 502}
              children:
                - id: dev1
                  title: Feeder relay
                  device: relay
                  params:
                    main: {address: 1}
                - id: dev2
                  device: meter
                  params:
                    main: {address: 2}
                - id: dev3
                  title: Spare cabinet
                  device: _
                  enabled: false
                  params:
                    main: {address: 3}
                  table-master:
                    cols: [_use, name, datatype, adress, comment]
                    rows:
                      - [true, door, bool, 1, "Door open"]
                      - [false, fan, bool, 2, "Not wired"]
                  table-messages:
                    cols: [name, comment]
                    rows:
                      - [intrusion, "Cabinet opened"]
        - id: IEC104_s
          protocol: IEC104_s
          children:
            - id: i1
              children:
                - id: d1
                  table-slave:
                    cols: [_use, _conf, name, adress1]
                    rows:
                      - [true, "/plc1/modbus_m/i1/dev1%table-master", trip, 100]
                      - [true, "/plc1/modbus_m/i1/dev3", door, 101]
        - id: softPLC_s
          protocol: softPLC_s
          children:
            - id: i1
              children:
                - id: s1
                  table-soft:
                    cols: [_use, name, datatype, comment]
                    rows:
                      - [true, alarm_sum, bool, "Any alarm"]
        - id: message_m
          protocol: message_m
          children:
            - id: i1
              children:
                - id: msg1
        - id: n1
          title: Interlocks
          protocol: logicNode
          script:
            text: "alarm_sum := trip OR door;\r\n"
          table-soft:
            cols: [_use, name, datatype]
            rows:
              - [true, interlock, bool]
    - id: plc2
      title: Substation B
      plc: plc
      params:
        extraParams: {uniqueIdPoolPath: "pool.yaml"}
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: dev1
                  device: relay
                - id: dev2
                  device: _
                  table-master:
                    cols: [name, datatype, adress]
                    rows:
                      - [temperature, float, 20]
                  table-messages:
                    cols: [name, comment]
                    rows:
                      - [overheat, "Cabinet overheat"]
    - id: global
      plc: globalDeclarations
      children:
        - id: channel1
          protocol: channel
          params:
            main: {port: 10091}
PrjDesc: Round trip fixture
)"),
                           description, true, {}));
    ASSERT_TRUE(model.saveToFile(target + "/configuration.qelcfg-yaml", description));
    // Answers false to a question about deleting, so the save runs without a user.
    templates.setDeletionConfirmation([](const QString&, const QStringList&) { return false; });
    ASSERT_TRUE(templates.save());
}
