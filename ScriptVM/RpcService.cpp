/*
 * Answers remote calls that arrive over TCP or an in-process memory channel. A listen call builds
 * the frame pump, whose connection handlers hand each received frame through rpcDeliver to
 * processCall, and that fills the reply one call at a time from the method table. Connection
 * threads read the table under a shared lock while registration takes it exclusively. The pump
 * gets this object both as its settings and as its owner, so it must end before the object does.
 */
#include "RpcService.h"

#include "LogContext.h"
#include "RpcFramePump.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

// The service's connections answer every request.
bool rpcDeliver(RpcService &owner, RpcFrame &received, RpcFrame &reply)
{
    return owner.processCall(received, reply);
}

// A server connection whose peer went is removed by the service.
void rpcLineLost(RpcService &)
{
}

using RpcServicePump = Velmar::SocketFrameServiceTemplate2<RpcService, RpcFrame>;

Velmar::SocketFrameSettings rpcConnectionSettings()
{
    Velmar::SocketFrameSettings settings;
    settings.partSize = 3000;
    settings.readWhileFull = true;
    settings.handlerPause = Velmar::usecSpan(1000);
    settings.servicePause = Velmar::usecSpan(1000);
    settings.ackTimeoutMs = 10000;
    settings.ackEnabled = true;
    settings.lineTestEnabled = true;
    settings.splitLarge = true;
    settings.helloEnabled = true;
    settings.typedMessages = true;
    return settings;
}

RpcService::RpcService(LogContext *log)
    : Velmar::SocketFrameSettings(rpcConnectionSettings())
    , m_log(log)
{
}

// Ends the pump first, while the method table, its lock and the inherited settings still exist,
// because connection threads may be inside processCall.
RpcService::~RpcService()
{
    m_service.reset();
}

void RpcService::listenTcp(std::uint16_t port, const std::string &address)
{
    // The old listener has to go before the new one is constructed; resetting straight to a new
    // pump would build it while the old one still held the port.
    m_service.reset();
    m_service.reset(new RpcServicePump(this, this, port, address));
    m_service->setLogContext(m_log);
    m_service->start();
}

bool RpcService::listenMemory(const std::string &name)
{
    m_service.reset();
    // No log context for the listener: its channel would rename ours.
    m_service.reset(new RpcServicePump(this, this, name));
    // The name is already taken by another listener in this process, so the pump is dropped
    // without being started and the caller gets false.
    if (!m_service->inProcessListening()) {
        m_service.reset();
        LogLine(m_log, 3) << "RpcService: memory channel \"" << name << "\" is served by another listener.";
        return false;
    }
    m_service->setLogContext(m_log);
    m_service->start();
    return true;
}

// Polls every 2 ms until a port is known or waitMs has passed. The port is read before the
// deadline is tested, so a wait of 0 still reads it once; 0 means no listener or no port in time.
std::uint16_t RpcService::listeningPort(std::int64_t waitMs)
{
    if (!m_service)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const std::uint16_t port = m_service->listeningPort();
        if (port != 0 || std::chrono::steady_clock::now() >= deadline)
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Registering the same context and method again replaces the earlier callable. The exclusive lock
// allows this while connections are being served.
void RpcService::registerMethod(const std::string &context, const std::string &method, RpcMethod callable)
{
    std::unique_lock<std::shared_mutex> guard(m_methodsLock);
    m_methods[context][method] = std::move(callable);
}

std::size_t RpcService::connectionCount()
{
    return m_service ? m_service->workerCount() : 0;
}

// Copies the callable out so that it runs after the lock is released; a slow method then does not
// block registration, and a method may itself register others. On false, contextKnown tells an
// unknown method from an unknown context, and callable is left unchanged.
bool RpcService::findMethod(const std::string &context, const std::string &method, bool &contextKnown,
                            RpcMethod &callable)
{
    std::shared_lock<std::shared_mutex> guard(m_methodsLock);
    const auto c = m_methods.find(context);
    contextKnown = c != m_methods.end();
    if (!contextKnown)
        return false;
    const auto m = c->second.find(method);
    if (m == c->second.end())
        return false;
    callable = m->second;
    return true;
}

bool RpcService::processCall(RpcFrame &received, RpcFrame &reply)
{
    reply.callId = received.callId;
    reply.contextName = received.contextName;
    reply.contextStatus = 0;
    // Resizing keeps elements that are already there, so name, status and values are all set anew
    // below, lest an earlier answer show through.
    reply.calls.resize(received.calls.size());
    for (std::size_t i = 0; i < received.calls.size(); ++i) {
        RpcCall &out = reply.calls[i];
        out.methodName = received.calls[i].methodName;
        out.status = RpcCall::StatusAnswered;
        out.values.clear();
    }
    bool contextKnown = false;
    RpcMethod callable;
    // Asked only for contextKnown: the empty method name and the result do not matter, and
    // callable is cleared again before each real lookup.
    findMethod(received.contextName, std::string(), contextKnown, callable);
    if (!contextKnown) {
        reply.contextStatus = RpcCall::StatusUnknownContext;
        for (RpcCall &out : reply.calls)
            out.status = RpcCall::StatusUnknownContext;
        return true;
    }
    for (std::size_t i = 0; i < received.calls.size(); ++i) {
        RpcCall &out = reply.calls[i];
        callable = nullptr;
        // An unknown method marks just its own call; the remaining calls of the request still run,
        // in order.
        if (!findMethod(received.contextName, out.methodName, contextKnown, callable)) {
            out.status = RpcCall::StatusUnknownMethod;
            continue;
        }
        // A callable that throws gets an empty answer: the request would otherwise
        // stay unanswered and the connection's input stuck on it.
        try {
            callable(received.calls[i].values, out.values);
        } catch (const std::exception &e) {
            // Drops results the callable had stored before it threw. The status stays
            // StatusAnswered, so the caller sees an answered call without values.
            out.values.clear();
            LogLine(m_log, 3) << "RpcService: " << received.contextName << "." << out.methodName
                              << "() failed: " << e.what();
        } catch (...) {
            out.values.clear();
            LogLine(m_log, 3) << "RpcService: " << received.contextName << "." << out.methodName
                              << "() failed.";
        }
    }
    // Tests the exact encoded size without its 4-byte size field against 64 MiB. Emptying the
    // values keeps call id, names and statuses, so the client can still match the answer.
    if (!reply.fitsPayloadLimit()) {
        // The client would drop it as broken and wait for ever: empty answers instead.
        LogLine(m_log, 3) << "RpcService: answer to " << received.contextName << " of "
                          << static_cast<std::int64_t>(reply.encodedSize()) << " bytes is too large; sent empty.";
        for (RpcCall &out : reply.calls)
            out.values.clear();
    }
    return true;
}
