#pragma once

// Frame pumps of the remote-call endpoints: a connection's handler passes each
// received frame to its owner (the service answers, the client dispatches), and
// the service makes one such handler per accepted connection.

#include "ChannelMemory.h"
#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameService.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Velmar {

template <typename Owner, typename T>
class SocketFrameHandlerTemplate2 : public SocketFrameHandlerTemplate<T>
{
public:
    SocketFrameHandlerTemplate2(SocketFrameSettings *settings, Owner *owner)
        : SocketFrameHandlerTemplate<T>(settings)
        , m_owner(owner)
    {
    }

    ~SocketFrameHandlerTemplate2() override
    {
        // The thread calls onMessage: it ends before this part goes.
        this->stopThread();
    }

    bool onMessage(T &received, T &reply) override { return rpcDeliver(*m_owner, received, reply); }

    // An in-process channel stays connected when its listener goes; a line test
    // that cannot be written is what tells. The thread ends then: the channel
    // never comes back, and retrying would only log.
    bool sendLineTest() override
    {
        const bool sent = SocketFrameHandler::sendLineTest();
        if (!sent && dynamic_cast<ChannelMemory *>(this->channel())) {
            peerGone = true;
            this->running = false;
            rpcLineLost(*m_owner);
        }
        return sent;
    }

    std::atomic<bool> peerGone{false};

private:
    Owner *m_owner; // not owned
};

template <typename Owner, typename T>
class SocketFrameServiceTemplate2 : public SocketFrameService
{
public:
    SocketFrameServiceTemplate2(Owner *owner, SocketFrameSettings *settings, std::uint16_t port,
                                const std::string &bindAddress)
        : SocketFrameService(settings, port, bindAddress)
        , m_owner(owner)
    {
    }

    SocketFrameServiceTemplate2(Owner *owner, SocketFrameSettings *settings, const std::string &memoryName)
        : SocketFrameService(settings, memoryName, nullptr)
        , m_owner(owner)
    {
    }

    ~SocketFrameServiceTemplate2() override
    {
        // Workers call into the owner: they end before this part goes.
        stop();
    }

    SocketFrameHandler *createHandler() override
    {
        return new SocketFrameHandlerTemplate2<Owner, T>(m_settings, m_owner);
    }

private:
    Owner *m_owner; // not owned
};

} // namespace Velmar
