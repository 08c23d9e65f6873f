#include "runtime/RuntimeDivision.h"

namespace {

constexpr std::uint64_t TopBit = std::uint64_t(1) << 63;

std::uint64_t magnitude(std::int64_t v)
{
    // Unsigned negation: INT64_MIN has no positive int64 counterpart.
    return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
}

std::int64_t withSign(std::uint64_t magnitudeValue, bool negative)
{
    const std::uint64_t bits = negative ? std::uint64_t(0) - magnitudeValue : magnitudeValue;
    return std::int64_t(bits); // two's complement; INT64_MIN / -1 wraps to INT64_MIN
}

} // namespace

namespace RuntimeDivision {

std::uint64_t udivmod64(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder)
{
    // Without this the alignment loop would never see the top bit.
    if (divisor == 0) {
        if (remainder)
            *remainder = 0;
        return 0;
    }
    std::uint64_t mask = 1;
    while (!(divisor & TopBit)) {
        divisor <<= 1;
        mask <<= 1;
    }
    std::uint64_t rest = dividend;
    std::uint64_t quotient = 0;
    while (mask) {
        if (rest >= divisor) {
            rest -= divisor;
            quotient += mask;
        }
        divisor >>= 1;
        mask >>= 1;
    }
    if (remainder)
        *remainder = rest;
    return quotient;
}

} // namespace RuntimeDivision

extern "C" {

std::uint64_t scriptrt_udivdi3(std::uint64_t a, std::uint64_t b)
{
    return RuntimeDivision::udivmod64(a, b, nullptr);
}

std::int64_t scriptrt_divdi3(std::int64_t a, std::int64_t b)
{
    const std::uint64_t q = RuntimeDivision::udivmod64(magnitude(a), magnitude(b), nullptr);
    return withSign(q, (a < 0) != (b < 0));
}

std::uint64_t scriptrt_umoddi3(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t rest = 0;
    RuntimeDivision::udivmod64(a, b, &rest);
    return rest;
}

std::int64_t scriptrt_moddi3(std::int64_t a, std::int64_t b)
{
    // The remainder takes the dividend's sign, as C's % does.
    std::uint64_t rest = 0;
    RuntimeDivision::udivmod64(magnitude(a), magnitude(b), &rest);
    return withSign(rest, a < 0);
}

} // extern "C"
