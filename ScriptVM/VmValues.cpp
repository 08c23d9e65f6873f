/*
 * Builds, follows and writes through VM pointers, each a list plus the first and last index of a
 * range. setAddress checks the range and refuses a pointer to itself; offsetAddress and
 * assignAddress only work out its arguments. For access, follow walks from element to element
 * until the value is no pointer, and assignValue converts the source into the kind found there.
 * Bad indexes, missing lists and endless chains become std::domain_error, whose text safeText
 * shows.
 */
#include "VmValues.h"

#include "ScriptVariantChar.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace VmValues {

namespace {

// Also the error for a chain merely longer than ScriptVariant::MaxDepth, since the walks count
// steps and do not remember visited values.
const char* const CyclicReference = "cyclic reference.";

[[noreturn]] void throwOffset(qint64 first, int last)
{
    throw std::domain_error("Pointer has offset " + std::to_string(first) + " with max offset "
                            + std::to_string(last));
}

// The element at position index of the list, or null when there is none there.
ScriptVariant* slotAt(std::vector<ScriptVariant>* values, std::vector<ScriptVariant*>* refs, qint64 index)
{
    if (index < 0)
        return nullptr;
    // refs wins when both lists are given, as in element, so both functions resolve a pointer to
    // the same slot.
    if (refs)
        return size_t(index) < refs->size() ? (*refs)[size_t(index)] : nullptr;
    if (values)
        return size_t(index) < values->size() ? &(*values)[size_t(index)] : nullptr;
    return nullptr;
}

} // namespace

ScriptVariant& element(const ScriptVariant& pointer, qint64 i)
{
    const AddressPtr& a = pointer.value.ptr;
    const qint64 index = qint64(a.index) + i;
    if (a.refs) {
        if (index < 0 || size_t(index) >= a.refs->size())
            throw std::domain_error("Too large AddressPtr index!");
        ScriptVariant* e = (*a.refs)[size_t(index)];
        if (!e)
            throw std::domain_error("No valid container found!");
        return *e;
    }
    if (a.values) {
        if (index < 0 || size_t(index) >= a.values->size())
            throw std::domain_error("Too large AddressPtr index!");
        return (*a.values)[size_t(index)];
    }
    throw std::domain_error("No valid container found!");
}

const ScriptVariant& follow(const ScriptVariant& v)
{
    const ScriptVariant* p = &v;
    int depth = ScriptVariant::MaxDepth;
    while (p->kind == KindPtr) {
        // MaxDepth steps are allowed and the next one throws, so a ring of pointers cannot loop
        // forever.
        if (--depth < 0)
            throw std::domain_error(CyclicReference);
        p = &element(*p, 0);
    }
    return *p;
}

ScriptVariant& follow(ScriptVariant& v)
{
    return const_cast<ScriptVariant&>(follow(static_cast<const ScriptVariant&>(v)));
}

void setAddress(ScriptVariant& v, std::vector<ScriptVariant>* values, std::vector<ScriptVariant*>* refs,
                qint64 first, int last, bool collapse)
{
    // last is an int, so first <= last also bounds first from above and int(first) below loses
    // nothing. A negative first passes; element throws if the index it computes is still negative.
    if (first > last || first < std::numeric_limits<int>::min())
        throwOffset(first, last);
    int depth = ScriptVariant::MaxDepth;
    // Each round takes over the list and range of the pointer found at first, so v ends up one
    // step from the final value. An empty slot ends the walk without an error.
    while (collapse) {
        const ScriptVariant* target = slotAt(values, refs, first);
        if (!target || target->kind != KindPtr)
            break;
        if (target == &v || --depth < 0)
            throw std::domain_error(CyclicReference);
        const AddressPtr& a = target->value.ptr;
        values = a.values;
        refs = a.refs;
        first = a.index;
        last = pointerLast(*target);
    }
    // Needed besides the loop's check: collapse may be off, or v may not be a pointer yet while
    // first is its own slot.
    if (slotAt(values, refs, first) == &v)
        throw std::domain_error(CyclicReference);
    setPointer(v, values, refs, int(first), last);
}

void offsetAddress(ScriptVariant& v, qint64 n)
{
    if (v.kind != KindPtr)
        return;
    // Taken by value, because setPointer overwrites v's payload. With first 2 and last 5, n = 3
    // gives 5 and passes, while n = 4 gives 6 > 5 and throws.
    const AddressPtr a = v.value.ptr;
    setAddress(v, a.values, a.refs, qint64(a.index) + n, pointerLast(v), true);
}

void assignAddress(ScriptVariant& dest, const ScriptVariant& source)
{
    if (source.kind != KindPtr)
        throw std::domain_error("trying to set address of non-pointer!");
    const AddressPtr a = source.value.ptr;
    setAddress(dest, a.values, a.refs, a.index, pointerLast(source), true);
}

void assignValue(ScriptVariant& dest, const ScriptVariant& source)
{
    ScriptVariant& d = follow(dest);
    if (d.kind == source.kind && source.kind != KindPtr) {
        d = source;
        d.flag = 1;
        return;
    }
    switch (d.kind) {
    case KindBool: d.value.b = source.toBool() ? 1 : 0; break;
    case KindFloat32: d.value.f = source.toFloat(); break;
    case KindFloat64: d.value.d = source.toDouble(); break;
    case KindInt8: d.value.i8 = source.toInt8(); break;
    case KindUInt8: d.value.u8 = source.toUInt8(); break;
    case KindInt16: d.value.i16 = source.toInt16(); break;
    case KindUInt16: d.value.u16 = source.toUInt16(); break;
    case KindInt32: d.value.i32 = source.toInt32(); break;
    case KindUInt32: d.value.u32 = source.toUInt32(); break;
    case KindInt64: d.value.i64 = source.toInt64(); break;
    case KindUInt64: d.value.u64 = source.toUInt64(); break;
    case KindString: {
        std::string text = source.toStdString();
        // A holder of its own: another value may share this one's.
        d.text = std::make_shared<std::string>(std::move(text));
        break;
    }
    case KindStringChar: {
        char* target = stringCharTarget(d);
        if (!target)
            break;
        const ScriptVariant& s = follow(source);
        if (s.kind == KindString)
            *target = s.text && !s.text->empty() ? (*s.text)[0] : char(0);
        else
            *target = char(s.toInt8());
        break;
    }
    default: {
        // Arrays, maps and undefined values take the source as it is.
        const ScriptVariant copy = follow(source);
        d = copy;
        break;
    }
    }
    d.flag = 1;
}

void convertKind(ScriptVariant& v, std::uint8_t kind)
{
    // The old value is kept whole, because a new kind makes the same payload mean something else;
    // assignValue then converts from this copy.
    const ScriptVariant previous = v;
    v.kind = kind;
    if (kind == KindString && !v.text)
        v.text = std::make_shared<std::string>();
    assignValue(v, previous);
}

void setCharRef(ScriptVariant& v, const ScriptVariant& text, qint64 i)
{
    // Copied first: text may be v itself.
    const std::shared_ptr<std::string> holder = text.kind == KindString ? text.text : nullptr;
    // For "abc" the indexes 0 to 2 designate a character; 3, -1 or a value that is not a string
    // give a null holder and -1.
    const bool inside = holder && i >= 0 && size_t(i) < holder->size();
    setStringCharRef(v, inside ? holder : nullptr, inside ? int(i) : -1);
}

std::string safeText(const ScriptVariant& v, bool withKind)
{
    try {
        return v.toText(withKind, false, ScriptVariant::MaxDepth);
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace VmValues
