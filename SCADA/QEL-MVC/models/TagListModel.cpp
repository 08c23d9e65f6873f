#include "models/TagListModel.h"

#include <models/UniqueIdPool.h>

namespace {

// Column ids in table order; titles are translated in the constructor.
struct ColumnTitle
{
    const char* id;
    const char* title;
};

const ColumnTitle tagColumns[] = {
    {"n", QT_TRANSLATE_NOOP("TagListModel", "Tag number")},
    {"unique", QT_TRANSLATE_NOOP("TagListModel", "Unique")},
    {"id_device", QT_TRANSLATE_NOOP("TagListModel", "Name")},
    {"id_signal", QT_TRANSLATE_NOOP("TagListModel", "Signal name")},
    {"type", QT_TRANSLATE_NOOP("TagListModel", "Type")},
    {"comment", QT_TRANSLATE_NOOP("TagListModel", "Comment")},
    {"addr_slave", QT_TRANSLATE_NOOP("TagListModel", "Slave addr.")},
    {"tagsync_type", QT_TRANSLATE_NOOP("TagListModel", "TagSync type")},
    {"tagsync_status", QT_TRANSLATE_NOOP("TagListModel", "TagSync quality")},
    {"tagsync_value", QT_TRANSLATE_NOOP("TagListModel", "TagSync value")},
    {"tagsync_time", QT_TRANSLATE_NOOP("TagListModel", "TagSync time")},
    {"tagsync_manual_value", QT_TRANSLATE_NOOP("TagListModel", "TagSync man value")},
    {"protocol_104_type", QT_TRANSLATE_NOOP("TagListModel", "104 Tag type")},
    {"protocol_104_quality", QT_TRANSLATE_NOOP("TagListModel", "104 Tag quality")},
    {"protocol_104_time", QT_TRANSLATE_NOOP("TagListModel", "104 Tag time")},
    {"protocol_104_value", QT_TRANSLATE_NOOP("TagListModel", "104 Tag value")},
    {"rw_mode", QT_TRANSLATE_NOOP("TagListModel", "RW")},
    {"linear_a", QT_TRANSLATE_NOOP("TagListModel", "Linear a")},
    {"linear_b", QT_TRANSLATE_NOOP("TagListModel", "Linear b")},
    {"force_type", QT_TRANSLATE_NOOP("TagListModel", "Type translate")},
    {"is_persistent", QT_TRANSLATE_NOOP("TagListModel", "PST")},
    {"has_archive", QT_TRANSLATE_NOOP("TagListModel", "ARCH")},
};

// Table variants the linked-table look-ups filter on.
constexpr int tagListVariant = 3;
constexpr int iec104SlaveVariant = 4;
constexpr int archiverVariant = 6;

QString scalarText(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar ? node.scalar.toString() : QString();
}

} // namespace

TagListModel::TagListModel(bool computedColumns, UniqueIdPool* pool, QObject* parent)
    : QAbstractTableModel(parent)
    , m_pool(pool)
{
    QStringList ids;
    for (const ColumnTitle& column : tagColumns) {
        const QString id = QString::fromLatin1(column.id);
        ids.append(id);
        m_titles.insert(id, tr(column.title));
    }

    m_table.model = this;
    m_table.setPathAndTitle(QStringLiteral("tagListModel"), QString());
    m_table.linkKind = tagListVariant;
    m_table.setColumns(ids);
    m_addrSlaveColumn = m_table.columnIndex(QStringLiteral("addr_slave"));
    m_idDeviceColumn = m_table.columnIndex(QStringLiteral("id_device"));
    m_uniqueColumn = m_table.columnIndex(QStringLiteral("unique"));
    m_idSignalColumn = m_table.columnIndex(QStringLiteral("id_signal"));
    m_numberColumn = m_table.columnIndex(QStringLiteral("n"));
    m_table.setKeyColumns({QStringLiteral("id_device"), QStringLiteral("id_signal")});
    m_table.setRowNumberColumn(QStringLiteral("n"));

    if (computedColumns)
        installComputedColumns();
}

TagListModel::~TagListModel()
{
    emit modelIsDestroying();
}

void TagListModel::installComputedColumns()
{
    m_table.setComputedColumn(QStringLiteral("type"),
                              [](const DeviceTableRow* row) { return ExtQVariant(row->typeName()); });

    m_table.setComputedColumn(QStringLiteral("unique"), [this](const DeviceTableRow* row) {
        if (!m_pool)
            return ExtQVariant();
        return ExtQVariant(m_pool->uniqueForTag(tagKey(row)));
    });

    // Information object address of the tag in the IEC 104 slave tables
    // that mirror its owner row, limited to the chosen slave.
    m_table.setComputedColumn(QStringLiteral("addr_slave"), [this](const DeviceTableRow* row) {
        const DeviceTableRowPtr owner = row->ownerRow();
        if (!owner)
            return ExtQVariant();
        const QString signal = scalarText(row->value(m_idSignalColumn));
        const ExtQVariant addresses = owner->dependantValueMap(QStringLiteral("name"), QStringLiteral("adress1"),
                                                               iec104SlaveVariant, m_iec104Address, m_iec104Port);
        if (!addresses.contains(signal))
            return ExtQVariant();
        return addresses.value(signal);
    });

    m_table.setComputedColumn(QStringLiteral("is_persistent"), [](const DeviceTableRow* row) {
        const DeviceTableRowPtr owner = row->ownerRow();
        return owner ? owner->valueByName(QStringLiteral("db_save_state")) : ExtQVariant();
    });

    m_table.setComputedColumn(QStringLiteral("has_archive"), [](const DeviceTableRow* row) {
        const DeviceTableRowPtr owner = row->ownerRow();
        return owner ? owner->dependantValue(QStringLiteral("db_save_archive"), archiverVariant) : ExtQVariant();
    });

    // A tag of the list answers with its own number under its signal name.
    m_table.setResolver([this](const DeviceTableRow* row, const QString&) {
        ExtQVariant result;
        result[scalarText(row->value(m_idSignalColumn))] = row->value(m_numberColumn);
        return result;
    });
}

// A flat table: cells have no children (item views and model checks rely on it).
int TagListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int TagListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.columnIds().size();
}

QVariant TagListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0
        || index.row() >= m_table.rowCount() || index.column() >= columnCount())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != PlainValueRole)
        return QVariant();
    // Manual values belong to the live list; none is kept here.
    if (index.column() == ManualValueColumn)
        return QVariant();
    const ExtQVariant value = m_table.row(index.row())->value(index.column());
    if (index.column() == m_addrSlaveColumn)
        return value.scalar.toInt();
    return value.toVariant();
}

QVariant TagListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const QStringList ids = m_table.columnIds();
    if (section < 0 || section >= ids.size())
        return QVariant();
    const QString& id = ids.at(section);
    return m_titles.value(id, id);
}

Qt::ItemFlags TagListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_editableColumns.contains(index.column()))
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QString TagListModel::tagKey(const DeviceTableRow* row)
{
    if (!row)
        return QString();
    const QString device = scalarText(row->valueByName(QStringLiteral("id_device")));
    const QString signal = scalarText(row->valueByName(QStringLiteral("id_signal")));
    if (device.isEmpty() || signal.isEmpty())
        return QString();
    return device + QLatin1Char('#') + signal;
}

void TagListModel::allDataChanged()
{
    const int rows = rowCount();
    const int columns = columnCount();
    if (rows == 0)
        return;
    // The manual value column is the user's; a refresh must not disturb its editor.
    emit dataChanged(index(0, 0), index(rows - 1, ManualValueColumn - 1), {});
    if (columns > ManualValueColumn + 1)
        emit dataChanged(index(0, ManualValueColumn + 1), index(rows - 1, columns - 1), {});
}

void TagListModel::resetModel()
{
    beginResetModel();
    endResetModel();
}

void TagListModel::rowChanged(int r)
{
    if (r < 0 || r >= rowCount())
        return;
    emit dataChanged(index(r, 0), index(r, columnCount() - 1), {});
}
