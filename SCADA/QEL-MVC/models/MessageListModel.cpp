/*
 * Fills the generic device list with the columns of a message list and keeps its live cells up to
 * date. The constructor sets up the table first, then looks up the positions of the live columns
 * and installs the computed "unique" column, which asks the pool by message key. Live data arrives
 * through setMessageData, which turns it into text, stores it in the row and notifies the views
 * only when some text differs.
 */
#include "models/MessageListModel.h"

#include <models/UniqueIdPool.h>

#include <QColor>

namespace {

// Table variant the message tables' address resolver looks for.
constexpr int messageListVariant = 2;

// Names of the status bits, in ascending bit order.
const struct
{
    int bit;
    const char* name;
} statusNames[] = {
    {1, "IsActive"},          {2, "IsAck"},          {4, "NeedAck"},           {64, "FillContextData"},
    {256, "IsUndefined"},     {512, "WaitForStorage"}, {1024, "ConnectionBroken"},
};

} // namespace

MessageListModel::MessageListModel(UniqueIdPool* pool)
    : DeviceListModel(pool, nullptr)
{
    // The titles are only marked here and translated in setUpTable under the class name, so their
    // context must stay equal to it.
    static const ColumnTitle columns[] = {
        {"n", QT_TRANSLATE_NOOP("MessageListModel", "Message number")},
        {"unique", QT_TRANSLATE_NOOP("MessageListModel", "Unique")},
        {"id_device", QT_TRANSLATE_NOOP("MessageListModel", "Name")},
        {"id_message", QT_TRANSLATE_NOOP("MessageListModel", "Message name")},
        {"comment", QT_TRANSLATE_NOOP("MessageListModel", "Comment")},
        {"status", QT_TRANSLATE_NOOP("MessageListModel", "Status")},
        {"time", QT_TRANSLATE_NOOP("MessageListModel", "Time")},
        {"values", QT_TRANSLATE_NOOP("MessageListModel", "Values")},
    };
    setUpTable(columns, std::size(columns), QStringLiteral("MessageListModel"), messageListVariant,
               QStringLiteral("id_message"));
    // These positions exist only once setUpTable has set the columns; keeping them spares
    // setMessageData a search by name on each update.
    m_timeColumn = m_table.columnIndex(QStringLiteral("time"));
    m_statusColumn = m_table.columnIndex(QStringLiteral("status"));
    m_valuesColumn = m_table.columnIndex(QStringLiteral("values"));

    m_table.setComputedColumn(QStringLiteral("unique"), [this](const DeviceTableRow* row) {
        // Without a pool the cell stays empty.
        if (!m_pool)
            return ExtQVariant();
        return ExtQVariant(m_pool->uniqueForMessage(messageKey(row)));
    });
}

MessageListModel::~MessageListModel()
{
    emit modelIsDestroying();
}

QString MessageListModel::messageKey(const DeviceTableRow* row)
{
    return rowKey(row, QStringLiteral("id_message"));
}

QVariant MessageListModel::styleValue(int row, int, int role) const
{
    // Every row that is not a plain one, inherited table ids included.
    if (role == Qt::ForegroundRole && m_table.row(row)->accessMode() != 0)
        return QColor(Qt::darkMagenta);
    return QVariant();
}

void MessageListModel::setMessageData(int n, QString datetime, int Status, QStringList values)
{
    // Data for a row that is not in the table is dropped.
    if (n < 0 || n >= m_table.rowCount())
        return;
    QStringList names;
    // Status 5 (1 + 4) gives "IsActive|NeedAck". Bits without a name are left out, so 9 and 1 both
    // give "IsActive" and count as the same status below.
    for (const auto& status : statusNames) {
        if (Status & status.bit)
            names.append(QString::fromLatin1(status.name));
    }
    const QString statusText = names.join(QLatin1Char('|'));
    const QString valuesText = values.join(QStringLiteral(", "));

    const DeviceTableRowPtr row = m_table.row(n);
    // The status is stored as names, so it is compared as names.
    const bool same = row->value(m_timeColumn).scalarText() == datetime
                      && row->value(m_statusColumn).scalarText() == statusText
                      && row->value(m_valuesColumn).scalarText() == valuesText;
    // The comparison above must come before these writes, or it would find the new texts already
    // in place. The cells are written even when nothing differs; only the notification is skipped.
    row->setValues({{m_timeColumn, ExtQVariant(datetime)}});
    row->setValues({{m_statusColumn, ExtQVariant(statusText)}});
    row->setValues({{m_valuesColumn, ExtQVariant(valuesText)}});
    if (!same)
        rowChanged(n);
}
