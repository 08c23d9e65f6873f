/*
 * Checks what the main window shows for a node: parameters, table and script tabs, the info labels
 * and the tag count line. Tests reach that display in two ways, either by selecting a path in the
 * configuration tree of a copied project, or by handing a hand-built NodeInformation straight to
 * setNodeInformation. The second way gives combinations the project does not contain. Table kinds
 * tie the parts together: a kind is the key of a node's table models and also picks the window's
 * page, view, proxy and filter. Remembered tabs and the "Info" action are window state, so the
 * order of selections inside a test matters.
 */
#include "WindowFixture.h"

#include "TableFilter.h"
#include "ViewTestSupport.h"

#include <CustomEventsLineEdit.h>
#include <DeviceTableView.h>
#include <ExtQVariant.h>
#include <ParamsView.h>
#include <definitions/TableKinds.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <scripts/ScriptHolder.h>
#include <views/TreeViewConfiguration.h>

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using Info = BaseTreeView::NodeInformation;

const QString kDev1 = QStringLiteral("/plc1/modbus_m/i1/dev1");
const QString kDev2 = QStringLiteral("/plc1/modbus_m/i1/dev2");
const QString kProtocol = QStringLiteral("/plc1/modbus_m");

// The window with a copy of the test project open.
class NodeInfoTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        build();
        // Tests work on a copy in the temporary home folder, so changes such as switching a device
        // off do not touch the shared test project. The window has to be built before its
        // configuration manager can open the copy.
        const QString folder = home->copyProject(testProjectFolder());
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(window->configurationManager()->openConfig(folder));
        window->resize(1000, 700);
    }

    ConfigurationItem* item(const QString& path) const
    {
        // Without an open configuration there may be no base item; the lookup then gives null
        // instead of failing.
        ConfigurationItem* top = window->configurationManager()->configurationModel()->baseItem();
        return top ? top->findByPath(path) : nullptr;
    }

    // Selects the node in the configuration tree, as a click does.
    ConfigurationItem* select(const QString& path)
    {
        // Selecting the current node again reports nothing: start from none.
        if (window->configurationView()->currentItem() == item(path))
            window->configurationView()->selectionModel()->clear();
        // The expectation compares with a fresh lookup by path. If the path does not exist, item()
        // is null and so may be the returned pointer, which is why callers that depend on the
        // device check it.
        window->selectItemByPath(path);
        ConfigurationItem* current = window->configurationView()->currentItem();
        EXPECT_EQ(current, item(path)) << path.toStdString();
        return current;
    }

    QTabWidget& tabs() const { return *window->itemTabs(); }
    QStringList tabTitles() const
    {
        QStringList titles;
        for (int tab = 0; tab < tabs().count(); ++tab)
            titles << tabs().tabText(tab);
        return titles;
    }
    // Gives -1 when the page of that kind is not among the tabs, as QTabWidget::indexOf does for
    // an unknown widget.
    int tabOfKind(int kind) const { return tabs().indexOf(window->tablePage(kind)); }
    // Finds the kind by comparing the current page with the page of every kind. The script tab
    // belongs to no kind, so it gives -1, as does an empty tab widget.
    int currentKind() const
    {
        for (int kind = 0; kind < MainWindowQEL::TableKinds; ++kind) {
            if (tabs().currentWidget() == window->tablePage(kind))
                return kind;
        }
        return -1;
    }

    ScopedPrompts prompts;
};

TEST_F(NodeInfoTest, DeviceFillsParametersTablesAndLabels)
{
    ConfigurationItem* device = select(kDev1);
    ASSERT_NE(device, nullptr);

    const auto* paramsProxy = qobject_cast<QSortFilterProxyModel*>(window->parametersView()->model());
    ASSERT_NE(paramsProxy, nullptr);
    // The view shows a sort and filter proxy, so the device's own model has to be looked for one
    // level below it.
    EXPECT_EQ(paramsProxy->sourceModel(), device->paramsModel());
    EXPECT_FALSE(window->parametersView()->isHidden());

    // One tab per table model, in kind order, each page the kind's own.
    const QMap<int, DeviceTableModel*> models = device->tableModels();
    ASSERT_FALSE(models.isEmpty());
    EXPECT_FALSE(tabs().isHidden());
    // The device's script follows in the last tab.
    ASSERT_TRUE(device->script());
    ASSERT_EQ(tabs().count(), models.size() + 1);
    EXPECT_EQ(tabs().tabText(models.size()), "Script");
    // QMap iterates in ascending key order, so counting tabs alongside the iterator also proves
    // that the tabs are in kind order. With kinds 0, 3 and 7, for example, the pages must sit at
    // tabs 0, 1 and 2.
    int tab = 0;
    for (auto it = models.constBegin(); it != models.constEnd(); ++it, ++tab) {
        SCOPED_TRACE(it.key());
        EXPECT_EQ(tabs().widget(tab), window->tablePage(it.key()));
        EXPECT_EQ(window->tableProxy(it.key())->sourceModel(), it.value());
        EXPECT_EQ(window->tableView(it.key())->model(), window->tableProxy(it.key()));
        EXPECT_FALSE(tabs().tabText(tab).isEmpty());
        if (it.value()->tableDefinition() && !it.value()->tableDefinition()->tableTitle.isEmpty())
            EXPECT_EQ(tabs().tabText(tab), it.value()->tableDefinition()->tableTitle);
    }
    // Pages of kinds the device lacks stay hidden and out of the tabs.
    for (int kind = 0; kind < MainWindowQEL::TableKinds; ++kind) {
        // Only kinds missing from the device are checked, because pages on tabs that are not
        // current are hidden as well.
        if (!models.contains(kind))
            EXPECT_TRUE(window->tablePage(kind)->isHidden()) << kind;
    }

    // The device's template line goes to label 3; labels 1, 2, 4 are the
    // tree view's texts (empty for a device).
    EXPECT_FALSE(window->infoLabel(3)->text().isEmpty());
    EXPECT_TRUE(window->infoLabel(0)->text().isEmpty());
}

TEST_F(NodeInfoTest, DefaultInformationClearsTheArea)
{
    // The area is filled first; otherwise the checks for an empty one would hold without anything
    // being cleared.
    select(kDev1);
    ASSERT_FALSE(tabs().isHidden());
    // With "Info" on, label 0 can be hidden only because its text is empty, not because the action
    // hides it.
    window->infoAction()->setChecked(true);

    window->setNodeInformation(Info());

    EXPECT_TRUE(window->parametersView()->isHidden());
    EXPECT_EQ(qobject_cast<QSortFilterProxyModel*>(window->parametersView()->model())->sourceModel(), nullptr);
    EXPECT_TRUE(tabs().isHidden());
    EXPECT_TRUE(window->infoLabel(0)->text().isEmpty());
    EXPECT_TRUE(window->infoLabel(0)->isHidden());
    for (int number = 1; number <= 4; ++number)
        EXPECT_TRUE(window->infoLabel(number)->text().isEmpty()) << number;
    EXPECT_EQ(window->plcPanelLayout()->count(), 0);
}

TEST_F(NodeInfoTest, TextsGoToTheirLabelsAndInfoShowsThem)
{
    Info info;
    info.header = QStringLiteral("one");
    info.subHeader = QStringLiteral("two");
    info.templateInfo = QStringLiteral("three");
    info.note = QStringLiteral("four");
    window->setNodeInformation(info);
    const char* texts[] = {"one", "two", "three", "four"};
    for (int number = 1; number <= 4; ++number) {
        EXPECT_EQ(window->infoLabel(number)->text(), QLatin1String(texts[number - 1])) << number;
        EXPECT_TRUE(window->infoLabel(number)->isHidden()) << number; // "Info" starts unchecked
    }

    // These two setters write to labels that the node information has already filled: "two" in
    // label 2 and "four" in label 4 are replaced, while labels 1 and 3 are left alone.
    window->setParamDesc(QStringLiteral("parameter help"));
    window->setTableParamInfo(QStringLiteral("column help"));
    EXPECT_EQ(window->infoLabel(2)->text(), QStringLiteral("parameter help"));
    EXPECT_EQ(window->infoLabel(4)->text(), QStringLiteral("column help"));

    window->infoAction()->setChecked(true);
    for (int number = 1; number <= 4; ++number)
        EXPECT_FALSE(window->infoLabel(number)->isHidden()) << number;
    window->infoAction()->setChecked(false);
    // Starts at 0 here, unlike the loop above: label 0 has no tag totals to show in this test, so
    // it stays hidden in both states of the action.
    for (int number = 0; number <= 4; ++number)
        EXPECT_TRUE(window->infoLabel(number)->isHidden()) << number;
}

TEST_F(NodeInfoTest, TagCountLineNamesMasterSlaveAndSoftOnly)
{
    struct Case
    {
        // Row count per table kind. Kind 0 is reported as Master, 1 as Slave and 3 as Soft; other
        // kinds add nothing to the line.
        QMap<int, int> totals;
        bool info;
        const char* text;
        bool visible;
    };
    // The totals {0: 12, 3: 4, 7: 9} give "Master: 12, Soft: 4", with kind 7 left out. A count of
    // zero is still named if its kind is present, as "Slave: 0" shows, and the order follows the
    // kind, not the order of the initializer. The label is visible only when "Info" is checked and
    // the line is not empty; the text is set either way.
    const Case cases[] = {
        {{{0, 12}, {3, 4}, {7, 9}}, true, "Master: 12, Soft: 4", true},
        {{{0, 12}, {3, 4}, {7, 9}}, false, "Master: 12, Soft: 4", false},
        {{{3, 1}, {1, 0}}, true, "Slave: 0, Soft: 1", true},
        {{{7, 9}, {13, 2}}, true, "", false},
        {{}, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        window->infoAction()->setChecked(c.info);
        Info info;
        info.tableRowTotals = c.totals;
        window->setNodeInformation(info);
        EXPECT_EQ(window->infoLabel(0)->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(!window->infoLabel(0)->isHidden(), c.visible);
    }
}

TEST_F(NodeInfoTest, ProtocolNodeCountsTheRowsOfItsDevices)
{
    window->infoAction()->setChecked(true);
    select(kProtocol);
    // The expected sum is taken from the devices' own master tables, two levels below the protocol
    // node. Devices without a master table are skipped.
    int masterRows = 0;
    for (ConfigurationItem* line : item(kProtocol)->children()) {
        for (ConfigurationItem* device : line->children()) {
            if (DeviceTableModel* master = device->tableModel(TreeItemConfig::Master))
                masterRows += master->table.rowCount();
        }
    }
    ASSERT_GT(masterRows, 0);
    // Only the start is compared, since counts of other kinds may follow the master count.
    EXPECT_TRUE(window->infoLabel(0)->text().startsWith(QStringLiteral("Master: %1").arg(masterRows)))
        << window->infoLabel(0)->text().toStdString();
    EXPECT_FALSE(window->infoLabel(0)->isHidden());
}

TEST_F(NodeInfoTest, SoftIsRussianWithTheProgramsModule)
{
    // The line is composed inside setNodeInformation, so the translator is needed only around that
    // call and the finished text outlives its removal. The expected line keeps "Master" as it is
    // and translates only "Soft".
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/QEL_CFG/QEL-ZOD.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    Info info;
    info.tableRowTotals = {{0, 12}, {3, 4}, {7, 9}};
    window->setNodeInformation(info);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(window->infoLabel(0)->text(), QStringLiteral("Master: 12, Программная логика: 4"));
}

TEST_F(NodeInfoTest, TableKindOfTheCurrentTabIsKeptAcrossDevices)
{
    ConfigurationItem* first = select(kDev1);
    const QList<int> kinds = first->tableModels().keys();
    ASSERT_GE(kinds.size(), 2);
    // The second kind is chosen on purpose: the first one is also the fallback, so keeping it
    // would not show that the kind was remembered.
    const int kept = kinds.at(1);
    tabs().setCurrentIndex(tabOfKind(kept));

    ConfigurationItem* second = select(kDev2);
    ASSERT_TRUE(second->tableModels().contains(kept));
    EXPECT_EQ(currentKind(), kept);

    // A node without that kind starts at its first tab.
    Info info;
    info.tables = second->tableModels();
    // Same device tables minus the kept kind, so the window has to fall back to tab 0. As tabs
    // follow kind order, that tab holds the smallest remaining key.
    info.tables.remove(kept);
    window->setNodeInformation(info);
    EXPECT_EQ(tabs().currentIndex(), 0);
    EXPECT_EQ(currentKind(), info.tables.firstKey());
}

TEST_F(NodeInfoTest, TabChosenForANodeWithAScriptComesBack)
{
    ASSERT_TRUE(item(kDev1)->script());
    select(kDev1);
    // Index 2 has to exist on the first device, which needs at least three tabs with the script
    // tab counted.
    ASSERT_GE(tabs().count(), 3);
    tabs().setCurrentIndex(2);
    select(kDev2);
    // The table kind follows to the second device; choose another tab there.
    tabs().setCurrentIndex(1);
    // The devices were left on different tabs, 2 and 1. One index shared by both would bring the
    // first device back on tab 1, so getting 2 here and 1 below proves that the choice is kept per
    // node.
    select(kDev1);
    EXPECT_EQ(tabs().currentIndex(), 2);
    select(kDev2);
    EXPECT_EQ(tabs().currentIndex(), 1);
}

// A device outside the project with an untitled master table.
struct LoneDevice
{
    // Wires a definition with one string column into a master table, then creates the item and its
    // tables from it. The definition has to be set before initTables. The table gets no title,
    // which the title check at the end of the tabs test relies on.
    explicit LoneDevice(bool tablesVisible)
    {
        device.deviceTableVisible = tablesVisible;
        TreeItemConfigField name;
        name.id = QStringLiteral("name");
        name.type = QStringLiteral("string");
        table.appendField(name);
        device.tables.insert(TreeItemConfig::Master, &table);
        device.tableTypes.insert(TreeItemConfig::Master);
        item = new ConfigurationItem(&top);
        item->setDefinition(&device);
        top.appendChild(item);
        item->initTables(ExtQVariant());
    }

    // The definition refers to the table by address and the item refers to the definition. Members
    // are destroyed in reverse order, so declaring both definitions before the items keeps them
    // alive until the items are gone.
    TreeItemConfig device{TreeItemConfig::KindDevice, nullptr};
    TreeItemConfig table{0, nullptr};
    ConfigurationItem top;
    ConfigurationItem* item = nullptr;
};

TEST_F(NodeInfoTest, ItemTabsHideWhenTheNodeHasNothingToShow)
{
    // Holding the shared pointer keeps the script usable for the cases below, whatever node is
    // selected meanwhile.
    const std::shared_ptr<ScriptHolder> script = item(kDev1)->script();
    ASSERT_TRUE(script);
    LoneDevice hidden(false);
    LoneDevice shown(true);
    ASSERT_NE(hidden.item->tableModel(TreeItemConfig::Master), nullptr);

    struct Case
    {
        const char* name;
        QMap<int, DeviceTableModel*> tables;
        bool withScript;
        bool tabsShown;
    };
    // The order matters: the last case has to leave exactly one tab, the untitled master table,
    // because the checks after the loop read it.
    const Case cases[] = {
        // The definition keeps the tables out of sight, script tab included.
        {"tables not visible", hidden.item->tableModels(), true, false},
        {"neither tables nor script", {}, false, false},
        // The script tab alone.
        {"script only", {}, true, true},
        {"visible tables", shown.item->tableModels(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns to a node with visible tabs before every case, so a hidden tab widget is the
        // result of the case and not left over from the one before.
        select(kDev1);
        ASSERT_FALSE(tabs().isHidden());
        Info info;
        // Parameters are supplied in every case, which shows that hiding the tabs does not hide
        // the parameters view.
        info.params = item(kDev1)->paramsModel();
        info.tables = c.tables;
        if (c.withScript)
            info.script = script;
        window->setNodeInformation(info);
        EXPECT_EQ(!tabs().isHidden(), c.tabsShown);
        EXPECT_FALSE(window->parametersView()->isHidden());
    }
    // An untitled table takes the title of its kind.
    ASSERT_EQ(tabs().count(), 1);
    EXPECT_EQ(tabs().tabText(0), QCoreApplication::translate("TreeItemConfigManager", tableKindTitle(0)));
}

TEST_F(NodeInfoTest, ParameterValueColumnKeepsAMinimumWidth)
{
    // One width is smaller than the 50 pixels the column must keep, the other leaves plenty of
    // room.
    for (int width : {40, 900}) {
        SCOPED_TRACE(width);
        window->parametersView()->resize(width, 300);
        // Clearing first makes the following selection fill the view again at its new width.
        window->setNodeInformation(Info());
        select(kDev1);
        EXPECT_GE(window->parametersView()->columnWidth(1), 50);
    }
}

TEST_F(NodeInfoTest, HighlightTagShowsOnlyCellsTheFilterLetsThrough)
{
    ConfigurationItem* device = select(kDev1);
    DeviceTableModel* master = device->tableModel(TreeItemConfig::Master);
    ASSERT_NE(master, nullptr);
    ASSERT_GE(master->rowCount(), 2);
    // The table knows its columns by id, while the model numbers only the visible ones, so the
    // index is converted. A negative result would mean that the column is not shown.
    const int nameColumn = master->visibleColumn(master->table.columnIndex(QStringLiteral("name")));
    ASSERT_GE(nameColumn, 0);
    const QString firstName = master->index(0, nameColumn).data().toString();
    const QString secondName = master->index(1, nameColumn).data().toString();
    // The filter below uses the second name, so the first must not contain it. With "tag10" in row
    // 0 and "tag1" in row 1, for example, a filter on "tag1" would let both rows through.
    ASSERT_FALSE(firstName.contains(secondName, Qt::CaseInsensitive));

    // Any tab but the master one, so that a jump to the master table is visible as a change of
    // tab.
    const int otherTab = tabOfKind(TreeItemConfig::Master) == 0 ? 1 : 0;
    tabs().setCurrentIndex(otherTab);
    window->tableFilter(TreeItemConfig::Master)->lineEdit()->setText(secondName);
    DeviceTableView* view = window->tableView(TreeItemConfig::Master);
    const QModelIndex before = view->currentIndex();

    // Row 0 is filtered out: nothing moves.
    QMetaObject::invokeMethod(window.get(), "highlightTag", Q_ARG(int, 0), Q_ARG(int, nameColumn),
                              Q_ARG(TreeItemConfig::Table, TreeItemConfig::Master));
    EXPECT_EQ(tabs().currentIndex(), otherTab);
    EXPECT_EQ(view->currentIndex(), before);

    QMetaObject::invokeMethod(window.get(), "highlightTag", Q_ARG(int, 1), Q_ARG(int, nameColumn),
                              Q_ARG(TreeItemConfig::Table, TreeItemConfig::Master));
    EXPECT_EQ(tabs().currentIndex(), tabOfKind(TreeItemConfig::Master));
    const QModelIndex current = view->currentIndex();
    ASSERT_TRUE(current.isValid());
    // The view's current index belongs to the proxy, where the filter may have moved the row.
    // Mapped back to the source it must be row 1, the row that was asked for.
    EXPECT_EQ(window->tableProxy(TreeItemConfig::Master)->mapToSource(current), master->index(1, nameColumn));
}

TEST_F(NodeInfoTest, NavigationSlots)
{
    ConfigurationItem* device = select(kDev1);
    ASSERT_TRUE(device->ownEnabled());
    // The slots are called by name through the meta-object system, which also reaches slots that
    // are not public. This one acts on the selected node, hence the selection above.
    QMetaObject::invokeMethod(window.get(), "itemEnabled", Q_ARG(bool, false));
    EXPECT_FALSE(device->ownEnabled());
    QMetaObject::invokeMethod(window.get(), "itemEnabled", Q_ARG(bool, true));
    EXPECT_TRUE(device->ownEnabled());

    QMetaObject::invokeMethod(window.get(), "gotoTab", Q_ARG(int, 2));
    EXPECT_EQ(window->mainTabs()->currentIndex(), 2);
    QMetaObject::invokeMethod(window.get(), "gotoTab", Q_ARG(int, 0));

    QAbstractItemModel* params = window->parametersView()->model();
    ASSERT_GT(params->rowCount(), 0);
    const QPersistentModelIndex target(params->index(params->rowCount() - 1, 0));
    QMetaObject::invokeMethod(window.get(), "highlightParam", Q_ARG(QPersistentModelIndex, target));
    EXPECT_EQ(window->parametersView()->currentIndex(), QModelIndex(target));
    // An invalid index leaves the current one.
    QMetaObject::invokeMethod(window.get(), "highlightParam", Q_ARG(QPersistentModelIndex, QPersistentModelIndex()));
    EXPECT_EQ(window->parametersView()->currentIndex(), QModelIndex(target));
}

} // namespace
