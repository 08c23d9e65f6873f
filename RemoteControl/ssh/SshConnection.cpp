/*
 * Keeps the state of one SSH connection on the owner's side while the session core's worker does
 * the blocking work. connectToHost() posts a connect task, and the worker's answer comes back as a
 * signal that leads to handleConnected() or handleError(). Each attempt and each disconnect raises
 * `generation`, so answers that belong to an earlier run are recognised and dropped. Channels and
 * remote processes share the core with this object.
 */
#include "SshConnection.h"

#include "SftpChannel.h"
#include "SshRemoteProcess.h"
#include "SshWorker.h"

#include <QMetaObject>
#include <QPointer>

SshConnection::SshConnection(const SshConnectionParameters& parameters, QObject* parent)
    : QObject(parent)
    , core(std::make_shared<SshSessionCore>())
    , callback(parameters.hostKeyCallback)
    , hostName(parameters.host)
    , portNumber(parameters.port)
    , user(parameters.userName)
    , timeout(qMax(1, parameters.timeoutSeconds))
    , knownHosts(parameters.knownHostsPath)
    , password(parameters.password)
{
    SshWorker* worker = core->worker();
    // The run number is compared because a queued answer can arrive after disconnectFromHost() or
    // during the next attempt: an answer for run 1 is ignored once `generation` is 2.
    connect(worker, &SshWorker::sessionConnected, this, [this](int run) {
        if (run == generation && currentState == Connecting)
            handleConnected();
    });
    connect(worker, &SshWorker::sessionError, this, [this](int run, int code, const QString& text) {
        if (run == generation && currentState == Connecting)
            handleError(code, text);
    });
    connect(worker, &SshWorker::hostKeyQuestion, this, &SshConnection::askHostKey);
}

SshConnection::~SshConnection() { core->shutdown(); }

void SshConnection::connectToHost()
{
    if (currentState != Unconnected)
        return;
    ++generation;
    currentState = Connecting;
    lastError = NoError;
    lastErrorText.clear();

    SshWorkerParameters parameters;
    parameters.host = hostName;
    parameters.port = portNumber;
    parameters.userName = user;
    parameters.password = password;
    parameters.timeoutSeconds = timeout;
    parameters.knownHostsPath = knownHosts.isEmpty() ? SshHostKeys::knownHostsPath() : knownHosts;
    // Settled once per attempt: the connection's own callback goes before the process-wide one.
    // With neither, the worker is told that it cannot ask.
    activeCallback = callback ? callback : SshHostKeys::hostKeyCallback();
    parameters.canAskHostKey = bool(activeCallback);
    const int run = generation;
    if (!core->post([run, parameters](SshWorker& worker) { worker.connectSession(run, parameters); }))
        QMetaObject::invokeMethod(
            this, [this, run] {
                if (run == generation && currentState == Connecting)
                    handleError(SocketError, QStringLiteral("connection closed"));
            },
            Qt::QueuedConnection);
}

void SshConnection::disconnectFromHost()
{
    const State before = currentState;
    // Raised before anything is posted, so a result already on its way no longer matches.
    ++generation;
    currentState = Unconnected;
    // A connect attempt or a running job may sit in a blocking call, which only the cut socket
    // ends; an idle session is left intact so that it can say goodbye to the server.
    if (before == Connecting || core->isBusy())
        core->shared().cancel();
    core->post([](SshWorker& worker) { worker.disconnectSession(); });
    if (before == Connected)
        QMetaObject::invokeMethod(this, &SshConnection::disconnected, Qt::QueuedConnection);
}

QSharedPointer<SftpChannel> SshConnection::createSftpChannel()
{
    return QSharedPointer<SftpChannel>(new SftpChannel(core));
}

QSharedPointer<SshRemoteProcess> SshConnection::createRemoteProcess(const QByteArray& command)
{
    return QSharedPointer<SshRemoteProcess>(new SshRemoteProcess(core, command));
}

void SshConnection::handleConnected()
{
    currentState = Connected;
    emit connected();
}

void SshConnection::handleError(int code, const QString& text)
{
    currentState = Unconnected;
    lastError = Error(code);
    lastErrorText = text;
    emit error(code, text);
}

void SshConnection::askHostKey(const QString& host, const QString& fingerprint)
{
    // Local copies, because the callback may destroy this object and its members with it.
    const SshHostKeys::Callback ask = activeCallback;
    const std::shared_ptr<SshSessionCore> session = core;
    const int run = generation;
    const QPointer<SshConnection> self(this);
    const bool accept = ask && currentState == Connecting && ask(host, fingerprint);
    // The callback may run an event loop: this connection may be gone or on
    // a later run by now.
    session->shared().answerHostKey(accept && self && run == generation);
}
