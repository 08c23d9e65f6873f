// Remote calls between a service and a client over TCP on 127.0.0.1 and over an
// in-process name, and against a scripted peer that answers as a test tells it.

#include "RpcFramePump.h"
#include "RpcService.h"
#include "RpcServiceClient.h"

#include "LogCapture.h"
#include "ScriptVariant.h"

#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rpctest {

// Upper bound for waits that should succeed. They end as soon as their condition holds, so the
// length costs time only when something goes wrong. Checks that nothing more arrives pass their
// own short times, such as 300 ms.
constexpr std::int64_t kRpcWaitMs = 15000;

// Results handed to handlers, in arrival order, with a wait on their number.
class RpcResults
{
public:
    // The closure copies the tag but keeps a bare pointer to this object, so the object has to
    // live for as long as a client may still run the handler.
    RpcResultHandler handler(const std::string &tag)
    {
        return [this, tag](const RpcValues &values) {
            // Tag and values go in under one lock, so index i in tags() and in values() means the
            // same call.
            std::lock_guard<std::mutex> guard(m_lock);
            m_tags.push_back(tag);
            m_values.push_back(values);
            m_changed.notify_all();
        };
    }
    bool waitFor(std::size_t n, std::int64_t ms = kRpcWaitMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition is tested before any sleep, so a wait of 0 ms just checks the present
        // state. More than n results also count as success, which is why tests that need an exact
        // number follow up with waitFor(n + 1) and expect false.
        return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_tags.size() >= n; });
    }
    // Returns a copy, so a test can compare it without holding the lock while handlers go on
    // adding results.
    std::vector<std::string> tags()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_tags;
    }
    std::vector<RpcValues> values()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_values;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_tags;
    std::vector<RpcValues> m_values;
};

struct ScriptedPeer;
bool rpcDeliver(ScriptedPeer &peer, RpcFrame &request, RpcFrame &reply);
void rpcLineLost(ScriptedPeer &);

// A server that records each request and answers as its policy says (or not at all).
struct ScriptedPeer
{
    using Policy = std::function<bool(const RpcFrame &request, RpcFrame &reply)>;

    // Notes how many messages (whole frames and parts) its connection had read
    // when each request was complete.
    class Handler : public Velmar::SocketFrameHandlerTemplate2<ScriptedPeer, RpcFrame>
    {
    public:
        Handler(Velmar::SocketFrameSettings *settings, ScriptedPeer *peer)
            : SocketFrameHandlerTemplate2(settings, peer)
            , m_peer(peer)
        {
        }
        bool onMessage(RpcFrame &received, RpcFrame &reply) override
        {
            {
                // The scope ends before the base class takes over, because rpcDeliver locks the
                // same mutex and a std::mutex must not be locked twice by one thread. With a
                // single connection, entry i here belongs to requests[i].
                std::lock_guard<std::mutex> guard(m_peer->lock);
                m_peer->messagesRead.push_back(okMessages.load());
            }
            return SocketFrameHandlerTemplate2::onMessage(received, reply);
        }

    private:
        ScriptedPeer *m_peer;
    };
    class Service : public Velmar::SocketFrameServiceTemplate2<ScriptedPeer, RpcFrame>
    {
    public:
        // Port 0 lets the system choose a free port, so tests do not collide on a fixed one;
        // ScriptedPeer::port() reads the choice afterwards. The service is given the address of
        // the peer's settings, so those have to outlive it.
        explicit Service(ScriptedPeer *peer)
            : SocketFrameServiceTemplate2(peer, &peer->settings, 0, "127.0.0.1")
            , m_peer(peer)
        {
        }
        Velmar::SocketFrameHandler *createHandler() override { return new Handler(m_settings, m_peer); }

    private:
        ScriptedPeer *m_peer;
    };

    // The service is made and started in the body, once the mutex, the vectors and the policy
    // exist, because requests may be delivered from then on.
    explicit ScriptedPeer(Policy p)
        : policy(std::move(p))
    {
        service.reset(new Service(this));
        service->start();
    }
    // The service goes first, while the settings, policy, lock and vectors that its handlers use
    // are still there.
    ~ScriptedPeer() { service.reset(); }

    // The port reads as 0 until the service is listening, so this polls every 2 ms. After the
    // deadline it returns 0 instead of failing, and the test then fails at its wait for a
    // connection.
    std::uint16_t port()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRpcWaitMs);
        std::uint16_t p = 0;
        while ((p = service->listeningPort()) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return p;
    }
    bool waitRequests(std::size_t n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kRpcWaitMs), [&] { return requests.size() >= n; });
    }
    // Copies the ids in order of arrival, under the lock because further requests may still be
    // coming in.
    std::vector<std::uint64_t> ids()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::uint64_t> out;
        for (const RpcFrame &f : requests)
            out.push_back(f.callId);
        return out;
    }

    // Taken from the same function that the part count test asks for its part size, so both reckon
    // with one value.
    Velmar::SocketFrameSettings settings = rpcConnectionSettings();
    Policy policy;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<RpcFrame> requests;
    std::vector<std::uint64_t> messagesRead; // per request, counted from the connection's start
    std::unique_ptr<Velmar::SocketFrameService> service;
};

// The request is recorded before the policy is asked, so waitRequests also sees requests that get
// no answer. The lock is released before the policy runs, so a policy may take its own lock or be
// slow without holding up ids() or waitRequests().
bool rpcDeliver(ScriptedPeer &peer, RpcFrame &request, RpcFrame &reply)
{
    {
        std::lock_guard<std::mutex> guard(peer.lock);
        peer.requests.push_back(request);
        peer.changed.notify_all();
    }
    return peer.policy && peer.policy(request, reply);
}

// Nothing to note when a connection ends: the tests watch the effects of that from the client's
// side.
void rpcLineLost(ScriptedPeer &)
{
}

// Answers every call with its own arguments.
bool rpcEchoAll(const RpcFrame &request, RpcFrame &reply)
{
    reply.callId = request.callId;
    reply.contextName = request.contextName;
    // The calls are copied whole, names and order included, so a policy can start from a fitting
    // answer and then spoil just the part it wants to test.
    reply.calls = request.calls;
    return true;
}

RpcValues rpcInts(std::initializer_list<int> ints)
{
    RpcValues out;
    for (int i : ints)
        out.push_back(ScriptVariant(i));
    return out;
}

// A new name on each call, "rpc-test-1" first, so that tests in one process do not meet on the
// same in-process name. It also serves where a name is needed that nobody listens on.
std::string rpcUniqueName()
{
    static std::atomic<int> counter{0};
    return "rpc-test-" + std::to_string(++counter);
}

enum class RpcTransport { Tcp, Memory };

class RpcEndToEnd : public ::testing::TestWithParam<RpcTransport>
{
protected:
    // The methods are registered and the service listens before the client connects, and the wait
    // at the end means each test body starts with a live connection. A failed ASSERT here makes
    // GoogleTest skip the body but still run TearDown.
    void SetUp() override
    {
        service.reset(new RpcService(&serverLog.context));
        // Takes any number of arguments and gives a single result: 2, 3 and 4 give 9, and no
        // arguments give 0.
        service->registerMethod("calc", "add", [](const RpcValues &args, RpcValues &results) {
            int sum = 0;
            for (const ScriptVariant &v : args)
                sum += v.toInt32();
            results.push_back(ScriptVariant(sum));
        });
        service->registerMethod("calc", "echo", [](const RpcValues &args, RpcValues &results) { results = args; });
        service->registerMethod("calc", "fail", [](const RpcValues &, RpcValues &results) {
            // A result is stored before the throw so that the test can tell whether half-finished
            // results are discarded or sent.
            results.push_back(ScriptVariant(1));
            throw std::runtime_error("bad request value");
        });
        client.reset(new RpcServiceClient(&clientLog.context));
        if (GetParam() == RpcTransport::Tcp) {
            service->listenTcp(0);
            const std::uint16_t port = service->listeningPort(kRpcWaitMs);
            ASSERT_NE(port, 0);
            client->connectTcp("127.0.0.1", port);
        } else {
            const std::string name = rpcUniqueName();
            // The name must be listened on first: connecting to a name without a listener leaves
            // the client unconnected.
            ASSERT_TRUE(service->listenMemory(name));
            client->connectMemory(name);
        }
        ASSERT_TRUE(client->waitConnected(kRpcWaitMs));
    }
    void TearDown() override
    {
        // The client goes while the results member still exists, since handlers of calls still
        // pending point to it. Left to the member destructors, results would be destroyed before
        // the client.
        client.reset();
        service.reset();
    }

    // Both logs are declared ahead of the service and the client, which hold pointers to their
    // contexts, and so are destroyed after them.
    sftest::CapturedLog serverLog{"rpcserver"};
    sftest::CapturedLog clientLog{"rpcclient"};
    std::unique_ptr<RpcService> service;
    std::unique_ptr<RpcServiceClient> client;
    RpcResults results;
};

TEST_P(RpcEndToEnd, CallsOfOneRequestAreAnsweredInOrder)
{
    // Ids count requests, not calls: sending the two calls below as one request moves the next id
    // from 0 to 1.
    EXPECT_EQ(client->nextCallId(), 0u);
    client->beginCall("calc");
    client->addCall("add", rpcInts({2, 3, 4}), results.handler("add"));
    client->addCall("echo", rpcInts({7, 8}), results.handler("echo"));
    ASSERT_TRUE(client->send());
    EXPECT_EQ(client->nextCallId(), 1u);
    client->beginCall("calc");
    client->addCall("add", rpcInts({-1}), results.handler("second"));
    ASSERT_TRUE(client->send());
    EXPECT_EQ(client->nextCallId(), 2u);

    ASSERT_TRUE(results.waitFor(3));
    EXPECT_EQ(results.tags(), (std::vector<std::string>{"add", "echo", "second"}));
    EXPECT_EQ(results.values()[0], rpcInts({9}));
    EXPECT_EQ(results.values()[1], rpcInts({7, 8}));
    EXPECT_EQ(results.values()[2], rpcInts({-1}));
    // Read as soon as the last handler has stored its values, so a request must no longer count as
    // pending by the time its last handler has run.
    EXPECT_EQ(client->pendingCount(), 0u);
    // Each of the two requests holds one add call; the line for echo does not match the text.
    EXPECT_EQ(clientLog.capture->count("RpcServiceClient::calling calc.add", 7), 2);
}

TEST_P(RpcEndToEnd, UnknownContextAndMethodsCallNoHandler)
{
    client->beginCall("nobody");
    client->addCall("add", rpcInts({1}), results.handler("lost1"));
    client->addCall("echo", rpcInts({1}), results.handler("lost2"));
    ASSERT_TRUE(client->send());
    client->beginCall("calc");
    client->addCall("add", rpcInts({1}), results.handler("a"));
    // The unknown method stands between two known ones, to show that the call after it is still
    // matched with its own handler.
    client->addCall("nope", rpcInts({1}), results.handler("nope"));
    client->addCall("echo", rpcInts({5}), results.handler("b"));
    ASSERT_TRUE(client->send());

    // Answers come in request order: once the second request's handlers ran, the first was handled.
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_EQ(results.tags(), (std::vector<std::string>{"a", "b"}));
    // The bare prefix gives the total and the next two checks give one line for each call, so
    // together they rule out extra lines.
    EXPECT_EQ(clientLog.capture->count("Unexistent context:", 3), 2);
    EXPECT_EQ(clientLog.capture->count("Unexistent context:nobody in call add", 3), 1);
    EXPECT_EQ(clientLog.capture->count("Unexistent context:nobody in call echo", 3), 1);
    EXPECT_EQ(clientLog.capture->count("Unexistent method:calc.nope().", 3), 1);
    EXPECT_EQ(client->pendingCount(), 0u);
}

TEST_P(RpcEndToEnd, ACallableThatThrowsGetsAnEmptyAnswerAndTheConnectionGoesOn)
{
    client->beginCall("calc");
    client->addCall("fail", rpcInts({1}), results.handler("fail"));
    client->addCall("add", rpcInts({1, 1}), results.handler("after"));
    ASSERT_TRUE(client->send());
    client->beginCall("calc");
    client->addCall("add", rpcInts({3}), results.handler("next"));
    ASSERT_TRUE(client->send());
    ASSERT_TRUE(results.waitFor(3));
    EXPECT_EQ(results.tags(), (std::vector<std::string>{"fail", "after", "next"}));
    // The handler does run, but without the 1 that the callable had stored before it threw. The
    // add call after it in the same request is carried out as usual.
    EXPECT_TRUE(results.values()[0].empty());
    EXPECT_EQ(results.values()[1], rpcInts({2}));
    EXPECT_EQ(results.values()[2], rpcInts({3}));
    EXPECT_TRUE(serverLog.capture->has("calc.fail() failed: bad request value", 3));
}

TEST_P(RpcEndToEnd, LargeArgumentsTravelInPartsBothWays)
{
    ScriptVariant big(std::string(200000, 'q'));
    ScriptVariant map(static_cast<std::uint8_t>(KindMap));
    for (int i = 0; i < 2000; ++i) {
        const std::string key = "v" + std::to_string(i);
        // A map variant keeps the order of its keys apart from its members, so each key has to be
        // entered in both.
        map.keyOrder.push_back(key);
        map.members[key] = ScriptVariant(i);
    }
    client->beginCall("calc");
    client->addCall("echo", RpcValues{big, map}, results.handler("big"));
    ASSERT_TRUE(client->send());
    ASSERT_TRUE(results.waitFor(1));
    ASSERT_EQ(results.values()[0].size(), 2u);
    EXPECT_EQ(results.values()[0][0], big);
    EXPECT_EQ(results.values()[0][1], map);
}

TEST_P(RpcEndToEnd, RequestsFromAnotherThreadWhileAnswersArriveAreAllAnswered)
{
    constexpr int kCount = 300;
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) {
            client->beginCall("calc");
            client->addCall("add", rpcInts({i}), results.handler(std::to_string(i)));
            // A failed ASSERT in this thread leaves just the lambda. The wait for kCount results
            // then runs out, so the test still fails.
            ASSERT_TRUE(client->send());
        }
    });
    sender.join();
    ASSERT_TRUE(results.waitFor(kCount));
    const std::vector<RpcValues> values = results.values();
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kCount));
    // Position i must hold the sum of request i, so this checks that answers are handled in
    // sending order as well as that none is lost.
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(values[i], rpcInts({i})) << i;
    EXPECT_EQ(client->nextCallId(), static_cast<std::uint64_t>(kCount));
}

TEST_P(RpcEndToEnd, PendingCallsAreAnsweredOnceWhenTheServerGoes)
{
    // A call that is still running when the service goes.
    std::mutex gate;
    // Held by the test thread so that the "block" callable stops at its own lock on the gate until
    // hold.unlock().
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<bool> entered{false};
    // Registered while the client is already connected; the method can be called from then on.
    // Inside the callable, results is the parameter and not the fixture's member of that name.
    service->registerMethod("calc", "block", [&](const RpcValues &, RpcValues &results) {
        entered = true;
        std::lock_guard<std::mutex> wait(gate);
        results.push_back(ScriptVariant(1));
    });
    client->beginCall("calc");
    client->addCall("block", {}, results.handler("block"));
    client->addCall("add", rpcInts({1}), results.handler("add"));
    ASSERT_TRUE(client->send());
    client->beginCall("calc");
    client->addCall("add", rpcInts({2}), results.handler("queued"));
    ASSERT_TRUE(client->send());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRpcWaitMs);
    // The flag is set just before the callable waits at the gate, so once it is seen the call is
    // known to be running and the service is not taken down too early.
    while (!entered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered);

    // The reset gets a thread of its own so that this one stays free to open the gate, even if the
    // reset waits for the blocked call.
    std::thread stopper([&] { service.reset(); });
    // Let the blocked call end without its answer reaching the client: the
    // service is being torn down and its connection is going.
    hold.unlock();
    stopper.join();
    ASSERT_TRUE(results.waitFor(3));
    // Three calls in two requests give three handler runs. Just the number is checked, not the
    // values, so the test does not depend on how far an answer got.
    EXPECT_FALSE(results.waitFor(4, 300)); // each handler once
    EXPECT_EQ(client->pendingCount(), 0u);
    // Over the in-process name the connection has to be down by now. Over TCP the check passes
    // whatever waitConnected returns.
    EXPECT_FALSE(client->waitConnected(0) && GetParam() == RpcTransport::Memory);
    client->beginCall("calc");
    client->addCall("add", rpcInts({1}), results.handler("late"));
    // The late request is sent only over the in-process name, where it must be refused; over TCP
    // it is prepared but not sent.
    if (GetParam() == RpcTransport::Memory)
        EXPECT_FALSE(client->send());
}

// Runs each TEST_P above once per transport. The function supplies the last part of the test name,
// as in Transports/RpcEndToEnd.LargeArgumentsTravelInPartsBothWays/Tcp.
INSTANTIATE_TEST_SUITE_P(Transports, RpcEndToEnd, ::testing::Values(RpcTransport::Tcp, RpcTransport::Memory),
                         [](const ::testing::TestParamInfo<RpcTransport> &info) {
                             return info.param == RpcTransport::Tcp ? "Tcp" : "Memory";
                         });

TEST(RpcClient, SendWithoutAConnectionQueuesNothing)
{
    RpcServiceClient client;
    RpcResults results;
    client.beginCall("calc");
    client.addCall("add", rpcInts({1}), results.handler("x"));
    // A refused send leaves nothing behind: no pending request, no used id and, as the last check
    // shows, no handler run. The calls have to be begun again for another try.
    EXPECT_FALSE(client.send());
    EXPECT_EQ(client.pendingCount(), 0u);
    EXPECT_EQ(client.nextCallId(), 0u);
    // A name nobody listens on is no connection either.
    client.connectMemory(rpcUniqueName());
    EXPECT_FALSE(client.isConnected());
    client.beginCall("calc");
    client.addCall("add", rpcInts({1}), results.handler("y"));
    EXPECT_FALSE(client.send());
    EXPECT_EQ(client.nextCallId(), 0u);
    EXPECT_FALSE(results.waitFor(1, 0));
}

// A request whose size is in a map of small values travels in parts of the
// connection's part size, and one of small scalars whole.
TEST(RpcClient, RequestWithALargeMapIsSplitIntoPartsOnTheWire)
{
    ScriptedPeer peer(rpcEchoAll);
    RpcServiceClient client;
    client.connectTcp("127.0.0.1", peer.port());
    ASSERT_TRUE(client.waitConnected(kRpcWaitMs));
    ScriptVariant map(static_cast<std::uint8_t>(KindMap));
    for (int i = 0; i < 2000; ++i) {
        const std::string key = "v" + std::to_string(i);
        map.keyOrder.push_back(key);
        map.members[key] = ScriptVariant(i);
    }
    RpcResults results;
    client.beginCall("ctx");
    // The small request goes first to give a base count: it arrives as one message, and what is
    // counted after that belongs to the map request.
    client.addCall("small", rpcInts({1, 2}), results.handler("small"));
    ASSERT_TRUE(client.send());
    client.beginCall("ctx");
    client.addCall("take", RpcValues{map}, results.handler("map"));
    ASSERT_TRUE(client.send());
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_EQ(results.values()[1], RpcValues{map});

    // Rebuilt field by field, with id 1 for the second request, so that encodedSize() is taken
    // from the same content the client sent.
    RpcFrame sent; // what the client wrote the second time
    sent.callId = 1;
    sent.contextName = "ctx";
    sent.calls.resize(1);
    sent.calls[0].methodName = "take";
    sent.calls[0].values = {map};
    const std::uint64_t partSize = rpcConnectionSettings().partSize;
    // Division rounded up, so that a last part that is not full counts too: 250 bytes in parts of
    // 100 would give (250 + 99) / 100 = 3.
    const std::uint64_t parts = (sent.encodedSize() + partSize - 1) / partSize;
    ASSERT_GT(parts, 5u);
    // Held to the end of the test because the vectors are read directly. The guard is declared
    // after the peer, so it is released before the peer is destroyed.
    std::lock_guard<std::mutex> guard(peer.lock);
    ASSERT_EQ(peer.messagesRead.size(), 2u);
    EXPECT_EQ(peer.messagesRead[0], 1u);
    // The counter runs from the start of the connection, so the first request's message is taken
    // off: with 6 parts the two entries would be 1 and 7.
    EXPECT_EQ(peer.messagesRead[1] - peer.messagesRead[0], parts);
    EXPECT_EQ(peer.requests[1].calls[0].values, RpcValues{map});
}

TEST(RpcClient, IdsCountFromZeroAndAnswersMatchByIdNotPosition)
{
    // Answers the first request only after the second, and that one under a wrong id first.
    std::mutex lock;
    RpcFrame first;
    ScriptedPeer *peerPtr = nullptr;
    ScriptedPeer peer([&](const RpcFrame &request, RpcFrame &reply) {
        std::lock_guard<std::mutex> guard(lock);
        if (request.callId == 0) {
            // Kept so that the test can build fitting answers from it later; returning false
            // leaves request 0 unanswered.
            first = request;
            return false;
        }
        rpcEchoAll(request, reply);
        reply.callId = 1000; // no group holds it: dropped
        (void)peerPtr;
        return true;
    });
    peerPtr = &peer;
    sftest::CapturedLog log("rpcclient");
    RpcServiceClient client(&log.context);
    client.connectTcp("127.0.0.1", peer.port());
    ASSERT_TRUE(client.waitConnected(kRpcWaitMs));
    RpcResults results;
    for (int i = 0; i < 2; ++i) {
        client.beginCall("ctx");
        client.addCall("m", rpcInts({i}), results.handler("call" + std::to_string(i)));
        ASSERT_TRUE(client.send());
    }
    ASSERT_TRUE(peer.waitRequests(2));
    EXPECT_EQ(peer.ids(), (std::vector<std::uint64_t>{0, 1}));
    // Both requests are still waiting: the first had no answer, and the one sent for the second
    // carries id 1000, which must not release anything.
    EXPECT_EQ(client.pendingCount(), 2u);

    // Hand-made answers for id 1, then id 0, go straight to the dispatcher.
    RpcFrame answer;
    {
        // The copy was written by the policy while it ran for the peer, so it is read under the
        // same lock.
        std::lock_guard<std::mutex> guard(lock);
        rpcEchoAll(first, answer);
    }
    // Id 1 is answered first although id 0 was sent first. Matching by position would give the
    // value 11 to "call0"; matching by id makes the order of tags "call1", "call0".
    answer.callId = 1;
    answer.calls[0].values = rpcInts({11});
    EXPECT_FALSE(client.calling(answer));
    answer.callId = 0;
    answer.calls[0].values = rpcInts({10});
    client.calling(answer);
    answer.callId = 0; // answered already: dropped, nothing called
    client.calling(answer);
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_FALSE(results.waitFor(3, 100));
    EXPECT_EQ(results.tags(), (std::vector<std::string>{"call1", "call0"}));
    EXPECT_EQ(results.values()[0], rpcInts({11}));
    EXPECT_EQ(client.pendingCount(), 0u);
    EXPECT_EQ(log.capture->count("", 3), 0);
}

TEST(RpcClient, MethodOrderThatDiffersSkipsOnlyThoseCallsAndAShortAnswerLeavesNoneWaiting)
{
    ScriptedPeer peer([](const RpcFrame &request, RpcFrame &reply) {
        rpcEchoAll(request, reply);
        // The client sends a, b, c, d, e and gets back b, a, c. The first two positions carry the
        // wrong names, the third fits, and nothing comes for d and e.
        std::swap(reply.calls[0].methodName, reply.calls[1].methodName);
        reply.calls.resize(3); // the last two calls are not in the answer
        return true;
    });
    sftest::CapturedLog log("rpcclient");
    RpcServiceClient client(&log.context);
    client.connectTcp("127.0.0.1", peer.port());
    ASSERT_TRUE(client.waitConnected(kRpcWaitMs));
    RpcResults results;
    client.beginCall("ctx");
    client.addCall("a", rpcInts({1}), results.handler("a"));
    client.addCall("b", rpcInts({2}), results.handler("b"));
    client.addCall("c", rpcInts({3}), results.handler("c"));
    client.addCall("d", rpcInts({4}), results.handler("d"));
    client.addCall("e", rpcInts({5}), results.handler("e"));
    ASSERT_TRUE(client.send());
    // Calls beyond a short answer still get their handler once, empty.
    ASSERT_TRUE(results.waitFor(3));
    // The handlers of a and b do not run at all, not even with empty values, so three of the five
    // are expected. c gets its own 3, while d and e are run empty.
    EXPECT_EQ(results.tags(), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(results.values()[0], rpcInts({3}));
    EXPECT_TRUE(results.values()[1].empty());
    EXPECT_TRUE(results.values()[2].empty());
    EXPECT_EQ(log.capture->count("Method order differs in result sended:a, rercieved:b", 3), 1);
    EXPECT_EQ(log.capture->count("Method order differs in result sended:b, rercieved:a", 3), 1);
    EXPECT_EQ(log.capture->count("Answer without call: ctx.d", 3), 1);
    EXPECT_EQ(log.capture->count("Answer without call: ctx.e", 3), 1);
    EXPECT_EQ(log.capture->count("Answer without call:", 3), 2);
    EXPECT_EQ(client.pendingCount(), 0u);
    EXPECT_FALSE(results.waitFor(4, 100));
}

// Each way a connection can end under pending calls: every handler once, empty.
TEST(RpcClient, PendingCallsGetOneEmptyAnswerWhenTheConnectionEnds)
{
    // The numeric value is what SCOPED_TRACE prints with a failure, so 0 means PeerStops and 3
    // means Disconnect.
    enum End { PeerStops, ConnectElsewhere, ConnectMemory, Disconnect };
    for (End end : {PeerStops, ConnectElsewhere, ConnectMemory, Disconnect}) {
        SCOPED_TRACE(static_cast<int>(end));
        // Without a policy the peer records requests and answers none, so the calls stay pending
        // until the connection ends.
        auto silent = std::make_unique<ScriptedPeer>(nullptr);
        ScriptedPeer other(rpcEchoAll);
        RpcServiceClient client;
        client.connectTcp("127.0.0.1", silent->port());
        ASSERT_TRUE(client.waitConnected(kRpcWaitMs));
        RpcResults results;
        client.beginCall("ctx");
        client.addCall("a", rpcInts({1}), results.handler("a"));
        client.addCall("b", rpcInts({2}), results.handler("b"));
        ASSERT_TRUE(client.send());
        client.beginCall("ctx");
        client.addCall("c", rpcInts({3}), results.handler("c"));
        ASSERT_TRUE(client.send());
        // Both requests must have reached the peer before the connection is ended, so that the
        // case tested is calls already sent and waiting.
        ASSERT_TRUE(silent->waitRequests(2));
        // The same peer again keeps the connection and its pending calls.
        client.connectTcp("127.0.0.1", silent->port());
        EXPECT_FALSE(results.waitFor(1, 50));
        // Pending requests are counted, not calls: a and b share the first request and c is alone
        // in the second.
        EXPECT_EQ(client.pendingCount(), 2u);

        switch (end) {
        case PeerStops: silent.reset(); break;
        case ConnectElsewhere: client.connectTcp("127.0.0.1", other.port()); break;
        // Nobody listens on this name, so no new connection comes about, yet the old one is given
        // up and its calls must still be answered.
        case ConnectMemory: client.connectMemory(rpcUniqueName()); break;
        case Disconnect: client.disconnect(); break;
        }
        ASSERT_TRUE(results.waitFor(3));
        EXPECT_FALSE(results.waitFor(4, 200));
        EXPECT_EQ(results.tags(), (std::vector<std::string>{"a", "b", "c"}));
        for (const RpcValues &v : results.values())
            EXPECT_TRUE(v.empty());
        EXPECT_EQ(client.pendingCount(), 0u);
        // The new connection must work after the old calls were answered empty. Those took
        // positions 0 to 2, so the echo of d is at index 3.
        if (end == ConnectElsewhere) {
            ASSERT_TRUE(client.waitConnected(kRpcWaitMs));
            client.beginCall("ctx");
            client.addCall("d", rpcInts({4}), results.handler("d"));
            ASSERT_TRUE(client.send());
            ASSERT_TRUE(results.waitFor(4));
            EXPECT_EQ(results.values()[3], rpcInts({4}));
        }
    }
}

// A client destroyed from another thread while its handler, on the worker
// thread, destroys another client (as a debugger's result callback that
// replaces its client does): the destruction waits for the handler, which
// runs to its end.
TEST(RpcClient, DestroyedWhileItsHandlerEndsAnotherClient)
{
    // Declared before the clients: the handler uses them until its client goes.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    std::atomic<bool> stopAsked{false};
    std::atomic<bool> handlerDone{false};
    ScriptedPeer peer(rpcEchoAll);
    auto other = std::make_unique<RpcServiceClient>();
    other->connectTcp("127.0.0.1", peer.port());
    ASSERT_TRUE(other->waitConnected(kRpcWaitMs));
    auto client = std::make_unique<RpcServiceClient>();
    client->connectTcp("127.0.0.1", peer.port());
    ASSERT_TRUE(client->waitConnected(kRpcWaitMs));
    client->beginCall("ctx");
    client->addCall("a", rpcInts({1}), [&](const RpcValues &) {
        {
            std::lock_guard<std::mutex> guard(lock);
            entered = true;
            changed.notify_all();
        }
        // Until the destroying thread has asked this worker to stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRpcWaitMs);
        // Keeps the handler running until the client's destruction has begun, so the two really
        // overlap. The deadline stops the test from hanging if no request to stop ever comes.
        while (!boost::this_thread::interruption_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        stopAsked = boost::this_thread::interruption_requested();
        // An interruption is pending on this thread now. Boost's interruption points, such as
        // joining a thread, would throw here unless interruption is held off, and then the next
        // line would not be reached.
        other.reset();
        handlerDone = true;
    });
    ASSERT_TRUE(client->send());
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kRpcWaitMs), [&] { return entered; }));
    }
    std::thread destroyer([&] { client.reset(); });
    // Once this join returns the client is destroyed, so a set handlerDone shows that the
    // destruction waited for the handler.
    destroyer.join();
    EXPECT_TRUE(stopAsked) << "the handler never saw its worker asked to stop";
    EXPECT_TRUE(handlerDone);
    EXPECT_EQ(other, nullptr);
}

// The port is found in the kernel's table of listening sockets.
std::string rpcListeningAddress(std::uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column headings.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.find(':');
        // State 0A is a listening socket. The port after the colon is hex, so "0100007F:1F90" is a
        // match for port 8080.
        if (state == "0A" && colon != std::string::npos
            && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            return local.substr(0, colon);
    }
    return std::string();
}

TEST(RpcService, AnswersCarryTheRequestsIdNamesAndStatuses)
{
    // This service does not listen anywhere: requests go straight to processCall, so the fields of
    // the reply can be checked without a client.
    RpcService service;
    service.registerMethod("calc", "echo", [](const RpcValues &args, RpcValues &results) { results = args; });
    service.registerMethod("calc", "echo", [](const RpcValues &args, RpcValues &results) {
        results = args;
        results.push_back(ScriptVariant(0)); // replaces the first registration
    });
    // Status 0 is a call that was carried out, 2 an unknown method in a known context, and 1 an
    // unknown context, which then applies to each of its calls whatever their names. A request
    // without calls still gets its context status.
    struct Case
    {
        const char *context;
        std::vector<std::string> methods;
        std::uint8_t contextStatus;
        std::vector<std::uint8_t> statuses;
    } cases[] = {
        {"calc", {"echo", "nope", "echo"}, 0, {0, 2, 0}},
        {"other", {"echo", "nope"}, 1, {1, 1}},
        {"other", {}, 1, {}},
        {"calc", {}, 0, {}},
    };
    for (const Case &c : cases) {
        RpcFrame request;
        // Forty bits set, so an id cut to 32 bits on the way to the reply would show.
        request.callId = 0xFFFFFFFFFFull;
        request.contextName = c.context;
        request.contextStatus = 9; // ignored, as are the calls' statuses
        for (const std::string &m : c.methods) {
            RpcCall call;
            call.methodName = m;
            call.status = 7;
            call.values = rpcInts({4, 5});
            request.calls.push_back(call);
        }
        RpcFrame reply;
        reply.calls.resize(6); // a reused reply keeps nothing
        EXPECT_TRUE(service.processCall(request, reply));
        EXPECT_EQ(reply.callId, request.callId);
        EXPECT_EQ(reply.contextName, c.context);
        EXPECT_EQ(reply.contextStatus, c.contextStatus) << c.context;
        ASSERT_EQ(reply.calls.size(), c.methods.size());
        for (std::size_t i = 0; i < c.methods.size(); ++i) {
            EXPECT_EQ(reply.calls[i].methodName, c.methods[i]);
            EXPECT_EQ(reply.calls[i].status, c.statuses[i]) << c.context << " " << i;
            // A call that failed keeps its name and place but has no values, not even its
            // arguments 4 and 5. The 0 at the end of 4, 5, 0 comes from the second registration
            // and shows that it is the one in use.
            EXPECT_EQ(reply.calls[i].values, c.statuses[i] == 0 ? rpcInts({4, 5, 0}) : RpcValues()) << i;
        }
    }
}

// A frame past the reader's limit would be dropped as broken at the other end
// and its calls never answered.
TEST(RpcService, FramesPastThePayloadLimitAreNotSent)
{
    const std::string name = rpcUniqueName();
    sftest::CapturedLog serverLog("rpcserver");
    sftest::CapturedLog clientLog("rpcclient");
    RpcService service(&serverLog.context);
    service.registerMethod("calc", "huge", [](const RpcValues &, RpcValues &results) {
        // The text alone is as long as the limit, so with the id and the names around it the frame
        // is past it.
        results.push_back(ScriptVariant(std::string(RpcFrame::kMaxPayloadBytes, 'h')));
    });
    service.registerMethod("calc", "one", [](const RpcValues &, RpcValues &r) { r.push_back(ScriptVariant(1)); });
    ASSERT_TRUE(service.listenMemory(name));
    RpcServiceClient client(&clientLog.context);
    client.connectMemory(name);
    ASSERT_TRUE(client.waitConnected(kRpcWaitMs));
    RpcResults results;

    client.beginCall("calc");
    client.addCall("one", RpcValues{ScriptVariant(std::string(RpcFrame::kMaxPayloadBytes, 'a'))},
                   results.handler("big request"));
    // Refused like a send without a connection: nothing is pending and the id is not used up. The
    // connection stays usable, as the next request shows.
    EXPECT_FALSE(client.send());
    EXPECT_EQ(client.pendingCount(), 0u);
    EXPECT_EQ(client.nextCallId(), 0u);
    EXPECT_TRUE(clientLog.capture->has("is too large; not sent.", 3));

    client.beginCall("calc");
    client.addCall("huge", {}, results.handler("huge"));
    client.addCall("one", {}, results.handler("one"));
    ASSERT_TRUE(client.send());
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_EQ(results.tags(), (std::vector<std::string>{"huge", "one"}));
    EXPECT_TRUE(results.values()[0].empty());
    // This call's own result would have fit. The limit applies to the whole answer, so its values
    // are dropped together with the huge ones, but both handlers still run.
    EXPECT_TRUE(results.values()[1].empty());
    EXPECT_TRUE(serverLog.capture->has("is too large; sent empty.", 3));
}

TEST(RpcService, ListensOnLoopbackUnlessToldOtherwise)
{
    RpcService service;
    EXPECT_EQ(service.connectionCount(), 0u);
    EXPECT_EQ(service.listeningPort(), 0);
    service.listenTcp(0);
    const std::uint16_t port = service.listeningPort(kRpcWaitMs);
    ASSERT_NE(port, 0);
    EXPECT_EQ(rpcListeningAddress(port), "0100007F");
}

TEST(RpcService, ASecondServiceOnANameInUseIsRefused)
{
    const std::string name = rpcUniqueName();
    sftest::CapturedLog log("rpcserver");
    RpcService first;
    RpcService second(&log.context);
    ASSERT_TRUE(first.listenMemory(name));
    EXPECT_FALSE(second.listenMemory(name));
    // The refusal is logged with the name, so a clash can be traced to the name that was taken.
    EXPECT_TRUE(log.capture->has(name, 3));
    first.registerMethod("calc", "one", [](const RpcValues &, RpcValues &r) { r.push_back(ScriptVariant(1)); });
    // Calls through the name after the refusal, to show that the first service still holds it and
    // answers.
    RpcServiceClient client;
    client.connectMemory(name);
    ASSERT_TRUE(client.waitConnected(kRpcWaitMs));
    RpcResults results;
    client.beginCall("calc");
    client.addCall("one", {}, results.handler("one"));
    ASSERT_TRUE(client.send());
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.values()[0], rpcInts({1}));
}

} // namespace rpctest
