/*
 * Parses the files of an older installation into plain records and does not touch the project
 * itself. readIniFiles fills a set with one entry per file, which parseIni splits into sections of
 * lines; deviceManagerBuses and inputTagAddresses then look files up in that set, while the alarm
 * and Modbus parsers take one line each. The lookups use lower-case file keys such as
 * "devicemanager", so a set meant for them is read with lowerCaseKeys on. Missing files, sections
 * and keys come out as empty values, not as errors.
 */
#include "LegacyIni.h"

#include <models/TreeModelConfiguration.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

namespace LegacyIni {

namespace {

// Older installations wrote their files on Russian Windows.
QString decodeWindows1251(const QByteArray& bytes)
{
    // codecForName gives null where Qt has no such codec; the system's own 8-bit encoding then
    // stands in.
    if (QTextCodec* codec = QTextCodec::codecForName("Windows-1251"))
        return codec->toUnicode(bytes);
    return QString::fromLocal8Bit(bytes);
}

QString fileKey(const QString& path, bool lowerCase)
{
    // Cuts at the first dot, so "abc.old.ini" gives "abc" and ".ini" gives an empty key.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString key = dot < 0 ? name : name.left(dot);
    return lowerCase ? key.toLower() : key;
}

QMap<QString, QVariant> keyValues(const IniFileSet& files, const QString& file, const QString& section)
{
    const auto fileIt = files.constFind(file);
    if (fileIt == files.constEnd())
        return {};
    return iniKeyValues(fileIt->value(section));
}

QString text(const QMap<QString, QVariant>& values, const QString& key)
{
    return values.value(key).toString();
}

// The text after the last "." (all of it without one).
QString afterLastDot(const QString& text)
{
    // Without a dot lastIndexOf gives -1, so the cut starts at 0 and keeps the whole text.
    return text.mid(text.lastIndexOf(QLatin1Char('.')) + 1);
}

} // namespace

// Keeps only lines with "=" that follow a section heading; what stands before the first heading is
// dropped.
IniSections parseIni(const QByteArray& bytes)
{
    IniSections sections;
    const QString content = decodeWindows1251(bytes);
    QString current;
    bool haveSection = false;
    for (const QString& piece : content.split(QStringLiteral("\r\n"))) {
        const QString line = piece.trimmed();
        if (line.isEmpty())
            continue;
        if (haveSection && line.contains(QLatin1Char('=')))
            sections[current].append(IniLine{line, QString()});
        if (line.startsWith(QLatin1Char('['))) {
            // The last character goes whatever it is.
            current = line.mid(1, line.size() - 2);
            haveSection = true;
            // The access alone creates the entry, so a section without lines is still listed; a
            // heading met again goes on with the lines it has.
            sections[current];
        }
    }
    return sections;
}

// The first path that cannot be read ends the loop, with the files before it kept in out. Of two
// files with the same key the later one replaces the earlier.
void readIniFiles(const QStringList& paths, IniFileSet& out, bool lowerCaseKeys)
{
    for (const QString& path : paths) {
        // Folders, pipes and devices are no ini files: a pipe would block the read.
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return;
        out.insert(fileKey(path, lowerCaseKeys), parseIni(file.readAll()));
    }
}

// The value is the piece between the first and second "=", so "a=b=c" gives a the value "b". A key
// met again takes its last value.
QMap<QString, QVariant> iniKeyValues(const QList<IniLine>& lines)
{
    QMap<QString, QVariant> values;
    for (const IniLine& line : lines) {
        const QStringList pieces = line.text.split(QLatin1Char('='));
        values.insert(pieces.first(), pieces.value(1));
    }
    return values;
}

// Follows names from section to section: the group lists buses, a bus its devices, a device its
// type, and the type names the conversion file. An absent section gives empty texts, so a listed
// bus without a section still yields a record.
QList<DeviceManagerBus> deviceManagerBuses(const IniFileSet& files)
{
    const QString dm = QStringLiteral("devicemanager");
    QList<DeviceManagerBus> buses;
    if (!files.contains(dm))
        return buses;

    // The group is the second part between slashes: "x/Main" gives "Main".
    const QString group = text(keyValues(files, dm, QStringLiteral("BusGroup")), QStringLiteral("Three"))
                              .split(QLatin1Char('/'))
                              .value(1);
    const QStringList busNames =
        text(keyValues(files, dm, group), QStringLiteral("Buses")).split(QLatin1Char(','));
    for (const QString& busName : busNames) {
        // A nameless bus or device would become an item without id.
        if (busName.isEmpty())
            continue;
        const QMap<QString, QVariant> bus = keyValues(files, dm, busName);
        DeviceManagerBus record;
        record.name = busName;
        record.kind = text(bus, QStringLiteral("Type")) == QLatin1String("SerialEth") ? 0 : 1;
        // A bracketed addition is cut off, here and for the port: "502(2)" becomes "502".
        record.socket = text(bus, QStringLiteral("Socket")).section(QLatin1Char('('), 0, 0);
        if (record.socket.isEmpty())
            record.socket = QStringLiteral("0.0.0.0");
        record.port = text(bus, QStringLiteral("Ports")).section(QLatin1Char('('), 0, 0);
        for (const QString& deviceName : text(bus, QStringLiteral("Device")).split(QLatin1Char(','))) {
            if (deviceName.isEmpty())
                continue;
            const QMap<QString, QVariant> device = keyValues(files, dm, deviceName);
            const QMap<QString, QVariant> type = keyValues(files, dm, text(device, QStringLiteral("Type")));
            DeviceManagerDevice entry;
            entry.name = deviceName;
            entry.address = text(device, QStringLiteral("Address")).toInt();
            // "Abc.INI" becomes "abc", the lower-case form importModbusTemplates gives its
            // template ids.
            entry.templ = text(type, QStringLiteral("Conversion")).toLower().remove(QStringLiteral(".ini"));
            record.devices.append(entry);
        }
        buses.append(record);
    }
    return buses;
}

// "Srv.Tag1=100.7" gives TAG1 the address 7: both sides count from their last dot, and names are
// put in upper case. A number that does not convert gives 0.
QMap<QString, int> inputTagAddresses(const IniFileSet& files)
{
    QMap<QString, int> addresses;
    const auto fileIt = files.constFind(QStringLiteral("iec104_srv"));
    if (fileIt == files.constEnd())
        return addresses;
    for (const IniLine& line : fileIt->value(QStringLiteral("InputTags"))) {
        const QStringList pieces = line.text.split(QLatin1Char('='));
        const QString key = afterLastDot(pieces.first()).toUpper();
        addresses.insert(key, afterLastDot(pieces.value(1)).toInt());
    }
    return addresses;
}

// The comparison is exact, and a class not named here, the empty one included, falls into group 0.
int alarmGroup(const QString& messageClass)
{
    if (messageClass == QLatin1String("msWarning"))
        return 1;
    if (messageClass == QLatin1String("msControl") || messageClass == QLatin1String("msInformation"))
        return 2;
    return 0;
}

// "d1@T1=msWarning.x.%Door%open" gives device d1, name T1, class msWarning with group 1, and the
// text "Door open". On false, out may already hold a new class and text.
bool parseAlarmLine(const QString& line, AlarmLine& out)
{
    // The text may hold "=" itself: only the first one ends the name.
    const int equals = line.indexOf(QLatin1Char('='));
    const QString left = equals < 0 ? line : line.left(equals);
    const QString value = equals < 0 ? line : line.mid(equals + 1);

    // With a single piece, first and last are the same, so class and text are both taken from it.
    const QStringList pieces = value.split(QStringLiteral(".%"), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    out.messageClass = pieces.first().section(QLatin1Char('.'), 0, 0);
    out.text = QString(pieces.last()).replace(QLatin1Char('%'), QLatin1Char(' ')).trimmed();
    if (out.messageClass.isEmpty() && out.text.isEmpty())
        return false;

    // Without "@" the whole left side serves as device reference and as name.
    const QStringList names = left.split(QLatin1Char('@'));
    out.devRef = names.first();
    out.name = names.last();
    out.group = alarmGroup(out.messageClass);
    return true;
}

// One "old=new" pair per line; trimming also removes the carriage return of Windows line ends. A
// line without "=" maps the text to itself.
QHash<QString, QString> parseReplacements(const QByteArray& utf8)
{
    QHash<QString, QString> replacements;
    for (const QString& piece : QString::fromUtf8(utf8).split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('='));
        replacements.insert(parts.first(), parts.last());
    }
    return replacements;
}

namespace {

struct FunctionCode
{
    int function;
    int datatype;
};

// Modbus codes 1 to 4 read and get function 0; 5, 6, 15 and 16 write and get 1. The datatype tells
// the kind of object: 0 discrete input, 1 coil, 2 input register, 3 holding register. Any other
// code is treated like 2.
FunctionCode functionOfCode(int code)
{
    switch (code) {
    case 1: return {0, 1};
    case 2: return {0, 0};
    case 3: return {0, 3};
    case 4: return {0, 2};
    case 5:
    case 15: return {1, 1};
    case 6:
    case 16: return {1, 3};
    default: return {0, 0};
    }
}

// "0008" gives 3, the position of its only bit, and "0006" with two bits gives 16. Text that is
// empty or not hexadecimal gives 0, the same as a mask for bit 0.
int bitNumberOfMask(const QString& hex)
{
    bool ok = false;
    const quint32 mask = hex.toUInt(&ok, 16) & 0xFFFFu;
    if (!ok || mask == 0)
        return 0;
    // Subtracting 1 and masking clears the lowest set bit, so anything left means more than one
    // bit.
    if (mask & (mask - 1))
        return 16;
    int position = 0;
    // Ends by position 15 at the latest, as the mask is not 0 and was cut to 16 bits.
    while (!(mask & (1u << position)))
        ++position;
    return position;
}

} // namespace

// "T1=3.100.4:6.DW[0008]" gives name T1, function 0, datatype 3 + 2 = 5, address 100 + 6 / 2 = 103
// and bit 3. Without a match out stays as it was.
bool parseModbusSignal(const QString& line, ModbusSignal& out)
{
    // Unicode \w: signal names of older installations may be Cyrillic.
    static const QRegularExpression pattern(
        QStringLiteral("(\\w+)=[-]?(\\d+).(\\d+)[.]?(\\d+)?:(\\d+)?(.(\\w+))?(\\[(\\w+)\\])?"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return false;

    const int code = match.captured(2).toInt();
    const QString type = match.captured(7);
    const FunctionCode base = functionOfCode(code);
    out = ModbusSignal();
    out.name = match.captured(1);
    out.timeSync = type == QLatin1String("TIMESYNCBROADCAST");
    out.datatype = base.datatype;
    // The suffix shifts the base datatype: code 3 gives 3 alone, 5 with DW and 13 with BIT. A time
    // broadcast ignores the code and has fixed values for datatype and function.
    if (type == QLatin1String("DW"))
        out.datatype += 2;
    else if (type == QLatin1String("BIT"))
        out.datatype += 10;
    else if (out.timeSync)
        out.datatype = 8;
    // The number after the colon is halved and rounded down, so 7 adds 3; when it is absent it
    // counts as 0.
    out.adress = match.captured(3).toInt() + match.captured(5).toInt() / 2;
    out.function = out.timeSync ? 3 : base.function;
    out.bitNumber = bitNumberOfMask(match.captured(9));
    return true;
}

} // namespace LegacyIni
