#pragma once

// The arithmetic rules of the VM's typed operations on plain numbers, shared
// by the operations on values and the compiled loop regions of the decoded
// run: integer wrap-around in the working type, the division rules and the
// relative equality of floats.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace VmOps {
namespace Rules {

inline constexpr const char* DivisionByZero = "Division by zero.";

// Out of line, so that the division helpers stay small enough to inline.
[[noreturn]] inline __attribute__((noinline, cold)) void throwDivisionByZero()
{
    throw std::domain_error(DivisionByZero);
}

// The working type of an integer kind: 32 bits for the narrow kinds (signed
// kinds sign-extended, unsigned zero-extended), the kind's own otherwise.
template <class T>
using Work = std::conditional_t<(sizeof(T) < 8), std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t>, T>;

template <class T>
inline T wrapAdd(Work<T> l, Work<T> r)
{
    using U = std::make_unsigned_t<Work<T>>;
    return T(U(l) + U(r));
}

template <class T>
inline T wrapSub(Work<T> l, Work<T> r)
{
    using U = std::make_unsigned_t<Work<T>>;
    return T(U(l) - U(r));
}

template <class T>
inline T wrapMul(Work<T> l, Work<T> r)
{
    using U = std::make_unsigned_t<Work<T>>;
    return T(U(l) * U(r));
}

template <class T>
inline T quotient(Work<T> l, Work<T> r)
{
    using U = std::make_unsigned_t<Work<T>>;
    if (r == 0)
        throwDivisionByZero();
    if constexpr (std::is_signed_v<T>) {
        // The most negative value divided by -1 wraps to itself.
        if (r == -1)
            return T(U(0) - U(l));
    }
    return T(l / r);
}

template <class T>
inline T remainder(Work<T> l, Work<T> r)
{
    if (r == 0)
        throwDivisionByZero();
    if constexpr (std::is_signed_v<T>) {
        if (r == -1)
            return T(0);
    }
    return T(l % r);
}

template <class T>
inline T shiftLeft(Work<T> l, Work<T> r)
{
    using U = std::make_unsigned_t<Work<T>>;
    if constexpr (sizeof(T) < 8) {
        return T(U(l) << (U(r) & 31u));
    } else {
        const unsigned count = unsigned(U(r) & 0xFFu);
        return count >= 64 ? T(0) : T(U(l) << count);
    }
}

template <class T>
inline T shiftRight(Work<T> l, Work<T> r)
{
    using U = std::make_unsigned_t<Work<T>>;
    if constexpr (sizeof(T) < 8) {
        return T(l >> (U(r) & 31u));
    } else {
        const unsigned count = unsigned(U(r) & 0xFFu);
        if (count >= 64)
            return std::is_signed_v<T> && l < 0 ? T(-1) : T(0);
        return T(l >> count);
    }
}

// "//" of floats; a zero quotient is +0, as an integer truncation gives it.
template <class F>
inline F floatQuotient(F l, F r)
{
    return F(std::trunc(F(l / r)) + F(0));
}

inline bool floatEqual(float l, float r)
{
    return std::fabs(l - r) <= 9.99999975e-6f * std::fmin(std::fabs(l), std::fabs(r));
}

inline bool floatEqual(double l, double r)
{
    return std::fabs(l - r) <= 1e-12 * std::fmin(std::fabs(l), std::fabs(r));
}

// BINOP codes whose result is a truth rather than a value of the kind.
inline constexpr bool truthOperation(int op)
{
    return op == 12 || op == 14 || (op >= 16 && op <= 21);
}

// The value-giving BINOPs on integers of T (the others give 0).
template <class T>
inline T integerValue(int op, Work<T> l, Work<T> r)
{
    switch (op) {
    case 0: return wrapAdd<T>(l, r);
    case 1: return wrapSub<T>(l, r);
    case 2: return remainder<T>(l, r);
    case 3: return wrapMul<T>(l, r);
    case 4:
    case 5: return quotient<T>(l, r);
    case 6: return T(l & r);
    case 7: return shiftLeft<T>(l, r);
    case 8: return shiftRight<T>(l, r);
    case 9: return T(l | r);
    case 10: return T(l ^ r);
    default: return T(0);
    }
}

template <class T>
inline bool integerTruth(int op, T l, T r)
{
    switch (op) {
    case 12: return l != 0 && r != 0;
    case 14: return l != 0 || r != 0;
    case 16: return l < r;
    case 17: return l > r;
    case 18: return l <= r;
    case 19: return l >= r;
    case 20: return l == r;
    case 21: return l != r;
    default: return false;
    }
}

template <class F>
inline F floatValue(int op, F l, F r)
{
    switch (op) {
    case 0: return F(l + r);
    case 1: return F(l - r);
    case 3: return F(l * r);
    case 4: return floatQuotient<F>(l, r);
    case 5: return F(l / r);
    default: return F(0);
    }
}

template <class F>
inline bool floatTruth(int op, F l, F r)
{
    switch (op) {
    case 20: return floatEqual(l, r);
    case 21: return !floatEqual(l, r);
    default: return integerTruth<F>(op, l, r);
    }
}

// BINOP on truths (0 or 1): every code gives a truth.
inline bool boolTruth(int op, int l, int r)
{
    switch (op) {
    case 0:
    case 9: return (l | r) != 0;
    case 1:
    case 10: return (l ^ r) != 0;
    case 3:
    case 6: return (l & r) != 0;
    default: return integerTruth<int>(op, l, r);
    }
}

// UNOP "-" and "++"/"--" on a number of T.
template <class T>
inline T negated(T x)
{
    if constexpr (std::is_integral_v<T>)
        return wrapSub<T>(0, x);
    else
        return T(-x);
}

template <class T>
inline T stepped(T x, bool up)
{
    if constexpr (std::is_integral_v<T>)
        return up ? wrapAdd<T>(x, 1) : wrapAdd<T>(x, -1);
    else
        return up ? T(x + 1) : T(x - 1);
}

} // namespace Rules
} // namespace VmOps
