// Dispatch rules of the generated code against a peer that sends and serves
// what a correct runtime server never would: operation names, enum values
// and sequence counts outside the declarations.

#include "LIBS/idl/Generated/VelmarServer.hh"
#include "CorbaCollectors.h"
#include "CorbaTestOrb.h"
#include "WireTwinCall.h"

#include <gtest/gtest.h>

#include <QMap>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Matching must be exact and case-sensitive: the list holds two names that differ only in case,
// one a letter short, one a letter long, and two operations that belong to other interfaces. A
// loose or prefix comparison in the dispatcher would turn one of the BAD_OPERATION answers into
// ok.
TEST(CorbaDispatch, ItemsCallbackTakesOnlyItsExactOperationName)
{
    Activated<TagCollector> servant(CorbaTest::rootPoa());
    const QStringList names = {QStringLiteral("onNewTags"), QStringLiteral("onnewtags"), QStringLiteral("OnNewTags"),
                               QStringLiteral("onNewTag"), QStringLiteral("onNewTagsX"), QStringLiteral("OnNewMessage"),
                               QStringLiteral("SetCallBack")};
    QStringList scenarios;
    for (const QString& n : names)
        scenarios << QStringLiteral("op ") + n;
    const auto results = callFromPeer(servant.ior(CorbaTest::orb()), scenarios);

    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        const QString expected = n == QLatin1String("onNewTags") ? QStringLiteral("ok") : QStringLiteral("BAD_OPERATION");
        // A scenario the peer gave no answer for yields an empty string here, which equals neither
        // expected text, so it fails as well.
        EXPECT_EQ(results.value(QStringLiteral("op ") + n).toStdString(), expected.toStdString());
    }
    // Only the one request with the right name reached the servant: an empty push.
    const auto pushes = servant->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].length(), 0u);
}

// The announced count has to be checked against the bytes that follow before the servant is
// called. The counts run from 1, the smallest that can lack its element, to 4294967295, the
// largest a 32-bit length can hold, where multiplying by an element size would overflow 32 bits.
TEST(CorbaDispatch, PushWithMoreElementsThanBytesNeverReachesTheServant)
{
    Activated<TagCollector> servant(CorbaTest::rootPoa());
    const QStringList scenarios = {QStringLiteral("push-count 1"), QStringLiteral("push-count 1000000"),
                                   QStringLiteral("push-count 4294967295"), QStringLiteral("push-one")};
    const auto results = callFromPeer(servant.ior(CorbaTest::orb()), scenarios);
    EXPECT_EQ(results.value(QStringLiteral("push-count 1")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("push-count 1000000")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("push-count 4294967295")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("push-one")), QStringLiteral("ok")) << "the servant still works";

    const auto pushes = servant->pushes();
    // The size is asserted, not just expected, because the lines below index into the sequence.
    // One entry for four requests shows that the three refused ones left no partial push behind.
    ASSERT_EQ(pushes.size(), 1u);
    ASSERT_EQ(pushes[0].length(), 1u);
    EXPECT_EQ(pushes[0][0].Unique, 77u);
    CORBA::Long value = 0;
    // Extraction from an Any succeeds only if the type inside matches, so this checks that a long
    // arrived and the next line checks its value.
    EXPECT_TRUE(pushes[0][0].Value >>= value);
    EXPECT_EQ(value, 5);
}

TEST(CorbaDispatch, ServantExceptionReachesThePusherUnchanged)
{
    Activated<TagCollector> servant(CorbaTest::rootPoa());
    // Set before the peer is started, so that its single push is the one that fails. The collector
    // throws NO_RESOURCES, and the peer must see that same exception, not a general one put in its
    // place by the dispatcher.
    servant->throwNext = true;
    const auto results = callFromPeer(servant.ior(CorbaTest::orb()), {QStringLiteral("push-one")});
    EXPECT_EQ(results.value(QStringLiteral("push-one")), QStringLiteral("NO_RESOURCES"));
    EXPECT_TRUE(servant->pushes().empty());
}

// MessState values run from 0 to 4, so 5 is the first one outside and 4294967295 the largest the
// wire can carry. The two message-op scenarios add the name check: this operation is OnNewMessage
// with a capital O, so onNewMessage is unknown to it.
TEST(CorbaDispatch, MessageWithUnknownStateRejectsTheWholePush)
{
    Activated<MessageCollector> servant(CorbaTest::rootPoa());
    const QStringList scenarios = {QStringLiteral("message-state 5"), QStringLiteral("message-state 4294967295"),
                                   QStringLiteral("message-op onNewMessage"), QStringLiteral("message-op onNewTags"),
                                   QStringLiteral("message-state 4")};
    const auto results = callFromPeer(servant.ior(CorbaTest::orb()), scenarios);
    EXPECT_EQ(results.value(QStringLiteral("message-state 5")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("message-state 4294967295")), QStringLiteral("MARSHAL"));
    EXPECT_EQ(results.value(QStringLiteral("message-op onNewMessage")), QStringLiteral("BAD_OPERATION"));
    EXPECT_EQ(results.value(QStringLiteral("message-op onNewTags")), QStringLiteral("BAD_OPERATION"));
    EXPECT_EQ(results.value(QStringLiteral("message-state 4")), QStringLiteral("ok"));

    // Only the last push arrived, both its messages.
    const auto messages = servant->messages();
    // The count also rules out partial delivery. Had a refused push handed over a message that was
    // valid by itself, there would be more than two here.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].State, VELMAR_ORB::Active);
    EXPECT_EQ(messages[1].State, VELMAR_ORB::OldMessage);
}

// The repository id is compared as a whole and with its case. Besides its own id the servant
// answers true for the CORBA::Object base; the accessor it is registered with, the other callback
// interface and its own id in lower case are all false.
TEST(CorbaDispatch, CallbackAnswersIsAForItsOwnIdAndObjectOnly)
{
    Activated<TagCollector> servant(CorbaTest::rootPoa());
    const std::pair<const char*, const char*> cases[] = {
        {"IDL:VELMAR_ORB/CallBackItemsAccessor:1.0", "true"},
        {"IDL:omg.org/CORBA/Object:1.0", "true"},
        {"IDL:VELMAR_ORB/ItemsAccessor:1.0", "false"},
        {"IDL:VELMAR_ORB/CallBackMessageAccessor:1.0", "false"},
        {"IDL:VELMAR_ORB/callbackitemsaccessor:1.0", "false"},
    };
    QStringList scenarios;
    for (const auto& c : cases)
        scenarios << QStringLiteral("is_a ") + QLatin1String(c.first);
    const auto results = callFromPeer(servant.ior(CorbaTest::orb()), scenarios);
    for (const auto& c : cases)
        EXPECT_EQ(results.value(QStringLiteral("is_a ") + QLatin1String(c.first)).toStdString(), c.second) << c.first;
}

// The stubs against objects that answer outside the declarations.
class CorbaLooseServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test looks for
        // objects of a peer that did not start.
        ASSERT_TRUE(m_peer.start(QStringLiteral(VELMAR_CORBA_WIRE_TWIN_PEER), {QStringLiteral("--serve")},
                                 QStringLiteral("READY"), &error))
            << error.toStdString();
    }

    // Finds the object's IOR among the lines the peer has printed so far, without waiting for
    // more. The caller owns the returned reference and keeps it in a _var. An unknown name records
    // a failure and gives nil.
    template <class T>
    typename T::_ptr_type object(const QString& name)
    {
        for (const QString& line : m_peer.lines()) {
            // The trailing space ends the name, so a search for "scada1" would not match a line
            // for "scada10".
            const QString prefix = QStringLiteral("IOR ") + name + QLatin1Char(' ');
            if (line.startsWith(prefix)) {
                CORBA::Object_var obj = CorbaTest::orb()->string_to_object(line.mid(prefix.size()).toLatin1().constData());
                return T::_narrow(obj);
            }
        }
        ADD_FAILURE() << "no object " << name.toStdString();
        return T::_nil();
    }

    CorbaPeerProcess m_peer;
};

TEST_F(CorbaLooseServer, RedundancyStatusBeyondSlaveRaisesMarshal)
{
    VELMAR_ORB::SCADAServer_var master = object<VELMAR_ORB::SCADAServer>(QStringLiteral("scada0"));
    VELMAR_ORB::SCADAServer_var slave = object<VELMAR_ORB::SCADAServer>(QStringLiteral("scada1"));
    VELMAR_ORB::SCADAServer_var unknown = object<VELMAR_ORB::SCADAServer>(QStringLiteral("scada2"));
    EXPECT_EQ(master->GetRedundanceStatus(), VELMAR_ORB::MASTER);
    EXPECT_EQ(slave->GetRedundanceStatus(), VELMAR_ORB::SLAVE);
    EXPECT_THROW(unknown->GetRedundanceStatus(), CORBA::MARSHAL);
    // The reply with the bad enum value must fail that one call only; the same proxy stays usable
    // afterwards.
    EXPECT_TRUE(unknown->CheckIsAlive()) << "the object itself still answers";
}

TEST_F(CorbaLooseServer, DeviceTaskStateAcceptsTimeoutAndRejectsBeyond)
{
    VELMAR_ORB::VelmarDevice_var device = object<VELMAR_ORB::VelmarDevice>(QStringLiteral("device"));
    // The text is what SetTask sends, and the peer answers with that number as the task state. The
    // int is the state the stub must return, and -1 marks a number it must refuse: 5 (Timeout) is
    // the last one accepted, 6 the first that raises MARSHAL.
    const std::pair<const char*, int> cases[] = {
        {"0", VELMAR_ORB::Free}, {"2", VELMAR_ORB::Complete}, {"5", VELMAR_ORB::Timeout}, {"6", -1}, {"4294967295", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        if (c.second < 0) {
            EXPECT_THROW(device->SetTask(c.first), CORBA::MARSHAL);
        } else {
            EXPECT_EQ(device->SetTask(c.first), c.second);
        }
    }
}

TEST_F(CorbaLooseServer, DeviceAnysCarryUnsignedShorts)
{
    VELMAR_ORB::VelmarDevice_var device = object<VELMAR_ORB::VelmarDevice>(QStringLiteral("device"));
    CORBA::Any value;
    value <<= static_cast<CORBA::UShort>(9);
    device->AddValue(value);
    // The peer reports the value on its output, which reaches the test apart from the call itself,
    // so the line has to be waited for.
    EXPECT_TRUE(m_peer.waitForLine(QStringLiteral("AddValue ushort 9"), 5000));
    CORBA::Any_var result = device->GetResult(21);
    CORBA::UShort back = 0;
    // Succeeds only for an Any that holds an unsigned short; a short or long with the same number
    // would fail here.
    ASSERT_TRUE(result.in() >>= back);
    EXPECT_EQ(back, 42);
}

TEST_F(CorbaLooseServer, RawResponseMatchesTheTwoOutParameterForm)
{
    VELMAR_ORB::VelmarInterface_var iface = object<VELMAR_ORB::VelmarInterface>(QStringLiteral("interface"));
    // Starts at -1, a value neither call is expected to give, so the 0 below proves that the stub
    // wrote the out parameter.
    CORBA::Long state = -1;
    // Has to come before BeginRawCommand: with no command sent yet, the response is empty and the
    // state 0.
    VELMAR_ORB::BinaryBuffer_var none = iface->TryGetRawResponse(state);
    EXPECT_EQ(none->length(), 0u);
    EXPECT_EQ(state, 0);

    VELMAR_ORB::BinaryBuffer command;
    command.length(3);
    command[0] = 1;
    command[1] = 2;
    command[2] = 0xFF;
    EXPECT_TRUE(iface->BeginRawCommand(command));
    // The peer returns the command's bytes in reverse: 1, 2, 0xFF comes back with 0xFF first and 1
    // last, and the state is 3, as many as the bytes sent. Reversal tells a real answer from an
    // echo of the request.
    VELMAR_ORB::BinaryBuffer_var response = iface->TryGetRawResponse(state);
    ASSERT_EQ(response->length(), 3u);
    EXPECT_EQ(response[0], 0xFF);
    EXPECT_EQ(response[2], 1);
    EXPECT_EQ(state, 3);
    // An empty command is refused through the return value, not by an exception.
    EXPECT_FALSE(iface->BeginRawCommand(VELMAR_ORB::BinaryBuffer()));
}

// A nil reference is a normal result here: the stub must unmarshal it to nil without raising, both
// for the lookup by index and for the one by an unknown id.
TEST_F(CorbaLooseServer, NilDeviceReferenceArrivesAsNil)
{
    VELMAR_ORB::VelmarInterface_var iface = object<VELMAR_ORB::VelmarInterface>(QStringLiteral("interface"));
    VELMAR_ORB::VelmarDevice_var byIndex = iface->GetDevice(0);
    EXPECT_TRUE(CORBA::is_nil(byIndex));
    VELMAR_ORB::VelmarDevice_var missing = iface->GetDeviceById("nope");
    EXPECT_TRUE(CORBA::is_nil(missing));
    VELMAR_ORB::VelmarDevice_var found = iface->GetDeviceById("dev1");
    ASSERT_FALSE(CORBA::is_nil(found));
    // A call through the returned reference shows that it leads to a working device: "1" comes
    // back as Busy.
    EXPECT_EQ(found->SetTask("1"), VELMAR_ORB::Busy) << "a typed proxy of the device";
}

} // namespace
