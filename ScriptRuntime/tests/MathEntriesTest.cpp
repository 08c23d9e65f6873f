/*
 * Calls the arithmetic, shift, division, random and conversion entries by name through the entry
 * table and compares their results with tables of inputs and expected values. The signature given
 * to get() has to agree with the entry, because the address is cast without a check. Many cases
 * sit at the edge of a type's range, where a plain C++ cast, shift or division would be undefined
 * and the entry is expected to give a fixed result. The one- and two-operand float tables share
 * expectSameDouble, which also tells the two zeros apart.
 */
#include "EntryTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Same value, NaN for NaN, and the sign of a zero kept.
void expectSameDouble(double got, double want)
{
    // NaN is unequal to itself, so it has to be handled before the comparison below.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << got;
        return;
    }
    // This allows up to four units in the last place, which leaves room for the rounding of kPi
    // and of the library functions.
    EXPECT_DOUBLE_EQ(got, want);
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
    if (want == 0.0) {
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << got;
    }
}

TEST(MathEntries, UnaryFloatEntries)
{
    struct Case
    {
        const char* name;
        double a;
        double want;
    };
    // trunc returns a double but is held to the range of a 32-bit integer. 2147483647.9 loses its
    // fraction and fits, while 2147483648.0 does not and gives -2147483648, as do 1e10 and both
    // infinities. NaN gives 0.
    const Case cases[] = {
        {"sin", 0.0, 0.0},
        {"sin", kPi / 2, 1.0},
        {"sin", -kPi / 6, -0.5},
        {"cos", 0.0, 1.0},
        {"cos", kPi, -1.0},
        {"tan", kPi / 4, 1.0},
        {"tan", -0.0, -0.0},
        {"asin", 1.0, kPi / 2},
        {"asin", 2.0, kNaN},
        {"acos", 1.0, 0.0},
        {"acos", -1.0, kPi},
        {"atan", 1.0, kPi / 4},
        {"atan", kInf, kPi / 2},
        {"sqr", -3.0, 9.0},
        {"sqr", 1.5, 2.25},
        {"sqrt", 2.0, 1.4142135623730951},
        {"sqrt", 0.0, 0.0},
        {"sqrt", -1.0, kNaN},
        {"abs", -2.5, 2.5},
        {"abs", -0.0, 0.0},
        {"abs", -kInf, kInf},
        {"exp", 1.0, 2.718281828459045},
        {"exp", 0.0, 1.0},
        {"ln", 2.718281828459045, 1.0},
        {"ln", 0.0, -kInf},
        {"log", 1000.0, 3.0},
        {"log", 0.01, -2.0},
        {"neg", 2.0, -2.0},
        {"neg", 0.0, -0.0},
        {"deg", kPi, 180.0},
        {"deg", 1.0, 57.29577951308232},
        {"deg", -kPi / 2, -90.0},
        {"trunc", 3.7, 3.0},
        {"trunc", -3.7, -3.0},
        {"trunc", 1e10, -2147483648.0},
        {"trunc", -1e10, -2147483648.0},
        {"trunc", 2147483647.9, 2147483647.0},
        {"trunc", 2147483648.0, -2147483648.0},
        {"trunc", -2147483648.9, -2147483648.0},
        {"trunc", -2147483649.0, -2147483648.0},
        {"trunc", kInf, -2147483648.0},
        {"trunc", -kInf, -2147483648.0},
        {"trunc", kNaN, 0.0},
    };
    EntryTable table;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.a) + ")");
        auto* f = table.get<double(double)>(c.name);
        ASSERT_NE(f, nullptr);
        const double got = f(c.a);
        // Half a turn has to come out as exactly 180, without the tolerance of expectSameDouble.
        if (std::string(c.name) == "deg" && c.a == kPi) {
            EXPECT_EQ(got, 180.0);
        }
        expectSameDouble(got, c.want);
    }
}

TEST(MathEntries, BinaryFloatEntries)
{
    struct Case
    {
        const char* name;
        double a;
        double b;
        double want;
    };
    // For mod, 7.9 and 2.5 become 7 and 2, which leaves 1. A divisor that turns into 0, such as
    // 0.9, -2.0 or NaN, gives 0 instead of a fault. 1e30 becomes 2^64 - 1, whose remainder by 7 is
    // 1. The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold; it is read as
    // 9007199254740992, hence 992.
    const Case cases[] = {
        {"atan2", 1.0, -1.0, 3 * kPi / 4},
        {"atan2", 0.0, -1.0, kPi},
        {"atan2", -0.0, -1.0, -kPi},
        {"atan2", -1.0, 0.0, -kPi / 2},
        {"pow", 2.0, 10.0, 1024.0},
        {"pow", 9.0, 0.5, 3.0},
        {"pow", -8.0, 1.0 / 3.0, kNaN},
        {"pow", 0.0, -1.0, kInf},
        {"expt", 2.0, -2.0, 0.25},
        {"xpy", 10.0, 3.0, 1000.0},
        // Operands go to unsigned 64-bit integers: fraction dropped,
        // negative and NaN to 0, too large to the maximum.
        {"mod", 7.9, 2.5, 1.0},
        {"mod", 7.0, 7.0, 0.0},
        {"mod", 2.0, 7.0, 2.0},
        {"mod", 7.0, 0.0, 0.0},
        {"mod", 7.0, 0.9, 0.0},
        {"mod", 7.0, -2.0, 0.0},
        {"mod", -7.0, 2.0, 0.0},
        {"mod", kNaN, 2.0, 0.0},
        {"mod", 7.0, kNaN, 0.0},
        {"mod", 1e30, 7.0, double(kU64Max % 7)},
        {"mod", kInf, 10.0, double(kU64Max % 10)},
        {"mod", 10.0, 1e30, 10.0},
        {"mod", 9007199254740993.0, 1000.0, 992.0},
    };
    EntryTable table;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")");
        auto* f = table.get<double(double, double)>(c.name);
        ASSERT_NE(f, nullptr);
        expectSameDouble(f(c.a, c.b), c.want);
    }
    // The three names lead to one function, so a change made for one of them reaches the others.
    EXPECT_EQ(table.address("pow"), table.address("expt"));
    EXPECT_EQ(table.address("pow"), table.address("xpy"));
}

TEST(MathEntries, SelPicksSecondOnlyForZero)
{
    struct Case
    {
        double g;
        double want;
    };
    // A g that compares unequal to zero picks the third argument, here 2.0. That includes NaN, and
    // 1e-300, which would be lost if g were first turned into an integer. -0.0 equals zero and
    // picks the second argument.
    const Case cases[] = {{0.0, 1.0}, {-0.0, 1.0}, {2.5, 2.0}, {-1.0, 2.0}, {1e-300, 2.0}, {kNaN, 2.0}, {kInf, 2.0}};
    EntryTable table;
    auto* sel = table.get<double(double, double, double)>("sel");
    ASSERT_NE(sel, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        EXPECT_EQ(sel(c.g, 1.0, 2.0), c.want);
    }
}

TEST(MathEntries, ShiftsUseTheLowEightBitsOfTheCount)
{
    struct Case
    {
        const char* name;
        std::uint64_t in;
        std::uint64_t n;
        std::uint64_t want;
    };
    // The count is first cut to its low eight bits: 257 becomes 1, so 3 gives 6, and 256 becomes
    // 0, which leaves the value as it was. A remaining count from 64 to 255 gives 0, a case that
    // C++ leaves undefined for a plain shift. With 256 + 60 the value moves right by 60 bits and
    // its top four remain, 0xF.
    const Case cases[] = {
        {"rol", 1, 63, 9223372036854775808ULL},
        {"rol", 1, 64, 0},
        {"rol", 1, 255, 0},
        {"rol", 1, 256, 1},
        {"rol", 3, 257, 6},
        {"rol", 1, (1ULL << 63) + 1, 2},
        {"rol", 0x8000000000000001ULL, 1, 2}, // a shift, not a rotation
        {"rol", 0xFFFFFFFFULL, 32, 0xFFFFFFFF00000000ULL},
        {"rol", 0x80000000ULL, 1, 0x100000000ULL},
        {"rol", 0xABCDULL, 0, 0xABCDULL},
        {"ror", 9223372036854775808ULL, 63, 1},
        {"ror", 1, 1, 0},
        {"ror", 0xFFFFFFFF00000000ULL, 32, 0xFFFFFFFFULL},
        {"ror", 0x100000000ULL, 1, 0x80000000ULL},
        {"ror", kU64Max, 64, 0},
        {"ror", kU64Max, 200, 0},
        {"ror", kU64Max, 256, kU64Max},
        {"ror", kU64Max, 256 + 60, 0xF},
    };
    EntryTable table;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.in) + ", " + std::to_string(c.n) + ")");
        auto* f = table.get<std::uint64_t(std::uint64_t, std::uint64_t)>(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f(c.in, c.n), c.want);
    }
}

TEST(MathEntries, DivisionRoutines)
{
    struct Case
    {
        std::int64_t a;
        std::int64_t b;
        std::int64_t want;
    };
    // Quotients are cut toward zero, so -7 / 2 is -3 and not -4. Division by zero gives 0, and
    // kI64Min / -1 gives kI64Min because 2^63 does not fit. The plain operator is undefined for
    // both.
    const Case cases[] = {{-7, 2, -3}, {7, -2, -3}, {-7, -2, 3}, {7, 2, 3}, {7, 0, 0}, {kI64Min, -1, kI64Min}};
    EntryTable table;
    auto* divdi3 = table.get<std::int64_t(std::int64_t, std::int64_t)>("__divdi3");
    auto* udivdi3 = table.get<std::uint64_t(std::uint64_t, std::uint64_t)>("__udivdi3");
    ASSERT_NE(divdi3, nullptr);
    ASSERT_NE(udivdi3, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
        EXPECT_EQ(divdi3(c.a, c.b), c.want);
    }
    // Read as a signed number this dividend would be -1 and the quotient 0, so the case separates
    // the unsigned routine from the signed one.
    EXPECT_EQ(udivdi3(kU64Max, 2), kU64Max / 2);
    EXPECT_EQ(udivdi3(5, 0), 0u);
}

TEST(MathEntries, RandStaysWithinRandmax)
{
    EntryTable table;
    auto* rand = table.get<std::int32_t()>("rand");
    auto* randmax = table.get<std::int32_t()>("randmax");
    ASSERT_NE(rand, nullptr);
    ASSERT_NE(randmax, nullptr);
    std::set<std::int32_t> seen;
    // A generator with a smaller range would still pass both limits in the loop, so at least one
    // value from the upper half is required as well.
    bool upperHalf = false;
    for (int i = 0; i < 20000; ++i) {
        const std::int32_t r = rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        upperHalf = upperHalf || r >= 16384;
        seen.insert(r);
    }
    EXPECT_TRUE(upperHalf);
    // 20000 even draws from 32768 values give about 15000 different ones, so this bound leaves
    // ample room for chance.
    EXPECT_GT(seen.size(), 10000u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(randmax(), 32767);
}

// T is both the argument and the return type, so a value travels at its real width. A failed
// lookup leaves only this helper, and the calling test goes on with the next type.
template <class T> void expectIdentity(const EntryTable& table, const char* name, std::initializer_list<T> values)
{
    auto* f = table.get<T(T)>(name);
    ASSERT_NE(f, nullptr) << name;
    // The unary plus widens 8-bit values to int, so that a failure prints a number and not a
    // character.
    for (T v : values)
        EXPECT_EQ(f(v), v) << name << " " << +v;
}

TEST(MathEntries, ConvertToGivesTheValueBack)
{
    EntryTable table;
    expectIdentity<std::int8_t>(table, "ConvertToINT8", {-128, -1, 0, 127});
    expectIdentity<std::uint8_t>(table, "ConvertToUINT8", {0, 128, 255});
    expectIdentity<std::int16_t>(table, "ConvertToINT16", {-32768, -1, 32767});
    expectIdentity<std::uint16_t>(table, "ConvertToUINT16", {0, 0x8000, 0xFFFF});
    expectIdentity<std::int32_t>(table, "ConvertToINT32", {std::numeric_limits<std::int32_t>::min(), -1, 7});
    expectIdentity<std::uint32_t>(table, "ConvertToUINT32", {0u, 0x80000000u, 0xFFFFFFFFu});
    expectIdentity<std::int64_t>(table, "ConvertToINT64", {kI64Min, -1, kI64Max});
    expectIdentity<std::uint64_t>(table, "ConvertToUINT64", {0, 1ULL << 63, kU64Max});
    expectIdentity<float>(table, "ConvertToFloat32", {1.5f, -3.25e30f, std::numeric_limits<float>::denorm_min()});
    // 1e-310 is a subnormal double: it would become zero if it passed through a float on the way.
    expectIdentity<double>(table, "ConvertToFloat64", {0.1, -kInf, 1e-310});
    expectIdentity<bool>(table, "ConvertToBool", {true, false});

    // expectIdentity compares with ==, which takes -0.0 for 0.0 and fails for NaN, so these two
    // values are checked here.
    auto* f32 = table.get<float(float)>("ConvertToFloat32");
    ASSERT_NE(f32, nullptr);
    EXPECT_TRUE(std::signbit(f32(-0.0f)));
    EXPECT_TRUE(std::isnan(f32(std::numeric_limits<float>::quiet_NaN())));
}

TEST(MathEntries, BoolAndIntegerConversions)
{
    EntryTable table;
    auto* booltoint = table.get<std::int32_t(bool)>("booltoint");
    auto* booltoint64 = table.get<std::int64_t(bool)>("booltoint64");
    auto* inttobool = table.get<bool(std::int32_t)>("inttobool");
    auto* inttobool64 = table.get<bool(std::int64_t)>("inttobool64");
    ASSERT_TRUE(booltoint && booltoint64 && inttobool && inttobool64);
    EXPECT_EQ(booltoint(true), 1);
    EXPECT_EQ(booltoint(false), 0);
    EXPECT_EQ(booltoint64(true), 1);
    EXPECT_EQ(booltoint64(false), 0);

    // 4294967296 is 2^32 and has a zero low half, so an answer taken from 32 bits alone would be
    // false.
    const std::pair<std::int64_t, bool> ints[] = {{0, false}, {1, true}, {-1, true}, {4294967296LL, true},
                                                  {kI64Min, true}, {0x80000000LL, true}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(inttobool64(c.first), c.second);
        // The 32-bit entry gets only the values that fit. Narrowed, 4294967296 would arrive as 0
        // and contradict its expected true.
        if (c.first >= std::numeric_limits<std::int32_t>::min()
            && c.first <= std::numeric_limits<std::int32_t>::max()) {
            EXPECT_EQ(inttobool(std::int32_t(c.first)), c.second);
        }
    }
    EXPECT_TRUE(inttobool(std::numeric_limits<std::int32_t>::min()));
}

TEST(MathEntries, FloatToIntSaturatesAndIntToFloatRounds)
{
    struct Case
    {
        double a;
        std::int64_t want;
    };
    // The fraction is dropped toward zero, a value out of range stops at the nearer limit, and NaN
    // gives 0. 9223372036854775808.0 is 2^63, one more than the largest int64, so it gives
    // kI64Max.
    const Case cases[] = {
        {3.9, 3},
        {-3.9, -3},
        {-0.0, 0},
        {kNaN, 0},
        {1e300, kI64Max},
        {-1e300, kI64Min},
        {kInf, kI64Max},
        {-kInf, kI64Min},
        {9223372036854775808.0, kI64Max},
        {-9223372036854775808.0, kI64Min},
        {9223372036854774784.0, 9223372036854774784LL}, // the largest double below 2^63
        {-9223372036854777856.0, kI64Min},             // the next double below -2^63
    };
    EntryTable table;
    auto* floattoint = table.get<std::int64_t(double)>("floattoint");
    auto* inttofloat = table.get<double(std::int64_t)>("inttofloat");
    ASSERT_TRUE(floattoint && inttofloat);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(floattoint(c.a), c.want);
    }
    EXPECT_EQ(inttofloat(-5), -5.0);
    // 2^63 - 1 has no double of its own and rounds up to 2^63.
    EXPECT_EQ(inttofloat(kI64Max), 9223372036854775808.0);
    EXPECT_EQ(inttofloat(kI64Min), -9223372036854775808.0);
    EXPECT_EQ(inttofloat((1LL << 53) + 1), 9007199254740992.0); // ties to even
    // 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4, and the tie goes to the latter, so this
    // one rounds up where the line above rounds down.
    EXPECT_EQ(inttofloat((1LL << 53) + 3), 9007199254740996.0);
}

TEST(MathEntries, ReadintJoinsRegisterWords)
{
    struct Case
    {
        std::uint16_t lower;
        std::uint16_t high;
        bool be;
        std::uint32_t want;
    };
    // The argument named high is always the upper half: 0x1234 and 0x5678 give 0x56781234. With be
    // set, the two bytes inside each word are swapped but the words keep their places, which gives
    // 0x7856 and 0x3412. This is not a reversal of all four bytes, which would be 0x34127856.
    const Case cases[] = {
        {0x1234, 0x5678, false, 0x56781234u},
        {0x1234, 0x5678, true, 0x78563412u},
        {0xFFFF, 0x0000, false, 0x0000FFFFu},
        {0x0000, 0xFFFF, false, 0xFFFF0000u},
        {0x00FF, 0xFF00, true, 0x00FFFF00u},
        {0x8001, 0x0180, true, 0x80010180u},
    };
    EntryTable table;
    auto* readint = table.get<std::uint32_t(std::uint16_t, std::uint16_t, bool)>("readint");
    ASSERT_NE(readint, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + " " + std::to_string(c.high) + " " + std::to_string(c.be));
        EXPECT_EQ(readint(c.lower, c.high, c.be), c.want);
    }
}

} // namespace
