#pragma once

// Base of every message that travels over a byte channel, the part frame that
// carries slices of large frames, and the kinds of channel messages.

#include "UsecTime.h"

#include <atomic>
#include <cstdint>
#include <vector>

class BinaryStream;

namespace Velmar {

// One kind byte in front of every channel message when typed messages are on.
enum ChannelMessageKind : std::uint8_t {
    plain = 0,
    ack = 1,
    linetest = 2,
    multipart = 3,
    bufferSize = 4,
};

// Results of SocketFrame::readFromByteStream.
enum FrameReadResult {
    FrameReadOk = 0,
    FrameReadMore = 1,   // more bytes needed; nothing is to be taken from the input yet
    FrameReadBroken = 2, // the bytes can never form a valid frame
};

// Microseconds between 1601-01-01 and 1970-01-01: wire times count from 1601.
constexpr std::int64_t kUsecFrom1601To1970 = 11644473600LL * 1000000LL;

// Current system time in microseconds since 1601-01-01 (UTC), as sent on the wire.
std::uint64_t wireTimeNow();

class SocketFrame
{
public:
    SocketFrame();
    SocketFrame(const SocketFrame &other);
    SocketFrame &operator=(const SocketFrame &other);

    virtual int readFromByteStream(BinaryStream &stream) = 0;
    virtual int writeToByteStream(BinaryStream &stream) = 0;
    virtual bool isLarge() const;
    virtual std::uint32_t dataSize() const;
    virtual ~SocketFrame();

    void addRef() { ++refCount; }
    // Drops one reference; the last one deletes the frame.
    void release();

    UsecTime created;
    std::uint32_t label = 0;
    bool isPart = false;
    // Atomic: the queuing thread and the sending thread may drop their references at once.
    std::atomic<int> refCount{1};
};

class MultipartFrame : public SocketFrame
{
public:
    MultipartFrame();

    // Fixed part of the layout in front of the data bytes.
    static constexpr int kHeaderSize = 20;
    // A part longer than this is taken for a broken one rather than buffered.
    static constexpr std::uint32_t kMaxPartBytes = 16u * 1024u * 1024u;

    int readFromByteStream(BinaryStream &stream) override;
    int writeToByteStream(BinaryStream &stream) override;

    std::uint32_t partIndex = 0;
    std::uint32_t partCount = 1;
    std::uint64_t messageId = 0;
    std::vector<char> data;
};

} // namespace Velmar
