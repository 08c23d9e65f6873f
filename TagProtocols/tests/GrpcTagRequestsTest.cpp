/*
 * Runs GrpcTagProtocol against a fake gRPC server in order to check which calls go out, with what
 * deadline and content, and what the caller gets back. The fixture writes a JSON description of
 * the server's state, starts the server on it, connects and waits for the first tag values. Tests
 * then call the client and compare the server's record of requests since the last look, or the
 * rows of the receiver. A flag in the JSON turns on server faults, and the last two tests call
 * from a second thread while the connection is being replaced.
 */
#include "GrpcFakeServer.h"
#include "GrpcTagProtocol.h"
#include "TagTestSupport.h"
#include "TestDataInterface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Full gRPC method paths up to the last slash. The method name is appended, with std::string
// around the prefix because two char pointers can't be added.
const char* const tagSync = "/velmar.scadaserver.proto.TagSyncService/";
const char* const manager = "/velmar.scadaserver.proto.VelmarManagerService/";
const char* const protocol = "/velmar.protocol.proto.ProtocolService/";
const char* const iface = "/velmar.protocol.proto.InterfaceService/";
const char* const device = "/velmar.protocol.proto.DeviceService/";

// With faults set, eth1 fails when asked for its id and eth2 when asked for its status. The tag
// types are the numbers of the protocol's type list, 6 for int32 and 11 for float64. The third tag
// has the top bit of its id set and is written as a negative int.
QJsonObject runtimeFixture(bool faults)
{
    QJsonArray interfaces{
        QJsonObject{{"id", "eth0"},
                    {"running", true},
                    {"devices", QJsonArray{QJsonObject{{"id", "rtu1"}, {"running", true}},
                                           QJsonObject{{"id", "rtu2"}, {"running", false}}}}},
        QJsonObject{{"id", "eth1"}, {"running", false}, {"fail_id", faults}},
        QJsonObject{{"id", "eth2"}, {"running", true}, {"fail_status", faults}},
    };
    return QJsonObject{
        {"status", 1},
        {"version", QJsonObject{{"version", "3.2"}}},
        {"redundance",
         QJsonObject{{"is_master", true}, {"local_status", 0x82}, {"neighbor_status", 1}, {"refuse_commands", faults}}},
        {"diagnostics", QJsonObject{{"total_memory_bytes", 4294967296.0}, {"used_memory_bytes", 1073741824.0}}},
        {"partial_success", faults},
        {"tags", QJsonArray{QJsonObject{{"unique", 1}, {"type", 6}, {"value", "5"}},
                            QJsonObject{{"unique", 3}, {"type", 11}, {"value", "1.5"}},
                            QJsonObject{{"unique", int(0x80000001)}, {"type", 6}, {"value", "9"}}}},
        {"protocols", QJsonArray{QJsonObject{{"id", "iec104"}, {"interfaces", interfaces}},
                                 QJsonObject{{"id", "modbus"}, {"interfaces", QJsonArray()}}}},
    };
}

class GrpcTagRequests : public ::testing::Test
{
protected:
    void startWith(bool faults)
    {
        // The file has to exist before the server is created with its path, and the receiver has
        // to be set before connecting, or the first values would have no rows to go to.
        writeJson(dir.filePath("runtime.json"), runtimeFixture(faults));
        server = std::make_unique<GrpcFakeServer>(
            QStringList{QStringLiteral("--update-interval-ms"), QStringLiteral("600000")}, 60,
            dir.filePath("runtime.json"));
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        source.setDataInterface(&receiver);
        source.setPort(server->port());
        source.connectSocket(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(source.isConnected());
        // The server has three tags but the receiver has rows for 1 and 3 only, so two filled rows
        // mean that the first values have arrived. Tests may rely on row types from here on.
        ASSERT_TRUE(waitUntil([&] { return receiver.filledRows() == 2; }, 5000));
    }

    // Calls recorded since the last look, without the connection's own.
    std::vector<QJsonObject> newCalls()
    {
        // The server returns its whole record each time; seen marks how far it has been read.
        // Tests also call this just to drop what was recorded so far.
        std::vector<QJsonObject> all = server->requests();
        std::vector<QJsonObject> out;
        for (size_t i = seen; i < all.size(); ++i) {
            const QString method = all[i].value("method").toString();
            if (!method.endsWith("/GetVersion") && !method.endsWith("/SubscribeTags"))
                out.push_back(all[i]);
        }
        // Moves past the filtered calls too, so they aren't looked at again.
        seen = all.size();
        return out;
    }

    // Members are destroyed in reverse order: the source goes before the receiver it points to,
    // and the directory outlasts the server that was given a file in it. Keep this order when
    // adding members.
    QTemporaryDir dir;
    std::unique_ptr<GrpcFakeServer> server;
    TestDataInterface receiver{{1, 3}};
    GrpcTagProtocol source;
    size_t seen = 0;
};

struct RequestCase
{
    const char* name;
    // This isn't the result of the operation: a case that expects a failure negates it and returns
    // true.
    std::function<bool(GrpcTagProtocol&)> call; // true: the outcome is as expected
    std::vector<std::pair<std::string, int>> calls; // method, deadline in s
};

TEST_F(GrpcTagRequests, EachOperationWithItsDeadlineAndOutcome)
{
    startWith(false);
    // The cases share one server and run in order, and some change its state. The status must be
    // read as 1 before it is set to 2, and eth1 must be seen stopped before a later case asks to
    // start it.
    const RequestCase cases[] = {
        {"getVelmarStatus", [](GrpcTagProtocol& s) { return s.getVelmarStatus() == 1; },
         {{std::string(manager) + "Status", 5}}},
        {"setVelmarState", [](GrpcTagProtocol& s) { return s.setVelmarState(2) && s.getVelmarStatus() == 2; },
         {{std::string(manager) + "SetVelmarState", 10}, {std::string(manager) + "Status", 5}}},
        {"getProtocols",
         [](GrpcTagProtocol& s) {
             // The old entry must be gone afterwards, so a successful call replaces the list
             // instead of appending to it.
             QStringList ids{"old"};
             return s.getProtocols(ids) && ids == QStringList{"iec104", "modbus"};
         },
         {{std::string(protocol) + "GetProtocols", 5}}},
        {"getInterfaces",
         [](GrpcTagProtocol& s) {
             // One call for the count, then an id and a status for each index: 1 + 3 * 2 = 7 calls
             // for three interfaces. getDevices follows the same pattern with 1 + 2 * 2 = 5.
             QList<InterfaceInfo> out;
             if (!s.getInterfaces("iec104", out) || out.size() != 3)
                 return false;
             return out[0].id == "eth0" && out[0].running && out[0].deviceCount == 2 && out[1].id == "eth1"
                 && !out[1].running && out[1].deviceCount == 0;
         },
         {{std::string(protocol) + "GetInterfacesCount", 5}, {std::string(protocol) + "GetInterfaceId", 5},
          {std::string(iface) + "GetStatus", 5}, {std::string(protocol) + "GetInterfaceId", 5},
          {std::string(iface) + "GetStatus", 5}, {std::string(protocol) + "GetInterfaceId", 5},
          {std::string(iface) + "GetStatus", 5}}},
        {"getInterfaces of an unknown protocol",
         [](GrpcTagProtocol& s) {
             // The failure comes at the count, so no id is asked for and the entry put in
             // beforehand stays.
             QList<InterfaceInfo> out{InterfaceInfo()};
             return !s.getInterfaces("nosuch", out) && out.size() == 1;
         },
         {{std::string(protocol) + "GetInterfacesCount", 5}}},
        {"getDevices",
         [](GrpcTagProtocol& s) {
             QList<DeviceInfo> out;
             return s.getDevices("iec104", "eth0", out) && out.size() == 2 && out[0].id == "rtu1" && out[0].running
                 && out[1].id == "rtu2" && !out[1].running;
         },
         {{std::string(iface) + "GetDeviceCount", 5}, {std::string(iface) + "GetDeviceId", 5},
          {std::string(device) + "GetStatus", 5}, {std::string(iface) + "GetDeviceId", 5},
          {std::string(device) + "GetStatus", 5}}},
        {"setInterfaceState", [](GrpcTagProtocol& s) { return s.setInterfaceState("iec104", "eth1", true); },
         {{std::string(iface) + "SetState", 5}}},
        {"setDeviceState of an unknown device",
         [](GrpcTagProtocol& s) { return !s.setDeviceState("iec104", "eth0", "nosuch", false); },
         {{std::string(device) + "SetState", 5}}},
        {"getRedundanceStatus",
         [](GrpcTagProtocol& s) {
             RedundancyInfo info;
             return s.getRedundanceStatus(info) && info.isMaster && info.localStatus == 0x82
                 && info.neighborStatus == 1;
         },
         {{std::string(tagSync) + "GetRedundanceStatus", 2}}},
        {"getDiagnostics",
         [](GrpcTagProtocol& s) {
             // The total is 2^32, one more than 32 bits can hold, so a narrowed value would come
             // out as 0.
             quint64 total = 0, used = 0;
             return s.getDiagnostics(total, used) && total == 4294967296ULL && used == 1073741824ULL;
         },
         {{std::string(manager) + "GetDiagnostics", 2}}},
        {"setRedundancyCommand accepted",
         [](GrpcTagProtocol& s) {
             // Success must also clear a text left from an earlier call.
             QString error = "old";
             return s.setRedundancyCommand(3, error) && error.isEmpty();
         },
         {{std::string(manager) + "SetRedundancyCommand", 10}}},
        {"setRedundancyCommand rejected",
         [](GrpcTagProtocol& s) {
             // The same command as in the case before, now refused with the server's reason. The
             // only difference is that one command has already been accepted, so the two cases
             // can't be swapped.
             QString error;
             return !s.setRedundancyCommand(3, error) && error == "not the master";
         },
         {{std::string(manager) + "SetRedundancyCommand", 10}}},
        {"requestTags",
         [](GrpcTagProtocol& s) {
             // Returns nothing to judge, so this case rests on the recorded call alone.
             s.requestTags({3});
             return true;
         },
         {{std::string(tagSync) + "GetTags", 10}}},
    };
    for (const RequestCase& c : cases) {
        EXPECT_TRUE(c.call(source)) << c.name;
        // Taken after each case, so a stray extra request is reported under the name of the case
        // that made it.
        const std::vector<QJsonObject> calls = newCalls();
        ASSERT_EQ(calls.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].value("method").toString().toStdString(), c.calls[i].first) << c.name;
            // A call without a deadline gives -1, which fails the lower bound. The windows don't
            // overlap: 2 s allows 501 to 2040 ms, 5 s allows 3501 to 5100 and 10 s allows 8501 to
            // 10200, so one deadline can't pass for another.
            const int deadlineMs = calls[i].value("deadline_ms").toInt(-1);
            // the wire form of a deadline rounds it up a little
            EXPECT_LE(deadlineMs, c.calls[i].second * 1020) << c.name;
            EXPECT_GT(deadlineMs, c.calls[i].second * 1000 - 1500) << c.name;
        }
    }
}

TEST_F(GrpcTagRequests, FaultsOfTheServer)
{
    startWith(true);
    QList<InterfaceInfo> interfaces;
    ASSERT_TRUE(source.getInterfaces("iec104", interfaces));
    // eth1 is left out without failing the whole call, so a position in the result isn't the
    // server's index.
    ASSERT_EQ(interfaces.size(), 2) << "the index whose id fails is skipped";
    EXPECT_EQ(interfaces[0].id, "eth0");
    EXPECT_EQ(interfaces[1].id, "eth2");
    // The server has eth2 as running, so false here can't have come from a reply.
    EXPECT_FALSE(interfaces[1].running) << "a failed status keeps the defaults";
    EXPECT_EQ(interfaces[1].deviceCount, 0);

    // This refusal brings no reason, and the old text must not remain as if it were one.
    QString error = "old";
    EXPECT_FALSE(source.setRedundancyCommand(1, error));
    EXPECT_TRUE(error.isEmpty());

    QSignalSpy errors(&source, &GrpcTagProtocol::errorOccurred);
    LogCapture log;
    Velmar::TTag unknown;
    // An id the server doesn't have. The write is answered, but 777 comes back as not written, and
    // the client has to report that through errorOccurred and the log.
    unknown.Unique = 777;
    unknown.Value.setInt32(1, KindInt32);
    unknown.Quality = 192;
    source.setTags({unknown});
    ASSERT_EQ(errors.size(), 1) << "success with ids not written is a failure";
    EXPECT_TRUE(errors.at(0).at(0).toString().contains("777"));
    EXPECT_EQ(log.count("[GrpcTagProtocol] SetTags failed:"), 1);
    source.setRandomTags({unknown});
    // The spy keeps counting across both writes, so 2 means one more error. The log lines are told
    // apart by the operation's name.
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(log.count("[GrpcTagProtocol] SetRandomTags failed:"), 1);

    // Tag 1 exists and 999 doesn't; one missing id is enough for the read to be logged as failed.
    source.requestTags({1, 999});
    EXPECT_EQ(log.count("[GrpcTagProtocol] GetTags failed:"), 1);
}

TEST_F(GrpcTagRequests, TagWritesAndReads)
{
    startWith(false);
    // Drops anything recorded while connecting, so the check for empty vectors sees only their
    // calls.
    newCalls();
    QSignalSpy errors(&source, &GrpcTagProtocol::errorOccurred);

    source.setTags({});
    source.setRandomTags({});
    EXPECT_TRUE(newCalls().empty()) << "an empty vector sends nothing";

    Velmar::TTag tag;
    tag.Unique = 3;
    tag.Value.setDouble(0.1, KindFloat64);
    tag.Quality = 448;
    tag.TimeStamp.usec = 1500;
    tag.TimeStamp.invalid = false;
    Velmar::TTag high;
    // An id above the signed 32-bit range. It must arrive with the same bits, as -2147483647, and
    // not be clamped or dropped.
    high.Unique = 0x80000001u;
    high.Value.setInt32(5, KindInt32);
    high.Quality = 192;
    source.setTags({tag, high});
    std::vector<QJsonObject> calls = newCalls();
    ASSERT_EQ(calls.size(), 1u);
    const QJsonArray sent = calls[0].value("request").toObject().value("tags").toArray();
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject first = sent[0].toObject();
    EXPECT_EQ(first.value("unique").toInt(), 3);
    EXPECT_EQ(first.value("type").toString(), "TYPE_FLOAT64");
    // The value travels twice: as text with 17 significant digits, enough to restore the double
    // exactly, and as a number in the typed field.
    EXPECT_EQ(first.value("value").toString(), "0.10000000000000001");
    EXPECT_EQ(first.value("typed").toObject().value("f").toDouble(), 0.1);
    EXPECT_EQ(first.value("typed").toObject().value("type").toString(), "TYPE_FLOAT64");
    EXPECT_EQ(first.value("quality").toInt(), 448);
    // Compared as a string because the JSON form of protobuf writes 64-bit integers in quotes. The
    // typed "i" further down is a string for the same reason.
    EXPECT_EQ(first.value("timestamp_us").toString(), "1500");
    EXPECT_FALSE(first.contains("address"));
    EXPECT_FALSE(first.contains("name"));
    EXPECT_EQ(sent[1].toObject().value("unique").toInt(), int(0x80000001u));
    EXPECT_EQ(errors.size(), 0);

    // the written value comes back by a read without ids
    receiver.clearValues();
    source.requestTags();
    calls = newCalls();
    ASSERT_EQ(calls.size(), 1u);
    const QJsonObject request = calls[0].value("request").toObject();
    // No ids means all tags: the field is left out of the request, and both rows are filled from
    // the one answer.
    EXPECT_FALSE(request.contains("unique_ids"));
    EXPECT_TRUE(request.value("include_metadata").toBool());
    EXPECT_EQ(receiver.rowOf(3).value.toString(), "0.10000000000000001");
    EXPECT_EQ(receiver.rowOf(3).quality, "MANUAL_GOOD");
    EXPECT_EQ(receiver.rowOf(1).type, "int32");

    // a manual value typed on an int32 row reaches the server typed
    ScriptVariant typed;
    // Relies on the read above having given row 1 the type int32, since setValue parses "5" by the
    // type of the row.
    ASSERT_TRUE(source.setValue(1, "5", typed));
    Velmar::TTag manual;
    manual.Unique = 1;
    manual.Value = typed;
    manual.Quality = 448;
    source.setTags({manual});
    calls = newCalls();
    ASSERT_EQ(calls.size(), 1u);
    const QJsonObject written = calls[0].value("request").toObject().value("tags").toArray()[0].toObject();
    EXPECT_EQ(written.value("quality").toInt(), 448);
    EXPECT_EQ(written.value("type").toString(), "TYPE_INT32");
    EXPECT_EQ(written.value("typed").toObject().value("i").toString(), "5");
}

TEST_F(GrpcTagRequests, DisconnectedCallsMakeNoRequest)
{
    startWith(false);
    source.disconnectSockets();
    // Called after disconnecting, so a request recorded from here on could only come from the
    // calls below.
    newCalls();
    // The out parameters start with recognisable contents, so the checks at the end can tell "left
    // alone" from "reset to empty".
    QStringList ids{"keep"};
    QList<InterfaceInfo> interfaces{InterfaceInfo()};
    QList<DeviceInfo> devices{DeviceInfo()};
    RedundancyInfo info;
    info.localStatus = 9;
    quint64 total = 1, used = 2;
    QString error;
    EXPECT_FALSE(source.setVelmarState(1));
    // There is no separate failure result here: without a connection the status reads as 3.
    EXPECT_EQ(source.getVelmarStatus(), 3);
    EXPECT_FALSE(source.getProtocols(ids));
    EXPECT_FALSE(source.getInterfaces("iec104", interfaces));
    EXPECT_FALSE(source.getDevices("iec104", "eth0", devices));
    EXPECT_FALSE(source.setInterfaceState("iec104", "eth0", false));
    EXPECT_FALSE(source.setDeviceState("iec104", "eth0", "rtu1", false));
    EXPECT_FALSE(source.getRedundanceStatus(info));
    EXPECT_FALSE(source.getDiagnostics(total, used));
    EXPECT_FALSE(source.setRedundancyCommand(1, error));
    EXPECT_EQ(error, "gRPC connection is not established");
    Velmar::TTag tag;
    tag.Unique = 1;
    // These three return nothing, so the empty record below is what shows that they sent nothing.
    source.setTags({tag});
    source.setRandomTags({tag});
    source.requestTags();
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(ids, QStringList{"keep"});
    EXPECT_EQ(interfaces.size(), 1);
    EXPECT_EQ(devices.size(), 1);
    EXPECT_EQ(info.localStatus, 9u);
    EXPECT_EQ(total, 1u);
}

} // namespace

// The diagnostics requests run on a worker thread while the GUI thread
// connects again and disconnects: a call in flight keeps the connection it
// started on.
TEST_F(GrpcTagRequests, DiagnosticsRequestsOnAWorkerDuringReconnects)
{
    startWith(false);
    // Both variables are used by two threads at once, so they have to be atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread worker([&] {
        while (!stop) {
            RedundancyInfo info;
            quint64 total = 0, used = 0;
            QString error;
            // Single calls may fail while the connection is being replaced, so failures aren't
            // counted; at least one answer over the whole run is enough.
            if (source.getRedundanceStatus(info))
                ++answered;
            source.getDiagnostics(total, used);
            source.setRedundancyCommand(2, error);
        }
    });
    for (int i = 0; i < 40; ++i) {
        // Every fourth round disconnects first, 10 times in 40. The other rounds connect over a
        // connection that is still open, so both ways of replacing it happen under the worker's
        // calls.
        if (i % 4 == 3)
            source.disconnectSockets();
        source.connectSocket(QStringLiteral("127.0.0.1"));
        QCoreApplication::processEvents();
    }
    stop = true;
    // The join comes before the checks: destroying a thread that is still joinable ends the
    // program, and the worker uses locals of this test.
    worker.join();
    EXPECT_GT(answered, 0);
    // Holds because each round ends with a connect, including the last one, which disconnects
    // first.
    EXPECT_TRUE(source.isConnected());
}

TEST_F(GrpcTagRequests, ServerAndProtocolRequestsOnAWorkerDuringReconnects)
{
    startWith(false);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread worker([&] {
        while (!stop) {
            // Declared inside the loop, so each pass starts with empty lists and the worker shares
            // only source and the two atomics with the main thread.
            QStringList ids;
            QList<InterfaceInfo> interfaces;
            QList<DeviceInfo> devices;
            if (source.getProtocols(ids))
                ++answered;
            source.getVelmarStatus();
            source.getInterfaces("iec104", interfaces);
            source.getDevices("iec104", "eth0", devices);
            // Calls that change state are mixed in with the reads. Their results are ignored,
            // since a reconnect may cut any of them off.
            source.setInterfaceState("iec104", "eth1", true);
            source.setDeviceState("iec104", "eth0", "rtu1", true);
            source.setVelmarState(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        if (i % 4 == 3)
            source.disconnectSockets();
        source.connectSocket(QStringLiteral("127.0.0.1"));
        QCoreApplication::processEvents();
    }
    // Set only after the last reconnect, so the worker keeps calling through all 40 rounds.
    stop = true;
    worker.join();
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(source.isConnected());
}
