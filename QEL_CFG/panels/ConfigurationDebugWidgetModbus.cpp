/*
 * Remembers the Modbus interfaces as id paths below the controller and turns them back into items
 * whenever the client's device list or the emulator is filled. Each use thus walks the current
 * tree instead of holding item pointers.
 */
#include "ConfigurationDebugWidget.h"

#include "ModbusEmulatorSetup.h"

#include <ModbusEmulatorWidget.h>
#include <ModbusServerWidget.h>
#include <items/ConfigurationItem.h>

void ConfigurationDebugWidget::openModbusEmulator(const QList<ConfigurationItem*>& interfaces)
{
    m_modbusInterfacePaths.clear();
    for (const ConfigurationItem* item : interfaces) {
        QStringList steps;
        const ConfigurationItem* step = item;
        // Climbs to the controller, prepending ids: for B inside A inside the controller the steps
        // become A, B. A null item, or one outside the controller, ends with a null step and is
        // dropped.
        for (; step && step != m_plc; step = step->parent())
            steps.prepend(step->id());
        // Only what the controller holds can be found again.
        if (step && item != m_plc)
            m_modbusInterfacePaths << steps;
    }
    if (m_modbusClient)
        m_modbusClient->setDeviceList(ModbusEmulatorSetup::clientDevices(modbusInterfaces()));
}

QList<ConfigurationItem*> ConfigurationDebugWidget::modbusInterfaces() const
{
    QList<ConfigurationItem*> out;
    if (!m_plc)
        return out;
    for (const QStringList& steps : m_modbusInterfacePaths) {
        ConfigurationItem* item = m_plc;
        for (const QString& id : steps) {
            // A path with a missing step is left out without affecting the others.
            item = item->findChild(id);
            if (!item)
                break;
        }
        if (item)
            out << item;
    }
    return out;
}

void ConfigurationDebugWidget::generateModbus()
{
    if (m_modbusEmulator)
        ModbusEmulatorSetup::generate(*m_modbusEmulator, modbusInterfaces());
}
