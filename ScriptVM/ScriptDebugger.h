#pragma once

// Runs compiled scripts on a VM for a caller in another thread or process
// and reports output, variables, value stack and stop position. One class
// plays both roles of the debugger's remote calls: as server it answers
// "run" and "runStep" of each registered context, as client it calls them
// for one context and hands every answer to the result callback.

#include "ScriptVariant.h"

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LogContext;
class RpcService;
class RpcServiceClient;
class ScriptVm;

struct DebugTarget
{
    // Steps one served call may run when the target sets no budget.
    static constexpr qint64 DefaultStepBudget = 1000000;

    ScriptVm* vm = nullptr; // not owned
    std::function<void()> beforeCall;
    std::function<void()> onStart;
    std::function<void()> onFinish;
    // Steps of each served call, counted from where the call starts;
    // negative: no limit.
    qint64 stepBudget = DefaultStepBudget;
};

class ScriptDebugger
{
public:
    // output, diagnostics, external variables, internal variables, value
    // stack, stop position (-1 when the run is not paused).
    using ResultCallback = std::function<void(const std::string& output, const std::string& diagnostics,
                                              const ScriptVariant& externals, const ScriptVariant& internals,
                                              const ScriptVariant& stack, int stop)>;

    // The diagnostics of an answer that cannot be read, and the prefix of a
    // request whose values cannot be converted.
    static const char* const ServerErrorText;
    static const char* const InvalidRequestText;

    explicit ScriptDebugger(LogContext* log = nullptr);
    ~ScriptDebugger();
    ScriptDebugger(const ScriptDebugger&) = delete;
    ScriptDebugger& operator=(const ScriptDebugger&) = delete;

    // Server side. Each listen replaces the server and its connections.
    // False when another listener holds the name.
    bool listenMemory(const std::string& name);
    // Binds 127.0.0.1 unless an address is given; port 0 takes a free one.
    void listenTcp(std::uint16_t port, const std::string& address = "127.0.0.1");
    // The TCP port the server listens on, waiting up to waitMs for it to
    // bind; 0 without a TCP server.
    std::uint16_t serverPort(std::int64_t waitMs = 0) const;
    // Registers "run" and "runStep" of context with the current server; does
    // nothing without one.
    void addTarget(ScriptVm* vm, const std::string& context, const std::function<void()>& beforeCall = {},
                   const std::function<void()>& onStart = {}, const std::function<void()>& onFinish = {});
    void addTarget(const DebugTarget& target, const std::string& context);
    int serverConnectionCount() const;
    void setApplyValues(bool apply);
    // The body of both methods.
    void serverRun(const std::vector<ScriptVariant>& arguments, std::vector<ScriptVariant>& results,
                   const std::string& context, bool step);

    // Client side. Each connect replaces the client and its connection;
    // a replacement or disconnect answers every call still pending once,
    // as a server error, before it returns. Port 0 leaves the new client
    // unconnected. Called from the result callback, the old client's
    // connection stays open until the next replacement or destruction.
    void connectTcp(const std::string& context, const std::string& host, std::uint16_t port);
    void connectMemory(const std::string& context, const std::string& name);
    void disconnect();
    bool isClientConnected() const;
    void setResultCallback(const ResultCallback& callback);
    // False when the request could not be sent (no client or not connected).
    bool clientRun(const ScriptVariant& values, const ScriptVariant& breakpoints, const ScriptVariant& stepSet);
    bool clientRunStep(const ScriptVariant& values, const ScriptVariant& breakpoints, const ScriptVariant& stepSet,
                       bool stepOver);
    void clientRunProxy(const std::vector<ScriptVariant>& results, const std::string& context);

private:
    // Take the old end out under the lock and destroy it outside: its
    // threads may be in a callback that calls back into the debugger.
    std::unique_ptr<RpcService> replaceServer();
    // The ticket tells installClient whether a later replacement began meanwhile.
    std::unique_ptr<RpcServiceClient> replaceClient(std::uint64_t& ticket);
    void installClient(std::unique_ptr<RpcServiceClient> client, const std::string& context, std::uint64_t ticket);
    bool clientCall(const char* method, const ScriptVariant& values, const ScriptVariant& breakpoints,
                    const ScriptVariant& stepSet, bool stepOver);
    bool findTarget(const std::string& context, DebugTarget& target, std::shared_ptr<std::mutex>& vmLock) const;

    LogContext* m_log = nullptr; // not owned
    std::atomic<bool> m_applyValues{false};

    // Connections serve calls at once while the owner adds targets.
    mutable std::mutex m_targetLock;
    std::map<std::string, DebugTarget> m_targets;
    // One call at a time per VM, whichever connection and context it comes by.
    std::map<ScriptVm*, std::shared_ptr<std::mutex>> m_vmLocks;
    mutable std::mutex m_serverLock;
    std::unique_ptr<RpcService> m_server;

    // Calls may come from any thread; one group is built at a time.
    mutable std::mutex m_clientLock;
    std::string m_context;
    std::unique_ptr<RpcServiceClient> m_client;
    // Clients replaced from their own result callback, kept until their
    // threads can be ended from another.
    std::vector<std::unique_ptr<RpcServiceClient>> m_parked;
    std::uint64_t m_replacements = 0;

    mutable std::mutex m_callbackLock;
    ResultCallback m_callback;
};
