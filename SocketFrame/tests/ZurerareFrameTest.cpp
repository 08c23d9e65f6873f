// Agent frame: byte layouts, the large-frame rule, partial and hostile input,
// and a frame split into parts and joined again by two handlers.

#include "FakeChannel.h"
#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameSettings.h"
#include "TestFrame.h"
#include "WireBytes.h"
#include "ZurerareFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Largest single allocation while armed: shows that hostile counts and lengths
// are refused before the reader allocates for them.
namespace {
std::atomic<bool> g_trackAllocations{false};
std::atomic<std::size_t> g_largestAllocation{0};
} // namespace

// Replaces the allocator for the whole test program, library code included. While tracking is on
// it keeps the largest single request in g_largestAllocation; the memory itself comes from malloc,
// so the deletes below must hand it to free.
void *operator new(std::size_t n)
{
    if (g_trackAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
        // A failed exchange reloads seen with the current record, so the loop ends either once n
        // is stored or once another thread has recorded something at least as large.
        while (n > seen && !g_largestAllocation.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory here; asking for one byte
    // keeps a zero-sized new valid.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
// The nothrow forms too: the library's temporary buffers use them, and every
// form must pair with the deletes above.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    // The function is noexcept, so a bad_alloc escaping from the call would end the program; it
    // becomes the null result this form promises.
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t n, const std::nothrow_t &tag) noexcept
{
    return operator new(n, tag);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

using namespace Velmar;
using sftest::be32;
using sftest::be64;

namespace {

// Takes ints so that values above 0x7F need no casts in the tables, and appends byte by byte,
// which keeps zeros that a C string literal would be cut at.
std::string bytesOf(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// Text in the frame string form: u32 length + 1, the text, a zero byte.
std::string text(const std::string &t)
{
    // The length counts the closing zero: "ls" becomes 00 00 00 03 6C 73 00, and an empty text
    // still takes five bytes, 00 00 00 01 00.
    return be32(static_cast<std::uint32_t>(t.size() + 1)) + t + std::string(1, '\0');
}

std::string withSize(const std::string &body)
{
    // The size leaves out its own four bytes: a 27-byte body is stored as 31 bytes.
    return be32(static_cast<std::uint32_t>(body.size())) + body;
}

// Writes the frame into a growing vector and returns the bytes as a string. The frame isn't const
// because writing also updates its size field, which some tests look at afterwards.
std::string encode(ZurerareFrame &frame, int order = 7)
{
    std::vector<char> v;
    MemoryStream m(&v);
    BinaryStream s(&m, order);
    EXPECT_EQ(frame.writeToByteStream(s), 0);
    return std::string(m.begin, m.end);
}

struct Decoded
{
    int result = -1;
    std::size_t consumed = 0;
    bool overflow = false;
};

// Runs one read over a copy of the bytes. The vector already holds the input, so the stream needs
// its size set and its read position put at the start; consumed is then the distance that position
// moved, whatever the result was.
Decoded decode(ZurerareFrame &frame, const std::string &bytes, int order = 7)
{
    std::vector<char> v(bytes.begin(), bytes.end());
    MemoryStream m(&v);
    BinaryStream s(&m, order);
    m.setSize(static_cast<int>(v.size()));
    m.readPos = m.begin;
    Decoded d;
    d.result = frame.readFromByteStream(s);
    d.consumed = static_cast<std::size_t>(m.readPos - m.begin);
    d.overflow = m.readOverflow;
    return d;
}

ZurerareFrame::FileEntry file(const std::string &name, std::size_t bytes, unsigned seed = 1)
{
    ZurerareFrame::FileEntry f;
    f.name = name;
    f.content = sftest::patternBytes(bytes, seed);
    return f;
}

ZurerareFrame shellRequest(const std::string &line, const std::string &dir = std::string())
{
    ZurerareFrame f;
    f.command = ZurerareFrame::SystemCommandOutput;
    f.commandLine = line;
    f.workDir = dir;
    return f;
}

} // namespace

TEST(ZurerareFrame, ShellRequestForLsByteForByte)
{
    ZurerareFrame f = shellRequest("ls");
    // The body has 27 (0x1B) bytes: command, success and isReply 3, empty message 5, two zero
    // bytes 2, empty text 5, "ls" 7, empty folder 5. With the size field that makes 31.
    const std::string expected = bytesOf({0x00, 0x00, 0x00, 0x1B, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x6C,
                                          0x73, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(encode(f), expected);
    EXPECT_EQ(f.size, 27u);

    ZurerareFrame back;
    const Decoded d = decode(back, expected);
    EXPECT_EQ(d.result, FrameReadOk);
    EXPECT_EQ(d.consumed, expected.size());
    EXPECT_EQ(back.command, ZurerareFrame::SystemCommandOutput);
    EXPECT_EQ(back.commandLine, "ls");
    EXPECT_EQ(back.workDir, "");
    EXPECT_EQ(back.isReply, 0);
    EXPECT_EQ(back.success, 1);
}

// Sections by command and direction, built by hand from the layout.
TEST(ZurerareFrame, SectionsByCommandAndDirection)
{
    const std::string fileSection = be32(1) + text("a.txt") + be64(0) + be32(3) + "xyz" + text("/r/") + text("/l/")
        + std::string(1, '\x05');
    const std::string namesOnly = be32(1) + text("a.txt") + be64(0) + be32(0) + text("/r/") + text("/l/")
        + std::string(1, '\x05');
    // tail is what has to follow the common header and message for this command and direction; it
    // is empty where the layout has no further section.
    struct Case {
        const char *what;
        std::uint8_t command;
        std::uint8_t isReply;
        bool withContent;
        std::string tail;
    } cases[] = {
        {"send request carries the files", 2, 0, true, fileSection},
        {"send reply is header and message only", 2, 1, true, ""},
        {"get request carries the names and both folders", 3, 0, false, namesOnly},
        {"get reply carries the files", 3, 1, true, fileSection},
        {"shell reply carries output and error", 1, 1, true, text("out") + text("err")},
        {"shell request", 1, 0, true, bytesOf({0, 0}) + text("") + text("cmd") + text("/w")},
        {"no command", 0, 1, true, ""},
    };
    for (const auto &c : cases) {
        // The fields of all sections are filled for each command, so a section written for the
        // wrong command or direction shows up as extra bytes against expected.
        ZurerareFrame f;
        f.command = c.command;
        f.isReply = c.isReply;
        f.success = 0;
        f.message = "m";
        f.files.push_back(file("a.txt", c.withContent ? 3 : 0));
        if (c.withContent)
            f.files[0].content = {'x', 'y', 'z'};
        f.remoteDir = "/r/";
        f.localDir = "/l/";
        f.filesFlag = 5;
        f.commandLine = "cmd";
        f.workDir = "/w";
        f.commandOutput = "out";
        f.commandError = "err";
        const std::string expected = withSize(bytesOf({c.command, 0, c.isReply}) + text("m") + c.tail);
        EXPECT_EQ(encode(f), expected) << c.what;

        ZurerareFrame back;
        const Decoded d = decode(back, expected);
        ASSERT_EQ(d.result, FrameReadOk) << c.what;
        EXPECT_EQ(d.consumed, expected.size()) << c.what;
        EXPECT_EQ(encode(back), expected) << c.what << ": decoding and encoding again changes nothing";
    }
}

TEST(ZurerareFrame, RoundTripInBothByteOrders)
{
    ZurerareFrame f;
    f.command = ZurerareFrame::SendFiles;
    f.files = {file("one.bin", 700, 1), file("", 0), file("three", 5, 3)};
    // Eight different byte values, so a time whose halves or bytes were swapped can't compare
    // equal.
    f.files[1].time.usec = 0x0102030405060708LL;
    f.remoteDir = "/home/velmar/";
    f.localDir = "C:\\work\\";
    f.filesFlag = 1;
    for (int order : {0, 7}) {
        const std::string bytes = encode(f, order);
        ZurerareFrame back;
        ASSERT_EQ(decode(back, bytes, order).result, FrameReadOk) << order;
        ASSERT_EQ(back.files.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back.files[i].name, f.files[i].name);
            EXPECT_EQ(back.files[i].content, f.files[i].content);
            EXPECT_EQ(back.files[i].time.usec, f.files[i].time.usec);
        }
        EXPECT_EQ(back.remoteDir, f.remoteDir);
        EXPECT_EQ(back.localDir, f.localDir);
        EXPECT_EQ(back.filesFlag, 1);
    }
    // The loop's encodes have already set f.size, so it doesn't matter which argument is evaluated
    // first. Here the size is 812 (0x32C), giving 2C 03 00 00; the two upper bytes can be fixed at
    // zero because it is below 65536.
    EXPECT_EQ(encode(f, 0).substr(0, 4), bytesOf({int(f.size & 0xFF), int((f.size >> 8) & 0xFF), 0, 0}))
        << "order 0 writes the size least significant byte first";
}

TEST(ZurerareFrame, LargeOnlyAboveFiveHundredPayloadBytes)
{
    struct Case {
        const char *what;
        ZurerareFrame frame;
        std::uint32_t dataSize;
        bool large;
    };
    ZurerareFrame twoFiles;
    twoFiles.command = ZurerareFrame::SendFiles;
    twoFiles.files = {file("a", 300), file("b", 300)};
    ZurerareFrame oneFile = twoFiles;
    oneFile.files.pop_back();
    ZurerareFrame exactly500 = twoFiles;
    // 300 + 200 is exactly the limit, which still counts as small.
    exactly500.files[1].content.resize(200);
    ZurerareFrame shellReply;
    shellReply.command = ZurerareFrame::SystemCommandOutput;
    shellReply.isReply = 1;
    shellReply.commandOutput.assign(1000, 'o');
    ZurerareFrame outputAndError = shellReply;
    outputAndError.commandOutput.assign(300, 'o');
    // Neither text passes 500 alone; their sum of 501 is the smallest large size, so this also
    // shows that both are counted.
    outputAndError.commandError.assign(201, 'e');
    // 4000 bytes of command and folder, yet dataSize stays 0: request text and message aren't
    // payload, however long they are.
    ZurerareFrame longCommand = shellRequest(std::string(2000, 'c'), std::string(2000, 'w'));
    ZurerareFrame longMessage;
    longMessage.message.assign(5000, 'm');

    const Case cases[] = {
        {"two files of 300", twoFiles, 600, true},
        {"one file of 300", oneFile, 300, false},
        {"files of 300 and 200", exactly500, 500, false},
        {"shell reply with 1000 output bytes", shellReply, 1000, true},
        {"output 300 and error 201", outputAndError, 501, true},
        {"shell request with long command and folder", longCommand, 0, false},
        {"long message", longMessage, 0, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.frame.dataSize(), c.dataSize) << c.what;
        EXPECT_EQ(c.frame.isLarge(), c.large) << c.what;
    }
}

TEST(ZurerareFrame, PartialFrameAnswersMoreUntilComplete)
{
    ZurerareFrame f;
    f.command = ZurerareFrame::GetFiles;
    f.isReply = 1;
    f.files = {file("x", 40)};
    f.localDir = "/tmp/";
    const std::string whole = encode(f);
    // Cuts the frame at each length from 0 to one short of complete, so the cut also falls inside
    // the size field and inside the file content.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        ZurerareFrame back;
        const Decoded d = decode(back, whole.substr(0, n));
        EXPECT_EQ(d.result, FrameReadMore) << n;
        EXPECT_TRUE(d.overflow) << n;
        EXPECT_EQ(d.consumed, 0u) << n << ": nothing is taken before the frame is complete";
    }
    ZurerareFrame back;
    const Decoded d = decode(back, whole + "NEXT");
    EXPECT_EQ(d.result, FrameReadOk);
    EXPECT_EQ(d.consumed, whole.size()) << "the bytes of the next message stay";
    EXPECT_EQ(back.files.at(0).content, f.files[0].content);
}

TEST(ZurerareFrame, ReusedFrameKeepsNothingOfTheLastOne)
{
    ZurerareFrame first;
    first.command = ZurerareFrame::GetFiles;
    first.isReply = 1;
    first.success = 0;
    first.message = "old";
    first.files = {file("f", 10)};
    first.remoteDir = "/r/";
    // A reply to a send request has no file section, so the files and folder of the first frame
    // can go away only if the reader resets them itself.
    ZurerareFrame second;
    second.command = ZurerareFrame::SendFiles;
    second.isReply = 1;

    ZurerareFrame reused;
    ASSERT_EQ(decode(reused, encode(first)).result, FrameReadOk);
    ASSERT_EQ(reused.files.size(), 1u);
    // A length of 0 for the message leaves it as after construction, not as last decoded.
    const std::string zeroLengthMessage = withSize(bytesOf({2, 1, 1}) + be32(0));
    ASSERT_EQ(decode(reused, encode(second)).result, FrameReadOk);
    EXPECT_EQ(reused.success, 1);
    EXPECT_TRUE(reused.files.empty());
    EXPECT_TRUE(reused.remoteDir.empty());
    EXPECT_TRUE(reused.message.empty());
    // Decodes the first frame again to put "old" back into message, since the decode before has
    // emptied it and the next check would prove nothing.
    ASSERT_EQ(decode(reused, encode(first)).result, FrameReadOk);
    ASSERT_EQ(decode(reused, zeroLengthMessage).result, FrameReadOk);
    EXPECT_EQ(reused.message, "");
    EXPECT_TRUE(reused.files.empty());
}

TEST(ZurerareFrame, HostileCountsAndLengthsAreBrokenWithoutBigAllocations)
{
    const std::string head = bytesOf({3, 1, 1}) + text(""); // get reply: file section follows
    // Each body has a consistent outer size unless the row is about the size itself, so the
    // refusal has to come from the inner counts. In the row with one file too many, 15 bytes
    // remain for the second entry, while even a nameless one needs 4 for the name length, 8 for
    // the time and 4 for the content length, 16 in all. 0xFFFFFFF0 sits just under 2^32, where a
    // sum kept in 32 bits would wrap to a small number.
    struct Case {
        const char *what;
        std::string bytes;
        int result;
    } cases[] = {
        {"file count of 4 G", withSize(head + be32(0xFFFFFFFFu) + std::string(64, '\0')), FrameReadBroken},
        {"file count of 16 M", withSize(head + be32(1u << 24) + std::string(64, '\0')), FrameReadBroken},
        {"one file more than the bytes hold", withSize(head + be32(2) + text("a") + be64(0) + be32(0)
                                                           + std::string(15, '\0')),
         FrameReadBroken},
        {"name length of 4 G", withSize(head + be32(1) + be32(0xFFFFFFFFu) + std::string(40, '\0')), FrameReadBroken},
        {"content length of 4 G", withSize(head + be32(1) + text("a") + be64(0) + be32(0xFFFFFFF0u) + "abc"),
         FrameReadBroken},
        {"content running into the next message",
         withSize(head + be32(1) + text("a") + be64(0) + be32(20) + "abc") + std::string(40, 'n'), FrameReadBroken},
        {"message length past the frame", withSize(bytesOf({2, 1, 1}) + be32(200)) + std::string(300, 'n'),
         FrameReadBroken},
        {"shell request cut short", withSize(bytesOf({1, 1, 0}) + text("") + bytesOf({0, 0}) + text("")),
         FrameReadBroken},
        {"size beyond any frame", be32(0xFFFFFFFFu) + std::string(64, '\0'), FrameReadBroken},
        {"size just beyond the limit", be32(ZurerareFrame::kMaxFrameBytes + 1) + std::string(8, '\0'),
         FrameReadBroken},
        {"size at the limit waits for its bytes", be32(ZurerareFrame::kMaxFrameBytes) + std::string(8, '\0'),
         FrameReadMore},
        {"size of 0", be32(0) + std::string(4, '\0'), FrameReadBroken},
        {"unknown command with trailing bytes", withSize(bytesOf({9, 1, 1}) + text("x") + "junk"), FrameReadOk},
    };
    for (const auto &c : cases) {
        ZurerareFrame f;
        f.message = "before";
        // The record only grows while tracking, so it has to go back to 0 before each row.
        g_largestAllocation = 0;
        // Tracking is on for the decode alone; building the table and reporting through gtest
        // allocate too and would blur the figure.
        g_trackAllocations = true;
        const Decoded d = decode(f, c.bytes);
        g_trackAllocations = false;
        EXPECT_EQ(d.result, c.result) << c.what;
        // decode() copies the input once; the reader itself adds nothing of the claimed size.
        EXPECT_LE(g_largestAllocation.load(), c.bytes.size() + 4096) << c.what;
        if (d.result == FrameReadBroken) {
            EXPECT_TRUE(f.files.empty()) << c.what;
            EXPECT_EQ(f.message, "") << c.what << ": a broken frame leaves no half-decoded fields";
        }
    }
}

namespace {

// Keeps a copy of every frame it receives.
class AgentSide : public SocketFrameHandlerTemplate<ZurerareFrame>
{
public:
    using SocketFrameHandlerTemplate::SocketFrameHandlerTemplate;
    bool onMessage(ZurerareFrame &received, ZurerareFrame &) override
    {
        frames.push_back(received);
        return false;
    }
    std::vector<ZurerareFrame> frames;
};

SocketFrameSettings agentSettings()
{
    // Both ends use the same settings: typed messages put a kind byte in front, and a large frame
    // is cut into parts of at most 3000 encoded bytes.
    SocketFrameSettings s;
    s.partSize = 3000;
    s.readWhileFull = true;
    s.typedMessages = true;
    s.splitLarge = true;
    s.readChunk = 7; // the receiver sees every message in many small reads
    return s;
}

} // namespace

TEST(ZurerareFrame, FiveThousandByteFileTravelsAsTwoPartsAndJoins)
{
    SocketFrameSettings settings = agentSettings();
    AgentSide sender(&settings);
    auto *out = new sftest::FakeChannel;
    sender.setChannel(out);
    AgentSide receiver(&settings);
    auto *in = new sftest::FakeChannel;
    receiver.setChannel(in);

    auto *frame = new ZurerareFrame;
    frame->command = ZurerareFrame::SendFiles;
    frame->files = {file("big.bin", 5000, 9)};
    frame->remoteDir = "/home/velmar/";
    frame->label = 1;
    // The frame is handed over by raw pointer and not touched or deleted here again, which is why
    // its content is copied before queueFrame.
    const std::vector<char> content = frame->files[0].content;
    ASSERT_TRUE(sender.queueFrame(frame, true, true));
    // The encoded frame is a little over 5000 bytes: one part of 3000 and one with the rest, both
    // counted under the frame's label.
    EXPECT_EQ(sender.getLabelQueueCount(1), 2);

    auto *shell = new ZurerareFrame(shellRequest("ls"));
    shell->label = 2;
    ASSERT_TRUE(sender.queueFrame(shell, true, true));
    EXPECT_EQ(sender.getLabelQueueCount(2), 1) << "a frame that is not large goes whole";

    sender.cycle();
    ASSERT_EQ(out->writes.size(), 3u);
    EXPECT_EQ(out->writes[0][0], '\3');
    // 21 bytes of part header: kind 1, index 4, count 4, id 8, data length 4.
    EXPECT_EQ(out->writes[0].size(), 21u + 3000u);
    EXPECT_EQ(out->writes[1][0], '\3');
    EXPECT_EQ(out->writes[2][0], '\0');

    // The sender's raw output becomes the receiver's input. Read 7 bytes at a time, message
    // headers arrive split too, and the loop cycles until the input is empty.
    in->feed(out->written);
    do
        receiver.cycle();
    while (!in->input.empty());
    ASSERT_EQ(receiver.frames.size(), 2u);
    const ZurerareFrame &joined = receiver.frames[0];
    EXPECT_EQ(joined.command, ZurerareFrame::SendFiles);
    ASSERT_EQ(joined.files.size(), 1u);
    EXPECT_EQ(joined.files[0].name, "big.bin");
    EXPECT_EQ(joined.files[0].content, content);
    EXPECT_EQ(joined.remoteDir, "/home/velmar/");
    EXPECT_EQ(receiver.frames[1].commandLine, "ls");
}

TEST(ZurerareFrame, BrokenFrameThroughHandlerIsDroppedAndTheNextOneRead)
{
    SocketFrameSettings settings = agentSettings();
    AgentSide receiver(&settings);
    auto *in = new sftest::FakeChannel;
    receiver.setChannel(in);

    ZurerareFrame good = shellRequest("pwd");
    // Claims 0x7FFFFFFF files with none behind the count. The outer size is right, so the end of
    // the frame is still known and the following message can be found.
    const std::string hostile = withSize(bytesOf({3, 1, 1}) + text("") + be32(0x7FFFFFFFu));
    in->feed(std::string(1, '\0') + hostile);
    do
        receiver.cycle();
    while (!in->input.empty());
    EXPECT_TRUE(receiver.frames.empty());

    // The same receiver gets the good frame, so state left over from the broken one would show
    // here.
    in->feed(std::string(1, '\0') + encode(good));
    do
        receiver.cycle();
    while (!in->input.empty());
    ASSERT_EQ(receiver.frames.size(), 1u);
    EXPECT_EQ(receiver.frames[0].commandLine, "pwd");
}

TEST(ZurerareFrame, CommandNames)
{
    // 4 is the first value past the last command and 255 the largest a command byte can hold; both
    // must give a name, not null.
    const std::pair<int, const char *> cases[] = {
        {0, "NO"}, {1, "SystemCommandOutput"}, {2, "SendFiles"}, {3, "GetFiles"}, {4, "Unknown"}, {255, "Unknown"}};
    for (const auto &c : cases)
        EXPECT_STREQ(ZurerareFrame::commandName(c.first), c.second) << c.first;
}
