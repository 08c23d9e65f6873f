#pragma once

// A window over caller-owned storage in which one received frame is assembled.
// A frame type derives from it and tells from the bytes held whether the frame
// is whole (state()).

#include <cstdint>

namespace Velmar {

class FrameBuffer
{
public:
    // Results of state() and of the channel's frame reads.
    enum FrameState {
        fsComplete = 0,
        fsIncomplete = 1,
        fsBufferOverflow = 2,
        fsError = 4,
    };

    FrameBuffer() = default;
    virtual ~FrameBuffer() = default;
    FrameBuffer(const FrameBuffer &) = delete;
    FrameBuffer &operator=(const FrameBuffer &) = delete;

    // Completeness of the frame held; the base calls every frame complete.
    virtual int state() const;
    // Sets the window over storage of the given length and empties it.
    virtual void attach(void *storage, int length);

    void reset();
    int freeSpace() const;
    std::uint8_t *writePosition() { return m_write; }
    // Moves the write position by n, at most to the buffer end; returns size().
    int advance(int n);
    // The caller checks freeSpace() first.
    int appendByte(std::uint8_t c);
    int size() const;
    const std::uint8_t *data() const { return m_read; }
    std::uint8_t byteAt(int i) const { return m_read[i]; }
    std::uint8_t &byteAt(int i) { return m_read[i]; }
    // Moves the read position by n, at most to the write position.
    void skip(int n);
    // Drops the first n bytes held and moves the rest to the buffer begin.
    void consume(int n);

private:
    std::uint8_t *m_begin = nullptr;
    std::uint8_t *m_end = nullptr;
    std::uint8_t *m_write = nullptr;
    std::uint8_t *m_read = nullptr;
};

} // namespace Velmar
