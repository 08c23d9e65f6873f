/*
 * Emits the key signals before the base class handles the key, so a directly connected slot runs
 * before Return commits the typed text.
 */
#include "CustomEventsDoubleSpinBox.h"

#include <QKeyEvent>

CustomEventsDoubleSpinBox::CustomEventsDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
}

void CustomEventsDoubleSpinBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
        emit rightPressed();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit returnPressed();
        break;
    default:
        break;
    }
    QDoubleSpinBox::keyPressEvent(event);
}
