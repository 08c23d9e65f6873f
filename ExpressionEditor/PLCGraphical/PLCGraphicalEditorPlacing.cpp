// Placing elements and the steps of drawing a wire with the mouse.

#include "PLCGraphical/PLCGraphicalEditor.h"

#include "PLCGraphical/ConnectionRouting.h"
#include "PLCGraphical/CustomGraphicsView.h"
#include "PLCGraphical/FBDLogicGate.h"
#include "PLCGraphical/LADElements.h"
#include "PLCGraphical/PLCConnection.h"

#include <QApplication>
#include <QBrush>
#include <QDebug>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QLineF>
#include <QPainterPath>
#include <QPen>

namespace PLCGraphical {

namespace {

// A port counts as hit only when strictly closer than this to the click.
constexpr double portCaptureRadius = 12.0;

QPen rubberBandPen()
{
    return QPen(QBrush(Qt::blue, Qt::SolidPattern), 2.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
}

// Junction dots take their colour from the first wire of a group, so a change here shows in them
// too.
QPen wirePen()
{
    return QPen(QBrush(Qt::darkGreen, Qt::SolidPattern), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The element for a placement request, or null when the request has none.
PLCGraphicalElement* newElement(int type, int contactType, int coilType, int gateType, int wiringKind)
{
    // The result belongs to no scene yet; the caller has to add it to one or delete it.
    switch (type) {
    case PLCGraphicalElement::Contact: {
        auto* contact = new LADContactAdvanced(contactType);
        contact->variableName = QStringLiteral("INPUT");
        return contact;
    }
    case PLCGraphicalElement::Coil: {
        auto* coil = new LADCoilAdvanced(coilType);
        coil->variableName = QStringLiteral("OUTPUT");
        return coil;
    }
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        // Every function-block request places the one gate class.
        return new FBDLogicGate(gateType);
    case PLCGraphicalElement::LadderWiring:
        switch (wiringKind) {
        case 2:
            return new LADVerticalLine;
        case 3:
            return new LADParallelBranch;
        case 4:
            return new LADPowerRail(0);
        case 5:
            return new LADPowerRail(1);
        // Wiring kind 0, which addElement sets, ends here and gives a horizontal line.
        default:
            return new LADHorizontalLine;
        }
    default:
        return nullptr;
    }
}

} // namespace

// Places one element at the middle of the visible area through the same path as a click. The view
// must exist. The placing state is switched off again afterwards, so the next click is not taken
// as a placement.
void PLCGraphicalEditor::addElement(PLCGraphicalElement::ElementType type)
{
    placingElement = true;
    pendingElementType = type;
    currentWiringKind = 0;

    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    createElementAt(centre);

    placingElement = false;
    currentWiringKind = 0;
}

// Without a scene, or for a type newElement does not know, nothing is added and no signal is sent.
void PLCGraphicalEditor::createElementAt(const QPointF& scenePos)
{
    if (!scene)
        return;
    PLCGraphicalElement* element =
        newElement(pendingElementType, currentContactType, currentCoilType, currentGateType, currentWiringKind);
    if (!element)
        return;

    element->setPos(scenePos);
    element->setFlag(QGraphicsItem::ItemIsMovable);
    element->setFlag(QGraphicsItem::ItemIsSelectable);
    scene->addItem(element);
    // The position in this list is the element's place in the generated code, so the order of
    // creation matters.
    elements.append(element);
    emit programChanged();
}

// Placing takes precedence over connecting. In connection mode the first click must hit an output
// port and the second an input port; outside both modes a click does nothing here.
void PLCGraphicalEditor::onSceneClicked(QPointF scenePos)
{
    qDebug() << "[GFX] click" << scenePos << "connMode" << connectionMode << "drawing" << drawingConnection;
    if (!scene)
        return;

    if (placingElement) {
        const QList<QGraphicsItem*> under = scene->items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder);
        for (QGraphicsItem* item : under) {
            auto* element = dynamic_cast<PLCGraphicalElement*>(item);
            // Fixed elements such as the default rails are passed over, so a new element can be
            // placed on top of them.
            if (!element || !(element->flags() & QGraphicsItem::ItemIsMovable))
                continue;
            // Control toggles the one element. A plain click on an element that is already
            // selected changes nothing, which keeps a selection of several together.
            if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
                element->setSelected(!element->isSelected());
            } else if (!element->isSelected()) {
                scene->clearSelection();
                element->setSelected(true);
            }
            return;
        }
        createElementAt(scenePos);
        return;
    }

    if (!connectionMode)
        return;

    const QList<QGraphicsItem*> under = scene->items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder);
    qDebug() << "[GFX] items under cursor" << under.size();
    for (QGraphicsItem* item : under) {
        // Wires, junction dots and the rubber band have no ports.
        auto* element = dynamic_cast<PLCGraphicalElement*>(item);
        if (!element)
            continue;
        int port = -1;
        // An element without a matching port in reach does not end the search; the next item below
        // it is tried.
        if (drawingConnection) {
            if (findPortAt(element, scenePos, true, port)) {
                // finalizeConnection reads targetPort, so it has to be set before the call.
                targetPort = port;
                finalizeConnection(element);
                return;
            }
        } else if (findPortAt(element, scenePos, false, port)) {
            startConnection(element, port, scenePos);
            return;
        }
    }

    // A click that misses every input port gives up the wire. With no wire in progress a miss has
    // no effect.
    if (drawingConnection) {
        qDebug() << "[GFX] cancel (click not on anchor)";
        cancelConnection();
    }
}

void PLCGraphicalEditor::onSceneMouseMoved(QPointF scenePos)
{
    // Stored even when no wire is drawn, because startConnection begins its rubber band from this
    // position.
    lastMousePos = scenePos;
    if (!drawingConnection)
        return;
    qDebug() << "[GFX] mouseMove" << scenePos;
    updateTempPath(scenePos);
}

// Writes index only on success, so the caller's value survives a miss. Port positions and point
// are both in scene coordinates.
bool PLCGraphicalEditor::findPortAt(PLCGraphicalElement* element, const QPointF& point, bool input, int& index) const
{
    if (!element)
        return false;
    const int count = input ? element->inputCount() : element->outputCount();
    if (count <= 0)
        return false;

    int best = -1;
    // Starting at the capture radius lets one comparison test both range and nearness: distances 8
    // and 5 select the second port, while a single port at exactly 12 is no hit.
    double bestDistance = portCaptureRadius;
    for (int i = 0; i < count; ++i) {
        const QPointF port = input ? element->inputPortPos(i) : element->outputPortPos(i);
        const double distance = QLineF(port, point).length();
        // Strictly closer: the first of equal distances stays.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return false;
    index = best;
    return true;
}

void PLCGraphicalEditor::startConnection(PLCGraphicalElement* element, int port, const QPointF& clickPos)
{
    // (0, 0) means no pointer position has been seen yet.
    const QPointF start = lastMousePos.isNull() ? clickPos : lastMousePos;

    connectionStartPort = port;
    drawingConnection = true;
    connectionStart = element;
    connectionStartPort = nearestOutputPort(element, start);

    // cancelConnection only hides the rubber band, so later wires use the same item again.
    if (tempPath) {
        tempPath->show();
    } else {
        tempPath = new QGraphicsPathItem;
        scene->addItem(tempPath);
        tempPath->setPen(rubberBandPen());
    }

    qDebug() << "[GFX] startConnection set drawing true, startAnchor" << connectionStartPort;
    // Comes last because updateTempPath returns at once unless the drawing flag, the start element
    // and the rubber band are all set.
    updateTempPath(start);
}

void PLCGraphicalEditor::finalizeConnection(PLCGraphicalElement* target)
{
    // A wire from an element to itself is refused and the drawing ends, so no such wire enters
    // connections here.
    if (!drawingConnection || !connectionStart || !target || target == connectionStart) {
        qDebug() << "[GFX] finalize ignored";
        cancelConnection();
        return;
    }

    const QPointF from = connectionStart->outputPortPos(connectionStartPort);
    const QPointF to = target->inputPortPos(targetPort);
    const QPainterPath path = routeConnection(from, to);

    auto* connection = new PLCConnection;
    connection->fromElement = connectionStart;
    connection->toElement = target;
    connection->fromPort = connectionStartPort;
    connection->toPort = targetPort;
    connection->setPen(wirePen());
    connection->setPath(path);
    scene->addItem(connection);
    connections.append(connection);

    qDebug() << "[GFX] connection created" << static_cast<QGraphicsItem*>(connection) << " from anchor"
             << connection->fromPort << " to anchor" << connection->toPort;

    // Called only after the wire has taken over its ends and ports, since it clears
    // connectionStart and targetPort.
    cancelConnection();
    emit programChanged();
}

// Ends the drawing state after success as well as after a miss. It may be called with no wire in
// progress, as clearDiagram does.
void PLCGraphicalEditor::cancelConnection()
{
    if (drawingConnection)
        qDebug() << "[GFX] cancelConnection";
    drawingConnection = false;
    connectionStart = nullptr;
    targetPort = -1;
    if (tempPath)
        tempPath->hide();
}

} // namespace PLCGraphical
