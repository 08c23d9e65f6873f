/*
 * Builds messages as strings by shifting and joining, so that a mistake in the library's encoders
 * can't cancel itself out by showing up on both sides of a comparison.
 */
#pragma once

// Hand-made channel messages, built from the documented layouts (big-endian)
// without the library's encoders.

#include <cstdint>
#include <string>
#include <vector>

namespace sftest {

inline std::string be32(std::uint32_t v)
{
    std::string s(4, '\0');
    // The shifts are 24, 16, 8 and 0, so 0x01020304 gives 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

inline std::string be64(std::uint64_t v)
{
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

// Test frame body: u32 sequence, u32 length, payload.
inline std::string testFrameBody(std::uint32_t seq, const std::string &payload)
{
    return be32(seq) + be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

inline std::string plainMsg(std::uint32_t seq, const std::string &payload)
{
    // Made with a count, since a string built from the literal "\0" would be empty and the kind
    // byte would be lost.
    return std::string(1, '\0') + testFrameBody(seq, payload);
}

inline std::string ackMsg(std::uint32_t n)
{
    return std::string(1, '\1') + be32(n);
}

inline std::string helloMsg(std::uint32_t size, std::uint32_t version, std::uint64_t senderTime)
{
    return std::string(1, '\4') + be32(size) + be32(version) + be64(senderTime);
}

inline std::string partMsg(std::uint32_t index, std::uint32_t count, std::uint64_t id, const std::string &data)
{
    return std::string(1, '\3') + be32(index) + be32(count) + be64(id) + be32(static_cast<std::uint32_t>(data.size()))
        + data;
}

} // namespace sftest
