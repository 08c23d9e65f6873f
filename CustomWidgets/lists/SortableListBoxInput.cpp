/*
 * Shows a list whose rows can be checked, selected and moved while each item carries its original
 * index in Qt::UserRole. The getters go through itemsByIndex, so their results stay aligned with
 * the input list after any reordering. Clicks and key presses end in checkedChanged and
 * selectionChanged, while arrow steps go to moveUp or moveDown and finish in finishMove. Rows may
 * display titles, and valueOf turns them back into values before anything is reported. Items have
 * to be set before setCheckedItems, which works on existing rows.
 */
#include "SortableListBoxInput.h"

#include "ListWidgetMulti.h"
#include "UpDownInput.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Moves by more than one row stop this close to either end of the list.
constexpr int edgeRows = 10;
}

SortableListBoxInput::SortableListBoxInput(bool sortable, bool checkable, QWidget* parent)
    : QWidget(parent)
    , sortable(sortable)
    , checkable(checkable)
{
    list = new ListWidgetMulti(this);
    // qOverload<> picks the slot without arguments, since a signal of the same name takes a
    // QVariant.
    connect(list, &ListWidgetMulti::checkedChangedMulti, this,
        qOverload<>(&SortableListBoxInput::checkedChanged));
    list->installEventFilter(this);

    QVBoxLayout* columnLayout = nullptr;
    if (sortable) {
        updownColumn = new QWidget(this);
        updownColumn->setFixedWidth(20);
        // The arrows get no layout inside their column, which leaves syncUpdownPosition free to
        // place them.
        updown = new UpDownInput(updownColumn);
        updown->installEventFilter(this);
        columnLayout = new QVBoxLayout;
        columnLayout->addWidget(updownColumn, 1);
        connect(updown, &UpDownInput::clickedUp, this, &SortableListBoxInput::moveUp);
        connect(updown, &UpDownInput::clickedDown, this, &SortableListBoxInput::moveDown);
        connect(updown, &UpDownInput::needSync, this, &SortableListBoxInput::needSyncUpDown);
        // Scrolling shifts the current item's rectangle, so the arrows have to follow.
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SortableListBoxInput::syncUpdownPosition);
    }

    connect(list, &QListWidget::itemClicked, this, &SortableListBoxInput::clickedOnListOfFields);
    connect(list, &QListWidget::itemDoubleClicked, this, &SortableListBoxInput::DblClickedOnListOfFields);
    connect(list, &ListWidgetMulti::selectionChangedMulti, this, &SortableListBoxInput::selectionChanged);
    // In this mode a plain click toggles an item; clickedOnListOfFields then narrows the selection
    // to it.
    list->setSelectionMode(QAbstractItemView::MultiSelection);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list);
    if (columnLayout)
        layout->addLayout(columnLayout);
}

bool SortableListBoxInput::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

int SortableListBoxInput::itemIndex(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toInt();
}

QString SortableListBoxInput::valueOf(const QListWidgetItem* item) const
{
    const QString text = item->text();
    // Text that is not a known title is taken as the value itself.
    return valuesByTitle.value(text, text);
}

QListWidgetItem* SortableListBoxInput::newItem(const QString& text, int index) const
{
    auto* it = new QListWidgetItem(text);
    it->setData(Qt::UserRole, index);
    // Setting a state creates the check-state data that makes the item checkable; without it,
    // setCheckedItems skips the row.
    if (checkable)
        it->setCheckState(Qt::Unchecked);
    return it;
}

QVector<QListWidgetItem*> SortableListBoxInput::itemsByIndex() const
{
    // Each item goes into the slot of its stored index, so rows holding indexes 2, 0, 1 come back
    // as the items from rows 1, 2, 0. Slots left empty by a missing index are dropped.
    QVector<QListWidgetItem*> result(list->count(), nullptr);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* it = list->item(row);
        const int idx = itemIndex(it);
        if (idx >= 0 && idx < result.size())
            result[idx] = it;
    }
    result.removeAll(nullptr);
    return result;
}

void SortableListBoxInput::clear()
{
    list->clear();
    // The old anchor row means nothing in an emptied list, and -1 disables Shift ranges until the
    // next click.
    anchorRow = -1;
}

void SortableListBoxInput::setItems(const QVariant& v)
{
    // An invalid variant leaves the list alone, whereas a valid empty one clears it.
    if (!v.isValid())
        return;
    const QListWidgetItem* cur = list->currentItem();
    // The index is read before clear() deletes the items. The position is remembered, not the
    // text, so a different value at the same index becomes current.
    const int remembered = cur ? itemIndex(cur) : -1;
    list->clear();

    const QVariantList elements = v.toList();
    for (int i = 0; i < elements.size(); ++i)
        list->addItem(newItem(elements.at(i).toString(), i));
    applyTitles();

    anchorRow = -1;
    list->clearSelection();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* it = list->item(row);
        // If nothing was current, remembered is -1 and matches no row, because new indexes start
        // at 0.
        if (itemIndex(it) != remembered)
            continue;
        // NoUpdate changes the current item without touching the selection, which is then set
        // explicitly.
        list->setCurrentItem(it, QItemSelectionModel::NoUpdate);
        list->scrollToItem(it);
        it->setSelected(true);
        break;
    }
}

void SortableListBoxInput::setItems(const QStringList& v)
{
    setItems(QVariant(v));
}

void SortableListBoxInput::applyTitles()
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* it = list->item(row);
        const auto found = titles.constFind(it->text());
        if (found != titles.constEnd())
            it->setText(found.value());
    }
}

void SortableListBoxInput::setTitles(const QHash<QString, QString>& t)
{
    titles = t;
    // Earlier entries stay in the reverse map, so rows still showing a title from a previous call
    // can be resolved to their values.
    for (auto it = titles.constBegin(); it != titles.constEnd(); ++it)
        valuesByTitle.insert(it.value(), it.key());
    applyTitles();
}

void SortableListBoxInput::setCheckedItems(const QStringList& values)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* it = list->item(row);
        if (!it->data(Qt::CheckStateRole).isValid())
            continue;
        // The comparison uses the value behind the row, so callers pass values even when titles
        // are displayed.
        it->setCheckState(values.contains(valueOf(it)) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList SortableListBoxInput::checkedItems() const
{
    QStringList result;
    for (const QListWidgetItem* it : itemsByIndex()) {
        if (it->checkState() == Qt::Checked)
            result << valueOf(it);
    }
    return result;
}

QVariant SortableListBoxInput::checkStates() const
{
    QVariantList result;
    for (const QListWidgetItem* it : itemsByIndex())
        result << (it->checkState() == Qt::Checked);
    return result;
}

QVariant SortableListBoxInput::selectionStates() const
{
    QVariantList result;
    for (const QListWidgetItem* it : itemsByIndex())
        result << it->isSelected();
    return result;
}

QVariant SortableListBoxInput::order() const
{
    QVariantList result;
    // The position in the result is the item's index and the number is its present row. For rows
    // holding indexes 2, 0, 1 the result is 1, 2, 0.
    for (QListWidgetItem* it : itemsByIndex())
        result << list->row(it);
    return result;
}

QVariant SortableListBoxInput::items() const
{
    QVariantList result;
    for (const QListWidgetItem* it : itemsByIndex())
        result << valueOf(it);
    return result;
}

QString SortableListBoxInput::currentValue() const
{
    const QListWidgetItem* cur = list->currentItem();
    return cur ? valueOf(cur) : QString();
}

void SortableListBoxInput::insertValue(const QString& text, bool replaceCurrent, bool makeCurrent)
{
    if (!replaceCurrent) {
        // The current count serves as the next index, continuing the sequence started by setItems.
        list->addItem(newItem(text, list->count()));
        if (makeCurrent)
            list->setCurrentRow(list->count() - 1);
    } else if (QListWidgetItem* cur = list->currentItem()) {
        // Replacing the text keeps the item's index and check state. With no current item nothing
        // is replaced, yet both signals below still go out.
        cur->setText(text);
    }
    emit itemsChanged(items());
    emit valueChanged(0);
}

void SortableListBoxInput::clickedOnListOfFields(QListWidgetItem* item)
{
    syncUpdownPosition();
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    if (mods == Qt::ControlModifier) {
        // the list's own click handling already toggled the item
    } else if (mods == Qt::ShiftModifier) {
        // The range runs from the previous click to this one in either direction and adds to the
        // selection: anchor 5 and a click on row 2 select rows 2 to 5.
        if (anchorRow >= 0) {
            const int row = list->row(item);
            const int from = qMin(anchorRow, row);
            const int to = qMin(qMax(anchorRow, row), list->count() - 1);
            for (int r = from; r <= to; ++r)
                list->item(r)->setSelected(true);
        }
    } else {
        list->clearSelection();
        item->setSelected(true);
    }
    // The click may have landed on a check box, so the states are reported as well.
    if (checkable)
        checkedChanged();
    selectionChanged();
    // Stored last, because the Shift branch needs the previous anchor.
    anchorRow = list->row(item);
}

void SortableListBoxInput::DblClickedOnListOfFields(QListWidgetItem* item)
{
    emit itemDoubleClicked(itemIndex(item));
}

void SortableListBoxInput::currentRowChangedList(int index)
{
    anchorRow = index;
}

void SortableListBoxInput::checkedChanged()
{
    emit checkedChanged(checkStates());
    emit valueChanged(3);
    emit valueChanged(6);
}

void SortableListBoxInput::selectionChanged()
{
    emit currentTextChanged(currentValue());
    emit selectedChanged(selectionStates());
    emit valueChanged(4);
    emit valueChanged(7);
}

void SortableListBoxInput::needSyncUpDown()
{
}

void SortableListBoxInput::syncUpdownPosition()
{
    // Arrows held down must not slide from under the mouse, and during a move the rows are in an
    // intermediate state.
    if (!sortable || moving || !updown || updown->isPressed())
        return;
    QListWidgetItem* cur = list->currentItem();
    if (!cur)
        return;
    const QPoint centre = list->visualItemRect(cur).center();
    // The list viewport and the arrow column are different widgets, so the point passes through
    // global coordinates.
    const QPoint mapped = updownColumn->mapFromGlobal(list->viewport()->mapToGlobal(centre));
    const int y = mapped.y() - updown->height() / 2;
    const int limit = list->height() - updown->height();
    // With a list 100 high and arrows 30 high, the top is kept between 0 and 70: a centre at 95
    // gives 80, cut to 70, and a centre at 5 gives -10, raised to 0.
    updown->move(0, y > limit ? limit : qMax(0, y));
    updown->stopSyncTimer();
    updown->show();
}

void SortableListBoxInput::finishMove(int scrollRow, QListWidgetItem* current)
{
    // Taking an item out loses the current item; the arrows stay with it.
    if (current)
        list->setCurrentItem(current, QItemSelectionModel::NoUpdate);
    if (scrollRow >= 0 && scrollRow < list->count())
        list->scrollToItem(list->item(scrollRow));
    // Cleared before the signals, so a handler can already reposition the arrows.
    moving = false;
    emit orderChanged(order());
    emit valueChanged(5);
}

void SortableListBoxInput::moveUp(int value)
{
    const int count = list->count();
    int step = value;
    for (int r = 0; r < qMin(edgeRows, count); ++r) {
        // A long step could leave rows near the top without a target while others jump, so one
        // selected row there reduces the step to 1.
        if (list->item(r)->isSelected()) {
            step = 1;
            break;
        }
    }
    step = qMax(step, 1);
    QListWidgetItem* current = list->currentItem();
    // Follows the current item when it is part of the moved selection; -1 tells finishMove not to
    // scroll.
    const int scrollRow = current && current->isSelected() ? qMax(0, list->currentRow() - step) : -1;

    moving = true;
    // Going downwards through the rows keeps the selected ones in order. With A B C D, C and D
    // selected and step 1, the list becomes A C B D and then A C D B. A selected row is never
    // moved onto another selected row, so blocks stop at the top edge.
    for (int j = step; j < count; ++j) {
        const int n = j - step;
        if (!list->item(n)->isSelected() && list->item(j)->isSelected()) {
            QListWidgetItem* it = list->takeItem(j);
            list->insertItem(n, it);
            // Taking the item out drops its selection, which later steps and repeats depend on.
            it->setSelected(true);
        }
    }
    finishMove(scrollRow, current);
}

void SortableListBoxInput::moveDown(int value)
{
    const int count = list->count();
    int step = value;
    for (int r = qMax(0, count - edgeRows); r < count; ++r) {
        if (list->item(r)->isSelected()) {
            step = 1;
            break;
        }
    }
    step = qMax(step, 1);
    QListWidgetItem* current = list->currentItem();
    const int scrollRow = current && current->isSelected() ? qMin(count - 1, list->currentRow() + step) : -1;

    moving = true;
    // Runs from the bottom, mirroring moveUp, and starts at the last row whose target is still in
    // the list. With A B C D, A and B selected and step 1, the list becomes A C B D and then C A B
    // D.
    for (int n = count - step - 1; n >= 0; --n) {
        const int j = n + step;
        if (!list->item(j)->isSelected() && list->item(n)->isSelected()) {
            QListWidgetItem* it = list->takeItem(n);
            // After the removal the rows below have shifted up by one, so inserting at j puts the
            // item exactly step rows lower.
            list->insertItem(j, it);
            it->setSelected(true);
        }
    }
    finishMove(scrollRow, current);
}
