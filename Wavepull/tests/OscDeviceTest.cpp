// Record download against the fake relay serving files built by
// peers/relay_files.py, on 127.0.0.1:7001 in a private network namespace.
// Every pair written is read back by peers/comtrade_reader.py.

#include "ConnectionLog.h"
#include "OscDevice.h"
#include "PrivateNetwork.h"
#include "RelayFiles.h"
#include "RelayPeer.h"
#include "TcpConnection.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

const QString kRelayIp = QStringLiteral("127.0.0.1");

// The text must include the milliseconds, or the result is an invalid time.
QDateTime localTime(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// Each test works in a temporary folder of its own, with the files the relay serves and the
// records the device writes kept in separate subfolders. The record folder exists from the start,
// because the device does not create it.
class OscDeviceTest : public ::testing::Test
{
protected:
    // A fixed zone makes the stamps in the expected file names the same on every machine. The call
    // of tzset has to follow setenv, so that the C library takes up the new value.
    void SetUp() override
    {
        // Relay times are local calendar fields.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_TRUE(work.isValid());
        relayFolder = work.path() + QStringLiteral("/relay");
        recordFolder = work.path() + QStringLiteral("/records/");
        ASSERT_TRUE(QDir().mkpath(recordFolder));
    }

    // Builds the relay files with the switches and serves them.
    void startRelay(const QStringList &switches)
    {
        // A test may start the relay several times. Files left from an earlier start could stand
        // in for one that a fault switch leaves out on purpose.
        QDir(relayFolder).removeRecursively();
        const relayfiles::Run made = relayfiles::makeRelayFiles(relayFolder, switches);
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        ASSERT_TRUE(relay.start({QStringLiteral("--files"), relayFolder, QStringLiteral("--gap"), QStringLiteral("0.05")}))
            << relay.error().toStdString();
    }

    QStringList recordFiles() const
    {
        return QDir(recordFolder).entryList(QDir::Files, QDir::Name);
    }

    // The names come in the order of the relay's command events, so comparing the list checks the
    // sequence of requests as well as the set.
    QStringList fetched() const
    {
        QStringList names;
        for (const QJsonObject &command : relay.events(QStringLiteral("command")))
            names << command.value(QStringLiteral("name")).toString();
        return names;
    }

    // Each pair of the folder read back as COMTRADE; the reader's records.
    QList<QJsonObject> readPairs()
    {
        // The reader takes each pair by its path without the extension, so one entry per .cfg
        // covers both files.
        QStringList bases;
        for (const QString &name : recordFiles()) {
            if (name.endsWith(QStringLiteral(".cfg")))
                bases << recordFolder + name.chopped(4);
        }
        const relayfiles::Run run = relayfiles::readComtrade(bases);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        return relayfiles::records(run);
    }

    QTemporaryDir work;
    QString relayFolder;
    QString recordFolder;
    RelayPeer relay{QStringLiteral("fake_relay.py")};
};

// The first two records lie 1000 ms and 1001 ms after the bound. Only the second is taken, which
// pins the limit at more than one second to the millisecond.
TEST_F(OscDeviceTest, DownloadsOnlyRecordsPastTheLowerBound)
{
    startRelay({"--station", "7", "--record", "2017-03-01 12:00:01.000", "--record", "2017-03-01 12:00:01.001",
                "--record", "2017-03-01 13:42:00.123"});
    OscDevice device(recordFolder, kRelayIp, 7, localTime("2017-03-01 12:00:00.000"));
    ConnectionLog log(device.connection());
    EXPECT_TRUE(device.downloadRecords());
    EXPECT_FALSE(device.failed());

    EXPECT_EQ(recordFiles(), (QStringList{"osc_20170301120001001.cfg", "osc_20170301120001001.dat",
                                          "osc_20170301134200123.cfg", "osc_20170301134200123.dat"}));
    // Entry 0 lies within a second of the bound: its files are not fetched.
    EXPECT_EQ(fetched(), (QStringList{"config007.000", "directory007.000", "RE007.004", "RE007.003", "RE007.006",
                                      "RE007.005"}));
    EXPECT_TRUE(log.has("Connecting to 127.0.0.1:7001 (7)", 6));
    EXPECT_TRUE(log.hasPrefix("IndexTable:\r\nDI:type:1 seq:1 ", 6));
    EXPECT_TRUE(log.has(" newRecord:2017-03-01 12:00:01.001", 6));
    EXPECT_TRUE(log.has(" newRecord:2017-03-01 13:42:00.123", 6));
    EXPECT_FALSE(log.hasPrefix(" newRecord:2017-03-01 12:00:01.000"));
    EXPECT_TRUE(log.messages(3).empty());

    const QList<QJsonObject> pairs = readPairs();
    ASSERT_EQ(pairs.size(), 2);
    for (const QJsonObject &pair : pairs) {
        EXPECT_EQ(pair.value("station").toString(), QStringLiteral("BAY1"));
        // At 4800 samples per second, 96 rows cover 20 ms.
        EXPECT_EQ(pair.value("rows").toInt(), 96);
        EXPECT_EQ(pair.value("rate").toDouble(), 4800.0);
        EXPECT_EQ(pair.value("analog_ids").toArray().at(1).toString(), QStringLiteral("Ub"));
    }
    // The first sample lies 750 ms before the record's stamp: 13:42:00.123 less 0.750 s is
    // 13:41:59.373.
    EXPECT_EQ(pairs[1].value("first").toString(), QStringLiteral("2017-03-01T13:41:59.373000"));
    // Sample 1 of channel 1 is 100; channel 2 sample 0 is 200; sample 1 negative.
    const QJsonArray row = pairs[1].value("first_row").toArray();
    // A COMTRADE row starts with the sample number and the time, so the analogue values begin at
    // index 2. Eight of them fill 2 to 9, which puts the first status at 10.
    EXPECT_EQ(row.at(2).toInt(), 100);
    EXPECT_EQ(row.at(3).toInt(), 200);
    EXPECT_EQ(row.at(10 + 0).toInt(), 1); // status 1 set at the first item
}

TEST_F(OscDeviceTest, DumpsEveryExchange)
{
    startRelay({"--record", "2017-03-01 12:00:00.000", "--record", "2017-03-01 13:42:00.123"});
    const QString current = QDir::currentPath();
    // The dumps go to "comm" below the working folder, so the test moves into its own folder and
    // creates it there.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("comm")));
    OscDevice device(recordFolder, kRelayIp, 5, localTime("2017-03-01 12:00:00.000"));
    device.setDumps(true);
    const bool ok = device.downloadRecords();
    // The listing and the two reads use relative paths and must be done before the working folder
    // is set back. The checks come after that, so a failing one cannot leave later tests in the
    // wrong folder.
    const QStringList dumps = QDir(QStringLiteral("comm")).entryList(QDir::Files, QDir::Name);
    const QByteArray configIn = [] {
        QFile f(QStringLiteral("comm/config.in"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QByteArray recordOut = [] {
        QFile f(QStringLiteral("comm/recordTI_1.out"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QDir::setCurrent(current);

    EXPECT_TRUE(ok);
    // Entry 0 is not newer than the bound; entry 1 is dumped under its position.
    EXPECT_EQ(dumps, (QStringList{"config.in", "config.out", "dir.in", "dir.out", "recordTI_1.in", "recordTI_1.out",
                                  "recordTS_1.in", "recordTS_1.out", "spa2.in", "spa2.out", "spa4.in", "spa4.out"}));
    // The zero byte that ends the command is appended by hand, since a QByteArray made from a
    // literal stops before the terminator. Station 5 gives the name config005.000.
    EXPECT_EQ(configIn, QByteArray("FTC Open read /faultrec/pcconf/config005.000").append('\0').toHex());
    QFile analog(relayFolder + QStringLiteral("/RE005.004"));
    ASSERT_TRUE(analog.open(QIODevice::ReadOnly));
    // The traffic record keeps the answer as it came, with the "OK" line and its zero byte in
    // front of the file contents.
    EXPECT_EQ(recordOut, QByteArray("OK").append('\0').append(analog.readAll()).toHex());
    EXPECT_EQ(recordFiles().size(), 2);
}

// An absent folder switches the dumps off quietly: the download succeeds, no error is logged and
// the folder is not created.
TEST_F(OscDeviceTest, NoDumpsWithoutTheCommFolder)
{
    startRelay({});
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    OscDevice device(recordFolder, kRelayIp, 5, localTime("2017-03-01 12:00:00.000"));
    device.setDumps(true);
    ConnectionLog log(device.connection());
    const bool ok = device.downloadRecords();
    const bool commMade = QDir(QStringLiteral("comm")).exists();
    QDir::setCurrent(current);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(commMade);
    EXPECT_TRUE(log.messages(3).empty());
    EXPECT_EQ(recordFiles().size(), 2);
}

TEST_F(OscDeviceTest, RelayAbsent)
{
    // No relay is started in this test, so it enters the private network itself; there the
    // connection attempt meets no listener of this test.
    ASSERT_EQ(enterPrivateNetwork(), std::string());
    OscDevice device(recordFolder, kRelayIp, 5, localTime("2017-03-01 12:00:00.000"));
    ConnectionLog log(device.connection());
    EXPECT_FALSE(device.downloadRecords());
    EXPECT_TRUE(device.failed());
    EXPECT_TRUE(log.has(" Connection failed.", 3));
    EXPECT_TRUE(recordFiles().isEmpty());
}

// Each case damages one thing in the relay's files and expects the download to fail with a
// particular last error. The zero divisor is the exception among them: the relay counts as failed,
// yet its pair is written.
TEST_F(OscDeviceTest, BrokenRelayFilesFailTheRelay)
{
    struct Case
    {
        const char *fault;
        // The last message of level 3, compared as a whole, including the blank at its end.
        const char *line;
        QStringList files; // written all the same
    } cases[] = {
        {"broken-config", "Channel configuration has invalid format (600 of 1226 bytes). ", {}},
        {"no-config", "Failed to fetch config005.000. ", {}},
        {"no-directory", "Failed to fetch directory005.000. ", {}},
        {"short-analog", "Analog has invalid format (check time settings.) ", {}},
        {"back-in-time", "Analog has invalid format (check time settings.) ", {}},
        {"no-discrete", "Failed to parse discretes. ", {}},
        {"zero-divisor", "Analog channel 2 (Ub) has scale divisor 0: multiplier 0. ",
         {"osc_20170301134200123.cfg", "osc_20170301134200123.dat"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // Emptied for each case, or the files of an earlier one would be counted in the comparison
        // below.
        QDir(recordFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(recordFolder));
        startRelay({"--fault", c.fault});
        OscDevice device(recordFolder, kRelayIp, 5, localTime("2017-03-01 12:00:00.000"));
        ConnectionLog log(device.connection());
        EXPECT_FALSE(device.downloadRecords());
        // A failed fetch has the connection's own line before it.
        const std::vector<std::string> errors = log.messages(3);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), c.line);
        EXPECT_EQ(recordFiles(), c.files);
        if (!c.files.isEmpty()) {
            const QList<QJsonObject> pairs = readPairs();
            ASSERT_EQ(pairs.size(), 1);
            // Index 1 is channel 2, the one with the zero divisor. Its neighbour at index 0 keeps
            // 1000, so the fault stays confined to one channel.
            EXPECT_EQ(pairs[0].value("multipliers").toArray().at(1).toDouble(), 0.0);
            EXPECT_EQ(pairs[0].value("multipliers").toArray().at(0).toDouble(), 1000.0);
        }
        relay.stop();
    }
}

TEST_F(OscDeviceTest, PairThatCannotBeWrittenFailsTheRelay)
{
    startRelay({"--record", "2017-03-01 13:42:00.123", "--record", "2017-03-01 13:43:00.000"});
    // The folder is never created. In the program wavepullMain does that before it builds the
    // device.
    const QString missing = work.path() + QStringLiteral("/not-there/");
    OscDevice device(missing, kRelayIp, 5, localTime("2017-03-01 12:00:00.000"));
    ConnectionLog log(device.connection());
    EXPECT_FALSE(device.downloadRecords());
    EXPECT_TRUE(log.has("Failed to write " + missing.toStdString() + "osc_20170301134200123.cfg/.dat. ", 3));
    // The relay stops at the first pair.
    EXPECT_FALSE(fetched().contains(QStringLiteral("RE005.004")));
    EXPECT_FALSE(QDir(missing).exists());
}

TEST_F(OscDeviceTest, PartialPairsDoNotStay)
{
    // A .cfg that cannot be made (a folder holds its name): the .dat written
    // before it must not stay either.
    startRelay({});
    // A folder in the place of the file makes opening it for writing fail for every user, which
    // file permissions would not do for root.
    ASSERT_TRUE(QDir().mkpath(recordFolder + QStringLiteral("osc_20170301134200123.cfg")));
    OscDevice device(recordFolder, kRelayIp, 5, localTime("2017-03-01 12:00:00.000"));
    ConnectionLog log(device.connection());
    EXPECT_FALSE(device.downloadRecords());
    EXPECT_TRUE(log.hasPrefix("Failed to write ", 3));
    // The listing covers files only, so the folder made above does not appear in it; an empty list
    // means that the .dat is gone.
    EXPECT_EQ(recordFiles(), QStringList());
}

} // namespace
