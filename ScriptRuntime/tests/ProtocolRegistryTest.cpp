/*
 * Tests the registry reader on two levels. The first tests build segments in memory with segment()
 * and parse them through the local lookup(), so layout rules can be checked byte by byte. The last
 * one goes through a real shared memory object, which TestRegistry names through an environment
 * variable and fills under a file lock.
 */
#include "ProtocolTestSupport.h"

#include "io/ProtocolRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Header = 48, Name = 256, Ior = 2048, Slot = Name + Ior;

// A segment of whole entries, laid out independently of the reader.
std::vector<unsigned char> segment(const std::vector<std::pair<std::string, std::string>>& entries,
                                   std::size_t slotCount = 60)
{
    // Zero fill ends short texts and leaves unused slots with an empty IOR, which is where a scan
    // stops.
    std::vector<unsigned char> bytes(Header + slotCount * Slot, 0);
    std::memset(bytes.data(), 0x7f, Header); // the header is not read
    for (std::size_t i = 0; i < entries.size(); ++i) {
        unsigned char* at = bytes.data() + Header + i * Slot;
        // No terminator is copied, so a 256-character name fills its field to the last byte.
        std::memcpy(at, entries[i].first.data(), std::min(entries[i].first.size(), Name));
        std::memcpy(at + Name, entries[i].second.data(), std::min(entries[i].second.size(), Ior));
    }
    return bytes;
}

std::string lookup(const std::vector<unsigned char>& bytes, const std::string& name)
{
    return ProtocolRegistry::lookup(bytes.data(), bytes.size(), name);
}

TEST(ProtocolRegistry, SlotsAreReadInOrderUpToTheFirstEmptyIor)
{
    // The first "A" wins over the later duplicate, names match by case, and the empty IOR of "C"
    // hides "D" behind it.
    const auto bytes = segment({{"A", "IOR:a"}, {"B", "IOR:b"}, {"A", "IOR:second"}, {"C", ""}, {"D", "IOR:d"}});
    EXPECT_EQ(lookup(bytes, "A"), "IOR:a");
    EXPECT_EQ(lookup(bytes, "B"), "IOR:b");
    EXPECT_EQ(lookup(bytes, "b"), "");
    EXPECT_EQ(lookup(bytes, "C"), "");
    EXPECT_EQ(lookup(bytes, "D"), "");
}

TEST(ProtocolRegistry, TextsEndAtTheirFieldsAndReadsAtTheSegment)
{
    const std::string longName(Name, 'n');
    // 4 + 2044 characters fill the 2048-byte field exactly.
    const std::string longIor = "IOR:" + std::string(Ior - 4, 'f');
    auto bytes = segment({{longName, longIor}, {"Next", "IOR:next"}});
    // Unterminated fields give their whole width, never the next field.
    EXPECT_EQ(lookup(bytes, longName), longIor);
    EXPECT_EQ(lookup(bytes, "Next"), "IOR:next");

    // 60 entries at most, even in a larger segment.
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 61; ++i)
        many.emplace_back("P" + std::to_string(i), "IOR:" + std::to_string(i));
    const auto big = segment(many, 61);
    // Index 59 is the last one read; "P60" lies whole inside the segment and is still ignored.
    EXPECT_EQ(lookup(big, "P59"), "IOR:59");
    EXPECT_EQ(lookup(big, "P60"), "");

    // Only whole entries inside the segment count.
    auto cut = segment({{"A", "IOR:a"}, {"B", "IOR:b"}}, 2);
    // 48 + 2304 + 2303 = 4655 bytes, one short of the end of the second slot.
    cut.resize(Header + Slot + Slot - 1);
    EXPECT_EQ(lookup(cut, "A"), "IOR:a");
    EXPECT_EQ(lookup(cut, "B"), "");
    cut.resize(Header - 1);
    EXPECT_EQ(lookup(cut, "A"), "");
    EXPECT_EQ(ProtocolRegistry::lookup(nullptr, 0, "A"), "");
}

TEST(ProtocolRegistry, TheSharedObjectIsReadUnderItsLock)
{
    TestRegistry registry;
    EXPECT_EQ(ProtocolRegistry::objectName(), registry.name);
    EXPECT_EQ(ProtocolRegistry::find("X"), ""); // no object yet
    ASSERT_TRUE(registry.write(0, "X", "IOR:x"));
    ASSERT_TRUE(registry.write(1, "Y", "corbaloc::127.0.0.1:1/Y"));
    EXPECT_EQ(ProtocolRegistry::find("Y"), "corbaloc::127.0.0.1:1/Y");

    // A writer holding the lock keeps readers out until it is done.
    const std::string path = "/dev/shm" + registry.name;
    // A flock belongs to the open file description, so a lock on this separate descriptor also
    // holds off a reader thread of the same process.
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::string seen;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        seen = ProtocolRegistry::find("X");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    // The whole slot is replaced, so nothing of the old texts stays behind the shorter new ones.
    std::vector<char> slot(Slot, 0);
    std::memcpy(slot.data(), "X", 1);
    std::memcpy(slot.data() + Name, "IOR:new", 7);
    ASSERT_EQ(::pwrite(fd, slot.data(), slot.size(), Header), ssize_t(slot.size()));
    ::flock(fd, LOCK_UN);
    // The join orders the plain string seen before it is read here.
    reader.join();
    ::close(fd);
    EXPECT_EQ(seen, "IOR:new");

    ::unsetenv("VELMAR_SCRIPT_PROTOCOL_REGISTRY");
    // Without the variable the default name applies; it is set again for the rest of the
    // registry's life.
    EXPECT_EQ(ProtocolRegistry::objectName(), "/VelmarProtocolRegistry");
    ::setenv("VELMAR_SCRIPT_PROTOCOL_REGISTRY", registry.name.c_str(), 1);
}

} // namespace
