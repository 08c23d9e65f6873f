// Arbitrary bytes into the Modbus frame reader. The first byte picks the path:
// bits 0-1 the framing (0 bare, 1 RTU, 2 Modbus/TCP, 3 an unknown value, read
// as bare), bit 2 the direction, bit 3 straight into readFromByteStream or
// through a handler on an untyped channel in chunks of 1 + (bits 4-7) * 13
// bytes. A frame read whole must encode and decode again to the same bytes,
// and reading its data through the typed view stays inside the data.

#include "FuzzHandler.h"
#include "LogContext.h"
#include "MemoryStream.h"
#include "BinaryStream.h"
#include "ModbusFrame.h"
#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameSettings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

int g_framing = ModbusFrame::Tcp;
int g_direction = ModbusFrame::Request;

std::vector<char> encode(ModbusFrame &frame, int *result)
{
    std::vector<char> v;
    MemoryStream m(&v);
    BinaryStream s(&m, 7);
    *result = frame.writeToByteStream(s);
    return std::vector<char>(m.begin, m.end);
}

void checkView(ModbusFrame &frame)
{
    ModbusFrameData view(&frame);
    const int bits = static_cast<int>(frame.data.size()) * 8;
    for (int i = -1; i <= bits; ++i) {
        bool ok = false;
        const bool bit = view.getBit(i, &ok);
        if (ok != (i >= 0 && i < bits) || (!ok && bit))
            __builtin_trap();
    }
    const int size = static_cast<int>(frame.data.size());
    for (int offset = 0; offset <= size; ++offset) {
        if ((view.dataAt(offset, size - offset) != nullptr) != (offset < size))
            __builtin_trap();
        if (view.dataAt(offset, size - offset + 1) != nullptr)
            __builtin_trap();
    }
    BinaryStream &s = view.stream();
    for (int i = 0; i < size && !s.readOverflow(); ++i)
        s.readUInt16();
}

// A decoded frame must survive a second trip unchanged. In RTU and bare form
// the encoding is the bytes taken; Modbus/TCP may have skipped bytes the
// function does not carry and the protocol identifier.
void checkRoundTrip(ModbusFrame &frame, const char *taken, std::size_t takenSize)
{
    int result = -1;
    const std::vector<char> once = encode(frame, &result);
    if (result != Velmar::FrameReadOk) {
        if (!once.empty() || frame.pduLength() <= ModbusFrame::kMaxPduLength)
            __builtin_trap();
        return;
    }
    if (static_cast<int>(once.size()) != frame.frameLength())
        __builtin_trap();
    if (frame.framing != ModbusFrame::Tcp && once != std::vector<char>(taken, taken + takenSize))
        __builtin_trap();
    if (frame.framing == ModbusFrame::Tcp && once.size() > takenSize)
        __builtin_trap();

    ModbusFrame again(0, frame.framing, frame.direction);
    std::vector<char> copy = once;
    MemoryStream m(&copy);
    BinaryStream s(&m, 7);
    if (again.readFromByteStream(s) != Velmar::FrameReadOk || m.readPos != m.end)
        __builtin_trap();
    int secondResult = -1;
    if (encode(again, &secondResult) != once || secondResult != Velmar::FrameReadOk)
        __builtin_trap();
    checkView(frame);
}

void readDirect(const std::uint8_t *data, std::size_t size, int framing, int direction)
{
    std::vector<char> bytes(data, data + size);
    MemoryStream m(&bytes);
    BinaryStream s(&m, 7);
    ModbusFrame frame(0, framing, direction); // one frame for all, as a handler reuses it
    while (m.readPos < m.end) {
        char *const start = m.readPos;
        const int result = frame.readFromByteStream(s);
        if (m.readPos > m.end)
            __builtin_trap();
        if (result != Velmar::FrameReadOk)
            break;
        if (m.readPos <= start)
            __builtin_trap(); // a decoded frame must take bytes
        checkRoundTrip(frame, start, static_cast<std::size_t>(m.readPos - start));
    }
}

class ModbusSide : public Velmar::SocketFrameHandlerTemplate<ModbusFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    Velmar::SocketFrame *createFrame(bool) override { return new ModbusFrame(0, g_framing, g_direction); }
    bool onMessage(ModbusFrame &received, ModbusFrame &reply) override
    {
        checkView(received);
        reply.setUnitId(received.unitId);
        reply.setTransactionId(received.transactionId);
        return true;
    }
};

void readThroughHandler(const std::uint8_t *data, std::size_t size, std::uint8_t mode)
{
    Velmar::SocketFrameSettings settings;
    settings.byteOrder = 7;
    settings.typedMessages = false;
    settings.readChunk = 256;
    settings.readWhileFull = true;
    settings.retryPause.usec = 0;

    ModbusSide handler(&settings);
    feedAndCycle(handler, data, size, 1 + ((mode >> 4) * 13));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Log lines and debug text are formatted all the same but not written.
    LogContext::defaultContext().threshold = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const int framings[4] = {ModbusFrame::Bare, ModbusFrame::Rtu, ModbusFrame::Tcp, 7};
    g_framing = framings[mode & 3];
    g_direction = (mode & 4) ? ModbusFrame::Reply : ModbusFrame::Request;
    if (mode & 8)
        readThroughHandler(data + 1, size - 1, mode);
    else
        readDirect(data + 1, size - 1, g_framing, g_direction);
    return 0;
}
