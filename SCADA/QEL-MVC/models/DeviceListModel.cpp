/*
 * Presents one DeviceTable as a flat Qt table model that concrete lists set up through setUpTable
 * from their constructors. Reads enter at data(), which checks the index and then passes value
 * roles to cellValue and the rest to styleValue, so overrides of those two receive cells that
 * exist. Edits and pastes go through setData into the row and are reported outwards by signals.
 * The refresh slots at the end change nothing in the table; they only tell the views what to read
 * again.
 */
#include "models/DeviceListModel.h"

#include <QCoreApplication>

DeviceListModel::DeviceListModel(UniqueIdPool* pool, QObject* parent)
    : QAbstractTableModel(parent)
    , m_pool(pool)
{
    m_table.model = this;
}

void DeviceListModel::setUpTable(const ColumnTitle* columns, std::size_t count, const QString& path, int variant,
                                 const QString& keyColumn)
{
    // The call is virtual, so it yields the class whose constructor is running. Called from this
    // base's own constructor, it would name DeviceListModel and miss the titles filed under the
    // derived class.
    const char* context = metaObject()->className();
    QStringList ids;
    for (std::size_t i = 0; i < count; ++i) {
        const QString id = QString::fromLatin1(columns[i].id);
        ids.append(id);
        m_titles.insert(id, QCoreApplication::translate(context, columns[i].title));
    }
    m_table.setPathAndTitle(path, QString());
    m_table.linkKind = variant;
    m_table.setColumns(ids);
    m_table.setKeyColumns({QStringLiteral("id_device"), keyColumn});
    m_table.setRowNumberColumn(QStringLiteral("n"));
}

// A flat table: cells have no children (item views and model checks rely on it).
int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int DeviceListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.columnIds().size();
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // An index of a proxy has another model and is refused, so callers map it to the source first.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0
        || index.row() >= m_table.rowCount() || index.column() >= columnCount())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != PlainValueRole)
        return styleValue(index.row(), index.column(), role);
    return cellValue(index.row(), index.column(), role);
}

QVariant DeviceListModel::cellValue(int row, int column, int role) const
{
    const QVariant value = m_table.row(row)->value(column).toVariant();
    // Only the display role is reformatted; editors and PlainValueRole get the value as stored.
    if (role == Qt::DisplayRole && m_intViewColumns.contains(column))
        return formatInteger(value);
    return value;
}

QVariant DeviceListModel::styleValue(int, int, int) const
{
    return QVariant();
}

QVariant DeviceListModel::formatInteger(const QVariant& value) const
{
    // Going through text lets numbers and numeric strings share one path.
    const QString text = value.toString();
    bool ok = false;
    qulonglong magnitude = 0;
    bool negative = false;
    const qlonglong signedValue = text.toLongLong(&ok, 10);
    if (ok) {
        negative = signedValue < 0;
        // Negating after the unsigned conversion keeps the smallest 64-bit value from overflowing:
        // -9223372036854775808 gives the magnitude 9223372036854775808.
        magnitude = negative ? 0 - qulonglong(signedValue) : qulonglong(signedValue);
    } else {
        // uint64 values above the signed range.
        magnitude = text.toULongLong(&ok, 10);
    }
    // Text that is no whole number, such as "2.5" or an empty cell, is returned untouched.
    if (!ok)
        return value;
    const QString sign = negative ? QStringLiteral("-") : QString();
    switch (m_intViewType) {
    case 0:
        // Decimal returns a number, not text; the signed value is used below zero because the
        // magnitude has lost its sign.
        return negative ? QVariant(signedValue) : QVariant(magnitude);
    case 1:
        // Negatives are written as sign and magnitude, not two's complement: -255 becomes "-0xff",
        // and in binary -5 becomes "-101".
        return sign + QStringLiteral("0x") + QString::number(magnitude, 16);
    case 2:
        return sign + QString::number(magnitude, 2);
    default:
        return value;
    }
}

void DeviceListModel::setIntViewColumns(const QStringList& ids)
{
    // Ids are resolved to positions here, so the columns must be set up first. An unknown id's -1
    // matches no cell, as data() refuses negative columns.
    m_intViewColumns.clear();
    for (const QString& id : ids)
        m_intViewColumns.append(m_table.columnIndex(id));
}

void DeviceListModel::setIntViewType(int type)
{
    m_intViewType = type;
}

bool DeviceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.model() != this || index.row() >= m_table.rowCount()
        || index.column() >= columnCount())
        return false;
    const int r = index.row();
    const DeviceTableRowPtr row = m_table.row(r);
    if (role == Qt::EditRole) {
        const bool changed = row->setValue(index.column(), ExtQVariant(value));
        emit setTagFull(r);
        // The whole row is announced, not just the edited cell, so views also read its computed
        // columns again.
        if (changed)
            emit dataChanged(this->index(r, 0), this->index(r, columnCount() - 1), {});
        return true;
    }
    if (role == PlainValueRole) {
        // The message list has no manual value column: its text is then empty.
        const QString manual = this->index(r, ManualValueColumn).data().toString();
        // The pasted value is not kept in the cell, which is emptied; it travels only in the
        // signal, where toInt() turns non-numeric text into 0.
        row->setValue(index.column(), ExtQVariant(QString()));
        emit setTagValue(r, value.toInt(), manual);
        return true;
    }
    return false;
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const QStringList ids = m_table.columnIds();
    if (section < 0 || section >= ids.size())
        return QVariant();
    const QString& id = ids.at(section);
    // A column without a title shows its id.
    return m_titles.value(id, id);
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_editableColumns.contains(index.column()))
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QString DeviceListModel::rowKey(const DeviceTableRow* row, const QString& keyColumn)
{
    if (!row)
        return QString();
    const DeviceTable* table = row->table();
    return table ? rowKey(row, table->columnIndex(QStringLiteral("id_device")), table->columnIndex(keyColumn))
                 : rowKey(row, -1, -1);
}

QString DeviceListModel::rowKey(const DeviceTableRow* row, int deviceColumn, int keyColumn)
{
    if (!row)
        return QString();
    const QString device = row->value(deviceColumn).scalarText();
    const QString name = row->value(keyColumn).scalarText();
    // A half-filled row gets no key at all; otherwise two rows lacking a device would both become
    // "#start" and pass for the same entry.
    if (device.isEmpty() || name.isEmpty())
        return QString();
    return device + QLatin1Char('#') + name;
}

void DeviceListModel::allDataChanged()
{
    const int rows = rowCount();
    const int columns = columnCount();
    // Without rows there is no valid index to build a range from.
    if (rows == 0)
        return;
    if (m_userColumn < 0 || m_userColumn >= columns) {
        emit dataChanged(index(0, 0), index(rows - 1, columns - 1), {});
        return;
    }
    // The user's column is left out: a refresh must not disturb its editor.
    if (m_userColumn > 0)
        emit dataChanged(index(0, 0), index(rows - 1, m_userColumn - 1), {});
    // With 22 columns and user column 11, the two signals cover columns 0 to 10 and 12 to 21.
    if (columns > m_userColumn + 1)
        emit dataChanged(index(0, m_userColumn + 1), index(rows - 1, columns - 1), {});
}

void DeviceListModel::resetModel()
{
    // Views drop their selections and persistent indexes on a reset, so this suits structural
    // changes rather than value updates.
    beginResetModel();
    endResetModel();
}

void DeviceListModel::rowChanged(int r)
{
    if (r < 0 || r >= rowCount())
        return;
    // Unlike allDataChanged, this range includes the user's column.
    emit dataChanged(index(r, 0), index(r, columnCount() - 1), {});
}
