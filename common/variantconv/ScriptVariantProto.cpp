/*
 * Converts a ScriptVariant to the protobuf scalar and tag messages and back, and writes its
 * exchange text. A tag carries its value twice, as a typed scalar and as text; a reader here takes
 * the typed one if present and the text otherwise. Numbers and booleans are formatted by wireChars
 * into the caller's buffer, while wireText allocates and also covers what wireChars turns down.
 * The two kind switches have to stay inverse for the kinds that have a type.
 */
#include "ScriptVariantConv.h"
#include "ClassicText.h"
#include "PushedRecords.h"

#include "LIBS/idl/Generated/Velmar.pb.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace proto = velmar::scadaserver::proto;

int kindToTagValueType(unsigned kind)
{
    switch (kind) {
    case KindBool: return proto::TYPE_BOOL;
    case KindFloat32: return proto::TYPE_FLOAT32;
    case KindFloat64: return proto::TYPE_FLOAT64;
    case KindInt8: return proto::TYPE_INT8;
    case KindUInt8: return proto::TYPE_UINT8;
    case KindInt16: return proto::TYPE_INT16;
    case KindUInt16: return proto::TYPE_UINT16;
    case KindInt32: return proto::TYPE_INT32;
    case KindUInt32: return proto::TYPE_UINT32;
    case KindInt64: return proto::TYPE_INT64;
    case KindUInt64: return proto::TYPE_UINT64;
    case KindString: return proto::TYPE_STRING;
    default: return proto::TYPE_UNKNOWN;
    }
}

std::uint8_t tagValueTypeToKind(int type)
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

void toScalarValue(const ScriptVariant& v, proto::ScalarValue& out)
{
    out.set_type(proto::TagValueType(kindToTagValueType(v.kind)));
    // Emptied first, so that a kind without a scalar form leaves nothing of an earlier value in
    // the message.
    out.clear_value();
    switch (v.kind) {
    case KindBool: out.set_i(v.toBool() ? 1 : 0); break;
    case KindFloat32:
    // Widening a float to double is exact, so a float32 comes back unchanged.
    case KindFloat64: out.set_f(v.toDouble()); break;
    case KindInt8:
    case KindUInt8:
    case KindInt16:
    case KindUInt16:
    case KindInt32:
    case KindUInt32:
    case KindInt64: out.set_i(v.toInt64()); break;
    // Values above the int64 range wrap to negative ones, the largest uint64 to -1;
    // fromScalarValue casts them back.
    case KindUInt64: out.set_i(std::int64_t(v.toUInt64())); break;
    case KindString:
    // KindStringChar has no type of its own: it goes out as TYPE_UNKNOWN with the text set and
    // comes back as KindString.
    case KindStringChar: out.set_s(v.toString(ScriptVariant::MaxDepth)); break;
    default: break;
    }
}

ScriptVariant fromScalarValue(const proto::ScalarValue& in)
{
    ScriptVariant v;
    const std::uint8_t k = tagValueTypeToKind(in.type());
    // The member that is set decides between float, integer and text. The type just picks the kind
    // within that choice, and one that does not fit falls back to float64 or int64.
    switch (in.value_case()) {
    case proto::ScalarValue::kF:
        v.setDouble(in.f(), (k == KindFloat32 || k == KindFloat64) ? k : std::uint8_t(KindFloat64));
        break;
    case proto::ScalarValue::kI:
        // The range test below relies on the kinds from KindInt8 to KindInt64 being numbered
        // without foreign kinds between them. A value too wide for its type is narrowed: 300 as
        // uint8 becomes 44.
        if (k == KindBool)
            v.setBool(in.i() != 0, KindBool);
        else if (k >= KindInt8 && k <= KindInt64)
            v.setInt64(in.i(), k);
        else if (k == KindUInt64)
            v.setUInt64(std::uint64_t(in.i()), KindUInt64);
        else
            v.setInt64(in.i(), KindInt64);
        break;
    case proto::ScalarValue::kS: v.setText(in.s(), KindString); break;
    default: break;
    }
    return v;
}

static_assert(wireCharsCapacity >= classicCharsCapacity, "room for the float texts");

namespace {

// Neither this nor the helpers below write a terminating NUL; callers go by the returned length.
// The longest 64-bit integer text has 20 characters.
template <class T>
int integerChars(T v, char* out)
{
    return int(std::to_chars(out, out + wireCharsCapacity, v).ptr - out);
}

// Digits as "%.*g" in the "C" locale; -1 for infinities and NaN, whose
// spelling is the stream's.
template <class T>
int floatChars(T v, int precision, char* out)
{
    return std::isfinite(v) ? classicChars(v, precision, out) : -1;
}

int copyChars(const char* text, char* out)
{
    const int n = int(std::strlen(text));
    std::memcpy(out, text, size_t(n));
    return n;
}

} // namespace

int wireChars(const ScriptVariant& v, char* out)
{
    switch (v.kind) {
    case KindBool: return copyChars(v.toBool() ? "true" : "false", out);
    case KindFloat32: return floatChars(v.toFloat(), 9, out);
    case KindFloat64: return floatChars(v.toDouble(), 17, out);
    case KindInt8: return integerChars(int(v.toInt8()), out);
    case KindInt16: return integerChars(v.toInt16(), out);
    case KindInt32: return integerChars(v.toInt32(), out);
    case KindUInt8: return integerChars(unsigned(v.toUInt8()), out);
    case KindUInt16: return integerChars(v.toUInt16(), out);
    case KindUInt32: return integerChars(v.toUInt32(), out);
    case KindInt64: return integerChars(v.toInt64(), out);
    case KindUInt64: return integerChars(v.toUInt64(), out);
    case KindString: return -1;
    // Kinds without a text, KindStringChar among them, give length 0. That is a valid empty text,
    // unlike the -1 that sends wireText to its fallbacks.
    default: return 0;
    }
}

std::string wireText(const ScriptVariant& v)
{
    char chars[wireCharsCapacity];
    const int n = wireChars(v, chars);
    if (n >= 0)
        return std::string(chars, size_t(n));
    // wireChars gave -1, so a float that gets here is an infinity or NaN, which classicText spells
    // through the stream.
    if (v.kind == KindFloat32)
        return classicText(v.toFloat(), 9);
    if (v.kind == KindFloat64)
        return classicText(v.toDouble(), 17);
    return v.toStdString();
}

void toProtoTagValue(const Velmar::TTag& row, proto::TagValue& out)
{
    out.set_unique(Velmar::uniqueToInt(row.Unique));
    out.set_type(proto::TagValueType(kindToTagValueType(row.Value.kind)));
    // mutable_typed makes the field present even when the value has no scalar form, so
    // protoTagValueText answers with empty text for it.
    toScalarValue(row.Value, *out.mutable_typed());
    out.set_value(wireText(row.Value));
    out.set_quality(row.Quality);
    out.set_timestamp_us(row.TimeStamp.usec);
    out.set_time_invalid(row.TimeStamp.invalid);
}

int protoTagValueChars(const proto::TagValue& in, char* out)
{
    // Strings are turned down before a variant is built from them. An infinity or NaN passes here
    // and gets its -1 from wireChars.
    if (!in.has_typed() || in.typed().value_case() == proto::ScalarValue::kS)
        return -1;
    return wireChars(fromScalarValue(in.typed()), out);
}

std::string protoTagValueText(const proto::TagValue& in)
{
    if (in.has_typed())
        return wireText(fromScalarValue(in.typed()));
    return in.value();
}
