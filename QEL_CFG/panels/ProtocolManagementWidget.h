#pragma once

#include <QWidget>

#include <functional>

class GrpcTagProtocol;
class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class SerialCalls;

// The "Protocol management" tab: the runtime server's protocols, their
// interfaces and devices as a tree filled on demand, and pausing or resuming
// one interface, one device or all devices of a protocol or interface.
//
// The server requests run one at a time off the GUI thread; their results
// are applied to the tree in the order the actions were taken. The client
// given by the provider must stay valid while the widget lives.
class ProtocolManagementWidget : public QWidget
{
    Q_OBJECT

public:
    using ClientProvider = std::function<GrpcTagProtocol*()>;

    // Item data roles of column 0.
    enum Role {
        KindRole = Qt::UserRole,
        ProtocolRole,
        InterfaceRole,
        DeviceRole,
        LoadedRole,
    };
    enum Kind { ProtocolKind = 1, InterfaceKind = 2, DeviceKind = 3 };

    explicit ProtocolManagementWidget(QWidget* parent = nullptr);
    ~ProtocolManagementWidget() override;

    void setClientProvider(ClientProvider provider);

    QTreeWidget* protocolTree() const { return tree; }
    QLabel* statusLabel() const { return status; }
    // The runner of the server requests, for those who wait for its results.
    SerialCalls* serverCalls() const { return calls; }

public slots:
    void refreshProtocols();
    void onItemExpanded(QTreeWidgetItem* item);
    void pauseSelected();
    void resumeSelected();
    void pauseAllSelected();
    void resumeAllSelected();
    void checkConnection();

private:
    // What a server request read or did, applied on the GUI thread.
    struct Children;
    struct Identity
    {
        int kind = 0;
        QString protocolId;
        QString interfaceId;
        QString deviceId;
    };

    GrpcTagProtocol* connectedClient();
    void setRunState(bool run);
    void setRunStateOfAll(bool run);
    // Posts the reload of an item's children; `done` runs after they are
    // shown, also when they could not be read.
    void reload(const Identity& item, std::function<void()> done = {});
    void showChildren(const Identity& item, const Children& children);
    QTreeWidgetItem* findItem(const Identity& identity) const;
    static Identity identityOf(const QTreeWidgetItem* item);
    static Children readChildren(GrpcTagProtocol* client, const Identity& item);
    static int setDevicesOf(GrpcTagProtocol* client, const QString& protocolId, const QString& interfaceId, bool run);

    QTreeWidget* tree = nullptr;
    QLabel* status = nullptr;
    QTimer* checkTimer = nullptr;
    bool wasConnected = false;
    ClientProvider clientProvider;
    SerialCalls* calls = nullptr;
};
