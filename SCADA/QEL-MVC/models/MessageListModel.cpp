#include "models/MessageListModel.h"

#include <models/UniqueIdPool.h>

namespace {

// Table variant the message tables' address resolver looks for.
constexpr int messageListVariant = 2;

} // namespace

MessageListModel::MessageListModel(UniqueIdPool* pool)
    : DeviceListModel(pool, nullptr)
{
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

QString MessageListModel::messageKey(const DeviceTableRow* row)
{
    return rowKey(row, QStringLiteral("id_message"));
}
