/*
 * Represents one remote command on the owner's side: start() hands it to the connection's worker,
 * whose signals fill the two output buffers and finally set the exit state. As the worker serves
 * several processes, each handler first compares the key. Output stays in the buffers until it is
 * read, also after the command has ended.
 */
#include "SshRemoteProcess.h"

#include "SshWorker.h"

#include <QMetaObject>

SshRemoteProcess::SshRemoteProcess(const std::shared_ptr<SshSessionCore>& sessionCore, const QByteArray& command)
    : core(sessionCore)
    , commandLine(command)
    , key(sessionCore->newKey())
{
    SshWorker* worker = core->worker();
    connect(worker, &SshWorker::processStarted, this, &SshRemoteProcess::onStarted);
    connect(worker, &SshWorker::processOutput, this, &SshRemoteProcess::onOutput);
    connect(worker, &SshWorker::processClosed, this, &SshRemoteProcess::onClosed);
}

SshRemoteProcess::~SshRemoteProcess()
{
    // The task carries only the key, since this object no longer exists when the worker gets to
    // it.
    if (running) {
        const quint64 process = key;
        core->post([process](SshWorker& worker) { worker.processClose(process); });
    }
}

void SshRemoteProcess::start()
{
    // An object runs its command once; a second start() does nothing, even after the command has
    // ended.
    if (startedOnce)
        return;
    startedOnce = true;
    running = true;
    const quint64 process = key;
    const QByteArray command = commandLine;
    if (!core->post([process, command](SshWorker& worker) { worker.processStart(process, command); }))
        QMetaObject::invokeMethod(
            this, [this] { onClosed(key, CrashExit, -1, QByteArray(), QByteArray("not connected")); },
            Qt::QueuedConnection);
}

QByteArray SshRemoteProcess::readAllStandardOutput()
{
    QByteArray result;
    // The swap hands over the bytes and empties the buffer, so each byte is read once.
    result.swap(stdoutBuffer);
    return result;
}

QByteArray SshRemoteProcess::readAllStandardError()
{
    QByteArray result;
    result.swap(stderrBuffer);
    return result;
}

void SshRemoteProcess::onStarted(quint64 process)
{
    if (process == key && running)
        emit started();
}

void SshRemoteProcess::onOutput(quint64 process, const QByteArray& out, const QByteArray& err)
{
    if (process != key || finished)
        return;
    stdoutBuffer += out;
    stderrBuffer += err;
    if (!out.isEmpty())
        emit readyReadStandardOutput();
    if (!err.isEmpty())
        emit readyReadStandardError();
}

void SshRemoteProcess::onClosed(quint64 process, int exitStatus, int exitCode, const QByteArray& out,
                                const QByteArray& err)
{
    // The first closing signal settles the result; one that comes later cannot change the exit
    // state.
    if (process != key || finished)
        return;
    // Text that comes with the closing signal, such as the reason for a failed start, is readable
    // by the time closed() is emitted.
    stdoutBuffer += out;
    stderrBuffer += err;
    running = false;
    finished = true;
    status = exitStatus;
    code = exitCode;
    emit closed(exitStatus);
}
