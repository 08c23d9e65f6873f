#pragma once

// Frame pumps of the remote-call endpoints: a connection's handler passes each
// received frame to its owner (the service answers, the client dispatches), and
// the service makes one such handler per accepted connection.

#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameService.h"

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

    bool onMessage(T &received, T &reply) override { return rpcDeliver(*m_owner, received, reply); }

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
