/*
 * Turns a ScriptVariant into a CORBA Any, reads an Any back as text, and fills the CORBA tag
 * structure from a row. The variant's kind picks the type code of the Any, and anyToString has
 * nothing but that type code to go by, so a type inserted in toAny needs a matching extraction
 * there.
 */
#include "ScriptVariantConv.h"
#include "ClassicText.h"
#include "PushedRecords.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

CORBA::Any toAny(const ScriptVariant& v)
{
    CORBA::Any any;
    switch (v.kind) {
    case KindBool: any <<= CORBA::Any::from_boolean(v.toBool()); break;
    case KindFloat32: any <<= CORBA::Float(v.toFloat()); break;
    case KindFloat64: any <<= CORBA::Double(v.toDouble()); break;
    // Both 8-bit kinds travel as an octet: int8 -1 becomes 255.
    case KindInt8:
    case KindUInt8: any <<= CORBA::Any::from_octet(v.toUInt8()); break;
    case KindInt16: any <<= CORBA::Short(v.toInt16()); break;
    case KindUInt16: any <<= CORBA::UShort(v.toUInt16()); break;
    case KindInt32: any <<= CORBA::Long(v.toInt32()); break;
    case KindUInt32: any <<= CORBA::ULong(v.toUInt32()); break;
    case KindInt64: any <<= CORBA::LongLong(v.toInt64()); break;
    case KindUInt64: any <<= CORBA::ULongLong(v.toUInt64()); break;
    case KindString: any <<= v.toStdString().c_str(); break;
    // An Any left without a value has the null type code and reads back as empty text.
    default: break;
    }
    return any;
}

std::string anyToString(const CORBA::Any& any)
{
    CORBA::Boolean b;
    if (any >>= CORBA::Any::to_boolean(b))
        return b ? "true" : "false";
    CORBA::Float f;
    // Nine digits for float and 17 for double are enough to read back the same value.
    if (any >>= f)
        return classicText(f, 9);
    CORBA::Double d;
    if (any >>= d)
        return classicText(d, 17);
    CORBA::Octet o;
    // An octet reads as one character, not as a number: 65 gives A.
    if (any >>= CORBA::Any::to_octet(o))
        return std::string(1, char(o));
    CORBA::Short s;
    if (any >>= s)
        return std::to_string(s);
    CORBA::UShort us;
    if (any >>= us)
        return std::to_string(us);
    CORBA::Long l;
    if (any >>= l)
        return std::to_string(l);
    CORBA::ULong ul;
    if (any >>= ul)
        return std::to_string(ul);
    CORBA::LongLong ll;
    if (any >>= ll)
        return std::to_string(ll);
    CORBA::ULongLong ull;
    if (any >>= ull)
        return std::to_string(ull);
    const char* text = nullptr;
    if ((any >>= text) && text)
        return text;
    return std::string();
}

void toCorbaTag(const Velmar::TTag& row, VELMAR_ORB::Tags& tag)
{
    tag.TimeStamp = row.TimeStamp.usec;
    tag.NA = row.TimeStamp.invalid;
    tag.Unique = CORBA::ULong(row.Unique);
    tag.Quality = row.Quality;
    tag.InputType = CORBA::Octet(row.InputType);
    // Tells int8 from uint8, which the Any alone cannot.
    tag.Type = row.Value.kind;
    tag.Value = toAny(row.Value);
}
