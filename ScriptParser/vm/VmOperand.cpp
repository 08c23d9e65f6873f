/*
 * Stores instruction operands compactly: a plain scalar sits in eight bytes beside its kind, and
 * any other value lives in a heap ScriptVariant owned by the operand. The same eight bytes hold
 * either the payload or the address, and m_boxed tells which, so it must change together with
 * them. Assignments from a variant go through assign, which picks the form; setters write in place
 * when the kind allows it and otherwise unpack, change and repack. The operand list keeps four in
 * place, then moves to an array whose address occupies the first in-place operand.
 */
#include "vm/VmOperand.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::size_t kInlineBytes = 8;

// A value that the inline form holds without loss: a scalar kind (or
// undefined) with nothing beyond the first payload bytes.
bool isPlainScalar(const ScriptVariant& value)
{
    if (!(value.kind <= KindUInt64 || value.kind == KindUndefined))
        return false;
    if (value.text || !value.items.empty() || !value.members.empty() || !value.keyOrder.empty())
        return false;
    // A non-zero byte past the eighth would be lost in the inline form, so such a value is boxed.
    for (std::size_t i = kInlineBytes; i < sizeof(value.value.bytes); ++i) {
        if (value.value.bytes[i] != 0)
            return false;
    }
    return true;
}

// Whether setting kind over current gives natural (the ScriptVariant rule).
bool settles(std::uint8_t current, std::uint8_t requested, std::uint8_t natural)
{
    // Keeping the kind works in place only if the operand is undefined or already of the natural
    // kind: an Int32 set over an Int64 with KindKeep takes the slow path.
    if (requested == KindKeep)
        return current == KindUndefined || current == natural;
    return requested == natural;
}

} // namespace

VmOperand::VmOperand(const ScriptVariant& value)
{
    setBits(0);
    assign(value);
}

VmOperand::VmOperand(const VmOperand& other) : m_kind(other.m_kind), m_flag(other.m_flag), m_boxed(other.m_boxed)
{
    // The copied address is replaced at once by that of a new variant; two operands sharing one
    // would both delete it.
    if (m_boxed)
        setBoxed(new ScriptVariant(*other.boxed()));
    else
        std::memcpy(m_bytes, other.m_bytes, sizeof(m_bytes));
}

VmOperand& VmOperand::operator=(const VmOperand& other)
{
    if (this == &other)
        return *this;
    // Going through assign lets an operand that already has a box reuse it.
    if (other.m_boxed) {
        assign(*other.boxed());
        return *this;
    }
    release();
    m_kind = other.m_kind;
    m_flag = other.m_flag;
    std::memcpy(m_bytes, other.m_bytes, sizeof(m_bytes));
    return *this;
}

VmOperand& VmOperand::operator=(VmOperand&& other) noexcept
{
    // Without this test release would delete the very value that take is about to fetch.
    if (this == &other)
        return *this;
    release();
    take(other);
    // take has already cleared the source's ownership, so this frees nothing; it leaves the source
    // undefined, whereas the move constructor leaves its scalar behind.
    other.reset();
    return *this;
}

VmOperand& VmOperand::operator=(const ScriptVariant& value)
{
    assign(value);
    return *this;
}

void VmOperand::releaseBoxed() noexcept
{
    delete boxed();
    // Clearing the flag makes a second release do nothing.
    m_boxed = false;
    setBits(0);
}

void VmOperand::assign(const ScriptVariant& value)
{
    if (isPlainScalar(value)) {
        // value may be our own boxed value: read it before letting go.
        const std::uint8_t kind = value.kind;
        const std::uint8_t flag = value.flag;
        std::uint64_t payload = 0;
        std::memcpy(&payload, value.value.bytes, kInlineBytes);
        release();
        m_kind = kind;
        m_flag = flag;
        setBits(payload);
        return;
    }
    if (m_boxed) {
        *boxed() = value;
        return;
    }
    // The allocation comes before any member changes, so if it throws the operand still holds its
    // old scalar.
    setBoxed(new ScriptVariant(value));
    m_boxed = true;
    // While boxed, the kind and flag that count are those inside the variant; these are set to
    // neutral values.
    m_kind = KindUndefined;
    m_flag = 0;
}

ScriptVariant VmOperand::toVariant() const
{
    if (m_boxed)
        return *boxed();
    ScriptVariant value;
    value.kind = m_kind;
    value.flag = m_flag;
    // Only eight bytes are restored, which is enough because isPlainScalar admitted the value only
    // with the remaining bytes zero.
    std::memcpy(value.value.bytes, m_bytes, kInlineBytes);
    return value;
}

int VmOperand::toInt32() const
{
    if (!m_boxed && m_kind == KindInt32) {
        std::int32_t v;
        std::memcpy(&v, m_bytes, sizeof(v));
        return v;
    }
    return toVariant().toInt32();
}

std::int64_t VmOperand::toInt64() const
{
    // Widening goes through the signed 32-bit read, so -1 stays -1; reading eight bytes directly
    // would take in payload beyond the value.
    if (!m_boxed && m_kind == KindInt32)
        return toInt32();
    if (!m_boxed && m_kind == KindInt64) {
        std::int64_t v;
        std::memcpy(&v, m_bytes, sizeof(v));
        return v;
    }
    return toVariant().toInt64();
}

// Slow path of the setters: the variant applies its own kind rules, and assign then chooses the
// form anew, so a boxed operand can become inline here.
template <class Setter>
void VmOperand::setThrough(Setter setter)
{
    ScriptVariant value = toVariant();
    setter(value);
    assign(value);
}

void VmOperand::setBool(bool v, std::uint8_t kind)
{
    if (!m_boxed && settles(m_kind, kind, KindBool)) {
        m_kind = KindBool;
        m_bytes[0] = v ? 1 : 0;
        return;
    }
    setThrough([&](ScriptVariant& value) { value.setBool(v, kind); });
}

void VmOperand::setInt32(int v, std::uint8_t kind)
{
    // Boxed operands are excluded because their bytes are an address. Otherwise only the four
    // bytes of the value are written, the same four that toInt32 reads.
    if (!m_boxed && settles(m_kind, kind, KindInt32)) {
        m_kind = KindInt32;
        const std::int32_t i = v;
        std::memcpy(m_bytes, &i, sizeof(i));
        return;
    }
    setThrough([&](ScriptVariant& value) { value.setInt32(v, kind); });
}

void VmOperand::setUInt32(unsigned int v, std::uint8_t kind)
{
    if (!m_boxed && settles(m_kind, kind, KindUInt32)) {
        m_kind = KindUInt32;
        const std::uint32_t u = v;
        std::memcpy(m_bytes, &u, sizeof(u));
        return;
    }
    setThrough([&](ScriptVariant& value) { value.setUInt32(v, kind); });
}

void VmOperand::setInt64(std::int64_t v, std::uint8_t kind)
{
    if (!m_boxed && settles(m_kind, kind, KindInt64)) {
        m_kind = KindInt64;
        std::memcpy(m_bytes, &v, sizeof(v));
        return;
    }
    setThrough([&](ScriptVariant& value) { value.setInt64(v, kind); });
}

// ---- VmOperands ----

VmOperands::VmOperands(const VmOperands& other)
{
    // The test is on size, not capacity, so a heap list that has shrunk to four or fewer is copied
    // in place.
    if (other.m_size > InlineCount)
        grow(other.m_size);
    VmOperand* out = data();
    const VmOperand* in = other.data();
    for (std::uint16_t i = 0; i < other.m_size; ++i)
        out[i] = in[i];
    m_size = other.m_size;
}

VmOperands& VmOperands::operator=(const VmOperands& other)
{
    if (this != &other) {
        // The copy is completed before this list is touched, so a failed allocation leaves it as
        // it was.
        VmOperands copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VmOperands& VmOperands::operator=(VmOperands&& other) noexcept
{
    if (this == &other)
        return *this;
    // takeFrom expects an empty list in place: boxed values are released first, then the array is
    // freed and the capacity is set back to mark the in-place form.
    clear();
    if (onHeap()) {
        delete[] heap();
        m_capacity = InlineCount;
        m_inline[0].setBits(0);
    }
    takeFrom(other);
    return *this;
}

// The capacity must exceed InlineCount, since onHeap is derived from it alone.
void VmOperands::grow(std::size_t capacity)
{
    auto* array = new VmOperand[capacity];
    VmOperand* old = data();
    for (std::uint16_t i = 0; i < m_size; ++i)
        array[i] = std::move(old[i]);
    // The first in-place operand must not be marked boxed when the array address goes into its
    // bytes, or its destructor would delete that address as a ScriptVariant.
    if (onHeap())
        delete[] old;
    else
        m_inline[0].reset();
    std::memcpy(m_inline[0].m_bytes, &array, sizeof(array));
    m_capacity = std::uint16_t(capacity);
}

void VmOperands::resize(std::size_t count)
{
    if (count > 0xFFFF)
        throw std::length_error("VmOperands::resize");
    // At least doubles, up to the 16-bit limit: from 4, a count of 5 gives 8 and a count of 20
    // gives 20; from 40,000, one more gives 65,535.
    if (count > m_capacity)
        grow(std::min<std::size_t>(0xFFFF, std::max<std::size_t>(count, 2 * std::size_t(m_capacity))));
    // Operands past the end may hold what was moved out of them: new ones start undefined.
    VmOperand* operands = data();
    // Shrinking frees the boxed values of dropped operands but keeps the capacity.
    for (std::size_t i = count; i < m_size; ++i)
        operands[i].reset();
    for (std::size_t i = m_size; i < count; ++i)
        operands[i].reset();
    m_size = std::uint16_t(count);
}

VmOperand& VmOperands::at(std::size_t i)
{
    if (i >= m_size)
        throw std::out_of_range("VmOperands::at");
    return data()[i];
}

const VmOperand& VmOperands::at(std::size_t i) const
{
    if (i >= m_size)
        throw std::out_of_range("VmOperands::at");
    return data()[i];
}

void VmOperands::push_back(const VmOperand& operand)
{
    // operand may be one of ours: copy before growing.
    VmOperand copy(operand);
    emplace_back() = std::move(copy);
}

void VmOperands::push_back(VmOperand&& operand)
{
    // The operand may lie in our own array, which growing would free, so its content is taken out
    // first.
    VmOperand moved(std::move(operand));
    emplace_back() = std::move(moved);
}

// The new operand is undefined, and the reference holds only until the list next grows.
VmOperand& VmOperands::emplace_back()
{
    resize(std::size_t(m_size) + 1);
    return back();
}
