/*
 * Tests reading and writing numbers, strings and length-prefixed runs through a binary stream on
 * top of a memory stream. The memory stream holds the bytes, the two positions and the overflow
 * flags; the binary stream arranges bytes by its order value. Tests look at the raw bytes as well
 * as the values read back, and many of them probe short data, shrinking and growing, and fixed
 * ranges.
 */
#include "BinaryStream.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes the stream's own range, not its vector, which may be longer after shrinking. Unsigned
// bytes match the expected lists without sign trouble.
std::vector<unsigned char> bytesOf(const MemoryStream& s)
{
    return std::vector<unsigned char>(s.begin, s.end);
}

struct OrderCase {
    int order;
    std::vector<unsigned char> int32Bytes;
    std::vector<unsigned char> int16Bytes;
    std::vector<unsigned char> doubleBytes;
};

// Runs the same writes once for each byte order listed below.
class ByteOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ByteOrderTest, WritesAndReadsBack)
{
    const OrderCase& c = GetParam();
    std::vector<char> storage;
    MemoryStream memory(&storage);
    BinaryStream stream(&memory, c.order);
    stream.writeInt32(0x01020304);
    EXPECT_EQ(bytesOf(memory), c.int32Bytes);

    // Drops the bytes and rewinds both positions, so the next write starts at the first byte
    // again.
    memory.setSize(0);
    stream.writeInt16(short(0x0102));
    EXPECT_EQ(bytesOf(memory), c.int16Bytes);

    memory.setSize(0);
    double d;
    const unsigned long long pattern = 0x0102030405060708ULL;
    // Copying the bits gives a double with eight different bytes, so any misplaced byte shows.
    std::memcpy(&d, &pattern, 8);
    stream.writeDouble(d);
    EXPECT_EQ(bytesOf(memory), c.doubleBytes);

    memory.setSize(0);
    // The mixed widths put the double at offset 6, so values need not lie on a multiple of their
    // size. They must be read in the order they were written.
    stream.writeInt32(0x01020304).writeInt16(short(0x0102)).writeDouble(d).writeUInt32(0xFFFFFFFEu);
    int i32 = 0;
    unsigned u32 = 0;
    stream.readInt32(i32);
    EXPECT_EQ(i32, 0x01020304);
    EXPECT_EQ(stream.readInt16(), 0x0102);
    double back = stream.readDouble();
    // Compares the bits, since equality of doubles would be a weaker check.
    EXPECT_EQ(std::memcmp(&back, &d, 8), 0);
    stream.readUInt32(u32);
    EXPECT_EQ(u32, 0xFFFFFFFEu);
    EXPECT_FALSE(memory.readOverflow);
}

// On a little-endian machine the expected byte i is byte i XOR order of the value in memory, with
// the order cut to the width less one. Order 3 reverses a 4-byte number fully, but a double only
// within each half: 5 6 7 8 1 2 3 4.
INSTANTIATE_TEST_SUITE_P(
    Orders, ByteOrderTest,
    ::testing::Values(OrderCase{7, {1, 2, 3, 4}, {1, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},
                      OrderCase{0, {4, 3, 2, 1}, {2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
                      OrderCase{1, {3, 4, 1, 2}, {1, 2}, {7, 8, 5, 6, 3, 4, 1, 2}},
                      OrderCase{3, {1, 2, 3, 4}, {1, 2}, {5, 6, 7, 8, 1, 2, 3, 4}}));

TEST(ByteStreamTest, Write64UsesTheEightByteMask)
{
    BinaryStream stream(nullptr, 7);
    const long long v = 0x0102030405060708LL;
    stream.write64(reinterpret_cast<const char*>(&v));
    EXPECT_EQ(bytesOf(*stream.stream), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    long long back = 0;
    stream.read64(reinterpret_cast<char*>(&back));
    EXPECT_EQ(back, v);
}

TEST(ByteStreamTest, ShortReadSetsFlagAndLeavesEverythingAsItWas)
{
    std::vector<char> storage = {1, 2, 3};
    MemoryStream memory(&storage);
    BinaryStream stream(&memory, 7);
    int value = 77;
    stream.readInt32(value);
    EXPECT_TRUE(memory.readOverflow);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(memory.readPos, memory.begin);
    // A failed read that returns its value gives zero, whereas the one with an output argument
    // left 77 in place.
    EXPECT_EQ(stream.readDouble(), 0.0);
    // The three bytes are still there for narrower reads.
    EXPECT_EQ(stream.readInt16(), 0x0102);
}

TEST(ByteStreamTest, SetSizeZeroRewindsAndClearsFlags)
{
    std::vector<char> storage = {1, 2, 3, 4, 5, 6};
    MemoryStream memory(&storage);
    BinaryStream stream(&memory, 7);
    int v = 0;
    // Six bytes hold one 4-byte number; the second read finds two bytes left and sets the flag.
    stream.readInt32(v).readInt32(v);
    ASSERT_TRUE(memory.readOverflow);
    // Moved to the end so that the rewind of the write position can be seen.
    memory.writePos = memory.end;
    EXPECT_TRUE(memory.setSize(0));
    EXPECT_EQ(memory.size(), 0);
    EXPECT_EQ(memory.readPos, memory.begin);
    EXPECT_EQ(memory.writePos, memory.begin);
    EXPECT_FALSE(memory.readOverflow);
    EXPECT_FALSE(memory.writeOverflow);
    EXPECT_EQ(storage.size(), 6u); // shrinking keeps the vector
    EXPECT_FALSE(memory.setSize(-1));
}

TEST(ByteStreamTest, SetSizeAtOrBelowReadOffsetMovesReadToStart)
{
    std::vector<char> storage = {1, 2, 3, 4, 5, 6};
    MemoryStream memory(&storage);
    BinaryStream stream(&memory, 7);
    int v = 0;
    stream.readInt32(v);
    ASSERT_EQ(memory.readOffset(), 4);
    // The read offset is 4: size 5 still leaves a byte behind it, but size 4 does not, and reading
    // starts over.
    memory.setSize(5);
    EXPECT_EQ(memory.readOffset(), 4);
    memory.setSize(4);
    EXPECT_EQ(memory.readOffset(), 0);
}

TEST(ByteStreamTest, GrowingAgainReadsZeroes)
{
    std::vector<char> storage = {1, 2, 3, 4};
    MemoryStream memory(&storage);
    memory.setSize(1);
    // Bytes dropped by shrinking do not come back: 2, 3 and 4 read as zeros after the size returns
    // to 4.
    memory.setSize(4);
    EXPECT_EQ(bytesOf(memory), (std::vector<unsigned char>{1, 0, 0, 0}));
}

// The single byte gives the stream an address to point to, while its size stays 0.
TEST(ByteStreamTest, EmptyVectorBecomesOneZeroByteWithNoData)
{
    std::vector<char> storage;
    MemoryStream memory(&storage);
    EXPECT_EQ(storage.size(), 1u);
    EXPECT_EQ(storage[0], 0);
    EXPECT_EQ(memory.size(), 0);
    EXPECT_NE(memory.begin, nullptr);
}

TEST(ByteStreamTest, OwnedStreamGrowsAndKeepsEverythingWritten)
{
    // Without a memory stream given, the binary stream makes its own, which grows as needed: 10000
    // numbers of 4 bytes make 40000.
    BinaryStream stream(nullptr, 7);
    for (int i = 0; i < 10000; ++i)
        stream.writeInt32(i);
    EXPECT_EQ(stream.stream->size(), 40000);
    for (int i = 0; i < 10000; ++i) {
        int v = -1;
        stream.readInt32(v);
        ASSERT_EQ(v, i);
    }
    EXPECT_FALSE(stream.readOverflow());
}

TEST(ByteStreamTest, FixedRangeIgnoresWritesBeyondItsEnd)
{
    char data[6] = {0, 0, 0, 0, 9, 9};
    MemoryStream memory(data, data + 4);
    BinaryStream stream(&memory, 7);
    stream.writeInt32(0x01020304);
    // The range is already full, so this write is dropped and the write flag stays clear; callers
    // cannot learn of the loss from it.
    stream.writeInt32(0x05060708);
    EXPECT_EQ(memory.size(), 4);
    EXPECT_EQ(data[3], 4);
    EXPECT_EQ(data[4], 9); // nothing written past the range
    EXPECT_FALSE(memory.writeOverflow);
}

TEST(ByteStreamTest, FixedRangeWithoutEndStopsAtZero)
{
    // With no end given the length is found from the first zero byte, so "def" is left out.
    char data[] = "abc\0def";
    MemoryStream memory(data, nullptr);
    EXPECT_EQ(memory.size(), 3);
}

TEST(ByteStreamTest, StringFrameForm)
{
    BinaryStream stream(nullptr, 7);
    EXPECT_TRUE(stream.writeString("abc"));
    // The length of 4 counts the closing zero along with the three letters.
    EXPECT_EQ(bytesOf(*stream.stream), (std::vector<unsigned char>{0, 0, 0, 4, 'a', 'b', 'c', 0}));
    std::string s = "old";
    EXPECT_TRUE(stream.readString(s));
    EXPECT_EQ(s, "abc");
}

TEST(ByteStreamTest, ReadStringFailures)
{
    struct Case {
        const char* name;
        std::vector<char> bytes;
    };
    // Each length is either zero, larger than the data left or itself cut short. A failed read
    // keeps the caller's string.
    const std::vector<Case> cases = {
        {"zero length", {0, 0, 0, 0}},
        {"length beyond data", {0, 0, 0, 9, 'a', 0}},
        {"huge length", {char(0x7F), char(0xFF), char(0xFF), char(0xFF), 'a', 0}},
        {"largest length", {char(0xFF), char(0xFF), char(0xFF), char(0xFF), 'a', 0}},
        {"short length", {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<char> storage = c.bytes;
        MemoryStream memory(&storage);
        BinaryStream stream(&memory, 7);
        std::string s = "keep";
        EXPECT_FALSE(stream.readString(s)) << c.name;
        EXPECT_EQ(s, "keep") << c.name;
    }
}

TEST(ByteStreamTest, ReadViewChecksLengthAgainstRemainingData)
{
    // A length that would carry a pointer far past the end must fail
    // without moving the read position.
    std::vector<char> storage = {char(0xFF), char(0xFF), char(0xFF), char(0xF0), 'x'};
    MemoryStream memory(&storage);
    BinaryStream stream(&memory, 7);
    // Starts as a non-null pointer so that the reset on failure is visible.
    char* data = reinterpret_cast<char*>(1);
    int length = 0;
    EXPECT_FALSE(stream.readView(data, length, 4));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(memory.readOverflow);
    // The four length bytes have been consumed; the run after them has not.
    EXPECT_EQ(memory.readOffset(), 4);

    std::vector<char> shortRun = {3, 'a', 'b', 'c', 'd'};
    MemoryStream memory2(&shortRun);
    BinaryStream stream2(&memory2, 7);
    // The last argument is the width of the length field, here one byte. Of five bytes, one length
    // and three data bytes are taken, so one is left.
    EXPECT_TRUE(stream2.readView(data, length, 1));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(data, 3), "abc");
    EXPECT_EQ(memory2.bytesLeft(), 1);
}

TEST(ByteStreamTest, ReadViewShortLengthByteGivesZero)
{
    std::vector<char> storage;
    MemoryStream memory(&storage);
    BinaryStream stream(&memory, 7);
    char* data = nullptr;
    // Starts at 5 to show that a missing length byte sets the length to 0.
    int length = 5;
    EXPECT_FALSE(stream.readView(data, length, 1));
    EXPECT_EQ(length, 0);
}

} // namespace
