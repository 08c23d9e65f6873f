/*
 * Tests the channel server export by running it into a temporary folder and checking the file
 * list, the exact bytes, the messages and the status. The input is read from a JSON fixture,
 * changed by the test and exported; for the comparison it is turned back into JSON and given with
 * the folder to a Python model, whose answer must be "OK". Reader and writer of that JSON
 * therefore have to cover the same fields. Tests that loop over cases empty the folder before each
 * run, and those that alter the input restore it from a copy, so that no case sees the remains of
 * the one before.
 */
#include "ChannelServerConfig.h"
#include "FolderFiles.h"

#include "FormatPeers.h"

#include <gtest/gtest.h>

#include <QtPrinters.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <functional>
#include <ostream>

namespace {

using Input = ChannelServerInput;
using Status = ChannelServerExportStatus;

const QString kPeer = QStringLiteral(WKS_FORMATS_PEERS "/channel_server_model.py");
const QString kFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/workstation.json");

// Filled by position, so the order here must match the members of Signal; five of the six are
// strings, and the compiler would not notice a swap. A missing key reads as false or an empty
// string.
Input::Signal signalFrom(const QJsonObject& o)
{
    return {o["_use"].toBool(), o["address104"].toString(), o["plc_device"].toString(),
            o["station104"].toString(), o["arm_id"].toString(), o["arm_comment"].toString()};
}

// Uses the keys signalFrom reads, so the peer gets the same shape as the fixture.
QJsonObject signalJson(const Input::Signal& s)
{
    return {{"_use", s.use}, {"address104", s.address104}, {"plc_device", s.plcDevice},
            {"station104", s.station104}, {"arm_id", s.armId}, {"arm_comment", s.armComment}};
}

// One name serves as server name, display name and base of the program name, so a test can add
// distinct clients with a single argument.
Input::Client makeClient(const QString& serverName, const QString& text = QString())
{
    Input::Client c;
    c.serverName = serverName;
    c.name = serverName;
    c.exeName = serverName + ".exe";
    c.timeOut = "100";
    c.sleepTime = "200";
    c.lockedTimeOut = "50";
    c.readedTimeOut = "500";
    c.minRefreshTime = "500";
    c.maxRefreshTime = "4000";
    c.refreshTime = "1000";
    c.iniText = text;
    return c;
}

// Plain clients C<k> up to the count.
void clientsUpTo(Input& in, int count)
{
    // Starts after the clients already present, so the number in the name is also the client's
    // position: with four in the fixture the first one added is C5, and C31 is the 31st.
    for (int k = in.clients.size() + 1; k <= count; ++k)
        in.clients += makeClient(QString("C%1").arg(k));
}

// Unparsable JSON gives an empty object and so an empty input, not an error; the section count in
// SetUp catches that.
Input loadInput(const QString& path)
{
    const QJsonObject doc = QJsonDocument::fromJson(readTestFile(path)).object();
    Input in;
    for (const QJsonValue v : doc["sections"].toArray())
        in.sections += {v["id"].toString(), v["title"].toString()};
    for (const QJsonValue v : doc["devices"].toArray())
        in.devices += {v["_use"].toBool(), v["plc_device"].toString(), v["arm_section"].toString()};
    for (const QJsonValue v : doc["ts"].toArray())
        in.ts += signalFrom(v.toObject());
    for (const QJsonValue v : doc["ti"].toArray())
        in.ti += signalFrom(v.toObject());
    for (const QJsonValue v : doc["opc_ts"].toArray())
        in.opcTs += {v["opc_address"].toString(), v["scada_id"].toString(), v["type"].toString(),
                     v["comment"].toString()};
    for (const QJsonValue v : doc["clients"].toArray()) {
        Input::Client c;
        c.serverName = v["ServerName"].toString();
        c.name = v["Name"].toString();
        c.exeName = v["ExeName"].toString();
        c.autoLoad = v["AutoLoad"].toBool();
        c.timeOut = v["TimeOut"].toString();
        c.sleepTime = v["SleepTime"].toString();
        c.lockedTimeOut = v["LockedTimeOut"].toString();
        c.readedTimeOut = v["ReadedTimeOut"].toString();
        c.minRefreshTime = v["MinRefreshTime"].toString();
        c.maxRefreshTime = v["MaxRefreshTime"].toString();
        c.refreshTime = v["RefreshTime"].toString();
        c.iniText = v["text"].toString();
        in.clients += c;
    }
    return in;
}

// The inverse of loadInput. It carries the input as the test has changed it, so a field missing
// here would make the model work from other data than the export did.
QByteArray inputJson(const Input& in)
{
    QJsonArray sections, devices, ts, ti, opc, clients;
    for (const auto& s : in.sections)
        sections.append(QJsonObject{{"id", s.id}, {"title", s.title}});
    for (const auto& d : in.devices)
        devices.append(QJsonObject{{"_use", d.use}, {"plc_device", d.plcDevice}, {"arm_section", d.armSection}});
    for (const auto& s : in.ts)
        ts.append(signalJson(s));
    for (const auto& s : in.ti)
        ti.append(signalJson(s));
    for (const auto& o : in.opcTs)
        opc.append(QJsonObject{
            {"opc_address", o.opcAddress}, {"scada_id", o.scadaId}, {"type", o.type}, {"comment", o.comment}});
    for (const auto& c : in.clients)
        clients.append(QJsonObject{{"ServerName", c.serverName}, {"Name", c.name}, {"ExeName", c.exeName},
                                   {"AutoLoad", c.autoLoad}, {"TimeOut", c.timeOut}, {"SleepTime", c.sleepTime},
                                   {"LockedTimeOut", c.lockedTimeOut}, {"ReadedTimeOut", c.readedTimeOut},
                                   {"MinRefreshTime", c.minRefreshTime}, {"MaxRefreshTime", c.maxRefreshTime},
                                   {"RefreshTime", c.refreshTime}, {"text", c.iniText}});
    return QJsonDocument(QJsonObject{{"sections", sections}, {"devices", devices}, {"ts", ts}, {"ti", ti},
                                     {"opc_ts", opc}, {"clients", clients}})
        .toJson();
}

// The written files of one folder; text() decodes the ini files' code page.
struct Written
{
    // Must end with a slash, since file names are appended directly.
    QString folder;

    QByteArray bytes(const QString& name) const { return readTestFile(folder + name); }
    QString text(const QString& name) const
    {
        return QTextCodec::codecForName("Windows-1251")->toUnicode(bytes(name));
    }
};

// The peer's verdict: "OK" or its list of differences.
std::string peerVerdict(const Input& in, const QString& folder, const QString& workDir)
{
    const QString json = workDir + "/input.json";
    QFile f(json);
    if (!f.open(QIODevice::WriteOnly) || f.write(inputJson(in)) < 0)
        return "cannot write the input";
    // Closing flushes the text to disk before the peer opens it.
    f.close();
    QProcess python;
    python.start(QStringLiteral(SCADA_PYTHON), {kPeer, json, folder});
    // False both when Python could not be started and when it runs longer than 60 seconds.
    if (!python.waitForFinished(60000))
        return "the peer did not finish";
    // Error output is joined to the verdict, so a Python traceback shows up in the failed
    // comparison with "OK".
    return (python.readAllStandardOutput() + python.readAllStandardError()).trimmed().toStdString();
}

// An export into <tmp>/scada/, so a file written beside the folder shows.
class ChannelServerExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir(tmp.path()).mkdir("scada"));
        folder = tmp.path() + "/scada/";
        input = loadInput(kFixture);
        // A fatal failure here keeps the test body from running on an unreadable or changed
        // fixture.
        ASSERT_EQ(input.sections.size(), 3);
        // Given without the final slash, while the expected messages use the folder with it, so
        // the export has to add it.
        input.scadaFolder = tmp.path() + "/scada";
    }

    // Exports the input as it stands at the call, so a test makes its changes first.
    ChannelServerExportResult run() { return exportChannelServerConfig(input); }
    QByteArray bytes(const QString& name) const { return Written{folder}.bytes(name); }
    QString text(const QString& name) const { return Written{folder}.text(name); }
    std::string peer() const { return peerVerdict(input, folder, work.path()); }
    // The match is exact, including letter case; -1 when no client has the name.
    int clientIndex(const QString& serverName) const
    {
        for (int i = 0; i < input.clients.size(); ++i) {
            if (input.clients.at(i).serverName == serverName)
                return i;
        }
        return -1;
    }

    QTemporaryDir tmp;
    // The peer's input file goes here and not into tmp, where it would turn up in the listings of
    // exported files.
    QTemporaryDir work;
    QString folder;
    Input input;
};

WksLogLine savedTo(const QString& folder)
{
    return {"ChannelServer cfg saved to:" + folder, 6};
}

TEST_F(ChannelServerExport, WorkstationReadsBackAndAgreesWithTheModel)
{
    const ChannelServerExportResult r = run();
    EXPECT_EQ(r.status, Status::Saved);
    ASSERT_EQ(r.messages, QList<WksLogLine>{savedTo(folder)});
    // Compared as an ordered list, with names in capitals before those in small letters. Listing
    // from tmp also shows a file written outside scada/.
    EXPECT_EQ(filesBelow(tmp.path()),
              (QStringList{"scada/Corba_clnt.ini", "scada/Glimra.ini", "scada/Iec104_clnt.ini",
                           "scada/OSTRELChanelServer.ini", "scada/OstrelOPCClient.ini", "scada/comserv.ini",
                           "scada/stations.txt", "scada/ti.ini", "scada/ts.ini"}));
    EXPECT_EQ(peer(), "OK");
}

TEST_F(ChannelServerExport, WorkstationBytes)
{
    ASSERT_EQ(run().status, Status::Saved);
    // A line feed needs a carriage return before it and a carriage return needs a line feed after
    // it, so both directions are checked for each byte.
    for (const QString& name : filesBelow(folder)) {
        const QByteArray b = bytes(name);
        for (int i = 0; i < b.size(); ++i) {
            if (b[i] == '\n') {
                ASSERT_TRUE(i > 0 && b[i - 1] == '\r') << name.toStdString() << " bare LF at " << i;
            }
            if (b[i] == '\r') {
                ASSERT_TRUE(i + 1 < b.size() && b[i + 1] == '\n') << name.toStdString() << " bare CR at " << i;
            }
        }
    }
    // These three lists end without a line break, unlike comserv.ini below.
    for (const char* name : {"stations.txt", "ts.ini", "ti.ini"})
        EXPECT_FALSE(bytes(name).endsWith('\n')) << name;

    // UTF-8 without a byte-order mark; the ini files in Windows-1251.
    EXPECT_EQ(bytes("stations.txt"), QString("S1=Подстанция 1\r\nS2=Substation 2\r\nS3=Резерв").toUtf8());
    // Compared as raw bytes, because text() would decode with the expected code page and show a
    // wrong one less directly.
    EXPECT_TRUE(bytes("ts.ini").contains("[Names]\r\n0=\xC2\xFB\xEA\xEB\xFE\xF7\xE0\xF2\xE5\xEB\xFC\r\n"));
    EXPECT_TRUE(bytes("ts.ini").contains("=\xC0\xE2\xE0\xF0\xE8\xFF ?\x0D\x0A")) << "unmappable as ?";
    EXPECT_TRUE(bytes("Glimra.ini").endsWith("title=\xC8\xF2\xEE\xE3"));

    // The server itself comes first with priority 256, then the clients in order with 128.
    // Glimra's ExeName line is commented out with "#" but its section stays.
    EXPECT_EQ(text("comserv.ini"), "[OSTRELChanelServer]\r\nExeName=.\\OSTRELChanelServer.exe\r\n"
                                   "ProcessPriority=256\r\n\r\n"
                                   "[Iec104_clnt]\r\nExeName=.\\Iec104_clnt.exe\r\nProcessPriority=128\r\n\r\n"
                                   "[Corba_clnt]\r\nExeName=.\\Corba_clnt.exe\r\nProcessPriority=128\r\n\r\n"
                                   "[OstrelOPCClient]\r\nExeName=.\\OstrelOPCClient.exe\r\nProcessPriority=128\r\n\r\n"
                                   "[Glimra]\r\n#ExeName=.\\Glimra.exe\r\nProcessPriority=128\r\n");
    EXPECT_TRUE(text("OSTRELChanelServer.ini")
                    .startsWith("[common]\r\nTSFile=OSTRELChanelTSFile\r\nTIFile=OSTRELChanelTIFile\r\n"
                                "MesFile=OSTRELChanelMesFile\r\nServName=OSTRELChanelServer\r\nMesFileSize=1024\r\n"
                                "MesTask=1\r\nSleepTime=10\r\nSlowTimeOut=500\r\nLockedTimeOut=50\r\n"
                                "GetMutexTimeOut=5000\r\nRunServerTimeOut=10000\r\nOstrelExit=1\r\n"
                                "MesClientSize=100\r\nTaskBase=0\r\nMainPath=.\\\r\nDataServCount=4\r\n"
                                "TSServCount=4\r\nTIServCount=4\r\nMesServCount=4\r\nBegStateTI=0\r\n"
                                "ClientCount=4\r\n\r\n\r\n[DataServ1]\r\n"));
    // The third client serves the two OPC rows: BegAddr=2 with Count=2 covers addresses 2 and 3.
    EXPECT_TRUE(text("OSTRELChanelServer.ini")
                    .contains("[TSServ3]\r\nServerName=OstrelOPCClient\r\nFName=TSFileOstrelOPCClient\r\n"
                              "TimeOut=100\r\nBegAddr=2\r\nCount=2\r\n\r\n"
                              "[TIServ3]\r\nServerName=OstrelOPCClient\r\nFName=TIFileOstrelOPCClient\r\n"
                              "TimeOut=100\r\n\r\n[MesServ3]\r\n"));
    // The client text after one empty line, its line breaks collapsed.
    EXPECT_EQ(text("Glimra.ini"),
              QString("[DataServer]\r\nServName=Glimra\r\nTSFile=TSFileGlimra\r\nTSCount=0\r\nTSBeg=0\r\n"
                      "TIFile=TIFileGlimra\r\nTICount=0\r\nTIBeg=7\r\nMesFile=MesFileGlimra\r\nMesFileSize=256\r\n"
                      "SleepTime=200\r\nMesTask=4\r\nLockedTimeOut=50\r\nReadedTimeOut=500\r\nCanUnRealMode=0\r\n"
                      "\r\n[Client]\r\nTSCount=-1\r\nTICount=-1\r\nClientTSFile=OSTRELChanelTSFile\r\n"
                      "TSEventName=TSEventGlimra\r\nClientTIFile=OSTRELChanelTIFile\r\nTIEventName=TIEventGlimra\r\n"
                      "ClientMesFile=OSTRELChanelMesFile\r\nMesEventName=MesEventGlimra\r\nRefreshTime=1000\r\n"
                      "MesClient=4\r\nTSMask=16\r\nTIMask=16\r\nMesMask=16\r\nLockedTimeOut=50\r\nMainBlock=\r\n"
                      "\r\n[SETTING]\r\nDB_NAME=arch_db\r\nINTEGRAL_COUNT=0\r\n[param0]\r\nsumParams=\r\n"
                      "title=Итог"));
    EXPECT_TRUE(text("OstrelOPCClient.ini")
                    .endsWith("SyncInterval=500\r\n\r\n[ServerBlocksTS]\r\nOPC=OPC\r\n\r\n[LocalTS]\r\n"
                              "Channel1.Device1.Tag1=OstrelOPCClient.Gate1\r\n"
                              "Channel1.Device1.Tag2=OstrelOPCClient.Gate2\r\n\r\n[Equal]\r\n"
                              "-Channel1.Device1.Tag1=37\r\n-Channel1.Device1.Tag2=11"));
}

TEST_F(ChannelServerExport, SecondExportTruncatesAndGivesTheSameBytes)
{
    ASSERT_EQ(run().status, Status::Saved);
    QHash<QString, QByteArray> first;
    for (const QString& name : filesBelow(folder)) {
        // The good bytes are kept before the file is spoiled. The filler is 100 bytes longer than
        // the original, so a second export that did not truncate would leave a tail of "x".
        first.insert(name, bytes(name));
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(first.value(name).size() + 100, 'x'));
    }
    ASSERT_EQ(run().status, Status::Saved);
    for (const QString& name : filesBelow(folder))
        EXPECT_EQ(bytes(name), first.value(name)) << name.toStdString();
}

// One altered workstation: change edits a fresh copy of the fixture input, and check looks at the
// files and the result of its export.
struct VariantCase
{
    const char* name;
    std::function<void(Input&)> change;
    std::function<void(const Written&, const ChannelServerExportResult&)> check;
};

// Each variant of the workstation is checked against the model too.
TEST_F(ChannelServerExport, Variants)
{
    // Copied before the loop, since each case overwrites input.
    const Input base = input;
    const VariantCase cases[] = {
        {"no clients", [](Input& in) { in.clients.clear(); },
         [](const Written& v, const ChannelServerExportResult&) {
             EXPECT_TRUE(v.text("OSTRELChanelServer.ini").endsWith("MainPath=.\\\r\nDataServCount=0\r\n"
                                                                   "TSServCount=0\r\nTIServCount=0\r\n"
                                                                   "MesServCount=0\r\nBegStateTI=0\r\n"
                                                                   "ClientCount=0\r\n\r\n"));
             EXPECT_EQ(v.text("comserv.ini"),
                       "[OSTRELChanelServer]\r\nExeName=.\\OSTRELChanelServer.exe\r\nProcessPriority=256\r\n");
             const QString ti = v.text("ti.ini");
             // With no clients the system rows take 0 to 2 and the signals start at 3. S2 begins
             // at 3 with a count of 2, yet its rows are 3 and 5, because row 4 belongs to S1: the
             // count is a number of rows, not a contiguous range. In [Names] the line after 2 is
             // 4.
             EXPECT_TRUE(ti.startsWith("[Names]\r\n0=\r\n1=\r\n2=\r\n4=")) << ti.toStdString();
             EXPECT_TRUE(ti.contains("[DataBlock]\r\nOSTRELChanelServer=0\r\nOSTRELChanelServer_Count=3\r\n"
                                     "SystemBlock=0\r\nSystemBlock_Count=3\r\nS1=4\r\nS1_Count=1\r\nS2=3\r\n"
                                     "S2_Count=2\r\n"));
             EXPECT_TRUE(ti.contains("[OSTRELChanelServer]\r\nSTATE_OSTRELCHANELSERVER=0\r\nUNREALTIMEMODE=1\r\n"
                                     "REDUNDANCEMODE=2\r\n[SystemBlock]\r\n"));
             EXPECT_TRUE(ti.contains("[S2]\r\nPLC1_DEV2_@U=3\r\nPLC1_DEV2_@F=5"));
         }},
        {"empty address104 is numbered",
         [](Input& in) { in.ts[0].address104.clear(); },
         [](const Written& t, const ChannelServerExportResult&) {
             // The station part and the dot remain, "1." with nothing behind it, and the row still
             // gets number 0 in ts.ini.
             EXPECT_TRUE(t.bytes("Iec104_clnt.ini").contains("\r\n[TS]\r\nPLC1_dev1_@Breaker=1.\r\n"));
             EXPECT_TRUE(t.bytes("ts.ini").contains("[S1]\r\nPLC1_DEV1_@BREAKER=0\r\n"));
         }},
        {"unknown section gives the address only",
         [](Input& in) { in.devices[0].armSection = "S9"; },
         [](const Written& t, const ChannelServerExportResult&) {
             // Breaker and Fuse belong to the device with the unknown section. They keep their
             // addresses here but use up no row numbers, so the block count falls from 3 to 1 and
             // Alarm becomes row 0.
             const QByteArray iec = t.bytes("Iec104_clnt.ini");
             EXPECT_TRUE(iec.contains("[TS]\r\nPLC1_dev1_@Breaker=1.101\r\nPLC1_dev2_@Alarm=1.102\r\n"
                                      "PLC2_dev2_@Free=2.105\r\nPLC1_dev1_@Fuse=1.106\r\n\r\n[TI]"));
             // The next numbered row is not shifted, no block gets the rows.
             const QByteArray ts = t.bytes("ts.ini");
             EXPECT_TRUE(ts.contains("[DataBlock]\r\nIec104_clnt=0\r\nIec104_clnt_Count=1\r\n"));
             EXPECT_TRUE(ts.contains("[S2]\r\nPLC1_DEV2_@ALARM=0\r\n"));
             EXPECT_FALSE(ts.contains("[S1]"));
             EXPECT_FALSE(ts.contains("BREAKER"));
         }},
        {"empty opc_ts with an OPC client", [](Input& in) { in.opcTs.clear(); },
         [](const Written& t, const ChannelServerExportResult&) {
             const QByteArray ts = t.bytes("ts.ini");
             EXPECT_FALSE(ts.contains("OstrelOPCClient"));
             EXPECT_FALSE(ts.contains("OPC"));
             // The client still gets its ini with the section heads; the lists under [LocalTS] and
             // [Equal] are empty, and its address range becomes 0 with a count of 0.
             EXPECT_TRUE(t.text("OstrelOPCClient.ini")
                             .endsWith("SyncInterval=500\r\n\r\n[ServerBlocksTS]\r\nOPC=OPC\r\n\r\n[LocalTS]\r\n"
                                       "\r\n[Equal]"));
             EXPECT_TRUE(t.text("OSTRELChanelServer.ini").contains("BegAddr=0\r\nCount=0\r\n\r\n[TIServ3]"));
         }},
        {"client 31 has the sign bit",
         [](Input& in) { clientsUpTo(in, 31); },
         [](const Written& t, const ChannelServerExportResult& r) {
             // Client k has the mask 1 << k, written as a signed 32-bit number: client 30 gives
             // 1073741824 and client 31 gives -2147483648. The one message is the final "saved"
             // line, so 31 is still accepted without a warning.
             EXPECT_EQ(r.messages.size(), 1);
             EXPECT_TRUE(t.bytes("C31.ini").contains("\r\nTSMask=-2147483648\r\nTIMask=-2147483648\r\n"
                                                     "MesMask=-2147483648\r\n"));
             EXPECT_TRUE(t.bytes("C30.ini").contains("\r\nTSMask=1073741824\r\n"));
             EXPECT_TRUE(t.bytes("Iec104_clnt.ini").contains("\r\nTSMask=2\r\n"));
             // Client k has state row k, after the server's row 0, so the two mode rows follow the
             // last client at 32 and 33.
             EXPECT_TRUE(t.bytes("ti.ini").contains("\r\nSTATE_C31=31\r\nUNREALTIMEMODE=32\r\nREDUNDANCEMODE=33\r\n"));
         }},
        {"client 32 has no mask bit",
         [](Input& in) { clientsUpTo(in, 33); },
         [](const Written& t, const ChannelServerExportResult& r) {
             // One message for C32, one for C33 and the "saved" line. The count is a fatal check
             // because the lines below index into the list. A missing mask bit is reported with
             // severity 3 but does not stop the export.
             ASSERT_EQ(r.messages.size(), 3);
             EXPECT_EQ(r.messages[0].severity, 3);
             EXPECT_TRUE(r.messages[0].text.contains("C32"));
             EXPECT_TRUE(r.messages[1].text.contains("C33"));
             EXPECT_EQ(r.status, Status::Saved);
             EXPECT_TRUE(t.bytes("C32.ini").contains("\r\nTSMask=0\r\nTIMask=0\r\nMesMask=0\r\n"));
             EXPECT_TRUE(t.bytes("C31.ini").contains("\r\nTSMask=-2147483648\r\n"));
         }},
        {"server name in another letter case",
         [](Input& in) { in.clients[0].serverName = "iec104_clnt"; },
         [](const Written& t, const ChannelServerExportResult&) {
             // The name is matched with its letter case, so the renamed client no longer finds its
             // block of 3 rows and gets a count of 7 from address 0; its ini also loses the block
             // list.
             EXPECT_TRUE(t.text("OSTRELChanelServer.ini")
                             .contains("[TSServ1]\r\nServerName=iec104_clnt\r\nFName=TSFileiec104_clnt\r\n"
                                       "TimeOut=100\r\nBegAddr=0\r\nCount=7\r\n"));
             EXPECT_TRUE(t.bytes("ts.ini").contains("Iec104_clnt_Count=3"));
             EXPECT_FALSE(t.bytes("iec104_clnt.ini").contains("[ServerBlocksTS]"));
         }},
        {"two clients of one name: the later text",
         [](Input& in) { in.clients += makeClient("Glimra", "[later]\r\nx=1"); },
         [](const Written& t, const ChannelServerExportResult&) {
             // Both clients write the same file and the later one remains, as MesTask=5 shows: it
             // is the fifth client. comserv.ini keeps a section for each of them.
             EXPECT_TRUE(t.text("Glimra.ini").contains("\r\nMesTask=5\r\n"));
             EXPECT_TRUE(t.text("Glimra.ini").endsWith("MainBlock=\r\n\r\n[later]\r\nx=1"));
             EXPECT_TRUE(t.text("comserv.ini").contains("[Glimra]\r\n#ExeName=.\\Glimra.exe\r\n"));
             EXPECT_TRUE(t.text("comserv.ini").endsWith("[Glimra]\r\nExeName=.\\Glimra.exe\r\nProcessPriority=128\r\n"));
         }},
        {"line-break runs collapse",
         [](Input& in) { in.clients[3].iniText = "\n[a]\r\n\r\n\nb=1\rc=2\n\r"; },
         [](const Written& t, const ChannelServerExportResult&) {
             // The leading line feed, the mixed run after [a], the lone carriage return and the
             // final "\n\r" each become one "\r\n". The leading one adds an empty line to the one
             // that normally separates the client text.
             EXPECT_TRUE(t.text("Glimra.ini").endsWith("MainBlock=\r\n\r\n\r\n[a]\r\nb=1\r\nc=2\r\n"));
         }},
        {"no used rows", [](Input& in) { in.ts.clear(); in.ti.clear(); in.opcTs.clear(); },
         [](const Written& t, const ChannelServerExportResult&) {
             // The section heads are written even without rows, and the block list in the client's
             // ini names the sections regardless of whether they hold signals.
             EXPECT_EQ(t.text("ts.ini"), "[Names]\r\n[DataBlock]\r\n");
             EXPECT_TRUE(t.text("Corba_clnt.ini").endsWith("[ServerBlocksTI]\r\nS1=S1\r\nS2=S2\r\nS3=S3\r\n\r\n"
                                                           "[TS]\r\n\r\n[TI]\r\n"));
         }},
        {"repeated section id numbers into the later block",
         [](Input& in) { in.sections += Input::Section{"S1", "again"}; },
         [](const Written& t, const ChannelServerExportResult&) {
             // The rows appear once, under the later S1, and the block is not written twice. The
             // gates stand under both [OstrelOPCClient] and [OPC] with the same numbers, 7 and 8.
             const QByteArray ts = t.bytes("ts.ini");
             EXPECT_EQ(ts.count("[S1]"), 1);
             EXPECT_TRUE(ts.endsWith("[S1]\r\nPLC1_DEV1_@BREAKER=0\r\nPLC1_DEV1_@FUSE=2\r\n[OstrelOPCClient]"
                                     "\r\nGate1=7\r\nGate2=8\r\n[OPC]\r\nGate1=7\r\nGate2=8"));
         }},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, files of an earlier case, such as C5.ini, would remain and could satisfy
        // or break the next checks.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        input = base;
        c.change(input);
        const ChannelServerExportResult r = run();
        // Must be fatal, as last() below needs a message to return.
        ASSERT_FALSE(r.messages.isEmpty());
        EXPECT_EQ(r.messages.last(), savedTo(folder));
        c.check(Written{folder}, r);
        // The peer is given the changed input and not base, because input still holds this case's
        // change.
        EXPECT_EQ(peer(), "OK");
    }
}

// Server names that would leave the folder or overwrite the set's own files.
TEST_F(ChannelServerExport, RefusedServerNamesWriteNoServerIni)
{
    // A server name that must get no ini file of its own.
    struct Case
    {
        QString name;
        bool peerReads; // configparser refuses "[]"
    };
    // Besides the empty name there are three kinds: path parts (slashes, a colon, ".."), control
    // characters (tab, 7 and 7F), and the names of files the export writes itself, in differing
    // letter case.
    const Case cases[] = {
        {"", false},          {"sub/name", true},   {"..\\up", true}, {"..", true},
        {"a..b", true},       {"C:name", true},     {"tab\tname", true}, {QString("bell") + QChar(7), true},
        {QString("del") + QChar(0x7f), true},     {"TS", true},      {"ti", true},
        {"Comserv", true},    {"ostrelchanelserver", true},           {"STATIONS", true},
        {"../escape", true},
    };
    const Input base = input;
    // Looked up once before the loop, because the cases replace the very name it searches for.
    const int glimra = clientIndex("Glimra");
    ASSERT_GE(glimra, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        input = base;
        input.clients[glimra].serverName = c.name;
        const ChannelServerExportResult r = run();
        EXPECT_EQ(r.status, Status::Saved);
        EXPECT_EQ(r.messages.size(), 2);
        // The count above is not fatal, so this guards the indexing and lets the remaining checks
        // of the case still run.
        if (r.messages.size() == 2) {
            EXPECT_EQ(r.messages[0].severity, 3);
            EXPECT_TRUE(r.messages[0].text.contains('"' + c.name + '"')) << r.messages[0].text.toStdString();
            EXPECT_EQ(r.messages[1], savedTo(folder));
        }
        // Listed from tmp, one level above the export folder, so a file that "../escape" put
        // beside scada/ would appear. Glimra.ini is missing and the other eight files are present.
        EXPECT_EQ(filesBelow(tmp.path()),
                  (QStringList{"scada/Corba_clnt.ini", "scada/Iec104_clnt.ini", "scada/OSTRELChanelServer.ini",
                               "scada/OstrelOPCClient.ini", "scada/comserv.ini", "scada/stations.txt",
                               "scada/ti.ini", "scada/ts.ini"}));
        // With the names "TS" and "ti" a client's ini could have replaced these two lists; their
        // first section shows that they still hold the rows.
        EXPECT_TRUE(text("ts.ini").startsWith("[Names]\r\n"));
        EXPECT_TRUE(text("ti.ini").startsWith("[Names]\r\n"));
        // The refusal concerns just the client's own file. The name still appears unchanged in the
        // server's ini and in comserv.ini, and in capitals in ti.ini, where the state row stays 4.
        EXPECT_TRUE(text("OSTRELChanelServer.ini")
                        .contains("\r\n[DataServ4]\r\nName=Glimra сервер\r\nServerName=" + c.name + "\r\n"));
        EXPECT_TRUE(text("comserv.ini").contains("\r\n[" + c.name + "]\r\n#ExeName=.\\Glimra.exe\r\n"));
        EXPECT_TRUE(text("ti.ini").contains("\r\nSTATE_" + c.name.toUpper() + "=4\r\n"));
        if (c.peerReads) {
            EXPECT_EQ(peer(), "OK");
        }
    }
}

TEST_F(ChannelServerExport, FolderMissingWritesNothing)
{
    const QString missing = tmp.path() + "/absent";
    const QString file = tmp.path() + "/plain-file";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An absent folder, the same with a slash, a plain file in its place and an empty text all
    // give one status and one message.
    for (const QString& text : {missing, missing + "/", file, QString()}) {
        SCOPED_TRACE(text.toStdString());
        input.scadaFolder = text;
        const ChannelServerExportResult r = run();
        EXPECT_EQ(r.status, Status::FolderMissing);
        EXPECT_EQ(r.messages, (QList<WksLogLine>{{"Scada folder not exist.", 3}}));
        // The absent folder is not created either: the listing holds just the file made by this
        // test.
        EXPECT_EQ(filesBelow(tmp.path()), QStringList{"plain-file"});
    }
}

// Unlike a missing folder, this ends without any message, so the status is the only sign of it.
TEST_F(ChannelServerExport, NoSectionsWritesNothing)
{
    input.sections.clear();
    const ChannelServerExportResult r = run();
    EXPECT_EQ(r.status, Status::NoSections);
    EXPECT_TRUE(r.messages.isEmpty());
    EXPECT_TRUE(filesBelow(tmp.path()).isEmpty());
}

// SetUp gives the folder without a slash; with one, the message must be the same and must not show
// a doubled slash.
TEST_F(ChannelServerExport, FolderTextWithTrailingSlash)
{
    input.scadaFolder = folder;
    const ChannelServerExportResult r = run();
    EXPECT_EQ(r.messages, QList<WksLogLine>{savedTo(folder)});
    EXPECT_EQ(filesBelow(folder).size(), 9);
}

// A directory in a file's place cannot be opened for writing, even by root;
// the full device opens but takes no bytes.
TEST_F(ChannelServerExport, UnwritableIniStopsInKeyOrder)
{
    const QString target = folder + "OstrelOPCClient.ini";
    // Each obstacle is a function because the loop empties the folder first, so it has to be put
    // in place again for its case.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"directory", [&] { return QDir(folder).mkdir("OstrelOPCClient.ini"); }},
        {"full device", [&] { return QFile::link("/dev/full", target); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(c.second());
        const ChannelServerExportResult r = run();
        EXPECT_EQ(r.status, Status::WriteFailed);
        // One message and no "saved" line after it.
        EXPECT_EQ(r.messages, (QList<WksLogLine>{{"cannot write " + target, 3}}));
        QStringList written = filesBelow(folder);
        // The link to the full device may be listed while a directory is not, so the name is
        // removed to compare both cases with one list.
        written.removeAll("OstrelOPCClient.ini");
        // The ini files go out in the order of their names, capitals first: the four before
        // OstrelOPCClient.ini are there, while comserv.ini, ti.ini and ts.ini after it are not.
        // stations.txt is outside that sequence and is written as well.
        EXPECT_EQ(written, (QStringList{"Corba_clnt.ini", "Glimra.ini", "Iec104_clnt.ini", "OSTRELChanelServer.ini",
                                        "stations.txt"}));
    }
}

// The reverse of the test above: a failure on stations.txt sets the status and the message but
// does not hold back the ini files.
TEST_F(ChannelServerExport, UnwritableStationsStillWritesTheIniFiles)
{
    ASSERT_TRUE(QDir(folder).mkdir("stations.txt"));
    const ChannelServerExportResult r = run();
    EXPECT_EQ(r.status, Status::WriteFailed);
    EXPECT_EQ(r.messages, (QList<WksLogLine>{{"cannot write " + folder + "stations.txt", 3}}));
    // The nine files of a full export less stations.txt, whose directory is not counted.
    EXPECT_EQ(filesBelow(folder).size(), 8);
    EXPECT_TRUE(bytes("ts.ini").startsWith("[Names]\r\n"));
}

} // namespace
