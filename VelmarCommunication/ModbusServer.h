#pragma once

// Modbus slave emulator: answers Modbus/TCP or RTU-over-TCP requests on one or
// more TCP ports with the values of emulated devices, each a register table
// keyed by (listening port, device address).

#include "SocketFrameSettings.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <shared_mutex>

class LogContext;
class ModbusRegisterModel;
class MessageServiceModbusServer;

class ModbusServer : public QObject
{
    Q_OBJECT
public:
    explicit ModbusServer(QObject *parent = nullptr);
    ~ModbusServer() override;

    // Serves the port (replacing a service already there). bindAddress "*"
    // listens on all interfaces.
    void startServer(std::uint16_t port, bool rtu, const QString &bindAddress = QStringLiteral("*"));
    // Stops and forgets the port's service.
    void stopServer(std::uint16_t port);
    void stopServers();
    bool hasServer(std::uint16_t port) const;
    int serverCount() const { return m_services.size(); }
    // The port the service of port actually listens on; 0 while it does not.
    std::uint16_t listeningPort(std::uint16_t port) const;

    void setDeviceModel(const std::shared_ptr<ModbusRegisterModel> &model, std::uint16_t port, int deviceAddress);
    std::shared_ptr<ModbusRegisterModel> deviceModel(std::uint16_t port, int deviceAddress) const;

    static std::uint32_t deviceKey(std::uint16_t port, int deviceAddress)
    {
        return (std::uint32_t(port) << 16) | (std::uint32_t(deviceAddress) & 0xFF);
    }

    // Whether anyone listens to modbusLogMessage; the handlers skip encoding otherwise.
    bool wantsLog() const;

signals:
    void modbusLogMessage(int port, int deviceAddress, const QByteArray &rx, const QByteArray &tx);

private:
    Velmar::SocketFrameSettings m_settings;
    std::unique_ptr<LogContext> m_log;
    mutable std::shared_mutex m_devicesLock;
    QMap<std::uint32_t, std::shared_ptr<ModbusRegisterModel>> m_devices;
    QMap<std::uint16_t, std::shared_ptr<MessageServiceModbusServer>> m_services;
};
