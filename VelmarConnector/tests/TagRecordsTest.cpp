// The tag connector's change queue, its records and the records it writes.
#include "Bstr.h"
#include "ModuleHarness.h"
#include "TagRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using VelmarConnector::ChangeQueue;
using VelmarConnector::takeRecords;

// Makes n tags with consecutive Unique values, by which the tests recognise them later: batchOf(2,
// 10) gives 10 and 11. With n = 0 the batch is empty.
std::vector<Velmar::TTag> batchOf(int n, std::uint32_t firstUnique)
{
    std::vector<Velmar::TTag> b(n);
    for (int i = 0; i < n; ++i)
        b[i].Unique = firstUnique + std::uint32_t(i);
    return b;
}

// What one takeRecords call returned, copied out so that the record array can be freed before the
// checks run.
struct Fetched {
    HRESULT hr;
    LONG count;
    std::vector<ULONG> uniques;
    bool nullArray;
};

// Takes one batch, notes its result and frees the array, so a test can call it repeatedly without
// leaking.
Fetched fetch(ChangeQueue& q)
{
    Fetched f{};
    // Both outputs start with values no correct call returns, a bogus pointer and a count of -1.
    // The checks for null and 0 thus prove that takeRecords sets them itself, also when the queue
    // is empty or the allocation fails.
    TComTagRefference2* records = reinterpret_cast<TComTagRefference2*>(1);
    f.count = -1;
    f.hr = takeRecords(q, &f.count, &records);
    f.nullArray = records == nullptr;
    for (LONG i = 0; i < f.count; ++i)
        f.uniques.push_back(records[i].Unique);
    // Runs for empty and failed fetches too, where it gets a null pointer and a count of 0.
    VelmarConnector::freeRecords(records, f.count);
    return f;
}

TEST(TagRecordsTest, QueueHandsOutBatchesOldestFirst)
{
    auto q = std::make_unique<ChangeQueue>();
    Fetched empty = fetch(*q);
    EXPECT_EQ(empty.hr, S_OK);
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(empty.nullArray);

    ASSERT_TRUE(q->pushBatch(batchOf(2, 10)));
    // An empty batch still takes a place in the queue. It comes out as count 0 with a null array,
    // just like an empty queue, which is why the expected list has a {0, {}} between the batches
    // of 2 and 5 and another at the end.
    ASSERT_TRUE(q->pushBatch(batchOf(0, 0)));
    ASSERT_TRUE(q->pushBatch(batchOf(5, 20)));
    const struct {
        LONG count;
        std::vector<ULONG> uniques;
    } expected[] = {{2, {10, 11}}, {0, {}}, {5, {20, 21, 22, 23, 24}}, {0, {}}};
    for (const auto& e : expected) {
        Fetched f = fetch(*q);
        EXPECT_EQ(f.hr, S_OK);
        EXPECT_EQ(f.count, e.count);
        EXPECT_EQ(f.uniques, e.uniques);
        EXPECT_EQ(f.nullArray, e.count == 0);
    }
}

// Of 1030 pushes the last six, 1024 to 1029, are refused. The older batches are not displaced, so
// fetching yields 0 to 1023 in order.
TEST(TagRecordsTest, FullQueueKeepsTheFirst1024)
{
    auto q = std::make_unique<ChangeQueue>();
    int kept = 0;
    for (int i = 0; i < 1030; ++i)
        kept += q->pushBatch(batchOf(1, std::uint32_t(i))) ? 1 : 0;
    EXPECT_EQ(kept, 1024);
    for (int i = 0; i < 1024; ++i) {
        Fetched f = fetch(*q);
        // Fatal on purpose, because uniques[0] below must exist.
        ASSERT_EQ(f.count, 1) << i;
        EXPECT_EQ(f.uniques[0], ULONG(i));
    }
    EXPECT_EQ(fetch(*q).count, 0);
    // room again after fetching
    EXPECT_TRUE(q->pushBatch(batchOf(1, 7)));
}

TEST(TagRecordsTest, FailedAllocationLosesTheBatch)
{
    auto q = std::make_unique<ChangeQueue>();
    ASSERT_TRUE(q->pushBatch(batchOf(3, 1)));
    ASSERT_TRUE(q->pushBatch(batchOf(1, 9)));
    // Affects just the next allocation, so the first fetch fails and the second works. The batch
    // 1, 2, 3 has already left the queue by then and is not offered again, so the next fetch
    // returns 9.
    vcomFailNextTaskMemAlloc();
    Fetched f = fetch(*q);
    EXPECT_EQ(f.hr, E_OUTOFMEMORY);
    EXPECT_EQ(f.count, 0);
    EXPECT_TRUE(f.nullArray);
    Fetched next = fetch(*q);
    EXPECT_EQ(next.uniques, std::vector<ULONG>{9});
}

TEST(TagRecordsTest, QualityAndValueOfRecords)
{
    // The whole low byte decides, not just its top bits: 0xE0 shares the two top bits of 0xC0 but
    // gives 8. The high byte is ignored, so 0x1C0, whose low byte is 0xC0, gives 0.
    const struct {
        std::uint16_t quality;
        ULONG code;
    } qualities[] = {{0xC0, 0}, {0xE0, 8}, {0x40, 8}, {0, 8}, {0x1C0, 0}};
    for (const auto& c : qualities) {
        Velmar::TTag t;
        t.Quality = c.quality;
        TComTagRefference2 r;
        VelmarConnector::fillRecord(t, r);
        EXPECT_EQ(r.Quality, c.code) << c.quality;
        VariantClear(&r.Value);
    }

    // Text values are turned into UTF-16 by the thread's code page, so it must be set before the
    // string row: in Windows-1251 the bytes CF F3 F1 EA spell "Пуск".
    vcomSetThreadAnsiCodePage(1251);
    // For each kind of value, the type number and VARIANT type it must produce. An int8 is sent as
    // an unsigned byte with the same bits, so -1 becomes 256 - 1 = 255. Undefined and array values
    // both arrive as VT_EMPTY, and just the type numbers 16 and 14 tell them apart.
    const struct {
        const char* name;
        std::function<void(ScriptVariant&)> fill;
        INT type;
        VARTYPE vt;
        std::function<bool(const VARIANT&)> check;
    } values[] = {
        {"int8 -1", [](ScriptVariant& v) { v.setInt8(-1, KindInt8); }, 3, VT_UI1, [](const VARIANT& v) { return v.bVal == 255; }},
        {"uint8", [](ScriptVariant& v) { v.setUInt8(200, KindUInt8); }, 4, VT_UI1, [](const VARIANT& v) { return v.bVal == 200; }},
        {"undefined", [](ScriptVariant&) {}, 16, VT_EMPTY, [](const VARIANT&) { return true; }},
        {"bool", [](ScriptVariant& v) { v.setBool(true, KindBool); }, 0, VT_BOOL, [](const VARIANT& v) { return v.boolVal == VARIANT_TRUE; }},
        {"float32", [](ScriptVariant& v) { v.setFloat(1.5f, KindFloat32); }, 1, VT_R4, [](const VARIANT& v) { return v.fltVal == 1.5f; }},
        {"uint16", [](ScriptVariant& v) { v.setUInt16(65535, KindUInt16); }, 6, VT_UI2, [](const VARIANT& v) { return v.uiVal == 65535; }},
        {"int64", [](ScriptVariant& v) { v.setInt64(-5000000000LL, KindInt64); }, 9, VT_I8, [](const VARIANT& v) { return v.llVal == -5000000000LL; }},
        {"uint64", [](ScriptVariant& v) { v.setUInt64(18446744073709551615ULL, KindUInt64); }, 10, VT_UI8, [](const VARIANT& v) { return v.ullVal == 18446744073709551615ULL; }},
        {"string through Windows-1251", [](ScriptVariant& v) { v.setText("\xCF\xF3\xF1\xEA", KindString); }, 12, VT_BSTR,
         [](const VARIANT& v) { return vcom::Bstr(v.bstrVal).str() == u"Пуск"; }},
        {"array", [](ScriptVariant& v) { v.kind = KindArray; v.items.resize(2); }, 14, VT_EMPTY, [](const VARIANT&) { return true; }},
    };
    for (const auto& c : values) {
        Velmar::TTag t;
        c.fill(t.Value);
        TComTagRefference2 r;
        VelmarConnector::fillRecord(t, r);
        EXPECT_EQ(r.TagType, c.type) << c.name;
        const VARIANT value = recordValue(r);
        EXPECT_EQ(value.vt, c.vt) << c.name;
        EXPECT_TRUE(c.check(value)) << c.name;
        // A record owns what its Value holds, such as the BSTR of the string row, and must be
        // cleared after use.
        VariantClear(&r.Value);
    }
}

// Run by CTest under TZ=UTC and TZ=<+03>-3 with the expected DATE of time 0.
TEST(TagRecordsTest, DateOfLocalStandardTime)
{
    const char* expected = std::getenv("VELMAR_EXPECT_EPOCH_DATE");
    if (!expected)
        GTEST_SKIP() << "needs a fixed time zone";
    // A DATE counts days from 30 December 1899, so the Unix epoch is 25569 in UTC. Three hours
    // east of it the local time is already 03:00, which adds 3/24 and gives 25569.125.
    EXPECT_DOUBLE_EQ(VelmarConnector::usecToDate(0), std::atof(expected));
    // a day and a half later
    EXPECT_DOUBLE_EQ(VelmarConnector::usecToDate(129600000000LL), std::atof(expected) + 1.5);
}

// The reverse direction: a client's VARIANT becomes a tag to send, or recordToWrite returns false
// and nothing is to be sent.
TEST(TagRecordsTest, WrittenRecords)
{
    vcomSetThreadAnsiCodePage(1251);
    // A null t gives a VT_BSTR with a null pointer, which is a valid empty string and must be sent
    // as one.
    auto bstr = [](const char16_t* t) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(t);
        return v;
    };
    // Stores l as a LONG, which suits VT_I4. For the types without a numeric payload the number
    // does not matter.
    auto plain = [](VARTYPE vt, LONG l) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        v.lVal = l;
        return v;
    };
    // Built by hand because VARIANT_TRUE is a 16-bit -1 that belongs in boolVal.
    VARIANT boolean;
    VariantInit(&boolean);
    boolean.vt = VT_BOOL;
    boolean.boolVal = VARIANT_TRUE;
    // Kind and text are compared just for rows that are sent. Integers and VT_EMPTY go out as
    // float64, so 5 stays "5" and an empty value becomes "0". The Chinese character has no byte in
    // Windows-1251, so its write is refused instead of going out as a question mark.
    const struct {
        const char* name;
        VARIANT value;
        bool sent;
        std::uint8_t kind;
        std::string text;
    } cases[] = {
        {"VT_I4 5 as float64", plain(VT_I4, 5), true, KindFloat64, "5"},
        {"VT_BSTR 12", bstr(u"12"), true, KindString, "12"},
        {"VT_BSTR Cyrillic", bstr(u"Пуск"), true, KindString, "\xCF\xF3\xF1\xEA"},
        {"VT_BSTR outside the code page", bstr(u"\u4E2D"), false, 0, ""},
        {"null VT_BSTR", bstr(nullptr), true, KindString, ""},
        {"VT_BOOL", boolean, true, KindBool, "true"},
        {"VT_NULL", plain(VT_NULL, 0), false, 0, ""},
        {"VT_EMPTY as 0", plain(VT_EMPTY, 0), true, KindFloat64, "0"},
        {"VT_DISPATCH", plain(VT_UNKNOWN, 0), false, 0, ""},
    };
    for (const auto& c : cases) {
        Velmar::TTag t;
        const bool sent = VelmarConnector::recordToWrite(-2, c.value, t);
        EXPECT_EQ(sent, c.sent) << c.name;
        if (!sent)
            continue;
        // The id -2 keeps its 32 bits when it becomes unsigned: 4294967296 - 2 = 0xFFFFFFFE.
        EXPECT_EQ(t.Unique, 0xFFFFFFFEu) << c.name;
        EXPECT_EQ(t.Quality, 192) << c.name;
        EXPECT_TRUE(t.TimeStamp.invalid) << c.name;
        // The time is filled in although it is flagged invalid. The bound also checks the unit,
        // since the current time in milliseconds would be about a thousand times smaller.
        EXPECT_GT(t.TimeStamp.usec, 1600000000000000LL) << c.name;
        EXPECT_EQ(t.Value.kind, c.kind) << c.name;
        EXPECT_EQ(c.kind == KindBool ? (t.Value.toBool() ? "true" : "false") : t.Value.toStdString(), c.text)
            << c.name;
    }
    for (const auto& c : cases) {
        // The table is const, so a shallow copy is cleared in its place. This frees the BSTR that
        // the table entry still points to, so the entries must not be used after this loop. It is
        // a loop of its own because the one above skips refused rows.
        VARIANT v = c.value;
        VariantClear(&v);
    }
}

} // namespace
