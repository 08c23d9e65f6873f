#include "VmTypedOps.h"

#include "ScriptVariant.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace VmOps {
namespace {

const char* const DivisionByZero = "Division by zero.";

// Per value type: its kind, the held value read and written without
// conversion, the converting read for operands of another kind and the store
// that keeps the target's kind (through a ptr into the designated element).
template <class T> struct KindTraits;

template <> struct KindTraits<float> {
    static constexpr std::uint8_t kind = KindFloat32;
    static float held(const ScriptVariant& v) { return v.value.f; }
    static float convert(const ScriptVariant& v) { return v.toFloat(); }
    static void hold(ScriptVariant& v, float x) { v.value.f = x; }
    static void store(ScriptVariant& v, float x) { v.storeFloat(x); }
};
template <> struct KindTraits<double> {
    static constexpr std::uint8_t kind = KindFloat64;
    static double held(const ScriptVariant& v) { return v.value.d; }
    static double convert(const ScriptVariant& v) { return v.toDouble(); }
    static void hold(ScriptVariant& v, double x) { v.value.d = x; }
    static void store(ScriptVariant& v, double x) { v.storeDouble(x); }
};
template <> struct KindTraits<std::int8_t> {
    static constexpr std::uint8_t kind = KindInt8;
    static std::int8_t held(const ScriptVariant& v) { return v.value.i8; }
    static std::int8_t convert(const ScriptVariant& v) { return v.toInt8(); }
    static void hold(ScriptVariant& v, std::int8_t x) { v.value.i8 = x; }
    static void store(ScriptVariant& v, std::int8_t x) { v.storeInt8(x); }
};
template <> struct KindTraits<std::uint8_t> {
    static constexpr std::uint8_t kind = KindUInt8;
    static std::uint8_t held(const ScriptVariant& v) { return v.value.u8; }
    static std::uint8_t convert(const ScriptVariant& v) { return v.toUInt8(); }
    static void hold(ScriptVariant& v, std::uint8_t x) { v.value.u8 = x; }
    static void store(ScriptVariant& v, std::uint8_t x) { v.storeUInt8(x); }
};
template <> struct KindTraits<std::int16_t> {
    static constexpr std::uint8_t kind = KindInt16;
    static std::int16_t held(const ScriptVariant& v) { return v.value.i16; }
    static std::int16_t convert(const ScriptVariant& v) { return v.toInt16(); }
    static void hold(ScriptVariant& v, std::int16_t x) { v.value.i16 = x; }
    static void store(ScriptVariant& v, std::int16_t x) { v.storeInt16(x); }
};
template <> struct KindTraits<std::uint16_t> {
    static constexpr std::uint8_t kind = KindUInt16;
    static std::uint16_t held(const ScriptVariant& v) { return v.value.u16; }
    static std::uint16_t convert(const ScriptVariant& v) { return v.toUInt16(); }
    static void hold(ScriptVariant& v, std::uint16_t x) { v.value.u16 = x; }
    static void store(ScriptVariant& v, std::uint16_t x) { v.storeUInt16(x); }
};
template <> struct KindTraits<std::int32_t> {
    static constexpr std::uint8_t kind = KindInt32;
    static std::int32_t held(const ScriptVariant& v) { return v.value.i32; }
    static std::int32_t convert(const ScriptVariant& v) { return v.toInt32(); }
    static void hold(ScriptVariant& v, std::int32_t x) { v.value.i32 = x; }
    static void store(ScriptVariant& v, std::int32_t x) { v.storeInt32(x); }
};
template <> struct KindTraits<std::uint32_t> {
    static constexpr std::uint8_t kind = KindUInt32;
    static std::uint32_t held(const ScriptVariant& v) { return v.value.u32; }
    static std::uint32_t convert(const ScriptVariant& v) { return v.toUInt32(); }
    static void hold(ScriptVariant& v, std::uint32_t x) { v.value.u32 = x; }
    static void store(ScriptVariant& v, std::uint32_t x) { v.storeUInt32(x); }
};
template <> struct KindTraits<std::int64_t> {
    static constexpr std::uint8_t kind = KindInt64;
    static std::int64_t held(const ScriptVariant& v) { return v.value.i64; }
    static std::int64_t convert(const ScriptVariant& v) { return v.toInt64(); }
    static void hold(ScriptVariant& v, std::int64_t x) { v.value.i64 = x; }
    static void store(ScriptVariant& v, std::int64_t x) { v.storeInt64(x); }
};
template <> struct KindTraits<std::uint64_t> {
    static constexpr std::uint8_t kind = KindUInt64;
    static std::uint64_t held(const ScriptVariant& v) { return v.value.u64; }
    static std::uint64_t convert(const ScriptVariant& v) { return v.toUInt64(); }
    static void hold(ScriptVariant& v, std::uint64_t x) { v.value.u64 = x; }
    static void store(ScriptVariant& v, std::uint64_t x) { v.storeUInt64(x); }
};

template <class T>
inline T read(const ScriptVariant& v)
{
    using K = KindTraits<T>;
    return v.kind == K::kind ? K::held(v) : K::convert(v);
}

inline bool readBool(const ScriptVariant& v)
{
    return v.kind == KindBool ? v.value.b != 0 : v.toBool();
}

// A new value of T's kind; the same as the kind-setting store setX(x, kind).
template <class T>
inline void setValue(ScriptVariant& v, T x)
{
    v.kind = KindTraits<T>::kind;
    KindTraits<T>::hold(v, x);
}

inline void setBool(ScriptVariant& v, bool x)
{
    v.kind = KindBool;
    v.value.b = x ? 1 : 0;
}

// A new string value; the text buffer of the target is reused when it holds
// the only reference to it.
inline void setString(ScriptVariant& v, std::string&& text)
{
    v.kind = KindString;
    if (v.text && v.text.use_count() == 1)
        *v.text = std::move(text);
    else
        v.text = std::make_shared<std::string>(std::move(text));
}

inline void setUndefined(ScriptVariant& v)
{
    v.kind = KindUndefined;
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
        throw std::domain_error(DivisionByZero);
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
        throw std::domain_error(DivisionByZero);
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

template <class T>
void integerBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    using W = Work<T>;
    const W r = W(read<T>(right));
    const W l = W(read<T>(left));
    switch (op) {
    case 0: setValue<T>(result, wrapAdd<T>(l, r)); return;
    case 1: setValue<T>(result, T(std::make_unsigned_t<W>(l) - std::make_unsigned_t<W>(r))); return;
    case 2: setValue<T>(result, remainder<T>(l, r)); return;
    case 3: setValue<T>(result, wrapMul<T>(l, r)); return;
    case 4:
    case 5: setValue<T>(result, quotient<T>(l, r)); return;
    case 6: setValue<T>(result, T(l & r)); return;
    case 7: setValue<T>(result, shiftLeft<T>(l, r)); return;
    case 8: setValue<T>(result, shiftRight<T>(l, r)); return;
    case 9: setValue<T>(result, T(l | r)); return;
    case 10: setValue<T>(result, T(l ^ r)); return;
    case 12: setBool(result, l != 0 && r != 0); return;
    case 14: setBool(result, l != 0 || r != 0); return;
    case 16: setBool(result, l < r); return;
    case 17: setBool(result, l > r); return;
    case 18: setBool(result, l <= r); return;
    case 19: setBool(result, l >= r); return;
    case 20: setBool(result, l == r); return;
    case 21: setBool(result, l != r); return;
    default: setValue<T>(result, T(0)); return;
    }
}

inline bool floatEqual(float l, float r)
{
    return std::fabs(l - r) <= 9.99999975e-6f * std::fmin(std::fabs(l), std::fabs(r));
}

inline bool floatEqual(double l, double r)
{
    return std::fabs(l - r) <= 1e-12 * std::fmin(std::fabs(l), std::fabs(r));
}

template <class F>
void floatBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    const F r = read<F>(right);
    const F l = read<F>(left);
    switch (op) {
    case 0: setValue<F>(result, F(l + r)); return;
    case 1: setValue<F>(result, F(l - r)); return;
    case 3: setValue<F>(result, F(l * r)); return;
    // A zero quotient is +0, as an integer truncation gives it.
    case 4: setValue<F>(result, F(std::trunc(F(l / r)) + F(0))); return;
    case 5: setValue<F>(result, F(l / r)); return;
    case 12: setBool(result, l != 0 && r != 0); return;
    case 14: setBool(result, l != 0 || r != 0); return;
    case 16: setBool(result, l < r); return;
    case 17: setBool(result, l > r); return;
    case 18: setBool(result, l <= r); return;
    case 19: setBool(result, l >= r); return;
    case 20: setBool(result, floatEqual(l, r)); return;
    case 21: setBool(result, !floatEqual(l, r)); return;
    default: setValue<F>(result, F(0)); return;
    }
}

void boolBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    const int r = readBool(right) ? 1 : 0;
    const int l = readBool(left) ? 1 : 0;
    bool x = false;
    switch (op) {
    case 0:
    case 9:
    case 14: x = (l | r) != 0; break;
    case 1:
    case 10: x = (l ^ r) != 0; break;
    case 3:
    case 6:
    case 12: x = (l & r) != 0; break;
    case 16: x = l < r; break;
    case 17: x = l > r; break;
    case 18: x = l <= r; break;
    case 19: x = l >= r; break;
    case 20: x = l == r; break;
    case 21: x = l != r; break;
    default: break;
    }
    setBool(result, x);
}

// The text of a string operand: the held text when it is one, else converted.
struct TextOf
{
    explicit TextOf(const ScriptVariant& v)
    {
        if (v.kind == KindString) {
            held = v.text ? v.text.get() : &empty();
        } else {
            converted = v.toStdString();
            held = &converted;
        }
    }
    const std::string& get() const { return *held; }
    static const std::string& empty()
    {
        static const std::string none;
        return none;
    }
    std::string converted;
    const std::string* held = nullptr;
};

void stringBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    const TextOf r(right);
    const TextOf l(left);
    switch (op) {
    case 0:
        if (&result == &left && left.kind == KindString && left.text && left.text.use_count() == 1) {
            // Appending in place: the common s := s + x of a loop.
            left.text->append(r.get());
            return;
        }
        setString(result, l.get() + r.get());
        return;
    case 20: setBool(result, l.get() == r.get()); return;
    case 21: setBool(result, l.get() != r.get()); return;
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19: setBool(result, false); return;
    default: setString(result, std::string()); return;
    }
}

template <class T>
void unaryNumber(qint32 op, ScriptVariant& top)
{
    using K = KindTraits<T>;
    const T x = read<T>(top);
    switch (op) {
    case 0: setValue<T>(top, x); return;
    case 1:
        if constexpr (std::is_integral_v<T>)
            setValue<T>(top, T(std::make_unsigned_t<Work<T>>(0) - std::make_unsigned_t<Work<T>>(x)));
        else
            setValue<T>(top, T(-x));
        return;
    case 2: setBool(top, x == 0); return;
    case 3:
        // Not defined for floats: the value stays.
        if constexpr (std::is_integral_v<T>) {
            if (top.kind == K::kind)
                K::hold(top, T(~x));
            else
                K::store(top, T(~x));
        }
        return;
    case 4:
    case 5: {
        T y;
        if constexpr (std::is_integral_v<T>)
            y = op == 4 ? wrapAdd<T>(x, 1) : wrapAdd<T>(x, -1);
        else
            y = op == 4 ? T(x + 1) : T(x - 1);
        // Through a ptr the designated element receives it in its own kind.
        if (top.kind == K::kind)
            K::hold(top, y);
        else
            K::store(top, y);
        return;
    }
    default: return;
    }
}

// MULTO on a numeric kind; the accumulator in the working type.
template <class T>
void multiNumber(qint32 op, const ScriptVariant* values, qint32 count, ScriptVariant& result)
{
    T acc = read<T>(values[0]);
    for (qint32 i = 1; i < count; ++i) {
        const T x = read<T>(values[i]);
        switch (op) {
        case 0:
            if constexpr (std::is_integral_v<T>)
                acc = wrapAdd<T>(acc, x);
            else
                acc = T(acc + x);
            break;
        case 3:
            if constexpr (std::is_integral_v<T>)
                acc = wrapMul<T>(acc, x);
            else
                acc = T(acc * x);
            break;
        case 6:
            if constexpr (std::is_integral_v<T>)
                acc = T(acc & x);
            break;
        case 9:
            if constexpr (std::is_integral_v<T>)
                acc = T(acc | x);
            break;
        case 10:
            if constexpr (std::is_integral_v<T>)
                acc = T(acc ^ x);
            break;
        case 12: acc = T(acc != 0 && x != 0 ? 1 : 0); break;
        case 14: acc = T(acc != 0 || x != 0 ? 1 : 0); break;
        case 15:
            if constexpr (std::is_integral_v<T>)
                acc = T((acc == 0) != (x == 0) ? 1 : 0);
            break;
        case 23:
            if (x < acc)
                acc = x;
            break;
        case 24:
            if (x > acc)
                acc = x;
            break;
        default: break;
        }
    }
    setValue<T>(result, acc);
}

void multiBool(qint32 op, const ScriptVariant* values, qint32 count, ScriptVariant& result)
{
    int acc = readBool(values[0]) ? 1 : 0;
    for (qint32 i = 1; i < count; ++i) {
        const int x = readBool(values[i]) ? 1 : 0;
        switch (op) {
        case 0:
        case 9:
        case 14: acc |= x; break;
        case 3:
        case 6:
        case 12:
        case 23: acc &= x; break;
        case 10:
        case 15: acc ^= x; break;
        case 24: acc |= x; break;
        default: break;
        }
    }
    setBool(result, acc != 0);
}

void multiString(qint32 op, const ScriptVariant* values, qint32 count, ScriptVariant& result)
{
    std::string acc = TextOf(values[0]).get();
    if (op == 0) {
        for (qint32 i = 1; i < count; ++i)
            acc += TextOf(values[i]).get();
    }
    setString(result, std::move(acc));
}

// The element of a mux: x(s + 1) for a selector s below count - 1, else the
// selector itself.
const ScriptVariant& muxChoice(const ScriptVariant* values, qint32 count)
{
    const std::uint32_t s = read<std::uint32_t>(values[0]);
    return s < std::uint32_t(count - 1) ? values[s + 1] : values[0];
}

template <class T>
void muxNumber(const ScriptVariant* values, qint32 count, ScriptVariant& result)
{
    setValue<T>(result, read<T>(muxChoice(values, count)));
}

} // namespace

void binary(qint32 op, qint32 kind, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    switch (kind) {
    case KindBool: boolBinary(op, left, right, result); return;
    case KindFloat32: floatBinary<float>(op, left, right, result); return;
    case KindFloat64: floatBinary<double>(op, left, right, result); return;
    case KindInt8: integerBinary<std::int8_t>(op, left, right, result); return;
    case KindUInt8: integerBinary<std::uint8_t>(op, left, right, result); return;
    case KindInt16: integerBinary<std::int16_t>(op, left, right, result); return;
    case KindUInt16: integerBinary<std::uint16_t>(op, left, right, result); return;
    case KindInt32: integerBinary<std::int32_t>(op, left, right, result); return;
    case KindUInt32: integerBinary<std::uint32_t>(op, left, right, result); return;
    case KindInt64: integerBinary<std::int64_t>(op, left, right, result); return;
    case KindUInt64: integerBinary<std::uint64_t>(op, left, right, result); return;
    case KindString: stringBinary(op, left, right, result); return;
    default: setUndefined(result); return;
    }
}

void unary(qint32 op, qint32 kind, ScriptVariant& top)
{
    switch (kind) {
    case KindBool:
        if (op == 2)
            setBool(top, !readBool(top));
        return;
    case KindFloat32: unaryNumber<float>(op, top); return;
    case KindFloat64: unaryNumber<double>(op, top); return;
    case KindInt8: unaryNumber<std::int8_t>(op, top); return;
    case KindUInt8: unaryNumber<std::uint8_t>(op, top); return;
    case KindInt16: unaryNumber<std::int16_t>(op, top); return;
    case KindUInt16: unaryNumber<std::uint16_t>(op, top); return;
    case KindInt32: unaryNumber<std::int32_t>(op, top); return;
    case KindUInt32: unaryNumber<std::uint32_t>(op, top); return;
    case KindInt64: unaryNumber<std::int64_t>(op, top); return;
    case KindUInt64: unaryNumber<std::uint64_t>(op, top); return;
    default: top.kind = KindUndefined; return;
    }
}

void multi(qint32 op, qint32 kind, const ScriptVariant* values, qint32 count, ScriptVariant& result)
{
    if (count < 1)
        return;
    if (op == 25) {
        switch (kind) {
        case KindBool: setBool(result, readBool(muxChoice(values, count))); return;
        case KindFloat32: muxNumber<float>(values, count, result); return;
        case KindFloat64: muxNumber<double>(values, count, result); return;
        case KindInt8: muxNumber<std::int8_t>(values, count, result); return;
        case KindUInt8: muxNumber<std::uint8_t>(values, count, result); return;
        case KindInt16: muxNumber<std::int16_t>(values, count, result); return;
        case KindUInt16: muxNumber<std::uint16_t>(values, count, result); return;
        case KindInt32: muxNumber<std::int32_t>(values, count, result); return;
        case KindUInt32: muxNumber<std::uint32_t>(values, count, result); return;
        case KindInt64: muxNumber<std::int64_t>(values, count, result); return;
        case KindUInt64: muxNumber<std::uint64_t>(values, count, result); return;
        case KindString: setString(result, std::string(TextOf(muxChoice(values, count)).get())); return;
        default: setUndefined(result); return;
        }
    }
    switch (kind) {
    case KindBool: multiBool(op, values, count, result); return;
    case KindFloat32: multiNumber<float>(op, values, count, result); return;
    case KindFloat64: multiNumber<double>(op, values, count, result); return;
    case KindInt8: multiNumber<std::int8_t>(op, values, count, result); return;
    case KindUInt8: multiNumber<std::uint8_t>(op, values, count, result); return;
    case KindInt16: multiNumber<std::int16_t>(op, values, count, result); return;
    case KindUInt16: multiNumber<std::uint16_t>(op, values, count, result); return;
    case KindInt32: multiNumber<std::int32_t>(op, values, count, result); return;
    case KindUInt32: multiNumber<std::uint32_t>(op, values, count, result); return;
    case KindInt64: multiNumber<std::int64_t>(op, values, count, result); return;
    case KindUInt64: multiNumber<std::uint64_t>(op, values, count, result); return;
    case KindString: multiString(op, values, count, result); return;
    default: setUndefined(result); return;
    }
}

bool elementsEqual(const ScriptVariant& left, const ScriptVariant& right)
{
    switch (left.kind) {
    case KindBool: return (left.value.b != 0) == readBool(right);
    case KindFloat32: return floatEqual(left.value.f, read<float>(right));
    case KindFloat64: return floatEqual(left.value.d, read<double>(right));
    case KindInt8: return left.value.i8 == read<std::int8_t>(right);
    case KindUInt8: return left.value.u8 == read<std::uint8_t>(right);
    case KindInt16: return left.value.i16 == read<std::int16_t>(right);
    case KindUInt16: return left.value.u16 == read<std::uint16_t>(right);
    case KindInt32: return left.value.i32 == read<std::int32_t>(right);
    case KindUInt32: return left.value.u32 == read<std::uint32_t>(right);
    case KindInt64: return left.value.i64 == read<std::int64_t>(right);
    case KindUInt64: return left.value.u64 == read<std::uint64_t>(right);
    case KindString: {
        const std::string& own = left.text ? *left.text : TextOf::empty();
        return own == TextOf(right).get();
    }
    default: return false;
    }
}

} // namespace VmOps
