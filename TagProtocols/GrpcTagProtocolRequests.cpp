/*
 * Sends blocking gRPC requests to the runtime server, each with its own context and deadline, and
 * turns the replies into Qt values and rows. Tag writes and tag requests use the connection member
 * directly, so they belong on the GUI thread, which replaces it. The management requests first
 * take a shared copy through currentConnection and can run on other threads during a reconnect.
 * Depending on the method, a failure shows as a false or invalid-state result, an errorOccurred
 * signal or a log line. setValue sends nothing: it converts typed text to the type of the tag's
 * row.
 */
#include "GrpcTagProtocolPrivate.h"

#include "DataObject.h"
#include "ScriptVariantConv.h"

#include <QDebug>
#include <QMutexLocker>

#include <exception>

namespace proto = velmar::scadaserver::proto;
namespace pm = velmar::protocol::proto;
namespace base = velmar::proto;

namespace {

// Deadlines in seconds, the longest time a call may block its caller. This one also bounds
// requestTags, which can bring back many rows.
constexpr int writeDeadlineS = 10;
constexpr int readDeadlineS = 5;
// Kept short for the redundancy status and diagnostics, so a silent server holds their caller for
// 2 s at most.
constexpr int quickDeadlineS = 2;

// Protobuf string fields must hold UTF-8, which is what toStdString produces whatever the system
// locale.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// Reads the connection pointer without connectionMutex. That holds only on the GUI thread, the one
// that replaces and releases it; from other threads use currentConnection.
bool GrpcTagProtocol::canCall() const
{
    return connection && connected;
}

// The returned copy shares ownership, so the channel and stubs outlive a reconnect that happens
// while the caller is still waiting for a reply. Callers must test for null and use this one copy
// throughout instead of reading the member again.
std::shared_ptr<GrpcTagProtocol::Connection> GrpcTagProtocol::currentConnection() const
{
    std::lock_guard<std::mutex> lock(connectionMutex);
    // The flag may drop right after this test; the call then made on the copy reports the trouble
    // through its own status.
    return connected ? connection : nullptr;
}

// Finds the row of the tag to learn its type, then converts the text to that type. False means no
// receiver, an unknown tag, a refused text or an exception during conversion.
bool GrpcTagProtocol::setValue(int unique, const QString& text, ScriptVariant& out)
{
    DataInterface* receiver = nullptr;
    {
        // Held just long enough to copy the pointer and released before the receiver's mutex is
        // taken, so the two locks are never nested here.
        QMutexLocker lock(&mutex);
        receiver = dataInterface;
    }
    if (!receiver)
        return false;
    QString type;
    {
        QMutexLocker lock(&receiver->mutex);
        const int position = receiver->positionOf(unique);
        if (position < 0)
            return false;
        // The type name is copied out so that the conversion below runs without blocking other
        // users of the rows.
        type = receiver->rows.at(position).type;
    }
    try {
        switch (convertTypedText(type, text, out)) {
        case TypedText::Converted: return true;
        case TypedText::Refused: return false;
        // A type the converter does not handle is no error: the text goes on as a plain string
        // value.
        case TypedText::OtherType: break;
        }
        // Built aside and assigned last, so an exception from setText leaves the caller's value as
        // it was.
        ScriptVariant value;
        value.setText(utf8(text), KindString);
        out = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Ids of tags the server did not take, for the error text.
QString failedIdsText(const proto::SetTagsResponse& reply)
{
    QStringList ids;
    for (int id : reply.failed_unique_ids())
        ids << QString::number(id);
    return ids.join(QLatin1String(", "));
}

} // namespace

namespace {

// False with the reason in `error` when the server did not take every tag.
bool writeTags(proto::TagSyncService::Stub& stub, const std::vector<Velmar::TTag>& tags, bool random,
               QString& error)
{
    // Both calls take the same request and reply types, so one message is filled here and the flag
    // only picks the method.
    proto::SetTagsRequest request;
    for (const Velmar::TTag& tag : tags)
        toProtoTagValue(tag, *request.add_tags());
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, writeDeadlineS);
    proto::SetTagsResponse reply;
    const grpc::Status status = random ? stub.SetRandomTags(&context, request, &reply)
                                       : stub.SetTags(&context, request, &reply);
    // A failed status means the reply holds nothing to rely on, so the error text comes from gRPC
    // and not from the message.
    if (!status.ok()) {
        error = GrpcCall::statusText(status);
        return false;
    }
    if (reply.success() && reply.failed_unique_ids_size() == 0)
        return true;
    // A reply that says success but lists tags not written is a failure:
    // those tags keep their old values on the controller.
    error = QString::fromStdString(reply.error_message());
    // Joins the server's message and the ids. With the message "busy" and failed tags 7 and 12 the
    // text is "busy; failed ids: 7, 12"; without a message it is just "failed ids: 7, 12".
    if (reply.failed_unique_ids_size() > 0) {
        const QString ids = QStringLiteral("failed ids: ") + failedIdsText(reply);
        error = error.isEmpty() ? ids : error + QLatin1String("; ") + ids;
    }
    return false;
}

} // namespace

// Blocks the GUI thread until the server answers or 10 s pass. An empty list or a missing
// connection returns at once without a signal; a failed write is reported through errorOccurred,
// since there is no return value.
void GrpcTagProtocol::setTags(const std::vector<Velmar::TTag>& tags)
{
    if (!canCall() || !connection->tagSyncStub || tags.empty())
        return;
    QString error;
    if (writeTags(*connection->tagSyncStub, tags, false, error))
        return;
    qDebug() << "[GrpcTagProtocol] SetTags failed:" << error;
    emit errorOccurred(error);
}

// Same path and error reporting as setTags, but the batch goes out through the SetRandomTags call.
void GrpcTagProtocol::setRandomTags(const std::vector<Velmar::TTag>& tags)
{
    if (!canCall() || !connection->tagSyncStub || tags.empty())
        return;
    QString error;
    if (writeTags(*connection->tagSyncStub, tags, true, error))
        return;
    qDebug() << "[GrpcTagProtocol] SetRandomTags failed:" << error;
    emit errorOccurred(error);
}

// Fetches tags once, outside the update stream. Failures are logged and not signalled. Unlike the
// writes, an empty id list is still sent, as a request without ids.
void GrpcTagProtocol::requestTags(QList<int> uniqueIds)
{
    if (!canCall() || !connection->tagSyncStub)
        return;
    proto::GetTagsRequest request;
    for (int id : uniqueIds)
        request.add_unique_ids(id);
    request.set_include_metadata(true);
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, writeDeadlineS);
    proto::GetTagsResponse reply;
    const grpc::Status status = connection->tagSyncStub->GetTags(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] GetTags failed:" << GrpcCall::statusText(status);
        return;
    }
    if (!reply.success()) {
        qDebug() << "[GrpcTagProtocol] GetTags failed:" << QString::fromStdString(reply.error_message());
        return;
    }
    // A direct call, not a queued one: the rows have been passed to processTagsUpdate before this
    // method returns.
    processTagsUpdate(grpcTagRows(reply.tags()));
}

// True says that the call succeeded. The state in the reply is logged but not compared with the
// requested one, so a caller that needs certainty must ask getVelmarStatus.
bool GrpcTagProtocol::setVelmarState(int state)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->managerStub) {
        qDebug() << "[GrpcTagProtocol] setVelmarState failed: not connected";
        return false;
    }
    proto::SetVelmarStateRequest request;
    // The number is cast without a range check, so callers must pass a value of the ScadaStatus
    // enum.
    request.set_status(proto::ScadaStatus(state));
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, writeDeadlineS);
    proto::StatusReply reply;
    const grpc::Status status = live->managerStub->SetVelmarState(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] SetVelmarState failed:" << GrpcCall::statusText(status);
        // Emitted on the calling thread, which need not be the GUI thread; a receiver living
        // elsewhere needs a queued or automatic connection.
        emit errorOccurred(GrpcCall::statusText(status));
        return false;
    }
    qDebug() << "[GrpcTagProtocol] SetVelmarState success, new state:" << int(reply.status());
    return true;
}

// ScadaInvalide stands for both a missing connection and a failed call, so the result alone does
// not tell them apart.
int GrpcTagProtocol::getVelmarStatus()
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->managerStub)
        return proto::ScadaInvalide;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, readDeadlineS);
    proto::StatusRequest request;
    proto::StatusReply reply;
    const grpc::Status status = live->managerStub->Status(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] getVelmarStatus failed:" << GrpcCall::statusText(status);
        return proto::ScadaInvalide;
    }
    return reply.status();
}

bool GrpcTagProtocol::getProtocols(QStringList& ids)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->protocolStub)
        return false;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, readDeadlineS);
    base::Empty request;
    pm::ProtocolList reply;
    const grpc::Status status = live->protocolStub->GetProtocols(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] getProtocols failed:" << GrpcCall::statusText(status);
        return false;
    }
    // Cleared only after the call succeeded, so on failure the caller keeps its previous list.
    ids.clear();
    for (const std::string& id : reply.ids())
        ids.append(QString::fromStdString(id));
    return true;
}

// Asks for the count, then for the id and the status of each index in turn. Three interfaces take
// 1 + 3 * 2 = 7 calls, and as each has its own 5 s deadline, a stalled server can hold the caller
// for up to 35 s.
bool GrpcTagProtocol::getInterfaces(const QString& protocolId, QList<InterfaceInfo>& out)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->protocolStub || !live->interfaceStub)
        return false;
    base::StringValue countRequest;
    countRequest.set_value(utf8(protocolId));
    base::Int32Value count;
    const grpc::Status status = GrpcCall::unary(*live->protocolStub, &pm::ProtocolService::Stub::GetInterfacesCount,
                                                countRequest, count, readDeadlineS);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] getInterfaces count failed:" << GrpcCall::statusText(status);
        return false;
    }
    out.clear();
    // The count is a snapshot. An index whose id cannot be read is skipped, so the list may be
    // shorter than the count and a position in it is not the server's index.
    for (int index = 0; index < count.value(); ++index) {
        pm::IfaceIndexReq idRequest;
        idRequest.set_protocol_id(utf8(protocolId));
        idRequest.set_index(index);
        base::StringValue id;
        if (!GrpcCall::unary(*live->protocolStub, &pm::ProtocolService::Stub::GetInterfaceId, idRequest, id,
                             readDeadlineS)
                 .ok())
            continue;
        InterfaceInfo info;
        info.id = QString::fromStdString(id.value());
        base::IfaceRef ref;
        ref.set_protocol_id(utf8(protocolId));
        ref.set_iface_id(id.value());
        base::InterfaceStatus state;
        // If the status call fails the interface is still listed, with the defaults of
        // InterfaceInfo: not running, 0 devices.
        if (GrpcCall::unary(*live->interfaceStub, &pm::InterfaceService::Stub::GetStatus, ref, state,
                            readDeadlineS)
                .ok()) {
            info.running = state.is_running();
            info.deviceCount = state.device_count();
        }
        out.append(info);
    }
    return true;
}

// Works like getInterfaces one level down: the interface service gives the count and ids, the
// device service the status. Four devices take 1 + 4 * 2 = 9 calls.
bool GrpcTagProtocol::getDevices(const QString& protocolId, const QString& ifaceId, QList<DeviceInfo>& out)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->interfaceStub || !live->deviceStub)
        return false;
    base::IfaceRef countRequest;
    countRequest.set_protocol_id(utf8(protocolId));
    countRequest.set_iface_id(utf8(ifaceId));
    base::Int32Value count;
    const grpc::Status status = GrpcCall::unary(*live->interfaceStub, &pm::InterfaceService::Stub::GetDeviceCount,
                                                countRequest, count, readDeadlineS);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] getDevices count failed:" << GrpcCall::statusText(status);
        return false;
    }
    out.clear();
    for (int index = 0; index < count.value(); ++index) {
        pm::DeviceIndexReq idRequest;
        idRequest.set_protocol_id(utf8(protocolId));
        idRequest.set_iface_id(utf8(ifaceId));
        idRequest.set_index(index);
        base::StringValue id;
        if (!GrpcCall::unary(*live->interfaceStub, &pm::InterfaceService::Stub::GetDeviceId, idRequest, id,
                             readDeadlineS)
                 .ok())
            continue;
        DeviceInfo info;
        info.id = QString::fromStdString(id.value());
        base::DeviceRef ref;
        ref.set_protocol_id(utf8(protocolId));
        ref.set_iface_id(utf8(ifaceId));
        ref.set_device_id(id.value());
        base::DeviceStatus state;
        // A device whose status cannot be read stays in the list and shows as not running.
        if (GrpcCall::unary(*live->deviceStub, &pm::DeviceService::Stub::GetStatus, ref, state, readDeadlineS).ok())
            info.running = state.is_running();
        out.append(info);
    }
    return true;
}

// The reply is empty, so the gRPC status is the whole answer: true means the server accepted the
// call, not that the interface has already changed state.
bool GrpcTagProtocol::setInterfaceState(const QString& protocolId, const QString& ifaceId, bool run)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->interfaceStub)
        return false;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, readDeadlineS);
    pm::IfaceStateReq request;
    // mutable_ref creates the nested message on first use and returns the same one afterwards, so
    // both ids land in one reference.
    request.mutable_ref()->set_protocol_id(utf8(protocolId));
    request.mutable_ref()->set_iface_id(utf8(ifaceId));
    request.set_run(run);
    base::Empty reply;
    const grpc::Status status = live->interfaceStub->SetState(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] setInterfaceState failed:" << GrpcCall::statusText(status);
        return false;
    }
    return true;
}

// A device is addressed by the full path of protocol, interface and device id. As with
// setInterfaceState, the result rests on the gRPC status alone.
bool GrpcTagProtocol::setDeviceState(const QString& protocolId, const QString& ifaceId, const QString& deviceId,
                                     bool run)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->deviceStub)
        return false;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, readDeadlineS);
    pm::DeviceStateReq request;
    request.mutable_ref()->set_protocol_id(utf8(protocolId));
    request.mutable_ref()->set_iface_id(utf8(ifaceId));
    request.mutable_ref()->set_device_id(utf8(deviceId));
    request.set_run(run);
    base::Empty reply;
    const grpc::Status status = live->deviceStub->SetState(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] setDeviceState failed:" << GrpcCall::statusText(status);
        return false;
    }
    return true;
}

bool GrpcTagProtocol::getRedundanceStatus(RedundancyInfo& out)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->tagSyncStub)
        return false;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, quickDeadlineS);
    proto::RedundanceStatusRequest request;
    proto::RedundanceStatusReply reply;
    const grpc::Status status = live->tagSyncStub->GetRedundanceStatus(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] getRedundanceStatus failed:" << GrpcCall::statusText(status);
        return false;
    }
    // Written only after a successful call, so on failure the caller's structure keeps its earlier
    // values.
    out.isMaster = reply.is_master();
    out.localStatus = reply.local_status();
    out.neighborStatus = reply.neighbor_status();
    return true;
}

// Both figures are in bytes and stay untouched when the call fails, so check the result before
// using them.
bool GrpcTagProtocol::getDiagnostics(quint64& totalMemory, quint64& usedMemory)
{
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->managerStub)
        return false;
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, quickDeadlineS);
    proto::DiagnosticsRequest request;
    proto::DiagnosticsReply reply;
    const grpc::Status status = live->managerStub->GetDiagnostics(&context, request, &reply);
    if (!status.ok()) {
        qDebug() << "[GrpcTagProtocol] getDiagnostics failed:" << GrpcCall::statusText(status);
        return false;
    }
    totalMemory = reply.total_memory_bytes();
    usedMemory = reply.used_memory_bytes();
    return true;
}

// Reports the reason through the error argument and emits no signal. There are three ways to fail:
// no connection, a failed call, and a call that succeeded but whose command the server rejected.
bool GrpcTagProtocol::setRedundancyCommand(int command, QString& error)
{
    // Cleared first, so a text left from an earlier command cannot be taken for the outcome of
    // this one.
    error.clear();
    const std::shared_ptr<Connection> live = currentConnection();
    if (!live || !live->managerStub) {
        error = tr("gRPC connection is not established");
        return false;
    }
    grpc::ClientContext context;
    GrpcCall::setDeadline(context, writeDeadlineS);
    proto::RedundancyCommandRequest request;
    request.set_command(proto::RedundancyCommandRequest::Command(command));
    proto::RedundancyCommandReply reply;
    const grpc::Status status = live->managerStub->SetRedundancyCommand(&context, request, &reply);
    if (!status.ok()) {
        error = GrpcCall::statusText(status);
        qDebug() << "[GrpcTagProtocol] setRedundancyCommand failed:" << error;
        return false;
    }
    // An OK status only means that the server answered; whether it took the command is told by
    // this field.
    if (reply.accepted())
        return true;
    error = QString::fromStdString(reply.error_message());
    qDebug() << "[GrpcTagProtocol] setRedundancyCommand rejected:" << error;
    return false;
}
