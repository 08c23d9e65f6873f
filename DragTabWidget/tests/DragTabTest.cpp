/*
 * Drives a tab group through real widgets, with mouse events sent to the bar, window closes and
 * direct calls, and checks the tab bars, the stacks and the manager's lists. The fixture builds
 * one owner with a manager, and its helpers add label pages, show the owner at the origin and tear
 * windows off to known positions, so that drop points can be given as screen coordinates. Windows
 * are deleted later from the event loop, so a test that expects one gone runs the deferred deletes
 * first and watches it through a QPointer.
 */
#include "DragTabBar.h"
#include "DragTabManager.h"
#include "DragTabWidget.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

namespace {

QStringList tabTexts(const DragTabWidget* w)
{
    QStringList l;
    for (int i = 0; i < w->tabBar->count(); ++i)
        l << w->tabBar->tabText(i);
    return l;
}

// The texts of the pages in stack order, which must follow the tabs.
QStringList pageTexts(const DragTabWidget* w)
{
    QStringList l;
    // Pages are cast without a check, so this may be called just for windows whose pages are
    // QLabels.
    for (int i = 0; i < w->stack->count(); ++i)
        l << static_cast<QLabel*>(w->stack->widget(i))->text();
    return l;
}

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // removeTabToWindow() reads the real cursor position, so the cursor has to be where the event
    // says it is.
    QCursor::setPos(global);
    QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Presses on a tab, moves to `global` and, unless told not to, releases there.
void dragTab(DragTabBar* bar, int tab, const QPoint& global, bool release = true)
{
    const QPoint start = bar->mapToGlobal(bar->tabRect(tab).center());
    sendMouse(bar, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The move goes to the bar even when the point lies outside it, as a real drag delivers it
    // while the button is held.
    sendMouse(bar, QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton);
    if (release)
        sendMouse(bar, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
}

QPoint globalTabCentre(const DragTabWidget* w, int tab)
{
    return w->tabBar->mapToGlobal(w->tabBar->tabRect(tab).center());
}

// Gives a test a fresh owner and manager. The manager is a child of the owner and dies with it,
// hence the QPointer.
class TabGroup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The drag time belongs to the whole application, so it is saved here and put back in
        // TearDown(). At 0, a move right after the press is late enough to be a drag.
        savedDragTime = QApplication::startDragTime();
        QApplication::setStartDragTime(0);
        owner = std::make_unique<QWidget>();
        owner->setWindowFlags(Qt::FramelessWindowHint);
        manager = new DragTabManager(owner.get());
    }

    void TearDown() override
    {
        // Torn-off windows have no parent, so deleting the owner would leave them behind; they are
        // closed first and deleted below.
        if (manager)
            manager->closeAllTabs();
        owner.reset();
        WidgetTest::processDeferredDeletes();
        QApplication::setStartDragTime(savedDragTime);
    }

    DragTabWidget* main() const { return manager->widgetForIndex(-1); }

    // Adds pages named by the labels to the main widget and shows the owner at the origin.
    QList<int> addPages(const QStringList& labels, bool show = true)
    {
        QList<int> ids;
        // A fresh group numbers the pages 0, 1, 2 in the order of the labels.
        for (const QString& label : labels)
            ids << main()->addTab(new QLabel(label), label);
        if (show)
            showOwner();
        return ids;
    }

    void showOwner()
    {
        // The layout is made once, so the owner can be shown again without adding the main widget
        // a second time.
        if (!owner->layout()) {
            auto* layout = new QVBoxLayout(owner.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(main());
        }
        owner->resize(500, 300);
        owner->move(0, 0);
        ASSERT_TRUE(WidgetTest::showAndWait(owner.get()));
    }

    DragTabWidget* tearOff(int localIndex, const QPoint& at)
    {
        const int before = manager->windows.size();
        // The new window takes its first place from the cursor and is then moved to the exact
        // point below.
        QCursor::setPos(at);
        main()->removeTabToWindow(localIndex);
        EXPECT_EQ(manager->windows.size(), before + 1);
        // createWindow() appends, so the newest window is the last.
        DragTabWidget* w = manager->windows.last();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        w->move(at);
        // Lets the queued resize run before the caller measures the window.
        QApplication::processEvents();
        return w;
    }

    int savedDragTime = 0;
    std::unique_ptr<QWidget> owner;
    QPointer<DragTabManager> manager;
};

}

// The next index is one above the highest still in use. Removing page 1 leaves {0, -1} and the
// next is 1; removing page 0 leaves {-1, 1} and the next is 2.
TEST_F(TabGroup, GlobalIndexesAreNeverReused)
{
    struct Case {
        const char* name;
        int removeIndex; // -1: remove nothing
        int expectedNext;
    };
    const Case cases[] = {
        {"nothing removed", -1, 2},
        {"last page removed", 1, 1},
        {"first page removed", 0, 2},
    };
    for (const Case& c : cases) {
        DragTabManager group(owner.get());
        DragTabWidget* w = group.widgetForIndex(-1);
        EXPECT_EQ(w->addTab(new QLabel, QStringLiteral("a")), 0) << c.name;
        EXPECT_EQ(w->addTab(new QLabel, QStringLiteral("b")), 1) << c.name;
        if (c.removeIndex >= 0)
            group.removeTab(c.removeIndex);
        EXPECT_EQ(w->addTab(new QLabel, QStringLiteral("c")), c.expectedNext) << c.name;
        group.closeAllTabs();
    }
}

// Follows the id rules through one list: 5 is free, the second 5 becomes 5 + 1 = 6, the icon form
// adds 5 as it is, and -2 stays out of the list.
TEST_F(TabGroup, ExplicitIdsAndTheFormsOfAddTab)
{
    DragTabWidget* w = main();
    EXPECT_EQ(w->addTab(new QLabel, QStringLiteral("five"), 5), 5);
    EXPECT_EQ(manager->currentIndex, 5);
    EXPECT_EQ(w->addTab(new QLabel, QStringLiteral("again five"), 5), 6) << "an id in use takes a fresh one";
    EXPECT_EQ(w->addTab(new QLabel, QIcon(), QStringLiteral("icon form"), 5), 5) << "the icon form does not check";
    EXPECT_EQ(w->addTab(new QLabel, QStringLiteral("no index"), -2), -2);
    EXPECT_EQ(w->tabBar->count(), 4);
    // Four tabs but three ids, because the -2 page has none.
    EXPECT_EQ(manager->globalIndexes, (QList<int>{5, 6, 5}));
    EXPECT_EQ(w->globalIndex(3), -1) << "a page without a global index";
    EXPECT_EQ(w->globalIndex(-7), -7);
    EXPECT_EQ(w->globalIndex(99), -1);
    EXPECT_EQ(w->localIndex(6), 1);
    EXPECT_EQ(w->localIndex(42), -1);
    EXPECT_EQ(w->localIndex(-3), -3);
    EXPECT_EQ(w->maxGlobalIndex(), 6);
}

// The page a goes from place 0 to 2 and keeps its global index 0, while b, with index 1, moves
// down to place 0.
TEST_F(TabGroup, MovingATabInTheBarKeepsThePagesInStep)
{
    addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    main()->tabBar->moveTab(0, 2);
    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(pageTexts(main()), tabTexts(main()));
    EXPECT_EQ(main()->globalIndex(2), 0);
    EXPECT_EQ(main()->localIndex(1), 0);
}

TEST_F(TabGroup, DraggingOutsideEveryBarTearsTheTabOff)
{
    const QList<int> ids = addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The owner ends at y = 300, so this point is below it and meets no bar.
    const QPoint drop(300, 450);
    dragTab(main()->tabBar, 1, drop);

    ASSERT_EQ(manager->windows.size(), 2);
    DragTabWidget* torn = manager->windows.last();
    EXPECT_EQ(tabTexts(torn), QStringList{QStringLiteral("b")});
    EXPECT_EQ(pageTexts(torn), QStringList{QStringLiteral("b")});
    EXPECT_EQ(torn->windowTitle(), QStringLiteral("b"));
    EXPECT_EQ(torn->size(), QSize(600, 600));
    EXPECT_EQ(torn->pos(), drop - QPoint(20, 5));
    EXPECT_TRUE(torn->isVisible());
    EXPECT_TRUE(torn->isWindow());

    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(pageTexts(main()), tabTexts(main()));
    EXPECT_EQ(manager->widgetForIndex(ids[1]), torn);
    EXPECT_EQ(manager->widgetForIndex(ids[2]), main());
    EXPECT_EQ(main()->localIndex(ids[1]), -1);
    EXPECT_EQ(torn->localIndex(ids[1]), 0);
    // c moved from place 2 to place 1 when b left.
    EXPECT_EQ(main()->globalIndex(1), ids[2]);
    EXPECT_FALSE(main()->tabBar->dragging);
    EXPECT_FALSE(main()->tabBar->dragPreview->isVisible());
    EXPECT_EQ(torn->screenNumber, 0);
}

TEST_F(TabGroup, ADragStartedBesideTheTabsMovesNothing)
{
    addPages({QStringLiteral("a"), QStringLiteral("b")});
    // The tabs are kept from filling the bar and the bar is given a set width, so that there is
    // free bar to press on.
    main()->tabBar->setExpanding(false);
    main()->tabBar->resize(main()->width() - 20, main()->tabBar->height());
    DragTabBar* bar = main()->tabBar;
    const QPoint beside = bar->mapToGlobal(QPoint(bar->width() - 5, bar->height() / 2));
    ASSERT_LT(bar->tabAt(bar->mapFromGlobal(beside)), 0);
    sendMouse(bar, QEvent::MouseButtonPress, beside, Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(300, 450), Qt::NoButton, Qt::LeftButton);
    // The press hit no tab, so there is nothing to move or tear off when the button is released.
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(300, 450), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(manager->windows.size(), 1);
    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(TabGroup, DroppingOnAnotherWindowInsertsOrAppends)
{
    const QList<int> ids = addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The owner is 500 wide, so a window at x = 600 does not overlap it.
    DragTabWidget* torn = tearOff(2, QPoint(600, 0));
    ASSERT_EQ(tabTexts(torn), QStringList{QStringLiteral("c")});

    // on a tab: lands at that tab's place
    dragTab(main()->tabBar, 0, globalTabCentre(torn, 0));
    EXPECT_EQ(tabTexts(torn), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(torn->tabBar->currentIndex(), 0);

    // on the empty bar area: appended
    const QRect bar = torn->tabBar->rect();
    // The window is 600 wide, so x = 570 lies within the 590 that count as bar area.
    const QPoint empty = torn->tabBar->mapToGlobal(QPoint(torn->width() - 30, bar.center().y()));
    ASSERT_LT(torn->tabBar->tabAt(torn->tabBar->mapFromGlobal(empty)), 0);
    // b is now at place 0, because a has already left. The drop gives -2, which appends.
    dragTab(main()->tabBar, 0, empty);
    EXPECT_EQ(tabTexts(torn), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(pageTexts(torn), tabTexts(torn));

    // the emptied main widget stays: it never closes by itself
    WidgetTest::processDeferredDeletes();
    ASSERT_EQ(main()->tabBar->count(), 0);
    EXPECT_TRUE(main()->isVisible());
    EXPECT_EQ(manager->widgetForIndex(ids[0]), torn);

}

TEST_F(TabGroup, ReleasingOnTheDraggedTabChangesNothing)
{
    addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    DragTabBar* bar = main()->tabBar;
    // Dragged out and not released, so the drag is under way when the cursor comes back.
    dragTab(bar, 1, QPoint(300, 450), false);
    ASSERT_TRUE(bar->dragging);
    sendMouse(bar, QEvent::MouseButtonRelease, globalTabCentre(main(), 1), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(manager->windows.size(), 1);
    // b is taken out, leaving a, c, and put back at 1, so the order is the same as before.
    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(bar->dropIndex, -1);
}

TEST_F(TabGroup, ShortOrQuickDragsStayPlainTabMoves)
{
    addPages({QStringLiteral("a"), QStringLiteral("b")});
    DragTabBar* bar = main()->tabBar;

    // just below the bar, closer than the drag distance
    const QRect r = bar->tabRect(0);
    // With a drag distance of 10, the press is at the bar's height less 2 and the move ends 8
    // further down: outside the bar, yet too short for a drag.
    const QPoint start = bar->mapToGlobal(QPoint(r.center().x(), bar->height() - 2));
    sendMouse(bar, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    const QPoint near = start + QPoint(0, QApplication::startDragDistance() - 2);
    ASSERT_FALSE(bar->rect().contains(bar->mapFromGlobal(near)));
    sendMouse(bar, QEvent::MouseMove, near, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(bar->dragging);
    sendMouse(bar, QEvent::MouseButtonRelease, near, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(manager->windows.size(), 1);

    // far enough, but before the drag time
    QApplication::setStartDragTime(60000);
    // A minute has to pass before a move counts as a drag, so the distance alone is not enough.
    dragTab(bar, 1, QPoint(300, 450));
    EXPECT_EQ(manager->windows.size(), 1);
    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(TabGroup, DropMarkerSitsLeftOfTheGap)
{
    addPages({QStringLiteral("first"), QStringLiteral("second tab"), QStringLiteral("third")});
    DragTabBar* bar = main()->tabBar;
    const int w0 = bar->tabRect(0).width();
    const int w1 = bar->tabRect(1).width();
    const int w2 = bar->tabRect(2).width();
    struct Case {
        int dropIndex;
        int x;
    };
    // The marker is 20 wide, so 10 left of a tab border centres it there. Index 3 is past the last
    // tab and gives the same place as -2.
    const Case cases[] = {
        {0, -4},
        {1, w0 - 10},
        {2, w0 + w1 - 10},
        {-2, w0 + w1 + w2 - 15},
        {3, w0 + w1 + w2 - 15},
    };
    for (const Case& c : cases) {
        bar->dropIndex = c.dropIndex;
        const QRect m = bar->dropMarkerRect();
        EXPECT_EQ(m.left(), c.x) << c.dropIndex;
        EXPECT_EQ(m.size(), QSize(20, 9));
        EXPECT_EQ(m.bottom(), bar->rect().bottom() + 2);
    }
    bar->dropIndex = -1;
    EXPECT_TRUE(bar->dropMarkerRect().isNull());

    // A second manager gives a bar without tabs, where an append still has a marker place.
    DragTabManager empty(owner.get());
    empty.mainWidget->tabBar->dropIndex = -2;
    EXPECT_EQ(empty.mainWidget->tabBar->dropMarkerRect().left(), -9);
}

TEST_F(TabGroup, DraggingMarksTheBarUnderTheCursor)
{
    addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    DragTabWidget* torn = tearOff(2, QPoint(600, 0));
    dragTab(main()->tabBar, 0, globalTabCentre(torn, 0), false);
    EXPECT_EQ(torn->tabBar->dropIndex, 0);
    EXPECT_EQ(main()->tabBar->dropIndex, -1);

    const QPoint empty = torn->tabBar->mapToGlobal(QPoint(torn->width() - 30, torn->tabBar->height() / 2));
    // The bar where the drag began goes on receiving the moves, even with the cursor over the
    // other window.
    sendMouse(main()->tabBar, QEvent::MouseMove, empty, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(torn->tabBar->dropIndex, -2);

    sendMouse(main()->tabBar, QEvent::MouseMove, QPoint(300, 450), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(torn->tabBar->dropIndex, -1);
    // This release tears a off into a window of its own, which TearDown() closes.
    sendMouse(main()->tabBar, QEvent::MouseButtonRelease, QPoint(300, 450), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(torn->tabBar->dropIndex, -1);
}

TEST_F(TabGroup, ClosingAWindowWithClosableTabsAsksFirst)
{
    manager->tabsClosable = true;
    const QList<int> ids = addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QPointer<DragTabWidget> torn = tearOff(1, QPoint(600, 0));
    // A negative source index returns before a page is taken out.
    torn->moveTab(-1, 0); // nothing
    // After b left, c is at place 1 of the main widget.
    main()->moveTab(1, -1, torn); // "c" joins it
    ASSERT_EQ(tabTexts(torn), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    QSignalSpy closeRequests(manager.data(), &DragTabManager::tabCloseRequested);
    // Here the manager itself is the receiver that removes the tabs; removeTab() takes the first
    // of the signal's three arguments.
    QObject::connect(manager.data(), &DragTabManager::tabCloseRequested, manager.data(), &DragTabManager::removeTab);

    QString question;
    // The answer is arranged before close(), since close() does not return until the question box
    // is answered.
    WidgetTest::whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        question = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    torn->close();
    WidgetTest::processDeferredDeletes();
    EXPECT_EQ(question, QStringLiteral("Tabs closing|Close all tabs?"));
    // Cancel makes closeEvent() ignore the event, so the window and its tabs stay.
    ASSERT_FALSE(torn.isNull());
    EXPECT_TRUE(torn->isVisible());
    EXPECT_EQ(torn->tabBar->count(), 2);
    EXPECT_EQ(closeRequests.count(), 0);

    WidgetTest::whenModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
    torn->close();
    WidgetTest::processDeferredDeletes();
    EXPECT_TRUE(torn.isNull());
    // One request per tab, in tab order: b first, then c, which has moved to place 0.
    ASSERT_EQ(closeRequests.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(closeRequests.at(i).at(0).toInt(), ids[i + 1]);
        EXPECT_TRUE(closeRequests.at(i).at(1).toBool()) << "silent";
        EXPECT_TRUE(closeRequests.at(i).at(2).toBool());
    }
    EXPECT_EQ(manager->windows.size(), 1);
    EXPECT_EQ(manager->globalIndexes, (QList<int>{ids[0], -1, -1}));
    EXPECT_EQ(manager->widgetForIndex(ids[1]), nullptr);
}

TEST_F(TabGroup, TabsAReceiverLeavesGoHomeInsteadOfBeingDeleted)
{
    manager->tabsClosable = true;
    addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QPointer<DragTabWidget> torn = tearOff(1, QPoint(600, 0));
    main()->moveTab(1, -1, torn);
    QPointer<QWidget> pageB = torn->stack->widget(0);
    // The spy records the requests and removes no tab, so the tabs are still there after the first
    // request.
    QSignalSpy closeRequests(manager.data(), &DragTabManager::tabCloseRequested);

    WidgetTest::whenModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click(); });
    torn->close();
    WidgetTest::processDeferredDeletes();
    EXPECT_TRUE(torn.isNull());
    // The first request leaves the count at 2, which ends the asking. Both tabs are then appended
    // after a in their order.
    EXPECT_EQ(closeRequests.count(), 1) << "asked once, then the tabs go home";
    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(pageTexts(main()), tabTexts(main()));
    // The page has a new parent by then and is not deleted with its old window.
    EXPECT_FALSE(pageB.isNull());
}

TEST_F(TabGroup, ClosingAWindowWithFixedTabsReturnsThemToTheMainWidget)
{
    addPages({QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("y")});
    QPointer<DragTabWidget> torn = tearOff(1, QPoint(600, 0));
    main()->moveTab(1, -1, torn);
    ASSERT_EQ(tabTexts(torn), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));

    // tabsClosable is false by default, so there is no question.
    EXPECT_FALSE(WidgetTest::opensModal([&] { torn->close(); }));
    WidgetTest::processDeferredDeletes();
    EXPECT_TRUE(torn.isNull());
    // x goes in front of a, then y in front of x, which reverses the two.
    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("a")}));
    EXPECT_EQ(pageTexts(main()), tabTexts(main()));
}

TEST_F(TabGroup, CloseAllClosesEveryTornOffWindowWithoutAsking)
{
    manager->tabsClosable = true;
    const QList<int> ids = addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QPointer<DragTabWidget> one = tearOff(1, QPoint(600, 0));
    // Place 1 again, because c moved there when b left.
    QPointer<DragTabWidget> two = tearOff(1, QPoint(600, 300));
    QObject::connect(manager.data(), &DragTabManager::tabCloseRequested, manager.data(), &DragTabManager::removeTab);

    // closeAll() sets closeExplicitly on the windows, which skips the question although the tabs
    // are closable.
    EXPECT_FALSE(WidgetTest::opensModal([&] { manager->closeAll(); }));
    WidgetTest::processDeferredDeletes();
    EXPECT_TRUE(one.isNull());
    EXPECT_TRUE(two.isNull());
    EXPECT_EQ(manager->windows, QList<DragTabWidget*>{main()});
    EXPECT_EQ(tabTexts(main()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(manager->widgetForIndex(ids[0]), main());
}

TEST_F(TabGroup, CloseAllTabsEmptiesTheGroup)
{
    addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QPointer<DragTabWidget> torn = tearOff(1, QPoint(600, 0));
    // No receiver is connected: closeAllTabs() takes the tabs out itself and sends no close
    // request.
    manager->closeAllTabs();
    WidgetTest::processDeferredDeletes();

    EXPECT_TRUE(torn.isNull());
    EXPECT_EQ(manager->windows, QList<DragTabWidget*>{main()});
    EXPECT_EQ(main()->tabBar->count(), 0);
    EXPECT_EQ(main()->stack->count(), 0);
    EXPECT_TRUE(manager->globalIndexes.isEmpty());
    EXPECT_TRUE(manager->pages.isEmpty());
    EXPECT_EQ(manager->currentIndex, 0);
    EXPECT_EQ(manager->previousIndex, -1);
    EXPECT_EQ(main()->addTab(new QLabel(QStringLiteral("fresh")), QStringLiteral("fresh")), 0);
}

TEST_F(TabGroup, AWindowGettingItsOwnLastTabBackStaysOpen)
{
    addPages({QStringLiteral("a"), QStringLiteral("b")});
    QPointer<DragTabWidget> torn = tearOff(1, QPoint(600, 0));
    const QPoint empty = torn->tabBar->mapToGlobal(QPoint(torn->width() - 30, torn->tabBar->height() / 2));
    // Source and target are the same window here, so moveTab() leaves out its first closeIfEmpty()
    // and the last one finds the tab back in place.
    dragTab(torn->tabBar, 0, empty);
    WidgetTest::processDeferredDeletes();
    ASSERT_FALSE(torn.isNull());
    EXPECT_TRUE(torn->isVisible());
    EXPECT_EQ(tabTexts(torn), QStringList{QStringLiteral("b")});
}

TEST_F(TabGroup, TheLastTabLeavingAWindowClosesIt)
{
    addPages({QStringLiteral("a"), QStringLiteral("b")});
    QPointer<DragTabWidget> torn = tearOff(1, QPoint(600, 0));
    // Dropped on a at place 0, b is inserted in front of it; the source is then empty and closes.
    dragTab(torn->tabBar, 0, globalTabCentre(main(), 0));
    WidgetTest::processDeferredDeletes();
    EXPECT_TRUE(torn.isNull());
    EXPECT_EQ(tabTexts(main()), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // The window leaves the list in its destructor, so the count is right only after the deferred
    // deletes.
    EXPECT_EQ(manager->windows.size(), 1);
}

TEST_F(TabGroup, PagesAreAddressedByGlobalIndexInAnyWindow)
{
    const QList<int> ids = addPages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    DragTabWidget* torn = tearOff(1, QPoint(600, 0));

    // The main widget is asked about a page it no longer shows; the index leads to the tab in the
    // other window.
    main()->setTabEnabled(ids[1], false);
    main()->setTabToolTip(ids[1], QStringLiteral("torn off"));
    EXPECT_FALSE(torn->tabBar->isTabEnabled(0));
    EXPECT_EQ(torn->tabBar->tabToolTip(0), QStringLiteral("torn off"));
    main()->setTabEnabled(77, false); // unknown: nothing
    // -1 gives the main widget but no local index, so its own tab keeps an empty tooltip.
    main()->setTabToolTip(-1, QStringLiteral("x"));
    EXPECT_TRUE(main()->tabBar->isTabEnabled(0));
    EXPECT_TRUE(main()->tabBar->tabToolTip(0).isEmpty());

    QSignalSpy current(manager.data(), &DragTabManager::currentChanged);
    // No page has this index, yet the manager signals it and stores it as current.
    manager->setCurrentIndex(77);
    ASSERT_GE(current.count(), 1);
    EXPECT_EQ(current.last().at(0).toInt(), 77);

    manager->setCurrentIndex(ids[0]);
    EXPECT_EQ(main()->tabBar->currentIndex(), 0);
    EXPECT_EQ(main()->stack->currentIndex(), 0);
    EXPECT_EQ(manager->currentIndex, ids[0]);

    // After b left, index 2 belongs to place 1.
    manager->setCurrentIndex(ids[2]);
    EXPECT_EQ(manager->currentIndex, ids[2]);
    EXPECT_EQ(static_cast<QLabel*>(main()->stack->currentWidget())->text(), QStringLiteral("c"));
}

TEST_F(TabGroup, ChoosingATabMakesItCurrentAndFocusesItsWidget)
{
    const QList<int> ids = addPages({QStringLiteral("a"), QStringLiteral("b")});
    auto* focusTarget = new QLineEdit(main()->stack->widget(0));
    // A child added to a page already on screen stays hidden until it is shown, and a hidden
    // widget cannot hold the focus.
    focusTarget->show();
    manager->focusWidgets.insert(ids[0], focusTarget);
    QSignalSpy current(manager.data(), &DragTabManager::currentChanged);

    // The first tab is current at the start, so the other is chosen first to make the second click
    // a real change.
    QTest::mouseClick(main()->tabBar, Qt::LeftButton, Qt::NoModifier, main()->tabBar->tabRect(1).center());
    EXPECT_EQ(main()->stack->currentIndex(), 1);
    QTest::mouseClick(main()->tabBar, Qt::LeftButton, Qt::NoModifier, main()->tabBar->tabRect(0).center());
    EXPECT_EQ(main()->tabBar->currentIndex(), 0);
    EXPECT_EQ(manager->currentIndex, ids[0]);
    ASSERT_GE(current.count(), 1);
    EXPECT_EQ(current.last().at(0).toInt(), ids[0]);
    EXPECT_TRUE(focusTarget->hasFocus());
}

TEST_F(TabGroup, StaysOnTopAppliesToEveryWindowOfTheGroup)
{
    addPages({QStringLiteral("a"), QStringLiteral("b")});
    DragTabWidget* torn = tearOff(1, QPoint(600, 0));
    manager->setStaysOnTop(true);
    EXPECT_TRUE(torn->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(torn->isWindow());
    // Its base type is Qt::Widget, so it stays part of the owner even with the on-top flags.
    EXPECT_FALSE(main()->isWindow());
    manager->setStaysOnTop(false);
    EXPECT_FALSE(torn->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(torn->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(torn->isVisible());
    EXPECT_TRUE(main()->isVisible()) << "the embedded widget stays shown";
    EXPECT_FALSE(main()->staysOnTop);
}

TEST_F(TabGroup, OptionsAreCopiedIntoNewWindows)
{
    // Set before the tear-off, because createWindow() reads the options then. The main widget was
    // made earlier, in SetUp().
    manager->tabsClosable = true;
    manager->addButtonVisible = true;
    manager->movable = false;
    addPages({QStringLiteral("a"), QStringLiteral("b")});
    DragTabWidget* torn = tearOff(1, QPoint(600, 0));
    EXPECT_TRUE(torn->tabBar->tabsClosable());
    EXPECT_FALSE(torn->tabBar->isMovable());
    EXPECT_FALSE(torn->addButton->isHidden());
    EXPECT_TRUE(torn->closeWhenEmpty);
    EXPECT_TRUE(torn->topLevel);
    EXPECT_FALSE(main()->closeWhenEmpty);
    EXPECT_FALSE(main()->topLevel);

    // The spy can store the pointer argument only if its type is registered.
    qRegisterMetaType<DragTabWidget*>();
    QSignalSpy add(manager.data(), &DragTabManager::addTabRequested);
    QTest::mouseClick(torn->addButton, Qt::LeftButton);
    ASSERT_EQ(add.count(), 1);
    EXPECT_EQ(add.at(0).at(0).value<DragTabWidget*>(), torn);

    QSignalSpy props(manager.data(), &DragTabManager::propertiesRequested);
    // The constructor adds the properties action second, after the one for adding a tab.
    torn->tabBar->actions().at(1)->trigger();
    ASSERT_EQ(props.count(), 1);
    EXPECT_EQ(props.at(0).at(0).toInt(), torn->globalIndex(0));
}

// Runs without the fixture, because it deletes the owner while a torn-off window lives on.
TEST(TabGroupLifetime, WindowsOutliveTheirManagerSafely)
{
    auto owner = std::make_unique<QWidget>();
    auto* manager = new DragTabManager(owner.get());
    DragTabWidget* main = manager->widgetForIndex(-1);
    main->addTab(new QLabel(QStringLiteral("a")), QStringLiteral("a"));
    main->addTab(new QLabel(QStringLiteral("b")), QStringLiteral("b"));
    main->removeTabToWindow(1);
    QPointer<DragTabWidget> torn = manager->windows.last();
    ASSERT_FALSE(torn.isNull());

    owner.reset(); // the manager goes with its owner
    ASSERT_FALSE(torn.isNull());
    // The manager's destructor cleared this, and the window now works as one outside a group: its
    // page has no global index and setCurrentIndex() does nothing.
    EXPECT_EQ(torn->manager, nullptr);
    EXPECT_EQ(torn->globalIndex(0), -1);
    torn->setCurrentIndex(0);
    // With no manager, the window accepts the close at once and its page goes with it.
    torn->close();
    WidgetTest::processDeferredDeletes();
    EXPECT_TRUE(torn.isNull());
}
