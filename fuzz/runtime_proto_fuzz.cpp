// Messages of the runtime server packages as they arrive from the wire. The first byte picks
// the message type; whatever parses must serialise stably and parse back to the same bytes.
#include "LIBS/idl/Generated/Velmar.pb.h"
#include "LIBS/idl/Generated/messages.pb.h"
#include "LIBS/idl/Generated/protocol_mgmt.pb.h"
#include "LIBS/idl/Generated/velmar_base.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<const google::protobuf::Message *> allPrototypes()
{
    // One message of each file, so that every file is linked and its descriptor registered.
    const google::protobuf::FileDescriptor *files[] = {
        velmar::scadaserver::proto::TagValue::descriptor()->file(),
        velmar::proto::IfaceRef::descriptor()->file(),
        velmar::protocol::proto::ProtocolList::descriptor()->file(),
        velmar::messages::proto::MessageEvent::descriptor()->file(),
    };
    std::vector<const google::protobuf::Message *> prototypes;
    for (const auto *file : files) {
        for (int i = 0; i < file->message_type_count(); ++i)
            prototypes.push_back(
                google::protobuf::MessageFactory::generated_factory()->GetPrototype(file->message_type(i)));
    }
    return prototypes;
}

void quiet(google::protobuf::LogLevel, const char *, int, const std::string &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<const google::protobuf::Message *> prototypes = [] {
        google::protobuf::SetLogHandler(&quiet);  // invalid UTF-8 is logged, and expected here
        return allPrototypes();
    }();
    if (size == 0)
        return 0;
    const google::protobuf::Message *prototype = prototypes[data[0] % prototypes.size()];
    std::unique_ptr<google::protobuf::Message> message(prototype->New());
    if (!message->ParseFromArray(data + 1, static_cast<int>(size - 1)))
        return 0;
    std::string first;
    if (!message->SerializeToString(&first) || first.size() != message->ByteSizeLong())
        abort();
    std::unique_ptr<google::protobuf::Message> again(prototype->New());
    // Invalid UTF-8 may sit in undeclared fields only: a declared string field would have failed above.
    if (!again->ParseFromString(first))
        abort();
    if (again->SerializeAsString() != first)
        abort();
    return 0;
}
