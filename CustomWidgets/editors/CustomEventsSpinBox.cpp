/*
 * Emits a signal for the navigation and confirm keys first, then passes every key it receives on
 * to QSpinBox for normal handling.
 */
#include "CustomEventsSpinBox.h"

#include <QKeyEvent>

CustomEventsSpinBox::CustomEventsSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
}

void CustomEventsSpinBox::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Tab:
        emit rightPressed();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit returnPressed();
        break;
    default:
        break;
    }
    QSpinBox::keyPressEvent(e);
}
