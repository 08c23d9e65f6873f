// "Export ChannelServer config" through the window: the tables and clients
// it gathers, the files Python's configparser reads back, the box for an
// empty section list and the log line for a missing folder.

#include "ArmWindowFixture.h"

#include "ClientInfo.h"
#include "MainTab.h"
#include "TableTab.h"

#include <FolderInput.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using ExportCfgTest = ArmWindowTest;

// Every file of the folder as configparser reads it: file -> section -> key -> value.
QJsonObject readWithConfigParser(const QString& folder, QString* error)
{
    // The parser is set to take lines literally: no interpolation keeps % signs, "=" as the only
    // delimiter allows colons in keys, and optionxform = str keeps the case of keys. With ";" as
    // the only comment prefix a line such as #ExeName=... is read as a key, which the comserv.ini
    // case relies on. Files are decoded as cp1251, and repeated sections or keys are accepted, the
    // last value winning.
    const char* script = R"PY(
import configparser, json, os, sys
out = {}
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    if not name.endswith('.ini'):
        continue
    p = configparser.ConfigParser(interpolation=None, strict=False, delimiters=('=',),
                                  comment_prefixes=(';',))
    p.optionxform = str
    with open(os.path.join(folder, name), encoding='cp1251', newline='') as f:
        p.read_file(f)
    out[name] = {s: dict(p.items(s)) for s in p.sections()}
print(json.dumps(out))
)PY";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(script), folder});
    // A timeout, a failed start or a script error all end here: the caller gets an empty object
    // and what Python wrote to stderr.
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        *error = QString::fromLocal8Bit(python.readAllStandardError());
        return QJsonObject();
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Starts each test with a built window and an existing, empty target folder. The project is loaded
// separately by loadProject(), which the tests call first.
class ExportCfgWindowTest : public ExportCfgTest
{
protected:
    void SetUp() override
    {
        ExportCfgTest::SetUp();
        build();
        // The base fixture answers boxes with Cancel; here they are confirmed.
        boxAnswer = QMessageBox::Ok;
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("scada")));
        window->scadaFolderInput->setText(path(QStringLiteral("scada")));
    }

    // Three sections (one without used rows), used and unused devices and a
    // device without section, used and unused rows, two OPC rows, the
    // clients Iec104_clnt, Corba_clnt, OstrelOPCClient and Glimra.
    void loadProject()
    {
        window->setConfigPath(armTestData(QStringLiteral("export/project.wkscfg-yaml")));
        // setConfigPath() only names the file; this call reads it into the tables and clients.
        window->loadCfg();
        ASSERT_EQ(window->mainTab->clients().size(), 4);
        // Entered again after loading, so that the export goes to the temporary folder whatever
        // folder the project brings along.
        window->scadaFolderInput->setText(path(QStringLiteral("scada")));
    }
};

TEST_F(ExportCfgWindowTest, WritesTheSetConfigParserReads)
{
    loadProject();
    ASSERT_TRUE(invoke("exportCfg"));
    EXPECT_TRUE(boxes.isEmpty());
    const QString folder = path(QStringLiteral("scada"));
    // The log shows the folder with a slash at the end, although it was entered without one.
    EXPECT_EQ(lastLogLine(), QStringLiteral("ChannelServer cfg saved to:") + folder + QLatin1Char('/'));

    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, QStringList({"Corba_clnt.ini", "Glimra.ini", "Iec104_clnt.ini", "OSTRELChanelServer.ini",
                                  "OstrelOPCClient.ini", "comserv.ini", "stations.txt", "ti.ini", "ts.ini"}));
    // Unlike the ini files this one is UTF-8, and its last line has no line break.
    EXPECT_EQ(readBytes(folder + QStringLiteral("/stations.txt")),
              QString("S1=Секция 1\r\nS2=Section 2\r\nS3=Section 3").toUtf8());

    QString error;
    const QJsonObject files = readWithConfigParser(folder, &error);
    ASSERT_FALSE(files.isEmpty()) << error.toStdString();
    // Flattens one section to "key=value key=value". QJsonObject iterates by sorted key, so the
    // order in the file is not tested here. A missing file or section gives an empty string as
    // well, so an expected "" means no entries, not that the section header exists.
    const auto section = [&files](const char* file, const char* name) {
        QStringList lines;
        const QJsonObject s = files.value(QLatin1String(file)).toObject().value(QLatin1String(name)).toObject();
        for (auto it = s.constBegin(); it != s.constEnd(); ++it)
            lines.append(it.key() + QLatin1Char('=') + it.value().toString());
        return lines.join(QLatin1Char(' '));
    };
    // Sections as configparser gives them, keys sorted.
    const struct
    {
        const char* file;
        const char* section;
        // The numbers of the cases hang together. In ti.ini the server state takes 0, the four
        // clients 1 to 4 and the two modes 5 and 6, which makes SystemBlock_Count 7 and the first
        // tag 7. The two tags 7 and 8 then return as TIBeg=7 and TICount=2 in Iec104_clnt.ini, and
        // as BegAddr=7 and Count=2 for Corba_clnt in OSTRELChanelServer.ini. A client added to the
        // project would shift all of these.
        const char* lines;
    } cases[] = {
        // Used rows of used devices, the "0" address left out, the empty one kept.
        {"Iec104_clnt.ini", "TS", "ts_a=5.100 ts_b=5. ts_nosec=5.103"},
        {"Iec104_clnt.ini", "TI", "ti_a=6.200 ti_b=6.201"},
        {"Iec104_clnt.ini", "ServerBlocksTS", "S1=S1 S2=S2 S3=S3"},
        {"Iec104_clnt.ini", "Main", "Port=2404 Title=Щит №1"},
        {"Corba_clnt.ini", "TI", "ti_a=6.200 ti_b=6.201"},
        // The device without section has no number; the next rows are not shifted.
        {"ts.ini", "DataBlock",
         "Corba_clnt=0 Corba_clnt_Count=2 Iec104_clnt=0 Iec104_clnt_Count=2 OPC=6 OPC_Count=2 OstrelOPCClient=6 "
         "OstrelOPCClient_Count=2 S1=0 S1_Count=1 S2=1 S2_Count=1"},
        {"ts.ini", "Names", "0=c ts_a 1=c ts_b 6=OPC one 7=OPC two"},
        {"ts.ini", "S1", "TS_A=0"},
        {"ts.ini", "S2", "TS_B=1"},
        {"ts.ini", "S3", ""},
        {"ts.ini", "Iec104_clnt", "TS_A=0 TS_B=1"},
        {"ts.ini", "OstrelOPCClient", "opc1=6 opc2=7"},
        {"ts.ini", "OPC", "opc1=6 opc2=7"},
        // Four clients: states 0 to 6, the first tag 7.
        {"ti.ini", "SystemBlock",
         "REDUNDANCEMODE=6 STATE_CORBA_CLNT=2 STATE_GLIMRA=4 STATE_IEC104_CLNT=1 STATE_OSTRELCHANELSERVER=0 "
         "STATE_OSTRELOPCCLIENT=3 UNREALTIMEMODE=5"},
        {"ti.ini", "DataBlock",
         "Corba_clnt=7 Corba_clnt_Count=2 Iec104_clnt=7 Iec104_clnt_Count=2 OSTRELChanelServer=0 "
         "OSTRELChanelServer_Count=7 S1=8 S1_Count=1 S2=7 S2_Count=1 SystemBlock=0 SystemBlock_Count=7"},
        {"ti.ini", "Names", "0= 1= 2= 3= 4= 5= 6= 7=c ti_a 8=c ti_b"},
        {"ti.ini", "S2", "TI_A=7"},
        {"OSTRELChanelServer.ini", "TSServ1", "BegAddr=0 Count=6 FName=TSFileIec104_clnt ServerName=Iec104_clnt "
                                              "TimeOut=1000"},
        {"OSTRELChanelServer.ini", "TIServ2", "BegAddr=7 Count=2 FName=TIFileCorba_clnt ServerName=Corba_clnt "
                                              "TimeOut=1000"},
        {"OSTRELChanelServer.ini", "TIServ3", "FName=TIFileOstrelOPCClient ServerName=OstrelOPCClient TimeOut=1000"},
        {"OSTRELChanelServer.ini", "TSServ4", ""},
        {"OSTRELChanelServer.ini", "DataServ4", "ExeName=Glimra.exe ExitMode=1 LoadMode=1 Name=Glimra ServerName=Glimra"},
        {"Glimra.ini", "Glimra", "Mode=1"},
        {"Iec104_clnt.ini", "DataServer",
         "CanUnRealMode=0 LockedTimeOut=12 MesFile=MesFileIec104_clnt MesFileSize=256 MesTask=1 ReadedTimeOut=13 "
         "ServName=Iec104_clnt SleepTime=11 TIBeg=7 TICount=2 TIFile=TIFileIec104_clnt TSBeg=0 TSCount=6 "
         "TSFile=TSFileIec104_clnt"},
        {"OSTRELChanelServer.ini", "Client1",
         "ExeName=Iec104_clnt.exe MaxRefreshTime=15 MesEventName=MesEventIec104_clnt MinRefreshTime=14 Name=IEC 104 "
         "TIEventName=TIEventIec104_clnt TSEventName=TSEventIec104_clnt"},
        {"Glimra.ini", "Client", "ClientMesFile=OSTRELChanelMesFile ClientTIFile=OSTRELChanelTIFile "
                                 "ClientTSFile=OSTRELChanelTSFile LockedTimeOut=50 MainBlock= MesClient=4 MesEventName="
                                 "MesEventGlimra MesMask=16 RefreshTime=1000 TICount=-1 TIEventName=TIEventGlimra TIMask=16 "
                                 "TSCount=-1 TSEventName=TSEventGlimra TSMask=16"},
        {"OstrelOPCClient.ini", "LocalTS", "Dev.Tag1=OstrelOPCClient.opc1 Dev.Tag2=OstrelOPCClient.opc2"},
        {"OstrelOPCClient.ini", "Equal", "-Dev.Tag1=bool -Dev.Tag2=float"},
        {"comserv.ini", "OstrelOPCClient", "#ExeName=.\\OstrelOPCClient.exe ProcessPriority=128"},
        {"comserv.ini", "Glimra", "ExeName=.\\Glimra.exe ProcessPriority=128"},
    };
    for (const auto& c : cases) {
        // Compared as std::string, so that the content counts and a failure prints readable text
        // with file and section.
        EXPECT_EQ(section(c.file, c.section).toStdString(), c.lines) << c.file << " [" << c.section << "]";
    }
    for (const QString& name : names) {
        const QByteArray bytes = readBytes(folder + QLatin1Char('/') + name);
        // The counts are equal only if every LF belongs to a CRLF; a single bare LF makes them
        // differ.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << name.toStdString();
    }
    for (const char* name : {"ts.ini", "ti.ini"})
        EXPECT_FALSE(readBytes(folder + QLatin1Char('/') + QLatin1String(name)).endsWith('\n')) << name;
    // Read as Windows-1251 bytes, not UTF-8.
    EXPECT_TRUE(readBytes(folder + QStringLiteral("/Iec104_clnt.ini")).contains("Title=\xD9\xE8\xF2 \xB9" "1"));

    // A second export of the same tables gives the same bytes.
    QMap<QString, QByteArray> first;
    // The second export writes into the same folder, so the first bytes have to be kept in memory
    // before it runs.
    for (const QString& name : names)
        first.insert(name, readBytes(folder + QLatin1Char('/') + name));
    ASSERT_TRUE(invoke("exportCfg"));
    for (const QString& name : names)
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + name), first.value(name)) << name.toStdString();
}

TEST_F(ExportCfgWindowTest, AnEmptySectionListShowsTheBoxAndWritesNothing)
{
    loadProject();
    // Only the sections are emptied; devices, rows and clients of the project stay loaded, so the
    // box can be traced to the empty section list alone.
    window->sectionsTab->model->table.clear();
    ASSERT_TRUE(invoke("exportCfg"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().title, "ERROR");
    EXPECT_EQ(boxes.first().text, "sections is empty.");
    EXPECT_EQ(boxes.first().icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.first().parent, window.get());
    // The folder exists since SetUp and was empty, so any file in it would come from this export.
    EXPECT_TRUE(QDir(path(QStringLiteral("scada"))).entryList(QDir::Files).isEmpty());
}

TEST_F(ExportCfgWindowTest, AMissingFolderIsLoggedAndWritesNothing)
{
    loadProject();
    // Set before the path is entered, so that the input keeps a folder that does not exist and the
    // export itself has to notice it.
    window->scadaFolderInput->acceptMissingPath = true;
    window->scadaFolderInput->setText(path(QStringLiteral("nowhere")));
    // The slot still counts as run; the failure shows only in the log line, without a box.
    ASSERT_TRUE(invoke("exportCfg"));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(lastLogLine(), "Scada folder not exist.");
    // The export must not create the folder on its own either.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nowhere"))));
}

} // namespace
