#include "GrpcMessageProtocol.h"

#include "GrpcTagProtocolPrivate.h"

#include "DataObject.h"
#include "LIBS/idl/Generated/messages.grpc.pb.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace mproto = velmar::messages::proto;

namespace {

const char clientName[] = "qel-cfg-diag";

// Local "dd.MM.yyyy hh:mm:ss.zzz" of a time in microseconds (milliseconds
// taken toward zero). Local time changes only at whole seconds, so the
// text up to the seconds is kept for the next message of the same second:
// a conversion costs a zone look-up, and a flush shows thousands.
class TimeTexts
{
public:
    QString text(qint64 timeUs)
    {
        const qint64 ms = timeUs / 1000;
        const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (!known || second != cachedSecond) {
            known = true;
            cachedSecond = second;
            cachedText = QDateTime::fromMSecsSinceEpoch(second * 1000)
                             .toLocalTime()
                             .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss."));
        }
        const int milli = int(ms - second * 1000);
        return cachedText + QString::number(milli).rightJustified(3, QLatin1Char('0'));
    }

private:
    bool known = false;
    qint64 cachedSecond = 0;
    QString cachedText;
};

QString scalarText(const velmar::scadaserver::proto::ScalarValue& value)
{
    using Scalar = velmar::scadaserver::proto::ScalarValue;
    switch (value.value_case()) {
    case Scalar::kF:
        return QString::number(value.f(), 'g', 6);
    case Scalar::kI:
        return QString::number(qint64(value.i()));
    case Scalar::kS:
        return QString::fromStdString(value.s());
    default:
        return QString();
    }
}

QString contextText(const mproto::MessageItem& message)
{
    QStringList parts;
    for (const mproto::ContextValue& entry : message.context())
        parts << QString::fromStdString(entry.name()) + QStringLiteral(" = ") + scalarText(entry.value());
    return parts.join(QStringLiteral(", "));
}

} // namespace

struct GrpcMessageProtocol::Private
{
    // Guards pending, states and context; never held together with the
    // rows' lock.
    std::mutex mutex;
    std::map<int, mproto::MessageItem> pending;
    std::map<int, int> states;
    grpc::ClientContext* context = nullptr;

    // Set before the stream thread starts, dropped after it has ended.
    std::shared_ptr<grpc::Channel> channel;
    // Counts disconnects: a connected state posted before one is stale.
    std::atomic<quint64> session{0};

    // The retry pause, which a stop ends.
    std::mutex pauseMutex;
    std::condition_variable wake;

    // Stream thread only: the current call's snapshot.
    quint64 snapshotCount = 0;
    bool collecting = false;
    std::map<int, int> fresh;

    void beginCall()
    {
        snapshotCount = 0;
        collecting = false;
        fresh.clear();
    }

    void startCollecting()
    {
        collecting = true;
        fresh.clear();
    }

    // Takes the message out of the event: the read into the event reuses
    // what the pending entry held.
    void store(mproto::MessageEvent& event)
    {
        mproto::MessageItem* message = event.mutable_message();
        const int uid = message->uid();
        const int state = message->state();
        std::lock_guard<std::mutex> lock(mutex);
        pending[uid].Swap(message);
        states[uid] = state;
        if (collecting)
            fresh[uid] = state;
    }

    // Applies one event; the status text it gives, or an empty one.
    QString apply(mproto::MessageEvent& event)
    {
        switch (event.kind()) {
        case mproto::SNAPSHOT:
            if (!collecting)
                startCollecting();
            // Without a message there is nothing to count or keep: an empty
            // item would be acknowledged as a message 0 that does not exist.
            if (!event.has_message())
                return QString();
            ++snapshotCount;
            store(event);
            return QString();
        case mproto::SNAPSHOT_END: {
            const QString text = QStringLiteral("[GrpcMessageProtocol] снимок: %1 сообщений, seq=%2")
                                     .arg(qulonglong(snapshotCount))
                                     .arg(qulonglong(event.seq()));
            snapshotCount = 0;
            if (collecting) {
                // The snapshot is complete: messages gone from the server are
                // no longer acknowledged.
                std::map<int, int> replaced;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    replaced.swap(states);
                    states.swap(fresh);
                }
                collecting = false;
            }
            return text;
        }
        case mproto::GAP:
            startCollecting();
            return QStringLiteral("[GrpcMessageProtocol] GAP: потеряно %1 переходов, будет снимок")
                .arg(qulonglong(event.skipped()));
        default:
            if (event.has_message())
                store(event);
            return QString();
        }
    }
};

GrpcMessageProtocol::GrpcMessageProtocol(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    flushTimer = new QTimer(this);
    flushTimer->setInterval(flushIntervalMs);
    connect(flushTimer, &QTimer::timeout, this, &GrpcMessageProtocol::flushChanges);
}

GrpcMessageProtocol::~GrpcMessageProtocol()
{
    disconnectSockets();
}

void GrpcMessageProtocol::setDataInterface(DataInterface* receiver)
{
    dataInterface = receiver;
}

QString GrpcMessageProtocol::stateName(int state)
{
    switch (state) {
    case mproto::ACTIVE:
        return QStringLiteral("Active");
    case mproto::ACTIVE_ACKNOWLEDGE:
        return QStringLiteral("ActiveAcknowledge");
    case mproto::INACTIVE:
        return QStringLiteral("Inactive");
    case mproto::INACTIVE_ACKNOWLEDGE:
        return QStringLiteral("InactiveAcknowledge");
    default:
        return QString::number(state);
    }
}

bool GrpcMessageProtocol::applyEventBytes(const QByteArray& bytes)
{
    mproto::MessageEvent event;
    if (!event.ParseFromArray(bytes.constData(), bytes.size()))
        return false;
    d->apply(event);
    return true;
}

void GrpcMessageProtocol::connectSocket(QString ip)
{
    disconnectSockets();
    active = true;
    host = ip;
    const QString target = GrpcTagProtocol::target(host, port);
    if (target != statesTarget) {
        // States learnt from another server must not be acknowledged here.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pending.clear();
        d->states.clear();
        statesTarget = target;
    }
    qDebug().noquote() << "[GrpcMessageProtocol] Connecting to" << target;

    grpc::ChannelArguments args;
    // Calls on this channel are retried every second: a server back after a
    // restart is reached on the next retry, not after a long back-off.
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, retryPauseMs);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, retryPauseMs);
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    d->channel = grpc::CreateCustomChannel(target.toStdString(), grpc::InsecureChannelCredentials(), args);

    stopFlag = false;
    streamThread = QThread::create([this] {
        subscriptionLoop();
        // Released last and taken by the stop after its wait, so everything
        // this thread did is ordered before the channel is dropped, also
        // for a checker that does not see into QThread::wait.
        std::lock_guard<std::mutex> lock(d->pauseMutex);
    });
    streamThread->start(QThread::InheritPriority);
    flushTimer->start();
}

void GrpcMessageProtocol::disconnectSockets()
{
    active = false;
    stopFlag = true;
    ++d->session;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->context)
            d->context->TryCancel();
    }
    {
        // Taken so that a pause between its test and its sleep gets the wake.
        std::lock_guard<std::mutex> lock(d->pauseMutex);
    }
    d->wake.notify_all();
    if (streamThread) {
        if (!streamThread->wait(stopWaitMs)) {
            // Every wait of the stream thread ends on the stop; a thread
            // ended by force could leave gRPC's locks held.
            qWarning().noquote() << "[GrpcMessageProtocol] stream thread has not ended after"
                                 << stopWaitMs << "ms, still waiting";
            streamThread->wait();
        }
        {
            std::lock_guard<std::mutex> lock(d->pauseMutex);
        }
        delete streamThread;
        streamThread = nullptr;
    }
    d->channel.reset();
    flushTimer->stop();
    if (connected.exchange(false))
        emit connectionState(false);
}

void GrpcMessageProtocol::postConnectionState(bool state, quint64 session)
{
    QMetaObject::invokeMethod(
        this,
        [this, state, session] {
            // A disconnect in between has already reported the end.
            if (state && session != d->session)
                return;
            emit connectionState(state);
        },
        Qt::QueuedConnection);
}

void GrpcMessageProtocol::postStreamEvent(const QString& text)
{
    QMetaObject::invokeMethod(this, "streamEvent", Qt::QueuedConnection, Q_ARG(QString, text));
}

void GrpcMessageProtocol::subscriptionLoop()
{
    const std::shared_ptr<grpc::Channel> channel = d->channel;
    const quint64 session = d->session;
    while (!stopFlag) {
        std::unique_ptr<mproto::MessageService::Stub> stub = mproto::MessageService::NewStub(channel);
        grpc::ClientContext context;
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            if (stopFlag)
                break;
            d->context = &context;
        }
        mproto::SubscribeRequest request;
        request.set_client_name(clientName);
        request.set_only_archived(false);
        d->beginCall();
        std::unique_ptr<grpc::ClientReader<mproto::MessageEvent>> reader = stub->Subscribe(&context, request);
        mproto::MessageEvent event;
        bool first = true;
        bool readFailed = false;
        while (!stopFlag) {
            if (!reader->Read(&event)) {
                readFailed = true;
                break;
            }
            if (first) {
                first = false;
                connected = true;
                postConnectionState(true, session);
            }
            const QString text = d->apply(event);
            if (!text.isEmpty()) {
                qDebug().noquote() << text;
                postStreamEvent(text);
            }
        }
        grpc::Status status;
        if (readFailed && !stopFlag) {
            status = GrpcCall::finishAfterFailedRead(*reader, context);
        } else {
            // Ended by a stop: a server that goes on streaming is not waited for.
            {
                std::lock_guard<std::mutex> lock(d->mutex);
                context.TryCancel();
            }
            status = reader->Finish();
        }
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->context = nullptr;
        }
        if (connected.exchange(false))
            postConnectionState(false, session);
        if (stopFlag)
            break;
        const QString reason = status.error_code() == grpc::StatusCode::UNIMPLEMENTED
            ? QStringLiteral("(UNIMPLEMENTED: по адресу нет MessageService, нужен gateway/message_m новой сборки)")
            : GrpcCall::statusText(status);
        qDebug().noquote() << QStringLiteral("[GrpcMessageProtocol] стрим прерван: grpc %1 %2 - переподключение")
                                  .arg(int(status.error_code()))
                                  .arg(reason);
        std::unique_lock<std::mutex> lock(d->pauseMutex);
        d->wake.wait_for(lock, std::chrono::milliseconds(retryPauseMs), [this] { return stopFlag.load(); });
    }
}

void GrpcMessageProtocol::flushChanges()
{
    if (!dataInterface)
        return;
    std::map<int, mproto::MessageItem> taken;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        taken.swap(d->pending);
    }
    if (taken.empty())
        return;
    // The texts are made before the rows' lock is taken, and the rows'
    // former texts are freed after it is released.
    struct Shown
    {
        int uid;
        QString time;
        QString quality;
        QVariant value;
    };
    std::vector<Shown> shown;
    shown.reserve(taken.size());
    TimeTexts times;
    for (const auto& entry : taken) {
        const mproto::MessageItem& message = entry.second;
        shown.push_back({message.uid(), times.text(message.time_us()), stateName(message.state()),
                         QVariant(contextText(message))});
    }
    QMutexLocker lock(&dataInterface->mutex);
    for (Shown& next : shown) {
        const auto found = dataInterface->rowByUnique.constFind(next.uid);
        if (found == dataInterface->rowByUnique.constEnd())
            continue;
        const int position = found.value();
        if (position < 0 || position >= dataInterface->rows.size())
            continue;
        DataObject& row = dataInterface->rows[position];
        row.time.swap(next.time);
        row.quality.swap(next.quality);
        row.value.swap(next.value);
        if (row.owner)
            row.owner->dataChanged(row);
    }
    lock.unlock();
}

void GrpcMessageProtocol::ackAll()
{
    if (!d->channel) {
        emit streamEvent(QStringLiteral("Квитирование: нет соединения"));
        return;
    }
    mproto::SendMessagesRequest request;
    request.set_client_name(clientName);
    const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const auto& entry : d->states) {
            if (entry.second != mproto::ACTIVE && entry.second != mproto::INACTIVE)
                continue;
            mproto::MessageItem* item = request.add_messages();
            item->set_uid(entry.first);
            item->set_state(entry.second == mproto::ACTIVE ? mproto::ACTIVE_ACKNOWLEDGE
                                                           : mproto::INACTIVE_ACKNOWLEDGE);
            item->set_time_us(nowUs);
            item->set_src_time_us(0);
        }
    }
    if (request.messages_size() == 0) {
        emit streamEvent(QStringLiteral("Квитирование: неквитированных сообщений нет"));
        return;
    }
    const std::unique_ptr<mproto::MessageService::Stub> stub = mproto::MessageService::NewStub(d->channel);
    mproto::SendMessagesResponse response;
    const grpc::Status status =
        GrpcCall::unary(*stub, &mproto::MessageService::Stub::SendMessages, request, response, ackDeadlineS);
    const QString text = status.ok()
        ? QStringLiteral("Квитирование: отправлено %1, принято %2, отклонено %3")
              .arg(request.messages_size())
              .arg(response.accepted())
              .arg(response.rejected())
        : QStringLiteral("Квитирование: ошибка gRPC %1 (%2)").arg(int(status.error_code())).arg(GrpcCall::statusText(status));
    qDebug().noquote() << "[GrpcMessageProtocol]" << text;
    emit streamEvent(text);
}
