/*
 * Checks how ScriptVariant converts, stores, compares, prints, copies and follows pointers, mostly
 * by tables whose rows make a value, act on it and compare kind and text. The small builders set
 * the value's public fields directly, which also reaches states such as a string without text or a
 * pointer to nothing. Kinds are often given as plain numbers: kindCases lists them, 16 is
 * undefined and 255 means keep the present kind. Pointer and string character values hold plain
 * addresses, so what they refer to must outlive them; tables use static objects for this.
 */
#include "ScriptVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using U64 = std::uint64_t;
using I64 = std::int64_t;
// Not equal to itself, so expected values that may be NaN are compared with sameNumber.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The cast chooses the constructor that takes a kind. Without it the number would be taken as an
// int32 value: ScriptVariant(7) holds 7, ofKind(7) is an int32 holding 0.
ScriptVariant ofKind(int kind)
{
    return ScriptVariant(std::uint8_t(kind));
}

// Keeps the address of the vector and an index, and owns neither the vector nor the cell. The
// index is not checked here, which lets tests make pointers that fail when followed.
ScriptVariant pointerTo(std::vector<ScriptVariant>* values, int index)
{
    ScriptVariant p = ofKind(KindPtr);
    p.value.ptr.values = values;
    p.value.ptr.index = index;
    return p;
}

// The items are taken by value and moved in, so a caller's own vector stays as it was.
ScriptVariant arrayOf(std::vector<ScriptVariant> items)
{
    ScriptVariant a = ofKind(KindArray);
    a.items = std::move(items);
    return a;
}

// Members in the given order; keyOrder follows it.
ScriptVariant mapOf(const std::vector<std::pair<std::string, ScriptVariant>>& members)
{
    ScriptVariant m = ofKind(KindMap);
    for (const auto& [key, value] : members) {
        // A key given twice would replace the member but stand twice in keyOrder, so callers pass
        // each key once.
        m.members[key] = value;
        m.keyOrder.push_back(key);
    }
    return m;
}

// Runs fn and gives the exception's text. When nothing is thrown it returns a text that no
// expected message equals, so a missing exception shows up as an ordinary mismatch. Exceptions of
// other types pass through and fail the test.
template <class Fn>
std::string domainError(Fn fn)
{
    try {
        fn();
    } catch (const std::domain_error& e) {
        return e.what();
    }
    return "(no exception)";
}

bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// ---------------------------------------------------------------------------
// Construction from a kind, the per-kind tables, the zero text.

struct KindCase
{
    int kind;
    // Differs from kind in the row for 255, which is a request and not a kind a new value can
    // have.
    int expectedKind;
    // Zero for kinds without a fixed size and for numbers that name no kind.
    int byteSize;
    const char* typeName;
    const char* tag; // "" past the tag list
    const char* text; // toDisplayString(false, false); "!" when it throws
};

// The row for kind 20 shows the text of an unnamed kind: "Type:" and then the kind itself as one
// raw byte, 20 being \x14. The type name and the tag are separate lists and differ for ptr and for
// string char.
const KindCase kindCases[] = {
    {0, 0, 1, "bool", "bool", "false"},
    {1, 1, 4, "float32", "float32", "0"},
    {2, 2, 8, "float64", "float64", "0"},
    {3, 3, 1, "int8", "int8", "0"},
    {4, 4, 1, "uint8", "uint8", "0"},
    {5, 5, 2, "int16", "int16", "0"},
    {6, 6, 2, "uint16", "uint16", "0"},
    {7, 7, 4, "int32", "int32", "0"},
    {8, 8, 4, "uint32", "uint32", "0"},
    {9, 9, 8, "int64", "int64", "0"},
    {10, 10, 8, "uint64", "uint64", "0"},
    {11, 11, 4, "ptr", "*ptr", "!"}, // a null pointer designates nothing
    {12, 12, 0, "string", "string", "0"},
    {13, 13, 0, "string char", "string_char", ""},
    {14, 14, 0, "array", "array", "[  ]"},
    {15, 15, 0, "map", "map", "{  }"},
    {16, 16, 0, "", "", "UNDEFINED"},
    {20, 20, 0, "", "", "Type:\x14"},
    {255, 7, 0, "", "", "0"}, // the keep-kind marker yields an int32 0
};

TEST(ScriptVariantKinds, ConstructionTablesAndZeroText)
{
    for (const KindCase& c : kindCases) {
        SCOPED_TRACE(c.kind);
        ScriptVariant v = ofKind(c.kind);
        EXPECT_EQ(v.kind, c.expectedKind);
        EXPECT_EQ(v.flag, 0);
        EXPECT_EQ(ScriptVariant::kindByteSize(unsigned(c.kind)), c.byteSize);
        EXPECT_EQ(ScriptVariant::typeName(unsigned(c.kind)), c.typeName);
        // The tag list ends at 15; at() would throw for the higher kinds in the table.
        if (c.kind < 16) {
            EXPECT_EQ(ScriptVariant::kindTagNames().at(std::size_t(c.kind)), c.tag);
        }
        if (std::string(c.text) == "!") {
            // A new pointer has no container, so even its text form throws and does not show a
            // placeholder.
            EXPECT_EQ(domainError([&] { v.toDisplayString(false, false); }), "No valid container found!");
        } else {
            EXPECT_EQ(v.toDisplayString(false, false), c.text);
        }
    }
    EXPECT_EQ(ScriptVariant::kindTagNames().size(), 16u);
    EXPECT_EQ(ScriptVariant().kind, KindUndefined);
    EXPECT_EQ(ScriptVariant(std::string("abc")).kind, KindString);
    EXPECT_EQ(ScriptVariant(std::string("abc")).toStdString(), "abc");
    EXPECT_EQ(ScriptVariant(-5).kind, KindInt32);
    EXPECT_EQ(ScriptVariant(-5).toInt32(), -5);
    // The new string value holds the text "0", not the empty text.
    ASSERT_TRUE(ofKind(KindString).text);
    EXPECT_EQ(*ofKind(KindString).text, "0");
}

// ---------------------------------------------------------------------------
// Reading every kind as every native type.

struct ReadCase
{
    const char* name;
    // Makes the value when the row is tested, so no row can see what another did to its value.
    std::function<ScriptVariant()> make;
    bool b;
    double f; // compared after conversion to float
    double d;
    int i8;
    unsigned u8;
    int i16;
    unsigned u16;
    // The 32-bit results are held in 64 bits, and the value read is widened the same way before
    // the comparison, so sign and size stay visible.
    I64 i32;
    U64 u32;
    I64 i64;
    U64 u64;
    const char* s;
};

// Makes a function that builds a value of the kind and lets set fill it. Both are captured by
// value, because the function is called long after valueOf has returned.
template <class Setter>
std::function<ScriptVariant()> valueOf(int kind, Setter set)
{
    return [kind, set] {
        ScriptVariant v = ofKind(kind);
        set(v);
        return v;
    };
}

// A floating value read as an integer loses its fraction and is held at the ends of the range:
// 1e10 as int8 is 127, and NaN gives 0. An integer read as a narrower one keeps its low bits: -300
// as int8 is -300 + 256 = -44 and as uint8 -300 + 512 = 212. So int32 70000 is 4464 as int16,
// which is 70000 - 65536.
std::vector<ReadCase> readCases()
{
    // Static because the row's function captures nothing and runs after this function has
    // returned; the pointer it makes needs the vector to be there still.
    static std::vector<ScriptVariant> target{ScriptVariant(5)};
    static std::string chars = "A";
    // Negative numbers read as uint64 are written from this value: m64 - 299 is 2^64 - 300, the
    // form -300 takes.
    const U64 m64 = std::numeric_limits<U64>::max();
    // Columns follow the members of ReadCase. A string read as a number uses the part at its start
    // that fits the type wanted: "1e3" is 1000 as a double but 1 as an integer, and "12abc" is 12.
    // As a bool a string is true unless it is "0" or "false" or has no text object; the empty text
    // therefore gives true. Containers and undefined read as false, 0 and the empty text.
    return {
        {"bool true", valueOf(0, [](ScriptVariant& v) { v.storeBool(true); }),
         true, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, "true"},
        {"bool leftover byte", valueOf(0, [](ScriptVariant& v) { v.value.u8 = 7; }),
         true, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, "true"},
        {"float32 -2.75", valueOf(1, [](ScriptVariant& v) { v.value.f = -2.75f; }),
         true, -2.75, -2.75, -2, 0, -2, 0, -2, 0, -2, 0, "-2.75"},
        {"float64 1e10 saturates", valueOf(2, [](ScriptVariant& v) { v.value.d = 1e10; }),
         true, 1e10, 1e10, 127, 255, 32767, 65535, 2147483647, 4294967295u, 10000000000, 10000000000u,
         "10000000000"},
        {"float64 -1e30 saturates", valueOf(2, [](ScriptVariant& v) { v.value.d = -1e30; }),
         true, -1e30, -1e30, -128, 0, -32768, 0, -2147483648LL, 0, std::numeric_limits<I64>::min(), 0,
         "-1e+30"},
        {"float64 NaN", valueOf(2, [](ScriptVariant& v) { v.value.d = NaN; }),
         true, NaN, NaN, 0, 0, 0, 0, 0, 0, 0, 0, "nan"},
        {"float64 -0.9", valueOf(2, [](ScriptVariant& v) { v.value.d = -0.9; }),
         true, -0.9, -0.9, 0, 0, 0, 0, 0, 0, 0, 0, "-0.9"},
        {"int8 -1", valueOf(3, [](ScriptVariant& v) { v.value.i8 = -1; }),
         true, -1, -1, -1, 255, -1, 65535, -1, 4294967295u, -1, m64, "-1"},
        {"uint8 200", valueOf(4, [](ScriptVariant& v) { v.value.u8 = 200; }),
         true, 200, 200, -56, 200, 200, 200, 200, 200, 200, 200, "200"},
        {"int16 -300", valueOf(5, [](ScriptVariant& v) { v.value.i16 = -300; }),
         true, -300, -300, -44, 212, -300, 65236, -300, 4294966996u, -300, m64 - 299, "-300"},
        {"uint16 65535", valueOf(6, [](ScriptVariant& v) { v.value.u16 = 65535; }),
         true, 65535, 65535, -1, 255, -1, 65535, 65535, 65535, 65535, 65535, "65535"},
        {"int32 70000", valueOf(7, [](ScriptVariant& v) { v.value.i32 = 70000; }),
         true, 70000, 70000, 112, 112, 4464, 4464, 70000, 70000, 70000, 70000, "70000"},
        {"uint32 max", valueOf(8, [](ScriptVariant& v) { v.value.u32 = 4294967295u; }),
         true, 4294967295.0, 4294967295.0, -1, 255, -1, 65535, -1, 4294967295u, 4294967295LL, 4294967295u,
         "4294967295"},
        {"int64 -5e9", valueOf(9, [](ScriptVariant& v) { v.value.i64 = -5000000000LL; }),
         true, -5e9, -5e9, 0, 0, 3584, 3584, -705032704, 3589934592u, -5000000000LL, m64 - 4999999999u,
         "-5000000000"},
        {"uint64 max", valueOf(10, [](ScriptVariant& v) { v.value.u64 = std::numeric_limits<U64>::max(); }),
         true, 18446744073709551615.0, 18446744073709551615.0, -1, 255, -1, 65535, -1, 4294967295u, -1, m64,
         "18446744073709551615"},
        {"int32 zero", valueOf(7, [](ScriptVariant&) {}), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "0"},
        {"ptr to int32 5", [] { return pointerTo(&target, 0); },
         true, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, "5"},
        {"string 12abc", [] { return ScriptVariant(std::string("12abc")); },
         true, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, "12abc"},
        {"string 300", [] { return ScriptVariant(std::string("300")); },
         true, 300, 300, 44, 44, 300, 300, 300, 300, 300, 300, "300"},
        {"string blank 42", [] { return ScriptVariant(std::string(" 42")); },
         true, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, " 42"},
        {"string 1e3", [] { return ScriptVariant(std::string("1e3")); },
         true, 1000, 1000, 1, 1, 1, 1, 1, 1, 1, 1, "1e3"},
        {"string abc", [] { return ScriptVariant(std::string("abc")); },
         true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "abc"},
        {"string 0", [] { return ScriptVariant(std::string("0")); },
         false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "0"},
        {"string false", [] { return ScriptVariant(std::string("false")); },
         false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "false"},
        {"string empty", [] { return ScriptVariant(std::string()); },
         true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"string without text", [] { ScriptVariant v = ofKind(12); v.text.reset(); return v; },
         false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"string char A", valueOf(13, [](ScriptVariant& v) { v.value.ch = &chars[0]; }),
         true, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, "A"},
        {"string char null", valueOf(13, [](ScriptVariant&) {}),
         false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"array", [] { return arrayOf({ScriptVariant(1)}); }, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"map", [] { return mapOf({{"a", ScriptVariant(1)}}); }, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"undefined", [] { return ScriptVariant(); }, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {"kind 20", [] { return ofKind(20); }, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
    };
}

TEST(ScriptVariantRead, EveryKindAsEveryNativeType)
{
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        // Const, so that the twelve reads below all start from the same value.
        const ScriptVariant v = c.make();
        EXPECT_EQ(v.toBool(), c.b);
        // The expected number is narrowed in the same way as the value, so both sides carry the
        // same rounding.
        EXPECT_TRUE(sameNumber(v.toFloat(), float(c.f))) << v.toFloat();
        EXPECT_TRUE(sameNumber(v.toDouble(), c.d)) << v.toDouble();
        // Widened to int because the 8-bit types are character types, which a failure message
        // would show as characters.
        EXPECT_EQ(int(v.toInt8()), c.i8);
        EXPECT_EQ(unsigned(v.toUInt8()), c.u8);
        EXPECT_EQ(int(v.toInt16()), c.i16);
        EXPECT_EQ(unsigned(v.toUInt16()), c.u16);
        EXPECT_EQ(I64(v.toInt32()), c.i32);
        EXPECT_EQ(U64(v.toUInt32()), c.u32);
        EXPECT_EQ(v.toInt64(), c.i64);
        EXPECT_EQ(v.toUInt64(), c.u64);
        EXPECT_EQ(v.toStdString(), c.s);
    }
}

// ---------------------------------------------------------------------------
// Writing: store keeps the kind, set decides the kind first.

struct WriteCase
{
    const char* name;
    std::function<ScriptVariant()> make;
    std::function<void(ScriptVariant&)> write;
    // The kind after the write, which for a store is the one the value had before.
    int kind;
    const char* text;
};

// The names starting with "store" convert to the kind the value has and do nothing to an undefined
// value or a container. Those starting with "set" take a kind as well: below 16 the value becomes
// that kind, while 16, 200 and 255 leave it. With 255 an undefined value takes the natural kind of
// what is written, so setDouble makes it a float64.
std::vector<WriteCase> writeCases()
{
    // Returns a function and not a value, with the number captured by value so that it is still
    // valid when the row is run.
    auto k = [](int kind) { return [kind] { return ofKind(kind); }; };
    auto int32 = [](int n) { return [n] { return ScriptVariant(n); }; };
    const U64 m64 = std::numeric_limits<U64>::max();
    // The type written decides how a number too large is treated: the double -1 goes into uint8 as
    // 0, held at the range's end, while the integer 300 goes in as 44, its low byte. 16777217 is
    // 2^24 + 1, one more than a float32 can tell apart, and becomes 16777216. Text without any
    // number sets an int32 to 0, but empty or blank text leaves the old number. For a bool just
    // the exact texts "0" and "false" give false; "False" gives true.
    return {
        {"storeDouble into int32 truncates", k(7), [](ScriptVariant& v) { v.storeDouble(2.5); }, 7, "2"},
        {"storeDouble -2.9 into int32", k(7), [](ScriptVariant& v) { v.storeDouble(-2.9); }, 7, "-2"},
        {"storeDouble 1e20 into int32 saturates", k(7), [](ScriptVariant& v) { v.storeDouble(1e20); }, 7,
         "2147483647"},
        {"storeDouble -1 into uint8 saturates", k(4), [](ScriptVariant& v) { v.storeDouble(-1.0); }, 4, "0"},
        {"storeFloat 300 into int8 saturates", k(3), [](ScriptVariant& v) { v.storeFloat(300.0f); }, 3, "127"},
        {"storeDouble NaN into int64", k(9), [](ScriptVariant& v) { v.storeDouble(NaN); }, 9, "0"},
        {"storeDouble 1e19 into uint64", k(10), [](ScriptVariant& v) { v.storeDouble(1e19); }, 10,
         "10000000000000000000"},
        {"storeDouble 1e30 into uint64 saturates", k(10), [](ScriptVariant& v) { v.storeDouble(1e30); }, 10,
         "18446744073709551615"},
        {"storeInt32 300 into uint8 keeps low bits", k(4), [](ScriptVariant& v) { v.storeInt32(300); }, 4, "44"},
        {"storeUInt64 max into int16", k(5), [m64](ScriptVariant& v) { v.storeUInt64(m64); }, 5, "-1"},
        {"storeInt64 2^24+1 into float32", k(1), [](ScriptVariant& v) { v.storeInt64(16777217); }, 1,
         "16777216"},
        {"storeDouble 0 into bool", k(0), [](ScriptVariant& v) { v.storeDouble(0.0); }, 0, "false"},
        {"storeDouble NaN into bool", k(0), [](ScriptVariant& v) { v.storeDouble(NaN); }, 0, "true"},
        {"storeInt32 2 into bool", k(0), [](ScriptVariant& v) { v.storeInt32(2); }, 0, "true"},
        {"storeBool into float64", k(2), [](ScriptVariant& v) { v.storeBool(true); }, 2, "1"},
        {"storeDouble into string", k(12), [](ScriptVariant& v) { v.storeDouble(2.5); }, 12, "2.5"},
        {"storeBool into string", k(12), [](ScriptVariant& v) { v.storeBool(true); }, 12, "true"},
        {"storeInt8 into string is a number", k(12), [](ScriptVariant& v) { v.storeInt8(-7); }, 12, "-7"},
        {"storeUInt8 into string is a number", k(12), [](ScriptVariant& v) { v.storeUInt8(65); }, 12, "65"},
        {"storeFloat 0.1 into string", k(12), [](ScriptVariant& v) { v.storeFloat(0.1f); }, 12,
         "0.100000001490116"},
        {"storeUInt64 into string", k(12), [m64](ScriptVariant& v) { v.storeUInt64(m64); }, 12,
         "18446744073709551615"},
        {"storeDouble into undefined", k(16), [](ScriptVariant& v) { v.storeDouble(2.5); }, 16, "UNDEFINED"},
        {"storeInt32 into array", [] { return arrayOf({ScriptVariant(1)}); },
         [](ScriptVariant& v) { v.storeInt32(5); }, 14, "[ 1 ]"},
        {"storeInt32 into null string char", k(13), [](ScriptVariant& v) { v.storeInt32(65); }, 13, ""},
        {"storeInt32 into kind 20", k(20), [](ScriptVariant& v) { v.storeInt32(65); }, 20, "Type:\x14"},

        {"setDouble keep on undefined", k(16), [](ScriptVariant& v) { v.setDouble(2.5, 255); }, 2, "2.5"},
        {"setBool keep on undefined", k(16), [](ScriptVariant& v) { v.setBool(true, 255); }, 0, "true"},
        {"setUInt16 keep on kind 255", [] { ScriptVariant v; v.kind = 255; return v; },
         [](ScriptVariant& v) { v.setUInt16(5, 255); }, 6, "5"},
        {"setInt32 keep on uint8", k(4), [](ScriptVariant& v) { v.setInt32(7, 255); }, 4, "7"},
        {"setInt32 as float32", k(4), [](ScriptVariant& v) { v.setInt32(7, 1); }, 1, "7"},
        {"setInt32 kind 16 keeps kind", k(8), [](ScriptVariant& v) { v.setInt32(-1, 16); }, 8, "4294967295"},
        {"setInt32 kind 200 keeps kind", k(8), [](ScriptVariant& v) { v.setInt32(7, 200); }, 8, "7"},
        {"setInt32 keep on array", [] { return arrayOf({}); }, [](ScriptVariant& v) { v.setInt32(5, 255); }, 14,
         "[  ]"},
        {"setInt32 turns array into int32", [] { return arrayOf({}); },
         [](ScriptVariant& v) { v.setInt32(5, 7); }, 7, "5"},
        {"setDouble as uint8 saturates", k(16), [](ScriptVariant& v) { v.setDouble(1e9, 4); }, 4, "255"},

        {"setText keep on undefined", k(16), [](ScriptVariant& v) { v.setText("abc", 255); }, 12, "abc"},
        {"setText into int32", int32(9), [](ScriptVariant& v) { v.setText("42", 255); }, 7, "42"},
        {"setText empty leaves int32", int32(9), [](ScriptVariant& v) { v.setText("", 255); }, 7, "9"},
        {"setText blanks leave int32", int32(9), [](ScriptVariant& v) { v.setText("  \t", 255); }, 7, "9"},
        {"setText no number gives 0", int32(9), [](ScriptVariant& v) { v.setText("abc", 255); }, 7, "0"},
        {"setText 12abc", int32(9), [](ScriptVariant& v) { v.setText("12abc", 255); }, 7, "12"},
        {"setText False into bool", k(0), [](ScriptVariant& v) { v.setText("False", 255); }, 0, "true"},
        {"setText empty into bool", k(0), [](ScriptVariant& v) { v.setText("", 255); }, 0, "true"},
        {"setText 0 into bool", k(0), [](ScriptVariant& v) { v.setText("0", 255); }, 0, "false"},
        {"setText false into bool", k(0), [](ScriptVariant& v) { v.setText("false", 255); }, 0, "false"},
        {"setText 300 into uint8", k(4), [](ScriptVariant& v) { v.setText("300", 255); }, 4, "44"},
        {"setText -1 into uint8", k(4), [](ScriptVariant& v) { v.setText("-1", 255); }, 4, "255"},
        {"setText -1 into int8", k(3), [](ScriptVariant& v) { v.setText("-1", 255); }, 3, "-1"},
        {"setText empty leaves int8", [] { ScriptVariant v = ofKind(3); v.value.i8 = -5; return v; },
         [](ScriptVariant& v) { v.setText(" ", 255); }, 3, "-5"},
        {"setText 1e3x into float64", k(2), [](ScriptVariant& v) { v.setText(" 1e3x", 255); }, 2, "1000"},
        {"setText 0.1 into float32", k(1), [](ScriptVariant& v) { v.setText("0.1", 255); }, 1,
         "0.100000001490116"},
        {"setText -5 into int64", k(9), [](ScriptVariant& v) { v.setText("-5000000000", 255); }, 9,
         "-5000000000"},
        {"setText as int16", k(16), [](ScriptVariant& v) { v.setText("-12", 5); }, 5, "-12"},
        {"setText into map", [] { return mapOf({}); }, [](ScriptVariant& v) { v.setText("1", 255); }, 15,
         "{  }"},
        {"setText into kind 20", k(20), [](ScriptVariant& v) { v.setText("1", 255); }, 20, "Type:\x14"},
    };
}

TEST(ScriptVariantWrite, StoreKeepsKindAndSetDecidesIt)
{
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        // A copy made for this row, as the write changes it.
        ScriptVariant v = c.make();
        c.write(v);
        EXPECT_EQ(int(v.kind), c.kind);
        EXPECT_EQ(v.toDisplayString(false, false), c.text);
    }
}

// Every kind under one store, the keep-kind rule and an explicit kind. A
// pointer designates an undefined cell, which takes the written natural kind.
TEST(ScriptVariantWrite, EveryKindUnderEachWrite)
{
    struct Column
    {
        const char* name;
        std::function<void(ScriptVariant&)> write;
        const char* texts[17]; // display text after the write, by kind
        // The one kind that a write may change: 16 when it stays undefined, otherwise the natural
        // kind of the value written.
        int undefinedBecomes;
    };
    // The texts are indexed by kind, so their order must follow the kind numbers. Unsigned kinds
    // show -7 as 2^bits - 7: 249 for uint8, 65529 for uint16. The double -2.5 becomes -2 in signed
    // kinds and 0 in unsigned ones. Entry 11 shows the cell behind the pointer, and entry 13 stays
    // empty because that string character refers to nothing.
    const Column columns[] = {
        {"storeInt32(-7)", [](ScriptVariant& v) { v.storeInt32(-7); },
         {"true", "-7", "-7", "-7", "249", "-7", "65529", "-7", "4294967289", "-7", "18446744073709551609",
          "-7", "-7", "", "[  ]", "{  }", "UNDEFINED"}, 16},
        {"setInt32(-7, keep)", [](ScriptVariant& v) { v.setInt32(-7, 255); },
         {"true", "-7", "-7", "-7", "249", "-7", "65529", "-7", "4294967289", "-7", "18446744073709551609",
          "-7", "-7", "", "[  ]", "{  }", "-7"}, 7},
        {"setDouble(-2.5, keep)", [](ScriptVariant& v) { v.setDouble(-2.5, 255); },
         {"true", "-2.5", "-2.5", "-2", "0", "-2", "0", "-2", "0", "-2", "0", "-2.5", "-2.5", "", "[  ]", "{  }",
          "-2.5"}, 2},
        {"setText(-7, keep)", [](ScriptVariant& v) { v.setText("-7", 255); },
         {"true", "-7", "-7", "-7", "249", "-7", "65529", "-7", "4294967289", "-7", "18446744073709551609",
          "-7", "-7", "", "[  ]", "{  }", "-7"}, 12},
    };
    for (const Column& col : columns) {
        for (int kind = 0; kind <= 16; ++kind) {
            SCOPED_TRACE(std::string(col.name) + " on kind " + std::to_string(kind));
            // One undefined cell, new in each round, for the pointer to designate; a cell left
            // from the round before would already have a kind.
            std::vector<ScriptVariant> cell(1);
            ScriptVariant v = kind == KindPtr ? pointerTo(&cell, 0) : ofKind(kind);
            col.write(v);
            // The pointer itself stays a pointer. What the write changes is the cell, and its text
            // comes out through the pointer below.
            EXPECT_EQ(int(v.kind), kind == 16 ? col.undefinedBecomes : kind);
            EXPECT_EQ(v.toDisplayString(false, false), col.texts[kind]);
        }
    }

    // An explicit kind below 16 becomes the value's kind whatever it was.
    for (int kind = 0; kind < 16; ++kind) {
        if (kind == KindPtr)
            continue; // a pointer made this way designates nothing
        // Starts from a number, a string, a container and an undefined value, so a conversion has
        // to cope with storage left by each sort.
        for (int from : {2, 12, 14, 16}) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(kind));
            ScriptVariant v = ofKind(from);
            v.setInt32(-7, std::uint8_t(kind));
            EXPECT_EQ(int(v.kind), kind);
            // After the change of kind the result must be what storeInt32(-7) gives on a new value
            // of that kind, so the first column serves again.
            EXPECT_EQ(v.toDisplayString(false, false), columns[0].texts[kind]);
        }
    }
}

TEST(ScriptVariantWrite, StringStoreReplacesTheTextObject)
{
    ScriptVariant v(std::string("old"));
    // A second owner of the old text object. It still reads "old" afterwards, so the store puts a
    // new object in place and does not edit the shared one. Assigning a string over a string
    // behaves the other way: it writes into the existing object.
    const std::shared_ptr<std::string> held = v.text;
    v.storeInt32(5);
    EXPECT_EQ(*held, "old");
    EXPECT_EQ(v.toStdString(), "5");
}

TEST(ScriptVariantWrite, ParseTextResultAndStringChar)
{
    std::string buffer = "abc";
    ScriptVariant c = ofKind(KindStringChar);
    // The address of the b. The buffer must keep its length while c is in use, since c holds
    // nothing but this address.
    c.value.ch = &buffer[1];
    // Blanks are skipped and one character is taken: Z replaces the b, and the 9 is ignored.
    EXPECT_TRUE(c.parseText("  Z9"));
    EXPECT_EQ(buffer, "aZc");
    EXPECT_TRUE(c.parseText("   ")); // nothing to read: unchanged
    EXPECT_EQ(buffer, "aZc");
    ScriptVariant null = ofKind(KindStringChar);
    // With no character to write to, the call still reports true; the result tells whether the
    // kind takes text, not whether something changed.
    EXPECT_TRUE(null.parseText("x"));

    for (int kind = 0; kind <= 20; ++kind) {
        // A pointer made by ofKind has no container, so following it would throw before there is a
        // result to compare.
        if (kind == KindPtr)
            continue;
        ScriptVariant v = ofKind(kind);
        // Kinds 0 to 13 accept text. Arrays, maps, undefined values and unnamed kinds return
        // false.
        EXPECT_EQ(v.parseText("1"), kind <= 13) << kind;
    }
}

// ---------------------------------------------------------------------------
// Comparison.

struct EqualCase
{
    const char* name;
    std::function<ScriptVariant()> a;
    std::function<ScriptVariant()> b;
    bool equal;
};

// Equal values need the same kind: int32 5 and int64 5 differ. Arrays and maps compare their
// contents, so an array holding an undefined item is not equal to a like one, because undefined
// equals nothing.
TEST(ScriptVariantCompare, Table)
{
    // Two texts in which x stands at different places and addresses. The string character row
    // compares s1[0] with s2[1], so it passes because the characters match.
    static std::string s1 = "xy", s2 = "yx";
    static std::vector<ScriptVariant> cells{ScriptVariant(1)};
    // storeDouble converts to the row's kind, so num(0, 1) and num(0, 3) both hold true and must
    // be equal.
    auto num = [](int kind, double d) {
        return [kind, d] { ScriptVariant v = ofKind(kind); v.storeDouble(d); return v; };
    };
    auto str = [](const char* t) { return [t] { return ScriptVariant(std::string(t)); }; };
    const EqualCase cases[] = {
        {"same int32", num(7, 5), num(7, 5), true},
        {"int32 and int64", num(7, 5), num(9, 5), false},
        {"different uint64", num(10, 1), num(10, 2), false},
        {"float64 NaN", num(2, NaN), num(2, NaN), false},
        {"float32 signed zeros", num(1, 0.0), num(1, -0.0), true},
        {"bool", num(0, 1), num(0, 3), true},
        {"int8 byte", num(3, -1), num(3, -1), true},
        {"strings", str("a"), str("a"), true},
        {"different strings", str("a"), str("b"), false},
        {"missing text is empty", [] { ScriptVariant v = ofKind(12); v.text.reset(); return v; }, str(""), true},
        {"string chars by character",
         [] { ScriptVariant v = ofKind(13); v.value.ch = &s1[0]; return v; },
         [] { ScriptVariant v = ofKind(13); v.value.ch = &s2[1]; return v; }, true},
        {"null string char", [] { return ofKind(13); }, [] { return ofKind(13); }, false},
        {"empty arrays", [] { return arrayOf({}); }, [] { return arrayOf({}); }, true},
        {"arrays item by item", [] { return arrayOf({ScriptVariant(1), ScriptVariant(std::string("a"))}); },
         [] { return arrayOf({ScriptVariant(1), ScriptVariant(std::string("a"))}); }, true},
        {"arrays of different length", [] { return arrayOf({ScriptVariant(1)}); },
         [] { return arrayOf({ScriptVariant(1), ScriptVariant(1)}); }, false},
        {"array holding undefined", [] { return arrayOf({ScriptVariant()}); },
         [] { return arrayOf({ScriptVariant()}); }, false},
        {"maps ignore key order", [] { return mapOf({{"a", ScriptVariant(1)}, {"b", ScriptVariant(2)}}); },
         [] { return mapOf({{"b", ScriptVariant(2)}, {"a", ScriptVariant(1)}}); }, true},
        {"maps with other keys", [] { return mapOf({{"a", ScriptVariant(1)}}); },
         [] { return mapOf({{"b", ScriptVariant(1)}}); }, false},
        {"maps with other values", [] { return mapOf({{"a", ScriptVariant(1)}}); },
         [] { return mapOf({{"a", ScriptVariant(2)}}); }, false},
        {"pointers", [] { return pointerTo(&cells, 0); }, [] { return pointerTo(&cells, 0); }, false},
        {"undefined", [] { return ScriptVariant(); }, [] { return ScriptVariant(); }, false},
    };
    for (const EqualCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptVariant a = c.a(), b = c.b();
        EXPECT_EQ(a == b, c.equal);
        // Asked both ways round, so a comparison that looked at just the left value's kind or
        // length would be found.
        EXPECT_EQ(b == a, c.equal);
    }
    const ScriptVariant u;
    // The same object on both sides: a shortcut for equal addresses would break the rule that
    // undefined equals nothing.
    EXPECT_FALSE(u == u);
}

// ---------------------------------------------------------------------------
// Pointer following.

// A pointer value with `links` links ending at an int32 42 (cells[links - 1]).
struct Chain
{
    // The links hold the address of this vector, so a Chain must stay where it was built. A copy's
    // pointers would still lead into the original.
    std::vector<ScriptVariant> cells;
    ScriptVariant head;

    // links must be at least 1, since the last cell is reached with back(). With 3 links the head
    // leads to cell 0, cell 0 to cell 1 and cell 1 to cell 2, which holds the last value.
    explicit Chain(int links, ScriptVariant last = ScriptVariant(42))
    {
        cells.resize(std::size_t(links));
        // Stops one short of the end: the last cell holds the plain value and not another pointer.
        for (int i = 0; i + 1 < links; ++i)
            cells[std::size_t(i)] = pointerTo(&cells, i + 1);
        cells.back() = last;
        head = pointerTo(&cells, 0);
    }
};

TEST(ScriptVariantPointer, ThirtyTwoLinksReadAndWriteThirtyThreeFail)
{
    // The longest chain that the calls without an explicit depth still follow.
    Chain ok(32);
    EXPECT_EQ(ok.head.toInt32(), 42);
    EXPECT_EQ(ok.head.toStdString(), "42");
    EXPECT_EQ(ok.head.toDisplayString(false, false), "42");
    // The write goes through all the links to the last cell; the cells between remain pointers, as
    // the reads and writes that follow need them.
    ok.head.storeInt32(7);
    EXPECT_EQ(ok.cells.back().toInt32(), 7);
    ok.head.setText("8", 255);
    EXPECT_EQ(ok.cells.back().toInt32(), 8);
    ok.head.parseText("9");
    EXPECT_EQ(ok.cells.back().toInt32(), 9);

    Chain tooLong(33);
    // One call for each family of reads and writes, run through the same check below. They share
    // tooLong, which works because a refused call must not change it.
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"toBool", [&] { tooLong.head.toBool(); }},
        {"toDouble", [&] { tooLong.head.toDouble(); }},
        {"toUInt64", [&] { tooLong.head.toUInt64(); }},
        {"toString", [&] { tooLong.head.toStdString(); }},
        {"storeInt32", [&] { tooLong.head.storeInt32(1); }},
        {"setDouble", [&] { tooLong.head.setDouble(1, 255); }},
        {"setText", [&] { tooLong.head.setText("1", 255); }},
        {"parseText", [&] { tooLong.head.parseText("1"); }},
    };
    for (const auto& [name, op] : ops) {
        EXPECT_EQ(domainError(op), "cyclic reference.") << name;
        // The number at the end is still 42 after each refused write, so the depth is checked
        // before anything is stored.
        EXPECT_EQ(tooLong.cells.back().toInt32(), 42) << name;
    }
    // The text form puts a marker in the result where the reads throw, so a value with a loop can
    // still be printed.
    EXPECT_EQ(tooLong.head.toDisplayString(false, false), "(CYCLIC REFERENCE)");

    // The explicit depth counts links the same way.
    Chain five(5);
    // Five links need a depth of 5. With 4 the count runs out at the last pointer.
    EXPECT_EQ(five.head.toInt32(5), 42);
    EXPECT_EQ(domainError([&] { five.head.toInt32(4); }), "cyclic reference.");
    // A negative depth is refused even though a plain int32 has no link to follow, so the depth is
    // checked before the kind.
    EXPECT_EQ(domainError([] { ScriptVariant(1).toInt32(-1); }), "cyclic reference.");
    EXPECT_EQ(five.head.toText(false, false, 4), "(CYCLIC REFERENCE)");
}

TEST(ScriptVariantPointer, MutualPointersFailEverywhere)
{
    std::vector<ScriptVariant> cells(2);
    // Each cell leads to the other, so no plain value is ever reached and the depth limit alone
    // ends the search.
    cells[0] = pointerTo(&cells, 1);
    cells[1] = pointerTo(&cells, 0);
    ScriptVariant& p = cells[0];
    EXPECT_EQ(domainError([&] { p.toInt32(); }), "cyclic reference.");
    EXPECT_EQ(domainError([&] { p.toStdString(); }), "cyclic reference.");
    EXPECT_EQ(domainError([&] { p.storeDouble(1.5); }), "cyclic reference.");
    EXPECT_EQ(domainError([&] { p.setText("x", 255); }), "cyclic reference.");
    EXPECT_EQ(p.toDisplayString(false, false), "(CYCLIC REFERENCE)");
    EXPECT_EQ(p.kind, KindPtr);
    // A refused write must not turn either cell into the value written: both are still pointers.
    EXPECT_EQ(cells[1].kind, KindPtr);
}

TEST(ScriptVariantPointer, ContainerCycleInTextEnds)
{
    // An array whose item points back at the vector holding the array.
    std::vector<ScriptVariant> outer(1);
    // The pointer names cell 0 of outer, where the array itself then lies. outer already has its
    // final size, so the address and the index stay valid.
    outer[0] = arrayOf({ScriptVariant(1), pointerTo(&outer, 0)});
    const std::string text = outer[0].toDisplayString(false, false);
    // rfind with start 0 returns 0 just when the text begins with these characters, which shows
    // that the array is really entered again through the pointer.
    EXPECT_EQ(text.rfind("[ 1, [ 1, [ 1, ", 0), 0u);
    EXPECT_NE(text.find("(CYCLIC REFERENCE)"), std::string::npos);
}

TEST(ScriptVariantPointer, BadPointersAndRefs)
{
    std::vector<ScriptVariant> values{ScriptVariant(1), ScriptVariant(2)};
    ScriptVariant other(30);
    // The other way to designate a value: a vector of addresses, where the index picks an entry
    // and the entry leads to the value. The second entry is null to give a failing case.
    std::vector<ScriptVariant*> refs{&other, nullptr};

    struct Bad
    {
        const char* name;
        std::function<ScriptVariant()> make;
        const char* error;
    };
    // A missing container and a null entry share one message, while an index outside the vector
    // has another. With two values, index 2 is the first one too large, and -1 gets the same
    // message.
    const Bad bad[] = {
        {"no container", [] { return ofKind(KindPtr); }, "No valid container found!"},
        {"index at the end", [&] { return pointerTo(&values, 2); }, "Too large AddressPtr index!"},
        {"negative index", [&] { return pointerTo(&values, -1); }, "Too large AddressPtr index!"},
        {"null reference", [&] {
             ScriptVariant p = ofKind(KindPtr);
             p.value.ptr.refs = &refs;
             p.value.ptr.index = 1;
             return p;
         }, "No valid container found!"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ScriptVariant p = b.make();
        EXPECT_EQ(domainError([&] { p.toInt32(); }), b.error);
        EXPECT_EQ(domainError([&] { p.toStdString(); }), b.error);
        EXPECT_EQ(domainError([&] { p.storeInt32(1); }), b.error);
        // Unlike a loop, a pointer that designates nothing is not shown by a marker: the text form
        // throws as the reads do.
        EXPECT_EQ(domainError([&] { p.toDisplayString(false, false); }), b.error);
        EXPECT_EQ(domainError([&] { p.resolve(0, 1); }), b.error);
    }

    // refs win over values when both are set.
    ScriptVariant both = pointerTo(&values, 0);
    both.value.ptr.refs = &refs;
    EXPECT_EQ(both.toInt32(), 30);
    // The write must follow the same choice as the read. It lands in other, and the value that the
    // unused vector designates stays 1.
    both.storeInt32(31);
    EXPECT_EQ(other.toInt32(), 31);
    EXPECT_EQ(values[0].toInt32(), 1);
}

TEST(ScriptVariantPointer, WritesThroughPointerGiveUndefinedTheNaturalKind)
{
    std::vector<ScriptVariant> cells(3);
    ScriptVariant p = pointerTo(&cells, 0);
    // A store made directly on an undefined value leaves it undefined, but through a pointer the
    // undefined cell takes the natural kind, here float64.
    p.storeDouble(2.5);
    EXPECT_EQ(cells[0].kind, KindFloat64);
    p.value.ptr.index = 1;
    p.setText("hi", 255);
    EXPECT_EQ(cells[1].kind, KindString);
    EXPECT_EQ(cells[1].toStdString(), "hi");
    p.value.ptr.index = 2;
    // A cell that already has a kind keeps it, so 300 is cut down to its low byte: 300 - 256 = 44.
    cells[2] = ofKind(KindUInt8);
    p.setInt32(300, 255);
    EXPECT_EQ(cells[2].kind, KindUInt8);
    EXPECT_EQ(cells[2].toInt32(), 44);
    EXPECT_EQ(p.kind, KindPtr);
}

TEST(ScriptVariantPointer, Resolve)
{
    std::vector<ScriptVariant> values{ScriptVariant(10), ScriptVariant(11)};
    ScriptVariant p = pointerTo(&values, 0);
    // The first argument is added to the pointer's own index, the second is how many links may be
    // followed. With none to follow the value itself comes back.
    EXPECT_EQ(p.resolve(0, 0), &p);
    EXPECT_EQ(p.resolve(1, 1), &values[1]);
    // 0 + 2 is past the two values, and the sum is checked just like an index stored in the
    // pointer.
    EXPECT_EQ(domainError([&] { p.resolve(2, 1); }), "Too large AddressPtr index!");
    ScriptVariant plain(5);
    // A value that is no pointer returns itself, so callers need not look at the kind first.
    EXPECT_EQ(plain.resolve(3, 5), &plain);

    Chain chain(3);
    // After one link the result is cell 0, itself a pointer: resolve may stop halfway. Three links
    // reach the plain value, and more make no difference.
    EXPECT_EQ(chain.head.resolve(0, 1), &chain.cells[0]);
    EXPECT_EQ(chain.head.resolve(0, 3), &chain.cells[2]);
    EXPECT_EQ(chain.head.resolve(0, 10), &chain.cells[2]);
    // An index of -1 steps back from the pointer's own index.
    ScriptVariant second = pointerTo(&values, 1);
    EXPECT_EQ(second.resolve(unsigned(-1), 1), &values[0]);

    // A negative depth ends on a cycle.
    std::vector<ScriptVariant> loop(2);
    loop[0] = pointerTo(&loop, 1);
    loop[1] = pointerTo(&loop, 0);
    EXPECT_EQ(chain.head.resolve(0, -1), &chain.cells[2]);
    // Which cell of the loop comes back is left open; the call has to return, and with a cell.
    EXPECT_NE(loop[0].resolve(0, -1), nullptr);
}

// ---------------------------------------------------------------------------
// Text form.

TEST(ScriptVariantText, Table)
{
    // Static because the pointers in the table are made by functions that capture nothing.
    static std::vector<ScriptVariant> cells{ScriptVariant(3), ScriptVariant(7)};
    struct TextCase
    {
        const char* name;
        std::function<ScriptVariant()> make;
        // Puts the type's tag in front. It applies to the outermost value and to what a pointer
        // designates, but not to the items of an array.
        bool withType;
        const char* text;
    };
    // A typed pointer is shown in three parts: "*ptr: ", the index in brackets, and the designated
    // value with its own type, so index 1 gives "*ptr: [1]int32: 7". Floating values have up to 15
    // significant digits, which makes the nearest float to 0.1 appear as 0.100000001490116.
    // Undefined has no type in front even when one is asked for.
    const TextCase cases[] = {
        {"int32 typed", [] { return ScriptVariant(5); }, true, "int32: 5"},
        {"undefined typed", [] { return ScriptVariant(); }, true, "UNDEFINED"},
        {"bool typed", [] { ScriptVariant v = ofKind(0); v.storeBool(true); return v; }, true, "bool: true"},
        {"float32 0.1", [] { ScriptVariant v = ofKind(1); v.storeFloat(0.1f); return v; }, false,
         "0.100000001490116"},
        {"float64 1/3", [] { ScriptVariant v = ofKind(2); v.storeDouble(1.0 / 3); return v; }, false,
         "0.333333333333333"},
        {"float64 1e100", [] { ScriptVariant v = ofKind(2); v.storeDouble(1e100); return v; }, false, "1e+100"},
        {"int8 65 is a number", [] { ScriptVariant v = ofKind(3); v.storeInt32(65); return v; }, true,
         "int8: 65"},
        {"uint8 200", [] { ScriptVariant v = ofKind(4); v.storeInt32(200); return v; }, false, "200"},
        {"ptr typed", [] { return pointerTo(&cells, 1); }, true, "*ptr: [1]int32: 7"},
        {"ptr plain", [] { return pointerTo(&cells, 1); }, false, "7"},
        {"string typed", [] { return ScriptVariant(std::string("a b")); }, true, "string: a b"},
        {"string without text", [] { ScriptVariant v = ofKind(12); v.text.reset(); return v; }, false, ""},
        {"string char typed", [] {
             // Static, as the value returned keeps just the address of the Q.
             static std::string s = "Q";
             ScriptVariant v = ofKind(13);
             v.value.ch = &s[0];
             return v;
         }, true, "string_char: Q"},
        {"empty array", [] { return arrayOf({}); }, true, "array: [  ]"},
        {"nested array, items untyped",
         [] { return arrayOf({ScriptVariant(1), ScriptVariant(std::string("a")), arrayOf({}), ScriptVariant()}); },
         true, "array: [ 1, a, [  ], UNDEFINED ]"},
        {"map in key order with a missing member", [] {
             ScriptVariant m = mapOf({{"b", ScriptVariant(2)}, {"a", ScriptVariant(std::string("x"))}});
             // A name in keyOrder without a member is still shown, with UNDEFINED as its value.
             m.keyOrder.push_back("c");
             return m;
         }, false, "{ b: 2, a: x, c: UNDEFINED }"},
        {"other kind", [] { return ofKind(17); }, true, "Type:\x11"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make().toDisplayString(c.withType, false), c.text);
    }
    EXPECT_EQ(ScriptVariant(5).toText(true, false, -1), "(CYCLIC REFERENCE)");

    ScriptVariant p = pointerTo(&cells, 0);
    std::ostringstream address;
    // The address differs from run to run, so the expected text is built from the live cell:
    // hexadecimal digits without a prefix.
    address << std::hex << reinterpret_cast<std::uintptr_t>(&cells[0]);
    EXPECT_EQ(p.toDisplayString(false, true), "{" + address.str() + "}3");
    EXPECT_EQ(p.toDisplayString(true, true), "*ptr: [0]{" + address.str() + "}int32: 3");
}

// The configurator runs with a Russian user interface: a decimal comma in
// the global locale must not reach the text forms or the parser.
struct CommaPoint : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    // The character with the value 3, not the digit: groups of three digits. Under this locale a
    // plain stream would write 1234567 as "1 234 567".
    std::string do_grouping() const override { return "\3"; }
};

TEST(ScriptVariantText, IgnoresTheGlobalLocale)
{
    // global() returns the locale that was in force, kept to be put back. The new locale owns the
    // facet and deletes it, so there is no delete here.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    ScriptVariant d = ofKind(KindFloat64);
    d.storeDouble(0.1);
    const std::string text = d.toStdString();
    ScriptVariant big = ofKind(KindInt32);
    big.storeInt32(1234567);
    const std::string bigText = big.toStdString();
    ScriptVariant parsed = ofKind(KindFloat64);
    parsed.setText("2.5", 255);
    const double fromString = ScriptVariant(std::string("1234.5")).toDouble();
    ScriptVariant stored = ofKind(KindString);
    stored.storeDouble(0.25);
    // Put back before the checks, so the results are compared and reported under the former locale
    // and later tests are not affected.
    std::locale::global(saved);

    EXPECT_EQ(text, "0.1");
    EXPECT_EQ(bigText, "1234567");
    EXPECT_EQ(parsed.toDouble(), 2.5);
    EXPECT_EQ(fromString, 1234.5);
    EXPECT_EQ(stored.toStdString(), "0.25");
}

// ---------------------------------------------------------------------------
// Copies, look-ups.

TEST(ScriptVariantCopy, DeepAndByKind)
{
    ScriptVariant s(std::string("abc"));
    // A value other than the default, so that the check below shows the copy constructor carries
    // the flag over.
    s.flag = 3;
    ScriptVariant c(s);
    EXPECT_EQ(c.flag, 3);
    // Compares the holders and not the texts: the copy has a string of its own, and writing to it
    // leaves the source alone.
    EXPECT_NE(c.text, s.text);
    c.setText("x", 255);
    EXPECT_EQ(s.toStdString(), "abc");

    ScriptVariant a = arrayOf({ScriptVariant(1), arrayOf({ScriptVariant(2)})});
    ScriptVariant b;
    b = a;
    // Written two levels down, so a copy that shared its inner arrays would change a as well.
    b.items[1].items[0].storeInt32(9);
    EXPECT_EQ(a.toDisplayString(false, false), "[ 1, [ 2 ] ]");
    EXPECT_EQ(b.toDisplayString(false, false), "[ 1, [ 9 ] ]");

    ScriptVariant m = mapOf({{"k", ScriptVariant(1)}});
    ScriptVariant n(m);
    EXPECT_EQ(n.keyOrder, m.keyOrder);
    EXPECT_TRUE(n == m);

    // Other kinds' storage stays as it was.
    ScriptVariant t(std::string("keep"));
    t = ScriptVariant(4);
    EXPECT_EQ(t.kind, KindInt32);
    // The value is an int32 now but still holds the string object, so code must go by kind and not
    // by whether text is set.
    ASSERT_TRUE(t.text);
    EXPECT_EQ(*t.text, "keep");

    // Self-assignment and assignment from a value the target owns.
    ScriptVariant self = arrayOf({ScriptVariant(1)});
    const ScriptVariant& alias = self;
    self = alias;
    EXPECT_EQ(self.size(), 1u);
    ScriptVariant outer = arrayOf({arrayOf({ScriptVariant(5), ScriptVariant(6)})});
    // The source lies inside the target's own items. Clearing the target before the source is
    // copied would destroy what is being assigned.
    outer = outer.items[0];
    EXPECT_EQ(outer.toDisplayString(false, false), "[ 5, 6 ]");
    ScriptVariant holder = mapOf({{"in", mapOf({{"x", ScriptVariant(1)}})}});
    holder = holder.members["in"];
    EXPECT_EQ(holder.toDisplayString(false, false), "{ x: 1 }");
    ScriptVariant textHolder = arrayOf({ScriptVariant(std::string("inner"))});
    // The same, with a change of kind as well: the string comes from the items of an array that
    // becomes that string.
    textHolder = textHolder.items[0];
    EXPECT_EQ(textHolder.toStdString(), "inner");
}

TEST(ScriptVariantCopy, StringStoreKeepsHolderAndBuffer)
{
    ScriptVariant target(std::string(300, 'a'));
    // This address and the next are just compared, never read through. 300 characters are too many
    // for the space inside a string object, so the text lies in a buffer of its own.
    const std::string* holder = target.text.get();
    const char* buffer = target.text->data();
    // None of these is longer than the first text, so the buffer always has room and must stay the
    // same one, also after the empty text.
    for (const std::string& text : {std::string(200, 'b'), std::string(), std::string(300, 'c')}) {
        target = ScriptVariant(text);
        ASSERT_EQ(target.text.get(), holder);
        EXPECT_EQ(target.text->data(), buffer) << text.size();
        EXPECT_EQ(*target.text, text);
    }
    // From itself through a second value sharing the holder.
    ScriptVariant sharing;
    sharing.kind = KindString;
    sharing.text = target.text;
    // Source and target hold the same string object, so the text is assigned to itself and must
    // come through whole.
    target = sharing;
    EXPECT_EQ(*target.text, std::string(300, 'c'));
    // Over another kind: a holder of its own, the old one left to who shares it.
    ScriptVariant number(5);
    // Gives an int32 a leftover text object that others share. When it becomes a string it must
    // not write there, or sharing would change too.
    number.text = sharing.text;
    number = ScriptVariant(std::string("new"));
    EXPECT_NE(number.text, sharing.text);
    EXPECT_EQ(*sharing.text, std::string(300, 'c'));
}

TEST(ScriptVariantLookup, AtAndMemberMissGiveTheSharedUndefined)
{
    const ScriptVariant a = arrayOf({ScriptVariant(1)});
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a.at(0).toInt32(), 1);
    // Compares addresses: a miss returns one common object by reference, so no value has to be
    // made for it.
    EXPECT_EQ(&a.at(1), &ScriptVariant::sharedUndefined());
    ScriptVariant notArray(4);
    notArray.items.push_back(ScriptVariant(1)); // leftover storage
    // size() counts the stored items whatever the kind is, while at() looks at the kind first. A
    // size above zero therefore does not mean that at(0) gives an item.
    EXPECT_EQ(notArray.size(), 1u);
    EXPECT_EQ(&notArray.at(0), &ScriptVariant::sharedUndefined());

    const ScriptVariant m = mapOf({{"Key", ScriptVariant(2)}});
    EXPECT_EQ(m.member("Key").toInt32(), 2);
    // Keys are matched with upper and lower case kept apart.
    EXPECT_EQ(&m.member("key"), &ScriptVariant::sharedUndefined());
    EXPECT_EQ(ScriptVariant::sharedUndefined().kind, KindUndefined);
}

} // namespace
