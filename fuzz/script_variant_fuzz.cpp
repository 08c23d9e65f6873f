// Outside input that reaches ScriptVariant: protobuf tag values from a
// runtime server, text typed into a value of any kind, and CORBA Any values.
// The first byte picks the path. Nothing may crash, hang or trip a sanitizer.

#include "ScriptVariantConv.h"

#include "LIBS/idl/Generated/Velmar.pb.h"
#include "LIBS/idl/Generated/VelmarServer.hh"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

CORBA::ORB_ptr initOrb()
{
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
        std::vector<std::uint64_t> words(rest.size() / 8 + 1);
        std::memcpy(words.data(), rest.data(), rest.size());
        cdrMemoryStream stream(words.data(), rest.size());
        try {
            CORBA::Any any;
            any <<= stream;
            (void)anyToString(any);
        } catch (const CORBA::SystemException&) {
            // malformed input
        }
        break;
    }
    }
    return 0;
}
