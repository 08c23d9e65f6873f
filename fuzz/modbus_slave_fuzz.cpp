// Arbitrary bytes into the Modbus slave emulator's request path: the slave's
// frame reader, its answer to every request and the answer's encoding,
// through a connection handler on an untyped channel. The first byte picks
// the framing (bit 0: RTU, else Modbus/TCP) and the chunk size
// (1 + (bits 1-7) * 3 bytes). Every answer the slave writes must decode as a
// reply frame of the same framing and take exactly its own bytes.

#include "FuzzHandler.h"
#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ModbusFrame.h"
#include "ModbusRegisterModel.h"
#include "ModbusServer.h"
#include "ModbusServerService.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void checkAnswers(const std::string &written, int framing)
{
    std::vector<char> bytes(written.begin(), written.end());
    MemoryStream m(&bytes);
    BinaryStream s(&m, 3);
    m.readPos = m.begin;
    while (m.readPos && m.readPos < m.end) {
        ModbusFrame reply(0, framing, ModbusFrame::Reply);
        const char *start = m.readPos;
        if (reply.readFromByteStream(s) != Velmar::FrameReadOk || m.readOverflow)
            __builtin_trap();
        if (m.readPos - start != reply.frameLength())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static ModbusServer *server = [] {
        auto *s = new ModbusServer;
        auto model = std::make_shared<ModbusRegisterModel>();
        model->resetRows(300);
        for (int i = 0; i < 300; ++i) {
            model->writeRegister(static_cast<std::uint16_t>(i), 3, static_cast<std::uint16_t>(i * 257));
            model->writeBit(static_cast<std::uint16_t>(i), 1, i % 3 == 0);
        }
        s->setDeviceModel(model, 0, 1);
        s->setDeviceModel(model, 0, 17);
        return s;
    }();
    const bool rtu = data[0] & 1;
    const std::size_t chunk = 1 + std::size_t(data[0] >> 1) * 3;
    Velmar::SocketFrameSettings settings;
    settings.byteOrder = 3;
    MessageHandlerModbusServer handler(&settings, server, 0, rtu);
    auto *channel = new sftest::FakeChannel;
    handler.setChannel(channel);
    for (std::size_t at = 1; at < size; at += chunk)
        channel->feed(std::string(reinterpret_cast<const char *>(data) + at, std::min(chunk, size - at)));
    std::string written;
    for (int i = 0; i < 10000 && !channel->input.empty(); ++i) {
        handler.cycle();
        written += channel->written;
        channel->written.clear();
        channel->writes.clear();
    }
    handler.cycle();
    written += channel->written;
    checkAnswers(written, rtu ? ModbusFrame::Rtu : ModbusFrame::Tcp);
    return 0;
}
