#pragma once

// UDP endpoints of compiled scripts. A receiver owns a thread that queues
// datagrams as they arrive; the script takes them without waiting. A sender
// sends on the caller's thread. Constructors throw std::exception kinds on
// bad addresses, refused binds and refused socket options.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class EthUDPReceiver
{
public:
    // At most this many datagrams or bytes wait; the oldest go first.
    static constexpr std::size_t MaxQueuedPackets = 1024;
    static constexpr std::size_t MaxQueuedBytes = std::size_t(16) << 20;
    static constexpr std::size_t ReceiveBufferSize = 65536;

    static std::shared_ptr<EthUDPReceiver> sourceSpecific(const std::string& group, const std::string& source,
                                                          std::int32_t port, const std::string& localInterface);
    static std::shared_ptr<EthUDPReceiver> multicast(const std::string& group, std::int32_t port,
                                                     const std::string& localInterface);
    static std::shared_ptr<EthUDPReceiver> broadcast(const std::string& address, std::int32_t port);
    // An empty local address binds to any address.
    static std::shared_ptr<EthUDPReceiver> unicast(const std::string& localAddress, std::int32_t port);

    ~EthUDPReceiver();
    EthUDPReceiver(const EthUDPReceiver&) = delete;
    EthUDPReceiver& operator=(const EthUDPReceiver&) = delete;

    // Copies the oldest datagram and takes it from the queue; 0 when none
    // waits. Throws std::runtime_error, leaving it queued, when it does not fit.
    std::int32_t receive(void* buffer, std::int32_t size);
    std::string lastSourceAddress() const;
    std::uint16_t lastSourcePort() const;

    std::uint16_t localPort() const;
    std::size_t queuedCount() const;
    std::size_t queuedBytes() const;
    // Datagrams taken from the socket so far, and those dropped for the bound.
    std::uint64_t receivedCount() const;
    std::uint64_t droppedCount() const;

    struct Impl;

private:
    explicit EthUDPReceiver(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

class EthUDPSender
{
public:
    // To a multicast group through the interface, time to live 4, loop-back on.
    // The mode is not read.
    static std::shared_ptr<EthUDPSender> group(const std::string& destination, const std::string& interfaceAddress,
                                               std::int32_t port, int mode);
    // To a broadcast address, with broadcasting allowed.
    static std::shared_ptr<EthUDPSender> broadcast(const std::string& destination, std::int32_t port);
    // Bound to (local, localPort) when local is given, to (any, localPort)
    // when only the port is, else not bound.
    static std::shared_ptr<EthUDPSender> unicast(const std::string& destination, std::int32_t port,
                                                 const std::string& localAddress, std::int32_t localPort);

    ~EthUDPSender();
    EthUDPSender(const EthUDPSender&) = delete;
    EthUDPSender& operator=(const EthUDPSender&) = delete;

    // Bytes sent; 0 after an error, which is written to standard output.
    std::int32_t send(const void* buffer, std::int32_t size);
    std::int32_t sendTo(const std::string& address, std::int32_t port, const void* buffer, std::int32_t size);

    struct Impl;

private:
    explicit EthUDPSender(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// The receiver stored under the identifier by the creating entries; null
// when there is none.
std::shared_ptr<EthUDPReceiver> findUdpReceiver(std::int32_t id);
