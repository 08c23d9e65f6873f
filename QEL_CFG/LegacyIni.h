#pragma once

// Reading the configuration of an older installation: its ini files
// (Windows-1251, CR LF line ends) and the lines the imports take from them.
// Free of widgets and of the tree, so the readers can be driven alone.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QByteArray;
struct DeviceManagerBus;

// One line of a section: the trimmed text and a second text the reader
// leaves empty (the template import copies it into the comment cell).
struct IniLine
{
    QString text;
    QString comment;
};

using IniSections = QMap<QString, QList<IniLine>>;
// File key (base name, lower-cased when asked) to the file's sections.
using IniFileSet = QMap<QString, IniSections>;

namespace LegacyIni {

// The sections of one file's bytes.
IniSections parseIni(const QByteArray& bytes);
// Reads the files in order into out; a file that cannot be opened ends the
// reading (what was read stays).
void readIniFiles(const QStringList& paths, IniFileSet& out, bool lowerCaseKeys);
// The section's lines as key/value pairs; a later key wins.
QMap<QString, QVariant> iniKeyValues(const QList<IniLine>& lines);

// Device-manager records: the buses of "devicemanager" with their devices,
// records without names left out.
QList<DeviceManagerBus> deviceManagerBuses(const IniFileSet& files);
// "InputTags" of "iec104_srv": upper-cased tag key to its address.
QMap<QString, int> inputTagAddresses(const IniFileSet& files);

// A message line of "TS_ON_Msg"/"TS_OFF_Msg".
struct AlarmLine
{
    QString devRef;
    QString name;
    QString messageClass;
    QString text;
    int group = 0;
};
// False for a line that gives neither class nor text.
bool parseAlarmLine(const QString& line, AlarmLine& out);
// Group number of a message class.
int alarmGroup(const QString& messageClass);
// "id_replace.txt": old id to new id.
QHash<QString, QString> parseReplacements(const QByteArray& utf8);

// A signal line of sections "TI"/"TS" of a Modbus device file.
struct ModbusSignal
{
    QString name;
    int datatype = 0;
    int adress = 0;
    int function = 0;
    int bitNumber = 0;
    bool timeSync = false; // "TIMESYNCBROADCAST": periodic_value 1
};
// False when the line does not match the signal form.
bool parseModbusSignal(const QString& line, ModbusSignal& out);

} // namespace LegacyIni
