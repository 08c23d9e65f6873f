#include "ScriptVariantConv.h"
#include "ClassicText.h"
#include "PushedRecords.h"

#include "LIBS/idl/Generated/Velmar.pb.h"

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
    out.clear_value();
    switch (v.kind) {
    case KindBool: out.set_i(v.toBool() ? 1 : 0); break;
    case KindFloat32:
    case KindFloat64: out.set_f(v.toDouble()); break;
    case KindInt8:
    case KindUInt8:
    case KindInt16:
    case KindUInt16:
    case KindInt32:
    case KindUInt32:
    case KindInt64: out.set_i(v.toInt64()); break;
    case KindUInt64: out.set_i(std::int64_t(v.toUInt64())); break;
    case KindString:
    case KindStringChar: out.set_s(v.toString(ScriptVariant::MaxDepth)); break;
    default: break;
    }
}

ScriptVariant fromScalarValue(const proto::ScalarValue& in)
{
    ScriptVariant v;
    const std::uint8_t k = tagValueTypeToKind(in.type());
    switch (in.value_case()) {
    case proto::ScalarValue::kF:
        v.setDouble(in.f(), (k == KindFloat32 || k == KindFloat64) ? k : std::uint8_t(KindFloat64));
        break;
    case proto::ScalarValue::kI:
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

std::string wireText(const ScriptVariant& v)
{
    switch (v.kind) {
    case KindBool: return v.toBool() ? "true" : "false";
    case KindFloat32: return classicText(v.toFloat(), 9);
    case KindFloat64: return classicText(v.toDouble(), 17);
    case KindInt8: return std::to_string(int(v.toInt8()));
    case KindInt16: return std::to_string(v.toInt16());
    case KindInt32: return std::to_string(v.toInt32());
    case KindUInt8: return std::to_string(unsigned(v.toUInt8()));
    case KindUInt16: return std::to_string(v.toUInt16());
    case KindUInt32: return std::to_string(v.toUInt32());
    case KindInt64: return std::to_string(v.toInt64());
    case KindUInt64: return std::to_string(v.toUInt64());
    case KindString: return v.toStdString();
    default: return std::string();
    }
}

void toProtoTagValue(const Velmar::TTag& row, proto::TagValue& out)
{
    out.set_unique(Velmar::uniqueToInt(row.Unique));
    out.set_type(proto::TagValueType(kindToTagValueType(row.Value.kind)));
    toScalarValue(row.Value, *out.mutable_typed());
    out.set_value(wireText(row.Value));
    out.set_quality(row.Quality);
    out.set_timestamp_us(row.TimeStamp.usec);
    out.set_time_invalid(row.TimeStamp.invalid);
}

std::string protoTagValueText(const proto::TagValue& in)
{
    if (in.has_typed())
        return wireText(fromScalarValue(in.typed()));
    return in.value();
}
