// Frame handler driven cycle by cycle over an in-memory channel.

#include "FakeChannel.h"
#include "LogCapture.h"
#include "SocketFrameHandlerTemplate.h"
#include "TestFrame.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Velmar;
using namespace sftest;
using namespace std::chrono_literals;

namespace {

// Echoes every received frame back with the sequence number plus 1000.
class EchoHandler : public SocketFrameHandlerTemplate<TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;

    // Records the frame and fills in a reply. The return value decides whether that reply is sent,
    // so tests clear echo when they want no answers on the channel.
    bool onMessage(TestFrame &received, TestFrame &reply) override
    {
        seen.push_back(received.seq);
        payloads.emplace_back(received.payload.begin(), received.payload.end());
        reply.seq = received.seq + 1000;
        reply.payload = received.payload;
        return echo;
    }

    std::vector<std::uint32_t> seen;
    std::vector<std::string> payloads;
    bool echo = true;
};

// Bundles log, settings, handler and fake channel. A test changes settings first and then calls
// make(), which builds the handler from them and connects it to the parts.
struct Rig
{
    explicit Rig(const std::string &name = "handler")
        : log(name)
    {
        settings.typedMessages = true;
        // One millisecond, so that a cycle which fails and waits does not slow the tests down.
        settings.retryPause.usec = 1000;
    }
    void make()
    {
        handler.reset(new EchoHandler(&settings));
        handler->setLogContext(&log.context);
        channel = new FakeChannel;
        handler->setChannel(channel);
        // Keeps the connection changes in the order reported, so a test can check a whole sequence
        // such as connected, lost, connected.
        handler->onConnectionChanged = [this](bool connected, SocketFrameHandler *, std::uint32_t) {
            reports.push_back(connected);
        };
    }
    LogCapture &capture() { return *log.capture; }
    // Cycles until the channel has handed over all fed bytes (reads go in chunks).
    void drain()
    {
        // Runs one cycle even when nothing was fed, and stops after the cycle that took the last
        // chunk.
        do
            handler->cycle();
        while (!channel->input.empty());
    }

    // Log and settings stand before handler so that they are destroyed after it; the handler was
    // given pointers to both.
    CapturedLog log;
    SocketFrameSettings settings;
    std::unique_ptr<EchoHandler> handler;
    FakeChannel *channel = nullptr;
    std::vector<bool> reports;
};

TestFrame *newFrame(std::uint32_t seq, std::size_t payload, std::uint32_t label = 0)
{
    auto *f = new TestFrame;
    f->seq = seq;
    f->label = label;
    f->payload = patternBytes(payload, seq);
    return f;
}

} // namespace

TEST(FrameHandler, TwoFramesInOneReadAndAFrameInHalves)
{
    Rig r;
    r.make();
    const std::string third = plainMsg(3, "third");
    // The first six bytes of the third message are its kind byte, the 4-byte sequence number and
    // one byte of the length, too little to decode.
    r.channel->feed(plainMsg(1, "one") + plainMsg(2, "two") + third.substr(0, 6));
    r.handler->cycle();
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(r.handler->inputBufferedBytes(), 6u) << "the unfinished frame stays buffered";
    r.channel->feed(third.substr(6));
    r.handler->cycle();
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(r.handler->payloads.back(), "third");
    EXPECT_EQ(r.handler->okMessages, 3u);
    EXPECT_EQ(r.handler->inputBufferedBytes(), 0u);
    // Replies went out, kind byte first.
    EXPECT_EQ(r.channel->written, plainMsg(1001, "one") + plainMsg(1002, "two") + plainMsg(1003, "third"));
    // Two cycles ran, but the connection was reported once, when it was made.
    EXPECT_EQ(r.reports, (std::vector<bool>{true}));
}

TEST(FrameHandler, FramesSentJustBeforeThePeerClosedAreHandled)
{
    Rig r;
    r.make();
    r.handler->role = SocketFrameHandler::RoleWorker;
    // The fake closes within the read that returns the last bytes, so the handler meets data and a
    // closed channel together and has to decode before it gives up.
    r.channel->closeWhenDrained = true;
    r.channel->feed(plainMsg(1, "last") + plainMsg(2, "words"));
    EXPECT_FALSE(r.handler->cycle());
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(r.capture().has("read/write Messages return false, disconnecting.", 3));
}

TEST(FrameHandler, UntypedStreamIsBareFrames)
{
    Rig r;
    r.settings.typedMessages = false;
    r.make();
    // The second frame has an empty payload. It must be recognised as complete from its 8 header
    // bytes, with nothing behind them.
    r.channel->feed(testFrameBody(5, "abc") + testFrameBody(6, ""));
    r.handler->cycle();
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(r.channel->written, testFrameBody(1005, "abc") + testFrameBody(1006, ""));
}

TEST(FrameHandler, SplitLabelledFrameCountsAndAcks)
{
    Rig r;
    r.settings.splitLarge = true;
    r.settings.ackEnabled = true;
    r.make();
    // 8 header bytes + 600 payload = 608 encoded bytes = 3 parts of 256.
    auto *frame = newFrame(9, 600, 42);
    // Copied before queueing, because the frame is the handler's from then on and may be gone once
    // it has been split.
    const std::string payload(frame->payload.begin(), frame->payload.end());
    ASSERT_TRUE(r.handler->queueFrame(frame, true, true));
    // Splitting happens when the frame is queued, not when it is sent: all three parts count under
    // the label before a cycle has run.
    EXPECT_EQ(r.handler->getLabelQueueCount(42), 3);
    EXPECT_FALSE(r.handler->queueFrame(newFrame(10, 10, 42), true, true)) << "label still queued";
    EXPECT_EQ(r.handler->getLabelQueueCount(42), 3);

    r.handler->cycle();
    EXPECT_EQ(r.handler->getLabelQueueCount(42), 0);
    ASSERT_EQ(r.channel->writes.size(), 3u);
    std::uint32_t total = 0;
    std::string joined;
    // A part message starts with 21 bytes: kind (1), index (4), count (4), message id (8) and
    // length (4). The rest is a slice of the encoded frame, and the slices joined must give that
    // frame back.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string &w = r.channel->writes[i];
        total += static_cast<std::uint32_t>(w.size());
        EXPECT_EQ(w[0], '\3');
        EXPECT_EQ(w.substr(1, 8), be32(static_cast<std::uint32_t>(i)) + be32(3));
        joined += w.substr(21);
    }
    EXPECT_EQ(r.channel->writes[0].size(), 21u + 256u);
    // The last part holds what is left over: 608 - 2 * 256 = 96 bytes.
    EXPECT_EQ(r.channel->writes[2].size(), 21u + 96u);
    EXPECT_EQ(r.channel->writes[0].substr(9, 8), r.channel->writes[2].substr(9, 8)) << "one message id";
    EXPECT_EQ(joined, testFrameBody(9, payload));
    // Whole messages are counted, with kind bytes and part headers: 3 * 21 + 608 = 671.
    EXPECT_EQ(r.handler->unacked, total);

    // An acknowledgement larger than what is outstanding leaves 0.
    r.channel->feed(ackMsg(total + 5000));
    r.handler->cycle();
    // The counter is unsigned, so a plain 671 - 5671 would wrap to a huge number and keep the
    // window shut.
    EXPECT_EQ(r.handler->unacked, 0u);
}

TEST(FrameHandler, PartsJoinInIndexOrder)
{
    Rig r;
    r.make();
    const std::string body = testFrameBody(77, std::string(700, 'z'));
    // The body is 8 + 700 = 708 bytes, cut into 300, 300 and 108.
    const std::string a = body.substr(0, 300), b = body.substr(300, 300), c = body.substr(600);
    r.channel->feed(partMsg(2, 3, 555, c) + partMsg(0, 3, 555, a));
    r.drain();
    EXPECT_TRUE(r.handler->seen.empty());
    // Parts 2 and 0 wait in one set, found by their message id 555.
    EXPECT_EQ(r.handler->multipartSetCount(), 1u);
    // A repeated index does not complete the set.
    r.channel->feed(partMsg(2, 3, 555, c));
    r.drain();
    EXPECT_TRUE(r.handler->seen.empty());
    r.channel->feed(partMsg(1, 3, 555, b));
    r.drain();
    ASSERT_EQ(r.handler->seen, (std::vector<std::uint32_t>{77}));
    // The last part came first and the middle one last, so an intact payload shows that parts are
    // joined by index and not by arrival.
    EXPECT_EQ(r.handler->payloads[0], std::string(700, 'z'));
    EXPECT_EQ(r.handler->multipartSetCount(), 0u);
}

TEST(FrameHandler, PartsThatDisagreeOnCountAreDropped)
{
    Rig r;
    r.make();
    // Both parts carry message id 1, but one says there are 2 parts and the other 3. The whole set
    // goes, including the part that came first.
    r.channel->feed(partMsg(0, 2, 1, "ab") + partMsg(1, 3, 1, "cd"));
    r.handler->cycle();
    EXPECT_EQ(r.handler->multipartSetCount(), 0u);
    EXPECT_TRUE(r.handler->seen.empty());
}

TEST(FrameHandler, StaleMultipartSetIsErased)
{
    Rig r;
    r.settings.multipartTimeoutMs = 30;
    r.make();
    r.channel->feed(partMsg(0, 2, 99, "half"));
    r.handler->cycle();
    EXPECT_EQ(r.handler->multipartSetCount(), 1u);
    // Longer than the 30 ms limit. The set is erased by the next cycle, even though that cycle
    // receives nothing.
    std::this_thread::sleep_for(60ms);
    r.handler->cycle();
    EXPECT_EQ(r.handler->multipartSetCount(), 0u);
    EXPECT_TRUE(r.capture().has("Multipart last recieved at , 1/2 parts; erasing.", 3));
}

TEST(FrameHandler, HelloSetsWindowAndClockOffset)
{
    Rig r;
    r.settings.helloEnabled = true;
    r.make();
    EXPECT_EQ(r.handler->ackWindow, 3276u);
    // Wire time is in microseconds, so 2000000 is two seconds.
    const std::uint64_t twoSecondsAgo = wireTimeNow() - 2000000;
    r.channel->feed(helloMsg(8192, 1, twoSecondsAgo));
    r.handler->cycle();
    // No more than the time that has really passed since the remote stamp,
    // however slowly the cycle ran.
    const std::uint64_t passed = wireTimeNow() - twoSecondsAgo;
    // Four fifths of the announced buffer, rounded down: 8192 * 0.8 = 6553.6.
    EXPECT_EQ(r.handler->ackWindow, 6553u);
    // The offset is local time minus remote time, so it is positive when the remote clock is
    // behind.
    EXPECT_GE(r.handler->clockOffset.usec, 2000000);
    EXPECT_LE(std::uint64_t(r.handler->clockOffset.usec), passed);
    EXPECT_TRUE(r.capture().has("Recieved buffer size = 8192, _MaxS=6553, remote time is 00:00:02.", 5));
    EXPECT_TRUE(r.capture().has(" in past compare to me. (", 5));
    // Our own hello went out before anything else.
    ASSERT_FALSE(r.channel->writes.empty());
    EXPECT_EQ(r.channel->writes.front().substr(0, 9), std::string("\4") + be32(8192) + be32(1));
}

TEST(FrameHandler, HelloOfOtherVersionFailsClientRetries)
{
    Rig r;
    r.settings.helloEnabled = true;
    // 50000 microseconds, the same 50 ms that the elapsed time is checked against.
    r.settings.retryPause.usec = 50000;
    r.make();
    r.channel->feed(helloMsg(8192, 2, wireTimeNow()));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.handler->cycle()) << "a client handler carries on";
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms) << "waits the retry pause";
    EXPECT_TRUE(r.capture().has("Remote version is  2, but mine is 1", 3));
    EXPECT_TRUE(r.capture().has("read/write Messages return false, waiting.fake:1", 3));
    // The failing cycle closes the channel itself. The bad hello was already read, so the cycle
    // after it can connect and stay connected.
    EXPECT_EQ(r.channel->state, AbstractChannel::StateClosed);
    r.handler->cycle();
    EXPECT_EQ(r.channel->connects, 2) << "connects again on the next cycle";
    EXPECT_EQ(r.reports, (std::vector<bool>{true, false, true}));
}

TEST(FrameHandler, WorkerDisconnectsOnFailure)
{
    Rig r;
    r.make();
    // The role decides the outcome: a version mismatch that lets a client's cycle() return true
    // makes a worker's return false.
    r.handler->role = SocketFrameHandler::RoleWorker;
    r.channel->feed(helloMsg(100, 7, 0));
    EXPECT_FALSE(r.handler->cycle());
    EXPECT_TRUE(r.capture().has("read/write Messages return false, disconnecting.", 3));
    EXPECT_EQ(r.channel->state, AbstractChannel::StateClosed);
}

TEST(FrameHandler, InvalidKindDiscardsBufferedBytes)
{
    Rig r;
    r.make();
    // Kind 9 has no known length, so the start of the next message can't be found. Everything
    // behind it is dropped, the intact frame 2 included.
    r.channel->feed(plainMsg(1, "a") + std::string("\x09") + plainMsg(2, "lost"));
    r.handler->cycle();
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(r.capture().has("MessageHandler: invalid type of ChannelMessage. 9 ", 3));
    EXPECT_TRUE(r.capture().has(" _OkMessages=1", 3));
    EXPECT_EQ(r.handler->inputBufferedBytes(), 0u);
    // New input starts at a message boundary again, so decoding picks up without any further
    // reset.
    r.channel->feed(plainMsg(3, "next"));
    r.handler->cycle();
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{1, 3}));
}

TEST(FrameHandler, BrokenFrameDiscardsAndCarriesOn)
{
    Rig r;
    r.make();
    // A length beyond the test frame's limit can never become a frame.
    r.channel->feed(std::string(1, '\0') + be32(1) + be32(0xFFFFFFF0u) + plainMsg(2, "lost"));
    // The frame behind the broken one is lost as well, since its start can't be located without a
    // usable length.
    r.handler->cycle();
    EXPECT_TRUE(r.handler->seen.empty());
    EXPECT_TRUE(r.capture().has("MessageHandler: broken message recieved. ", 3));
    r.channel->feed(plainMsg(4, "ok"));
    r.handler->cycle();
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{4}));
}

TEST(FrameHandler, AcknowledgesEveryFrameMessage)
{
    Rig r;
    r.settings.ackEnabled = true;
    r.make();
    // Replies are switched off so that the channel receives nothing but acknowledgements.
    r.handler->echo = false;
    // Part 0 of 1 completes its set on arrival, so the frame inside it is delivered in the same
    // cycle.
    r.channel->feed(plainMsg(1, std::string(28, 'x')) + partMsg(0, 1, 5, testFrameBody(2, "")));
    r.handler->cycle();
    // 1 + 8 + 28 = 37 bytes; the part: 1 + 20 + 8 = 29 bytes.
    EXPECT_EQ(r.channel->written, ackMsg(37) + ackMsg(29));
    EXPECT_EQ(r.handler->seen, (std::vector<std::uint32_t>{1, 2}));
}

TEST(FrameHandler, FullWindowHoldsFramesThenTimesOut)
{
    Rig r;
    r.settings.ackEnabled = true;
    r.settings.ackTimeoutMs = 40;
    r.make();
    for (std::uint32_t i = 0; i < 10; ++i)
        r.handler->queueFrame(newFrame(i, 1000), false, true);
    // Each message is 1 + 8 + 1000 = 1009 bytes: four fill the window of 3276.
    EXPECT_TRUE(r.handler->cycle());
    // Sending goes on while the unacknowledged count is below the window. After three messages it
    // is 3027, still under 3276, so a fourth goes out and brings it to 4036. The window can thus
    // be exceeded by up to one message.
    EXPECT_EQ(r.channel->writes.size(), 4u);
    EXPECT_EQ(r.handler->unacked, 4u * 1009u);
    EXPECT_LE(r.handler->maxUnacked, r.handler->ackWindow + 1009u);

    // Acknowledgements, line tests and the hello still pass a full window.
    r.channel->feed(plainMsg(50, ""));
    // Without this the reply to frame 50 would join the queue and upset the counts below.
    r.handler->echo = false;
    r.handler->cycle();
    // The frame has no payload, so its message is 1 + 8 = 9 bytes.
    EXPECT_EQ(r.channel->writes.back(), ackMsg(9));
    EXPECT_EQ(r.channel->writes.size(), 5u);

    std::this_thread::sleep_for(60ms);
    // The time-out fails one cycle and sets the count back to 0. Without that reset, a lost
    // acknowledgement would block sending for good.
    EXPECT_FALSE(r.handler->cycle()) << "window reported closed once after the time-out";
    EXPECT_EQ(r.handler->unacked, 0u);
    r.handler->cycle();
    // Four more frames after the five earlier writes. Eight of the ten frames are out now, and the
    // window is full again.
    EXPECT_EQ(r.channel->writes.size(), 9u) << "the window reopened";

    r.channel->feed(ackMsg(4u * 1009u));
    r.handler->cycle();
    // The acknowledgement clears all 4036 bytes, so the last two frames follow: 9 + 2 = 11.
    EXPECT_EQ(r.channel->writes.size(), 11u);
}

TEST(FrameHandler, LineTestAfterSendingSilence)
{
    Rig r;
    r.settings.lineTestEnabled = true;
    r.settings.lineTestIntervalMs = 30;
    r.make();
    // Connects and sends nothing, as the 30 ms of silence have not passed yet.
    r.handler->cycle();
    EXPECT_TRUE(r.channel->writes.empty());
    std::this_thread::sleep_for(50ms);
    r.handler->cycle();
    ASSERT_EQ(r.channel->writes.size(), 1u);
    EXPECT_EQ(r.channel->writes[0], "\2");
    r.handler->cycle();
    EXPECT_EQ(r.channel->writes.size(), 1u) << "the line test counts as a write";
}

TEST(FrameHandler, IdleTimeout)
{
    struct Case {
        std::int64_t idleMs;
        bool feed;
        bool staysOpen;
    } cases[] = {
        {0, true, true},   // never times out
        {30, false, true}, // nothing received since connecting: kept
        {30, true, false},
    };
    for (const auto &c : cases) {
        Rig r;
        r.settings.idleTimeoutMs = c.idleMs;
        // Makes a new connection visible: its first write is a hello.
        r.settings.helloEnabled = true;
        r.make();
        if (c.feed)
            r.channel->feed(plainMsg(1, "x"));
        r.handler->cycle();
        std::this_thread::sleep_for(60ms);
        // This cycle comes 60 ms after the first, past the 30 ms limit, and closes the channel if
        // something had been received before.
        r.handler->cycle();
        EXPECT_EQ(r.channel->state == AbstractChannel::StateConnected, c.staysOpen) << c.idleMs << c.feed;
        if (!c.staysOpen) {
            EXPECT_EQ(r.reports, (std::vector<bool>{true, false}));
            // The next connection sends a fresh hello.
            const std::size_t before = r.channel->writes.size();
            r.handler->cycle();
            ASSERT_GT(r.channel->writes.size(), before);
            EXPECT_EQ(r.channel->writes[before][0], '\4');
        }
    }
}

TEST(FrameHandler, FailedWriteLosesFrameAndFails)
{
    Rig r;
    r.make();
    // Sent by the first cycle, which leaves label 5 free of queued frames before the failing write
    // is set up.
    r.handler->queueFrame(newFrame(1, 10, 5), false, true);
    r.handler->cycle(); // connects
    r.channel->failWrites = true;
    r.handler->queueFrame(newFrame(2, 10, 5), false, true);
    r.handler->cycle();
    // The frame leaves the queue although its write failed. It is not sent again after
    // reconnecting, and its label no longer counts as queued.
    EXPECT_EQ(r.handler->getLabelQueueCount(5), 0);
    EXPECT_TRUE(r.capture().has("read/write Messages return false, waiting.", 3));
}

TEST(FrameHandler, HostileHelloWindowZeroStillSends)
{
    Rig r;
    r.settings.ackEnabled = true;
    r.make();
    r.channel->feed(helloMsg(0, 1, 0));
    r.handler->cycle();
    // The window never drops below 1 here. With 0, a count of 0 would already fill it and no frame
    // could go out.
    EXPECT_EQ(r.handler->ackWindow, 1u);
    r.handler->queueFrame(newFrame(1, 10), false, true);
    r.handler->cycle();
    // The message is 1 + 8 + 10 = 19 bytes, more than the window, but it may start because nothing
    // is outstanding.
    EXPECT_EQ(r.channel->writes.size(), 1u);
}

namespace {

// Fails inside decoding, before a frame exists, whereas the receiver below fails after a frame was
// decoded.
struct ThrowingFrame : TestFrame
{
    int readFromByteStream(BinaryStream &) override { throw std::runtime_error("decoder fault"); }
};

class ThrowingDecoder : public SocketFrameHandlerTemplate<ThrowingFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
};

class ThrowingReceiver : public SocketFrameHandlerTemplate<TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    bool onMessage(TestFrame &, TestFrame &) override
    {
        ++calls;
        throw std::runtime_error("handler fault");
    }
    // Atomic because the handler's thread counts up while the test's thread polls it.
    std::atomic<int> calls{0};
};

} // namespace

TEST(FrameHandler, DecoderExceptionFailsTheRead)
{
    CapturedLog log("thrower");
    SocketFrameSettings settings;
    settings.typedMessages = true;
    settings.retryPause.usec = 0;
    ThrowingDecoder h(&settings);
    h.setLogContext(&log.context);
    auto *ch = new FakeChannel;
    h.setChannel(ch);
    ch->feed(plainMsg(1, "x"));
    // The exception is caught inside the read and treated as a failed read, so a client's cycle
    // still returns true.
    EXPECT_TRUE(h.cycle());
    EXPECT_TRUE(log.capture->has("MessageHandler::readMessages exception: decoder fault", 3));
    EXPECT_TRUE(log.capture->has("read/write Messages return false, waiting.fake:1", 3));
    // The bytes that made the decoder throw are dropped; if kept, they would make it throw again
    // in the next cycle.
    EXPECT_EQ(h.inputBufferedBytes(), 0u);
}

TEST(FrameHandler, ExceptionInCycleIsLoggedAndTheThreadGoesOn)
{
    auto capture = boost::make_shared<LogCapture>();
    // This handler gets no log context of its own, so the default one is captured.
    LogContext::defaultContext().setPlugin(capture);
    SocketFrameSettings settings;
    settings.typedMessages = true;
    settings.handlerPause.usec = 1000;
    ThrowingReceiver h(&settings);
    auto *ch = new FakeChannel;
    h.setChannel(ch);
    // Two chunks are delivered by separate reads, so the second frame is still to come when the
    // first one throws.
    ch->feed(plainMsg(1, "x"));
    ch->feed(plainMsg(2, "y"));
    h.startThread();
    // Polls for at most 400 * 5 ms = 2 s and goes on as soon as both calls were seen.
    for (int i = 0; i < 400 && h.calls < 2; ++i)
        std::this_thread::sleep_for(5ms);
    // The thread has to end before the capture is removed and the channel state read, as it could
    // still log or use the channel.
    h.stopThread();
    LogContext::defaultContext().setPlugin(boost::shared_ptr<LogContext::LoggerPlugin>());
    EXPECT_EQ(h.calls, 2) << "the loop went on after the first exception";
    EXPECT_TRUE(capture->has("std::exception caught in ThreadWorker::mainCycle handler fault", 3));
    EXPECT_EQ(ch->state, AbstractChannel::StateClosed) << "the channel is closed when the thread ends";
}
