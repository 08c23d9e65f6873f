/*
 * Runs one command at a time as a remote process and reports its end through oneDone. exec stores
 * the command, and runPending starts it once the connection is up, whichever of the two comes
 * last. Output is collected as it arrives until handleProcessFinished turns the exit status into a
 * code. Every end of a command passes through finishCommand, where the running flag lets the first
 * one count.
 */
#include "SshShell.h"

#include "ssh/SshConnection.h"
#include "ssh/SshRemoteProcess.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>

namespace {
constexpr quint16 SshPort = 22;
}

SshShell::SshShell(QObject* parent)
    : AbstractShell(parent)
{
}

SshShell::~SshShell() = default;

void SshShell::setKnownHostsPath(const QString& path)
{
    knownHostsPath = path;
}

void SshShell::setHostKeyCallback(const HostKeyCallback& callback)
{
    hostKeyCallback = callback;
}

bool SshShell::exec(QString command)
{
    running = true;
    // Identifies this command for the queued end below. If a blank command got 5 and another exec
    // has since made it 6, the old end no longer matches and cannot finish the newer command.
    const quint64 serial = ++commandSerial;
    if (command.trimmed().isEmpty()) {
        // Nothing to run; a blank line in a shell succeeds. Queued, like any
        // other end, so execNext has returned first.
        QMetaObject::invokeMethod(
            this,
            [this, serial]() {
                if (serial == commandSerial)
                    finishCommand(Done, QString(), QString());
            },
            Qt::QueuedConnection);
        return true;
    }
    pendingCommand = command;
    hasPending = true;
    runPending();
    return true;
}

bool SshShell::connectToHost()
{
    return doconnect();
}

bool SshShell::doconnect()
{
    qDebug().noquote().nospace() << " SshShell::doconnect() " << host;
    SshConnectionParameters parameters;
    parameters.host = host;
    parameters.port = SshPort;
    parameters.userName = user;
    parameters.password = password;
    // Whole seconds, at least 1: 2500 ms gives 2, while 400 ms gives 0 and is raised to 1.
    parameters.timeoutSeconds = std::max(1, timeoutMs / 1000);
    parameters.knownHostsPath = knownHostsPath;
    parameters.hostKeyCallback = hostKeyCallback;

    retire(connection);
    connection.reset(new SshConnection(parameters));
    connect(connection.data(), &SshConnection::connected, this, &SshShell::handleConnected);
    connect(connection.data(), &SshConnection::error, this, &SshShell::handleConnectionFailure);
    // A connection lost while a command waits or runs ends the sequence too.
    connect(connection.data(), &SshConnection::disconnected, this, &SshShell::handleConnectionFailure);
    connection->connectToHost();
    return true;
}

bool SshShell::disconnectFromHost()
{
    // Cleared first, so a command cut off here is dropped without a oneDone call.
    running = false;
    hasPending = false;
    pendingCommand.clear();
    retire(process);
    retire(connection);
    return true;
}

void SshShell::retire(QSharedPointer<SshConnection>& old)
{
    if (!old)
        return;
    old->disconnect(this);
    // The queued lambda shares ownership, so the object outlives the signal it may be emitting.
    // The member is null at once, and the last reference held here goes with the event.
    QSharedPointer<SshConnection> held = old;
    old.reset();
    QMetaObject::invokeMethod(
        this, [held]() {}, Qt::QueuedConnection);
}

void SshShell::retire(QSharedPointer<SshRemoteProcess>& old)
{
    if (!old)
        return;
    old->disconnect(this);
    QSharedPointer<SshRemoteProcess> held = old;
    old.reset();
    QMetaObject::invokeMethod(
        this, [held]() {}, Qt::QueuedConnection);
}

void SshShell::runPending()
{
    if (!hasPending || !connection || connection->state() != SshConnection::Connected)
        return;
    retire(process);
    process = connection->createRemoteProcess(pendingCommand.toUtf8());
    // The buffers belong to one process; leftovers would show up in the next command's result.
    stdoutText.clear();
    stderrText.clear();
    pendingCommand.clear();
    hasPending = false;
    if (!process) {
        finishCommand(RemoteServerError, QString(), QString());
        return;
    }
    connect(process.data(), &SshRemoteProcess::readyReadStandardOutput, this, &SshShell::handleProcessReady);
    connect(process.data(), &SshRemoteProcess::readyReadStandardError, this, &SshShell::handleProcessReady);
    connect(process.data(), &SshRemoteProcess::closed, this, &SshShell::handleProcessFinished);
    if (!process->isRunning())
        process->start();
}

void SshShell::handleConnected()
{
    runPending();
}

void SshShell::handleConnectionFailure()
{
    finishCommand(ConnectionFailed, QString(), QString());
}

void SshShell::handleProcessReady()
{
    // Ignores a late signal from a process that has been replaced, which would otherwise touch the
    // current command's buffers.
    if (!process || sender() != process.data())
        return;
    qDebug().noquote() << "handleProcessReady ";
    // Kept as raw bytes and decoded at the end, because a UTF-8 character of several bytes may be
    // split between two reads.
    stdoutText += process->readAllStandardOutput();
    stderrText += process->readAllStandardError();
}

void SshShell::handleProcessFinished(int exitStatus)
{
    if (!process || sender() != process.data())
        return;
    stdoutText += process->readAllStandardOutput();
    stderrText += process->readAllStandardError();
    int code = Done;
    // Any exit code but 0 is a failed command: a failed rm or a broken &&
    // chain exits with 1.
    if (exitStatus != SshRemoteProcess::NormalExit || process->exitCode() != 0) {
        qDebug().noquote().nospace() << "exitStatus=" << exitStatus << ", process->exitCode()=" << process->exitCode();
        code = RemoteServerError;
    }
    finishCommand(code, QString::fromUtf8(stdoutText), QString::fromUtf8(stderrText));
}

void SshShell::finishCommand(int code, const QString& output, const QString& error)
{
    if (!running)
        return;
    // The state is cleared before oneDone. If that call leads straight to another exec, clearing
    // afterwards would wipe out the new command.
    running = false;
    hasPending = false;
    pendingCommand.clear();
    oneDone(code, output, error);
}
