#include "RpcServiceClient.h"

#include "AbstractChannel.h"
#include "LogContext.h"
#include "MemoryPipe.h"
#include "RpcFramePump.h"
#include "RpcService.h"

#include <boost/thread/detail/thread_interruption.hpp>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

// The client's connections never send anything back.
bool rpcDeliver(RpcServiceClient &owner, RpcFrame &received, RpcFrame &)
{
    return owner.calling(received);
}

void rpcLineLost(RpcServiceClient &owner)
{
    owner.connectionLost();
}

using RpcClientPump = Velmar::SocketFrameHandlerTemplate2<RpcServiceClient, RpcFrame>;

namespace {

constexpr std::int64_t kRpcConnectTimeoutMs = 1000;

// Handlers run with the worker's interruption held off. A stop of the worker
// (another thread replacing or destroying this client) waits for the handler
// to return and ends the thread at its next pause; an interruption taken
// inside the handler, say while it destroys another client, would be thrown
// through a destructor and end the process.
using HandlerScope = boost::this_thread::disable_interruption;

} // namespace

RpcServiceClient::RpcServiceClient(LogContext *log)
    : Velmar::SocketFrameSettings(rpcConnectionSettings())
    , m_log(log)
{
}

RpcServiceClient::~RpcServiceClient()
{
    // The worker ends before the pending list it reads goes.
    m_handler.reset();
}

void RpcServiceClient::replaceHandler(Velmar::SocketFrameHandler *handler)
{
    m_handler.reset();
    // Answers to requests of the old connection can no longer arrive.
    failPending();
    m_handler.reset(handler);
    if (!handler)
        return;
    handler->onConnectionChanged = [this](bool connected, Velmar::SocketFrameHandler *, std::uint32_t) {
        connectionChanged(connected);
    };
    handler->startThread();
}

void RpcServiceClient::connectTcp(const std::string &host, std::uint16_t port)
{
    if (m_handler && host == m_host && port == m_port)
        return;
    auto *handler = new RpcClientPump(this, this);
    handler->setLogContext(m_log);
    handler->connectClient(host, port, kRpcConnectTimeoutMs, false);
    replaceHandler(handler);
    m_host = host;
    m_port = port;
}

void RpcServiceClient::connectMemory(const std::string &name)
{
    auto *handler = new RpcClientPump(this, this);
    // The in-process channel renames its log context after the name: a child of
    // ours, so that our own context keeps its name and level.
    handler->setOwnedLogContext(m_log ? new LogContext(m_log) : nullptr);
    handler->connectMemory(name);
    replaceHandler(handler);
    m_host.clear();
    m_port = 0;
}

bool RpcServiceClient::isConnected() const
{
    const Velmar::AbstractChannel *channel = m_handler ? m_handler->channel() : nullptr;
    if (!channel || channel->state != Velmar::AbstractChannel::StateConnected)
        return false;
    // An in-process channel reads as connected for ever: its listener must still be there.
    if (static_cast<const RpcClientPump &>(*m_handler).peerGone)
        return false;
    const auto *memory = dynamic_cast<const Velmar::ChannelMemory *>(channel);
    return !memory || Velmar::memoryChannelRegistry::find(memory->name) != nullptr;
}

bool RpcServiceClient::waitConnected(std::int64_t waitMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!isConnected()) {
        if (!m_handler || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RpcServiceClient::disconnect()
{
    replaceHandler(nullptr);
    m_host.clear();
    m_port = 0;
}

void RpcServiceClient::beginCall(const std::string &context)
{
    m_current.reset(new PendingCallGroup);
    m_current->context = context;
}

void RpcServiceClient::addCall(const std::string &method, const RpcValues &arguments, RpcResultHandler handler)
{
    if (!m_current)
        return;
    m_current->calls.push_back(PendingCall{method, arguments, std::move(handler)});
}

bool RpcServiceClient::send()
{
    std::unique_ptr<PendingCallGroup> group = std::move(m_current);
    if (!group)
        return false;
    std::uint64_t losses = 0;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        losses = m_losses;
    }
    if (!isConnected())
        return false;

    auto *frame = new RpcFrame;
    frame->contextName = group->context;
    frame->calls.resize(group->calls.size());
    for (std::size_t i = 0; i < group->calls.size(); ++i) {
        RpcCall &call = frame->calls[i];
        call.methodName = group->calls[i].method;
        call.values = std::move(group->calls[i].arguments);
    }
    if (!frame->fitsPayloadLimit()) {
        LogLine(m_log, 3) << "RpcServiceClient: request to " << group->context << " of "
                          << static_cast<std::int64_t>(frame->encodedSize()) << " bytes is too large; not sent.";
        frame->release();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        // A loss between the check above and here would never fail this group.
        if (losses != m_losses) {
            frame->release();
            return false;
        }
        group->callId = m_callCounter++;
        frame->callId = group->callId;
        m_pending.push_back(std::move(*group));
    }
    m_handler->queueFrame(frame, false, true);
    return true;
}

bool RpcServiceClient::calling(RpcFrame &received)
{
    PendingCallGroup group;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        auto it = m_pending.begin();
        while (it != m_pending.end() && it->callId != received.callId)
            ++it;
        if (it == m_pending.end())
            return false;
        group = std::move(*it);
        m_pending.erase(it);
    }
    // Handlers run outside the lock: they may send the next request.
    const HandlerScope scope;
    const std::size_t n = std::min(group.calls.size(), received.calls.size());
    for (std::size_t i = 0; i < n; ++i) {
        const PendingCall &mine = group.calls[i];
        const RpcCall &answer = received.calls[i];
        if (answer.status == RpcCall::StatusUnknownContext) {
            LogLine(m_log, 3) << "Unexistent context:" << received.contextName << " in call " << mine.method;
        } else if (answer.status == RpcCall::StatusUnknownMethod) {
            LogLine(m_log, 3) << "Unexistent method:" << received.contextName << "." << mine.method << "().";
        } else if (mine.method != answer.methodName) {
            LogLine(m_log, 3) << "Method order differs in result sended:" << mine.method << ", rercieved:"
                              << answer.methodName;
        } else {
            LogLine(m_log, 7) << "RpcServiceClient::calling " << received.contextName << "." << mine.method;
            if (mine.handler)
                mine.handler(answer.values);
        }
    }
    // Calls the answer left out: their callers would wait forever.
    const RpcValues none;
    for (std::size_t i = n; i < group.calls.size(); ++i) {
        const PendingCall &mine = group.calls[i];
        LogLine(m_log, 3) << "Answer without call: " << received.contextName << "." << mine.method;
        if (mine.handler)
            mine.handler(none);
    }
    return false;
}

void RpcServiceClient::connectionChanged(bool connected)
{
    if (!connected)
        connectionLost();
}

void RpcServiceClient::connectionLost()
{
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        ++m_losses;
    }
    failPending();
}

void RpcServiceClient::failPending()
{
    std::deque<PendingCallGroup> lost;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        lost.swap(m_pending);
    }
    const HandlerScope scope;
    const RpcValues none;
    for (const PendingCallGroup &group : lost) {
        for (const PendingCall &call : group.calls) {
            if (call.handler)
                call.handler(none);
        }
    }
}

std::size_t RpcServiceClient::pendingCount() const
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_pending.size();
}

std::uint64_t RpcServiceClient::nextCallId() const
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_callCounter;
}
