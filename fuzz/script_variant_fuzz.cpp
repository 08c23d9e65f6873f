// Outside input that reaches ScriptVariant: protobuf tag values from a
// runtime server, text typed into a value of any kind, and CORBA Any values
// of any content (raw CDR is the corba_cdr_fuzz target's job).
// The first byte picks the path. Nothing may crash, hang or trip a sanitizer.

#include "ScriptVariantConv.h"

#include "LIBS/idl/Generated/Velmar.pb.h"
#include "LIBS/idl/Generated/VelmarServer.hh"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

CORBA::ORB_ptr initOrb()
{
    // Bad UTF-8 in a parsed message is expected here, not worth a log line.
    google::protobuf::SetLogHandler(nullptr);
    setenv("OMNIORB_CONFIG", "/dev/null", 1);
    static char name[] = "script_variant_fuzz";
    char* argv[] = {name, nullptr};
    int argc = 1;
    return CORBA::ORB_init(argc, argv);
}

void readEveryWay(const ScriptVariant& v)
{
    std::uint64_t sink = v.toBool() + std::uint64_t(v.toInt8()) + v.toUInt8() + std::uint64_t(v.toInt16()) +
            v.toUInt16() + std::uint64_t(v.toInt32()) + v.toUInt32() + std::uint64_t(v.toInt64()) +
            v.toUInt64();
    sink += std::uint64_t(v.toFloat() == 0) + std::uint64_t(v.toDouble() == 0);
    sink += v.toStdString().size() + v.toDisplayString(true, false).size() + wireText(v).size();
    sink += anyToString(toAny(v)).size();
    // Keep the reads from being optimised away.
    asm volatile("" : : "r"(sink));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CORBA::ORB_ptr orb = initOrb();
    (void)orb;
    if (size < 1)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

    switch (data[0] % 3) {
    case 0: {
        velmar::scadaserver::proto::TagValue tag;
        if (!tag.ParseFromString(rest))
            return 0;
        (void)protoTagValueText(tag);
        if (tag.has_typed())
            readEveryWay(fromScalarValue(tag.typed()));
        break;
    }
    case 1: {
        std::string buffer = "?";
        for (int kind = 0; kind <= 17; ++kind) {
            if (kind == KindPtr)
                continue;
            ScriptVariant v{std::uint8_t(kind)};
            if (kind == KindStringChar)
                v.value.ch = &buffer[0];
            v.setText(rest, KindKeep);
            readEveryWay(v);
        }
        readEveryWay(ScriptVariant(rest));
        break;
    }
    default: {
        // Any values of every basic type and a few others, built from the
        // bytes, shown directly and after a round trip through CDR.
        std::uint64_t n = 0;
        std::memcpy(&n, rest.data(), std::min(rest.size(), sizeof n));
        double d = 0;
        std::memcpy(&d, &n, sizeof d);
        CORBA::Any any;
        switch ((data[0] / 3) % 14) {
        case 0: any <<= CORBA::Any::from_boolean(n & 1); break;
        case 1: any <<= CORBA::Float(d); break;
        case 2: any <<= CORBA::Double(d); break;
        case 3: any <<= CORBA::Any::from_octet(CORBA::Octet(n)); break;
        case 4: any <<= CORBA::Short(n); break;
        case 5: any <<= CORBA::UShort(n); break;
        case 6: any <<= CORBA::Long(n); break;
        case 7: any <<= CORBA::ULong(n); break;
        case 8: any <<= CORBA::LongLong(n); break;
        case 9: any <<= CORBA::ULongLong(n); break;
        case 10: any <<= std::string(rest.c_str()).c_str(); break;
        case 11: any <<= CORBA::Any::from_char(CORBA::Char(n)); break;
        case 12: {
            VELMAR_ORB::Tags tag{};
            tag.Value <<= CORBA::Long(n);
            any <<= tag;
            break;
        }
        default: break;
        }
        (void)anyToString(any);
        cdrMemoryStream out;
        any >>= out;
        cdrMemoryStream in(out.bufPtr(), out.bufSize());
        CORBA::Any back;
        back <<= in;
        (void)anyToString(back);
        break;
    }
    }
    return 0;
}
