// Wire form of the runtime server messages: byte examples, presence, packing, UTF-8,
// unknown fields and the older revision of the server package.
#include "LIBS/idl/Generated/Velmar.pb.h"
#include "LIBS/idl/Generated/messages.pb.h"
#include "LIBS/idl/Generated/protocol_mgmt.pb.h"
#include "LIBS/idl/Generated/velmar_base.pb.h"
#include "OlderRevisionPool.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sp = velmar::scadaserver::proto;
namespace bp = velmar::proto;
namespace pp = velmar::protocol::proto;
namespace mp = velmar::messages::proto;
using google::protobuf::Message;

// Takes ints so that values such as 0xFF and character literals such as 'p' can share one list
// without a narrowing error. Zero bytes are kept, because the string grows by push_back and not
// from a C string: bytes({0xFF, 0x00}) has size 2.
std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(static_cast<char>(b));
    return out;
}

// Used on both sides of the encode comparison so that a mismatch prints readable byte pairs
// instead of raw control characters.
std::string hex(const std::string &data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable has to be unsigned: where char is signed, 0xC0 would be -64, and shifting
    // it would index before the start of the digit table. As written, 0xC0 gives 12 and 0, hence
    // "C0".
    for (unsigned char c : data) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Collects what the protobuf library logs while it lives.
class LogCapture
{
public:
    // SetLogHandler takes a plain function pointer, which can't carry an object, so the text goes
    // to a static string shared by all instances. The constructor empties it and keeps the
    // previous handler for the destructor to put back. Captures must not overlap: a second one
    // would wipe the text of the first.
    LogCapture() { s_text.clear(); m_old = google::protobuf::SetLogHandler(&LogCapture::handle); }
    ~LogCapture() { google::protobuf::SetLogHandler(m_old); }
    const std::string &text() const { return s_text; }

private:
    static void handle(google::protobuf::LogLevel, const char *, int, const std::string &message)
    {
        s_text += message + "\n";
    }
    static std::string s_text;
    google::protobuf::LogHandler *m_old;
};
std::string LogCapture::s_text;

// One encoding example: how to build the message and the exact bytes it must give.
struct EncodeCase
{
    const char *name;
    // A factory rather than a ready message, so a run of the test builds its own object and
    // nothing is shared between cases.
    std::function<std::unique_ptr<Message>()> make;
    // A std::string and not a C string, because the expected bytes contain zeros, which would cut
    // a C string short.
    std::string wire;
};

// The table is built on the first call and then lives until the program ends, so the returned
// reference stays valid.
const std::vector<EncodeCase> &encodeCases()
{
    static const std::vector<EncodeCase> cases = {
        {"TagValue with unique 0 and nothing else", [] { return std::make_unique<sp::TagValue>(); }, ""},
        {"empty SetTagsRequest", [] { return std::make_unique<sp::SetTagsRequest>(); }, ""},
        {"TagValue with an empty typed",
         [] {
             auto m = std::make_unique<sp::TagValue>();
             // Calling the mutable accessor is enough to make the submessage present, even though
             // nothing is set in it. It is written as tag 0x4A (field 9, length-delimited) with
             // length 0.
             m->mutable_typed();
             return m;
         },
         bytes({0x4A, 0x00})},
        {"ScalarValue int32 zero",
         [] {
             auto m = std::make_unique<sp::ScalarValue>();
             m->set_type(sp::TYPE_INT32);
             // The member i belongs to a oneof, which records which member is set, so a zero is
             // still written as 0x18 0x00. A plain field such as type would be left out at zero.
             m->set_i(0);
             return m;
         },
         bytes({0x08, 0x06, 0x18, 0x00})},
        {"ScalarValue unknown without member", [] { return std::make_unique<sp::ScalarValue>(); }, ""},
        {"ScalarValue f zero",
         [] {
             auto m = std::make_unique<sp::ScalarValue>();
             // A double takes eight fixed bytes after tag 0x11, here all zero; it appears at all
             // because oneof members have presence.
             m->set_f(0.0);
             return m;
         },
         bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"ScalarValue s empty",
         [] {
             auto m = std::make_unique<sp::ScalarValue>();
             m->set_s("");
             return m;
         },
         bytes({0x22, 0x00})},
        {"ScalarValue uint64 max as the same 64 bits",
         [] {
             auto m = std::make_unique<sp::ScalarValue>();
             m->set_type(sp::TYPE_UINT64);
             // The field is signed, so the largest unsigned value travels as -1 with the same 64
             // bits. A varint holds 7 bits per byte: nine 0xFF bytes carry 63 bits and the final
             // 0x01 carries the last one.
             m->set_i(static_cast<int64_t>(UINT64_MAX));
             return m;
         },
         bytes({0x08, 0x09, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"TagValue unique -1",
         [] {
             auto m = std::make_unique<sp::TagValue>();
             // Negative numbers are widened to 64 bits before encoding, so -1 costs ten bytes here
             // and not five.
             m->set_unique(-1);
             return m;
         },
         bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"TagValue quality 192 with telecontrol ok",
         [] {
             auto m = std::make_unique<sp::TagValue>();
             // The two flags combine to 8384. Its low 7 bits are 0x40, sent as 0xC0 with the
             // continuation bit, and the rest is 65, sent as 0x41: 64 + 65 * 128 = 8384.
             m->set_quality(sp::QUALITY_GOOD | sp::QUALITY_TELECONTROL_OK);
             return m;
         },
         bytes({0x20, 0xC0, 0x41})},
        {"TagValue in field order as the tag writer fills it",
         [] {
             // The setters run from the highest field number to the lowest to show that call order
             // has no effect: the serializer writes fields 1, 2, 3, 4, 5, 8 and 9 in that order.
             auto m = std::make_unique<sp::TagValue>();
             m->mutable_typed()->set_type(sp::TYPE_BOOL);  // set first, written last
             m->mutable_typed()->set_i(1);
             m->set_time_invalid(true);
             m->set_timestamp_us(1);
             m->set_quality(192);
             m->set_value("true");
             m->set_type(sp::TYPE_BOOL);
             m->set_unique(5);
             return m;
         },
         bytes({0x08, 0x05, 0x10, 0x01, 0x1A, 0x04, 't', 'r', 'u', 'e', 0x20, 0xC0, 0x01, 0x28, 0x01, 0x40, 0x01,
                0x4A, 0x04, 0x08, 0x01, 0x18, 0x01})},
        {"GetTagsRequest ids 1 2 300 packed",
         [] {
             auto m = std::make_unique<sp::GetTagsRequest>();
             // Packed numbers share one tag and one length. 1 and 2 take a byte each and 300 takes
             // two, 0xAC 0x02 (44 + 2 * 128), so the length is 4.
             for (int id : {1, 2, 300})
                 m->add_unique_ids(id);
             return m;
         },
         bytes({0x0A, 0x04, 0x01, 0x02, 0xAC, 0x02})},
        {"SetTagsResponse failed ids packed",
         [] {
             auto m = std::make_unique<sp::SetTagsResponse>();
             m->add_failed_unique_ids(7);
             // The packed length counts bytes and not elements: one byte for 7 plus ten for -1
             // gives 0x0B.
             m->add_failed_unique_ids(-1);
             return m;
         },
         bytes({0x1A, 0x0B, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"SetTagsRequest with two empty tags",
         [] {
             auto m = std::make_unique<sp::SetTagsRequest>();
             // A repeated message element is written even when empty, as 0x0A 0x00, so the
             // receiver still sees two tags.
             m->add_tags();
             m->add_tags()->set_unique(2);
             return m;
         },
         bytes({0x0A, 0x00, 0x0A, 0x02, 0x08, 0x02})},
        {"SubscribeTagsRequest as the tag client sends it",
         [] {
             auto m = std::make_unique<sp::SubscribeTagsRequest>();
             // No ids are added, so the id list leaves no trace on the wire and the bytes start at
             // field 2.
             m->set_send_initial_values(true);
             m->set_update_interval_ms(100);
             return m;
         },
         bytes({0x10, 0x01, 0x18, 0x64})},
        {"RedundancyCommandRequest YIELD",
         [] {
             auto m = std::make_unique<sp::RedundancyCommandRequest>();
             m->set_command(sp::RedundancyCommandRequest::YIELD);
             return m;
         },
         bytes({0x08, 0x03})},
        {"HelloRequest of the connection test",
         [] {
             auto m = std::make_unique<sp::HelloRequest>();
             // The name has 17 characters, hence length byte 0x11 and 19 bytes in total. The
             // explicit size in the expected string must be changed along with the name.
             m->set_name("Vaduzovizodu Razo");
             return m;
         },
         std::string("\x0A\x11Vaduzovizodu Razo", 19)},
        {"DiagnosticsReply 4 GiB total", [] {
             auto m = std::make_unique<sp::DiagnosticsReply>();
             // The value is 2 to the power 32. Four 0x80 bytes supply 28 zero bits, and 0x10 adds
             // 16 * 2^28.
             m->set_total_memory_bytes(4294967296ULL);
             return m;
         },
         bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x10})},
        {"velmar.proto.Empty", [] { return std::make_unique<bp::Empty>(); }, ""},
        {"StringValue empty", [] { return std::make_unique<bp::StringValue>(); }, ""},
        {"BoolValue false", [] { return std::make_unique<bp::BoolValue>(); }, ""},
        {"Int32Value -1",
         [] {
             auto m = std::make_unique<bp::Int32Value>();
             m->set_value(-1);
             return m;
         },
         bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"IfaceIndexReq at its defaults", [] { return std::make_unique<pp::IfaceIndexReq>(); }, ""},
        {"IfaceStateReq pause carries only ref",
         [] {
             auto m = std::make_unique<pp::IfaceStateReq>();
             m->mutable_ref()->set_protocol_id("p");
             // False is the default of a field without presence, so it is not written, and the
             // receiver can't tell it from a run that was never set.
             m->set_run(false);
             return m;
         },
         bytes({0x0A, 0x03, 0x0A, 0x01, 'p'})},
        {"DeviceStateReq run with empty ref",
         [] {
             auto m = std::make_unique<pp::DeviceStateReq>();
             // An empty ref is still present and is sent as 0x0A 0x00.
             m->mutable_ref();
             m->set_run(true);
             return m;
         },
         bytes({0x0A, 0x00, 0x10, 0x01})},
        {"ProtocolList keeps an empty id",
         [] {
             auto m = std::make_unique<pp::ProtocolList>();
             m->add_ids("b");
             // Elements of a repeated string are kept even when empty, and in the order added, not
             // sorted.
             m->add_ids("");
             m->add_ids("a");
             return m;
         },
         bytes({0x0A, 0x01, 'b', 0x0A, 0x00, 0x0A, 0x01, 'a'})},
        {"RawCmdReq payload with 0xFF",
         [] {
             auto m = std::make_unique<pp::RawCmdReq>();
             // The payload may hold arbitrary bytes: reading it back in the test succeeds, whereas
             // a string field with 0xFF would make the parse fail.
             m->set_payload(bytes({0xFF, 0x00}));
             return m;
         },
         bytes({0x12, 0x02, 0xFF, 0x00})},
        {"SubscribeRequest of the message client",
         [] {
             auto m = std::make_unique<mp::SubscribeRequest>();
             m->set_client_name("qel-cfg-diag");
             return m;
         },
         std::string("\x12\x0Cqel-cfg-diag", 14)},
        {"SubscribeRequest only archived",
         [] {
             auto m = std::make_unique<mp::SubscribeRequest>();
             m->set_only_archived(true);
             m->set_client_name("qel-cfg-diag");
             return m;
         },
         std::string("\x08\x01\x12\x0Cqel-cfg-diag", 16)},
        {"MessageItem uid -1",
         [] {
             auto m = std::make_unique<mp::MessageItem>();
             m->set_uid(-1);
             return m;
         },
         bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"MessageEvent DELTA without message",
         [] {
             auto m = std::make_unique<mp::MessageEvent>();
             m->set_seq(300);
             // DELTA is the zero value of its enum, so setting it adds no bytes and only seq
             // remains: 300 as 0xAC 0x02.
             m->set_kind(mp::DELTA);
             return m;
         },
         bytes({0x08, 0xAC, 0x02})},
        {"ContextValue with int value",
         [] {
             auto m = std::make_unique<mp::ContextValue>();
             m->set_name("n");
             // The nested value is encoded first as 0x18 0x02, and its size, 2, becomes the length
             // after tag 0x12.
             m->mutable_value()->set_i(2);
             return m;
         },
         bytes({0x0A, 0x01, 'n', 0x12, 0x02, 0x18, 0x02})},
        {"SendMessagesResponse zero counts", [] { return std::make_unique<mp::SendMessagesResponse>(); }, ""},
    };
    return cases;
}

// Checks both directions separately: the built message must give the listed bytes, and those same
// bytes must parse into an equal message.
TEST(GrpcWire, EncodesTheDocumentedBytesAndReadsThemBack)
{
    for (const EncodeCase &c : encodeCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> message = c.make();
        std::string wire;
        ASSERT_TRUE(message->SerializeToString(&wire));
        EXPECT_EQ(hex(wire), hex(c.wire));
        // New() makes an empty message of the same concrete type and hands ownership to the
        // caller, so the loop needs no knowledge of the type.
        std::unique_ptr<Message> back(message->New());
        // Parses the expected bytes rather than the ones just produced, so an encoding error can't
        // hide a decoding error.
        ASSERT_TRUE(back->ParseFromString(c.wire));
        EXPECT_EQ(back->SerializeAsString(), c.wire);
        EXPECT_EQ(back->DebugString(), message->DebugString());
    }
}

TEST(GrpcWire, PresenceOfTypedAndOfRef)
{
    sp::TagValue tag;
    ASSERT_TRUE(tag.ParseFromString(bytes({0x4A, 0x00})));
    EXPECT_TRUE(tag.has_typed());
    EXPECT_EQ(tag.typed().value_case(), sp::ScalarValue::VALUE_NOT_SET);

    // ParseFromString clears the message first, so the typed part left by the previous parse is
    // gone although the object is reused.
    ASSERT_TRUE(tag.ParseFromString(bytes({0x1A, 0x01, '7'})));
    EXPECT_FALSE(tag.has_typed());
    EXPECT_EQ(tag.value(), "7");
    // Reading an absent submessage yields the shared default instance without creating one, which
    // is why the addresses can be compared.
    EXPECT_EQ(&tag.typed(), &sp::ScalarValue::default_instance());

    // An untouched request and a pause with an empty ref both read run as false; has_ref is what
    // tells them apart.
    pp::IfaceStateReq unset;
    EXPECT_EQ(unset.SerializeAsString(), "");
    EXPECT_FALSE(unset.has_ref());
    pp::IfaceStateReq pause;
    ASSERT_TRUE(pause.ParseFromString(bytes({0x0A, 0x00})));
    EXPECT_TRUE(pause.has_ref());
    EXPECT_FALSE(pause.run());

    mp::MessageEvent delta;
    ASSERT_TRUE(delta.ParseFromString(bytes({0x08, 0x01})));
    // With only seq on the wire the message is absent, yet its getters can still be called and
    // return defaults. A reader must ask has_message before treating uid 0 or ACTIVE as data.
    EXPECT_FALSE(delta.has_message());
    EXPECT_EQ(delta.message().uid(), 0);
    EXPECT_EQ(delta.message().state(), mp::ACTIVE);
    EXPECT_EQ(delta.message().context_size(), 0);
}

struct DecodeCase
{
    const char *name;
    // The factory returns a raw pointer that the caller owns; the test loop puts it into a
    // unique_ptr at once.
    std::function<Message *()> make;
    std::string wire;
    std::string expectDebug;  // DebugString of the result
};

// Covers input that is valid but differs from what this side would write, such as unpacked lists,
// several members of one oneof, or undeclared enum numbers.
TEST(GrpcWire, DecodesWhatPeersMaySend)
{
    // Repeated numbers are accepted under tag 0x08 one by one or under 0x0A packed, and are
    // appended in wire order. For a oneof the last member on the wire wins. The bytes ending in
    // 0xF8 0x3F are the double 1.5, low byte first, and "\377" is the octal escape DebugString
    // uses for 0xFF.
    const DecodeCase cases[] = {
        {"unpacked ids", [] { return new sp::GetTagsRequest; },
         bytes({0x08, 0x01, 0x08, 0x02, 0x08, 0xAC, 0x02}), "unique_ids: 1\nunique_ids: 2\nunique_ids: 300\n"},
        {"packed and unpacked mixed in wire order", [] { return new sp::SubscribeTagsRequest; },
         bytes({0x08, 0x05, 0x0A, 0x02, 0x01, 0x02, 0x08, 0x03}),
         "unique_ids: 5\nunique_ids: 1\nunique_ids: 2\nunique_ids: 3\n"},
        {"unpacked failed ids", [] { return new sp::SetTagsResponse; }, bytes({0x18, 0x04, 0x18, 0x05}),
         "failed_unique_ids: 4\nfailed_unique_ids: 5\n"},
        {"oneof: i then s, s wins", [] { return new sp::ScalarValue; },
         bytes({0x18, 0x05, 0x22, 0x01, 'x'}), "s: \"x\"\n"},
        {"oneof: s then f, f wins", [] { return new sp::ScalarValue; },
         bytes({0x22, 0x01, 'x', 0x11, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "f: 1.5\n"},
        {"undeclared ScadaStatus 7 kept", [] { return new sp::StatusReply; }, bytes({0x08, 0x07}), "status: 7\n"},
        {"undeclared TaskState 7 kept", [] { return new bp::TaskStateReply; }, bytes({0x08, 0x07}), "state: 7\n"},
        {"undeclared MessageState 7 kept", [] { return new mp::MessageItem; }, bytes({0x10, 0x07}), "state: 7\n"},
        {"any nonzero varint is true", [] { return new sp::RedundanceStatusReply; }, bytes({0x08, 0x02}),
         "is_master: true\n"},
        {"status reply of the older revision", [] { return new sp::RedundanceStatusReply; }, bytes({0x08, 0x01}),
         "is_master: true\n"},
        {"raw response with arbitrary bytes", [] { return new bp::RawResponse; }, bytes({0x0A, 0x01, 0xFF, 0x10, 0x02}),
         "data: \"\\377\"\nstate: RAW_BROKEN\n"},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> message(c.make());
        ASSERT_TRUE(message->ParseFromString(c.wire));
        EXPECT_EQ(message->DebugString(), c.expectDebug);
    }
    // An enum number without a declared name is kept as a number and must also be written back
    // unchanged, so passing a message on doesn't lose it.
    sp::StatusReply status;
    ASSERT_TRUE(status.ParseFromString(bytes({0x08, 0x07})));
    EXPECT_EQ(status.SerializeAsString(), bytes({0x08, 0x07}));
    // Only field 1 is on the wire; the two status numbers that are missing read as zero.
    sp::RedundanceStatusReply old;
    ASSERT_TRUE(old.ParseFromString(bytes({0x08, 0x01})));
    EXPECT_EQ(old.local_status(), 0u);
    EXPECT_EQ(old.neighbor_status(), 0u);
}

// One input that must be refused, with the field that the library's error text has to name, if it
// names one.
struct BadCase
{
    const char *name;
    std::function<Message *()> make;
    std::string wire;
    const char *loggedField;  // full name in the error text, or "" for a plain malformed record
};

// A bad string at any depth fails the outermost parse, even after a good element has been read, as
// in the last case.
TEST(GrpcWire, MalformedOrNonUtf8InputFailsTheWholeParse)
{
    // The structural cases break different rules: 0x3A 0x05 promises five bytes and one follows,
    // the varint runs to eleven bytes where ten is the maximum, and 0x7F announces 127 bytes with
    // two left. 0xC3 on its own is the first half of a two-byte UTF-8 character.
    const BadCase cases[] = {
        {"TagValue name 0xFF", [] { return new sp::TagValue; }, bytes({0x3A, 0x01, 0xFF}),
         "velmar.scadaserver.proto.TagValue.name"},
        {"typed s 0xFF inside a TagValue", [] { return new sp::TagValue; }, bytes({0x4A, 0x03, 0x22, 0x01, 0xFF}),
         "velmar.scadaserver.proto.ScalarValue.s"},
        {"IfaceRef iface_id 0xFF", [] { return new bp::IfaceRef; }, bytes({0x12, 0x01, 0xFF}),
         "velmar.proto.IfaceRef.iface_id"},
        {"ProtocolList id 0xC3 alone", [] { return new pp::ProtocolList; }, bytes({0x0A, 0x01, 0xC3}),
         "velmar.protocol.proto.ProtocolList.ids"},
        {"ContextValue name 0xFF", [] { return new mp::ContextValue; }, bytes({0x0A, 0x01, 0xFF}),
         "velmar.messages.proto.ContextValue.name"},
        {"truncated record", [] { return new sp::TagValue; }, bytes({0x3A, 0x05, 'a'}), ""},
        {"malformed varint", [] { return new sp::TagValue; },
         bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), ""},
        {"length beyond the input", [] { return new sp::GetTagsResponse; }, bytes({0x0A, 0x7F, 0x08, 0x01}), ""},
        {"bad repeated element", [] { return new sp::TagsUpdate; }, bytes({0x0A, 0x02, 0x08, 0x01, 0x0A, 0x03, 0x3A, 0x01, 0xFF}),
         "velmar.scadaserver.proto.TagValue.name"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> message(c.make());
        // Created anew for each case, so text logged by an earlier case can't satisfy this one.
        LogCapture log;
        EXPECT_FALSE(message->ParseFromString(c.wire));
        // With an empty field name just the failed parse is checked and the log is ignored.
        if (*c.loggedField) {
            EXPECT_NE(log.text().find(c.loggedField), std::string::npos) << log.text();
        }
    }
}

// Writing is more lenient than reading: the string check logs an error but still yields the bytes.
// The result, 0x3A 0x01 0xFF, is the same input the parser refuses in the test above, so a
// successful serialization doesn't prove that a peer can read it.
TEST(GrpcWire, SerialisingNonUtf8WritesTheBytesAndLogs)
{
    sp::TagValue tag;
    tag.set_name(bytes({0xFF}));
    LogCapture log;
    EXPECT_EQ(tag.SerializeAsString(), bytes({0x3A, 0x01, 0xFF}));
    EXPECT_NE(log.text().find("velmar.scadaserver.proto.TagValue.name"), std::string::npos) << log.text();
}

TEST(GrpcWire, UndeclaredFieldsSurviveAndFollowTheDeclaredOnes)
{
    // field 15 varint 1, then unique 3: written back after the declared field
    sp::TagValue tag;
    // Tag 0x78 is field 15 with a varint. It comes first in the input but moves behind unique on
    // output.
    ASSERT_TRUE(tag.ParseFromString(bytes({0x78, 0x01, 0x08, 0x03})));
    EXPECT_EQ(tag.unique(), 3);
    EXPECT_EQ(tag.SerializeAsString(), bytes({0x08, 0x03, 0x78, 0x01}));

    // a declared number with another wire type is kept as undeclared, not a failure
    sp::TagValue odd;
    // Tag 0x0A is field 1 as length-delimited data, while unique is a varint, so unique stays 0
    // and the three bytes are preserved.
    ASSERT_TRUE(odd.ParseFromString(bytes({0x0A, 0x01, 'x'})));
    EXPECT_EQ(odd.unique(), 0);
    EXPECT_EQ(odd.SerializeAsString(), bytes({0x0A, 0x01, 'x'}));

    pp::ProtocolList list;
    ASSERT_TRUE(list.ParseFromString(bytes({0x0A, 0x01, 'a', 0x10, 0x05})));
    ASSERT_EQ(list.ids_size(), 1);
    EXPECT_EQ(list.ids(0), "a");
}

// Shows what a merge does to each kind of field, and how CopyFrom differs.
TEST(GrpcWire, MergeOverwritesSetFieldsAppendsListsAndMergesTyped)
{
    sp::TagValue target;
    target.set_unique(1);
    target.set_value("old");
    target.set_quality(192);
    target.mutable_typed()->set_type(sp::TYPE_INT32);
    target.mutable_typed()->set_i(4);

    // The source leaves unique and quality at zero. Without presence a zero counts as not set, so
    // the target keeps 1 and 192; a merge can't reset such a field.
    sp::TagValue source;
    source.set_value("new");
    // Typed is merged member by member and not replaced: the oneof switches from i to s, but the
    // type stays TYPE_INT32 because the source didn't set one. The merged type and value therefore
    // no longer match.
    source.mutable_typed()->set_s("text");
    target.MergeFrom(source);

    EXPECT_EQ(target.unique(), 1);
    EXPECT_EQ(target.value(), "new");
    EXPECT_EQ(target.quality(), 192);
    EXPECT_EQ(target.typed().type(), sp::TYPE_INT32);
    EXPECT_EQ(target.typed().value_case(), sp::ScalarValue::kS);

    mp::MessageItem a, b;
    a.add_context()->set_name("x");
    a.set_uid(4);
    b.add_context()->set_name("y");
    b.set_state(mp::INACTIVE);
    // The lists are joined, with the entries of b after those of a, and uid 4 survives because b
    // has none.
    a.MergeFrom(b);
    ASSERT_EQ(a.context_size(), 2);
    EXPECT_EQ(a.context(1).name(), "y");
    EXPECT_EQ(a.uid(), 4);
    EXPECT_EQ(a.state(), mp::INACTIVE);

    sp::TagValue fresh;
    // Merging into a message without typed creates it.
    fresh.MergeFrom(source);
    EXPECT_TRUE(fresh.has_typed());
    // CopyFrom clears the target first, so the two context entries become one and uid falls back
    // to 0.
    a.CopyFrom(b);
    EXPECT_EQ(a.context_size(), 1);
    EXPECT_EQ(a.uid(), 0);
}

// The older revision of the server package, as the COM connector's peers have it.
class OlderRevision : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no message is made when the
    // older file didn't load.
    void SetUp() override { ASSERT_NE(m_old.file(), nullptr); }

    std::unique_ptr<Message> make(const char *name) { return m_old.make(name); }

    // Each test has its own fixture and so its own pool, which outlives the messages held as
    // locals in the test body.
    OlderRevisionPool m_old;
};

TEST_F(OlderRevision, KeepsTypedAsUndeclaredAndWritesItBackUnchanged)
{
    sp::TagValue tag;
    tag.set_unique(9);
    tag.set_value("1.5");
    tag.mutable_typed()->set_type(sp::TYPE_FLOAT64);
    tag.mutable_typed()->set_f(1.5);
    const std::string wire = tag.SerializeAsString();

    std::unique_ptr<Message> old = make("TagValue");
    ASSERT_TRUE(old->ParseFromString(wire));
    // The older type has no field 9, so the whole typed submessage lands in the unknown fields as
    // a single entry, whatever it contains.
    EXPECT_EQ(old->GetReflection()->GetUnknownFields(*old).field_count(), 1);
    EXPECT_EQ(old->GetReflection()->GetUnknownFields(*old).field(0).number(), 9);
    // The bytes can match exactly because undeclared fields are written after the declared ones,
    // and typed has the highest number in this message anyway.
    EXPECT_EQ(old->SerializeAsString(), wire);
}

TEST_F(OlderRevision, ItsMessagesArriveWithoutTheNewFields)
{
    std::unique_ptr<Message> oldTag = make("TagValue");
    // The older types have no generated class here, so fields are set through reflection, with
    // descriptors looked up in the message's own type.
    const auto *d = oldTag->GetDescriptor();
    oldTag->GetReflection()->SetInt32(oldTag.get(), d->FindFieldByName("unique"), 3);
    oldTag->GetReflection()->SetString(oldTag.get(), d->FindFieldByName("value"), "42");
    sp::TagValue tag;
    // The two revisions meet only as serialized bytes; the number and wire type of a field decide
    // where it lands, not its name.
    ASSERT_TRUE(tag.ParseFromString(oldTag->SerializeAsString()));
    EXPECT_FALSE(tag.has_typed());
    EXPECT_EQ(tag.value(), "42");

    std::unique_ptr<Message> oldStatus = make("RedundanceStatusReply");
    oldStatus->GetReflection()->SetBool(oldStatus.get(), oldStatus->GetDescriptor()->FindFieldByName("is_master"), true);
    sp::RedundanceStatusReply status;
    ASSERT_TRUE(status.ParseFromString(oldStatus->SerializeAsString()));
    EXPECT_TRUE(status.is_master());
    EXPECT_EQ(status.local_status(), 0u);
    EXPECT_EQ(status.neighbor_status(), 0u);
}

} // namespace
