#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include "definitions/TreeItemConfig.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

ExtQVariant yamlNode(const char* text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.yaml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ExtQVariant node;
    EXPECT_TRUE(node.load(path, ExtQVariant::Yaml));
    return node;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

std::unique_ptr<DeviceTable> namedTable()
{
    return makeTable({"name", "Type", "n", "comment"}, {"name"}, {"name"});
}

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
                             return QString(info.param).section('_', 2).section('.', 0, 0).toStdString();
                         });

TEST(DeviceTableDocument, EmptyTableAndColumnChoice)
{
    auto table = makeTable({"name", "Type"}, {"name"});
    const ExtQVariant empty = table->exportToVariant();
    EXPECT_EQ(empty.keys(), (QStringList{"cols", "rows"}));
    EXPECT_EQ(empty.value("rows").kind, int(ExtQVariant::List));
    EXPECT_EQ(empty.value("rows").itemList.size(), 0);
    EXPECT_EQ(empty.value("cols").toStringList(), (QStringList{"name", "Type"}));
    table->importFromVariant(empty);
    EXPECT_EQ(table->rowCount(), 0);

    addRow(*table, cell("name", "a"), cell("Type", 3));
    const ExtQVariant typed = table->exportToVariant({"Type", "missing"}, {"int16"});
    const ExtQVariant& line = typed.value("rows").itemList.at(0);
    ASSERT_EQ(line.itemList.size(), 2);
    EXPECT_EQ(line.itemList.at(0).valueHint, ubjsonHintForType("int16"));
    EXPECT_EQ(line.itemList.at(0).scalar.toInt(), 3);
    EXPECT_TRUE(line.itemList.at(1).isEmpty());
}

TEST(DeviceTableDocument, InheritedCellsAreNotWritten)
{
    auto owner = makeTable({"name", "comment"}, {"name"}, {"name"});
    auto dependant = makeTable({"name", "comment"}, {"name"}, {"name"});
    owner->addDependent(TableLink{dependant.get()}, false);
    addRow(*owner, cell("name", "a"), cell("comment", "from owner"));
    ASSERT_EQ(dependant->row(0)->variantByName("comment").toString(), QString("from owner"));
    const ExtQVariant doc = dependant->exportToVariant();
    EXPECT_TRUE(doc.value("rows").itemList.at(0).itemList.at(1).isEmpty());
}

namespace {

struct ReadCase
{
    const char* name;
    const char* before;   // document read first ("" none)
    const char* document; // then this one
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
    if (*c.before)
        table->importFromVariant(yamlNode(c.before));
    table->importFromVariant(yamlNode(c.document));
    EXPECT_EQ(storedTexts(*table, "name"), c.names);
    EXPECT_EQ(storedTexts(*table, "n"), c.ns);
    expectIndexesWhole(*table);
}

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
};

INSTANTIATE_TEST_SUITE_P(Cases, DocumentReading, ::testing::ValuesIn(readCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(DeviceTableDocument, TablesKeyedByIdReadTwiceKeepTheirRows)
{
    const ExtQVariant doc = yamlNode("cols: [name, n]\nrows:\n  - [a, 1]\n  - [b, 2]\n");
    const ExtQVariant keyed = yamlNode("colsRows:\n  - name: a\n    n: 3\n");
    for (const char* path : {"", "/plc1/dev%table-master"}) {
        auto table = makeTable({"name", "n"}, {"#ID", "name"}, {"name"}, path);
        table->importFromVariant(doc);
        table->importFromVariant(doc);
        table->importFromVariant(keyed);
        EXPECT_EQ(storedTexts(*table, "name"), (QStringList{"a", "b"})) << path;
        EXPECT_EQ(storedTexts(*table, "n"), (QStringList{"3", "2"})) << path;
    }
}

TEST(DeviceTableDocument, CallerDocumentUntouched)
{
    const ExtQVariant doc = yamlNode("colsRowsIndexed:\n  a:\n    n: 1\n");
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
    state.options.migrate.insert("old", "new");
    definition.fields = {name, state};

    auto table = makeTable({"name", "state"}, {"name"}, {"name"});
    addRow(*table, cell("name", "untouched"), cell("state", "old"));
    QObject modelStandIn;
    table->model = &modelStandIn;
    TableSignals signalLog(*table);
    table->importFromVariant(yamlNode("cols: [name, state]\nrows:\n  - [a, old]\n  - [b, other]\n"), &definition);
    EXPECT_EQ(storedTexts(*table, "state"), (QStringList{"new", "new", "other"}));
    // One change per document entry; the migration itself signals nothing.
    EXPECT_EQ(signalLog.changes.size(), 2);
}

TEST(DeviceTableDocument, ColumnsTakenFromTheDocumentWhenTheTableHasNone)
{
    TreeItemConfig definition;
    DeviceTable table;
    table.setKeyColumns({"name"});
    table.importFromVariant(yamlNode("cols: [name, n]\nrows:\n  - [a, 1]\n"), &definition);
    EXPECT_EQ(table.columnIds(), (QStringList{"name", "n"}));
    EXPECT_EQ(tableKeys(table), QStringList{"a"});
}
