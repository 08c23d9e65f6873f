#pragma once

#include <QList>
#include <QPair>
#include <QString>

class ConfigurationItem;
class ModbusServerWidget;
struct FieldOption;

// The debug window's Modbus client and emulator built from the controller's
// Modbus master configuration: one listener per port, one emulated unit per
// enabled device, one tag per row of the device's own master table.
namespace ModbusEmulatorSetup {

// What a tag of a master row is in the emulator: its object kind (1 coil,
// 2 discrete input, 3 holding register, 4 input register), its number of
// registers and whether it is one bit of a register.
struct TagShape
{
    int kind = 0;
    int size = 1;
    bool bit = false;
};

// The shape a `datatype` option gives. The option's `address_scope` counts
// the kinds in another order (1 discrete input, 2 coil, 3 input register,
// 4 holding register); an option without one takes `otherKind`. Kind 0:
// no tag. Bit tags are booleans kept in a register.
TagShape shapeOf(const FieldOption& option, int otherKind = 0);

// The emulator's object kind for a Modbus function code, 0 for none.
int kindOfFunction(int function);

// The Modbus client's servers: the interface's id path and
// "ip_i:ip_port#emulate_rtu".
QList<QPair<QString, QString>> clientDevices(const QList<ConfigurationItem*>& interfaces);

// Empties the emulator and fills it from the interfaces, in order: a port
// already served and a disabled interface or device are skipped.
void generate(ModbusServerWidget& emulator, const QList<ConfigurationItem*>& interfaces);

} // namespace ModbusEmulatorSetup
