#pragma once

// Client end of the debugger's remote calls: groups calls to one context into a
// request, sends it and hands each answer's results to the handler of its call
// on the connection's worker thread.

#include "RpcFrame.h"
#include "SocketFrameSettings.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class LogContext;

namespace Velmar {
class SocketFrameHandler;
}

// Gets the call's results, on the connection's worker thread. An empty list
// also comes once for every call whose answer can no longer arrive: on the
// worker thread when the connection is lost, on the caller's thread when a
// connect replaces it or disconnect closes it. Ending the worker from another
// thread waits for a handler that is running to return.
using RpcResultHandler = std::function<void(const RpcValues &results)>;

class RpcServiceClient : public Velmar::SocketFrameSettings
{
public:
    // The log context is not owned; null logs nothing.
    explicit RpcServiceClient(LogContext *log = nullptr);
    ~RpcServiceClient();
    RpcServiceClient(const RpcServiceClient &) = delete;
    RpcServiceClient &operator=(const RpcServiceClient &) = delete;

    // Does nothing when host and port are those of the last TCP connect.
    void connectTcp(const std::string &host, std::uint16_t port);
    void connectMemory(const std::string &name);
    bool isConnected() const;
    // Waits up to waitMs for the connection; true when connected.
    bool waitConnected(std::int64_t waitMs) const;
    // Ends the connection; a later connect to the same peer connects again.
    void disconnect();

    // Opens a new group of calls to a context; addCall appends to it.
    void beginCall(const std::string &context);
    void addCall(const std::string &method, const RpcValues &arguments, RpcResultHandler handler);
    // Sends the open group as one request; false (and the group dropped) when
    // not connected.
    bool send();

    // Dispatches one answer to its group's handlers; called on the worker thread.
    bool calling(RpcFrame &received);

    // Fails every pending call; called on the worker thread when the peer is gone.
    void connectionLost();

    // Groups sent and not yet answered.
    std::size_t pendingCount() const;
    // Id the next request gets.
    std::uint64_t nextCallId() const;

private:
    struct PendingCall
    {
        std::string method;
        RpcValues arguments; // moved into the request when it is sent
        RpcResultHandler handler;
    };
    struct PendingCallGroup
    {
        std::string context;
        std::uint64_t callId = 0;
        std::deque<PendingCall> calls;
    };

    void replaceHandler(Velmar::SocketFrameHandler *handler);
    void connectionChanged(bool connected);
    // Calls every pending handler once with an empty list, outside the lock.
    void failPending();

    LogContext *m_log;
    std::unique_ptr<Velmar::SocketFrameHandler> m_handler;
    std::string m_host;
    std::uint16_t m_port = 0;
    std::unique_ptr<PendingCallGroup> m_current;

    mutable std::mutex m_pendingLock;
    std::deque<PendingCallGroup> m_pending;
    std::uint64_t m_callCounter = 0;
    // Counts lost connections, so that a send racing a loss fails instead of waiting for ever.
    std::uint64_t m_losses = 0;
};

// What the frame pump of the client's connection calls: an answer (nothing is
// sent back), and an in-process line whose listener went.
bool rpcDeliver(RpcServiceClient &owner, RpcFrame &received, RpcFrame &reply);
void rpcLineLost(RpcServiceClient &owner);
