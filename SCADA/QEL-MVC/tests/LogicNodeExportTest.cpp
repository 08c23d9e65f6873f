/*
 * Checks the export of the signals a slave device publishes: a flat signal list is returned, and a
 * tree of logical nodes, data objects and data attributes is written into the parameters. The
 * LogicNodeDataObject tests call the builders directly with classes parsed from YAML. The
 * LogicNodeExport tests build a controller with logic nodes, soft tags and published rows, where
 * the "_conf" path of a row gives the logical node and its owner row supplies ids, access and
 * type. Results are compared as compact text from shape(), and several are also sent through
 * UBJSON and an independent reader, which must give the same text.
 */
#include "ShippedManager.h"
#include "ListTestHelpers.h"
#include "TestFixtures.h"
#include "UbjsonPeer.h"

#include <export/LogicNodeExport.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/UniqueIdPool.h>
#include <registry/TreeItemConfigManager.h>

#include <ExtQVariant.h>

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;
using listtest::addRow;

// Compact text of a node with keys in written order: {k:v,...}, [a,b],
// scalars as text, an empty node as "null".
QString shape(const ExtQVariant& node)
{
    QStringList parts;
    if (node.kind == ExtQVariant::Map) {
        // Keys are taken as written, so a changed order of keys fails a comparison just as a
        // changed value does.
        for (const QString& key : node.writtenKeys())
            parts << key + QLatin1Char(':') + shape(node.value(key));
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (node.kind == ExtQVariant::List) {
        for (const ExtQVariant& item : node.itemList)
            parts << shape(item);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    // Unlike listtest::shape(), an unset node prints "null" here, which keeps it apart from an
    // empty string and matches the text the overload below gives for a JSON null.
    return node.scalar.isValid() ? node.scalar.toString() : QStringLiteral("null");
}

// The same text of a value read back by the Python reader.
QString shape(const QJsonValue& typed)
{
    QStringList parts;
    // An object arrives as an array of [key, value] pairs. A QJsonObject would sort its keys and
    // lose the order the tests compare.
    if (UbjsonPeer::isObject(typed)) {
        for (const QJsonValue& pair : UbjsonPeer::payload(typed).toArray())
            parts << pair.toArray().at(0).toString() + QLatin1Char(':') + shape(pair.toArray().at(1));
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    if (UbjsonPeer::isArray(typed)) {
        for (const QJsonValue& item : UbjsonPeer::items(typed))
            parts << shape(item);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    const QJsonValue value = UbjsonPeer::payload(typed);
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    // Numbers come back as doubles. Seventeen significant digits keep a double exact, and a whole
    // number prints without a point, 23 as "23", so the text equals that of the node before
    // writing.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return value.toVariant().toString();
}

// The document as the controller reads it: written in UBJSON, read back by
// the independent reader.
QString readBack(const ExtQVariant& node)
{
    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(node, &error);
    // The function returns a value, so the check cannot be a fatal one; after a failed round trip
    // the comparison in the caller still runs.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return shape(typed);
}

// stVal, q and t of a basic type with the stVal code.
QString basic(int code)
{
    // Only the code of stVal varies with the type; those of q and t are fixed. The text must match
    // shape() to the character, hence no blanks after the commas.
    return QStringLiteral("[{type:DA,nameString:stVal,attributeType:%1},"
                          "{type:DA,nameString:q,attributeType:23},"
                          "{type:DA,nameString:t,attributeType:22}]")
        .arg(code);
}

ExtQVariant classes(const QByteArray& yaml)
{
    return yamlDocument(yaml);
}

TEST(LogicNodeDataObject, BasicTypesGiveTheirAttributeCode)
{
    // Names match exactly, including case: "Float32", "TTag_float32" and "real" are unknown and
    // fall back to 0, the code bool has too. An unknown type can therefore not be told from bool
    // in the result. uint64 shares code 4 with int64.
    const struct
    {
        const char* type;
        int code;
    } cases[] = {
        {"bool", 0},    {"int8", 1},    {"int16", 2},   {"int32", 3},    {"int64", 4},
        {"uint8", 6},   {"uint16", 7},  {"uint32", 9},  {"uint64", 4},   {"float32", 10},
        {"float64", 11}, {"string", 20}, {"", 0},       {"Float32", 0},  {"TTag_float32", 0},
        {"real", 0},
    };
    // A class of another name does not change a basic type.
    const ExtQVariant other = classes("Other:\n  fields:\n    x: int8\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(attributeTypeCode(QString::fromLatin1(c.type)), c.code);
        ExtQVariant out;
        buildDataObject(QString::fromLatin1(c.type), QStringLiteral("P"), false, out, other);
        // The attributeType of the data object itself is 0 for each type; the type shows only in
        // the stVal below it.
        const QString expected = QStringLiteral("{type:DO,nameString:P,attributeType:0,children:%1}").arg(basic(c.code));
        EXPECT_EQ(shape(out).toStdString(), expected.toStdString());
    }
}

TEST(LogicNodeDataObject, ClassFieldsBecomeDataAttributes)
{
    // A field is given either as "name: type" or as a map with type and size. A missing size
    // counts as 0, and the quoted "3" is read as the number 3. Empty has no "fields" key while
    // NoFieldMembers has one without members; both must come out the same.
    const ExtQVariant types = classes("Meas:\n"
                                      "  comment: measured\n"
                                      "  fields:\n"
                                      "    a: float32\n"
                                      "    b:\n"
                                      "      type: int16\n"
                                      "      size: 4\n"
                                      "Empty:\n"
                                      "  comment: no fields\n"
                                      "NoFieldMembers:\n"
                                      "  fields: {}\n"
                                      "Outer:\n"
                                      "  fields:\n"
                                      "    z: Meas\n"
                                      "    y:\n"
                                      "      type: Empty\n"
                                      "      size: \"3\"\n"
                                      "    x:\n"
                                      "      comment: a field without a type\n");
    const QString meas = QStringLiteral("[{type:DA,nameString:a,attributeType:0,children:%1,count:0},"
                                        "{type:DA,nameString:b,attributeType:0,children:%2,count:4}]")
                             .arg(basic(10), basic(2));
    // The flag changes only the outer type from DO to DA. "count" is written for the fields of a
    // class, not for the outermost object even when it is a DA. A class without fields leaves out
    // "children" altogether instead of writing an empty list.
    const struct
    {
        const char* type;
        bool asDataAttribute;
        QString expected;
    } cases[] = {
        {"Meas", false, QStringLiteral("{type:DO,nameString:N,attributeType:0,children:%1}").arg(meas)},
        {"Meas", true, QStringLiteral("{type:DA,nameString:N,attributeType:0,children:%1}").arg(meas)},
        {"Empty", false, QStringLiteral("{type:DO,nameString:N,attributeType:0}")},
        {"NoFieldMembers", false, QStringLiteral("{type:DO,nameString:N,attributeType:0}")},
        // Fields in key order, not sorted; a class field nests, an empty
        // class field has no children, a field without type is basic.
        {"Outer", false,
         QStringLiteral("{type:DO,nameString:N,attributeType:0,children:["
                        "{type:DA,nameString:z,attributeType:0,children:%1,count:0},"
                        "{type:DA,nameString:y,attributeType:0,count:3},"
                        "{type:DA,nameString:x,attributeType:0,children:%2,count:0}]}")
             .arg(meas, basic(0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ExtQVariant out;
        buildDataObject(QString::fromLatin1(c.type), QStringLiteral("N"), c.asDataAttribute, out, types);
        EXPECT_EQ(shape(out).toStdString(), c.expected.toStdString());
    }
}

// Depth of the deepest node and the stVal code found there.
void deepest(const ExtQVariant& node, int depth, int& maxDepth, QString& lastType)
{
    // Strictly greater keeps the first node met at the greatest depth, so of stVal, q and t on one
    // level the name kept is stVal. The root lies at depth 0 and is not recorded when the caller
    // starts maxDepth at 0.
    if (depth > maxDepth) {
        maxDepth = depth;
        lastType = node.value(QStringLiteral("nameString")).scalarText();
    }
    for (const ExtQVariant& child : node.value(QStringLiteral("children")).itemList)
        deepest(child, depth + 1, maxDepth, lastType);
}

TEST(LogicNodeDataObject, ClassCycleStopsAtDepthSixteen)
{
    // A chain of n classes C1 -> C2 -> ... -> Cn, the last holding v: float32.
    const auto chain = [](int n, bool closeCycle) {
        // Each class has a single field, so the tree is one path until it reaches the basic
        // attributes. chain(2, true) gives C1 with f2 of type C2, and C2 with back of type C1;
        // chain(1, true) gives C1 with back of type C1.
        QByteArray yaml;
        for (int i = 1; i <= n; ++i) {
            yaml += "C" + QByteArray::number(i) + ":\n  fields:\n";
            if (i < n)
                yaml += "    f" + QByteArray::number(i + 1) + ": C" + QByteArray::number(i + 1) + "\n";
            else if (closeCycle)
                yaml += "    back: C1\n";
            else
                yaml += "    v: float32\n";
        }
        return classes(yaml);
    };
    // The greatest depth is 17 in each case: a field at depth 16 is written as basic and its stVal
    // lies one below. With seventeen classes, f2 is at 1 and f17 at 16. In the cycle of two, f2
    // falls on the odd depths and back on the even ones, so back is the field at 16.
    const struct
    {
        const char* what;
        ExtQVariant types;
        int depthOfStVal; // the stVal below the deepest field
        QString fieldAtSixteen;
        int code;
    } cases[] = {
        // DO C1 at 0, C16 at 15, v at 16: the whole chain expands.
        {"sixteen classes", chain(16, false), 17, QStringLiteral("v"), 10},
        // C17 reaches depth 16 and is written as a basic type.
        {"seventeen classes", chain(17, false), 17, QStringLiteral("f17"), 0},
        {"class containing itself", chain(1, true), 17, QStringLiteral("back"), 0},
        {"two classes in a cycle", chain(2, true), 17, QStringLiteral("back"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExtQVariant out;
        buildDataObject(QStringLiteral("C1"), QStringLiteral("P"), false, out, c.types);
        int maxDepth = 0;
        QString last;
        deepest(out, 0, maxDepth, last);
        EXPECT_EQ(maxDepth, c.depthOfStVal);
        // Walk to depth 16 along the first children.
        const ExtQVariant* node = &out;
        // node points into out, which must stay unchanged during the walk. The size check comes
        // before first(), which must not be called on an empty list.
        for (int depth = 0; depth < maxDataObjectDepth; ++depth) {
            const QList<ExtQVariant>& children = node->value(QStringLiteral("children")).itemList;
            ASSERT_FALSE(children.isEmpty()) << "depth " << depth;
            node = &children.first();
        }
        EXPECT_EQ(node->value(QStringLiteral("nameString")).scalarText().toStdString(), c.fieldAtSixteen.toStdString());
        // The code tells an expanded field from a cut one: v is a real float32 and gives 10, while
        // a class name met at the limit counts as an unknown type and gives 0.
        EXPECT_EQ(shape(node->value(QStringLiteral("children"))).toStdString(), basic(c.code).toStdString());
    }
}

TEST(LogicNodeDataObject, LogicalNodeNameFromConf)
{
    // The text from "%" on is dropped, empty path parts are skipped, the first part is left out
    // and the rest is joined with underscores: "//plc1//ied1///LLN0" has the parts plc1, ied1 and
    // LLN0 and gives "ied1_LLN0". With nothing after the controller the name is empty. A slash
    // behind the "%" no longer counts.
    const struct
    {
        const char* conf;
        const char* name;
    } cases[] = {
        {"plc1/ied1/LLN0%table-master", "ied1_LLN0"},
        {"/plc1/ied1/LLN0%table-soft", "ied1_LLN0"},
        {"//plc1//ied1///LLN0", "ied1_LLN0"},
        {"/plc1/ied1/LLN0/deeper%table-soft", "ied1_LLN0_deeper"},
        {"/plc1/dev%table-master", "dev"},
        {"/plc1%table-master", ""},
        {"plc1", ""},
        {"", ""},
        {"/plc1/ied1%table-soft/x", "ied1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        EXPECT_EQ(logicalNodeName(QString::fromLatin1(c.conf)).toStdString(), c.name);
    }
}

// A controller plc1 with the logic node ied1 (types: Meas, Loop) and its
// nested nodes LLN0 and MMXU1, whose soft tags are mirrored into the tag
// list; an IEC 61850 slave device publishes them.
class LogicNodeExport : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        // Set before the first insertItem(), which names the protocol of an item only by its id.
        model.definitions = manager->itemConfigManager();
        plc = model.insertItem(QStringLiteral("plc"), T::KindController, nullptr);
        plc->setValue(QStringLiteral("id"), QStringLiteral("plc1"));
        ied = logicNode(plc, QStringLiteral("ied1"));
        lln0 = logicNode(ied, QStringLiteral("LLN0"));
        mmxu = logicNode(ied, QStringLiteral("MMXU1"));

        // The table is flat: a row with class_name opens a class and the field rows after it
        // belong to that class, so the order of these calls matters. Meas gets a and b, the latter
        // with an array size of 4 that comes out as "count:4". Loop has a field of its own type
        // and forms the cycle for ClassCycleOfTheOwnerItemEnds.
        DeviceTable& types = ied->tableModel(T::Types)->table;
        addRow(types, {{"class_name", "Meas"}});
        addRow(types, {{"field_name", "a"}, {"field_type", "float32"}, {"array_size", 0}});
        addRow(types, {{"field_name", "b"}, {"field_type", "int16"}, {"array_size", 4}});
        addRow(types, {{"class_name", "Loop"}});
        addRow(types, {{"field_name", "next"}, {"field_type", "Loop"}});

        iec = addDevice(QStringLiteral("IEC61850_s"));
        slave = &iec->tableModel(T::Slave)->table;
    }

    ConfigurationItem* logicNode(ConfigurationItem* parent, const QString& id)
    {
        ConfigurationItem* node = model.insertItem(QStringLiteral("logicNode"), T::KindLogicNode, parent);
        node->setValue(QStringLiteral("id"), id);
        // Comes after the id is set, because the table path is built from the ids, and publish()
        // copies that path into "_conf".
        node->updateTableNames();
        // In use: mirrored into the tag list (one row per member when it expands).
        node->tableModel(T::Soft)->table.addDependent(TableLink{tags.deviceTable(), 1, 3}, false);
        return node;
    }

    // Inserts a whole new branch of protocol, interface and device, each under the same protocol
    // id. A second call with the same protocol therefore gives a separate device with its own
    // empty tables.
    ConfigurationItem* addDevice(const QString& protocol)
    {
        ConfigurationItem* protocolItem = model.insertItem(protocol, T::KindProtocol, plc);
        ConfigurationItem* line = model.insertItem(protocol, T::KindInterface, protocolItem);
        return model.insertItem(protocol, T::KindDevice, line);
    }

    // A soft tag of the node; rwMode is the index of the "rw_mode" option.
    DeviceTableRowPtr tag(ConfigurationItem* node, const char* name, const char* type, int rwMode = 0)
    {
        DeviceTableModel* soft = node->tableModel(T::Soft);
        const DeviceTableRowPtr row =
            addRow(soft->table, {{"_use", true}, {"name", name}, {"type_selector", type}, {"rw_mode", rwMode}});
        // addRow() writes to the table directly, so the types of the row are refreshed here by
        // hand, after its type_selector cell is filled.
        soft->refreshTypes(row.get());
        return row;
    }

    // A published signal bound to the owner row; conf defaults to the path
    // of the owner's table.
    DeviceTableRowPtr publish(const DeviceTableRowPtr& owner, const char* name, bool use = true,
                              const QString& conf = QString())
    {
        // Only a null conf takes the path of the owner's table; an empty but non-null string is
        // stored as it is. Without an owner the row keeps the given path but stays unbound.
        const QString reference = conf.isNull() && owner ? owner->table()->path() : conf;
        const DeviceTableRowPtr row = addRow(*slave, {{"_use", use}, {"_conf", reference}, {"name", name}});
        if (owner)
            EXPECT_TRUE(row->setOwnerRow(owner, row));
        return row;
    }

    // The order of these members matters on destruction, which runs backwards: first the model
    // with its tables, then the tag list that mirrors them, then the pool whose address the list
    // was given. The item pointers below point into the model's tree and are not deleted here.
    UniqueIdPool pool;
    TagListModel tags{true, &pool};
    TreeModelConfiguration model{nullptr, nullptr, nullptr};
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* ied = nullptr;
    ConfigurationItem* lln0 = nullptr;
    ConfigurationItem* mmxu = nullptr;
    ConfigurationItem* iec = nullptr;
    DeviceTable* slave = nullptr;
};

TEST_F(LogicNodeExport, SignalsGroupIntoLogicalNodesInFirstOccurrenceOrder)
{
    ASSERT_EQ(lln0->tableModel(T::Soft)->table.path(), QStringLiteral("/plc1/ied1/LLN0%table-soft"));
    // The ids follow the order in which the tags are made: P gets 0, Q 1 and M 2. Publishing in
    // another order then shows that "_ids" comes from the tag and not from the position in the
    // signal list.
    const DeviceTableRowPtr p = tag(lln0, "P", "float32", 2);
    const DeviceTableRowPtr q = tag(mmxu, "Q", "uint64", 1);
    const DeviceTableRowPtr m = tag(lln0, "M", "Meas");
    const DeviceTableRowPtr off = tag(mmxu, "Off", "int8");
    // MMXU1 first: logical nodes follow first occurrence, not name order.
    publish(q, "Q");
    publish(p, "P");
    publish(off, "Off", false);
    // Differs from P's "_conf" only after "%": the same logical node.
    publish(m, "M", true, QStringLiteral("/plc1/ied1/LLN0%table-master"));
    publish(p, "P2");

    ExtQVariant params;
    // The old value stands between two other keys to show that it is replaced in place:
    // "logicNodes" keeps its position and its neighbours stay untouched.
    params[QStringLiteral("before")] = ExtQVariant(1);
    params[QStringLiteral("logicNodes")] = ExtQVariant(QStringLiteral("stale"));
    params[QStringLiteral("after")] = ExtQVariant(2);
    const ExtQVariant signalList = manager->exportLogicNodes(iec, params);

    // P and P2 share one owner, so id 0 and access 2 appear twice while the name comes from the
    // published row. The access is the rw_mode index of the tag. Off is missing because its row is
    // not in use.
    const QString expectedSignals = QStringLiteral("[{name:Q,_ids:[1],logicNode:ied1_MMXU1,rw:1},"
                                                   "{name:P,_ids:[0],logicNode:ied1_LLN0,rw:2},"
                                                   "{name:M,_ids:[2],logicNode:ied1_LLN0,rw:0},"
                                                   "{name:P2,_ids:[0],logicNode:ied1_LLN0,rw:2}]");
    const QString meas = QStringLiteral("[{type:DA,nameString:a,attributeType:0,children:%1,count:0},"
                                        "{type:DA,nameString:b,attributeType:0,children:%2,count:4}]")
                             .arg(basic(10), basic(2));
    // %1 is float32 and serves both P and P2, %2 is the class Meas and %3 the code 4 of uint64 for
    // Q. P, M and P2 end up in one node although M was published under another table of LLN0.
    const QString expectedParams =
        QStringLiteral("{before:1,logicNodes:["
                       "{type:LN,nameString:ied1_MMXU1,children:["
                       "{type:DO,nameString:Q,attributeType:0,children:%3}]},"
                       "{type:LN,nameString:ied1_LLN0,children:["
                       "{type:DO,nameString:P,attributeType:0,children:%1},"
                       "{type:DO,nameString:M,attributeType:0,children:%2},"
                       "{type:DO,nameString:P2,attributeType:0,children:%1}]}],"
                       "after:2}")
            .arg(basic(10), meas, basic(4));
    EXPECT_EQ(shape(signalList).toStdString(), expectedSignals.toStdString());
    EXPECT_EQ(shape(params).toStdString(), expectedParams.toStdString());
    // Read back as the controller reads them: same keys in the same order.
    EXPECT_EQ(readBack(signalList).toStdString(), expectedSignals.toStdString());
    EXPECT_EQ(readBack(params).toStdString(), expectedParams.toStdString());
}

TEST_F(LogicNodeExport, NoUsedRowGivesNullSignalsAndNullLogicNodes)
{
    const DeviceTableRowPtr p = tag(lln0, "P", "float32");
    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"));
    ConfigurationItem* otherSlave = addDevice(QStringLiteral("IEC61850_s"));
    // Nothing to publish gives null and not an empty list, whatever the cause. The stale
    // "logicNodes" is overwritten with null while its key remains. otherSlave is a branch of its
    // own, so the row published to iec does not reach it.
    const struct
    {
        const char* what;
        ConfigurationItem* device;
        bool unusedRow;
    } cases[] = {
        {"empty slave table", otherSlave, false},
        {"only unused rows", iec, true},
        {"device without a slave table", modbus, false},
        {"no device", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unusedRow)
            publish(p, "P", false);
        ExtQVariant params;
        params[QStringLiteral("logicNodes")] = ExtQVariant(QStringLiteral("stale"));
        const ExtQVariant signalList = manager->exportLogicNodes(c.device, params);
        EXPECT_EQ(shape(signalList).toStdString(), "null");
        EXPECT_EQ(shape(params).toStdString(), "{logicNodes:null}");
        EXPECT_EQ(readBack(signalList).toStdString(), "null");
        EXPECT_EQ(readBack(params).toStdString(), "{logicNodes:null}");
    }
}

TEST_F(LogicNodeExport, RowWithoutUsableOwnerKeepsItsOwnType)
{
    // An owner row in a table that no item holds.
    DeviceTable loose;
    // The path looks like that of a normal table, so the logical node name "ied1_loose" can still
    // be derived, but there is no item whose classes could explain "Meas". The table has the
    // column "name" alone, which is why the access of L comes out as -1.
    listtest::setUpTable(loose, QStringLiteral("/plc1/ied1/loose%table-soft"), {QStringLiteral("name")});
    const DeviceTableRowPtr looseOwner = addRow(loose, {{"name", "L"}});
    looseOwner->ownTypeName = QStringLiteral("Meas");

    // Owner rows whose item is deleted: one freed with it, one still held
    // elsewhere but without its table.
    ConfigurationItem* freed = logicNode(ied, QStringLiteral("FREED"));
    ConfigurationItem* held = logicNode(ied, QStringLiteral("HELD"));
    // Not const, because the reference is dropped below. heldTag stays const and keeps its row
    // alive after the item is gone.
    DeviceTableRowPtr freedTag = tag(freed, "F", "Meas");
    const DeviceTableRowPtr heldTag = tag(held, "H", "Meas");

    const DeviceTableRowPtr orphan = publish(nullptr, "O", true, QStringLiteral("/plc1/ied1/LLN0%table-soft"));
    orphan->ownTypeName = QStringLiteral("int32");
    publish(looseOwner, "L");
    const DeviceTableRowPtr wasFreed = publish(freedTag, "F");
    // The own types of the published rows differ from the owners' "Meas" on purpose: int32, uint32
    // and string give the codes 3, 9 and 20, so the expected text shows that the row's own type
    // was used.
    wasFreed->ownTypeName = QStringLiteral("uint32");
    const DeviceTableRowPtr wasHeld = publish(heldTag, "H");
    wasHeld->ownTypeName = QStringLiteral("string");
    // Gives up the test's own reference, so that the tag row is freed with its table when the item
    // is removed.
    freedTag.reset();
    ASSERT_TRUE(ied->removeChildren(freed->row(), 1, true));
    // The index is asked for only now, since removing the first node may have moved this one up.
    ASSERT_TRUE(ied->removeChildren(held->row(), 1, true));
    // These checks pin the two states the test is about. A published row does not keep its owner
    // alive, so F has lost it; H still has an owner row, but one that belongs to no table.
    ASSERT_FALSE(wasFreed->ownerRow());
    ASSERT_TRUE(wasHeld->ownerRow());
    ASSERT_EQ(wasHeld->ownerRow()->table(), nullptr);

    ExtQVariant params;
    const ExtQVariant signalList = manager->exportLogicNodes(iec, params);
    // The "_ids" are empty throughout, as no owner has a row in the tag list any more or ever had
    // one. H still reads access 0 from its surviving owner row, whereas the others get -1 for
    // unknown.
    EXPECT_EQ(shape(signalList).toStdString(), "[{name:O,_ids:[],logicNode:ied1_LLN0,rw:-1},"
                                                "{name:L,_ids:[],logicNode:ied1_loose,rw:-1},"
                                                "{name:F,_ids:[],logicNode:ied1_FREED,rw:-1},"
                                                "{name:H,_ids:[],logicNode:ied1_HELD,rw:0}]");
    // Without the classes of an owner's item "Meas" is no class: stVal code 0.
    const auto node = [](const char* ln, const char* name, const QString& children) {
        return QStringLiteral("{type:LN,nameString:%1,children:[{type:DO,nameString:%2,attributeType:0,children:%3}]}")
            .arg(QLatin1String(ln), QLatin1String(name), children);
    };
    EXPECT_EQ(shape(params).toStdString(),
              QStringLiteral("{logicNodes:[%1,%2,%3,%4]}")
                  .arg(node("ied1_LLN0", "O", basic(3)), node("ied1_loose", "L", basic(0)),
                       node("ied1_FREED", "F", basic(9)), node("ied1_HELD", "H", basic(20)))
                  .toStdString());
}

TEST_F(LogicNodeExport, ClassCycleOfTheOwnerItemEnds)
{
    publish(tag(lln0, "R", "Loop"), "R");
    ExtQVariant params;
    manager->exportLogicNodes(iec, params);
    // LN -> DO R (Loop) -> next -> ...: the field at depth 16 below the DO is
    // basic, its stVal one deeper.
    const ExtQVariant* node = &params.value(QStringLiteral("logicNodes"));
    // Starts at -2 because the walk begins at the list itself: the step to the logical node gives
    // -1 and the step to the data object 0, the same zero that buildDataObject() counts from.
    int depth = -2;
    while (node->value(QStringLiteral("nameString")).scalarText() != QLatin1String("stVal")) {
        // Only the outermost value is a list; the nodes below it keep their list under "children".
        const QList<ExtQVariant>& children = node->kind == ExtQVariant::List
                                                 ? node->itemList
                                                 : node->value(QStringLiteral("children")).itemList;
        ASSERT_FALSE(children.isEmpty()) << "depth " << depth;
        node = &children.first();
        ++depth;
    }
    EXPECT_EQ(depth, maxDataObjectDepth + 1);
    // At the limit "Loop" is treated as a type name, and as such it is unknown, hence code 0.
    EXPECT_EQ(node->value(QStringLiteral("attributeType")).scalar.toInt(), 0);
    // The runtime form stays readable.
    EXPECT_FALSE(readBack(params).isEmpty());
}

TEST_F(LogicNodeExport, SlaveTableIsTheKindTheDefinitionDeclares)
{
    // softPLC_s declares "table-slave" as kind 2, which the section key alone
    // would read as kind 1.
    ConfigurationItem* softPlc = addDevice(QStringLiteral("softPLC_s"));
    // Makes sure the device really lacks a table of the usual slave kind; otherwise the export
    // could pass by reading that one.
    ASSERT_EQ(softPlc->tableModel(T::Slave), nullptr);
    DeviceTable& table = softPlc->tableModel(T::SoftSlave)->table;
    // The row has neither "_conf" nor an owner. It is still exported, with an empty logical node
    // name, no ids and access -1.
    addRow(table, {{"_use", true}, {"name", "S"}});
    ExtQVariant params;
    const ExtQVariant signalList = manager->exportLogicNodes(softPlc, params);
    EXPECT_EQ(shape(signalList).toStdString(), "[{name:S,_ids:[],logicNode:,rw:-1}]");
}

} // namespace
