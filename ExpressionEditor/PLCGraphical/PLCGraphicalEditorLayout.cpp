/*
 * Keeps the diagram's items and their drawing in order: it deletes or clears elements and wires,
 * sets up the view, and re-routes the wires whenever the scene reports a change. A change reaches
 * onSceneGeometryChanged, which compares a snapshot of pointers and numbers with the last one and
 * calls runRelayout only when they differ. That pass routes each complete wire afresh, lets wires
 * that share a port run together near it, and marks branch points with dots. The elements and
 * connections lists hold raw pointers to items that are also in the scene, so a deletion has to
 * update both, and wires must go before the elements they point to.
 */
#include "PLCGraphical/PLCGraphicalEditor.h"

#include "PLCGraphical/CustomGraphicsView.h"
#include "PLCGraphical/LADElements.h"
#include "PLCGraphical/PLCConnection.h"

#include <QEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QMap>
#include <QPainterPath>
#include <QPen>
#include <QtMath>

#include <cmath>

namespace PLCGraphical {

namespace {

using GridKey = QPair<int, int>;

// Rounds to quarter units so that nearly equal points share a key: (10.1, 5.0) and (10.0, 5.0)
// both give (40, 20). Two close points on either side of a rounding limit still get different
// keys.
GridKey gridKey(const QPointF& p)
{
    return GridKey(qRound(4.0 * p.x()), qRound(4.0 * p.y()));
}

// The key is built from the element's address, so it identifies a port only while that element
// lives. The groups in runRelayout are built and dropped within one pass.
QString portKey(const PLCGraphicalElement* element, int port)
{
    return QString::number(reinterpret_cast<quintptr>(element), 16) + QLatin1Char(':') + QString::number(port);
}

// Takes every path element as a plain point. That fits paths made of straight lines; the control
// points of a curve would come out as corners.
QVector<QPointF> pathPoints(const QPainterPath& path)
{
    QVector<QPointF> points;
    points.reserve(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        points.append(QPointF(e.x, e.y));
    }
    return points;
}

QPainterPath polyline(const QVector<QPointF>& points)
{
    // value(0) yields (0, 0) for an empty list, where at(0) would be out of range.
    QPainterPath path(points.value(0));
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

// The mark is the data value that drawJunctionDots stores on each dot; it is what tells dots from
// other ellipses in the scene.
bool hasJunctionMark(const QGraphicsItem* item)
{
    return item->data(PLCGraphicalEditor::junctionMarkerKey).isValid();
}

// What the joining steps learn from the first or last segments of a group.
struct SegmentSurvey
{
    // While this is false the other fields hold only their starting values, so callers test it
    // before they use the rest.
    bool any = false;
    bool allHorizontal = true;
    bool allVertical = true;
    bool oneSign = true;
    int sign = 0;
    qreal shortest = 0.0;

    // Lengths come in unsigned, with the direction in s. After add(true, 1, 30) and add(true, 1,
    // 20) the survey is all horizontal, of one sign, with shortest 20; a further add(true, -1, 5)
    // clears oneSign.
    void add(bool horizontal, int s, qreal length)
    {
        if (horizontal)
            allVertical = false;
        else
            allHorizontal = false;
        if (!any) {
            sign = s;
            shortest = length;
        } else {
            if (s != sign)
                oneSign = false;
            shortest = qMin(shortest, length);
        }
        any = true;
    }
};

} // namespace

void PLCGraphicalEditor::setScriptHolder(std::weak_ptr<ScriptHolder> holder)
{
    scriptHolder = std::move(holder);
}

void PLCGraphicalEditor::deleteSelectedElements()
{
    if (!scene)
        return;

    // selectedItems() returns its own list, so removing items from the scene does not disturb the
    // walk.
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    // Items already deleted in this walk (wires of an element may be selected too).
    QSet<QGraphicsItem*> gone;

    for (QGraphicsItem* item : selected) {
        // This test has to come before the dynamic_cast, which would otherwise read an object that
        // was already deleted.
        if (gone.contains(item))
            continue;
        auto* element = dynamic_cast<PLCGraphicalElement*>(item);
        if (!element) {
            // Forgetting the rubber band here makes startConnection create a new one instead of
            // showing a deleted item.
            if (item == tempPath)
                tempPath = nullptr;
            if (auto* wire = dynamic_cast<PLCConnection*>(item))
                connections.removeAll(wire);
            gone.insert(item);
            scene->removeItem(item);
            delete item;
            continue;
        }

        // Drops the pointer to the start element before that element is deleted below.
        if (element == connectionStart)
            cancelConnection();

        QList<PLCConnection*> doomed;
        // Wires that lack an end or join an element to itself are collected along with the
        // element's own wires. They are only gathered here, because removing them from connections
        // would upset this loop.
        for (PLCConnection* wire : qAsConst(connections)) {
            if (doomed.contains(wire))
                continue;
            if (wire->fromElement == element || wire->toElement == element || !wire->fromElement
                || !wire->toElement || wire->fromElement == wire->toElement)
                doomed.append(wire);
        }
        // Each wire goes into gone because it may also be selected and turn up later in the outer
        // walk.
        for (PLCConnection* wire : qAsConst(doomed)) {
            gone.insert(wire);
            scene->removeItem(wire);
            connections.removeAll(wire);
            delete wire;
        }

        gone.insert(element);
        elements.removeAll(element);
        scene->removeItem(element);
        delete element;
    }

    // Sent once for the whole selection, even when nothing was selected.
    emit programChanged();
}

// Empties the diagram without sending programChanged; setLanguageMode does that itself after the
// new mode is set up.
void PLCGraphicalEditor::clearDiagram()
{
    // A wire in progress cannot outlive its start element or the rubber band.
    cancelConnection();

    for (PLCConnection* wire : qAsConst(connections)) {
        if (scene)
            scene->removeItem(wire);
        delete wire;
    }
    connections.clear();

    for (PLCGraphicalElement* element : qAsConst(elements)) {
        if (scene)
            scene->removeItem(element);
        delete element;
    }
    elements.clear();

    // Deletes what is left, such as junction dots and the rubber band. Wires and elements were
    // taken out and deleted above, so the scene does not delete them a second time, and tempPath
    // must be reset afterwards.
    if (scene)
        scene->clear();
    tempPath = nullptr;
    connectionStart = nullptr;
    drawingConnection = false;
    // Makes the next scene change run a layout pass whatever the old snapshot says.
    m_layoutValid = false;
}

void PLCGraphicalEditor::setLanguageMode(int mode)
{
    // Setting the current mode again keeps the diagram; only a real change clears it.
    if (mode == languageMode)
        return;
    languageMode = mode;
    clearDiagram();
    // The rails are ordinary entries in elements, so they must be created after clearDiagram or
    // they would be deleted with the rest.
    if (mode == 0)
        createPowerRails();
    rebuildToolBox();
    emit programChanged();
}

// Puts side 0 at x = 0 and side 1 at x = 400. Being first in elements, the rails also come first
// in the generated code. They cannot be moved, so a placing click in onSceneClicked passes over
// them.
void PLCGraphicalEditor::createPowerRails()
{
    const qreal xs[2] = {0.0, 400.0};
    for (int side = 0; side < 2; ++side) {
        auto* rail = new LADPowerRail(side);
        rail->railHeight = 400.0;
        rail->setFlag(QGraphicsItem::ItemIsMovable, false);
        rail->setPos(xs[side], 0.0);
        if (scene)
            scene->addItem(rail);
        elements.append(rail);
    }
}

void PLCGraphicalEditor::applyPaletteColors()
{
    if (!scene)
        return;
    const QBrush base(palette().color(QPalette::Base));
    // A view's own background brush takes precedence over the scene's, so both get the same
    // colour.
    if (view)
        view->setBackgroundBrush(base);
    scene->setBackgroundBrush(base);
}

void PLCGraphicalEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!view || !scene)
        return;
    QRectF r = scene->itemsBoundingRect();
    // An empty scene has no area to fit, so a default one is used; with the margin added below it
    // becomes 740 by 580, starting at (-50, -50).
    if (r.width() <= 0 || r.height() <= 0)
        r = QRectF(0, 0, 640, 480);
    r.adjust(-50, -50, 50, 50);
    // The view scrolls only within the scene rectangle, which for an empty or
    // small diagram is smaller than the area to show; widen it so the area is
    // really shown, and keep it growing with the items from then on.
    scene->setSceneRect(scene->sceneRect().united(r));
    // Once a scene rectangle is set explicitly, Qt stops growing it with the items; this flag
    // makes onSceneGeometryChanged take over that job.
    m_sceneRectPinned = true;
    // Runs at every show, so a zoom set earlier is replaced.
    view->fitInView(r, Qt::KeepAspectRatio);
}

void PLCGraphicalEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && scene && view) {
        applyPaletteColors();
        view->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
        scene->update();
        view->viewport()->update();
        // The snapshot holds no palette colours, so it would still match; clearing the flag forces
        // the pass in the direct call below.
        m_layoutValid = false;
        onSceneGeometryChanged({});
    }
    QWidget::changeEvent(event);
}

void PLCGraphicalEditor::onElementSelectionChanged()
{
}

// The re-layout changes the scene itself, and the scene reports that at the
// next turn of the event loop. Passes whose inputs and results are still as
// the last pass left them are skipped, so the editor settles.
void PLCGraphicalEditor::onSceneGeometryChanged(QList<QRectF>)
{
    if (!scene)
        return;
    if (m_sceneRectPinned) {
        // United with the old rectangle, so the area only grows and does not shrink when items are
        // moved back or deleted.
        const QRectF grown = scene->sceneRect().united(scene->itemsBoundingRect());
        if (grown != scene->sceneRect())
            scene->setSceneRect(grown);
    }
    if (m_layoutValid && layoutPointers() == m_layoutPointers && layoutValues() == m_layoutValues)
        return;
    runRelayout();
    // Recorded after the pass, because runRelayout itself replaces dots and paths. A snapshot from
    // before it could differ at the next signal and start another pass.
    m_layoutPointers = layoutPointers();
    m_layoutValues = layoutValues();
    m_layoutValid = true;
}

// The null entries separate the lists, so an element at the end of one cannot be mistaken for an
// entry of the next. The pointers are only compared, never followed, once they are stored.
QVector<const void*> PLCGraphicalEditor::layoutPointers() const
{
    QVector<const void*> out;
    for (const PLCGraphicalElement* element : elements)
        out << element;
    out << nullptr;
    for (const PLCConnection* wire : connections)
        out << wire << wire->fromElement << wire->toElement;
    out << nullptr;
    if (scene) {
        // Dots are included so that one removed or added elsewhere leads to a new pass.
        for (const QGraphicsItem* item : scene->items()) {
            if (hasJunctionMark(item))
                out << item;
        }
    }
    out << nullptr << connectionStart << tempPath;
    return out;
}

QVector<qreal> PLCGraphicalEditor::layoutValues() const
{
    QVector<qreal> out;
    const auto addPoint = [&out](const QPointF& p) { out << p.x() << p.y(); };
    for (const PLCGraphicalElement* element : elements) {
        if (!element)
            continue;
        const QRectF r = element->mapToScene(element->boundingRect()).boundingRect();
        out << r.x() << r.y() << r.width() << r.height();
    }
    for (const PLCConnection* wire : connections) {
        // The pen colour counts as an input because drawJunctionDots paints the dots with it.
        out << wire->fromPort << wire->toPort << wire->pen().color().rgba();
        if (wire->fromElement && wire->toElement) {
            addPoint(wire->fromElement->outputPortPos(wire->fromPort));
            addPoint(wire->toElement->inputPortPos(wire->toPort));
        }
        // The finished path is compared too, so a path changed from outside is routed again. The
        // point count ahead of the points keeps neighbouring wires apart.
        const QVector<QPointF> points = pathPoints(wire->path());
        out << points.size();
        for (const QPointF& p : points)
            addPoint(p);
    }
    out << (drawingConnection ? 1 : 0) << connectionStartPort;
    addPoint(lastMousePos);
    if (drawingConnection && tempPath && connectionStart) {
        addPoint(connectionStart->outputPortPos(connectionStartPort));
        for (const QPointF& p : pathPoints(tempPath->path()))
            addPoint(p);
    }
    return out;
}

// Needs a scene, which onSceneGeometryChanged has checked. Dots go first, then all wires are
// routed, and only then are groups joined, since joining measures the freshly routed paths.
void PLCGraphicalEditor::runRelayout()
{
    ++relayoutPasses;
    m_dottedKeys.clear();

    for (QGraphicsItem* item : scene->items()) {
        if (!hasJunctionMark(item))
            continue;
        scene->removeItem(item);
        delete item;
    }

    QMap<QString, QList<PLCConnection*>> outGroups;
    QMap<QString, QList<PLCConnection*>> inGroups;
    for (PLCConnection* wire : qAsConst(connections)) {
        // Such wires keep the path they have and join no group, so the group loops can follow both
        // end pointers without a check.
        if (!wire->fromElement || !wire->toElement || wire->fromElement == wire->toElement)
            continue;
        wire->setPath(routeConnection(wire->fromElement->outputPortPos(wire->fromPort),
                                      wire->toElement->inputPortPos(wire->toPort)));
        outGroups[portKey(wire->fromElement, wire->fromPort)].append(wire);
        inGroups[portKey(wire->toElement, wire->toPort)].append(wire);
    }

    // Fan-out: wires of one output port leave it along a common first segment.
    for (const QList<PLCConnection*>& group : qAsConst(outGroups)) {
        if (group.size() < 2)
            continue;
        const PLCConnection* first = group.first();
        const QPointF s = first->fromElement->outputPortPos(first->fromPort);
        SegmentSurvey survey;
        for (const PLCConnection* wire : group) {
            const QPainterPath path = wire->path();
            if (path.elementCount() < 2)
                continue;
            const QPointF e(path.elementAt(1).x, path.elementAt(1).y);
            // Up to 0.1 of vertical difference still counts as horizontal, which absorbs rounding
            // in the route.
            if (std::abs(e.y() - s.y()) <= 0.1)
                survey.add(true, e.x() >= s.x() ? 1 : -1, std::abs(e.x() - s.x()));
            else
                survey.add(false, e.y() >= s.y() ? 1 : -1, std::abs(e.y() - s.y()));
        }
        // Joining needs every surveyed first segment to leave on the same axis in the same
        // direction; otherwise the routed paths stay.
        if (survey.any && survey.oneSign && (survey.allHorizontal || survey.allVertical)) {
            // The shortest first segment sets the common turn. From (100, 50) with lengths 30 and
            // 20 to the right, d is 20, and a wire to (300, 150) runs over (120, 50) and (120,
            // 150).
            const qreal d = survey.sign > 0 ? survey.shortest : -survey.shortest;
            for (PLCConnection* wire : group) {
                const QPointF e = wire->toElement->inputPortPos(wire->toPort);
                if (survey.allHorizontal)
                    wire->setPath(polyline({s, QPointF(s.x() + d, s.y()), QPointF(s.x() + d, e.y()), e}));
                else
                    wire->setPath(polyline({s, QPointF(s.x(), s.y() + d), QPointF(e.x(), s.y() + d), e}));
            }
        }
        drawJunctionDots(group);
    }

    // Fan-in: wires of one input port enter it along a common last segment.
    for (const QList<PLCConnection*>& group : qAsConst(inGroups)) {
        if (group.size() < 2)
            continue;
        const PLCConnection* first = group.first();
        const QPointF e = first->toElement->inputPortPos(first->toPort);
        bool any = false;
        bool oneKind = true;
        bool horizontal = true;
        int sign = 0;
        qreal shortest = 0.0;
        for (const PLCConnection* wire : group) {
            const QPainterPath path = wire->path();
            const int n = path.elementCount();
            if (n < 2)
                continue;
            const QPointF last(path.elementAt(n - 1).x, path.elementAt(n - 1).y);
            const QPointF prev(path.elementAt(n - 2).x, path.elementAt(n - 2).y);
            const bool h = std::abs(prev.y() - last.y()) <= 0.1;
            // The sign is the direction of travel into the port, so it is measured from the last
            // but one point to the last.
            const int s = h ? (last.x() >= prev.x() ? 1 : -1) : (last.y() >= prev.y() ? 1 : -1);
            const qreal length = h ? std::abs(last.x() - prev.x()) : std::abs(last.y() - prev.y());
            if (!any) {
                horizontal = h;
                sign = s;
                shortest = length;
                any = true;
                continue;
            }
            if (h != horizontal || s != sign)
                oneKind = false;
            shortest = qMin(shortest, length);
        }
        if (any && oneKind) {
            const qreal d = sign > 0 ? shortest : -shortest;
            // The meeting point lies d before the port. For a port at (300, 100) entered
            // rightwards by segments of 40 and 25, d is 25 and m is (275, 100); each wire is
            // routed to m and then shares the last stretch.
            const QPointF m = horizontal ? QPointF(e.x() - d, e.y()) : QPointF(e.x(), e.y() - d);
            for (PLCConnection* wire : group) {
                QPainterPath path = routeConnection(wire->fromElement->outputPortPos(wire->fromPort), m);
                path.lineTo(e);
                wire->setPath(path);
            }
        }
        drawJunctionDots(group);
    }

    // The start element may have moved, so the rubber band is drawn again from its port to the
    // last pointer position.
    if (drawingConnection && tempPath && connectionStart)
        updateTempPath(lastMousePos);
}

// Builds a graph of the group's corner points, adds the points where two of its wires cross, and
// puts a dot where lines leave in at least three directions. One call sees one group, so a
// crossing with a wire of another group gets no dot.
void PLCGraphicalEditor::drawJunctionDots(const QList<PLCConnection*>& group)
{
    if (!scene || group.isEmpty())
        return;

    struct Node
    {
        QSet<GridKey> neighbours;
        QPointF pos;
        QSet<PLCConnection*> wires;
    };
    struct Segment
    {
        QPointF p;
        QPointF q;
        PLCConnection* wire;
    };

    QMap<GridKey, Node> nodes;
    const auto touch = [&nodes](const QPointF& at, PLCConnection* wire) -> Node& {
        Node& node = nodes[gridKey(at)];
        node.pos = at;
        node.wires.insert(wire);
        return node;
    };

    QVector<Segment> segments;
    for (PLCConnection* wire : group) {
        const QVector<QPointF> points = pathPoints(wire->path());
        for (int i = 0; i + 1 < points.size(); ++i) {
            const QPointF a = points.at(i);
            const QPointF b = points.at(i + 1);
            // A segment whose ends share a key is skipped, since it would make the node its own
            // neighbour.
            if (gridKey(a) != gridKey(b)) {
                touch(a, wire).neighbours.insert(gridKey(b));
                touch(b, wire).neighbours.insert(gridKey(a));
            }
        }
        for (int i = 0; i + 1 < points.size(); ++i) {
            if (QLineF(points.at(i), points.at(i + 1)).length() > 0.25)
                segments.append({points.at(i), points.at(i + 1), wire});
        }
    }

    const auto isHorizontal = [](const Segment& s) { return qFuzzyCompare(s.p.y(), s.q.y()); };
    const auto isVertical = [](const Segment& s) { return qFuzzyCompare(s.p.x(), s.q.x()); };
    const auto within = [](const Segment& s, const QPointF& c) {
        return c.x() >= qMin(s.p.x(), s.q.x()) - 0.01 && c.x() <= qMax(s.p.x(), s.q.x()) + 0.01
            && c.y() >= qMin(s.p.y(), s.q.y()) - 0.01 && c.y() <= qMax(s.p.y(), s.q.y()) + 0.01;
    };

    for (int i = 0; i < segments.size(); ++i) {
        for (int j = i + 1; j < segments.size(); ++j) {
            const Segment& a = segments.at(i);
            const Segment& b = segments.at(j);
            // A wire crossing itself is no branch.
            if (a.wire == b.wire)
                continue;
            QPointF c;
            // The crossing takes its y from the horizontal segment and its x from the vertical
            // one. For (0, 50)-(200, 50) and (120, 0)-(120, 150) it is (120, 50), which gets four
            // neighbours and so a dot.
            if (isHorizontal(a) && isVertical(b))
                c = QPointF(b.p.x(), a.p.y());
            else if (isVertical(a) && isHorizontal(b))
                c = QPointF(a.p.x(), b.p.y());
            else
                continue;
            if (!within(a, c) || !within(b, c))
                continue;
            for (const Segment* s : {&a, &b}) {
                Node& cross = touch(c, s->wire);
                cross.neighbours.insert(gridKey(s->p));
                cross.neighbours.insert(gridKey(s->q));
                touch(s->p, s->wire).neighbours.insert(gridKey(c));
                touch(s->q, s->wire).neighbours.insert(gridKey(c));
            }
        }
    }

    const QColor colour = group.first()->pen().color();
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        const Node& node = it.value();
        if (node.neighbours.size() < 3)
            continue;
        // The codes are 0 right, 1 left, 2 up and 3 down, as scene y grows downwards. Neighbours
        // in one direction count once: offsets (20, 0), (50, 0) and (0, 30) give only two
        // directions and no dot.
        QSet<int> directions;
        for (const GridKey& key : node.neighbours) {
            const QPointF v = nodes.value(key).pos - node.pos;
            if (std::abs(v.x()) >= std::abs(v.y()))
                directions.insert(v.x() >= 0 ? 0 : 1);
            else
                directions.insert(v.y() >= 0 ? 3 : 2);
        }
        // The key set lasts for the whole pass, so two groups that branch at the same point share
        // one dot.
        if (directions.size() < 3 || m_dottedKeys.contains(it.key()))
            continue;
        m_dottedKeys.insert(it.key());
        auto* dot = new QGraphicsEllipseItem(node.pos.x() - 3, node.pos.y() - 3, 6, 6);
        dot->setPen(QPen(QBrush(colour), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        dot->setBrush(QBrush(colour));
        // Lies below the rubber band, which updateTempPath puts at 1000.
        dot->setZValue(900);
        // Without this mark the next runRelayout would not find the dot, and old dots would pile
        // up.
        dot->setData(junctionMarkerKey, 1);
        scene->addItem(dot);
    }
}

} // namespace PLCGraphical
