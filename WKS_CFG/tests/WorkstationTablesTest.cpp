/*
 * Pins down the tables that createWorkstationTables returns: their keys, columns, editable cells,
 * tool bars, unique-address groups, row keys, defaults and duplicate marks. Small builders
 * assemble Column values, per-table functions join them into lists, and expectedDefinitions pairs
 * each list with its table key. One test walks those lists by position against the definition and
 * the model. The other tests carry short case tables of their own and work on rows through the
 * table, model, proxy and view. The fixture calls createWorkstationTables anew before each test.
 */
#include "TableTab.h"
#include "WorkstationTables.h"

#include <definitions/TreeItemConfig.h>
#include <models/CustomSortFilterProxyModel.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTableRow.h>
#include <views/DeviceTableView.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QToolBar>

#include <memory>
#include <vector>

namespace {

// Decodes the literal as UTF-8 so that the Cyrillic titles survive; a Latin-1 conversion would
// turn each two-byte letter into two characters.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// One column as the definition file must give it; empty texts mean "none".
struct Column
{
    // Must equal the field's id, and the model's table must find it at the same position as in the
    // expected list.
    QString id;
    // Two words are translated before the comparison: select_value is expected as "select" with
    // the selectValue flag set, and an empty type as "string".
    QString type; // the word of the file; empty: no type given
    QString title;
    // Compared as text even for checkbox, bool and int columns, so the expected values are spelled
    // "true" or "37".
    QString defaultText;
    // The limits are texts so that empty can stand for no limit; the check converts them to
    // double.
    QString min;
    QString max;
    QString desc;
    // Read only for select_value columns, where the option titles must match in number and order.
    QStringList options;
    // Only its presence is checked: a text here asks for a filter that is not empty, whatever it
    // contains.
    QString filter;
};

// Sets id, type and title only. The other members stay empty, which the comparison takes as no
// default, limit, description or filter.
Column col(const char* id, const char* type, const char* title)
{
    Column c;
    c.id = u(id);
    c.type = u(type);
    c.title = u(title);
    return c;
}

// Takes the column by value and returns the changed copy, so calls can be nested:
// withDefault(withMax(col(...), "256"), "37") sets both.
Column withDefault(Column c, const char* value)
{
    c.defaultText = u(value);
    return c;
}

Column withMax(Column c, const char* value)
{
    c.max = u(value);
    return c;
}

// Used by plcs and devices directly and by ts, ti and messages through signalHead, so a change
// here shifts the expectation of five tables.
Column useColumn()
{
    return withDefault(col("_use", "checkbox", "Исп."), "true");
}

// The first six columns of ts, ti and messages.
std::vector<Column> signalHead()
{
    return {useColumn(),
            col("arm_id", "string", "ID АРМ"),
            col("plc_device", "string", "Устройство"),
            col("plc_name", "string", "ID PLC"),
            withMax(col("plc_unique", "int", "Unique PLC"), "1000000"),
            col("arm_comment", "string", "Комментарий")};
}

// Gives ten columns for ts and eleven for ti: six from signalHead, four added here, and tag_type
// last for ti alone. The order counts because fields are compared by index.
std::vector<Column> signalColumns(bool ti)
{
    std::vector<Column> columns = signalHead();
    columns.push_back(withMax(col("address104", "int", "Адрес 104"), "1000000"));
    columns.push_back(withMax(col("station104", "int", "Станция 104"), "1000000"));
    columns.push_back(col("db_save_archive", "bool", "Архивирование"));
    columns.push_back(col("rw_mode", "int", "RW"));
    if (ti)
        columns.push_back(col("tag_type", "int", "Тип"));
    return columns;
}

std::vector<Column> plcsColumns()
{
    // There is no builder for desc, so the two columns with a description are prepared as
    // variables and then placed at their positions, second and last.
    Column import = withDefault(col("import", "checkbox", "Импорт QEL"), "true");
    import.desc = u("При обновлении данных из конфигурации QEL-Cfg данные будут запрашиваться только для "
                    "отмеченных контроллеров");
    Column zero = col("export104zero", "bool", "Выгружать 0 теги по 104");
    zero.desc = u("Для отмеченных контроллеров будут выгружены теги с нулевым адресом в 104-ом протоколе");
    return {useColumn(),
            import,
            col("plc", "string", "ID"),
            col("mainIP", "string", "IP основной"),
            col("resvIP", "string", "IP резервный"),
            col("mainIP_alternative", "string", "IP основной доп."),
            col("resvIP_alternative", "string", "IP резервный доп."),
            col("ip_master_for_upload", "string", "IP основной доп для выгрузки."),
            col("ip_reserv_for_upload", "string", "IP резервный доп для выгрузки."),
            col("mainDB", "string", "Настройки основной БД"),
            col("resvDB", "string", "Настройки резервной БД"),
            col("corbaInitPort", "int", "Порт инициализации Corba"),
            withMax(col("messagesPort", "int", "Порт сообщений"), "65536"),
            withMax(col("tagSyncPort", "int", "Порт tag_sync"), "65536"),
            zero};
}

// Six shared columns and ten of its own make sixteen. The archive flag db_save_archive sits in the
// tail here, after the format and category columns, not right behind the addresses as in
// signalColumns.
std::vector<Column> messagesColumns()
{
    std::vector<Column> columns = signalHead();
    const std::vector<Column> tail = {col("message_format_act", "string", "Формат акт."),
                                      col("message_format_deact", "string", "Формат устр."),
                                      col("group_act", "int", "Категория акт."),
                                      col("group_deact", "int", "Категория устр."),
                                      col("db_save_archive", "bool", "Архивирование"),
                                      col("can_deactivated", "bool", "М.б. устранено"),
                                      col("activate_ack", "bool", "Квит. Акт."),
                                      col("deactivate_ack", "bool", "Квит. Устр."),
                                      col("activate_log", "bool", "Журн. Акт."),
                                      col("deactivate_log", "bool", "Журн. Устр.")};
    columns.insert(columns.end(), tail.begin(), tail.end());
    return columns;
}

std::vector<Column> mesDictColumns()
{
    // The empty type stands for a definition that names none.
    Column dict = col("dict_id", "", "Имя словаря");
    dict.desc = u("Только латинские буквы и цифры");
    dict.filter = u("name_hard");
    Column key = withMax(col("key", "int", "Ключ"), "1000000");
    // The only lower limit among the expected columns: key ranges from -1 to 1000000.
    key.min = u("-1");
    return {dict, key, col("value", "string", "Значение/текст")};
}

std::vector<Column> asueColumns()
{
    Column type = col("type", "select_value", "Тип");
    type.options = QStringList{u("beginParam"), u("endParam"), u("diffParam"), u("sumParams")};
    return {type, col("title", "string", "Заголовок"), col("param", "string", "Параметр (ы)")};
}

std::vector<Column> opcColumns()
{
    // The default 37 lies below the maximum 256; NewJournalAndOpcRowsHoldTheDefaults checks that a
    // new row really receives it.
    return {col("opc_address", "string", "OPC address"), col("scada_id", "string", "Scada ID, без OstrelOPCClient."),
            col("comment", "string", "Комментарий"),
            withDefault(withMax(col("type", "int", "type (OPC)"), "256"), "37")};
}

// Builds 33 columns: title, type, three flags, 24 colours (3 kinds x 2 parts x 4 states), three
// hide choices and textfilter. The first five are the ones with defaults, and the test of new rows
// relies on that split.
std::vector<Column> journalColumns()
{
    Column type = withDefault(col("type", "select_value", "Тип"), "short");
    type.options = QStringList{u("short"), u("full")};
    std::vector<Column> columns = {withDefault(col("title", "string", "Имя журнала"), "None"), type};
    const char* const kinds[] = {"Alarm", "Warning", "Info"};
    for (const char* kind : kinds)
        columns.push_back(withDefault(col(kind, "bool", kind), "true"));
    // The letters go into the column id, the state word into the title.
    const struct
    {
        const char* letters;
        const char* state;
    } states[] = {{"A", "Active"}, {"AK", "ActiveACK"}, {"I", "Inactive"}, {"IK", "InactiveACK"}};
    // Kind changes slowest, then part, then state. Index 5 is therefore AlarmAColorText, titled
    // "Alarm(Active) Text Color", index 9 is AlarmAColorBG and index 13 is WarningAColorText.
    // Swapping the loops would break the comparison by index.
    for (const char* kind : kinds) {
        for (const char* part : {"Text", "BG"}) {
            for (const auto& s : states) {
                Column c;
                c.id = QStringLiteral("%1%2Color%3").arg(u(kind), u(s.letters), u(part));
                c.type = QStringLiteral("color");
                c.title = QStringLiteral("%1(%2) %3 Color").arg(u(kind), u(s.state), u(part));
                columns.push_back(c);
            }
        }
    }
    // hide1 to hide3 offer the same six choices and differ only in the number within id and title.
    for (const char* n : {"1", "2", "3"}) {
        Column hide;
        hide.id = QStringLiteral("hide") + u(n);
        hide.type = QStringLiteral("select_value");
        hide.title = u("Скрыть столбец ") + u(n);
        hide.options = QStringList{u("Col_DateTime"), u("Col_SRCDateTime"), u("Col_PLC"),
                                   u("Col_Cell"),     u("Col_Text"),        u("Col_Status")};
        columns.push_back(hide);
    }
    columns.push_back(col("textfilter", "string", "Фильтр по тексту"));
    return columns;
}

// By table key (the mes_dict and mestype definitions under their keys).
std::vector<std::pair<QString, std::vector<Column>>> expectedDefinitions()
{
    // The eleven keys are the same ones that ElevenTablesByKeyChildrenOfTheParent demands. The
    // type "boolean" of the column public is meant literally: types are compared as words, so
    // "bool" would not match.
    return {
        {u("plcs"), plcsColumns()},
        {u("devices"),
         {useColumn(), col("arm_section", "string", "ID секции"), col("plc", "string", "PLC"),
          col("plc_device", "string", "ID устройства"), col("title", "string", "Название"),
          col("plc_template", "string", "Шаблон")}},
        {u("sections"), {col("id", "string", "ID Секции"), col("title", "string", "Название")}},
        {u("ts"), signalColumns(false)},
        {u("ti"), signalColumns(true)},
        {u("messages"), messagesColumns()},
        {u("mess_dict"), mesDictColumns()},
        {u("messtype"),
         {col("arm_id", "string", "ID АРМ"), col("arm_number", "string", "Номер"),
          col("comment_full", "string", "Полное имя"), col("public", "boolean", "Публичное")}},
        {u("asue"), asueColumns()},
        {u("JournalCtrl"), journalColumns()},
        {u("opc_ts"), opcColumns()},
    };
}

// Gives each test its own parent widget and set of tables. The tabs are Qt children of the parent,
// so they are deleted along with it and need no cleanup here.
class WorkstationTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = std::make_unique<QWidget>();
        tables = createWorkstationTables(parent.get());
    }

    // QMap::value returns a null pointer for an unknown key and leaves the map as it is, while
    // operator[] would insert an empty entry.
    TableTab* tab(const QString& key) const { return tables.value(key); }

    // Owner of the tabs; the plain pointers in the map are valid only while this widget lives.
    std::unique_ptr<QWidget> parent;
    QMap<QString, TableTab*> tables;
};

TEST_F(WorkstationTablesTest, ElevenTablesByKeyChildrenOfTheParent)
{
    // QMap returns its keys sorted by character code, so the expected list must be too: the
    // capital J comes before the small letters, and mess_dict before messages because "_" sorts
    // before "a".
    EXPECT_EQ(tables.keys(), (QStringList{"JournalCtrl", "asue", "devices", "mess_dict", "messages", "messtype",
                                          "opc_ts", "plcs", "sections", "ti", "ts"}));
    for (TableTab* t : qAsConst(tables))
        EXPECT_EQ(t->parent(), parent.get());
}

// Goes through each table's definition and model together, column by column. The nested traces
// name the table and the column id in a failure message.
TEST_F(WorkstationTablesTest, EveryDefinitionColumnAsSpecified)
{
    for (const auto& table : expectedDefinitions()) {
        SCOPED_TRACE(table.first.toStdString());
        TableTab* t = tab(table.first);
        ASSERT_NE(t, nullptr);
        const QList<TreeItemConfigField>& fields = t->definition->fields;
        const std::vector<Column>& expected = table.second;
        // A wrong count ends the whole test, since the loop below goes by the number of fields and
        // expected.at would throw on a shorter list.
        ASSERT_EQ(fields.size(), int(expected.size()));
        // The model takes the definition's columns in order.
        ASSERT_EQ(t->model->columnCount(), int(expected.size()));
        for (int i = 0; i < fields.size(); ++i) {
            const TreeItemConfigField& field = fields.at(i);
            const Column& c = expected.at(size_t(i));
            SCOPED_TRACE(c.id.toStdString());
            EXPECT_EQ(field.id, c.id);
            // Also catches a repeated id, because one lookup result cannot equal two positions.
            EXPECT_EQ(t->model->table.columnIndex(c.id), i);
            // Stray ";" after a few closing quotes in JournalCtrl stay out of the titles.
            EXPECT_EQ(field.title, c.title);
            // The title must reach the header the user sees, not only the definition.
            EXPECT_EQ(t->model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), c.title);
            EXPECT_EQ(field.desc, c.desc);
            if (c.type == QLatin1String("select_value")) {
                EXPECT_EQ(field.type, QStringLiteral("select"));
                EXPECT_TRUE(field.options.selectValue);
                // Option titles are collected first so that a mismatch prints both complete lists.
                QStringList titles;
                for (const FieldOption& option : field.options.options)
                    titles.append(option.title);
                EXPECT_EQ(titles, c.options);
            } else {
                EXPECT_EQ(field.type, c.type.isEmpty() ? QStringLiteral("string") : c.type);
                EXPECT_FALSE(field.options.selectValue);
            }
            // No default means a value that is not valid, which is stricter than an empty text: an
            // invalid value and an empty string both convert to "".
            if (c.defaultText.isEmpty())
                EXPECT_FALSE(field.defaultValue.isValid()) << field.defaultValue.toString().toStdString();
            else
                EXPECT_EQ(field.defaultValue.toString(), c.defaultText);
            if (c.min.isEmpty())
                EXPECT_FALSE(field.min.isValid());
            else
                EXPECT_EQ(field.min.toDouble(), c.min.toDouble());
            if (c.max.isEmpty())
                EXPECT_FALSE(field.max.isValid());
            else
                EXPECT_EQ(field.max.toDouble(), c.max.toDouble());
            if (c.filter.isEmpty())
                EXPECT_TRUE(field.filter.isEmpty());
            else
                EXPECT_FALSE(field.filter.isEmpty());
        }
    }
}

// Reads the flags of one row in each table. Either the edit flag or the check flag makes a cell
// count as editable, so checkbox and text columns go through the same test.
TEST_F(WorkstationTablesTest, EditableColumnsFollowTheCatalogue)
{
    const struct
    {
        const char* key;
        // With all false the list is exact: columns outside it must be read-only, so mess_dict
        // with its empty list has no editable cell.
        QStringList editable; // empty list with all true: every column
        bool all;
    } cases[] = {
        {"ti", {"_use", "arm_id"}, false},     {"ts", {"_use", "arm_id"}, false},
        {"messages", {"_use", "arm_id"}, false}, {"devices", {"_use", "arm_section"}, false},
        {"mess_dict", {}, false},                {"plcs", {}, true},
        {"sections", {}, true},                  {"asue", {}, true},
        {"JournalCtrl", {}, true},               {"opc_ts", {}, true},
        {"messtype", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TableTab* t = tab(QLatin1String(c.key));
        ASSERT_NE(t, nullptr);
        // Flags are asked for a real cell, so a row is needed. The count of 1 afterwards also
        // shows that the table started empty.
        t->model->table.insertRow(-1);
        ASSERT_EQ(t->model->rowCount(), 1);
        for (int column = 0; column < t->model->columnCount(); ++column) {
            const QString id = t->definition->fields.at(column).id;
            SCOPED_TRACE(id.toStdString());
            const bool expected = c.all || c.editable.contains(id);
            const Qt::ItemFlags flags = t->model->flags(t->model->index(0, column));
            EXPECT_EQ(bool(flags & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)), expected);
        }
    }
}

// Looks at the tool bar twice: on the new table, and again after a row is current and
// updateActions has run. plcs and messtype are not in the list although their cells are editable:
// changing cells and adding or removing rows are separate permissions.
TEST_F(WorkstationTablesTest, RowToolBarOnlyWhereRowsMayBeEdited)
{
    const QStringList editable = {"sections", "asue", "JournalCtrl", "opc_ts"};
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        TableTab* t = it.value();
        const bool rows = editable.contains(it.key());
        // isHidden tells whether the bar itself was hidden. isVisible would be false for each
        // table, because the parent widget is not shown in the test.
        EXPECT_EQ(t->view->tableToolBar()->isHidden(), !rows);
        EXPECT_EQ(t->proxy->data(QModelIndex(), 258).toBool(), rows);
        // The tool bar holds the insert and remove actions; remove needs a current row.
        t->model->table.insertRow(-1);
        // The row went straight into the table, past the model, so the model is reset before the
        // proxy is asked for its first index.
        t->model->Reset();
        t->view->setCurrentIndex(t->proxy->index(0, 0));
        t->view->updateActions();
        const QList<QAction*> actions = t->view->tableToolBar()->actions();
        // Asserted because at(0) and at(1) below need both actions.
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions.at(0)->isEnabled(), rows);
        EXPECT_EQ(actions.at(1)->isEnabled(), rows);
        // Having a current row must not bring a hidden bar back.
        EXPECT_EQ(t->view->tableToolBar()->isHidden(), !rows);
    }
}

// The same three tables are the ones in which RepeatedArmIdMarksBothRows expects duplicate marks;
// the others must have no address group at all.
TEST_F(WorkstationTablesTest, UniqueArmIdOnlyOnSignalsAndMessages)
{
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QList<TreeItemConfig::AddressGroup>& groups = it.value()->definition->addressGroups;
        if (QStringList{"ti", "ts", "messages"}.contains(it.key())) {
            ASSERT_EQ(groups.size(), 1);
            EXPECT_EQ(groups.first().fields, QStringList{"arm_id"});
        } else {
            EXPECT_TRUE(groups.isEmpty());
        }
    }
}

// The keys of the window's tables and of the project document.
TEST_F(WorkstationTablesTest, RowKeysAreTheKeyCellsJoinedWithHash)
{
    const struct
    {
        const char* key;
        QStringList columns;
    } cases[] = {
        {"ti", {"plc_device", "plc_name"}}, {"ts", {"plc_device", "plc_name"}},
        {"messages", {"plc_device", "plc_name"}}, {"mess_dict", {"dict_id", "key"}},
        {"devices", {"plc_device"}},         {"plcs", {"plc"}},
        {"sections", {"id"}},                {"asue", {"type"}},
        {"JournalCtrl", {"title"}},          {"opc_ts", {"opc_address"}},
        {"messtype", {"arm_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TableTab* t = tab(QLatin1String(c.key));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->definition->keyFieldIds(), c.columns);
        DeviceTable& table = t->model->table;
        // Two key columns give the parts k0 and k1 and the key k0#k1, so for ti plc_device must
        // hold k0 and plc_name k1. A single key column gives plain k0 without a hash.
        QStringList parts;
        for (int i = 0; i < c.columns.size(); ++i)
            parts.append(QStringLiteral("k%1").arg(i));
        const QString key = parts.join(QLatin1Char('#'));
        // The table is still empty, so this call has to create the row and fill its key cells from
        // the parts of the key.
        const DeviceTableRowPtr row = table.findOrCreateRow(key, true);
        ASSERT_TRUE(row);
        for (int i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(row->valueByName(c.columns.at(i)).scalarText(), parts.at(i));
        EXPECT_EQ(row->key(), key);
        // The same key finds the same row.
        EXPECT_EQ(table.findOrCreateRow(key, true), row);
        // The second call above must not have added a twin.
        EXPECT_EQ(table.rowCount(), 1);
    }
}

// New rows as the user adds them (through the model, as the view's insert does).
TEST_F(WorkstationTablesTest, NewJournalAndOpcRowsHoldTheDefaults)
{
    TableTab* journal = tab("JournalCtrl");
    ASSERT_TRUE(journal->model->insertRows(0, 1));
    const DeviceTableRowPtr row = journal->model->table.row(0);
    EXPECT_EQ(row->valueByName("title").scalarText(), "None");
    EXPECT_EQ(row->valueByName("type").scalarText(), "short");
    for (const char* flag : {"Alarm", "Warning", "Info"})
        EXPECT_TRUE(row->valueByName(QLatin1String(flag)).scalar.toBool()) << flag;
    // Columns 0 to 4 are title, type and the three flags checked above. From 5 on come colours,
    // hide choices and the text filter, which have no default and must stay empty.
    for (int column = 5; column < journal->definition->fields.size(); ++column) {
        SCOPED_TRACE(journal->definition->fields.at(column).id.toStdString());
        EXPECT_TRUE(row->value(column).scalarText().isEmpty());
    }

    TableTab* opc = tab("opc_ts");
    ASSERT_TRUE(opc->model->insertRows(0, 1));
    const DeviceTableRowPtr opcRow = opc->model->table.row(0);
    // The definition check compares this default as text; here the cell must give the number.
    EXPECT_EQ(opcRow->valueByName("type").scalar.toInt(), 37);
    EXPECT_TRUE(opcRow->valueByName("opc_address").scalarText().isEmpty());
}

TEST_F(WorkstationTablesTest, RepeatedArmIdMarksBothRows)
{
    const QString tip = QStringLiteral("Value already used.");
    for (const char* key : {"ti", "ts", "messages"}) {
        SCOPED_TRACE(key);
        TableTab* t = tab(QLatin1String(key));
        DeviceTable& table = t->model->table;
        // Rows 0 and 2 share dev_a@s1 and both get the mark, not just the later one. The two empty
        // ids are equal as well but do not count as repeated.
        const char* const armIds[] = {"dev_a@s1", "dev_a@s2", "dev_a@s1", "", ""};
        for (const char* armId : armIds) {
            const DeviceTableRowPtr row = table.insertRow(-1);
            row->setValueByName(QStringLiteral("arm_id"), ExtQVariant(QString::fromLatin1(armId)));
        }
        // The rows were added behind the model, so it is reset first; revalidate then works out
        // the marks.
        t->model->Reset();
        t->revalidate();
        const int column = table.columnIndex(QStringLiteral("arm_id"));
        const bool marked[] = {true, false, true, false, false};
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(r);
            // Only the lowest bit is tested, so other error bits in the cell would not matter.
            EXPECT_EQ(bool(t->model->cellErrors.value(r).value(column) & 1), marked[r]);
            const QString shown = t->model->index(r, column).data(Qt::ToolTipRole).toString();
            // Tested with contains, so the tool tip may hold further text besides the message.
            EXPECT_EQ(shown.contains(tip), marked[r]) << shown.toStdString();
        }
        // Mended: the marks go with the next revalidation.
        table.row(2)->setValueByName(QStringLiteral("arm_id"), ExtQVariant(QStringLiteral("dev_a@s3")));
        t->revalidate();
        // The whole container must be empty: row 0 loses its mark although only row 2 was changed.
        EXPECT_TRUE(t->model->cellErrors.isEmpty());
    }
}

} // namespace
