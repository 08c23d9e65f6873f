/*
 * Supplies the arithmetic that compiled scripts call by name, as small functions without shared
 * state apart from the C library's random generator. Float-to-integer work goes through two
 * saturating helpers, because a plain C++ cast of NaN or an out-of-range value is undefined. One
 * table at the end pairs names with addresses and is walked once to register them; several names
 * may share a function.
 */
#include "entries/EntryFamilies.h"

#include "runtime/CoreStandartLibrary.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

// Floating-point mathematics, shifts, conversions and random numbers of
// compiled scripts. Every result is defined: float-to-integer conversions
// give 0 for NaN and saturate out of range, as generated code does.

namespace {

// Both limits are powers of two and exact as doubles. The largest 64-bit integers are not:
// converted to double they round up to these values.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

std::int64_t saturatedInt64(double a)
{
    // NaN has to be caught first, since comparisons with it are false and it would fall through to
    // the cast.
    if (std::isnan(a))
        return 0;
    // The test includes equality because 2^63 is already one above the largest int64. The lower
    // test is strict because -2^63 itself fits.
    if (a >= kTwoTo63)
        return std::numeric_limits<std::int64_t>::max();
    if (a < -kTwoTo63)
        return std::numeric_limits<std::int64_t>::min();
    // The cast drops the fraction toward zero: -2.7 gives -2.
    return static_cast<std::int64_t>(a);
}

std::uint64_t saturatedUInt64(double a)
{
    // Negative input ends at 0 instead of wrapping: -3.5 gives 0, and so does 0.5 through the cast
    // below.
    if (std::isnan(a) || a <= 0.0)
        return 0;
    if (a >= kTwoTo64)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(a);
}

// The <cmath> names are overloaded and have no single address to deduce, so each gets a wrapper
// with one fixed double signature. Input outside a function's domain follows the floating-point
// rules, for example NaN for the square root of -1.
double sinEntry(double a) { return std::sin(a); }
double cosEntry(double a) { return std::cos(a); }
double tanEntry(double a) { return std::tan(a); }
double asinEntry(double a) { return std::asin(a); }
double acosEntry(double a) { return std::acos(a); }
double atanEntry(double a) { return std::atan(a); }
double atan2Entry(double y, double x) { return std::atan2(y, x); }
double sqrEntry(double a) { return a * a; }
double sqrtEntry(double a) { return std::sqrt(a); }
double absEntry(double a) { return std::fabs(a); }
double powEntry(double a, double b) { return std::pow(a, b); }
double expEntry(double a) { return std::exp(a); }
double lnEntry(double a) { return std::log(a); }
// Base 10, unlike lnEntry: 1000 gives 3.
double logEntry(double a) { return std::log10(a); }
double negEntry(double a) { return -a; }

// A divisor whose integer part is 0 gives 0.
double modEntry(double a, double b)
{
    // Both operands are cut to unsigned integers before the remainder is taken: 7.9 and 3.5 become
    // 7 and 3 and give 1. A negative dividend counts as 0, and a negative divisor gives 0 as well.
    const std::uint64_t divisor = saturatedUInt64(b);
    if (divisor == 0)
        return 0.0;
    return static_cast<double>(saturatedUInt64(a) % divisor);
}

// -0.0 equals 0.0; NaN equals nothing and selects b.
double selEntry(double g, double a, double b)
{
    return g == 0.0 ? a : b;
}

double truncEntry(double a)
{
    if (std::isnan(a))
        return 0.0;
    // The bounds are exclusive limits on what still truncates into int32: -2147483648.9 passes and
    // gives -2147483648. Anything beyond them, in either direction, gives the lowest int32, so
    // 3000000000 also yields -2147483648.
    if (a <= -2147483649.0 || a >= 2147483648.0)
        return -2147483648.0;
    return static_cast<double>(static_cast<std::int32_t>(a));
}

double degEntry(double a)
{
    // Radians to degrees.
    return a * 180.0 / 3.141592653589793;
}

// Only the low eight bits of the count take part; 64 and more clear all.
std::uint64_t rolEntry(std::uint64_t in, std::uint64_t n)
{
    // A count of 260 shifts by 4, and 256 leaves the value unchanged.
    n &= 0xff;
    // Shifting a 64-bit value by 64 or more is undefined in C++, hence the test. Bits pushed out
    // at the top are dropped.
    return n >= 64 ? 0 : in << n;
}

std::uint64_t rorEntry(std::uint64_t in, std::uint64_t n)
{
    n &= 0xff;
    // The operand is unsigned, so zeros enter from the top.
    return n >= 64 ? 0 : in >> n;
}

// The C library's generator scaled to 0..32767 (glibc's RAND_MAX is larger).
std::int32_t randEntry()
{
    // With RAND_MAX 2147483647 the divisor is 65535 + 1 = 65536, and the largest draw gives 32767.
    // The added 1 also keeps the divisor above zero when RAND_MAX is just 32767.
    return static_cast<std::int32_t>(std::rand() / (RAND_MAX / 32768 + 1));
}

std::int32_t randmaxEntry()
{
    // Must stay equal to the upper end of randEntry.
    return 32767;
}

template <class T> T identity(T value)
{
    // The argument already has type T on arrival, so any narrowing belongs to the caller.
    return value;
}

std::int32_t boolToInt(bool value) { return value ? 1 : 0; }
std::int64_t boolToInt64(bool value) { return value ? 1 : 0; }
bool intToBool(std::int32_t value) { return value != 0; }
// Tests all 64 bits: 4294967296 is true, though its low 32 bits are zero.
bool intToBool64(std::int64_t value) { return value != 0; }
std::int64_t floatToInt(double value) { return saturatedInt64(value); }
// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double intToFloat(std::int64_t value) { return static_cast<double>(value); }

std::uint16_t swapBytes(std::uint16_t word)
{
    // The shift happens in int, so the cast has to drop the bits above 16: 0x1234 gives 0x123412,
    // then 0x3412.
    return static_cast<std::uint16_t>((word >> 8) | (word << 8));
}

std::uint32_t readInt(std::uint16_t lower, std::uint16_t high, bool be)
{
    // Swaps the bytes inside each word but not the words: 0x3412 and 0x7856 give 0x56781234 with
    // be set, 0x78563412 without.
    if (be) {
        lower = swapBytes(lower);
        high = swapBytes(high);
    }
    // Widening to unsigned before the shift keeps a high word of 0x8000 or more out of the sign
    // bit of int.
    return (std::uint32_t(high) << 16) | lower;
}

} // namespace

void provideMathEntries()
{
    // Storing addresses as void* drops the signatures, so the compiler cannot check a caller
    // against its function. A changed parameter or return type has to be matched in the code that
    // calls the entry.
    const struct
    {
        const char* name;
        void* address;
    } entries[] = {
        {"sin", entryAddress(sinEntry)},
        {"cos", entryAddress(cosEntry)},
        {"tan", entryAddress(tanEntry)},
        {"asin", entryAddress(asinEntry)},
        {"acos", entryAddress(acosEntry)},
        {"atan", entryAddress(atanEntry)},
        {"atan2", entryAddress(atan2Entry)},
        {"sqr", entryAddress(sqrEntry)},
        {"sqrt", entryAddress(sqrtEntry)},
        {"abs", entryAddress(absEntry)},
        {"pow", entryAddress(powEntry)},
        {"expt", entryAddress(powEntry)},
        {"xpy", entryAddress(powEntry)},
        {"exp", entryAddress(expEntry)},
        {"ln", entryAddress(lnEntry)},
        {"log", entryAddress(logEntry)},
        {"mod", entryAddress(modEntry)},
        {"neg", entryAddress(negEntry)},
        {"sel", entryAddress(selEntry)},
        {"trunc", entryAddress(truncEntry)},
        {"deg", entryAddress(degEntry)},
        {"rol", entryAddress(rolEntry)},
        {"ror", entryAddress(rorEntry)},
        {"rand", entryAddress(randEntry)},
        {"randmax", entryAddress(randmaxEntry)},
        {"ConvertToINT8", entryAddress(identity<std::int8_t>)},
        {"ConvertToUINT8", entryAddress(identity<std::uint8_t>)},
        {"ConvertToINT16", entryAddress(identity<std::int16_t>)},
        {"ConvertToUINT16", entryAddress(identity<std::uint16_t>)},
        {"ConvertToINT32", entryAddress(identity<std::int32_t>)},
        {"ConvertToUINT32", entryAddress(identity<std::uint32_t>)},
        {"ConvertToINT64", entryAddress(identity<std::int64_t>)},
        {"ConvertToUINT64", entryAddress(identity<std::uint64_t>)},
        {"ConvertToFloat32", entryAddress(identity<float>)},
        {"ConvertToFloat64", entryAddress(identity<double>)},
        {"ConvertToBool", entryAddress(identity<bool>)},
        {"booltoint", entryAddress(boolToInt)},
        {"booltoint64", entryAddress(boolToInt64)},
        {"inttobool", entryAddress(intToBool)},
        {"inttobool64", entryAddress(intToBool64)},
        {"floattoint", entryAddress(floatToInt)},
        {"inttofloat", entryAddress(intToFloat)},
        {"readint", entryAddress(readInt)},
    };
    for (const auto& entry : entries)
        CoreStandartLibrary::provideAddress(entry.name, entry.address);
}
