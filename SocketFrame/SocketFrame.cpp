/*
 * Holds the reference counting and default size rules of frames, and the codec for the part frame
 * that carries one slice of a large frame. A frame starts with one reference and deletes itself
 * when the last is released, so a frame released that way must come from new. The part decoder
 * reads a 20-byte header, then the data, and fills its members only once the whole part is there.
 */
#include "SocketFrame.h"

#include "LogContext.h"
#include "StreamHelpers.h"

namespace Velmar {

std::uint64_t wireTimeNow()
{
    return static_cast<std::uint64_t>(UsecTime(true).usec + kUsecFrom1601To1970);
}

SocketFrame::SocketFrame()
    : created(true)
{
}

// A copy is a new object with one reference of its own, whatever the source's count.
SocketFrame::SocketFrame(const SocketFrame &other)
    : created(other.created)
    , label(other.label)
    , isPart(other.isPart)
    , refCount(1)
{
}

SocketFrame &SocketFrame::operator=(const SocketFrame &other)
{
    // refCount is left alone: it counts the holders of this object, not its content.
    created = other.created;
    label = other.label;
    isPart = other.isPart;
    return *this;
}

SocketFrame::~SocketFrame() = default;

bool SocketFrame::isLarge() const
{
    // With the default dataSize of 0 a frame is never large.
    return dataSize() > 500;
}

std::uint32_t SocketFrame::dataSize() const
{
    return 0;
}

void SocketFrame::release()
{
    if (--refCount <= 0)
        delete this;
}

MultipartFrame::MultipartFrame()
{
    isPart = true;
}

int MultipartFrame::readFromByteStream(BinaryStream &s)
{
    MemoryStream &m = *s.stream;
    if (m.readOverflow || stream::bytesLeft(m) < kHeaderSize) {
        m.readOverflow = true;
        return FrameReadMore;
    }
    // Work on copies so a short read leaves the frame and the stream as they were.
    char *start = m.readPos;
    unsigned index = 0, count = 0, length = 0;
    s.readUInt32(index).readUInt32(count);
    const std::uint64_t id = stream::readU64(s);
    s.readUInt32(length);
    // This also rejects a count of 0, as no index lies below it.
    if (index >= count) {
        LogLine(LogContext::defaultContext(), 1) << "MessageTags::readFromByteStream overflow!";
        return FrameReadBroken;
    }
    if (length > kMaxPartBytes) {
        LogLine(LogContext::defaultContext(), 1)
            << "MessageTags::readFromByteStream part too long: " << static_cast<std::int64_t>(length);
        return FrameReadBroken;
    }
    if (stream::bytesLeft(m) < static_cast<std::int64_t>(length)) {
        m.readPos = start;
        m.readOverflow = true;
        return FrameReadMore;
    }
    partIndex = index;
    partCount = count;
    messageId = id;
    data.assign(m.readPos, m.readPos + length);
    m.readPos += length;
    return FrameReadOk;
}

int MultipartFrame::writeToByteStream(BinaryStream &s)
{
    if (partIndex >= partCount)
        LogLine(LogContext::defaultContext(), 1) << "MessageTags::writeToByteStream overflow!";
    s.writeUInt32(partIndex).writeUInt32(partCount);
    stream::writeU64(s, messageId);
    s.writeUInt32(static_cast<unsigned>(data.size()));
    stream::writeBytes(s, data.data(), data.size());
    return 0;
}

} // namespace Velmar
