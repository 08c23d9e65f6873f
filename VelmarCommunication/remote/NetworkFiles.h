#pragma once

#include "ExtQVariant.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// A controller's network files: one entry per interface found in a file, the
// parsers by init-system kind (1 ifconfig lines, 2 and 3 interfaces stanzas,
// 4 ifcfg key=value) and the writers that put edited values back while
// keeping the rest of the file. Addresses are host-order IPv4, 0 = not set.

namespace NetworkAddress {
// Dotted quad only; anything else is 0.
std::uint32_t parse(const QString &text);
QString format(std::uint32_t address);
}

// The 33 netmasks by prefix length, "0.0.0.0" (/0) to "255.255.255.255" (/32).
const QStringList &prefixNetmasks();

struct InterfaceRow
{
    QString iface;
    QString type;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    std::uint32_t gateway = 0;

    bool operator==(const InterfaceRow &other) const
    {
        return iface == other.iface && type == other.type && address == other.address
               && netmask == other.netmask && gateway == other.gateway;
    }
};

struct InterfaceEntry
{
    QString iface;
    QString type;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    std::uint32_t network = 0;
    std::uint32_t broadcast = 0;
    std::uint32_t gateway = 0;
    int matchPos = 0;
    int matchLength = 0;
    ExtQVariant params;
    bool autoStart = false;
    bool allowHotplug = false;
    // The interface names of the stanza's own "auto" and "allow-hotplug"
    // lines as matched; a trailing auto line can name the next stanza.
    QStringList autoNames;
    QString hotplugName;

    // Replaces this entry's text in output (kinds 1 to 3) or rewrites the
    // key lines of an ifcfg file (kind 4).
    void writeTo(QString &output, int initSystem) const;
};

struct FileRecord
{
    QList<InterfaceEntry> entries;
    QString output;
    QString content;
    QString fileName;
    int initSystem = 0;

    // Fills entries from content and appends one row per entry.
    void parse(QList<InterfaceRow> &rows);
};

namespace NetworkFiles {
// The rows of every file, file by file; kinds outside 1..4 give none.
void parseAll(QList<FileRecord> &files, QList<InterfaceRow> &rows);
// Rows back into the entries (in parse order) and every file's output
// regenerated; true when at least one output is not empty.
bool generateAll(QList<FileRecord> &files, const QList<InterfaceRow> &rows);
}
