#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class SshSessionCore;

struct SftpFileInfo
{
    enum Type
    {
        File,
        Directory,
        Other,
        Unknown,
    };

    QString name;
    Type type = Unknown;
    quint64 size = 0;
    bool sizeValid = false;
    quint32 permissions = 0;
};
Q_DECLARE_METATYPE(SftpFileInfo)

// An SFTP session on an SSH connection. Jobs run one after another on the
// connection's worker thread; each job id (from 1 up) gets finished() exactly
// once, with an empty text on success. A listing sends fileInfoAvailable()
// before its finished(). Jobs given before initialized() wait for it; a
// channel that failed or was closed returns 0 (no job) and emits nothing.
class SftpChannel : public QObject
{
    Q_OBJECT

public:
    enum State
    {
        Closed,
        Initializing,
        Initialized,
    };

    ~SftpChannel() override;

    State state() const { return currentState; }

    void initialize();
    void closeChannel();

    int listDirectory(const QString& path);
    int createDirectory(const QString& path);
    int removeFile(const QString& path);
    // Without `overwrite` an existing remote file fails the job.
    int uploadFile(const QString& localFile, const QString& remoteFile, bool overwrite = true);
    // Writes a temporary file beside `localFile` and renames it over the
    // target only when complete: a failed download leaves the target as it was.
    // Without `overwrite` a local file that exists by then fails the job.
    int downloadFile(const QString& remoteFile, const QString& localFile, bool overwrite = true);

signals:
    void initialized();
    void channelError(QString reason);
    void closed();
    void finished(int job, QString errorText);
    void fileInfoAvailable(int job, QList<SftpFileInfo> fileInfoList);

private:
    friend class SshConnection;
    explicit SftpChannel(const std::shared_ptr<SshSessionCore>& core);

    int post(int kind, const QString& first, const QString& second, bool flag);
    void onInitialized(quint64 key);
    void onChannelError(quint64 key, const QString& reason);
    void onClosed(quint64 key);
    void onFinished(quint64 key, int job, const QString& errorText);
    void onFileInfo(quint64 key, int job, const QList<SftpFileInfo>& infos);

    std::shared_ptr<SshSessionCore> core;
    quint64 key = 0;
    int lastJob = 0;
    State currentState = Closed;
    bool initRequested = false;
};
