#pragma once

// 64-bit division for 32-bit controllers whose compiled code calls the
// runtime for it. The link names __udivdi3, __divdi3, __umoddi3 and
// __moddi3 are bound to these functions through the entry-point table; the
// functions themselves carry other names so this program never exports
// symbols that shadow the compiler support library.
//
// A zero divisor yields 0 (quotient and remainder); INT64_MIN / -1 yields
// INT64_MIN without a trap.

#include <cstdint>

namespace RuntimeDivision {
// Restoring shift-and-subtract division; the remainder is stored when
// `remainder` is not null.
std::uint64_t udivmod64(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder);
} // namespace RuntimeDivision

extern "C" {
std::uint64_t scriptrt_udivdi3(std::uint64_t a, std::uint64_t b);
std::int64_t scriptrt_divdi3(std::int64_t a, std::int64_t b);
std::uint64_t scriptrt_umoddi3(std::uint64_t a, std::uint64_t b);
std::int64_t scriptrt_moddi3(std::int64_t a, std::int64_t b);
}
