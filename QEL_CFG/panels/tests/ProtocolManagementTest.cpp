// The protocol management tab against the gRPC fake runtime server: the tree
// and its lazy loading, pausing and resuming with the reloads, the failure
// texts and the connection watch.

#include "ProtocolManagementWidget.h"

#include "DebugPanelFixture.h"

#include "GrpcFakeServer.h"
#include "GrpcTagProtocol.h"
#include "SerialCalls.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Upper limit in milliseconds for a wait on the fake server; a wait ends earlier once its
// condition holds.
constexpr int protoEventMs = 20000;

// The server state behind the expected texts: iec104 has eth0 with two devices and eth1 without a
// device list, modbus has com1 with one device. eth1 is therefore shown as "0 dev".
QJsonObject protoFixture()
{
    const QJsonArray iec104Interfaces{
        QJsonObject{{"id", "eth0"},
                    {"running", true},
                    {"devices", QJsonArray{QJsonObject{{"id", "rtu1"}, {"running", true}},
                                           QJsonObject{{"id", "rtu2"}, {"running", false}}}}},
        QJsonObject{{"id", "eth1"}, {"running", false}},
    };
    const QJsonArray modbusInterfaces{
        QJsonObject{{"id", "com1"},
                    {"running", true},
                    {"devices", QJsonArray{QJsonObject{{"id", "slave3"}, {"running", true}}}}},
    };
    return QJsonObject{
        {"status", 1},
        {"protocols", QJsonArray{QJsonObject{{"id", "iec104"}, {"interfaces", iec104Interfaces}},
                                 QJsonObject{{"id", "modbus"}, {"interfaces", modbusInterfaces}}}},
    };
}

// The fake with the fixture above and misbehaviour `extra`, a client
// connected to it, and the tab using that client.
class ProtoPeer
{
public:
    explicit ProtoPeer(QStringList extra = {}) : options(std::move(extra))
    {
        // The widget asks this function for its client, so the client can be handed over before
        // start() connects it.
        widget.setClientProvider([this] { return &client; });
    }

    // The server comes first because its port is known only once it runs, and the client needs
    // that port before it connects. On failure error gets the reason.
    bool start(QString* error)
    {
        server = debugpanel::startFake(dir.path(), options, protoFixture());
        if (!server) {
            *error = QStringLiteral("the fake did not start");
            return false;
        }
        client.setPort(server->port());
        client.connectSocket(QStringLiteral("127.0.0.1"));
        if (client.isConnected())
            return true;
        *error = QStringLiteral("the client did not connect");
        return false;
    }

    // Waits until every posted request is applied.
    bool settle()
    {
        SerialCalls* calls = widget.serverCalls();
        // Without this exit an idle queue would make the wait below run to its full limit, as no
        // idle signal would come.
        if (!calls->busy())
            return true;
        QSignalSpy idle(calls, &SerialCalls::idle);
        return idle.wait(protoEventMs) || idle.count() > 0;
    }

    // Counts what the server received, so a test can prove that an action sent nothing.
    int calls(const QString& method) const { return debugpanel::fakeCalls(*server, method).size(); }

    // The SetState requests received, as "path/iface[/device]=run".
    QStringList stateRequests() const
    {
        QStringList out;
        // Pausing rtu1 gives "iec104/eth0/rtu1=0". The list keeps growing for the life of the
        // server, so later checks in a test see the earlier requests too.
        for (const QJsonObject& request : debugpanel::fakeCalls(*server, QStringLiteral("SetState"))) {
            const QJsonObject ref = request.value("ref").toObject();
            QString line = ref.value("protocol_id").toString() + '/' + ref.value("iface_id").toString();
            // A request for a whole interface carries no device_id and stays at two parts, as in
            // "iec104/eth1=1".
            if (ref.contains("device_id"))
                line += '/' + ref.value("device_id").toString();
            out << line + '=' + (request.value("run").toBool() ? "1" : "0");
        }
        return out;
    }

    // Members are destroyed in reverse order: the widget goes before the client it calls, the
    // client before its server, and the folder last. Keep this order when adding members.
    QTemporaryDir dir;
    QStringList options;
    std::unique_ptr<GrpcFakeServer> server;
    GrpcTagProtocol client;
    ProtocolManagementWidget widget;
};

// Direct children only, in display order; an unloaded item gives one empty text for its expander
// child.
QStringList protoChildTexts(const QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

QStringList protoTopTexts(const QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

// Finds a child by its id, the part of the label before the two spaces. Including the spaces keeps
// "eth1" from matching "eth10". A null item gives null, so lookups can be nested.
QTreeWidgetItem* protoChild(QTreeWidgetItem* item, const QString& prefix)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix + "  "))
            return item->child(i);
    }
    return nullptr;
}

// Compares the whole caption, so "Pause" does not hit "Pause all". A missing button fails the test
// but lets it run on.
void protoClick(ProtocolManagementWidget& widget, const QString& text)
{
    for (QPushButton* button : widget.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Starts the peer; the test ends when it cannot.
#define PROTO_START(peer)                                                                                              \
    do {                                                                                                               \
        QString error;                                                                                                 \
        ASSERT_TRUE((peer).start(&error)) << error.toStdString();                                                      \
    } while (0)

} // namespace

// Follows one branch down to a device and checks at each level what is stored in the item and that
// the level below is not requested before its expansion.
TEST(ProtocolManagement, TreeTextsRolesAndLazyLoading)
{
    ProtoPeer peer;
    PROTO_START(peer);
    QTreeWidget* tree = peer.widget.protocolTree();
    EXPECT_EQ(tree->headerItem()->text(0), "Protocol / interface / device");
    EXPECT_EQ(tree->topLevelItemCount(), 0) << "empty until the first refresh";

    protoClick(peer.widget, "Refresh");
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(protoTopTexts(tree), (QStringList{"iec104", "modbus"}));
    EXPECT_EQ(peer.widget.statusLabel()->text(), "Registered protocols: 2");
    QTreeWidgetItem* iec104 = tree->topLevelItem(0);
    // UserRole holds the level: 1 protocol, 2 interface, 3 device. The next three roles hold the
    // protocol, interface and device ids, and UserRole + 4 tells whether the children were loaded.
    EXPECT_EQ(iec104->data(0, Qt::UserRole).toInt(), 1);
    EXPECT_EQ(iec104->data(0, Qt::UserRole + 1).toString(), "iec104");
    EXPECT_FALSE(iec104->data(0, Qt::UserRole + 4).toBool());
    // The empty child makes the tree draw an expander although nothing has been asked about the
    // interfaces yet.
    ASSERT_EQ(iec104->childCount(), 1) << "the expander's empty child";
    EXPECT_EQ(iec104->child(0)->text(0), "");
    EXPECT_EQ(peer.calls("GetInterfacesCount"), 0) << "nothing below the protocols before an expansion";

    iec104->setExpanded(true);
    ASSERT_TRUE(peer.settle());
    // eth0 shows its two devices here while GetDeviceCount has not been called, so the number in
    // the label comes with the interface list.
    EXPECT_EQ(protoChildTexts(iec104), (QStringList{"eth0  [running, 2 dev]", "eth1  [paused, 0 dev]"}));
    EXPECT_TRUE(iec104->data(0, Qt::UserRole + 4).toBool());
    QTreeWidgetItem* eth0 = protoChild(iec104, "eth0");
    ASSERT_TRUE(eth0);
    EXPECT_EQ(eth0->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(eth0->data(0, Qt::UserRole + 1).toString(), "iec104");
    EXPECT_EQ(eth0->data(0, Qt::UserRole + 2).toString(), "eth0");
    EXPECT_EQ(eth0->childCount(), 1);
    EXPECT_EQ(peer.calls("GetDeviceCount"), 0);

    eth0->setExpanded(true);
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(protoChildTexts(eth0), (QStringList{"rtu1  [running]", "rtu2  [paused]"}));
    QTreeWidgetItem* rtu2 = protoChild(eth0, "rtu2");
    ASSERT_TRUE(rtu2);
    EXPECT_EQ(rtu2->data(0, Qt::UserRole).toInt(), 3);
    EXPECT_EQ(rtu2->data(0, Qt::UserRole + 2).toString(), "eth0");
    EXPECT_EQ(rtu2->data(0, Qt::UserRole + 3).toString(), "rtu2");
    // A device has nothing below it, so it counts as loaded from the start and gets no expander
    // child.
    EXPECT_TRUE(rtu2->data(0, Qt::UserRole + 4).toBool());
    EXPECT_EQ(rtu2->childCount(), 0);

    // Loaded once: collapsing and expanding again asks nothing.
    const int interfaceReads = peer.calls("GetInterfacesCount");
    const int deviceReads = peer.calls("GetDeviceCount");
    iec104->setExpanded(false);
    iec104->setExpanded(true);
    eth0->setExpanded(false);
    eth0->setExpanded(true);
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(peer.calls("GetInterfacesCount"), interfaceReads);
    EXPECT_EQ(peer.calls("GetDeviceCount"), deviceReads);

    tree->resize(420, 260);
    tree->setCurrentItem(rtu2);
    // Saves a picture of the tab with a device selected. The test fails when the target folder
    // cannot be written.
    EXPECT_TRUE(peer.widget.grab().save(QStringLiteral(SCADA_BINARY_DIR "/QEL_CFG/panels/tests/protocol_tree.png")));
}

TEST(ProtocolManagement, PauseAndResumeSendOneStateAndReloadTheParent)
{
    ProtoPeer peer;
    PROTO_START(peer);
    QTreeWidget* tree = peer.widget.protocolTree();
    peer.widget.refreshProtocols();
    ASSERT_TRUE(peer.settle());
    // Each level has to be loaded and settled before the next lookup, because its items do not
    // exist until the reply is applied.
    tree->topLevelItem(0)->setExpanded(true);
    ASSERT_TRUE(peer.settle());
    protoChild(tree->topLevelItem(0), "eth0")->setExpanded(true);
    ASSERT_TRUE(peer.settle());

    // A device: its interface's device list shows the new state.
    tree->setCurrentItem(protoChild(protoChild(tree->topLevelItem(0), "eth0"), "rtu1"));
    protoClick(peer.widget, "Pause");
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(peer.stateRequests(), (QStringList{"iec104/eth0/rtu1=0"}));
    EXPECT_EQ(peer.widget.statusLabel()->text(), "Paused");
    // Looked up again after the reload, so the test does not rely on an item pointer that the
    // reload may have replaced.
    QTreeWidgetItem* eth0 = protoChild(tree->topLevelItem(0), "eth0");
    ASSERT_TRUE(eth0);
    EXPECT_EQ(protoChildTexts(eth0), (QStringList{"rtu1  [paused]", "rtu2  [paused]"}));

    // An interface: the protocol's interface list is read again.
    tree->setCurrentItem(protoChild(tree->topLevelItem(0), "eth1"));
    protoClick(peer.widget, "Resume");
    ASSERT_TRUE(peer.settle());
    // The second entry has no device part: resuming eth1 addresses the interface itself. Its label
    // then turns to running with 0 devices.
    EXPECT_EQ(peer.stateRequests(), (QStringList{"iec104/eth0/rtu1=0", "iec104/eth1=1"}));
    EXPECT_EQ(peer.widget.statusLabel()->text(), "Resumed");
    EXPECT_EQ(protoChildTexts(tree->topLevelItem(0)), (QStringList{"eth0  [running, 2 dev]", "eth1  [running, 0 dev]"}));

    // A protocol, or nothing selected: nothing is sent.
    const struct
    {
        // These pointers stay valid through the loop, since a refused action sends nothing and
        // rebuilds nothing.
        QTreeWidgetItem* selected;
        const char* button;
    } refusals[] = {{tree->topLevelItem(1), "Pause"}, {tree->topLevelItem(1), "Resume"}, {nullptr, "Pause"}};
    for (const auto& c : refusals) {
        // Cleared so that the text left by the previous case cannot satisfy the check.
        peer.widget.statusLabel()->clear();
        tree->setCurrentItem(c.selected);
        protoClick(peer.widget, c.button);
        ASSERT_TRUE(peer.settle());
        EXPECT_EQ(peer.widget.statusLabel()->text(), "Select an interface or device") << c.button;
    }
    EXPECT_EQ(peer.stateRequests().size(), 2);
}

// The number in the status is the count of devices set, across one interface or a whole protocol
// depending on the selection.
TEST(ProtocolManagement, PauseAllAndResumeAllCountTheDevicesSet)
{
    ProtoPeer peer;
    PROTO_START(peer);
    QTreeWidget* tree = peer.widget.protocolTree();
    peer.widget.refreshProtocols();
    ASSERT_TRUE(peer.settle());
    QTreeWidgetItem* iec104 = tree->topLevelItem(0);
    iec104->setExpanded(true);
    ASSERT_TRUE(peer.settle());
    protoChild(iec104, "eth0")->setExpanded(true);
    ASSERT_TRUE(peer.settle());

    // A device selected: every device of its interface, and that interface reloaded.
    tree->setCurrentItem(protoChild(protoChild(iec104, "eth0"), "rtu2"));
    protoClick(peer.widget, "Pause all");
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(peer.widget.statusLabel()->text(), "Paused all devices: 2");
    // rtu2 was paused already and is still sent and counted: the action does not skip devices that
    // have the wanted state.
    EXPECT_EQ(peer.stateRequests(), (QStringList{"iec104/eth0/rtu1=0", "iec104/eth0/rtu2=0"}));
    EXPECT_EQ(protoChildTexts(protoChild(iec104, "eth0")), (QStringList{"rtu1  [paused]", "rtu2  [paused]"}));

    // An interface without devices: 0, and the interface itself is not touched.
    tree->setCurrentItem(protoChild(iec104, "eth1"));
    protoClick(peer.widget, "Resume all");
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(peer.widget.statusLabel()->text(), "Resumed all devices: 0");
    EXPECT_EQ(peer.stateRequests().size(), 2);

    // A protocol: the devices of all its interfaces; the protocol's interfaces reloaded.
    tree->setCurrentItem(iec104);
    protoClick(peer.widget, "Resume all");
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(peer.widget.statusLabel()->text(), "Resumed all devices: 2");
    // The first two entries are the earlier pauses, so mid(2) leaves what this click sent. The
    // total of 2 is two devices on eth0 and none on eth1.
    EXPECT_EQ(peer.stateRequests().mid(2), (QStringList{"iec104/eth0/rtu1=1", "iec104/eth0/rtu2=1"}));
    // eth1 stays paused because the action sets devices and never the interfaces that hold them.
    EXPECT_EQ(protoChildTexts(iec104), (QStringList{"eth0  [running, 2 dev]", "eth1  [paused, 0 dev]"}));
    // The reload puts the single empty child back in place of the two devices, so they are read
    // again on the next expansion.
    EXPECT_EQ(protoChild(iec104, "eth0")->childCount(), 1) << "a reloaded interface shows its expander again";

    peer.widget.statusLabel()->clear();
    tree->setCurrentItem(nullptr);
    protoClick(peer.widget, "Pause all");
    // Checked without settling: the refusal is written before the click returns.
    EXPECT_EQ(peer.widget.statusLabel()->text(), "Select a protocol or interface");
    EXPECT_EQ(peer.stateRequests().size(), 4);
}

// One failing action. The test runs act, settles, compares the status, then runs check.
struct ProtoFailureCase
{
    const char* name;
    // Arguments for the fake server that make one method's reply unusable.
    QStringList fakeArgs;
    // Brings the tab to the failing action and runs it.
    std::function<void(ProtoPeer&)> act;
    // Compared before check runs, since check may send further requests that change the label.
    QString status;
    std::function<void(ProtoPeer&)> check;
};

TEST(ProtocolManagement, EveryFailureText)
{
    // Loads the protocols and the interfaces of iec104, and also serves as the whole action of the
    // second case. A failed ASSERT_TRUE leaves this lambda, not the test around it.
    auto expandIec104 = [](ProtoPeer& peer) {
        peer.widget.refreshProtocols();
        ASSERT_TRUE(peer.settle());
        peer.widget.protocolTree()->topLevelItem(0)->setExpanded(true);
        ASSERT_TRUE(peer.settle());
    };
    const ProtoFailureCase cases[] = {
        {"protocols unreadable",
         {"--corrupt", "GetProtocols"},
         [](ProtoPeer& peer) { peer.widget.refreshProtocols(); },
         "Failed to get protocols",
         [](ProtoPeer& peer) { EXPECT_EQ(peer.widget.protocolTree()->topLevelItemCount(), 0); }},
        {"interfaces unreadable",
         {"--corrupt", "GetInterfacesCount"},
         expandIec104,
         "Failed to get interfaces of iec104",
         [](ProtoPeer& peer) {
             QTreeWidgetItem* iec104 = peer.widget.protocolTree()->topLevelItem(0);
             // A failed read also removes the empty child, so the item no longer offers an
             // expander.
             EXPECT_EQ(iec104->childCount(), 0);
             // Loaded, though it failed: expanding again asks nothing.
             const int reads = peer.calls("GetInterfacesCount");
             iec104->setExpanded(false);
             iec104->setExpanded(true);
             ASSERT_TRUE(peer.settle());
             EXPECT_EQ(peer.calls("GetInterfacesCount"), reads);
             // A refresh loads again.
             peer.widget.refreshProtocols();
             ASSERT_TRUE(peer.settle());
             // The refresh rebuilt the top level, so the item is fetched anew instead of using the
             // pointer from before. Its loaded mark is gone, which gives exactly one more read.
             peer.widget.protocolTree()->topLevelItem(0)->setExpanded(true);
             ASSERT_TRUE(peer.settle());
             EXPECT_EQ(peer.calls("GetInterfacesCount"), reads + 1);
         }},
        {"devices unreadable",
         {"--corrupt", "GetDeviceCount"},
         [=](ProtoPeer& peer) {
             expandIec104(peer);
             // Left unsettled here; the loop below waits for the reply after act returns.
             protoChild(peer.widget.protocolTree()->topLevelItem(0), "eth0")->setExpanded(true);
         },
         "Failed to get devices of eth0",
         [](ProtoPeer& peer) {
             QTreeWidgetItem* eth0 = protoChild(peer.widget.protocolTree()->topLevelItem(0), "eth0");
             EXPECT_EQ(eth0->childCount(), 0);
         }},
        {"resume all with devices unreadable",
         {"--corrupt", "GetDeviceCount"},
         [=](ProtoPeer& peer) {
             expandIec104(peer);
             peer.widget.protocolTree()->setCurrentItem(protoChild(peer.widget.protocolTree()->topLevelItem(0), "eth0"));
             // eth0 was never expanded, so the action has to read the device list itself. When
             // that fails there are no devices to set, and the status reports 0 instead of a
             // failure.
             peer.widget.resumeAllSelected();
         },
         "Resumed all devices: 0",
         [](ProtoPeer& peer) { EXPECT_TRUE(peer.stateRequests().isEmpty()); }},
        {"state refused",
         {"--corrupt", "/velmar.protocol.proto.InterfaceService/SetState"},
         [=](ProtoPeer& peer) {
             expandIec104(peer);
             peer.widget.protocolTree()->setCurrentItem(protoChild(peer.widget.protocolTree()->topLevelItem(0), "eth1"));
             peer.widget.resumeSelected();
         },
         "Operation failed",
         [](ProtoPeer& peer) {
             // The request did reach the server and is recorded; it is the reply that cannot be
             // used.
             EXPECT_EQ(peer.stateRequests(), (QStringList{"iec104/eth1=1"}));
             EXPECT_EQ(protoChildTexts(peer.widget.protocolTree()->topLevelItem(0)).size(), 2)
                 << "the tree keeps what it showed";
         }},
    };
    for (const ProtoFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, because the misbehaviour is fixed when the fake starts
        // and the recorded calls must begin at zero.
        ProtoPeer peer(c.fakeArgs);
        PROTO_START(peer);
        c.act(peer);
        ASSERT_TRUE(peer.settle());
        EXPECT_EQ(peer.widget.statusLabel()->text(), c.status);
        c.check(peer);
    }
}

// Covers both ways of having no connection, a provider that returns null and a client that has
// been disconnected. Each action must say so at once and send nothing.
TEST(ProtocolManagement, WithoutAConnectedClientNothingIsAsked)
{
    ProtoPeer peer;
    PROTO_START(peer);
    peer.widget.refreshProtocols();
    ASSERT_TRUE(peer.settle());
    QTreeWidget* tree = peer.widget.protocolTree();
    tree->setCurrentItem(tree->topLevelItem(0));
    // Counts the calls to the protocol services by the start of their method path; other traffic
    // on the connection, such as connecting, is left out.
    auto protocolCalls = [&peer] {
        int n = 0;
        for (const QJsonObject& call : peer.server->requests())
            n += call.value("method").toString().startsWith("/velmar.protocol.proto.") ? 1 : 0;
        return n;
    };
    const int asked = protocolCalls();
    // Picks the protocol to expand. An expanded item is marked loaded and would not ask again, so
    // the null client uses iec104 at index 0 and the disconnected client uses modbus at index 1.
    int round = 0;

    GrpcTagProtocol* given = nullptr;
    // The variable is captured by reference, so assigning given changes the client without setting
    // a new provider.
    peer.widget.setClientProvider([&given] { return given; });
    const std::function<void()> actions[] = {
        [&] { peer.widget.pauseSelected(); },    [&] { peer.widget.resumeSelected(); },
        [&] { peer.widget.pauseAllSelected(); }, [&] { peer.widget.resumeAllSelected(); },
        // An expansion marks the item loaded, also when nothing was asked.
        [&] { tree->topLevelItem(round)->setExpanded(true); },
    };
    for (GrpcTagProtocol* client : {static_cast<GrpcTagProtocol*>(nullptr), &peer.client}) {
        if (client)
            peer.client.disconnectSockets();
        given = client;
        for (const auto& action : actions) {
            // All these actions write the same text, so the label is emptied to prove that this
            // one wrote it.
            peer.widget.statusLabel()->clear();
            action();
            EXPECT_EQ(peer.widget.statusLabel()->text().toStdString(), "Not connected to Velmar server via gRPC");
        }
        ++round;
    }
    peer.widget.refreshProtocols();
    EXPECT_EQ(peer.widget.statusLabel()->text().toStdString(), "Not connected to Velmar server via gRPC");
    EXPECT_EQ(tree->topLevelItemCount(), 0) << "a refresh empties the tree first";
    // Settling first gives a request that was posted by mistake time to arrive before the calls
    // are counted.
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(protocolCalls(), asked);
}

// A loss is reported on the change from connected to disconnected, as seen by two calls of
// checkConnection. The test calls it directly rather than waiting for the timer.
TEST(ProtocolManagement, ConnectionLostOncePerLoss)
{
    ProtoPeer peer;
    PROTO_START(peer);
    QLabel* status = peer.widget.statusLabel();
    // The watch runs every 2 s from construction on.
    const QList<QTimer*> timers = peer.widget.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    // Limited to direct children, so timers inside the child widgets are not counted.
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_EQ(timers[0]->interval(), 2000);
    peer.widget.refreshProtocols();
    ASSERT_TRUE(peer.settle());

    // A panel that never saw its client connected says nothing.
    GrpcTagProtocol* given = nullptr;
    peer.widget.setClientProvider([&given] { return given; });
    status->setText("kept");
    peer.widget.checkConnection();
    EXPECT_EQ(status->text(), "kept");
    // The loaded tree stays as well, although the provider now returns null.
    EXPECT_EQ(peer.widget.protocolTree()->topLevelItemCount(), 2);

    given = &peer.client;
    // The second round shows that a reconnection seen by the watch makes the next loss count
    // again.
    for (int loss = 0; loss < 2; ++loss) {
        SCOPED_TRACE(loss);
        // This call sees the live connection; without it the check after the disconnect would have
        // no earlier state to compare with.
        peer.widget.checkConnection();
        // Fills the tree again so that its emptying on the loss can be observed.
        peer.widget.refreshProtocols();
        ASSERT_TRUE(peer.settle());
        ASSERT_EQ(peer.widget.protocolTree()->topLevelItemCount(), 2);
        peer.client.disconnectSockets();
        peer.widget.checkConnection();
        EXPECT_EQ(status->text(), "Connection lost");
        EXPECT_EQ(peer.widget.protocolTree()->topLevelItemCount(), 0);
        // A marker text: the next check finds the connection still down and must leave the label
        // alone.
        status->setText("kept");
        peer.widget.checkConnection();
        EXPECT_EQ(status->text(), "kept") << "once per loss";
        // Reconnecting does not reload the tree.
        peer.client.connectSocket(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(peer.client.isConnected());
        // Lets the watch notice the new connection. The tree stays empty until someone refreshes
        // it.
        peer.widget.checkConnection();
        EXPECT_EQ(peer.widget.protocolTree()->topLevelItemCount(), 0);
    }
}

TEST(ProtocolManagement, ASlowServerNeitherBlocksTheTabNorOutlivesIt)
{
    ProtoPeer peer({"--slow", "GetProtocols=2000"});
    PROTO_START(peer);
    QElapsedTimer clock;
    clock.start();
    peer.widget.refreshProtocols();
    // The refresh has to return while the slowed reply is still outstanding, which the empty tree
    // on the next check confirms.
    EXPECT_LT(clock.elapsed(), 1000) << "the request blocked the GUI thread";
    EXPECT_EQ(peer.widget.protocolTree()->topLevelItemCount(), 0);
    ASSERT_TRUE(peer.settle());
    EXPECT_EQ(peer.widget.protocolTree()->topLevelItemCount(), 2);

    // Destroyed while a request runs: it waits for the call, applies nothing.
    auto late = std::make_unique<ProtocolManagementWidget>();
    // The second widget borrows the same client, which belongs to peer and therefore outlives it.
    late->setClientProvider([&peer] { return &peer.client; });
    late->refreshProtocols();
    QElapsedTimer asked;
    asked.start();
    // Runs the event loop until the fake has recorded the second GetProtocols, the first being
    // from peer's own widget. Destroying the widget earlier could miss the case of a call already
    // under way.
    while (peer.calls("GetProtocols") < 2 && asked.elapsed() < protoEventMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(peer.calls("GetProtocols"), 2);
    // Destroys the widget with its request still open; the destructor has to deal with the running
    // call.
    late.reset();
    // Delivers what is still queued, so a result aimed at the destroyed widget would show up here
    // and not in a later test.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}
