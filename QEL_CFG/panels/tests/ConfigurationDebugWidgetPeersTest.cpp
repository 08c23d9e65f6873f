// The configuration debug window against real peers on 127.0.0.1: the C IEC
// 104 controlled station (telecontrol commands), the gRPC fake runtime server
// (tags, messages, runtime state) and the omniORB fake runtime server (CORBA
// tags); suspend and resume with all four live clients connected.

#include "DebugPanelFixture.h"

#include "LiveTableFixture.h"

#include "FakeRuntimeServerProcess.h"
#include "ProtocolManagementWidget.h"

#include <ConnectCheckBox.h>
#include <CorbaMainObjectSingleton.h>
#include <DragTabWidget.h>
#include <GrpcMessageProtocol.h>
#include <GrpcTagProtocol.h>
#include <IEC104MasterProtocol.h>
#include <PeerProcess.h>
#include <TagSyncProtocol.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>

#include <lists/SortableListBoxInput.h>

#include <gtest/gtest.h>

using namespace debugpanel;

namespace {

// The ORB reads no configuration file of the machine.
const bool debugPeersOrbConfig = qputenv("OMNIORB_CONFIG", "/dev/null");

class DebugPanelPeers : public DebugPanelTest
{
protected:
    void TearDown() override
    {
        DebugPanelTest::TearDown();
        CorbaMainObjectSingleton& corba = CorbaMainObjectSingleton::getInstance();
        corba.Stop();
        corba.ClearIPToConnectionList();
        corba.ConnectToMasterOnly(false);
        corba.SetCorbaInitPort(1234);
    }

    // The C station, logging every APDU to `log`.
    QString startStation(PeerProcess& station, const QString& log, const QStringList& extra = {})
    {
        return startTwinStation(station, QStringList{QStringLiteral("--log"), log} + extra);
    }

    // The ASDUs (hex, without the APCI) of the I frames the station received.
    static QStringList receivedAsdus(const QString& log)
    {
        QStringList out;
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            const QString hex = record.value(QStringLiteral("hex")).toString();
            // I frames: the control field's first bit is 0.
            if (record.value(QStringLiteral("event")).toString() == QLatin1String("rx") && hex.size() > 12
                && (hex.mid(4, 2).toInt(nullptr, 16) & 1) == 0)
                out << hex.mid(12);
        }
        return out;
    }

    // A gRPC fixture with one int32 tag per row of the tag list.
    QJsonObject grpcTags()
    {
        QJsonArray list;
        for (int r = 0; r < tagTable()->rowCount(); ++r)
            list.append(QJsonObject{{"unique", tagsListCell(tagTable(), r, "unique").toInt()},
                                    {"name", tagsListCell(tagTable(), r, "id_signal")},
                                    {"type", "TYPE_INT32"},
                                    {"value", 40 + r},
                                    {"quality", 192}});
        return QJsonObject{{"tags", list}, {"version", QJsonObject{{"version", "3.2.1-fake"}}}};
    }

    static bool allConnected(const TagsListWidget& list)
    {
        return list.iec104Connected() && list.tagSyncClient()->isConnected() && list.grpcClient()->isConnected()
               && list.messageClient()->active;
    }
};

void debugSaveShot(QWidget& widget, const char* name)
{
    const QString shot = QStringLiteral(SCADA_BINARY_DIR "/screenshots/") + QLatin1String(name);
    QDir().mkpath(QFileInfo(shot).absolutePath());
    EXPECT_TRUE(widget.grab().save(shot)) << name;
}

} // namespace

// The telecontrol row reaches the station as the ASDU of the chosen type:
// the address box, the value as typed and the duration as the qualifier.
TEST_F(DebugPanelPeers, TelecontrolReachesTheStation)
{
    PeerProcess station;
    const QString log = folder.dir.filePath(QStringLiteral("station.log"));
    const QString stationPort = startStation(station, log);
    ASSERT_FALSE(stationPort.isEmpty());
    ConfigurationDebugWidget& widget = makePanel();
    widget.setIec104Settings(iec104MasterSettings(stationPort.toInt()), {stationPort});
    widget.startTableChanges();
    ASSERT_TRUE(waitUntil([&] { return !widget.tagsList()->tableChangePending(); }, eventMs));
    widget.restoreLayout();
    widget.tagsList()->iec104Box()->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return widget.tagsList()->iec104Connected(); }, eventMs));

    struct Case
    {
        int address;
        const char* typeName;
        const char* value;
        int duration;
        const char* asdu;
    };
    const Case cases[] = {
        // SCS 1, QU 3 (persistent)
        {0x123456, "TC_SC_NA", "1", 3, "2d0106000100563412" "0d"},
        // DCS 2, QU 1 (short pulse)
        {17, "TC_DC_NA", "2", 1, "2e0106000100110000" "06"},
        // 2.5 as a short float
        {16777215, "TC_SE_NC", "2.5", 0, "320106000100ffffff" "0000204000"},
    };
    int sent = 0;
    for (const Case& c : cases) {
        widget.addressBox()->setValue(c.address);
        widget.valueEdit()->setText(QString::fromLatin1(c.value));
        widget.typeBox()->setCurrentIndex(widget.typeBox()->findData(QString::fromLatin1(c.typeName)));
        widget.durationBox()->setCurrentIndex(c.duration);
        widget.sendButton()->click();
        ++sent;
        const auto commands = [&] {
            QStringList out;
            for (const QString& asdu : receivedAsdus(log)) {
                const int type = asdu.left(2).toInt(nullptr, 16);
                if (type >= 45 && type <= 51)
                    out << asdu;
            }
            return out;
        };
        ASSERT_TRUE(waitUntil([&] { return commands().size() >= sent; }, eventMs)) << c.typeName;
        EXPECT_EQ(commands().last(), QLatin1String(c.asdu)) << c.typeName;
    }
}

// Suspend and resume with the four clients connected: every box is
// unchecked and its client disconnects, then each comes back; the state
// polls and the diagnostics tab run meanwhile. Destroying the panel with
// everything connected ends the calls before the clients go.
TEST_F(DebugPanelPeers, SuspendAndResumeWithAllFourClients)
{
    PeerProcess station;
    const QString stationPort =
        startStation(station, folder.dir.filePath(QStringLiteral("station.log")),
                     {QStringLiteral("--stream"), QStringLiteral("type=13,ioa=100,objects=3,sq=1,rate=50,count=1000000")});
    ASSERT_FALSE(stationPort.isEmpty());
    auto grpc = startFake(folder.dir.path(), {}, grpcTags());
    ASSERT_TRUE(grpc);
    FakeRuntimeServerProcess::Options options;
    options.pushMs = 100;
    FakeRuntimeServerProcess corba(options);
    QString error;
    ASSERT_TRUE(corba.start(&error)) << error.toStdString();

    ConfigurationDebugWidget& widget = makePanel();
    widget.setSyncPorts(1, grpc->port());
    widget.setCorbaPort(corba.port());
    widget.setIec104Settings(iec104MasterSettings(stationPort.toInt()), {stationPort});
    widget.startTableChanges();
    ASSERT_TRUE(waitUntil([&] { return !widget.tagsList()->tableChangePending(); }, eventMs));
    widget.restoreLayout();
    TagsListWidget& list = *widget.tagsList();
    for (ConnectCheckBox* box : {list.iec104Box(), list.tagSyncBox(), list.messagesBox(), list.velmarGrpcBox()})
        box->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return allConnected(list); }, eventMs))
        << list.iec104Connected() << list.tagSyncClient()->isConnected() << list.grpcClient()->isConnected()
        << list.messageClient()->active;
    ASSERT_TRUE(waitUntil([&] { return widget.stateLabel()->text() == "Running"; }, eventMs));
    // The protocol tab reaches the server through the tag list's client.
    widget.protocolPanel()->refreshProtocols();
    ASSERT_TRUE(waitUntil(
        [&] { return widget.protocolPanel()->statusLabel()->text().startsWith("Registered protocols:"); }, eventMs))
        << widget.protocolPanel()->statusLabel()->text().toStdString();

    // The screenshots: live values in the tag list, and the device control tab.
    ASSERT_TRUE(waitUntil([&] { return tagsListCell(tagTable(), 0, "tagsync_value") != QString(); }, eventMs));
    widget.resize(1000, 600);
    // The value columns in view.
    widget.tagsList()->findChild<QSplitter*>(QStringLiteral("splitter1"))->setSizes({1500, 200});
    widget.headersList()->setCheckedItems({"Tag number", "Signal name", "TagSync type", "TagSync quality",
                                           "TagSync value", "TagSync time", "104 Tag value"});
    widget.headersListChanged();
    runEvents(100);
    debugSaveShot(widget, "debug_window_tag_list.png");
    widget.tabWidget()->setCurrentIndex(4);
    runEvents(50);
    debugSaveShot(widget, "debug_window_device_control.png");
    widget.tabWidget()->setCurrentIndex(0);

    QSignalSpy suspended(&widget, &ConfigurationDebugWidget::configUpdateSuspended);
    widget.suspendForConfigUpdate();
    for (ConnectCheckBox* box : {list.iec104Box(), list.tagSyncBox(), list.messagesBox(), list.velmarGrpcBox()})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    widget.updateVelmarStateIndicator();
    ASSERT_TRUE(suspended.wait(eventMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !list.iec104Connected() && !list.tagSyncClient()->isConnected() && !list.grpcClient()->isConnected()
                   && !list.messageClient()->active;
        },
        eventMs));

    QSignalSpy resumed(&widget, &ConfigurationDebugWidget::configUpdateResumed);
    widget.resumeAfterConfigUpdate();
    ASSERT_TRUE(resumed.wait(eventMs));
    for (ConnectCheckBox* box : {list.iec104Box(), list.tagSyncBox(), list.messagesBox(), list.velmarGrpcBox()})
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return allConnected(list); }, eventMs));
    // The state poll and a command on the reconnected client.
    QSignalSpy applied(&widget, &ConfigurationDebugWidget::velmarCommandApplied);
    widget.pauseButton()->click();
    ASSERT_TRUE(applied.wait(eventMs));
    ASSERT_TRUE(waitUntil([&] { return widget.stateLabel()->text() == "Paused"; }, eventMs));
    widget.updateVelmarStateIndicator();
    panel.reset();
}
