/*
 * Gives the engine tests a private working folder, a record of what the engine logs and signals,
 * and fake servers to connect to. SetUp switches to a fresh folder with the log's switch file,
 * resets engine and log, and installs the capture; start() then ties the engine's signals to the
 * record. Callbacks may come from engine threads, so both recorders append under a mutex, wake
 * waiting tests and hand out copies. TearDown resets the engine before it takes the sink away.
 */
#include "EngineTestSupport.h"

#include "ConnectorLog.h"

#include <QDir>
#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// Read by the runtime at start-up, next to the test main's own suppressions.
extern "C" const char *__tsan_default_options()
{
    return "suppressions=" ENGINE_TSAN_SUPPRESSIONS;
}
#endif

namespace enginetest {

namespace {

const std::string Prefix = "VelmarConnector: ";
const std::size_t StampSize = 24;   // "dd.mm.yyyy hh:mm:ss.mmm "

} // namespace

void LogCapture::install()
{
    // The sink keeps a pointer to this capture, so it must be replaced before the capture is
    // destroyed; TearDown does that.
    setConnectorLogSink([this](const std::string &text) { add(text); });
}

void LogCapture::add(const std::string &text)
{
    std::string line = text;
    if (line.compare(0, Prefix.size(), Prefix) == 0)
        line.erase(0, Prefix.size() + StampSize);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.push_back(line);
    m_changed.notify_all();
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

std::size_t LogCapture::count(const std::string &prefix) const
{
    std::size_t n = 0;
    for (const std::string &line : lines())
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Returns the index of the first line at or after from that starts with prefix, or -1 when the
// time runs out. Lines already there are found at once, since the predicate is tested before the
// first wait.
int LogCapture::waitFor(const std::string &prefix, int ms, std::size_t from) const
{
    std::unique_lock<std::mutex> guard(m_mutex);
    int found = -1;
    m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        for (std::size_t i = from; i < m_lines.size(); ++i) {
            if (m_lines[i].compare(0, prefix.size(), prefix) == 0) {
                found = int(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

void SignalRecord::connected(const std::string &ip)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_connected.push_back(ip);
    m_changed.notify_all();
}

void SignalRecord::disconnected(const std::string &ip, const std::string &reason)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_disconnected.emplace_back(ip, reason);
    m_changed.notify_all();
}

void SignalRecord::tags(const std::vector<Velmar::TTag> &batch)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_batches.push_back(batch);
    // Batch and time are added under one lock, so the same index in both lists belongs to the same
    // signal.
    m_batchTimes.push_back(std::chrono::steady_clock::now());
    m_changed.notify_all();
}

bool SignalRecord::waitUntil(const std::function<bool()> &done, int ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
        // done() usually calls the getters, which lock this same mutex, so it must run unlocked. A
        // signal that arrives in that gap wakes nobody, and the 50 ms limit below makes up for it.
        guard.unlock();
        const bool ok = done();
        guard.lock();
        if (ok)
            return true;
        // done() may read the log as well as the signals: look again now and then
        if (m_changed.wait_until(guard, std::min(deadline, std::chrono::steady_clock::now()
                                                               + std::chrono::milliseconds(50)))
                == std::cv_status::timeout
            && std::chrono::steady_clock::now() >= deadline) {
            guard.unlock();
            // One last look, for a change that came in just before the deadline.
            return done();
        }
    }
}

std::vector<std::string> SignalRecord::connectedIps() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_connected;
}

std::vector<std::pair<std::string, std::string>> SignalRecord::disconnects() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_disconnected;
}

std::vector<std::vector<Velmar::TTag>> SignalRecord::batches() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_batches;
}

std::vector<std::chrono::steady_clock::time_point> SignalRecord::batchTimes() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_batchTimes;
}

void EngineTest::SetUp()
{
    oldFolder = QDir::currentPath();
    folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(folder->isValid());
    ASSERT_TRUE(QDir::setCurrent(folder->path()));
    QFile switchFile(QStringLiteral("VelmarConnector.lg"));
    ASSERT_TRUE(switchFile.open(QIODevice::WriteOnly));
    switchFile.close();
    // The folder is changed and the switch file made before this, so that anything logged from
    // here on stays in the temporary folder.
    engine().resetForTests();
    resetConnectorLogForTests();
    log.install();
}

void EngineTest::TearDown()
{
    // The engine goes first, while sink and folder are still in place for what it logs on the way
    // down.
    engine().resetForTests();
    setConnectorLogSink({});
    QDir::setCurrent(oldFolder);
}

void EngineTest::start(bool accept)
{
    engine().Start(
        [this, accept](const std::string &ip) {
            // Recorded before the answer is given, so a refused connection appears in connectedIps
            // too.
            signals_.connected(ip);
            return accept;
        },
        [this](const std::string &ip, const std::string &reason) { signals_.disconnected(ip, reason); },
        connectedConnection, disconnectedConnection);
}

std::unique_ptr<GrpcFakeServer> EngineTest::fake(const QString &host, int port, const QStringList &options,
                                                 const char *fixture)
{
    auto server = std::make_unique<GrpcFakeServer>(options, 90, fixture ? dataFile(fixture) : QString());
    server->setListenAddress(host, port);
    QString error;
    if (!server->start(&error)) {
        // Marks the test as failed but cannot end it from here, so callers must assert the
        // returned pointer before they use it.
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    return server;
}

QString dataFile(const char *name)
{
    return QStringLiteral(ENGINE_TEST_DATA "/") + QString::fromUtf8(name);
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // The port in the address is still 0, which lets the system pick a free one; getsockname then
    // reads it back. After the close nothing holds the port, and a failure gives 0.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace enginetest
