#pragma once

// Operands of a VM instruction in compact form. A program has hundreds of
// thousands of them, nearly all small integers: a scalar (kinds bool to
// uint64, or undefined) is held in 16 bytes; any other value (text, pointer,
// array, map) is kept whole in a ScriptVariant of its own. Reading one back
// gives the ScriptVariant it was made from.

#include "ScriptVariant.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class VmOperand
{
public:
    VmOperand() noexcept { setBits(0); }
    VmOperand(const ScriptVariant& value);
    VmOperand(const VmOperand& other);
    // The moved-from operand keeps its scalar but no longer owns a boxed value.
    VmOperand(VmOperand&& other) noexcept { take(other); }
    VmOperand& operator=(const VmOperand& other);
    VmOperand& operator=(VmOperand&& other) noexcept;
    VmOperand& operator=(const ScriptVariant& value);
    ~VmOperand() { release(); }

    ScriptVariant toVariant() const;
    operator ScriptVariant() const { return toVariant(); }

    std::uint8_t kind() const { return m_boxed ? boxed()->kind : m_kind; }

    bool toBool() const { return toVariant().toBool(); }
    int toInt32() const;
    unsigned int toUInt32() const { return toVariant().toUInt32(); }
    std::int64_t toInt64() const;
    double toDouble() const { return toVariant().toDouble(); }

    // As the ScriptVariant setters of the same names: kind 255 keeps a
    // defined kind, an undefined operand takes the value's own kind.
    void setBool(bool v, std::uint8_t kind);
    void setInt32(int v, std::uint8_t kind);
    void setUInt32(unsigned int v, std::uint8_t kind);
    void setInt64(std::int64_t v, std::uint8_t kind);

    // Back to the undefined value.
    void reset() noexcept
    {
        release();
        m_kind = KindUndefined;
        m_flag = 0;
        setBits(0);
    }

private:
    friend class VmOperands;

    std::uint64_t bits() const
    {
        std::uint64_t b;
        std::memcpy(&b, m_bytes, sizeof(b));
        return b;
    }
    void setBits(std::uint64_t b) { std::memcpy(m_bytes, &b, sizeof(b)); }
    ScriptVariant* boxed() const
    {
        ScriptVariant* p;
        std::memcpy(&p, m_bytes, sizeof(p));
        return p;
    }
    void setBoxed(ScriptVariant* p) { std::memcpy(m_bytes, &p, sizeof(p)); }

    // Takes other's content; this one owns nothing yet.
    void take(VmOperand& other) noexcept
    {
        m_kind = other.m_kind;
        m_flag = other.m_flag;
        m_boxed = other.m_boxed;
        std::memcpy(m_bytes, other.m_bytes, sizeof(m_bytes));
        other.m_boxed = false;
    }
    void release() noexcept
    {
        if (m_boxed)
            releaseBoxed();
    }
    void releaseBoxed() noexcept;
    void assign(const ScriptVariant& value);
    template <class Setter> void setThrough(Setter setter);

    // Byte-aligned on purpose: an instruction holds four of these.
    std::uint8_t m_kind = KindUndefined;
    std::uint8_t m_flag = 0;
    bool m_boxed = false;
    // The first eight payload bytes of a scalar, or the boxed value's address.
    unsigned char m_bytes[8];
};

// The operands of one instruction: up to four in place, more on the heap.
class VmOperands
{
public:
    static constexpr std::size_t InlineCount = 4;

    VmOperands() = default;
    VmOperands(const VmOperands& other);
    VmOperands(VmOperands&& other) noexcept { takeFrom(other); }
    VmOperands& operator=(const VmOperands& other);
    VmOperands& operator=(VmOperands&& other) noexcept;
    ~VmOperands()
    {
        if (onHeap())
            delete[] heap();
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Throws std::length_error beyond 65,535 operands.
    void resize(std::size_t count);
    void clear() { resize(0); }

    VmOperand* begin() { return data(); }
    VmOperand* end() { return data() + m_size; }
    const VmOperand* begin() const { return data(); }
    const VmOperand* end() const { return data() + m_size; }
    VmOperand& operator[](std::size_t i) { return data()[i]; }
    const VmOperand& operator[](std::size_t i) const { return data()[i]; }
    // Throws std::out_of_range past the end, as a vector would.
    VmOperand& at(std::size_t i);
    const VmOperand& at(std::size_t i) const;
    VmOperand& front() { return data()[0]; }
    VmOperand& back() { return data()[m_size - 1]; }
    const VmOperand& back() const { return data()[m_size - 1]; }

    void push_back(const VmOperand& operand);
    void push_back(VmOperand&& operand);
    VmOperand& emplace_back();

private:
    bool onHeap() const { return m_capacity > InlineCount; }
    // On the heap, the array's address sits in the first in-place operand,
    // which then holds no value of its own.
    VmOperand* heap() const
    {
        VmOperand* p;
        std::memcpy(&p, m_inline[0].m_bytes, sizeof(p));
        return p;
    }
    VmOperand* data() { return onHeap() ? heap() : m_inline; }
    const VmOperand* data() const { return onHeap() ? heap() : m_inline; }
    void grow(std::size_t capacity);
    // Takes other's operands; this one is empty and in place.
    void takeFrom(VmOperands& other) noexcept
    {
        if (other.onHeap()) {
            std::memcpy(m_inline[0].m_bytes, other.m_inline[0].m_bytes, sizeof(m_inline[0].m_bytes));
            m_capacity = other.m_capacity;
            other.m_capacity = InlineCount;
            other.m_inline[0].setBits(0);
        } else {
            for (std::uint16_t i = 0; i < other.m_size; ++i)
                m_inline[i].take(other.m_inline[i]);
        }
        m_size = other.m_size;
        other.m_size = 0;
    }

    VmOperand m_inline[InlineCount];
    std::uint16_t m_size = 0;
    std::uint16_t m_capacity = InlineCount;
};
