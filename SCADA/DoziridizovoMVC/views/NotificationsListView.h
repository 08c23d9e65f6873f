#pragma once

#include <QModelIndex>
#include <QTreeView>

class QAction;

// The validation findings of a NotificationsListModel: groups with their
// findings below. A double-click on a finding asks the model to point at
// the place it names.
class NotificationsListView : public QTreeView
{
    Q_OBJECT

public:
    explicit NotificationsListView(QWidget* parent = nullptr);

    QAction* refreshAction() const { return m_refresh; }

public slots:
    void dblClicked(const QModelIndex& index);
    // Regroups the current findings; does not validate again.
    void refresh();

private:
    QAction* m_refresh = nullptr;
};
