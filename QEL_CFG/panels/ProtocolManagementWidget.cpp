/*
 * Fills a tree of protocols, interfaces and devices from the server and pauses or resumes what is
 * selected in it. Server actions share one path: the GUI thread checks the client and copies the
 * item's Identity, SerialCalls runs the request on its worker, and the result returns to the GUI
 * thread, where findItem looks the item up again. The work functions therefore get only the client
 * and plain values, never a widget or item. The kind, ids and LoadedRole stored in the items tie
 * the tree to the server's objects.
 */
#include "ProtocolManagementWidget.h"

#include "GrpcTagProtocol.h"
#include "SerialCalls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int checkIntervalMs = 2000;

QString runStateText(bool running)
{
    return running ? QObject::tr("running") : QObject::tr("paused");
}

// The child that shows an expander before the children are loaded.
void addPlaceholder(QTreeWidgetItem* item)
{
    item->addChild(new QTreeWidgetItem);
}

} // namespace

// Carries the answer of readChildren from the worker to showChildren. A false read tells a failed
// request from an empty list; at most one of the two lists is filled.
struct ProtocolManagementWidget::Children
{
    bool read = false;
    QList<InterfaceInfo> interfaces;
    QList<DeviceInfo> devices;
};

ProtocolManagementWidget::ProtocolManagementWidget(QWidget* parent)
    : QWidget(parent)
{
    calls = new SerialCalls(this);

    tree = new QTreeWidget(this);
    tree->setColumnCount(1);
    tree->setHeaderLabel(tr("Protocol / interface / device"));
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    status = new QLabel(this);
    checkTimer = new QTimer(this);
    checkTimer->setInterval(checkIntervalMs);

    auto* refresh = new QPushButton(tr("Refresh"), this);
    auto* pause = new QPushButton(tr("Pause"), this);
    auto* resume = new QPushButton(tr("Resume"), this);
    auto* pauseAll = new QPushButton(tr("Pause all"), this);
    auto* resumeAll = new QPushButton(tr("Resume all"), this);

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh);
    buttons->addWidget(pause);
    buttons->addWidget(resume);
    buttons->addWidget(pauseAll);
    buttons->addWidget(resumeAll);
    buttons->addWidget(status, 1);
    layout->addLayout(buttons);
    layout->addWidget(tree);

    connect(refresh, &QPushButton::clicked, this, &ProtocolManagementWidget::refreshProtocols);
    connect(pause, &QPushButton::clicked, this, &ProtocolManagementWidget::pauseSelected);
    connect(resume, &QPushButton::clicked, this, &ProtocolManagementWidget::resumeSelected);
    connect(pauseAll, &QPushButton::clicked, this, &ProtocolManagementWidget::pauseAllSelected);
    connect(resumeAll, &QPushButton::clicked, this, &ProtocolManagementWidget::resumeAllSelected);
    connect(tree, &QTreeWidget::itemExpanded, this, &ProtocolManagementWidget::onItemExpanded);
    connect(checkTimer, &QTimer::timeout, this, &ProtocolManagementWidget::checkConnection);
    // Ticks may come before a provider is set; checkConnection treats that as not connected.
    checkTimer->start();
}

ProtocolManagementWidget::~ProtocolManagementWidget()
{
    // A running request uses the provider's client: it ends before the
    // owner lets the client go, and no result reaches a half-destroyed tree.
    calls->stop();
    clientProvider = nullptr;
}

void ProtocolManagementWidget::setClientProvider(ClientProvider provider)
{
    clientProvider = std::move(provider);
}

// Returns the client only if it is connected. Otherwise the reason is already in the status line,
// so callers simply return on null.
GrpcTagProtocol* ProtocolManagementWidget::connectedClient()
{
    GrpcTagProtocol* client = clientProvider ? clientProvider() : nullptr;
    if (client && client->isConnected())
        return client;
    status->setText(tr("Not connected to Velmar server via gRPC"));
    return nullptr;
}

// Copies the item's data into plain values that can go to the worker. A null item gives kind 0,
// which is none of the kinds, so the parent of a top-level item may be passed.
ProtocolManagementWidget::Identity ProtocolManagementWidget::identityOf(const QTreeWidgetItem* item)
{
    Identity identity;
    if (!item)
        return identity;
    identity.kind = item->data(0, KindRole).toInt();
    identity.protocolId = item->data(0, ProtocolRole).toString();
    identity.interfaceId = item->data(0, InterfaceRole).toString();
    identity.deviceId = item->data(0, DeviceRole).toString();
    return identity;
}

// Results arrive after the tree may have been refreshed or emptied: an item
// is found again by what it stands for, never kept by pointer.
QTreeWidgetItem* ProtocolManagementWidget::findItem(const Identity& identity) const
{
    // Kind and id must both match. A placeholder has no data and reads as kind 0, so it is never
    // found.
    auto matches = [](const QTreeWidgetItem* item, int kind, int role, const QString& id) {
        return item->data(0, KindRole).toInt() == kind && item->data(0, role).toString() == id;
    };
    for (int p = 0; p < tree->topLevelItemCount(); ++p) {
        QTreeWidgetItem* protocol = tree->topLevelItem(p);
        if (!matches(protocol, ProtocolKind, ProtocolRole, identity.protocolId))
            continue;
        // The search stops at the level asked for. Device "D" of interface "I" in protocol "P" is
        // looked for only below P and I, so the same device id elsewhere isn't mistaken for it.
        if (identity.kind == ProtocolKind)
            return protocol;
        for (int i = 0; i < protocol->childCount(); ++i) {
            QTreeWidgetItem* iface = protocol->child(i);
            if (!matches(iface, InterfaceKind, InterfaceRole, identity.interfaceId))
                continue;
            if (identity.kind == InterfaceKind)
                return iface;
            for (int d = 0; d < iface->childCount(); ++d) {
                QTreeWidgetItem* device = iface->child(d);
                if (matches(device, DeviceKind, DeviceRole, identity.deviceId))
                    return device;
            }
        }
    }
    return nullptr;
}

void ProtocolManagementWidget::refreshProtocols()
{
    // Emptied before the connection check, so no old items remain when there is no client.
    tree->clear();
    GrpcTagProtocol* client = connectedClient();
    if (!client)
        return;
    struct Protocols
    {
        bool read = false;
        QStringList ids;
    };
    calls->post(
        [client] {
            Protocols out;
            out.read = client->getProtocols(out.ids);
            return out;
        },
        [this](const Protocols& result) {
            if (!result.read) {
                status->setText(tr("Failed to get protocols"));
                return;
            }
            // Another refresh may have been answered meanwhile.
            tree->clear();
            for (const QString& id : result.ids) {
                auto* item = new QTreeWidgetItem(tree, QStringList{id});
                item->setData(0, KindRole, int(ProtocolKind));
                item->setData(0, ProtocolRole, id);
                // Together with the placeholder this gives the item an expander, and the first
                // expansion makes onItemExpanded fetch the interfaces.
                item->setData(0, LoadedRole, false);
                addPlaceholder(item);
            }
            status->setText(tr("Registered protocols: %1").arg(result.ids.size()));
        });
}

// Loads children on the first expansion only. Devices are marked as loaded from the start, so they
// don't get as far as reload.
void ProtocolManagementWidget::onItemExpanded(QTreeWidgetItem* item)
{
    if (!item || item->data(0, LoadedRole).toBool())
        return;
    const Identity identity = identityOf(item);
    if (identity.kind != ProtocolKind && identity.kind != InterfaceKind)
        return;
    reload(identity);
}

// Runs on the worker thread, so it must not touch the tree or the status line. Any kind but
// protocol and interface leaves read false.
ProtocolManagementWidget::Children ProtocolManagementWidget::readChildren(GrpcTagProtocol* client,
                                                                          const Identity& item)
{
    Children out;
    if (item.kind == ProtocolKind)
        out.read = client->getInterfaces(item.protocolId, out.interfaces);
    else if (item.kind == InterfaceKind)
        out.read = client->getDevices(item.protocolId, item.interfaceId, out.devices);
    return out;
}

// Empties the item and posts the read of its children. LoadedRole is set before the answer comes,
// so expanding again meanwhile posts no second request. If the item is gone or no client is
// connected, nothing is posted and done isn't called.
void ProtocolManagementWidget::reload(const Identity& identity, std::function<void()> done)
{
    QTreeWidgetItem* item = findItem(identity);
    if (!item)
        return;
    qDeleteAll(item->takeChildren());
    // Also when the load fails: a refresh or a pause/resume loads again.
    item->setData(0, LoadedRole, true);
    GrpcTagProtocol* client = connectedClient();
    if (!client)
        return;
    calls->post([client, identity] { return readChildren(client, identity); },
                [this, identity, done = std::move(done)](const Children& children) {
                    showChildren(identity, children);
                    if (done)
                        done();
                });
}

void ProtocolManagementWidget::showChildren(const Identity& identity, const Children& children)
{
    QTreeWidgetItem* item = findItem(identity);
    if (!item)
        return;
    // Another reload of this item may have been shown meanwhile: without this, two answers with 3
    // interfaces each would leave 6 children.
    qDeleteAll(item->takeChildren());
    // Set again because a refresh may have replaced the item with a new one that is still marked
    // as not loaded.
    item->setData(0, LoadedRole, true);
    if (!children.read) {
        status->setText(identity.kind == ProtocolKind ? tr("Failed to get interfaces of %1").arg(identity.protocolId)
                                                      : tr("Failed to get devices of %1").arg(identity.interfaceId));
        return;
    }
    // An interface "COM1" that runs and has 4 devices is shown as "COM1  [running, 4 dev]".
    for (const InterfaceInfo& info : children.interfaces) {
        auto* child = new QTreeWidgetItem(
            item, QStringList{tr("%1  [%2, %3 dev]").arg(info.id, runStateText(info.running)).arg(info.deviceCount)});
        child->setData(0, KindRole, int(InterfaceKind));
        child->setData(0, ProtocolRole, identity.protocolId);
        child->setData(0, InterfaceRole, info.id);
        child->setData(0, LoadedRole, false);
        addPlaceholder(child);
    }
    for (const DeviceInfo& info : children.devices) {
        auto* child = new QTreeWidgetItem(item, QStringList{tr("%1  [%2]").arg(info.id, runStateText(info.running))});
        child->setData(0, KindRole, int(DeviceKind));
        child->setData(0, ProtocolRole, identity.protocolId);
        child->setData(0, InterfaceRole, identity.interfaceId);
        child->setData(0, DeviceRole, info.id);
        // Devices have nothing below them, so they get no placeholder and count as loaded.
        child->setData(0, LoadedRole, true);
    }
}

void ProtocolManagementWidget::pauseSelected()
{
    setRunState(false);
}

void ProtocolManagementWidget::resumeSelected()
{
    setRunState(true);
}

// Switches the selected interface or device; a protocol gets the same hint as no selection. The
// parent is reloaded only after the request succeeded, so the states shown are those the server
// reports.
void ProtocolManagementWidget::setRunState(bool run)
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item) {
        status->setText(tr("Select an interface or device"));
        return;
    }
    GrpcTagProtocol* client = connectedClient();
    if (!client)
        return;
    const Identity target = identityOf(item);
    if (target.kind != InterfaceKind && target.kind != DeviceKind) {
        status->setText(tr("Select an interface or device"));
        return;
    }
    // Both identities are taken before posting, since the selection and the tree may change while
    // the request waits.
    const Identity parent = identityOf(item->parent());
    calls->post(
        [client, target, run] {
            return target.kind == InterfaceKind
                       ? client->setInterfaceState(target.protocolId, target.interfaceId, run)
                       : client->setDeviceState(target.protocolId, target.interfaceId, target.deviceId, run);
        },
        [this, parent, run](bool done) {
            if (!done) {
                status->setText(tr("Operation failed"));
                return;
            }
            const QString text = run ? tr("Resumed") : tr("Paused");
            status->setText(text);
            // The reload may write a failure text to the status line; the callback puts the result
            // of the action back.
            reload(parent, [this, text] { status->setText(text); });
        });
}

// Runs on the worker and counts the devices whose change succeeded. One failure doesn't stop the
// rest: 5 devices with one refusal give 4. An unreadable list gives 0, like an interface without
// devices.
int ProtocolManagementWidget::setDevicesOf(GrpcTagProtocol* client, const QString& protocolId,
                                           const QString& interfaceId, bool run)
{
    QList<DeviceInfo> devices;
    if (!client->getDevices(protocolId, interfaceId, devices))
        return 0;
    int count = 0;
    for (const DeviceInfo& device : devices)
        count += client->setDeviceState(protocolId, interfaceId, device.id, run) ? 1 : 0;
    return count;
}

void ProtocolManagementWidget::pauseAllSelected()
{
    setRunStateOfAll(false);
}

void ProtocolManagementWidget::resumeAllSelected()
{
    setRunStateOfAll(true);
}

// Handles the devices below the selection in a single posted call, so no other queued request runs
// between them.
void ProtocolManagementWidget::setRunStateOfAll(bool run)
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item) {
        status->setText(tr("Select a protocol or interface"));
        return;
    }
    GrpcTagProtocol* client = connectedClient();
    if (!client)
        return;
    const Identity selected = identityOf(item);
    // A selected device stands for its interface, so its siblings are switched too.
    const Identity target = selected.kind == DeviceKind ? identityOf(item->parent()) : selected;
    if (target.kind != ProtocolKind && target.kind != InterfaceKind) {
        status->setText(tr("Select a protocol or interface"));
        return;
    }
    calls->post(
        [client, target, run] {
            if (target.kind == InterfaceKind)
                return setDevicesOf(client, target.protocolId, target.interfaceId, run);
            QList<InterfaceInfo> interfaces;
            int count = 0;
            // Adds up over the interfaces: 3 and 2 changed devices give 5. If the interface list
            // can't be read, the count stays 0 and is reported as such.
            if (client->getInterfaces(target.protocolId, interfaces)) {
                for (const InterfaceInfo& iface : interfaces)
                    count += setDevicesOf(client, target.protocolId, iface.id, run);
            }
            return count;
        },
        [this, target, run](int count) {
            const QString text = run ? tr("Resumed all devices: %1").arg(count) : tr("Paused all devices: %1").arg(count);
            status->setText(text);
            // The count stays the last word, also when the reload fails.
            reload(target, [this, text] { status->setText(text); });
        });
}

// Acts on the change only: the first failed tick after a good one clears the tree and reports the
// loss, and later failed ticks leave the status alone. connectedClient would rewrite the status on
// each of them.
void ProtocolManagementWidget::checkConnection()
{
    GrpcTagProtocol* client = clientProvider ? clientProvider() : nullptr;
    if (client && client->isConnected()) {
        wasConnected = true;
        return;
    }
    if (wasConnected) {
        tree->clear();
        status->setText(tr("Connection lost"));
    }
    wasConnected = false;
}
