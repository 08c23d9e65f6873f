/*
 * Checks how the project tree model turns YAML text into configuration items, tables, a project
 * description and a pool of unique ids. The tests feed a document to the model and then read the
 * same shared state: the model, the description, the reported messages and the items found by
 * paths such as /plc1/modbus_m/i1. They start with documents that hold no tree and go on through
 * record kinds, table and reference completion, reserve devices and pool files to signals and the
 * insertion rule. Several tests load repeatedly into one model, where a load replaces the earlier
 * tree unless its third argument is false. Saving is tested along the way, because a tree that was
 * read in part, or whose pool file could not be read, must not overwrite a file.
 */
#include "ProjectTestSupport.h"

#include "models/MessageListModel.h"
#include "models/TagListModel.h"

#include <definitions/TreeItemConfig.h>
#include <models/UniqueIdPool.h>

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>

#include <utility>

namespace {

using T = TreeItemConfig;

// Adds two table readers to the project fixture. Both find the item by its path and answer with
// text, so a failed expectation prints what the cell really holds.
class ConfigurationLoad : public ProjectModelTest
{
protected:
    // The path must name an existing item and the row must exist. An absent table gives an empty
    // string, which reads the same as an empty cell, so callers that care first check the table
    // itself.
    QString cell(const QString& itemPath, int tableKind, int row, const QString& column) const
    {
        const DeviceTableModel* table = item(itemPath)->tableModel(tableKind);
        return table ? table->table.row(row)->valueByName(column).scalar.toString() : QString();
    }

    // The _conf cell of the slave row whose adress1 holds the number.
    QString confOfAddress(const QString& itemPath, int address) const
    {
        // Rows are searched by address and not by position, so the expectations hold whatever
        // order the load leaves the rows in. The first matching row wins, so the documents give
        // each row an address of its own.
        const DeviceTableModel* table = item(itemPath)->tableModel(T::Slave);
        // The two texts in angle brackets can't be mistaken for a reference, and they tell an
        // absent table from an absent row when an expectation fails.
        if (!table)
            return QStringLiteral("<no slave table>");
        for (const DeviceTableRowPtr& row : table->table.rows()) {
            if (row->valueByName("adress1").scalar.toInt() == address)
                return row->valueByName("_conf").scalar.toString();
        }
        return QStringLiteral("<no row>");
    }
};

} // namespace

// --- documents without a tree --------------------------------------------------------

TEST_F(ConfigurationLoad, DocumentsWithoutTopRecordsGiveAnEmptyTreeDescriptionAndPool)
{
    // The list runs from no text at all to well-formed documents whose parts have the wrong shape,
    // such as a list as PrjDesc or a map in place of the children list. None of them is a failure
    // for the load: it returns true and leaves everything empty.
    const QByteArray documents[] = {
        "",
        "just a text",
        "[1, 2, 3]",
        "{PrjDesc: [not, a, text]}",
        "{configuration: {}}",
        "{configuration: {children: {a: 1}}}",
        "{configuration: {children: []}, tagList: [], uniqueAutoIncrementTag: 0}",
    };
    for (const QByteArray& text : documents) {
        // Leftovers of an earlier load must go as well.
        ASSERT_TRUE(load("{configuration: {children: [{id: old, plc: plc}]}, PrjDesc: old, "
                         "tagList: [{id: \"a#b\", unique: 4}], uniqueAutoIncrementTag: 5}"));
        // Makes sure the old item is really there; without this the checks for zero below could
        // pass on a model that was never filled.
        ASSERT_EQ(model->baseItem()->childCount(), 1);
        EXPECT_TRUE(load(text)) << text.toStdString();
        EXPECT_EQ(model->baseItem()->childCount(), 0) << text.toStdString();
        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_TRUE(description.isEmpty()) << text.toStdString();
        EXPECT_TRUE(model->uniqueIdPool->tags.isEmpty()) << text.toStdString();
        EXPECT_EQ(model->uniqueIdPool->uniqueAutoIncrementTag, 0) << text.toStdString();
        EXPECT_FALSE(model->hasControllerItem());
        EXPECT_FALSE(model->partiallyLoaded());
    }
}

// Tags and messages have separate pools, each with its own list and its own counter in the
// document. Reading them with -1 as the default lets an absent key show up as -1 rather than as a
// number that could be a real id.
TEST_F(ConfigurationLoad, DescriptionAndPoolComeFromTheDocument)
{
    ASSERT_TRUE(load(R"({configuration: {children: [{id: plc1, plc: plc}]}, PrjDesc: "Station 7",
                        tagList: [{id: "/plc1/p/i/d%table-master#a", unique: 3}], uniqueAutoIncrementTag: 9,
                        messageList: [{id: "x#y", unique: 1}], uniqueAutoIncrementMessage: 2})"));
    EXPECT_EQ(description, "Station 7");
    EXPECT_EQ(model->uniqueIdPool->tags.value("/plc1/p/i/d%table-master#a", -1), 3);
    EXPECT_EQ(model->uniqueIdPool->uniqueAutoIncrementTag, 9);
    EXPECT_EQ(model->uniqueIdPool->messages.value("x#y", -1), 1);
    EXPECT_EQ(model->uniqueIdPool->uniqueAutoIncrementMessage, 2);
    EXPECT_TRUE(model->hasControllerItem());
}

// --- top records ------------------------------------------------------------------------

TEST_F(ConfigurationLoad, TopRecordKindsFollowThePlcValue)
{
    // The plc value picks the definition, whatever the id says: k1 becomes a kontron item because
    // of its plc value. The three records must also keep their order, since the checks below go by
    // index.
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - {id: plc1, plc: plc, title: One}
    - {id: k1, plc: kontron}
    - {id: global, plc: globalDeclarations}
)"));
    const QList<ConfigurationItem*> tops = model->baseItem()->children();
    ASSERT_EQ(tops.size(), 3);
    EXPECT_EQ(tops[0]->kind(), T::KindController);
    EXPECT_EQ(tops[0]->definition()->registryName, "plc");
    EXPECT_EQ(tops[0]->title(), "One");
    EXPECT_EQ(tops[1]->definition()->registryName, "kontron");
    EXPECT_EQ(tops[2]->kind(), T::KindGlobalDeclarations);
    EXPECT_EQ(model->rowCount(), 3);
}

// A repeated controller id ends the load with false, but what was read up to then stays in the
// tree. The model remembers that the tree is incomplete and refuses to save until a complete load
// has replaced it.
TEST_F(ConfigurationLoad, DuplicateControllerIdStopsTheLoadAndBlocksSaving)
{
    const QByteArray text = R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children: [{id: modbus_m, protocol: modbus_m}]
    - id: plc1
      plc: plc
      children: [{id: modbus_m, protocol: modbus_m}]
    - {id: plc2, plc: plc}
)";
    EXPECT_FALSE(load(text));
    // The second plc1 is already in the tree when the load stops, but its children are not read
    // and plc2 is not reached. That gives two items, the first with one child and the second with
    // none.
    EXPECT_EQ(childIds(model->baseItem()), (QStringList{"plc1", "plc1"}));
    EXPECT_EQ(model->baseItem()->childAt(0)->childCount(), 1);
    EXPECT_EQ(model->baseItem()->childAt(1)->childCount(), 0);
    EXPECT_EQ(reported(3), (QStringList{"Duplicate PLC Id:plc1"}));
    EXPECT_TRUE(model->partiallyLoaded());

    // Saving would drop plc2: the file stays as it was.
    QFile file(projectFile());
    // Puts known content at the target path, so that the check after the refused save can tell an
    // untouched file from one that was truncated or rewritten.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("previous\n");
    file.close();
    // Drops the duplicate message, so that whatever is reported below comes from the refused save.
    messages.clear();
    EXPECT_FALSE(model->saveToFile(projectFile(), "d"));
    EXPECT_FALSE(reported(3).isEmpty());
    // The refusal has to come before the target is opened for writing, because opening it would
    // already have emptied it.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("previous\n"));
    file.close();

    // A complete load makes saving possible again.
    ASSERT_TRUE(load("{configuration: {children: [{id: plc1, plc: plc}]}}"));
    EXPECT_FALSE(model->partiallyLoaded());
    // The same path that was refused above is now written, so the block belongs to the last load
    // and not to the file.
    EXPECT_TRUE(model->saveToFile(projectFile(), "d"));
}

// With false as the third argument the load adds to the present tree. The duplicate check then
// also covers controllers from earlier loads: plc2 is new and is appended, while plc1 is refused
// although its own document names it just once.
TEST_F(ConfigurationLoad, AppendedLoadCountsExistingControllersAsKnown)
{
    ASSERT_TRUE(load("{configuration: {children: [{id: plc1, plc: plc}]}}"));
    EXPECT_TRUE(load("{configuration: {children: [{id: plc2, plc: plc}]}}", {}, false));
    EXPECT_EQ(childIds(model->baseItem()), (QStringList{"plc1", "plc2"}));
    EXPECT_FALSE(load("{configuration: {children: [{id: plc1, plc: plc}]}}", {}, false));
    EXPECT_EQ(reported(3), (QStringList{"Duplicate PLC Id:plc1"}));
}

// The second argument lists controller ids to skip. A skipped controller still gets its item and
// its parameters, but its children are left out, and that makes the load a partial one even though
// it succeeds.
TEST_F(ConfigurationLoad, SkippedControllerKeepsItsParametersButNoChildren)
{
    const QByteArray text = R"(
configuration:
  children:
    - id: plc1
      plc: plc
      params: {main: {ip: "10.1.1.1"}}
      children: [{id: modbus_m, protocol: modbus_m}]
    - id: plc1
      plc: plc
      children: [{id: modbus_m, protocol: modbus_m}]
)";
    // The skipped plc1 does not count as known, so the second record with the same id is no
    // duplicate. Both items appear, the load returns true and nothing is reported.
    EXPECT_TRUE(load(text, {"plc1"}));
    ASSERT_EQ(model->baseItem()->childCount(), 2);
    const ConfigurationItem* skipped = model->baseItem()->childAt(0);
    EXPECT_EQ(skipped->childCount(), 0);
    EXPECT_EQ(skipped->paramsModel()->value("ip").toString(), "10.1.1.1");
    EXPECT_TRUE(reported(3).isEmpty()) << reported(3).join("|").toStdString();
    EXPECT_TRUE(model->partiallyLoaded());
    // A successful load is not enough for saving: written now, the file would lose the children of
    // the skipped controller. The refused save must not create the file either.
    EXPECT_FALSE(model->saveToFile(projectFile(), "d"));
    EXPECT_FALSE(QFile::exists(projectFile()));

    // A skip list that skips nothing loads fully.
    EXPECT_TRUE(load("{configuration: {children: [{id: plc1, plc: plc}]}}", {"other"}));
    EXPECT_FALSE(model->partiallyLoaded());
}

// --- controller children ----------------------------------------------------------------

TEST_F(ConfigurationLoad, ChildRecordKindsAndDefinitions)
{
    // The document mixes records that are dropped, records whose own protocol is overruled by
    // their parent, and devices with and without a template. Items below a protocol take its
    // protocol value, so something_else and wrong must not survive.
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - {id: gone1, protocol: null_s, children: [{id: i1}]}
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              protocol: something_else
              children:
                - id: own
                  device: _
                  protocol: wrong
                  children: [{id: c1, device: _}, {id: c2, device: t1}]
                - {id: fromTemplate, device: t1}
        - {id: gone2, protocol: reserv_proto}
        - {id: n1, protocol: logicNode, children: [{id: n2, protocol: logicNode}]}
        - {id: ch, protocol: channel, children: [{id: ci}]}
    - id: global
      plc: globalDeclarations
      children:
        - id: logicNode-template
          protocol: logicNode-template
          children: [{id: li, children: [{id: tpl1, protocol: logicNode-device}]}]
)"));
    struct Expected
    {
        const char* path;
        int kind;
        const char* definition;
        const char* protocol;
    };
    // Under modbus_m the device value picks the definition: "_" gives modbus_m-confTpl, as for own
    // and c1, and a template name such as t1 gives plain modbus_m, as for fromTemplate and c2. The
    // level picks the kind, so c1 and c2 are KindDeviceConfTemplate because they sit below a
    // device.
    const Expected cases[] = {
        {"/plc1/modbus_m", T::KindProtocol, "modbus_m", "modbus_m"},
        {"/plc1/modbus_m/i1", T::KindInterface, "modbus_m", "modbus_m"},
        {"/plc1/modbus_m/i1/own", T::KindDevice, "modbus_m-confTpl", "modbus_m"},
        {"/plc1/modbus_m/i1/own/c1", T::KindDeviceConfTemplate, "modbus_m-confTpl", "modbus_m"},
        {"/plc1/modbus_m/i1/own/c2", T::KindDeviceConfTemplate, "modbus_m", "modbus_m"},
        {"/plc1/modbus_m/i1/fromTemplate", T::KindDevice, "modbus_m", "modbus_m"},
        {"/plc1/n1", T::KindLogicNode, "logicNode", "logicNode"},
        {"/plc1/n1/n2", T::KindLogicNode, "logicNode", "logicNode"},
        {"/plc1/ch", T::KindChannel, "channel", "channel"},
    };
    for (const Expected& c : cases) {
        const ConfigurationItem* found = item(c.path);
        ASSERT_NE(found, nullptr) << c.path;
        EXPECT_EQ(found->kind(), c.kind) << c.path;
        EXPECT_EQ(found->definition()->registryName, c.definition) << c.path;
        EXPECT_EQ(found->value("protocol").toString(), c.protocol) << c.path;
    }
    // The null_s and reserv_proto records leave no item, not even for the interface written below
    // gone1, and the remaining children keep the order of the document.
    EXPECT_EQ(childIds(item("/plc1")), (QStringList{"modbus_m", "n1", "ch"}));
    // Channels and "-template" items take interfaces of their own protocol.
    ASSERT_EQ(item("/plc1/ch")->childCount(), 1);
    // Definitions are compared as pointers: the item has to use the very object the manager hands
    // out, not one that merely has the same name.
    EXPECT_EQ(item("/plc1/ch")->childAt(0)->definition(), manager->itemConfigManager()->configFor(3, "channel"));
    const ConfigurationItem* templates = model->baseItem()->childAt(1)->childAt(0);
    EXPECT_EQ(templates->definition(), manager->itemConfigManager()->configFor(4, "logicNode-template"));
    ASSERT_EQ(templates->childCount(), 1);
    ASSERT_EQ(templates->childAt(0)->childCount(), 1);
    // tpl1 names logicNode-device as its protocol, yet it gets the definition of the
    // logicNode-template item above it.
    EXPECT_EQ(templates->childAt(0)->childAt(0)->definition(),
              manager->itemConfigManager()->configFor(4, "logicNode-template"));
}

// A logicNode-device record directly below a controller finds no definition of its own. It is not
// dropped: it takes the root definition, which gives it KindNone, and its child n2 is still read
// as an ordinary logic node.
TEST_F(ConfigurationLoad, UnknownLogicNodeDefinitionFallsBackToTheRootDefinition)
{
    ASSERT_TRUE(load(R"({configuration: {children: [{id: plc1, plc: plc, children: [
        {id: n1, protocol: logicNode-device, device: t1, children: [{id: n2, protocol: logicNode}]}]}]}})"));
    const ConfigurationItem* node = model->baseItem()->childAt(0)->childAt(0);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->definition()->rootDefinition);
    EXPECT_EQ(node->kind(), T::KindNone);
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(node->childAt(0)->kind(), T::KindLogicNode);
}

// For a softPLC_s device the rows of table-master end up in the soft table and take the place of
// the rows written under table-soft. Two rows are expected, not three, because the row named
// replaced must be gone.
TEST_F(ConfigurationLoad, SoftControllerMasterTableBecomesItsSoftTable)
{
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: softPLC_s
          protocol: softPLC_s
          children:
            - id: i1
              children:
                - id: s1
                  table-soft:
                    cols: [name]
                    rows:
                      - [replaced]
                  table-master:
                    cols: [name, comment]
                    rows:
                      - [x, first]
                      - [y, second]
)"));
    const DeviceTableModel* soft = item("/plc1/softPLC_s/i1/s1")->tableModel(T::Soft);
    ASSERT_NE(soft, nullptr);
    ASSERT_EQ(soft->table.rowCount(), 2);
    EXPECT_EQ(cell("/plc1/softPLC_s/i1/s1", T::Soft, 0, "name"), "x");
    EXPECT_EQ(cell("/plc1/softPLC_s/i1/s1", T::Soft, 1, "comment"), "second");
}

// A slave row points to its source by the item path in _conf, followed by % and the table. The
// load fills in an absent table part by looking for the row's name in the master table of that
// item, and it redirects references to a softPLC_s master table, whose rows have moved to the soft
// table.
TEST_F(ConfigurationLoad, SlaveReferencesAreCompletedAndFollowCopiedTables)
{
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: m1
                  device: _
                  table-master:
                    cols: [name]
                    rows:
                      - [a]
                      - [b]
        - id: softPLC_s
          protocol: softPLC_s
          children:
            - id: i1
              children:
                - id: s1
                  table-master:
                    cols: [name]
                    rows:
                      - [x]
        - id: IEC104_s
          protocol: IEC104_s
          children:
            - id: i1
              children:
                - id: d1
                  table-slave:
                    cols: [_conf, name, adress1]
                    rows:
                      - ["/plc1/modbus_m/i1/m1", a, 1]
                      - ["/plc1/modbus_m/i1/m1", zz, 2]
                      - ["/plc1/softPLC_s/i1/s1%table-master", x, 3]
                      - ["/plc1/softPLC_s/i1/s1", y, 4]
                      - ["/plc1/modbus_m/i1/m1%table-soft", a, 5]
                      - ["/plc1/modbus_m/i1/m1", b, 6]
)"));
    const QString slave = "/plc1/IEC104_s/i1/d1";
    // Rows 1 and 6 name a and b, which m1 has in its master table, so they get table-master. Row 2
    // names zz, which is not there, and falls to table-soft. Row 3 follows the moved table of s1.
    // Row 5 already names a table and keeps it, although a is also a master row.
    const struct
    {
        int address;
        const char* conf;
    } cases[] = {
        {1, "/plc1/modbus_m/i1/m1%table-master"},
        {2, "/plc1/modbus_m/i1/m1%table-soft"},
        {3, "/plc1/softPLC_s/i1/s1%table-soft"},
        // The soft controller has no master table of its own.
        {4, "/plc1/softPLC_s/i1/s1%table-soft"},
        {5, "/plc1/modbus_m/i1/m1%table-soft"},
        {6, "/plc1/modbus_m/i1/m1%table-master"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(confOfAddress(slave, c.address), c.conf) << c.address;
}

TEST_F(ConfigurationLoad, SlaveRewriteNeverGivesTwoRowsOneKey)
{
    // Both rows name the soft controller's signal x; completing the second
    // reference would make it the first row's twin, and a table keeps one
    // row per key when read back. It stays as written, with its address.
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: softPLC_s
          protocol: softPLC_s
          children:
            - id: i1
              children:
                - id: s1
                  table-master:
                    cols: [name]
                    rows:
                      - [x]
        - id: IEC104_s
          protocol: IEC104_s
          children:
            - id: i1
              children:
                - id: d1
                  table-slave:
                    cols: [_conf, name, adress1]
                    rows:
                      - ["/plc1/softPLC_s/i1/s1%table-master", x, 3]
                      - ["/plc1/softPLC_s/i1/s1", x, 4]
)"));
    // Row 3 is rewritten from table-master to table-soft. Row 4 would get the same path, table and
    // name x, so it is left without a table part.
    EXPECT_EQ(confOfAddress("/plc1/IEC104_s/i1/d1", 3), "/plc1/softPLC_s/i1/s1%table-soft");
    EXPECT_EQ(confOfAddress("/plc1/IEC104_s/i1/d1", 4), "/plc1/softPLC_s/i1/s1");

    // Saving and loading again must give the same two references. Had the rows become twins, one
    // of them would be lost here; instead row 4 is held back by row 3 a second time.
    QByteArray once;
    {
        QBuffer buffer(&once);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(model->save(&buffer, QString()));
    }
    ASSERT_TRUE(load(once));
    EXPECT_EQ(confOfAddress("/plc1/IEC104_s/i1/d1", 3), "/plc1/softPLC_s/i1/s1%table-soft");
    EXPECT_EQ(confOfAddress("/plc1/IEC104_s/i1/d1", 4), "/plc1/softPLC_s/i1/s1");
}

TEST_F(ConfigurationLoad, SlaveReferencesStayWithinTheirController)
{
    // plc2's master rows do not complete plc1's references.
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: IEC104_s
          protocol: IEC104_s
          children:
            - id: i1
              children:
                - id: d1
                  table-slave:
                    cols: [_conf, name, adress1]
                    rows:
                      - ["/plc2/modbus_m/i1/m1", a, 1]
    - id: plc2
      plc: plc
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: m1
                  device: _
                  table-master:
                    cols: [name]
                    rows:
                      - [a]
)"));
    // plc2 does have a master row named a, but the search for plc1's slave rows does not look
    // there. The reference therefore ends as one to an unknown name would, with table-soft, and
    // its path still points to plc2.
    EXPECT_EQ(confOfAddress("/plc1/IEC104_s/i1/d1", 1), "/plc2/modbus_m/i1/m1%table-soft");
}

// A device that names another one in redundant_master_device is its reserve. If that master was
// read earlier under the same protocol item, the reserve's address moves to the master's side and
// the reserve device disappears; otherwise the record stays an ordinary device.
TEST_F(ConfigurationLoad, ReserveDevicesMergeIntoEarlierMastersOfTheSameProtocolItem)
{
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: IEC104_m
          protocol: IEC104_m
          children:
            - id: i1
              children: [{id: m1, device: _}]
            - id: i2
              children:
                - {id: r1, device: _, params: {main: {redundant_master_device: "/plc1/IEC104_m/i1/m1",
                                                      ip_i: "10.0.0.2", ip_port: 2405}}}
            - {id: i3}
            - id: i4
              children:
                - {id: r2, device: _, params: {main: {redundant_master_device: "/plc1/IEC104_m/i5/m5"}}}
            - id: i5
              children: [{id: m5, device: _}]
        - id: other
          protocol: IEC104_m
          children:
            - id: j1
              children:
                - {id: r3, device: _, params: {main: {redundant_master_device: "/plc1/IEC104_m/i1/m1",
                                                      ip_i: "10.0.0.3"}}}
)"));
    // The reserve-only interface goes, the one empty in the file stays.
    EXPECT_EQ(childIds(item("/plc1/IEC104_m")), (QStringList{"i1", "i3", "i4", "i5"}));
    // The master's interface holds the reserve endpoint in the shipped definitions.
    const ParamsModel* params = item("/plc1/IEC104_m/i1")->paramsModel();
    ASSERT_NE(params, nullptr);
    // The ip_i and ip_port values of r1 arrive under the names with _reserv at i1, the interface
    // of the master, not at the device m1.
    EXPECT_EQ(params->value("ip_i_reserv").toString(), "10.0.0.2");
    EXPECT_EQ(params->value("ip_port_reserv").toInt(), 2405);
    // A master that comes later, or one under another protocol item, takes no reserve.
    EXPECT_NE(item("/plc1/IEC104_m/i4/r2"), nullptr);
    // r3 names the same master m1 as r1 does, but from the protocol item other, so it stays where
    // it is. Its own interface also keeps the default reserve address 0.0.0.0.
    EXPECT_NE(item("/plc1/other/j1/r3"), nullptr);
    EXPECT_EQ(item("/plc1/other/j1")->paramsModel()->value("ip_i_reserv").toString(), "0.0.0.0");
}

TEST_F(ConfigurationLoad, ReserveWithoutAPlaceForItsAddressStaysADevice)
{
    // modbus_m interfaces and devices have no reserve endpoint: the record
    // is kept as it is rather than dropped with its address.
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: softPLC_s
          protocol: softPLC_s
          children:
            - {id: i1, children: [{id: m1}]}
            - {id: i2, children: [{id: r1, params: {main: {redundant_master_device: "/plc1/softPLC_s/i1/m1"}}}]}
)"));
    // r1 names an earlier master under the same protocol item, the very arrangement that merges
    // for IEC104_m above. Here both the device and its interface i2 must still be found.
    EXPECT_NE(item("/plc1/softPLC_s/i2/r1"), nullptr);
}

// --- pool -------------------------------------------------------------------------------

TEST_F(ConfigurationLoad, PoolPathsResolveInsideTheProjectFolderOnly)
{
    // The expected paths are absolute, so the project folder is made absolute too before the file
    // names are appended.
    const QString folder = QDir(project.path()).absolutePath();
    // The raw text passes through C++ and then through a quoted YAML string, so four backslashes
    // here are one in the loaded path. A backslash separates folders just as a slash does. Going
    // up is accepted while the result stays inside: sub/../pool.ubjson ends in the folder,
    // a/../../pool.yaml leaves it. Absolute, drive and server paths are refused, and so are "."
    // and "sub/..", which name the folder itself.
    const struct
    {
        const char* raw;
        QString resolved; // empty: refused
    } cases[] = {
        {"pool.yaml", folder + "/pool.yaml"},
        {"sub/../pool.ubjson", folder + "/pool.ubjson"},
        {"sub\\\\pool.yaml", folder + "/sub/pool.yaml"},
        {"./a/b.yaml", folder + "/a/b.yaml"},
        {"../pool.yaml", QString()},
        {"a/../../pool.yaml", QString()},
        {"/etc/pool.yaml", QString()},
        {"C:\\\\pool.yaml", QString()},
        {"\\\\\\\\server\\\\pool.yaml", QString()},
        {".", QString()},
        {"sub/..", QString()},
    };
    for (const auto& c : cases) {
        // The number of messages is checked for each path, so those of the path before must be
        // gone.
        messages.clear();
        const QByteArray text = QByteArray("{configuration: {children: [{id: plc1, plc: plc, params: {extraParams: "
                                           "{uniqueIdPoolPath: \"")
            + c.raw + "\"}}}]}}";
        ASSERT_TRUE(load(text)) << c.raw;
        // A refused path does not fail the load. It leaves the resolved path and the pool's own
        // path empty and reports exactly one message; an accepted path reports none.
        EXPECT_EQ(model->resolvedPoolPath(), c.resolved) << c.raw;
        EXPECT_EQ(model->uniqueIdPool->lastPoolPath, c.resolved) << c.raw;
        EXPECT_EQ(reported(3).size(), c.resolved.isEmpty() ? 1 : 0) << c.raw;
    }
}

// The top items are asked in document order. The global record and plc1 have no path, so plc2
// decides, and the different path at plc3 has no effect.
TEST_F(ConfigurationLoad, FirstNonEmptyPoolPathOfTheTopItemsCounts)
{
    ASSERT_TRUE(load(R"({configuration: {children: [
        {id: global, plc: globalDeclarations},
        {id: plc1, plc: plc},
        {id: plc2, plc: plc, params: {extraParams: {uniqueIdPoolPath: "two.yaml"}}},
        {id: plc3, plc: plc, params: {extraParams: {uniqueIdPoolPath: "three.yaml"}}}]}})"));
    // This is the path as written in the document, without the project folder in front that
    // resolvedPoolPath() adds.
    EXPECT_EQ(model->uniqueIdPoolPath(), "two.yaml");
}

// Once a pool path is set, the file replaces the tagList of the document; the two are not merged.
// The file has to exist before the load, since that is when it is read.
TEST_F(ConfigurationLoad, PoolFileIsReadInsteadOfTheDocumentsPool)
{
    QFile pool(project.path() + "/ids.yaml");
    ASSERT_TRUE(pool.open(QIODevice::WriteOnly));
    pool.write("tagList: [{id: \"k#1\", unique: 7}]\nuniqueAutoIncrementTag: 8\n");
    pool.close();
    ASSERT_TRUE(load(R"({configuration: {children: [{id: plc1, plc: plc,
        params: {extraParams: {uniqueIdPoolPath: "ids.yaml"}}}]},
        tagList: [{id: "doc#1", unique: 1}], uniqueAutoIncrementTag: 2})"));
    EXPECT_EQ(model->uniqueIdPool->tags.value("k#1", -1), 7);
    EXPECT_FALSE(model->uniqueIdPool->tags.contains("doc#1"));
    EXPECT_FALSE(model->poolUnreadable());
}

// An absent file and an unreadable one both leave the pool empty, and the document's own tagList
// is ignored in both cases. The difference lies in what follows: an absent file is a normal start
// and reports nothing, while an unreadable one is reported and blocks saving, so its content is
// not replaced by an empty pool.
TEST_F(ConfigurationLoad, AbsentPoolFileStartsEmptyAndUnreadableOneIsKept)
{
    const QByteArray text = R"({configuration: {children: [{id: plc1, plc: plc,
        params: {extraParams: {uniqueIdPoolPath: "ids.yaml"}}}]},
        tagList: [{id: "doc#1", unique: 1}], uniqueAutoIncrementTag: 2})";
    ASSERT_TRUE(load(text));
    EXPECT_TRUE(model->uniqueIdPool->tags.isEmpty());
    EXPECT_EQ(model->uniqueIdPool->uniqueAutoIncrementTag, 0);
    EXPECT_FALSE(model->poolUnreadable());
    EXPECT_TRUE(reported(3).isEmpty());

    // The text reader takes any text; what is no map is no pool.
    const QByteArray broken[] = {"- a list\n- not a pool\n", "just text\n", "# only a comment\n",
                                 QByteArray("tagList: []\0\n", 14)};
    // The last entry needs its explicit length: a QByteArray built from the bare literal would end
    // at the first zero byte and leave a plain map. The 14 bytes are the 11 characters of the
    // text, the zero, the line break and the closing zero of the literal.
    for (const QByteArray& bytes : broken) {
        QFile pool(project.path() + "/ids.yaml");
        ASSERT_TRUE(pool.open(QIODevice::WriteOnly));
        pool.write(bytes);
        pool.close();
        messages.clear();
        ASSERT_TRUE(load(text));
        EXPECT_TRUE(model->poolUnreadable()) << bytes.toStdString();
        EXPECT_EQ(reported(3).size(), 1) << bytes.toStdString();
        EXPECT_TRUE(model->uniqueIdPool->tags.isEmpty());

        // The refusal protects both files: the project file is not created, and the pool file
        // still holds the bytes written above.
        EXPECT_FALSE(model->saveToFile(projectFile(), "d"));
        EXPECT_FALSE(QFile::exists(projectFile()));
        ASSERT_TRUE(pool.open(QIODevice::ReadOnly));
        EXPECT_EQ(pool.readAll(), bytes);
        pool.close();
    }
}

// --- model behaviour ----------------------------------------------------------------------

TEST_F(ConfigurationLoad, OneResetAndNoRowSignalsOrScriptSignalsWhileLoading)
{
    // Views should see a load as a single reset. The spies are attached before the load, because
    // they count just what is emitted after their creation.
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy scripts(model.get(), &TreeModelConfiguration::scriptChanged);
    // Should the load announce a row insertion, this handler would ask for a script signal at that
    // very moment. The count of zero below then shows that the loading state holds it back.
    QObject::connect(model.get(), &QAbstractItemModel::rowsAboutToBeInserted, model.get(),
                     [this] { model->notifyScriptChanged("during"); });
    ASSERT_TRUE(load(R"({configuration: {children: [{id: plc1, plc: plc, children: [
        {id: n1, protocol: logicNode, script: {text: "x := 1;"}},
        {id: modbus_m, protocol: modbus_m, children: [{id: i1, children: [{id: d1, device: _}]}]}]}]}})"));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(scripts.count(), 0);
    EXPECT_FALSE(model->isLoading());

    // Outside a load the notification passes straight through with its argument, which proves that
    // the spy works and that the zero above was no accident.
    model->notifyScriptChanged("plc1n1");
    ASSERT_EQ(scripts.count(), 1);
    EXPECT_EQ(scripts.at(0).at(0).toString(), "plc1n1");
    // A notification made while the loading flag is set is dropped, not queued: the count is still
    // 1 after the flag has been cleared.
    model->setLoading(true);
    model->notifyScriptChanged("plc1n1");
    model->setLoading(false);
    EXPECT_EQ(scripts.count(), 1);
}

// Each controller has its own tag list. Asking the same controller twice gives the same object,
// and the other controller has a different one, so ids and rows of two controllers can't mix in
// one model.
TEST_F(ConfigurationLoad, ControllersCarryTheirTagAndMessageLists)
{
    ASSERT_TRUE(load(R"({configuration: {children: [{id: plc1, plc: plc}, {id: plc2, plc: plc}]}})"));
    ConfigurationItem* plc1 = item("/plc1");
    ConfigurationItem* plc2 = item("/plc2");
    TagListModel* tags = plc1->attached<TagListModel>();
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(plc1->attached<TagListModel>(), tags);
    EXPECT_NE(plc2->attached<TagListModel>(), tags);
    EXPECT_NE(plc1->attached<MessageListModel>(), nullptr);
}

// --- insertion rule ---------------------------------------------------------------------

TEST_F(ConfigurationLoad, InsertionRuleByParentKindChildKindAndTemplateFlag)
{
    ASSERT_TRUE(load(R"(
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: modbus_m
          protocol: modbus_m
          children: [{id: i1, children: [{id: d1, device: _, children: [{id: c1, device: _}]}]}]
        - {id: n1, protocol: logicNode}
        - {id: x1, protocol: logicNode-device}
        - {id: ch, protocol: channel}
    - id: global
      plc: globalDeclarations
)"));
    ConfigurationItem* root = model->baseItem();
    // For each parent the table names the child kinds it accepts; the loop below tries the numbers
    // 0 to 9, so any kind that is not listed has to be refused. An empty list means the parent
    // takes no children, as with a channel or an item below a device.
    const struct
    {
        const char* parent; // null: the root
        QList<int> accepted;
    } cases[] = {
        {nullptr, {T::KindController, T::KindGlobalDeclarations}},
        {"/plc1", {T::KindProtocol, T::KindLogicNode}},
        {"/plc1/modbus_m", {T::KindInterface}},
        {"/plc1/modbus_m/i1", {T::KindDevice}},
        {"/plc1/modbus_m/i1/d1", {T::KindDeviceConfTemplate}},
        {"/plc1/modbus_m/i1/d1/c1", {}},
        {"/plc1/n1", {T::KindLogicNode}},
        {"/plc1/ch", {}},
        {"/global", {T::KindChannel}},
    };
    for (const auto& c : cases) {
        ConfigurationItem* parent = c.parent ? item(c.parent) : root;
        ASSERT_NE(parent, nullptr) << c.parent;
        for (int kind = 0; kind <= 9; ++kind) {
            const bool expected = c.accepted.contains(kind);
            EXPECT_EQ(model->canInsertChild(parent, kind, false), expected)
                << (c.parent ? c.parent : "root") << " kind " << kind;
            // Template records go nowhere but under an interface's sibling rules.
            const bool templated = expected && parent->kind() != T::KindInterface;
            // With the template flag set the answer is the same as without it, except under an
            // interface: /plc1/modbus_m/i1 accepts KindDevice with false and refuses it with true.
            EXPECT_EQ(model->canInsertChild(parent, kind, true), templated)
                << (c.parent ? c.parent : "root") << " kind " << kind << " template";
        }
    }
    // An item that fell back to the root definition takes no children, unlike the root.
    ConfigurationItem* fallback = item("/plc1")->childAt(2);
    // Index 2 is x1, after modbus_m and n1. Its logicNode-device protocol has no definition under
    // a controller, hence the fallback; the check also catches a change in the order of the
    // records above.
    ASSERT_TRUE(fallback->definition()->rootDefinition);
    for (int kind = 0; kind <= 9; ++kind)
        EXPECT_FALSE(model->canInsertChild(fallback, kind, false)) << kind;
}

TEST_F(ConfigurationLoad, InsertionRuleHonoursChildLimits)
{
    // This is the manager's own definition object, which the loaded interface uses too, so a new
    // limit acts at once on the item. For the same reason the previous value has to be put back
    // after each case.
    TreeItemConfig* definition = manager->itemConfigManager()->configFor(T::KindInterface, "modbus_m");
    const int previous = definition->limit;
    // A limit of -1 means no limit. Otherwise another child is accepted while the count is below
    // the limit: with limit 2, one child leaves room and three do not. The last case also shows
    // that a count already above the limit is simply refused.
    const struct
    {
        int limit;
        int children;
        bool accepted;
    } cases[] = {{-1, 3, true}, {0, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, true}, {2, 3, false}};
    for (const auto& c : cases) {
        // Builds the device records as a comma-separated list, for two children "{id: d0, device:
        // _}, {id: d1, device: _}".
        QByteArray devices;
        for (int i = 0; i < c.children; ++i)
            devices += (i ? ", " : "") + QByteArray("{id: d") + QByteArray::number(i) + ", device: _}";
        ASSERT_TRUE(load("{configuration: {children: [{id: plc1, plc: plc, children: [{id: modbus_m, "
                         "protocol: modbus_m, children: [{id: i1, children: ["
                         + devices + "]}]}]}]}}"));
        ConfigurationItem* line = item("/plc1/modbus_m/i1");
        ASSERT_EQ(line->childCount(), c.children);
        // The limit is changed after the load, so that the document is read under the usual limit
        // and the wanted number of children, even one above the limit, is really there.
        definition->limit = c.limit;
        // EXPECT and not ASSERT, since an ASSERT would leave the test on failure and skip the line
        // that restores the limit.
        EXPECT_EQ(model->canInsertChild(line, T::KindDevice, false), c.accepted)
            << "limit " << c.limit << " children " << c.children;
        definition->limit = previous;
    }
}

// The load releases the records it has read from its own copy of the
// document: a document the caller keeps stays whole, and a document moved in
// gives the same tree.
TEST_F(ConfigurationLoad, KeptDocumentStaysWholeAndMovedDocumentGivesTheSameTree)
{
    const QByteArray text = R"(
PrjDesc: kept
configuration:
  children:
    - id: plc1
      plc: plc
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: m1
                  device: _
                  table-master:
                    cols: [name]
                    rows: [[a], [b]]
            - id: i2
              children:
                - {id: m2, device: _, table-master: {cols: [name], rows: [[c]]}}
        - id: IEC104_s
          protocol: IEC104_s
          children:
            - id: i1
              children:
                - id: d1
                  table-slave:
                    cols: [_conf, name, adress1]
                    rows:
                      - ["/plc1/modbus_m/i1/m1", a, 1]
                      - ["/plc1/modbus_m/i2/m2", c, 2]
    - id: plc2
      plc: plc
      children:
        - {id: logic, protocol: logicNode, children: [{id: n1, protocol: logicNode}]}
)";
    // ASSERT_TRUE returns from the enclosing function without a value, so this lambda has to
    // return nothing and hands its result over through the parameter. A failure leaves the lambda
    // but not the test.
    const auto saved = [this](QByteArray& out) {
        QBuffer buffer(&out);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(model->save(&buffer, description));
    };
    const auto written = [](const ExtQVariant& document) {
        QString out;
        document.writeText(out, false, 0);
        return out;
    };

    const ExtQVariant kept = yamlDocument(text);
    // The text is taken before the load and compared with the text afterwards, so any record
    // released from the caller's document would show as a difference.
    const QString before = written(kept);
    ASSERT_TRUE(model->load(kept, description, true));
    EXPECT_EQ(written(kept), before);
    EXPECT_EQ(description, "kept");
    QByteArray fromKept;
    saved(fromKept);

    ExtQVariant moved = yamlDocument(text);
    // After the move the variable may be left in any state and is not read again.
    ASSERT_TRUE(model->load(std::move(moved), description, true));
    ASSERT_NE(item("/plc1/IEC104_s/i1/d1"), nullptr);
    // This reference needs the master rows of m2, which belong to another protocol item than the
    // slave table. It must be completed even though the load gives up records of a document that
    // was moved in.
    EXPECT_EQ(confOfAddress("/plc1/IEC104_s/i1/d1", 2), "/plc1/modbus_m/i2/m2%table-master");
    ASSERT_NE(item("/plc2/logic/n1"), nullptr);
    QByteArray fromMoved;
    saved(fromMoved);
    // Comparing the saved bytes covers the whole tree and the description at once, including parts
    // that have no check of their own here.
    EXPECT_EQ(fromMoved, fromKept);
    // Guards against two results that are equal because both lack the tables.
    EXPECT_TRUE(fromKept.contains("/plc1/modbus_m/i2/m2")) << fromKept.toStdString();
}

// The load makes its items without insertItem's import of an empty record:
// each must end as one insertItem makes and then reads from the same record.
TEST_F(ConfigurationLoad, LoadedItemsEqualInsertedItemsReadFromTheirRecords)
{
    const QByteArray text = R"(
configuration:
  children:
    - id: plc1
      plc: plc
      title: Station
      params: {main: {prefixCommentSeparator: " -- "}}
      table-soft: {cols: [name, comment], rows: [[s1, first]]}
      children:
        - id: modbus_m
          protocol: modbus_m
          children:
            - id: i1
              children:
                - id: d1
                  title: Pump
                  device: _
                  enabled: false
                  params: {main: {address: 7, redundant_master_device: ""}}
                  table-master: {cols: [name, comment], rows: [[a, one], [b, two]]}
        - {id: n1, protocol: logicNode, script: {text: "x := 1;"}}
        - {id: n2, protocol: logicNode, params: {script: {device_custom_script: "y := 2;"}}}
)";
    ASSERT_TRUE(load(text));
    // The text is parsed a second time, so the records given to the inserted items don't depend on
    // what the load did with its own document.
    const ExtQVariant document = yamlDocument(text);
    const auto childRecord = [](const ExtQVariant& record, int index) {
        return record.value(QStringLiteral("children")).itemList.value(index);
    };
    const ExtQVariant plc = childRecord(document.value(QStringLiteral("configuration")), 0);
    const ExtQVariant protocol = childRecord(plc, 0);
    const ExtQVariant line = childRecord(protocol, 0);
    struct Case
    {
        const char* path;
        ExtQVariant record;
    };
    // Pairs each loaded item with the record it was read from. The indexes follow the document:
    // plc1 has modbus_m at 0, n1 at 1 and n2 at 2.
    const Case cases[] = {
        {"/plc1", plc},
        {"/plc1/modbus_m", protocol},
        {"/plc1/modbus_m/i1", line},
        {"/plc1/modbus_m/i1/d1", childRecord(line, 0)},
        {"/plc1/n1", childRecord(plc, 1)},
        {"/plc1/n2", childRecord(plc, 2)},
    };
    // Flattens the tables into lines made of the table kind, a colon, the name, a bar and the
    // comment, so the row a of d1 ends in ":a|one". A table without rows adds no line, which is
    // why the table kinds are compared separately below.
    const auto tableTexts = [](const ConfigurationItem* item) {
        QStringList out;
        const QMap<int, DeviceTableModel*> tables = item->tableModels();
        for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
            for (const DeviceTableRowPtr& row : it.value()->table.rows())
                out.append(QString::number(it.key()) + QLatin1Char(':') + row->valueByName("name").scalarText()
                           + QLatin1Char('|') + row->valueByName("comment").scalarText());
        }
        return out;
    };
    for (const Case& c : cases) {
        ConfigurationItem* loaded = item(c.path);
        ASSERT_NE(loaded, nullptr) << c.path;
        model->setLoading(true);
        // The second item gets the same definition, kind and parent as the loaded one and so
        // becomes its sibling, with the loading flag holding back script signals meanwhile. The
        // record is then imported into it on its own.
        ConfigurationItem* inserted =
            model->insertItem(loaded->definition()->registryName, loaded->kind(), loaded->parent());
        model->setLoading(false);
        inserted->importFromVariant(c.record);
        for (const TreeItemConfigField& field : loaded->definition()->fields) {
            // A title the record lacks is numbered among the siblings; the
            // load sets the protocol afterwards.
            const bool numbered = field.id == QLatin1String("title") && !c.record.contains(field.id);
            if (field.id != QLatin1String("protocol") && !numbered)
                EXPECT_EQ(inserted->value(field.id), loaded->value(field.id)) << c.path << " " << field.id.toStdString();
        }
        EXPECT_EQ(inserted->ownEnabled(), loaded->ownEnabled()) << c.path;
        // Both items must agree on whether they have parameters before the contents are compared.
        // The check on the loaded item alone then suffices to use both pointers; the script below
        // is handled in the same way.
        ASSERT_EQ(inserted->paramsModel() != nullptr, loaded->paramsModel() != nullptr) << c.path;
        if (loaded->paramsModel())
            EXPECT_TRUE(inserted->paramsModel()->exportToVariant(true) == loaded->paramsModel()->exportToVariant(true))
                << c.path;
        ASSERT_EQ(inserted->script() != nullptr, loaded->script() != nullptr) << c.path;
        if (loaded->script()) {
            EXPECT_EQ(inserted->script()->text(), loaded->script()->text()) << c.path;
            EXPECT_EQ(inserted->script()->type, loaded->script()->type) << c.path;
        }
        EXPECT_EQ(inserted->tableModels().keys(), loaded->tableModels().keys()) << c.path;
        EXPECT_EQ(tableTexts(inserted), tableTexts(loaded)) << c.path;
        model->setLoading(true);
        // Takes the extra sibling out again, so the next case finds the tree as it was loaded. The
        // inserted item must not be used after this.
        inserted->parent()->removeChildren(inserted->row(), 1, true);
        model->setLoading(false);
    }
    // A script can be written in two places, as text under script or as device_custom_script in
    // the parameters. Both must end up in the item's script, so n1 and n2 are checked against the
    // literal texts as well as against their inserted twins.
    EXPECT_EQ(item("/plc1/n1")->script()->text(), "x := 1;");
    EXPECT_EQ(item("/plc1/n2")->script()->text(), "y := 2;");
}
