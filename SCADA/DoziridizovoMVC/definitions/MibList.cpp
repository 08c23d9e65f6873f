/*
 * Keeps the MIB entries in one function-local list that is appended to, replaced as a whole or
 * searched by exact name.
 */
#include "MibList.h"

#include <utility>

namespace {

QList<MibEntry>& entries()
{
    static QList<MibEntry> list;
    return list;
}

} // namespace

const QList<MibEntry>& mibList()
{
    return entries();
}

void appendMibEntry(const MibEntry& entry)
{
    entries().append(entry);
}

void replaceMibList(QList<MibEntry> list)
{
    entries() = std::move(list);
}

std::optional<MibEntry> findMibEntry(const QString& name)
{
    // A linear scan; the match is returned as a copy.
    for (const MibEntry& entry : entries()) {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}
