#pragma once

#include <validation/ValidationNotice.h>

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// A group of findings of one level about one subject.
struct NotificationGroup
{
    QString title;
    int level = 0;
    ValidationNotices items;
};

// The findings of the last validation, grouped by level and subject: the
// groups are the top rows, their findings the rows below them.
class NotificationsListModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit NotificationsListModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Regroups the notifications from scratch.
    void rebuild();
    // The group of the notification, appended when there is none yet.
    int groupIndex(const ValidationNotice& notification);

    const QList<NotificationGroup>& groups() const { return m_groups; }
    bool hasErrors() const { return m_hasErrors; }

    // Handed over by the owner after each validation, then rebuild().
    ValidationNotices notifications;

signals:
    void highlight(QString node, QString subobject, QString param);
    void Clear();

public slots:
    void clear();

private:
    // The notification of a row below a group; null for any other index.
    const ValidationNotice* notificationAt(const QModelIndex& index) const;

    QList<NotificationGroup> m_groups;
    QHash<QPair<int, QString>, int> m_groupByKey;
    bool m_hasErrors = false;
};
