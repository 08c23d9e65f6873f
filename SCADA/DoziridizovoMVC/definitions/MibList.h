#pragma once

#include <QList>
#include <QString>

#include <optional>

// One line of "miblist.txt": an object name with the identifier and the
// value type that the cell editors fill in beside it.
struct MibEntry
{
    QString name;
    QString identifier;
    QString type; // decimal number
    bool flag = false;
};

// The process-wide MIB list; GUI thread only. Loading "miblist.txt"
// replaces it as a whole.
const QList<MibEntry>& mibList();
void appendMibEntry(const MibEntry& entry);
void replaceMibList(QList<MibEntry> entries);

// The first entry of that name.
std::optional<MibEntry> findMibEntry(const QString& name);
