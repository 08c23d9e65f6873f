/*
 * Shows the details of the node it is given and carries out jumps to a parameter or a table cell.
 * setNodeInformation() swaps the controller panel, then the parameter model, the item tabs and the
 * info labels, and stops after the panel when only data changed. setItemTabs() rebuilds the tabs
 * along with m_kindToTab, the map from table kind to tab index that highlightTag() uses later. The
 * tab chosen by the user is kept per item path in m_itemTabMemory.
 */
#include "MainWindowQEL.h"
#include "CommandWidget.h"

#include <DeviceTableView.h>
#include <ParamsView.h>
#include <definitions/TableKinds.h>
#include <items/ConfigurationItem.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/DeviceTableModel.h>
#include <models/ItemDataRoles.h>
#include <params/ParamsModel.h>
#include <params/ParamsModelFilter.h>
#include <scripts/ScriptHolder.h>
#include <views/TreeViewConfiguration.h>

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolBar>

// The parameter, table and controller-panel area of the selected node.

QLabel* MainWindowQEL::infoLabel(int number) const
{
    // Label 0 holds the row totals; 1 to 4 hold header, subheader, template info and note.
    // setParamDesc() and setTableParamInfo() overwrite labels 2 and 4 until the next node is set.
    return number >= 0 && number < 5 ? m_infoLabels[number] : nullptr;
}

void MainWindowQEL::setNodeInformation(BaseTreeView::NodeInformation info)
{
    ConfigurationItem* controller = info.plc;
    const bool templateTab = m_mainTabs && m_mainTabs->currentIndex() == 1;
    // On main tab 1, or with the panel action missing or unchecked, the controller is dropped
    // before its panel is looked up.
    if (templateTab || !m_plcPanelAction || !m_plcPanelAction->isChecked())
        controller = nullptr;
    QWidget* panel = commandWidgetOf(controller);

    // The panels stay attached to their controllers; only the layout lets go.
    if (m_plcPanelLayout) {
        // takeAt() gives up the layout item but leaves the widget with its parent. The item must
        // be deleted here, and the widget hidden, or it would stay on screen outside the layout.
        while (QLayoutItem* item = m_plcPanelLayout->takeAt(0)) {
            if (QWidget* widget = item->widget())
                widget->hide();
            delete item;
        }
        if (panel) {
            m_plcPanelLayout->addWidget(panel);
            panel->show();
        }
    }
    // Going on for a mere data change would reset the parameter view and rebuild the tabs.
    if (info.dataChangedOnly)
        return;

    if (m_paramsView && m_paramsFilter) {
        ParamsModel* params = info.params;
        if (params && params->definition() && !params->definition()->fields.isEmpty()) {
            m_paramsFilter->setSourceModel(params);
            m_paramsView->connectUpdateActions();
            m_paramsView->show();
            m_paramsView->expandAll();
            m_paramsView->resizeColumnToContents(0);
            const QScrollBar* scrollBar = m_paramsView->verticalScrollBar();
            // Column 1 gets the width that is left once column 0 has been fitted to the expanded
            // rows. A view 400 wide with a scroll bar of 17 and a first column of 150 leaves 400 -
            // 17 - 150 - 3 = 230; the floor of 50 keeps the column usable beside a very wide first
            // one.
            const int width = m_paramsView->width() - (scrollBar ? scrollBar->width() : 0)
                - m_paramsView->columnWidth(0) - 3;
            m_paramsView->setColumnWidth(1, qMax(50, width));
        } else {
            m_paramsFilter->setSourceModel(nullptr);
            m_paramsView->hide();
        }
    }

    setItemTabs(info.tables, info.script);

    if (QLabel* counts = m_infoLabels[0]) {
        QStringList parts;
        // Kinds other than these three are skipped by the continue, while a total of zero is still
        // listed. Totals of 12 and 3 read like "Master: 12, Slave: 3".
        for (auto it = info.tableRowTotals.constBegin(); it != info.tableRowTotals.constEnd(); ++it) {
            QString name;
            switch (it.key()) {
            case TreeItemConfig::Master:
                name = tr("Master");
                break;
            case TreeItemConfig::Slave:
                name = tr("Slave");
                break;
            case TreeItemConfig::Soft:
                name = tr("Soft");
                break;
            default:
                continue;
            }
            parts << name + QStringLiteral(": ") + QString::number(it.value());
        }
        counts->setText(parts.join(QStringLiteral(", ")));
        counts->setVisible(m_infoAction && m_infoAction->isChecked() && !parts.isEmpty());
    }

    const QString texts[4] = {info.header, info.subHeader, info.templateInfo, info.note};
    // Label n takes texts[n - 1], as label 0 was filled above. Hidden labels are filled too, so
    // switching the info action on shows the present node.
    for (int number = 1; number <= 4; ++number) {
        if (m_infoLabels[number])
            m_infoLabels[number]->setText(texts[number - 1]);
    }
}

void MainWindowQEL::setItemTabs(const QMap<int, DeviceTableModel*>& tables, const std::weak_ptr<ScriptHolder>& script)
{
    if (!m_itemTabs)
        return;
    // Clearing, adding and selecting tabs all emit currentChanged, and the slot would record those
    // passing indexes as the user's choice. The early returns below leave it disconnected, each
    // with the tabs hidden; the connect() at the end restores it.
    disconnect(m_itemTabs, &QTabWidget::currentChanged, this, &MainWindowQEL::onScriptsTabsCurrentChanged);

    bool tablesVisible = true;
    // The owner of the first table decides for the whole tab area. Without tables, owner or
    // definition the tabs remain allowed.
    if (!tables.isEmpty()) {
        DeviceTableModel* first = tables.first();
        ConfigurationItem* owner = first ? first->ownerItem() : nullptr;
        if (owner && owner->definition())
            tablesVisible = owner->definition()->deviceTableVisible;
    }
    if (m_itemArea)
        m_itemArea->show();
    if (!tablesVisible) {
        m_itemTabs->hide();
        return;
    }

    // The kind on show is noted before the tabs and the map are cleared, so that the next node can
    // open on the same kind at whatever index it has there. For tab 0 nothing is looked up and the
    // kind stays 0.
    int rememberedKind = 0;
    if (m_itemTabs->count() > 0 && m_itemTabs->currentIndex() != 0) {
        for (auto it = m_kindToTab.constBegin(); it != m_kindToTab.constEnd(); ++it) {
            if (it.value() == m_itemTabs->currentIndex()) {
                rememberedKind = it.key();
                break;
            }
        }
    }

    const bool templateTab = m_mainTabs && m_mainTabs->currentIndex() == 1;
    bool anyTable = false;
    for (int kind = 0; kind < TableKinds; ++kind) {
        QWidget* page = m_tablePages.value(kind);
        DeviceTableView* view = m_tableViews.value(kind);
        CustomSortFilterProxyModel* proxy = m_tableProxies.value(kind);
        if (page)
            page->hide();
        if (view)
            view->horizontalHeader()->setSortIndicatorShown(false);
        DeviceTableModel* model = tables.value(kind);
        if (!model)
            continue;
        anyTable = true;
        if (page)
            page->show();
        if (!view)
            continue;
        if (templateTab && view->tableToolBar())
            view->tableToolBar()->show();
        // Changing the source model resets the header, so the hidden columns are saved before the
        // swap and restored after it. Sorting by column -1 returns the rows to source order, in
        // line with the sort indicator switched off above.
        view->saveHiddenColumns();
        if (proxy) {
            proxy->setSourceModel(model);
            proxy->sort(-1, Qt::AscendingOrder);
        }
        view->restoreHiddenColumns();
        view->updateActions();
        view->resizeColumnsToContentsExt();
    }

    // A script that no longer exists locks to null and counts as no script. The local pointer
    // keeps a living one in place until the function ends.
    const std::shared_ptr<ScriptHolder> holder = script.lock();
    m_scriptTabIndex = -1;
    m_scriptPageIndex = -1;
    if (!anyTable && !holder) {
        m_itemTabs->hide();
        return;
    }

    // QTabWidget::clear() removes the pages without deleting them, which is why the pages in
    // m_tablePages can be added again below.
    m_itemTabs->clear();
    m_kindToTab.clear();
    m_itemTabs->show();
    for (int kind = 0; kind < TableKinds; ++kind) {
        DeviceTableModel* model = tables.value(kind);
        QWidget* page = m_tablePages.value(kind);
        if (!model || !page)
            continue;
        QString title = model->tableDefinition() ? model->tableDefinition()->tableTitle : QString();
        if (title.isEmpty())
            title = QCoreApplication::translate("TreeItemConfigManager", tableKindTitle(kind));
        // The tab index counts only the pages added, so it can differ from the kind: with kinds 0
        // and 2 present, kind 2 sits at tab 1.
        const int tab = m_itemTabs->addTab(page, title);
        m_kindToTab.insert(kind, tab);
        if (kind == rememberedKind)
            m_itemTabs->setCurrentIndex(tab);
    }

    addScriptTab(holder);
    // An item without a script or tables has no tab to show.
    if (m_itemTabs->count() == 0) {
        m_itemTabs->hide();
        return;
    }

    // The tab chosen last for a node with a script comes back.
    if (holder && m_configView) {
        if (ConfigurationItem* item = m_configView->currentItem()) {
            // This runs after the kind was restored and so wins over it. The stored index may date
            // from a time when the item had more tabs, hence the range check.
            const auto remembered = m_itemTabMemory.constFind(item->idPath());
            if (remembered != m_itemTabMemory.constEnd() && remembered.value() >= 0
                && remembered.value() < m_itemTabs->count())
                m_itemTabs->setCurrentIndex(remembered.value());
        }
    }

    connect(m_itemTabs, &QTabWidget::currentChanged, this, &MainWindowQEL::onScriptsTabsCurrentChanged,
            Qt::UniqueConnection);
}

void MainWindowQEL::setInfoVisible(bool state)
{
    for (int number : {2, 3, 4, 1}) {
        if (m_infoLabels[number])
            m_infoLabels[number]->setVisible(state);
    }
    // The tag-count line shows only when it has something to say.
    if (m_infoLabels[0])
        m_infoLabels[0]->setVisible(state && !m_infoLabels[0]->text().isEmpty());
}

void MainWindowQEL::setParamDesc(QString srt)
{
    if (m_infoLabels[2])
        m_infoLabels[2]->setText(srt);
}

void MainWindowQEL::setTableParamInfo(QString srt)
{
    if (m_infoLabels[4])
        m_infoLabels[4]->setText(srt);
}

void MainWindowQEL::gotoTab(int tab)
{
    if (m_mainTabs)
        m_mainTabs->setCurrentIndex(tab);
}

void MainWindowQEL::highlightParam(QPersistentModelIndex paramIndex)
{
    if (m_paramsView && paramIndex.isValid())
        m_paramsView->setCurrentIndex(paramIndex);
}

void MainWindowQEL::highlightTag(int row, int col, TreeItemConfig::Table table)
{
    CustomSortFilterProxyModel* proxy = m_tableProxies.value(table);
    if (!proxy || !proxy->sourceModel())
        return;
    // Row and column count in the source model, while the view shows the proxy, which may have
    // sorted or filtered the rows. A filtered row maps to an invalid index and ends the call
    // before the window is raised.
    const QModelIndex index = proxy->mapFromSource(proxy->sourceModel()->index(row, col));
    DeviceTableView* view = m_tableViews.value(table);
    if (!index.isValid() || !view)
        return;
    activateWindow();
    raise();
    if (m_itemTabs && m_kindToTab.contains(table)) {
        m_itemTabs->setCurrentIndex(m_kindToTab.value(table));
        view->setFocus(Qt::OtherFocusReason);
        view->setCurrentIndex(index);
    }
}

void MainWindowQEL::itemEnabled(bool enabled)
{
    if (!m_configView)
        return;
    // Without a current item the index is invalid and its data is an empty QVariant, which gives a
    // null pointer, so nothing happens.
    const QModelIndex current = m_configView->currentIndex();
    if (auto* item = current.data(ItemPointerRole).value<ConfigurationItem*>())
        item->setEnabled(enabled);
}

void MainWindowQEL::onScriptsTabsCurrentChanged(int index)
{
    // QTabWidget reports -1 once its last tab is gone, which is not a choice to remember.
    if (!m_itemTabs || index < 0 || !m_configView)
        return;
    if (ConfigurationItem* item = m_configView->currentItem())
        m_itemTabMemory.insert(item->idPath(), index);
}
