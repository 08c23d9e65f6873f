/*
 * Turns user actions on a configuration tree into model calls and keeps selection, current index
 * and actions in step with the result. The view's model may be a chain of proxies, so work on
 * items goes through treeModel(), and indexOfItem() maps the outcome back to view indexes. Row
 * actions gather their targets with selectedItems(), whose order decides whether several rows can
 * be moved or removed correctly. Navigation from a notification runs through doHighlight(), which
 * selects the node first and then signals the table cell or parameter. A model has to be set
 * before connectUpdateActions() can have effect.
 */
#include "BaseTreeView.h"

#include "ProxyChain.h"
#include "TableDelegate.h"

#include "Resources/IconResources.h"
#include "items/ConfigurationItem.h"
#include "items/ItemProfiling.h"
#include "models/CommonTreeModel.h"
#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"
#include "tables/DeviceTable.h"

#include <QAction>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QSet>
#include <QVector>

#include <algorithm>

namespace {

// Nodes with children switch border-image off and use image instead, because a border image is
// stretched over the whole branch area, which would distort the marker.
const char* const kBranchStyle =
    "QTreeView::branch:has-siblings:!adjoins-item {"
    " border-image: url(:/SCADA/Resources/stylesheet-vline.png) 0; }"
    "QTreeView::branch:has-siblings:adjoins-item {"
    " border-image: url(:/SCADA/Resources/stylesheet-branch-more.png) 0; }"
    "QTreeView::branch:!has-children:!has-siblings:adjoins-item {"
    " border-image: url(:/SCADA/Resources/stylesheet-branch-end.png) 0; }"
    "QTreeView::branch:has-children:!has-siblings:closed,"
    "QTreeView::branch:closed:has-children:has-siblings {"
    " border-image: none; image: url(:/SCADA/Resources/stylesheet-branch-closed.png); }"
    "QTreeView::branch:open:has-children:!has-siblings,"
    "QTreeView::branch:open:has-children:has-siblings {"
    " border-image: none; image: url(:/SCADA/Resources/stylesheet-branch-open.png); }";

// Rows from the top down to the index: orders indexes by tree position.
QVector<int> rowPath(QModelIndex index)
{
    QVector<int> rows;
    // The third child of the second top row gives {1, 2}, which sorts after its parent {1} and
    // before the next top row {2}. An invalid index gives an empty path.
    for (; index.isValid(); index = index.parent())
        rows.prepend(index.row());
    return rows;
}

} // namespace

QString BaseTreeView::branchStyleSheet()
{
    return QString::fromLatin1(kBranchStyle);
}

BaseTreeView::BaseTreeView(QWidget* parent) : QTreeView(parent), m_itemRole(ItemPointerRole)
{
    initIconResources();
    // Registered by name so that the type can travel through queued signal connections.
    qRegisterMetaType<BaseTreeView::NodeInformation>("BaseTreeView::NodeInformation");

    // The context menu is built from the widget's own actions, so the order in addActions() below
    // is the order in the menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setItemDelegate(new TableDelegate(this));
    setStyleSheet(branchStyleSheet());

    m_moveUp = new QAction(tr("Move up"), this);
    m_moveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The shortcut works only while this view has the focus, so several trees in one window can
    // use the same keys.
    m_moveUp->setShortcutContext(Qt::WidgetShortcut);
    m_moveDown = new QAction(tr("Move down"), this);
    m_moveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    m_moveDown->setShortcutContext(Qt::WidgetShortcut);
    m_collapse = new QAction(tr("Collapse"), this);
    m_uncollapse = new QAction(tr("Uncollapse"), this);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addActions({m_moveUp, m_moveDown, m_collapse, m_uncollapse, separator});

    connect(m_moveUp, &QAction::triggered, this, &BaseTreeView::moveUp);
    connect(m_moveDown, &QAction::triggered, this, &BaseTreeView::moveDown);
    connect(m_collapse, &QAction::triggered, this, &BaseTreeView::collapseSel);
    connect(m_uncollapse, &QAction::triggered, this, &BaseTreeView::uncollapseSel);
}

BaseTreeView::~BaseTreeView() = default;

QList<QAction*> BaseTreeView::itemActions()
{
    return {};
}

// Empty on purpose of the base behaviour: the methods here call it after each change, and a
// derived view overrides it to react.
void BaseTreeView::updateActions()
{
}

ConfigurationItem* BaseTreeView::currentItem() const
{
    if (!selectionModel())
        return nullptr;
    const QModelIndex current = selectionModel()->currentIndex();
    // A null pointer also results when the model has no item under this role.
    return current.isValid() ? current.data(m_itemRole).value<ConfigurationItem*>() : nullptr;
}

// Setting a model gives the view a new selection model, so the call has to be repeated then;
// repeating it on the same one adds no second connection.
void BaseTreeView::connectUpdateActions()
{
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &BaseTreeView::updateActions,
                Qt::UniqueConnection);
}

QList<ConfigurationItem*> BaseTreeView::selectedItems(bool ascending) const
{
    if (!selectionModel())
        return {};
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // A set, so that the parent test below stays quick for large selections.
    const QSet<QModelIndex> selectedSet(selected.cbegin(), selected.cend());

    struct Entry
    {
        QVector<int> position;
        ConfigurationItem* item;
    };
    std::vector<Entry> entries;
    // A selected row yields one index per column, so the same item turns up several times.
    QSet<ConfigurationItem*> taken;
    for (const QModelIndex& index : selected) {
        // A child goes with its selected parent.
        if (selectedSet.contains(index.parent()))
            continue;
        auto* item = index.data(m_itemRole).value<ConfigurationItem*>();
        if (!item || taken.contains(item))
            continue;
        taken.insert(item);
        entries.push_back({rowPath(index.siblingAtColumn(0)), item});
    }
    // Paths compare number by number, so a parent comes before everything below it; reversed, the
    // deeper items come first.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.position < b.position; });
    if (!ascending)
        std::reverse(entries.begin(), entries.end());

    QList<ConfigurationItem*> items;
    for (const Entry& entry : entries)
        items.append(entry.item);
    return items;
}

// Null when there is no model or the innermost one is of another class.
CommonTreeModel* BaseTreeView::treeModel() const
{
    return qobject_cast<CommonTreeModel*>(innermostModel(model()));
}

QModelIndex BaseTreeView::indexOfItem(ConfigurationItem* item, int column) const
{
    CommonTreeModel* tree = treeModel();
    if (!tree || !item)
        return QModelIndex();
    QModelIndex index = tree->indexFromItem(item, column);
    // Maps outwards one proxy at a time, so the chain must start at the proxy next to the tree
    // model. An item filtered out on the way ends as an invalid index.
    for (QAbstractProxyModel* proxy : proxyChain(model()))
        index = proxy->mapFromSource(index);
    return index;
}

void BaseTreeView::insertRow(bool checkable)
{
    QAbstractItemModel* itemModel = model();
    if (!itemModel)
        return;
    const QModelIndex current = currentIndex();
    const QModelIndex parent = current.parent();
    // The new row goes right below the current one. Without a current index, row() is -1, so it
    // becomes row 0 at the top level.
    const int row = current.row() + 1;
    if (!itemModel->insertRow(row, parent))
        return;
    if (checkable)
        itemModel->setData(itemModel->index(row, 0, parent), int(Qt::Checked), Qt::CheckStateRole);
    updateActions();
}

void BaseTreeView::removeRow()
{
    QAbstractItemModel* itemModel = model();
    const QList<ConfigurationItem*> items = selectedItems(false);
    if (!itemModel || items.isEmpty())
        return;
    {
        ItemProfileScope profile(QStringLiteral("removeRow"));
        // Deepest and last rows first, so the rows still to go keep their places.
        for (ConfigurationItem* item : items) {
            // Looked up afresh for each item, since every removal may shift the rows of those
            // left.
            const QModelIndex index = indexOfItem(item);
            if (index.isValid())
                itemModel->removeRow(index.row(), index.parent());
        }
    }
    updateActions();
}

void BaseTreeView::moveUp()
{
    moveSelected(-1);
}

void BaseTreeView::moveDown()
{
    moveSelected(1);
}

void BaseTreeView::moveSelected(int offset)
{
    CommonTreeModel* tree = treeModel();
    // Moving up starts with the topmost item, moving down with the lowest. With rows 2 and 3 going
    // up, 2 moves to 1 and then 3 to 2; the other way round they would only swap with each other.
    const QList<ConfigurationItem*> items = selectedItems(offset < 0);
    if (!tree || items.isEmpty())
        return;
    for (ConfigurationItem* item : items)
        tree->moveItem(item, offset);

    // Moving changes the indexes, so the selection is rebuilt from the items.
    QItemSelection selection;
    for (ConfigurationItem* item : items) {
        const QModelIndex index = indexOfItem(item);
        if (index.isValid())
            selection.select(index, index);
    }
    // Sets the current index without touching the selection, which the next call then replaces as
    // a whole.
    selectionModel()->setCurrentIndex(indexOfItem(items.first()), QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    updateActions();
}

void BaseTreeView::collapseSel()
{
    setExpandedBelowCurrent(false);
}

void BaseTreeView::uncollapseSel()
{
    setExpandedBelowCurrent(true);
}

void BaseTreeView::setExpandedBelowCurrent(bool expanded)
{
    QAbstractItemModel* itemModel = model();
    if (!itemModel)
        return;
    const QModelIndex current = currentIndex();
    // Without a current index this is the first top row, so the action covers the whole tree.
    const QModelIndex firstChild = itemModel->index(0, 0, current);
    // An invalid start would make the search run over the whole tree.
    if (firstChild.isValid()) {
        // The wildcard fits any text and -1 lifts the limit on hits, so this lists every
        // descendant in column 0.
        const QModelIndexList below = itemModel->match(firstChild, Qt::DisplayRole, QStringLiteral("*"), -1,
                                                       Qt::MatchWildcard | Qt::MatchRecursive);
        for (const QModelIndex& index : below)
            setExpanded(index, expanded);
    }
    setExpanded(current, expanded);
}

void BaseTreeView::niceExpand()
{
    QAbstractItemModel* itemModel = model();
    if (!itemModel)
        return;
    // Everything is opened first so that the column width takes deeper rows into account. Only the
    // top rows are closed again, so opening one shows its branch unfolded.
    expandAll();
    resizeColumnToContents(0);
    for (int row = 0; row < itemModel->rowCount(); ++row)
        collapse(itemModel->index(row, 0));
}

void BaseTreeView::doHighlight(QString node, QString subobject, QString param)
{
    CommonTreeModel* tree = treeModel();
    if (!tree)
        return;
    ConfigurationItem* top = tree->baseItem();
    // Still negative after the lookup when the path names no table; it is then tried as an item
    // path.
    int kind = -1;
    DeviceTableModel* table = top->tableModelByPath(node, &kind);
    // Persistent, because selecting the node below may set off model changes before the index is
    // sent.
    QPersistentModelIndex paramIndex;
    if (kind < 0) {
        ConfigurationItem* item = top->findByPath(node, QStringLiteral("/"));
        if (!item)
            return;
        if (item->paramsModel())
            paramIndex = item->paramsModel()->paramIndex(param);
        doHighlightItem(item);
    } else if (table) {
        doHighlightItem(table->owner);
    }

    if (table) {
        const int row = table->table.indexOfKey(subobject, true);
        if (row >= 0) {
            // Without a column name the "name" column is meant; an unknown column falls back to 0.
            const int column = table->table.columnIndex(param.isEmpty() ? QStringLiteral("name") : param);
            emit highlightTag(row, column < 0 ? 0 : column, TreeItemConfig::Table(kind));
        }
    }
    if (paramIndex.isValid())
        emit highlightParam(paramIndex);
}

void BaseTreeView::doHighlightItem(ConfigurationItem* item)
{
    // The base item has no parent and no row of its own to select.
    if (!item || !item->parent())
        return;
    const QModelIndex index = indexOfItem(item);
    if (!index.isValid())
        return;
    // The tab is brought up before the selection changes, so the node is selected in a view
    // already asked to show.
    emit activateTab(tabIndex);
    setCurrentIndex(index);
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        expand(ancestor);
}

void BaseTreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (selectionModel()) {
            selectionModel()->clearCurrentIndex();
            selectionModel()->clearSelection();
        }
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Space with both Ctrl and Shift held is left to the base class; with one of them or neither
    // it toggles the check boxes.
    if (event->key() == Qt::Key_Space && (event->modifiers() & ctrlShift) != ctrlShift && selectionModel()
        && model()) {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        if (!selected.isEmpty()) {
            const QVariant first = selected.first().data(Qt::CheckStateRole);
            // The first index decides for all, so a mixed selection ends uniform: if the first is
            // checked or partially checked, all become unchecked.
            const int state = !first.isValid() || first.toInt() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked;
            for (const QModelIndex& index : selected) {
                // Cells without a check state are left alone.
                if (index.data(Qt::CheckStateRole).isValid())
                    model()->setData(index, state, Qt::CheckStateRole);
            }
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void BaseTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so the actions are refreshed for the selection as the click left
    // it.
    QTreeView::mouseReleaseEvent(event);
    updateActions();
}
