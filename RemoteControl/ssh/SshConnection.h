#pragma once

#include "SshHostKeys.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class SftpChannel;
class SshRemoteProcess;
class SshSessionCore;

struct SshConnectionParameters
{
    QString host;
    quint16 port = 22;
    QString userName;
    QString password; // memory only; never logged or signalled
    int timeoutSeconds = 10; // raised to 1 when lower
    // Empty values take the process-wide ones of SshHostKeys.
    QString knownHostsPath;
    SshHostKeys::Callback hostKeyCallback;
};

// One SSH connection over libssh. Every libssh call runs on a worker thread
// of this connection; results arrive as queued signals, so no call here
// blocks. Host keys are checked before any password is sent; authentication
// tries the password, then keyboard-interactive answering every prompt with
// the password. Channels and processes made here stay usable objects after
// the connection goes; their jobs then fail.
class SshConnection : public QObject
{
    Q_OBJECT

public:
    enum Error
    {
        NoError = 0,
        HostKeyError = 1, // refused before any password was sent
        SocketError = 2,
        TimeoutError = 3,
        AuthenticationError = 4,
        ProtocolError = 5,
    };

    enum State
    {
        Unconnected,
        Connecting,
        Connected, // authenticated
    };

    explicit SshConnection(const SshConnectionParameters& parameters, QObject* parent = nullptr);
    // Ends a blocked libssh call at once (the socket is shut down) and
    // releases the session on the worker thread; never waits for the peer.
    ~SshConnection() override;

    void connectToHost();
    void disconnectFromHost();

    State state() const { return currentState; }
    Error errorState() const { return lastError; }
    QString errorString() const { return lastErrorText; }

    QSharedPointer<SftpChannel> createSftpChannel();
    QSharedPointer<SshRemoteProcess> createRemoteProcess(const QByteArray& command);

signals:
    void connected();
    void disconnected();
    void error(int code, QString text);

private:
    void handleConnected();
    void handleError(int code, const QString& text);
    void handleDisconnected();
    void askHostKey(const QString& host, const QString& fingerprint);

    std::shared_ptr<SshSessionCore> core;
    SshHostKeys::Callback callback;
    SshHostKeys::Callback activeCallback;
    QString hostName;
    quint16 portNumber = 22;
    QString user;
    int timeout = 10;
    QString knownHosts;
    QString password; // memory only
    int generation = 0;
    State currentState = Unconnected;
    Error lastError = NoError;
    QString lastErrorText;
};
