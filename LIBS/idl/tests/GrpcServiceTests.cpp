// The generated stubs against the Python fake runtime server: every method of every service,
// refused services, streams that end, break or are cancelled, and deadlines.
#include "GrpcFakeServer.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"
#include "LIBS/idl/Generated/messages.grpc.pb.h"
#include "LIBS/idl/Generated/protocol_mgmt.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

namespace sp = velmar::scadaserver::proto;
namespace bp = velmar::proto;
namespace pp = velmar::protocol::proto;
namespace mp = velmar::messages::proto;

// One channel serves all six stubs, so a test that breaks or cancels something on one stub can
// check through another that the same connection still works or has recovered.
struct Stubs
{
    // Reads the server address at once, so the fake must already be started; every test runs
    // START_FAKE first. Creating the channel does not connect yet: the connection is made when the
    // first call needs it, and a dead server shows up as a failed call, not here.
    explicit Stubs(const GrpcFakeServer &server)
        : channel(grpc::CreateChannel(server.address(), grpc::InsecureChannelCredentials())),
          tags(sp::TagSyncService::NewStub(channel)),
          manager(sp::VelmarManagerService::NewStub(channel)),
          protocols(pp::ProtocolService::NewStub(channel)),
          interfaces(pp::InterfaceService::NewStub(channel)),
          devices(pp::DeviceService::NewStub(channel)),
          messages(mp::MessageService::NewStub(channel))
    {
    }

    // Must stay the first member: members are initialised in the order of declaration, and every
    // stub below is built from this channel.
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<sp::TagSyncService::Stub> tags;
    std::unique_ptr<sp::VelmarManagerService::Stub> manager;
    std::unique_ptr<pp::ProtocolService::Stub> protocols;
    std::unique_ptr<pp::InterfaceService::Stub> interfaces;
    std::unique_ptr<pp::DeviceService::Stub> devices;
    std::unique_ptr<mp::MessageService::Stub> messages;
};

// Turns a span into the absolute time gRPC wants. The clock starts here and not at the call, so
// set it right before the call. For a stream the limit covers its whole life, all reads included.
void setDeadline(grpc::ClientContext &context, int ms)
{
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(ms));
}

// A macro and not a function, because ASSERT_TRUE leaves the function it is written in: here that
// is the test itself, while from a helper the test would carry on with a fake that did not start.
// The do/while makes it one statement that takes its semicolon.
#define START_FAKE(server)                         \
    do {                                           \
        QString error_;                            \
        ASSERT_TRUE((server).start(&error_)) << error_.toStdString(); \
    } while (0)

bp::IfaceRef ifaceRef(const char *protocol, const char *iface)
{
    bp::IfaceRef ref;
    ref.set_protocol_id(protocol);
    ref.set_iface_id(iface);
    return ref;
}

bp::DeviceRef deviceRef(const char *protocol, const char *iface, const char *device)
{
    bp::DeviceRef ref;
    ref.set_protocol_id(protocol);
    ref.set_iface_id(iface);
    ref.set_device_id(device);
    return ref;
}

// Blocks until Read returns false, which happens alike for a normal end, a broken connection, a
// cancel or a deadline. The caller has to call Finish on the reader afterwards to learn which it
// was. Event appears in no parameter, so it cannot be deduced and both template arguments are
// spelled out at each call.
template <class Reader, class Event>
std::vector<Event> readAll(Reader &reader)
{
    std::vector<Event> events;
    Event event;
    // The same event object receives each message; push_back stores a copy, so the next Read does
    // not change what was collected.
    while (reader.Read(&event))
        events.push_back(event);
    return events;
}

// path is the full method path with its leading slash, in the form the fake records it. run makes
// the call, checks the reply with EXPECT macros, which do not leave the lambda, and returns the
// status for the caller to judge.
struct Call
{
    const char *path;
    std::function<grpc::Status(Stubs &, grpc::ClientContext &)> run;
};

// One call per method, in the order of the services; each checks what the fixture makes the fake answer.
const std::vector<Call> &everyMethod()
{
    // Built on first use and then shared by every test that walks it; the lambdas capture nothing,
    // so they can run again against another fake. The order is part of the test: several entries
    // expect state that an earlier entry left in the same server.
    static const std::vector<Call> calls = {
        {"/velmar.scadaserver.proto.VelmarManagerService/Status",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::StatusReply reply;
             grpc::Status st = s.manager->Status(&c, sp::StatusRequest(), &reply);
             // Asked before the next entry sets ScadaPause, so this is the state a freshly started
             // fake reports.
             EXPECT_EQ(reply.status(), sp::ScadaStart);
             return st;
         }},
        {"/velmar.scadaserver.proto.VelmarManagerService/SetVelmarState",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::SetVelmarStateRequest request;
             request.set_status(sp::ScadaPause);
             sp::StatusReply reply;
             grpc::Status st = s.manager->SetVelmarState(&c, request, &reply);
             EXPECT_EQ(reply.status(), sp::ScadaPause);
             return st;
         }},
        {"/velmar.scadaserver.proto.VelmarManagerService/SayHello",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::HelloRequest request;
             request.set_name("Vaduzovizodu Razo");
             sp::HelloReply reply;
             grpc::Status st = s.manager->SayHello(&c, request, &reply);
             EXPECT_EQ(reply.message(), "Hello, Vaduzovizodu Razo");
             return st;
         }},
        {"/velmar.scadaserver.proto.VelmarManagerService/GetVersion",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::GetVersionResponse reply;
             grpc::Status st = s.manager->GetVersion(&c, sp::GetVersionRequest(), &reply);
             EXPECT_EQ(reply.version(), "3.2.1-fake");
             EXPECT_EQ(reply.build_date(), "2026-12-01");
             return st;
         }},
        {"/velmar.scadaserver.proto.VelmarManagerService/SetRedundancyCommand",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::RedundancyCommandRequest request;
             // Gives up the master role, which GetRedundanceStatus further down relies on when it
             // expects is_master to be false.
             request.set_command(sp::RedundancyCommandRequest::YIELD);
             sp::RedundancyCommandReply reply;
             grpc::Status st = s.manager->SetRedundancyCommand(&c, request, &reply);
             EXPECT_TRUE(reply.accepted()) << reply.error_message();
             return st;
         }},
        {"/velmar.scadaserver.proto.VelmarManagerService/GetDiagnostics",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::DiagnosticsReply reply;
             grpc::Status st = s.manager->GetDiagnostics(&c, sp::DiagnosticsRequest(), &reply);
             // 4294967296 is 2^32, one more than 32 bits can hold, so a field cut to 32 bits
             // anywhere on the way would arrive as 0 and fail here.
             EXPECT_EQ(reply.total_memory_bytes(), 4294967296ULL);
             EXPECT_EQ(reply.used_memory_bytes(), 1073741824ULL);
             return st;
         }},
        {"/velmar.scadaserver.proto.TagSyncService/GetTags",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::GetTagsRequest request;
             request.set_include_metadata(true);
             sp::GetTagsResponse reply;
             grpc::Status st = s.tags->GetTags(&c, request, &reply);
             EXPECT_TRUE(reply.success());
             EXPECT_EQ(reply.tags_size(), 6);
             // EXPECT_EQ above does not stop the lambda, and tags(i) must not be called past the
             // end. The guard matters when the service is refused: the reply then stays empty and
             // the indexing is skipped.
             if (reply.tags_size() == 6) {
                 EXPECT_EQ(reply.tags(1).quality(), 8384);
                 EXPECT_EQ(reply.tags(1).typed().f(), 12.5);
                 EXPECT_EQ(reply.tags(3).typed().i(), -1);  // uint64 max as the same 64 bits
                 // The text form keeps the unsigned reading of the same value that the signed
                 // typed field shows as -1, so a reader of this tag needs the text or the type to
                 // get the right number.
                 EXPECT_EQ(reply.tags(3).value(), "18446744073709551615");
                 EXPECT_EQ(reply.tags(4).typed().s(), "Авто");
                 EXPECT_TRUE(reply.tags(4).time_invalid());
                 EXPECT_EQ(reply.tags(5).unique(), -1);
                 // Presence of the typed submessage is tested, not a value in it: this tag carries
                 // its value in the text field alone, and a client has to cope with both forms.
                 EXPECT_FALSE(reply.tags(5).has_typed());
                 EXPECT_EQ(reply.tags(5).value(), "-300");
             }
             return st;
         }},
        {"/velmar.scadaserver.proto.TagSyncService/SetTags",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::SetTagsRequest request;
             sp::TagValue *tag = request.add_tags();
             // Tag 3 is the one that SubscribeTags asks for two entries below; it expects the 2.25
             // written here, so the id and the value have to change together in both places.
             tag->set_unique(3);
             tag->set_type(sp::TYPE_FLOAT64);
             tag->set_value("2.25");
             tag->mutable_typed()->set_type(sp::TYPE_FLOAT64);
             tag->mutable_typed()->set_f(2.25);
             tag->set_quality(192);
             sp::SetTagsResponse reply;
             grpc::Status st = s.tags->SetTags(&c, request, &reply);
             EXPECT_TRUE(reply.success()) << reply.error_message();
             return st;
         }},
        {"/velmar.scadaserver.proto.TagSyncService/SetRandomTags",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::SetTagsRequest request;
             // The item has an id and no value at all; the call is still expected to succeed,
             // which sets it apart from SetTags above.
             request.add_tags()->set_unique(1);
             sp::SetTagsResponse reply;
             grpc::Status st = s.tags->SetRandomTags(&c, request, &reply);
             EXPECT_TRUE(reply.success()) << reply.error_message();
             return st;
         }},
        {"/velmar.scadaserver.proto.TagSyncService/SubscribeTags",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::SubscribeTagsRequest request;
             request.add_unique_ids(3);
             request.set_send_initial_values(true);
             request.set_update_interval_ms(100);
             auto reader = s.tags->SubscribeTags(&c, request);
             auto updates = readAll<grpc::ClientReader<sp::TagsUpdate>, sp::TagsUpdate>(*reader);
             EXPECT_EQ(updates.size(), 1u);  // initial values, then the fake ends the stream
             if (!updates.empty() && updates[0].tags_size() == 1) {
                 EXPECT_EQ(updates[0].tags(0).typed().f(), 2.25);  // written by SetTags above
             }
             // readAll has already drained the stream, so Finish returns the final status without
             // leaving messages unread.
             return reader->Finish();
         }},
        {"/velmar.scadaserver.proto.TagSyncService/GetRedundanceStatus",
         [](Stubs &s, grpc::ClientContext &c) {
             sp::RedundanceStatusReply reply;
             grpc::Status st = s.tags->GetRedundanceStatus(&c, sp::RedundanceStatusRequest(), &reply);
             EXPECT_FALSE(reply.is_master());         // yielded above
             EXPECT_EQ(reply.local_status(), 0x81u);  // slave, main controller
             EXPECT_EQ(reply.neighbor_status(), 1u);
             return st;
         }},
        {"/velmar.protocol.proto.ProtocolService/GetProtocols",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::ProtocolList reply;
             grpc::Status st = s.protocols->GetProtocols(&c, bp::Empty(), &reply);
             // Comparing the whole text form checks the ids, their order and the absence of other
             // fields in one step.
             EXPECT_EQ(reply.DebugString(), "ids: \"iec104\"\nids: \"modbus\"\n");
             return st;
         }},
        {"/velmar.protocol.proto.ProtocolService/GetInterfacesCount",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::StringValue request;
             request.set_value("iec104");
             bp::Int32Value reply;
             grpc::Status st = s.protocols->GetInterfacesCount(&c, request, &reply);
             EXPECT_EQ(reply.value(), 2);
             return st;
         }},
        {"/velmar.protocol.proto.ProtocolService/GetInterfaceId",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::IfaceIndexReq request;
             request.set_protocol_id("iec104");
             request.set_index(1);
             bp::StringValue reply;
             grpc::Status st = s.protocols->GetInterfaceId(&c, request, &reply);
             EXPECT_EQ(reply.value(), "eth1");
             return st;
         }},
        {"/velmar.protocol.proto.ProtocolService/GetInterfaceByName",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::InterfaceStatus reply;
             grpc::Status st = s.protocols->GetInterfaceByName(&c, ifaceRef("iec104", "eth0"), &reply);
             EXPECT_EQ(reply.log_name(), "iec104.eth0");
             EXPECT_EQ(reply.device_count(), 2);
             return st;
         }},
        {"/velmar.protocol.proto.InterfaceService/GetStatus",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::InterfaceStatus reply;
             grpc::Status st = s.interfaces->GetStatus(&c, ifaceRef("iec104", "eth1"), &reply);
             EXPECT_EQ(reply.iface_id(), "eth1");
             // Has to come before the SetState entry that follows, which asks this same interface
             // to run.
             EXPECT_FALSE(reply.is_running());
             EXPECT_EQ(reply.device_count(), 0);
             return st;
         }},
        {"/velmar.protocol.proto.InterfaceService/SetState",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::IfaceStateReq request;
             *request.mutable_ref() = ifaceRef("iec104", "eth1");
             // Acts on eth1, while the entries below work with eth0 and its devices, so this
             // change does not disturb what they expect.
             request.set_run(true);
             bp::Empty reply;
             // The reply is an empty message with nothing to compare, so the returned status is
             // the whole check here, as in the other calls that answer with Empty.
             return s.interfaces->SetState(&c, request, &reply);
         }},
        {"/velmar.protocol.proto.InterfaceService/GetDeviceCount",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::Int32Value reply;
             grpc::Status st = s.interfaces->GetDeviceCount(&c, ifaceRef("iec104", "eth0"), &reply);
             EXPECT_EQ(reply.value(), 2);
             return st;
         }},
        {"/velmar.protocol.proto.InterfaceService/GetDeviceId",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::DeviceIndexReq request;
             request.set_protocol_id("iec104");
             request.set_iface_id("eth0");
             request.set_index(1);
             bp::StringValue reply;
             grpc::Status st = s.interfaces->GetDeviceId(&c, request, &reply);
             EXPECT_EQ(reply.value(), "rtu2");
             return st;
         }},
        {"/velmar.protocol.proto.InterfaceService/GetDeviceByName",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::DeviceStatus reply;
             grpc::Status st = s.interfaces->GetDeviceByName(&c, deviceRef("iec104", "eth0", "rtu2"), &reply);
             EXPECT_EQ(reply.log_name(), "iec104.eth0.rtu2");
             EXPECT_FALSE(reply.is_running());
             return st;
         }},
        {"/velmar.protocol.proto.InterfaceService/SetSpecCommand",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::SpecCmdReq request;
             *request.mutable_ref() = ifaceRef("iec104", "eth0");
             request.set_command(5);
             bp::BoolValue reply;
             grpc::Status st = s.interfaces->SetSpecCommand(&c, request, &reply);
             EXPECT_TRUE(reply.value());
             return st;
         }},
        {"/velmar.protocol.proto.InterfaceService/BeginRawCommand",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::RawCmdReq request;
             *request.mutable_ref() = ifaceRef("iec104", "eth0");
             // The length 5 is needed because the fourth byte is zero: built from the bare
             // literal, the string would end after three bytes and the test would miss whether
             // binary data survives the way there.
             request.set_payload(std::string("\x68\x04\x07\x00\xFF", 5));
             bp::BoolValue reply;
             grpc::Status st = s.interfaces->BeginRawCommand(&c, request, &reply);
             EXPECT_TRUE(reply.value());
             return st;
         }},
        {"/velmar.protocol.proto.InterfaceService/TryGetRawResponse",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::RawResponse reply;
             grpc::Status st = s.interfaces->TryGetRawResponse(&c, ifaceRef("iec104", "eth0"), &reply);
             // Expects back exactly the bytes that BeginRawCommand sent, zero byte included, so
             // this entry depends on the one before it and on the same interface.
             EXPECT_EQ(reply.data(), std::string("\x68\x04\x07\x00\xFF", 5));
             EXPECT_EQ(reply.state(), bp::RAW_OK);
             return st;
         }},
        {"/velmar.protocol.proto.DeviceService/GetStatus",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::DeviceStatus reply;
             grpc::Status st = s.devices->GetStatus(&c, deviceRef("iec104", "eth0", "rtu1"), &reply);
             EXPECT_EQ(reply.device_id(), "rtu1");
             // Still running at this point; the next entry pauses the device, so the two cannot
             // change places.
             EXPECT_TRUE(reply.is_running());
             return st;
         }},
        {"/velmar.protocol.proto.DeviceService/SetState",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::DeviceStateReq request;
             *request.mutable_ref() = deviceRef("iec104", "eth0", "rtu1");
             request.set_run(false);
             bp::Empty reply;
             return s.devices->SetState(&c, request, &reply);
         }},
        {"/velmar.protocol.proto.DeviceService/SetTask",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::SetTaskReq request;
             *request.mutable_ref() = deviceRef("iec104", "eth0", "rtu1");
             request.set_task("read 1");
             bp::TaskStateReply reply;
             grpc::Status st = s.devices->SetTask(&c, request, &reply);
             EXPECT_EQ(reply.state(), bp::TASK_ERROR);  // the device was paused just before
             return st;
         }},
        {"/velmar.protocol.proto.DeviceService/AddValue",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::AddValueReq request;
             *request.mutable_ref() = deviceRef("iec104", "eth0", "rtu1");
             // Negative on purpose of the check: GetResult below must return -7 with its sign. It
             // is the first value added, which is why it is looked up there at index 0.
             request.set_value(-7);
             bp::Empty reply;
             return s.devices->AddValue(&c, request, &reply);
         }},
        {"/velmar.protocol.proto.DeviceService/AddEmptyValue",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::AddEmptyReq request;
             *request.mutable_ref() = deviceRef("iec104", "eth0", "rtu1");
             request.set_count(2);
             bp::Empty reply;
             return s.devices->AddEmptyValue(&c, request, &reply);
         }},
        {"/velmar.protocol.proto.DeviceService/GetResult",
         [](Stubs &s, grpc::ClientContext &c) {
             pp::GetResultReq request;
             *request.mutable_ref() = deviceRef("iec104", "eth0", "rtu1");
             // Index 0 is the value from AddValue. The two empty values were added after it and so
             // do not shift it; with those two entries swapped, -7 would no longer be the first
             // one added.
             request.set_index(0);
             bp::Int32Value reply;
             grpc::Status st = s.devices->GetResult(&c, request, &reply);
             EXPECT_EQ(reply.value(), -7);
             return st;
         }},
        {"/velmar.protocol.proto.DeviceService/ClearValues",
         [](Stubs &s, grpc::ClientContext &c) {
             bp::Empty reply;
             return s.devices->ClearValues(&c, deviceRef("iec104", "eth0", "rtu1"), &reply);
         }},
        {"/velmar.messages.proto.MessageService/Subscribe",
         [](Stubs &s, grpc::ClientContext &c) {
             mp::SubscribeRequest request;
             request.set_client_name("qel-cfg-diag");
             auto reader = s.messages->Subscribe(&c, request);
             auto events = readAll<grpc::ClientReader<mp::MessageEvent>, mp::MessageEvent>(*reader);
             EXPECT_EQ(events.size(), 3u);  // two snapshots and their end
             if (events.size() == 3) {
                 // Context entries are reached by position, so the order of name and value pairs
                 // in the fake's message is checked along with their contents.
                 EXPECT_EQ(events[0].message().context(0).value().f(), 1234.5);
                 EXPECT_EQ(events[0].message().context(1).value().s(), "L2");
                 EXPECT_EQ(events[1].message().state(), mp::INACTIVE_ACKNOWLEDGE);
                 EXPECT_EQ(events[2].kind(), mp::SNAPSHOT_END);
             }
             return reader->Finish();
         }},
        {"/velmar.messages.proto.MessageService/SendMessages",
         [](Stubs &s, grpc::ClientContext &c) {
             mp::SendMessagesRequest request;
             request.set_client_name("qel-cfg-diag");
             mp::MessageItem *item = request.add_messages();
             item->set_uid(10);
             item->set_state(mp::ACTIVE_ACKNOWLEDGE);
             // This item carries just a uid and no state. Of the two items sent, one is to be
             // accepted and one rejected, while the call as a whole still returns OK.
             request.add_messages()->set_uid(99);
             mp::SendMessagesResponse reply;
             grpc::Status st = s.messages->SendMessages(&c, request, &reply);
             EXPECT_EQ(reply.accepted(), 1u);
             EXPECT_EQ(reply.rejected(), 1u);
             return st;
         }},
    };
    return calls;
}

// Runs the whole table against one server on one channel, then compares the paths that the fake
// recorded with the paths of the table. That catches a call that reached a wrong method, came
// twice or came out of order, which a good status alone would not show.
TEST(GrpcAgainstFake, EveryMethodOfEveryServiceAnswersOk)
{
    // With no updates after the initial part the fake ends its streams by itself. Otherwise the
    // readAll calls in the table would go on reading for longer, up to the deadline.
    GrpcFakeServer server({"--stream-updates", "0"});
    START_FAKE(server);
    Stubs stubs(server);
    std::vector<std::string> expected;
    for (const Call &call : everyMethod()) {
        // Failures inside a lambda point at a line of the table; the trace adds the method path to
        // each of them.
        SCOPED_TRACE(call.path);
        // A ClientContext belongs to a single call and must not be used again, so each round makes
        // its own.
        grpc::ClientContext context;
        setDeadline(context, 5000);
        grpc::Status status = call.run(stubs, context);
        EXPECT_TRUE(status.ok()) << status.error_code() << " " << status.error_message();
        expected.push_back(call.path);
    }
    // Fixed count of the table's entries: 6 and 5 for the manager and tag services, 4, 8 and 7 for
    // protocols, interfaces and devices, 2 for messages. An entry added or lost by accident shows
    // here, and a deliberate one needs this number changed.
    EXPECT_EQ(expected.size(), 32u);
    EXPECT_EQ(server.methods(), expected);

    // the bytes the fake received for the connection test greeting
    const std::vector<QJsonObject> calls = server.requests();
    // ASSERT and not EXPECT, since the next check indexes the vector, which does no range check of
    // its own.
    ASSERT_EQ(calls.size(), expected.size());
    // Index 2 is SayHello, the third entry of the table. In the protobuf encoding 0a is field 1
    // with a length-delimited value and 11 is the length in hex, 17 bytes for the name that
    // follows.
    EXPECT_EQ(calls[2].value("request_hex").toString().toStdString(),
              "0a11" + QByteArray("Vaduzovizodu Razo").toHex().toStdString());
}

// Writes a value with SetTags and reads it back, then sends the same item through SetRandomTags
// and expects another value. If both stubs ended in the same server operation, the second read
// would still return the written text.
TEST(GrpcAgainstFake, SetTagsAndSetRandomTagsAreDifferentOperations)
{
    GrpcFakeServer server;
    START_FAKE(server);
    Stubs stubs(server);
    sp::SetTagsRequest request;
    sp::TagValue *tag = request.add_tags();
    tag->set_unique(5);
    tag->set_type(sp::TYPE_STRING);
    tag->set_value("Ручной");
    tag->mutable_typed()->set_type(sp::TYPE_STRING);
    tag->mutable_typed()->set_s("Ручной");
    // An id the server does not know, next to a good one, to see a partly failed write.
    request.add_tags()->set_unique(999);

    sp::SetTagsResponse reply;
    grpc::ClientContext setContext;
    // Two levels of result: the gRPC status is OK because the request was handled, while success
    // in the reply is false because of id 999. A caller that looks at the status alone would miss
    // the failed tag.
    ASSERT_TRUE(stubs.tags->SetTags(&setContext, request, &reply).ok());
    EXPECT_FALSE(reply.success());
    ASSERT_EQ(reply.failed_unique_ids_size(), 1);
    EXPECT_EQ(reply.failed_unique_ids(0), 999);

    sp::GetTagsRequest get;
    get.add_unique_ids(5);
    sp::GetTagsResponse tags;
    grpc::ClientContext getContext;
    ASSERT_TRUE(stubs.tags->GetTags(&getContext, get, &tags).ok());
    ASSERT_EQ(tags.tags_size(), 1);
    // The good tag was written although the request as a whole reported failure, so a failed
    // SetTags does not mean that nothing changed.
    EXPECT_EQ(tags.tags(0).typed().s(), "Ручной");

    // Drops id 999 so that the next call can succeed. Tag 5 stays in the request with its text,
    // which makes the comparison after the second read meaningful.
    request.mutable_tags()->RemoveLast();
    grpc::ClientContext randomContext;
    ASSERT_TRUE(stubs.tags->SetRandomTags(&randomContext, request, &reply).ok());
    // The reply object still held the earlier failure; the call replaces its contents, so true can
    // only come from the new answer.
    EXPECT_TRUE(reply.success());
    grpc::ClientContext againContext;
    ASSERT_TRUE(stubs.tags->GetTags(&againContext, get, &tags).ok());
    EXPECT_NE(tags.tags(0).typed().s(), "Ручной");

    const std::vector<QJsonObject> calls = server.requests();
    // Four calls in the order set, get, random, get, which puts the two write operations at
    // indexes 0 and 2.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].value("method").toString(), "/velmar.scadaserver.proto.TagSyncService/SetTags");
    EXPECT_EQ(calls[2].value("method").toString(), "/velmar.scadaserver.proto.TagSyncService/SetRandomTags");
}

// The parameter is the full service name without slashes, as the fake takes it after --refuse and
// as it stands between the slashes of a method path.
class RefusedService : public ::testing::TestWithParam<const char *>
{
};

// For each service: its calls fail with UNIMPLEMENTED, every other call still works.
TEST_P(RefusedService, AnswersUnimplementedWhileTheOthersWork)
{
    const std::string refused = GetParam();
    GrpcFakeServer server({"--stream-updates", "0", "--refuse", QString::fromStdString(refused)});
    START_FAKE(server);
    Stubs stubs(server);
    int refusedCalls = 0;
    for (const Call &call : everyMethod()) {
        const std::string path = call.path;
        // Compares from position 1, past the leading slash, and includes the slash after the name,
        // so a service whose name merely begins with the refused one does not match. For
        // velmar.protocol.proto.DeviceService, 35 characters, the 36 characters up to and
        // including the slash before the method are compared.
        const bool ofRefused = path.compare(1, refused.size() + 1, refused + "/") == 0;
        grpc::ClientContext context;
        setDeadline(context, 5000);
        // Declared outside the block below because it is judged after the block has ended.
        grpc::Status status;
        {
            // Replies differ from the full run (calls of the refused service change no state),
            // so only the status counts here.
            ::testing::TestPartResultArray ignored;
            ::testing::ScopedFakeTestPartResultReporter quiet(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
            // Until the block closes, failed expectations of the lambda go into the ignored list
            // and not into the test result. The interception covers this thread, where the lambda
            // runs, and ends before the checks below, which have to count.
            status = call.run(stubs, context);
        }
        if (ofRefused) {
            ++refusedCalls;
            EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED) << path;
        } else {
            EXPECT_TRUE(status.ok()) << path << ": " << status.error_message();
        }
    }
    // Without this a misspelt service name would match no path, and the test would pass without
    // having seen a single refusal.
    EXPECT_GT(refusedCalls, 0);
    int recordedRefusals = 0;
    for (const QJsonObject &call : server.requests())
        recordedRefusals += call.value("refused").toBool() ? 1 : 0;
    // The client library can produce UNIMPLEMENTED by itself, as UnparsableAnswers shows, so the
    // fake's own record has to confirm that it refused as many calls as the loop counted.
    EXPECT_EQ(recordedRefusals, refusedCalls);
}

// Runs the test once per service, each time with a fake of its own. The names must equal those in
// the paths of everyMethod, and a service added there needs its line here to be covered.
INSTANTIATE_TEST_SUITE_P(EachService, RefusedService,
                         ::testing::Values("velmar.scadaserver.proto.VelmarManagerService",
                                           "velmar.scadaserver.proto.TagSyncService",
                                           "velmar.protocol.proto.ProtocolService",
                                           "velmar.protocol.proto.InterfaceService",
                                           "velmar.protocol.proto.DeviceService",
                                           "velmar.messages.proto.MessageService"));

// Sets no ids, which asks for all tags: the tests that use it expect the fake's full set in each
// update.
sp::SubscribeTagsRequest allTags()
{
    sp::SubscribeTagsRequest request;
    request.set_send_initial_values(true);
    request.set_update_interval_ms(100);
    return request;
}

// Expects the initial values plus three updates, four messages in all, and then an OK status
// because the server closed the stream itself.
TEST(GrpcAgainstFake, TagStreamDeliversUpdatesThenEndsCleanly)
{
    GrpcFakeServer server({"--stream-updates", "3", "--update-interval-ms", "20"});
    START_FAKE(server);
    Stubs stubs(server);
    grpc::ClientContext context;
    setDeadline(context, 10000);
    auto reader = stubs.tags->SubscribeTags(&context, allTags());
    auto updates = readAll<grpc::ClientReader<sp::TagsUpdate>, sp::TagsUpdate>(*reader);
    const grpc::Status status = reader->Finish();
    EXPECT_TRUE(status.ok()) << status.error_message();
    // The loop and the checks after it index into updates, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(updates.size(), 4u);
    double previous = 0;
    for (size_t n = 0; n < updates.size(); ++n) {
        ASSERT_EQ(updates[n].tags_size(), 6);
        // The bound is in microseconds and stands for 1.7 thousand million seconds after 1970. A
        // time sent in seconds or milliseconds would be far too small and fail.
        EXPECT_GT(updates[n].server_timestamp_us(), 1700000000000000);
        const double current = updates[n].tags(2).typed().f();  // Feeder.P steps by 0.5
        // The first message has nothing before it to compare with. From the second on, each value
        // must be exactly one step above the last, so a lost, repeated or reordered update is
        // noticed.
        if (n > 0) {
            EXPECT_DOUBLE_EQ(current, previous + 0.5);
        }
        previous = current;
    }
    EXPECT_EQ(updates[1].tags(0).typed().i(), 0);  // Breaker.Pos toggles
    EXPECT_EQ(updates[2].tags(0).typed().i(), 1);
    ASSERT_EQ(server.requests().size(), 1u);
    // The request as bytes: 10 01 is field 2 as a varint with the value 1, the initial values
    // flag, and 18 64 is field 3 with 100, the interval. No bytes for ids appear, because an empty
    // list is not sent.
    EXPECT_EQ(server.requests()[0].value("request_hex").toString(), "10011864");
}

// One flood setup: whether the subscription asks for initial values, and how many batches per
// second the fake sends.
struct FloodCase
{
    bool initialValues;
    // Zero means no pacing; the test then leaves out the check of the duration, which divides by
    // this number.
    double rate;
};

class TagStreamFlood : public ::testing::TestWithParam<FloodCase>
{
};

// Every batch holds the batch number in every tag, tags keep their order and times of their
// own, the stream holds after the last batch, and the fake's count line matches what came.
TEST_P(TagStreamFlood, SendsNumberedBatchesThenHoldsAndReportsTheCount)
{
    const FloodCase c = GetParam();
    const int tags = 50;
    const int batches = 4;
    GrpcFakeServer server({"--flood-tags", QString::number(tags), "--flood-batches", QString::number(batches),
                           "--flood-rate", QString::number(c.rate)});
    START_FAKE(server);
    Stubs stubs(server);
    grpc::ClientContext context;
    setDeadline(context, 20000);
    sp::SubscribeTagsRequest request = allTags();
    request.set_send_initial_values(c.initialValues);
    auto reader = stubs.tags->SubscribeTags(&context, request);
    // Initial values count as batch 0. With them the stream brings batches 0 to 4, without them 1
    // to 4.
    const int first = c.initialValues ? 0 : 1;
    sp::TagsUpdate update;
    for (int batch = first; batch <= batches; ++batch) {
        ASSERT_TRUE(reader->Read(&update)) << "batch " << batch;
        // Has to be an ASSERT, as the loop below reads tags by index up to the expected number.
        ASSERT_EQ(update.tags_size(), tags);
        for (int n = 0; n < tags; ++n) {
            const sp::TagValue &tag = update.tags(n);
            EXPECT_EQ(tag.unique(), n + 1);
            EXPECT_EQ(tag.type(), sp::TYPE_FLOAT64);
            EXPECT_EQ(tag.typed().f(), batch);
            EXPECT_EQ(tag.quality(), 192);
            if (n > 0) {
                // Neighbouring tags are 1000 microseconds apart, so a client that gave a whole
                // batch one common time would be told apart from one that keeps each tag's own.
                EXPECT_EQ(tag.timestamp_us() - update.tags(n - 1).timestamp_us(), 1000);
            }
        }
    }
    const QByteArray line = server.waitForLine("FLOOD ", 10000);
    // With initial values 4 + 1 - 0 = 5 batches and 250 tags, without them 4 + 1 - 1 = 4 batches
    // and 200 tags.
    const int sent = batches + 1 - first;
    // The duration differs from run to run, so the line is compared up to the seconds field and no
    // further.
    EXPECT_EQ(line.left(line.indexOf(" seconds=")),
              QByteArray("FLOOD tags=") + QByteArray::number(sent * tags) + " batches=" + QByteArray::number(sent));
    // At 20 batches per second, four batches have three periods of 50 ms between them, 0.15 s; the
    // factor 0.9 lowers the limit to 0.135 s to leave room for timer and rounding differences. The
    // 8 is the length of the text before the number.
    if (c.rate > 0) {
        // paced from the first batch: batches - 1 periods at least
        EXPECT_GE(line.mid(line.indexOf("seconds=") + 8).toDouble(), 0.9 * (batches - 1) / c.rate) << line.toStdString();
    }
    // nothing more comes: the read blocks until the cancel
    std::thread cancel([&] {
        // Gives the main thread time to enter the read. Anything the fake still sent in these 200
        // ms would make that read return true and fail the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        context.TryCancel();
    });
    EXPECT_FALSE(reader->Read(&update));
    // The thread uses context by reference and must be finished before context goes away; a
    // std::thread destroyed without a join ends the program.
    cancel.join();
    EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
}

INSTANTIATE_TEST_SUITE_P(GrpcAgainstFake, TagStreamFlood,
                         ::testing::Values(FloodCase{true, 0}, FloodCase{false, 0}, FloodCase{true, 20}),
                         [](const ::testing::TestParamInfo<FloodCase> &info) {
                             // The test name is made of the two properties, giving InitialUnpaced,
                             // NoInitialUnpaced and InitialPaced. Names must be unique, so a
                             // second paced case with initial values would need its rate in the
                             // name.
                             return std::string(info.param.initialValues ? "Initial" : "NoInitial")
                                    + (info.param.rate > 0 ? "Paced" : "Unpaced");
                         });

// Rounds of DELTA events over all uids: the round number in the "round" entry, ACTIVE in odd and
// INACTIVE in even rounds, uids in order with times of their own; the count line matches what
// came, the stream then holds, and SendMessages counts the items it was given.
TEST(MessageStreamFlood, SendsRoundsOfDeltasThenHoldsAndCountsAcknowledgements)
{
    const int uids = 30;
    GrpcFakeServer server({"--flood-messages", QString::number(uids), "--flood-seconds", "0.3"});
    START_FAKE(server);
    Stubs stubs(server);
    grpc::ClientContext context;
    setDeadline(context, 20000);
    mp::SubscribeRequest request;
    auto reader = stubs.messages->Subscribe(&context, request);

    // Shared between the reading thread, which writes both variables, and the test's thread, which
    // polls them while the stream is still running.
    std::atomic<long long> received{0};
    std::atomic<bool> wrong{false};
    // Reads while the fake is still sending. HTTP/2 flow control holds back a sender whose stream
    // nobody reads, so waiting for the count line first could leave the flood stuck.
    std::thread reading([&] {
        mp::MessageEvent event;
        long long n = 0;
        while (reader->Read(&event)) {
            const mp::MessageItem &m = event.message();
            // n is the number of events before this one. With 30 uids, events 0 to 29 are round 1
            // with uids 1 to 30, and event 30 is uid 1 of round 2.
            const long long round = n / uids + 1;
            // The flood leaves seq at 0, unlike the ordinary message stream, whose events are
            // numbered from 1, so order is checked through round and uid instead.
            const bool right = event.kind() == mp::DELTA && event.seq() == 0 && m.uid() == n % uids + 1
                               && m.state() == (round % 2 ? mp::ACTIVE : mp::INACTIVE) && m.context_size() == 1
                               && m.context(0).name() == "round" && m.context(0).value().f() == double(round)
                               && m.time_us() > 0;
            if (!right)
                wrong = true;
            // Raised after the event has been checked, so once the other thread sees a count,
            // wrong already covers all events up to it.
            received = ++n;
        }
    });
    const QByteArray line = server.waitForLine("FLOOD ", 10000);
    ASSERT_TRUE(line.startsWith("FLOOD events=")) << line.toStdString();
    // 13 is the length of the text FLOOD events= at the start of the line, and the number runs to
    // the next space: from FLOOD events=900 uids=30 it takes 900.
    const long long sent = line.mid(13, line.indexOf(' ', 13) - 13).toLongLong();
    EXPECT_EQ(line.mid(line.indexOf(" uids=") + 6, line.indexOf(" seconds=") - line.indexOf(" uids=") - 6),
              QByteArray::number(uids));
    // More than two full rounds, 60 events, so that both the odd and the even state and the change
    // between rounds have been seen.
    EXPECT_GT(sent, 2 * uids);
    // everything sent arrives, then nothing more until the cancel
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for events still under way after the fake has printed its count. The time limit turns
    // a lost event into a failed comparison below instead of an endless wait.
    while (received < sent && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(received.load(), sent);
    context.TryCancel();
    // The cancel makes the blocked Read return false and ends the loop. Joining before Finish
    // keeps the reader in the hands of one thread at a time and makes the counter final.
    reading.join();
    // The same comparison as before the cancel, now with the thread ended: it fails if events came
    // beyond the number the fake reported.
    EXPECT_EQ(received.load(), sent);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);

    mp::SendMessagesRequest ack;
    // Uids 1, 2, 30 and 31. Item 2 carries ACTIVE, which is no acknowledgement, and 31 lies
    // outside the flood's range, so 1 and 30 are accepted and the other two rejected.
    for (int uid : {1, 2, uids, uids + 1}) {
        mp::MessageItem *item = ack.add_messages();
        item->set_uid(uid);
        item->set_state(uid == 2 ? mp::ACTIVE : mp::ACTIVE_ACKNOWLEDGE);
    }
    // The stream's context is cancelled and spent; the acknowledgement needs a new one with its
    // own deadline.
    grpc::ClientContext ackContext;
    setDeadline(ackContext, 10000);
    mp::SendMessagesResponse response;
    ASSERT_TRUE(stubs.messages->SendMessages(&ackContext, ack, &response).ok());
    EXPECT_EQ(response.accepted(), 2u);
    EXPECT_EQ(response.rejected(), 2u);
    EXPECT_EQ(server.waitForLine("ACK ", 10000), "ACK items=4 accepted=2");
}

// Follows one stream through a snapshot, a delta, a gap and the snapshot that comes after it. The
// gap tells the client that changes were skipped, and the full snapshot behind it is what brings
// its state up to date again.
TEST(GrpcAgainstFake, MessageStreamSnapshotDeltasGapAndCleanEnd)
{
    GrpcFakeServer server({"--stream-updates", "2", "--update-interval-ms", "20", "--gap-after", "1"});
    START_FAKE(server);
    Stubs stubs(server);
    grpc::ClientContext context;
    setDeadline(context, 10000);
    mp::SubscribeRequest request;
    request.set_client_name("qel-cfg-diag");
    auto reader = stubs.messages->Subscribe(&context, request);
    auto events = readAll<grpc::ClientReader<mp::MessageEvent>, mp::MessageEvent>(*reader);
    EXPECT_TRUE(reader->Finish().ok());
    std::vector<int> kinds;
    for (size_t n = 0; n < events.size(); ++n) {
        kinds.push_back(events[n].kind());
        // Numbers start at 1 and go on by one through the gap and the second snapshot, so a client
        // cannot detect skipped messages by a hole in seq; it has to look at the GAP event.
        EXPECT_EQ(events[n].seq(), n + 1);
    }
    using K = mp::EventKind;
    // Nine events: two snapshot items and their end, the first delta, the gap, the same three
    // snapshot events again, then the second delta.
    EXPECT_EQ(kinds, (std::vector<int>{K::SNAPSHOT, K::SNAPSHOT, K::SNAPSHOT_END, K::DELTA, K::GAP, K::SNAPSHOT,
                                       K::SNAPSHOT, K::SNAPSHOT_END, K::DELTA}));
    if (kinds.size() == 9) {
        EXPECT_EQ(events[3].message().uid(), 10);
        EXPECT_EQ(events[3].message().state(), mp::ACTIVE_ACKNOWLEDGE);
        // A gap event carries the number of skipped messages and no message of its own, so code
        // that handles events must look at the kind before it uses the message.
        EXPECT_EQ(events[4].skipped(), 2u);
        EXPECT_FALSE(events[4].has_message());
        EXPECT_EQ(events[8].message().uid(), 11);
    }
}

TEST(GrpcAgainstFake, DroppedConnectionFailsTheStreamAndTheChannelRecovers)
{
    GrpcFakeServer server({"--stream-updates", "2", "--update-interval-ms", "20", "--stream-end", "drop"});
    START_FAKE(server);
    Stubs stubs(server);
    grpc::ClientContext context;
    setDeadline(context, 10000);
    auto reader = stubs.tags->SubscribeTags(&context, allTags());
    auto updates = readAll<grpc::ClientReader<sp::TagsUpdate>, sp::TagsUpdate>(*reader);
    // The initial values and both updates arrive before the connection breaks. The reads then stop
    // just as they do at a normal end, and the difference shows in the status from Finish.
    EXPECT_EQ(updates.size(), 3u);
    const grpc::Status status = reader->Finish();
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE) << status.error_message();

    grpc::ClientContext again;
    setDeadline(again, 10000);
    // After the break the channel may still be waiting to reconnect, and a call would by default
    // fail at once with UNAVAILABLE. With this flag it waits for the connection, at most until its
    // deadline.
    again.set_wait_for_ready(true);
    sp::GetVersionResponse version;
    const grpc::Status reconnected = stubs.manager->GetVersion(&again, sp::GetVersionRequest(), &version);
    EXPECT_TRUE(reconnected.ok()) << reconnected.error_message();
}

TEST(GrpcAgainstFake, CancelFromAnotherThreadEndsABlockedRead)
{
    // The fake sends the initial values and one update and then keeps the stream open and silent,
    // so a third read has nothing to return.
    GrpcFakeServer server({"--stream-updates", "1", "--update-interval-ms", "20", "--stream-end", "hold"});
    START_FAKE(server);
    Stubs stubs(server);
    // Has no deadline on purpose of the test: the cancel is then what must end the blocked read,
    // and the status cannot be DEADLINE_EXCEEDED.
    grpc::ClientContext context;
    auto reader = stubs.tags->SubscribeTags(&context, allTags());
    sp::TagsUpdate update;
    ASSERT_TRUE(reader->Read(&update));
    // Takes the single update; both messages must be consumed first, or the read below would
    // return one of them instead of blocking.
    ASSERT_TRUE(reader->Read(&update));
    std::thread stopper([&context] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        context.TryCancel();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader->Read(&update));
    stopper.join();
    // Shows that the read really blocked until the cancel. The clock starts after the thread does,
    // so somewhat less than 200 ms can be measured, and 150 leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
    EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
}

TEST(GrpcAgainstFake, SlowAnswerRunsIntoTheDeadline)
{
    // The delay of 3000 ms applies to GetVersion by name and is ten times the deadline of the
    // first call; other methods answer as usual.
    GrpcFakeServer server({"--slow", "GetVersion=3000"});
    START_FAKE(server);
    Stubs stubs(server);
    grpc::ClientContext slow;
    setDeadline(slow, 300);
    sp::GetVersionResponse version;
    EXPECT_EQ(stubs.manager->GetVersion(&slow, sp::GetVersionRequest(), &version).error_code(),
              grpc::StatusCode::DEADLINE_EXCEEDED);

    grpc::ClientContext quick;
    // The first call gives up after about 300 ms, and this one has 2000 ms, which together is less
    // than the 3000 ms delay. Status therefore has to be answered without waiting for the slow
    // method.
    setDeadline(quick, 2000);
    sp::StatusReply status;
    EXPECT_TRUE(stubs.manager->Status(&quick, sp::StatusRequest(), &status).ok());
}

// What the gRPC library makes of answers that do not parse. A unary call fails, though with the
// code of a missing answer (UNIMPLEMENTED, "No message returned for unary request"), so a caller
// cannot tell it from a refused service by the code alone. A stream message that does not parse
// only ends the reads: the final status is the server's, OK when it then closes the stream
// normally, so a stream reader sees a clean end where an update was lost.
TEST(GrpcAgainstFake, UnparsableAnswers)
{
    GrpcFakeServer server({"--corrupt", "GetVersion", "--corrupt", "Status", "--corrupt", "SubscribeTags",
                           "--stream-updates", "0"});
    START_FAKE(server);
    Stubs stubs(server);

    grpc::ClientContext badUtf8;  // version holds 0xFF
    setDeadline(badUtf8, 5000);
    sp::GetVersionResponse version;
    const grpc::Status versionStatus = stubs.manager->GetVersion(&badUtf8, sp::GetVersionRequest(), &version);
    EXPECT_FALSE(versionStatus.ok());
    EXPECT_EQ(versionStatus.error_code(), grpc::StatusCode::UNIMPLEMENTED) << versionStatus.error_message();

    grpc::ClientContext truncated;
    setDeadline(truncated, 5000);
    sp::StatusReply status;
    // Requires a failure without naming its code, so the test does not depend on which one the
    // library picks for this reply.
    EXPECT_FALSE(stubs.manager->Status(&truncated, sp::StatusRequest(), &status).ok());

    grpc::ClientContext stream;
    setDeadline(stream, 5000);
    auto reader = stubs.tags->SubscribeTags(&stream, allTags());
    sp::TagsUpdate update;
    EXPECT_FALSE(reader->Read(&update));
    EXPECT_TRUE(reader->Finish().ok());

    // The channel survives the bad answers: a method that is not corrupted works on it right
    // afterwards.
    grpc::ClientContext fine;
    setDeadline(fine, 5000);
    sp::HelloReply hello;
    EXPECT_TRUE(stubs.manager->SayHello(&fine, sp::HelloRequest(), &hello).ok());
}

TEST(GrpcAgainstFake, FakeStopsByItselfAfterItsTimeLimit)
{
    // The second argument is the time limit in seconds. The first Status call has to be made
    // within it, so nothing slow may be put in between.
    GrpcFakeServer server({}, 1.0);
    START_FAKE(server);
    Stubs stubs(server);
    grpc::ClientContext before;
    setDeadline(before, 2000);
    sp::StatusReply status;
    EXPECT_TRUE(stubs.manager->Status(&before, sp::StatusRequest(), &status).ok());

    // Waits for the process to end by itself, so the call after it is certain to meet a server
    // that is gone.
    EXPECT_TRUE(server.waitForCleanExit(10000));
    grpc::ClientContext after;
    setDeadline(after, 2000);
    // Goes through the same channel, now without a server. As wait_for_ready is not set, the call
    // fails with UNAVAILABLE instead of waiting for its deadline.
    EXPECT_EQ(stubs.manager->Status(&after, sp::StatusRequest(), &status).error_code(),
              grpc::StatusCode::UNAVAILABLE);
}

} // namespace
