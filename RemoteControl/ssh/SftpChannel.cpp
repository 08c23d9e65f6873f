/*
 * Passes SFTP requests on to the connection's worker and turns the worker's answers back into
 * signals of this object. One worker serves every channel of a connection and its signals reach
 * all of them, so each request carries this channel's key and the handlers drop answers with
 * another one. When the core takes no more tasks, the failure is delivered through the event loop,
 * so a caller gets no signal from inside its own call. initialize() has to come before the first
 * job.
 */
#include "SftpChannel.h"

#include "SshWorker.h"

#include <QMetaObject>

SftpChannel::SftpChannel(const std::shared_ptr<SshSessionCore>& sessionCore)
    : core(sessionCore)
    , key(sessionCore->newKey())
{
    SshWorker* worker = core->worker();
    connect(worker, &SshWorker::sftpInitialized, this, &SftpChannel::onInitialized);
    connect(worker, &SshWorker::sftpChannelError, this, &SftpChannel::onChannelError);
    connect(worker, &SshWorker::sftpClosed, this, &SftpChannel::onClosed);
    connect(worker, &SshWorker::sftpFinished, this, &SftpChannel::onFinished);
    connect(worker, &SshWorker::sftpFileInfo, this, &SftpChannel::onFileInfo);
}

SftpChannel::~SftpChannel()
{
    // The task captures the key and not `this`, because it runs after this object is gone.
    if (currentState != Closed) {
        const quint64 channel = key;
        core->post([channel](SshWorker& worker) { worker.sftpClose(channel); });
    }
}

void SftpChannel::initialize()
{
    // initRequested is not cleared again, so a channel that failed or was closed stays closed; a
    // new attempt needs a new channel.
    if (currentState != Closed || initRequested)
        return;
    initRequested = true;
    currentState = Initializing;
    const quint64 channel = key;
    if (!core->post([channel](SshWorker& worker) { worker.sftpInit(channel); }))
        QMetaObject::invokeMethod(
            this, [this] { onChannelError(key, QStringLiteral("not connected")); }, Qt::QueuedConnection);
}

void SftpChannel::closeChannel()
{
    if (currentState == Closed)
        return;
    const quint64 channel = key;
    if (!core->post([channel](SshWorker& worker) { worker.sftpClose(channel); }))
        QMetaObject::invokeMethod(this, [this] { onClosed(key); }, Qt::QueuedConnection);
}

int SftpChannel::listDirectory(const QString& path) { return post(int(SftpJobKind::List), path, QString(), false); }

int SftpChannel::createDirectory(const QString& path) { return post(int(SftpJobKind::Mkdir), path, QString(), false); }

int SftpChannel::removeFile(const QString& path) { return post(int(SftpJobKind::Remove), path, QString(), false); }

int SftpChannel::uploadFile(const QString& localFile, const QString& remoteFile, bool overwrite)
{
    return post(int(SftpJobKind::Upload), localFile, remoteFile, overwrite);
}

int SftpChannel::downloadFile(const QString& remoteFile, const QString& localFile, bool overwrite)
{
    return post(int(SftpJobKind::Download), remoteFile, localFile, overwrite);
}

int SftpChannel::post(int kind, const QString& first, const QString& second, bool flag)
{
    // Initializing is good enough: the worker runs tasks in the order posted, so a job given now
    // runs after sftpInit().
    if (currentState == Closed)
        return 0;
    // The first job gets 1, which leaves 0 free to mean that no job was made.
    const int job = ++lastJob;
    const quint64 channel = key;
    const SftpJobKind jobKind = SftpJobKind(kind);
    if (!core->post([=](SshWorker& worker) { worker.sftpJob(channel, job, jobKind, first, second, flag); }))
        QMetaObject::invokeMethod(
            this, [this, job] { onFinished(key, job, QStringLiteral("connection closed")); }, Qt::QueuedConnection);
    return job;
}

void SftpChannel::onInitialized(quint64 channel)
{
    if (channel != key || currentState != Initializing)
        return;
    currentState = Initialized;
    emit initialized();
}

void SftpChannel::onChannelError(quint64 channel, const QString& reason)
{
    if (channel != key)
        return;
    currentState = Closed;
    emit channelError(reason);
}

void SftpChannel::onClosed(quint64 channel)
{
    // After a channel error the state is Closed already, so closed() does not follow
    // channelError().
    if (channel != key || currentState == Closed)
        return;
    currentState = Closed;
    emit closed();
}

void SftpChannel::onFinished(quint64 channel, int job, const QString& errorText)
{
    if (channel == key)
        emit finished(job, errorText);
}

void SftpChannel::onFileInfo(quint64 channel, int job, const QList<SftpFileInfo>& infos)
{
    if (channel == key)
        emit fileInfoAvailable(job, infos);
}
