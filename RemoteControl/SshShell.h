#pragma once

#include "AbstractShell.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <functional>

class SshConnection;
class SshRemoteProcess;

// Shell over SSH (port 22): each command is one remote process on a
// connection opened for the sequence and judged by its exit status. The
// server's host key is checked before the password goes out.
class SshShell : public AbstractShell
{
    Q_OBJECT
public:
    using HostKeyCallback = std::function<bool(QString host, QString fingerprint)>;

    explicit SshShell(QObject* parent = nullptr);
    ~SshShell() override;

    bool exec(QString command) override;
    bool connectToHost() override;
    bool disconnectFromHost() override;

    // Known-hosts file and the question about an unknown host key for this
    // shell; unset, the process-wide ones apply.
    void setKnownHostsPath(const QString& path);
    void setHostKeyCallback(const HostKeyCallback& callback);

public slots:
    void handleProcessFinished(int exitStatus);
    void handleProcessReady();
    void handleConnected();
    void handleConnectionFailure();

private:
    bool doconnect();
    void runPending();
    // Ends the running command once; late reports of it are ignored.
    void finishCommand(int code, const QString& output, const QString& error);
    // Drops our hold on an object that may be in the middle of emitting to us.
    void retire(QSharedPointer<SshConnection>& old);
    void retire(QSharedPointer<SshRemoteProcess>& old);

    QSharedPointer<SshConnection> connection;
    QSharedPointer<SshRemoteProcess> process;
    QByteArray stderrText;
    QByteArray stdoutText;
    QString pendingCommand;
    bool hasPending = false;
    bool running = false;
    quint64 commandSerial = 0; // tells a queued end from a later command's
    QString knownHostsPath;
    HostKeyCallback hostKeyCallback;
};
