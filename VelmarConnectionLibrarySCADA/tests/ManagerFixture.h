#pragma once

#include "ManagerTestSupport.h"

#include "CallbackAccessors.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ManagerTest {

// Pushes that reached the item servant, counted.
class PushCounter
{
public:
    void add(const std::vector<Velmar::TTag>& tags)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pushes;
        m_lastSize = tags.size();
        m_changed.notify_all();
    }
    bool waitPushes(int count, int timeoutMs = kEventMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_pushes >= count; });
    }
    std::size_t lastSize()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastSize;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pushes = 0;
    std::size_t m_lastSize = 0;
};

// The fake as the runtime server behaves: callbacks over the client's own
// connection.
inline FakeRuntimeServerProcess::Options serverOptions()
{
    FakeRuntimeServerProcess::Options options;
    options.bidir = true;
    return options;
}

// The same without timed pushes.
inline FakeRuntimeServerProcess::Options quietServerOptions()
{
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.pushMs = 0;
    return options;
}

class ManagerFixture : public ::testing::Test
{
protected:
    void TearDown() override { resetManager(manager, handles); }

    void useServer(const FakeRuntimeServerProcess& server)
    {
        manager.SetCorbaInitPort(server.port());
        manager.AddIPToConnectionList(server.host().toStdString());
    }

    void start()
    {
        boost::signals2::connection onConnect;
        boost::signals2::connection onDisconnect;
        manager.Start(recorder.connectFunction(), recorder.disconnectFunction(), onConnect, onDisconnect);
        handles.push_back(onConnect);
        handles.push_back(onDisconnect);
    }

    // Every connection registers the item servant and counts its pushes, as
    // the tag client does.
    void subscribeToPushes()
    {
        recorder.onConnectHook = [this](const std::string&) {
            CallbackItemAccessorImpl* items = manager.GetCallbackItemAccessor();
            if (items)
                items->SubscribeOnNewItem([this](const std::vector<Velmar::TTag>& tags) { pushes.add(tags); });
        };
    }

    static void startServer(FakeRuntimeServerProcess& server)
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // Starts the server and the manager on it, until the first connect.
    void connectTo(FakeRuntimeServerProcess& server)
    {
        startServer(server);
        useServer(server);
        start();
        ASSERT_TRUE(recorder.waitConnects(1));
    }

    CorbaMainObjectSingleton& manager = CorbaMainObjectSingleton::getInstance();
    Recorder recorder;
    PushCounter pushes;
    std::vector<boost::signals2::connection> handles;
};

} // namespace ManagerTest
