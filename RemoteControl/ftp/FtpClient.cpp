/*
 * Runs one queued FTP command at a time as a state machine driven by socket signals and an idle
 * timer. enqueue() adds a command, startNext() moves it from the queue into current, and control
 * replies go through onReply() to a handler that sends the next line or calls finishCurrent().
 * Transfers also depend on a data socket, so they succeed through checkDataCommandDone(), once
 * reply and data agree. A slot on an emitted signal may call abort() and clear current, hence the
 * repeated tests of current. Code that drops the connection must still finish the command itself.
 */
#include "FtpClient.h"

#include "FtpListParser.h"
#include "FtpReplyParser.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QIODevice>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Error texts keep the translation context of the Qt FTP add-on.
QString trFtp(const char* text)
{
    // QT_TRANSLATE_NOOP at the call sites just marks the literals for lupdate; the lookup happens
    // here, so both must name the same context or the text stays untranslated.
    return QCoreApplication::translate("QFtp", text);
}

// Bytes kept queued on the data socket while uploading.
constexpr qint64 kWriteWindow = 1 << 20;
// Four chunks of 262144 bytes fill the 1048576-byte window if nothing leaves meanwhile;
// fillDataSocket() then pauses until bytesWritten() arrives.
constexpr qint64 kReadChunk = 256 * 1024;
constexpr int kDefaultIdleTimeoutMs = 60000;
// A LIST line and a whole listing beyond these are no directory listing.
constexpr int kMaxListLine = 8192;
// 64 * 1048576 = 67108864 bytes, counted in Pending::moved over one LIST transfer.
constexpr qint64 kMaxListing = qint64(64) << 20;

// Steps of List, Put and Get in the order onDataCommandReply() walks them; Get alone stops at
// StageSize. Login keeps its own numbers 0 to 3 in the same Pending::stage field, so a stage means
// nothing without the command type.
enum Stage
{
    StageType,
    StageSize,
    StagePort,
    StageMain,
    StageTransfer,
};

} // namespace

// One queued or running command with its progress. FtpClient owns it through a raw pointer, held
// either in queue or in current; finishCurrent(), abort() and the destructor delete it.
struct FtpClient::Pending
{
    int id = 0;
    Command type = None;
    QString arg;
    // Port as decimal text for ConnectToHost, password for Login, empty otherwise.
    QString arg2;
    // Belongs to the caller, who may delete it while the command waits or runs; QPointer then
    // turns null.
    QPointer<QIODevice> device;
    // Set when startCurrent() had to open the device for an upload; a device the caller opened is
    // left open at the end.
    bool openedDevice = false;
    int stage = 0;
    // Bytes expected, -1 while unknown; a download without a known total skips the length checks.
    qint64 total = -1;
    // Bytes received for List, written to the device for Get, handed to the socket for Put, where
    // they may still be buffered.
    qint64 moved = 0;
    bool preliminary = false; // 1xx seen for the data command
    bool finalReply = false;  // positive completion reply seen
    bool accepted = false;    // data connection accepted
    bool dataClosed = false;
    bool inputDone = false; // upload: every byte handed to the socket
};

// Sockets and timer are children of this object, and every connection reuses the one control
// socket. The timer is single shot: activity restarts it, so it fires after silence and does not
// limit the total time of a transfer.
FtpClient::FtpClient(QObject* parent)
    : QObject(parent)
    , parser(new FtpReplyParser)
{
    control = new QTcpSocket(this);
    connect(control, &QTcpSocket::connected, this, &FtpClient::onControlConnected);
    connect(control, &QTcpSocket::readyRead, this, &FtpClient::onControlReadyRead);
    connect(control, &QTcpSocket::disconnected, this, &FtpClient::onControlClosed);
    connect(control, &QAbstractSocket::errorOccurred, this,
            &FtpClient::onControlError);
    dataServer = new QTcpServer(this);
    connect(dataServer, &QTcpServer::newConnection, this, &FtpClient::onDataConnection);
    idleTimer = new QTimer(this);
    idleTimer->setSingleShot(true);
    idleTimer->setInterval(kDefaultIdleTimeoutMs);
    connect(idleTimer, &QTimer::timeout, this, &FtpClient::onIdleTimeout);
}

// Defined here because the unique_ptr needs the complete FtpReplyParser type. Commands still
// queued or running end without commandFinished(), and the sockets are detached so that nothing
// they emit while going down reaches these slots.
FtpClient::~FtpClient()
{
    qDeleteAll(queue);
    delete current;
    if (data)
        data->disconnect(this);
    control->disconnect(this);
}

// Takes effect at once: QTimer restarts a running timer with the new interval.
void FtpClient::setIdleTimeout(int ms)
{
    idleTimer->setInterval(ms);
}

FtpClient::Command FtpClient::currentCommand() const
{
    return current ? current->type : None;
}

int FtpClient::currentId() const
{
    return current ? current->id : 0;
}

bool FtpClient::hasPendingCommands() const
{
    return !queue.isEmpty();
}

int FtpClient::connectToHost(const QString& hostName, quint16 port)
{
    return enqueue(ConnectToHost, hostName, QString::number(port), nullptr);
}

int FtpClient::login(const QString& user, const QString& password)
{
    return enqueue(Login, user, password, nullptr);
}

int FtpClient::list(const QString& dir)
{
    return enqueue(List, dir, QString(), nullptr);
}

int FtpClient::mkdir(const QString& dir)
{
    return enqueue(Mkdir, dir, QString(), nullptr);
}

int FtpClient::remove(const QString& file)
{
    return enqueue(Remove, file, QString(), nullptr);
}

int FtpClient::put(QIODevice* device, const QString& file)
{
    return enqueue(Put, file, QString(), device);
}

int FtpClient::get(const QString& file, QIODevice* device)
{
    return enqueue(Get, file, QString(), device);
}

int FtpClient::close()
{
    return enqueue(Close, QString(), QString(), nullptr);
}

// Stores the command and returns its id; nothing is sent from here. Ids count up from 1, which
// leaves 0 for currentId() to mean that no command runs.
int FtpClient::enqueue(Command type, const QString& arg, const QString& arg2, QIODevice* device)
{
    auto* pending = new Pending;
    pending->id = nextId++;
    pending->type = type;
    pending->arg = arg;
    pending->arg2 = arg2;
    pending->device = device;
    queue.append(pending);
    // While a command runs, finishCurrent() schedules the next one.
    if (!current)
        scheduleNext();
    return pending->id;
}

// Commands start from the event loop, so the caller holds the id before
// commandStarted() arrives.
void FtpClient::scheduleNext()
{
    // Several enqueue() calls in a row share one posted startNext().
    if (startScheduled)
        return;
    startScheduled = true;
    QMetaObject::invokeMethod(this, &FtpClient::startNext, Qt::QueuedConnection);
}

void FtpClient::startNext()
{
    startScheduled = false;
    // abort() may have emptied the queue after this call was posted.
    if (current || queue.isEmpty())
        return;
    current = queue.takeFirst();
    emit commandStarted(current->id);
    // A slot on commandStarted() may have called abort(), which leaves current null.
    if (current)
        startCurrent();
}

void FtpClient::startCurrent()
{
    restartIdleTimer();
    Pending* c = current;
    switch (c->type) {
    case ConnectToHost: {
        // Connecting again replaces a live session without QUIT. dropConnection() mutes the
        // socket, so the old session's end is not mistaken for a failure of this command.
        if (control->state() != QAbstractSocket::UnconnectedState)
            dropConnection();
        parser->reset();
        transferType = 0;
        utf8On = false;
        host = c->arg;
        connectionState = Connecting;
        // A new session: failures before it were reported with their commands.
        failedSinceDone = false;
        control->connectToHost(c->arg, quint16(c->arg2.toUInt()));
        return;
    }
    case Close:
        // Closing what is already closed succeeds, so a trailing close() does not turn the batch
        // into a failure.
        if (connectionState == Unconnected) {
            finishCurrent(false);
            return;
        }
        send("QUIT");
        return;
    default:
        break;
    }

    if (connectionState != Connected && connectionState != LoggedIn) {
        finishCurrent(true, trFtp(QT_TRANSLATE_NOOP("QFtp", "Not connected")));
        return;
    }
    switch (c->type) {
    case Login:
        c->stage = 0;
        send("USER", c->arg);
        return;
    case Mkdir:
        // On a refused name nothing went out and no reply will come, so the command has to end
        // here.
        if (!send("MKD", c->arg))
            finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "Invalid file name"))));
        return;
    case Remove:
        if (!send("DELE", c->arg))
            finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "Invalid file name"))));
        return;
    case Put:
        if (!c->device) {
            finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "No device"))));
            return;
        }
        if (!c->device->isOpen()) {
            if (!c->device->open(QIODevice::ReadOnly)) {
                finishCurrent(true, failureText(c->device->errorString()));
                return;
            }
            c->openedDevice = true;
        }
        // A sequential device has no known length: total stays -1 and progress is reported without
        // an end value.
        if (!c->device->isSequential())
            c->total = c->device->size();
        break;
    case Get:
        if (!c->device || !c->device->isWritable()) {
            finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "No device"))));
            return;
        }
        break;
    default:
        break;
    }
    // Data commands: image type once per connection, then (download) the size, PORT, the command.
    if (transferType != 'I') {
        c->stage = StageType;
        send("TYPE", QStringLiteral("I"));
        return;
    }
    // Image type is already set, so a made-up 200 reply enters the state machine where the answer
    // to TYPE would, and both ways share the steps that follow.
    c->stage = StageType;
    onDataCommandReply(FtpReply{200, {}});
}

// Writes one control line and mirrors it to ftpRaw(). Returns false with nothing sent or shown
// when the argument holds a CR, LF or NUL. An empty argument sends the bare verb, as LIST does
// when no directory is given.
bool FtpClient::send(const QByteArray& verb, const QString& argument, bool secret)
{
    QByteArray line = verb;
    if (!argument.isEmpty()) {
        const QByteArray arg = argument.toUtf8();
        // A line break or NUL would start a second command on the control connection.
        if (arg.contains('\r') || arg.contains('\n') || arg.contains('\0'))
            return false;
        line += ' ' + arg;
    }
    line += "\r\n";
    // A secret line is shown as the verb and the mask, while the control socket gets the real
    // text.
    const QString shown = secret ? QString::fromLatin1(verb) + QLatin1Char(' ') + passwordMask() + QStringLiteral("\r\n")
                                 : QString::fromUtf8(line);
    emit ftpRaw(shown, true);
    control->write(line);
    return true;
}

void FtpClient::onControlConnected()
{
    // The TCP connect does not finish ConnectToHost; the 220 greeting in onReply() does.
    restartIdleTimer();
}

void FtpClient::onControlReadyRead()
{
    restartIdleTimer();
    QList<FtpReply> replies;
    // One read can yield several replies. Those collected are handled even when feed() reports an
    // error, and the connection is dropped after them.
    const bool ok = parser->feed(control->readAll(), &replies);
    for (const FtpReply& reply : replies) {
        for (const QString& line : reply.lines)
            emit ftpRaw(line, false);
        onReply(reply);
    }
    if (!ok && control->state() != QAbstractSocket::UnconnectedState) {
        // Taken before dropConnection(), which resets the parser.
        const QString why = parser->errorText();
        dropConnection();
        if (current)
            finishCurrent(true, failureText(why));
    }
}

// The peer closed the control connection. With no command running this just records the state, and
// the next command other than ConnectToHost or Close fails as not connected.
void FtpClient::onControlClosed()
{
    connectionState = Unconnected;
    transferType = 0;
    if (!current)
        return;
    // A server may hang up on QUIT without a reply; for Close that is the wanted end.
    if (current->type == Close) {
        finishCurrent(false);
        return;
    }
    finishCurrent(true, current->type == ConnectToHost
                            ? trFtp(QT_TRANSLATE_NOOP("QFtp", "Connecting to host failed:\n%1")).arg(trFtp(QT_TRANSLATE_NOOP("QFtp", "Connection closed")))
                            : trFtp(QT_TRANSLATE_NOOP("QFtp", "Connection closed")));
}

void FtpClient::onControlError()
{
    const QAbstractSocket::SocketError code = control->error();
    if (code == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected() reports it
    QString text;
    if (code == QAbstractSocket::HostNotFoundError)
        text = trFtp(QT_TRANSLATE_NOOP("QFtp", "Host %1 not found")).arg(host);
    else if (code == QAbstractSocket::ConnectionRefusedError)
        text = trFtp(QT_TRANSLATE_NOOP("QFtp", "Connection refused to host %1")).arg(host);
    else
        text = trFtp(QT_TRANSLATE_NOOP("QFtp", "Connecting to host failed:\n%1")).arg(control->errorString());
    // Read before dropConnection() resets the state. Connected begins with the 220 greeting, so an
    // error before it still gets the connect failure text.
    const bool wasConnected = connectionState == Connected || connectionState == LoggedIn;
    dropConnection();
    if (current && current->type == Close)
        finishCurrent(false);
    else if (current)
        finishCurrent(true, wasConnected ? trFtp(QT_TRANSLATE_NOOP("QFtp", "Connection closed")) : text);
}

void FtpClient::onReply(const FtpReply& reply)
{
    if (!current) {
        // Unasked: only "service closing" matters.
        if (reply.code == 421)
            dropConnection();
        return;
    }
    Pending* c = current;
    switch (c->type) {
    case ConnectToHost:
        if (reply.isPreliminary())
            return;
        if (reply.code == 220) {
            // Set before finishing, because slots on commandFinished() may read state().
            connectionState = Connected;
            finishCurrent(false);
        } else {
            dropConnection();
            finishCurrent(true, trFtp(QT_TRANSLATE_NOOP("QFtp", "Connecting to host failed:\n%1")).arg(reply.text()));
        }
        return;
    case Login:
        onLoginReply(reply);
        return;
    case Mkdir:
    case Remove:
        if (reply.isPreliminary())
            return;
        if (reply.code >= 200 && reply.code < 300)
            finishCurrent(false);
        else
            finishCurrent(true, failureText(reply.text()));
        return;
    case Close:
        if (reply.isPreliminary())
            return;
        // Any final reply to QUIT ends the session, and Close succeeds even on an error code.
        dropConnection();
        finishCurrent(false);
        return;
    case List:
    case Put:
    case Get:
        onDataCommandReply(reply);
        return;
    case None:
        return;
    }
}

// Walks USER, PASS, FEAT and OPTS by stage. Only USER and PASS decide whether the login fails; the
// UTF8 negotiation can go wrong without failing it. LoggedIn is set at the very end, once the last
// reply is in.
void FtpClient::onLoginReply(const FtpReply& reply)
{
    Pending* c = current;
    if (reply.isPreliminary())
        return;
    switch (c->stage) {
    case 0: // USER
    case 1: // PASS
        // 331 asks for the password and counts just after USER; a 331 in answer to PASS ends in
        // the failure below. A 230 straight after USER skips PASS.
        if (reply.code == 331 && c->stage == 0) {
            c->stage = 1;
            send("PASS", c->arg2, true);
            return;
        }
        if (reply.code == 230 || reply.code == 202) {
            // The password has been used, so the Pending does not keep it any longer.
            c->arg2.clear();
            c->stage = 2;
            send("FEAT");
            return;
        }
        finishCurrent(true, failureText(reply.text()));
        return;
    case 2: { // FEAT
        bool offered = false;
        if (reply.code == 211) {
            for (const QString& line : reply.lines) {
                // Feature lines are indented, hence the trim. The test for a trailing blank takes
                // "UTF8" with parameters but not a longer word that merely starts the same.
                const QString feature = line.trimmed().toUpper();
                if (feature == QLatin1String("UTF8") || feature.startsWith(QLatin1String("UTF8 ")))
                    offered = true;
            }
        }
        if (offered) {
            c->stage = 3;
            send("OPTS", QStringLiteral("UTF8 ON"));
            return;
        }
        connectionState = LoggedIn;
        finishCurrent(false);
        return;
    }
    default: // OPTS UTF8 ON
        // A refused OPTS leaves utf8Enabled() false but the login stands; send() encodes arguments
        // as UTF-8 either way.
        utf8On = reply.code >= 200 && reply.code < 300;
        connectionState = LoggedIn;
        finishCurrent(false);
        return;
    }
}

// Listens before announcing the address, since the port must be known and the server may connect
// as soon as it has it. Port 0 lets the system choose one. dropData() comes first because a server
// that is already listening cannot listen again.
bool FtpClient::openDataListener()
{
    dropData();
    QHostAddress local = control->localAddress();
    if (!dataServer->listen(local, 0))
        return false;
    const quint16 port = dataServer->serverPort();
    bool isV4 = false;
    // Also true for an IPv4 address mapped into IPv6, which then goes out as PORT.
    const quint32 v4 = local.toIPv4Address(&isV4);
    if (isV4) {
        // The port is split into high and low byte: 50000 becomes 195,80, as 195 * 256 + 80 =
        // 50000.
        return send("PORT", QStringLiteral("%1,%2,%3,%4,%5,%6")
                                .arg((v4 >> 24) & 0xff)
                                .arg((v4 >> 16) & 0xff)
                                .arg((v4 >> 8) & 0xff)
                                .arg(v4 & 0xff)
                                .arg(port >> 8)
                                .arg(port & 0xff));
    }
    // A scope id names an interface of this machine and means nothing to the server, so it is cut
    // from the announced address.
    local.setScopeId(QString());
    return send("EPRT", QStringLiteral("|2|%1|%2|").arg(local.toString()).arg(port));
}

// Each final reply moves the command one stage on: TYPE, SIZE for downloads, PORT or EPRT, then
// LIST, STOR or RETR. An error reply ends the command, except the one to SIZE, which merely leaves
// the total unknown.
void FtpClient::onDataCommandReply(const FtpReply& reply)
{
    Pending* c = current;
    switch (c->stage) {
    case StageType:
        if (reply.isPreliminary())
            return;
        if (!reply.isPositive()) {
            finishCurrent(true, failureText(reply.text()));
            return;
        }
        transferType = 'I';
        if (c->type == Get) {
            // Asked after TYPE because the size a server reports can depend on the transfer type.
            c->stage = StageSize;
            if (!send("SIZE", c->arg))
                finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "Invalid file name"))));
            return;
        }
        Q_FALLTHROUGH();
    case StageSize:
        if (reply.isPreliminary())
            return;
        // List and Put fall through from StageType with a TYPE reply, so the stage is tested too.
        // For "213 12345", mid(4) skips the code and blank and yields 12345.
        if (c->stage == StageSize && reply.code == 213) {
            bool ok = false;
            const qint64 size = reply.lines.value(0).mid(4).trimmed().toLongLong(&ok);
            if (ok && size >= 0)
                c->total = size;
        }
        c->stage = StagePort;
        if (!openDataListener())
            finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "Cannot open a data connection"))));
        return;
    case StagePort: {
        if (reply.isPreliminary())
            return;
        if (!reply.isPositive()) {
            finishCurrent(true, failureText(reply.text()));
            return;
        }
        c->stage = StageMain;
        bool sent = false;
        if (c->type == List)
            sent = send("LIST", c->arg);
        else
            sent = send(c->type == Put ? "STOR" : "RETR", c->arg);
        if (!sent || (c->type != List && c->arg.isEmpty()))
            finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "Invalid file name"))));
        return;
    }
    case StageMain:
    case StageTransfer:
        if (reply.isPreliminary()) {
            c->preliminary = true;
            c->stage = StageTransfer;
            // Second source for the total when SIZE gave none: a text ending in "(12345 bytes)"
            // sets it to 12345.
            if (c->type == Get && c->total < 0) {
                static const QRegularExpression bytes(QStringLiteral("\\((\\d+) bytes\\)"));
                const QRegularExpressionMatch m = bytes.match(reply.text());
                if (m.hasMatch())
                    c->total = m.captured(1).toLongLong();
            }
            // An upload needs both this reply and the data connection. They arrive in either
            // order, so both handlers call fillDataSocket() and the later one starts the sending.
            if (c->type == Put)
                fillDataSocket();
            return;
        }
        if (reply.code >= 200 && reply.code < 300) {
            // Set before waiting, so that a connection accepted and closed within that call can
            // already complete the command.
            c->finalReply = true;
            // The data connection may still wait in the listen queue.
            if (!c->accepted && dataServer->isListening())
                dataServer->waitForNewConnection(0); // runs onDataConnection when one waits
            checkDataCommandDone();
            return;
        }
        finishCurrent(true, failureText(reply.text()));
        return;
    }
}

void FtpClient::onDataConnection()
{
    // Takes one connection per transfer; further ones are aborted because data is set.
    while (QTcpSocket* incoming = dataServer->nextPendingConnection()) {
        // Only the server we talk to may open our data connection.
        if (data || !current || incoming->peerAddress() != control->peerAddress()) {
            incoming->abort();
            incoming->deleteLater();
            continue;
        }
        data = incoming;
        // The socket starts as a child of dataServer; here it moves to this object, whose
        // dropData() disposes of it.
        data->setParent(this);
        current->accepted = true;
        connect(data, &QTcpSocket::readyRead, this, &FtpClient::onDataReadyRead);
        connect(data, &QTcpSocket::disconnected, this, &FtpClient::onDataClosed);
        connect(data, &QTcpSocket::bytesWritten, this, &FtpClient::onDataBytesWritten);
        dataServer->close();
        restartIdleTimer();
        // Bytes may have arrived before the slots were connected, and no new readyRead() is
        // certain to announce them, so they are read now. The same goes for a socket that has
        // closed already.
        if (current->type == Put)
            fillDataSocket();
        else if (data->bytesAvailable() > 0)
            onDataReadyRead();
        if (data && data->state() == QAbstractSocket::UnconnectedState)
            onDataClosed();
    }
}

void FtpClient::onDataReadyRead()
{
    if (!current || !data)
        return;
    restartIdleTimer();
    const QByteArray bytes = data->readAll();
    if (bytes.isEmpty())
        return;
    Pending* c = current;
    if (c->type == List) {
        c->moved += bytes.size();
        if (c->moved > kMaxListing) {
            failConnection(failureText(QStringLiteral("listing larger than %1 bytes").arg(kMaxListing)));
            return;
        }
        listBuffer += bytes;
        takeListLines(false);
        return;
    }
    if (c->type != Get)
        return;
    // More than announced: the file is not the one asked for; stop it now.
    if (c->total >= 0 && c->moved + bytes.size() > c->total) {
        // With 1000 bytes announced, 900 stored and 200 arriving, 1100 exceeds the total: none of
        // the 200 is written and the control connection is dropped as well.
        failConnection(failureText(sizeMismatchText(c->moved + bytes.size(), c->total)));
        return;
    }
    if (!c->device || c->device->write(bytes) != bytes.size()) {
        finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "Cannot write the local file"))));
        return;
    }
    c->moved += bytes.size();
    emit dataTransferProgress(c->moved, c->total);
}

QString FtpClient::sizeMismatchText(qint64 received, qint64 announced)
{
    return QStringLiteral("received %1 bytes, the server announced %2").arg(received).arg(announced);
}

void FtpClient::failConnection(const QString& errorText)
{
    dropConnection();
    finishCurrent(true, errorText);
}

// Emits listInfo() for each complete line that parses and keeps the rest for the next read:
// "ab\ncd" yields "ab" and leaves "cd". Lines are decoded whole, so a UTF-8 character split
// between two reads stays intact. With flush set, the remainder counts as a last line without a
// line break.
void FtpClient::takeListLines(bool flush)
{
    int from = 0;
    for (;;) {
        const int end = listBuffer.indexOf('\n', from);
        if (end < 0)
            break;
        if (end - from > kMaxListLine) {
            failConnection(failureText(QStringLiteral("listing line longer than %1 bytes").arg(kMaxListLine)));
            return;
        }
        const QString line = QString::fromUtf8(listBuffer.constData() + from, end - from);
        from = end + 1;
        FtpUrlInfo info;
        if (parseFtpListLine(line, &info))
            emit listInfo(info);
        // A listInfo() slot may have called abort(), which clears listBuffer and makes the offset
        // in from stale.
        if (!current)
            return;
    }
    listBuffer.remove(0, from);
    // Bounds the remainder too, or a peer that sends no line break could grow it up to the listing
    // limit.
    if (listBuffer.size() > kMaxListLine) {
        failConnection(failureText(QStringLiteral("listing line longer than %1 bytes").arg(kMaxListLine)));
        return;
    }
    if (flush && !listBuffer.isEmpty()) {
        FtpUrlInfo info;
        const QString line = QString::fromUtf8(listBuffer);
        listBuffer.clear();
        if (parseFtpListLine(line, &info))
            emit listInfo(info);
    }
}

void FtpClient::onDataClosed()
{
    if (!current || !data)
        return;
    // Bytes can still be buffered when the peer closes; they must be counted before dataClosed
    // lets the command finish.
    if (data->bytesAvailable() > 0)
        onDataReadyRead();
    if (!current)
        return;
    current->dataClosed = true;
    if (current->type == List)
        takeListLines(true);
    if (!current)
        return;
    // The peer closed before the whole input was handed over, so the upload is incomplete whatever
    // the server replies.
    if (current->type == Put && !current->inputDone) {
        finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "Connection closed"))));
        return;
    }
    checkDataCommandDone();
}

void FtpClient::onDataBytesWritten()
{
    if (!current || current->type != Put || !data)
        return;
    restartIdleTimer();
    fillDataSocket();
}

// Tops up the socket buffer to the window instead of loading the whole file into memory;
// bytesWritten() calls it again as the buffer drains. Does nothing until the server has sent a 1xx
// reply.
void FtpClient::fillDataSocket()
{
    Pending* c = current;
    if (!c || c->type != Put || !data || !c->preliminary || c->inputDone)
        return;
    if (!c->device) {
        finishCurrent(true, failureText(trFtp(QT_TRANSLATE_NOOP("QFtp", "No device"))));
        return;
    }
    const qint64 sent = c->moved;
    while (data->bytesToWrite() < kWriteWindow) {
        const QByteArray chunk = c->device->read(kReadChunk);
        if (chunk.isEmpty()) {
            // An empty read short of the end is a read error on a random-access device. On a
            // sequential one it counts as the end of the input.
            if (!c->device->atEnd() && !c->device->isSequential()) {
                finishCurrent(true, failureText(c->device->errorString()));
                return;
            }
            c->inputDone = true;
            // Qt sends the buffered bytes before closing, and the close tells the server that the
            // file is complete.
            data->disconnectFromHost();
            break;
        }
        data->write(chunk);
        c->moved += chunk.size();
    }
    // With 1048576 bytes queued in total and 786432 still in the buffer, 262144 are reported.
    if (c->moved != sent && current == c) {
        // Report what has left the buffer, not what was queued.
        const qint64 onWire = c->moved - (data ? data->bytesToWrite() : 0);
        emit dataTransferProgress(onWire, c->total);
    }
}

// The positive reply and the end of the data come in either order, so both sides call here and the
// later one finishes the command. If no data connection was accepted, the reply alone is enough,
// apart from the length check for Get.
void FtpClient::checkDataCommandDone()
{
    Pending* c = current;
    if (!c || !c->finalReply)
        return;
    if (c->type == Put) {
        if (c->accepted && !c->inputDone)
            return;
    } else if (c->accepted && !c->dataClosed) {
        return;
    }
    if (c->type == Put && c->total > 0)
        emit dataTransferProgress(c->total, c->total);
    // Fewer bytes than announced: a cut file must not pass for the whole one.
    if (c->type == Get && c->total >= 0 && c->moved != c->total) {
        // 1000 bytes announced and 900 received fail here despite the positive reply; the 900 stay
        // in the device.
        finishCurrent(true, failureText(sizeMismatchText(c->moved, c->total)));
        return;
    }
    if (current == c)
        finishCurrent(false);
}

void FtpClient::dropData()
{
    if (dataServer->isListening())
        dataServer->close();
    if (data) {
        // Detached before abort(), whose disconnected() would otherwise run onDataClosed() in the
        // middle of the cleanup.
        data->disconnect(this);
        data->abort();
        data->deleteLater();
        data = nullptr;
    }
    listBuffer.clear();
}

// Resets everything tied to the session but leaves current alone, so callers finish the command
// afterwards.
void FtpClient::dropConnection()
{
    dropData();
    // abort() would emit disconnected() and onControlClosed() would finish the command with its
    // own text, hiding the caller's error.
    control->blockSignals(true);
    control->abort();
    control->blockSignals(false);
    parser->reset();
    connectionState = Unconnected;
    transferType = 0;
}

// Cleans up, forgets the command, then emits. As current is null and the Pending deleted before
// commandFinished(), a slot can queue commands or call abort() without meeting the old one. Build
// errorText beforehand, since failureText() reads current.
void FtpClient::finishCurrent(bool error, const QString& errorText)
{
    Pending* c = current;
    if (!c)
        return;
    current = nullptr;
    idleTimer->stop();
    if (c->type == List || c->type == Put || c->type == Get)
        dropData();
    if (c->openedDevice && c->device)
        c->device->close();
    // Commands waiting behind the failed one are deleted without signals of their own.
    if (error) {
        lastError = errorText;
        failedSinceDone = true;
        qDeleteAll(queue);
        queue.clear();
    }
    const int id = c->id;
    delete c;
    emit commandFinished(id, error);
    // A slot with a nested event loop may have started the next command, which then takes care of
    // done().
    if (current)
        return;
    if (queue.isEmpty()) {
        // Cleared before the emit, so commands queued from a done() slot start with a fresh
        // record.
        const bool failed = failedSinceDone;
        failedSinceDone = false;
        emit done(failed);
    } else {
        scheduleNext();
    }
}

void FtpClient::abort()
{
    const bool dataRunning = current && (current->type == List || current->type == Put || current->type == Get);
    if (dataRunning && control->state() == QAbstractSocket::ConnectedState) {
        emit ftpRaw(QStringLiteral("ABOR\r\n"), true);
        control->write("ABOR\r\n");
        // Pushes ABOR out now, because dropConnection() discards what is still buffered.
        control->flush();
    }
    const bool hadQueue = !queue.isEmpty();
    qDeleteAll(queue);
    queue.clear();
    dropConnection();
    idleTimer->stop();
    int abortedId = 0;
    if (current) {
        if (current->openedDevice && current->device)
            current->device->close();
        abortedId = current->id;
        delete current;
        current = nullptr;
    }
    // With nothing running or queued there is nothing to report, though the connection is dropped
    // all the same.
    if (!abortedId && !hadQueue)
        return;
    // The running command ends from the event loop; commands queued after
    // this call are a new batch and keep running.
    QMetaObject::invokeMethod(
        this,
        [this, abortedId] {
            failedSinceDone = true;
            if (abortedId) {
                lastError = trFtp(QT_TRANSLATE_NOOP("QFtp", "Aborted"));
                emit commandFinished(abortedId, true);
            }
            // If newer commands are waiting or running, done() is left to them.
            if (!current && queue.isEmpty() && !startScheduled) {
                failedSinceDone = false;
                emit done(true);
            }
        },
        Qt::QueuedConnection);
}

void FtpClient::restartIdleTimer()
{
    if (current)
        idleTimer->start();
}

void FtpClient::onIdleTimeout()
{
    if (!current)
        return;
    // The control connection goes too, or a late reply could be taken for the answer to a later
    // command.
    dropConnection();
    finishCurrent(true, trFtp(QT_TRANSLATE_NOOP("QFtp", "Connection timed out to host %1")).arg(host));
}

// Prefixes the text according to the running command, so it has to be called while current is
// still set.
QString FtpClient::failureText(const QString& serverText) const
{
    if (!current)
        return serverText;
    switch (current->type) {
    case Login:
        return trFtp(QT_TRANSLATE_NOOP("QFtp", "Login failed:\n%1")).arg(serverText);
    case List:
        return trFtp(QT_TRANSLATE_NOOP("QFtp", "Listing directory failed:\n%1")).arg(serverText);
    case Mkdir:
        return trFtp(QT_TRANSLATE_NOOP("QFtp", "Creating directory failed:\n%1")).arg(serverText);
    case Remove:
        return trFtp(QT_TRANSLATE_NOOP("QFtp", "Removing file failed:\n%1")).arg(serverText);
    case Put:
        return trFtp(QT_TRANSLATE_NOOP("QFtp", "Uploading file failed:\n%1")).arg(serverText);
    case Get:
        return trFtp(QT_TRANSLATE_NOOP("QFtp", "Downloading file failed:\n%1")).arg(serverText);
    default:
        return serverText;
    }
}
