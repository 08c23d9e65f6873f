#pragma once

#include "FtpUrlInfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QIODevice;
class QTcpServer;
class QTcpSocket;
class QTimer;
struct FtpReply;
class FtpReplyParser;

// A small FTP client (RFC 959) for the transfers: commands are queued, get
// ids and run strictly in order; a failed command drops the commands queued
// behind it; done() follows the last command. Data connections are active
// only: the client listens on the control connection's local address and
// sends PORT (EPRT for IPv6). File names travel as UTF-8; "OPTS UTF8 ON" is
// sent after login when the server offers UTF8.
class FtpClient : public QObject
{
    Q_OBJECT

public:
    enum Command
    {
        None,
        ConnectToHost,
        Login,
        List,
        Mkdir,
        Remove,
        Put,
        Get,
        Close,
    };

    enum State
    {
        Unconnected,
        Connecting,
        Connected,
        LoggedIn,
    };

    // Mask shown in place of the password in every raw line.
    static QString passwordMask() { return QStringLiteral("******"); }

    explicit FtpClient(QObject* parent = nullptr);
    ~FtpClient() override;

    int connectToHost(const QString& host, quint16 port = 21);
    int login(const QString& user, const QString& password);
    int list(const QString& dir = QString());
    int mkdir(const QString& dir);
    int remove(const QString& file);
    // Sends `device` in image type; it is opened for reading when closed.
    int put(QIODevice* device, const QString& file);
    // Receives `file` in image type into `device`, which must be open for writing.
    int get(const QString& file, QIODevice* device);
    int close();
    // Sends ABOR, drops the connection and the queue; the running command
    // ends with an error from the event loop. The devices of the running and
    // queued commands are no longer touched after this call.
    void abort();

    State state() const { return connectionState; }
    Command currentCommand() const;
    int currentId() const;
    bool hasPendingCommands() const;
    QString errorString() const { return lastError; }
    bool utf8Enabled() const { return utf8On; }

    // Longest wait for a reply or data before the running command fails.
    void setIdleTimeout(int ms);

signals:
    void commandStarted(int id);
    void commandFinished(int id, bool error);
    void done(bool error);
    void listInfo(const FtpUrlInfo& info);
    void dataTransferProgress(qint64 done, qint64 total);
    // Every command line sent (with its CR LF, the password masked) and every reply line.
    void ftpRaw(const QString& line, bool isSend);

private:
    struct Pending;

    int enqueue(Command type, const QString& arg, const QString& arg2, QIODevice* device);
    void scheduleNext();
    void startNext();
    void startCurrent();
    void finishCurrent(bool error, const QString& errorText = QString());
    void dropConnection();
    void dropData();

    bool send(const QByteArray& verb, const QString& argument = QString(), bool secret = false);
    void onControlConnected();
    void onControlReadyRead();
    void onControlClosed();
    void onControlError();
    void onReply(const FtpReply& reply);
    void onLoginReply(const FtpReply& reply);
    void onDataCommandReply(const FtpReply& reply);

    bool openDataListener();
    void onDataConnection();
    void onDataReadyRead();
    void onDataClosed();
    void onDataBytesWritten();
    void fillDataSocket();
    void checkDataCommandDone();
    void takeListLines(bool flush);
    void restartIdleTimer();
    void onIdleTimeout();

    QString failureText(const QString& serverText) const;
    static QString sizeMismatchText(qint64 received, qint64 announced);
    // Ends the running command with an error and closes the connection: the
    // peer sent what cannot be trusted.
    void failConnection(const QString& errorText);

    QTcpSocket* control = nullptr;
    std::unique_ptr<FtpReplyParser> parser;
    QTcpServer* dataServer = nullptr;
    QTcpSocket* data = nullptr;
    QTimer* idleTimer = nullptr;

    QList<Pending*> queue;
    Pending* current = nullptr;
    int nextId = 1;
    bool startScheduled = false;
    bool failedSinceDone = false;

    State connectionState = Unconnected;
    QString host;
    char transferType = 0; // 'A' or 'I' once set on this connection
    bool utf8On = false;
    QString lastError;
    QByteArray listBuffer;
};
