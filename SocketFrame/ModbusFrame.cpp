/*
 * Converts Modbus frames to and from bytes in three framings: TCP with a length header, RTU with a
 * CRC, and otherwise unit and PDU alone. setFunction() derives layout switches from the function
 * code and the direction, and the length, read and write methods all follow those switches, so
 * they must stay in step. When reading, FrameReadMore means the bytes so far are too few, and
 * FrameReadBroken that they cannot be a valid frame. ModbusFrameData then gives access to the
 * registers and bits in a frame's data.
 */
#include "ModbusFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "StreamHelpers.h"

#include <QDebug>
#include <QList>
#include <QString>

#include <array>

namespace {

// Computes at compile time what eight shift steps do to each possible low byte, so the CRC needs
// one lookup per byte. Entry 1, for example, is 0xC0C1.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

bool isMultiple(int c)
{
    return c == 15 || c == 16;
}

} // namespace

std::uint16_t modbusCrc16(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    // An empty range returns this start value; the nine characters 123456789 give 0x4B37.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

ModbusFrame::ModbusFrame()
    : ModbusFrame(0, Tcp, Request)
{
}

ModbusFrame::ModbusFrame(std::uint8_t code, int framingValue, int directionValue)
    : framing(framingValue)
    , direction(directionValue)
{
    setFunction(code);
}

// Set direction first, since the switches depend on it, and fill in address, quantity and data
// afterwards, since this resets them. Functions 5 and 6 always end up with exactly two data bytes.
void ModbusFrame::setFunction(std::uint8_t code)
{
    functionCode = code;
    registerAddress = 0;
    quantity = 0;
    // The exception bit is masked off, so 0x83 is classified like function 3.
    const int c = code & 0x7F;
    switch (c) {
    case 1: objectKind = Coils; accessKind = Read; break;
    case 2: objectKind = DiscreteInputs; accessKind = Read; break;
    case 3: objectKind = HoldingRegisters; accessKind = Read; break;
    case 4: objectKind = InputRegisters; accessKind = Read; break;
    case 5: objectKind = Coils; accessKind = Write; break;
    case 6: objectKind = HoldingRegisters; accessKind = Write; break;
    case 15: objectKind = Coils; accessKind = Write; break;
    case 16: objectKind = HoldingRegisters; accessKind = Write; break;
    default: objectKind = OtherObjects; accessKind = OtherAccess; break;
    }
    if (objectKind == Coils || objectKind == DiscreteInputs)
        unitKind = Bits;
    else if (objectKind == HoldingRegisters || objectKind == InputRegisters)
        unitKind = Registers;
    else
        unitKind = OtherUnits;

    // The switches tell what the function has; an exception reply is laid out as unit, function and
    // exception code whatever they say, so only the layout looks at isException.
    isException = (code & kExceptionBit) != 0;
    // For function 3 a request has address and quantity, and the reply a byte count and data. For
    // function 16 the request has all four, and the reply repeats address and quantity.
    const bool request = direction == Request;
    hasAddress = request || accessKind == Write;
    hasQuantity = (accessKind == Read && request) || isMultiple(c);
    hasSingleValue = c == 5 || c == 6;
    hasByteCount = request ? isMultiple(c) : accessKind == Read;
    if (hasSingleValue)
        data.resize(2, 0);
    else
        data.clear();
}

void ModbusFrame::setQuantity(std::uint16_t q)
{
    quantity = q;
    // Ten coils need 2 bytes and ten registers 20. Without a byte count, as in a read request,
    // only the number is stored.
    if (hasByteCount)
        data.resize(unitKind == Bits ? (std::size_t(q) + 7) / 8 : 2 * std::size_t(q));
}

void ModbusFrame::setErrorCode(std::uint8_t e)
{
    exceptionCode = e;
    // Function 3 becomes 0x83. setFunction() leaves exceptionCode alone, so the code stored above
    // survives.
    if (!(functionCode & kExceptionBit))
        setFunction(static_cast<std::uint8_t>(functionCode | kExceptionBit));
}

// Sets the quantity so that the frame reaches lastAddress inclusive: from registerAddress 100 to
// 109 gives 10. The address must be set before. When the result is below 1 or over the limit, the
// frame stays unchanged.
bool ModbusFrame::extendTo(int lastAddress, int registerLimit, int bitLimit)
{
    const long long n = static_cast<long long>(lastAddress) - registerAddress + 1;
    const int limit = unitKind == Bits ? bitLimit : registerLimit;
    if (n < 1 || n > limit || n > 0xFFFF)
        return false;
    setQuantity(static_cast<std::uint16_t>(n));
    return true;
}

int ModbusFrame::pduLength() const
{
    // Function code and exception code.
    if (isException)
        return 2;
    int n = 1;
    if (hasAddress)
        n += 2;
    if (hasQuantity)
        n += 2;
    if (hasSingleValue)
        n += 2;
    if (hasByteCount)
        n += 1 + static_cast<int>(data.size());
    return n;
}

// A read request has a PDU of 5 bytes: 8 in RTU with unit and CRC, 6 with the unit alone.
int ModbusFrame::frameLength() const
{
    if (framing == Rtu)
        return pduLength() + 3;
    if (framing == Tcp)
        return pduLength() + 1 + kMbapHeaderLength;
    return pduLength() + 1;
}

// Starts at the stream's read position and does not put it back on failure, so a new attempt must
// begin again at the frame's first byte.
int ModbusFrame::readFromByteStream(BinaryStream &s)
{
    MemoryStream &m = *s.stream;
    if (m.readOverflow || !m.readPos)
        return Velmar::FrameReadMore;
    const char *const start = m.readPos;

    // Modbus/TCP: the frame is exactly the length's bytes after the header.
    const char *limit = nullptr;
    if (framing == Tcp) {
        transactionId = s.readUInt16();
        s.readUInt16(); // protocol identifier, not checked
        const int length = s.readUInt16();
        if (m.readOverflow)
            return Velmar::FrameReadMore;
        // The length counts from the unit on, so it covers at least unit and function. Checking it
        // before waiting for the rest keeps a senseless length from holding up the reader.
        if (length < 2 || length > kMaxPduLength + 1)
            return Velmar::FrameReadBroken;
        if (m.end - m.readPos < length) {
            m.readOverflow = true;
            return Velmar::FrameReadMore;
        }
        limit = m.readPos + length;
    }
    const bool bounded = limit != nullptr;
    // Without a length field, the bytes received so far are the only bound.
    if (!bounded)
        limit = m.end;

    unsigned char unit = 0;
    unsigned char code = 0;
    s.readByte(unit).readByte(code);
    if (m.readOverflow)
        return Velmar::FrameReadMore;
    // Must come before the fields are read: it sets the switches tested below and sizes data for
    // the two bytes of a single value.
    setFunction(code);
    unitId = unit;
    exceptionCode = 0;
    if (isException) {
        s.readByte(exceptionCode);
    } else {
        if (hasAddress)
            registerAddress = s.readUInt16();
        if (hasQuantity)
            quantity = s.readUInt16(); // data is not sized for it
        if (hasSingleValue) {
            unsigned char value[2] = {0, 0};
            s.readByte(value[0]).readByte(value[1]);
            data[0] = static_cast<char>(value[0]);
            data[1] = static_cast<char>(value[1]);
        }
        if (hasByteCount) {
            unsigned char n = 0;
            s.readByte(n);
            if (!m.readOverflow && m.readPos <= limit) {
                // With a known length, a byte count that does not fit contradicts it: a length of
                // 5 leaves room for 2 data bytes in a read reply, so a count of 4 is broken.
                // Without one, the missing bytes may still arrive.
                if (limit - m.readPos < n)
                    return bounded ? Velmar::FrameReadBroken : Velmar::FrameReadMore;
                data.assign(m.readPos, m.readPos + n);
                m.readPos += n;
            }
        }
    }

    if (bounded) {
        // Parts past the length belong to the next frame: the length is wrong.
        if (m.readOverflow || m.readPos > limit)
            return Velmar::FrameReadBroken;
        m.readPos = const_cast<char *>(limit); // bytes of functions we do not know
        return Velmar::FrameReadOk;
    }
    if (m.readOverflow)
        return Velmar::FrameReadMore;
    if (framing != Rtu)
        return Velmar::FrameReadOk;

    // Both CRC bytes must be there before the sum is worth computing.
    if (m.end - m.readPos < 2) {
        m.readOverflow = true;
        return Velmar::FrameReadMore;
    }
    // Over this frame's bytes: the same as the buffer's start when the frame starts it.
    const std::uint16_t crc = modbusCrc16(start, static_cast<std::size_t>(m.readPos - start));
    unsigned char low = 0;
    unsigned char high = 0;
    // The CRC travels low byte first, unlike the 16-bit fields before it.
    s.readByte(low).readByte(high);
    return (low | (high << 8)) == crc ? Velmar::FrameReadOk : Velmar::FrameReadBroken;
}

int ModbusFrame::writeToByteStream(BinaryStream &s)
{
    const int pdu = pduLength();
    // Checked before anything is written, so an oversized frame leaves the stream untouched.
    if (pdu > kMaxPduLength)
        return Velmar::FrameReadBroken;
    MemoryStream &m = *s.stream;
    // Kept as an offset, which stays right even if the stream moves its buffer while growing.
    const int startOffset = m.writePos ? m.writeOffset() : 0;

    if (framing == Tcp) {
        s.writeUInt16(transactionId);
        s.writeUInt16(0);
        // The length covers unit and PDU, so a read request writes 6.
        s.writeUInt16(static_cast<unsigned short>(pdu + 1));
    }
    s.writeByte(unitId).writeByte(functionCode);
    if (isException) {
        s.writeByte(exceptionCode);
    } else {
        if (hasAddress)
            s.writeUInt16(registerAddress);
        if (hasQuantity)
            s.writeUInt16(quantity);
        if (hasSingleValue) {
            // Missing data bytes go out as 0, which keeps the field at the two bytes that
            // pduLength() counts.
            s.writeByte(data.size() > 0 ? static_cast<unsigned char>(data[0]) : 0);
            s.writeByte(data.size() > 1 ? static_cast<unsigned char>(data[1]) : 0);
        }
        if (hasByteCount) {
            s.writeByte(static_cast<unsigned char>(data.size()));
            Velmar::stream::writeBytes(s, data.data(), data.size());
        }
    }
    if (framing == Rtu && m.writePos) {
        // Over this frame's bytes: the same as the buffer's start when the frame starts it.
        const std::uint16_t crc = modbusCrc16(m.begin + startOffset, static_cast<std::size_t>(m.writeOffset() - startOffset));
        s.writeByte(static_cast<unsigned char>(crc & 0xFF)).writeByte(static_cast<unsigned char>(crc >> 8));
    }
    // A fixed buffer too small for the frame
    if (!m.writePos || m.writeOffset() - startOffset != frameLength())
        return Velmar::FrameReadBroken;
    return Velmar::FrameReadOk;
}

QString ModbusFrame::describe() const
{
    QList<int> bytes;
    // Through unsigned char, so that 0xFF shows as 255 and not as -1.
    for (char b : data)
        bytes.append(static_cast<unsigned char>(b));
    QString text;
    {
        // The inner block ends the QDebug's life, so text is complete before it is used below.
        QDebug d(&text);
        d << "created:" << QString::fromStdString(created.toString(true, true)) << " unitId:" << int(unitId)
          << "functionCode:" << int(functionCode) << "exceptionCode:" << int(exceptionCode)
          << "registerAddress:" << registerAddress << "quantity:" << quantity << "transactionId:" << transactionId
          << "objectKind:" << objectKind << "unitKind:" << unitKind << "accessKind:" << accessKind
          << "framing:" << framing << "direction:" << direction << "hasAddress:" << hasAddress
          << "hasQuantity:" << hasQuantity << "hasSingleValue:" << hasSingleValue << "hasByteCount:" << hasByteCount
          << "isException:" << isException << "data:" << bytes;
    }
    qDebug().noquote() << text;
    return text;
}

// The frame is not owned and must outlive this object; null is accepted and gives empty streams.
ModbusFrameData::ModbusFrameData(ModbusFrame *f)
    : frame(f)
{
    sync();
}

ModbusFrameData::~ModbusFrameData() = default;

// Resizing the frame's data can move its storage, so the streams are rebuilt whenever begin or end
// no longer match. Otherwise they are kept, along with their position.
void ModbusFrameData::sync()
{
    char *first = frame ? frame->data.data() : nullptr;
    char *last = frame ? first + frame->data.size() : nullptr;
    if (m_memory && m_stream && m_memory->begin == first && m_memory->end == last)
        return;
    // The stream refers to the memory object and so goes first.
    m_stream.reset();
    m_memory.reset(new MemoryStream(first, last));
    m_stream.reset(new BinaryStream(m_memory.get(), m_order));
}

void ModbusFrameData::setByteOrder(int order)
{
    m_order = order;
    sync();
    // sync() keeps an existing stream when the storage is unchanged, and that one would still have
    // the old order.
    m_stream.reset(new BinaryStream(m_memory.get(), m_order));
}

// The reference holds only until the streams are next rebuilt, so fetch it again after resizing
// the data.
BinaryStream &ModbusFrameData::stream()
{
    sync();
    return *m_stream;
}

char *ModbusFrameData::dataAt(int offset, int count)
{
    if (!frame || count <= 0 || offset < 0)
        return nullptr;
    const std::size_t size = frame->data.size();
    // Subtracting from size avoids an overflow in offset + count. With 4 bytes, offset 2 and count
    // 2 fit, while count 3 gives null.
    if (std::size_t(offset) > size || std::size_t(count) > size - std::size_t(offset))
        return nullptr;
    return frame->data.data() + offset;
}

bool ModbusFrameData::setBit(int index, bool value)
{
    if (!frame || index < 0 || std::size_t(index / 8) >= frame->data.size())
        return false;
    char &byte = frame->data[std::size_t(index / 8)];
    // Bits are packed lowest first: index 10 is mask 0x04 in byte 1, so setting it turns 0x01 into
    // 0x05.
    const unsigned char mask = static_cast<unsigned char>(1u << (index % 8));
    byte = static_cast<char>(value ? (static_cast<unsigned char>(byte) | mask) : (static_cast<unsigned char>(byte) & ~mask));
    return true;
}

// A bit outside the data reads as false, just like a cleared one; only ok tells them apart.
bool ModbusFrameData::getBit(int index, bool *ok) const
{
    const bool exists = frame && index >= 0 && std::size_t(index / 8) < frame->data.size();
    if (ok)
        *ok = exists;
    if (!exists)
        return false;
    return (static_cast<unsigned char>(frame->data[std::size_t(index / 8)]) >> (index % 8)) & 1;
}
