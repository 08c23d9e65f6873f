/*
 * Checks the crossings of ScriptVariant to protobuf and CORBA, kind by kind, and the number texts
 * they share. Tables pair a value with the type, member and text expected of it, and values also
 * make the round trip through serialized bytes, as between two peers. Tag messages are read by
 * protoc itself, so their field numbers are checked apart from the generated classes. The float
 * texts are compared with printf references under a foreign locale and with plain stream insertion
 * over many hard values. The CORBA tests share one ORB, made before the first of them.
 */
#include "ScriptVariantConv.h"
#include "ClassicText.h"
#include "PushedRecords.h"

#include "ScriptVariantPrintf.h"

#include "LIBS/idl/Generated/Velmar.pb.h"
#include "LIBS/idl/Generated/VelmarServer.hh"

#include <gtest/gtest.h>

#include <QProcess>

#include <random>
#include <sstream>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace proto = velmar::scadaserver::proto;

namespace {

using U64 = std::uint64_t;
const U64 MaxU64 = std::numeric_limits<U64>::max();

// The cast matters: ScriptVariant(5) is an int32 holding 5, while a std::uint8_t argument is taken
// as the kind.
ScriptVariant ofKind(int kind)
{
    return ScriptVariant(std::uint8_t(kind));
}

// The kind is fixed first and the setter then stores into it, so storeInt32(-1) on kind 3 makes an
// int8 of -1 and not an int32.
template <class Setter>
ScriptVariant make(int kind, Setter set)
{
    ScriptVariant v = ofKind(kind);
    set(v);
    return v;
}

// ---------------------------------------------------------------------------
// Kind numbers and TagValueType.

TEST(VariantConvKinds, BothDirections)
{
    // kind -> type written, and the kind read back from that type
    const int written[17] = {1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9, 0, 12, 0, 0, 0, 0};
    // The index is the kind number. Kinds with 0 in the table have no type of their own, so
    // reading type 0 back gives KindUndefined for them, not the kind that was written.
    for (unsigned kind = 0; kind < 17; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(kindToTagValueType(kind), written[kind]);
        const bool scalar = kind <= KindUInt64 || kind == KindString;
        EXPECT_EQ(tagValueTypeToKind(written[kind]), scalar ? kind : unsigned(KindUndefined));
    }
    // Numbers past the last kind must end as the unknown type too, whether or not they fit in a
    // byte.
    EXPECT_EQ(kindToTagValueType(255), 0);
    EXPECT_EQ(kindToTagValueType(1000), 0);
    // 12 is the highest type in use, so 13 is the first one past it.
    for (int type : {0, 13, -1, 100})
        EXPECT_EQ(tagValueTypeToKind(type), KindUndefined) << type;
}

// ---------------------------------------------------------------------------
// Scalar values and exchange texts, one row per kind.

struct ScalarCase
{
    const char* name;
    ScriptVariant value;
    // The TagValueType number as sent, written out so that a renumbered enum fails the test.
    int type;
    // Tells which of f, i and s is compared; the other two are fillers in that row.
    proto::ScalarValue::ValueCase member;
    double f;
    std::int64_t i;
    const char* s;
    // The text of the value before the trip. It differs from textBack for the string char, which
    // has no text of its own but comes back as a string.
    const char* wire;
    int kindBack; // kind after fromScalarValue
    const char* textBack; // wireText after fromScalarValue
};

std::vector<ScalarCase> scalarCases()
{
    // Static, because the variants below keep the addresses of these objects after this function
    // has returned, and because a lambda without captures can still name a static.
    static std::string chars = "Z";
    static std::vector<ScriptVariant> cells{ScriptVariant(3)};
    const auto F = proto::ScalarValue::kF, I = proto::ScalarValue::kI, S = proto::ScalarValue::kS,
               N = proto::ScalarValue::VALUE_NOT_SET;
    // The integer column holds what the signed 64-bit field carries: the largest uint64 has all
    // bits set, so it stands there as -1. The array, map, pointer and undefined rows expect no
    // member at all and come back as kind 16.
    return {
        {"bool", make(0, [](ScriptVariant& v) { v.storeBool(true); }), 1, I, 0, 1, "", "true", 0, "true"},
        {"float32 0.1", make(1, [](ScriptVariant& v) { v.storeFloat(0.1f); }), 10, F, double(0.1f), 0, "",
         "0.100000001", 1, "0.100000001"},
        {"float64 0.1", make(2, [](ScriptVariant& v) { v.storeDouble(0.1); }), 11, F, 0.1, 0, "",
         "0.10000000000000001", 2, "0.10000000000000001"},
        {"int8 -1", make(3, [](ScriptVariant& v) { v.storeInt32(-1); }), 2, I, 0, -1, "", "-1", 3, "-1"},
        {"uint8 200", make(4, [](ScriptVariant& v) { v.storeInt32(200); }), 3, I, 0, 200, "", "200", 4, "200"},
        {"int16 -300", make(5, [](ScriptVariant& v) { v.storeInt32(-300); }), 4, I, 0, -300, "", "-300", 5,
         "-300"},
        {"uint16 65535", make(6, [](ScriptVariant& v) { v.storeInt32(65535); }), 5, I, 0, 65535, "", "65535",
         6, "65535"},
        {"int32 5", ScriptVariant(5), 6, I, 0, 5, "", "5", 7, "5"},
        {"uint32 max", make(8, [](ScriptVariant& v) { v.storeInt64(4294967295LL); }), 7, I, 0, 4294967295LL,
         "", "4294967295", 8, "4294967295"},
        {"int64 min", make(9, [](ScriptVariant& v) { v.storeInt64(std::numeric_limits<std::int64_t>::min()); }),
         8, I, 0, std::numeric_limits<std::int64_t>::min(), "", "-9223372036854775808", 9,
         "-9223372036854775808"},
        {"uint64 max", make(10, [](ScriptVariant& v) { v.storeUInt64(MaxU64); }), 9, I, 0, -1, "",
         "18446744073709551615", 10, "18446744073709551615"},
        {"string", ScriptVariant(std::string("Привет, 12")), 12, S, 0, 0, "Привет, 12", "Привет, 12", 12,
         "Привет, 12"},
        {"string char", make(13, [](ScriptVariant& v) { v.value.ch = &chars[0]; }), 0, S, 0, 0, "Z", "", 12, "Z"},
        {"ptr", [] { ScriptVariant p = ofKind(KindPtr); p.value.ptr.values = &cells; return p; }(), 0, N, 0, 0, "",
         "", 16, ""},
        {"array", ofKind(14), 0, N, 0, 0, "", "", 16, ""},
        {"map", ofKind(15), 0, N, 0, 0, "", "", 16, ""},
        {"undefined", ScriptVariant(), 0, N, 0, 0, "", "", 16, ""},
    };
}

// Sends each row out, checks type, member and text, then serializes, parses and converts back. A
// wrong kind or a lost bit on either way shows in the last checks.
TEST(VariantConvScalar, EveryKindOutAndBack)
{
    for (const ScalarCase& c : scalarCases()) {
        SCOPED_TRACE(c.name);
        proto::ScalarValue out;
        out.set_s("leftover"); // the one-of is cleared first
        toScalarValue(c.value, out);
        EXPECT_EQ(int(out.type()), c.type);
        // An assertion that ends the test, since the branches below read the member named by the
        // row and would compare a default value if another one were set.
        ASSERT_EQ(out.value_case(), c.member);
        if (c.member == proto::ScalarValue::kF) {
            EXPECT_EQ(out.f(), c.f);
        } else if (c.member == proto::ScalarValue::kI) {
            EXPECT_EQ(out.i(), c.i);
        } else if (c.member == proto::ScalarValue::kS) {
            EXPECT_EQ(out.s(), c.s);
        }
        EXPECT_EQ(wireText(c.value), c.wire);

        // Through the wire form, as a peer receives it.
        proto::ScalarValue parsed;
        // Going through bytes also shows that an empty message parses: a row with type 0 and no
        // member has nothing to write.
        ASSERT_TRUE(parsed.ParseFromString(out.SerializeAsString()));
        const ScriptVariant back = fromScalarValue(parsed);
        EXPECT_EQ(int(back.kind), c.kindBack);
        EXPECT_EQ(wireText(back), c.textBack);
        // Equality is asked of kinds that survive the trip. Kinds without a scalar form come back
        // undefined, and a string char comes back as a string.
        if (c.kindBack != KindUndefined && c.value.kind != KindStringChar) {
            EXPECT_TRUE(back == c.value);
        }
    }
}

// A hand-made message, with type and member chosen freely, so that pairs which toScalarValue does
// not produce are covered as well.
struct FromCase
{
    const char* name;
    std::function<void(proto::ScalarValue&)> fill;
    int kind;
    const char* text; // toDisplayString(true, false)
};

// The member that is set wins over the type. A type that fits it narrows the value, one that does
// not is ignored, and a message without a member gives an undefined value whatever its type says.
TEST(VariantConvScalar, FromScalarValueKindRules)
{
    // Narrowing keeps the low 8 bits: 300 is 256 + 44 and gives 44, and -129 + 256 gives 127. A
    // float32 past its range becomes infinity, and a bool is true for any integer but 0.
    const FromCase cases[] = {
        {"uint8 300 narrows", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_UINT8); s.set_i(300); }, 4,
         "uint8: 44"},
        {"int8 -129 narrows", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_INT8); s.set_i(-129); }, 3,
         "int8: 127"},
        {"float32 type with i", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_FLOAT32); s.set_i(7); }, 9,
         "int64: 7"},
        {"string type with f", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_STRING); s.set_f(2.5); }, 2,
         "float64: 2.5"},
        {"int32 type with f", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_INT32); s.set_f(2.5); }, 2,
         "float64: 2.5"},
        {"float32 with f", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_FLOAT32); s.set_f(0.1); }, 1,
         "float32: 0.100000001490116"},
        {"float32 with f past its range", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_FLOAT32); s.set_f(1e300); },
         1, "float32: inf"},
        {"bool with i 2", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_BOOL); s.set_i(2); }, 0,
         "bool: true"},
        {"bool with i 0", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_BOOL); s.set_i(0); }, 0,
         "bool: false"},
        {"uint64 with i -1", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_UINT64); s.set_i(-1); }, 10,
         "uint64: 18446744073709551615"},
        {"unknown type with i", [](proto::ScalarValue& s) { s.set_type(proto::TagValueType(99)); s.set_i(-3); },
         9, "int64: -3"},
        {"int32 type with s", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_INT32); s.set_s("12"); }, 12,
         "string: 12"},
        {"nothing set", [](proto::ScalarValue& s) { s.set_type(proto::TYPE_INT32); }, 16, "UNDEFINED"},
    };
    for (const FromCase& c : cases) {
        SCOPED_TRACE(c.name);
        proto::ScalarValue in;
        c.fill(in);
        const ScriptVariant v = fromScalarValue(in);
        EXPECT_EQ(int(v.kind), c.kind);
        // The display text names the kind beside the value, so it also catches a right number held
        // in the wrong kind.
        EXPECT_EQ(v.toDisplayString(true, false), c.text);
    }
}

// ---------------------------------------------------------------------------
// Tag values on the wire, read by protoc's raw decoder.

std::string decodeRaw(const std::string& bytes)
{
    QProcess p;
    // With --decode_raw protoc needs no schema and prints bare field numbers, so the result does
    // not lean on the code that wrote the bytes.
    p.start(QStringLiteral(PROTOC_PROGRAM), {QStringLiteral("--decode_raw")});
    // The returned text matches no expected output, so a protoc that does not start fails the
    // comparison and names the cause.
    if (!p.waitForStarted(30000))
        return "(protoc did not start)";
    p.write(bytes.data(), qint64(bytes.size()));
    // protoc reads its input to the end. Without closing the channel it would keep waiting, and
    // the wait below would run its full 30 seconds.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.readAllStandardOutput().toStdString();
}

// Pins the field numbers and encodings that peers rely on. A renumbered field or a changed integer
// encoding would still pass a round trip through the generated classes, but not this comparison.
TEST(VariantConvTagValue, DecodesToTheDocumentedFields)
{
    struct Case
    {
        const char* name;
        ScriptVariant value;
        bool timeInvalid;
        // Outer fields: 1 unique, 2 type, 3 text, 4 quality, 5 time, 8 time invalid, 9 typed.
        // Inside the typed value: 1 type, 2 float, 3 integer, 4 string.
        const char* raw;
    };
    // A negative integer is sent as its 64-bit two's complement, so -2 prints as 2^64 - 2, or
    // 18446744073709551614. The float64 2.5 shows as its bit pattern. Field 8 appears just where
    // the time is invalid, since false is the default.
    const Case cases[] = {
        {"int32", ScriptVariant(5), false,
         "1: 17\n2: 6\n3: \"5\"\n4: 192\n5: 1700000000123456\n9 {\n  1: 6\n  3: 5\n}\n"},
        {"float64", make(2, [](ScriptVariant& v) { v.storeDouble(2.5); }), true,
         "1: 17\n2: 11\n3: \"2.5\"\n4: 192\n5: 1700000000123456\n8: 1\n9 {\n  1: 11\n  2: 0x4004000000000000\n}\n"},
        {"int16 negative", make(5, [](ScriptVariant& v) { v.storeInt32(-2); }), false,
         "1: 17\n2: 4\n3: \"-2\"\n4: 192\n5: 1700000000123456\n9 {\n  1: 4\n  3: 18446744073709551614\n}\n"},
        {"string", ScriptVariant(std::string("on")), false,
         "1: 17\n2: 12\n3: \"on\"\n4: 192\n5: 1700000000123456\n9 {\n  1: 12\n  4: \"on\"\n}\n"},
        // Defaults are not written; typed is there even when empty (raw: a zero-length field).
        {"undefined", ScriptVariant(), false, "1: 17\n4: 192\n5: 1700000000123456\n9: \"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Velmar::TTag row;
        row.Unique = 17;
        row.Value = c.value;
        row.TimeStamp.usec = 1700000000123456;
        row.TimeStamp.invalid = c.timeInvalid;
        row.Quality = 192;
        proto::TagValue tag;
        tag.set_name("kept");
        toProtoTagValue(row, tag);
        // The name is taken off again so that the expected text lists just the fields
        // toProtoTagValue writes.
        tag.clear_name();
        EXPECT_EQ(decodeRaw(tag.SerializeAsString()), c.raw);
    }
}

// Covers a row nobody has filled and the choice between typed value and text on the receiving
// side.
TEST(VariantConvTagValue, NewRowDefaultsAndTextOfReceivedTags)
{
    const Velmar::TTag fresh;
    EXPECT_EQ(fresh.Unique, 0);
    EXPECT_EQ(fresh.Value.kind, KindUndefined);
    EXPECT_EQ(fresh.TimeStamp.usec, 0);
    EXPECT_TRUE(fresh.TimeStamp.invalid);
    EXPECT_EQ(fresh.Quality, 32);
    EXPECT_EQ(fresh.InputType, 16);

    proto::TagValue tag;
    toProtoTagValue(fresh, tag);
    // Present but empty: a receiver can tell an undefined value from a tag that carries text
    // alone.
    EXPECT_TRUE(tag.has_typed());
    EXPECT_EQ(tag.typed().value_case(), proto::ScalarValue::VALUE_NOT_SET);
    EXPECT_EQ(tag.value(), "");
    EXPECT_EQ(int(tag.type()), 0);
    EXPECT_EQ(tag.quality(), 32);
    EXPECT_TRUE(tag.time_invalid());

    proto::TagValue older; // a peer on the older schema sends only the text
    older.set_value("12,5 raw");
    EXPECT_EQ(protoTagValueText(older), "12,5 raw");

    // Both forms are set and disagree, to show that the typed one wins: 300 narrowed to uint8
    // reads 44.
    proto::TagValue typed;
    typed.set_value("ignored");
    typed.mutable_typed()->set_type(proto::TYPE_UINT8);
    typed.mutable_typed()->set_i(300);
    EXPECT_EQ(protoTagValueText(typed), "44");
    // This empties the value but leaves the typed field present, so the answer is empty text and
    // not a return to the ignored one.
    typed.mutable_typed()->clear_value();
    EXPECT_EQ(protoTagValueText(typed), "");
}

// ---------------------------------------------------------------------------
// CORBA.

class VariantConvCorba : public ::testing::Test
{
protected:
    // Needed before any test here touches an Any or a type code. Google Test calls it once per run
    // of the suite, and a repeated run keeps the first ORB.
    static void SetUpTestSuite()
    {
        if (orb)
            return;
        // Must come before ORB_init, which is when omniORB reads its configuration. An empty file
        // keeps the settings of the machine out of the tests.
        setenv("OMNIORB_CONFIG", "/dev/null", 1);
        // ORB_init takes non-const arguments and may rearrange them, hence a writable array and
        // not a string literal.
        static char name[] = "variantconv_tests";
        char* argv[] = {name, nullptr};
        int argc = 1;
        orb = CORBA::ORB_init(argc, argv);
    }
    static CORBA::ORB_ptr orb;

    // The Any as a peer receives it: marshalled into CDR and read back.
    static std::string throughCdr(const CORBA::Any& any)
    {
        // Writing the Any to the stream puts its type code ahead of the value, so the reading side
        // learns the type from the bytes alone.
        cdrMemoryStream out;
        any >>= out;
        cdrMemoryStream in(out.bufPtr(), out.bufSize());
        CORBA::Any back;
        back <<= in;
        return anyToString(back);
    }
};
CORBA::ORB_ptr VariantConvCorba::orb = nullptr;

// Checks the type code chosen for each kind and the text read from the Any, both directly and
// after marshalling.
TEST_F(VariantConvCorba, AnyOfEveryKindThroughCdr)
{
    // Static for the lambda below, which names it without a capture.
    static std::string chars = "Z";
    struct Case
    {
        const char* name;
        ScriptVariant value;
        CORBA::TCKind tk;
        std::string text;
    };
    // Octets read as characters: int8 -1 is sent as 255 and gives the single character with that
    // code, and uint8 65 gives A. The string 12 must stay a string and not turn into a number.
    // Kinds without a CORBA form leave the Any at its null type code.
    const Case cases[] = {
        {"bool", make(0, [](ScriptVariant& v) { v.storeBool(true); }), CORBA::tk_boolean, "true"},
        {"float32", make(1, [](ScriptVariant& v) { v.storeFloat(0.1f); }), CORBA::tk_float, "0.100000001"},
        {"float64", make(2, [](ScriptVariant& v) { v.storeDouble(0.1); }), CORBA::tk_double,
         "0.10000000000000001"},
        {"int8 -1 is octet 255", make(3, [](ScriptVariant& v) { v.storeInt32(-1); }), CORBA::tk_octet,
         std::string(1, '\xff')},
        {"uint8 65 is one character", make(4, [](ScriptVariant& v) { v.storeInt32(65); }), CORBA::tk_octet, "A"},
        {"int16", make(5, [](ScriptVariant& v) { v.storeInt32(-300); }), CORBA::tk_short, "-300"},
        {"uint16", make(6, [](ScriptVariant& v) { v.storeInt32(65535); }), CORBA::tk_ushort, "65535"},
        {"int32", ScriptVariant(-5), CORBA::tk_long, "-5"},
        {"uint32", make(8, [](ScriptVariant& v) { v.storeInt64(4294967295LL); }), CORBA::tk_ulong, "4294967295"},
        {"int64", make(9, [](ScriptVariant& v) { v.storeInt64(-5000000000LL); }), CORBA::tk_longlong,
         "-5000000000"},
        {"uint64", make(10, [](ScriptVariant& v) { v.storeUInt64(MaxU64); }), CORBA::tk_ulonglong,
         "18446744073709551615"},
        {"string 12 stays a string", ScriptVariant(std::string("12")), CORBA::tk_string, "12"},
        {"string char", make(13, [](ScriptVariant& v) { v.value.ch = &chars[0]; }), CORBA::tk_null, ""},
        {"array", ofKind(14), CORBA::tk_null, ""},
        {"map", ofKind(15), CORBA::tk_null, ""},
        {"undefined", ScriptVariant(), CORBA::tk_null, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CORBA::Any any = toAny(c.value);
        // type() hands over a reference the caller has to release, which the _var does at the end
        // of the pass.
        CORBA::TypeCode_var tc = any.type();
        EXPECT_EQ(tc->kind(), c.tk);
        EXPECT_EQ(anyToString(any), c.text);
        EXPECT_EQ(throughCdr(any), c.text);
    }
}

// Extraction succeeds just for the exact type, so values of types that anyToString does not try
// fall through to its empty result.
TEST_F(VariantConvCorba, AnyOfOtherTypesGivesEmptyText)
{
    CORBA::Any c;
    // A CORBA char has its own type code and is not taken for an octet, although both are one
    // byte.
    c <<= CORBA::Any::from_char('x');
    EXPECT_EQ(anyToString(c), "");
    CORBA::Any w;
    w <<= CORBA::Any::from_wchar(CORBA::WChar(0x416));
    EXPECT_EQ(anyToString(w), "");
    VELMAR_ORB::Tags inner{};
    CORBA::Any s;
    s <<= inner;
    EXPECT_EQ(anyToString(s), "");
    EXPECT_EQ(anyToString(CORBA::Any()), "");
}

TEST_F(VariantConvCorba, TagStructureFromRow)
{
    Velmar::TTag row;
    row.Unique = 4242;
    row.Value = ScriptVariant(std::string("7"));
    row.TimeStamp.usec = -12345;
    row.TimeStamp.invalid = false;
    // Wider than one byte on purpose: a quality cut to 8 bits would come out as 0xC0.
    row.Quality = 0x20C0;
    row.InputType = 3;
    VELMAR_ORB::Tags tag;
    toCorbaTag(row, tag);
    EXPECT_EQ(tag.TimeStamp, -12345);
    EXPECT_FALSE(tag.NA);
    EXPECT_EQ(tag.Unique, 4242u);
    EXPECT_EQ(tag.Quality, 0x20C0);
    EXPECT_EQ(tag.InputType, 3);
    EXPECT_EQ(tag.Type, KindString);
    // The extracted pointer still belongs to the Any: it is not freed here and must not be used
    // after tag is filled again below.
    const char* text = nullptr;
    ASSERT_TRUE(tag.Value >>= text);
    EXPECT_STREQ(text, "7");

    // The whole structure survives marshalling.
    cdrMemoryStream out;
    tag >>= out;
    cdrMemoryStream in(out.bufPtr(), out.bufSize());
    VELMAR_ORB::Tags back;
    back <<= in;
    EXPECT_EQ(back.Unique, 4242u);
    EXPECT_EQ(anyToString(back.Value), "7");

    Velmar::TTag fresh;
    // Fills the same structure a second time, so a field or value left over from the first row
    // would show.
    toCorbaTag(fresh, tag);
    EXPECT_TRUE(tag.NA);
    EXPECT_EQ(tag.Quality, 32);
    EXPECT_EQ(tag.InputType, 16);
    EXPECT_EQ(tag.Type, KindUndefined);
    CORBA::TypeCode_var tc = tag.Value.type();
    EXPECT_EQ(tc->kind(), CORBA::tk_null);
}

// ---------------------------------------------------------------------------
// Floating texts against printf, whatever the global locale.

struct CommaPoint : std::numpunct<char>
{
    // With this, a stream that takes the global locale writes 2,5 for 2.5.
    char do_decimal_point() const override { return ','; }
};

// Exchange texts must not change with the locale of the program, as the peer may run under another
// one. Each reference value goes through the protobuf text, the Any, the marshalled Any and the
// typed field.
TEST_F(VariantConvCorba, FloatTextsMatchPrintfUnderACommaLocale)
{
    std::string error;
    const std::vector<PrintfCase> cases = printfReference(1217, 2000, &error);
    ASSERT_TRUE(error.empty()) << error;
    // Guards against a short or empty list, with which the loop below would pass without checking
    // much.
    ASSERT_GT(cases.size(), 4000u);
    // Streams made from here on start with the comma unless they are given another locale. The
    // locale object owns the new facet and frees it. The assertions that can end the test stand
    // above this line, so none of them returns with the comma still in place.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    int mismatches = 0;
    for (const PrintfCase& c : cases) {
        const ScriptVariant v = variantOf(c);
        // float32 is expected with 9 digits and float64 with 17, the precisions that toAny's
        // reader and wireText use.
        const std::string& expected = c.isFloat ? c.g9 : c.g17;
        const std::string wire = unsignedNan(wireText(v));
        const std::string any = unsignedNan(anyToString(toAny(v)));
        const std::string cdr = unsignedNan(throughCdr(toAny(v)));
        // The count grows just when a text differs, since && stops before the increment otherwise;
        // the first nine mismatches are reported and the rest counted.
        if ((wire != expected || any != expected || cdr != expected) && ++mismatches < 10)
            ADD_FAILURE() << c.g17 << ": " << wire << " / " << any << " / " << cdr << " != " << expected;

        // The typed field carries the exact value.
        proto::ScalarValue s;
        toScalarValue(v, s);
        // The float travels as a double and returns as its own kind, so its 9-digit text has to be
        // the same again.
        const ScriptVariant back = fromScalarValue(s);
        if (unsignedNan(wireText(back)) != expected && ++mismatches < 10)
            ADD_FAILURE() << c.g17 << " came back as " << wireText(back);
    }
    std::locale::global(saved);
    EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------
// Float texts: the fast formatter against stream insertion.

// Stream insertion as the texts were first written.
template <class T>
std::string streamText(T v, int precision)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << v;
    return out.str();
}

// Compares classicText with plain insertion for each value at each precision and returns the
// number of differences. It reports the first nine, so one broken rule does not flood the output.
template <class T>
int streamMismatches(const std::vector<T>& values)
{
    int mismatches = 0;
    for (const T v : values) {
        // 9 and 17 are the precisions of the exchange texts. Small ones force rounding and the
        // exponent form: 10 at precision 1 has two digits, so it leaves the whole-number path and
        // becomes 1e+01. 25 asks for more digits than a double needs to be told apart.
        for (const int precision : {1, 2, 6, 7, 9, 15, 16, 17, 25}) {
            const std::string fast = classicText(v, precision);
            const std::string old = streamText(v, precision);
            if (fast != old && ++mismatches < 10)
                ADD_FAILURE() << old << " at " << precision << " became " << fast;
        }
    }
    return mismatches;
}

// Bits has to be an unsigned integer of the same size as T, because the bit patterns below are
// copied over sizeof(T) bytes.
template <class T, class Bits>
std::vector<T> hardValues(std::initializer_list<T> extra)
{
    using L = std::numeric_limits<T>;
    // Negative zero is here because its integer form would lose the sign, so the whole-number path
    // has to refuse it. Infinities and NaN go through the stream branch of classicText.
    std::vector<T> values = {T(0), -T(0), T(1), -T(1), T(0.1), T(0.5), T(1e-5), T(1e-4), T(123456789),
                             T(1e15), T(1e16), T(1e17), T(9.5), T(0.95), T(99999.5), L::max(), L::lowest(),
                             L::min(), L::denorm_min(), -L::denorm_min(), L::epsilon(), L::infinity(),
                             -L::infinity(), L::quiet_NaN()};
    values.insert(values.end(), extra);
    // Neighbours of powers of ten, where the digit count and the exponent form change.
    for (int e = -40; e <= 40; ++e) {
        // One step below 1e6, a double rounds up to 1e+06 at precision 6 but to 1000000 at
        // precision 7, so both neighbours of a power test the choice of form after rounding.
        const T p = T(std::pow(10.0, e));
        values.push_back(p);
        values.push_back(std::nextafter(p, T(0)));
        values.push_back(std::nextafter(p, L::infinity()));
    }
    // Whole numbers, where the digits come without the general conversion.
    for (const double whole : {1.0, 7.0, 10.0, 99.0, 1000.0, 123456.0, 999999.0, 1000000.0, 1234567.0, 99999999.0,
                               999999999.0, 1000000000.0, 16777215.0, 16777216.0, 16777217.0, 12345678901234567.0,
                               9007199254740991.0, 9007199254740992.0, 9007199254740993.0, 1e17, 1e18}) {
        values.push_back(T(whole));
        // The sign must not count as a digit: -1000 has five characters but still fits precision 4
        // without an exponent.
        values.push_back(-T(whole));
        // For small whole numbers this neighbour has a fraction, so it must not take the
        // whole-number path. 9007199254740992 is 2^53, where that path ends, and its neighbour
        // below is the last value inside.
        values.push_back(std::nextafter(T(whole), T(0)));
    }
    // Largest subnormal and random bit patterns of every magnitude.
    Bits largestSubnormal = (Bits(1) << (L::digits - 1)) - 1;
    // For double, digits is 53, so the pattern is 2^52 - 1: the exponent bits are zero and the
    // fraction bits all set. memcpy turns bits into a value without breaking the aliasing rules.
    T t;
    std::memcpy(&t, &largestSubnormal, sizeof t);
    values.push_back(t);
    // A fixed seed, so that a mismatch comes up again on the next run.
    std::mt19937_64 random(4711);
    for (int i = 0; i < 20000; ++i) {
        // For float the cast keeps the low 32 bits of the 64 drawn. Random exponent bits spread
        // the values over the whole range, and some patterns are NaN.
        const Bits bits = Bits(random());
        std::memcpy(&t, &bits, sizeof t);
        values.push_back(t);
    }
    return values;
}

// Runs the comparison for both widths, since float and double have separate conversions and
// limits.
TEST(VariantConvClassicText, SameTextAsStreamInsertion)
{
    // The extra values sit at the edges of double: the largest finite one, the smallest subnormal,
    // the border between subnormal and normal, and sums such as 0.1 + 0.2 that need all 17 digits.
    const std::vector<double> doubles = hardValues<double, std::uint64_t>(
        {0.1 + 0.2, 2.2250738585072009e-308, 4.9406564584124654e-324, 1.7976931348623157e308, 5e-324,
         9007199254740993.0, 0.30000000000000004, 123.456, -2.5e-300});
    // The same edges for float. 16777217 is 2^24 + 1, which a float cannot hold, so the value
    // tested is 16777216.
    const std::vector<float> floats = hardValues<float, std::uint32_t>(
        {1.17549421e-38f, 1.4e-45f, 3.40282347e38f, 16777217.0f, 0.3f, 12.5f, -7.25e-20f});
    EXPECT_EQ(streamMismatches(doubles), 0);
    EXPECT_EQ(streamMismatches(floats), 0);
}

} // namespace
