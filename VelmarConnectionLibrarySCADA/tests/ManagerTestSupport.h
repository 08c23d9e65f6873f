#pragma once

// Helpers of the connection manager's tests: a recorder of the manager's
// events, the standard error stream captured into a file, a working folder
// of its own, and counts of the process's descriptors, threads and sockets.

#include "CorbaMainObjectSingleton.h"
#include "FakeRuntimeServerProcess.h"

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ManagerTest {

// Generous bounds: the tests run on two loaded cores and under sanitizers.
constexpr int kEventMs = 20000;

struct Disconnect
{
    std::string address;
    std::string reason;
};

// What the manager told its subscribers, in order, on whatever thread.
class Recorder
{
public:
    // Answer of the connect function; the address is recorded either way.
    bool accept = true;
    // Called inside the connect function (the control thread, lock held).
    std::function<void(const std::string&)> onConnectHook;

    bool connected(const std::string& address);
    void disconnected(const std::string& address, const std::string& reason);

    CorbaMainObjectSingleton::ConnectFunction connectFunction();
    CorbaMainObjectSingleton::DisconnectFunction disconnectFunction();

    bool waitConnects(std::size_t count, int timeoutMs = kEventMs);
    bool waitDisconnects(std::size_t count, int timeoutMs = kEventMs);
    std::vector<std::string> connects();
    std::vector<Disconnect> disconnects();

private:
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_connects;
    std::vector<Disconnect> m_disconnects;
};

// Waits on a condition that other threads make true; polls, as the manager
// has no event for it.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kEventMs);

// The standard error stream of the whole process goes to a file while alive.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    std::string text() const;

private:
    QTemporaryDir m_dir;
    std::string m_path;
    int m_saved = -1;
};

// Makes a fresh temporary folder the working directory while alive.
class WorkingFolder
{
public:
    WorkingFolder();
    ~WorkingFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_former;
};

// Leaves the process's one manager as a fresh one would be: stopped, no
// addresses, no subscribers of the test.
void resetManager(CorbaMainObjectSingleton& manager, std::vector<boost::signals2::connection>& handles);

int openDescriptors();
int threadCount();

struct TcpSocket
{
    std::string localAddress; // dotted form, or the IPv6 text
    int localPort = 0;
    int state = 0;            // 0x0A listening, 0x01 established
};
// The TCP sockets this process holds, from /proc/net/tcp and tcp6.
std::vector<TcpSocket> ownTcpSockets();

} // namespace ManagerTest
