/*
 * Maps table kinds to section keys and titles through one constant table. Lookups by kind use the
 * kind as array index, while lookups by key scan from the start. A build-time check keeps the
 * table in kind order, which the indexing depends on.
 */
#include "definitions/TableKinds.h"

#include <QtGlobal>

namespace {

struct TableKindEntry
{
    int kind;
    const char* key;
    const char* title;
};

// The one table of table kinds, indexed by kind.
constexpr TableKindEntry kTableKinds[] = {
    {0, "table-master", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Master")},
    {1, "table-slave", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Slave")},
    {2, "table-slave", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Slave")},
    {3, "table-soft", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Soft")},
    {4, "table-soft-external", QT_TRANSLATE_NOOP("TreeItemConfigManager", "External tags")},
    {5, "table-messages", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Messages")},
    {6, "table-messages", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Messages")},
    {7, "script-binding", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Script binding")},
    {8, "table-types", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Types")},
    {9, "table-packages", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Packages")},
    {10, "table-dictionary", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Dictionary")},
    {11, "interfaces", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Interfaces")},
    {12, "devices", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Devices")},
    {13, "table-soft-tagsinit", QT_TRANSLATE_NOOP("TreeItemConfigManager", "Init value")},
};

// Follows the table's length, so a new row at the end widens the accepted range by itself.
constexpr int kKindCount = int(sizeof(kTableKinds) / sizeof(kTableKinds[0]));

constexpr bool entriesFollowKinds()
{
    for (int i = 0; i < kKindCount; ++i) {
        if (kTableKinds[i].kind != i)
            return false;
    }
    return true;
}
// A row inserted out of order would make sectionKey and tableKindTitle answer for the wrong kind;
// this stops the build instead.
static_assert(entriesFollowKinds(), "table kinds must be listed in kind order");

} // namespace

QString sectionKey(int kind)
{
    if (kind < 0 || kind >= kKindCount)
        return QString();
    return QString::fromLatin1(kTableKinds[kind].key);
}

int sectionKind(const QString& key, int fallback)
{
    // Shared keys do not survive a round trip: sectionKey(6) is "table-messages", and that key
    // leads back to 5.
    for (const TableKindEntry& entry : kTableKinds) {
        if (key == QLatin1String(entry.key))
            return entry.kind;
    }
    return fallback;
}

const char* tableKindTitle(int kind)
{
    if (kind < 0 || kind >= kKindCount)
        return nullptr;
    return kTableKinds[kind].title;
}

int tableKindCount()
{
    return kKindCount;
}
