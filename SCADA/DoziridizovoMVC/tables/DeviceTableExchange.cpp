// The table handed over as plain lists and hashes, and rows copied between
// tables of different column sets: what the workstation configurator reads
// and writes. Only public accessors are used here.
#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"

namespace {

QString cellText(const DeviceTableRow& row, int column)
{
    return row.value(column).scalarText();
}

} // namespace

void DeviceTable::rowsToVariantList(ExtQVariant& out, bool usedOnly) const
{
    out = ExtQVariant();
    const QStringList ids = columnIds();
    // A table without the column has no row marked unused.
    const int useColumn = usedOnly ? columnIndex(QStringLiteral("_use")) : -1;
    for (const DeviceTableRowPtr& r : rows()) {
        if (useColumn >= 0 && !r->value(useColumn).scalar.toBool())
            continue;
        ExtQVariant line;
        line.setKind(ExtQVariant::Map);
        for (int column = 0; column < ids.size(); ++column)
            line[ids.at(column)] = r->value(column);
        out.append(line);
    }
}

QHash<QString, QList<int>> DeviceTable::rowIndexesByColumn(const QString& columnId, bool cutAtPercent) const
{
    QHash<QString, QList<int>> out;
    const int column = columnIndex(columnId);
    if (column < 0)
        return out;
    const int count = rowCount();
    for (int position = 0; position < count; ++position) {
        QString text = cellText(*row(position), column);
        if (cutAtPercent) {
            const int percent = text.indexOf(QLatin1Char('%'));
            if (percent >= 0)
                text.truncate(percent);
        }
        out[text].append(position);
    }
    return out;
}

QHash<QString, QString> DeviceTable::columnMap(const QString& keyColumnId, const QString& valueColumnId) const
{
    QHash<QString, QString> out;
    const int keyColumn = columnIndex(keyColumnId);
    if (keyColumn < 0)
        return out;
    // Without the value column every key maps to the empty text.
    const int valueColumn = columnIndex(valueColumnId);
    for (const DeviceTableRowPtr& r : rows())
        out.insert(cellText(*r, keyColumn), valueColumn < 0 ? QString() : cellText(*r, valueColumn));
    return out;
}

void DeviceTableRow::copyFrom(const DeviceTableRow& source)
{
    if (&source == this)
        return;
    const DeviceTable* from = source.table();
    const DeviceTable* to = table();
    if (from && to) {
        const QStringList ids = from->columnIds();
        QMap<int, ExtQVariant> values;
        for (int column = 0; column < ids.size(); ++column) {
            const int target = to->columnIndex(ids.at(column));
            if (target >= 0)
                values.insert(target, source.value(column));
        }
        setValues(values);
    }
    ownAccessMode = source.accessMode();
}
