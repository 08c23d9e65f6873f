/*
 * Applies one relocation at a time to a 16-byte block and compares the bytes written with a
 * computed value. A table supplies type, place, symbol and addend; for PC-relative types the
 * symbol is first turned into an address relative to the block, since the block's own address is
 * part of the result. Accepted cases must change nothing outside their width, and refused cases
 * must leave the block as it was.
 */
#include "DOFLoader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Case
{
    const char* type;
    std::uint64_t offset;
    std::uint64_t symbol; // relative to the block for PC-relative types
    std::int64_t addend;
    bool ok;
    const char* error;
    std::uint64_t expected; // the bytes written, little-endian
    std::size_t width;
};

TEST(DOFLoaderRelocationTest, WidthAndValueByType)
{
    // The sum of symbol and addend must fit the width: 0xfffffff0 + 0xf gives 0xffffffff and fits
    // R_X86_64_32, one more gives 2^32 and does not. R_X86_64_32S takes 0x10 - 0x11 = -1, which
    // the unsigned type refuses. In the last case the offset is 2^64 - 3, where adding the width 8
    // wraps to 5, so a bounds check built on that sum would accept it.
    const Case cases[] = {
        {"R_X86_64_64", 0, 0x1122334455667788ull, 8, true, "", 0x1122334455667790ull, 8},
        {"R_X86_64_64", 8, 0x10, -0x20, true, "", 0xfffffffffffffff0ull, 8},
        {"R_X86_64_32", 4, 0xfffffff0ull, 0xf, true, "", 0xffffffffull, 4},
        {"R_X86_64_32", 4, 0xfffffff0ull, 0x10, false, "value does not fit", 0, 4},
        {"R_X86_64_32", 4, 0x10, -0x11, false, "value does not fit", 0, 4},
        {"R_X86_64_32S", 4, 0x10, -0x11, true, "", 0xffffffffull, 4},
        // S + A - P with P at offset 4 of the block and S at block + 100.
        {"R_X86_64_PC32", 4, 100, -4, true, "", 92, 4},
        {"R_X86_64_PLT32", 4, 0, -4, true, "", std::uint32_t(-8), 4},
        {"R_X86_64_PC64", 8, 0, 0, true, "", std::uint64_t(-8), 8},
        {"R_X86_64_PC32", 4, 0x100000000ull, 0, false, "value does not fit", 0, 4},
        {"R_X86_64_GOTPCREL", 0, 0, 0, false, "unknown type", 0, 4},
        {"R_386_32", 0, 0, 0, false, "unknown type", 0, 4},
        {"R_X86_64_64", 9, 0, 0, false, "place past its block", 0, 8},
        {"R_X86_64_32", 13, 0, 0, false, "place past its block", 0, 4},
        {"R_X86_64_32", 12, 7, 0, true, "", 7, 4},
        {"R_X86_64_64", ~std::uint64_t(0) - 2, 0, 0, false, "place past its block", 0, 8},
    };
    for (const Case& c : cases) {
        std::uint8_t block[16];
        std::memset(block, 0xaa, sizeof block);
        const bool relative = std::strstr(c.type, "PC") || std::strstr(c.type, "PLT");
        const std::uint64_t symbol = relative ? reinterpret_cast<std::uintptr_t>(block) + c.symbol : c.symbol;
        std::string error;
        const bool ok = DOFLoader::applyRelocation(block, sizeof block, c.offset, c.type, symbol, c.addend, error);
        SCOPED_TRACE(std::string(c.type) + " offset " + std::to_string(c.offset));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(error, c.error);
        if (!c.ok) {
            for (std::uint8_t b : block)
                EXPECT_EQ(b, 0xaa);
            continue;
        }
        // Starting from zero lets a 4-byte result be compared as a 64-bit number; this relies on a
        // little-endian host.
        std::uint64_t written = 0;
        std::memcpy(&written, block + c.offset, c.width);
        EXPECT_EQ(written, c.expected);
        // Nothing around the place changes.
        for (std::size_t i = 0; i < sizeof block; ++i) {
            if (i < c.offset || i >= c.offset + c.width) {
                EXPECT_EQ(block[i], 0xaa) << i;
            }
        }
    }
}

} // namespace
