#pragma once

// One Modbus application data unit as a frame: a request or a reply, in
// Modbus/TCP form (MBAP header in front), RTU form (CRC-16 at the end) or as a
// bare PDU (unit byte and PDU only). One object is reused message after message;
// the framing and the direction are chosen at construction and never change.

#include "SocketFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BinaryStream;
class MemoryStream;
class QString;

// CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no final XOR.
// The CRC of "123456789" is 0x4B37. On the wire: low byte first.
std::uint16_t modbusCrc16(const void *data, std::size_t size);
inline std::uint16_t modbusCrc16(const std::vector<char> &bytes)
{
    return modbusCrc16(bytes.data(), bytes.size());
}

class ModbusFrame : public Velmar::SocketFrame
{
public:
    // framing
    static constexpr int Bare = 0; // any value other than Rtu and Tcp
    static constexpr int Rtu = 1;
    static constexpr int Tcp = 2;
    // direction
    static constexpr int Request = 0;
    static constexpr int Reply = 1;

    // objectKind
    static constexpr int Coils = 1;
    static constexpr int DiscreteInputs = 2;
    static constexpr int HoldingRegisters = 3;
    static constexpr int InputRegisters = 4;
    static constexpr int OtherObjects = 5;
    // unitKind
    static constexpr int Bits = 1;
    static constexpr int Registers = 2;
    static constexpr int OtherUnits = 3;
    // accessKind
    static constexpr int Read = 1;
    static constexpr int Write = 2;
    static constexpr int OtherAccess = 3;

    static constexpr std::uint8_t kExceptionBit = 0x80;
    // Largest PDU (function byte included) a Modbus ADU may carry.
    static constexpr int kMaxPduLength = 253;
    // Bytes in front of the unit byte in Modbus/TCP form.
    static constexpr int kMbapHeaderLength = 6;

    // Function 0, Modbus/TCP, request: the frame a frame handler creates.
    ModbusFrame();
    ModbusFrame(std::uint8_t functionCode, int framing, int direction);

    // Sets the function and everything that follows from it: the kinds, the
    // presence switches; registerAddress and quantity become 0. With bit 7 set
    // the frame is an exception reply and holds only unit, function and
    // exception code. A single-value function keeps exactly 2 data bytes; a
    // byte-count function starts with no data.
    void setFunction(std::uint8_t code);
    void setUnitId(std::uint8_t unit) { unitId = unit; }
    void setRegisterAddress(std::uint16_t address) { registerAddress = address; }
    void setTransactionId(std::uint16_t id) { transactionId = id; }
    // Stores q; with a byte count, sizes data for q elements:
    // (q + 7) / 8 bytes of bits, or 2 * q bytes of registers.
    void setQuantity(std::uint16_t q);
    // Stores e and turns the frame into an exception reply of its function.
    void setErrorCode(std::uint8_t e);
    // Makes the frame span registerAddress .. lastAddress. False, frame unchanged,
    // when lastAddress lies before registerAddress or the span exceeds the limit
    // for the frame's unit kind (bitLimit for bits, else registerLimit).
    bool extendTo(int lastAddress, int registerLimit, int bitLimit);

    // Function byte and the parts after it (exception reply: 2).
    int pduLength() const;
    // Whole encoding: RTU pduLength + 3, Modbus/TCP + 7, bare + 1.
    int frameLength() const;

    // 0 decoded, 1 more bytes needed, 2 broken: CRC mismatch in RTU form, or
    // a Modbus/TCP length that is out of range or disagrees with the PDU.
    // A Modbus/TCP frame is taken whole, as its length says.
    int readFromByteStream(BinaryStream &stream) override;
    // 0 written; 2 and nothing written when the PDU would exceed kMaxPduLength
    // (a byte count cannot hold more than 255 data bytes).
    int writeToByteStream(BinaryStream &stream) override;

    // All fields as one debug line, also written to the Qt debug output.
    QString describe() const;

    std::uint8_t unitId = 0;
    std::uint8_t functionCode = 0;     // bit 7 marks an exception reply
    std::uint8_t exceptionCode = 0;    // 0 unless an exception reply
    std::uint16_t registerAddress = 0;
    std::uint16_t quantity = 0;
    std::uint16_t transactionId = 0;   // Modbus/TCP only
    int objectKind = OtherObjects;
    int unitKind = OtherUnits;
    int accessKind = OtherAccess;
    int framing = Tcp;                 // fixed at construction
    int direction = Request;           // fixed at construction
    // Value of functions 5 and 6 (2 bytes as on the wire), or the bytes after a byte count.
    std::vector<char> data;
    bool hasAddress = false;
    bool hasQuantity = false;
    bool hasSingleValue = false;
    bool hasByteCount = false;
    bool isException = false;
};

// Typed access to the data bytes of one frame (not owned). The stream reads the
// frame's own bytes, 16- and 32-bit values high byte first unless set otherwise;
// when the frame's data has been replaced since the last call, stream() starts
// again at its first byte.
class ModbusFrameData
{
public:
    explicit ModbusFrameData(ModbusFrame *frame);
    ~ModbusFrameData();
    ModbusFrameData(const ModbusFrameData &) = delete;
    ModbusFrameData &operator=(const ModbusFrameData &) = delete;

    void setByteOrder(int order);
    BinaryStream &stream();

    // Pointer to count bytes at offset in the frame's data; null when count is 0
    // or the bytes are not all there.
    char *dataAt(int offset, int count);
    // Bit index % 8 (0 = least significant) of data byte index / 8.
    // False when that byte does not exist.
    bool setBit(int index, bool value);
    // The same bit; a missing byte gives false and *ok = false.
    bool getBit(int index, bool *ok = nullptr) const;

    ModbusFrame *frame = nullptr;

private:
    void sync();

    int m_order = 3;
    std::unique_ptr<MemoryStream> m_memory;
    std::unique_ptr<BinaryStream> m_stream;
};
