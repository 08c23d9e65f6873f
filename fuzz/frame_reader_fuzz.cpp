// Arbitrary bytes into the frame reading of a handler with every switch on.
// The first byte picks the byte order, typed messages and the read sizes; the
// rest arrives through an in-memory channel in chunks.

#include "FuzzHandler.h"
#include "LogContext.h"
#include "SocketFrameHandlerTemplate.h"
#include "TestFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class EchoHandler : public Velmar::SocketFrameHandlerTemplate<sftest::TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    bool onMessage(sftest::TestFrame &received, sftest::TestFrame &reply) override
    {
        reply.seq = received.seq;
        reply.payload = received.payload;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Log lines are formatted all the same but not written: stderr and crash.log stay quiet.
    LogContext::defaultContext().threshold = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    Velmar::SocketFrameSettings settings;
    settings.typedMessages = (mode & 1) == 0;
    settings.byteOrder = (mode & 2) ? 0 : 7;
    settings.readChunk = (mode & 4) ? 7 : 256;
    settings.readWhileFull = (mode & 8) != 0;
    settings.ackEnabled = true;
    settings.lineTestEnabled = true;
    settings.splitLarge = true;
    settings.helloEnabled = true;
    settings.partSize = 16;
    settings.retryPause.usec = 0;

    EchoHandler handler(&settings);
    feedAndCycle(handler, data + 1, size - 1, 1 + ((mode >> 4) * 13));
    return 0;
}
