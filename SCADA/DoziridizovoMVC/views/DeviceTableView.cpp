/*
 * Turns menu actions, keys, double clicks and delegate signals into reads and writes of custom
 * roles on the model, so the commands run the same on a table model or through a proxy. Commands
 * take their cells from the selection or the current cell, and multi-cell writes run between
 * BeginBulkChangeRole and EndBulkChangeRole. Row moves first fill the shared list of pending
 * changes, which applyChanges then writes and marks as done or not. Set the model before calling
 * connectUpdateActions, which attaches to the model and selection model of that moment. Hidden
 * columns are kept in memory under a key the model supplies.
 */
#include "DeviceTableView.h"

#include "ProxyChain.h"
#include "TableDelegate.h"

#include "models/DeviceTableModel.h"
#include "definitions/TreeItemConfig.h"
#include "models/ItemDataRoles.h"

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QSet>
#include <QToolBar>

#include <algorithm>

namespace {

// The "node", "object" and "param" texts of a goto or double-click target.
struct Location
{
    // A key absent from the map gives an invalid variant and so an empty string, which is why
    // callers can test a part with isEmpty().
    explicit Location(const QVariantMap& target)
        : node(target.value(QStringLiteral("node")).toString())
        , object(target.value(QStringLiteral("object")).toString())
        , param(target.value(QStringLiteral("param")).toString())
    {
    }
    QString node;
    QString object;
    QString param;
};

// Each call makes a new action owned by the parent, because a widget lists the same action only
// once and the menu needs several separators.
QAction* separator(QWidget* parent)
{
    auto* action = new QAction(parent);
    action->setSeparator(true);
    return action;
}

} // namespace

DeviceTableView::DeviceTableView(QWidget* parent) : QTableView(parent)
{
    setAlternatingRowColors(true);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Since any key may open an editor, keyPressEvent has to take the space bar for check boxes
    // before the base class sees it.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setDragEnabled(false);
    setSortingEnabled(true);

    // The text after the tab is only drawn in the menu's shortcut column. No shortcut is
    // registered, and the space bar itself is handled in keyPressEvent.
    selectAction = addTableAction(tr("Select") + QLatin1Char('\t') + tr("Space"), &DeviceTableView::selectCheckboxes);
    deselectAction =
        addTableAction(tr("Deselect") + QLatin1Char('\t') + tr("Space"), &DeviceTableView::unselectCheckboxes);
    addRowAction = addTableAction(tr("Add"), &DeviceTableView::insertRow);
    addRowAction->setIcon(QIcon(QStringLiteral(":/SCADA/Resources/new.png")));
    addRowAction->setShortcut(QKeySequence(Qt::Key_Insert));
    // The widget context limits the key to widgets that carry the action, so an open cell editor
    // keeps its own Insert key. Actions with the window context react anywhere in the window.
    addRowAction->setShortcutContext(Qt::WidgetShortcut);
    removeRowAction = addTableAction(tr("Remove"), &DeviceTableView::removeRow);
    removeRowAction->setIcon(QIcon(QStringLiteral(":/SCADA/Resources/Delete-icon.png")));
    removeRowAction->setShortcut(QKeySequence(Qt::SHIFT + Qt::Key_Delete));
    removeRowAction->setShortcutContext(Qt::WindowShortcut);
    fillAction = addTableAction(tr("Fill values"), &DeviceTableView::fillValues);
    repeatAction = addTableAction(tr("Repeat values"), &DeviceTableView::repeatValues);
    undoAction = addTableAction(tr("Undo"), &DeviceTableView::makeUndo);
    undoAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    undoAction->setShortcutContext(Qt::WindowShortcut);
    redoAction = addTableAction(tr("Redo"), &DeviceTableView::makeRedo);
    redoAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Y));
    redoAction->setShortcutContext(Qt::WindowShortcut);
    clearAction = addTableAction(tr("Clear"), &DeviceTableView::clearSelected);
    hideColumnsAction = addTableAction(tr("Hide selected columns"), &DeviceTableView::hideSelectedCols);
    showColumnsAction = addTableAction(tr("Show all columns"), &DeviceTableView::showAllCols);
    moveUpAction = addTableAction(tr("Move up"), &DeviceTableView::moveUp);
    moveUpAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    moveUpAction->setShortcutContext(Qt::WidgetShortcut);
    moveDownAction = addTableAction(tr("Move down"), &DeviceTableView::moveDown);
    moveDownAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_W));
    moveDownAction->setShortcutContext(Qt::WidgetShortcut);
    templateAction = addTableAction(tr("Goto template"), &DeviceTableView::goToTemplate);
    templateAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_T));
    templateAction->setShortcutContext(Qt::WidgetShortcut);
    bindingAction = addTableAction(tr("Goto binding"), &DeviceTableView::goToBinding);
    bindingAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_T));
    bindingAction->setShortcutContext(Qt::WidgetShortcut);
    reorderAction = addTableAction(tr("Reorder dependencies"), &DeviceTableView::reorderDeps);

    // The context menu is the view's action list, in this order.
    addActions({selectAction, deselectAction, addRowAction, removeRowAction, clearAction, fillAction, repeatAction,
                separator(this), undoAction, redoAction, separator(this), moveUpAction, moveDownAction,
                reorderAction, separator(this), hideColumnsAction, showColumnsAction, templateAction,
                bindingAction});

    // The tool bar shares the menu's action objects, so enabling or disabling an action shows in
    // both. It stays hidden until updateActions finds that rows can be added or removed.
    toolBar = new QToolBar(tr("Table"), this);
    toolBar->addAction(addRowAction);
    toolBar->addAction(removeRowAction);
    toolBar->hide();

    // The signal is named through the base class because this class declares its own doubleClicked
    // signal, with three strings instead of an index.
    connect(this, &QAbstractItemView::doubleClicked, this, &DeviceTableView::doubleClickedIndex);
}

DeviceTableView::~DeviceTableView() = default;

// Creates and connects an action owned by the view, but does not put it in the context menu. A new
// command must also go into the addActions list.
QAction* DeviceTableView::addTableAction(const QString& text, void (DeviceTableView::*slot)())
{
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// The view does not take ownership of the delegate, so it must be kept alive elsewhere. A null
// delegate is passed on and nothing is connected.
void DeviceTableView::setTableDelegate(TableDelegate* delegate)
{
    setItemDelegate(delegate);
    if (!delegate)
        return;
    connect(delegate, &TableDelegate::goNextRow, this, &DeviceTableView::goToNextRow);
    connect(delegate, &TableDelegate::rightPressed, this, &DeviceTableView::goToRight);
}

// Call this again after setModel has installed another model, since both the model and the
// selection model are then different objects.
void DeviceTableView::connectUpdateActions()
{
    if (!model())
        return;
    // The unique connection type makes repeated calls harmless: updateActions still runs once per
    // signal.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &DeviceTableView::updateActions,
            Qt::UniqueConnection);
    connect(model(), &QAbstractItemModel::dataChanged, this, &DeviceTableView::updateActions,
            Qt::UniqueConnection);
}

void DeviceTableView::setModel(QAbstractItemModel* newModel)
{
    // Setting the same model again keeps the selection model, whose
    // connections must then stay.
    if (newModel == model())
        return;
    // With null receiver and slot, this drops the connections of every listener to this signal,
    // not only those of the view.
    if (selectionModel())
        disconnect(selectionModel(), &QItemSelectionModel::currentChanged, nullptr, nullptr);
    // The base class creates the new selection model and the new columns here, so hiding columns
    // and connecting currentChanged have to follow it.
    QTableView::setModel(newModel);
    hideSettingsColumns();
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &DeviceTableView::currentIndexChanged);
}

// Gives null when the model beneath the proxies is of another type, so callers test the result
// before using table features.
DeviceTableModel* DeviceTableView::sourceTableModel() const
{
    return qobject_cast<DeviceTableModel*>(innermostModel(model()));
}

// Either flag is enough, so a check box cell counts even without a text editor. An invalid index
// gives false, which lets paste skip gaps in the selection without a test of its own.
bool DeviceTableView::cellWritable(const QModelIndex& index) const
{
    return index.isValid() && (index.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
}

// ---- action states -----------------------------------------------------------

void DeviceTableView::updateActions()
{
    if (!model())
        return;
    // With no current cell the roles are asked with an invalid index, leaving it to the model
    // whether an empty table may grow.
    const QModelIndex current = currentIndex();
    const bool canAdd = model()->data(current, CanInsertRowsRole).toBool();
    const bool canRemove = model()->data(current, CanRemoveRowsRole).toBool();
    addRowAction->setEnabled(canAdd);
    removeRowAction->setEnabled(canRemove);
    toolBar->setVisible(canAdd || canRemove);
    // Only the current row counts here: in a table of five rows, row 4 disables moving down and
    // row 0 disables moving up. moveRows checks the ends of the whole selection itself.
    moveDownAction->setEnabled(current.row() < model()->rowCount() - 1);
    moveUpAction->setEnabled(current.row() > 0);
    // This only asks for more than one cell. Fill needs three selected rows and repeat needs two,
    // and both return without a change when there are fewer.
    const bool block = selectionModel() && selectionModel()->selectedIndexes().size() > 1;
    fillAction->setEnabled(block);
    repeatAction->setEnabled(block);
    undoAction->setEnabled(model()->data(current, CanUndoRole).toBool());
    redoAction->setEnabled(model()->data(current, CanRedoRole).toBool());
    // These two commands vanish from the menu rather than turn grey. The text length counts as
    // true when it is not zero.
    templateAction->setVisible(model()->data(current, HasOwnerTablesRole).toBool());
    bindingAction->setVisible(model()->data(current, BindingTextLengthRole).toBool());
}

void DeviceTableView::selectionChanged()
{
    // One selected cell with a check state is enough, since a cell without a check box returns an
    // invalid variant for that role. An empty selection disables both actions.
    bool checkable = false;
    if (model() && selectionModel()) {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        checkable = std::any_of(selected.begin(), selected.end(), [](const QModelIndex& index) {
            return index.data(Qt::CheckStateRole).isValid();
        });
    }
    selectAction->setEnabled(checkable);
    deselectAction->setEnabled(checkable);
}

// ---- rows ------------------------------------------------------------------------

void DeviceTableView::insertRow()
{
    if (!model())
        return;
    const QModelIndex current = selectionModel()->currentIndex();
    // A new row goes below the current one: with row 2 current the target is 3. Without a current
    // cell it is appended, so a table of five rows gets row 5.
    const int target = current.isValid() ? current.row() + 1 : model()->rowCount();
    if (!model()->insertRow(target, current.parent()))
        return;
    // Inserting below leaves the current row number as it was, so the sibling one row down is the
    // new row, in the column the user was in.
    const QModelIndex viewCurrent = currentIndex();
    QModelIndex next;
    if (viewCurrent.isValid() && model()->rowCount() > 1)
        next = viewCurrent.sibling(viewCurrent.row() + 1, viewCurrent.column());
    // This covers a table that had no current cell, or one whose current cell was lost during the
    // insertion.
    if (!next.isValid())
        next = model()->index(target, 0);
    setFocus();
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    // The explicit call keeps the action states right even when connectUpdateActions was not used.
    updateActions();
}

// The indexes are persistent so that they follow rows shifted by later removals or moves. Rows are
// told apart by number alone, which presumes that the selected cells share one parent.
QList<QPersistentModelIndex> DeviceTableView::selectedRowIndexes() const
{
    QList<QPersistentModelIndex> result;
    if (!selectionModel())
        return result;
    QSet<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (rows.contains(index.row()))
            continue;
        rows.insert(index.row());
        result.append(index);
    }
    return result;
}

void DeviceTableView::removeRow()
{
    if (!model())
        return;
    const QList<QPersistentModelIndex> selected = selectedRowIndexes();
    if (selected.isEmpty())
        return;
    QList<int> rows;
    for (const QPersistentModelIndex& index : selected)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    // Only the row-by-row removal sets these. After a block removal the choice of the next cell
    // rests on the current cell.
    bool removedFirst = false;
    bool removedLast = false;
    int column = 0;
    // The row numbers are distinct and sorted, so this holds only without gaps: 3, 4, 5 gives 5 -
    // 3 + 1 = 3 and one removal, while 3 and 5 gives 3 against 2 rows and goes row by row.
    if (rows.last() - rows.first() + 1 == rows.size()) {
        model()->removeRows(rows.first(), rows.size(), selected.first().parent());
    } else {
        for (int i = selected.size() - 1; i >= 0; --i) {
            const QPersistentModelIndex& index = selected.at(i);
            // Removing one row can invalidate a later entry, and the persistent indexes of those
            // that remain have already shifted to their new rows.
            if (!index.isValid())
                continue;
            // Position and column must be read before removeRow, because the index becomes invalid
            // with its row. Taking row 4 of 5 sets removedLast, and the cursor then goes to the
            // last remaining row.
            removedFirst = removedFirst || index.row() == 0;
            removedLast = removedLast || index.row() == model()->rowCount(index.parent()) - 1;
            column = index.column();
            model()->removeRow(index.row(), index.parent());
        }
    }
    const int remaining = model()->rowCount();
    if (remaining > 0) {
        const QModelIndex viewCurrent = currentIndex();
        QModelIndex next;
        if (removedFirst)
            next = model()->index(0, column);
        else if (removedLast)
            next = model()->index(remaining - 1, column);
        else if (remaining > 1 && viewCurrent.isValid())
            next = viewCurrent.sibling(viewCurrent.row() + 1, viewCurrent.column());
        // There is no sibling below the last row, so the cursor then stays on the current cell.
        if (!next.isValid())
            next = viewCurrent;
        if (next.isValid())
            setCurrentIndex(next);
    }
    updateActions();
}

void DeviceTableView::moveUp()
{
    moveRows(-1);
}

void DeviceTableView::moveDown()
{
    moveRows(1);
}

// Moves the selected rows one place by writing MoveRowRole with -1 or 1 to one cell of each row,
// then rebuilds the selection at the new places.
void DeviceTableView::moveRows(int direction)
{
    if (!model())
        return;
    // The list also serves fill and repeat, so entries left by an earlier command must go first.
    changes.clear();
    QList<QPersistentModelIndex> selected = selectedRowIndexes();
    if (selected.isEmpty())
        return;
    // Top to bottom, so that moving up goes first to last and down last to first.
    std::sort(selected.begin(), selected.end(),
              [](const QPersistentModelIndex& a, const QPersistentModelIndex& b) { return a.row() < b.row(); });
    for (const QPersistentModelIndex& index : selected)
        changes.append(TableChange{index.row(), index.column(), MoveRowRole, direction, false});
    // A selection that touches the edge is refused as a whole. With rows 0 and 3 selected, moving
    // up leaves row 3 in place too, which keeps the spacing between the rows.
    if (direction < 0 && selected.first().row() == 0)
        return;
    if (direction > 0 && selected.last().row() == model()->rowCount() - 1)
        return;
    // Moving rows 2 and 3 up must take 2 to 1 before 3 goes to 2, or row 3 would trade places with
    // a row still to be moved. Forcing is needed because read-only cells may sit in a movable row.
    applyChanges(direction < 0, true);

    selectionModel()->clearSelection();
    QList<QModelIndex> moved;
    for (const TableChange& change : qAsConst(changes)) {
        // The selection is rebuilt from row numbers, so it does not depend on how the model
        // announces a move. A done change from row 3 upwards selects row 2, and a refused one
        // selects row 3 again.
        const QModelIndex cell = model()->index(change.done ? change.row + direction : change.row, change.column);
        selectionModel()->select(cell, QItemSelectionModel::Select);
        moved.append(cell);
    }
    if (moved.isEmpty())
        return;
    // The view scrolls one row past the leading edge where there is one, so the place the next
    // step would reach is visible as well.
    QModelIndex target = direction < 0 ? moved.first() : moved.last();
    if (direction < 0 && target.row() > 0)
        target = target.sibling(target.row() - 1, target.column());
    else if (direction > 0 && target.row() < model()->rowCount() - 1)
        target = target.sibling(target.row() + 1, target.column());
    scrollTo(target, QAbstractItemView::EnsureVisible);
}

// ---- cell commands -------------------------------------------------------------------

void DeviceTableView::writeSelected(int role, const QVariant& value)
{
    if (!model())
        return;
    // The view's own list leaves out hidden cells, so commands built on this do not change columns
    // the user cannot see.
    const QModelIndexList selected = selectedIndexes();
    // A write may make a sorting proxy reorder its rows, and persistent indexes still point to the
    // intended cells afterwards.
    QList<QPersistentModelIndex> cells(selected.begin(), selected.end());
    model()->setData(QModelIndex(), true, BeginBulkChangeRole);
    for (const QPersistentModelIndex& cell : qAsConst(cells)) {
        // Check states skip the flag test and leave acceptance to the model, whereas other roles
        // reach only writable cells.
        if (role != Qt::CheckStateRole && !cellWritable(cell))
            continue;
        model()->setData(cell, value, role);
    }
    // This must follow every begin, so do not return between the two.
    model()->setData(QModelIndex(), true, EndBulkChangeRole);
}

void DeviceTableView::clearSelected()
{
    // The role itself is the command, so the value is left empty.
    writeSelected(ResetValueRole, QVariant());
}

void DeviceTableView::selectCheckboxes()
{
    writeSelected(Qt::CheckStateRole, int(Qt::Checked));
}

void DeviceTableView::unselectCheckboxes()
{
    writeSelected(Qt::CheckStateRole, int(Qt::Unchecked));
}

void DeviceTableView::makeUndo()
{
    if (!model())
        return;
    // The history lives behind the model and the invalid index addresses the table as a whole. The
    // action states are refreshed afterwards because the undo and redo answers may have changed.
    model()->setData(QModelIndex(), 1, UndoRole);
    updateActions();
}

void DeviceTableView::makeRedo()
{
    if (!model())
        return;
    model()->setData(QModelIndex(), 1, RedoRole);
    updateActions();
}

void DeviceTableView::reorderDeps()
{
    // Dependent tables are linked to the source table, so this goes past any proxy. Links without
    // a dependant are passed over.
    DeviceTableModel* source = sourceTableModel();
    if (!source)
        return;
    for (const TableLink* link : source->table.dependantLinks()) {
        if (link && link->dependant)
            link->dependant->reorderData();
    }
}

// ---- columns ---------------------------------------------------------------------------

void DeviceTableView::hideSelectedCols()
{
    if (!model())
        return;
    // The list is taken before the loop, so hiding does not disturb it, and hiding a column again
    // for its further cells has no effect.
    for (const QModelIndex& index : selectedIndexes())
        hideColumn(index.column());
}

void DeviceTableView::showAllCols()
{
    if (!model())
        return;
    for (int column = 0; column < model()->columnCount(); ++column)
        showColumn(column);
    // The loop also uncovered the fields that the table definition marks as hidden, so they have
    // to be hidden again.
    hideSettingsColumns();
}

void DeviceTableView::hideSettingsColumns()
{
    const DeviceTableModel* source = sourceTableModel();
    if (!source || !source->tableDefinition())
        return;
    const auto& fields = source->tableDefinition()->fields;
    for (int field = 0; field < fields.size(); ++field) {
        if (!fields.at(field).isHidden)
            continue;
        // A device parameter may hide columns from the model, so the
        // model's own position of the field is the column.
        const int column = source->visibleColumn(field);
        // A negative position means the field has no column. The number is used on the view
        // without mapping, so a proxy has to keep the source's column order.
        if (column >= 0)
            hideColumn(column);
    }
}

void DeviceTableView::saveHiddenColumns()
{
    if (!model())
        return;
    // The key is asked for the table as a whole. An empty key means that nothing is remembered,
    // and restoreHiddenColumns then leaves the columns alone too.
    const QString key = model()->data(QModelIndex(), LayoutKeyRole).toString();
    if (key.isEmpty())
        return;
    QList<int> hidden;
    for (int column = 0; column < model()->columnCount(); ++column) {
        if (isColumnHidden(column))
            hidden.append(column);
    }
    hiddenColumns.insert(key, hidden);
}

void DeviceTableView::restoreHiddenColumns()
{
    if (!model())
        return;
    const QString key = model()->data(QModelIndex(), LayoutKeyRole).toString();
    if (key.isEmpty())
        return;
    // A key not seen before gives an empty list, so every column is first shown. Each column is
    // set both ways because the header may still hide columns for the previous kind of table.
    const QList<int> hidden = hiddenColumns[key];
    for (int column = 0; column < model()->columnCount(); ++column)
        setColumnHidden(column, hidden.contains(column));
    hideSettingsColumns();
}

void DeviceTableView::resizeColumnsToContentsExt()
{
    if (!model())
        return;
    resizeColumnsToContents();
    for (int column = 0; column < model()->columnCount(); ++column) {
        // A hidden column reports width 0. Setting 50 does not reveal it, but becomes its width
        // once it is shown.
        if (columnWidth(column) < 1)
            setColumnWidth(column, 50);
    }
}

void DeviceTableView::reset()
{
    // Keeps the current cell and scroll position over the model's frequent resets.
    resizeColumnsToContentsExt();
}

// ---- navigation -----------------------------------------------------------------------------

void DeviceTableView::goToNextRow()
{
    // moveCursor only works out the target and passes over hidden rows. The cursor moves with
    // setCurrentIndex.
    const QModelIndex next = moveCursor(QAbstractItemView::MoveDown, Qt::NoModifier);
    if (next.isValid())
        setCurrentIndex(next);
}

void DeviceTableView::goToRight()
{
    const QModelIndex next = moveCursor(QAbstractItemView::MoveRight, Qt::NoModifier);
    if (next.isValid())
        setCurrentIndex(next);
}

void DeviceTableView::goToTemplate()
{
    if (!model())
        return;
    const QVariantMap target = model()->data(currentIndex(), TemplateLocationRole).toMap();
    // The key's presence is tested here, so an empty node text is still sent on, whereas
    // goToBinding requires a text that is not empty.
    if (!target.contains(QStringLiteral("node")))
        return;
    const Location location(target);
    emit highlight(location.node, location.object, location.param);
}

void DeviceTableView::goToBinding()
{
    if (!model())
        return;
    const Location location(model()->data(currentIndex(), BindingLocationRole).toMap());
    if (location.node.isEmpty())
        return;
    emit highlight(location.node, location.object, location.param);
}

void DeviceTableView::doubleClickedIndex(const QModelIndex& index)
{
    if (!model())
        return;
    const Location location(model()->data(index, RowLocationRole).toMap());
    // This is sent even when the row has no location, so receivers must cope with three empty
    // strings.
    emit doubleClicked(location.node, location.object, location.param);
}

void DeviceTableView::currentIndexChanged(const QModelIndex& index)
{
    if (!model())
        return;
    // A cell without a description sends an empty text, which replaces that of the previous cell.
    emit setTableParamInfo(model()->data(index, CellDescriptionRole).toString());
    selectionChanged();
}

// ---- mouse and keys ----------------------------------------------------------------------------

void DeviceTableView::mouseReleaseEvent(QMouseEvent* event)
{
    // A click can change the selection without moving the current cell, in which case
    // currentIndexChanged does not run and the check box actions are refreshed only here.
    selectionChanged();
    QTableView::mouseReleaseEvent(event);
}

void DeviceTableView::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (ctrl || shift) {
            // The plain widget handler ignores the key, so it can reach the parent instead of
            // stepping through cells as an unmodified Tab does.
            QWidget::keyPressEvent(event);
            return;
        }
        break;
    case Qt::Key_C:
        if (ctrl) {
            copySelection(shift);
            return;
        }
        break;
    case Qt::Key_V:
        if (ctrl && !shift) {
            pasteClipboard();
            return;
        }
        break;
    case Qt::Key_Insert:
        // Ctrl+Insert copies and Shift+Insert pastes. Insert alone is the shortcut of the Add
        // action.
        if (ctrl && !shift) {
            copySelection(false);
            return;
        }
        if (shift && !ctrl) {
            pasteClipboard();
            return;
        }
        break;
    case Qt::Key_Space: {
        if (ctrl && shift)
            break;
        const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
        if (selected.isEmpty())
            break;
        // The first selected cell decides for the whole selection: a nonzero state, partly checked
        // included, clears them all, while zero or no state checks them all.
        if (selected.first().data(Qt::CheckStateRole).toBool())
            unselectCheckboxes();
        else
            selectCheckboxes();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter opens the editor only while the view is idle. In another state, such as editing,
        // the base class gets the key.
        if (state() == QAbstractItemView::NoState) {
            if (currentIndex().isValid())
                edit(currentIndex());
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}
