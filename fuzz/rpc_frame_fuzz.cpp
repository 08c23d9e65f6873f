// Arbitrary bytes into the debugger's remote-call frame reader. The first byte
// picks the path: bit 0 straight into readFromByteStream, or through a service
// connection's frame pump with the remote-call switches (typed messages, parts,
// acks, hello) in chunks of 1 + (bits 4-7) * 13 bytes, answered by a service
// with methods. A frame read whole takes exactly its size field plus four bytes,
// and once written and read again it writes the same bytes.

#include "FuzzHandler.h"
#include "LogContext.h"
#include "MemoryStream.h"
#include "BinaryStream.h"
#include "RpcFramePump.h"
#include "RpcService.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::vector<char> rpcFuzzEncode(RpcFrame &frame)
{
    std::vector<char> v;
    MemoryStream m(&v);
    BinaryStream s(&m, 7);
    frame.writeToByteStream(s);
    return std::vector<char>(m.begin, m.begin + m.writeOffset());
}

void rpcFuzzCheckRoundTrip(RpcFrame &frame)
{
    std::vector<char> once = rpcFuzzEncode(frame);
    RpcFrame again;
    MemoryStream m(&once);
    BinaryStream s(&m, 7);
    if (again.readFromByteStream(s) != Velmar::FrameReadOk || m.readPos != m.begin + once.size())
        __builtin_trap();
    if (rpcFuzzEncode(again) != once)
        __builtin_trap();
}

void rpcFuzzReadDirect(const std::uint8_t *data, std::size_t size)
{
    std::vector<char> bytes(data, data + size);
    MemoryStream m(&bytes);
    BinaryStream s(&m, 7);
    RpcFrame frame; // one frame for all, as a handler reuses it
    while (m.readPos < m.end) {
        char *const start = m.readPos;
        if (frame.readFromByteStream(s) != Velmar::FrameReadOk)
            break;
        if (m.readPos - start != static_cast<std::ptrdiff_t>(frame.payloadSize) + 4)
            __builtin_trap();
        rpcFuzzCheckRoundTrip(frame);
    }
}

RpcService &rpcFuzzService()
{
    static RpcService *service = [] {
        auto *s = new RpcService(nullptr);
        s->registerMethod("ctx", "echo", [](const RpcValues &args, RpcValues &results) { results = args; });
        s->registerMethod("ctx", "count", [](const RpcValues &args, RpcValues &results) {
            results.push_back(ScriptVariant(static_cast<int>(args.size())));
        });
        return s;
    }();
    return *service;
}

void rpcFuzzThroughHandler(const std::uint8_t *data, std::size_t size, std::uint8_t mode)
{
    Velmar::SocketFrameSettings settings = rpcConnectionSettings();
    settings.partSize = 64;
    settings.retryPause.usec = 0;
    Velmar::SocketFrameHandlerTemplate2<RpcService, RpcFrame> handler(&settings, &rpcFuzzService());
    feedAndCycle(handler, data, size, 1 + ((mode >> 4) * 13));
}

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
    if (mode & 1)
        rpcFuzzThroughHandler(data + 1, size - 1, mode);
    else
        rpcFuzzReadDirect(data + 1, size - 1);
    return 0;
}
