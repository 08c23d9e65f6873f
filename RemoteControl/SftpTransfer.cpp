/*
 * Drives an SFTP session as a chain of signals: startSession connects, handleConnected opens the
 * channel, and handleSftpChannelInitialized begins the folder check. From there taskFinished
 * recognises each job by its id and starts the next step, up to the last file. fileInfoAvailable
 * has to fill the listing before that job's finished signal, which acts on it. The running flag
 * shuts out late signals, and finish is the one place that emits done().
 */
#include "SftpTransfer.h"

#include "ssh/SftpChannel.h"
#include "ssh/SshConnection.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace {

const int kSshPort = 22;

} // namespace

SftpTransfer::SftpTransfer(QObject* parent)
    : AbstractTransfer(parent)
    , connectTimer(new QTimer(this))
{
    connectTimer->setSingleShot(true);
    // Never earlier than the run's connect time-out (a coarse timer may fire 5 % early).
    connectTimer->setTimerType(Qt::PreciseTimer);
    connect(connectTimer, &QTimer::timeout, this, &SftpTransfer::checkConnection);
}

SftpTransfer::~SftpTransfer()
{
    endConnection();
    channel.clear();
    connection.clear();
}

bool SftpTransfer::upload(bool cleanRemote)
{
    return start(true, cleanRemote, true);
}

bool SftpTransfer::download(bool replace)
{
    // A download replaces the local file only once it is complete.
    return start(false, false, replace);
}

void SftpTransfer::setKnownHostsPath(const QString& path)
{
    knownHostsPath = path;
}

void SftpTransfer::setHostKeyCallback(const HostKeyCallback& callback)
{
    hostKeyCallback = callback;
}

bool SftpTransfer::start(bool upload, bool cleanRemote, bool replace)
{
    clean = upload && cleanRemote;
    uploading = upload;
    replaceLocal = replace;
    downloadRun = !upload;
    listed = false;
    // Accepted jobs have ids above 0, so -1 matches none, and an id left from an earlier run
    // cannot pass for a step of this one.
    listId = parentListId = mkdirId = closeId = -1;
    // Nothing would ever finish such a run, so it does not start.
    if (host.isEmpty() || files.isEmpty() || localDir.isEmpty())
        return false;
    startSession();
    return true;
}

void SftpTransfer::startSession()
{
    // A run left unfinished by its caller must not leak into this one.
    connectTimer->stop();
    endConnection();
    // The last run's objects may still be delivering the signal that led here.
    if (connection || channel)
        QTimer::singleShot(0, [oldConnection = connection, oldChannel = channel]() mutable {
            // The lambda holds its own references until the event loop runs again, when the
            // emitting call has returned. The channel goes before the connection that created it.
            oldChannel.clear();
            oldConnection.clear();
        });
    channel.clear();
    connection.clear();
    pendingIds.clear();
    fileOfCommand.clear();
    doneIds.clear();
    listing.clear();
    folders.clear();
    connected = false;
    channelReady = false;
    finished = false;
    running = true;

    emit setDirs(localDir, remoteDir);
    emit progress(QStringLiteral("Connecting to: ftp://%1:%2@%3:%4").arg(user, passwordMask(), host, portText),
                  false);
    qDebug() << " SshShell::doconnect() " << host;

    SshConnectionParameters params;
    params.host = host;
    params.port = kSshPort;
    params.userName = user;
    params.password = password;
    params.timeoutSeconds = qMax(1, timeoutMs / 1000);
    params.knownHostsPath = knownHostsPath;
    params.hostKeyCallback = hostKeyCallback;
    connection.reset(new SshConnection(params));
    connect(connection.data(), &SshConnection::connected, this, &SftpTransfer::handleConnected);
    connect(connection.data(), &SshConnection::error, this, &SftpTransfer::handleConnectionFailure);
    connectTimer->start(qMax(0, timeoutMs));
    connection->connectToHost();
}

void SftpTransfer::handleConnected()
{
    if (!running || finished)
        return;
    connected = true;
    connectTimer->stop();
    emit progress(QStringLiteral("Connected..."), false);
    channel = connection->createSftpChannel();
    connect(channel.data(), &SftpChannel::initialized, this, &SftpTransfer::handleSftpChannelInitialized);
    connect(channel.data(), &SftpChannel::channelError, this, &SftpTransfer::handleSftpChannelError);
    connect(channel.data(), &SftpChannel::finished, this, &SftpTransfer::taskFinished);
    connect(channel.data(), &SftpChannel::fileInfoAvailable, this, &SftpTransfer::fileInfoAvailable);
    channel->initialize();
}

// Also reached when an established connection reports an error in mid-transfer. Whichever comes
// first, this or handleSftpChannelError, sets the code of the run.
void SftpTransfer::handleConnectionFailure()
{
    if (!running)
        return;
    finished = true;
    finish(ConnectionFailed);
    endConnection();
}

void SftpTransfer::handleSftpChannelInitialized()
{
    if (!running)
        return;
    channelReady = true;
    listing.clear();
    folders.clear();
    emit progress(QStringLiteral("Ftp login success..."), false);
    if (nameOfPath(remoteDir).isEmpty()) {
        // The root has no parent to look in.
        requestList();
        return;
    }
    // The parent is listed to learn whether the folder exists. An empty parent becomes ".", the
    // directory an SFTP session starts in.
    const QString parent = dirOfPath(remoteDir);
    parentListId = channel->listDirectory(parent.isEmpty() ? QStringLiteral(".") : parent);
    if (!jobStarted(parentListId))
        return;
    qDebug() << "request parent dir list..." << remoteDir;
}

void SftpTransfer::fileInfoAvailable(int job, const QList<SftpFileInfo>& fileInfoList)
{
    Q_UNUSED(job);
    // Names are added, not assigned, so a listing that arrives in several parts adds up. Clearing
    // is left to the code that requests a listing.
    for (const SftpFileInfo& info : fileInfoList) {
        listing.insert(info.name);
        if (info.type == SftpFileInfo::Directory)
            folders.insert(info.name);
    }
}

void SftpTransfer::handleSftpChannelError(const QString& err)
{
    if (!running)
        return;
    emit progress(QStringLiteral("FTP error:") + err, false);
    finish(RemoteServerError);
    endConnection();
}

void SftpTransfer::requestList()
{
    // Without this the parent's names would remain, and a download could take a file of the parent
    // for one in remoteDir.
    listing.clear();
    folders.clear();
    listId = channel->listDirectory(remoteDir);
    if (!jobStarted(listId))
        return;
    qDebug() << "request list..." << listId;
}

void SftpTransfer::taskFinished(int id, const QString& error)
{
    if (!running)
        return;
    if (!error.isEmpty()) {
        handleSftpChannelError(error);
        return;
    }

    if (id == parentListId) {
        if (!listing.contains(nameOfPath(remoteDir))) {
            mkdirId = channel->createDirectory(remoteDir);
            if (!jobStarted(mkdirId))
                return;
            qDebug() << "dir not exists, creating!" << mkdirId << parentListId;
            return;
        }
        requestList();
        return;
    }

    if (id == mkdirId) {
        requestList();
        return;
    }

    if (id == listId) {
        emit progress(QStringLiteral("Ftp list obtained..."), false);
        if (clean) {
            // Removals are handed over without waiting for their results. The path is plain
            // concatenation, so remoteDir has to end with a separator.
            for (const QString& name : qAsConst(listing))
                if (isStaleConfigFile(name) && !folders.contains(name))
                    if (!jobStarted(channel->removeFile(remoteDir + name)))
                        return;
            listing.clear();
            folders.clear();
        }
        listed = true;
    }

    if (!pendingIds.contains(id) && !listed)
        return; // a removal that went well
    // The flag lets this one call go on to startNextFile. Left true, a finished removal would
    // start a second file while the first is still in flight.
    listed = false;

    if (pendingIds.contains(id)) {
        doneIds.append(id);
        emit progress(uploading ? QStringLiteral("file uploaded") : QStringLiteral("file downloaded"), false);
        // A name leaves files when its job starts, so an empty list is not enough. With two files,
        // the first finish sees one name left and goes on; the second sees none, with 2 ids
        // pending and 2 done, and ends the run.
        if (files.isEmpty() && pendingIds.size() == doneIds.size()) {
            emit progress(QStringLiteral("Finished"), true);
            finish(Done);
            endConnection();
            return;
        }
    }
    startNextFile();
}

void SftpTransfer::startNextFile()
{
    // pendingIds keeps finished ids, so equal sizes mean no file is in flight. If nothing is left
    // to fetch either, the run has to end here, as no later job would report back.
    if (skipKeptDownloads(uploading, replaceLocal) && pendingIds.size() == doneIds.size()) {
        emit progress(QStringLiteral("Finished"), true);
        finish(Done);
        endConnection();
        return;
    }
    if (files.isEmpty())
        return;
    const QString name = files.first();
    const QString target = targetName(name);
    // A missing local file takes the channel-error path too, so it ends the run with
    // RemoteServerError.
    if (uploading && !QFileInfo(localDir + name).isFile()) {
        closeId = -1;
        handleSftpChannelError(QStringLiteral("Upload error, file not exists: ") + name);
        return;
    }
    if (!uploading && (!listing.contains(target) || folders.contains(target))) {
        closeId = -1;
        handleSftpChannelError(QStringLiteral("Download error, file not exists: ") + name);
        return;
    }

    int job = -1;
    if (uploading) {
        job = channel->uploadFile(localDir + name, remoteDir + target, true);
        emit progress(QStringLiteral("upload file ") + name, false);
    } else {
        job = channel->downloadFile(remoteDir + target, localDir + name, replaceLocal);
        emit progress(QStringLiteral("download file ") + name, false);
    }
    if (!jobStarted(job))
        return;
    // taskFinished knows a file job by its id in pendingIds. Unrecorded, its end would be taken
    // for a removal and the run would keep waiting.
    fileOfCommand[job] = name;
    pendingIds.append(job);
    files.removeFirst();
}

// A channel that is gone takes no jobs and would leave the run waiting.
bool SftpTransfer::jobStarted(int job)
{
    if (job > 0)
        return true;
    handleSftpChannelError(QStringLiteral("SFTP channel closed"));
    return false;
}

void SftpTransfer::abort()
{
    if (!running)
        return;
    // The lines and codes of the FTP transfer's abort at the same stage.
    finished = true;
    // The stages are tested in the order a run passes them, and those after the login keep this
    // code. With 3 ids pending and 2 done, a file is in flight.
    int code = RemoteServerError;
    if (!connected) {
        emit progress(QStringLiteral("Ftp connection failed"), true);
        code = ConnectionFailed;
    } else if (!channelReady) {
        emit progress(QStringLiteral("Ftp login failed!"), true);
        code = ConnectionFailed;
    } else if (pendingIds.size() > doneIds.size()) {
        emit progress(uploading ? QStringLiteral("file uploaded") : QStringLiteral("file downloaded"), false);
        emit progress(uploading ? QStringLiteral("Upload error.") : QStringLiteral("Download error."), true);
    } else {
        emit progress(QStringLiteral("Ftp list failed!"), true);
    }
    finish(code);
    // Closing the connection cancels the job in flight; a download leaves no partial file.
    endConnection();
}

void SftpTransfer::checkConnection()
{
    if (!running || connected || finished)
        return;
    finished = true;
    emit progress(QStringLiteral("Sftp connect timeout."), true);
    finish(ConnectionFailed);
    endConnection();
}

void SftpTransfer::finish(int code)
{
    if (!running)
        return;
    // Cleared before done() is emitted, so an abort or late error raised from a connected slot
    // finds no run and cannot cause a second done().
    running = false;
    connectTimer->stop();
    emit done(code);
}

// Signals of an ended run's connection reach nothing.
void SftpTransfer::endConnection()
{
    // Both pointers stay set: this can run inside a signal from these very objects, and releasing
    // them here could destroy the sender in mid-emit.
    if (channel)
        channel->disconnect(this);
    if (connection) {
        connection->disconnect(this);
        connection->disconnectFromHost();
    }
}
