/*
 * Checks the wire router at three levels: the geometry helpers, the route function that builds on
 * them, and the editor that feeds it element rectangles. The helpers get tables of points; route
 * is checked for its points and, through an installed trace, for how many candidates it tried.
 * RouterEditorTest swaps the editor's element list for test boxes and expects the editor's path to
 * equal what route gives for the same rectangles. The last test sends 500 random routes to a
 * separate Python checker.
 */
#include "PLCGraphical/ConnectionRouting.h"
#include "PLCGraphical/FBDLogicGate.h"
#include "PLCGraphical/PLCGraphicalEditor.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QPainterPath>
#include <QProcess>

#include <memory>
#include <random>
#include <vector>

using namespace PLCGraphical;
using routing::RouteTrace;

namespace {

// A plain box element; ports at the middle of the side edges unless a test
// gives its own, and it counts how often its port positions are asked for.
class BoxElement : public PLCGraphicalElement
{
public:
    explicit BoxElement(QRectF rect = QRectF(0, 0, 60, 40))
        : PLCGraphicalElement(Contact)
        , rect(rect)
    {
    }

    QRectF boundingRect() const override { return rect; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    QString generateSTCode() const override { return QString(); }
    QStringList inputPorts() const override { return {}; }
    QStringList outputPorts() const override { return {}; }
    bool isValid() const override { return true; }
    int inputCount() const override { return inputs.isEmpty() ? 1 : inputs.size(); }
    int outputCount() const override { return outputs.isEmpty() ? 1 : outputs.size(); }
    QPointF inputPortPos(int port) const override
    {
        // Counted even in a const call, so a test can show that a port was chosen without
        // measuring. value() gives (0, 0) for a number outside the list, so a wrong port yields
        // the item's origin.
        ++portQueries;
        return inputs.isEmpty() ? PLCGraphicalElement::inputPortPos(port) : mapToScene(inputs.value(port));
    }
    QPointF outputPortPos(int port) const override
    {
        ++portQueries;
        return outputs.isEmpty() ? PLCGraphicalElement::outputPortPos(port) : mapToScene(outputs.value(port));
    }

    QRectF rect;
    QVector<QPointF> inputs;  // item coordinates
    QVector<QPointF> outputs; // item coordinates
    mutable int portQueries = 0;
};

// The size goes into the rectangle and the place into pos, so a later setScale grows the box from
// its top left corner.
std::unique_ptr<BoxElement> box(double x, double y, double w, double h)
{
    auto element = std::make_unique<BoxElement>(QRectF(0, 0, w, h));
    element->setPos(x, y);
    return element;
}

QVector<QPointF> pathPoints(const QPainterPath& path)
{
    QVector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    return points;
}

// Installs a route trace for one test.
class TraceGuard
{
public:
    // The router gets a pointer to this object's own trace, so the guard must live until the last
    // route of the test. The end sets null, not an earlier trace, so guards cannot be nested.
    TraceGuard() { routing::setRouteTrace(&trace); }
    ~TraceGuard() { routing::setRouteTrace(nullptr); }
    RouteTrace trace;
};

// Collects "[GFX] " debug lines while alive.
class GfxLines
{
public:
    // Only one object may live at a time, because the handler finds it through the static current.
    // Messages without the prefix are dropped meanwhile, not passed on.
    GfxLines()
    {
        current = this;
        previous = qInstallMessageHandler(&GfxLines::handler);
    }
    ~GfxLines()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList lines;

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (current && message.startsWith(QLatin1String("[GFX] ")))
            current->lines.append(message);
    }
    static GfxLines* current;
    QtMessageHandler previous = nullptr;
};
GfxLines* GfxLines::current = nullptr;

// An editor whose element list the test fills with its own elements; the
// editor's own rails stay in its scene, which deletes them.
class RouterEditorTest : public ::testing::Test
{
protected:
    // The list is emptied so that only the test's boxes are obstacles. Left in, the default rails
    // would appear in the editor's routes but not in sceneRects.
    void SetUp() override
    {
        editor = std::make_unique<PLCGraphicalEditor>(nullptr);
        editor->elements.clear();
    }
    void TearDown() override
    {
        // The boxes belong to owned, not to the editor. The pointers to them are taken out of the
        // editor before it is destroyed, so its cleanup cannot touch or delete them.
        editor->drawingConnection = false;
        editor->connectionStart = nullptr;
        editor->elements.clear();
        editor.reset();
    }
    // Ownership stays in owned; the editor gets the bare pointer, and the box does not enter the
    // scene. An index in owned can differ from the one in elements once a test appends a null
    // entry.
    BoxElement* add(std::unique_ptr<BoxElement> element)
    {
        editor->elements.append(element.get());
        owned.push_back(std::move(element));
        return owned.back().get();
    }
    QVector<QRectF> sceneRects() const
    {
        QVector<QRectF> rects;
        for (const auto& element : owned)
            rects.append(element->mapRectToScene(element->boundingRect()));
        return rects;
    }

    std::vector<std::unique_ptr<BoxElement>> owned; // destroyed after the editor
    std::unique_ptr<PLCGraphicalEditor> editor;
};

// ---- geometry primitives ----

TEST(RoutingGeometry, SegmentHitsRectInclusiveBounds)
{
    const QRectF rect(10, 10, 20, 10); // right 30, bottom 20
    struct Case
    {
        QPointF p1, p2;
        bool hit;
        const char* what;
    } cases[] = {
        {{0, 15}, {40, 15}, true, "horizontal through"},
        {{0, 10}, {40, 10}, true, "horizontal along the top edge"},
        {{0, 20}, {40, 20}, true, "horizontal along the bottom edge"},
        {{0, 20.001}, {40, 20.001}, false, "horizontal just below"},
        {{0, 15}, {10, 15}, true, "horizontal ending on the left edge"},
        {{0, 15}, {9.999, 15}, false, "horizontal ending just before"},
        {{30, 15}, {50, 15}, true, "horizontal starting on the right edge"},
        {{20, 0}, {20, 10}, true, "vertical ending on the top edge"},
        {{30, 0}, {30, 40}, true, "vertical along the right edge"},
        {{31, 0}, {31, 40}, false, "vertical beside"},
        {{15, 15}, {15, 15}, true, "zero length inside (counts as horizontal)"},
        {{0, 0}, {40, 40}, false, "diagonal: neither horizontal nor vertical"},
    };
    for (const Case& c : cases) {
        // Each row is tried in both directions, since a segment may run right to left or upwards.
        // Borders count as hit: 20 is on the bottom edge, 20.001 is past it.
        EXPECT_EQ(routing::segmentHitsRect(c.p1, c.p2, rect), c.hit) << c.what;
        EXPECT_EQ(routing::segmentHitsRect(c.p2, c.p1, rect), c.hit) << c.what << " (reversed)";
    }
}

TEST(RoutingGeometry, AnchorOnBorderWithinHalfUnit)
{
    // The tolerance of 0.5 includes its limit and applies on both sides of an edge: 59.5 and 60.5
    // are on the right edge, 59.4 and 60.6 are not. Near a corner both coordinates must fit: (61,
    // -0.5) is in reach of the top line but too far right.
    const QRectF rect(0, 0, 60, 40);
    struct Case
    {
        QPointF anchor;
        bool onBorder;
    } cases[] = {
        {{60, 20}, true},     {{60.5, 20}, true},  {{59.5, 20}, true},  {{60.6, 20}, false},
        {{59.4, 20}, false},  {{0, 40.5}, true},   {{0, 40.6}, false},  {{30, -0.5}, true},
        {{30, 40.4}, true},   {{-0.5, -0.5}, true}, {{30, 20}, false},  {{61, -0.5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(routing::anchorOnBorder(c.anchor, rect), c.onBorder)
            << c.anchor.x() << "," << c.anchor.y();
}

TEST(RoutingGeometry, SegmentsOverlapAwayFromEndPointsOnly)
{
    struct Case
    {
        QPointF a1, a2, b1, b2;
        bool overlap;
        const char* what;
    } cases[] = {
        {{0, 0}, {10, 0}, {5, -5}, {5, 5}, true, "crossing in the middle"},
        {{0, 0}, {10, 0}, {10, -5}, {10, 5}, false, "crossing at an end point"},
        {{0, 0}, {10, 0}, {9.8, -5}, {9.8, 5}, false, "crossing within 0.25 of an end point"},
        {{0, 0}, {10, 0}, {9.7, -5}, {9.7, 5}, true, "crossing 0.3 from an end point"},
        {{0, 0}, {10, 0}, {5, 0}, {5, 5}, false, "one ends on the other"},
        {{0, 0}, {10, 0}, {10, 0}, {20, 0}, false, "collinear, sharing an end point"},
        {{0, 0}, {10, 0}, {2, 0}, {8, 0}, true, "collinear, one inside the other"},
        {{0, 0}, {10, 0}, {20, 0}, {5, 0}, true, "collinear, partly along each other"},
        {{0, 0}, {10, 0}, {9.6, 0}, {20, 0}, false, "collinear, common stretch of 0.4"},
        {{0, 0}, {10, 0}, {9.4, 0}, {20, 0}, true, "collinear, common stretch of 0.6"},
        {{0, 0}, {10, 0}, {12, 0}, {20, 0}, false, "collinear with a gap"},
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false, "parallel lines"},
        {{0, 0}, {0, 10}, {0, 2}, {0, 8}, true, "vertical, one inside the other"},
        {{0, 0}, {0, 10}, {0, 10}, {0, 20}, false, "vertical, sharing an end point"},
        {{0, 0}, {0, 10}, {0, 9.9}, {0, 20}, false, "vertical overlap of 0.1"},
        {{0, 10}, {0, 0}, {0, 20}, {0, 5}, true, "vertical, partly along each other"},
        {{0, 0}, {0, 10}, {1, 2}, {1, 8}, false, "vertical, different lines"},
        {{5, 5}, {5, 5}, {0, 5}, {10, 5}, false, "zero-length segment on a line"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(routing::segmentsOverlap(c.a1, c.a2, c.b1, c.b2), c.overlap) << c.what;
}

TEST(RoutingGeometry, CandidatesOutsideTheSpanComeFirst)
{
    // The order within each group must stay as given, because the router takes the first clear
    // candidate. 20.05 lies within 0.1 of the span, so it counts as inside and moves behind 100;
    // 20.2 is outside and stays in front.
    const QVector<double> values{10, -5, 50, 20.05, 20.2, 0, 9.95, 100};
    // Span [10, 20]: outside means below 9.9 or above 20.1.
    const QVector<double> expected{-5, 50, 20.2, 0, 100, 10, 20.05, 9.95};
    EXPECT_EQ(routing::candidatesOutside(values, 10, 20), expected);
    EXPECT_TRUE(routing::candidatesOutside({}, 0, 1).isEmpty());
}

TEST(RoutingGeometry, ObstaclesKeepPlainRectWhenGrownOneHoldsAnEnd)
{
    // Rectangles are grown by 6 on each side to keep wires off the elements. The first one grown
    // reaches x = 66, where the start lies, so it stays plain; otherwise a wire could not leave
    // it. The second begins at 94 when grown, just past the end at 93.
    const QVector<QRectF> rects{{0, 0, 60, 40}, {100, 0, 60, 40}, {300, 300, 10, 10}};
    // Start 6 right of the first rectangle (on the grown border), end 7 left
    // of the second (outside its grown rectangle).
    const QVector<QRectF> obstacles = routing::obstaclesFor(rects, QPointF(66, 20), QPointF(93, 20));
    ASSERT_EQ(obstacles.size(), 3);
    EXPECT_EQ(obstacles[0], QRectF(0, 0, 60, 40));
    EXPECT_EQ(obstacles[1], QRectF(94, -6, 72, 52));
    EXPECT_EQ(obstacles[2], QRectF(294, 294, 22, 22));
}

TEST(RoutingGeometry, PathClearRules)
{
    const QPointF s(60, 20);
    const QPointF e(200, 20);
    const QRectF source(0, 0, 60, 40); // s on its right edge
    const QRectF target(200, 0, 60, 40); // e on its left edge
    const QRectF between(120, 10, 20, 20);

    // First and last segments may touch the rectangles whose borders hold the ends.
    EXPECT_TRUE(routing::isPathClear({s, {130, 20}, {130, 20}, e}, {source, target}, s, e));
    // Not a middle segment.
    EXPECT_FALSE(routing::isPathClear({s, {130, 20}, {130, 20}, e}, {source, target, between}, s, e));
    // A first segment that merely starts near the border but not at the start point.
    const QPointF s2(60.2, 20);
    EXPECT_TRUE(routing::isPathClear({s2, {130, 20}, {130, 20}, e}, {source}, s2, e));
    // The start point 1 inside the rectangle: no longer on its border.
    const QPointF inside(59, 20);
    EXPECT_FALSE(routing::isPathClear({inside, {130, 20}, {130, 20}, e}, {source}, inside, e));
    // The end exception belongs to the last segment only.
    EXPECT_FALSE(routing::isPathClear({s, {230, 20}, {230, 60}, {200, 60}, {200, 20}}, {target}, s, {200, 20}));
    // A route that crosses itself is refused with no obstacle at all.
    const QPointF end(50, -50);
    // Filled even when the route is refused, so the refused shape can be checked too.
    QVector<QPointF> points;
    EXPECT_FALSE(routing::tryTwoBendDetour(points, 100, 50, {}, QPointF(0, 0), end));
    // The last leg runs along x = 50 from 50 to -50 and cuts the first leg on y = 0 at (50, 0).
    EXPECT_EQ(points, (QVector<QPointF>{{0, 0}, {100, 0}, {100, 50}, {50, 50}, {50, -50}}));
    // Its twin does not cross.
    EXPECT_TRUE(routing::tryTwoBendDetourAlt(points, 100, 50, {}, QPointF(0, 0), end));
    EXPECT_EQ(points, (QVector<QPointF>{{0, 0}, {0, 50}, {100, 50}, {100, -50}, {50, -50}}));
    // A route that runs past the end and back along itself is refused too.
    EXPECT_FALSE(routing::tryVerticalDetour(points, 100, {}, QPointF(0, 0), QPointF(50, 0)));
    EXPECT_TRUE(routing::tryVerticalDetour(points, 25, {}, QPointF(0, 0), QPointF(50, 0)));
}

TEST(RoutingGeometry, CandidateShapes)
{
    const QPointF s(0, 0);
    const QPointF e(100, 50);
    // Starts with a stray point, to show that each try replaces the list and does not append to
    // it.
    QVector<QPointF> points{{1, 1}};
    EXPECT_TRUE(routing::tryVerticalDetour(points, 30, {}, s, e));
    EXPECT_EQ(points, (QVector<QPointF>{s, {30, 0}, {30, 50}, e}));
    EXPECT_TRUE(routing::tryHorizontalDetour(points, 70, {}, s, e));
    EXPECT_EQ(points, (QVector<QPointF>{s, {0, 70}, {100, 70}, e}));
    EXPECT_TRUE(routing::tryTwoBendDetour(points, -10, 80, {}, s, e));
    EXPECT_EQ(points, (QVector<QPointF>{s, {-10, 0}, {-10, 80}, {100, 80}, e}));

    const QPainterPath path = routing::pathFromPoints({s, {0, 70}, {100, 70}, e});
    EXPECT_EQ(pathPoints(path), (QVector<QPointF>{s, {0, 70}, {100, 70}, e}));
    EXPECT_TRUE(routing::pathFromPoints({}).isEmpty());
}

// ---- the router ----

TEST(Router, ShortDistanceLooksAtNoObstacle)
{
    TraceGuard guard;
    const QPointF s(10, 10);
    // The start lies inside an element: any real route would be blocked.
    const QVector<QPointF> points = routing::route({QRectF(0, 0, 60, 40)}, s, QPointF(10.5, 10));
    // Half a unit apart is below the limit of 1, and the end is replaced by the start, so the path
    // has no length.
    EXPECT_EQ(points, (QVector<QPointF>{s, s}));
    EXPECT_EQ(guard.trace.clearTests, 0);
    EXPECT_EQ(guard.trace.straightLines, 0);

    const QPainterPath path = routing::pathFromPoints(points);
    ASSERT_GE(path.elementCount(), 1);
    for (int i = 0; i < path.elementCount(); ++i)
        EXPECT_EQ(QPointF(path.elementAt(i)), s);
    EXPECT_EQ(path.length(), 0.0);
}

TEST(Router, SideBySideNeighboursGetTheMidpointRoute)
{
    TraceGuard guard;
    const QVector<QRectF> rects{{0, 0, 60, 40}, {200, 0, 60, 40}};
    const QPointF s(60, 20);
    const QPointF e(200, 20);
    // The middle is x = (60 + 200) / 2 = 130. Both ends share y = 20, so the vertical leg has no
    // length and the two middle points are equal.
    EXPECT_EQ(routing::route(rects, s, e), (QVector<QPointF>{s, {130, 20}, {130, 20}, e}));
    EXPECT_EQ(guard.trace.clearTests, 1);
    // As a path the doubled middle point collapses: a straight line through three points.
    EXPECT_EQ(pathPoints(routing::pathFromPoints(routing::route(rects, s, e))),
              (QVector<QPointF>{s, {130, 20}, e}));
}

TEST(Router, SameXSkipsTheMidpointTries)
{
    TraceGuard guard;
    // Span below 8 on both axes: the first try is the vertical detour at s.x.
    const QPointF s(100, 100);
    const QPointF e(100, 105);
    // The vertical detour at x = 100 puts its bend on the start itself, hence the doubled points.
    EXPECT_EQ(routing::route({}, s, e), (QVector<QPointF>{s, s, e, e}));
    EXPECT_EQ(guard.trace.clearTests, 1);

    // A box between them blocks the straight candidates; the first clear one
    // runs down the grown box's left side minus 2.
    const QPointF top(100, 0);
    const QPointF bottom(100, 200);
    // The box spans x 80 to 120; grown by 6 it begins at 74, and 2 more of clearance give 72.
    EXPECT_EQ(routing::route({QRectF(80, 90, 40, 20)}, top, bottom),
              (QVector<QPointF>{top, {72, 0}, {72, 200}, bottom}));
}

TEST(Router, EdgeTouchCountsAsHit)
{
    const QPointF s(0, 0);
    const QPointF e(200, 0);
    // The grown box's top edge lies exactly on the straight line: blocked.
    const QVector<QPointF> touching = routing::route({QRectF(90, 6, 20, 20)}, s, e);
    EXPECT_NE(touching, (QVector<QPointF>{s, {100, 0}, {100, 0}, e}));
    for (int i = 1; i < touching.size(); ++i)
        EXPECT_FALSE(routing::segmentHitsRect(touching[i - 1], touching[i], QRectF(84, 0, 32, 32)));
    // Half a unit lower it is clear.
    EXPECT_EQ(routing::route({QRectF(90, 6.5, 20, 20)}, s, e), (QVector<QPointF>{s, {100, 0}, {100, 0}, e}));
}

// The first leg may touch the element only when the start is within 0.5 of its border. At 59 the
// start is inside by 1, every candidate is blocked, and the router falls back to the straight line
// {s, e}.
TEST(Router, StartOnOwnElementBorderOnly)
{
    const QVector<QRectF> rects{{0, 0, 60, 40}};
    const QPointF e(200, 20);
    struct Case
    {
        double startX;
        bool straightLine;
    } cases[] = {{60, false}, {59.6, false}, {60.4, false}, {59, true}};
    for (const Case& c : cases) {
        TraceGuard guard;
        const QPointF s(c.startX, 20);
        const QVector<QPointF> points = routing::route(rects, s, e);
        EXPECT_EQ(guard.trace.straightLines, c.straightLine ? 1 : 0) << c.startX;
        if (c.straightLine) {
            EXPECT_EQ(points, (QVector<QPointF>{s, e})) << c.startX;
        } else {
            EXPECT_EQ(points.size(), 4) << c.startX;
        }
    }
}

TEST_F(RouterEditorTest, EditorRoutesAroundMappedElementRectangles)
{
    add(box(0, 0, 60, 40));
    BoxElement* scaled = add(box(100, -40, 40, 40));
    scaled->setScale(2); // covers (100, -40) .. (180, 40)
    editor->elements.append(nullptr); // a null entry is skipped
    add(box(300, 0, 60, 40));

    const QPointF s = owned[0]->outputPortPos(0);
    const QPointF e = owned[2]->inputPortPos(0);
    ASSERT_EQ(s, QPointF(60, 20));
    ASSERT_EQ(e, QPointF(300, 20));
    // Every route along y = 20 crosses the scaled box (grown: -46 .. 46), so
    // the first clear try is the horizontal detour above it at its top - 2.
    const QVector<QPointF> expected{s, {60, -48}, {300, -48}, e};
    EXPECT_EQ(routing::route(sceneRects(), s, e), expected);
    // The editor must map the scaled box and skip the null entry to reach the same path.
    EXPECT_EQ(editor->routeConnection(s, e), routing::pathFromPoints(expected));
}

TEST_F(RouterEditorTest, TempPathFollowsThePointerOnlyWhileDrawing)
{
    BoxElement* start = add(box(0, 0, 60, 40));
    start->outputs = {QPointF(60, 10), QPointF(60, 30)};
    auto* band = new QGraphicsPathItem;
    editor->scene->addItem(band);
    const QPointF pointer(250, 30);

    struct Case
    {
        bool drawing, withBand, withStart;
    } idle[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    // Each row leaves out one of the three conditions, and the band must stay empty each time. The
    // collector ends with each pass, so the next can be installed.
    for (const Case& c : idle) {
        GfxLines gfx;
        editor->drawingConnection = c.drawing;
        editor->tempPath = c.withBand ? band : nullptr;
        editor->connectionStart = c.withStart ? start : nullptr;
        editor->updateTempPath(pointer);
        EXPECT_TRUE(band->path().isEmpty());
        EXPECT_TRUE(gfx.lines.isEmpty()) << gfx.lines.join('|').toStdString();
    }

    GfxLines gfx;
    editor->drawingConnection = true;
    editor->tempPath = band;
    editor->connectionStart = start;
    editor->connectionStartPort = 1;
    editor->updateTempPath(pointer);
    // The start is port 1 at (60, 30), and the path is the one a wire between the two points would
    // get.
    EXPECT_EQ(band->path(), editor->routeConnection(QPointF(60, 30), pointer));
    EXPECT_EQ(band->path().elementAt(0), QPointF(60, 30));
    EXPECT_EQ(band->zValue(), 1000);
    EXPECT_EQ(gfx.lines, QStringList{QStringLiteral("[GFX] tempPath updated to QPointF(250,30)")});
}

TEST(NearestPort, LowestIndexWinsTies)
{
    BoxElement element(QRectF(0, 0, 60, 40));
    // At (100, 100) the inputs lie at y 110, 120 and 130 and the outputs at 110 and 130. No
    // distance limit applies, unlike in findPortAt: (90, 500) still gets the last port on each
    // side.
    element.setPos(100, 100);
    element.inputs = {QPointF(0, 10), QPointF(0, 20), QPointF(0, 30)};
    element.outputs = {QPointF(60, 10), QPointF(60, 30)};
    struct Case
    {
        QPointF point;
        int input, output;
    } cases[] = {
        {{95, 121}, 1, 1},   // nearer the middle input; below the outputs' middle
        {{100, 115}, 0, 0},  // half-way between inputs 0 and 1: the lower wins
        {{160, 120}, 1, 0},  // half-way between the outputs
        {{90, 500}, 2, 1},
        {{90, -500}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestInputPort(&element, c.point), c.input) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(nearestOutputPort(&element, c.point), c.output) << c.point.x() << "," << c.point.y();
    }

    FBDLogicGate gate(0);
    gate.setInputCount(3);
    gate.setPos(10, 10);
    EXPECT_EQ(nearestInputPort(&gate, QPointF(10, 56)), 2);
    EXPECT_EQ(nearestInputPort(&gate, QPointF(10, 40)), 1);
}

TEST(NearestPort, SinglePortOrNullMeasuresNothing)
{
    BoxElement element;
    EXPECT_EQ(nearestInputPort(&element, QPointF(1000, 1000)), 0);
    EXPECT_EQ(nearestOutputPort(&element, QPointF(-1000, 0)), 0);
    // With one port there is no choice, so 0 is returned without asking for a position.
    EXPECT_EQ(element.portQueries, 0);
    // Null gives 0 too, so a result of 0 does not prove that a port exists.
    EXPECT_EQ(nearestInputPort(nullptr, QPointF()), 0);
    EXPECT_EQ(nearestOutputPort(nullptr, QPointF()), 0);
}

// ---- limits: every candidate blocked ----

TEST_F(RouterEditorTest, AllCandidatesBlockedGiveTheStraightLineWithinTheLimits)
{
    // The start sits in a closed ring of 20 boxes; 180 more stand far away.
    const QPointF s(500, 500);
    const QPointF e(900, 100);
    for (int i = 0; i < 6; ++i) {
        const double along = 440 + 20 * i;
        add(box(along, 440, 20, 20));
        add(box(along, 540, 20, 20));
        // The corners are already there from the top and bottom rows, so the sides need just i = 1
        // to 4: 12 + 8 = 20 boxes.
        if (i > 0 && i < 5) {
            add(box(440, along, 20, 20));
            add(box(540, along, 20, 20));
        }
    }
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < 10; ++j)
            add(box(1200 + 50 * i, 50 * j, 30, 30));
    // 20 in the ring and 18 × 10 = 180 to the right of the end; the far ones add candidates to
    // try.
    ASSERT_EQ(editor->elements.size(), 200);

    TraceGuard guard;
    const QPainterPath path = editor->routeConnection(s, e);
    EXPECT_EQ(pathPoints(path), (QVector<QPointF>{s, e}));
    EXPECT_EQ(guard.trace.straightLines, 1);
    // Two-bend step: it stops once more than 2000 pairs failed.
    EXPECT_EQ(guard.trace.failedPairs, routing::pairTryLimit + 1);
    // Fallback: the two midpoint tries and 8 offsets on each axis.
    EXPECT_EQ(guard.trace.fallbackTries, 18);
    const int candidates = 2 * 200 + 2;
    // Added up in the order of the search: 2 midpoint tries, 402 detours on each axis, two shapes
    // for each failed pair, and 18 fallback tries. With a limit of 2000 that is 2 + 804 + 4002 +
    // 18 = 4826.
    EXPECT_EQ(guard.trace.clearTests, 2 + 2 * candidates + 2 * (routing::pairTryLimit + 1) + 18);
}

// ---- random layouts against the independent checker ----

QJsonArray point(const QPointF& p)
{
    return QJsonArray{p.x(), p.y()};
}

// Expected points cannot be written by hand for random layouts, so a separate program judges each
// route.
TEST_F(RouterEditorTest, RandomLayoutsPassTheIndependentChecker)
{
    const QString python = QStringLiteral(SCADA_PYTHON);
    const QString checker = QStringLiteral(PLC_GRAPHICAL_PEERS_DIR "/route_checker.py");
    ASSERT_TRUE(QFileInfo::exists(python)) << "needs " << SCADA_PYTHON;
    ASSERT_TRUE(QFileInfo::exists(checker));

    // The fixed seed makes a failing layout repeatable. The standard leaves the method of
    // uniform_int_distribution open, so another standard library can give other layouts.
    std::mt19937 random(47133);
    const auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    // Layouts are drawn until each kind of result has its share: one-bend
    // routes come easily, two-bend routes only in crowded layouts.
    enum Kind { Short, Straight, OneBend, TwoBend };
    // Indexed by Kind, and adding up to the 500 cases the loop aims for: 10 + 50 + 340 + 100.
    const int quota[] = {10, 50, 340, 100};
    int taken[] = {0, 0, 0, 0};
    QJsonArray cases;
    // The cap of 20000 layouts ends the search if some quota cannot be filled; the check after the
    // loop then reports what was taken.
    for (int n = 0; n < 20000 && cases.size() < 500; ++n) {
        // The list goes first, as it points to the boxes that the next line destroys.
        editor->elements.clear();
        owned.clear();
        const bool crowded = n % 2;
        const int width = crowded ? 400 : 600;
        const int height = crowded ? 300 : 400;
        const int count = 1 + uniform(0, crowded ? 29 : 11);
        for (int i = 0; i < count; ++i) {
            BoxElement* element = add(box(uniform(0, width), uniform(0, height), uniform(20, 100), uniform(20, 80)));
            if (uniform(0, 7) == 0)
                element->setScale(1.5);
        }
        // Half-unit steps from 50 before the layout to 100 beyond its width and height.
        const auto freePoint = [&]() {
            return QPointF(uniform(-100, 2 * width + 200) / 2.0, uniform(-100, 2 * height + 200) / 2.0);
        };
        QPointF s;
        QPointF e;
        switch (uniform(0, 3)) {
        case 0: // output port to input port, as a wire
            s = owned[0]->outputPortPos(0);
            e = owned[count > 1 ? 1 : 0]->inputPortPos(0);
            break;
        case 1: // from a port to a free point, as the rubber band
            s = owned[uniform(0, count - 1)]->outputPortPos(0);
            e = freePoint();
            break;
        case 2:
            s = freePoint();
            e = freePoint();
            break;
        default: // spans around the 8-unit and 1-unit thresholds
            s = freePoint();
            // Up to 10 units either way in half steps; about half of these cases also get equal x,
            // to reach the branch that skips the midpoint tries.
            e = s + QPointF(uniform(-20, 20) / 2.0, uniform(-20, 20) / 2.0);
            if (uniform(0, 1))
                e.setX(s.x());
            break;
        }

        const QVector<QPointF> points = routing::route(sceneRects(), s, e);
        // Short and straight routes both have two points, so the distance decides between them. A
        // midpoint route counts as OneBend, with four points even where two coincide.
        const Kind kind = points.size() == 5 ? TwoBend
            : points.size() == 4             ? OneBend
            : QLineF(s, e).length() < 1      ? Short
                                             : Straight;
        if (taken[kind] == quota[kind])
            continue;
        ++taken[kind];
        ASSERT_EQ(editor->routeConnection(s, e), routing::pathFromPoints(points)) << "layout " << n;

        QJsonArray rects;
        for (const QRectF& r : sceneRects())
            rects.append(QJsonArray{r.x(), r.y(), r.width(), r.height()});
        QJsonArray route;
        for (const QPointF& p : points)
            route.append(point(p));
        QJsonObject c;
        c[QStringLiteral("elements")] = rects;
        c[QStringLiteral("start")] = point(s);
        c[QStringLiteral("end")] = point(e);
        c[QStringLiteral("route")] = route;
        cases.append(c);
    }
    editor->elements.clear();
    // 500 cases can come together only if each quota was filled exactly, as none can be exceeded.
    ASSERT_EQ(cases.size(), 500) << "short " << taken[Short] << ", straight " << taken[Straight] << ", one bend "
                                 << taken[OneBend] << ", two bends " << taken[TwoBend];

    QProcess process;
    process.start(python, {checker});
    ASSERT_TRUE(process.waitForStarted(30000));
    process.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // Closing the channel marks the end of the input; a reader waiting for the whole document
    // would hang without it.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray verdicts = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    ASSERT_EQ(verdicts.size(), cases.size());
    // One entry per case in the order sent; an empty list of problems means the route passed. The
    // index counts kept cases, not the n of the loop above.
    for (int i = 0; i < verdicts.size(); ++i) {
        const QJsonArray problems = verdicts.at(i).toArray();
        EXPECT_TRUE(problems.isEmpty()) << "layout " << i << ": "
                                        << QJsonDocument(problems).toJson(QJsonDocument::Compact).toStdString();
    }
}

} // namespace
