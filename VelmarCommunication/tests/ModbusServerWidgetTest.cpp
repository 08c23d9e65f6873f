// The slave emulator panel, offscreen, with masters on 127.0.0.1.

#include "ModbusRegisterModel.h"
#include "ModbusServer.h"
#include "ModbusServerWidget.h"
#include "ModbusTagsModel.h"

#include <views/UserPrompts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Port 0 asks the system for a free port. The probe closes on return, which releases the number
// for the panel.
std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Counts the paint events of the object it is installed on. Returning false passes each event on,
// so the view still draws.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Gives each test a fresh panel, port and list of boxes. Tests work the panel by clicking its
// widgets and check the results through modbusServer() and deviceEntries().
class ModbusServerWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A real message box would wait for a click and hang the test. The handler outlives the
        // fixture unless cleared and captures this, so TearDown has to reset it.
        UserPrompts::setBoxHandler([this](const UserPrompts::Box &box) {
            boxes << box.title + QLatin1Char('|') + box.text;
            return QMessageBox::Ok;
        });
        panel.setListenAddress(QStringLiteral("127.0.0.1"));
        port = freePort();
        // Listening and device port start out equal, so devices added later are served by the port
        // that listen() opens.
        spin("serverPort")->setValue(port);
        spin("devicePort")->setValue(port);
    }
    void TearDown() override { UserPrompts::setBoxHandler({}); }

    // findChild returns null for an unknown object name and the callers do not test for it, so
    // renaming a widget in the panel breaks these tests.
    QSpinBox *spin(const char *name) { return panel.findChild<QSpinBox *>(QLatin1String(name)); }
    QPushButton *button(const char *name) { return panel.findChild<QPushButton *>(QLatin1String(name)); }
    QListWidget *devices() { return panel.findChild<QListWidget *>(QStringLiteral("deviceList")); }
    QTextEdit *log() { return panel.findChild<QTextEdit *>(QStringLiteral("logView")); }

    // Works through the form, so port and title come from whatever its fields hold. maxAddress is
    // inclusive: 9 gives addresses 0 to 9.
    void addDevice(int address, int maxAddress = 99)
    {
        spin("deviceAddress")->setValue(address);
        spin("maxAddress")->setValue(maxAddress);
        button("addButton")->click();
    }

    // The port opens some time after the click, so the event loop runs until the server reports
    // it. A failed ASSERT leaves this helper but not the test that called it.
    void listen()
    {
        button("listenButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.modbusServer()->listeningPort(port) != 0; }, 10000));
    }

    // One Modbus/TCP exchange; the answer's bytes in hex.
    std::string exchange(QTcpSocket &socket, const char *requestHex, int answerSize)
    {
        socket.write(QByteArray::fromHex(requestHex));
        QByteArray answer;
        // answerSize is the full frame with its header: 11 bytes for one register, 12 for a write
        // echo. qWaitFor runs the event loop between the short socket polls, so the panel keeps
        // working. After ten seconds the bytes so far are returned and the caller's comparison
        // fails.
        QTest::qWaitFor([&] {
            socket.waitForReadyRead(20);
            answer += socket.readAll();
            return answer.size() >= answerSize;
        }, 10000);
        return answer.toHex().toStdString();
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (QString l : panel.findChild<QTextEdit *>(QStringLiteral("logView"))->toPlainText().split(QLatin1Char('\n'))) {
            l.remove(QLatin1Char('\r'));
            if (!l.isEmpty())
                lines << l;
        }
        return lines;
    }

    ModbusServerWidget panel;
    std::uint16_t port = 0;
    QStringList boxes;
};

TEST_F(ModbusServerWidgetTest, ListenTwiceOneServiceAddTwiceWarns)
{
    listen();
    button("listenButton")->click();
    EXPECT_EQ(panel.modbusServer()->serverCount(), 1);
    EXPECT_EQ(panel.portList()->count(), 1);
    EXPECT_EQ(panel.portList()->itemText(0), QString::number(port));

    // Nothing listens on 502 here; a device can be entered for a port without a server.
    spin("devicePort")->setValue(502);
    addDevice(7);
    EXPECT_EQ(devices()->item(0)->text(), QStringLiteral("*:502, #7"));
    addDevice(7);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("ERROR|Already exists in list")});
    EXPECT_EQ(devices()->count(), 1);
    // An explicit port skips the test, a name wins over the title.
    panel.findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("  pump  "));
    panel.addClient(502, 7, QStringLiteral("generated"));
    addDevice(8);
    EXPECT_EQ(devices()->item(1)->text(), QStringLiteral("generated"));
    EXPECT_EQ(devices()->item(2)->text(), QStringLiteral("pump"));
    EXPECT_EQ(panel.deviceEntries().size(), 3);
    // Unit 300 is stored as 44.
    panel.addClient(port, 300);
    // 300 - 256 = 44, the low byte. The server hands out the very model that the device entry
    // holds.
    EXPECT_EQ(panel.modbusServer()->deviceModel(port, 44), panel.deviceEntries().last().registers);

    panel.portList()->setCurrentIndex(0);
    button("stopButton")->click();
    // Zero also shows that the devices entered for 502 did not open a server.
    EXPECT_EQ(panel.modbusServer()->serverCount(), 0);
    EXPECT_EQ(panel.portList()->count(), 0);
}

TEST_F(ModbusServerWidgetTest, LogShowsTheSelectedDeviceOnly)
{
    listen();
    addDevice(1);
    addDevice(2);
    devices()->setCurrentRow(0);
    QTcpSocket master;
    master.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(master.waitForConnected(5000));
    // Reads one register at address 0 of unit 1. The answer repeats transaction number 0001, which
    // goes up with each request here and so ties an answer to its request.
    EXPECT_EQ(exchange(master, "000100000006010300000001", 11), "0001000000050103020000");
    // The answer can reach the master before the lines reach the log, so the count is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines().size() == 2; }, 5000));
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("RX: 00 01 00 00 00 06 01 03 00 00 00 01"),
                                       QStringLiteral("TX: 00 01 00 00 00 05 01 03 02 00 00")}));

    // Another device, then logging off: no lines. A third request to the selected
    // device afterwards shows that the earlier ones were dropped, not late.
    EXPECT_EQ(exchange(master, "000200000006020300000001", 11), "0002000000050203020000");
    panel.findChild<QCheckBox *>(QStringLiteral("logging"))->setChecked(false);
    EXPECT_EQ(exchange(master, "000300000006010300000001", 11), "0003000000050103020000");
    QTest::qWait(50);
    EXPECT_EQ(logLines().size(), 2);
    panel.findChild<QCheckBox *>(QStringLiteral("logging"))->setChecked(true);
    EXPECT_EQ(exchange(master, "000400000006010600050007", 12), "000400000006010600050007");
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines().size() == 4; }, 5000));
    EXPECT_EQ(logLines().at(2), QStringLiteral("RX: 00 04 00 00 00 06 01 06 00 05 00 07"));
    // The second argument names the table by its read function: 1 and 2 for bits, 3 and 4 for
    // registers. Function 06 writes into table 3.
    EXPECT_EQ(panel.deviceEntries().at(0).registers->readRegister(5, 3), 7);
    button("clearLogsButton")->click();
    EXPECT_TRUE(logLines().isEmpty());

    // A deleted device keeps answering until the panel closes.
    panel.deviceEntries().at(0).registers->writeRegister(0, 3, 0x4242);
    devices()->setCurrentRow(0);
    button("deleteButton")->click();
    EXPECT_EQ(devices()->count(), 1);
    EXPECT_EQ(exchange(master, "000500000006010300000001", 11), "0005000000050103024242");
}

TEST_F(ModbusServerWidgetTest, CountingOverThreeTicks)
{
    addDevice(1, 9);
    auto registers = panel.deviceEntries().at(0).registers;
    for (int a = 0; a < 10; ++a) {
        registers->writeBit(a, 1, a % 2);
        // Chosen to wrap in 16 bits: address 0 goes from 0xFFFE through 0xFFFF and 0 to 1 in three
        // ticks.
        registers->writeRegister(a, 3, 0xFFFE + a);
        registers->writeRegister(a, 4, a);
    }
    // Set up after the writes above, so that it counts the ticks alone.
    QSignalSpy ticks(registers.get(), &QAbstractItemModel::dataChanged);
    spin("period")->setValue(100);
    panel.findChild<QRadioButton *>(QStringLiteral("generationIncrement"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 10000));
    panel.findChild<QRadioButton *>(QStringLiteral("generationDisabled"))->click();
    ASSERT_EQ(ticks.size(), 3);
    // A tick sends one signal for a whole block of cells, here reaching down to row 9, the last
    // address, and column 3.
    EXPECT_EQ(ticks.at(0).at(1).toModelIndex(), registers->index(9, 3));
    for (int a = 0; a < 10; ++a) {
        // Three flips invert a bit: table 1 started as a % 2, and table 2, not written above,
        // started as off.
        EXPECT_EQ(registers->readBit(a, 1), !(a % 2)) << a;
        EXPECT_EQ(registers->readBit(a, 2), true) << a;
        EXPECT_EQ(registers->readRegister(a, 3), std::uint16_t(0xFFFE + a + 3)) << a;
        EXPECT_EQ(registers->readRegister(a, 4), a + 3) << a;
    }
    // Longer than two periods of 100 ms, so a timer still running would add a signal.
    QTest::qWait(250);
    EXPECT_EQ(ticks.size(), 3);
}

TEST_F(ModbusServerWidgetTest, DisplaySelectorRepaintsAtOnce)
{
    auto *byteOrder = panel.findChild<QComboBox *>(QStringLiteral("byteOrderSelector"));
    EXPECT_EQ(byteOrder->currentIndex(), 2);
    EXPECT_EQ(byteOrder->currentData().toInt(), 0);
    addDevice(1, 20);
    devices()->setCurrentRow(0);
    auto tags = panel.deviceEntries().at(0).tags;
    ModbusTagsModel::Tag tag;
    tag.address = 10;
    tag.type = 3;
    tag.size = 2;
    tags->appendTag(tag);
    panel.deviceEntries().at(0).registers->writeRegister(10, 3, 1);
    panel.deviceEntries().at(0).registers->writeRegister(11, 3, 2);
    panel.resize(1000, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto *view = panel.findChild<QTableView *>(QStringLiteral("tagView"));
    QTest::qWait(20);
    PaintCounter counter;
    // A table view paints on its viewport, so the filter sits there. It goes in after the window
    // has settled, which keeps the first paints out of the count.
    view->viewport()->installEventFilter(&counter);
    panel.findChild<QComboBox *>(QStringLiteral("displaySelector"))->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));
    // With this display a tag of two registers gives them one by one: 1 from address 10 and 2 from
    // address 11.
    EXPECT_EQ(tags->index(0, 5).data(), QVariant(QVariantList{1, 2}));
}

// The three pages as PNG files under the build folder.
TEST_F(ModbusServerWidgetTest, Screenshots)
{
    listen();
    addDevice(1, 30);
    devices()->setCurrentRow(0);
    panel.findChild<QCheckBox *>(QStringLiteral("extraBox"))->setChecked(true);
    const auto &entry = panel.deviceEntries().at(0);
    const char *names[] = {"Speed", "Pressure", "Alarm", "Pump on"};
    // Address, table, size and bit. The elements are unsigned, so 65535 stands for no bit and
    // becomes -1 below. Alarm watches bit 3 of register 4, which the value 0x0008 sets.
    const std::uint16_t kinds[][4] = {{0, 3, 2, 65535}, {2, 3, 1, 65535}, {4, 3, 1, 3}, {5, 1, 1, 65535}};
    for (int i = 0; i < 4; ++i) {
        ModbusTagsModel::Tag t;
        t.id = QLatin1String(names[i]);
        t.address = kinds[i][0];
        t.type = kinds[i][1];
        t.size = kinds[i][2];
        t.bit = kinds[i][3] == 65535 ? -1 : kinds[i][3];
        entry.tags->appendTag(t);
    }
    entry.registers->writeRegister(0, 3, 0x0001);
    entry.registers->writeRegister(1, 3, 0x0002);
    entry.registers->writeRegister(2, 3, 1234);
    entry.registers->writeRegister(4, 3, 0x0008);
    entry.registers->writeBit(5, 1, true);
    QTcpSocket master;
    master.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(master.waitForConnected(5000));
    // Thirteen bytes: nine up to the byte count and four of data for two registers. Together with
    // the coil write that follows, this gives the log page its four lines.
    exchange(master, "000100000006010300000002", 13);
    exchange(master, "00020000000601050005ff00", 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines().size() == 4; }, 5000));
    panel.resize(1100, 650);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QString dir = QStringLiteral(VELMARCOMMUNICATION_SCREENSHOTS);
    QDir().mkpath(dir);
    auto *tabs = panel.findChild<QTabWidget *>(QStringLiteral("tabs"));
    const char *files[] = {"slave_panel_tags.png", "slave_panel_registers.png", "slave_panel_logs.png"};
    // The file names follow the tab order, so moving a tab would save a page under the wrong name.
    // The short wait lets the new page settle before it is grabbed.
    for (int page = 0; page < 3; ++page) {
        tabs->setCurrentIndex(page);
        QTest::qWait(20);
        const QImage image = panel.grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + QLatin1String(files[page])));
    }
}

} // namespace
