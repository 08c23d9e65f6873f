#pragma once

// A small CDR encoder for tests, written from the GIOP encoding rules: each
// primitive aligned to its own size from the start of the buffer, in
// little-endian byte order; a string is its length with the terminating zero,
// then the bytes; a sequence is its element count, then the elements.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CdrWriter
{
public:
    void align(std::size_t n)
    {
        while (m_bytes.size() % n) {
            m_bytes.push_back(0);
            m_padding.push_back(true);
        }
    }

    CdrWriter& octet(std::uint8_t v)
    {
        m_bytes.push_back(v);
        m_padding.push_back(false);
        return *this;
    }
    CdrWriter& boolean(bool v) { return octet(v ? 1 : 0); }
    CdrWriter& u16(std::uint16_t v) { return raw(&v, 2); }
    CdrWriter& i16(std::int16_t v) { return raw(&v, 2); }
    CdrWriter& u32(std::uint32_t v) { return raw(&v, 4); }
    CdrWriter& i32(std::int32_t v) { return raw(&v, 4); }
    CdrWriter& u64(std::uint64_t v) { return raw(&v, 8); }
    CdrWriter& i64(std::int64_t v) { return raw(&v, 8); }
    CdrWriter& f32(float v) { return raw(&v, 4); }
    CdrWriter& f64(double v) { return raw(&v, 8); }

    CdrWriter& string(const std::string& s)
    {
        u32(static_cast<std::uint32_t>(s.size() + 1));
        for (char c : s)
            octet(static_cast<std::uint8_t>(c));
        return octet(0);
    }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    // Padding bytes carry no value: an encoder may leave anything there.
    bool isPadding(std::size_t i) const { return m_padding[i]; }
    std::size_t size() const { return m_bytes.size(); }

private:
    CdrWriter& raw(const void* p, std::size_t n)
    {
        align(n);
        const auto* b = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i) // host order: little-endian on the test machines
            octet(b[i]);
        return *this;
    }

    std::vector<std::uint8_t> m_bytes;
    std::vector<bool> m_padding;
};
