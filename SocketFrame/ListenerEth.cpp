/*
 * Turns connections queued by a CustomListener into channels in two steps. waitForConnection()
 * opens the server if needed, waits for a connection and gives out a channel that has no socket
 * yet; that channel's connect() later calls nextHandle(), which moves a descriptor into it and
 * checks allowedPeers. isPending ties the steps together: while it is set, no further channel is
 * made. The listener must outlive a channel that has not connected yet, since the channel points
 * back to it.
 */
#include "ListenerEth.h"

#include "ChannelEthClient.h"
#include "CustomListener.h"
#include "LogContext.h"

#include <QHostAddress>

namespace Velmar {

ListenerEth::ListenerEth(LogContext *logContext, const std::string &ip, std::uint16_t port, std::int64_t acceptWait,
                         std::int64_t readTimeout, std::int64_t writeTimeout)
    : log(logContext)
    , acceptWaitMs(acceptWait)
    , readTimeoutMs(readTimeout)
    , writeTimeoutMs(writeTimeout)
{
    addresses.emplace_back(ip, port);
    LogLine(log, 7) << "TCP server: " << ip << ":" << static_cast<int>(port)
                    << ", timeout for connect [ms]:" << acceptWaitMs << ", timeout for read [ms]:" << readTimeoutMs;
}

ListenerEth::~ListenerEth()
{
    if (server) {
        LogLine(log, 7) << "disconnecting listener...";
        delete server;
        server = nullptr;
    }
}

bool ListenerEth::listen()
{
    if (server)
        return true;
    const auto &a = addresses.front();
    // Only numeric addresses work here: a host name gives a null QHostAddress, and listen() then
    // fails.
    const QHostAddress host = (a.first == "*" || a.first == "0.0.0.0") ? QHostAddress(QHostAddress::Any)
                                                                        : QHostAddress(QString::fromStdString(a.first));
    server = new CustomListener();
    if (!host.isNull() && server->listen(host, a.second)) {
        LogLine(log, 5) << "Listener started on " << a.first << ":" << static_cast<int>(serverPort());
        return true;
    }
    // Clearing the pointer lets a later call try again from the start.
    delete server;
    server = nullptr;
    return false;
}

std::uint16_t ListenerEth::serverPort() const
{
    return server ? server->serverPort() : 0;
}

AbstractChannel *ListenerEth::waitForConnection()
{
    // After a failed listen the next call tries again, unless noRelisten is set.
    if (isPending || (listenFailed && noRelisten))
        return nullptr;
    if (!listen()) {
        listenFailed = true;
        const auto &a = addresses.front();
        LogLine(log, 3) << "Failed to listen on " << a.first << ":" << static_cast<int>(a.second);
        return nullptr;
    }
    if (!server->hasPendingConnections())
        server->waitForNewConnection(static_cast<int>(acceptWaitMs));
    if (!server->hasPendingConnections() || isPending)
        return nullptr;
    isPending = true;
    LogLine(log, 3) << "new connection established";
    LogLine(log, 6) << "new connection established";
    // The "*" only fills the address list, which connect() requires to be non-empty; it is never
    // dialled, so the connect time-out of 0 plays no part. The last argument makes a read error
    // drop the connection.
    auto *channel = new ChannelEthClient(log, "*", addresses.front().second, 0, readTimeoutMs, writeTimeoutMs,
                                         ChannelEthClient::kLineSpeed, false, true);
    channel->interByteTimeoutUs = ChannelEthClient::kHandlerInterByteTimeoutUs;
    channel->state = AbstractChannel::StateAccepted;
    channel->setFlags(AbstractChannel::FlagAccepted, true);
    channel->listener = this;
    return channel;
}

bool ListenerEth::nextHandle(ChannelEthClient *channel)
{
    LogLine(channel->log, 6) << "ListenerEth::doAccept";
    channel->peerAddress = "?";
    bool taken = false;
    if (server) {
        LogLine(LogContext::defaultContext(), 3) << "nextHandle() " << server->pendingCount();
        const qintptr descriptor = server->takeDescriptor();
        taken = descriptor >= 0 && channel->adoptDescriptor(descriptor);
    }
    LogLine(channel->log, 6) << "ListenerEth::doAccept = " << (taken ? 1 : 0);
    // Cleared whether or not the hand-over worked, or the listener would stop giving out channels.
    // It comes after the descriptor has left the queue, so the same connection cannot lead to a
    // second channel.
    isPending = false;
    if (!taken) {
        LogLine(channel->log, 3) << "Socket accept failed.";
        return false;
    }
    // An empty set admits every peer; otherwise the address text must match an entry exactly.
    if (!allowedPeers.empty() && channel->peerAddress != "?" && !allowedPeers.count(channel->peerAddress)) {
        LogLine(channel->log, 3) << "Rejected connection from: " << channel->peerAddress;
        channel->disconnect();
        return false;
    }
    return true;
}

} // namespace Velmar
