// Connection handshakes against the fake runtime server: the second version,
// a second-version server with services left out, a first-version server,
// and a server without its liveness object. Each test runs in a process of
// its own (omniORB has one ORB per process, and the trace switch is asked
// once per process).

#include "ManagerFixture.h"

#include <QFile>

#include <fstream>
#include <regex>

using namespace ManagerTest;

namespace {

// A file that can't be opened gives an empty list, not an error. A missing trace file therefore
// shows up as a wrong line count in the tests below.
std::vector<std::string> fileLines(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// "YYYY-MM-DD hh:mm:ss.mmm: Debug: <text>"
bool isTraceLine(const std::string& line, const std::string& text)
{
    // Built once and reused. The ^ ties the match to the start of the line, so the length of the
    // match is also the offset of the text. For "2024-01-02 03:04:05.678: Debug: abc" the stamp
    // takes 32 characters and substr(32) is "abc".
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}: Debug: )");
    std::smatch match;
    // The length of the match is used only after the search succeeded. The rest of the line must
    // equal the text in full, so extra words at the end fail the check.
    return std::regex_search(line, match, stamp) && line.substr(match.length()) == text;
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// TEST_F takes the class name as the suite name. The inherited TearDown resets the shared manager
// and its signal connections after each test.
class ManagerHandshake : public ManagerFixture
{
};

} // namespace

// Takes the complete second-version path: handshake, objects, a call on two of them, pushes to
// both servants and the liveness check, with nothing reported as lacking.
TEST_F(ManagerHandshake, SecondVersionServerGivesItsObjectsAndPushes)
{
    // Created before the manager starts, because the trace switch is looked up once per process.
    WorkingFolder folder; // no switch file: nothing may be traced
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.velmarVersion = QStringLiteral("2.7.1-test");
    options.pushMs = 50;
    options.messageMs = 50;
    FakeRuntimeServerProcess server(options);
    startServer(server);

    // Atomic because the handler may count on another thread while the test polls the value.
    std::atomic<int> messages{0};
    // Has to be set before start(), or the first connect could pass without it. An ASSERT in here
    // leaves only the lambda: the test itself runs on and then fails at the waits for pushes or
    // messages.
    recorder.onConnectHook = [&](const std::string&) {
        CallbackItemAccessorImpl* items = manager.GetCallbackItemAccessor();
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(manager.GetCallbackItemAccessor(), items); // one servant per connection
        items->SubscribeOnNewItem([this](const std::vector<Velmar::TTag>& tags) { pushes.add(tags); });
        CallbackMessageAccessorImpl* messageServant = manager.GetCallbackMessageAccessor();
        ASSERT_NE(messageServant, nullptr);
        messageServant->SubscribeOnNewMessage([&](const Velmar::CMessageBase&) { ++messages; });
        // Called last, when both servants exist and have their handlers, so that nothing the
        // server sends after this call meets a servant without a subscriber.
        manager.SetCallbackToServ();
    };
    // Capturing begins before start(), so the output of the handshake itself is included.
    StderrCapture errors;
    useServer(server);
    start();

    // Everything below asks for the state of a live connection, so the test stops here if none
    // comes.
    ASSERT_TRUE(recorder.waitConnects(1));
    EXPECT_EQ(recorder.connects().front(), "127.0.0.1");
    EXPECT_TRUE(manager.IsConnected());
    EXPECT_EQ(manager.GetIDLVersion(), 2);
    EXPECT_EQ(manager.GetVelmarVersion(), "2.7.1-test");
    EXPECT_EQ(manager.GetCurrentIP(), "127.0.0.1");
    EXPECT_FALSE(CORBA::is_nil(manager.GetVelmarServer()));
    EXPECT_FALSE(CORBA::is_nil(manager.GetVelmarServerV2()));
    // The liveness object comes in two interfaces, and a connection holds the one of its own
    // version: here X2 is set and the first-version reference stays nil.
    EXPECT_FALSE(CORBA::is_nil(manager.GetSCADAServerX2()));
    EXPECT_TRUE(CORBA::is_nil(manager.GetSCADAServer()));
    EXPECT_FALSE(CORBA::is_nil(manager.GetPOA()));
    EXPECT_TRUE(manager.CheckMessageServerIsPresent());

    VELMAR_ORB::VelmarTools_var tools = manager.GetVelmarTools();
    ASSERT_FALSE(CORBA::is_nil(tools));
    // The caller owns a sequence returned by a CORBA call; the _var frees it at the end of the
    // test.
    VELMAR_ORB::SeqVelmarDiagParameters_var diagnostic = tools->GetVelmarDiagnostic();
    EXPECT_EQ(diagnostic->length(), 3u);
    VELMAR_ORB::VelmarOPCProtocol_var opc = manager.GetVelmarOPCProtocol();
    ASSERT_FALSE(CORBA::is_nil(opc));
    // The returned tags aren't looked at. The line awaited from the server shows that both
    // arguments arrived, and in this order.
    VELMAR_ORB::OPCTags_var tree = opc->BrowseTags("10.1.1.1", "Server.1");
    EXPECT_TRUE(server.waitForLine(QStringLiteral("BrowseTags 10.1.1.1 Server.1"), kEventMs));

    // The count runs from the first push, so the wait returns at once if three have already come.
    ASSERT_TRUE(pushes.waitPushes(3));
    EXPECT_EQ(pushes.lastSize(), 16u);
    EXPECT_TRUE(waitUntil([&] { return messages >= 3; }));
    // The liveness check probes both accessors.
    EXPECT_TRUE(server.waitForLine(QStringLiteral("GetTags 0"), kEventMs));
    EXPECT_TRUE(server.waitForLine(QStringLiteral("SendMessages 0"), kEventMs));
    EXPECT_TRUE(server.waitForLine(QStringLiteral("CheckIsAlive"), kEventMs));

    // Read only after the waits above, so the text covers the handshake and the first liveness
    // check as well.
    const std::string text = errors.text();
    EXPECT_EQ(text.find("is not find"), std::string::npos) << text;
    EXPECT_EQ(text.find("VelmarTool not supported"), std::string::npos) << text;
    // The hook asked for the item servant twice, yet the line may appear only once: the second
    // request returned the existing servant.
    EXPECT_EQ(occurrences(text, "CORBA  CoreClient::GetCallbackItemAccessor \n"), 1) << text;
    EXPECT_TRUE(recorder.disconnects().empty());
    // Without the switch file the log must not even be created, empty or otherwise.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("AEMessage.log"))));
}

// Two services are missing at once, and they are treated differently: the lack of "TagSyncV2" is
// reported and replaced by "TagSync", the lack of the tools passes in silence.
TEST_F(ManagerHandshake, ServicesLeftOutAreAbsentWithoutFailingTheConnection)
{
    WorkingFolder folder;
    // Opening for writing creates the switch file, and the temporary closes it at the end of the
    // statement. It must exist before start(). Its name ends in "lg", that of the trace in "log".
    QFile(folder.file(QStringLiteral("AEMessage.lg"))).open(QIODevice::WriteOnly);
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.missing = QStringList{QStringLiteral("TagSyncV2"), QStringLiteral("VelmarTool")};
    options.pushMs = 50;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    subscribeToPushes();
    StderrCapture errors;
    useServer(server);
    start();

    ASSERT_TRUE(recorder.waitConnects(1));
    EXPECT_EQ(manager.GetIDLVersion(), 2);
    EXPECT_TRUE(CORBA::is_nil(manager.GetVelmarServerV2()));
    EXPECT_FALSE(CORBA::is_nil(manager.GetVelmarServer()));
    EXPECT_TRUE(CORBA::is_nil(manager.GetVelmarTools()));
    // The item servant went to the accessor of "TagSync" and receives pushes.
    EXPECT_TRUE(server.waitForLine(QStringLiteral("SetCallBack items"), kEventMs));
    // Pushes must really arrive through the older accessor; a registration alone would not show
    // that.
    ASSERT_TRUE(pushes.waitPushes(2));
    EXPECT_FALSE(CORBA::is_nil(manager.GetItemsAccessor()));

    const std::string text = errors.text();
    EXPECT_EQ(occurrences(text, "CORBA  VelmarServerV2 is not find 127.0.0.1\n"), 1) << text;
    // An empty answer for the tools means not offered: nothing is written.
    EXPECT_EQ(text.find("VelmarTool not supported"), std::string::npos) << text;
    const auto trace = fileLines(folder.file(QStringLiteral("AEMessage.log")));
    // Exactly one entry: the missing tools add none. The ASSERT also guards the index below.
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_TRUE(isTraceLine(trace[0], "connectSocketV2: TagSyncV2 (VelmarServerV2) is not find, IP=127.0.0.1"))
        << trace[0];
}

// The manager tries the second-version handshake first and falls back to the first version within
// the same attempt, so one failure is written before the connect.
TEST_F(ManagerHandshake, FirstVersionServerIsReachedAfterTheSecondVersionFails)
{
    WorkingFolder folder;
    QFile(folder.file(QStringLiteral("AEMessage.lg"))).open(QIODevice::WriteOnly);
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.version = 1;
    options.pushMs = 50;
    FakeRuntimeServerProcess server(options);
    startServer(server);
    subscribeToPushes();
    StderrCapture errors;
    useServer(server);
    start();

    ASSERT_TRUE(recorder.waitConnects(1));
    EXPECT_EQ(manager.GetIDLVersion(), 1);
    // A fixed text stands in for the version with a first-version server.
    EXPECT_EQ(manager.GetVelmarVersion(), "prev. version");
    EXPECT_FALSE(CORBA::is_nil(manager.GetSCADAServer()));
    EXPECT_TRUE(CORBA::is_nil(manager.GetSCADAServerX2()));
    EXPECT_TRUE(CORBA::is_nil(manager.GetVelmarServerV2()));
    EXPECT_TRUE(manager.CheckMessageServerIsPresent());
    ASSERT_TRUE(pushes.waitPushes(2));
    // The first-version liveness check asks the redundancy status once more.
    EXPECT_TRUE(server.waitForLine(QStringLiteral("GetRedundanceStatus"), kEventMs));

    const std::string text = errors.text();
    // Exactly one failure means that the first attempt already succeeded through the fallback.
    EXPECT_EQ(occurrences(text, "CORBA  VelmarIORLocator is not find 127.0.0.1\n"), 1) << text;
    const auto trace = fileLines(folder.file(QStringLiteral("AEMessage.log")));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_TRUE(isTraceLine(trace[0], "connectSocketV2: VelmarIORLocator is not find, IP=127.0.0.1")) << trace[0];
}

// The liveness object is required in both versions, unlike the services left out above: without it
// neither handshake may end in a connection.
TEST_F(ManagerHandshake, ServerWithoutLivenessObjectNeverConnects)
{
    WorkingFolder folder;
    QFile(folder.file(QStringLiteral("AEMessage.lg"))).open(QIODevice::WriteOnly);
    FakeRuntimeServerProcess::Options options = serverOptions();
    options.missing = QStringList{QStringLiteral("SCADAServer")};
    FakeRuntimeServerProcess server(options);
    startServer(server);
    StderrCapture errors;
    useServer(server);
    start();

    // Two attempts, each failing both ways; the first-version handshake gets
    // as far as the liveness object too.
    ASSERT_TRUE(server.waitForLine(QStringLiteral("GetSCADAServerIOR empty"), kEventMs, 2));
    const std::string text = errors.text();
    // A lower bound, since the manager goes on retrying while the text is read.
    EXPECT_GE(occurrences(text, "CORBA SCADAServer is not find 127.0.0.1\n"), 3) << text;
    EXPECT_TRUE(recorder.connects().empty());
    // A failed attempt is no connection that ended: nobody hears of it.
    EXPECT_TRUE(recorder.disconnects().empty());
    EXPECT_FALSE(manager.IsConnected());
    // Zero stands for no connection; 1 and 2 are the versions of a completed handshake.
    EXPECT_EQ(manager.GetIDLVersion(), 0);

    const auto trace = fileLines(folder.file(QStringLiteral("AEMessage.log")));
    // Later attempts may have added more entries. The first two belong to the first attempt and
    // show its order, second version before first.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_TRUE(isTraceLine(trace[0], "connectSocketV2: SCADAServer is not find, IP=127.0.0.1")) << trace[0];
    EXPECT_TRUE(isTraceLine(trace[1], "connectSocketV1: SCADAServer is not find, IP=127.0.0.1")) << trace[1];
}

TEST_F(ManagerHandshake, ObjectsOfAnotherInterfaceAreReportedAndLeftOut)
{
    FakeRuntimeServerProcess::Options options = quietServerOptions();
    // These objects are offered, but with an interface other than the expected one. The manager
    // must give nil for them and still connect.
    options.wrongType = QStringList{QStringLiteral("VelmarTool"), QStringLiteral("OPCClient")};
    FakeRuntimeServerProcess server(options);
    startServer(server);
    StderrCapture errors;
    useServer(server);
    start();

    ASSERT_TRUE(recorder.waitConnects(1));
    EXPECT_TRUE(CORBA::is_nil(manager.GetVelmarTools()));
    EXPECT_TRUE(CORBA::is_nil(manager.GetVelmarOPCProtocol()));
    const std::string text = errors.text();
    // Tools of a wrong type are reported, whereas tools not offered at all are passed over in
    // silence. The message has no space before the address, and the comparison relies on that.
    EXPECT_EQ(occurrences(text, "VelmarTool not supported127.0.0.1\n"), 1) << text;
    EXPECT_EQ(occurrences(text, "CORBA OPCClient is not find 127.0.0.1\n"), 1) << text;
}

namespace {

// A reconnect to a server lacking what the one before offered.
struct ReconnectCase
{
    // Also becomes part of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Both the version the second server plays and the one the manager must report after the
    // reconnect.
    int version;
    QStringList missing;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReconnectCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReconnectCase& param, std::ostream* out)
{
    *out << param.name;
}

// ManagerFixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ManagerReconnect : public ManagerFixture, public ::testing::WithParamInterface<ReconnectCase>
{
};

} // namespace

TEST_P(ManagerReconnect, ObjectsOfTheLostServerAreGoneAfterTheReconnect)
{
    const ReconnectCase& param = GetParam();
    FakeRuntimeServerProcess first(quietServerOptions());
    // An ASSERT inside connectTo() leaves only that helper. This wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(connectTo(first));
    // The objects must be there before the loss, or finding them nil afterwards would prove
    // nothing.
    ASSERT_FALSE(CORBA::is_nil(manager.GetVelmarTools()));
    ASSERT_NE(manager.GetCallbackItemAccessor(), nullptr);
    ASSERT_FALSE(CORBA::is_nil(manager.GetItemsAccessor()));

    StderrCapture errors;
    first.kill();
    // The second server starts only after the loss was noticed, so the manager can't mistake it
    // for the first one.
    ASSERT_TRUE(recorder.waitDisconnects(1));

    FakeRuntimeServerProcess::Options options = quietServerOptions();
    // The manager keeps the port it was given, so the second server must listen on the same one.
    options.port = first.port();
    options.version = param.version;
    options.missing = param.missing;
    FakeRuntimeServerProcess second(options);
    startServer(second);
    // Connects are counted over the whole test: the second is the reconnect.
    ASSERT_TRUE(recorder.waitConnects(2));
    EXPECT_EQ(manager.GetIDLVersion(), param.version);
    EXPECT_TRUE(CORBA::is_nil(manager.GetVelmarTools()));
    // Nobody asks for an item servant on the new connection, so an accessor found here could only
    // be left from the lost server.
    EXPECT_TRUE(CORBA::is_nil(manager.GetItemsAccessor()));
    if (param.version == 1) {
        EXPECT_TRUE(CORBA::is_nil(manager.GetSCADAServerX2()));
        EXPECT_TRUE(CORBA::is_nil(manager.GetVelmarServerV2()));
    }
    // The second liveness check comes after the first one ended: a check on
    // an object of the lost server would have dropped the connection by then.
    ASSERT_TRUE(second.waitForLine(QStringLiteral("CheckIsAlive"), kEventMs, 2));
    EXPECT_TRUE(manager.IsConnected());
    EXPECT_EQ(recorder.disconnects().size(), 1u);
}

// The lambda puts the case name into the test name, as in
// LostServices/ManagerReconnect.ObjectsOfTheLostServerAreGoneAfterTheReconnect/FirstVersion.
INSTANTIATE_TEST_SUITE_P(
    LostServices, ManagerReconnect,
    ::testing::Values(ReconnectCase{"SecondVersionWithoutTools", 2, QStringList{QStringLiteral("VelmarTool")}},
                      ReconnectCase{"FirstVersion", 1, QStringList{}}),
    [](const ::testing::TestParamInfo<ReconnectCase>& info) { return std::string(info.param.name); });
