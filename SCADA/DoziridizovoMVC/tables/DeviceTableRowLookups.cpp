#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"
#include "tables/RowLookupMemo.h"

#include <QHash>
#include <QPair>

namespace {

struct Memo
{
    bool on = false;
    // The empty key, asked for nearly always, needs no table of its own per row.
    QHash<quint64, ExtQVariant> resolvedPlain;
    QHash<quint64, QHash<QString, ExtQVariant>> resolved;
    QHash<QPair<int, quint64>, DependantGrouping> dependants;
    // Keyed by the row and the two column names asked for.
    QHash<QPair<quint64, QString>, DependantTextGrouping> texts;
};

Memo& memo()
{
    static Memo instance;
    return instance;
}

constexpr int memoisedDependantRows = 16;

QString textMemoKey(const QString& column, const QString& fallbackColumn)
{
    return column + QChar(0x1f) + fallbackColumn;
}

} // namespace

namespace RowLookupMemo {

bool enabled()
{
    return memo().on;
}

const ExtQVariant* resolved(quint64 row, const QString& key)
{
    Memo& m = memo();
    if (key.isEmpty()) {
        auto it = m.resolvedPlain.constFind(row);
        return it == m.resolvedPlain.constEnd() ? nullptr : &*it;
    }
    auto rowIt = m.resolved.constFind(row);
    if (rowIt == m.resolved.constEnd())
        return nullptr;
    auto it = rowIt->constFind(key);
    return it == rowIt->constEnd() ? nullptr : &*it;
}

void storeResolved(quint64 row, const QString& key, const ExtQVariant& value)
{
    if (key.isEmpty())
        memo().resolvedPlain.insert(row, value);
    else
        memo().resolved[row].insert(key, value);
}

void clearDependantsMemo()
{
    if (!memo().dependants.isEmpty())
        memo().dependants = {};
}

void clearDependantTextMemo()
{
    if (!memo().texts.isEmpty())
        memo().texts = {};
}

} // namespace RowLookupMemo

void setRowValueCaching(bool on)
{
    Memo& m = memo();
    m.on = on;
    if (!on) {
        m.resolvedPlain = {};
        m.resolved = {};
        RowLookupMemo::clearDependantsMemo();
        RowLookupMemo::clearDependantTextMemo();
    }
}

bool rowValueCaching()
{
    return memo().on;
}

void DeviceTableRow::collectDependants(DependantGrouping& out, int linkKind) const
{
    Memo& m = memo();
    const QPair<int, quint64> memoKey(linkKind, m_serial);
    auto found = m.dependants.constFind(memoKey);
    if (found != m.dependants.constEnd()) {
        out = *found;
        return;
    }
    int rows = 0;
    for (const auto& entry : dependants) {
        if (linkKind != -1 && (!entry.first || entry.first->linkKind != linkKind))
            continue;
        out[entry.first].append(entry.second);
        rows += entry.second.size();
    }
    // A few rows are gathered again faster than remembered (and forgotten).
    if (m.on && rows >= memoisedDependantRows)
        m.dependants.insert(memoKey, out);
}

void DeviceTableRow::collectDependantsByText(DependantTextGrouping& out, const QString& column,
                                             const QString& fallbackColumn) const
{
    Memo& m = memo();
    const QPair<quint64, QString> memoKey(m_serial, textMemoKey(column, fallbackColumn));
    auto found = m.texts.constFind(memoKey);
    if (found != m.texts.constEnd()) {
        out = *found;
        return;
    }
    DependantGrouping grouping;
    collectDependants(grouping, -1);
    for (const auto& entry : grouping) {
        DeviceTable* dependantTable = entry.first;
        int index = dependantTable->columnIndex(column);
        if (index < 0)
            index = dependantTable->columnIndex(fallbackColumn);
        for (const DeviceTableRowWeak& weak : entry.second) {
            const DeviceTableRowPtr mirror = weak.lock();
            if (!mirror)
                continue;
            out[dependantTable][mirror->value(index).scalarText()] = weak;
        }
    }
    if (m.on)
        m.texts.insert(memoKey, out);
}

ExtQVariant DeviceTableRow::dependantValue(const QString& column, int linkKind) const
{
    DependantGrouping grouping;
    collectDependants(grouping, linkKind);
    for (const auto& entry : grouping) {
        const int index = entry.first->columnIndex(column);
        if (index < 0)
            continue;
        for (const DeviceTableRowWeak& weak : entry.second) {
            if (const DeviceTableRowPtr mirror = weak.lock())
                return mirror->value(index);
        }
    }
    return ExtQVariant();
}

ExtQVariant DeviceTableRow::dependantValueMap(const QString& keyColumn, const QString& valueColumn, int linkKind,
                                              const QString& ip, int port) const
{
    ExtQVariant result;
    DependantGrouping grouping;
    collectDependants(grouping, linkKind);
    for (const auto& entry : grouping) {
        const DeviceTable* dependantTable = entry.first;
        if ((!ip.isEmpty() || port != 0) && dependantTable->ownerParameters) {
            if (!ip.isEmpty()) {
                const QString tableIp = dependantTable->ownerParameters(QStringLiteral("ip")).toString();
                if (tableIp != ip && tableIp != QLatin1String("*"))
                    continue;
            }
            if (port != 0 && dependantTable->ownerParameters(QStringLiteral("port")).toInt() != port)
                continue;
        }
        const int valueIndex = dependantTable->columnIndex(valueColumn);
        const int keyIndex = dependantTable->columnIndex(keyColumn);
        if (valueIndex < 0 || keyIndex < 0)
            continue;
        for (const DeviceTableRowWeak& weak : entry.second) {
            const DeviceTableRowPtr mirror = weak.lock();
            if (!mirror)
                continue;
            result[mirror->value(keyIndex).scalarText()] = mirror->value(valueIndex);
        }
    }
    return result;
}
