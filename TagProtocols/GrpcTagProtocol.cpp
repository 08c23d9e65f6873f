#include "GrpcTagProtocolPrivate.h"

#include "DataObject.h"
#include "ScriptVariantConv.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <thread>

namespace proto = velmar::scadaserver::proto;

namespace {

// A first snapshot of a large controller is one message far above gRPC's
// 4 MiB default.
constexpr int maxReceiveBytes = 512 * 1024 * 1024;
constexpr int checkIntervalMs = 5000;
constexpr int reconnectIntervalMs = 3000;
constexpr int streamRetryMs = 1000;
constexpr int streamStopWaitMs = 5000;
constexpr int versionDeadlineS = 5;
constexpr int checkDeadlineS = 3;

google::protobuf::ArenaOptions arenaOptions()
{
    google::protobuf::ArenaOptions options;
    options.start_block_size = 64 * 1024;
    options.max_block_size = 4 * 1024 * 1024;
    return options;
}

} // namespace

GrpcTagProtocol::GrpcTagProtocol(QObject* parent)
    : TagProtocolBase(parent), stream(std::make_unique<Stream>())
{
    qRegisterMetaType<QList<DataObject>>("QList<DataObject>");

    checkTimer = new QTimer(this);
    checkTimer->setInterval(checkIntervalMs);
    reconnectTimer = new QTimer(this);
    reconnectTimer->setInterval(reconnectIntervalMs);
    // Never early: attempts stay at least the interval apart.
    checkTimer->setTimerType(Qt::PreciseTimer);
    reconnectTimer->setTimerType(Qt::PreciseTimer);
    connect(checkTimer, &QTimer::timeout, this, &GrpcTagProtocol::checkConnection);
    connect(reconnectTimer, &QTimer::timeout, this, &GrpcTagProtocol::attemptReconnect);
}

GrpcTagProtocol::~GrpcTagProtocol()
{
    disconnectSockets();
}

void GrpcTagProtocol::setPort(int value)
{
    port = value;
}

void GrpcTagProtocol::setDataInterface(DataInterface* receiver)
{
    QMutexLocker lock(&mutex);
    dataInterface = receiver;
}

bool GrpcTagProtocol::isConnected()
{
    return connected;
}

QString GrpcTagProtocol::target(const QString& address, int port)
{
    const bool ipv6 = address.contains(QLatin1Char(':')) && !address.startsWith(QLatin1Char('['));
    const QString host = ipv6 ? QLatin1Char('[') + address + QLatin1Char(']') : address;
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

bool GrpcTagProtocol::convertUpdateBytes(const QByteArray& bytes, QList<DataObject>& out) const
{
    proto::TagsUpdate update;
    if (!update.ParseFromArray(bytes.constData(), bytes.size()))
        return false;
    out = grpcTagRows(update.tags());
    return true;
}

// --- connection --------------------------------------------------------------

void GrpcTagProtocol::buildConnection()
{
    auto next = std::make_unique<Connection>();
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(maxReceiveBytes);
    // A fresh channel per attempt must not inherit the back-off of a shared
    // subchannel to a server that was down a moment ago.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    next->channel = grpc::CreateCustomChannel(target(address, port).toStdString(),
                                              grpc::InsecureChannelCredentials(), args);
    next->tagSyncStub = proto::TagSyncService::NewStub(next->channel);
    next->managerStub = proto::VelmarManagerService::NewStub(next->channel);
    next->protocolStub = velmar::protocol::proto::ProtocolService::NewStub(next->channel);
    next->interfaceStub = velmar::protocol::proto::InterfaceService::NewStub(next->channel);
    next->deviceStub = velmar::protocol::proto::DeviceService::NewStub(next->channel);
    std::lock_guard<std::mutex> lock(connectionMutex);
    connection = std::move(next);
}

void GrpcTagProtocol::releaseConnection()
{
    // The stubs go before the channel (declaration order), also when a call
    // of another thread still holds the connection.
    std::shared_ptr<Connection> gone;
    std::lock_guard<std::mutex> lock(connectionMutex);
    gone.swap(connection);
}

void GrpcTagProtocol::queryVersion()
{
    if (!connection || !connection->managerStub)
        return;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, versionDeadlineS);
    proto::GetVersionRequest request;
    proto::GetVersionResponse reply;
    const grpc::Status status = connection->managerStub->GetVersion(&context, request, &reply);
    if (!status.ok()) {
        connected = false;
        qDebug() << "[GrpcTagProtocol] GetVersion failed:" << GrpcCall::statusText(status);
        emit connectionState(false);
        return;
    }
    connected = true;
    QString version = QString::fromStdString(reply.version());
    const QString buildDate = QString::fromStdString(reply.build_date());
    if (!buildDate.isEmpty() && buildDate != version)
        version += QLatin1String(" (") + buildDate + QLatin1Char(')');
    qDebug() << "[GrpcTagProtocol] Connected, server version:" << version;
    emit changeVelmarVersionSig(version);
    emit connectionState(true);
}

void GrpcTagProtocol::connectSocket(QString ip)
{
    mutex.lock();
    reconnectEnabled = true;
    reconnectTimer->stop();
    mutex.unlock();
    checkTimer->stop();
    // A stream of a connection whose check failed may still run.
    stopStream();
    mutex.lock();
    if (connected) {
        releaseConnection();
        connected = false;
    }
    address = ip;
    qDebug() << "[GrpcTagProtocol] Connecting to" << target(address, port);
    bool locked = true;
    try {
        buildConnection();
        mutex.unlock();
        locked = false;
        queryVersion();
        mutex.lock();
        locked = true;
        if (connected) {
            checkTimer->start();
            startStream();
        } else if (reconnectEnabled) {
            reconnectTimer->start();
        }
    } catch (const std::exception& e) {
        if (!locked)
            mutex.lock();
        const QString text = QString::fromLocal8Bit(e.what());
        qDebug() << "[GrpcTagProtocol] Connection error:" << text;
        emit errorOccurred(text);
        connected = false;
        emit connectionState(false);
        if (reconnectEnabled)
            reconnectTimer->start();
    }
    mutex.unlock();
}

void GrpcTagProtocol::checkConnection()
{
    if (!connection || !connection->managerStub || !connected)
        return;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, checkDeadlineS);
    proto::GetVersionRequest request;
    proto::GetVersionResponse reply;
    const grpc::Status status = connection->managerStub->GetVersion(&context, request, &reply);
    if (status.ok())
        return;
    qDebug() << "[GrpcTagProtocol] Connection check failed, will attempt reconnect...";
    connected = false;
    checkTimer->stop();
    emit connectionState(false);
    if (reconnectEnabled && !reconnectTimer->isActive())
        reconnectTimer->start();
}

void GrpcTagProtocol::attemptReconnect()
{
    if (!reconnectEnabled || connected) {
        reconnectTimer->stop();
        return;
    }
    qDebug() << "[GrpcTagProtocol] Attempting reconnect to" << address;
    reconnectTimer->stop();
    stopStream();
    try {
        buildConnection();
        queryVersion();
        if (connected) {
            qDebug() << "[GrpcTagProtocol] Reconnection successful";
            checkTimer->start();
            startStream();
        } else if (reconnectEnabled) {
            reconnectTimer->start();
        }
    } catch (const std::exception& e) {
        qDebug() << "[GrpcTagProtocol] Reconnect error:" << QString::fromLocal8Bit(e.what());
        connected = false;
        if (reconnectEnabled)
            reconnectTimer->start();
    }
}

void GrpcTagProtocol::disconnectSockets()
{
    qDebug() << "[GrpcTagProtocol] Disconnecting...";
    reconnectEnabled = false;
    checkTimer->stop();
    reconnectTimer->stop();
    stopStream();
    {
        QMutexLocker lock(&mutex);
        releaseConnection();
    }
    connected = false;
    emit connectionState(false);
}

// --- stream ------------------------------------------------------------------

void GrpcTagProtocol::startStream()
{
    if (!connection || !connection->tagSyncStub)
        return;
    stopStream();
    streamStop = false;
    streamThread = QThread::create([this] { streamLoop(); });
    streamThread->start(QThread::InheritPriority);
}

void GrpcTagProtocol::stopStream()
{
    streamStop = true;
    {
        std::lock_guard<std::mutex> lock(stream->contextMutex);
        if (stream->context)
            stream->context->TryCancel();
    }
    {
        // Taken so that a waiter between its test and its sleep gets the wake.
        std::lock_guard<std::mutex> lock(stream->waitMutex);
    }
    stream->wake.notify_all();
    if (!streamThread)
        return;
    // Terminating a thread inside gRPC can leave its locks held; every wait
    // of the stream thread ends on the stop, so the wait goes on.
    if (!streamThread->wait(streamStopWaitMs)) {
        qWarning() << "[GrpcTagProtocol] Stream thread did not finish in time, terminating";
        streamThread->wait();
    }
    {
        std::lock_guard<std::mutex> lock(stream->waitMutex);
    }
    delete streamThread;
    streamThread = nullptr;
}

bool GrpcTagProtocol::streamPause(int ms)
{
    std::unique_lock<std::mutex> lock(stream->waitMutex);
    stream->wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return streamStop.load(); });
    return !streamStop;
}

void GrpcTagProtocol::handOver(std::vector<DataObject>&& rows)
{
    {
        std::unique_lock<std::mutex> lock(stream->waitMutex);
        // Backpressure: a GUI thread that falls behind slows the server
        // through flow control instead of queueing without bound.
        stream->wake.wait(lock, [this] { return streamStop || stream->pending < maxPendingUpdates; });
        if (streamStop)
            return;
        ++stream->pending;
        stream->handedOver.push_back(std::move(rows));
        if (stream->takePosted)
            return;
        stream->takePosted = true;
    }
    // The batches travel under the lock, not in the posted call.
    QMetaObject::invokeMethod(this, "takeHandedOver", Qt::QueuedConnection);
}

std::vector<DataObject> GrpcTagProtocol::spareRows()
{
    // A burst leaves more spare batches than a steady stream needs; the
    // surplus is freed here, outside the lock.
    constexpr size_t keptSpares = 2;
    std::vector<std::vector<DataObject>> surplus;
    std::vector<DataObject> rows;
    std::lock_guard<std::mutex> lock(stream->waitMutex);
    if (stream->spare.empty())
        return rows;
    rows = std::move(stream->spare.back());
    stream->spare.pop_back();
    while (stream->spare.size() > keptSpares) {
        surplus.push_back(std::move(stream->spare.back()));
        stream->spare.pop_back();
    }
    return rows;
}

void GrpcTagProtocol::takeHandedOver()
{
    {
        std::lock_guard<std::mutex> lock(stream->waitMutex);
        for (std::vector<DataObject>& rows : stream->handedOver)
            stream->queued.push_back(std::move(rows));
        stream->handedOver.clear();
        stream->takePosted = false;
    }
    if (!stream->sliceScheduled)
        applySlice();
}

// Applies up to rowsPerTurn queued rows, in order, and comes back in a later
// turn of the event loop for the rest.
void GrpcTagProtocol::applySlice()
{
    stream->sliceScheduled = false;
    size_t budget = rowsPerTurn;
    while (budget > 0 && !stream->queued.empty()) {
        std::vector<DataObject>& batch = stream->queued.front();
        const size_t n = std::min(budget, batch.size() - stream->queuedApplied);
        if (dataInterface && n > 0)
            dataInterface->swapInUpdates(batch.data() + stream->queuedApplied, int(n));
        stream->queuedApplied += n;
        budget -= n;
        if (stream->queuedApplied < batch.size())
            break;
        {
            // The former texts go back to the stream thread, which reuses
            // or frees them: the GUI thread frees nothing of a batch.
            std::lock_guard<std::mutex> lock(stream->waitMutex);
            stream->spare.push_back(std::move(batch));
            --stream->pending;
        }
        stream->wake.notify_all();
        stream->queued.pop_front();
        stream->queuedApplied = 0;
    }
    if (!stream->queued.empty()) {
        stream->sliceScheduled = true;
        QMetaObject::invokeMethod(this, [this] { applySlice(); }, Qt::QueuedConnection);
    }
}

int GrpcTagProtocol::pendingUpdates() const
{
    std::lock_guard<std::mutex> lock(stream->waitMutex);
    return stream->pending;
}

void GrpcTagProtocol::streamLoop()
{
    qDebug() << "[GrpcTagProtocol] Starting tags subscription stream";
    // The stubs stay until this thread has finished.
    proto::TagSyncService::Stub* stub = connection->tagSyncStub.get();
    while (!streamStop) {
        grpc::ClientContext context;
        {
            std::lock_guard<std::mutex> lock(stream->contextMutex);
            if (streamStop)
                break;
            stream->context = &context;
        }
        proto::SubscribeTagsRequest request;
        request.set_send_initial_values(true);
        request.set_update_interval_ms(100);
        std::unique_ptr<grpc::ClientReader<proto::TagsUpdate>> reader = stub->SubscribeTags(&context, request);
        bool delivered = false;
        bool readFailed = false;
        while (!streamStop) {
            // Each update is parsed into an arena of its own: no allocation
            // and no free per tag.
            google::protobuf::Arena arena(arenaOptions());
            auto* update = google::protobuf::Arena::CreateMessage<proto::TagsUpdate>(&arena);
            if (!reader->Read(update)) {
                readFailed = true;
                break;
            }
            delivered = true;
            std::vector<DataObject> rows = spareRows();
            GrpcTagRowWriter().writeAll(update->tags(), rows);
            handOver(std::move(rows));
        }
        const grpc::Status status = readFailed && !streamStop ? GrpcCall::finishAfterFailedRead(*reader, context)
                                                              : reader->Finish();
        {
            std::lock_guard<std::mutex> lock(stream->contextMutex);
            stream->context = nullptr;
        }
        if (streamStop)
            break;
        if (!status.ok()) {
            qDebug() << "[GrpcTagProtocol] Stream ended:" << GrpcCall::statusText(status);
            streamPause(streamRetryMs);
        } else if (!delivered) {
            // A server that closes every stream at once is not asked again
            // in a busy loop.
            streamPause(streamRetryMs);
        }
    }
    qDebug() << "[GrpcTagProtocol] Tags subscription stream stopped";
    // Released here and taken by the stop after its wait, so everything this
    // thread did is ordered before the stubs are released.
    std::lock_guard<std::mutex> lock(stream->waitMutex);
    stream->spare.clear();
}

void GrpcTagProtocol::processTagsUpdate(QList<DataObject> tags)
{
    if (!dataInterface)
        return;
    dataInterface->applyUpdates(tags);
}
