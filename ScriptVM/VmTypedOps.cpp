#include "VmTypedOps.h"

#include "ScriptVariant.h"
#include "VmValues.h"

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

template <class T, std::uint8_t Kind, T ScriptVariant::Payload::*Member, T (ScriptVariant::*Read)(int) const,
          void (ScriptVariant::*Store)(const T&)>
struct KindAccess
{
    static constexpr std::uint8_t kind = Kind;
    static T held(const ScriptVariant& v) { return v.value.*Member; }
    static T convert(const ScriptVariant& v) { return (v.*Read)(ScriptVariant::MaxDepth); }
    static void hold(ScriptVariant& v, T x) { v.value.*Member = x; }
    static void store(ScriptVariant& v, T x) { (v.*Store)(x); }
};

using Payload = ScriptVariant::Payload;
template <> struct KindTraits<float>
    : KindAccess<float, KindFloat32, &Payload::f, &ScriptVariant::toFloat, &ScriptVariant::storeFloat> {};
template <> struct KindTraits<double>
    : KindAccess<double, KindFloat64, &Payload::d, &ScriptVariant::toDouble, &ScriptVariant::storeDouble> {};
template <> struct KindTraits<std::int8_t>
    : KindAccess<std::int8_t, KindInt8, &Payload::i8, &ScriptVariant::toInt8, &ScriptVariant::storeInt8> {};
template <> struct KindTraits<std::uint8_t>
    : KindAccess<std::uint8_t, KindUInt8, &Payload::u8, &ScriptVariant::toUInt8, &ScriptVariant::storeUInt8> {};
template <> struct KindTraits<std::int16_t>
    : KindAccess<std::int16_t, KindInt16, &Payload::i16, &ScriptVariant::toInt16, &ScriptVariant::storeInt16> {};
template <> struct KindTraits<std::uint16_t>
    : KindAccess<std::uint16_t, KindUInt16, &Payload::u16, &ScriptVariant::toUInt16, &ScriptVariant::storeUInt16> {};
template <> struct KindTraits<std::int32_t>
    : KindAccess<std::int32_t, KindInt32, &Payload::i32, &ScriptVariant::toInt32, &ScriptVariant::storeInt32> {};
template <> struct KindTraits<std::uint32_t>
    : KindAccess<std::uint32_t, KindUInt32, &Payload::u32, &ScriptVariant::toUInt32, &ScriptVariant::storeUInt32> {};
template <> struct KindTraits<std::int64_t>
    : KindAccess<std::int64_t, KindInt64, &Payload::i64, &ScriptVariant::toInt64, &ScriptVariant::storeInt64> {};
template <> struct KindTraits<std::uint64_t>
    : KindAccess<std::uint64_t, KindUInt64, &Payload::u64, &ScriptVariant::toUInt64, &ScriptVariant::storeUInt64> {};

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

// a followed by b as a new string value, built in the target's buffer when
// it holds the only reference to it and neither part lives there.
inline void setConcatenation(ScriptVariant& v, const std::string& a, const std::string& b)
{
    std::string* own = v.text && v.text.use_count() == 1 ? v.text.get() : nullptr;
    if (!own || own == &a || own == &b)
        return setString(v, a + b);
    v.kind = KindString;
    own->assign(a);
    own->append(b);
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
        // A string a pointer designates directly is read where it is.
        const ScriptVariant& e = v.kind == KindPtr ? VmValues::element(v, 0) : v;
        if (e.kind == KindString) {
            held = e.text ? e.text.get() : &empty();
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
        setConcatenation(result, l.get(), r.get());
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

namespace {

// Calls f with a value of the number type of kind; false, without calling
// it, for bool, string and the kinds no operation computes in.
template <class F>
bool onNumberKind(qint32 kind, F&& f)
{
    switch (kind) {
    case KindFloat32: f(float()); return true;
    case KindFloat64: f(double()); return true;
    case KindInt8: f(std::int8_t()); return true;
    case KindUInt8: f(std::uint8_t()); return true;
    case KindInt16: f(std::int16_t()); return true;
    case KindUInt16: f(std::uint16_t()); return true;
    case KindInt32: f(std::int32_t()); return true;
    case KindUInt32: f(std::uint32_t()); return true;
    case KindInt64: f(std::int64_t()); return true;
    case KindUInt64: f(std::uint64_t()); return true;
    default: return false;
    }
}

} // namespace

void binary(qint32 op, qint32 kind, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    if (kind == KindBool)
        return boolBinary(op, left, right, result);
    if (kind == KindString)
        return stringBinary(op, left, right, result);
    const bool number = onNumberKind(kind, [&](auto type) {
        using T = decltype(type);
        if constexpr (std::is_floating_point_v<T>)
            floatBinary<T>(op, left, right, result);
        else
            integerBinary<T>(op, left, right, result);
    });
    if (!number)
        setUndefined(result);
}

void unary(qint32 op, qint32 kind, ScriptVariant& top)
{
    if (kind == KindBool) {
        if (op == 2)
            setBool(top, !readBool(top));
        return;
    }
    if (!onNumberKind(kind, [&](auto type) { unaryNumber<decltype(type)>(op, top); }))
        top.kind = KindUndefined;
}

void multi(qint32 op, qint32 kind, const ScriptVariant* values, qint32 count, ScriptVariant& result)
{
    if (count < 1)
        return;
    if (op == 25) {
        if (kind == KindBool)
            return setBool(result, readBool(muxChoice(values, count)));
        if (kind == KindString)
            return setString(result, std::string(TextOf(muxChoice(values, count)).get()));
        if (!onNumberKind(kind, [&](auto type) { muxNumber<decltype(type)>(values, count, result); }))
            setUndefined(result);
        return;
    }
    if (kind == KindBool)
        return multiBool(op, values, count, result);
    if (kind == KindString)
        return multiString(op, values, count, result);
    if (!onNumberKind(kind, [&](auto type) { multiNumber<decltype(type)>(op, values, count, result); }))
        setUndefined(result);
}

bool elementsEqual(const ScriptVariant& left, const ScriptVariant& right)
{
    if (left.kind == KindBool)
        return (left.value.b != 0) == readBool(right);
    if (left.kind == KindString) {
        const std::string& own = left.text ? *left.text : TextOf::empty();
        return own == TextOf(right).get();
    }
    bool equal = false;
    onNumberKind(left.kind, [&](auto type) {
        using T = decltype(type);
        if constexpr (std::is_floating_point_v<T>)
            equal = floatEqual(KindTraits<T>::held(left), read<T>(right));
        else
            equal = KindTraits<T>::held(left) == read<T>(right);
    });
    return equal;
}

} // namespace VmOps
