// Arbitrary bytes into the agent frame reader. The first byte picks the path:
// bit 0 the byte order, bit 1 straight into readFromByteStream or through a
// handler with the agent's switches (typed messages, parts, acks, hello) in
// chunks of 1 + (bits 4-7) * 13 bytes. A frame read whole must encode and
// decode again to the same bytes.

#include "FuzzHandler.h"
#include "LogContext.h"
#include "MemoryStream.h"
#include "BinaryStream.h"
#include "SocketFrameHandlerTemplate.h"
#include "ZurerareFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<char> encode(ZurerareFrame &frame, int order)
{
    std::vector<char> v;
    MemoryStream m(&v);
    BinaryStream s(&m, order);
    frame.writeToByteStream(s);
    return std::vector<char>(m.begin, m.end);
}

// Decoded frames must survive a second trip unchanged.
void checkRoundTrip(ZurerareFrame &frame, int order)
{
    std::vector<char> once = encode(frame, order);
    ZurerareFrame again;
    MemoryStream m(&once);
    BinaryStream s(&m, order);
    if (again.readFromByteStream(s) != Velmar::FrameReadOk || m.readPos != m.end)
        __builtin_trap();
    if (encode(again, order) != once)
        __builtin_trap();
}

class AgentSide : public Velmar::SocketFrameHandlerTemplate<ZurerareFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    bool onMessage(ZurerareFrame &received, ZurerareFrame &reply) override
    {
        checkRoundTrip(received, 7);
        reply.command = received.command;
        reply.isReply = 1;
        reply.files = received.files;
        return true;
    }
};

void readDirect(const std::uint8_t *data, std::size_t size, int order)
{
    std::vector<char> bytes(data, data + size);
    MemoryStream m(&bytes);
    BinaryStream s(&m, order);
    ZurerareFrame frame; // one frame for all, as a handler reuses it
    while (m.readPos < m.end) {
        char *const start = m.readPos;
        if (frame.readFromByteStream(s) != Velmar::FrameReadOk)
            break;
        if (m.readPos <= start)
            __builtin_trap(); // a decoded frame must take bytes
        checkRoundTrip(frame, order);
    }
}

void readThroughHandler(const std::uint8_t *data, std::size_t size, std::uint8_t mode)
{
    Velmar::SocketFrameSettings settings;
    settings.byteOrder = (mode & 1) ? 0 : 7;
    settings.partSize = 64;
    settings.readWhileFull = true;
    settings.readChunk = 256;
    settings.ackEnabled = true;
    settings.lineTestEnabled = true;
    settings.splitLarge = true;
    settings.helloEnabled = true;
    settings.typedMessages = true;
    settings.retryPause.usec = 0;

    AgentSide handler(&settings);
    feedAndCycle(handler, data, size, 1 + ((mode >> 4) * 13));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Log lines are formatted all the same but not written.
    LogContext::defaultContext().threshold = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    if (mode & 2)
        readThroughHandler(data + 1, size - 1, mode);
    else
        readDirect(data + 1, size - 1, (mode & 1) ? 0 : 7);
    return 0;
}
