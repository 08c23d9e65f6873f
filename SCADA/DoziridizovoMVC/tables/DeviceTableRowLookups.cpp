/*
 * Answers questions about the rows that mirror a given row, walking its dependants table by table,
 * and keeps some of the answers in one process-wide memo. Grouped rows and rows by text are looked
 * up in the memo first and stored only while it is on; dependantValue and dependantValueMap walk
 * the links afresh on each call. The RowLookupMemo functions open the same memo to resolved
 * answers, whose callers do their own checking and storing. Switching caching off empties
 * everything, which lets the look-ups read the memo without testing the switch.
 */
#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"
#include "tables/RowLookupMemo.h"

#include <QHash>
#include <QPair>

namespace {

// Entries are keyed by row serial, which is never reused, so an entry that outlives its row cannot
// answer for a newer one.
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

// Built on first use. No lock guards it, so calls must not overlap between threads.
Memo& memo()
{
    static Memo instance;
    return instance;
}

// Counted over the tables that match: 10 and 6 rows reach 16 and are stored, 10 and 5 are not.
constexpr int memoisedDependantRows = 16;

// The separator keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share one key.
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

// Null means nothing is remembered, which differs from a remembered empty value. The pointer leads
// into the memo, so copy the value before anything is stored or cleared.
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

// Stores whether or not the memo is on; ask enabled() first, or the entry would be served while
// caching is off.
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

// The texts are built from the grouped dependants, so a change of links makes both memos stale,
// while a changed cell text affects only this one.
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
        // Nothing else drops resolved answers.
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

// Pass out empty: a hit replaces its content, but a miss appends to it and may store the whole
// under this row.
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
            // When two rows of a table show the same text, the later one wins. The weak reference
            // keeps the memo from holding rows alive, so users must lock it and expect null.
            out[dependantTable][mirror->value(index).scalarText()] = weak;
        }
    }
    if (m.on)
        m.texts.insert(memoKey, out);
}

namespace {

// The dependant tables of the link kind (-1: all) with their rows, as
// collectDependants groups them, read in place; visit returns false to stop.
template <typename Visit>
void forEachDependantGroup(const DependantGrouping& dependants, int linkKind, Visit visit)
{
    for (const auto& entry : dependants) {
        if (linkKind != -1 && (!entry.first || entry.first->linkKind != linkKind))
            continue;
        if (!visit(entry.first, entry.second))
            return;
    }
}

} // namespace

ExtQVariant DeviceTableRow::dependantValue(const QString& column, int linkKind) const
{
    ExtQVariant found;
    forEachDependantGroup(dependants, linkKind, [&](DeviceTable* dependantTable,
                                                    const QVector<DeviceTableRowWeak>& rows) {
        const int index = dependantTable->columnIndex(column);
        if (index < 0)
            return true;
        for (const DeviceTableRowWeak& weak : rows) {
            if (const DeviceTableRowPtr mirror = weak.lock()) {
                // The first live row of the first table having the column decides, even if its
                // value is empty; that value may be inherited through the owner chain.
                found = mirror->value(index);
                return false;
            }
        }
        return true;
    });
    return found;
}

ExtQVariant DeviceTableRow::dependantValueMap(const QString& keyColumn, const QString& valueColumn, int linkKind,
                                              const QString& ip, int port) const
{
    ExtQVariant result;
    forEachDependantGroup(dependants, linkKind, [&](const DeviceTable* dependantTable,
                                                    const QVector<DeviceTableRowWeak>& rows) {
        // An empty ip and port 0 each mean no filter. A table without ownerParameters passes
        // unfiltered.
        if ((!ip.isEmpty() || port != 0) && dependantTable->ownerParameters) {
            if (!ip.isEmpty()) {
                const QString tableIp = dependantTable->ownerParameters(QStringLiteral("ip")).toString();
                // A table whose ip is "*" matches whatever ip is asked; the port has no such
                // wildcard.
                if (tableIp != ip && tableIp != QLatin1String("*"))
                    return true;
            }
            if (port != 0 && dependantTable->ownerParameters(QStringLiteral("port")).toInt() != port)
                return true;
        }
        const int valueIndex = dependantTable->columnIndex(valueColumn);
        const int keyIndex = dependantTable->columnIndex(keyColumn);
        if (valueIndex < 0 || keyIndex < 0)
            return true;
        for (const DeviceTableRowWeak& weak : rows) {
            const DeviceTableRowPtr mirror = weak.lock();
            if (!mirror)
                continue;
            // Tables share one result, so a key met again, even in another table, overwrites the
            // earlier value.
            result[mirror->valueText(keyIndex)] = mirror->value(valueIndex);
        }
        return true;
    });
    return result;
}
