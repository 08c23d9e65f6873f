// Our Modbus encodings as pymodbus's own socket and RTU framers decode them,
// and pymodbus's CRC routine against modbusCrc16 (peers/modbus_framer_check.py).

#include "ModbusFrame.h"

#include "BinaryStream.h"
#include "MemoryStream.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The macro must be a quoted string, because it is joined with the literal after it. Without it
// the path is relative, and the script is found only when the test runs from the directory that
// holds peers.
QString checkerScript()
{
#ifdef SCADA_SOURCE_DIR
    return QStringLiteral(SCADA_SOURCE_DIR "/SocketFrame/tests/peers/modbus_framer_check.py");
#else
    return QStringLiteral("peers/modbus_framer_check.py");
#endif
}

QString python()
{
#ifdef SCADA_PYTHON
    return QStringLiteral(SCADA_PYTHON);
#else
    return QStringLiteral("/usr/bin/python3");
#endif
}

// Written without spaces, unlike the usual hex dump, because the bytes form the last word of a job
// line.
std::string hexOf(const char *data, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs the checker over the jobs (one a line) and gives one JSON object a job.
std::vector<QJsonObject> runChecker(const std::vector<std::string> &jobs, std::string &error)
{
    // The caller passes an empty error and must check it before indexing the results: a failed run
    // returns an empty list, and a wrong number of answers sets the error but still returns what
    // came. The directory is deleted on return, after the checker has ended.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("jobs.txt")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        error = "cannot write the job file";
        return {};
    }
    for (const std::string &job : jobs)
        file.write((job + "\n").c_str());
    // Closing flushes the buffered lines; without it the checker could read a file that is not
    // complete.
    file.close();

    QProcess process;
    process.start(python(), {checkerScript(), file.fileName()});
    // The wait fails after 60 seconds, and also if Python cannot be started. The exit code is only
    // valid after a normal exit, so that is tested first.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = "checker failed: " + process.readAllStandardError().toStdString();
        // Ends a checker that ran into the time limit, and waits for it so that it is gone before
        // the directory is removed.
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    std::vector<QJsonObject> results;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // Splitting leaves an empty piece after the last newline. A line that is not JSON still
        // counts, as an empty object, and fails later where "ok" is tested.
        if (!line.trimmed().isEmpty())
            results.push_back(QJsonDocument::fromJson(line).object());
    }
    // Answers carry no job number and are matched by position, so the counts have to agree.
    if (results.size() != jobs.size())
        error = "checker answered " + std::to_string(results.size()) + " of " + std::to_string(jobs.size()) + " jobs";
    return results;
}

std::string encode(ModbusFrame &frame)
{
    // The result of the write is not passed on; the test of all samples compares the size with
    // frameLength() instead.
    std::vector<char> v;
    MemoryStream m(&v);
    BinaryStream s(&m, 7);
    frame.writeToByteStream(s);
    return std::string(m.begin, m.end);
}

// The fields of one frame, with direction 0 for a request and 1 for a reply. An exception other
// than 0 is passed to setErrorCode().
struct Sample
{
    std::uint8_t code;
    int direction;
    int address;
    int quantity;
    std::vector<int> data;
    int exception;
};

const std::vector<Sample> &samples()
{
    // A lambda that is run at once, so the loops can fill in the two long samples before the list
    // becomes const.
    static const std::vector<Sample> list = [] {
        std::vector<Sample> s = {
            {1, 0, 0x13, 37, {}, 0},
            {2, 0, 0xC4, 22, {}, 0},
            {3, 0, 0x6B, 3, {}, 0},
            {4, 0, 0xFFFF, 125, {}, 0},
            {5, 0, 0xAC, 0, {0xFF, 0x00}, 0},
            {5, 0, 0xAD, 0, {0x00, 0x00}, 0},
            {6, 0, 1, 0, {0x12, 0x34}, 0},
            {15, 0, 0x13, 10, {0xCD, 0x01}, 0},
            {16, 0, 1, 2, {0x00, 0x0A, 0x01, 0x02}, 0},
            {1, 1, 0, 0, {0xCD, 0x6B, 0x05}, 0},
            {2, 1, 0, 0, {0xAC, 0xDB, 0x35}, 0},
            {3, 1, 0, 0, {0xAE, 0x41, 0x56, 0x52, 0x43, 0x40}, 0},
            {4, 1, 0, 0, {0x00, 0x0A}, 0},
            {5, 1, 0xAC, 0, {0xFF, 0x00}, 0},
            {6, 1, 1, 0, {0x00, 0x03}, 0},
            {15, 1, 0x13, 10, {}, 0},
            {16, 1, 1, 2, {}, 0},
            {0x81, 1, 0, 0, {}, 1},
            {0x83, 1, 0, 0, {}, 2},
            {0x90, 1, 0, 0, {}, 4},
        };
        // The largest frames Modbus allows.
        Sample registers{3, 1, 0, 0, {}, 0};
        Sample write{16, 0, 0x100, 123, {}, 0};
        // 250 bytes are 125 registers and 246 bytes are 123; both make a PDU of 252, and one
        // register more would pass the limit of 253. The factors 37 and 11 are odd, so no byte
        // value repeats within a sample and a shifted or swapped register would show.
        for (int i = 0; i < 250; ++i)
            registers.data.push_back((i * 37) & 0xFF);
        for (int i = 0; i < 246; ++i)
            write.data.push_back((i * 11 + 3) & 0xFF);
        s.push_back(registers);
        s.push_back(write);
        return s;
    }();
    return list;
}

// Joins two bytes with the high one first. The caller must make sure that i + 1 is inside the
// data.
int u16(const std::vector<char> &d, std::size_t i)
{
    return (static_cast<unsigned char>(d[i]) << 8) | static_cast<unsigned char>(d[i + 1]);
}

// What pymodbus should report for the frame, taken from the frame's own fields.
void expectSame(const ModbusFrame &f, const QJsonObject &got)
{
    // A failed assertion leaves only this function, so the test goes on with the next frame. The
    // message holds the whole answer of the checker.
    ASSERT_TRUE(got.value("ok").toBool()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(got.value("function_code").toInt(), f.functionCode);
    EXPECT_EQ(got.value("unit_id").toInt(), f.unitId);
    if (f.framing == ModbusFrame::Tcp)
        EXPECT_EQ(got.value("transaction_id").toInt(), f.transactionId);
    // The presence switches still describe the original function here, so the function returns
    // before they are used. 0x83 & 0x7F gives back function 3.
    if (f.isException) {
        EXPECT_EQ(got.value("exception_code").toInt(), f.exceptionCode);
        EXPECT_EQ(got.value("original_code").toInt(), f.functionCode & 0x7F);
        return;
    }
    if (f.hasAddress)
        EXPECT_EQ(got.value("address").toInt(), f.registerAddress);
    const int c = f.functionCode;
    // For a write coils request the quantity is checked further down, as the number of bits in
    // "values".
    if (f.hasQuantity && !(c == 15 && f.direction == ModbusFrame::Request))
        EXPECT_EQ(got.value("count").toInt(), f.quantity);
    // FF00 means on; the other sample value, 0000, has to be reported as false.
    if (c == 5)
        EXPECT_EQ(got.value("value").toBool(), u16(f.data, 0) == 0xFF00);
    if (c == 6)
        EXPECT_EQ(got.value("value").toInt(), u16(f.data, 0));
    if (f.hasByteCount && f.unitKind == ModbusFrame::Registers) {
        const QJsonArray regs = got.value(f.direction == ModbusFrame::Request ? "values" : "registers").toArray();
        ASSERT_EQ(static_cast<std::size_t>(regs.size()), f.data.size() / 2);
        for (int i = 0; i < regs.size(); ++i)
            EXPECT_EQ(regs.at(i).toInt(), u16(f.data, std::size_t(2 * i))) << "register " << i;
    }
    if (f.hasByteCount && f.unitKind == ModbusFrame::Bits) {
        const QJsonArray bits = got.value(f.direction == ModbusFrame::Request ? "values" : "bits").toArray();
        // A reply does not carry the number of bits, so the padding is compared too: three data
        // bytes give 24 bits. A request states its quantity, so 10 coils in two bytes give 10.
        const int n = f.direction == ModbusFrame::Request ? f.quantity : static_cast<int>(f.data.size()) * 8;
        ASSERT_EQ(bits.size(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(bits.at(i).toBool(), ((static_cast<unsigned char>(f.data[std::size_t(i / 8)]) >> (i % 8)) & 1) != 0)
                << "bit " << i;
    }
}

} // namespace

TEST(ModbusPeer, PymodbusFramersDecodeOurFrames)
{
    // All frames are kept until the checker has answered, because it runs once for all jobs and
    // the answers are compared by index.
    std::vector<std::unique_ptr<ModbusFrame>> frames;
    std::vector<std::string> jobs;
    int unit = 1;
    for (int framing : {ModbusFrame::Tcp, ModbusFrame::Rtu}) {
        for (const Sample &s : samples()) {
            auto f = std::make_unique<ModbusFrame>(s.code, framing, s.direction);
            f->setUnitId(static_cast<std::uint8_t>(unit));
            // Runs from 1 to 247 and then back to 1 (247 % 247 + 1), which keeps to the unit ids
            // that Modbus gives to single devices.
            unit = unit % 247 + 1;
            // Differs from frame to frame, so an answer that belongs to another frame would be
            // noticed in the TCP half.
            f->setTransactionId(static_cast<std::uint16_t>(0x1000 + 17 * frames.size()));
            f->setRegisterAddress(static_cast<std::uint16_t>(s.address));
            f->quantity = static_cast<std::uint16_t>(s.quantity);
            if (s.exception)
                f->setErrorCode(static_cast<std::uint8_t>(s.exception));
            if (f->hasSingleValue || f->hasByteCount)
                f->data.assign(s.data.begin(), s.data.end());
            const std::string wire = encode(*f);
            // A refused frame would give an empty job, so it is caught before the checker runs.
            ASSERT_EQ(static_cast<int>(wire.size()), f->frameLength());
            jobs.push_back(std::string("frame ") + (framing == ModbusFrame::Tcp ? "tcp " : "rtu ")
                           + (s.direction == ModbusFrame::Request ? "request " : "reply ")
                           + hexOf(wire.data(), wire.size()));
            frames.push_back(std::move(f));
        }
    }
    std::string error;
    const std::vector<QJsonObject> results = runChecker(jobs, error);
    ASSERT_EQ(error, "");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(jobs[i]);
        expectSame(*frames[i], results[i]);
    }
}

// A changed CRC makes pymodbus's RTU framer drop the frame: the check above is not vacuous.
TEST(ModbusPeer, PymodbusDropsRtuFrameWithWrongCrc)
{
    ModbusFrame f(3, ModbusFrame::Rtu, ModbusFrame::Request);
    f.setUnitId(0x11);
    f.setRegisterAddress(0x6B);
    f.setQuantity(3);
    std::string good = encode(f);
    std::string bad = good;
    // The last byte is the high byte of the CRC. The same frame without the change goes along in
    // the same run, so only the CRC can explain the different answers.
    bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 0x01);
    std::string error;
    const std::vector<QJsonObject> results =
        runChecker({"frame rtu request " + hexOf(good.data(), good.size()), "frame rtu request " + hexOf(bad.data(), bad.size())}, error);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(results[0].value("ok").toBool());
    EXPECT_FALSE(results[1].value("ok").toBool());
}

TEST(ModbusPeer, CrcEqualsPymodbusOnRandomInput)
{
    // A fixed seed, so a failure can be repeated with the same input.
    std::mt19937 random(20261218);
    // Length 0 covers empty input, and 300 goes past the 256 bytes of the longest RTU frame.
    std::uniform_int_distribution<int> length(0, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::string> inputs;
    std::vector<std::string> jobs;
    for (int i = 0; i < 300; ++i) {
        std::string bytes(std::size_t(length(random)), '\0');
        for (char &b : bytes)
            b = static_cast<char>(byte(random));
        inputs.push_back(bytes);
        jobs.push_back("crc " + hexOf(bytes.data(), bytes.size()));
    }
    std::string error;
    const std::vector<QJsonObject> results = runChecker(jobs, error);
    ASSERT_EQ(error, "");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::uint16_t crc = modbusCrc16(inputs[i].data(), inputs[i].size());
        // The checker gives the CRC as the two bytes in sending order, so 0xCDC5 has to be
        // compared as "c5cd".
        const char sent[2] = {static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8)}; // low byte first
        EXPECT_EQ(results[i].value("crc").toString().toStdString(), hexOf(sent, 2)) << "input " << i << " of "
                                                                                    << inputs[i].size() << " bytes";
    }
}
