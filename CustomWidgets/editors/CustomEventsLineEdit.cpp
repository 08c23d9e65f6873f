/*
 * Handles keys at two levels: event catches Tab, and keyPressEvent sees the other keys before
 * QLineEdit edits the text. Keys that are reported as signals stop here.
 */
#include "CustomEventsLineEdit.h"

#include <QKeyEvent>
#include <QToolTip>

CustomEventsLineEdit::CustomEventsLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

bool CustomEventsLineEdit::event(QEvent* e)
{
    // Tab would move the focus on before keyPressEvent sees it.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        e->accept();
        emit rightPressed();
        return true;
    }
    return QLineEdit::event(e);
}

void CustomEventsLineEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    QLineEdit::mouseDoubleClickEvent(e);
    emit dblClick();
}

void CustomEventsLineEdit::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    // Elsewhere in the text, Right just moves the cursor; in an empty text it is reported at once.
    if (key == Qt::Key_Right && cursorPosition() == text().length()) {
        emit rightPressed();
        e->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        emit returnPressed();
        e->accept();
        return;
    }
    if (key == Qt::Key_Escape && clearOnEscape)
        clear();

    // Taken after a possible clear, so the comparison covers only what the base class does.
    const QString before = text();
    QLineEdit::keyPressEvent(e);
    // Keys that produce no text, such as the arrows, never bring up the hint.
    if (!invalidInputHint.isEmpty() && !e->text().isEmpty() && text() == before)
        QToolTip::showText(mapToGlobal(QPoint(0, 0)), invalidInputHint, this);
}
