#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Moves a list of files between a workstation folder and a controller folder.
// Asynchronous: upload()/download() return at once; the outcome arrives as
// done(code) and, one event-loop turn later, as the completion callback.
class AbstractTransfer : public QObject
{
    Q_OBJECT

public:
    enum FinishCode
    {
        Done = 0,
        ConnectionFailed = 1,
        RemoteServerError = 2,
        LocalApplicationError = 3,
    };

    explicit AbstractTransfer(QObject* parent = nullptr);
    ~AbstractTransfer() override;

    virtual bool upload(bool clean);
    virtual bool download(bool replaceLocal);

    void setConnectionParams(const QString& host, const QString& user, const QString& password,
                             int timeoutMs);
    void setTargetDir(const QString& localDir, const QString& remoteDir);
    void setFiles(const QStringList& files);
    void addFile(const QString& localPath, const QString& remotePath);
    void setDoneCallback(const std::function<void(FinishCode)>& callback);
    QString targetName(const QString& name) const;

    QString getHost() const { return host; }
    QString getLocalDir() const { return localDir; }
    QString getRemoteDir() const { return remoteDir; }
    QStringList getFiles() const { return files; }
    int getTimeoutMs() const { return timeoutMs; }

public slots:
    virtual void abort();

signals:
    void setDirs(QString source, QString dest);
    void setFilename(QString filename);
    void progress(QString string, bool finish = false);
    void updateProgress(int minimum, int maximum);
    void done(int code = 0);
    void ftpRaw(QString cmd, bool isSend);
    void Message(QString message, QString extra = QString(), int severity = 7);

protected slots:
    void internalDone(int code);

protected:
    // What connection lines show in place of the password.
    static QString passwordMask() { return QStringLiteral("******"); }
    // A configuration file an upload with "clean" removes from the remote folder first.
    static bool isStaleConfigFile(const QString& name);
    // A download without replace leaves a local file alone: drops the files
    // ahead in the list that exist locally, each with its line. True when
    // that emptied the list.
    bool skipKeptDownloads(bool uploading, bool replace);

    QMap<QString, QString> renames;
    QString host;
    QString user;
    QString password; // memory only
    QString localDir;
    QString remoteDir;
    QStringList files;
    std::function<void(FinishCode)> doneCallback;
    int timeoutMs = 5000;
    // The running (or last) run reads from the controller: its messages say so.
    bool downloadRun = false;
};

QString dirOfPath(const QString& path);
QString nameOfPath(const QString& path);
