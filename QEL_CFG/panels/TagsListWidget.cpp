/*
 * Shows the live tag values and messages of one controller and runs the protocol clients that
 * supply them. Each client gets a buffer, and changed rows are reported through valueChanged,
 * which does little at once: it starts short timers, and timerEvent then refreshes, resizes or
 * rebuilds the tables and sends forced and random values. The models come from
 * setConfigurationItem, which should run before startMonitoring, since that fills the device list
 * from the bound tag model. The TagSync client lives on its own thread and is connected and
 * disconnected by queued signals; the other clients stay on the widget's thread.
 */
#include "TagsListWidget.h"

#include "CustomProxy.h"
#include "DataProtocolWrap.h"
#include "TableViewCSV.h"

#include <ConnectCheckBox.h>
#include <GrpcMessageProtocol.h>
#include <GrpcTagProtocol.h>
#include <IEC104MasterProtocol.h>
#include <RowsLock.h>
#include <TagSyncProtocol.h>

#include <editors/CustomEventsComboBox.h>
#include <views/CustomSplitter.h>

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/CommonTreeModel.h>
#include <models/MessageListModel.h>
#include <params/ParamsModel.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTickMs = 1000;
constexpr int kRefreshMs = 100;
// Once more than kFloodRows changes have been counted, a waiting refresh is moved forward from
// kRefreshMs to this interval.
constexpr int kFloodRefreshMs = 1;
constexpr int kFloodRows = 500;
constexpr int kRepaintEvery = 50;
constexpr int kMessageRefreshMs = 50;
constexpr int kLogGapMs = 200;
constexpr int kSendGapMs = 1000;
// A paint of a large tag view costs milliseconds; during a flood repaints
// are asked for every millisecond.
constexpr int kPaintGapMs = 100;
// Rows measured by a column resize; the table may hold 100 000.
constexpr int kResizeSampleRows = 1000;
// This limits only the time until a warning is logged; the destructor goes on waiting after it.
constexpr unsigned long kWorkerWaitLogMs = 15000;

// The columns that startMonitoring empties, so that values of an earlier session are not taken for
// current ones.
const QStringList& liveColumns()
{
    static const QStringList columns{
        QStringLiteral("tagsync_type"),        QStringLiteral("tagsync_status"),
        QStringLiteral("tagsync_value"),       QStringLiteral("tagsync_time"),
        QStringLiteral("tagsync_manual_value"), QStringLiteral("protocol_104_type"),
        QStringLiteral("protocol_104_quality"), QStringLiteral("protocol_104_time"),
        QStringLiteral("protocol_104_value")};
    return columns;
}

void setUpTableView(TableViewCSV* view)
{
    view->horizontalHeader()->setResizeContentsPrecision(kResizeSampleRows);
}

} // namespace

TagsListWidget::TagsListWidget(QWidget* parent)
    : QWidget(parent)
{
    m_steady.start();

    m_iec104 = new IEC104MasterProtocol(this);
    // Made without a parent because moveToThread refuses an object that has one. Nothing else
    // deletes it, so the destructor must.
    m_tagSync = new TagSyncProtocol();
    m_grpc = new GrpcTagProtocol(this);
    m_messages = new GrpcMessageProtocol(this);

    m_worker.setObjectName(QStringLiteral("TagSync"));
    m_tagSync->moveToThread(&m_worker);
    connect(this, &TagsListWidget::connectSocketSig, m_tagSync, &TagProtocolBase::connectSocket,
            Qt::QueuedConnection);
    connect(this, &TagsListWidget::disconnectSocketsSig, m_tagSync, &TagProtocolBase::disconnectSockets,
            Qt::QueuedConnection);
    // The message client stays on this thread, so queuing here does not move the work elsewhere;
    // it delays the call until control is back in the event loop.
    connect(this, &TagsListWidget::connectSocketMessSig, m_messages, &GrpcMessageProtocol::connectSocket,
            Qt::QueuedConnection);
    connect(this, &TagsListWidget::disconnectSocketsMessSig, m_messages, &GrpcMessageProtocol::disconnectSockets,
            Qt::QueuedConnection);
    connect(m_tagSync, &TagProtocolBase::changeVelmarVersionSig, this, &TagsListWidget::changeVelmarVersion,
            Qt::QueuedConnection);
    m_worker.start(QThread::InheritPriority);

    m_iec104Buffer = new DataProtocolWrap(this, 0);
    m_tagSyncBuffer = new DataProtocolWrap(this, 1);
    m_grpcBuffer = new DataProtocolWrap(this, 1);
    m_messageBuffer = new DataProtocolWrap(this, 2);
    m_iec104->setDataInterface(m_iec104Buffer);
    m_tagSync->setDataInterface(m_tagSyncBuffer);
    m_grpc->setDataInterface(m_grpcBuffer);
    m_messages->setDataInterface(m_messageBuffer);

    m_versionLabel = new QLabel(parent);
    m_logPool = new UniqueIdPool();
    m_logModel = new TagListModel(false, m_logPool, this);
    m_logModel->setColumns({QStringLiteral("tagsync_value")});
    m_tagProxy = new CustomProxy(this);
    m_messageProxy = new CustomProxy(this);

    m_iec104Box = new ConnectCheckBox(QStringLiteral("IEC104_s"), this);
    m_tagSyncBox = new ConnectCheckBox(QStringLiteral("TagSync"), this);
    m_messagesBox = new ConnectCheckBox(tr("Messages"), this);
    m_velmarGrpcBox = new ConnectCheckBox(QStringLiteral("VelmarConnect"), this);
    m_numberBase = new QComboBox(this);
    // The index in this list is passed on unchanged to setIntViewType, so the order of the entries
    // carries meaning.
    m_numberBase->addItems({tr("decimal"), tr("hexadecimal"), tr("binary")});
    m_loadLabel = new QLabel(QStringLiteral("Normal"), this);
    m_loadLabel->setStyleSheet(QStringLiteral("QLabel { color: green; font-weight: bold; }"));
    m_loadLabel->hide();
    m_updateLabel = new QLabel(QStringLiteral("Update: 50ms"), this);
    m_updateLabel->setStyleSheet(QStringLiteral("QLabel { color: blue; }"));
    m_updateLabel->hide();

    m_tagView = new TableViewCSV(this);
    setUpTableView(m_tagView);
    m_tagView->setAlternatingRowColors(false);
    m_tagView->horizontalHeader()->setStretchLastSection(false);
    m_tagView->verticalHeader()->setDefaultSectionSize(18);
    m_tagView->setShowGrid(true);
    // The view holds indexes of the proxy. Code that needs a row of the device table has to map
    // them back first, as gotoDevice does.
    m_tagView->setModel(m_tagProxy);
    m_gotoAction = new QAction(tr("Go to table"), m_tagView);
    m_gotoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    // The shortcut works only while the tag table itself has the focus.
    m_gotoAction->setShortcutContext(Qt::WidgetShortcut);
    m_tagView->addAction(m_gotoAction);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(createFilterRow(), 0);
    m_splitter1 = new CustomSplitter(this);
    m_splitter1->setObjectName(QStringLiteral("splitter1"));
    m_splitter1->setOrientation(Qt::Horizontal);
    m_splitter2 = new CustomSplitter(m_splitter1);
    m_splitter2->setObjectName(QStringLiteral("splitter2"));
    m_splitter2->setOrientation(Qt::Vertical);
    m_splitter1->addWidget(m_tagView);
    m_splitter1->addWidget(m_splitter2);
    if (QWidget* presets = createPresetArea())
        m_splitter2->addWidget(presets);
    m_splitter1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tagView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_splitter1, 1);

    connect(m_numberBase, QOverload<int>::of(&QComboBox::currentIndexChanged), m_logModel,
            &DeviceListModel::setIntViewType);
    connect(m_gotoAction, &QAction::triggered, this, &TagsListWidget::gotoDevice);
    connect(m_iec104Box, &ConnectCheckBox::changeConnection, this, &TagsListWidget::protocol104State);
    connect(m_tagSyncBox, &ConnectCheckBox::changeConnection, this, &TagsListWidget::protocolTagSyncState);
    connect(m_messagesBox, &ConnectCheckBox::changeConnection, this, &TagsListWidget::protocolMsgState);
    connect(m_velmarGrpcBox, &ConnectCheckBox::changeConnection, this, &TagsListWidget::protocolVelmarGrpcState);
    connect(m_iec104, &IEC104MasterProtocol::connectionState, m_iec104Box, &ConnectCheckBox::connectionState);
    connect(m_iec104, &IEC104MasterProtocol::connectionState, this, &TagsListWidget::protocol104ConnectionState);
    // This signal may come from the worker thread, and a widget may only be touched on its own
    // thread, so the connection has to be queued.
    connect(m_tagSync, &TagProtocolBase::connectionState, m_tagSyncBox, &ConnectCheckBox::connectionState,
            Qt::QueuedConnection);
    connect(m_grpc, &TagProtocolBase::connectionState, m_velmarGrpcBox, &ConnectCheckBox::connectionState);
    connect(m_messages, &GrpcMessageProtocol::connectionState, m_messagesBox, &ConnectCheckBox::connectionState);
}

// The order matters. The worker ends first, so that no slot of the TagSync client is running when
// the client is deleted from this thread. The clients go before the buffers because they were
// given pointers to them. Left to Qt's deletion of children, the clients on this thread would go
// only after this body had already deleted the buffers.
TagsListWidget::~TagsListWidget()
{
    // quit() ends the event loop but does not interrupt a slot that is running, so the wait lasts
    // as long as the current call on the worker.
    m_worker.quit();
    if (!m_worker.wait(kWorkerWaitLogMs)) {
        qWarning() << "[TagsListWidget] the TagSync thread has not ended after" << kWorkerWaitLogMs
                   << "ms; waiting on";
        m_worker.wait();
    }
    delete m_iec104;
    m_iec104 = nullptr;
    delete m_tagSync;
    m_tagSync = nullptr;
    delete m_grpc;
    m_grpc = nullptr;
    delete m_messages;
    m_messages = nullptr;
    delete m_iec104Buffer;
    delete m_tagSyncBuffer;
    delete m_grpcBuffer;
    delete m_messageBuffer;
    m_iec104Buffer = m_tagSyncBuffer = m_grpcBuffer = m_messageBuffer = nullptr;
    // Made with the panel's parent, which may have had none and no host took it.
    if (m_versionLabel && !m_versionLabel->parent())
        delete m_versionLabel;
    // The log model's rows hold ids of its pool.
    delete m_logModel;
    m_logModel = nullptr;
    delete m_logPool;
}

// The index is the place in this list, not the number the buffer was made with: index 2 is the
// gRPC buffer, made with 1, and index 3 the message buffer, made with 2. Loops that run from 0 to
// 3 use the result without a null check, so those four cases must stay filled.
DataProtocolWrap* TagsListWidget::buffer(int index) const
{
    switch (index) {
    case 0:
        return m_iec104Buffer;
    case 1:
        return m_tagSyncBuffer;
    case 2:
        return m_grpcBuffer;
    case 3:
        return m_messageBuffer;
    default:
        return nullptr;
    }
}

// A connected gRPC client takes precedence. Otherwise the TagSync client is returned whether it is
// connected or not, so callers get a client in either case.
TagProtocolBase* TagsListWidget::activeTagClient() const
{
    if (m_grpc->isConnected())
        return m_grpc;
    return m_tagSync;
}

QString TagsListWidget::currentIp() const
{
    return m_ipSelector ? m_ipSelector->currentText() : QString();
}

void TagsListWidget::setCorbaPort(int port)
{
    m_tagSync->setCorbaPort(port);
}

// --- binding -----------------------------------------------------------------

void TagsListWidget::setConfigurationItem(ConfigurationItem* item)
{
    // Binding runs only when a model really changed, so setting the same item again leaves open
    // connections alone. A null item, or one without the attached objects, gives null models, and
    // the proxies are then emptied.
    m_item = item;
    auto* tags = item ? qobject_cast<TagListModel*>(item->attachedObject(QStringLiteral("TagListModel"))) : nullptr;
    if (tags != m_tagModel)
        bindTagModel(tags);
    m_tagProxy->setSourceModel(m_tagModel);

    auto* messages =
        item ? qobject_cast<MessageListModel*>(item->attachedObject(QStringLiteral("MessageListModel"))) : nullptr;
    if (messages != m_messageModel)
        bindMessageModel(messages);
    m_messageProxy->setSourceModel(m_messageModel);
}

// The TagSync and IEC 104 links were opened for the previous controller, so both are closed on
// every change of model, including a change to none. The TagSync request is only queued here and
// is carried out later on the worker.
void TagsListWidget::bindTagModel(TagListModel* model)
{
    emit disconnectSocketsSig();
    m_iec104->disconnectFromDevice(true);
    m_tagModel = model;
    if (!model)
        return;
    model->setIec104Address(currentIp());
    model->setIec104Port(m_portSelector104 ? m_portSelector104->currentText().toInt() : 0);
    model->setColumns({QStringLiteral("tagsync_value")});
    m_tagView->setSortingEnabled(true);
    m_tagView->sortByColumn(0, Qt::AscendingOrder);
    // A model can be bound again after another one, as in A, B, A. The list keeps its signals from
    // being connected twice, which Qt::UniqueConnection could not do for the lambda below.
    if (!m_watchedTagModels.contains(model)) {
        m_watchedTagModels.append(model);
        connect(m_numberBase, QOverload<int>::of(&QComboBox::currentIndexChanged), model,
                &DeviceListModel::setIntViewType);
        connect(model, &DeviceListModel::modelIsDestroying, this, &TagsListWidget::modelObjectDestroyed);
        connect(model->deviceTable(), &DeviceTable::rowCountChanged, this, &TagsListWidget::startTableChanges,
                Qt::UniqueConnection);
        // A destroyed model's address may come back for a new one.
        connect(model, &QObject::destroyed, this, [this, model] { m_watchedTagModels.removeAll(model); });
    }
}

void TagsListWidget::bindMessageModel(MessageListModel* model)
{
    m_messageModel = model;
    if (!model)
        return;
    // The message page may not have been created yet; createMessagesPage then switches sorting on
    // itself when it finds a bound model.
    if (m_messageView) {
        m_messageView->setSortingEnabled(true);
        m_messageView->sortByColumn(0, Qt::AscendingOrder);
    }
    if (!m_watchedMessageModels.contains(model)) {
        m_watchedMessageModels.append(model);
        connect(model, &DeviceListModel::modelIsDestroying, this, &TagsListWidget::modelMessageObjectDestroyed);
        connect(model->deviceTable(), &DeviceTable::rowCountChanged, this, &TagsListWidget::startTableChanges,
                Qt::UniqueConnection);
        connect(model, &QObject::destroyed, this, [this, model] { m_watchedMessageModels.removeAll(model); });
    }
}

void TagsListWidget::modelObjectDestroyed()
{
    disconnect104();
    emit disconnectSocketsSig();
    // Handles what is already queued for this thread while m_tagModel is still set. It does not
    // wait for the worker, where the disconnect request just emitted will run.
    QCoreApplication::processEvents();
    m_tagModel = nullptr;
    m_tagProxy->setSourceModel(nullptr);
}

void TagsListWidget::modelMessageObjectDestroyed()
{
    // A direct call is possible here, unlike for TagSync, because this client lives on the
    // widget's thread. The link closes before the model pointer is cleared.
    m_messages->disconnectSockets();
    m_messageModel = nullptr;
    m_messageProxy->setSourceModel(nullptr);
}

// --- monitoring --------------------------------------------------------------

void TagsListWidget::startMonitoring()
{
    // The tick has no branch of its own in timerEvent. It serves to reach sendGate once a second
    // when no other timer fires, and the test keeps a second start from adding another one.
    if (m_tickTimer == -1)
        m_tickTimer = startTimer(kTickMs, Qt::CoarseTimer);
    m_changedRows = 0;
    invalidateClocks();
    if (!m_tagModel)
        return;
    DeviceTable* table = m_tagModel->deviceTable();
    if (m_deviceSelector) {
        const int column = table->columnIndex(QStringLiteral("id_device"));
        // The set finds repeated names without searching the growing list for each row. Rows with
        // the devices B, A, B give the entries empty, A, B.
        QSet<QString> seen;
        QStringList devices;
        if (column >= 0) {
            for (int i = 0; i < table->rowCount(); ++i) {
                const QString text = table->row(i)->valueText(column);
                if (!seen.contains(text)) {
                    seen.insert(text);
                    devices.append(text);
                }
            }
        }
        std::sort(devices.begin(), devices.end());
        m_deviceSelector->clear();
        m_deviceSelector->addItem(QString());
        m_deviceSelector->addItems(devices);
        fitComboPopupWidth(m_deviceSelector, -1);
    }
    table->clearColumns(liveColumns());
}

void TagsListWidget::stopMonitoring()
{
    // Forced values are released while the clients and buffers are still as they were, before the
    // timers, buffers and check boxes are reset below.
    if (m_tagModel)
        m_tagModel->releaseForcedValues();
    // The last values stay on screen.
    if (m_tagPaintTimer != -1)
        paintTagView();
    // Goes through killPaceTimer because that also sets each id back to -1. With a stale id left
    // behind, startPaceTimer would take the dead timer for a running one and not start it again.
    for (int* id : {&m_tickTimer, &m_tagResizeTimer, &m_messageResizeTimer, &m_tagRefreshTimer,
                    &m_messageRefreshTimer, &m_tableChangeTimer, &m_tagPaintTimer})
        killPaceTimer(*id);
    m_tagRefreshInterval = -1;
    for (int i = 0; i < 4; ++i)
        buffer(i)->resetBuffer();
    m_changedRows = 0;
    invalidateClocks();
    for (ConnectCheckBox* box : {m_iec104Box, m_tagSyncBox, m_messagesBox, m_velmarGrpcBox})
        box->setChecked(false);
    QCoreApplication::processEvents();
}

// --- connections -------------------------------------------------------------

void TagsListWidget::protocolVelmarGrpcState(bool state)
{
    if (state) {
        m_grpc->setPort(m_grpcPort);
        m_grpc->connectSocket(currentIp());
    } else {
        m_grpc->disconnectSockets();
    }
}

void TagsListWidget::protocolTagSyncState(bool state)
{
    if (!m_tagModel)
        return;
    if (state) {
        // With port 0 no connection is requested, while the two labels below are shown all the
        // same.
        if (m_tagSyncPort != 0)
            emit connectSocketSig(currentIp());
        m_loadLabel->show();
        m_updateLabel->show();
    } else {
        m_tagModel->releaseForcedValues();
        emit disconnectSocketsSig();
        m_loadLabel->hide();
        m_updateLabel->hide();
    }
}

void TagsListWidget::protocolMsgState(bool state)
{
    if (!m_messageModel)
        return;
    if (state) {
        // The queued signal carries only the address, so the port has to be in the client before
        // the slot runs.
        m_messages->port = m_grpcPort;
        emit connectSocketMessSig(currentIp());
    } else {
        emit disconnectSocketsMessSig();
    }
}

void TagsListWidget::protocol104State(bool state)
{
    if (!m_tagModel)
        return;
    if (state)
        connect104();
    else
        disconnect104();
}

void TagsListWidget::protocol104ConnectionState(bool state)
{
    // Remembered so that a change of address, port or time option reconnects a link that is up and
    // does not open one that is not.
    m_iec104Connected = state;
}

void TagsListWidget::disconnect104()
{
    m_iec104->disconnectFromDevice(false);
}

// Closes the link, rebuilds the map from object addresses to tag positions and connects again;
// changes of address, port and time option all come through here. Without settings nothing
// happens. Without a matching device table it stops after the old link was closed, and a warning
// is logged.
void TagsListWidget::connect104()
{
    if (m_iec104Settings.isEmpty())
        return;
    // insert() replaces the value of an earlier connection, so the settings follow the selectors
    // each time.
    m_iec104Settings.insert(QStringLiteral("ip"), currentIp());
    m_iec104Settings.insert(QStringLiteral("port"), m_portSelector104 ? m_portSelector104->currentText() : QString());
    m_iec104Settings.insert(QStringLiteral("synctime103"), m_syncTimeBox ? m_syncTimeBox->isChecked() : false);
    const QString path = find104DeviceTablePath();
    if (m_tagModel) {
        m_tagModel->setIec104Address(currentIp());
        m_tagModel->setIec104Port(m_portSelector104 ? m_portSelector104->currentText().toInt() : 0);
    }
    m_iec104->disconnectFromDevice(false);
    m_iec104->setSettings(m_iec104Settings);
    if (m_interrogationSpin)
        m_iec104->setInterrogationPeriod(m_interrogationSpin->value());

    DeviceTable* table = nullptr;
    if (m_item && !path.isEmpty()) {
        CommonTreeModel* tree = m_item->treeModel();
        ConfigurationItem* top = tree ? tree->baseItem() : nullptr;
        if (top)
            table = top->tableByPath(path);
    }
    if (!table) {
        qWarning() << "empty 104 table";
        return;
    }
    m_iec104Buffer->clearValues();
    {
        // The old map has to be emptied first: after a change of port the table may be another
        // one, and addresses left from the former would still lead to tags.
        RowsLock lock(m_iec104Buffer->mutex);
        m_iec104Buffer->rowByAddress.clear();
    }
    m_iec104Buffer->refreshAll();
    {
        // Each object address goes to the buffer's position of the row's
        // tag; rows that resolve to no tag of the list are left out.
        const int addressColumn = table->columnIndex(QStringLiteral("adress1"));
        // Caching is meant for this loop only, which resolves an id for each row. No return may be
        // added before the call that switches it off again.
        setRowValueCaching(true);
        {
            RowsLock lock(m_iec104Buffer->mutex);
            // A table without the address column leaves the map empty, and the connection is still
            // made. For a row whose address is 1001 and whose tag sits at position 7 in the
            // buffer, the map gets 1001 -> 7.
            for (int i = 0; i < table->rowCount() && addressColumn >= 0; ++i) {
                const DeviceTableRowPtr row = table->row(i);
                const int unique = row->resolveSingleId(QString());
                const int position = m_iec104Buffer->rowByUnique.value(unique, -1);
                if (position < 0)
                    continue;
                m_iec104Buffer->rowByAddress.insert(row->valueText(addressColumn).toInt(), position);
            }
        }
        setRowValueCaching(false);
    }
    // Comes last, so that the map is complete before the first value can arrive.
    m_iec104->connectToDevice();
}

// Joins the parameters of a link with those of its first child; further children are not looked
// at. Where both have a key, the child's value wins, so a port of 2404 on the link and 2405 on the
// device gives 2405. The device table's path is added last. A link without children has no such
// entry unless its own parameters hold one.
QVariantMap TagsListWidget::iec104LinkParams(const ConfigurationItem* link)
{
    QVariantMap params;
    if (link->paramsModel())
        params = link->paramsModel()->exportToVariant(false).toVariantMap();
    if (link->childCount() == 0)
        return params;
    const ConfigurationItem* device = link->childAt(0);
    if (device->paramsModel()) {
        const QVariantMap own = device->paramsModel()->exportToVariant(false).toVariantMap();
        for (auto it = own.begin(); it != own.end(); ++it)
            params.insert(it.key(), it.value());
    }
    params.insert(QStringLiteral("device"), device->tablePath(TreeItemConfig::Slave));
    return params;
}

QString TagsListWidget::find104DeviceTablePath() const
{
    if (!m_item)
        return QString();
    const QString port = m_portSelector104 ? m_portSelector104->currentText() : QString();
    // Looks two levels down, at protocols and then their interfaces, and takes the first whose
    // port matches. Ports are compared as text, so they must be written alike on both sides.
    for (ConfigurationItem* protocol : m_item->children()) {
        if (protocol->value(QStringLiteral("protocol")).toString() != QLatin1String("IEC104_s")
            || protocol->childCount() == 0)
            continue;
        for (ConfigurationItem* iface : protocol->children()) {
            const QVariantMap params = iec104LinkParams(iface);
            if (params.value(QStringLiteral("port")).toString() == port)
                return params.value(QStringLiteral("device")).toString();
        }
    }
    return QString();
}

void TagsListWidget::IPSelectTagSyncAnd104Changed(int)
{
    const QString ip = currentIp();
    // An emptied selector leaves existing links as they are.
    if (ip.isEmpty())
        return;
    if (m_tagModel)
        m_tagModel->setIec104Address(ip);
    if (m_iec104Connected)
        connect104();
    if (m_tagSyncBox->isChecked()) {
        // Both requests are queued to the same object, and Qt delivers those in the order they
        // were emitted, so the old link is closed before the new one opens.
        if (m_tagSync->isConnected() || m_tagSync->isConnecting())
            emit disconnectSocketsSig();
        emit connectSocketSig(ip);
    }
    if (m_messagesBox->isChecked()) {
        if (m_messages->connected || m_messages->active)
            emit disconnectSocketsMessSig();
        emit connectSocketMessSig(ip);
    }
}

void TagsListWidget::portSelect104Changed(int)
{
    if (m_tagModel)
        m_tagModel->setIec104Port(m_portSelector104 ? m_portSelector104->currentText().toInt() : 0);
    if (m_iec104Connected)
        connect104();
}

void TagsListWidget::SyncTime104Changed(int)
{
    // The option reaches the client only through the settings that connect104 passes on, so a
    // change takes effect by reconnecting.
    if (m_iec104Connected)
        connect104();
}

// --- pacing ------------------------------------------------------------------

void TagsListWidget::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // Start times read from the previous clock cannot be compared with readings of the new one.
    invalidateClocks();
}

qint64 TagsListWidget::now() const
{
    return m_clock ? m_clock() : m_steady.elapsed();
}

qint64 TagsListWidget::elapsed(const PaceClock& clock) const
{
    // Meaningful only for a clock that has been started, so callers test isValid() or restart the
    // clock first.
    return now() - clock.startedAt;
}

void TagsListWidget::restart(PaceClock& clock)
{
    clock.startedAt = now();
}

// An invalid clock begins anew at its next use, so a pause in monitoring is not counted as time
// that has passed.
void TagsListWidget::invalidateClocks()
{
    m_refreshClock.invalidate();
    m_sendClock.invalidate();
    m_logClock.invalidate();
    m_paintClock.invalidate();
}

// Does nothing while the timer runs, so a burst of requests ends in one timer and the first
// interval stays. To change the interval the timer has to be killed first, as valueChanged does in
// a flood.
void TagsListWidget::startPaceTimer(int& id, int ms)
{
    if (id == -1)
        id = startTimer(ms, Qt::CoarseTimer);
}

void TagsListWidget::killPaceTimer(int& id)
{
    if (id != -1) {
        killTimer(id);
        id = -1;
    }
}

// Kinds 0 and 1 are tag changes and share one refresh timer; kind 2 is a message change and has
// its own. After that, kinds 0 and 1 may also add a row to the log.
void TagsListWidget::valueChanged(int row, int kind)
{
    if (!m_tagModel)
        return;
    checkResize(kind);
    if (kind == 0 || kind == 1) {
        if (!m_refreshClock.isValid())
            restart(m_refreshClock);
        ++m_changedRows;
        // The first change only starts the clock. If that was at 0 ms, a change at 60 ms is merely
        // counted, and one at 101 ms starts the timer and sets the count back to zero.
        if (m_tagRefreshTimer == -1 && elapsed(m_refreshClock) > kRefreshMs && m_changedRows > 0) {
            startPaceTimer(m_tagRefreshTimer, kRefreshMs);
            m_tagRefreshInterval = kRefreshMs;
            restart(m_refreshClock);
            m_changedRows = 0;
        }
        // At the 501st counted change a waiting refresh is swapped for the 1 ms one. Without a
        // waiting timer only the count is reset and a repaint requested. Below that limit a
        // repaint is requested at 50, 100 and so on up to 500; the test for more than zero is
        // needed because 0 % 50 is also 0.
        if (m_changedRows > kFloodRows) {
            if (m_tagRefreshTimer != -1) {
                killPaceTimer(m_tagRefreshTimer);
                startPaceTimer(m_tagRefreshTimer, kFloodRefreshMs);
                m_tagRefreshInterval = kFloodRefreshMs;
            }
            m_changedRows = 0;
            repaintTagView();
        } else if (m_changedRows > 0 && m_changedRows % kRepaintEvery == 0) {
            repaintTagView();
        }
    } else if (kind == 2) {
        startPaceTimer(m_messageRefreshTimer, kMessageRefreshMs);
    }

    if (!m_logClock.isValid()) {
        restart(m_logClock);
        return;
    }
    // The log is a sample, not a full record: changes that come within 200 ms of the last restart
    // are left out. The clock also restarts when nothing was logged.
    if (elapsed(m_logClock) <= kLogGapMs)
        return;
    const bool logged = (kind == 0 && m_logIec104 && m_logIec104->isChecked())
        || (kind == 1 && m_logTagSync && m_logTagSync->isChecked());
    // The reported row is checked against the table as it is now, so a row beyond its end is
    // skipped.
    if (logged && row >= 0 && row < m_tagModel->deviceTable()->rowCount())
        m_logModel->appendLogRow(m_tagModel->deviceTable()->row(row).get());
    restart(m_logClock);
}

void TagsListWidget::checkResize(int kind)
{
    if (!m_tagModel)
        return;
    const int rows = m_tagModel->rowCount();
    // Measuring columns is slow, so it is requested only when the row count differs from the one
    // last seen for this kind. The default of -1 makes the first call for a kind always count as a
    // change.
    if (m_lastRowCount.value(kind, -1) == rows)
        return;
    m_lastRowCount.insert(kind, rows);
    if (kind == 2)
        startPaceTimer(m_messageResizeTimer, 1);
    else
        startPaceTimer(m_tagResizeTimer, 1);
}

// A load may change the row count many times in a row. The short timer gathers those signals into
// a single rebuild.
void TagsListWidget::startTableChanges()
{
    startPaceTimer(m_tableChangeTimer, 1);
}

void TagsListWidget::repaintTagView()
{
    // Counts requests, while m_viewportPaints counts those passed on to the viewport; the
    // difference shows how many were merged.
    ++m_viewportUpdates;
    if (m_tagPaintTimer != -1)
        return;
    // An unstarted clock counts as a full gap, so the first request paints at once. If the last
    // paint was 30 ms ago, the timer is set to the remaining 70 ms.
    const qint64 since = m_paintClock.isValid() ? elapsed(m_paintClock) : kPaintGapMs;
    if (since >= 0 && since < kPaintGapMs) {
        // One paint at the gap's end shows every change asked for inside it.
        startPaceTimer(m_tagPaintTimer, int(kPaintGapMs - since));
        return;
    }
    paintTagView();
}

void TagsListWidget::paintTagView()
{
    // Also called directly, not just from the timer, so a paint still waiting is cancelled here
    // before it could run a second time.
    killPaceTimer(m_tagPaintTimer);
    ++m_viewportPaints;
    restart(m_paintClock);
    m_tagView->viewport()->update();
}

void TagsListWidget::setLoadLabel(const QString& text, const QString& styleSheet)
{
    m_loadLabel->setText(text);
    m_loadLabel->setStyleSheet(styleSheet);
}

void TagsListWidget::setUpdateLabel(const QString& text)
{
    m_updateLabel->setText(text);
}

void TagsListWidget::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    // Handled before the model check because a repaint needs no model. It also returns before
    // sendGate.
    if (id == m_tagPaintTimer) {
        paintTagView();
        return;
    }
    if (!m_tagModel)
        return;
    if (id == m_tagResizeTimer) {
        // Qt timers repeat until they are killed, so each branch, or the method it calls, ends its
        // own timer to make it fire once.
        killPaceTimer(m_tagResizeTimer);
        m_tagView->resizeColumnsToContents();
    } else if (id == m_messageResizeTimer) {
        killPaceTimer(m_messageResizeTimer);
        if (m_messageView)
            m_messageView->resizeColumnsToContents();
    } else if (id == m_tagRefreshTimer) {
        refreshTagView();
    } else if (id == m_messageRefreshTimer) {
        killPaceTimer(m_messageRefreshTimer);
        if (m_messageModel) {
            // With its signals blocked the model tells neither proxy nor view that all data
            // changed, which spares them the work of reacting; the viewport update below then
            // shows the new values.
            QSignalBlocker block(m_messageModel);
            m_messageModel->allDataChanged();
        }
        if (m_messageView)
            m_messageView->viewport()->update();
    } else if (id == m_tableChangeTimer) {
        runTableChanges();
    }
    sendGate();
}

// Saves the selection, refreshes the model silently and requests a repaint. The saved selection is
// put back with Select, which adds to what is selected, and only if something is still selected; a
// selection that has vanished meanwhile is not revived.
void TagsListWidget::refreshTagView()
{
    QItemSelectionModel* selection = m_tagView->selectionModel();
    const bool selected = selection && selection->hasSelection();
    if (selected)
        m_tagView->setSavedSelection(selection->selection());
    killPaceTimer(m_tagRefreshTimer);
    m_tagRefreshInterval = -1;
    {
        QSignalBlocker block(m_tagModel);
        m_tagModel->allDataChanged();
    }
    repaintTagView();
    if (selected && selection->hasSelection())
        selection->select(m_tagView->savedSelection(), QItemSelectionModel::Select);
}

void TagsListWidget::runTableChanges()
{
    killPaceTimer(m_tableChangeTimer);
    {
        QSignalBlocker blockTags(m_tagModel);
        // The message model may be null here, which QSignalBlocker accepts.
        QSignalBlocker blockMessages(m_messageModel);
        for (int i = 0; i < 4; ++i)
            buffer(i)->tableChanged();
    }
    // The resets come after the blocked section, so the views hear one reset per model once the
    // buffers have dealt with the changed table, and none of the steps in between.
    m_tagModel->resetModel();
    if (m_messageModel)
        m_messageModel->resetModel();
}

// Limits sending to once in more than kSendGapMs, whichever timer leads here. The first call
// starts the clock and sends nothing; a call exactly 1000 ms later is still held back, and one at
// 1001 ms sends and restarts the clock.
void TagsListWidget::sendGate()
{
    if (!m_sendClock.isValid())
        restart(m_sendClock);
    if (elapsed(m_sendClock) <= kSendGapMs)
        return;
    TagProtocolBase* client = activeTagClient();
    m_tagModel->sendForcedValues(client);
    m_tagModel->sendRandomTags(client);
    restart(m_sendClock);
}

// --- the rest ----------------------------------------------------------------

void TagsListWidget::changeVelmarVersion(QString ver)
{
    if (m_versionLabel)
        m_versionLabel->setText(QStringLiteral("Velmar version=") + ver);
}

void TagsListWidget::scrolled() {}

void TagsListWidget::applyFilterMessage() {}

void TagsListWidget::currentIndexChanged(QModelIndex) {}

void TagsListWidget::gotoDevice()
{
    if (!m_tagModel)
        return;
    const QModelIndex current = m_tagView->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex source = m_tagProxy->mapToSource(current);
    DeviceTable* table = m_tagModel->deviceTable();
    // An index that the proxy cannot map has row -1, and a source row may lie past the end of a
    // table that has just shrunk; both are turned away before the row is read.
    if (source.row() < 0 || source.row() >= table->rowCount())
        return;
    const DeviceTableRowPtr row = table->row(source.row());
    const int deviceColumn = table->columnIndex(QStringLiteral("id_device"));
    const int signalColumn = table->columnIndex(QStringLiteral("id_signal"));
    // A missing column is passed on as an empty text, so the signal is sent even when only one of
    // the two names is known.
    const QString device = deviceColumn >= 0 ? row->valueText(deviceColumn) : QString();
    const QString signal = signalColumn >= 0 ? row->valueText(signalColumn) : QString();
    emit highlight(device, signal, QString());
}

void TagsListWidget::clearLogs()
{
    m_logModel->clearLog();
}

QWidget* TagsListWidget::createMessagesPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout();
    auto* ack = new QPushButton(tr("Acknowledge all"), page);
    row->addWidget(ack);
    row->addStretch();
    layout->addLayout(row);
    m_messageView = new TableViewCSV(page);
    setUpTableView(m_messageView);
    m_messageView->setAlternatingRowColors(true);
    m_messageView->setModel(m_messageProxy);
    // Mirrors what bindMessageModel does for an existing view, so sorting is switched on whether
    // the page or the model comes first.
    if (m_messageModel) {
        m_messageView->setSortingEnabled(true);
        m_messageView->sortByColumn(0, Qt::AscendingOrder);
    }
    layout->addWidget(m_messageView);
    connect(ack, &QPushButton::clicked, m_messages, &GrpcMessageProtocol::ackAll);
    return page;
}

QWidget* TagsListWidget::createLogPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout();
    // Until this page is built both box pointers are tested as null in valueChanged, and no rows
    // are logged.
    m_logIec104 = new QCheckBox(tr("Enable logging iec104"), page);
    m_logTagSync = new QCheckBox(tr("Enable logging TagSync"), page);
    auto* clear = new QPushButton(tr("Clear logs"), page);
    row->addWidget(m_logIec104);
    row->addWidget(m_logTagSync);
    row->addWidget(clear);
    row->addStretch();
    layout->addLayout(row);
    m_logView = new TableViewCSV(page);
    setUpTableView(m_logView);
    // The log has no proxy in between, so its rows appear in the order the model keeps them.
    m_logView->setModel(m_logModel);
    layout->addWidget(m_logView);
    connect(clear, &QPushButton::clicked, this, &TagsListWidget::clearLogs);
    return page;
}
