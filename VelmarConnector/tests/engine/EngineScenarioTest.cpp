// The engine against fake runtime servers on loopback addresses: address order, the
// master-only watch, the signals and their slots, the tag stream and its reopening.
#include "EngineTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

// Upper bound in milliseconds for a single wait. waitUntil and waitFor return as soon as their
// condition holds, so the full 15 seconds are spent only when the awaited event stays away.
const int Wait = 15000;

TEST_F(EngineTest, TriesAddressesInByteOrder)
{
    auto first = fake(QStringLiteral("127.0.0.2"), 0, {}, "older_master.yaml");
    ASSERT_TRUE(first);
    // The engine has one port for all its addresses, so the second server takes the port the first
    // one got. The two can share it because they listen on different loopback addresses.
    auto second = fake(QStringLiteral("127.0.0.10"), first->port(), {}, "older_master.yaml");
    ASSERT_TRUE(second);
    engine().AddIPToConnectionList("127.0.0.2");
    engine().AddIPToConnectionList("127.0.0.10");
    engine().SetPort(first->port());
    // Both addresses are listed before the start. With only .2 known, the first cycle could
    // connect there and the order would not be tested.
    start();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.connectedIps().empty(); }, Wait));
    EXPECT_EQ(signals_.connectedIps().front(), "127.0.0.10");
    const std::string port = std::to_string(first->port());
    EXPECT_GE(log.waitFor("connected to 127.0.0.10:" + port + " (Velmar 2.9.0)", Wait), 0);
    // nothing was asked of the other server
    EXPECT_TRUE(first->methods().empty());
}

// The slave sits on .10, which byte order puts first. On .2 it would never be tried, as the master
// would already have been taken.
TEST_F(EngineTest, MasterOnlySkipsASlaveAndTakesTheNextAddress)
{
    auto slave = fake(QStringLiteral("127.0.0.10"), 0, {}, "older_slave.yaml");
    ASSERT_TRUE(slave);
    auto master = fake(QStringLiteral("127.0.0.2"), slave->port(), {}, "older_master.yaml");
    ASSERT_TRUE(master);
    engine().AddIPToConnectionList("127.0.0.2");
    engine().AddIPToConnectionList("127.0.0.10");
    engine().SetPort(slave->port());
    engine().ConnectToMasterOnly(true);
    start();
    const std::string port = std::to_string(slave->port());
    const int skipped = log.waitFor("connect attempt 127.0.0.10:" + port
                                        + " SKIPPED: server is not master (Velmar 2.9.0 (2026-11-30))",
                                    Wait);
    ASSERT_GE(skipped, 0);
    const int connected = log.waitFor("connected to 127.0.0.2:" + port + " (Velmar 2.9.0, master)", Wait);
    // Both values are line indexes in the same captured log, so the greater one was written later:
    // the skip comes first, then the connection.
    EXPECT_GT(connected, skipped);
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.connectedIps().empty(); }, Wait));
    EXPECT_EQ(signals_.connectedIps(), std::vector<std::string>{"127.0.0.2"});
    // a failed attempt raises no signal
    EXPECT_TRUE(signals_.disconnects().empty());
}

TEST_F(EngineTest, WithoutServerEveryCycleLogsTheFailureAndRaisesNothing)
{
    // The port was bound once and closed again, so no server answers there. The calls then fail
    // with gRPC code 14, UNAVAILABLE.
    const int port = freePort();
    ASSERT_GT(port, 0);
    engine().AddIPToConnectionList("127.0.0.2");
    engine().AddIPToConnectionList("127.0.0.10");
    engine().SetPort(port);
    start();
    // The text stops at the bracket because waitFor compares only the start of a line. What
    // follows is the error message, which the test leaves open.
    const std::string a = "connect attempt 127.0.0.10:" + std::to_string(port) + " FAILED: GetVersion grpc code 14 (";
    const std::string b = "connect attempt 127.0.0.2:" + std::to_string(port) + " FAILED: GetVersion grpc code 14 (";
    // the two addresses take turns: four attempts in four cycles
    int at = log.waitFor(a, Wait);
    ASSERT_GE(at, 0);
    // Each search begins one line after the last hit. Without at + 1 the second wait for an
    // address would find its first line again and prove no new attempt. Two addresses also keep
    // neighbouring lines different, which matters because the log only counts repeats of a line.
    at = log.waitFor(b, Wait, at + 1);
    ASSERT_GE(at, 0);
    at = log.waitFor(a, Wait, at + 1);
    ASSERT_GE(at, 0);
    ASSERT_GE(log.waitFor(b, Wait, at + 1), 0);
    EXPECT_TRUE(signals_.connectedIps().empty());
    EXPECT_TRUE(signals_.disconnects().empty());
    // Stop while not connected: no line, no signal
    const std::size_t lines = log.lines().size();
    engine().Stop();
    EXPECT_EQ(log.lines().size(), lines);
    EXPECT_TRUE(signals_.disconnects().empty());
}

TEST_F(EngineTest, NoConnectedSlotUndoesTheConnection)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {}, "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    start();
    // The slot is taken off while the engine has no address yet. Only then is the address added,
    // so no connection can reach the recording slot first, and connectedIps stays empty to the
    // end.
    connectedConnection.disconnect();
    engine().AddIPToConnectionList("127.0.0.1");
    // With no slot there is nobody to answer true, and the engine treats that like a refusal: it
    // ends the fresh connection and raises the disconnected signal with the same reason as for a
    // veto.
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.disconnects().empty(); }, Wait));
    EXPECT_EQ(signals_.disconnects().front(),
              std::make_pair(std::string("127.0.0.1"), std::string("connect failed or not master")));
    EXPECT_GE(log.waitFor("disconnected from 127.0.0.1: connect failed or not master", Wait), 0);
    EXPECT_TRUE(signals_.connectedIps().empty());
}

TEST_F(EngineTest, AVetoingSlotStopsTheLaterSlots)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {}, "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    // The recording slot notes the address and then returns false. That is why connectedIps holds
    // one entry below although the connection was refused.
    start(false);
    int laterCalls = 0;
    boost::signals2::connection c1, c2;
    // This slot is connected second and so stands behind the vetoing one in the call order. It
    // would accept, so a call to it would show in laterCalls.
    engine().Start(
        [&laterCalls](const std::string &) {
            ++laterCalls;
            return true;
        },
        [](const std::string &, const std::string &) {}, c1, c2);
    // The address is added only when both slots are in place, otherwise the first connection could
    // be made before the second slot exists.
    engine().AddIPToConnectionList("127.0.0.1");
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.disconnects().empty(); }, Wait));
    EXPECT_EQ(signals_.disconnects().front().second, "connect failed or not master");
    EXPECT_EQ(signals_.connectedIps().size(), 1u);
    engine().Stop();
    EXPECT_EQ(laterCalls, 0);
}

TEST_F(EngineTest, OneStreamBatchIsOneSignalInMessageOrder)
{
    // An update interval of 60 seconds is longer than the test waits, so only the batch of initial
    // values arrives. The check for exactly one batch at the end depends on it.
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {QStringLiteral("--update-interval-ms"), QStringLiteral("60000")},
                       "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    // The subscription is made before the start, so that the slot is there when the initial values
    // come in.
    engine().SubscribeOnNewItem([this](const std::vector<Velmar::TTag> &batch) { signals_.tags(batch); });
    start();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.batches().empty(); }, Wait));
    const std::vector<Velmar::TTag> batch = signals_.batches().front();
    // An ASSERT, because the lines below index the batch and must not run on a shorter one.
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].Unique, 1u);
    EXPECT_EQ(batch[0].Value.kind, KindBool);
    EXPECT_TRUE(batch[0].Value.value.b);
    EXPECT_EQ(batch[1].Unique, 2u);
    EXPECT_EQ(batch[1].Value.kind, KindFloat32);
    EXPECT_EQ(batch[1].Value.value.f, 12.5f);
    EXPECT_EQ(batch[1].Quality, 16384);
    EXPECT_FALSE(batch[1].TimeStamp.invalid);
    // 4294967295 is the largest unsigned 32-bit value; an id that passed through a signed or
    // narrower type would not compare equal. In the same way -300 does not fit into 8 bits, and
    // 0x2345 cut to one byte would leave 0x45.
    EXPECT_EQ(batch[2].Unique, 4294967295u);
    EXPECT_EQ(batch[2].Value.kind, KindInt16);
    EXPECT_EQ(batch[2].Value.value.i16, -300);
    EXPECT_EQ(batch[2].Quality, 0x2345);
    EXPECT_TRUE(batch[2].TimeStamp.invalid);
    EXPECT_EQ(signals_.batches().size(), 1u);
}

// The fixture's typed values disagree with their texts, and the delivered tags must follow the
// text in both kind and value: an Int32 of 42 for the first, a string for the second.
TEST_F(EngineTest, ATypedValueThatContradictsTheTextDeliversTheText)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {QStringLiteral("--update-interval-ms"), QStringLiteral("60000")},
                       "contradicting.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    engine().SubscribeOnNewItem([this](const std::vector<Velmar::TTag> &batch) { signals_.tags(batch); });
    start();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.batches().empty(); }, Wait));
    const std::vector<Velmar::TTag> batch = signals_.batches().front();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].Value.kind, KindInt32);
    EXPECT_EQ(batch[0].Value.value.i32, 42);
    // The kind is asserted first because the next line dereferences the text pointer, which is
    // only meant to be read for a string.
    ASSERT_EQ(batch[1].Value.kind, KindString);
    EXPECT_EQ(*batch[1].Value.text, "from text");
}

// The parameter is passed to the fake server as its --stream-end option, so the same test runs
// once for each way a stream can end.
class StreamEnd : public EngineTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(StreamEnd, IsReopenedAfterTheBackOffWithTheSameRequest)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0,
                       {QStringLiteral("--stream-updates"), QStringLiteral("1"), QStringLiteral("--stream-end"),
                        QString::fromLatin1(GetParam())},
                       "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    engine().SubscribeOnNewItem([this](const std::vector<Velmar::TTag> &batch) { signals_.tags(batch); });
    start();
    // initial values and one update, then after the reopening the initial values again
    ASSERT_TRUE(signals_.waitUntil([&] { return signals_.batches().size() >= 3; }, Wait));
    const auto times = signals_.batchTimes();
    // Batch 1 is the update of the first stream and batch 2 the initial values of the reopened
    // one, so the gap between them contains the back-off. Only a lower bound is checked, since a
    // busy machine can stretch the gap.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(times[2] - times[1]).count(), 500);
    int subscriptions = 0;
    // The server records calls of other methods too. Only the subscriptions are compared, and each
    // must carry the same fields, whether it is the first or a reopening.
    for (const QJsonObject &call : server->requests()) {
        if (call.value(QStringLiteral("method")).toString() != QStringLiteral("/velmar.scadaserver.proto.TagSyncService/SubscribeTags"))
            continue;
        ++subscriptions;
        const QJsonObject request = call.value(QStringLiteral("request")).toObject();
        EXPECT_TRUE(request.value(QStringLiteral("send_initial_values")).toBool());
        EXPECT_EQ(request.value(QStringLiteral("update_interval_ms")).toInt(), 100);
        EXPECT_TRUE(request.value(QStringLiteral("unique_ids")).toArray().isEmpty());
        // A deadline would make gRPC end the stream by itself after that time, so a subscription
        // must go out without one.
        EXPECT_FALSE(call.contains(QStringLiteral("deadline_ms")));
    }
    // At least two, not exactly two: the reopened stream ends after its update as well, and a
    // third may have begun by now.
    EXPECT_GE(subscriptions, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamEnd, ::testing::Values("clean", "drop"));

TEST_F(EngineTest, StopWhenConnectedLogsAndSignalsOnce)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {}, "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    start();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.connectedIps().empty(); }, Wait));
    engine().Stop();
    // Checked without a wait: Stop raises the signal before it returns.
    EXPECT_EQ(signals_.disconnects(),
              (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "connection error"}}));
    EXPECT_EQ(log.count("disconnected from 127.0.0.1: connection error"), 1u);
    engine().Stop();
    // The signal count is needed beside the log count. A second identical line directly after the
    // first would only be counted by the log, and the capture would not show it.
    EXPECT_EQ(signals_.disconnects().size(), 1u);
    EXPECT_EQ(log.count("disconnected from "), 1u);
}

TEST_F(EngineTest, ASecondStartWhileConnectedCallsOnlyItsOwnSlot)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {}, "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    start();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.connectedIps().empty(); }, Wait));
    std::vector<std::string> second;
    boost::signals2::connection c1, c2;
    engine().Start(
        [&second](const std::string &ip) {
            second.push_back(ip);
            return true;
        },
        [](const std::string &, const std::string &) {}, c1, c2);
    // No wait here either: Start on a connected engine calls the new slot before it returns. The
    // slot from the first Start is not called again, so the recorded count stays at one.
    EXPECT_EQ(second, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(signals_.connectedIps().size(), 1u);
    EXPECT_TRUE(signals_.disconnects().empty());
    // one control thread only: a second Start logs no second Start line
    EXPECT_EQ(log.count("Start: "), 1u);
}

TEST_F(EngineTest, RemoveRefWithoutAddRefStopsAStartedEngine)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {}, "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    start();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.connectedIps().empty(); }, Wait));
    engine().RemoveRef();
    EXPECT_EQ(signals_.disconnects().size(), 1u);
    std::string error;
    // The refused write shows that the connection itself is gone, not just that the signal was
    // raised.
    EXPECT_FALSE(engine().SetTags({Velmar::TTag()}, error));
    EXPECT_EQ(error, "not connected to Velmar");
}

TEST_F(EngineTest, ALostServerEndsTheConnectionAndTheNextCycleConnectsAgain)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {}, "older_master.yaml");
    ASSERT_TRUE(server);
    // The port is kept because the replacement server must listen on the same address and port,
    // the only pair the engine knows.
    const int port = server->port();
    engine().SetPort(port);
    engine().AddIPToConnectionList("127.0.0.1");
    start();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.connectedIps().empty(); }, Wait));
    server->kill();
    ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.disconnects().empty(); }, Wait));
    EXPECT_EQ(signals_.disconnects().front().second, "connection lost or redundance status changed");
    auto again = fake(QStringLiteral("127.0.0.1"), port, {}, "older_master.yaml");
    ASSERT_TRUE(again);
    // The second entry can come only from a new connection, which the engine makes without another
    // Start.
    ASSERT_TRUE(signals_.waitUntil([&] { return signals_.connectedIps().size() >= 2; }, Wait));
}

TEST_F(EngineTest, StopRightAfterStartDoesNotWaitForTheControlThread)
{
    for (int i = 0; i < 3; ++i) {
        start();
        const auto started = Clock::now();
        // The time is taken around Stop alone. Three rounds give the new control thread several
        // chances to be caught at its very beginning.
        engine().Stop();
        // the control thread may still be waiting for the lock Stop holds
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count(), 5000) << i;
    }
    EXPECT_EQ(log.count("Start: "), 1u);   // repeats of one line are counted only
}

TEST_F(EngineTest, AStreamThreadThatOutlivesTheDisconnectRaisesNothingMore)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {QStringLiteral("--update-interval-ms"), QStringLiteral("20")},
                       "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    // thread ids come back for new threads: each thread draws a number of its own
    std::vector<int> callers;
    int threads = 0;
    // The slot notes which thread called it and holds up only the very first call. Waiting on the
    // condition variable gives the mutex back, so the test body and the next stream thread can get
    // in meanwhile.
    engine().SubscribeOnNewItem([&](const std::vector<Velmar::TTag> &) {
        // Starts at 0 in every new thread and is drawn under the mutex at its first call: the
        // first stream thread becomes 1, the next one 2.
        static thread_local int self = 0;
        std::unique_lock<std::mutex> guard(mutex);
        if (self == 0)
            self = ++threads;
        callers.push_back(self);
        changed.notify_all();
        if (callers.size() == 1)
            changed.wait(guard, [&] { return release; });
    });
    start();
    int first = 0;
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The slot keeps the mutex from recording its call until it waits. Once an entry is
        // visible here, the stream thread is therefore already blocked, and the disconnect below
        // surely meets a busy thread.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(Wait), [&] { return !callers.empty(); }));
        first = callers.front();
    }
    // the first batch's slot blocks: the disconnect gives up on the thread after its wait
    engine().disconnect("connection error");
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Set under the mutex, so that the blocked slot cannot check the flag and then miss the
        // notification.
        release = true;
    }
    changed.notify_all();
    // the next connection's thread delivers; the old one, free again, never does
    {
        std::unique_lock<std::mutex> guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(Wait), [&] {
            // Five calls from later threads, with updates set to 20 ms, give the freed thread time
            // to deliver again if it were going to. Its count must still be the one call that
            // blocked.
            return std::count_if(callers.begin(), callers.end(), [&](int id) { return id != first; }) >= 5;
        }));
        EXPECT_EQ(std::count(callers.begin(), callers.end(), first), 1);
    }
    ASSERT_GE(signals_.disconnects().size(), 1u);
    EXPECT_EQ(signals_.disconnects().front().second, "connection error");
}

TEST_F(EngineTest, ATagsSlotMayEndTheConnectionFromTheStreamThread)
{
    auto server = fake(QStringLiteral("127.0.0.1"), 0, {QStringLiteral("--update-interval-ms"), QStringLiteral("60000")},
                       "older_master.yaml");
    ASSERT_TRUE(server);
    engine().SetPort(server->port());
    engine().AddIPToConnectionList("127.0.0.1");
    // Atomic because the stream threads count while the test body reads.
    std::atomic<int> calls{0};
    engine().SubscribeOnNewItem([&](const std::vector<Velmar::TTag> &) {
        // Only the first call disconnects. If each one did, every new connection would end on its
        // initial values and the single disconnect expected below could not hold.
        if (calls++ == 0)
            engine().disconnect("connection error");
    });
    start();
    // the thread cannot wait for itself: the connection still ends, and a new one follows
    ASSERT_TRUE(signals_.waitUntil([&] { return signals_.connectedIps().size() >= 2 && calls >= 2; }, Wait));
    EXPECT_EQ(signals_.disconnects(),
              (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "connection error"}}));
}

} // namespace
