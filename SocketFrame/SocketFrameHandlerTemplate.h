#pragma once

// Binds a frame handler to one frame type T: decoding and reply frames are
// default-constructed T, and received frames arrive at onMessage.

#include "SocketFrameHandler.h"

namespace Velmar {

template <typename T>
class SocketFrameHandlerTemplate : public SocketFrameHandler
{
public:
    explicit SocketFrameHandlerTemplate(SocketFrameSettings *settings)
        : SocketFrameHandler(settings)
    {
    }

    ~SocketFrameHandlerTemplate() override
    {
        // The thread must end before the derived parts it calls go away.
        stopThread();
    }

    SocketFrame *createFrame(bool) override { return new T(); }

    bool processFrame(SocketFrame *received, SocketFrame *reply) override
    {
        return onMessage(*static_cast<T *>(received), *static_cast<T *>(reply));
    }

    // True when the reply is to be sent.
    virtual bool onMessage(T &received, T &reply) { return false; }
};

} // namespace Velmar
