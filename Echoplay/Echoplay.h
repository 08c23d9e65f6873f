#pragma once

// Stands in for a device on TCP: answers each recorded request with its
// recorded reply, from the "<name>.in" / "<name>.out" hex dump pairs of a folder.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class Echoplay : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kPort = 7001;
    static constexpr int kWriteTimeoutMs = 30000;
    // Log text of requests and replies the program writes at most: a flood
    // must not fill the disk the log goes to.
    static constexpr qint64 kLogLimitBytes = qint64(32) << 20;

    explicit Echoplay(const QString& folder, QObject* parent = nullptr);

public slots:
    void incomingConnection();
    void clientReadyRead();
    void clientDisconnected();

private:
    void loadReplies(const QString& folder);
    void logTraffic(const char* direction, const QByteArray& bytes);

    QTcpServer* server = nullptr;
    quint16 port = kPort;
    QList<QTcpSocket*> clients;
    QMap<QByteArray, QString> replies; // request bytes -> absolute path of the reply file
    qint64 logged = 0;
};
