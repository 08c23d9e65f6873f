#pragma once

// Byte helpers shared by the relay connection's file, SPA-bus and register code.

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "SocketFrame.h"

#include <string>
#include <vector>

namespace relaywire {

// Byte order of every relay frame: 2-byte values high byte first.
constexpr int kByteOrder = 7;

// The log form of a byte run: two lower-case hex digits and a space per byte.
inline std::string byteList(const char *bytes, int count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(count > 0 ? count : 0) * 3);
    for (int i = 0; i < count; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 0x0F];
        text += ' ';
    }
    return text;
}

inline std::vector<char> encode(Velmar::SocketFrame &frame)
{
    std::vector<char> bytes;
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, kByteOrder);
    frame.writeToByteStream(stream);
    bytes.resize(static_cast<size_t>(memory.writeOffset()));
    return bytes;
}

// consumed, when given, receives the number of bytes the frame took.
inline int decode(Velmar::SocketFrame &frame, char *bytes, int count, int *consumed = nullptr)
{
    MemoryStream memory(bytes, bytes + (count > 0 ? count : 0));
    BinaryStream stream(&memory, kByteOrder);
    const int result = frame.readFromByteStream(stream);
    if (consumed)
        *consumed = memory.readOffset();
    return result;
}

} // namespace relaywire
