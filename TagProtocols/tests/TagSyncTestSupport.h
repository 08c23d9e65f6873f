#pragma once

// The CORBA tag client on a worker thread of its own, driven by queued
// calls as the live tag list drives it, with its signals recorded, and the
// fake runtime server's scripted pushes.

#include "TagSyncProtocol.h"
#include "TestDataInterface.h"

#include "FakeRuntimeServerProcess.h"

#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace TagSyncTest {

// Runs work on the thread it lives on, called by name: a queued functor's
// storage is handed over inside Qt, where ThreadSanitizer cannot see it.
class WorkerCall : public QObject
{
    Q_OBJECT

public:
    void set(std::function<void()> work, std::promise<void>* done)
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending = std::move(work);
        finished = done;
    }

public slots:
    void run()
    {
        std::function<void()> work;
        std::promise<void>* done = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            work.swap(pending);
            done = finished;
        }
        work();
        done->set_value();
    }

private:
    std::mutex mutex;
    std::function<void()> pending;
    std::promise<void>* finished = nullptr;
};

// Generous: two loaded cores and sanitizers.
constexpr int kEventMs = 20000;

class SyncClient
{
public:
    explicit SyncClient(const QList<int>& uniques, bool withReceiver = true)
        : receiver(uniques)
    {
        source = new TagSyncProtocol;
        QObject::connect(source, &TagProtocolBase::connectionState, [this](bool state) {
            std::lock_guard<std::mutex> lock(mutex);
            states.push_back(state);
            changed.notify_all();
        });
        QObject::connect(source, &TagProtocolBase::changeVelmarVersionSig, [this](const QString& version) {
            std::lock_guard<std::mutex> lock(mutex);
            versions.push_back(version);
            changed.notify_all();
        });
        if (withReceiver)
            source->setDataInterface(&receiver);
        source->moveToThread(&worker);
        call.moveToThread(&worker);
        worker.start();
    }

    ~SyncClient()
    {
        TagSyncProtocol* gone = source;
        onWorker([gone] { delete gone; });
        worker.quit();
        worker.wait();
    }

    // Runs `work` on the worker and waits for it. The wait is a standard
    // future rather than a blocking queued call: ThreadSanitizer sees its
    // hand-over, not Qt's.
    void onWorker(const std::function<void()>& work)
    {
        std::promise<void> done;
        call.set(work, &done);
        QMetaObject::invokeMethod(&call, "run", Qt::QueuedConnection);
        done.get_future().wait();
    }

    void useServer(const FakeRuntimeServerProcess& server) { source->setCorbaPort(server.port()); }

    // Queued, as the tag list calls them; returns once the worker ran it.
    void connectTo(const QString& ip)
    {
        onWorker([&] { QMetaObject::invokeMethod(source, "connectSocket", Qt::DirectConnection, Q_ARG(QString, ip)); });
    }
    void disconnect()
    {
        onWorker([&] { QMetaObject::invokeMethod(source, "disconnectSockets", Qt::DirectConnection); });
    }
    // Queued without waiting for the worker.
    void connectLater(const QString& ip)
    {
        QMetaObject::invokeMethod(source, "connectSocket", Qt::QueuedConnection, Q_ARG(QString, ip));
    }
    void disconnectLater() { QMetaObject::invokeMethod(source, "disconnectSockets", Qt::QueuedConnection); }

    // Until `count` connectionState signals in all have come.
    bool waitStates(std::size_t count, int timeoutMs = kEventMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return states.size() >= count; });
    }
    std::vector<bool> stateList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
    QStringList versionList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return versions;
    }
    int trueStates()
    {
        int n = 0;
        for (bool state : stateList())
            n += state ? 1 : 0;
        return n;
    }

    TestDataInterface receiver;
    TagSyncProtocol* source = nullptr;
    WorkerCall call;
    QThread worker;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> states;
    QStringList versions;
};

// Writes the push script and asks the fake for one push of it; true once
// the fake reports it pushed all of them.
inline bool scriptedPush(FakeRuntimeServerProcess& server, const QString& script, const QStringList& records,
                         int& pushesSoFar)
{
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(records.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();
    QFile trigger(script + QStringLiteral(".go"));
    if (!trigger.open(QIODevice::WriteOnly))
        return false;
    trigger.close();
    ++pushesSoFar;
    QString line;
    return server.waitForLine(QStringLiteral("scripted push "), kEventMs, pushesSoFar, &line)
        && line == QStringLiteral("scripted push %1").arg(records.size());
}

} // namespace TagSyncTest
