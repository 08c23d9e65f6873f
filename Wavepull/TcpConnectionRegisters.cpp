// Register access of the relay connection (Modbus/TCP) and the record session
// that walks the relay's record memory through registers.

#include "TcpConnection.h"

#include "ChannelEthClient.h"
#include "LogContext.h"
#include "ModbusFrame.h"
#include "RelayWire.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kReadInputRegisters = 4;
constexpr int kWriteSingleRegister = 6;

// Registers a line read takes in compressed mode, and in any other mode.
constexpr int kCompressedLine = 32;
constexpr int kPlainLine = 64;

} // namespace

// Callers fill in the request frame and set the same function in both frames before the call. This
// method adds only the transaction id, which is how it tells its own answer from a late one.
bool TcpConnection::modbusExchange()
{
    // Must stay ahead of the write: run after it, the drop could swallow the answer to this very
    // request.
    dropStaleInput();
    // The 16-bit counter wraps from 65535 to 0. That is enough, since an id only has to differ
    // from those of requests whose answers may still be on their way.
    m_modbusRequest->transactionId = m_nextTransactionId++;
    const std::vector<char> request = relaywire::encode(*m_modbusRequest);
    LogLine(m_log.get(), 6) << "Write:" << relaywire::byteList(request.data(), int(request.size()));
    if (m_channel->Write(request.data(), int(request.size())) != int(request.size()))
        LogLine(m_log.get(), 3) << "Write failed!";

    // The answer of an earlier request that came too late carries that request's id: it is
    // passed over, and the read goes on for ours while the read time-out lasts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    char answer[kAnswerChunk];
    int n = 0;
    // The bytes from at up to n have been read but not decoded. When one read brings a late answer
    // and ours together, both are decoded in turn without a second read.
    int at = 0;
    int result = 1;
    for (;;) {
        if (at == n) {
            // A negative result of Read counts as no bytes, so the length passed to byteList and
            // decode stays at zero or above.
            n = qMax(0, m_channel->Read(answer, kAnswerChunk));
            at = 0;
            LogLine(m_log.get(), 6) << "Read:" << relaywire::byteList(answer, n);
        }
        int consumed = 0;
        result = relaywire::decode(*m_modbusAnswer, answer + at, n - at, &consumed);
        // A failed decode ends the loop as well as a matching id; only a whole answer with another
        // id keeps it going.
        if (result != 0 || m_modbusAnswer->transactionId == m_modbusRequest->transactionId)
            break;
        LogLine(m_log.get(), 4) << "Answer with transaction id " << int(m_modbusAnswer->transactionId)
                                << " discarded: the request has " << int(m_modbusRequest->transactionId) << ".";
        at += consumed;
        // The deadline counts only once the buffer is used up, so bytes already read are still
        // decoded after it. The result has to be set to 1 here because decoding the other
        // request's answer left it at 0, which would pass for success.
        if (at == n && std::chrono::steady_clock::now() >= deadline) {
            result = 1;
            break;
        }
    }

    // An exception answer carries no values: as incomplete as a cut one.
    if (result != 0 || m_modbusAnswer->isException) {
        LogLine(m_log.get(), 3) << "Incomplete Answer!";
        // An exception is the relay's full reply, so nothing more is due and the flag stays false.
        // A cut or absent answer sets it, and the next request then waits for silence before it is
        // sent.
        m_answerMissed = result != 0;
        return false;
    }
    return true;
}

// The result holds exactly count values, also without a connection, so callers can use it without
// checking its size. A zero may be the relay's own value or a register it did not deliver.
std::vector<std::uint16_t> TcpConnection::readRegisters(std::uint16_t first, std::uint16_t count)
{
    std::vector<std::uint16_t> values(count, 0);
    if (!connected())
        return values;
    m_modbusRequest->setFunction(kReadInputRegisters);
    m_modbusAnswer->setFunction(kReadInputRegisters);
    m_modbusRequest->setRegisterAddress(first);
    m_modbusRequest->setQuantity(count);

    modbusExchange();
    LogLine(m_log.get(), 6) << "size:" << m_modbusAnswer->data.size();

    // Registers the answer lacks read 0.
    ModbusFrameData view(m_modbusAnswer.get());
    for (int i = 0; i < count; ++i) {
        const char *bytes = view.dataAt(2 * i, 2);
        if (!bytes)
            break;
        // Registers arrive high byte first: bytes 01 2C give 0x012C, 300. The casts to an unsigned
        // byte matter where char is signed, as a low byte of 0x80 or more would otherwise set all
        // the high bits.
        values[size_t(i)] = std::uint16_t((std::uint8_t(bytes[0]) << 8) | std::uint8_t(bytes[1]));
    }
    return values;
}

std::uint16_t TcpConnection::readRegister(std::uint16_t reg)
{
    const std::vector<std::uint16_t> values = readRegisters(reg, 1);
    return values.empty() ? 0 : values.front();
}

void TcpConnection::writeRegister(std::uint16_t reg, std::uint16_t value)
{
    if (!connected())
        return;
    m_modbusRequest->setFunction(kWriteSingleRegister);
    m_modbusAnswer->setFunction(kWriteSingleRegister);
    m_modbusRequest->setRegisterAddress(reg);
    // High byte first as on the wire: 300 goes out as 01 2C. The echo is compared with these same
    // two bytes below.
    m_modbusRequest->data = {char(value >> 8), char(value & 0xFF)};

    if (!modbusExchange())
        return;
    // The relay echoes the register and the value it took.
    if (m_modbusAnswer->registerAddress != reg || m_modbusAnswer->data != m_modbusRequest->data)
        LogLine(m_log.get(), 3) << "Write not confirmed: register " << int(reg) << " echoed as "
                                << int(m_modbusAnswer->registerAddress) << ".";
}

// The order of register accesses is the protocol: open the session with the mode, read the record
// count, then for each record wait, select it, read its line count, and select each line before
// reading it.
void TcpConnection::downloadRecordLines(int mode, std::int32_t)
{
    LogContext *log = m_log.get();
    if (mode == 1)
        LogLine(log, 6) << "Opening session in uncompressed mode...";
    else if (mode == 2)
        LogLine(log, 6) << "Opening session in compressed mode...";
    writeRegister(kSessionControl, std::uint16_t(mode));
    LogLine(log, 6) << " Done.";

    const int count = readRegister(kRecordCount);
    LogLine(log, 6) << "Records available on device:\t" << count << ".";
    if (count == 0)
        LogLine(log, 6) << "No records to download.";

    const int lineSize = mode == 2 ? kCompressedLine : kPlainLine;
    for (int record = 1; record <= count; ++record) {
        // The relay reorders its memory before it serves a record.
        std::uint16_t state = readRegister(kDeviceState);
        if (state == kStateReordering) {
            LogLine(log, 6) << "Waiting for device to finish memory reordering...";
            // A steady clock keeps the limit right when the system time is changed. With the
            // default of 60000 ms and a pause of 100 ms there are at most about 600 polls, fewer
            // as each read takes time too.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(reorderWaitLimitMs);
            while (state == kStateReordering && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kReorderPauseMs));
                state = readRegister(kDeviceState);
            }
            if (state == kStateReordering) {
                LogLine(log, 3) << "Device still reordering its memory after " << reorderWaitLimitMs
                                << " ms: session abandoned.";
                // Leaves the loop instead of returning, so that the session is still closed below.
                break;
            }
            LogLine(log, 6) << " Done.";
        }

        writeRegister(kRecordSelect, std::uint16_t(record));
        readRegister(kRecordSelected);
        const int lines = readRegister(kLineCount);
        LogLine(log, 6) << "Record " << record << " of " << count << " contains " << lines
                        << " lines; now will be saved to " << ".";
        // The relay counts lines from 1, while the progress text counts those finished: with 10
        // lines it runs from 0/10 to 9/10, and 10/10 follows after the loop.
        for (int line = 1; line <= lines; ++line) {
            LogLine(log, 6) << line - 1 << "/" << lines;
            writeRegister(kLineSelect, std::uint16_t(line));
            // The register is the same for every line; the selection just written decides which
            // line the relay presents there.
            const std::vector<std::uint16_t> values = readRegisters(lineRegister, std::uint16_t(lineSize));
            // Each value low byte first, the reverse of the wire.
            std::vector<char> bytes;
            bytes.reserve(values.size() * 2);
            for (std::uint16_t v : values) {
                bytes.push_back(char(v & 0xFF));
                bytes.push_back(char(v >> 8));
            }
            LogLine(log, 6) << "read line" << line << ":" << relaywire::byteList(bytes.data(), int(bytes.size()));
        }
        if (lines != 0)
            LogLine(log, 6) << lines << "/" << lines;
        LogLine(log, 6) << "File is downloaded.";
    }

    LogLine(log, 6) << "Closing session.";
    writeRegister(kSessionControl, 0);
    LogLine(log, 6) << "All done.";
}
