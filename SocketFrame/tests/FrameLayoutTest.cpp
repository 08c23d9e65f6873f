// Byte layouts of parts and channel messages, and the part decoder's results.

#include "FakeChannel.h"
#include "LogCapture.h"
#include "SocketFrame.h"
#include "SocketFrameHandlerTemplate.h"
#include "TestFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Velmar;
using sftest::FakeChannel;
using sftest::TestFrame;

namespace {

// Gives two lowercase digits per byte with single spaces between, so layouts can be compared as
// text: the bytes 10 and 255 become "0a ff".
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Taking the bytes as unsigned matters: with a signed char, 0xAA would be negative and the
    // shift would index in front of the digit table.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The list holds int so that values such as 0xff can be written without a narrowing error; the
// cast then keeps the low eight bits.
std::string bytesOf(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// Runs the frame's own encoder over a memory stream. In these tests order 7 gives the most
// significant byte first and order 0 the least significant first.
std::string encode(SocketFrame &frame, int order)
{
    std::vector<char> v;
    MemoryStream m(&v);
    BinaryStream s(&m, order);
    frame.writeToByteStream(s);
    return std::string(m.begin, m.end);
}

// Makes sendHello() public, so a test can send a hello without running a whole cycle.
class Handler : public SocketFrameHandlerTemplate<TestFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    using SocketFrameHandler::sendHello;
};

} // namespace

TEST(SocketFrame, LargeFromFiveHundredAndOne)
{
    // The limit is on the payload, not the encoded size: 500 bytes encode to 508 with the 8 header
    // bytes and the frame is still not large.
    struct Case {
        std::size_t size;
        bool large;
    } cases[] = {{0, false}, {500, false}, {501, true}, {1 << 20, true}};
    for (const auto &c : cases) {
        TestFrame f;
        f.payload.resize(c.size);
        EXPECT_EQ(f.isLarge(), c.large) << c.size;
    }
    MultipartFrame part;
    part.data.resize(4000);
    EXPECT_FALSE(part.isLarge()) << "a part is never large itself";
    EXPECT_TRUE(part.isPart);
    EXPECT_EQ(part.partCount, 1u);
    EXPECT_EQ(part.refCount, 1);
}

TEST(MultipartFrame, LayoutInBothByteOrders)
{
    // A part is index (4 bytes), count (4), message id (8) and data length (4), followed by the
    // data. The byte order turns round each number but leaves the data bytes alone.
    MultipartFrame p;
    p.partIndex = 1;
    p.partCount = 3;
    // Eight different bytes, so that a swapped half or a wrong order shows up in the text.
    p.messageId = 0x0102030405060708ULL;
    p.data = {'\xAA', '\xBB'};
    EXPECT_EQ(hex(encode(p, 7)),
              "00 00 00 01 00 00 00 03 01 02 03 04 05 06 07 08 00 00 00 02 aa bb");
    EXPECT_EQ(hex(encode(p, 0)),
              "01 00 00 00 03 00 00 00 08 07 06 05 04 03 02 01 02 00 00 00 aa bb");
}

TEST(MultipartFrame, DecodeResults)
{
    // The smallest valid part: index 0 of 1, message id 9, no data.
    const std::string head20 = bytesOf({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0});
    const std::string withData = bytesOf({0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 3}) + "xyz";
    // Indices run from 0 to count - 1, so index 3 of 3 is out of range. With a count of zero,
    // below, no index is valid.
    const std::string indexEqualsCount = bytesOf({0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0});
    const std::string countZero = bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0});
    // Must be reported as broken and not as incomplete, or a reader would go on waiting for about
    // 4 GB of data.
    const std::string hugeLength = bytesOf({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0xff, 0xff, 0xff, 0xff});
    struct Case {
        const char *name;
        std::string bytes;
        int result;
        // -1 means that the read position is not checked, which is the case for broken parts.
        int consumed;
    } cases[] = {
        {"19 bytes", head20.substr(0, 19), FrameReadMore, 0},
        {"20 bytes, L=0", head20, FrameReadOk, 20},
        {"data present", withData, FrameReadOk, 23},
        {"data short by one", withData.substr(0, 22), FrameReadMore, 0},
        {"index equals count", indexEqualsCount, FrameReadBroken, -1},
        {"count zero", countZero, FrameReadBroken, -1},
        {"length beyond any sane part", hugeLength, FrameReadBroken, -1},
    };
    for (const auto &c : cases) {
        std::vector<char> v(c.bytes.begin(), c.bytes.end());
        MemoryStream m(&v);
        BinaryStream s(&m, 7);
        MultipartFrame p;
        EXPECT_EQ(p.readFromByteStream(s), c.result) << c.name;
        // For an incomplete part the position must be back at 0, even where the header was
        // readable, as with 22 of 23 bytes. The next attempt then decodes the part from its start.
        if (c.consumed >= 0) {
            EXPECT_EQ(m.readOffset(), c.consumed) << c.name;
        }
        if (c.result == FrameReadMore) {
            EXPECT_TRUE(m.readOverflow) << c.name;
        }
    }
    std::vector<char> v(withData.begin(), withData.end());
    MemoryStream m(&v);
    BinaryStream s(&m, 7);
    MultipartFrame p;
    ASSERT_EQ(p.readFromByteStream(s), FrameReadOk);
    EXPECT_EQ(p.partIndex, 2u);
    EXPECT_EQ(p.partCount, 3u);
    EXPECT_EQ(p.messageId, 9u);
    EXPECT_EQ(std::string(p.data.begin(), p.data.end()), "xyz");
}

TEST(MultipartFrame, OverflowLogLines)
{
    auto capture = boost::make_shared<sftest::LogCapture>();
    // The part has no log context of its own, so its messages are caught through the default one.
    LogContext::defaultContext().setPlugin(capture);
    MultipartFrame p;
    // Index 2 of 2 is out of range. Writing logs this and still produces the 20 header bytes,
    // while reading the same bytes back fails.
    p.partIndex = 2;
    p.partCount = 2;
    const std::string bytes = encode(p, 7);
    EXPECT_EQ(bytes.size(), 20u) << "an overflowing part is written all the same";
    EXPECT_TRUE(capture->has("MessageTags::writeToByteStream overflow!", 1));

    std::vector<char> v(bytes.begin(), bytes.end());
    MemoryStream m(&v);
    BinaryStream s(&m, 7);
    MultipartFrame q;
    EXPECT_EQ(q.readFromByteStream(s), FrameReadBroken);
    EXPECT_TRUE(capture->has("MessageTags::readFromByteStream overflow!", 1));
    // The default context is shared by the whole process, so the capture is taken out again before
    // other tests run.
    LogContext::defaultContext().setPlugin(boost::shared_ptr<LogContext::LoggerPlugin>());
}

// Control messages as they leave a handler: acknowledgement, line test, hello,
// and the kind byte in front of plain frames and parts.
TEST(ChannelMessages, ControlMessageLayouts)
{
    SocketFrameSettings settings;
    settings.typedMessages = true;
    Handler h(&settings);
    auto *ch = new FakeChannel;
    h.setChannel(ch);
    // The send calls below write straight to the channel. No cycle() runs here to connect it
    // first.
    ch->connect();

    ASSERT_TRUE(h.sendAck(37));
    // Kind byte 1, then the byte count: 37 is 0x25.
    EXPECT_EQ(hex(ch->writes.back()), "01 00 00 00 25");
    ASSERT_TRUE(h.sendLineTest());
    EXPECT_EQ(hex(ch->writes.back()), "02");

    // The hello carries the current time, so it is bracketed by two clock readings instead of
    // compared with a fixed value.
    const std::uint64_t before = wireTimeNow();
    ASSERT_TRUE(h.sendHello());
    const std::uint64_t after = wireTimeNow();
    const std::string hello = ch->writes.back();
    ASSERT_EQ(hello.size(), 17u);
    // Kind 4, buffer size 0x2000 = 8192 and version 1 take 1 + 4 + 4 = 9 bytes. The 8 time bytes
    // that follow make 17.
    EXPECT_EQ(hex(hello.substr(0, 9)), "04 00 00 20 00 00 00 00 01");
    std::uint64_t sent = 0;
    // Rebuilds the time from its most significant byte. Without the unsigned cast, a byte of 0x80
    // or more would be sign-extended and overwrite the bits already gathered.
    for (int i = 9; i < 17; ++i)
        sent = (sent << 8) | static_cast<unsigned char>(hello[i]);
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
    // Microseconds since 1601: 2020-01-01 is 13 222 569 600 s after 1601-01-01.
    EXPECT_GT(sent, 13222569600ULL * 1000000ULL);
}

TEST(ChannelMessages, AckGoesOutWithKindByteEvenUntyped)
{
    SocketFrameSettings settings; // typedMessages off
    settings.byteOrder = 0;
    Handler h(&settings);
    auto *ch = new FakeChannel;
    h.setChannel(ch);
    ch->connect();
    ASSERT_TRUE(h.sendAck(37));
    EXPECT_EQ(hex(ch->writes.back()), "01 25 00 00 00");
}

TEST(ChannelMessages, KindBytesOfQueuedFrames)
{
    struct Case {
        bool typed;
        bool split;
        std::size_t payload;
        std::string expectedStart;
    } cases[] = {
        {true, false, 2, "00 00 00 00 07 00 00 00 02"},
        {false, false, 2, "00 00 00 07 00 00 00 02"},
        {true, true, 600, "03 00 00 00 00 00 00 00 03"}, // head part of 3 (608 bytes / 256)
        {true, true, 500, "00 00 00 00 07 00 00 01 f4"}, // not large: never wrapped
    };
    for (const auto &c : cases) {
        SocketFrameSettings settings;
        settings.typedMessages = c.typed;
        settings.splitLarge = c.split;
        Handler h(&settings);
        auto *ch = new FakeChannel;
        h.setChannel(ch);
        auto *f = new TestFrame;
        f->seq = 7;
        f->payload.assign(c.payload, 'p');
        ASSERT_TRUE(h.queueFrame(f, false, true));
        // The cycle connects the channel and then sends the queue, so no connect() is needed
        // before it.
        h.cycle();
        ASSERT_FALSE(ch->writes.empty());
        // Just the start is compared, because the message id that follows index and count in a
        // part is not known beforehand.
        EXPECT_EQ(hex(ch->writes.front()).substr(0, c.expectedStart.size()), c.expectedStart)
            << c.typed << c.split << c.payload;
    }
}
