#include "models/TagListModel.h"

#include <models/UniqueIdPool.h>

namespace {

// Table variants the linked-table look-ups filter on.
constexpr int tagListVariant = 3;
constexpr int iec104SlaveVariant = 4;
constexpr int archiverVariant = 6;

} // namespace

TagListModel::TagListModel(bool computedColumns, UniqueIdPool* pool, QObject* parent)
    : DeviceListModel(pool, parent)
{
    static const ColumnTitle columns[] = {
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
    setUpTable(columns, std::size(columns), QStringLiteral("tagListModel"), tagListVariant,
               QStringLiteral("id_signal"));
    m_addrSlaveColumn = m_table.columnIndex(QStringLiteral("addr_slave"));
    m_idSignalColumn = m_table.columnIndex(QStringLiteral("id_signal"));
    m_numberColumn = m_table.columnIndex(QStringLiteral("n"));
    m_editableColumns.insert(ManualValueColumn);
    m_userColumn = ManualValueColumn;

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
        const QString signal = row->value(m_idSignalColumn).scalarText();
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
        result[row->value(m_idSignalColumn).scalarText()] = row->value(m_numberColumn);
        return result;
    });
}

QVariant TagListModel::cellValue(int row, int column) const
{
    // Manual values belong to the live list; none is kept here.
    if (column == ManualValueColumn)
        return QVariant();
    const ExtQVariant value = m_table.row(row)->value(column);
    if (column == m_addrSlaveColumn)
        return value.scalar.toInt();
    return value.toVariant();
}

QString TagListModel::tagKey(const DeviceTableRow* row)
{
    return rowKey(row, QStringLiteral("id_signal"));
}
