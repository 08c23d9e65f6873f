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

void addRow(TableTab* tab, const QVariantMap& cells)
{
    DeviceTableRowPtr row = tab->model->table.insertRow(-1);
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        ASSERT_TRUE(row->setValueByName(it.key(), it.value()) || row->valueByName(it.key()).toVariant() == it.value())
            << it.key().toStdString();
}

void addClient(MainTab* tab, const QString& serverName, bool autoLoad, const QString& iniText)
{
    ClientInfo* client = tab->createClientTab(serverName);
    ParamsModel* params = client->paramsModel();
    params->setValue(QStringLiteral("ServerName"), serverName);
    params->setValue(QStringLiteral("Name"), serverName + QStringLiteral(" name"));
    params->setValue(QStringLiteral("ExeName"), serverName + QStringLiteral(".exe"));
    params->setValue(QStringLiteral("AutoLoad"), autoLoad);
    params->setValue(QStringLiteral("TimeOut"), 1000);
    client->setIniText(iniText);
}

// Every file of the folder as configparser reads it: file -> section -> key -> value.
QJsonObject readWithConfigParser(const QString& folder, QString* error)
{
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
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        *error = QString::fromLocal8Bit(python.readAllStandardError());
        return QJsonObject();
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

class ExportCfgWindowTest : public ExportCfgTest
{
protected:
    void SetUp() override
    {
        ExportCfgTest::SetUp();
        build();
        boxAnswer = QMessageBox::Ok;
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("scada")));
        window->scadaFolderInput->setText(path(QStringLiteral("scada")));
    }

    // Two sections, a used and an unused device, used and unused rows, an
    // OPC row, an IEC 104 client and an OPC client.
    void fillProject()
    {
        addRow(window->sectionsTab, {{"id", "S1"}, {"title", "Секция 1"}});
        addRow(window->sectionsTab, {{"id", "S2"}, {"title", "Section 2"}});
        addRow(window->devicesTab, {{"_use", true}, {"plc_device", "/P/d1"}, {"arm_section", "S1"}});
        addRow(window->devicesTab, {{"_use", true}, {"plc_device", "/P/d2"}, {"arm_section", "S2"}});
        addRow(window->devicesTab, {{"_use", false}, {"plc_device", "/P/d3"}, {"arm_section", "S1"}});
        const auto signal = [](bool use, const char* device, int address, const char* id) {
            return QVariantMap{{"_use", use},           {"plc_device", device},  {"address104", address},
                               {"station104", 5},       {"arm_id", id},          {"arm_comment", QString("c ") + id},
                               {"plc_name", id}};
        };
        addRow(window->tsTab, signal(true, "/P/d1", 100, "ts_a"));
        addRow(window->tsTab, signal(false, "/P/d1", 101, "ts_unused"));
        addRow(window->tsTab, signal(true, "/P/d2", 102, "ts_b"));
        addRow(window->tsTab, signal(true, "/P/d3", 103, "ts_unused_device"));
        addRow(window->tiTab, signal(true, "/P/d2", 200, "ti_a"));
        addRow(window->tiTab, signal(true, "/P/d1", 0, "ti_zero"));
        addRow(window->opcTsTab, {{"opc_address", "Dev.Tag1"}, {"scada_id", "opc1"}, {"type", "bool"},
                                  {"comment", "OPC one"}});
        addClient(window->mainTab, QStringLiteral("Iec104_clnt"), true, QStringLiteral("[Extra]\n\nKey=1\nTitle=Щит №1\n"));
        addClient(window->mainTab, QStringLiteral("OstrelOPCClient"), false, QString());
    }
};

TEST_F(ExportCfgWindowTest, WritesTheSetConfigParserReads)
{
    fillProject();
    ASSERT_TRUE(invoke("exportCfg"));
    EXPECT_TRUE(boxes.isEmpty());
    const QString folder = path(QStringLiteral("scada"));
    EXPECT_EQ(lastLogLine(), QStringLiteral("ChannelServer cfg saved to:") + folder + QLatin1Char('/'));

    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, QStringList({"Iec104_clnt.ini", "OSTRELChanelServer.ini", "OstrelOPCClient.ini",
                                  "comserv.ini", "stations.txt", "ti.ini", "ts.ini"}));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/stations.txt")), QString("S1=Секция 1\r\nS2=Section 2").toUtf8());

    QString error;
    const QJsonObject files = readWithConfigParser(folder, &error);
    ASSERT_FALSE(files.isEmpty()) << error.toStdString();
    const auto value = [&files](const char* file, const char* section, const char* key) {
        return files.value(QLatin1String(file)).toObject().value(QLatin1String(section)).toObject()
            .value(QLatin1String(key)).toString(QStringLiteral("<none>"));
    };
    // Used rows of used devices only; the "0" address is skipped.
    EXPECT_EQ(value("Iec104_clnt.ini", "TS", "ts_a"), "5.100");
    EXPECT_EQ(value("Iec104_clnt.ini", "TS", "ts_b"), "5.102");
    EXPECT_EQ(value("Iec104_clnt.ini", "TS", "ts_unused"), "<none>");
    EXPECT_EQ(value("Iec104_clnt.ini", "TS", "ts_unused_device"), "<none>");
    EXPECT_EQ(value("Iec104_clnt.ini", "TI", "ti_a"), "5.200");
    EXPECT_EQ(value("Iec104_clnt.ini", "TI", "ti_zero"), "<none>");
    EXPECT_EQ(value("Iec104_clnt.ini", "Extra", "Key"), "1");
    EXPECT_EQ(value("Iec104_clnt.ini", "Extra", "Title"), QStringLiteral("Щит №1"));
    EXPECT_EQ(value("ts.ini", "S1", "TS_A"), "0");
    EXPECT_EQ(value("ts.ini", "S2", "TS_B"), "1");
    EXPECT_EQ(value("ts.ini", "DataBlock", "OstrelOPCClient"), "4");
    EXPECT_EQ(value("ts.ini", "Names", "4"), "OPC one");
    // Two clients: states 0..4, the first tag 5.
    EXPECT_EQ(value("ti.ini", "S2", "TI_A"), "5");
    EXPECT_EQ(value("ti.ini", "SystemBlock", "STATE_OSTRELOPCCLIENT"), "2");
    EXPECT_EQ(value("OSTRELChanelServer.ini", "common", "ClientCount"), "2");
    EXPECT_EQ(value("OSTRELChanelServer.ini", "DataServ2", "ExeName"), "OstrelOPCClient.exe");
    EXPECT_EQ(value("OSTRELChanelServer.ini", "TSServ1", "TimeOut"), "1000");
    EXPECT_EQ(value("OstrelOPCClient.ini", "LocalTS", "Dev.Tag1"), "OstrelOPCClient.opc1");
    EXPECT_EQ(value("OstrelOPCClient.ini", "Client", "MesClient"), "2");
    EXPECT_EQ(value("comserv.ini", "Iec104_clnt", "ExeName"), ".\\Iec104_clnt.exe");
    // AutoLoad off comments the line out.
    EXPECT_TRUE(readBytes(folder + QStringLiteral("/comserv.ini")).contains("[OstrelOPCClient]\r\n#ExeName=.\\"));

    // A second export of the same tables gives the same bytes.
    QMap<QString, QByteArray> first;
    for (const QString& name : names)
        first.insert(name, readBytes(folder + QLatin1Char('/') + name));
    ASSERT_TRUE(invoke("exportCfg"));
    for (const QString& name : names)
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + name), first.value(name)) << name.toStdString();
}

TEST_F(ExportCfgWindowTest, AnEmptySectionListShowsTheBoxAndWritesNothing)
{
    fillProject();
    window->sectionsTab->model->table.clear();
    ASSERT_TRUE(invoke("exportCfg"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().title, "ERROR");
    EXPECT_EQ(boxes.first().text, "sections is empty.");
    EXPECT_EQ(boxes.first().icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.first().parent, window.get());
    EXPECT_TRUE(QDir(path(QStringLiteral("scada"))).entryList(QDir::Files).isEmpty());
}

TEST_F(ExportCfgWindowTest, AMissingFolderIsLoggedAndWritesNothing)
{
    fillProject();
    window->scadaFolderInput->acceptMissingPath = true;
    window->scadaFolderInput->setText(path(QStringLiteral("nowhere")));
    ASSERT_TRUE(invoke("exportCfg"));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(lastLogLine(), "Scada folder not exist.");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nowhere"))));
}

} // namespace
