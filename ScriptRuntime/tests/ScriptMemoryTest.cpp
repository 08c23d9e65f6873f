/*
 * Tests the script memory that mem_alloc, mem_realloc and mem_free work on, together with the
 * runtime texts made by ScriptMemory::allocateText. The fixture fetches the entries from an
 * EntryTable, and each test acts through them or through ScriptMemory, then reads size and
 * capacity back with blockSize. The block registry is reached through static calls and so outlives
 * a single test. Tests that count blocks or expect a particular room therefore call
 * releaseScriptBlocks first.
 */
#include "EntryTable.h"

#include "entries/ScriptMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using MemAlloc = std::uint8_t*(std::int32_t);
using MemRealloc = void(std::uint8_t*, std::int32_t);

// Gives the text of the runtime_error thrown by the call, or an empty string if it returns
// normally. A comparison with the expected message thus fails both for a missing error and for a
// wrong one; an exception of another type passes through to the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

// Checks the half-open range from..to, so allZero(p, 10, 500) reads bytes 10 to 499.
bool allZero(const std::uint8_t* p, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

// An unknown block is reported by EXPECT and the test goes on, because ASSERT cannot be used in a
// function that returns a value.
std::size_t sizeOf(const void* block)
{
    std::size_t size = 0, capacity = 0;
    EXPECT_TRUE(ScriptMemory::blockSize(block, size, capacity));
    return size;
}

class ScriptMemoryTest : public ::testing::Test
{
protected:
    // The mode is shared state. Resetting it here also covers a test left early by an ASSERT, so
    // that blocks of the next test are not taken for initializer blocks.
    void TearDown() override { ScriptMemory::setExternInitializerMode(false); }

    // Must stay ahead of the three pointers: members are initialised in the order of declaration,
    // and the pointers are fetched from the table.
    EntryTable table;
    MemAlloc* memAlloc = table.get<MemAlloc>("mem_alloc");
    MemRealloc* memRealloc = table.get<MemRealloc>("mem_realloc");
    void (*memFree)(std::uint8_t*) = table.get<void(std::uint8_t*)>("mem_free");
};

TEST_F(ScriptMemoryTest, EmptyBlocksAreDistinctAndRoomy)
{
    std::uint8_t* a = memAlloc(0);
    std::uint8_t* b = memAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Starts at 1 so that the expected 0 can only come from blockSize.
    std::size_t size = 1, capacity = 0;
    ASSERT_TRUE(ScriptMemory::blockSize(a, size, capacity));
    EXPECT_EQ(size, 0u);
    EXPECT_GE(capacity, 1000u);
}

TEST_F(ScriptMemoryTest, NewBlockIsZero)
{
    // A reused slot must not show what the previous run wrote.
    std::uint8_t* first = memAlloc(10);
    std::memset(first, 0x5a, 10);
    ScriptMemory::releaseScriptBlocks();
    std::uint8_t* p = memAlloc(10);
    EXPECT_EQ(sizeOf(p), 10u);
    EXPECT_TRUE(allZero(p, 0, 10));
}

TEST_F(ScriptMemoryTest, ResizeKeepsAddressAndZeroesGrowth)
{
    std::uint8_t* p = memAlloc(10);
    std::memset(p, 0x11, 10);
    // mem_realloc returns nothing, so the caller goes on using p and growth has to happen in
    // place. Bytes 0 to 9 keep 0x11, bytes 10 to 499 must read zero.
    memRealloc(p, 500);
    EXPECT_EQ(sizeOf(p), 500u);
    EXPECT_TRUE(allZero(p, 10, 500));
    EXPECT_EQ(p[9], 0x11);

    // Bytes written past a shrunk size read zero once it grows again.
    std::memset(p, 0x22, 500);
    memRealloc(p, 4);
    EXPECT_EQ(sizeOf(p), 4u);
    memRealloc(p, 500);
    EXPECT_EQ(p[3], 0x22);
    EXPECT_TRUE(allZero(p, 4, 500));
}

TEST_F(ScriptMemoryTest, GrowsInPlaceToOneMebibyteAndNoFurther)
{
    std::uint8_t* p = memAlloc(16);
    memRealloc(p, std::int32_t(ScriptMemory::MinimumCapacity));
    EXPECT_EQ(sizeOf(p), ScriptMemory::MinimumCapacity);
    // Marks the last byte in use, to show below that a refused resize changes neither the size nor
    // the content.
    p[ScriptMemory::MinimumCapacity - 1] = 7;
    std::size_t size = 0, capacity = 0;
    ASSERT_TRUE(ScriptMemory::blockSize(p, size, capacity));
    // One byte more than the reported capacity is the smallest size that has to be refused.
    EXPECT_EQ(errorOf([&] { memRealloc(p, std::int32_t(capacity + 1)); }), "Error in realloc");
    EXPECT_EQ(sizeOf(p), ScriptMemory::MinimumCapacity);
    EXPECT_EQ(p[ScriptMemory::MinimumCapacity - 1], 7);
}

TEST_F(ScriptMemoryTest, LargeBlockHasRoomBeyondItsSize)
{
    const std::int32_t big = std::int32_t(3 * ScriptMemory::MinimumCapacity);
    std::uint8_t* p = memAlloc(big);
    EXPECT_TRUE(allZero(p, 0, std::size_t(big)));
    // Succeeds only if the block was given more room than the size asked for, as it cannot move.
    memRealloc(p, big + 1000);
    EXPECT_EQ(sizeOf(p), std::size_t(big) + 1000);
}

TEST_F(ScriptMemoryTest, ForeignAddressesAreRefused)
{
    void* heap = std::malloc(16);
    std::uint8_t* block = memAlloc(16);
    std::uint8_t local[16] = {};
    struct Case
    {
        const char* what;
        std::uint8_t* address;
    } cases[] = {
        {"malloc", static_cast<std::uint8_t*>(heap)},
        {"inside a block", block + 1},
        {"stack", local},
        {"null", nullptr},
    };
    // Only the start address of a live block is accepted, so block + 1 fails as well. Null is an
    // error too, unlike in C's realloc, where it means a new allocation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] { memRealloc(c.address, 8); }), "Error in realloc");
    }
    std::free(heap);
}

TEST_F(ScriptMemoryTest, InitializerBlocksOutliveTheRun)
{
    std::uint8_t* script = memAlloc(8);
    ScriptMemory::setExternInitializerMode(true);
    std::uint8_t* kept = memAlloc(8);
    ScriptMemory::setExternInitializerMode(false);
    kept[0] = 42;
    // Taken before the release and compared after it, so the test does not depend on how many
    // initializer blocks exist already.
    const std::size_t keptCount = ScriptMemory::initializerBlockCount();

    ScriptMemory::releaseScriptBlocks();
    EXPECT_EQ(ScriptMemory::scriptBlockCount(), 0u);
    EXPECT_EQ(ScriptMemory::initializerBlockCount(), keptCount);
    EXPECT_EQ(kept[0], 42);
    memRealloc(kept, 100);
    EXPECT_EQ(sizeOf(kept), 100u);
    // The release has removed this block, so its old address is refused like a foreign one.
    EXPECT_EQ(errorOf([&] { memRealloc(script, 100); }), "Error in realloc");
}

TEST_F(ScriptMemoryTest, RuntimeTextsTakeTheirExactSize)
{
    // A fresh run: no room an earlier test gave back serves the text.
    ScriptMemory::releaseScriptBlocks();
    char* text = ScriptMemory::allocateText("abc");
    EXPECT_STREQ(text, "abc");
    std::size_t size = 0, capacity = 0;
    ASSERT_TRUE(ScriptMemory::blockSize(text, size, capacity));
    // Three characters and the zero make 4 bytes, and the capacity is the same, without the spare
    // room that mem_alloc gives.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(capacity, 4u);

    auto* bytes = reinterpret_cast<std::uint8_t*>(text);
    memRealloc(bytes, 1);
    memRealloc(bytes, 4);
    // Shrinking to 1 and growing back to 4 keeps the 'a' and clears bytes 1 to 3. memcmp looks at
    // all four, where a string comparison would stop at the first zero.
    EXPECT_EQ(std::memcmp(text, "a\0\0\0", 4), 0);
    EXPECT_EQ(errorOf([&] { memRealloc(bytes, 5); }), "Error in realloc");

    // A null text gives an empty one even with a length of 5; otherwise the length cuts the text,
    // here to its first 3 characters.
    EXPECT_STREQ(ScriptMemory::allocateText(nullptr, 5), "");
    EXPECT_STREQ(ScriptMemory::allocateText("abcdef", 3), "abc");
}

// A text given back serves the next text that fits its room; anything else is left alone.
TEST_F(ScriptMemoryTest, TextsGivenBackAreReused)
{
    ASSERT_NE(memFree, nullptr);
    ScriptMemory::releaseScriptBlocks();
    char* first = ScriptMemory::allocateText("0123456789012345678901234567890"); // 32 bytes with its zero
    char* second = ScriptMemory::allocateText("abc");
    const std::size_t blocks = ScriptMemory::scriptBlockCount();
    memFree(reinterpret_cast<std::uint8_t*>(first));
    EXPECT_EQ(ScriptMemory::scriptBlockCount(), blocks - 1);
    std::size_t size = 0, capacity = 0;
    EXPECT_FALSE(ScriptMemory::blockSize(first, size, capacity)) << "no longer a block";
    memFree(reinterpret_cast<std::uint8_t*>(first)); // twice: nothing happens
    EXPECT_EQ(ScriptMemory::scriptBlockCount(), blocks - 1);

    // Too big for the room: a new place. Fits: the same room, the text as given.
    char* bigger = ScriptMemory::allocateText(std::string(40, 'x').c_str());
    // 40 characters and the zero need 41 bytes, more than the 32 given back.
    EXPECT_NE(bigger, first);
    char* fits = ScriptMemory::allocateText("short text");
    EXPECT_EQ(fits, first);
    EXPECT_STREQ(fits, "short text");
    ASSERT_TRUE(ScriptMemory::blockSize(fits, size, capacity));
    // Ten characters and the zero. The capacity may be anything from these 11 bytes up to the 32
    // of the old room.
    EXPECT_EQ(size, 11u);
    EXPECT_GE(capacity, 11u);
    EXPECT_LE(capacity, 32u);
    EXPECT_STREQ(second, "abc");

    // Blocks of mem_alloc, literals and null are not texts of the runtime.
    void* block = memAlloc(10);
    static char literal[] = "literal";
    const std::size_t before = ScriptMemory::scriptBlockCount();
    for (void* other : {block, static_cast<void*>(literal), static_cast<void*>(nullptr),
                        static_cast<void*>(second + 16)})
        memFree(static_cast<std::uint8_t*>(other));
    EXPECT_EQ(ScriptMemory::scriptBlockCount(), before);
    EXPECT_TRUE(ScriptMemory::blockSize(block, size, capacity));

    // A new run starts with no rooms given back.
    memFree(reinterpret_cast<std::uint8_t*>(fits));
    // Releases while the room of fits is waiting for reuse; afterwards the count must start from
    // zero and the next text be the only block.
    ScriptMemory::releaseScriptBlocks();
    EXPECT_EQ(ScriptMemory::scriptBlockCount(), 0u);
    EXPECT_STREQ(ScriptMemory::allocateText("after"), "after");
    EXPECT_EQ(ScriptMemory::scriptBlockCount(), 1u);
}

} // namespace
