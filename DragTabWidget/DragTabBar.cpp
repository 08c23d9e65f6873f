/*
 * Turns a left-button press on a tab into a drag once the pointer leaves the bar, with a small
 * preview window following the cursor. The press marks the tab through its tab data, the move
 * handler starts and reports the drag, and the release handler signals where it ended before all
 * drag state is cleared. Until a drag starts, QTabBar's own tab moving stays in charge. Painting
 * adds a drop marker placed by dropIndex.
 */
#include "DragTabBar.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace {
const QPoint previewOffset(20, 5);
}

DragTabBar::DragTabBar(QWidget* owner)
    : QTabBar(owner)
    , previewOwner(std::make_unique<QWidget>())
{
    // The preview has no parent, so it can be a window of its own outside the bar; the unique_ptr
    // deletes it together with its child bar.
    dragPreview = previewOwner.get();
    dragPreview->setStyleSheet(QStringLiteral("background:rgba(255,255,255,10);"));
    auto* layout = new QHBoxLayout(dragPreview);
    previewBar = new QTabBar(dragPreview);
    previewBar->addTab(QString());
    layout->addWidget(previewBar);
    dragPreview->setAttribute(Qt::WA_TranslucentBackground);
    dragPreview->setWindowFlags(Qt::FramelessWindowHint);

    setMovable(true);
    setDrawBase(false);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

DragTabBar::~DragTabBar()
{
    // Override cursors are stacked for the whole application, so a bar destroyed during a drag
    // must remove its own.
    if (overrideCursorSet)
        QApplication::restoreOverrideCursor();
}

// Finds the tab by its mark and not by a stored index, since tab data moves along when QTabBar
// reorders the tabs. Gives -1 if the press hit no tab.
int DragTabBar::draggedTabIndex() const
{
    for (int i = 0; i < count(); ++i) {
        if (tabData(i).toInt() > 0)
            return i;
    }
    return -1;
}

void DragTabBar::clearTabMarks()
{
    for (int i = 0; i < count(); ++i)
        setTabData(i, 0);
}

void DragTabBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        dragging = false;
        pressPos = e->pos();
        pressed = true;
        pressTime = QDateTime::currentMSecsSinceEpoch();
        // Old marks go first, so at most one tab is marked.
        clearTabMarks();
        const int tab = tabAt(e->pos());
        if (tab >= 0)
            setTabData(tab, 1);
    }
    QTabBar::mousePressEvent(e);
}

void DragTabBar::mouseMoveEvent(QMouseEvent* e)
{
    dropIndex = -1;
    // Inside the bar a move is left to QTabBar; the drag needs the pointer outside, the minimum
    // distance and the minimum time since the press.
    if (pressed && !dragging && !rect().contains(e->pos())) {
        const bool farEnough = (e->pos() - pressPos).manhattanLength() >= QApplication::startDragDistance();
        const bool longEnough = QDateTime::currentMSecsSinceEpoch() - pressTime >= QApplication::startDragTime();
        if (farEnough && longEnough) {
            dragging = true;
            dragPreview->show();
            previewBar->setTabText(0, tabText(draggedTabIndex()));
            if (!overrideCursorSet) {
                QApplication::setOverrideCursor(Qt::ClosedHandCursor);
                overrideCursorSet = true;
            }
            // End QTabBar's own tab move before the drag takes over.
            QMouseEvent release(QEvent::MouseButtonRelease, e->pos(), Qt::LeftButton, Qt::NoButton, e->modifiers());
            // Calls the base handler directly, because this class's own release handler would end
            // the drag just started.
            QTabBar::mouseReleaseEvent(&release);
        }
    }
    if (dragging) {
        dragPreview->move(QCursor::pos() - previewOffset);
        emit mouseDragMove(QCursor::pos());
        return;
    }
    QTabBar::mouseMoveEvent(e);
}

void DragTabBar::mouseReleaseEvent(QMouseEvent* e)
{
    // Only the cursor this bar set is restored; someone else's busy cursor stays.
    if (overrideCursorSet) {
        QApplication::restoreOverrideCursor();
        overrideCursorSet = false;
    }
    if (e->button() == Qt::LeftButton && dragging) {
        // Read before clearTabMarks() below, which wipes the mark it depends on.
        const int from = draggedTabIndex();
        const int target = tabAt(e->pos());
        // A release over no tab reports the global position; one over another tab asks for a move,
        // and one over the same tab changes nothing.
        if (target < 0)
            emit mouseReleased(from, mapToGlobal(e->pos()));
        else if (target == from)
            dropIndex = -1;
        else
            emit tabMoveRequested(from, target, nullptr);
    }
    clearTabMarks();
    pressed = false;
    dragging = false;
    dragPreview->hide();
    QTabBar::mouseReleaseEvent(e);
}

QRect DragTabBar::dropMarkerRect() const
{
    if (dropIndex == -1)
        return QRect();
    // -1 means no marker, -2 the end of the bar, and other values the tab the marker stands
    // before. With tabs 60 and 80 wide, index 1 gives x = 60 - 10 = 50, so the 20-pixel marker is
    // centred on the boundary; the end gives 140 - 10 - 5 = 125.
    const int n = dropIndex == -2 ? count() : qMin(dropIndex, count());
    int x = 0;
    for (int i = 0; i < n; ++i)
        x += tabRect(i).width();
    x -= x <= 0 ? 4 : 10;
    if (n == count())
        x -= 5;
    QRect r(0, 0, 20, 9);
    r.moveBottomLeft(QPoint(x, rect().bottom() + 2));
    return r;
}

void DragTabBar::paintEvent(QPaintEvent* e)
{
    // The tabs are painted first so that the marker lies on top of them.
    QTabBar::paintEvent(e);
    const QRect marker = dropMarkerRect();
    if (marker.isNull())
        return;
    QStyleOption opt;
    opt.initFrom(this);
    opt.rect = marker;
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_IndicatorSpinUp, &opt, &painter, this);
}
