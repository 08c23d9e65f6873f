/*
 * Runs one TCP connection with blocking socket calls, for two kinds of channel. An outgoing
 * channel dials the current entry of its address list in connect(), while an accepted one starts
 * in StateAccepted and gets its descriptor from the listener on its first connect(). After that
 * the owner waits with SelectRead() and moves bytes with read() and write(). A failed write, or a
 * failed read when dropOnReadError is set, ends in disconnect(), which deletes the socket. An
 * outgoing channel may then connect() again; an accepted one may not.
 */
#include "ChannelEthClient.h"

#include "ListenerEth.h"
#include "LogContext.h"
#include "UsecTime.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <climits>
#include <exception>

namespace Velmar {

namespace {

std::string nowText()
{
    return UsecTime(true).toLocal().toString(true, true);
}

// Plain dotted text for IPv4 peers seen through a dual-stack socket.
std::string peerText(const QTcpSocket &socket)
{
    const QHostAddress peer = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4) : peer).toString().toStdString();
}

} // namespace

ChannelEthClient::ChannelEthClient(LogContext *logContext, const std::string &ip, std::uint16_t port,
                                   std::int64_t connectTimeout, std::int64_t readTimeout, std::int64_t writeTimeout,
                                   int lineSpeed, bool option1, bool option2)
    : AbstractChannel(logContext)
    , connectTimeoutMs(connectTimeout)
    , writeTimeoutMs(writeTimeout)
{
    // The time-out arrives in milliseconds and is kept in microseconds, so 500 becomes 500000.
    firstDataTimeoutUs = readTimeout * 1000;
    interByteTimeoutUs = kInterByteTimeoutUs;
    m_pauseRate = lineSpeed;
    setFlags(FlagTcpOption, option1);
    dropOnReadError = option2;
    // An empty ip adds nothing, and connect() then gives false until addAddress() supplies an
    // entry.
    addAddress(ip, port);
    if (addresses.empty()) {
        LogLine(log, 7) << "TCP client: no IP!!!";
    } else {
        LogLine(log, 7) << "TCP client: " << ip << ":" << static_cast<int>(port)
                        << ", timeout for connect [ms]:" << connectTimeoutMs
                        << ", timeout for read [ms]:" << readTimeout;
    }
}

ChannelEthClient::~ChannelEthClient()
{
    LogLine(log, 7) << "ChannelEthClient::~ChannelEthClient";
    ChannelEthClient::disconnect();
}

void ChannelEthClient::addAddress(const std::string &ip, std::uint16_t port)
{
    if (!ip.empty())
        addresses.emplace_back(ip, port);
}

std::string ChannelEthClient::describe() const
{
    std::string text = "EthernetClient localIP=";
    // The modulo keeps the index in range even if the public list has shrunk since the index was
    // set.
    if (!addresses.empty())
        text += addresses[m_addressIndex % addresses.size()].first;
    return text + " remouteIP=" + peerAddress;
}

std::string ChannelEthClient::address() const
{
    if (addresses.empty())
        return std::string("0.0.0.0") + ":" + "empty";
    const auto &a = addresses[m_addressIndex % addresses.size()];
    return a.first + ":" + std::to_string(a.second);
}

bool ChannelEthClient::connect()
{
    if (addresses.empty() || isDisabled())
        return false;
    if (state == StateConnected)
        return true;
    if (m_flags & FlagAccepted) {
        if (state == StateAccepted) {
            // nextHandle() also clears the listener's isPending, so the listener gives out no
            // further channel before this call. If it fails, the channel is closed for good,
            // because StateAccepted is never set again here.
            if (!listener || !listener->nextHandle(this)) {
                state = StateClosed;
                return false;
            }
            LogLine(log, 6) << "accepted connection from " << peerAddress;
            state = StateConnected;
            m_lastReceive = Clock::now();
            return true;
        }
        return false; // an accepted channel never reconnects
    }
    // With a socket present, dialling starts only from StateNew or StateClosed; a socket in
    // another state is left alone.
    if (socket && state != StateNew && state != StateClosed)
        return false;

    const auto &a = addresses[m_addressIndex % addresses.size()];
    LogLine(log, 7) << "Trying to connect to " << a.first << ":" << static_cast<int>(a.second);
    if (!socket)
        socket = new QTcpSocket();
    LogLine(log, 7) << "_Socket->connectToHost " << a.first;
    // Without this the socket would follow the application-wide proxy setting.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(QString::fromStdString(a.first), a.second, QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
    LogLine(log, 7) << "_Socket->waitForConnected " << connectTimeoutMs << " ms, " << nowText();
    if (socket->waitForConnected(static_cast<int>(connectTimeoutMs))) {
        // Every message is written whole at once: Nagle's delay only adds latency.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        state = StateConnected;
        m_lastReceive = Clock::now();
        peerAddress = peerText(*socket);
        LogLine(log, 7) << "Connected.";
        return true;
    }
    LogLine(log, 7) << "Connection failed." << nowText();
    // Fail() deletes the socket, so the next attempt starts with a fresh one.
    Fail();
    return false;
}

// May be called repeatedly: without a socket it only sets the state and the time.
bool ChannelEthClient::disconnect()
{
    state = StateClosed;
    m_lastReceive = Clock::now();
    if (socket) {
        LogLine(log, 7) << "disconnecting...";
        // abort() drops bytes still in Qt's buffer. No write reported as done is lost from there,
        // because write() returns its count only after that buffer is empty.
        socket->abort();
        delete socket;
        socket = nullptr;
    }
    return true;
}

void ChannelEthClient::Fail()
{
    LogLine(log, 7) << "Disconnection cased by Fail()";
    disconnect();
}

// Moves on to the next address, wrapping from the last to the first, and drops the current
// connection; the next connect() dials the new address. With a single address it only drops the
// connection.
void ChannelEthClient::SwitchChannel()
{
    if (addresses.size() >= 2) {
        m_addressIndex = static_cast<int>((m_addressIndex + 1) % addresses.size());
        LogLine(log, 7) << "CChannelEthAbstract::SwitchChannel() " << addresses[m_addressIndex].first;
    }
    Fail();
}

bool ChannelEthClient::SelectRead(std::int64_t spanUs)
{
    if (isDisabled() || !socket)
        return false;
    try {
        // Bytes Qt already holds must be checked first: waitForReadyRead() waits for new data and
        // could time out while these sit unread.
        if (socket->bytesAvailable() > 0)
            return true;
        // Whole milliseconds; a negative span must not turn into Qt's "wait forever".
        const std::int64_t ms = std::min<std::int64_t>(std::max<std::int64_t>(spanUs / 1000, 0), INT_MAX);
        // A span of 10000 us waits up to 10 ms, while one of 900 us rounds down to 0 and only
        // polls.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForReadyRead(static_cast<int>(ms));
        // A connection the peer has closed reads as readable, like select(): the
        // read that follows finds no bytes and reports the error.
        return socket->bytesAvailable() > 0 || socket->state() != QAbstractSocket::ConnectedState;
    } catch (const std::exception &e) {
        LogLine(log, 3) << "exception  ChannelEthClient::SelectRead " << e.what();
    } catch (...) {
        LogLine(log, 3) << "exception  ChannelEthClient::SelectRead UnkExceptions";
    }
    return false;
}

int ChannelEthClient::read(char *buffer, int maxBytes, bool &error)
{
    error = false;
    if (isDisabled() || !socket || maxBytes <= 0)
        return 0;
    // No bytes on a live connection means "nothing yet", not an error. On a closed connection the
    // code goes on, so bytes received before the close are still delivered and only then is the
    // error reported.
    if (socket->bytesAvailable() <= 0 && socket->state() == QAbstractSocket::ConnectedState)
        return 0;
    const qint64 n = socket->read(buffer, maxBytes);
    if (n > 0)
        return static_cast<int>(n);
    LogLine(log, 7) << "Error read from socket";
    if (dropOnReadError) {
        // The socket is deleted here, so nothing after this may use it.
        disconnect();
        LogLine(log, 7) << "Disconnecting";
    }
    error = true;
    return 0;
}

int ChannelEthClient::write(const char *bytes, int count)
{
    if (isDisabled() || !socket)
        return 0;
    bool ok = socket->state() == QAbstractSocket::ConnectedState && count > 0;
    // write() only queues the bytes; the loop below pushes them out.
    if (ok)
        ok = socket->write(bytes, count) == count;
    // The write counts once every byte has left Qt's buffer within the time-out.
    // Accepted channels come with a time-out of 0, which would fail every write the
    // kernel does not take at once: such channels wait as long as the default.
    const std::int64_t timeout = writeTimeoutMs > 0 ? writeTimeoutMs : kDefaultWriteTimeoutMs;
    // One deadline covers the whole message. If the first pass uses 300 of 1000 ms, the next waits
    // at most 700, so slow progress cannot stretch the total.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    while (ok && socket->bytesToWrite() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !socket->waitForBytesWritten(static_cast<int>(left)))
            ok = false;
    }
    if (ok && socket->state() == QAbstractSocket::ConnectedState)
        return count;
    LogLine(log, 7) << "Disconnecting while Writing";
    // Part of the message may already be on its way, so the connection is dropped rather than
    // letting another message follow a torn one.
    disconnect();
    return 0;
}

bool ChannelEthClient::adoptDescriptor(qintptr descriptor)
{
    // Created here because a QTcpSocket belongs to the thread that creates it, and connect() runs
    // on the handler's thread. The channel's state is left for connect() to set.
    if (!socket)
        socket = new QTcpSocket();
    if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite))
        return false;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    peerAddress = peerText(*socket);
    return true;
}

} // namespace Velmar
