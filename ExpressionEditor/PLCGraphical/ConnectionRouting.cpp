/*
 * Finds a path of horizontal and vertical segments between two ports that avoids the element
 * rectangles, and picks the port nearest to a point. route turns the elements into obstacles,
 * derives candidate x and y positions from them, and tries shapes from simple to complex. Each
 * shape is built by a try function, which overwrites the shared point list and has isPathClear
 * judge it; the first clear one wins, with no comparison of lengths. If none is clear, a straight
 * line is returned. An optional trace, held in one file-wide pointer, counts the work.
 */
#include "PLCGraphical/ConnectionRouting.h"

#include "PLCGraphical/PLCGraphicalElement.h"

#include <QLineF>
#include <QPainterPath>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace PLCGraphical {

namespace {

// Returns the index of the closest port, the lowest one on a tie. A null element or a count of 0
// or 1 also gives 0, so the result does not prove that the port exists.
template <typename PortPos>
int nearestPort(const PLCGraphicalElement* element, int count, const QPointF& point, PortPos portPos)
{
    if (!element || count <= 1)
        return 0;
    int best = 0;
    double bestDistance = 0.0;
    for (int i = 0; i < count; ++i) {
        const double d = QLineF(portPos(i), point).length();
        if (i == 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

int nearestInputPort(const PLCGraphicalElement* element, const QPointF& point)
{
    return nearestPort(element, element ? element->inputCount() : 0, point,
                       [element](int i) { return element->inputPortPos(i); });
}

int nearestOutputPort(const PLCGraphicalElement* element, const QPointF& point)
{
    return nearestPort(element, element ? element->outputCount() : 0, point,
                       [element](int i) { return element->outputPortPos(i); });
}

namespace routing {

namespace {

// Shifts from the midpoint in the order they are tried, for x as well as y: with a midpoint of 100
// the first lines are at 70, 80, 90, 110.
const double fallbackOffsets[] = {-30.0, -20.0, -10.0, 10.0, 20.0, 30.0, -50.0, 50.0};

RouteTrace* activeTrace = nullptr;

double distance(const QPointF& a, const QPointF& b)
{
    return QLineF(a, b).length();
}

bool farFromAll(const QPointF& p, const QPointF& a1, const QPointF& a2, const QPointF& b1, const QPointF& b2)
{
    return distance(p, a1) > pointTolerance && distance(p, a2) > pointTolerance
        && distance(p, b1) > pointTolerance && distance(p, b2) > pointTolerance;
}

bool testCandidate(const QVector<QPointF>& points, const QVector<QRectF>& obstacles, const QPointF& start,
                   const QPointF& end)
{
    if (activeTrace)
        ++activeTrace->clearTests;
    return isPathClear(points, obstacles, start, end);
}

} // namespace

// The pointer is kept, not owned: the trace must stay alive until another one or null is set. Null
// turns counting off.
void setRouteTrace(RouteTrace* trace)
{
    activeTrace = trace;
}

// Borders count as hits: a segment from (0,5) to (10,5) hits a rectangle that begins at x = 10 and
// spans y 0 to 10. Slanted segments are reported as missing, so this suits only axis-parallel
// paths.
bool segmentHitsRect(const QPointF& p1, const QPointF& p2, const QRectF& rect)
{
    const double left = rect.left();
    const double top = rect.top();
    const double right = left + rect.width();
    const double bottom = top + rect.height();
    if (qFuzzyCompare(p1.y(), p2.y()))
        return p1.y() >= top && p1.y() <= bottom && std::max(p1.x(), p2.x()) >= left
            && std::min(p1.x(), p2.x()) <= right;
    if (qFuzzyCompare(p1.x(), p2.x()))
        return p1.x() >= left && p1.x() <= right && std::max(p1.y(), p2.y()) >= top
            && std::min(p1.y(), p2.y()) <= bottom;
    return false;
}

// True only near one of the four edges, corners included. A point further inside than the
// tolerance fails, as does one on the extension of an edge beyond a corner.
bool anchorOnBorder(const QPointF& anchor, const QRectF& rect)
{
    const double t = anchorTolerance;
    const double left = rect.left();
    const double top = rect.top();
    const double right = left + rect.width();
    const double bottom = top + rect.height();
    const bool inY = anchor.y() >= top - t && anchor.y() <= bottom + t;
    const bool inX = anchor.x() >= left - t && anchor.x() <= right + t;
    return (std::abs(anchor.x() - left) <= t && inY) || (std::abs(anchor.x() - right) <= t && inY)
        || (std::abs(anchor.y() - top) <= t && inX) || (std::abs(anchor.y() - bottom) <= t && inX);
}

// Tells whether two segments cross or share a stretch; merely meeting at an end point does not
// count. For (0,0)-(10,0) and (4,0)-(20,0) the common stretch runs from 4 to 10, and its middle
// (7,0) is tested against the four ends.
bool segmentsOverlap(const QPointF& a1, const QPointF& a2, const QPointF& b1, const QPointF& b2)
{
    // For segments on one line the ends of their common stretch are always
    // end points themselves, so the middle of that stretch decides.
    QPointF crossing;
    // Parallel segments give no intersection here, even on the same line, so those cases are left
    // to the two blocks below.
    if (QLineF(a1, a2).intersects(QLineF(b1, b2), &crossing) == QLineF::BoundedIntersection)
        return farFromAll(crossing, a1, a2, b1, b2);

    if (qFuzzyCompare(a1.y(), a2.y()) && qFuzzyCompare(b1.y(), b2.y()) && qFuzzyCompare(a1.y(), b1.y())) {
        const double lo = std::max(std::min(a1.x(), a2.x()), std::min(b1.x(), b2.x()));
        const double hi = std::min(std::max(a1.x(), a2.x()), std::max(b1.x(), b2.x()));
        if (hi - lo > pointTolerance && farFromAll(QPointF((lo + hi) / 2, a1.y()), a1, a2, b1, b2))
            return true;
    }

    if (qFuzzyCompare(a1.x(), a2.x()) && qFuzzyCompare(b1.x(), b2.x())) {
        if (!qFuzzyCompare(a1.x(), b1.x()))
            return false;
        const double lo = std::max(std::min(a1.y(), a2.y()), std::min(b1.y(), b2.y()));
        const double hi = std::min(std::max(a1.y(), a2.y()), std::max(b1.y(), b2.y()));
        if (hi - lo <= pointTolerance)
            return false;
        return farFromAll(QPointF(a1.x(), (lo + hi) / 2), a1, a2, b1, b2);
    }
    return false;
}

bool isPathClear(const QVector<QPointF>& points, const QVector<QRectF>& obstacles, const QPointF& start,
                 const QPointF& end)
{
    const int n = points.size();
    for (int k = 1; k < n; ++k) {
        const QPointF& from = points.at(k - 1);
        const QPointF& to = points.at(k);
        for (const QRectF& rect : obstacles) {
            if (!segmentHitsRect(from, to, rect))
                continue;
            // An end segment may touch the element whose border holds its port.
            if (k == 1 && distance(from, start) <= pointTolerance && anchorOnBorder(from, rect))
                continue;
            // A hit on a middle segment is final. A path of two points has one segment that is
            // both first and last, so either end may excuse it.
            if (k != n - 1)
                return false;
            if (distance(to, end) <= pointTolerance && anchorOnBorder(to, rect))
                continue;
            return false;
        }
    }
    // Starts two segments on because neighbours share a corner. With four points only segments 1
    // and 3 are compared; with five, 1-3, 1-4 and 2-4.
    for (int a = 1; a < n; ++a)
        for (int i = a + 2; i < n; ++i)
            if (segmentsOverlap(points.at(a - 1), points.at(a), points.at(i - 1), points.at(i)))
                return false;
    return true;
}

// Leaves and arrives horizontally with one vertical run at x: from (0,0) to (100,40) with x = 50
// it goes through (50,0) and (50,40). The point list is replaced even on failure, so it is valid
// only right after a true result.
bool tryVerticalDetour(QVector<QPointF>& points, double x, const QVector<QRectF>& obstacles,
                       const QPointF& start, const QPointF& end)
{
    points = {start, QPointF(x, start.y()), QPointF(x, end.y()), end};
    return testCandidate(points, obstacles, start, end);
}

bool tryHorizontalDetour(QVector<QPointF>& points, double y, const QVector<QRectF>& obstacles,
                         const QPointF& start, const QPointF& end)
{
    points = {start, QPointF(start.x(), y), QPointF(end.x(), y), end};
    return testCandidate(points, obstacles, start, end);
}

// Leaves horizontally and arrives vertically: from (0,0) to (100,40) with x = 120 and y = 60 it
// passes (120,0), (120,60) and (100,60). The Alt form leaves vertically and arrives horizontally,
// through (0,60), (120,60) and (120,40).
bool tryTwoBendDetour(QVector<QPointF>& points, double x, double y, const QVector<QRectF>& obstacles,
                      const QPointF& start, const QPointF& end)
{
    points = {start, QPointF(x, start.y()), QPointF(x, y), QPointF(end.x(), y), end};
    return testCandidate(points, obstacles, start, end);
}

bool tryTwoBendDetourAlt(QVector<QPointF>& points, double x, double y, const QVector<QRectF>& obstacles,
                         const QPointF& start, const QPointF& end)
{
    points = {start, QPointF(start.x(), y), QPointF(x, y), QPointF(x, end.y()), end};
    return testCandidate(points, obstacles, start, end);
}

// Reorders without losing a value: those outside the range come first, each group in its old
// order. For the range 0 to 100, the values 0, 100, -20, 130 become -20, 130, 0, 100 if the
// tolerance is below 20. This puts lines that go around both ends at the front.
QVector<double> candidatesOutside(const QVector<double>& values, double low, double high)
{
    QVector<double> result;
    result.reserve(values.size());
    const auto outside = [low, high](double v) { return v < low - rangeTolerance || v > high + rangeTolerance; };
    for (double v : values)
        if (outside(v))
            result.append(v);
    for (double v : values)
        if (!outside(v))
            result.append(v);
    return result;
}

QVector<QRectF> obstaclesFor(const QVector<QRectF>& elementRects, const QPointF& start, const QPointF& end)
{
    QVector<QRectF> obstacles;
    obstacles.reserve(elementRects.size());
    for (const QRectF& rect : elementRects) {
        const QRectF grown = rect.adjusted(-obstacleMargin, -obstacleMargin, obstacleMargin, obstacleMargin);
        // An element at either end keeps its true size, so that its port still lies on the border,
        // where isPathClear lets the end segment touch it. Growing it would move the border away
        // from the port.
        obstacles.append(grown.contains(start) || grown.contains(end) ? rect : grown);
    }
    return obstacles;
}

QVector<QPointF> route(const QVector<QRectF>& elementRects, const QPointF& start, const QPointF& end)
{
    if (activeTrace) {
        ++activeTrace->routes;
        // These two counters describe the latest route only; the others keep adding up over calls.
        activeTrace->failedPairs = 0;
        activeTrace->fallbackTries = 0;
    }
    if (distance(start, end) < shortestRoute)
        return {start, start};

    const QVector<QRectF> obstacles = obstaclesFor(elementRects, start, end);
    // Candidate lines run through both ends and just outside each obstacle on either side, so
    // three obstacles give eight values per axis.
    QVector<double> xs{start.x(), end.x()};
    QVector<double> ys{start.y(), end.y()};
    xs.reserve(2 * obstacles.size() + 2);
    ys.reserve(2 * obstacles.size() + 2);
    for (const QRectF& rect : obstacles) {
        xs << rect.left() - candidateOffset << rect.left() + rect.width() + candidateOffset;
        ys << rect.top() - candidateOffset << rect.top() + rect.height() + candidateOffset;
    }
    const double midX = (start.x() + end.x()) / 2;
    const double midY = (start.y() + end.y()) / 2;

    QVector<QPointF> points;
    // The midpoint bend is skipped when the ends are nearly in line on that axis.
    if (std::abs(end.x() - start.x()) > minimumSpan && tryVerticalDetour(points, midX, obstacles, start, end))
        return points;
    if (std::abs(end.y() - start.y()) > minimumSpan && tryHorizontalDetour(points, midY, obstacles, start, end))
        return points;
    for (double x : xs)
        if (tryVerticalDetour(points, x, obstacles, start, end))
            return points;
    for (double y : ys)
        if (tryHorizontalDetour(points, y, obstacles, start, end))
            return points;

    const QVector<double> xs2 = candidatesOutside(xs, std::min(start.x(), end.x()), std::max(start.x(), end.x()));
    const QVector<double> ys2 = candidatesOutside(ys, std::min(start.y(), end.y()), std::max(start.y(), end.y()));
    int failedPairs = 0;
    for (double x : xs2) {
        for (double y : ys2) {
            if (tryTwoBendDetour(points, x, y, obstacles, start, end)
                || tryTwoBendDetourAlt(points, x, y, obstacles, start, end))
                return points;
            if (activeTrace)
                ++activeTrace->failedPairs;
            // Bounds the cost in crowded diagrams, as each failed pair costs two path tests. The
            // loop stops once the count exceeds the limit, and the check after the inner loop
            // leaves the outer one too.
            if (++failedPairs > pairTryLimit)
                break;
        }
        if (failedPairs > pairTryLimit)
            break;
    }

    // Tries the midpoints again without the minimumSpan condition, then lines shifted from them,
    // first all vertical ones and then the horizontal ones.
    const auto fallback = [&](bool vertical, double value) {
        if (activeTrace)
            ++activeTrace->fallbackTries;
        return vertical ? tryVerticalDetour(points, value, obstacles, start, end)
                        : tryHorizontalDetour(points, value, obstacles, start, end);
    };
    if (fallback(true, midX) || fallback(false, midY))
        return points;
    for (double offset : fallbackOffsets)
        if (fallback(true, midX + offset))
            return points;
    for (double offset : fallbackOffsets)
        if (fallback(false, midY + offset))
            return points;

    if (activeTrace)
        ++activeTrace->straightLines;
    // The straight line is not tested and may cross elements; the trace counter is the only sign
    // that no clear path was found.
    return {start, end};
}

// No points give an empty path, and a single point only sets the start position without drawing a
// line.
QPainterPath pathFromPoints(const QVector<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

} // namespace routing
} // namespace PLCGraphical
