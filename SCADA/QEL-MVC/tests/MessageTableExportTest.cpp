/*
 * Checks how a message table becomes the node written for the controller, first through the
 * look-up helpers on hand-made tables, then through the manager on a small item tree. A message
 * row names tags as text within the item its _conf path points to; the tag's table resolves the
 * name to identifiers. Message numbers take another path, through the list rows that share the
 * message row's owner. Most results are compared as text after a UBJSON round trip, where D: marks
 * a number, s: a string, Z null, a[] a list and o{} a map.
 */
#include "ListTestHelpers.h"
#include "ShippedManager.h"
#include "UbjsonPeer.h"

#include <definitions/TreeItemConfig.h>
#include <export/MessageTableExport.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <tables/DeviceTable.h>

#include <ExtQVariant.h>

#include <QHash>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace {

using listtest::addRow;
using T = TreeItemConfig;

// Builds a list node whose items are nodes themselves. This is not the same as wrapping a
// QVariantList in one node: contextEntries takes the first element of a wrapped list but keeps a
// list node whole.
ExtQVariant idList(std::initializer_list<QVariant> ids)
{
    ExtQVariant list;
    // The kind is set before anything is appended, so a call without identifiers still gives an
    // empty list node and not a null one.
    list.setKind(ExtQVariant::List);
    for (const QVariant& id : ids)
        list.append(ExtQVariant(id));
    return list;
}

// Answers a row's empty-key resolution from a map of row name to answer.
void answerByName(DeviceTable& table, std::shared_ptr<QHash<QString, ExtQVariant>> answers)
{
    // The map is captured as a shared pointer and read at call time. Tests can therefore add
    // answers after the resolver is set, and the map lives as long as the resolver does. A name
    // without an answer gives a null node.
    table.setResolver([answers](const DeviceTableRow* row, const QString& key) {
        return key.isEmpty() ? answers->value(row->valueByName(QStringLiteral("name")).scalarText())
                             : ExtQVariant();
    });
}

// Returned through a pointer so that the table keeps its address while index entries refer to it.
std::unique_ptr<DeviceTable> makeTable(const QString& path, const QStringList& columns, int linkKind = 0)
{
    auto table = std::make_unique<DeviceTable>();
    listtest::setUpTable(*table, path, columns, linkKind);
    return table;
}

// The node as the controller reads it back, values with their markers.
QString readBack(const ExtQVariant& node)
{
    // The error is checked with EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(node, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return UbjsonPeer::text(typed);
}

// ---- look-ups ------------------------------------------------------------------

TEST(MessageTagLookup, MasterTableFirstThenSoftTable)
{
    auto master = makeTable("/plc/p/i/dev%table-master", {"name"});
    auto soft = makeTable("/plc/p/i/dev%table-soft", {"name"});
    auto other = makeTable("/plc/p/i/other%table-master", {"name"});
    ExtQVariant fromMaster, fromSoft, fromOther;
    fromMaster["dev/both"] = idList({1});
    fromSoft["dev/both"] = idList({2});
    fromOther["other/x"] = idList({3});
    addRow(*master, {{"name", "both"}});
    addRow(*soft, {{"name", "both"}});
    addRow(*soft, {{"name", "softOnly"}});
    addRow(*other, {{"name", "x"}});
    // Each table answers for its own rows.
    master->setResolver([&](const DeviceTableRow*, const QString&) { return fromMaster; });
    // The soft answer also carries the name of the row that was asked, so the expected text shows
    // which row was resolved and not just which table.
    soft->setResolver([&](const DeviceTableRow* row, const QString&) {
        ExtQVariant answer = fromSoft;
        answer["name"] = row->valueByName("name");
        return answer;
    });
    other->setResolver([&](const DeviceTableRow*, const QString&) { return fromOther; });

    TagIndex index;
    // The index is keyed by the item's path without the %table- part, separately for master and
    // soft tables.
    index.master.insert("/plc/p/i/dev", master.get());
    index.soft.insert("/plc/p/i/dev", soft.get());
    index.master.insert("/plc/p/i/other", other.get());
    // The tag "both" is in both tables of dev, and the expected 1 shows that the master table wins
    // over the soft table's 2. "softOnly" is missing from the master table and falls through to
    // the soft one. An empty or unknown tag, or an unknown or empty path, gives null.
    const struct
    {
        const char* path;
        const char* tag;
        const char* answer;
    } cases[] = {
        {"/plc/p/i/dev", "both", "o{dev/both=a[D:1]}"},
        {"/plc/p/i/dev", "softOnly", "o{dev/both=a[D:2],name=s:softOnly}"},
        {"/plc/p/i/dev", "missing", "Z"},
        {"/plc/p/i/dev", "", "Z"},
        {"/plc/p/i/other", "x", "o{other/x=a[D:3]}"},
        // A tag of another item is not found through this one.
        {"/plc/p/i/other", "both", "Z"},
        {"/plc/p/i/none", "both", "Z"},
        {"", "both", "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.tag);
        EXPECT_EQ(readBack(resolveTagIds(index, c.path, c.tag)).toStdString(), c.answer);
    }
}

// The entry name is the member's key without the part up to the first slash, with the remaining
// slashes turned into dots: dev/state/b becomes state.b. The id is the first element of a wrapped
// list, so {7, 8} gives 7. Anything that is not a map with members gives null, not an empty list.
TEST(MessageTagLookup, ContextEntriesNameEachMember)
{
    const struct
    {
        const char* label;
        ExtQVariant resolved;
        const char* entries;
    } cases[] = {
        {"empty", ExtQVariant(), "Z"},
        {"scalar", ExtQVariant(5), "Z"},
        {"map without members", [] { ExtQVariant m; m.setKind(ExtQVariant::Map); return m; }(), "Z"},
        {"two members in key order",
         [] {
             // b is inserted before a and stays first in the result: entries keep the order the
             // members have in the map and are not sorted.
             ExtQVariant m;
             m["dev/state/b"] = ExtQVariant(QVariant(QVariantList{7, 8}));
             m["dev/state/a"] = ExtQVariant(QVariant(QVariantList{5}));
             return m;
         }(),
         "a[o{name=s:state.b,id=D:7},o{name=s:state.a,id=D:5}]"},
        // A list node's items are not consulted: the whole member is the id;
        // so it is for a plain scalar.
        {"whole member",
         [] {
             ExtQVariant m;
             m["dev/list"] = idList({3, 4});
             m["dev/plain"] = ExtQVariant(9);
             return m;
         }(),
         "a[o{name=s:list,id=a[D:3,D:4]},o{name=s:plain,id=D:9}]"},
        {"names without a slash, with a leading slash, nested",
         [] {
             // A key without a slash leaves nothing for the name, which is then empty. In /dev/x
             // the part before the first slash is itself empty, so dev stays and the name is
             // dev.x.
             ExtQVariant m;
             m["flat"] = ExtQVariant(QVariant(QVariantList{1}));
             m["/dev/x"] = ExtQVariant(QVariant(QVariantList{2}));
             m["dev/a/b/c"] = ExtQVariant(QVariant(QVariantList{3}));
             return m;
         }(),
         "a[o{name=s:,id=D:1},o{name=s:dev.x,id=D:2},o{name=s:a.b.c,id=D:3}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(readBack(contextEntries(c.resolved)).toStdString(), c.entries);
    }

    // A first element of -1, or none, leaves the whole member as the id.
    ExtQVariant resolved;
    resolved["dev/unset"] = ExtQVariant(QVariant(QVariantList{-1, 6}));
    resolved["dev/none"] = ExtQVariant(QVariant(QVariantList{}));
    const ExtQVariant entries = contextEntries(resolved);
    ASSERT_EQ(entries.itemList.size(), 2);
    // The id is compared with the member itself, so it must be the untouched {-1, 6}, neither -1
    // nor the next element 6.
    EXPECT_TRUE(sameNodeContent(entries.itemList.at(0).value("id"), resolved.value("dev/unset")));
    EXPECT_TRUE(sameNodeContent(entries.itemList.at(1).value("id"), resolved.value("dev/none")));
}

// ---- message table export ------------------------------------------------------

const char* const copiedColumns[] = {"group_act",      "group_deact",  "condition_type", "value1",
                                     "value2",         "db_save_archive", "db_save_state", "activate_ack",
                                     "deactivate_ack", "activate_log", "deactivate_log", "auto_ack",
                                     "can_deactivated"};

// Builds a controller with a Modbus device (master table), a logic node (soft table) and a message
// device, whose table is the one exported. The item pointers refer to the manager's tree, so they
// are taken anew in each setup after clearConfig and must not be used once the tree is cleared.
class MessageTableExport : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        manager->clearConfig();
        model = manager->configurationModel();
        // The ids given from here on make up the reference paths the tests write out, such as
        // /plc1/modbus_m/i1/dev1%table-master and /plc1/n1%table-soft.
        plc = add(nullptr, T::KindController, "plc", "plc1");
        ConfigurationItem* modbus = add(plc, T::KindProtocol, "modbus_m", "modbus_m", "modbus_m");
        ConfigurationItem* line = add(modbus, T::KindInterface, "modbus_m", "i1", "modbus_m");
        ExtQVariant record;
        record["device"] = ExtQVariant("_");
        dev = add(line, T::KindDevice, "modbus_m-confTpl", "dev1", "modbus_m", record);
        node = add(plc, T::KindLogicNode, "logicNode", "n1", "logicNode");
        ConfigurationItem* messageProtocol = add(plc, T::KindProtocol, "message_m", "message_m", "message_m");
        ConfigurationItem* messageLine = add(messageProtocol, T::KindInterface, "message_m", "m1", "message_m");
        messageDevice = add(messageLine, T::KindDevice, "message_m", "md", "message_m");
        // The tests dereference these tables without checking. A fatal failure in setup keeps the
        // test body from running, so a missing table is reported here and does not crash later.
        ASSERT_TRUE(tableOf(dev, T::Master));
        ASSERT_TRUE(tableOf(node, T::Soft));
        ASSERT_TRUE(messages());
    }

    void TearDown() override { manager->clearConfig(); }

    // Inserts an item under the parent, or at the top level when the parent is null, and fills it
    // from the record. The record is passed by value, so adding the id does not change the
    // caller's node, and the id argument replaces one already in the record.
    ConfigurationItem* add(ConfigurationItem* parent, int kind, const QString& definition, const QString& id,
                           const QString& protocol = QString(), ExtQVariant record = ExtQVariant())
    {
        ConfigurationItem* item = model->insertItem(definition, kind, parent);
        record[QStringLiteral("id")] = ExtQVariant(id);
        item->importFromVariant(record);
        // Written after the import, so a protocol given here replaces one from the record; an
        // empty one leaves the item as imported.
        if (!protocol.isEmpty())
            item->setValue(QStringLiteral("protocol"), protocol);
        return item;
    }

    // Gives null when the item has no table of this kind. Otherwise the pointer leads into the
    // item's table model and is valid only as long as that model.
    static DeviceTable* tableOf(const ConfigurationItem* item, int kind)
    {
        DeviceTableModel* tableModel = item->tableModel(kind);
        return tableModel ? &tableModel->table : nullptr;
    }

    DeviceTable* messages() const { return tableOf(messageDevice, T::MessageProtocol); }

    // Controlled answers of the tag tables, by row name.
    void answerTags()
    {
        // From here on identifiers come from answers and no longer from the resolver the table had
        // before. Both tables read the same map by row name, so a name used in both would get the
        // same answer in each.
        answerByName(*tableOf(dev, T::Master), answers);
        answerByName(*tableOf(node, T::Soft), answers);
    }

    // Shared with the resolvers, which stay in the tables until the configuration is cleared.
    std::shared_ptr<QHash<QString, ExtQVariant>> answers = std::make_shared<QHash<QString, ExtQVariant>>();
    TreeModelConfiguration* model = nullptr;
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* dev = nullptr;
    ConfigurationItem* node = nullptr;
    ConfigurationItem* messageDevice = nullptr;
};

TEST_F(MessageTableExport, TagNamesBecomeIdentifiers)
{
    answerTags();
    addRow(*tableOf(dev, T::Master), {{"_use", true}, {"name", "trigger"}});
    addRow(*tableOf(dev, T::Master), {{"_use", true}, {"name", "status"}});
    addRow(*tableOf(dev, T::Master), {{"_use", true}, {"name", "plain"}});
    addRow(*tableOf(dev, T::Master), {{"_use", true}, {"name", "emptyList"}});
    addRow(*tableOf(dev, T::Master), {{"_use", true}, {"name", "ctx"}});
    addRow(*tableOf(node, T::Soft), {{"_use", true}, {"name", "softTag"}});
    ExtQVariant trigger;
    // The member with the smallest key counts, whatever the key order.
    trigger["dev1/z"] = idList({99});
    // dev1/a is added after dev1/z but sorts before it, so it is the one used, and the first item
    // of its list gives tag_id 41. Taking the first member added would give 99.
    trigger["dev1/a"] = idList({41, 42});
    (*answers)["trigger"] = trigger;
    ExtQVariant status;
    status["s"] = idList({51});
    (*answers)["status"] = status;
    ExtQVariant plain;
    // A plain scalar serves as the identifier directly, which gives ack_id 61 below.
    plain["p"] = ExtQVariant(61);
    (*answers)["plain"] = plain;
    ExtQVariant emptyList;
    // The tag is found but its list has no first item, so the result must be -1, the same as for
    // an unknown tag.
    emptyList["e"] = idList({});
    (*answers)["emptyList"] = emptyList;
    ExtQVariant context;
    // Wrapped lists are used here so that the context entries get the single numbers 71 and 72 as
    // ids and not whole lists.
    context["dev1/state/a"] = ExtQVariant(QVariant(QVariantList{71}));
    context["dev1/state/b"] = ExtQVariant(QVariant(QVariantList{72}));
    (*answers)["ctx"] = context;
    ExtQVariant soft;
    soft["n1/softTag"] = idList({81});
    (*answers)["softTag"] = soft;

    const QString devConf = QStringLiteral("/plc1/modbus_m/i1/dev1%table-master");
    const QString nodeConf = QStringLiteral("/plc1/n1%table-soft");
    // The four names are looked up independently within the item of conf. With unknown names,
    // status still gives 51 while tag_id and ack_id fall back to -1. A context that finds nothing
    // is null instead of -1. The part after % may be left out, and an item's tags are not found
    // through a reference to another item.
    const struct
    {
        const char* label;
        QString conf;
        const char* tag;
        const char* status;
        const char* ack;
        const char* context;
        const char* written; // tag_id, status_id, ack_id, context
    } cases[] = {
        {"all found", devConf, "trigger", "status", "plain", "ctx",
         "tag_id=D:41,status_id=D:51,ack_id=D:61,context=a[o{name=s:state.a,id=D:71},o{name=s:state.b,id=D:72}]"},
        {"empty names", devConf, "trigger", "", "", "", "tag_id=D:41,status_id=D:-1,ack_id=D:-1,context=Z"},
        {"unknown names", devConf, "nope", "status", "nope", "nope", "tag_id=D:-1,status_id=D:51,ack_id=D:-1,context=Z"},
        {"empty identifier list", devConf, "emptyList", "", "", "", "tag_id=D:-1,status_id=D:-1,ack_id=D:-1,context=Z"},
        {"path without table part", "/plc1/modbus_m/i1/dev1", "trigger", "", "", "",
         "tag_id=D:41,status_id=D:-1,ack_id=D:-1,context=Z"},
        {"soft table of a logic node", nodeConf, "softTag", "", "", "",
         "tag_id=D:81,status_id=D:-1,ack_id=D:-1,context=Z"},
        {"tag of another item", nodeConf, "trigger", "", "", "", "tag_id=D:-1,status_id=D:-1,ack_id=D:-1,context=Z"},
        {"no reference", QString(), "trigger", "", "", "", "tag_id=D:-1,status_id=D:-1,ack_id=D:-1,context=Z"},
        {"unknown item", "/plc1/gone%table-master", "trigger", "", "", "",
         "tag_id=D:-1,status_id=D:-1,ack_id=D:-1,context=Z"},
    };
    for (const auto& c : cases) {
        addRow(*messages(), {{"name", c.label}, {"_conf", c.conf}, {"tag_id", c.tag}, {"status_id", c.status},
                             {"ack_id", c.ack}, {"context", c.context}});
    }
    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(manager->exportMessageTable(messageDevice), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QJsonArray written = UbjsonPeer::items(typed);
    // Fatal, because the loop below uses the written rows' positions as indexes into cases.
    ASSERT_EQ(written.size(), int(std::size(cases))) << UbjsonPeer::text(typed).toStdString();
    for (int i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        // Rows in table order.
        const QString expected = QStringLiteral("o{%1,message_id=D:-1,unique=D:-1,name=s:%2,")
                                     .arg(QLatin1String(cases[i].written), QLatin1String(cases[i].label));
        // The row goes on with the copied columns, so only its beginning is compared. The rows
        // have no owner, hence -1 for both message_id and unique.
        const QString row = UbjsonPeer::text(written.at(i));
        EXPECT_EQ(row.left(expected.size()).toStdString(), expected.toStdString());
    }
}

TEST_F(MessageTableExport, RowKeysCopiedColumnsAndEveryRow)
{
    const struct
    {
        bool use;
        bool reserve;
        const char* name;
    } rows[] = {{true, false, "on"}, {false, false, "off"}, {true, true, "reserve"}};
    // Gives every copied cell of every row its own number: 1 to 13 in the first row, 14 to 26 in
    // the second, 27 to 39 in the third. Swapped columns or rows therefore show up as a wrong
    // value.
    int value = 0;
    for (const auto& r : rows) {
        const DeviceTableRowPtr row = addRow(*messages(), {{"_use", r.use}, {"name", r.name}});
        // The reserve flag is set only if the table definition has that column.
        if (messages()->columnIndex("is_reserv") >= 0)
            row->setValueByName("is_reserv", ExtQVariant(r.reserve));
        // The cell receives text such as "1", yet the check below expects the number D:1 after the
        // round trip.
        for (const char* column : copiedColumns)
            row->setValueByName(column, ExtQVariant(QStringLiteral("%1").arg(++value)));
        // comment and size are filled to show that the export leaves them out: neither is in the
        // exact key list checked below.
        row->setValueByName("comment", ExtQVariant("not written"));
        row->setValueByName("size", ExtQVariant(4));
    }
    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(manager->exportMessageTable(messageDevice), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QJsonArray written = UbjsonPeer::items(typed);
    // Rows are written whatever their _use or is_reserv cells hold.
    ASSERT_EQ(written.size(), 3) << UbjsonPeer::text(typed).toStdString();
    // The seven computed keys come first, then the copied columns in the order of copiedColumns.
    // The comparison covers the order as well as the names.
    QStringList keys{"tag_id", "status_id", "ack_id", "context", "message_id", "unique", "name"};
    for (const char* column : copiedColumns)
        keys << QString::fromLatin1(column);
    // Started again so that the reading loop counts through the same numbers as the filling loop.
    value = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(UbjsonPeer::keys(written.at(i)), keys);
        EXPECT_EQ(UbjsonPeer::text(UbjsonPeer::member(written.at(i), "name")), QStringLiteral("s:") + rows[i].name);
        for (const char* column : copiedColumns) {
            EXPECT_EQ(UbjsonPeer::text(UbjsonPeer::member(written.at(i), column)),
                      QStringLiteral("D:%1").arg(++value))
                << column;
        }
    }
}

TEST_F(MessageTableExport, NumbersComeFromTheLastMatchingLinkedRow)
{
    // The owner rows the message rows mirror, and the lists that mirror them.
    auto owners = makeTable("/plc1/n1%table-messages", {"name"});
    // The last argument is the link kind. The two lists of kind 2 can supply message numbers; the
    // tag list of kind 3 cannot, even with the same columns and a matching id_message.
    auto messageList = makeTable("/plc1#messages", {"id_device", "id_message", "n", "unique"}, 2);
    auto secondList = makeTable("/plc1#messages2", {"id_device", "id_message", "n", "unique"}, 2);
    auto tagList = makeTable("/plc1#tags", {"id_device", "id_message", "n", "unique"}, 3);
    const DeviceTableRowPtr twice = addRow(*owners, {{"name", "m"}});
    const DeviceTableRowPtr unmatched = addRow(*owners, {{"name", "u"}});
    const DeviceTableRowPtr single = addRow(*owners, {{"name", "s"}});
    // Adds a list row and links it to its owner. The export reaches the row through that link:
    // from the message row to its owner, then to the other rows linked to the same owner.
    auto mirror = [](DeviceTable& list, const DeviceTableRowPtr& owner, const char* id, int n, int unique) {
        const DeviceTableRowPtr row = addRow(list, {{"id_device", "/plc1/n1%table-messages"}, {"id_message", id},
                                                    {"n", n}, {"unique", unique}});
        EXPECT_TRUE(row->setOwnerRow(owner, row));
    };
    mirror(*messageList, twice, "m", 1, 101);
    mirror(*messageList, twice, "other", 2, 102);
    mirror(*secondList, twice, "m", 3, 103);
    // A list of another kind does not count, even when it comes last.
    mirror(*tagList, twice, "m", 4, 104);
    mirror(*messageList, unmatched, "x", 5, 105);
    mirror(*messageList, single, "s", 6, 106);

    // The owner of m has four linked rows. Row 2/102 has another id_message and 4/104 is in a list
    // of kind 3, which leaves 1/101 and 3/103, and the later one wins. The only row linked to u's
    // owner is called x, so it gives -1. The second s has no owner and gives -1 although a list
    // row with that id_message exists.
    const struct
    {
        const char* name;
        DeviceTableRowPtr owner;
        const char* numbers;
    } cases[] = {
        {"m", twice, "message_id=D:3,unique=D:103"},
        {"u", unmatched, "message_id=D:-1,unique=D:-1"},
        {"s", single, "message_id=D:6,unique=D:106"},
        {"s", nullptr, "message_id=D:-1,unique=D:-1"},
    };
    for (const auto& c : cases) {
        const DeviceTableRowPtr row = addRow(*messages(), {{"name", c.name}});
        if (c.owner)
            ASSERT_TRUE(row->setOwnerRow(c.owner, row));
    }
    const QString written = readBack(manager->exportMessageTable(messageDevice));
    int position = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = QStringLiteral("context=Z,%1,name=s:%2,").arg(QLatin1String(c.numbers), c.name);
        // Each search starts behind the previous match, so the rows must also be written in the
        // order of the cases. This also keeps the two rows named s apart.
        const int found = written.indexOf(expected, position);
        EXPECT_GE(found, 0) << written.toStdString();
        if (found >= 0)
            position = found + expected.size();
    }
    // Caching rows on gives the same answer.
    setRowValueCaching(true);
    // Compares the complete text, so caching may not change any field or the row order.
    EXPECT_EQ(readBack(manager->exportMessageTable(messageDevice)), written);
    setRowValueCaching(false);
    // The message rows go before the lists do.
    manager->clearConfig();
}

TEST_F(MessageTableExport, LinkedConfigurationGivesListNumbers)
{
    // A logic node with a soft tag in use and a message naming it; the
    // device lists mirror both, the message device mirrors the message.
    ExtQVariant record;
    record["id"] = ExtQVariant("n2");
    record["table-soft"] = listtest::tableDocument({"_use", "name", "type_selector"}, {{true, "t1", "float64"}});
    record["table-messages"] = listtest::tableDocument({"name", "tag_id", "context"}, {{"m1", "t1", "t1"}});
    ConfigurationItem* linkedNode = add(plc, T::KindLogicNode, "logicNode", "n2", "logicNode", record);
    // The lists and the message device's rows are filled from the node only by this call, so it
    // has to come after the node is added and before anything is read from them.
    model->refreshAllDeviceLists();

    const DeviceTable* tagList = plc->attached<TagListModel>()->deviceTable();
    const DeviceTable* messageList = plc->attached<MessageListModel>()->deviceTable();
    ASSERT_EQ(listtest::texts(tagList, "id_signal"), QStringList{"t1"});
    // Messages are listed per element: the single one is m1[0], in both.
    ASSERT_EQ(listtest::texts(messageList, "id_message"), QStringList{"m1[0]"});
    ASSERT_EQ(listtest::texts(messages(), "name"), QStringList{"m1[0]"});
    const DeviceTableRowPtr messageRow = messages()->row(0);
    // Without an owner the export could not reach the message list row, and both of its numbers
    // would be -1.
    ASSERT_TRUE(messageRow->ownerRow());
    // The reference a mirrored message row carries names its node's table.
    messageRow->setValueByName("_conf", ExtQVariant(tableOf(linkedNode, T::Messages)->path()));

    // The expected numbers are read from the lists and not written out, so the test does not
    // depend on how the lists count.
    const ExtQVariant tagNumber = tagList->row(0)->valueByName("n");
    const ExtQVariant messageNumber = messageList->row(0)->valueByName("n");
    const ExtQVariant unique = messageList->row(0)->valueByName("unique");
    // Makes sure the lists hold real numbers before the export is compared with them.
    ASSERT_TRUE(tagNumber.scalar.isValid());
    ASSERT_TRUE(messageNumber.scalar.isValid());

    const ExtQVariant written = manager->exportMessageTable(messageDevice);
    ASSERT_EQ(written.itemList.size(), 1);
    const ExtQVariant& row = written.itemList.first();
    EXPECT_EQ(row.value("name").scalarText(), QStringLiteral("m1[0]"));
    // The tag is found in the node's soft table although _conf names its message table: only the
    // part before % selects the item.
    EXPECT_EQ(row.value("tag_id").scalar, tagNumber.scalar) << listtest::shape(row).toStdString();
    EXPECT_EQ(row.value("message_id").scalar, messageNumber.scalar);
    EXPECT_EQ(row.value("unique").scalar, unique.scalar);
    // The soft tag answers under the empty key: one entry with an empty name.
    EXPECT_EQ(listtest::shape(row.value("context")), QStringLiteral("[{name:,id:[%1]}]").arg(tagNumber.scalarText()));
}

TEST_F(MessageTableExport, NamesAreAlwaysStrings)
{
    addRow(*messages(), {{"_conf", "/plc1/modbus_m/i1/dev1%table-master"}});
    // The first 60 characters end inside message_id, so this covers the four tag fields of a row
    // that has nothing but a reference.
    EXPECT_EQ(readBack(manager->exportMessageTable(messageDevice)).left(60),
              "a[o{tag_id=D:-1,status_id=D:-1,ack_id=D:-1,context=Z,message");
    // A missing name is written as an empty string, unlike a missing context, which is written as
    // null.
    EXPECT_TRUE(readBack(manager->exportMessageTable(messageDevice)).contains("unique=D:-1,name=s:,"));
}

TEST_F(MessageTableExport, NoRowsOrNoMessageTableGivesNull)
{
    EXPECT_EQ(readBack(manager->exportMessageTable(messageDevice)), "Z");
    // An empty message table gives a null scalar node and not a list node without items, so the
    // kind is checked as well as the text.
    EXPECT_EQ(manager->exportMessageTable(messageDevice).kind, int(ExtQVariant::Scalar));
    // This device has a master table but no message table, and the line after passes no item at
    // all. Both must give the same null as an empty table.
    EXPECT_EQ(readBack(manager->exportMessageTable(dev)), "Z");
    EXPECT_EQ(readBack(manager->exportMessageTable(nullptr)), "Z");
}

} // namespace
