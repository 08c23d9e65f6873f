/*
 * Puts a mirroring table's rows into the order of its owner tables' rows, and blanks columns on
 * request. reorderData walks the owner links, gathers the matching rows into a new list and swaps
 * it in. rebuildIndexes then brings each row's stored position and key back in line with m_rows,
 * so it has to run after the swap.
 */
#include "tables/DeviceTable.h"

#include <QDebug>
#include <QSet>

void DeviceTable::reorderData()
{
    if (m_ownerLinks.isEmpty())
        return;
    qDebug() << " DeviceTable::reorderData()";
    QList<DeviceTableRowPtr> ordered;
    ordered.reserve(m_rows.size());
    // A row keeps the place given by the first owner row that reaches it.
    QSet<int> taken;
    for (const auto& entry : m_ownerLinks) {
        const DeviceTable* ownerTable = entry.first;
        const TableLink* link = entry.second;
        const bool qualify = ownerTable->m_keyColumnIndexes.contains(IdColumn);
        for (int i = 0; i < ownerTable->m_rows.size(); ++i) {
            if (!ownerTable->checkRow(i, link->checkKey))
                continue;
            // An expanded owner row is mirrored once per expansion key.
            const DeviceTableRowData data = ownerTable->m_rows.at(i)->rowData(true);
            if (data.key.isEmpty())
                continue;
            // A missing check result counts as true.
            const bool expand = data.checks.value(link->expandKey, true);
            // With expansion keys a and b, key K looks up Ka and Kb; without expansion, just K.
            for (const QString& field : data.expansionKeys(expand)) {
                for (int position : positionsForKey(data.key + field, qualify)) {
                    if (position < 0 || position >= m_rows.size() || taken.contains(position))
                        continue;
                    taken.insert(position);
                    ordered.append(m_rows.at(position));
                }
            }
        }
    }
    // Rows no owner row reached: the user's own rows stay (after the
    // mirrored ones, in their old order); the others go, and the tables
    // mirroring this one hear of it.
    QList<DeviceTableRowPtr> dropped;
    const QVector<int> dataColumns = ownDataColumns();
    for (int position = 0; position < m_rows.size(); ++position) {
        if (taken.contains(position))
            continue;
        const DeviceTableRowPtr& r = m_rows.at(position);
        if (holdsOwnData(*r, dataColumns))
            ordered.append(r);
        else
            dropped.append(r);
    }
    qDebug() << " DeviceTable::reorderData() this->_rows=" << m_rows.size() << "newRows=" << ordered.size();
    // Announced while m_rows still holds the dropped rows at their old positions.
    announceRemovals(dropped);
    m_rows = ordered;
    for (const DeviceTableRowPtr& r : qAsConst(dropped)) {
        r->m_position = -1;
        r->m_indexed = false;
    }
    // A row held nowhere else is destroyed here, detaching itself from its owner and mirrors
    // before the index is rebuilt.
    dropped.clear();
    rebuildIndexes();
    emit rowCountChanged();
}

void DeviceTable::rebuildIndexes()
{
    m_keyIndex.clear();
    m_keyIndex.reserve(m_rows.size());
    for (int position = 0; position < m_rows.size(); ++position) {
        const DeviceTableRowPtr& r = m_rows.at(position);
        r->m_position = position;
        // key() returns the old m_indexedKey if the cells still compose it, so unchanged keys
        // share their text.
        r->m_indexedKey = r->key();
        r->m_indexed = true;
        m_keyIndex.insert(r->m_indexedKey, position);
    }
}

void DeviceTable::clearColumns(const QStringList& ids)
{
    QList<int> indexes;
    for (int column : columnIndexes(ids)) {
        if (column >= 0)
            indexes.append(column);
    }
    // Loops over a copy because setValue can emit rowChanged, and a listener might alter m_rows.
    const QList<DeviceTableRowPtr> rows = m_rows;
    for (const DeviceTableRowPtr& r : rows) {
        for (int column : qAsConst(indexes))
            r->setValue(column, ExtQVariant());
    }
}
