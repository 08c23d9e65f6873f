/*
 * Converts the basic value in a CORBA Any into a ScriptVariant of the kind the caller names. The
 * extraction for that kind sets the variant only when it succeeds, so a mismatch or an unknown
 * kind leaves it as it came in. A CORBA or omniORB fatal exception is caught and the variant
 * replaced by a default one, so neither passes on to the caller.
 */
#include "AnyToVariant.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

namespace Velmar {

namespace {

void extract(std::uint8_t kind, const CORBA::Any& any, ScriptVariant& v)
{
    switch (kind) {
    case KindBool: {
        CORBA::Boolean b = 0;
        // Boolean and octet may be the same C++ type in the CORBA mapping, so each needs its
        // wrapper to tell the extraction which one is meant.
        if (any >>= CORBA::Any::to_boolean(b))
            v.setBool(b != 0, KindBool);
        break;
    }
    case KindFloat32: {
        CORBA::Float f = 0;
        if (any >>= f)
            v.setFloat(f, KindFloat32);
        break;
    }
    case KindFloat64: {
        CORBA::Double d = 0;
        if (any >>= d)
            v.setDouble(d, KindFloat64);
        break;
    }
    case KindInt8:
    case KindUInt8: {
        CORBA::Octet o = 0;
        if (any >>= CORBA::Any::to_octet(o)) {
            // Both 8-bit kinds travel as an octet, and the kind decides the sign: 255 becomes -1
            // for KindInt8 and stays 255 for KindUInt8.
            if (kind == KindInt8)
                v.setInt8(static_cast<signed char>(o), KindInt8);
            else
                v.setUInt8(o, KindUInt8);
        }
        break;
    }
    case KindInt16: {
        CORBA::Short s = 0;
        if (any >>= s)
            v.setInt16(s, KindInt16);
        break;
    }
    case KindUInt16: {
        CORBA::UShort s = 0;
        if (any >>= s)
            v.setUInt16(s, KindUInt16);
        break;
    }
    case KindInt32: {
        CORBA::Long l = 0;
        if (any >>= l)
            v.setInt32(l, KindInt32);
        break;
    }
    case KindUInt32: {
        CORBA::ULong l = 0;
        if (any >>= l)
            v.setUInt32(l, KindUInt32);
        break;
    }
    case KindInt64: {
        CORBA::LongLong l = 0;
        if (any >>= l)
            v.setInt64(l, KindInt64);
        break;
    }
    case KindUInt64: {
        CORBA::ULongLong l = 0;
        if (any >>= l)
            v.setUInt64(l, KindUInt64);
        break;
    }
    case KindString: {
        // The text belongs to the Any; it is read only when the extraction
        // delivered one.
        const char* text = nullptr;
        if ((any >>= text) && text)
            v.setText(text, KindString);
        break;
    }
    default:
        break;
    }
}

} // namespace

void anyToVariant(std::uint8_t kind, const CORBA::Any& any, ScriptVariant& out)
{
    try {
        extract(kind, any, out);
        return;
    } catch (const CORBA::Exception&) {
    } catch (const omniORB::fatalException&) {
    }
    out = ScriptVariant();
}

} // namespace Velmar
