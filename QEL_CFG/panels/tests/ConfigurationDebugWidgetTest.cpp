// The configuration debug window: its tabs and title, runtime-server control
// and the SayHello test against the gRPC fake runtime server, the debug-log
// tabs, the address selector, the layout kept in the settings file, and the
// suspension of the live connections around a configuration download.

#include "DebugPanelFixture.h"

#include "DiagnosticWidget.h"
#include "TableViewCSV.h"

#include <ConnectCheckBox.h>
#include <DebugLogWidget.h>
#include <DragTabBar.h>
#include <DragTabManager.h>
#include <DragTabWidget.h>
#include <ModbusServerWidget.h>
#include <lists/SortableListBoxInput.h>
#include <views/CustomSplitter.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace debugpanel;

namespace {

QStringList debugTabTexts(const DragTabWidget* tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->tabBar->count(); ++i)
        out << tabs->tabBar->tabText(i);
    return out;
}

const char* const debugGrey = "QLabel { color: gray; font-weight: bold; padding: 2px 5px; }";

} // namespace

// The ten tabs in order, the bottom bar's first texts, and the title with
// and without the controller's title.
TEST_F(DebugPanelTest, TabsAndTitle)
{
    ConfigurationDebugWidget& widget = makePanel();
    EXPECT_EQ(debugTabTexts(widget.tabWidget()),
              (QStringList{"Tags list", "Tags log", "Preferences", "Debug logs", "Device control", "Modbus client",
                           "Modbus emulator", "Messages", "PLC Diagnostic", "Protocol management"}));
    EXPECT_EQ(widget.tabWidget()->localIndex(widget.logTabIndex()), 3);
    EXPECT_EQ(widget.windowTitle(), "Debug configuration");
    EXPECT_EQ(widget.configLabel()->text(), "Config: Ready");
    EXPECT_EQ(widget.stateLabel()->text(), "Unknown");
    EXPECT_EQ(widget.addressBox()->maximum(), 0xFFFFFF);
    EXPECT_EQ(widget.addressBox()->minimum(), -1);
    EXPECT_TRUE(widget.stateTimer()->isActive());

    struct Case
    {
        const char* title;
        const char* expected;
    };
    for (const Case& c : {Case{"Plant A", "Debug configuration - Plant A"}, Case{"", "Debug configuration - "}}) {
        plc->setValue(QStringLiteral("title"), QString::fromUtf8(c.title));
        widget.restoreLayout();
        EXPECT_EQ(widget.windowTitle(), QString::fromUtf8(c.expected)) << c.title;
        EXPECT_TRUE(widget.isVisible());
        EXPECT_TRUE(widget.tagsList()->tickRunning());
        widget.close();
        EXPECT_FALSE(widget.tagsList()->tickRunning());
    }
}

// Without a connected gRPC client: the indicator shows "Offline" and every
// command gives the warning without asking or sending.
TEST_F(DebugPanelTest, OfflineWithoutClient)
{
    ConfigurationDebugWidget& widget = makePanel();
    ASSERT_TRUE(refreshState());
    EXPECT_EQ(stateText(), "Offline");
    EXPECT_EQ(stateStyle(), debugGrey);
    for (QPushButton* button : {widget.startButton(), widget.pauseButton(), widget.stopButton()})
        button->click();
    ASSERT_EQ(prompts.boxes.size(), 3);
    for (const UserPrompts::Box& box : prompts.boxes) {
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.text, "Not connected to Velmar server via gRPC");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    }
}

// Start, Pause and Stop against the fake: the status sent, the label's text
// and colour after each, the debug lines; Stop asks first and No sends
// nothing.
TEST_F(DebugPanelTest, StartPauseStopAgainstTheFake)
{
    auto server = startFake(folder.dir.path(), {}, QJsonObject{{"status", 0}});
    ASSERT_TRUE(server);
    ConfigurationDebugWidget& widget = makePanel();
    ASSERT_TRUE(connectGrpc(*server));

    ASSERT_TRUE(refreshState());
    EXPECT_EQ(stateText(), "Stopped");

    struct Step
    {
        QPushButton* button;
        QMessageBox::StandardButton answer; // to the Stop question
        int sentCalls;                      // SetVelmarState calls after the step
        const char* sentStatus;             // of the last one
        const char* label;
        const char* style;
        const char* line;
    };
    const Step steps[] = {
        {widget.startButton(), QMessageBox::NoButton, 1, "ScadaStart", "Running",
         "QLabel { color: #4CAF50; font-weight: bold; padding: 2px 5px; }", "[Velmar] Start command sent successfully"},
        {widget.pauseButton(), QMessageBox::NoButton, 2, "ScadaPause", "Paused",
         "QLabel { color: #FF9800; font-weight: bold; padding: 2px 5px; }", "[Velmar] Pause command sent successfully"},
        {widget.stopButton(), QMessageBox::No, 2, "ScadaPause", "Paused",
         "QLabel { color: #FF9800; font-weight: bold; padding: 2px 5px; }", nullptr},
        {widget.stopButton(), QMessageBox::Yes, 3, "ScadaStop", "Stopped",
         "QLabel { color: #f44336; font-weight: bold; padding: 2px 5px; }", "[Velmar] Stop command sent successfully"},
    };
    for (const Step& step : steps) {
        const int boxesBefore = prompts.boxes.size();
        if (step.answer != QMessageBox::NoButton)
            prompts.answers << step.answer;
        QSignalSpy applied(&widget, &ConfigurationDebugWidget::velmarCommandApplied);
        step.button->click();
        if (step.line) {
            ASSERT_TRUE(applied.wait(eventMs)) << step.button->text().toStdString();
            ASSERT_TRUE(waitUntil([&] { return stateText() == step.label; }, eventMs)) << stateText().toStdString();
            EXPECT_EQ(log.count(QString::fromLatin1(step.line)), 1);
        } else {
            // Nothing is posted: the answer is final at once.
            EXPECT_EQ(applied.count(), 0);
        }
        const QList<QJsonObject> sent = fakeCalls(*server, QStringLiteral("SetVelmarState"));
        ASSERT_EQ(sent.size(), step.sentCalls) << step.button->text().toStdString();
        // The fake's record leaves out a field at its default (ScadaStop).
        EXPECT_EQ(sent.last().value("status").toString(QStringLiteral("ScadaStop")), step.sentStatus);
        EXPECT_EQ(stateText(), step.label);
        EXPECT_EQ(stateStyle(), step.style);
        if (step.answer != QMessageBox::NoButton) {
            ASSERT_EQ(prompts.boxes.size(), boxesBefore + 1);
            EXPECT_EQ(prompts.boxes.last().title, "Confirm");
            EXPECT_EQ(prompts.boxes.last().text, "Are you sure you want to stop Velmar?");
            EXPECT_EQ(prompts.boxes.last().buttons, QMessageBox::Yes | QMessageBox::No);
        } else {
            EXPECT_EQ(prompts.boxes.size(), boxesBefore);
        }
    }
    EXPECT_GE(log.count(QStringLiteral("[Velmar] Current status from server:")), 4);
}

// A server whose state calls fail: each command's own failure text, and
// "Unknown" in grey.
TEST_F(DebugPanelTest, FailedStateCalls)
{
    auto server = startFake(folder.dir.path(), {"--corrupt", "SetVelmarState", "--corrupt", "Status"});
    ASSERT_TRUE(server);
    ConfigurationDebugWidget& widget = makePanel();
    ASSERT_TRUE(connectGrpc(*server));
    ASSERT_TRUE(refreshState());
    EXPECT_EQ(stateText(), "Unknown");
    EXPECT_EQ(stateStyle(), debugGrey);

    prompts.answers << QMessageBox::Ok << QMessageBox::Ok << QMessageBox::Yes;
    for (QPushButton* button : {widget.startButton(), widget.pauseButton(), widget.stopButton()}) {
        QSignalSpy applied(&widget, &ConfigurationDebugWidget::velmarCommandApplied);
        button->click();
        ASSERT_TRUE(applied.wait(eventMs));
    }
    QStringList texts;
    for (const UserPrompts::Box& box : prompts.boxes)
        if (box.title == "Error")
            texts << box.text;
    EXPECT_EQ(texts, (QStringList{"Failed to start Velmar", "Failed to pause Velmar", "Failed to stop Velmar"}));
    EXPECT_EQ(stateText(), "Unknown");
}

// SayHello on a channel of its own: the reply in the success box, the name
// the fake received; a refused service gives the status code and message.
TEST_F(DebugPanelTest, SayHelloSuccessAndFailure)
{
    auto good = startFake(folder.dir.path(), {}, QJsonObject{{"greeting", "Hi {name}!"}});
    auto refusing = startFake(folder.dir.path(), {"--refuse", "VelmarManagerService"});
    ASSERT_TRUE(good && refusing);
    ConfigurationDebugWidget& widget = makePanel();

    const auto run = [&](int port) {
        widget.grpcPortBox()->setValue(port);
        QSignalSpy finished(&widget, &ConfigurationDebugWidget::grpcTestFinished);
        widget.testButton()->click();
        return finished.wait(eventMs);
    };
    ASSERT_TRUE(run(good->port()));
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].title, "gRPC Test Success");
    EXPECT_EQ(prompts.boxes[0].text, "Response from server:\nHi Vaduzovizodu Razo!");
    EXPECT_EQ(prompts.boxes[0].icon, QMessageBox::Information);
    const QList<QJsonObject> hellos = fakeCalls(*good, QStringLiteral("SayHello"));
    ASSERT_EQ(hellos.size(), 1);
    EXPECT_EQ(hellos[0].value("name").toString(), "Vaduzovizodu Razo");
    EXPECT_EQ(log.count(QStringLiteral("[gRPC] Testing connection to 127.0.0.1:%1").arg(good->port())), 1);
    EXPECT_EQ(log.count(QStringLiteral("[gRPC] Success: Hi Vaduzovizodu Razo!")), 1);

    ASSERT_TRUE(run(refusing->port()));
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes[1].title, "gRPC Test Failed");
    EXPECT_EQ(prompts.boxes[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(prompts.boxes[1].text.startsWith("Error code: 12\nMessage: ")) << prompts.boxes[1].text.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[gRPC] Failed: Error code: 12")), 1);
    // The test's channel is not the tag list's.
    EXPECT_FALSE(widget.tagsList()->grpcClient()->isConnected());
}

// While the fake holds a call for 5 s the event loop keeps turning; a panel
// destroyed with a call still running shows nothing afterwards.
TEST_F(DebugPanelTest, ResponsiveWhileACallIsSlow)
{
    auto server = startFake(folder.dir.path(), {"--slow", "SetVelmarState=5000"});
    ASSERT_TRUE(server);
    ConfigurationDebugWidget& widget = makePanel();
    ASSERT_TRUE(connectGrpc(*server));

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 worstGap = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    probe.start(10);
    QSignalSpy applied(&widget, &ConfigurationDebugWidget::velmarCommandApplied);
    widget.startButton()->click();
    last = clock.elapsed();
    ASSERT_TRUE(applied.wait(eventMs));
    EXPECT_GE(clock.elapsed(), 4500);
    EXPECT_LE(worstGap, 100);
    RecordProperty("worst_event_loop_gap_ms", int(worstGap));
    probe.stop();

    // The state poll queued behind a slow command is not queued twice.
    widget.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return fakeCalls(*server, QStringLiteral("SetVelmarState")).size() == 2; }, eventMs));
    panel.reset();
    runEvents(50);
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

// The journal map: none disables the tab with its tool tip; two give two
// viewers in map order with their titles; closing removes them.
TEST_F(DebugPanelTest, DebugLogTabs)
{
    ConfigurationDebugWidget& widget = makePanel();
    DragTabWidget* tabs = widget.tabWidget();
    const int local = tabs->localIndex(widget.logTabIndex());

    widget.openDebugLog(ExtQVariant());
    EXPECT_FALSE(tabs->tabBar->isTabEnabled(local));
    EXPECT_EQ(tabs->tabBar->tabToolTip(local), "Debug logs are disabled in PLC conf.");
    EXPECT_EQ(widget.logTabs()->count(), 0);

    ExtQVariant journals;
    journals["softPLC"]["title"] = ExtQVariant(QStringLiteral("Soft PLC"));
    journals["softPLC"]["port"] = ExtQVariant(QStringLiteral("7001"));
    journals["IEC104_m"]["title"] = ExtQVariant(QStringLiteral("IEC 104 master"));
    journals["IEC104_m"]["port"] = ExtQVariant(QStringLiteral("7002"));
    widget.openDebugLog(journals);
    EXPECT_TRUE(tabs->tabBar->isTabEnabled(local));
    EXPECT_EQ(tabs->tabBar->tabToolTip(local), QString());
    ASSERT_EQ(widget.logTabs()->count(), 2);
    EXPECT_EQ(widget.logTabs()->tabText(0), "Soft PLC");
    EXPECT_EQ(widget.logTabs()->tabText(1), "IEC 104 master");
    EXPECT_EQ(qobject_cast<DebugLogWidget*>(widget.logTabs()->widget(1))->port(), 7002);

    // A second call replaces the viewers.
    widget.openDebugLog(journals);
    EXPECT_EQ(widget.logTabs()->count(), 2);
    EXPECT_EQ(widget.findChildren<DebugLogWidget*>().size(), 2);
    widget.close();
    EXPECT_EQ(widget.logTabs()->count(), 0);
    EXPECT_TRUE(widget.findChildren<DebugLogWidget*>().isEmpty());
}

// The address list is refilled without signals, keeping the index's number;
// a list too short for it starts at its first address. The IEC 104 ports
// become the port selector's items.
TEST_F(DebugPanelTest, AddressAndPortSelectors)
{
    ConfigurationDebugWidget& widget = makePanel();
    widget.setIpList({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    widget.ipSelector()->setCurrentIndex(2);
    QSignalSpy changed(widget.ipSelector(), QOverload<int>::of(&QComboBox::currentIndexChanged));
    widget.setIpList({"10.1.0.1", "10.1.0.2", "10.1.0.3", "10.1.0.4"});
    EXPECT_EQ(widget.currentAddress(), "10.1.0.3");
    widget.setIpList({"10.2.0.1"});
    EXPECT_EQ(widget.currentAddress(), "10.2.0.1");
    EXPECT_EQ(changed.count(), 0);

    QVariantMap settings{{"device", "station"}, {"port", 2404}};
    widget.setIec104Settings(settings, {"2404", "2405"});
    EXPECT_EQ(widget.portSelector104()->count(), 2);
    EXPECT_EQ(widget.portSelector104()->itemText(1), "2405");
    EXPECT_EQ(widget.tagsList()->iec104Settings().value("device").toString(), "station");
}

// The layout keys are written on close (Python's configparser reads them),
// read on the next restore; without them every column before rw_mode is
// shown; columns from rw_mode on stay hidden.
TEST_F(DebugPanelTest, LayoutKeysWrittenAndRestored)
{
    ConfigurationDebugWidget& widget = makePanel();
    widget.restoreLayout();
    TableViewCSV* view = widget.tagsList()->tagView();
    const int rwColumn = tags->deviceTable()->columnIndex(QStringLiteral("rw_mode"));
    ASSERT_GT(rwColumn, 2);
    const QStringList titles = widget.headersList()->items().toStringList();
    ASSERT_EQ(titles.size(), rwColumn);
    EXPECT_EQ(widget.headersList()->checkedItems(), titles);
    for (int column = 0; column < tags->columnCount(); ++column)
        EXPECT_EQ(view->isColumnHidden(column), column >= rwColumn) << column;

    // Uncheck the second column.
    QStringList kept = titles;
    kept.removeAt(1);
    widget.headersList()->setCheckedItems(kept);
    widget.headersListChanged();
    EXPECT_TRUE(view->isColumnHidden(1));
    widget.resize(900, 500);
    widget.close();

    const QString script = QStringLiteral(
        "import configparser, sys\n"
        "c = configparser.RawConfigParser()\n"
        "c.read(sys.argv[1])\n"
        "for k in ('columns', 'splitter1sizes', 'splitter2sizes', 'debugWidgetSplitter', 'windowGeometry'):\n"
        "    print(k, '=', c.get('tagList', k))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, folder.iniPath()});
    ASSERT_TRUE(python.waitForFinished(eventMs));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "columns = " + kept.join(", "));
    EXPECT_TRUE(lines[4].startsWith("windowGeometry = @ByteArray(")) << lines[4].toStdString();

    // A new panel restores the columns and the splitter sizes.
    const QVariant sizes = QSettings(folder.iniPath(), QSettings::IniFormat).value("tagList/splitter1sizes");
    panel.reset();
    ConfigurationDebugWidget& again = makePanel();
    again.restoreLayout();
    EXPECT_EQ(again.headersList()->checkedItems(), kept);
    EXPECT_TRUE(again.tagsList()->tagView()->isColumnHidden(1));
    EXPECT_FALSE(again.tagsList()->tagView()->isColumnHidden(0));
    EXPECT_EQ(again.tagsList()->findChild<CustomSplitter*>("splitter1")->saveSizes(), sizes);
}

// Escape closes like the close button: monitoring stops and the layout is
// kept.
TEST_F(DebugPanelTest, EscapeClosesAndKeepsTheLayout)
{
    ConfigurationDebugWidget& widget = makePanel();
    widget.restoreLayout();
    ASSERT_TRUE(widget.tagsList()->tickRunning());
    QTest::keyClick(&widget, Qt::Key_Escape);
    EXPECT_FALSE(widget.isVisible());
    EXPECT_FALSE(widget.tagsList()->tickRunning());
    EXPECT_TRUE(QSettings(folder.iniPath(), QSettings::IniFormat).contains("tagList/windowGeometry"));
}

// Pages torn off into windows of their own go with the panel, the tag list
// and the diagnostics tab among them, while the diagnostics tab polls a
// connected client; no torn-off window is left.
TEST_F(DebugPanelTest, TornOffPagesGoWithThePanel)
{
    auto server = startFake(folder.dir.path(), {});
    ASSERT_TRUE(server);
    ConfigurationDebugWidget& widget = makePanel();
    ASSERT_TRUE(connectGrpc(*server));
    widget.restoreLayout();
    DragTabWidget* tabs = widget.tabWidget();
    tabs->removeTabToWindow(tabs->localIndex(8)); // "PLC Diagnostic"
    tabs->removeTabToWindow(tabs->localIndex(0)); // "Tags list"
    ASSERT_EQ(widget.tabManager()->windows.size(), 3);
    QPointer<DragTabWidget> torn = widget.tabManager()->windows.last();
    ASSERT_TRUE(waitUntil([&] { return widget.diagnosticsPanel()->tickInFlight(); }, eventMs));
    QPointer<QWidget> list = widget.tagsList();
    panel.reset();
    EXPECT_TRUE(list.isNull());
    // Closed, emptied and deleted later (outside any event loop here).
    ASSERT_FALSE(torn.isNull());
    EXPECT_FALSE(torn->isVisible());
    EXPECT_EQ(torn->tabBar->count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(torn.isNull());
}

// A panel hidden while minimised comes back maximised.
TEST_F(DebugPanelTest, MinimisedComesBackMaximised)
{
    ConfigurationDebugWidget& widget = makePanel();
    widget.setWindowState(Qt::WindowMinimized | Qt::WindowFullScreen);
    widget.restoreLayout();
    EXPECT_EQ(widget.windowState(), Qt::WindowMaximized);
    EXPECT_TRUE(widget.isVisible());
}

// A panel never shown writes nothing on close, and still stops and empties
// what it holds.
TEST_F(DebugPanelTest, HiddenPanelSavesNothing)
{
    ConfigurationDebugWidget& widget = makePanel();
    widget.openDebugLog(ExtQVariant());
    widget.close();
    EXPECT_FALSE(QSettings(folder.iniPath(), QSettings::IniFormat).contains("tagList/columns"));
    EXPECT_FALSE(QFile::exists(folder.iniPath()));
}

namespace {

struct DebugResumeCase
{
    const char* name;
    bool tagSync, iec104, messages, grpc; // checked before the suspend
    QStringList resumed;                  // the resume's lines, in order
};

class DebugSuspendResume : public DebugPanelTest, public ::testing::WithParamInterface<DebugResumeCase>
{
};

} // namespace

// Suspend stores the four boxes' states, unchecks the checked ones with
// their lines and shows "Updating..."; resume reads and removes the keys,
// waits 1000 ms, checks the stored boxes in the order Messages, IEC 104,
// TagSync, gRPC with 200 ms after the first two, and shows "Ready".
TEST_P(DebugSuspendResume, OrderKeysAndLabels)
{
    const DebugResumeCase& c = GetParam();
    ConfigurationDebugWidget& widget = makePanel();
    TagsListWidget* list = widget.tagsList();
    ConnectCheckBox* const boxes[] = {list->tagSyncBox(), list->iec104Box(), list->messagesBox(),
                                      list->velmarGrpcBox()};
    const bool checked[] = {c.tagSync, c.iec104, c.messages, c.grpc};
    for (int i = 0; i < 4; ++i)
        boxes[i]->setChecked(checked[i]);

    QSignalSpy suspended(&widget, &ConfigurationDebugWidget::configUpdateSuspended);
    widget.suspendForConfigUpdate();
    EXPECT_EQ(widget.configLabel()->text(), "Config: Updating...");
    EXPECT_EQ(widget.configLabel()->styleSheet(), "QLabel { color: orange; font-weight: bold; }");
    for (ConnectCheckBox* box : boxes)
        EXPECT_FALSE(box->isChecked()) << c.name;
    const char* keys[] = {"configUpdate/tagSyncWasActive", "configUpdate/iec104WasActive",
                          "configUpdate/messagesWasActive", "configUpdate/grpcWasActive"};
    {
        QSettings file(folder.iniPath(), QSettings::IniFormat);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(file.contains(keys[i])) << keys[i];
            EXPECT_EQ(file.value(keys[i]).toBool(), checked[i]) << keys[i];
        }
    }
    QStringList suspendLines;
    const char* lines[] = {"TagSync suspended for configuration update", "IEC104 suspended for configuration update",
                           "Messages protocol suspended for configuration update",
                           "gRPC VelmarConnect suspended for configuration update"};
    for (int i = 0; i < 4; ++i)
        if (checked[i])
            suspendLines << lines[i];
    QStringList seen;
    for (const LogCapture::Line& line : log.lines(QString()))
        if (line.text.contains("suspended for configuration update"))
            seen << line.text;
    EXPECT_EQ(seen, suspendLines);
    ASSERT_TRUE(suspended.wait(eventMs));

    const qint64 resumedAt = log.now();
    QSignalSpy resumed(&widget, &ConfigurationDebugWidget::configUpdateResumed);
    widget.resumeAfterConfigUpdate();
    {
        QSettings file(folder.iniPath(), QSettings::IniFormat);
        for (const char* key : keys)
            EXPECT_FALSE(file.contains(key)) << key;
    }
    EXPECT_TRUE(widget.configUpdatePending());
    ASSERT_TRUE(resumed.wait(eventMs));
    EXPECT_FALSE(widget.configUpdatePending());
    EXPECT_EQ(widget.configLabel()->text(), "Config: Ready");
    EXPECT_EQ(widget.configLabel()->styleSheet(), "QLabel { color: green; font-weight: bold; }");
    QList<LogCapture::Line> resumeLines;
    for (const LogCapture::Line& line : log.lines(QString()))
        if (line.text.contains("resumed after configuration update"))
            resumeLines << line;
    QStringList texts;
    for (const LogCapture::Line& line : resumeLines)
        texts << line.text;
    EXPECT_EQ(texts, c.resumed);
    // Both clocks count whole milliseconds.
    EXPECT_GE(log.now() - resumedAt, 998);
    if (!resumeLines.isEmpty())
        EXPECT_GE(resumeLines.first().ms - resumedAt, 998);
    for (int i = 1; i < resumeLines.size(); ++i) {
        const bool pauseBefore = resumeLines[i - 1].text.startsWith("Messages") || resumeLines[i - 1].text.startsWith("IEC104");
        if (pauseBefore)
            EXPECT_GE(resumeLines[i].ms - resumeLines[i - 1].ms, 198) << resumeLines[i].text.toStdString();
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(boxes[i]->isChecked(), checked[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, DebugSuspendResume,
    ::testing::Values(DebugResumeCase{"none", false, false, false, false, {}},
                      DebugResumeCase{"all",
                                      true,
                                      true,
                                      true,
                                      true,
                                      {"Messages protocol resumed after configuration update",
                                       "IEC104 resumed after configuration update",
                                       "TagSync resumed after configuration update",
                                       "gRPC VelmarConnect resumed after configuration update"}},
                      DebugResumeCase{"iec104 and grpc",
                                      false,
                                      true,
                                      false,
                                      true,
                                      {"IEC104 resumed after configuration update",
                                       "gRPC VelmarConnect resumed after configuration update"}}),
    [](const ::testing::TestParamInfo<DebugResumeCase>& info) {
        return QString::fromLatin1(info.param.name).replace(' ', '_').toStdString();
    });

// A suspend while a resume still waits keeps the boxes the resume has not
// checked yet: the next resume checks them.
TEST_F(DebugPanelTest, SuspendDuringResumeKeepsPendingBoxes)
{
    ConfigurationDebugWidget& widget = makePanel();
    TagsListWidget* list = widget.tagsList();
    list->iec104Box()->setChecked(true);
    list->messagesBox()->setChecked(true);
    widget.suspendForConfigUpdate();
    widget.resumeAfterConfigUpdate();
    // Before the resume's first step runs.
    widget.suspendForConfigUpdate();
    {
        QSettings file(folder.iniPath(), QSettings::IniFormat);
        EXPECT_TRUE(file.value("configUpdate/iec104WasActive").toBool());
        EXPECT_TRUE(file.value("configUpdate/messagesWasActive").toBool());
        EXPECT_FALSE(file.value("configUpdate/tagSyncWasActive").toBool());
    }
    QSignalSpy resumed(&widget, &ConfigurationDebugWidget::configUpdateResumed);
    widget.resumeAfterConfigUpdate();
    ASSERT_TRUE(resumed.wait(eventMs));
    EXPECT_EQ(resumed.count(), 1);
    EXPECT_TRUE(list->iec104Box()->isChecked());
    EXPECT_TRUE(list->messagesBox()->isChecked());
    EXPECT_FALSE(list->tagSyncBox()->isChecked());
}

// Closing empties the Modbus emulator.
TEST_F(DebugPanelTest, CloseEmptiesTheEmulator)
{
    ConfigurationDebugWidget& widget = makePanel();
    widget.restoreLayout();
    widget.modbusEmulator()->addClient(1502, 1, QStringLiteral("i1/dev1"));
    ASSERT_EQ(widget.modbusEmulator()->deviceEntries().size(), 1);
    widget.close();
    EXPECT_TRUE(widget.modbusEmulator()->deviceEntries().isEmpty());
}
