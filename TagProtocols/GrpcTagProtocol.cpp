#include "GrpcTagProtocolPrivate.h"

#include "DataObject.h"
#include "ScriptVariantConv.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <ctime>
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

constexpr int finishGraceMs = 500;

// An update that does not parse fails only the read, and Finish then waits
// for a server that goes on streaming; a read that failed because the server
// ended the call finishes at once with the server's status. So the call is
// cancelled only when Finish has not returned within a short grace: a
// cancel before Finish would turn a server's OK into CANCELLED.
grpc::Status finishAfterFailedRead(grpc::ClientReader<proto::TagsUpdate>& reader, grpc::ClientContext& context)
{
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(doneMutex);
        if (!doneWake.wait_for(lock, std::chrono::milliseconds(finishGraceMs), [&] { return done; }))
            context.TryCancel();
    });
    const grpc::Status status = reader.Finish();
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
    }
    doneWake.notify_all();
    guard.join();
    return status;
}

// Process-wide: the first conversions are logged once for all instances.
std::atomic<int> loggedConversions{0};

DataObject toDataObject(const proto::TagValue& tag, const GrpcTagProtocol& source)
{
    DataObject row;
    row.unique = tag.unique();
    row.address = tag.address();
    row.value = QVariant(QString::fromStdString(protoTagValueText(tag)));
    row.quality = source.qualityText(tag.quality());
    row.type = GrpcTagProtocol::typeName(tag.type());
    if (loggedConversions.load(std::memory_order_relaxed) < 20) {
        loggedConversions.fetch_add(1, std::memory_order_relaxed);
        qDebug().nospace() << "[GrpcTagProtocol] unique=" << tag.unique() << " ts_us=" << tag.timestamp_us();
    }
    row.time = GrpcTagProtocol::timeText(tag.timestamp_us());
    return row;
}

} // namespace

QList<DataObject> grpcTagRows(const google::protobuf::RepeatedPtrField<proto::TagValue>& tags,
                              const GrpcTagProtocol& source)
{
    // localtime_r reads the zone only once; a zone changed meanwhile is taken
    // once per batch instead of once per tag.
    tzset();
    QList<DataObject> rows;
    rows.reserve(tags.size());
    for (const proto::TagValue& tag : tags)
        rows.append(toDataObject(tag, source));
    return rows;
}

GrpcTagProtocol::GrpcTagProtocol(QObject* parent)
    : TagProtocolBase(parent), stream(std::make_unique<Stream>())
{
    const std::pair<int, const char*> names[] = {
        {0, "BAD"}, {64, "UNCERTAIN"}, {192, "GOOD"}, {4, "CONFIG_ERROR"}, {8, "NOT_CONNECTED"},
        {12, "DEVICE_FAILURE"}, {16, "SENSOR_FAILURE"}, {20, "LAST_KNOWN"}, {24, "COMM_FAILURE"},
        {28, "OUT_OF_SERVICE"}, {32, "WAITING_INIT"}, {68, "LAST_USABLE"}, {80, "SENSOR_CAL"},
        {84, "EGU_EXCEEDED"}, {88, "SUB_NORMAL"}, {216, "LOCAL_OVERRIDE"}, {256, "MANUAL_BAD"},
        {448, "MANUAL_GOOD"}, {512, "OVERFLOW"}, {1024, "NON_TOPICAL"}, {2048, "PERSISTENT_WAIT"}};
    for (const auto& name : names)
        qualityNames.insert(name.first, QString::fromLatin1(name.second));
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

QString GrpcTagProtocol::qualityText(int quality) const
{
    const int code = quality & 0x1FFF;
    const auto found = qualityNames.constFind(code);
    QString text = found != qualityNames.constEnd() ? found.value() : QString::number(code);
    const bool ok = quality & 0x2000;
    const bool fail = quality & 0x4000;
    if (ok && fail)
        text += QLatin1String("|TELECONTROL_BUSY");
    else if (fail)
        text += QLatin1String("|TELECONTROL_FAIL");
    else if (ok)
        text += QLatin1String("|TELECONTROL_OK");
    return text;
}

QString GrpcTagProtocol::typeName(int type)
{
    static const QString names[] = {"unknown", "bool",   "int8",   "uint8",   "int16",   "uint16", "int32",
                                        "uint32",  "int64",  "uint64", "float32", "float64", "string"};
    if (type < 0 || type >= int(sizeof(names) / sizeof(names[0])))
        return QStringLiteral("unknown");
    return names[type];
}

QString GrpcTagProtocol::timeText(qint64 timestampUs)
{
    // Integer division goes towards zero, as the server's clock text does.
    const qint64 ms = timestampUs / 1000;
    qint64 secs = ms / 1000;
    int milli = int(ms % 1000);
    if (milli < 0) { milli += 1000; --secs; }
    const time_t t = time_t(secs);
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    QChar out[23];
    auto put = [&](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            out[at + i] = QChar(ushort('0' + value % 10));
    };
    put(0, tm.tm_year + 1900, 4); out[4] = QLatin1Char('-'); put(5, tm.tm_mon + 1, 2); out[7] = QLatin1Char('-');
    put(8, tm.tm_mday, 2); out[10] = QLatin1Char(' '); put(11, tm.tm_hour, 2); out[13] = QLatin1Char(':');
    put(14, tm.tm_min, 2); out[16] = QLatin1Char(':'); put(17, tm.tm_sec, 2); out[19] = QLatin1Char('.');
    put(20, milli, 3);
    return QString(out, 23);
}

bool GrpcTagProtocol::convertUpdateBytes(const QByteArray& bytes, QList<DataObject>& out) const
{
    proto::TagsUpdate update;
    if (!update.ParseFromArray(bytes.constData(), bytes.size()))
        return false;
    out = grpcTagRows(update.tags(), *this);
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
    connection = std::move(next);
}

void GrpcTagProtocol::releaseConnection()
{
    if (!connection)
        return;
    connection->tagSyncStub.reset();
    connection->managerStub.reset();
    connection->protocolStub.reset();
    connection->interfaceStub.reset();
    connection->deviceStub.reset();
    connection.reset();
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

void GrpcTagProtocol::handOver(QList<DataObject>&& rows)
{
    {
        std::unique_lock<std::mutex> lock(stream->waitMutex);
        // Backpressure: a GUI thread that falls behind slows the server
        // through flow control instead of queueing without bound.
        stream->wake.wait(lock, [this] { return streamStop || stream->pending < maxPendingUpdates; });
        if (streamStop)
            return;
        ++stream->pending;
    }
    QMetaObject::invokeMethod(
        this,
        [this, rows = std::move(rows)]() {
            processTagsUpdate(rows);
            {
                std::lock_guard<std::mutex> lock(stream->waitMutex);
                --stream->pending;
            }
            stream->wake.notify_all();
        },
        Qt::QueuedConnection);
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
        proto::TagsUpdate update;
        bool delivered = false;
        bool readFailed = false;
        while (!streamStop) {
            if (!reader->Read(&update)) {
                readFailed = true;
                break;
            }
            delivered = true;
            handOver(grpcTagRows(update.tags(), *this));
        }
        const grpc::Status status = readFailed && !streamStop ? finishAfterFailedRead(*reader, context)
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
}

void GrpcTagProtocol::processTagsUpdate(QList<DataObject> tags)
{
    if (!dataInterface)
        return;
    dataInterface->applyUpdates(tags);
}
