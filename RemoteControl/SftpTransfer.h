#pragma once

#include "AbstractTransfer.h"
#include "ssh/SftpChannel.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QSharedPointer>

#include <functional>

class QTimer;
class SshConnection;

// Transfer over SFTP: makes sure the remote folder exists, optionally removes
// stale configuration entries, then moves the files one at a time. Any failed
// SFTP job ends the run at once with 2; each run ends with exactly one done().
// A download with replace off passes over files that exist locally.
class SftpTransfer : public AbstractTransfer
{
    Q_OBJECT

public:
    using HostKeyCallback = std::function<bool(QString host, QString fingerprint)>;

    explicit SftpTransfer(QObject* parent = nullptr);
    ~SftpTransfer() override;

    bool upload(bool clean) override;
    bool download(bool replaceLocal) override;

    // Known-hosts file and the question about an unknown host key for this
    // object; empty ones leave the process-wide ones of SshHostKeys in force.
    void setKnownHostsPath(const QString& path);
    void setHostKeyCallback(const HostKeyCallback& callback);

public slots:
    // Stop: ends the run as the FTP transfer's abort does; a file in flight is dropped.
    void abort() override;
    void handleConnected();
    void handleConnectionFailure();
    void handleSftpChannelInitialized();
    void handleSftpChannelError(const QString& err);
    void taskFinished(int id, const QString& error);
    void fileInfoAvailable(int job, const QList<SftpFileInfo>& fileInfoList);
    void checkConnection();

private:
    bool start(bool upload, bool clean, bool replace);
    void startSession();
    void startNextFile();
    void requestList();
    bool jobStarted(int job);
    void finish(int code);
    void endConnection();

    QSharedPointer<SshConnection> connection;
    QSharedPointer<SftpChannel> channel;
    QList<int> pendingIds;
    QList<int> doneIds;
    QMap<int, QString> fileOfCommand;
    bool connected = false;
    bool finished = false;
    int listId = -1;
    int parentListId = -1;
    int mkdirId = -1;
    int closeId = -1;
    QString portText;
    QSet<QString> listing;
    bool clean = false;
    bool uploading = false;
    bool listed = false;
    bool replaceLocal = true;   // a download overwrites existing local files
    bool channelReady = false;  // the SFTP channel is initialized

    QTimer* connectTimer = nullptr; // one per object; stopped when a run ends
    QSet<QString> folders;          // entries of the last listing that are folders
    bool running = false;           // between start and done()
    QString knownHostsPath;
    HostKeyCallback hostKeyCallback;
};
