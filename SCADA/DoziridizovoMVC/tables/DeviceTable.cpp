#include "tables/DeviceTable.h"
#include "tables/RowLookupMemo.h"
#include "tables/RowPrefetch.h"
#include "tables/SharedTableReads.h"

#include <boost/make_shared.hpp>

#include <QMetaMethod>

#include <algorithm>
#include <atomic>

namespace {

// "/plc1" names "/plc1" itself and whatever lies below it ("/plc1/…",
// "/plc1%…", "/plc1#…"), never "/plc10".
bool startsAtBoundary(const QString& text, const QString& prefix)
{
    if (!text.startsWith(prefix))
        return false;
    if (text.size() == prefix.size() || prefix.isEmpty())
        return true;
    const QChar next = text.at(prefix.size());
    return next == QLatin1Char('/') || next == QLatin1Char('%') || next == QLatin1Char('#');
}

// Moves on whenever any table's columns change or a table comes or goes:
// a column map made before answers only while it stands still. Tables are
// made and destroyed on several threads at once (export, compile).
std::atomic<quint64> columnsEpoch{1};

thread_local int sharedReadScopes = 0;

// inheritedColumn's answers for the last pair of tables asked on a thread
// holding SharedTableReads, in place of the table's own.
struct SharedInheritColumns
{
    const DeviceTable* table = nullptr;
    const DeviceTable* owner = nullptr;
    quint64 epoch = 0;
    QVector<int> columns;
};
thread_local SharedInheritColumns sharedInherit;

QList<DeviceTableRowPtr> reversed(const QList<DeviceTableRowPtr>& rows)
{
    QList<DeviceTableRowPtr> out;
    out.reserve(rows.size());
    for (int i = rows.size() - 1; i >= 0; --i)
        out.append(rows.at(i));
    return out;
}

} // namespace

DeviceTable::DeviceTable()
{
    ++columnsEpoch;
    static const bool registered = [] {
        qRegisterMetaType<DeviceTableRow*>("DeviceTableRow*");
        qRegisterMetaType<DeviceTableRowPtr>("DeviceTableRowPtr");
        qRegisterMetaType<DeviceTableRowData>("DeviceTableRowData");
        qRegisterMetaType<QList<int>>("QList<int>");
        return true;
    }();
    (void)registered;
}

DeviceTable::~DeviceTable()
{
    ++columnsEpoch;
    // Last row first, as the dependants have always heard of them.
    if (!m_dependantLinks.isEmpty())
        announceRemovals(reversed(m_rows));
    QList<DeviceTableRowPtr> rows;
    rows.swap(m_rows);
    m_keyIndex.clear();
    // A row only the list holds dies here, last first, and lets go of its
    // owner and its mirrors as it does. A row held elsewhere outlives the
    // table: it must not stay listed under this table by its owner row,
    // nor hold on to a dead one.
    const bool listHeldElsewhere = !rows.isDetached();
    for (int i = rows.size() - 1; i >= 0; --i) {
        prefetchRowsAhead(rows, i, -1);
        const DeviceTableRowPtr& r = rows.at(i);
        if (!listHeldElsewhere && r.use_count() == 1) {
            rows[i].reset();
            continue;
        }
        if (r.use_count() > 1 || !r->owner.expired())
            r->setOwnerRow(DeviceTableRowWeak(), r);
        r->m_position = -1;
        r->m_indexed = false;
    }
    if (!rows.isEmpty()) {
        RowLookupMemo::clearDependantsMemo();
        RowLookupMemo::clearDependantTextMemo();
    }
    emit rowCountChanged();

    detachDependents();
    const std::vector<DeviceTable*> owners = m_ownerLinks.tables();
    m_ownerLinks.clear();
    for (DeviceTable* ownerTable : owners)
        ownerTable->unregisterDependent(this);
}

void DeviceTable::setColumns(const QStringList& ids)
{
    ++columnsEpoch;
    m_columnIds = ids;
    // The tables of one definition have the same columns: a load sets up
    // thousands, so the indexes of the last few column lists are shared.
    struct Known
    {
        QStringList ids;
        QHash<QString, int> index;
    };
    constexpr int kept = 8;
    thread_local Known known[kept];
    thread_local int next = 0;
    for (const Known& k : known) {
        if (!k.index.isEmpty() && k.ids == ids) {
            m_columnIndexById = k.index;
            return;
        }
    }
    m_columnIndexById.clear();
    for (int i = 0; i < ids.size(); ++i)
        m_columnIndexById.insert(ids.at(i), i);
    m_columnIndexById.insert(QStringLiteral("#ID"), IdColumn);
    m_columnIndexById.insert(QStringLiteral("#TITLE"), TitleColumn);
    known[next] = Known{ids, m_columnIndexById};
    next = (next + 1) % kept;
}

void DeviceTable::setKeyColumns(const QStringList& ids)
{
    m_keyColumnIds = ids;
    m_keyColumnIndexes = columnIndexes(ids);
}

void DeviceTable::setRowNumberColumn(const QString& id)
{
    m_rowNumberColumn = columnIndex(id);
}

int DeviceTable::columnIndex(const QString& id) const
{
    return m_columnIndexById.value(id, -1);
}

int DeviceTable::inheritedColumn(const DeviceTable* ownerTable, int column) const
{
    if (!ownerTable)
        return -1;
    if (column < 0 || column >= m_columnIds.size())
        return ownerTable->columnIndex(QString());
    if (sharedReadScopes > 0) {
        SharedInheritColumns& shared = sharedInherit;
        if (shared.table != this || shared.owner != ownerTable || shared.epoch != columnsEpoch) {
            shared.columns.resize(m_columnIds.size());
            for (int i = 0; i < m_columnIds.size(); ++i)
                shared.columns[i] = ownerTable->columnIndex(m_columnIds.at(i));
            shared.table = this;
            shared.owner = ownerTable;
            shared.epoch = columnsEpoch;
        }
        return shared.columns.at(column);
    }
    if (m_inheritOwner != ownerTable || m_inheritEpoch != columnsEpoch) {
        m_inheritColumns.resize(m_columnIds.size());
        for (int i = 0; i < m_columnIds.size(); ++i)
            m_inheritColumns[i] = ownerTable->columnIndex(m_columnIds.at(i));
        m_inheritOwner = ownerTable;
        m_inheritEpoch = columnsEpoch;
    }
    return m_inheritColumns.at(column);
}

SharedTableReads::SharedTableReads()
{
    ++sharedReadScopes;
}

SharedTableReads::~SharedTableReads()
{
    if (--sharedReadScopes == 0)
        sharedInherit = SharedInheritColumns();
}

bool SharedTableReads::active()
{
    return sharedReadScopes > 0;
}

QList<int> DeviceTable::columnIndexes(const QStringList& ids) const
{
    QList<int> out;
    out.reserve(ids.size());
    for (const QString& id : ids)
        out.append(columnIndex(id));
    return out;
}

void DeviceTable::setColumnCheck(int key, const RowCheck& check)
{
    checkFunctions.insert(key, check);
}

void DeviceTable::setComputedColumn(const QString& id, const ComputedColumn& getter)
{
    computedColumns.insert(columnIndex(id), getter);
}

void DeviceTable::setResolver(const Resolver& r)
{
    resolver = r;
}

bool DeviceTable::isPrimaryColumn(int column) const
{
    return column >= 0 && column < primaryColumns.size() && primaryColumns.at(column);
}

void DeviceTable::setPathAndTitle(const QString& newPath, const QString& newTitle)
{
    const QString old = m_path;
    m_path = newPath;
    m_title = newTitle;
    if (old.isEmpty() || old == newPath)
        return;
    const QList<TableLink*> links = m_dependantLinks;
    for (TableLink* link : links) {
        if (link->idColumn >= 0)
            link->dependant->followOwnerPath(this, link->idColumn, old, newPath);
    }
    renameKeys(old, newPath);
}

// Only the rows mirroring the owner's rows take the new path: another table
// may hold the old path by now (a device moved onto a sibling's id and then
// renumbered), and its mirrors must stay its own. A row that mirrors nothing
// follows only while no other owner answers to the old path.
void DeviceTable::followOwnerPath(const DeviceTable* owner, int column, const QString& oldPath,
                                  const QString& newPath)
{
    if (column < 0)
        return;
    bool pathHeldElsewhere = false;
    for (const auto& entry : m_ownerLinks) {
        if (entry.first != owner && entry.first->path() == oldPath)
            pathHeldElsewhere = true;
    }
    const QList<DeviceTableRowPtr> rows = m_rows;
    for (const DeviceTableRowPtr& r : rows) {
        if (size_t(column) >= r->cells.size() || r->cells.scalarAt(size_t(column)).toString() != oldPath)
            continue;
        const DeviceTableRowPtr up = r->ownerRow();
        const bool follows = up ? up->table() == owner : !pathHeldElsewhere;
        if (follows)
            r->setValue(column, ExtQVariant(newPath));
    }
}

void DeviceTable::setEnabled(bool enabled)
{
    const QList<DeviceTableRowPtr> rows = m_rows;
    for (const DeviceTableRowPtr& r : rows) {
        const DeviceTableRowData current = r->rowData(true);
        DeviceTableRowData before;
        if (!enabled) {
            before = current;
            before.checks.insert(1, true);
        }
        notifyDependentTables(r, before, current);
    }
}

DeviceTableRowPtr DeviceTable::rowPtr(const DeviceTableRow* r) const
{
    const int position = rowPosition(r);
    return position >= 0 ? m_rows.at(position) : DeviceTableRowPtr();
}

int DeviceTable::rowPosition(const DeviceTableRow* r) const
{
    if (!r || r->m_position < 0 || r->m_position >= m_rows.size() || m_rows.at(r->m_position).get() != r)
        return -1;
    return r->m_position;
}

DeviceTableRowPtr DeviceTable::insertRow(int position)
{
    DeviceTableRowPtr created;
    if (position < 0 || position >= m_rows.size()) {
        created = appendRow();
    } else {
        created = boost::make_shared<DeviceTableRow>(this);
        m_rows.insert(position, created);
        reindex(position, 1);
        created->m_position = position;
        startRow(*created);
    }
    emit rowCountChanged();
    return created;
}

DeviceTableRowPtr DeviceTable::appendRow()
{
    DeviceTableRowPtr created = boost::make_shared<DeviceTableRow>(this);
    created->m_position = m_rows.size();
    m_rows.append(created);
    startRow(*created);
    return created;
}

const DeviceTableRowPtr& DeviceTable::appendBareRow()
{
    // Made in its place in the list: no copy of the pointer to count.
    const int position = m_rows.size();
    m_rows.append(DeviceTableRowPtr());
    DeviceTableRowPtr& created = m_rows.last();
    created = boost::make_shared<DeviceTableRow>(this);
    created->m_position = position;
    return created;
}

const RowCells* DeviceTable::freshRowBase()
{
    const RowCells& defaults = defaultCells();
    if (!m_dependantLinks.isEmpty() || m_keyColumnIndexes.contains(-1) || !defaultsLeaveKeyEmpty()
        || !defaults.holdsNoNode())
        return nullptr;
    return &defaults;
}

void DeviceTable::startRow(DeviceTableRow& created)
{
    created.cells = defaultCells();
    // Defaults may complete the key: the row is found by it before any edit.
    // A table keyed by a column it lacks has keys no row tells apart; its
    // rows are listed once an edit gives them a key.
    if (!m_keyColumnIndexes.contains(-1) && !defaultsLeaveKeyEmpty()) {
        const QString key = created.key();
        if (!key.isEmpty()) {
            m_keyIndex.insert(key, created.m_position);
            created.m_indexedKey = key;
            created.m_indexed = true;
        }
    }
}

// A key cell the defaults leave empty shows as empty in a row without an
// owner row, and so the key it composes is empty.
bool DeviceTable::defaultsLeaveKeyEmpty() const
{
    for (int column : m_keyColumnIndexes) {
        if (column >= 0 && size_t(column) < m_defaultCells.size() && column != m_rowNumberColumn
            && !computedColumns.contains(column) && !m_defaultCells.scalarAt(size_t(column)).isValid())
            return true;
    }
    return false;
}

// The cells a new row starts with: one empty cell per column, a default
// filling the scalar of a primary column. Made once while the columns, the
// defaults and the primary flags stay the same lists (a copy is held, so any
// change to them detaches and shows).
const RowCells& DeviceTable::defaultCells()
{
    const int columns = m_columnIds.size();
    if (m_defaultCellsColumns == columns && m_defaultCellsFrom.isSharedWith(defaultValues)
        && m_defaultCellsPrimary.isSharedWith(primaryColumns))
        return m_defaultCells;
    m_defaultCellsFrom = defaultValues;
    m_defaultCellsPrimary = primaryColumns;
    m_defaultCellsColumns = columns;
    m_defaultCells = RowCells();
    m_defaultCells.resize(size_t(columns));
    const int defaults = std::min(defaultValues.size(), columns);
    size_t defaulted = 0;
    for (int i = 0; i < defaults; ++i)
        defaulted += isPrimaryColumn(i) && defaultValues.at(i).isValid();
    m_defaultCells.reserve(defaulted);
    for (int i = 0; i < defaults; ++i) {
        if (isPrimaryColumn(i) && defaultValues.at(i).isValid())
            m_defaultCells.set(size_t(i), ExtQVariant(defaultValues.at(i)));
    }
    return m_defaultCells;
}

const QString* DeviceTable::newRowKey(const DeviceTableRow& r) const
{
    if (!m_dependantLinks.isEmpty() || m_keyColumnIndexes.contains(-1))
        return nullptr;
    static const QString none;
    return r.m_indexed ? &r.m_indexedKey : &none;
}

bool DeviceTable::hearsRowChanges() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&DeviceTable::rowChanged);
    return isSignalConnected(signal);
}

DeviceTableRowPtr DeviceTable::findOrCreateRow(const QString& keyText, bool setKey)
{
    const int position = m_keyIndex.value(keyText, -1);
    if (position >= 0 && position < m_rows.size())
        return m_rows.at(position);
    DeviceTableRowPtr created = insertRow(-1);
    if (setKey)
        created->setKey(keyText);
    return created;
}

bool DeviceTable::removeRows(int start, int count, bool silent)
{
    if (start < 0 || count < 1 || start + count > m_rows.size())
        return false;
    if (!silent) {
        if (!m_dependantLinks.isEmpty())
            announceRemovals(reversed(m_rows.mid(start, count)));
        // An announcement may have changed this table again (a trigger
        // downstream); never index past its end.
        if (start + count > m_rows.size())
            return false;
        reindex(start, -count);
    }
    // One move of the tail for the whole range; the rows die after the
    // table no longer holds them.
    QList<DeviceTableRowPtr> dropped = m_rows.mid(start, count);
    m_rows.erase(m_rows.begin() + start, m_rows.begin() + start + count);
    for (const DeviceTableRowPtr& r : dropped) {
        r->m_position = -1;
        r->m_indexed = false;
    }
    dropped.clear();
    emit rowCountChanged();
    return true;
}

bool DeviceTable::clear()
{
    return removeRows(0, m_rows.size(), false);
}

namespace {

// Positions of the rows keep refuses, ascending.
template <typename Keep>
QVector<int> positionsNotKept(const QList<DeviceTableRowPtr>& rows, Keep keep)
{
    QVector<int> positions;
    for (int position = 0; position < rows.size(); ++position) {
        if (!keep(*rows.at(position)))
            positions.append(position);
    }
    return positions;
}

} // namespace

bool DeviceTable::retainRowsWithValues(const QSet<QString>& values, const QString& columnId)
{
    removeRowsAt(positionsNotKept(
        m_rows, [&](const DeviceTableRow& row) { return values.contains(row.valueByName(columnId).scalarText()); }));
    return true;
}

bool DeviceTable::retainRowsWithKeys(const QStringList& keys)
{
    const QSet<QString> kept(keys.begin(), keys.end());
    removeRowsAt(positionsNotKept(m_rows, [&](const DeviceTableRow& row) { return kept.contains(row.key()); }));
    return true;
}

int DeviceTable::removeRowsAt(const QVector<int>& ascendingPositions)
{
    QList<DeviceTableRowPtr> doomed;
    doomed.reserve(ascendingPositions.size());
    int last = -1;
    for (int position : ascendingPositions) {
        if (position > last && position < m_rows.size())
            doomed.append(m_rows.at(position));
        last = std::max(last, position);
    }
    return removeListedRows(reversed(doomed));
}

int DeviceTable::removeListedRows(QList<DeviceTableRowPtr> rows)
{
    if (rows.isEmpty())
        return 0;
    announceRemovals(rows);
    // An announcement may have changed this table again (a trigger
    // downstream): the rows go where they stand now.
    std::vector<bool> gone(size_t(m_rows.size()), false);
    int count = 0;
    for (const DeviceTableRowPtr& r : rows) {
        const int position = rowPosition(r.get());
        if (position >= 0 && !gone[size_t(position)]) {
            gone[size_t(position)] = true;
            ++count;
        }
    }
    if (count == 0)
        return 0;
    dropFlaggedRows(gone, count);
    // The rows die after the table no longer holds them.
    rows.clear();
    emit rowCountChanged();
    return count;
}

void DeviceTable::dropFlaggedRows(const std::vector<bool>& gone, int count)
{
    const int size = m_rows.size();
    std::vector<int> moved(size_t(size), -1);
    QList<DeviceTableRowPtr> kept;
    kept.reserve(size - count);
    for (int p = 0; p < size; ++p) {
        DeviceTableRow* r = m_rows.at(p).get();
        if (gone[size_t(p)]) {
            r->m_position = -1;
            r->m_indexed = false;
            continue;
        }
        moved[size_t(p)] = kept.size();
        r->m_position = kept.size();
        kept.append(m_rows.at(p));
    }
    // Entries keep their order under each key, as reindex leaves them.
    m_keyIndex.updatePositions([&](int& p) {
        if (p >= 0 && p < size && moved[size_t(p)] < 0)
            return false;
        if (p >= size)
            p -= count;
        else if (p >= 0)
            p = moved[size_t(p)];
        return true;
    });
    m_rows.swap(kept);
}

void DeviceTable::reindex(int start, int delta)
{
    if (delta > 0) {
        m_keyIndex.updatePositions([&](int& p) {
            if (p >= start)
                p += delta;
            return true;
        });
        for (int p = start + delta; p < m_rows.size(); ++p)
            m_rows.at(p)->m_position = p;
        return;
    }
    const int count = -delta;
    const int end = start + count;
    if (end >= m_rows.size()) {
        // Rows at the end: only their own entries go.
        for (int p = start; p < m_rows.size(); ++p) {
            DeviceTableRow* r = m_rows.at(p).get();
            if (r->m_indexed)
                m_keyIndex.remove(r->m_indexedKey, p);
            r->m_indexed = false;
            r->m_position = -1;
        }
        return;
    }
    m_keyIndex.updatePositions([&](int& p) {
        if (p >= start && p < end)
            return false;
        if (p >= end)
            p -= count;
        return true;
    });
    for (int p = start; p < end && p < m_rows.size(); ++p) {
        m_rows.at(p)->m_position = -1;
        m_rows.at(p)->m_indexed = false;
    }
    for (int p = end; p < m_rows.size(); ++p)
        m_rows.at(p)->m_position = p - count;
}

QString DeviceTable::qualifiedKey(const QString& keyText, bool qualify) const
{
    if (!qualify || !m_keyColumnIndexes.contains(IdColumn))
        return keyText;
    const int hash = keyText.lastIndexOf(QLatin1Char('#'));
    return m_path + QLatin1Char('#') + (hash < 0 ? keyText : keyText.mid(hash + 1));
}

DeviceTableRow* DeviceTable::findRow(const QString& keyText, bool qualify) const
{
    const int position = indexOfKey(keyText, qualify);
    return position >= 0 ? m_rows.at(position).get() : nullptr;
}

int DeviceTable::indexOfKey(const QString& keyText, bool qualify) const
{
    // A key asked as it is is looked up without a copy of it.
    if (!qualify || !m_keyColumnIndexes.contains(IdColumn))
        return indexOfKeyHashed(keyText, rowKeyHash(keyText));
    const QString qualified = qualifiedKey(keyText, true);
    return indexOfKeyHashed(qualified, rowKeyHash(qualified));
}

int DeviceTable::indexOfKeyHashed(const QString& keyText, uint h) const
{
    const int position = m_keyIndex.value(keyText, h, -1);
    return position < m_rows.size() ? position : -1;
}

QList<int> DeviceTable::positionsForKey(const QString& keyText, bool qualify) const
{
    return m_keyIndex.values(qualifiedKey(keyText, qualify));
}

bool DeviceTable::checkRow(int position, int checkKey) const
{
    auto it = checkFunctions.constFind(checkKey);
    if (it == checkFunctions.constEnd())
        return true;
    return (*it)(m_rows.at(position).get());
}

QStringList DeviceTable::columnTexts(const QString& columnId, int checkKey) const
{
    QStringList out;
    const int column = columnIndex(columnId);
    if (column < 0)
        return out;
    for (int position = 0; position < m_rows.size(); ++position) {
        if (!checkRow(position, checkKey))
            continue;
        out.append(m_rows.at(position)->value(column).scalarText());
    }
    return out;
}

void DeviceTable::replaceInColumn(int column, const QString& oldText, const QString& newText, bool exact)
{
    if (column < 0)
        return;
    const QList<DeviceTableRowPtr> rows = m_rows;
    for (const DeviceTableRowPtr& r : rows) {
        if (size_t(column) >= r->cells.size())
            continue;
        const QString text = r->cells.scalarAt(size_t(column)).toString();
        if (exact) {
            if (text == oldText)
                r->setValue(column, ExtQVariant(newText));
        } else if (startsAtBoundary(text, oldText)) {
            r->setValue(column, ExtQVariant(newText + text.mid(oldText.size())));
        }
    }
}

void DeviceTable::renameKeys(const QString& oldPrefix, const QString& newPrefix)
{
    RowKeyIndex renamed;
    renamed.reserve(m_keyIndex.size());
    // Insert in reverse so that each key keeps its most-recent-first order.
    m_keyIndex.forEachKey([&](const QString& k, const std::vector<int>& positions) {
        const QString target = startsAtBoundary(k, oldPrefix) ? newPrefix + k.mid(oldPrefix.size()) : k;
        for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
            renamed.insert(target, *it);
            if (*it >= 0 && *it < m_rows.size())
                m_rows.at(*it)->m_indexedKey = target;
        }
    });
    m_keyIndex = std::move(renamed);
}

void DeviceTable::emitRowChanged(DeviceTableRow* r, const QString& columnId)
{
    const DeviceTable* t = r ? r->table() : nullptr;
    emit rowChanged(r, QList<int>{t ? t->columnIndex(columnId) : -1});
}
