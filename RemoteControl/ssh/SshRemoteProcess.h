#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class SshSessionCore;

// One command run on the remote host over an SSH session channel. Output
// arrives while it runs; closed() comes once, after the last output.
class SshRemoteProcess : public QObject
{
    Q_OBJECT

public:
    enum ExitStatus
    {
        NormalExit = 0, // the host sent an exit status
        CrashExit = 1, // killed by a signal, channel lost or never started
    };

    ~SshRemoteProcess() override;

    QByteArray command() const { return commandLine; }
    bool isRunning() const { return running; }
    void start();

    int exitCode() const { return code; }
    int exitStatus() const { return status; }
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

signals:
    void started();
    void readyReadStandardOutput();
    void readyReadStandardError();
    void closed(int exitStatus);

private:
    friend class SshConnection;
    SshRemoteProcess(const std::shared_ptr<SshSessionCore>& core, const QByteArray& command);

    void onStarted(quint64 key);
    void onOutput(quint64 key, const QByteArray& out, const QByteArray& err);
    void onClosed(quint64 key, int exitStatus, int exitCode, const QByteArray& out, const QByteArray& err);

    std::shared_ptr<SshSessionCore> core;
    QByteArray commandLine;
    quint64 key = 0;
    QByteArray stdoutBuffer;
    QByteArray stderrBuffer;
    bool running = false;
    bool startedOnce = false;
    bool finished = false;
    int code = -1;
    int status = CrashExit;
};
