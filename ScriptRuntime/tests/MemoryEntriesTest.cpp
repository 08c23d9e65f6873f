/*
 * Checks the entries that copy, fill, compare and combine memory, allocate it, and move it to and
 * from files. The bitwise entries, readfromfile and tag_touch report a changed range through the
 * onTouchMemory hook, and tag_save reports through onSaveTag; the fixture records both as pairs of
 * address and size. Whether a report is made depends on shared state, namely currentVidavEzu and
 * the extern initialiser mode, so the fixture resets both after each test. Failures of malloc and
 * savetofile are recognised by the line they print on standard output.
 */
#include "EntryTable.h"
#include "FdCapture.h"
#include "VidavEzuFixture.h"

#include "entries/ScriptMemory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

// Sanitizer allocators do not return null for a failed malloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MEMORY_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MEMORY_TEST_SANITIZED_HEAP 1
#endif
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using Report = std::pair<void*, std::int64_t>;

// Builds the expected hook record: one pair when a report is due, otherwise an empty list. A
// missing report and a surplus one both fail the comparison.
std::vector<Report> reports(bool reported, void* p, std::int64_t n)
{
    return reported ? std::vector<Report>{{p, n}} : std::vector<Report>{};
}

// Gives lower case digits without a 0x prefix, which is how the messages of savetofile show the
// buffer.
std::string hex(const void* p)
{
    std::ostringstream s;
    s << std::hex << reinterpret_cast<std::uintptr_t>(p);
    return s.str();
}

// Module data whose change and save hooks are recorded.
class MemoryEntriesTest : public VidavEzuFixture
{
protected:
    void SetUp() override
    {
        VidavEzuFixture::SetUp();
        // The hooks append and never overwrite, so a range reported twice shows up as an extra
        // pair.
        vz.onTouchMemory = [this](void* p, std::int64_t n) { touched.emplace_back(p, n); };
        vz.onSaveTag = [this](void* p, std::int64_t n) { saved.emplace_back(p, n); };
        currentVidavEzu = &vz;
    }
    void TearDown() override
    {
        currentVidavEzu = nullptr;
        // A test that stops early could leave the mode on, and the tests after it would then see
        // no reports.
        ScriptMemory::setExternInitializerMode(false);
        VidavEzuFixture::TearDown();
    }

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QByteArray contents(const std::string& file) const
    {
        QFile f(QString::fromStdString(file));
        // The marker keeps a file that cannot be opened apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const std::string& file, const QByteArray& data) const
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    EntryTable table;
    std::vector<Report> touched;
    std::vector<Report> saved;
};

TEST(MemoryEntries, MemmoveAndMemset)
{
    EntryTable table;
    auto memmoveEntry = table.get<void(std::int8_t*, std::int8_t*, std::int32_t)>("memmove");
    auto memsetEntry = table.get<void(std::int8_t*, std::int8_t, std::int32_t)>("memset");
    struct Case
    {
        const char* what;
        int dst, src;
        std::int32_t size;
        const char* expected;
    } moves[] = {
        {"disjoint", 0, 6, 3, "ghidefghij"},
        {"overlap forward", 2, 0, 5, "ababcdehij"},
        {"overlap backward", 0, 2, 5, "cdefgfghij"},
        {"zero", 0, 5, 0, "abcdefghij"},
        {"negative", 0, 5, -1, "abcdefghij"},
    };
    // An overlapping move must keep the old bytes of its source. Moving five bytes from 0 to 2
    // gives ab, abcde and hij; a plain forward copy would read bytes it had already replaced and
    // repeat ab.
    for (const Case& c : moves) {
        SCOPED_TRACE(c.what);
        char buffer[] = "abcdefghij";
        auto* b = reinterpret_cast<std::int8_t*>(buffer);
        memmoveEntry(b + c.dst, b + c.src, c.size);
        EXPECT_STREQ(buffer, c.expected);
    }

    struct Fill
    {
        std::int8_t value;
        std::int32_t size;
        Bytes expected;
    } fills[] = {
        {-1, 3, {0xff, 0xff, 0xff, 9}},
        {0x41, 1, {0x41, 9, 9, 9}},
        {7, 0, {9, 9, 9, 9}},
        {7, -5, {9, 9, 9, 9}},
    };
    // Bytes beyond the size must stay 9. The value -1 is stored as 0xff, and a size of 0 or below
    // writes nothing.
    for (const Fill& f : fills) {
        SCOPED_TRACE(int(f.value));
        Bytes buffer(4, 9);
        memsetEntry(reinterpret_cast<std::int8_t*>(buffer.data()), f.value, f.size);
        EXPECT_EQ(buffer, f.expected);
    }
}

TEST(MemoryEntries, CompareAndCheckZero)
{
    EntryTable table;
    auto memCmp = table.get<bool(std::uint8_t*, std::uint8_t*, std::int64_t)>("mem_cmp");
    auto checkZero = table.get<bool(std::uint8_t*, std::int64_t)>("mem_check_zero");
    Bytes a = {1, 2, 3, 4};
    // This differs from a in the last byte only, so three bytes compare equal and four do not.
    Bytes b = {1, 2, 3, 5};
    struct Cmp
    {
        std::int64_t size;
        bool equal;
    } compares[] = {
        {3, true}, {4, false}, {0, true},
        // Only the low 32 bits count.
        {std::int64_t(1) << 32, true}, {(std::int64_t(1) << 32) + 4, false}, {(std::int64_t(1) << 32) + 3, true},
    };
    // 2^32 counts as 0 bytes and compares equal, while 2^32 + 4 counts as 4 and reaches the byte
    // that differs.
    for (const Cmp& c : compares) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(memCmp(a.data(), b.data(), c.size), c.equal);
    }

    Bytes zeros(8, 0);
    Bytes tail = {0, 0, 1};
    struct Zero
    {
        Bytes* bytes;
        std::int64_t size;
        // The entry returns true when it finds a byte other than zero, which is the reverse of
        // what its name suggests. A size of 0 or below gives false.
        bool nonZero;
    } checks[] = {
        {&zeros, 8, false}, {&tail, 3, true}, {&tail, 2, false}, {&tail, 0, false}, {&tail, -1, false},
    };
    for (const Zero& z : checks) {
        SCOPED_TRACE(z.size);
        EXPECT_EQ(checkZero(z.bytes->data(), z.size), z.nonZero);
    }
}

TEST_F(MemoryEntriesTest, BitwiseOperationsWriteAndReportOnce)
{
    using Binary = void(std::uint8_t*, std::uint8_t*, std::int64_t, std::uint8_t*);
    const Bytes a = {0x0f, 0xf0, 0xaa, 0x00};
    const Bytes b = {0xff, 0x0f, 0xaa, 0x01};
    struct Case
    {
        const char* entry;
        Bytes expected;
    } cases[] = {
        {"mem_xor", {0xf0, 0xff, 0x00, 0x01}},
        {"mem_and", {0x0f, 0x00, 0xaa, 0x00}},
        {"mem_or", {0xff, 0xff, 0xaa, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Binary* op = table.get<Binary>(c.entry);
        // dst has one byte more than the operation covers, and its 0x77 must survive.
        Bytes left = a, right = b, dst(5, 0x77);
        touched.clear();
        op(left.data(), right.data(), 4, dst.data());
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 4), c.expected);
        EXPECT_EQ(dst[4], 0x77);
        // The whole destination range is reported as one pair, not byte by byte.
        EXPECT_EQ(touched, (std::vector<Report>{{dst.data(), 4}}));

        // Size 0 writes and reports nothing.
        touched.clear();
        op(left.data(), right.data(), 0, dst.data());
        EXPECT_EQ(dst[0], c.expected[0]);
        EXPECT_TRUE(touched.empty());

        // In place: the destination is the left operand.
        op(left.data(), right.data(), 4, left.data());
        EXPECT_EQ(left, c.expected);
    }

    // A value combined with itself by exclusive or is zero. The result starts as 0x55, so a call
    // that wrote nothing would fail.
    Bytes same = a, result(4, 0x55);
    table.get<Binary>("mem_xor")(same.data(), same.data(), 4, result.data());
    EXPECT_EQ(result, Bytes(4, 0));

    auto memNot = table.get<void(std::uint8_t*, std::int64_t, std::uint8_t*)>("mem_not");
    Bytes src = a, dst(4, 0);
    touched.clear();
    memNot(src.data(), 4, dst.data());
    EXPECT_EQ(dst, (Bytes{0xf0, 0x0f, 0x55, 0xff}));
    EXPECT_EQ(touched, (std::vector<Report>{{dst.data(), 4}}));
    memNot(src.data(), -3, dst.data());
    // The one report is from the call with size 4; the negative size added none.
    EXPECT_EQ(touched.size(), 1u);
}

TEST_F(MemoryEntriesTest, TouchAndSaveOnlyUnderTheThreeConditions)
{
    auto tagTouch = table.get<void(std::uint8_t*, std::int64_t)>("tag_touch");
    auto tagSave = table.get<void(std::uint8_t*, std::int64_t)>("tag_save");
    std::uint8_t bytes[8] = {};
    struct Case
    {
        const char* what;
        bool module;
        bool initializer;
        std::int64_t size;
        bool reported;
    } cases[] = {
        {"reported", true, false, 8, true},
        {"one byte", true, false, 1, true},
        {"size 0", true, false, 0, false},
        {"negative", true, false, -8, false},
        {"no module data", false, false, 8, false},
        {"initialiser mode", true, true, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        touched.clear();
        saved.clear();
        // Both conditions are set again for each case, so that no case inherits them from the one
        // before.
        currentVidavEzu = c.module ? &vz : nullptr;
        ScriptMemory::setExternInitializerMode(c.initializer);
        tagTouch(bytes, c.size);
        EXPECT_EQ(touched, reports(c.reported, bytes, c.size));
        // The two hooks are separate: tag_touch must not reach the save hook, and below, tag_save
        // must not reach the touch hook.
        EXPECT_TRUE(saved.empty());
        touched.clear();
        tagSave(bytes, c.size);
        EXPECT_EQ(saved, reports(c.reported, bytes, c.size));
        EXPECT_TRUE(touched.empty());
    }
    // Empty hooks are no fault.
    currentVidavEzu = &vz;
    ScriptMemory::setExternInitializerMode(false);
    vz.onTouchMemory = nullptr;
    vz.onSaveTag = nullptr;
    tagTouch(bytes, 8);
    tagSave(bytes, 8);
}

TEST(MemoryEntries, MallocUsesTheLowBitsAndFreeGivesBack)
{
    EntryTable table;
    auto mallocEntry = table.get<void*(std::uint64_t)>("malloc");
    auto freeEntry = table.get<void(void*)>("free");
    FdCapture out(stdout);
    for (std::uint64_t size : {std::uint64_t(16), (std::uint64_t(1) << 32) + 16}) {
        SCOPED_TRACE(size);
        void* p = mallocEntry(size);
        ASSERT_NE(p, nullptr);
        // Sixteen bytes are right for both sizes, because 2^32 + 16 is cut to 16 and the block is
        // no larger than that.
        std::memset(p, 1, 16);
        freeEntry(p);
    }
    // Freeing null is allowed, and neither this call nor the ones above print anything.
    freeEntry(nullptr);
    EXPECT_EQ(out.finish(), QByteArray());
}

#ifndef MEMORY_TEST_SANITIZED_HEAP
// Run in a child that limits its address space so that 4 GiB cannot be had;
// exits 0 when the entry failed with its line.
void mallocBeyondTheLimit()
{
    EntryTable table;
    auto mallocEntry = table.get<void*(std::uint64_t)>("malloc");
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    // The exit codes 3 and 4 mark a failed preparation and keep it apart from 1, a wrong result.
    if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        std::_Exit(3);
    std::fclose(statm);
    // The first number in statm is the size of the address space in pages. The limit adds 256 MiB
    // to it, which is far below the request that follows.
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    const rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_AS, &r) != 0)
        std::_Exit(4);
    FdCapture out(stdout);
    // The low 32 bits, 4294967280, are the size asked of the allocator. The printed line gives the
    // full size, 4294967296 + 4294967280 = 8589934576.
    void* p = mallocEntry((std::uint64_t(1) << 32) + 0xfffffff0u);
    const QByteArray text = out.finish();
    // The captured text goes to stderr, which the death test collects and shows when the exit code
    // is wrong.
    std::fprintf(stderr, "[%s]", text.constData());
    std::_Exit(!p && text == "in_malloc error in allocate bytes size=8589934576\n" ? 0 : 1);
}

TEST(MemoryEntriesDeathTest, FailedMallocPrintsItsLine)
{
    // The limit applies to a whole process, and a lowered hard limit cannot be raised again
    // without privilege, so it must be set in the child and not in the test program.
    EXPECT_EXIT(mallocBeyondTheLimit(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(MemoryEntriesTest, SaveToFileReplacesOrAppends)
{
    auto save = table.get<bool(const char*, bool, void*, std::uint64_t)>("savetofile");
    const std::string file = path("out.bin");
    char abc[] = "abc";
    char de[] = "de\0";
    FdCapture out(stdout);
    EXPECT_TRUE(save(file.c_str(), false, abc, 3));
    EXPECT_EQ(contents(file), QByteArray("abc"));
    EXPECT_TRUE(save(file.c_str(), true, de, 3));
    // The zero byte is in the file too: the size decides how much is written, not the end of a
    // string.
    EXPECT_EQ(contents(file), QByteArray("abcde\0", 6));
    EXPECT_TRUE(save(file.c_str(), false, de, 2));
    EXPECT_EQ(contents(file), QByteArray("de"));
    // With size 0 a null buffer is accepted, and the file is still emptied because append is
    // false.
    EXPECT_TRUE(save(file.c_str(), false, nullptr, 0));
    EXPECT_EQ(contents(file), QByteArray(""));
    EXPECT_EQ(out.finish(), QByteArray());
    // Saving only reads the buffer, so no change is reported.
    EXPECT_TRUE(touched.empty());
}

TEST_F(MemoryEntriesTest, SaveToFileFailuresPrintTheirLine)
{
    auto save = table.get<bool(const char*, bool, void*, std::uint64_t)>("savetofile");
    char abc[] = "abc";
    const std::string missing = path("no/such/dir/f.bin");
    const std::string file = path("short.bin");
    struct Case
    {
        const char* what;
        std::string name;
        void* buffer;
        std::uint64_t size;
        std::string line;
        QByteArray written;
    } cases[] = {
        {"not opened", missing, abc, 3,
         "in_save_to_file fopen error fileName='" + missing + "' buffer(hex)=" + hex(abc)
             + " size=3 StrError=No such file or directory\n",
         "<missing>"},
        {"null name", std::string(), abc, 3,
         "in_save_to_file fopen error fileName='' buffer(hex)=" + hex(abc)
             + " size=3 StrError=No such file or directory\n",
         "<missing>"},
        // The low 32 bits are written, fewer than asked.
        {"over 4 GiB", file, abc, (std::uint64_t(1) << 32) + 3,
         "in_save_to_file fwrite error fileName='" + file + "' buffer(hex)=" + hex(abc)
             + " size=4294967299 write bytes=3 sizeof pointer=8\n",
         "abc"},
        {"null buffer", file, nullptr, 3,
         "in_save_to_file fwrite error fileName='" + file + "' buffer(hex)=0 size=3 write bytes=0 sizeof pointer=8\n",
         ""},
        // Buffered bytes lost when the file is closed are not written.
        {"device full", "/dev/full", abc, 3,
         "in_save_to_file fwrite error fileName='/dev/full' buffer(hex)=" + hex(abc)
             + " size=3 write bytes=3 sizeof pointer=8\n",
         "<not read>"},
    };
    // With 2^32 + 3 the three bytes do reach the file, yet the call fails because 3 is less than
    // the size asked for. On the full device all three are accepted into the stream's buffer and
    // the loss appears at closing, so the line says 3 although the result is false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FdCapture out(stdout);
        const bool ok = save(c.name.empty() ? nullptr : c.name.c_str(), false, c.buffer, c.size);
        EXPECT_FALSE(ok);
        EXPECT_EQ(out.finish().toStdString(), c.line);
        // Reading /dev/full yields zero bytes without end, so its contents are not fetched.
        if (!c.name.empty() && c.written != "<not read>") {
            EXPECT_EQ(contents(c.name), c.written);
        }
    }
}

TEST_F(MemoryEntriesTest, ReadFromFile)
{
    auto read = table.get<std::int64_t(const char*, std::uint64_t, void*)>("readfromfile");
    const std::string three = path("three.bin");
    const std::string empty = path("empty.bin");
    write(three, QByteArray("xyz"));
    write(empty, QByteArray());
    struct Case
    {
        const char* what;
        std::string name;
        std::uint64_t maxSize;
        bool initializer;
        std::int64_t count;
        bool reported;
    } cases[] = {
        {"whole file", three, 10, false, 3, true},
        {"limited", three, 2, false, 2, true},
        {"low 32 bits", three, (std::uint64_t(1) << 32) + 1, false, 1, true},
        {"max 0", three, 0, false, 0, false},
        {"empty file", empty, 10, false, 0, false},
        {"initialiser mode", three, 10, true, 3, false},
        {"missing", path("missing.bin"), 10, false, -1, false},
        {"null name", std::string(), 10, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        touched.clear();
        ScriptMemory::setExternInitializerMode(c.initializer);
        char buffer[11] = "----------";
        FdCapture out(stdout);
        EXPECT_EQ(read(c.name.empty() ? nullptr : c.name.c_str(), c.maxSize, buffer), c.count);
        // Unlike savetofile, this entry tells of a failure through its result of -1 alone and
        // prints nothing.
        EXPECT_EQ(out.finish(), QByteArray());
        if (c.count > 0) {
            EXPECT_EQ(std::string(buffer, std::size_t(c.count)), std::string("xyz", std::size_t(c.count)));
        }
        // The byte after the last one read must still be a dash, which shows that the read stopped
        // in time. For a count of 0 or -1 that is the first byte.
        EXPECT_EQ(buffer[c.count > 0 ? c.count : 0], '-');
        EXPECT_EQ(touched, reports(c.reported, buffer, c.count));
    }
    ScriptMemory::setExternInitializerMode(false);
    // The file is there and holds three bytes, but a null buffer gives 0, not the -1 of a file
    // that cannot be opened.
    EXPECT_EQ(read(three.c_str(), 10, nullptr), 0);

    // Without module data the bytes still arrive.
    currentVidavEzu = nullptr;
    char buffer[4] = {};
    EXPECT_EQ(read(three.c_str(), 3, buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
}

TEST_F(MemoryEntriesTest, SavedFileReadsBack)
{
    auto save = table.get<bool(const char*, bool, void*, std::uint64_t)>("savetofile");
    auto read = table.get<std::int64_t(const char*, std::uint64_t, void*)>("readfromfile");
    // More than 65535 bytes, so a size or count held in 16 bits would be noticed.
    Bytes data(70000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);
    const std::string file = path("round.bin");
    ASSERT_TRUE(save(file.c_str(), false, data.data(), data.size()));
    // Ten spare bytes make the request larger than the file, so the count returned has to be the
    // file's size and not the size asked for.
    Bytes back(data.size() + 10, 0);
    EXPECT_EQ(read(file.c_str(), back.size(), back.data()), std::int64_t(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
}

} // namespace
