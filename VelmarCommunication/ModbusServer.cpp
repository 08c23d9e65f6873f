/*
 * Keeps one frame service per listening port and a table of device models that the services look
 * up for each request. All services share the settings, the log context and a pointer back to this
 * object, so they must be gone before any of these is destroyed. The device table has its own
 * reader-writer lock, as handlers search it while devices are being added.
 */
#include "ModbusServer.h"

#include "LogContext.h"
#include "ModbusRegisterModel.h"
#include "ModbusServerService.h"

#include <QMetaMethod>

ModbusServer::ModbusServer(QObject *parent)
    : QObject(parent)
    , m_log(new LogContext(&LogContext::defaultContext(), "thread"))
{
    m_settings.idleTimeoutMs = 10000;
    m_settings.byteOrder = 3;
    // Answer as soon as a request is complete instead of once per pause.
    m_settings.waitForInput = true;
}

ModbusServer::~ModbusServer()
{
    stopServers();
    m_log.reset();
    std::unique_lock<std::shared_mutex> guard(m_devicesLock);
    m_devices.clear();
}

void ModbusServer::startServer(std::uint16_t port, bool rtu, const QString &bindAddress)
{
    setLogLevelByName(7, m_log->fullName());
    m_log->lookupLevel();
    auto service = std::make_shared<MessageServiceModbusServer>(&m_settings, this, port, rtu,
                                                                bindAddress.toStdString());
    // Before the start: the service thread reads the listener's context.
    service->setLogContext(m_log.get());
    service->start();
    m_services.insert(port, service);
}

void ModbusServer::stopServer(std::uint16_t port)
{
    m_services.remove(port);
}

void ModbusServer::stopServers()
{
    // Dropping the last reference to a service runs its destructor, which stops it.
    m_services = QMap<std::uint16_t, std::shared_ptr<MessageServiceModbusServer>>();
}

bool ModbusServer::hasServer(std::uint16_t port) const
{
    return m_services.contains(port);
}

std::uint16_t ModbusServer::listeningPort(std::uint16_t port) const
{
    // An unknown port yields a null pointer here, and so the result 0.
    const auto service = m_services.value(port);
    return service ? service->listeningPort() : 0;
}

void ModbusServer::setDeviceModel(const std::shared_ptr<ModbusRegisterModel> &model, std::uint16_t port,
                                  int deviceAddress)
{
    std::unique_lock<std::shared_mutex> guard(m_devicesLock);
    // A second model for the same port and address replaces the first. Port 502 with address 1 has
    // the key 0x01F60001.
    m_devices.insert(deviceKey(port, deviceAddress), model);
}

std::shared_ptr<ModbusRegisterModel> ModbusServer::deviceModel(std::uint16_t port, int deviceAddress) const
{
    std::shared_lock<std::shared_mutex> guard(m_devicesLock);
    // The caller gets shared ownership, so a table replaced meanwhile lives on until the request
    // using it is answered.
    return m_devices.value(deviceKey(port, deviceAddress));
}

bool ModbusServer::wantsLog() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&ModbusServer::modbusLogMessage);
    return isSignalConnected(signal);
}
