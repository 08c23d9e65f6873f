/*
 * Sends frames through a service and back to count round trips. The service creates an EchoWorker
 * as handler, which turns each frame into its own reply; the client counts the replies on its
 * handler side, while the bench blocks in waitFor() until enough have come.
 */
#pragma once

// A frame service that echoes every frame and a client that counts the
// echoes, for the benches that measure framed-message throughput.

#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameService.h"
#include "TestFrame.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace benchecho {

class EchoWorker : public Velmar::SocketFrameHandlerTemplate<sftest::TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    bool onMessage(sftest::TestFrame &received, sftest::TestFrame &reply) override
    {
        reply.seq = received.seq;
        // Swapping hands the payload over without copying its bytes, so the bench measures framing
        // and transport.
        reply.payload.swap(received.payload);
        return true;
    }
};

class EchoService : public Velmar::SocketFrameService
{
public:
    using SocketFrameService::SocketFrameService;
    // Stops while this class is still whole; in the base destructor the createHandler() override
    // would be gone.
    ~EchoService() override { stop(); }
    Velmar::SocketFrameHandler *createHandler() override { return new EchoWorker(m_settings); }
};

class EchoClient : public Velmar::SocketFrameHandlerTemplate<sftest::TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    // The thread has to end before lock and cond are destroyed, since onMessage() uses both.
    ~EchoClient() override { stopThread(); }
    bool onMessage(sftest::TestFrame &, sftest::TestFrame &) override
    {
        std::lock_guard<std::mutex> g(lock);
        ++received;
        cond.notify_all();
        // No reply to an echo, or the two sides would send the same frame back and forth.
        return false;
    }
    // received is not reset, so count is the total since the client was made. Gives false when 30
    // seconds pass first.
    bool waitFor(long count)
    {
        std::unique_lock<std::mutex> g(lock);
        return cond.wait_for(g, std::chrono::seconds(30), [&] { return received >= count; });
    }
    std::mutex lock;
    std::condition_variable cond;
    long received = 0;
};

} // namespace benchecho
