/*
 * Runs the export of one controller in two ways and inspects the folder it leaves. The in-process
 * tests drive the shared ConfigurationManager on a temporary copy of the fixture project and
 * collect its Message signal; the harness tests start the project tool as a child process, after
 * compiling the fixture scripts into that copy. Both keep the project and the export folder side
 * by side under one temporary root, so leftovers next to the export show up in a listing. Results
 * are judged by file listings, by a typed text form of the UBJSON documents, and by folder
 * snapshots taken before and after a failing export. Two smaller groups call RuntimeExport
 * directly, without a project on disk.
 */
#include "ChildProcess.h"
#include "CopyFolder.h"
#include "ShippedManager.h"
#include "UbjsonPeer.h"

#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigField.h>
#include <export/ControllerDocuments.h>
#include <export/RuntimeExport.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>
#include <scripts/ScriptHolder.h>

#include <ExtQVariant.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QVector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <memory>

namespace {

using T = TreeItemConfig;

// Both fixtures that use this folder copy it into their temporary root first, so items, scripts
// and the configuration file can be changed without touching the source tree.
const QString kProject = QStringLiteral(SCADA_TEST_DATA_DIR "/export/project");
const QString kHarness = QStringLiteral(CFGPROJECT_PATH);
const QString kPython = QStringLiteral(SCADA_PYTHON);
const QString kChecker = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/export_check.py");
const QString kCompiler = QStringLiteral(SCRIPTFE_PATH);

// The fixture's logic-node script and its two library scripts, which name
// each other; each compiles on its own.
const struct
{
    // Stem of the source file handed to the compiler, and so of the module: libA gives
    // DOF_libA.ubjson and DOF_libA.yaml. A script that belongs to an item is named by the item's
    // path without its slashes, so /plc1/n1 becomes plc1n1.
    const char* name;
    const char* text;
} kFixtureScripts[] = {
    {"plc1n1", "PROGRAM main\nVAR x : int32; END_VAR\nx := x + 1;\nEND_PROGRAM\n"},
    {"libA", "FUNCTION fa : int32\nVAR_INPUT\n    x : int32;\nEND_VAR\nResult := x * 2;\nEND_FUNCTION\n"},
    {"libB", "FUNCTION fb : int32\nVAR_INPUT\n    x : int32;\nEND_VAR\nResult := x + 1;\nEND_FUNCTION\n"},
};

// Renders a document as one line in which each value carries a type mark, for example
// client_port=I:10101 or is_main=T, with Z for null. A comparison therefore also catches a number
// written as a string or members in another order. A read error is only an EXPECT, because ASSERT
// cannot be used in a function that returns a value; the caller goes on with whatever text
// results.
std::string typedText(const QString& path)
{
    QString error;
    const QJsonValue typed = UbjsonPeer::readFile(path, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return UbjsonPeer::text(typed).toStdString();
}

// One emission of the manager's Message signal. In the tests below severity 3 comes with a failed
// export and 6 with the report of a finished one.
struct Reported
{
    QString text;
    QString extra;
    int severity;
};

// Exports inside the test process. The manager is static and lives on between tests, so whatever a
// test attaches to it has to be taken off again.
class RuntimeExportRun : public ShippedManagerTest
{
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can rely on
    // an open project. The final clear drops what opening the project and disabling the items
    // reported, which lets tests count messages from zero.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        project = root.filePath(QStringLiteral("project"));
        out = root.filePath(QStringLiteral("out"));
        copyFolder(kProject, project);
        // The lambda writes into this test object, while the manager outlives it. Without the
        // disconnect in TearDown, a message sent during a later test would reach a destroyed
        // object.
        connection = QObject::connect(manager, &ConfigurationManager::Message,
                                      [this](const QString& text, const QString& extra, int severity) {
                                          messages.append({text, extra, severity});
                                      });
        ASSERT_TRUE(manager->openConfig(project));
        // Generated scripts need the script toolchain, which only the
        // harness below has.
        ConfigurationItem* soft = item(QStringLiteral("/plc1/softPLC_s/i1/s1"));
        ASSERT_NE(soft, nullptr);
        // With the two script items disabled, the export has no softPLC_s document and no such
        // entry in core. The exact lists in the tests below depend on this.
        soft->setEnabled(false);
        // So do the logic node's compiled modules.
        ConfigurationItem* node = item(QStringLiteral("/plc1/n1"));
        ASSERT_NE(node, nullptr);
        node->setEnabled(false);
        messages.clear();
    }

    void TearDown() override { QObject::disconnect(connection); }

    ConfigurationItem* item(const QString& path) const
    {
        return manager->configurationModel()->baseItem()->findByPath(path);
    }

    // Joins severity and text for failure output, such as "3|Empty plc IP: ghost". The extra part
    // is left out.
    QStringList texts() const
    {
        QStringList list;
        for (const Reported& m : messages)
            list << QStringLiteral("%1|%2").arg(m.severity).arg(m.text);
        return list;
    }

    // Deletes itself with all its content when the test object goes. Tests that list this folder
    // expect just "out" and "project" in it, so helper files do not belong here in those tests.
    QTemporaryDir root;
    QString project;
    QString out;
    QMetaObject::Connection connection;
    QList<Reported> messages;
};

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// plain 0600 also proves that none of those three is set. A failing stat gives -1, which equals no
// mode.
int modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST_F(RuntimeExportRun, WritesTheDocumentsOwnerOnly)
{
    ConfigurationItem* plc1 = item(QStringLiteral("/plc1"));
    ASSERT_NE(plc1, nullptr);
    ASSERT_TRUE(manager->exportConfiguration(out, plc1, RuntimeExportOption::ReportDone)) << texts().join('\n').toStdString();
    // The list is exact, so an additional file fails as well. QDir::Name without IgnoreCase sorts
    // capitals first, which puts IEC61850_s ahead of analogInp_m. The archive and state.ubjson
    // have no YAML twin.
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              (QStringList{"IEC61850_s.ubjson", "IEC61850_s.yaml", "analogInp_m.ubjson", "analogInp_m.yaml",
                           "archiver_s.ubjson", "archiver_s.yaml", "configuration.zip", "core.ubjson", "core.yaml",
                           "message_m.ubjson", "message_m.yaml", "reserv_proto.ubjson", "reserv_proto.yaml",
                           "state.ubjson", "tag_sync.ubjson", "tag_sync.yaml"}));
    EXPECT_EQ(modeOf(out), 0700);
    for (const QFileInfo& file : QDir(out).entryInfoList(QDir::Files))
        EXPECT_EQ(modeOf(file.filePath()), 0600) << file.fileName().toStdString();
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/state.ubjson")).size(), 0);
    // Nothing is left beside the folder.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"out", "project"}));

    const std::string core = typedText(out + QStringLiteral("/core.ubjson"));
    // Compares what precedes the tags. If ",tags=" were absent, find would return npos, substr
    // would yield the whole text, and the comparison would fail showing all of it. The order of
    // the modules counts too: reserv_proto and tag_sync come last.
    EXPECT_EQ(core.substr(0, core.find(",tags=")),
              "o{modules=a[o{name=s:analogInp_m},o{name=s:archiver_s},o{name=s:IEC61850_s},o{name=s:message_m},"
              "o{name=s:reserv_proto},o{name=s:tag_sync}]");
    EXPECT_EQ(typedText(out + QStringLiteral("/tag_sync.ubjson")),
              "o{params=o{client_ip=s:127.0.0.2,min_stratum=I:4,client_port=I:10101,server_port=I:10101,"
              "debug_protocol_port=I:0}}");
    // Cut before crc_conf, so this test does not pin that value, while the members in front of it
    // are fixed in content and order.
    const std::string reserve = typedText(out + QStringLiteral("/reserv_proto.ubjson"));
    EXPECT_EQ(reserve.substr(0, reserve.find(",crc_conf=")),
              "o{params=o{client_ip=s:127.0.0.2,crc_check=T,client_port=I:10100,server_port=I:10100,is_main=T,"
              "debug_protocol_port=I:0");
    // Without debug journals every protocol document has port 0.
    const std::string analog = typedText(out + QStringLiteral("/analogInp_m.ubjson"));
    EXPECT_NE(analog.find("debug_protocol_port=I:0"), std::string::npos) << analog;
    EXPECT_EQ(analog.find("7001"), std::string::npos) << analog;
    // The partner address and the message port reach the message devices.
    const std::string message = typedText(out + QStringLiteral("/message_m.ubjson"));
    EXPECT_NE(message.find("client_ip=s:127.0.0.2,client_port=I:10002,server_port=I:10002,additionalMessageClients=Z"),
              std::string::npos)
        << message;

    // The success report has to be the last message. It is expected here because the export was
    // called with ReportDone; OptionBits shows that it stays away without that bit.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().text, QStringLiteral("Configuration from PLC '/plc1' successfully exported to '%1'.").arg(out));
    EXPECT_EQ(messages.last().severity, 6);
}

TEST_F(RuntimeExportRun, OptionBits)
{
    const struct
    {
        quint32 options;
        bool marker;
        bool state;
        bool reported;
        const char* partner;
        // The typed text form of the boolean, T or F, not a word.
        const char* isMain;
    } cases[] = {
        {0, false, true, false, "127.0.0.2", "T"},
        {1, true, true, false, "127.0.0.2", "T"},
        {2, false, true, false, "127.0.0.1", "F"},
        {4, false, true, true, "127.0.0.2", "T"},
        {8, false, false, false, "127.0.0.2", "T"},
        {15, true, false, true, "127.0.0.1", "F"},
    };
    ConfigurationItem* plc1 = item(QStringLiteral("/plc1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // A folder per row, out0 to out15, so a need_update or state.ubjson from an earlier row
        // cannot pass for this row's result.
        const QString folder = root.filePath(QStringLiteral("out%1").arg(c.options));
        messages.clear();
        ASSERT_TRUE(manager->exportConfiguration(folder, plc1, c.options)) << texts().join('\n').toStdString();
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/need_update")), c.marker);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/state.ubjson")), c.state);
        bool reported = false;
        for (const Reported& m : messages)
            reported = reported || m.text.startsWith(QStringLiteral("Configuration from PLC"));
        EXPECT_EQ(reported, c.reported);
        const std::string reserve = typedText(folder + QStringLiteral("/reserv_proto.ubjson"));
        EXPECT_NE(reserve.find(std::string("client_ip=s:") + c.partner + ","), std::string::npos) << reserve;
        EXPECT_NE(reserve.find(std::string("is_main=") + c.isMain + ","), std::string::npos) << reserve;
        EXPECT_NE(typedText(folder + QStringLiteral("/message_m.ubjson")).find(std::string("client_ip=s:") + c.partner),
                  std::string::npos);
    }
}

TEST_F(RuntimeExportRun, ReplacesOnlyTheFilesOfAnEarlierExport)
{
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/sub")));
    // The names cover each treatment. old.ubjson and DOF_gone.yaml are not written by this export
    // and must vanish, configuration.zip and state.ubjson must be rewritten, and need_update must
    // go because option 0 does not ask for it. keep.txt and the file in the subfolder are not the
    // export's own and must stay, although inner.ubjson has a document's suffix.
    for (const char* name : {"old.ubjson", "DOF_gone.yaml", "configuration.zip", "state.ubjson", "need_update",
                             "keep.txt", "sub/inner.ubjson"})
        ASSERT_TRUE(writeTestFile(out + QLatin1Char('/') + QLatin1String(name), "stale"));
    // With a trailing separator as well.
    ASSERT_TRUE(manager->exportConfiguration(out + QLatin1Char('/'), item(QStringLiteral("/plc1")), 0));
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(files.contains(QStringLiteral("old.ubjson")));
    EXPECT_FALSE(files.contains(QStringLiteral("DOF_gone.yaml")));
    // A stale update request is not uploaded again.
    EXPECT_FALSE(files.contains(QStringLiteral("need_update")));
    EXPECT_EQ(readTestFile(out + QStringLiteral("/keep.txt")), "stale");
    EXPECT_EQ(readTestFile(out + QStringLiteral("/sub/inner.ubjson")), "stale");
    // The stale content had five bytes, so size 0 proves that the file was written anew and not
    // just kept.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/state.ubjson")).size(), 0);
    EXPECT_NE(readTestFile(out + QStringLiteral("/configuration.zip")), "stale");
    EXPECT_TRUE(files.contains(QStringLiteral("core.ubjson")));
}

TEST_F(RuntimeExportRun, SeparatorMakesNoDifference)
{
    ConfigurationItem* plc1 = item(QStringLiteral("/plc1"));
    const QString other = root.filePath(QStringLiteral("other"));
    ASSERT_TRUE(manager->exportConfiguration(out, plc1, 0));
    ASSERT_TRUE(manager->exportConfiguration(other + QStringLiteral("//"), plc1, 0));
    // Compares names and bytes, so it also needs two exports in a row to produce identical files,
    // the packed configuration included.
    EXPECT_EQ(folderSnapshot(out), folderSnapshot(other));
}

TEST_F(RuntimeExportRun, FailedExportLeavesThePreviousOneByteIdentical)
{
    ConfigurationItem* plc1 = item(QStringLiteral("/plc1"));
    // Keeps tag_sync.ubjson out of the first export, which leaves that name free to be taken by a
    // folder further down.
    plc1->paramsModel()->setValue(QStringLiteral("tagSyncEnabled"), false);
    // Option 1 puts need_update into the folder. The failing exports below do not set that bit, so
    // the snapshot would also reveal an export that had removed the marker before it failed.
    ASSERT_TRUE(manager->exportConfiguration(out, plc1, 1));
    ASSERT_TRUE(writeTestFile(out + QStringLiteral("/keep.txt"), "mine"));
    const QMap<QString, QByteArray> before = folderSnapshot(out);
    ASSERT_FALSE(before.contains(QStringLiteral("tag_sync.ubjson")));

    // A channel whose receiver has no address.
    ConfigurationItem* channel = item(QStringLiteral("/global/channel1"));
    ASSERT_NE(channel, nullptr);
    channel->paramsModel()->setValue(QStringLiteral("plc_reciever"), QStringLiteral("ghost"));
    messages.clear();
    EXPECT_FALSE(manager->exportConfiguration(out, plc1, 0));
    // Exactly one message: the failure is reported once, with no follow-up text behind it.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).text, QStringLiteral("Empty plc IP: ghost"));
    EXPECT_EQ(messages.at(0).severity, 3);
    EXPECT_EQ(folderSnapshot(out), before);
    // Puts the valid receiver back, so that the second failure can only come from the blocked file
    // name.
    channel->paramsModel()->setValue(QStringLiteral("plc_reciever"), QStringLiteral("plc2"));

    // A file that cannot be put in place: a folder holds its name.
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/tag_sync.ubjson")));
    plc1->paramsModel()->setValue(QStringLiteral("tagSyncEnabled"), true);
    // This failure happens when files are being put in place, not while the documents are built,
    // so whatever was already moved or removed has to be restored. Option 8 writes no
    // state.ubjson, so the old one must survive too. The comparison after it relies on
    // folderSnapshot not counting the empty blocking folder.
    EXPECT_FALSE(manager->exportConfiguration(out, plc1, 8));
    EXPECT_EQ(folderSnapshot(out), before);
    // Hidden entries are listed as well, so any working or backup folder that the failed run left
    // beside the export would show.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"out", "project"}));
}

// A failed export says why, and the manager keeps that reason for the
// caller's own failure text.
TEST_F(RuntimeExportRun, FailureNamesItsReason)
{
    ConfigurationItem* plc1 = item(QStringLiteral("/plc1"));
    const struct
    {
        const char* name;
        const char* blocked; // below out; "" blocks out itself with a file
        // Fragments that must all occur in the last message. The source path of a failed move lies
        // in a folder whose name the test does not know, so the text is checked around it. The
        // first fragment of the first row is a complete message, because it is also looked for in
        // the tool's error output.
        QStringList reason;
    } cases[] = {
        {"a file where the folder goes", "",
         {QStringLiteral("Cannot create the export folder '%1': a file of that name is in the way.").arg(out)}},
        {"a folder where a document goes", "core.ubjson",
         {QStringLiteral("Cannot move '"), QStringLiteral("/core.ubjson' to '%1/core.ubjson': ").arg(out),
          QStringLiteral("Destination file exists")}},
        {"a folder where the state file goes", "state.ubjson",
         {QStringLiteral("/state.ubjson' to '%1/state.ubjson': ").arg(out), QStringLiteral("Destination file exists")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both removals are needed because the row before may have left a plain file or a folder
        // under this name. The one that does not apply has no effect.
        QDir(out).removeRecursively();
        QFile::remove(out);
        if (*c.blocked) {
            // Creates the export folder together with the blocking folder in it, so only the one
            // name is taken and the other documents could be placed.
            ASSERT_TRUE(QDir().mkpath(out + QLatin1Char('/') + QLatin1String(c.blocked)));
        } else {
            ASSERT_TRUE(writeTestFile(out, "not a folder"));
        }
        messages.clear();
        EXPECT_FALSE(manager->exportConfiguration(out, plc1, 0));
        ASSERT_FALSE(messages.isEmpty());
        const Reported& last = messages.last();
        EXPECT_EQ(last.severity, 3);
        for (const QString& part : c.reason)
            EXPECT_TRUE(last.text.contains(part)) << last.text.toStdString();
        EXPECT_EQ(manager->exportFailure(), last.text);
        // Done for the first row only, while the plain file still stands where the folder should
        // go, so the separate process runs into the same obstacle.
        if (!*c.blocked) {
            // The command line tool puts the reason after its own failure line.
            const ProcessOutcome r = runProcess(kHarness, {QStringLiteral("export"), project, QStringLiteral("/plc1"),
                                                           out, QStringLiteral("0")});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains("cfgproject: the export of /plc1 failed: " + c.reason.first().toUtf8()))
                << r.err.toStdString();
        }
    }
    QDir(out).removeRecursively();
    ASSERT_TRUE(manager->exportConfiguration(out, plc1, 0)) << texts().join('\n').toStdString();
    // A successful export clears the reason kept from the failures before it, so a caller does not
    // read an outdated one.
    EXPECT_TRUE(manager->exportFailure().isEmpty());
}

// A written script must bring its compiled module along; a record without
// a script text copies what is there and says nothing.
TEST_F(RuntimeExportRun, WrittenScriptWithoutItsModuleFailsTheExport)
{
    ConfigurationItem* plc1 = item(QStringLiteral("/plc1"));
    ASSERT_TRUE(manager->exportConfiguration(out, plc1, 1));
    const QMap<QString, QByteArray> before = folderSnapshot(out);

    ConfigurationItem* device = item(QStringLiteral("/plc1/analogInp_m/i1/dev1"));
    ASSERT_NE(device, nullptr);
    const std::shared_ptr<ScriptHolder> script = device->script();
    ASSERT_TRUE(script);
    // The text is set on the open item only. From here on the device counts as having a written
    // script, and each export of plc1 demands its module.
    script->setText(QStringLiteral("PROGRAM p\nEND_PROGRAM"));
    // The module name is the item path without slashes: /plc1/analogInp_m/i1/dev1 becomes
    // plc1analogInp_mi1dev1.
    const QString dof = project + QStringLiteral("/scripts/DOF/DOF_plc1analogInp_mi1dev1");
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/scripts/DOF")));
    const struct
    {
        // Suffix of the one half that exists, or empty for none. A module is a pair of files, so
        // either half alone is refused with the same message as no module at all.
        const char* present;
    } cases[] = {{""}, {".yaml"}, {".ubjson"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.present);
        // Removes both halves, since the row before leaves its file behind and would otherwise
        // complete the pair.
        QFile::remove(dof + QStringLiteral(".ubjson"));
        QFile::remove(dof + QStringLiteral(".yaml"));
        if (*c.present) {
            ASSERT_TRUE(writeTestFile(dof + QLatin1String(c.present), "module"));
        }
        messages.clear();
        EXPECT_FALSE(manager->exportConfiguration(out, plc1, 0));
        ASSERT_EQ(messages.size(), 1) << texts().join('\n').toStdString();
        EXPECT_EQ(messages.at(0).text, QStringLiteral("Compiled module plc1analogInp_mi1dev1 not found."));
        EXPECT_EQ(messages.at(0).severity, 3);
        EXPECT_EQ(folderSnapshot(out), before);
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"out", "project"}));
    }

    // With both halves the module goes along.
    ASSERT_TRUE(writeTestFile(dof + QStringLiteral(".ubjson"), "module"));
    ASSERT_TRUE(writeTestFile(dof + QStringLiteral(".yaml"), "module: 1"));
    ASSERT_TRUE(manager->exportConfiguration(out, plc1, 0)) << texts().join('\n').toStdString();
    // The halves hold placeholder text that is not a real module, so this also shows that the
    // export copies module files as they are and does not parse them.
    EXPECT_EQ(readTestFile(out + QStringLiteral("/DOF_plc1analogInp_mi1dev1.ubjson")), "module");
    EXPECT_EQ(readTestFile(out + QStringLiteral("/DOF_plc1analogInp_mi1dev1.yaml")), "module: 1");
    // The device script alone brings a softPLC_s document into the export, although the soft PLC
    // script and the logic node are disabled.
    EXPECT_NE(typedText(out + QStringLiteral("/softPLC_s.ubjson")).find("plc1analogInp_mi1dev1"), std::string::npos);
}

// Global because a Qt message handler is a plain function pointer and cannot capture the test's
// own list.
std::shared_ptr<QStringList> debugLines;

void collectDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines->append(text);
}

TEST_F(RuntimeExportRun, NoLineOrMessageCarriesAParameterValue)
{
    // Must be set before the handler is installed, as the handler dereferences it on the first
    // line it gets.
    debugLines = std::make_shared<QStringList>();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    ConfigurationItem* plc1 = item(QStringLiteral("/plc1"));
    // The result is kept and checked only after the old handler is back. An ASSERT in between
    // would leave the test early with collectDebug still installed for the tests that follow.
    const bool exported = manager->exportConfiguration(out, plc1, 15);
    // A receiver that is no known controller makes the second export fail, so the lines and
    // messages of the failing path are searched too.
    item(QStringLiteral("/global/channel1"))->paramsModel()->setValue(QStringLiteral("plc_reciever"), QStringLiteral("x"));
    const bool failed = manager->exportConfiguration(out, plc1, 15);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(exported);
    EXPECT_FALSE(failed);
    // Without this, the loop below would pass without having looked at anything.
    ASSERT_FALSE(debugLines->isEmpty());
    for (const QString& line : *debugLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
        // This is the partner address that the exported documents do contain, so the export has
        // handled it and must still keep it out of its output lines.
        EXPECT_FALSE(line.contains(QStringLiteral("127.0.0.2"))) << line.toStdString();
    }
    for (const Reported& m : messages) {
        EXPECT_FALSE(m.text.contains(QStringLiteral("s3cret")) || m.extra.contains(QStringLiteral("s3cret")));
        EXPECT_FALSE(m.text.contains(QStringLiteral("127.0.0.2")) || m.extra.contains(QStringLiteral("127.0.0.2")));
    }
}


// Controllers that redirect their messages: the shipped controller declares
// no such parameter, a project's own definition may.
class AdditionalMessageClients : public ShippedManagerTest
{
protected:
    // Takes the place of any suite setup in the base class, hence its own call to loadShipped. The
    // definitions are shared by the suite, so the field is appended here once and not before each
    // test.
    static void SetUpTestSuite()
    {
        loadShipped();
        TreeItemConfig* plc = manager->itemConfigManager()->configFor(T::KindController, QStringLiteral("plc"));
        ASSERT_TRUE(plc && plc->paramsDefinition);
        TreeItemConfigField field;
        field.id = QStringLiteral("redirectMessagesPLC");
        field.type = QStringLiteral("string");
        field.group = QStringLiteral("communication");
        plc->paramsDefinition->appendField(field);
    }

    // The model is built from null arguments, so the definitions have to be set before
    // controller() inserts its first item.
    void SetUp() override { model.definitions = manager->itemConfigManager(); }

    // Adds a controller at the end, so the order of calls is the child order the result must
    // follow. In the expected text ip appears as client_ip, messagesPort as client_port, and the
    // fixed reservedIP as client_ip_resv.
    ConfigurationItem* controller(const char* id, const char* redirect, const char* ip, int port)
    {
        ConfigurationItem* plc = model.insertItem(QStringLiteral("plc"), T::KindController, nullptr);
        plc->setValue(QStringLiteral("id"), QString::fromLatin1(id));
        ParamsModel* params = plc->paramsModel();
        params->setValue(QStringLiteral("redirectMessagesPLC"), QString::fromLatin1(redirect));
        params->setValue(QStringLiteral("ip"), QString::fromLatin1(ip));
        params->setValue(QStringLiteral("reservedIP"), QStringLiteral("0.0.0.0"));
        params->setValue(QStringLiteral("messagesPort"), port);
        return plc;
    }

    // Sends the value through a UBJSON round trip, so the comparison sees the types as they would
    // be written. No clients at all gives null, shown as Z, and not an empty array.
    std::string clients(ConfigurationItem* plc)
    {
        QString error;
        const QJsonValue typed = UbjsonPeer::roundTrip(RuntimeExport::additionalMessageClients(plc), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return UbjsonPeer::text(typed).toStdString();
    }

    // One model for each test object, so controllers from one test do not appear as clients in
    // another.
    TreeModelConfiguration model{nullptr, nullptr, nullptr};
};

TEST_F(AdditionalMessageClients, OtherControllersNamingThisOneInChildOrder)
{
    ConfigurationItem* plc1 = controller("plc1", "", "127.0.0.1", 10002);
    controller("plc2", "plc1", "127.0.0.3", 10003);
    // Compared exactly: another letter case names another controller.
    controller("plc3", "PLC1", "127.0.0.4", 10004);
    controller("plc4", "plc1", "127.0.0.5", 10005);
    // Naming itself adds nothing.
    ConfigurationItem* self = controller("plc5", "plc5", "127.0.0.6", 10006);
    // Of the four other controllers, plc2 and plc4 name plc1 exactly and are listed in that order;
    // plc3 differs in letter case and plc5 names itself.
    EXPECT_EQ(clients(plc1), "a[o{client_ip=s:127.0.0.3,client_ip_resv=s:0.0.0.0,client_port=I:10003},"
                             "o{client_ip=s:127.0.0.5,client_ip_resv=s:0.0.0.0,client_port=I:10005}]");
    EXPECT_EQ(clients(self), "Z");
}

TEST(RuntimeExportParams, MergeKeepsPlacesAndTakesLaterValues)
{
    ExtQVariant into;
    ExtQVariant first;
    first[QStringLiteral("a")] = ExtQVariant(1);
    first[QStringLiteral("b")] = ExtQVariant(2);
    ExtQVariant second;
    second[QStringLiteral("c")] = ExtQVariant(3);
    second[QStringLiteral("a")] = ExtQVariant(4);
    RuntimeExport::mergeParams(into, first);
    // After the first merge the keys are a=1, b=2. The second overwrites a with 4 where it stands
    // and appends c, giving a, b, c and not b, c, a, although c comes first in the merged map.
    RuntimeExport::mergeParams(into, second);
    EXPECT_EQ(into.writtenKeys(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(into.value(QStringLiteral("a")).scalar.toInt(), 4);
}

// The fixture through the project harness, with the configurator's script
// toolchain: generated scripts are really compiled.
class RuntimeExportHarness : public ::testing::Test
{
protected:
    // Compiles for x86_64 because that is the architecture in the fixture's configuration file.
    // The modules must exist before an export, which takes those of the logic node and the
    // libraries from scripts/DOF and does not build them.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QFileInfo(kHarness).isExecutable()) << kHarness.toStdString();
        project = root.filePath(QStringLiteral("project"));
        out = root.filePath(QStringLiteral("out"));
        copyFolder(kProject, project);
        compileFixtureScripts(QStringLiteral("x86_64"));
    }

    // With the real compiler, into the project's scripts/DOF.
    void compileFixtureScripts(const QString& arch)
    {
        ASSERT_TRUE(QFileInfo(kCompiler).isExecutable()) << kCompiler.toStdString();
        for (const auto& script : kFixtureScripts) {
            // The source lies in the temporary root, outside the project, and is removed after
            // compiling, so the project gains only modules. The script's name reaches the compiler
            // solely through this file name.
            const QString source = root.filePath(QLatin1String(script.name) + QStringLiteral(".st"));
            ASSERT_TRUE(writeTestFile(source, script.text));
            const ProcessOutcome compiled = runProcess(
                kCompiler, {QStringLiteral("native"), source, QStringLiteral("--arch"), arch,
                            QStringLiteral("--project"), project});
            ASSERT_EQ(compiled.exitCode, 0) << script.name << compiled.err.toStdString();
            ASSERT_TRUE(QFile::remove(source));
        }
    }

    // The variable is inserted last, so it wins over whatever the caller's environment holds.
    // Tests pass their own environment to vary the child process, for instance its hash seed.
    ProcessOutcome harness(const QStringList& arguments,
                           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const
    {
        QProcessEnvironment env = environment;
        // No local meta-definitions leak in from the build folder.
        env.insert(QStringLiteral("QEL_ZOD_HOME"), root.filePath(QStringLiteral("home")));
        return runProcess(kHarness, arguments, env);
    }

    // The options travel as decimal text, the sum of the bits: "5" is 1 for need_update plus 4 for
    // the success report.
    ProcessOutcome exportTo(const QString& folder, const char* options,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const
    {
        return harness({QStringLiteral("export"), project, QStringLiteral("/plc1"), folder, QLatin1String(options)},
                       environment);
    }

    ProcessOutcome check(const QStringList& arguments) const
    {
        return runProcess(kPython, QStringList{kChecker} + arguments);
    }

    // The text must occur exactly once, so an edit can neither miss nor change a second place. A
    // failed ASSERT leaves only this helper, and the calling test goes on. The harness reads the
    // file at its start, so the edit must come before the run.
    void replaceInProject(const QByteArray& from, const QByteArray& to)
    {
        const QString file = project + QStringLiteral("/configuration.qelcfg-yaml");
        QByteArray bytes = readTestFile(file);
        ASSERT_EQ(bytes.count(from), 1) << from.toStdString();
        ASSERT_TRUE(writeTestFile(file, bytes.replace(from, to)));
    }

    QTemporaryDir root;
    QString project;
    QString out;
};

TEST_F(RuntimeExportHarness, DocumentsMatchTheirTwinsAndTheChecksum)
{
    const ProcessOutcome exported = exportTo(out, "5");
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    for (const char* name : {"DOF_plc1softPLC_si1s1_gen.ubjson", "DOF_plc1softPLC_si1s1_gen.yaml", "softPLC_s.ubjson",
                             "core.ubjson", "reserv_proto.ubjson", "tag_sync.ubjson", "need_update", "state.ubjson"})
        EXPECT_TRUE(files.contains(QLatin1String(name))) << name;
    // The logic node's module and both library modules, though the libraries name each other.
    for (const auto& script : kFixtureScripts) {
        for (const char* suffix : {".ubjson", ".yaml"}) {
            const QString name = QStringLiteral("DOF_") + QLatin1String(script.name) + QLatin1String(suffix);
            EXPECT_TRUE(files.contains(name)) << name.toStdString();
            // Hand-written modules are copied byte for byte from the project; the export does not
            // rebuild them.
            EXPECT_EQ(readTestFile(out + QLatin1Char('/') + name),
                      readTestFile(project + QStringLiteral("/scripts/DOF/") + name))
                << name.toStdString();
        }
    }
    const std::string soft = typedText(out + QStringLiteral("/softPLC_s.ubjson"));
    EXPECT_NE(soft.find("plc1n1"), std::string::npos) << soft;
    EXPECT_NE(soft.find("interlock"), std::string::npos) << soft;

    const ProcessOutcome twins = check({QStringLiteral("twins"), out});
    EXPECT_EQ(twins.exitCode, 0) << twins.out.toStdString() << twins.err.toStdString();

    const std::string core = typedText(out + QStringLiteral("/core.ubjson"));
    // The script items stay enabled in this fixture, so softPLC_s joins the list, ahead of the two
    // protocol modules.
    EXPECT_EQ(core.substr(0, core.find(",tags=")),
              "o{modules=a[o{name=s:analogInp_m},o{name=s:archiver_s},o{name=s:IEC61850_s},o{name=s:message_m},"
              "o{name=s:softPLC_s},o{name=s:reserv_proto},o{name=s:tag_sync}]");
    // The archive reaches the message module on this controller.
    const std::string archiver = typedText(out + QStringLiteral("/archiver_s.ubjson"));
    EXPECT_NE(archiver.find("client_ip=s:127.0.0.1,client_port=I:10002"), std::string::npos) << archiver;
    const std::string iec = typedText(out + QStringLiteral("/IEC61850_s.ubjson"));
    EXPECT_NE(iec.find("logicNodes=a[o{type=s:LN,nameString=s:analogInp_m_i1_dev1"), std::string::npos) << iec;

    // The same project packed on its own gives the list the checksum sums.
    const ProcessOutcome list = harness({QStringLiteral("archive"), project, root.filePath(QStringLiteral("a.zip"))});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const ProcessOutcome form = harness({QStringLiteral("runtime-form"), project});
    ASSERT_EQ(form.exitCode, 0) << form.err.toStdString();
    // The checker takes file paths, so the output of both commands is saved first. The files go to
    // the root and not into the export folder, which is itself the subject of the check.
    const QString listFile = root.filePath(QStringLiteral("list.txt"));
    const QString formFile = root.filePath(QStringLiteral("form.txt"));
    ASSERT_TRUE(writeTestFile(listFile, list.out));
    ASSERT_TRUE(writeTestFile(formFile, form.out));
    const ProcessOutcome sum = check({QStringLiteral("checksum"), out, listFile, formFile});
    EXPECT_EQ(sum.exitCode, 0) << sum.out.toStdString() << sum.err.toStdString();
}

// The value of each "CompileTime" member blanked, in the YAML form
// ("CompileTime: <digits>") and the binary one (the key, a zero, the
// number's marker and its bytes) of a module.
QByteArray withoutCompileTime(QByteArray bytes)
{
    static const QByteArray key("CompileTime");
    // Blanking keeps the length, so positions stay valid and the search can go on just behind the
    // last hit.
    for (int at = bytes.indexOf(key); at >= 0; at = bytes.indexOf(key, at + 1)) {
        int from = at + key.size();
        int width = 0;
        // In the YAML form "CompileTime: 1234" moves from past the colon and the space and counts
        // four digits, giving "CompileTime: ----".
        if (bytes.mid(from, 2) == ": ") {
            from += 2;
            while (from + width < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes.at(from + width))))
                ++width;
        } else if (from + 1 < bytes.size() && bytes.at(from) == '\0') {
            const int marker = QByteArray("iUIlL").indexOf(bytes.at(from + 1));
            from += 2;
            width = marker < 0 ? 0 : QVector<int>{1, 1, 2, 4, 8}.at(marker);
        }
        EXPECT_GT(width, 0) << "a compile time at " << at;
        // The second bound stops at the end of a file that breaks off inside the number.
        for (int i = from; i < from + width && i < bytes.size(); ++i)
            bytes[i] = '-';
    }
    return bytes;
}

// The generated scripts' modules too: only their compile time differs.
TEST_F(RuntimeExportHarness, TwoProcessesWriteTheSameBytesButTheCompileTimes)
{
    QProcessEnvironment first = QProcessEnvironment::systemEnvironment();
    // The seed decides the order in which a QHash is walked. Two processes with different seeds
    // would write different bytes if any file depended on that order.
    first.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("0"));
    QProcessEnvironment second = QProcessEnvironment::systemEnvironment();
    second.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("987654321"));
    const QString other = root.filePath(QStringLiteral("other"));
    const ProcessOutcome a = exportTo(out, "1", first);
    ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
    const ProcessOutcome b = exportTo(other, "1", second);
    ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();
    const QMap<QString, QByteArray> left = folderSnapshot(out);
    const QMap<QString, QByteArray> right = folderSnapshot(other);
    // Checked before the contents, since value() returns an empty array for an absent name.
    EXPECT_EQ(left.keys(), right.keys());
    EXPECT_GT(left.size(), 10);
    int generated = 0;
    for (const QString& name : left.keys()) {
        if (!name.contains(QStringLiteral("_gen."))) {
            // Compared inside EXPECT_TRUE, so a failure prints the file name and not the bytes of
            // both files.
            EXPECT_TRUE(left.value(name) == right.value(name)) << name.toStdString();
            continue;
        }
        ++generated;
        EXPECT_EQ(withoutCompileTime(left.value(name)), withoutCompileTime(right.value(name))) << name.toStdString();
    }
    // The two halves of DOF_plc1softPLC_si1s1_gen, the only files compared with their compile time
    // blanked. The count proves that this branch ran.
    EXPECT_EQ(generated, 2);
}

// The fixture's libraries name each other, so neither can be built against
// the other: each script that reaches them is refused with the loop, with or
// without the modules built on their own, and those modules are kept.
TEST_F(RuntimeExportHarness, CompileRefusesTheLibrariesThatUseEachOther)
{
    const QString modules = project + QStringLiteral("/scripts/DOF");
    // The order matters: the first pass needs the modules built in SetUp, and the second deletes
    // them for good.
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built ? "modules built on their own" : "no modules");
        if (!built)
            ASSERT_TRUE(QDir(modules).removeRecursively());
        const QMap<QString, QByteArray> before = folderSnapshot(modules);
        const ProcessOutcome r = harness({QStringLiteral("compile"), project});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        // Each loop starts and ends with the library it was entered through: libA and libB each
        // name themselves first, and the logic node enters the loop at libA.
        EXPECT_EQ(r.out, QByteArray("/libA: not compiled: Libraries use each other: libA -> libB -> libA\n"
                                    "/libB: not compiled: Libraries use each other: libB -> libA -> libB\n"
                                    "/plc1/n1: not compiled: Libraries use each other: libA -> libB -> libA\n"));
        // In the second pass the folder is already gone when the first snapshot is taken, so
        // equality means that the refused compile created no modules.
        EXPECT_EQ(folderSnapshot(modules), before);
    }
}

TEST_F(RuntimeExportHarness, FailedCompileLeavesThePreviousExportByteIdentical)
{
    const ProcessOutcome first = exportTo(out, "1");
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QMap<QString, QByteArray> before = folderSnapshot(out);
    const struct
    {
        // Includes the quotes, because it replaces the quoted value in the YAML file as it stands.
        const char* expression;
        const char* message;
    } cases[] = {
        // More than one assignment.
        {"\"0; x:=1\"", "Script error invalid expression: 0; x:=1 in: /plc1/softPLC_s/i1/s1"},
        // A name no table declares.
        {"\"nowhere*2\"", "Undeclared symbol"},
    };
    // Holds the expression now in the file. Each row replaces the one before it, from 2,5 to 0;
    // x:=1 to nowhere*2, so only one faulty expression is present at a time and the
    // single-occurrence check still holds.
    QByteArray current = "\"2,5\"";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        replaceInProject(current, c.expression);
        current = c.expression;
        const ProcessOutcome failed = exportTo(out, "1");
        EXPECT_NE(failed.exitCode, 0);
        EXPECT_TRUE(failed.err.contains(c.message)) << failed.err.toStdString();
        // Generated scripts are compiled during the export, so the run fails after it has begun.
        // The folder of the first export, need_update included, must be untouched even so.
        EXPECT_EQ(folderSnapshot(out), before);
    }
}

// Modules for the controller's architecture: only compiled, never run here.
TEST_F(RuntimeExportHarness, Arm64ModulesCarryAArch64Relocations)
{
    replaceInProject("arch: x86_64", "arch: arm64");
    // SetUp built these modules for x86_64. They are built again so that the logic node and the
    // libraries match the changed architecture.
    compileFixtureScripts(QStringLiteral("arm64"));
    const ProcessOutcome exported = exportTo(out, "0");
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // The YAML half is read because it spells out relocation types as text. The prefix R_AARCH64_
    // belongs to 64-bit ARM and R_X86_64_ to x86-64, so finding the first and not the second shows
    // which target the generated script was compiled for.
    const QByteArray module = readTestFile(out + QStringLiteral("/DOF_plc1softPLC_si1s1_gen.yaml"));
    EXPECT_TRUE(module.contains("type: R_AARCH64_")) << module.left(400).toStdString();
    EXPECT_FALSE(module.contains("type: R_X86_64_"));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/DOF_plc1softPLC_si1s1_gen.ubjson")));
    const std::string soft = typedText(out + QStringLiteral("/softPLC_s.ubjson"));
    EXPECT_NE(soft.find("cpuArch=s:arm64"), std::string::npos);
    const ProcessOutcome twins = check({QStringLiteral("twins"), out});
    EXPECT_EQ(twins.exitCode, 0) << twins.out.toStdString();
}

} // namespace
