/*
 * Turns Modbus requests arriving on one port into register table accesses and replies. The service
 * creates a handler, the handler creates the frames for decoding and replying, and onMessage()
 * finds the device's table and passes both frames to answer(). That function checks the whole
 * request before it touches the table, so a rejected request changes nothing. Requests with an
 * unsupported function code take a separate decoding path, so that they too can be answered.
 */
#include "ModbusServerService.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ModbusRegisterModel.h"
#include "ModbusServer.h"

#include <QByteArray>

namespace {

// Standard quantity limits per function: reads and writes beyond them do not
// fit one ADU.
bool quantityAllowed(int function, int quantity)
{
    // The read limits both come to 250 data bytes (2000 / 8 and 125 * 2), the write limits to 246
    // (1968 / 8 and 123 * 2). The single writes 5 and 6 carry no quantity and pass by the default.
    switch (function) {
    case 1:
    case 2: return quantity >= 1 && quantity <= 2000;
    case 3:
    case 4: return quantity >= 1 && quantity <= 125;
    case 15: return quantity >= 1 && quantity <= 1968;
    case 16: return quantity >= 1 && quantity <= 123;
    default: return true;
    }
}

// Registers travel high byte first: 0x12, 0x34 gives 0x1234. The casts to unsigned char stop a
// byte of 0x80 or more from being sign-extended over the other half. The caller must make sure
// that data holds 2 * i + 2 bytes.
std::uint16_t registerAt(const std::vector<char> &data, std::size_t i)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(data[2 * i]) << 8)
                                      | static_cast<unsigned char>(data[2 * i + 1]));
}

QByteArray encoded(ModbusFrame &frame, int byteOrder)
{
    std::vector<char> bytes;
    MemoryStream m(&bytes);
    BinaryStream s(&m, byteOrder);
    if (frame.writeToByteStream(s) != Velmar::FrameReadOk || !m.begin)
        return QByteArray();
    // The bytes are copied, because the vector behind the stream ends with this function.
    return QByteArray(m.begin, static_cast<int>(m.end - m.begin));
}

bool knownFunction(unsigned char code)
{
    return (code >= 1 && code <= 6) || code == 15 || code == 16;
}

// The request frame of the slave. The frame reader expects an address after
// any function it does not know, so such a request would never complete; the
// slave takes it as unit and function only (Modbus/TCP: whatever its length
// says; RTU: unit, function and a matching CRC) and answers exception 1.
class SlaveRequestFrame : public ModbusFrame
{
public:
    explicit SlaveRequestFrame(int framingValue)
        : ModbusFrame(0, framingValue, Request)
    {
    }

    int readFromByteStream(BinaryStream &s) override
    {
        MemoryStream &m = *s.stream;
        if (m.readOverflow || !m.readPos)
            return Velmar::FrameReadMore;
        const auto *at = reinterpret_cast<const unsigned char *>(m.readPos);
        const std::size_t left = static_cast<std::size_t>(m.end - m.readPos);
        // Eight bytes reach up to the function code: the header has the transaction in bytes 0 and
        // 1 and the length in 4 and 5, followed by the unit in 6 and the function in 7. With fewer
        // bytes the base reader decides.
        if (framing == Tcp && left >= 8 && !knownFunction(at[7])) {
            const int length = (at[4] << 8) | at[5];
            // The length counts from the unit byte on, so it is at least 2 (unit and function) and
            // at most one more than the longest PDU.
            if (length < 2 || length > kMaxPduLength + 1)
                return Velmar::FrameReadBroken;
            // A length of 6 needs 12 bytes in total. Until they are there, the read position stays
            // put and the next attempt starts at the same header.
            if (left < std::size_t(6 + length)) {
                m.readOverflow = true;
                return Velmar::FrameReadMore;
            }
            takeBare(at[6], at[7]);
            transactionId = static_cast<std::uint16_t>((at[0] << 8) | at[1]);
            // Skips the unread payload as well, so the next request starts at its own header.
            m.readPos += 6 + length;
            return Velmar::FrameReadOk;
        }
        if (framing == Rtu && left >= 2 && !knownFunction(at[1])) {
            if (left < 4) {
                m.readOverflow = true;
                return Velmar::FrameReadMore;
            }
            // The CRC covers unit and function and is sent low byte first.
            if (modbusCrc16(at, 2) != (at[2] | (at[3] << 8)))
                return Velmar::FrameReadBroken;
            takeBare(at[0], at[1]);
            m.readPos += 4;
            return Velmar::FrameReadOk;
        }
        // Nothing has been consumed at this point, so the base reader sees the frame from its
        // first byte.
        return ModbusFrame::readFromByteStream(s);
    }

private:
    void takeBare(unsigned char unit, unsigned char code)
    {
        // The optional parts are cleared after the function is set, which leaves a frame with no
        // address, quantity or data, whatever it held before.
        setFunction(code);
        unitId = unit;
        exceptionCode = 0;
        hasAddress = false;
        hasQuantity = false;
        hasSingleValue = false;
        hasByteCount = false;
        data.clear();
    }
};

} // namespace

MessageServiceModbusServer::MessageServiceModbusServer(Velmar::SocketFrameSettings *settings, ModbusServer *owner,
                                                       std::uint16_t port, bool rtu, const std::string &bindAddress)
    : SocketFrameService(settings, port, bindAddress)
    , m_owner(owner)
    , m_port(port)
    , m_rtu(rtu ? 1 : 0)
{
}

MessageServiceModbusServer::~MessageServiceModbusServer()
{
    // Stopping here, not in the base destructor, keeps createHandler() of this class in place
    // until the service has ended.
    stop();
}

Velmar::SocketFrameHandler *MessageServiceModbusServer::createHandler()
{
    return new MessageHandlerModbusServer(m_settings, m_owner, m_port, m_rtu != 0);
}

MessageHandlerModbusServer::MessageHandlerModbusServer(Velmar::SocketFrameSettings *settings, ModbusServer *owner,
                                                       std::uint16_t port, bool rtu)
    : SocketFrameHandlerTemplate<ModbusFrame>(settings)
    , m_owner(owner)
    , m_port(port)
    , m_rtu(rtu ? 1 : 0)
{
}

MessageHandlerModbusServer::~MessageHandlerModbusServer()
{
    // onMessage runs on the handler thread: it must end while this part exists.
    stopThread();
}

Velmar::SocketFrame *MessageHandlerModbusServer::createFrame(bool forDecoding)
{
    const int framing = m_rtu ? ModbusFrame::Rtu : ModbusFrame::Tcp;
    if (forDecoding)
        return new SlaveRequestFrame(framing);
    return new ModbusFrame(0, framing, ModbusFrame::Reply);
}

bool MessageHandlerModbusServer::onMessage(ModbusFrame &request, ModbusFrame &reply)
{
    // The local shared pointer keeps the table alive until the answer is complete, even if the
    // device gets another table meanwhile.
    const std::shared_ptr<ModbusRegisterModel> model = m_owner ? m_owner->deviceModel(m_port, request.unitId) : nullptr;
    answer(request, reply, model.get());
    // Encoding both frames again costs time on each request, so it is done only if somebody is
    // connected to the signal.
    if (m_owner && m_owner->wantsLog()) {
        const int order = m_settings->byteOrder;
        emit m_owner->modbusLogMessage(m_port, request.unitId, encoded(request, order), encoded(reply, order));
    }
    return true;
}

// The checks run in a fixed order: missing device (exception 2), unsupported function (1), then
// bad quantity or data (3). A request for a missing device therefore gets 2 even if its function
// is unsupported too.
void MessageHandlerModbusServer::answer(const ModbusFrame &request, ModbusFrame &reply, ModbusRegisterModel *model)
{
    reply.setFunction(request.functionCode);
    reply.transactionId = request.transactionId;
    reply.unitId = request.unitId;
    reply.exceptionCode = 0;
    if (!model) {
        reply.setErrorCode(2);
        return;
    }
    const int function = request.functionCode;
    const bool known = !request.isException && request.accessKind != ModbusFrame::OtherAccess;
    if (!known) {
        reply.setErrorCode(1);
        return;
    }
    const bool single = request.hasSingleValue;
    // A request without a quantity counts as 0, which the limits refuse for the functions that
    // need one.
    const int quantity = single ? 1 : (request.hasQuantity ? request.quantity : 0);
    const bool bits = request.unitKind == ModbusFrame::Bits;
    if (!quantityAllowed(function, quantity)) {
        reply.setErrorCode(3);
        return;
    }
    if (request.accessKind == ModbusFrame::Write && !single) {
        // Ten coils need (10 + 7) / 8 = 2 bytes, three registers need 6. The loop below indexes
        // the data by quantity and relies on this check.
        const std::size_t expected = bits ? (std::size_t(quantity) + 7) / 8 : 2 * std::size_t(quantity);
        if (request.data.size() != expected) {
            reply.setErrorCode(3);
            return;
        }
    }
    const int kind = request.objectKind;
    const std::uint16_t start = request.registerAddress;
    reply.setRegisterAddress(start);

    if (single) {
        if (request.data.size() != 2) {
            reply.setErrorCode(3);
            return;
        }
        const std::uint16_t value = registerAt(request.data, 0);
        if (bits) {
            // A single coil is switched by 0xFF00 (on) or 0x0000 (off); other values are refused.
            if (value != 0xFF00 && value != 0x0000) {
                reply.setErrorCode(3);
                return;
            }
            model->writeBit(start, kind, value == 0xFF00);
        } else {
            model->writeRegister(start, kind, value);
        }
        // The reply to a single write repeats the value that was sent.
        reply.data = request.data;
        return;
    }

    // The loop writes into reply.data by index and sets only the bits that are on, so the data
    // must have its full size and be zeroed before it starts.
    reply.setQuantity(static_cast<std::uint16_t>(quantity));
    for (int i = 0; i < quantity; ++i) {
        const auto address = static_cast<std::uint16_t>(start + i);
        if (request.accessKind == ModbusFrame::Read) {
            if (bits) {
                // Bits are packed from the lowest one up: item 10 goes to byte 1, bit 2.
                if (model->readBit(address, kind))
                    reply.data[std::size_t(i / 8)] = static_cast<char>(reply.data[std::size_t(i / 8)] | (1 << (i % 8)));
            } else {
                const std::uint16_t v = model->readRegister(address, kind);
                reply.data[2 * std::size_t(i)] = static_cast<char>(v >> 8);
                reply.data[2 * std::size_t(i) + 1] = static_cast<char>(v & 0xFF);
            }
        } else if (bits) {
            model->writeBit(address, kind, (static_cast<unsigned char>(request.data[std::size_t(i / 8)]) >> (i % 8)) & 1);
        } else {
            model->writeRegister(address, kind, registerAt(request.data, std::size_t(i)));
        }
    }
}
