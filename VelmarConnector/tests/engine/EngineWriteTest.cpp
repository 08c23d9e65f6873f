// Tag writes: results, error texts and log lines, the request's wire form as an
// older-revision server reads it, and a slow server that must not hold the engine.
#include "EngineTestSupport.h"
#include "OlderRevisionPool.h"

#include "LIBS/idl/Generated/Velmar.grpc.pb.h"

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <QJsonObject>

#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

// Drives the engine's SetTags against a fake server that a test starts through connect(), and
// checks the returned flag, the error text, the log line and the request as the fake recorded it.
// The test without a connection leaves connect() out, since nothing it does may depend on a
// server. The fixture test at the end bypasses the engine and reads the fake's replies through a
// plain gRPC stub. Wait is the upper limit in milliseconds for the waits on signals and log lines;
// they return as soon as their condition holds.
const int Wait = 15000;
const char *const SetTagsPath = "/velmar.scadaserver.proto.TagSyncService/SetTags";

// The caller's fill picks the setter and with it the kind of the value, so one helper serves bool,
// float, integer and text writes while quality and time stay the same.
Velmar::TTag tag(std::uint32_t unique, const std::function<void(ScriptVariant &)> &fill)
{
    Velmar::TTag t;
    t.Unique = unique;
    fill(t.Value);
    t.Quality = 192;
    t.TimeStamp.usec = 1700000000000000;
    t.TimeStamp.invalid = false;
    return t;
}

// The server is a member so that it outlives the test body and the base TearDown; gtest destroys
// the fixture after both.
class EngineWrite : public EngineTest
{
protected:
    // The fake comes first because its port is known once it runs, and port and address are given
    // to the engine before start(). The final wait matters: a write sent before the connected
    // signal could fail as not connected. A failed ASSERT here leaves just this helper, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
    void connect(const QStringList &options = {})
    {
        server = fake(QStringLiteral("127.0.0.1"), 0, options, "older_master.yaml");
        ASSERT_TRUE(server);
        engine().SetPort(server->port());
        engine().AddIPToConnectionList("127.0.0.1");
        start();
        ASSERT_TRUE(signals_.waitUntil([&] { return !signals_.connectedIps().empty(); }, Wait));
    }

    // Asks the fake for its records anew at each call, so it can be polled and its sizes compared
    // before and after a step. The path must be the full gRPC method path.
    std::vector<QJsonObject> calls(const char *path) const
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject &call : server->requests()) {
            if (call.value(QStringLiteral("method")).toString() == QLatin1String(path))
                out.push_back(call);
        }
        return out;
    }

    std::unique_ptr<GrpcFakeServer> server;
};

TEST_F(EngineWrite, NothingToWriteSucceedsAndNotConnectedFails)
{
    // Starts filled so that the check below proves a successful empty write clears the caller's
    // text.
    std::string error = "stale";
    EXPECT_TRUE(engine().SetTags({}, error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(log.lines().empty());
    // No address was added and start() was not called, so even a valid tag has nowhere to go.
    EXPECT_FALSE(engine().SetTags({tag(1, [](ScriptVariant &v) { v.setBool(true, KindBool); })}, error));
    EXPECT_EQ(error, "not connected to Velmar");
    // Compares the whole log, which also shows that the empty write before it left no line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"SetTags FAILED: not connected to Velmar"});
}

TEST_F(EngineWrite, ReachesTheServerInTheOlderRevisionsForm)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    std::string error;
    ASSERT_TRUE(engine().SetTags({tag(1, [](ScriptVariant &v) { v.setBool(false, KindBool); }),
                                  tag(2, [](ScriptVariant &v) { v.setFloat(3.14159265f, KindFloat32); })},
                                 error))
        << error;
    EXPECT_TRUE(error.empty());
    const std::string port = std::to_string(server->port());
    EXPECT_GE(log.waitFor("SetTags [1=false,2=3.14159] to 127.0.0.1 OK", Wait), 0);

    const std::vector<QJsonObject> writes = calls(SetTagsPath);
    // Both tags must travel in one request, not in one call each.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_GE(writes[0].value(QStringLiteral("deadline_ms")).toInt(), 3000);
    // The raw bytes are parsed with the older schema instead of the current classes, which would
    // accept newer fields without a sign.
    const QByteArray wire = QByteArray::fromHex(writes[0].value(QStringLiteral("request_hex")).toString().toLatin1());
    OlderRevisionPool older;
    ASSERT_NE(older.file(), nullptr);
    std::unique_ptr<google::protobuf::Message> request = older.make("SetTagsRequest");
    ASSERT_TRUE(request->ParseFromArray(wire.constData(), wire.size()));
    // A field the older schema lacks lands among the unknown fields. Each message keeps its own
    // set, so the nested tags are checked separately in the loop.
    EXPECT_EQ(request->GetReflection()->GetUnknownFields(*request).field_count(), 0);
    const auto *tagsField = request->GetDescriptor()->FindFieldByName("tags");
    ASSERT_EQ(request->GetReflection()->FieldSize(*request, tagsField), 2);
    for (int i = 0; i < 2; ++i) {
        const google::protobuf::Message &t = request->GetReflection()->GetRepeatedMessage(*request, tagsField, i);
        EXPECT_EQ(t.GetReflection()->GetUnknownFields(t).field_count(), 0) << i;
        const auto *d = t.GetDescriptor();
        EXPECT_EQ(t.GetReflection()->GetString(t, d->FindFieldByName("value")), i == 0 ? "false" : "3.14159");
        // The older schema must see the bool as type 1 and the 32-bit float as type 10.
        EXPECT_EQ(t.GetReflection()->GetEnumValue(t, d->FindFieldByName("type")), i == 0 ? 1 : 10);
    }
}

TEST_F(EngineWrite, ARejectionNamesTheFailedIdentifiers)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    std::string error;
    // The fake accepts 1 and refuses 3 and 4; a partial failure makes the whole call return false.
    EXPECT_FALSE(engine().SetTags({tag(1, [](ScriptVariant &v) { v.setBool(true, KindBool); }),
                                   tag(3, [](ScriptVariant &v) { v.setInt32(5, KindInt32); }),
                                   tag(4, [](ScriptVariant &v) { v.setText("line\r\nforged", KindString); })},
                                  error));
    EXPECT_EQ(error, "not written: 3, 4 (failed unique: 3,4)");
    // The log quotes all three values, the accepted one included. Carriage return and line feed
    // appear as the text \x0D\x0A, so a tag's value cannot begin a log line of its own.
    EXPECT_GE(log.waitFor("SetTags [1=true,3=5,4=line\\x0D\\x0Aforged] to 127.0.0.1 FAILED: "
                          "not written: 3, 4 (failed unique: 3,4)",
                          Wait),
              0);
}

TEST_F(EngineWrite, ASlowServerTimesOutWithoutHoldingTheEngine)
{
    // The delay of 6000 ms has to stay longer than the engine's own write deadline, or the calls
    // would succeed.
    ASSERT_NO_FATAL_FAILURE(connect({QStringLiteral("--slow"), QStringLiteral("SetTags=6000")}));
    const std::size_t versionsBefore = calls("/velmar.scadaserver.proto.VelmarManagerService/GetVersion").size();
    // Each call has its own error string and clock, so the two threads share nothing here but the
    // engine and the fixture.
    const auto write = [this](std::uint32_t unique) {
        std::string error;
        const auto started = Clock::now();
        const bool ok = engine().SetTags({tag(unique, [](ScriptVariant &v) { v.setInt16(7, KindInt16); })}, error);
        return std::make_tuple(ok, error, Clock::now() - started);
    };
    const auto started = Clock::now();
    // The async policy is needed: with the default one the write could be deferred until get() and
    // the two would run in turn.
    auto first = std::async(std::launch::async, write, 1);
    // the second write starts while the first is with the server
    ASSERT_TRUE(signals_.waitUntil([&] { return calls(SetTagsPath).size() >= 1; }, Wait));
    auto second = std::async(std::launch::async, write, 2);
    const auto a = first.get();
    const auto b = second.get();
    // Spans the start of the first write to the end of the later one, so overlapping writes make
    // it shorter than the sum of their durations.
    const auto total = Clock::now() - started;
    for (const auto &result : {a, b}) {
        EXPECT_FALSE(std::get<0>(result));
        // Status 4 is gRPC's deadline exceeded. Only the beginning is compared, because the
        // message in the brackets comes from the gRPC library.
        EXPECT_EQ(std::get<1>(result).rfind("grpc code 4 (", 0), 0u) << std::get<1>(result);
        // The lower limit tells a real timeout from a call that failed at once.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::get<2>(result)).count(), 4500);
    }
    // side by side, not one after the other
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(total).count(), 9500);
    // and the control cycle went on checking the connection meanwhile
    EXPECT_GE(calls("/velmar.scadaserver.proto.VelmarManagerService/GetVersion").size(), versionsBefore + 2);
    EXPECT_GE(log.waitFor("SetTags [1=7] to 127.0.0.1 FAILED: grpc code 4 (", Wait), 0);
}

// The fixtures of the older revision's server: what the fake answers carries nothing that
// revision lacks, so the engine's peers in these tests are that server byte for byte.
TEST(OlderRevisionFixture, TheFakeAnswersInTheOlderForm)
{
    namespace proto = velmar::scadaserver::proto;
    // The update interval is far longer than the 10 s deadlines below, which keeps periodic
    // updates out of the one message the test reads.
    GrpcFakeServer server({QStringLiteral("--update-interval-ms"), QStringLiteral("60000")}, 60,
                          dataFile("older_master.yaml"));
    QString failure;
    ASSERT_TRUE(server.start(&failure)) << failure.toStdString();
    auto channel = grpc::CreateChannel(server.address(), grpc::InsecureChannelCredentials());
    auto tags = proto::TagSyncService::NewStub(channel);
    OlderRevisionPool older;
    ASSERT_NE(older.file(), nullptr);
    // Serializes the current message, parses it with the older schema and counts what that schema
    // does not know, in the message and in its tags. It uses EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    const auto unknownFields = [&older](const char *name, const google::protobuf::Message &current) {
        std::unique_ptr<google::protobuf::Message> old = older.make(name);
        EXPECT_TRUE(old->ParseFromString(current.SerializeAsString())) << name;
        int unknown = old->GetReflection()->GetUnknownFields(*old).field_count();
        // Null for a message without tags, such as the status reply; the loop is then skipped.
        const auto *tagsField = old->GetDescriptor()->FindFieldByName("tags");
        for (int i = 0; tagsField && i < old->GetReflection()->FieldSize(*old, tagsField); ++i) {
            const google::protobuf::Message &t = old->GetReflection()->GetRepeatedMessage(*old, tagsField, i);
            unknown += t.GetReflection()->GetUnknownFields(t).field_count();
        }
        return unknown;
    };

    grpc::ClientContext statusContext;
    statusContext.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    proto::RedundanceStatusReply status;
    ASSERT_TRUE(tags->GetRedundanceStatus(&statusContext, proto::RedundanceStatusRequest(), &status).ok());
    EXPECT_TRUE(status.is_master());
    EXPECT_EQ(unknownFields("RedundanceStatusReply", status), 0);

    // A gRPC client context serves a single call, so the stream needs a new one.
    grpc::ClientContext streamContext;
    streamContext.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    proto::SubscribeTagsRequest request;
    request.set_send_initial_values(true);
    auto reader = tags->SubscribeTags(&streamContext, request);
    proto::TagsUpdate update;
    ASSERT_TRUE(reader->Read(&update));
    ASSERT_EQ(update.tags_size(), 3);
    EXPECT_EQ(unknownFields("TagsUpdate", update), 0);
    // The subscription would otherwise stay open and Finish would wait for it. The final status is
    // ignored because cancelling makes it an error.
    streamContext.TryCancel();
    reader->Finish();
}

} // namespace
