/*
 * Reads interface settings out of a controller's network files and writes edited values back with
 * the surrounding text kept. FileRecord::parse() picks a parser by init-system kind, which fills
 * the file's entries and appends a matching row for each. generateAll() later copies rows back by
 * position, starts each output from the unchanged content and lets the entries write themselves
 * into it. For kinds 1 to 3 an entry remembers where its text lay in content, so content must stay
 * as it was parsed until the output is made.
 */
#include "NetworkFiles.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

#include <arpa/inet.h>

namespace NetworkAddress {

std::uint32_t parse(const QString &text)
{
    in_addr address{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
        return 0;
    return ntohl(address.s_addr);
}

QString format(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

} // namespace NetworkAddress

const QStringList &prefixNetmasks()
{
    static const QStringList masks = [] {
        QStringList list;
        // Shifting a 32-bit value by 32 is undefined in C++, so /0 is handled apart. For /24 the
        // shift is 8 and leaves 0xFFFFFF00.
        for (int prefix = 0; prefix <= 32; ++prefix)
            list.append(NetworkAddress::format(prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix)));
        return list;
    }();
    return masks;
}

namespace {

// writeIfcfg() uses these by index, so the order is fixed; lines with other keys are not
// rewritten.
const QString ifcfgKeys[] = {QStringLiteral("IPADDR"), QStringLiteral("NETMASK"),
                             QStringLiteral("GATEWAY"), QStringLiteral("BOOTPROTO")};

const QRegularExpression &ifconfigPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "ifconfig (\\w+) ([0-9\\.]+) netmask ([0-9\\.]+)(\\s*route add default gw ([0-9\\.]+) dev \\w+)?"));
    return pattern;
}

// The options are matched in one fixed order: address, network, netmask, broadcast, gateway. An
// option out of that order ends the match and is left outside the text an entry replaces.
// writeTo() emits the same order, which lets its result be parsed again. The last group takes an
// auto line after the stanza, which may belong to the next interface.
const QRegularExpression &interfacesPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "(?:auto (\\w+)\\s*)?(?:allow-hotplug (\\w+)\\s*)?(?:\\# )?iface (\\1|\\2|\\w+) inet (\\w+)"
        "(?:\\s*address ([0-9\\.]+))?(?:\\s*network ([0-9\\.]+))?(?:\\s*netmask ([0-9\\.]+))?"
        "(?:\\s*broadcast ([0-9\\.]+))?(?:\\s*gateway ([0-9\\.]+))?(?:\\s*auto (\\w+))?"));
    return pattern;
}

// A group that took no part in the match captures an empty string, which parses to 0, not set.
std::uint32_t addressOf(const QRegularExpressionMatch &match, int group)
{
    return NetworkAddress::parse(match.captured(group));
}

// Searches again from the end of each match, so entries come out in ascending positions without
// overlap, which generateAll() relies on when it writes them from last to first.
void parsePatternFile(FileRecord &file, QList<InterfaceRow> &rows)
{
    const bool ifconfig = file.initSystem == 1;
    const QRegularExpression &pattern = ifconfig ? ifconfigPattern() : interfacesPattern();
    int from = 0;
    while (from <= file.content.size()) {
        const QRegularExpressionMatch match = pattern.match(file.content, from);
        if (!match.hasMatch())
            break;
        const QString matched = match.captured(0);
        InterfaceEntry entry;
        entry.matchPos = match.capturedStart(0);
        entry.matchLength = match.capturedLength(0);
        entry.autoStart = matched.contains(QLatin1String("auto "));
        entry.allowHotplug = matched.contains(QLatin1String("allow-hotplug "));
        if (ifconfig) {
            entry.iface = match.captured(1);
            entry.address = addressOf(match, 2);
            entry.netmask = addressOf(match, 3);
            entry.gateway = addressOf(match, 5);
        } else {
            entry.iface = match.captured(3);
            entry.type = match.captured(4);
            entry.address = addressOf(match, 5);
            entry.network = addressOf(match, 6);
            entry.netmask = addressOf(match, 7);
            entry.broadcast = addressOf(match, 8);
            entry.gateway = addressOf(match, 9);
            for (int group : {1, 10}) {
                const QString name = match.captured(group);
                if (!name.isEmpty() && !entry.autoNames.contains(name))
                    entry.autoNames.append(name);
            }
            entry.hotplugName = match.captured(2);
        }
        // A match is never empty: each pattern starts with a literal word.
        from = entry.matchPos + qMax(1, entry.matchLength);
        // Loopback and commented-out stanzas get neither row nor entry, so generation leaves their
        // text untouched, including an auto line for the next interface that the match took in.
        if (entry.type == QLatin1String("loopback") || matched.contains(QLatin1Char('#')))
            continue;
        rows.append({entry.iface, entry.type, entry.address, entry.netmask, entry.gateway});
        file.entries.append(entry);
    }
}

// A CRLF line keeps its carriage return out of the value.
QString withoutCarriageReturn(const QString &line)
{
    return line.endsWith(QLatin1Char('\r')) ? line.left(line.size() - 1) : line;
}

// The whole file describes one interface, so exactly one entry and one row result, even when no
// key is found.
void parseIfcfgFile(FileRecord &file, QList<InterfaceRow> &rows)
{
    InterfaceEntry entry;
    entry.params.setKind(ExtQVariant::Map);
    const QStringList lines = file.content.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &rawLine : lines) {
        if (rawLine.startsWith(QLatin1Char('#')))
            continue;
        const QString line = withoutCarriageReturn(rawLine);
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString value = line.mid(equals + 1);
        // Drops the first and last characters of a quoted value: "eth0" with its quotes has 6
        // characters, and 4 are kept from index 1.
        if (value.startsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        entry.params[line.left(equals)] = ExtQVariant(value);
    }
    entry.iface = entry.params[QStringLiteral("NAME")].scalarText();
    const ExtQVariant &bootProto = entry.params.value(QStringLiteral("BOOTPROTO"));
    // Anything but the exact word dhcp, a missing key included, counts as static.
    entry.type = entry.params.contains(QStringLiteral("BOOTPROTO"))
                         && bootProto.scalarText() == QLatin1String("dhcp")
                     ? QStringLiteral("dhcp")
                     : QStringLiteral("static");
    entry.address = NetworkAddress::parse(entry.params.value(QStringLiteral("IPADDR")).scalarText());
    entry.netmask = NetworkAddress::parse(entry.params.value(QStringLiteral("NETMASK")).scalarText());
    entry.gateway = NetworkAddress::parse(entry.params.value(QStringLiteral("GATEWAY")).scalarText());
    rows.append({entry.iface, entry.type, entry.address, entry.netmask, entry.gateway});
    file.entries.append(entry);
}

QString ifcfgLine(const QString &key, const QString &value)
{
    return key + QStringLiteral("=\"") + value + QLatin1Char('"');
}

// Only the lines of the written keys change; keys the file lacks are added
// at its end, every other line keeps its place and its bytes.
void writeIfcfg(const InterfaceEntry &entry, QString &output)
{
    // Zero means not set: a value read from the file then stays in this copy, and a file without a
    // GATEWAY line gains none.
    ExtQVariant params = entry.params;
    if (entry.address != 0)
        params[ifcfgKeys[0]] = NetworkAddress::format(entry.address);
    if (entry.netmask != 0)
        params[ifcfgKeys[1]] = NetworkAddress::format(entry.netmask);
    if (entry.gateway != 0)
        params[ifcfgKeys[2]] = NetworkAddress::format(entry.gateway);
    params[ifcfgKeys[3]] = entry.type;

    QStringList lines;
    // Splitting an empty string gives one empty line, which would put a blank line before the
    // added keys.
    if (!output.isEmpty())
        lines = output.split(QLatin1Char('\n'));
    // A final newline yields an empty last element. It is taken off here and put back after the
    // join; otherwise added keys would follow a blank line.
    const bool finalBreak = output.endsWith(QLatin1Char('\n'));
    if (finalBreak)
        lines.removeLast();
    QStringList present;
    for (QString &rawLine : lines) {
        if (rawLine.startsWith(QLatin1Char('#')))
            continue;
        const QString line = withoutCarriageReturn(rawLine);
        const QString key = line.left(line.indexOf(QLatin1Char('=')));
        if (!line.contains(QLatin1Char('=')) || !params.contains(key))
            continue;
        present.append(key);
        if (!std::count(std::begin(ifcfgKeys), std::end(ifcfgKeys), key))
            continue;
        const QString written = ifcfgLine(key, params.value(key).scalarText());
        rawLine = line.size() == rawLine.size() ? written : written + QLatin1Char('\r');
    }
    for (const QString &key : params.writtenKeys()) {
        if (!present.contains(key) && std::count(std::begin(ifcfgKeys), std::end(ifcfgKeys), key))
            lines.append(ifcfgLine(key, params.value(key).scalarText()));
    }
    output = lines.join(QLatin1Char('\n'));
    if (finalBreak)
        output += QLatin1Char('\n');
}

} // namespace

// For kinds 1 to 3, matchPos must still be right for output: the text before it may not have
// changed length since parsing. Kind 4 needs no position.
void InterfaceEntry::writeTo(QString &output, int initSystem) const
{
    using NetworkAddress::format;
    QString text;
    if (initSystem == 1) {
        text = QStringLiteral("ifconfig ") + iface + QLatin1Char(' ') + format(address)
               + QStringLiteral(" netmask ") + format(netmask);
        if (gateway != 0)
            text += QStringLiteral("\nroute add default gw ") + format(gateway) + QStringLiteral(" dev ")
                    + iface;
    } else if (initSystem == 2 || initSystem == 3) {
        if (allowHotplug)
            text = QStringLiteral("allow-hotplug ") + (hotplugName.isEmpty() ? iface : hotplugName)
                   + QLatin1Char('\n');
        text += QStringLiteral("iface ") + iface + QStringLiteral(" inet ") + type;
        // Any other type, dhcp for one, drops its address lines, gateway included.
        if (type == QLatin1String("static")) {
            text += QStringLiteral("\n\taddress ") + format(address) + QStringLiteral("\n\tnetwork ")
                    + format(network) + QStringLiteral("\n\tnetmask ") + format(netmask)
                    + QStringLiteral("\n\tbroadcast ") + format(broadcast);
            if (gateway != 0)
                text += QStringLiteral("\n\tgateway ") + format(gateway);
        }
        // The auto lines the match took in, the next stanza's included.
        for (const QString &name : autoNames)
            text += QStringLiteral("\nauto ") + name;
    } else if (initSystem == 4) {
        writeIfcfg(*this, output);
        return;
    } else {
        return;
    }
    output.replace(matchPos, matchLength, text);
}

void FileRecord::parse(QList<InterfaceRow> &rows)
{
    // Clearing the entries allows a second parse; rows are only appended to, so the caller empties
    // them.
    entries.clear();
    if (initSystem >= 1 && initSystem <= 3)
        parsePatternFile(*this, rows);
    else if (initSystem == 4)
        parseIfcfgFile(*this, rows);
}

namespace NetworkFiles {

void parseAll(QList<FileRecord> &files, QList<InterfaceRow> &rows)
{
    for (FileRecord &file : files)
        file.parse(rows);
}

bool generateAll(QList<FileRecord> &files, const QList<InterfaceRow> &rows)
{
    // Rows were made entry by entry, so position ties a row to its entry;
    // two entries of one name (ifcfg files without NAME) keep their own rows.
    int rowIndex = 0;
    bool anyOutput = false;
    for (FileRecord &file : files) {
        for (InterfaceEntry &entry : file.entries) {
            // With too few rows the remaining entries keep their earlier values and are still
            // written.
            if (rowIndex >= rows.size())
                break;
            const InterfaceRow &row = rows.at(rowIndex++);
            entry.type = row.type;
            entry.iface = row.iface;
            entry.address = row.address;
            entry.netmask = row.netmask;
            entry.gateway = row.gateway;
            entry.network = row.address & row.netmask;
            entry.broadcast = entry.network | ~row.netmask;
        }
        file.output = file.content;
        // Last entry first, because a replacement shifts only the text after it. Written in
        // forward order, a first entry that grew by 5 characters would leave the next entry's
        // matchPos 5 too low.
        for (int i = file.entries.size() - 1; i >= 0; --i)
            file.entries.at(i).writeTo(file.output, file.initSystem);
        anyOutput = anyOutput || !file.output.isEmpty();
    }
    return anyOutput;
}

} // namespace NetworkFiles
