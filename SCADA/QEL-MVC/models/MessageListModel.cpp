#include "models/MessageListModel.h"

#include <models/UniqueIdPool.h>

namespace {

struct ColumnTitle
{
    const char* id;
    const char* title;
};

const ColumnTitle messageColumns[] = {
    {"n", QT_TRANSLATE_NOOP("MessageListModel", "Message number")},
    {"unique", QT_TRANSLATE_NOOP("MessageListModel", "Unique")},
    {"id_device", QT_TRANSLATE_NOOP("MessageListModel", "Name")},
    {"id_message", QT_TRANSLATE_NOOP("MessageListModel", "Message name")},
    {"comment", QT_TRANSLATE_NOOP("MessageListModel", "Comment")},
    {"status", QT_TRANSLATE_NOOP("MessageListModel", "Status")},
    {"time", QT_TRANSLATE_NOOP("MessageListModel", "Time")},
    {"values", QT_TRANSLATE_NOOP("MessageListModel", "Values")},
};

// Table variant the message tables' address resolver looks for.
constexpr int messageListVariant = 2;

QString scalarText(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar ? node.scalar.toString() : QString();
}

} // namespace

MessageListModel::MessageListModel(UniqueIdPool* pool)
    : QAbstractTableModel(nullptr)
    , m_pool(pool)
{
    QStringList ids;
    for (const ColumnTitle& column : messageColumns) {
        const QString id = QString::fromLatin1(column.id);
        ids.append(id);
        m_titles.insert(id, tr(column.title));
    }

    m_table.model = this;
    m_table.setPathAndTitle(QStringLiteral("MessageListModel"), QString());
    m_table.linkKind = messageListVariant;
    m_table.setColumns(ids);
    m_table.setKeyColumns({QStringLiteral("id_device"), QStringLiteral("id_message")});
    m_table.setRowNumberColumn(QStringLiteral("n"));
    m_idDeviceColumn = m_table.columnIndex(QStringLiteral("id_device"));
    m_uniqueColumn = m_table.columnIndex(QStringLiteral("unique"));
    m_idMessageColumn = m_table.columnIndex(QStringLiteral("id_message"));
    m_timeColumn = m_table.columnIndex(QStringLiteral("time"));
    m_statusColumn = m_table.columnIndex(QStringLiteral("status"));
    m_valuesColumn = m_table.columnIndex(QStringLiteral("values"));

    m_table.setComputedColumn(QStringLiteral("unique"), [this](const DeviceTableRow* row) {
        if (!m_pool)
            return ExtQVariant();
        return ExtQVariant(m_pool->uniqueForMessage(messageKey(row)));
    });
}

MessageListModel::~MessageListModel()
{
    emit modelIsDestroying();
}

// A flat table: cells have no children (item views and model checks rely on it).
int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int MessageListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.columnIds().size();
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0
        || index.row() >= m_table.rowCount() || index.column() >= columnCount())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != PlainValueRole)
        return QVariant();
    return m_table.row(index.row())->value(index.column()).toVariant();
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const QStringList ids = m_table.columnIds();
    if (section < 0 || section >= ids.size())
        return QVariant();
    const QString& id = ids.at(section);
    return m_titles.value(id, id);
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_editableColumns.contains(index.column()))
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QString MessageListModel::messageKey(const DeviceTableRow* row)
{
    if (!row)
        return QString();
    const QString device = scalarText(row->valueByName(QStringLiteral("id_device")));
    const QString message = scalarText(row->valueByName(QStringLiteral("id_message")));
    if (device.isEmpty() || message.isEmpty())
        return QString();
    return device + QLatin1Char('#') + message;
}

void MessageListModel::allDataChanged()
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1), {});
}

void MessageListModel::rowChanged(int r)
{
    if (r < 0 || r >= rowCount())
        return;
    emit dataChanged(index(r, 0), index(r, columnCount() - 1), {});
}

void MessageListModel::resetModel()
{
    beginResetModel();
    endResetModel();
}
