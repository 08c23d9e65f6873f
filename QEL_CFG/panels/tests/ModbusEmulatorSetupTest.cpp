// The debug window's Modbus emulator built from a controller's Modbus master
// configuration, read back by a pymodbus client.

#include "ModbusEmulatorSetup.h"

#include "ConfigurationDebugWidget.h"
#include "DebugPanelFixture.h"

#include "ListTestHelpers.h"
#include "ShippedManager.h"

#include <ModbusEmulatorWidget.h>
#include <ModbusRegisterModel.h>
#include <ModbusServer.h>
#include <ModbusServerWidget.h>
#include <ModbusTagsModel.h>

#include <ExtQVariant.h>
#include <definitions/FieldOptions.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Builds a configuration tree of controller, protocol, interfaces and devices, lets
// ModbusEmulatorSetup turn it into listeners and tags, and checks the result in the widget's
// models and over the wire. The fixture's helpers create the tree from the top down, since an item
// needs its parent. Tests then generate the emulator, set tag values where they need them, and
// have an external reader process fetch the objects. A table of datatype cases feeds both the
// device rows and the expected tags, so the two stay in step.
struct ModbusRowCase
{
    const char* name;
    // Value of the row's datatype column, which decides the kind, size and use of the bit number.
    int code;
    int address;
    // The bit number as configured, -1 for none. It may differ from the tag's bit: the coil row
    // gives 5 and its tag still has -1.
    int bitNumber;
    // The tag made, kind 0 for none.
    int kind;
    // Number of 16-bit registers, 2 for the 32-bit types; coils and discrete inputs count as 1.
    int size;
    int bit;
};

// One row per datatype code that shows a rule; names are the tag ids.
const ModbusRowCase modbusRows[] = {
    {"di", 0, 3, -1, 2, 1, -1},
    {"coil", 1, 4, 5, 1, 1, -1},
    {"ir16", 2, 10, -1, 4, 1, -1},
    {"hr16", 3, 11, -1, 3, 1, -1},
    {"irFloat", 4, 12, -1, 4, 2, -1},
    {"hrU32", 7, 20, -1, 3, 2, -1},
    {"irInt16", 8, 14, -1, 4, 1, -1},
    {"irInt32", 10, 16, -1, 4, 2, -1},
    {"irBit", 12, 22, 3, 4, 1, 3},
    {"hrBit", 13, 23, 15, 3, 1, 15},
    {"hrText", 14, 24, -1, 3, 1, -1},
    {"beyond", 15, 30, -1, 0, 0, 0},
};

// Binding to port 0 lets the system choose a free port. The probe closes on return, which leaves
// the port for the emulator to listen on; 0 means that listening failed, so callers check for a
// positive number.
int modbusFreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The reader's JSON answer, one entry per request; empty when it failed.
QJsonArray modbusRead(int port, bool rtu, const QStringList& requests)
{
    // Each request reads kind:unit:address:count, so "ir:1:16:2" asks unit 1 for two input
    // registers from address 16.
    QProcess reader;
    QStringList args{QStringLiteral(SCADA_SOURCE_DIR "/QEL_CFG/panels/tests/peers/modbus_reader.py"),
                     QStringLiteral("--port"), QString::number(port)};
    if (rtu)
        args << QStringLiteral("--rtu");
    reader.start(QStringLiteral("/usr/bin/python3"), args + requests);
    // The slave answers on its own threads; the event loop keeps its log relay going.
    QElapsedTimer clock;
    clock.start();
    // Waits in steps of up to 50 ms and runs the event loop between them, for at most about 20
    // seconds. One long blocking wait would keep queued events in this thread from being handled
    // while the reader is talking to the emulator.
    while (reader.state() != QProcess::NotRunning && clock.elapsed() < 20000)
        reader.waitForFinished(50), QCoreApplication::processEvents();
    const QByteArray out = reader.readAllStandardOutput();
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    // Output that is not a JSON array is reported here with the reader's error text, and the empty
    // array returned then fails the caller's size check.
    EXPECT_TRUE(doc.isArray()) << out.toStdString() << reader.readAllStandardError().toStdString();
    return doc.array();
}

class ModbusEmulatorSetupTest : public ShippedManagerTest
{
protected:
    using T = TreeItemConfig;

    // Runs once for the whole suite, so the tests share the loaded definitions while each gets its
    // own tree.
    static void SetUpTestSuite() { loadShipped({QStringLiteral(SCADA_SOURCE_DIR "/QEL_CFG/panels/tests/data/modbusemu_m.yaml")}); }

    void SetUp() override
    {
        // Both models need the definitions before the first item is inserted. The controller comes
        // first because the protocol item hangs below it.
        templates.definitions = manager->itemConfigManager();
        tree.definitions = manager->itemConfigManager();
        plc = add(nullptr, T::KindController, QStringLiteral("plc"), QStringLiteral("plc1"), QString());
        protocol = add(plc, T::KindProtocol, proto(), QStringLiteral("modbus"), proto());
    }

    static QString proto() { return QStringLiteral("modbusemu_m"); }

    // Inserts an item and fills it from the record. The record is taken by value, so adding the id
    // leaves the caller's copy alone. The protocol is set after the import, and an empty protocol
    // name, as for the controller, skips that step.
    ConfigurationItem* add(ConfigurationItem* parent, int kind, const QString& definition, const QString& id,
                           const QString& protocolName, ExtQVariant record = ExtQVariant())
    {
        ConfigurationItem* item = tree.insertItem(definition, kind, parent);
        record[QStringLiteral("id")] = ExtQVariant(id);
        item->importFromVariant(record);
        if (!protocolName.isEmpty())
            item->setValue(QStringLiteral("protocol"), protocolName);
        return item;
    }

    // Adds an interface below the fixture's protocol item. The port and RTU flag set here are what
    // the client list later shows as "ip:port#0" or "ip:port#1".
    ConfigurationItem* line(const QString& id, int port, bool rtu, bool enabled = true)
    {
        ConfigurationItem* item = add(protocol, T::KindInterface, proto(), id, proto());
        item->paramsModel()->setValue(QStringLiteral("ip_i"), QStringLiteral("127.0.0.1"));
        item->paramsModel()->setValue(QStringLiteral("ip_port"), port);
        item->paramsModel()->setValue(QStringLiteral("emulate_rtu"), rtu);
        item->setEnabled(enabled);
        return item;
    }

    // Adds a device whose table rows list their values in the column order given below: use flag,
    // name, datatype, address, bit number. The unit address is a parameter of the device and not
    // part of the table.
    ConfigurationItem* device(ConfigurationItem* parent, const QString& id, int unit,
                              const QList<QVariantList>& rows, bool enabled = true)
    {
        ExtQVariant record;
        record["device"] = ExtQVariant(QStringLiteral("_"));
        record["table-master"] = listtest::tableDocument(
            {QStringLiteral("_use"), QStringLiteral("name"), QStringLiteral("datatype"), QStringLiteral("adress"),
             QStringLiteral("bit_number")},
            rows);
        ConfigurationItem* item = add(parent, T::KindDevice, proto() + QStringLiteral("-confTpl"), id, proto(), record);
        item->paramsModel()->setValue(QStringLiteral("address"), unit);
        item->setEnabled(enabled);
        return item;
    }

    // Turns the case table into device rows, all ticked as used, including the row with code 15
    // that must yield no tag.
    static QList<QVariantList> caseRows()
    {
        QList<QVariantList> rows;
        for (const ModbusRowCase& c : modbusRows)
            rows.append(QVariantList{true, QString::fromLatin1(c.name), c.code, c.address, c.bitNumber});
        return rows;
    }

    // Declared before the tree, which keeps a pointer to it; members are destroyed in reverse
    // order, so the tree goes first.
    TreeModelTemplates templates{nullptr, nullptr};
    TreeModelConfiguration tree{nullptr, &templates, nullptr};
    ConfigurationItem* plc = nullptr;
    ConfigurationItem* protocol = nullptr;
};

} // namespace

// Checks the rules without a tree or a listener. The address scope fixes the kind: 1 gives
// discrete inputs (2), 2 coils (1), 3 input registers (4) and 4 holding registers (3). With scope
// -1 the kind passed in as the second argument is used.
TEST(ModbusEmulatorShape, AddressScopeKindsSizesAndBits)
{
    const struct
    {
        const char* title;
        const char* type;
        int scope;
        int otherKind;
        int kind;
        int size;
        // True where a bool lives in a register and so needs a bit number; a bool on a coil or
        // discrete input is an object of its own.
        bool bit;
    } cases[] = {
        {"DI(2) => bool", "bool", 1, 0, 2, 1, false},
        {"Coil(1) => bool", "bool", 2, 0, 1, 1, false},
        {"IR(4) => int16", "int16", 3, 0, 4, 1, false},
        {"2 IR(4) => int32", "int32", 3, 0, 4, 2, false},
        {"2 HR(3) => float", "float32", 4, 0, 3, 2, false},
        {"IR(4) bit => bool", "bool", 3, 0, 4, 1, true},
        {"HR(3) => uint32", "", 4, 0, 3, 2, false}, // the type from the title
        // No scope: the kind the row's function gives, else none.
        {"float", "float32", -1, 3, 3, 2, false},
        {"bool", "bool", -1, 4, 4, 1, true},
        {"bool", "bool", -1, 1, 1, 1, false},
        {"int16", "int16", -1, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        FieldOption option;
        option.title = QString::fromLatin1(c.title);
        option.type = QString::fromLatin1(c.type);
        option.addressScope = c.scope;
        const ModbusEmulatorSetup::TagShape shape = ModbusEmulatorSetup::shapeOf(option, c.otherKind);
        EXPECT_EQ(shape.kind, c.kind) << c.title;
        EXPECT_EQ(shape.size, c.size) << c.title;
        EXPECT_EQ(shape.bit, c.bit) << c.title;
    }
    // Pairs of Modbus function code and kind. Writes map to the kind they write: 5 and 15 to
    // coils, 6 and 16 to holding registers. Codes 7 and 0 name no object kind and give 0.
    const int functions[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {6, 3}, {15, 1}, {16, 3}, {7, 0}, {0, 0}};
    for (const auto& f : functions)
        EXPECT_EQ(ModbusEmulatorSetup::kindOfFunction(f[0]), f[1]) << f[0];
}

// Four interfaces cover the selection rules: two share a port, one is disabled and one uses RTU
// framing. One device on the first interface is disabled as well, which leaves two listeners with
// one device each.
TEST_F(ModbusEmulatorSetupTest, OneListenerPerPortDisabledSkippedTagsPerDatatypeReadByPymodbus)
{
    const int shared = modbusFreePort();
    const int off = modbusFreePort();
    const int rtuPort = modbusFreePort();
    ASSERT_TRUE(shared > 0 && off > 0 && rtuPort > 0);
    ConfigurationItem* first = line(QStringLiteral("i1"), shared, false);
    device(first, QStringLiteral("d1"), 1, caseRows());
    device(first, QStringLiteral("d2"), 2, {{true, "gone", 3, 1, -1}}, false);
    ConfigurationItem* second = line(QStringLiteral("i2"), shared, false);
    device(second, QStringLiteral("d3"), 3, {{true, "twin", 3, 1, -1}});
    ConfigurationItem* disabled = line(QStringLiteral("i3"), off, false, false);
    device(disabled, QStringLiteral("d4"), 4, {{true, "idle", 3, 1, -1}});
    ConfigurationItem* rtu = line(QStringLiteral("i4"), rtuPort, true);
    device(rtu, QStringLiteral("d5"), 5, {{true, "rtuReg", 3, 7, -1}});

    const QList<ConfigurationItem*> interfaces{first, second, disabled, rtu};
    // The client list takes no notice of the enabled state or of shared ports, so it has four
    // entries while the emulator gets two listeners.
    const QList<QPair<QString, QString>> clients = ModbusEmulatorSetup::clientDevices(interfaces);
    ASSERT_EQ(clients.size(), 4) << "the client lists every interface";
    // The full id path, as the tree's other references use it.
    EXPECT_EQ(clients[0].first, first->idPath(0));
    EXPECT_TRUE(clients[0].first.endsWith("plc1/modbus/i1")) << clients[0].first.toStdString();
    EXPECT_EQ(clients[0].second, QStringLiteral("127.0.0.1:%1#0").arg(shared));
    EXPECT_EQ(clients[3].second, QStringLiteral("127.0.0.1:%1#1").arg(rtuPort));

    ModbusServerWidget emulator;
    emulator.setListenAddress(QStringLiteral("127.0.0.1"));
    // What was there before goes.
    emulator.addClient(off, 9, QStringLiteral("old"));
    ModbusEmulatorSetup::generate(emulator, interfaces);

    QStringList ports;
    for (int i = 0; i < emulator.portList()->count(); ++i)
        ports << emulator.portList()->itemText(i);
    EXPECT_EQ(ports, (QStringList{QString::number(shared), QString::number(rtuPort)}));
    EXPECT_EQ(emulator.modbusServer()->serverCount(), 2);
    EXPECT_FALSE(emulator.modbusServer()->hasServer(static_cast<std::uint16_t>(off)));
    // A reference to the widget's own list, so it must be read after generate() has rebuilt the
    // entries.
    const QList<ModbusServerWidget::DeviceEntry>& entries = emulator.deviceEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].port, shared);
    EXPECT_EQ(entries[0].deviceAddress, 1);
    EXPECT_EQ(entries[1].port, rtuPort);
    EXPECT_EQ(entries[1].deviceAddress, 5);
    QListWidget* names = emulator.findChild<QListWidget*>();
    ASSERT_TRUE(names);
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->item(0)->text(), "i1/d1");
    EXPECT_EQ(names->item(1)->text(), "i4/d5");

    // The tags of d1, one per row below code 15.
    ModbusTagsModel& tags = *entries[0].tags;
    // The rows that yield a tag, in table order: 11 of the 12, as "beyond" has kind 0. Tag row r
    // is then compared with made[r].
    QList<const ModbusRowCase*> made;
    for (const ModbusRowCase& c : modbusRows)
        if (c.kind != 0)
            made << &c;
    ASSERT_EQ(tags.rowCount(), made.size());
    for (int r = 0; r < made.size(); ++r) {
        const ModbusRowCase& c = *made[r];
        // Tag columns are 0 name, 1 address, 2 kind, 3 size, 4 bit and 5 value.
        EXPECT_EQ(tags.index(r, 0).data().toString(), c.name);
        EXPECT_EQ(tags.index(r, 1).data().toInt(), c.address) << c.name;
        EXPECT_EQ(tags.index(r, 2).data().toInt(), c.kind) << c.name;
        EXPECT_EQ(tags.index(r, 3).data().toInt(), c.size) << c.name;
        EXPECT_EQ(tags.index(r, 4).data().toInt(), c.bit) << c.name;
    }

    // Values set through the tags reach a Modbus master at the tags' objects.
    auto row = [&](const char* name) {
        for (int r = 0; r < made.size(); ++r)
            if (qstrcmp(made[r]->name, name) == 0)
                return r;
        return -1;
    };
    ASSERT_TRUE(tags.setData(tags.index(row("di"), 5), true));
    ASSERT_TRUE(tags.setData(tags.index(row("coil"), 5), true));
    ASSERT_TRUE(tags.setData(tags.index(row("hr16"), 5), QVariantList{4660}));
    // Register tags take a list with one number per register in address order, so 1 goes to
    // address 16 and 2 to address 17.
    ASSERT_TRUE(tags.setData(tags.index(row("irInt32"), 5), QVariantList{1, 2}));
    ASSERT_TRUE(tags.setData(tags.index(row("hrU32"), 5), QVariantList{65535, 7}));
    ASSERT_TRUE(tags.setData(tags.index(row("hrBit"), 5), true));
    ASSERT_TRUE(entries[1].tags->setData(entries[1].tags->index(0, 5), QVariantList{321}));

    // Two requests look at an address used by another kind: coil 3, where the discrete input is
    // set, and input register 11, where the holding register has 4660. Both must read 0, which
    // shows that the kinds do not share storage. The bit tag sets bit 15 of register 23, so that
    // register reads 1 << 15 = 32768.
    const QJsonArray read = modbusRead(shared, false,
                                       {"di:1:3:1", "coil:1:4:1", "coil:1:3:1", "hr:1:11:1", "ir:1:16:2",
                                        "hr:1:20:2", "hr:1:23:1", "ir:1:11:1"});
    ASSERT_EQ(read.size(), 8);
    const char* const expected[] = {"[1]", "[1]", "[0]", "[4660]", "[1,2]", "[65535,7]", "[32768]", "[0]"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(QJsonDocument(read[i].toArray()).toJson(QJsonDocument::Compact).toStdString(), expected[i]) << i;

    // The second interface's unit on the shared port is not emulated.
    const QJsonArray twin = modbusRead(shared, false, {"hr:3:1:1"});
    ASSERT_EQ(twin.size(), 1);
    // The reader gives an array of values for a successful read; an object in that place means the
    // request got no values.
    EXPECT_TRUE(twin[0].isObject()) << "unit 3 answered";

    // The same kind of read with RTU framing, through the listener made for the fourth interface.
    const QJsonArray overRtu = modbusRead(rtuPort, true, {"hr:5:7:1"});
    ASSERT_EQ(overRtu.size(), 1);
    EXPECT_EQ(QJsonDocument(overRtu[0].toArray()).toJson(QJsonDocument::Compact).toStdString(), "[321]");
    emulator.deleteServers();
}

TEST_F(ModbusEmulatorSetupTest, DataTypesWithoutAnObjectKindTakeItFromTheFunction)
{
    // The shipped Modbus master: plain data types, the object from the row's function.
    const QString shipped = QStringLiteral("modbus_m");
    // A second protocol item beside the fixture's own, because this test needs the shipped
    // definition.
    ConfigurationItem* master = add(plc, T::KindProtocol, shipped, QStringLiteral("mb"), shipped);
    ConfigurationItem* iface = add(master, T::KindInterface, shipped, QStringLiteral("i1"), shipped);
    const int port = modbusFreePort();
    ASSERT_GT(port, 0);
    iface->paramsModel()->setValue(QStringLiteral("ip_port"), port);
    ExtQVariant record;
    record["device"] = ExtQVariant(QStringLiteral("_"));
    // datatype: 0 bool, 3 int32, 5 float, 8 double; function: 0 "1 (Read Coils)", 2 "3 (...Holding...)",
    // 3 "4 (...Input...)", 5 "6 (Write Single Register)".
    record["table-master"] = listtest::tableDocument(
        {QStringLiteral("_use"), QStringLiteral("name"), QStringLiteral("datatype"), QStringLiteral("function"),
         QStringLiteral("adress"), QStringLiteral("bit_number")},
        {{true, "coil", 0, 0, 1, -1},
         {true, "flag", 0, 2, 2, 4},
         {true, "count", 3, 3, 3, -1},
         {true, "level", 5, 5, 5, -1},
         {true, "energy", 8, 2, 7, -1},
         {true, "unset", 5, QVariant(), 9, -1}});
    ConfigurationItem* dev = add(iface, T::KindDevice, shipped + QStringLiteral("-confTpl"), QStringLiteral("d1"),
                                 shipped, record);
    dev->paramsModel()->setValue(QStringLiteral("address"), 7);

    ModbusServerWidget emulator;
    emulator.setListenAddress(QStringLiteral("127.0.0.1"));
    ModbusEmulatorSetup::generate(emulator, {iface});
    ASSERT_EQ(emulator.deviceEntries().size(), 1);
    EXPECT_EQ(emulator.deviceEntries()[0].deviceAddress, 7);
    const ModbusTagsModel& tags = *emulator.deviceEntries()[0].tags;
    const struct
    {
        const char* name;
        int kind;
        int size;
        // "flag" is a bool read through holding registers, so it keeps bit 4, while "coil" is a
        // bool with an object of its own and has no bit.
        int bit;
    } expected[] = {{"coil", 1, 1, -1}, {"flag", 3, 1, 4}, {"count", 4, 2, -1}, {"level", 3, 2, -1},
                    {"energy", 3, 1, -1}};
    // "unset" has an invalid QVariant as its function, so no kind can be found and five of the six
    // rows remain.
    ASSERT_EQ(tags.rowCount(), 5) << "a row without a function makes no tag";
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(tags.index(r, 0).data().toString(), expected[r].name);
        EXPECT_EQ(tags.index(r, 2).data().toInt(), expected[r].kind) << expected[r].name;
        EXPECT_EQ(tags.index(r, 3).data().toInt(), expected[r].size) << expected[r].name;
        EXPECT_EQ(tags.index(r, 4).data().toInt(), expected[r].bit) << expected[r].name;
    }
    emulator.deleteServers();
}

// Goes through the window and its button instead of calling generate() directly. Both interfaces
// use one port, the first plain TCP and the second RTU, so the result shows which of them gets the
// listener.
TEST_F(ModbusEmulatorSetupTest, TheDebugWindowBuildsTheEmulatorFromTheInterfacesItWasGiven)
{
    const debugpanel::WorkingFolder folder;
    const int port = modbusFreePort();
    ASSERT_GT(port, 0);
    ConfigurationItem* first = line(QStringLiteral("i1"), port, false);
    device(first, QStringLiteral("d1"), 1, {{true, "t1", 3, 1, -1}});
    ConfigurationItem* second = line(QStringLiteral("i2"), port, true);
    device(second, QStringLiteral("d2"), 2, {{true, "t2", 3, 1, -1}});

    ConfigurationDebugWidget panel;
    panel.setPlc(plc);
    panel.openModbusEmulator({first, second});
    // The client's selector holds the id path as text and the connection string as data; both
    // interfaces appear although they share a port.
    const QComboBox* servers = panel.modbusClient()->controls().deviceSelector;
    ASSERT_EQ(servers->count(), 2);
    EXPECT_EQ(servers->itemText(1), second->idPath(0));
    EXPECT_EQ(servers->itemData(1).toString(), QStringLiteral("127.0.0.1:%1#1").arg(port));

    panel.modbusEmulator()->setListenAddress(QStringLiteral("127.0.0.1"));
    auto* generateButton = panel.modbusEmulator()->findChild<QPushButton*>(QStringLiteral("generateButton"));
    ASSERT_TRUE(generateButton);
    // Twice: a second run starts from an empty emulator.
    generateButton->click();
    generateButton->click();
    // One entry after two clicks shows that the second run replaced the first one's result instead
    // of adding to it.
    ASSERT_EQ(panel.modbusEmulator()->deviceEntries().size(), 1);
    EXPECT_EQ(panel.modbusEmulator()->deviceEntries()[0].deviceAddress, 1);
    EXPECT_EQ(panel.modbusEmulator()->portList()->count(), 1);
    ASSERT_EQ(panel.modbusEmulator()->deviceEntries()[0].tags->rowCount(), 1);
    // Read without RTU framing: an array of values proves that the listener took the first
    // interface's setting.
    const QJsonArray read = modbusRead(port, false, {"hr:1:1:1"});
    ASSERT_EQ(read.size(), 1);
    EXPECT_TRUE(read[0].isArray()) << "the TCP listener of the first interface answers";
    panel.modbusEmulator()->deleteServers();
}

// The window receives its interfaces before one of them is removed from the tree, so generating
// must cope with an interface that no longer exists and still build the other.
TEST_F(ModbusEmulatorSetupTest, GenerateSkipsInterfacesDeletedAfterTheWindowWasGiven)
{
    const debugpanel::WorkingFolder folder;
    const int gonePort = modbusFreePort();
    const int keptPort = modbusFreePort();
    ASSERT_TRUE(gonePort > 0 && keptPort > 0);
    ConfigurationItem* gone = line(QStringLiteral("i1"), gonePort, false);
    device(gone, QStringLiteral("d1"), 1, {{true, "t1", 3, 1, -1}});
    ConfigurationItem* kept = line(QStringLiteral("i2"), keptPort, false);
    device(kept, QStringLiteral("d2"), 2, {{true, "t2", 3, 1, -1}});

    ConfigurationDebugWidget panel;
    panel.setPlc(plc);
    panel.openModbusEmulator({gone, kept});
    // Deleted in the tree while the window stays open.
    ASSERT_TRUE(protocol->removeChildren(gone->row(), 1, true));

    panel.modbusEmulator()->setListenAddress(QStringLiteral("127.0.0.1"));
    auto* generateButton = panel.modbusEmulator()->findChild<QPushButton*>(QStringLiteral("generateButton"));
    ASSERT_TRUE(generateButton);
    generateButton->click();
    ASSERT_EQ(panel.modbusEmulator()->deviceEntries().size(), 1);
    // Unit 2 belongs to the interface that was kept, so the remaining entry is the right one and
    // not merely the right number of entries.
    EXPECT_EQ(panel.modbusEmulator()->deviceEntries()[0].deviceAddress, 2);
    EXPECT_EQ(panel.modbusEmulator()->portList()->count(), 1);
    panel.modbusEmulator()->deleteServers();
}
