#pragma once

#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"
#include "tables/RowCellReads.h"

#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QVariant>

#include <algorithm>

// One column's cells over the rows of one table, as the rows' valueText and
// scalarValue give them, for the checks that go over whole tables. A cell
// the row holds is read in place. An empty cell of a primary column is
// empty; any other empty cell shows the owner row's cell, and where the row
// has no owner, or the owner's table has no column of that id, that is empty
// too. Both are known here without the walk up the owner chain (and the
// node it makes). Any other cell is read through the row.
// One reader per thread: it remembers the owner table it met last.
class ColumnCells
{
public:
    // The owner table of the row read last, shared by the readers of one
    // thread that read the same rows: a row's owner is looked up once for
    // all its cells.
    struct OwnerMemo
    {
        const DeviceTableRow* row = nullptr;
        bool hasOwner = false;
        const DeviceTable* ownerTable = nullptr;
    };

    ColumnCells(const DeviceTable& table, int column, OwnerMemo* memo = nullptr)
        : m_memo(memo),
          m_table(&table),
          m_column(column),
          m_inPlace(holdsColumnValues(table, column)),
          m_primary(m_inPlace && table.isPrimaryColumn(column)),
          m_ownerShown(m_inPlace && !m_primary && !table.prefixRules.contains(column)),
          m_id(m_ownerShown ? table.columnIds().value(column) : QString())
    {
    }

    int column() const { return m_column; }
    bool inPlace() const { return m_inPlace; }

    // The valid scalar the row holds as a bare value in the column; null
    // for any other cell, or where the column is not read in place.
    const QVariant* held(const DeviceTableRow& row) const
    {
        if (!m_inPlace || size_t(m_column) >= row.cells.size())
            return nullptr;
        const QVariant* scalar = heldScalarNear(row.cells, size_t(m_column));
        return scalar && scalar->isValid() ? scalar : nullptr;
    }

    // Whether the cell, held() being null for it, reads as empty: no text,
    // an invalid scalar.
    bool readsEmpty(const DeviceTableRow& row)
    {
        if ((!m_primary && !m_ownerShown) || row.table() != m_table)
            return false;
        // A cell held as a node may still carry a scalar.
        if (!row.cells.holdsNoNode() && size_t(m_column) < row.cells.size()
            && row.cells.scalarAt(size_t(m_column)).isValid())
            return false;
        // A primary column shows no owner's cell.
        if (m_primary)
            return true;
        OwnerMemo own;
        OwnerMemo& memo = m_memo ? *m_memo : own;
        if (memo.row != &row) {
            const DeviceTableRowPtr up = row.ownerRow();
            memo.row = &row;
            memo.hasOwner = bool(up);
            memo.ownerTable = up ? up->table() : nullptr;
        }
        if (!memo.hasOwner)
            return true;
        const DeviceTable* ownerTable = memo.ownerTable;
        if (!m_ownerKnown || ownerTable != m_ownerTable) {
            m_ownerTable = ownerTable;
            m_ownerColumn = ownerTable ? ownerTable->columnIndex(m_id) : -1;
            m_ownerKnown = true;
        }
        return m_ownerColumn < 0;
    }

    // row.valueText(column).
    QString text(const DeviceTableRow& row)
    {
        if (const QVariant* scalar = held(row))
            return scalar->toString();
        if (readsEmpty(row))
            return QString();
        return row.valueText(m_column);
    }

    // row.scalarValue(column), valid until the next call.
    const QVariant& scalar(const DeviceTableRow& row)
    {
        if (const QVariant* scalar = held(row))
            return *scalar;
        if (readsEmpty(row)) {
            static const QVariant none;
            return none;
        }
        m_spare = row.scalarValue(m_column);
        return m_spare;
    }

private:
    OwnerMemo* m_memo;
    const DeviceTable* m_table;
    int m_column;
    bool m_inPlace;
    bool m_primary;
    bool m_ownerShown;
    QString m_id;
    bool m_ownerKnown = false;
    const DeviceTable* m_ownerTable = nullptr;
    int m_ownerColumn = -1;
    QVariant m_spare;
};

// cell.toString(), made only where the cell holds no text or whole number
// to be read as it is; valid while cell, spare and digits are.
inline QStringView cellText(const QVariant& cell, QString& spare, QVarLengthArray<QChar, 24>& digits)
{
    auto number = [&digits](unsigned long long magnitude, bool negative) {
        digits.clear();
        do {
            digits.append(QLatin1Char(char('0' + magnitude % 10)));
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            digits.append(QLatin1Char('-'));
        std::reverse(digits.begin(), digits.end());
        return QStringView(digits.constData(), digits.size());
    };
    const void* data = heldData(cell);
    switch (heldType(cell)) {
    case QMetaType::QString:
        return QStringView(*static_cast<const QString*>(data));
    case QMetaType::Int: {
        const qlonglong value = *static_cast<const int*>(data);
        return number(value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value, value < 0);
    }
    case QMetaType::UInt:
        return number(*static_cast<const uint*>(data), false);
    case QMetaType::LongLong: {
        const qlonglong value = *static_cast<const qlonglong*>(data);
        return number(value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value, value < 0);
    }
    case QMetaType::ULongLong:
        return number(*static_cast<const qulonglong*>(data), false);
    default:
        spare = cell.toString();
        return QStringView(spare);
    }
}

// text.trimmed().isEmpty().
inline bool blankText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}
