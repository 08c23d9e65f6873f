/*
 * Tests the memory side of VidavEzu: raw blocks with a guard page behind them, the layout
 * PrepareMemory gives to root variables and identifier paths, and the optional hooks. The layout
 * tests first fill rootVars with types and objectsByIdent with paths, then call PrepareMemory,
 * which makes the blocks in externVariables and writes an address, leaves and a leaf-name index
 * into the entry of a path. Addresses can therefore be compared with block addresses only after
 * that call. A failure shows as a false result and as a missing end line on stdout.
 */
#include "VidavEzu.h"

#include "LogContext.h"
#include "ProcMaps.h"
#include "TypeBuilders.h"
#include "platform/PageSize.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <csignal>
#include <cstring>
#include <mutex>

namespace {

using namespace TypeBuilders;

// Collects log lines for a test to search. Both methods take the mutex, so a line written from
// another thread cannot grow the vector while has() walks it. The search is for a substring, so
// text around the expected words does not matter.
class LinePlugin : public LogContext::LoggerPlugin
{
public:
    void write(const std::string& line, int, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    bool has(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(VidavEzuDataSegment, BlocksAreWholePagesWithAGuardPage)
{
    // The rule pinned here is (size / page + 1) * page. With 4096-byte pages, 4095 gives 4096,
    // 4096 gives 8192 and 8197 gives 12288. An exact multiple thus gains a whole extra page, and
    // size 0 still gets one.
    const std::uint64_t page = std::uint64_t(pageSize());
    const struct {
        std::uint32_t size;
        std::uint64_t aligned;
    } cases[] = {{0, page}, {1, page}, {std::uint32_t(page - 1), page}, {std::uint32_t(page), 2 * page},
                 {std::uint32_t(2 * page), 3 * page}, {std::uint32_t(2 * page + 5), 3 * page}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        LogContext log(nullptr, "datasegment");
        log.threshold = 7;
        auto plugin = boost::shared_ptr<LinePlugin>(new LinePlugin);
        log.setPlugin(plugin);
        // Declared outside the inner scope so that the address can still be looked up in the
        // process map once its owner is gone.
        char* block = nullptr;
        {
            VidavEzu vz;
            vz.logTarget = &log;
            block = static_cast<char*>(vz.AllocateDataSegment(c.size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(ProcMaps::permissionsAt(block), "rw-p");
            EXPECT_EQ(ProcMaps::permissionsAt(block + c.aligned - 1), "rw-p");
            // The guard begins at the aligned size, not at the requested one. For size 1 the bytes
            // up to page - 1 are writable as well, so an overrun that stays inside the last page
            // does not fault.
            EXPECT_EQ(ProcMaps::permissionsAt(block + c.aligned), "---p");
            // A step of 511 samples each page at several offsets, 0, 511 and so on up to 4088 in a
            // first page of 4096 bytes. ASSERT stops at the first nonzero byte instead of
            // reporting each one.
            for (std::uint64_t i = 0; i < c.aligned; i += 511)
                ASSERT_EQ(block[i], 0) << i;
            // The ost figure is what remains after the last full page: 2 * 4096 + 5 gives 5, an
            // exact multiple gives 0.
            EXPECT_TRUE(plugin->has("!!! AllocateDataSegment Size=" + std::to_string(c.size) +
                                    " page_size=" + std::to_string(page) + " ost=" +
                                    std::to_string(c.size % page)));
            EXPECT_TRUE(plugin->has("!!! AllocateDataSegment align_size=" + std::to_string(c.aligned)));
        }
        // Released with the object that made it.
        EXPECT_EQ(ProcMaps::permissionsAt(block), "");
    }
}

TEST(VidavEzuDataSegment, StoreIntoTheGuardPageFaults)
{
    VidavEzu vz;
    const std::uint64_t page = std::uint64_t(pageSize());
    // 100 bytes round up to one page, so block[page - 1] is the last writable byte and block[page]
    // the first guarded one. The volatile type keeps the compiler from dropping stores that
    // nothing reads back.
    auto* block = static_cast<volatile char*>(vz.AllocateDataSegment(100));
    ASSERT_NE(block, nullptr);
    block[page - 1] = 1;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer takes the signal, reports it and exits.
    EXPECT_EXIT(block[page] = 1, ::testing::ExitedWithCode(1), "SEGV on unknown address");
#elif defined(__SANITIZE_THREAD__)
    // ThreadSanitizer also handles the signal itself, but exits with its own default code, 66.
    EXPECT_EXIT(block[page] = 1, ::testing::ExitedWithCode(66), "SEGV on unknown address");
#else
    // EXPECT_EXIT runs the store in a child process, so the fault ends the child while the test
    // goes on to check how it died.
    EXPECT_EXIT(block[page] = 1, ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

TEST(VidavEzuDataSegment, CopyKeepsTheBytes)
{
    VidavEzu vz;
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255};
    auto* block = static_cast<std::uint8_t*>(vz.copyToDataSegment(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, bytes.data(), bytes.size()), 0);
    // The byte behind the five copied ones is zero because the rest of the page stays zero-filled.
    EXPECT_EQ(block[5], 0);
    EXPECT_NE(vz.copyToDataSegment({}), nullptr);
}

TEST(VidavEzuDataSegment, DestructionClearsTheCurrentPointer)
{
    VidavEzu other;
    {
        // The destructor resets currentVidavEzu only if it points at the dying object. The second
        // block is the counter-case: destroying an unrelated object must leave a pointer to a
        // living one alone.
        VidavEzu vz;
        currentVidavEzu = &vz;
    }
    EXPECT_EQ(currentVidavEzu, nullptr);
    currentVidavEzu = &other;
    {
        VidavEzu vz;
    }
    EXPECT_EQ(currentVidavEzu, &other);
    // The pointer is shared by the whole process, so it is set back to null for the tests that
    // follow.
    currentVidavEzu = nullptr;
}


// Holder { x: ttag_int32 @0 (24); arr: 0..15 of int16 @24; m: Motor @56;
//          far: int32 @76 } (80); root ra: 1..3 of ttag_int16; root one:
//          0..0 of int8; root p: pointer scalar.
class VidavEzuPrepare : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The number before each type is the member's byte offset. After status at 4 there is
        // padding up to datetime at 8, and uid ends at 20 of 24 bytes. In ttag_int16 the shorter
        // value moves status to 2 and the rest stays put.
        tagInt32 = structure("ttag_int32", 24,
                             {{"value", {0, scalar(7, "int32")}},
                              {"status", {4, scalar(0, "bool")}},
                              {"datetime", {8, scalar(10, "uint64")}},
                              {"uid", {16, scalar(7, "int32")}}});
        tagInt16 = structure("ttag_int16", 24,
                             {{"value", {0, scalar(5, "int16")}},
                              {"status", {2, scalar(0, "bool")}},
                              {"datetime", {8, scalar(10, "uint64")}},
                              {"uid", {16, scalar(7, "int32")}}});
        motor = structure("Motor", 16, {{"Power", {0, scalar(2, "float64")}}, {"starts", {8, scalar(7, "int32")}}});
        holder = structure("Holder", 80,
                           {{"x", {0, tagInt32}},
                            {"arr", {24, array(scalar(5, "int16"), 0, 15)}},
                            {"m", {56, motor}},
                            {"far", {76, scalar(7, "int32")}}});
        vz.rootVars["inst"] = holder;
        vz.rootVars["ra"] = array(tagInt16, 1, 3);
        vz.rootVars["one"] = array(scalar(3, "int8"), 0, 0);
        vz.rootVars["p"] = scalar(11, "pointer");
    }

    // The returned entry is the same object that objectsByIdent holds, so the caller sees what
    // PrepareMemory writes into it. Paths are given in lower case, the form in which LoadTypes
    // stores its keys.
    std::shared_ptr<ExternVars> add(const std::string& path)
    {
        auto entry = std::make_shared<ExternVars>();
        vz.objectsByIdent[path] = entry;
        return entry;
    }

    // Meaningful only after PrepareMemory has succeeded.
    std::uintptr_t block(const std::string& root) { return vz.externVariables[root].address; }

    TypePtr tagInt32, tagInt16, motor, holder;
    VidavEzu vz;
};

TEST_F(VidavEzuPrepare, IdentifiersGetAddressesAndLeaves)
{
    auto x = add("inst.x");
    auto arr = add("inst.arr");
    auto element = add("inst.arr[3]");
    auto m = add("inst.m");
    auto ra = add("ra[2]");
    auto one = add("one[0]");
    auto power = add("inst.m.power"); // the member is "Power"
    testing::internal::CaptureStdout();
    ASSERT_TRUE(vz.PrepareMemory());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PrepareMemory()\nPrepareMemory end()\n");

    EXPECT_EQ(vz.externVariables["inst"].size, 80);
    // Three elements, 1..3, of 24 bytes each make 72.
    EXPECT_EQ(vz.externVariables["ra"].size, 72);
    EXPECT_EQ(vz.externVariables["one"].size, 1);
    EXPECT_EQ(vz.externVariables["p"].size, 8);

    // A tag value type: every scalar is a leaf, the empty name leads to value.
    EXPECT_EQ(x->address, block("inst"));
    // Leaves follow member order, value, status, datetime, uid, so leaves[3] is uid at offset 16.
    ASSERT_EQ(x->leaves.size(), 4u);
    EXPECT_EQ(x->index, (std::map<std::string, std::int32_t>{{"", 0}}));
    EXPECT_EQ(x->leaves[3]->address, block("inst") + 16);

    EXPECT_EQ(arr->address, block("inst") + 24);
    ASSERT_EQ(arr->leaves.size(), 16u);
    EXPECT_EQ(arr->index.size(), 16u);
    // Indexes are padded with zeros to the digit count of the high bound: 15 has two digits, so
    // element 0 is named 00.
    EXPECT_EQ(arr->index.at(".[00]"), 0);
    EXPECT_EQ(arr->index.at(".[15]"), 15);
    EXPECT_EQ(arr->leaves[7]->address, block("inst") + 24 + 14);

    // A path ending at an element addresses that element.
    EXPECT_EQ(element->address, block("inst") + 24 + 6);
    EXPECT_TRUE(element->leaves.empty());

    EXPECT_EQ(m->address, block("inst") + 56);
    EXPECT_EQ(m->index, (std::map<std::string, std::int32_t>{{".power", 0}, {".starts", 1}}));
    EXPECT_EQ(m->leaves[1]->address, block("inst") + 64);

    // Element offsets count from the low bound: ra[2] in 1..3 lies at (2 - 1) * 24 = 24.
    EXPECT_EQ(ra->address, block("ra") + 24);
    EXPECT_EQ(ra->index, (std::map<std::string, std::int32_t>{{"", 0}}));
    EXPECT_EQ(one->address, block("one"));
    // Member lookup ignores case. Power is at offset 0 of the Motor at 56, and being a scalar it
    // has no leaves of its own.
    EXPECT_EQ(power->address, block("inst") + 56);
    EXPECT_TRUE(power->leaves.empty());
}

TEST_F(VidavEzuPrepare, LeafNamesOfArrays)
{
    const struct {
        std::int32_t low;
        std::int32_t high;
        std::vector<std::string> names;
    } cases[] = {
        {1, 3, {".[1]", ".[2]", ".[3]"}},
        {0, 0, {".[0]"}},
        {-2, 0, {".[-1]", ".[-2]", ".[0]"}}, // highBound <= 0: width 1
        {8, 10, {".[08]", ".[09]", ".[10]"}},
        {3, 2, {}},
    };
    for (const auto& c : cases) {
        TypeMember member;
        member.type = array(scalar(5, "int16"), c.low, c.high);
        std::map<std::string, std::int32_t> index;
        std::vector<std::shared_ptr<ExternVars>> leaves;
        // A null result means the walk succeeded. The base 1000 is just a number to which offsets
        // are added; no memory has to exist there.
        EXPECT_EQ(vz.prepareLeaves("", index, leaves, 1000, member), nullptr);
        std::vector<std::string> names;
        // The map yields names in text order, while leaves keep element order. For -2..0 the text
        // order is -1, -2, 0, yet leaves[0] is element -2 at address 1000.
        for (const auto& entry : index)
            names.push_back(entry.first);
        EXPECT_EQ(names, c.names) << c.low << ".." << c.high;
        ASSERT_EQ(leaves.size(), c.names.size());
        for (size_t i = 0; i < leaves.size(); ++i)
            EXPECT_EQ(leaves[i]->address, 1000 + 2 * i);
    }
}

TEST_F(VidavEzuPrepare, FailingIdentifiers)
{
    // The member big takes bytes 60 to 67 and fits the 80-byte block, but its own member v lies at
    // 60 + 100 = 160. The member out fails by its own offset, 1000.
    auto big = structure("Big", 8, {{"v", {100, scalar(7, "int32")}}});
    holder->members.push_back({big, 0, "big", 60, 8});
    holder->members.push_back({scalar(7, "int32"), 0, "out", 1000, 4});
    vz.rootVars["neg"] = structure("Neg", -5, {{"v", {0, scalar(7, "int32")}}});
    const char* cases[] = {
        "nope.x",      // no such root
        "ra",          // an array root needs its index
        "inst.arr[16]", // past the bounds
        "inst.arr[-1]",
        "inst.zz",
        "inst.out",    // a member past the block
        "inst.big",    // a leaf past the block
        "inst",        // a structure root alone names nothing
    };
    for (const char* path : cases) {
        // A fresh object per path ties each failure to that path. The root neg has to be removed,
        // since it makes PrepareMemory fail without any identifier.
        VidavEzu fresh;
        fresh.rootVars = vz.rootVars;
        fresh.rootVars.erase("neg");
        fresh.objectsByIdent[path] = std::make_shared<ExternVars>();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(fresh.PrepareMemory()) << path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PrepareMemory()\n") << path;
    }
    // A root whose size is negative gets no block.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(vz.PrepareMemory());
    testing::internal::GetCapturedStdout();
}

TEST_F(VidavEzuPrepare, SelfContainingTypesStop)
{
    auto loop = structure("Loop", 8, {});
    // Without a stop, walking this type would descend forever. The walk is expected to end
    // normally and yield no leaf.
    loop->members.push_back({loop, 0, "next", 0, 8});
    TypeMember member;
    member.type = loop;
    std::map<std::string, std::int32_t> index;
    std::vector<std::shared_ptr<ExternVars>> leaves;
    EXPECT_EQ(vz.prepareLeaves("", index, leaves, 0, member), nullptr);
    EXPECT_TRUE(leaves.empty());
    // The type holds a shared pointer to itself, so it would never be freed unless this cycle is
    // broken by hand.
    loop->members.clear();
}

// Damaged documents whose layout would not end in reasonable time or memory.
TEST_F(VidavEzuPrepare, RunawayLayoutsFail)
{
    // One element more than MaxLeaves, in a block large enough to hold them, so the leaf count is
    // what fails and not the bounds.
    const std::int32_t many = std::int32_t(VidavEzu::MaxLeaves) + 1;
    auto wide = structure("Wide", many, {{"a", {0, array(scalar(3, "int8"), 0, many - 1)}}});
    // Each level holds the next twice: 2^40 paths with no leaf at the end.
    auto level = structure("A40", 0, {});
    // Both members share one next level, so about forty small types describe all those paths. A
    // limit on leaves alone would not end this walk.
    for (int i = 39; i >= 0; --i)
        level = structure("A" + std::to_string(i), 0, {{"x", {0, level}}, {"y", {0, level}}});
    auto deep = structure("Deep", 8, {{"d", {0, level}}});
    // Over two thousand million elements of size 0: they take no bytes and give no leaves, so
    // neither bounds nor leaf count can stop the loop over them.
    auto empties = structure("Empties", 8, {{"e", {0, array(structure("E", 0, {}), 0, 0x7FFFFFF0)}}});
    const struct {
        const char* root;
        TypePtr type;
        const char* path;
    } cases[] = {{"w", wide, "w.a"}, {"d", deep, "d.d"}, {"e", empties, "e.e"}};
    for (const auto& c : cases) {
        VidavEzu fresh;
        fresh.rootVars[c.root] = c.type;
        fresh.objectsByIdent[c.path] = std::make_shared<ExternVars>();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(fresh.PrepareMemory()) << c.path;
        // Fetching the text also ends the capture. GoogleTest allows only one stdout capture at a
        // time, so the next round depends on this call.
        testing::internal::GetCapturedStdout();
    }
}

TEST(VidavEzuHooks, InvokersForwardOrAnswerNothing)
{
    VidavEzu vz;
    ExternVars package;
    // With no hook set, the calls without a result do nothing, the package calls answer false and
    // touchMemory answers 0.
    vz.setMessageState(1, "q.m", true);
    vz.setMessageTime(1, "q.m", 5);
    vz.initPackageBuffer("ch", "p", 3);
    vz.setTagTime(1, "t", 5);
    vz.setTagUidTime(2, 5);
    vz.saveTag(&package, 4);
    EXPECT_FALSE(vz.queryPackage(0, &package, "p"));
    EXPECT_FALSE(vz.sendPackage(&package, "p", 10));
    EXPECT_FALSE(vz.sendPackageIfChanged(&package, "p", 10));
    EXPECT_EQ(vz.touchMemory(&package, 4), 0);

    std::vector<std::string> calls;
    vz.onSetMessageState = [&](std::uintptr_t self, const std::string& path, bool active) {
        calls.push_back("state " + std::to_string(self) + " " + path + " " + std::to_string(active));
    };
    vz.onQueryPackage = [&](std::int32_t code, ExternVars* p, const std::string& ident) {
        calls.push_back("query " + std::to_string(code) + " " + ident);
        return p == &package;
    };
    // Both send methods arrive at this one hook and differ only in the last argument, which is
    // true for sendPackageIfChanged.
    vz.onSendPackage = [&](ExternVars*, const std::string& ident, std::uint32_t ms, bool ifChanged) {
        calls.push_back("send " + ident + " " + std::to_string(ms) + " " + std::to_string(ifChanged));
        return true;
    };
    // This hook returns nothing; touchMemory itself answers 1 once a hook is set.
    vz.onTouchMemory = [&](void*, std::int64_t count) { calls.push_back("touch " + std::to_string(count)); };
    vz.setMessageState(7, "q.m", true);
    EXPECT_TRUE(vz.queryPackage(3, &package, "Pk"));
    EXPECT_TRUE(vz.sendPackage(&package, "Pk", 10));
    EXPECT_TRUE(vz.sendPackageIfChanged(&package, "Pk", 20));
    EXPECT_EQ(vz.touchMemory(&package, 4), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"state 7 q.m 1", "query 3 Pk", "send Pk 10 0", "send Pk 20 1",
                                               "touch 4"}));
}

} // namespace
