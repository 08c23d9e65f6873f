#pragma once

#include <string>

class MemoryStream;

// Typed reader and writer over a MemoryStream. The byte order is fixed per
// value width by one order number o: byte i of the stream is byte (i XOR mask)
// of the value in host memory, with masks 0, o&1, o&3, o&7, o&3 (float) and
// o&7 (double). Order 0 keeps host order, order 7 is big-endian.
class BinaryStream
{
public:
    explicit BinaryStream(MemoryStream* stream = nullptr, int order = 7);
    ~BinaryStream();

    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    BinaryStream& readByte(unsigned char& value);
    BinaryStream& readInt8(signed char& value);
    BinaryStream& readInt32(int& value);
    BinaryStream& readUInt32(unsigned& value);
    BinaryStream& readFloat(float& value);
    // 8 bytes of a 64-bit integer, stored into eightBytes in host order.
    BinaryStream& read64(char* eightBytes);

    signed char readChar();
    short readInt16();
    unsigned short readUInt16();
    double readDouble();

    BinaryStream& writeByte(unsigned char value);
    BinaryStream& writeInt8(signed char value);
    BinaryStream& writeInt16(short value);
    BinaryStream& writeUInt16(unsigned short value);
    BinaryStream& writeInt32(int value);
    BinaryStream& writeUInt32(unsigned value);
    BinaryStream& writeFloat(float value);
    BinaryStream& writeDouble(double value);
    // eightBytes points to the 8 bytes of the value in host order.
    BinaryStream& write64(const char* eightBytes);

    // A counted byte run: the length (1 byte when lengthWidth is 1, else 4),
    // then data points at that many bytes inside the stream.
    bool readView(char*& data, int& length, int lengthWidth);

    // Frame strings: 4-byte length (text length + 1), the text, one zero byte.
    bool writeString(const std::string& s);
    bool readString(std::string& s);

    bool readOverflow() const;

    MemoryStream* stream = nullptr;
    int mask1 = 0;
    int mask2 = 0;
    int mask4 = 0;
    int mask8 = 0;
    int maskFloat = 0;
    int maskDouble = 0;
    bool ownsStream = false;

private:
    bool readRaw(void* value, int width, int mask);
    void writeRaw(const void* value, int width, int mask);
};
