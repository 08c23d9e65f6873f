/*
 * Follows a block of memory from allocation as writable pages, through the switch to read and
 * execute, to its release. Page permissions are read back through ProcMaps, so the block's own
 * answers are checked against the mapping. The order matters: the code bytes are copied in while
 * the block is writable, and only then is it made executable and called.
 */
#include "platform/ExecutableMemory.h"

#include "ProcMaps.h"
#include "platform/PageSize.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// mov eax, 42 ; ret
const unsigned char kReturn42[] = {0xb8, 0x2a, 0x00, 0x00, 0x00, 0xc3};

TEST(ExecutableMemoryTest, MapsWritableThenRunsReadExecute)
{
    ExecutableMemory block;
    ASSERT_TRUE(block.allocate(sizeof kReturn42));
    EXPECT_EQ(block.size(), sizeof kReturn42);
    EXPECT_EQ(block.mappedSize(), static_cast<std::size_t>(pageSize()));
    EXPECT_EQ(ProcMaps::permissionsAt(block.data()), "rw-p");
    std::memcpy(block.data(), kReturn42, sizeof kReturn42);

    ASSERT_TRUE(block.makeExecutable());
    EXPECT_TRUE(block.isExecutable());
    EXPECT_EQ(ProcMaps::permissionsAt(block.data()), "r-xp");
    EXPECT_FALSE(ProcMaps::anyWritableExecutable());
    auto fn = reinterpret_cast<int (*)()>(block.data());
    EXPECT_EQ(fn(), 42);

    ASSERT_TRUE(block.makeWritable());
    EXPECT_EQ(ProcMaps::permissionsAt(block.data()), "rw-p");
}

TEST(ExecutableMemoryTest, WriteAfterSwitchFaults)
{
    // The block is created inside the death statement, so the mapping and the fault both belong to
    // the child process.
    EXPECT_DEATH(
        {
            ExecutableMemory block;
            block.allocate(16);
            block.makeExecutable();
            block.data()[0] = 0x90;
        },
        "");
}

TEST(ExecutableMemoryTest, ReleaseUnmapsAndMoveTransfersOwnership)
{
    ExecutableMemory block;
    ASSERT_TRUE(block.allocate(3 * pageSize() + 1));
    EXPECT_EQ(block.mappedSize(), static_cast<std::size_t>(4 * pageSize()));
    std::uint8_t* start = block.data();
    // contains() covers the requested 3 * pageSize() + 1 bytes and not the four mapped pages, so
    // offset 3 * pageSize() is the last one inside.
    EXPECT_TRUE(block.contains(reinterpret_cast<std::uintptr_t>(start + 3 * pageSize())));
    EXPECT_FALSE(block.contains(reinterpret_cast<std::uintptr_t>(start + 3 * pageSize() + 1)));

    ExecutableMemory moved(std::move(block));
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(moved.data(), start);
    EXPECT_FALSE(ProcMaps::permissionsAt(start).empty());

    moved.release();
    EXPECT_EQ(moved.data(), nullptr);
    EXPECT_TRUE(ProcMaps::permissionsAt(start).empty());
    EXPECT_FALSE(moved.makeExecutable());
}

TEST(ExecutableMemoryTest, EmptyAndHugeSizes)
{
    ExecutableMemory block;
    ASSERT_TRUE(block.allocate(0));
    EXPECT_EQ(block.mappedSize(), static_cast<std::size_t>(pageSize()));
    // Rounding this size up to whole pages would overflow. The failed call also leaves the block
    // without the page it held before.
    EXPECT_FALSE(block.allocate(SIZE_MAX - 1));
    EXPECT_EQ(block.data(), nullptr);
}

} // namespace
