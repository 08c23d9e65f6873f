/*
 * Shows a header-less tree and turns gestures into setData calls on the model, where the role
 * names the request. A double-click on a child row asks for a highlight; the Refresh action asks
 * for a rebuild.
 */
#include "NotificationsListView.h"

#include "BaseTreeView.h"

#include "Resources/IconResources.h"
#include "models/ItemDataRoles.h"

#include <QAction>

NotificationsListView::NotificationsListView(QWidget* parent) : QTreeView(parent)
{
    initIconResources();
    setHeaderHidden(true);
    setAlternatingRowColors(true);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setStyleSheet(BaseTreeView::branchStyleSheet());

    m_refresh = new QAction(tr("Refresh"), this);
    connect(m_refresh, &QAction::triggered, this, &NotificationsListView::refresh);
    addAction(m_refresh);

    connect(this, &QTreeView::doubleClicked, this, &NotificationsListView::dblClicked);
}

void NotificationsListView::dblClicked(const QModelIndex& index)
{
    // Group rows name no single place.
    if (!index.isValid() || !index.parent().isValid() || !model())
        return;
    model()->setData(index, 1, HighlightNotificationRole);
}

void NotificationsListView::refresh()
{
    // The invalid index addresses the model as a whole; without a model nothing happens.
    if (model())
        model()->setData(QModelIndex(), 1, RebuildNotificationsRole);
}
