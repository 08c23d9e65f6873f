// Reads arbitrary bytes as an ini file of an older installation and takes
// from it everything the imports take: key/values of every section, the
// device-manager records, input tag addresses, alarm lines and Modbus
// signal lines; the same bytes also as an id replacement list.
#include "LegacyIni.h"

#include <models/TreeModelConfiguration.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const IniSections sections = LegacyIni::parseIni(bytes);

    IniFileSet files;
    for (const char* key : {"devicemanager", "iec104_srv", "iec104_clnt", "device"})
        files.insert(QLatin1String(key), sections);

    for (const QList<IniLine>& lines : sections) {
        LegacyIni::iniKeyValues(lines);
        for (const IniLine& line : lines) {
            LegacyIni::AlarmLine alarm;
            if (LegacyIni::parseAlarmLine(line.text, alarm)) {
                if (alarm.messageClass.isEmpty() && alarm.text.isEmpty())
                    abort();
                if (alarm.group < 0 || alarm.group > 2)
                    abort();
            }
            LegacyIni::ModbusSignal signal;
            if (LegacyIni::parseModbusSignal(line.text, signal)) {
                if (signal.name.isEmpty() || signal.bitNumber < 0 || signal.bitNumber > 16)
                    abort();
            }
        }
    }

    for (const DeviceManagerBus& bus : LegacyIni::deviceManagerBuses(files)) {
        if (bus.name.isEmpty() || bus.socket.isEmpty())
            abort();
        for (const DeviceManagerDevice& device : bus.devices) {
            if (device.name.isEmpty())
                abort();
        }
    }
    LegacyIni::inputTagAddresses(files);
    LegacyIni::parseReplacements(bytes);
    return 0;
}
