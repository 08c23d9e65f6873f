/*
 * Drives the main window's controller features on a copy of the tools project and checks what
 * arrives at the panels, the installation list and the upload folders. RecordingWindow replaces
 * the debug panel factory, so a RecordingPanel notes each call in order where a real panel would
 * act on it. UploadAllTest extends the same fixture: it points the controllers at local folders
 * and follows a run through the task lines written to the Qt message log. The prompts member
 * answers and records boxes and dialogs, so an answer must be queued before the action that asks.
 * The last test uses real panels to check their ownership.
 */
#include "WindowFixture.h"

#include "CommandWidget.h"
#include "ConfigurationDebugWidget.h"
#include "ControllerPanelSetup.h"
#include "PackageInstallModel.h"
#include "PackageInstallWidget.h"
#include "ViewTestSupport.h"

#include <ExtQVariant.h>
#include <items/ConfigurationItem.h>
#include <models/ItemDataRoles.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <views/TreeViewConfiguration.h>

#include <AbstractTransfer.h>
#include <FtpProgressDialog.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

// The window's controller hand-offs: the two panel factories, the debug
// window's settings, the upload of all controllers, the installation rows
// and the import of a downloaded archive.

namespace {

// Used as a template only: both places that open it first make a copy through home, so parameter
// changes and exports stay out of the source tree.
const QString kToolsProject = QStringLiteral(SCADA_SOURCE_DIR "/QEL_CFG/tests/data/tools_project");

QString toolsTestData(const QString& name)
{
    return QStringLiteral(SCADA_SOURCE_DIR "/QEL_CFG/tests/data/") + name;
}

// A debug panel that records the window's calls instead of going live.
class RecordingPanel : public ConfigurationDebugWidget
{
public:
    // Like the other overrides, this does not call the base class; the item is only remembered for
    // comparison.
    void setPlc(ConfigurationItem* item) override
    {
        calls << QStringLiteral("setPlc");
        controller = item;
    }
    // Arguments become part of the recorded text, as in "setSyncPorts 10001 10002", so one list
    // comparison covers the order of calls and their values.
    void setSyncPorts(int tagSyncPort, int messagesPort) override
    {
        calls << QStringLiteral("setSyncPorts %1 %2").arg(tagSyncPort).arg(messagesPort);
    }
    void setIpList(const QStringList& addresses) override
    {
        calls << QStringLiteral("setIpList ") + addresses.join(QLatin1Char(','));
    }
    void setCorbaPort(int port) override { calls << QStringLiteral("setCorbaPort %1").arg(port); }
    // Only the ports go into the text. The map is kept whole, because the tests look at single
    // keys of it.
    void setIec104Settings(const QVariantMap& settings, const QStringList& ports) override
    {
        calls << QStringLiteral("setIec104Settings ") + ports.join(QLatin1Char(','));
        iec104 = settings;
    }
    // Records paths instead of item pointers, so the entry can be compared as plain text, for
    // example "openModbusEmulator /plc1/modbus_m/i1".
    void openModbusEmulator(const QList<ConfigurationItem*>& interfaces) override
    {
        QStringList paths;
        for (ConfigurationItem* item : interfaces)
            paths << item->idPath();
        calls << QStringLiteral("openModbusEmulator ") + paths.join(QLatin1Char(','));
    }
    void openDebugLog(const ExtQVariant& journals) override
    {
        calls << QStringLiteral("openDebugLog");
        debugLogs = journals;
    }
    void startTableChanges() override { calls << QStringLiteral("startTableChanges"); }
    void restoreLayout() override { calls << QStringLiteral("restoreLayout"); }

    // Never cleared here: a second opening of the same panel adds its calls after the first ones,
    // which lets a test count them.
    QStringList calls;
    ConfigurationItem* controller = nullptr;
    QVariantMap iec104;
    ExtQVariant debugLogs;
    int closes = 0;

protected:
    // Accepts without the base handler, so a close always succeeds and closes counts how often the
    // panel was asked.
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        event->accept();
    }
};

// Tells a reused panel from a new one: debugPanelsMade grows only when the window really asks its
// factory for another.
class RecordingWindow : public MainWindowQEL
{
public:
    int debugPanelsMade = 0;

protected:
    // No pointer is kept here; the tests reach the panel through the controller it is attached to.
    ConfigurationDebugWidget* createDebugPanel() override
    {
        ++debugPanelsMade;
        return new RecordingPanel;
    }
};

class ControllerTools : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Set directly instead of through build(), because the tests need the recording subclass.
        // It must exist before manager() is called below, which goes through window.
        window = std::make_unique<RecordingWindow>();
        project = home->copyProject(kToolsProject);
        ASSERT_FALSE(project.isEmpty());
        ASSERT_TRUE(manager()->openConfig(project));
    }

    // The cast holds only because SetUp puts a RecordingWindow into window; a test that stores
    // another kind of window there must not call this.
    RecordingWindow& recording() { return static_cast<RecordingWindow&>(*window); }
    // The controller's debug panel, made on this request when it has none.
    RecordingPanel* recordedPanel(const QString& path) const
    {
        ConfigurationItem* controller = item(path);
        // Null for an unknown path, and also when the attached panel is not a RecordingPanel, so
        // callers assert the result before they use it.
        return controller ? dynamic_cast<RecordingPanel*>(controller->attached<ConfigurationDebugWidget>()) : nullptr;
    }
    ConfigurationManager* manager() const { return window->configurationManager(); }
    // Looks the path up anew on every call, so the result belongs to the project open now. Opening
    // a project replaces its items, so a pointer from before must not be kept. Null when no
    // project is open or the path is unknown.
    ConfigurationItem* item(const QString& path) const
    {
        ConfigurationItem* top = manager()->configurationModel()->baseItem();
        return top ? top->findByPath(path) : nullptr;
    }
    // A misspelt path or id fails the test instead of changing nothing unnoticed. A failed ASSERT
    // leaves only this helper, though; the calling test runs on, marked as failed.
    void setParam(const QString& path, const QString& id, const QVariant& value)
    {
        ConfigurationItem* target = item(path);
        ASSERT_NE(target, nullptr) << path.toStdString();
        ASSERT_NE(target->paramsModel()->param(id), nullptr) << id.toStdString();
        target->paramsModel()->setValue(id, value);
    }

    // A fixture member, so it is in place before SetUp runs and covers boxes raised while the
    // window is made or the project opened.
    ScopedPrompts prompts;
    QString project;
};

// For failure messages only; the comparisons work on the document itself.
QString yamlText(const ExtQVariant& document)
{
    QString text;
    document.writeText(text, false, 0);
    return text;
}

// Uses EXPECT because ASSERT needs a function that returns void. If the file cannot be loaded, the
// test has already failed when the document is returned.
ExtQVariant goldenDebugLogs()
{
    ExtQVariant golden;
    EXPECT_TRUE(golden.load(toolsTestData(QStringLiteral("debug_logs.yaml")), ExtQVariant::Yaml));
    return golden;
}

// Compares the content first and the order of keys separately, at the top level and again inside
// the ids of one protocol.
TEST_F(ControllerTools, DebugLogDocumentMatchesTheGolden)
{
    const DebugPanelSettings settings = debugPanelSettings(item("/plc1"), manager()->protocolDefinitions());
    const ExtQVariant golden = goldenDebugLogs();
    EXPECT_TRUE(settings.debugLogs == golden) << yamlText(settings.debugLogs).toStdString();
    // Key order is part of the document: the panel offers the lines in it.
    EXPECT_EQ(settings.debugLogs.keys(), golden.keys());
    EXPECT_EQ(settings.debugLogs.value("IEC104_m").value("ids").keys(), golden.value("IEC104_m").value("ids").keys());
}

// One controller setting changed from the fixture: which channels remain.
TEST_F(ControllerTools, DebugLogChannelRules)
{
    struct Case
    {
        const char* name;
        const char* param;
        QVariant value;
        QStringList channels;
        // Becomes 0 when tag sync is off or its own port is 0. A missing debug port only drops the
        // tag_sync channel and leaves 10001 in place.
        int tagSyncPort;
    };
    // The protocol channels come first in every case that has channels, and only switching off the
    // debug journals removes them.
    const QStringList protocols{"IEC104_m", "modbus_m"};
    const Case cases[] = {
        {"all set", "useDebugJournals", true, protocols + QStringList{"tag_sync", "reserv_proto", "softPLC_s"}, 10001},
        {"no debug journals", "useDebugJournals", false, {}, 10001},
        {"tag sync off", "tagSyncEnabled", false, protocols + QStringList{"reserv_proto", "softPLC_s"}, 0},
        {"tag sync port 0", "tagSyncPort", 0, protocols + QStringList{"reserv_proto", "softPLC_s"}, 0},
        {"no tag sync debug port", "tagSyncDebugPort", 0, protocols + QStringList{"reserv_proto", "softPLC_s"},
         10001},
        {"no reserve", "reservedIP", "0.0.0.0", protocols + QStringList{"tag_sync", "softPLC_s"}, 10001},
        {"no redundancy debug port", "reservProtoDebugPort", 0, protocols + QStringList{"tag_sync", "softPLC_s"},
         10001},
        {"no software logic debug port", "softPLCDebugPort", 0,
         protocols + QStringList{"tag_sync", "reserv_proto"}, 10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening brings back the values of the project file, since setParam changes only the
        // loaded model. Without it "tag sync off" would still run with the journals switched off
        // by the case before.
        ASSERT_TRUE(manager()->openConfig(project));
        setParam(QStringLiteral("/plc1"), QString::fromLatin1(c.param), c.value);
        const DebugPanelSettings settings = debugPanelSettings(item("/plc1"), manager()->protocolDefinitions());
        EXPECT_EQ(settings.debugLogs.keys(), c.channels);
        // Without a single channel the document must still be a map, not an empty value of another
        // kind.
        EXPECT_EQ(settings.debugLogs.kind, int(ExtQVariant::Map));
        EXPECT_EQ(settings.tagSyncPort, c.tagSyncPort);
        // None of the changed settings touches the messages port, so it is the same in every case.
        EXPECT_EQ(settings.messagesPort, 10002);
    }
}

TEST_F(ControllerTools, ChannelTitlesAreRussianWithTheProgramsModule)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/QEL_CFG/QEL-ZOD.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const DebugPanelSettings settings = debugPanelSettings(item("/plc1"), manager()->protocolDefinitions());
    // Removed before the titles are read: they have to be translated while the settings are built
    // and stored as finished text, not looked up later.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(settings.debugLogs.value("tag_sync").value("title").scalarText(), "TagSync");
    EXPECT_EQ(settings.debugLogs.value("reserv_proto").value("title").scalarText(), "Резервирование");
    EXPECT_EQ(settings.debugLogs.value("reserv_proto").value("ids").value("reserv_proto").scalarText(),
              "Резервирование");
    EXPECT_EQ(settings.debugLogs.value("softPLC_s").value("title").scalarText(), "Программная логика");
}

TEST_F(ControllerTools, ShowTagsWindowHandsThePanelItsSettingsInOrder)
{
    window->showTagsWindow(item("/plc1"));
    RecordingPanel* recorded = recordedPanel("/plc1");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->controller, item("/plc1"));
    // The exact list fixes the order as well as the arguments: setPlc comes first and
    // restoreLayout last. The port list names both controlled-station links, 2404 and 2414,
    // although the settings map describes one link only.
    EXPECT_EQ(recorded->calls, (QStringList{
                                   "setPlc",
                                   "setSyncPorts 10001 10002",
                                   "setIpList 127.0.0.1,127.0.0.2",
                                   "setCorbaPort 1234",
                                   "setIec104Settings 2404,2414",
                                   "openModbusEmulator /plc1/modbus_m/i1",
                                   "openDebugLog",
                                   "startTableChanges",
                                   "restoreLayout",
                               }));
    // The first link with its first device's parameters, and that device's slave table.
    EXPECT_EQ(recorded->iec104.value("port").toInt(), 2404);
    EXPECT_EQ(recorded->iec104.value("station_address").toInt(), 7);
    EXPECT_EQ(recorded->iec104.value("device").toString(), "/plc1/IEC104_s/i1/d1%table-slave");
    EXPECT_TRUE(recorded->debugLogs == goldenDebugLogs()) << yamlText(recorded->debugLogs).toStdString();

    // A second opening calls the same panel again.
    window->showTagsWindow(item("/plc1"));
    // Two restoreLayout calls on the same object, with one panel made, show that the second
    // opening reused the panel.
    EXPECT_EQ(recorded->calls.count("restoreLayout"), 2);
    EXPECT_EQ(recording().debugPanelsMade, 1);
}

TEST_F(ControllerTools, ShowTagsWindowWithoutArgumentTakesTheCurrentController)
{
    // Right after the project is opened no controller is current, so the call must do nothing, not
    // even make a panel.
    window->showTagsWindow();
    EXPECT_EQ(recording().debugPanelsMade, 0);

    window->selectItemByPath(QStringLiteral("/plc2"));
    // Asserts the selection itself, so that a selection that went wrong is not mistaken for a
    // fault in showTagsWindow.
    ASSERT_EQ(window->configurationView()->currentItem(), item("/plc2"));
    window->showTagsWindow();
    ASSERT_EQ(recording().debugPanelsMade, 1);
    auto* recorded = recordedPanel("/plc2");
    ASSERT_NE(recorded, nullptr);
    // No controlled-station link and no Modbus master: neither call; no journals wanted.
    EXPECT_EQ(recorded->calls, (QStringList{"setPlc", "setSyncPorts 0 10002", "setIpList 127.0.0.3",
                                            "setCorbaPort 1234", "openDebugLog", "startTableChanges",
                                            "restoreLayout"}));
    // openDebugLog is still called when there are no journals, with an empty document.
    EXPECT_EQ(recorded->debugLogs.size(), 0);
}

TEST_F(ControllerTools, ShowTagsWindowFromANodeBelowAControllerOpensThatControllersPanel)
{
    // No debug panel for anything but a controller.
    window->selectItemByPath(QStringLiteral("/global"));
    ASSERT_EQ(window->configurationView()->currentItem(), item("/global"));
    window->showTagsWindow();
    EXPECT_EQ(recording().debugPanelsMade, 0);

    // A device three levels below the controller; the window has to climb from d1 through i1 and
    // IEC104_m to /plc1.
    window->selectItemByPath(QStringLiteral("/plc1/IEC104_m/i1/d1"));
    ASSERT_EQ(window->configurationView()->currentItem(), item("/plc1/IEC104_m/i1/d1"));
    window->showTagsWindow();
    EXPECT_EQ(recording().debugPanelsMade, 1);
    RecordingPanel* recorded = recordedPanel("/plc1");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->controller, item("/plc1"));
    // value() returns an empty string for an index outside the list, so an empty record fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(recorded->calls.value(recorded->calls.size() - 1), "restoreLayout");
}

TEST_F(ControllerTools, IecLinkWithoutDeviceGivesItsOwnParametersOnly)
{
    ConfigurationItem* link = item("/plc1/IEC104_s/i1");
    ASSERT_NE(link, nullptr);
    // Takes away all devices of the link. What came from the first device must then be absent from
    // the map, not present with an empty value.
    link->removeChildren(0, link->childCount(), true);
    const DebugPanelSettings settings = debugPanelSettings(item("/plc1"), manager()->protocolDefinitions());
    // The link alone is enough for the settings to count as present, and its port is still
    // reported.
    EXPECT_TRUE(settings.hasIec104);
    EXPECT_EQ(settings.iec104Settings.value("port").toInt(), 2404);
    EXPECT_FALSE(settings.iec104Settings.contains("device"));
    EXPECT_FALSE(settings.iec104Settings.contains("station_address"));
    EXPECT_EQ(settings.iec104Ports, (QStringList{"2404", "2414"}));
}

TEST_F(ControllerTools, CloseClosesOnlyTheDebugPanelsThatExist)
{
    window->showTagsWindow(item("/plc1"));
    auto* recorded = recordedPanel("/plc1");
    ASSERT_NE(recorded, nullptr);
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(recorded->closes, 1);
    // Still one: closing must not look up panels in a way that creates them for the controllers
    // that never had one.
    EXPECT_EQ(recording().debugPanelsMade, 1);
}

TEST_F(ControllerTools, CancelledCloseLeavesTheDebugPanelsOpen)
{
    window->showTagsWindow(item("/plc1"));
    auto* recorded = recordedPanel("/plc1");
    ASSERT_NE(recorded, nullptr);
    setParam(QStringLiteral("/plc2"), QStringLiteral("ip"), QStringLiteral("127.0.0.9"));
    // Reports the change to the manager. The check after it makes sure the project counts as
    // modified, because the Cancel queued below needs a question to answer.
    manager()->modelDataChanged(item("/plc2"));
    ASSERT_TRUE(manager()->isModified(false));
    prompts.answers << QMessageBox::Cancel;
    window->show();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(prompts.boxes.size(), 1);
    // The question has to be settled before any panel is closed; a cancelled close may not leave
    // the window open with its panels gone.
    EXPECT_EQ(recorded->closes, 0);
}

// The slot is called by name through the meta-object. If no slot of that name existed, no dialog
// would be recorded and the check would fail.
TEST_F(ControllerTools, UpdateFtpRunsTheFirstControllersUpload)
{
    // The upload options dialog, cancelled, shows the first controller's panel was asked.
    QMetaObject::invokeMethod(window.get(), "updateFTP");
    EXPECT_EQ(prompts.dialogNames, QStringList{QStringLiteral("uploadOptions")});
}

// Takes the panel by its class name and follows a signal through two objects: what the panel emits
// must leave the manager with node, subobject and parameter unchanged.
TEST_F(ControllerTools, DebugPanelHighlightReachesTheViews)
{
    auto* panel = qobject_cast<ConfigurationDebugWidget*>(
        item("/plc1")->attachedObject(QStringLiteral("ConfigurationDebugWidget")));
    ASSERT_NE(panel, nullptr);
    QStringList seen;
    QObject::connect(manager(), &ConfigurationManager::highlight,
                     [&seen](QString node, QString subobject, QString param) {
                         seen << node + QLatin1Char('|') + subobject + QLatin1Char('|') + param;
                     });
    emit panel->highlight("/plc1/IEC104_s", "table-slave", "trip");
    EXPECT_EQ(seen, QStringList{"/plc1/IEC104_s|table-slave|trip"});
}

// Each row as "ip|ip_reserv|_use|local_dir|remote_dir".
QStringList installRowTexts(const ExtQVariant& document)
{
    QStringList texts;
    const ExtQVariant& rows = document.value(QStringLiteral("colsRows"));
    for (const ExtQVariant& row : rows.itemList) {
        // A "-" stands for a row without the ip_reserv key, which keeps it apart from a row that
        // has the key with an empty value.
        texts << QStringList{row.value("ip").scalarText(),
                             row.contains("ip_reserv") ? row.value("ip_reserv").scalarText() : QStringLiteral("-"),
                             row.value("_use").scalar.toBool() ? QStringLiteral("use") : QStringLiteral("off"),
                             row.value("local_dir").scalarText(), row.value("remote_dir").scalarText()}
                     .join(QLatin1Char('|'));
    }
    return texts;
}

TEST_F(ControllerTools, InstallationRows)
{
    struct Change
    {
        const char* path;
        const char* param;
        const char* value;
    };
    struct Case
    {
        const char* name;
        QList<Change> changes;
        QStringList rows;
        // Descriptions of the controllers turned down, not their paths: a bad value in /plc2 is
        // listed as "Substation B".
        QStringList refused;
    };
    // The four rows of the unchanged project. /plc1 gives a main and a reserve row, and the
    // disabled /plc3 stays in the list as "off". The local folder is the given root, then
    // velmar-dist, then os and arch joined by a dash.
    const QString main1 = "127.0.0.1|-|use|/dist/velmar-dist/linux-x86/|/home/scada/";
    // A reserve row carries its own address twice, as ip and as ip_reserv; a main row has no
    // ip_reserv.
    const QString reserve1 = "127.0.0.2|127.0.0.2|use|/dist/velmar-dist/linux-x86/|/home/scada/";
    const QString main2 = "127.0.0.3|-|use|/dist/velmar-dist/linux-arm/|/home/scada/";
    const QString main3 = "127.0.0.4|-|off|/dist/velmar-dist/linux-x86/|/home/scada/";
    // Two ways to lose a row are kept apart. A missing address just drops that row and refuses
    // nobody. An os or arch that cannot be one plain folder name drops the whole controller and
    // reports it: an empty os in /plc1 removes both main1 and reserve1 and lists "Substation A".
    const Case cases[] = {
        {"tree order, reserve row after the main row, disabled kept", {}, {main1, reserve1, main2, main3}, {}},
        {"0.0.0.0 gives the reserve row alone",
         {{"/plc1", "ip", "0.0.0.0"}},
         {reserve1, main2, main3},
         {}},
        {"no address at all", {{"/plc2", "ip", ""}}, {main1, reserve1, main3}, {}},
        {"letter case kept", {{"/plc2", "os", "Linux"}},
         {main1, reserve1, "127.0.0.3|-|use|/dist/velmar-dist/Linux-arm/|/home/scada/", main3}, {}},
        {"os climbing out", {{"/plc2", "os", "../../etc"}}, {main1, reserve1, main3}, {"Substation B"}},
        {"arch with a slash", {{"/plc2", "arch", "arm/x"}}, {main1, reserve1, main3}, {"Substation B"}},
        {"arch with a backslash", {{"/plc2", "arch", "arm\\x"}}, {main1, reserve1, main3}, {"Substation B"}},
        {"empty os", {{"/plc1", "os", ""}}, {main2, main3}, {"Substation A"}},
        {"just dots", {{"/plc3", "arch", ".."}}, {main1, reserve1, main2}, {"Substation C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(manager()->openConfig(project));
        for (const Change& change : c.changes)
            setParam(QString::fromLatin1(change.path), QString::fromLatin1(change.param), QString::fromUtf8(change.value));
        // An output of installationRows; a new list for each case keeps earlier names out of the
        // comparison.
        QStringList refused;
        const ExtQVariant rows =
            installationRows(manager()->configurationModel()->baseItem(), QStringLiteral("/dist/"), refused);
        EXPECT_EQ(installRowTexts(rows), c.rows);
        EXPECT_EQ(refused, c.refused);
    }
}

TEST_F(ControllerTools, InstallWindowReportsRefusedControllersAndStaysHiddenWithoutDistribution)
{
    setParam(QStringLiteral("/plc2"), QStringLiteral("os"), QStringLiteral("../x"));
    QList<int> severities;
    QStringList texts;
    // Collects the window's messages as they come, since a refused controller is reported by
    // signal and not by a box.
    QObject::connect(window.get(), &MainWindowQEL::Message, [&](QString text, QString, int severity) {
        texts << text;
        severities << severity;
    });
    QMetaObject::invokeMethod(window.get(), "ShowInstallWindow");
    // Asserted, because first() on an empty list is not allowed.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains("Substation B")) << texts.first().toStdString();
    EXPECT_EQ(severities.first(), 3);
    // No package for the first row: the installation window warned and stays hidden.
    ASSERT_EQ(prompts.boxes.size(), 1);
    // Beginning and end are checked separately, because the path between them depends on where the
    // test program lies.
    EXPECT_TRUE(prompts.boxes.first().text.startsWith("Could not find any Velmar version at "));
    EXPECT_TRUE(prompts.boxes.first().text.endsWith("/velmar-dist/linux-x86/")) << prompts.boxes.first().text.toStdString();
    // The installation window object exists after the warning; only showing it is left out.
    ASSERT_NE(window->installWindow(), nullptr);
    EXPECT_FALSE(window->installWindow()->isVisible());
}

// A distribution folder below the program folder for the life of the object.
class ScopedDistribution
{
public:
    // platform is "os-arch", as in the rows. The stored folder ends with a slash, so file names
    // are appended directly. A file that cannot be written is not reported here; the test sees it
    // as a warning box.
    explicit ScopedDistribution(const QString& platform)
        : m_folder(QCoreApplication::applicationDirPath() + QStringLiteral("/velmar-dist/") + platform + '/')
    {
        QDir().mkpath(m_folder);
        QFile version(m_folder + QStringLiteral("velmar_9.1-install.txt"));
        if (version.open(QIODevice::WriteOnly))
            version.write("9.1\n");
    }
    ~ScopedDistribution()
    {
        QDir(m_folder).removeRecursively();
        // rmdir removes only an empty folder. With two objects alive, the first to go leaves
        // velmar-dist standing because the other's platform folder is still in it; the last one
        // removes it. A parallel run's folder protects it in the same way.
        QDir().rmdir(QCoreApplication::applicationDirPath() + QStringLiteral("/velmar-dist"));
    }
    // A copy would delete the folder in its own destructor while the original still needs it.
    ScopedDistribution(const ScopedDistribution&) = delete;
    ScopedDistribution& operator=(const ScopedDistribution&) = delete;

private:
    QString m_folder;
};

TEST_F(ControllerTools, InstallWindowShowsTheRowsWhenEveryPlatformHasItsFiles)
{
    // A platform name of this run: parallel runs do not share the folder.
    const QString os = QStringLiteral("test%1").arg(QCoreApplication::applicationPid());
    // Only os changes, so each controller keeps its arch: /plc1 and /plc3 need the x86 folder and
    // /plc2 the arm folder, which is why two distributions follow.
    for (const char* path : {"/plc1", "/plc2", "/plc3"})
        setParam(QString::fromLatin1(path), QStringLiteral("os"), os);
    ScopedDistribution x86(os + QStringLiteral("-x86"));
    ScopedDistribution arm(os + QStringLiteral("-arm"));

    QMetaObject::invokeMethod(window.get(), "ShowInstallWindow");
    EXPECT_TRUE(prompts.boxes.isEmpty());
    PackageInstallWidget* install = window->installWindow();
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install->isVisible());
    EXPECT_EQ(install->size(), QSize(1000, 600));
    // The reserve row is a row of its own.
    EXPECT_EQ(install->packageModel->rowCount(), 4);
    install->close();
}

TEST_F(ControllerTools, ImportOfADownloadedArchiveOpensTheProject)
{
    const QString archive = home->filePath("downloaded.zip");
    QList<quint32> checksums;
    // The archive is exported from the open project, so the import is tested with a file the
    // program itself writes.
    ASSERT_TRUE(manager()->exportToArchive(archive, checksums, false));
    const QString target = home->filePath("imported");
    ASSERT_TRUE(QDir().mkpath(target));

    // The call goes by name, so slot name and argument types must match exactly; the assertion
    // catches a mismatch. Window and test share a thread, so the import has finished when the call
    // returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "ImportProjectFromPLC", Q_ARG(QString, target),
                                          Q_ARG(QString, archive)));
    EXPECT_TRUE(prompts.boxes.isEmpty());
    // Canonical paths, because the same folder may be spelled differently, for example when the
    // temporary folder is reached through a link.
    EXPECT_EQ(QFileInfo(manager()->projectPath()).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    EXPECT_TRUE(window->windowTitle().contains(manager()->projectPath())) << window->windowTitle().toStdString();
    EXPECT_TRUE(window->lastProjectPaths().contains(manager()->projectPath()));
    EXPECT_NE(item("/plc1"), nullptr);
}

TEST_F(ControllerTools, StripSignalsReachTheWindow)
{
    CommandWidget* strip = window->commandWidgetOf(item("/plc1"));
    ASSERT_NE(strip, nullptr);

    // The debug button's road: the strip asks, the window prepares the panel.
    emit strip->showTagsWindow(item("/plc1"));
    auto* recorded = recordedPanel("/plc1");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->calls.value(recorded->calls.size() - 1), "restoreLayout");

    // Emptied first, so that the expected title can only come from the signal.
    window->setWindowTitle(QString());
    emit strip->UpdateTitle();
    EXPECT_TRUE(window->windowTitle().startsWith("Vozov odevizadezez - "));

    // A downloaded archive is imported once the strip's slot has returned.
    const QString archive = home->filePath("downloaded.zip");
    QList<quint32> checksums;
    ASSERT_TRUE(manager()->exportToArchive(archive, checksums, false));
    const QString target = home->filePath("imported");
    ASSERT_TRUE(QDir().mkpath(target));
    // Importing opens another project and so replaces the items with their panels, among them the
    // one emitting here. The import must therefore wait until this call has returned.
    emit strip->configurationDownloadComplete(target, archive);
    // Still the old project: nothing may have been imported inside the emit.
    EXPECT_NE(QFileInfo(manager()->projectPath()).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    // Delivers the waiting import. The strip pointer must not be used after this.
    QCoreApplication::processEvents();
    EXPECT_EQ(QFileInfo(manager()->projectPath()).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
}

TEST_F(ControllerTools, ImportOfABrokenArchiveSaysSoAndKeepsTheProject)
{
    const QString archive = home->filePath("broken.zip");
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Starts with the signature of a zip entry, so a look at the first bytes is not enough to
    // notice that the archive cannot be read.
    file.write("PK\x03\x04 not really");
    // Closing writes out buffered bytes before the import opens the file.
    file.close();
    const QString before = manager()->projectPath();
    const QString target = home->filePath("imported");
    ASSERT_TRUE(QDir().mkpath(target));

    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "ImportProjectFromPLC", Q_ARG(QString, target),
                                          Q_ARG(QString, archive)));
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes.first().title, "Error");
    EXPECT_EQ(prompts.boxes.first().text, "Failed to read configuration.zip file.");
    EXPECT_EQ(prompts.boxes.first().icon, QMessageBox::Warning);
    // A failed import must leave the open project alone, even though the target folder was already
    // there.
    EXPECT_EQ(manager()->projectPath(), before);
}

TEST_F(ControllerTools, ControllerAreaShowsTheSelectedControllersStrip)
{
    int messages = 0;
    QObject::connect(window.get(), &MainWindowQEL::Message, [&messages](QString, QString, int) { ++messages; });
    // Gives the widget only when the layout holds exactly one. A strip left beside the new one
    // therefore yields null and fails the comparison.
    const auto shownPanel = [this]() -> QWidget* {
        QHBoxLayout* layout = window->plcPanelLayout();
        return layout && layout->count() == 1 ? layout->itemAt(0)->widget() : nullptr;
    };

    window->show();
    // A link below the controller is selected, not the controller, so the area has to find the
    // strip of the controller above it.
    window->selectItemByPath(QStringLiteral("/plc1/IEC104_m/i1"));
    CommandWidget* first = item("/plc1")->attached<CommandWidget>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shownPanel(), first);
    EXPECT_TRUE(first->isVisible());

    window->selectItemByPath(QStringLiteral("/plc2"));
    CommandWidget* second = item("/plc2")->attached<CommandWidget>();
    EXPECT_EQ(shownPanel(), second);
    // The strip taken out of the area must also be hidden, not just removed from the layout.
    EXPECT_FALSE(first->isVisible());

    // The factory's forwarding and the area's are one.
    window->selectItemByPath(QStringLiteral("/plc1"));
    emit first->Message(QStringLiteral("from the strip"), QString(), 6);
    // Two connections for the same strip would count 2 here. As the counter has run since before
    // the first selection, the count also shows that selecting sent no message.
    EXPECT_EQ(messages, 1);

    // Anything but a controller has no strip.
    EXPECT_EQ(window->commandWidgetOf(item("/plc1/IEC104_m")), nullptr);
    EXPECT_EQ(window->commandWidgetOf(nullptr), nullptr);
    // Asking again returns the strip already attached to the controller, not a new one.
    EXPECT_EQ(window->commandWidgetOf(item("/plc1")), first);
}

// The window's "uploadAll task" lines: each task's staging folder, and that
// folder's parent as the line came.
struct UploadTaskLog
{
    // Entry n of this list and of the two below belongs to the same task.
    QStringList folders;
    QList<QFileDevice::Permissions> parentPermissions;
    QList<int> fileCounts;
    // Called with the task's index from inside the message handler, in the middle of uploadAll.
    // Anything that stops the run or closes the project has to be put off to the event loop.
    std::function<void(int)> onTask;
};

// Globals, because a Qt message handler is a plain function and has no place for an object of its
// own. Null means that task lines are passed on like any others.
UploadTaskLog* toolsUploadLog = nullptr;
QtMessageHandler toolsPreviousHandler = nullptr;

void toolsUploadHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString prefix = QStringLiteral("uploadAll task ");
    if (toolsUploadLog && message.startsWith(prefix)) {
        // Fields count from 0: "uploadAll", "task", one more word, then the folder. Without an end
        // index section() takes the whole rest, so a path with spaces stays in one piece.
        const QString folder = message.section(QLatin1Char(' '), 3);
        toolsUploadLog->folders << folder;
        // cleanPath drops the trailing slash first: for "/a/b/" path() would give "/a/b", but for
        // "/a/b" it gives the wanted "/a".
        const QFileInfo parent(QFileInfo(QDir::cleanPath(folder)).path());
        // Permissions and file count are taken while the line arrives, because the staging folder
        // is gone once the run has ended.
        toolsUploadLog->parentPermissions << parent.permissions();
        toolsUploadLog->fileCounts << QDir(folder).entryList(QDir::Files).size();
        // Runs after all three lists have their entry, so the index, the size less one, is valid
        // in each of them.
        if (toolsUploadLog->onTask)
            toolsUploadLog->onTask(toolsUploadLog->folders.size() - 1);
        return;
    }
    if (toolsPreviousHandler)
        toolsPreviousHandler(type, context, message);
}

class ScopedUploadLog
{
public:
    explicit ScopedUploadLog(UploadTaskLog& log)
    {
        // The log is set before the handler that uses it is installed, and the destructor goes the
        // other way round. The log must outlive this object, and as the pointers are shared, only
        // one such object may exist at a time.
        toolsUploadLog = &log;
        toolsPreviousHandler = qInstallMessageHandler(toolsUploadHandler);
    }
    ~ScopedUploadLog()
    {
        qInstallMessageHandler(toolsPreviousHandler);
        toolsUploadLog = nullptr;
    }
};

class UploadAllTest : public ControllerTools
{
protected:
    void SetUp() override
    {
        ControllerTools::SetUp();
        // The trailing slash is needed, since the subfolder name is appended directly: "remote1/"
        // and "Configure".
        remote1 = home->filePath("remote1/");
        remote2 = home->filePath("remote2/");
        remote3 = home->filePath("remote3/");
        // Redirects each controller's upload to a folder below home, where the test can count the
        // files that arrive.
        setParam("/plc1", "moxaupdPathUploadBin", remote1);
        setParam("/plc2", "moxaupdPathUploadBin", remote2);
        setParam("/plc3", "moxaupdPathUploadBin", remote3);
        // The local copy sends into folders that exist, as a controller's do.
        for (const QString& remote : {remote1, remote2, remote3})
            ASSERT_TRUE(QDir().mkpath(remote + "Configure"));
        // A second controller on the first one's address: the configuration is invalid.
        setParam("/plc2", "ip", "127.0.0.1");
        // Several tests count on the validity question, so the fixture makes sure here that the
        // project really is invalid.
        ASSERT_FALSE(manager()->validateModels(false, true));
    }

    // The logic node's script has never been compiled: its export fails.
    void removeUncompiledLogic()
    {
        ConfigurationItem* logic = item("/plc1/n1");
        ASSERT_NE(logic, nullptr);
        const QModelIndex controller = window->configurationView()->indexOfItem(item("/plc1"), 0);
        // The row is counted among the controller's children, so the controller's index has to be
        // the parent. After this the logic pointer is no longer valid, and the check below looks
        // the path up again.
        ASSERT_TRUE(manager()->configurationModel()->removeRows(logic->row(), 1, controller));
        ASSERT_EQ(item("/plc1/n1"), nullptr);
    }

    // Null as long as no dialog exists below the window; the tests use that to show that a run
    // ended before any transfer.
    FtpProgressDialog* progressDialog() const { return window->findChild<FtpProgressDialog*>(); }

    // Runs uploadAll; the progress dialog is closed once the last transfer is
    // gone, as the user would, or stopped after 15 s.
    void runUploadAll(int expectedTasks)
    {
        // uploadAll returns only when the run is over, so the dialog has to be operated from a
        // timer that fires while it is running.
        QTimer closer;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&closer, &QTimer::timeout, [&] {
            FtpProgressDialog* dialog = progressDialog();
            // Nothing to press before the dialog is on the screen; the next tick looks again.
            if (!dialog || !dialog->isVisible())
                return;
            // Close alone is offered once the last transfer's final line came.
            auto* close = dialog->findChild<QPushButton*>(QStringLiteral("closeButton"));
            auto* stop = dialog->findChild<QPushButton*>(QStringLiteral("stopButton"));
            // The buttons alone do not settle it. With three tasks expected, a dialog that looks
            // finished after the second is left open until the third has been logged.
            const bool done = log.folders.size() == expectedTasks && close->isEnabled() && !stop->isEnabled();
            if (done)
                dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
            else if (clock.elapsed() > 15000)
                dialog->findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
        });
        closer.start(20);
        // Holds the handler only for this one run, so messages of the surrounding test code go
        // their usual way.
        ScopedUploadLog scoped(log);
        window->uploadAll();
        // A run that had to be stopped for taking too long fails here, even if it then ended in
        // order.
        EXPECT_LT(clock.elapsed(), 15000);
    }

    // Counts plain files directly in the folder; a folder that does not exist also gives 0.
    static int fileCount(const QString& folder) { return QDir(folder).entryList(QDir::Files).size(); }

    UploadTaskLog log;
    QString remote1;
    QString remote2;
    QString remote3;
};

TEST_F(UploadAllTest, EveryTaskIsStagedInANumberedFolderOfAPrivateFolder)
{
    removeUncompiledLogic();
    // The fixture's three tasks are the main and reserve address of /plc1 and the one address of
    // /plc2. No answer is queued, and the validity question lets the run go on.
    runUploadAll(3);

    // The reserve of the first controller, the second controller; the third is disabled.
    ASSERT_EQ(log.folders.size(), 3);
    const QString parent = QFileInfo(QDir::cleanPath(log.folders.first())).path();
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // The first task lies in parent/0, the next in parent/1 and the last in parent/2.
        EXPECT_EQ(QDir::cleanPath(log.folders.at(n)), parent + QLatin1Char('/') + QString::number(n));
        // Full rights for the owner and none for group or others. The User flags appear too,
        // because Qt also reports the rights of the current user, who owns the folder.
        EXPECT_EQ(log.parentPermissions.at(n), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadUser | QFileDevice::WriteUser
                                                    | QFileDevice::ExeUser);
        EXPECT_GT(log.fileCounts.at(n), 0);
    }
    EXPECT_TRUE(parent.startsWith(QDir::tempPath() + QLatin1Char('/'))) << parent.toStdString();
    // A fixed name below the temporary folder would be shared by all runs, so the parent has to be
    // a different one.
    EXPECT_NE(parent, QDir::tempPath() + QStringLiteral("/QEL_CFG_TMP/PACKAGE_INSTALL"));
    EXPECT_FALSE(QFileInfo::exists(parent)) << "the staging folder outlives the run";

    // The validity question once, for the first controller only.
    int questions = 0;
    // Other boxes may be recorded as well, so only those with this text are counted; each match
    // adds 1.
    for (const UserPrompts::Box& box : prompts.boxes)
        questions += box.text == "Configuration or templates is not valid, export anyway?";
    EXPECT_EQ(questions, 1);

    EXPECT_GT(fileCount(remote1 + "Configure/"), 0);
    EXPECT_GT(fileCount(remote2 + "Configure/"), 0);
    EXPECT_TRUE(QFileInfo::exists(remote2 + "Configure/need_update"));
    EXPECT_EQ(fileCount(remote3 + "Configure/"), 0);

    // A second run stages again, in a folder of its own.
    log = UploadTaskLog();
    // Starts the second run with an empty record, like the new log above.
    prompts.boxes.clear();
    runUploadAll(3);
    ASSERT_EQ(log.folders.size(), 3);
    EXPECT_NE(QFileInfo(QDir::cleanPath(log.folders.first())).path(), parent);
}

TEST_F(UploadAllTest, RefusedValidityQuestionExportsNothing)
{
    // With the logic node gone an export could succeed, so it is the refusal alone that ends this
    // run.
    removeUncompiledLogic();
    prompts.answers << QMessageBox::No;
    runUploadAll(0);
    EXPECT_TRUE(log.folders.isEmpty());
    // The dialog is not even made when the question is answered with No.
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_EQ(fileCount(remote1 + "Configure/"), 0);
    EXPECT_EQ(fileCount(remote2 + "Configure/"), 0);
}

TEST_F(UploadAllTest, FailedExportEndsTheRunBeforeAnyTransfer)
{
    // The uncompiled logic node is left in on purpose: the validity question is passed, then the
    // export fails.
    runUploadAll(0);
    EXPECT_TRUE(log.folders.isEmpty());
    EXPECT_EQ(progressDialog(), nullptr);
    // First the validity question, then the report of the failure.
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_TRUE(prompts.boxes.at(1).text.startsWith("Configuration export failed")) << prompts.boxes.at(1).text.toStdString();
    EXPECT_EQ(fileCount(remote1 + "Configure/"), 0);
    EXPECT_EQ(fileCount(remote2 + "Configure/"), 0);
}

TEST_F(UploadAllTest, StoppedTransferEndsTheRun)
{
    removeUncompiledLogic();
    // Stop pressed while the first task's transfer runs.
    log.onTask = [this](int task) {
        if (task != 0)
            return;
        // The handler runs inside the upload code. A zero timer moves the click into the event
        // loop, where it arrives while the transfer is under way, as a user's would.
        QTimer::singleShot(0, window.get(), [this] {
            if (FtpProgressDialog* dialog = progressDialog())
                dialog->findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
        });
    };
    // One task expected, so the dialog is closed as soon as the stop has taken effect.
    runUploadAll(1);
    EXPECT_EQ(log.folders.size(), 1);
    EXPECT_EQ(fileCount(remote2 + "Configure/"), 0);
}

TEST_F(UploadAllTest, ClearingTheProjectDuringATransferEndsTheRun)
{
    removeUncompiledLogic();
    // A QPointer turns null when the widget is deleted, so the test can ask later whether the
    // panel has gone.
    QPointer<CommandWidget> first(item("/plc1")->attached<CommandWidget>());
    // The project closed while the first task is sent: its panel goes.
    log.onTask = [this](int task) {
        if (task == 0)
            QTimer::singleShot(0, window.get(), [this] { manager()->clearConfig(); });
    };
    // Three tasks are never reached, so the timer will not press Close: the run has to end by
    // itself before the time limit.
    runUploadAll(3);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(log.folders.size(), 1);
    EXPECT_EQ(fileCount(remote2 + "Configure/"), 0);
    FtpProgressDialog* dialog = progressDialog();
    EXPECT_TRUE(!dialog || !dialog->isVisible());
}

TEST_F(UploadAllTest, ASecondRunWhileOneRunsIsRefused)
{
    removeUncompiledLogic();
    // The shortcut pressed again while the first task is sent.
    bool again = false;
    log.onTask = [this, &again](int task) {
        // Only one further call is made, on the first task; the flag also proves at the end that
        // it was issued.
        if (task != 0 || again)
            return;
        again = true;
        // This call runs in the event loop of the first uploadAll and so overlaps it.
        QTimer::singleShot(0, window.get(), [this] { window->uploadAll(); });
    };
    runUploadAll(3);
    EXPECT_TRUE(again);
    // Three tasks and one question in all: the second call neither staged anything nor asked the
    // user.
    EXPECT_EQ(log.folders.size(), 3);
    int questions = 0;
    for (const UserPrompts::Box& box : prompts.boxes)
        questions += box.text == "Configuration or templates is not valid, export anyway?";
    EXPECT_EQ(questions, 1);
}

TEST_F(UploadAllTest, OnlyDisabledControllersSendNothing)
{
    prompts.answers << QMessageBox::Yes;
    // /plc3 is disabled in the project already, so no enabled controller is left. The uncompiled
    // logic node stays in and must not matter, as nothing is exported.
    item("/plc1")->setEnabled(false);
    item("/plc2")->setEnabled(false);
    runUploadAll(0);
    EXPECT_TRUE(log.folders.isEmpty());
    // A Yes was queued, but no box may use it: without a controller to send to, the question is
    // not asked at all.
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(fileCount(remote1 + "Configure/"), 0);
}

// The real panels, made by the window's own factories, go with the window.
TEST(ControllerPanels, RealPanelsAreMadeOnceAndGoWithTheWindow)
{
    // There is no fixture here, so the test prepares modules, working folder and prompts itself
    // before it makes the window.
    registerModules();
    ScopedWorkingFolder home;
    ScopedPrompts prompts;
    auto window = std::make_unique<MainWindowQEL>();
    const QString project = home.copyProject(kToolsProject);
    ASSERT_TRUE(window->configurationManager()->openConfig(project));
    ConfigurationItem* controller =
        window->configurationManager()->configurationModel()->baseItem()->findByPath(QStringLiteral("/plc1"));
    ASSERT_NE(controller, nullptr);

    QPointer<ConfigurationDebugWidget> debug = controller->attached<ConfigurationDebugWidget>();
    ASSERT_FALSE(debug.isNull());
    // Without a parent, the debug panel is not deleted through Qt's object tree when the window
    // goes; that it still goes is checked at the end.
    EXPECT_EQ(debug->parent(), nullptr);
    EXPECT_EQ(debug->plc(), controller);
    // The first request made the panel; a repeated one must return the same object.
    EXPECT_EQ(controller->attached<ConfigurationDebugWidget>(), debug.data());
    QPointer<CommandWidget> strip = window->commandWidgetOf(controller);
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip->parent(), window.get());

    window->show();
    EXPECT_TRUE(window->close());
    // Closing the window hides the panel but does not delete it yet; that happens with the
    // window's destruction below.
    EXPECT_FALSE(debug->isVisible());
    window.reset();
    EXPECT_TRUE(debug.isNull());
    EXPECT_TRUE(strip.isNull());
}

} // namespace
