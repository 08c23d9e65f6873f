/*
 * Checks the table tab as a chain of definition, device table, model, sorting proxy and view,
 * built from a table name and a list of key columns. Some tests put rows straight into the table
 * behind the model's back, and then a reset has to bring the model up to date. Others change data
 * through the model or the proxy and watch someDataChanged. The checks cover sorting, key columns,
 * read-only columns, marks on repeated values, and a table name without a definition.
 */
#include "TableTab.h"

#include <definitions/TreeItemConfig.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTableRow.h>
#include <views/DeviceTableView.h>
#include <views/TableDelegate.h>

#include <gtest/gtest.h>

#include <iterator>

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTranslator>

#include <functional>
#include <iterator>

namespace {

// Takes the model interface, so the same helper reads the proxy's order as well as the model's.
QStringList columnTexts(const QAbstractItemModel* model, int column)
{
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts.append(model->index(r, column).data(Qt::DisplayRole).toString());
    return texts;
}

// Compares the text shown, so the result depends on the language that was active when the action
// got its label. Returns nullptr if no action matches.
QAction* actionNamed(const QWidget* widget, const QString& text)
{
    for (QAction* action : widget->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void appendSections(TableTab& tab, const QStringList& ids)
{
    // insertRow(-1) appends, so the rows keep the order of ids. The rows bypass the model, so
    // Reset() has to follow before the proxy can show them.
    for (const QString& id : ids)
        tab.model->table.insertRow(-1)->setValueByName(QStringLiteral("id"), ExtQVariant(id));
    tab.model->Reset();
}

TEST(TableTabTest, BuildsViewProxyAndModelOverTheDefinition)
{
    TableTab tab(QStringLiteral("sections"), {});
    EXPECT_EQ(tab.view->model(), tab.proxy);
    EXPECT_EQ(tab.proxy->sourceModel(), tab.model);
    EXPECT_EQ(tab.model->parent(), &tab);
    EXPECT_EQ(tab.proxy->parent(), &tab);
    EXPECT_EQ(tab.model->parentItem(), nullptr);
    EXPECT_EQ(tab.model->tableDefinition(), tab.definition);
    EXPECT_NE(qobject_cast<TableDelegate*>(tab.view->itemDelegate()), nullptr);
    EXPECT_TRUE(tab.view->isSortingEnabled());
    // With dynamic sorting off, the proxy does not reorder rows by itself while cells are being
    // edited.
    EXPECT_FALSE(tab.proxy->dynamicSortFilter());
    EXPECT_EQ(tab.proxy->sortRole(), 270);
    // Only the OPC client table takes rows by itself; the others wait for the catalogue.
    EXPECT_FALSE(tab.definition->rowsEditable);
    EXPECT_TRUE(TableTab(QStringLiteral("opc_ts"), {}).definition->rowsEditable);
}

TEST(TableTabTest, GivenKeyColumnsReplaceTheNamingColumn)
{
    TableTab named(QStringLiteral("sections"), {});
    EXPECT_EQ(named.definition->keyFieldIds(), QStringList{"id"});
    TableTab keyed(QStringLiteral("sections"), {"title", "id"});
    EXPECT_EQ(keyed.definition->keyFieldIds(), (QStringList{"title", "id"}));
    // The key is split at "#" and its parts fill the key columns in their given order: "Hall" goes
    // to title and "s1" to id. With the columns listed the other way round, the same key would
    // fill them in reverse.
    const DeviceTableRowPtr row = keyed.model->table.findOrCreateRow(QStringLiteral("Hall#s1"), true);
    EXPECT_EQ(row->valueByName(QStringLiteral("title")).scalarText(), "Hall");
    EXPECT_EQ(row->valueByName(QStringLiteral("id")).scalarText(), "s1");
    EXPECT_EQ(row->key(), "Hall#s1");
}

TEST(TableTabTest, ResetSortingReturnsToModelOrder)
{
    TableTab tab(QStringLiteral("sections"), {});
    appendSections(tab, {"s2", "s10", "s1"});
    // Until the user sorts, the view shows the model's order.
    EXPECT_EQ(columnTexts(tab.proxy, 0), (QStringList{"s2", "s10", "s1"}));
    QAction* reset = actionNamed(tab.view, QStringLiteral("Reset sorting"));
    ASSERT_NE(reset, nullptr);

    // The ids tell number order from plain text order: by text, s10 would come before s2, but the
    // table must give s1, s2, s10.
    const struct
    {
        Qt::SortOrder order;
        QStringList sorted;
    } cases[] = {{Qt::AscendingOrder, {"s1", "s2", "s10"}}, {Qt::DescendingOrder, {"s10", "s2", "s1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        tab.view->sortByColumn(0, c.order);
        ASSERT_EQ(columnTexts(tab.proxy, 0), c.sorted);
        reset->trigger();
        EXPECT_EQ(columnTexts(tab.proxy, 0), (QStringList{"s2", "s10", "s1"}));
    }
    // A row added after the reset stays where the model puts it.
    tab.model->insertRows(1, 1);
    EXPECT_EQ(columnTexts(tab.proxy, 0), (QStringList{"s2", "", "s10", "s1"}));
}

TEST(TableTabTest, ResetSortingIsTranslated)
{
    TableTab english(QStringLiteral("sections"), {}); // the first tab makes the bundle available
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/WKS_CFG/WKS-ZOD.qm")));
    // The label is fixed while the tab is being built, so the translator is needed only around the
    // second constructor. It is removed before the checks: the Russian tab keeps its text, and
    // later tests are not affected.
    QCoreApplication::installTranslator(&translator);
    TableTab russian(QStringLiteral("sections"), {});
    QCoreApplication::removeTranslator(&translator);
    EXPECT_NE(actionNamed(russian.view, QString::fromUtf8("Сброс сортировки")), nullptr);
    EXPECT_NE(actionNamed(english.view, QStringLiteral("Reset sorting")), nullptr);
}

TEST(TableTabTest, ModelChangesReachSomeDataChanged)
{
    TableTab tab(QStringLiteral("opc_ts"), {});
    QSignalSpy spy(&tab, &TableTab::someDataChanged);
    const struct
    {
        // The cases build on each other and must stay in this order. The insert makes two rows,
        // the edits fill row 0 and then column 2 of row 1, and the removal of row 0 moves the row
        // with "comment" up to row 0.
        const char* what;
        std::function<bool()> change;
    } cases[] = {
        {"insert", [&] { return tab.model->insertRows(0, 2); }},
        {"edit", [&] { return tab.model->setData(tab.model->index(0, 0), QStringLiteral("ns=2;s=A"), Qt::EditRole); }},
        {"edit through the proxy",
         [&] { return tab.proxy->setData(tab.proxy->index(1, 2), QStringLiteral("comment"), Qt::EditRole); }},
        {"remove", [&] { return tab.model->removeRows(0, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spy.clear();
        ASSERT_TRUE(c.change());
        EXPECT_GE(spy.count(), 1);
    }
    // A cell that does not change reports nothing.
    spy.clear();
    // This cell already holds "comment" after the removal above, so the same text is written again
    // and must count as no change.
    tab.model->setData(tab.model->index(0, 2), QStringLiteral("comment"), Qt::EditRole);
    EXPECT_EQ(spy.count(), 0);
}

TEST(TableTabTest, ReadOnlyFromAColumnOn)
{
    // Columns from the given index on become read-only and those before it stay editable. An index
    // past the last column, such as 7 with two columns, changes nothing. A new tab per case keeps
    // one setting from carrying over to the next.
    const struct
    {
        int from;
        QList<bool> editable; // of the two section columns
    } cases[] = {{0, {false, false}}, {1, {true, false}}, {2, {true, true}}, {7, {true, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        TableTab tab(QStringLiteral("sections"), {});
        tab.setReadOnlyFrom(c.from);
        ASSERT_EQ(tab.definition->fields.size(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(tab.definition->fields.at(i).editable, c.editable.at(i)) << i;
    }
}

TEST(TableTabTest, LoadingTheDefinitionAgainKeepsOneSetOfColumns)
{
    TableTab tab(QStringLiteral("ti"), {"plc_device", "plc_name"});
    const int columns = tab.definition->fields.size();
    ASSERT_EQ(columns, 11);
    // The second load has to replace the fields. If it appended them, there would be 22 columns
    // instead of 11.
    tab.loadTableDefinition(QStringLiteral("ti"), {"plc_device", "plc_name"});
    EXPECT_EQ(tab.definition->fields.size(), columns);
    EXPECT_EQ(tab.model->columnCount(), columns);
    EXPECT_EQ(tab.model->table.columnIndex(QStringLiteral("tag_type")), 10);
}

TEST(TableTabTest, ResetModelRevalidates)
{
    TableTab tab(QStringLiteral("ti"), {"plc_device", "plc_name"});
    TreeItemConfig::AddressGroup group;
    group.fields = QStringList{"arm_id"};
    // Rows that share a value in the fields of an address group count as repeats, so the two rows
    // below clash on arm_id although their names differ.
    tab.definition->addressGroups.append(group);
    DeviceTable& table = tab.model->table;
    for (const char* name : {"a", "b"}) {
        const DeviceTableRowPtr row = table.insertRow(-1);
        row->setValueByName(QStringLiteral("plc_name"), ExtQVariant(QString::fromLatin1(name)));
        row->setValueByName(QStringLiteral("arm_id"), ExtQVariant(QStringLiteral("dev@x")));
    }
    // Filling the table directly marks nothing; the marks appear only with resetModel().
    ASSERT_TRUE(tab.model->cellErrors.isEmpty());
    // The window revalidates on someDataChanged: marking must not report a change again.
    QSignalSpy spy(&tab, &TableTab::someDataChanged);
    tab.resetModel();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(tab.model->rowCount(), 2);
    const int column = table.columnIndex(QStringLiteral("arm_id"));
    // Errors are stored by row and then by column as bit flags, and the lowest bit marks a
    // repeated value. value() gives a default for a missing entry, so a cell without errors reads
    // as 0.
    EXPECT_TRUE(tab.model->cellErrors.value(0).value(column) & 1);
    EXPECT_TRUE(tab.model->cellErrors.value(1).value(column) & 1);
}

// Repeats apart from each other and more than two of a kind: the first
// row of each repeated value is marked too, a value seen once is not.
TEST(TableTabTest, ResetModelMarksTheFirstOfEveryRepeatedValue)
{
    TableTab tab(QStringLiteral("ti"), {"plc_device", "plc_name"});
    TreeItemConfig::AddressGroup group;
    group.fields = QStringList{"arm_id"};
    tab.definition->addressGroups.append(group);
    DeviceTable& table = tab.model->table;
    // x stands in rows 0, 3 and 5 and w in rows 2 and 6, so these five are marked; y and z occur
    // once and stay clear. Comparing only neighbouring rows would find none of the repeats.
    const struct
    {
        const char* armId;
        bool marked;
    } rows[] = {{"x", true}, {"y", false}, {"w", true}, {"x", true}, {"z", false}, {"x", true}, {"w", true}};
    int n = 0;
    for (const auto& r : rows) {
        const DeviceTableRowPtr row = table.insertRow(-1);
        row->setValueByName(QStringLiteral("plc_name"), ExtQVariant(QStringLiteral("n%1").arg(n++)));
        row->setValueByName(QStringLiteral("arm_id"), ExtQVariant(QString::fromLatin1(r.armId)));
    }
    tab.resetModel();
    const int column = table.columnIndex(QStringLiteral("arm_id"));
    for (int i = 0; i < int(std::size(rows)); ++i)
        EXPECT_EQ(bool(tab.model->cellErrors.value(i).value(column) & 1), rows[i].marked) << i;
}

TEST(TableTabTest, MissingDefinitionLeavesAnEmptyTable)
{
    // An unknown name still gives a definition object, only one without fields, so the calls below
    // have to cope with zero columns and zero rows.
    TableTab tab(QStringLiteral("no_such_table"), {});
    EXPECT_TRUE(tab.definition->fields.isEmpty());
    EXPECT_EQ(tab.model->columnCount(), 0);
    tab.setReadOnlyFrom(0);
    tab.resetModel();
    EXPECT_EQ(tab.model->rowCount(), 0);
}

} // namespace
