#pragma once

// Server end of the debugger's remote calls: holds callables under context and
// method names and answers every request of every connection it accepts, over
// TCP or an in-process memory channel.

#include "RpcFrame.h"
#include "SocketFrameSettings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

class LogContext;

namespace Velmar {
class SocketFrameService;
}

// Takes the call's arguments and fills its results.
using RpcMethod = std::function<void(const RpcValues &arguments, RpcValues &results)>;

// Settings of both ends of a remote-call connection.
Velmar::SocketFrameSettings rpcConnectionSettings();

class RpcService : public Velmar::SocketFrameSettings
{
public:
    // The log context is not owned; null logs nothing.
    explicit RpcService(LogContext *log = nullptr);
    ~RpcService();
    RpcService(const RpcService &) = delete;
    RpcService &operator=(const RpcService &) = delete;

    // Starts accepting TCP connections; port 0 picks a free one (see listeningPort).
    // Only this machine can connect unless another address ("*" for all) is given:
    // a connected client runs code without a login.
    void listenTcp(std::uint16_t port, const std::string &address = "127.0.0.1");
    // Starts accepting in-process connections under a memory-channel name; false
    // when another listener holds the name.
    bool listenMemory(const std::string &name);
    // TCP port listened on, waiting up to waitMs for the service to bind it;
    // 0 without a TCP service or when binding failed.
    std::uint16_t listeningPort(std::int64_t waitMs = 0);

    // Replaces a callable stored under the same pair.
    void registerMethod(const std::string &context, const std::string &method, RpcMethod callable);
    std::size_t connectionCount();

    // Fills the answer to one request; called on the connection's worker thread.
    bool processCall(RpcFrame &received, RpcFrame &reply);

private:
    bool findMethod(const std::string &context, const std::string &method, bool &contextKnown,
                    RpcMethod &callable);

    LogContext *m_log;
    std::unique_ptr<Velmar::SocketFrameService> m_service;
    // Registrations may come while connections are served.
    std::shared_mutex m_methodsLock;
    std::map<std::string, std::map<std::string, RpcMethod>> m_methods;
};

// What the frame pump of a service connection calls: the answer to a request,
// and a line that went (nothing to do: the service removes the connection).
bool rpcDeliver(RpcService &owner, RpcFrame &received, RpcFrame &reply);
void rpcLineLost(RpcService &owner);
