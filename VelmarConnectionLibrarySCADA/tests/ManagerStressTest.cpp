// Users on four threads at once against a server pushing every 5 ms: reads,
// direct disconnects, address list changes, Start and Stop, subscriptions.
// Runs 3 s here; VELMAR_STRESS_SECONDS sets a longer run (the sanitizer
// builds run it for 30 s).

#include "ManagerFixture.h"

#include <cstdlib>
#include <thread>

using namespace ManagerTest;

namespace {

// atoi gives 0 for text that does not start with a number, so an unset, non-numeric, zero or
// negative setting falls back to 3; "30" gives 30.
int stressSeconds()
{
    const char* text = std::getenv("VELMAR_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 3;
}

class ManagerStress : public ManagerFixture
{
};

} // namespace

TEST_F(ManagerStress, ConcurrentUsersLeaveTheManagerWorking)
{
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.pushMs = 5;
    // The server's lifetime covers the load phase plus 60 s for startup and the waits at the end:
    // 63 s with the default of 3.
    options.lifetimeSeconds = stressSeconds() + 60;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    subscribeToPushes();
    useServer(server);
    start();
    // The load starts on a connection known to work. These ASSERTs return from the test on
    // failure, which is possible here because no thread is running yet: destroying a joinable
    // std::thread ends the process.
    ASSERT_TRUE(recorder.waitConnects(1));
    ASSERT_TRUE(pushes.waitPushes(1));

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> restarts{0};
    std::atomic<int> subscriptions{0};
    std::vector<std::thread> users;
    users.emplace_back([&] {
        while (!done) {
            // The sum has no meaning of its own. It uses every result, and the check at the end
            // only asks that it is above zero.
            reads += manager.IsConnected() + manager.IsConnecting() + manager.IsDisconnected();
            reads += manager.GetCurrentIP().size() + manager.GetVelmarVersion().size() + manager.GetIDLVersion();
            reads += CORBA::is_nil(manager.GetVelmarServer()) + CORBA::is_nil(manager.GetSCADAServerX2());
            reads += CORBA::is_nil(manager.GetPOA()) + static_cast<bool>(manager);
        }
    });
    users.emplace_back([&] {
        while (!done) {
            manager.disconnectSockets("stress");
            ++disconnects;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    users.emplace_back([&] {
        // The functions passed to Start hold a pointer to extra, so it is declared outside the
        // loop and outlives each round's handles.
        Recorder extra;
        while (!done) {
            manager.AddIPToConnectionList("127.0.0.1");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            manager.Stop();
            boost::signals2::connection c;
            boost::signals2::connection d;
            manager.Start(extra.connectFunction(), extra.disconnectFunction(), c, d);
            // Both handles are dropped in the round that made them, so subscriptions from repeated
            // Starts do not pile up.
            c.disconnect();
            d.disconnect();
            ++restarts;
        }
    });
    users.emplace_back([&] {
        Recorder extra;
        while (!done) {
            boost::signals2::connection c = manager.SubscribeOnConnect(extra.connectFunction());
            boost::signals2::connection d = manager.SubscribeOnDisconnect(extra.disconnectFunction());
            manager.UnsubscribeOnConnect(c);
            manager.UnsubscribeOnDisconnect(d);
            ++subscriptions;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stressSeconds());
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    // All users are joined before the counters are read and before the locals they captured by
    // reference go out of scope.
    for (auto& user : users)
        user.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(disconnects.load(), 0);
    EXPECT_GT(restarts.load(), 0);
    EXPECT_GT(subscriptions.load(), 0);
    // Still working: the next connection comes and pushes reach it.
    const std::size_t before = recorder.connects().size();
    manager.disconnectSockets("end");
    ASSERT_TRUE(recorder.waitConnects(before + 1));
    // The recorder counts a connect while the connect function is still running, so the manager's
    // state is polled rather than read once.
    EXPECT_TRUE(waitUntil([&] { return manager.IsConnected(); }));
    std::printf("stress: %d s, %zu connections, %d direct disconnects, %d restarts, %d subscriptions\n",
                stressSeconds(), recorder.connects().size(), disconnects.load(), restarts.load(),
                subscriptions.load());
}
