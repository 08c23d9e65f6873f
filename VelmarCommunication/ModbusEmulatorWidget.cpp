/*
 * Builds Modbus requests from the controls, sends them over a TCP socket and decodes the replies
 * into a table. The two hex text fields are the hand-over points: makeCommand writes the command
 * text, sendCommand sends whatever that field holds and stores the reply as hex, and parseReply
 * decodes the reply field. Requests and replies are both interpreted by the controls as they stand
 * at that moment, so function, start, quantity and byte order must not change between sending and
 * parsing. m_socket is null whenever there is no connection or attempt, and the slots rely on
 * that.
 */
#include "ModbusEmulatorWidget.h"

#include "BinaryStream.h"
#include "ConnectCheckBox.h"
#include "MemoryStream.h"
#include "ModbusFrame.h"
#include "TextFileSave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpSocket>
#include <QTextEdit>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace {

// An attempt that is not connected after this many milliseconds counts as failed.
const int kConnectCheckMs = 5000;
// Frame fields (MBAP header, addresses, CRC placement) go high byte first.
const int kWireOrder = 7;

// Separates functions that carry packed single bits from those that carry 16-bit registers. The
// command table, buildRequest and decodeReply all depend on it, so they agree on the layout, and
// the interpretation setting is ignored for bits.
bool isBitFunction(int code)
{
    return code == 1 || code == 2 || code == 5 || code == 15;
}

bool isReadFunction(int code)
{
    return code >= 1 && code <= 4;
}

bool isTrue(const QVariant &value)
{
    if (value.type() == QVariant::Bool)
        return value.toBool();
    // Numbers count as true when non-zero; text that is not a number converts to 0 and so counts
    // as false.
    return value.toDouble() != 0.0;
}

QSpinBox *spinBox(int minimum, int maximum, int value, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    // The range must come first: setValue clamps to the current range, and with the default
    // maximum of 99 a value of 3000 would become 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

} // namespace

ModbusEmulatorWidget::ModbusEmulatorWidget(QWidget *parent)
    : QWidget(parent)
{
    // Creates the controls and models used below. Filling the selectors already emits index
    // changes, so their signals are connected only afterwards; updateMakeView would otherwise run
    // before the command model exists.
    buildLayout();
    resetColumns(m_ui.commandModel);
    resetColumns(m_ui.answerModel);

    connect(m_ui.connectSwitch, &ConnectCheckBox::changeConnection, this,
            &ModbusEmulatorWidget::connectChanged);
    connect(m_ui.interpretationSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ModbusEmulatorWidget::updateMakeView);
    connect(m_ui.functionSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ModbusEmulatorWidget::updateMakeView);
    connect(m_ui.quantity, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ModbusEmulatorWidget::updateMakeView);
    connect(m_ui.deviceSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ModbusEmulatorWidget::deviceListSelected);
}

ModbusEmulatorWidget::~ModbusEmulatorWidget()
{
    dropSocket();
}

void ModbusEmulatorWidget::buildLayout()
{
    auto *top = new QVBoxLayout(this);

    m_ui.deviceSelector = new QComboBox(this);
    m_ui.addressEdit = new QLineEdit(this);
    m_ui.rtuSwitch = new QCheckBox(tr("Emulate RTU"), this);
    m_ui.timeSwitch = new QCheckBox(tr("Show time"), this);
    m_ui.connectSwitch = new ConnectCheckBox(tr("Connect"), this);
    auto *clearButton = new QPushButton(tr("Clear"), this);
    auto *saveButton = new QPushButton(tr("Save"), this);
    auto *row1 = new QHBoxLayout;
    row1->addWidget(m_ui.deviceSelector);
    row1->addWidget(m_ui.addressEdit);
    row1->addWidget(m_ui.rtuSwitch);
    row1->addWidget(m_ui.timeSwitch);
    row1->addWidget(m_ui.connectSwitch);
    row1->addStretch();
    row1->addWidget(clearButton);
    row1->addWidget(saveButton);
    top->addLayout(row1);

    m_ui.functionSelector = new QComboBox(this);
    const struct { const char *text; int code; } functions[] = {
        {"Read Coils (01)", 1}, {"Read DI (02)", 2}, {"Read HR (03)", 3}, {"Read IR (04)", 4},
        {"Write Coil (05)", 5}, {"Write HR (06)", 6}, {"Write Coils (0f)", 15}, {"Write HRs (10)", 16},
    };
    // The function code travels as item data and is read back with currentData, so neither the
    // label nor the position of an entry matters.
    for (const auto &f : functions)
        m_ui.functionSelector->addItem(QString::fromLatin1(f.text), f.code);
    m_ui.interpretationSelector = new QComboBox(this);
    // The index is compared directly with Int16, Int32 and Float, so the order here must match
    // those constants.
    m_ui.interpretationSelector->addItems({"int16", "int32", "float"});
    m_ui.byteOrderSelector = new QComboBox(this);
    fillByteOrders(m_ui.byteOrderSelector);
    m_ui.writeTimeout = spinBox(0, 10000, 3000, this);
    m_ui.readTimeout = spinBox(0, 10000, 3000, this);
    m_ui.repeatPeriod = spinBox(1, 1000, 1, this);
    m_ui.repeatCount = spinBox(1, 1000, 1, this);
    // 65536 would not fit the 16-bit address field.
    m_ui.startAddress = spinBox(0, 65535, 0, this);
    m_ui.deviceAddress = spinBox(0, 255, 1, this);
    m_ui.quantity = spinBox(0, 255, 1, this);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_ui.functionSelector);
    row2->addWidget(new QLabel(tr("Device:"), this));
    row2->addWidget(m_ui.deviceAddress);
    row2->addWidget(new QLabel(tr("Tag:"), this));
    row2->addWidget(m_ui.startAddress);
    row2->addWidget(new QLabel(tr("Count:"), this));
    row2->addWidget(m_ui.quantity);
    row2->addWidget(new QLabel(tr("Interpret:"), this));
    row2->addWidget(m_ui.interpretationSelector);
    row2->addWidget(new QLabel(tr("ByteOrderStream:"), this));
    row2->addWidget(m_ui.byteOrderSelector);
    row2->addWidget(new QLabel(tr("WR t/o:"), this));
    row2->addWidget(m_ui.writeTimeout);
    row2->addWidget(new QLabel(tr("RD t/o:"), this));
    row2->addWidget(m_ui.readTimeout);
    row2->addStretch();
    top->addLayout(row2);

    m_ui.commandModel = new QStandardItemModel(this);
    m_ui.answerModel = new QStandardItemModel(this);
    m_commandTable = new QTableView(this);
    m_commandTable->setModel(m_ui.commandModel);
    top->addWidget(m_commandTable);

    m_ui.commandEdit = new QLineEdit(this);
    auto *makeButton = new QPushButton(tr("Make Command"), this);
    auto *sendButton = new QPushButton(tr("Send Command"), this);
    m_ui.autoSend = new QCheckBox(tr("Auto send"), this);
    m_ui.autoSend->setChecked(true);
    auto *row4 = new QHBoxLayout;
    row4->addWidget(new QLabel(tr("Modbus command:"), this));
    row4->addWidget(m_ui.commandEdit);
    row4->addWidget(makeButton);
    row4->addWidget(sendButton);
    row4->addWidget(m_ui.autoSend);
    row4->addWidget(new QLabel(tr("Repeat, times:"), this));
    row4->addWidget(m_ui.repeatCount);
    row4->addWidget(new QLabel(tr(" every ms:"), this));
    row4->addWidget(m_ui.repeatPeriod);
    row4->addStretch();
    top->addLayout(row4);

    // Stays editable, so a reply typed or pasted here can be parsed without a connection.
    m_ui.answerEdit = new QLineEdit(this);
    auto *parseButton = new QPushButton(tr("Parse Reply"), this);
    auto *row5 = new QHBoxLayout;
    row5->addWidget(m_ui.answerEdit);
    row5->addWidget(parseButton);
    row5->addStretch();
    top->addLayout(row5);

    m_answerTable = new QTableView(this);
    m_answerTable->verticalHeader()->hide();
    m_answerTable->setModel(m_ui.answerModel);
    top->addWidget(m_answerTable);

    m_ui.logView = new QTextEdit(this);
    top->addWidget(m_ui.logView);

    connect(clearButton, &QPushButton::clicked, m_ui.logView, &QTextEdit::clear);
    connect(saveButton, &QPushButton::clicked, this, &ModbusEmulatorWidget::saveText);
    connect(makeButton, &QPushButton::clicked, this, &ModbusEmulatorWidget::makeCommand);
    connect(sendButton, &QPushButton::clicked, this, &ModbusEmulatorWidget::sendCommand);
    connect(parseButton, &QPushButton::clicked, this, &ModbusEmulatorWidget::parseReply);
}

void ModbusEmulatorWidget::setDeviceList(const QList<QPair<QString, QString>> &devices)
{
    // Clearing a filled list selects index -1, which empties the address and the RTU switch
    // through deviceListSelected; the first item added then becomes current and fills them again.
    m_ui.deviceSelector->clear();
    for (const auto &device : devices)
        m_ui.deviceSelector->addItem(device.first, device.second);
}

// The number stored with each entry is a sum: 1 for high byte first, 2 for high word first, 4 for
// the DWB entries. High word, high byte, DWB is thus 1 + 2 + 4 = 7, the same value as kWireOrder.
// The numbers do not follow the list positions, so they must be read through currentData.
void ModbusEmulatorWidget::fillByteOrders(QComboBox *box)
{
    const struct { const char *text; int order; } orders[] = {
        {"Сначала младшее слово, старший байт, DWL", 1},
        {"Сначала старшее слово, старший байт, DWL", 3},
        {"Сначала младшее слово, младший байт, DWL", 0},
        {"Сначала старшее слово, младший байт, DWL", 2},
        {"Сначала младшее слово, старший байт, DWB", 5},
        {"Сначала старшее слово, старший байт, DWB", 7},
        {"Сначала младшее слово, младший байт, DWB", 4},
        {"Сначала старшее слово, младший байт, DWB", 6},
    };
    for (const auto &o : orders)
        box->addItem(QString::fromUtf8(o.text), o.order);
}

// Returns true once an attempt has started, not once it has succeeded; that is reported by
// connectionEstablished or checkConnection. The text must split into exactly host and port, so an
// IPv6 literal with its extra colons is refused, and a refused text leaves an existing socket
// untouched.
bool ModbusEmulatorWidget::connectToDevice()
{
    const QStringList parts = m_ui.addressEdit->text().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    // Keeps at most one socket alive.
    dropSocket();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &ModbusEmulatorWidget::connectionEstablished);
    m_socket->connectToHost(parts[0], quint16(parts[1].toUInt()), QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    QTimer::singleShot(kConnectCheckMs, this, &ModbusEmulatorWidget::checkConnection);
    return true;
}

void ModbusEmulatorWidget::dropSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // Cleared before the abort, so a slot that runs because of it already finds no connection. The
    // delete is immediate, which turns the QPointer in sendCommand null, but it also means this
    // must not be called from a slot of the socket's own signals.
    m_socket = nullptr;
    socket->abort();
    delete socket;
}

void ModbusEmulatorWidget::connectChanged(bool state)
{
    if (state)
        connectToDevice();
    else
        dropSocket();
}

// Item data has the form address, "#", RTU flag: "host:502#1" gives the address "host:502" with
// RTU on. Without the flag, or with 0, RTU goes off. Index -1 yields an empty address.
void ModbusEmulatorWidget::deviceListSelected(int index)
{
    const QStringList parts =
        m_ui.deviceSelector->itemData(index, Qt::UserRole).toString().split(QLatin1Char('#'));
    m_ui.addressEdit->setText(parts.value(0));
    m_ui.rtuSwitch->setChecked(parts.size() > 1 && parts[1].toInt() > 0);
}

void ModbusEmulatorWidget::connectionEstablished()
{
    m_ui.connectSwitch->connectionState(true);
}

void ModbusEmulatorWidget::connectionFailed()
{
    m_ui.connectSwitch->connectionState(false);
    // Sending stops as well, because sendCommand does nothing without a socket. The box stays
    // checked and has to be toggled twice for another attempt.
    dropSocket();
}

void ModbusEmulatorWidget::checkConnection()
{
    // The socket is null if the user switched off in the meantime, and then there is nothing to
    // report.
    if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
        connectionFailed();
}

void ModbusEmulatorWidget::saveText()
{
    saveTextToChosenFile(this, tr("Save to File"), QStringLiteral("log.txt"), tr("Log file text (*.txt)"),
                         m_ui.logView->toPlainText());
}

void ModbusEmulatorWidget::resetColumns(QStandardItemModel *model)
{
    // QStandardItemModel::clear drops the columns and headers along with the rows, so both are set
    // up again.
    model->clear();
    model->setColumnCount(2);
    model->setHorizontalHeaderLabels({tr("Address"), tr("Data")});
}

// Rebuilds the table of values to write, one row per value and all zero, so values entered before
// are lost. Read functions carry no values and leave the table empty.
void ModbusEmulatorWidget::updateMakeView()
{
    QStandardItemModel *model = m_ui.commandModel;
    resetColumns(model);
    const int code = m_ui.functionSelector->currentData().toInt();
    if (isReadFunction(code))
        return;
    const int start = m_ui.startAddress->value();
    const int quantity = m_ui.quantity->value();
    const int interpretation = m_ui.interpretationSelector->currentIndex();
    const bool wide = !isBitFunction(code) && interpretation != Int16;
    // A 32-bit value takes two registers. Start 100 with quantity 4 gives rows 100 and 102; with
    // quantity 5 there are still two rows, and register 104 has none.
    const int rows = wide ? quantity / 2 : quantity;
    for (int k = 0; k < rows; ++k) {
        auto *address = new QStandardItem(QString::number(start + (wide ? 2 * k : k)));
        auto *value = new QStandardItem;
        // The default delegate chooses the cell editor by the value's type, so 0.0 lets the user
        // enter fractions while 0 allows whole numbers only.
        if (!isBitFunction(code) && interpretation == Float)
            value->setData(0.0, Qt::EditRole);
        else
            value->setData(0, Qt::EditRole);
        model->appendRow({address, value});
    }
}

// Works from its argument alone, without the controls. Header fields are always written in
// kWireOrder, while register values follow the byte order chosen in the request. An empty result
// means the frame could not be written.
QByteArray ModbusEmulatorWidget::buildRequest(const Request &request)
{
    const int code = request.functionCode;
    ModbusFrame frame(std::uint8_t(code), request.rtu ? ModbusFrame::Rtu : ModbusFrame::Tcp,
                      ModbusFrame::Request);
    frame.setUnitId(std::uint8_t(request.unitId));
    frame.setRegisterAddress(std::uint16_t(request.startAddress));
    // Sizes the data of 0F and 10 to the quantity, all zero.
    frame.setQuantity(std::uint16_t(request.quantity));
    frame.setTransactionId(0);

    if (code == 5) {
        // The standard coil states; any other value is refused by real slaves.
        const bool on = !request.values.isEmpty() && isTrue(request.values.first());
        frame.data = {char(on ? 0xFF : 0x00), 0};
    } else if (code == 15) {
        // Coil k goes into byte k / 8 at bit k % 8, lowest bit first: coil 10 sets mask 4 in byte
        // 1. Coils without a value stay 0, and the size check keeps the loop inside the data.
        for (int k = 0; k < request.quantity && k / 8 < int(frame.data.size()); ++k) {
            if (k < request.values.size() && isTrue(request.values[k]))
                frame.data[std::size_t(k / 8)] |= char(1 << (k % 8));
        }
    } else if (code == 6 || code == 16) {
        // Values get their own stream because their byte order may differ from that of the frame
        // around them.
        std::vector<char> values;
        MemoryStream memory(&values);
        BinaryStream stream(&memory, request.byteOrder);
        for (const QVariant &value : request.values) {
            // The cast keeps the low 16 bits, so an unsigned entry works too: 40000 becomes
            // -25536, which has the same bit pattern 9C40.
            if (request.interpretation == Int16)
                stream.writeInt16(short(value.toInt()));
            else if (request.interpretation == Int32)
                stream.writeInt32(value.toInt());
            else
                stream.writeFloat(value.toFloat());
        }
        // Copies only what fits, so surplus values are dropped and registers without a value stay
        // zero. Function 16 with quantity 5 and two floats fills 8 of the 10 bytes.
        const std::size_t n = std::min(values.size(), frame.data.size());
        std::copy(values.begin(), values.begin() + std::ptrdiff_t(n), frame.data.begin());
    }

    std::vector<char> out;
    MemoryStream memory(&out);
    BinaryStream stream(&memory, kWireOrder);
    // The empty array becomes an empty command text, which sendCommand ignores.
    if (frame.writeToByteStream(stream) != 0)
        return QByteArray();
    return QByteArray(out.data(), int(out.size()));
}

// Decodes the reply bytes into pairs of address and value. A reply carries no start address, and
// its byte count cannot tell the exact number of bits, so start and quantity come from the caller.
QList<ModbusEmulatorWidget::Row> ModbusEmulatorWidget::decodeReply(const Reply &reply,
                                                                   const QByteArray &answer)
{
    const int code = reply.functionCode;
    ModbusFrame frame(std::uint8_t(code), reply.rtu ? ModbusFrame::Rtu : ModbusFrame::Tcp,
                      ModbusFrame::Reply);
    std::vector<char> bytes(answer.begin(), answer.end());
    {
        MemoryStream memory(bytes.data(), bytes.data() + bytes.size());
        BinaryStream stream(&memory, kWireOrder);
        frame.readFromByteStream(stream);
    }

    const int quantity = reply.quantity;
    const bool bits = isBitFunction(code);
    frame.quantity = std::uint16_t(quantity);
    // Fits the data to the requested quantity: 10 bits need 2 bytes, 3 registers need 6. A shorter
    // reply is padded with zeros and a longer one cut, so the loops below have enough data to
    // read.
    if (frame.hasByteCount)
        frame.data.resize(bits ? (std::size_t(quantity) + 7) / 8 : 2 * std::size_t(quantity));

    QList<Row> rows;
    const int start = reply.startAddress;
    if (bits) {
        for (int k = 0; k < quantity; ++k) {
            const std::size_t byte = std::size_t(k / 8);
            // Same packing as in buildRequest; bits past the end of the data read as false.
            const bool bit = byte < frame.data.size() && (frame.data[byte] >> (k % 8)) & 1;
            rows.append({QString::number(start + k), bit});
        }
        return rows;
    }

    std::vector<char> &data = frame.data;
    MemoryStream memory(data.data(), data.data() + data.size());
    // Must be the byte order the device uses for values; the frame itself was read in kWireOrder.
    BinaryStream stream(&memory, reply.byteOrder);
    if (reply.interpretation == Int16) {
        for (int k = 0; k < quantity; ++k)
            rows.append({QString::number(start + k), int(stream.readInt16())});
        return rows;
    }
    // Two registers per value: start 10 with quantity 5 gives rows 10 and 12, and register 14 is
    // not shown.
    for (int k = 0; k < quantity / 2; ++k) {
        const QString address = QString::number(start + 2 * k);
        if (reply.interpretation == Int32) {
            int value = 0;
            stream.readInt32(value);
            rows.append({address, value});
        } else {
            float value = 0;
            stream.readFloat(value);
            rows.append({address, double(value)});
        }
    }
    return rows;
}

QString ModbusEmulatorWidget::toHexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Reverses toHexText. QByteArray::fromHex skips characters that are not hex digits instead of
// failing, so a typing error changes the bytes without any message.
QByteArray ModbusEmulatorWidget::fromHexText(const QString &text)
{
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    return QByteArray::fromHex(compact.toLatin1());
}

void ModbusEmulatorWidget::makeCommand()
{
    Request request;
    request.functionCode = m_ui.functionSelector->currentData().toInt();
    request.rtu = m_ui.rtuSwitch->isChecked();
    request.unitId = m_ui.deviceAddress->value();
    request.startAddress = m_ui.startAddress->value();
    request.quantity = m_ui.quantity->value();
    request.interpretation = m_ui.interpretationSelector->currentIndex();
    request.byteOrder = m_ui.byteOrderSelector->currentData().toInt();
    // Row order is the value order: row k becomes coil k, or the k-th value, after the start
    // address.
    for (int row = 0; row < m_ui.commandModel->rowCount(); ++row)
        request.values.append(m_ui.commandModel->index(row, 1).data(Qt::EditRole));
    // Replaces the command text, including changes made to it by hand.
    m_ui.commandEdit->setText(toHexText(buildRequest(request)));
    if (m_ui.autoSend->isChecked())
        sendCommand();
}

void ModbusEmulatorWidget::appendLog(const char *direction, const QString &text)
{
    QString line;
    if (m_ui.timeSwitch->isChecked())
        line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz "));
    line += QLatin1String(direction) + text + QStringLiteral("\r\n");
    // insertPlainText writes at the cursor, which the user may have placed in the middle of the
    // log.
    m_ui.logView->moveCursor(QTextCursor::End);
    m_ui.logView->insertPlainText(line);
    m_ui.logView->ensureCursorVisible();
}

// Sends the command text as it stands, so edits by hand are honoured, once per repeat. It runs on
// the GUI thread and blocks it for up to both timeouts in each round. Any failed round ends the
// whole run without parsing.
void ModbusEmulatorWidget::sendCommand()
{
    const QString command = m_ui.commandEdit->text().trimmed();
    if (!m_socket || command.isEmpty())
        return;
    const QByteArray bytes = fromHexText(command);
    const int count = m_ui.repeatCount->value();
    for (int i = 0; i < count; ++i) {
        // Lets repaints and timers run between rounds. User input is held back, so a click cannot
        // start a second send inside this loop.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The events may have switched the connection off.
        QPointer<QTcpSocket> socket = m_socket;
        if (!socket)
            return;
        appendLog("TX: ", command);
        socket->write(bytes);
        socket->waitForBytesWritten(m_ui.writeTimeout->value());
        // The reply may already have arrived during the write wait, and waitForReadyRead would
        // then wait for further data and time out. The pointer is tested again because the socket
        // may be deleted while waiting.
        if (!socket || (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(m_ui.readTimeout->value())))
            return;
        if (!socket)
            return;
        const QString answer = toHexText(socket->readAll());
        m_ui.answerEdit->setText(answer);
        appendLog("RX: ", answer);
        QThread::msleep(unsigned(m_ui.repeatPeriod->value()));
    }
    // Only the answer of the last round is still in the field, so a run of 3 logs three replies
    // but fills the table once.
    parseReply();
}

void ModbusEmulatorWidget::parseReply()
{
    const QString text = m_ui.answerEdit->text().trimmed();
    // An empty field leaves the previous table as it is.
    if (text.isEmpty())
        return;
    Reply reply;
    reply.functionCode = m_ui.functionSelector->currentData().toInt();
    reply.rtu = m_ui.rtuSwitch->isChecked();
    reply.startAddress = m_ui.startAddress->value();
    reply.quantity = m_ui.quantity->value();
    reply.interpretation = m_ui.interpretationSelector->currentIndex();
    reply.byteOrder = m_ui.byteOrderSelector->currentData().toInt();

    QStandardItemModel *model = m_ui.answerModel;
    resetColumns(model);
    // The typed value goes into the cell, so the table shows bits, integers and floats each in
    // their own form.
    for (const Row &row : decodeReply(reply, fromHexText(text))) {
        auto *value = new QStandardItem;
        value->setData(row.second, Qt::EditRole);
        model->appendRow({new QStandardItem(row.first), value});
    }
}
