// The callback servants: the records they build from what the runtime server
// pushes, their signals, and the pushes as they arrive over the wire from the
// fake runtime server and from a peer that sends what a correct server never
// would.

#include "CallbackAccessors.h"
#include "CorbaCollectors.h"
#include "FakeRuntimeServerProcess.h"
#include "ServantOrb.h"
#include "WireTwinCall.h"

#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What a subscriber received, filled on ORB threads, read by the test.
using TagPushes = Recorded<std::vector<Velmar::TTag>>;
using Messages = Recorded<Velmar::CMessageBase>;

// A servant as the manager holds it: created with one reference, released
// at the end of the test (deleting it when no POA holds it).
template <class Servant>
struct Owned
{
    Servant* servant = new Servant;
    ~Owned() { servant->_remove_ref(); }
    Servant* operator->() { return servant; }
};

// omniORB's Any and TypeCode operations need an initialised ORB; each suite
// opens the process's one ORB and closes it again.
class WithOrb : public ::testing::Test
{
public:
    // GoogleTest runs this pair once per suite name. The aliases below are one class under three
    // names, so each suite opens the ORB before its first test and closes it after its last.
    static void SetUpTestSuite() { ServantOrb::open(); }
    static void TearDownTestSuite() { ServantOrb::close(); }
};

using CallbackItemAccessor = WithOrb;
using CallbackMessageAccessor = WithOrb;
using CallbackServants = WithOrb;

// Builds an expected value through the setter passed in. T is deduced from the setter and from the
// value, and both must agree exactly, which is why callers cast: setInt8 takes static_cast<signed
// char>(-1), as a plain -1 is an int and would not compile.
template <class T>
ScriptVariant expected(void (ScriptVariant::*set)(T, std::uint8_t), T v, std::uint8_t kind)
{
    ScriptVariant out;
    (out.*set)(v, kind);
    return out;
}

ScriptVariant text(const std::string& t)
{
    ScriptVariant out;
    out.setText(t, KindString);
    return out;
}

// Undefined values never compare equal by ==; here they are the same value.
bool sameValue(const ScriptVariant& a, const ScriptVariant& b)
{
    // The kind has to match before == is asked, so the right number under the wrong kind still
    // fails. Two undefined values pass on their kind alone.
    return a.kind == b.kind && (a.kind == KindUndefined || a == b);
}

std::string shown(const ScriptVariant& v)
{
    return v.toDisplayString(true, false) + " (kind " + std::to_string(v.kind) + ")";
}

// A tag with fixed filler and a time derived from its Unique: Unique 10 gives
// 1'600'000'000'000'010. The LL constant makes the sum 64-bit, so 4000000000 does not wrap. Type
// and value are taken separately so that a test can make them disagree.
VELMAR_ORB::Tags idlTag(CORBA::ULong unique, CORBA::Octet type, const CORBA::Any& value)
{
    VELMAR_ORB::Tags tag;
    tag.TimeStamp = 1'600'000'000'000'000LL + unique;
    tag.NA = false;
    tag.Unique = unique;
    tag.Quality = 0x20C0;
    tag.InputType = 3;
    tag.Type = type;
    tag.Value = value;
    return tag;
}

// The C++ type of the argument picks the inserting operator and with it the type the Any carries.
// Callers therefore name the CORBA type: CORBA::Short(5) and CORBA::Long(5) make different Anys.
template <class T>
CORBA::Any anyOf(T v)
{
    CORBA::Any a;
    a <<= v;
    return a;
}

CORBA::Any anyOfBoolean(bool v)
{
    CORBA::Any a;
    // The CORBA C++ mapping lets Boolean and Octet share one C++ type, so a plain insertion could
    // not be relied on to tell them apart; the from_boolean wrapper states which is meant.
    a <<= CORBA::Any::from_boolean(v);
    return a;
}

CORBA::Any anyOfOctet(CORBA::Octet v)
{
    CORBA::Any a;
    a <<= CORBA::Any::from_octet(v);
    return a;
}

CORBA::Any anyOfText(const char* v)
{
    CORBA::Any a;
    // Inserting a const char* copies the text, so a caller may pass the c_str() of a temporary
    // string.
    a <<= v;
    return a;
}

// One row: the kind the tag announces, the Any it really carries, and the value the record must
// end up with. Kind and Any are separate so that rows can contradict themselves.
struct ValueCase
{
    const char* name;
    CORBA::Octet kind;
    CORBA::Any value;
    ScriptVariant result;
};

// A function, not a static table: the rows build Anys, so it must run inside a test, after the
// suite has opened the ORB.
std::vector<ValueCase> valueCases()
{
    const ScriptVariant undefined;
    // The rows lean on the limits of each type, where a wrong width or sign shows. The octet 0xFF,
    // for example, is -1 under kind 3 and 255 under kind 4.
    return {
        // The kind's own IDL type.
        {"bool", 0, anyOfBoolean(true), expected(&ScriptVariant::setBool, true, KindBool)},
        {"float", 1, anyOf(CORBA::Float(-2.5f)), expected(&ScriptVariant::setFloat, -2.5f, KindFloat32)},
        {"double", 2, anyOf(CORBA::Double(1e300)), expected(&ScriptVariant::setDouble, 1e300, KindFloat64)},
        {"int8 from the octet's bits", 3, anyOfOctet(0xFF),
         expected(&ScriptVariant::setInt8, static_cast<signed char>(-1), KindInt8)},
        {"uint8", 4, anyOfOctet(0xFF), expected(&ScriptVariant::setUInt8, static_cast<unsigned char>(255), KindUInt8)},
        {"int16", 5, anyOf(CORBA::Short(-32768)), expected(&ScriptVariant::setInt16, short(-32768), KindInt16)},
        {"uint16", 6, anyOf(CORBA::UShort(65535)),
         expected(&ScriptVariant::setUInt16, static_cast<unsigned short>(65535), KindUInt16)},
        {"int32", 7, anyOf(CORBA::Long(std::numeric_limits<std::int32_t>::min())),
         expected(&ScriptVariant::setInt32, std::numeric_limits<int>::min(), KindInt32)},
        {"uint32", 8, anyOf(CORBA::ULong(4294967295u)), expected(&ScriptVariant::setUInt32, 4294967295u, KindUInt32)},
        {"int64", 9, anyOf(CORBA::LongLong(std::numeric_limits<std::int64_t>::min())),
         expected(&ScriptVariant::setInt64, std::numeric_limits<std::int64_t>::min(), KindInt64)},
        {"uint64", 10, anyOf(CORBA::ULongLong(std::numeric_limits<std::uint64_t>::max())),
         expected(&ScriptVariant::setUInt64, std::numeric_limits<std::uint64_t>::max(), KindUInt64)},
        {"string", 12, anyOfText("Pump 3 \xC3\xBC"), text("Pump 3 \xC3\xBC")},
        {"empty string", 12, anyOfText(""), text("")},
        // Kinds without a wire form stay undefined whatever the Any holds.
        {"pointer kind", 11, anyOf(CORBA::Long(5)), undefined},
        {"string-char kind", 13, anyOfText("x"), undefined},
        {"array kind", 14, anyOf(CORBA::Long(5)), undefined},
        {"map kind", 15, anyOf(CORBA::Long(5)), undefined},
        {"undefined kind", 16, anyOf(CORBA::Long(5)), undefined},
        {"kind 255", 255, anyOf(CORBA::Long(5)), undefined},
        // An Any that does not hold the kind's type: nothing is read from it.
        {"int32 kind, short in the Any", 7, anyOf(CORBA::Short(5)), undefined},
        {"int32 kind, empty Any", 7, CORBA::Any(), undefined},
        {"string kind, long in the Any", 12, anyOf(CORBA::Long(5)), undefined},
        {"string kind, empty Any", 12, CORBA::Any(), undefined},
        {"bool kind, octet in the Any", 0, anyOfOctet(1), undefined},
        {"int8 kind, boolean in the Any", 3, anyOfBoolean(true), undefined},
        {"float kind, double in the Any", 1, anyOf(CORBA::Double(1.5)), undefined},
        {"int64 kind, long in the Any", 9, anyOf(CORBA::Long(7)), undefined},
        {"uint16 kind, text in the Any", 6, anyOfText("7"), undefined},
    };
}

TEST_F(CallbackItemAccessor, EachKindBecomesItsValueAndAMismatchStaysUndefined)
{
    const auto cases = valueCases();
    VELMAR_ORB::SeqTagsValue tags;
    // A CORBA sequence has to be given its length before its elements are assigned by index.
    tags.length(CORBA::ULong(cases.size()));
    for (CORBA::ULong i = 0; i < tags.length(); ++i)
        tags[i] = idlTag(i + 1, cases[i].kind, cases[i].value);

    Owned<CallbackItemAccessorImpl> servant;
    TagPushes pushes;
    // Capturing by reference is enough here: onNewTags is called directly and runs the subscriber
    // on this thread before it returns.
    servant->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>& records) { pushes.add(records); });
    servant->onNewTags(tags);

    // All the rows travel in one push and must arrive as one call, so a tag whose Any cannot be
    // read must neither split the push nor disturb its neighbours.
    ASSERT_EQ(pushes.items().size(), 1u);
    const auto records = pushes.items()[0];
    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Unique was set to index + 1. Checking it shows that the order is kept and that a tag
        // with an unreadable value still gets its record instead of being left out.
        EXPECT_EQ(records[i].Unique, i + 1);
        EXPECT_TRUE(sameValue(records[i].Value, cases[i].result))
            << shown(records[i].Value) << " != " << shown(cases[i].result);
    }
}

TEST_F(CallbackItemAccessor, FillsTheTimeQualityAndInputTypeAndKeepsTheRest)
{
    VELMAR_ORB::SeqTagsValue tags;
    tags.length(3);
    // 4000000000 is above 2147483647, so a detour through a signed 32-bit integer would show as a
    // negative Unique.
    tags[0] = idlTag(4000000000u, 7, anyOf(CORBA::Long(1)));
    tags[1] = idlTag(2, 7, anyOf(CORBA::Long(2)));
    // NA is what makes the record's time invalid. The time is set to -5 as well, to show that the
    // number is passed on unchanged even then.
    tags[1].NA = true;
    tags[1].TimeStamp = -5;
    tags[1].Quality = 0xFFFF;
    tags[1].InputType = 0xFF;
    tags[2] = idlTag(3, 7, anyOf(CORBA::Long(3)));
    // A time of 0 with NA false: the record must stay valid, so zero is not taken as a sign for
    // "no time".
    tags[2].TimeStamp = 0;
    tags[2].Quality = 0;
    tags[2].InputType = 0;

    Owned<CallbackItemAccessorImpl> servant;
    std::vector<Velmar::TTag> records;
    servant->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>& r) { records = r; });
    servant->onNewTags(tags);

    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Unique, 4000000000u);
    // The sum from idlTag: 1'600'000'000'000'000 + 4'000'000'000 = 1'600'004'000'000'000.
    EXPECT_EQ(records[0].TimeStamp.usec, 1'600'000'000'000'000LL + 4000000000LL);
    EXPECT_FALSE(records[0].TimeStamp.invalid);
    EXPECT_EQ(records[0].Quality, 0x20C0);
    EXPECT_EQ(records[0].InputType, 3);

    EXPECT_EQ(records[1].TimeStamp.usec, -5);
    EXPECT_TRUE(records[1].TimeStamp.invalid);
    EXPECT_EQ(records[1].Quality, 0xFFFF);
    EXPECT_EQ(records[1].InputType, 255) << "the octet is widened, not sign-extended";

    EXPECT_EQ(records[2].TimeStamp.usec, 0);
    EXPECT_FALSE(records[2].TimeStamp.invalid);
    EXPECT_EQ(records[2].Quality, 0);
    EXPECT_EQ(records[2].InputType, 0);

    // The IDL tag is given nothing for the fields compared below, so each must still have the
    // value of a newly made record. Comparing with a fresh one keeps the test right if those
    // defaults change.
    const Velmar::TTag fresh;
    for (const auto& r : records) {
        EXPECT_EQ(r.Reserved1, fresh.Reserved1);
        EXPECT_EQ(r.Reserved2, fresh.Reserved2);
        EXPECT_EQ(r.Scale, fresh.Scale);
        EXPECT_EQ(r.Offset, fresh.Offset);
        EXPECT_EQ(r.Enabled, fresh.Enabled);
    }
}

TEST_F(CallbackItemAccessor, SubscribersRunInOrderAndAFailureEndsThePush)
{
    Owned<CallbackItemAccessorImpl> servant;
    std::vector<std::string> calls;
    // Read by the second subscriber at each call, so the same three subscriptions serve both the
    // failing push and the good ones.
    bool failSecond = false;
    auto first = servant->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>& r) {
        calls.push_back("first " + std::to_string(r.size()));
    });
    servant->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>&) {
        calls.push_back("second");
        if (failSecond)
            throw std::runtime_error("subscriber failed");
    });
    servant->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>&) { calls.push_back("third"); });

    VELMAR_ORB::SeqTagsValue empty;
    servant->onNewTags(empty);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 0", "second", "third"})) << "an empty push is one empty vector";

    calls.clear();
    failSecond = true;
    // The exception leaves onNewTags and reaches its caller. The third subscriber comes after the
    // failing one and is not called for this push.
    EXPECT_THROW(servant->onNewTags(empty), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 0", "second"}));

    calls.clear();
    failSecond = false;
    servant->UnsubscribeOnNewItem(first);
    EXPECT_FALSE(first.connected());
    // The handle is already disconnected; unsubscribing with it again must change nothing for the
    // other two.
    servant->UnsubscribeOnNewItem(first);
    servant->onNewTags(empty);
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "third"}));
}

// A thread's records are used again by its next push: nothing of an earlier
// push may show through, and a push made by a subscriber during a
// notification must not overwrite the records being delivered.
TEST_F(CallbackItemAccessor, APushShowsNothingOfTheOneBefore)
{
    // The two pushes differ in length (3 and 2), in their Unique values (from 10 and from 20) and
    // in their kinds, so anything carried over from one to the other is visible.
    VELMAR_ORB::SeqTagsValue texts;
    texts.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i)
        texts[i] = idlTag(10 + i, 12, anyOfText(("text " + std::to_string(i)).c_str()));
    texts[1].NA = true;
    VELMAR_ORB::SeqTagsValue mixed;
    mixed.length(2);
    mixed[0] = idlTag(20, 7, anyOf(CORBA::Long(-4)));
    // Announces a string but holds a long, so the value stays undefined. It sits at the index
    // where the push before had "text 1", which is where an old text would remain.
    mixed[1] = idlTag(21, 12, anyOf(CORBA::Long(9)));

    Owned<CallbackItemAccessorImpl> servant;
    std::vector<std::vector<Velmar::TTag>> pushes;
    bool pushAgain = false;
    int leftoverTexts = 0;
    servant->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>& records) {
        if (pushAgain) {
            // Cleared before the nested push, because that push runs this same subscriber again;
            // with the flag still set it would recurse without end.
            pushAgain = false;
            servant->onNewTags(mixed);
        }
        // Copies drop what their kind does not use: look at the records themselves.
        for (const auto& r : records)
            leftoverTexts += r.Value.kind != KindString && r.Value.text;
        // Taken after the nested push has returned, so the copy shows whether that push disturbed
        // the records of the outer one. It also means the nested push is stored first.
        pushes.push_back(records);
    });

    servant->onNewTags(texts);
    servant->onNewTags(mixed);
    servant->onNewTags(texts);
    pushAgain = true;
    servant->onNewTags(texts);

    // Four direct pushes and one nested. In stored order they are texts, mixed, texts, the nested
    // mixed, then the outer texts that was interrupted, so texts are at 0, 2 and 4 and mixed at 1
    // and 3.
    ASSERT_EQ(pushes.size(), 5u);
    for (std::size_t p : {std::size_t(0), std::size_t(2), std::size_t(4)}) {
        SCOPED_TRACE("push " + std::to_string(p));
        ASSERT_EQ(pushes[p].size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(pushes[p][i].Unique, 10 + i);
            EXPECT_TRUE(sameValue(pushes[p][i].Value, text("text " + std::to_string(i)))) << shown(pushes[p][i].Value);
            EXPECT_EQ(pushes[p][i].TimeStamp.invalid, i == 1);
        }
    }
    for (std::size_t p : {std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE("push " + std::to_string(p));
        ASSERT_EQ(pushes[p].size(), 2u);
        EXPECT_EQ(pushes[p][0].Unique, 20u);
        EXPECT_TRUE(sameValue(pushes[p][0].Value, expected(&ScriptVariant::setInt32, -4, KindInt32)));
        EXPECT_FALSE(pushes[p][0].TimeStamp.invalid);
        EXPECT_EQ(pushes[p][1].Unique, 21u);
        EXPECT_EQ(pushes[p][1].Value.kind, KindUndefined);
    }
    EXPECT_EQ(leftoverTexts, 0) << "no text left over from the push before";
}

TEST_F(CallbackServants, HandlesEndWithTheirServant)
{
    auto* items = new CallbackItemAccessorImpl;
    auto* messages = new CallbackMessageAccessorImpl;
    auto tagHandle = items->SubscribeOnNewItem([](const std::vector<Velmar::TTag>&) {});
    auto messageHandle = messages->SubscribeOnNewMessage([](const Velmar::CMessageBase&) {});
    EXPECT_TRUE(tagHandle.connected());
    EXPECT_TRUE(messageHandle.connected());
    // Drops the one reference each servant was created with, which deletes it. From here the two
    // pointers must not be used; the handles still may be.
    items->_remove_ref();
    messages->_remove_ref();
    EXPECT_FALSE(tagHandle.connected());
    EXPECT_FALSE(messageHandle.connected());
    // Disconnecting a handle whose servant is gone has to be harmless, as users may keep handles
    // longer than the servants live.
    tagHandle.disconnect();
    messageHandle.disconnect();
}

VELMAR_ORB::ContextValue contextEntry(const char* name, CORBA::Octet type, const CORBA::Any& value)
{
    VELMAR_ORB::ContextValue entry;
    // Assigning a const char* to an IDL string member copies it, so the entry does not depend on
    // the caller's text.
    entry.Name = name;
    entry.Type = type;
    entry.Value = value;
    return entry;
}

TEST_F(CallbackMessageAccessor, OneRecordPerMessageWithNamedContextEntriesInOrder)
{
    VELMAR_ORB::SeqMessages messages;
    messages.length(2);
    messages[0].Unique = 4000000001u;
    messages[0].State = VELMAR_ORB::ActiveAcknowledge;
    messages[0].TimeStamp = 1'600'000'000'000'001LL;
    messages[0].SRCTimeStamp = 0;
    // Entries 1 and 3 have an empty name and are left out; 0, 2 and 4 become the record's entries
    // 0, 1 and 2. The last has a value that does not fit its kind: it keeps its place and name,
    // with an undefined value.
    messages[0].Context.length(5);
    messages[0].Context[0] = contextEntry("text", 12, anyOfText("Breaker open"));
    messages[0].Context[1] = contextEntry("", 7, anyOf(CORBA::Long(1)));
    messages[0].Context[2] = contextEntry("count", 7, anyOf(CORBA::Long(-3)));
    messages[0].Context[3] = contextEntry("", 12, anyOfText("dropped"));
    messages[0].Context[4] = contextEntry("wrong", 7, anyOfText("not a long"));
    messages[1].Unique = 2;
    messages[1].State = VELMAR_ORB::OldMessage;
    messages[1].TimeStamp = -1;
    messages[1].SRCTimeStamp = 7;

    Owned<CallbackMessageAccessorImpl> servant;
    std::vector<Velmar::CMessageBase> records;
    servant->SubscribeOnNewMessage([&](const Velmar::CMessageBase& m) { records.push_back(m); });
    servant->OnNewMessage(messages);

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Unique, 4000000001u);
    // The record holds the state as the enumerator's number: ActiveAcknowledge is 1 and
    // OldMessage, checked below, is 4.
    EXPECT_EQ(records[0].State, 1);
    EXPECT_EQ(records[0].TimeStamp.usec, 1'600'000'000'000'001LL);
    EXPECT_FALSE(records[0].TimeStamp.invalid);
    EXPECT_EQ(records[0].SRCTimeStamp.usec, 0);
    EXPECT_FALSE(records[0].SRCTimeStamp.invalid);
    ASSERT_EQ(records[0].Context.size(), 3u);
    EXPECT_EQ(records[0].Context[0].first, "text");
    EXPECT_TRUE(sameValue(records[0].Context[0].second, text("Breaker open")));
    EXPECT_EQ(records[0].Context[1].first, "count");
    EXPECT_TRUE(sameValue(records[0].Context[1].second, expected(&ScriptVariant::setInt32, -3, KindInt32)));
    EXPECT_EQ(records[0].Context[2].first, "wrong");
    EXPECT_EQ(records[0].Context[2].second.kind, KindUndefined);

    EXPECT_EQ(records[1].Unique, 2u);
    EXPECT_EQ(records[1].State, 4);
    // Unlike the tag with NA set, a message with a negative time is still marked valid.
    EXPECT_EQ(records[1].TimeStamp.usec, -1);
    EXPECT_FALSE(records[1].TimeStamp.invalid);
    EXPECT_EQ(records[1].SRCTimeStamp.usec, 7);
    EXPECT_TRUE(records[1].Context.empty()) << "each message starts with an empty context";
}

// Tags are delivered as one vector per push, messages one call at a time. An empty push of
// messages therefore makes no call at all, where an empty push of tags makes one with an empty
// vector.
TEST_F(CallbackMessageAccessor, EmptyPushCallsNobodyAndAFailureDropsTheRest)
{
    Owned<CallbackMessageAccessorImpl> servant;
    std::vector<std::string> calls;
    servant->SubscribeOnNewMessage([&](const Velmar::CMessageBase& m) {
        calls.push_back("first " + std::to_string(m.Unique));
        if (m.Unique == 2)
            throw std::runtime_error("subscriber failed");
    });
    servant->SubscribeOnNewMessage([&](const Velmar::CMessageBase& m) { calls.push_back("second " + std::to_string(m.Unique)); });

    servant->OnNewMessage(VELMAR_ORB::SeqMessages());
    EXPECT_TRUE(calls.empty());

    VELMAR_ORB::SeqMessages messages;
    messages.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i) {
        messages[i].Unique = i + 1;
        // A sequence's new structs leave their enum members unset.
        messages[i].State = VELMAR_ORB::Active;
    }
    EXPECT_THROW(servant->OnNewMessage(messages), std::runtime_error);
    // Message 1 reaches both subscribers. For message 2 the first one notes the call and then
    // throws, so the second subscriber misses it and message 3 is not delivered to either.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "first 2"}));
}

// Pushes that arrive over the wire, on the ORB's threads.
class ServantsOnTheWire : public WithOrb
{
protected:
    // Both servants, active and registered with a fake runtime server whose
    // pushes reach them over the client's own connection.
    struct Registered
    {
        // Null until registerWith has made the servant. Each pointer stands for one reference of
        // its own, which the destructor gives back, so the servants stay usable for as long as
        // this object lives.
        CallbackItemAccessorImpl* items = nullptr;
        CallbackMessageAccessorImpl* messages = nullptr;
        VELMAR_ORB::ItemsAccessor_var itemsAccessor;
        VELMAR_ORB::MessageAccessor_var messageAccessor;

        ~Registered()
        {
            if (items)
                items->_remove_ref();
            if (messages)
                messages->_remove_ref();
        }

        // Ends the pushes.
        void unregister()
        {
            // A nil reference takes the place of the callback. Call this only after registerWith
            // has succeeded, since it uses both accessors without a check.
            itemsAccessor->SetCallBack(VELMAR_ORB::CallBackItemsAccessor::_nil());
            messageAccessor->SetCallBack(VELMAR_ORB::CallBackMessageAccessor::_nil());
        }
    };

    // Returns void and fills an out parameter because ASSERT macros can only be used in functions
    // returning void. A failed one leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    static void registerWith(const FakeRuntimeServerProcess& server, Registered& out)
    {
        CORBA::Object_var itemsRef;
        // Both servants are active before either is handed to the server, because a push may
        // arrive as soon as SetCallBack has passed on the reference.
        out.items = activated<CallbackItemAccessorImpl>(itemsRef);
        CORBA::Object_var messagesRef;
        out.messages = activated<CallbackMessageAccessorImpl>(messagesRef);
        const std::string locator = server.locatorAddress().toStdString();
        out.itemsAccessor = ServantOrb::itemsAccessor(locator);
        out.messageAccessor = ServantOrb::messageAccessor(locator);
        ASSERT_FALSE(CORBA::is_nil(out.itemsAccessor));
        ASSERT_FALSE(CORBA::is_nil(out.messageAccessor));
        out.itemsAccessor->SetCallBack(VELMAR_ORB::CallBackItemsAccessor::_narrow(itemsRef));
        out.messageAccessor->SetCallBack(VELMAR_ORB::CallBackMessageAccessor::_narrow(messagesRef));
    }

    // A servant activated on the bidirectional POA, which owns it from then on.
    template <class Servant>
    static Servant* activated(CORBA::Object_var& reference)
    {
        auto* servant = new Servant;
        // A new servant has one reference; this makes it two, one for the POA and one for the
        // caller. The caller must drop its own with _remove_ref when done, and until then may use
        // the pointer whatever the POA does.
        servant->_add_ref();
        reference = ServantOrb::activate(servant);
        return servant;
    }
};

TEST_F(ServantsOnTheWire, TagPushesAndMalformedOnesFromALoosePeer)
{
    CORBA::Object_var reference;
    CallbackItemAccessorImpl* servant = activated<CallbackItemAccessorImpl>(reference);
    // Shared with the subscriber by value: the POA can keep the servant, and with it the
    // subscriber, beyond the end of this test.
    auto pushes = std::make_shared<TagPushes>();
    servant->SubscribeOnNewItem([pushes](const std::vector<Velmar::TTag>& r) { pushes->add(r); });

    const auto results = callFromPeer(ServantOrb::ior(reference),
                                      {QStringLiteral("op onNewTags"), QStringLiteral("push-count 1000"),
                                       QStringLiteral("op onNewTag"), QStringLiteral("push-one")});
    // MARSHAL is the ORB's answer to a request it cannot decode, and BAD_OPERATION its answer to a
    // name the interface lacks: the operation is onNewTags, not onNewTag. Neither request reaches
    // the subscriber. The good push comes last, to show that the servant still serves after the
    // bad ones.
    EXPECT_EQ(results.value(QStringLiteral("op onNewTags")), QStringLiteral("ok"));
    EXPECT_EQ(results.value(QStringLiteral("push-count 1000")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("op onNewTag")), QStringLiteral("BAD_OPERATION"));
    EXPECT_EQ(results.value(QStringLiteral("push-one")), QStringLiteral("ok"));

    // The peer waited for every answer: what reached the subscriber is all there is.
    const auto received = pushes->items();
    // The two calls answered with ok: the empty push of "op onNewTags", then the single tag of
    // "push-one".
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].empty()) << "an empty push is one empty vector";
    ASSERT_EQ(received[1].size(), 1u);
    const Velmar::TTag& tag = received[1][0];
    EXPECT_EQ(tag.Unique, 77u);
    EXPECT_TRUE(sameValue(tag.Value, expected(&ScriptVariant::setInt32, 5, KindInt32))) << shown(tag.Value);
    EXPECT_EQ(tag.TimeStamp.usec, 1);
    EXPECT_FALSE(tag.TimeStamp.invalid);
    EXPECT_EQ(tag.Quality, 0xC0);
    EXPECT_EQ(tag.InputType, 0);
    // Gives back the reference that activated() added for the test.
    servant->_remove_ref();
}

TEST_F(ServantsOnTheWire, AMessageStateBeyondTheEnumRejectsTheWholePush)
{
    CORBA::Object_var reference;
    CallbackMessageAccessorImpl* servant = activated<CallbackMessageAccessorImpl>(reference);
    auto messages = std::make_shared<Messages>();
    servant->SubscribeOnNewMessage([messages](const Velmar::CMessageBase& m) { messages->add(m); });

    // The highest state is OldMessage, 4, so 5 is the first value out of range and 4294967295 the
    // largest an IDL enum can carry on the wire. The valid push goes last, to show that the
    // rejected ones did no lasting harm.
    const auto results = callFromPeer(ServantOrb::ior(reference),
                                      {QStringLiteral("message-state 5"), QStringLiteral("message-state 4294967295"),
                                       QStringLiteral("message-state 4")});
    EXPECT_EQ(results.value(QStringLiteral("message-state 5")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("message-state 4294967295")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("message-state 4")), QStringLiteral("ok"));

    const auto received = messages->items();
    ASSERT_EQ(received.size(), 2u) << "only the valid push delivered, both its messages";
    EXPECT_EQ(received[0].Unique, 1u);
    EXPECT_EQ(received[0].State, 0);
    EXPECT_EQ(received[1].Unique, 2u);
    EXPECT_EQ(received[1].State, 4);
    for (const auto& m : received) {
        EXPECT_EQ(m.TimeStamp.usec, 10);
        EXPECT_FALSE(m.TimeStamp.invalid);
        EXPECT_EQ(m.SRCTimeStamp.usec, 9);
        EXPECT_FALSE(m.SRCTimeStamp.invalid);
    }
    servant->_remove_ref();
}

// The value the fake runtime server gives the tag of a kind in push round n.
ScriptVariant fakeValue(unsigned kind, long n)
{
    // Must follow the formulas of the fake server. The remainders keep small types in range: for n
    // = 130, kind 3 gives -(130 % 100) = -30, kind 4 gives 130 and kind 7 gives -130000. Kinds 11,
    // 13, 14 and 15 fall to the default and are undefined.
    switch (kind) {
    case 0: return expected(&ScriptVariant::setBool, n % 2 == 1, KindBool);
    // Halves and quarters are exact in binary floating point, so at the small rounds of a test the
    // values can be compared with == and no tolerance.
    case 1: return expected(&ScriptVariant::setFloat, float(n + 0.5f), KindFloat32);
    case 2: return expected(&ScriptVariant::setDouble, n + 0.25, KindFloat64);
    case 3: return expected(&ScriptVariant::setInt8, static_cast<signed char>(-(n % 100)), KindInt8);
    case 4: return expected(&ScriptVariant::setUInt8, static_cast<unsigned char>(n % 256), KindUInt8);
    case 5: return expected(&ScriptVariant::setInt16, static_cast<short>(-(n % 30000)), KindInt16);
    case 6: return expected(&ScriptVariant::setUInt16, static_cast<unsigned short>(n % 60000), KindUInt16);
    case 7: return expected(&ScriptVariant::setInt32, static_cast<int>(-n * 1000), KindInt32);
    case 8: return expected(&ScriptVariant::setUInt32, static_cast<unsigned>(n * 1000), KindUInt32);
    case 9: return expected(&ScriptVariant::setInt64, std::int64_t(-n * 1000000000LL), KindInt64);
    case 10: return expected(&ScriptVariant::setUInt64, std::uint64_t(n * 1000000000ULL), KindUInt64);
    case 12: return text("value " + std::to_string(n));
    default: return ScriptVariant();
    }
}

TEST_F(ServantsOnTheWire, PushesOfTheFakeRuntimeServerOverTheClientsConnection)
{
    FakeRuntimeServerProcess::Options options;
    options.pushMs = 50;
    options.messageMs = 50;
    FakeRuntimeServerProcess server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    // Shared with the slots: a push still on its way may land after the test.
    auto pushes = std::make_shared<TagPushes>();
    auto messages = std::make_shared<Messages>();
    Registered servants;
    ASSERT_NO_FATAL_FAILURE(registerWith(server, servants));
    // The server already knows the servants here, so pushes that arrive before this line go
    // unseen. The first one recorded need not be round 1, which is why the checks below read the
    // round from the push itself.
    servants.items->SubscribeOnNewItem([pushes](const std::vector<Velmar::TTag>& r) { pushes->add(r); });
    servants.messages->SubscribeOnNewMessage([messages](const Velmar::CMessageBase& m) { messages->add(m); });

    ASSERT_TRUE(pushes->waitFor(2, 20s));
    ASSERT_TRUE(messages->waitFor(2, 20s));
    // Ends the pushes before the results are read, so the server does not go on calling while the
    // records are checked.
    servants.unregister();

    for (const auto& push : pushes->items()) {
        ASSERT_EQ(push.size(), 16u);
        // Tag 8 carries kind 7, -1000 times the push round.
        ASSERT_EQ(push[7].Value.kind, KindInt32);
        // Recovers the round from the tag: a value of -3000 means round 3, and every other tag of
        // the push is then checked against that round. A push mixing values of two rounds would
        // fail.
        const long round = -push[7].Value.value.i32 / 1000;
        SCOPED_TRACE("round " + std::to_string(round));
        for (unsigned kind = 0; kind < 16; ++kind) {
            SCOPED_TRACE("kind " + std::to_string(kind));
            const Velmar::TTag& tag = push[kind];
            EXPECT_EQ(tag.Unique, kind + 1);
            EXPECT_TRUE(sameValue(tag.Value, fakeValue(kind, round))) << shown(tag.Value) << " != " << shown(fakeValue(kind, round));
            // The test cannot know the exact time the server stamped, so it checks a lower bound,
            // which is enough to catch a zero or a time in the wrong unit such as milliseconds.
            EXPECT_GT(tag.TimeStamp.usec, 1'500'000'000'000'000LL);
            EXPECT_FALSE(tag.TimeStamp.invalid);
            EXPECT_EQ(tag.Quality, 0x20C0);
            // Input types cycle with Unique: kinds 0 to 3 give 1, 2, 3 and 0.
            EXPECT_EQ(tag.InputType, int((kind + 1) % 4));
        }
    }
    for (const auto& m : messages->items()) {
        SCOPED_TRACE("message " + std::to_string(m.Unique));
        // States cycle through the five enumerators: message 7 has state 2. The source time is
        // 1000 microseconds before the message's own.
        EXPECT_EQ(m.State, int(m.Unique % 5));
        EXPECT_EQ(m.SRCTimeStamp.usec, m.TimeStamp.usec - 1000);
        ASSERT_EQ(m.Context.size(), 2u);
        EXPECT_EQ(m.Context[0].first, "text");
        EXPECT_TRUE(sameValue(m.Context[0].second, text("event " + std::to_string(m.Unique))));
        EXPECT_EQ(m.Context[1].first, "count");
        EXPECT_TRUE(sameValue(m.Context[1].second, expected(&ScriptVariant::setInt32, int(m.Unique), KindInt32)));
    }
}

} // namespace

namespace {

// Subscriptions that come and go on four threads while the fake pushes tags
// and messages every 5 ms on the ORB's threads. Seconds from
// VELMAR_CONNECTION_STRESS_S (default 2; 30 for a ThreadSanitizer run).
TEST_F(ServantsOnTheWire, SubscribersComeAndGoWhilePushesArrive)
{
    const char* seconds = std::getenv("VELMAR_CONNECTION_STRESS_S");
    // Without the variable the churn lasts 2 seconds. Text that is not a number makes atoi return
    // 0, which max raises to 1, so the loop below always gets some time.
    const auto duration = std::chrono::seconds(seconds ? std::max(1, std::atoi(seconds)) : 2);

    FakeRuntimeServerProcess::Options options;
    options.pushMs = 5;
    options.messageMs = 5;
    // The server has to outlive the churn and the two waits of up to 20 seconds after it: with the
    // default it gets 2 + 60 = 62 seconds.
    options.lifetimeSeconds = int(duration.count()) + 60;
    FakeRuntimeServerProcess server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    // Every push reaches the permanent subscribers whole.
    auto pushes = std::make_shared<TagPushes>();
    auto messages = std::make_shared<Messages>();
    // Atomic because it is raised on the ORB's threads and read by the test's; shared because a
    // late push may still raise it after the test has returned.
    auto badPushes = std::make_shared<std::atomic<int>>(0);
    Registered servants;
    ASSERT_NO_FATAL_FAILURE(registerWith(server, servants));
    CallbackItemAccessorImpl* items = servants.items;
    CallbackMessageAccessorImpl* messageServant = servants.messages;
    items->SubscribeOnNewItem([pushes, badPushes](const std::vector<Velmar::TTag>& r) {
        // The size is tested first, so the two indexes are known to exist. Index equals kind: 11
        // has no wire form and must be undefined, 12 must be a string.
        if (r.size() != 16 || r[11].Value.kind != KindUndefined || r[12].Value.kind != KindString)
            ++*badPushes;
        // Stores an empty vector in place of the records: the count is what waitFor needs, and a
        // long run would otherwise pile up copies of every push.
        pushes->add({});
    });
    messageServant->SubscribeOnNewMessage([messages](const Velmar::CMessageBase& m) { messages->add(m); });

    auto delivered = std::make_shared<std::atomic<long>>(0);
    const auto end = std::chrono::steady_clock::now() + duration;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Copies the plain servant pointers, which stay good because servants holds its references
        // until after the join. Nothing between here and the join may leave the test early:
        // destroying a thread that can still be joined ends the process.
        threads.emplace_back([=] {
            while (std::chrono::steady_clock::now() < end) {
                auto a = items->SubscribeOnNewItem([delivered](const std::vector<Velmar::TTag>& r) { *delivered += long(r.size()); });
                auto b = messageServant->SubscribeOnNewMessage([delivered](const Velmar::CMessageBase&) { ++*delivered; });
                // Gives the ORB's threads a chance to deliver while both subscriptions exist, so
                // that disconnects meet notifications in progress.
                std::this_thread::yield();
                // Threads 1 and 3 unsubscribe through the servant, 0 and 2 through the handle, so
                // both ways of leaving run against each other and against the pushes.
                if (t % 2)
                    items->UnsubscribeOnNewItem(a);
                else
                    a.disconnect();
                messageServant->UnsubscribeOnNewMessage(b);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    // Counted after the churn, so the wait asks for two new pushes: with 400 seen it waits for
    // 402. Waiting for a fixed 2 would be met by pushes from before the churn.
    const std::size_t seen = pushes->items().size();
    ASSERT_TRUE(pushes->waitFor(seen + 2, 20s)) << "pushes go on after the churn";
    ASSERT_TRUE(messages->waitFor(2, 20s));
    servants.unregister();
    EXPECT_EQ(*badPushes, 0);
    // The server's own view: a push that failed on its side might never show in the subscribers'
    // counts.
    EXPECT_EQ(server.countLines(QStringLiteral("push failed")), 0);
}

} // namespace
