#pragma once

// Frame of the debugger's remote calls: one request (a context name and a list
// of method calls with their arguments) or its answer (the same calls with
// their results and statuses), matched by call id.

#include "ScriptVariant.h"
#include "SocketFrame.h"

#include <cstdint>
#include <string>
#include <vector>

using RpcValues = std::vector<ScriptVariant>;

struct RpcCall
{
    enum Status : std::uint8_t {
        StatusAnswered = 0,
        StatusUnknownContext = 1,
        StatusUnknownMethod = 2,
    };

    RpcValues values; // arguments in a request, results in an answer
    std::string methodName;
    std::uint8_t status = StatusAnswered;
};

class RpcFrame : public Velmar::SocketFrame
{
public:
    // A payload larger than this is taken for a broken frame, not waited for.
    static constexpr std::uint32_t kMaxPayloadBytes = 64u * 1024u * 1024u;
    // Payload size, context status, call id, empty context name, call count.
    static constexpr std::uint32_t kEmptyFrameBytes = 4 + 1 + 8 + 5 + 4;

    RpcFrame();
    ~RpcFrame() override;

    // Velmar::FrameReadOk, FrameReadMore (the whole payload is not there yet)
    // or FrameReadBroken (counts or values that do not fit the payload, a
    // payload over kMaxPayloadBytes, content that does not end with it, calls
    // and values that would take more than kMaxStreamValueBytes of memory).
    int readFromByteStream(BinaryStream &stream) override;
    int writeToByteStream(BinaryStream &stream) override;
    // Size estimate that decides splitting: method names and values, what
    // arrays and maps hold included.
    std::uint32_t dataSize() const override;
    // Exact number of bytes writeToByteStream writes, size field included.
    std::uint64_t encodedSize() const;
    // True when the payload fits the reader's limit: a larger frame would be
    // dropped as broken by the peer and never answered.
    bool fitsPayloadLimit() const { return encodedSize() - 4 <= kMaxPayloadBytes; }

    std::uint32_t payloadSize = 0; // last read or written
    std::uint8_t contextStatus = 0;
    std::uint64_t callId = 0;
    std::string contextName;
    std::vector<RpcCall> calls;
};
