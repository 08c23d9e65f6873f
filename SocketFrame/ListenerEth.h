#pragma once

// TCP listener of a frame service. It hands out one pending channel at a time;
// the channel takes its socket over later on its handler's thread.

#include "AbstractListener.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class LogContext;

namespace Velmar {

class ChannelEthClient;
class CustomListener;

class ListenerEth : public AbstractListener
{
public:
    ListenerEth(LogContext *log, const std::string &ip, std::uint16_t port, std::int64_t acceptWaitMs,
                std::int64_t readTimeoutMs, std::int64_t writeTimeoutMs);
    ~ListenerEth() override;

    AbstractChannel *waitForConnection() override;
    bool listen() override;

    // Called from an accepted channel's connect on the handler's thread.
    bool nextHandle(ChannelEthClient *channel);

    // Port actually listened on (useful with port 0); 0 when not listening.
    std::uint16_t serverPort() const;

    LogContext *log = nullptr;
    std::vector<std::pair<std::string, std::uint16_t>> addresses;
    CustomListener *server = nullptr;
    std::int64_t acceptWaitMs = 0;
    std::int64_t readTimeoutMs = 0;
    std::int64_t writeTimeoutMs = 0;
    std::set<std::string> allowedPeers;
    std::atomic<bool> isPending{false};
    bool listenFailed = false;
    bool noRelisten = false;
};

} // namespace Velmar
