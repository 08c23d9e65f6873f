/*
 * Holds what an upload or download needs before it starts: connection data, the two folders, the
 * file list and the local-to-remote renames. A subclass reads this state when upload() or
 * download() is called and emits done(code) at the end. That signal is queued to internalDone,
 * which reports the outcome as a Message and then runs the completion callback. Two free functions
 * split slash-separated paths.
 */
#include "AbstractTransfer.h"

#include "ZurerareService.h"

#include <QFileInfo>

namespace {

bool endsWithSeparator(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}

} // namespace

AbstractTransfer::AbstractTransfer(QObject* parent)
    : QObject(parent)
{
    connect(this, &AbstractTransfer::done, this, &AbstractTransfer::internalDone,
            Qt::QueuedConnection);
}

AbstractTransfer::~AbstractTransfer() = default;

bool AbstractTransfer::upload(bool)
{
    // No run was started: no done follows and the callback is not called.
    return false;
}

bool AbstractTransfer::download(bool)
{
    return false;
}

void AbstractTransfer::abort()
{
}

void AbstractTransfer::setConnectionParams(const QString& host, const QString& user,
                                           const QString& password, int timeoutMs)
{
    this->host = host;
    this->user = user;
    this->password = password;
    this->timeoutMs = timeoutMs;
}

void AbstractTransfer::setTargetDir(const QString& localDir, const QString& remoteDir)
{
    this->localDir = localDir;
    if (!localDir.isEmpty() && !endsWithSeparator(localDir))
        this->localDir += QLatin1Char('/');
    // An empty remote folder becomes "/", the root, while an empty local one stays empty and makes
    // FtpTransfer::start refuse the run.
    this->remoteDir = remoteDir;
    if (!endsWithSeparator(remoteDir))
        this->remoteDir += QLatin1Char('/');
}

void AbstractTransfer::setFiles(const QStringList& files)
{
    this->files = files;
    orderUploadFiles(this->files);
    renames.clear();
}

// Each call replaces both folders, so files added one after another must share them. With
// "C:\cfg\a.yaml" and "/opt/ctl/b.yaml", localDir becomes "C:/cfg/", remoteDir "/opt/ctl/", and
// a.yaml maps to b.yaml.
void AbstractTransfer::addFile(const QString& localPath, const QString& remotePath)
{
    QString local = localPath;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A bare name has no folder: keep localDir empty rather than "/".
    const QString localFolder = dirOfPath(local);
    localDir = localFolder.isEmpty() && !local.startsWith(QLatin1Char('/'))
                   ? QString()
                   : localFolder + QLatin1Char('/');
    remoteDir = dirOfPath(remotePath) + QLatin1Char('/');
    const QString name = local.mid(local.lastIndexOf(QLatin1Char('/')) + 1);
    const QString target = remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1);
    renames.insert(name, target);
    files.append(name);
}

void AbstractTransfer::setDoneCallback(const std::function<void(FinishCode)>& callback)
{
    doneCallback = callback;
}

bool AbstractTransfer::skipKeptDownloads(bool uploading, bool replace)
{
    bool skipped = false;
    // Stops at the first file still to be fetched; later ones are checked when they reach the
    // front. For a, b, c with a and c present, the first call drops a and returns false; once b is
    // taken off, the next drops c and returns true.
    while (!uploading && !replace && !files.isEmpty() && QFileInfo::exists(localDir + files.first())) {
        emit progress(QStringLiteral("Download skipped, local file exists: ") + files.first(), false);
        files.removeFirst();
        skipped = true;
    }
    return skipped && files.isEmpty();
}

bool AbstractTransfer::isStaleConfigFile(const QString& name)
{
    return name.endsWith(QLatin1String(".ubjson")) || name.endsWith(QLatin1String(".yaml"))
           || name == QLatin1String("need_update");
}

QString AbstractTransfer::targetName(const QString& name) const
{
    return renames.value(name, name);
}

void AbstractTransfer::internalDone(int code)
{
    if (downloadRun) {
        if (code != Done)
            emit Message(tr("Failed download from %1").arg(host), QString(), 3);
        else
            emit Message(tr("Successful download from %1").arg(host), QString(), 6);
    } else if (code != Done) {
        emit Message(tr("Failed upload to %1").arg(host), QString(), 3);
    } else {
        emit Message(tr("Successful upload to %1").arg(host), QString(), 6);
    }
    if (doneCallback)
        doneCallback(FinishCode(code));
}

QString dirOfPath(const QString& path)
{
    // Empty parts are skipped, so a trailing slash does not count: "/opt/ctl/" gives "/opt", and a
    // bare name gives an empty string.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    QString dir = parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        dir.prepend(QLatin1Char('/'));
    return dir;
}

QString nameOfPath(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    return parts.last().trimmed();
}
