/*
 * Turns the rows of device tables into export items, as a tree or straight into written bytes.
 * appendDeviceTables() takes the additional tables first and the main table last, and
 * appendTableRows() filters, reduces and numbers the rows of one table before passing them to a
 * sink as a FlatMap. The two callers differ only in that sink, so a change to the row rules
 * reaches both outputs. The memory of written values belongs to one table, so the first exported
 * row of the next table is full again. exportTableExtra() shares just the row filter and writes
 * its rows uncompacted.
 */
#include "export/TagTableExport.h"

#include "export/StreamedDocument.h"
#include "manager/ConfigurationManager.h"
#include "models/TreeModelConfiguration.h"

#include <definitions/TreeItemConfig.h>
#include <items/CellText.h>
#include <tables/DeviceTable.h>

#include <QSet>
#include <QVector>

// Runtime form of device tag tables: the rows that belong to the exported
// controller, compact (a column only when it changed since the row before).

namespace {

// The reserve bit of the export options.
constexpr quint32 reserveExport = 2;

const QString useColumnId = QStringLiteral("_use");
const QString reserveColumnId = QStringLiteral("is_reserv");
const QString idsColumnId = QStringLiteral("_ids");

// Bookkeeping columns the controller never reads.
const QStringList& excludedColumns()
{
    static const QStringList ids{
        QStringLiteral("_ids"),       QStringLiteral("_use"),           QStringLiteral("_conf"),
        QStringLiteral("comment"),    QStringLiteral("device_replace_id"), QStringLiteral("tag_replace_id"),
        QStringLiteral("tag_id"),     QStringLiteral("device_id"),      QStringLiteral("expression"),
        QStringLiteral("linear_a"),   QStringLiteral("linear_b"),
    };
    return ids;
}

// Shift and archive columns: only a slave table passes them on.
const QStringList& slaveOnlyColumns()
{
    static const QStringList ids{
        QStringLiteral("relative_shift"), QStringLiteral("relative_shift_db"), QStringLiteral("db_save_archive"),
        QStringLiteral("db_save_state"),  QStringLiteral("update_shift"),      QStringLiteral("update_shift_db"),
    };
    return ids;
}

// The `_use` and `is_reserv` filters, each only where the table has the column.
struct RowFilter
{
    // Options are tested by bit: 3 contains bit 2 and selects the reserve rows, 5 does not and
    // selects the ordinary ones. A negative column index means that the table has no such column.
    RowFilter(const DeviceTable& table, quint32 options)
        : useColumn(table.columnIndex(useColumnId))
        , reserveColumn(table.columnIndex(reserveColumnId))
        , reserve((options & reserveExport) != 0)
    {
    }

    // Read in place: the scalar value() would give, without a node per row.
    bool passes(const DeviceTableRow& row) const
    {
        if (useColumn >= 0 && !row.scalarValue(useColumn).toBool())
            return false;
        // The flag must equal the wanted side, so where the column exists a row goes into either
        // the reserve export or the ordinary one, not into both.
        return reserveColumn < 0 || row.scalarValue(reserveColumn).toBool() == reserve;
    }

    int useColumn;
    int reserveColumn;
    bool reserve;
};

// By column: true where the column is left out.
QVector<bool> excludedIndexes(const DeviceTable& table, int columnCount, const TreeItemConfig* definition)
{
    // A copy, because the slave-only ids may be added below and the shared static list must stay
    // as it is. Without a definition the table counts as not being a slave table.
    QStringList ids = excludedColumns();
    if (!definition || definition->tableType != TreeItemConfig::Slave)
        ids += slaveOnlyColumns();
    QVector<bool> excluded(columnCount, false);
    for (int index : table.columnIndexes(ids)) {
        // Indexes outside the table's columns are passed over, as writing them would go beyond the
        // vector.
        if (index >= 0 && index < columnCount)
            excluded[index] = true;
    }
    return excluded;
}

QVector<bool> hexColumns(int columnCount, const TreeItemConfig* definition)
{
    QVector<bool> hex(columnCount, false);
    if (!definition)
        return hex;
    // Columns and definition fields are paired by position, not by id, so both must keep the same
    // order. Columns past the last field stay non-hex.
    for (int i = 0; i < columnCount && i < definition->fields.size(); ++i)
        hex[i] = definition->fields.at(i).format == QLatin1String("hex");
    return hex;
}

// Rows go to a sink: sink(map) for each exported row.
template <typename Sink>
void appendTableRows(const DeviceTable& table, quint32 options, const QList<int>& columnHints,
                     bool skipRowsWithoutIds, const TreeItemConfig* definition, Sink sink)
{
    const QStringList columns = table.columnIds();
    const RowFilter filter(table, options);
    const int idsColumn = table.columnIndex(idsColumnId);
    // Tag rows answer with their mirrors' numbers: read without a map per row.
    const bool signalAddresses = table.resolverFunction() == &TreeModelConfiguration::signalAddresses;
    const QVector<bool> excluded = excludedIndexes(table, columns.size(), definition);
    const QVector<bool> hex = hexColumns(columns.size(), definition);
    const int intHint = ubjsonHintForType(QStringLiteral("int"));
    const QString idKey = QStringLiteral("_id");
    // A key met twice keeps its first place: looked for only when it can happen.
    bool repeatedKeys = false;
    // Seeded with the two keys that are added after the columns, so a table column of its own
    // called _id also switches to the slower set(). The _ids column does not, since it is excluded
    // before the test.
    QSet<QString> keys{idKey, idsColumnId};
    for (int column = 0; column < columns.size(); ++column) {
        if (excluded.at(column))
            continue;
        if (keys.contains(columns.at(column)))
            repeatedKeys = true;
        keys.insert(columns.at(column));
    }
    QVector<int> hints(columns.size(), 0);
    for (int column = 0; column < columns.size() && column < columnHints.size(); ++column)
        hints[column] = columnHints.at(column);

    // The last value written per column of this table.
    QVector<ExtQVariant> written(columns.size());
    QVector<bool> hasWritten(columns.size(), false);
    FlatMap rowMap;
    for (int position = 0; position < table.rowCount(); ++position) {
        const DeviceTableRowPtr row = table.row(position);
        if (!row || !filter.passes(*row))
            continue;
        // The numbers come from the table's own _ids column if there is one, then from the mirrors
        // of a tag row, and otherwise from the row's resolver.
        ExtQVariant ids = idsColumn >= 0 ? row->value(idsColumn)
            : signalAddresses            ? TreeModelConfiguration::signalAddressList(*row)
                                         : row->resolveListOnce(QString());
        const bool hasIds = ids.kind == ExtQVariant::List && !ids.itemList.isEmpty();
        // This has to come before the column loop: a dropped row that had already updated the
        // written values would make the next exported row omit a value that was never output.
        if (skipRowsWithoutIds && !hasIds)
            continue;

        // One map serves all rows of the table, so a sink must take what it needs before it
        // returns.
        rowMap.clear();
        for (int column = 0; column < columns.size(); ++column) {
            if (excluded.at(column))
                continue;
            ExtQVariant cell = row->value(column);
            // Normalizing comes before the comparison, so two spellings that normalize to the same
            // text count as unchanged. It also builds a new node, which is why the hint is set
            // afterwards.
            if (hex.at(column))
                cell = ExtQVariant(normalizeHexString(cell.scalarText(), nullptr, true));
            cell.valueHint = hints.at(column);
            // Values 5, 5, 7 in consecutive exported rows give the column in the first and third
            // row only; a reader carries the 5 over the second. The hasWritten flag makes the
            // first exported row carry the column even when its cell equals a default node.
            if (hasWritten.at(column) && sameNodeContent(written.at(column), cell))
                continue;
            // The copy is kept before the cell is moved into the row map.
            written[column] = cell;
            hasWritten[column] = true;
            if (repeatedKeys)
                rowMap.set(columns.at(column), std::move(cell));
            else
                rowMap.add(columns.at(column), std::move(cell));
        }

        // With the numbers 17 and 42 the row gets _id 17 and _ids with both; without numbers _id
        // is -1. The first number is copied, so its int hint does not change the list, and it must
        // be taken before ids is moved away.
        ExtQVariant id(-1);
        if (hasIds) {
            id = ids.itemList.first();
            id.valueHint = intHint;
        }
        if (repeatedKeys) {
            rowMap.set(idKey, std::move(id));
            rowMap.set(idsColumnId, std::move(ids));
        } else {
            rowMap.add(idKey, std::move(id));
            rowMap.add(idsColumnId, std::move(ids));
        }
        sink(rowMap);
    }
}

template <typename Sink>
void appendDeviceTables(quint32 options, const DeviceTable* table, const QList<int>& columnHints,
                        const QList<DeviceTable*>& moreTables, bool skipRowsWithoutIds,
                        const TreeItemConfig* definition, Sink sink)
{
    for (const DeviceTable* more : moreTables) {
        if (more)
            appendTableRows(*more, options, columnHints, skipRowsWithoutIds, definition, sink);
    }
    if (table)
        appendTableRows(*table, options, columnHints, skipRowsWithoutIds, definition, sink);
}

} // namespace

ExtQVariant ConfigurationManager::exportDeviceTable(quint32 options, DeviceTable* table, const QList<int>& columnHints,
                                                    const QList<DeviceTable*>& moreTables, bool skipRowsWithoutIds,
                                                    const TreeItemConfig* definition)
{
    // If no row passes, nothing is appended and the node is returned as constructed, not as a
    // list.
    ExtQVariant output;
    appendDeviceTables(options, table, columnHints, moreTables, skipRowsWithoutIds, definition,
                       [&output](const FlatMap& row) { output.append(row.toTree()); });
    return output;
}

void writeDeviceTableRows(quint32 options, const DeviceTable* table, const QList<int>& columnHints,
                          const QList<DeviceTable*>& moreTables, bool skipRowsWithoutIds,
                          const TreeItemConfig* definition, int indent, ScalarForms& forms, NodeBytes& rows)
{
    appendDeviceTables(options, table, columnHints, moreTables, skipRowsWithoutIds, definition,
                       [&](const FlatMap& row) {
                           row.writeItem(rows.yaml, rows.ubjson, indent, forms);
                           // writeItem() receives only the two byte arrays, so the item count must
                           // be raised here to stay in step with them.
                           ++rows.count;
                       });
}

ExtQVariant ConfigurationManager::exportTableExtra(quint32 options, DeviceTable* table)
{
    ExtQVariant output;
    if (!table)
        return output;
    const RowFilter filter(*table, options);
    // The two filter columns have done their work once the row has passed and are not output. The
    // filter holds indexes into the table, so shortening this list does not disturb it.
    QStringList columns = table->columnIds();
    columns.removeAll(useColumnId);
    columns.removeAll(reserveColumnId);
    for (int position = 0; position < table->rowCount(); ++position) {
        const DeviceTableRowPtr row = table->row(position);
        if (!row || !filter.passes(*row))
            continue;
        ExtQVariant rowMap;
        // Values are taken as they are, without hints, hex normalizing or comparison with the row
        // before. The kind is set explicitly so that a row without remaining columns is still a
        // map.
        rowMap.setKind(ExtQVariant::Map);
        for (const QString& column : qAsConst(columns))
            rowMap[column] = row->valueByName(column);
        output.append(rowMap);
    }
    return output;
}
