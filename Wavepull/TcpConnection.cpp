/*
 * Fetches files and SPA-bus values from one relay over a single channel, one request and its
 * answer at a time. connectDevice must succeed first, since it creates the channel and frames the
 * other calls use. getFile and spaExchange then take the same path: discard leftover input, write
 * the request, read the answer. An answer that is absent or broken sets m_answerMissed, which
 * makes the next request wait for the line to fall quiet. The raw bytes are kept for hexDump.
 */
#include "TcpConnection.h"

#include "ChannelEthClient.h"
#include "LogContext.h"
#include "ModbusFrame.h"
#include "RelayWire.h"
#include "SpaFrame.h"

#include <QDebug>

namespace {

const char kFileCommand[] = "FTC Open read /faultrec/pcconf/";

// The SPA-bus diagnostic reads address channel 998.
constexpr int kSpaChannel = 998;

} // namespace

TcpConnection::TcpConnection(const QString &ip, std::uint16_t port, std::uint8_t station)
    : m_ip(ip)
    , m_port(port)
    , m_station(station)
    , m_log(new LogContext(&LogContext::defaultContext(), ip.toStdString(), true))
{
}

TcpConnection::~TcpConnection() = default;

bool TcpConnection::connected() const
{
    // The channel object exists even after a failed connect, but the Modbus frame is created after
    // a successful one, so both are tested. A link lost later is not noticed here.
    if (m_channel && m_modbusRequest)
        return true;
    LogLine(m_log.get(), 3) << "Not connected.";
    return false;
}

void TcpConnection::dropStaleInput()
{
    // After a normal exchange it is enough to clear what has arrived. After a missed answer, late
    // bytes may still come and be taken for the next answer, so input is ignored until a pause.
    // Callers check connected() first because m_channel is used untested.
    if (!m_answerMissed) {
        m_channel->ClearInputBuffer();
        return;
    }
    m_answerMissed = false;
    const int pauseUnits = kLineSpeed * kStalePauseMs / 1000; // the channel counts pauses in line bytes
    if (!m_channel->IgnoreUntilPause(pauseUnits, kReadTimeoutMs / 1000))
        LogLine(m_log.get(), 3) << "Relay still sending after " << kReadTimeoutMs << " ms: input dropped.";
}

bool TcpConnection::connectDevice()
{
    m_channel.reset(new Velmar::ChannelEthClient(m_log.get(), m_ip.toStdString(), m_port, kConnectTimeoutMs,
                                                 kReadTimeoutMs, kWriteTimeoutMs, kLineSpeed, false, true));
    LogLine(m_log.get(), 6) << "Connecting to " << m_ip.toStdString() << ":" << int(m_port) << " ("
                            << int(m_station) << ")";
    // Frames of an earlier connection go before the attempt, so a failed connect leaves
    // connected() false.
    m_modbusRequest.reset();
    m_modbusAnswer.reset();
    m_spaRequest.reset();
    m_spaAnswer.reset();
    m_answerMissed = false;
    if (!m_channel->connect())
        return false;

    m_modbusRequest.reset(new ModbusFrame(4, ModbusFrame::Tcp, ModbusFrame::Request));
    m_modbusAnswer.reset(new ModbusFrame(4, ModbusFrame::Tcp, ModbusFrame::Reply));
    m_modbusRequest->setUnitId(m_station);
    m_modbusAnswer->setUnitId(m_station);
    m_spaRequest.reset(new SpaFrame(SpaFrame::Request));
    m_spaAnswer.reset(new SpaFrame(SpaFrame::Answer));
    m_spaRequest->setSlaveNumber(m_station);
    m_spaAnswer->setSlaveNumber(m_station);
    return true;
}

bool TcpConnection::getFile(const QString &name, QByteArray &out, bool dropHeader)
{
    LogLine(m_log.get(), 6) << "GetFile:" << name.toStdString();
    out.clear();
    if (!connected())
        return false;

    QByteArray command(kFileCommand);
    command += name.toUtf8();
    // The null byte ends the command and counts in size(), so it is sent too.
    command += '\0';
    dropStaleInput();
    if (m_channel->Write(command.constData(), command.size()) != command.size()) {
        LogLine(m_log.get(), 3) << "Write failed!";
        return false;
    }
    // Appended, so several fetches add up until hexDump; spaExchange replaces the record instead.
    m_requestRecord += command;

    // The answer carries no length: it ends with a chunk shorter than a TCP
    // segment, or with silence. The first chunk is never tested, so a second
    // read always follows it.
    for (int reads = 0;; ++reads) {
        const int held = out.size();
        out.resize(held + kFileChunk);
        const int n = m_channel->Read(out.data() + held, kFileChunk);
        out.resize(held + (n > 0 ? n : 0));
        // Silence on the first read is a missed answer; on a later one it ends the file.
        if (n <= 0) {
            if (reads == 0) {
                m_answerMissed = true;
                return false;
            }
            break;
        }
        if (out.size() > kMaxFileAnswer) {
            LogLine(m_log.get(), 3) << "Answer to " << name.toStdString() << " longer than " << kMaxFileAnswer
                                    << " bytes: fetch abandoned, connection closed.";
            // Whatever the relay still sends would arrive as the next answer.
            m_channel->disconnect();
            out.clear();
            return false;
        }
        // A chunk of kSegmentSize or more leads to another read, so an answer ending on a full
        // segment is ended by the silence after it.
        if (reads > 0 && n < kSegmentSize)
            break;
    }
    m_answerRecord += out;

    const int headerEnd = out.indexOf('\0');
    if (headerEnd < 0) {
        LogLine(m_log.get(), 3) << "Answer to " << name.toStdString() << " without a header: fetch failed.";
        out.clear();
        return false;
    }
    // The header runs to the first null byte: for "abc", a null and "xy", headerEnd is 3 and
    // removing 4 bytes leaves "xy".
    if (dropHeader)
        out.remove(0, headerEnd + 1);
    return true;
}

void TcpConnection::spaRead(int dataNumber)
{
    if (!connected())
        return;
    m_spaRequest->setQueryType(SpaFrame::QueryRead);
    m_spaRequest->setDataType(SpaFrame::DataF);
    m_spaRequest->setChannelNumber(kSpaChannel, kSpaChannel);
    m_spaRequest->setDataNumber(dataNumber, dataNumber);
    if (!spaExchange())
        qDebug() << "ERROR!";
}

bool TcpConnection::spaExchange()
{
    if (!connected())
        return false;
    const std::vector<char> request = relaywire::encode(*m_spaRequest);
    m_requestRecord = QByteArray(request.data(), int(request.size()));
    dropStaleInput();
    if (m_channel->Write(request.data(), int(request.size())) != int(request.size())) {
        LogLine(m_log.get(), 3) << "Write failed!";
        return false;
    }

    char answer[kAnswerChunk];
    // A read error counts as 0 bytes, because a negative length would make QByteArray search for a
    // terminating null. Empty input then fails to decode, so silence is handled like a broken
    // answer.
    const int n = qMax(0, m_channel->Read(answer, kAnswerChunk));
    m_answerRecord = QByteArray(answer, n);
    LogLine(m_log.get(), 6) << "Read:" << relaywire::byteList(answer, n) << ": " << std::string(answer, size_t(n));

    // A broken answer is no more use than a cut one.
    if (relaywire::decode(*m_spaAnswer, answer, n) != 0) {
        LogLine(m_log.get(), 3) << "Incomplete Answer!";
        m_answerMissed = true;
        return false;
    }
    return true;
}

void TcpConnection::hexDump(QString &requestHex, QString &answerHex)
{
    requestHex = QString::fromLatin1(m_requestRecord.toHex());
    answerHex = QString::fromLatin1(m_answerRecord.toHex());
    // Cleared once handed out, so the next dump holds later exchanges alone.
    m_requestRecord.clear();
    m_answerRecord.clear();
}
