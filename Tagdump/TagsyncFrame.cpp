/*
 * Moves a whole tag-state frame between a stream and the record list. Reading takes the 8-byte
 * header, holds its length and count against the bytes present, and only then sizes the list and
 * fills it record by record. A shortage shows both in the result and in the stream's readOverflow
 * flag. Writing puts the same fields in the same order, so the two directions have to change
 * together.
 */
#include "TagsyncFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVariantStream.h"

#include <iostream>

namespace {

unsigned bytesLeft(const MemoryStream& m)
{
    // A null cursor, or one at or past the end, gives 0, so the subtraction cannot wrap to a huge
    // unsigned number.
    return m.readPos && m.end > m.readPos ? unsigned(m.end - m.readPos) : 0u;
}

// For a string only the text counts, without its 4-byte count and closing zero: "ab" gives 2 here
// but takes 7 bytes after its type byte.
unsigned payloadWidth(const ScriptVariant& v)
{
    switch (v.kind) {
    case KindBool:
    case KindInt8:
    case KindUInt8: return 1;
    case KindInt16:
    case KindUInt16: return 2;
    case KindFloat32:
    case KindInt32:
    case KindUInt32: return 4;
    case KindFloat64:
    case KindInt64:
    case KindUInt64: return 8;
    case KindString: return v.text ? unsigned(v.text->size()) : 0u;
    default: return 0;
    }
}

} // namespace

int TagsyncFrame::readFromByteStream(BinaryStream& s)
{
    MemoryStream& m = *s.stream;
    if (bytesLeft(m) < 8) {
        m.readOverflow = true;
        return Velmar::FrameReadMore;
    }
    if (m.readOverflow)
        return Velmar::FrameReadMore;

    unsigned count = 0;
    s.readUInt32(payloadLength).readUInt32(count);
    // Measured after the header: a length of 100 with nothing behind it asks for more, 50000001 is
    // broken.
    if (bytesLeft(m) < payloadLength) {
        m.readOverflow = true;
        return payloadLength > kMaxPayloadLength ? Velmar::FrameReadBroken : Velmar::FrameReadMore;
    }
    // More records than the bytes present could hold can only run short:
    // say so before sizing the list from an untrusted count.
    if (count > bytesLeft(m) / kMinRecordBytes) {
        m.readOverflow = true;
        return Velmar::FrameReadBroken;
    }

    records.resize(count);
    // Declared outside the loop, so that all records draw on one budget.
    StreamValueBudget budget; // for what the records' arrays and maps hold
    for (TagsyncRecord& r : records) {
        s.readUInt32(r.Unique);
        s.read64(reinterpret_cast<char*>(&r.TimeStamp));
        if (bytesLeft(m) >= 2)
            r.Quality = s.readUInt16();
        else
            m.readOverflow = true;
        if (m.readOverflow)
            break;
        // A value fails either by a false return, which prints a line, or silently through the
        // flag tested below.
        if (!::readFromByteStream(r.Value, s, budget)) {
            std::cout << "TagsyncFrame::readFromByteStream error ScriptVariant.readFromByteStream"
                      << std::endl;
            return Velmar::FrameReadBroken;
        }
        if (m.readOverflow)
            break;
    }
    // The announced payload was present, so a shortage here means broken data.
    return m.readOverflow ? Velmar::FrameReadBroken : Velmar::FrameReadOk;
}

int TagsyncFrame::writeToByteStream(BinaryStream& s)
{
    payloadLength = 0;
    MemoryStream& m = *s.stream;
    const int start = m.writeOffset();
    s.writeUInt32(0).writeUInt32(unsigned(records.size()));
    for (const TagsyncRecord& r : records) {
        s.writeUInt32(r.Unique);
        s.write64(reinterpret_cast<const char*>(&r.TimeStamp));
        s.writeUInt16(r.Quality);
        ::writeToByteStream(r.Value, s);
    }
    const int end = m.writeOffset();
    // The header does not count: a 30-byte frame gives 22.
    payloadLength = unsigned(end - start - 8);
    // Patch the placeholder in the stream's own 4-byte order; offsets, since
    // the buffer may have moved while it grew.
    m.writePos = m.begin + start;
    s.writeUInt32(payloadLength);
    m.writePos = m.begin + end;
    return 0;
}

std::uint32_t TagsyncFrame::dataSize() const
{
    std::uint32_t size = 0;
    for (const TagsyncRecord& r : records)
        size += kMinRecordBytes + payloadWidth(r.Value);
    return size;
}
