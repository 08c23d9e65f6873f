/*
 * Drives BaseTreeView over a small in-memory device tree and checks selection, keys, row moves,
 * removal, highlighting, expansion and row insertion. The fixture builds two controller branches,
 * fills three devices with table rows, then attaches a model tester and the view. Tests typically
 * set a selection through select(), call the view or send it key events, and read back the model's
 * child order, the items' state or the emitted signals. Model tester complaints are gathered by a
 * global message handler and reported in TearDown(), so a test can fail there although its own
 * expectations held.
 */
#include "ItemTreeTestSupport.h"

#include "BaseTreeView.h"
#include "TableDelegate.h"

#include "items/ItemProfiling.h"
#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

namespace {

using T = TreeItemConfig;

// Rows of device tables are found by their "name".
class KeyedTreeModel : public CommonTreeModel
{
public:
    KeyedTreeModel() : CommonTreeModel(nullptr) {}

    // The highlight tests depend on this key: a subobject such as "p2" is looked up in the "name"
    // column, which fillRows() fills.
    void setupTableModel(ConfigurationItem*, DeviceTableModel* model) override
    {
        model->table.setKeyColumns({QStringLiteral("name")});
    }
};

// Counts refreshes instead of acting on them. Tests reset or snapshot the counter and ask for "at
// least" or "more than", since one user step may raise several selection and current-item signals.
class CountingView : public BaseTreeView
{
public:
    void updateActions() override { ++updates; }
    int updates = 0;
};

// A Qt message handler is a plain function without a context argument, so it reaches the running
// fixture's message list through this pointer. While it is null, collectTesterMessages() drops
// everything.
QStringList* testerSink = nullptr;

// Keeps only messages of the category QAbstractItemModelTester logs to, at warning level or above.
// Nothing is passed on to the previous handler, so other output, even a qDebug() added to a test,
// vanishes between SetUp() and TearDown().
void collectTesterMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (testerSink && context.category && QLatin1String(context.category) == QLatin1String("qt.modeltest")
        && type != QtDebugMsg && type != QtInfoMsg)
        testerSink->append(text);
}

// /plc1/proto1/line1/{dev1 master, dev2 soft slave, dev3 message protocol}
// /plc2/proto2/line2/{devA, devB}
class TreeViewTest : public ::testing::Test
{
public:
    // The order matters: definitions first, then the items that use them, then the table rows. The
    // tester and the view come last, so neither sees the tree while it is still being built.
    void SetUp() override
    {
        model.columnTitles = QStringList{"id", "title"};
        TreeItemConfig* controller = defs.kind(T::KindController);
        controller->checkable = true;
        TreeItemConfig* protocol = defs.kind(T::KindProtocol);
        TreeItemConfig* iface = defs.kind(T::KindInterface);
        iface->checkable = true;
        iface->paramsDefinition = defs.make(T::KindNone);
        iface->paramsDefinition->appendField(makeField("ip", "127.0.0.1"));
        ConfigurationItem* base = model.baseItem();
        plc1 = addItem(base, controller, "plc1");
        proto1 = addItem(plc1, protocol, "proto1");
        line1 = addItem(proto1, iface, "line1");
        dev1 = addItem(line1, device(T::Master), "dev1");
        dev2 = addItem(line1, device(T::SoftSlave), "dev2");
        dev3 = addItem(line1, device(T::MessageProtocol), "dev3");
        plc2 = addItem(base, controller, "plc2");
        proto2 = addItem(plc2, protocol, "proto2");
        line2 = addItem(proto2, iface, "line2");
        devA = addItem(line2, device(T::Master), "devA");
        devB = addItem(line2, device(T::Master), "devB");
        // Only the plc1 devices get rows here: p1, p2 and p3 at rows 0, 1 and 2. The highlight
        // cases rely on these positions.
        for (ConfigurationItem* dev : {dev1, dev2, dev3})
            fillRows(dev, {"p1", "p2", "p3"});

        // Sink and handler go in before the tester is made, because the tester already checks the
        // model in its constructor. Its Warning mode only logs a failure, which is what lets
        // TearDown() report them all together.
        testerSink = &testerMessages;
        previousHandler = qInstallMessageHandler(collectTesterMessages);
        tester = std::make_unique<QAbstractItemModelTester>(&model,
                                                             QAbstractItemModelTester::FailureReportingMode::Warning);
        // setModel() gives the view a new selection model, so the refresh connections are made
        // only after it.
        view.setModel(&model);
        view.connectUpdateActions();
    }

    void TearDown() override
    {
        // The tester goes while the handler is still in place, so nothing it logs escapes the
        // list. The list itself is checked last, when no more messages can arrive.
        tester.reset();
        qInstallMessageHandler(previousHandler);
        testerSink = nullptr;
        EXPECT_TRUE(testerMessages.isEmpty()) << testerMessages.join("\n").toStdString();
    }

    // A checkable device with one table of the kind: "_use", "name", "value".
    TreeItemConfig* device(int tableKind)
    {
        TreeItemConfig* definition = defs.kind(T::KindDevice);
        definition->checkable = true;
        TreeItemConfig* table = defs.make(T::KindNone);
        table->tableType = tableKind;
        table->appendField(makeField("_use", true));
        table->appendField(makeField("name"));
        table->appendField(makeField("value"));
        definition->tables.insert(tableKind, table);
        definition->tableTypes.insert(tableKind);
        return definition;
    }

    // Inserts all rows in one call, then names them. ASSERT_TRUE returns from this helper only:
    // after a failed insert the test body still runs, with the failure recorded.
    static void fillRows(ConfigurationItem* item, const QStringList& names)
    {
        DeviceTableModel* table = item->tableModels().first();
        ASSERT_TRUE(table->insertRows(0, names.size()));
        for (int row = 0; row < names.size(); ++row)
            table->setData(table->index(row, table->table.columnIndex("name")), names.at(row));
    }

    QModelIndex at(ConfigurationItem* item, int column = 0) { return model.indexFromItem(item, column); }

    // Selects the items by their column 0 cells, in the given order. Going through the selection
    // model bypasses the view's contiguous mode, so scattered rows under different parents can be
    // selected together. NoUpdate sets the current item without touching the selection, so it may
    // lie outside it.
    void select(const QList<ConfigurationItem*>& items, ConfigurationItem* current)
    {
        // clear() drops the current index as well as the selection, so nothing carries over from
        // an earlier call.
        view.selectionModel()->clear();
        for (ConfigurationItem* item : items)
            view.selectionModel()->select(at(item), QItemSelectionModel::Select);
        view.selectionModel()->setCurrentIndex(at(current), QItemSelectionModel::NoUpdate);
    }

    // Does not filter by column: every selected index adds one entry. A list equal to the expected
    // items therefore also proves that no second cell of their rows is selected.
    QList<ConfigurationItem*> selectedColumnZero()
    {
        QList<ConfigurationItem*> items;
        for (const QModelIndex& index : view.selectionModel()->selectedIndexes())
            items << model.itemFromIndex(index);
        return items;
    }

    // Members are destroyed in reverse order, so the view goes before the model it shows, and the
    // model before the definitions its items were built from.
    DefinitionSet defs;
    KeyedTreeModel model;
    CountingView view;
    QStringList testerMessages;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    ConfigurationItem *plc1 = nullptr, *proto1 = nullptr, *line1 = nullptr;
    ConfigurationItem *dev1 = nullptr, *dev2 = nullptr, *dev3 = nullptr;
    ConfigurationItem *plc2 = nullptr, *proto2 = nullptr, *line2 = nullptr, *devA = nullptr, *devB = nullptr;
};

} // namespace

// The actions are compared by position, so one added in front shifts the rest and any addition
// breaks the count of 5, which includes the separator.
TEST_F(TreeViewTest, ConstructionSetsActionsDelegateAndBranchImages)
{
    EXPECT_EQ(view.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_NE(qobject_cast<TableDelegate*>(view.itemDelegate()), nullptr);
    const QList<QAction*> actions = view.actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions.at(0)->text(), "Move up");
    EXPECT_EQ(actions.at(0)->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(actions.at(0)->shortcutContext(), Qt::WidgetShortcut);
    EXPECT_EQ(actions.at(1)->text(), "Move down");
    EXPECT_EQ(actions.at(1)->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(actions.at(1)->shortcutContext(), Qt::WidgetShortcut);
    EXPECT_EQ(actions.at(2)->text(), "Collapse");
    EXPECT_EQ(actions.at(3)->text(), "Uncollapse");
    EXPECT_TRUE(actions.at(4)->isSeparator());
    EXPECT_TRUE(view.itemActions().isEmpty());
    // Every image the branch style names is in the compiled-in resource.
    const QString style = view.styleSheet();
    int images = 0;
    // Walks over every "url(" in the style sheet. The path starts 4 characters after the match and
    // ends before the next ')': in "url(:/a.png)" the match is at 0 and ')' at 11, so 11 - 0 - 4 =
    // 7 characters are taken. The count checked after the loop keeps the test from passing when no
    // url is found.
    for (int at = style.indexOf("url("); at >= 0; at = style.indexOf("url(", at + 1), ++images) {
        const QString path = style.mid(at + 4, style.indexOf(')', at) - at - 4);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    EXPECT_EQ(images, 5);
}

TEST_F(TreeViewTest, EscapeClearsSelectionAndCurrent)
{
    select({dev1, dev2}, dev1);
    ASSERT_EQ(view.currentItem(), dev1);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.currentIndex().isValid());
    EXPECT_TRUE(view.selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(view.currentItem(), nullptr);
}

// The first selected cell sets the new state for all. line1 is first and on, so the first key
// press turns every box off. Before the second press only dev2 is switched on; line1 is still off
// and decides, so dev2 stays on instead of being inverted.
TEST_F(TreeViewTest, SpaceTogglesEverySelectedCheckBox)
{
    // proto1 has no check box: it keeps none, the others follow the first.
    select({line1, dev1, dev2, proto1}, dev1);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_FALSE(line1->ownEnabled());
    EXPECT_FALSE(dev1->ownEnabled());
    EXPECT_FALSE(dev2->ownEnabled());
    EXPECT_FALSE(at(proto1).data(Qt::CheckStateRole).isValid());

    // The first one off: every one on.
    dev2->setEnabled(true);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(line1->ownEnabled());
    EXPECT_TRUE(dev1->ownEnabled());
    EXPECT_TRUE(dev2->ownEnabled());

    // Ctrl alone still toggles.
    QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(dev1->ownEnabled());

    // A first cell without a check box counts as off: every box goes on.
    view.selectionModel()->clear();
    // The column 1 cell of dev2 has no check box and is selected first. With dev1 off and dev2 on,
    // going by the box of dev2 would turn both off, so the expected "both on" tells the two rules
    // apart.
    view.selectionModel()->select(at(dev2, 1), QItemSelectionModel::Select);
    view.selectionModel()->select(at(dev1), QItemSelectionModel::Select);
    view.selectionModel()->select(at(dev2), QItemSelectionModel::Select);
    dev2->setEnabled(true);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(dev1->ownEnabled());
    EXPECT_TRUE(dev2->ownEnabled());
}

// dev1 and dev2 are selected and on, so if the view toggled the selection for this key
// combination, both would go off.
TEST_F(TreeViewTest, CtrlShiftSpaceIsLeftToTheTree)
{
    // The current row has no check box, so the tree's own handling changes none.
    select({dev1, dev2}, proto1);
    QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(dev1->ownEnabled());
    EXPECT_TRUE(dev2->ownEnabled());
}

// Moving up has to start with the top row: dev2 passes dev1, then dev3 does, giving dev2, dev3,
// dev1. Starting with dev3 would only swap the two and swap them back. Moving down needs the
// opposite order for the same reason, so dev3 goes first.
TEST_F(TreeViewTest, MovingTwoSiblingsKeepsTheirOrder)
{
    select({dev2, dev3}, dev2);
    view.moveUp();
    EXPECT_EQ(childIds(line1), (QStringList{"dev2", "dev3", "dev1"}));
    EXPECT_EQ(view.currentItem(), dev2);
    EXPECT_EQ(selectedColumnZero(), (QList<ConfigurationItem*>{dev2, dev3}));

    view.moveDown();
    EXPECT_EQ(childIds(line1), (QStringList{"dev1", "dev2", "dev3"}));
    EXPECT_EQ(view.currentItem(), dev3); // first of the descending order
    EXPECT_EQ(selectedColumnZero().size(), 2);
}

TEST_F(TreeViewTest, MoveShortcutsActWhileTheViewHasFocus)
{
    // The move shortcuts have widget context, so they fire only when the view itself has focus in
    // an active window. The wait has to succeed before any key is sent.
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    select({dev3}, dev3);
    QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(childIds(line1), (QStringList{"dev1", "dev3", "dev2"}));
    QTest::keyClick(&view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(childIds(line1), (QStringList{"dev1", "dev2", "dev3"}));
}

// proto2 lies below plc2, which is selected too, so it is dropped from the list and travels along
// inside its parent. Afterwards only plc2 is left selected.
TEST_F(TreeViewTest, ParentAndChildMoveAsTheParent)
{
    select({plc2, proto2}, plc2);
    EXPECT_EQ(view.selectedItems(true), QList<ConfigurationItem*>{plc2});
    view.moveUp();
    EXPECT_EQ(childIds(model.baseItem()), (QStringList{"plc2", "plc1"}));
    EXPECT_EQ(childIds(plc2), QStringList{"proto2"});
    EXPECT_EQ(selectedColumnZero(), QList<ConfigurationItem*>{plc2});
}

// devA, dev1 and line2 are all row 0 of their parents, so comparing row numbers alone would mix
// them up. In the first selection devA is dropped because its parent line2 is selected. For dev1
// and devA, true gives tree order from the top and false the reverse.
TEST_F(TreeViewTest, EqualRowsUnderDifferentParentsAllCount)
{
    select({devA, dev1, line2}, dev1);
    EXPECT_EQ(view.selectedItems(true), (QList<ConfigurationItem*>{dev1, line2}));
    select({devA, dev1}, dev1);
    EXPECT_EQ(view.selectedItems(true), (QList<ConfigurationItem*>{dev1, devA}));
    EXPECT_EQ(view.selectedItems(false), (QList<ConfigurationItem*>{devA, dev1}));
    // Several columns of one row give the item once.
    view.selectionModel()->select(at(dev1, 1), QItemSelectionModel::Select);
    EXPECT_EQ(view.selectedItems(true).size(), 2);

    select({devA, dev1}, dev1);
    // Each item moves one place within its own parent, so one call changes both lines.
    view.moveDown();
    EXPECT_EQ(childIds(line1), (QStringList{"dev2", "dev1", "dev3"}));
    EXPECT_EQ(childIds(line2), (QStringList{"devB", "devA"}));
}

TEST_F(TreeViewTest, RemoveRowTakesSelectedRowsInAProfiledSection)
{
    QStringList sections;
    // The hooks are not tied to the view and capture the local list by reference, so they must be
    // replaced with empty ones before the test ends.
    setItemProfileHooks([&](const QString& s) { sections << "begin " + s; },
                        [&](const QString& s) { sections << "end " + s; });
    select({dev1, dev2, plc2, proto2}, dev1);
    // select() triggers refreshes of its own, so the counter is reset after it to count only those
    // of removeRow().
    view.updates = 0;
    view.removeRow();
    setItemProfileHooks({}, {});
    EXPECT_EQ(childIds(line1), QStringList{"dev3"});
    EXPECT_EQ(childIds(model.baseItem()), QStringList{"plc1"});
    EXPECT_EQ(sections.first(), "begin removeRow");
    EXPECT_EQ(sections.last(), "end removeRow");
    EXPECT_GE(view.updates, 1);

    // Nothing selected: nothing happens.
    view.selectionModel()->clear();
    sections.clear();
    view.removeRow();
    EXPECT_EQ(childIds(line1), QStringList{"dev3"});
}

// A node path may end in "%table-..." to pick one of the device's tables. The view falls back step
// by step: an unknown node changes nothing, a missing table or row still selects the item, and an
// unknown column selects the row with column 0.
TEST_F(TreeViewTest, HighlightGoesToTheNotifiedPlace)
{
    view.setTreeKind(1);
    view.collapseAll();
    struct Case
    {
        const char* name;
        const char* node;
        const char* subobject;
        const char* param;
        ConfigurationItem* TreeViewTest::*current; // null: the current item stays
        int row;                                   // -1: no highlightTag
        int column;
        int kind;
    };
    // Rows p1 to p3 are 0 to 2, and the columns "_use", "name" and "value" are 0 to 2. So "p3"
    // with "value" expects row 2, column 2, and "p2" with an empty param expects row 1 in the name
    // column, 1.
    const Case cases[] = {
        {"unknown node", "/plc1/nope", "p1", "", nullptr, -1, 0, 0},
        {"table it lacks: the item", "/plc1/proto1/line1/dev1%table-soft", "p1", "", &TreeViewTest::dev1, -1, 0,
         0},
        {"plain item", "/plc1/proto1", "", "", &TreeViewTest::proto1, -1, 0, 0},
        {"empty param: name column", "/plc1/proto1/line1/dev1", "p2", "", &TreeViewTest::dev1, 1, 1, T::Master},
        {"named column", "/plc1/proto1/line1/dev1%table-master", "p3", "value", &TreeViewTest::dev1, 2, 2,
         T::Master},
        {"unknown column: first", "/plc1/proto1/line1/dev1", "p1", "nosuch", &TreeViewTest::dev1, 0, 0, T::Master},
        {"unknown row: item only", "/plc1/proto1/line1/dev1", "p9", "", &TreeViewTest::dev1, -1, 0, 0},
        {"soft slave table", "/plc1/proto1/line1/dev2%table-slave", "p2", "", &TreeViewTest::dev2, 1, 1,
         T::SoftSlave},
        {"message protocol table", "/plc1/proto1/line1/dev3%table-messages", "p3", "", &TreeViewTest::dev3, 2, 1,
         T::MessageProtocol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a closed tree with plc2 current. No case highlights plc2, so a
        // current item that stayed and one that moved can be told apart.
        view.setCurrentIndex(at(plc2));
        view.collapseAll();
        QSignalSpy tabs(&view, &BaseTreeView::activateTab);
        QSignalSpy params(&view, &BaseTreeView::highlightParam);
        QList<std::tuple<int, int, int>> tags;
        // The lambda turns the table kind into an int, so a tag compares as a plain tuple. It
        // writes to a list that lives for one pass of the loop, hence the disconnect right after
        // the call.
        const QMetaObject::Connection connection = QObject::connect(
            &view, &BaseTreeView::highlightTag,
            [&](int row, int column, TreeItemConfig::Table kind) { tags.append({row, column, int(kind)}); });
        view.doHighlight(c.node, c.subobject, c.param);
        QObject::disconnect(connection);

        EXPECT_EQ(params.size(), 0);
        if (!c.current) {
            EXPECT_EQ(view.currentItem(), plc2);
            EXPECT_EQ(tabs.size(), 0);
        } else {
            EXPECT_EQ(view.currentItem(), this->*c.current);
            ASSERT_EQ(tabs.size(), 1);
            EXPECT_EQ(tabs.at(0).at(0).toInt(), 1);
            EXPECT_TRUE(view.isExpanded(at(plc1)));
        }
        if (c.row < 0) {
            EXPECT_TRUE(tags.isEmpty());
        } else {
            ASSERT_EQ(tags.size(), 1);
            EXPECT_EQ(tags.first(), std::make_tuple(c.row, c.column, c.kind));
        }
    }
}

// With no subobject, a param on an item that has parameters leads to highlightParam, carrying an
// index into that item's params model. An unknown name emits nothing more, so the spy's count
// stays at 1.
TEST_F(TreeViewTest, HighlightOfAParameterSendsItsIndex)
{
    QSignalSpy params(&view, &BaseTreeView::highlightParam);
    view.doHighlight("/plc1/proto1/line1", "", "ip");
    EXPECT_EQ(view.currentItem(), line1);
    ASSERT_EQ(params.size(), 1);
    const auto index = params.at(0).at(0).value<QPersistentModelIndex>();
    EXPECT_EQ(index, line1->paramsModel()->paramIndex("ip"));
    EXPECT_EQ(index.data().toString(), "127.0.0.1");

    view.doHighlight("/plc1/proto1/line1", "", "nosuch");
    EXPECT_EQ(params.size(), 1);
}

// A null item and the base item are ignored without a tab change. For dev2 all three ancestors
// open, plc2 stays closed, and the tab signal carries the tree kind set here, 2.
TEST_F(TreeViewTest, HighlightItemExpandsItsAncestors)
{
    view.setTreeKind(2);
    QSignalSpy tabs(&view, &BaseTreeView::activateTab);
    view.doHighlightItem(nullptr);
    view.doHighlightItem(model.baseItem());
    EXPECT_EQ(tabs.size(), 0);

    view.collapseAll();
    view.doHighlightItem(dev2);
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs.at(0).at(0).toInt(), 2);
    EXPECT_EQ(view.currentIndex(), at(dev2));
    EXPECT_TRUE(view.isExpanded(at(plc1)));
    EXPECT_TRUE(view.isExpanded(at(proto1)));
    EXPECT_TRUE(view.isExpanded(at(line1)));
    EXPECT_FALSE(view.isExpanded(at(plc2)));
}

// Both calls work on the current item and everything below it. plc2 is the control: it must stay
// closed while plc1 opens, and open while plc1 closes.
TEST_F(TreeViewTest, CollapseAndUncollapseTheCurrentSubtree)
{
    view.collapseAll();
    view.setCurrentIndex(at(plc1));
    view.uncollapseSel();
    EXPECT_TRUE(view.isExpanded(at(plc1)));
    EXPECT_TRUE(view.isExpanded(at(proto1)));
    EXPECT_TRUE(view.isExpanded(at(line1)));
    EXPECT_FALSE(view.isExpanded(at(plc2)));

    view.expandAll();
    view.collapseSel();
    EXPECT_FALSE(view.isExpanded(at(plc1)));
    EXPECT_FALSE(view.isExpanded(at(proto1)));
    EXPECT_FALSE(view.isExpanded(at(line1)));
    EXPECT_TRUE(view.isExpanded(at(plc2)));

    // A leaf: only itself, never the whole tree.
    view.setCurrentIndex(at(dev1));
    view.collapseSel();
    EXPECT_TRUE(view.isExpanded(at(plc2)));
}

// QTreeView remembers the expanded state of a row even under a closed parent, so proto1 can report
// open while plc1 is closed. Opening a top row then shows its whole branch at once.
TEST_F(TreeViewTest, NiceExpandLeavesSubtreesOpenBelowClosedTopRows)
{
    view.niceExpand();
    EXPECT_FALSE(view.isExpanded(at(plc1)));
    EXPECT_FALSE(view.isExpanded(at(plc2)));
    EXPECT_TRUE(view.isExpanded(at(proto1)));
    EXPECT_TRUE(view.isExpanded(at(line1)));
    EXPECT_TRUE(view.isExpanded(at(line2)));
}

TEST_F(TreeViewTest, SelectionChangesRefreshTheActions)
{
    view.updates = 0;
    select({dev1}, dev1);
    EXPECT_GE(view.updates, 1);
    // The view must be shown before the click so that visualRect() gives plc1 a real place. The
    // counter is read after show(), so that only the click can raise it.
    view.show();
    const int before = view.updates;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(at(plc1)).center());
    EXPECT_GT(view.updates, before);
}

// Uses a plain QStandardItemModel, because the fixture's tree model takes no rows through
// insertRow(). The new row goes below the current one: with row 0 current it lands at 1 and "c"
// moves to 2. With false the check state role is left unset, so that cell shows no check box at
// all.
TEST(BaseTreeViewInsertRow, ChecksTheNewRowThroughTheCheckStateRole)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem("a"));
    model.appendRow(new QStandardItem("c"));
    QAbstractItemModelTester tester(&model);
    BaseTreeView view;
    view.setModel(&model);
    view.setCurrentIndex(model.index(0, 0));
    view.insertRow(true);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(2, 0).data().toString(), "c");
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    view.setCurrentIndex(model.index(2, 0));
    view.insertRow(false);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.index(3, 0).data(Qt::CheckStateRole).isValid());
}

// The view must accept the call on a model that refuses plain row insertion: line1 keeps its three
// devices.
TEST_F(TreeViewTest, InsertRowOnTheTreeModelDoesNothing)
{
    view.setCurrentIndex(at(dev1));
    view.insertRow(true);
    EXPECT_EQ(line1->childCount(), 3);
}
