// Cell-by-cell validation of a device table model.
#include "classtrees/ClassTrees.h"
#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigField.h"
#include "items/CellText.h"
#include "items/ConfigurationItem.h"
#include "items/ItemProfiling.h"
#include "models/DeviceTableModel.h"
#include "params/ParamsModel.h"
#include "tables/DeviceTableRow.h"
#include "tables/RowCellReads.h"
#include "tables/SharedTableReads.h"
#include "validation/ColumnCells.h"
#include "validation/DeviceValidationRules.h"
#include "validation/JoinedThreads.h"
#include "validation/TableValidation.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QVarLengthArray>

namespace {

// Device configuration templates below the item (below its parent for a template).
QList<ConfigurationItem*> templatesBelow(ConfigurationItem* item)
{
    QList<ConfigurationItem*> out;
    // A template's siblings are found through its parent. A template without a parent leaves base
    // null, and the result is then an empty list.
    ConfigurationItem* base = item->kind() == ConfigurationItem::DeviceConfTemplate ? item->parent() : item;
    if (base)
        base->collectItems(out, ConfigurationItem::DeviceConfTemplate);
    return out;
}

// Collects one run's findings against the model's flags.
struct Findings
{
    // Flags map a row to its columns, and each column to a set of bits. The struct holds
    // references only, so the map, the notices and the path must outlive it.
    QMap<int, QMap<int, int>>& flags;
    ValidationNotices& notices;
    const QString& tablePath;
    bool result = true;

    // Records one finding. A negative row or column still gives the notice but marks no cell,
    // which keyUsed relies on because it marks several cells itself. With fails false the notice
    // is kept and the result stays as it was; result is never set back to true here.
    void add(int row, int column, int bits, const QString& text, const QString& subobject,
             const QString& param = QString(), bool fails = true)
    {
        // Bits are OR-ed in, so findings of different checks on the same cell add up instead of
        // replacing each other.
        if (row >= 0 && column >= 0)
            flags[row][column] |= bits;
        notices.append(ValidationNotice(text).setNode(tablePath).setSubobject(subobject).setParam(param).setLevel(3));
        if (fails)
            result = false;
    }
};

// The device validation rules' findings on the model's table, into flags.
void checkValidationRules(const DeviceTableModel& model, QMap<int, QMap<int, int>>& flags, ValidationNotices& notices,
                          const QString& tablePath, bool& result);

// Rows from which a table's rules are worth a thread of their own, and
// its keys threads of their own, at most so many.
constexpr int rulesBesideRows = 10000;
constexpr int keysBesideRows = 10000;
// An upper bound on the parts: with tableCheckThreads() at 3 the keys are made in 3 parts, with 8
// in 4.
constexpr int maxKeyChunks = 4;

// Whether a large table's checks may take threads of their own: while
// tables are checked on several threads, and there are more processors
// than two. On two the pass's own threads keep both busy, and more
// threads only take turns on them.
bool threadsBesideTable()
{
    return SharedTableReads::active() && tableCheckThreads() > 2;
}

} // namespace

// Collects the numbers that stand alone in brackets, in text order: "a[2].b[10]" gives 2 and 10. A
// range such as "[1,3]" does not fit the pattern and gives nothing, and a number too large for int
// is left out.
QList<int> arrayIndexes(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("(\\[(\\d+)\\])"));
    QList<int> out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        bool ok = false;
        const int value = it.next().captured(2).toInt(&ok, 10);
        if (ok)
            out.append(value);
    }
    return out;
}

// Two names count as the same array when their bracketed numbers agree in value and order; the
// text around the brackets is not compared. So "x[1].y[2]" finds "a[1].b[2]" but not "a[2].b[1]".
// The found argument is written only when the result is true.
bool findRegisteredArray(const QString& name, const QSet<QString>& allowed, QString& found)
{
    // The first qualifying name in sorted order, so that reports are stable.
    const QList<int> indexes = arrayIndexes(name);
    QStringList sorted(allowed.begin(), allowed.end());
    sorted.sort();
    for (const QString& candidate : qAsConst(sorted)) {
        if (arrayIndexes(candidate) == indexes) {
            found = candidate;
            return true;
        }
    }
    return false;
}

BindingResolver::BindingResolver(const DeviceTableRegistry& first, const DeviceTableRegistry& second)
    : m_first(first), m_second(second)
{
}

// Looks the tag up in the first registry's table of the device, then in the second's. A table that
// lacks the tag does not end the search, but the first row found does, whatever it resolves to. An
// empty tag, or one found in neither registry, gives a default-constructed value, which checkTable
// reports as an invalid binding.
ExtQVariant BindingResolver::resolve(const QString& deviceId, const QString& tagId) const
{
    if (tagId.isEmpty())
        return ExtQVariant();
    for (const DeviceTableRegistry* registry : {&m_first, &m_second}) {
        const DeviceTable* table = registry->value(deviceId, nullptr);
        if (!table)
            continue;
        if (const DeviceTableRow* row = table->findRow(tagId, true))
            return row->resolve(QString());
    }
    return ExtQVariant();
}

namespace {

// qHash of near keys ("40001##3", "40002##3") differs in few low bits, and
// slots are taken by the low bits: mixed first, such keys do not pile up
// into long probe runs.
uint keyHash(QStringView key)
{
    uint h = qHash(key);
    // These are the shifts and multipliers of MurmurHash3's 32-bit final mix. Each step can be
    // reversed, so different qHash values stay different and only their bits are spread.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

} // namespace

// Linear probing: returns the slot that refers to the key or, if the key is absent, the free slot
// where it belongs. A slot holds an entry's position plus one, so that 0 can mean free. The loop
// ends only because some slot is free, which insert ensures by keeping the slots at most half
// full.
size_t UsedKeySet::slotOf(QStringView key, uint hash) const
{
    // The mask works as a modulo only for a power-of-two slot count. With 64 slots the mask is 63,
    // and probing goes on from slot 63 to slot 0. There must be slots already, since a size of 0
    // would wrap around here.
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const int taken = m_slots[slot];
        if (taken == 0)
            return slot;
        const Entry& entry = m_entries[size_t(taken - 1)];
        // The cheap tests come first, but the characters decide: two keys with equal hashes and
        // lengths are still kept apart.
        if (entry.hash == hash && entry.size == key.size()
            && std::equal(key.begin(), key.end(), m_chars.begin() + entry.offset))
            return slot;
    }
}

// Adds the key and returns true, or returns false and changes no entry when it is already held.
// Callers use that false as their duplicate test. The characters are copied into m_chars, so the
// view need not stay valid afterwards.
bool UsedKeySet::insert(QStringView key)
{
    const uint hash = keyHash(key);
    // Growing comes before the slot is looked up, because it moves the entries to other slots.
    // With 64 slots the 32nd key still fits, as 32 * 2 is not above 64; the 33rd makes it 128.
    if (m_slots.empty() || (m_entries.size() + 1) * 2 > m_slots.size())
        grow();
    const size_t slot = slotOf(key, hash);
    if (m_slots[slot] != 0)
        return false;
    // The order of these three steps matters. The slot number is taken before the entry is pushed,
    // so the first entry gets 1, and the entry's offset is the length of m_chars before the key's
    // characters are added to it.
    m_slots[slot] = int(m_entries.size()) + 1;
    m_entries.push_back({hash, int(m_chars.size()), int(key.size())});
    m_chars.insert(m_chars.end(), key.begin(), key.end());
    return true;
}

bool UsedKeySet::contains(QStringView key) const
{
    // The test for empty slots must come first, as slotOf cannot run without slots.
    return !m_slots.empty() && m_slots[slotOf(key, keyHash(key))] != 0;
}

// Empties the set but keeps the slot count and the vectors' capacity, so the same set can be
// filled again without growing from the start.
void UsedKeySet::clear()
{
    m_chars.clear();
    m_entries.clear();
    std::fill(m_slots.begin(), m_slots.end(), 0);
}

QSet<QString> UsedKeySet::toSet() const
{
    QSet<QString> out;
    for (const Entry& entry : m_entries)
        out.insert(QString(m_chars.data() + entry.offset, entry.size));
    return out;
}

// Makes room for this many keys and characters on top of those already held. The count is doubled
// from 64 or the present size, which keeps it a power of two: for 100 keys in an empty set, 202
// slots are needed and 64 goes to 128, then 256. It never shrinks.
void UsedKeySet::reserve(size_t keys, size_t chars)
{
    const size_t entries = m_entries.size() + keys;
    m_entries.reserve(entries);
    m_chars.reserve(m_chars.size() + chars);
    // insert grows the slots past half full.
    size_t count = std::max<size_t>(64, m_slots.size());
    while (count < (entries + 1) * 2)
        count *= 2;
    if (count > m_slots.size())
        spreadOver(count);
}

void UsedKeySet::grow()
{
    spreadOver(std::max<size_t>(64, m_slots.size() * 2));
}

// Rebuilds the slots from the hashes kept in the entries, so no key is hashed again. The count
// must be a power of two above the number of entries. Entries and characters stay where they are,
// so stored offsets remain valid.
void UsedKeySet::spreadOver(size_t count)
{
    std::vector<int> spread(count, 0);
    const size_t mask = spread.size() - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        size_t slot = m_entries[i].hash & mask;
        // The same probing as in slotOf, which must find the entries again. Keys need no
        // comparison here, since insert has already kept them distinct.
        while (spread[slot] != 0)
            slot = (slot + 1) & mask;
        spread[slot] = int(i) + 1;
    }
    m_slots.swap(spread);
}

namespace {

// Appends row.valueText(column) to the key, a text or whole number the row
// holds in the cell read in place (no text is made for it). True when it
// was no empty text.
template <class Key>
bool appendCellText(const DeviceTableRow& row, ColumnCells& cells, Key& key)
{
    const QVariant* held = cells.held(row);
    // Without a value to read in place, a cell known to read empty adds nothing; for the others
    // the row makes the text itself.
    if (!held) {
        if (cells.readsEmpty(row))
            return false;
        const QString text = row.valueText(cells.column());
        key.append(text.constData(), text.size());
        return !text.isEmpty();
    }
    // Digits are gathered from the lowest up and appended backwards: -120 is stored as 0, 2, 1 and
    // comes out as "-120". The largest 64-bit number has 20 digits, so 24 places are enough.
    char digits[24];
    int count = 0;
    auto appendDigits = [&](unsigned long long magnitude, bool negative) {
        // The loop body runs once even for 0, which so gives "0" and not an empty part.
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            key.append(QLatin1Char('-'));
        while (count > 0)
            key.append(QLatin1Char(digits[--count]));
        return true;
    };
    switch (held->userType()) {
    case QMetaType::QString: {
        const QString& text = *static_cast<const QString*>(held->constData());
        key.append(text.constData(), text.size());
        return !text.isEmpty();
    }
    case QMetaType::Int: {
        const qlonglong value = *static_cast<const int*>(held->constData());
        // The magnitude is formed in unsigned arithmetic, because negating the smallest signed
        // value would overflow. For -5, 0 minus the wrapped value gives 5.
        return appendDigits(value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value, value < 0);
    }
    case QMetaType::UInt:
        return appendDigits(*static_cast<const uint*>(held->constData()), false);
    case QMetaType::LongLong: {
        const qlonglong value = *static_cast<const qlonglong*>(held->constData());
        return appendDigits(value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value, value < 0);
    }
    case QMetaType::ULongLong:
        return appendDigits(*static_cast<const qulonglong*>(held->constData()), false);
    default: {
        const QString text = held->toString();
        key.append(text.constData(), text.size());
        return !text.isEmpty();
    }
    }
}

// A use condition tested on one column's cells. Its answers for an empty
// cell and for a held true or false are worked out once: most rows of a
// table give one of those.
class ConditionCells
{
public:
    // The condition is held by reference and must outlive this object. The memo is shared with the
    // other readers of the same KeyCells.
    ConditionCells(const UseCondition& condition, const DeviceTable& table, int column,
                   ColumnCells::OwnerMemo* memo)
        : m_condition(condition), m_cells(table, column, memo)
    {
    }

    // m_condition.matches(row.valueText(column)).
    bool matches(const DeviceTableRow& row)
    {
        const QVariant* held = m_cells.held(row);
        if (held && heldType(*held) == QMetaType::Bool) {
            // The answer is looked up by what the cell holds, 1 for false and 2 for true, and
            // worked out at its first use. This relies on matches depending on nothing but the
            // condition and the text.
            signed char& known = m_answers[*static_cast<const bool*>(heldData(*held)) ? 2 : 1];
            if (known < 0)
                known = m_condition.matches(held->toString());
            return known != 0;
        }
        if (!held && m_cells.readsEmpty(row)) {
            signed char& known = m_answers[0];
            if (known < 0)
                known = m_condition.matches(QString());
            return known != 0;
        }
        // Other values vary from row to row, so their text is tested each time.
        return m_condition.matches(held ? held->toString() : row.valueText(m_cells.column()));
    }

private:
    const UseCondition& m_condition;
    ColumnCells m_cells;
    // A value of -1 means not worked out yet. As matches writes here, an object must not be shared
    // between threads; checkTable makes one set of readers per thread.
    signed char m_answers[3] = {-1, -1, -1}; // empty, false, true
};

// The cells one unique-key group reads of a row.
struct KeyCells
{
    // Kept on the heap because the readers below hold its plain address: that address stays the
    // same when a KeyCells is moved. Declared first, it is also destroyed after them.
    std::unique_ptr<ColumnCells::OwnerMemo> memo = std::make_unique<ColumnCells::OwnerMemo>();
    std::optional<ConditionCells> condition;
    std::vector<ConditionCells> uses; // per group field; read where it has a row-tested condition
    std::vector<ColumnCells> parts;   // per group field
};

// The names a message text's placeholders use that are not allowed.
void checkMessageText(const QString& text, const QSet<QString>& allowed, const QSet<QString>& dictionary,
                      bool templateMode, const std::function<void(const QString&)>& badName,
                      const std::function<void(const QString&)>& badRange,
                      const std::function<void(const QString&)>& badDictionary)
{
    auto checkName = [&](const QString& name) {
        if (!allowed.contains(name))
            badName(name);
    };
    // Walks the text from one "{" to the next. For "{Context.Level[1,3]:Fmt}" the variable is
    // "context.level[1,3]" and the format "fmt", and the names checked are context.level[1], [2]
    // and [3]. Problems go to the callbacks, so the scan itself knows nothing of rows or notices.
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QLatin1Char('{'), pos);
        if (open < 0)
            break;
        const int close = text.indexOf(QLatin1Char('}'), open + 1);
        // A "{" that is never closed takes the rest of the text as its content, and the loop ends
        // after checking it.
        const QString inner = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
        const QStringList pieces = inner.split(QLatin1Char(':'));
        // Names are compared in lower case, as the caller builds the allowed names in lower case
        // too. value gives an empty string for a missing piece, so a placeholder without ":" has
        // no format.
        const QString variable = pieces.value(0).toLower();
        const QString format = pieces.value(1).toLower();
        const int lb = variable.indexOf(QLatin1Char('['));
        const int rb = variable.indexOf(QLatin1Char(']'));
        if (lb >= 0 && rb >= 0) {
            const QString between = rb > lb ? variable.mid(lb + 1, rb - lb - 1) : QString();
            bool isInt = false;
            between.toInt(&isInt);
            // A single number is an ordinary index, and the name is looked up as written, brackets
            // included.
            if (isInt) {
                checkName(variable);
            } else {
                const QStringList range = between.split(QLatin1Char(','));
                const QString startText = range.value(0).trimmed();
                const QString stopText = range.value(1).trimmed();
                const qint64 start = startText.toLongLong();
                const qint64 stop = stopText.toLongLong();
                const QString base = variable.left(lb);
                // The size is tested before the loop, so a huge range gives one finding instead of
                // a very long run of look-ups. A range of exactly maxPlaceholderNames is still
                // expanded.
                if (stop - start + 1 > maxPlaceholderNames) {
                    badRange(variable);
                } else {
                    // Numbers are padded with zeros to the width of the range's end: "[1,10]"
                    // checks [01], [02] and so on up to [10]. When the start lies above the end,
                    // no name is checked.
                    for (qint64 i = start; i <= stop; ++i)
                        checkName(base + QLatin1Char('[') + QStringLiteral("%1").arg(i, stopText.size(), 10, QLatin1Char('0'))
                                  + QLatin1Char(']'));
                }
            }
        } else if (!variable.isEmpty()) {
            checkName(variable);
        }
        // Dictionary formats are not checked in template mode. The check does not depend on the
        // variable, so it also covers a placeholder that has a format but no name.
        if (!format.isEmpty() && !templateMode && !dictionary.contains(format))
            badDictionary(format);
        if (close < 0)
            break;
        pos = close + 1;
    }
}

} // namespace

// Validation in two steps: checkTable is const and gathers flags and notices apart from the model,
// then takeCheck puts them into it. With validation switched off nothing is touched and the result
// is true.
bool DeviceTableModel::reValidate(UniqueKeyStore& uniqueKeys, ValidationNotices& notices, const QString& tablePath,
                                  const QSet<QString>& referencedNames, const DeviceTableRegistry& devicesA,
                                  const DeviceTableRegistry& devicesB, const DeviceTableRegistry& devicesC)
{
    if (!validationEnabled)
        return true;
    // Derived types are not refreshed here: that propagates expansions into
    // dependant tables. Edits refresh their row, and the validation pass
    // refreshes the types of a controller before it validates its items.
    ItemProfileScope profile(QStringLiteral("DeviceTableModel::reValidate"));
    TableCheck found;
    checkTable(uniqueKeys, found, tablePath, referencedNames, devicesA, devicesB, devicesC);
    return takeCheck(std::move(found), notices);
}

// Makes a finished check the model's current state. Notices are appended even when the flags are
// the same as before. After the swap, found holds the model's former flags and is not to be read
// as the result of the check.
bool DeviceTableModel::takeCheck(TableCheck&& found, ValidationNotices& notices)
{
    if (!validationEnabled)
        return true;
    // The comparison has to precede the swap, and the signal has to follow it, so that views which
    // read the flags again get the new ones.
    const bool changed = found.flags != cellErrors;
    cellErrors.swap(found.flags);
    notices.append(found.notices);
    // One signal covers the whole table. An empty table has no first and last cell to name, so it
    // sends none.
    if (changed && rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
    return found.result;
}

bool DeviceTableModel::checksOnAnyThread() const
{
    // Message texts look up types and the dictionary, "master_ids" the
    // owner's names, bindings the tables' resolvers: these stay where the
    // configuration is.
    const int tableType = definition ? definition->tableType : -1;
    // The first test that applies settles it. Table type 5 is the one whose message texts
    // checkTable examines.
    if (tableType == 5 || !deviceValidationRulesBuiltIn())
        return false;
    if (!definition)
        return true;
    for (const TreeItemConfigField& field : qAsConst(definition->fields)) {
        if (field.editable && field.options.autocomplete == QLatin1String("master_ids"))
            return false;
    }
    const int tagColumn = table.columnIndex(QStringLiteral("tag_id"));
    const int deviceColumn = table.columnIndex(QStringLiteral("device_id"));
    // Answers true as soon as one thing the binding check in checkTable needs is missing. It does
    // not look at whether the tag field is editable, so it may refuse a table whose bindings would
    // be skipped. A change to that check's conditions has to be carried over to here.
    return tagColumn < 0 || deviceColumn < 0 || !definition->fieldIndexById.contains(QStringLiteral("tag_id"));
}

// Runs the checks in a fixed order: columns, array sizes, unused rows, bindings, unique keys, and
// last the validation rules. Findings go to found only, and the model stays as it is. The key
// store is the one argument besides found that changes, as it carries keys from table to table for
// groups that check their parents.
bool DeviceTableModel::checkTable(UniqueKeyStore& uniqueKeys, TableCheck& found, const QString& tablePath,
                                  const QSet<QString>& referencedNames, const DeviceTableRegistry& devicesA,
                                  const DeviceTableRegistry& devicesB, const DeviceTableRegistry& devicesC) const
{
    QMap<int, QMap<int, int>>& flags = found.flags;
    ValidationNotices& notices = found.notices;
    Findings findings{flags, notices, tablePath};
    const int tableType = definition ? definition->tableType : -1;
    const QList<DeviceTableRowPtr>& rows = table.rows();

    // While tables are checked on several threads, a large table's rules
    // run beside its other checks; their findings come after the others.
    TableCheck ruled;
    // Declared after ruled, and so destroyed before it: the thread writes to ruled by reference.
    JoinedThreads beside;
    if (rows.size() >= rulesBesideRows && threadsBesideTable())
        beside.start([this, &ruled, &tablePath] {
            // Held for as long as this thread reads the table; makeKeys does the same for its part
            // of the rows.
            const SharedTableReads shared;
            checkValidationRules(*this, ruled.flags, ruled.notices, tablePath, ruled.result);
        });

    // Look-ups.
    const TreeItemConfigField* typeField = nullptr;
    // The first field marked as type column is taken. Its type tree, like the dictionary, is
    // looked up only for table type 5, where message texts are checked.
    if (definition) {
        for (const TreeItemConfigField& field : qAsConst(definition->fields)) {
            if (field.options.isTypeCol) {
                typeField = &field;
                break;
            }
        }
    }
    ExtQVariant typeTree;
    QSet<QString> dictionary;
    if (owner && typeField && tableType == 5) {
        typeTree = columnOptions(*typeField, nullptr).typeTree;
        if (owner->topItem()) {
            if (const ConfigurationItem* global = owner->topItem()->findChild(QStringLiteral("global"))) {
                QStringList ids;
                global->columnTexts(ids, {10}, QStringLiteral("dict_id"), -1);
                dictionary = QSet<QString>(ids.begin(), ids.end());
            }
        }
    }
    // The owner's row names with their types, gathered when a check first needs them.
    QHash<QString, QString> nameTypesHeld;
    bool nameTypesGathered = false;
    auto nameTypes = [&]() -> const QHash<QString, QString>& {
        // The gathering happens once at most. Without an owner the hash stays empty, and the names
        // in the templates' tables count as existing as well as the owner's.
        if (!nameTypesGathered && owner) {
            owner->columnValueTypes(nameTypesHeld, {0, 2, 3}, QStringLiteral("name"), 0);
            for (ConfigurationItem* templ : templatesBelow(owner))
                templ->columnValueTypes(nameTypesHeld, {0, 2, 3}, QStringLiteral("name"), 0);
        }
        nameTypesGathered = true;
        return nameTypesHeld;
    };
    const int useColumn = table.columnIndex(QStringLiteral("_use"));
    const int nameColumn = table.columnIndex(QStringLiteral("name"));
    ColumnCells useCells(table, useColumn);
    // In a table without a "_use" column each row counts as in use.
    auto inUse = [&](const DeviceTableRow& row) { return useColumn < 0 || useCells.scalar(row).toBool(); };

    // Column checks.
    const int fieldCount = definition ? definition->fields.size() : 0;
    for (int column = 0; column < fieldCount; ++column) {
        const TreeItemConfigField& field = definition->fields.at(column);
        // Content checks leave fields alone that cannot be edited. The unique keys further down
        // still take such fields into account.
        if (!field.editable)
            continue;
        if (tableType == 5 && field.checkMesFormat) {
            const int contextColumn = table.columnIndex(QStringLiteral("context"));
            const int contextTypeColumn = table.columnIndex(QStringLiteral("context_type"));
            for (int r = 0; r < rows.size(); ++r) {
                const DeviceTableRow& row = *rows.at(r);
                const QString text = row.value(column).scalarText();
                if (text.isEmpty())
                    continue;
                const QString context = row.value(contextColumn).scalarText();
                // A named context gets its type from the row of that name; otherwise the type is
                // read from the "context_type" column.
                const QString typeName =
                    !context.isEmpty() ? nameTypes().value(context) : row.value(contextTypeColumn).scalarText();
                QSet<QString> allowed;
                const ExtQVariant& typeNode = typeTree.value(typeName);
                // Turns the type's paths into placeholder names: a key "/Speed/Max" becomes
                // "context.speed.max".
                for (const QString& key : typeNode.keys())
                    allowed.insert(QStringLiteral("context") + key.toLower().replace(QLatin1Char('/'), QLatin1Char('.')));
                // A type that is unknown or has no keys allows the bare "context", so that such a
                // message can still refer to it.
                if (allowed.isEmpty())
                    allowed.insert(QStringLiteral("context"));
                allowed << QStringLiteral("device") << QStringLiteral("user") << QStringLiteral("info");
                const QString key = row.key();
                checkMessageText(
                    text, allowed, dictionary, templateMode,
                    [&](const QString& name) {
                        QString registered;
                        if (findRegisteredArray(name, allowed, registered))
                            findings.add(r, column, 2,
                                         tr("Invalid array declaration: %1 registered variable %2").arg(name, registered), key);
                        else
                            findings.add(r, column, 2, tr("Invalid variable: %1").arg(name), key);
                    },
                    [&](const QString& name) { findings.add(r, column, 2, tr("Array range too large: %1").arg(name), key); },
                    [&](const QString& format) { findings.add(r, column, 2, tr("Invalid dictionary: %1").arg(format), key); });
            }
        }
        if (field.format == QLatin1String("hex")) {
            for (int r = 0; r < rows.size(); ++r) {
                const QString text = rows.at(r)->value(column).scalarText();
                if (text.isEmpty())
                    continue;
                int errors = 0;
                const QString digits = normalizeHexString(text, &errors, false);
                // Two hex digits make one byte, so an odd number of them is an error even when
                // each digit is valid.
                if (errors > 0 || digits.size() % 2 != 0)
                    findings.add(r, column, 2, tr("Invalid hex string"), rows.at(r)->key());
            }
        }
        if (!field.validationPattern.isEmpty()) {
            // Anchoring makes the pattern cover the whole text: "[0-9]+" then accepts "12" but not
            // "12a". It is built once per column, outside the row loop. Empty cells are not
            // tested.
            const QRegularExpression pattern(QRegularExpression::anchoredPattern(field.validationPattern));
            for (int r = 0; r < rows.size(); ++r) {
                const QString text = rows.at(r)->value(column).scalarText();
                if (!text.isEmpty() && !pattern.match(text).hasMatch())
                    findings.add(r, column, 2, tr("Invalid format."), rows.at(r)->key());
            }
        }
        if (field.options.autocomplete == QLatin1String("master_ids") && owner) {
            for (int r = 0; r < rows.size(); ++r) {
                const QString text = rows.at(r)->value(column).scalarText();
                // The tests run from cheap to costly. Empty cells and unused rows are dropped
                // before nameTypes() is called, so the names are gathered only if some row needs
                // them.
                if (!text.isEmpty() && inUse(*rows.at(r)) && !nameTypes().contains(text))
                    findings.add(r, column, 2, tr("Unexistent value"), rows.at(r)->key(), field.id);
            }
        }
    }

    // Array sizes past what the class trees and message expansions expand.
    const QString sizeColumnId = tableType == 5 ? QStringLiteral("size")
                                 : tableType == 8 ? QStringLiteral("array_size")
                                                  : QString();
    const int sizeColumn = sizeColumnId.isEmpty() ? -1 : table.columnIndex(sizeColumnId);
    if (sizeColumn >= 0) {
        for (int r = 0; r < rows.size(); ++r) {
            const QString text = rows.at(r)->value(sizeColumn).scalarText();
            bool ok = false;
            const qlonglong size = text.trimmed().toLongLong(&ok);
            // A size equal to maxExpandedElements passes; only one above it is reported.
            if (ok && size > maxExpandedElements)
                findings.add(r, sizeColumn, 2, tr("Array size too large: %1 (at most %2)").arg(text).arg(maxExpandedElements),
                             rows.at(r)->key(), sizeColumnId);
        }
    }

    // Rows referenced but not in use.
    if (useColumn >= 0 && nameColumn >= 0 && (tableType == 0 || tableType == 3)) {
        // The templates are collected once, before the rows are gone through.
        const QList<ConfigurationItem*> templates = owner ? templatesBelow(owner) : QList<ConfigurationItem*>();
        for (int r = 0; r < rows.size(); ++r) {
            const DeviceTableRow& row = *rows.at(r);
            if (useCells.scalar(row).toBool())
                continue;
            const QString name = row.value(nameColumn).scalarText();
            bool usedElsewhere = false;
            for (ConfigurationItem* templ : templates) {
                const DeviceTableModel* master = templ->tableModel(0);
                if (!master)
                    continue;
                // An unused row is not reported when a template's table has a row of the same name
                // that is in use.
                const DeviceTableRow* other = master->table.findRow(name, true);
                if (other && other->value(useColumn).scalar.toBool()) {
                    usedElsewhere = true;
                    break;
                }
            }
            // This finding only warns: it marks the name cell with 4 and adds a notice, but the
            // last argument keeps the check's result from turning false.
            if (!usedElsewhere && referencedNames.contains(name))
                findings.add(r, nameColumn, 4, tr("Row referenced, but not used"), row.key(), QStringLiteral("name"),
                             false);
        }
    }

    // Bindings.
    const int tagColumn = table.columnIndex(QStringLiteral("tag_id"));
    const int deviceColumn = table.columnIndex(QStringLiteral("device_id"));
    const TreeItemConfigField* tagField =
        definition && tagColumn >= 0 && definition->fieldIndexById.contains(QStringLiteral("tag_id"))
            ? &definition->fields.at(definition->fieldIndexById.value(QStringLiteral("tag_id")))
            : nullptr;
    // In template mode bindings are checked only if the tag field may be edited there.
    if (tagColumn >= 0 && deviceColumn >= 0 && tagField && tagField->editable
        && (tagField->editableInTemplate || !templateMode)) {
        const BindingResolver resolver(devicesA, devicesB);
        for (int r = 0; r < rows.size(); ++r) {
            const DeviceTableRow& row = *rows.at(r);
            if (!inUse(row))
                continue;
            const QString device = row.value(deviceColumn).scalarText();
            const QString tag = row.value(tagColumn).scalarText();
            // A reserved tag is not resolved. It is enough that the device is known to one of the
            // three registries, and the device cell is marked if not. The third registry is
            // consulted only here.
            if (tag == QLatin1String("_RESERVED")) {
                if (!devicesA.contains(device) && !devicesB.contains(device) && !devicesC.contains(device))
                    findings.add(r, deviceColumn, 8, tr("Row has invalid binding"), row.key(), QStringLiteral("name"));
            } else if (!device.isEmpty() && !tag.isEmpty()) {
                const ExtQVariant target = resolver.resolve(device, tag);
                // A binding counts as valid only when it resolves to a map with at least one key.
                if (target.kind != ExtQVariant::Map || target.keys().isEmpty())
                    findings.add(r, tagColumn, 8, tr("Row has invalid binding"), row.key(), QStringLiteral("name"));
            } else {
                findings.add(r, tagColumn, 8, tr("Row has empty binding"), row.key(), QStringLiteral("name"));
            }
        }
    }

    // Unique keys.
    const QList<TreeItemConfig::AddressGroup> groups =
        definition ? definition->addressGroups : QList<TreeItemConfig::AddressGroup>();
    // The store is matched to the groups by position, so tables that share a store must have their
    // groups in the same order.
    while (uniqueKeys.size() < groups.size())
        uniqueKeys.append(UsedKeySet());
    ConfigurationItem* deviceItem = owner ? owner->findParent(ConfigurationItem::Device, true) : nullptr;
    for (int g = 0; g < groups.size(); ++g) {
        const TreeItemConfig::AddressGroup& group = groups.at(g);
        QList<int> columns;
        for (const QString& id : group.fields) {
            const int index = definition->fieldIndexById.value(id, -1);
            if (index >= 0)
                columns.append(index);
        }
        if (columns.isEmpty())
            continue;
        // The table column of each group field, looked up once for all rows.
        QVector<int> cellColumns;
        cellColumns.reserve(columns.size());
        for (int column : qAsConst(columns))
            cellColumns.append(table.columnIndex(definition->fields.at(column).id));
        const int conditionColumn = group.condition.isEmpty() ? -1 : table.columnIndex(group.condition.field);
        // The column each row-tested use condition reads.
        QVector<int> conditionColumns;
        conditionColumns.reserve(columns.size());
        for (int column : qAsConst(columns)) {
            const UseCondition& condition = definition->fields.at(column).useCondition;
            conditionColumns.append(condition.isEmpty() || condition.deviceParam ? -1 : table.columnIndex(condition.field));
        }
        UsedKeySet& used = uniqueKeys[g];
        // The device parameter each parameter-tested use condition reads, once for all rows.
        QVector<QString> paramTested(columns.size());
        // The parameters are read here, before any key thread starts, so rowKey only compares
        // ready texts. Without a device item or its parameters model the text stays empty, and the
        // condition is tested on that.
        for (int c = 0; c < columns.size(); ++c) {
            const UseCondition& condition = definition->fields.at(columns.at(c)).useCondition;
            if (!condition.isEmpty() && condition.deviceParam && deviceItem && deviceItem->paramsModel())
                paramTested[c] = deviceItem->paramsModel()->value(condition.field).toString();
        }
        // Whether a field's option index may stand for an address scope.
        QVarLengthArray<bool, 8> scoped;
        // For such a field the option's address scope goes into the key in place of the cell's
        // text. If options 0 and 1 both have scope 3, rows with either option and address 100 give
        // the same key "3##100" and collide.
        for (int column : qAsConst(columns)) {
            const FieldOptions& options = definition->fields.at(column).options;
            scoped.append(!options.selectValue
                          && std::any_of(options.options.cbegin(), options.options.cend(),
                                         [](const FieldOption& option) { return option.addressScope != -1; }));
        }
        // The readers of the cells a row's key is made of, one set per thread.
        auto keyCells = [&] {
            KeyCells cells;
            ColumnCells::OwnerMemo* memo = cells.memo.get();
            if (conditionColumn >= 0)
                cells.condition.emplace(group.condition, table, conditionColumn, memo);
            cells.uses.reserve(size_t(columns.size()));
            cells.parts.reserve(size_t(columns.size()));
            for (int c = 0; c < columns.size(); ++c) {
                cells.uses.emplace_back(definition->fields.at(columns.at(c)).useCondition, table, conditionColumns.at(c),
                                        memo);
                cells.parts.emplace_back(table, cellColumns.at(c), memo);
            }
            return cells;
        };
        // A row's key, its parts joined by "##", and the group columns (by
        // position in columns) that gave the parts; false when the row gives
        // none: its condition fails, or all parts are empty (a row not
        // addressed yet identifies nothing).
        auto rowKey = [&](const DeviceTableRow& row, KeyCells& cells, QVarLengthArray<QChar, 256>& key,
                          QVarLengthArray<int, 8>& contributing) {
            if (cells.condition && !cells.condition->matches(row))
                return false;
            key.clear();
            bool anyPart = false;
            contributing.clear();
            for (int c = 0; c < columns.size(); ++c) {
                const int column = columns.at(c);
                const TreeItemConfigField& field = definition->fields.at(column);
                if (!field.useCondition.isEmpty()) {
                    const bool met = field.useCondition.deviceParam ? field.useCondition.matches(paramTested.at(c))
                                                                    : cells.uses[size_t(c)].matches(row);
                    if (!met)
                        continue;
                }
                // The separator depends on the fields taken so far and not on the key's length, so
                // an empty part keeps its place: an empty text followed by 5 gives "##5", which
                // differs from a lone "5".
                if (!contributing.isEmpty()) {
                    key.append(QLatin1Char('#'));
                    key.append(QLatin1Char('#'));
                }
                contributing.append(c);
                if (!scoped[c]) {
                    // The call must stand on the left of the "||". The other way round it would be
                    // skipped once anyPart is true, and the later parts would be missing from the
                    // key.
                    anyPart = appendCellText(row, cells.parts[size_t(c)], key) || anyPart;
                    continue;
                }
                QString part = row.valueText(cellColumns.at(c));
                bool ok = false;
                // The cell's own text remains the part when it is no valid option index, or when
                // its option has no scope.
                const int index = row.scalarValue(cellColumns.at(c)).toInt(&ok);
                if (ok && index >= 0 && index < field.options.options.size()
                    && field.options.options.at(index).addressScope != -1)
                    part = QString::number(field.options.options.at(index).addressScope);
                key.append(part.constData(), part.size());
                anyPart = anyPart || !part.isEmpty();
            }
            return anyPart;
        };
        // Reports a row whose key was already held. Each cell that gave a part is marked with 1,
        // but there is just one notice, which names the first of those fields. The row that used
        // the key first is not marked.
        auto keyUsed = [&](int r, int first, auto isContributing) {
            for (int c = 0; c < columns.size(); ++c) {
                if (isContributing(c))
                    flags[r][columns.at(c)] |= 1;
            }
            findings.add(-1, -1, 1, tr("Value already used"), rows.at(r)->key(),
                         definition->fields.at(columns.at(first)).id);
        };
        // Every row may add a key: the set grows once, not by steps.
        used.reserve(size_t(rows.size()), size_t(rows.size()) * size_t(columns.size()) * 8);
        // Groups of more than 32 fields stay on this thread, because the contributing positions of
        // a row are packed into 32 bits.
        const int chunkCount = rows.size() >= keysBesideRows && threadsBesideTable() && columns.size() <= 32
                                   ? qBound(1, tableCheckThreads(), maxKeyChunks)
                                   : 1;
        if (chunkCount > 1) {
            // A large table's keys are made on several threads, a part of
            // the rows each, and filed in row order here.
            struct Chunk
            {
                std::vector<QChar> chars;
                std::vector<int> ends;       // per row: its key's end in chars, -1 for none
                std::vector<quint32> givers; // per row: the contributing positions as bits
            };
            // Created at full size before the threads start. Each thread fills only its own
            // element, so they need no lock.
            std::vector<Chunk> chunks(static_cast<size_t>(chunkCount));
            auto makeKeys = [&](int k) {
                const SharedTableReads shared;
                Chunk& chunk = chunks[size_t(k)];
                // Neighbouring parts share a bound, so no row is left out or done twice: 10000
                // rows in 3 parts give 0 to 3333, 3333 to 6666 and 6666 to 10000. The product is
                // formed in 64 bits so that it cannot overflow int.
                const int from = int(qint64(rows.size()) * k / chunkCount);
                const int to = int(qint64(rows.size()) * (k + 1) / chunkCount);
                chunk.ends.reserve(size_t(to - from));
                chunk.givers.reserve(size_t(to - from));
                chunk.chars.reserve(size_t(to - from) * size_t(columns.size()) * 8);
                KeyCells cells = keyCells();
                QVarLengthArray<QChar, 256> key;
                QVarLengthArray<int, 8> contributing;
                for (int r = from; r < to; ++r) {
                    if (!rowKey(*rows.at(r), cells, key, contributing)) {
                        // A row without a key still gets an entry, as the filing loop counts rows
                        // by these entries.
                        chunk.ends.push_back(-1);
                        chunk.givers.push_back(0);
                        continue;
                    }
                    chunk.chars.insert(chunk.chars.end(), key.begin(), key.end());
                    chunk.ends.push_back(int(chunk.chars.size()));
                    quint32 givers = 0;
                    for (int c : contributing)
                        givers |= 1u << c;
                    chunk.givers.push_back(givers);
                }
            };
            {
                // The inner block matters: the helpers must have finished when it ends, since the
                // chunks are read right after it. This thread makes the first part itself.
                JoinedThreads helpers;
                for (int k = 1; k < chunkCount; ++k)
                    helpers.start([&makeKeys, k] { makeKeys(k); });
                makeKeys(0);
            }
            int r = 0;
            // Filing happens on this thread alone and in row order. The first row with a key
            // therefore keeps it and the later ones are reported, just as without threads.
            for (const Chunk& chunk : chunks) {
                int begin = 0;
                for (size_t i = 0; i < chunk.ends.size(); ++i, ++r) {
                    const int end = chunk.ends[i];
                    if (end < 0)
                        continue;
                    const QStringView key(chunk.chars.data() + begin, end - begin);
                    // Moved on before the insert, so that the next key starts in the right place
                    // whichever way the loop goes on. Rows without a key added no characters and
                    // need no move.
                    begin = end;
                    if (used.insert(key))
                        continue;
                    const quint32 givers = chunk.givers[i];
                    // Finds the lowest set bit: givers of binary 110 give position 1. The loop
                    // ends because a row that has a key has at least one contributing field.
                    int first = 0;
                    while (!(givers & (1u << first)))
                        ++first;
                    keyUsed(r, first, [givers](int c) { return (givers & (1u << c)) != 0; });
                }
            }
        } else {
            KeyCells cells = keyCells();
            QVarLengthArray<int, 8> contributing;
            QVarLengthArray<QChar, 256> key;
            for (int r = 0; r < rows.size(); ++r) {
                // rowKey has to run first, as it fills the key that insert then takes. Only a row
                // with a key already held gets past this test.
                if (!rowKey(*rows.at(r), cells, key, contributing)
                    || used.insert(QStringView(key.constData(), key.size())))
                    continue;
                keyUsed(r, contributing.first(), [&contributing](int c) { return contributing.contains(c); });
            }
        }
        // Without checkParents a key must be unique within this table only, so the set is emptied.
        // Otherwise the keys stay, and the next table checked with the same store is compared with
        // them.
        if (!group.checkParents)
            used.clear();
    }

    // If the rules ran on their own thread, their findings are merged in here; if not, as for a
    // table below rulesBesideRows, they run now. Either way their notices come after those of the
    // other checks.
    if (beside.join()) {
        for (auto row = ruled.flags.cbegin(); row != ruled.flags.cend(); ++row) {
            QMap<int, int>& columns = flags[row.key()];
            // Bits are OR-ed into the cell, so marks set by the checks above are kept.
            for (auto column = row->cbegin(); column != row->cend(); ++column)
                columns[column.key()] |= column.value();
        }
        notices.append(ruled.notices);
        findings.result = findings.result && ruled.result;
    } else {
        checkValidationRules(*this, flags, notices, tablePath, findings.result);
    }
    found.result = findings.result;
    return found.result;
}

namespace {

void checkValidationRules(const DeviceTableModel& model, QMap<int, QMap<int, int>>& flags, ValidationNotices& notices,
                          const QString& tablePath, bool& result)
{
    ConfigurationItem* owner = model.owner;
    const TreeItemConfig* definition = model.definition;
    const DeviceTable& table = model.table;
    const bool templateMode = model.templateMode;
    // With no owner or no rules the outputs are left alone, so the result keeps the value the
    // caller gave it.
    if (!owner || deviceValidationRules().isEmpty())
        return;
    DeviceValidationContext context;
    context.device = owner;
    // The context takes plain pointers while the model is const here. As this may run on a thread
    // beside the other checks, the rules must only read through them.
    context.model = const_cast<DeviceTableModel*>(&model);
    context.table = const_cast<DeviceTable*>(&table);
    context.tableType = definition ? definition->tableType : -1;
    context.protocol = owner->value(QStringLiteral("protocol")).toString();
    context.templateMode = templateMode;
    if (definition) {
        for (int i = 0; i < definition->fields.size(); ++i)
            context.columns.insert(definition->fields.at(i).id, i);
    }
    QVector<ValidationIssue> issues;
    runDeviceValidationRules(context, issues);
    for (const ValidationIssue& issue : qAsConst(issues)) {
        const int column = context.columnIndex(issue.column);
        const bool rowKnown = issue.row >= 0 && issue.row < table.rowCount();
        // An issue without a row or a known column marks no cell but still gives a notice.
        if (issue.row >= 0 && column >= 0)
            flags[issue.row][column] |= issue.cellFlags();
        QString subobject;
        // The subobject is the table's path and the row's key joined by "|". Both texts go in
        // through one arg call, so a "%2" within the path would not be replaced. An issue without
        // a valid row leaves it empty.
        if (rowKnown)
            subobject = QStringLiteral("%1|%2").arg(table.path(),
                                                    table.row(issue.row)->composeKey(table.keyColumnIndexes()));
        notices.append(ValidationNotice(QCoreApplication::translate("", issue.message.toUtf8().constData()))
                           .setNode(tablePath)
                           .setSubobject(subobject)
                           .setParam(column >= 0 ? issue.column : QString())
                           .setLevel(3));
        // Each issue fails the check. The result is never set to true here, so an earlier failure
        // stays.
        result = false;
    }
}

} // namespace
