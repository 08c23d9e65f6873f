#pragma once

// Server side of the framed-message library: listens on one TCP port or one
// in-process name and runs a frame handler on a thread of its own for every
// accepted connection.

#include "CMutexRW.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class LogContext;

namespace boost {
class thread;
}

namespace Velmar {

class AbstractChannel;
class AbstractListener;
class SocketFrameHandler;
struct SocketFrameSettings;

class SocketFrameService
{
public:
    // bindAddress "*" listens on all interfaces.
    SocketFrameService(SocketFrameSettings *settings, std::uint16_t port, const std::string &bindAddress = "*");
    // Serves the in-process name through a memory listener, which gets listenerLog.
    SocketFrameService(SocketFrameSettings *settings, const std::string &memoryName, LogContext *listenerLog = nullptr);
    virtual ~SocketFrameService();
    SocketFrameService(const SocketFrameService &) = delete;
    SocketFrameService &operator=(const SocketFrameService &) = delete;

    // A new handler of the derived service's kind, not yet connected or started.
    virtual SocketFrameHandler *createHandler() = 0;

    void setLogContext(LogContext *log);
    void start();
    // Clears running and joins the service thread; derived destructors call it.
    void stop();
    std::shared_ptr<SocketFrameHandler> addWorker(AbstractChannel *channel, LogContext *log, int n);

    void mainCycle();
    void quant();

    // Port the service's own listener listens on; 0 before the first step.
    std::uint16_t listeningPort();
    std::size_t workerCount();
    // False when the in-process name had a listener already (nothing is served then).
    bool inProcessListening() const { return m_inProcessListening; }
    // Calls f for every worker under the service lock.
    template <typename F>
    void forEachWorker(F f)
    {
        OstrelCore::CMutexLockRW guard(&m_lock);
        guard.lock();
        for (const auto &w : m_workers)
            f(*w);
    }

protected:
    SocketFrameSettings *m_settings;
    LogContext *m_log = nullptr;
    std::list<AbstractListener *> m_listeners;
    std::list<std::shared_ptr<SocketFrameHandler>> m_workers;
    OstrelCore::CMutexRW m_lock;
    int m_workerCounter = 0;
    std::unique_ptr<boost::thread> m_thread;
    std::atomic<bool> m_running{false};
    bool m_inProcessListening = false;
};

} // namespace Velmar
