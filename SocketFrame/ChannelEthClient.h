#pragma once

// TCP byte channel over a QTcpSocket: outgoing connections and connections
// accepted by a ListenerEth. All waiting uses the blocking socket calls, so the
// owning thread needs no event loop.

#include "AbstractChannel.h"

#include <QtGlobal>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QTcpSocket;

namespace Velmar {

class ListenerEth;

class ChannelEthClient : public AbstractChannel
{
public:
    // Used for writes when the write time-out is 0 or less.
    static constexpr std::int64_t kDefaultWriteTimeoutMs = 1000;

    static constexpr std::int64_t kInterByteTimeoutUs = 10000;
    // Frame handler channels (outgoing and accepted) wait longer for the rest of a message.
    static constexpr std::int64_t kHandlerInterByteTimeoutUs = 100000;
    static constexpr int kLineSpeed = 9600;

    // Time-outs in ms; the line speed (bit/s) becomes the pause rate; option 1
    // sets FlagTcpOption, option 2 disconnects on a read error.
    ChannelEthClient(LogContext *log, const std::string &ip, std::uint16_t port, std::int64_t connectTimeoutMs,
                     std::int64_t readTimeoutMs, std::int64_t writeTimeoutMs, int lineSpeed, bool option1,
                     bool option2);
    ~ChannelEthClient() override;

    std::string describe() const override;
    bool connect() override;
    bool disconnect() override;
    void SwitchChannel() override;
    std::string address() const override;
    bool SelectRead(std::int64_t spanUs) override;
    int read(char *buffer, int maxBytes, bool &error) override;
    int write(const char *bytes, int count) override;

    void addAddress(const std::string &ip, std::uint16_t port);
    void clearAddresses() { addresses.clear(); m_addressIndex = 0; }
    void Fail();

    // Takes over an already connected socket descriptor (accepted connections).
    bool adoptDescriptor(qintptr descriptor);

    std::vector<std::pair<std::string, std::uint16_t>> addresses;
    std::int64_t connectTimeoutMs = 0;
    std::int64_t writeTimeoutMs = 0;
    std::string peerAddress;
    ListenerEth *listener = nullptr;
    QTcpSocket *socket = nullptr;
};

} // namespace Velmar
