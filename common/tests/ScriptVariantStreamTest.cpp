/*
 * Feeds hand-written bytes to readFromByteStream, checks the ScriptVariant that results, and turns
 * values back into bytes with writeToByteStream. readHex and writeHex build their own streams for
 * each call, so table rows share nothing. One table holds complete values, which are read, shown
 * as text and written back; the other holds short or refused input. The return value and the
 * stream's overflow flag are separate results: a read may return true and still have run short, so
 * both are checked. The later tests build their input in code to reach the nesting limit and the
 * memory budget.
 */
#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVariant.h"
#include "ScriptVariantStream.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Read
{
    // The return value alone does not tell a complete read: a short number or a short array still
    // gives true here, a short top-level string gives false.
    bool ok = false;
    bool overflow = false;
    // The cursor after the read, counted from the first byte, which is the type byte.
    int consumed = 0;
};

// The hex may hold blanks between groups, as QByteArray::fromHex skips them. v is passed in as it
// stands, so a test can give it old content first and see what a failed read leaves of it.
Read readHex(const char* hex, ScriptVariant& v)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::vector<char> data(bytes.begin(), bytes.end());
    MemoryStream memory(&data);
    BinaryStream stream(&memory, 7);
    Read r;
    r.ok = readFromByteStream(v, stream);
    r.overflow = memory.readOverflow;
    r.consumed = memory.readOffset();
    return r;
}

// Takes just the bytes up to the write cursor, whatever size the vector has by then.
std::string writeHex(const ScriptVariant& v)
{
    std::vector<char> data;
    MemoryStream memory(&data);
    BinaryStream stream(&memory, 7);
    writeToByteStream(v, stream);
    return QByteArray(data.data(), memory.writeOffset()).toHex().toStdString();
}

// Brings table hex into the form writeHex gives, without blanks and in lower case: "00 05" becomes
// "0005".
std::string compact(const char* hex)
{
    return QByteArray::fromHex(hex).toHex().toStdString();
}

// Each level is an array of one item, and the innermost item is the int8 1. Two levels give
// 0e00000001 0e00000001 0301.
std::string nestedArrays(int levels)
{
    std::string hex;
    // A level takes 10 hex digits and the innermost value 4, so the string never grows while it is
    // built, even with 200000 levels.
    hex.reserve(size_t(levels) * 10 + 4);
    for (int i = 0; i < levels; ++i)
        hex += "0e00000001";
    return hex + "0301";
}

struct Case
{
    // Becomes the last part of the test's name, so it must be unique in its table and hold just
    // letters, digits and underscores.
    const char* name;
    const char* hex;     // the value as read
    std::string text;    // its text with type prefix
    const char* written; // written back; null when the same bytes
};

// GoogleTest finds this by the argument's type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ValueForm : public ::testing::TestWithParam<Case>
{};

TEST_P(ValueForm, ReadsAndWritesBack)
{
    const Case& c = GetParam();
    ScriptVariant v;
    const Read r = readHex(c.hex, v);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.overflow);
    EXPECT_EQ(r.consumed, QByteArray::fromHex(c.hex).size()) << "every byte of the value is consumed";
    EXPECT_EQ(v.toDisplayString(true, false), c.text);
    // The writer gives one fixed form, which may differ from what was read: bool 05 reads as true
    // and goes back as 01.
    EXPECT_EQ(writeHex(v), compact(c.written ? c.written : c.hex));
}

// Numbers follow the type byte with the high byte first: 06 ff00 is 65280. The count of a string
// or key includes one closing byte, so "ab" has count 3. That byte is dropped whatever it holds:
// 0c 00000001 78 is the empty text and is written with 00. An array or map has a count and then
// whole values, each with its own type byte. A repeated map key is stored once, so the count
// written back falls from 2 to 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueForm,
    ::testing::Values(
        Case{"BoolFalse", "00 00", "bool: false", nullptr},
        Case{"BoolTrue", "00 01", "bool: true", nullptr},
        Case{"BoolAnyNonZero", "00 05", "bool: true", "00 01"},
        Case{"Float32", "01 3fc00000", "float32: 1.5", nullptr},
        Case{"Float64", "02 4035800000000000", "float64: 21.5", nullptr},
        Case{"Int8", "03 fb", "int8: -5", nullptr},
        Case{"UInt8", "04 c8", "uint8: 200", nullptr},
        Case{"Int16", "05 fed4", "int16: -300", nullptr},
        Case{"UInt16", "06 ff00", "uint16: 65280", nullptr},
        Case{"Int32", "07 80000000", "int32: -2147483648", nullptr},
        Case{"UInt32", "08 01020304", "uint32: 16909060", nullptr},
        Case{"Int64", "09 fffffffffffffffe", "int64: -2", nullptr},
        Case{"UInt64", "0a 0102030405060708", "uint64: 72623859790382856", nullptr},
        Case{"String", "0c 00000003 6162 00", "string: ab", nullptr},
        Case{"StringBytesAsStored", "0c 00000004 00ff41 00", std::string("string: \0\xff" "A", 11),
             nullptr},
        Case{"EmptyStringLastByteDropped", "0c 00000001 78", "string: ", "0c 00000001 00"},
        Case{"StringCharRefersToNone", "0d 41", "string_char: ", "0d 00"},
        Case{"ArrayExample", "0e 00000002 03 07 00 01", "array: [ 7, true ]", nullptr},
        Case{"EmptyArray", "0e 00000000", "array: [  ]", nullptr},
        Case{"MapExample", "0f 00000001 00000002 6b00 03 01", "map: { k: 1 }", nullptr},
        Case{"MapKeepsStreamOrder", "0f 00000002 00000002 6200 03 01 00000002 6100 0c 00000002 7a00",
             "map: { b: 1, a: z }", nullptr},
        Case{"MapRepeatedKeyLaterValueWins", "0f 00000002 00000002 6b00 03 01 00000002 6b00 03 02",
             "map: { k: 2 }", "0f 00000001 00000002 6b00 03 02"},
        Case{"NestedContainers", "0e 00000002 0f 00000001 00000002 6100 0e 00000001 10 0c 00000001 00",
             "array: [ { a: [ UNDEFINED ] },  ]", nullptr},
        Case{"Undefined", "10", "UNDEFINED", nullptr},
        Case{"UnnamedKind", "c8", "Type:\xc8", nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The ff after the type byte belongs to whatever comes next in the stream, so one byte is consumed
// and both container pointers stay null.
TEST(ScriptVariantStream, PointerCarriesNothing)
{
    ScriptVariant v;
    const Read r = readHex("0b ff", v);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.consumed, 1);
    EXPECT_EQ(v.kind, KindPtr);
    EXPECT_EQ(v.value.ptr.values, nullptr);
    EXPECT_EQ(v.value.ptr.refs, nullptr);
    EXPECT_EQ(writeHex(v), "0b");
}

TEST(ScriptVariantStream, StringCharWritesItsCharacter)
{
    std::string owner = "xy";
    ScriptVariant v{std::uint8_t(KindStringChar)};
    // A plain pointer into owner, which must stay alive and unchanged in length until the write is
    // done. The character is y, 79 in hex.
    v.value.ch = &owner[1];
    EXPECT_EQ(writeHex(v), "0d79");
}

TEST(ScriptVariantStream, WriterOfMissingMemberAndAbsentText)
{
    ScriptVariant map{std::uint8_t(KindMap)};
    // The key has no entry in members. The writer goes by keyOrder, so it counts one pair and
    // writes undefined as its value.
    map.keyOrder = {"k"};
    EXPECT_EQ(writeHex(map), compact("0f 00000001 00000002 6b00 10"));

    ScriptVariant text;
    text.kind = KindString; // no text holder at all
    EXPECT_EQ(writeHex(text), compact("0c 00000001 00"));
}

struct Failure
{
    const char* name;
    const char* hex;
    bool ok;
    bool overflow;
};

void PrintTo(const Failure& c, std::ostream* os)
{
    *os << c.name;
}

class ValueFailures : public ::testing::TestWithParam<Failure>
{};

TEST_P(ValueFailures, ResultAndOverflow)
{
    const Failure& c = GetParam();
    ScriptVariant v;
    const Read r = readHex(c.hex, v);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.overflow, c.overflow);
}

// A count of zero is refused without running short, because even an empty text has its closing
// byte: false, no overflow. Count 5 with two bytes left is false with overflow. Inside an array
// the same string failure no longer reaches the return value, so the flag is the sole sign of it.
// A missing type byte also returns true with the flag set.
INSTANTIATE_TEST_SUITE_P(
    Broken, ValueFailures,
    ::testing::Values(
        Failure{"Nothing", "", true, true},
        Failure{"StringCountZero", "0c 00000000 00", false, false},
        Failure{"StringShort", "0c 00000005 6162", false, true},
        Failure{"StringCountShort", "0c 0000", false, true},
        Failure{"MapKeyCountZero", "0f 00000001 00000000 030100", false, false},
        Failure{"FixedWidthShort", "09 00000000", true, true},
        Failure{"NestedStringFailureShowsOnlyAsFlag", "0e 00000002 0c 00000009 00 0301", true, true},
        Failure{"ArrayCountShort", "0e 0000", true, true},
        Failure{"ArrayCountBeyondBytes", "0e ffffffff 0301", true, true},
        Failure{"MapCountBeyondBytes", "0f 00000002 00000002 6b00 0301", true, true},
        Failure{"MapValueShort", "0f 00000001 00000002 6b00 07 00", true, true}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST(ScriptVariantStream, ShortFixedWidthLeavesThePayload)
{
    // Starts with the kind that the bytes name, so that the old 42 can still be read through the
    // same field after the short read.
    ScriptVariant v(42);
    const Read r = readHex("07 0000", v);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.overflow);
    EXPECT_EQ(v.kind, KindInt32);
    EXPECT_EQ(v.value.i32, 42);
}

TEST(ScriptVariantStream, RejectedStringKeepsItsText)
{
    ScriptVariant v(std::string("old"));
    EXPECT_FALSE(readHex("0c 00000000", v).ok);
    EXPECT_EQ(v.toStdString(), "old");
}

TEST(ScriptVariantStream, HugeCountAllocatesNothing)
{
    ScriptVariant v;
    v.kind = KindArray;
    // Three old items, to show that a refused array also drops what the value held before.
    v.items.resize(3);
    EXPECT_TRUE(readHex("0e fffffffe 00", v).overflow);
    EXPECT_TRUE(v.items.empty());
}

TEST(ScriptVariantStream, NestingLimit)
{
    ScriptVariant v;
    Read r = readHex(nestedArrays(kMaxStreamValueDepth).c_str(), v);
    EXPECT_FALSE(r.overflow) << "the deepest accepted nesting";
    // The writer must manage the same depth as the reader, or an accepted value could not be sent
    // on.
    EXPECT_EQ(writeHex(v), nestedArrays(kMaxStreamValueDepth));

    r = readHex(nestedArrays(kMaxStreamValueDepth + 1).c_str(), v);
    EXPECT_TRUE(r.overflow);

    // Far too deep for the stack if followed without a limit.
    const std::string deep = nestedArrays(200000);
    r = readHex(deep.c_str(), v);
    EXPECT_TRUE(r.overflow);
}

TEST(ScriptVariantStream, ReadsInSequenceFromTheCursor)
{
    // Three values of 2, 7 and 1 bytes. A read that stopped one byte early or late would make the
    // next one take a wrong type byte.
    const QByteArray bytes = QByteArray::fromHex("0301 0c000000026100 10");
    std::vector<char> data(bytes.begin(), bytes.end());
    MemoryStream memory(&data);
    BinaryStream stream(&memory, 7);
    ScriptVariant a, b, c;
    ASSERT_TRUE(readFromByteStream(a, stream));
    ASSERT_TRUE(readFromByteStream(b, stream));
    ASSERT_TRUE(readFromByteStream(c, stream));
    EXPECT_EQ(a.toDisplayString(true, false), "int8: 1");
    EXPECT_EQ(b.toDisplayString(true, false), "string: a");
    EXPECT_EQ(c.kind, KindUndefined);
    EXPECT_EQ(memory.bytesLeft(), 0);
    EXPECT_FALSE(memory.readOverflow);
}

} // namespace

namespace {

// An array of n undefined items: type byte, count, one byte per item.
std::vector<char> undefinedArray(std::uint32_t n)
{
    // The count goes in with its high byte first; char() cuts each shifted number down to its low
    // byte.
    std::vector<char> data{char(KindArray), char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    data.insert(data.end(), n, char(KindUndefined));
    return data;
}

// True when reading one value from data ran short.
bool readOverflows(std::vector<char>& data, ScriptVariant& v)
{
    MemoryStream memory(&data);
    BinaryStream stream(&memory, 7);
    readFromByteStream(v, stream);
    return memory.readOverflow;
}

} // namespace

// Counts the bytes could back but memory could not: an array or map past the
// budget ends like a short stream; reads that share a budget share its limit.
TEST(ScriptVariantStream, ItemsPastTheMemoryBudgetAllocateNothing)
{
    // The division rounds down, so one item more is past the budget by the size of the items
    // alone.
    const std::uint32_t budgetItems = std::uint32_t(kMaxStreamValueBytes / sizeof(ScriptVariant));
    {
        // There is a byte for each item, so a plain check of the count against the bytes left
        // would let this array through.
        std::vector<char> data = undefinedArray(budgetItems + 1);
        ScriptVariant v;
        EXPECT_TRUE(readOverflows(data, v));
        EXPECT_TRUE(v.items.empty());
    }
    {
        // Two arrays of two thirds each: alone each reads, under one budget the second does not.
        std::vector<char> data = undefinedArray(budgetItems / 3 * 2);
        // Taken before the data is doubled: the first read must stop exactly here.
        const std::size_t one = data.size();
        data.insert(data.end(), data.begin(), data.end());
        for (bool shared : {false, true}) {
            SCOPED_TRACE(shared);
            MemoryStream memory(&data);
            BinaryStream stream(&memory, 7);
            StreamValueBudget budget;
            ScriptVariant first, second;
            EXPECT_TRUE(shared ? readFromByteStream(first, stream, budget) : readFromByteStream(first, stream));
            ASSERT_FALSE(memory.readOverflow);
            EXPECT_EQ(memory.readOffset(), int(one));
            EXPECT_EQ(first.items.size(), std::size_t(budgetItems / 3 * 2));
            // Frees the first array's memory before the second is read. This gives nothing back to
            // the shared budget, as the second read must still fail there.
            first.items.clear();
            first.items.shrink_to_fit();
            if (shared)
                readFromByteStream(second, stream, budget);
            else
                readFromByteStream(second, stream);
            // Two thirds and two thirds make four thirds of one budget, so the second read fails
            // in the shared round; with a budget of its own it succeeds.
            EXPECT_EQ(memory.readOverflow, shared);
            EXPECT_EQ(second.items.empty(), shared);
        }
    }
    {
        // A map's pairs cost more than their value: as many as the budget's items do not fit.
        const std::uint32_t pairs = budgetItems;
        // Each pair takes seven bytes: key count 2, the letter k, its closing byte and an
        // undefined value. The bytes for the whole count are there, so the refusal comes from the
        // budget.
        std::vector<char> data{char(KindMap), char(pairs >> 24), char(pairs >> 16), char(pairs >> 8), char(pairs)};
        for (std::uint32_t i = 0; i < pairs; ++i)
            data.insert(data.end(), {0, 0, 0, 2, 'k', 0, char(KindUndefined)});
        ScriptVariant v;
        EXPECT_TRUE(readOverflows(data, v));
        EXPECT_TRUE(v.members.empty());
    }
}
