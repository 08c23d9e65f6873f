/*
 * Checks the documents exported for a controller: the reserve, tag synchronisation and script
 * settings, the core document with its modules and tags, and the settings object most of them are
 * built from. The builders are called directly with hand-made settings and tag tables; their
 * documents go through a UBJSON round trip and are compared as text, so key order and number types
 * count as much as values. Tests of the core document share a fixture with an empty tag table that
 * each test fills. The last test closes the chain by reading the settings from the parameters of a
 * controller item.
 */
#include "ListTestHelpers.h"
#include "ShippedManager.h"
#include "UbjsonPeer.h"

#include <definitions/TreeItemConfig.h>
#include <export/ControllerDocuments.h>
#include <export/RuntimeExportNodes.h>
#include <export/StreamedDocument.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/UniqueIdPool.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>
#include <tables/DeviceTable.h>

#include <ExtQVariant.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

namespace {

using T = TreeItemConfig;
using listtest::addRow;

std::string readBack(const ExtQVariant& node)
{
    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(node, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return UbjsonPeer::text(typed).toStdString();
}

QByteArray yamlText(const ExtQVariant& node)
{
    // The directory is removed on return. The file object is declared after it and so closes
    // first, which matters on systems that do not delete open files.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.yaml"));
    EXPECT_TRUE(node.save(path, ExtQVariant::Yaml));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The four ports all differ, so a document that takes the wrong one is caught.
ControllerExportSettings pairSettings()
{
    ControllerExportSettings s;
    s.ip = QStringLiteral("192.0.2.1");
    s.reservedIP = QStringLiteral("192.0.2.2");
    s.reservedPort = 5000;
    s.tagSyncPort = 6000;
    s.tagSyncDebugPort = 6001;
    s.reservProtoDebugPort = 5001;
    s.minStratum = 3;
    s.crcCheck = true;
    return s;
}

TEST(ControllerDocuments, ChecksumSumWrapsModulo32Bits)
{
    const quint32 max = std::numeric_limits<quint32>::max();
    // An empty list sums to 0. In the wrapping cases max + 2 is 2^32 + 1, which leaves 1, and
    // three times max is 3 * 2^32 - 3, which leaves 2^32 - 3, that is max - 2.
    EXPECT_EQ(configurationChecksum({}), 0u);
    EXPECT_EQ(configurationChecksum({1, 2, 3}), 6u);
    EXPECT_EQ(configurationChecksum({max, 2}), 1u);
    EXPECT_EQ(configurationChecksum({max, max, max}), max - 2);
}

// crc_conf is unsigned: a 32-bit marker while it fits, 64 bits above, never
// negative, and decimal in the YAML twin.
TEST(ControllerDocuments, ReserveDocumentCarriesTheChecksumUnsigned)
{
    // The middle rows sit on either side of the largest signed 32-bit number. Written as a signed
    // 32-bit value, 0x80000000 would read back as -2147483648.
    const struct
    {
        quint32 checksum;
        const char* marker;
        const char* yaml;
    } cases[] = {
        {0u, "I:0", "crc_conf: 0"},
        {0x7FFFFFFFu, "I:2147483647", "crc_conf: 2147483647"},
        {0x80000000u, "L:2147483648", "crc_conf: 2147483648"},
        {0xFFFFFFFFu, "L:4294967295", "crc_conf: 4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checksum);
        const ExtQVariant document = reserveDocument(pairSettings(), c.checksum);
        EXPECT_EQ(readBack(document),
                  std::string("o{params=o{client_ip=s:192.0.2.2,crc_check=T,client_port=I:5000,server_port=I:5000,"
                              "is_main=T,debug_protocol_port=I:5001,crc_conf=")
                      + c.marker + "}}");
        // crc_conf sits one level down, under params, hence the two leading spaces. The file may
        // have CRLF line ends, which leave a '\r' after the split.
        const QList<QByteArray> lines = yamlText(document).split('\n');
        EXPECT_TRUE(lines.contains(QByteArray("  ") + c.yaml) || lines.contains(QByteArray("  ") + c.yaml + '\r'))
            << yamlText(document).toStdString();
    }
    ControllerExportSettings reserve = pairSettings();
    reserve.reserveTarget = true;
    EXPECT_EQ(readBack(reserveDocument(reserve, 7)),
              "o{params=o{client_ip=s:192.0.2.1,crc_check=T,client_port=I:5000,server_port=I:5000,"
              "is_main=F,debug_protocol_port=I:5001,crc_conf=I:7}}");
}

TEST(ControllerDocuments, TagSyncClientFollowsTheReserve)
{
    EXPECT_EQ(readBack(tagSyncDocument(pairSettings(), false)),
              "o{params=o{client_ip=s:0.0.0.0,min_stratum=I:3,server_port=I:6000,debug_protocol_port=I:6001}}");
    // With a reserve, client and server use the one tagSyncPort, 6000, and client_ip is the
    // partner's address.
    EXPECT_EQ(readBack(tagSyncDocument(pairSettings(), true)),
              "o{params=o{client_ip=s:192.0.2.2,min_stratum=I:3,client_port=I:6000,server_port=I:6000,"
              "debug_protocol_port=I:6001}}");
    ControllerExportSettings reserve = pairSettings();
    reserve.reserveTarget = true;
    EXPECT_EQ(readBack(tagSyncDocument(reserve, true)),
              "o{params=o{client_ip=s:192.0.2.1,min_stratum=I:3,client_port=I:6000,server_port=I:6000,"
              "debug_protocol_port=I:6001}}");
}

TEST(ControllerDocuments, ReservePresentNeedsAddressAndPort)
{
    // Both ways of leaving an address unset count as absent, and the port must be greater than
    // zero.
    const struct
    {
        const char* address;
        int port;
        bool present;
    } cases[] = {
        {"192.0.2.2", 5000, true}, {"0.0.0.0", 5000, false}, {"", 5000, false},
        {"192.0.2.2", 0, false},   {"192.0.2.2", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ControllerExportSettings s;
        s.reservedIP = QString::fromLatin1(c.address);
        s.reservedPort = c.port;
        EXPECT_EQ(s.reservePresent(), c.present);
    }
}

TEST(ControllerDocuments, SoftPlcParamsKeepMergedPlacesAndScriptIdFallsBack)
{
    ExtQVariant params;
    params[QStringLiteral("cycle")] = exportInt(5);
    // This key is already present with another value. It must keep its second place and take the
    // new port 4000, while the keys that are new are appended behind it.
    params[QStringLiteral("scriptDebuggerPort")] = exportInt(1);
    ControllerExportSettings s;
    s.arch = QStringLiteral("x86_64");
    s.scriptDebuggerPort = 4000;
    s.softPLCDebugPort = 4001;
    // The null channel list passed here is still written, as Z, so the key is there even for a
    // controller without channels.
    completeSoftPlcParams(params, s, ExtQVariant(), 3);
    EXPECT_EQ(readBack(params), "o{cycle=I:5,scriptDebuggerPort=I:4000,cpuArch=s:x86_64,channels=Z,"
                                "debug_protocol_port=I:4001,totalChannels=I:3}");

    ExtQVariant table;
    // An empty script id falls back to the log name plc1ln. The last flag is false, so port 7000
    // is passed in but no messageclient keys are written.
    EXPECT_EQ(readBack(softPlcScriptMap(table, QStringLiteral("plc1ln"), 10, QString(), QStringLiteral("xxxxChangeToDOFxxxx"),
                                        true, false, 7000)),
              "o{table=Z,logName=s:plc1ln,params=o{interrogation=I:10,script_id=s:plc1ln,"
              "script_data=s:xxxxChangeToDOFxxxx,isLogicNode=T}}");
    // A script id of its own is kept, and the raised flag adds the message client on the local
    // host with port 7000.
    EXPECT_EQ(readBack(softPlcScriptMap(table, QStringLiteral("a"), 20, QStringLiteral("own"), QStringLiteral("d"), false,
                                        true, 7000)),
              "o{table=Z,logName=s:a,params=o{interrogation=I:20,script_id=s:own,script_data=s:d,isLogicNode=F,"
              "messageclient_ip=s:127.0.0.1,messageclient_port=I:7000}}");
}

// Holds one tag table and one settings object for each test. build() compares through readBack,
// and error keeps the message of the last failed call.
class CoreDocument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        listtest::setUpTable(tags, QStringLiteral("/plc1%tags"),
                             {"id_signal", "id_device", "unique", "linear_a", "linear_b", "is_persistent"});
    }

    // Appends one tag row. The two type names are no columns of the table, so they are set on the
    // row object after its cells.
    void tag(const char* device, const char* signal, const char* coreType, const char* inputType, int unique = 1)
    {
        const DeviceTableRowPtr row = addRow(tags, {{"id_device", device},
                                                    {"id_signal", signal},
                                                    {"unique", unique},
                                                    {"linear_a", 1.5},
                                                    {"linear_b", 0},
                                                    {"is_persistent", false}});
        row->ownTypeName = QString::fromLatin1(coreType);
        row->baseType = QString::fromLatin1(inputType);
    }

    // Checks the outcome against expectOk itself and returns an empty string for an expected
    // failure, whose document is not looked at. The error is cleared first, so a text found
    // afterwards stems from this call.
    std::string build(const QStringList& modules, bool expectOk = true)
    {
        ExtQVariant document;
        error.clear();
        EXPECT_EQ(buildCoreDocument(modules, &tags, settings, document, error), expectOk);
        return expectOk ? readBack(document) : std::string();
    }

    DeviceTable tags;
    ControllerExportSettings settings;
    QString error;
};

TEST_F(CoreDocument, TagsGroupByDeviceInFirstOccurrenceOrder)
{
    settings.maxStringSize = 64;
    // The lower-case prefix "ttag_" is cut from the input type, giving float32. "TTag_int16" in
    // the next row keeps its prefix, since the case differs.
    tag("/plc1/p/i/A", "s1", "float32", "ttag_float32", 11);
    tag("/plc1/p/i/B", "s2", "int16", "TTag_int16", 12);
    tag("/plc1/p/i/A", "s3", "bool", "bool", 13);
    // group_id numbers the devices by first appearance: A gets 0, B gets 1, and the third tag goes
    // back to 0. The tags themselves stay in row order. Numeric cells such as unique come out as
    // doubles, while max_size is an integer taken from maxStringSize.
    const std::string tagMaps =
        "a[o{unique=D:11,linear_a=D:1.5,linear_b=D:0,is_persistent=F,coreType=s:float32,group_id=I:0,"
        "inputType=s:float32,max_size=I:64,defaultValue=D:0},"
        "o{unique=D:12,linear_a=D:1.5,linear_b=D:0,is_persistent=F,coreType=s:int16,group_id=I:1,"
        "inputType=s:TTag_int16,max_size=I:64,defaultValue=D:0},"
        "o{unique=D:13,linear_a=D:1.5,linear_b=D:0,is_persistent=F,coreType=s:bool,group_id=I:0,"
        "inputType=s:bool,max_size=I:64,defaultValue=D:0}]";
    // Unset addresses still give arrays of three, filled with empty strings.
    EXPECT_EQ(build({QStringLiteral("modbus_m"), QStringLiteral("softPLC_s")}),
              "o{modules=a[o{name=s:modbus_m},o{name=s:softPLC_s}],tags=" + tagMaps
                  + ",params=o{main_ip=a[s:,s:,s:],reserv_ip=a[s:,s:,s:]}}");
}

// Runs of one device's tags, devices coming back after others, and tags
// without a device (one group of their own, the first here).
TEST_F(CoreDocument, GroupIdsFollowDevicesAcrossRunsAndReturns)
{
    // The empty device is seen first and gets 0, /p/A gets 1 and /p/B gets 2. The fifth and
    // seventh tags return to devices seen before and must get the old numbers 0 and 1, not new
    // ones.
    const char* const devices[] = {"", "", "/p/A", "/p/A", "", "/p/B", "/p/A", "/p/B", "/p/B"};
    const int expected[] = {0, 0, 1, 1, 0, 2, 1, 2, 2};
    int signal = 0;
    for (const char* device : devices)
        tag(device, QByteArray("s" + QByteArray::number(++signal)).constData(), "int16", "int16");
    ExtQVariant document;
    ASSERT_TRUE(buildCoreDocument({QStringLiteral("modbus_m")}, &tags, settings, document, error))
        << error.toStdString();
    const QList<ExtQVariant>& built = document.value(QStringLiteral("tags")).itemList;
    // Fatal on purpose: the loop indexes expected by the size of the built list.
    ASSERT_EQ(built.size(), int(std::size(expected)));
    for (int i = 0; i < built.size(); ++i)
        EXPECT_EQ(built.at(i).value(QStringLiteral("group_id")).scalar.toInt(), expected[i]) << "tag " << i;
}

// The tag list's "unique" cells read with the device text already read
// give the column's own values: keys, numbers handed out in row order, and
// rows whose device or signal is empty.
TEST_F(CoreDocument, ListUniqueCellsAreTheColumnsCells)
{
    // Declared before the list that is given its address, so that it is destroyed after it.
    UniqueIdPool pool;
    // The first number handed out will be 5.
    pool.uniqueAutoIncrementTag = 5;
    TagListModel list(true, &pool);
    DeviceTable& table = *list.deviceTable();
    // The last row repeats the device and signal of the first, and the second and third lack one
    // of the two.
    const char* const rows[][2] = {{"/p/A", "s1"}, {"/p/A", ""}, {"", "s3"}, {"/p/B", "s1"}, {"/p/A", "s1"}};
    for (const auto& r : rows) {
        const DeviceTableRowPtr row = table.insertRow(-1);
        row->setValueByName(QStringLiteral("id_device"), QString::fromLatin1(r[0]));
        row->setValueByName(QStringLiteral("id_signal"), QString::fromLatin1(r[1]));
        row->ownTypeName = QStringLiteral("int16");
        row->baseType = QStringLiteral("int16");
    }
    ExtQVariant listed;
    {
        // The inner block ends the writer's life before the document it writes into is read.
        TreeDocument tree(listed);
        ASSERT_TRUE(writeCoreDocument({QStringLiteral("modbus_m")}, &table, settings, tree, error, &list))
            << error.toStdString();
    }
    // Read again cell by cell: the numbers are in the pool by now.
    ExtQVariant byCell;
    // This must come second. The run through the list has to hand out the numbers itself; here
    // they are found again by key, so both documents agree.
    ASSERT_TRUE(buildCoreDocument({QStringLiteral("modbus_m")}, &table, settings, byCell, error));
    EXPECT_EQ(readBack(listed), readBack(byCell));
    const QList<ExtQVariant>& built = listed.value(QStringLiteral("tags")).itemList;
    ASSERT_EQ(built.size(), 5);
    // The first row takes 5. Rows without a signal or device give -1 and use up no number, so /p/B
    // gets 6, and the last row finds the 5 of its key again.
    const int expected[] = {5, -1, -1, 6, 5};
    for (int i = 0; i < built.size(); ++i)
        EXPECT_EQ(built.at(i).value(QStringLiteral("unique")).scalar.toInt(), expected[i]) << "tag " << i;
    // The key joins device and signal with '#'. The fallback -2 tells a missing entry from the -1
    // of an incomplete row.
    EXPECT_EQ(pool.tags.value(QStringLiteral("/p/B#s1"), -2), 6);
    // Five rows leave two entries: incomplete rows are not stored, and the repeated one shares its
    // key.
    EXPECT_EQ(pool.tags.size(), 2);
}

TEST_F(CoreDocument, EmptyListsAndSortedDeviceParameters)
{
    settings.ip = QStringLiteral("192.0.2.1");
    settings.ipAlternative = QStringLiteral("0.0.0.0");
    settings.reservedIP = QStringLiteral("192.0.2.2");
    // Parameters are sorted by character code, so B and Z come before _x, and a and b follow.
    // Their values all turn into text: 2 becomes "2", true becomes "true" and the null string
    // becomes an empty one.
    settings.deviceParams = listtest::members({{"b", 2}, {"B", true}, {"a", QString()}, {"_x", 1.25}, {"Z", false}});
    EXPECT_EQ(build({}), "o{modules=a[],tags=a[],params=o{B=s:true,Z=s:false,_x=s:1.25,a=s:,b=s:2,"
                         "main_ip=a[s:192.0.2.1,s:0.0.0.0,s:],reserv_ip=a[s:192.0.2.2,s:,s:]}}");
}

TEST_F(CoreDocument, FirstTagWithoutTypeNamesFailsUnlessTheHmiModuleWasWritten)
{
    // The fails column tells whether the second tag is the one reported; the third tag has no
    // types and would fail in any case.
    const struct
    {
        const char* coreType;
        const char* inputType;
        bool fails;
    } cases[] = {
        {"float32", "float32", false},
        {"", "float32", true},
        {"float32", "", true},
        // Only the prefix: nothing is left.
        {"float32", "ttag_", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.coreType) + "|" + c.inputType);
        // The table is shared by the rounds of this loop, so it has to be emptied, or the row
        // numbers in the messages would shift.
        tags.removeRows(0, tags.rowCount(), true);
        tag("devA", "ok", "int16", "int16");
        tag("devB", "sig", c.coreType, c.inputType);
        tag("devC", "later", "", "");
        if (c.fails) {
            build({QStringLiteral("modbus_m")}, false);
            // The message names the first bad tag and counts rows from 1, so devB is row 2
            // although devC is bad as well.
            EXPECT_EQ(error.toStdString(), "Tag devB # sig has invalid type. Row 2 of the controller's tag list.");
        } else {
            // With devB in order, the check goes on and stops at devC, in row 3.
            build({QStringLiteral("modbus_m")}, false);
            EXPECT_EQ(error.toStdString(), "Tag devC # later has invalid type. Row 3 of the controller's tag list.");
        }
        ExtQVariant document;
        // The same tags are accepted once the module list holds messageHMI_m, and none of the
        // three is dropped.
        EXPECT_TRUE(buildCoreDocument({QStringLiteral("messageHMI_m")}, &tags, settings, document, error));
        EXPECT_EQ(document.value(QStringLiteral("tags")).itemList.size(), 3);
    }
}

// Settings from the shipped controller's parameters.
class ControllerSettings : public ShippedManagerTest
{
protected:
    // The definitions must be set before insertItem, because the model is constructed without
    // them.
    void SetUp() override
    {
        model.definitions = manager->itemConfigManager();
        plc = model.insertItem(QStringLiteral("plc"), T::KindController, nullptr);
        plc->setValue(QStringLiteral("id"), QStringLiteral("plc1"));
    }

    void set(const char* id, const QVariant& value) { plc->paramsModel()->setValue(QString::fromLatin1(id), value); }

    TreeModelConfiguration model{nullptr, nullptr, nullptr};
    ConfigurationItem* plc = nullptr;
};

TEST_F(ControllerSettings, ReadOnceFromTheGroupsWithDebugPortsBehindJournals)
{
    set("ip", QStringLiteral("192.0.2.1"));
    set("ip_alternative", QStringLiteral("198.51.100.1"));
    set("reservedIP", QStringLiteral("192.0.2.2"));
    set("reservedPort", 5000);
    set("tagSyncDebugPort", 11);
    set("reservProtoDebugPort", 12);
    set("softPLCDebugPort", 13);
    set("scriptDebuggerPort", 14);
    set("messagesPort", 7000);
    set("useDebugJournals", false);
    // With useDebugJournals off, the three debug ports read as 0 although 11, 12 and 13 are set.
    // The script debugger port is not tied to the switch and stays 14.
    ControllerExportSettings s = ControllerExportSettings::read(plc, 0);
    EXPECT_EQ(s.mainAddresses().mid(0, 2), (QStringList{"192.0.2.1", "198.51.100.1"}));
    EXPECT_EQ(s.reserveAddresses().first(), "192.0.2.2");
    EXPECT_TRUE(s.reservePresent());
    EXPECT_EQ(s.partnerAddress(), "192.0.2.2");
    EXPECT_EQ(s.messagesPort, 7000);
    EXPECT_EQ(s.tagSyncDebugPort, 0);
    EXPECT_EQ(s.reservProtoDebugPort, 0);
    EXPECT_EQ(s.softPLCDebugPort, 0);
    EXPECT_EQ(s.scriptDebuggerPort, 14);
    // The test never sets corbaInitPort, so its presence shows that parameters from the definition
    // are collected too.
    EXPECT_TRUE(s.deviceParams.kind == ExtQVariant::Map && s.deviceParams.contains(QStringLiteral("corbaInitPort")));

    set("useDebugJournals", true);
    s = ControllerExportSettings::read(plc, RuntimeExportOption::ReserveTarget);
    EXPECT_EQ(s.tagSyncDebugPort, 11);
    EXPECT_EQ(s.reservProtoDebugPort, 12);
    EXPECT_EQ(s.softPLCDebugPort, 13);
    EXPECT_EQ(s.partnerAddress(), "192.0.2.1");
}

} // namespace
