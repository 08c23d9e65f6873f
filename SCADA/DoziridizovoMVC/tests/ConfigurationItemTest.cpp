/*
 * Exercises a configuration tree and the model above it: item paths, table references, enabling,
 * template links, scripts, attached objects and deferred refreshes. The ItemTree fixture builds
 * the same small tree afresh for each test on a TestTreeModel, whose overridden hooks give new
 * tables their key and in-use check and log what the model is told. Tests act on items and read
 * the effect back through paths, mirror tables, marks or signals. Item changes reach views late:
 * they leave a refresh pending, and dataChanged comes once the event loop has run, so tests that
 * look for that signal go through waitFor first.
 */
#include "ItemTreeTestSupport.h"
#include "DeviceTableTestSupport.h"
#include "TestFixtures.h"

#include "items/ItemProfiling.h"
#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"
#include "scripts/ScriptHolder.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Installs the in-use check the configuration model gives every table.
class TestTreeModel : public CommonTreeModel
{
public:
    TestTreeModel() : CommonTreeModel(nullptr) {}

    // Runs once per table model made for an item; TableReferences relies on the count. The check
    // keeps the bare item pointer, so the item has to live as long as the table may ask it.
    void setupTableModel(ConfigurationItem* item, DeviceTableModel* model) override
    {
        ++setupCalls;
        model->table.setKeyColumns({QStringLiteral("name")});
        // The check asks isEnabled(true), which leaves a controller's flag out. A mirror linked
        // with the same number 1 therefore loses its rows when an interface above the device is
        // disabled, but keeps them when the controller is.
        model->table.setColumnCheck(1, [item](DeviceTableRow*) { return item->isEnabled(true); });
    }

    // Logs ids in call order, so a test can tell a missing notice from a repeated one.
    void notifyScriptChanged(const QString& id) override { scriptChanges.append(id); }

    int setupCalls = 0;
    QStringList scriptChanges;
};

// /plc1/proto1/line1/dev1 (master and soft-slave tables) and dev2 (slave),
// /plc1/ln1 (logic node, soft table), /plc2.
class ItemTree : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Two titles make two columns. Together with the two controllers they give the bottom
        // right index (1, 1) that RefreshIsCoalesced expects.
        model.columnTitles = QStringList{QStringLiteral("id"), QStringLiteral("title")};
        ConfigurationItem* base = model.baseItem();
        plc1 = addItem(base, defs.kind(TreeItemConfig::KindController), "plc1");
        proto1 = addItem(plc1, defs.kind(TreeItemConfig::KindProtocol), "proto1");
        line1 = addItem(proto1, defs.kind(TreeItemConfig::KindInterface), "line1");
        // The strings are the table types the definition declares: dev1 gets types 0 and 2, dev2
        // type 1 and ln1 type 3. Many expectations below follow from dev1 having no type 3 and
        // dev2 no type 0.
        dev1 = addItem(line1, defs.kind(TreeItemConfig::KindDevice, {"0", "2"}), "dev1");
        dev2 = addItem(line1, defs.kind(TreeItemConfig::KindDevice, {"1"}), "dev2");
        ln1 = addItem(plc1, defs.kind(TreeItemConfig::KindLogicNode, {"3"}), "ln1");
        plc2 = addItem(base, defs.kind(TreeItemConfig::KindController), "plc2");
    }

    // Declared before model and so destroyed after it, which keeps the definitions alive for as
    // long as the items built from them.
    DefinitionSet defs;
    TestTreeModel model;
    // These pointers own nothing, since the tree holds the items. Once a test removes an item with
    // the destroy flag set, the matching pointer here dangles and must not be used.
    ConfigurationItem* plc1 = nullptr;
    ConfigurationItem* proto1 = nullptr;
    ConfigurationItem* line1 = nullptr;
    ConfigurationItem* dev1 = nullptr;
    ConfigurationItem* dev2 = nullptr;
    ConfigurationItem* ln1 = nullptr;
    ConfigurationItem* plc2 = nullptr;
};

bool waitFor(const std::function<bool()>& done)
{
    // Runs the event loop until the condition holds, for at most ten seconds. The limit is reached
    // only on failure, so a generous value costs a passing test nothing.
    return QTest::qWaitFor(done, 10000);
}

} // namespace

TEST_F(ItemTree, IdPaths)
{
    EXPECT_EQ(plc1->idPath(), "/plc1");
    EXPECT_EQ(model.baseItem()->idPath(), "");
    EXPECT_EQ(dev1->idPath(), "/plc1/proto1/line1/dev1");
    // Given a kind, the path starts below the ancestor of that kind and has no leading slash: with
    // line1 as the stop, /plc1/proto1/line1/dev1 shrinks to dev1.
    EXPECT_EQ(dev1->idPath(TreeItemConfig::KindController), "proto1/line1/dev1");
    EXPECT_EQ(dev1->idPath(TreeItemConfig::KindProtocol), "line1/dev1");
    EXPECT_EQ(dev1->idPath(TreeItemConfig::KindInterface), "dev1");
    // No ancestor of that kind: up to the top as with kind 0.
    EXPECT_EQ(dev1->idPath(TreeItemConfig::KindChannel), "/plc1/proto1/line1/dev1");
    // An item is not its own ancestor, so a controller asked for the path below a controller falls
    // back to the full path.
    EXPECT_EQ(plc1->idPath(TreeItemConfig::KindController), "/plc1");
}

TEST_F(ItemTree, FindByPath)
{
    struct Case
    {
        const char* path;
        // A pointer to member, because the items do not exist until SetUp has run and the case can
        // then name the fixture field to read.
        ConfigurationItem* ItemTree::*expected; // null member: no item
    };
    const Case cases[] = {
        {"/plc1/proto1/line1/dev1", &ItemTree::dev1},
        {"/plc1/proto1/line1/dev1%table-master", &ItemTree::dev1},
        {"/plc1/ln1", &ItemTree::ln1},
        {"/plc2", &ItemTree::plc2},
        {"/plc1/proto1/line1/dev9", nullptr},
        {"/plc3/proto1", nullptr},
        {"/plc1//proto1", nullptr},   // empty step names no child
        {"/PLC1", nullptr},           // ids compare case-sensitively
    };
    for (const Case& c : cases) {
        // Applying a null member pointer is undefined, so the cases without an item must be sorted
        // out before the field is read.
        ConfigurationItem* expected = c.expected ? this->*c.expected : nullptr;
        EXPECT_EQ(model.baseItem()->findByPath(c.path), expected) << c.path;
    }
    // One element: the item the call is made on; the first element is ignored.
    EXPECT_EQ(proto1->findByPath("anything"), proto1);
    // The x is skipped as the first element, then line1 and dev2 are looked up below proto1.
    EXPECT_EQ(proto1->findByPath("x/line1/dev2"), dev2);
    EXPECT_EQ(plc1->findByPath("plc1.proto1", "."), proto1);
    // The leading slash of an idPath yields an empty first element, which is the one ignored. That
    // is why a path from idPath can be handed straight back to the top item.
    EXPECT_EQ(model.baseItem()->findByPath(dev2->idPath()), dev2);
}

// A reference is an item path, optionally followed by % and a section key; without the % part it
// means the master table. A reference that fails at the item or at the key gives a null table and
// type -1.
TEST_F(ItemTree, TableReferences)
{
    struct Case
    {
        const char* reference;
        int expectedType; // -1: no table
    };
    const Case cases[] = {
        {"/plc1/proto1/line1/dev1", TreeItemConfig::Master},
        {"/plc1/proto1/line1/dev1%table-master", TreeItemConfig::Master},
        {"/plc1/proto1/line1/dev1%", -1},               // empty key names nothing
        {"/plc1/proto1/line1/dev1%table-slave", TreeItemConfig::SoftSlave}, // the kind it declares
        {"/plc1/proto1/line1/dev2%table-slave", TreeItemConfig::Slave},
        {"/plc1/ln1%table-soft", TreeItemConfig::Soft},
        {"/plc1/ln1", -1},                             // no master table
        {"/plc1/nope%table-master", -1},
        {"/plc1/proto1/line1/dev1%no-such-key", -1},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a lookup that forgets to write the type on failure
        // is noticed.
        int type = 42;
        DeviceTableModel* found = model.baseItem()->tableModelByPath(c.reference, &type);
        EXPECT_EQ(type, c.expectedType) << c.reference;
        if (c.expectedType < 0) {
            EXPECT_EQ(found, nullptr) << c.reference;
            EXPECT_EQ(model.baseItem()->tableByPath(c.reference), nullptr) << c.reference;
            continue;
        }
        // The same reference serves as an item path, since findByPath disregards what follows the
        // %.
        ConfigurationItem* owner = model.baseItem()->findByPath(c.reference);
        ASSERT_NE(owner, nullptr) << c.reference;
        EXPECT_EQ(found, owner->tableModel(c.expectedType)) << c.reference;
        EXPECT_EQ(model.baseItem()->tableByPath(c.reference), &found->table) << c.reference;
    }
    // Tables are named by their path; set-up hook ran once per table model.
    EXPECT_EQ(dev1->tableModel(0)->table.path(), "/plc1/proto1/line1/dev1%table-master");
    EXPECT_EQ(dev1->tableModel(0)->table.title(), "DEV1");
    EXPECT_EQ(dev1->tablePath(0), dev1->tableModel(0)->table.path());
    // Two tables for dev1 and one each for dev2 and ln1 make four. The lookups above, failed ones
    // included, have created no further models.
    EXPECT_EQ(model.setupCalls, 4);
}

// Kinds 1 and 2, and 5 and 6, share a section key: a reference finds the
// kind the owner's definition declares.
TEST_F(ItemTree, SharedSectionKeysResolveToTheDeclaredKind)
{
    // These two join the tree for this test alone; type 6 and type 5 both answer to
    // table-messages, so the key by itself cannot tell them apart.
    ConfigurationItem* messages = addItem(line1, defs.kind(TreeItemConfig::KindDevice, {"6"}), "mess1");
    ConfigurationItem* plain = addItem(line1, defs.kind(TreeItemConfig::KindDevice, {"5"}), "mess2");
    struct Case
    {
        ConfigurationItem* owner;
        const char* key;
        int expectedType;
    };
    const Case cases[] = {
        {messages, "table-messages", TreeItemConfig::MessageProtocol},
        {plain, "table-messages", TreeItemConfig::Messages},
        {dev1, "table-slave", TreeItemConfig::SoftSlave},
        {dev2, "table-slave", TreeItemConfig::Slave},
        {messages, "table-slave", -1},
    };
    for (const Case& c : cases) {
        // Builds for instance /plc1/proto1/line1/mess1%table-messages. The same key on mess2 must
        // give the other type.
        const QString reference = c.owner->idPath() + "%" + c.key;
        int type = 42;
        DeviceTableModel* found = model.baseItem()->tableModelByPath(reference, &type);
        EXPECT_EQ(type, c.expectedType) << reference.toStdString();
        EXPECT_EQ(found, c.expectedType < 0 ? nullptr : c.owner->tableModel(c.expectedType))
            << reference.toStdString();
    }
}

TEST_F(ItemTree, RenamingRenamesOwnTablesOnly)
{
    line1->setValue("id", "line7");
    // Descendants keep their table paths until the tree model renames them.
    EXPECT_EQ(dev1->tableModel(0)->table.path(), "/plc1/proto1/line1/dev1%table-master");
    // Setting the title renews the table's path along with its title, which is how line7 gets into
    // the path here although dev1's id was not touched.
    dev1->setValue("title", "Relay");
    EXPECT_EQ(dev1->tableModel(0)->table.title(), "Relay");
    EXPECT_EQ(dev1->tableModel(0)->table.path(), "/plc1/proto1/line7/dev1%table-master");
    dev1->setValue("id", "dev5");
    EXPECT_EQ(dev1->tableModel(0)->table.path(), "/plc1/proto1/line7/dev5%table-master");
}

TEST_F(ItemTree, SetValue)
{
    const QVector<QVariant> before = dev1->values();
    // A field the definition does not know is dropped, leaving the values and their count as they
    // were.
    dev1->setValue("unknown", 5);
    EXPECT_EQ(dev1->values(), before);
    // Valid positions run from 0 to valueCount() - 1; the two calls try the first position outside
    // on either side.
    EXPECT_FALSE(dev1->setValueAt(-1, 1));
    EXPECT_FALSE(dev1->setValueAt(dev1->valueCount(), 1));

    // A known field beyond the end extends the values with invalid entries.
    ConfigurationItem item;
    item.setDefinition(defs.kind(TreeItemConfig::KindDevice));
    item.setValue("protocol", "iec104");
    // The protocol field is at position 2, so writing it into an item without values grows the
    // count from 0 to 3.
    ASSERT_EQ(item.valueCount(), 3);
    EXPECT_FALSE(item.valueAt(0).isValid());
    EXPECT_FALSE(item.valueAt(1).isValid());
    EXPECT_EQ(item.value("protocol"), QVariant("iec104"));
    EXPECT_EQ(item.id(), "");
    EXPECT_FALSE(item.value("nope").isValid());

    // Without a definition there are no field names to resolve, so the write has no position to go
    // to and even id is dropped.
    ConfigurationItem bare;
    EXPECT_FALSE(bare.value("id").isValid());
    bare.setValue("id", "x");
    EXPECT_EQ(bare.valueCount(), 0);
}

TEST_F(ItemTree, TreeWalks)
{
    QList<ConfigurationItem*> devices;
    model.baseItem()->collectItems(devices, TreeItemConfig::KindDevice);
    EXPECT_EQ(devices, (QList<ConfigurationItem*>{dev1, dev2}));
    QList<ConfigurationItem*> all;
    // Kind 0 takes items of every kind. The walk goes depth first, parents before their children,
    // and leaves out plc1, the item it starts from.
    plc1->collectItems(all, 0);
    EXPECT_EQ(all, (QList<ConfigurationItem*>{proto1, line1, dev1, dev2, ln1}));
    QList<ConfigurationItem*> depth2;
    // Depth counts from the item's children as 1: proto1 and ln1 are at depth 1 and line1 at depth
    // 2. Depth 0 gives nothing, not the item itself.
    plc1->itemsAtDepth(depth2, 2);
    EXPECT_EQ(depth2, (QList<ConfigurationItem*>{line1}));
    QList<ConfigurationItem*> none;
    plc1->itemsAtDepth(none, 0);
    EXPECT_TRUE(none.isEmpty());

    EXPECT_EQ(dev1->parentAt(0), dev1);
    // Each step goes up one parent from the item itself at 0: line1, proto1, plc1 at 3, the base
    // item at 4 and null beyond it.
    EXPECT_EQ(dev1->parentAt(3), plc1);
    EXPECT_EQ(dev1->parentAt(5), nullptr);
    EXPECT_EQ(dev1->findParent(TreeItemConfig::KindController, false), plc1);
    // The second argument decides whether the item itself may be the answer.
    EXPECT_EQ(plc1->findParent(TreeItemConfig::KindController, false), nullptr);
    EXPECT_EQ(plc1->findParent(TreeItemConfig::KindController, true), plc1);
    EXPECT_EQ(dev1->topItem(), model.baseItem());

    proto1->setValue("protocol", "modbus");
    QStringList protocols;
    plc1->collectProtocolFieldValues(protocols, "protocol");
    EXPECT_EQ(protocols, QStringList{"modbus"});
}

TEST_F(ItemTree, RemoveChildren)
{
    // A range that does not fit is refused whole: line1 has two children, so two from position 1
    // would overrun by one, and neither is removed.
    EXPECT_FALSE(line1->removeChildren(-1, 1, true));
    EXPECT_FALSE(line1->removeChildren(1, 2, true));
    EXPECT_EQ(line1->childCount(), 2);
    // With false the item leaves the tree but stays alive, and whoever removed it has to delete
    // it.
    EXPECT_TRUE(line1->removeChildren(0, 1, false));
    EXPECT_EQ(line1->children(), QList<ConfigurationItem*>{dev2});
    delete dev1; // not destroyed by the removal
    EXPECT_TRUE(line1->removeChildren(0, 1, true));
    EXPECT_EQ(line1->childCount(), 0);
}

TEST_F(ItemTree, EnabledFollowsAncestorsButNotControllers)
{
    // With true the controller's own flag is disregarded even for the controller itself, so plc1
    // answers false to the plain call and true to this one.
    plc1->setEnabled(false);
    EXPECT_FALSE(plc1->isEnabled());
    EXPECT_TRUE(plc1->isEnabled(true));
    EXPECT_TRUE(dev1->isEnabled());
    EXPECT_TRUE(dev1->isEnabled(true));

    // An interface's flag counts for what lies below it, so dev1 is off, but not for proto1 above
    // it.
    line1->setEnabled(false);
    EXPECT_FALSE(line1->isEnabled());
    EXPECT_FALSE(dev1->isEnabled(true));
    EXPECT_TRUE(proto1->isEnabled(true));
    line1->setEnabled(true);
    EXPECT_TRUE(dev1->isEnabled(true));
}

TEST_F(ItemTree, DisablingAnInterfaceWithdrawsDeviceRowsFromMirrors)
{
    DeviceTable& master = dev1->tableModel(0)->table;
    auto mirror = makeTable({"name"}, {"name"}, {"name"});
    // The link carries 1, the number of the check installed by setupTableModel, so whether dev1's
    // rows show in the mirror depends on dev1->isEnabled(true).
    master.addDependent(TableLink{mirror.get(), 1}, false);
    addRow(master, cell("name", "t1"));
    addRow(master, cell("name", "t2"));
    ASSERT_EQ(tableKeys(*mirror), (QStringList{"t1", "t2"}));

    // The controller's own flag leaves everything below it as it is.
    plc1->setEnabled(false);
    EXPECT_EQ(tableKeys(*mirror), (QStringList{"t1", "t2"}));
    EXPECT_FALSE(model.refreshPending());

    line1->setEnabled(false);
    // The mirror follows within the setEnabled call; no event loop has run in between.
    EXPECT_TRUE(tableKeys(*mirror).isEmpty());
    EXPECT_FALSE(model.refreshPending());
    line1->setEnabled(true);
    EXPECT_EQ(tableKeys(*mirror), (QStringList{"t1", "t2"}));
    // Switching on leaves a refresh pending, whereas switching off above did not.
    EXPECT_TRUE(model.refreshPending());
}

TEST_F(ItemTree, RefreshIsCoalesced)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Four changes on three items, one of them a repeated issue list, must end in a single
    // dataChanged.
    dev1->markChanged();
    dev2->markChanged();
    ln1->setIssues({"bad"});
    ln1->setIssues({"bad"});
    EXPECT_TRUE(model.refreshPending());
    ASSERT_TRUE(waitFor([&] { return !model.refreshPending(); }));
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex from = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex to = changed.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(from, model.index(0, 0));
    // The signal spans the two controllers and both columns and does not reach down to the items
    // that changed.
    EXPECT_EQ(to, model.index(1, 1));
    EXPECT_EQ(ln1->issuesText(), "bad");

    // requestUpdate clears every pending mark and schedules once.
    changed.clear();
    model.baseItem()->requestUpdate();
    EXPECT_FALSE(dev1->pendingChange());
    EXPECT_FALSE(dev2->pendingChange());
    EXPECT_TRUE(model.refreshPending());
    ASSERT_TRUE(waitFor([&] { return !model.refreshPending(); }));
    EXPECT_EQ(changed.count(), 1);

    // Nothing while loading.
    model.setLoading(true);
    // While loading, a mark schedules no refresh.
    dev1->markChanged();
    EXPECT_FALSE(model.refreshPending());
    model.setLoading(false);
}

TEST_F(ItemTree, DependentDataChangeClearsTypesOfTheController)
{
    QSignalSpy spy(&model, &CommonTreeModel::dependentDataChange);
    plc1->setTypesCurrent(true);
    plc2->setTypesCurrent(true);
    // The change is reported for a device, but it is the controller above it whose types go stale
    // and which the signal carries. The other controller keeps its flag.
    model.dependentDataChanged(dev1);
    EXPECT_TRUE(dev1->pendingChange());
    EXPECT_FALSE(plc1->typesCurrent());
    EXPECT_TRUE(plc2->typesCurrent());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ConfigurationItem*>(), plc1);

    plc1->setTypesCurrent(true);
    // Null stands for a change that belongs to no single item: both controllers lose their flag
    // and the signal carries null.
    model.dependentDataChanged(nullptr);
    EXPECT_FALSE(plc1->typesCurrent());
    EXPECT_FALSE(plc2->typesCurrent());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<ConfigurationItem*>(), nullptr);

    model.setLoading(true);
    // While loading the call emits nothing, so the count stays at the two signals from before.
    model.dependentDataChanged(dev2);
    EXPECT_EQ(spy.count(), 2);
    model.setLoading(false);
}

TEST_F(ItemTree, ItemIdPathsListTagSources)
{
    // dev2 is left out because its one table is a slave table; this agrees with providesTags in
    // the next test.
    EXPECT_EQ(model.itemIdPaths(), (QStringList{"/plc1/proto1/line1/dev1", "/plc1/ln1"}));
    EXPECT_EQ(model.itemIdPaths(line1), QStringList{"/plc1/proto1/line1/dev1"});
    EXPECT_TRUE(model.itemIdPaths(plc2).isEmpty());
}

TEST_F(ItemTree, ProvidesTagsAndSlaveTables)
{
    // A template item below a device or a logic node gives tags as its parent does.
    auto* confTpl = addItem(dev1, defs.kind(TreeItemConfig::KindDeviceConfTemplate), "cfg");
    auto* lnConf = addItem(ln1, defs.kind(TreeItemConfig::KindDeviceConfTemplate), "cfg");
    EXPECT_TRUE(dev1->providesTags());
    EXPECT_TRUE(confTpl->providesTags());
    EXPECT_TRUE(ln1->providesTags());
    EXPECT_TRUE(lnConf->providesTags());
    EXPECT_FALSE(dev2->providesTags());
    EXPECT_FALSE(line1->providesTags());
    EXPECT_TRUE(dev2->hasSlaveTable());
    EXPECT_FALSE(dev1->hasSlaveTable()); // its slave table is type 2
    EXPECT_FALSE(confTpl->hasSlaveTable());
}

TEST_F(ItemTree, TemplateLinksAndTheirRelease)
{
    // Declared before templates, so the definitions outlive the items made from them.
    DefinitionSet local;
    ConfigurationItem templates;
    auto* tplA = addItem(&templates, local.kind(TreeItemConfig::KindDevice, {"0", "3"}), "A");
    auto* tplB = addItem(&templates, local.kind(TreeItemConfig::KindDevice, {"3"}), "B");

    // Set by hand so that the clearing done by the new template link can be seen.
    dev1->setTypesCurrent(true);
    dev1->setTemplateItem(tplA);
    EXPECT_FALSE(dev1->typesCurrent());
    EXPECT_EQ(dev1->templateItem(), tplA);
    EXPECT_TRUE(tplA->dependants().contains(dev1));
    dev2->setTemplateItem(tplA);

    // Inherited tables: own first, then one template level.
    EXPECT_EQ(dev1->tableModel(TreeItemConfig::Soft, true), tplA->tableModel(TreeItemConfig::Soft));
    EXPECT_EQ(dev1->tableModel(TreeItemConfig::Master, true), dev1->tableModel(TreeItemConfig::Master));
    EXPECT_EQ(dev1->tableModel(TreeItemConfig::Soft, false), nullptr);
    tplB->setTemplateItem(tplA);
    // Makes the chain dev2, B, A. The master table exists in A, two levels up, and is therefore
    // not found. Moving the link also takes dev2 off A's list of dependants.
    dev2->setTemplateItem(tplB);
    EXPECT_EQ(dev2->tableModel(TreeItemConfig::Master, true), nullptr); // only B's own, not A's
    EXPECT_FALSE(tplA->dependants().contains(dev2));
    EXPECT_TRUE(tplB->dependants().contains(dev2));

    // Re-linked from A to B: destroying A leaves B in place.
    dev1->setTemplateItem(tplB);
    // Marks the types current again to show that setting the same template a second time changes
    // nothing.
    dev1->setTypesCurrent(true);
    dev1->setTemplateItem(tplB);
    EXPECT_TRUE(dev1->typesCurrent());
    // Destroying A must also clear B's link to it, or B would keep a dangling pointer.
    templates.removeChildren(0, 1, true); // A
    EXPECT_EQ(dev1->templateItem(), tplB);
    EXPECT_EQ(tplB->templateItem(), nullptr);

    templates.deleteChildren(); // B
    EXPECT_EQ(dev1->templateItem(), nullptr);
    EXPECT_EQ(dev2->templateItem(), nullptr);
    // With the link cleared, an inherited lookup ends in null instead of following the destroyed
    // template.
    EXPECT_EQ(dev1->tableModel(TreeItemConfig::Soft, true), nullptr);
}

TEST_F(ItemTree, DestroyingADependantLeavesTheTemplateClean)
{
    ConfigurationItem templates;
    auto* tpl = addItem(&templates, defs.kind(TreeItemConfig::KindDevice), "T");
    dev1->setTemplateItem(tpl);
    line1->removeChildren(0, 1, true);
    // The destroyed device has to take itself off the list, or the template would hold a dangling
    // pointer.
    EXPECT_TRUE(tpl->dependants().isEmpty());
}

TEST_F(ItemTree, TemplateScriptTextFillsOnlyABlankScript)
{
    ConfigurationItem templates;
    auto* tpl = addItem(&templates, defs.kind(TreeItemConfig::KindDevice), "T");
    tpl->setScript(std::make_shared<ScriptHolder>(tpl));
    tpl->script()->storeText("x := 1;");

    auto blank = std::make_shared<ScriptHolder>(dev1);
    // White space alone counts as blank, so this script takes over the template's text while
    // dev2's is kept.
    blank->storeText("  \n\t");
    dev1->setScript(blank);
    auto own = std::make_shared<ScriptHolder>(dev2);
    own->storeText("y := 2;");
    dev2->setScript(own);

    dev1->setTemplateItem(tpl);
    dev2->setTemplateItem(tpl);
    EXPECT_EQ(blank->text(), "x := 1;");
    EXPECT_FALSE(blank->uncompiledChanges); // taken over, not edited
    EXPECT_FALSE(dev1->pendingChange());
    EXPECT_EQ(own->text(), "y := 2;");
    // dev2 keeps its own text, yet the script in effect is the template's holder.
    EXPECT_EQ(dev2->effectiveScript(), tpl->script());
    EXPECT_EQ(ln1->effectiveScript(), nullptr);

    // The script outlives its item while someone holds it.
    std::weak_ptr<ScriptHolder> watch = blank;
    // The test and dev1 share the holder. Dropping this reference makes dev1's the last one, so
    // destroying dev1 must free it.
    blank.reset();
    line1->removeChildren(0, 1, true);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(own.use_count() == 0);
}

TEST_F(ItemTree, AttachedObjectsAreMadeOncePerClass)
{
    int calls = 0;
    // A QPointer turns null when its object is destroyed, which shows at the end whether the item
    // deleted what it was given.
    QPointer<QObject> made;
    // The factory refers to locals of this test while the model outlives the test body, so it must
    // not be called during teardown.
    model.registerAttachedFactory("TagListModel", [&](ConfigurationItem* item) {
        ++calls;
        auto* object = new QObject();
        object->setObjectName(item->id());
        made = object;
        return object;
    });
    int nullCalls = 0;
    model.registerAttachedFactory("CommandWidget", [&](ConfigurationItem*) {
        ++nullCalls;
        return static_cast<QObject*>(nullptr);
    });

    QObject* first = plc1->attachedObject("TagListModel");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), "plc1");
    EXPECT_EQ(plc1->attachedObject("TagListModel"), first);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(plc1->attachedObject("CommandWidget"), nullptr);
    // A null result is remembered as well: the second request does not call the factory again.
    EXPECT_EQ(plc1->attachedObject("CommandWidget"), nullptr);
    EXPECT_EQ(nullCalls, 1);
    EXPECT_EQ(plc1->attachedObject("Unregistered"), nullptr);
    EXPECT_EQ(model.createAttached("Unregistered", plc1), nullptr);

    // Owned by the item.
    model.baseItem()->removeChildren(0, 1, true);
    EXPECT_TRUE(made.isNull());
}

TEST_F(ItemTree, ScriptEditsMarkTheItemAndTellTheModel)
{
    auto script = std::make_shared<ScriptHolder>(dev1);
    dev1->setScript(script);
    // Replacing empty text by empty text is no edit, so neither the item nor the model hears of
    // it.
    script->setText("");
    EXPECT_FALSE(dev1->pendingChange());
    EXPECT_TRUE(model.scriptChanges.isEmpty());

    script->setText("a := 1;");
    EXPECT_TRUE(script->uncompiledChanges);
    EXPECT_TRUE(dev1->pendingChange());
    EXPECT_EQ(model.scriptChanges, QStringList{"dev1"});

    script->setCompiledText("a := 1;");
    EXPECT_FALSE(script->uncompiledChanges);
    script->setText("a := 2;");
    EXPECT_TRUE(script->uncompiledChanges);
    // Clearing drops the flag but leaves the compiled text at a := 1;, so the next setText
    // compares with that and finds no difference.
    script->clearUncompiledChanges();
    script->setText("a := 1;"); // back to the compiled text
    EXPECT_FALSE(script->uncompiledChanges);
}

TEST_F(ItemTree, TreeModelIndexes)
{
    EXPECT_EQ(model.rowCount(), 2);
    const QModelIndex plcIndex = model.indexFromItem(plc1);
    EXPECT_EQ(model.itemFromIndex(plcIndex), plc1);
    // The second argument is the column. dev2 is the second child of line1, hence row 1, and
    // column 1 shows its title.
    const QModelIndex devIndex = model.indexFromItem(dev2, 1);
    EXPECT_EQ(devIndex.row(), 1);
    EXPECT_EQ(devIndex.data().toString(), "DEV2");
    EXPECT_EQ(model.parent(devIndex), model.indexFromItem(line1));
    // The base item has no index of its own: top-level items have an invalid parent, and an
    // invalid index leads back to the base item.
    EXPECT_FALSE(model.parent(plcIndex).isValid());
    EXPECT_EQ(model.itemFromIndex(QModelIndex()), model.baseItem());
    EXPECT_EQ(devIndex.data(ItemPointerRole).value<ConfigurationItem*>(), dev2);
    EXPECT_EQ(model.data(QModelIndex(), TopItemRole).value<ConfigurationItem*>(), model.baseItem());
    EXPECT_FALSE(model.indexFromItem(nullptr).isValid());
}

TEST_F(ItemTree, ModelTesterStaysQuietThroughRefreshes)
{
    QStringList warnings;
    // A message handler is a plain function pointer, so the lambda cannot capture anything and
    // reaches the list through this static.
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            sink->append(text);
    });
    {
        // In this mode the tester reports broken model rules as Qt warnings, which the handler
        // collects. The block ends its life before the old handler returns.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        dev1->markChanged();
        ln1->setIssues({"x"});
        line1->setEnabled(true);
        ASSERT_TRUE(waitFor([&] { return !model.refreshPending(); }));
        model.dependentDataChanged(dev2);
        ASSERT_TRUE(waitFor([&] { return !model.refreshPending(); }));
    }
    // The handler writes into a local list, so it has to be taken out before that list goes out of
    // scope.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(ItemTree, RemovalRunsInAProfiledSection)
{
    QStringList calls;
    setItemProfileHooks([&calls](const QString& s) { calls.append("begin " + s); },
                        [&calls](const QString& s) { calls.append("end " + s); });
    line1->removeChildren(0, 1, true);
    // Position 5 does not exist and the removal is refused, but the section is still opened and
    // closed, which gives the second pair of calls.
    line1->removeChildren(5, 1, true);
    // Empty hooks switch the profiling off, so the third removal takes out dev2 without adding to
    // the four recorded calls.
    setItemProfileHooks({}, {});
    line1->removeChildren(0, 1, true);
    EXPECT_EQ(calls, (QStringList{"begin ConfigurationItem::removeChildren", "end ConfigurationItem::removeChildren",
                                  "begin ConfigurationItem::removeChildren", "end ConfigurationItem::removeChildren"}));
    EXPECT_EQ(line1->childCount(), 0);
}
