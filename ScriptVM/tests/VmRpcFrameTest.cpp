// Byte layout of the debugger's remote-call frames, built by hand from the
// documented layout and compared with what the frame writes and reads.

#include "RpcFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVariant.h"
#include "ScriptVariantStream.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


using sftest::be32;
using sftest::be64;

namespace {

// Returns the complete frame, size field included. Writing also updates the frame's payloadSize,
// which is why the frame is not const. The stream is set up with the same arguments as in
// rpcDecode, so both directions agree.
std::string rpcEncode(RpcFrame &frame)
{
    std::vector<char> out;
    MemoryStream m(&out);
    BinaryStream s(&m, 7);
    EXPECT_EQ(frame.writeToByteStream(s), 0);
    // The write offset, not the size of the buffer, tells how many bytes belong to the frame.
    return std::string(out.data(), static_cast<std::size_t>(m.writeOffset()));
}

// Outcome of one read. The result starts at -1 and is overwritten by the frame's read code;
// consumed tells how far the stream advanced, which the tests use to check that an incomplete
// frame takes nothing.
struct RpcDecoded
{
    int result = -1;
    int consumed = 0;
};

// Reads into the caller's frame instead of a new one, so a test can pass a frame that already
// holds data and see what is left of it. The bytes are copied because MemoryStream works on a
// modifiable vector.
RpcDecoded rpcDecode(const std::string &bytes, RpcFrame &frame)
{
    std::vector<char> in(bytes.begin(), bytes.end());
    MemoryStream m(&in);
    BinaryStream s(&m, 7);
    RpcDecoded d;
    d.result = frame.readFromByteStream(s);
    d.consumed = m.readOffset();
    return d;
}

// A string field is a four-byte count, the text and a zero byte, and the count includes that zero.
// "ab" gets count 3 and seven bytes in all; an empty string gets count 1, so a count of 0 is never
// valid.
std::string rpcField(const std::string &text)
{
    return be32(static_cast<std::uint32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

// Payload size in front of the rest.
std::string rpcWithSize(const std::string &payload)
{
    // The size covers only what follows it, not its own four bytes: a payload of 33 bytes makes a
    // frame of 37.
    return be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// Turns pairs of hex digits into bytes, skipping spaces between pairs. The loop needs two
// characters at a time, so a single digit left at the end is ignored.
std::string rpcHex(const char *hex)
{
    std::string out;
    for (const char *p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Base 16 on exactly two characters: "6E" gives 110.
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Serves both as the expected encoding of a small request and as the second message read into a
// used frame.
const char *const kRpcExampleHex = "00 00 00 21 00 00 00 00 00 00 00 00 01 00 00 00 03 61 62 00 00 00 00 01"
                                   " 00 00 00 00 04 72 75 6E 00 00 00 00 00";

// On the wire such a value takes five bytes, the type byte 7 and four bytes for the number, which
// the size sums in the tests rely on.
ScriptVariant rpcInt(int v)
{
    return ScriptVariant(v);
}

} // namespace

TEST(RpcFrame, ExampleRequestBothWays)
{
    const std::string expected = rpcHex(kRpcExampleHex);
    // Checks the hex text itself first, so that a typing slip there is not mistaken for a fault in
    // the frame.
    ASSERT_EQ(expected.size(), 37u);

    RpcFrame frame;
    frame.callId = 1;
    frame.contextName = "ab";
    frame.calls.resize(1);
    frame.calls[0].methodName = "run";
    EXPECT_EQ(rpcEncode(frame), expected);
    // Set by the write: status 1, call id 8, context field 4 + 3, call count 4, then for the call
    // status 1, name field 4 + 4 and value count 4, together 33.
    EXPECT_EQ(frame.payloadSize, 33u);

    RpcFrame read;
    const RpcDecoded d = rpcDecode(expected, read);
    EXPECT_EQ(d.result, Velmar::FrameReadOk);
    // The four bytes of the size field count as consumed, so this is 33 + 4.
    EXPECT_EQ(d.consumed, 37);
    EXPECT_EQ(read.payloadSize, 33u);
    EXPECT_EQ(read.contextStatus, 0);
    EXPECT_EQ(read.callId, 1u);
    EXPECT_EQ(read.contextName, "ab");
    ASSERT_EQ(read.calls.size(), 1u);
    EXPECT_EQ(read.calls[0].methodName, "run");
    EXPECT_EQ(read.calls[0].status, 0);
    EXPECT_TRUE(read.calls[0].values.empty());
}

TEST(RpcFrame, FrameWithoutCallsFollowsTheSizeFormula)
{
    // The 300-character name has count 301, which needs more than one byte of the count field; the
    // short names would not show a mistake there.
    for (const std::string context : {std::string(), std::string("ab"), std::string(300, 'c')}) {
        RpcFrame frame;
        frame.contextName = context;
        // Eight different bytes, so a swapped or cut id cannot compare equal.
        frame.callId = 0x0102030405060708ull;
        frame.contextStatus = 1;
        const std::string bytes = rpcEncode(frame);
        // For "ab" this is 4 + 1 + 8 + 7 + 4 = 24 bytes.
        EXPECT_EQ(bytes.size(), 4 + 1 + 8 + (4 + context.size() + 1) + 4) << context.size();
        EXPECT_EQ(bytes, rpcWithSize(std::string(1, '\1') + be64(0x0102030405060708ull) + rpcField(context) + be32(0)));
        RpcFrame read;
        EXPECT_EQ(rpcDecode(bytes, read).result, Velmar::FrameReadOk);
        EXPECT_EQ(read.contextName, context);
        EXPECT_EQ(read.contextStatus, 1);
    }
    // An empty method name is a string field of count 1 as well.
    RpcFrame frame;
    frame.calls.resize(1);
    frame.calls[0].status = RpcCall::StatusUnknownMethod;
    // Pins the wire value of the status as well: StatusUnknownMethod goes out as the byte 2, ahead
    // of the method name.
    EXPECT_EQ(rpcEncode(frame), rpcWithSize(std::string(1, '\0') + be64(0) + rpcField("") + be32(1)
                                            + std::string(1, '\2') + rpcField("") + be32(0)));
}

TEST(RpcFrame, ValuesAndStatusesRoundTripAndAReusedFrameKeepsNothing)
{
    ScriptVariant text(std::string("hello"));
    // An argument of type std::uint8_t selects the constructor that takes a kind, whereas an int
    // makes a number, as in rpcInt.
    ScriptVariant list(static_cast<std::uint8_t>(KindArray));
    list.items = {rpcInt(1), ScriptVariant(std::string("two")), rpcInt(-3)};
    ScriptVariant map(static_cast<std::uint8_t>(KindMap));
    // Deliberately not alphabetical, so an order rebuilt by sorting the keys would be noticed.
    map.keyOrder = {"z", "a"};
    map.members["z"] = rpcInt(26);
    map.members["a"] = list;
    ScriptVariant real(static_cast<std::uint8_t>(KindFloat64));
    real.value.d = -2.5;

    RpcFrame frame;
    frame.callId = 77;
    frame.contextName = "script";
    frame.calls.resize(2);
    frame.calls[0].methodName = "runStep";
    frame.calls[0].values = {rpcInt(42), text, map, real};
    frame.calls[1].methodName = "stop";
    frame.calls[1].status = RpcCall::StatusUnknownMethod;
    const std::string bytes = rpcEncode(frame);
    // The first value's bytes sit right after the first call's count.
    const std::string head = std::string(1, '\0') + rpcField("runStep") + be32(4) + std::string(1, '\7') + be32(42);
    EXPECT_NE(bytes.find(head), std::string::npos);

    RpcFrame read;
    // The frame starts with five calls and the message brings two. The old entries must go,
    // including the named one at index 4.
    read.calls.resize(5);
    read.calls[4].methodName = "stale";
    ASSERT_EQ(rpcDecode(bytes, read).result, Velmar::FrameReadOk);
    ASSERT_EQ(read.calls.size(), 2u);
    EXPECT_EQ(read.callId, 77u);
    EXPECT_EQ(read.calls[0].methodName, "runStep");
    ASSERT_EQ(read.calls[0].values.size(), 4u);
    EXPECT_EQ(read.calls[0].values[0], rpcInt(42));
    EXPECT_EQ(read.calls[0].values[1], text);
    EXPECT_EQ(read.calls[0].values[2], map);
    // The order is compared on its own, so the check does not depend on whether comparing two maps
    // takes it into account.
    EXPECT_EQ(read.calls[0].values[2].keyOrder, map.keyOrder);
    EXPECT_EQ(read.calls[0].values[3].value.d, -2.5);
    EXPECT_EQ(read.calls[1].methodName, "stop");
    EXPECT_EQ(read.calls[1].status, RpcCall::StatusUnknownMethod);

    // The same frame object reads the next message: only that message's fields remain.
    ASSERT_EQ(rpcDecode(rpcHex(kRpcExampleHex), read).result, Velmar::FrameReadOk);
    ASSERT_EQ(read.calls.size(), 1u);
    EXPECT_TRUE(read.calls[0].values.empty());
    EXPECT_EQ(read.contextName, "ab");
}

TEST(RpcFrame, EveryShortPrefixAsksForMoreAndTakesNothing)
{
    RpcFrame frame;
    frame.callId = 5;
    frame.contextName = "ctx";
    frame.calls.resize(1);
    frame.calls[0].methodName = "m";
    frame.calls[0].values = {ScriptVariant(std::string("abc")), rpcInt(9)};
    const std::string bytes = rpcEncode(frame);
    // Covers the empty input, a size field cut short and a cut at every later byte. Until the last
    // byte is there the answer is to wait, and the stream stays at offset 0 so the same frame can
    // be read again from its start once more has arrived.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        RpcFrame read;
        const RpcDecoded d = rpcDecode(bytes.substr(0, n), read);
        EXPECT_EQ(d.result, Velmar::FrameReadMore) << n;
        EXPECT_EQ(d.consumed, 0) << n;
    }
    RpcFrame read;
    // Bytes behind a complete frame belong to whatever comes next and must stay unread.
    const RpcDecoded d = rpcDecode(bytes + "tail", read);
    EXPECT_EQ(d.result, Velmar::FrameReadOk);
    EXPECT_EQ(d.consumed, static_cast<int>(bytes.size()));
}

TEST(RpcFrame, PayloadsThatCannotHoldTheirContentAreBroken)
{
    // Everything in front of the call count: status, call id and context name. Each case appends
    // its own count and calls.
    const std::string fixed = std::string(1, '\0') + be64(3) + rpcField("c");
    // One call up to its method name; the value count that must follow is left to the case.
    const std::string call = std::string(1, '\0') + rpcField("m");
    std::string deep;
    // Seventy arrays, each holding just the next one, around a single int32. All counts are
    // correct, so only the depth can make the reader refuse it.
    for (int i = 0; i < 70; ++i)
        deep += std::string(1, '\x0e') + be32(1);
    deep += std::string(1, '\7') + be32(1);
    // Apart from the first case, which is only a size field, rpcWithSize gives each payload its
    // true size. The contradiction therefore lies inside the payload, and waiting for more bytes
    // could never resolve it. In "call count one too many", for example, the count says 2 but the
    // payload ends after one call.
    struct Case
    {
        const char *name;
        std::string bytes;
    } cases[] = {
        // Sized past the limit: broken at once instead of buffering 4 GiB.
        {"payload over 64 MiB", be32(RpcFrame::kMaxPayloadBytes + 1)},
        {"call count beyond the payload", rpcWithSize(fixed + be32(0xFFFFFFFFu))},
        {"call count one too many", rpcWithSize(fixed + be32(2) + call + be32(0))},
        {"value count beyond the payload", rpcWithSize(fixed + be32(1) + call + be32(0x7FFFFFFFu))},
        {"value count one too many", rpcWithSize(fixed + be32(1) + call + be32(2) + std::string(1, '\7') + be32(1))},
        {"bytes left after the calls", rpcWithSize(fixed + be32(0) + "x")},
        {"context name count zero", rpcWithSize(std::string(1, '\0') + be64(3) + be32(0) + be32(0))},
        {"context name past the payload", rpcWithSize(std::string(1, '\0') + be64(3) + be32(200) + be32(0))},
        {"method name count zero", rpcWithSize(fixed + be32(1) + std::string(1, '\0') + be32(0) + be32(0))},
        {"string value past the payload",
         rpcWithSize(fixed + be32(1) + call + be32(1) + std::string(1, '\x0c') + be32(50) + "ab")},
        {"array count beyond the payload",
         rpcWithSize(fixed + be32(1) + call + be32(1) + std::string(1, '\x0e') + be32(0x10000000u))},
        {"values nested past the depth limit", rpcWithSize(fixed + be32(1) + call + be32(1) + deep)},
        {"scalar cut by the payload end", rpcWithSize(fixed + be32(1) + call + be32(1) + std::string(1, '\7') + "ab")},
    };
    for (const Case &c : cases) {
        RpcFrame read;
        // Bytes after the payload must not complete a truncated value.
        EXPECT_EQ(rpcDecode(c.bytes + std::string(64, '\0'), read).result, Velmar::FrameReadBroken) << c.name;
        // A refused frame must not expose the calls that were read before the error.
        EXPECT_TRUE(read.calls.empty()) << c.name;
    }
}

// The estimate adds up name lengths, a type byte per value and the value's data, but no counts or
// terminating zeros, so it is smaller than the encoded size.
TEST(RpcFrame, SizeEstimateCountsNamesValuesAndWhatArraysAndMapsHold)
{
    auto kind = [](std::uint8_t k) { return ScriptVariant(k); };
    ScriptVariant list(static_cast<std::uint8_t>(KindArray));
    // Each int32 counts 1 + 4, so the list comes to 1 + 100 * 5 = 501.
    list.items.assign(100, rpcInt(1));
    ScriptVariant map(static_cast<std::uint8_t>(KindMap));
    map.keyOrder = {"ab", "text", "gone"}; // a key without a member counts as an undefined value
    map.members["ab"] = rpcInt(2);
    map.members["text"] = ScriptVariant(std::string("xyz"));
    ScriptVariant nested(static_cast<std::uint8_t>(KindArray));
    // Estimated recursively: 1 for the outer array, 21 for the map, 501 for the list and 1 for the
    // empty array, 524 in all.
    nested.items = {map, list, ScriptVariant(static_cast<std::uint8_t>(KindArray))};
    struct Case
    {
        const char *what;
        RpcValues values;
        std::uint32_t estimate; // besides the method name "abcd"
    };
    const Case cases[] = {
        {"no values", {}, 0},
        {"int32", {rpcInt(1)}, 1 + 4},
        {"int64 and uint16", {kind(KindInt64), kind(KindUInt16)}, (1 + 8) + (1 + 2)},
        {"bool, float32, float64", {kind(KindBool), kind(KindFloat32), kind(KindFloat64)}, 2 + 5 + 9},
        {"ptr", {kind(KindPtr)}, 1 + 4},
        {"undefined, character, unknown kind", {kind(KindUndefined), kind(KindStringChar), kind(99)}, 3},
        {"string", {ScriptVariant(std::string("hello"))}, 1 + 5},
        {"array of small values", {list}, 1 + 100 * 5},
        {"map, keys included", {map}, 1 + (2 + 5) + (4 + 1 + 3) + (4 + 1)},
        {"array holding a map and arrays", {nested}, 1 + (1 + 7 + 8 + 5) + (1 + 500) + 1},
    };
    for (const Case &c : cases) {
        RpcFrame frame;
        frame.contextName = std::string(1000, 'c'); // not counted
        // The second call has neither name nor values and must add nothing to the sum.
        frame.calls.resize(2);
        frame.calls[0].methodName = "abcd";
        frame.calls[0].values = c.values;
        EXPECT_EQ(frame.dataSize(), 4u + c.estimate) << c.what;
        // With the four letters of the name, the list case reaches 505 and is large, while the map
        // case stays at 25.
        EXPECT_EQ(frame.isLarge(), 4u + c.estimate > 500) << c.what;
    }
    // 500 is small, 501 large.
    RpcFrame frame;
    frame.calls.resize(1);
    ScriptVariant edge(static_cast<std::uint8_t>(KindMap));
    // Lands exactly on the limit: 1 for the map, 494 for the key and 5 for the int32 make 500. The
    // one-letter method name set further down brings it to 501.
    edge.keyOrder = {std::string(494, 'k')};
    edge.members[edge.keyOrder[0]] = kind(KindInt32);
    frame.calls[0].values = {edge};
    EXPECT_EQ(frame.dataSize(), 500u);
    EXPECT_FALSE(frame.isLarge());
    frame.calls[0].methodName = "m";
    EXPECT_TRUE(frame.isLarge());
}

// Unlike the estimate, encodedSize must be exact, including the size field, every count and the
// terminating zeros. The table therefore covers the scalar kinds, an unknown kind, nesting and an
// empty string.
TEST(RpcFrame, EncodedSizeIsWhatTheWriterWrites)
{
    auto scalar = [](std::uint8_t kind) { return ScriptVariant(kind); };
    ScriptVariant character(static_cast<std::uint8_t>(KindStringChar));
    ScriptVariant inner(static_cast<std::uint8_t>(KindArray));
    inner.items = {rpcInt(1), ScriptVariant(std::string("abc")), scalar(KindPtr)};
    ScriptVariant map(static_cast<std::uint8_t>(KindMap));
    map.keyOrder = {"present", "missing"}; // a key without a member goes as an undefined value
    map.members["present"] = inner;
    ScriptVariant outer(static_cast<std::uint8_t>(KindArray));
    outer.items = {map, inner, ScriptVariant(std::string())};
    const RpcValues values[] = {
        {},
        {scalar(KindBool), scalar(KindFloat32), scalar(KindFloat64), scalar(KindInt8), scalar(KindUInt8)},
        {scalar(KindInt16), scalar(KindUInt16), scalar(KindInt32), scalar(KindUInt32), scalar(KindInt64),
         scalar(KindUInt64)},
        {scalar(KindPtr), scalar(KindUndefined), scalar(99), character},
        {ScriptVariant(std::string(1000, 's')), outer},
    };
    for (const RpcValues &v : values) {
        RpcFrame frame;
        frame.contextName = "context";
        frame.calls.resize(2);
        frame.calls[0].methodName = "first";
        frame.calls[0].values = v;
        // The same values in both calls show that the sizes are summed over calls and not taken
        // from the first alone.
        frame.calls[1].values = v;
        EXPECT_EQ(frame.encodedSize(), rpcEncode(frame).size()) << v.size();
        EXPECT_TRUE(frame.fitsPayloadLimit());
    }
    RpcFrame big;
    big.calls.resize(1);
    // The string alone fills the limit, so the fields around it push the payload over. The frame
    // is only measured here, not written.
    big.calls[0].values = {ScriptVariant(std::string(RpcFrame::kMaxPayloadBytes, 'x'))};
    EXPECT_FALSE(big.fitsPayloadLimit());
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRpcPeakMeasured = false; // sanitizers' own memory would hide the figure
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// __has_feature is used in an #if of its own because a preprocessor that does not know it could
// not parse the call in the #elif line, even behind a defined() check.
constexpr bool kRpcPeakMeasured = false;
#else
constexpr bool kRpcPeakMeasured = true;
#endif
#else
constexpr bool kRpcPeakMeasured = true;
#endif

// Three times as many one-byte values as the budget allows, so reading every
// count at one byte per value would take three times the budget.
constexpr std::uint32_t kRpcValuesPastBudget = std::uint32_t(3 * (kMaxStreamValueBytes / sizeof(ScriptVariant)));

// Builds a well-formed frame of equal calls whose values take one byte each on the wire. Each call
// adds 11 bytes, for status, name field and value count, plus one byte per value.
std::string rpcFrameOfCalls(std::uint32_t calls, std::uint32_t valuesEach)
{
    std::string payload = std::string(1, '\0') + be64(5) + rpcField("c") + be32(calls);
    const std::string head = std::string(1, '\0') + rpcField("m") + be32(valuesEach);
    const std::string values(valuesEach, '\x10'); // undefined: the type byte alone
    for (std::uint32_t i = 0; i < calls; ++i)
        payload += head + values;
    return rpcWithSize(payload);
}

// Reads the process's peak resident size, the VmHWM line, from the Linux proc file system. It is a
// high-water mark, so memory that was already released again still shows. Meant for the child
// process only, as it ends the process when the figure cannot be had.
long rpcPeakResidentKb()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    // Code 3 keeps a failed measurement apart from a failed check, which exits with 1; the death
    // test accepts neither.
    if (!status)
        std::_Exit(3);
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1)
            break;
    std::fclose(status);
    if (kb < 0)
        std::_Exit(3);
    return kb;
}

// Reads in a child; exits 0 when the frame was refused as broken and the peak
// resident size grew by less than the budget and a margin.
void rpcReadMeasuringPeak(const std::string &bytes)
{
    // Building the test frames has already raised the peak. Without this reset that earlier peak
    // would be part of the starting figure and could hide the growth caused by the read.
    if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear); // peak back to the present size
        std::fclose(clear);
    }
    const long before = rpcPeakResidentKb();
    RpcFrame read;
    // Evaluated before the second measurement, so the peak includes everything the read allocated,
    // even if it was freed on refusal.
    const bool broken = rpcDecode(bytes, read).result == Velmar::FrameReadBroken && read.calls.empty();
    const long grownKb = rpcPeakResidentKb() - before;
    std::fprintf(stderr, "peak grew by %ld KiB\n", grownKb);
    // In KiB: the value budget shifted down by 10, plus a margin of 64 * 1024 = 65536 KiB for
    // everything else the read needs.
    const long allowedKb = long((kMaxStreamValueBytes >> 10) + (64 << 10));
    // Leaves at once without running exit handlers or static destructors; the exit code is the
    // only result the parent gets.
    std::_Exit(broken && grownKb < allowedKb ? 0 : 1);
}

} // namespace

// A frame of many small values is refused before its values take more memory
// than the budget: in one call, spread over calls, nested in an array or a map.
TEST(RpcFrameDeathTest, ManySmallValuesPastTheMemoryBudgetAreBroken)
{
    // Runs one step further than the payload head in the test above: it includes the call and its
    // value count of 1, so a single array or map can follow directly.
    const std::string fixed = std::string(1, '\0') + be64(5) + rpcField("c") + be32(1) + std::string(1, '\0')
                              + rpcField("m") + be32(1);
    std::string mapPairs;
    const std::uint32_t pairs = kRpcValuesPastBudget / 2;
    // Each pair takes 11 bytes: a count of 4, five letters, the zero and the one-byte value.
    mapPairs.reserve(std::size_t(pairs) * 11);
    for (std::uint32_t i = 0; i < pairs; ++i)
    {
        // Writes i in base 26 with the lowest digit first, so 27 becomes "bbaaa". Five letters
        // give 11,881,376 different keys, more than there are 11-byte pairs in a payload of 64
        // MiB.
        std::string key(5, 'a'); // distinct keys
        for (std::uint32_t n = i, k = 0; k < 5; ++k, n /= 26)
            key[k] = char('a' + n % 26);
        mapPairs += rpcField(key) + std::string(1, '\x10');
    }
    struct Case
    {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"one call", rpcFrameOfCalls(1, kRpcValuesPastBudget)},
        {"spread over calls", rpcFrameOfCalls(kRpcValuesPastBudget / 4096, 4096)},
        {"array items",
         rpcWithSize(fixed + std::string(1, '\x0e') + be32(kRpcValuesPastBudget)
                     + std::string(kRpcValuesPastBudget, '\x10'))},
        {"map pairs", rpcWithSize(fixed + std::string(1, '\x0f') + be32(pairs) + mapPairs)},
    };
    // The style is a global flag of the test program, so it is saved here and put back after the
    // loop.
    const std::string style = testing::FLAGS_gtest_death_test_style;
    // In this style the child starts the test program afresh and runs up to the statement, rather
    // than continuing from a fork of the current process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A frame over the payload limit would be refused for its size, and the memory budget
        // would never be tested.
        ASSERT_LE(c.bytes.size(), std::size_t(RpcFrame::kMaxPayloadBytes));
        if (kRpcPeakMeasured) {
            EXPECT_EXIT(rpcReadMeasuringPeak(c.bytes), ::testing::ExitedWithCode(0), "");
        } else {
            // Where the peak cannot be judged, the refusal is still checked, in this process and
            // without a child.
            RpcFrame read;
            EXPECT_EQ(rpcDecode(c.bytes, read).result, Velmar::FrameReadBroken);
        }
    }
    testing::FLAGS_gtest_death_test_style = style;
}
