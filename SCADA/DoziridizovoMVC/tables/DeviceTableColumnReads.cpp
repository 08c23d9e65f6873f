#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"
#include "tables/RowLookupMemo.h"

#include <QVarLengthArray>

#include <algorithm>
#include <utility>

// Reads for callers that go over whole columns, the cells read through the
// rows' public accessors.

bool DeviceTable::hasComputedColumn(int column) const
{
    return computedColumns.contains(column);
}

DeviceTable::ResolverFunction DeviceTable::resolverFunction() const
{
    const ResolverFunction* function = resolver.target<ResolverFunction>();
    return function ? *function : nullptr;
}

QString DeviceTableRow::valueText(int column) const
{
    return valueTextAt(column, 0);
}

QString DeviceTableRow::valueTextAt(int column, int depth) const
{
    // A held scalar is the cell's own value, unless the table makes the
    // column's values up (row numbers, computed columns); an empty cell
    // shows the owner's text. Prefixed texts and the cut-off of a too long
    // chain take the node read.
    const DeviceTable* t = table();
    if (column < 0 || !t || column == t->rowNumberColumn() || t->hasComputedColumn(column))
        return valueAt(column, false, depth).scalarText();
    const bool hasCell = size_t(column) < cells.size();
    QString held;
    if (hasCell && cells.heldText(size_t(column), held))
        return held;
    // A cell not held as a valid scalar has no text of its own.
    if (owner.expired() || t->isPrimaryColumn(column))
        return QString();
    const DeviceTableRowPtr up = owner.lock();
    if (depth >= maxOwnerDepth || t->prefixRules.contains(column))
        return valueAt(column, false, depth).scalarText();
    return up->valueTextAt(t->inheritedColumn(up->table(), column), depth + 1);
}

ExtQVariant DeviceTableRow::resolveListOnce(const QString& keyText) const
{
    const DeviceTable* t = table();
    if (!t || !t->resolver)
        return ExtQVariant();
    if (const ExtQVariant* memo = RowLookupMemo::resolved(m_serial, keyText))
        return resolvedAsList(*memo);
    return resolvedAsList(t->resolver(this, keyText));
}

ExtQVariant DeviceTableRow::dependantValueList(const QString& keyColumn, const QString& valueColumn,
                                               int linkKind) const
{
    // The map's members: keys in the order they first come, each with the
    // last value given. A row has few mirrors; with many the map is made.
    constexpr int fewMembers = 16;
    QVarLengthArray<std::pair<QString, ExtQVariant>, 4> members;
    for (const auto& entry : dependants) {
        const DeviceTable* dependantTable = entry.first;
        if (linkKind != -1 && (!dependantTable || dependantTable->linkKind != linkKind))
            continue;
        const int valueIndex = dependantTable->columnIndex(valueColumn);
        const int keyIndex = dependantTable->columnIndex(keyColumn);
        if (valueIndex < 0 || keyIndex < 0)
            continue;
        for (const DeviceTableRowWeak& weak : entry.second) {
            const DeviceTableRowPtr mirror = weak.lock();
            if (!mirror)
                continue;
            QString key = mirror->valueText(keyIndex);
            const auto same = std::find_if(members.begin(), members.end(),
                                           [&key](const std::pair<QString, ExtQVariant>& m) { return m.first == key; });
            if (same != members.end()) {
                same->second = mirror->value(valueIndex);
                continue;
            }
            if (members.size() == fewMembers)
                return resolvedAsList(dependantValueMap(keyColumn, valueColumn, linkKind, QString(), 0));
            members.append({std::move(key), mirror->value(valueIndex)});
        }
    }
    ExtQVariant out;
    if (members.isEmpty())
        return out;
    out.kind = ExtQVariant::List;
    for (const auto& member : members) {
        if (member.second.kind == ExtQVariant::List)
            out.itemList.append(member.second.itemList);
        else
            out.itemList.append(member.second);
    }
    return out;
}
