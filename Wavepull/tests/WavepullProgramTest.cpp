// The built Wavepull, run in temporary folders against the fake relay serving
// files made by relay_files.py (port 7001, so inside a private network), and
// against Echoplay replaying the traffic of an earlier run. Relay times are
// local times: the program runs with TZ=UTC.

#include "RelayFiles.h"
#include "RelayPeer.h"
#include "WavepullMain.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

namespace {

// Runs the built program as a child process and judges it by its exit code, its log and the files
// it leaves. The fixture enters the private network, has the relay files made and served, and
// gives each run a working folder holding its own Wavepull.ini. Exit code 0 means the run
// succeeded, 1 that the settings file is missing, 2 that a relay failed or was refused. The
// WavepullSettings tests call the settings and clean-out functions directly and need no relay. The
// name below is the pair expected from the served files, stamped 2017-03-01 13:42:00.123.
const char kRecordBase[] = "osc_20170301134200123";

using ProgramRun = relayfiles::Run;

class WavepullProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The namespace must be entered before a child is started, because children inherit it:
        // the fake relay, the program and Echoplay then meet on the same loopback port. Where the
        // system refuses a namespace the test is skipped, not failed.
        const std::string network = enterPrivateNetwork();
        if (!network.empty())
            GTEST_SKIP() << network;
        ASSERT_TRUE(root.isValid());
        filesDir = root.filePath(QStringLiteral("relay-files"));
        runDir = root.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(filesDir));
        ASSERT_TRUE(QDir().mkpath(runDir));
    }

    // Relay files as relay_files.py makes them (extra switches passed on), served by the fake relay.
    void startRelay(const QStringList &switches = QStringList())
    {
        const relayfiles::Run made = relayfiles::makeRelayFiles(filesDir, switches);
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        ASSERT_TRUE(relay.start({QStringLiteral("--files"), filesDir, QStringLiteral("--gap"), QStringLiteral("0.05")}))
            << relay.error().toStdString();
    }

    // Missing parent folders are made first and an existing file is replaced. The ASSERT macros
    // leave by a plain return, so helpers that use them have to return void.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    // A file that cannot be opened gives a marker text, so it is not mistaken for an empty one.
    // Two missing files compare equal, however, so check that they exist before comparing them
    // with each other.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // logLevel 6, records under out/, one relay on 127.0.0.1 with station 5 and the extra lines.
    static QByteArray fixtureIni(const QByteArray &deviceLines = QByteArray())
    {
        // The extra lines come last and so fall into [device1]. Each has to bring its own CR LF,
        // as in "days=1\r\n".
        return "[main]\r\nlogLevel=6\r\nfolder=out\r\ncount=1\r\n"
               "[device1]\r\nsubfolder=relay1\r\nip=127.0.0.1\r\nstation=5\r\n"
               + deviceLines;
    }

    // The working folder decides which Wavepull.ini is read and where the log, the records and the
    // dumps go. setProcessEnvironment() replaces the whole environment, so the system's is copied
    // first and just TZ is changed. A run that hangs or crashes gives exit code -1, which no test
    // here accepts.
    ProgramRun runWavepull(const QString &folder, const QStringList &arguments = QStringList())
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        return relayfiles::runToEnd(process, QStringLiteral(WAVEPULL_BINARY), arguments);
    }

    // Hidden files are listed too, so a leftover temporary file with a dot in front also fails a
    // comparison. The result is sorted by name, so expected lists must be sorted as well. A folder
    // that does not exist gives an empty list.
    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The .cfg name comes first, which is the order filesIn() returns.
    static QStringList pair(const QString &base)
    {
        return QStringList{base + QStringLiteral(".cfg"), base + QStringLiteral(".dat")};
    }

    // The COMTRADE reader's verdict on the pairs.
    static void expectReadable(const QStringList &bases)
    {
        const relayfiles::Run read = relayfiles::readComtrade(bases);
        EXPECT_EQ(read.exitCode, 0) << read.out.toStdString() << read.err.toStdString();
    }

    // Names of the files the relay was asked for, in order.
    QStringList fetched() const
    {
        // The relay's record file is removed when the relay starts, not between program runs, so
        // the list covers all runs since that start. To see one run, note the size before it and
        // take the rest.
        QStringList names;
        for (const QJsonObject &record : relay.events(QStringLiteral("command")))
            names << record.value(QStringLiteral("name")).toString();
        return names;
    }

    // Members are destroyed in reverse order, so the relay goes before the folder that holds the
    // files it serves.
    QTemporaryDir root;
    QString filesDir;
    QString runDir;
    RelayPeer relay{QStringLiteral("fake_relay.py")};
};

TEST_F(WavepullProgram, MissingSettingsFileEndsWithOne)
{
    const ProgramRun run = runWavepull(runDir);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, "could not find Wavepull.ini\n");
    // Without settings the program leaves nothing behind, not even a log.
    EXPECT_TRUE(filesIn(runDir).isEmpty()) << filesIn(runDir).join(' ').toStdString();
}

TEST_F(WavepullProgram, DownloadsNewRecordsOnce)
{
    startRelay();
    writeFile(runDir + "/Wavepull.ini", fixtureIni());
    const QString records = runDir + "/out/relay1/";

    const ProgramRun first = runWavepull(runDir);
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(filesIn(records), pair(kRecordBase));
    expectReadable({records + kRecordBase});
    const QByteArray log = readFile(runDir + "/Wavepull.log");
    EXPECT_TRUE(log.contains("Connecting to 127.0.0.1:7001 (5)\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("IndexTable:")) << log.toStdString();
    EXPECT_TRUE(log.endsWith("\r\n"));
    EXPECT_TRUE(fetched().contains(QStringLiteral("RE005.002")));

    const QByteArray cfg = readFile(records + kRecordBase + ".cfg");
    const QByteArray dat = readFile(records + kRecordBase + ".dat");
    // The size so far marks where the second run's requests begin. The pair stored by the first
    // run sets the time from which records count as new, so the relay's one record is not asked
    // for again.
    const int fetchedBefore = fetched().size();
    const ProgramRun second = runWavepull(runDir);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    // Only the configuration and the directory are read again.
    EXPECT_EQ(fetched().mid(fetchedBefore), (QStringList{"config005.000", "directory005.000"}));
    EXPECT_EQ(filesIn(records), pair(kRecordBase));
    EXPECT_EQ(readFile(records + kRecordBase + ".cfg"), cfg);
    EXPECT_EQ(readFile(records + kRecordBase + ".dat"), dat);
}

TEST_F(WavepullProgram, ArgumentSelectsOneDevice)
{
    startRelay();
    QByteArray ini = "[main]\r\nlogLevel=6\r\nfolder=out\r\ncount=3\r\n";
    for (int n = 1; n <= 3; ++n)
        ini += QStringLiteral("[device%1]\r\nsubfolder=r%1\r\nip=127.0.0.1\r\nstation=5\r\ndays=1\r\n").arg(n).toLatin1();
    // A file from 2000 tells which relay was handled: with days=1 the clean-out of a processed
    // relay deletes it, and an untouched relay keeps it. The served record is from 2017, also
    // older than a day, so nothing is downloaded and the processed folder ends up empty.
    const QString old = QStringLiteral("osc_20000101000000000.cfg");

    struct Case
    {
        const char *argument;
        int processed; // 0 for none
    };
    // device7 lies beyond count=3: no relay is handled, yet the run still ends with 0.
    for (const Case &c : {Case{"device2", 2}, Case{"device7", 0}, Case{"device1", 1}}) {
        SCOPED_TRACE(c.argument);
        const QString folder = runDir + "/" + c.argument;
        writeFile(folder + "/Wavepull.ini", ini);
        // The dump folder has to exist here, or finding no dumps in it later would prove nothing.
        ASSERT_TRUE(QDir().mkpath(folder + "/comm"));
        for (int n = 1; n <= 3; ++n)
            writeFile(QStringLiteral("%1/out/r%2/%3").arg(folder).arg(n).arg(old), "old");

        writeFile(folder + "/Wavepull.log", "previous");

        const ProgramRun run = runWavepull(folder, {QString::fromLatin1(c.argument)});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // A run that logs nothing leaves the previous log as it was.
        const QByteArray log = readFile(folder + "/Wavepull.log");
        // Compares two conditions: the log must be unchanged exactly when no relay was processed.
        // A processed relay replaces or extends it.
        EXPECT_EQ(log == "previous", c.processed == 0) << log.toStdString();
        for (int n = 1; n <= 3; ++n) {
            const QStringList expected = n == c.processed ? QStringList() : QStringList{old};
            EXPECT_EQ(filesIn(QStringLiteral("%1/out/r%2").arg(folder).arg(n)), expected) << "relay " << n;
        }
        // A device argument never switches the dumps on.
        EXPECT_TRUE(filesIn(folder + "/comm").isEmpty());
    }
}

TEST_F(WavepullProgram, ArgumentOneWritesDumps)
{
    startRelay();
    writeFile(runDir + "/Wavepull.ini", fixtureIni());
    ASSERT_TRUE(QDir().mkpath(runDir + "/comm"));
    const ProgramRun run = runWavepull(runDir, {QStringLiteral("1")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    QStringList expected;
    // Each exchange leaves two files, so six stems make twelve names.
    for (const char *stem : {"config", "dir", "recordTI_0", "recordTS_0", "spa2", "spa4"})
        expected << QString::fromLatin1(stem) + ".in" << QString::fromLatin1(stem) + ".out";
    expected.sort();
    EXPECT_EQ(filesIn(runDir + "/comm"), expected);
    // The .in file is the request sent to the relay and the .out file its answer, both as hex
    // text. The closing "00" is the zero byte that ends the command.
    EXPECT_EQ(readFile(runDir + "/comm/config.in"),
              QByteArray("FTC Open read /faultrec/pcconf/config005.000").toHex() + "00");
    const QByteArray answer = QByteArray::fromHex(readFile(runDir + "/comm/config.out"));
    // The dump holds the raw answer: "OK", a zero byte, then the file as it lies in the served
    // folder.
    EXPECT_EQ(answer, "OK" + QByteArray(1, '\0') + readFile(filesDir + "/config005.000"));
    EXPECT_EQ(filesIn(runDir + "/out/relay1"), pair(kRecordBase));
}

TEST_F(WavepullProgram, RetentionOnlyDeletesOldRecordFiles)
{
    startRelay();
    // One hour old, so days=1 must keep it. The name is built in UTC because the program runs with
    // TZ=UTC; in another zone's local time the age could be off by hours.
    const QString recent =
        "osc_" + QDateTime::currentDateTimeUtc().addSecs(-3600).toString(QStringLiteral("yyyyMMddhhmmsszzz")) + ".dat";
    // Names close to a record's but not of its form: a wrong prefix, or a stamp that is too short.
    // They must survive in each case, however old they look.
    const QStringList others{"notes.dat", "old_20000101000000000.dat", "x_abc.cfg", "osc_2000.cfg"};
    const QStringList oldPair = pair(QStringLiteral("osc_20000101000000000"));

    struct Case
    {
        const char *days; // the device line, empty for none
        bool seedRecent;
        bool seedNewer; // a stored record later than the relay's
        bool oldKept;
        bool downloaded;
    };
    // A missing, zero, negative or unreadable days value deletes nothing, and the old pair from
    // 2000 leaves the relay's 2017 record new enough to fetch. A stored record of 2018 is later
    // than the relay's, so nothing is fetched. With days=1 the old pair goes and the 2017 record
    // is too old to download. 100000 days are about 273 years, which reaches back past 2000, so
    // the old pair stays.
    const Case cases[] = {
        {"", false, false, true, true},
        {"days=0\r\n", false, false, true, true},
        {"days=-3\r\n", false, false, true, true},
        {"days=abc\r\n", false, false, true, true},
        {"", false, true, true, false},
        {"days=1\r\n", true, false, false, false},
        {"days=100000\r\n", false, false, true, true},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.days) + (c.seedRecent ? " recent" : "") + (c.seedNewer ? " newer" : ""));
        const QString folder = runDir + "/" + QString::number(index++);
        const QString records = folder + "/out/relay1/";
        writeFile(folder + "/Wavepull.ini", fixtureIni(c.days));
        QStringList seeded = others + oldPair;
        if (c.seedRecent)
            seeded << recent;
        if (c.seedNewer)
            seeded << "osc_20180101000000000.cfg";
        for (const QString &name : seeded)
            writeFile(records + name, "stored");

        const ProgramRun run = runWavepull(folder);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList expected = others;
        if (c.oldKept)
            expected += oldPair;
        if (c.seedRecent)
            expected << recent;
        if (c.seedNewer)
            expected << "osc_20180101000000000.cfg";
        if (c.downloaded)
            expected += pair(kRecordBase);
        expected.sort();
        EXPECT_EQ(filesIn(records), expected);
        for (const QString &name : seeded) {
            if (expected.contains(name)) {
                // Kept files must be untouched, not deleted and written anew.
                EXPECT_EQ(readFile(records + name), "stored") << name.toStdString();
            }
        }
    }
}

TEST_F(WavepullProgram, FailedRelayEndsWithTwoAndLeavesNoPartialFiles)
{
    struct Case
    {
        const char *fault; // relay_files.py --fault, empty for a relay that is absent
        const char *line;
        bool pairWritten;
    };
    // The texts are matched to the last character, trailing blanks included. The first begins with
    // a blank of its own, so the log shows two after the colon. A zero divisor is reported and
    // makes the run end with 2, but its pair is still written; the other faults leave no file at
    // all.
    const Case cases[] = {
        {"", " Connection failed.", false},
        {"broken-config", "Channel configuration has invalid format (600 of 1226 bytes). ", false},
        {"short-analog", "Analog has invalid format (check time settings.) ", false},
        {"zero-divisor", "Analog channel 2 (Ub) has scale divisor 0: multiplier 0. ", true},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const QString fault = QString::fromLatin1(c.fault);
        // Each case starts from nothing: the old relay is stopped and its files are removed, so
        // one fault's files cannot serve the next. With an empty fault no relay is started, and
        // the connection itself fails.
        relay.stop();
        QDir(filesDir).removeRecursively();
        if (!fault.isEmpty())
            startRelay({QStringLiteral("--fault"), fault});
        // A second relay follows a failing one (the same peer, so it fails the same way).
        const QString folder = runDir + "/" + QString::number(index++);
        QByteArray ini = "[main]\r\nlogLevel=6\r\nfolder=out\r\ncount=2\r\n"
                         "[device1]\r\nsubfolder=relay1\r\nip=127.0.0.1\r\nstation=5\r\n"
                         "[device2]\r\nsubfolder=relay2\r\nip=127.0.0.1\r\nstation=5\r\n";
        writeFile(folder + "/Wavepull.ini", ini);

        const ProgramRun run = runWavepull(folder);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        const QByteArray log = readFile(folder + "/Wavepull.log");
        EXPECT_TRUE(log.contains(QByteArray("127.0.0.1: ") + c.line + "\r\n")) << log.toStdString();
        // Two connection lines show that the failure of the first relay did not keep the second
        // from being tried.
        EXPECT_EQ(log.count("Connecting to 127.0.0.1:7001 (5)"), 2) << log.toStdString();
        EXPECT_EQ(log.count(QByteArray("127.0.0.1: ") + c.line + "\r\n"), 2) << log.toStdString();
        const QStringList expected = c.pairWritten ? pair(kRecordBase) : QStringList();
        EXPECT_EQ(filesIn(folder + "/out/relay1"), expected);
        EXPECT_EQ(filesIn(folder + "/out/relay2"), expected);
        if (c.pairWritten)
            expectReadable({folder + "/out/relay1/" + kRecordBase});
    }
}

// Folder values are paths as written: a backslash is a separator, never an escape.
TEST_F(WavepullProgram, FolderSettingsKeepTheirBackslashes)
{
    // The C++ literals double each backslash, so the first case writes folder=out\osc into the
    // file. Quotes around a value are taken off, and a closing backslash must not lead to an extra
    // level. In the subfolder a backslash is an ordinary character of a file name here, so
    // "sub\dir" is one folder.
    struct Case
    {
        const char *folder, *subfolder;
        const char *recordFolder; // made under the run's folder
    };
    const Case cases[] = {
        {"out\\osc", "relay1", "out/osc/relay1"},
        {"out\\test\\new", "relay1", "out/test/new/relay1"}, // \t and \n are escapes to QSettings
        {"\"out\\data\"", "relay1", "out/data/relay1"},
        {"out", "sub\\dir", "out/sub\\dir"}, // the subfolder is taken as it stands
        {"out\\", "relay1", "out/relay1"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.subfolder);
        const QString folder = runDir + "/" + QString::number(index++);
        writeFile(folder + "/Wavepull.ini", QByteArray("[main]\r\nlogLevel=6\r\nfolder=") + c.folder
                                               + "\r\ncount=1\r\n[device1]\r\nsubfolder=" + c.subfolder
                                               + "\r\nip=127.0.0.1\r\nstation=5\r\n");
        // No relay answers: the record folder is made all the same.
        const ProgramRun run = runWavepull(folder);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(QFileInfo(folder + "/" + c.recordFolder).isDir());
        QStringList made;
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            made << entry.fileName();
        // Listing the run's folder catches a path made wrongly, such as a single folder named
        // "out\osc" beside or in place of "out".
        EXPECT_EQ(made, QStringList{"out"});
    }
}

// A record folder at the root would have the clean-out delete there: such a relay is refused and the
// other relays go on, each cleaned out in its own folder only.
TEST_F(WavepullProgram, RecordFolderAtTheRootIsRefused)
{
    // Pairs of folder and subfolder that all lead to the root. An empty folder counts as "/", as
    // FolderRule shows, and "/tmp/.." gets there only once its dots are resolved.
    const char *const refused[][2] = {{"", ""}, {"/", ""}, {"\\", ""}, {"", "."}, {"/", ".."}, {"/tmp/..", ""}};
    const QString oldRecord = QStringLiteral("osc_20000101000000000.cfg");
    int index = 0;
    for (const auto &r : refused) {
        SCOPED_TRACE(std::string("folder '") + r[0] + "' subfolder '" + r[1] + "'");
        const QString folder = runDir + "/" + QString::number(index++);
        // Every base folder here is the root: device2 names its own folder from there.
        const QByteArray relay2 = QFile::encodeName(folder.mid(1) + "/relay2");
        writeFile(folder + "/Wavepull.ini", QByteArray("[main]\r\nlogLevel=6\r\nfolder=") + r[0]
                                               + "\r\ncount=2\r\n[device1]\r\nsubfolder=" + r[1]
                                               + "\r\nip=127.0.0.1\r\nstation=5\r\ndays=1\r\n"
                                                 "[device2]\r\nsubfolder=" + relay2
                                               + "\r\nip=127.0.0.1\r\nstation=6\r\ndays=1\r\n");
        // Old record names in places the clean-out must not reach: the run's folder itself, a
        // folder no relay uses, and one nested below relay2. With days=1 each would be deleted if
        // the clean-out strayed there or went into subfolders.
        const QStringList decoys{folder + "/" + oldRecord, folder + "/relay3/" + oldRecord,
                                 folder + "/relay2/nested/" + oldRecord};
        for (const QString &path : decoys)
            writeFile(path, "decoy");
        writeFile(folder + "/relay2/" + oldRecord, "old");
        writeFile(folder + "/relay2/notes.cfg", "kept");

        const ProgramRun run = runWavepull(folder);
        // No fake relay runs, so the second relay fails to connect and gives 2 by itself. What
        // shows the refusal is the log: the skipped line for device1 and no connection line with
        // its station 5.
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        const QByteArray log = readFile(folder + "/Wavepull.log");
        EXPECT_TRUE(log.contains("device1: ")) << log.toStdString();
        EXPECT_TRUE(log.contains(", relay skipped. \r\n")) << log.toStdString();
        EXPECT_FALSE(log.contains("(5)")) << "the refused relay is not asked";
        EXPECT_TRUE(log.contains("Connecting to 127.0.0.1:7001 (6)")) << log.toStdString();
        for (const QString &path : decoys)
            EXPECT_EQ(readFile(path), "decoy") << path.toStdString();
        EXPECT_EQ(filesIn(folder + "/relay2"), QStringList{"notes.cfg"}) << "its own old record goes";
    }
}

TEST_F(WavepullProgram, CyrillicSubfolderFromWindows1251Settings)
{
    startRelay();
    const QString subfolder = QString::fromUtf8("Реле №1");
    QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
    ASSERT_NE(codec, nullptr);
    const QByteArray ini = "[main]\r\nfolder=out\r\ncount=1\r\n[device1]\r\nsubfolder="
                           + codec->fromUnicode(subfolder) + "\r\nip=127.0.0.1\r\nstation=5\r\n";
    // Guards the test's own input: UTF-8 bytes in the file would leave the conversion untested.
    ASSERT_FALSE(ini.contains(subfolder.toUtf8())) << "the file holds Windows-1251 bytes";
    writeFile(runDir + "/Wavepull.ini", ini);

    const ProgramRun run = runWavepull(runDir);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The folder's name on disk, byte for byte.
    std::vector<std::string> names;
    // Read with readdir() because QDir would return names already decoded, and the point is which
    // bytes the program wrote. Names with a dot in front are passed over, which drops "." and
    // "..".
    if (DIR *dir = ::opendir(QFile::encodeName(runDir + "/out").constData())) {
        while (dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{subfolder.toUtf8().toStdString()});
    EXPECT_EQ(filesIn(runDir + "/out/" + subfolder), pair(kRecordBase));
}

TEST_F(WavepullProgram, ReplayedDumpsGiveTheSamePairs)
{
    startRelay();
    // Recorded with the dumps on, in the folder Echoplay will run from.
    const QString recordDir = runDir + "/recorded";
    writeFile(recordDir + "/Wavepull.ini", fixtureIni());
    ASSERT_TRUE(QDir().mkpath(recordDir + "/comm"));
    const ProgramRun recorded = runWavepull(recordDir, {QStringLiteral("1")});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err.toStdString();
    relay.stop();

    // The fake relay was stopped above because Echoplay needs the same port. The copy lies in the
    // folder that holds the comm dumps and must be executable to start.
    const QString echoplay = recordDir + "/Echoplay";
    ASSERT_TRUE(QFile::copy(QStringLiteral(ECHOPLAY_BINARY), echoplay));
    ASSERT_TRUE(QFile::setPermissions(echoplay, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    PeerProcess replay;
    ASSERT_TRUE(replay.launch(echoplay, {})) << replay.error().toStdString();
    // A started process need not be listening yet, so connections are tried until one succeeds.
    // The successful probe is dropped at once, so Echoplay must go on to accept the program's own
    // connection.
    const bool listening = waitForCondition(
        [] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), RelayPeer::kPort);
            return probe.waitForConnected(200);
        },
        10000);
    ASSERT_TRUE(listening) << replay.errorOutput().toStdString();

    const QString replayDir = runDir + "/replayed";
    writeFile(replayDir + "/Wavepull.ini", fixtureIni());
    const ProgramRun replayed = runWavepull(replayDir);
    EXPECT_EQ(replayed.exitCode, 0) << replayed.err.toStdString();
    // This has to hold before the contents are compared, since readFile() gives the same marker
    // for two missing files.
    ASSERT_EQ(filesIn(replayDir + "/out/relay1"), pair(kRecordBase));
    for (const QString &name : pair(kRecordBase)) {
        EXPECT_EQ(readFile(replayDir + "/out/relay1/" + name), readFile(recordDir + "/out/relay1/" + name))
            << name.toStdString();
    }
}

TEST(WavepullSettings, FolderRule)
{
    // Backslashes become slashes, and the result ends in exactly one slash whether or not the
    // value had one. An empty value thus becomes "/", the root.
    const std::pair<const char *, const char *> cases[] = {
        {"C:\\data\\osc", "C:/data/osc/"}, {"", "/"}, {"out/", "out/"}, {"a\\b\\", "a/b/"}, {"/srv/x", "/srv/x/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizedRecordRoot(QString::fromLatin1(c.first)), QString::fromLatin1(c.second)) << c.first;
}

TEST(WavepullSettings, ValuesAsWritten)
{
    // Sets traps for the lookup: a commented-out folder line, blanks around name and value, a
    // quoted value, the longer key subfolder2, lines ending in LF alone, Windows-1251 bytes, and a
    // key with no '='.
    const QByteArray ini = "; folder=C:\\commented\r\n[main]\r\n  folder = C:\\data\\osc  \r\ncount=2\r\n"
                           "[device1]\r\nsubfolder=\"a\\b\"\r\nsubfolder2=x\r\n[device2]\nsubfolder=\xd0\xe5\xeb\xe5\n"
                           "[device3]\r\nsubfolder\r\n";
    // A key without a value, an unknown group and a key that stands in another group all give an
    // empty string. QString treats null and empty as equal, so the test does not tell them apart.
    const struct
    {
        const char *group, *key;
        QString value;
    } cases[] = {
        {"main", "folder", QStringLiteral("C:\\data\\osc")}, {"device1", "subfolder", QStringLiteral("a\\b")},
        {"device2", "subfolder", QString::fromUtf8("Реле")},  {"device3", "subfolder", QString()},
        {"device4", "subfolder", QString()},                   {"main", "subfolder", QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(iniValueAsWritten(ini, QString::fromLatin1(c.group), QString::fromLatin1(c.key)), c.value)
            << c.group << " " << c.key;
    }
}

TEST(WavepullSettings, RecordFolderAtTheRoot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A link to the root shows that links are followed: it is refused both as the folder itself
    // and as the subfolder "up" of a harmless folder.
    const QString link = dir.filePath(QStringLiteral("up"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), link));
    const std::pair<QString, QString> refused[] = {
        {"", ""}, {" ", ""}, {"/", ""}, {"\\", ""}, {"", "."}, {"/", ".."}, {"//", "/"}, {link, ""}, {dir.path(), "up"},
    };
    for (const auto &r : refused)
        EXPECT_FALSE(recordFolderRefusal(r.first, r.second).isEmpty()) << r.first.toStdString() << "|" << r.second.toStdString();
    // One level below the root is enough: "/" with "srv" is accepted, and so is an empty folder
    // with "out". A relative folder such as "." is accepted as well.
    const std::pair<QString, QString> allowed[] = {
        {"out", ""}, {"", "out"}, {".", ""}, {dir.path(), ""}, {"/", "srv"}, {"C:\\data", "relay1"},
    };
    for (const auto &a : allowed)
        EXPECT_EQ(recordFolderRefusal(a.first, a.second), QString()) << a.first.toStdString() << "|" << a.second.toStdString();
}

TEST(WavepullSettings, OnlyTheToolsOwnNamesAreRecords)
{
    // The stamp needs exactly 17 digits, so 16 and 18 both fail, and it must be a real time: month
    // 13 is refused. Prefix and extension are matched by case, and nothing may follow the
    // extension.
    const std::pair<const char *, bool> cases[] = {
        {"osc_20170301120000000.cfg", true},  {"osc_20170301120000000.dat", true},
        {"osc_2017030112000000.cfg", false},  {"osc_201703011200000000.cfg", false},
        {"osc_20171301120000000.cfg", false}, {"osc_2017030112000000x.dat", false},
        {"OSC_20170301120000000.cfg", false}, {"osc_20170301120000000.CFG", false},
        {"osc_20170301120000000.cfg.bak", false}, {"old_20000101000000000.dat", false},
        {"x_abc.cfg", false}, {"notes.dat", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(recordFileStamp(QString::fromLatin1(c.first)), c.second) << c.first;
    // The optional second argument receives the time from the name, read as local time down to the
    // milliseconds.
    QDateTime stamp;
    ASSERT_TRUE(recordFileStamp(QStringLiteral("osc_20170301134200123.dat"), &stamp));
    EXPECT_EQ(stamp, QDateTime(QDate(2017, 3, 1), QTime(13, 42, 0, 123), Qt::LocalTime));
}

TEST(WavepullSettings, CleanOutAndLowerBound)
{
    // A fixed present is passed in, so the results do not depend on the day the test runs.
    const QDateTime now(QDate(2017, 3, 10), QTime(12, 0), Qt::LocalTime);
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::LocalTime);
    const QDateTime stored(QDate(2017, 3, 1), QTime(12, 0), Qt::LocalTime);
    struct Case
    {
        int days;
        QStringList files;
        QDateTime lowerBound;
        QStringList kept;
    };
    const QStringList storedPair{"osc_20170301120000000.cfg", "osc_20170301120000000.dat"};
    const QStringList others{"notes.dat", "old_20000101000000000.dat"};
    // With no limit the bound is the newest stored record, or one second into 1970 when there is
    // none; foreign names do not count. Thirty days before 10 March is 8 February, so the pair of
    // 1 March stays and sets the bound. Five days before is 5 March: the pair goes and that limit
    // becomes the bound.
    const Case cases[] = {
        {0, {}, epoch, {}},
        {-1, storedPair + others, stored, storedPair + others},
        {30, storedPair + others, stored, storedPair + others},
        {5, storedPair + others, now.addDays(-5), others},
        {5, {}, now.addDays(-5), {}},
        {0, others, epoch, others},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The files are empty and were made just now, yet days=5 removes the pair: the age is
        // taken from the name, not from the file's own time.
        for (const QString &name : c.files) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(cleanOutRecords(dir.path() + "/", c.days, now), c.lowerBound);
        QStringList kept = c.kept;
        kept.sort();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), kept);
    }
}

} // namespace
