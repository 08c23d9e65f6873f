// Tag values between records and the server's messages, both directions, whatever the
// host's locale.
#include "TagValueConversion.h"

#include "LIBS/idl/Generated/Velmar.pb.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>

namespace {

namespace proto = velmar::scadaserver::proto;
using namespace VelmarEngine;

// A locale whose numbers use a decimal comma, for streams and for the C library.
class CommaLocale
{
public:
    // With this facet in the global locale a stream prints 65535 as 65.535 and 2.5 as 2,5, so a
    // conversion that follows the locale fails the cases below.
    struct Punct : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The character with the value 3, not the digit, asks for groups of three.
        std::string do_grouping() const override { return "\3"; }
    };

    // The previous global locale is kept for the destructor. The new locale owns the facet, so it
    // needs no delete. A locale built from a facet has no name and cannot be relied on to switch
    // the C library, which is why setlocale is called as well.
    CommaLocale()
        : m_old(std::locale::global(std::locale(std::locale::classic(), new Punct)))
    {
        // a comma locale of the C library where one is installed
        for (const char *name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8"}) {
            // A null result means the name is not installed and changes nothing, so the next one
            // is tried. If none exists, the test still covers the stream side.
            if (std::setlocale(LC_NUMERIC, name))
                break;
        }
    }
    // Both settings are process-wide and would leak into later tests if they were not put back.
    ~CommaLocale()
    {
        std::locale::global(m_old);
        std::setlocale(LC_NUMERIC, "C");
    }

private:
    std::locale m_old;
};

// Confirms that the setter left the expected kind, so a case cannot test another kind than its
// name says.
ScriptVariant make(std::uint8_t kind, const std::function<void(ScriptVariant &)> &fill)
{
    ScriptVariant v;
    fill(v);
    EXPECT_EQ(v.kind, kind);
    return v;
}

struct ToCase
{
    const char *name;
    ScriptVariant value;
    int type;
    const char *text;
};

// gtest finds this overload by argument type and prints the case's name in place of the raw bytes
// of the record.
void PrintTo(const ToCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToTagValue : public ::testing::TestWithParam<ToCase>
{
};

TEST_P(ToTagValue, SendsTheKindsTypeAndText)
{
    // Must be in place before the conversion and last as long as the checks, hence a named object
    // and not a temporary.
    const CommaLocale comma;
    Velmar::TTag tag;
    // Above the signed 32-bit maximum: the message's field is signed, so 4000000000 is carried as
    // -294967296 with the same bits.
    tag.Unique = 4000000000u;
    tag.Value = GetParam().value;
    // The top bit of the 16 is set; the message must hold 32769, not the negative number a sign
    // extension would give.
    tag.Quality = 0x8001;
    tag.TimeStamp.usec = 1700000000000123;
    tag.TimeStamp.invalid = false;
    proto::TagValue out;
    std::string sent;
    // The last argument receives the same text that goes into the message.
    toTagValue(tag, out, &sent);
    EXPECT_EQ(int(out.type()), GetParam().type);
    EXPECT_EQ(out.value(), GetParam().text);
    EXPECT_EQ(sent, GetParam().text);
    EXPECT_EQ(out.unique(), int(4000000000u));
    EXPECT_EQ(out.quality(), 0x8001);
    EXPECT_EQ(out.timestamp_us(), 1700000000000123);
    EXPECT_FALSE(out.time_invalid());
    // Only the text form is sent. The typed value, the address and the name stay unset.
    EXPECT_FALSE(out.has_typed());
    EXPECT_EQ(out.address(), 0);
    EXPECT_TRUE(out.name().empty());
}

// A variant with a kind but no value set, for the kinds that have no type number and are sent as
// type 0 with empty text.
ScriptVariant of(std::uint8_t kind)
{
    return ScriptVariant(kind);
}

// Floats of both widths are sent with six significant digits: 3.14159265 becomes 3.14159 and
// 1234567 becomes 1.23457e+06, while 123456 just fits and stays plain. The integer rows use limits
// such as -128 and 18446744073709551615, which a detour through a narrower or floating type would
// spoil; the 8-bit kinds must come out as digits, not as characters. The comma inside the string
// row must pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ToTagValue,
    ::testing::Values(
        ToCase{"bool_true", make(KindBool, [](ScriptVariant &v) { v.setBool(true, KindBool); }), 1, "true"},
        ToCase{"bool_false", make(KindBool, [](ScriptVariant &v) { v.setBool(false, KindBool); }), 1, "false"},
        ToCase{"float32_six_digits", make(KindFloat32, [](ScriptVariant &v) { v.setFloat(3.14159265f, KindFloat32); }),
               10, "3.14159"},
        ToCase{"float32_large", make(KindFloat32, [](ScriptVariant &v) { v.setFloat(1234567.0f, KindFloat32); }), 10,
               "1.23457e+06"},
        ToCase{"float64_small", make(KindFloat64, [](ScriptVariant &v) { v.setDouble(0.00001, KindFloat64); }), 11,
               "1e-05"},
        ToCase{"float64_trailing_zeros", make(KindFloat64, [](ScriptVariant &v) { v.setDouble(2.5, KindFloat64); }),
               11, "2.5"},
        ToCase{"float64_below_e6", make(KindFloat64, [](ScriptVariant &v) { v.setDouble(123456.0, KindFloat64); }),
               11, "123456"},
        ToCase{"int8", make(KindInt8, [](ScriptVariant &v) { v.setInt8(-128, KindInt8); }), 2, "-128"},
        ToCase{"uint8", make(KindUInt8, [](ScriptVariant &v) { v.setUInt8(255, KindUInt8); }), 3, "255"},
        ToCase{"int16", make(KindInt16, [](ScriptVariant &v) { v.setInt16(-300, KindInt16); }), 4, "-300"},
        ToCase{"uint16", make(KindUInt16, [](ScriptVariant &v) { v.setUInt16(65535, KindUInt16); }), 5, "65535"},
        ToCase{"int32", make(KindInt32, [](ScriptVariant &v) { v.setInt32(std::numeric_limits<int>::min(), KindInt32); }),
               6, "-2147483648"},
        ToCase{"uint32", make(KindUInt32, [](ScriptVariant &v) { v.setUInt32(4294967295u, KindUInt32); }), 7,
               "4294967295"},
        ToCase{"int64",
               make(KindInt64, [](ScriptVariant &v) { v.setInt64(std::numeric_limits<std::int64_t>::min(), KindInt64); }),
               8, "-9223372036854775808"},
        ToCase{"uint64",
               make(KindUInt64,
                    [](ScriptVariant &v) { v.setUInt64(std::numeric_limits<std::uint64_t>::max(), KindUInt64); }),
               9, "18446744073709551615"},
        ToCase{"string", make(KindString, [](ScriptVariant &v) { v.setText("Авто 1,5", KindString); }), 12,
               "Авто 1,5"},
        ToCase{"undefined", of(KindUndefined), 0, ""}, ToCase{"pointer", of(KindPtr), 0, ""},
        ToCase{"string_char", of(KindStringChar), 0, ""}, ToCase{"array", of(KindArray), 0, ""},
        ToCase{"map", of(KindMap), 0, ""}),
    [](const ::testing::TestParamInfo<ToCase> &info) { return std::string(info.param.name); });

struct FromCase
{
    const char *name;
    // A plain int, so that rows can hold numbers outside the enum, such as 13 and -1.
    int type;
    const char *text;
    // Also expected when the text cannot be read: "abc" as type 6 still gives the 32-bit integer
    // kind in InputType, with an undefined value beside it.
    int kind;              // kind and type code of the record
    const char *expected;  // the value as variantToText gives it; nullptr: undefined
};

void PrintTo(const FromCase &c, std::ostream *os)
{
    *os << c.name;
}

class FromTagValue : public ::testing::TestWithParam<FromCase>
{
};

TEST_P(FromTagValue, ReadsTheTextAsTheTypesKind)
{
    // Reading must ignore the locale too. Under a decimal comma a locale-aware parser would take
    // "3,5" as 3.5 and stop at the point in "2.5xyz"; the rows expect 3 and 2.5.
    const CommaLocale comma;
    proto::TagValue in;
    in.set_unique(5);
    in.set_type(static_cast<proto::TagValueType>(GetParam().type));
    in.set_value(GetParam().text);
    in.set_timestamp_us(1700000000000000);
    // a contradicting typed value of a newer server never counts
    in.mutable_typed()->set_type(proto::TYPE_INT32);
    // No row expects 99, so reading the typed value in place of the text would show up.
    in.mutable_typed()->set_i(99);
    const Velmar::TTag tag = fromTagValue(in);
    EXPECT_EQ(tag.InputType, GetParam().kind);
    if (GetParam().expected) {
        EXPECT_EQ(int(tag.Value.kind), GetParam().kind);
        // Compares through the text form, so floats are checked to six significant digits only.
        EXPECT_EQ(variantToText(tag.Value), GetParam().expected);
    } else {
        EXPECT_EQ(int(tag.Value.kind), int(KindUndefined));
    }
}

// Integers skip leading blanks and stop at the first character that does not fit, so "0x10" gives
// 0. The 8-bit types keep the low byte, 300 - 256 = 44, whereas 2147483648 as a 32-bit integer is
// undefined, not wrapped. For floats, text without a number, nan, inf and values out of range,
// such as 1e39 in 32 bits, are undefined. For bool, "true" and "1" count as true and "TRUE" does
// not.
INSTANTIATE_TEST_SUITE_P(
    EveryType, FromTagValue,
    ::testing::Values(
        FromCase{"bool_true", 1, "true", KindBool, "true"}, FromCase{"bool_one", 1, "1", KindBool, "true"},
        FromCase{"bool_other_text", 1, "TRUE", KindBool, "false"},
        FromCase{"int8_cut_to_width", 2, "300", KindInt8, "44"},
        FromCase{"uint8_cut_to_width", 3, "256", KindUInt8, "0"},
        FromCase{"int16", 4, "  -300 volts", KindInt16, "-300"},
        FromCase{"uint16", 5, "65535", KindUInt16, "65535"},
        FromCase{"int32_not_a_number", 6, "abc", KindInt32, nullptr},
        FromCase{"int32_beyond_int", 6, "2147483648", KindInt32, nullptr},
        FromCase{"int32_hex_is_zero", 6, "0x10", KindInt32, "0"},
        FromCase{"uint32_max", 7, "4294967295", KindUInt32, "4294967295"},
        FromCase{"uint32_beyond", 7, "4294967296", KindUInt32, nullptr},
        FromCase{"int64_min", 8, "-9223372036854775808", KindInt64, "-9223372036854775808"},
        FromCase{"int64_beyond", 8, "9223372036854775808", KindInt64, nullptr},
        FromCase{"uint64_max", 9, "18446744073709551615", KindUInt64, "18446744073709551615"},
        FromCase{"uint64_beyond", 9, "18446744073709551616", KindUInt64, nullptr},
        FromCase{"float32", 10, "3.14159265", KindFloat32, "3.14159"},
        FromCase{"float32_beyond_range", 10, "1e39", KindFloat32, nullptr},
        FromCase{"float64_trailing_text", 11, " 2.5xyz", KindFloat64, "2.5"},
        FromCase{"float64_comma_stops", 11, "3,5", KindFloat64, "3"},
        FromCase{"float64_exponent", 11, "-1.5E3", KindFloat64, "-1500"},
        FromCase{"float64_hex_is_zero", 11, "0x1p3", KindFloat64, "0"},
        FromCase{"float64_nan_is_no_number", 11, "nan", KindFloat64, nullptr},
        FromCase{"float64_inf_is_no_number", 11, "inf", KindFloat64, nullptr},
        FromCase{"float64_beyond_range", 11, "1e400", KindFloat64, nullptr},
        FromCase{"float64_empty", 11, "", KindFloat64, nullptr},
        FromCase{"string", 12, " Авто\n", KindString, " Авто\n"},
        FromCase{"unknown", 0, "5", KindUndefined, nullptr},
        FromCase{"number_beyond_the_table", 13, "5", KindUndefined, nullptr},
        FromCase{"negative_number", -1, "5", KindUndefined, nullptr}),
    [](const ::testing::TestParamInfo<FromCase> &info) { return std::string(info.param.name); });

struct TimeQualityCase
{
    const char *name;
    std::int64_t timestamp;
    bool timeInvalid;
    std::int32_t quality;
    // The flag expected in the record, which can be set although the message did not mark its time
    // invalid.
    bool notAvailable;
    std::uint16_t expectedQuality;
};

void PrintTo(const TimeQualityCase &c, std::ostream *os)
{
    *os << c.name;
}

class FromTagValueTimeAndQuality : public ::testing::TestWithParam<TimeQualityCase>
{
};

TEST_P(FromTagValueTimeAndQuality, SetsTheFlagAndKeepsTheLow16Bits)
{
    proto::TagValue in;
    // The reverse of the sending case: -1 in the signed field must come back as 4294967295.
    in.set_unique(-1);
    in.set_type(proto::TYPE_INT32);
    in.set_value("1");
    in.set_timestamp_us(GetParam().timestamp);
    in.set_time_invalid(GetParam().timeInvalid);
    in.set_quality(GetParam().quality);
    // Address and name get values other than their defaults, to show that the comparison with a
    // fresh record below holds in spite of them.
    in.set_address(77);
    in.set_name("ignored");
    const Velmar::TTag tag = fromTagValue(in);
    EXPECT_EQ(tag.Unique, 4294967295u);
    // The time is kept as received even when it is flagged, so -5 stays -5.
    EXPECT_EQ(tag.TimeStamp.usec, GetParam().timestamp);
    EXPECT_EQ(tag.TimeStamp.invalid, GetParam().notAvailable);
    EXPECT_EQ(tag.Quality, GetParam().expectedQuality);
    // the rest of the record is that of a new one
    const Velmar::TTag fresh;
    EXPECT_EQ(tag.Reserved1, fresh.Reserved1);
    EXPECT_EQ(tag.Reserved2, fresh.Reserved2);
    EXPECT_EQ(tag.Reserved3, fresh.Reserved3);
    EXPECT_EQ(tag.Scale, fresh.Scale);
    EXPECT_EQ(tag.Offset, fresh.Offset);
    EXPECT_EQ(tag.Enabled, fresh.Enabled);
}

// A time of zero or less is flagged as invalid, and so is a positive one that the message marks
// itself; 1 is the smallest that passes. Quality is cut to 16 bits: 0x12345 becomes 0x2345 and -1
// becomes 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromTagValueTimeAndQuality,
    ::testing::Values(TimeQualityCase{"zero_time", 0, false, 192, true, 192},
                      TimeQualityCase{"negative_time", -5, false, 192, true, 192},
                      TimeQualityCase{"time_invalid", 1700000000000000, true, 192, true, 192},
                      TimeQualityCase{"valid_time", 1700000000000000, false, 192, false, 192},
                      TimeQualityCase{"telecontrol_fail_stays", 1, false, 16384, false, 16384},
                      TimeQualityCase{"above_16_bits", 1, false, 0x12345, false, 0x2345},
                      TimeQualityCase{"negative_quality", 1, false, -1, false, 0xFFFF}),
    [](const ::testing::TestParamInfo<TimeQualityCase> &info) { return std::string(info.param.name); });

// Walks the kinds by number and requires that each one with a type leads back to itself, so two
// kinds cannot share a type number.
TEST(TagValueKinds, TypeNumbersMapBothWays)
{
    for (unsigned kind = 0; kind <= KindUndefined; ++kind) {
        const int type = tagValueTypeOfKind(kind);
        // Relies on the order of the kinds: those from the string character up to undefined have
        // no type. A new kind with a type placed in that range would need an exception here.
        if (kind == KindPtr || kind >= KindStringChar) {
            EXPECT_EQ(type, 0) << kind;
            continue;
        }
        // Zero means no type, so it is ruled out before the way back is checked.
        EXPECT_NE(type, 0) << kind;
        EXPECT_EQ(unsigned(kindOfTagValueType(type)), kind) << kind;
    }
    EXPECT_EQ(tagValueTypeOfKind(200), 0);
}

} // namespace
