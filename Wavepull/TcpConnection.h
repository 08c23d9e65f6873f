#pragma once

// The connection of the fault-record tool to one protection relay over TCP:
// device files by a text command, SPA-bus reads for diagnostics, and Modbus
// register access with the record session built on it. Every byte of the file
// and SPA-bus exchanges is also kept in two traffic records for the dump files.
// One thread uses a connection; every call blocks until its reads end.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class LogContext;
class ModbusFrame;
class SpaFrame;

namespace Velmar {
class ChannelEthClient;
}

class TcpConnection
{
public:
    static constexpr std::uint16_t kRelayPort = 7001;
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kReadTimeoutMs = 3000;
    static constexpr int kWriteTimeoutMs = 3000;
    static constexpr int kLineSpeed = 9600;

    // A file answer is read in chunks of this size and ends at the first chunk
    // after the first one that is shorter than a TCP segment.
    static constexpr int kFileChunk = 4096;
    static constexpr int kSegmentSize = 1460;
    // A file answer growing past this fails the fetch.
    static constexpr int kMaxFileAnswer = 32 * 1024 * 1024;
    // One read takes a SPA-bus or register answer.
    static constexpr int kAnswerChunk = 256;
    // After a request that got no whole answer, its answer may still come: the
    // next request waits for this much silence first (at most the read time-out).
    static constexpr int kStalePauseMs = 1000;

    // Relay registers of the record session (sent as they are, no offset).
    static constexpr std::uint16_t kSessionControl = 40001;
    static constexpr std::uint16_t kRecordSelect = 40002;
    static constexpr std::uint16_t kLineSelect = 40003;
    static constexpr std::uint16_t kRecordCount = 30039;
    static constexpr std::uint16_t kRecordSelected = 30040;
    static constexpr std::uint16_t kLineCount = 30057;
    static constexpr std::uint16_t kDeviceState = 30058;
    static constexpr std::uint16_t kStateReordering = 2;
    static constexpr int kReorderPauseMs = 100;

    // Stores the values and makes the log context (named by the ip); opens nothing.
    TcpConnection(const QString &ip, std::uint16_t port, std::uint8_t station);
    ~TcpConnection();
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    bool connectDevice();

    // Fetches /faultrec/pcconf/<name> into out. With dropHeader the text line in
    // front of the file (up to its zero byte) is removed. False, out empty, when
    // nothing came, the answer has no zero byte or grows past kMaxFileAnswer.
    bool getFile(const QString &name, QByteArray &out, bool dropHeader = true);

    // SPA-bus read of data number n of channel 998, category F.
    void spaRead(int dataNumber);
    bool spaExchange();

    // The traffic records as lower-case hex without separators; empties them.
    void hexDump(QString &requestHex, QString &answerHex);

    // Function 4 reads; registers the answer lacks read 0.
    std::vector<std::uint16_t> readRegisters(std::uint16_t first, std::uint16_t count);
    std::uint16_t readRegister(std::uint16_t reg);
    // Function 6; the relay's echo is read and checked.
    void writeRegister(std::uint16_t reg, std::uint16_t value);
    // Walks the relay's record memory register by register and logs every line.
    // mode 2 reads compressed lines (32 registers), any other mode 64.
    void downloadRecordLines(int mode, std::int32_t unused = 0);

    LogContext *logContext() const { return m_log.get(); }
    QString ip() const { return m_ip; }
    std::uint16_t port() const { return m_port; }
    std::uint8_t station() const { return m_station; }
    // The last SPA-bus answer decoded; null before connectDevice.
    const SpaFrame *spaAnswer() const { return m_spaAnswer.get(); }

    // First register of the line the relay presents after a line selection.
    std::uint16_t lineRegister = 0;
    // How long the session waits for the relay to finish reordering its memory.
    int reorderWaitLimitMs = 60000;

private:
    bool connected() const;
    // Drops input no request of ours is waiting for: what has arrived, and after
    // an unanswered request whatever comes before a pause.
    void dropStaleInput();
    // One Modbus exchange of the request frame; true when a whole, regular
    // answer was decoded into the answer frame.
    bool modbusExchange();

    QString m_ip;
    std::uint16_t m_port = kRelayPort;
    std::uint8_t m_station = 0;
    std::unique_ptr<LogContext> m_log;
    std::unique_ptr<Velmar::ChannelEthClient> m_channel;
    std::unique_ptr<ModbusFrame> m_modbusRequest;
    std::unique_ptr<ModbusFrame> m_modbusAnswer;
    std::unique_ptr<SpaFrame> m_spaRequest;
    std::unique_ptr<SpaFrame> m_spaAnswer;
    QByteArray m_requestRecord;
    QByteArray m_answerRecord;
    bool m_answerMissed = false;
    std::uint16_t m_nextTransactionId = 0;
};
