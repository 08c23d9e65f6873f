/*
 * Tests the LAD and FBD diagram elements through their public members: geometry, ports, generated
 * text, drawn pixels and the context menu. Drawing is checked by rendering an element into an
 * image and sampling pixels, so the coordinates used here depend on the exact shapes that the
 * elements paint. A context menu blocks the event that opens it, so a test first arms a timer with
 * answerMenu() and then calls openContextMenu(), which returns once the timer has found the popup
 * and pressed keys in it. The timer has to stay alive until then, which is why each test keeps it
 * in a local variable. Elements added to a scene belong to the scene; the others are locals or sit
 * in a unique_ptr.
 */
#include "PLCGraphical/CustomGraphicsView.h"
#include "PLCGraphical/FBDLogicGate.h"
#include "PLCGraphical/LADElements.h"
#include "PLCGraphical/PLCConnection.h"
#include "PLCGraphical/PLCGraphicalEditor.h"

#include "PaletteGuard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionGraphicsItem>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace PLCGraphical;

namespace {

// Paints one element into an image of its bounding rectangle on white.
QImage render(QGraphicsItem& item, bool selected = false)
{
    const QRectF r = item.boundingRect();
    // Item coordinates serve as pixel coordinates without any translation, which holds because the
    // tested rectangles start at (0, 0). A fractional size is cut down to whole pixels.
    QImage image(static_cast<int>(r.width()), static_cast<int>(r.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    if (selected)
        option.state |= QStyle::State_Selected;
    // paint() is called directly, without a scene or a widget. Selection reaches the element only
    // through the option's state, so the item's own selected flag plays no part in these images.
    item.paint(&painter, &option, nullptr);
    // Painting has to end before the return, because the returned image is formed before the
    // painter's destructor runs.
    painter.end();
    return image;
}

// Picks the action path (e.g. {"Число входов", "3"}) through the keyboard.
void chooseInMenu(QMenu* menu, const QStringList& path)
{
    // With equal texts the last entry would win, since the loop doesn't stop at a match.
    QAction* target = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == path.first())
            target = action;
    }
    if (!target) {
        // The failure doesn't end the test by itself. Escape closes the menu so that the blocked
        // openContextMenu() can return.
        ADD_FAILURE() << "no menu entry " << path.first().toStdString();
        QTest::keyClick(menu, Qt::Key_Escape);
        return;
    }
    // Making the entry current lets a single key press act on it, wherever it stands in the menu.
    menu->setActiveAction(target);
    if (path.size() == 1) {
        // For an enabled entry, Return closes the menus and the loop below finds no popup. The
        // bound of four keeps a popup that ignores Escape from hanging the test.
        QTest::keyClick(menu, Qt::Key_Return);
        // A disabled entry leaves the menus open: close them all.
        for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i)
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        return;
    }
    // Each path element except the last must name an entry that has a submenu.
    QMenu* sub = target->menu();
    QTest::keyClick(menu, Qt::Key_Right);
    // The submenu may open only after further events are processed, so the wait runs the event
    // loop until it is visible or the wait times out.
    if (!QTest::qWaitFor([sub] { return sub->isVisible(); })) {
        ADD_FAILURE() << "submenu did not open";
        menu->close();
        return;
    }
    // Drops the step just taken: {"Число входов", "3"} goes on in the submenu as {"3"}, which is
    // then the one-element case.
    chooseInMenu(sub, path.mid(1));
}

// Answers the next popup menu with `path`; an empty path dismisses it.
// `inspect` sees the top menu before anything is chosen.
std::unique_ptr<QTimer> answerMenu(QStringList path, std::function<void(QMenu*)> inspect = {})
{
    // The timer polls every 5 ms because the menu doesn't exist yet when this is called. Its
    // timeouts are delivered by the event loop that the open menu runs.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    // The lambda needs a plain pointer, since ownership goes to the caller. Destroying the timer
    // also drops the connection, so the pointer is not used after that.
    QTimer* raw = timer.get();
    // Path and inspect are copied into the lambda, but whatever inspect captures by reference must
    // live until the menu has been answered.
    QObject::connect(raw, &QTimer::timeout, [raw, path, inspect] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Returning with the timer still running means trying again at the next timeout.
        if (!menu || !menu->isVisible())
            return;
        // Stops before any key is sent: waiting for a submenu runs the event loop, and a live
        // timer would start answering a second time in the middle of the first answer.
        raw->stop();
        if (inspect)
            inspect(menu);
        if (path.isEmpty())
            QTest::keyClick(menu, Qt::Key_Escape);
        else
            chooseInMenu(menu, path);
    });
    timer->start();
    return timer;
}

// Opens the element's context menu as the scene would and runs it.
void openContextMenu(QGraphicsScene& scene, QGraphicsItem* item)
{
    // The event goes straight to the item, so no view and no hit test is involved and it also
    // works for a scene without a view. The call returns after the menu has closed, so tests can
    // check the outcome on the next line.
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    event.setScreenPos(QPoint(100, 100));
    event.setScenePos(item->mapToScene(item->boundingRect().center()));
    scene.sendEvent(item, &event);
}

QAction* findAction(QMenu* menu, const QString& text)
{
    // Gives the first match, or null if no entry has this text.
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A contact that reports its own deletion.
class TracedContact : public LADContactAdvanced
{
public:
    explicit TracedContact(bool* deleted)
        : LADContactAdvanced(0)
        , deleted(deleted)
    {
        // A plain contact carries no item flags, and setSelected(true) has no effect on an item
        // that isn't selectable.
        setFlag(ItemIsSelectable);
    }
    // Lets a test see the deletion without touching the item afterwards.
    ~TracedContact() override { *deleted = true; }

private:
    bool* deleted;
};

PLCConnection* wireTo(QGraphicsScene& scene, PLCGraphicalElement* from, PLCGraphicalElement* to, int toPort)
{
    // The wire is registered nowhere but in the scene, which also owns it. Ports count from 0, so
    // toPort 2 is the third input.
    auto* wire = new PLCConnection;
    wire->fromElement = from;
    wire->toElement = to;
    wire->toPort = toPort;
    scene.addItem(wire);
    return wire;
}

struct ElementCase
{
    const char* name;
    // Makes a fresh element for each case; the caller owns the result.
    std::function<PLCGraphicalElement*()> make;
    int elementType;
    QRectF rect;
    // Expected port names. An empty list doesn't mean zero ports: inputCount() and outputCount()
    // still give 1 for a rail.
    QStringList inputs;
    QStringList outputs;
    QString code;
    QString ladName; // empty for the gate
    // Stands for the full set of move, select and focus flags as well as for hover events; false
    // means no flags at all.
    bool movable;
};

} // namespace

TEST(ElementsTest, GeometryPortsNamesAndFragments)
{
    const QStringList in{"input"};
    const QStringList out{"output"};
    // The expected values are the defaults right after construction. Rails, branch and lines share
    // the element type 14, so the type number alone doesn't tell them apart.
    const ElementCase cases[] = {
        {"contact", [] { return new LADContactAdvanced(0); }, 0, QRectF(0, 0, 60, 40), in, out, "INPUT", "INPUT", false},
        {"coil", [] { return new LADCoilAdvanced(0); }, 1, QRectF(0, 0, 60, 40), in, out, "OUTPUT := POWER_FLOW;",
         "OUTPUT", false},
        {"left rail", [] { return new LADPowerRail(0); }, 14, QRectF(0, 0, 20, 400), {}, {}, "", "L+", false},
        {"right rail", [] { return new LADPowerRail(1); }, 14, QRectF(0, 0, 20, 400), {}, {}, "", "L-", false},
        {"branch", [] { return new LADParallelBranch; }, 14, QRectF(0, 0, 60, 50), in, out,
         "// Parallel branch with 2 branches", "BRANCH_2", true},
        {"h-line", [] { return new LADHorizontalLine; }, 14, QRectF(0, 0, 60, 30), in, out,
         "// Horizontal connection line", "H_LINE", true},
        {"v-line", [] { return new LADVerticalLine; }, 14, QRectF(0, 0, 60, 30), in, out,
         "// Vertical connection line", "V_LINE", true},
        {"AND gate", [] { return new FBDLogicGate(0); }, 5, QRectF(0, 0, 80, 60), {"in1", "in2"}, out, "gate_output",
         "", false},
        {"NOT gate", [] { return new FBDLogicGate(2); }, 5, QRectF(0, 0, 80, 60), {"in1"}, out, "gate_output", "",
         false},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The element never enters a scene, so the unique_ptr is its only owner.
        std::unique_ptr<PLCGraphicalElement> element(c.make());
        EXPECT_EQ(element->elementType, c.elementType);
        EXPECT_EQ(element->boundingRect(), c.rect);
        EXPECT_EQ(element->inputPorts(), c.inputs);
        EXPECT_EQ(element->outputPorts(), c.outputs);
        // The count never falls below 1: a rail has no names, and max(1, 0) gives 1. The cast
        // gives both arguments of std::max the same type.
        EXPECT_EQ(element->inputCount(), std::max(1, static_cast<int>(c.inputs.size())));
        EXPECT_EQ(element->outputCount(), 1);
        EXPECT_EQ(element->generateSTCode(), c.code);
        EXPECT_TRUE(element->isValid());
        EXPECT_EQ(element->parentItem(), nullptr);
        const QGraphicsItem::GraphicsItemFlags moveFlags =
            QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable;
        // An element that isn't movable must have an empty flag set, so it can't be selected or
        // focused either.
        EXPECT_EQ(element->flags(), c.movable ? moveFlags : QGraphicsItem::GraphicsItemFlags());
        EXPECT_EQ(element->acceptHoverEvents(), c.movable);
        // A gate is not a LADElement, so the cast gives null and the table must hold an empty name
        // for it.
        if (auto* lad = dynamic_cast<LADElement*>(element.get()))
            EXPECT_EQ(lad->elementName(), c.ladName);
        else
            EXPECT_TRUE(c.ladName.isEmpty());
    }
}

TEST(ElementsTest, MembersFollowTheirValues)
{
    // The members are public and are written directly here. The getters must compute from the
    // current values and not keep results from construction.
    LADContactAdvanced contact(3);
    contact.variableName = "START";
    EXPECT_EQ(contact.contactType, 3);
    // Type 3 still gives just the variable name, in the same form as type 0 in the table above.
    EXPECT_EQ(contact.generateSTCode(), "START");
    EXPECT_EQ(contact.elementName(), "START");

    LADCoilAdvanced coil(2);
    coil.variableName = "LAMP";
    EXPECT_EQ(coil.coilType, 2);
    EXPECT_EQ(coil.generateSTCode(), "LAMP := POWER_FLOW;");

    LADParallelBranch branch;
    branch.branchCount = 4;
    // The height grows by 20 per branch on top of 10: 2 branches give the default 50, 4 give 90.
    EXPECT_EQ(branch.boundingRect(), QRectF(0, 0, 60, 90));
    EXPECT_EQ(branch.generateSTCode(), "// Parallel branch with 4 branches");
    EXPECT_EQ(branch.elementName(), "BRANCH_4");

    LADPowerRail rail(0);
    rail.railHeight = 250.5;
    // The height is kept as a real number and not rounded.
    EXPECT_EQ(rail.boundingRect(), QRectF(0, 0, 20, 250.5));

    LADHorizontalLine hline;
    hline.lineLength = 90;
    // The length sets the width of a horizontal line and the height of a vertical one; the other
    // side keeps its default of 30 or 60.
    EXPECT_EQ(hline.boundingRect(), QRectF(0, 0, 90, 30));
    LADVerticalLine vline;
    vline.lineLength = 75;
    EXPECT_EQ(vline.boundingRect(), QRectF(0, 0, 60, 75));
}

TEST(ElementsTest, DefaultPortsSitMidEdgeInSceneCoordinates)
{
    QGraphicsScene scene;
    auto* contact = new LADContactAdvanced(0);
    auto* rail = new LADPowerRail(1);
    scene.addItem(contact);
    scene.addItem(rail);
    // The contact measures 60 × 40, so its ports lie at y 50 + 20 = 70, at x 100 on the left and
    // 160 on the right. The rail measures 20 × 400, which gives y 10 + 200 = 210 and x -30 and
    // -10.
    contact->setPos(100, 50);
    rail->setPos(-30, 10);
    // The index is ignored by the defaults.
    for (int port : {0, 3, -1}) {
        EXPECT_EQ(contact->inputPortPos(port), QPointF(100, 70));
        EXPECT_EQ(contact->outputPortPos(port), QPointF(160, 70));
    }
    // A rail has ports although its name lists are empty.
    EXPECT_EQ(rail->inputPortPos(0), QPointF(-30, 210));
    EXPECT_EQ(rail->outputPortPos(0), QPointF(-10, 210));
}

TEST(ElementsTest, GatePortsForZeroToThreeInputs)
{
    struct Case
    {
        int numInputs;
        int inputCount;
        QStringList names;
        // The ports divide the gate's height of 60 evenly: port k of n lies at 60 · (k + 1) / (n +
        // 1), so three inputs give 15, 30 and 45.
        QList<qreal> heights; // of input ports 0 .. inputCount-1
    };
    const Case cases[] = {
        {-2, 1, {"in1"}, {30}},
        {0, 1, {"in1"}, {30}},
        {1, 1, {"in1"}, {30}},
        {2, 2, {"in1", "in2"}, {20, 40}},
        {3, 3, {"in1", "in2", "in3"}, {15, 30, 45}},
    };
    QGraphicsScene scene;
    auto* gate = new FBDLogicGate(0);
    scene.addItem(gate);
    // An offset from the origin makes a result left in item coordinates show up as wrong.
    gate->setPos(10, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numInputs);
        // Written directly and not through setInputCount(), so that 0 and -2 reach the getters,
        // which must treat them as one input.
        gate->numInputs = c.numInputs;
        EXPECT_EQ(gate->inputCount(), c.inputCount);
        EXPECT_EQ(gate->inputPorts(), c.names);
        for (int k = 0; k < c.heights.size(); ++k)
            EXPECT_EQ(gate->inputPortPos(k), QPointF(10, 100 + c.heights[k]));
        // Out-of-range indices are clamped to the first and last port.
        EXPECT_EQ(gate->inputPortPos(-1), QPointF(10, 100 + c.heights.first()));
        EXPECT_EQ(gate->inputPortPos(5), QPointF(10, 100 + c.heights.last()));
        // The output stays in the middle of the right edge, at 10 + 80 and 100 + 30, whatever the
        // number of inputs.
        EXPECT_EQ(gate->outputPortPos(0), QPointF(90, 130));
    }
}

TEST(ElementsTest, GateWithoutInputsDrawsAsOneInput)
{
    FBDLogicGate none(0);
    none.numInputs = 0;
    FBDLogicGate one(0);
    one.numInputs = 1;
    // Writing numInputs leaves the flag list as it was, so it is brought to one entry by hand.
    one.invertedInputs.resize(1);
    const QImage drawn = render(none);
    EXPECT_EQ(drawn, render(one));
    // The single stub lies at height 30.
    EXPECT_EQ(drawn.pixelColor(3, 30), QColor(Qt::black));
    // The first stub of a two-input gate would lie at height 20, so white here shows that the
    // default pair isn't drawn.
    EXPECT_EQ(drawn.pixelColor(3, 20), QColor(Qt::white));
}

TEST(ElementsTest, SetInputCountKeepsFlagsInStep)
{
    FBDLogicGate gate(1);
    gate.invertedInputs = {true, true};
    // Growing keeps the flags already set and appends false for the new inputs.
    gate.setInputCount(4);
    EXPECT_EQ(gate.numInputs, 4);
    EXPECT_EQ(gate.invertedInputs, (QVector<bool>{true, true, false, false}));
    // Shrinking drops flags from the end, so input 1 keeps its own.
    gate.setInputCount(1);
    EXPECT_EQ(gate.invertedInputs, QVector<bool>{true});
    // A count below 1 is raised to 1.
    gate.setInputCount(-3);
    EXPECT_EQ(gate.numInputs, 1);

    // A NOT gate starts with one input and one flag, and a request for 5 leaves it at one.
    FBDLogicGate notGate(2);
    EXPECT_EQ(notGate.numInputs, 1);
    EXPECT_EQ(notGate.invertedInputs, QVector<bool>{false});
    notGate.setInputCount(5);
    EXPECT_EQ(notGate.numInputs, 1);

    FBDLogicGate xorGate(3);
    EXPECT_EQ(xorGate.numInputs, 2);
    EXPECT_EQ(xorGate.invertedInputs, (QVector<bool>{false, false}));
}

TEST(ElementsTest, LoweringInputsMovesWiresOffRemovedInputs)
{
    QGraphicsScene scene;
    auto* gate = new FBDLogicGate(0);
    auto* other = new FBDLogicGate(0);
    auto* source = new LADContactAdvanced(0);
    scene.addItem(gate);
    scene.addItem(other);
    scene.addItem(source);
    // No wires exist yet, so the plain setter is enough; applyInputCount() is the call that also
    // moves wires.
    gate->setInputCount(3);
    other->setInputCount(3);
    PLCConnection* w0 = wireTo(scene, source, gate, 0);
    PLCConnection* w1 = wireTo(scene, source, gate, 1);
    PLCConnection* w2 = wireTo(scene, source, gate, 2);
    // A control wire: it uses the highest port of another gate in the same scene and must not be
    // moved with the others.
    PLCConnection* wOther = wireTo(scene, source, other, 2);

    // With two inputs left, the highest port is 1. Ports 0 and 1 are still valid and stay, port 2
    // drops to 1, and no wire is removed.
    gate->applyInputCount(2);
    EXPECT_EQ(gate->numInputs, 2);
    EXPECT_EQ(w0->toPort, 0);
    EXPECT_EQ(w1->toPort, 1);
    EXPECT_EQ(w2->toPort, 1);
    EXPECT_EQ(wOther->toPort, 2);

    // Raising moves nothing back.
    gate->applyInputCount(3);
    // The port a wire had before isn't remembered, so w2 stays on port 1 although port 2 exists
    // again.
    EXPECT_EQ(gate->numInputs, 3);
    EXPECT_EQ(w1->toPort, 1);
    EXPECT_EQ(w2->toPort, 1);

    // Now port 0 is the only one left and all three wires end on it.
    gate->applyInputCount(1);
    EXPECT_EQ(w0->toPort, 0);
    EXPECT_EQ(w1->toPort, 0);
    EXPECT_EQ(w2->toPort, 0);

    // A NOT gate stays at one input whatever is asked.
    auto* notGate = new FBDLogicGate(2);
    scene.addItem(notGate);
    notGate->applyInputCount(4);
    EXPECT_EQ(notGate->numInputs, 1);

    // Without a scene only the count changes.
    FBDLogicGate loose(0);
    // This gate was never added to a scene, so there are no wires to look up and the missing scene
    // has to be tolerated.
    loose.applyInputCount(6);
    EXPECT_EQ(loose.numInputs, 6);
}

TEST(ElementsTest, InversionFlagsGrowAndDraw)
{
    FBDLogicGate gate(0);
    // Leaves the gate with inputs but without flags, a state that drawing has to cope with.
    gate.invertedInputs.clear();
    const QImage plain = render(gate);
    gate.invertedInputs = {false, false};
    // A missing flag draws as not inverted.
    EXPECT_EQ(render(gate), plain);

    gate.setInputInverted(1, true);
    EXPECT_EQ(gate.invertedInputs, (QVector<bool>{false, true}));
    const QImage inverted = render(gate);
    // The circle of radius 3 around (5, 40) reaches (3, 37), where neither
    // the body edge nor the stub lies.
    EXPECT_EQ(plain.pixelColor(3, 37), QColor(Qt::white));
    EXPECT_NE(inverted.pixelColor(3, 37), QColor(Qt::white));
    // The same spot relative to input 1, whose port lies at height 20. It stays white because only
    // input 2 is inverted.
    EXPECT_EQ(inverted.pixelColor(3, 17), QColor(Qt::white));

    // The list grows to fit the index and not the input count: index 4 needs five entries, and the
    // gap at 2 and 3 is filled with false.
    gate.setInputInverted(4, true);
    EXPECT_EQ(gate.invertedInputs, (QVector<bool>{false, true, false, false, true}));
    gate.setInputInverted(-1, true); // ignored, no out-of-range write
    EXPECT_EQ(gate.invertedInputs.size(), 5);
}

TEST(ElementsTest, MarksAndLabelsByType)
{
    auto contactImage = [](int type) {
        LADContactAdvanced contact(type);
        return render(contact);
    };
    auto coilImage = [](int type) {
        LADCoilAdvanced coil(type);
        return render(coil);
    };
    auto gateImage = [](int type) {
        FBDLogicGate gate(type);
        // Every type gets two inputs with clear flags. A NOT gate starts with only one, and
        // without this its stubs alone would make its image differ, label or not.
        gate.numInputs = 2;
        gate.invertedInputs = {false, false};
        return render(gate);
    };
    // Unknown types draw no mark or label; every known one draws something.
    EXPECT_EQ(contactImage(4), contactImage(0));
    for (int type : {1, 2, 3})
        EXPECT_NE(contactImage(type), contactImage(0)) << type;
    // Type 6 lies just past the known coil types 1 to 5 and must look like the plain coil.
    EXPECT_EQ(coilImage(6), coilImage(0));
    for (int type : {1, 2, 3, 4, 5})
        EXPECT_NE(coilImage(type), coilImage(0)) << type;
    // Type 4 serves as the gate without a label. The loop proves that its middle is blank, so a
    // difference from this image can be put down to the label.
    const QImage noLabel = gateImage(4);
    for (int x = 20; x < 50; ++x)
        for (int y = 20; y < 40; ++y)
            ASSERT_EQ(noLabel.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    for (int type : {0, 1, 2, 3})
        EXPECT_NE(gateImage(type), noLabel) << type;

    // The contact's slash runs under the text in the middle; look near its upper end.
    const QImage slash = contactImage(1);
    // Pixel (14, 7) lies away from the text and is white on a type 0 contact, so any colour there
    // comes from the slash.
    EXPECT_NE(slash.pixelColor(14, 7), QColor(Qt::white));
    EXPECT_EQ(contactImage(0).pixelColor(14, 7), QColor(Qt::white));
}

TEST(ElementsTest, LineColourFollowsBaseLightness)
{
    struct Case
    {
        QColor base;
        QColor line;
    };
    const QColor grey(200, 200, 200, 255);
    // The boundary lies between 127 and 128 of HSL lightness, the mean of the largest and smallest
    // channel. Blue 200 gives (200 + 0) / 2 = 100 and counts as dark; yellow lies at the half-way
    // point and must still count as light.
    const Case cases[] = {
        {QColor(255, 255, 255), QColor(Qt::black)},
        {QColor(128, 128, 128), QColor(Qt::black)},
        {QColor(127, 127, 127), grey},
        {QColor(30, 30, 30), grey},
        // HSV value 200 (light for the text editors) but HSL lightness 100.
        {QColor(0, 0, 200), grey},
        {QColor(255, 255, 0), QColor(Qt::black)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.name().toStdString());
        // Has to be in place before the drawing below, because the line colour follows the base
        // colour set here. The images themselves are filled with white in every case.
        PaletteGuard palette(c.base);
        EXPECT_EQ(lineColor(), c.line);

        // Sampled on drawn lines: contact bar, coil arc top, rail, gate body edge, h-line.
        LADContactAdvanced contact(0);
        EXPECT_EQ(render(contact).pixelColor(10, 20), c.line);
        LADCoilAdvanced coil(0);
        EXPECT_EQ(render(coil).pixelColor(30, 5), c.line);
        LADPowerRail rail(0);
        EXPECT_EQ(render(rail).pixelColor(10, 200), c.line);
        FBDLogicGate gate(0);
        EXPECT_EQ(render(gate).pixelColor(5, 30), c.line);
        LADHorizontalLine line;
        EXPECT_EQ(render(line).pixelColor(30, 15), c.line);
        LADParallelBranch branch;
        // Two branches draw lines at heights 15 and 35, joined at the left edge. The pixel halfway
        // between them must stay white, which shows that the shape isn't filled.
        const QImage branchImage = render(branch);
        EXPECT_EQ(branchImage.pixelColor(30, 15), c.line);
        EXPECT_EQ(branchImage.pixelColor(30, 35), c.line);
        EXPECT_EQ(branchImage.pixelColor(0, 25), c.line);
        EXPECT_EQ(branchImage.pixelColor(30, 25), QColor(Qt::white));
        LADVerticalLine vline;
        EXPECT_EQ(render(vline).pixelColor(30, 15), c.line);
    }
}

TEST(ElementsTest, SelectionFrameOnlyWhereDrawn)
{
    // Magenta has full red and blue and no green, so it can't be mistaken for the black, grey or
    // white of the rest of the drawing.
    const QColor highlight(255, 0, 255);
    PaletteGuard palette(QColor(Qt::white), QColor(), highlight);
    auto frameDrawn = [&](QGraphicsItem& item) {
        const QImage image = render(item, true);
        // The 1-wide frame on y 1 is antialiased across two rows: look for its hue.
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Blending magenta with white lowers only green. A half-covered pixel is about
                // (255, 128, 255) and passes the margin of 60, while black, grey and white have
                // equal channels and fail.
                if (c.red() > c.green() + 60 && c.blue() > c.green() + 60)
                    return true;
            }
        }
        return false;
    };
    LADContactAdvanced contact(0);
    LADCoilAdvanced coil(0);
    LADPowerRail rail(0);
    FBDLogicGate gate(0);
    EXPECT_TRUE(frameDrawn(contact));
    EXPECT_TRUE(frameDrawn(coil));
    EXPECT_TRUE(frameDrawn(rail));
    EXPECT_TRUE(frameDrawn(gate));
    // Without the selected state the row of the frame stays white.
    EXPECT_EQ(render(gate, false).pixelColor(20, 1), QColor(Qt::white));

    LADParallelBranch branch;
    LADHorizontalLine hline;
    LADVerticalLine vline;
    // These three ignore the selected state, so both images must be equal in every pixel.
    EXPECT_EQ(render(branch, true), render(branch, false));
    EXPECT_EQ(render(hline, true), render(hline, false));
    EXPECT_EQ(render(vline, true), render(vline, false));
}

TEST(ElementsTest, GateMenuChangesInputsAndInversion)
{
    QGraphicsScene scene;
    auto* gate = new FBDLogicGate(0);
    scene.addItem(gate);
    auto* source = new LADContactAdvanced(0);
    scene.addItem(source);

    // Filled by the inspect callback while the menu is open and compared after it has closed.
    QStringList counts;
    QList<bool> checked;
    QList<bool> enabled;
    auto timer = answerMenu({"Число входов", "3"}, [&](QMenu* menu) {
        QAction* countEntry = findAction(menu, "Число входов");
        // A failed ASSERT here leaves only the lambda. The timer callback then still answers the
        // menu, so the test can't hang on an open popup.
        ASSERT_TRUE(countEntry && countEntry->menu());
        for (QAction* action : countEntry->menu()->actions()) {
            counts << action->text();
            checked << action->isChecked();
            enabled << action->isEnabled();
        }
        EXPECT_TRUE(findAction(menu, "Инверсия входов"));
        EXPECT_TRUE(findAction(menu, "Удалить"));
        // Index 2 follows the two submenu entries and sets them apart from the delete entry.
        EXPECT_TRUE(menu->actions().at(2)->isSeparator());
    });
    openContextMenu(scene, gate);
    EXPECT_EQ(counts, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    // The check mark shows the count before the choice: the gate starts with two inputs, so "2" is
    // marked although "3" is then chosen.
    EXPECT_EQ(checked, (QList<bool>{false, true, false, false, false, false, false, false}));
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, true, true, true, true, true}));
    EXPECT_EQ(gate->numInputs, 3);

    // Two wires on input 3; the menu lowers to 2 and both move to input 2.
    PLCConnection* a = wireTo(scene, source, gate, 2);
    PLCConnection* b = wireTo(scene, source, gate, 2);
    // The earlier timer stopped itself after its one answer, so each menu needs a new one, armed
    // before the menu opens.
    timer = answerMenu({"Число входов", "2"});
    openContextMenu(scene, gate);
    EXPECT_EQ(gate->numInputs, 2);
    EXPECT_EQ(a->toPort, 1);
    EXPECT_EQ(b->toPort, 1);

    QStringList inversionEntries;
    // The inspector runs before the choice, so the entries show the old state while invertedInputs
    // below shows the new one. A plus stands for a checked entry.
    timer = answerMenu({"Инверсия входов", "Вход 2"}, [&](QMenu* menu) {
        for (QAction* action : findAction(menu, "Инверсия входов")->menu()->actions())
            inversionEntries << action->text() + (action->isChecked() ? "+" : "-");
    });
    openContextMenu(scene, gate);
    EXPECT_EQ(inversionEntries, (QStringList{"Вход 1-", "Вход 2-"}));
    EXPECT_EQ(gate->invertedInputs, (QVector<bool>{false, true}));

    // Toggling it back clears the flag; the check mark showed it set.
    inversionEntries.clear();
    timer = answerMenu({"Инверсия входов", "Вход 2"}, [&](QMenu* menu) {
        for (QAction* action : findAction(menu, "Инверсия входов")->menu()->actions())
            inversionEntries << action->text() + (action->isChecked() ? "+" : "-");
    });
    openContextMenu(scene, gate);
    EXPECT_EQ(inversionEntries, (QStringList{"Вход 1-", "Вход 2+"}));
    EXPECT_EQ(gate->invertedInputs, (QVector<bool>{false, false}));

    // Dismissing changes nothing.
    timer = answerMenu({});
    openContextMenu(scene, gate);
    EXPECT_EQ(gate->numInputs, 2);
    // The gate, the contact and the two wires: no menu action has added or removed an item.
    EXPECT_EQ(scene.items().size(), 4);
}

TEST(ElementsTest, GateMenuFillsMissingInversionFlags)
{
    QGraphicsScene scene;
    auto* gate = new FBDLogicGate(1);
    scene.addItem(gate);
    // Direct writes leave three inputs with a single flag, which is shorter than the menu needs.
    gate->numInputs = 3;
    gate->invertedInputs = {true};
    QStringList entries;
    auto timer = answerMenu({}, [&](QMenu* menu) {
        for (QAction* action : findAction(menu, "Инверсия входов")->menu()->actions())
            entries << action->text() + (action->isChecked() ? "+" : "-");
    });
    openContextMenu(scene, gate);
    EXPECT_EQ(entries, (QStringList{"Вход 1+", "Вход 2-", "Вход 3-"}));
    // The menu was dismissed, so opening it is enough to extend the stored list; the flag already
    // set is kept.
    EXPECT_EQ(gate->invertedInputs, (QVector<bool>{true, false, false}));
}

TEST(ElementsTest, NotGateMenuOffersOnlyOneInput)
{
    QGraphicsScene scene;
    auto* gate = new FBDLogicGate(2);
    scene.addItem(gate);
    QList<bool> enabled;
    QList<bool> checked;
    QStringList inversionEntries;
    // Chooses the one enabled count, which is also the current one, so the gate must come out
    // unchanged.
    auto timer = answerMenu({"Число входов", "1"}, [&](QMenu* menu) {
        for (QAction* action : findAction(menu, "Число входов")->menu()->actions()) {
            enabled << action->isEnabled();
            checked << action->isChecked();
        }
        for (QAction* action : findAction(menu, "Инверсия входов")->menu()->actions())
            inversionEntries << action->text();
    });
    openContextMenu(scene, gate);
    EXPECT_EQ(enabled, (QList<bool>{true, false, false, false, false, false, false, false}));
    EXPECT_EQ(checked, (QList<bool>{true, false, false, false, false, false, false, false}));
    EXPECT_EQ(inversionEntries, QStringList{"Вход 1"});
    EXPECT_EQ(gate->numInputs, 1);

    // A disabled entry cannot be triggered from the keyboard either.
    timer = answerMenu({"Число входов", "4"});
    openContextMenu(scene, gate);
    EXPECT_EQ(gate->numInputs, 1);
}

TEST(ElementsTest, DeleteWithoutEditorRemovesOnlyThatElement)
{
    // The three ways in which an element can find no editor to ask, so that it has to remove
    // itself.
    struct Case
    {
        const char* name;
        bool plainView;   // a QGraphicsView, not ours
        bool customView;  // our view without an editor
    };
    const Case cases[] = {
        {"no view", false, false},
        {"plain view", true, false},
        {"custom view without editor", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGraphicsScene scene;
        // Declared after the scene so that the view is destroyed first.
        std::unique_ptr<QGraphicsView> view;
        if (c.plainView)
            view = std::make_unique<QGraphicsView>(&scene);
        if (c.customView) {
            auto* custom = new CustomGraphicsView;
            custom->setScene(&scene);
            view.reset(custom);
        }
        bool deleted = false;
        bool otherDeleted = false;
        auto* contact = new TracedContact(&deleted);
        auto* other = new TracedContact(&otherDeleted);
        scene.addItem(contact);
        scene.addItem(other);
        // The selection lies on the other contact. Without an editor the delete entry must take
        // only the element whose menu was opened and leave the selected one alone.
        other->setSelected(true);

        QStringList entries;
        // The first menu only collects the entries and is dismissed, which must leave both
        // contacts alive.
        auto timer = answerMenu({}, [&](QMenu* menu) {
            for (QAction* action : menu->actions())
                entries << action->text();
        });
        openContextMenu(scene, contact);
        EXPECT_EQ(entries, QStringList{"Удалить"});
        EXPECT_FALSE(deleted);
        EXPECT_EQ(scene.items().size(), 2);

        timer = answerMenu({"Удалить"});
        // The contact is deleted by its own menu, so its pointer is dead after this call and only
        // the flag may be read.
        openContextMenu(scene, contact);
        EXPECT_TRUE(deleted);
        EXPECT_FALSE(otherDeleted);
        EXPECT_EQ(scene.items(), QList<QGraphicsItem*>{other});
    }

    // The gate's "Удалить" takes the same way; dismissing deletes nothing.
    QGraphicsScene scene;
    auto* gate = new FBDLogicGate(0);
    scene.addItem(gate);
    auto timer = answerMenu({});
    openContextMenu(scene, gate);
    EXPECT_EQ(scene.items().size(), 1);
    // The gate has its own longer menu, but its delete entry must also work without an editor.
    timer = answerMenu({"Удалить"});
    openContextMenu(scene, gate);
    EXPECT_TRUE(scene.items().isEmpty());
}

TEST(ElementsTest, DeleteThroughEditorTakesTheWholeSelection)
{
    // A new editor already holds two rails. Added elements are appended, so the contact is at
    // index 2 and the coil at index 3.
    PLCGraphicalEditor editor(nullptr);
    editor.addElement(PLCGraphicalElement::Contact);
    editor.addElement(PLCGraphicalElement::Coil);
    ASSERT_EQ(editor.elements.size(), 4);
    PLCGraphicalElement* contact = editor.elements.at(2);
    PLCGraphicalElement* coil = editor.elements.at(3);
    // Only the coil is selected by the test, while the menu opens on the contact. The editor must
    // remove both.
    coil->setSelected(true);

    auto timer = answerMenu({"Удалить"});
    openContextMenu(*editor.scene, contact);
    EXPECT_EQ(editor.elements.size(), 2);
    // The pointers are only compared as addresses here, which is possible after the elements are
    // gone.
    EXPECT_FALSE(editor.elements.contains(contact));
    EXPECT_FALSE(editor.elements.contains(coil));
}

TEST(ElementsTest, DeleteOnAFixedRailTakesTheRail)
{
    // The editor's own rails carry no flags; their "Удалить" still removes
    // them, together with whatever else is selected.
    PLCGraphicalEditor editor(nullptr);
    ASSERT_EQ(editor.elements.size(), 2);
    PLCGraphicalElement* left = editor.elements.at(0);
    PLCGraphicalElement* right = editor.elements.at(1);
    // Makes sure that the rail can't be selected. Otherwise the test couldn't show that deletion
    // also reaches an element outside the selection.
    ASSERT_FALSE(left->flags() & QGraphicsItem::ItemIsSelectable);

    auto timer = answerMenu({"Удалить"});
    openContextMenu(*editor.scene, left);
    EXPECT_EQ(editor.elements, QList<PLCGraphicalElement*>{right});

    // With the left rail gone, the right one is at index 0 and the new contact at index 1.
    editor.addElement(PLCGraphicalElement::Contact);
    ASSERT_EQ(editor.elements.size(), 2);
    editor.elements.at(1)->setSelected(true);
    timer = answerMenu({"Удалить"});
    openContextMenu(*editor.scene, right);
    // The rail goes as the owner of the menu and the contact as the selection, so nothing is left.
    EXPECT_TRUE(editor.elements.isEmpty());
}
