// Timed reads, flushing and frame assembly of the channel base, over a channel
// whose input follows a script in virtual time: each chunk arrives after a
// quiet gap that SelectRead spans use up.

#include "AbstractChannel.h"
#include "ChannelEthClient.h"
#include "FrameBuffer.h"
#include "LogCapture.h"
#include "SocketFrame.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace Velmar;
using namespace sftest;

namespace {

struct Chunk
{
    // Counts from the moment the chunk becomes the front of the script, not from the start of the
    // test, since only the front chunk's gap is ever reduced.
    std::int64_t gapUs; // quiet time before the chunk arrives
    std::string bytes;
};

// Replaces the transport calls under the base class, so the real Read, ReadFrame and their
// relatives run without a socket. No call sleeps: SelectRead alone uses up gaps, while the
// recorded spans and counters show how the base drove the channel.
class ScriptedChannel : public AbstractChannel
{
public:
    explicit ScriptedChannel(std::vector<Chunk> chunks = {}, LogContext *log = nullptr)
        : AbstractChannel(log)
        , script(chunks.begin(), chunks.end())
    {
        state = StateConnected;
    }

    bool connect() override
    {
        state = StateConnected;
        return true;
    }
    bool disconnect() override
    {
        ++disconnects;
        state = StateClosed;
        return true;
    }
    bool SelectRead(std::int64_t spanUs) override
    {
        selects.push_back(spanUs);
        // Input that never ends and a closed peer both count as ready at once, as a closed socket
        // does; the following read() then tells them apart.
        if (endless || (script.empty() && closedAtEnd))
            return true;
        if (script.empty())
            return false;
        Chunk &next = script.front();
        // A gap equal to the span is still in time. With a span of 1000, a gap of 800 gives true,
        // while 1200 gives false and leaves 200 for the next wait.
        if (next.gapUs > spanUs) {
            // A negative span must not lengthen the gap.
            next.gapUs -= std::max<std::int64_t>(spanUs, 0);
            return false;
        }
        // The chunk is now due, so read() and later zero-span waits see it. What is left of the
        // span is not credited to the next chunk.
        next.gapUs = 0;
        return true;
    }
    // Hands out bytes of one chunk at most per call, even if the next one is due too, so the
    // number of reads shows how often the base asked. It never waits: a chunk with a gap left
    // gives 0 without an error.
    int read(char *buffer, int maxBytes, bool &error) override
    {
        ++reads;
        error = false;
        if (endless) {
            std::memset(buffer, 'x', static_cast<std::size_t>(maxBytes));
            return maxBytes;
        }
        if (script.empty()) {
            error = closedAtEnd; // a peer that closed reads as an error
            return 0;
        }
        Chunk &next = script.front();
        if (next.gapUs > 0)
            return 0;
        const int n = std::min<int>(maxBytes, static_cast<int>(next.bytes.size()));
        std::memcpy(buffer, next.bytes.data(), static_cast<std::size_t>(n));
        // The rest of a partly read chunk stays in front with gap 0 and is ready at once.
        next.bytes.erase(0, static_cast<std::size_t>(n));
        if (next.bytes.empty())
            script.pop_front();
        return n;
    }
    int write(const char *bytes, int count) override
    {
        ++writes;
        written.append(bytes, static_cast<std::size_t>(count));
        return count;
    }

    // Joins the bytes not yet read, due or not, so a case can check that nothing was taken too
    // early.
    std::string pending() const
    {
        std::string all;
        for (const auto &c : script)
            all += c.bytes;
        return all;
    }
    void setPauseRate(int rate) { m_pauseRate = rate; }
    void setLastReceive(Clock::time_point t) { m_lastReceive = t; }

    std::deque<Chunk> script;
    bool endless = false;
    bool closedAtEnd = false;
    std::vector<std::int64_t> selects;
    int reads = 0;
    int writes = 0;
    int disconnects = 0;
    std::string written;
};

// First byte: the count of bytes that follow; 0xFF marks a broken frame (3).
class CountedFrame : public FrameBuffer
{
public:
    explicit CountedFrame(int capacity)
        : storage(static_cast<std::size_t>(capacity))
    {
        // The window points into storage, which must therefore not be resized later.
        attach(storage.data(), capacity);
    }
    int state() const override
    {
        // Must come first, because byteAt(0) needs a byte to look at.
        if (size() == 0)
            return fsIncomplete;
        // Tested before the count, or 0xFF would mean a frame with 255 more bytes.
        if (byteAt(0) == 0xFF)
            return 3;
        // With a first byte of 3 the frame needs four bytes: "\x03" "ab" is incomplete, and one
        // more byte completes it. Extra bytes leave it complete.
        return size() >= 1 + byteAt(0) ? fsComplete : fsIncomplete;
    }
    std::string held() const { return std::string(reinterpret_cast<const char *>(data()), size()); }

    std::vector<std::uint8_t> storage;
};

} // namespace

TEST(FrameBuffer, WindowOperations)
{
    char storage[8];
    FrameBuffer f;
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f.freeSpace(), 0) << "nothing attached";
    f.attach(storage, 8);
    // The plain buffer knows no frame layout and calls even an empty window complete; CountedFrame
    // overrides this.
    EXPECT_EQ(f.state(), FrameBuffer::fsComplete);
    EXPECT_EQ(f.writePosition(), reinterpret_cast<std::uint8_t *>(storage));
    std::memcpy(storage, "abcdefgh", 8);
    EXPECT_EQ(f.advance(5), 5);
    EXPECT_EQ(f.freeSpace(), 3);
    EXPECT_EQ(f.advance(-4), 5) << "never moves back";
    EXPECT_EQ(f.advance(10), 8) << "stops at the buffer end";
    EXPECT_EQ(f.freeSpace(), 0);
    f.skip(2);
    EXPECT_EQ(f.size(), 6);
    // Positions count from the start of the window. After skip(2) index 0 is storage[2] and index
    // 1 is storage[3], and byteAt gives a reference into the attached memory, not a copy.
    EXPECT_EQ(f.byteAt(0), 'c');
    f.byteAt(1) = 'D';
    EXPECT_EQ(storage[3], 'D');
    // Skipping more than the window holds stops at its end, leaving an empty window at storage +
    // 8.
    f.skip(100);
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f.data(), reinterpret_cast<std::uint8_t *>(storage) + 8);
    // Puts the empty window back at the start of the buffer; otherwise there would be no room for
    // the next byte.
    f.reset();
    EXPECT_EQ(f.appendByte('z'), 1);
    EXPECT_EQ(storage[0], 'z');
    f.attach(storage, 3);
    EXPECT_EQ(f.size(), 0) << "attach empties the window";
    EXPECT_EQ(f.freeSpace(), 3);
}

// In the case {2, 1} the window holds "cdef"; consuming one byte drops 'c' and moves "def" to
// storage[0]. The two skipped bytes become free again too, which gives 8 - 3 = 5.
TEST(FrameBuffer, ConsumeKeepsWhatFollowsAtTheBegin)
{
    struct Case {
        int skip;
        int consume;
        std::string kept;
    } cases[] = {
        {0, 0, "abcdef"}, {0, -3, "abcdef"}, {0, 2, "cdef"}, {0, 6, ""}, {0, 9, ""},
        {2, 1, "def"},  // counted from the start of the frame, not of the buffer
        {2, 4, ""},
    };
    for (const auto &c : cases) {
        char storage[8];
        std::memcpy(storage, "abcdef", 6);
        FrameBuffer f;
        f.attach(storage, 8);
        f.advance(6);
        f.skip(c.skip);
        f.consume(c.consume);
        const std::string kept(reinterpret_cast<const char *>(f.data()), static_cast<std::size_t>(f.size()));
        EXPECT_EQ(kept, c.kept) << c.skip << " " << c.consume;
        // Only a positive count has to move the frame to the buffer begin; 0 and negative counts
        // must merely keep the contents.
        if (c.consume > 0) {
            EXPECT_EQ(f.data(), reinterpret_cast<std::uint8_t *>(storage)) << "frame starts at the buffer begin";
            EXPECT_EQ(f.freeSpace(), 8 - static_cast<int>(c.kept.size()));
        }
    }
}

// Checks both the bytes and the exact waits. In the joining case Read waits 1000 for "ab", then
// 100 before each further chunk: gaps of 50 and 100 join, 150 does not, so six bytes come back and
// "gh" stays.
TEST(ChannelRead, TimeOutsAndLimits)
{
    struct Case {
        const char *name;
        std::vector<Chunk> script;
        // With both at 0, Read asks once with span 0 and takes one burst, even if another chunk is
        // already due.
        std::int64_t firstUs, interUs;
        int max;
        bool readOff;
        // False ends the read after the first burst although an inter-byte time-out is set.
        bool waitForMore;
        int result;
        // The spans passed to SelectRead, in order. A missing entry means that no wait took place,
        // as when the maximum is reached exactly.
        std::vector<std::int64_t> selects;
        std::string left;
    } cases[] = {
        {"no time-outs: one channel read", {{0, "abc"}, {0, "def"}}, 0, 0, 10, false, true, 3, {0}, "def"},
        {"no time-outs, nothing waiting", {{5, "abc"}}, 0, 0, 10, false, true, 0, {0}, "abc"},
        {"first byte within the first-data time-out", {{800, "abc"}}, 1000, 0, 10, false, true, 3, {1000}, ""},
        {"first byte too late", {{1200, "abc"}}, 1000, 0, 10, false, true, 0, {1000}, "abc"},
        {"gaps below the inter-byte time-out join",
         {{0, "ab"}, {50, "cd"}, {100, "ef"}, {150, "gh"}}, 1000, 100, 10, false, true, 6, {1000, 100, 100, 100}, "gh"},
        {"stops at the maximum", {{0, "ab"}, {50, "cdef"}}, 1000, 100, 4, false, true, 4, {1000, 100}, "ef"},
        {"exact maximum needs no further wait", {{0, "abcd"}, {0, "e"}}, 1000, 100, 4, false, true, 4, {1000}, "e"},
        {"reading off touches nothing", {{0, "abc"}}, 1000, 100, 10, true, true, 0, {}, "abc"},
        {"handler read takes one burst", {{0, "ab"}, {0, "cd"}}, 1000, 100, 10, false, false, 2, {1000}, "cd"},
    };
    for (const auto &c : cases) {
        ScriptedChannel ch(c.script);
        ch.firstDataTimeoutUs = c.firstUs;
        ch.interByteTimeoutUs = c.interUs;
        ch.setFlags(AbstractChannel::FlagReadOff, c.readOff);
        char buffer[16] = {};
        EXPECT_EQ(ch.Read(buffer, c.max, c.waitForMore), c.result) << c.name;
        EXPECT_EQ(ch.selects, c.selects) << c.name;
        EXPECT_EQ(ch.pending(), c.left) << c.name;
        if (c.readOff) {
            EXPECT_EQ(ch.reads, 0) << c.name;
        }
    }
}

// After "ab" the channel reports ready but read() sets its error flag. The bytes already taken
// must still be returned; the error shows only in the next call, as 0.
TEST(ChannelRead, ErrorEndsTheReadWithTheBytesSoFar)
{
    ScriptedChannel ch({{0, "ab"}});
    ch.closedAtEnd = true;
    ch.interByteTimeoutUs = 100;
    char buffer[8];
    EXPECT_EQ(ch.Read(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(ch.Read(buffer, 8), 0) << "a failed first read gives 0";
}

// The last receive time is set 10 s back, so a limit of 1 s fails and one of 60 s holds. A limit
// of 0 or less switches the check off.
TEST(ChannelRead, LastReceiveTimeAndReceivedWithin)
{
    ScriptedChannel ch({{0, "a"}});
    const auto old = AbstractChannel::Clock::now() - std::chrono::seconds(10);
    ch.setLastReceive(old);
    EXPECT_FALSE(ch.receivedWithin(1000000));
    EXPECT_TRUE(ch.receivedWithin(0));
    EXPECT_TRUE(ch.receivedWithin(-5));
    EXPECT_TRUE(ch.receivedWithin(60LL * 1000000));
    char buffer[4];
    ch.Read(buffer, 4);
    EXPECT_GT(ch.lastReceiveTime(), old);
    EXPECT_TRUE(ch.receivedWithin(1000000));
    const auto afterRead = ch.lastReceiveTime();
    EXPECT_EQ(ch.Read(buffer, 4), 0);
    EXPECT_EQ(ch.lastReceiveTime(), afterRead) << "an empty read leaves it";
}

// The first read comes without any wait, then one wait of firstUs, then waits of interUs. In the
// short-gaps case "\x03" is read at once, 900 fits into 1000, then 50 and 100 each fit into 100.
// The frame is complete at four bytes, so the next frame is not read.
TEST(ChannelRead, ReadFrame)
{
    struct Case {
        const char *name;
        // The literals are split after each hex escape because the compiler would take the letters
        // a to f that follow as further hex digits.
        std::vector<Chunk> script;
        std::int64_t firstUs, interUs;
        int capacity;
        bool closedAtEnd;
        // 0 is complete, 1 incomplete, 2 buffer full before the frame was complete, 4 a read
        // error; 3 is CountedFrame's own state, handed through unchanged. Bytes read before a
        // failure stay in the frame.
        int result;
        std::string held;
        std::vector<std::int64_t> selects;
    } cases[] = {
        {"no first-data time-out: one read", {{0, "\x03" "ab"}, {0, "c"}}, 0, 100, 8, false, 1, "\x03" "ab", {}},
        {"no inter-byte time-out: two reads", {{0, "\x03" "a"}, {500, "b"}, {0, "c"}}, 1000, 0, 8, false, 1,
         "\x03" "ab", {1000}},
        {"short gaps complete the frame", {{0, "\x03"}, {900, "a"}, {50, "b"}, {100, "c"}, {0, "\x01" "z"}}, 1000, 100,
         8, false, 0, "\x03" "abc", {1000, 100, 100}},
        {"a long gap leaves it incomplete", {{0, "\x03"}, {10, "a"}, {150, "b"}}, 1000, 100, 8, false, 1, "\x03" "a",
         {1000, 100}},
        {"nothing within the first-data time-out", {{2000, "\x03" "abc"}}, 1000, 100, 8, false, 1, "", {1000}},
        {"buffer full before the frame", {{0, "\x09" "a"}, {10, "bc"}, {10, "de"}}, 1000, 100, 4, false, 2,
         "\x09" "abc", {1000}},
        {"endless short gaps end by the buffer, not by time",
         {{0, "\x20"}, {90, "a"}, {90, "b"}, {90, "c"}, {90, "d"}, {90, "e"}}, 1000, 100, 5, false, 2,
         "\x20" "abcd", {1000, 100, 100, 100}},
        {"read error", {{0, "\x03" "a"}}, 1000, 100, 8, true, 4, "\x03" "a", {1000}},
        {"read error in the inter-byte loop", {{0, "\x03"}, {10, "a"}}, 1000, 100, 8, true, 4, "\x03" "a",
         {1000, 100}},
        {"a frame's own state passes through", {{0, "\xff" "ab"}}, 1000, 100, 8, false, 3, "\xff" "ab", {}},
    };
    for (const auto &c : cases) {
        ScriptedChannel ch(c.script);
        ch.firstDataTimeoutUs = c.firstUs;
        ch.interByteTimeoutUs = c.interUs;
        ch.closedAtEnd = c.closedAtEnd;
        CountedFrame frame(c.capacity);
        EXPECT_EQ(ch.ReadFrame(frame), c.result) << c.name;
        EXPECT_EQ(frame.held(), c.held) << c.name;
        EXPECT_EQ(ch.selects, c.selects) << c.name;
    }
}

// Makes one read at most, limited to the free space. With capacity 3 and two bytes held, only 'b'
// of "bcd" is taken. The buffer is then full in both such cases, but a complete frame gives 0 and
// an incomplete one 2, so completeness decides first.
TEST(ChannelRead, AddDataToFrameReadsOnlyWhatIsThere)
{
    struct Case {
        const char *name;
        std::string before;
        int capacity;
        std::vector<Chunk> script;
        int result;
        // An incomplete frame with room costs one read even when nothing is waiting; a complete or
        // full one costs none.
        int reads;
        std::string held;
    } cases[] = {
        {"complete frame: nothing read", "\x01" "a", 8, {{0, "zz"}}, 0, 0, "\x01" "a"},
        {"full and incomplete: overflow without a read", "\x05" "a", 2, {{0, "zz"}}, 2, 0, "\x05" "a"},
        {"nothing waiting", "", 8, {{10, "\x01" "a"}}, 1, 1, ""},
        {"fills the last free byte", "\x05" "a", 3, {{0, "bcd"}}, 2, 1, "\x05" "ab"},
        {"completes exactly at the end", "\x02" "a", 3, {{0, "bcd"}}, 0, 1, "\x02" "ab"},
    };
    for (const auto &c : cases) {
        ScriptedChannel ch(c.script);
        CountedFrame frame(c.capacity);
        for (char b : c.before)
            frame.appendByte(static_cast<std::uint8_t>(b));
        EXPECT_EQ(ch.AddDataToFrame(frame), c.result) << c.name;
        EXPECT_EQ(ch.reads, c.reads) << c.name;
        EXPECT_EQ(frame.held(), c.held) << c.name;
        EXPECT_TRUE(ch.selects.empty()) << c.name << ": never waits";
    }
}

// The span limits the wait for the whole frame, not each gap. With a span of 0 even waiting bytes
// stay unread, and INT64_MAX must not wrap when a deadline is worked out from it.
TEST(ChannelRead, WaitForFrameData)
{
    struct Case {
        const char *name;
        std::vector<Chunk> script;
        std::int64_t spanUs;
        bool closedAtEnd;
        int result;
        std::string held;
    } cases[] = {
        {"frame within the span", {{0, "\x02"}, {500, "a"}, {500, "b"}}, 1000000, false, 0, "\x02" "ab"},
        {"peer goes quiet", {{0, "\x02" "a"}}, 1000000, false, 1, "\x02" "a"},
        {"rest comes after the span", {{0, "\x02"}, {5000000, "ab"}}, 1000000, false, 1, "\x02"},
        {"read error", {{0, "\x02"}}, 1000000, true, 4, "\x02"},
        {"zero span reads nothing", {{0, "\x02" "ab"}}, 0, false, 1, ""},
        {"largest span does not overflow the deadline", {{0, "\x02" "a"}}, INT64_MAX, false, 1, "\x02" "a"},
    };
    for (const auto &c : cases) {
        ScriptedChannel ch(c.script);
        ch.closedAtEnd = c.closedAtEnd;
        CountedFrame frame(8);
        EXPECT_EQ(ch.WaitForFrameData(frame, c.spanUs), c.result) << c.name;
        EXPECT_EQ(frame.held(), c.held) << c.name;
        // Only an upper bound can be checked, since the time left depends on how fast the test
        // runs.
        for (std::int64_t s : ch.selects)
            EXPECT_LE(s, c.spanUs) << c.name << ": waits only the time left";
    }
}

// The pause is units * 1000000 / rate, rounded down: 3 units at 9600 give 312. Chunks after gaps
// of 100 and 300 are dropped, while the gap of 400 counts as the pause, so "d" is kept.
TEST(ChannelRead, IgnoreUntilPause)
{
    struct Case {
        const char *name;
        std::vector<Chunk> script;
        int rate;
        int units;
        bool result;
        // 3000 units at rate 1 make 3000000000, more than a 32-bit int holds. Negative units give
        // 0.
        std::int64_t pauseUs;
        std::string left;
    } cases[] = {
        {"quiet line", {}, 9600, 3, true, 312, ""},
        {"drops input until a pause", {{0, "a"}, {100, "b"}, {300, "c"}, {400, "d"}}, 9600, 3, true, 312, "d"},
        {"default rate: seconds", {{0, "a"}}, 1, 2, true, 2000000, ""},
        {"rate 0 counts as 1", {}, 0, 1, true, 1000000, ""},
        {"large unit counts do not wrap", {}, 1, 3000, true, 3000000000LL, ""},
        {"negative units: no wait", {{10, "a"}}, 9600, -5, true, 0, "a"},
    };
    for (const auto &c : cases) {
        ScriptedChannel ch(c.script);
        ch.setPauseRate(c.rate);
        EXPECT_EQ(ch.IgnoreUntilPause(c.units, 5), c.result) << c.name;
        EXPECT_EQ(ch.pending(), c.left) << c.name;
        // Without a recorded wait the loop below would pass without checking anything. Even
        // negative units must ask once.
        ASSERT_FALSE(ch.selects.empty()) << c.name;
        for (std::int64_t s : ch.selects)
            EXPECT_EQ(s, c.pauseUs) << c.name;
    }
}

// The channel is always ready here, so no pause is ever found and only the limit in seconds,
// measured in real time, ends the call. A limit of 0 still has to try one read.
TEST(ChannelRead, IgnoreUntilPauseGivesUpUnderEndlessInput)
{
    for (int seconds : {0, 1}) {
        ScriptedChannel ch;
        ch.setPauseRate(9600);
        ch.endless = true;
        const auto t0 = AbstractChannel::Clock::now();
        EXPECT_FALSE(ch.IgnoreUntilPause(3, seconds));
        EXPECT_GE(AbstractChannel::Clock::now() - t0, std::chrono::seconds(seconds));
        EXPECT_GE(ch.reads, 1);
    }
}

// Reads only while a zero-span wait says that input is there. Two due chunks take two reads, and
// the chunk with a gap of 10 is left alone. With a closed peer the second read is the one that
// fails and ends the loop.
TEST(ChannelRead, ClearInputBuffer)
{
    struct Case {
        const char *name;
        std::vector<Chunk> script;
        bool closedAtEnd;
        int reads;
        std::string left;
    } cases[] = {
        {"nothing waiting", {}, false, 0, ""},
        {"drops what waits, keeps what comes later", {{0, "ab"}, {0, "cd"}, {10, "ef"}}, false, 2, "ef"},
        {"a read error stops it", {{0, "ab"}}, true, 2, ""},
    };
    for (const auto &c : cases) {
        ScriptedChannel ch(c.script);
        ch.closedAtEnd = c.closedAtEnd;
        ch.ClearInputBuffer();
        EXPECT_EQ(ch.reads, c.reads) << c.name;
        EXPECT_EQ(ch.pending(), c.left) << c.name;
        for (std::int64_t s : ch.selects)
            EXPECT_EQ(s, 0) << c.name;
    }
}

TEST(ChannelRead, ClearInputBufferEndsAfterASecondUnderEndlessInput)
{
    ScriptedChannel ch;
    // Input never runs dry and never fails, so only a time limit inside ClearInputBuffer can end
    // this test.
    ch.endless = true;
    const auto t0 = AbstractChannel::Clock::now();
    ch.ClearInputBuffer();
    EXPECT_GE(AbstractChannel::Clock::now() - t0, std::chrono::seconds(1));
}

// An empty frame counts as written even with writing off, because there is nothing to send; a
// frame with bytes then fails and sends nothing.
TEST(ChannelWrite, WritingOffAndFrames)
{
    struct Case {
        bool writeOff;
        std::string frame;
        int written;
        bool frameResult;
    } cases[] = {
        {false, "abc", 3, true},
        {true, "abc", 0, false},
        {false, "", 0, true},
        {true, "", 0, true},
    };
    for (const auto &c : cases) {
        ScriptedChannel ch;
        ch.setFlags(AbstractChannel::FlagWriteOff, c.writeOff);
        EXPECT_EQ(ch.Write("xyz", 3), c.writeOff ? 0 : 3);
        // The direct Write above may already have sent "xyz", so the records are cleared to count
        // the frame alone.
        ch.written.clear();
        ch.writes = 0;
        CountedFrame frame(8);
        for (char b : c.frame)
            frame.appendByte(static_cast<std::uint8_t>(b));
        EXPECT_EQ(ch.writeFrame(frame), c.frameResult) << c.writeOff << " '" << c.frame << "'";
        EXPECT_EQ(static_cast<int>(ch.written.size()), c.written);
        if (c.frame.empty()) {
            EXPECT_EQ(ch.writes, 0) << "an empty frame is not written";
        }
    }
}

TEST(ChannelState, DisabledChannelIsNeitherConnectedNorAccepted)
{
    ScriptedChannel ch;
    EXPECT_TRUE(ch.isConnected());
    EXPECT_FALSE(ch.isAccepted());
    ch.setDisabled(true);
    EXPECT_EQ(ch.disconnects, 1);
    EXPECT_TRUE(ch.isDisabled());
    EXPECT_EQ(ch.flags(), AbstractChannel::FlagDisabled);
    ch.setDisabled(true);
    EXPECT_EQ(ch.disconnects, 1) << "already disabled";
    // Set by hand to show that the disabled flag hides the state: neither query may answer true,
    // whichever state the channel is in.
    ch.state = AbstractChannel::StateAccepted;
    EXPECT_FALSE(ch.isAccepted());
    ch.state = AbstractChannel::StateConnected;
    EXPECT_FALSE(ch.isConnected());
    // Enabling does not touch the connection, so the state set by hand shows through again.
    ch.setDisabled(false);
    EXPECT_EQ(ch.disconnects, 1);
    EXPECT_TRUE(ch.isConnected());
    ch.state = AbstractChannel::StateAccepted;
    EXPECT_TRUE(ch.isAccepted());

    // Flags are set and cleared as bit masks: 0x60 without 0x20 leaves 0x40. The exact comparison
    // also shows that the disabled bit is gone.
    ch.setFlags(0x60, true);
    EXPECT_EQ(ch.flags(), 0x60);
    ch.setFlags(0x20, false);
    EXPECT_EQ(ch.flags(), 0x40);
    ch.firstDataTimeoutUs = 5;
    ch.interByteTimeoutUs = 6;
    ch.clearTimeouts();
    EXPECT_EQ(ch.firstDataTimeoutUs, 0);
    EXPECT_EQ(ch.interByteTimeoutUs, 0);
}

// Each kind serves as an index into the table, so the order of the names has to follow the values
// of the kinds.
TEST(ChannelState, MessageKindNamesFollowTheKindBytes)
{
    EXPECT_STREQ(socketFrameMessageKindNames[plain], "plain");
    EXPECT_STREQ(socketFrameMessageKindNames[ack], "ack");
    EXPECT_STREQ(socketFrameMessageKindNames[linetest], "linetest");
    EXPECT_STREQ(socketFrameMessageKindNames[multipart], "multipart");
    EXPECT_STREQ(socketFrameMessageKindNames[bufferSize], "bufferSize");
}

// The read time-out is given in milliseconds but kept in microseconds (3000 becomes 3000000),
// while the write time-out stays in milliseconds. The inter-byte time-out is 10 ms at both line
// speeds. The two options are opposite in each case, so mixing them up would fail.
TEST(ChannelEthClient, ConstructorSettings)
{
    struct Case {
        int lineSpeed;
        bool option1, option2;
    } cases[] = {{9600, false, true}, {19200, true, false}};
    for (const auto &c : cases) {
        CapturedLog log("ctor");
        ChannelEthClient ch(&log.context, "10.1.1.1", 7001, 1000, 3000, 2500, c.lineSpeed, c.option1, c.option2);
        EXPECT_TRUE(log.capture->has(
            "TCP client: 10.1.1.1:7001, timeout for connect [ms]:1000, timeout for read [ms]:3000", 7));
        EXPECT_EQ(ch.firstDataTimeoutUs, 3000000);
        EXPECT_EQ(ch.interByteTimeoutUs, 10000);
        EXPECT_EQ(ch.writeTimeoutMs, 2500);
        EXPECT_EQ(ch.pauseRate(), c.lineSpeed);
        EXPECT_EQ(ch.flags(), c.option1 ? AbstractChannel::FlagTcpOption : 0);
        EXPECT_EQ(ch.dropOnReadError, c.option2);
        // Constructing the client does not connect it.
        EXPECT_EQ(ch.state, AbstractChannel::StateNew);
    }
}

TEST(ChannelEthClient, SelectReadSpansAreMicroseconds)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The read time-out of 0 leaves the first-data time-out at 0, so the test sets its own before
    // reading.
    ChannelEthClient ch(nullptr, "127.0.0.1", server.serverPort(), 2000, 0, 1000, 9600, false, true);
    ASSERT_TRUE(ch.connect());
    ASSERT_TRUE(server.waitForNewConnection(2000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // A negative span must not become Qt's endless wait: the test would hang.
    EXPECT_FALSE(ch.SelectRead(-1));
    EXPECT_FALSE(ch.SelectRead(999)) << "below a millisecond: no wait";
    const auto t0 = AbstractChannel::Clock::now();
    // 30000 µs are 30 ms; the check below accepts 25 ms to allow for coarse timers.
    EXPECT_FALSE(ch.SelectRead(30000));
    EXPECT_GE(AbstractChannel::Clock::now() - t0, std::chrono::milliseconds(25));

    peer->write("abc", 3);
    // Without an event loop write() may only queue the bytes; this wait pushes them out to the
    // system.
    ASSERT_TRUE(peer->waitForBytesWritten(1000));
    ch.firstDataTimeoutUs = 5LL * 1000 * 1000;
    char buffer[8];
    EXPECT_EQ(ch.Read(buffer, 8), 3) << "waits 10 ms for more, then returns";
    // On a real socket disabling closes the connection, so the state itself changes and is not
    // just hidden by the flag.
    ch.setDisabled(true);
    EXPECT_FALSE(ch.isConnected());
    EXPECT_EQ(ch.state, AbstractChannel::StateClosed);
}
