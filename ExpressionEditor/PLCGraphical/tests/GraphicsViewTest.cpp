/*
 * Tests the three signals of CustomGraphicsView by sending mouse events to its viewport, where a
 * scroll area receives its mouse input. SignalLog turns the signals into text in order of arrival,
 * and take() empties it so that each step of a test sees only its own signals. The points are
 * compared in scene coordinates, which the fixture keeps different from widget coordinates by
 * scaling and shifting the scene. Further tests check that the view reports a press before the
 * scene handles it, and what is still reported without a scene.
 */
#include "PLCGraphical/CustomGraphicsView.h"

#include "MouseInput.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QTest>

using namespace PLCGraphical;

namespace {

// Records the view's signals in arrival order, with the point where there is one.
struct SignalLog
{
    // The lambdas hold `this`, so the log must stay at its address and live for as long as the
    // view can emit.
    explicit SignalLog(CustomGraphicsView& view)
    {
        QObject::connect(&view, &CustomGraphicsView::doubleClicked, [this] { entries << "double"; });
        QObject::connect(&view, &CustomGraphicsView::sceneClicked, [this](QPointF p) {
            entries << QStringLiteral("clicked %1,%2").arg(p.x()).arg(p.y());
        });
        QObject::connect(&view, &CustomGraphicsView::sceneMouseMoved, [this](QPointF p) {
            entries << QStringLiteral("moved %1,%2").arg(p.x()).arg(p.y());
        });
    }
    QStringList take()
    {
        QStringList out = entries;
        entries.clear();
        return out;
    }
    QStringList entries;
};

// Records which events the scene got, and whether the view had reported first.
class ProbeItem : public QGraphicsRectItem
{
public:
    // The list belongs to the test, which also writes the view's signals into it, so that one list
    // shows the order of both.
    ProbeItem(QStringList* log)
        : QGraphicsRectItem(0, 0, 100, 100)
        , log(log)
    {
        setFlag(ItemIsSelectable);
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        *log << "scene press";
        // The base class does the selecting, so the item is still unselected when the entry above
        // is written.
        QGraphicsRectItem::mousePressEvent(event);
    }

private:
    QStringList* log;
};

// A view 400 × 300 on a scene whose origin is off the viewport's corner and
// scaled, so scene points differ from widget points.
struct GraphicsViewTest : ::testing::Test
{
    void SetUp() override
    {
        // At scale 2 the scene measures 1600 × 1200 pixels, far more than the viewport, so a
        // widget point and its scene point differ.
        scene.setSceneRect(-100, -50, 800, 600);
        view.setScene(&scene);
        view.resize(400, 300);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Keeps scale() from scrolling the view to hold an anchor point in place.
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.scale(2, 2);
        // Without tracking, a widget gets move events only while a button is held.
        view.setMouseTracking(true);
        view.viewport()->setMouseTracking(true);
        view.show();
        // If the window isn't exposed in time, the ASSERT fails the setup and the test body
        // doesn't run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QString pointText(const QPoint& widgetPos)
    {
        const QPointF p = view.mapToScene(widgetPos);
        // Uses the same number format as SignalLog, so that the texts can be compared directly.
        return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    }

    QGraphicsScene scene;
    CustomGraphicsView view;
};

// Counts the moves a widget receives.
struct MoveCounter : QObject
{
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            ++moves;
        // False lets the event go on to the widget, so counting doesn't change what the view sees.
        return false;
    }
    int moves = 0;
};

} // namespace

TEST_F(GraphicsViewTest, StartsWithoutEditor)
{
    // Hides the fixture's view, which already has a scene.
    CustomGraphicsView view;
    EXPECT_EQ(view.editor, nullptr);
    EXPECT_EQ(view.scene(), nullptr);
    // Signal order is part of the interface.
    const QMetaObject& meta = CustomGraphicsView::staticMetaObject;
    // The first index that belongs to this class and not to a base. A count of 3 from here on also
    // rules out further slots or invokable methods.
    const int first = meta.methodOffset();
    ASSERT_EQ(meta.methodCount() - first, 3);
    EXPECT_EQ(meta.method(first).methodSignature(), "doubleClicked()");
    EXPECT_EQ(meta.method(first + 1).methodSignature(), "sceneClicked(QPointF)");
    EXPECT_EQ(meta.method(first + 2).methodSignature(), "sceneMouseMoved(QPointF)");
}

TEST_F(GraphicsViewTest, PressMoveReleaseAndDoubleClick)
{
    SignalLog log(view);
    const QPoint at(40, 30);
    const QString p = pointText(at);
    // Guards the test itself: with equal coordinates, a view that reported widget points would
    // pass unnoticed.
    ASSERT_NE(p, "40,30");

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(log.take(), (QStringList{"moved " + p, "clicked " + p}));

    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    // A release reports nothing.
    EXPECT_EQ(log.take(), QStringList());

    // Every button counts.
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(log.take(), (QStringList{"moved " + p, "clicked " + p}));

    const QPoint to(120, 90);
    moveOver(view.viewport(), to);
    // moveOver() arrives as two moves, the first one pixel to the right of and below the target.
    EXPECT_EQ(log.take(), (QStringList{"moved " + pointText(to + QPoint(1, 1)), "moved " + pointText(to)}));

    // A double click arrives as press, release, double click, release; the
    // double click reports its own triple after the press's pair.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(log.take(), (QStringList{"moved " + p, "clicked " + p, "double", "moved " + p, "clicked " + p}));
}

TEST_F(GraphicsViewTest, ReportsBeforeTheSceneHandlesThePress)
{
    QStringList log;
    auto* probe = new ProbeItem(&log);
    scene.addItem(probe);
    QObject::connect(&view, &CustomGraphicsView::sceneClicked, [&](QPointF) {
        // Reads the selection at the moment of the signal, which shows whether the scene has
        // already acted on the press.
        log << (probe->isSelected() ? "clicked, selected" : "clicked, not selected");
    });
    // Scene point (10, 10) lies inside the probe's 100 × 100 rectangle, so the press reaches it.
    const QPoint at = view.mapFromScene(QPointF(10, 10));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(log, (QStringList{"clicked, not selected", "scene press"}));
    EXPECT_TRUE(probe->isSelected());
}

TEST_F(GraphicsViewTest, WithoutSceneOnlyDoubleClickReports)
{
    CustomGraphicsView view;
    view.resize(200, 200);
    view.setMouseTracking(true);
    view.viewport()->setMouseTracking(true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SignalLog log(view);
    const QPoint at(50, 50);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    MoveCounter counter;
    view.viewport()->installEventFilter(&counter);
    moveOver(view.viewport(), QPoint(80, 60));
    // Shows that both moves did arrive. Without this, the empty log below could also mean that no
    // input was delivered.
    EXPECT_EQ(counter.moves, 2);
    EXPECT_EQ(log.take(), QStringList());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    // Without a scene there is no scene point to report, so the double click gives only its signal
    // without a point.
    EXPECT_EQ(log.take(), QStringList{"double"});
}
