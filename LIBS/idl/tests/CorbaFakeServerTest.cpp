// A C++ client on the generated stubs against the fake runtime server: the
// locator through corbaloc, the services it names, callbacks and pushes.

#include "LIBS/idl/Generated/VelmarServer.hh"
#include "CorbaCollectors.h"
#include "CorbaTestOrb.h"
#include "FakeRuntimeServerProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The result is a new reference that the caller owns, so callers put it in a _var at once. It is
// nil both for an empty IOR and for an object of another interface, which lets one is_nil check
// cover both cases.
template <class T>
typename T::_ptr_type narrowed(const std::string& ior)
{
    // The locator answers an empty string for a service it does not offer, so that answer becomes
    // nil here before the ORB is asked to parse it.
    if (ior.empty())
        return T::_nil();
    // _narrow returns its own reference, so releasing the untyped one at the end of the function
    // leaves the result valid.
    CORBA::Object_var obj = CorbaTest::orb()->string_to_object(ior.c_str());
    return T::_narrow(obj);
}

// Needs a started server, since the address comes from the running process object. The caller
// picks the version through T: asking a first-version server for VelmarIORLocatorX2 gives nil
// instead of an exception. As with narrowed, the caller owns the result.
template <class T>
typename T::_ptr_type locator(FakeRuntimeServerProcess& server)
{
    // The Latin-1 bytes live in a temporary that lasts until the end of this statement, long
    // enough for string_to_object to read them. Keeping the constData pointer for a later line
    // would leave it dangling.
    CORBA::Object_var obj = CorbaTest::orb()->string_to_object(server.locatorAddress().toLatin1().constData());
    return T::_narrow(obj);
}

// The return type has to be void because the ASSERT macros leave the function with a bare return.
// The error text filled in by start becomes part of the failure message.
void startServer(FakeRuntimeServerProcess& server)
{
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
}

// The IDL type that the Any of a pushed tag must hold for its kind code.
CORBA::TCKind expectedAnyKind(unsigned type)
{
    // The index is the kind code itself, so the order of the entries is the table: 7 gives tk_long
    // and 12 gives tk_string. Codes 3 and 4 share tk_octet, so the Any alone cannot tell them
    // apart. Codes 11 and 13 to 15 stand for an Any without a value.
    static const CORBA::TCKind kinds[] = {
        CORBA::tk_boolean, CORBA::tk_float, CORBA::tk_double, CORBA::tk_octet, CORBA::tk_octet,
        CORBA::tk_short, CORBA::tk_ushort, CORBA::tk_long, CORBA::tk_ulong, CORBA::tk_longlong,
        CORBA::tk_ulonglong, CORBA::tk_null, CORBA::tk_string, CORBA::tk_null, CORBA::tk_null, CORBA::tk_null,
    };
    // The bound equals the number of entries above and must follow it if the table grows. A code
    // such as 16 gives tk_null instead of a read past the end.
    return type < 16 ? kinds[type] : CORBA::tk_null;
}

// Goes from the locator to the TagSync IOR, then to the tag server and its accessor. GetServiceIOR
// belongs to the second-version locator, so this helper suits servers of that version that offer
// TagSync. The intermediate references are released on return, and the caller owns the accessor.
VELMAR_ORB::ItemsAccessor_ptr itemsAccessorOf(FakeRuntimeServerProcess& server)
{
    VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
    CORBA::String_var ior = loc->GetServiceIOR("TagSync");
    VELMAR_ORB::VelmarServer_var tagServer = narrowed<VELMAR_ORB::VelmarServer>(ior.in());
    return tagServer->GetItemsInterface();
}

TEST(CorbaFakeServer, SecondVersionLocatorNamesEveryService)
{
    FakeRuntimeServerProcess::Options options;
    // The same text must come back from VelmarVersion below, which shows that the option reached
    // the server process.
    options.velmarVersion = QStringLiteral("2.7.1");
    FakeRuntimeServerProcess server(options);
    startServer(server);

    VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
    ASSERT_FALSE(CORBA::is_nil(loc));
    CORBA::String_var version = loc->VelmarVersion();
    EXPECT_STREQ(version.in(), "2.7.1");

    // Each service narrows to the interface the client expects of it.
    using Check = bool (*)(const std::string&);
    // The interfaces are different C++ types, so each row carries its own check as a function
    // pointer. That works because the lambdas capture nothing. The temporary _var in each lambda
    // owns the narrowed reference and releases it once the nil test is done.
    const std::pair<const char*, Check> services[] = {
        {"TagSync", [](const std::string& ior) { return !CORBA::is_nil(VELMAR_ORB::VelmarServer_var(narrowed<VELMAR_ORB::VelmarServer>(ior))); }},
        {"TagSyncV2", [](const std::string& ior) { return !CORBA::is_nil(VELMAR_ORB::VelmarServerV2_var(narrowed<VELMAR_ORB::VelmarServerV2>(ior))); }},
        {"SCADAServer", [](const std::string& ior) { return !CORBA::is_nil(VELMAR_ORB::SCADAServerX2_var(narrowed<VELMAR_ORB::SCADAServerX2>(ior))); }},
        {"MessageServer", [](const std::string& ior) { return !CORBA::is_nil(VELMAR_ORB::MessageServer_var(narrowed<VELMAR_ORB::MessageServer>(ior))); }},
        {"OPCClient", [](const std::string& ior) { return !CORBA::is_nil(VELMAR_ORB::VelmarOPCProtocol_var(narrowed<VELMAR_ORB::VelmarOPCProtocol>(ior))); }},
        {"VelmarTool", [](const std::string& ior) { return !CORBA::is_nil(VELMAR_ORB::VelmarTools_var(narrowed<VELMAR_ORB::VelmarTools>(ior))); }},
    };
    for (const auto& s : services) {
        // Adds the service name to a failure, which would otherwise point at the same line for
        // each of the six rows.
        SCOPED_TRACE(s.first);
        CORBA::String_var ior = loc->GetServiceIOR(s.first);
        EXPECT_TRUE(s.second(ior.in()));
    }
    // An unknown name is answered with an empty string, not with an exception; narrowed relies on
    // that convention.
    CORBA::String_var unknown = loc->GetServiceIOR("NoSuchService");
    EXPECT_STREQ(unknown.in(), "");

    // A second-version locator is a first-version one as well.
    VELMAR_ORB::VelmarIORLocator_var base = VELMAR_ORB::VelmarIORLocator::_narrow(loc);
    // The same object is now used through the older interface, so the SCADA server is asked for
    // with the first-version call instead of by name.
    ASSERT_FALSE(CORBA::is_nil(base));
    CORBA::String_var scada = base->GetSCADAServerIOR();
    VELMAR_ORB::SCADAServer_var scadaServer = narrowed<VELMAR_ORB::SCADAServer>(scada.in());
    ASSERT_FALSE(CORBA::is_nil(scadaServer));
    // A successful narrow says what type the object has; this call also shows that the object
    // answers.
    EXPECT_TRUE(scadaServer->CheckIsAlive());
    EXPECT_TRUE(server.stop());
}

// Each object is checked in both directions: it must narrow to the first-version interface and
// must not narrow to the extended one. A server that handed out its second-version objects here
// would pass the first half and fail the second.
TEST(CorbaFakeServer, FirstVersionLocatorHandsOutThreeObjects)
{
    FakeRuntimeServerProcess::Options options;
    options.version = 1;
    FakeRuntimeServerProcess server(options);
    startServer(server);

    // The failed narrow yields nil, so the same address can be tried again right after it with the
    // older interface.
    VELMAR_ORB::VelmarIORLocatorX2_var x2 = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
    EXPECT_TRUE(CORBA::is_nil(x2)) << "a first-version locator must not narrow to the second version";
    VELMAR_ORB::VelmarIORLocator_var loc = locator<VELMAR_ORB::VelmarIORLocator>(server);
    ASSERT_FALSE(CORBA::is_nil(loc));

    CORBA::String_var tagIor = loc->GetVelmarServerIOR();
    VELMAR_ORB::VelmarServer_var tagServer = narrowed<VELMAR_ORB::VelmarServer>(tagIor.in());
    ASSERT_FALSE(CORBA::is_nil(tagServer));
    // The very IOR that has just narrowed to VelmarServer is used again, so a nil here is due to
    // the interface and not to a bad address.
    EXPECT_TRUE(CORBA::is_nil(VELMAR_ORB::VelmarServerV2_var(narrowed<VELMAR_ORB::VelmarServerV2>(tagIor.in()))));

    CORBA::String_var scadaIor = loc->GetSCADAServerIOR();
    VELMAR_ORB::SCADAServer_var scada = narrowed<VELMAR_ORB::SCADAServer>(scadaIor.in());
    ASSERT_FALSE(CORBA::is_nil(scada));
    EXPECT_TRUE(CORBA::is_nil(VELMAR_ORB::SCADAServerX2_var(narrowed<VELMAR_ORB::SCADAServerX2>(scadaIor.in()))));
    // The redundancy option is not set in this test, so this also pins its default;
    // LivenessProbesAndRedundancyStatus sets it explicitly.
    EXPECT_EQ(scada->GetRedundanceStatus(), VELMAR_ORB::MASTER);

    CORBA::String_var messageIor = loc->GetMessageServerIOR();
    EXPECT_FALSE(CORBA::is_nil(VELMAR_ORB::MessageServer_var(narrowed<VELMAR_ORB::MessageServer>(messageIor.in()))));

    VELMAR_ORB::ItemsAccessor_var items = tagServer->GetItemsInterface();
    ASSERT_FALSE(CORBA::is_nil(items));
    // An empty id list asks for no tags. It must not be taken as a request for the whole tag list.
    VELMAR_ORB::SeqTagsValue_var none = items->GetTags(VELMAR_ORB::SeqTagsId());
    EXPECT_EQ(none->length(), 0u);
}

// Each row pairs a locator version with the one service left out, and gets a server process of its
// own that ends with the loop pass. Besides the missing service, a second one is asked for, to
// show that the option removes nothing more than what it names.
TEST(CorbaFakeServer, MissingServiceAnswersAnEmptyIor)
{
    const std::pair<int, const char*> cases[] = {
        {2, "VelmarTool"}, {2, "MessageServer"}, {2, "TagSyncV2"}, {1, "MessageServer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        FakeRuntimeServerProcess::Options options;
        options.version = c.first;
        options.missing << QString::fromLatin1(c.second);
        // This test registers no tag callback, so nothing in it depends on pushes.
        options.pushMs = 0;
        FakeRuntimeServerProcess server(options);
        startServer(server);
        // The first-version locator has no lookup by name, so the branches differ in how they ask.
        // The second branch calls GetMessageServerIOR whatever the row says, so a new version 1
        // row with another service name would need its own call here.
        if (c.first == 2) {
            VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
            CORBA::String_var missing = loc->GetServiceIOR(c.second);
            EXPECT_STREQ(missing.in(), "");
            CORBA::String_var present = loc->GetServiceIOR("TagSync");
            EXPECT_STRNE(present.in(), "");
        } else {
            VELMAR_ORB::VelmarIORLocator_var loc = locator<VELMAR_ORB::VelmarIORLocator>(server);
            CORBA::String_var missing = loc->GetMessageServerIOR();
            EXPECT_STREQ(missing.in(), "");
            CORBA::String_var present = loc->GetVelmarServerIOR();
            EXPECT_STRNE(present.in(), "");
        }
    }
}

// The parameter picks the POA for the callback: false is the root POA, true the bidirectional one.
// The test body is the same for both, so the two ways of reaching the client must deliver the same
// data.
class CorbaFakeServerPush : public ::testing::TestWithParam<bool>
{
};

// The callback lives in a plain POA, or in a bidirectional one whose pushes
// come back over the client's own connection.
TEST_P(CorbaFakeServerPush, SubscribedCallbackReceivesPushedTags)
{
    FakeRuntimeServerProcess::Options options;
    // At 50 ms between pushes, the three pushes awaited below need roughly 150 ms, far less than
    // the 10 s allowed for a slow machine.
    options.pushMs = 50;
    FakeRuntimeServerProcess server(options);
    startServer(server);

    // Declared after the server and therefore destroyed before it, so the collector goes away
    // while the server object still exists.
    Activated<TagCollector> collector(GetParam() ? CorbaTest::bidirPoa() : CorbaTest::rootPoa());
    VELMAR_ORB::ItemsAccessor_var items = itemsAccessorOf(server);
    ASSERT_FALSE(CORBA::is_nil(items));
    VELMAR_ORB::CallBackItemsAccessor_var callback = collector.reference<VELMAR_ORB::CallBackItemsAccessor>();
    items->SetCallBack(callback);

    // This has to stop the test on failure, because the code below takes the first and the last
    // push and needs them to be different ones.
    ASSERT_TRUE(collector->waitForPushes(3, 10s));
    // The clock is read after the pushes have arrived, so the stamps lie slightly in the past. The
    // tolerance of 60e6 microseconds is one minute.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& push : collector->pushes()) {
        // Sixteen tags match the sixteen kind codes 0 to 15 in the table of expectedAnyKind.
        ASSERT_EQ(push.length(), 16u);
        for (CORBA::ULong i = 0; i < push.length(); ++i) {
            const VELMAR_ORB::Tags& tag = push[i];
            SCOPED_TRACE(tag.Unique);
            // The server numbers its tags one above their kind code: Unique 1 has Type 0, and
            // Unique 13 has Type 12, the string. WrittenTagsAreReadBackAndReported uses the same
            // pairing when it writes to tag 13.
            EXPECT_EQ(tag.Type, tag.Unique - 1);
            CORBA::TypeCode_var type = tag.Value.type();
            // The receiver picks how to read the Any from Type, so the kind inside must agree with
            // it. A mismatch would make the typed extraction fail.
            EXPECT_EQ(type->kind(), expectedAnyKind(tag.Type));
            EXPECT_NEAR(double(tag.TimeStamp), double(now), 60e6) << "microseconds since 1970";
            EXPECT_FALSE(tag.NA);
        }
    }
    // Values change from push to push.
    const auto pushes = collector->pushes();
    // The list was copied once above, so its front and back belong to the same snapshot even if
    // more pushes arrive meanwhile.
    CORBA::Long first = 0, last = 0;
    // Position 7 is expected to hold the tag of kind 7, a long. Extraction into CORBA::Long
    // returns false for another type, so a changed tag order fails here instead of comparing
    // unrelated values.
    ASSERT_TRUE(pushes.front()[7].Value >>= first);
    ASSERT_TRUE(pushes.back()[7].Value >>= last);
    EXPECT_NE(first, last);
}

// The name generator turns the bool into a readable suffix. Test names may contain just letters,
// digits and underscores, which both words respect.
INSTANTIATE_TEST_SUITE_P(Poa, CorbaFakeServerPush, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Bidir" : "Plain"; });

// A server pushing every 20 ms to a callback that already got one push.
class CorbaFakeServerSubscribed : public ::testing::Test
{
protected:
    // The server must be up before its accessor can be fetched, and the callback must be
    // registered before a push can be awaited. The tests of this fixture thus begin with a
    // subscription that is known to work.
    void SetUp() override
    {
        startServer(m_server);
        m_items = itemsAccessorOf(m_server);
        // This reference may go at the end of SetUp: the callback object belongs to m_collector,
        // which stays for the whole test.
        VELMAR_ORB::CallBackItemsAccessor_var callback = m_collector.reference<VELMAR_ORB::CallBackItemsAccessor>();
        m_items->SetCallBack(callback);
        // A fatal failure in SetUp keeps the test body from running, so the tests need not check
        // the first push again.
        ASSERT_TRUE(m_collector->waitForPushes(1, 10s));
    }

    // Static because it is called from a member initialiser, while the fixture object is still
    // under construction.
    static FakeRuntimeServerProcess::Options fastPushes()
    {
        FakeRuntimeServerProcess::Options options;
        options.pushMs = 20;
        return options;
    }

    // Members are destroyed in reverse order: the accessor reference first, then the collector,
    // then the server. Reordering them would let the server go while the others still exist.
    FakeRuntimeServerProcess m_server{fastPushes()};
    Activated<TagCollector> m_collector{CorbaTest::rootPoa()};
    VELMAR_ORB::ItemsAccessor_var m_items;
};

TEST_F(CorbaFakeServerSubscribed, DeadCallbackIsDropped)
{
    // The server still holds its reference, but the object behind it is gone, so its next push is
    // answered with OBJECT_NOT_EXIST.
    m_collector.deactivate();
    // Counting starts after the server has reported the failure. Counting earlier could still
    // catch a push that succeeded just before the deactivation.
    ASSERT_TRUE(m_server.waitForLine(QStringLiteral("push failed items OBJECT_NOT_EXIST"), 10000));
    const int pushed = m_server.countLines(QStringLiteral("pushed tags"));
    // This spans about fifteen push intervals of 20 ms, so a server that kept the callback would
    // show it in the counts.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_server.countLines(QStringLiteral("pushed tags")), pushed);
    // Exactly one failure means that the server gives the callback up at the first one and does
    // not retry.
    EXPECT_EQ(m_server.countLines(QStringLiteral("push failed")), 1);
}

TEST_F(CorbaFakeServerSubscribed, NilCallbackStopsPushes)
{
    // A nil reference is the way to unsubscribe; the accessor has no other call for it in these
    // tests.
    m_items->SetCallBack(VELMAR_ORB::CallBackItemsAccessor::_nil());
    ASSERT_TRUE(m_server.waitForLine(QStringLiteral("SetCallBack items nil"), 5000));
    // The size is taken once the server has logged the nil callback, so later growth can come from
    // a push already on its way but not from the old subscription.
    const std::size_t pushed = m_collector->pushes().size();
    // About ten intervals pass here, so pushes that went on would exceed the allowance of one by
    // far.
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(m_collector->pushes().size(), pushed + 1) << "at most one push was under way";
    // Unsubscribing must not look like a dead callback: the collector is still active, and the
    // server has no failed push to report.
    EXPECT_EQ(m_server.countLines(QStringLiteral("push failed")), 0);
}

TEST(CorbaFakeServer, WrittenTagsAreReadBackAndReported)
{
    FakeRuntimeServerProcess::Options options;
    options.pushMs = 20;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    VELMAR_ORB::ItemsAccessor_var items = itemsAccessorOf(server);

    // The mapping leaves scalar members uninitialised: set every one.
    VELMAR_ORB::SeqTagsValue tags;
    // The length has to be set before elements are accessed by index, because a new sequence is
    // empty.
    tags.length(2);
    for (CORBA::ULong i = 0; i < 2; ++i) {
        tags[i].TimeStamp = 1700000000000000LL;
        tags[i].NA = false;
        tags[i].Quality = 0xC0;
        tags[i].InputType = 0;
    }
    // Tag 13 already exists on the server with kind 12, so the text written below fits its
    // declared type.
    tags[0].Unique = 13;
    tags[0].Type = 12;
    tags[0].Value <<= "manual";
    tags[1].Unique = 500; // unknown so far: the server takes it on
    tags[1].Type = 7;
    // The cast fixes the type stored in the Any: it becomes tk_long, which is what kind code 7
    // announces.
    tags[1].Value <<= static_cast<CORBA::Long>(-5);
    items->SetTags(tags);
    // The log shows the count and then Unique:Type=value for each tag, so 500:7=-5 is the second
    // one. The line comes through the process output and not with the CORBA reply, so it has to be
    // waited for even though the call has returned.
    EXPECT_TRUE(server.waitForLine(QStringLiteral("SetTags 2 13:12=manual 500:7=-5"), 5000));

    std::this_thread::sleep_for(100ms); // pushes must not overwrite a written value
    VELMAR_ORB::SeqTagsId ids;
    ids.length(3);
    ids[0] = 13;
    // No tag has this id. The server leaves it out of the answer instead of returning a
    // placeholder, so three ids give two values.
    ids[1] = 404;
    ids[2] = 500;
    VELMAR_ORB::SeqTagsValue_var back = items->GetTags(ids);
    ASSERT_EQ(back->length(), 2u);
    // The Any keeps ownership of the extracted text. The pointer must not be freed and is valid
    // just as long as back holds the value.
    const char* text = nullptr;
    ASSERT_TRUE(back[0].Value >>= text);
    EXPECT_STREQ(text, "manual");
    CORBA::Long number = 0;
    // Index 1 of the answer belongs to index 2 of the request, id 500, because 404 was skipped.
    // Positions in the two lists do not correspond once an id is unknown.
    ASSERT_TRUE(back[1].Value >>= number);
    EXPECT_EQ(number, -5);

    items->SetRandomTags(tags);
    // This checks the call and its count and leaves open which values the server chose.
    EXPECT_TRUE(server.waitForLine(QStringLiteral("SetRandomTags 2 "), 5000));
}

TEST(CorbaFakeServer, SecondVersionTagServerTakesParameters)
{
    FakeRuntimeServerProcess server;
    startServer(server);
    VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
    // The extended tag server has a service name of its own, apart from the TagSync used
    // elsewhere.
    CORBA::String_var ior = loc->GetServiceIOR("TagSyncV2");
    VELMAR_ORB::VelmarServerV2_var tagServer = narrowed<VELMAR_ORB::VelmarServerV2>(ior.in());
    ASSERT_FALSE(CORBA::is_nil(tagServer));
    CORBA::Any on;
    // The wrapper is needed because the C++ mapping lets boolean, char and octet share a C++ type.
    // It says which IDL type goes into the Any, and the server then logs the value as true.
    on <<= CORBA::Any::from_boolean(true);
    tagServer->SetParam("SendTagByTimeChange", on);
    EXPECT_TRUE(server.waitForLine(QStringLiteral("SetParam SendTagByTimeChange true"), 5000));
}

TEST(CorbaFakeServer, LivenessProbesAndRedundancyStatus)
{
    const std::pair<const char*, VELMAR_ORB::RedundanceStatus> cases[] = {
        {"master", VELMAR_ORB::MASTER}, {"slave", VELMAR_ORB::SLAVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        FakeRuntimeServerProcess::Options options;
        // The text goes to the server as an option and must come back as the enum value in the
        // same row.
        options.redundancy = QString::fromLatin1(c.first);
        options.pushMs = 0;
        FakeRuntimeServerProcess server(options);
        startServer(server);
        VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
        CORBA::String_var scadaIor = loc->GetServiceIOR("SCADAServer");
        VELMAR_ORB::SCADAServerX2_var scada = narrowed<VELMAR_ORB::SCADAServerX2>(scadaIor.in());
        ASSERT_FALSE(CORBA::is_nil(scada));
        EXPECT_TRUE(scada->CheckIsAlive());
        EXPECT_EQ(scada->GetRedundanceStatus(), c.second);

        // The empty-list probes of the connection check.
        VELMAR_ORB::ItemsAccessor_var items = itemsAccessorOf(server);
        // An empty request makes a full round trip without depending on which tags the server has.
        VELMAR_ORB::SeqTagsValue_var none = items->GetTags(VELMAR_ORB::SeqTagsId());
        EXPECT_EQ(none->length(), 0u);
        CORBA::String_var messageIor = loc->GetServiceIOR("MessageServer");
        VELMAR_ORB::MessageServer_var messageServer = narrowed<VELMAR_ORB::MessageServer>(messageIor.in());
        VELMAR_ORB::MessageAccessor_var messages = messageServer->GetMessagesInterface();
        // The empty list reaches the server without delivering a message; its log line with the
        // count 0 shows that the call arrived.
        messages->SendMessages(VELMAR_ORB::SeqMessages());
        EXPECT_TRUE(server.waitForLine(QStringLiteral("SendMessages 0"), 5000));
    }
}

TEST(CorbaFakeServer, MessageCallbackReceivesMessagesWithContext)
{
    FakeRuntimeServerProcess::Options options;
    options.pushMs = 0;
    options.messageMs = 30;
    FakeRuntimeServerProcess server(options);
    startServer(server);

    Activated<MessageCollector> collector(CorbaTest::rootPoa());
    VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
    CORBA::String_var ior = loc->GetServiceIOR("MessageServer");
    VELMAR_ORB::MessageServer_var messageServer = narrowed<VELMAR_ORB::MessageServer>(ior.in());
    VELMAR_ORB::MessageAccessor_var accessor = messageServer->GetMessagesInterface();
    VELMAR_ORB::CallBackMessageAccessor_var callback = collector.reference<VELMAR_ORB::CallBackMessageAccessor>();
    accessor->SetCallBack(callback);

    ASSERT_TRUE(collector->waitFor(5, 10s));
    // The copy may hold more than five messages when others arrive after the wait; the loop looks
    // at the first five.
    const auto messages = collector->messages();
    for (std::size_t i = 0; i < 5; ++i) {
        const VELMAR_ORB::Message& m = messages[i];
        SCOPED_TRACE(m.Unique);
        // The remainder maps the number onto the five states in IDL order: Unique 7 gives 2,
        // Inactive, and Unique 4 gives 4, OldMessage.
        EXPECT_EQ(m.State, static_cast<VELMAR_ORB::MessState>(m.Unique % 5)) << "every state occurs";
        // The source stamp must lie exactly 1000 units before the message stamp, so a client that
        // swaps the two fields is noticed.
        EXPECT_EQ(m.SRCTimeStamp, m.TimeStamp - 1000);
        // Fatal on a mismatch, because both entries are accessed by index below.
        ASSERT_EQ(m.Context.length(), 2u);
        EXPECT_STREQ(m.Context[0].Name, "text");
        const char* text = nullptr;
        ASSERT_TRUE(m.Context[0].Value >>= text);
        // The text is built from the message number, for example "event 7", which ties the context
        // to its own message.
        EXPECT_EQ(std::string(text), "event " + std::to_string(m.Unique));
        CORBA::Long count = 0;
        ASSERT_TRUE(m.Context[1].Value >>= count);
        EXPECT_EQ(count, CORBA::Long(m.Unique));
        // The Type of a context value uses the same kind codes as tags: 7 goes with the long
        // extracted above.
        EXPECT_EQ(m.Context[1].Type, 7);
    }
}

TEST(CorbaFakeServer, OpcBrowsingAndDiagnostics)
{
    FakeRuntimeServerProcess server;
    startServer(server);
    VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);

    CORBA::String_var opcIor = loc->GetServiceIOR("OPCClient");
    VELMAR_ORB::VelmarOPCProtocol_var opc = narrowed<VELMAR_ORB::VelmarOPCProtocol>(opcIor.in());
    VELMAR_ORB::OPCTags_var root = opc->BrowseTags("127.0.0.1", "Fake.OPC.1");
    // The two arguments return in the log line in the order they were passed, so swapped
    // parameters would show.
    EXPECT_TRUE(server.waitForLine(QStringLiteral("BrowseTags 127.0.0.1 Fake.OPC.1"), 5000));
    // The pointers top, groups, leaves and none refer to data owned by the Anys inside root. They
    // stay valid as long as root does and must not be deleted.
    const VELMAR_ORB::SeqOPCTags* top = nullptr;
    ASSERT_TRUE(root->ChildOPCTags >>= top);
    ASSERT_EQ(top->length(), 2u);
    EXPECT_EQ(std::wstring((*top)[0].Ident.in()), L"Device1");
    EXPECT_EQ((*top)[1].VTType, 11);
    const VELMAR_ORB::SeqOPCTags* groups = nullptr;
    // Each level lies in the Any of its parent, so the tree is walked by repeated extraction: the
    // first top entry, its single group, and then the two leaves.
    ASSERT_TRUE((*top)[0].ChildOPCTags >>= groups);
    ASSERT_EQ(groups->length(), 1u);
    const VELMAR_ORB::SeqOPCTags* leaves = nullptr;
    ASSERT_TRUE((*groups)[0].ChildOPCTags >>= leaves);
    ASSERT_EQ(leaves->length(), 2u);
    EXPECT_EQ(std::wstring((*leaves)[1].Ident.in()), L"Level");
    EXPECT_EQ((*leaves)[1].VTType, 5);
    const VELMAR_ORB::SeqOPCTags* none = nullptr;
    // A leaf still carries a sequence, just an empty one. Extraction must succeed, so a client can
    // treat leaves and branches alike.
    ASSERT_TRUE((*leaves)[1].ChildOPCTags >>= none);
    EXPECT_EQ(none->length(), 0u);

    CORBA::String_var toolsIor = loc->GetServiceIOR("VelmarTool");
    VELMAR_ORB::VelmarTools_var tools = narrowed<VELMAR_ORB::VelmarTools>(toolsIor.in());
    VELMAR_ORB::SeqVelmarDiagParameters_var diag = tools->GetVelmarDiagnostic();
    ASSERT_EQ(diag->length(), 3u);
    EXPECT_STREQ(diag[0].Ident, "Uptime");
    // The uptime travels as an unsigned long; extraction into a variable of another IDL type would
    // return false.
    CORBA::ULong uptime = 0;
    EXPECT_TRUE(diag[0].Value >>= uptime);
    EXPECT_EQ(uptime, 42u);
    EXPECT_STREQ(diag[2].Ident, "Load");
}

TEST(CorbaFakeServer, StopsAtItsTimeLimit)
{
    FakeRuntimeServerProcess::Options options;
    // The server ends by itself after one second, so the locator has to be fetched within that
    // time.
    options.lifetimeSeconds = 1;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    VELMAR_ORB::VelmarIORLocatorX2_var loc = locator<VELMAR_ORB::VelmarIORLocatorX2>(server);
    ASSERT_FALSE(CORBA::is_nil(loc));
    ASSERT_TRUE(server.waitForLine(QStringLiteral("STOPPING"), 10000));
    // Stopping comes before the last check, so the call below is made when the server has already
    // ended.
    EXPECT_TRUE(server.stop()) << "clean exit";
    // The proxy outlives the server, and the first call through it has to raise a system exception
    // instead of returning. The String_var would free the text if the call did return one.
    EXPECT_THROW(CORBA::String_var(loc->VelmarVersion()), CORBA::SystemException);
}

TEST(CorbaFakeServer, RejectsBadCommandLines)
{
    // The first row has no arguments at all. Ports 0 and 70000 lie outside 1 to 65535, and x12 is
    // not a number. The rows for --version and --redundancy also pass a port, so that a missing
    // port is not what gets them rejected.
    const QStringList cases[] = {
        {},
        {QStringLiteral("--port"), QStringLiteral("0")},
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--port"), QStringLiteral("x12")},
        {QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--version"), QStringLiteral("3")},
        {QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--redundancy"), QStringLiteral("spare")},
        {QStringLiteral("stray")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // A plain QProcess is enough here, because the program is expected to end by itself
        // instead of becoming ready for calls.
        QProcess process;
        // The macro must expand to a string literal, as QStringLiteral accepts nothing else.
        process.start(QStringLiteral(VELMAR_FAKE_RUNTIME_SERVER), args);
        // This is false as well when the program could not be started, so the exit code below
        // belongs to a process that really ran.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
    }
}

} // namespace

namespace {

// A peer that writes much while the test is busy elsewhere must not stall
// (a stalled fake server answers no CORBA call).
TEST(CorbaPeerProcess, PeerNeverBlocksOnItsOutput)
{
    QTemporaryDir dir;
    // The shell creates this file after its last long line and before END. Its existence proves
    // that the writing was finished, without reading any output.
    const QString marker = dir.filePath(QStringLiteral("written"));
    CorbaPeerProcess peer;
    QString error;
    // Each line has 34 characters and a line feed, so 4000 of them make 140000 bytes. That is more
    // than the usual 64 KiB of a Linux pipe, so a peer writing to an undrained pipe would hang
    // before touching the marker.
    ASSERT_TRUE(peer.start(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("i=0; while [ $i -lt 4000 ]; do echo 'line of a chatty peer, long enough'; "
                                           "i=$((i+1)); done; touch '%1'; echo END").arg(marker)},
                           QString(), &error))
        << error.toStdString();
    // Polls for up to 100 times 50 ms, about five seconds, and leaves early once the marker
    // exists.
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i)
        std::this_thread::sleep_for(50ms); // not reading the peer's output meanwhile
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_TRUE(peer.waitForLine(QStringLiteral("END"), 5000));
    // Not blocking must not be bought by dropping output: each of the lines has to be there when
    // the test finally looks.
    EXPECT_EQ(peer.countLines(QStringLiteral("line of a chatty peer")), 4000);
    EXPECT_TRUE(peer.waitForExit(5000));
}

} // namespace
