/*
 * Computes the VM's binary, unary, folding and equality operations in the value kind the
 * instruction names. The public functions handle bool and string on their own and pass number
 * kinds through onNumberKind, which picks the C++ type for the templates. Those read their
 * operands through KindTraits, leave the arithmetic to Rules and write a value of the right kind
 * back. As the result may be one of the operands, operands are read before the result is written,
 * and string code also has to watch for shared text buffers.
 */
#include "VmTypedOps.h"

#include "ScriptVariant.h"
#include "VmTypedRules.h"
#include "VmValues.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace VmOps {
namespace {

// Per value type: its kind, the held value read and written without
// conversion, the converting read for operands of another kind and the store
// that keeps the target's kind (through a ptr into the designated element).
template <class T> struct KindTraits;

template <class T, std::uint8_t Kind, T ScriptVariant::Payload::*Member, T (ScriptVariant::*Read)(int) const,
          void (ScriptVariant::*Store)(const T&)>
struct KindAccess
{
    static constexpr std::uint8_t kind = Kind;
    // Only meaningful when v.kind equals kind; read() makes that test, and other callers must have
    // made it already.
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

// The usual case, an operand already of kind T, is a plain member read. Other kinds, a ptr among
// them, take the converting read, which gets MaxDepth as its depth limit.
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
    // x was passed by value, so v may be the operand it was read from. A text held by v is left
    // alone, and a later setString can reuse its buffer.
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
    // Assigning into the target's buffer would overwrite a part that lives there before it was
    // read. In that case a + b is built as a separate string first.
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

using Rules::Work;
using Rules::wrapAdd;
using Rules::wrapMul;

// Narrow kinds are computed in 32 bits and cut back at the end: for uint8, 200 + 100 is 300 and is
// stored as 44. Comparisons use the widened values and give a bool. Both operands are copied into
// locals, so result may be either of them.
template <class T>
void integerBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    using W = Work<T>;
    const W r = W(read<T>(right));
    const W l = W(read<T>(left));
    if (Rules::truthOperation(op))
        setBool(result, Rules::integerTruth<W>(op, l, r));
    else
        setValue<T>(result, Rules::integerValue<T>(op, l, r));
}

// Division by zero does not throw here, unlike in the integer path. For -7 and 2, code 4 truncates
// to -3 while code 5 gives -3.5. Codes that floatValue does not list, such as remainder and the
// bit operations, give 0.
template <class F>
void floatBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    const F r = read<F>(right);
    const F l = read<F>(left);
    if (Rules::truthOperation(op))
        setBool(result, Rules::floatTruth<F>(op, l, r));
    else
        setValue<F>(result, Rules::floatValue<F>(op, l, r));
}

// Each code yields a bool, the arithmetic ones too: 0 acts as "or", 3 as "and", and 1 as
// "exclusive or", so true minus true is false.
void boolBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    const int r = readBool(right) ? 1 : 0;
    const int l = readBool(left) ? 1 : 0;
    setBool(result, Rules::boolTruth(op, l, r));
}

// The text of a string operand: the held text when it is one, else converted.
struct TextOf
{
    explicit TextOf(const ScriptVariant& v)
    {
        // A string a pointer designates directly is read where it is.
        const ScriptVariant& e = v.kind == KindPtr ? VmValues::element(v, 0) : v;
        if (e.kind == KindString) {
            // held borrows the operand's own text, so the operand must stay alive and unchanged
            // while get() is in use. A string value may have no text object and then counts as
            // empty.
            held = e.text ? e.text.get() : &empty();
        } else {
            converted = v.toStdString();
            // Points into this same object; a copied TextOf would still point at the original's
            // converted text, so use it only as a local or a temporary.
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

// Only joining, equality and inequality look at the texts. The other truth codes give false
// whatever the strings are, so "a" < "b" is false, and the remaining codes give an empty string.
void stringBinary(qint32 op, const ScriptVariant& left, const ScriptVariant& right, ScriptVariant& result)
{
    const TextOf r(right);
    const TextOf l(left);
    switch (op) {
    case 0:
        // Needs a sole reference, because other values sharing the text would see it grow. The
        // kind is already string, so nothing else has to be set. s + s works too, as std::string
        // allows appending itself.
        if (&result == &left && left.kind == KindString && left.text && left.text.use_count() == 1) {
            // Appending in place: the common s := s + x of a loop.
            left.text->append(r.get());
            return;
        }
        // l and r may refer to the text that result holds; setConcatenation checks for that.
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

// Codes 0 to 2 replace top with a new value, so a ptr on top is lost. Codes 3 to 5 change the
// value where it is and keep the target's kind. Other codes leave top untouched.
template <class T>
void unaryNumber(qint32 op, ScriptVariant& top)
{
    using K = KindTraits<T>;
    const T x = read<T>(top);
    switch (op) {
    case 0: setValue<T>(top, x); return;
    case 1: setValue<T>(top, Rules::negated<T>(x)); return;
    case 2: setBool(top, x == 0); return;
    case 3:
        // Not defined for floats: the value stays.
        if constexpr (std::is_integral_v<T>) {
            // ~x is computed as int for narrow kinds and cut back by the cast: for uint8, 5
            // becomes 250.
            if (top.kind == K::kind)
                K::hold(top, T(~x));
            else
                K::store(top, T(~x));
        }
        return;
    case 4:
    case 5: {
        // Integers wrap at the ends of their range: for uint8, 255 steps up to 0 and 0 steps down
        // to 255.
        const T y = Rules::stepped<T>(x, op == 4);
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
    // The fold starts with the first value, so with count 1 it is returned as it is, whatever the
    // code. An unlisted code, or a bit operation on floats, also returns the first value, though
    // the others are still read and converted.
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
        // The result is 0 or 1 in kind T, not a bool as in the binary form. With a single value no
        // step runs, so a lone 5 stays 5.
        case 12: acc = T(acc != 0 && x != 0 ? 1 : 0); break;
        case 14: acc = T(acc != 0 || x != 0 ? 1 : 0); break;
        case 15:
            // Tells whether an odd number of values is nonzero: 2, 0, 5 goes from 2 to 1 and then
            // to 0. It needs at least two values to become 0 or 1.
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
    // Written only after the loop, since result may be values[0].
    setValue<T>(result, acc);
}

// On truths the sum and the maximum are "or", while the product and the minimum are "and". An
// unlisted code keeps the truth of the first value.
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
    // The text is copied, so the fold does not touch values[0] or anything sharing its buffer.
    // Codes other than 0 return this copy alone.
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
    // With count 3, selector 0 picks values[1] and 1 picks values[2]; 2 or more falls back to
    // values[0]. Comparing before adding 1 keeps the largest selector from wrapping to index 0
    // unnoticed. count must be at least 1, or the unsigned limit becomes huge.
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
    // The argument passed to f only carries the type; its value is zero and is not meant to be
    // used. f is compiled for all ten types, so code that suits only integers or only floats has
    // to sit behind if constexpr.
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
    // A kind that is neither bool, string nor number gives an undefined result instead of an
    // error, and the operands are not read.
    if (!number)
        setUndefined(result);
}

void unary(qint32 op, qint32 kind, ScriptVariant& top)
{
    if (kind == KindBool) {
        // Only "not" does anything in the bool kind. For other codes top keeps its value and also
        // its kind, even if that is not bool.
        if (op == 2)
            setBool(top, !readBool(top));
        return;
    }
    if (!onNumberKind(kind, [&](auto type) { unaryNumber<decltype(type)>(op, top); }))
        top.kind = KindUndefined;
}

void multi(qint32 op, qint32 kind, const ScriptVariant* values, qint32 count, ScriptVariant& result)
{
    // The folds and the mux read values[0] without a test of their own. With no values, result
    // stays as it was.
    if (count < 1)
        return;
    // The mux is handled before the folds because it reads the selector and the chosen value only;
    // the values not chosen are never converted.
    if (op == 25) {
        if (kind == KindBool)
            return setBool(result, readBool(muxChoice(values, count)));
        // A copy is made first, as the chosen text may be the one in result's buffer.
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

// The kind of left alone decides how right is converted, so swapping the two sides can change the
// answer.
bool elementsEqual(const ScriptVariant& left, const ScriptVariant& right)
{
    if (left.kind == KindBool)
        return (left.value.b != 0) == readBool(right);
    if (left.kind == KindString) {
        const std::string& own = left.text ? *left.text : TextOf::empty();
        return own == TextOf(right).get();
    }
    // Stays false when left is of a kind onNumberKind does not know, so two undefined values are
    // not equal.
    bool equal = false;
    onNumberKind(left.kind, [&](auto type) {
        using T = decltype(type);
        // Floats are equal within a relative tolerance: 1000000 and 1000005 as float differ by 5,
        // below the allowed 10 or so, and match. Against 0 the tolerance is 0, so only a zero
        // matches.
        if constexpr (std::is_floating_point_v<T>)
            equal = Rules::floatEqual(KindTraits<T>::held(left), read<T>(right));
        else
            equal = KindTraits<T>::held(left) == read<T>(right);
    });
    return equal;
}

} // namespace VmOps
