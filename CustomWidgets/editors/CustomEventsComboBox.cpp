/*
 * Turns keys, focus loss and index changes into signals, and moves the popup after Qt has opened
 * it. itemMouseClicked and indexChange share itemClickedByMouse: once it is set, index changes no
 * longer emit returnPressed. The popup width helper is separate and works on any combo box.
 */
#include "CustomEventsComboBox.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

CustomEventsComboBox::CustomEventsComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

void CustomEventsComboBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        emit returnPressed();
    else if (key == Qt::Key_Right)
        emit rightPressed();
    QComboBox::keyPressEvent(event);
}

void CustomEventsComboBox::focusOutEvent(QFocusEvent*)
{
    emit focusLost();
}

void CustomEventsComboBox::showPopup()
{
    QComboBox::showPopup();
    QAbstractItemView* v = view();
    QWidget* popup = v ? v->window() : nullptr;
    if (!popup)
        return;
    // Qt has already placed and shown the popup, so it is hidden until its new geometry is set.
    popup->hide();

    QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect();

    QRect p = popup->geometry();
    p.moveTopLeft(mapToGlobal(QPoint(0, height())));
    if (!avail.isNull()) {
        if (p.right() > avail.right())
            p.moveRight(avail.right() - 1);
        // With no room below, the popup moves above the box.
        if (p.bottom() > avail.bottom())
            p.moveTop(mapToGlobal(QPoint(0, 0)).y() - p.height());
        // Left and top are checked last, so a popup larger than the screen keeps its top left
        // corner visible.
        if (p.left() < avail.left())
            p.moveLeft(avail.left());
        if (p.top() < avail.top())
            p.moveTop(avail.top());
    }
    popup->setGeometry(p);
    popup->show();
}

// The first match wins; an unknown text leaves the selection as it is.
void CustomEventsComboBox::setCurrentItem(const QString& item)
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i) == item) {
            setCurrentIndex(i);
            return;
        }
    }
}

void CustomEventsComboBox::itemMouseClicked()
{
    itemClickedByMouse = true;
}

void CustomEventsComboBox::indexChange()
{
    if (!itemClickedByMouse)
        emit returnPressed();
}

void fitComboPopupWidth(QComboBox* combo, int width)
{
    if (!combo)
        return;
    if (width == -1) {
        width = combo->width();
        if (combo->count() > 0) {
            const QFontMetrics fm(combo->font());
            int widest = 0;
            for (int i = 0; i < combo->count(); ++i)
                widest = qMax(widest, fm.horizontalAdvance(combo->itemText(i)));
            // A box 80 wide with a widest text of 100 gives 130; with a widest text of 40 it stays
            // at 80.
            width = qMax(width, widest + 30);
        }
    }
    combo->view(); // creates the popup container when there is none yet
    // The search is recursive and also finds the item view, which is itself a QFrame.
    const auto frames = combo->findChildren<QFrame*>();
    for (QFrame* f : frames)
        f->setFixedWidth(width);
}
