/*
 * Does the libssh work of one connection on a thread of its own: connecting, host key check,
 * login, SFTP jobs and remote commands. SshSessionCore owns the thread and queues tasks, which the
 * worker runs one at a time and answers by signals. SshSharedState is what both threads touch:
 * through it a cancel shuts the socket down under a blocked call, and the answer about a host key
 * reaches the waiting worker. SFTP channels and processes need a logged-in session, and
 * freeSession() ends them together with it.
 */
#include "SshWorker.h"

#include "SshConnection.h"
#include "SshRemoteProcess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryFile>
#include <QThread>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SFTP data per request: writes wait for their status one by one, so they
// are large; reads are pipelined.
constexpr int uploadChunk = 128 * 1024;
constexpr uint32_t downloadChunk = 64 * 1024;
// With 64 KiB each, 24 requests keep up to 1.5 MiB under way, so a download does not wait one
// round trip per chunk.
constexpr int downloadDepth = 24;
// Longest wait of one processStep() for output. Other tasks get their turn between the steps, so a
// larger value would delay them.
constexpr int processPollMs = 50;

// A code without a text of its own keeps its number: 99 gives "error 99".
QString sftpStatusText(int code)
{
    switch (code) {
    case SSH_FX_OK: return QString();
    case SSH_FX_EOF: return QStringLiteral("end of file");
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("no such file");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("permission denied");
    case SSH_FX_FAILURE: return QStringLiteral("failure");
    case SSH_FX_BAD_MESSAGE: return QStringLiteral("bad message");
    case SSH_FX_NO_CONNECTION: return QStringLiteral("no connection");
    case SSH_FX_CONNECTION_LOST: return QStringLiteral("connection lost");
    case SSH_FX_OP_UNSUPPORTED: return QStringLiteral("operation not supported");
    case SSH_FX_INVALID_HANDLE: return QStringLiteral("invalid handle");
    case SSH_FX_NO_SUCH_PATH: return QStringLiteral("no such path");
    case SSH_FX_FILE_ALREADY_EXISTS: return QStringLiteral("file already exists");
    case SSH_FX_WRITE_PROTECT: return QStringLiteral("write protected");
    case SSH_FX_NO_MEDIA: return QStringLiteral("no media");
    default: return QStringLiteral("error %1").arg(code);
    }
}

QByteArray remotePath(const QString& path) { return path.toUtf8(); }

// libssh's own log is dropped whatever its level: at its higher levels it
// would show packet contents.
void dropLibsshLog(int, const char*, const char*, void*) {}

// The worker's thread. When its event loop ends it frees the worker (and so
// any session left), then the crypto library's state of this thread: error
// queue and random generators. Left to the library, that state goes only as
// the system thread ends, after QThread::wait() has returned; at program exit
// the library's own clean-up may run first (the state is then lost) or at the
// same time.
class SshThread : public QThread
{
public:
    // Takes the worker over: run() deletes it, so no one else may.
    explicit SshThread(QObject* object)
        : worker(object)
    {
    }

protected:
    void run() override
    {
        exec();
        delete worker;
        OPENSSL_thread_stop();
    }

private:
    QObject* worker;
};

void setBlocking(int fd, bool blocking)
{
    // Only O_NONBLOCK changes and the other flags are kept; a descriptor whose flags cannot be
    // read is left as it is.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

} // namespace

// ---- shared state ----------------------------------------------------------

void SshSharedState::cancel()
{
    // The lock keeps the worker from closing the descriptor between the test and the shutdown,
    // when its number could already belong to another file.
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    if (socketFd >= 0)
        ::shutdown(socketFd, SHUT_RDWR);
    // Wakes a worker that waits for the answer about a host key and not for the network.
    answered.notify_all();
}

// Called once the old session is freed. Until then the flag has to stay set, so that tasks queued
// before the disconnect fail quickly instead of using the cut connection.
void SshSharedState::resetCancel() { cancelled = false; }

void SshSharedState::setSocket(int fd)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Takes ownership of `fd` and closes the descriptor held before.
    if (socketFd >= 0)
        ::close(socketFd);
    socketFd = fd;
    // A cancel that came while no socket was registered is applied to the new one.
    if (cancelled && socketFd >= 0)
        ::shutdown(socketFd, SHUT_RDWR);
}

void SshSharedState::clearSocket()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (socketFd >= 0)
        ::close(socketFd);
    socketFd = -1;
}

void SshSharedState::resetHostKeyAnswer()
{
    std::lock_guard<std::mutex> lock(mutex);
    // -1 stands for no answer yet, 0 for refused and 1 for accepted.
    hostKeyAnswer = -1;
}

void SshSharedState::answerHostKey(bool accept)
{
    std::lock_guard<std::mutex> lock(mutex);
    hostKeyAnswer = accept ? 1 : 0;
    answered.notify_all();
}

bool SshSharedState::waitHostKeyAnswer()
{
    std::unique_lock<std::mutex> lock(mutex);
    // There is no time limit, since a person may be deciding. The condition is tested under the
    // lock before sleeping, so an answer that came before this call is not missed.
    answered.wait(lock, [this] { return hostKeyAnswer >= 0 || cancelled.load(); });
    // A cancel outweighs an acceptance that arrived at the same time.
    return !cancelled.load() && hostKeyAnswer == 1;
}

// ---- core ------------------------------------------------------------------

SshSessionCore::SshSessionCore()
    : state(std::make_shared<SshSharedState>())
{
    // Done once per process, with the first core. The two types must be registered before signals
    // can carry them from one thread to another through an event queue.
    static const bool registered = [] {
        qRegisterMetaType<SftpFileInfo>("SftpFileInfo");
        qRegisterMetaType<QList<SftpFileInfo>>("QList<SftpFileInfo>");
        ssh_set_log_callback(dropLibsshLog);
        ssh_set_log_level(SSH_LOG_NOLOG);
        return true;
    }();
    Q_UNUSED(registered);
    // Made without a parent, because Qt does not move an object that has one to another thread.
    workerObject = new SshWorker(state);
    thread = new SshThread(workerObject);
    thread->setObjectName(QStringLiteral("ssh"));
    // Has to happen before tasks are posted: a queued call runs in the thread its target belongs
    // to. Tasks posted before the event loop is up wait in its queue.
    workerObject->moveToThread(thread);
    thread->start();
}

SshSessionCore::~SshSessionCore() { shutdown(); }

bool SshSessionCore::post(std::function<void(SshWorker&)> task)
{
    // Testing `stopped` and queueing the task are one step under this lock. Otherwise a task could
    // slip in behind the release task of shutdown() and be lost without a report.
    std::lock_guard<std::mutex> lock(postMutex);
    if (stopped)
        return false;
    SshWorker* target = workerObject;
    // The task holds its own reference to the shared state, so the counter is still there when the
    // core is not.
    std::shared_ptr<SshSharedState> shared = state;
    // Counted from the moment it is queued until it has run, so waiting tasks count as well as the
    // running one.
    ++shared->pendingTasks;
    QMetaObject::invokeMethod(
        target,
        [target, shared, task] {
            task(*target);
            --shared->pendingTasks;
        },
        Qt::QueuedConnection);
    return true;
}

void SshSessionCore::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(postMutex);
        if (stopped)
            return;
        // From here on post() refuses, which makes the release task below the last one in the
        // queue. A second shutdown(), such as the one from the destructor, returns above.
        stopped = true;
        if (isBusy())
            state->cancel();
        // Runs after every task posted before, so each of them still reports.
        SshWorker* target = workerObject;
        QMetaObject::invokeMethod(
            target,
            [target] {
                target->releaseAll();
                // Ends exec() in SshThread::run(), which then deletes the worker.
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
    }
    // A task queued behind a long one would keep the thread: cut it short
    // when the thread is not done at once.
    if (!thread->wait(200)) {
        // Needed even if the core was cancelled above: a disconnect task run since then may have
        // cleared the flag.
        state->cancel();
        if (!thread->wait(5000)) {
            // Some calls, such as a name lookup, do not end with the socket. After these five
            // seconds the thread is left to finish by itself and its object is deleted then, since
            // destroying a running QThread aborts the program.
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            thread = nullptr;
            return;
        }
    }
    delete thread;
    thread = nullptr;
}

// ---- worker ----------------------------------------------------------------

struct SshWorker::Process
{
    // Owned here; freed by finishProcess(), or by freeSession() together with the whole session.
    ssh_channel channel = nullptr;
};

SshWorker::SshWorker(const std::shared_ptr<SshSharedState>& shared)
    : state(shared)
{
}

SshWorker::~SshWorker() { releaseAll(); }

QString SshWorker::sessionErrorText() const
{
    const char* text = session ? ssh_get_error(session) : nullptr;
    const QString result = text ? QString::fromUtf8(text) : QString();
    // The fallback keeps messages built from this text from ending in nothing after the colon.
    return result.isEmpty() ? QStringLiteral("SSH error") : result;
}

QString SshWorker::sftpErrorText(sftp_session sftp) const
{
    // Asked first, because after a cancel the library's own error would only describe the cut
    // socket.
    if (state->isCancelled())
        return QStringLiteral("connection closed");
    const int code = sftp ? sftp_get_error(sftp) : SSH_FX_FAILURE;
    // No SFTP status although the call failed means that the trouble lies below SFTP, so the
    // session's error is used.
    if (code == SSH_FX_OK)
        return sessionErrorText();
    return sftpStatusText(code);
}

// Connects by itself and then hands the socket to libssh, so that both the time limit and a cancel
// work during the connect. The addresses of the host are tried in turn until one answers. `code`
// and `errorText` are preset to a failure and mean something only when the result is false.
bool SshWorker::openSocket(const SshWorkerParameters& parameters, QString* errorText, int* code)
{
    addrinfo hints{};
    // Accepts IPv4 and IPv6 addresses alike.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const QByteArray host = parameters.host.toUtf8();
    const QByteArray port = QByteArray::number(parameters.port);
    const int resolved = ::getaddrinfo(host.constData(), port.constData(), &hints, &addresses);
    if (resolved != 0 || !addresses) {
        *code = SshConnection::SocketError;
        *errorText = QStringLiteral("cannot resolve %1: %2").arg(parameters.host, QString::fromLocal8Bit(gai_strerror(resolved)));
        return false;
    }
    // In milliseconds and for each address separately: with 10 seconds and two silent addresses
    // the call can take about 20 seconds.
    const qint64 deadline = qint64(parameters.timeoutSeconds) * 1000;
    *code = SshConnection::SocketError;
    *errorText = QStringLiteral("cannot connect to %1").arg(parameters.host);
    for (addrinfo* address = addresses; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            continue;
        // The shared state gets a duplicate of the descriptor. A shutdown through it acts on the
        // same socket, yet each side closes only its own number, so neither can pull it away from
        // the other.
        state->setSocket(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        // Lets connect() return at once with EINPROGRESS, so that the waiting is done in the loop
        // below.
        setBlocking(fd, false);
        int rc = ::connect(fd, address->ai_addr, address->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // Short slices, so a cancel is seen at once.
            qint64 waited = 0;
            // Result for the case that the loop runs out of time without an answer.
            rc = -1;
            errno = ETIMEDOUT;
            while (waited < deadline && !state->isCancelled()) {
                pollfd entry{fd, POLLOUT, 0};
                const int ready = ::poll(&entry, 1, 100);
                if (ready > 0) {
                    // A ready socket only means that the attempt is over; SO_ERROR tells whether
                    // it succeeded.
                    int failure = 0;
                    socklen_t length = sizeof failure;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
                    rc = failure == 0 ? 0 : -1;
                    // Put into errno because the message further down is made from it.
                    errno = failure;
                    break;
                }
                if (ready < 0 && errno != EINTR)
                    break;
                // Time is counted in slices: a limit of 10 seconds makes 100 polls. A poll
                // interrupted by a signal counts as a full slice.
                waited += 100;
            }
            if (rc != 0 && waited >= deadline) {
                *code = SshConnection::TimeoutError;
                *errorText = QStringLiteral("connection to %1 timed out").arg(parameters.host);
            }
        }
        if (rc == 0 && !state->isCancelled()) {
            setBlocking(fd, true);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // With a descriptor set, libssh uses this connected socket and opens none of its own.
            ssh_options_set(session, SSH_OPTIONS_FD, &fd);
            struct stat status{};
            ::fstat(fd, &status);
            sessionFd = fd;
            // The inode identifies the socket itself. freeSession() compares it to find out
            // whether the number still stands for this socket.
            sessionInode = quint64(status.st_ino);
            ::freeaddrinfo(addresses);
            return true;
        }
        // A timeout stays the reported reason even when a later address fails in another way.
        if (*code != SshConnection::TimeoutError)
            *errorText = QStringLiteral("cannot connect to %1: %2").arg(parameters.host, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        state->clearSocket();
        if (state->isCancelled())
            break;
    }
    ::freeaddrinfo(addresses);
    if (state->isCancelled())
        *errorText = QStringLiteral("connection closed");
    return false;
}

// 0 when the key is trusted, else SshConnection::HostKeyError with the reason.
int SshWorker::checkHostKey(const SshWorkerParameters& parameters, QString* errorText)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || !key) {
        *errorText = QStringLiteral("no host key from %1").arg(parameters.host);
        return SshConnection::HostKeyError;
    }
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    QString fingerprint;
    // The fingerprint is for the question and the messages; the decision below is made on the
    // session's key and not on this text.
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        fingerprint = QString::fromLatin1(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);

    QString reason;
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        return 0;
    // A changed key and a key of another type are refused without a question; only a host without
    // an entry gets as far as asking.
    case SSH_KNOWN_HOSTS_CHANGED:
        reason = QStringLiteral("the host key has changed");
        break;
    case SSH_KNOWN_HOSTS_OTHER:
        reason = QStringLiteral("the host is known with a key of another type");
        break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        if (!parameters.canAskHostKey) {
            reason = QStringLiteral("the host key is unknown");
            break;
        }
        // Must come before the question: an answer left from earlier would be taken for the new
        // one, and a reset after it could wipe a quick reply.
        state->resetHostKeyAnswer();
        // The question is queued to the connection's thread while this one blocks until
        // answerHostKey() or cancel(). No other task of the worker runs meanwhile.
        emit hostKeyQuestion(parameters.host, fingerprint);
        if (!state->waitHostKeyAnswer()) {
            reason = QStringLiteral("the host key was not accepted");
            break;
        }
        // The folder may not exist yet when the first key is stored.
        QDir().mkpath(QFileInfo(parameters.knownHostsPath).absolutePath());
        // A key that cannot be stored is still accepted for this session, because the user agreed
        // to it; the next connection has to ask again.
        if (ssh_session_update_known_hosts(session) != SSH_OK)
            qWarning().noquote() << QStringLiteral("SSH: cannot store the host key of %1 in %2: %3")
                                        .arg(parameters.host, parameters.knownHostsPath, sessionErrorText());
        else
            qInfo().noquote() << QStringLiteral("SSH: host key of %1 stored: %2").arg(parameters.host, fingerprint);
        return 0;
    // An error while checking counts as a refusal, so an unreadable file does not lead to a
    // question.
    default:
        reason = QStringLiteral("the known hosts cannot be read");
        break;
    }
    qWarning().noquote() << QStringLiteral("SSH: host key of %1 refused (%2): %3").arg(parameters.host, reason, fingerprint);
    *errorText = QStringLiteral("Host key of %1 refused: %2 (%3)").arg(parameters.host, reason, fingerprint);
    return SshConnection::HostKeyError;
}

bool SshWorker::authenticate(const SshWorkerParameters& parameters)
{
    // This request comes first because the server's reply to it carries the list of methods read
    // below. A server that asks for no credentials lets the user in right here.
    int rc = ssh_userauth_none(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    // An error, unlike a denial, means that the exchange itself failed, so other methods are not
    // tried.
    if (rc == SSH_AUTH_ERROR)
        return false;
    const int methods = ssh_userauth_list(session, nullptr);
    const QByteArray password = parameters.password.toUtf8();
    // `methods` is a bit mask. A denied password falls through to the interactive method, which
    // some servers offer for the same password.
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        rc = ssh_userauth_password(session, nullptr, password.constData());
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        if (rc == SSH_AUTH_ERROR)
            return false;
    }
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        rc = ssh_userauth_kbdint(session, nullptr, nullptr);
        // A server may ask in several rounds, and a round may hold no prompt at all. The limit of
        // eight ends the exchange with a server that keeps asking.
        for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(session);
            for (int i = 0; i < prompts; ++i)
                ssh_userauth_kbdint_setanswer(session, unsigned(i), password.constData());
            rc = ssh_userauth_kbdint(session, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS)
            return true;
    }
    return false;
}

// Goes through options, socket, SSH handshake, host key and login in this order and stops at the
// first failure. Each run ends in one signal, sessionConnected() or sessionError(), that carries
// `generation` back so the receiver can match it. On failure the session is freed before the
// signal goes out.
void SshWorker::connectSession(int generation, const SshWorkerParameters& parameters)
{
    freeSession();
    session = ssh_new();
    if (!session) {
        emit sessionError(generation, SshConnection::ProtocolError, QStringLiteral("cannot create an SSH session"));
        return;
    }
    // No configuration files, no logging (secrets stay out of every log).
    bool processConfig = false;
    int verbosity = SSH_LOG_NOLOG;
    // libssh reads each option through a pointer to a fixed type, long for the timeout and
    // unsigned int for the port, so the types of these variables must not change.
    long timeout = qMax(1, parameters.timeoutSeconds);
    unsigned int port = parameters.port;
    int noDelay = 1;
    const QByteArray host = parameters.host.toUtf8();
    const QByteArray user = parameters.userName.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(parameters.knownHostsPath);
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(session, SSH_OPTIONS_NODELAY, &noDelay);
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    // Only the file given above decides which hosts are known; the system-wide list is left out.
    ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");

    QString errorText;
    int code = SshConnection::SocketError;
    // Follows the options, because it stores the connected socket in the same session.
    if (!openSocket(parameters, &errorText, &code)) {
        freeSession();
        emit sessionError(generation, code, errorText);
        return;
    }
    if (ssh_connect(session) != SSH_OK) {
        errorText = state->isCancelled() ? QStringLiteral("connection closed") : sessionErrorText();
        // The error text is the only hint at a timeout here; leaving out the first letter matches
        // both "Timeout" and "timeout".
        code = errorText.contains(QLatin1String("imeout")) ? SshConnection::TimeoutError : SshConnection::ProtocolError;
        freeSession();
        emit sessionError(generation, code, errorText);
        return;
    }
    code = checkHostKey(parameters, &errorText);
    // The order matters: the password is sent only after the host key check has returned 0.
    if (code == 0 && !state->isCancelled() && !authenticate(parameters)) {
        code = SshConnection::AuthenticationError;
        errorText = state->isCancelled() ? QStringLiteral("connection closed")
                                         : QStringLiteral("authentication of %1 at %2 failed")
                                               .arg(parameters.userName, parameters.host);
    }
    // Catches a cancel after the key was accepted, which skips the login, and one during a login
    // that still succeeded. Neither may be reported as connected.
    if (code == 0 && state->isCancelled()) {
        code = SshConnection::SocketError;
        errorText = QStringLiteral("connection closed");
    }
    if (code != 0) {
        freeSession();
        emit sessionError(generation, code, errorText);
        return;
    }
    authenticated = true;
    emit sessionConnected(generation);
}

// Frees in the order of dependence: process channels and SFTP sessions first, since they refer to
// the session, then the session, then the sockets. Without a session the steps find nothing to do,
// so it can be called at any time on the worker's thread.
void SshWorker::freeSession()
{
    for (Process* process : qAsConst(processes)) {
        ssh_channel_free(process->channel);
        delete process;
    }
    // Takes these processes off the count that processStart() raised, as finishProcess() is not
    // called for them.
    if (!processes.isEmpty())
        state->runningProcesses -= processes.size();
    processes.clear();
    for (sftp_session sftp : qAsConst(sftpSessions))
        sftp_free(sftp);
    sftpSessions.clear();
    if (session) {
        // The goodbye to the server is skipped after a cancel, when the socket is already shut
        // down.
        if (ssh_is_connected(session) && !state->isCancelled())
            ssh_disconnect(session);
        ssh_free(session);
        session = nullptr;
    }
    if (sessionFd >= 0) {
        struct stat status{};
        // libssh may have closed the descriptor by now and the number may have been given to
        // another file. Only a matching inode shows that it is still this session's socket and has
        // to be closed here.
        if (::fstat(sessionFd, &status) == 0 && quint64(status.st_ino) == sessionInode)
            ::close(sessionFd);
        sessionFd = -1;
    }
    authenticated = false;
    // Comes last, so that a cancel() from the other thread can still cut a call that blocks
    // further up.
    state->clearSocket();
}

void SshWorker::disconnectSession()
{
    // The keys are copied first because freeSession() empties both maps. The signals go out
    // afterwards, when nothing of the old session is left.
    const QList<quint64> running = processes.keys();
    const QList<quint64> channels = sftpSessions.keys();
    freeSession();
    // Only after freeSession(), which looks at the flag to decide on the goodbye. From here on the
    // worker can connect again.
    state->resetCancel();
    for (quint64 key : running)
        emit processClosed(key, SshRemoteProcess::CrashExit, -1, QByteArray(), QByteArray());
    for (quint64 key : channels)
        emit sftpClosed(key);
}

// Runs as the last task of shutdown() and again from the destructor, where it finds nothing left
// to release.
void SshWorker::releaseAll() { disconnectSession(); }

// ---- SFTP ------------------------------------------------------------------

void SshWorker::sftpInit(quint64 key)
{
    // Reached with a session that is missing, not logged in or cancelled, for instance when a
    // channel was initialized before the connection was up.
    if (!session || !authenticated || state->isCancelled()) {
        emit sftpChannelError(key, QStringLiteral("not connected"));
        return;
    }
    sftp_session sftp = sftp_new(session);
    if (!sftp) {
        emit sftpChannelError(key, QStringLiteral("cannot open the SFTP channel: ") + sessionErrorText());
        return;
    }
    if (sftp_init(sftp) != SSH_OK) {
        // Read before sftp_free(), since the error is kept in the SFTP session.
        const QString reason = sftpErrorText(sftp);
        sftp_free(sftp);
        emit sftpChannelError(key, QStringLiteral("cannot start SFTP: ") + reason);
        return;
    }
    // Only a working channel enters the map, so jobs queued behind a failed start find none and
    // report an error.
    sftpSessions.insert(key, sftp);
    emit sftpInitialized(key);
}

void SshWorker::sftpClose(quint64 key)
{
    // A key that is not in the map, as after a failed start or an earlier close, sends no signal.
    sftp_session sftp = sftpSessions.take(key);
    if (!sftp)
        return;
    sftp_free(sftp);
    emit sftpClosed(key);
}

// The meaning of the two texts depends on the kind: Upload takes the local file first and the
// remote one second, Download the other way round, and the rest use only `first`. Every path ends
// in one sftpFinished().
void SshWorker::sftpJob(quint64 key, int job, SftpJobKind kind, const QString& first, const QString& second, bool flag)
{
    sftp_session sftp = sftpSessions.value(key);
    if (!sftp || state->isCancelled()) {
        emit sftpFinished(key, job, QStringLiteral("SFTP channel not open"));
        return;
    }
    QString error;
    switch (kind) {
    case SftpJobKind::List: {
        QList<SftpFileInfo> infos;
        error = listDirectory(sftp, first, &infos);
        // An empty folder sends no entries, just the successful end of the job.
        if (error.isEmpty() && !infos.isEmpty())
            emit sftpFileInfo(key, job, infos);
        break;
    }
    case SftpJobKind::Mkdir:
        if (sftp_mkdir(sftp, remotePath(first).constData(), 0755) != SSH_OK)
            error = QStringLiteral("cannot create the folder \"%1\": %2").arg(first, sftpErrorText(sftp));
        break;
    case SftpJobKind::Remove:
        if (sftp_unlink(sftp, remotePath(first).constData()) != SSH_OK)
            error = QStringLiteral("cannot remove \"%1\": %2").arg(first, sftpErrorText(sftp));
        break;
    case SftpJobKind::Upload:
        error = upload(sftp, first, second, flag);
        break;
    case SftpJobKind::Download:
        error = download(sftp, first, second, flag);
        break;
    }
    emit sftpFinished(key, job, error);
}

QString SshWorker::listDirectory(sftp_session sftp, const QString& path, QList<SftpFileInfo>* infos)
{
    sftp_dir dir = sftp_opendir(sftp, remotePath(path).constData());
    if (!dir)
        return QStringLiteral("cannot list \"%1\": %2").arg(path, sftpErrorText(sftp));
    while (sftp_attributes attributes = sftp_readdir(sftp, dir)) {
        SftpFileInfo info;
        info.name = QString::fromUtf8(attributes->name);
        switch (attributes->type) {
        case SSH_FILEXFER_TYPE_REGULAR: info.type = SftpFileInfo::File; break;
        case SSH_FILEXFER_TYPE_DIRECTORY: info.type = SftpFileInfo::Directory; break;
        case SSH_FILEXFER_TYPE_UNKNOWN: info.type = SftpFileInfo::Unknown; break;
        default: info.type = SftpFileInfo::Other; break;
        }
        // The size counts only if the server sent one, so the flag travels with it.
        info.sizeValid = attributes->flags & SSH_FILEXFER_ATTR_SIZE;
        info.size = attributes->size;
        info.permissions = attributes->permissions;
        // Each entry is allocated by libssh and has to be freed after its fields are copied.
        sftp_attributes_free(attributes);
        if (info.name != QLatin1String(".") && info.name != QLatin1String(".."))
            infos->append(info);
    }
    QString error;
    // sftp_readdir() gives null both at the end and on an error, and only this test tells them
    // apart. After an error the caller drops the entries gathered so far.
    if (!sftp_dir_eof(dir))
        error = QStringLiteral("cannot list \"%1\": %2").arg(path, sftpErrorText(sftp));
    sftp_closedir(dir);
    return error;
}

QString SshWorker::upload(sftp_session sftp, const QString& local, const QString& remote, bool overwrite)
{
    QFile source(local);
    if (!source.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open the local file \"%1\": %2").arg(local, source.errorString());
    // O_EXCL leaves the test for an existing file to the server as part of the open, so no other
    // client can create the file between a test and the open.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | (overwrite ? 0 : O_EXCL);
    sftp_file file = sftp_open(sftp, remotePath(remote).constData(), flags, 0644);
    if (!file)
        return QStringLiteral("cannot open \"%1\" for writing: %2").arg(remote, sftpErrorText(sftp));
    std::vector<char> buffer(uploadChunk);
    QString error;
    for (;;) {
        const qint64 count = source.read(buffer.data(), qint64(buffer.size()));
        if (count < 0) {
            error = QStringLiteral("cannot read the local file \"%1\": %2").arg(local, source.errorString());
            break;
        }
        if (count == 0)
            break;
        // Anything but a full write counts as a failure.
        if (sftp_write(file, buffer.data(), size_t(count)) != count) {
            error = QStringLiteral("cannot write \"%1\": %2").arg(remote, sftpErrorText(sftp));
            break;
        }
    }
    // The server may report a failed write only at the close. An earlier error is kept, being
    // nearer to the cause.
    if (sftp_close(file) != SSH_OK && error.isEmpty())
        error = QStringLiteral("cannot write \"%1\": %2").arg(remote, sftpErrorText(sftp));
    return error;
}

// Works in two stages: reads sent ahead up to the size known at the open, then plain reads to the
// end of the file where no useful size was given. Both append to a temporary file, which takes the
// target's name only after everything has succeeded.
QString SshWorker::download(sftp_session sftp, const QString& remote, const QString& local, bool overwrite)
{
    sftp_file file = sftp_open(sftp, remotePath(remote).constData(), O_RDONLY, 0);
    if (!file)
        return QStringLiteral("cannot open \"%1\" for reading: %2").arg(remote, sftpErrorText(sftp));
    quint64 size = 0;
    bool sizeKnown = false;
    if (sftp_attributes attributes = sftp_fstat(file)) {
        sizeKnown = attributes->flags & SSH_FILEXFER_ATTR_SIZE;
        size = attributes->size;
        sftp_attributes_free(attributes);
    }

    // Written beside the target and renamed over it only when complete.
    QTemporaryFile target(local + QStringLiteral(".XXXXXX.part"));
    if (!target.open()) {
        sftp_close(file);
        return QStringLiteral("cannot write the local file \"%1\": %2").arg(local, target.errorString());
    }
    // Shared by both stages and large enough for a full request of either.
    std::vector<char> buffer(qMax<size_t>(downloadChunk, uploadChunk));
    QString error;
    const auto readFailed = [&] { error = QStringLiteral("cannot read \"%1\": %2").arg(remote, sftpErrorText(sftp)); };
    const auto writeOut = [&](int count) {
        if (target.write(buffer.data(), count) == count)
            return true;
        error = QStringLiteral("cannot write the local file \"%1\": %2").arg(local, target.errorString());
        return false;
    };

    // Up to the size seen at open, many reads in flight.
    struct Request
    {
        int id;
        quint64 offset;
        uint32_t length;
    };
    std::deque<Request> inFlight;
    quint64 next = 0;
    quint64 written = 0;
    bool stopped = false;
    while (sizeKnown && error.isEmpty() && !stopped) {
        while (next < size && inFlight.size() < size_t(downloadDepth)) {
            // The last request is cut to what is left: 150000 bytes are asked for as 65536, 65536
            // and 18928.
            const uint32_t length = uint32_t(qMin<quint64>(downloadChunk, size - next));
            const int id = sftp_async_read_begin(file, length);
            if (id < 0) {
                readFailed();
                break;
            }
            inFlight.push_back(Request{id, next, length});
            // libssh moves its own file position forward by the same length with each request, so
            // `next` stays in step with it.
            next += length;
        }
        // With nothing in flight, every byte up to `size` has been taken; a size of 0 ends here at
        // once and goes on to the plain reads.
        if (!error.isEmpty() || inFlight.empty())
            break;
        // Answers are taken in the order of the requests, so the temporary file is written from
        // front to back without seeking.
        const Request request = inFlight.front();
        inFlight.pop_front();
        const int count = sftp_async_read(file, buffer.data(), request.length, uint32_t(request.id));
        if (count < 0) {
            readFailed();
            break;
        }
        if (count == 0) { // the file shrank
            stopped = true;
            break;
        }
        if (!writeOut(count))
            break;
        written += quint64(count);
        // The later requests assumed a full answer. If the first 65536 bytes bring only 32768, the
        // next request starts at 65536 and its data would leave a gap, so reading starts again at
        // 32768.
        if (uint32_t(count) < request.length) {
            // A short answer: drop the later replies and go on from here.
            while (!inFlight.empty()) {
                const Request late = inFlight.front();
                inFlight.pop_front();
                // The answer is fetched although its data is unwanted, so that it does not stay
                // queued in the session. Overwriting the buffer does no harm, as its content is
                // already written out.
                if (sftp_async_read(file, buffer.data(), late.length, uint32_t(late.id)) < 0) {
                    readFailed();
                    break;
                }
            }
            next = written;
            // Requests carry no offset of their own but start at the file position, which
            // therefore has to go back as well.
            sftp_seek64(file, written);
        }
    }
    // Whatever remains: size unknown or reported as 0 (as for /proc files).
    if (error.isEmpty() && !stopped && !(sizeKnown && size > 0 && written == size)) {
        // A file read up to its known size does not get here, so bytes added to it since the open
        // are not fetched.
        sftp_seek64(file, written);
        for (;;) {
            const ssize_t count = sftp_read(file, buffer.data(), buffer.size());
            if (count < 0) {
                readFailed();
                break;
            }
            if (count == 0)
                break;
            if (!writeOut(int(count)))
                break;
            written += quint64(count);
        }
    }
    sftp_close(file);
    // A connection cut by a cancel must not pass for the end of the file and put an incomplete
    // file in place.
    if (error.isEmpty() && state->isCancelled())
        error = QStringLiteral("connection closed");
    if (!error.isEmpty())
        return error; // the temporary file goes with `target`
    // The temporary file is created for its owner alone. It takes over the permissions of the file
    // it replaces, or 0644 when there is none.
    const QFile::Permissions permissions = QFileInfo::exists(local)
                                               ? QFile::permissions(local)
                                               : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QByteArray from = QFile::encodeName(target.fileName());
    const QByteArray to = QFile::encodeName(local);
    // Pushes buffered data out before the file gets its final name, so a full disk is noticed
    // while the target is still untouched.
    if (!target.flush() || !target.setPermissions(permissions))
        return QStringLiteral("cannot write the local file \"%1\": %2").arg(local, target.errorString());
    // Without overwrite a hard link commits the file: it fails when the name is taken meanwhile.
    if (overwrite ? ::rename(from.constData(), to.constData()) != 0 : ::link(from.constData(), to.constData()) != 0)
        return QStringLiteral("cannot write the local file \"%1\": %2").arg(local, QString::fromLocal8Bit(std::strerror(errno)));
    target.setAutoRemove(!overwrite); // the linked temporary name goes, the renamed one is the file
    return QString();
}

// ---- remote processes ------------------------------------------------------

void SshWorker::processStart(quint64 key, const QByteArray& command)
{
    // Failures to start end in processClosed() as well, with the reason as error output, so the
    // receiver has one place to learn of the end.
    if (!session || !authenticated || state->isCancelled()) {
        emit processClosed(key, SshRemoteProcess::CrashExit, -1, QByteArray(), QByteArray("not connected"));
        return;
    }
    ssh_channel channel = ssh_channel_new(session);
    if (!channel || ssh_channel_open_session(channel) != SSH_OK
        || ssh_channel_request_exec(channel, command.constData()) != SSH_OK) {
        // Fetched before the channel is freed, while the session's error still belongs to the
        // failed call.
        const QByteArray reason = sessionErrorText().toUtf8();
        if (channel)
            ssh_channel_free(channel);
        emit processClosed(key, SshRemoteProcess::CrashExit, -1, QByteArray(), reason);
        return;
    }
    Process* process = new Process;
    process->channel = channel;
    processes.insert(key, process);
    ++state->runningProcesses;
    emit processStarted(key);
    // Output is read in a chain of short queued steps and not in one loop, so that SFTP jobs,
    // other processes and a close request get their turn.
    QMetaObject::invokeMethod(this, [this, key] { processStep(key); }, Qt::QueuedConnection);
}

void SshWorker::processStep(quint64 key)
{
    // The process may have ended between two steps; the step still in the queue then finds nothing
    // and the chain stops.
    Process* process = processes.value(key);
    if (!process)
        return;
    ssh_channel channel = process->channel;
    QByteArray out;
    QByteArray err;
    char buffer[32768];
    bool failed = false;
    // Waits a little for output, then takes what is there on both streams.
    int count = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, processPollMs);
    if (count > 0)
        out.append(buffer, count);
    else if (count == SSH_ERROR)
        failed = true;
    // Stream 0 is standard output and 1 is standard error. The wait above watches the first, so
    // text that is only on the second is picked up once that wait is over.
    for (int stream = 0; stream < 2 && !failed; ++stream) {
        for (;;) {
            count = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, stream);
            if (count == SSH_ERROR)
                failed = true;
            // Zero and the negative results that are no error both mean that nothing more is there
            // for now.
            if (count <= 0)
                break;
            (stream ? err : out).append(buffer, count);
        }
    }
    // Sent before the end is looked at, so the last output arrives ahead of processClosed().
    if (!out.isEmpty() || !err.isEmpty())
        emit processOutput(key, out, err);
    if (failed || state->isCancelled()) {
        finishProcess(key, SshRemoteProcess::CrashExit, -1);
        return;
    }
    if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) {
        // Negative when the host sent no status, as for a command killed by a signal: exit 3 gives
        // NormalExit with 3, a kill gives CrashExit with -1.
        const int exitCode = ssh_channel_get_exit_status(channel);
        finishProcess(key, exitCode >= 0 ? SshRemoteProcess::NormalExit : SshRemoteProcess::CrashExit, exitCode);
        return;
    }
    QMetaObject::invokeMethod(this, [this, key] { processStep(key); }, Qt::QueuedConnection);
}

void SshWorker::finishProcess(quint64 key, int exitStatus, int exitCode)
{
    // Taken out of the map first, so an end is reported once however many paths lead here.
    Process* process = processes.take(key);
    if (!process)
        return;
    --state->runningProcesses;
    // A close message is pointless on a cut connection or a channel that is closed already; the
    // channel is freed in either case.
    if (!state->isCancelled() && !ssh_channel_is_closed(process->channel))
        ssh_channel_close(process->channel);
    ssh_channel_free(process->channel);
    delete process;
    // The output fields stay empty because processStep() has already sent what it read.
    emit processClosed(key, exitStatus, exitCode, QByteArray(), QByteArray());
}

void SshWorker::processClose(quint64 key)
{
    // Closing on request counts as CrashExit with -1, since the command's own result is not waited
    // for. A process that has already ended is left alone.
    if (processes.contains(key))
        finishProcess(key, SshRemoteProcess::CrashExit, -1);
}
