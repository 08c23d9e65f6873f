#include "LocalTransfer.h"

#include "ZurerareService.h"

#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>

LocalTransfer::LocalTransfer(QObject* parent)
    : AbstractTransfer(parent)
{
}

bool LocalTransfer::upload(bool)
{
    schedule(true);
    return true;
}

bool LocalTransfer::download(bool)
{
    schedule(false);
    return true;
}

void LocalTransfer::schedule(bool upload)
{
    // A start timer left from an earlier call must not start a second copy.
    if (copyTimer != -1)
        killTimer(copyTimer);
    uploading = upload;
    copyTimer = startTimer(1, Qt::CoarseTimer);
}

// Replaces `to` with a copy of `from`; the target is removed only once the
// source is known to exist, so a missing source loses nothing.
bool LocalTransfer::copyOne(const QString& from, const QString& to, const QString& name)
{
    if (!QFileInfo(from).isFile()) {
        emit progress(tr("Source file %1 not found").arg(from), true);
        return false;
    }
    if (QFileInfo::exists(to) && !QFile::remove(to)) {
        emit progress(tr("Cannot replace file %1").arg(to), true);
        return false;
    }
    if (!QFile::copy(from, to)) {
        emit progress(tr("Cannot copy file %1").arg(name), true);
        return false;
    }
    return true;
}

void LocalTransfer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != copyTimer) {
        AbstractTransfer::timerEvent(event);
        return;
    }
    killTimer(copyTimer);
    copyTimer = -1;

    const QStringList names = files;
    files.clear();

    const bool targetExists = QFileInfo(remoteDir).isDir();
    bool ok = targetExists;
    if (targetExists) {
        for (const QString& name : names) {
            if (uploading) {
                if (!copyOne(localDir + name, remoteDir + name, name)) {
                    ok = false;
                    break;
                }
                // Only a file this run has just copied may run as a hook.
                const InstallHookResult hook =
                    runInstallHook(remoteDir.toStdString(), name.toStdString(), hookTimeoutMs);
                if (!hook.ok) {
                    emit progress(tr("Install script %1 failed: %2")
                                      .arg(name, QString::fromStdString(hook.error)),
                                  true);
                    ok = false;
                    break;
                }
            } else if (!copyOne(remoteDir + name, localDir + name, name)) {
                ok = false;
                break;
            }
        }
    }

    emit progress(QStringLiteral("Finished"), true);
    emit done(ok ? Done : LocalApplicationError);
}
