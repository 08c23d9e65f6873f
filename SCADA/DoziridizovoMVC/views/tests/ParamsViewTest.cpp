/*
 * Checks the parameter tree's Clear and Clear all actions and its description signal on a device
 * with two parameter groups. The view does not sit on the parameter model itself but on a logging
 * proxy, so a test sees both the resulting values and which writes the view made to get there. The
 * fixture sets its starting values on the source model, past the proxy, which keeps them out of
 * the log. Tests empty the log just before the action they examine. The last test uses the same
 * proxy to show that a choice editor closed untouched writes nothing.
 */
#include "ParamsView.h"
#include "TableDelegate.h"

#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"
#include "tests/ItemTreeTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QAction>
#include <QIdentityProxyModel>
#include <QSignalSpy>

#include <functional>

namespace {

// Passes everything through to the parameter model and logs the writes.
class WriteLog : public QIdentityProxyModel
{
public:
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // The text is read before the write is forwarded, since afterwards the cell would show the
        // new value. Resetting port from 502 logs "502" with the reset role. A write without a
        // cell, as Clear all makes, logs an empty text.
        writes.append({index.isValid() ? index.data(Qt::EditRole).toString() : QString(), role});
        return QIdentityProxyModel::setData(index, value, role);
    }
    // What was written to: the cell's text before the write (or "" for no cell), and the role.
    QList<QPair<QString, int>> writes;
};

FieldOption choice(const QString& title, int value, const QString& desc = QString())
{
    FieldOption option;
    option.title = title;
    option.value = value;
    option.desc = desc;
    return option;
}

// A device with the groups "main" and "link"; ip, port and kind differ from
// their defaults.
class ParamsViewTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        TreeItemConfig* params = defs.make(0);
        params->appendField(makeParam("ip", "127.0.0.1", "main", [](TreeItemConfigField& f) { f.desc = "Address"; }));
        params->appendField(makeParam("kind", 0, "main", [](TreeItemConfigField& f) {
            f.type = "select";
            f.options.options = {choice("first", 0), choice("second", 1, "second one")};
            f.desc = "Kind of link";
        }));
        // Option titles that read as the other option's value.
        params->appendField(makeParam("swapped", 0, "main", [](TreeItemConfigField& f) {
            f.type = "select";
            f.options.options = {choice("1", 0), choice("0", 1)};
        }));
        params->appendField(makeParam("port", 2404, "link", [](TreeItemConfigField& f) { f.type = "int"; }));
        params->appendField(makeParam("timeout", 1000, "link", [](TreeItemConfigField& f) { f.type = "int"; }));
        params->names.insert("main", "Main settings");
        TreeItemConfig* kind = defs.kind(TreeItemConfig::KindDevice);
        kind->paramsDefinition = params;
        device = addItem(tree.baseItem(), kind, "dev1");
        model = device->paramsModel();
        // The values are moved off their defaults so that a reset is visible. This goes for
        // timeout too, 1000 to 5, which lets a test show that Clear left it alone.
        model->setValue("ip", "10.0.0.1");
        model->setValue("kind", 1);
        model->setValue("port", 502);
        model->setValue("timeout", 5);

        proxy.setSourceModel(model);
        view.setModel(&proxy);
        view.connectUpdateActions();
        view.expandAll();
    }

    // The title or value cell of a parameter, through the proxy.
    QModelIndex cell(const QString& id, int column = 1) const
    {
        // The model's index is mapped into the proxy first and then moved along its row, so column
        // 0 gives the title cell and column 1, the default, the value cell.
        return proxy.mapFromSource(model->paramIndex(id)).siblingAtColumn(column);
    }
    QModelIndex group(int row) const { return proxy.index(row, 0); }

    void select(const QList<QModelIndex>& indexes)
    {
        QItemSelection selection;
        // Each index becomes a range of one cell. Selecting a title therefore does not select the
        // value next to it, and a test can mix both kinds freely.
        for (const QModelIndex& index : indexes)
            selection.select(index, index);
        view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    // Finds an action by its exact text and returns null when there is none. The tests trigger the
    // result directly, so the texts they pass must match those checked in the construction test.
    QAction* action(const QString& text) const
    {
        for (QAction* a : view.actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order: the view, then the proxy, then the tree holding the
    // device, and the definitions last. Each one goes before the things it was built on.
    DefinitionSet defs;
    CommonTreeModel tree{nullptr};
    ConfigurationItem* device = nullptr;
    ParamsModel* model = nullptr;
    WriteLog proxy;
    ParamsView view;
};

TEST_F(ParamsViewTest, BuiltWithTwoActionsAndNoDelegateOfItsOwn)
{
    QAbstractItemModelTester tester(&proxy);
    EXPECT_TRUE(view.alternatingRowColors());
    EXPECT_EQ(view.contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(view.actions().size(), 2);
    EXPECT_EQ(view.actions().at(0)->text(), "Clear");
    EXPECT_EQ(view.actions().at(1)->text(), "Clear all");
    EXPECT_EQ(dynamic_cast<TableDelegate*>(view.itemDelegate()), nullptr);
    EXPECT_TRUE(view.styleSheet().contains("stylesheet-branch-closed.png"));
    EXPECT_TRUE(view.styleSheet().contains("stylesheet-branch-open.png"));
}

TEST_F(ParamsViewTest, ClearOnAMixedSelectionResetsOnlyEditableParameterCells)
{
    QAbstractItemModelTester tester(&proxy);
    // A group row, the title and value cells of port and kind; not ip, not timeout.
    select({group(0), group(1), cell("port", 0), cell("port"), cell("kind", 0), cell("kind")});
    proxy.writes.clear();
    action("Clear")->trigger();

    EXPECT_EQ(model->value("port"), QVariant(2404));
    EXPECT_EQ(model->value("kind"), QVariant(0));
    EXPECT_EQ(model->value("ip"), QVariant("10.0.0.1"));
    EXPECT_EQ(model->value("timeout"), QVariant(5));
    // Only the two value cells were written, both as a reset.
    ASSERT_EQ(proxy.writes.size(), 2);
    for (const auto& write : proxy.writes)
        EXPECT_EQ(write.second, int(ResetValueRole));
    // The log is sorted because the order of the two writes is not part of the check. The kind
    // cell is logged as "second", the title of its stored value 1, and not as "1".
    QStringList written{proxy.writes.at(0).first, proxy.writes.at(1).first};
    written.sort();
    EXPECT_EQ(written, (QStringList{"502", "second"}));
}

TEST_F(ParamsViewTest, ClearWithNothingSelectedWritesNothing)
{
    view.selectionModel()->clearSelection();
    proxy.writes.clear();
    action("Clear")->trigger();
    EXPECT_TRUE(proxy.writes.isEmpty());
    EXPECT_EQ(model->value("port"), QVariant(502));
}

TEST_F(ParamsViewTest, ClearAllResetsEveryParameter)
{
    QAbstractItemModelTester tester(&proxy);
    select({cell("ip")});
    proxy.writes.clear();
    action("Clear all")->trigger();
    ASSERT_EQ(proxy.writes.size(), 1);
    // One write with an invalid index resets the whole model. The selected ip cell plays no part,
    // and there is no write per parameter.
    EXPECT_EQ(proxy.writes.first(), qMakePair(QString(), int(ResetAllRole)));
    EXPECT_EQ(model->value("ip"), QVariant("127.0.0.1"));
    EXPECT_EQ(model->value("kind"), QVariant(0));
    EXPECT_EQ(model->value("port"), QVariant(2404));
    EXPECT_EQ(model->value("timeout"), QVariant(1000));
}

TEST_F(ParamsViewTest, CurrentChangeReportsTheDescription)
{
    QSignalSpy desc(&view, &ParamsView::setParamDesc);
    // With kind at 1, its text is the field's description plus a line for the chosen option,
    // "second: second one". A field without a description falls back to its title, and a group row
    // gives an empty text.
    const struct {
        QModelIndex index;
        QString text;
    } cases[] = {
        {cell("ip"), "Address"},
        {cell("kind", 0), "Kind of link\r\nsecond: second one"},
        {cell("port"), "port"}, // no desc: the title
        {group(1), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        desc.clear();
        view.setCurrentIndex(c.index);
        ASSERT_GE(desc.count(), 1);
        // Moving the current index may report more than once, so just the last text counts.
        EXPECT_EQ(desc.last().at(0).toString(), c.text);
    }
}

TEST_F(ParamsViewTest, DataChangeReportsTheCurrentDescriptionAgain)
{
    view.setCurrentIndex(cell("kind"));
    // The spy is created after the current index is set, so the report caused by that move is not
    // counted.
    QSignalSpy desc(&view, &ParamsView::setParamDesc);
    ASSERT_TRUE(proxy.setData(cell("kind"), 0, Qt::EditRole));
    ASSERT_EQ(desc.count(), 1);
    // The value is now 0, and the option "first" has no description, so the option's line is gone.
    EXPECT_EQ(desc.last().at(0).toString(), "Kind of link");

    // A change elsewhere reports the current parameter too.
    model->setValue("port", 1);
    EXPECT_EQ(desc.count(), 2);
    EXPECT_EQ(desc.last().at(0).toString(), "Kind of link");

    // Connecting twice does not report twice.
    view.connectUpdateActions();
    model->setValue("port", 2);
    // One change adds one report, 2 to 3, although the connection was requested a second time.
    EXPECT_EQ(desc.count(), 3);
}

TEST_F(ParamsViewTest, NoCurrentIndexReportsAnEmptyText)
{
    view.setCurrentIndex(QModelIndex());
    QSignalSpy desc(&view, &ParamsView::setParamDesc);
    view.updateActions();
    ASSERT_EQ(desc.count(), 1);
    EXPECT_EQ(desc.last().at(0).toString(), "");
}

} // namespace

// The editor of a choice opens on the stored value, not on an option whose
// value happens to read like the shown title; closing it untouched writes
// nothing.
TEST_F(ParamsViewTest, ChoiceEditorOpensOnTheStoredValueAndAnUntouchedCommitWritesNothing)
{
    // With 0 stored the cell shows the title "1". Looking that title up as a value would land on
    // the second option, so the current index tells whether the stored value was used.
    for (int stored : {0, 1}) {
        SCOPED_TRACE(stored);
        model->setValue("swapped", stored);
        proxy.writes.clear();
        const QModelIndex index = cell("swapped");
        EXPECT_EQ(index.data(RawValueRole), QVariant(stored));
        TableDelegate delegate;
        QWidget parent;
        auto* combo = qobject_cast<QComboBox*>(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
        ASSERT_NE(combo, nullptr);
        delegate.setEditorData(combo, index);
        EXPECT_EQ(combo->currentIndex(), stored);
        // The commit goes through the proxy, so even a write of an equal value would appear in the
        // log.
        delegate.setModelData(combo, &proxy, index);
        EXPECT_TRUE(proxy.writes.isEmpty());
        EXPECT_EQ(model->value("swapped"), QVariant(stored));
    }
}
