/*
 * Drives a TableFilter by changing the text of its box and reads the effect off the proxy: which
 * columns it searches and which source rows it lets through. DeviceTable builds a device item,
 * loads rows into its master table and offers the resulting model as the proxy's source.
 * passingRows() turns proxy rows back into source row numbers, so the expected lists are indexes
 * into the rows a test supplied. Tables are declared before the proxy, so the source model still
 * exists when the proxy is destroyed.
 */
#include "TableFilter.h"

#include "QelZodStartup.h"

#include <CustomEventsLineEdit.h>
#include <ExtQVariant.h>
#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigField.h>
#include <items/ConfigurationItem.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/DeviceTableModel.h>

#include <QLabel>
#include <QStandardItemModel>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

TreeItemConfigField textField(const QString& id, const QVariant& defaultValue = QVariant())
{
    TreeItemConfigField field;
    field.id = id;
    field.title = id;
    field.type = QStringLiteral("string");
    field.defaultValue = defaultValue;
    field.group = QStringLiteral("main");
    return field;
}

// A device whose master table has the columns given; "addr" is shown only
// while the device parameter "showAddr" is on, and it is off.
class DeviceTable
{
public:
    // Definitions come first, then the item that uses them, then its parameters and its rows. The
    // definitions are linked by the addresses of members, so the object has to stay where it was
    // built.
    DeviceTable(const QStringList& columns, const QList<QStringList>& rows)
    {
        TreeItemConfigField showAddr = textField(QStringLiteral("showAddr"), false);
        showAddr.type = QStringLiteral("checkbox");
        params.appendField(showAddr);
        for (const char* id : {"id", "title", "protocol"})
            device.appendField(textField(QLatin1String(id)));
        device.paramsDefinition = &params;
        for (const QString& id : columns) {
            TreeItemConfigField field = textField(id);
            if (id == QLatin1String("addr"))
                field.useCondition = UseCondition::fromList({QStringLiteral("showAddr"), QStringLiteral("true")}, true);
            table.appendField(field);
        }
        table.tableType = TreeItemConfig::Master;
        device.tables.insert(TreeItemConfig::Master, &table);
        device.tableTypes.insert(TreeItemConfig::Master);

        item = new ConfigurationItem(&top);
        item->setDefinition(&device);
        item->setValue(QStringLiteral("id"), QStringLiteral("dev1"));
        top.appendChild(item);
        // The empty document leaves "showAddr" at its default of false, which hides "addr".
        item->initParams(ExtQVariant());

        ExtQVariant document;
        // Has to be a reference: the columns and rows appended to it must end up in the document
        // that initTables() reads.
        ExtQVariant& section = document[QStringLiteral("table-master")];
        section.setListMembers(QStringLiteral("cols"), QStringLiteral("rows"));
        for (const QString& id : columns)
            section[QStringLiteral("cols")].itemList.append(ExtQVariant(id));
        // Cells carry no names; their order has to be that of "cols", so in kRows the first cell
        // of a row belongs to "addr".
        for (const QStringList& cells : rows) {
            ExtQVariant line;
            line.kind = ExtQVariant::List;
            for (const QString& cell : cells)
                line.itemList.append(ExtQVariant(cell));
            section[QStringLiteral("rows")].itemList.append(line);
        }
        item->initTables(document);
        model = item->tableModel(TreeItemConfig::Master);
    }

    TreeItemConfig params{0, nullptr};
    TreeItemConfig device{TreeItemConfig::KindDevice, nullptr};
    TreeItemConfig table{0, nullptr};
    // Members are destroyed in reverse order, so this one goes before the definitions declared
    // above it.
    ConfigurationItem top;
    ConfigurationItem* item = nullptr;
    DeviceTableModel* model = nullptr;
};

// Source rows the proxy lets through, in source order.
std::vector<int> passingRows(const QSortFilterProxyModel& proxy)
{
    std::vector<int> rows;
    for (int row = 0; row < proxy.rowCount(); ++row)
        rows.push_back(proxy.mapToSource(proxy.index(row, 0)).row());
    // The proxy may show its rows in another order; sorting makes the result independent of that.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// "addr" lies before "name" and is hidden, so table and model columns differ
// by one; "type" is never searched.
const QStringList kColumns{"addr", "name", "type", "comment", "_conf", "device_id"};
const QList<QStringList> kRows{
    {"pump", "Pump_1", "float", "", "", ""},         // 0
    {"", "valve_2", "float", "feeds the PUMP", "", ""}, // 1
    {"", "T_3", "pump", "", "", ""},                 // 2: only unsearched columns
    {"", "T 4", "bool", "", "pump station", ""},     // 3
    {"", "AI_5", "bool", "", "", "pump-dev"},        // 4
    {"", "a pump", "bool", "", "", ""},              // 5
};

class TableFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs on a null
        // model.
        ASSERT_NE(table.model, nullptr);
        proxy.setSourceModel(table.model);
    }

    DeviceTable table{kColumns, kRows};
    CustomSortFilterProxyModel proxy;
};

TEST_F(TableFilterTest, SearchesTheNamedColumnsWhateverTheTyping)
{
    // The hidden column shifts every later one to the left.
    ASSERT_EQ(table.model->visibleColumn(table.model->table.columnIndex(QStringLiteral("name"))), 0);

    struct Case
    {
        const char* text;
        std::vector<int> rows;
    };
    // "pump" finds rows 0 and 5 by name, 1 by comment, 3 by "_conf" and 4 by "device_id"; row 2
    // has it only under "type". Patterns match anywhere in a cell and in either case, so asterisks
    // at the ends change nothing. In "[pe]_" the brackets stand for one character: "p_" in Pump_1,
    // "e_" in valve_2.
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4, 5}},
        {"   ", {0, 1, 2, 3, 4, 5}},
        {"pump", {0, 1, 3, 4, 5}},
        {"PUMP", {0, 1, 3, 4, 5}},
        {"pump*", {0, 1, 3, 4, 5}},
        {"*pump", {0, 1, 3, 4, 5}},
        // Blanks stay in the pattern.
        {" pump", {1, 5}},
        {"*", {0, 1, 2, 3, 4, 5}},
        {"**", {0, 1, 2, 3, 4, 5}},
        {"p*p", {0, 1, 3, 4, 5}},
        {"*p*p*", {0, 1, 3, 4, 5}},
        {"*_1", {0}},
        {"p?mp_", {0}},
        {"[pe]_", {0, 1}},
        // Searched in "name" though the model shows it in the first column:
        // a search by position would look at "type" and find "float" rows.
        {"float", {}},
        {"T 4", {3}},
        // Never closed: the proxy gets an invalid pattern and shows everything.
        {"[pump", {0, 1, 2, 3, 4, 5}},
    };
    TableFilter filter(true, &proxy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        filter.lineEdit()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(passingRows(proxy), c.rows);
    }
}

TEST_F(TableFilterTest, BlankTextClearsTheColumnsAndPattern)
{
    TableFilter filter(true, &proxy);
    filter.lineEdit()->setText(QStringLiteral("pump"));
    // These are "name", "comment", "_conf" and "device_id". Without this filled state the checks
    // for emptiness below would prove nothing.
    EXPECT_EQ(proxy.filterColumns.size(), 4);
    filter.lineEdit()->setText(QStringLiteral("  "));
    EXPECT_TRUE(proxy.filterColumns.isEmpty());
    EXPECT_TRUE(proxy.filterExpression.isEmpty());
    EXPECT_EQ(proxy.rowCount(), kRows.size());
}

TEST_F(TableFilterTest, EscapeEmptiesTheBoxAndShowsEveryRow)
{
    TableFilter filter(true, &proxy);
    QTest::keyClicks(filter.lineEdit(), QStringLiteral("valve"));
    ASSERT_EQ(passingRows(proxy), std::vector<int>{1});
    // A plain QLineEdit keeps its text on Escape, so the clearing has to come from the filter's
    // own box.
    QTest::keyClick(filter.lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(filter.lineEdit()->text().isEmpty());
    EXPECT_EQ(proxy.rowCount(), kRows.size());
}

TEST(TableFilter, TableWithoutSomeColumnsIsSearchedInThoseItHas)
{
    // No hidden column, no "_conf", no "device_id", no "comment".
    DeviceTable small({QStringLiteral("name"), QStringLiteral("type")},
                      {{QStringLiteral("pump"), QStringLiteral("x")}, {QStringLiteral("fan"), QStringLiteral("pump")}});
    CustomSortFilterProxyModel proxy;
    proxy.setSourceModel(small.model);
    TableFilter filter(false, &proxy);
    filter.lineEdit()->setText(QStringLiteral("pump"));
    // Columns the table lacks must add no entry, not even -1. Row 1 has "pump" only under "type"
    // and stays out.
    EXPECT_EQ(proxy.filterColumns, QSet<int>{0});
    EXPECT_EQ(passingRows(proxy), std::vector<int>{0});
}

TEST(TableFilter, FollowsASourceModelSwappedUnderTheProxy)
{
    DeviceTable first(kColumns, kRows);
    DeviceTable second({QStringLiteral("comment"), QStringLiteral("name")},
                       {{QStringLiteral("pump"), QStringLiteral("x")}, {QStringLiteral("y"), QStringLiteral("pump")}});
    CustomSortFilterProxyModel proxy;
    proxy.setSourceModel(first.model);
    TableFilter filter(true, &proxy);
    filter.lineEdit()->setText(QStringLiteral("pum"));
    proxy.setSourceModel(second.model);
    // The changed text has to make the filter look up its columns again. Those of the first model,
    // {0, 2, 3, 4}, would reach only "comment" here and find row 0 alone; row 1 needs "name" in
    // column 1.
    filter.lineEdit()->setText(QStringLiteral("pump"));
    EXPECT_EQ(proxy.filterColumns, (QSet<int>{0, 1}));
    EXPECT_EQ(passingRows(proxy), (std::vector<int>{0, 1}));
}

TEST(TableFilter, OtherModelsKeepTheirColumnSet)
{
    QStandardItemModel model(3, 2);
    const char* cells[3][2] = {{"pump", "a"}, {"b", "pump"}, {"c", "d"}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column)
            model.setItem(row, column, new QStandardItem(QString::fromLatin1(cells[row][column])));
    }
    CustomSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // For a model that is not a device table, the set chosen here has to survive typing: with
    // column 1 alone, the "pump" in column 0 of row 0 does not count.
    proxy.filterColumns = {1};
    TableFilter filter(true, &proxy);
    filter.lineEdit()->setText(QStringLiteral("pump"));
    EXPECT_EQ(proxy.filterColumns, QSet<int>{1});
    EXPECT_EQ(passingRows(proxy), std::vector<int>{1});
}

TEST(TableFilter, WithoutProxyTypingDoesNothing)
{
    TableFilter filter(true, nullptr);
    filter.lineEdit()->setText(QStringLiteral("pump"));
    // Called directly to take the blank-text path as well, which has to cope with the null proxy
    // too.
    filter.textChanged(QStringLiteral(" "));
    EXPECT_EQ(filter.label()->text(), QStringLiteral("Search:"));
}

TEST(TableFilter, LabelIsRussianWithTheProgramsModule)
{
    registerModules();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/QEL_CFG/QEL-ZOD.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    TableFilter filter(true, nullptr);
    // The label took its text when the filter was built, so the translator can go before the
    // check. Left installed, it could turn texts that other tests expect in English into Russian.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(filter.label()->text(), QStringLiteral("Поиск:"));
}

} // namespace
