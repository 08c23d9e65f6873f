#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

// Moves the pointer over a widget so that it receives the move. The QWidget
// overload of QTest::mouseMove only sets the cursor, and a move to the point
// the pointer already is at is dropped, so this steps off it first and goes
// through the window.
inline void moveOver(QWidget* widget, const QPoint& pos)
{
    QWidget* top = widget->window();
    const QPoint target = widget->mapTo(top, pos);
    QTest::mouseMove(top->windowHandle(), target + QPoint(1, 1));
    QTest::mouseMove(top->windowHandle(), target);
}
