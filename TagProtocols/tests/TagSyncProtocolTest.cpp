// The CORBA tag client against the fake runtime server on a free loopback
// port, on a worker thread as the live tag list runs it.

#include "TagSyncTestSupport.h"

#include "GrpcTagProtocol.h"
#include "ManagerTestSupport.h"
#include "RowsLock.h"
#include "TagTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace TagSyncTest;

namespace {

// No timed pushes, so rows change just when a test pushes a script, and changes can be counted
// exactly.
FakeRuntimeServerProcess::Options quietOptions()
{
    FakeRuntimeServerProcess::Options options;
    options.bidir = true;
    options.pushMs = 0;
    return options;
}

// The CORBA connection is held by a singleton that all tests of the process share, so each test
// has to hand it back in its initial state.
class TagSync : public ::testing::Test
{
protected:
    // Runs after the test body, when the clients declared there are already destroyed and no
    // longer use the manager.
    void TearDown() override
    {
        std::vector<boost::signals2::connection> none;
        ManagerTest::resetManager(CorbaMainObjectSingleton::getInstance(), none);
    }

    // A helper returning void, as ASSERT_TRUE requires; a failure returns from here and is
    // recorded for the test.
    static void startServer(FakeRuntimeServerProcess& server)
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    QTemporaryDir dir;
    // Initialised from dir, so it has to stay declared after it.
    QString script = dir.filePath(QStringLiteral("push.txt"));
    // Passed by reference to scriptedPush and tied to one server process; a second server in a
    // test needs a counter of its own.
    int pushes = 0;
};

// A record line of the fake's push script.
QString record(int unique, int kind, const QString& value, int quality, bool na = false, qint64 us = 1700000000123456)
{
    // The fields are separated by spaces, so a record without a value still needs a word in its
    // place; the tests write "-". The fifth field is 1 for a record whose time is not available.
    return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(unique).arg(kind).arg(value).arg(quality).arg(na ? 1 : 0).arg(us);
}

// What a server offers and how the client must respond to it.
struct ConnectCase
{
    const char* name;
    int version;
    QStringList missing;
    // The server refuses the callback, which must keep the client from reporting a connection.
    bool callbackFails;
    int setParams;   // "SetParam SendTagByTimeChange true" lines
    bool connects;
};

class TagSyncConnect : public TagSync, public ::testing::WithParamInterface<ConnectCase>
{
};

} // namespace

// The client adapts to the server: it sends the time-change parameter to a version 2 server that
// has TagSyncV2, and leaves it out for version 1 or when that interface is missing. In the cases
// without it the connection must still come up.
TEST_P(TagSyncConnect, HandshakeAsTheServerOffers)
{
    const ConnectCase& c = GetParam();
    FakeRuntimeServerProcess::Options options = quietOptions();
    options.version = c.version;
    options.missing = c.missing;
    options.callbackFails = c.callbackFails;
    options.velmarVersion = QStringLiteral("3.1.4");
    FakeRuntimeServerProcess server(options);
    startServer(server);

    SyncClient client({1});
    client.useServer(server);
    client.connectLater(QStringLiteral("127.0.0.1"));
    if (c.connects) {
        ASSERT_TRUE(client.waitStates(1));
        EXPECT_EQ(client.stateList(), std::vector<bool>{true});
        EXPECT_TRUE(client.source->isConnected());
        // The counts below are read once, so they have to come after this wait.
        ASSERT_TRUE(server.waitForLine(QStringLiteral("SetCallBack items"), kEventMs));
        EXPECT_EQ(server.countLines(QStringLiteral("SetParam SendTagByTimeChange true")), c.setParams);
        // The same number as above, so no other parameter has been set.
        EXPECT_EQ(server.countLines(QStringLiteral("SetParam")), c.setParams);
        // The version text is checked for version 2 servers; it must be reported exactly once.
        if (c.version == 2) {
            ASSERT_EQ(client.versionList().size(), 1);
            EXPECT_EQ(client.versionList().front(), QStringLiteral("3.1.4"));
        }
    } else {
        // The library drops the connection and tries again: two rounds
        // without a servant, and never a connected state.
        ASSERT_TRUE(server.waitForLine(QStringLiteral("SetCallBack items"), kEventMs, 2));
        // The client may keep trying, but it must not have shown a connected state even for a
        // moment.
        EXPECT_EQ(client.trueStates(), 0);
        EXPECT_FALSE(client.source->isConnected());
    }
}

// The last argument names each test after its case. GoogleTest requires these names to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Servers, TagSyncConnect,
    ::testing::Values(ConnectCase{"SecondVersion", 2, {}, false, 1, true},
                      ConnectCase{"SecondVersionWithoutTagSyncV2", 2, {QStringLiteral("TagSyncV2")}, false, 0, true},
                      ConnectCase{"FirstVersionOnly", 1, {}, false, 0, true},
                      ConnectCase{"NoServant", 2, {}, true, 1, false}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// Pushes all records in one batch, so the test also shows that a record for an unknown row does
// not stop those after it.
TEST_F(TagSync, PushedRecordsFillTheRows)
{
    FakeRuntimeServerProcess::Options options = quietOptions();
    options.pushScript = script;
    FakeRuntimeServerProcess server(options);
    startServer(server);

    struct Row
    {
        QString line;
        int unique;
        QString type;
        // Text the row must show; empty means that it is not compared. 200 pushed as kind 3 gives
        // -56, because a signed byte holds 200 - 256, while kind 4 keeps it as 200.
        QString value;
        // 0x20C0 is 0x2000 + 0xC0, so GOOD|TELECONTROL_OK, and 0x60C0 has both 0x2000 and 0x4000,
        // so BUSY. 0x4000 alone leaves 0 for the rest, which reads BAD. 0x0123 has no name and
        // appears as decimal 291; the bit 0x8000 does not show in the text.
        QString quality;
    };
    const Row rows[] = {
        {record(1, 5, "-12", 0xC0), 1, "int16", "-12", "GOOD"},
        {record(2, 5, "7", 0x20C0), 2, "int16", "7", "GOOD|TELECONTROL_OK"},
        {record(3, 5, "7", 0x60C0), 3, "int16", "7", "GOOD|TELECONTROL_BUSY"},
        {record(4, 5, "7", 0x4000), 4, "int16", "7", "BAD|TELECONTROL_FAIL"},
        {record(5, 5, "7", 0x0123), 5, "int16", "7", "291"},
        {record(6, 5, "7", 0x80C0), 6, "int16", "7", "GOOD"},
        {record(999, 5, "7", 0xC0), 999, "", "", ""}, // no row: skipped, the rest still applies
        {record(10, 0, "1", 0xC0), 10, "bool", "", "GOOD"},
        {record(11, 1, "1.5", 0xC0), 11, "float32", "1.5", "GOOD"},
        {record(12, 2, "-2.25", 0xC0), 12, "float64", "-2.25", "GOOD"},
        {record(13, 3, "200", 0xC0), 13, "int8", "-56", "GOOD"},
        {record(14, 4, "200", 0xC0), 14, "uint8", "200", "GOOD"},
        {record(15, 5, "-300", 0xC0), 15, "int16", "-300", "GOOD"},
        {record(16, 6, "65535", 0xC0), 16, "uint16", "65535", "GOOD"},
        {record(17, 7, "-70000", 0xC0), 17, "int32", "-70000", "GOOD"},
        {record(18, 8, "4294967295", 0xC0), 18, "uint32", "4294967295", "GOOD"},
        {record(19, 9, "-9000000000", 0xC0), 19, "int64", "-9000000000", "GOOD"},
        {record(20, 10, "18446744073709551615", 0xC0), 20, "uint64", "18446744073709551615", "GOOD"},
        {record(21, 11, "-", 0xC0), 21, "UNDEFINED", "", "GOOD"},
        {record(22, 12, "abc", 0xC0), 22, "string", "abc", "GOOD"},
        {record(23, 13, "-", 0xC0), 23, "UNDEFINED", "", "GOOD"},
        {record(24, 14, "-", 0xC0), 24, "UNDEFINED", "", "GOOD"},
        {record(25, 15, "-", 0xC0), 25, "UNDEFINED", "", "GOOD"},
        {record(26, 16, "-", 0xC0), 26, "UNDEFINED", "", "GOOD"},
        {record(27, 7, "1", 0xC0, true), 27, "int32", "1", "GOOD"},
    };
    QList<int> uniques;
    QStringList lines;
    for (const Row& row : rows) {
        // Row 999 is left out of the receiver while its record is still pushed.
        if (row.unique != 999)
            uniques.append(row.unique);
        lines.append(row.line);
    }
    SyncClient client(uniques);
    client.useServer(server);
    client.connectLater(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(client.waitStates(1));
    ASSERT_TRUE(scriptedPush(server, script, lines, pushes));

    // One change per known row: neither the unknown record nor a repeated push may add to it.
    EXPECT_EQ(client.receiver.changes.load(), uniques.size());
    EXPECT_EQ(client.receiver.foreignRows.load(), 0);
    for (const Row& row : rows) {
        if (row.unique == 999)
            continue;
        SCOPED_TRACE(row.line.toStdString());
        const DataObject got = client.receiver.rowOf(row.unique);
        EXPECT_EQ(got.type, row.type);
        EXPECT_EQ(got.quality, row.quality);
        // The value is kept as text whatever the tag's type is, so readers of a row can rely on a
        // string.
        EXPECT_EQ(got.value.userType(), int(QMetaType::QString));
        if (!row.value.isEmpty())
            EXPECT_EQ(got.value.toString(), row.value);
        // This record has the not-available flag set; its time still has to be shown, but after an
        // "N/A " prefix.
        if (row.unique == 27)
            EXPECT_TRUE(got.time.startsWith(QStringLiteral("N/A "))) << got.time.toStdString();
        else
            EXPECT_EQ(got.time, GrpcTagProtocol::timeText(1700000000123456));
    }
    // Kinds without a wire form arrive undefined: their texts are those of
    // an undefined value, the same for each.
    EXPECT_EQ(client.receiver.rowOf(21).value, client.receiver.rowOf(26).value);
}

// The rows' times follow local time with daylight saving, as the gRPC
// client's do; a zone without summer time keeps one offset all year.
TEST_F(TagSync, TimesFollowLocalTimeWithDaylightSaving)
{
    FakeRuntimeServerProcess::Options options = quietOptions();
    options.pushScript = script;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    SyncClient client({1, 2});
    client.useServer(server);
    client.connectLater(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(client.waitStates(1));

    const qint64 january = 1705320000123000; // 2024-01-15 12:00:00.123 UTC
    const qint64 july = 1721044800456000;    // 2024-07-15 12:00:00.456 UTC
    struct Zone
    {
        const char* tz;
        const char* january;
        const char* july;
    };
    // Moscow is at UTC+3 in both months, so 12:00 becomes 15:00 twice. Berlin goes from UTC+1 to
    // UTC+2, so 12:00 becomes 13:00 in January and 14:00 in July.
    const Zone zones[] = {
        {"Europe/Moscow", "2024-01-15 15:00:00.123", "2024-07-15 15:00:00.456"},
        {"Europe/Berlin", "2024-01-15 13:00:00.123", "2024-07-15 14:00:00.456"},
    };
    // The zone belongs to the whole process, so the former value is kept to be put back for later
    // tests.
    const QByteArray formerTz = qgetenv("TZ");
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.tz);
        qputenv("TZ", zone.tz);
        // The C library keeps the zone it has read; tzset makes it read the changed variable.
        tzset();
        // Pushed anew for each zone, because a row's time is turned into text when the record is
        // applied.
        ASSERT_TRUE(scriptedPush(server, script, {record(1, 7, "1", 0xC0, false, january), record(2, 7, "1", 0xC0, false, july)},
                                 pushes));
        EXPECT_EQ(client.receiver.rowOf(1).time, QString::fromLatin1(zone.january));
        EXPECT_EQ(client.receiver.rowOf(2).time, QString::fromLatin1(zone.july));
        // The gRPC client's function must give the same text, so both sources show one instant
        // alike.
        EXPECT_EQ(client.receiver.rowOf(1).time, GrpcTagProtocol::timeText(january));
        EXPECT_EQ(client.receiver.rowOf(2).time, GrpcTagProtocol::timeText(july));
    }
    // A null array means that the variable was not set at all, which differs from set but empty,
    // so it is removed again in that case.
    if (formerTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", formerTz);
    tzset();
}

// Sends one tag of each kind and compares the server's report of the type that arrived, including
// the CORBA type code.
TEST_F(TagSync, WrittenTagsReachTheServerTyped)
{
    FakeRuntimeServerProcess server(quietOptions());
    startServer(server);
    SyncClient client({8, 9});
    // No record is pushed in this test, so the row types that decide the width are set by hand.
    client.receiver.setType(8, QStringLiteral("int16"));
    client.receiver.setType(9, QStringLiteral("int16"));
    client.useServer(server);
    client.connectLater(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(client.waitStates(1));

    struct Write
    {
        ScriptVariant value;
        // Signed here but unsigned on the wire: -16 arrives as 2^32 - 16 = 4294967280.
        int unique;
        int quality;
        // Arrives as one byte at most: 0x1FF, which is 511, is reported as 255.
        int inputType;
        const char* report;
    };
    ScriptVariant b, s16, u32, d, text, u8, i64, typed, wide;
    b.setBool(true, KindBool);
    s16.setInt16(-5, KindInt16);
    u32.setUInt32(4000000000u, KindUInt32);
    d.setDouble(2.5, KindFloat64);
    text.setText("on", KindString);
    u8.setUInt8(200, KindUInt8);
    i64.setInt64(-7, KindInt64);
    // As setValue gives them for int16 rows: sent 16 bits wide when they fit.
    typed.setInt32(-12, KindInt32);
    // Above 32767, so it does not fit the int16 row and must be sent as a 32-bit tk_long instead
    // of being cut. The -12 before it does fit and goes as tk_short.
    wide.setInt32(70000, KindInt32);
    const Write writes[] = {
        {b, 1, 448, 16, "unique 1 quality 448 input 16 type 0 tc tk_boolean value true"},
        {s16, 2, 192, 0x1FF, "unique 2 quality 192 input 255 type 5 tc tk_short value -5"},
        {u32, -16, 448, 3, "unique 4294967280 quality 448 input 3 type 8 tc tk_ulong value 4000000000"},
        {d, 4, 448, 16, "unique 4 quality 448 input 16 type 2 tc tk_double value 2.5"},
        {text, 5, 448, 16, "unique 5 quality 448 input 16 type 12 tc tk_string value on"},
        {u8, 6, 448, 16, "unique 6 quality 448 input 16 type 4 tc tk_octet value 200"},
        {i64, 7, 448, 16, "unique 7 quality 448 input 16 type 9 tc tk_longlong value -7"},
        {typed, 8, 448, 16, "unique 8 quality 448 input 16 type 5 tc tk_short value -12"},
        {wide, 9, 448, 16, "unique 9 quality 448 input 16 type 7 tc tk_long value 70000"},
    };
    std::vector<Velmar::TTag> tags;
    for (const Write& w : writes) {
        Velmar::TTag tag;
        tag.Unique = Velmar::uniqueFromInt(w.unique);
        tag.Value = w.value;
        tag.Quality = std::uint16_t(w.quality);
        tag.InputType = w.inputType;
        tags.push_back(tag);
    }
    // These two calls must not reach the server; the counts further down would be 2 if they did.
    client.source->setTags({});
    client.source->setRandomTags({});
    client.source->setTags(tags);
    client.source->setRandomTags({tags[1]});
    // The last call made, so once its line is there the lines of SetTags before it are there too.
    ASSERT_TRUE(server.waitForLine(QStringLiteral("wrote SetRandomTags"), kEventMs));
    // The empty vectors made no call.
    EXPECT_EQ(server.countLines(QStringLiteral("SetTags ")), 1);
    EXPECT_EQ(server.countLines(QStringLiteral("SetRandomTags ")), 1);
    const QStringList lines = server.lines();
    QStringList written;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("wrote SetTags ")))
            written.append(line.mid(int(strlen("wrote SetTags "))));
    // An ASSERT, because the loop below indexes the expected table by these lines.
    ASSERT_EQ(written.size(), int(sizeof(writes) / sizeof(writes[0])));
    for (int i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], QString::fromLatin1(writes[i].report));
    // Element 1 of the same list, so both calls have to encode a tag in the same way.
    EXPECT_EQ(server.countLines(QStringLiteral("wrote SetRandomTags ") + QString::fromLatin1(writes[1].report)), 1);

    // Without a connection the call fails inside and is reported.
    client.disconnect();
    // The capture starts after the disconnect, so the text found comes from the failed call. The
    // call must return normally, as an exception would end the test.
    ManagerTest::StderrCapture err;
    client.source->setTags(tags);
    EXPECT_NE(err.text().find("Caught a CORBA::"), std::string::npos) << err.text();
}

// Works without a server: the conversion needs nothing but the row's type from the receiver.
TEST(TagSyncValue, TypedTextByRowType)
{
    TagSyncProtocol source;
    TestDataInterface receiver({1});
    ScriptVariant out;
    // 99 is a marker. A refused conversion must leave the caller's value as it was, which the
    // check below confirms.
    out.setInt32(99, KindInt32);
    EXPECT_FALSE(source.setValue(1, QStringLiteral("5"), out)); // no receiver yet
    source.setDataInterface(&receiver);
    EXPECT_FALSE(source.setValue(2, QStringLiteral("5"), out)); // no row
    EXPECT_EQ(out.toInt32(), 99);

    struct Case
    {
        const char* type;
        const char* text;
        // Separate from the kind below: "float" returns true and still leaves the value untouched.
        bool result;
        int kind;        // of `out` afterwards; -1: untouched
        const char* shown;
    };
    // Numbers are checked against the range of the row's type: 300 is over 255 for uint8, and 200
    // over 127 for int8, where -56 is accepted. int16 gives a 32-bit value, which is narrowed when
    // the tag is sent. "TRUE" shows that case does not matter for bool.
    const Case cases[] = {
        {"bool", "TRUE", true, KindBool, "true"},
        {"bool", "1", true, KindBool, "true"},
        {"bool", "yes", false, -1, ""},
        {"uint8", "300", false, -1, ""},
        {"int8", "200", false, -1, ""},
        {"int8", "-56", true, KindInt8, "-56"},
        {"int16", "12", true, KindInt32, "12"},
        {"byte", "7", true, KindInt32, "7"},
        {"string", "some text", true, KindString, "some text"},
        {"float", "1", true, -1, ""},
        {"*ptr", "1", false, -1, ""},
        {"string_char", "a", false, -1, ""},
        {"array", "1", false, -1, ""},
        {"map", "1", false, -1, ""},
        {"UNDEFINED", "1", false, -1, ""},
        {"", "1", false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        receiver.setType(1, QString::fromLatin1(c.type));
        ScriptVariant value;
        // Filled anew for each case, so a result left over from the case before cannot pass for
        // this one.
        value.setInt32(99, KindInt32);
        EXPECT_EQ(source.setValue(1, QString::fromLatin1(c.text), value), c.result);
        if (c.kind < 0) {
            EXPECT_EQ(value.kind, KindInt32);
            EXPECT_EQ(value.toInt32(), 99);
        } else {
            EXPECT_EQ(int(value.kind), c.kind);
            EXPECT_EQ(value.toStdString(), c.shown);
        }
    }
}

TEST_F(TagSync, RepeatedConnectsKeepOneUserAndOneSubscription)
{
    FakeRuntimeServerProcess::Options options = quietOptions();
    options.pushScript = script;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    SyncClient client({1, 2, 3});
    client.useServer(server);
    client.connectTo(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(client.waitStates(1));
    // A second connect while connected: the library answers at once.
    client.connectTo(QStringLiteral("127.0.0.1"));
    // The second connect reports a state of its own, so there are two true states from here on.
    ASSERT_TRUE(client.waitStates(2));
    ASSERT_TRUE(scriptedPush(server, script, {record(1, 5, "1", 0xC0), record(2, 5, "2", 0xC0), record(3, 5, "3", 0xC0)},
                             pushes));
    // A second subscription would deliver the batch twice and give 6.
    EXPECT_EQ(client.receiver.changes.load(), 3); // each record once

    client.disconnect();
    // One disconnect has to undo both connects; if each connect counted as a user, the connection
    // would stay up.
    ASSERT_TRUE(client.waitStates(3));
    EXPECT_EQ(client.stateList().back(), false);
    EXPECT_FALSE(client.source->isConnected());
    const int callbacks = server.countLines(QStringLiteral("SetCallBack items"));
    // No reconnect: the one user count is gone.
    QElapsedTimer quiet;
    quiet.start();
    // Watches for 3 seconds, since a reconnect would come late and not right after the disconnect.
    // The two true states are those of the connects above.
    while (quiet.elapsed() < 3000) {
        ASSERT_EQ(client.trueStates(), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(server.countLines(QStringLiteral("SetCallBack items")), callbacks);
    EXPECT_FALSE(CorbaMainObjectSingleton::getInstance().IsConnected());
}

// The client is not called between the kill and the new server: it has to notice the loss and
// reconnect by itself.
TEST_F(TagSync, ReconnectAfterServerRestartAppliesEachPushOnce)
{
    FakeRuntimeServerProcess::Options options = quietOptions();
    options.pushScript = script;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    SyncClient client({1, 2});
    client.useServer(server);
    client.connectLater(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(client.waitStates(1));
    const QStringList batch = {record(1, 5, "1", 0xC0), record(2, 5, "2", 0xC0)};
    ASSERT_TRUE(scriptedPush(server, script, batch, pushes));
    EXPECT_EQ(client.receiver.changes.load(), 2);

    QElapsedTimer sinceKill;
    sinceKill.start();
    server.kill();
    ASSERT_TRUE(client.waitStates(2));
    EXPECT_EQ(client.stateList().back(), false);
    // The loss must be noticed within 1500 ms of the kill.
    EXPECT_LE(sinceKill.elapsed(), 1500);

    // The client keeps the address it was given, so the new server has to listen on the same port.
    options.port = server.port();
    FakeRuntimeServerProcess again(options);
    startServer(again);
    ASSERT_TRUE(client.waitStates(3));
    EXPECT_EQ(client.stateList().back(), true);
    // The new process starts its pushes from zero, so the first server's counter cannot be used
    // for it.
    int againPushes = 0;
    ASSERT_TRUE(scriptedPush(again, script, batch, againPushes));
    // Two from before the restart and two from now. A subscription kept alongside the new one
    // would make it 6.
    EXPECT_EQ(client.receiver.changes.load(), 4);
}

TEST_F(TagSync, WithoutReceiverOrConnectionNothingHappens)
{
    FakeRuntimeServerProcess server(quietOptions());
    startServer(server);
    {
        // The false leaves out the receiver, and without one the connect must not even start.
        SyncClient client({1}, false);
        client.useServer(server);
        client.connectTo(QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(CorbaMainObjectSingleton::getInstance().IsConnecting());
        EXPECT_FALSE(CorbaMainObjectSingleton::getInstance().IsConnected());
        // disconnectSockets with no connection emits nothing, and makes no
        // servant on the missing POA.
        std::string errors;
        {
            ManagerTest::StderrCapture capture;
            client.disconnect();
            // Copied while the capture is still active; the checks run after it has ended.
            errors = capture.text();
        }
        EXPECT_TRUE(client.stateList().empty());
        EXPECT_FALSE(client.source->isConnected());
        EXPECT_EQ(errors.find("GetCallbackItemAccessor"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("INV_OBJREF"), std::string::npos) << errors;
    }
    // Nothing was asked of the server, neither its version nor a callback.
    EXPECT_EQ(server.countLines(QStringLiteral("VelmarVersion")), 0);
    EXPECT_EQ(server.countLines(QStringLiteral("SetCallBack")), 0);
}

// Pushes every 5 ms into the rows while a reader copies rows under the
// mutex and the worker connects and disconnects: no deadlock (and, built
// with ThreadSanitizer, no race). TAGSYNC_STRESS_S sets the seconds.
TEST_F(TagSync, PushesWhileConnectingAndDisconnecting)
{
    FakeRuntimeServerProcess::Options options = quietOptions();
    options.pushMs = 5;
    // Leaves room for long runs set through the environment.
    options.lifetimeSeconds = 600;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    QList<int> uniques;
    for (int unique = 1; unique <= 16; ++unique)
        uniques.append(unique);
    SyncClient client(uniques);
    client.useServer(server);

    // Unset, zero, negative or unreadable values all give 2 seconds, because the conversion
    // returns 0 for text that is not a number.
    const int seconds = qEnvironmentVariableIntValue("TAGSYNC_STRESS_S") > 0
        ? qEnvironmentVariableIntValue("TAGSYNC_STRESS_S") : 2;
    std::atomic<bool> stop{false};
    std::atomic<long> copies{0};
    // Plays the part of a GUI that reads the rows. It runs across all connects and disconnects, so
    // the lock is taken at every stage of them.
    std::thread reader([&] {
        while (!stop) {
            // Copied under the lock into texts of the reader's own: nothing
            // shared with the rows is touched after the unlock.
            std::vector<QString> texts;
            {
                // Held just for the copying; counting happens after the block, so pushes are not
                // held up by it.
                RowsLock lock(client.receiver.mutex);
                for (const DataObject& row : qAsConst(client.receiver.rows)) {
                    // Building a QString from pointer and size makes a real copy of the
                    // characters. Plain assignment would share the buffer and its reference count
                    // with the row.
                    texts.emplace_back(row.time.constData(), row.time.size());
                    const QString value = row.value.toString();
                    texts.emplace_back(value.constData(), value.size());
                }
            }
            for (const QString& text : texts)
                copies += text.isEmpty() ? 0 : 1;
        }
    });
    QElapsedTimer run;
    run.start();
    int cycles = 0;
    while (run.elapsed() < seconds * 1000) {
        client.connectTo(QStringLiteral("127.0.0.1"));
        const long long before = client.receiver.changes.load();
        // 32 changes are two for each of the 16 rows on average, so the pushes are really flowing
        // when the disconnect comes.
        ASSERT_TRUE(ManagerTest::waitUntil([&] { return client.receiver.changes.load() >= before + 32; }))
            << "no pushes after connect " << cycles;
        client.disconnect();
        ++cycles;
    }
    // Set before join, or the reader would never leave its loop.
    stop = true;
    reader.join();
    EXPECT_GT(cycles, 0);
    // Shows that the reader found filled rows, so the two sides did work on the same data.
    EXPECT_GT(copies.load(), 0);
}

// Address changes in a row while the client connects, queued as the live tag
// list queues them: each change a disconnect and a connect. The last connect
// must connect, however the pairs fall on the control thread's attempts.
namespace {
// The parameter is the number of address changes made in a row.
class TagSyncReconnects : public TagSync, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_P(TagSyncReconnects, ChangesInARowEndConnected)
{
    FakeRuntimeServerProcess::Options options = quietOptions();
    options.pushMs = 20;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    SyncClient client({1});
    client.useServer(server);
    client.connectLater(QStringLiteral("127.0.0.1"));
    // The pairs are queued without waiting for a state in between, so they can overtake an attempt
    // that is still under way.
    for (int change = 0; change < GetParam(); ++change) {
        client.disconnectLater();
        client.connectLater(QStringLiteral("127.0.0.1"));
    }
    // An empty job behind the queued calls, so that the wait below does not start with them still
    // in line.
    client.onWorker([] {});
    ASSERT_TRUE(ManagerTest::waitUntil([&] { return client.source->isConnected(); }))
        << "not connected after " << GetParam() << " changes";
    // A connected state alone does not prove the subscription; new changes after this point do.
    const long long before = client.receiver.changes.load();
    EXPECT_TRUE(ManagerTest::waitUntil([&] { return client.receiver.changes.load() > before; }));
}

// Different lengths move the last connect to different moments of an attempt; 1 is the plain case
// of one change during the first connect.
INSTANTIATE_TEST_SUITE_P(Changes, TagSyncReconnects, ::testing::Values(1, 2, 3, 5, 8, 13));
