#pragma once

// The gRPC side of GrpcTagProtocol and the call helpers of the library;
// included only by the library's own sources.

#include "GrpcTagProtocol.h"
#include "GrpcTagRows.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"
#include "LIBS/idl/Generated/protocol_mgmt.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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
    // Applied batches back from the GUI thread, holding the rows' former
    // texts: the stream thread writes the next batch into their storage.
    std::vector<std::vector<DataObject>> spare;
    // Batches of the stream thread not yet taken by the GUI thread, and
    // whether a call to take them is posted.
    std::vector<std::vector<DataObject>> handedOver;
    bool takePosted = false;

    // GUI thread only: batches handed over and not yet applied whole, in
    // order, and how far the first one is applied.
    std::deque<std::vector<DataObject>> queued;
    size_t queuedApplied = 0;
    bool sliceScheduled = false;
};

namespace GrpcCall {

inline void setDeadline(grpc::ClientContext& context, int seconds)
{
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
}

// One blocking unary call with its own context and deadline.
template <class Stub, class Request, class Reply>
grpc::Status unary(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                   const Request& request, Reply& reply, int seconds)
{
    grpc::ClientContext context;
    setDeadline(context, seconds);
    return (stub.*method)(&context, request, &reply);
}

// A message that does not parse fails only the read, and Finish then waits
// for a server that goes on streaming; a read that failed because the server
// ended the call finishes at once with the server's status. So the call is
// cancelled only when Finish has not returned within a short grace: a
// cancel before Finish would turn the server's status (OK, UNIMPLEMENTED)
// into CANCELLED.
template <class Message>
grpc::Status finishAfterFailedRead(grpc::ClientReader<Message>& reader, grpc::ClientContext& context)
{
    constexpr int finishGraceMs = 500;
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

inline QString statusText(const grpc::Status& status)
{
    return QString::fromStdString(status.error_message());
}

} // namespace GrpcCall
