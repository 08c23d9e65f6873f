// Tag updates of the runtime server's stream as the connector engine takes them: arbitrary
// bytes parsed as a TagsUpdate, every tag converted into a record, and the record's value
// written back as text, which must read back to the same value for the integer kinds.
#include "TagValueConversion.h"

#include "LIBS/idl/Generated/Velmar.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(google::protobuf::LogLevel, const char *, int, const std::string &) {}

bool isInteger(unsigned kind)
{
    return kind >= KindInt8 && kind <= KindUInt64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = (google::protobuf::SetLogHandler(quiet), true);
    (void)silenced;
    velmar::scadaserver::proto::TagsUpdate update;
    if (!update.ParseFromArray(data, int(size)))
        return 0;
    for (const velmar::scadaserver::proto::TagValue &in : update.tags()) {
        const Velmar::TTag tag = VelmarEngine::fromTagValue(in);
        if (tag.Value.kind != KindUndefined && tag.Value.kind != unsigned(tag.InputType))
            std::abort();
        if (tag.Quality != (std::uint32_t(in.quality()) & 0xFFFFu))
            std::abort();
        if (tag.TimeStamp.invalid != (in.timestamp_us() <= 0 || in.time_invalid()))
            std::abort();
        velmar::scadaserver::proto::TagValue out;
        std::string text;
        VelmarEngine::toTagValue(tag, out, &text);
        if (tag.Value.kind == KindUndefined ? !text.empty() || out.type() != 0 : false)
            std::abort();
        if (isInteger(tag.Value.kind)) {
            const ScriptVariant back = VelmarEngine::variantFromText(tag.Value.kind, text);
            if (back.kind != tag.Value.kind || VelmarEngine::variantToText(back) != text)
                std::abort();
        }
    }
    return 0;
}
