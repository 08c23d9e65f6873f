/*
 * Builds the main window through the WindowTest fixture and checks how its parts are put together,
 * then how they react to messages, to an opened project and to a click. The first tests compare
 * the window's accessors with what Qt finds by object name, parentage and model, since saved
 * window state depends on those names. The later ones drive the window with signals and mouse
 * events, and use waitFor where the result comes from a timer or a delayed layout. Each test calls
 * build() for its own window, and those needing a project open a copy of the test project.
 */
#include "WindowFixture.h"

#include "TableFilter.h"
#include "ViewTestSupport.h"

#include <CustomEventsLineEdit.h>
#include <CustomLogWidget.h>
#include <CustomSplitter.h>
#include <DeviceTableView.h>
#include <NotificationsListView.h>
#include <ParamsView.h>
#include <items/ConfigurationItem.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/DeviceTableModel.h>
#include <models/NotificationsListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <opc/OPCBrowser.h> // TreeViewTemplates.h returns it inline
#include <params/ParamsModel.h>
#include <views/TreeViewConfiguration.h>
#include <views/TreeViewScripts.h>
#include <views/TreeViewTemplates.h>

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

using LayoutTest = WindowTest;

// Runs the event loop until the condition holds, for at most five seconds, and returns false on
// timeout. Timers and postponed layouts can fire meanwhile, which a plain loop would not allow.
bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 5000);
}

TEST_F(LayoutTest, TreeTabsShowTheManagersModels)
{
    MainWindowQEL& w = build();
    ConfigurationManager* manager = w.configurationManager();
    QTabWidget* tabs = w.mainTabs();
    // Fatal, because the loop below asks for pages 0 to 2.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 0);

    struct Tab
    {
        const char* title;
        BaseTreeView* view;
        QAbstractItemModel* model;
        int kind;
    };
    // The position in this array is the expected tab index, while the last field is the kind the
    // view itself reports.
    const Tab expected[] = {
        {"Configuration", w.configurationView(), manager->configurationModel(), 0},
        {"Templates", w.templatesView(), manager->templatesModel(), 1},
        {"Scripts", w.scriptsView(), manager->scriptsModel(), 2},
    };
    for (int tab = 0; tab < 3; ++tab) {
        const Tab& t = expected[tab];
        SCOPED_TRACE(t.title);
        EXPECT_EQ(tabs->tabText(tab), QLatin1String(t.title));
        ASSERT_NE(t.view, nullptr);
        // The view shares its page with a tool bar, so it is looked for somewhere below the page
        // and not as the page itself.
        EXPECT_TRUE(tabs->widget(tab)->isAncestorOf(t.view));
        EXPECT_EQ(t.view->model(), t.model);
        EXPECT_EQ(t.view->treeKind(), t.kind);
        EXPECT_TRUE(t.view->alternatingRowColors());
        // The view's item actions sit in the page's tool bar.
        auto* toolBar = tabs->widget(tab)->findChild<QToolBar*>();
        ASSERT_NE(toolBar, nullptr);
        EXPECT_EQ(toolBar->windowTitle(), QLatin1String(t.title));
        for (QAction* action : t.view->itemActions())
            EXPECT_TRUE(toolBar->actions().contains(action)) << action->text().toStdString();
    }
    // The window isn't shown in this test, so isVisible() would be false for all its widgets.
    // isHidden() tells whether the tabs themselves were hidden.
    EXPECT_TRUE(w.itemTabs()->isHidden());
}

// QMainWindow stores docks under their object names, so a renamed dock would no longer get its
// saved place back. The test pins the names and the arrangement, then proves them with a real save
// and restore.
TEST_F(LayoutTest, DocksAndSplittersCarryTheNamesTheSavedStateUses)
{
    MainWindowQEL& w = build();

    struct Dock
    {
        const char* name;
        const char* title;
        QDockWidget* dock;
        QWidget* content;
    };
    const Dock docks[] = {
        {"dockLogs", "Message log", w.logDock(), w.logWidget()},
        {"dockValidation", "Report", w.reportDock(), w.findChild<NotificationsListView*>()},
    };
    for (const Dock& d : docks) {
        SCOPED_TRACE(d.name);
        // The lookup by object name must lead to the same dock the accessor returns.
        EXPECT_EQ(w.findChild<QDockWidget*>(QLatin1String(d.name)), d.dock);
        EXPECT_EQ(d.dock->windowTitle(), QLatin1String(d.title));
        EXPECT_EQ(d.dock->widget(), d.content);
        EXPECT_TRUE(d.dock->isHidden());
        EXPECT_EQ(w.dockWidgetArea(d.dock), Qt::BottomDockWidgetArea);
        EXPECT_EQ(d.dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    }
    EXPECT_EQ(w.findChild<NotificationsListView*>()->model(), w.configurationManager()->notifications());

    CustomSplitter* outer = w.findChild<CustomSplitter*>(QStringLiteral("splitter1"));
    CustomSplitter* inner = w.findChild<CustomSplitter*>(QStringLiteral("splitter2"));
    // Fatal, since both pointers are used below and a lookup by a changed name gives null.
    ASSERT_EQ(outer, w.splitter1());
    ASSERT_EQ(inner, w.splitter2());
    EXPECT_EQ(outer->orientation(), Qt::Horizontal);
    EXPECT_EQ(inner->orientation(), Qt::Vertical);
    ASSERT_EQ(outer->count(), 2);
    ASSERT_EQ(inner->count(), 2);
    EXPECT_EQ(outer->widget(0), w.mainTabs());
    EXPECT_TRUE(outer->widget(1)->isAncestorOf(inner));
    // The outer halves can't be dragged down to nothing, while both inner ones can.
    EXPECT_FALSE(outer->isCollapsible(0));
    EXPECT_FALSE(outer->isCollapsible(1));
    EXPECT_TRUE(inner->isCollapsible(0));
    EXPECT_TRUE(inner->isCollapsible(1));
    // Parameters above, tables below, with their labels.
    EXPECT_TRUE(inner->widget(0)->isAncestorOf(w.parametersView()));
    EXPECT_TRUE(inner->widget(0)->isAncestorOf(w.infoLabel(1)));
    EXPECT_TRUE(inner->widget(0)->isAncestorOf(w.infoLabel(2)));
    EXPECT_TRUE(inner->widget(1)->isAncestorOf(w.itemTabs()));
    // Labels 0, 3 and 4 belong to the tables and 1 and 2 to the parameters, which together are the
    // five that the next loop expects hidden.
    for (int number : {0, 3, 4})
        EXPECT_TRUE(inner->widget(1)->isAncestorOf(w.infoLabel(number))) << number;
    for (int number = 0; number <= 4; ++number)
        EXPECT_TRUE(w.infoLabel(number)->isHidden()) << number;

    // Another window takes the saved state back by those names.
    w.show();
    // Shown so that the state differs from a fresh window. With the dock still hidden, the restore
    // below would prove nothing.
    w.logDock()->show();
    const QByteArray state = w.saveState();
    // Destroys the first window, so w must not be used from here on. The saved state is an
    // independent byte array and survives.
    window.reset();
    MainWindowQEL& again = build();
    // The new window has to start with the dock hidden, or its visibility later could not be put
    // down to restoreState.
    ASSERT_TRUE(again.logDock()->isHidden());
    ASSERT_TRUE(again.restoreState(state));
    EXPECT_FALSE(again.logDock()->isHidden());
    EXPECT_TRUE(again.reportDock()->isHidden());
}

TEST_F(LayoutTest, EveryTableKindHasViewProxyFilterAndPage)
{
    MainWindowQEL& w = build();
    for (int kind = 0; kind < MainWindowQEL::TableKinds; ++kind) {
        SCOPED_TRACE(kind);
        DeviceTableView* view = w.tableView(kind);
        CustomSortFilterProxyModel* proxy = w.tableProxy(kind);
        TableFilter* filter = w.tableFilter(kind);
        QWidget* page = w.tablePage(kind);
        ASSERT_TRUE(view && proxy && filter && page);
        EXPECT_EQ(view->model(), proxy);
        EXPECT_TRUE(page->isHidden());
        EXPECT_TRUE(page->isAncestorOf(view));
        EXPECT_TRUE(page->isAncestorOf(filter));
        // A tool bar is optional for a table kind, but if there is one it must sit on the same
        // page.
        if (view->tableToolBar())
            EXPECT_TRUE(page->isAncestorOf(view->tableToolBar()));

        // The kind's filter programs the kind's proxy.
        filter->lineEdit()->setText(QStringLiteral("x?%1").arg(kind));
        // The text differs by kind, for example "x?0" and "x?1", so a filter wired to another
        // kind's proxy is caught. The question mark must reach the pattern unescaped.
        EXPECT_TRUE(proxy->filterExpression.pattern().contains(QStringLiteral("x?%1").arg(kind)));

        // "Reset sorting" puts the proxy back to the source order.
        QAction* reset = nullptr;
        // The action is found by its visible text, so a changed caption needs a change here too.
        for (QAction* action : view->actions()) {
            if (action->text() == QLatin1String("Reset sorting"))
                reset = action;
        }
        ASSERT_NE(reset, nullptr);
        // Sorting by column 0 first makes sure that the -1, Qt's value for no sort column, comes
        // from the reset.
        proxy->sort(0, Qt::DescendingOrder);
        reset->trigger();
        EXPECT_EQ(proxy->sortColumn(), -1);
    }
}

TEST_F(LayoutTest, FirstErrorInTheLogShowsTheLogDock)
{
    MainWindowQEL& w = build();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.logDock()->isHidden());
    EXPECT_FALSE(w.showLogAction()->isChecked());

    // The message with level 6 goes first, while the dock is still hidden. After the level 3
    // message the dock is open, and a later one could show no difference.
    emit w.Message(QStringLiteral("just so"), QString(), 6);
    EXPECT_TRUE(w.logDock()->isHidden());
    emit w.Message(QStringLiteral("went wrong"), QString(), 3);
    EXPECT_FALSE(w.logDock()->isHidden());
    EXPECT_TRUE(w.showLogAction()->isChecked());
    // The manager's messages take the same road.
    w.logDock()->hide();
    // The dock was hidden again just before, so that this message has to reopen it.
    emit w.configurationManager()->Message(QStringLiteral("manager failed"), QString(), 2);
    EXPECT_FALSE(w.logDock()->isHidden());
}

TEST_F(LayoutTest, PlcPanelActionFollowsTheFirstController)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    // No project: the timer switches the action off.
    EXPECT_TRUE(waitFor([&] { return !w.plcPanelAction()->isEnabled(); }));

    const QString folder = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(folder));
    // Opening the project doesn't have to switch the action at once, so the state is waited for.
    EXPECT_TRUE(waitFor([&] { return w.plcPanelAction()->isEnabled(); }));
}

TEST_F(LayoutTest, ClickingADeviceFillsParametersAndItemTabs)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString folder = home->copyProject(testProjectFolder());
    ASSERT_TRUE(w.configurationManager()->openConfig(folder));
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    TreeViewConfiguration* tree = w.configurationView();
    // An item below a collapsed parent has no rectangle to click on.
    tree->expandAll();
    ConfigurationItem* top = w.configurationManager()->configurationModel()->baseItem();
    ConfigurationItem* device = top->findByPath(QStringLiteral("/plc1/modbus_m/i1/dev1"));
    ASSERT_NE(device, nullptr);
    // A click on the title, not on the check box of the first column.
    const QModelIndex index = tree->indexOfItem(device, tree->model()->columnCount() > 1 ? 1 : 0);
    tree->scrollTo(index);
    // Expanding and scrolling lay the rows out later.
    QRect rect;
    // Both conditions are needed: the rectangle must exist, and the tree must find the same item
    // at its centre. A rectangle from before the scroll could send the click to another row.
    ASSERT_TRUE(waitFor([&] {
        rect = tree->visualRect(index);
        return rect.isValid() && tree->indexAt(rect.center()) == index;
    }));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the tree
    // widget.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ASSERT_EQ(tree->currentItem(), device);

    // The parameter view shows its model through a proxy, so the device's model is compared with
    // the proxy's source.
    EXPECT_EQ(qobject_cast<QSortFilterProxyModel*>(w.parametersView()->model())->sourceModel(), device->paramsModel());
    EXPECT_TRUE(w.parametersView()->isVisible());
    EXPECT_TRUE(w.itemTabs()->isVisible());
    // One tab per table, and the script tab.
    EXPECT_EQ(w.itemTabs()->count(), device->tableModels().size() + (device->script() ? 1 : 0));
    DeviceTableView* master = w.tableView(TreeItemConfig::Master);
    EXPECT_TRUE(master->isVisible());
    EXPECT_EQ(w.tableProxy(TreeItemConfig::Master)->sourceModel(), device->tableModel(TreeItemConfig::Master));
    // No filter is set, so the proxy must pass on all the rows of the device's table.
    EXPECT_EQ(master->model()->rowCount(), device->tableModel(TreeItemConfig::Master)->rowCount());
}

} // namespace
