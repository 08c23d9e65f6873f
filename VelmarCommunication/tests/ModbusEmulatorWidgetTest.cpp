#include "ConnectCheckBox.h"
#include "ModbusEmulatorWidget.h"
#include "StdioPeer.h"
#include "VelmarCommunicationResources.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

#include <cmath>

namespace {

using Controls = ModbusEmulatorWidget::Controls;

// Compared character by character with the switch's style sheet, which is how the tests see that a
// connection stands; the widget has to set exactly this text, spaces included.
const QString kGreen = QStringLiteral("QWidget {color: darkgreen; }");

// Gives the position in the function selector, which holds the codes in this order: 15 sits at 6
// and 16 at 7. Other codes give -1, and as a combo box index that clears the selection.
int functionPosition(int code)
{
    static const int codes[] = {1, 2, 3, 4, 5, 6, 15, 16};
    for (int i = 0; i < 8; ++i)
        if (codes[i] == code)
            return i;
    return -1;
}

// Sets up one request in the controls; the command table is rebuilt for it.
void compose(const Controls &ui, int code, int unit, int start, int quantity, int interpretation,
             int orderPosition, bool rtu = false)
{
    ui.rtuSwitch->setChecked(rtu);
    ui.deviceAddress->setValue(unit);
    // Goes in before the quantity, since the table takes its addresses at the rebuild; changing
    // the start address afterwards leaves the old ones in column 0.
    ui.startAddress->setValue(start);
    ui.interpretationSelector->setCurrentIndex(interpretation);
    // Takes the position in the list, not the order number stored as item data: position 0 carries
    // number 1.
    ui.byteOrderSelector->setCurrentIndex(orderPosition);
    // Force a rebuild even when function and quantity stay as they are.
    ui.quantity->setValue(quantity == 0 ? 1 : 0);
    ui.functionSelector->setCurrentIndex(functionPosition(code));
    // The spin box signals only when the number differs, so this last step counts as a change even
    // for a repeated quantity: 2 goes to 0 and back to 2, and 0 goes by way of 1.
    ui.quantity->setValue(quantity);
}

// A row stands for one value, so with 32-bit data row 1 begins at the third register, not the
// second. The result of setData is dropped, so a row outside the table shows up later as a wrong
// frame.
void setRow(const Controls &ui, int row, const QVariant &value)
{
    ui.commandModel->setData(ui.commandModel->index(row, 1), value);
}

QList<QVariant> answerData(const Controls &ui)
{
    QList<QVariant> values;
    for (int row = 0; row < ui.answerModel->rowCount(); ++row)
        values.append(ui.answerModel->index(row, 1).data());
    return values;
}

QStringList answerAddresses(const Controls &ui)
{
    QStringList addresses;
    for (int row = 0; row < ui.answerModel->rowCount(); ++row)
        addresses.append(ui.answerModel->index(row, 0).data().toString());
    return addresses;
}

QStringList logLines(const Controls &ui)
{
    QStringList lines = ui.logView->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    // Trimming can turn a line of blanks into an empty one that the split had kept; removing those
    // keeps the line counts exact.
    lines.removeAll(QString());
    return lines;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

TEST(ModbusEmulatorWidget, ByteOrderList)
{
    QComboBox box;
    ModbusEmulatorWidget::fillByteOrders(&box);
    // Order numbers by list position. Read with the texts they are bit flags: bit 0 means high
    // byte first, bit 1 high word first, bit 2 the DWB variant. Position 7 is high word, low byte,
    // DWB, hence 2 + 4 = 6.
    const int numbers[] = {1, 3, 0, 2, 5, 7, 4, 6};
    const char *texts[] = {
        "Сначала младшее слово, старший байт, DWL", "Сначала старшее слово, старший байт, DWL",
        "Сначала младшее слово, младший байт, DWL", "Сначала старшее слово, младший байт, DWL",
        "Сначала младшее слово, старший байт, DWB", "Сначала старшее слово, старший байт, DWB",
        "Сначала младшее слово, младший байт, DWB", "Сначала старшее слово, младший байт, DWB",
    };
    ASSERT_EQ(box.count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(box.itemData(i).toInt(), numbers[i]) << i;
        EXPECT_EQ(box.itemText(i), QString::fromUtf8(texts[i])) << i;
    }
}

// Pins defaults that other tests lean on: auto send has to start checked for exchange() to send at
// all, and a repeat count of 1 gives one request per exchange.
TEST(ModbusEmulatorWidget, InitialControls)
{
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    EXPECT_EQ(ui.byteOrderSelector->currentIndex(), 0);
    EXPECT_EQ(ui.startAddress->maximum(), 65535);
    EXPECT_EQ(ui.startAddress->minimum(), 0);
    EXPECT_TRUE(ui.autoSend->isChecked());
    EXPECT_EQ(ui.writeTimeout->value(), 3000);
    EXPECT_EQ(ui.readTimeout->value(), 3000);
    EXPECT_EQ(ui.repeatCount->value(), 1);
    EXPECT_EQ(ui.repeatPeriod->value(), 1);
    EXPECT_EQ(ui.deviceAddress->value(), 1);
    ASSERT_EQ(ui.functionSelector->count(), 8);
    EXPECT_EQ(ui.functionSelector->itemText(6), QStringLiteral("Write Coils (0f)"));
    EXPECT_EQ(ui.functionSelector->itemData(7).toInt(), 16);
}

// One row of the frame table. interpretation is 0 for 16-bit integers, 1 for 32-bit integers and 2
// for floats; orderPosition counts places in the byte order list; rows pairs a table row with the
// value typed into it.
struct RequestCase
{
    const char *name;
    int code;
    int unit;
    int start;
    int quantity;
    int interpretation;
    int orderPosition;
    bool rtu;
    std::vector<std::pair<int, QVariant>> rows;
    const char *command;
};

class ModbusRequestBytes : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(ModbusRequestBytes, CommandEditShowsTheFrame)
{
    const RequestCase &c = GetParam();
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    // With auto send off makeCommand stops at building the frame, so the test looks at the builder
    // alone.
    ui.autoSend->setChecked(false);
    compose(ui, c.code, c.unit, c.start, c.quantity, c.interpretation, c.orderPosition, c.rtu);
    for (const auto &row : c.rows)
        setRow(ui, row.first, row.second);
    QMetaObject::invokeMethod(&w, "makeCommand");
    EXPECT_EQ(ui.commandEdit->text(), QString::fromLatin1(c.command));
}

// The first six bytes of a TCP frame are transaction, protocol and length, and the length counts
// what follows: Int32HighWordFirst has 0b = 11 for unit, function, start (2), quantity (2), byte
// count and 4 data bytes. CoilBits packs coil 0 into bit 0 of the first byte (01) and coil 9 into
// bit 1 of the second (02). RtuRead03 drops the header and ends in a two-byte CRC. The names
// become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, ModbusRequestBytes,
    ::testing::Values(
        RequestCase{"Read03", 3, 1, 0, 2, 0, 0, false, {}, "00 00 00 00 00 06 01 03 00 00 00 02"},
        RequestCase{"Int32HighWordFirst", 16, 1, 100, 2, 1, 1, false, {{0, 1}},
                    "00 00 00 00 00 0b 01 10 00 64 00 02 04 00 00 00 01"},
        RequestCase{"Int32LowByteFirst", 16, 1, 100, 2, 1, 2, false, {{0, 1}},
                    "00 00 00 00 00 0b 01 10 00 64 00 02 04 01 00 00 00"},
        RequestCase{"Int32LowWordFirst", 16, 1, 100, 2, 1, 0, false, {{0, 1}},
                    "00 00 00 00 00 0b 01 10 00 64 00 02 04 00 01 00 00"},
        RequestCase{"Float", 16, 1, 0, 2, 2, 1, false, {{0, 1.5}},
                    "00 00 00 00 00 0b 01 10 00 00 00 02 04 3f c0 00 00"},
        RequestCase{"CoilBits", 15, 1, 0, 10, 0, 0, false, {{0, 1}, {9, 1}},
                    "00 00 00 00 00 09 01 0f 00 00 00 0a 02 01 02"},
        RequestCase{"CoilOn", 5, 2, 7, 1, 0, 0, false, {{0, 1}}, "00 00 00 00 00 06 02 05 00 07 ff 00"},
        RequestCase{"CoilOff", 5, 2, 7, 1, 0, 0, false, {{0, 0}}, "00 00 00 00 00 06 02 05 00 07 00 00"},
        RequestCase{"Register06", 6, 1, 10, 1, 0, 0, false, {{0, 0x1234}},
                    "00 00 00 00 00 06 01 06 00 0a 12 34"},
        // Only the first two value bytes of a 32-bit value fit function 06.
        RequestCase{"Register06Int32", 6, 1, 10, 2, 1, 1, false, {{0, 0x12345678}},
                    "00 00 00 00 00 06 01 06 00 0a 12 34"},
        RequestCase{"Int16Registers", 16, 1, 0, 2, 0, 0, false, {{0, -2}, {1, 258}},
                    "00 00 00 00 00 0b 01 10 00 00 00 02 04 ff fe 01 02"},
        RequestCase{"RtuRead03", 3, 1, 0, 2, 0, 0, true, {}, "01 03 00 00 00 02 c4 0b"},
        RequestCase{"TopAddress", 3, 1, 65535, 1, 0, 0, false, {}, "00 00 00 00 00 06 01 03 ff ff 00 01"}),
    [](const ::testing::TestParamInfo<RequestCase> &info) { return std::string(info.param.name); });

// One row of the answer table. An answer holds neither start address nor value type, so these come
// from the controls. Row i must show firstAddress + i * addressStep, with a step of 2 where a
// value spans two registers.
struct ReplyCase
{
    const char *name;
    int code;
    int start;
    int quantity;
    int interpretation;
    int orderPosition;
    bool rtu;
    const char *answer;
    std::vector<QVariant> data;
    int firstAddress;
    int addressStep;
};

class ModbusReplyTable : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(ModbusReplyTable, AnswerTableRows)
{
    const ReplyCase &c = GetParam();
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    // The request settings go in first because parseReply decodes the text against them; nothing
    // is sent here.
    compose(ui, c.code, 1, c.start, c.quantity, c.interpretation, c.orderPosition, c.rtu);
    ui.answerEdit->setText(QString::fromLatin1(c.answer));
    QMetaObject::invokeMethod(&w, "parseReply");
    const QList<QVariant> data = answerData(ui);
    // Asserted before the loop, since c.data is indexed by the rows of the model and a surplus row
    // would read past its end.
    ASSERT_EQ(data.size(), int(c.data.size()));
    const QStringList addresses = answerAddresses(ui);
    for (int i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i], c.data[std::size_t(i)]) << i;
        EXPECT_EQ(addresses[i], QString::number(c.firstAddress + i * c.addressStep)) << i;
    }
}

// Bytes FF FE give -2 with the high byte first (0xFFFE) and -257 with the low byte first (0xFEFF).
// Coils come lowest bit first: in the read that starts at 5, byte 09 sets coils 5 and 8, and 02 in
// the next byte sets coil 14. The code 02 behind 83 in an exception is not taken for data, and
// text that is not hex still gives the full number of rows, as zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, ModbusReplyTable,
    ::testing::Values(
        ReplyCase{"MinusTwo", 3, 0, 1, 0, 0, false, "00 00 00 00 00 05 01 03 02 FF FE", {-2}, 0, 1},
        ReplyCase{"LowByteFirst", 3, 0, 1, 0, 2, false, "00 00 00 00 00 05 01 03 02 FF FE", {-257}, 0, 1},
        ReplyCase{"CoilsIgnoreInterpretation", 1, 5, 10, 1, 0, false, "00 00 00 00 00 05 01 01 02 09 02",
                  {true, false, false, true, false, false, false, false, false, true}, 5, 1},
        ReplyCase{"Int32", 4, 8, 2, 1, 1, false, "00 00 00 00 00 07 01 04 04 00 01 00 02",
                  {65538}, 8, 2},
        ReplyCase{"Float", 3, 0, 4, 2, 1, false, "00 00 00 00 00 0b 01 03 08 3f c0 00 00 c0 20 00 00",
                  {1.5, -2.5}, 0, 2},
        // Fewer bytes than the quantity asks for read as zeros.
        ReplyCase{"ShortAnswerFilled", 3, 0, 3, 0, 0, false, "00 00 00 00 00 05 01 03 02 00 07", {7, 0, 0}, 0, 1},
        ReplyCase{"ExceptionAnswer", 3, 0, 2, 0, 0, false, "00 00 00 00 00 03 01 83 02", {0, 0}, 0, 1},
        ReplyCase{"RtuAnswer", 3, 0, 2, 0, 0, true, "01 03 04 ff fe 00 01 6a 17", {-2, 1}, 0, 1},
        ReplyCase{"Garbage", 3, 0, 1, 0, 0, false, "zz 01", {0}, 0, 1}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST(ModbusEmulatorWidget, CommandTableFollowsFunctionAndInterpretation)
{
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    struct Case { int code; int quantity; int interpretation; int rows; int step; bool real; };
    // Reads need no rows. Functions 5 and 15 keep one integer row per coil whatever the
    // interpretation, and five registers as 32-bit values give 5 / 2 = 2 rows, the odd register
    // being left out.
    const Case cases[] = {
        {3, 5, 0, 0, 1, false}, {5, 1, 2, 1, 1, false}, {15, 3, 1, 3, 1, false},
        {6, 3, 0, 3, 1, false}, {16, 5, 1, 2, 2, false}, {16, 4, 2, 2, 2, true},
    };
    for (const Case &c : cases) {
        compose(ui, c.code, 1, 40, c.quantity, c.interpretation, 0);
        ASSERT_EQ(ui.commandModel->rowCount(), c.rows) << c.code;
        EXPECT_EQ(ui.commandModel->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Data"));
        for (int k = 0; k < c.rows; ++k) {
            EXPECT_EQ(ui.commandModel->index(k, 0).data().toString(), QString::number(40 + k * c.step));
            const QVariant v = ui.commandModel->index(k, 1).data();
            // Qt's default delegate picks the editor by this type: an Int gets a whole-number spin
            // box, a Double one with decimals.
            EXPECT_EQ(v.type(), c.real ? QVariant::Double : QVariant::Int) << c.code;
        }
    }
    // Only the start address changed: the table stays as it was.
    ui.startAddress->setValue(7);
    EXPECT_EQ(ui.commandModel->index(0, 0).data().toString(), QStringLiteral("40"));
}

TEST(ModbusEmulatorWidget, DeviceEntryParsing)
{
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    struct Case { const char *entry; const char *address; bool rtu; };
    // An entry is host:port, then optionally # and a mode. 1 and 2 after the # turn RTU on, while
    // 0, nothing after the # and no # at all mean plain TCP.
    const Case cases[] = {
        {"10.0.0.5:502#1", "10.0.0.5:502", true},
        {"10.0.0.5:502#", "10.0.0.5:502", false},
        {"plc:1502#0", "plc:1502", false},
        {"plc:1502", "plc:1502", false},
        {"plc:1502#2", "plc:1502", true},
    };
    QList<QPair<QString, QString>> devices;
    // Takes row 0, so that each case below is a change of selection; picking the row that is
    // already current would signal nothing.
    devices.append({QStringLiteral("first"), QStringLiteral("none:1#1")});
    for (const Case &c : cases)
        devices.append({QString::fromLatin1(c.entry), QString::fromLatin1(c.entry)});
    w.setDeviceList(devices);
    ASSERT_EQ(ui.deviceSelector->count(), int(std::size(cases)) + 1);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Starts from the opposite state, so the expected one has to come from the entry.
        ui.rtuSwitch->setChecked(!cases[i].rtu);
        ui.deviceSelector->setCurrentIndex(i + 1);
        EXPECT_EQ(ui.addressEdit->text(), QString::fromLatin1(cases[i].address)) << cases[i].entry;
        EXPECT_EQ(ui.rtuSwitch->isChecked(), cases[i].rtu) << cases[i].entry;
        // Choosing a device fills the fields but opens nothing; connecting is left to the switch.
        EXPECT_EQ(w.socket(), nullptr);
    }
}

// The address has to split into exactly host and port: no colon and two colons both fail, as does
// an empty field, and no socket is left behind.
TEST(ModbusEmulatorWidget, AddressWithoutOnePortDoesNothing)
{
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    for (const char *text : {"127.0.0.1", "127.0.0.1:1:2", ""}) {
        ui.addressEdit->setText(QString::fromLatin1(text));
        EXPECT_FALSE(w.connectToDevice()) << text;
        EXPECT_EQ(w.socket(), nullptr) << text;
    }
}

// The request builder and answer decoder against each other.
TEST(ModbusEmulatorWidget, DecodeReadsWhatBuildWrites)
{
    // This is the order number itself, not the list position that compose() takes.
    for (int order = 0; order < 8; ++order) {
        for (int interpretation = 0; interpretation < 3; ++interpretation) {
            ModbusEmulatorWidget::Request request;
            request.functionCode = 16;
            request.quantity = 4;
            request.interpretation = interpretation;
            request.byteOrder = order;
            // Values that expose swapped bytes or words and still compare exactly as doubles: 513
            // is 0x0201, -70000 needs both words, and -0.75 and 1e6 are exact in single precision.
            request.values = interpretation == 2 ? QList<QVariant>{-0.75, 1e6}
                             : interpretation == 1 ? QList<QVariant>{-70000, 123456789}
                                                   : QList<QVariant>{-2, 513, 32767, -32768};
            const QByteArray frame = ModbusEmulatorWidget::buildRequest(request);
            // Seven bytes of header with the unit, six of function, start, quantity and byte
            // count, and eight of data for four registers.
            ASSERT_EQ(frame.size(), 7 + 6 + 8);
            // A 03 answer carrying the same data bytes.
            QByteArray answer = hex("00 00 00 00 00 0b 01 03 08") + frame.right(8);
            ModbusEmulatorWidget::Reply reply;
            reply.quantity = 4;
            reply.interpretation = interpretation;
            reply.byteOrder = order;
            // Shows that both directions agree with each other; which layout belongs to an order
            // number is fixed by the frame and answer tables above.
            const auto rows = ModbusEmulatorWidget::decodeReply(reply, answer);
            ASSERT_EQ(rows.size(), request.values.size());
            for (int i = 0; i < rows.size(); ++i)
                EXPECT_EQ(rows[i].second.toDouble(), request.values[i].toDouble()) << order << interpretation;
        }
    }
}

// ----- against real servers -----

namespace {

// PymodbusRtu is the same script as Pymodbus, told to use RTU framing on its TCP socket.
enum class Peer { Libmodbus, Pymodbus, PymodbusRtu };

struct PeerCase
{
    const char *name;
    Peer peer;
};

// Once this returns true the callers take the port from process.port. Extra arguments go behind
// the peer's own.
bool startPeer(StdioPeer &process, Peer peer, const QStringList &extra = {})
{
    if (peer == Peer::Libmodbus)
        return process.start(QStringLiteral(MODBUS_SERVER_PEER), extra);
    QStringList arguments{StdioPeer::peer("pymodbus_server_peer.py")};
    if (peer == Peer::PymodbusRtu)
        arguments << QStringLiteral("--framer") << QStringLiteral("rtu");
    return process.start(StdioPeer::python(), arguments + extra);
}

// Address and framing are set before the switch, since turning it on starts the connection. The
// result comes later, so the event loop runs here until the switch is green, ten seconds at most.
// The switch has to be off beforehand: checking a checked box signals nothing.
bool connectWidget(ModbusEmulatorWidget &w, int port, bool rtu)
{
    const Controls &ui = w.controls();
    ui.addressEdit->setText(QStringLiteral("127.0.0.1:%1").arg(port));
    ui.rtuSwitch->setChecked(rtu);
    ui.connectSwitch->setChecked(true);
    return QTest::qWaitFor([&] { return ui.connectSwitch->styleSheet() == kGreen; }, 10000);
}

// Composes, builds and sends (auto send on); returns the answer rows.
QList<QVariant> exchange(ModbusEmulatorWidget &w, bool rtu, int code, int start, int quantity,
                         int interpretation = 0, int orderPosition = 0,
                         const std::vector<std::pair<int, QVariant>> &rows = {})
{
    const Controls &ui = w.controls();
    compose(ui, code, 1, start, quantity, interpretation, orderPosition, rtu);
    for (const auto &row : rows)
        setRow(ui, row.first, row.second);
    // Old results go first, so an exchange that fails returns an empty list instead of the rows of
    // the one before.
    ui.answerEdit->clear();
    ui.answerModel->setRowCount(0);
    // Called from the widget's own thread the slot runs directly, and the exchange is over when it
    // returns; that is why the rows can be read without waiting.
    QMetaObject::invokeMethod(&w, "makeCommand");
    return answerData(ui);
}

class ModbusMasterPeer : public ::testing::TestWithParam<PeerCase>
{
};

} // namespace

// Runs the functions in one session, so later reads depend on earlier writes and the lines cannot
// be reordered freely. The three peers must start with the same data for the expected values to
// hold.
TEST_P(ModbusMasterPeer, EveryFunction)
{
    const PeerCase &c = GetParam();
    const bool rtu = c.peer == Peer::PymodbusRtu;
    StdioPeer peer;
    ASSERT_TRUE(startPeer(peer, c.peer));
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    ASSERT_TRUE(connectWidget(w, peer.port, rtu));
    const QVariant t = true, f = false;

    EXPECT_EQ(exchange(w, rtu, 1, 0, 10), (QList<QVariant>{t, f, f, t, f, f, t, f, f, t}));
    EXPECT_EQ(exchange(w, rtu, 2, 0, 5), (QList<QVariant>{f, t, f, t, f}));
    EXPECT_EQ(exchange(w, rtu, 3, 0, 4), (QList<QVariant>{-2, 1, 0x3FC0, 0}));
    // Registers 0 and 1 hold 0xFFFE and 1, which make 0xFFFE0001 with the high word first. On the
    // next line registers 2 and 3, 0x3FC0 and 0, give 1.5 as a float.
    EXPECT_EQ(exchange(w, rtu, 3, 0, 2, 1, 1), (QList<QVariant>{int(0xFFFE0001)}));
    EXPECT_EQ(exchange(w, rtu, 3, 2, 2, 2, 1), (QList<QVariant>{1.5}));
    EXPECT_EQ(exchange(w, rtu, 4, 1, 2), (QList<QVariant>{0x2001, 0x2002}));

    // Single writes answer with the echo of the request.
    EXPECT_EQ(exchange(w, rtu, 5, 1, 1, 0, 0, {{0, 1}}), (QList<QVariant>{t}));
    EXPECT_EQ(ui.answerEdit->text(), ui.commandEdit->text());
    // Coils 0 to 2 began as on, off, off, so with coil 1 switched on they read on, on, off.
    EXPECT_EQ(exchange(w, rtu, 1, 0, 3), (QList<QVariant>{t, t, f}));
    exchange(w, rtu, 5, 0, 1, 0, 0, {{0, 0}});
    EXPECT_EQ(ui.answerEdit->text(), ui.commandEdit->text());
    EXPECT_EQ(exchange(w, rtu, 1, 0, 3), (QList<QVariant>{f, t, f}));

    EXPECT_EQ(exchange(w, rtu, 6, 10, 1, 0, 0, {{0, -1234}}), (QList<QVariant>{-1234}));
    EXPECT_EQ(ui.answerEdit->text(), ui.commandEdit->text());
    EXPECT_EQ(exchange(w, rtu, 3, 10, 1), (QList<QVariant>{-1234}));

    exchange(w, rtu, 15, 20, 10, 0, 0, {{0, 1}, {9, 1}});
    // A TCP answer to function 15 ends with start 0x14 = 20 and quantity 0x0a = 10. An RTU answer
    // has its CRC behind them, so this tail applies to TCP; the read that follows checks the
    // written coils for both.
    EXPECT_TRUE(ui.answerEdit->text().endsWith(rtu ? QString() : QStringLiteral("0f 00 14 00 0a")))
        << ui.answerEdit->text().toStdString();
    EXPECT_EQ(exchange(w, rtu, 1, 20, 10), (QList<QVariant>{t, f, f, f, f, f, f, f, f, t}));

    exchange(w, rtu, 16, 30, 4, 1, 1, {{0, 70000}, {1, -5}});
    EXPECT_EQ(exchange(w, rtu, 3, 30, 4, 1, 1), (QList<QVariant>{70000, -5}));
    // 70000 is 0x00011170, so with the high word first register 30 holds 1 and register 31 holds
    // 0x1170.
    EXPECT_EQ(exchange(w, rtu, 3, 30, 2, 0, 0), (QList<QVariant>{1, 0x1170}));
    exchange(w, rtu, 16, 40, 2, 2, 4, {{0, -0.5}});
    EXPECT_EQ(exchange(w, rtu, 3, 40, 2, 2, 4), (QList<QVariant>{-0.5}));

    const QStringList lines = logLines(ui);
    // A request that timed out would leave a TX line without its partner.
    EXPECT_EQ(lines.filter(QStringLiteral("TX: ")).size(), lines.filter(QStringLiteral("RX: ")).size());
}

INSTANTIATE_TEST_SUITE_P(Peers, ModbusMasterPeer,
                         ::testing::Values(PeerCase{"Libmodbus", Peer::Libmodbus},
                                           PeerCase{"Pymodbus", Peer::Pymodbus},
                                           PeerCase{"PymodbusRtu", Peer::PymodbusRtu}),
                         [](const ::testing::TestParamInfo<PeerCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ModbusEmulatorWidget, RepeatStopsAtTheFirstMissingAnswer)
{
    struct Case { int answers; int count; int txLines; int rxLines; bool parsed; };
    // With one answer and three repeats, the second request stays unanswered and ends the run: 2
    // TX lines, 1 RX line. With -1 the peer answers all three.
    const Case cases[] = {{1, 3, 2, 1, false}, {-1, 3, 3, 3, true}, {0, 2, 1, 0, false}};
    for (const Case &c : cases) {
        StdioPeer peer;
        ASSERT_TRUE(startPeer(peer, Peer::Libmodbus, {QStringLiteral("--answers"), QString::number(c.answers)}));
        ModbusEmulatorWidget w;
        const Controls &ui = w.controls();
        ASSERT_TRUE(connectWidget(w, peer.port, false));
        // Shortens the default wait of 3000 ms, since two of the cases run into the timeout.
        ui.readTimeout->setValue(1000);
        ui.repeatCount->setValue(c.count);
        compose(ui, 3, 1, 0, 1, 0, 0);
        QMetaObject::invokeMethod(&w, "makeCommand");
        const QStringList lines = logLines(ui);
        QStringList expected;
        for (int i = 0; i < c.txLines; ++i) {
            expected << QStringLiteral("TX: 00 00 00 00 00 06 01 03 00 00 00 01");
            if (i < c.rxLines)
                expected << QStringLiteral("RX: 00 00 00 00 00 05 01 03 02 ff fe");
        }
        EXPECT_EQ(lines, expected) << c.answers << " " << c.count;
        // Decoding waits for the whole run to succeed: in the first case an RX line was logged,
        // yet the table stays empty.
        EXPECT_EQ(ui.answerModel->rowCount(), c.parsed ? 1 : 0) << c.answers;
    }
}

TEST(ModbusEmulatorWidget, TimePrefixAndDisconnect)
{
    StdioPeer peer;
    ASSERT_TRUE(startPeer(peer, Peer::Libmodbus));
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    ASSERT_TRUE(connectWidget(w, peer.port, false));
    ui.timeSwitch->setChecked(true);
    exchange(w, false, 4, 0, 1);
    const QStringList lines = logLines(ui);
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (TX|RX): "));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch()) << lines[1].toStdString();

    // Turning the switch off removes the socket at once, without a turn of the event loop.
    ui.connectSwitch->setChecked(false);
    EXPECT_EQ(w.socket(), nullptr);
    // Without a socket nothing is sent.
    QMetaObject::invokeMethod(&w, "sendCommand");
    EXPECT_EQ(logLines(ui).size(), 2);
}

TEST(ModbusEmulatorWidget, ScreenshotAfterRead)
{
    StdioPeer peer;
    ASSERT_TRUE(startPeer(peer, Peer::Libmodbus));
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    w.setDeviceList({{QStringLiteral("Modbus device 1"), QStringLiteral("127.0.0.1:%1#0").arg(peer.port)}});
    ASSERT_TRUE(connectWidget(w, peer.port, false));
    ui.timeSwitch->setChecked(true);
    EXPECT_EQ(exchange(w, false, 3, 0, 4), (QList<QVariant>{-2, 1, 0x3FC0, 0}));
    w.resize(1500, 800);
    const QString dir = QStringLiteral(SCADA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/modbus_master_after_read.png");
    // grab() renders the widget without showing it. The result of mkpath is not looked at, so a
    // folder that could not be made shows up here as a failed save.
    EXPECT_TRUE(w.grab().save(path));
}

TEST(ModbusEmulatorWidget, RussianTexts)
{
    // Has to come before load(), which reads the .qm file from a resource path.
    registerVelmarCommunicationResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/VelmarCommunication/VelmarCommunication.qm")));
    struct Case { const char *context; const char *source; const char *russian; };
    // Context and source form the lookup key and must match to the character: " every ms:" begins
    // with a blank, its translation does not.
    const Case cases[] = {
        {"ModbusEmulatorWidget", "Emulate RTU", "Эмулировать RTU"},
        {"ModbusEmulatorWidget", "Data", "Значения"},
        {"ModbusEmulatorWidget", " every ms:", "каждые мс:"},
        {"ModbusEmulatorWidget", "Send Command", "Отправить"},
        {"DebugLogWidget", "Root context", "Корневой контекст"},
        {"DebugLogWidget", "Show init logs", "Показать журнал инициализации"},
        {"DebugLogWidget", "Log file text (*.txt)", "Файл журналов (*.txt)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(translator.translate(c.context, c.source), QString::fromUtf8(c.russian)) << c.source;

    // Installed before the widget is built, because the texts are looked up during construction.
    // It comes off again at the end so that later tests find the English texts, such as the Data
    // header.
    QCoreApplication::installTranslator(&translator);
    ModbusEmulatorWidget w;
    EXPECT_EQ(w.controls().connectSwitch->text(), QStringLiteral("Подключиться"));
    EXPECT_EQ(w.controls().answerModel->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Адрес"));
    QCoreApplication::removeTranslator(&translator);
}

TEST(ModbusEmulatorWidget, NoConnectionTurnsRedAndARetryConnects)
{
    // The system hands out a free port and closing the probe leaves nobody listening there, so a
    // connection to it fails.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int closedPort = probe.serverPort();
    probe.close();
    ModbusEmulatorWidget w;
    const Controls &ui = w.controls();
    ui.addressEdit->setText(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    ui.connectSwitch->setChecked(true);
    // The socket exists while the attempt is running and is gone once it fails, but the switch
    // stays checked.
    ASSERT_NE(w.socket(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.connectSwitch->styleSheet() == QStringLiteral("QWidget {color: darkred; }"); },
                                15000));
    EXPECT_EQ(w.socket(), nullptr);
    EXPECT_TRUE(ui.connectSwitch->isChecked());

    StdioPeer peer;
    ASSERT_TRUE(startPeer(peer, Peer::Libmodbus));
    // The switch is still checked from the failed attempt, so it has to go off before turning it
    // on can start a new one.
    ui.connectSwitch->setChecked(false);
    EXPECT_TRUE(connectWidget(w, peer.port, false));
}
