#include "NetworkClient.h"

#include "LowDelaySockets.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QHttpMultiPart>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

#ifndef CRATEMAN_REPOSITORY_URL
#define CRATEMAN_REPOSITORY_URL ""
#endif

// SHA-256 of a download as it streams; OpenSSL's keeps pace with the network
// where Qt's own would halve a large download's rate.
struct DownloadDigest
{
    DownloadDigest() : context(EVP_MD_CTX_new())
    {
        if (context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context);
            context = nullptr;
        }
    }
    ~DownloadDigest() { EVP_MD_CTX_free(context); }
    DownloadDigest(const DownloadDigest&) = delete;
    DownloadDigest& operator=(const DownloadDigest&) = delete;

    void addData(const char* bytes, qint64 count)
    {
        if (context && EVP_DigestUpdate(context, bytes, size_t(count)) != 1) {
            EVP_MD_CTX_free(context);
            context = nullptr;
        }
    }
    // Lower-case hex; empty when the digest failed, which matches nothing.
    QByteArray hexResult()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!context || EVP_DigestFinal_ex(context, digest, &length) != 1)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
    }

    EVP_MD_CTX* context;
};

// A held body on its way to disk, with the file that takes it.
struct WriteOut
{
    QSaveFile* file = nullptr; // owned by the download's completion entry
    bool opened = false;       // the body streamed into it already
    QByteArray held;
    quint64 id = 0;
    bool ok = false;
};

// The write-outs in commit order: those waiting for the next request to be
// sent (this thread only) and those handed to the write-out thread.
struct WriteOutQueue
{
    std::deque<WriteOut> waiting;
    QMutex mutex;
    std::deque<WriteOut> handed; // guarded by mutex
    bool draining = false;       // guarded by mutex
};

PendingReply::PendingReply() = default;
PendingReply::PendingReply(PendingReply&&) noexcept = default;
PendingReply& PendingReply::operator=(PendingReply&&) noexcept = default;
PendingReply::~PendingReply() = default;

namespace {

QString writeErrorText(const QString& path)
{
    return QStringLiteral("Failed to write out file ") + path;
}

// What QSaveFile refuses at its open: a target that is a folder or cannot be
// replaced, or a folder that is missing or cannot be written. A few stat
// calls, where creating the file itself would cost far more.
bool targetLooksWritable(const QString& path)
{
    const QFileInfo target(path);
    if (target.exists() && (target.isDir() || !target.isWritable()))
        return false;
    const QFileInfo folder(target.absolutePath());
    return folder.isDir() && folder.isWritable();
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// A quote or line break in a header's quoted value would end it early and let
// the rest become headers of its own; escape them as browsers do.
QByteArray quotedHeaderValue(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

QByteArray fieldDisposition(const QByteArray& key)
{
    return QByteArrayLiteral("form-data; name=\"") + quotedHeaderValue(key) + '"';
}

// multipart/form-data laid out as QHttpMultiPart lays it out; a boundary of
// 32 random hex digits appears in no value but by chance, as Qt's own (from
// the same generator: the system's own would cost a system call a request).
QByteArray formBody(const QVector<QPair<QByteArray, QByteArray>>& fields, QByteArray* boundary)
{
    quint32 random[4];
    QRandomGenerator::global()->fillRange(random);
    *boundary = QByteArrayLiteral("boundary_")
                + QByteArray(reinterpret_cast<const char*>(random), int(sizeof random)).toHex();
    QByteArray body;
    for (const auto& field : fields) {
        body += "--" + *boundary + "\r\nContent-Disposition: " + fieldDisposition(field.first) + "\r\n\r\n";
        body += field.second;
        body += "\r\n";
    }
    body += "--" + *boundary + "--\r\n";
    return body;
}

QByteArray formValue(const QVariant& value)
{
    if (value.type() == QVariant::Bool)
        return value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    return value.toString().toUtf8();
}

} // namespace

NetworkClient::NetworkClient(QObject* parent)
    : QObject(parent)
    , accessManager(new QNetworkAccessManager(this))
    , repositoryUrl(QString::fromUtf8(CRATEMAN_REPOSITORY_URL))
    , syncPool(new QThreadPool(this))
    , writeOuts(new WriteOutQueue)
    , deferredTimer(new QTimer(this))
{
    syncPool->setMaxThreadCount(1);
    deferredTimer->setSingleShot(true);
    deferredTimer->setInterval(0);
    connect(deferredTimer, &QTimer::timeout, this, &NetworkClient::runDeferred);
}

NetworkClient::~NetworkClient()
{
    // Every body the caller heard of goes to disk; a write-out still running
    // posts back to this client.
    runDeferred();
    syncPool->waitForDone();
    // Outstanding replies go with the access manager; none may reach a
    // callback of a client that is gone.
    for (auto& entry : pendingReplies) {
        disconnect(entry.first, nullptr, this, nullptr);
        entry.first->abort();
    }
    pendingReplies.clear();
}

void NetworkClient::setRepositoryUrl(const QString& url)
{
    repositoryUrl = url;
}

void NetworkClient::setCredentials(const QString& email, const QString& password)
{
    accountEmail = email;
    accountPassword = password;
}

void NetworkClient::setAllowPlainHttp(bool allow)
{
    allowPlainHttp = allow;
}

void NetworkClient::sendRequest(const QString& act, const QMap<QString, QVariant>& params, NetworkCallback callback)
{
    emit Message(QStringLiteral("GET ") + repositoryUrl + QStringLiteral("?act=") + act, QString(), 6);
    post(act, params, QString(), std::move(callback), QString(), QString());
}

void NetworkClient::downloadFile(const QString& targetPath, int fileId, NetworkCallback callback,
                                 const QString& expectedSha256, std::function<void()> received)
{
    QMap<QString, QVariant> params;
    params.insert(QStringLiteral("id"), fileId);
    post(QStringLiteral("fileDownload"), params, QString(), std::move(callback), targetPath, expectedSha256,
         std::move(received));
}

void NetworkClient::uploadFile(const QString& filePath, const QMap<QString, QVariant>& params,
                               NetworkCallback callback)
{
    post(QStringLiteral("fileUpload"), params, filePath, std::move(callback), QString(), QString());
}

QString NetworkClient::refusalReason() const
{
    if (repositoryUrl.trimmed().isEmpty())
        return tr("Repository address is not set.");
    const QUrl url(repositoryUrl, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.host().isEmpty()) {
        if (scheme == QLatin1String("https"))
            return QString();
        if (scheme == QLatin1String("http") && (allowPlainHttp || isLoopbackHost(url.host())))
            return QString();
    }
    return tr("Refusing to send the account over plain HTTP to %1.")
        .arg(url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : repositoryUrl);
}

void NetworkClient::failLater(NetworkCallback callback, const QString& errorText)
{
    QTimer::singleShot(0, this, [this, callback = std::move(callback), errorText]() {
        NetworkResult result;
        result.ok = false;
        result.errorText = errorText;
        emit Message(errorText, QString(), 3);
        if (callback)
            callback(result);
    });
}

void NetworkClient::post(const QString& act, const QMap<QString, QVariant>& params, const QString& filePath,
                         NetworkCallback callback, const QString& targetPath, const QString& expectedSha256,
                         std::function<void()> received)
{
    const QString refusal = refusalReason();
    if (!refusal.isEmpty()) {
        failLater(std::move(callback), refusal);
        return;
    }
    const QUrl url(repositoryUrl, QUrl::TolerantMode);
    QNetworkRequest request(url);
    // The form carries the account: it goes to this address and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A fresh connection acknowledges the form at once; a kept-alive one only
    // with TCP_NODELAY, so without it each request gets a connection of its own.
    const bool keptAlive = lowDelayConnections(url);
    // Another request still on its way may have this one go over a new connection.
    if (!pendingReplies.empty())
        connectionsMayGrow = true;
    if (!keptAlive)
        request.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    if (filePath.isEmpty()) {
        // A form of fields alone goes as one buffer: QHttpMultiPart writes
        // each part as a small segment of its own, each held back by Nagle.
        QByteArray boundary;
        const QByteArray body = formBody(formFields(act, params), &boundary);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("multipart/form-data; boundary=\"") + boundary + '"');
        trackReply(accessManager->post(request, body), std::move(callback), targetPath, expectedSha256,
                   std::move(received), keptAlive);
        waitForSend();
        return;
    }
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QString errorText;
    if (!buildMultipart(multiPart, act, params, filePath, &errorText)) {
        delete multiPart;
        failLater(std::move(callback), errorText);
        return;
    }
    QNetworkReply* reply = connectReply(request, multiPart, std::move(callback), targetPath, expectedSha256);
    pendingReplies[reply].keptAlive = keptAlive;
    waitForSend();
}

bool NetworkClient::lowDelayConnections(const QUrl& url)
{
    const QString host = url.host();
    const quint16 port = quint16(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                                              ? 443
                                              : 80));
    if (host != endpointHost || port != endpointPort) {
        endpointHost = host;
        endpointPort = port;
        endpointReached = true;
        lowDelaySockets.clear();
        connectionsMayGrow = true;
        endpointAddresses.clear();
        QHostAddress address;
        if (address.setAddress(host)) {
            endpointAddresses.append(address);
        } else if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
            endpointAddresses << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
        } else {
            // The network library looks the name up through the same cache.
            QHostInfo::lookupHost(host, this, [this, host, port](const QHostInfo& info) {
                if (host == endpointHost && port == endpointPort)
                    endpointAddresses = info.addresses();
            });
        }
    }
    // The connections are given TCP_NODELAY as each reply's headers arrive
    // (noteConnection), before a second request can go over them; a scan
    // here, once a request, would only hold this one up.
    return endpointReached && !endpointAddresses.isEmpty();
}

void NetworkClient::noteConnection(QNetworkReply* reply)
{
    const auto it = pendingReplies.find(reply);
    if (it == pendingReplies.end())
        return;
    if (!connectionsMayGrow && it->second.keptAlive && ++repliesSinceScan < repliesBetweenScans
        && lowDelaySocketsOpen(lowDelaySockets))
        return;
    repliesSinceScan = 0;
    connectionsMayGrow = pendingReplies.size() > 1;
    // The reply's connection is up: none found means it goes elsewhere (a
    // proxy), where TCP_NODELAY cannot be had.
    if (setLowDelayTowards(endpointAddresses, endpointPort, &lowDelaySockets) > 0)
        endpointReached = true;
    else if (it->second.keptAlive)
        endpointReached = false;
}

QVector<QPair<QByteArray, QByteArray>> NetworkClient::formFields(const QString& act,
                                                                 QMap<QString, QVariant> params) const
{
    params.insert(QStringLiteral("l"), accountEmail);
    params.insert(QStringLiteral("p"), accountPassword);
    params.insert(QStringLiteral("act"), act);
    QVector<QPair<QByteArray, QByteArray>> fields;
    fields.reserve(params.size());
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        fields.append(qMakePair(it.key().toLatin1(), formValue(it.value())));
    return fields;
}

bool NetworkClient::buildMultipart(QHttpMultiPart* multiPart, const QString& act, QMap<QString, QVariant> params,
                                   const QString& filePath, QString* errorText)
{
    for (const auto& field : formFields(act, std::move(params)))
        addFormField(multiPart, field.first, field.second);
    if (filePath.isEmpty())
        return true;

    auto* file = new QFile(filePath, multiPart);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        if (errorText)
            *errorText = tr("Failed to open file %1.").arg(filePath);
        return false;
    }
    const QString baseName = QFileInfo(filePath).fileName().remove(QLatin1Char('-'));
    qDebug().nospace() << "attachFilename=" << filePath << ", " << "baseName=" << baseName;
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArrayLiteral("form-data; name=\"fileToUpload\"; filename=\"")
                       + quotedHeaderValue(baseName.toUtf8()) + '"');
    part.setBodyDevice(file);
    multiPart->append(part);
    return true;
}

void NetworkClient::addFormField(QHttpMultiPart* multiPart, const QByteArray& key, const QByteArray& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, fieldDisposition(key));
    part.setBody(value);
    multiPart->append(part);
}

QNetworkReply* NetworkClient::connectReply(const QNetworkRequest& request, QHttpMultiPart* multiPart,
                                           NetworkCallback callback, const QString& targetPath,
                                           const QString& expectedSha256)
{
    QNetworkReply* reply = accessManager->post(request, multiPart);
    multiPart->setParent(reply);
    trackReply(reply, std::move(callback), targetPath, expectedSha256);
    return reply;
}

void NetworkClient::trackReply(QNetworkReply* reply, NetworkCallback callback, const QString& targetPath,
                               const QString& expectedSha256, std::function<void()> received, bool keptAlive)
{
    // Without a bound the network thread buffers a whole download in memory
    // while this thread writes it out. A bound set before the network thread
    // holds the request is lost there, so it is set again once the request is
    // on its way (its upload progress) and when the headers are in; waiting for
    // the headers alone lets the first megabytes of a fast body pile up.
    // A body announced to fit within the bound needs it no more (each setting
    // is a hand-over to the network thread).
    reply->setReadBufferSize(readBufferBytes);
    const auto bound = [reply]() { reply->setReadBufferSize(readBufferBytes); };
    connect(reply, &QNetworkReply::uploadProgress, reply, bound);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply]() {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known || length > readBufferBytes)
            reply->setReadBufferSize(readBufferBytes);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply]() { noteConnection(reply); });

    PendingReply pending;
    pending.callback = std::move(callback);
    pending.isDownload = !targetPath.isEmpty();
    pending.targetPath = targetPath;
    pending.received = std::move(received);
    pending.keptAlive = keptAlive;
    if (pending.isDownload && !expectedSha256.trimmed().isEmpty()) {
        pending.expectedSha256 = expectedSha256.trimmed().toLower().toLatin1();
        pending.hash.reset(new DownloadDigest);
    }
    pendingReplies.emplace(reply, std::move(pending));

    connect(reply, &QNetworkReply::finished, this, &NetworkClient::replyDone);
    connect(reply, &QNetworkReply::uploadProgress, this, &NetworkClient::fileProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64 total) {
        if (sent != total)
            return;
        if (deferredTimer->isActive())
            runDeferred();
        // The target is looked at while the repository works on the request,
        // not once the body is in.
        const auto it = pendingReplies.find(reply);
        if (it != pendingReplies.end() && it->second.isDownload && !it->second.targetChecked) {
            it->second.targetWritable = targetLooksWritable(it->second.targetPath);
            it->second.targetChecked = true;
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &NetworkClient::fileProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &NetworkClient::error);
    connect(reply, &QIODevice::readyRead, this, &NetworkClient::replyReadyRead);
}

namespace {

bool isRedirect(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400;
}

} // namespace

bool NetworkClient::drainBody(QNetworkReply* reply, PendingReply& pending)
{
    if (isRedirect(reply)) {
        reply->readAll(); // a redirect's own body is neither a file nor an envelope
        return true;
    }
    if (!pending.isDownload) {
        if (pending.body.size() + reply->bytesAvailable() > maxEnvelopeBytes) {
            abortReply(reply, tr("Reply too large."));
            return false;
        }
        pending.body += reply->readAll();
        return true;
    }
    if (!pending.targetFile) {
        // A small download is held whole and goes to disk on the write-out
        // thread once it is complete: creating its file here would keep the
        // next request waiting behind the file system.
        const qint64 available = reply->bytesAvailable();
        if (pending.bytesReceived + available <= heldDownloadBytes) {
            if (available <= 0)
                return true;
            const int before = pending.heldBody.size();
            pending.heldBody.resize(before + int(available));
            const qint64 count = reply->read(pending.heldBody.data() + before, available);
            pending.heldBody.resize(before + int(qMax<qint64>(count, 0)));
            if (count > 0) {
                if (pending.hash)
                    pending.hash->addData(pending.heldBody.constData() + before, count);
                pending.bytesReceived += count;
            }
            return true;
        }
        // Too large to hold: from here on it streams into its file.
        const QByteArray held = std::move(pending.heldBody);
        pending.heldBody.clear();
        if (!writeChunk(pending, held.constData(), held.size())) {
            abortReply(reply, writeErrorText(pending.targetPath));
            return false;
        }
    }
    if (downloadBuffer.isEmpty())
        downloadBuffer.resize(int(downloadChunkBytes));
    char* const buffer = downloadBuffer.data();
    for (;;) {
        const qint64 count = reply->read(buffer, downloadChunkBytes);
        if (count <= 0)
            return true;
        if (pending.hash)
            pending.hash->addData(buffer, count);
        pending.bytesReceived += count;
        if (!writeChunk(pending, buffer, count)) {
            abortReply(reply, writeErrorText(pending.targetPath));
            return false;
        }
    }
}

bool NetworkClient::writeChunk(PendingReply& pending, const char* bytes, qint64 count)
{
    if (!pending.targetFile) {
        pending.targetFile.reset(new QSaveFile(pending.targetPath));
        // Unbuffered: the chunk goes to the kernel as it is, not through
        // one more copy.
        if (!pending.targetFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            pending.writeFailed = true;
    }
    if (count > 0 && !pending.writeFailed && pending.targetFile->write(bytes, count) != count)
        pending.writeFailed = true;
    if (pending.writeFailed)
        return false;
    pending.writtenBytes += count;
    startWriteback(pending);
    return true;
}

void NetworkClient::startWriteback(PendingReply& pending)
{
#ifdef Q_OS_LINUX
    // The commit waits until the file is on disk; starting the write-out
    // while the body streams leaves it only the tail to wait for.
    const qint64 unsent = pending.writtenBytes - pending.writebackFrom;
    if (unsent < writebackStepBytes)
        return;
    const int fd = pending.targetFile->handle();
    if (fd >= 0)
        ::sync_file_range(fd, pending.writebackFrom, unsent, SYNC_FILE_RANGE_WRITE);
    pending.writebackFrom = pending.writtenBytes;
#else
    Q_UNUSED(pending)
#endif
}

void NetworkClient::replyReadyRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    const auto it = pendingReplies.find(reply);
    if (it == pendingReplies.end())
        return;
    drainBody(reply, it->second);
}

void NetworkClient::abortReply(QNetworkReply* reply, const QString& errorText)
{
    NetworkResult result;
    result.ok = false;
    result.errorText = errorText;
    finishReply(std::move(result), reply);
}

void NetworkClient::replyDone()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    auto it = pendingReplies.find(reply);
    if (it == pendingReplies.end())
        return; // completed already (an error, an abort)
    if (reply->error() != QNetworkReply::NoError) {
        abortReply(reply, reply->errorString());
        return;
    }
    if (!drainBody(reply, it->second))
        return;
    PendingReply& pending = it->second;

    NetworkResult result;
    if (isRedirect(reply)) {
        result.ok = false;
        result.errorText = tr("Redirect to %1 not followed.")
                               .arg(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl()
                                        .toDisplayString(QUrl::RemoveUserInfo));
    } else if (pending.isDownload) {
        result.ok = pending.bytesReceived > 0;
        if (prepareCommit(result, pending)) {
            startCommit(std::move(result), reply);
            return;
        }
    } else {
        result = readReplyEnvelope(pending.body);
    }
    finishReply(std::move(result), reply);
}

bool NetworkClient::prepareCommit(NetworkResult& result, PendingReply& pending)
{
    if (pending.hash && pending.hash->hexResult() != pending.expectedSha256) {
        if (pending.targetFile)
            pending.targetFile->cancelWriting();
        pending.heldBody.clear();
        result.ok = false;
        result.errorText = tr("Checksum mismatch for %1.").arg(pending.targetPath);
        return false;
    }
    if (pending.targetFile)
        return true;
    // A held body (also an empty one, which still creates or truncates the
    // target) gets its file on the write-out thread. A target that plainly
    // cannot be written fails here, before the caller hears of the body.
    if (!(pending.targetChecked ? pending.targetWritable : targetLooksWritable(pending.targetPath))) {
        result.ok = false;
        result.errorText = writeErrorText(pending.targetPath);
        return false;
    }
    pending.targetFile.reset(new QSaveFile(pending.targetPath));
    return true;
}

void NetworkClient::startCommit(NetworkResult result, QNetworkReply* reply)
{
    QueuedCompletion entry;
    entry.id = ++lastCommitId;
    entry.pending = detachReply(reply);
    entry.result = std::move(result);
    const bool ok = entry.result.ok;
    std::function<void()> received = std::move(entry.pending.received);
    // The file goes to disk and takes its name on the worker while the
    // caller's next request is on its way; nothing here touches it meanwhile.
    // The commit syncs before the rename, so no file is reported before it is
    // on disk.
    entry.syncing = true;
    QSaveFile* const file = entry.pending.targetFile.get();
    const bool opened = file->isOpen();
    const QByteArray held = std::move(entry.pending.heldBody);
    entry.pending.heldBody.clear();
    const quint64 id = entry.id;
    WriteOut writeOut;
    writeOut.file = file;
    writeOut.opened = opened;
    writeOut.held = held;
    writeOut.id = id;
    writeOuts->waiting.push_back(std::move(writeOut));
    commitQueue.push_back(std::move(entry));
    if (ok && received) {
        const QPointer<NetworkClient> self(this);
        received();
        if (!self)
            return;
    }
    // After the caller's own next step, which it may have scheduled just now.
    deferUntilSent();
    flushCompletions();
}

void NetworkClient::syncDone(quint64 id, bool ok)
{
    for (QueuedCompletion& entry : commitQueue) {
        if (entry.id == id) {
            entry.syncing = false;
            entry.syncFailed = !ok;
            break;
        }
    }
    flushCompletions();
}

void NetworkClient::flushCompletions()
{
    const QPointer<NetworkClient> self(this);
    while (self && !commitQueue.empty() && !commitQueue.front().syncing) {
        QueuedCompletion entry = std::move(commitQueue.front());
        commitQueue.pop_front();
        if (entry.syncFailed) {
            entry.result.ok = false;
            entry.result.errorText = writeErrorText(entry.pending.targetPath);
        }
        entry.pending.targetFile.reset();
        deliver(entry.result, entry.pending);
    }
}

void NetworkClient::error(QNetworkReply::NetworkError code)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (code == QNetworkReply::RemoteHostClosedError)
        qDebug() << " RemoteHostClosedError!";
    else
        qDebug() << " NetworkClient::error" << code << reply;
    if (pendingReplies.find(reply) == pendingReplies.end())
        return;
    abortReply(reply, reply->errorString());
}

PendingReply NetworkClient::detachReply(QNetworkReply* reply)
{
    const auto it = pendingReplies.find(reply);
    PendingReply pending = std::move(it->second);
    pendingReplies.erase(it);
    disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    retiredReplies.append(reply);
    return pending;
}

void NetworkClient::deferUntilSent()
{
    if (!deferredTimer->isActive())
        deferredTimer->start(0);
}

void NetworkClient::waitForSend()
{
    // The request's form goes out through this thread (the network thread
    // asks for it); the deferred work waits until it is out, a few
    // milliseconds at most.
    if (!writeOuts->waiting.empty() || !retiredReplies.isEmpty())
        deferredTimer->start(sendWaitMs);
}

void NetworkClient::runDeferred()
{
    deferredTimer->stop();
    if (!writeOuts->waiting.empty()) {
        bool start = false;
        {
            QMutexLocker lock(&writeOuts->mutex);
            for (WriteOut& writeOut : writeOuts->waiting)
                writeOuts->handed.push_back(std::move(writeOut));
            start = !writeOuts->draining;
            writeOuts->draining = true;
        }
        writeOuts->waiting.clear();
        if (start)
            syncPool->start([this]() { drainWriteOuts(); });
    }
    for (const QPointer<QNetworkReply>& reply : qAsConst(retiredReplies)) {
        if (reply)
            reply->deleteLater();
    }
    retiredReplies.clear();
}

void NetworkClient::drainWriteOuts()
{
    for (;;) {
        std::deque<WriteOut> batch;
        {
            QMutexLocker lock(&writeOuts->mutex);
            if (writeOuts->handed.empty()) {
                writeOuts->draining = false;
                return;
            }
            batch.swap(writeOuts->handed);
        }
        // Each file of the batch goes to the kernel and on its way to the
        // disk first; the syncs of the commits then wait on writes that
        // overlap, not on one after the other.
        for (WriteOut& writeOut : batch) {
            QSaveFile* const file = writeOut.file;
            writeOut.ok = writeOut.opened || file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            writeOut.ok = writeOut.ok && (writeOut.held.isEmpty() || file->write(writeOut.held) == writeOut.held.size());
#ifdef Q_OS_LINUX
            if (writeOut.ok && batch.size() > 1 && file->handle() >= 0)
                ::sync_file_range(file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
            writeOut.held.clear();
        }
        for (const WriteOut& writeOut : batch) {
            // A file that never opened is not committed (that would only
            // warn); its temporary goes with the object.
            const bool committed = writeOut.ok && writeOut.file->commit();
            const quint64 id = writeOut.id;
            QMetaObject::invokeMethod(this, [this, id, committed]() { syncDone(id, committed); },
                                      Qt::QueuedConnection);
        }
    }
}

void NetworkClient::finishReply(NetworkResult result, QNetworkReply* reply)
{
    if (pendingReplies.find(reply) == pendingReplies.end())
        return;
    PendingReply pending = detachReply(reply);
    // An unfinished download leaves the old target; the temporary file goes.
    pending.targetFile.reset();
    if (pending.isDownload && !commitQueue.empty()) {
        // Reported after the downloads that finished before it.
        QueuedCompletion entry;
        entry.id = ++lastCommitId;
        entry.pending = std::move(pending);
        entry.result = std::move(result);
        commitQueue.push_back(std::move(entry));
        deferUntilSent();
        flushCompletions();
        return;
    }
    const QPointer<NetworkClient> self(this);
    deliver(result, pending);
    if (self)
        deferUntilSent();
}

void NetworkClient::deliver(const NetworkResult& result, const PendingReply& pending)
{
    if (!result.ok)
        emit Message(result.errorText, QString(), 3);
    if (pending.callback)
        pending.callback(result);
}
