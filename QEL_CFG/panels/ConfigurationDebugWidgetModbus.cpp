#include "ConfigurationDebugWidget.h"

#include "ModbusEmulatorSetup.h"

#include <ModbusEmulatorWidget.h>
#include <ModbusServerWidget.h>

void ConfigurationDebugWidget::openModbusEmulator(const QList<ConfigurationItem*>& interfaces)
{
    m_modbusInterfaces = interfaces;
    if (m_modbusClient)
        m_modbusClient->setDeviceList(ModbusEmulatorSetup::clientDevices(interfaces));
}

void ConfigurationDebugWidget::generateModbus()
{
    if (m_modbusEmulator)
        ModbusEmulatorSetup::generate(*m_modbusEmulator, m_modbusInterfaces);
}
