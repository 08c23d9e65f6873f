#pragma once

// Inside of the SSH layer: the worker that owns the libssh session on its
// own thread, and the handle the connection, channels and processes share.
// No libssh header here; the session objects are opaque pointers.

#include "SftpChannel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
struct ssh_session_struct;
struct ssh_channel_struct;
struct sftp_session_struct;

// What a connect needs, resolved in the GUI thread.
struct SshWorkerParameters
{
    QString host;
    quint16 port = 22;
    QString userName;
    QString password;
    int timeoutSeconds = 10;
    QString knownHostsPath;
    bool canAskHostKey = false;
};

enum class SftpJobKind
{
    List,
    Mkdir,
    Remove,
    Upload,
    Download,
};

// Cancel switch, socket and host-key answer, shared by the worker and the
// GUI side; the worker may outlive the GUI side by a moment.
class SshSharedState
{
public:
    // Makes the running and the next blocking calls fail at once (the socket
    // is shut down), until resetCancel().
    void cancel();
    void resetCancel();
    bool isCancelled() const { return cancelled.load(); }

    // A duplicate of the session's socket, kept for cancel().
    void setSocket(int fd);
    void clearSocket();

    void resetHostKeyAnswer();
    void answerHostKey(bool accept);
    bool waitHostKeyAnswer(); // false on a "no" or a cancel

    std::atomic<int> pendingTasks{0};
    std::atomic<int> runningProcesses{0};

private:
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable answered;
    int socketFd = -1;
    int hostKeyAnswer = -1; // -1 none yet, 0 no, 1 yes
};

// Lives on the worker thread; every slot-like method runs there. Results go
// out as signals, which the GUI-side objects receive queued.
class SshWorker : public QObject
{
    Q_OBJECT

public:
    explicit SshWorker(const std::shared_ptr<SshSharedState>& state);
    ~SshWorker() override;

    void connectSession(int generation, const SshWorkerParameters& parameters);
    void disconnectSession();
    void releaseAll();

    void sftpInit(quint64 key);
    void sftpClose(quint64 key);
    void sftpJob(quint64 key, int job, SftpJobKind kind, const QString& first, const QString& second, bool flag);

    void processStart(quint64 key, const QByteArray& command);
    void processClose(quint64 key);

signals:
    void sessionConnected(int generation);
    void sessionError(int generation, int code, QString text);
    void hostKeyQuestion(QString host, QString fingerprint);

    void sftpInitialized(quint64 key);
    void sftpChannelError(quint64 key, QString reason);
    void sftpClosed(quint64 key);
    void sftpFinished(quint64 key, int job, QString errorText);
    void sftpFileInfo(quint64 key, int job, QList<SftpFileInfo> infos);

    void processStarted(quint64 key);
    void processOutput(quint64 key, QByteArray out, QByteArray err);
    void processClosed(quint64 key, int exitStatus, int exitCode, QByteArray out, QByteArray err);

private:
    struct Process;

    bool openSocket(const SshWorkerParameters& parameters, QString* errorText, int* code);
    int checkHostKey(const SshWorkerParameters& parameters, QString* errorText);
    bool authenticate(const SshWorkerParameters& parameters);
    void freeSession();
    QString sessionErrorText() const;
    QString sftpErrorText(sftp_session_struct* sftp) const;

    QString listDirectory(sftp_session_struct* sftp, const QString& path, QList<SftpFileInfo>* infos);
    QString upload(sftp_session_struct* sftp, const QString& local, const QString& remote, bool overwrite);
    QString download(sftp_session_struct* sftp, const QString& remote, const QString& local, bool overwrite);

    void processStep(quint64 key);
    void finishProcess(quint64 key, int exitStatus, int exitCode);

    std::shared_ptr<SshSharedState> state;
    ssh_session_struct* session = nullptr;
    int sessionFd = -1; // handed to libssh, which does not close it
    quint64 sessionInode = 0;
    bool authenticated = false;
    QHash<quint64, sftp_session_struct*> sftpSessions;
    QHash<quint64, Process*> processes;
};

// Shared by a connection and the channels and processes made from it. It
// owns the worker thread; shutdown() (from the connection's destructor) ends
// any blocked call by shutting the socket down and stops the thread.
class SshSessionCore
{
public:
    SshSessionCore();
    ~SshSessionCore();
    SshSessionCore(const SshSessionCore&) = delete;
    SshSessionCore& operator=(const SshSessionCore&) = delete;

    SshWorker* worker() const { return workerObject; }
    SshSharedState& shared() { return *state; }
    quint64 newKey() { return ++lastKey; }
    bool isStopped() const { return stopped.load(); }
    // Work queued or running (jobs, connect, open processes).
    bool isBusy() const { return state->pendingTasks.load() > 0 || state->runningProcesses.load() > 0; }

    // Runs the task on the worker thread after those posted before; false
    // once the core is shut down.
    bool post(std::function<void(SshWorker&)> task);

    void shutdown();

private:
    std::shared_ptr<SshSharedState> state;
    SshWorker* workerObject = nullptr;
    QThread* thread = nullptr;
    std::atomic<bool> stopped{false};
    std::atomic<quint64> lastKey{0};
    std::mutex postMutex;
};
