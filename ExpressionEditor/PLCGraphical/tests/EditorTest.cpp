/*
 * Checks the graphical editor from outside through its public members, with hand-placed elements
 * and wires standing in for user actions. The expected texts, paths and counts pin down what the
 * editor produces for a given diagram. Layout work follows the scene's change report, which Qt
 * delivers from the event loop, so a test that edits the scene must let events run before it reads
 * paths or junction dots. The counter relayoutPasses tells when a pass has happened, and it has to
 * be read before those events run. The fixture serves tests that need an empty diagram; the other
 * tests build their own editor and so start with the two power rails.
 */
#include "PLCGraphical/CustomGraphicsView.h"
#include "PLCGraphical/FBDLogicGate.h"
#include "PLCGraphical/LADElements.h"
#include "PLCGraphical/PLCConnection.h"
#include "PLCGraphical/PLCGraphicalEditor.h"

#include "PaletteGuard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLayout>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPainterPath>
#include <QPen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

using namespace PLCGraphical;

namespace {

// Collects the Qt debug stream while alive.
class DebugLines
{
public:
    // Install this before the object whose messages are wanted is built. The list outlives each
    // collector, so it is emptied first and never shows lines from an earlier one.
    DebugLines()
    {
        lines().clear();
        previous = qInstallMessageHandler(&DebugLines::handle);
    }
    // Puts back the handler that was active before, so nested collectors must end in reverse order
    // of creation.
    ~DebugLines() { qInstallMessageHandler(previous); }

    // The list is static because a Qt message handler is a plain function pointer and carries no
    // object to store into.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }

private:
    // Keeps debug messages only. Warnings and other types are dropped while the collector lives,
    // as nothing is passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtDebugMsg)
            lines().append(text);
    }
    QtMessageHandler previous = nullptr;
};

// Returns std::string because the results are streamed into Google Test failure messages.
std::string str(const QPointF& p)
{
    return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
}

// Lists the raw path elements, so a path of straight lines gives its corners in drawing order. A
// curve would add its control points as well.
QVector<QPointF> points(const QPainterPath& path)
{
    QVector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
    return out;
}

std::string str(const QVector<QPointF>& list)
{
    std::string out;
    for (const QPointF& p : list)
        out += str(p) + " ";
    return out;
}

// A dot is recognised by having any valid value under the marker key, not by its item type or by
// the value itself. Even a stored 0 counts.
QList<QGraphicsItem*> junctionDots(QGraphicsScene* scene)
{
    QList<QGraphicsItem*> dots;
    for (QGraphicsItem* item : scene->items()) {
        if (item->data(PLCGraphicalEditor::junctionMarkerKey).isValid())
            dots.append(item);
    }
    return dots;
}

// Uses the centre of the bounding rectangle, which the pen width does not shift.
QVector<QPointF> dotCentres(QGraphicsScene* scene)
{
    QVector<QPointF> out;
    for (QGraphicsItem* item : junctionDots(scene))
        out.append(item->sceneBoundingRect().center());
    // The scene returns items in stacking order, so the centres are sorted by x and then y to
    // compare with a fixed list: (130,120) comes before (130,220).
    std::sort(out.begin(), out.end(), [](const QPointF& a, const QPointF& b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    return out;
}

// An editor on an empty function-block diagram, with hand-made elements and
// wires (the product draws no wires).
struct GraphicalEditorDiagram : ::testing::Test
{
    // Mode 1 has no power rails, so the scene and both lists hold just what a test puts there.
    GraphicalEditorDiagram() { editor.setLanguageMode(1); }

    // Does by hand what a test needs from addElement, but at a chosen position. The element must
    // go into both the scene and editor.elements: the scene draws it and reports the change, while
    // the editor works from its list.
    template <typename T = LADContactAdvanced>
    T* place(const QPointF& pos)
    {
        auto* element = new T(0);
        // setSelected has no effect on an item without the selectable flag, and the deletion tests
        // depend on selection.
        element->setFlags(element->flags() | QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
        element->setPos(pos);
        editor.scene->addItem(element);
        editor.elements.append(element);
        return element;
    }

    // Registers a wire without giving it a path; the next re-layout routes it. Either end may be
    // null, which makes a dangling wire. The colour matters where junction dots are checked, since
    // they copy it from a wire.
    PLCConnection* wire(PLCGraphicalElement* from, PLCGraphicalElement* to, const QColor& colour = Qt::darkGreen)
    {
        auto* w = new PLCConnection;
        w->fromElement = from;
        w->toElement = to;
        w->setPen(QPen(QBrush(colour), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        editor.scene->addItem(w);
        editor.connections.append(w);
        return w;
    }

    // Lets the scene report its changes and waits for the re-layout.
    void relayout()
    {
        // Needs a scene change that is still pending: the count is taken first, and without a new
        // pass the wait times out after 5 seconds. A failed ASSERT here leaves only this helper,
        // and the calling test goes on with its failure recorded.
        const int before = editor.relayoutPasses;
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.relayoutPasses > before; }, 5000));
    }

    PLCGraphicalEditor editor{nullptr};
};

} // namespace

TEST(GraphicalEditorTest, NewEditorHoldsTwoRailsAndSaysNothing)
{
    // Must exist before the editor, because the mouse tracking message checked below is written
    // while the editor is being built.
    DebugLines log;
    PLCGraphicalEditor editor(nullptr);
    // The spy can only be attached after construction, so the zero count covers the deferred scene
    // report and what follows, not the constructor itself.
    QSignalSpy changed(&editor, &PLCGraphicalEditor::programChanged);
    QCoreApplication::processEvents(); // the scene reports the rails

    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(editor.languageMode, 0);
    EXPECT_TRUE(editor.connections.isEmpty());
    ASSERT_EQ(editor.elements.size(), 2);
    EXPECT_EQ(editor.scene->items().size(), 2);
    // The index is also the expected side: 0 is the rail at x 0, 1 the rail at x 400.
    const QPointF positions[2] = {QPointF(0, 0), QPointF(400, 0)};
    for (int side = 0; side < 2; ++side) {
        auto* rail = dynamic_cast<LADPowerRail*>(editor.elements.at(side));
        ASSERT_NE(rail, nullptr);
        EXPECT_EQ(rail->side, side);
        EXPECT_EQ(rail->railHeight, 400.0);
        EXPECT_EQ(rail->pos(), positions[side]);
        EXPECT_FALSE(rail->flags() & QGraphicsItem::ItemIsMovable);
        EXPECT_EQ(rail->scene(), editor.scene);
    }
    // Each rail contributes an empty fragment and the fragments are joined by a line break, so two
    // empty strings leave a single "\n".
    EXPECT_EQ(editor.generateProgramCode(), QStringLiteral("\n"));

    EXPECT_EQ(editor.view->editor, &editor);
    EXPECT_EQ(editor.view->scene(), editor.scene);
    EXPECT_EQ(editor.view->dragMode(), QGraphicsView::RubberBandDrag);
    EXPECT_TRUE(editor.view->renderHints().testFlag(QPainter::Antialiasing));
    EXPECT_TRUE(editor.view->renderHints().testFlag(QPainter::TextAntialiasing));
    EXPECT_TRUE(editor.view->testAttribute(Qt::WA_MouseTracking));
    EXPECT_TRUE(editor.view->viewport()->testAttribute(Qt::WA_MouseTracking));
    EXPECT_EQ(editor.view->viewportUpdateMode(), QGraphicsView::SmartViewportUpdate);
    EXPECT_TRUE(DebugLines::lines().contains(QStringLiteral("[GFX] mouseTracking enabled")));

    // Tool box at the left, the view taking the rest.
    ASSERT_NE(editor.layout(), nullptr);
    EXPECT_EQ(editor.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(editor.layout()->indexOf(editor.toolBox), 0);
    EXPECT_EQ(editor.layout()->indexOf(editor.view), 1);
    editor.resize(800, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_EQ(editor.toolBox->geometry().left(), 0);
    // Strictly less, because QRect::right() is the last column inside the rectangle and the two
    // widgets may not share one.
    EXPECT_LT(editor.toolBox->geometry().right(), editor.view->geometry().left());
    // For the same reason a view that reaches the editor's edge ends at width minus 1.
    EXPECT_EQ(editor.view->geometry().right(), editor.width() - 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST(GraphicalEditorTest, SignalsAndSlotsInTheirMetaObjectOrder)
{
    struct Expected
    {
        const char* name;
        QMetaMethod::MethodType kind;
        QMetaMethod::Access access;
    };
    // The order is part of the check. Qt numbers signals before slots and each group by
    // declaration, so moving or inserting a declaration in the editor class changes the indices
    // and needs a change here too.
    const Expected expected[] = {
        {"programChanged", QMetaMethod::Signal, QMetaMethod::Public},
        {"compilationResult", QMetaMethod::Signal, QMetaMethod::Public},
        {"doubleClicked", QMetaMethod::Signal, QMetaMethod::Public},
        {"addElement", QMetaMethod::Slot, QMetaMethod::Public},
        {"deleteSelectedElements", QMetaMethod::Slot, QMetaMethod::Public},
        {"validateProgram", QMetaMethod::Slot, QMetaMethod::Public},
        {"showHelp", QMetaMethod::Slot, QMetaMethod::Public},
        {"onElementSelectionChanged", QMetaMethod::Slot, QMetaMethod::Private},
        {"onSceneClicked", QMetaMethod::Slot, QMetaMethod::Private},
        {"onSceneMouseMoved", QMetaMethod::Slot, QMetaMethod::Private},
        {"onSceneGeometryChanged", QMetaMethod::Slot, QMetaMethod::Private},
    };
    const QMetaObject& meta = PLCGraphicalEditor::staticMetaObject;
    // methodOffset skips the methods inherited from the base classes, so only the editor's own are
    // counted.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), int(std::size(expected)));
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        SCOPED_TRACE(i);
        EXPECT_EQ(method.name(), QByteArray(expected[i].name));
        EXPECT_EQ(method.methodType(), expected[i].kind);
        EXPECT_EQ(method.access(), expected[i].access);
    }
    // Looks the slot up by its normalised signature, then compares the registered type id, so a
    // change of the parameter type is caught as well as a change of name.
    EXPECT_EQ(meta.method(meta.indexOfSlot("onSceneGeometryChanged(QList<QRectF>)")).parameterType(0),
              qMetaTypeId<QList<QRectF>>());
}

TEST(GraphicalEditorTest, DoubleClickOnTheViewReachesTheEditor)
{
    PLCGraphicalEditor editor(nullptr);
    editor.resize(600, 400);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy viewSpy(editor.view, &CustomGraphicsView::doubleClicked);
    QSignalSpy editorSpy(&editor, &PLCGraphicalEditor::doubleClicked);
    // The click goes to the viewport, since a scroll area gets its mouse events through that child
    // widget. One count on each spy shows that the view's signal is passed on exactly once.
    QTest::mouseDClick(editor.view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    EXPECT_EQ(viewSpy.count(), 1);
    EXPECT_EQ(editorSpy.count(), 1);
}

TEST(GraphicalEditorTest, ProgramTextFollowsCreationOrderAndMode)
{
    PLCGraphicalEditor editor(nullptr);
    QSignalSpy changed(&editor, &PLCGraphicalEditor::programChanged);

    editor.addElement(PLCGraphicalElement::Contact);
    editor.addElement(PLCGraphicalElement::Coil);
    EXPECT_EQ(changed.count(), 2);
    // Four fragments in creation order: two empty ones from the rails, then INPUT and OUTPUT :=
    // POWER_FLOW;. Joined by line breaks, the empty ones show up as the two leading breaks.
    EXPECT_EQ(editor.generateProgramCode(), QStringLiteral("\n\nINPUT\nOUTPUT := POWER_FLOW;"));

    // Positions play no part; only creation order does.
    editor.elements.at(3)->setPos(-300, -300);
    editor.elements.at(2)->setPos(900, 900);
    EXPECT_EQ(editor.generateProgramCode(), QStringLiteral("\n\nINPUT\nOUTPUT := POWER_FLOW;"));

    // A gate and the ladder wiring give their own fragments.
    editor.addElement(PLCGraphicalElement::LogicGate);
    editor.addElement(PLCGraphicalElement::LadderWiring);
    EXPECT_EQ(editor.generateProgramCode(),
              QStringLiteral("\n\nINPUT\nOUTPUT := POWER_FLOW;\ngate_output\n// Horizontal connection line"));

    // The field is written directly, without setLanguageMode, so all six elements stay in place
    // and the empty text can come only from the unknown mode.
    for (int mode : {-1, 3, 7}) {
        editor.languageMode = mode;
        EXPECT_EQ(editor.generateProgramCode(), QString()) << mode;
    }
}

TEST(GraphicalEditorTest, LanguageModesRebuildTheDiagram)
{
    PLCGraphicalEditor editor(nullptr);
    QSignalSpy changed(&editor, &PLCGraphicalEditor::programChanged);
    // The extra contact makes a rebuild visible: if setting the current mode again rebuilt the
    // diagram, the count would fall from 3 to the 2 rails.
    editor.addElement(PLCGraphicalElement::Contact);
    changed.clear();
    const QList<PLCGraphicalElement*> oldRails = editor.elements.mid(0, 2);

    editor.setLanguageMode(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(editor.elements.size(), 3);

    struct Step
    {
        int mode;
        QString text;
        int elementCount;
    };
    // Leaving mode 0 drops the elements, and returning to it makes two fresh rails, whose empty
    // fragments give "\n". Going there twice shows that rails do not pile up.
    const Step steps[] = {
        {1, QString(), 0},
        {1, QString(), 0}, // the same mode again: nothing
        {2, QString(), 0},
        {0, QStringLiteral("\n"), 2},
        {2, QString(), 0},
        {0, QStringLiteral("\n"), 2},
    };
    int expectedSignals = 0;
    // Starts at the mode the editor is in, so that a signal is expected only for a real change.
    // The six steps 1, 1, 2, 0, 2, 0 therefore give five signals.
    int previousMode = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        editor.setLanguageMode(step.mode);
        if (step.mode != previousMode)
            ++expectedSignals;
        previousMode = step.mode;
        EXPECT_EQ(changed.count(), expectedSignals);
        EXPECT_EQ(editor.languageMode, step.mode);
        EXPECT_EQ(editor.generateProgramCode(), step.text);
        EXPECT_EQ(editor.elements.size(), step.elementCount);
        EXPECT_EQ(editor.scene->items().size(), step.elementCount);
        // The tool box must hold one page after every switch, so a rebuild has to remove the old
        // page before adding the new one.
        EXPECT_EQ(editor.toolBox->count(), 1);
        EXPECT_EQ(editor.toolBox->itemText(0), QStringLiteral("ST"));
    }

    // Back in LAD: two new rails at (0,0) and (400,0).
    ASSERT_EQ(editor.elements.size(), 2);
    for (int side = 0; side < 2; ++side) {
        auto* rail = dynamic_cast<LADPowerRail*>(editor.elements.at(side));
        ASSERT_NE(rail, nullptr);
        EXPECT_EQ(rail->side, side);
        EXPECT_EQ(rail->pos(), QPointF(side * 400, 0));
    }

    // Clearing and making rails alone, and the re-layout, say nothing.
    changed.clear();
    editor.clearDiagram();
    editor.createPowerRails();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(editor.elements.size(), 2);
}

TEST(GraphicalEditorTest, ValidationAlwaysSucceedsOnce)
{
    PLCGraphicalEditor editor(nullptr);
    QSignalSpy results(&editor, &PLCGraphicalEditor::compilationResult);
    editor.validateProgram();
    // Each call emits one result, and the spy keeps them in order: the first index is the
    // emission, the second the argument (success flag, then message).
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0).at(0).toBool(), true);
    EXPECT_EQ(results.at(0).at(1).toString(), QString());

    editor.addElement(PLCGraphicalElement::Coil);
    // The mode switch discards the rails and the coil, so the second check runs on a diagram that
    // holds a lone gate.
    editor.setLanguageMode(2);
    editor.addElement(PLCGraphicalElement::LogicGate);
    editor.validateProgram();
    ASSERT_EQ(results.count(), 2);
    EXPECT_EQ(results.at(1).at(0).toBool(), true);
    EXPECT_EQ(results.at(1).at(1).toString(), QString());
}

TEST(GraphicalEditorTest, ToolBoxHoldsOnlyTheDisabledNotice)
{
    PLCGraphicalEditor editor(nullptr);
    // The constructor has already filled the box, so after two more rebuilds a count of 1 proves
    // that pages are replaced and not added.
    editor.rebuildToolBox();
    editor.rebuildToolBox();
    ASSERT_EQ(editor.toolBox->count(), 1);
    EXPECT_EQ(editor.toolBox->itemText(0), QStringLiteral("ST"));
    QWidget* page = editor.toolBox->widget(0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->layout(), nullptr);
    EXPECT_EQ(page->layout()->contentsMargins(), QMargins(4, 4, 4, 4));
    const QList<QToolButton*> buttons = page->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("Graphical editors disabled (ST only)"));
    EXPECT_FALSE(buttons.first()->isEnabled());
}

TEST(GraphicalEditorTest, HelpIsTheSameInEveryMode)
{
    const QString expected = QStringLiteral(
        "ST (Structured Text)\n\nДоступен только текстовый язык ST. Графические языки отключены на уровне "
        "сборки.\n\nПример:\n  IF A AND B THEN\n    Q1 := TRUE;\n  ELSE\n    Q1 := FALSE;\n  END_IF;\n");
    PLCGraphicalEditor editor(nullptr);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        editor.setLanguageMode(mode);
        EXPECT_EQ(editor.languageHelpText(), expected);

        // These locals are filled by the timer's lambda through references. They are declared
        // before the timer and so outlive it.
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextInteractionFlags flags;
        QWidget* parent = nullptr;
        QTimer poll;
        poll.setInterval(10);
        // showHelp does not return while its modal box is open, so the box can be inspected only
        // from a timer that fires inside the box's own event loop. Ticks before the box appears
        // find no modal widget and do nothing.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the click, so no further tick looks at the box while it is closing.
            poll.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            flags = box->textInteractionFlags();
            parent = box->parentWidget();
            // Closes the box and lets showHelp return. Everything of interest has been copied by
            // now, because the box may not exist afterwards.
            box->buttons().first()->click();
        });
        poll.start();
        editor.showHelp();
        // Covers the case where showHelp returns without a box having been found; the checks below
        // then fail on the empty values instead of the timer running on.
        poll.stop();

        EXPECT_EQ(title, QStringLiteral("Справка по языку"));
        EXPECT_EQ(text, expected);
        EXPECT_EQ(icon, QMessageBox::Information);
        EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
        EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByKeyboard));
        EXPECT_EQ(parent, &editor);
    }
}

TEST(GraphicalEditorTest, EmptyDiagramIsFittedWhenShown)
{
    struct Case
    {
        int mode;
        QRectF wanted;
    };
    // The margin is 50 on each side: 640 + 100 by 480 + 100 gives 740 x 580, and the rails' 420 x
    // 400 gives 520 x 500.
    const Case cases[] = {
        {1, QRectF(-50, -50, 740, 580)},  // nothing: 640 x 480 and the margin
        {2, QRectF(-50, -50, 740, 580)},
        {0, QRectF(-50, -50, 520, 500)},  // the two rails and the margin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PLCGraphicalEditor editor(nullptr);
        editor.setLanguageMode(c.mode);
        editor.resize(900, 500);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        const QRectF visible = editor.view->mapToScene(editor.view->viewport()->rect()).boundingRect();
        // One scene unit of slack on each side absorbs the rounding between whole pixels and scene
        // coordinates.
        EXPECT_TRUE(visible.adjusted(-1, -1, 1, 1).contains(c.wanted)) << str(visible.topLeft()) << str(visible.bottomRight());
        EXPECT_NEAR(visible.center().x(), c.wanted.center().x(), 2.0);
        EXPECT_NEAR(visible.center().y(), c.wanted.center().y(), 2.0);
        // Fitted, not merely shown: one side is tight (within the view's own small margin).
        const bool tightWidth = visible.width() < c.wanted.width() * 1.05;
        // The window rarely has the proportions of the wanted area, so one direction has room to
        // spare and only the other can be tight. For 740 x 580 that means a visible width below
        // 777 or a height below 609.
        const bool tightHeight = visible.height() < c.wanted.height() * 1.05;
        EXPECT_TRUE(tightWidth || tightHeight);

        // The view can still reach elements placed far off later.
        auto* far = new LADContactAdvanced(0);
        far->setPos(2000, 1500);
        editor.scene->addItem(far);
        editor.elements.append(far);
        // Reading the counter after the edits is still early enough, because the scene reports
        // them only once the event loop runs inside the wait.
        const int before = editor.relayoutPasses;
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.relayoutPasses > before; }, 5000));
        EXPECT_TRUE(editor.scene->sceneRect().contains(far->sceneBoundingRect()));
        // The scene rectangle must grow to include the far element without giving up the area that
        // was fitted at first.
        EXPECT_TRUE(editor.scene->sceneRect().contains(c.wanted));
    }
}

TEST_F(GraphicalEditorDiagram, DeletionTakesTheWiresOfTheElementAndBrokenOnes)
{
    auto* a = place(QPointF(0, 0));
    auto* b = place(QPointF(200, 0));
    auto* c = place<LADCoilAdvanced>(QPointF(400, 0));
    wire(a, b);
    wire(b, c);
    PLCConnection* kept = wire(a, c);
    wire(a, nullptr);  // dangling
    wire(c, c);        // onto itself
    QSignalSpy changed(&editor, &PLCGraphicalEditor::programChanged);

    // Removing b takes a-b and b-c with it. The dangling wire and the loop on c do not touch b but
    // go in the same call, which leaves a-c as the only wire.
    b->setSelected(true);
    editor.deleteSelectedElements();

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(editor.elements, (QList<PLCGraphicalElement*>{a, c}));
    EXPECT_EQ(editor.connections, (QList<PLCConnection*>{kept}));
    // Both lists are sorted by pointer, as only the set of items matters and not their stacking
    // order. An exact match also shows that no dot or other helper item is left behind.
    QList<QGraphicsItem*> items = editor.scene->items();
    std::sort(items.begin(), items.end());
    QList<QGraphicsItem*> wanted{a, c, kept};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(items, wanted);

    // Nothing selected: nothing goes, the signal still comes.
    editor.deleteSelectedElements();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(editor.elements.size(), 2);
    EXPECT_EQ(editor.connections.size(), 1);

    // Two selected at once, one of them the other's wire partner.
    a->setSelected(true);
    c->setSelected(true);
    editor.deleteSelectedElements();
    EXPECT_TRUE(editor.elements.isEmpty());
    EXPECT_TRUE(editor.connections.isEmpty());
    EXPECT_TRUE(editor.scene->items().isEmpty());
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(GraphicalEditorDiagram, SelectedNonElementItemsAreDeletedWithoutDanglingEntries)
{
    auto* a = place(QPointF(0, 0));
    auto* b = place(QPointF(200, 0));
    PLCConnection* w = wire(a, b);
    // wire() leaves the item unselectable, so the flag has to be set before setSelected can work.
    w->setFlag(QGraphicsItem::ItemIsSelectable);
    // This rectangle is in neither of the editor's lists; deletion has to cope with selected items
    // it does not keep track of.
    auto* other = editor.scene->addRect(0, 200, 10, 10);
    other->setFlag(QGraphicsItem::ItemIsSelectable);

    // The wire is selected with its own start element: it goes once.
    w->setSelected(true);
    a->setSelected(true);
    other->setSelected(true);
    editor.deleteSelectedElements();

    EXPECT_EQ(editor.elements, (QList<PLCGraphicalElement*>{b}));
    EXPECT_TRUE(editor.connections.isEmpty());
    EXPECT_EQ(editor.scene->items(), (QList<QGraphicsItem*>{b}));
}

TEST_F(GraphicalEditorDiagram, DeletingOrClearingCancelsAWireInProgress)
{
    auto* a = place(QPointF(0, 0));
    auto* b = place(QPointF(200, 0));
    editor.connectionMode = true;
    // Starts a wire that has no second end yet. From here the editor holds a pointer to the start
    // element and a temporary path item in the scene.
    editor.startConnection(a, 0, a->outputPortPos(0));
    ASSERT_TRUE(editor.drawingConnection);
    ASSERT_NE(editor.tempPath, nullptr);

    a->setSelected(true);
    editor.deleteSelectedElements();
    EXPECT_FALSE(editor.drawingConnection);
    // The start element has just been deleted, so a pointer kept here would be used after the
    // deletion on the next pointer move.
    EXPECT_EQ(editor.connectionStart, nullptr);
    ASSERT_NE(editor.tempPath, nullptr);
    // Deleting elements only hides the temporary path; the item stays in the scene for reuse.
    EXPECT_FALSE(editor.tempPath->isVisible());
    EXPECT_EQ(editor.tempPath->scene(), editor.scene);
    // Pointer moves and a re-layout find no wire to draw.
    emit editor.view->sceneMouseMoved(QPointF(300, 300));
    relayout();

    editor.startConnection(b, 0, b->outputPortPos(0));
    ASSERT_TRUE(editor.drawingConnection);
    editor.clearDiagram();
    EXPECT_FALSE(editor.drawingConnection);
    EXPECT_EQ(editor.connectionStart, nullptr);
    // Clearing removes every item from the scene, the temporary path included, so here the pointer
    // must become null and not just point to a hidden item.
    EXPECT_EQ(editor.tempPath, nullptr);
    EXPECT_TRUE(editor.scene->items().isEmpty());
    EXPECT_TRUE(editor.elements.isEmpty());

    // A new wire starts cleanly after the clear.
    auto* c = place(QPointF(0, 100));
    editor.startConnection(c, 0, c->outputPortPos(0));
    ASSERT_NE(editor.tempPath, nullptr);
    EXPECT_EQ(editor.tempPath->scene(), editor.scene);
    EXPECT_TRUE(editor.tempPath->isVisible());
}

// Two wires from one output port. Routes per the router: a vertical detour
// at the middle x, so the first segments are 70 (to T1) and 120 or more long.
TEST_F(GraphicalEditorDiagram, FanOutJoinsAlongTheShorterFirstSegment)
{
    struct Case
    {
        const char* name;
        QPointF t1, t2;
        QVector<QPointF> path1, path2;
        QVector<QPointF> dots;
    };
    // The output port of the source at (0,200). A contact's ports lie at (60,20) and (0,20) from
    // its position, so the target at (200,100) is entered at (200,120).
    const QPointF s(60, 220);
    // Routed alone, the first wire turns at (60+200)/2 = 130 and the second at (60+300)/2 = 180.
    // The shorter first segment, 70 long, wins, so both wires turn at x 130 and the second path
    // has no corner at 180.
    const Case cases[] = {
        {"above and below", QPointF(200, 100), QPointF(300, 300),
         {s, {130, 220}, {130, 120}, {200, 120}},
         {s, {130, 220}, {130, 320}, {300, 320}},
         {{130, 220}}},
        // Both turn upwards: the dot where the shorter one turns off; the
        // shared corner also gets one, since a crossing node is its own
        // neighbour and that counts as the direction to the right.
        {"both up", QPointF(200, 100), QPointF(300, 0),
         {s, {130, 220}, {130, 120}, {200, 120}},
         {s, {130, 220}, {130, 20}, {300, 20}},
         {{130, 120}, {130, 220}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the connection list too, so that indices 0 and 1 below are the wires of this
        // case.
        editor.clearDiagram();
        auto* src = place(QPointF(0, 200));
        auto* t1 = place(c.t1);
        auto* t2 = place(c.t2);
        // Different colours show which of the two wires a dot takes its colour from.
        wire(src, t1, Qt::red);
        wire(src, t2, Qt::blue);
        relayout();

        EXPECT_EQ(points(editor.connections.at(0)->path()), c.path1) << str(points(editor.connections.at(0)->path()));
        EXPECT_EQ(points(editor.connections.at(1)->path()), c.path2) << str(points(editor.connections.at(1)->path()));
        EXPECT_EQ(dotCentres(editor.scene), c.dots) << str(dotCentres(editor.scene));
        for (QGraphicsItem* item : junctionDots(editor.scene)) {
            auto* dot = dynamic_cast<QGraphicsEllipseItem*>(item);
            ASSERT_NE(dot, nullptr);
            EXPECT_EQ(dot->rect().size(), QSizeF(6, 6));
            EXPECT_EQ(dot->zValue(), 900);
            EXPECT_EQ(dot->data(PLCGraphicalEditor::junctionMarkerKey), QVariant(1));
            EXPECT_EQ(dot->brush().color(), QColor(Qt::red)); // the group's first wire
            EXPECT_EQ(dot->pen().color(), QColor(Qt::red));
            EXPECT_EQ(dot->pen().widthF(), 1.0);
        }

        // A second group drawing at the same points in the same pass adds nothing.
        const int dots = junctionDots(editor.scene).size();
        editor.drawJunctionDots(editor.connections);
        EXPECT_EQ(junctionDots(editor.scene).size(), dots);
    }
}

TEST_F(GraphicalEditorDiagram, FanOutOfMixedDirectionsStaysAsRouted)
{
    struct Case
    {
        const char* name;
        QPointF src, t1, t2;
    };
    // From (260,220) the first case leaves to the right for (400,220) and to the left for (0,320).
    // In the second, (60,220) to (60,420) is straight down while the other wire starts to the
    // right. Neither pair has a common first direction to share.
    const Case cases[] = {
        {"opposite directions", QPointF(200, 200), QPointF(400, 200), QPointF(0, 300)},
        {"horizontal and vertical", QPointF(0, 200), QPointF(200, 100), QPointF(60, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.clearDiagram();
        auto* src = place(c.src);
        auto* t1 = place(c.t1);
        auto* t2 = place(c.t2);
        PLCConnection* w1 = wire(src, t1);
        PLCConnection* w2 = wire(src, t2);
        relayout();
        // The expectation comes from the router itself, so the check is that the pass leaves each
        // path as routed, whatever shape the router picks.
        EXPECT_EQ(points(w1->path()), points(editor.routeConnection(src->outputPortPos(0), t1->inputPortPos(0))));
        EXPECT_EQ(points(w2->path()), points(editor.routeConnection(src->outputPortPos(0), t2->inputPortPos(0))));
        EXPECT_TRUE(junctionDots(editor.scene).isEmpty());
    }
}

TEST_F(GraphicalEditorDiagram, FanInJoinsAtTheMergePoint)
{
    auto* a = place(QPointF(0, 0));
    auto* b = place(QPointF(0, 300));
    auto* t = place(QPointF(300, 150));
    PLCConnection* wa = wire(a, t);
    PLCConnection* wb = wire(b, t);
    relayout();

    // Both last segments run 120 to the right into (300,170): merge at (180,170).
    const QVector<QPointF> expectA{{60, 20}, {120, 20}, {120, 170}, {180, 170}, {300, 170}};
    const QVector<QPointF> expectB{{60, 320}, {120, 320}, {120, 170}, {180, 170}, {300, 170}};
    EXPECT_EQ(points(wa->path()), expectA) << str(points(wa->path()));
    EXPECT_EQ(points(wb->path()), expectB) << str(points(wb->path()));
    // The dot sits at x 120 and not at the merge point: there the wires from above and below meet,
    // and from there on they run together.
    EXPECT_EQ(dotCentres(editor.scene), (QVector<QPointF>{{120, 170}}));
}

TEST_F(GraphicalEditorDiagram, AWireInBothGroupsEndsWithItsFanInShape)
{
    auto* a = place(QPointF(0, 0));
    auto* t = place(QPointF(300, 150));
    // Two wires between the same pair of ports share both their start and their end, so they form
    // a fan-out and a fan-in group at once.
    PLCConnection* w1 = wire(a, t);
    PLCConnection* w2 = wire(a, t);
    relayout();

    // Routed and fanned out: (60,20) (180,20) (180,170) (300,170); the last
    // segment 120 long gives the merge point (180,170).
    QPainterPath expected = editor.routeConnection(QPointF(60, 20), QPointF(180, 170));
    expected.lineTo(QPointF(300, 170));
    EXPECT_EQ(points(w1->path()), points(expected));
    EXPECT_EQ(points(w2->path()), points(expected));
}

TEST_F(GraphicalEditorDiagram, ReLayoutRemovesEveryMarkedItem)
{
    auto* marked = editor.scene->addRect(0, 0, 5, 5);
    marked->setData(PLCGraphicalEditor::junctionMarkerKey, QStringLiteral("not a dot"));
    auto* zero = editor.scene->addRect(10, 0, 5, 5);
    // A stored 0 is still a valid QVariant, so the item counts as marked; a test for a true value
    // would miss it.
    zero->setData(PLCGraphicalEditor::junctionMarkerKey, 0);
    auto* plain = editor.scene->addRect(20, 0, 5, 5);
    relayout();
    // Only the unmarked item may be used from here on, as the pass has removed the other two.
    EXPECT_EQ(editor.scene->items(), (QList<QGraphicsItem*>{plain}));
}

TEST_F(GraphicalEditorDiagram, PaletteChangeRecoloursAndLaysOutAgain)
{
    const int before = editor.relayoutPasses;
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Base, QColor(20, 30, 40));
    // No event loop runs between this call and the checks, so the new colours and the extra pass
    // must both come from within the call.
    editor.setPalette(palette);
    EXPECT_EQ(editor.view->backgroundBrush().color(), QColor(20, 30, 40));
    EXPECT_EQ(editor.scene->backgroundBrush().color(), QColor(20, 30, 40));
    EXPECT_EQ(editor.view->backgroundBrush().style(), Qt::SolidPattern);
    EXPECT_GT(editor.relayoutPasses, before);
}

// Once settled, the editor does nothing: its own edits start no pass.
TEST_F(GraphicalEditorDiagram, IdleEditorDoesNoWork)
{
    // Taken before the first edit, because the pass may already run while the window is being
    // shown; the later wait then succeeds at once.
    const int start = editor.relayoutPasses;
    auto* src = place(QPointF(0, 200));
    wire(src, place(QPointF(200, 100)));
    wire(src, place(QPointF(300, 300)));
    editor.resize(800, 600);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.relayoutPasses > start; }, 5000));
    // With one target above and one below, the wires share a single corner, hence one dot.
    ASSERT_EQ(junctionDots(editor.scene).size(), 1); // the pass did edit the scene

    // The pass's own edits come back as one more scene change; it is skipped.
    QSignalSpy sceneChanged(editor.scene, &QGraphicsScene::changed);
    // Any pass during the two quiet seconds would raise the counter above this value.
    const int settled = editor.relayoutPasses;
    QTest::qWait(2000);
    EXPECT_EQ(editor.relayoutPasses, settled);
    // At most one report, the echo of the pass's own edits. A pass that reacted to its echo would
    // keep the reports coming.
    EXPECT_LE(sceneChanged.count(), 1);
    sceneChanged.clear();
    QTest::qWait(200);
    EXPECT_EQ(sceneChanged.count(), 0);

    // One added element: exactly one pass, whose edits again start none.
    editor.addElement(PLCGraphicalElement::Contact);
    relayout();
    EXPECT_EQ(editor.relayoutPasses, settled + 1);
    sceneChanged.clear();
    // The result is not checked: the wait ends at the first report or after one second. What
    // counts is that the pass counter stays the same afterwards.
    sceneChanged.wait(1000); // the pass's own edits, reported
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.relayoutPasses, settled + 1);
}

// Leaves PNGs of the ladder editor on a light and a dark palette; element
// lines are black on the light one and (200,200,200) on the dark one.
TEST(GraphicalEditorTest, Screenshots)
{
    struct Case
    {
        const char* file;
        QColor base;
        QColor line;
    };
    const Case cases[] = {
        {"plc-editor-light.png", QColor(255, 255, 255), QColor(Qt::black)},
        {"plc-editor-dark.png", QColor(35, 38, 41), QColor(200, 200, 200)},
    };
    // The macro has to expand to a string literal, because QStringLiteral works only on literals.
    const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Comes before the editor and so outlives it; element lines take their colour from the
        // application palette each time lineColor() is called.
        PaletteGuard palette(c.base, c.base);
        PLCGraphicalEditor editor(nullptr);
        auto* contact = new LADContactAdvanced(0);
        auto* coil = new LADCoilAdvanced(0);
        auto* gate = new FBDLogicGate(0);
        const QPointF at[3] = {QPointF(80, 100), QPointF(260, 100), QPointF(160, 240)};
        PLCGraphicalElement* items[3] = {contact, coil, gate};
        // The elements bypass addElement to get fixed positions that the samples below can rely
        // on. The editor is in mode 0, so the two rails are in the picture as well.
        for (int i = 0; i < 3; ++i) {
            items[i]->setPos(at[i]);
            editor.scene->addItem(items[i]);
            editor.elements.append(items[i]);
        }
        // Large enough that lines are wider than a pixel.
        editor.resize(1400, 900);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        // Lets the scene report the new items and the layout follow before the picture is taken.
        QCoreApplication::processEvents();

        const QImage image = editor.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString file = folder + QLatin1Char('/') + QLatin1String(c.file);
        // Removes the picture of an earlier run, so a failed save cannot leave an old file that
        // looks like a new result.
        QFile::remove(file);
        ASSERT_TRUE(image.save(file, "PNG"));

        // The colour somewhere within two pixels of a scene point.
        const auto colourNear = [&](const QPointF& scenePoint, const QColor& wanted) {
            // The picture shows the whole editor with the tool box, so a scene point is mapped
            // first to the viewport and then on to the editor.
            const QPoint centre = editor.view->viewport()->mapTo(&editor, editor.view->mapFromScene(scenePoint));
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint p = centre + QPoint(dx, dy);
                    // The bounds are tested first because a sample near the edge may reach outside
                    // the image. The colour must match exactly; antialiasing blends the rims of a
                    // line, so one pure pixel among the 25 searched is enough.
                    if (image.rect().contains(p) && image.pixelColor(p).rgb() == wanted.rgb())
                        return true;
                }
            return false;
        };
        // Offsets are in item coordinates, as each element's position is its origin: the coil's
        // sample lies at (260+10, 100+20) = (270,120).
        const QPointF samples[] = {
            at[0] + QPointF(10, 20),  // contact: left bar
            at[0] + QPointF(50, 28),  // contact: right bar
            at[1] + QPointF(10, 20),  // coil: left end of the ellipse
            at[2] + QPointF(5, 50),   // gate: body's left edge
            at[2] + QPointF(75, 30),  // gate: output stub
            QPointF(10, 300),         // left rail
            QPointF(410, 300),        // right rail
        };
        for (const QPointF& sample : samples)
            EXPECT_TRUE(colourNear(sample, c.line)) << str(sample);
        // The line samples alone would also pass on a picture filled with the line colour; this
        // point has to show the base colour.
        EXPECT_TRUE(colourNear(QPointF(200, 380), c.base)); // background
    }
}
