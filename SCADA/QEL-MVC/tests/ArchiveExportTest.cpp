/*
 * Checks the export of a project to a zip archive along two paths: through a harness program run
 * as a child process, and through ConfigurationManager called in this process. Both fixtures copy
 * the same project and its compiled modules into a temporary folder and export from the copy. The
 * zip is then read back with command-line tools, and the checksum list is compared with sums from
 * a Python peer. The tests share one ordered list of expected entry names, so a change to the
 * fixture project has to be matched there. The checksum list is one shorter than the entry list,
 * because one compiled file is empty and adds no value.
 */
#include "ChildProcess.h"
#include "ShippedManager.h"
#include "TestFixtures.h"

#include "CopyFolder.h"
#include <archive/Checksum.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The harness takes a command word first: "archive" writes the zip and prints the checksum list,
// "runtime-form" prints the document whose sum is the first value of that list. Running it as a
// process of its own lets a test choose the environment it starts in.
const QString kHarness = QStringLiteral(CFGPROJECT_PATH);
const QString kPython = QStringLiteral(SCADA_PYTHON);
const QString kProject = QStringLiteral(SCADA_TEST_DATA_DIR "/project");
// Library scripts and compiled modules laid over the project.
const QString kCompiled = QStringLiteral(SCADA_TEST_DATA_DIR "/archive_export");
// A second way to work out the checksums, so that an error in the exporter's own routine cannot
// hide by standing on both sides of a comparison. It reads the record file written by
// bitwiseChecksums and prints its values in the form parseList takes.
const QString kBitwiseCrc = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/crc_rocksoft.py");

// Templates in key order, the logic node's module, then per library script
// (in the scripts model's order) its document and the compiled files found.
// "never" was never compiled; "winlib"'s files differ in letter case on disk.
const QStringList kEntries{
    "configuration.qelcfg-yaml",
    "devices/modbus_m/meter.yaml",
    "devices/modbus_m/relay.yaml",
    "scripts/DOF/DOF_plc1n1.ubjson",
    "scripts/MathLib.yaml",
    "scripts/DOF/MathLib.asm",
    "scripts/DOF/DOF_MathLib.ubjson",
    "scripts/DOF/DOF_MathLib.yaml",
    "scripts/alpha.yaml",
    "scripts/DOF/alpha.asm",
    "scripts/DOF/DOF_alpha.ubjson",
    "scripts/DOF/DOF_alpha.yaml",
    "scripts/emptyc.yaml",
    "scripts/DOF/emptyc.asm",
    "scripts/DOF/DOF_emptyc.ubjson",
    "scripts/DOF/DOF_emptyc.yaml",
    "scripts/never.yaml",
    "scripts/winlib.yaml",
    "scripts/DOF/winlib.asm",
    "scripts/DOF/DOF_winlib.ubjson",
    "scripts/DOF/DOF_winlib.yaml",
};

// Entries copied from disk and the fixture file each comes from.
const QList<QPair<QString, QString>> kDiskEntries{
    {"scripts/DOF/DOF_plc1n1.ubjson", "scripts/DOF/DOF_plc1n1.ubjson"},
    {"scripts/DOF/MathLib.asm", "scripts/DOF/MathLib.asm"},
    {"scripts/DOF/DOF_MathLib.ubjson", "scripts/DOF/DOF_MathLib.ubjson"},
    {"scripts/DOF/DOF_MathLib.yaml", "scripts/DOF/DOF_MathLib.yaml"},
    {"scripts/DOF/alpha.asm", "scripts/DOF/alpha.asm"},
    {"scripts/DOF/DOF_alpha.ubjson", "scripts/DOF/DOF_alpha.ubjson"},
    {"scripts/DOF/DOF_alpha.yaml", "scripts/DOF/DOF_alpha.yaml"},
    {"scripts/DOF/emptyc.asm", "scripts/DOF/emptyc.asm"},
    {"scripts/DOF/DOF_emptyc.ubjson", "scripts/DOF/DOF_emptyc.ubjson"},
    {"scripts/DOF/DOF_emptyc.yaml", "scripts/DOF/DOF_emptyc.yaml"},
    {"scripts/DOF/winlib.asm", "scripts/DOF/WINLIB.ASM"},
    {"scripts/DOF/DOF_winlib.ubjson", "scripts/DOF/Dof_WinLib.ubjson"},
    {"scripts/DOF/DOF_winlib.yaml", "scripts/DOF/DOF_WINLIB.yaml"},
};

// Reads the output of the harness and of the Python peer, one value a line. "0x0000002a" has ten
// characters; mid(2) leaves "0000002a", which base 16 turns into 42. A malformed line fails the
// test but still adds a value, so later positions do not shift. EXPECT is used because ASSERT
// needs a function that returns nothing.
QList<quint32> parseList(const QByteArray& out)
{
    QList<quint32> values;
    for (const QByteArray& line : out.split('\n')) {
        // The newline that ends the output leaves an empty last piece after the split; it stands
        // for no value.
        if (line.isEmpty())
            continue;
        bool ok = false;
        values.append(line.mid(2).toUInt(&ok, 16));
        EXPECT_TRUE(line.startsWith("0x") && line.size() == 10 && ok) << line.toStdString();
    }
    return values;
}

// The -Z1 switch prints bare entry names, one a line and in the order of the zip directory, so the
// result can be compared with kEntries for order as well as content.
QStringList zipEntries(const QString& zip)
{
    const ProcessOutcome r = runProcess(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The -p switch writes the entry's bytes to standard output with nothing around them. An empty
// entry and a failed read both give an empty result; the exit code check tells them apart.
QByteArray zipEntry(const QString& zip, const QString& entry)
{
    const ProcessOutcome r = runProcess(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, entry});
    EXPECT_EQ(r.exitCode, 0) << entry.toStdString() << ": " << r.err.toStdString();
    return r.out;
}

// The bit-by-bit checksums of the buffers, one Python run for all.
QList<quint32> bitwiseChecksums(const QList<QByteArray>& buffers)
{
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    QByteArray records;
    for (const QByteArray& buffer : buffers) {
        // Each record is a four-byte big-endian length followed by the bytes, so a buffer may be
        // empty or hold any byte value without a separator being mistaken for data. A buffer of
        // 300 bytes is led by 00 00 01 2C.
        char size[4];
        qToBigEndian<quint32>(quint32(buffer.size()), size);
        records.append(size, 4).append(buffer);
    }
    const QString path = folder.filePath(QStringLiteral("records.bin"));
    EXPECT_TRUE(writeTestFile(path, records));
    const ProcessOutcome r = runProcess(kPython, {kBitwiseCrc, path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return parseList(r.out);
}

// Every file below the folder gets the given modification time.
void touchAll(const QString& folder, const QDateTime& time)
{
    for (const QString& relative : filesBelow(folder)) {
        // Qt sets a file time through an open handle. ReadWrite keeps the content, while opening
        // for writing alone would cut the file to nothing. A failed ASSERT leaves this helper but
        // not the test that called it.
        QFile file(folder + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << relative.toStdString();
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime)) << relative.toStdString();
    }
}

// QByteArray::replace changes every match, so the text must occur exactly once or the edit would
// reach places the case does not mean. No match is refused too; otherwise a test could go on with
// an unchanged file.
void replaceOnce(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = readTestFile(path);
    ASSERT_EQ(bytes.count(from), 1) << from.toStdString();
    ASSERT_TRUE(writeTestFile(path, bytes.replace(from, to)));
}

// A copy of the fixture project with its scripts and compiled modules, and
// an output folder of its own.
class ArchiveExport : public ::testing::Test
{
protected:
    // The compiled modules are laid over the project copy, as their paths are relative to the
    // project folder. The output folder lies beside the project and not in it, so a listing of it
    // shows stray files of the export and a snapshot of the project is not disturbed by the zip.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QFileInfo(kHarness).isExecutable()) << kHarness.toStdString();
        project = root.filePath(QStringLiteral("project"));
        out = root.filePath(QStringLiteral("out"));
        zip = out + QStringLiteral("/configuration.zip");
        ASSERT_TRUE(QDir().mkpath(out));
        copyFolder(kProject, project);
        copyFolder(kCompiled, project);
    }

    // Hands back the whole outcome and judges nothing, so the caller can look at the exit code and
    // the raw output. The environment matters to the test that compares runs under different hash
    // seeds and time zones.
    ProcessOutcome archive(const QString& target,
                           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const
    {
        return runProcess(kHarness, {QStringLiteral("archive"), project, target}, environment);
    }

    QList<quint32> archiveList(const QString& target) const
    {
        const ProcessOutcome r = archive(target);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return parseList(r.out);
    }

    // Removes itself and what lies below it when the fixture goes, which covers the project copy
    // and the output folder.
    QTemporaryDir root;
    QString project;
    QString out;
    QString zip;
};

} // namespace

TEST_F(ArchiveExport, WritesTheEntriesInOrderAndPassesArchiveTesters)
{
    // Taken before the export and compared after it, so a file of the project that is added,
    // removed or rewritten by the export shows up.
    const QMap<QString, QByteArray> before = folderSnapshot(project);
    const ProcessOutcome r = archive(zip);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(zipEntries(zip), kEntries);
    // Nothing but the archive was written: no temporary file, no project file touched.
    EXPECT_EQ(filesBelow(out), QStringList{"configuration.zip"});
    EXPECT_TRUE(folderSnapshot(project) == before);

    const ProcessOutcome unzipTest = runProcess(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
    EXPECT_EQ(unzipTest.exitCode, 0) << unzipTest.out.toStdString();
    const ProcessOutcome sevenTest = runProcess(QStringLiteral("7zz"), {QStringLiteral("t"), zip});
    EXPECT_EQ(sevenTest.exitCode, 0) << sevenTest.out.toStdString();

    // Regular-file mode, the fixed time, no extra fields, whatever the files on disk had.
    const ProcessOutcome info = runProcess(QStringLiteral("zipinfo"), {zip});
    ASSERT_EQ(info.exitCode, 0);
    // The zipinfo listing also has a heading and a totals line; " unx " picks the lines of
    // entries. The size check comes before the loop, since a filter that matched nothing would let
    // the loop pass without looking at anything. The expected date, 1 January 1980, is the
    // earliest that the DOS time fields of a zip can hold.
    const QStringList lines = QString::fromUtf8(info.out).split(QLatin1Char('\n')).filter(QStringLiteral(" unx "));
    ASSERT_EQ(lines.size(), kEntries.size());
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("-rw-r--r--"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(" 80-Jan-01 00:00 "))) << line.toStdString();
    }
    const ProcessOutcome verbose = runProcess(QStringLiteral("zipinfo"), {QStringLiteral("-v"), zip});
    const QByteArray text = verbose.out;
    // The two counts belong together: the first shows that the listing names the field once for
    // each of the 21 entries, the second that the length is zero in as many places. The spaces in
    // the second text follow zipinfo's column layout.
    EXPECT_EQ(text.count("length of extra field:"), kEntries.size());
    EXPECT_EQ(text.count("length of extra field:                          0 bytes"), kEntries.size());

    // The left name is the one in the archive, the right one the file on disk. They differ for
    // winlib: the entry scripts/DOF/winlib.asm must carry the bytes of WINLIB.ASM.
    for (const auto& entry : kDiskEntries) {
        EXPECT_EQ(zipEntry(zip, entry.first), readTestFile(kCompiled + QLatin1Char('/') + entry.second))
            << entry.first.toStdString();
    }
    EXPECT_TRUE(zipEntry(zip, "scripts/DOF/DOF_emptyc.ubjson").isEmpty());
    // The capitalised script's document is found under its lower-case name.
    const QByteArray mathLib = zipEntry(zip, "scripts/MathLib.yaml");
    EXPECT_TRUE(mathLib.contains("id: MathLib")) << mathLib.toStdString();
    EXPECT_TRUE(mathLib.contains("sq := x * x;")) << mathLib.toStdString();
    // The project document carries its pool, even where the project keeps it in a file of its own.
    const QByteArray document = zipEntry(zip, "configuration.qelcfg-yaml");
    for (const char* part : {"PrjDesc: \"Round trip fixture\"", "uniqueAutoIncrementTag: 5", "communication: "})
        EXPECT_TRUE(document.contains(part)) << part;
}

// The first value is the runtime form's; then one per memory entry and one
// per non-empty disk entry, in entry order.
TEST_F(ArchiveExport, ChecksumListFollowsTheEntries)
{
    const QList<quint32> list = archiveList(zip);
    const ProcessOutcome runtime = runProcess(kHarness, {QStringLiteral("runtime-form"), project});
    ASSERT_EQ(runtime.exitCode, 0) << runtime.err.toStdString();
    // Shows that the runtime form leaves the communication part out, although the project document
    // stored in the zip has it. This is why the first checksum cannot be worked out from the first
    // entry.
    ASSERT_FALSE(runtime.out.contains("communication"));

    // Rebuilds the expected sequence: the runtime form stands in for the project document, so the
    // loop starts at the second entry. Of the remaining 20 entries the empty DOF_emptyc.ubjson is
    // passed over, which leaves 1 + 19 = 20 pieces for 21 entries. The list has no names in it, so
    // a value is tied to its entry by position alone.
    QList<QByteArray> pieces{runtime.out};
    for (const QString& entry : kEntries.mid(1)) {
        const QByteArray bytes = zipEntry(zip, entry);
        if (entry.startsWith(QStringLiteral("scripts/DOF/")) && bytes.isEmpty())
            continue;
        pieces.append(bytes);
    }
    ASSERT_EQ(pieces.size(), kEntries.size() - 1);
    EXPECT_EQ(list, bitwiseChecksums(pieces));
}

TEST_F(ArchiveExport, FirstValueIgnoresOnlyCommunicationParameters)
{
    const QString file = project + QStringLiteral("/configuration.qelcfg-yaml");
    const QList<quint32> before = archiveList(zip);
    ASSERT_FALSE(before.isEmpty());

    // Each case is one text edit of the project file and says whether the first checksum must
    // move. The two communication edits run on to uniqueIdPoolPath because the shorter text would
    // not tell the controllers apart: it is empty for plc1 and "pool.yaml" for plc2. The CR LF
    // pairs are part of the match.
    const struct
    {
        const char* what;
        QByteArray from;
        QByteArray to;
        bool firstChanges;
    } cases[] = {
        {"communication of plc1", "configFtpTimeout: 30000\r\n        extraParams: \r\n          prefixCommentSeparator: \":\"\r\n          uniqueIdPoolPath: \"\"",
         "configFtpTimeout: 45000\r\n        extraParams: \r\n          prefixCommentSeparator: \":\"\r\n          uniqueIdPoolPath: \"\"",
         false},
        {"communication of plc2", "configFtpPass: vexo\r\n          configFtpTimeout: 30000\r\n        extraParams: \r\n          prefixCommentSeparator: \":\"\r\n          uniqueIdPoolPath: \"pool.yaml\"",
         "configFtpPass: other\r\n          configFtpTimeout: 30000\r\n        extraParams: \r\n          prefixCommentSeparator: \":\"\r\n          uniqueIdPoolPath: \"pool.yaml\"",
         false},
        {"controller address", "ip: \"10.0.0.1\"", "ip: \"10.0.0.2\"", true},
        {"device title", "title: \"Feeder relay\"", "title: \"Feeder relay 2\"", true},
    };
    const QByteArray original = readTestFile(file);
    for (const auto& c : cases) {
        // Each round starts from the untouched text, so the difference from the first list comes
        // from one edit and does not pile up with the edits before it.
        ASSERT_TRUE(writeTestFile(file, original));
        replaceOnce(file, c.from, c.to);
        const QList<quint32> after = archiveList(zip);
        ASSERT_FALSE(after.isEmpty()) << c.what;
        if (c.firstChanges)
            EXPECT_NE(after.first(), before.first()) << c.what;
        else
            EXPECT_EQ(after.first(), before.first()) << c.what;
        // Only the project changed: the other pieces keep their values.
        EXPECT_EQ(after.mid(1), before.mid(1)) << c.what;
    }
}

TEST_F(ArchiveExport, SameProjectGivesTheSameBytesInAnyProcess)
{
    // The two runs differ in what could leak into the output: the hash seed can change the order
    // in which a QHash is walked, and the time zone changes local times. "JST-9" is the POSIX form
    // for nine hours ahead of UTC. The file times are set far apart as well, in 2003 and 2024.
    QProcessEnvironment first = QProcessEnvironment::systemEnvironment();
    first.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("0"));
    first.insert(QStringLiteral("TZ"), QStringLiteral("UTC0"));
    QProcessEnvironment second = QProcessEnvironment::systemEnvironment();
    second.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("987654321"));
    second.insert(QStringLiteral("TZ"), QStringLiteral("JST-9"));

    touchAll(project, QDateTime(QDate(2003, 4, 5), QTime(6, 7, 8), Qt::UTC));
    const QString firstZip = out + QStringLiteral("/first.zip");
    const ProcessOutcome a = archive(firstZip, first);
    ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();

    touchAll(project, QDateTime(QDate(2024, 11, 12), QTime(13, 14, 15), Qt::UTC));
    const QString secondZip = out + QStringLiteral("/second.zip");
    const ProcessOutcome b = archive(secondZip, second);
    ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();

    EXPECT_EQ(parseList(a.out).size(), kEntries.size() - 1);
    EXPECT_EQ(a.out, b.out);
    const QByteArray firstBytes = readTestFile(firstZip);
    // Keeps the comparison below from passing on two empty reads.
    EXPECT_GT(firstBytes.size(), 100);
    EXPECT_TRUE(firstBytes == readTestFile(secondZip));
}

// A library script named like a logic node's script shares its compiled
// module: the entry is written once, its checksum listed for both.
TEST_F(ArchiveExport, SharedCompiledModuleIsWrittenOnce)
{
    // The script's id equals the name of the logic node's script, so both lead to
    // scripts/DOF/DOF_plc1n1.ubjson. The entry is looked for once in the zip, while its checksum
    // must appear twice in the list.
    ASSERT_TRUE(writeTestFile(project + "/scripts/plc1n1.yaml", "id: plc1n1\nscript:\n  text: \"\"\n  type: st\n"));
    const ProcessOutcome r = archive(zip);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList entries = zipEntries(zip);
    EXPECT_EQ(entries.count("scripts/DOF/DOF_plc1n1.ubjson"), 1);
    const int library = entries.indexOf("scripts/plc1n1.yaml");
    // indexOf gives -1 for a missing name, so a library script that was not written fails here
    // too, as -1 is never greater than another index.
    ASSERT_GT(library, entries.indexOf("scripts/DOF/DOF_plc1n1.ubjson"));
    const ProcessOutcome unzipTest = runProcess(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
    EXPECT_EQ(unzipTest.exitCode, 0) << unzipTest.out.toStdString();

    const quint32 module = crcBuffer(readTestFile(kCompiled + "/scripts/DOF/DOF_plc1n1.ubjson"));
    const QList<quint32> list = parseList(r.out);
    EXPECT_EQ(list.count(module), 2);
    // Runtime form, two templates, the module; then the library script's document and the module again.
    ASSERT_GE(list.size(), 4 + 4 * 2 + 1);
    // Position 3 is the logic node's own use of the module: 0 is the runtime form, 1 and 2 are the
    // templates meter and relay. The size check above keeps this access in range.
    EXPECT_EQ(list.at(3), module);
}

TEST_F(ArchiveExport, EmptyProjectGivesOneEntryAndOneValue)
{
    const QString empty = root.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(writeTestFile(empty + "/configuration.qelcfg-yaml", "configuration: \n  children: []\nPrjDesc: \"Nothing yet\"\n"));
    const ProcessOutcome r = runProcess(kHarness, {QStringLiteral("archive"), empty, zip});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(zipEntries(zip), QStringList{"configuration.qelcfg-yaml"});
    const QList<quint32> list = parseList(r.out);
    const ProcessOutcome runtime = runProcess(kHarness, {QStringLiteral("runtime-form"), empty});
    ASSERT_EQ(runtime.exitCode, 0);
    // With no devices or scripts the zip holds just the project document, and the list just the
    // sum of its runtime form.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first(), crcBuffer(runtime.out));
}

namespace {

// The manager over the shipped definitions, opening a copy of the fixture.
class ArchiveExportManager : public ShippedManagerTest
{
protected:
    // Lays out the same folders as ArchiveExport, but records the manager's messages as well. The
    // connection has a lambda and no receiver object whose end would break it, so it is kept in
    // order that TearDown can cut it before the message list is gone.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        project = root.filePath(QStringLiteral("project"));
        out = root.filePath(QStringLiteral("out"));
        zip = out + QStringLiteral("/configuration.zip");
        ASSERT_TRUE(QDir().mkpath(out));
        copyFolder(kProject, project);
        copyFolder(kCompiled, project);
        connection = QObject::connect(manager, &ConfigurationManager::Message,
                                      [this](const QString& text, const QString& extra, int severity) {
                                          messages.append({text, extra, severity});
                                      });
    }

    void TearDown() override { QObject::disconnect(connection); }

    // Drops the messages of the opening, so that a test sees those of the export alone and can
    // count them.
    void open()
    {
        ASSERT_TRUE(manager->openConfig(project));
        messages.clear();
    }

    ConfigurationItem* item(const QString& path) const
    {
        return manager->configurationModel()->baseItem()->findByPath(path);
    }

    struct Reported
    {
        QString text;
        QString extra;
        int severity;
    };

    QTemporaryDir root;
    QString project;
    QString out;
    QString zip;
    QMetaObject::Connection connection;
    QList<Reported> messages;
};

} // namespace

TEST_F(ArchiveExportManager, AppendsToTheListAndReportsOnlyWhenAsked)
{
    open();
    // Starts with two values in the list to show that the export appends: 2 + 20 = 22 values, with
    // 7 and 8 still in front.
    QList<quint32> list{7, 8};
    ASSERT_TRUE(manager->exportToArchive(zip, list, false));
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
    ASSERT_EQ(list.size(), 2 + kEntries.size() - 1);
    EXPECT_EQ(list.mid(0, 2), (QList<quint32>{7, 8}));
    EXPECT_EQ(zipEntries(zip), kEntries);

    // The same values as a separate process gives for the same project.
    const ProcessOutcome r = runProcess(kHarness, {QStringLiteral("archive"), project, out + "/other.zip"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(list.mid(2), parseList(r.out));

    QList<quint32> again;
    ASSERT_TRUE(manager->exportToArchive(zip, again, true));
    EXPECT_EQ(again, list.mid(2));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text, QStringLiteral("Configuration exported to  archive '%1'.").arg(zip));
    EXPECT_EQ(messages.first().extra, zip);
    EXPECT_EQ(messages.first().severity, 6);
}

TEST_F(ArchiveExportManager, RefusedEntryNameWritesNothing)
{
    // A case sets either scriptId or the three device members. The id is YAML text with its own
    // quotes: the bytes "a\\b" in the file are read as a\b, while the tab case has a real tab
    // between the quotes. For a device the entry name is made of its protocol and device fields,
    // as in devices/modbus_m/re:lay.yaml.
    const struct
    {
        const char* what;
        QByteArray scriptId;     // a library script with this id, when set
        const char* devicePath;  // else a device whose field is changed
        const char* field;
        const char* value;
        const char* refused;
    } cases[] = {
        {"script id leaving the folder", "\"../evil\"", nullptr, nullptr, nullptr, "scripts/../evil.yaml"},
        {"script id with a backslash", "\"a\\\\b\"", nullptr, nullptr, nullptr, "scripts/a\\b.yaml"},
        {"script id with a colon", "\"c:d\"", nullptr, nullptr, nullptr, "scripts/c:d.yaml"},
        {"script id with a tab", "\"tab\there\"", nullptr, nullptr, nullptr, "scripts/tab\there.yaml"},
        {"device with a colon", "", "/plc1/modbus_m/i1/dev1", "device", "re:lay", "devices/modbus_m/re:lay.yaml"},
        {"device with a backslash", "", "/plc1/modbus_m/i1/dev1", "device", "..\\relay",
         "devices/modbus_m/..\\relay.yaml"},
        {"protocol as parent folder", "", "/plc1/modbus_m/i1/dev2", "protocol", "..", "devices/../meter.yaml"},
    };
    const QByteArray older("an older archive");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString badScript = project + QStringLiteral("/scripts/zz_bad.yaml");
        // The script of the round before must go first, or the device cases would still be refused
        // because of it.
        QFile::remove(badScript);
        if (!c.scriptId.isEmpty())
            ASSERT_TRUE(writeTestFile(badScript, "id: " + c.scriptId + "\nscript:\n  text: \"\"\n  type: st\n"));
        open();
        if (c.devicePath) {
            ConfigurationItem* device = item(QString::fromLatin1(c.devicePath));
            ASSERT_NE(device, nullptr);
            // The template is fetched before the field changes and set back after it, so that the
            // device still has a document to export under the new name.
            ConfigurationItem* templ = device->templateItem();
            ASSERT_NE(templ, nullptr);
            device->setValue(QString::fromLatin1(c.field), QString::fromLatin1(c.value));
            device->setTemplateItem(templ);
        }
        ASSERT_TRUE(writeTestFile(zip, older));
        // One value is already in the list, so that checksums added before the refusal would show.
        // On failure the caller's list must be as it was.
        QList<quint32> list{1};
        EXPECT_FALSE(manager->exportToArchive(zip, list, true));
        EXPECT_EQ(list, QList<quint32>{1});
        EXPECT_EQ(readTestFile(zip), older);
        EXPECT_EQ(filesBelow(out), QStringList{"configuration.zip"});
        QStringList refusals;
        for (const Reported& m : qAsConst(messages)) {
            EXPECT_NE(m.severity, 6) << m.text.toStdString();
            // Severity 3 marks the refusal and 6 the success message, which must not appear. The
            // refusals are gathered and compared as a whole, so a second refusal fails the case as
            // well.
            if (m.severity == 3)
                refusals << m.text;
            EXPECT_EQ(m.extra, zip);
        }
        EXPECT_EQ(refusals,
                  QStringList{QStringLiteral("Configuration archive entry name '%1' refused.").arg(QString::fromUtf8(c.refused))});
        // Nothing was written next to the project either.
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("evil.yaml"))));
        EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/evil.yaml")));
    }
}

TEST_F(ArchiveExportManager, FailedExportKeepsTheOlderArchive)
{
    open();
    const QByteArray older("an older archive");
    QList<quint32> list;

    // A compiled file that exists but cannot be read as a file.
    const QString compiled = project + QStringLiteral("/scripts/DOF/DOF_alpha.yaml");
    ASSERT_TRUE(QFile::remove(compiled));
    // A folder with something in it now has the compiled file's name: the path exists, but it
    // cannot be opened for reading as a file.
    ASSERT_TRUE(QDir().mkpath(compiled + QStringLiteral("/inside")));
    ASSERT_TRUE(writeTestFile(zip, older));
    EXPECT_FALSE(manager->exportToArchive(zip, list, true));
    EXPECT_EQ(readTestFile(zip), older);
    EXPECT_EQ(filesBelow(out), QStringList{"configuration.zip"});
    EXPECT_TRUE(list.isEmpty());
    // The failure names the entry.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).severity, 3);
    EXPECT_TRUE(messages.at(0).text.startsWith(QStringLiteral("Configuration archive '%1' cannot be written: entry "
                                                              "'scripts/DOF/DOF_alpha.yaml': ")
                                                   .arg(zip)))
        << messages.at(0).text.toStdString();
    ASSERT_TRUE(QDir(compiled).removeRecursively());

    // A target that cannot be written: its folder is missing, or it is a folder.
    const QString missing = out + QStringLiteral("/no/such/folder/configuration.zip");
    EXPECT_FALSE(manager->exportToArchive(missing, list, true));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/no")));
    const QString folderTarget = out + QStringLiteral("/folder.zip");
    ASSERT_TRUE(QDir().mkpath(folderTarget + QStringLiteral("/kept")));
    // Clears what the missing-folder export reported, so the count below is for the folder target
    // alone.
    messages.clear();
    EXPECT_FALSE(manager->exportToArchive(folderTarget, list, true));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).text, QStringLiteral("Configuration archive '%1' cannot be written: a folder of that name "
                                                  "is in the way")
                                       .arg(folderTarget));
    EXPECT_TRUE(QFileInfo(folderTarget + QStringLiteral("/kept")).isDir());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(filesBelow(out), QStringList{"configuration.zip"});

    // With the file back the same call succeeds and replaces the older archive.
    ASSERT_TRUE(writeTestFile(compiled, "name: alpha\n"));
    ASSERT_TRUE(manager->exportToArchive(zip, list, false));
    EXPECT_EQ(zipEntries(zip), kEntries);
    EXPECT_EQ(filesBelow(out), QStringList{"configuration.zip"});
}
