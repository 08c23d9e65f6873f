// Register reads and writes of the relay connection and the record session,
// against a pymodbus server playing the relay's record memory
// (peers/modbus_relay.py) on 127.0.0.1:7001 in a private network namespace.

#include "ConnectionLog.h"
#include "RelayPeer.h"
#include "TcpConnection.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace {

const QString kRelayIp = QStringLiteral("127.0.0.1");
// Unit id sent with each request. The relay stays silent towards any other, which the
// missing-answer cases use with 6.
constexpr std::uint8_t kStation = 5;

// One request as the server executed it: "r <address> <count>" for a read,
// "w <address> <value>" for a write, "x <address>" for a refused one.
std::vector<std::string> requestsOf(const RelayPeer &relay)
{
    std::vector<std::string> result;
    // The exception key is tested first, so a refused request becomes "x" whatever else its record
    // holds. A record with neither an exception nor values counts as a write.
    for (const QJsonObject &r : relay.records(QStringLiteral("fc"))) {
        const std::string address = std::to_string(r.value("address").toInt());
        if (r.contains("exception"))
            result.push_back("x " + address);
        else if (r.contains("values"))
            result.push_back("r " + address + " " + std::to_string(r.value("count").toInt()));
        else
            result.push_back("w " + address + " " + std::to_string(r.value("value").toInt()));
    }
    return result;
}

// Log lines without the register traffic (Write:, Read:, size:) and the
// summaries of repeated traffic.
std::vector<std::string> sessionLines(const ConnectionLog &log)
{
    std::vector<std::string> result;
    for (const std::string &line : log.messages()) {
        // rfind with position 0 tests for a prefix. The comparison is case-sensitive, so the "read
        // line" messages of the session stay in while the "Read:" traffic goes.
        if (line.rfind("Write:", 0) != 0 && line.rfind("Read:", 0) != 0 && line.rfind("size:", 0) != 0
            && line.find("[repeat]") == std::string::npos)
            result.push_back(line);
    }
    return result;
}

class RegisterSessionTest : public ::testing::Test
{
protected:
    // The log is cleared after connecting, so a test sees only the messages of its own requests.
    void startRelay(const QStringList &switches)
    {
        ASSERT_TRUE(relay.start(switches)) << relay.error().toStdString();
        ASSERT_TRUE(connection.connectDevice());
        log.clear();
    }

    // The order of these members matters: the log is built on the connection and so must come
    // after it. Destruction runs in reverse and removes the log first and the relay last.
    RelayPeer relay{QStringLiteral("modbus_relay.py")};
    TcpConnection connection{kRelayIp, TcpConnection::kRelayPort, kStation};
    ConnectionLog log{connection};
};

TEST_F(RegisterSessionTest, ReadsRecordCountWithRelayBytes)
{
    startRelay({"--records", "4,0,7"});
    EXPECT_EQ(connection.readRegister(30039), 3);

    // The first request carries transaction id 0. Then come protocol 0, length 6, unit 05,
    // function 04, address 0x7557 (30039) and count 1. The answer holds two bytes of data, which
    // is the "size:2" in the log.
    EXPECT_EQ(relay.eventBytes("in").toHex().toStdString(), "000000000006050475570001");
    EXPECT_EQ(relay.eventBytes("out").toHex().toStdString(), "0000000000050504020003");
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Write:00 00 00 00 00 06 05 04 75 57 00 01 ",
                                        "Read:00 00 00 00 00 05 05 04 02 00 03 ", "size:2"}));
}

TEST_F(RegisterSessionTest, ReadsSeveralRegistersInWireOrder)
{
    startRelay({"--records", "1,9", "--line-register", "100"});
    // Register 40002 selects the record and 40003 the line, both counted from 1. They must be
    // written before the line registers are read.
    connection.writeRegister(40002, 2);
    connection.writeRegister(40003, 3);
    const std::vector<std::uint16_t> values = connection.readRegisters(100, 3);
    // Line register i of line 3 of record 2.
    EXPECT_EQ(values, (std::vector<std::uint16_t>{0x20c0, 0x20c1, 0x20c2}));
    EXPECT_EQ(requestsOf(relay), (std::vector<std::string>{"w 40002 2", "w 40003 3", "r 100 3"}));
    EXPECT_TRUE(log.messages(3).empty());
}

TEST_F(RegisterSessionTest, WriteIsFunction6WithCheckedEcho)
{
    startRelay({});
    connection.writeRegister(40002, 0x1234);
    const QByteArray in = relay.eventBytes("in");
    // Function 06 with address 0x9c42 (40002) and the value, high byte first. A successful write
    // is answered with the same bytes, so both directions must be equal.
    EXPECT_EQ(in.toHex().toStdString(), "00000000000605069c421234");
    EXPECT_EQ(relay.eventBytes("out"), in);
    EXPECT_TRUE(log.messages(3).empty());
}

// Answers that carry no values: an exception answer for a register the relay
// does not have, a write it refuses, and silence (another unit id gets none).
struct MissingCase
{
    // Also serves as the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores.
    const char *name;
    std::uint8_t station;
    bool write;
    std::uint16_t reg;
};

// GoogleTest calls this to print a parameter; without it a failure would show the raw bytes of the
// struct.
void PrintTo(const MissingCase &c, std::ostream *os)
{
    *os << c.name;
}

// Separate from RegisterSessionTest because the unit id changes from case to case, so each test
// builds its own connection.
class RegisterMissingTest : public ::testing::TestWithParam<MissingCase>
{
};

TEST_P(RegisterMissingTest, LogsIncompleteAnswerAndReadsZero)
{
    const MissingCase &c = GetParam();
    RelayPeer relay{QStringLiteral("modbus_relay.py")};
    ASSERT_TRUE(relay.start({"--records", "3"})) << relay.error().toStdString();
    TcpConnection connection{kRelayIp, TcpConnection::kRelayPort, c.station};
    ConnectionLog log{connection};
    ASSERT_TRUE(connection.connectDevice());

    if (c.write) {
        connection.writeRegister(c.reg, 1);
    } else {
        // A missing answer and a real 0 return the same value; only the logged message tells them
        // apart.
        EXPECT_EQ(connection.readRegister(c.reg), 0);
        EXPECT_EQ(log.count("size:0", 6), 1);
    }
    EXPECT_EQ(log.messages(3), std::vector<std::string>{"Incomplete Answer!"});
    // One request is 12 bytes, a 7-byte header and 5 bytes of function, address and count or
    // value. The exact size shows that the request was not sent a second time.
    EXPECT_EQ(relay.eventBytes("in").size(), 12);

    // The connection goes on working (the silent case answers nobody).
    if (c.station == 5) {
        EXPECT_EQ(connection.readRegister(30039), 1);
        // Each value of a multi-register read that the answer lacks is 0.
        EXPECT_EQ(connection.readRegisters(30038, 2), (std::vector<std::uint16_t>{0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RegisterMissingTest,
                         ::testing::Values(MissingCase{"UnmappedRead", 5, false, 12345},
                                           MissingCase{"RefusedWrite", 5, true, 30039},
                                           MissingCase{"SilentRead", 6, false, 30039},
                                           MissingCase{"SilentWrite", 6, true, 40001}),
                         [](const ::testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

// The relay answers the first read after the time-out, behind the answers of the reads that follow:
// no read takes that answer for its own.
TEST_F(RegisterSessionTest, LateAnswerIsNotTakenForALaterRequest)
{
    // The first answer is held back beyond the time-out, so this read gives 0 instead of the
    // record count 3.
    startRelay({"--records", "4,0,7", "--late-answer", "1", "--late-delay", "5"});
    EXPECT_EQ(connection.readRegister(30039), 0);
    EXPECT_EQ(log.messages(3), std::vector<std::string>{"Incomplete Answer!"});

    // Device state reads 0; the late answer holds 3.
    int readsAfterLate = 0;
    // Reads go on until three of them have started after the relay reported the late answer as
    // sent. The 20 s limit ends the loop if that never happens, and the count checked below then
    // fails.
    QElapsedTimer timer;
    timer.start();
    while (readsAfterLate < 3 && timer.elapsed() < 20000) {
        if (!relay.events(QStringLiteral("late")).isEmpty())
            ++readsAfterLate;
        // The two registers have different values on purpose: if the late answer were taken for
        // this request, the result would be 3.
        ASSERT_EQ(connection.readRegister(30058), 0) << "read " << readsAfterLate;
    }
    EXPECT_EQ(readsAfterLate, 3) << "the late answer was never sent";
    // Still the single message of the first read, so none of the reads in the loop went
    // unanswered.
    EXPECT_EQ(log.messages(3), std::vector<std::string>{"Incomplete Answer!"});
    // Dropped as stale input before a request, or passed over by its transaction id.
    for (const std::string &line : log.messages(4))
        EXPECT_EQ(line.rfind("Answer with transaction id 0 discarded: the request has ", 0), 0u) << line;
    // A fresh request for the same register gets its proper value, so the discarded answer has not
    // put requests and answers out of step.
    EXPECT_EQ(connection.readRegister(30039), 3);
}

TEST_F(RegisterSessionTest, CompressedSessionOfOneRecordWithTwoLines)
{
    startRelay({"--records", "2"});
    connection.downloadRecordLines(2, 0);

    // The order of a whole session: write the mode to 40001, read the record count and the device
    // state, select the record, read its two registers, then select and read each line. Writing 0
    // to 40001 closes the session.
    EXPECT_EQ(requestsOf(relay),
              (std::vector<std::string>{"w 40001 2", "r 30039 1", "r 30058 1", "w 40002 1", "r 30040 1",
                                        "r 30057 1", "w 40003 1", "r 0 32", "w 40003 2", "r 0 32",
                                        "w 40001 0"}));

    // Line values of the server, each low byte first.
    std::vector<std::string> lineBytes;
    for (const QJsonObject &r : relay.records(QStringLiteral("values"))) {
        // Only the line reads ask for 32 registers; the count, state and record reads ask for one
        // and are skipped.
        if (r.value("count").toInt() != 32)
            continue;
        std::string text;
        for (const QJsonValue &v : r.value("values").toArray()) {
            // Two hex pairs with their spaces and the closing zero take 7 characters, so 8 are
            // enough for a 16-bit value.
            char bytes[8];
            std::snprintf(bytes, sizeof bytes, "%02x %02x ", v.toInt() & 0xFF, v.toInt() >> 8);
            text += bytes;
        }
        lineBytes.push_back(text);
    }
    ASSERT_EQ(lineBytes.size(), 2u);
    EXPECT_EQ(lineBytes[1].substr(0, 12), "80 10 81 10 ");

    EXPECT_EQ(sessionLines(log),
              (std::vector<std::string>{"Opening session in compressed mode...", " Done.",
                                        "Records available on device:\t1.",
                                        "Record 1 of 1 contains 2 lines; now will be saved to .", "0/2",
                                        "read line1:" + lineBytes[0], "1/2", "read line2:" + lineBytes[1], "2/2",
                                        "File is downloaded.", "Closing session.", "All done."}));
    EXPECT_TRUE(log.messages(3).empty());
}

// The mode decides the opening line, the value written to 40001 and the
// registers per line; records with no lines and relays with no records still
// close the session.
struct ModeCase
{
    const char *name;
    int mode;
    const char *records;
    const char *opening; // empty: none
    // Registers per line: 32 in mode 2, and 64 in the other modes used here.
    int lineSize;
    std::vector<std::string> middle; // session lines between the count line and the closing ones
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegisterModeTest : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(RegisterModeTest, OpensReadsAndClosesSession)
{
    const ModeCase &c = GetParam();
    RelayPeer relay{QStringLiteral("modbus_relay.py")};
    ASSERT_TRUE(relay.start({"--records", c.records, "--line-register", "200"})) << relay.error().toStdString();
    TcpConnection connection{kRelayIp, TcpConnection::kRelayPort, kStation};
    // Must match the --line-register switch above. An address other than the default also lets the
    // loop below recognise line reads by their prefix.
    connection.lineRegister = 200;
    ConnectionLog log{connection};
    ASSERT_TRUE(connection.connectDevice());
    log.clear();
    connection.downloadRecordLines(c.mode);

    const std::vector<std::string> requests = requestsOf(relay);
    // Opening, reading the count and closing are the least a session can do, even with no records.
    // The check also protects front() and back().
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.front(), "w 40001 " + std::to_string(c.mode));
    EXPECT_EQ(requests.back(), "w 40001 0");
    for (const std::string &r : requests) {
        // A case without line reads passes this loop unchecked; the expected session lines cover
        // it.
        if (r.rfind("r 200 ", 0) == 0) {
            EXPECT_EQ(r, "r 200 " + std::to_string(c.lineSize));
        }
    }

    std::vector<std::string> lines = sessionLines(log);
    std::vector<std::string> expected;
    if (*c.opening)
        expected.push_back(c.opening);
    expected.push_back(" Done.");
    // Empty parts are skipped so that an empty list counts as 0 records; a plain split would give
    // 1.
    const int count = QString::fromLatin1(c.records).split(',', Qt::SkipEmptyParts).size();
    expected.push_back("Records available on device:\t" + std::to_string(count) + ".");
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.push_back("Closing session.");
    expected.push_back("All done.");
    // "read line" lines carry the values: compared by their byte count only.
    for (std::string &line : lines) {
        if (line.rfind("read line", 0) == 0) {
            const size_t colon = line.find(':') + 1;
            // Each byte is logged with one space after it, so the number of spaces is the number
            // of bytes: 128 for a line of 64 registers.
            line = line.substr(0, colon) + std::to_string(std::count(line.begin() + long(colon), line.end(), ' '));
        }
    }
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(log.messages(3).empty());
}

// Two bytes per register, as text. Both strings stand above the suite that uses them, because
// globals of one source file are initialised in order of definition.
const std::string k64 = std::to_string(2 * 64);
const std::string k32 = std::to_string(2 * 32);

INSTANTIATE_TEST_SUITE_P(
    Modes, RegisterModeTest,
    ::testing::Values(
        ModeCase{"Uncompressed", 1, "1", "Opening session in uncompressed mode...", 64,
                 {"Record 1 of 1 contains 1 lines; now will be saved to .", "0/1", "read line1:" + k64, "1/1",
                  "File is downloaded."}},
        ModeCase{"OtherMode", 3, "1", "", 64,
                 {"Record 1 of 1 contains 1 lines; now will be saved to .", "0/1", "read line1:" + k64, "1/1",
                  "File is downloaded."}},
        ModeCase{"RecordWithoutLines", 2, "0,1", "Opening session in compressed mode...", 32,
                 {"Record 1 of 2 contains 0 lines; now will be saved to .", "File is downloaded.",
                  "Record 2 of 2 contains 1 lines; now will be saved to .", "0/1", "read line1:" + k32, "1/1",
                  "File is downloaded."}},
        ModeCase{"NoRecords", 1, "", "Opening session in uncompressed mode...", 64, {"No records to download."}}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

TEST_F(RegisterSessionTest, WaitsWhileRelayReordersWithPauses)
{
    // Both records are without lines, so apart from the session's own steps only the waiting is
    // exercised.
    startRelay({"--records", "0,0", "--busy", "2"});
    connection.downloadRecordLines(1);

    // 2, 2, then 0 for the first record; 0 at once for the second.
    std::vector<double> stateTimes;
    for (const QJsonObject &r : relay.records(QStringLiteral("values"))) {
        if (r.value("address").toInt() == 30058)
            stateTimes.push_back(r.value("time").toDouble());
    }
    // Three readings for the first record and one for the second. The state is therefore read
    // again before each record, and the differences below can be indexed.
    ASSERT_EQ(stateTimes.size(), 4u);
    // The relay's own times show a pause between readings while it is busy, rather than a burst of
    // requests.
    EXPECT_GE(stateTimes[1] - stateTimes[0], 0.09);
    EXPECT_GE(stateTimes[2] - stateTimes[1], 0.09);

    // Two busy readings still give only one waiting message, and the second record gives none
    // because its first reading is already 0.
    EXPECT_EQ(sessionLines(log),
              (std::vector<std::string>{"Opening session in uncompressed mode...", " Done.",
                                        "Records available on device:\t2.",
                                        "Waiting for device to finish memory reordering...", " Done.",
                                        "Record 1 of 2 contains 0 lines; now will be saved to .",
                                        "File is downloaded.",
                                        "Record 2 of 2 contains 0 lines; now will be saved to .",
                                        "File is downloaded.", "Closing session.", "All done."}));
}

TEST_F(RegisterSessionTest, GivesUpOnEndlessReorderingAndClosesSession)
{
    startRelay({"--records", "1,1", "--stuck"});
    // Shortened so that the test ends quickly; the same number is expected in the error message
    // below.
    connection.reorderWaitLimitMs = 1000;
    QElapsedTimer wall;
    wall.start();
    // std::clock counts processor time of the process, not elapsed time. Compared with the wall
    // clock it tells a sleeping wait from a spinning one.
    const std::clock_t cpuStart = std::clock();
    connection.downloadRecordLines(2);
    const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const qint64 wallMs = wall.elapsed();

    EXPECT_GE(wallMs, 1000);
    EXPECT_LT(wallMs, 4000);
    // Idle between readings: about one reading per pause, little CPU.
    int readings = 0;
    for (const std::string &r : requestsOf(relay))
        readings += r == "r 30058 1";
    // With a pause of about 100 ms, the 1000 ms limit leaves room for some ten readings. The
    // bounds allow for a slow machine but not for polling without a pause.
    EXPECT_GE(readings, 5);
    EXPECT_LE(readings, 13);
    EXPECT_LT(cpuMs, 0.5 * double(wallMs));

    const std::vector<std::string> requests = requestsOf(relay);
    EXPECT_EQ(requests.front(), "w 40001 2");
    // The session is closed even after giving up, and the record is never selected, so no line is
    // read while the relay is still reordering.
    EXPECT_EQ(requests.back(), "w 40001 0");
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("w 40002 1")), 0);

    const std::vector<std::string> errors = log.messages(3);
    // One error for the whole session: the second record is not waited for in turn. It must be an
    // ASSERT because errors[0] is used next.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("1000 ms"), std::string::npos) << errors[0];
    const std::vector<std::string> lines = sessionLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Closing session.");
    EXPECT_EQ(lines.back(), "All done.");
}

} // namespace
