// Placing elements and drawing wires in the graphical editor.

#include "PLCGraphical/CustomGraphicsView.h"
#include "PLCGraphical/FBDLogicGate.h"
#include "PLCGraphical/LADElements.h"
#include "PLCGraphical/PLCConnection.h"
#include "PLCGraphical/PLCGraphicalEditor.h"

#include "MouseInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDebug>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainterPath>
#include <QPen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

using namespace PLCGraphical;

namespace {

// Collects the editor's "[GFX] " lines while it lives; other messages go on
// to the handler that was installed before.
class GfxLog
{
public:
    // Just one GfxLog may live at a time, because active and previous are shared by all objects. A
    // second one would save handle itself as previous and then pass other messages to itself
    // without end.
    GfxLog()
    {
        active = this;
        previous = qInstallMessageHandler(&GfxLog::handle);
    }
    ~GfxLog()
    {
        qInstallMessageHandler(previous);
        active = nullptr;
    }

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // A collected line stops here and is not printed as well. With no live object, everything
        // goes on to the former handler.
        if (active && message.startsWith(QLatin1String("[GFX] "))) {
            active->lines.append(message);
            return;
        }
        if (previous)
            previous(type, context, message);
    }

    static GfxLog* active;
    static QtMessageHandler previous;
};

GfxLog* GfxLog::active = nullptr;
QtMessageHandler GfxLog::previous = nullptr;

// How the debug stream prints a point.
QString printed(const QPointF& point)
{
    QString text;
    // The stream puts a space after each value it prints. It is trimmed off so that the text can
    // be joined with the words around it in an expected log line.
    QDebug(&text) << point;
    return text.trimmed();
}

// Each line must start with its expected prefix, and there must be as many.
void expectLines(const QStringList& lines, const QStringList& prefixes)
{
    // A wrong count ends only this helper, before the loop could index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(lines.size(), prefixes.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(prefixes[i]))
            << "line " << i << ": " << lines[i].toStdString() << "\nexpected: " << prefixes[i].toStdString();
}

// A 40 × 40 element with two inputs at (0, 10), (0, 30) and two outputs at
// (40, 10), (40, 30): the product's elements all have a single output.
class TwoPortElement : public PLCGraphicalElement
{
public:
    TwoPortElement()
        : PLCGraphicalElement(LogicGate)
    {
    }
    QRectF boundingRect() const override { return QRectF(0, 0, 40, 40); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    QString generateSTCode() const override { return QString(); }
    QStringList inputPorts() const override { return {"a", "b"}; }
    QStringList outputPorts() const override { return {"x", "y"}; }
    bool isValid() const override { return true; }
    // Scene coordinates, like the points the tests click on. With the element at (100, 250),
    // output 1 is at (140, 280).
    QPointF outputPortPos(int port) const override { return mapToScene(QPointF(40, port == 0 ? 10 : 30)); }
    QPointF inputPortPos(int port) const override { return mapToScene(QPointF(0, port == 0 ? 10 : 30)); }
    int inputCount() const override { return 2; }
    int outputCount() const override { return 2; }
};

// Gives each test a fresh editor and works on its members directly. Placing an element is expected
// to add one signal, so a test either compares counts or clears the spy after its setup.
class PlacingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<PLCGraphicalEditor>(nullptr);
        editor->resize(800, 600);
        changed = std::make_unique<QSignalSpy>(editor.get(), &PLCGraphicalEditor::programChanged);
    }

    // Places an element of the given request at a scene point, as a click
    // in placing mode would.
    PLCGraphicalElement* place(int type, const QPointF& at)
    {
        // A grown list is the sign of success, and last() is then the new element. A request that
        // makes nothing gives null. pendingElementType keeps the request afterwards.
        const int before = editor->elements.size();
        editor->pendingElementType = type;
        editor->createElementAt(at);
        return editor->elements.size() > before ? editor->elements.last() : nullptr;
    }

    // Adds an element made by the test, for classes the editor's factory does not offer. The scene
    // takes ownership through addItem, so tests must not delete it.
    template <typename Element>
    Element* adopt(Element* element, const QPointF& at)
    {
        element->setPos(at);
        editor->scene->addItem(element);
        editor->elements.append(element);
        return element;
    }

    // Calls the slot by name, past the view, so no window, pixel mapping or key state is involved.
    // The slot has finished when this returns. A renamed slot shows as a failed assertion.
    void click(const QPointF& scenePos)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), "onSceneClicked", Q_ARG(QPointF, scenePos)));
    }
    void move(const QPointF& scenePos)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), "onSceneMouseMoved", Q_ARG(QPointF, scenePos)));
    }

    // Rubber bands in the scene: path items that are not wires.
    int rubberBands() const
    {
        // Wires are path items too, hence the second cast. items() without arguments lists hidden
        // items as well, so a band that was hidden after its wire ended still counts.
        int count = 0;
        for (QGraphicsItem* item : editor->scene->items())
            if (dynamic_cast<QGraphicsPathItem*>(item) && !dynamic_cast<PLCConnection*>(item))
                ++count;
        return count;
    }

    // Declared before changed, so the spy is destroyed while the editor it watches still exists.
    std::unique_ptr<PLCGraphicalEditor> editor;
    std::unique_ptr<QSignalSpy> changed;
};

// ---- the element factory ----

struct FactoryCase
{
    int type;
    const char* made; // expected class, or null for nothing
};

// Tells the class by dynamic_cast instead of elementType, because the ladder wiring classes share
// one type and only the class tells a line from a branch or a rail.
const char* madeClass(PLCGraphicalElement* element)
{
    if (!element)
        return nullptr;
    if (dynamic_cast<LADContactAdvanced*>(element))
        return "contact";
    if (dynamic_cast<LADCoilAdvanced*>(element))
        return "coil";
    if (dynamic_cast<FBDLogicGate*>(element))
        return "gate";
    if (dynamic_cast<LADHorizontalLine*>(element))
        return "hline";
    if (dynamic_cast<LADVerticalLine*>(element))
        return "vline";
    if (dynamic_cast<LADParallelBranch*>(element))
        return "branch";
    if (dynamic_cast<LADPowerRail*>(element))
        return "rail";
    return "other";
}

// The slot is expected to place at once, without waiting for a click. Requests 0, 1, 5 to 11 and
// 14 make an element; the others must leave the list and the signal count alone.
TEST_F(PlacingTest, AddElementPlacesByTypeInTheMiddleOfTheView)
{
    const FactoryCase cases[] = {
        {0, "contact"}, {1, "coil"},   {2, nullptr},  {3, nullptr},  {4, nullptr},  {5, "gate"},
        {6, "gate"},    {7, "gate"},   {8, "gate"},   {9, "gate"},   {10, "gate"},  {11, "gate"},
        {12, nullptr},  {13, nullptr}, {14, "hline"}, {15, nullptr}, {16, nullptr}, {100, nullptr},
    };
    // Taken once before the loop, so the test also expects that adding elements does not scroll
    // the view.
    const QPointF centre = editor->view->mapToScene(editor->view->viewport()->rect().center());

    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(c.type);
        const int before = editor->elements.size();
        const int signalsBefore = changed->count();
        // The wiring kind is reset by the slot, so a ladder-wiring request
        // always places a horizontal line.
        editor->currentWiringKind = 3;

        editor->addElement(static_cast<PLCGraphicalElement::ElementType>(c.type));

        EXPECT_FALSE(editor->placingElement);
        EXPECT_EQ(editor->currentWiringKind, 0);
        if (!c.made) {
            EXPECT_EQ(editor->elements.size(), before);
            EXPECT_EQ(changed->count(), signalsBefore);
            continue;
        }
        ASSERT_EQ(editor->elements.size(), before + 1);
        EXPECT_EQ(changed->count(), signalsBefore + 1);
        PLCGraphicalElement* element = editor->elements.last();
        EXPECT_STREQ(madeClass(element), c.made);
        EXPECT_EQ(element->scene(), editor->scene);
        EXPECT_EQ(element->pos(), centre);
        EXPECT_TRUE(element->flags() & QGraphicsItem::ItemIsMovable);
        EXPECT_TRUE(element->flags() & QGraphicsItem::ItemIsSelectable);
        // Requests 5 to 11 all give the same gate here: the kind comes from currentGateType, which
        // is still at its initial 0, and not from the request number.
        if (auto* gate = dynamic_cast<FBDLogicGate*>(element)) {
            EXPECT_EQ(gate->elementType, PLCGraphicalElement::LogicGate);
            EXPECT_EQ(gate->gateType, 0);
            EXPECT_EQ(gate->numInputs, 2);
        }
    }
}

TEST_F(PlacingTest, PlacedElementsTakeTheCurrentTypes)
{
    editor->currentContactType = 2;
    editor->currentCoilType = 3;
    auto* contact = dynamic_cast<LADContactAdvanced*>(place(PLCGraphicalElement::Contact, {10, 10}));
    auto* coil = dynamic_cast<LADCoilAdvanced*>(place(PLCGraphicalElement::Coil, {10, 10}));
    ASSERT_TRUE(contact && coil);
    EXPECT_EQ(contact->contactType, 2);
    EXPECT_EQ(contact->variableName, "INPUT");
    EXPECT_EQ(coil->coilType, 3);
    EXPECT_EQ(coil->variableName, "OUTPUT");

    // A NOT gate gets one input and one inversion flag, every other kind two.
    for (int gateType : {0, 1, 2, 3}) {
        SCOPED_TRACE(gateType);
        editor->currentGateType = gateType;
        auto* gate = dynamic_cast<FBDLogicGate*>(place(9, {10, 10}));
        ASSERT_TRUE(gate);
        EXPECT_EQ(gate->elementType, PLCGraphicalElement::LogicGate);
        EXPECT_EQ(gate->gateType, gateType);
        // Kind 2 is the NOT gate. invertedInputs must have one entry per input, so its length is
        // checked together with its values: {false} for kind 2, {false, false} for the others.
        const int inputs = gateType == 2 ? 1 : 2;
        EXPECT_EQ(gate->numInputs, inputs);
        EXPECT_EQ(gate->invertedInputs, QVector<bool>(inputs, false));
    }
}

TEST_F(PlacingTest, LadderWiringKinds)
{
    struct Case
    {
        int kind;
        const char* made;
        int side; // rails only
    };
    // Kinds 0 and 1 and numbers outside the known range, such as 6 and 40, give a horizontal line.
    // A side of -1 marks rows that make no rail.
    const Case cases[] = {
        {0, "hline", -1}, {1, "hline", -1}, {2, "vline", -1}, {3, "branch", -1},
        {4, "rail", 0},   {5, "rail", 1},   {6, "hline", -1}, {40, "hline", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Goes through place and not addElement, which resets the kind to 0 and would make each
        // row a horizontal line.
        editor->currentWiringKind = c.kind;
        PLCGraphicalElement* element = place(PLCGraphicalElement::LadderWiring, {20, 30});
        ASSERT_TRUE(element);
        EXPECT_STREQ(madeClass(element), c.made);
        EXPECT_EQ(element->elementType, PLCGraphicalElement::LadderWiring);
        EXPECT_EQ(element->pos(), QPointF(20, 30));
        // Unlike the two default rails, a placed rail can be moved.
        EXPECT_TRUE(element->flags() & QGraphicsItem::ItemIsMovable);
        EXPECT_TRUE(element->flags() & QGraphicsItem::ItemIsSelectable);
        if (auto* rail = dynamic_cast<LADPowerRail*>(element)) {
            EXPECT_EQ(rail->side, c.side);
            EXPECT_EQ(rail->railHeight, 400.0);
        }
        if (auto* line = dynamic_cast<LADHorizontalLine*>(element)) {
            EXPECT_EQ(line->lineLength, 60.0);
        }
        if (auto* line = dynamic_cast<LADVerticalLine*>(element)) {
            EXPECT_EQ(line->lineLength, 30.0);
            EXPECT_TRUE(line->flags() & QGraphicsItem::ItemIsFocusable);
        }
        if (auto* branch = dynamic_cast<LADParallelBranch*>(element)) {
            EXPECT_EQ(branch->branchCount, 2);
        }
    }
}

// ---- clicks ----

TEST_F(PlacingTest, MouseInputWithWireDrawingOffWritesOneLinePerClickAndChangesNothing)
{
    // The window must be on screen, since moveOver sends its moves through the window handle and
    // the mapping depends on the final size of the view.
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QWidget* viewport = editor->view->viewport();
    GfxLog log;

    // On the left rail, on empty space and on the right rail.
    for (const QPointF& target : {QPointF(10, 200), QPointF(200, 200), QPointF(410, 100)}) {
        // The view works in whole pixels. The target is therefore mapped there and back, and the
        // result is the scene point that the mouse events really carry.
        const QPoint at = editor->view->mapFromScene(target);
        const QPointF scenePos = editor->view->mapToScene(at);
        // Cleared ahead of the move as well, so the single line expected below also shows that
        // moving without a wire in progress writes nothing.
        log.lines.clear();

        moveOver(viewport, at);
        EXPECT_EQ(editor->lastMousePos, scenePos);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);

        ASSERT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
        EXPECT_EQ(log.lines[0], "[GFX] click " + printed(scenePos) + " connMode false drawing false");
        EXPECT_EQ(editor->lastMousePos, scenePos);
    }
    EXPECT_EQ(editor->elements.size(), 2);
    EXPECT_TRUE(editor->connections.isEmpty());
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_EQ(editor->tempPath, nullptr);
    EXPECT_EQ(changed->count(), 0);
}

// The list starts with the two default rails, then a and b, so the coils placed at the end have
// indexes 4 and 5. Placing mode stays on between those two clicks.
TEST_F(PlacingTest, ClickWhilePlacingSelectsAMovableElementOrPlacesANewOne)
{
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    PLCGraphicalElement* a = place(PLCGraphicalElement::Contact, {100, 100});
    PLCGraphicalElement* b = place(PLCGraphicalElement::Contact, {200, 100});
    ASSERT_TRUE(a && b);
    changed->clear();
    editor->placingElement = true;
    editor->pendingElementType = PLCGraphicalElement::Coil;

    // On an element: it becomes the only selection, nothing is placed.
    b->setSelected(true);
    click({130, 120});
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
    // A selected element stays selected.
    click({130, 120});
    EXPECT_TRUE(a->isSelected());

    // With Control held the selection toggles and others keep theirs.
    QWindow* window = editor->windowHandle();
    ASSERT_TRUE(window);
    // click carries no modifiers, so Control must reach the slot through the application's
    // keyboard state. Pressing it through the window sets that state, and the next line makes sure
    // it did.
    QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(QApplication::keyboardModifiers() & Qt::ControlModifier);
    click({230, 120});
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    click({130, 120});
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    // Must come before the clicks below, which are meant as plain ones; the key state would
    // otherwise last beyond this test.
    QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier);

    EXPECT_EQ(editor->elements.size(), 4);
    EXPECT_EQ(changed->count(), 0);

    // The default rails are not movable: a click on one places there, as
    // does a click on empty space.
    click({5, 50});
    click({300, 300});
    ASSERT_EQ(editor->elements.size(), 6);
    EXPECT_EQ(changed->count(), 2);
    EXPECT_TRUE(dynamic_cast<LADCoilAdvanced*>(editor->elements[4]));
    EXPECT_EQ(editor->elements[4]->pos(), QPointF(5, 50));
    EXPECT_EQ(editor->elements[5]->pos(), QPointF(300, 300));
}

// ---- drawing a wire ----

// Two contacts: A at (100, 100) with its output port at (160, 120), B at
// (300, 100) with its input port at (300, 120).
class PlacingWireTest : public PlacingTest
{
protected:
    // The base SetUp must run first, as it makes the editor. The two placements raise the signal
    // count, so the spy is cleared and tests count from zero.
    void SetUp() override
    {
        PlacingTest::SetUp();
        a = place(PLCGraphicalElement::Contact, {100, 100});
        b = place(PLCGraphicalElement::Contact, {300, 100});
        changed->clear();
        editor->connectionMode = true;
    }

    PLCGraphicalElement* a = nullptr;
    PLCGraphicalElement* b = nullptr;
};

// Follows one wire through start, pointer move and finish. Clicking near a port is enough, but
// both ends of the wire must lie on the ports, not on the clicked points.
TEST_F(PlacingWireTest, AWireRunsFromTheClickedOutputToTheClickedInput)
{
    GfxLog log;
    click({155, 120});
    expectLines(log.lines, {"[GFX] click " + printed({155, 120}) + " connMode true drawing false",
                            "[GFX] items under cursor 1", "[GFX] startConnection set drawing true, startAnchor 0",
                            "[GFX] tempPath updated to"});
    EXPECT_TRUE(editor->drawingConnection);
    EXPECT_EQ(editor->connectionStart, a);
    ASSERT_TRUE(editor->tempPath);
    EXPECT_TRUE(editor->tempPath->isVisible());
    EXPECT_EQ(editor->tempPath->scene(), editor->scene);
    const QPen band = editor->tempPath->pen();
    EXPECT_EQ(band.color(), QColor(Qt::blue));
    EXPECT_EQ(band.style(), Qt::DashLine);
    EXPECT_EQ(band.widthF(), 2.0);
    EXPECT_EQ(editor->tempPath->path().elementAt(0), QPointF(160, 120));

    log.lines.clear();
    move({250, 150});
    expectLines(log.lines, {"[GFX] mouseMove " + printed({250, 150}), "[GFX] tempPath updated to"});
    EXPECT_EQ(editor->lastMousePos, QPointF(250, 150));
    const QPainterPath band2 = editor->tempPath->path();
    EXPECT_EQ(band2.elementAt(band2.elementCount() - 1), QPointF(250, 150));

    log.lines.clear();
    click({305, 121});
    // The cancel line also ends a successful wire: the same cleanup hides the band and resets the
    // state, so its presence does not mean the wire was dropped.
    expectLines(log.lines,
                {"[GFX] click", "[GFX] items under cursor", "[GFX] connection created", "[GFX] cancelConnection"});
    EXPECT_TRUE(log.lines[2].endsWith(" from anchor 0  to anchor 0")) << log.lines[2].toStdString();

    ASSERT_EQ(editor->connections.size(), 1);
    PLCConnection* wire = editor->connections[0];
    EXPECT_EQ(wire->fromElement, a);
    EXPECT_EQ(wire->toElement, b);
    EXPECT_EQ(wire->fromPort, 0);
    EXPECT_EQ(wire->toPort, 0);
    EXPECT_EQ(wire->scene(), editor->scene);
    EXPECT_EQ(wire->parentItem(), nullptr);
    const QPen pen = wire->pen();
    EXPECT_EQ(pen.color(), QColor(Qt::darkGreen));
    EXPECT_EQ(pen.style(), Qt::SolidLine);
    EXPECT_EQ(pen.widthF(), 2.0);
    const QPainterPath path = wire->path();
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(160, 120));
    EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(300, 120));

    EXPECT_EQ(changed->count(), 1);
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_EQ(editor->connectionStart, nullptr);
    EXPECT_EQ(editor->targetPort, -1);
    EXPECT_FALSE(editor->tempPath->isVisible());

    // A second wire between the same ports is accepted; the rubber band is
    // the same item shown again.
    QGraphicsPathItem* firstBand = editor->tempPath;
    click({155, 120});
    EXPECT_EQ(editor->tempPath, firstBand);
    EXPECT_TRUE(firstBand->isVisible());
    EXPECT_EQ(rubberBands(), 1);
    click({305, 121});
    EXPECT_EQ(editor->connections.size(), 2);
    EXPECT_EQ(changed->count(), 2);
}

// The same wire as above, but with events sent to the viewport, so the mapping from pixels to
// scene points is covered too.
TEST_F(PlacingWireTest, RealMouseInputDrawsAWire)
{
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QWidget* viewport = editor->view->viewport();
    const QPoint start = editor->view->mapFromScene(QPointF(155, 120));
    const QPoint end = editor->view->mapFromScene(QPointF(305, 120));

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(editor->drawingConnection);
    moveOver(viewport, (start + end) / 2);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, end);

    ASSERT_EQ(editor->connections.size(), 1);
    EXPECT_EQ(editor->connections[0]->fromElement, a);
    EXPECT_EQ(editor->connections[0]->toElement, b);
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_EQ(changed->count(), 1);
}

// The limit is strict: 11.9 is caught and exactly 12 is not. Each caught start is finished at the
// same distance on B's side, so both ends are tested with the same numbers.
TEST_F(PlacingWireTest, PortsAreCapturedOnlyBelowTwelveUnits)
{
    struct Case
    {
        double distance;
        bool captured;
    };
    // Straight left of A's output port (160, 120) and of B's input port
    // (300, 120) mirrored to the right, inside each element.
    const Case cases[] = {{0.5, true}, {5.0, true}, {11.9, true}, {12.0, false}, {12.1, false}, {30.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // A wire left over from the row before would turn the next click into a finishing one.
        editor->cancelConnection();
        // Even 30 away, at (130, 120), the click is still on A, so a refusal is due to the
        // distance and not to missing the element.
        click({160 - c.distance, 120});
        EXPECT_EQ(editor->drawingConnection, c.captured);
        if (!c.captured)
            continue;

        click({300 + c.distance, 120});
        EXPECT_EQ(editor->drawingConnection, false);
    }
    // A finished wire and a cancelled one both leave drawingConnection false. The count settles
    // it: one wire each for 0.5, 5 and 11.9.
    EXPECT_EQ(editor->connections.size(), 3);

    // Diagonally 11.9 away, still inside the element.
    editor->cancelConnection();
    // About 8.41 on each axis. Together with the refusal below it shows that the straight distance
    // counts: 8.49 on each axis is below 12 but makes 12 in all.
    const double side = 11.9 / std::sqrt(2.0);
    int port = -1;
    EXPECT_TRUE(editor->findPortAt(a, {160 - side, 120 - side}, false, port));
    EXPECT_EQ(port, 0);
    // The tiny addition keeps rounding from bringing the distance to just under 12.
    const double far = 12.0 / std::sqrt(2.0) + 1e-9;
    EXPECT_FALSE(editor->findPortAt(a, {160 - far, 120 - far}, false, port));
}

TEST_F(PlacingWireTest, FindPortAtChoosesTheNearestAndTheLowerIndexOfEqualDistances)
{
    auto* gate = dynamic_cast<FBDLogicGate*>(place(5, {500, 100}));
    ASSERT_TRUE(gate);
    gate->setInputCount(3); // inputs at (500, 115), (500, 130), (500, 145)

    struct Case
    {
        QPointF point;
        bool input;
        bool found;
        int port;
    };
    // (505, 122.5) is about 9 from inputs 0 and 1, and the tie goes to 0. (505, 160) is about 15.8
    // from the last input, beyond the limit of 12, and finds nothing.
    const Case cases[] = {
        {{505, 122.5}, true, true, 0},  // halfway between 0 and 1
        {{505, 137.5}, true, true, 1},  // halfway between 1 and 2
        {{505, 123}, true, true, 1},    // just past halfway
        {{502, 145}, true, true, 2},
        {{505, 160}, true, false, -1},  // 15 below the last
        {{570, 130}, false, true, 0},   // output (580, 130)
        {{570, 130}, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printed(c.point).toStdString());
        // Reset for each row, so the -1 expected in the refused rows proves that port is left
        // untouched when nothing is found.
        int port = -1;
        EXPECT_EQ(editor->findPortAt(gate, c.point, c.input, port), c.found);
        EXPECT_EQ(port, c.port);
    }
    int port = 7;
    EXPECT_FALSE(editor->findPortAt(nullptr, {0, 0}, true, port));
    EXPECT_EQ(port, 7);

    // The port found by the finishing click becomes the wire's input port.
    click({155, 120});
    click({505, 137.5});
    ASSERT_EQ(editor->connections.size(), 1);
    EXPECT_EQ(editor->connections[0]->toElement, gate);
    EXPECT_EQ(editor->connections[0]->toPort, 1);
}

// The click at (138, 261) is about 2.2 from output 0 and lets the wire start, but the port is
// chosen by the last move to (138, 279), which is nearest to output 1. click must not replace that
// position.
TEST_F(PlacingWireTest, TheStartPortIsTheOutputNearestToTheLastPointerPosition)
{
    // Outputs at (140, 260) and (140, 280).
    auto* twin = adopt(new TwoPortElement, {100, 250});

    // The pointer was last seen near output 1, the click is near output 0.
    move({138, 279});
    GfxLog log;
    click({138, 261});
    EXPECT_TRUE(editor->drawingConnection);
    EXPECT_EQ(editor->connectionStart, twin);
    EXPECT_EQ(editor->connectionStartPort, 1);
    ASSERT_GE(log.lines.size(), 3);
    EXPECT_EQ(log.lines[2], "[GFX] startConnection set drawing true, startAnchor 1");
    click({305, 120});
    ASSERT_EQ(editor->connections.size(), 1);
    EXPECT_EQ(editor->connections[0]->fromPort, 1);
    EXPECT_EQ(QPointF(editor->connections[0]->path().elementAt(0)), QPointF(140, 280));
}

// From the origin, output 0 is 25 away and output 1 about 20.6, so a counted pointer position
// would give port 1. At exactly (0, 0) the click is used instead, and (18, -14) is nearest to port
// 0.
TEST_F(PlacingWireTest, APointerPositionOfExactlyZeroCountsAsNone)
{
    // Outputs at (20, -15) and (20, 5): the origin is nearer to output 1.
    auto* twin = adopt(new TwoPortElement, {-20, -25});

    move({0, 0});
    click({18, -14});
    EXPECT_EQ(editor->connectionStart, twin);
    EXPECT_EQ(editor->connectionStartPort, 0);

    // Just off the origin the pointer position counts.
    editor->cancelConnection();
    move({0, 0.001});
    click({18, -14});
    EXPECT_EQ(editor->connectionStartPort, 1);
}

// A wire may not lead back to the element it started from. Its own input is still caught at 5
// units, so this ends in finalize ignored and not in the line for a click away from an input.
TEST_F(PlacingWireTest, AClickOnTheStartElementsOwnInputEndsTheWireWithoutOne)
{
    click({155, 120});
    ASSERT_TRUE(editor->drawingConnection);
    GfxLog log;
    click({105, 120});
    expectLines(log.lines, {"[GFX] click", "[GFX] items under cursor 1", "[GFX] finalize ignored",
                            "[GFX] cancelConnection"});
    EXPECT_EQ(log.lines[2], "[GFX] finalize ignored");
    EXPECT_TRUE(editor->connections.isEmpty());
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_FALSE(editor->tempPath->isVisible());
    EXPECT_EQ(changed->count(), 0);
}

// Calls finalizeConnection directly, without a click. Both cases write the ignored line, but the
// cancel line follows only when there was a wire to end.
TEST_F(PlacingWireTest, FinalizeWithoutAWireInProgressOrTargetIsIgnored)
{
    GfxLog log;
    // Not drawing: no cancel line, since no wire was in progress.
    editor->finalizeConnection(b);
    expectLines(log.lines, {"[GFX] finalize ignored"});

    click({155, 120});
    log.lines.clear();
    editor->finalizeConnection(nullptr);
    expectLines(log.lines, {"[GFX] finalize ignored", "[GFX] cancelConnection"});
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_TRUE(editor->connections.isEmpty());
    EXPECT_EQ(changed->count(), 0);
}

TEST_F(PlacingWireTest, AClickAwayFromAnyInputCancelsTheWire)
{
    struct Case
    {
        QPointF point;
        const char* underCursor;
    };
    const Case cases[] = {
        {{230, 300}, "[GFX] items under cursor 0"}, // empty space
        {{330, 120}, "[GFX] items under cursor 1"}, // B's middle, 30 from its input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.underCursor);
        click({155, 120});
        ASSERT_TRUE(editor->drawingConnection);
        // Made after the starting click, so its lines stay out, and gone at the end of the pass,
        // before the next collector is installed.
        GfxLog log;
        click(c.point);
        expectLines(log.lines, {"[GFX] click", c.underCursor, "[GFX] cancel (click not on anchor)",
                                "[GFX] cancelConnection"});
        EXPECT_EQ(log.lines[1], c.underCursor);
        EXPECT_EQ(log.lines[2], "[GFX] cancel (click not on anchor)");
        EXPECT_FALSE(editor->drawingConnection);
        EXPECT_EQ(editor->connectionStart, nullptr);
        EXPECT_EQ(editor->targetPort, -1);
        EXPECT_FALSE(editor->tempPath->isVisible());
    }
    EXPECT_TRUE(editor->connections.isEmpty());
    EXPECT_EQ(rubberBands(), 1);
    EXPECT_EQ(changed->count(), 0);
}

TEST_F(PlacingWireTest, AWireCanBeDrawnAgainAfterItsStartOrTheDiagramWentAway)
{
    // Clearing deletes the rubber band with the scene's items; the next wire
    // must get a fresh one.
    click({155, 120});
    ASSERT_TRUE(editor->tempPath);
    // The wire is still in progress here. The scene's items are deleted, band included, so
    // tempPath and connectionStart must become null, or the next click would use freed items.
    editor->clearDiagram();
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_EQ(editor->connectionStart, nullptr);
    EXPECT_EQ(editor->tempPath, nullptr);

    a = place(PLCGraphicalElement::Contact, {100, 100});
    b = place(PLCGraphicalElement::Contact, {300, 100});
    click({155, 120});
    ASSERT_TRUE(editor->drawingConnection);
    ASSERT_TRUE(editor->tempPath);
    EXPECT_EQ(editor->tempPath->scene(), editor->scene);
    EXPECT_EQ(rubberBands(), 1);

    // Deleting the start element ends the wire; a click on B's input then
    // finishes nothing.
    editor->scene->clearSelection();
    a->setSelected(true);
    editor->deleteSelectedElements();
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_EQ(editor->connectionStart, nullptr);
    click({305, 120});
    EXPECT_TRUE(editor->connections.isEmpty());

    auto* c = place(PLCGraphicalElement::Contact, {100, 200});
    click({155, 220});
    click({305, 120});
    ASSERT_EQ(editor->connections.size(), 1);
    EXPECT_EQ(editor->connections[0]->fromElement, c);
    EXPECT_EQ(editor->connections[0]->toElement, b);
}

TEST_F(PlacingWireTest, IdleClicksAndMovesStartNothing)
{
    GfxLog log;
    // No output port near: no wire starts and no cancel line is written.
    click({230, 300});
    click({105, 120}); // A's input port
    move({50, 60});
    // Two lines per click and none for the move: without a wire in progress a move is recorded in
    // lastMousePos but not logged.
    expectLines(log.lines, {"[GFX] click", "[GFX] items under cursor 0", "[GFX] click",
                            "[GFX] items under cursor 1"});
    EXPECT_FALSE(editor->drawingConnection);
    EXPECT_EQ(editor->tempPath, nullptr);
    EXPECT_EQ(editor->lastMousePos, QPointF(50, 60));

    // cancelConnection outside a wire writes nothing and keeps the start port.
    editor->connectionStartPort = 3;
    editor->cancelConnection();
    EXPECT_EQ(log.lines.size(), 4);
    EXPECT_EQ(editor->connectionStartPort, 3);
}

} // namespace
