#include "Echoplay.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cctype>
#include <cstdio>

namespace {

// Hexadecimal digits, and the blanks and line breaks set between them.
bool isHexText(const QByteArray& text)
{
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && !std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool readHexFile(const QString& path, QByteArray& bytes, QString* error = nullptr, bool* hexText = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray text = file.readAll();
    if (hexText)
        *hexText = isHexText(text);
    bytes = QByteArray::fromHex(text);
    return true;
}

void warn(const QString& text)
{
    std::fprintf(stderr, "Echoplay: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

Echoplay::Echoplay(const QString& folder, QObject* parent)
    : QObject(parent)
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &Echoplay::incomingConnection);
    // Said at once, but the program stays up: the recordings can still be
    // checked in the log, and nothing else changes for a port in use.
    if (!server->listen(QHostAddress::Any, port))
        warn(QStringLiteral("cannot listen on port %1: %2").arg(port).arg(server->errorString()));
    loadReplies(folder);
}

void Echoplay::loadReplies(const QString& folder)
{
    const QFileInfo folderInfo(QDir::cleanPath(folder)); // "comm/" names no plain file
    if (!folderInfo.exists()) {
        warn(QStringLiteral("the dump folder %1 does not exist: no request will be answered").arg(folder));
        return;
    }
    if (!folderInfo.isDir()) {
        warn(QStringLiteral("%1 is not a folder: no request will be answered").arg(folder));
        return;
    }
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QStringList() << QStringLiteral("*.in"));
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir()) {
            warn(QStringLiteral("request file %1 is a folder, skipped").arg(path));
            continue;
        }
        QByteArray request;
        QString error;
        bool hexText = true;
        if (!readHexFile(path, request, &error, &hexText)) {
            warn(QStringLiteral("cannot read request file %1: %2, skipped").arg(path, error));
            continue;
        }
        if (!hexText)
            warn(QStringLiteral("request file %1 holds more than hexadecimal digits and blanks; "
                                "the other characters are ignored").arg(path));
        // An empty request never arrives: such a recording can never match.
        if (request.isEmpty()) {
            warn(QStringLiteral("request file %1 holds no hexadecimal bytes, skipped").arg(path));
            continue;
        }
        QString replyPath = entry.absoluteFilePath();
        replyPath.chop(3); // only the final ".in": the folder's own name may hold one too
        replyPath += QStringLiteral(".out");
        replies.insert(request, replyPath);
    }
}

void Echoplay::incomingConnection()
{
    QTcpSocket* socket = server->nextPendingConnection();
    if (!socket)
        return;
    connect(socket, &QTcpSocket::readyRead, this, &Echoplay::clientReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &Echoplay::clientDisconnected);
    clients.append(socket);
}

void Echoplay::clientReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    const QByteArray request = socket->readAll();
    logTraffic("in:", request);

    const auto found = replies.constFind(request);
    if (found == replies.constEnd())
        return;
    // Read anew each time, so a reply edited while running takes effect.
    QByteArray reply;
    if (!readHexFile(found.value(), reply))
        return;
    logTraffic("out:", reply);
    socket->write(reply);
    socket->waitForBytesWritten(kWriteTimeoutMs);
}

void Echoplay::clientDisconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    clients.removeAll(socket);
    // The server owns its sockets until it goes: freed here, or a long run
    // keeps every connection it ever had.
    socket->deleteLater();
}

void Echoplay::logTraffic(const char* direction, const QByteArray& bytes)
{
    if (logged > kLogLimitBytes)
        return;
    logged += 2 * qint64(bytes.size());
    if (logged > kLogLimitBytes) {
        warn(QStringLiteral("%1 MB of requests and replies logged: the rest is not logged").arg(kLogLimitBytes >> 20));
        return;
    }
    qDebug().noquote() << direction << bytes.toHex();
}
