#pragma once

// Small helpers over BinaryStream/MemoryStream used by the frame code.

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <cstdint>
#include <cstring>

namespace Velmar {
namespace stream {

// Bytes between the read position and the end of the readable data.
inline std::int64_t bytesLeft(const MemoryStream &m)
{
    if (!m.readPos || !m.end)
        return 0;
    return m.end - m.readPos;
}

inline void writeU8(BinaryStream &s, std::uint8_t v)
{
    s.writeByte(v);
}

inline void writeU32(BinaryStream &s, std::uint32_t v)
{
    s.writeUInt32(v);
}

inline void writeU64(BinaryStream &s, std::uint64_t v)
{
    char bytes[8];
    std::memcpy(bytes, &v, 8);
    s.write64(bytes);
}

inline std::uint64_t readU64(BinaryStream &s)
{
    std::uint64_t v = 0;
    s.read64(reinterpret_cast<char *>(&v));
    return v;
}

// Appends a run of raw bytes at the write position in one copy.
inline void writeBytes(BinaryStream &s, const char *data, std::size_t n)
{
    MemoryStream &m = *s.stream;
    if (n == 0 || !m.writePos)
        return;
    if (static_cast<std::size_t>(m.end - m.writePos) < n && !m.setSize(m.writeOffset() + static_cast<int>(n)))
        return;
    std::memcpy(m.writePos, data, n);
    m.writePos += n;
}

// Gives a reader over a part of another stream the same byte order.
inline void copyByteOrder(BinaryStream &to, const BinaryStream &from)
{
    to.mask1 = from.mask1;
    to.mask2 = from.mask2;
    to.mask4 = from.mask4;
    to.mask8 = from.mask8;
    to.maskFloat = from.maskFloat;
    to.maskDouble = from.maskDouble;
}

// Writes a 32-bit value over the placeholder at offset and returns to the end.
inline void writeU32At(BinaryStream &s, int offset, std::uint32_t v)
{
    MemoryStream &m = *s.stream;
    char *const end = m.writePos;
    m.writePos = m.begin + offset;
    s.writeUInt32(v);
    m.writePos = end;
}

} // namespace stream
} // namespace Velmar
