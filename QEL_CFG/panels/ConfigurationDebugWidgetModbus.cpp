#include "ConfigurationDebugWidget.h"

void ConfigurationDebugWidget::openModbusEmulator(const QList<ConfigurationItem*>& interfaces)
{
    m_modbusInterfaces = interfaces;
}

void ConfigurationDebugWidget::generateModbus()
{
}
