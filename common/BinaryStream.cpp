/*
 * Moves fixed-width values between variables and a MemoryStream, reordering their bytes on the
 * way. The typed calls pick a width and its mask and leave bounds checks, copying and position
 * changes to readRaw and writeRaw. The positions live in the stream, so calls must follow the
 * order of the data. A read that runs short sets readOverflow, which nothing here clears, so a
 * caller can chain reads and test it once at the end.
 */
#include "BinaryStream.h"

#include "MemoryStream.h"

#include <climits>
#include <cstring>

BinaryStream::BinaryStream(MemoryStream* s, int order)
    : stream(s)
    , mask1(0)
    , mask2(order & 1)
    , mask4(order & 3)
    , mask8(order & 7)
    , maskFloat(order & 3)
    , maskDouble(order & 7)
{
    // Only a stream made here is deleted by the destructor; one passed in stays the caller's.
    if (!stream) {
        stream = new MemoryStream(nullptr);
        ownsStream = true;
    }
}

BinaryStream::~BinaryStream()
{
    if (ownsStream)
        delete stream;
}

bool BinaryStream::readOverflow() const
{
    return stream->readOverflow;
}

// All or nothing: with fewer than width bytes left, value and position stay as they were, so
// callers keep their default. With mask 3, stream bytes 12 34 56 78 go to out[3], out[2], out[1],
// out[0], which a little-endian host reads as 0x12345678.
bool BinaryStream::readRaw(void* value, int width, int mask)
{
    MemoryStream& s = *stream;
    if (!s.readPos || s.end - s.readPos < width) {
        s.readOverflow = true;
        return false;
    }
    char* out = static_cast<char*>(value);
    for (int i = 0; i < width; ++i)
        out[i ^ mask] = s.readPos[i];
    s.readPos += width;
    return true;
}

void BinaryStream::writeRaw(const void* value, int width, int mask)
{
    MemoryStream& s = *stream;
    if (!s.writePos || s.end - s.writePos < width) {
        // Asks for the bytes before the position plus this value: at offset 10, a 4-byte write
        // asks for 14. writePos is read again below, so the copy uses what setSize left there.
        if (!s.setSize(int(s.writePos - s.begin) + width))
            return;
    }
    if (!s.writePos)
        return;
    const char* in = static_cast<const char*>(value);
    for (int i = 0; i < width; ++i)
        s.writePos[i] = in[i ^ mask];
    s.writePos += width;
}

BinaryStream& BinaryStream::readByte(unsigned char& value)
{
    readRaw(&value, 1, mask1);
    return *this;
}

BinaryStream& BinaryStream::readInt8(signed char& value)
{
    readRaw(&value, 1, mask1);
    return *this;
}

BinaryStream& BinaryStream::readInt32(int& value)
{
    readRaw(&value, 4, mask4);
    return *this;
}

BinaryStream& BinaryStream::readUInt32(unsigned& value)
{
    readRaw(&value, 4, mask4);
    return *this;
}

BinaryStream& BinaryStream::readFloat(float& value)
{
    readRaw(&value, 4, maskFloat);
    return *this;
}

BinaryStream& BinaryStream::read64(char* eightBytes)
{
    char tmp[8];
    if (readRaw(tmp, 8, mask8))
        std::memcpy(eightBytes, tmp, 8);
    return *this;
}

signed char BinaryStream::readChar()
{
    signed char v = 0;
    readRaw(&v, 1, mask1);
    return v;
}

short BinaryStream::readInt16()
{
    short v = 0;
    readRaw(&v, 2, mask2);
    return v;
}

unsigned short BinaryStream::readUInt16()
{
    unsigned short v = 0;
    readRaw(&v, 2, mask2);
    return v;
}

double BinaryStream::readDouble()
{
    double v = 0;
    readRaw(&v, 8, maskDouble);
    return v;
}

BinaryStream& BinaryStream::writeByte(unsigned char value)
{
    writeRaw(&value, 1, mask1);
    return *this;
}

BinaryStream& BinaryStream::writeInt8(signed char value)
{
    writeRaw(&value, 1, mask1);
    return *this;
}

BinaryStream& BinaryStream::writeInt16(short value)
{
    writeRaw(&value, 2, mask2);
    return *this;
}

BinaryStream& BinaryStream::writeUInt16(unsigned short value)
{
    writeRaw(&value, 2, mask2);
    return *this;
}

BinaryStream& BinaryStream::writeInt32(int value)
{
    writeRaw(&value, 4, mask4);
    return *this;
}

BinaryStream& BinaryStream::writeUInt32(unsigned value)
{
    writeRaw(&value, 4, mask4);
    return *this;
}

BinaryStream& BinaryStream::writeFloat(float value)
{
    writeRaw(&value, 4, maskFloat);
    return *this;
}

BinaryStream& BinaryStream::writeDouble(double value)
{
    writeRaw(&value, 8, maskDouble);
    return *this;
}

BinaryStream& BinaryStream::write64(const char* eightBytes)
{
    writeRaw(eightBytes, 8, mask8);
    return *this;
}

// data points into the stream's buffer without a copy, so it holds only while that buffer stays in
// place.
bool BinaryStream::readView(char*& data, int& length, int lengthWidth)
{
    MemoryStream& s = *stream;
    unsigned n = 0;
    if (lengthWidth == 1) {
        unsigned char b = 0;
        readRaw(&b, 1, mask1);
        n = b;
        length = int(n);
    } else {
        if (!readRaw(&n, 4, mask4))
            n = unsigned(length < 0 ? 0 : length);
        else if (n > unsigned(INT_MAX))
            length = INT_MAX; // cannot fit in any buffer; caught below
        else
            length = int(n);
    }
    // Compared as sizes, never by forming a pointer past the end.
    if (!s.readPos || size_t(n) > size_t(s.end - s.readPos)) {
        s.readOverflow = true;
        data = nullptr;
        return false;
    }
    data = s.readPos;
    s.readPos += n;
    // Also false after an earlier overflow, even when this run fit.
    return !s.readOverflow;
}

bool BinaryStream::writeString(const std::string& s)
{
    // With order 7 on a little-endian host, "ab" becomes 00 00 00 03 61 62 00.
    writeUInt32(unsigned(s.size() + 1));
    for (char c : s)
        writeInt8(static_cast<signed char>(c));
    writeInt8(0);
    return !stream->readOverflow;
}

bool BinaryStream::readString(std::string& s)
{
    char* data = nullptr;
    int length = 0;
    if (!readView(data, length, 4) || length == 0)
        return false;
    // The length counts the zero byte, so 3 gives two characters; length 0 was refused above
    // because length - 1 would wrap to a huge size.
    s.assign(data, size_t(length - 1));
    return !stream->readOverflow;
}
