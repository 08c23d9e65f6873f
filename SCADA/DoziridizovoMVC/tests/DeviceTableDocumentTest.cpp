/*
 * Checks how a DeviceTable is read from and written to its document form, in the cols/rows, keyed
 * and indexed layouts. Short YAML texts become nodes through yamlNode, go into importFromVariant
 * and are judged by stored texts, keys, signals or exported bytes. Two fast paths are held against
 * slower references: the reading of many rows against readEntryByEntry, which writes one entry at
 * a time, and writeYamlRows against exportToVariant followed by the YAML writer. A change to what
 * a cell may hold has to keep both pairs equal.
 */
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include "definitions/TreeItemConfig.h"

#include <YamlMemberWriter.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

namespace {

// Goes through a file because the node is loaded by path. The temporary directory removes itself
// on return, so the node has to be read completely by then.
ExtQVariant yamlNode(const char* text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.yaml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the buffered text; without it the load below could see an empty or partial
    // file.
    file.close();
    ExtQVariant node;
    EXPECT_TRUE(node.load(path, ExtQVariant::Yaml));
    return node;
}

// Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a function that
// returns one. A file that fails to open gives empty bytes and a recorded failure.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The order of the columns matters: the export lists them in table order, and the result is
// compared byte for byte with a fixture.
std::unique_ptr<DeviceTable> namedTable()
{
    return makeTable({"name", "Type", "n", "comment"}, {"name"}, {"name"});
}

// The parameter is the name of the fixture file to read.
class DocumentLayouts : public ::testing::TestWithParam<const char*>
{
};

} // namespace

// Every reader layout of the same table reads back to the one written form.
TEST_P(DocumentLayouts, RoundTripToTheWrittenForm)
{
    auto table = namedTable();
    table->importFromVariant(loadFixture(GetParam()));
    EXPECT_EQ(tableKeys(*table), (QStringList{"a", "b"}));
    // Rows are found again by their name, so a second read updates a and b and adds none.
    table->importFromVariant(loadFixture(GetParam())); // again: nothing new
    EXPECT_EQ(table->rowCount(), 2);

    QTemporaryDir dir;
    const QString out = dir.filePath("table.yaml");
    ASSERT_TRUE(table->exportToVariant().save(out, ExtQVariant::Yaml));
    EXPECT_EQ(fileBytes(out), fileBytes(fixturePath("device_table_cols.yaml")));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DocumentLayouts,
                         ::testing::Values("device_table_cols.yaml", "device_table_keyed.yaml",
                                           "device_table_indexed.yaml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Cuts the layout out of the file name: device_table_keyed.yaml gives
                             // keyed.yaml after the second underscore and then keyed. The dot has
                             // to go because gtest allows only letters, digits and underscores in
                             // these names.
                             return QString(info.param).section('_', 2).section('.', 0, 0).toStdString();
                         });

TEST(DeviceTableDocument, EmptyTableAndColumnChoice)
{
    auto table = makeTable({"name", "Type"}, {"name"});
    const ExtQVariant empty = table->exportToVariant();
    EXPECT_EQ(empty.keys(), (QStringList{"cols", "rows"}));
    // An empty table still writes rows as a list, so the result keeps the shape of a document and
    // can be read back.
    EXPECT_EQ(empty.value("rows").kind, int(ExtQVariant::List));
    EXPECT_EQ(empty.value("rows").itemList.size(), 0);
    EXPECT_EQ(empty.value("cols").toStringList(), (QStringList{"name", "Type"}));
    table->importFromVariant(empty);
    EXPECT_EQ(table->rowCount(), 0);

    addRow(*table, cell("name", "a"), cell("Type", 3));
    // The types go with the columns by position: int16 belongs to Type, and missing has no type at
    // all.
    const ExtQVariant typed = table->exportToVariant({"Type", "missing"}, {"int16"});
    const ExtQVariant& line = typed.value("rows").itemList.at(0);
    ASSERT_EQ(line.itemList.size(), 2);
    EXPECT_EQ(line.itemList.at(0).valueHint, ubjsonHintForType("int16"));
    EXPECT_EQ(line.itemList.at(0).scalar.toInt(), 3);
    // A column the table lacks still gets an empty item, which keeps the items of a row in line
    // with the requested columns.
    EXPECT_TRUE(line.itemList.at(1).isEmpty());
}

TEST(DeviceTableDocument, InheritedCellsAreNotWritten)
{
    auto owner = makeTable({"name", "comment"}, {"name"}, {"name"});
    auto dependant = makeTable({"name", "comment"}, {"name"}, {"name"});
    // The link makes the owner's row appear in the dependant, where its comment can be read
    // without being stored.
    owner->addDependent(TableLink{dependant.get()}, false);
    addRow(*owner, cell("name", "a"), cell("comment", "from owner"));
    ASSERT_EQ(dependant->row(0)->variantByName("comment").toString(), QString("from owner"));
    const ExtQVariant doc = dependant->exportToVariant();
    // Item 1 is the comment. Were the inherited text written here, reading the document back would
    // turn it into the dependant's own value.
    EXPECT_TRUE(doc.value("rows").itemList.at(0).itemList.at(1).isEmpty());
}

namespace {

struct ReadCase
{
    const char* name;
    const char* before;   // document read first ("" none)
    const char* document; // then this one
    // The texts expected in the two columns, one per row in table order, with an empty string for
    // an empty cell.
    QStringList names;
    QStringList ns;
};

class DocumentReading : public ::testing::TestWithParam<ReadCase>
{
};

} // namespace

TEST_P(DocumentReading, MergesIntoRows)
{
    const ReadCase& c = GetParam();
    auto table = makeTable({"name", "n"}, {"name"}, {"name"});
    // Tests the first character, so an empty string skips the first read and the case starts from
    // an empty table.
    if (*c.before)
        table->importFromVariant(yamlNode(c.before));
    table->importFromVariant(yamlNode(c.document));
    EXPECT_EQ(storedTexts(*table, "name"), c.names);
    EXPECT_EQ(storedTexts(*table, "n"), c.ns);
    expectIndexesWhole(*table);
}

// The cols form touches the listed columns and keeps the rest, while the keyed form empties
// columns an entry leaves out. Keys compare as texts and later entries win: the row with text 12
// goes from 1 to 2 to 4, and true makes a row of its own. Rows with empty keys are not added again
// by a second read. A colsRowsIndexed that is no map still takes precedence, so the colsRows
// beside it is not read.
const ReadCase readCases[] = {
    {"UnknownColumnIgnored", "", "cols: [name, x]\nrows:\n  - [a, 1]\n", {"a"}, {""}},
    {"ItemsBeyondColsIgnored", "", "cols: [name]\nrows:\n  - [a, extra]\n", {"a"}, {""}},
    {"MissingCellStaysEmpty", "", "cols: [name, n]\nrows:\n  - [a, 1]\n  - [b]\n", {"a", "b"}, {"1", ""}},
    {"ColumnListKeepsOtherCells", "cols: [name, n]\nrows:\n  - [a, 1]\n", "cols: [name]\nrows:\n  - [a]\n",
     {"a"}, {"1"}},
    {"KeyedEmptiesMissingColumns", "cols: [name, n]\nrows:\n  - [a, 1]\n", "colsRows:\n  - name: a\n",
     {"a"}, {""}},
    {"IndexedRows", "", "colsRowsIndexed:\n  a:\n    n: 1\n  b: {}\n", {"a", "b"}, {"1", ""}},
    {"IndexedNotAMap", "", "colsRowsIndexed: [1, 2]\ncolsRows:\n  - name: a\n", {}, {}},
    {"EqualKeysEndInOneRow", "", "cols: [name, n]\nrows:\n  - [a, 1]\n  - [a, 2]\n", {"a"}, {"2"}},
    {"EmptyKeysReadTwice", "cols: [name, n]\nrows:\n  - [\"\", 1]\n  - [\"\", 2]\n",
     "cols: [name, n]\nrows:\n  - [\"\", 1]\n  - [\"\", 2]\n", {"", ""}, {"1", "2"}},
    {"NotAMap", "cols: [name, n]\nrows:\n  - [a, 1]\n", "- 1\n- 2\n", {"a"}, {"1"}},
    {"NumberKeysMatchAsTexts", "cols: [name, n]\nrows:\n  - [\"12\", 1]\n",
     "cols: [name, n]\nrows:\n  - [12, 2]\n  - [true, 3]\n  - [12, 4]\n", {"12", "true"}, {"4", "3"}},
};

// The case name becomes part of the test name, so it has to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, DocumentReading, ::testing::ValuesIn(readCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(DeviceTableDocument, TablesKeyedByIdReadTwiceKeepTheirRows)
{
    const ExtQVariant doc = yamlNode("cols: [name, n]\nrows:\n  - [a, 1]\n  - [b, 2]\n");
    const ExtQVariant keyed = yamlNode("colsRows:\n  - name: a\n    n: 3\n");
    // The documents carry no #ID, so the rows must be found again through name, both with an empty
    // path and with a real one.
    for (const char* path : {"", "/plc1/dev%table-master"}) {
        auto table = makeTable({"name", "n"}, {"#ID", "name"}, {"name"}, path);
        table->importFromVariant(doc);
        table->importFromVariant(doc);
        // The keyed document names a alone: its n goes from 1 to 3, while b, which is not
        // mentioned, keeps its 2.
        table->importFromVariant(keyed);
        EXPECT_EQ(storedTexts(*table, "name"), (QStringList{"a", "b"})) << path;
        EXPECT_EQ(storedTexts(*table, "n"), (QStringList{"3", "2"})) << path;
    }
}

TEST(DeviceTableDocument, CallerDocumentUntouched)
{
    const ExtQVariant doc = yamlNode("colsRowsIndexed:\n  a:\n    n: 1\n");
    // Taken before the read, so that a reader rearranging the indexed layout in place would show
    // up as a difference or as an extra key.
    const ExtQVariant copy = doc;
    auto table = makeTable({"name", "n"}, {"name"}, {"name"});
    table->importFromVariant(doc);
    EXPECT_TRUE(sameNodeContent(doc, copy));
    EXPECT_EQ(doc.keys(), QStringList{"colsRowsIndexed"});
}

TEST(DeviceTableDocument, MigrationRewritesStoredValues)
{
    TreeItemConfig definition;
    TreeItemConfigField name;
    name.id = "name";
    TreeItemConfigField state;
    state.id = "state";
    // A stored old is to become new; other is not listed and stays.
    state.options.migrate.insert("old", "new");
    definition.fields = {name, state};

    auto table = makeTable({"name", "state"}, {"name"}, {"name"});
    // This row does not occur in the document, yet its state is rewritten too: the migration
    // covers the stored rows, not just those being read.
    addRow(*table, cell("name", "untouched"), cell("state", "old"));
    QObject modelStandIn;
    table->model = &modelStandIn;
    // Starts listening after the row above was added, so that row does not count among the
    // changes.
    TableSignals signalLog(*table);
    table->importFromVariant(yamlNode("cols: [name, state]\nrows:\n  - [a, old]\n  - [b, other]\n"), &definition);
    EXPECT_EQ(storedTexts(*table, "state"), (QStringList{"new", "new", "other"}));
    // One change per document entry; the migration itself signals nothing.
    EXPECT_EQ(signalLog.changes.size(), 2);
}

namespace {

// The table the reading tests below fill: defaults in two primary columns.
std::unique_ptr<DeviceTable> defaultedTable(QObject* model)
{
    auto table = makeTable({"name", "Type", "n", "list", "comment"}, {"name"}, {"name", "n", "comment"});
    // One default per column, by position: t for Type, 5 for n and c for comment. Type is not a
    // primary column, the other two are. Documents below repeat these values, for instance [5, c],
    // to cover writes that equal the default.
    table->defaultValues = {QVariant(), QVariant("t"), QVariant(5), QVariant(), QVariant("c")};
    // The table does not own this object; the callers declare it before their tables so that it is
    // destroyed after them.
    table->model = model;
    return table;
}

// What reading the cols/rows document gives when each entry is written as
// one setValues on the row its key names (a new row for an unknown or empty
// key), the entries' items by the document's columns.
void readEntryByEntry(DeviceTable& table, const ExtQVariant& document)
{
    QStringList cols;
    for (const ExtQVariant& item : document.value(QStringLiteral("cols")).itemList)
        cols.append(item.scalar.toString());
    for (const ExtQVariant& entry : document.value(QStringLiteral("rows")).itemList) {
        const int keyAt = cols.indexOf(QStringLiteral("name"));
        // An entry too short to reach the name column, or a document without one, gives an empty
        // key.
        const QString key = keyAt >= 0 && keyAt < entry.itemList.size() ? entry.itemList.at(keyAt).scalar.toString()
                                                                        : QString();
        // An empty key matches no row, so each such entry gets a new one, as the two entries with
        // empty names in LengthsVary do.
        DeviceTableRow* found = key.isEmpty() ? nullptr : table.findRow(key, false);
        const DeviceTableRowPtr row = found ? table.rowPtr(found) : table.insertRow(-1);
        QMap<int, ExtQVariant> values;
        for (int i = 0; i < entry.itemList.size() && i < cols.size(); ++i) {
            const int column = table.columnIndex(cols.at(i));
            // Skips ids the table does not know and takes the first of repeated ones: with cols
            // [name, n, n, comment] the entry [a, 1, 2, x] stores 1 in n.
            if (column >= 0 && cols.indexOf(cols.at(i)) == i)
                values.insert(column, entry.itemList.at(i));
        }
        // One call for the whole entry, so that its columns are reported together in one change,
        // which is what the reader is compared with.
        row->setValues(values);
    }
}

} // namespace

// A document's rows land as entry-by-entry writes would leave them (cells,
// keys, key index, one row-change signal per changed entry with its columns),
// and the rows it adds are announced by one row-count signal.
TEST(DeviceTableDocument, ReadRowsMatchEntryByEntryWritesWithOneRowCountSignal)
{
    struct Case
    {
        const char* name;
        const char* before;
        const char* document;
        int rowCounts; // signals of reading document
    };
    // The last number follows from whether rows are added, not from how many. LengthsVary adds
    // seven rows, two of them with empty keys, and expects one signal; ExistingRowsOnly and NoRows
    // add none and expect 0.
    const Case cases[] = {
        {"ColumnsOutOfOrder", "",
         "cols: [comment, n, name, x, Type, list]\nrows:\n  - [k, 1, a, u, T, [1, 2]]\n"
         "  - [k2, 2, b, u, T2, {m: 1}]\n  - [~, ~, c, ~, ~, ~]\n  - [k3, 3, a, u, T3, [3]]\n",
         1},
        {"LengthsVary", "",
         "cols: [name, n, Type, comment]\nrows:\n  - [a]\n  - [b, 7]\n  - [c, 8, T]\n  - [d, 5, t, c]\n"
         "  - [e, 9]\n  - [\"\", 1]\n  - [\"\", 2]\n",
         1},
        {"RepeatedIdCountsOnce", "", "cols: [name, n, n, comment]\nrows:\n  - [a, 1, 2, x]\n  - [a, 3, 4, y]\n", 1},
        {"ExistingRowsOnly", "cols: [name, n]\nrows:\n  - [a, 1]\n  - [b, 2]\n",
         "cols: [name, n, comment]\nrows:\n  - [b, 5, z]\n  - [a, 1]\n", 0},
        {"ExistingAndNew", "cols: [name, n]\nrows:\n  - [a, 1]\n",
         "cols: [name, n]\nrows:\n  - [b, 2]\n  - [a, 6]\n  - [c, 5]\n", 1},
        {"NoRows", "", "cols: [name, n]\nrows: []\n", 0},
        {"DefaultsOnly", "", "cols: [n, comment]\nrows:\n  - [5, c]\n  - [5]\n  - [~, c]\n", 1},
        {"KeysOfNumbersAndFlags", "",
         "cols: [n, name]\nrows:\n  - [1, 12]\n  - [2, true]\n  - [3, 12]\n  - [4, b]\n  - [5, 1.5]\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before both tables, which keep a pointer to it.
        QObject model;
        auto read = defaultedTable(&model);
        auto reference = defaultedTable(&model);
        // Brings both tables to the same starting state by their own ways. The signal logs are
        // attached afterwards, so this preparation is not counted.
        if (*c.before) {
            read->importFromVariant(yamlNode(c.before));
            readEntryByEntry(*reference, yamlNode(c.before));
        }
        TableSignals readSignals(*read);
        TableSignals referenceSignals(*reference);
        const ExtQVariant document = yamlNode(c.document);
        read->importFromVariant(document);
        readEntryByEntry(*reference, document);

        // Compared with the case and not with the reference, which inserts its rows one by one.
        EXPECT_EQ(readSignals.rowCounts, c.rowCounts);
        EXPECT_EQ(readSignals.changes, referenceSignals.changes);
        // Has to stop the test on a mismatch, because the loops below use one table's positions on
        // both.
        ASSERT_EQ(read->rowCount(), reference->rowCount());
        EXPECT_EQ(tableKeys(*read), tableKeys(*reference));
        for (int position = 0; position < read->rowCount(); ++position) {
            const DeviceTableRow& got = *read->row(position);
            const DeviceTableRow& want = *reference->row(position);
            ASSERT_EQ(got.cells.size(), want.cells.size());
            for (size_t column = 0; column < got.cells.size(); ++column) {
                EXPECT_TRUE(sameNodeContent(got.cells[column], want.cells[column]))
                    << "row " << position << " column " << column;
                // Equal content is not enough: a cell kept as a bare scalar in one table must not
                // be kept as a node in the other.
                EXPECT_EQ(got.cells.holdsScalar(column), want.cells.holdsScalar(column));
                EXPECT_EQ(got.cells[column].valueHint, want.cells[column].valueHint);
            }
        }
        expectIndexesWhole(*read);
        // Read again: nothing new, nothing announced as added.
        readSignals.clear();
        // The reference is not read a second time, because readEntryByEntry would add new rows for
        // the empty keys. The reader must reuse its own, so the old reference still gives the
        // right count.
        read->importFromVariant(document);
        EXPECT_EQ(read->rowCount(), reference->rowCount());
        EXPECT_EQ(readSignals.rowCounts, 0);
    }
}

TEST(DeviceTableDocument, ColumnsTakenFromTheDocumentWhenTheTableHasNone)
{
    TreeItemConfig definition;
    DeviceTable table;
    // The key is named before the table has any column; it has to take effect once the document
    // has brought the name column.
    table.setKeyColumns({"name"});
    table.importFromVariant(yamlNode("cols: [name, n]\nrows:\n  - [a, 1]\n"), &definition);
    EXPECT_EQ(table.columnIds(), (QStringList{"name", "n"}));
    EXPECT_EQ(tableKeys(table), QStringList{"a"});
}

namespace {

// The rows as the document form and the YAML writer give them, item by item.
QByteArray documentRows(const DeviceTable& table, const QStringList& columns, int indent)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const ExtQVariant document = table.exportToVariant(columns);
    for (const ExtQVariant& line : document.value(QStringLiteral("rows")).itemList)
        EXPECT_TRUE(writeYamlItem(&buffer, line, indent));
    return buffer.data();
}

QByteArray directRows(const DeviceTable& table, const QStringList& columns, int indent)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The direct writer takes column positions, so an empty list has to be replaced by the table's
    // own ids here, as exportToVariant does by itself.
    const QList<int> indexes = table.columnIndexes(columns.isEmpty() ? table.columnIds() : columns);
    EXPECT_TRUE(table.writeYamlRows(&buffer, indexes, table.storedColumns(indexes), indent));
    return buffer.data();
}

void expectSameRows(const DeviceTable& table, const QStringList& columns = QStringList())
{
    // Checks the rows both at the left edge and indented, as the indent also affects nested lists
    // and maps.
    for (int indent : {0, 3}) {
        const QByteArray reference = documentRows(table, columns, indent);
        const QByteArray direct = directRows(table, columns, indent);
        EXPECT_EQ(direct, reference) << "indent " << indent << "\n" << reference.toStdString();
    }
}

// columnHoldsContent, and columnsHoldContent of all columns at once (in
// order, backwards, with repeats and columns the table lacks), against the
// rows' own reading of each column.
void expectContentColumns(const DeviceTable& table)
{
    // The slow answer, read cell by cell: a list or map counts as content whatever it holds, a
    // scalar only if it is valid. A hint on a null scalar does not make it content.
    const auto reading = [&table](int column) {
        bool content = false;
        for (const DeviceTableRowPtr& row : table.rows()) {
            const ExtQVariant cell = row->value(column, true);
            content = content || cell.kind != ExtQVariant::Scalar || cell.scalar.isValid();
        }
        return content;
    };
    QList<int> all;
    for (int column = 0; column < table.columnIds().size(); ++column) {
        EXPECT_EQ(table.columnHoldsContent(column), reading(column)) << table.columnIds().at(column).toStdString();
        all.append(column);
    }
    QList<int> backwards(all.crbegin(), all.crend());
    QList<int> repeated = all + backwards;
    // Adds a column before the first and one past the last. With five columns the request is 0 to
    // 4, 4 to 0, then -1 and 8.
    repeated << -1 << int(all.size()) + 3;
    for (const QList<int>& asked : {all, backwards, repeated}) {
        const QVector<bool> held = table.columnsHoldContent(asked);
        // The answers follow the order of the request, not of the columns, so repeated columns get
        // repeated answers.
        ASSERT_EQ(held.size(), asked.size());
        for (int i = 0; i < asked.size(); ++i)
            EXPECT_EQ(held.at(i), reading(asked.at(i))) << "column " << asked.at(i) << " at " << i;
    }
}

// The kind is set before items are appended, so an empty input still gives a list and not an empty
// scalar.
ExtQVariant listNode(const QVariantList& items)
{
    ExtQVariant list;
    list.setKind(ExtQVariant::List);
    for (const QVariant& item : items)
        list.itemList.append(ExtQVariant(item));
    return list;
}

} // namespace

// The direct row writer gives the bytes of the document form written by the
// YAML writer, whatever the cells hold.
TEST(DeviceTableDocument, DirectRowWriterMatchesTheDocumentForm)
{
    auto table = makeTable({"name", "text", "n", "extra"}, {"name"}, {"name"});
    // A character outside the basic plane, held as two UTF-16 units; the lone halves further down
    // are the broken counterpart.
    const QString surrogates = QString::fromUtf8("\xF0\x9F\x98\x80 smile");
    // Texts that look like numbers, flags or YAML signs, texts around certain lengths, and numbers
    // at their limits. The order counts among the repeated numbers at the end: 0.0 and -0.0
    // compare equal although their signs differ, and NaN does not equal itself, so comparing with
    // the previous row by value alone would not do for reusing its text.
    const QList<QVariant> texts = {
        QVariant(),
        QString(),
        QStringLiteral("plain_word"),
        QStringLiteral("two words"),
        QStringLiteral("a word longer than twenty-four letters"),
        QStringLiteral("quote \" and back\\slash"),
        QStringLiteral("line\nbreak\r\n"),
        QStringLiteral(" padded "),
        QStringLiteral("\t"),
        QString::fromUtf8("Schütz Ω ÄÖ"),
        surrogates,
        QString(QChar(0xD800)) + QStringLiteral("lone"),
        QStringLiteral("lone") + QChar(0xDC00),
        QString(QChar(0xFEFF)) + QStringLiteral("bom"),
        QString(QChar(0x2028)),
        QStringLiteral("true"),
        QStringLiteral("false"),
        QStringLiteral("~"),
        QStringLiteral("null"),
        QStringLiteral("1"),
        QStringLiteral("-1.5"),
        QStringLiteral("1e5"),
        QStringLiteral("0x10"),
        QStringLiteral("inf"),
        QStringLiteral("nan"),
        QStringLiteral("-"),
        QStringLiteral("--1"),
        QStringLiteral("1.2.3"),
        QStringLiteral("_1"),
        QStringLiteral("007"),
        QStringLiteral("1,5"),
        QStringLiteral("# comment"),
        QStringLiteral("0"),
        QStringLiteral("-0"),
        QStringLiteral("-5"),
        QStringLiteral("+5"),
        QStringLiteral("5-"),
        QStringLiteral("123456789012345"),
        QStringLiteral("1234567890123456789012345"),
        QString(400, QLatin1Char('9')),
        QStringLiteral("Infinity"),
        QStringLiteral("NaN"),
        QStringLiteral("n1"),
        QStringLiteral("I"),
        QStringLiteral("_"),
        QStringLiteral("A_b9"),
        QStringLiteral("TRUE"),
        QStringLiteral("fifteen_letter_"),
        QStringLiteral("sixteen_letters_"),
        QStringLiteral("a_name_of_24_word_letter"),
        QStringLiteral("a_name_of_25_word_letters"),
        QString::fromUtf8("s\xC3\xA9"),
        QStringLiteral("a: b"),
        QStringLiteral("[x]"),
        // Printable ASCII around the quoted-as-it-is rule.
        QStringLiteral("/plc1/dev%table-master"),
        QStringLiteral("~x"),
        QStringLiteral("x~"),
        QStringLiteral("~~"),
        QStringLiteral(" "),
        QStringLiteral("a b"),
        QStringLiteral("a  b "),
        QStringLiteral("+"),
        QStringLiteral("."),
        QStringLiteral("-.5"),
        QStringLiteral("1.5e+3"),
        QStringLiteral("a.b-c+d_e"),
        QStringLiteral("it's {x}: #1, @2 & *3 | >4 ! %5 `6` ?"),
        QStringLiteral("tab\tafter"),
        QStringLiteral("del\x7F"),
        QString(30, QLatin1Char('/')),
        QStringLiteral("/plc1/proto/i1/dev1%table\"master"),
        QStringLiteral("/plc1/pr\\to"),
        QStringLiteral("/abcdefghijklmno") + QChar(0x8000),
        QStringLiteral("/abcdefghijklmn\x7F"),
        QStringLiteral("/abcdefghijklmnop\x1F"),
        QStringLiteral("/abcdefg hijklmnopq r"),
        QStringLiteral("/abcdefghijklmnopqrstuvwxyz0123456789"),
        QStringLiteral("abcdefghijklmnopqrstuvwxy"),
        QVariant(true),
        QVariant(false),
        QVariant(0),
        QVariant(-42),
        QVariant(std::numeric_limits<int>::min()),
        QVariant(std::numeric_limits<int>::max()),
        QVariant(qint64(1) << 40),
        QVariant(4000000000u),
        QVariant(quint64(1) << 63),
        QVariant(1.5),
        QVariant(-0.0),
        QVariant(1e300),
        QVariant(std::numeric_limits<double>::quiet_NaN()),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(1.0f / 3.0f),
        // Repeats from row to row.
        QVariant(1.5),
        QVariant(1.5),
        QVariant(0.0),
        QVariant(-0.0),
        QVariant(-0.0),
        QVariant(std::numeric_limits<double>::quiet_NaN()),
        QVariant(std::numeric_limits<double>::quiet_NaN()),
        QVariant(0.1),
        QVariant(0.1),
    };
    int n = 0;
    for (const QVariant& text : texts) {
        // Gives each row its own key, r0, r1 and so on, so equal values still end up in separate
        // rows.
        const QString name = QStringLiteral("r%1").arg(n++);
        addRow(*table, cell("name", ExtQVariant(name)), cell("text", ExtQVariant(text)),
               cell("n", ExtQVariant(text)));
    }
    // Cells held as nodes: hinted scalars, an empty node, lists and maps.
    ExtQVariant hinted(QStringLiteral("hinted"));
    hinted.valueHint = 3;
    addRow(*table, cell("name", ExtQVariant(QStringLiteral("h"))), cell("text", hinted));
    ExtQVariant nullHinted;
    // A null that carries a hint: there is no value to write, yet the cell is more than an empty
    // scalar.
    nullHinted.valueHint = 2;
    addRow(*table, cell("name", ExtQVariant(QStringLiteral("nh"))), cell("text", nullHinted));
    addRow(*table, cell("name", ExtQVariant(QStringLiteral("list"))),
           cell("extra", listNode({1, QStringLiteral("two words"), QVariant()})));
    ExtQVariant map;
    map[QStringLiteral("k")] = ExtQVariant(QStringLiteral("v"));
    addRow(*table, cell("name", ExtQVariant(QStringLiteral("map"))), cell("extra", map));
    ExtQVariant nested = listNode({1});
    nested.itemList.append(listNode({2, 3}));
    addRow(*table, cell("name", ExtQVariant(QStringLiteral("nested"))), cell("extra", nested));
    // A plain row after the nodes shows that nothing from writing a list or map carries over into
    // the next row.
    addRow(*table, cell("name", ExtQVariant(QStringLiteral("after"))), cell("text", ExtQVariant(QStringLiteral("x"))));

    expectSameRows(*table);
    // Asks for the columns out of table order, so a writer that simply walks the stored cells
    // would be caught.
    expectSameRows(*table, {"text", "name"});
    expectSameRows(*table, {"extra"});
    // Mixes a stored column with one the table lacks and with #ID, for which no cell was written.
    expectSameRows(*table, {"n", "missing", "#ID"});
    // Columns the table makes up are read from the row, not from its cells.
    table->setPathAndTitle(QStringLiteral("/plc/dev"), QStringLiteral("Device"));
    // Covers the values stored in n: row r0 now gives r0 made, while its cell keeps the old
    // content for the next computed column.
    table->setComputedColumn(QStringLiteral("n"), [](const DeviceTableRow* row) {
        return ExtQVariant(row->value(0).scalarText() + QStringLiteral(" made"));
    });
    expectSameRows(*table);
    expectSameRows(*table, {"#ID", "n"});
    // A made-up column giving every kind of cell above, texts shared from
    // row to row among them.
    table->setComputedColumn(QStringLiteral("text"), [](const DeviceTableRow* row) {
        // Reads the stored cells directly, because value() would give the computed n. The size is
        // checked first since a row may hold fewer cells than the table has columns.
        const ExtQVariant extra = row->cells.size() > 3 ? qAsConst(row->cells)[3] : ExtQVariant();
        if (extra.kind != ExtQVariant::Scalar || extra.scalar.isValid())
            return extra;
        return row->cells.size() > 2 ? qAsConst(row->cells)[2] : ExtQVariant();
    });
    expectSameRows(*table);
    // Asks for the computed column twice, so its value must come out the same at both places in a
    // row.
    expectSameRows(*table, {"text", "name", "text"});

    // Columns with content: none, a hinted null alone, a list alone, made up.
    auto sparse = makeTable({"name", "empty", "hintedNull", "listed", "made"}, {"name"}, {"name"});
    addRow(*sparse, cell("name", ExtQVariant(QStringLiteral("a"))), cell("hintedNull", nullHinted));
    addRow(*sparse, cell("name", ExtQVariant(QStringLiteral("b"))), cell("listed", listNode({1})));
    expectContentColumns(*sparse);
    // Column 1 was not filled in either row, whereas column 3 holds a list in the second row
    // alone, which is enough.
    EXPECT_FALSE(sparse->columnHoldsContent(1));
    EXPECT_TRUE(sparse->columnHoldsContent(3));
    // No cell of this column was filled; its content comes from the function, so the answer cannot
    // rest on stored cells.
    sparse->setComputedColumn(QStringLiteral("made"), [](const DeviceTableRow*) { return ExtQVariant(1); });
    expectContentColumns(*sparse);
    EXPECT_TRUE(sparse->columnHoldsContent(4));
    expectContentColumns(*table);
}

// Many rows: the writer's buffer goes out in parts, and a table read from
// each fixture writes as its document form does.
TEST(DeviceTableDocument, DirectRowWriterOverLargeAndFixtureTables)
{
    auto table = namedTable();
    for (int i = 0; i < 5000; ++i) {
        // Mixes the contents by position: row 0 gets the quoted non-ASCII type and no n, row 1
        // gets bool and 1. Long and short rows thus meet the ends of the buffer at varying places.
        addRow(*table, cell("name", ExtQVariant(QStringLiteral("row%1").arg(i))),
               cell("Type", ExtQVariant(i % 3 ? QStringLiteral("bool") : QString::fromUtf8("Ä \"q\""))),
               cell("n", ExtQVariant(i % 5 ? QVariant(i) : QVariant())));
    }
    expectSameRows(*table);
    for (const char* fixture : {"device_table_cols.yaml", "device_table_keyed.yaml", "device_table_indexed.yaml"}) {
        // A new table for each fixture, so rows from one layout do not merge with those of the
        // next.
        auto read = namedTable();
        read->importFromVariant(loadFixture(fixture));
        expectSameRows(*read);
    }
}
