/*
 * Builds the window of the Modbus slave emulator and connects its controls to a ModbusServer. Each
 * device added gets a register table, which is shared with the server, and a tag model on top of
 * that table. The device list and m_entries run in parallel: a row number in one is the index in
 * the other, and selection, deletion and logging depend on it. A timer can change the values of
 * all devices periodically. Log messages come from the server's handler threads and are shown for
 * the selected device only.
 */
#include "ModbusServerWidget.h"

#include "CustomTableView.h"
#include "ModbusEmulatorWidget.h"
#include "ModbusRegisterModel.h"
#include "ModbusServer.h"
#include "ModbusTagsModel.h"
#include "ValueEditDelegate.h"

#include <views/UserPrompts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

QSpinBox *spinBox(int minimum, int maximum, int value, QWidget *parent, const char *name)
{
    auto *box = new QSpinBox(parent);
    // The range must be set before the value: a new spin box ends at 99 and would cut 502 down to
    // that.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setObjectName(QLatin1String(name));
    return box;
}

QPushButton *button(const QString &text, QWidget *parent, const char *name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

void setUpView(QTableView *view)
{
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    // Typing any key on a cell also starts editing, besides a double click and the edit key.
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed);
}

// Each byte becomes a blank and two digits, so 01 03 follows the "RX:" prefix with a gap already
// in place. The cast keeps bytes from 0x80 up from turning into negative numbers.
QString hexPairs(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes)
        text += QStringLiteral(" %1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
    return text;
}

} // namespace

// The controls are created first, then arranged and finally connected. Values set during creation,
// such as the initial byte order, therefore reach no slot of this widget.
ModbusServerWidget::ModbusServerWidget(QWidget *parent)
    : QWidget(parent)
    , m_server(new ModbusServer(this))
{
    m_serverPort = spinBox(0, 65535, 502, this, "serverPort");
    m_rtu = new QCheckBox(tr("Use RTU emulation"), this);
    m_rtu->setObjectName(QStringLiteral("rtu"));
    m_portList = new QComboBox(this);
    m_portList->setObjectName(QStringLiteral("portList"));
    m_devicePort = spinBox(0, 65535, 502, this, "devicePort");
    // This is the highest address, not a count: addClient() makes one row more than this value.
    m_maxAddress = spinBox(1, 65535, 65535, this, "maxAddress");
    m_deviceAddress = spinBox(1, 255, 1, this, "deviceAddress");
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_deviceList = new QListWidget(this);
    m_deviceList->setObjectName(QStringLiteral("deviceList"));
    m_deviceList->setFixedWidth(150);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_typeSelector = new QComboBox(this);
    m_typeSelector->setObjectName(QStringLiteral("typeSelector"));
    m_typeSelector->addItems({tr("int"), tr("uint"), tr("float")});
    m_byteOrderSelector = new QComboBox(this);
    m_byteOrderSelector->setObjectName(QStringLiteral("byteOrderSelector"));
    ModbusEmulatorWidget::fillByteOrders(m_byteOrderSelector);
    // The delegate lays registers out low byte first: order 0 shows them as they are.
    m_byteOrderSelector->setCurrentIndex(qMax(0, m_byteOrderSelector->findData(0)));
    m_displaySelector = new QComboBox(this);
    m_displaySelector->setObjectName(QStringLiteral("displaySelector"));
    m_displaySelector->addItems({tr("Decimal"), tr("Hex"), tr("Binary")});
    m_tagView = new CustomTableView(this);
    m_tagView->setObjectName(QStringLiteral("tagView"));
    m_registerView = new QTableView(this);
    m_registerView->setObjectName(QStringLiteral("registerView"));
    m_logView = new QTextEdit(this);
    m_logView->setObjectName(QStringLiteral("logView"));
    m_logging = new QCheckBox(tr("Logging enabled"), this);
    m_logging->setObjectName(QStringLiteral("logging"));
    m_logging->setChecked(true);
    m_period = spinBox(100, 30000, 500, this, "period");
    m_extra = new QWidget(this);
    m_extra->setObjectName(QStringLiteral("extraSettings"));
    // The port and device controls stay hidden until the "Extra settings" box is ticked.
    m_extra->hide();

    setUpView(m_tagView);
    setUpView(m_registerView);
    // Column 5 of the tag table is drawn and edited according to the three selectors, so they must
    // exist by now. The view does not take ownership of a column delegate; having the view as its
    // parent is what gets it deleted.
    m_tagView->setItemDelegateForColumn(
        5, new ValueEditDelegate(m_tagView, m_typeSelector, m_byteOrderSelector, m_displaySelector));

    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    auto *generateButton = button(tr("Generate from config"), this, "generateButton");
    auto *disabled = new QRadioButton(tr("Disabled"), this);
    disabled->setObjectName(QStringLiteral("generationDisabled"));
    disabled->setChecked(true);
    auto *random = new QRadioButton(tr("Random"), this);
    random->setObjectName(QStringLiteral("generationRandom"));
    auto *increment = new QRadioButton(tr("Increment"), this);
    increment->setObjectName(QStringLiteral("generationIncrement"));
    auto *extraBox = new QCheckBox(tr("Extra settings"), this);
    extraBox->setObjectName(QStringLiteral("extraBox"));
    top->addWidget(generateButton);
    top->addWidget(new QLabel(tr("Generation:"), this));
    top->addWidget(disabled);
    top->addWidget(random);
    top->addWidget(increment);
    top->addWidget(new QLabel(tr("Increment:"), this));
    top->addWidget(m_period);
    top->addWidget(extraBox);
    top->addStretch();
    layout->addLayout(top);

    // The margins are removed so that the hidden block lines up with the rows around it when it is
    // shown.
    auto *extraLayout = new QVBoxLayout(m_extra);
    extraLayout->setContentsMargins(0, 0, 0, 0);
    auto *servers = new QHBoxLayout;
    auto *listen = button(tr("Listen"), m_extra, "listenButton");
    auto *stop = button(tr("Stop"), m_extra, "stopButton");
    auto *stopAll = button(tr("Stop all"), m_extra, "stopAllButton");
    servers->addWidget(new QLabel(tr("Interfaces setup:"), m_extra));
    servers->addWidget(new QLabel(tr("Port:"), m_extra));
    servers->addWidget(m_serverPort);
    servers->addWidget(m_rtu);
    servers->addWidget(listen);
    servers->addWidget(m_portList);
    servers->addWidget(stop);
    servers->addWidget(stopAll);
    servers->addStretch();
    extraLayout->addLayout(servers);
    auto *clients = new QHBoxLayout;
    auto *add = button(tr("Add"), m_extra, "addButton");
    auto *remove = button(tr("Delete"), m_extra, "deleteButton");
    auto *removeAll = button(tr("Delete all"), m_extra, "deleteAllButton");
    clients->addWidget(new QLabel(tr("Client setup:"), m_extra));
    clients->addWidget(new QLabel(tr("Port:"), m_extra));
    clients->addWidget(m_devicePort);
    clients->addWidget(new QLabel(tr("Device address:"), m_extra));
    clients->addWidget(m_deviceAddress);
    clients->addWidget(new QLabel(tr("maximum PDU address:"), m_extra));
    clients->addWidget(m_maxAddress);
    clients->addWidget(new QLabel(tr("Title:"), m_extra));
    clients->addWidget(m_title);
    clients->addWidget(add);
    clients->addWidget(remove);
    clients->addWidget(removeAll);
    clients->addStretch();
    extraLayout->addLayout(clients);
    layout->addWidget(m_extra);

    auto *middle = new QHBoxLayout;
    middle->addWidget(m_deviceList);
    middle->addWidget(m_tabs);
    middle->addStretch();
    layout->addLayout(middle);
    layout->addSpacing(15);

    auto *tagsPage = new QWidget(m_tabs);
    auto *tagsLayout = new QVBoxLayout(tagsPage);
    auto *tagsRow = new QHBoxLayout;
    auto *addTag = button(tr("Add tag"), tagsPage, "addTagButton");
    auto *removeTag = button(tr("Remove tag"), tagsPage, "removeTagButton");
    tagsRow->addWidget(m_typeSelector);
    tagsRow->addWidget(m_byteOrderSelector);
    tagsRow->addWidget(m_displaySelector);
    tagsRow->addWidget(addTag);
    tagsRow->addWidget(removeTag);
    tagsRow->addStretch();
    tagsLayout->addLayout(tagsRow);
    tagsLayout->addWidget(m_tagView);
    m_tabs->addTab(tagsPage, tr("Tags"));

    auto *registersPage = new QWidget(m_tabs);
    auto *registersLayout = new QVBoxLayout(registersPage);
    registersLayout->addWidget(m_registerView);
    m_tabs->addTab(registersPage, tr("Registers"));

    auto *logsPage = new QWidget(m_tabs);
    auto *logsLayout = new QVBoxLayout(logsPage);
    auto *logsRow = new QHBoxLayout;
    auto *clear = button(tr("Clear logs"), logsPage, "clearLogsButton");
    logsRow->addWidget(clear);
    logsRow->addWidget(m_logging);
    logsRow->addStretch();
    logsLayout->addLayout(logsRow);
    logsLayout->addWidget(m_logView);
    m_tabs->addTab(logsPage, tr("Logs"));

    connect(listen, &QPushButton::clicked, this, &ModbusServerWidget::addServer);
    // The lambda drops the checked flag that clicked() carries. The same holds for adding and
    // deleting a device below, where the default arguments make the method read the controls.
    connect(stop, &QPushButton::clicked, this, [this] { deleteServer(); });
    connect(stopAll, &QPushButton::clicked, this, &ModbusServerWidget::deleteServers);
    connect(add, &QPushButton::clicked, this, [this] { addClient(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteClient(); });
    connect(removeAll, &QPushButton::clicked, this, &ModbusServerWidget::deleteClients);
    // The signal is emitted on a handler thread. Queuing moves the call to the GUI thread, where
    // the text view may be touched.
    connect(m_server, &ModbusServer::modbusLogMessage, this, &ModbusServerWidget::modbusLogMessage,
            Qt::QueuedConnection);
    connect(m_deviceList, &QListWidget::currentRowChanged, this, &ModbusServerWidget::clientSelected);
    // All three selectors affect only how values are shown, so one slot that repaints the column
    // serves them all.
    for (QComboBox *selector : {m_typeSelector, m_byteOrderSelector, m_displaySelector})
        connect(selector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &ModbusServerWidget::displayChanged);
    connect(addTag, &QPushButton::clicked, this, &ModbusServerWidget::addClientTag);
    connect(removeTag, &QPushButton::clicked, this, &ModbusServerWidget::removeClientTag);
    // clicked() is used rather than toggled(), so a switch from one mode to another calls just the
    // slot of the button pressed and not also that of the button released.
    connect(disabled, &QRadioButton::clicked, this, &ModbusServerWidget::stopGenerate);
    connect(random, &QRadioButton::clicked, this, &ModbusServerWidget::startGenerateRandom);
    connect(increment, &QRadioButton::clicked, this, &ModbusServerWidget::startGenerateIncrement);
    connect(generateButton, &QPushButton::clicked, this, &ModbusServerWidget::generate);
    connect(extraBox, &QCheckBox::toggled, m_extra, &QWidget::setVisible);
    connect(clear, &QPushButton::clicked, this, &ModbusServerWidget::clearLogs);
}

// The child widgets are deleted by the base class, after the members of this class are gone.
// Without the detaching, the views would still be attached while m_entries releases its models.
ModbusServerWidget::~ModbusServerWidget()
{
    // Views first, then the tables they show.
    m_tagView->setModel(nullptr);
    m_registerView->setModel(nullptr);
}

void ModbusServerWidget::addServer()
{
    const QString text = QString::number(m_serverPort->value());
    // The port list doubles as the record of started ports, so a port already in it is not started
    // again, even if the RTU box has changed. It has to be stopped first.
    if (m_portList->findText(text) >= 0)
        return;
    m_server->startServer(static_cast<std::uint16_t>(m_serverPort->value()), m_rtu->isChecked(), m_listenAddress);
    m_portList->addItem(text);
}

void ModbusServerWidget::deleteServer()
{
    // An empty list has the current index -1, in which case there is nothing to stop.
    const int current = m_portList->currentIndex();
    if (current < 0)
        return;
    // The port number is read back from the item's text, so the entries must remain plain decimal
    // numbers.
    m_server->stopServer(static_cast<std::uint16_t>(m_portList->itemText(current).toUInt()));
    m_portList->removeItem(current);
}

void ModbusServerWidget::deleteServers()
{
    m_server->stopServers();
    m_portList->clear();
}

// A port or address of -1 means "take it from the controls". An empty name falls back to the title
// field and then to a generated label.
void ModbusServerWidget::addClient(int clientPort, int deviceAddress, const QString &name)
{
    if (deviceAddress == -1)
        deviceAddress = m_deviceAddress->value();
    if (clientPort == -1) {
        clientPort = m_devicePort->value();
        // Duplicates are looked for only when the port comes from the controls. A caller that
        // passes a port must itself avoid adding the same pair twice.
        for (const DeviceEntry &e : qAsConst(m_entries)) {
            if (e.port == clientPort && e.deviceAddress == deviceAddress) {
                UserPrompts::warning(this, tr("ERROR"), tr("Already exists in list"));
                return;
            }
        }
    }
    DeviceEntry entry;
    entry.registers = std::make_shared<ModbusRegisterModel>();
    // Without this relay, edits made through the model would not reach the views as dataChanged.
    entry.registers->relayDelayedChanges();
    // Addresses start at 0, so a maximum of 65535 needs 65536 rows.
    entry.registers->resetRows(m_maxAddress->value() + 1);
    // The tag model works on the same register table that the server answers from, not on a copy.
    entry.tags = std::make_shared<ModbusTagsModel>(entry.registers);
    entry.port = clientPort;
    entry.deviceAddress = deviceAddress;
    // The entry is stored before its list line is added, so a slot that reacts to the new line
    // already finds it.
    m_entries.append(entry);
    m_server->setDeviceModel(entry.registers, static_cast<std::uint16_t>(clientPort), deviceAddress);

    QString line = name;
    if (line.isEmpty())
        line = m_title->text().trimmed();
    // Port 502 with address 1 is listed as "*:502, #1".
    if (line.isEmpty())
        line = QStringLiteral("*:%1, #%2").arg(clientPort).arg(deviceAddress);
    m_deviceList->addItem(line);
}

void ModbusServerWidget::deleteClient(int index)
{
    // An index of -1 stands for the selected row. If nothing is selected, the current row is -1 as
    // well and the method returns.
    if (index == -1)
        index = m_deviceList->currentRow();
    if (index < 0)
        return;
    if (index < m_entries.size())
        m_entries.removeAt(index);
    // takeItem() hands the item over to the caller, who must delete it. For a row that does not
    // exist it returns null, and deleting null does nothing.
    delete m_deviceList->takeItem(index);
}

void ModbusServerWidget::deleteClients()
{
    // Working from the end leaves the indexes of the remaining devices unchanged.
    while (!m_entries.isEmpty())
        deleteClient(m_entries.size() - 1);
}

void ModbusServerWidget::clientSelected(int index)
{
    // An emptied list reports row -1, which has no entry; the views are then left as they are.
    if (index < 0 || index >= m_entries.size())
        return;
    m_tagView->setModel(m_entries.at(index).tags.get());
    m_registerView->setModel(m_entries.at(index).registers.get());
}

// A changed selector alters no data, so no model would announce anything. The view is told
// directly that column 5 changed, which makes the delegate draw it again.
void ModbusServerWidget::displayChanged()
{
    QAbstractItemModel *model = m_tagView->model();
    // Without rows, the last row would be -1 and there would be no valid index to pass.
    if (!model || model->rowCount() == 0)
        return;
    // dataChanged() is a protected slot of the view, so it is called by name through the
    // meta-object.
    QMetaObject::invokeMethod(m_tagView, "dataChanged", Q_ARG(QModelIndex, model->index(0, 5)),
                              Q_ARG(QModelIndex, model->index(model->rowCount() - 1, 5)),
                              Q_ARG(QVector<int>, QVector<int>()));
}

void ModbusServerWidget::addClientTag()
{
    // The view has no model until a device has been selected, and the button then does nothing.
    if (QAbstractItemModel *model = m_tagView->model())
        model->insertRow(m_tagView->currentIndex().row());
}

void ModbusServerWidget::removeClientTag()
{
    if (QAbstractItemModel *model = m_tagView->model())
        model->removeRow(m_tagView->currentIndex().row());
}

void ModbusServerWidget::startGeneration(bool random)
{
    // The old timer is stopped first, so that switching modes does not leave two running with only
    // one id remembered.
    stopGenerate();
    m_random = random;
    // The period is read here only; a new value in the box takes effect at the next start.
    m_generationTimer = startTimer(m_period->value(), Qt::CoarseTimer);
}

void ModbusServerWidget::startGenerateRandom()
{
    startGeneration(true);
}

void ModbusServerWidget::startGenerateIncrement()
{
    startGeneration(false);
}

void ModbusServerWidget::stopGenerate()
{
    if (m_generationTimer != 0)
        killTimer(m_generationTimer);
    // Zero marks "no timer". Qt gives running timers ids other than 0, and timerEvent() relies on
    // this too.
    m_generationTimer = 0;
}

void ModbusServerWidget::timerEvent(QTimerEvent *event)
{
    // Timers that do not belong to the generation are passed on to the base class.
    if (event->timerId() != m_generationTimer || m_generationTimer == 0) {
        QWidget::timerEvent(event);
        return;
    }
    // Every device advances, not just the selected one, so a master polling another device sees
    // its values change too.
    for (const DeviceEntry &e : qAsConst(m_entries))
        e.registers->generateValues(m_random);
}

void ModbusServerWidget::modbusLogMessage(int port, int deviceAddress, const QByteArray &rx, const QByteArray &tx)
{
    if (m_entries.isEmpty() || !m_logging->isChecked())
        return;
    const int row = m_deviceList->currentRow();
    // Without a selected device there is nothing to compare the message with, so it is dropped.
    if (row < 0 || row >= m_entries.size())
        return;
    const DeviceEntry &e = m_entries.at(row);
    // Messages of other devices are dropped, not kept: selecting a device later does not bring
    // back its earlier traffic.
    if (e.port != port || e.deviceAddress != deviceAddress)
        return;
    // insertPlainText() writes at the cursor, which the user may have moved by clicking into the
    // text, so it goes to the end first.
    m_logView->moveCursor(QTextCursor::End);
    m_logView->insertPlainText(QStringLiteral("RX:") + hexPairs(rx) + QStringLiteral("\r\n"));
    m_logView->insertPlainText(QStringLiteral("TX:") + hexPairs(tx) + QStringLiteral("\r\n"));
    // Scrolls the view down to the lines just added.
    m_logView->ensureCursorVisible();
}

void ModbusServerWidget::clearLogs()
{
    m_logView->clear();
}
