/*
 * Tests how configuration items are built from stored documents, exported again and given new ids
 * and titles. ProjectKinds supplies the item kinds and turns a loaded document into a tree, while
 * the ItemDocument fixture adds an empty top item and short helpers. Data runs from YAML text to
 * ExtQVariant to items and back, and canonical() turns the saved result into text to compare with
 * what a Python reader prints. The building helpers keep one order: definition, initial values,
 * append to the parent, import.
 */
#include "DeviceTableTestSupport.h"
#include "TableModelTestSupport.h"
#include "TestFixtures.h"

#include "definitions/TableKinds.h"
#include "models/ParamsTableModel.h"
#include "scripts/ScriptHolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Item kinds of a small project: controller, protocol, interface, device
// with master, soft and message tables, and a logic node with a script.
class ProjectKinds
{
public:
    ProjectKinds()
    {
        controller = kind(TreeItemConfig::KindController);
        controller->idTemplate = "plc%1";
        controller->titleTemplate = "PLC %1";
        // Appended after the five fields from kind(), so "arch" is exported right behind "plc";
        // the key order tests rely on this place.
        controller->appendField(makeField("arch", "x86_64"));
        controller->paramsDefinition = params({{"ip", "127.0.0.1", "main"}, {"ftpPort", 21, "main"}});

        protocol = kind(TreeItemConfig::KindProtocol);
        protocol->idTemplate = "modbus%1";
        protocol->paramsDefinition = params({{"timeout", 1000, "main"}});
        addTable(protocol, TreeItemConfig::Interfaces, {"name"});
        addTable(protocol, TreeItemConfig::Devices, {"name"});

        iface = kind(TreeItemConfig::KindInterface);
        iface->idTemplate = "line%1";
        iface->paramsDefinition = params({{"port", "/dev/ttyS0", "link"}, {"baud", 9600, "link"}});
        addTable(iface, TreeItemConfig::Devices, {"name"});

        device = kind(TreeItemConfig::KindDevice);
        device->idTemplate = "dev%1";
        device->titleTemplate = "Device %1";
        device->paramsDefinition =
            params({{"address", 1, "main"}, {"period", 1000, "poll"}, {"retries", 3, "poll"}});
        // The table is kept in a local because its columns are changed by index below: 1 is "type"
        // and 3 is "_use". Reordering the column list would put the defaults on other columns.
        TreeItemConfig* master = addTable(device, TreeItemConfig::Master, {"name", "type", "addr", "_use"});
        master->fields[1].defaultValue = 0;
        master->fields[3].defaultValue = true;
        master->appendField(makeField("comment"));
        // last() means the "comment" field only as long as nothing is appended between these two
        // lines.
        master->fields.last().isPrimary = false;
        addTable(device, TreeItemConfig::Soft, {"name", "expression", "_use"});
        addTable(device, TreeItemConfig::Messages, {"name", "text", "_use"});

        logicNode = kind(TreeItemConfig::KindLogicNode);
        // This is the one kind here with a script, and the tests that call script() use items of
        // this kind.
        logicNode->hasScript = true;
        logicNode->paramsDefinition = params({{"cycle", 100, "main"}});
        addTable(logicNode, TreeItemConfig::Soft, {"name", "expression", "_use"});
        addTable(logicNode, TreeItemConfig::ScriptBinding, {"name", "expression", "rw"});
    }

    // Carries the makeField() arguments of one parameter, so that params() can take a braced list.
    struct Param
    {
        const char* id;
        QVariant defaultValue;
        const char* group;
    };

    // Each item kind starts with the same five fields in this order, and export writes them in
    // this order. Parameter and table definitions are made without them.
    TreeItemConfig* kind(int number)
    {
        TreeItemConfig* d = defs.make(number);
        for (const char* id : {"id", "title", "device", "protocol", "plc"})
            d->appendField(makeField(id));
        return d;
    }
    // Parameters are a definition of their own, made with number 0 because it describes no tree
    // item. The list order becomes the field order.
    TreeItemConfig* params(const QList<Param>& list)
    {
        TreeItemConfig* d = defs.make(0);
        for (const Param& p : list)
            d->appendField(makeField(p.id, p.defaultValue, p.group));
        return d;
    }
    // Enters the type in both tables and tableTypes, so that the two agree. The new table is
    // returned for callers that still have to adjust its columns, as the device's master table
    // does.
    TreeItemConfig* addTable(TreeItemConfig* owner, int type, const QStringList& columns)
    {
        TreeItemConfig* table = defs.make(0);
        table->tableType = type;
        for (const QString& id : columns)
            table->appendField(makeField(id));
        owner->tables.insert(type, table);
        owner->tableTypes.insert(type);
        return table;
    }

    // The kind a stored child document has at a depth below the top item.
    TreeItemConfig* kindAt(int depth, const ExtQVariant& document) const
    {
        // Depth 1 is a direct child of the top item. At depth 2 the stored "script" key alone
        // tells a logic node from a protocol, so a logic node document without that key would be
        // built as a protocol. Depth 4 and below falls to the default and gives a device.
        switch (depth) {
        case 1:
            return controller;
        case 2:
            return document.contains("script") ? logicNode : protocol;
        case 3:
            return iface;
        default:
            return device;
        }
    }

    // Builds the children as the tree model does: new item, initial values,
    // then the stored document.
    void buildChildren(ConfigurationItem* parent, const ExtQVariant& document, int depth) const
    {
        for (const ExtQVariant& childDocument : document.value("children").itemList) {
            auto* child = new ConfigurationItem(parent);
            child->setDefinition(kindAt(depth, childDocument));
            child->initValues();
            parent->appendChild(child);
            // Import follows initValues(), so a key that is missing in the document keeps its
            // initial value. The child's own children come after that, one depth further down, and
            // the recursion ends at documents with an empty child list.
            child->importFromVariant(childDocument);
            buildChildren(child, childDocument, depth + 1);
        }
    }

    // The pointers below come from defs.make() and are not deleted by this class. Definitions are
    // shared by the items that use them, so a change to one reaches all items of that kind.
    DefinitionSet defs;
    TreeItemConfig* controller = nullptr;
    TreeItemConfig* protocol = nullptr;
    TreeItemConfig* iface = nullptr;
    TreeItemConfig* device = nullptr;
    TreeItemConfig* logicNode = nullptr;
};

// A file that cannot be opened gives the same empty array as an empty file. Callers have to test
// for emptiness before comparing, or two unreadable files would count as equal.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Backslashes are doubled before quotes are escaped; the other way round, the backslash put before
// a quote would be doubled too. The text a"b becomes "a\"b" with its outer quotes. Line breaks and
// other characters pass unchanged.
QString quoted(const QString& s)
{
    QString out = s;
    out.replace("\\", "\\\\").replace("\"", "\\\"");
    return "\"" + out + "\"";
}

// The same canonical text the PyYAML peer prints.
QString canonical(const ExtQVariant& node)
{
    // Keys keep their written order, so two maps with equal content in a different order give
    // different texts. A map with key a and the list 1, true becomes {"a":["1","true"]}.
    if (node.kind == ExtQVariant::Map) {
        QStringList parts;
        for (const QString& key : node.writtenKeys())
            parts << quoted(key) + ":" + canonical(node.value(key));
        return "{" + parts.join(",") + "}";
    }
    if (node.kind == ExtQVariant::List) {
        QStringList parts;
        for (const ExtQVariant& item : node.itemList)
            parts << canonical(item);
        return "[" + parts.join(",") + "]";
    }
    // Null is written without quotes, which keeps it apart from the text "null".
    if (!node.scalar.isValid())
        return "null";
    if (node.scalar.type() == QVariant::Bool)
        return quoted(node.scalar.toBool() ? "true" : "false");
    // Numbers are quoted like texts, so 5 and "5" compare equal: the comparison covers structure
    // and values, not scalar types.
    return quoted(node.scalar.toString());
}

// Each test gets a fresh fixture object from GoogleTest, so a test may change definitions or fill
// the tree without affecting the next one.
class ItemDocument : public ::testing::Test
{
public:
    // The top item gets no definition here and adds no id to paths, which is why they begin with a
    // slash, as in "/plc1/ln1".
    void SetUp() override { top = std::make_unique<ConfigurationItem>(); }

    // Takes the same steps as buildChildren(), with an empty document in place of a stored one.
    // Initial values are set before the append, so the id is numbered from the siblings appended
    // earlier: the first controller becomes "plc1".
    ConfigurationItem* newItem(ConfigurationItem* parent, TreeItemConfig* definition)
    {
        auto* item = new ConfigurationItem(parent);
        item->setDefinition(definition);
        item->initValues();
        parent->appendChild(item);
        item->importFromVariant(ExtQVariant());
        return item;
    }
    // Exports into an empty document, so the result holds only what the item wrote. With skip the
    // children are left out; withKind adds "_config" to the item and its children.
    ExtQVariant exported(ConfigurationItem* item, bool all = false, bool skip = false, bool withKind = false)
    {
        ExtQVariant out;
        return item->exportToVariant(out, all, skip, withKind);
    }

    // Declared before top, so it is destroyed after it and the definitions outlive the items that
    // point to them.
    ProjectKinds kinds;
    std::unique_ptr<ConfigurationItem> top;
};

// ---- the project file ---------------------------------------------------------

TEST_F(ItemDocument, ProjectFileRoundTripsByteForByte)
{
    const QString path = fixturePath("configuration.qelcfg-yaml");
    ExtQVariant project;
    QString error;
    ASSERT_TRUE(project.load(path, ExtQVariant::BySuffix, &error)) << error.toStdString();
    // The "configuration" node stands for the top item itself, so its children start at depth 1.
    kinds.buildChildren(top.get(), project.value("configuration"), 1);

    ConfigurationItem* dev1 = top->findByPath("/plc1/modbus1/line1/dev1");
    ASSERT_NE(dev1, nullptr);
    EXPECT_EQ(dev1->tableModel(TreeItemConfig::Master)->rowCount(), 3);
    EXPECT_EQ(dev1->tableModel(TreeItemConfig::Messages)->rowCount(), 2);
    EXPECT_FALSE(top->findByPath("/plc1/modbus1/line1/dev2")->ownEnabled());
    ConfigurationItem* ln1 = top->findByPath("/plc1/ln1");
    ASSERT_NE(ln1, nullptr);
    ASSERT_TRUE(ln1->script());
    // The carriage returns have to survive loading; the byte comparison below checks that they
    // survive saving as well.
    EXPECT_EQ(ln1->script()->text(), "VAR x : INT; END_VAR\r\nx := x + 1;");
    // Loading the script without a compiled module keeps the binding rows.
    EXPECT_EQ(ln1->tableModel(TreeItemConfig::ScriptBinding)->rowCount(), 2);
    auto* devices = qobject_cast<ParamsTableModel*>(top->findByPath("/plc1/modbus1")->tableModel(12));
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->rowCount(), 2);

    // Starts from a copy of the whole loaded project, so that parts outside "configuration" are
    // written back too and the files can be compared in full.
    ExtQVariant saved = project;
    top->exportToVariant(saved["configuration"], false, false, false);
    QTemporaryDir folder;
    const QString out = folder.filePath("configuration.qelcfg-yaml");
    ASSERT_TRUE(saved.save(out, ExtQVariant::Yaml));
    const QByteArray expected = readAll(path);
    const QByteArray actual = readAll(out);
    // Rules out the case where the fixture could not be read, which readAll() does not report.
    ASSERT_FALSE(expected.isEmpty());
    if (actual != expected) {
        // Finds the first differing byte and shows up to 120 bytes from 60 before it. For a
        // difference at byte 10 the start is max(0, -50), which is 0. If one file is the beginning
        // of the other, the loop stops at the shorter length.
        int at = 0;
        while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
            ++at;
        FAIL() << "differs at byte " << at << "\n ours:    " << actual.mid(std::max(0, at - 60), 120).toStdString()
               << "\n fixture: " << expected.mid(std::max(0, at - 60), 120).toStdString();
    }

    // PyYAML reads the saved file to the same structure.
    QProcess python;
    // Both macros have to expand to string literals, because QStringLiteral and the joining of
    // adjacent literals work at compile time.
    python.start(QStringLiteral(SCADA_PYTHON),
                 {QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/yaml_canonical.py"), out});
    // Waits up to 60 seconds. A process that failed to start or is still running then gives false,
    // and its exit code and output are not looked at.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // trimmed() removes the line end after the printed text, since canonical() adds none.
    const QString theirs = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    EXPECT_EQ(theirs, canonical(saved));
}

// ---- export rules ---------------------------------------------------------------

TEST_F(ItemDocument, ChildrenParamsKindAndEnabledKeys)
{
    ConfigurationItem* plc = newItem(top.get(), kinds.controller);
    ConfigurationItem* protocol = newItem(plc, kinds.protocol);
    // Definition fields come first, then children, parameters and the enabled flag. The controller
    // has no tables, so no table key appears. The protocol below it has no children and writes
    // neither "children" nor "enabled".
    EXPECT_EQ(exported(plc).writtenKeys(),
              (QStringList{"id", "title", "device", "protocol", "plc", "arch", "children", "params", "enabled"}));
    EXPECT_FALSE(exported(plc, false, true).contains("children"));
    EXPECT_FALSE(exported(protocol).contains("children"));
    EXPECT_FALSE(exported(protocol).contains("enabled"));
    EXPECT_FALSE(exported(plc).contains("_config"));
    // The kind flag reaches down the tree: the controller reports 1 and its protocol child 2 from
    // the same kind of call.
    EXPECT_EQ(exported(plc, false, false, true).value("_config").scalar.toInt(), 1);
    EXPECT_EQ(exported(plc, false, false, true).value("children").itemList.at(0).value("_config").scalar.toInt(), 2);
    // A stored "enabled" on a protocol is still read.
    ExtQVariant document;
    document["enabled"] = ExtQVariant(false);
    protocol->importFromVariant(document);
    EXPECT_FALSE(protocol->ownEnabled());
}

// The definition is emptied after the item was built, so initParams() has to run again to rebuild
// the parameters from it. With no parameter left, the key is dropped rather than written as an
// empty map.
TEST_F(ItemDocument, EmptyParameterExportWritesNoParamsKey)
{
    ConfigurationItem* plc = newItem(top.get(), kinds.controller);
    ConfigurationItem* protocol = newItem(plc, kinds.protocol);
    kinds.protocol->paramsDefinition->fields.clear();
    protocol->initParams(ExtQVariant());
    EXPECT_FALSE(exported(protocol).contains("params"));
}

// The document gives its keys out of order, with one unknown key and one that starts with an
// underscore. The stored "_secret" does not replace the default "kept", yet the field is exported
// in its place after "arch". The unknown key is gone after export.
TEST_F(ItemDocument, ValuesInDefinitionOrderWhateverTheInput)
{
    ConfigurationItem* plc = newItem(top.get(), kinds.controller);
    ExtQVariant document;
    document["arch"] = ExtQVariant("arm");
    document["_secret"] = ExtQVariant("x");
    document["id"] = ExtQVariant("plc9");
    document["unknown"] = ExtQVariant("u");
    kinds.controller->appendField(makeField("_secret", "kept"));
    // The field was added after the item had been created, so initial values are set again to give
    // it its default. The title is still "PLC 1" afterwards, although the item is already in the
    // tree.
    plc->initValues();
    plc->importFromVariant(document);
    EXPECT_EQ(plc->value("arch").toString(), "arm");
    EXPECT_EQ(plc->id(), "plc9");
    EXPECT_EQ(plc->title(), "PLC 1"); // absent: keeps its value
    EXPECT_EQ(plc->value("_secret").toString(), "kept");
    const QStringList keys = exported(plc).writtenKeys();
    EXPECT_EQ(keys.mid(0, 7), (QStringList{"id", "title", "device", "protocol", "plc", "arch", "_secret"}));
    EXPECT_FALSE(keys.contains("unknown"));
}

TEST_F(ItemDocument, MissingTableSectionLeavesRows)
{
    ConfigurationItem* plc = newItem(top.get(), kinds.controller);
    ConfigurationItem* protocol = newItem(plc, kinds.protocol);
    ConfigurationItem* line = newItem(protocol, kinds.iface);
    ConfigurationItem* device = newItem(line, kinds.device);
    DeviceTableModel* master = device->tableModel(TreeItemConfig::Master);
    master->insertRows(0, 2);
    ExtQVariant document;
    document["title"] = ExtQVariant("renamed");
    // The document has no "table-master" key, which means "leave the table alone" and not "empty
    // it": both inserted rows remain. The new title reaches the table as well, and the table path
    // joins the ids from the controller down with the table's name.
    device->importFromVariant(document);
    EXPECT_EQ(master->rowCount(), 2);
    EXPECT_EQ(master->table.path(), "/plc1/modbus1/line1/dev1%table-master");
    EXPECT_EQ(master->table.title(), "renamed");
    EXPECT_EQ(device->title(), "renamed");
    // The tables of the device's own kinds are written, in type order.
    const QStringList keys = exported(device).writtenKeys();
    EXPECT_EQ(keys.mid(keys.indexOf("table-master"), 3),
              (QStringList{"table-master", "table-soft", "table-messages"}));
}

// One YAML document in flow style, with the script text and type expected after its import.
struct ScriptCase
{
    const char* what;
    const char* document;
    const char* text;
    const char* type;
};

// A legacy entry under the parameters takes precedence over the script member: text "a" of type
// "fbd" with device_custom_script "b" gives "b" of type "st". An empty device_script does not
// count as an entry and leaves "a" and "fbd". An unknown one does count, but yields no text.
TEST_F(ItemDocument, ScriptMemberAndLegacyForms)
{
    const std::vector<ScriptCase> cases = {
        {"script member", "{script: {text: a, type: fbd, interrogationMS: 5}}", "a", "fbd"},
        {"legacy custom wins", "{script: {text: a, type: fbd}, params: {script: {device_custom_script: b}}}", "b", "st"},
        {"empty device_script ignored", "{script: {text: a, type: fbd}, params: {script: {device_script: \"\"}}}", "a",
         "fbd"},
        {"unknown device_script gives empty text", "{script: {text: a, type: fbd}, params: {script: {device_script: x}}}",
         "", "st"},
        {"no script data", "{title: t}", "", "st"},
    };
    QTemporaryDir folder;
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigurationItem* plc = newItem(top.get(), kinds.controller);
        ConfigurationItem* node = newItem(plc, kinds.logicNode);
        const QString path = folder.filePath("doc.yaml");
        QFile file(path);
        // The cases share one file name, so the file is truncated; otherwise a short document
        // could be followed by the rest of a longer one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.document);
        // Closing flushes the buffered text, so load() below sees the whole document.
        file.close();
        ExtQVariant document;
        ASSERT_TRUE(document.load(path, ExtQVariant::Yaml));
        node->importFromVariant(document);
        ASSERT_TRUE(node->script());
        EXPECT_EQ(node->script()->text(), c.text);
        EXPECT_EQ(node->script()->type, c.type);
        EXPECT_EQ(node->script()->ownerItem(), node);
        // Empties the tree so that the next case starts without siblings. The plc and node
        // pointers of this round are not used after it.
        top->removeChildren(0, top->childCount(), true);
    }
}

// Here the item is appended before it has values, and setupNew() takes the place of initValues().
// Its three arguments end up in "id", "title" and "protocol", and the parameter model exists
// afterwards.
TEST_F(ItemDocument, SetupNewProtocolNode)
{
    auto* node = new ConfigurationItem(top.get());
    node->setDefinition(kinds.protocol);
    top->appendChild(node);
    node->setupNew("modbus", "Modbus", "modbus_rtu");
    EXPECT_EQ(node->id(), "modbus");
    EXPECT_EQ(node->title(), "Modbus");
    EXPECT_EQ(node->value("protocol").toString(), "modbus_rtu");
    EXPECT_NE(node->paramsModel(), nullptr);
}

// ---- new ids and titles -----------------------------------------------------------

struct NumberingCase
{
    const char* what;
    // Runs parallel to siblingTitles: entry i of both lists describes one sibling, so they need
    // the same length.
    QStringList siblingIds;
    QStringList siblingTitles;
    const char* idTemplate;
    const char* titleTemplate;
    const char* id;
    const char* title;
};

// Numbering goes on from the last sibling and passes over ids in use. After plc1, plc5, plc2 the
// last number is 2, so plc3 is next; after dev2, dev3, dev1 the numbers 2 and 3 are taken, so dev4
// follows. The title gets the same number as the id. Its wording comes from the last title if that
// has digits, as "Pump 4" gives "Pump 5", and otherwise from the template, as "Main" gives "Device
// 5".
TEST_F(ItemDocument, NewIdsAndTitles)
{
    const std::vector<NumberingCase> cases = {
        {"none yet", {}, {}, "plc%1", "PLC %1", "plc1", "PLC 1"},
        {"after the last, not the highest", {"plc1", "plc5", "plc2"}, {"PLC 1", "PLC 5", "PLC 2"}, "plc%1", "PLC %1",
         "plc3", "PLC 3"},
        {"gap stays free", {"plc3", "plc7"}, {"PLC 3", "PLC 7"}, "plc%1", "PLC %1", "plc8", "PLC 8"},
        {"last without digits", {"line1", "line"}, {"L1", "L"}, "line%1", "Line %1", "line2", "Line 2"},
        {"digits only keep the template", {"42"}, {"42"}, "dev%1", "Device %1", "dev1", "Device 1"},
        {"title without digits", {"dev4"}, {"Main"}, "dev%1", "Device %1", "dev5", "Device 5"},
        {"title template from last title", {"dev4"}, {"Pump 4"}, "dev%1", "Device %1", "dev5", "Pump 5"},
        {"skips used numbers", {"dev2", "dev3", "dev1"}, {"a", "b", "c"}, "dev%1", "D%1", "dev4", "D4"},
    };
    for (const NumberingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The siblings and the new item share this definition, so changing its templates here sets
        // them for the whole case.
        kinds.device->idTemplate = c.idTemplate;
        kinds.device->titleTemplate = c.titleTemplate;
        ConfigurationItem parent;
        parent.setDefinition(kinds.iface);
        for (int i = 0; i < c.siblingIds.size(); ++i) {
            auto* sibling = new ConfigurationItem(&parent);
            sibling->setDefinition(kinds.device);
            sibling->setValue("id", c.siblingIds[i]);
            sibling->setValue("title", c.siblingTitles[i]);
            parent.appendChild(sibling);
        }
        auto* other = new ConfigurationItem(&parent); // another kind is not counted
        other->setDefinition(kinds.logicNode);
        // Appended last on purpose: if kinds were mixed, this id would be the one to continue
        // from, giving dev100.
        other->setValue("id", QStringLiteral("dev99"));
        parent.appendChild(other);
        auto* item = new ConfigurationItem(&parent);
        item->setDefinition(kinds.device);
        // The item knows its parent but is not in the child list yet, so initValues() finds the
        // siblings through the parent pointer and the new item is not among them.
        item->initValues();
        EXPECT_EQ(item->id(), c.id);
        EXPECT_EQ(item->title(), c.title);
        parent.appendChild(item);
    }
}

// Sibling ids held as numbers count as their texts.
TEST_F(ItemDocument, NewIdSkipsSiblingIdsHeldAsNumbers)
{
    // With the bare template the ids to try are "1", "2" and "3". The first two are held by
    // siblings, one as an integer and one as a text, so the result is "3" only if both are
    // compared as texts.
    kinds.device->idTemplate = "%1";
    kinds.device->titleTemplate = "T%1";
    ConfigurationItem parent;
    parent.setDefinition(kinds.iface);
    for (const QVariant& id : {QVariant(1), QVariant(QStringLiteral("2"))}) {
        auto* sibling = new ConfigurationItem(&parent);
        sibling->setDefinition(kinds.device);
        sibling->setValue("id", id);
        parent.appendChild(sibling);
    }
    auto* item = new ConfigurationItem(&parent);
    item->setDefinition(kinds.device);
    item->initValues();
    EXPECT_EQ(item->id(), "3");
    EXPECT_EQ(item->title(), "T3");
    parent.appendChild(item);
}

// Without a parent there are no siblings to number from, so the templates are taken over with "%1"
// still in them. The table path then starts with the id itself and has no leading slash.
TEST_F(ItemDocument, TopItemTakesTemplatesAndGetsModels)
{
    ConfigurationItem item;
    item.setDefinition(kinds.device);
    item.initValues();
    EXPECT_EQ(item.id(), "dev%1");
    EXPECT_EQ(item.title(), "Device %1");
    EXPECT_NE(item.paramsModel(), nullptr);
    ASSERT_NE(item.tableModel(TreeItemConfig::Master), nullptr);
    EXPECT_EQ(item.tableModel(TreeItemConfig::Master)->table.path(), "dev%1%table-master");
}

// ---- column look-ups ------------------------------------------------------------------

TEST_F(ItemDocument, ColumnTextsAndValueTypes)
{
    ConfigurationItem* plc = newItem(top.get(), kinds.controller);
    ConfigurationItem* node = newItem(plc, kinds.logicNode);
    DeviceTableModel* soft = node->tableModel(TreeItemConfig::Soft);
    DeviceTableModel* bindings = node->tableModel(TreeItemConfig::ScriptBinding);
    addRow(soft->table, cell("name", "a"));
    addRow(soft->table, cell("name", "b"));
    addRow(bindings->table, cell("name", "c"));
    QStringList texts;
    // The texts follow the order of the requested table types and, within a table, the row order:
    // "c" comes before "a" and "b". A logic node has no master table, and that type is passed
    // over.
    node->columnTexts(texts, {TreeItemConfig::ScriptBinding, TreeItemConfig::Soft, TreeItemConfig::Master}, "name", -1);
    EXPECT_EQ(texts, (QStringList{"c", "a", "b"}));
    soft->table.row(0)->ownTypeName = "INT";
    soft->table.row(1)->ownTypeName = "REAL";
    QHash<QString, QString> types;
    // The node has no Types table either, so the two soft rows are the only entries.
    node->columnValueTypes(types, {TreeItemConfig::Soft, TreeItemConfig::Types}, "name", -1);
    EXPECT_EQ(types.value("a"), soft->table.row(0)->typeName());
    EXPECT_EQ(types.size(), 2);
}

// Binding rows follow the script's declarations only when a module is loaded. Until then a script
// change must not touch them, or stored bindings would be lost on loading.
TEST_F(ItemDocument, ScriptReloadWithModuleSyncsBindings)
{
    ConfigurationItem* plc = newItem(top.get(), kinds.controller);
    ConfigurationItem* node = newItem(plc, kinds.logicNode);
    DeviceTableModel* bindings = node->tableModel(TreeItemConfig::ScriptBinding);
    addRow(bindings->table, cell("name", "old"));
    node->scriptChanged(false, false); // no module: rows stay
    EXPECT_EQ(bindings->rowCount(), 1);
    // Flag and declarations are set by hand, so no compiler is needed. On the next change "old" is
    // not declared and its row goes, "fresh" gets a row, and the node is marked as changed.
    node->script()->moduleLoaded = true;
    node->script()->declarations["fresh"]["rw"] = ExtQVariant("w");
    node->scriptChanged(true, false);
    EXPECT_EQ(storedTexts(bindings->table, "name"), QStringList{"fresh"});
    EXPECT_TRUE(node->pendingChange());
}

} // namespace
