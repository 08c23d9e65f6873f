#pragma once

// Wire routing of the graphical editor: orthogonal polylines from an output
// port to an input port, led around the element rectangles. Pure geometry;
// PLCGraphicalEditor::routeConnection feeds it the elements' scene rectangles.

#include <QPointF>
#include <QRectF>
#include <QVector>

class QPainterPath;

namespace PLCGraphical {

class PLCGraphicalElement;

// Index of the element's input (output) port nearest to the point; the lower
// index wins a tie. A null element or one with at most one port gives 0.
int nearestInputPort(const PLCGraphicalElement* element, const QPointF& point);
int nearestOutputPort(const PLCGraphicalElement* element, const QPointF& point);

namespace routing {

constexpr double obstacleMargin = 6.0;
constexpr double candidateOffset = 2.0;
constexpr double minimumSpan = 8.0;
constexpr double anchorTolerance = 0.5;
constexpr double pointTolerance = 0.25;
constexpr double rangeTolerance = 0.1;
constexpr int pairTryLimit = 2000;
constexpr double shortestRoute = 1.0;

// What one route() call tried; filled only while a test installs a record.
struct RouteTrace
{
    int routes = 0;          // route() calls
    int clearTests = 0;      // candidate routes tested
    int failedPairs = 0;     // failed (x, y) pairs of the two-bend step, last call
    int fallbackTries = 0;   // candidates tried by the fallback step, last call
    int straightLines = 0;   // calls that ended with the straight start-end line
};
void setRouteTrace(RouteTrace* trace);

bool segmentHitsRect(const QPointF& p1, const QPointF& p2, const QRectF& rect);
bool anchorOnBorder(const QPointF& anchor, const QRectF& rect);
bool segmentsOverlap(const QPointF& a1, const QPointF& a2, const QPointF& b1, const QPointF& b2);
bool isPathClear(const QVector<QPointF>& points, const QVector<QRectF>& obstacles, const QPointF& start,
                 const QPointF& end);

// Candidate shapes: fill points (replacing its contents) and test them.
bool tryVerticalDetour(QVector<QPointF>& points, double x, const QVector<QRectF>& obstacles,
                       const QPointF& start, const QPointF& end);
bool tryHorizontalDetour(QVector<QPointF>& points, double y, const QVector<QRectF>& obstacles,
                         const QPointF& start, const QPointF& end);
bool tryTwoBendDetour(QVector<QPointF>& points, double x, double y, const QVector<QRectF>& obstacles,
                      const QPointF& start, const QPointF& end);
bool tryTwoBendDetourAlt(QVector<QPointF>& points, double x, double y, const QVector<QRectF>& obstacles,
                         const QPointF& start, const QPointF& end);

// Values outside [low - 0.1, high + 0.1] first, then the others, each in order.
QVector<double> candidatesOutside(const QVector<double>& values, double low, double high);

// Obstacles for a route from start to end: each rectangle grown by the
// margin, or left plain when the grown one holds start or end.
QVector<QRectF> obstaclesFor(const QVector<QRectF>& elementRects, const QPointF& start, const QPointF& end);

// The route's points around the given element rectangles (scene coordinates).
QVector<QPointF> route(const QVector<QRectF>& elementRects, const QPointF& start, const QPointF& end);

QPainterPath pathFromPoints(const QVector<QPointF>& points);

} // namespace routing
} // namespace PLCGraphical
