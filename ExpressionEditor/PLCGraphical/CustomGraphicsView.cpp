#include "PLCGraphical/CustomGraphicsView.h"

#include <QMouseEvent>

namespace PLCGraphical {

CustomGraphicsView::CustomGraphicsView(QWidget* parent)
    : QGraphicsView(parent)
{
}

// The signals go out before QGraphicsView's own handling, so the editor sees
// a click before the scene changes the selection or starts a drag.

void CustomGraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (scene()) {
        const QPointF p = mapToScene(event->pos());
        emit sceneMouseMoved(p);
        emit sceneClicked(p);
    }
    QGraphicsView::mousePressEvent(event);
}

void CustomGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
}

void CustomGraphicsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    if (scene()) {
        const QPointF p = mapToScene(event->pos());
        emit sceneMouseMoved(p);
        emit sceneClicked(p);
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void CustomGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (scene())
        emit sceneMouseMoved(mapToScene(event->pos()));
    QGraphicsView::mouseMoveEvent(event);
}

} // namespace PLCGraphical
