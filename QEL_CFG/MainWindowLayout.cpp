/*
 * Builds the main window's widget tree and keeps the enabled state of its actions current.
 * buildLayout() creates the docks, has buildTabs() make the trees, the parameter view and the
 * table views, and then places these in two nested splitters; actions and signals are connected
 * last, when the widgets they may refer to exist. The table proxies and the delegate are only read
 * here, so they have to be in place beforehand. Tab order is a shared rule: 0 is the
 * configuration, 1 the templates, 2 the scripts.
 */
#include "MainWindowQEL.h"

#include "TableFilter.h"

#include <CustomLogWidget.h>
#include <CustomSplitter.h>
#include <DeviceTableView.h>
#include <NotificationsListView.h>
#include <ParamsView.h>
#include <manager/ConfigurationManager.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/NotificationsListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <opc/OPCBrowser.h> // TreeViewTemplates.h returns it inline
#include <params/ParamsModelFilter.h>
#include <views/TreeViewConfiguration.h>
#include <views/TreeViewScripts.h>
#include <views/TreeViewTemplates.h>

#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTimerEvent>
#include <QToolBar>
#include <QVBoxLayout>

// Widget tree, refresh of the views' actions, timer.

namespace {

// Starts hidden so that a label without text takes no room in its layout.
QLabel* hiddenLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// The layout is installed on the owner at once, so the owner must not have one yet. Zero margins
// keep nested columns from adding up their borders.
QVBoxLayout* bareColumn(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

void MainWindowQEL::buildLayout()
{
    resize(891, 653);
    auto* central = new QWidget(this);

    m_mainTabs = new QTabWidget(central);
    m_itemTabs = new QTabWidget(central);
    m_itemTabs->hide();
    m_logWidget = new CustomLogWidget(this);
    m_validationView = new NotificationsListView(this);
    if (m_manager && m_manager->notifications())
        m_validationView->setModel(m_manager->notifications());

    // Signal to signal: the manager's messages leave through the window's own Message, so they and
    // the window's reach the log over the single connection below.
    if (m_manager)
        connect(m_manager, &ConfigurationManager::Message, this, &MainWindowQEL::Message);
    connect(this, &MainWindowQEL::Message, m_logWidget,
            qOverload<const QString&, const QString&, int>(&CustomLogWidget::logMessage));

    m_logDock = new QDockWidget(tr("Message log"), this);
    // QMainWindow::saveState() and restoreState() identify docks by object name; renaming one
    // loses its saved place.
    m_logDock->setObjectName(QStringLiteral("dockLogs"));
    m_logDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    m_logDock->setWidget(m_logWidget);
    m_logDock->hide();
    // The log dock starts hidden and comes up by itself when the log widget signals an error.
    connect(m_logWidget, &CustomLogWidget::errorOccured, m_logDock, &QDockWidget::show);

    m_reportDock = new QDockWidget(tr("Report"), this);
    m_reportDock->setObjectName(QStringLiteral("dockValidation"));
    m_reportDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    m_reportDock->setWidget(m_validationView);
    m_reportDock->hide();

    addDockWidget(Qt::BottomDockWidgetArea, m_reportDock);
    addDockWidget(Qt::BottomDockWidgetArea, m_logDock);

    // Must run before the loop below and the parameter layout, which use m_tableViews and
    // m_paramsView without a null test.
    buildTabs();
    m_mainTabs->setCurrentIndex(0);

    for (int kind = 0; kind < TableKinds; ++kind) {
        // value() gives null for a missing key. buildTabs() has filled each kind of view, while a
        // proxy may be absent and is tested before it becomes the model.
        DeviceTableView* view = m_tableViews.value(kind);
        CustomSortFilterProxyModel* proxy = m_tableProxies.value(kind);
        if (m_tableDelegate)
            view->setTableDelegate(m_tableDelegate);
        if (proxy)
            view->setModel(proxy);
        view->connectUpdateActions();
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_tableFilters.insert(kind, new TableFilter(true, proxy, this));
    }

    m_splitter1 = new CustomSplitter(central);
    m_splitter1->setObjectName(QStringLiteral("splitter1"));
    m_splitter1->setOrientation(Qt::Horizontal);
    m_splitter1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_splitter2 = new CustomSplitter(central);
    m_splitter2->setObjectName(QStringLiteral("splitter2"));
    m_splitter2->setOrientation(Qt::Vertical);
    m_splitter2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Parameters: label 1 above, label 2 (the description) below.
    auto* paramsPart = new QWidget;
    auto* paramsLayout = new QVBoxLayout(paramsPart);
    m_infoLabels[1] = hiddenLabel(paramsPart);
    m_infoLabels[2] = hiddenLabel(paramsPart);
    paramsLayout->addWidget(m_infoLabels[1]);
    paramsLayout->addWidget(m_paramsView);
    paramsLayout->addWidget(m_infoLabels[2]);

    // Tables: label 3, item tabs, tag counts, label 4, item area, panel.
    auto* tablePart = new QWidget;
    auto* tableLayout = new QVBoxLayout(tablePart);
    m_infoLabels[3] = hiddenLabel(tablePart);
    m_infoLabels[0] = hiddenLabel(tablePart);
    m_infoLabels[4] = hiddenLabel(tablePart);
    // The stretch in the area's own column takes up its free height, so widgets placed before it
    // stay at the top.
    m_itemArea = new QWidget(tablePart);
    m_itemArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* areaLayout = bareColumn(m_itemArea);
    areaLayout->addSpacing(1);
    areaLayout->addStretch();
    m_plcPanelLayout = new QHBoxLayout;
    m_plcPanelLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(m_infoLabels[3]);
    // Stretch 1 here against 0 for the item area: while the tabs are visible, spare height goes to
    // them.
    tableLayout->addWidget(m_itemTabs, 1);
    tableLayout->addWidget(m_infoLabels[0]);
    tableLayout->addWidget(m_infoLabels[4]);
    tableLayout->addWidget(m_itemArea, 0);
    tableLayout->addLayout(m_plcPanelLayout);

    // One page per table kind, stacked as tool bar, filter and view. The pages stay hidden and are
    // only stored by kind; none is put into m_itemTabs here.
    for (int kind = 0; kind < TableKinds; ++kind) {
        auto* page = new QWidget(this);
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* pageLayout = bareColumn(page);
        pageLayout->setSpacing(0);
        DeviceTableView* view = m_tableViews.value(kind);
        if (QToolBar* toolBar = view->tableToolBar())
            pageLayout->addWidget(toolBar);
        pageLayout->addWidget(m_tableFilters.value(kind));
        pageLayout->addWidget(view);
        page->hide();
        m_tablePages.insert(kind, page);
    }

    m_splitter2->addWidget(paramsPart);
    m_splitter2->addWidget(tablePart);
    auto* rightPart = new QWidget;
    auto* rightLayout = new QHBoxLayout(rightPart);
    rightLayout->addWidget(m_splitter2);
    m_splitter1->addWidget(m_mainTabs);
    m_splitter1->addWidget(rightPart);
    // Stretch factors apply to widgets already in the splitter, so this follows the addWidget()
    // calls. With 0 and 1, extra room from enlarging the window goes to the right part and, inside
    // it, to the tables.
    for (CustomSplitter* splitter : {m_splitter1, m_splitter2}) {
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
    }

    auto* centralLayout = bareColumn(central);
    centralLayout->addWidget(m_splitter1);
    m_mainTabs->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
    // The trees and the right part cannot be dragged shut, whereas the parameters or the tables
    // can be folded away to give the other the full height.
    m_splitter1->setCollapsible(0, false);
    m_splitter1->setCollapsible(1, false);
    m_splitter2->setCollapsible(0, true);
    m_splitter2->setCollapsible(1, true);

    createActions();
    connectSignals();
}

// Creates the views and hooks them to their models, but places only the trees; the parameter and
// table views are laid out later by buildLayout(). Works without a manager too: the trees then
// have no model and the highlight connections are left out.
void MainWindowQEL::buildTabs()
{
    m_configView = new TreeViewConfiguration(this);
    m_templatesView = new TreeViewTemplates(this);
    m_scriptsView = new TreeViewScripts(this);
    m_templatesView->setTreeKind(1);
    m_scriptsView->setTreeKind(2);

    // The order of these three calls fixes the tab indexes that modeChange() and
    // updateActionsCurrent() compare with; a tab inserted between them would refresh the wrong
    // tree.
    addTreeTab(m_configView, m_manager ? m_manager->configurationModel() : nullptr, tr("Configuration"));
    addTreeTab(m_templatesView, m_manager ? m_manager->templatesModel() : nullptr, tr("Templates"));
    addTreeTab(m_scriptsView, m_manager ? m_manager->scriptsModel() : nullptr, tr("Scripts"));
    m_configView->setConfigurationManager(m_manager);

    // The script field editor joins here once it is part of the program.

    m_paramsView = new ParamsView(this);
    m_paramsFilter = new ParamsModelFilter(this);
    m_paramsView->setModel(m_paramsFilter);
    connect(m_paramsView, &ParamsView::setParamDesc, this, &MainWindowQEL::setParamDesc);

    for (int kind = 0; kind < TableKinds; ++kind)
        m_tableViews.insert(kind, new DeviceTableView(this));

    for (int kind = 0; kind < TableKinds; ++kind) {
        DeviceTableView* view = m_tableViews.value(kind);
        auto* reset = new QAction(tr("Reset sorting"), this);
        // Without a proxy the action is still added to the view, but triggering it does nothing.
        if (CustomSortFilterProxyModel* proxy = m_tableProxies.value(kind))
            connect(reset, &QAction::triggered, proxy, &CustomSortFilterProxyModel::resetSorting);
        view->addAction(reset);
        connect(view, &DeviceTableView::setTableParamInfo, this, &MainWindowQEL::setTableParamInfo);
        if (m_manager)
            connect(view, &DeviceTableView::highlight, m_manager, &ConfigurationManager::highlight);
    }
}

// Wraps a tree in a page with a tool bar of the tree's own actions. The model is set before
// expandAll(), which opens only items that exist at that moment; a null model leaves the tree
// empty.
void MainWindowQEL::addTreeTab(BaseTreeView* view, QAbstractItemModel* model, const QString& title)
{
    auto* page = new QWidget(m_mainTabs);
    auto* toolBar = new QToolBar(title, page);
    toolBar->addActions(view->itemActions());
    if (model)
        view->setModel(model);
    view->expandAll();
    view->setAlternatingRowColors(true);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(toolBar);
    layout->addWidget(view);
    m_mainTabs->addTab(page, title);
    view->connectUpdateActions();
    connect(view, &BaseTreeView::setNodeInformation, this, &MainWindowQEL::setNodeInformation);
}

// Refreshes the tree of the given section and then the table views, whichever section it is. An
// index outside 0 to 2 refreshes the tables alone.
void MainWindowQEL::modeChange(int section)
{
    if (section == 0 && m_configView)
        m_configView->updateActions();
    else if (section == 1 && m_templatesView)
        m_templatesView->updateActions();
    else if (section == 2 && m_scriptsView)
        m_scriptsView->updateActions();
    for (DeviceTableView* view : qAsConst(m_tableViews))
        view->updateActions();
}

// Narrower than modeChange(): it takes the section from the open tab and leaves the tables out.
void MainWindowQEL::updateActionsCurrent()
{
    if (!m_mainTabs)
        return;
    switch (m_mainTabs->currentIndex()) {
    case 0:
        if (m_configView)
            m_configView->updateActions();
        break;
    case 1:
        if (m_templatesView)
            m_templatesView->updateActions();
        break;
    case 2:
        if (m_scriptsView)
            m_scriptsView->updateActions();
        break;
    default:
        break;
    }
}

// Brings the menu's check marks in line with the docks. QWidget::show() is not virtual, so a call
// through a base class pointer does not pass through here.
void MainWindowQEL::show()
{
    // Has to come first: isVisible() is false for a dock as long as its window is hidden, and both
    // marks would be cleared.
    QMainWindow::show();
    if (m_showLogAction && m_logDock)
        m_showLogAction->setChecked(m_logDock->isVisible());
    if (m_showValidationAction && m_reportDock)
        m_showValidationAction->setChecked(m_reportDock->isVisible());
}

void MainWindowQEL::timerEvent(QTimerEvent* event)
{
    // An m_timerId of 0 means no timer of this window is running. Timers with other ids are passed
    // on to the base class.
    if (m_timerId == 0 || event->timerId() != m_timerId) {
        QMainWindow::timerEvent(event);
        return;
    }
    if (m_plcPanelAction) {
        TreeModelConfiguration* model = m_manager ? m_manager->configurationModel() : nullptr;
        // Polled on each tick, so the action follows a controller being added or removed without a
        // signal from the model. Without a manager or a model it is disabled.
        m_plcPanelAction->setEnabled(model && model->hasControllerItem());
    }
}
