/*
 * Shows validation findings as a tree of two levels, groups on top and their notifications below,
 * for a view that also sends commands through setData. The public list of notifications is only
 * the source: rebuild sorts copies of it into groups, and index, rowCount and data read those
 * groups. A change to the source therefore shows only after a rebuild, which a view can ask for
 * with RebuildNotificationsRole. The internal id of an index tells the two levels apart and leads
 * a notification back to its group.
 */
#include "models/NotificationsListModel.h"

#include "Resources/IconResources.h"
#include "models/ItemDataRoles.h"

#include <QIcon>

namespace {

// Internal id of a group row; a notification row carries its group's row + 1.
constexpr quintptr kGroupRow = 0;

QString levelIconPath(int level)
{
    switch (level) {
    case 0:
        return QStringLiteral(":/SCADA/Resources/Information-64.png");
    case 1:
        return QStringLiteral(":/SCADA/Resources/Question-64.png");
    case 2:
        return QStringLiteral(":/SCADA/Resources/Warning-64.png");
    case 3:
        return QStringLiteral(":/SCADA/Resources/Important-64.png");
    default:
        return QString();
    }
}

// Node, row key and message, one per line; empty parts leave no line.
QString displayText(const ValidationNotice& notification)
{
    QString text;
    if (!notification.node.isEmpty())
        text += notification.node + QLatin1String("\r\n");
    if (!notification.subobject.isEmpty())
        text += notification.subobject + QLatin1String("\r\n");
    if (!notification.text.isEmpty())
        text += notification.text + QLatin1String("\r\n");
    // Trimming also takes off the line break after the last part, so a notice with only a message
    // stays one line.
    return text.trimmed();
}

// Findings without a place are grouped by their message with the
// placeholders left unfilled taken out.
QString groupTitle(const ValidationNotice& notification)
{
    // A finding with a node is grouped under that node, whatever its message says.
    if (!notification.node.isEmpty())
        return notification.node;
    QString title = notification.text;
    title.remove(QLatin1String("%1")).remove(QLatin1String("%2")).remove(QLatin1String("%3"));
    // Trimmed before the colon is looked for, since removing a placeholder can leave a space after
    // it: "Unknown tag: %1" becomes "Unknown tag:" and then "Unknown tag".
    title = title.trimmed();
    if (title.endsWith(QLatin1Char(':')))
        title.chop(1);
    return title;
}

} // namespace

NotificationsListModel::NotificationsListModel(QObject* parent) : QAbstractItemModel(parent)
{
    initIconResources();
}

QModelIndex NotificationsListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, 0, kGroupRow) : QModelIndex();
    if (parent.internalId() != kGroupRow || parent.row() >= m_groups.size())
        return {};
    if (row >= m_groups.at(parent.row()).items.size())
        return {};
    // The third notification of group 1 gets row 2 and id 2, from which parent() finds group 1
    // again. The added 1 keeps children of group 0 apart from group rows, whose id is 0.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex NotificationsListModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == kGroupRow)
        return {};
    const int groupRow = int(index.internalId() - 1);
    if (groupRow >= m_groups.size())
        return {};
    return createIndex(groupRow, 0, kGroupRow);
}

int NotificationsListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_groups.size();
    // A notification row has a non-zero id and so reports no children, which ends the tree at the
    // second level.
    if (parent.column() != 0 || parent.internalId() != kGroupRow || parent.row() >= m_groups.size())
        return 0;
    return m_groups.at(parent.row()).items.size();
}

int NotificationsListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant NotificationsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return {};
    if (index.internalId() == kGroupRow) {
        if (index.row() >= m_groups.size())
            return {};
        const NotificationGroup& group = m_groups.at(index.row());
        if (role == Qt::DisplayRole)
            return group.title;
        if (role == Qt::DecorationRole) {
            const QString path = levelIconPath(group.level);
            // A level without an icon gives an empty QVariant, so the view draws no decoration
            // instead of an empty icon.
            return path.isEmpty() ? QVariant() : QVariant(QIcon(path));
        }
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    const ValidationNotice* notification = notificationAt(index);
    return notification ? QVariant(notification->text) : QVariant();
}

bool NotificationsListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The index plays no part in this command, so an invalid one will do.
    if (role == RebuildNotificationsRole) {
        rebuild();
        return true;
    }
    if (role == HighlightNotificationRole) {
        // Group rows have no parent and are refused; only a single notification can be
        // highlighted.
        const ValidationNotice* notification = index.parent().isValid() ? notificationAt(index) : nullptr;
        if (!notification)
            return false;
        emit highlight(notification->node, notification->subobject, notification->param);
        return true;
    }
    return QAbstractItemModel::setData(index, value, role);
}

Qt::ItemFlags NotificationsListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Groups the source list anew inside a model reset, so indexes a view held before are no longer
// valid afterwards. Groups stand in the order their first notification appears.
void NotificationsListModel::rebuild()
{
    m_hasErrors = false;
    beginResetModel();
    m_groups.clear();
    m_groupByKey.clear();
    for (ValidationNotice notification : qAsConst(notifications)) {
        // Only levels above 2 count as errors; a list with nothing higher than level 2 leaves the
        // flag false.
        if (notification.level > 2)
            m_hasErrors = true;
        // The group is found before the text is replaced, because a notification without a node is
        // grouped by its raw message. The loop variable is a copy, so the source keeps the raw
        // text and can be rebuilt again.
        const int group = groupIndex(notification);
        notification.text = displayText(notification);
        m_groups[group].items.append(notification);
    }
    endResetModel();
}

int NotificationsListModel::groupIndex(const ValidationNotice& notification)
{
    const QString title = groupTitle(notification);
    // The level is part of the key: findings of level 2 and level 3 on the same node make two
    // groups with the same title, each with its own icon.
    const QPair<int, QString> key(notification.level, title);
    const auto found = m_groupByKey.constFind(key);
    if (found != m_groupByKey.constEnd())
        return found.value();
    NotificationGroup group;
    group.title = title;
    group.level = notification.level;
    m_groups.append(group);
    // Groups are only ever appended between resets, so the row stored under the key stays right
    // until both containers are cleared together.
    const int row = m_groups.size() - 1;
    m_groupByKey.insert(key, row);
    return row;
}

void NotificationsListModel::clear()
{
    beginResetModel();
    // The source list is emptied as well, otherwise the next rebuild would bring the old findings
    // back.
    notifications.clear();
    m_groups.clear();
    m_groupByKey.clear();
    m_hasErrors = false;
    endResetModel();
}

// Returns null for group rows, indexes of another model and rows out of range. The pointer leads
// into the groups and is valid only until the next rebuild or clear.
const ValidationNotice* NotificationsListModel::notificationAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.internalId() == kGroupRow)
        return nullptr;
    const int groupRow = int(index.internalId() - 1);
    if (groupRow >= m_groups.size())
        return nullptr;
    const ValidationNotices& items = m_groups.at(groupRow).items;
    if (index.row() < 0 || index.row() >= items.size())
        return nullptr;
    return &items.at(index.row());
}
