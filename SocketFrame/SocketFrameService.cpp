/*
 * Accepts connections from a list of listeners and runs a handler for each accepted channel. One
 * service thread repeats quant(), which under the service lock either removes one finished worker
 * or polls the listeners and passes new channels to addWorker(). Since addWorker() calls the
 * virtual createHandler(), stop() has to join that thread before the derived part of the service
 * is destroyed.
 */
#include "SocketFrameService.h"

#include "AbstractChannel.h"
#include "ListenerEth.h"
#include "ListenerMemory.h"
#include "LogContext.h"
#include "SocketFrame.h"
#include "SocketFrameHandler.h"
#include "SocketFrameSettings.h"

#include <boost/thread/thread.hpp>

#include <exception>
#include <string>

namespace Velmar {

SocketFrameService::SocketFrameService(SocketFrameSettings *settings, std::uint16_t port,
                                       const std::string &bindAddress)
    : m_settings(settings)
{
    m_lock.Init();
    auto *listener = new ListenerEth(nullptr, bindAddress, port, 1000, 0, 0);
    listener->noRelisten = true;
    m_listeners.push_back(listener);
}

// The listener is kept even when listen() fails, so the destructor frees it either way;
// inProcessListening() tells the outcome.
SocketFrameService::SocketFrameService(SocketFrameSettings *settings, const std::string &memoryName,
                                       LogContext *listenerLog)
    : m_settings(settings)
{
    auto *listener = new ListenerMemory(listenerLog, memoryName);
    m_inProcessListening = listener->listen();
    m_listeners.push_back(listener);
}

SocketFrameService::~SocketFrameService()
{
    // Joined before the lock is taken: quant() needs the same lock, so joining while holding it
    // would deadlock.
    stop();
    OstrelCore::CMutexLockRW guard(&m_lock);
    guard.lock();
    LogLine(m_log, 7) << "SocketFrameService::~SocketFrameService()";
    // All flags are cleared before the first join, so the handler threads wind down side by side
    // rather than one after another.
    for (const auto &w : m_workers)
        w->running = false;
    for (const auto &w : m_workers)
        w->stopThread();
    m_workers.clear();
    for (AbstractListener *l : m_listeners)
        delete l;
    m_listeners.clear();
    LogLine(m_log, 7) << "/SocketFrameService::~SocketFrameService()";
}

// Workers already running keep the context addWorker() gave them.
void SocketFrameService::setLogContext(LogContext *log)
{
    m_log = log;
    for (AbstractListener *l : m_listeners) {
        if (auto *eth = dynamic_cast<ListenerEth *>(l))
            eth->log = log;
        else if (auto *memory = dynamic_cast<ListenerMemory *>(l))
            memory->log = log;
    }
}

void SocketFrameService::start()
{
    // The thread object outlives a loop that ended on an exception, so starting again needs stop()
    // first.
    if (m_thread)
        return;
    // Set before the thread exists; otherwise the loop could read false and end at once.
    m_running = true;
    m_thread.reset(new boost::thread([this] { mainCycle(); }));
}

void SocketFrameService::stop()
{
    m_running = false;
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
}

void SocketFrameService::mainCycle()
{
    while (m_running) {
        try {
            quant();
            if (m_settings->servicePause.usec > 0)
                boost::this_thread::sleep_for(boost::chrono::microseconds(m_settings->servicePause.usec));
        } catch (const std::exception &e) {
            LogLine(LogContext::defaultContext(), 3) << "std::exception caught in MessageService::mainCycle "
                                                     << e.what();
            // Ends accepting and worker cleanup, while existing workers carry on in their own
            // threads.
            break;
        } catch (...) {
            LogLine(LogContext::defaultContext(), 3) << "Exception caught in MessageService::mainCycle.";
            break;
        }
    }
}

void SocketFrameService::quant()
{
    OstrelCore::CMutexLockRW guard(&m_lock);
    guard.lock();
    for (auto it = m_workers.begin(); it != m_workers.end(); ++it) {
        SocketFrameHandler &w = **it;
        const AbstractChannel *ch = w.channel();
        // A missing channel counts as closed, so its worker is removed too.
        const int state = ch ? ch->state.load() : AbstractChannel::StateClosed;
        if (!w.running || (state != AbstractChannel::StateAccepted && state != AbstractChannel::StateConnected)) {
            LogLine(m_log, 7) << "MessageService::quant() erasing unactive worker ";
            // Join before destruction starts: the thread calls the derived handler.
            w.stopThread();
            // Erasing invalidates the iterator, hence the return. With three finished workers,
            // three steps pass before the listeners are polled again.
            m_workers.erase(it);
            return;
        }
    }
    for (AbstractListener *listener : m_listeners) {
        AbstractChannel *channel = listener->waitForConnection();
        if (!channel)
            continue;
        LogLine(m_log, 7) << "MessageService::quant() adding new worker ";
        const int n = m_workerCounter++;
        addWorker(channel, m_log, n);
    }
}

// Takes no lock itself; quant() calls it with m_lock held, which covers the change to m_workers.
std::shared_ptr<SocketFrameHandler> SocketFrameService::addWorker(AbstractChannel *channel, LogContext *log, int n)
{
    LogLine(m_log, 7) << "addWorker " << n;
    std::shared_ptr<SocketFrameHandler> handler(createHandler());
    handler->role = SocketFrameHandler::RoleWorker;
    if (log) {
        // The handler owns this context; worker 2 logs as "MH_2".
        auto *own = new LogContext(log, n, "MH_" + std::to_string(n));
        handler->setOwnedLogContext(own);
        if (handler->channel())
            LogLine(own, 7) << "Log context changed";
    }
    handler->setChannel(channel);
    // Initial frames go in before the thread starts, so they are sent first.
    if (m_settings->initialFrames) {
        // Queued without the label check, so several initial frames may share a label;
        // queueFrame() drops the list's reference.
        std::list<SocketFrame *> frames;
        const bool send = m_settings->initialFrames(frames);
        for (SocketFrame *f : frames) {
            if (send)
                handler->queueFrame(f, false, true);
            else
                f->release(); // nobody else would free them
        }
    }
    handler->startThread();
    m_workers.push_back(handler);
    return handler;
}

// Gives the first TCP listener's port, or 0 when only an in-process name is served.
std::uint16_t SocketFrameService::listeningPort()
{
    OstrelCore::CMutexLockRD guard(&m_lock);
    guard.lock();
    for (AbstractListener *l : m_listeners) {
        if (auto *eth = dynamic_cast<ListenerEth *>(l))
            return eth->serverPort();
    }
    return 0;
}

// Includes finished workers that quant() has not erased yet.
std::size_t SocketFrameService::workerCount()
{
    OstrelCore::CMutexLockRD guard(&m_lock);
    guard.lock();
    return m_workers.size();
}

} // namespace Velmar
