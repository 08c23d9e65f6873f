/*
 * Shows a parameter tree and passes the user's requests to its model. The context actions become
 * setData calls whose role names the reset, and updateActions emits the current cell's
 * description. That emission follows selection and data changes only once connectUpdateActions has
 * run on a view that has its model.
 */
#include "ParamsView.h"

#include "models/ItemDataRoles.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

ParamsView::ParamsView(QWidget* parent) : QTreeView(parent)
{
    setAlternatingRowColors(true);
    setStyleSheet(QStringLiteral(
        "QTreeView::branch:has-children:!has-siblings:closed,"
        "QTreeView::branch:closed:has-children:has-siblings {"
        " border-image: none; image: url(:/SCADA/Resources/stylesheet-branch-closed.png); }"
        "QTreeView::branch:open:has-children:!has-siblings,"
        "QTreeView::branch:open:has-children:has-siblings {"
        " border-image: none; image: url(:/SCADA/Resources/stylesheet-branch-open.png); }"));
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_clear = new QAction(tr("Clear"), this);
    connect(m_clear, &QAction::triggered, this, &ParamsView::clearCurrent);
    addAction(m_clear);
    m_clearAll = new QAction(tr("Clear all"), this);
    connect(m_clearAll, &QAction::triggered, this, &ParamsView::clearAll);
    addAction(m_clearAll);
}

ParamsView::~ParamsView() = default;

void ParamsView::connectUpdateActions()
{
    if (!model() || !selectionModel())
        return;
    // setModel gives the view a new selection model, so this is needed again after each setModel;
    // UniqueConnection keeps a repeated call from doubling the signals.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ParamsView::updateActions,
            Qt::UniqueConnection);
    connect(model(), &QAbstractItemModel::dataChanged, this, &ParamsView::updateActions, Qt::UniqueConnection);
}

void ParamsView::updateActions()
{
    const QModelIndex current = currentIndex();
    // Without a current cell an empty text goes out, which replaces the previous description.
    emit setParamDesc(current.isValid() ? current.data(ParamDescriptionRole).toString() : QString());
}

void ParamsView::clearCurrent()
{
    QAbstractItemModel* m = model();
    if (!m || !selectionModel())
        return;
    // Each reset repaints; keep the selected cells valid through it.
    QList<QPersistentModelIndex> cells;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        // A selected row can list several columns; cells that cannot be edited are passed over.
        if (index.flags() & Qt::ItemIsEditable)
            cells.append(index);
    }
    for (const QPersistentModelIndex& cell : cells) {
        // An earlier reset may have removed this cell's row.
        if (cell.isValid())
            m->setData(cell, 1, ResetValueRole);
    }
}

void ParamsView::clearAll()
{
    if (QAbstractItemModel* m = model())
        m->setData(QModelIndex(), 1, ResetAllRole);
}
