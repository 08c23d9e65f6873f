/*
 * Runs an upload or download over FTP as a chain of commands driven by their results. start()
 * resets the run and issues connect and login; taskFinished matches the finished id to a step and
 * goes on: parent listing, mkdir if an upload needs it, folder listing, the files one by one, then
 * close. files holds what is not started, pendingIds what was started and doneIds what completed.
 * The end is reported through finish(), at once when connecting, login or the folder listing
 * fails, otherwise from ftpDone.
 */
#include "FtpTransfer.h"

#include "ftp/FtpClient.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

FtpTransfer::FtpTransfer(QObject* parent)
    : AbstractTransfer(parent)
    , ftp(new FtpClient(this))
    , portText(QStringLiteral("21"))
    , connectTimer(new QTimer(this))
{
    connectTimer->setSingleShot(true);
    // Never earlier than the run's connect time-out (a coarse timer may fire 5 % early).
    connectTimer->setTimerType(Qt::PreciseTimer);
    connect(connectTimer, &QTimer::timeout, this, &FtpTransfer::checkConnection);

    connect(ftp, &FtpClient::commandFinished, this, &FtpTransfer::taskFinished);
    connect(ftp, &FtpClient::listInfo, this, &FtpTransfer::newEntry);
    connect(ftp, &FtpClient::dataTransferProgress, this, &FtpTransfer::uploadProgress);
    connect(ftp, &FtpClient::done, this, &FtpTransfer::ftpDone);
    connect(ftp, &FtpClient::commandStarted, this, &FtpTransfer::taskStarted);
    connect(ftp, &FtpClient::ftpRaw, this, [this](const QString& line, bool isSend) {
        // FTP sends the password in clear text after PASS; listeners of ftpRaw, such as the
        // dialog's log pane, get the mask instead.
        if (isSend && line.startsWith(QLatin1String("PASS ")))
            emit ftpRaw(QStringLiteral("PASS ") + FtpClient::passwordMask() + QStringLiteral("\r\n"), true);
        else
            emit ftpRaw(line, isSend);
    });
}

FtpTransfer::~FtpTransfer()
{
    // Cut first, so no signal from the client can enter the handlers while the files are being
    // deleted.
    ftp->disconnect(this);
    dropOpenFiles();
}

bool FtpTransfer::upload(bool cleanRemote)
{
    return start(true, cleanRemote, false);
}

bool FtpTransfer::download(bool replaceLocal)
{
    return start(false, false, replaceLocal);
}

bool FtpTransfer::start(bool upload, bool cleanRemote, bool replaceLocal)
{
    // The finished download replaces the local file by renaming, so the old
    // copy stays until a complete new one exists; nothing is deleted up front.
    this->replaceLocal = replaceLocal;
    clean = upload && cleanRemote;
    uploading = upload;
    downloadRun = !upload;
    listed = false;
    // -1 stands for a step not requested yet, so an id from the last run is not taken for a step
    // of this one.
    loginId = listId = closeId = parentListId = mkdirId = -1;
    if (host.isEmpty() || files.isEmpty() || localDir.isEmpty())
        return false;

    // A run left unfinished by its caller must not leak into this one.
    connectTimer->stop();
    if (ftp->currentCommand() != FtpClient::None || ftp->hasPendingCommands())
        ftp->abort();
    dropOpenFiles();
    pendingIds.clear();
    fileOfCommand.clear();
    doneIds.clear();
    failedIds.clear();
    failure = 0;
    running = true;

    emit setDirs(localDir, remoteDir);
    emit progress(QStringLiteral("Connecting to: ftp://%1:%2@%3:%4")
                      .arg(user, passwordMask(), host, portText),
                  false);
    emit ftpRaw(QStringLiteral("CONNECT ftp://%1:%2@%3:%4")
                    .arg(user, passwordMask(), host, portText),
                true);
    // Limits the connect step alone: a successful connect stops the timer, so login, listings and
    // file data get no time limit from it.
    connectTimer->start(timeoutMs);

    connected = false;
    finished = false;
    // The connect id is the lowest of the run; taskFinished uses it as the border to earlier runs.
    connectId = ftp->connectToHost(host, quint16(portText.toUInt()));
    loginId = ftp->login(user, password);
    return true;
}

void FtpTransfer::taskFinished(int id, bool error)
{
    // Ids grow with every command: an earlier one belongs to an ended run.
    if (!running || id < connectId)
        return;

    if (id == connectId) {
        if (error) {
            emit progress(QStringLiteral("Ftp connection failed"), true);
            if (finished)
                return;
            finished = true;
            fail(ConnectionFailed);
            finish(ConnectionFailed);
            return;
        }
        connected = true;
        connectTimer->stop();
        emit progress(QStringLiteral("Ftp connected..."), false);
        return;
    }

    if (id == loginId) {
        if (error) {
            emit progress(QStringLiteral("Ftp login failed!"), true);
            closeId = -1;
            // The id of this close is not kept: finish() ends the run, after which taskFinished
            // ignores results.
            ftp->close();
            fail(ConnectionFailed);
            finish(ConnectionFailed);
            return;
        }
        emit progress(QStringLiteral("Ftp login success..."), false);
        listingEntries.clear();
        listing.clear();
        if (nameOfPath(remoteDir).isEmpty()) {
            // The root has no parent to look in.
            listId = ftp->list(remoteDir);
            qDebug() << "request list..." << listId;
            return;
        }
        // For "/opt/ctl/" this lists "/opt", where an upload looks for "ctl" to decide on mkdir.
        parentListId = ftp->list(dirOfPath(remoteDir));
        qDebug() << "request parent dir list..." << remoteDir;
        return;
    }

    if (id == parentListId) {
        // A download only reads: a missing folder fails its listing.
        if (uploading && !listing.contains(nameOfPath(remoteDir))) {
            mkdirId = ftp->mkdir(remoteDir);
            qDebug() << "dir not exists, creating!" << mkdirId << parentListId;
            return;
        }
    }

    if (id == parentListId || id == mkdirId) {
        if (error && id == mkdirId) {
            emit progress(QStringLiteral("Upload error."), true);
            closeAfterFailure(RemoteServerError);
            return;
        }
        // newEntry adds to both containers, so parent entries left here would count as files of
        // the folder: a download of a name found only in the parent would pass the check in
        // startNextFile.
        listingEntries.clear();
        listing.clear();
        listId = ftp->list(remoteDir);
        qDebug() << "request list..." << listId;
        return;
    }

    if (id == listId) {
        if (error) {
            emit progress(QStringLiteral("Ftp list failed!"), true);
            closeId = -1;
            ftp->close();
            fail(RemoteServerError);
            finish(RemoteServerError);
            return;
        }
        emit progress(QStringLiteral("Ftp list obtained..."), false);
        if (clean) {
            // Removals are issued before the first put, so they concern the old files and not the
            // new ones. Their ids are not recorded; a failed removal reaches the last branch of
            // this method and closes the run.
            for (const FtpUrlInfo& entry : listingEntries) {
                const QString& name = entry.name;
                if (entry.isDir || !listing.contains(name))
                    continue;
                if (isStaleConfigFile(name))
                    ftp->remove(remoteDir + name);
            }
            listingEntries.clear();
            listing.clear();
        }
        // Lets the listing's own id through the next test once, to start the first file.
        listed = true;
    }

    if (pendingIds.contains(id) || listed) {
        listed = false;
        if (pendingIds.contains(id)) {
            emit progress(uploading ? QStringLiteral("file uploaded") : QStringLiteral("file downloaded"), false);
            if (error) {
                failedIds.append(id);
                if (uploading) {
                    emit progress(QStringLiteral("Upload error."), true);
                } else {
                    emit progress(QStringLiteral("Download error: ") + ftp->errorString(), false);
                    emit progress(QStringLiteral("Download error."), true);
                }
                closeAfterFailure(RemoteServerError);
                return;
            }
            if (!uploading && !commitDownload(id)) {
                emit progress(QStringLiteral("Download error, cannot write file: ") + fileOfCommand.value(id), false);
                closeAfterFailure(LocalApplicationError);
                return;
            }
            doneIds.append(id);
            // With files a and b: after a, files still holds b and the next one starts; after b,
            // files is empty and 2 started equal 2 done, so the connection is closed.
            if (files.isEmpty() && pendingIds.size() == doneIds.size()) {
                closeId = ftp->close();
                return;
            }
        }
        startNextFile();
        return;
    }

    if (id == closeId) {
        dropOpenFiles();
        // After a failure, a final line here would replace the reason the dialog holds for its
        // error message.
        if (!failure)
            emit progress(QStringLiteral("Finished"), true);
        return;
    }

    if (error) {
        emit progress(QStringLiteral("Upload error."), true);
        closeAfterFailure(RemoteServerError);
    }
}

void FtpTransfer::startNextFile()
{
    // Equal counts mean no file is in flight, so the run can close even if every file was skipped
    // (0 equals 0).
    if (skipKeptDownloads(uploading, replaceLocal) && pendingIds.size() == doneIds.size()) {
        closeId = ftp->close();
        return;
    }
    if (files.isEmpty())
        return;
    const QString name = files.first();
    const QString target = targetName(name);
    if (uploading && !QFileInfo(localDir + name).isFile()) {
        emit progress(QStringLiteral("Upload error, file not exists: ") + name, false);
        closeAfterFailure(LocalApplicationError);
        return;
    }
    if (!uploading && !listing.contains(target)) {
        emit progress(QStringLiteral("Download error, file not exists: ") + name, false);
        closeAfterFailure(RemoteServerError);
        return;
    }

    int id = -1;
    QFile* file = nullptr;
    if (uploading) {
        file = new QFile(localDir + name);
        id = ftp->put(file, remoteDir + target);
        emit progress(QStringLiteral("upload file ") + name, false);
    } else {
        // Written under a temporary name; renamed once complete.
        file = new QFile(localDir + name + partSuffix());
        // WriteOnly empties a leftover part file of the same name. On failure the object is
        // deleted here because openFiles does not hold it yet.
        if (!file->open(QIODevice::WriteOnly)) {
            delete file;
            emit progress(QStringLiteral("Download error, cannot write file: ") + name, false);
            closeAfterFailure(LocalApplicationError);
            return;
        }
        id = ftp->get(remoteDir + target, file);
        emit progress(QStringLiteral("download file ") + name, false);
    }
    // Must be recorded before the client reports on the command, since taskStarted and
    // taskFinished look the id up. openFiles owns the object until commitDownload or dropOpenFiles
    // deletes it.
    fileOfCommand[id] = name;
    pendingIds.append(id);
    openFiles.append(file);
    fileOfId[id] = file;
    files.removeFirst();
}

bool FtpTransfer::commitDownload(int id)
{
    QFile* file = fileOfId.value(id);
    if (!file)
        return false;
    const QString target = localDir + fileOfCommand.value(id);
    // Closing flushes buffered data before the file gets its final name. If a step below fails,
    // the file stays in openFiles, and dropOpenFiles removes the part.
    file->close();
    // Without replace a file that appeared meanwhile stays: the rename fails.
    if (replaceLocal && QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    if (!file->rename(target))
        return false;
    openFiles.removeAll(file);
    fileOfId.remove(id);
    delete file;
    return true;
}

// Local files of commands that did not complete: a partial download goes.
void FtpTransfer::dropOpenFiles()
{
    for (QFile* file : qAsConst(openFiles)) {
        // An upload loses only its QFile object; the source file on disk stays.
        if (!uploading) {
            file->close();
            if (file->fileName().endsWith(partSuffix()))
                QFile::remove(file->fileName());
        }
        delete file;
    }
    openFiles.clear();
    fileOfId.clear();
}

void FtpTransfer::closeAfterFailure(int code)
{
    fail(code);
    // No done is emitted here: ftpDone does that when the client reports its end, using the code
    // kept in failure.
    closeId = ftp->close();
}

void FtpTransfer::fail(int code)
{
    // The first reason stands: fail(3) followed by fail(2) leaves 3.
    if (!failure)
        failure = code;
}

void FtpTransfer::finish(int code)
{
    if (!running)
        return;
    // Cleared before the signal, so a run ends once, and a slot that starts the next run from done
    // keeps the running flag it sets.
    running = false;
    connectTimer->stop();
    emit done(code);
}

void FtpTransfer::taskStarted(int id)
{
    // Commands without a file, such as a listing, have no entry and clear the shown name.
    emit setFilename(fileOfCommand.value(id));
}

void FtpTransfer::newEntry(const FtpUrlInfo& info)
{
    // The list keeps isDir for the clean-up loop; the map answers lookups by name.
    listingEntries.append(info);
    listing[info.name] = qMakePair(info.lastModified, info.size);
}

void FtpTransfer::uploadProgress(qint64 bytes, qint64 total)
{
    // 50 of 200 bytes gives 25 of 100. At zero bytes, at the full size and without a known total,
    // (0, 0) asks the dialog for its busy display.
    if (total > 0 && bytes != 0 && bytes != total) {
        const float part = float(qMin(bytes, total)) / float(total);
        emit updateProgress(int(part * 100), 100);
    } else {
        emit updateProgress(0, 0);
    }
}

void FtpTransfer::abort()
{
    // The client is told to stop before the files it was given are deleted.
    ftp->abort();
    dropOpenFiles();
}

void FtpTransfer::checkConnection()
{
    if (!running || connected || finished)
        return;
    finished = true;
    // With finished already set, this only emits the connection-failed line and returns; the run
    // is ended below.
    taskFinished(connectId, true);
    ftp->abort();
    emit progress(QStringLiteral("Ftp connect timeout."), true);
    fail(ConnectionFailed);
    finish(ConnectionFailed);
}

void FtpTransfer::ftpDone(bool error)
{
    if (!running)
        return;
    // A recorded reason outranks the client's flag: a missing local file gives 3 even if the close
    // itself succeeds. An error without a recorded reason gives 2.
    finish(failure ? failure : (error ? RemoteServerError : Done));
}
