#include "Echoplay.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

bool readHexFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = QByteArray::fromHex(file.readAll());
    return true;
}

} // namespace

Echoplay::Echoplay(const QString& folder, QObject* parent)
    : QObject(parent)
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &Echoplay::incomingConnection);
    server->listen(QHostAddress::Any, port);
    loadReplies(folder);
}

void Echoplay::loadReplies(const QString& folder)
{
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QStringList() << QStringLiteral("*.in"));
    for (const QFileInfo& entry : entries) {
        QByteArray request;
        if (!readHexFile(entry.absoluteFilePath(), request))
            continue;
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
    qDebug().noquote() << "in:" << request.toHex();

    const auto found = replies.constFind(request);
    if (found == replies.constEnd())
        return;
    // Read anew each time, so a reply edited while running takes effect.
    QByteArray reply;
    if (!readHexFile(found.value(), reply))
        return;
    qDebug().noquote() << "out:" << reply.toHex();
    socket->write(reply);
    socket->waitForBytesWritten(kWriteTimeoutMs);
}

void Echoplay::clientDisconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    clients.removeAll(socket);
}
