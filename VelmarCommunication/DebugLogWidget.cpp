/*
 * Shows the text a TCP socket delivers in a read-only view and sends short command lines back over
 * the same socket. Toggling the switch opens or aborts the connection, and the outcome comes back
 * later through socketConnected or socketError, which only recolour the switch. Incoming bytes
 * stay in the socket until the refresh tick moves them into the buffer, and the view is redrawn
 * from the buffer when new text came out. A second timer limits how long a connection attempt may
 * take.
 */
#include "DebugLogWidget.h"

#include "ConnectCheckBox.h"
#include "DebugLogBuffer.h"
#include "ExtQVariant.h"
#include "TextFileSave.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTimerEvent>
#include <QVBoxLayout>

DebugLogWidget::DebugLogWidget(QWidget *parent)
    : QWidget(parent)
    , m_buffer(new DebugLogBuffer(10000))
{
    m_ui.connectSwitch = new ConnectCheckBox(tr("Connect"), this);
    m_ui.contextSelector = new QComboBox(this);
    m_ui.levelSelector = new QComboBox(this);
    // The list index is sent as the level number, so the entries must stay in the order 0 to 7.
    m_ui.levelSelector->addItems({"EMERG (0)", "ALERT (1)", "CRIT (2)", "ERR (3)", "WARNING (4)",
                                  "NOTICE (5)", "INFO (6)", "DEBUG (7)"});
    m_ui.levelSelector->setCurrentIndex(7);
    m_ui.setButton = new QPushButton(tr("Set"), this);
    m_ui.initButton = new QPushButton(tr("Show init logs"), this);
    m_ui.clearButton = new QPushButton(tr("Clear"), this);
    m_ui.saveButton = new QPushButton(tr("Save"), this);
    m_ui.textView = new QPlainTextEdit(this);
    m_ui.textView->setReadOnly(true);

    auto *row = new QHBoxLayout;
    row->addWidget(m_ui.connectSwitch);
    row->addWidget(new QLabel(tr("Log level change:"), this));
    row->addWidget(m_ui.contextSelector);
    row->addWidget(new QLabel(QStringLiteral(" = "), this));
    row->addWidget(m_ui.levelSelector);
    row->addWidget(m_ui.setButton);
    row->addSpacing(20);
    row->addWidget(m_ui.initButton);
    row->addStretch();
    row->addWidget(m_ui.clearButton);
    row->addWidget(m_ui.saveButton);
    auto *top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(m_ui.textView);

    // Connected after the box's own handlers, so amber is already set when connectSocket starts
    // and a result reported at once is not painted over.
    connect(m_ui.connectSwitch, &QCheckBox::toggled, this, &DebugLogWidget::connectChanged);
    connect(m_ui.clearButton, &QPushButton::clicked, this, &DebugLogWidget::doclear);
    connect(m_ui.saveButton, &QPushButton::clicked, this, &DebugLogWidget::saveText);
    connect(m_ui.setButton, &QPushButton::clicked, this, &DebugLogWidget::setCommand);
    connect(m_ui.initButton, &QPushButton::clicked, this, &DebugLogWidget::initCommand);

    // Runs for the widget's whole life; ticks without an open socket do nothing.
    m_refreshTimer = startTimer(kRefreshMs, Qt::CoarseTimer);
}

DebugLogWidget::~DebugLogWidget()
{
    disconnectSockets();
    // The socket is a child of this widget, but Qt would delete it only after m_buffer is gone, so
    // it is detached and deleted while the members still exist.
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket;
        m_socket = nullptr;
    }
}

void DebugLogWidget::setDeviceParams(const ExtQVariant &source, QComboBox *hosts)
{
    // Only the pointer is kept, so the selector must stay alive for as long as a connect can
    // happen. A changed port takes effect at the next connect.
    m_hosts = hosts;
    m_port = source.value(QStringLiteral("port")).scalar.toInt();
    m_ui.contextSelector->clear();
    // The empty key marks the root context; setCommand tests for it.
    m_ui.contextSelector->addItem(tr("Root context"), QString());
    const ExtQVariant &ids = source.value(QStringLiteral("ids"));
    for (const QString &key : ids.writtenKeys())
        m_ui.contextSelector->addItem(ids.value(key).scalarText(), key);
}

bool DebugLogWidget::isOpen() const
{
    // A socket counts as open from connectToHost on, so this is already true while the connection
    // is still being set up.
    return m_socket && m_socket->isOpen();
}

bool DebugLogWidget::connectSocket()
{
    // Created once and reused by later connects, so the signals are hooked up a single time.
    if (!m_socket) {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &DebugLogWidget::readyToRead);
        connect(m_socket, &QTcpSocket::connected, this, &DebugLogWidget::socketConnected);
        connect(m_socket, &QAbstractSocket::errorOccurred, this,
                &DebugLogWidget::socketError);
    }
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_buffer->resetDecoder();
    const QString host = m_hosts ? m_hosts->currentText() : QString();
    m_socket->connectToHost(host, quint16(m_port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // Timers from startTimer repeat, and overwriting the id of a running one would leave it
    // ticking with no way to stop it.
    stopConnectTimer();
    m_connectTimer = startTimer(kConnectTimeoutMs, Qt::CoarseTimer);
    qDebug().noquote() << "DebugLogWidget::connectSocket()" << host << m_port;
    return true;
}

bool DebugLogWidget::disconnectSockets()
{
    qDebug() << "DebugLogWidget::disconnectSockets";
    if (m_socket && m_socket->isOpen())
        m_socket->abort();
    // The result is true whether or not a socket was open.
    return true;
}

void DebugLogWidget::stopConnectTimer()
{
    if (m_connectTimer < 0)
        return;
    killTimer(m_connectTimer);
    // With -1 no timer event matches, since real timer ids are positive.
    m_connectTimer = -1;
}

void DebugLogWidget::connectChanged(bool state)
{
    if (state)
        connectSocket();
    else
        disconnectSockets();
}

// Does not check the socket itself; callers must have tested isOpen first.
void DebugLogWidget::sendLine(const QByteArray &command)
{
    m_socket->write(command + "\r\n");
}

void DebugLogWidget::setCommand()
{
    if (!isOpen())
        return;
    const QString context = m_ui.contextSelector->currentData(Qt::UserRole).toString();
    const QString level = QString::number(m_ui.levelSelector->currentIndex());
    // Key "net" with level 4 gives "--log-net=4"; the root context gives just "4".
    const QString command =
        context.isEmpty() ? level : QStringLiteral("--log-") + context + QLatin1Char('=') + level;
    qDebug().noquote().nospace() << " << " << command;
    sendLine(command.toUtf8());
}

void DebugLogWidget::initCommand()
{
    if (!isOpen())
        return;
    sendLine("init");
}

void DebugLogWidget::readyToRead()
{
    // Collected by the refresh timer, at most one view update per tick.
}

void DebugLogWidget::updateText()
{
    // The whole text is replaced and the view jumps to its end, so each update moves a reader who
    // had scrolled up.
    m_ui.textView->setPlainText(m_buffer->text());
    QScrollBar *bar = m_ui.textView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void DebugLogWidget::doclear()
{
    // The buffer has to be emptied as well, or the next chunk would bring the old text back.
    m_buffer->clear();
    updateText();
}

void DebugLogWidget::socketConnected()
{
    m_ui.connectSwitch->setStyleSheet(QString::fromLatin1(ConnectCheckBox::connectedStyle()));
    // Otherwise the timeout would later abort a working connection.
    stopConnectTimer();
}

// Shared end of a socket error and of the connect timeout; a close by the device also arrives
// here, because Qt reports it as an error. The box stays checked, so a new attempt needs it
// switched off and on.
void DebugLogWidget::socketError()
{
    m_ui.connectSwitch->setStyleSheet(QString::fromLatin1(ConnectCheckBox::disconnectedStyle()));
    disconnectSockets();
    stopConnectTimer();
}

void DebugLogWidget::saveText()
{
    saveTextToChosenFile(this, tr("Save to File"), QStringLiteral("log.txt"), tr("Log file text (*.txt)"),
                         m_ui.textView->toPlainText());
}

void DebugLogWidget::timerEvent(QTimerEvent *event)
{
    // Checked first, because the timeout must act whatever state the socket is in.
    if (event->timerId() == m_connectTimer) {
        socketError();
        return;
    }
    if (event->timerId() != m_refreshTimer || !isOpen())
        return;
    // An empty read makes append return false, so idle ticks leave the view and its scroll
    // position alone.
    if (m_buffer->append(m_socket->readAll()))
        updateText();
}
