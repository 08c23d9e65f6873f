/*
 * Tests the path of tags from a slave table to a YAML file and from such a file into a master
 * table. Export picks the rows with a usable address, save and load move the document to and from
 * disk, and appendToMaster gives each entry a unique name and a type code before it adds a row.
 * PyYAML reads and writes the files on the other side, so the format is checked against a second
 * implementation. The fixture builds a small tree for each test and keeps its files in a temporary
 * folder.
 */
#include "ChildProcess.h"
#include "InsertionRuleTreeModel.h"
#include "ListTestHelpers.h"
#include "ShippedManager.h"
#include "TestFixtures.h"

#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <registry/TreeItemConfigManager.h>
#include <tables/DeviceTable.h>
#include <tags/TagFiles.h>

#include <ExtQVariant.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path of the interpreter comes from a macro set by the build. PyYAML must be installed for
// it.
const QString kPython = QStringLiteral(SCADA_PYTHON);

// A controller, a slave device of IEC104_s and a master device of the test
// protocol whose `tag_type` column is a plain integer.
class TagFiles_ : public ShippedManagerTest
{
protected:
    static void SetUpTestSuite() { loadShipped({QStringLiteral(SCADA_TEST_DATA_DIR "/tagfiles/tagfile_m.yaml")}); }

    void SetUp() override
    {
        // If this fails, the test framework skips the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(work.isValid());
        model.definitions = manager->itemConfigManager();
        model.columnTitles = QStringList{"id", "title"};
        // The kinds are given as plain numbers: 1 for the controller here, then 2, 3 and 4 for
        // protocol, interface and device in the helper below.
        plc = model.insertItem("plc", 1, nullptr);
        plc->setValue("id", "plc1");
    }

    // Builds a new branch on each call and fills the device from record. The protocol and the
    // device definition are separate arguments because a device may use a definition of another
    // name, as with "tagfile_m" and "tagfile_m-confTpl".
    ConfigurationItem* device(const QString& protocol, const QString& definition, const QString& id,
                              ExtQVariant record)
    {
        ConfigurationItem* proto = model.insertItem(protocol, 2, plc);
        proto->setupNew(protocol, protocol, protocol);
        ConfigurationItem* line = model.insertItem(protocol, 3, proto);
        line->setupNew("i1", "i1", protocol);
        ConfigurationItem* item = model.insertItem(definition, 4, line);
        // The id has to be in the record before the import, which reads the item's values from it.
        // The protocol is set afterwards, so it holds whatever the record contained.
        record["id"] = ExtQVariant(id);
        item->importFromVariant(record);
        item->setValue("protocol", protocol);
        return item;
    }

    // Cells of a row are given in the order _use, name, comment, address, tag_type, note. Without
    // rows the table starts empty.
    DeviceTableModel* master(const QList<QVariantList>& rows = {})
    {
        ExtQVariant record;
        record["device"] = ExtQVariant("_");
        record["table-master"] = listtest::tableDocument({"_use", "name", "comment", "address", "tag_type", "note"}, rows);
        ConfigurationItem* item = device("tagfile_m", "tagfile_m-confTpl", "m1", record);
        DeviceTableModel* table = item->tableModel(0);
        EXPECT_NE(table, nullptr);
        return table;
    }

    QString path(const QString& name) const { return work.path() + QLatin1Char('/') + name; }

    // Runs a Python snippet with PyYAML; argv[1] is the file.
    QByteArray python(const QString& script, const QString& file)
    {
        // A script that fails is reported with its error output, but the test goes on with
        // whatever was printed.
        const ProcessOutcome r = runProcess(kPython, {QStringLiteral("-c"), script, file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }

    // Takes a copy of the cells as plain values in the order of the columns asked for, so that a
    // table can be compared before and after a change.
    static QList<QVariantList> rowsOf(const DeviceTable& table, const QStringList& columns)
    {
        QList<QVariantList> out;
        for (const DeviceTableRowPtr& row : table.rows()) {
            QVariantList cells;
            for (const QString& column : columns)
                cells << row->valueByName(column).scalar;
            out << cells;
        }
        return out;
    }

    // The folder and the files in it are removed when the fixture is destroyed.
    QTemporaryDir work;
    InsertionRuleTreeModel model;
    ConfigurationItem* plc = nullptr;
};

// Access mode 1 has codes of its own for some types: bool is 12 instead of 1, int16 is 14 instead
// of 4, and float32 is 16 instead of 9. The other modes tried, 0, 2 and -1, share one code. An
// unknown type gives -1, and the name is case sensitive, so "Bool" is unknown too.
TEST(TagTypeCode, TableOfTypesAndAccessModes)
{
    struct Case
    {
        const char* type;
        int other;
        int mode1;
    };
    const Case cases[] = {{"bool", 1, 12},   {"uint8", 3, 3},     {"uint16", 4, 14}, {"int16", 4, 14},
                          {"uint32", 8, 8},  {"int32", 8, 8},     {"float32", 9, 16}, {"float64", -1, -1},
                          {"", -1, -1},      {"Bool", -1, -1},    {"int64", -1, -1}};
    for (const Case& c : cases) {
        const QString type = QLatin1String(c.type);
        EXPECT_EQ(TagFiles::tagTypeCode(type, 0), c.other) << c.type;
        EXPECT_EQ(TagFiles::tagTypeCode(type, 2), c.other) << c.type;
        EXPECT_EQ(TagFiles::tagTypeCode(type, -1), c.other) << c.type;
        EXPECT_EQ(TagFiles::tagTypeCode(type, 1), c.mode1) << c.type;
    }
}

// Of the three rows, one has address 0 and one has a text as its address, so only "good" is
// exported. That its "_use" is false does not keep it out.
TEST_F(TagFiles_, ExportWritesRowsWithNonZeroAddressAndPyYamlReadsThemInOrder)
{
    ExtQVariant record;
    record["device"] = ExtQVariant("");
    record["table-slave"] = listtest::tableDocument(
        {"_use", "name", "comment", "adress1", "ext_type"},
        {{true, "zero", "none", 0, "bool"}, {true, "text", "bad", "abc", "bool"}, {false, "good", "Фидер 1", 12, "int16"}});
    ConfigurationItem* slaveItem = device("IEC104_s", "IEC104_s", "s1", record);
    DeviceTableModel* slave = slaveItem->tableModel(1);
    ASSERT_NE(slave, nullptr);
    ASSERT_EQ(slave->table.rowCount(), 3);
    // The access mode belongs to the row and is no column of the table, yet it must appear in the
    // file as "access_mode".
    slave->table.row(2)->ownAccessMode = 1;

    const ExtQVariant document = TagFiles::exportSlaveTable(slave->table);
    ASSERT_EQ(document.kind, ExtQVariant::List);
    ASSERT_EQ(document.itemList.size(), 1);
    const QString file = path("tags.txt"); // YAML whatever the suffix
    ASSERT_TRUE(TagFiles::save(document, file));

    // The keys are printed as a separate list because QJsonObject sorts its keys, and the order in
    // the file would be lost.
    const QByteArray out = python(QStringLiteral("import json, sys, yaml\n"
                                                 "d = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                                                 "print(json.dumps([[list(e.keys()), e] for e in d]))\n"),
                                  file);
    const QJsonArray entries = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(entries.size(), 1) << out.toStdString();
    const QJsonArray keys = entries.at(0).toArray().at(0).toArray();
    QStringList keyList;
    for (const QJsonValue& key : keys)
        keyList << key.toString();
    // The column "adress1" is written under the key "address", the one the import reads.
    EXPECT_EQ(keyList, (QStringList{"_use", "name", "comment", "address", "ext_type", "access_mode"}));
    const QJsonObject entry = entries.at(0).toArray().at(1).toObject();
    EXPECT_EQ(entry.value("_use"), QJsonValue(false));
    EXPECT_EQ(entry.value("name"), QJsonValue("good"));
    EXPECT_EQ(entry.value("comment"), QJsonValue(QStringLiteral("Фидер 1")));
    EXPECT_EQ(entry.value("address"), QJsonValue(12));
    EXPECT_EQ(entry.value("ext_type"), QJsonValue("int16"));
    EXPECT_EQ(entry.value("access_mode"), QJsonValue(1));

    // Our own reader gives the same entry back.
    ExtQVariant again;
    ASSERT_TRUE(TagFiles::load(file, again));
    EXPECT_EQ(again.itemList.size(), 1);
    EXPECT_EQ(again.itemList.at(0).value("name").scalarText(), QStringLiteral("good"));
}

// Nine entries come in and six rows go out: "f" has a type without a code, "zero" has address 0
// and "word" has a text for an address. The names and codes of the rest are checked one by one.
TEST_F(TagFiles_, PyYamlFileAppendsUniqueNamesKnownTypesAndNonZeroAddresses)
{
    DeviceTableModel* table = master({{true, "t_2", "kept", 5, 1, "own note"}, {false, "x", "", 6, 4, ""}});
    // Stops the test run at once if the model breaks the rules of Qt item models while rows are
    // added.
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Taken before the import to show that the rows already there keep every cell, including the
    // note that the import does not supply.
    const QList<QVariantList> before = rowsOf(table->table, {"_use", "name", "comment", "address", "tag_type", "note"});

    const QString file = path("from-python.yml");
    python(QStringLiteral(
               "import sys, yaml\n"
               "e = lambda use, name, addr, t, mode: dict(_use=use, name=name, comment='c ' + name, address=addr,"
               " ext_type=t, access_mode=mode)\n"
               "d = [e(True, 't', 1, 'bool', 0), e(True, 't', 2, 'int16', 1), e(False, 't_1', 3, 'float32', 1),\n"
               "     e(True, 't', 4, 'uint8', 0), e(True, 'f', 5, 'float64', 0), e(True, 'x', 6, 'uint32', 0),\n"
               "     e(True, 'zero', 0, 'bool', 0), e(True, 'word', 'abc', 'bool', 0), e(True, 't', 7, 'float32', 2)]\n"
               "open(sys.argv[1], 'w', encoding='utf-8').write(yaml.safe_dump(d, sort_keys=False, allow_unicode=True))\n"),
           file);

    ExtQVariant document;
    ASSERT_TRUE(TagFiles::load(file, document));
    // The spies are attached after loading and just before the import, so they count only what the
    // import does. One insertion without a reset means views keep their selection and position.
    QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(table, &QAbstractItemModel::modelReset);
    EXPECT_EQ(TagFiles::appendToMaster(*table, document), 6);
    EXPECT_EQ(inserted.count(), 1) << "one insertion for the whole import";
    EXPECT_EQ(resets.count(), 0);

    const QList<QVariantList> after = rowsOf(table->table, {"_use", "name", "comment", "address", "tag_type"});
    ASSERT_EQ(after.size(), 8);
    // Existing rows unchanged.
    EXPECT_EQ(rowsOf(table->table, {"_use", "name", "comment", "address", "tag_type", "note"}).mid(0, 2), before);
    // t, t, t_1, t against a table holding t_2 and x: t, t_1, t_1_1, t_3;
    // x (a table name) becomes x_1; f, zero and word are skipped but still
    // take their names.
    const QList<QVariantList> expected{
        {true, "t", "c t", 1, 1},          {true, "t_1", "c t", 2, 14},  {false, "t_1_1", "c t_1", 3, 16},
        {true, "t_3", "c t", 4, 3},        {true, "x_1", "c x", 6, 8},   {true, "t_4", "c t", 7, 9},
    };
    for (int i = 0; i < expected.size(); ++i) {
        const QVariantList& want = expected.at(i);
        // The first two rows are the ones the table held before the import.
        const QVariantList& got = after.at(i + 2);
        EXPECT_EQ(got.at(0).toBool(), want.at(0).toBool()) << i;
        EXPECT_EQ(got.at(1).toString(), want.at(1).toString()) << i;
        EXPECT_EQ(got.at(2).toString(), want.at(2).toString()) << i;
        EXPECT_EQ(got.at(3).toInt(), want.at(3).toInt()) << i;
        EXPECT_EQ(got.at(4).toInt(), want.at(4).toInt()) << i;
    }
}

// The counter belongs to the original name: "t" goes on to t_2 after t_1, although t_1_1 was made
// in between. The entries carry only name, address and type, which is enough for a row.
TEST_F(TagFiles_, NamesOnAnEmptyTableFollowTheCounterRule)
{
    DeviceTableModel* table = master();
    ExtQVariant document;
    for (const char* name : {"t", "t", "t_1", "t"}) {
        ExtQVariant entry;
        entry["name"] = ExtQVariant(name);
        entry["address"] = ExtQVariant(1);
        entry["ext_type"] = ExtQVariant("bool");
        document.append(entry);
    }
    EXPECT_EQ(TagFiles::appendToMaster(*table, document), 4);
    EXPECT_EQ(listtest::texts(&table->table, "name"), (QStringList{"t", "t_1", "t_1_1", "t_2"}));
}

// A failed load must leave a document from which nothing is appended, and a document that loads
// but is no list of entries must also add nothing.
TEST_F(TagFiles_, WhatDoesNotLoadOrIsNoListAppendsNothing)
{
    DeviceTableModel* table = master({{true, "a", "", 1, 1, ""}});
    QFile nul(path("nul.yaml"));
    ASSERT_TRUE(nul.open(QIODevice::WriteOnly));
    // The length is given because the text contains a NUL, at which a plain C string would end.
    // The 40 bytes before it form a complete entry, so a reader that stopped there would wrongly
    // accept it.
    nul.write(QByteArray("- name: a\n  address: 1\n  ext_type: bool\n\0- name: b\n", 45));
    nul.close();
    QFile deep(path("deep.yaml"));
    ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
    // Well-formed YAML, but nested 4000 levels deep, which load refuses.
    deep.write(QByteArray(4000, '[') + "1" + QByteArray(4000, ']'));
    deep.close();

    for (const QString& file : {path("missing.yaml"), path("nul.yaml"), path("deep.yaml")}) {
        ExtQVariant document;
        EXPECT_FALSE(TagFiles::load(file, document)) << file.toStdString();
        EXPECT_EQ(TagFiles::appendToMaster(*table, document), 0);
    }
    // A single entry without a list around it, a bare text, and a list whose items are a list, a
    // null and a text.
    for (const QByteArray& text : {QByteArray("name: t\naddress: 1\next_type: bool\n"), QByteArray("just text"),
                                   QByteArray("- [1, 2]\n- ~\n- plain\n")}) {
        EXPECT_EQ(TagFiles::appendToMaster(*table, yamlDocument(text)), 0) << text.toStdString();
    }
    EXPECT_EQ(table->table.rowCount(), 1);
}

TEST_F(TagFiles_, SaveIntoAFolderFailsAndLeavesIt)
{
    ExtQVariant document;
    // An empty list is a valid document, so the failure can come only from the target being a
    // folder.
    document.makeList();
    ASSERT_TRUE(QDir(work.path()).mkdir("folder.yaml"));
    EXPECT_FALSE(TagFiles::save(document, path("folder.yaml")));
    EXPECT_TRUE(QFileInfo(path("folder.yaml")).isDir());
}

} // namespace

// The shipped master tables list nine signal types (codes 0 to 8): a code
// outside them is refused with the entry and the column named, never
// stored as another type.
TEST_F(TagFiles_, CodesAShippedChoiceListLacksAreRefusedNamingEntryAndColumn)
{
    // The record has no rows for the master table, so the table afterwards holds only what the
    // import added.
    ExtQVariant record;
    record["device"] = ExtQVariant("_");
    ConfigurationItem* item = device("IEC104_m", "IEC104_m-confTpl", "m2", record);
    DeviceTableModel* table = item->tableModel(0);
    ASSERT_NE(table, nullptr);
    const struct
    {
        const char* type;
        int mode;
        int code; // -1: refused
    } cases[] = {
        {"bool", 0, 1},     {"bool", 1, -1},  {"uint8", 0, 3},    {"uint8", 1, 3},     {"int16", 0, 4},
        {"int16", 1, -1},   {"int32", 0, 8},  {"int32", 1, 8},    {"float32", 0, -1},  {"float32", 1, -1},
    };
    ExtQVariant document;
    QStringList kept;
    QStringList codes;
    QStringList expectedRefusals;
    int number = 0;
    for (const auto& c : cases) {
        // Counts from 1, which matches the entry number in the messages and keeps every address
        // different from 0, as a zero address would drop the entry for another reason.
        const QString name = QStringLiteral("n%1").arg(++number);
        ExtQVariant entry;
        entry["name"] = ExtQVariant(name);
        entry["address"] = ExtQVariant(number);
        entry["ext_type"] = ExtQVariant(c.type);
        entry["access_mode"] = ExtQVariant(c.mode);
        document.append(entry);
        if (c.code >= 0) {
            kept << name;
            codes << QString::number(c.code);
        } else {
            // The second entry, bool with mode 1, has code 12, so its message reads: Entry 2
            // ("n2"): column "tag_type" has no type code 12.
            expectedRefusals << QStringLiteral("Entry %1 (\"%2\"): column \"tag_type\" has no type code %3")
                                    .arg(number)
                                    .arg(name)
                                    .arg(TagFiles::tagTypeCode(c.type, c.mode));
        }
    }
    QStringList refusals;
    // Six of the ten entries are kept, with codes 1, 3, 3, 4, 8 and 8. The refused ones need 12,
    // 14, 9 and 16, all above 8.
    EXPECT_EQ(TagFiles::appendToMaster(*table, document, &refusals), kept.size());
    EXPECT_EQ(listtest::texts(&table->table, "name"), kept);
    EXPECT_EQ(listtest::texts(&table->table, "tag_type"), codes);
    EXPECT_EQ(refusals, expectedRefusals);
}
