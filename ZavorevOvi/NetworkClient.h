#pragma once

// The package manager's only channel to the package repository: every request
// is one multipart form POST carrying the account's credentials, answered by a
// JSON envelope or, for a download, by the file itself. Each request completes
// exactly once, always from the event loop, through the caller's callback.

#include <QByteArray>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>

#include <QHostAddress>
#include <QList>

#include "LowDelaySockets.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkRequest;
class QSaveFile;
class QThreadPool;
class QTimer;
class QUrl;
struct DownloadDigest;
struct WriteOutQueue;

// The outcome of one repository request.
struct NetworkResult
{
    bool ok = true;
    QString errorText;
    QVariant result;
};

using NetworkCallback = std::function<void(const NetworkResult&)>;

// One outstanding reply.
struct PendingReply
{
    NetworkCallback callback;
    bool isDownload = false;
    QString targetPath;
    // A download's body is complete and checked; its file is on its way to disk.
    std::function<void()> received;
    bool keptAlive = false; // sent without asking the server to close the connection

    // A download streams into a file beside the target that replaces it only
    // when the whole body arrived (and matched the expected checksum).
    std::unique_ptr<QSaveFile> targetFile;
    std::unique_ptr<DownloadDigest> hash;
    QByteArray expectedSha256; // lower-case hex, empty = not checked
    qint64 bytesReceived = 0;
    // A small download's body until it is complete; written out on the
    // write-out thread (empty once the download streams into targetFile).
    QByteArray heldBody;
    qint64 writtenBytes = 0; // into targetFile
    qint64 writebackFrom = 0; // the file's bytes before this are on their way to disk
    bool writeFailed = false;
    // Whether the target looked writable, found while the request was out.
    bool targetChecked = false;
    bool targetWritable = false;
    // An envelope body, held whole (it is small by nature; capped).
    QByteArray body;

    PendingReply();
    PendingReply(PendingReply&&) noexcept;
    PendingReply& operator=(PendingReply&&) noexcept;
    ~PendingReply();
};

// A download's outcome held until its file is on disk and every earlier
// download was reported, so downloads complete in the order they finished.
struct QueuedCompletion
{
    quint64 id = 0;
    PendingReply pending;
    NetworkResult result;
    bool syncing = false; // the file is being written out to disk and named
    bool syncFailed = false;
};

// Reads a reply body as the repository's envelope: an object with `code`,
// `errorText` and `result`. Anything else is a failure; never throws.
NetworkResult readReplyEnvelope(const QByteArray& body);

class NetworkClient : public QObject
{
    Q_OBJECT
public:
    // Envelope bodies above this abort the reply.
    static constexpr qint64 maxEnvelopeBytes = qint64(64) * 1024 * 1024;
    // What a reply may hold unread before the network pauses.
    static constexpr qint64 readBufferBytes = qint64(1) * 1024 * 1024;
    // A download passes through one buffer of this size, small enough to stay
    // in cache between the copy out of the reply, the digest and the write.
    static constexpr qint64 downloadChunkBytes = qint64(256) * 1024;
    // A download up to this size is held until it is complete and written out
    // with its commit, off this thread; a larger one streams into its file.
    static constexpr qint64 heldDownloadBytes = qint64(1) * 1024 * 1024;
    // How much of a download is written before its write-out to disk starts.
    static constexpr qint64 writebackStepBytes = qint64(8) * 1024 * 1024;

    explicit NetworkClient(QObject* parent = nullptr);
    ~NetworkClient() override;

    void setRepositoryUrl(const QString& url);
    QString repositoryUrlText() const { return repositoryUrl; }
    void setCredentials(const QString& email, const QString& password);
    // Lets the account go over plain http:// to a host that is not loopback
    // (a deployment's explicit choice).
    void setAllowPlainHttp(bool allow);

    void sendRequest(const QString& act, const QMap<QString, QVariant>& params, NetworkCallback callback);
    // expectedSha256: hex digest the body must have, empty for none.
    // received: called once the whole body arrived and passed the check, while
    // the file is still being written out; the callback follows once it is on
    // disk (a caller may start its next request meanwhile).
    void downloadFile(const QString& targetPath, int fileId, NetworkCallback callback,
                      const QString& expectedSha256 = QString(), std::function<void()> received = {});
    void uploadFile(const QString& filePath, const QMap<QString, QVariant>& params, NetworkCallback callback);

    // Fills the form; false (with the reason) when the file part cannot be opened.
    bool buildMultipart(QHttpMultiPart* multiPart, const QString& act, QMap<QString, QVariant> params,
                        const QString& filePath, QString* errorText = nullptr);
    static void addFormField(QHttpMultiPart* multiPart, const QByteArray& key, const QByteArray& value);
    QNetworkReply* connectReply(const QNetworkRequest& request, QHttpMultiPart* multiPart, NetworkCallback callback,
                                const QString& targetPath, const QString& expectedSha256 = QString());

    int pendingCount() const { return int(pendingReplies.size() + commitQueue.size()); }

signals:
    void fileProgress(qint64 bytesSent, qint64 bytesTotal);
    void allFinish();
    void Message(QString message, QString extra = QString(), int severity = 6);

private slots:
    void replyDone();
    void error(QNetworkReply::NetworkError code);
    void replyReadyRead();

private:
    void post(const QString& act, const QMap<QString, QVariant>& params, const QString& filePath,
              NetworkCallback callback, const QString& targetPath, const QString& expectedSha256,
              std::function<void()> received = {});
    // The form's fields in order, the account's and act over the caller's.
    QVector<QPair<QByteArray, QByteArray>> formFields(const QString& act, QMap<QString, QVariant> params) const;
    void trackReply(QNetworkReply* reply, NetworkCallback callback, const QString& targetPath,
                    const QString& expectedSha256, std::function<void()> received = {}, bool keptAlive = false);
    // Whether a request may stay on a kept-alive connection: only while the
    // connections to the repository can be given TCP_NODELAY (without it the
    // form, written after the header, waits for the server's delayed
    // acknowledgement, about 40 ms a request).
    bool lowDelayConnections(const QUrl& url);
    void noteConnection(QNetworkReply* reply);
    // Why the account may not go to repositoryUrl; empty when it may.
    QString refusalReason() const;
    // Completes a request that never reached the network, from the event loop.
    void failLater(NetworkCallback callback, const QString& errorText);
    void finishReply(NetworkResult result, QNetworkReply* reply);
    // False when the download ends without its file being kept.
    bool prepareCommit(NetworkResult& result, PendingReply& pending);
    PendingReply detachReply(QNetworkReply* reply);
    void startCommit(NetworkResult result, QNetworkReply* reply);
    void syncDone(quint64 id, bool ok);
    void flushCompletions();
    void deliver(const NetworkResult& result, const PendingReply& pending);
    bool drainBody(QNetworkReply* reply, PendingReply& pending);
    // False when the file cannot be opened or written.
    bool writeChunk(PendingReply& pending, const char* bytes, qint64 count);
    void startWriteback(PendingReply& pending);
    // Work that waits until the next request is on its way (or the event
    // loop's next pass when none follows): write-outs and the deletion of
    // finished replies would otherwise hold up the next request.
    void deferUntilSent();
    void waitForSend();
    void runDeferred();
    // On the write-out thread: writes, syncs and names the files handed over.
    void drainWriteOuts();
    static constexpr int sendWaitMs = 5;
    void abortReply(QNetworkReply* reply, const QString& errorText);

    QNetworkAccessManager* accessManager = nullptr;
    QString repositoryUrl;
    QString accountEmail;
    QString accountPassword;
    std::map<QNetworkReply*, PendingReply> pendingReplies;
    bool allowPlainHttp = false;
    QByteArray downloadBuffer; // reused by every download's chunks
    std::deque<QueuedCompletion> commitQueue;
    quint64 lastCommitId = 0;
    QThreadPool* syncPool = nullptr; // one thread: files are committed in order
    std::unique_ptr<WriteOutQueue> writeOuts;
    QList<QPointer<QNetworkReply>> retiredReplies;       // detached, to be deleted
    QTimer* deferredTimer = nullptr;
    // The repository's address as the connections see it.
    QString endpointHost;
    quint16 endpointPort = 0;
    QList<QHostAddress> endpointAddresses;
    bool endpointReached = true;
    // The connections last given TCP_NODELAY; while they stay open and no
    // request overlapped another (the library opens a second connection only
    // then), a reply's headers need no new scan.
    QVector<LowDelaySocket> lowDelaySockets;
    bool connectionsMayGrow = true;
    int repliesSinceScan = 0;
    // A scan now and then all the same, should the library open one anyway.
    static constexpr int repliesBetweenScans = 64;
};
