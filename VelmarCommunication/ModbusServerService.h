#pragma once

// The frame service and frame handler of one listening port of the Modbus
// slave emulator. Bare Modbus frames on the stream: no channel-message envelope.

#include "ModbusFrame.h"
#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameService.h"

#include <cstdint>
#include <string>

class ModbusRegisterModel;
class ModbusServer;

class MessageServiceModbusServer : public Velmar::SocketFrameService
{
public:
    MessageServiceModbusServer(Velmar::SocketFrameSettings *settings, ModbusServer *owner, std::uint16_t port,
                               bool rtu, const std::string &bindAddress = "*");
    ~MessageServiceModbusServer() override;

    Velmar::SocketFrameHandler *createHandler() override;

private:
    ModbusServer *m_owner;
    std::uint16_t m_port;
    std::uint8_t m_rtu;
};

class MessageHandlerModbusServer : public Velmar::SocketFrameHandlerTemplate<ModbusFrame>
{
public:
    MessageHandlerModbusServer(Velmar::SocketFrameSettings *settings, ModbusServer *owner, std::uint16_t port,
                               bool rtu);
    ~MessageHandlerModbusServer() override;

    Velmar::SocketFrame *createFrame(bool forDecoding) override;
    bool onMessage(ModbusFrame &request, ModbusFrame &answer) override;

    // The answer to one request for the register table of its device, or null
    // when the table holds no such device; public for the fuzz target.
    static void answer(const ModbusFrame &request, ModbusFrame &answer, ModbusRegisterModel *model);

private:
    ModbusServer *m_owner;
    std::uint16_t m_port;
    std::uint8_t m_rtu;
};
