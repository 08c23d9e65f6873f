#pragma once

// The gRPC side of GrpcTagProtocol; included only by its own sources.

#include "GrpcTagProtocol.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"
#include "LIBS/idl/Generated/protocol_mgmt.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

struct GrpcTagProtocol::Connection
{
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<velmar::scadaserver::proto::TagSyncService::Stub> tagSyncStub;
    std::unique_ptr<velmar::scadaserver::proto::VelmarManagerService::Stub> managerStub;
    std::unique_ptr<velmar::protocol::proto::ProtocolService::Stub> protocolStub;
    std::unique_ptr<velmar::protocol::proto::InterfaceService::Stub> interfaceStub;
    std::unique_ptr<velmar::protocol::proto::DeviceService::Stub> deviceStub;
};

// State shared by the stream thread and the GUI thread.
struct GrpcTagProtocol::Stream
{
    // Guards `context`: published, cleared and cancelled under it, so a
    // cancel never reaches a context the stream thread has ended.
    std::mutex contextMutex;
    grpc::ClientContext* context = nullptr;

    // Hand-over backpressure and the interruptible pauses.
    std::mutex waitMutex;
    std::condition_variable wake;
    int pending = 0;
};

// Rows of streamed or read tags, in order, as the receiver takes them.
QList<DataObject> grpcTagRows(const google::protobuf::RepeatedPtrField<velmar::scadaserver::proto::TagValue>& tags,
                              const GrpcTagProtocol& source);

namespace GrpcCall {

inline void setDeadline(grpc::ClientContext& context, int seconds)
{
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
}

inline QString statusText(const grpc::Status& status)
{
    return QString::fromStdString(status.error_message());
}

} // namespace GrpcCall
