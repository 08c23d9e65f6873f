#include "tables/DeviceTable.h"
#include "tables/RowPrefetch.h"

#include <LogContext.h>

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Owner changes cascade through dependants of dependants in one call; links
// are kept acyclic, and this bound stops whatever a hook might start anyway.
constexpr int maxCascadeDepth = 64;
int cascadeDepth = 0;

struct CascadeGuard
{
    CascadeGuard() { ++cascadeDepth; }
    ~CascadeGuard() { --cascadeDepth; }
    CascadeGuard(const CascadeGuard&) = delete;
    CascadeGuard& operator=(const CascadeGuard&) = delete;
};

bool passes(const DeviceTableRowData& data, const TableLink& link)
{
    return !data.key.isEmpty() && data.checks.value(link.checkKey, true);
}

bool expands(const DeviceTableRowData& data, const TableLink& link)
{
    return data.checks.value(link.expandKey, true);
}

// A table's check under key, looked up once for a pass over its rows:
// passes(check, row) answers as DeviceTable::passesCheck does.
using RowCheck = DeviceTable::RowCheck;

RowCheck checkUnder(const QMap<int, RowCheck>& checks, int key)
{
    const auto it = checks.constFind(key);
    return it == checks.constEnd() ? RowCheck() : *it;
}

bool passes(const RowCheck& check, DeviceTableRow* row)
{
    return !check || check(row);
}

// a == b; a key mostly is the very text it is compared with.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// How many rows ahead a pass over a list asks for a row's key text.
constexpr int keyTextAhead = 4;

std::string tableName(const DeviceTable* table)
{
    return table->path().isEmpty() ? std::string("(no path)") : table->path().toStdString();
}

} // namespace

bool DeviceTable::reachesTable(const DeviceTable* target) const
{
    QSet<const DeviceTable*> seen;
    QList<const DeviceTable*> pending{this};
    while (!pending.isEmpty()) {
        const DeviceTable* current = pending.takeLast();
        if (current == target)
            return true;
        if (seen.contains(current))
            continue;
        seen.insert(current);
        for (const TableLink* link : current->m_dependantLinks)
            pending.append(link->dependant);
    }
    return false;
}

void DeviceTable::addDependent(TableLink link, bool sync)
{
    if (!link.dependant)
        return;
    for (const TableLink* existing : qAsConst(m_dependantLinks)) {
        if (existing->dependant == link.dependant && existing->checkKey == link.checkKey)
            return;
    }
    if (link.dependant == this || link.dependant->reachesTable(this)) {
        LogLine(3) << "DeviceTable: link from " << tableName(this) << " to " << tableName(link.dependant)
                   << " refused, it would close a cycle of table links";
        return;
    }
    link.idColumn = -1;
    auto* record = new TableLink(link);
    // The dependant lists this table among its owners exactly while this
    // table indexes a link to it.
    const bool listedAsOwner = m_dependantIndex.contains(link.dependant);
    m_dependantLinks.append(record);
    m_dependantIndex.insert(link.dependant);
    if (listedAsOwner)
        link.dependant->m_ownerLinks[this] = record;
    else
        link.dependant->m_ownerLinks.append(this, record);

    const bool hasTableId = m_keyColumnIndexes.contains(IdColumn);
    const QList<DeviceTableRowPtr> rows = m_rows;
    DeviceTable* dependant = link.dependant;
    // A dependant nobody mirrors takes the rows in one pass: the mirrors it
    // makes tell nobody downstream, and its row count is announced once.
    const bool onePass = dependant->m_dependantLinks.isEmpty();
    // A list holding as many rows already grows by appending, which doubles
    // its room: an exact reserve for every owner would copy it every time.
    if (onePass && rows.size() > dependant->m_rows.size())
        dependant->m_rows.reserve(dependant->m_rows.size() + rows.size());
    int made = 0;
    // Whether the dependant's rows may start bare (freshRowBase): the key
    // columns and defaults that decide it stay as they are for the pass, and
    // so does the base they start from.
    const RowCells* bareBase = onePass ? dependant->freshRowBase() : nullptr;
    const bool bareRows = bareBase != nullptr;
    const RowCheck linkCheck = checkUnder(checkFunctions, link.checkKey);
    const RowCheck expandCheck = checkUnder(checkFunctions, link.expandKey);
    // Whether the dependant's row-change signal has listeners, for the bare
    // mirrors' key writes. Once true it is not asked again: should a listener
    // go meanwhile, a signal nobody hears changes nothing.
    bool heard = false;
    for (int position = 0; position < rows.size(); ++position) {
        prefetchRowsAhead(rows, position, 1);
        if (position >= m_rows.size() || !passes(linkCheck, m_rows.at(position).get()))
            continue;
        const DeviceTableRowPtr& r = rows.at(position);
        // Only the link's two checks decide, and the dependant reads the key
        // and the expansion only: the table's other checks are not run.
        if (m_rows.at(position) != r && !passes(linkCheck, r.get()))
            continue;
        QString rowKey = r->key();
        if (rowKey.isEmpty())
            continue;
        if (onePass && dependant->m_dependantLinks.isEmpty()) {
            const bool expand = passes(expandCheck, r.get());
            const ExtQVariant& expansion = r->expansion();
            const bool byMember = expand && expansion.kind == ExtQVariant::Map && !expansion.memberMap.isEmpty();
            if (!byMember && bareRows) {
                // One mirror under the owner's own key: mirrorOwnerRow's
                // steps, the base looked up once for the pass.
                if (!dependant->adoptMirror(r, dependant->qualifiedKey(rowKey, hasTableId), QString())) {
                    ++made;
                    if (!heard)
                        heard = dependant->hearsRowChanges();
                    dependant->completeMirror(dependant->appendBareRow(), r, rowKey, QString(), bareBase, &heard);
                }
                continue;
            }
            static const QStringList plain{QString()};
            dependant->mirrorOwnerRow(hasTableId, r, rowKey, byMember ? expansion.writtenKeys() : plain, made);
            continue;
        }
        DeviceTableRowData snapshot;
        snapshot.key = std::move(rowKey);
        snapshot.expansion = r->expansion();
        dependant->ownerRowInserted(hasTableId, r, snapshot, passes(expandCheck, r.get()));
    }
    if (made > 0)
        emit dependant->rowCountChanged();

    if (!m_path.isEmpty() && hasTableId) {
        const int idPosition = m_keyColumnIndexes.indexOf(IdColumn);
        const QList<int>& dependantKeys = link.dependant->m_keyColumnIndexes;
        record->idColumn = idPosition < dependantKeys.size() ? dependantKeys.at(idPosition) : -1;
    }
    if (sync)
        link.dependant->syncWithOwners();
}

void DeviceTable::propagateRowChange(DeviceTableRow* r, const DeviceTableRowData& oldData,
                                     const DeviceTableRowData& newData)
{
    const DeviceTableRowPtr self = rowPtr(r);
    if (self)
        notifyDependentTables(self, oldData, newData);
}

void DeviceTable::fileUnderKey(DeviceTableRow* r, const QString& oldKey, const QString& newKey)
{
    fileUnderKey(r, oldKey, newKey, nullptr);
}

void DeviceTable::fileUnderKey(DeviceTableRow* r, const QString& oldKey, const QString& newKey, const uint* newHash)
{
    if (oldKey == newKey)
        return;
    // The row's entry moves to the new key. The entry is found by the key
    // it was filed under, so a row announced as new while already listed
    // (a mirror row just created, a table switched on) keeps one entry.
    const int position = rowPosition(r);
    if (position >= 0 && !(r->m_indexed && r->m_indexedKey == newKey)) {
        m_keyIndex.remove(r->m_indexed ? r->m_indexedKey : oldKey, position);
        if (newHash)
            m_keyIndex.insert(newKey, position, *newHash);
        else
            m_keyIndex.insert(newKey, position);
        r->m_indexedKey = newKey;
        r->m_indexed = true;
    }
}

void DeviceTable::notifyDependentTables(const DeviceTableRowPtr& r, const DeviceTableRowData& oldData,
                                        const DeviceTableRowData& newData)
{
    const bool keyChanged = oldData.key != newData.key;
    fileUnderKey(r.get(), oldData.key, newData.key);
    if (m_dependantLinks.isEmpty())
        return;
    if (cascadeDepth >= maxCascadeDepth) {
        LogLine(3) << "DeviceTable: change of a row of " << tableName(this)
                   << " not passed on, the chain of dependant tables is too deep";
        return;
    }
    CascadeGuard guard;
    const bool expansionChanged = !sameNodeContent(oldData.expansion, newData.expansion);
    const bool hasTableId = m_keyColumnIndexes.contains(IdColumn);
    // A link may go while its dependant reacts; walk a copy and skip gone ones.
    const QList<TableLink*> links = m_dependantLinks;
    for (TableLink* linkRecord : links) {
        if (!m_dependantLinks.contains(linkRecord))
            continue;
        const TableLink link = *linkRecord;
        const bool oldPasses = passes(oldData, link);
        const bool newPasses = passes(newData, link);
        const bool oldExpand = expands(oldData, link);
        const bool newExpand = expands(newData, link);
        if (oldPasses && newPasses) {
            if (oldExpand != newExpand) {
                link.dependant->ownerRowRemoved(hasTableId, r, oldData);
                link.dependant->ownerRowInserted(hasTableId, r, newData, newExpand);
            } else if (keyChanged || expansionChanged) {
                link.dependant->ownerRowChanged(hasTableId, r, oldData, newData, oldExpand);
            }
        } else if (newPasses) {
            link.dependant->ownerRowInserted(hasTableId, r, newData, newExpand);
        } else {
            link.dependant->ownerRowRemoved(hasTableId, r, oldData);
        }
    }
}

void DeviceTable::announceRemovals(const QList<DeviceTableRowPtr>& rows)
{
    if (m_dependantLinks.isEmpty() || rows.isEmpty())
        return;
    const bool hasTableId = m_keyColumnIndexes.contains(IdColumn);
    // Each dependant first picks, row by row and link by link, the mirror
    // rows ownerRowRemoved would remove one at a time (the picks leave the
    // order under each key as those removals would), then drops them all
    // in one pass.
    struct Picks
    {
        DeviceTable* table;
        std::vector<bool> taken;
        QList<DeviceTableRowPtr> rows;
    };
    std::vector<Picks> picks;
    const QList<TableLink*> links = m_dependantLinks;
    for (const DeviceTableRowPtr& r : rows) {
        const DeviceTableRowData data = r->rowData(false);
        for (const TableLink* link : links) {
            auto it = std::find_if(picks.begin(), picks.end(),
                                   [&](const Picks& p) { return p.table == link->dependant; });
            if (it == picks.end()) {
                picks.push_back({link->dependant, std::vector<bool>(size_t(link->dependant->rowCount()), false), {}});
                it = picks.end() - 1;
            }
            it->table->pickMirrorRows(hasTableId, r, data, it->taken, it->rows);
        }
    }
    for (Picks& p : picks) {
        // A link may go while another dependant reacts.
        const bool linked = std::any_of(m_dependantLinks.cbegin(), m_dependantLinks.cend(),
                                        [&](const TableLink* link) { return link->dependant == p.table; });
        if (linked && !p.rows.isEmpty())
            p.table->removeListedRows(std::move(p.rows));
    }
}

void DeviceTable::pickMirrorRows(bool hasTableId, const DeviceTableRowPtr& r, const DeviceTableRowData& oldData,
                                 std::vector<bool>& taken, QList<DeviceTableRowPtr>& out) const
{
    QStringList fields = oldData.expansion.kind == ExtQVariant::Map ? oldData.expansion.writtenKeys() : QStringList();
    fields.append(QString());
    for (const QString& field : qAsConst(fields)) {
        const QString wanted = qualifiedKey(oldData.key + field, hasTableId);
        m_keyIndex.forEach(wanted, [&](int position) {
            if (position < 0 || position >= m_rows.size() || size_t(position) >= taken.size()
                || taken[size_t(position)])
                return false;
            const DeviceTableRowPtr currentOwner = m_rows.at(position)->ownerRow();
            if (currentOwner && currentOwner != r)
                return false;
            taken[size_t(position)] = true;
            out.append(m_rows.at(position));
            return true;
        });
    }
}

void DeviceTable::runInsertHook(DeviceTableRow* r)
{
    auto hook = checkFunctions.constFind(insertHookKey);
    if (hook != checkFunctions.constEnd())
        (*hook)(r);
}

void DeviceTable::ownerRowInserted(bool hasTableId, DeviceTableRowPtr r, DeviceTableRowData newData, bool newExpand)
{
    if (newData.key.isEmpty())
        return;
    const QStringList fields = newData.expansionKeys(newExpand);
    for (const QString& field : fields)
        ownerRowInserted(hasTableId, r, newData.key, field);
}

void DeviceTable::ownerRowInserted(bool hasTableId, DeviceTableRowPtr r, QString rowKey, QString rowField)
{
    const QString mirrorKey = rowField.isEmpty() ? rowKey : rowKey + rowField;
    if (adoptMirror(r, qualifiedKey(mirrorKey, hasTableId), rowField))
        return;
    completeMirror(insertRow(-1), r, mirrorKey, rowField);
}

void DeviceTable::mirrorOwnerRow(bool hasTableId, const DeviceTableRowPtr& r, const QString& rowKey,
                                 const QStringList& fields, int& made)
{
    for (const QString& rowField : fields) {
        const QString mirrorKey = rowField.isEmpty() ? rowKey : rowKey + rowField;
        if (adoptMirror(r, qualifiedKey(mirrorKey, hasTableId), rowField))
            continue;
        ++made;
        const RowCells* base = freshRowBase();
        completeMirror(base ? appendBareRow() : appendRow(), r, mirrorKey, rowField, base);
    }
}

bool DeviceTable::adoptMirror(const DeviceTableRowPtr& r, const QString& wanted, const QString& rowField)
{
    // The list's own pointer: the owner change below leaves the list as it is.
    const DeviceTableRowPtr* candidate = nullptr;
    m_keyIndex.forEach(wanted, [&](int position) {
        if (position < 0 || position >= m_rows.size())
            return false;
        // Owned by another row: told by the owner's count, without taking
        // a reference to it.
        const DeviceTableRowWeak& currentOwner = m_rows.at(position)->owner;
        if (!currentOwner.expired() && !currentOwner.owner_equals(r))
            return false;
        candidate = &m_rows.at(position);
        return true;
    });
    if (!candidate)
        return false;
    DeviceTableRow* const adopted = candidate->get();
    adopted->attachOwner(r, *candidate);
    adopted->rowField = rowField;
    // A hook may drop the row from the list: held while it runs.
    if (checkFunctions.contains(insertHookKey)) {
        const DeviceTableRowPtr held = *candidate;
        runInsertHook(held.get());
    }
    return true;
}

void DeviceTable::completeMirror(const DeviceTableRowPtr& created, const DeviceTableRowPtr& r,
                                 const QString& mirrorKey, const QString& rowField, const RowCells* base,
                                 const bool* heard)
{
    const QStringList parts = mirrorKeyParts(*r, mirrorKey, rowField);
    created->writeKey(mirrorKey, newRowKey(*created), parts.isEmpty() ? nullptr : &parts, base, heard);
    created->attachOwner(r, created);
    created->rowField = rowField;
    // Tables mirroring this one hear of the new row; without any, the
    // announcement would change nothing (the row's key is indexed already).
    if (!m_dependantLinks.isEmpty())
        propagateRowChange(created.get(), DeviceTableRowData(), created->rowData(true));
    runInsertHook(created.get());
}

void DeviceTable::ownerRowRemoved(bool hasTableId, DeviceTableRowPtr r, DeviceTableRowData oldData)
{
    QStringList fields = oldData.expansion.kind == ExtQVariant::Map ? oldData.expansion.writtenKeys() : QStringList();
    fields.append(QString());
    for (const QString& field : fields)
        ownerRowRemoved(hasTableId, r, oldData.key, field);
}

void DeviceTable::ownerRowRemoved(bool hasTableId, DeviceTableRowPtr r, QString rowKey, QString rowField)
{
    const QList<int> positions = positionsForKey(rowKey + rowField, hasTableId);
    for (int position : positions) {
        if (position < 0 || position >= m_rows.size())
            continue;
        const DeviceTableRowPtr currentOwner = m_rows.at(position)->ownerRow();
        if (currentOwner && currentOwner != r)
            continue;
        removeRows(position, 1, false);
        return;
    }
}

void DeviceTable::ownerRowChanged(bool hasTableId, DeviceTableRowPtr r, DeviceTableRowData oldData,
                                  DeviceTableRowData newData, bool oldExpand)
{
    const QStringList oldKeys = oldData.expansionKeys(oldExpand);
    const QStringList newKeys = newData.expansionKeys(oldExpand);
    for (const QString& field : oldKeys) {
        if (!newKeys.contains(field))
            ownerRowRemoved(hasTableId, r, oldData.key, field);
    }
    for (const QString& field : newKeys) {
        if (!oldKeys.contains(field))
            ownerRowInserted(hasTableId, r, newData.key, field);
    }
    for (const QString& field : oldKeys) {
        if (!newKeys.contains(field))
            continue;
        const int position = indexOfKey(oldData.key + field, hasTableId);
        if (position < 0)
            continue;
        const QString newKey = newData.key + field;
        const QStringList parts = mirrorKeyParts(*r, newKey, field);
        m_rows.at(position)->writeKey(newKey, nullptr, parts.isEmpty() ? nullptr : &parts);
    }
}

QStringList DeviceTable::mirrorKeyParts(const DeviceTableRow& owner, const QString& mirrorKey, const QString& rowField)
{
    // The owner's key cells, rowField after the last, are the parts when
    // they join to mirrorKey: split at every "#" they are the same texts,
    // unless a cell holds "#" itself (a signal "gate#2"), and handed over
    // they are shared with the owner's cells instead of made anew.
    const DeviceTable* ownerTable = owner.table();
    if (!ownerTable)
        return QStringList();
    // A key of one part is shared as it is; parts joining to mirrorKey need
    // a "#" between each two, which the in-place comparison below checks.
    if (!mirrorKey.contains(QLatin1Char('#')))
        return QStringList();
    // The owner's key texts (DeviceTableRow::keyParts), compared with
    // mirrorKey as they are read: parts.join("#") == mirrorKey in place.
    const QList<int>& columns = ownerTable->keyColumnIndexes();
    int lastPart = -1;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i) != -1)
            lastPart = i;
    }
    if (lastPart < 0)
        return QStringList();
    QVarLengthArray<QString, 4> texts;
    int at = 0;
    for (int i = 0; i <= lastPart; ++i) {
        if (columns.at(i) == -1)
            continue;
        QString text = owner.keyPartText(columns.at(i));
        if (text.isEmpty())
            return QStringList();
        if (i == lastPart && !rowField.isEmpty())
            text += rowField;
        if (!texts.isEmpty()) {
            if (at >= mirrorKey.size() || mirrorKey.at(at) != QLatin1Char('#'))
                return QStringList();
            ++at;
        }
        if (mirrorKey.size() - at < text.size()
            || std::memcmp(mirrorKey.constData() + at, text.constData(), size_t(text.size()) * sizeof(QChar)) != 0)
            return QStringList();
        at += text.size();
        texts.append(std::move(text));
    }
    if (at != mirrorKey.size())
        return QStringList();
    // Mirror rows come by the thousand: one list per thread, refilled in
    // place while nobody else holds it, instead of one list per row.
    thread_local QStringList parts;
    while (parts.size() > texts.size())
        parts.removeLast();
    while (parts.size() < texts.size())
        parts.append(QString());
    for (int i = 0; i < texts.size(); ++i)
        parts[i] = std::move(texts[i]);
    return parts;
}

namespace {

// The key columns of a table as a dependant compares them.
QList<int> comparedColumns(const QList<int>& keyColumns, bool keepIdPart)
{
    QList<int> columns = keyColumns;
    if (!keepIdPart)
        columns.removeAll(DeviceTable::IdColumn);
    return columns;
}

} // namespace

template <class Sink>
void DeviceTable::collectKeys(int checkKey, bool keepIdPart, int expandKey, Sink&& sink) const
{
    const QList<int> columns = comparedColumns(m_keyColumnIndexes, keepIdPart);
    for (int position = 0; position < m_rows.size(); ++position) {
        const DeviceTableRowPtr& r = m_rows.at(position);
        const bool expand = passesCheck(r.get(), expandKey);
        if (!checkRow(position, checkKey))
            continue;
        if (r->chainExpands(expand)) {
            for (const QString& k : r->keyChain(columns, expand))
                sink(k);
        } else {
            sink(r->composeKey(columns));
        }
    }
}

QSet<QString> DeviceTable::keySet(int checkKey, bool keepIdPart, int expandKey) const
{
    QSet<QString> out;
    collectKeys(checkKey, keepIdPart, expandKey, [&out](const QString& k) { out.insert(k); });
    return out;
}

bool DeviceTable::passesCheck(DeviceTableRow* r, int checkKey) const
{
    auto it = checkFunctions.constFind(checkKey);
    return it == checkFunctions.constEnd() || (*it)(r);
}

// A column that is not primary holding any value of its own (an empty
// text counts, a null does not) makes the row the user's. Key columns do
// not count: a mirror row stores its key there.
QVector<int> DeviceTable::ownDataColumns() const
{
    QVector<int> out;
    for (int i = 0; i < m_columnIds.size(); ++i) {
        if (!isPrimaryColumn(i) && !m_keyColumnIndexes.contains(i))
            out.append(i);
    }
    return out;
}

bool DeviceTable::holdsOwnData(const DeviceTableRow& r, const QVector<int>& columns) const
{
    for (int i : columns) {
        if (size_t(i) >= r.cells.size())
            break;
        const QVariant& scalar = r.cells.scalarAt(size_t(i));
        if (scalar.isValid() && !scalar.isNull())
            return true;
    }
    return false;
}

void DeviceTable::syncWithOwners(QStringList* removedKeys)
{
    const bool hasId = m_keyColumnIndexes.contains(IdColumn);
    QList<int> ownColumns = m_keyColumnIndexes;
    if (hasId)
        ownColumns.removeAll(IdColumn);
    if (m_ownerLinks.isEmpty())
        return;

    // A row's key counts when some owner row passing its link's check gives
    // it. Mostly that is the row's own owner row, asked directly; the keys of
    // every owner row are gathered only for a row it does not account for.
    QHash<const DeviceTable*, const TableLink*> linkOf;
    linkOf.reserve(m_ownerLinks.size());
    for (const auto& entry : m_ownerLinks)
        linkOf.insert(entry.first, entry.second);
    // Rows of one owner table come in runs: its link, checks and key
    // columns are looked up once per run.
    const DeviceTable* columnsOf = nullptr;
    const TableLink* linkOfColumns = nullptr;
    RowCheck linkCheck;
    RowCheck expandCheck;
    QList<int> ownerColumns;
    auto ownerGives = [&](const DeviceTableRow& r, const QString& k) {
        const DeviceTableRowPtr up = r.ownerRow();
        const DeviceTable* ownerTable = up ? up->table() : nullptr;
        if (!ownerTable)
            return false;
        if (columnsOf != ownerTable) {
            columnsOf = ownerTable;
            linkOfColumns = linkOf.value(ownerTable, nullptr);
            if (linkOfColumns) {
                linkCheck = checkUnder(ownerTable->checkFunctions, linkOfColumns->checkKey);
                expandCheck = checkUnder(ownerTable->checkFunctions, linkOfColumns->expandKey);
                ownerColumns = comparedColumns(ownerTable->m_keyColumnIndexes, !hasId);
            }
        }
        if (!linkOfColumns || ownerTable->rowPosition(up.get()) < 0)
            return false;
        const bool expand = passes(expandCheck, up.get());
        if (!passes(linkCheck, up.get()))
            return false;
        if (up->chainExpands(expand))
            return up->keyChain(ownerColumns, expand).contains(k);
        return up->composesKey(ownerColumns, k);
    };
    std::unique_ptr<RowKeyIndex> ownerKeys;
    auto accounted = [&](const DeviceTableRow& r, const QString& k) {
        if (ownerGives(r, k))
            return true;
        if (!ownerKeys) {
            ownerKeys.reset(new RowKeyIndex);
            ownerKeys->reserve(m_rows.size());
            for (const auto& entry : m_ownerLinks) {
                const TableLink* link = entry.second;
                entry.first->collectKeys(link->checkKey, !hasId, link->expandKey,
                                         [&](const QString& ownerKey) { ownerKeys->addKey(ownerKey); });
            }
        }
        return ownerKeys->contains(k);
    };

    const QVector<int> dataColumns = ownDataColumns();
    // The keys met before in this walk. While every row met is listed in the
    // key index under the one key it gives, and no key of the index lists
    // two rows, no key can be met twice: the set is made only at the first
    // row that is not so listed, from the rows met until then.
    RowKeyIndex seen;
    bool byIndex = !hasId && m_keyIndex.size() == m_keyIndex.keyCount();
    QStringList goneKeys; // of the rows removed while byIndex
    auto leaveIndex = [&](int position) {
        if (!byIndex)
            return;
        byIndex = false;
        seen.reserve(m_rows.size());
        for (int p = position + 1; p < m_rows.size(); ++p)
            seen.addKey(m_rows.at(p)->key());
        for (const QString& k : qAsConst(goneKeys))
            seen.addKey(k);
    };
    int removed = 0;
    for (int position = m_rows.size() - 1; position >= 0; --position) {
        prefetchRowsAhead(m_rows, position, -1);
        // The text of the key a row a few ahead is indexed under, read
        // first thing there (its row was asked for further ahead): asked
        // for where it is, without reading it.
        if (position >= keyTextAhead) {
            const char* text = reinterpret_cast<const char*>(
                const_cast<QString&>(m_rows.at(position - keyTextAhead)->m_indexedKey).data_ptr());
            __builtin_prefetch(text);
            __builtin_prefetch(text + 64);
        }
        // Held by the list; taken over only while the row is removed.
        DeviceTableRow* const r = m_rows.at(position).get();
        DeviceTableRowPtr removedRow;
        // Whether the row is the user's matters only for a row that would go.
        int own = -1;
        auto holdsOwn = [&] {
            if (own < 0)
                own = holdsOwnData(*r, dataColumns) ? 1 : 0;
            return own == 1;
        };
        bool removedThis = false;
        auto visit = [&](const QString& k) {
            if (byIndex && !(r->m_indexed && !k.isEmpty() && sameText(k, r->m_indexedKey)))
                leaveIndex(position);
            // Met before in this walk: a repeat.
            const bool repeated = !byIndex && !seen.addKey(k);
            if (!removedThis && (repeated || !accounted(*r, k)) && !holdsOwn()) {
                if (removedKeys && !k.isEmpty())
                    removedKeys->append(k);
                if (byIndex)
                    goneKeys.append(k);
                ++removed;
                removedRow = m_rows.at(position);
                removeRows(position, 1, true);
                removedThis = true;
            }
        };
        if (r->chainExpands(true)) {
            leaveIndex(position);
            for (const QString& k : r->keyChain(ownColumns, true))
                visit(k);
        } else if (hasId) {
            visit(r->composeKey(ownColumns));
        } else if (r->table() == this && !r->m_indexedKey.isEmpty()
                   && r->composesKey(m_keyColumnIndexes, r->m_indexedKey)) {
            // What key() gives, without a copy of the text: the walk stays
            // clear of a locked count per row.
            visit(r->m_indexedKey);
        } else {
            visit(r->key());
        }
    }
    if (removed != 0)
        rebuildIndexes();
}

void DeviceTable::detachDependents()
{
    const QList<TableLink*> links = m_dependantLinks;
    m_dependantLinks.clear();
    m_dependantIndex.clear();
    for (TableLink* link : links) {
        link->dependant->m_ownerLinks.remove(this);
        delete link;
    }
}

void DeviceTable::unregisterDependent(DeviceTable* dependant)
{
    if (!m_dependantIndex.contains(dependant))
        return;
    dependant->m_ownerLinks.remove(this);
    // The others' links keep their order; one pass however many go.
    int kept = 0;
    for (int i = 0; i < m_dependantLinks.size(); ++i) {
        TableLink* link = m_dependantLinks.at(i);
        if (link->dependant == dependant)
            delete link;
        else
            m_dependantLinks[kept++] = link;
    }
    m_dependantLinks.erase(m_dependantLinks.begin() + kept, m_dependantLinks.end());
    m_dependantIndex.remove(dependant);
}
