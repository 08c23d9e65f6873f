#include "tables/DeviceTableRow.h"

#include "tables/DeviceTable.h"
#include "tables/RowCellReads.h"
#include "tables/RowLookupMemo.h"

#include <LogContext.h>

#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

// Row serials, unique in the process. Rows are made on worker threads too
// (export, compile): each thread takes its serials from a block of its own.
std::atomic<quint64> nextSerialBlock{1};
constexpr quint64 SerialBlock = 4096;

quint64 takeRowSerial()
{
    thread_local quint64 next = 0;
    thread_local quint64 end = 0;
    if (next == end) {
        next = nextSerialBlock.fetch_add(SerialBlock, std::memory_order_relaxed);
        end = next + SerialBlock;
    }
    return next++;
}

// The text setKey gives the row's key cells: key() hands it out, shared,
// while the cells compose it. Per thread: it points into the setter's frame.
thread_local const QString* keyBeingSet = nullptr;

// Stores the values of [begin, end) (ascending columns) in the row's cells;
// whether any cell changed.
template <class It, class Column, class Value>
bool storeCells(RowCells& cells, const DeviceTable* t, It begin, It end, Column columnOf, Value valueOf)
{
    // Several values in ascending columns over a row of scalars: one pass.
    if (cells.holdsNoNode() && begin != end && std::next(begin) != end) {
        int last = -1;
        bool ascending = true;
        size_t needed = cells.size();
        for (auto it = begin; it != end && ascending; ++it) {
            const int column = columnOf(it);
            if (column < 0)
                continue;
            ascending = column > last;
            last = column;
            // Columns added to the table after the row was made get cells.
            if (t && size_t(column) >= needed && column < t->columnIds().size())
                needed = size_t(column) + 1;
        }
        if (ascending) {
            if (needed > cells.size())
                cells.resize(needed);
            return cells.overlay(begin, end, columnOf, valueOf);
        }
    }
    bool changed = false;
    for (auto it = begin; it != end; ++it) {
        const int column = columnOf(it);
        if (column < 0)
            continue;
        if (size_t(column) >= cells.size()) {
            // Columns added to the table after the row was made get cells; an
            // index past every column has no cell to write.
            if (!t || column >= t->columnIds().size())
                continue;
            cells.resize(size_t(column) + 1);
        }
        // A cell past every written one is empty: the value changes it.
        const bool appends = cells.appendsScalar(size_t(column), valueOf(it));
        if (!appends && cells.holdsSame(size_t(column), valueOf(it)))
            continue;
        // Room for all the values at the first one stored: rows are written
        // whole when a table is read. Empty ones and ones replacing a held
        // scalar (a default) take no room.
        if (!changed) {
            size_t kept = 0;
            for (auto v = it; v != end; ++v)
                kept += RowCells::keptAsScalar(valueOf(v)) && (columnOf(v) < 0 || !cells.holdsScalar(size_t(columnOf(v))));
            cells.reserve(kept);
        }
        if (appends)
            cells.appendScalar(size_t(column), valueOf(it));
        else
            cells.set(size_t(column), valueOf(it));
        changed = true;
    }
    return changed;
}

} // namespace

QStringList DeviceTableRowData::expansionKeys(bool expand) const
{
    if (expand && expansion.kind == ExtQVariant::Map && !expansion.memberMap.isEmpty()) {
        QStringList out;
        for (const QString& k : expansion.writtenKeys())
            out.append(k);
        return out;
    }
    static const QStringList plain{QString()};
    return plain;
}

bool sameNodeContent(const ExtQVariant& a, const ExtQVariant& b)
{
    // A null QVariant equals no valid one; asking QVariant would try conversions.
    if (a.scalar.isValid() != b.scalar.isValid())
        return false;
    return a.kind == b.kind && a.scalar == b.scalar && a.itemList == b.itemList && a.memberMap == b.memberMap;
}

DeviceTableRow::DeviceTableRow(DeviceTable* table)
    : m_position(-1)
    , m_indexed(false)
    , m_table(table)
    , m_serial(takeRowSerial())
{
    if (table)
        cells.resize(size_t(table->m_columnIds.size()));
}

DeviceTableRow::~DeviceTableRow()
{
    // Mirrors whose owner is this row see it expired already: they only
    // drop the reference, and nothing reaches back into this map meanwhile.
    // A mirror listed here but owned by another row lets that one go, as
    // setting no owner does.
    for (const auto& entry : dependants) {
        for (const DeviceTableRowWeak& weak : entry.second) {
            const DeviceTableRowPtr mirror = weak.lock();
            if (!mirror)
                continue;
            if (mirror->owner.expired())
                mirror->owner.reset();
            else
                mirror->setOwnerRow(DeviceTableRowWeak(), DeviceTableRowPtr());
        }
    }
    setOwnerRow(DeviceTableRowWeak(), DeviceTableRowPtr());
}

void DeviceTableRow::detachFrom(DeviceTableRow* oldOwner)
{
    auto detachUnder = [&](DeviceTable* ownTable) {
        QVector<DeviceTableRowWeak>* list = oldOwner->dependants.find(ownTable);
        if (!list)
            return;
        for (int i = list->size() - 1; i >= 0; --i) {
            const DeviceTableRowPtr entry = list->at(i).lock();
            if (!entry || entry.get() == this)
                list->removeAt(i);
        }
        if (list->isEmpty())
            oldOwner->dependants.remove(ownTable);
    };
    if (DeviceTable* ownTable = table()) {
        detachUnder(ownTable);
        return;
    }
    // A row that outlived its table is looked for under every table.
    for (DeviceTable* ownTable : oldOwner->dependants.tables())
        detachUnder(ownTable);
}

bool DeviceTableRow::setOwnerRow(const DeviceTableRowWeak& newOwnerRef, const DeviceTableRowPtr& self)
{
    if (const DeviceTableRowPtr newOwner = newOwnerRef.lock())
        return attachOwner(newOwner, self);
    const DeviceTableRowPtr oldOwner = owner.lock();
    const bool changed = bool(oldOwner);
    if (oldOwner)
        detachFrom(oldOwner.get());
    owner.reset();
    RowLookupMemo::clearDependantsMemo();
    RowLookupMemo::clearDependantTextMemo();
    return changed;
}

bool DeviceTableRow::attachOwner(const DeviceTableRowPtr& newOwner, const DeviceTableRowPtr& self)
{
    if (!newOwner)
        return setOwnerRow(DeviceTableRowWeak(), self);
    const DeviceTableRowPtr oldOwner = owner.lock();
    if (newOwner.get() == this)
        throw std::domain_error("recursive this.");

    // An owner whose chain already runs through this row would close a cycle.
    int depth = 0;
    for (DeviceTableRowPtr up = newOwner->ownerRow(); up; up = up->ownerRow()) {
        if (up.get() == this || ++depth > maxOwnerDepth) {
            LogLine(3) << "DeviceTableRow: owner row refused, it would close a cycle of owner rows in "
                       << (table() ? table()->path().toStdString() : std::string("?"));
            RowLookupMemo::clearDependantsMemo();
            RowLookupMemo::clearDependantTextMemo();
            return false;
        }
    }
    const bool changed = !oldOwner || oldOwner != newOwner;
    if (oldOwner && changed)
        detachFrom(oldOwner.get());
    owner = newOwner;
    if (changed) {
        // An owner row is mostly mirrored once by each table its table
        // links to: room for them all at the first. Lists link a table
        // before the slave tables do, so a second one is likely to come.
        const DeviceTable* ownerTable = newOwner->table();
        if (newOwner->dependants.isEmpty() && ownerTable)
            newOwner->dependants.reserve(std::max(ownerTable->dependantLinks().size(), 2));
        newOwner->dependants[table()].append(DeviceTableRowWeak(self));
    }
    RowLookupMemo::clearDependantsMemo();
    RowLookupMemo::clearDependantTextMemo();
    return changed;
}

ExtQVariant DeviceTableRow::value(int column, bool noInherit) const
{
    return valueAt(column, noInherit, 0);
}

ExtQVariant DeviceTableRow::valueAt(int column, bool noInherit, int depth) const
{
    if (column == -1)
        return ExtQVariant();
    const DeviceTable* t = table();
    if (column == DeviceTable::RowNumber || (t && column == t->rowNumberColumn()))
        return ExtQVariant(t ? t->rowPosition(this) : -1);
    if (column == DeviceTable::IdColumn)
        return ExtQVariant(t ? t->path() : QString());
    if (column == DeviceTable::TitleColumn)
        return ExtQVariant(t ? t->title() : QString());
    if (t) {
        auto getter = t->computedColumns.constFind(column);
        if (getter != t->computedColumns.constEnd())
            return (*getter)(this);
    }

    const bool hasCell = column >= 0 && size_t(column) < cells.size();
    auto own = [&] { return hasCell ? cells[size_t(column)] : ExtQVariant(); };
    if ((hasCell && cells.scalarAt(size_t(column)).isValid()) || noInherit || (t && t->isPrimaryColumn(column)))
        return own();
    const DeviceTableRowPtr up = owner.lock();
    if (!up)
        return own();
    if (depth >= maxOwnerDepth) {
        LogLine(3) << "DeviceTableRow: owner chain too long, inheritance stopped";
        return own();
    }

    ExtQVariant inherited;
    if (column >= 0) {
        const DeviceTable* ownerTable = up->table();
        int ownerColumn = -1;
        if (t)
            ownerColumn = t->inheritedColumn(ownerTable, column);
        else if (ownerTable)
            ownerColumn = ownerTable->columnIndex(QString());
        inherited = up->valueAt(ownerColumn, false, depth + 1);
    } else {
        inherited = up->valueAt(column, false, depth + 1);
    }
    if (t) {
        auto rule = t->prefixRules.constFind(column);
        if (rule != t->prefixRules.constEnd()) {
            const QString prefix = valueAt(rule->first, false, depth + 1).scalarText();
            return ExtQVariant(prefix + rule->second + inherited.scalarText());
        }
    }
    return inherited;
}

QVariant DeviceTableRow::scalarValue(int column) const
{
    // A held scalar is what value() shows, unless the table makes the
    // column's value up (row numbers, computed columns).
    const DeviceTable* t = table();
    if (t && column >= 0 && size_t(column) < cells.size() && column != t->rowNumberColumn()
        && (t->computedColumns.isEmpty() || !t->computedColumns.contains(column))) {
        // scalarAt(column) of a row holding no node is its held scalar.
        const QVariant* held = cells.holdsNoNode() ? heldScalarNear(cells, size_t(column))
                                                   : &cells.scalarAt(size_t(column));
        if (held && held->isValid())
            return *held;
    }
    return value(column).scalar;
}

ExtQVariant DeviceTableRow::valueByName(const QString& columnId) const
{
    const DeviceTable* t = table();
    return value(t ? t->columnIndex(columnId) : -1);
}

QVariant DeviceTableRow::variantByName(const QString& columnId) const
{
    return valueByName(columnId).scalar;
}

bool DeviceTableRow::hasValue(int column) const
{
    const DeviceTable* t = table();
    if (t && t->isPrimaryColumn(column))
        return false;
    return column >= 0 && size_t(column) < cells.size() && cells.scalarAt(size_t(column)).isValid();
}

bool DeviceTableRow::setValues(const QMap<int, ExtQVariant>& values)
{
    return writeValues(values, nullptr, nullptr);
}

bool DeviceTableRow::writeValues(const QMap<int, ExtQVariant>& values, const QString* newRowKey,
                                 const QList<int>* columns)
{
    if (values.isEmpty())
        return false;
    DeviceTableRowData before = stateBeforeWrite(newRowKey);
    using It = QMap<int, ExtQVariant>::const_iterator;
    const bool changed = storeCells(
        cells, table(), values.constBegin(), values.constEnd(), [](const It& it) { return it.key(); },
        [](const It& it) -> const ExtQVariant& { return it.value(); });
    if (changed)
        announceWrite(before, columns, &values);
    return changed;
}

bool DeviceTableRow::writeCells(const std::pair<int, const ExtQVariant*>* begin,
                                const std::pair<int, const ExtQVariant*>* end, const QString* newRowKey,
                                const QList<int>& columns, const QString* likelyKey)
{
    if (begin == end)
        return false;
    // key() tries the likely key first: shared when the cells compose it.
    struct KeyBeingSet {
        const QString* outer = keyBeingSet;
        explicit KeyBeingSet(const QString* k) { if (k) keyBeingSet = k; }
        ~KeyBeingSet() { keyBeingSet = outer; }
    } setting(likelyKey);
    DeviceTableRowData before = stateBeforeWrite(newRowKey);
    using It = const std::pair<int, const ExtQVariant*>*;
    const bool changed = storeCells(
        cells, table(), begin, end, [](It it) { return it->first; },
        [](It it) -> const ExtQVariant& { return *it->second; });
    if (changed)
        announceWrite(before, &columns, nullptr);
    return changed;
}

bool DeviceTableRow::writeFreshCells(const std::pair<int, const ExtQVariant*>* begin,
                                     const std::pair<int, const ExtQVariant*>* end, const RowCells& base,
                                     const QList<int>& columns, const QString* likelyKey, const bool* heard,
                                     const uint* likelyHash)
{
    struct KeyBeingSet {
        const QString* outer = keyBeingSet;
        explicit KeyBeingSet(const QString* k) { if (k) keyBeingSet = k; }
        ~KeyBeingSet() { keyBeingSet = outer; }
    } setting(likelyKey);
    using It = const std::pair<int, const ExtQVariant*>*;
    if (!cells.assignOverlay(
            base, begin, end, [](It it) { return it->first; }, [](It it) -> const ExtQVariant& { return *it->second; }))
        return false;
    DeviceTable* t = table();
    if (!t)
        return true;
    if (heard ? *heard : t->model && t->hearsRowChanges())
        emit t->rowChanged(this, columns);
    // As made by the table: no key, no expansion, no dependant links,
    // unless a listener linked the table meanwhile.
    if (!t->dependantLinks().isEmpty()) {
        DeviceTableRowData before;
        before.key = QString();
        t->propagateRowChange(this, before, rowData(true));
    } else {
        // The likely key's hash holds when the key is that text itself.
        const QString k = key();
        const bool likely = likelyHash && likelyKey && k.constData() == likelyKey->constData()
                            && k.size() == likelyKey->size();
        t->fileUnderKey(this, QString(), k, likely ? likelyHash : nullptr);
    }
    return true;
}

DeviceTableRowData DeviceTableRow::stateBeforeWrite(const QString* newRowKey) const
{
    // Check results of the old state are read by the table's dependant links
    // only; a table without any has nobody to tell. A row just made there
    // has no expansion and the key it was listed under.
    const DeviceTable* own = table();
    DeviceTableRowData before;
    if (newRowKey) {
        before.key = *newRowKey;
    } else if (own && !own->dependantLinks().isEmpty()) {
        before = rowData(true);
    } else {
        // Read only should a listener link the table meanwhile; most rows
        // have no expansion to copy.
        before.key = key();
        if (m_expansion)
            before.expansion = *m_expansion;
    }
    return before;
}

void DeviceTableRow::announceWrite(const DeviceTableRowData& before, const QList<int>* columns,
                                   const QMap<int, ExtQVariant>* values)
{
    DeviceTable* t = table();
    if (!t)
        return;
    if (t->model && t->hearsRowChanges())
        emit t->rowChanged(this, columns ? *columns : values->keys());
    // Without dependant links only the key index hears of the change.
    if (!t->dependantLinks().isEmpty())
        t->propagateRowChange(this, before, rowData(true));
    else
        t->fileUnderKey(this, before.key, key());
}

bool DeviceTableRow::setValue(int column, const ExtQVariant& node)
{
    QMap<int, ExtQVariant> values;
    values.insert(column, node);
    return setValues(values);
}

bool DeviceTableRow::setValueByName(const QString& columnId, const ExtQVariant& node, bool onlyIfEmpty)
{
    const DeviceTable* t = table();
    const int column = t ? t->columnIndex(columnId) : -1;
    if (column == -1)
        return false;
    if (onlyIfEmpty && column >= 0 && size_t(column) < cells.size()
        && cells.scalarAt(size_t(column)).isValid())
        return false;
    return setValue(column, node);
}

void DeviceTableRow::clearCell(int column)
{
    if (column >= 0 && size_t(column) < cells.size())
        cells.clear(size_t(column));
}

bool DeviceTableRow::importFromVariant(const ExtQVariant& document)
{
    const DeviceTable* t = table();
    if (!t)
        return false;
    QMap<int, ExtQVariant> values;
    for (const QString& id : document.keyOrder) {
        const int column = t->columnIndex(id);
        if (column < 0)
            continue;
        values.insert(column, document.value(id));
    }
    return setValues(values);
}

ExtQVariant DeviceTableRow::exportToVariant() const
{
    const DeviceTable* t = table();
    const QStringList ids = t ? t->columnIds() : QStringList();
    ExtQVariant out;
    out.kind = ExtQVariant::Map;
    for (size_t i = 0; i < cells.size(); ++i)
        out[ids.value(int(i))] = cells[i];
    return out;
}

// The text value(column) shows, read straight from the cell when the cell
// holds a value of its own: keys are composed for every row of a table.
QString DeviceTableRow::keyPartText(int column) const
{
    const DeviceTable* t = table();
    if (column >= 0 && size_t(column) < cells.size()
        && (!t || (column != t->rowNumberColumn() && !t->computedColumns.contains(column)))) {
        QString text;
        if (cells.heldText(size_t(column), text))
            return text;
        // An empty cell shows itself unless it inherits the owner's value.
        if ((t && t->isPrimaryColumn(column)) || owner.expired())
            return QString();
    }
    if (column == DeviceTable::IdColumn && (!t || column != t->rowNumberColumn()))
        return t ? t->path() : QString();
    return value(column).scalarText();
}

QString DeviceTableRow::composeKey(const QList<int>& columns) const
{
    QVarLengthArray<QString, 4> parts;
    int length = 0;
    for (int column : columns) {
        if (column == -1)
            continue;
        QString text = keyPartText(column);
        if (text.isEmpty())
            return QString();
        length += text.size() + 1;
        parts.append(std::move(text));
    }
    if (parts.isEmpty())
        return QString();
    if (parts.size() == 1)
        return parts.first();
    QString out;
    out.reserve(length);
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('#');
        out += parts.at(i);
    }
    return out;
}

QStringList DeviceTableRow::keyParts() const
{
    QStringList out;
    const DeviceTable* t = table();
    if (!t)
        return out;
    for (int column : t->keyColumnIndexes()) {
        if (column == -1)
            continue;
        QString text = keyPartText(column);
        if (text.isEmpty())
            return QStringList();
        out.append(std::move(text));
    }
    return out;
}

QString DeviceTableRow::key() const
{
    const DeviceTable* t = table();
    if (!t)
        return QString();
    // Mostly the key the row is indexed under still is its key: share it.
    if (!m_indexedKey.isEmpty() && composesKey(t->keyColumnIndexes(), m_indexedKey))
        return m_indexedKey;
    if (keyBeingSet && !keyBeingSet->isEmpty() && composesKey(t->keyColumnIndexes(), *keyBeingSet))
        return *keyBeingSet;
    return composeKey(t->keyColumnIndexes());
}

bool DeviceTableRow::setKey(const QString& keyText)
{
    return writeKey(keyText, nullptr);
}

bool DeviceTableRow::writeKey(const QString& keyText, const QString* newRowKey, const QStringList* parts,
                              const RowCells* base, const bool* heard)
{
    const DeviceTable* t = table();
    if (!t)
        return false;
    const QList<int>& keyColumns = t->keyColumnIndexes();
    // Rows keyed one after another mostly repeat parts (an owner's path):
    // equal parts share one text, compared in place before any copy.
    QVector<QString>& lastParts = t->m_lastKeyParts;
    if (lastParts.size() < keyColumns.size())
        lastParts.resize(keyColumns.size());
    const bool whole = !parts && !keyText.contains(QLatin1Char('#'));
    // By ascending column, a repeated column taking the later part.
    QVarLengthArray<std::pair<int, ExtQVariant>, 4> values;
    auto put = [&values](int column, const QString& text) {
        int at = 0;
        while (at < values.size() && values[at].first < column)
            ++at;
        if (at == values.size()) {
            // Made in place: what ExtQVariant(text) holds.
            values.resize(at + 1);
            values[at].first = column;
            values[at].second.scalar = QVariant(text);
        } else if (values[at].first == column) {
            values[at].second = ExtQVariant(text);
        } else {
            values.insert(values.begin() + at, std::make_pair(column, ExtQVariant(text)));
        }
    };
    int start = 0;
    // Whether every part written is a text of its own (none empty).
    bool wholeParts = true;
    static const QString noPart(QLatin1String(""));
    for (int i = 0; i < keyColumns.size(); ++i) {
        // The i-th '#'-separated part: [start, end); start past the text once
        // the parts have run out. Given parts need no split.
        int stop = 0;
        int partStart = 0;
        if (!parts) {
            const int end = start > keyText.size() ? -1 : keyText.indexOf(QLatin1Char('#'), start);
            stop = end < 0 ? keyText.size() : end;
            partStart = start;
            start = start > keyText.size() ? start : stop + 1;
        }
        if (keyColumns.at(i) < 0)
            continue;
        QString& last = lastParts[i];
        if (parts) {
            // Missing and null parts are empty texts.
            const QString& given = i < parts->size() && !parts->at(i).isNull() ? parts->at(i) : noPart;
            if (!(last == given && !last.isNull()))
                last = given;
        } else if (whole && i == 0) {
            // The key is its one part, shared as it is.
            if (!(keyText == last && keyText.isNull() == last.isNull()))
                last = keyText;
        } else if (partStart > keyText.size() || stop == partStart) {
            // Missing and empty parts are empty texts, never null ones.
            if (!(last.isEmpty() && !last.isNull()))
                last = QString(QLatin1String(""));
        } else {
            const QStringRef part = keyText.midRef(partStart, stop - partStart);
            if (last != part)
                last = part.toString();
        }
        wholeParts = wholeParts && !last.isEmpty();
        put(keyColumns.at(i), last);
    }
    struct KeyBeingSet {
        const QString* outer = keyBeingSet;
        explicit KeyBeingSet(const QString& k) { keyBeingSet = &k; }
        ~KeyBeingSet() { keyBeingSet = outer; }
    } setting(keyText);
    if (!newRowKey) {
        QMap<int, ExtQVariant> byColumn;
        for (const auto& value : values)
            byColumn.insert(value.first, value.second);
        return writeValues(byColumn, nullptr, nullptr);
    }
    // A row just made by a table without dependant links (mirror rows come
    // by the thousand while lists are linked): its cells are written in
    // place and only the key index hears of the change.
    const QString before = *newRowKey;
    using It = const std::pair<int, ExtQVariant>*;
    const auto columnOf = [](It it) { return it->first; };
    const auto valueOf = [](It it) -> const ExtQVariant& { return it->second; };
    if (base) {
        // The default cells and the key cells in one pass.
        if (!cells.assignOverlay(*base, values.cbegin(), values.cend(), columnOf, valueOf))
            return false;
    } else if (values.isEmpty() || !storeCells(cells, t, values.cbegin(), values.cend(), columnOf, valueOf)) {
        return false;
    }
    DeviceTable* own = table();
    if (!own)
        return true;
    if (own->model && (heard ? *heard : own->hearsRowChanges())) {
        // Keys written one after another name the same columns: one shared list.
        QList<int>& columns = own->m_lastKeyColumns;
        bool same = columns.size() == values.size();
        for (int i = 0; same && i < values.size(); ++i)
            same = columns.at(i) == values[i].first;
        if (!same) {
            columns.clear();
            for (const auto& value : values)
                columns.append(value.first);
        }
        emit own->rowChanged(this, columns);
    }
    // A listener may have linked the table meanwhile: then the change goes
    // the whole way.
    if (!own->dependantLinks().isEmpty()) {
        DeviceTableRowData oldData;
        oldData.key = before;
        own->propagateRowChange(this, oldData, rowData(true));
    } else {
        // Each key column a cell of its own holding one whole part, the parts
        // being all of keyText: the cells compose keyText, as key() would find.
        bool composes = wholeParts && values.size() == keyColumns.size()
                        && (parts ? parts->size() == keyColumns.size() : start == keyText.size() + 1);
        for (int i = 0; composes && i < values.size(); ++i) {
            const int column = values[i].first;
            composes = column >= 0 && size_t(column) < cells.size() && column != own->rowNumberColumn()
                       && !own->computedColumns.contains(column);
        }
        own->fileUnderKey(this, before, composes ? keyText : key());
    }
    return true;
}

// composeKey(columns) == k, without composing.
bool DeviceTableRow::composesKey(const QList<int>& columns, const QString& k) const
{
    if (k.isEmpty())
        return composeKey(columns).isEmpty();
    const DeviceTable* t = table();
    int at = 0;
    bool first = true;
    for (int column : columns) {
        if (column == -1)
            continue;
        // A text cell of its own is its key part: compared where it is held.
        QString owned;
        QStringView text;
        const QVariant* held = column >= 0 && size_t(column) < cells.size()
                                       && (!t || (column != t->rowNumberColumn()
                                                  && (t->computedColumns.isEmpty() || !t->computedColumns.contains(column))))
                                   ? heldScalarNear(cells, size_t(column))
                                   : nullptr;
        const QString* heldString = held ? heldText(*held) : nullptr;
        if (heldString) {
            text = *heldString;
        } else if (column == DeviceTable::IdColumn && t && column != t->rowNumberColumn()) {
            text = t->m_path;
        } else {
            owned = keyPartText(column);
            text = owned;
        }
        if (text.isEmpty())
            return false;
        if (!first) {
            if (at >= k.size() || k.at(at) != QLatin1Char('#'))
                return false;
            ++at;
        }
        first = false;
        if (k.size() - at < text.size()
            || std::memcmp(k.constData() + at, text.data(), size_t(text.size()) * sizeof(QChar)) != 0)
            return false;
        at += text.size();
    }
    return at == k.size();
}

bool DeviceTableRow::chainExpands(bool expand) const
{
    // Asked of every row a list is reconciled with: the expansion read where
    // it is held (a row without one has none to expand by).
    const ExtQVariant* own = m_expansion.get();
    return expand && own && own->kind == ExtQVariant::Map && !own->memberMap.isEmpty() && !ownerRow();
}

QStringList DeviceTableRow::keyChain(const QList<int>& columns, bool expand) const
{
    const QString k = composeKey(columns);
    if (chainExpands(expand)) {
        QStringList out;
        for (const QString& member : expansion().writtenKeys())
            out.append(k + member);
        return out;
    }
    return QStringList{k};
}

int DeviceTableRow::accessMode() const
{
    return accessModeAt(0);
}

int DeviceTableRow::accessModeAt(int depth) const
{
    if (ownAccessMode != -1)
        return ownAccessMode;
    const DeviceTableRowPtr up = owner.lock();
    if (!up)
        return -1;
    if (up.get() == this)
        throw std::domain_error("recursive this.");
    if (depth >= maxOwnerDepth)
        return -1;
    return up->accessModeAt(depth + 1);
}

QString DeviceTableRow::typeName() const
{
    return typeNameAt(0);
}

QString DeviceTableRow::typeNameAt(int depth) const
{
    if (!ownTypeName.isEmpty())
        return ownTypeName;
    const DeviceTableRowPtr up = owner.lock();
    QString text;
    if (up && depth < maxOwnerDepth)
        text = rowField.isEmpty() ? up->typeNameAt(depth + 1) : up->selectedTypeNameAt(rowField, depth + 1);
    if (text.startsWith(QLatin1String("ttag_")))
        text.remove(0, 5);
    return text;
}

QString DeviceTableRow::selectedTypeName(const QString& field) const
{
    return selectedTypeNameAt(field, 0);
}

QString DeviceTableRow::selectedTypeNameAt(const QString& field, int depth) const
{
    if (!baseType.isEmpty()) {
        if (field.isEmpty())
            return baseType;
        return expansion().value(field).scalarText();
    }
    const DeviceTableRowPtr up = owner.lock();
    if (!up || depth >= maxOwnerDepth)
        return QString();
    return up->selectedTypeNameAt(rowField, depth + 1);
}

void DeviceTableRow::setExpansion(const ExtQVariant& newExpansion)
{
    if (sameNodeContent(expansion(), newExpansion))
        return;
    const DeviceTableRowData before = rowData(true);
    assignExpansion(newExpansion);
    if (DeviceTable* t = table())
        t->propagateRowChange(this, before, rowData(true));
}

const ExtQVariant& DeviceTableRow::expansion() const
{
    static const ExtQVariant none;
    return m_expansion ? *m_expansion : none;
}

ExtQVariant& DeviceTableRow::editExpansion()
{
    if (!m_expansion)
        m_expansion = std::make_unique<ExtQVariant>();
    return *m_expansion;
}

void DeviceTableRow::assignExpansion(const ExtQVariant& value)
{
    // A bare node reads as no expansion: it needs no room.
    const bool bare = value.kind == ExtQVariant::Scalar && !value.scalar.isValid() && value.itemList.isEmpty()
                      && value.memberMap.isEmpty() && value.keyOrder.isEmpty() && value.valueHint == 0
                      && value.keyHint == 0;
    if (bare && !m_expansion)
        return;
    editExpansion() = value;
}

DeviceTableRowData DeviceTableRow::rowData(bool withChecks) const
{
    DeviceTableRowData data;
    data.key = key();
    if (withChecks)
        data.checks = checkResults();
    data.expansion = expansion();
    return data;
}

QMap<int, bool> DeviceTableRow::checkResults() const
{
    QMap<int, bool> out;
    const DeviceTable* t = table();
    if (!t)
        return out;
    for (auto it = t->checkFunctions.constBegin(); it != t->checkFunctions.constEnd(); ++it)
        out.insert(it.key(), it.value()(const_cast<DeviceTableRow*>(this)));
    return out;
}

ExtQVariant DeviceTableRow::resolve(const QString& keyText) const
{
    const DeviceTable* t = table();
    if (!t || !t->resolver)
        return ExtQVariant();
    if (const ExtQVariant* memo = RowLookupMemo::resolved(m_serial, keyText))
        return *memo;
    const ExtQVariant result = t->resolver(this, keyText);
    if (RowLookupMemo::enabled())
        RowLookupMemo::storeResolved(m_serial, keyText, result);
    return result;
}

QVariantList DeviceTableRow::resolveIds(const QString& keyText) const
{
    QVariantList out;
    const ExtQVariant found = resolve(keyText);
    for (const QString& member : found.writtenKeys()) {
        const ExtQVariant& node = found.memberMap.value(member);
        if (node.kind == ExtQVariant::List) {
            for (const ExtQVariant& item : node.itemList)
                out.append(QVariant(item.scalar.toInt()));
        } else {
            out.append(QVariant(node.scalar.toInt()));
        }
    }
    return out;
}

ExtQVariant DeviceTableRow::resolveList(const QString& keyText) const
{
    return resolvedAsList(resolve(keyText));
}

ExtQVariant DeviceTableRow::resolvedAsList(const ExtQVariant& found)
{
    ExtQVariant out;
    const QStringList members = found.kind == ExtQVariant::Map ? found.writtenKeys() : QStringList();
    if (members.isEmpty())
        return out;
    out.kind = ExtQVariant::List;
    const ExtQVariant none;
    for (const QString& member : members) {
        const auto at = found.memberMap.constFind(member);
        const ExtQVariant& node = at == found.memberMap.constEnd() ? none : *at;
        if (node.kind == ExtQVariant::List) {
            for (const ExtQVariant& item : node.itemList)
                out.itemList.append(item);
        } else {
            out.itemList.append(node);
        }
    }
    return out;
}

int DeviceTableRow::resolveSingleId(const QString& keyText) const
{
    const QVariantList ids = resolveIds(keyText);
    return ids.size() == 1 ? ids.first().toInt() : -1;
}
