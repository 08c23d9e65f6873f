/*
 * Tracks a frame with pointers ordered m_begin <= m_read <= m_write <= m_end, where the bytes from
 * m_read to m_write are the ones held.
 */
#include "FrameBuffer.h"

#include <algorithm>
#include <cstring>

namespace Velmar {

int FrameBuffer::state() const
{
    return fsComplete;
}

void FrameBuffer::attach(void *storage, int length)
{
    m_begin = static_cast<std::uint8_t *>(storage);
    // Null storage or a length of 0 or less gives an empty window without free space.
    m_end = m_begin && length > 0 ? m_begin + length : m_begin;
    reset();
}

void FrameBuffer::reset()
{
    m_read = m_begin;
    m_write = m_begin;
}

int FrameBuffer::freeSpace() const
{
    return static_cast<int>(m_end - m_write);
}

int FrameBuffer::advance(int n)
{
    // With 10 bytes free, 12 moves by 10, and a negative n moves nothing.
    m_write += std::max(0, std::min(n, freeSpace()));
    return size();
}

int FrameBuffer::appendByte(std::uint8_t c)
{
    *m_write++ = c;
    return size();
}

int FrameBuffer::size() const
{
    return static_cast<int>(m_write - m_read);
}

void FrameBuffer::skip(int n)
{
    m_read += std::max(0, std::min(n, size()));
}

void FrameBuffer::consume(int n)
{
    if (n <= 0)
        return;
    const int held = size();
    if (n >= held) {
        reset();
        return;
    }
    const int rest = held - n;
    // The ranges may overlap, hence memmove: consuming 3 of 8 bytes moves 5.
    std::memmove(m_begin, m_read + n, static_cast<std::size_t>(rest));
    m_read = m_begin;
    m_write = m_begin + rest;
}

} // namespace Velmar
