// The control cycle as its users see it: the order of the addresses, the
// master-only rule, the connect subscribers' verdict, Start and Stop while
// connected, the user count, and a disconnect asked from inside a push.

#include "ManagerFixture.h"

#include <boost/function.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>

using namespace ManagerTest;

namespace {

// Two fake servers on one port, at 127.0.0.10 and 127.0.0.2.
struct ServerPair
{
    std::unique_ptr<FakeRuntimeServerProcess> ten;
    std::unique_ptr<FakeRuntimeServerProcess> two;

    bool start(const QString& tenRedundancy = QStringLiteral("master"))
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            FakeRuntimeServerProcess::Options options = serverOptions();
            options.pushMs = 0;
            options.host = QStringLiteral("127.0.0.10");
            options.redundancy = tenRedundancy;
            ten.reset(new FakeRuntimeServerProcess(options));
            if (!ten->start())
                continue;
            options.host = QStringLiteral("127.0.0.2");
            options.redundancy = QStringLiteral("master");
            options.port = ten->port();
            two.reset(new FakeRuntimeServerProcess(options));
            if (two->start())
                return true;
        }
        return false;
    }
};

class ManagerControl : public ManagerFixture
{
};

} // namespace

TEST(CombineResultAnd, CallsSlotsInOrderWhileTheyAccept)
{
    struct Case
    {
        std::vector<bool> answers;
        bool result;
        std::size_t called;
    };
    const Case cases[] = {
        {{}, false, 0},
        {{true}, true, 1},
        {{false}, false, 1},
        {{true, true, true}, true, 3},
        {{false, true}, false, 1},
        {{true, false, true}, false, 2},
    };
    for (const Case& c : cases) {
        CorbaMainObjectSingleton::ConnectSignal signal;
        std::vector<std::size_t> calls;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            const bool answer = c.answers[i];
            signal.connect([&calls, i, answer](const std::string&) {
                calls.push_back(i);
                return answer;
            });
        }
        EXPECT_EQ(signal("127.0.0.1"), c.result) << c.answers.size() << " slots";
        ASSERT_EQ(calls.size(), c.called);
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i], i);
    }
}

TEST_F(ManagerControl, AddressesAreTriedInTextOrderAndTheCursorWraps)
{
    ServerPair servers;
    ASSERT_TRUE(servers.start());
    manager.SetCorbaInitPort(servers.ten->port());
    manager.AddIPToConnectionList("127.0.0.2");
    manager.AddIPToConnectionList("127.0.0.10");
    manager.AddIPToConnectionList("127.0.0.2");
    start();

    const char* const expected[] = {"127.0.0.10", "127.0.0.2", "127.0.0.10"};
    std::set<int> listenerPorts; // each connection has an ORB, and a listener, of its own
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(recorder.waitConnects(i + 1)) << i;
        for (const TcpSocket& socket : ownTcpSockets()) {
            if (socket.state == 0x0A)
                listenerPorts.insert(socket.localPort);
        }
        EXPECT_EQ(recorder.connects()[i], expected[i]);
        EXPECT_EQ(manager.GetCurrentIP(), expected[i]);
        manager.disconnectSockets("user " + std::to_string(i));
        // A second call finds nothing to end and tells nobody.
        manager.disconnectSockets("again");
        ASSERT_TRUE(recorder.waitDisconnects(i + 1));
        EXPECT_EQ(recorder.disconnects()[i].address, expected[i]);
        EXPECT_EQ(recorder.disconnects()[i].reason, "user " + std::to_string(i));
        EXPECT_TRUE(manager.IsDisconnected());
    }
    ASSERT_TRUE(recorder.waitConnects(4));
    EXPECT_EQ(recorder.disconnects().size(), 3u);
    EXPECT_EQ(listenerPorts.size(), 3u);
}

TEST_F(ManagerControl, ServerAnsweringNotAliveStaysConnected)
{
    FakeRuntimeServerProcess::Options options = quietServerOptions();
    options.alive = false;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    useServer(server);
    start();
    ASSERT_TRUE(recorder.waitConnects(1));
    // Only a failed call counts: the answer itself is not looked at.
    ASSERT_TRUE(server.waitForLine(QStringLiteral("CheckIsAlive"), kEventMs, 3));
    EXPECT_TRUE(manager.IsConnected());
    EXPECT_TRUE(recorder.disconnects().empty());
}

TEST_F(ManagerControl, MasterOnlyLeavesASlaveForTheNextAddress)
{
    ServerPair servers;
    ASSERT_TRUE(servers.start(QStringLiteral("slave")));
    manager.SetCorbaInitPort(servers.ten->port());
    manager.AddIPToConnectionList("127.0.0.10");
    manager.AddIPToConnectionList("127.0.0.2");
    manager.ConnectToMasterOnly(true);
    start();

    ASSERT_TRUE(recorder.waitConnects(2));
    ASSERT_GE(recorder.disconnects().size(), 1u);
    EXPECT_EQ(recorder.connects()[0], "127.0.0.10");
    EXPECT_EQ(recorder.disconnects()[0].address, "127.0.0.10");
    EXPECT_EQ(recorder.disconnects()[0].reason, "disconnect from slave");
    EXPECT_EQ(recorder.connects()[1], "127.0.0.2");
    // The master stays through several checks.
    ASSERT_TRUE(servers.two->waitForLine(QStringLiteral("GetRedundanceStatus"), kEventMs, 3));
    EXPECT_EQ(recorder.disconnects().size(), 1u);
    EXPECT_TRUE(manager.IsConnected());
}

TEST_F(ManagerControl, ConnectionNobodyAcceptsIsDropped)
{
    struct Case
    {
        const char* name;
        bool subscribed;
        bool accept;
    };
    const Case cases[] = {{"no subscriber", false, true}, {"subscriber says no", true, false}};
    FakeRuntimeServerProcess::Options options = quietServerOptions();
    FakeRuntimeServerProcess server(options);
    startServer(server);
    manager.SetCorbaInitPort(server.port());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder verdict;
        verdict.accept = c.accept;
        boost::signals2::connection onConnect;
        boost::signals2::connection onDisconnect;
        manager.Start(verdict.connectFunction(), verdict.disconnectFunction(), onConnect, onDisconnect);
        if (!c.subscribed)
            manager.UnsubscribeOnConnect(onConnect);
        manager.AddIPToConnectionList("127.0.0.1");
        ASSERT_TRUE(verdict.waitDisconnects(1));
        EXPECT_EQ(verdict.disconnects()[0].address, "127.0.0.1");
        EXPECT_EQ(verdict.disconnects()[0].reason, "connect subscriber returned false");
        EXPECT_EQ(verdict.connects().size(), c.subscribed ? 1u : 0u);
        manager.UnsubscribeOnDisconnect(onDisconnect);
        manager.UnsubscribeOnConnect(onConnect);
        manager.Stop();
        manager.ClearIPToConnectionList();
    }
}

TEST_F(ManagerControl, EmptyListNeverConnectsUntilAnAddressComes)
{
    FakeRuntimeServerProcess::Options options = quietServerOptions();
    FakeRuntimeServerProcess server(options);
    startServer(server);
    manager.SetCorbaInitPort(server.port());
    start();

    // Several passes go by without an attempt.
    EXPECT_FALSE(recorder.waitConnects(1, 2000));
    EXPECT_EQ(server.countLines(QStringLiteral("GetServiceIOR")), 0);
    EXPECT_TRUE(manager.IsDisconnected());
    manager.AddIPToConnectionList("127.0.0.1");
    ASSERT_TRUE(recorder.waitConnects(1));
}

TEST_F(ManagerControl, StartWhileConnectedAsksTheNewFunctionAtOnce)
{
    FakeRuntimeServerProcess server(quietServerOptions());
    ASSERT_NO_FATAL_FAILURE(connectTo(server));

    // Called before Start returns, with the current address.
    Recorder second;
    boost::signals2::connection c2;
    boost::signals2::connection d2;
    manager.Start(second.connectFunction(), second.disconnectFunction(), c2, d2);
    handles.push_back(c2);
    handles.push_back(d2);
    ASSERT_EQ(second.connects().size(), 1u);
    EXPECT_EQ(second.connects()[0], "127.0.0.1");
    EXPECT_TRUE(manager.IsConnected());

    // An empty function throws and leaves the connection up.
    boost::signals2::connection c3;
    boost::signals2::connection d3;
    EXPECT_THROW(manager.Start(CorbaMainObjectSingleton::ConnectFunction(), recorder.disconnectFunction(), c3, d3),
                 boost::bad_function_call);
    handles.push_back(c3);
    handles.push_back(d3);
    manager.UnsubscribeOnConnect(c3);
    EXPECT_TRUE(manager.IsConnected());

    // A function that says no ends the connection with "connection error".
    Recorder refusing;
    refusing.accept = false;
    boost::signals2::connection c4;
    boost::signals2::connection d4;
    manager.Start(refusing.connectFunction(), refusing.disconnectFunction(), c4, d4);
    handles.push_back(c4);
    handles.push_back(d4);
    manager.UnsubscribeOnConnect(c4);
    ASSERT_EQ(refusing.disconnects().size(), 1u);
    EXPECT_EQ(refusing.disconnects()[0].reason, "connection error");
    // Both earlier disconnect functions heard of it; the one given twice (with
    // the empty connect function) twice.
    EXPECT_EQ(recorder.disconnects().size(), 2u);
    EXPECT_EQ(second.disconnects().size(), 1u);

    // The next connection reaches every connect function subscribed so far.
    ASSERT_TRUE(recorder.waitConnects(2));
    ASSERT_TRUE(second.waitConnects(2));
}

TEST_F(ManagerControl, UserCountStopsAtZeroAndTheLastReleaseStops)
{
    FakeRuntimeServerProcess::Options options = quietServerOptions();
    FakeRuntimeServerProcess server(options);
    startServer(server);
    useServer(server);
    manager.RemoveRef(); // below zero: stays 0
    manager.AddRef();
    manager.AddRef();
    start();
    ASSERT_TRUE(recorder.waitConnects(1));

    manager.RemoveRef();
    EXPECT_TRUE(manager.IsConnected()); // one user left
    manager.RemoveRef();
    EXPECT_TRUE(manager.IsDisconnected());
    ASSERT_EQ(recorder.disconnects().size(), 1u);

    // Stopped for good: no attempt follows until the next Start.
    manager.RemoveRef();
    EXPECT_FALSE(recorder.waitConnects(2, 1500));
    start();
    ASSERT_TRUE(recorder.waitConnects(2));
}

TEST_F(ManagerControl, StopWhileConnectedTellsOnce)
{
    FakeRuntimeServerProcess server(quietServerOptions());
    ASSERT_NO_FATAL_FAILURE(connectTo(server));
    EXPECT_TRUE(static_cast<bool>(manager));

    manager.Stop();
    EXPECT_TRUE(manager.IsDisconnected());
    EXPECT_FALSE(static_cast<bool>(manager));
    const auto ended = recorder.disconnects();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].reason == "thread interruption" || ended[0].reason == "connection error") << ended[0].reason;
    EXPECT_EQ(ended[0].address, "127.0.0.1");
    manager.Stop();
    EXPECT_EQ(recorder.disconnects().size(), 1u);
}

TEST_F(ManagerControl, DisconnectAskedInsideAPushIsDoneByTheNextPass)
{
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.pushMs = 50;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    std::atomic<bool> asked{false};
    recorder.onConnectHook = [&](const std::string&) {
        CallbackItemAccessorImpl* items = manager.GetCallbackItemAccessor();
        ASSERT_NE(items, nullptr);
        items->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>&) {
            if (!asked.exchange(true))
                manager.disconnectSockets("asked in a push");
        });
    };
    useServer(server);
    start();

    ASSERT_TRUE(recorder.waitDisconnects(1));
    EXPECT_TRUE(asked);
    EXPECT_EQ(recorder.disconnects()[0].reason, "asked in a push");
    // The manager goes on: the next pass connects again.
    ASSERT_TRUE(recorder.waitConnects(2));
}

// A client that takes the item servant out of the POA while a connect
// subscriber works on it (the tag client disconnecting during a connect)
// leaves the servant to the subscriber: it lives, and stays the manager's,
// until the connection's teardown, which lets it go.
TEST_F(ManagerControl, ItemServantTakenOutOfThePoaLivesUntilTheTeardown)
{
    FakeRuntimeServerProcess server(quietServerOptions());
    startServer(server);
    boost::signals2::connection first;
    boost::signals2::connection second;
    bool aliveAfterDeactivation = false;
    bool stillTheManagers = false;
    recorder.onConnectHook = [&](const std::string&) {
        CallbackItemAccessorImpl* items = manager.GetCallbackItemAccessor();
        ASSERT_NE(items, nullptr);
        first = items->SubscribeOnNewItem([](const std::vector<Velmar::TTag>&) {});
        PortableServer::POA_var poa = manager.GetPOA();
        PortableServer::ObjectId_var id = poa->servant_to_id(items);
        poa->deactivate_object(id.in());
        // The handle ends with its servant: connected means the servant lives.
        aliveAfterDeactivation = first.connected();
        if (!aliveAfterDeactivation)
            return;
        second = items->SubscribeOnNewItem([](const std::vector<Velmar::TTag>&) {});
        stillTheManagers = manager.GetCallbackItemAccessor() == items;
    };
    useServer(server);
    start();
    ASSERT_TRUE(recorder.waitConnects(1)); // the hook ran before the connect was recorded
    EXPECT_TRUE(aliveAfterDeactivation);
    EXPECT_TRUE(second.connected());
    EXPECT_TRUE(stillTheManagers);

    manager.Stop();
    EXPECT_TRUE(manager.IsDisconnected());
    EXPECT_FALSE(first.connected());
    EXPECT_FALSE(second.connected());
}

// A teardown on a thread with an interruption pending finishes: the manager
// ends disconnected and connects again, however the ORB's thread happens to
// end. Half done, it stayed "connected" on a destroyed ORB, and every later
// pass answered BAD_INV_ORDER.
TEST_F(ManagerControl, DisconnectOnAnInterruptedThreadEndsDisconnected)
{
    FakeRuntimeServerProcess server(quietServerOptions());
    ASSERT_NO_FATAL_FAILURE(connectTo(server));
    const int rounds = 6;
    for (int round = 1; round <= rounds; ++round) {
        ASSERT_TRUE(recorder.waitConnects(std::size_t(round))) << "round " << round;
        ASSERT_TRUE(waitUntil([&] { return manager.IsConnected(); })) << "round " << round;
        std::atomic<bool> returned{false};
        boost::thread user([&] {
            while (!boost::this_thread::interruption_requested())
                boost::this_thread::yield();
            manager.disconnectSockets("interrupted user");
            returned = true;
        });
        user.interrupt();
        user.join();
        ASSERT_TRUE(returned) << "round " << round;
        EXPECT_FALSE(manager.IsConnected()) << "round " << round;
        EXPECT_FALSE(static_cast<bool>(manager)) << "round " << round;
    }
    EXPECT_TRUE(recorder.waitConnects(std::size_t(rounds + 1)));
}

// Stop winning the lock over a control thread just started: the thread
// makes its pass with Stop's interruption pending. Varied offsets.
TEST_F(ManagerControl, StopRacingAFreshControlThreadEndsDisconnected)
{
    FakeRuntimeServerProcess server(quietServerOptions());
    ASSERT_NO_FATAL_FAILURE(connectTo(server));
    for (int offsetUs = 0; offsetUs <= 600; offsetUs += 15) {
        manager.Stop();
        ASSERT_TRUE(manager.IsDisconnected()) << "offset " << offsetUs << " us";
        start();
        const auto from = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - from < std::chrono::microseconds(offsetUs))
            manager.AddIPToConnectionList(server.host().toStdString());
    }
    manager.Stop();
    EXPECT_TRUE(manager.IsDisconnected());
    const std::size_t before = recorder.connects().size();
    start();
    EXPECT_TRUE(recorder.waitConnects(before + 1));
}
