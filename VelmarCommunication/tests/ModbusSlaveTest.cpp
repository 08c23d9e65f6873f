// The slave emulator against real Modbus masters: pymodbus's client (socket
// and RTU framers) and a libmodbus client (TCP, and RTU through a pseudo
// terminal joined to TCP), one table of cases for both modes.

#include "ModbusRegisterModel.h"
#include "ModbusServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Listening on port 0 makes the system pick an unused port. The probe closes when it goes out of
// scope, so the returned number can be bound by the server under test.
std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

using Model = std::shared_ptr<ModbusRegisterModel>;

// One row of the table. The setups of all rows run on the same unit 1 model before the first job
// is sent, so a row has to keep to registers and coils that no other row relies on.
struct SlaveCase
{
    const char *name;
    std::function<void(ModbusRegisterModel &)> setup;
    const char *pyJob;  // null: the pymodbus client cannot send it
    // A raw job carries the request itself in hex. 100046000202000a is function 0x10 at register
    // 0x46 = 70 for 2 registers, with a byte count of 2 where 4 are needed.
    const char *libJob; // null: the same as pyJob
    // Compared with the peer's whole line: "ok" and decimal numbers, or "exc" and the Modbus
    // exception code.
    const char *expected;
    // Runs after the peer has finished the whole batch, so it sees the final state of the model.
    // Refused writes use it to show that the old value survived.
    std::function<bool(ModbusRegisterModel &)> check;
    bool tcpOnly = false; // an RTU slave cannot tell where an unknown function's data ends
};

// Compares one coil at a time and stops at the first difference. The 1 passed to readBit selects
// the coil table; discrete inputs are table 2.
bool coilsAre(ModbusRegisterModel &m, int from, const std::vector<int> &bits)
{
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (m.readBit(static_cast<std::uint16_t>(from + i), 1) != (bits[i] != 0))
            return false;
    }
    return true;
}

// Unit 1 and unit 300 (stored as 44) on the first port; unit 9 only on the second.
const std::vector<SlaveCase> &cases()
{
    // Jobs give the unit first, then the address and a count or values in decimal, so 0x1234 is
    // expected as 4660 and a coil switched on is echoed as 0xFF00 = 65280. The refused quantities
    // lie just past the protocol's limits: 0x7e = 126 registers read where 125 are allowed, 0x7c =
    // 124 written where 123 are allowed, 0x07d1 = 2001 coils where 2000 are allowed.
    static const std::vector<SlaveCase> table = {
        {"read holding registers", [](ModbusRegisterModel &m) { m.writeRegister(0, 3, 0x1234); m.writeRegister(1, 3, 5); },
         "rh 1 0 2", nullptr, "ok 4660 5", nullptr},
        {"read coils packs bits", [](ModbusRegisterModel &m) { m.writeBit(40, 1, true); m.writeBit(49, 1, true); },
         "rc 1 40 10", nullptr, "ok 1 0 0 0 0 0 0 0 0 1", nullptr},
        {"read discrete inputs", [](ModbusRegisterModel &m) { m.writeBit(101, 2, true); m.writeBit(102, 2, true); },
         "rd 1 100 3", nullptr, "ok 0 1 1", nullptr},
        {"read input registers", [](ModbusRegisterModel &m) { m.writeRegister(200, 4, 0xBEEF); m.writeRegister(201, 4, 1); },
         "ri 1 200 2", nullptr, "ok 48879 1", nullptr},
        {"write one coil", nullptr, "wc 1 5 1", nullptr, "ok 5 65280",
         [](ModbusRegisterModel &m) { return m.readBit(5, 1); }},
        {"write one register", nullptr, "wr 1 8 43981", nullptr, "ok 8 43981",
         [](ModbusRegisterModel &m) { return m.readRegister(8, 3) == 0xABCD; }},
        {"write coils", [](ModbusRegisterModel &m) { for (int i = 31; i < 39; ++i) m.writeBit(i, 1, true); },
         "wcs 1 30 1 0 0 0 0 0 0 0 0 1", nullptr, "ok 30 10",
         [](ModbusRegisterModel &m) { return coilsAre(m, 30, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}); }},
        {"write registers", nullptr, "wrs 1 20 1 2 65535", nullptr, "ok 20 3",
         [](ModbusRegisterModel &m) {
             // The last register checks that 65535 arrives with its top bit intact.
             return m.readRegister(20, 3) == 1 && m.readRegister(21, 3) == 2 && m.readRegister(22, 3) == 0xFFFF;
         }},
        {"past the table reads 0", [](ModbusRegisterModel &m) { m.writeRegister(299, 3, 3); },
         "rh 1 299 2", nullptr, "ok 3 0", nullptr},
        {"unknown unit", nullptr, "rh 9 0 1", nullptr, "exc 2", nullptr},
        {"unit 300 answers as 44", [](ModbusRegisterModel &) {}, "rh 44 0 1", nullptr, "ok 77", nullptr},
        {"unknown function", nullptr, "sid 1 0", "raw 1 0 11", "exc 1", nullptr},
        {"unknown function with data", nullptr, nullptr, "raw 1 0 2b0e0100", "exc 1", nullptr, true},
        {"126 registers", nullptr, "rh 1 0 126", "raw 1 0 030000007e", "exc 3", nullptr},
        {"no registers", nullptr, nullptr, "raw 1 0 0300000000", "exc 3", nullptr},
        {"124 registers written", nullptr, nullptr, "raw 1 0 100000007c02ffff", "exc 3", nullptr},
        {"2001 coils", nullptr, "rc 1 0 2001", "raw 1 0 01000007d1", "exc 3", nullptr},
        {"coil value other than FF00 or 0000", [](ModbusRegisterModel &m) { m.writeBit(60, 1, false); },
         nullptr, "raw 1 0 05003c1234", "exc 3", [](ModbusRegisterModel &m) { return !m.readBit(60, 1); }},
        {"byte count short of the quantity",
         [](ModbusRegisterModel &m) { m.writeRegister(70, 3, 7); },
         nullptr, "raw 1 0 100046000202000a", "exc 3", [](ModbusRegisterModel &m) { return m.readRegister(70, 3) == 7; }},
    };
    return table;
}

// The test parameter: python chooses the client program and the job column, while rtu sets the
// framing on both the server and the client.
struct Peer
{
    const char *name;
    bool python;
    bool rtu;
};

// Each test gets a fresh server with three models on two ports. The models hold different marker
// values, so an answer shows which unit gave it.
class ModbusSlaveTest : public ::testing::TestWithParam<Peer>
{
protected:
    void SetUp() override
    {
        portA = freePort();
        portB = freePort();
        unit1 = std::make_shared<ModbusRegisterModel>();
        // Addresses 0 to 299 exist. The case that reads two registers from 299 crosses this end
        // and expects 0 for the second.
        unit1->resetRows(300);
        unit44 = std::make_shared<ModbusRegisterModel>();
        unit44->resetRows(10);
        // 77 tells this unit from unit 1, whose register 0 is set to 0x1234 by the first case.
        unit44->writeRegister(0, 3, 77);
        unit9 = std::make_shared<ModbusRegisterModel>();
        unit9->resetRows(10);
        unit9->writeRegister(0, 3, 99);
        server.setDeviceModel(unit1, portA, 1);
        // A unit number is one byte on the wire: 300 - 256 = 44, which is the unit the job "rh 44
        // 0 1" asks for.
        server.setDeviceModel(unit44, portA, 300);
        server.setDeviceModel(unit9, portB, 9);
        server.startServer(portA, GetParam().rtu, QStringLiteral("127.0.0.1"));
        server.startServer(portB, GetParam().rtu, QStringLiteral("127.0.0.1"));
        // The port is not taken as open when startServer returns. The wait keeps the event loop
        // running until both ports report a non-zero number.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.listeningPort(portA) && server.listeningPort(portB); }, 10000));
    }

    // The peer's result lines for the jobs, one per job.
    QStringList runPeer(std::uint16_t port, const QStringList &jobs)
    {
        // The directory is removed on return, so it has to live in this scope until the peer has
        // read its job file.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("jobs.txt")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((jobs.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        // Closing flushes the buffered jobs to disk before the other process opens the file.
        file.close();
        QStringList args;
        QString program;
        if (GetParam().python) {
            program = QStringLiteral("/usr/bin/python3");
            args << QStringLiteral(VELMARCOMMUNICATION_PEERS "/modbus_client.py");
        } else {
            program = QStringLiteral(MODBUS_CLIENT_PROGRAM);
        }
        // The peer has to use the framing SetUp gave to startServer.
        if (GetParam().rtu)
            args << QStringLiteral("--rtu");
        args << QStringLiteral("127.0.0.1") << QString::number(port) << file.fileName();
        QProcess peer;
        peer.start(program, args);
        // This wait does not run the test thread's event loop, so the server can only answer if
        // its sockets are served outside that loop.
        EXPECT_TRUE(peer.waitForFinished(60000)) << peer.readAllStandardError().toStdString();
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        // The newline after the last result would leave an empty piece at the end; skipping it
        // keeps the list at one entry per line.
        return QString::fromUtf8(peer.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    ModbusServer server;
    std::uint16_t portA = 0;
    std::uint16_t portB = 0;
    Model unit1, unit44, unit9;
};

TEST_P(ModbusSlaveTest, AnswersTheCaseTable)
{
    // Holds the cases really sent, in step with jobs. Skipped cases would otherwise shift the
    // results against the table.
    std::vector<const SlaveCase *> run;
    QStringList jobs;
    for (const SlaveCase &c : cases()) {
        const char *job = GetParam().python ? c.pyJob : (c.libJob ? c.libJob : c.pyJob);
        // "unknown function with data" has no pyJob and is tcpOnly, so libmodbus over TCP is the
        // one peer that runs it.
        if (!job || (c.tcpOnly && GetParam().rtu))
            continue;
        if (c.setup)
            c.setup(*unit1);
        run.push_back(&c);
        jobs << QString::fromLatin1(job);
    }
    const QStringList results = runPeer(portA, jobs);
    // A lost line would pair later results with the wrong case, and indexing could run past the
    // end, so the test stops here.
    ASSERT_EQ(results.size(), jobs.size()) << results.join(QLatin1Char('|')).toStdString();
    for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(results.at(int(i)).toStdString(), run[i]->expected) << run[i]->name;
        if (run[i]->check) {
            EXPECT_TRUE(run[i]->check(*unit1)) << run[i]->name;
        }
    }
    // The unit the first port does not know answers on the second port.
    EXPECT_EQ(runPeer(portB, {QStringLiteral("rh 9 0 1")}), QStringList{QStringLiteral("ok 99")});
}

// The peer name becomes the test name suffix, where googletest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Peers, ModbusSlaveTest,
                         ::testing::Values(Peer{"pymodbus_tcp", true, false}, Peer{"pymodbus_rtu", true, true},
                                           Peer{"libmodbus_tcp", false, false}, Peer{"libmodbus_rtu", false, true}),
                         [](const ::testing::TestParamInfo<Peer> &info) { return std::string(info.param.name); });

// A master that falls silent after a request is dropped after the idle time;
// one that never sent anything stays connected.
TEST(ModbusSlaveIdleTest, SilentMasterDroppedNeverSendingKept)
{
    ModbusServer server;
    const std::uint16_t port = freePort();
    auto model = std::make_shared<ModbusRegisterModel>();
    model->resetRows(10);
    server.setDeviceModel(model, port, 1);
    server.startServer(port, false, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.listeningPort(port) != 0; }, 10000));

    QTcpSocket quiet;
    QTcpSocket talker;
    quiet.connectToHost(QHostAddress::LocalHost, port);
    talker.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(quiet.waitForConnected(5000));
    ASSERT_TRUE(talker.waitForConnected(5000));
    // Transaction 1, protocol 0, length 6, unit 1, function 3, start 0, quantity 1.
    talker.write(QByteArray::fromHex("000100000006010300000001"));
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        talker.waitForReadyRead(50);
        answer += talker.readAll();
        // 7 header bytes, the function, the byte count and 2 data bytes make 11. TCP may deliver
        // them in pieces, hence the appending.
        return answer.size() >= 11;
    }, 10000));
    EXPECT_EQ(answer.toHex().toStdString(), "0001000000050103020000");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        talker.waitForReadyRead(50);
        return talker.state() != QAbstractSocket::ConnectedState;
    }, 20000));
    // The clock starts after the answer, so the lower bound tells an idle drop from a server that
    // closes right after answering.
    EXPECT_GE(clock.elapsed(), 8000);
    // Gives the socket a chance to notice a close; without it the state could be out of date.
    quiet.waitForReadyRead(10);
    EXPECT_EQ(quiet.state(), QAbstractSocket::ConnectedState);
    // An open state alone does not prove service, so a second request must come back with its own
    // transaction number, 2.
    quiet.write(QByteArray::fromHex("000200000006010300000001"));
    answer.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        quiet.waitForReadyRead(50);
        answer += quiet.readAll();
        return answer.size() >= 11;
    }, 10000));
    EXPECT_EQ(answer.toHex().toStdString(), "0002000000050103020000");
}

} // namespace
