/*
 * Works out the path of a wire around the elements' scene rectangles and draws the rubber band
 * with the same routing.
 */
#include "PLCGraphical/PLCGraphicalEditor.h"

#include "PLCGraphical/ConnectionRouting.h"

#include <QDebug>
#include <QGraphicsPathItem>
#include <QLineF>
#include <QPainterPath>

namespace PLCGraphical {

QPainterPath PLCGraphicalEditor::routeConnection(const QPointF& start, const QPointF& end) const
{
    // Short wires need no obstacles at all.
    if (QLineF(start, end).length() < routing::shortestRoute)
        return routing::pathFromPoints(routing::route({}, start, end));

    QVector<QRectF> rects;
    rects.reserve(elements.size());
    // The two elements being joined are in the list as well, so the route gets their rectangles
    // too.
    for (const PLCGraphicalElement* element : elements)
        if (element)
            rects.append(element->mapRectToScene(element->boundingRect()));
    return routing::pathFromPoints(routing::route(rects, start, end));
}

void PLCGraphicalEditor::updateTempPath(const QPointF& scenePos)
{
    // Callers need no check of their own; outside a drawing nothing happens.
    if (!drawingConnection || !tempPath || !connectionStart)
        return;
    tempPath->setPath(routeConnection(connectionStart->outputPortPos(connectionStartPort), scenePos));
    tempPath->setZValue(1000);
    qDebug() << "[GFX] tempPath updated to" << scenePos;
}

} // namespace PLCGraphical
