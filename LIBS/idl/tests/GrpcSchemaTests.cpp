// The runtime server packages as compiled in: files, messages, fields, enums and method paths.
#include "LIBS/idl/Generated/Velmar.pb.h"
#include "LIBS/idl/Generated/messages.pb.h"
#include "LIBS/idl/Generated/protocol_mgmt.pb.h"
#include "LIBS/idl/Generated/velmar_base.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::ServiceDescriptor;

// The generated pool holds the descriptors that the linked generated code registers, so the tests
// examine the schema built into this binary and open no .proto file at run time. Its Find calls
// return null for a name that is not registered.
const DescriptorPool *pool()
{
    return DescriptorPool::generated_pool();
}

// One .proto file and what it declares at top level, by names without the package. The lists are
// compared as whole vectors, so a missing, added, renamed or moved entry fails. Swapping
// HelloRequest and HelloReply in Velmar.proto, for example, breaks the match although both still
// exist.
struct FileCase
{
    const char *file;
    const char *package;
    // Names as the import statements give them, in the same order; {} means that the file must
    // import nothing.
    std::vector<std::string> dependencies;
    std::vector<std::string> messages;
    std::vector<std::string> enums;
    std::vector<std::string> services;
};

// Row order matters beyond this table: the method path test walks these files in turn and matches
// their services with kMethods by position, so moving a file with services means moving its
// methods too. A new top-level message needs its name here and, if it has fields, rows in kFields.
// Enums nested in a message, such as RedundancyCommandRequest.Command, stay out of the enum lists,
// because only file-level enums are collected.
const FileCase kFiles[] = {
    {"Velmar.proto", "velmar.scadaserver.proto", {},
     {"DiagnosticsRequest", "DiagnosticsReply", "SetVelmarStateRequest", "StatusRequest", "StatusReply",
      "HelloRequest", "HelloReply", "ScalarValue", "TagValue", "GetTagsRequest", "GetTagsResponse",
      "SetTagsRequest", "SetTagsResponse", "SubscribeTagsRequest", "TagsUpdate", "RedundanceStatusRequest",
      "RedundanceStatusReply", "RedundancyCommandRequest", "RedundancyCommandReply", "GetVersionRequest",
      "GetVersionResponse"},
     {"ScadaStatus", "TagValueType", "TagQuality"},
     {"VelmarManagerService", "TagSyncService"}},
    {"velmar_base.proto", "velmar.proto", {},
     {"Empty", "BoolValue", "Int32Value", "StringValue", "IntIndex", "IfaceRef", "DeviceRef",
      "InterfaceStatus", "DeviceStatus", "TaskStateReply", "RawResponse"},
     {"TaskState", "RawState"},
     {}},
    {"protocol_mgmt.proto", "velmar.protocol.proto", {"velmar_base.proto"},
     {"IfaceIndexReq", "DeviceIndexReq", "IfaceStateReq", "DeviceStateReq", "SpecCmdReq", "RawCmdReq",
      "SetTaskReq", "AddValueReq", "AddEmptyReq", "GetResultReq", "ProtocolList"},
     {},
     {"ProtocolService", "InterfaceService", "DeviceService"}},
    {"messages.proto", "velmar.messages.proto", {"Velmar.proto"},
     {"SubscribeRequest", "ContextValue", "MessageItem", "MessageEvent", "SendMessagesRequest",
      "SendMessagesResponse"},
     {"EventKind", "MessageState"},
     {"MessageService"}},
};

// Rebuilds each list from the descriptors, which keep declaration order, and compares it with the
// table. A file that is not found ends the whole test, so later rows go unchecked in that run,
// whereas a failed comparison lets the loop go on.
TEST(GrpcSchema, FilesDeclareTheirPackagesInOrder)
{
    for (const FileCase &c : kFiles) {
        SCOPED_TRACE(c.file);
        const FileDescriptor *file = pool()->FindFileByName(c.file);
        ASSERT_NE(file, nullptr);
        // The field test builds on proto3: its expectations for packing and presence follow from
        // the rules of that syntax.
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        // The package is part of every full type name and of the gRPC method path. A changed
        // package would leave clients calling paths the server no longer has, even with all
        // messages unchanged.
        EXPECT_EQ(file->package(), c.package);
        std::vector<std::string> deps;
        for (int i = 0; i < file->dependency_count(); ++i)
            deps.push_back(file->dependency(i)->name());
        EXPECT_EQ(deps, c.dependencies);
        std::vector<std::string> messages, enums, services;
        for (int i = 0; i < file->message_type_count(); ++i)
            messages.push_back(file->message_type(i)->name());
        for (int i = 0; i < file->enum_type_count(); ++i)
            enums.push_back(file->enum_type(i)->name());
        for (int i = 0; i < file->service_count(); ++i)
            services.push_back(file->service(i)->name());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(enums, c.enums);
        EXPECT_EQ(services, c.services);
        for (int i = 0; i < file->message_type_count(); ++i) {
            // Without nested types, a walk over the file level reaches every message, and the
            // field count check depends on that. This also keeps out map fields, since protobuf
            // creates a nested entry type for each of them.
            EXPECT_EQ(file->message_type(i)->nested_type_count(), 0) << file->message_type(i)->name();
            // Reserved ranges block field numbers from use; a .proto file that starts to reserve
            // numbers has to change this expectation as well.
            EXPECT_EQ(file->message_type(i)->reserved_range_count(), 0) << file->message_type(i)->name();
        }
    }
}

// Only Velmar.proto is expected to carry file options. They steer the Java and C# generators and
// leave the binary encoding alone, so a change here shows up in the namespaces of generated code
// for those languages.
TEST(GrpcSchema, FileOptionsOfTheServerPackage)
{
    const FileDescriptor *file = pool()->FindFileByName("Velmar.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->options().java_multiple_files());
    EXPECT_EQ(file->options().csharp_namespace(), "Velmar.ScadaServer.Proto");
    EXPECT_EQ(file->options().java_package(), "velmar.scadaserver.proto");
    for (const char *name : {"velmar_base.proto", "protocol_mgmt.proto", "messages.proto"}) {
        // The descriptor's options() returns a default object when nothing was set, which hides
        // the difference between absent and default. Copying into a FileDescriptorProto keeps that
        // difference, so has_options() proves that the file sets no option at all.
        google::protobuf::FileDescriptorProto proto;
        pool()->FindFileByName(name)->CopyTo(&proto);
        EXPECT_FALSE(proto.has_options()) << name;
    }
}

// Takes one message from each of the four packages. A wrong C++ namespace already stops the build,
// and the full name then shows that the class is tied to the descriptor of the expected package.
TEST(GrpcSchema, GeneratedClassesLiveInThePackageNamespaces)
{
    EXPECT_EQ(velmar::scadaserver::proto::TagValue::descriptor()->full_name(), "velmar.scadaserver.proto.TagValue");
    EXPECT_EQ(velmar::proto::IfaceRef::descriptor()->full_name(), "velmar.proto.IfaceRef");
    EXPECT_EQ(velmar::protocol::proto::ProtocolList::descriptor()->full_name(),
              "velmar.protocol.proto.ProtocolList");
    EXPECT_EQ(velmar::messages::proto::MessageEvent::descriptor()->full_name(),
              "velmar.messages.proto.MessageEvent");
    // Checked at compile time. The base class sits in protobuf's internal namespace, so a change
    // of the library can break this line while the schema is still the same.
    static_assert(std::is_base_of<google::protobuf::internal::ZeroFieldsBase, velmar::proto::Empty>::value,
                  "a message without fields uses the field-less base");
    // The values of a nested enum are also constants of the message class, so YIELD is reached
    // without naming Command. The number must agree with the row for that enum in kEnums.
    EXPECT_EQ(velmar::scadaserver::proto::RedundancyCommandRequest::YIELD, 3);
}

// What one field must look like. The binary encoding carries a field's number and wire type but
// not its name, so a changed number makes a peer with the older schema lose the value or take it
// for another field. The name matters to generated accessors and to JSON.
struct FieldCase
{
    const char *message;  // full name
    const char *field;
    int number;
    FieldDescriptor::Type type;
    // Compared only for message and enum fields; for a scalar type the column is not looked at.
    const char *typeRef;  // full name of a message or enum type, else ""
    bool repeated;
    const char *oneof;    // "" outside a oneof
};

// Short names for the type column of kFields. They keep the enum type of the descriptor API, so a
// row can be compared directly with field->type().
constexpr auto I32 = FieldDescriptor::TYPE_INT32;
constexpr auto I64 = FieldDescriptor::TYPE_INT64;
constexpr auto U32 = FieldDescriptor::TYPE_UINT32;
constexpr auto U64 = FieldDescriptor::TYPE_UINT64;
constexpr auto BOOL = FieldDescriptor::TYPE_BOOL;
constexpr auto STR = FieldDescriptor::TYPE_STRING;
constexpr auto BYTES = FieldDescriptor::TYPE_BYTES;
constexpr auto DBL = FieldDescriptor::TYPE_DOUBLE;
constexpr auto ENUM = FieldDescriptor::TYPE_ENUM;
constexpr auto MSG = FieldDescriptor::TYPE_MESSAGE;

// Package prefixes that join with the literal after them, so S "TagValue" becomes
// "velmar.scadaserver.proto.TagValue". They are defined after the includes, because one-letter
// macros would also replace such names in the headers, and they are undefined once the last table
// is done.
#define S "velmar.scadaserver.proto."
#define B "velmar.proto."
#define P "velmar.protocol.proto."
#define M "velmar.messages.proto."

// The table has to be complete, because the rows of each message are counted and compared with its
// real number of fields: a field added to a .proto file needs a row here. Messages without fields,
// such as StatusRequest and Empty, have none. Rows may stand in any order, since each is looked up
// by name, but a row given twice is counted twice.
const FieldCase kFields[] = {
    {S "DiagnosticsReply", "total_memory_bytes", 1, U64, "", false, ""},
    {S "DiagnosticsReply", "used_memory_bytes", 2, U64, "", false, ""},
    {S "SetVelmarStateRequest", "status", 1, ENUM, S "ScadaStatus", false, ""},
    {S "StatusReply", "status", 1, ENUM, S "ScadaStatus", false, ""},
    {S "HelloRequest", "name", 1, STR, "", false, ""},
    {S "HelloReply", "message", 1, STR, "", false, ""},
    {S "ScalarValue", "type", 1, ENUM, S "TagValueType", false, ""},
    {S "ScalarValue", "f", 2, DBL, "", false, "value"},
    {S "ScalarValue", "i", 3, I64, "", false, "value"},
    {S "ScalarValue", "s", 4, STR, "", false, "value"},
    {S "TagValue", "unique", 1, I32, "", false, ""},
    {S "TagValue", "type", 2, ENUM, S "TagValueType", false, ""},
    {S "TagValue", "value", 3, STR, "", false, ""},
    {S "TagValue", "quality", 4, I32, "", false, ""},
    {S "TagValue", "timestamp_us", 5, I64, "", false, ""},
    {S "TagValue", "address", 6, I32, "", false, ""},
    {S "TagValue", "name", 7, STR, "", false, ""},
    {S "TagValue", "time_invalid", 8, BOOL, "", false, ""},
    {S "TagValue", "typed", 9, MSG, S "ScalarValue", false, ""},
    {S "GetTagsRequest", "unique_ids", 1, I32, "", true, ""},
    {S "GetTagsRequest", "include_metadata", 2, BOOL, "", false, ""},
    {S "GetTagsResponse", "tags", 1, MSG, S "TagValue", true, ""},
    {S "GetTagsResponse", "success", 2, BOOL, "", false, ""},
    {S "GetTagsResponse", "error_message", 3, STR, "", false, ""},
    {S "SetTagsRequest", "tags", 1, MSG, S "TagValue", true, ""},
    {S "SetTagsResponse", "success", 1, BOOL, "", false, ""},
    {S "SetTagsResponse", "error_message", 2, STR, "", false, ""},
    {S "SetTagsResponse", "failed_unique_ids", 3, I32, "", true, ""},
    {S "SubscribeTagsRequest", "unique_ids", 1, I32, "", true, ""},
    {S "SubscribeTagsRequest", "send_initial_values", 2, BOOL, "", false, ""},
    {S "SubscribeTagsRequest", "update_interval_ms", 3, I32, "", false, ""},
    {S "TagsUpdate", "tags", 1, MSG, S "TagValue", true, ""},
    {S "TagsUpdate", "server_timestamp_us", 2, I64, "", false, ""},
    {S "RedundanceStatusReply", "is_master", 1, BOOL, "", false, ""},
    {S "RedundanceStatusReply", "local_status", 2, U32, "", false, ""},
    {S "RedundanceStatusReply", "neighbor_status", 3, U32, "", false, ""},
    {S "RedundancyCommandRequest", "command", 1, ENUM, S "RedundancyCommandRequest.Command", false, ""},
    {S "RedundancyCommandReply", "accepted", 1, BOOL, "", false, ""},
    {S "RedundancyCommandReply", "error_message", 2, STR, "", false, ""},
    {S "GetVersionResponse", "version", 1, STR, "", false, ""},
    {S "GetVersionResponse", "build_date", 2, STR, "", false, ""},

    {B "BoolValue", "value", 1, BOOL, "", false, ""},
    {B "Int32Value", "value", 1, I32, "", false, ""},
    {B "StringValue", "value", 1, STR, "", false, ""},
    {B "IntIndex", "index", 1, I32, "", false, ""},
    {B "IfaceRef", "protocol_id", 1, STR, "", false, ""},
    {B "IfaceRef", "iface_id", 2, STR, "", false, ""},
    {B "DeviceRef", "protocol_id", 1, STR, "", false, ""},
    {B "DeviceRef", "iface_id", 2, STR, "", false, ""},
    {B "DeviceRef", "device_id", 3, STR, "", false, ""},
    {B "InterfaceStatus", "iface_id", 1, STR, "", false, ""},
    {B "InterfaceStatus", "log_name", 2, STR, "", false, ""},
    {B "InterfaceStatus", "is_running", 3, BOOL, "", false, ""},
    {B "InterfaceStatus", "device_count", 4, I32, "", false, ""},
    {B "DeviceStatus", "device_id", 1, STR, "", false, ""},
    {B "DeviceStatus", "log_name", 2, STR, "", false, ""},
    {B "DeviceStatus", "is_running", 3, BOOL, "", false, ""},
    {B "TaskStateReply", "state", 1, ENUM, B "TaskState", false, ""},
    {B "RawResponse", "data", 1, BYTES, "", false, ""},
    {B "RawResponse", "state", 2, ENUM, B "RawState", false, ""},

    {P "IfaceIndexReq", "protocol_id", 1, STR, "", false, ""},
    {P "IfaceIndexReq", "index", 2, I32, "", false, ""},
    {P "DeviceIndexReq", "protocol_id", 1, STR, "", false, ""},
    {P "DeviceIndexReq", "iface_id", 2, STR, "", false, ""},
    {P "DeviceIndexReq", "index", 3, I32, "", false, ""},
    {P "IfaceStateReq", "ref", 1, MSG, B "IfaceRef", false, ""},
    {P "IfaceStateReq", "run", 2, BOOL, "", false, ""},
    {P "DeviceStateReq", "ref", 1, MSG, B "DeviceRef", false, ""},
    {P "DeviceStateReq", "run", 2, BOOL, "", false, ""},
    {P "SpecCmdReq", "ref", 1, MSG, B "IfaceRef", false, ""},
    {P "SpecCmdReq", "command", 2, I32, "", false, ""},
    {P "RawCmdReq", "ref", 1, MSG, B "IfaceRef", false, ""},
    {P "RawCmdReq", "payload", 2, BYTES, "", false, ""},
    {P "SetTaskReq", "ref", 1, MSG, B "DeviceRef", false, ""},
    {P "SetTaskReq", "task", 2, STR, "", false, ""},
    {P "AddValueReq", "ref", 1, MSG, B "DeviceRef", false, ""},
    {P "AddValueReq", "value", 2, I32, "", false, ""},
    {P "AddEmptyReq", "ref", 1, MSG, B "DeviceRef", false, ""},
    {P "AddEmptyReq", "count", 2, I32, "", false, ""},
    {P "GetResultReq", "ref", 1, MSG, B "DeviceRef", false, ""},
    {P "GetResultReq", "index", 2, I32, "", false, ""},
    {P "ProtocolList", "ids", 1, STR, "", true, ""},

    {M "SubscribeRequest", "only_archived", 1, BOOL, "", false, ""},
    {M "SubscribeRequest", "client_name", 2, STR, "", false, ""},
    {M "ContextValue", "name", 1, STR, "", false, ""},
    {M "ContextValue", "value", 2, MSG, S "ScalarValue", false, ""},
    {M "MessageItem", "uid", 1, I32, "", false, ""},
    {M "MessageItem", "state", 2, ENUM, M "MessageState", false, ""},
    {M "MessageItem", "time_us", 3, I64, "", false, ""},
    {M "MessageItem", "src_time_us", 4, I64, "", false, ""},
    {M "MessageItem", "context", 5, MSG, M "ContextValue", true, ""},
    {M "MessageItem", "name", 6, STR, "", false, ""},
    {M "MessageEvent", "seq", 1, U64, "", false, ""},
    {M "MessageEvent", "kind", 2, ENUM, M "EventKind", false, ""},
    {M "MessageEvent", "skipped", 3, U32, "", false, ""},
    {M "MessageEvent", "message", 4, MSG, M "MessageItem", false, ""},
    {M "SendMessagesRequest", "messages", 1, MSG, M "MessageItem", true, ""},
    {M "SendMessagesRequest", "client_name", 2, STR, "", false, ""},
    {M "SendMessagesResponse", "accepted", 1, U32, "", false, ""},
    {M "SendMessagesResponse", "rejected", 2, U32, "", false, ""},
};

// Works in two passes. The first looks up each row and checks that field while counting rows per
// message; the second compares those counts with the descriptors. The first pass finds wrong or
// missing fields, the second finds fields that the table does not know. A message or field that is
// not found ends the test before the second pass.
TEST(GrpcSchema, EveryFieldHasItsNumberTypeAndPresence)
{
    std::map<std::string, int> perMessage;
    for (const FieldCase &c : kFields) {
        SCOPED_TRACE(std::string(c.message) + "." + c.field);
        const Descriptor *message = pool()->FindMessageTypeByName(c.message);
        ASSERT_NE(message, nullptr);
        // Counted under the full name, the same key that the second pass uses. TagValue reaches 9
        // this way.
        ++perMessage[c.message];
        const FieldDescriptor *field = message->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->number(), c.number);
        EXPECT_EQ(field->type(), c.type) << field->type_name();
        EXPECT_EQ(field->is_repeated(), c.repeated);
        // A field marked optional would tell unset from zero and so gain presence, which the check
        // at the end of the loop does not expect for plain scalars.
        EXPECT_FALSE(field->has_optional_keyword());
        // No field sets the packed option itself, so the packing checked below comes from the
        // syntax default alone.
        EXPECT_FALSE(field->options().has_packed());
        // True only when the .proto file sets json_name itself; without it the JSON name is
        // derived from the field name.
        EXPECT_EQ(field->has_json_name(), false);
        // Repeated scalars go packed, the proto3 default.
        EXPECT_EQ(field->is_packed(), c.repeated && field->cpp_type() != FieldDescriptor::CPPTYPE_STRING
                                          && c.type != MSG);
        // type() only says that the field is a message or an enum, so the exact type is compared
        // by full name. This tells a ref of type IfaceRef from one of type DeviceRef.
        if (c.type == MSG) {
            EXPECT_EQ(field->message_type()->full_name(), c.typeRef);
        } else if (c.type == ENUM) {
            EXPECT_EQ(field->enum_type()->full_name(), c.typeRef);
        }
        // Null for a field outside a oneof, which becomes "" to match the table. The "real"
        // variant leaves out the synthetic oneof that protobuf creates for an optional field.
        const std::string oneof = field->real_containing_oneof() ? field->real_containing_oneof()->name() : "";
        EXPECT_EQ(oneof, c.oneof);
        // Only message fields and oneof members tell set from unset.
        EXPECT_EQ(field->has_presence(), !c.repeated && (c.type == MSG || *c.oneof));
    }
    // Starts from the files instead of the table, so a message without a single row is visited
    // too.
    for (const FileCase &f : kFiles) {
        const FileDescriptor *file = pool()->FindFileByName(f.file);
        for (int i = 0; i < file->message_type_count(); ++i) {
            const Descriptor *message = file->message_type(i);
            // The map yields 0 for a name it has not seen, which is right for a message without
            // fields. If a tenth field were added to TagValue without a row, 10 would be compared
            // with 9 and fail.
            EXPECT_EQ(message->field_count(), perMessage[message->full_name()]) << message->full_name();
        }
    }
}

// One enum with its complete list of values. The name is the full one, including the enclosing
// message for a nested enum.
struct EnumCase
{
    const char *enumName;
    std::vector<std::pair<std::string, int>> values;  // in declaration order
};

// Values stand in declaration order, which need not be numeric order: in TagQuality, QUALITY_GOOD
// with 0x00C0 comes before QUALITY_CONFIG_ERROR with 0x0004. Each list starts with 0, as proto3
// demands of the first value, and that is also what a reader gets for an unset enum field. No row
// in kFields has TagQuality as its type, since TagValue.quality is an int32, so its numbers are
// pinned down only here.
const EnumCase kEnums[] = {
    {S "ScadaStatus", {{"ScadaStop", 0}, {"ScadaStart", 1}, {"ScadaPause", 2}, {"ScadaInvalide", 3}}},
    {S "TagValueType",
     {{"TYPE_UNKNOWN", 0}, {"TYPE_BOOL", 1}, {"TYPE_INT8", 2}, {"TYPE_UINT8", 3}, {"TYPE_INT16", 4},
      {"TYPE_UINT16", 5}, {"TYPE_INT32", 6}, {"TYPE_UINT32", 7}, {"TYPE_INT64", 8}, {"TYPE_UINT64", 9},
      {"TYPE_FLOAT32", 10}, {"TYPE_FLOAT64", 11}, {"TYPE_STRING", 12}}},
    {S "TagQuality",
     {{"QUALITY_BAD", 0x0000}, {"QUALITY_UNCERTAIN", 0x0040}, {"QUALITY_GOOD", 0x00C0},
      {"QUALITY_CONFIG_ERROR", 0x0004}, {"QUALITY_NOT_CONNECTED", 0x0008}, {"QUALITY_DEVICE_FAILURE", 0x000C},
      {"QUALITY_SENSOR_FAILURE", 0x0010}, {"QUALITY_LAST_KNOWN", 0x0014}, {"QUALITY_COMM_FAILURE", 0x0018},
      {"QUALITY_OUT_OF_SERVICE", 0x001C}, {"QUALITY_WAITING_INIT", 0x0020}, {"QUALITY_LAST_USABLE", 0x0044},
      {"QUALITY_SENSOR_CAL", 0x0050}, {"QUALITY_EGU_EXCEEDED", 0x0054}, {"QUALITY_SUB_NORMAL", 0x0058},
      {"QUALITY_LOCAL_OVERRIDE", 0x00D8}, {"QUALITY_MANUAL_BAD", 0x0100}, {"QUALITY_MANUAL_GOOD", 0x01C0},
      {"QUALITY_OVERFLOW", 0x0200}, {"QUALITY_NON_TOPICAL", 0x0400}, {"QUALITY_PERSISTENT_WAIT", 0x0800},
      {"QUALITY_TELECONTROL_OK", 0x2000}, {"QUALITY_TELECONTROL_FAIL", 0x4000}}},
    {S "RedundancyCommandRequest.Command",
     {{"COMMAND_UNSPECIFIED", 0}, {"FORCE_MASTER", 1}, {"CLEAR_FORCE", 2}, {"YIELD", 3}}},
    {B "TaskState",
     {{"TASK_COMPLETE", 0}, {"TASK_ERROR", 1}, {"TASK_TIMEOUT", 2}, {"TASK_NONE", 3}, {"TASK_BUSY", 4},
      {"TASK_PARAM_ERROR", 5}, {"TASK_FREE", 6}}},
    {B "RawState", {{"RAW_OK", 0}, {"RAW_INCOMPLETE", 1}, {"RAW_BROKEN", 2}, {"RAW_INVALID", 3}}},
    {M "EventKind", {{"DELTA", 0}, {"SNAPSHOT", 1}, {"SNAPSHOT_END", 2}, {"GAP", 3}}},
    {M "MessageState",
     {{"ACTIVE", 0}, {"ACTIVE_ACKNOWLEDGE", 1}, {"INACTIVE", 2}, {"INACTIVE_ACKNOWLEDGE", 3}}},
};

// Enum fields travel as numbers, so a renumbered value would silently change its meaning for a
// peer with the older schema. Names are compared as well, because a swap of two names keeps the
// set of numbers intact.
TEST(GrpcSchema, EnumsHaveTheirNumbersInDeclarationOrder)
{
    for (const EnumCase &c : kEnums) {
        SCOPED_TRACE(c.enumName);
        const EnumDescriptor *e = pool()->FindEnumTypeByName(c.enumName);
        ASSERT_NE(e, nullptr);
        // Has to be an assertion that ends the test: the loop below runs to the descriptor's count
        // and uses the same index on the table, so an enum longer than its row would be read past
        // the end.
        ASSERT_EQ(e->value_count(), static_cast<int>(c.values.size()));
        for (int i = 0; i < e->value_count(); ++i) {
            // value(i) counts by position in the declaration and not by number, so index 2 of
            // TagQuality is QUALITY_GOOD.
            EXPECT_EQ(e->value(i)->name(), c.values[i].first);
            EXPECT_EQ(e->value(i)->number(), c.values[i].second) << c.values[i].first;
        }
    }
}

// One RPC with its path, its two message types by full name and its kind.
struct MethodCase
{
    // A slash, the full service name, a slash and the method name: the form in which gRPC sends
    // the method in a request.
    const char *path;
    const char *request;
    const char *response;
    // Client streaming has no column, because the test expects it to be off for every method.
    bool serverStreaming;
};

// Order is part of the contract with the test, which matches by position: files as in kFiles, then
// services and methods as declared. A new method must be inserted at its declared place; appended
// at the end, it would make the rows in between fail as well. The two rows with true,
// SubscribeTags and Subscribe, are the calls that return a stream.
const MethodCase kMethods[] = {
    {"/velmar.scadaserver.proto.VelmarManagerService/Status", S "StatusRequest", S "StatusReply", false},
    {"/velmar.scadaserver.proto.VelmarManagerService/SetVelmarState", S "SetVelmarStateRequest", S "StatusReply", false},
    {"/velmar.scadaserver.proto.VelmarManagerService/SayHello", S "HelloRequest", S "HelloReply", false},
    {"/velmar.scadaserver.proto.VelmarManagerService/GetVersion", S "GetVersionRequest", S "GetVersionResponse", false},
    {"/velmar.scadaserver.proto.VelmarManagerService/SetRedundancyCommand", S "RedundancyCommandRequest",
     S "RedundancyCommandReply", false},
    {"/velmar.scadaserver.proto.VelmarManagerService/GetDiagnostics", S "DiagnosticsRequest", S "DiagnosticsReply", false},
    {"/velmar.scadaserver.proto.TagSyncService/GetTags", S "GetTagsRequest", S "GetTagsResponse", false},
    {"/velmar.scadaserver.proto.TagSyncService/SetTags", S "SetTagsRequest", S "SetTagsResponse", false},
    {"/velmar.scadaserver.proto.TagSyncService/SetRandomTags", S "SetTagsRequest", S "SetTagsResponse", false},
    {"/velmar.scadaserver.proto.TagSyncService/SubscribeTags", S "SubscribeTagsRequest", S "TagsUpdate", true},
    {"/velmar.scadaserver.proto.TagSyncService/GetRedundanceStatus", S "RedundanceStatusRequest",
     S "RedundanceStatusReply", false},
    {"/velmar.protocol.proto.ProtocolService/GetProtocols", B "Empty", P "ProtocolList", false},
    {"/velmar.protocol.proto.ProtocolService/GetInterfacesCount", B "StringValue", B "Int32Value", false},
    {"/velmar.protocol.proto.ProtocolService/GetInterfaceId", P "IfaceIndexReq", B "StringValue", false},
    {"/velmar.protocol.proto.ProtocolService/GetInterfaceByName", B "IfaceRef", B "InterfaceStatus", false},
    {"/velmar.protocol.proto.InterfaceService/GetStatus", B "IfaceRef", B "InterfaceStatus", false},
    {"/velmar.protocol.proto.InterfaceService/SetState", P "IfaceStateReq", B "Empty", false},
    {"/velmar.protocol.proto.InterfaceService/GetDeviceCount", B "IfaceRef", B "Int32Value", false},
    {"/velmar.protocol.proto.InterfaceService/GetDeviceId", P "DeviceIndexReq", B "StringValue", false},
    {"/velmar.protocol.proto.InterfaceService/GetDeviceByName", B "DeviceRef", B "DeviceStatus", false},
    {"/velmar.protocol.proto.InterfaceService/SetSpecCommand", P "SpecCmdReq", B "BoolValue", false},
    {"/velmar.protocol.proto.InterfaceService/BeginRawCommand", P "RawCmdReq", B "BoolValue", false},
    {"/velmar.protocol.proto.InterfaceService/TryGetRawResponse", B "IfaceRef", B "RawResponse", false},
    {"/velmar.protocol.proto.DeviceService/GetStatus", B "DeviceRef", B "DeviceStatus", false},
    {"/velmar.protocol.proto.DeviceService/SetState", P "DeviceStateReq", B "Empty", false},
    {"/velmar.protocol.proto.DeviceService/SetTask", P "SetTaskReq", B "TaskStateReply", false},
    {"/velmar.protocol.proto.DeviceService/AddValue", P "AddValueReq", B "Empty", false},
    {"/velmar.protocol.proto.DeviceService/AddEmptyValue", P "AddEmptyReq", B "Empty", false},
    {"/velmar.protocol.proto.DeviceService/GetResult", P "GetResultReq", B "Int32Value", false},
    {"/velmar.protocol.proto.DeviceService/ClearValues", B "DeviceRef", B "Empty", false},
    {"/velmar.messages.proto.MessageService/Subscribe", M "SubscribeRequest", M "MessageEvent", true},
    {"/velmar.messages.proto.MessageService/SendMessages", M "SendMessagesRequest", M "SendMessagesResponse", false},
};

#undef S
#undef B
#undef P
#undef M

// The services in declaration order give exactly the paths above, in the same order.
TEST(GrpcSchema, EveryMethodPathWithItsMessagesAndKind)
{
    // Runs on across all services and files. VelmarManagerService takes rows 0 to 5 and
    // TagSyncService 6 to 10; velmar_base.proto has no service and takes none, so ProtocolService
    // begins at 11.
    size_t next = 0;
    for (const FileCase &f : kFiles) {
        const FileDescriptor *file = pool()->FindFileByName(f.file);
        for (int s = 0; s < file->service_count(); ++s) {
            const ServiceDescriptor *service = file->service(s);
            for (int m = 0; m < service->method_count(); ++m, ++next) {
                // Stops before the table is read past its end when the schema has more methods
                // than rows.
                ASSERT_LT(next, std::size(kMethods));
                const MethodCase &c = kMethods[next];
                const auto *method = service->method(m);
                // The path is put together from the descriptor, so a renamed package, service or
                // method shows up here as a different string.
                EXPECT_EQ("/" + service->full_name() + "/" + method->name(), c.path);
                EXPECT_EQ(method->input_type()->full_name(), c.request) << c.path;
                EXPECT_EQ(method->output_type()->full_name(), c.response) << c.path;
                EXPECT_EQ(method->server_streaming(), c.serverStreaming) << c.path;
                // A client-streaming method would need another kind of call on both sides, even
                // with the same path and messages.
                EXPECT_FALSE(method->client_streaming()) << c.path;
            }
        }
    }
    // Catches the opposite case to the bound check in the loop: rows left over because a method
    // was removed from the schema.
    EXPECT_EQ(next, std::size(kMethods));
}

} // namespace
