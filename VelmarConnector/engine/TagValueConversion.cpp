/*
 * Turns tag values from text into typed variants and back, and copies the other fields between a
 * record and a message. On the way in, kindOfTagValueType picks the kind from the message's type
 * and variantFromText parses the text for that kind. On the way out, tagValueTypeOfKind gives the
 * type number and variantToText the text. Text that cannot be read raises no error: the variant
 * simply stays as constructed. A kind added to one direction has to be added to the other as well,
 * or values will not survive the round trip.
 */
#include "TagValueConversion.h"

#include "LIBS/idl/Generated/Velmar.pb.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace VelmarEngine {

namespace proto = velmar::scadaserver::proto;

namespace {

// TagValueType by value kind, for the kinds 0..16.
const int TypeOfKind[17] = {
    proto::TYPE_BOOL,   proto::TYPE_FLOAT32, proto::TYPE_FLOAT64, proto::TYPE_INT8,   proto::TYPE_UINT8,
    proto::TYPE_INT16,  proto::TYPE_UINT16,  proto::TYPE_INT32,   proto::TYPE_UINT32, proto::TYPE_INT64,
    proto::TYPE_UINT64, proto::TYPE_UNKNOWN, proto::TYPE_STRING,  proto::TYPE_UNKNOWN, proto::TYPE_UNKNOWN,
    proto::TYPE_UNKNOWN, proto::TYPE_UNKNOWN};

// Made on the first call and kept until the process ends. The static initialisation lets several
// threads make that first call at once.
locale_t classicLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed, the
// same set strtoll_l skips in the C locale. The terminating null is not in it, so the scanning
// loops stop at the end of the text.
bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The decimal floating-point number at the start of text (after white space), as the
// reader of a stream takes it: no hexadecimal form, no inf or nan.
bool readDecimal(const std::string &text, double *out, bool asFloat)
{
    const char *p = text.c_str();
    while (isSpace(*p))
        ++p;
    const char *start = p;
    if (*p == '+' || *p == '-')
        ++p;
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    // One digit on either side of the point is enough: "5." and ".5" are numbers, "." alone is
    // not.
    bool any = p != digits;
    if (*p == '.') {
        ++p;
        const char *fraction = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        any = any || p != fraction;
    }
    if (!any)
        return false;
    // The exponent counts only when digits follow it. "2e+" reads as 2 because p stays before the
    // 'e', while "1.5e3x" reads as 1500.
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9')
                ++q;
            p = q;
        }
    }
    // Only the scanned part goes to the library, which would otherwise take "0x10" as hexadecimal
    // 16. Here the scan stops at the 'x' and the result is 0.
    const std::string number(start, p);
    // The library sets errno on failure but does not clear it on success, so an old ERANGE would
    // be mistaken for a new one.
    errno = 0;
    if (asFloat) {
        // Read straight to float, which avoids rounding twice by way of double. ERANGE also
        // reports underflow, so only an infinite result is refused: as a float, "1e39" fails but
        // "1e-50" is accepted.
        const float v = strtof_l(number.c_str(), nullptr, classicLocale());
        if (errno == ERANGE && std::isinf(v))
            return false;
        *out = v;
    } else {
        const double v = strtod_l(number.c_str(), nullptr, classicLocale());
        if (errno == ERANGE && std::isinf(v))
            return false;
        *out = v;
    }
    return true;
}

// Only decimal digits after an optional sign count as a number.
bool startsWithInteger(const char *p)
{
    while (isSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    return *p >= '0' && *p <= '9';
}

bool readSigned(const std::string &text, long long lo, long long hi, long long *out)
{
    // strtoll_l returns 0 without an error for text such as "abc", so the first digit is checked
    // beforehand. Text after the number is ignored: "12abc" gives 12 and "3.7" gives 3.
    if (!startsWithInteger(text.c_str()))
        return false;
    errno = 0;
    const long long v = strtoll_l(text.c_str(), nullptr, 10, classicLocale());
    // With the full 64-bit range as limits the two comparisons cannot fail, and ERANGE is then the
    // only sign of overflow.
    if (errno == ERANGE || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The reader of unsigned numbers takes a leading '-' as the negation in its width.
bool readUnsigned(const std::string &text, unsigned long long hi, unsigned long long *out)
{
    if (!startsWithInteger(text.c_str()))
        return false;
    errno = 0;
    const unsigned long long v = strtoull_l(text.c_str(), nullptr, 10, classicLocale());
    if (errno == ERANGE)
        return false;
    const char *p = text.c_str();
    while (isSpace(*p))
        ++p;
    if (*p == '-') {
        // strtoull_l has already negated the number in 64 bits, so 0 - v restores its magnitude
        // for the range check. The mask then cuts the negated value to the width: with hi
        // 4294967295, "-1" has magnitude 1 and yields 4294967295. This works only while hi is a
        // run of one bits.
        if (0 - v > hi)
            return false;
        *out = v & hi;
        return true;
    }
    if (v > hi)
        return false;
    *out = v;
    return true;
}

template <typename T>
std::string integerText(T v)
{
    char buffer[32];
    // The longest 64-bit number takes 20 characters, so the buffer cannot run out. to_chars writes
    // no terminating null, hence the string is built from the end pointer.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

template <typename T>
std::string floatText(T v)
{
    // the general notation with six significant digits, as printf's %g has it in the C locale
    char buffer[64];
    // Digits beyond the sixth are lost: 1234567.0 becomes "1.23457e+06", while 5.0 becomes plain
    // "5".
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

} // namespace

int tagValueTypeOfKind(unsigned kind)
{
    // Being unsigned, a negative argument arrives as a huge number and also ends up as unknown.
    return kind < 17 ? TypeOfKind[kind] : proto::TYPE_UNKNOWN;
}

// The inverse of TypeOfKind; the two must be changed together. Kinds that the table maps to
// TYPE_UNKNOWN come back as KindUndefined.
std::uint8_t kindOfTagValueType(int type)
{
    switch (type) {
    case proto::TYPE_BOOL: return KindBool;
    case proto::TYPE_INT8: return KindInt8;
    case proto::TYPE_UINT8: return KindUInt8;
    case proto::TYPE_INT16: return KindInt16;
    case proto::TYPE_UINT16: return KindUInt16;
    case proto::TYPE_INT32: return KindInt32;
    case proto::TYPE_UINT32: return KindUInt32;
    case proto::TYPE_INT64: return KindInt64;
    case proto::TYPE_UINT64: return KindUInt64;
    case proto::TYPE_FLOAT32: return KindFloat32;
    case proto::TYPE_FLOAT64: return KindFloat64;
    case proto::TYPE_STRING: return KindString;
    default: return KindUndefined;
    }
}

ScriptVariant variantFromText(std::uint8_t kind, const std::string &text)
{
    ScriptVariant v;
    double d = 0;
    long long s = 0;
    unsigned long long u = 0;
    switch (kind) {
    case KindBool:
        // A bool is set whatever the text: "TRUE", "2" and the empty text all give false.
        v.setBool(text == "true" || text == "1", KindBool);
        break;
    case KindFloat32:
        // d already holds a value rounded to float, so narrowing it back changes nothing.
        if (readDecimal(text, &d, true))
            v.setFloat(float(d), KindFloat32);
        break;
    case KindFloat64:
        if (readDecimal(text, &d, false))
            v.setDouble(d, KindFloat64);
        break;
    case KindInt8:
    case KindInt16:
    case KindInt32:
        if (!readSigned(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &s))
            break;
        if (kind == KindInt8)
            v.setInt8(static_cast<signed char>(s), KindInt8);
        else if (kind == KindInt16)
            v.setInt16(static_cast<short>(s), KindInt16);
        else
            v.setInt32(static_cast<int>(s), KindInt32);
        break;
    case KindUInt8:
    case KindUInt16:
    case KindUInt32:
        if (!readUnsigned(text, std::numeric_limits<std::uint32_t>::max(), &u))
            break;
        if (kind == KindUInt8)
            v.setUInt8(static_cast<unsigned char>(u), KindUInt8);
        else if (kind == KindUInt16)
            v.setUInt16(static_cast<unsigned short>(u), KindUInt16);
        else
            v.setUInt32(static_cast<unsigned>(u), KindUInt32);
        break;
    case KindInt64:
        if (readSigned(text, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), &s))
            v.setInt64(s, KindInt64);
        break;
    case KindUInt64:
        if (readUnsigned(text, std::numeric_limits<std::uint64_t>::max(), &u))
            v.setUInt64(u, KindUInt64);
        break;
    case KindString:
        v.setText(text, KindString);
        break;
    default:
        break;
    }
    return v;
}

std::string variantToText(const ScriptVariant &value)
{
    // The kind decides which member of the value is read, so it has to match the one last set.
    switch (value.kind) {
    case KindBool: return value.value.b ? "true" : "false";
    case KindFloat32: return floatText(value.value.f);
    case KindFloat64: return floatText(value.value.d);
    case KindInt8: return integerText(int(value.value.i8));
    case KindUInt8: return integerText(unsigned(value.value.u8));
    case KindInt16: return integerText(int(value.value.i16));
    case KindUInt16: return integerText(unsigned(value.value.u16));
    case KindInt32: return integerText(value.value.i32);
    case KindUInt32: return integerText(value.value.u32);
    case KindInt64: return integerText(value.value.i64);
    case KindUInt64: return integerText(value.value.u64);
    case KindString: return value.text ? *value.text : std::string();
    default: return std::string();
    }
}

Velmar::TTag fromTagValue(const proto::TagValue &tag)
{
    Velmar::TTag out;
    out.Unique = Velmar::uniqueFromInt(tag.unique());
    // Only the low 16 bits are kept: 65728 (0x100C0) becomes 192.
    out.Quality = static_cast<std::uint16_t>(static_cast<std::uint32_t>(tag.quality()) & 0xFFFFu);
    out.TimeStamp.usec = tag.timestamp_us();
    // A time of zero or less is marked invalid even if the sender did not flag it; usec still
    // keeps the received number.
    out.TimeStamp.invalid = tag.timestamp_us() <= 0 || tag.time_invalid();
    const std::uint8_t kind = kindOfTagValueType(tag.type());
    out.Value = variantFromText(kind, tag.value());
    // Taken from the message's type, so it names the announced kind even when the text could not
    // be parsed.
    out.InputType = kind;
    return out;
}

void toTagValue(const Velmar::TTag &tag, proto::TagValue &out, std::string *valueText)
{
    out.set_unique(Velmar::uniqueToInt(tag.Unique));
    out.set_type(static_cast<proto::TagValueType>(tagValueTypeOfKind(tag.Value.kind)));
    std::string text = variantToText(tag.Value);
    out.set_quality(tag.Quality);
    out.set_timestamp_us(tag.TimeStamp.usec);
    out.set_time_invalid(tag.TimeStamp.invalid);
    if (valueText)
        *valueText = text;
    // The move has to come last, after valueText has had its copy.
    out.set_value(std::move(text));
}

} // namespace VelmarEngine
