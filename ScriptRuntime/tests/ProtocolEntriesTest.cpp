/*
 * Checks the protocol entries end to end against a servant in a separate process that is reached
 * over CORBA. A test writes the servant's IOR into its registry, asks get_protocol for an id, and
 * walks from there to interface and device ids that the other entries take. ScriptProtocolWraper
 * is one instance for the whole process, so its call time-out, log context and resolved names are
 * shared between tests. Failures show up as return values and as log lines, and the tests check
 * both.
 */
#include "EntryTable.h"
#include "ProtocolTestSupport.h"

#include "io/ScriptProtocolWraper.h"

#include "VidavEzu.h"

#include "../../tests/support/FdCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <thread>

namespace {

using GetProtocol = std::int32_t(const char*);
using IdText = std::int32_t(std::int32_t, const char*);
using IdOnly = std::int32_t(std::int32_t);
using IdIndex = std::int32_t(std::int32_t, std::int32_t);
using NameOf = char*(std::int32_t);
using PathEntry = std::int32_t(const char*);
using AddValue = std::int32_t(std::int32_t, std::uint16_t);
using GetResult = std::uint16_t(std::int32_t, std::int32_t);
using SetPause = void(std::int32_t, bool);
using IsPause = bool(std::int32_t);
using SpecCommand = bool(std::int32_t, std::int32_t);
using BeginRaw = bool(std::int32_t, std::uint8_t*, std::uint32_t);
using TryRaw = std::int32_t(std::int32_t, std::uint8_t*, std::int32_t);

// Call time-out of the tests' references, well below the servant's slow calls.
constexpr std::chrono::milliseconds CallTimeout{1000};

// Looks up every entry once, so the tests can call them like plain functions. Members are
// initialised in the order of declaration, so table has to stay first: the pointers below it are
// fetched from it.
struct Entries
{
    EntryTable table;
    GetProtocol* getProtocol = table.get<GetProtocol>("get_protocol");
    IdText* findInterface = table.get<IdText>("find_interface");
    IdOnly* getInterfaceCount = table.get<IdOnly>("get_interface_count");
    IdIndex* getInterface = table.get<IdIndex>("get_interface");
    NameOf* getInterfaceName = table.get<NameOf>("get_interface_name");
    IdOnly* getDeviceCount = table.get<IdOnly>("get_device_count");
    NameOf* getDeviceName = table.get<NameOf>("get_device_name");
    IdIndex* getDevice = table.get<IdIndex>("get_device");
    IdText* findDevice = table.get<IdText>("find_device");
    IdText* settaskDevice = table.get<IdText>("settask_device");
    AddValue* addUShortValue = table.get<AddValue>("add_ushortvalue_device");
    IdIndex* addUShortEmptyValue = table.get<IdIndex>("add_ushortemptyvalue_device");
    IdOnly* clearAllValues = table.get<IdOnly>("clear_allvalues_device");
    GetResult* getResult = table.get<GetResult>("getresult_ushortvalue_device");
    SetPause* setpauseDevice = table.get<SetPause>("setpause_device");
    IsPause* ispauseDevice = table.get<IsPause>("ispause_device");
    SetPause* setpauseInterface = table.get<SetPause>("setpause_interface");
    IsPause* ispauseInterface = table.get<IsPause>("ispause_interface");
    SpecCommand* setSpecCommand = table.get<SpecCommand>("set_speccommand_interface");
    PathEntry* findInterfaceFullPath = table.get<PathEntry>("find_interface_fullpath");
    PathEntry* findDeviceFullPath = table.get<PathEntry>("find_device_fullpath");
    BeginRaw* beginRaw = table.get<BeginRaw>("begin_raw_command_interface");
    TryRaw* tryRaw = table.get<TryRaw>("try_get_raw_response_interface");
};

// Protocol names are unique per test: the wrapper keeps what it resolved for
// the life of the process.
class ProtocolEntries : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One servant serves the whole suite; a test that needs to kill one starts its own.
        servant = new ProtocolServantProcess;
        // The result is only stored here and checked in SetUp, where each test then fails with the
        // servant's error text.
        servantStarted = servant->start();
        ScriptProtocolWraper::instance().setCallTimeout(CallTimeout);
    }

    static void TearDownTestSuite()
    {
        delete servant;
        servant = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(servantStarted) << servant->error;
        LogContext& context = ScriptProtocolWraper::instance().logContext();
        // Some of the expected lines, such as the caught CORBA exceptions, have level 7, so the
        // threshold must let that level through.
        context.threshold = 7;
        context.setPlugin(log);
        ::unsetenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS");
    }

    void TearDown() override
    {
        // The log context belongs to the process-wide instance and outlives this test, so the
        // test's log is taken out of it again.
        ScriptProtocolWraper::instance().logContext().setPlugin({});
        ::unsetenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS");
    }

    // A protocol of the servant under a fresh name.
    std::int32_t servedProtocol(const std::string& name)
    {
        EXPECT_TRUE(registry.write(0, name, servant->ior));
        return e.getProtocol(name.c_str());
    }

    // Lines whose text holds the fragment, with their levels.
    std::vector<int> levelsOf(const std::vector<std::pair<int, std::string>>& lines, const std::string& fragment)
    {
        // The result carries the number of matching lines as well as their levels. Comparing it
        // with {4} therefore demands exactly one matching line, at level 4, and an empty result
        // means that no line matched.
        std::vector<int> levels;
        for (const auto& line : lines) {
            if (line.second.find(fragment) != std::string::npos)
                levels.push_back(line.first);
        }
        return levels;
    }

    static ProtocolServantProcess* servant;
    static bool servantStarted;

    TestRegistry registry;
    Entries e;
    boost::shared_ptr<ProtocolLogLines> log{new ProtocolLogLines};
};

ProtocolServantProcess* ProtocolEntries::servant = nullptr;
bool ProtocolEntries::servantStarted = false;

TEST_F(ProtocolEntries, ALateRegistrationIsWaitedForOnceAndThenCached)
{
    const std::string ior = servant->ior;
    // The name appears only after 250 ms, while getProtocol() below is already waiting. SetUp has
    // unset the wait variable, so this runs with the default wait.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        registry.write(0, "LateProtocol", ior);
    });
    const std::int32_t id = e.getProtocol("LateProtocol");
    // The thread uses the registry and the IOR by reference, so it has to end before the test goes
    // on to remove the registry.
    writer.join();
    EXPECT_GT(id, 0);
    const auto lines = log->take();
    const std::regex info("Protocol 'LateProtocol' registered after ([0-9]+) ms wait$");
    // Stays -1 when no level 6 line matches, and the lower bound below then fails.
    int waited = -1;
    for (const auto& line : lines) {
        std::smatch m;
        if (line.first == 6 && std::regex_search(line.second, m, info))
            waited = std::stoi(m[1].str());
    }
    // Three 100 ms sleeps before the slot is seen, more under load.
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 1500);

    // Answered without the registry: it is gone now.
    registry.remove();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.getProtocol("LateProtocol"), id);
    // 50 ms is less than a single 100 ms sleep of the waiting loop, so an answer this fast cannot
    // have waited.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(levelsOf(log->take(), "Protocol 'LateProtocol'").empty());
}

TEST_F(ProtocolEntries, ANoNumberWaitFailsAtOnceWithTheWarning)
{
    // "x" is not a number and counts as no wait, the same as "0"; the warning reads "after 0 ms"
    // for both.
    for (const char* wait : {"0", "x"}) {
        SCOPED_TRACE(wait);
        ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", wait, 1);
        // Gives "Absent0" and "Absentx". The second round needs a name of its own, because a
        // failed name is remembered.
        const std::string name = std::string("Absent") + wait;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(e.getProtocol(name.c_str()), -1);
        // Below the 100 ms of one sleep, so the call returned without sleeping at all.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
        const auto lines = log->take();
        EXPECT_EQ(levelsOf(lines, "Protocol '" + name +
                                      "' not registered (no gRPC endpoint / CORBA IOR) after 0 ms - returning -1"),
                  std::vector<int>{4});
        // Later requests fail silently, even with a wait.
        ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "3000", 1);
        // The failure was cached by the first request. Although 3000 ms of waiting would now be
        // allowed, the answer comes at once and take() finds no new line.
        const auto again = std::chrono::steady_clock::now();
        EXPECT_EQ(e.getProtocol(name.c_str()), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(90));
        EXPECT_TRUE(log->take().empty());
    }
}

TEST_F(ProtocolEntries, NoRegistryObjectIsNotFoundAfterTheWait)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "250", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.getProtocol("NoRegistryAtAll"), -1);
    // Nothing is ever registered here, so the whole configured wait has to pass before -1 comes
    // back.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(levelsOf(log->take(), "Protocol 'NoRegistryAtAll' not registered (no gRPC endpoint / CORBA IOR) after "
                                    "250 ms - returning -1"),
              std::vector<int>{4});
}

TEST_F(ProtocolEntries, OnlyCorbaReferencesCountAsRegistered)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "0", 1);
    ASSERT_TRUE(registry.write(0, "GrpcOnly", "dns:///127.0.0.1:50051"));
    ASSERT_TRUE(registry.write(1, "BadIor", "IOR:zz"));
    // The name is present in the registry, but its value is not an IOR. It is reported once at
    // level 3 for that reason and then once more as not registered.
    EXPECT_EQ(e.getProtocol("GrpcOnly"), -1);
    auto lines = log->take();
    EXPECT_EQ(levelsOf(lines, "'GrpcOnly' registry entry is no CORBA IOR"), std::vector<int>{3});
    EXPECT_EQ(levelsOf(lines, "not registered").size(), 1u);

    // A malformed IOR fails the connection with the ORB's exception.
    EXPECT_EQ(e.getProtocol("BadIor"), -1);
    lines = log->take();
    EXPECT_EQ(levelsOf(lines, "Caught a CORBA::MARSHAL"), std::vector<int>{7});
}

TEST_F(ProtocolEntries, InterfaceNamesIgnoreCaseProtocolNamesDoNot)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "0", 1);
    const std::int32_t p = servedProtocol("CaseProto");
    ASSERT_GT(p, 0);
    // The failed spelling is cached under its own name and does not disturb the id of "CaseProto",
    // as the next line shows.
    EXPECT_EQ(e.getProtocol("caseproto"), -1);
    EXPECT_EQ(e.getProtocol("CaseProto"), p);

    const std::int32_t chan1 = e.findInterface(p, "CHAN1");
    ASSERT_GT(chan1, 0);
    // An interface has one id however it is reached: any spelling of the name and index 0 all give
    // the same number.
    EXPECT_EQ(e.findInterface(p, "chan1"), chan1);
    EXPECT_EQ(e.findInterface(p, "Chan1"), chan1);
    EXPECT_EQ(e.getInterface(p, 0), chan1);
    const std::int32_t chan2 = e.getInterface(p, 1);
    EXPECT_GT(chan2, 0);
    EXPECT_NE(chan2, chan1);
    EXPECT_EQ(e.findInterface(p, "Chan2"), chan2);
    EXPECT_EQ(e.findInterface(p, "nosuch"), -1);
    // The servant offers three interfaces, so the valid indexes are 0 to 2 and 3 is just past the
    // end.
    EXPECT_EQ(e.getInterface(p, 3), -1);
    EXPECT_EQ(e.getInterfaceCount(p), 3);
    EXPECT_STREQ(e.getInterfaceName(chan2), "chan2");

    const std::int32_t dev1 = e.findDevice(chan1, "DEV1");
    ASSERT_GT(dev1, 0);
    EXPECT_EQ(e.findDevice(chan1, "dev1"), dev1);
    EXPECT_EQ(e.getDevice(chan1, 0), dev1);
    EXPECT_EQ(e.getDeviceCount(chan1), 3);
    EXPECT_STREQ(e.getDeviceName(dev1), "dev1");
    EXPECT_EQ(e.getDevice(chan1, 7), -1);
    // The same device under another interface is another id.
    const std::int32_t otherDev1 = e.findDevice(chan2, "dev1");
    EXPECT_GT(otherDev1, 0);
    EXPECT_NE(otherDev1, dev1);
}

TEST_F(ProtocolEntries, FullPaths)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "0", 1);
    const std::int32_t p = servedProtocol("PathProto");
    ASSERT_GT(p, 0);
    const std::int32_t chan1 = e.findInterface(p, "chan1");
    // The device name itself contains a slash, which makes it the hard case for splitting a path.
    const std::int32_t dx = e.findDevice(chan1, "D/X");
    ASSERT_GT(dx, 0);

    FdCapture out(stdout);
    // Only the first two slashes separate. "PathProto/Chan1/d/x" gives the protocol PathProto, the
    // interface Chan1 and the device "d/x", which matches "D/X" without regard to case.
    EXPECT_EQ(e.findDeviceFullPath("PathProto/Chan1/d/x"), dx);
    // Two parts are too few for a device, so this is a parse error, while an interface path has to
    // have exactly two.
    EXPECT_EQ(e.findDeviceFullPath("PathProto/chan1"), -1);
    EXPECT_EQ(e.findInterfaceFullPath("PathProto/CHAN1"), chan1);
    EXPECT_EQ(e.findInterfaceFullPath("PathProto/chan1/dev1"), -1);
    // Splits correctly but names no interface. It prints nothing, and neither does the successful
    // interface lookup above.
    EXPECT_EQ(e.findInterfaceFullPath("PathProto/nosuch"), -1);
    // This one parses, so the line with the parts is printed, and it fails only because protocol
    // names are case-sensitive.
    EXPECT_EQ(e.findDeviceFullPath("pathproto/chan1/dev1"), -1);
    // Pushes buffered text into the captured descriptor before the capture ends.
    std::cout.flush();
    EXPECT_EQ(out.finish().toStdString(),
              "GetDevice allStr=PathProto/Chan1/d/x protocol=PathProto interface=Chan1 device=d/x\n"
              "GetDevice error parse=PathProto/chan1\n"
              "GetDevice error parse=PathProto/chan1/dev1\n"
              "GetDevice allStr=pathproto/chan1/dev1 protocol=pathproto interface=chan1 device=dev1\n");
    // get_device passes the index -1 on: the servant answers D/X for it.
    EXPECT_EQ(e.getDevice(chan1, -1), dx);
}

TEST_F(ProtocolEntries, MinusOneAndUnknownIds)
{
    // A valid one-byte buffer, so that the raw entries fail because of the id and not because of
    // their arguments.
    std::uint8_t byte = 0;
    // (-1 result, result for an id never handed out)
    struct Case
    {
        const char* entry;
        // The result type is wide enough for bool, 16-bit and 32-bit results, so 65535 and -1
        // remain distinct in one table. Names are turned into 1 or 0 for a non-null or null
        // pointer.
        std::function<std::int64_t(std::int32_t)> call;
        std::int64_t minusOne;
        std::int64_t unknown;
    } cases[] = {
        {"find_interface", [&](std::int32_t id) { return e.findInterface(id, "chan1"); }, -1, -1},
        {"get_interface_count", [&](std::int32_t id) { return e.getInterfaceCount(id); }, -1, -1},
        {"get_interface", [&](std::int32_t id) { return e.getInterface(id, 0); }, -1, -1},
        {"get_interface index", [&](std::int32_t) { return e.getInterface(1, -1); }, -1, -1},
        {"get_device_count", [&](std::int32_t id) { return e.getDeviceCount(id); }, -1, -1},
        {"get_device", [&](std::int32_t id) { return e.getDevice(id, 0); }, -1, -1},
        {"find_device", [&](std::int32_t id) { return e.findDevice(id, "dev1"); }, -1, -1},
        {"settask_device", [&](std::int32_t id) { return e.settaskDevice(id, "free"); }, -1, -1},
        {"add_ushortvalue_device", [&](std::int32_t id) { return e.addUShortValue(id, 7); }, -1, 0},
        {"add_ushortemptyvalue_device", [&](std::int32_t id) { return e.addUShortEmptyValue(id, 2); }, -1, 0},
        {"clear_allvalues_device", [&](std::int32_t id) { return e.clearAllValues(id); }, -1, 0},
        {"getresult_ushortvalue_device", [&](std::int32_t id) { return e.getResult(id, 0); }, 65535, 65535},
        {"ispause_device", [&](std::int32_t id) { return e.ispauseDevice(id); }, 0, 0},
        {"ispause_interface", [&](std::int32_t id) { return e.ispauseInterface(id); }, 0, 0},
        {"set_speccommand_interface", [&](std::int32_t id) { return e.setSpecCommand(id, 5); }, 0, 0},
        {"begin_raw_command_interface", [&](std::int32_t id) { return e.beginRaw(id, &byte, 1); }, 0, 0},
        {"try_get_raw_response_interface", [&](std::int32_t id) { return e.tryRaw(id, &byte, 1); }, 3, 3},
        {"get_interface_name", [&](std::int32_t id) { return std::int64_t(e.getInterfaceName(id) != nullptr); }, 0, 0},
        {"get_device_name", [&](std::int32_t id) { return std::int64_t(e.getDeviceName(id) != nullptr); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Two kinds of bad id are told apart: -1 is what a failed lookup returns, and 987654 was
        // never handed out. The value entries answer -1 for the first but 0 for the second.
        EXPECT_EQ(c.call(-1), c.minusOne);
        EXPECT_EQ(c.call(987654), c.unknown);
    }
    // These return nothing, so what can be checked is that no exception was logged: "Caught" must
    // not appear for them or for the cases above.
    e.setpauseDevice(-1, true);
    e.setpauseDevice(987654, true);
    e.setpauseInterface(-1, true);
    e.setpauseInterface(987654, true);
    EXPECT_TRUE(levelsOf(log->take(), "Caught").empty());
}

TEST_F(ProtocolEntries, DeviceTasksValuesAndPause)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "0", 1);
    const std::int32_t p = servedProtocol("DeviceProto");
    const std::int32_t i = e.findInterface(p, "chan1");
    const std::int32_t d = e.findDevice(i, "dev1");
    ASSERT_GT(d, 0);

    // settask_device takes the state as a word and returns its number. Each word is tried, as an
    // unknown one could not be told from a wrong mapping otherwise.
    const std::pair<const char*, std::int32_t> tasks[] = {{"free", 0},  {"busy", 1},  {"complete", 2},
                                                          {"param", 3}, {"error", 4}, {"timeout", 5}};
    for (const auto& task : tasks)
        EXPECT_EQ(e.settaskDevice(d, task.first), task.second) << task.first;

    EXPECT_EQ(e.addUShortValue(d, 1234), 0);
    // 65534 is the highest value that can be read back unambiguously, because
    // getresult_ushortvalue_device uses 65535 for "no value".
    EXPECT_EQ(e.addUShortValue(d, 65534), 0);
    // The empty values go behind the two added before, so index 2 is the first of them.
    EXPECT_EQ(e.addUShortEmptyValue(d, 2), 0);
    EXPECT_EQ(e.getResult(d, 0), 1234);
    EXPECT_EQ(e.getResult(d, 1), 65534);
    EXPECT_EQ(e.getResult(d, 2), 65535); // empty
    EXPECT_EQ(e.getResult(d, 9), 65535); // past the end
    EXPECT_EQ(e.getResult(d, -2), 65535); // a text
    EXPECT_EQ(e.clearAllValues(d), 0);
    // Index 0 held 1234 before the clearing, so 65535 here shows that the values are really gone.
    EXPECT_EQ(e.getResult(d, 0), 65535);

    EXPECT_FALSE(e.ispauseDevice(d));
    // Switched on and off again, so that both directions are seen and the shared servant is left
    // as it was found.
    e.setpauseDevice(d, true);
    EXPECT_TRUE(e.ispauseDevice(d));
    e.setpauseDevice(d, false);
    EXPECT_FALSE(e.ispauseDevice(d));

    EXPECT_FALSE(e.ispauseInterface(i));
    e.setpauseInterface(i, true);
    EXPECT_TRUE(e.ispauseInterface(i));
    e.setpauseInterface(i, false);
    EXPECT_FALSE(e.ispauseInterface(i));
    // Two commands with different outcomes show that the servant's own answer comes back and not a
    // constant.
    EXPECT_TRUE(e.setSpecCommand(i, 5));
    EXPECT_FALSE(e.setSpecCommand(i, 0));
}

TEST_F(ProtocolEntries, RawResponsesCopyAtMostTheCapacityAndReportOnlyStateZero)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "0", 1);
    const std::int32_t p = servedProtocol("RawProto");
    const std::int32_t i = e.findInterface(p, "chan2");
    ASSERT_GT(i, 0);

    VidavEzu module;
    std::vector<std::pair<void*, std::int64_t>> touched;
    // try_get_raw_response_interface reports the memory it wrote through this hook, which it
    // reaches by way of currentVidavEzu.
    module.onTouchMemory = [&](void* address, std::int64_t size) { touched.emplace_back(address, size); };
    currentVidavEzu = &module;

    // The first byte selects the state the servant answers with: 0 here, changed to 1 further
    // down.
    std::uint8_t command[] = {0, 1, 2};
    // A null pointer or a length of zero is refused before the real command is started.
    EXPECT_FALSE(e.beginRaw(i, nullptr, 3));
    EXPECT_FALSE(e.beginRaw(i, command, 0));
    ASSERT_TRUE(e.beginRaw(i, command, 3));

    struct Case
    {
        // The response is 10 bytes long. Capacity 4 truncates it, 10 fits exactly, and 16 leaves
        // the rest of the buffer alone.
        std::int32_t capacity;
        std::size_t copied;
    } cases[] = {{4, 4}, {10, 10}, {16, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Larger than the greatest capacity and filled with 0x55, a value outside the response
        // bytes 0xA0 to 0xA9, so a write past the expected end is noticed.
        std::vector<std::uint8_t> buffer(20, 0x55);
        touched.clear();
        // The response can be fetched repeatedly after one begin; every round gets it from the
        // start.
        EXPECT_EQ(e.tryRaw(i, buffer.data(), c.capacity), 0);
        for (std::size_t k = 0; k < buffer.size(); ++k)
            EXPECT_EQ(buffer[k], k < c.copied ? 0xA0 + k : 0x55) << k;
        ASSERT_EQ(touched.size(), 1u);
        EXPECT_EQ(touched[0].first, buffer.data());
        // The reported size is the capacity and not the number of bytes copied: with capacity 16
        // it is 16, although only 10 bytes were written.
        EXPECT_EQ(touched[0].second, c.capacity);
    }

    // Another state: the bytes are copied, the buffer not reported.
    command[0] = 1;
    ASSERT_TRUE(e.beginRaw(i, command, 1));
    std::vector<std::uint8_t> buffer(4, 0x55);
    touched.clear();
    EXPECT_EQ(e.tryRaw(i, buffer.data(), 4), 1);
    EXPECT_EQ(buffer[0], 0xA0);
    EXPECT_TRUE(touched.empty());
    // Without a usable buffer the result is 3, the same value as for an unknown id, and nothing is
    // reported.
    EXPECT_EQ(e.tryRaw(i, nullptr, 4), 3);
    EXPECT_EQ(e.tryRaw(i, buffer.data(), 0), 3);
    EXPECT_TRUE(touched.empty());
    // module is a local variable, so the global pointer must not keep its address after the test.
    currentVidavEzu = nullptr;
}

TEST_F(ProtocolEntries, ASlowServantTimesOutAndTheProcessGoesOn)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "0", 1);
    const std::int32_t p = servedProtocol("SlowProto");
    const std::int32_t slow = e.findInterface(p, "slow");
    ASSERT_GT(slow, 0);
    // Drops the lines of the setup calls, so that the check below sees only those of the slow
    // call.
    log->take();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.getDeviceCount(slow), -1);
    // Returning sooner than the servant needs for its slow call proves that the client's 1000 ms
    // limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ProtocolServantSlowCallMs));
    EXPECT_EQ(levelsOf(log->take(), "Caught a CORBA::TIMEOUT"),
              std::vector<int>{7});
    // Every kind of entry has its own failure value on a time-out: null for a name, false for a
    // pause state, -1 for a task and 65535 for a result.
    EXPECT_EQ(e.getInterfaceName(slow), nullptr);
    EXPECT_FALSE(e.ispauseInterface(slow));
    // The rest of the servant still answers.
    const std::int32_t chan1 = e.findInterface(p, "chan1");
    EXPECT_EQ(e.getDeviceCount(chan1), 3);
    const std::int32_t slowDevice = e.findDevice(chan1, "slow");
    ASSERT_GT(slowDevice, 0);
    EXPECT_EQ(e.settaskDevice(slowDevice, "busy"), -1);
    EXPECT_EQ(e.getResult(slowDevice, 0), 65535);
}

TEST_F(ProtocolEntries, AKilledServantGivesFailureValues)
{
    ::setenv("VELMAR_SCRIPT_PROTOCOL_WAIT_MS", "0", 1);
    // A servant of its own, so that killing it leaves the shared one running for the other tests.
    ProtocolServantProcess doomed;
    ASSERT_TRUE(doomed.start()) << doomed.error;
    ASSERT_TRUE(registry.write(0, "DoomedProto", doomed.ior));
    const std::int32_t p = e.getProtocol("DoomedProto");
    const std::int32_t i = e.findInterface(p, "chan1");
    const std::int32_t d = e.findDevice(i, "dev1");
    ASSERT_GT(d, 0);
    // Proves that the connection worked before the kill, so the failures below can only come from
    // the lost servant.
    EXPECT_EQ(e.settaskDevice(d, "complete"), 2);
    doomed.kill();
    // Empties the log, so that what is collected next belongs to the first call after the kill.
    log->take();

    std::uint8_t buffer[4] = {};
    EXPECT_EQ(e.getInterfaceCount(p), -1);
    // One line (the log folds repeats into "[repeat]" summaries).
    std::vector<std::pair<int, std::string>> lines;
    for (auto& line : log->take()) {
        if (line.second.find("[repeat]") == std::string::npos)
            lines.push_back(line);
    }
    // Checked right after a single call, which makes one failing call equal to one line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 7);
    // Either text is accepted, as the ORB may report the lost connection as a communication
    // failure or as a servant it cannot contact.
    EXPECT_TRUE(lines[0].second.find("Caught a CORBA::COMM_FAILURE") != std::string::npos ||
                lines[0].second.find("Caught system exception TRANSIENT -- unable to contact the server.") !=
                    std::string::npos)
        << lines[0].second;

    // chan2 was not resolved before the kill, so this needs the servant and fails, unlike names
    // whose ids are already known.
    EXPECT_EQ(e.findInterface(p, "chan2"), -1);
    EXPECT_EQ(e.getInterface(p, 1), -1);
    EXPECT_EQ(e.getInterfaceName(i), nullptr);
    EXPECT_EQ(e.getDeviceCount(i), -1);
    EXPECT_EQ(e.getDevice(i, 1), -1);
    EXPECT_EQ(e.findDevice(i, "d/x"), -1);
    EXPECT_EQ(e.getDeviceName(d), nullptr);
    EXPECT_EQ(e.settaskDevice(d, "free"), -1);
    // The value entries return 0 here, just as they do on success. A caller cannot notice a dead
    // servant from them, but reading a result gives 65535.
    EXPECT_EQ(e.addUShortValue(d, 1), 0);
    EXPECT_EQ(e.addUShortEmptyValue(d, 1), 0);
    EXPECT_EQ(e.clearAllValues(d), 0);
    EXPECT_EQ(e.getResult(d, 0), 65535);
    EXPECT_FALSE(e.ispauseDevice(d));
    // There is no result to compare; the point is that the call returns instead of letting the
    // exception out into the script.
    e.setpauseDevice(d, true);
    EXPECT_FALSE(e.ispauseInterface(i));
    e.setpauseInterface(i, true);
    EXPECT_FALSE(e.setSpecCommand(i, 1));
    EXPECT_FALSE(e.beginRaw(i, buffer, 4));
    EXPECT_EQ(e.tryRaw(i, buffer, 4), 3);
    EXPECT_EQ(e.findDeviceFullPath("DoomedProto/chan1/dev1"), d); // cached
    // The same path with chan2 has no cached id, so the dead servant would have to be asked.
    EXPECT_EQ(e.findDeviceFullPath("DoomedProto/chan2/dev1"), -1);

    // Resolved ids keep working for the servant still running.
    const std::int32_t other = servedProtocol("AfterKillProto");
    EXPECT_EQ(e.getInterfaceCount(other), 3);
}

} // namespace
