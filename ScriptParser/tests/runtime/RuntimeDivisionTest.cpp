/*
 * Checks 64-bit division and remainder routines, signed and unsigned, against the C++ operators
 * and against tables of edge cases. The fixture fetches four function pointers by link name from a
 * freshly bound symbol map, and its tests call through these. Random pairs cover operands for
 * which the built-in operators are defined; zero divisors and INT64_MIN / -1, for which they are
 * not, have fixed expected values instead. The last test calls RuntimeDivision::udivmod64
 * directly.
 */
#include "runtime/CoreStandartLibrary.h"
#include "runtime/RuntimeDivision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace {

using SDiv = std::int64_t (*)(std::int64_t, std::int64_t);
using UDiv = std::uint64_t (*)(std::uint64_t, std::uint64_t);

constexpr std::int64_t Min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t UMax64 = std::numeric_limits<std::uint64_t>::max();

// The routines as compiled code reaches them: through the table's link names.
class RuntimeDivision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::map<std::string, RuntimeSymbol> symbols;
        // The library object is a temporary: after this statement only the addresses copied into
        // the map are used.
        CoreStandartLibrary(nullptr, 0, nullptr).bindAddresses(symbols);
        divdi3 = reinterpret_cast<SDiv>(symbols["__divdi3"].address);
        moddi3 = reinterpret_cast<SDiv>(symbols["__moddi3"].address);
        udivdi3 = reinterpret_cast<UDiv>(symbols["__udivdi3"].address);
        umoddi3 = reinterpret_cast<UDiv>(symbols["__umoddi3"].address);
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        ASSERT_TRUE(divdi3 && moddi3 && udivdi3 && umoddi3);
    }

    SDiv divdi3 = nullptr;
    SDiv moddi3 = nullptr;
    UDiv udivdi3 = nullptr;
    UDiv umoddi3 = nullptr;
};

// Random operands of every magnitude: a 64-bit draw shifted right by 0..63.
std::uint64_t draw(std::mt19937_64& rng)
{
    // Two draws in a fixed order keep the sequence repeatable for a given seed. A shift by 63
    // leaves 0 or 1, so zero is a possible result and callers must be ready for it.
    const std::uint64_t bits = rng();
    return bits >> (rng() % 64);
}

} // namespace

TEST_F(RuntimeDivision, MatchesCOnRandomPairs)
{
    std::mt19937_64 rng(20261218);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t ua = rng() % 4 == 0 ? rng() : draw(rng);
        const std::uint64_t ub = draw(rng);
        if (ub == 0)
            continue;
        ASSERT_EQ(udivdi3(ua, ub), ua / ub) << ua << " / " << ub;
        ASSERT_EQ(umoddi3(ua, ub), ua % ub) << ua << " % " << ub;

        // Halving first keeps the value within 0..INT64_MAX, so the negation cannot overflow and
        // INT64_MIN does not come up here.
        const std::int64_t sa = (rng() & 1) ? -std::int64_t(ua >> 1) : std::int64_t(ua >> 1);
        std::int64_t sb = std::int64_t(ub >> 1);
        // ub is not 0 at this point, but ub == 1 halves to 0.
        if (sb == 0)
            continue;
        if (rng() & 1)
            sb = -sb;
        ASSERT_EQ(divdi3(sa, sb), sa / sb) << sa << " / " << sb;
        ASSERT_EQ(moddi3(sa, sb), sa % sb) << sa << " % " << sb;
    }
}

TEST_F(RuntimeDivision, SignedEdgeCases)
{
    // Quotients truncate toward zero and the remainder takes the dividend's sign: -7 / 2 gives -3
    // and -1, since -3 * 2 - 1 = -7.
    struct
    {
        std::int64_t a, b, quotient, remainder;
    } const cases[] = {
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {-7, -2, 3, -1},
        {7, 2, 3, 1},
        {0, -5, 0, 0},
        {5, 7, 0, 5},
        {Max64, 1, Max64, 0},
        {Max64, -1, -Max64, 0},
        {Min64, 1, Min64, 0},
        {Min64, 2, Min64 / 2, 0},
        {Min64, Max64, -1, -1},
        {Min64, Min64, 1, 0},
        {Max64, Min64, 0, Max64},
        // No trap: the quotient wraps to INT64_MIN.
        {Min64, -1, Min64, 0},
        // A zero divisor yields 0 instead of a processor fault.
        {7, 0, 0, 0},
        {Min64, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
        EXPECT_EQ(divdi3(c.a, c.b), c.quotient);
        EXPECT_EQ(moddi3(c.a, c.b), c.remainder);
    }
}

TEST_F(RuntimeDivision, UnsignedEdgeCases)
{
    struct
    {
        std::uint64_t a, b, quotient, remainder;
    } const cases[] = {
        {UMax64, 1, UMax64, 0},
        {5, 7, 0, 5},
        {UMax64, UMax64, 1, 0},
        {UMax64 - 1, UMax64, 0, UMax64 - 1},
        {UMax64, 2, UMax64 / 2, 1},
        {std::uint64_t(1) << 63, 3, (std::uint64_t(1) << 63) / 3, (std::uint64_t(1) << 63) % 3},
        {UMax64, std::uint64_t(1) << 63, 1, Max64},
        {0, 1, 0, 0},
        {12345, 0, 0, 0},
        {UMax64, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
        EXPECT_EQ(udivdi3(c.a, c.b), c.quotient);
        EXPECT_EQ(umoddi3(c.a, c.b), c.remainder);
    }
}

TEST(RuntimeDivisionRoutine, RemainderPointerIsOptional)
{
    std::uint64_t rest = 99;
    EXPECT_EQ(RuntimeDivision::udivmod64(100, 7, &rest), 14u);
    EXPECT_EQ(rest, 2u);
    EXPECT_EQ(RuntimeDivision::udivmod64(100, 7, nullptr), 14u);
    // Set again so that the 0 expected below must have been written by the zero-divisor path.
    rest = 99;
    EXPECT_EQ(RuntimeDivision::udivmod64(100, 0, &rest), 0u);
    EXPECT_EQ(rest, 0u);
}
