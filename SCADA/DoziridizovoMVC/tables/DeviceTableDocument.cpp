#include "tables/DeviceTable.h"

#include "definitions/TreeItemConfig.h"
#include "tables/RowCellReads.h"

#include <PlainAscii.h>
#include <YamlMemberWriter.h>

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Finds the rows that document entries name while one document is read.
// Entries without a key take the rows without a key in order, so reading the
// same document again never adds rows. A table keyed by "#ID" whose path is
// not set yet has no row keys at all; its rows are matched by the other key
// parts in a local index instead.
template <class MakeRow, class Lookup>
class RowMatcher
{
public:
    // makeRow appends a row to the table and gives it as the table's list
    // holds it; the import gives the row-count signal once at its end.
    // lookup(k) is table.indexOfKey(k, false).
    RowMatcher(DeviceTable& table, MakeRow makeRow, Lookup lookup)
        : m_table(table)
        , m_makeRow(std::move(makeRow))
        , m_lookup(std::move(lookup))
        , m_keyColumns(table.keyColumnIndexes())
        , m_local(table.path().isEmpty() && m_keyColumns.contains(DeviceTable::IdColumn))
        , m_path(m_keyColumns.contains(DeviceTable::IdColumn) ? table.path() : QString())
    {
        QList<int> localColumns;
        for (int column : m_keyColumns) {
            if (column >= 0)
                localColumns.append(column);
        }
        for (int position = 0; position < table.rowCount(); ++position) {
            const DeviceTableRow& r = *table.row(position);
            const QString k = m_local ? r.composeKey(localColumns) : r.key();
            if (k.isEmpty())
                m_unkeyed.append(position);
            else if (m_local)
                m_byKey.insert(k, position);
        }
    }

    // The key of an entry from its key parts, one per key column, in the
    // form the table's rows compose.
    QString entryKey(const QStringList& parts) const
    {
        QVarLengthArray<const QString*, 4> texts;
        for (const QString& part : parts)
            texts.append(&part);
        return entryKey(texts.constData(), texts.size());
    }
    // The same from the parts' texts where they are held.
    QString entryKey(const QString* const* parts, int count) const
    {
        // The parts' texts first, so that a key of several parts is built
        // in one allocation of its exact length.
        QVarLengthArray<const QString*, 4> used;
        int length = -1;
        for (int i = 0; i < m_keyColumns.size(); ++i) {
            const int column = m_keyColumns.at(i);
            if (column == -1 || (m_local && column < 0))
                continue;
            static const QString none;
            const QString* part = column == DeviceTable::IdColumn ? &m_path : i < count ? parts[i] : &none;
            if (part->isEmpty())
                return QString();
            length += part->size() + 1;
            used.append(part);
        }
        if (used.isEmpty())
            return QString();
        if (used.size() == 1)
            return *used.first();
        QString out(length, Qt::Uninitialized);
        QChar* at = out.data();
        for (int i = 0; i < used.size(); ++i) {
            if (i > 0)
                *at++ = QLatin1Char('#');
            const QString& part = *used.at(i);
            std::memcpy(static_cast<void*>(at), part.constData(), size_t(part.size()) * sizeof(QChar));
            at += part.size();
        }
        return out;
    }

    // created tells whether the row was made for the entry. The row is
    // held by the table: one a listener may drop is to be held by the caller.
    DeviceTableRow* rowFor(const QString& k, bool& created)
    {
        created = false;
        if (k.isEmpty()) {
            if (m_nextUnkeyed < m_unkeyed.size())
                return m_table.rows().at(m_unkeyed.at(m_nextUnkeyed++)).get();
            created = true;
            m_made = true;
            return m_makeRow();
        }
        // Rows get their key index entry once their key cells are written,
        // so later entries with the same key find the row made for the first.
        const int position = m_local ? m_byKey.value(k, -1) : m_lookup(k);
        if (position >= 0)
            return m_table.rows().at(position).get();
        created = true;
        m_made = true;
        DeviceTableRow* const made = m_makeRow();
        if (m_local)
            m_byKey.insert(k, m_table.rowCount() - 1);
        return made;
    }

    // Whether entry keys are in the form the rows compose (not the local one).
    bool keysAsRowsCompose() const { return !m_local; }

    // Whether rowFor made any row.
    bool madeRows() const { return m_made; }

private:
    DeviceTable& m_table;
    MakeRow m_makeRow;
    Lookup m_lookup;
    bool m_made = false;
    QList<int> m_keyColumns;
    bool m_local;
    // The table's path where its key holds it: fixed while a document is read.
    QString m_path;
    QHash<QString, int> m_byKey;
    QList<int> m_unkeyed;
    int m_nextUnkeyed = 0;
};

QString indexColumnOf(const DeviceTable& table)
{
    const QList<int>& keys = table.keyColumnIndexes();
    if (keys.size() == 1 && keys.first() >= 0)
        return table.keyColumnIds().first();
    return QStringLiteral("name");
}

// "colsRowsIndexed" turned into "colsRows" entries, rows in key order.
void indexedToKeyed(ExtQVariant& document, const QString& indexColumn)
{
    const ExtQVariant indexed = document.value(QStringLiteral("colsRowsIndexed"));
    QStringList columnsSeen;
    QSet<QString> seen;
    QMap<QString, ExtQVariant> rowMaps;
    if (indexed.kind == ExtQVariant::Map)
        rowMaps = indexed.memberMap;
    for (const ExtQVariant& rowMap : qAsConst(rowMaps)) {
        for (const QString& id : rowMap.keyOrder) {
            if (!rowMap.memberMap.contains(id) || seen.contains(id))
                continue;
            seen.insert(id);
            columnsSeen.append(id);
        }
    }
    ExtQVariant entries;
    entries.kind = ExtQVariant::List;
    for (auto it = rowMaps.constBegin(); it != rowMaps.constEnd(); ++it) {
        ExtQVariant entry;
        entry.kind = ExtQVariant::Map;
        for (const QString& id : columnsSeen)
            entry[id] = ExtQVariant();
        for (const QString& id : it.value().keyOrder) {
            if (it.value().memberMap.contains(id))
                entry[id] = it.value().memberMap.value(id);
        }
        entry[indexColumn] = ExtQVariant(it.key());
        entries.itemList.append(entry);
    }
    document.memberMap.remove(QStringLiteral("colsRowsIndexed"));
    document.keyOrder.removeAll(QStringLiteral("colsRowsIndexed"));
    document[QStringLiteral("colsRows")] = entries;
}

} // namespace

QVector<bool> DeviceTable::storedColumns(const QList<int>& columns) const
{
    QVector<bool> stored(columns.size(), false);
    for (int j = 0; j < columns.size(); ++j) {
        const int column = columns.at(j);
        stored[j] = column >= 0 && column != m_rowNumberColumn && !computedColumns.contains(column);
    }
    return stored;
}

void DeviceTable::exportRow(const DeviceTableRow& r, const QList<int>& columns, const QList<int>& hints,
                            const QVector<bool>& stored, ExtQVariant& line) const
{
    // A column of stored cells is read from the cells themselves; the row's
    // own reading is kept for the columns it makes up. Cells are made in
    // their places: a copy of each would cost as much again.
    const bool own = r.table() == this;
    line.kind = ExtQVariant::List;
    line.itemList.reserve(columns.size());
    for (int j = 0; j < columns.size(); ++j) {
        line.itemList.append(ExtQVariant());
        ExtQVariant& cell = line.itemList.last();
        const int column = columns.at(j);
        if (own && stored.at(j)) {
            if (size_t(column) < r.cells.size())
                cell = qAsConst(r.cells)[size_t(column)];
        } else {
            cell = r.value(column, true);
        }
        if (j < hints.size())
            cell.valueHint = hints.at(j);
    }
}

namespace {

// The text of the rows being written, put out to the device a chunk at a
// time; the cells' bytes are made in place in it.
class RowBytes
{
public:
    static constexpr int Chunk = 1 << 16;

    explicit RowBytes(QIODevice* device)
        : m_device(device)
        , m_bytes(Chunk + 4096, Qt::Uninitialized)
        , m_data(m_bytes.data())
        , m_room(m_bytes.size())
    {
    }

    int size() const { return m_used; }
    const char* data() const { return m_data; }
    // Drops the bytes from size on.
    void truncate(int size) { m_used = size; }
    // Room for n more bytes at the end, counted in the size.
    char* extend(int n)
    {
        if (m_used + n > m_room) {
            m_bytes.resize(std::max(2 * m_bytes.size(), m_used + n));
            m_data = m_bytes.data();
            m_room = m_bytes.size();
        }
        char* at = m_data + m_used;
        m_used += n;
        return at;
    }
    void append(char c) { *extend(1) = c; }
    void append(const char* text, int n) { std::memcpy(extend(n), text, size_t(n)); }
    void append(const QByteArray& text) { append(text.constData(), text.size()); }
    // The value as appendYamlScalar writes it.
    void appendScalar(const QVariant& value)
    {
        m_scratch.resize(0);
        appendYamlScalar(m_scratch, value);
        append(m_scratch);
    }
    bool full() const { return m_used >= Chunk; }
    bool flush()
    {
        const bool written = m_used == 0 || m_device->write(m_data, m_used) == m_used;
        m_used = 0;
        return written;
    }

private:
    QIODevice* m_device;
    QByteArray m_bytes;
    char* m_data;
    // m_bytes' size, held here: asked for before every cell.
    int m_room;
    int m_used = 0;
    QByteArray m_scratch;
};

// A cell of a row line in its inline text; false for a list or map, which
// the line's writer puts on lines of their own.
bool appendInlineCell(RowBytes& out, const ExtQVariant& cell)
{
    if (cell.kind == ExtQVariant::List || cell.kind == ExtQVariant::Map)
        return false;
    out.appendScalar(cell.kind == ExtQVariant::Scalar ? cell.scalar : QVariant());
    return true;
}

// What an ASCII character may be part of: a number's digits, a name's
// other characters, a number's sign, point or dash.
enum CharacterKind : unsigned char { Digit = 1, Word = 2, Sign = 4 };

struct CharacterKinds
{
    unsigned char of[128] = {};
};

constexpr CharacterKinds makeCharacterKinds()
{
    CharacterKinds t;
    for (int c = '0'; c <= '9'; ++c)
        t.of[c] = Digit;
    for (int c = 'A'; c <= 'Z'; ++c)
        t.of[c] = Word;
    for (int c = 'a'; c <= 'z'; ++c)
        t.of[c] = Word;
    t.of[int('_')] = Word;
    t.of[int('-')] = Sign;
    t.of[int('+')] = Sign;
    t.of[int('.')] = Sign;
    return t;
}

constexpr CharacterKinds characterKinds = makeCharacterKinds();

// The inline text a column's cell gave last: cells of a column mostly
// repeat a few texts, each held once and shared by the rows, so the same
// text is known by its place without being compared or tested again.
class ColumnText
{
public:
    void append(RowBytes& out, const QVariant& value)
    {
        const int type = heldType(value);
        const void* data = heldData(value);
        // The commonest cells as the YAML writer writes them.
        if (type == QMetaType::UnknownType) {
            out.append('~');
            return;
        }
        if (type == QMetaType::Bool) {
            if (*static_cast<const bool*>(data))
                out.append("true", 4);
            else
                out.append("false", 5);
            return;
        }
        if (type == QMetaType::Int) {
            constexpr int Room = 12;
            const int start = out.size();
            char* digits = out.extend(Room);
            const std::to_chars_result end =
                std::to_chars(digits, digits + Room, *static_cast<const int*>(data));
            out.truncate(start + int(end.ptr - digits));
            return;
        }
        if (type == QMetaType::Double) {
            // A column of fractions mostly repeats a few values, each
            // written by way of its text and a reading of it back.
            const double number = *static_cast<const double*>(data);
            quint64 bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            if (m_knownNumber && bits == m_numberBits) {
                out.append(m_numberBytes);
                return;
            }
            appendKept(out, value, m_numberBytes);
            m_numberBits = bits;
            m_knownNumber = true;
            return;
        }
        if (type != QMetaType::QString) {
            out.appendScalar(value);
            return;
        }
        const QString& text = *static_cast<const QString*>(data);
        if (m_known && text.constData() == m_text.constData() && text.size() == m_text.size()) {
            out.append(m_bytes);
            return;
        }
        if (appendAsItIs(out, text))
            return;
        const int start = out.size();
        if (appendQuotedAsItIs(out, text)) {
            // A text that comes twice in a row (an owner's path shared by
            // its rows) is kept with its bytes; one of each row's own is not.
            if (text.constData() == m_lastQuoted && text.size() == m_lastQuotedSize) {
                m_bytes = QByteArray(out.data() + start, out.size() - start);
                m_text = text;
                m_known = true;
            }
            m_lastQuoted = text.constData();
            m_lastQuotedSize = text.size();
            return;
        }
        appendKept(out, value, m_bytes);
        m_text = text;
        m_known = true;
    }

private:
    // Appends the value as the YAML writer writes it and keeps those bytes in kept.
    static void appendKept(RowBytes& out, const QVariant& value, QByteArray& kept)
    {
        kept.resize(0);
        appendYamlScalar(kept, value);
        out.append(kept);
    }

    // Texts the YAML writer gives back unquoted and unchanged: a name of
    // word characters that no reader takes for a number or a bool, or a
    // short run of digits, which every reader takes for the same number.
    // Appended so when the text is one, copied while tested; out is left as
    // it was when not.
    static bool appendAsItIs(RowBytes& out, const QString& text)
    {
        const int n = text.size();
        if (n == 0 || n > 15)
            return false;
        const QChar* units = text.constData();
        const ushort first = units[0].unicode();
        const bool digits = first >= '0' && first <= '9';
        if (!digits && (first == 'i' || first == 'I' || first == 'n' || first == 'N'))
            return false;
        const int start = out.size();
        char* bytes = out.extend(n);
        // A text of digits takes digits only, a name word characters.
        const unsigned char wanted = digits ? Digit : Digit | Word;
        for (int i = 0; i < n; ++i) {
            const ushort c = units[i].unicode();
            if (c >= 0x80 || !(characterKinds.of[c] & wanted)) {
                out.truncate(start);
                return false;
            }
            bytes[i] = char(c);
        }
        // Only these two words, in lower case, are bools here.
        const auto is = [units](const char* word, int size) {
            for (int i = 0; i < size; ++i) {
                if (units[i].unicode() != ushort(word[i]))
                    return false;
            }
            return true;
        };
        if (digits || !((n == 4 && is("true", 4)) || (n == 5 && is("false", 5))))
            return true;
        out.truncate(start);
        return false;
    }

    // Texts the YAML writer puts in quotes as they are: printable ASCII
    // that needs no escape, with no space at either end, and with a
    // character no name and no number holds, so that no reader takes it
    // for either ("~" alone is null, and so escaped). Appended so when the
    // text is one; out is left as it was when not.
    static bool appendQuotedAsItIs(RowBytes& out, const QString& text)
    {
        const int n = text.size();
        if (n == 0 || (n == 1 && text.at(0) == QLatin1Char('~')))
            return false;
        const QChar* units = text.constData();
        if (units[0].unicode() == ' ' || units[n - 1].unicode() == ' ')
            return false;
        const int start = out.size();
        char* bytes = out.extend(n + 2);
        bytes[0] = '"';
        bool neither = false;
        if (copyPlainAscii(units, n, bytes + 1, true) == n) {
            // copyPlainAscii took printable ASCII alone.
            for (int i = 1; i <= n && !neither; ++i)
                neither = !(characterKinds.of[static_cast<unsigned char>(bytes[i])] & (Digit | Word | Sign));
        }
        if (!neither) {
            out.truncate(start);
            return false;
        }
        bytes[n + 1] = '"';
        return true;
    }

    QString m_text;
    QByteArray m_bytes;
    bool m_known = false;
    // The last text put in quotes as it is, by its place alone: compared,
    // never read.
    const QChar* m_lastQuoted = nullptr;
    int m_lastQuotedSize = -1;
    quint64 m_numberBits = 0;
    QByteArray m_numberBytes;
    bool m_knownNumber = false;
};

} // namespace

bool DeviceTable::columnHoldsContent(int column) const
{
    return columnsHoldContent({column}).at(0);
}

QVector<bool> DeviceTable::columnsHoldContent(const QList<int>& columns) const
{
    const int n = columns.size();
    QVector<bool> held(n, false);
    const QVector<bool> stored = storedColumns(columns);
    // The stored columns by column, so that an own row's written cells are
    // gone through once; the others are read from each row as it reads them.
    std::vector<int> storedAt;
    std::vector<int> read;
    for (int j = 0; j < n; ++j) {
        if (!stored.at(j)) {
            read.push_back(j);
            continue;
        }
        const size_t column = size_t(columns.at(j));
        if (column >= storedAt.size())
            storedAt.resize(column + 1, -1);
        // A repeated column is answered for its first place.
        if (storedAt[column] < 0)
            storedAt[column] = j;
    }
    int open = 0;
    for (int at : storedAt)
        open += at >= 0;
    int openStored = open;
    open += int(read.size());
    const auto isContent = [](const ExtQVariant& cell) {
        return cell.kind != ExtQVariant::Scalar || cell.scalar.isValid();
    };
    for (const DeviceTableRowPtr& r : m_rows) {
        if (open == 0)
            break;
        const bool own = r->table() == this;
        if (own && openStored > 0) {
            r->cells.forEachContent([&](size_t column) {
                if (column >= storedAt.size() || storedAt[column] < 0 || held[storedAt[column]])
                    return;
                held[storedAt[column]] = true;
                --openStored;
                --open;
            });
        } else if (!own) {
            for (size_t column = 0; column < storedAt.size(); ++column) {
                const int j = storedAt[column];
                if (j < 0 || held[j] || !isContent(r->value(int(column), true)))
                    continue;
                held[j] = true;
                --openStored;
                --open;
            }
        }
        for (int j : read) {
            if (held[j] || !isContent(r->value(columns.at(j), true)))
                continue;
            held[j] = true;
            --open;
        }
    }
    for (int j = 0; j < n; ++j) {
        if (stored.at(j))
            held[j] = held[storedAt[size_t(columns.at(j))]];
    }
    return held;
}

bool DeviceTable::writeYamlRows(QIODevice* device, const QList<int>& columns, const QVector<bool>& stored,
                                int indent) const
{
    RowBytes bytes(device);
    const QByteArray head = QByteArray(2 * indent, ' ') + "- [";
    const int n = columns.size();
    std::vector<ColumnText> known(static_cast<size_t>(n));
    // Both sides of a choice of scalars as places: the scalar is read where it is.
    static const QVariant noScalar;
    for (const DeviceTableRowPtr& r : m_rows) {
        const int start = bytes.size();
        bytes.append(head);
        const bool own = r->table() == this;
        bool inlined = true;
        size_t hint = 0;
        for (int j = 0; j < n && inlined; ++j) {
            if (j > 0)
                bytes.append(", ", 2);
            const int column = columns.at(j);
            if (!own || !stored.at(j)) {
                // A cell the row makes up or reads from its owner: its
                // scalar goes the way of the column's stored cells.
                const ExtQVariant cell = r->value(column, true);
                if (cell.kind == ExtQVariant::List || cell.kind == ExtQVariant::Map)
                    inlined = false;
                else
                    known[size_t(j)].append(bytes, cell.kind == ExtQVariant::Scalar ? cell.scalar : noScalar);
                continue;
            }
            const RowCells& cells = r->cells;
            if (size_t(column) >= cells.size())
                bytes.append('~');
            else if (const QVariant* scalar = cells.heldScalarFrom(size_t(column), hint))
                known[size_t(j)].append(bytes, *scalar);
            else if (cells.holdsNoNode())
                bytes.append('~'); // an empty cell
            else
                inlined = appendInlineCell(bytes, cells[size_t(column)]);
        }
        if (!inlined) {
            // A cell of lines of its own: the line as the document form writes it.
            bytes.truncate(start);
            if (!bytes.flush())
                return false;
            ExtQVariant line;
            exportRow(*r, columns, QList<int>(), stored, line);
            if (!writeYamlItem(device, line, indent))
                return false;
            continue;
        }
        bytes.append("]\r\n", 3);
        if (bytes.full() && !bytes.flush())
            return false;
    }
    return bytes.flush();
}

ExtQVariant DeviceTable::exportToVariant(const QStringList& columns, const QStringList& typeHints, bool withRows) const
{
    ExtQVariant out;
    out.setListMembers(QStringLiteral("cols"), QStringLiteral("rows"));
    const QStringList ids = columns.isEmpty() ? m_columnIds : columns;
    ExtQVariant& cols = out[QStringLiteral("cols")];
    cols.itemList.reserve(ids.size());
    for (const QString& id : ids)
        cols.itemList.append(ExtQVariant(id));
    ExtQVariant& rows = out[QStringLiteral("rows")];
    if (!withRows)
        return out;
    const QList<int> indexes = columnIndexes(ids);
    QList<int> hints;
    for (const QString& typeName : typeHints)
        hints.append(ubjsonHintForType(typeName));
    rows.itemList.reserve(m_rows.size());
    const QVector<bool> stored = storedColumns(indexes);
    for (const DeviceTableRowPtr& r : m_rows) {
        rows.itemList.append(ExtQVariant());
        exportRow(*r, indexes, hints, stored, rows.itemList.last());
    }
    return out;
}

void DeviceTable::importFromVariant(const ExtQVariant& source, const TreeItemConfig* definition)
{
    ExtQVariant document = source;
    if (document.kind == ExtQVariant::Map && document.contains(QStringLiteral("colsRowsIndexed")))
        indexedToKeyed(document, indexColumnOf(*this));

    if (document.kind == ExtQVariant::Map && document.contains(QStringLiteral("colsRows"))) {
        importRows(document);
    } else {
        const ExtQVariant& colsNode = document.value(QStringLiteral("cols"));
        QStringList cols;
        if (colsNode.kind == ExtQVariant::List) {
            for (const ExtQVariant& item : colsNode.itemList)
                cols.append(item.scalar.toString());
        }
        if (definition && m_columnIds.isEmpty() && !cols.isEmpty()) {
            setColumns(cols);
            setKeyColumns(m_keyColumnIds);
        }
        QList<int> keyPositions;
        for (const QString& id : m_keyColumnIds)
            keyPositions.append(cols.indexOf(id));
        // Table column of each document column; a repeated id counts once.
        QVector<int> columnOfPosition(cols.size(), -1);
        for (int i = 0; i < cols.size(); ++i) {
            if (cols.indexOf(cols.at(i)) == i)
                columnOfPosition[i] = columnIndex(cols.at(i));
        }
        const ExtQVariant& rowsNode = document.value(QStringLiteral("rows"));
        const QList<ExtQVariant> entries = rowsNode.kind == ExtQVariant::List ? rowsNode.itemList : QList<ExtQVariant>();
        reserveRows(entries.size(), 0);
        // A row made for an entry takes the default cells with its first write when it may.
        // Whether it may follows from the columns, fixed while the document is
        // read, and from the dependant links, which a listener may add.
        const RowCells* fresh = nullptr;
        const RowCells* freshBase = freshRowBase();
        uint entryHash = 0;
        bool hashed = false;
        RowMatcher matcher(*this, [this, &fresh, freshBase] {
            fresh = freshBase && m_dependantLinks.isEmpty() ? freshBase : nullptr;
            if (fresh)
                return appendBareRow().get();
            return appendRow().get();
        }, [this, &entryHash, &hashed](const QString& k) {
            // indexOfKey(k, false), the key's hash kept for filing the row under it.
            entryHash = rowKeyHash(k);
            hashed = true;
            return indexOfKeyHashed(k, entryHash);
        });
        // The columns an entry sets follow from its length alone: the
        // (column, position) pairs by ascending column are made once per
        // length, and each entry's cells are written from its items in place.
        std::vector<std::pair<int, int>> order;
        std::vector<std::pair<int, const ExtQVariant*>> values;
        QList<int> valueColumns;
        int orderLength = -1;
        static const QList<ExtQVariant> noItems;
        // The key parts of an entry: its texts read where the document
        // holds them, other values converted into room kept for every entry.
        const int partCount = keyPositions.size();
        QVarLengthArray<const QString*, 4> parts(partCount);
        QVarLengthArray<QString, 4> converted(partCount);
        bool heard = false;
        bool heardKnown = false;
        for (const ExtQVariant& entry : entries) {
            const QList<ExtQVariant>& items = entry.kind == ExtQVariant::List ? entry.itemList : noItems;
            for (int i = 0; i < partCount; ++i) {
                const int position = keyPositions.at(i);
                const QVariant* part = position >= 0 && position < items.size() ? &items.at(position).scalar : nullptr;
                if (const QString* held = part ? heldText(*part) : nullptr) {
                    parts[i] = held;
                    continue;
                }
                converted[i] = part ? part->toString() : QString();
                parts[i] = &converted[i];
            }
            bool created = false;
            fresh = nullptr;
            hashed = false;
            const QString entryKey = matcher.entryKey(parts.constData(), partCount);
            DeviceTableRow* const r = matcher.rowFor(entryKey, created);
            if (items.size() != orderLength) {
                orderLength = items.size();
                order.clear();
                for (int i = 0; i < items.size(); ++i) {
                    const int column = columnOfPosition.value(i, -1);
                    if (column >= 0)
                        order.emplace_back(column, i);
                }
                std::sort(order.begin(), order.end());
                valueColumns.clear();
                for (const auto& place : order)
                    valueColumns.append(place.first);
                values.resize(order.size());
            }
            for (size_t i = 0; i < order.size(); ++i)
                values[i] = std::make_pair(order[i].first, &items.at(order[i].second));
            const QString* likelyKey = matcher.keysAsRowsCompose() && !entryKey.isEmpty() ? &entryKey : nullptr;
            if (created && fresh) {
                // Whether the row-change signal has listeners is asked once
                // for a run of fresh rows: nothing else runs while they are
                // written unless a listener hears one.
                if (!heardKnown)
                    heard = model && hearsRowChanges();
                // A listener may drop the row while it is written.
                const DeviceTableRowPtr held = heard ? rowPtr(r) : DeviceTableRowPtr();
                r->writeFreshCells(values.data(), values.data() + values.size(), *fresh, valueColumns, likelyKey,
                                   &heard, hashed ? &entryHash : nullptr);
                heardKnown = !heard;
            } else {
                const DeviceTableRowPtr held = rowPtr(r);
                r->writeCells(values.data(), values.data() + values.size(), created ? newRowKey(*r) : nullptr,
                              valueColumns, likelyKey);
                heardKnown = false;
            }
        }
        if (matcher.madeRows())
            emit rowCountChanged();
    }

    if (!definition)
        return;
    for (int column = 0; column < m_columnIds.size() && column < definition->fields.size(); ++column) {
        const QMap<QString, QString>& migrate = definition->fields.at(column).options.migrate;
        if (migrate.isEmpty())
            continue;
        for (const DeviceTableRowPtr& r : qAsConst(m_rows)) {
            if (size_t(column) >= r->cells.size())
                continue;
            auto mapped = migrate.constFind(r->cells.scalarAt(size_t(column)).toString());
            if (mapped != migrate.constEnd())
                r->cells.set(size_t(column), ExtQVariant(mapped.value()));
        }
    }
}

// Room for the rows a document may add here and in the tables mirroring this
// one, so that a large load does not grow the indexes step by step.
void DeviceTable::reserveRows(int extra, int depth)
{
    if (extra <= 0 || depth > 8)
        return;
    // A list holding as many rows already grows by appending, which doubles
    // its room: an exact reserve for every document would copy it every time.
    if (extra > m_rows.size())
        m_rows.reserve(m_rows.size() + extra);
    m_keyIndex.reserve(m_keyIndex.size() + extra);
    for (const TableLink* link : qAsConst(m_dependantLinks))
        link->dependant->reserveRows(extra, depth + 1);
}

void DeviceTable::importRows(const ExtQVariant& document)
{
    const ExtQVariant& entriesNode = document.value(QStringLiteral("colsRows"));
    const QList<ExtQVariant> entries = entriesNode.kind == ExtQVariant::List ? entriesNode.itemList : QList<ExtQVariant>();
    reserveRows(entries.size(), 0);
    RowMatcher matcher(
        *this, [this] { return appendRow().get(); }, [this](const QString& k) { return indexOfKey(k, false); });
    for (const ExtQVariant& entry : entries) {
        QStringList parts;
        for (const QString& id : m_keyColumnIds)
            parts.append(entry.value(id).scalar.toString());
        bool created = false;
        const DeviceTableRowPtr r = rowPtr(matcher.rowFor(matcher.entryKey(parts), created));
        for (int column = 0; column < m_columnIds.size(); ++column)
            r->setValue(column, entry.value(m_columnIds.at(column)));
    }
    if (matcher.madeRows())
        emit rowCountChanged();
}
