// In-process channels and listeners: the byte pipe by name, its lifetime with
// the listener, one listener per name, and a frame service and handler pair
// talking over a name.

#include "ChannelMemory.h"
#include "ListenerMemory.h"
#include "LogCapture.h"
#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameService.h"
#include "TestFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace memchantest {

using Velmar::AbstractChannel;
using Velmar::ChannelMemory;
using Velmar::ListenerMemory;
using sftest::CapturedLog;

// Polls cond every 2 ms on the calling thread, with one more try after the deadline so that a
// change during the last sleep still counts. cond has to do its own locking.
template <typename F>
bool waitUntil(F cond, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return cond();
}

// Names unique per test, so that a failed test's pipe cannot reach the next one.
std::string uniqueName(const char *stem)
{
    // One counter serves all stems and is atomic, so two calls never give the same name within a
    // run: the first call might give order-0 and the next select-1.
    static std::atomic<int> counter{0};
    return std::string(stem) + "-" + std::to_string(counter++);
}

// Takes ownership of the raw pointer the listener hands out. The result is empty when the listener
// has no end to give, as on a second call or for a refused listener.
std::unique_ptr<AbstractChannel> takeServiceEnd(ListenerMemory &listener)
{
    return std::unique_ptr<AbstractChannel>(listener.waitForConnection());
}

// Reads pieces of at most chunk bytes until a read returns nothing. With chunk 3, the 11 bytes of
// "duringafter" come as 3, 3, 3 and 2, then 0 ends the loop. Use it only while nobody is writing,
// or the result depends on timing.
std::string readAll(AbstractChannel &channel, int chunk)
{
    std::string out;
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    bool error = true;
    for (int n; (n = channel.read(buffer.data(), chunk, error)) > 0;)
        out.append(buffer.data(), static_cast<std::size_t>(n));
    return out;
}

} // namespace memchantest

using namespace memchantest;

TEST(MemoryChannel, ReadsTakeAtMostTheMaximumInWriteOrderAndEachSideReadsTheOther)
{
    const std::string name = uniqueName("order");
    // The listener comes first because it makes the pipe; bytes written under a name without one
    // are dropped.
    ListenerMemory listener(nullptr, name);
    auto service = takeServiceEnd(listener);
    ASSERT_NE(service, nullptr);
    ChannelMemory client(nullptr, name, false);

    ASSERT_EQ(client.write("0123456789", 10), 10);
    EXPECT_FALSE(client.SelectRead(0)) << "a side never reads its own bytes";
    char buffer[16] = {};
    // Starts as true so that the check after the read proves that read() itself clears it.
    bool error = true;
    ASSERT_EQ(service->read(buffer, 4, error), 4);
    EXPECT_FALSE(error);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_TRUE(service->SelectRead(0)) << "six bytes are still queued";
    ASSERT_EQ(service->read(buffer, 4, error), 4);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    ASSERT_EQ(service->read(buffer, 16, error), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_FALSE(service->SelectRead(0));
    EXPECT_EQ(service->read(buffer, 16, error), 0);

    // Several writes come out joined, in order; the other direction is separate.
    ASSERT_EQ(service->write("ab", 2), 2);
    ASSERT_EQ(service->write("cde", 3), 3);
    ASSERT_EQ(client.write("x", 1), 1);
    EXPECT_EQ(readAll(client, 16), "abcde");
    EXPECT_EQ(readAll(*service, 16), "x");
    // A length of zero moves nothing in either direction and returns 0, the same result as a read
    // from an empty pipe.
    EXPECT_EQ(client.write("x", 0), 0);
    EXPECT_EQ(client.read(buffer, 0, error), 0);
}

TEST(MemoryChannel, SelectReadNeverWaits)
{
    const std::string name = uniqueName("select");
    ChannelMemory beforeListener(nullptr, name, false);
    ListenerMemory listener(nullptr, name);
    auto service = takeServiceEnd(listener);
    ChannelMemory client(nullptr, name, false);
    ChannelMemory unknown(nullptr, uniqueName("nobody"), false);
    // Covers a client end, a service end and an end whose name has no listener, all with nothing
    // to read. The casts give the braced list a single element type, which the loop needs.
    for (AbstractChannel *channel : {static_cast<AbstractChannel *>(&client), service.get(),
                                     static_cast<AbstractChannel *>(&unknown)}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(channel->SelectRead(5000000));
        // The bound is far above what a call that returns at once needs, so a busy machine does
        // not fail the test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
}

TEST(MemoryChannel, PipeLivesFromListenerToListenerDestruction)
{
    const std::string name = uniqueName("life");
    // Made before any listener on purpose: the end looks connected from the start and works as
    // soon as a pipe with its name appears.
    ChannelMemory client(nullptr, name, false);
    char buffer[8];
    bool error = true;
    // Before the listener there is no pipe: nothing is kept.
    EXPECT_EQ(client.write("early", 5), 0);
    EXPECT_EQ(client.state, AbstractChannel::StateConnected);
    EXPECT_TRUE(client.isConnected());

    // Declared outside the block so that the service end outlives its listener and can be tried
    // without a pipe.
    std::unique_ptr<AbstractChannel> service;
    {
        ListenerMemory listener(nullptr, name);
        service = takeServiceEnd(listener);
        ASSERT_EQ(client.write("abc", 3), 3);
        ASSERT_EQ(service->write("zz", 2), 2);
        // The buffer has room for 8 bytes. Had "early" been kept, it would come out together with
        // "abc" as 8 bytes and not 3.
        EXPECT_EQ(service->read(buffer, 8, error), 3) << "the early write was not queued";
        // Stays unread, as does "zz" in the other direction, so the pipe goes away with bytes
        // queued both ways. The checks on the later listener show that neither turns up again.
        ASSERT_EQ(client.write("left", 4), 4);
    }
    // Queued bytes went with the pipe; the ends stay connected and get nothing.
    EXPECT_EQ(client.write("late", 4), 0);
    EXPECT_EQ(service->write("late", 4), 0);
    EXPECT_EQ(service->read(buffer, 8, error), 0);
    EXPECT_FALSE(error);
    EXPECT_FALSE(client.SelectRead(0));
    EXPECT_FALSE(service->SelectRead(0));
    EXPECT_EQ(client.state, AbstractChannel::StateConnected);
    EXPECT_EQ(service->state, AbstractChannel::StateConnected);
    // Both calls succeed without a pipe, and disconnect() leaves the state at connected: the state
    // of an end says nothing about whether a listener exists.
    EXPECT_TRUE(client.connect());
    EXPECT_TRUE(client.disconnect());
    EXPECT_EQ(client.state, AbstractChannel::StateConnected);

    // A later listener makes a fresh, empty pipe that the old ends use again.
    ListenerMemory again(nullptr, name);
    EXPECT_TRUE(again.listen());
    EXPECT_FALSE(client.SelectRead(0));
    ASSERT_EQ(client.write("new", 3), 3);
    // Exactly "new" must come out; "left" ahead of it would mean that the old queue had survived.
    EXPECT_EQ(readAll(*service, 8), "new");
}

// Counts the destructor lines in the log to follow who destroys the service end: its taker once it
// was handed out, the listener otherwise.
TEST(MemoryChannel, ServiceEndIsHandedOutOnceAndDestroyedWithTheListenerOtherwise)
{
    CapturedLog log("memory");
    const std::string name = uniqueName("once");
    {
        ListenerMemory listener(&log.context, name);
        log.context.threshold = 7; // the renaming looked the level up again
        EXPECT_TRUE(listener.listen());
        auto first = takeServiceEnd(listener);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->state, AbstractChannel::StateConnected);
        // The cast to a reference throws if the end is of another type, which fails the test just
        // as a false flag does.
        EXPECT_TRUE(dynamic_cast<ChannelMemory &>(*first).serviceSide);
        EXPECT_EQ(listener.waitForConnection(), nullptr);
        EXPECT_EQ(listener.waitForConnection(), nullptr);
        // Destroys the end while its listener still lives, giving one log line. The count after
        // the block must still be one, so the listener no longer holds the pointer.
        first.reset();
        EXPECT_EQ(log.capture->count("AbstractChannel::~AbstractChannel()", 7), 1);
    }
    EXPECT_EQ(log.capture->count("AbstractChannel::~AbstractChannel()", 7), 1) << "no second destruction";

    // Drops the line from the first half so that the next count starts at zero.
    log.capture->clear();
    {
        ListenerMemory neverAsked(&log.context, uniqueName("never"));
        // Has to be set after the listener is made, since the renaming resets the level, and
        // before the block ends, since the level 7 line is written during destruction.
        log.context.threshold = 7;
    }
    EXPECT_EQ(log.capture->count("AbstractChannel::~AbstractChannel()", 7), 1)
        << "the listener destroyed the end it never handed out";
}

// The context passed in takes the channel name plus a letter for the side: for a name such as
// named-5, the listener gives named-5s and the client named-5c.
TEST(MemoryChannel, LogContextIsRenamedAfterTheChannelAndItsSide)
{
    CapturedLog serviceLog("svc");
    CapturedLog clientLog("cli");
    const std::string name = uniqueName("named");
    ListenerMemory listener(&serviceLog.context, name);
    EXPECT_EQ(serviceLog.context.name(), name + "s");
    ChannelMemory client(&clientLog.context, name, false);
    EXPECT_EQ(clientLog.context.name(), name + "c");
    ChannelMemory quiet(nullptr, name, false); // no context: nothing to rename
    EXPECT_EQ(quiet.log, nullptr);
}

TEST(MemoryChannel, SecondListenerUnderANameIsRefusedAndLeavesTheFirstAlone)
{
    CapturedLog log("dialogs");
    const std::string name = uniqueName("local");
    ListenerMemory first(nullptr, name);
    auto service = takeServiceEnd(first);
    ChannelMemory client(nullptr, name, false);
    {
        ListenerMemory second(&log.context, name);
        // Being refused shows in three ways: listen() is false, no service end is handed out, and
        // one level 3 line is logged, which these two calls do not repeat.
        EXPECT_FALSE(second.listen());
        EXPECT_EQ(second.waitForConnection(), nullptr) << "no end that would take the first's bytes";
        EXPECT_EQ(log.capture->count("already has a listener", 3), 1);
        EXPECT_EQ(log.context.name(), "dialogs") << "no channel was made for the refused one";
        // Written while the refused listener exists and read only after it is gone, so it shows
        // that neither its making nor its end disturbed the first pipe.
        ASSERT_EQ(client.write("during", 6), 6);
    }
    // The refused listener's end took nothing and left the pipe in place.
    ASSERT_EQ(client.write("after", 5), 5);
    EXPECT_EQ(readAll(*service, 3), "duringafter");
    EXPECT_TRUE(first.listen());
}

// Ends in use on their threads while listeners of their and of other names come
// and go: no freed pipe is touched (ASan, TSan), and each new pipe carries bytes.
TEST(MemoryChannel, ListenersComeAndGoWhileChannelsRun)
{
    const std::string name = uniqueName("busy");
    std::atomic<bool> stop{false};
    auto listener = std::make_unique<ListenerMemory>(nullptr, name);
    auto service = takeServiceEnd(*listener);
    ChannelMemory client(nullptr, name, false);

    std::atomic<std::uint32_t> written{0};
    // Counts only accepted bytes. Between two listeners there is no pipe and write() returns 0, so
    // the thread yields and tries again.
    std::thread writer([&] {
        while (!stop) {
            if (client.write("b", 1) == 1)
                ++written;
            else
                std::this_thread::yield();
        }
    });
    std::atomic<std::uint32_t> readBytes{0};
    std::thread reader([&] {
        char buffer[7];
        bool error = false;
        while (!stop) {
            // The pipe may be replaced between the two calls. read() then finds nothing and
            // returns 0, which adds nothing to the count.
            const int n = service->SelectRead(0) ? service->read(buffer, 7, error) : 0;
            readBytes += static_cast<std::uint32_t>(n);
        }
    });
    // Makes and destroys a listener on each pass, going through four other names, so pipes are
    // added and removed beside the one in use.
    std::thread others([&] {
        for (int i = 0; !stop; ++i)
            ListenerMemory other(nullptr, name + "-other-" + std::to_string(i % 4));
    });

    ASSERT_TRUE(waitUntil([&] { return readBytes > 1000; }, 10s));
    for (int round = 0; round < 20; ++round) {
        // The old listener must be gone before the next is made. A plain assignment would
        // construct the new one while the name is still taken, and it would be refused.
        listener.reset();
        listener = std::make_unique<ListenerMemory>(nullptr, name);
        // Read once the new listener exists. A read still in progress can add at most 7 bytes, so
        // 100 more must have come through the new pipe.
        const std::uint32_t before = readBytes;
        ASSERT_TRUE(waitUntil([&] { return readBytes > before + 100; }, 10s)) << round;
    }
    stop = true;
    writer.join();
    reader.join();
    others.join();
    // Checked only after the threads have joined, since the writer counts a byte after writing it
    // and the reader could be ahead for a moment. Fewer bytes read than written is normal: those
    // queued in a dropped pipe are lost.
    EXPECT_LE(readBytes.load(), written.load());
}

namespace memchantest {

class EchoEnd : public Velmar::SocketFrameHandlerTemplate<sftest::TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    bool onMessage(sftest::TestFrame &received, sftest::TestFrame &reply) override
    {
        reply.seq = received.seq;
        reply.payload = received.payload;
        return true;
    }
};

// A frame service reached by name and not by port. It claims the name during construction, so
// inProcessListening() has its answer before start().
class EchoMemoryService : public Velmar::SocketFrameService
{
public:
    EchoMemoryService(Velmar::SocketFrameSettings *settings, const std::string &name, LogContext *log)
        : SocketFrameService(settings, name, log)
    {
    }
    // Has to stop here, while the createHandler() override still belongs to the object.
    ~EchoMemoryService() override { stop(); }
    Velmar::SocketFrameHandler *createHandler() override { return new EchoEnd(m_settings); }
};

// Keeps the echoes in order of arrival. got is filled on the handler thread, so the test reads it
// under lock, and the destructor stops that thread before lock and got are destroyed.
class CollectingEnd : public Velmar::SocketFrameHandlerTemplate<sftest::TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    ~CollectingEnd() override { stopThread(); }
    bool onMessage(sftest::TestFrame &received, sftest::TestFrame &) override
    {
        std::lock_guard<std::mutex> g(lock);
        got.emplace_back(received.seq, received.payload);
        return false;
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, std::vector<char>>> got;
};

// The settings the debugger's calls run with.
Velmar::SocketFrameSettings rpcLikeSettings()
{
    Velmar::SocketFrameSettings s;
    // A small part size against a window of 6553 bytes: a large frame needs many parts, and only a
    // few can be unacknowledged at a time.
    s.partSize = 3000;
    s.readWhileFull = true;
    s.handlerPause.usec = 1000;
    s.servicePause.usec = 1000;
    s.ackEnabled = true;
    s.lineTestEnabled = true;
    s.splitLarge = true;
    s.helloEnabled = true;
    s.typedMessages = true;
    return s;
}

} // namespace memchantest

TEST(MemoryService, FramesCrossBothWaysOverAName)
{
    Velmar::SocketFrameSettings settings = rpcLikeSettings();
    CapturedLog serviceLog("svc");
    CapturedLog clientLog("cli");
    const std::string name = uniqueName("frames");
    EchoMemoryService service(&settings, name, &serviceLog.context);
    ASSERT_TRUE(service.inProcessListening());
    EXPECT_EQ(serviceLog.context.name(), name + "s");
    service.setLogContext(&serviceLog.context);
    service.start();

    // Declared after the service and the logs, so its thread has ended before they are destroyed.
    CollectingEnd client(&settings);
    client.setLogContext(&clientLog.context);
    client.connectMemory(name);
    ASSERT_NE(dynamic_cast<ChannelMemory *>(client.channel()), nullptr);
    EXPECT_EQ(clientLog.context.name(), name + "c");
    client.startThread();

    // A 1 MiB frame goes in parts within the acknowledgement window; small ones follow it.
    const std::vector<char> big = sftest::patternBytes(1 << 20, 3);
    std::vector<std::vector<char>> sent;
    for (std::uint32_t seq = 0; seq < 20; ++seq) {
        auto *frame = new sftest::TestFrame;
        frame->seq = seq;
        // The sizes cover an empty payload at seq 0, 1 MiB at seq 1, and then small ones from 74
        // bytes at seq 2 to 703 at seq 19. The small frames queue up behind the big one and must
        // not overtake it.
        frame->payload = seq == 1 ? big : sftest::patternBytes(seq * 37, seq);
        sent.push_back(frame->payload);
        ASSERT_TRUE(client.queueFrame(frame, false, true));
    }
    ASSERT_TRUE(waitUntil([&] { return client.count() >= sent.size(); }, 15s));
    {
        std::lock_guard<std::mutex> g(client.lock);
        ASSERT_EQ(client.got.size(), sent.size());
        for (std::uint32_t seq = 0; seq < sent.size(); ++seq) {
            EXPECT_EQ(client.got[seq].first, seq);
            EXPECT_TRUE(client.got[seq].second == sent[seq]) << seq;
        }
    }
    EXPECT_EQ(service.workerCount(), 1u);
    EXPECT_EQ(client.ackWindow, 6553u) << "each side saw the other's hello";
    EXPECT_GT(client.maxUnacked, 0u);
    // One message may go past the window: 6553 + 1 + 20 + 3000 gives a limit of 9574 bytes.
    EXPECT_LE(client.maxUnacked, client.ackWindow + 1 + 20 + settings.partSize);
}

TEST(MemoryService, ServiceUnderATakenNameServesNothing)
{
    Velmar::SocketFrameSettings settings = rpcLikeSettings();
    CapturedLog log("second");
    const std::string name = uniqueName("taken");
    EchoMemoryService first(&settings, name, nullptr);
    first.start();
    {
        EchoMemoryService second(&settings, name, &log.context);
        EXPECT_FALSE(second.inProcessListening());
        EXPECT_TRUE(log.capture->has("already has a listener", 3));
        // Starting a refused service must do no harm. The frame sent below has to reach the first
        // service, whose pipe is the only one under this name.
        second.start();
    } // its end must not remove the first's pipe

    CollectingEnd client(&settings);
    client.connectMemory(name);
    client.startThread();
    auto *frame = new sftest::TestFrame;
    frame->seq = 7;
    ASSERT_TRUE(client.queueFrame(frame, false, true));
    ASSERT_TRUE(waitUntil([&] { return client.count() == 1; }, 10s));
    EXPECT_EQ(first.workerCount(), 1u);
}

// A frame sent whole, far larger than one cycle's reads, crosses in a time
// that grows with its size as a smaller one's does, both ways.
TEST(MemoryService, LargeWholeFrameCrossesInTimeAlongItsSize)
{
    Velmar::SocketFrameSettings settings = rpcLikeSettings();
    // Sends each frame as one message, so its size is bounded neither by the part size nor by the
    // window.
    settings.splitLarge = false;
    const std::string name = uniqueName("whole");
    EchoMemoryService service(&settings, name, nullptr);
    ASSERT_TRUE(service.inProcessListening());
    service.start();
    CollectingEnd client(&settings);
    client.connectMemory(name);
    client.startThread();

    // The echo time of a frame; false when it is not back within limit.
    const auto echo = [&](std::size_t size, std::chrono::milliseconds limit, std::chrono::nanoseconds &took) {
        // Only one frame is under way at a time, so any count above before means that its echo is
        // the last entry in got.
        const std::size_t before = client.count();
        auto *frame = new sftest::TestFrame;
        frame->seq = static_cast<std::uint32_t>(before);
        frame->payload = sftest::patternBytes(size, frame->seq);
        const std::vector<char> sent = frame->payload;
        // Started after the payload is made and copied, so that only the trip is timed. Polling
        // can add about 2 ms to the result.
        const auto start = std::chrono::steady_clock::now();
        if (!client.queueFrame(frame, false, true))
            return false;
        if (!waitUntil([&] { return client.count() > before; }, limit))
            return false;
        took = std::chrono::steady_clock::now() - start;
        std::lock_guard<std::mutex> g(client.lock);
        EXPECT_TRUE(client.got.back().second == sent) << size;
        return true;
    };
    std::chrono::nanoseconds small{};
    ASSERT_TRUE(echo(1u << 20, 20s, small));
    // Sixteen times the bytes; the margin covers the copies a larger frame costs.
    const auto limit = std::max<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(small * 16 * 25), 50ms);
    std::chrono::nanoseconds large{};
    // The limit itself is the check: echo() returns false once it has passed. The time in large is
    // not compared further.
    EXPECT_TRUE(echo(16u << 20, limit, large)) << "1 MiB took " << small.count() / 1000 << " us";
}
