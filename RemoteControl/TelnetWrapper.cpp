#include "TelnetWrapper.h"

#include <ProcessFlags.h>
#include "TelnetReceive.h"

#include <QDebug>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTextCodec>
#include <QTextDecoder>
#include <QTimer>

#include <sys/socket.h>

namespace {

constexpr int ConnectTimeoutMs = 5000;

QByteArray subNegotiation(char option, const QByteArray& payload)
{
    QByteArray bytes("\xFF\xFA", 2);
    bytes += option;
    bytes += payload;
    bytes += QByteArray("\xFF\xF0", 2);
    return bytes;
}

QTimer* makeTimer(QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % early; a time-out must not end a run before its time.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

} // namespace

TelnetWrapper::TelnetWrapper(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QAbstractSocket::SocketError>();
    socket = new QTcpSocket(this);
    connectTimer = makeTimer(this);
    loginTimer = makeTimer(this);
    commandTimer = makeTimer(this);
    decoder.reset(newDecoder());
    qDebug() << " connect(_socket)!";
    connect(socket, &QTcpSocket::connected, this, &TelnetWrapper::socketConnected);
    connect(socket, &QTcpSocket::disconnected, this, &TelnetWrapper::socketConnectionClosed);
    connect(socket, &QTcpSocket::readyRead, this, &TelnetWrapper::socketReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this,
            &TelnetWrapper::socketError);
    connect(this, &TelnetWrapper::readyToCommands, this, &TelnetWrapper::nextCommand, Qt::DirectConnection);
    connect(connectTimer, &QTimer::timeout, this, &TelnetWrapper::connectTimedOut);
    connect(loginTimer, &QTimer::timeout, this, &TelnetWrapper::loginTimeout);
    connect(commandTimer, &QTimer::timeout, this, &TelnetWrapper::commandTimeout);
}

TelnetWrapper::~TelnetWrapper()
{
    clearCommands();
}

QTextDecoder* TelnetWrapper::newDecoder()
{
    // The controllers speak UTF-8; a character may come cut over two reads.
    return QTextCodec::codecForName("UTF-8")->makeDecoder();
}

QByteArray TelnetWrapper::displayName()
{
    return QHostInfo::localHostName().toLatin1() + ":0";
}

QByteArray TelnetWrapper::negotiationBytes(int step)
{
    switch (step) {
    case 0:
        // DO SGA, WILL TTYPE, WILL NAWS, WILL TSPEED, WILL LFLOW, WILL LINEMODE,
        // WILL NEW-ENVIRON, DO STATUS, WILL XDISPLOC
        return QByteArray("\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F\xFF\xFB\x20\xFF\xFB\x21"
                          "\xFF\xFB\x22\xFF\xFB\x27\xFF\xFD\x05\xFF\xFB\x23",
                          27);
    case 1: {
        const QByteArray display = displayName();
        QByteArray bytes = subNegotiation('\x1F', QByteArray("\x00\x7A\x00\x14", 4)); // 122 x 20
        bytes += subNegotiation('\x20', QByteArray("\x00", 1) + "38400,38400");
        bytes += subNegotiation('\x23', QByteArray("\x00", 1) + display);
        bytes += subNegotiation('\x27', QByteArray("\x00\x00", 2) + "DISPLAY" + '\x01' + display);
        bytes += subNegotiation('\x18', QByteArray("\x00", 1) + "xterm");
        return bytes;
    }
    case 2:
        return QByteArray("\xFF\xFC\x01", 3); // WONT ECHO
    case 3:
        return QByteArray("\xFF\xFD\x01", 3); // DO ECHO
    default:
        return QByteArray();
    }
}

void TelnetWrapper::connectSocket(const QString& host, int port)
{
    // A connection left from an earlier sequence is dropped: each sequence
    // logs in afresh with its own command list.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    connected = false;
    stopTimers();
    negotiationStep = 0;
    promptCount = -1;
    userSent = false;
    passwordSent = false;
    refusedOptions.clear();
    loginTail.clear();
    decoder.reset(newDecoder());
    buffer.clear();
    output.clear();
    prompt.clear();
    clearCommands();
    qDebug() << "_socket->connectToHost" << host << port;
    socket->connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    connectTimer->start(ConnectTimeoutMs);
}

void TelnetWrapper::setAccount(const QString& newUser, const QString& newPassword)
{
    user = newUser;
    password = newPassword;
}

void TelnetWrapper::appendCommand(TelnetCommand* command)
{
    commands.append(command);
}

void TelnetWrapper::stopTimers()
{
    connectTimer->stop();
    loginTimer->stop();
    commandTimer->stop();
}

void TelnetWrapper::clearCommands()
{
    qDeleteAll(commands);
    commands.clear();
}

void TelnetWrapper::socketConnected()
{
    qDebug() << "TelnetWrapper::socketConnected()";
    connectTimer->stop();
    // Urgent data (the Synch after an interrupt) stays in the stream, where the
    // data mark is skipped like any other command.
    const int on = 1;
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    connected = true;
    loginTimer->start(loginTimeoutMs);
    emit sockConnected();
}

void TelnetWrapper::socketConnectionClosed()
{
    connected = false;
    stopTimers();
    emit sockDisconnected();
    qDebug() << "CTelnetWrapper::socketConnectionClosed()";
}

void TelnetWrapper::socketReadyRead()
{
    receiveBytes(socket->readAll());
}

void TelnetWrapper::receiveBytes(const QByteArray& chunk)
{
    buffer += chunk;
    // Everything before the login name went out is dropped unread.
    if (userSent)
        parseBuffer();
    else
        buffer.clear();

    writeBytes(refuseUnknownOptions(chunk, refusedOptions), true);
    if (negotiationStep >= 0 && negotiationStep <= 3) {
        writeBytes(negotiationBytes(negotiationStep), true);
        ++negotiationStep;
    }
    // The account is only given before the first shell prompt: command output
    // that happens to contain the prompts must not get the password typed in.
    if (promptCount >= 0)
        return;
    // A prompt may come cut over two reads.
    loginTail = (loginTail + chunk).right(64);
    if (!userSent && loginTail.contains("login:")) {
        userSent = true;
        writeBytes(user.toUtf8() + QByteArray("\r\0", 2), true);
        ++negotiationStep;
    }
    if (!passwordSent && loginTail.contains("Password:")) {
        passwordSent = true;
        writeBytes(password.toUtf8() + QByteArray("\r\0", 2), false);
        ++negotiationStep;
        loginTimer->start(loginTimeoutMs);
    }
}

void TelnetWrapper::parseBuffer()
{
    const QByteArray bytes = buffer;
    buffer.clear();
    for (const QByteArray& piece : telnetTexts(bytes)) {
        const QString text = decoder->toUnicode(piece);
        if (text.isEmpty())
            continue;
        // Nothing before the first shell prompt is shown: a device may echo
        // the password there.
        const bool loggedIn = promptCount >= 0;
        output += text;
        if (loggedIn)
            emit telnetRaw(text, false);
        if (endsWithShellPrompt(output)) {
            if (!loggedIn)
                loginTimer->stop();
            commandTimer->stop();
            ++promptCount;
            emit readyToCommands();
        }
    }
}

void TelnetWrapper::socketError(QAbstractSocket::SocketError)
{
    connectTimer->stop();
    emit connError();
}

void TelnetWrapper::socketException(int)
{
    qDebug() << "socketException :: out-of-band data received, should handle that here!";
}

void TelnetWrapper::sendDataString(QString data)
{
    const QByteArray bytes = data.toUtf8();
    if (!connected || bytes.isEmpty())
        return;
    emit telnetRaw(data, true);
    socket->write(bytes);
}

void TelnetWrapper::sendDataBytearray(QByteArray data)
{
    writeBytes(data, true);
}

void TelnetWrapper::writeBytes(const QByteArray& data, bool logged)
{
    if (!connected || data.isEmpty())
        return;
    if (logged)
        qDebug() << "_socket->write(data);" << data;
    socket->write(data);
}

void TelnetWrapper::nextCommand()
{
    const int i = promptCount - 1;
    qDebug() << " TelnetWrapper::nextCommand()" << i << commands.size();
    if (i >= 0 && i < commands.size()) {
        TelnetCommand* entry = commands.at(i);
        const QString result = commandOutput(output, QString::fromUtf8(entry->data), prompt);
        if (!entry->silent)
            emit commandResult(i, result);
        if (entry->resultHandler)
            promptCount += entry->resultHandler(result);
        if (promptCount >= commands.size()) {
            emit finished(true);
            if (!entry->successText.isEmpty())
                emit message(tr("Command finished successfully:%1").arg(entry->successText));
        }
    }
    // A command that prints no line end leaves its text before the prompt:
    // keep the prompt known so far rather than taking that line for it.
    if (prompt.isEmpty() || !output.endsWith(prompt))
        prompt = lastLine(output);
    output.clear();

    const int j = promptCount;
    if (j < 0 || j >= commands.size())
        return;
    TelnetCommand* entry = commands.at(j);
    qDebug() << "executing" << entry->data;
    if (telnetLogsEnabled)
        emit Message(QStringLiteral("TELNET: ") + QString::fromLatin1(entry->data), QString(), 7);
    commandTimer->start(commandTimeoutMs);
    if (entry->waitOnly)
        return;
    writeBytes(entry->data, true);
    if (entry->closeAfterSend) {
        commandTimer->stop();
        socket->disconnectFromHost();
        emit finished(true);
    }
}

void TelnetWrapper::stopCommand()
{
    if (connected)
        socket->write(QByteArray("\x03", 1));
}

void TelnetWrapper::abort()
{
    stopTimers();
    socket->disconnectFromHost();
    emit finished(true);
}

void TelnetWrapper::connectTimedOut()
{
    socket->abort();
    emit finished(true);
    emit connError();
}
