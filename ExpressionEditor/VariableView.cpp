/*
 * Builds a tree view whose context menu Qt assembles from the widget's own action list, which is
 * why both actions are added to the view.
 */
#include "VariableView.h"

#include <QAction>

VariableView::VariableView(QWidget *parent) : QTreeView(parent)
{
    setAlternatingRowColors(true);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *collapse = new QAction(tr("Collapse all"), this);
    addAction(collapse);
    connect(collapse, &QAction::triggered, this, &QTreeView::collapseAll);

    auto *expand = new QAction(tr("Uncollapse all"), this);
    addAction(expand);
    connect(expand, &QAction::triggered, this, &QTreeView::expandAll);
}
