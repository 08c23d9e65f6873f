/*
 * Checks how device tables are turned into the documents a controller reads. A test fills a
 * DeviceTable, passes it to exportDeviceTable() or exportTableExtra() of the manager, and
 * readBackRows() sends the result through the project's UBJSON writer and an independent reader.
 * Each row then becomes a compact text in which a value carries its marker, so types, key order
 * and omitted keys are compared together. The first two tests cover that reader itself, since the
 * later ones rely on it.
 */
#include "ListTestHelpers.h"
#include "ShippedManager.h"
#include "UbjsonPeer.h"

#include <definitions/TreeItemConfig.h>
#include <manager/ConfigurationManager.h>
#include <tables/DeviceTable.h>

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using listtest::addRow;
using T = TreeItemConfig;

// Wraps a value together with the hint that chooses its marker. Nothing is converted here: 300
// with the "byte" hint remains 300 until the writer narrows it.
ExtQVariant hinted(const QVariant& value, int hint)
{
    ExtQVariant node(value);
    node.valueHint = hint;
    return node;
}

// The independent reader sees the marker the project's writer chose for
// each hint, the key order, and the long forms from 254 on.
TEST(UbjsonPeerTest, ReadsEveryMarkerTheWriterUses)
{
    ExtQVariant document;
    // Does not fit into one byte, so only the low eight bits are written: 300 - 256 = 44.
    document["byte"] = hinted(300, ubjsonHintForType("byte"));
    document["int16"] = hinted(-2, ubjsonHintForType("int16"));
    document["int"] = hinted("12", ubjsonHintForType("int"));
    document["float"] = hinted(1.5, ubjsonHintForType("float"));
    document["double"] = hinted(2, ubjsonHintForType("double"));
    document["string"] = hinted(7, ubjsonHintForType("string"));
    document["bool"] = hinted(1, ubjsonHintForType("bool"));
    document["plain"] = ExtQVariant("abc");
    document["number"] = ExtQVariant(QStringLiteral("3"));
    document["null"] = ExtQVariant();
    // Two to the power of 60 is beyond the integers a double represents without gaps, which makes
    // the writer use a 64-bit integer where a plain number otherwise becomes D.
    document["wide"] = ExtQVariant(QVariant(qlonglong(1) << 60));
    document["long"] = ExtQVariant(QString(300, QLatin1Char('x')));
    ExtQVariant list;
    for (int i = 0; i < 300; ++i)
        list.append(hinted(i, ubjsonHintForType("int")));
    document["list"] = list;

    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(document, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The keys come back in the order they were added, not sorted; "wide" before "long" would show
    // a sort at once.
    EXPECT_EQ(UbjsonPeer::keys(typed),
              QStringList({"byte", "int16", "int", "float", "double", "string", "bool", "plain", "number", "null",
                           "wide", "long", "list"}));
    const struct
    {
        const char* key;
        const char* text;
    } cases[] = {
        {"byte", "B:44"},   {"int16", "i:-2"},  {"int", "I:12"},   {"float", "d:1.5"}, {"double", "D:2"},
        {"string", "s:7"},  {"bool", "T"},      {"plain", "s:abc"}, {"number", "D:3"}, {"null", "Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UbjsonPeer::text(UbjsonPeer::member(typed, c.key)).toStdString(), c.text) << c.key;
    // Beyond 2^53 a double would lose bits: the writer keeps 64.
    EXPECT_EQ(UbjsonPeer::marker(UbjsonPeer::member(typed, "wide")), "L");
    // Comparing as double is exact here, because a power of two needs only one significant bit.
    EXPECT_EQ(UbjsonPeer::payload(UbjsonPeer::member(typed, "wide")).toDouble(), double(qlonglong(1) << 60));
    const QJsonValue longText = UbjsonPeer::member(typed, "long");
    // 300 characters and 300 elements both lie above the limit of 254, so the upper-case markers S
    // and A are used instead of s and a.
    EXPECT_EQ(UbjsonPeer::marker(longText), "S");
    EXPECT_EQ(UbjsonPeer::payload(longText).toString().size(), 300);
    const QJsonValue longList = UbjsonPeer::member(typed, "list");
    EXPECT_EQ(UbjsonPeer::marker(longList), "A");
    ASSERT_EQ(UbjsonPeer::items(longList).size(), 300);
    EXPECT_EQ(UbjsonPeer::text(UbjsonPeer::items(longList).at(299)), "I:299");
}

TEST(UbjsonPeerTest, RefusesATruncatedDocument)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/cut.ubjson";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is passed explicitly because the bytes include zeros, at which a plain C string
    // would end. The literal is split since a hex escape takes in every hex digit that follows,
    // and "\x02a" would be read as one character.
    file.write(QByteArray("o\x02s\x02" "a\0I\0\0", 9));
    file.close();
    QString error;
    // A failed read shows in two ways: the value is undefined, which differs from a null document,
    // and the error text is set.
    EXPECT_TRUE(UbjsonPeer::readFile(path, &error).isUndefined());
    EXPECT_TRUE(error.contains("truncated")) << error.toStdString();
}

// ---- tag tables ---------------------------------------------------------------

int hint(const char* type)
{
    return ubjsonHintForType(QString::fromLatin1(type));
}

// A table with the columns, keyed by "name" when it has one.
std::unique_ptr<DeviceTable> makeTable(const QString& path, const QStringList& columns)
{
    // The column list must not be empty unless it contains "name", since otherwise the first
    // column becomes the key.
    auto table = std::make_unique<DeviceTable>();
    table->setPathAndTitle(path, QString());
    table->setColumns(columns);
    table->setKeyColumns({columns.contains("name") ? QStringLiteral("name") : columns.first()});
    return table;
}

// A table definition whose fields follow the columns; "hex" columns get that format.
std::unique_ptr<TreeItemConfig> definitionFor(const QStringList& columns, int tableKind,
                                              const QStringList& hexColumns = {})
{
    // Each field gets type "string"; the tests that use a definition depend only on its table kind
    // and on the "hex" format.
    auto definition = std::make_unique<TreeItemConfig>();
    definition->tableType = tableKind;
    for (const QString& id : columns) {
        TreeItemConfigField field;
        field.id = id;
        field.type = QStringLiteral("string");
        if (hexColumns.contains(id))
            field.format = QStringLiteral("hex");
        definition->appendField(field);
    }
    return definition;
}

ExtQVariant idList(std::initializer_list<int> ids)
{
    ExtQVariant list;
    // Setting the kind first keeps an empty list a list. Without it idList({}) would remain a null
    // scalar and be written as Z instead of a[], two cases that RowsWithoutIdentifiers tells
    // apart.
    list.setKind(ExtQVariant::List);
    for (int id : ids)
        list.append(ExtQVariant(id));
    return list;
}

// The written rows as the controller reads them: one compact text per row,
// every value with its marker; "null" when the document is null.
QStringList readBackRows(const ExtQVariant& node)
{
    // The checks in here do not stop the test, so a faulty document still returns what could be
    // read and the caller's comparison shows it too. A row text begins with "o{", so the "null"
    // result cannot be confused with a row.
    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(node, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    if (UbjsonPeer::marker(typed) == QLatin1String("Z"))
        return {QStringLiteral("null")};
    EXPECT_TRUE(UbjsonPeer::isArray(typed)) << UbjsonPeer::text(typed).toStdString();
    QStringList rows;
    for (const QJsonValue& row : UbjsonPeer::items(typed))
        rows << UbjsonPeer::text(row);
    return rows;
}

std::string joined(const QStringList& rows)
{
    return rows.join(QLatin1Char('\n')).toStdString();
}

// The manager comes from the base fixture; this class only adds a shorter call with defaults.
class TagTableExport : public ShippedManagerTest
{
protected:
    // The defaults describe the plain case: values written without hints, option 0 for the main
    // rows, no further tables, rows without identifiers skipped and no table definition.
    ExtQVariant exportTable(DeviceTable* table, const QList<int>& hints = {}, quint32 options = 0,
                            const QList<DeviceTable*>& more = {}, bool skipRowsWithoutIds = true,
                            const TreeItemConfig* definition = nullptr)
    {
        return manager->exportDeviceTable(options, table, hints, more, skipRowsWithoutIds, definition);
    }
};

TEST_F(TagTableExport, RepeatedValuesAreLeftOutUntilTheyChange)
{
    auto table = makeTable("/plc/p/i/d%table-master", {"name", "addr", "type", "_ids"});
    addRow(*table, {{"name", "a"}, {"addr", 1}, {"type", "int"}, {"_ids", QVariantList{11}}});
    addRow(*table, {{"name", "b"}, {"addr", 1}, {"type", "int"}, {"_ids", QVariantList{12}}});
    addRow(*table, {{"name", "c"}, {"addr", 2}, {"type", "int"}, {"_ids", QVariantList{13}}});
    // Back to an earlier value: written again, the comparison is with the row before.
    addRow(*table, {{"name", "d"}, {"addr", 1}, {"type", "int"}, {"_ids", QVariantList{14}}});
    // Column 3 is "_ids". The cells are replaced by ExtQVariant list nodes, and the last row gets
    // two identifiers: "_id" takes the first, 14, while "_ids" keeps both.
    table->row(0)->setValue(3, idList({11}));
    table->row(1)->setValue(3, idList({12}));
    table->row(2)->setValue(3, idList({13}));
    table->row(3)->setValue(3, idList({14, 15}));

    // Hints go by column position: name, addr, type. "_ids" has none.
    const QList<int> hints{hint("string"), hint("int16"), hint("string")};
    // Row b repeats addr 1 and type "int" and drops both keys; row c writes only the new addr 2;
    // row d writes addr 1 again because the row before it had 2. "_id" and "_ids" are written in
    // each row and take no part in the comparison.
    EXPECT_EQ(readBackRows(exportTable(table.get(), hints)),
              (QStringList{"o{name=s:a,addr=i:1,type=s:int,_id=I:11,_ids=a[D:11]}",
                           "o{name=s:b,_id=I:12,_ids=a[D:12]}",
                           "o{name=s:c,addr=i:2,_id=I:13,_ids=a[D:13]}",
                           "o{name=s:d,addr=i:1,_id=I:14,_ids=a[D:14,D:15]}"}));
}

TEST_F(TagTableExport, FiltersSelectTheRowsOfTheExportedController)
{
    auto table = makeTable("/plc/p/i/d%table-master", {"_use", "is_reserv", "name", "addr", "_ids"});
    const struct
    {
        bool use;
        bool reserve;
        const char* name;
        int addr;
    } rows[] = {
        {true, false, "main1", 1}, {false, false, "unused", 9}, {true, true, "reserve1", 7},
        {true, false, "main2", 1}, {false, true, "unusedReserve", 7}, {true, true, "reserve2", 8},
    };
    // The address doubles as the identifier, so main1 and main2 share _id 1 and yet both are
    // written: equal identifiers do not merge rows.
    for (const auto& r : rows) {
        const DeviceTableRowPtr row =
            addRow(*table, {{"_use", r.use}, {"is_reserv", r.reserve}, {"name", r.name}, {"addr", r.addr}});
        row->setValue(4, idList({r.addr}));
    }
    // The two zeros keep the hints aligned with the columns: "_use" and "is_reserv" come first and
    // have no type hint, so "is_reserv" is written by its own value as T or F.
    const QList<int> hints{0, 0, hint("string"), hint("int")};
    // Options 0 and 1 select the rows with "is_reserv" false, 2 and 0xFF those with it true; in
    // all four cases "_use" must be true. With 2, reserve1 writes addr 7, unusedReserve is
    // skipped, and reserve2 writes 8 because it differs from 7. The extra form drops "is_reserv"
    // as well and writes addr as D, since it gets no hints.
    const struct
    {
        quint32 options;
        QStringList rows;
        QStringList extra;
    } cases[] = {
        // Rows left out do not count for the comparison: main2 repeats main1's
        // addr. is_reserv is no bookkeeping column: the first row carries it.
        {0,
         {"o{is_reserv=F,name=s:main1,addr=I:1,_id=I:1,_ids=a[D:1]}", "o{name=s:main2,_id=I:1,_ids=a[D:1]}"},
         {"o{name=s:main1,addr=D:1,_ids=a[D:1]}", "o{name=s:main2,addr=D:1,_ids=a[D:1]}"}},
        {1,
         {"o{is_reserv=F,name=s:main1,addr=I:1,_id=I:1,_ids=a[D:1]}", "o{name=s:main2,_id=I:1,_ids=a[D:1]}"},
         {"o{name=s:main1,addr=D:1,_ids=a[D:1]}", "o{name=s:main2,addr=D:1,_ids=a[D:1]}"}},
        {2,
         {"o{is_reserv=T,name=s:reserve1,addr=I:7,_id=I:7,_ids=a[D:7]}",
          "o{name=s:reserve2,addr=I:8,_id=I:8,_ids=a[D:8]}"},
         {"o{name=s:reserve1,addr=D:7,_ids=a[D:7]}", "o{name=s:reserve2,addr=D:8,_ids=a[D:8]}"}},
        {0xFF,
         {"o{is_reserv=T,name=s:reserve1,addr=I:7,_id=I:7,_ids=a[D:7]}",
          "o{name=s:reserve2,addr=I:8,_id=I:8,_ids=a[D:8]}"},
         {"o{name=s:reserve1,addr=D:7,_ids=a[D:7]}", "o{name=s:reserve2,addr=D:8,_ids=a[D:8]}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(readBackRows(exportTable(table.get(), hints, c.options)), c.rows);
        // The dictionary form: every other column, no comparison, no identifier keys.
        EXPECT_EQ(readBackRows(manager->exportTableExtra(c.options, table.get())), c.extra);
    }
}

TEST_F(TagTableExport, EachTableStartsWithAllItsColumns)
{
    const QStringList columns{"name", "addr", "_ids"};
    auto first = makeTable("/plc/p/i/d1%table-master", columns);
    auto second = makeTable("/plc/p/i/d2%table-master", columns);
    auto own = makeTable("/plc/p/i/d3%table-master", columns);
    for (DeviceTable* table : {first.get(), second.get(), own.get()}) {
        addRow(*table, {{"name", "same"}, {"addr", 5}})->setValue(2, idList({1}));
        addRow(*table, {{"name", "same2"}, {"addr", 5}})->setValue(2, idList({2}));
    }
    // The addr is 5 in all rows of all tables. If the comparison ran on from one table to the
    // next, the first row of the second table would lose its addr; instead it starts anew, while
    // the second row within a table does omit it.
    const QStringList perTable{"o{name=s:same,addr=D:5,_id=I:1,_ids=a[D:1]}", "o{name=s:same2,_id=I:2,_ids=a[D:2]}"};
    // The further tables come first, in list order, then the table itself.
    EXPECT_EQ(readBackRows(exportTable(own.get(), {}, 0, {first.get(), second.get()})),
              perTable + perTable + perTable);
    // Without rows in the table itself the further tables still count.
    auto empty = makeTable("/plc/p/i/d4%table-master", columns);
    EXPECT_EQ(readBackRows(exportTable(empty.get(), {}, 0, {first.get()})), perTable);
}

TEST_F(TagTableExport, BookkeepingColumnsAreNeverWritten)
{
    // "_ids" belongs to this list because it is not written as an ordinary column in its place;
    // its content follows at the end of the row as "_id" and "_ids".
    const QStringList bookkeeping{"_ids", "_use", "_conf", "comment", "device_replace_id", "tag_replace_id",
                                  "tag_id", "device_id", "expression", "linear_a", "linear_b"};
    // These columns are written only when the definition says the table is a slave table.
    const QStringList shiftAndArchive{"relative_shift", "relative_shift_db", "db_save_archive",
                                      "db_save_state", "update_shift", "update_shift_db"};
    const QStringList columns = QStringList{"name"} + bookkeeping + shiftAndArchive;
    auto table = makeTable("/plc/p/i/d%table-slave", columns);
    const DeviceTableRowPtr row = table->insertRow(-1);
    // Each cell holds its own column number as text, so a value that lands under the wrong key is
    // noticed. "_ids" and "_use" are then overwritten, because they decide whether the row is
    // exported: it needs an identifier and has to be in use.
    for (int i = 0; i < columns.size(); ++i)
        row->setValue(i, ExtQVariant(QStringLiteral("v%1").arg(i)));
    row->setValue(table->columnIndex("_ids"), idList({3}));
    row->setValue(table->columnIndex("_use"), ExtQVariant(true));

    // "name" is column 0 and the eleven bookkeeping columns follow, so the expected text starts
    // with ",relative_shift=s:v12" and runs on to v17.
    QString shifts;
    for (const QString& id : shiftAndArchive)
        shifts += QStringLiteral(",%1=s:v%2").arg(id).arg(columns.indexOf(id));
    const auto slave = definitionFor(columns, T::Slave);
    const auto master = definitionFor(columns, T::Master);
    const auto softSlave = definitionFor(columns, T::SoftSlave);
    // The table path ends in "table-slave" in all four cases, yet only the first writes the shift
    // columns: the kind in the definition decides, not the path. Without a definition they are
    // left out.
    const struct
    {
        const char* label;
        const TreeItemConfig* definition;
        bool withShifts;
    } cases[] = {
        {"slave table", slave.get(), true},
        {"master table", master.get(), false},
        {"kind 2", softSlave.get(), false},
        {"no definition", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString expected =
            QStringLiteral("o{name=s:v0%1,_id=I:3,_ids=a[D:3]}").arg(c.withShifts ? shifts : QString());
        EXPECT_EQ(readBackRows(exportTable(table.get(), {}, 0, {}, true, c.definition)), QStringList{expected});
    }
}

TEST_F(TagTableExport, HexCellsBecomeSpacedBytePairs)
{
    const QStringList columns{"name", "data", "plain", "_ids"};
    auto table = makeTable("/plc/p/i/d%table-master", columns);
    // Digits are put into upper case and paired from the left. A 0x prefix, spaces and characters
    // that are not hex digits drop out, so "zz0f" gives "0F"; an odd last digit stands alone, as
    // in "AB C". Text in quotes is taken as characters instead: A is 0x41 and B is 0x42. An empty
    // cell stays empty.
    const struct
    {
        const char* cell;
        const char* written;
    } cases[] = {
        {"0x0a0b", "0A 0B"}, {"abc", "AB C"}, {"0X1A2B", "1A 2B"}, {"1 2 3 4", "12 34"},
        {"zz0f", "0F"},      {"\"AB\"", "41 42"}, {"", ""},
    };
    // Makes the names and the identifiers distinct. In C++17, which std::size requires, addRow()
    // is evaluated before the argument of setValue(), so row "n0" gets identifier 0 and the
    // increment shows only in the next row.
    int id = 0;
    for (const auto& c : cases)
        addRow(*table, {{"name", QStringLiteral("n%1").arg(id)}, {"data", c.cell}, {"plain", c.cell}})
            ->setValue(3, idList({id++}));
    const auto definition = definitionFor(columns, T::Master, {"data"});
    const QList<int> hints{hint("string"), hint("string"), hint("string")};
    const QStringList rows = readBackRows(exportTable(table.get(), hints, 0, {}, true, definition.get()));
    // Has to stop the test on a mismatch, because the loop below uses the row number as an index
    // into the cases.
    ASSERT_EQ(rows.size(), int(std::size(cases))) << joined(rows);
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].cell);
        // The comma after the value makes the match cover the whole of it: "AB" alone would not
        // pass for "AB C". The key is present in each row only because neighbouring cases differ;
        // equal neighbours would be left out as repeats.
        EXPECT_TRUE(rows.at(i).contains(QStringLiteral("data=s:%1,").arg(cases[i].written))) << rows.at(i).toStdString();
        // The column the definition does not mark keeps its text.
        EXPECT_TRUE(rows.at(i).contains(QStringLiteral("plain=s:%1,").arg(cases[i].cell))) << rows.at(i).toStdString();
    }
    // Without a definition no column is a hex column.
    EXPECT_TRUE(readBackRows(exportTable(table.get(), hints)).first().contains("data=s:0x0a0b,"));
}

TEST_F(TagTableExport, EveryValueCarriesItsColumnHint)
{
    const QStringList columns{"name", "b", "s16", "i32", "i64", "f", "d", "flag", "text", "beyond", "_ids"};
    auto table = makeTable("/plc/p/i/d%table-master", columns);
    addRow(*table, {{"name", "x"}, {"b", 300}, {"s16", "-2"}, {"i32", "12"}, {"i64", 5}, {"f", 1.5}, {"d", "2"},
                    {"flag", 1}, {"text", 7}, {"beyond", "3"}})
        ->setValue(10, idList({4, 5}));
    // Nine hints for columns 0 to 8, so "beyond" at column 9 has none and its text "3" is written
    // as the number D:3. The hint decides over the stored type: the text "-2" becomes an int16,
    // the number 7 a string and 1 a bool. A value of 5 under the "int64" hint is still written
    // with marker I.
    const QList<int> hints{hint("string"), hint("byte"),  hint("int16"), hint("int"), hint("int64"),
                           hint("float"),  hint("double"), hint("bool"), hint("string")};
    // "_id" takes the hint of "int"; the list of identifiers stays as it is;
    // a column beyond the hints is written by its value.
    EXPECT_EQ(readBackRows(exportTable(table.get(), hints)),
              QStringList{"o{name=s:x,b=B:44,s16=i:-2,i32=I:12,i64=I:5,f=d:1.5,d=D:2,flag=T,text=s:7,beyond=D:3,"
                          "_id=I:4,_ids=a[D:4,D:5]}"});
}

TEST_F(TagTableExport, RowsWithoutIdentifiers)
{
    // Four states of the identifier cell: an empty list, a single number, never set, and a list
    // with one identifier. Only the last counts as having an identifier; the bare number 5 does
    // not.
    auto table = makeTable("/plc/p/i/d%table-soft", {"name", "_ids"});
    addRow(*table, {{"name", "none"}})->setValue(1, idList({}));
    addRow(*table, {{"name", "scalar"}, {"_ids", 5}});
    addRow(*table, {{"name", "empty"}});
    addRow(*table, {{"name", "some"}})->setValue(1, idList({6}));
    // The protocol export leaves them out.
    EXPECT_EQ(readBackRows(exportTable(table.get(), {hint("string")})),
              QStringList{"o{name=s:some,_id=I:6,_ids=a[D:6]}"});
    // The soft-controller export writes them with -1 and the cell as it is.
    EXPECT_EQ(readBackRows(exportTable(table.get(), {hint("string")}, 0, {}, false)),
              (QStringList{"o{name=s:none,_id=D:-1,_ids=a[]}", "o{name=s:scalar,_id=D:-1,_ids=D:5}",
                           "o{name=s:empty,_id=D:-1,_ids=Z}", "o{name=s:some,_id=I:6,_ids=a[D:6]}"}));
}

TEST_F(TagTableExport, WithoutAnIdentifierColumnTheRowResolves)
{
    auto table = makeTable("/plc/p/i/d%table-master", {"name"});
    // Answers only the empty key, so the export must ask for the row as a whole to get anything.
    // For "found" the entries are flattened in order, the list under "a" and then the number under
    // "b", giving 21, 22, 23 with 21 as "_id". For "lost" the result is empty, and the row is
    // skipped like one with an empty identifier cell.
    table->setResolver([](const DeviceTableRow* row, const QString& key) {
        ExtQVariant result;
        if (!key.isEmpty() || row->valueByName("name").scalarText() == QLatin1String("lost"))
            return result;
        result["a"] = idList({21, 22});
        result["b"] = ExtQVariant(23);
        return result;
    });
    addRow(*table, {{"name", "found"}});
    addRow(*table, {{"name", "lost"}});
    EXPECT_EQ(readBackRows(exportTable(table.get(), {hint("string")})),
              QStringList{"o{name=s:found,_id=I:21,_ids=a[D:21,D:22,D:23]}"});
}

TEST_F(TagTableExport, NoExportedRowGivesNull)
{
    auto table = makeTable("/plc/p/i/d%table-master", {"_use", "name", "_ids"});
    // An empty table gives a null document, not an empty array, so a reader of the export has to
    // accept both null and an array.
    EXPECT_EQ(readBackRows(exportTable(table.get())), QStringList{"null"});
    EXPECT_EQ(readBackRows(manager->exportTableExtra(0, table.get())), QStringList{"null"});
    // Neither row qualifies for exportDeviceTable(): the first has an identifier but is not in
    // use, the second is in use but has no identifier.
    addRow(*table, {{"_use", false}, {"name", "off"}})->setValue(2, idList({1}));
    addRow(*table, {{"_use", true}, {"name", "noIds"}});
    EXPECT_EQ(readBackRows(exportTable(table.get())), QStringList{"null"});
    // The returned node is itself a null scalar; the null does not come from the writer turning an
    // empty list into one.
    EXPECT_EQ(exportTable(table.get()).kind, int(ExtQVariant::Scalar));
    // The dictionary form has no identifier rule: the row in use is written.
    EXPECT_EQ(readBackRows(manager->exportTableExtra(0, table.get())), QStringList{"o{name=s:noIds,_ids=Z}"});
    // A missing table is allowed here and gives the same null as a table without rows.
    EXPECT_EQ(readBackRows(manager->exportTableExtra(0, nullptr)), QStringList{"null"});
}

TEST_F(TagTableExport, DictionaryRowsKeepEveryOtherColumnAsStored)
{
    auto table = makeTable("/plc/p/i/d%table-dictionary", {"_use", "is_reserv", "name", "report_id", "comment"});
    // This local variable hides the function of the same name for the rest of the test, so the
    // hint is set by hand.
    ExtQVariant hinted(QStringLiteral("9"));
    hinted.valueHint = hint("int16");
    addRow(*table, {{"_use", true}, {"is_reserv", false}, {"name", "r"}, {"report_id", "rep"}, {"comment", "c"}})
        ->setValue(3, hinted);
    // Repeats the other values of the row above, and they are still written, since this form does
    // not compare rows. "comment" appears as well, although exportDeviceTable() leaves it out. The
    // hint stored in the first row's own cell turns its text "9" into i:9, while "rep" without a
    // hint stays a string.
    addRow(*table, {{"_use", true}, {"is_reserv", false}, {"name", "r"}, {"report_id", "rep"}, {"comment", "c"}});
    EXPECT_EQ(readBackRows(manager->exportTableExtra(0, table.get())),
              (QStringList{"o{name=s:r,report_id=i:9,comment=s:c}", "o{name=s:r,report_id=s:rep,comment=s:c}"}));
}
} // namespace
