/*
 * Gives channel tests a minimal frame that reads and writes itself through a BinaryStream, and a
 * generator of repeatable bytes to fill it with. A read that finds too few bytes leaves the read
 * position at the frame's start and flags an overflow, so the caller can try again once more data
 * has come.
 */
#pragma once

// A frame type for tests: u32 sequence number, u32 payload length, payload bytes.

#include "SocketFrame.h"
#include "StreamHelpers.h"

#include <cstdint>
#include <vector>

namespace sftest {

struct TestFrame : Velmar::SocketFrame
{
    static constexpr std::uint32_t kMaxPayload = 64u * 1024u * 1024u;

    int readFromByteStream(BinaryStream &s) override
    {
        MemoryStream &m = *s.stream;
        if (Velmar::stream::bytesLeft(m) < 8) {
            m.readOverflow = true;
            return Velmar::FrameReadMore;
        }
        char *start = m.readPos;
        unsigned n = 0, length = 0;
        s.readUInt32(n).readUInt32(length);
        // Tested before the wait below, or an absurd length would go on asking for more bytes.
        if (length > kMaxPayload)
            return Velmar::FrameReadBroken;
        if (Velmar::stream::bytesLeft(m) < length) {
            // The eight header bytes are already taken; without going back, the next try would
            // read payload as a header.
            m.readPos = start;
            m.readOverflow = true;
            return Velmar::FrameReadMore;
        }
        seq = n;
        payload.assign(m.readPos, m.readPos + length);
        m.readPos += length;
        return Velmar::FrameReadOk;
    }

    int writeToByteStream(BinaryStream &s) override
    {
        s.writeUInt32(seq).writeUInt32(static_cast<unsigned>(payload.size()));
        Velmar::stream::writeBytes(s, payload.data(), payload.size());
        return 0;
    }

    std::uint32_t dataSize() const override { return static_cast<std::uint32_t>(payload.size()); }

    std::uint32_t seq = 0;
    std::vector<char> payload;
};

inline std::vector<char> patternBytes(std::size_t n, unsigned seed)
{
    std::vector<char> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto &c : v) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return v;
}

} // namespace sftest
