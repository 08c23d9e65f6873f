/*
 * Checks what a table gains when its item is inserted into a TreeModelConfiguration: numbered row
 * checks, a prefix rule for the comment column, a look-up of owner parameters and a way to resolve
 * a row to list numbers. The tests build a controller, protocol, interface and device, or a logic
 * node, fetch a table by its kind, add rows and link the table to a list with mirrorInto. The
 * check results of a row decide in which linked tables it is mirrored, and resolve() then answers
 * with the positions of those mirrors, compared here as text made by shape(). The definitions are
 * loaded once for the suite, while the tree is built anew for each test.
 */
#include "ShippedManager.h"
#include "ListTestHelpers.h"
#include "TestFixtures.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/CommonTreeModel.h>
#include <models/DeviceTableModel.h>
#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/UniqueIdPool.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

using T = TreeItemConfig;
using listtest::addRow;
using listtest::members;
using listtest::shape;

// Shipped definitions plus "hooktest_m": a master protocol whose master,
// soft and message tables have "expand_types" and whose soft table has no
// "_use".
class TableSetupHook : public ShippedManagerTest
{
protected:
    // Runs once before the first test of the suite, so the tests share the loaded definitions and
    // must not change them.
    static void SetUpTestSuite() { loadShipped({fixturePath("lists/hooktest_m.yaml")}); }

    // Gives each test a fresh tree with one controller, the plc that most helpers build on.
    void SetUp() override
    {
        // The definitions have to be in place before the first insertItem, because the kinds and
        // tables of the new items are described there.
        model.definitions = manager->itemConfigManager();
        plc = model.insertItem(QStringLiteral("plc"), T::KindController, nullptr);
    }

    // Protocol, interface and device of one protocol below the controller.
    ConfigurationItem* addDevice(const QString& protocol, ConfigurationItem* controller)
    {
        // An existing protocol item is used again, while the interface and the device are new on
        // each call. Three calls with IEC104_s on one controller therefore give one protocol with
        // three interfaces, each holding one device, and disabling one interface leaves the other
        // two alone.
        ConfigurationItem* protocolItem = controller->findChild(protocol);
        if (!protocolItem)
            protocolItem = model.insertItem(protocol, T::KindProtocol, controller);
        ConfigurationItem* line = model.insertItem(protocol, T::KindInterface, protocolItem);
        return model.insertItem(protocol, T::KindDevice, line);
    }

    // A logic node hangs directly below the controller, with no protocol or interface between
    // them.
    ConfigurationItem* addLogicNode() { return model.insertItem(QStringLiteral("logicNode"), T::KindLogicNode, plc); }

    // Returns a reference into the table model of the item, so it can be used only as long as the
    // item stays in the tree.
    static DeviceTable& table(ConfigurationItem* item, int tableKind)
    {
        // A non-fatal expectation is used because the fatal ASSERT macros work only in functions
        // that return void.
        DeviceTableModel* tableModel = item->tableModel(tableKind);
        EXPECT_NE(tableModel, nullptr) << "table kind " << tableKind << " of " << item->idPath().toStdString();
        return tableModel->table;
    }

    // Rows of the table that pass check 1 appear in the tag list.
    static void mirrorInto(DeviceTable& owner, DeviceTable& list, int check = 1, int expandCheck = -1)
    {
        // The link covers rows already in the owner table as well as rows added later; the tests
        // use both orders. An expandCheck of -1 means a row has one mirror at most, while 3, as
        // the soft table test passes it, lets a row that meets check 3 have one mirror for each of
        // its members.
        owner.addDependent(TableLink{&list, check, expandCheck}, false);
    }

    // The test framework creates a new fixture object for each test, so items, parameters and
    // enabled flags set in one test do not reach the next.
    TreeModelConfiguration model{nullptr, nullptr, nullptr};
    ConfigurationItem* plc = nullptr;
};

// Lists the checks a table has as text, for example "0,1" or "0,3". Only ids 0 to 3 are asked for,
// so a check with a higher id would not show up here until the loop limit is raised.
QString checksOf(const DeviceTable& table)
{
    QStringList ids;
    for (int id = 0; id <= 3; ++id) {
        if (table.hasColumnCheck(id))
            ids.append(QString::number(id));
    }
    return ids.join(QLatin1Char(','));
}

// The checks depend on the table kind and on the columns the definition gives the table, so each
// row of the case list pairs a device with one of its table kinds. The meaning of the ids is
// tested further down: 0 is in use, 1 is in use and enabled, 2 is not in use, and 3 goes with
// expansion.
TEST_F(TableSetupHook, EachTableKindGetsItsChecksAndCommentPrefix)
{
    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"), plc);
    ConfigurationItem* expanding = addDevice(QStringLiteral("hooktest_m"), plc);
    ConfigurationItem* iec104 = addDevice(QStringLiteral("IEC104_s"), plc);
    ConfigurationItem* iec61850 = addDevice(QStringLiteral("IEC61850_s"), plc);
    ConfigurationItem* softPlc = addDevice(QStringLiteral("softPLC_s"), plc);
    ConfigurationItem* messages = addDevice(QStringLiteral("message_m"), plc);
    ConfigurationItem* node = addLogicNode();

    // The text in checks has the form checksOf returns, in rising order. prefix tells whether the
    // comment column is expected to carry a rule that puts the title in front.
    const struct
    {
        const char* what;
        ConfigurationItem* item;
        int tableKind;
        const char* checks;
        bool prefix;
    } cases[] = {
        {"modbus master", modbus, T::Master, "0,1", true},
        {"modbus script bindings (device with a master table)", modbus, T::ScriptBinding, "0,1", false},
        {"expanding master", expanding, T::Master, "0,1", true},
        {"soft without _use", expanding, T::Soft, "0,1,2,3", true},
        {"messages with expand_types", expanding, T::Messages, "0,1", true},
        {"logic node soft", node, T::Soft, "0,1,2,3", true},
        {"logic node external tags", node, T::SoftExternal, "0", false},
        {"logic node messages", node, T::Messages, "0,1", true},
        {"logic node types", node, T::Types, "0", false},
        {"IEC 104 slave", iec104, T::Slave, "0", false},
        {"IEC 61850 slave", iec61850, T::Slave, "0,3", false},
        {"soft protocol slave", softPlc, T::SoftSlave, "0", false},
        {"message protocol table", messages, T::MessageProtocol, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceTable& t = table(c.item, c.tableKind);
        EXPECT_EQ(checksOf(t), QString::fromLatin1(c.checks));
        // A table kind may lack the comment column. Where a prefix is expected the column must
        // exist, so the index is tested before it serves as the key of the rule; otherwise it is
        // enough that no rule is stored under the index returned.
        const int comment = t.columnIndex(QStringLiteral("comment"));
        if (c.prefix) {
            // A fatal assertion leaves the whole test function, so the cases after a failing one
            // are not run.
            ASSERT_GE(comment, 0);
            ASSERT_TRUE(t.prefixRules.contains(comment));
            // The first part of a rule names the column whose text goes in front, here the title
            // column of the table.
            EXPECT_EQ(t.prefixRules.value(comment).first, int(DeviceTable::TitleColumn));
        } else {
            EXPECT_FALSE(t.prefixRules.contains(comment));
        }
        // The parameter look-up is expected for each listed kind, whichever checks it has. Tables
        // of a template tree have none, as the last test shows.
        EXPECT_TRUE(bool(t.ownerParameters));
    }
}

// Check 0 repeats the "_use" cell, and check 1 also needs the device, its interface and its
// protocol to be enabled. The controller's own flag does not count: with the controller disabled
// and "_use" set, both checks stay true.
TEST_F(TableSetupHook, InUseChecksFollowUseCellAndEnabledFlagsBelowTheController)
{
    // The values serve as indexes into the target array below, so both must keep the same order,
    // with Nothing as 0 for the null entry.
    enum Disabled { Nothing, Device, Interface, Protocol, Controller };
    const struct
    {
        const char* what;
        Disabled disabled;
        bool use;
        bool inUse;
        bool inUseEnabled;
    } cases[] = {
        {"all enabled, used", Nothing, true, true, true},
        {"all enabled, unused", Nothing, false, false, false},
        {"device disabled", Device, true, true, false},
        {"interface disabled", Interface, true, true, false},
        {"protocol disabled", Protocol, true, true, false},
        {"controller disabled", Controller, true, true, true},
        {"controller disabled, unused", Controller, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own controller, so an item disabled for one case cannot affect the
        // next.
        ConfigurationItem* controller = model.insertItem(QStringLiteral("plc"), T::KindController, nullptr);
        ConfigurationItem* device = addDevice(QStringLiteral("modbus_m"), controller);
        DeviceTable& master = table(device, T::Master);
        const DeviceTableRowPtr row = addRow(master, {{"name", "sig"}, {"_use", c.use}});

        // Climbs from the device with parent(): one step gives the interface, two give the
        // protocol.
        ConfigurationItem* target[] = {nullptr, device, device->parent(), device->parent()->parent(), controller};
        if (target[c.disabled])
            target[c.disabled]->setEnabled(false);

        // The row was added while everything was still enabled, so a correct answer here also
        // shows that checks follow a later change of the flags. With the interface disabled and
        // "_use" true, check 0 stays true and check 1 becomes false.
        const QMap<int, bool> checks = row->checkResults();
        EXPECT_EQ(checks.value(0), c.inUse);
        EXPECT_EQ(checks.value(1), c.inUseEnabled);
    }
}

// A soft table has four checks, and check 2 is the opposite of check 0. That lets one table feed
// two targets, one with the rows in use and one with the rest, without a row landing in both.
TEST_F(TableSetupHook, SoftTableChecksWithAndWithoutUseColumn)
{
    ConfigurationItem* node = addLogicNode();
    // The two rows differ in both cells, so each of the four results is seen once as true and once
    // as false.
    DeviceTable& soft = table(node, T::Soft);
    const DeviceTableRowPtr used = addRow(soft, {{"name", "a"}, {"_use", true}, {"expand_types", true}});
    const DeviceTableRowPtr unused = addRow(soft, {{"name", "b"}, {"_use", false}, {"expand_types", false}});

    // "_use" is true and nothing above is disabled, so 0 and 1 hold, 2 does not, and 3 follows
    // "expand_types". The second row turns every value round.
    EXPECT_EQ(used->checkResults(), (QMap<int, bool>{{0, true}, {1, true}, {2, false}, {3, true}}));
    EXPECT_EQ(unused->checkResults(), (QMap<int, bool>{{0, false}, {1, false}, {2, true}, {3, false}}));

    // Without "_use" every row is in use and none is unused; check 1 is the
    // enabled flags alone.
    ConfigurationItem* device = addDevice(QStringLiteral("hooktest_m"), plc);
    DeviceTable& noUse = table(device, T::Soft);
    const DeviceTableRowPtr row = addRow(noUse, {{"name", "c"}});
    // Check 3 is false here because the row was added without a value for "expand_types", not
    // because "_use" is absent.
    EXPECT_EQ(row->checkResults(), (QMap<int, bool>{{0, true}, {1, true}, {2, false}, {3, false}}));
    // The parent of the device is its interface. Disabling it changes check 1 alone, and the row
    // remains in use.
    device->parent()->setEnabled(false);
    EXPECT_EQ(row->checkResults(), (QMap<int, bool>{{0, true}, {1, false}, {2, false}, {3, false}}));

    // A disabled logic node keeps its rows in use but not enabled.
    node->setEnabled(false);
    EXPECT_EQ(used->checkResults().value(0), true);
    EXPECT_EQ(used->checkResults().value(1), false);
}

// A row that takes its comment from an owner row shows the title of its device, the controller's
// separator and the owner's comment. Blanks before the separator are dropped, and blanks after it
// come out as one space: " - " gives "Pump- Pressure", and a trailing tab also turns into a space.
// An empty separator joins the two texts directly.
TEST_F(TableSetupHook, CommentShowsItemTitleAndControllerSeparator)
{
    const struct
    {
        const char* separator;
        const char* expected;
    } cases[] = {
        {": ", "Pump: Pressure"},
        {" - ", "Pump- Pressure"},
        {"", "PumpPressure"},
        {"  =>\t", "Pump=> Pressure"},
    };
    // The owner row lives in a free-standing table that belongs to no tree item, so its own
    // comment stays plain "Pressure" and any prefix must come from the row's table.
    DeviceTable source;
    listtest::setUpTable(source, QStringLiteral("source"), {QStringLiteral("name"), QStringLiteral("comment")});
    const DeviceTableRowPtr owner = addRow(source, {{"name", "sig"}, {"comment", "Pressure"}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.separator);
        ConfigurationItem* controller = model.insertItem(QStringLiteral("plc"), T::KindController, nullptr);
        // The separator is a parameter of the controller and is set before the device exists, so
        // it is in place whenever the table first asks for it.
        controller->paramsModel()->setValue(QStringLiteral("prefixCommentSeparator"), QString::fromLatin1(c.separator));
        ConfigurationItem* device = addDevice(QStringLiteral("modbus_m"), controller);
        device->setValue(QStringLiteral("title"), QStringLiteral("Pump"));
        // Called after the title has been set and before the table is read, so that the names kept
        // with the tables match the item.
        device->updateTableNames();

        DeviceTable& master = table(device, T::Master);
        const DeviceTableRowPtr row = addRow(master, {{"name", "sig"}});
        // The row has no comment of its own. Only this link gives it one to show, which is why the
        // value is read afterwards.
        row->setOwnerRow(owner, row);
        EXPECT_EQ(row->valueByName(QStringLiteral("comment")).scalar.toString(), QString::fromUtf8(c.expected));
    }
}

// The separator comes from the controller, so a protocol at the top level leaves its tables
// without a prefix rule. The checks do not depend on a controller, and check 1 is still there.
TEST_F(TableSetupHook, TableOutsideAControllerGetsNoCommentPrefix)
{
    ConfigurationItem* protocol = model.insertItem(QStringLiteral("modbus_m"), T::KindProtocol, nullptr);
    ConfigurationItem* line = model.insertItem(QStringLiteral("modbus_m"), T::KindInterface, protocol);
    ConfigurationItem* device = model.insertItem(QStringLiteral("modbus_m"), T::KindDevice, line);
    EXPECT_TRUE(table(device, T::Master).prefixRules.isEmpty());
    EXPECT_TRUE(table(device, T::Master).hasColumnCheck(1));
}

// A master row resolves to its position in the tag list and a message row to its position in the
// message list, both counted from 0. A row with no mirror resolves to nothing, which shape() shows
// as an empty text.
TEST_F(TableSetupHook, MasterAndMessageRowsResolveThroughTheirLists)
{
    // Both lists use the pool, so it is declared before them and destroyed after them.
    UniqueIdPool pool;
    TagListModel tags(true, &pool);
    MessageListModel messageList(&pool);
    // Rows already in the lists shift the numbers of the mirrored ones.
    addRow(*tags.deviceTable(), {{"id_device", "x"}, {"id_signal", "first"}});
    // Two rows here against one in the tag list keep the numbers of the two lists apart, so an
    // answer taken from the wrong list is noticed.
    addRow(*messageList.deviceTable(), {{"id_device", "x"}, {"id_message", "first"}});
    addRow(*messageList.deviceTable(), {{"id_device", "x"}, {"id_message", "second"}});

    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"), plc);
    DeviceTable& master = table(modbus, T::Master);
    addRow(master, {{"name", "sig0"}, {"_use", true}});
    const DeviceTableRowPtr sig1 = addRow(master, {{"name", "sig1"}, {"_use", true}});
    const DeviceTableRowPtr unused = addRow(master, {{"name", "sig2"}, {"_use", false}});
    // The three rows are already there when the link is made. Check 1 lets sig0 and sig1 through
    // and holds back sig2, whose "_use" is false.
    mirrorInto(master, *tags.deviceTable());
    ASSERT_EQ(tags.rowCount(), 3);
    // The list holds "first" at 0, sig0 at 1 and sig1 at 2. The key passed to resolve makes no
    // difference for a master row.
    EXPECT_EQ(shape(sig1->resolve(QString())), QStringLiteral("{sig1:2}"));
    EXPECT_EQ(shape(sig1->resolve(QStringLiteral("any key"))), QStringLiteral("{sig1:2}"));
    EXPECT_EQ(shape(unused->resolve(QString())), QString());

    // A message table answers from the message list, with expand_types or without.
    ConfigurationItem* expanding = addDevice(QStringLiteral("hooktest_m"), plc);
    ConfigurationItem* node = addLogicNode();
    // Both items add a message named m1, told apart in the lists by the path of their table.
    for (ConfigurationItem* item : {expanding, node}) {
        SCOPED_TRACE(item->idPath().toStdString());
        DeviceTable& messages = table(item, T::Messages);
        const DeviceTableRowPtr message = addRow(messages, {{"name", "m1"}, {"_use", true}});
        mirrorInto(messages, *tags.deviceTable());
        mirrorInto(messages, *messageList.deviceTable());
        // The new mirror is the last row of the message list, hence the row count less one. In the
        // first pass that is 2, while the mirror of the same row in the tag list stands at 3, so
        // the number shows which list answered.
        EXPECT_EQ(shape(message->resolve(QString())), QStringLiteral("{m1:%1}").arg(messageList.rowCount() - 1));
    }

    // A master table with expand_types has no resolver, mirrors or not.
    DeviceTable& expandingMaster = table(expanding, T::Master);
    const DeviceTableRowPtr plain = addRow(expandingMaster, {{"name", "e1"}, {"_use", true}});
    mirrorInto(expandingMaster, *tags.deviceTable());
    // A mirror's key is the path of the owner table, "#" and the row name. Finding it first makes
    // sure that the empty answer below does not come from a missing mirror.
    ASSERT_NE(tags.deviceTable()->findRow(expandingMaster.path() + QStringLiteral("#e1"), false), nullptr);
    EXPECT_EQ(shape(plain->resolve(QString())), QString());

    // A disabled device's rows leave the tag list and resolve to nothing.
    modbus->setEnabled(false);
    EXPECT_EQ(shape(sig1->resolve(QString())), QString());
}

// A slave row has no place in the tag list itself and answers with the position of its owner, a
// master row. For IEC104_s the row must also bear the owner's name, while IEC61850_s answers under
// the owner's name even when the row has another. Without an owner both give nothing.
TEST_F(TableSetupHook, SlaveRowsResolveThroughTheirOwnerRow)
{
    TagListModel tags(true, nullptr);
    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"), plc);
    DeviceTable& master = table(modbus, T::Master);
    // Takes position 0, so that the expected 1 for sig1 cannot be mistaken for a default value.
    addRow(master, {{"name", "sig0"}, {"_use", true}});
    const DeviceTableRowPtr owner = addRow(master, {{"name", "sig1"}, {"_use", true}});
    // The slave's "ext_type" cell shows this type name without its "ttag_" part, here "int16".
    owner->ownTypeName = QStringLiteral("ttag_int16");
    mirrorInto(master, *tags.deviceTable());

    const struct
    {
        const char* protocol;
        bool withOwner;
        const char* name;
        const char* expected;
    } cases[] = {
        {"IEC104_s", true, "sig1", "{sig1:1}"},
        {"IEC104_s", true, "renamed", ""},
        {"IEC104_s", false, "sig1", ""},
        {"IEC61850_s", true, "sig1", "{sig1:1}"},
        {"IEC61850_s", true, "renamed", "{sig1:1}"},
        {"IEC61850_s", false, "sig1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.name + (c.withOwner ? "" : " without owner"));
        ConfigurationItem* slave = addDevice(QString::fromLatin1(c.protocol), plc);
        DeviceTable& slaveTable = table(slave, T::Slave);
        const DeviceTableRowPtr row = addRow(slaveTable, {{"name", QString::fromLatin1(c.name)}});
        // Without this call the row has no owner, and both the resolved value and "ext_type" stay
        // empty.
        if (c.withOwner)
            row->setOwnerRow(owner, row);
        EXPECT_EQ(shape(row->resolve(QStringLiteral("ignored"))), QString::fromLatin1(c.expected));
        // The type needs only the owner: a renamed IEC104_s row still shows "int16" although it
        // resolves to nothing.
        EXPECT_EQ(row->valueByName(QStringLiteral("ext_type")).scalar.toString(),
                  c.withOwner ? QStringLiteral("int16") : QString());
    }
}

// An external row whose tag is "_RESERVED" answers with -1 in place of real positions. It gives
// one -1 for each member of its owner, and a single one if there is no owner, the owner has no
// members, or the owner expands. The named device must exist; otherwise the answer is empty
// whatever the owner holds.
TEST_F(TableSetupHook, ReservedExternalTagResolvesToPlaceholders)
{
    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"), plc);
    ConfigurationItem* node = addLogicNode();
    DeviceTable& soft = table(node, T::Soft);
    DeviceTable& external = table(node, T::SoftExternal);

    // The two members go to the owner that expands: the expected single -1 shows that expansion
    // overrides the member count. Three members with expansion off give three.
    const ExtQVariant twoMembers = members({{"a", "int"}, {"b", "bool"}});
    const ExtQVariant threeMembers = members({{"a", "int"}, {"b", "bool"}, {"c", "real"}});
    const struct
    {
        const char* what;
        QString device;
        bool withOwner;
        bool ownerExpands;
        ExtQVariant ownerMembers;
        const char* expected;
    } cases[] = {
        {"no owner row", modbus->idPath(), false, false, ExtQVariant(), "{ext:[-1]}"},
        {"owner expands", modbus->idPath(), true, true, twoMembers, "{ext:[-1]}"},
        {"owner without members", modbus->idPath(), true, false, ExtQVariant(), "{ext:[-1]}"},
        {"owner with three members", modbus->idPath(), true, false, threeMembers, "{ext:[-1,-1,-1]}"},
        {"device that does not exist", QStringLiteral("/plc1/nothing"), true, false, threeMembers, ""},
        {"no device", QString(), false, false, ExtQVariant(), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the names of the owner rows in the soft table distinct: the cases with an owner
        // add s1 to s4, as the counter also moves on for the cases without one.
        const QString suffix = QString::number(n++);
        const DeviceTableRowPtr row =
            addRow(external, {{"name", "ext"}, {"device_id", c.device}, {"tag_id", "_RESERVED"}});
        if (c.withOwner) {
            const DeviceTableRowPtr owner =
                addRow(soft, {{"name", QStringLiteral("s") + suffix}, {"expand_types", c.ownerExpands}});
            // The members are given to the owner before the row is linked to it, so they are
            // complete when the row is resolved.
            owner->setExpansion(c.ownerMembers);
            row->setOwnerRow(owner, row);
        }
        EXPECT_EQ(shape(row->resolve(QString())), QString::fromLatin1(c.expected));
    }
}

// A row that names a device path and a tag answers with the position of that tag in the tag list.
// The path must match an item exactly: an unknown path and a path continued below a real device
// both give nothing, as does a tag the device does not hold.
TEST_F(TableSetupHook, DeviceReferenceResolvesToTheNamedTag)
{
    TagListModel tags(true, nullptr);
    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"), plc);
    DeviceTable& master = table(modbus, T::Master);
    addRow(master, {{"name", "sig0"}, {"_use", true}});
    addRow(master, {{"name", "sig1"}, {"_use", true}});
    mirrorInto(master, *tags.deviceTable());

    // A logic node's soft tag: not in the master table, found in the soft one.
    ConfigurationItem* node = addLogicNode();
    DeviceTable& soft = table(node, T::Soft);
    addRow(soft, {{"name", "ls1"}, {"_use", true}, {"expand_types", false}});
    mirrorInto(soft, *tags.deviceTable());
    // Fixes the numbers the cases rely on: sig0 is 0, sig1 is 1 and ls1 is 2.
    ASSERT_EQ(tags.rowCount(), 3);

    ConfigurationItem* softPlc = addDevice(QStringLiteral("softPLC_s"), plc);
    DeviceTable& references = table(softPlc, T::SoftSlave);
    DeviceTable& external = table(node, T::SoftExternal);
    // A master tag comes back under its own name with a plain number. A soft tag comes back as a
    // list under an empty name, "{:[2]}", because a soft row may have several mirrors.
    const struct
    {
        QString device;
        const char* tag;
        const char* expected;
    } cases[] = {
        {modbus->idPath(), "sig1", "{sig1:1}"},
        {modbus->idPath(), "sig0", "{sig0:0}"},
        {modbus->idPath(), "nosuch", ""},
        {node->idPath(), "ls1", "{:[2]}"},
        {node->idPath(), "sig1", ""},
        {QStringLiteral("/plc1/nothing"), "sig1", ""},
        {modbus->idPath() + QStringLiteral("/deeper"), "sig1", ""},
    };
    // The same cases run for the soft protocol's slave table and for the logic node's external
    // tags, which must treat a reference alike.
    for (DeviceTable* referencing : {&references, &external}) {
        // Starts again for each table, since row names need to differ only within one table.
        int n = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE((referencing->path() + QLatin1Char(' ') + c.device + QLatin1Char(' ') + c.tag).toStdString());
            const DeviceTableRowPtr row = addRow(*referencing, {{"name", QStringLiteral("r%1").arg(n++)},
                                                                {"device_id", c.device},
                                                                {"tag_id", QString::fromLatin1(c.tag)}});
            EXPECT_EQ(shape(row->resolve(QString())), QString::fromLatin1(c.expected));
        }
    }
}

// Follows soft rows as they expand, have their members reordered and go from unused to used. An
// empty key asks for all mirrors, returned as a list under an empty name; the name of a mirror
// asks for that one alone. The expected numbers build on one another, so a row added earlier in
// the test shifts those that follow.
TEST_F(TableSetupHook, SoftRowsResolveThroughTheirMirrors)
{
    TagListModel tags(true, nullptr);
    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"), plc);
    DeviceTable& master = table(modbus, T::Master);
    addRow(master, {{"name", "sig0"}, {"_use", true}});
    mirrorInto(master, *tags.deviceTable());

    ConfigurationItem* node = addLogicNode();
    DeviceTable& soft = table(node, T::Soft);
    DeviceTable& external = table(node, T::SoftExternal);
    // In use: mirrored into the tag list, once per member when it expands.
    mirrorInto(soft, *tags.deviceTable(), 1, 3);
    // Not in use: mirrored into the node's external tags.
    mirrorInto(soft, external, 2);

    // The row goes in first as a single tag, then receives its members, and only then has
    // "expand_types" switched on. The last change replaces its one mirror with one per member,
    // named after the row and the member: ls1a at 1 and ls1b at 2, behind sig0 at 0.
    const DeviceTableRowPtr expanded = addRow(soft, {{"name", "ls1"}, {"_use", true}});
    expanded->setExpansion(members({{"a", "int"}, {"b", "bool"}}));
    expanded->setValueByName(QStringLiteral("expand_types"), ExtQVariant(true));
    ASSERT_EQ(tags.rowCount(), 3); // sig0, ls1a, ls1b
    EXPECT_EQ(shape(expanded->resolve(QString())), QStringLiteral("{:[1,2]}"));
    EXPECT_EQ(shape(expanded->resolve(QStringLiteral("ls1b"))), QStringLiteral("{ls1b:[2]}"));
    // No mirror is called ls1c, so the key finds nothing and does not fall back to the whole row.
    EXPECT_EQ(shape(expanded->resolve(QStringLiteral("ls1c"))), QString());

    // Mirrors named after the row's members come first, in member order.
    expanded->assignExpansion(members({{"b", "bool"}, {"a", "int"}}));
    // The mirrors keep their places in the tag list and only the order in the answer changes: b is
    // still at 2 and a at 1.
    EXPECT_EQ(shape(expanded->resolve(QString())), QStringLiteral("{:[2,1]}"));

    // A row not in use answers through its external-tags mirror, which
    // refers to a master tag.
    const DeviceTableRowPtr unused = addRow(soft, {{"name", "ls2"}, {"_use", false}});
    // The mirror exists because the row passes check 2, the condition of the link to the external
    // tags. It is looked up by name here, whereas the tag list was searched by path and name.
    DeviceTableRow* mirror = external.findRow(QStringLiteral("ls2"), true);
    ASSERT_NE(mirror, nullptr);
    mirror->setValueByName(QStringLiteral("device_id"), ExtQVariant(modbus->idPath()));
    mirror->setValueByName(QStringLiteral("tag_id"), ExtQVariant(QStringLiteral("sig0")));
    // sig0 stands at 0 in the tag list. The soft row passes the answer of its mirror on, under an
    // empty name or under its own name, depending on the key.
    EXPECT_EQ(shape(unused->resolve(QString())), QStringLiteral("{:[0]}"));
    EXPECT_EQ(shape(unused->resolve(QStringLiteral("ls2"))), QStringLiteral("{ls2:[0]}"));

    // Put in use, it moves to the tag list and answers from there.
    unused->setValueByName(QStringLiteral("_use"), ExtQVariant(true));
    // The change of "_use" turns check 2 off and check 1 on, so the mirror leaves one table and a
    // new one appears in the other. The pointer held in mirror must not be used from here on.
    ASSERT_EQ(external.findRow(QStringLiteral("ls2"), true), nullptr);
    // Positions 0 to 2 belong to sig0, ls1a and ls1b, so the newcomer is at 3.
    EXPECT_EQ(shape(unused->resolve(QString())), QStringLiteral("{:[3]}"));

    // Without a "_use" column a soft row counts as in use.
    ConfigurationItem* device = addDevice(QStringLiteral("hooktest_m"), plc);
    DeviceTable& noUse = table(device, T::Soft);
    mirrorInto(noUse, *tags.deviceTable(), 1, 3);
    const DeviceTableRowPtr row = addRow(noUse, {{"name", "s1"}});
    // Check 3 does not hold for this row, so it has a single mirror, which follows ls2 at position
    // 4.
    EXPECT_EQ(shape(row->resolve(QString())), QStringLiteral("{:[4]}"));
}

// A table reads parameters through its item: first those of the device, then those of the items
// above it, but not those of the controller. A name found nowhere gives an invalid value.
TEST_F(TableSetupHook, OwnerParametersComeFromTheItemOrTheItemsAboveIt)
{
    ConfigurationItem* modbus = addDevice(QStringLiteral("modbus_m"), plc);
    modbus->paramsModel()->setValue(QStringLiteral("address"), 7);
    EXPECT_EQ(table(modbus, T::Master).ownerParameters(QStringLiteral("address")).toInt(), 7);
    EXPECT_FALSE(table(modbus, T::Master).ownerParameters(QStringLiteral("no such parameter")).isValid());
    // The controller's own parameters are not the table's.
    EXPECT_FALSE(table(modbus, T::Master).ownerParameters(QStringLiteral("prefixCommentSeparator")).isValid());

    // An IEC 104 slave's address and port are its interface's; the address
    // filter of the slave look-up reads them through the table.
    ConfigurationItem* slave = addDevice(QStringLiteral("IEC104_s"), plc);
    ConfigurationItem* line = slave->parent();
    // Set on the interface and read through the device's table, which shows that the look-up
    // climbs.
    line->paramsModel()->setValue(QStringLiteral("ip"), QStringLiteral("10.0.0.5"));
    line->paramsModel()->setValue(QStringLiteral("port"), 2404);
    DeviceTable& slaveTable = table(slave, T::Slave);
    EXPECT_EQ(slaveTable.ownerParameters(QStringLiteral("ip")).toString(), QStringLiteral("10.0.0.5"));

    DeviceTable& master = table(modbus, T::Master);
    // The slave row hangs on this master row, and the look-up starts from the master side: it
    // collects the "adress1" values of the rows that depend on it, filtered by the interface's
    // address and port.
    const DeviceTableRowPtr owner = addRow(master, {{"name", "sig"}, {"_use", true}});
    const DeviceTableRowPtr row = addRow(slaveTable, {{"name", "sig"}, {"adress1", 4101}});
    row->setOwnerRow(owner, row);
    const auto addresses = [&](const QString& ip, int port) {
        return shape(owner->dependantValueMap(QStringLiteral("name"), QStringLiteral("adress1"), 4, ip, port));
    };
    // An empty address and a port of 0 each leave that part of the filter out. A part that is
    // given must match, so the right address with port 2405 finds nothing, nor does a wrong
    // address with port 0.
    EXPECT_EQ(addresses(QStringLiteral("10.0.0.5"), 2404), QStringLiteral("{sig:4101}"));
    EXPECT_EQ(addresses(QString(), 0), QStringLiteral("{sig:4101}"));
    EXPECT_EQ(addresses(QStringLiteral("10.0.0.6"), 0), QString());
    EXPECT_EQ(addresses(QStringLiteral("10.0.0.5"), 2405), QString());
}

// The same definitions in a plain CommonTreeModel give a table with its columns only: no checks,
// no prefix rule, no parameter look-up and no resolver. The additions come from the
// TreeModelConfiguration.
TEST_F(TableSetupHook, TemplateModelTablesGetNothing)
{
    CommonTreeModel templates(nullptr);
    templates.definitions = manager->itemConfigManager();
    ConfigurationItem* protocol = templates.insertItem(QStringLiteral("modbus_m"), T::KindProtocol, nullptr);
    ConfigurationItem* line = templates.insertItem(QStringLiteral("modbus_m"), T::KindInterface, protocol);
    ConfigurationItem* device = templates.insertItem(QStringLiteral("modbus_m"), T::KindDevice, line);
    DeviceTable& master = device->tableModel(T::Master)->table;

    TagListModel tags(true, nullptr);
    // "_use" is false on purpose: in a configuration tree check 1 would keep this row out of the
    // list.
    const DeviceTableRowPtr row = addRow(master, {{"name", "sig"}, {"_use", false}});
    mirrorInto(master, *tags.deviceTable());
    EXPECT_EQ(tags.rowCount(), 1) << "without checks every keyed row is mirrored";
    EXPECT_EQ(checksOf(master), QString());
    EXPECT_TRUE(master.prefixRules.isEmpty());
    EXPECT_FALSE(bool(master.ownerParameters));
    // The row does have a mirror in the tag list, so the empty answer shows that the table has no
    // resolver.
    EXPECT_EQ(shape(row->resolve(QString())), QString());
}

} // namespace
