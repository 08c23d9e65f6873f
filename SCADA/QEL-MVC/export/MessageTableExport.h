#pragma once

#include <QHash>
#include <QString>

class ConfigurationItem;
class DeviceTable;
class ExtQVariant;

// Where message rows find their tags: the master (table kind 0) and soft
// (table kind 3) tables of every device, device template and logic node of a
// configuration, by the item's id path.
struct TagIndex
{
    QHash<QString, DeviceTable*> master;
    QHash<QString, DeviceTable*> soft;
};

// Devices, then device templates, then logic nodes below the top item,
// depth first within each kind; items without such a table are left out.
TagIndex buildTagIndex(ConfigurationItem* top);

// What the tag of that name in the item's master table, else in its soft
// table, resolves to for the empty key (a map from tag path to identifiers);
// empty for an empty name, an unknown id path or no such row.
ExtQVariant resolveTagIds(const TagIndex& index, const QString& idPath, const QString& tagName);

// {name, id} per member of a resolved map, in the map's key order; the name is
// the member key without its first "/" part, the rest joined with ".". Empty
// for an empty node.
ExtQVariant contextEntries(const ExtQVariant& resolved);
