/*
 * Implements a value whose kind is chosen at run time: a number, text, one character of a text, an
 * array, a map, or a pointer to another value. The kind decides which payload field is live, so
 * setters settle the kind first and then convert the input into it. Reads follow pointers to the
 * final value and convert from its kind, and writes through a pointer land in the value it
 * designates. Text conversion uses the classic locale in both directions, so results don't depend
 * on the global locale. Bad pointers and overlong chains end in std::domain_error.
 */
#include "ScriptVariant.h"

#include "ScriptVariantChar.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace {

const char* const CyclicReference = "cyclic reference.";
const char* const NoContainer = "No valid container found!";
const char* const IndexTooLarge = "Too large AddressPtr index!";

// Maps a C++ type to the kind a value takes when it has none yet. The string conversions also use
// it to pick the kind of their temporary. A type without a specialization fails to compile.
template <class T> struct NaturalKind;
template <> struct NaturalKind<bool> { static constexpr std::uint8_t value = KindBool; };
template <> struct NaturalKind<float> { static constexpr std::uint8_t value = KindFloat32; };
template <> struct NaturalKind<double> { static constexpr std::uint8_t value = KindFloat64; };
template <> struct NaturalKind<signed char> { static constexpr std::uint8_t value = KindInt8; };
template <> struct NaturalKind<unsigned char> { static constexpr std::uint8_t value = KindUInt8; };
template <> struct NaturalKind<short> { static constexpr std::uint8_t value = KindInt16; };
template <> struct NaturalKind<unsigned short> { static constexpr std::uint8_t value = KindUInt16; };
template <> struct NaturalKind<int> { static constexpr std::uint8_t value = KindInt32; };
template <> struct NaturalKind<unsigned int> { static constexpr std::uint8_t value = KindUInt32; };
template <> struct NaturalKind<std::int64_t> { static constexpr std::uint8_t value = KindInt64; };
template <> struct NaturalKind<std::uint64_t> { static constexpr std::uint8_t value = KindUInt64; };

// A static cast without undefined behaviour: a float becomes an integer by
// truncation toward zero, NaN gives 0 and values out of range saturate.
template <class To, class From>
To convertNumber(From v)
{
    // Handled ahead of the NaN test, so NaN converts to true: it compares unequal to 0.
    if constexpr (std::is_same_v<To, bool>) {
        return v != 0;
    } else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        if (std::isnan(v))
            return 0;
        const double d = double(v);
        // 2^digits is exact in a double and is the first value past the maximum.
        const double limit = std::ldexp(1.0, std::numeric_limits<To>::digits);
        if (d >= limit)
            return std::numeric_limits<To>::max();
        // For int8 the limit is 128: 200.0 gives 127, -128.5 gives -128, and -127.9 reaches the
        // cast and gives -127.
        if constexpr (std::is_signed_v<To>) {
            if (d <= -limit)
                return std::numeric_limits<To>::min();
        } else {
            // Values between -1 and 0 truncate to 0 in the cast itself, so the clamp starts at -1.
            if (d <= -1.0)
                return 0;
        }
        return static_cast<To>(d);
    } else {
        // Integers wrap here instead of saturating: int 300 stored as uint8 gives 44, while float
        // 300 gives 255 in the branch above.
        return static_cast<To>(v);
    }
}

std::istringstream classicInput(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

// Reads a leading number and ignores the rest, so "12abc" gives 12. Text without a number gives 0,
// and a number too large for a short, such as "300000", gives 32767. Blank text never reaches the
// number parser, so v keeps the target's old value; that is why it is seeded from target.
template <class T>
void extractInto(const std::string& text, T& target)
{
    auto in = classicInput(text);
    T v = target;
    in >> v;
    target = v;
}

} // namespace

ScriptVariant::ScriptVariant(std::uint8_t k)
{
    kind = k;
    if (k == KindUndefined || k == KindPtr)
        return;
    if (k == KindString)
        text = std::make_shared<std::string>();
    // KindKeep leaves k in place, so the zero is converted to that kind's own representation.
    // Arrays, maps and string characters ignore it in storeAs.
    setInt32(0, KindKeep);
}

ScriptVariant::ScriptVariant(const std::string& t)
{
    setText(t, KindKeep);
}

ScriptVariant::ScriptVariant(int v)
{
    setInt32(v, KindKeep);
}

ScriptVariant::ScriptVariant(const ScriptVariant& other)
{
    *this = other;
}

ScriptVariant::~ScriptVariant() = default;

ScriptVariant& ScriptVariant::operator=(const ScriptVariant& other)
{
    if (this == &other)
        return *this;
    // Saved because kind is overwritten before the string case needs to know what this value was.
    const std::uint8_t previousKind = kind;
    // The payload is copied as it stands, so a copied pointer designates the same element as the
    // original, not a copy of it.
    value = other.value;
    kind = other.kind;
    flag = other.flag;
    // Copies go through temporaries: `other` may live inside our own items or members.
    switch (kind) {
    case KindString: {
        static const std::string none;
        const std::string& source = other.text ? *other.text : none;
        // A string keeps its holder, so that character references into it
        // see the new text, and its buffer; any other value's holder may be
        // one that such references share.
        if (text && previousKind == KindString)
            text->assign(source);
        else
            text = std::make_shared<std::string>(source);
        break;
    }
    case KindStringChar:
        // Shares the holder. Together with the owner and index in the payload, the copy refers to
        // the same character, and a write through either is seen by both.
        text = other.text;
        break;
    case KindArray: {
        // After the swap, copy holds the old items and destroys them at the end of the block, when
        // other is no longer needed. The map case works the same way, and also copies the key
        // order before it swaps anything.
        std::vector<ScriptVariant> copy(other.items);
        items.swap(copy);
        break;
    }
    case KindMap: {
        std::map<std::string, ScriptVariant> copy(other.members);
        std::vector<std::string> order(other.keyOrder);
        members.swap(copy);
        keyOrder.swap(order);
        break;
    }
    default:
        break;
    }
    return *this;
}

// Indexed by the numeric value of the kind, as are typeName and kindTagNames, so reordering the
// kinds means changing all three tables. A pointer counts as 4 bytes; strings, characters, arrays,
// maps and undefined give 0.
int ScriptVariant::kindByteSize(unsigned k)
{
    static const int sizes[] = {1, 4, 8, 1, 1, 2, 2, 4, 4, 8, 8, 4};
    return k < sizeof(sizes) / sizeof(sizes[0]) ? sizes[k] : 0;
}

std::string ScriptVariant::typeName(unsigned k)
{
    static const char* const names[] = {"bool", "float32", "float64", "int8", "uint8", "int16",
                                        "uint16", "int32", "uint32", "int64", "uint64", "ptr",
                                        "string", "string char", "array", "map"};
    return k < KindUndefined ? names[k] : std::string();
}

const std::vector<std::string>& ScriptVariant::kindTagNames()
{
    static const std::vector<std::string> tags = {
        "bool", "float32", "float64", "int8", "uint8", "int16", "uint16", "int32",
        "uint32", "int64", "uint64", "*ptr", "string", "string_char", "array", "map"};
    return tags;
}

// Lets at() and member() return a reference even when nothing is found. Two such results compare
// unequal, because undefined values never match, so absence has to be tested by kind.
const ScriptVariant& ScriptVariant::sharedUndefined()
{
    static const ScriptVariant undefined;
    return undefined;
}

// Doesn't follow pointers: a pointer to an array yields the undefined value here, as does an index
// past the end.
const ScriptVariant& ScriptVariant::at(unsigned i) const
{
    if (kind != KindArray || i >= items.size())
        return sharedUndefined();
    return items[i];
}

const ScriptVariant& ScriptVariant::member(const std::string& key) const
{
    auto it = members.find(key);
    return it == members.end() ? sharedUndefined() : it->second;
}

// No conversion takes place between kinds, so int32 1 and int64 1 differ. Since pointers never
// match, an array that holds one is unequal even to its own copy.
bool ScriptVariant::operator==(const ScriptVariant& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case KindBool:
    case KindInt8:
    // These three kinds occupy the same single byte of the payload, so one comparison serves them
    // all.
    case KindUInt8: return value.u8 == other.value.u8;
    case KindFloat32: return value.f == other.value.f;
    case KindFloat64: return value.d == other.value.d;
    case KindInt16: return value.i16 == other.value.i16;
    case KindUInt16: return value.u16 == other.value.u16;
    case KindInt32: return value.i32 == other.value.i32;
    case KindUInt32: return value.u32 == other.value.u32;
    case KindInt64: return value.i64 == other.value.i64;
    case KindUInt64: return value.u64 == other.value.u64;
    case KindString: {
        static const std::string empty;
        return (text ? *text : empty) == (other.text ? *other.text : empty);
    }
    case KindStringChar: {
        const char* a = stringCharTarget(*this);
        const char* b = stringCharTarget(other);
        // Compares the characters, not their places: two references into different strings match
        // when both show 'a'. A reference without a target matches nothing.
        return a && b && *a == *b;
    }
    case KindArray: return items == other.items;
    case KindMap: {
        // Equal sizes let both iterators advance together. The maps are walked in sorted key
        // order, so a different keyOrder doesn't make them unequal.
        if (members.size() != other.members.size())
            return false;
        auto a = members.begin();
        for (auto b = other.members.begin(); b != other.members.end(); ++a, ++b) {
            if (a->first != b->first || a->second != b->second)
                return false;
        }
        return true;
    }
    default: return false; // pointers and undefined values are never equal
    }
}

// The element a pointer value designates, one link.
ScriptVariant& ScriptVariant::designated() const
{
    const AddressPtr& a = value.ptr;
    // A negative index wraps to a huge position and fails the size check.
    const auto pos = std::size_t(unsigned(a.index));
    // A pointer has two forms: a list of element addresses, which may contain nulls, or a vector
    // of values. The list wins when both are set. The element is looked up anew on each call, so
    // the pointer still works after the vector of values has reallocated.
    if (a.refs) {
        if (pos >= a.refs->size())
            throw std::domain_error(IndexTooLarge);
        ScriptVariant* element = (*a.refs)[pos];
        if (!element)
            throw std::domain_error(NoContainer);
        return *element;
    }
    if (a.values) {
        if (pos >= a.values->size())
            throw std::domain_error(IndexTooLarge);
        return (*a.values)[pos];
    }
    throw std::domain_error(NoContainer);
}

// depth is the number of links that may be followed. For p -> q -> 5, depth 2 returns the 5 and
// depth 1 throws; depth 0 accepts only a value that is not a pointer. A cycle uses up the depth
// and ends in the exception.
const ScriptVariant& ScriptVariant::followForRead(int depth) const
{
    if (depth < 0)
        throw std::domain_error(CyclicReference);
    const ScriptVariant* v = this;
    while (v->kind == KindPtr) {
        v = &v->designated();
        if (--depth < 0)
            throw std::domain_error(CyclicReference);
    }
    return *v;
}

ScriptVariant& ScriptVariant::followForWrite()
{
    return const_cast<ScriptVariant&>(followForRead(MaxDepth));
}

// Unlike followForRead, running out of depth is no error: the value reached is returned even if it
// is still a pointer. Only the first link adds index to the pointer's own index; later links pass
// 0.
ScriptVariant* ScriptVariant::resolve(unsigned index, int depth)
{
    if (depth == 0 || kind != KindPtr)
        return this;
    // A negative depth would follow a cycle without end: it gets the usual link limit.
    if (depth < 0)
        depth = MaxDepth;
    const AddressPtr& a = value.ptr;
    // Unsigned addition lets a negative stored index work as an offset: index 2 with a stored -1
    // gives position 1. A sum below zero wraps to a huge position and is rejected by the size
    // checks.
    const auto pos = std::size_t(index + unsigned(a.index));
    ScriptVariant* element = nullptr;
    if (a.refs) {
        if (pos >= a.refs->size())
            throw std::domain_error(IndexTooLarge);
        element = (*a.refs)[pos];
        if (!element)
            throw std::domain_error(NoContainer);
    } else if (a.values) {
        if (pos >= a.values->size())
            throw std::domain_error(IndexTooLarge);
        element = &(*a.values)[pos];
    } else {
        throw std::domain_error(NoContainer);
    }
    return element->resolve(0, depth - 1);
}

// Follows pointers first, then converts from the live payload field to T. Arrays, maps and
// undefined values read as 0.
template <class T>
T ScriptVariant::readAs(int depth) const
{
    const ScriptVariant& v = followForRead(depth);
    switch (v.kind) {
    case KindBool: return convertNumber<T>(int(v.value.b != 0));
    case KindFloat32: return convertNumber<T>(v.value.f);
    case KindFloat64: return convertNumber<T>(v.value.d);
    case KindInt8: return convertNumber<T>(v.value.i8);
    case KindUInt8: return convertNumber<T>(v.value.u8);
    case KindInt16: return convertNumber<T>(v.value.i16);
    case KindUInt16: return convertNumber<T>(v.value.u16);
    case KindInt32: return convertNumber<T>(v.value.i32);
    case KindUInt32: return convertNumber<T>(v.value.u32);
    case KindInt64: return convertNumber<T>(v.value.i64);
    case KindUInt64: return convertNumber<T>(v.value.u64);
    case KindString: {
        // Text is parsed by a temporary of T's own kind, preset to 0 so that blank text reads as
        // 0. "3.7" read as int gives 3, because extraction stops at the point. The second readAs
        // meets a number or bool, so the recursion ends there.
        ScriptVariant temp;
        temp.kind = NaturalKind<T>::value;
        temp.storeAs<int>(0);
        if (v.text)
            temp.setText(*v.text, KindKeep);
        return temp.readAs<T>(MaxDepth);
    }
    case KindStringChar: {
        const char* c = stringCharTarget(v);
        // Gives the character's code, not its digit value: '7' reads as 55, while the string "7"
        // reads as 7. The signed cast makes bytes from 0x80 up negative on every platform.
        return c ? convertNumber<T>(static_cast<signed char>(*c)) : T(0);
    }
    default: return T(0);
    }
}

bool ScriptVariant::toBool(int depth) const { return readAs<bool>(depth); }
float ScriptVariant::toFloat(int depth) const { return readAs<float>(depth); }
double ScriptVariant::toDouble(int depth) const { return readAs<double>(depth); }
signed char ScriptVariant::toInt8(int depth) const { return readAs<signed char>(depth); }
unsigned char ScriptVariant::toUInt8(int depth) const { return readAs<unsigned char>(depth); }
short ScriptVariant::toInt16(int depth) const { return readAs<short>(depth); }
unsigned short ScriptVariant::toUInt16(int depth) const { return readAs<unsigned short>(depth); }
int ScriptVariant::toInt32(int depth) const { return readAs<int>(depth); }
unsigned int ScriptVariant::toUInt32(int depth) const { return readAs<unsigned int>(depth); }
std::int64_t ScriptVariant::toInt64(int depth) const { return readAs<std::int64_t>(depth); }
std::uint64_t ScriptVariant::toUInt64(int depth) const { return readAs<std::uint64_t>(depth); }

// Returns arrays, maps and undefined values as empty text; toText is the one that writes them out.
// The first test relies on all number kinds being numbered up to KindUInt64.
std::string ScriptVariant::toString(int depth) const
{
    const ScriptVariant& v = followForRead(depth);
    if (v.kind <= KindUInt64 || v.kind == KindStringChar)
        return v.toText(false, false, MaxDepth);
    if (v.kind == KindString)
        return v.text ? *v.text : std::string();
    return std::string();
}

// Converts v to the kind this value already has and never changes that kind. Undefined values,
// arrays, maps and string characters drop the store.
template <class T>
void ScriptVariant::storeAs(T v)
{
    switch (kind) {
    case KindBool: value.b = v != 0; break;
    case KindFloat32: value.f = convertNumber<float>(v); break;
    case KindFloat64: value.d = convertNumber<double>(v); break;
    case KindInt8: value.i8 = convertNumber<std::int8_t>(v); break;
    case KindUInt8: value.u8 = convertNumber<std::uint8_t>(v); break;
    case KindInt16: value.i16 = convertNumber<std::int16_t>(v); break;
    case KindUInt16: value.u16 = convertNumber<std::uint16_t>(v); break;
    case KindInt32: value.i32 = convertNumber<std::int32_t>(v); break;
    case KindUInt32: value.u32 = convertNumber<std::uint32_t>(v); break;
    case KindInt64: value.i64 = convertNumber<std::int64_t>(v); break;
    case KindUInt64: value.u64 = convertNumber<std::uint64_t>(v); break;
    // The target converts v to its own kind, or takes v's natural kind if it is undefined.
    // followForWrite never returns a pointer, so this recurses only once.
    case KindPtr: followForWrite().setAs(v, KindKeep); break;
    case KindString: {
        ScriptVariant temp;
        temp.kind = NaturalKind<T>::value;
        temp.storeAs(v);
        // Makes a new holder, unlike operator=, so character references into the old text keep
        // showing the old text.
        text = std::make_shared<std::string>(temp.toStdString());
        break;
    }
    default: break;
    }
}

// KindKeep preserves an existing kind and gives an undefined value its natural one; a real kind
// replaces whatever was there. An int16 value given 2.9 with KindKeep stays int16 and holds 2, but
// with KindFloat64 it becomes a float64 holding 2.9. Passing KindUndefined changes nothing.
void ScriptVariant::applyKindRule(std::uint8_t k, std::uint8_t natural)
{
    if (k == KindKeep) {
        if (kind == KindKeep || kind == KindUndefined)
            kind = natural;
    } else if (k < KindUndefined) {
        kind = k;
    }
}

template <class T>
void ScriptVariant::setAs(T v, std::uint8_t k)
{
    // Must precede storeAs, which picks the payload field by kind.
    applyKindRule(k, NaturalKind<T>::value);
    storeAs(v);
}

// The store functions skip the kind rule, so an undefined value stays undefined and the input is
// dropped. The set functions below apply the rule first and can give such a value a kind.
void ScriptVariant::storeBool(const bool& v) { storeAs(v); }
void ScriptVariant::storeFloat(const float& v) { storeAs(v); }
void ScriptVariant::storeDouble(const double& v) { storeAs(v); }
void ScriptVariant::storeInt8(const signed char& v) { storeAs(v); }
void ScriptVariant::storeUInt8(const unsigned char& v) { storeAs(v); }
void ScriptVariant::storeInt16(const short& v) { storeAs(v); }
void ScriptVariant::storeUInt16(const unsigned short& v) { storeAs(v); }
void ScriptVariant::storeInt32(const int& v) { storeAs(v); }
void ScriptVariant::storeUInt32(const unsigned int& v) { storeAs(v); }
void ScriptVariant::storeInt64(const std::int64_t& v) { storeAs(v); }
void ScriptVariant::storeUInt64(const std::uint64_t& v) { storeAs(v); }

void ScriptVariant::setBool(bool v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setFloat(float v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setDouble(double v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setInt8(signed char v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setUInt8(unsigned char v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setInt16(short v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setUInt16(unsigned short v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setInt32(int v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setUInt32(unsigned int v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setInt64(std::int64_t v, std::uint8_t k) { setAs(v, k); }
void ScriptVariant::setUInt64(std::uint64_t v, std::uint8_t k) { setAs(v, k); }

void ScriptVariant::setText(const std::string& t, std::uint8_t k)
{
    applyKindRule(k, KindString);
    switch (kind) {
    case KindPtr: followForWrite().setText(t, KindKeep); break;
    case KindString: text = std::make_shared<std::string>(t); break;
    // Numbers, bools and string characters parse the text into their current kind. Arrays, maps
    // and undefined values ignore it.
    default:
        if (kind <= KindStringChar)
            parseText(t);
        break;
    }
}

// The result says whether the kind can take text, not whether the text was well formed: "abc" for
// an int32 stores 0 and still returns true. A pointer returns true whatever its target does.
bool ScriptVariant::parseText(const std::string& t)
{
    switch (kind) {
    // Only the exact texts "0" and "false" are false; "False" and "00" count as true.
    case KindBool: value.b = !(t == "0" || t == "false"); return true;
    case KindFloat32: extractInto(t, value.f); return true;
    case KindFloat64: extractInto(t, value.d); return true;
    case KindInt8:
    case KindUInt8: {
        // Goes through int because extracting into a char type would take one character, storing
        // 55 for "7". Starting from the current value keeps it when the text is blank.
        int n = kind == KindInt8 ? int(value.i8) : int(value.u8);
        extractInto(t, n);
        // Keeps the low byte, so "300" stores 44 and "-1" stores 0xFF, which an int8 reads back as
        // -1.
        value.u8 = std::uint8_t(unsigned(n) & 0xFFu);
        return true;
    }
    case KindInt16: extractInto(t, value.i16); return true;
    case KindUInt16: extractInto(t, value.u16); return true;
    case KindInt32: extractInto(t, value.i32); return true;
    case KindUInt32: extractInto(t, value.u32); return true;
    case KindInt64: extractInto(t, value.i64); return true;
    case KindUInt64: extractInto(t, value.u64); return true;
    case KindPtr: followForWrite().parseText(t); return true;
    case KindString: text = std::make_shared<std::string>(t); return true;
    case KindStringChar: {
        auto in = classicInput(t);
        char c;
        char* target = stringCharTarget(*this);
        // Extraction skips leading blanks, so "  xyz" stores 'x', and blank text leaves the
        // character alone. The write goes into the referenced string itself.
        if (target && (in >> c))
            *target = c;
        return true;
    }
    default: return false;
    }
}

// depth limits the pointer links followed, and a cycle prints a marker where the read functions
// throw. A pointer with no container or a bad index still throws, from designated().
std::string ScriptVariant::toText(bool withType, bool withAddress, int depth) const
{
    if (depth < 0)
        return "(CYCLIC REFERENCE)";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Fifteen digits print the double 0.1 as 0.1, but a float32 0.1 as 0.100000001490116, since it
    // is widened to double first.
    out.precision(15);
    if (withType && kind < KindUndefined)
        out << kindTagNames()[kind] << ": ";
    switch (kind) {
    case KindBool: out << (value.b ? "true" : "false"); break;
    case KindFloat32: out << value.f; break;
    case KindFloat64: out << value.d; break;
    // Without the casts here and in the next case, the stream would print a character instead of a
    // number.
    case KindInt8: out << int(value.i8); break;
    case KindUInt8: out << unsigned(value.u8); break;
    case KindInt16: out << value.i16; break;
    case KindUInt16: out << value.u16; break;
    case KindInt32: out << value.i32; break;
    case KindUInt32: out << value.u32; break;
    case KindInt64: out << value.i64; break;
    case KindUInt64: out << value.u64; break;
    case KindPtr: {
        if (withType)
            out << '[' << value.ptr.index << ']';
        const ScriptVariant& element = designated();
        if (withAddress)
            out << '{' << std::hex << reinterpret_cast<std::uintptr_t>(&element) << std::dec << '}';
        out << element.toText(withType, withAddress, depth - 1);
        break;
    }
    case KindString:
        if (text)
            out << *text;
        break;
    case KindStringChar:
        if (const char* c = stringCharTarget(*this))
            out << *c;
        break;
    // Items get this value's depth rather than a fresh one, so a container
    // reached again through a pointer cannot recurse without end.
    case KindArray: {
        out << "[ ";
        const char* separator = "";
        for (const ScriptVariant& item : items) {
            out << separator << item.toText(false, false, depth);
            separator = ", ";
        }
        out << " ]";
        break;
    }
    case KindMap: {
        out << "{ ";
        const char* separator = "";
        // Follows keyOrder rather than the map's sorted order. A listed key with no member prints
        // as UNDEFINED.
        for (const std::string& key : keyOrder) {
            out << separator << key << ": ";
            auto it = members.find(key);
            out << (it == members.end() ? std::string("UNDEFINED")
                                        : it->second.toText(false, false, depth));
            separator = ", ";
        }
        out << " }";
        break;
    }
    case KindUndefined: out << "UNDEFINED"; break;
    default: out << "Type:" << char(kind); break;
    }
    return out.str();
}

namespace {

// Behind the pointer: the address of the shared text (it tells a reference
// from the leftovers of an earlier kind) and the index.
constexpr std::size_t CharOwnerOffset = sizeof(char*);
constexpr std::size_t CharIndexOffset = CharOwnerOffset + sizeof(void*);
// With 8-byte pointers the owner lies at 8 and the index at 16, so the payload needs at least 20
// bytes.
static_assert(CharIndexOffset + sizeof(int) <= sizeof(ScriptVariant::Payload), "no room for a character index");

} // namespace

// Finds the character through a direct address if one is set, otherwise through the shared text
// and index; null means there is no target. The result points into the string's buffer, so it must
// not be kept across a change of that string.
char* stringCharTarget(const ScriptVariant& v)
{
    if (v.value.ch || !v.text)
        return v.value.ch;
    const std::string* owner;
    // Copied bytewise, because these fields lie in the raw payload bytes and are not members of
    // their own.
    std::memcpy(&owner, v.value.bytes + CharOwnerOffset, sizeof owner);
    if (owner != v.text.get())
        return nullptr;
    int index;
    std::memcpy(&index, v.value.bytes + CharIndexOffset, sizeof index);
    // Checked on each use because the text can change after the reference was made. Index 2 into
    // "abc" gives 'c', then 'z' once the string is assigned "xyz", and null once it is assigned
    // "a".
    if (index < 0 || std::size_t(index) >= v.text->size())
        return nullptr;
    return &(*v.text)[std::size_t(index)];
}

void setStringCharRef(ScriptVariant& v, const std::shared_ptr<std::string>& text, int index)
{
    v.kind = KindStringChar;
    // Must be null, or stringCharTarget would return this address and never look at the owner and
    // index.
    v.value.ch = nullptr;
    const bool inside = text && index >= 0 && std::size_t(index) < text->size();
    // An index outside the text leaves no holder, so the reference has no target from the start.
    // The owner is taken from v.text after this assignment so that the two agree.
    v.text = inside ? text : nullptr;
    const std::string* owner = v.text.get();
    std::memcpy(v.value.bytes + CharOwnerOffset, &owner, sizeof owner);
    std::memcpy(v.value.bytes + CharIndexOffset, &index, sizeof index);
}
