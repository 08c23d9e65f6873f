/*
 * Records the manager's events for a waiting test thread, redirects process-wide state for a
 * limited scope, and measures what the process holds through /proc. Event callbacks append to the
 * Recorder's lists under one mutex and signal a condition variable, on which the wait methods
 * sleep until a count is reached or the time runs out. The two scope guards change file descriptor
 * 2 and the current directory and restore them in their destructors, so guards of one kind must
 * end in reverse order. The socket listing joins the inodes behind the process's own descriptors
 * with the kernel's TCP tables.
 */
#include "ManagerTestSupport.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace ManagerTest {

bool Recorder::connected(const std::string& address)
{
    // The hook runs before the mutex is taken, so it may use the recorder's own methods. Waiters
    // see this connect only after the hook has returned.
    if (onConnectHook)
        onConnectHook(address);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connects.push_back(address);
    m_changed.notify_all();
    return accept;
}

void Recorder::disconnected(const std::string& address, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disconnects.push_back({address, reason});
    m_changed.notify_all();
}

// The returned function captures this, so the recorder must outlive the subscription.
CorbaMainObjectSingleton::ConnectFunction Recorder::connectFunction()
{
    return [this](const std::string& address) { return connected(address); };
}

CorbaMainObjectSingleton::DisconnectFunction Recorder::disconnectFunction()
{
    return [this](const std::string& address, const std::string& reason) { disconnected(address, reason); };
}

// The predicate runs with m_mutex held, so it reads the lists directly; calling connects() from it
// would lock the same mutex twice. The result is the predicate's last value, not whether the time
// ran out.
bool Recorder::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

// Counts from the recorder's construction, as nothing clears the lists. To wait for a new event,
// pass the present count plus one.
bool Recorder::waitConnects(std::size_t count, int timeoutMs)
{
    return waitFor([&] { return m_connects.size() >= count; }, timeoutMs);
}

bool Recorder::waitDisconnects(std::size_t count, int timeoutMs)
{
    return waitFor([&] { return m_disconnects.size() >= count; }, timeoutMs);
}

std::vector<std::string> Recorder::connects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connects;
}

std::vector<Disconnect> Recorder::disconnects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disconnects;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it is evaluated at least once even with a
    // timeout of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// m_path is built from m_dir, which works because m_dir is declared first. The flush sends text
// buffered so far to the former stream.
StderrCapture::StderrCapture()
    : m_path(m_dir.filePath(QStringLiteral("stderr.txt")).toStdString())
{
    std::fflush(stderr);
    // The duplicate keeps the original stream open while descriptor 2 points to the file.
    m_saved = ::dup(2);
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture()
{
    // Flushed before descriptor 2 is restored, so buffered text still lands in the file.
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
}

std::string StderrCapture::text() const
{
    // Opens the file separately, with its own read position, so it can be called repeatedly during
    // the capture and gives the whole text so far.
    std::ifstream in(m_path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

WorkingFolder::WorkingFolder()
    : m_former(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

WorkingFolder::~WorkingFolder()
{
    // Runs before the members are destroyed, so the process has left the folder when m_dir removes
    // it.
    QDir::setCurrent(m_former);
}

void resetManager(CorbaMainObjectSingleton& manager, std::vector<boost::signals2::connection>& handles)
{
    // Subscribers go first, so events caused by the Stop below do not reach a finished test.
    for (auto& handle : handles)
        handle.disconnect();
    handles.clear();
    manager.Stop();
    manager.ClearIPToConnectionList();
    manager.ConnectToMasterOnly(false);
    manager.SetCorbaInitPort(1234);
}

namespace {

int countEntries(const char* path)
{
    DIR* dir = ::opendir(path);
    if (!dir)
        return -1;
    int count = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    // With descriptors 0, 1 and 2 open the loop sees four entries, and the result is 3.
    return count - (std::string(path) == "/proc/self/fd" ? 1 : 0); // the one opendir holds
}

std::set<unsigned long> ownSocketInodes()
{
    std::set<unsigned long> inodes;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return inodes;
    while (dirent* entry = ::readdir(dir)) {
        char target[128] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminator; the zeroed buffer and the size less one leave a final zero
        // for sscanf.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        unsigned long inode = 0;
        if (n > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1)
            inodes.insert(inode);
    }
    ::closedir(dir);
    return inodes;
}

std::string addressText(const std::string& hex)
{
    if (hex.size() == 8) {
        // The lowest byte is the first part: "0100007F" becomes 0x0100007F, whose bytes from the
        // low end are 127, 0, 0 and 1, so 127.0.0.1.
        const unsigned long raw = std::stoul(hex, nullptr, 16); // little-endian on the machines we run on
        return std::to_string(raw & 0xff) + "." + std::to_string((raw >> 8) & 0xff) + "."
            + std::to_string((raw >> 16) & 0xff) + "." + std::to_string((raw >> 24) & 0xff);
    }
    return hex; // IPv6: any such socket is wrong here, its text matters little
}

} // namespace

int openDescriptors()
{
    return countEntries("/proc/self/fd");
}

int threadCount()
{
    return countEntries("/proc/self/task");
}

std::vector<TcpSocket> ownTcpSockets()
{
    const std::set<unsigned long> inodes = ownSocketInodes();
    std::vector<TcpSocket> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            // The two queue sizes share one field, as do the timer and its expiry, which makes the
            // inode the tenth. The tables list sockets of other processes too, so the inode
            // decides which rows are ours.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (!inodes.count(inode))
                continue;
            const auto colon = local.find(':');
            TcpSocket socket;
            socket.localAddress = addressText(local.substr(0, colon));
            // The port is hexadecimal: "04D2" gives 1234.
            socket.localPort = static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16));
            socket.state = static_cast<int>(std::stoul(state, nullptr, 16));
            sockets.push_back(socket);
        }
    }
    return sockets;
}

} // namespace ManagerTest
