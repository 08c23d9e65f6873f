/*
 * Receives and sends IPv4 UDP datagrams through Boost.Asio. A receiver is bound and joined to its
 * group by a factory first; its constructor then starts a thread that moves datagrams from the
 * socket into a bounded queue, and callers poll that queue with receive(). The queue, its byte
 * total, the counters and the last source are shared between the two sides under queueLock, with
 * an atomic count beside them for a cheap look. Senders have no thread: a send runs in the caller.
 * Set-up failures throw, while failed sends are printed and answer 0.
 */
#include "io/UdpEndpoints.h"

#include "CMutexRW.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::address;
using asio::ip::address_v4;
using asio::ip::udp;

namespace {

[[noreturn]] void raise(const boost::system::error_code& error, const char* what)
{
    throw boost::system::system_error(error, what);
}

// Takes IPv4 and IPv6 literals only; a host name is not resolved but refused with the text quoted
// in the exception.
address parseAddress(const std::string& text)
{
    boost::system::error_code error;
    const address result = asio::ip::make_address(text, error);
    if (error)
        throw std::invalid_argument("not an address: \"" + text + "\"");
    return result;
}

// Throws bad_address_cast for an IPv6 address.
address_v4 parseV4(const std::string& text)
{
    return parseAddress(text).to_v4();
}

// The range is checked before narrowing: 65536 would otherwise turn into 0, which bind reads as
// "any free port". 0 itself passes.
unsigned short portOf(std::int32_t port)
{
    if (port < 0 || port > 65535)
        throw std::out_of_range("port " + std::to_string(port) + " out of range");
    return static_cast<unsigned short>(port);
}

in_addr inAddr(const address_v4& a)
{
    in_addr result{};
    result.s_addr = htonl(a.to_uint());
    return result;
}

// The system's source-specific membership; asio has no option for it.
boost::system::error_code sourceMembership(udp::socket& socket, int option, const address_v4& group,
                                           const address_v4& source, const address_v4& interfaceAddress)
{
    // Joining and dropping take the same request, so a drop must repeat the group, source and
    // interface of the join.
    ip_mreq_source request{};
    request.imr_multiaddr = inAddr(group);
    request.imr_sourceaddr = inAddr(source);
    request.imr_interface = inAddr(interfaceAddress);
    // errno is read at once, before another call can change it.
    if (::setsockopt(socket.native_handle(), IPPROTO_IP, option, &request, sizeof request) != 0)
        return boost::system::error_code(errno, boost::system::system_category());
    return {};
}

// Opens the socket without binding it. Address reuse has to be set before bind to have effect, so
// callers bind only after this returns.
void openReusable(udp::socket& socket)
{
    boost::system::error_code error;
    socket.open(udp::v4(), error);
    if (error)
        raise(error, "open");
    socket.set_option(udp::socket::reuse_address(true), error);
    if (error)
        raise(error, "set_option");
}

constexpr int SocketReceiveBufferSize = 4 << 20;
// Datagrams taken from the socket per turn of the queue lock.
constexpr std::size_t MaxBatch = 64;

// One datagram with its own copy of the payload. bytes may be empty, since UDP allows datagrams
// without payload.
struct ReceivedPacket
{
    udp::endpoint source;
    std::vector<std::uint8_t> bytes;
};

} // namespace

// Once the thread runs, receiveBuffer, pendingSource and arrived belong to it alone and need no
// lock. packetQueue, queuedBytes, lastSource, received and dropped are touched only under
// queueLock. The group, filter and interface addresses and isMulticast are set before the start
// and only read afterwards.
struct EthUDPReceiver::Impl
{
    OstrelCore::CMutexRW queueLock;
    // Declared before socket, which is built from it and must be destroyed first.
    asio::io_context io;
    udp::socket socket{io};
    // asio writes the sender here while a receive is pending, so it has to outlive the call that
    // started it.
    udp::endpoint pendingSource;
    std::thread thread;
    std::deque<ReceivedPacket> packetQueue;
    std::vector<std::uint8_t> receiveBuffer = std::vector<std::uint8_t>(ReceiveBufferSize);
    address_v4 multicastGroup;
    address_v4 sourceFilter;
    address_v4 joinedInterface;
    bool isMulticast = false;
    udp::endpoint lastSource{address_v4::any(), 0};
    // Sum of the payload sizes in packetQueue; each push and pop must adjust it, as the byte limit
    // relies on it.
    std::size_t queuedBytes = 0;
    // Mirrors packetQueue.size() for a look without the lock.
    std::atomic<std::size_t> queuedCount{0};
    // The batch being collected. A member rather than a local, so that its room is reused from one
    // batch to the next.
    std::vector<ReceivedPacket> arrived;
    // Counts what entered the queue, including datagrams dropped from it later.
    std::uint64_t received = 0;
    std::uint64_t dropped = 0;

    void bind(const address_v4& local, std::int32_t port)
    {
        openReusable(socket);
        boost::system::error_code error;
        // Room for bursts while the reception thread waits for a core; the
        // system caps it (net.core.rmem_max), and a refusal is no failure.
        socket.set_option(asio::socket_base::receive_buffer_size(SocketReceiveBufferSize), error);
        // Overwrites error, so a refused buffer size does not reach the check below.
        socket.bind(udp::endpoint(local, portOf(port)), error);
        if (error)
            raise(error, "bind");
        // onReceive() drains the socket with synchronous receives; in blocking mode it would hang
        // there once the socket is empty instead of getting would_block.
        socket.non_blocking(true, error);
        if (error)
            raise(error, "set_option");
    }

    // Keeps one receive outstanding; its handler calls this again. The handler holds a bare this,
    // so the Impl may be freed only after the thread has been joined.
    void startReceive()
    {
        socket.async_receive_from(asio::buffer(receiveBuffer), pendingSource,
                                  [this](const boost::system::error_code& error, std::size_t length) {
                                      onReceive(error, length);
                                  });
    }

    void run()
    {
        try {
            // Must come before io.run(), which returns at once when no work is pending.
            startReceive();
            io.run();
        } catch (...) {
            // No memory left for the next receive: this receiver stops
            // receiving, as after a socket error.
        }
    }

    // Copies, because the next receive overwrites both receiveBuffer and pendingSource.
    ReceivedPacket packetOf(std::size_t length) const
    {
        const auto end = receiveBuffer.begin() + std::ptrdiff_t(std::min(length, receiveBuffer.size()));
        return ReceivedPacket{pendingSource, std::vector<std::uint8_t>(receiveBuffer.begin(), end)};
    }

    void onReceive(const boost::system::error_code& error, std::size_t length)
    {
        // Only what fits of an over-long datagram arrives; any other error
        // ends the reception of this receiver.
        if (error && error != asio::error::message_size)
            return;
        bool receiving = true;
        try {
            // What else is waiting already goes into the queue in the same
            // turn of the lock.
            arrived.push_back(packetOf(length));
            // The datagram that woke the handler counts too, so up to 63 more follow. The limit
            // makes a steady stream reach the queue in portions instead of being collected without
            // end.
            while (arrived.size() < MaxBatch) {
                boost::system::error_code next;
                const std::size_t n = socket.receive_from(asio::buffer(receiveBuffer), pendingSource, 0, next);
                // The socket is drained, which is the normal end of a batch; the next datagram
                // comes through the asynchronous receive.
                if (next == asio::error::would_block || next == asio::error::try_again)
                    break;
                if (next && next != asio::error::message_size) {
                    // A real socket error: what arrived before it is still queued below, but no
                    // new receive is started, so io.run() runs out of work and the thread ends.
                    receiving = false;
                    break;
                }
                arrived.push_back(packetOf(n));
            }
            enqueue();
        } catch (...) {
            // Out of memory: what did not fit is lost, later datagrams may fit.
            arrived.clear();
        }
        // Outside the try block on purpose: an exception here passes through io.run() to the
        // handler in run() and ends the reception.
        if (receiving)
            startReceive();
    }

    void enqueue()
    {
        OstrelCore::CMutexLockRW guard(&queueLock);
        guard.lock();
        // The count follows the queue also when a push runs out of memory.
        struct CountMirror
        {
            Impl& impl;
            // mirror is declared after guard and therefore destroyed before it, so the count is
            // stored while the lock is still held.
            ~CountMirror() { impl.queuedCount.store(impl.packetQueue.size(), std::memory_order_release); }
        } mirror{*this};
        for (ReceivedPacket& packet : arrived) {
            packetQueue.push_back(std::move(packet));
            // The size is read from the queued element, because packet has just been moved from.
            queuedBytes += packetQueue.back().bytes.size();
            ++received;
        }
        arrived.clear();
        // The oldest datagrams go first: a queue holding MaxQueuedPackets that takes a batch of 3
        // loses its 3 oldest. Either limit alone is enough to drop.
        while (packetQueue.size() > MaxQueuedPackets || queuedBytes > MaxQueuedBytes) {
            queuedBytes -= packetQueue.front().bytes.size();
            packetQueue.pop_front();
            ++dropped;
        }
    }

    void start()
    {
        thread = std::thread([this] { run(); });
    }
};

// Expects a bound and, for multicast, joined socket, since reception begins right here.
EthUDPReceiver::EthUDPReceiver(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
    d->start();
}

std::shared_ptr<EthUDPReceiver> EthUDPReceiver::sourceSpecific(const std::string& group, const std::string& source,
                                                               std::int32_t port, const std::string& localInterface)
{
    auto impl = std::make_unique<Impl>();
    // All three texts are parsed before the socket is opened. An IPv6 address passes here and
    // fails in to_v4() below with bad_address_cast.
    const address groupAddress = parseAddress(group);
    const address sourceAddress = parseAddress(source);
    const address interfaceAddress = parseAddress(localInterface);
    impl->bind(address_v4::any(), port);
    impl->multicastGroup = groupAddress.to_v4();
    impl->sourceFilter = sourceAddress.to_v4();
    impl->joinedInterface = interfaceAddress.to_v4();
    const boost::system::error_code error = sourceMembership(impl->socket, IP_ADD_SOURCE_MEMBERSHIP, impl->multicastGroup,
                                                             impl->sourceFilter, impl->joinedInterface);
    if (error)
        raise(error, "set_option");
    // Set only after the join succeeded, so the destructor leaves only a group that was really
    // joined.
    impl->isMulticast = true;
    return std::shared_ptr<EthUDPReceiver>(new EthUDPReceiver(std::move(impl)));
}

std::shared_ptr<EthUDPReceiver> EthUDPReceiver::multicast(const std::string& group, std::int32_t port,
                                                          const std::string& localInterface)
{
    auto impl = std::make_unique<Impl>();
    const address groupAddress = parseAddress(group);
    const address interfaceAddress = parseAddress(localInterface);
    impl->bind(address_v4::any(), port);
    // sourceFilter is left unspecified, which makes the destructor use the plain leave_group.
    impl->multicastGroup = groupAddress.to_v4();
    impl->joinedInterface = interfaceAddress.to_v4();
    boost::system::error_code error;
    impl->socket.set_option(asio::ip::multicast::join_group(impl->multicastGroup, impl->joinedInterface), error);
    if (error)
        raise(error, "set_option");
    impl->isMulticast = true;
    return std::shared_ptr<EthUDPReceiver>(new EthUDPReceiver(std::move(impl)));
}

std::shared_ptr<EthUDPReceiver> EthUDPReceiver::broadcast(const std::string& address, std::int32_t port)
{
    auto impl = std::make_unique<Impl>();
    // Spelled out in full because the parameter named address hides the type.
    const boost::asio::ip::address broadcastAddress = parseAddress(address);
    // The socket takes datagrams on every local address; the given address does not narrow the
    // reception.
    impl->bind(address_v4::any(), port);
    if (broadcastAddress.is_v4())
        impl->multicastGroup = broadcastAddress.to_v4();
    return std::shared_ptr<EthUDPReceiver>(new EthUDPReceiver(std::move(impl)));
}

std::shared_ptr<EthUDPReceiver> EthUDPReceiver::unicast(const std::string& localAddress, std::int32_t port)
{
    auto impl = std::make_unique<Impl>();
    // An empty text means every local address. With port 0 the system picks a port, which
    // localPort() then tells.
    const address_v4 local = localAddress.empty() ? address_v4::any() : parseV4(localAddress);
    impl->bind(local, port);
    return std::shared_ptr<EthUDPReceiver>(new EthUDPReceiver(std::move(impl)));
}

EthUDPReceiver::~EthUDPReceiver()
{
    if (d->isMulticast) {
        // Left on the interface it was joined on: Linux finds no membership
        // to drop on "any interface" once the route points elsewhere.
        boost::system::error_code error;
        if (d->sourceFilter.is_unspecified())
            d->socket.set_option(asio::ip::multicast::leave_group(d->multicastGroup, d->joinedInterface), error);
        else
            error = sourceMembership(d->socket, IP_DROP_SOURCE_MEMBERSHIP, d->multicastGroup, d->sourceFilter,
                                     d->joinedInterface);
        // Only reported, as a destructor must not throw; closing the socket ends the membership in
        // any case.
        if (error)
            std::cout << "~EthUDPReceiver leave_group error=" << error.message() << '\n' << std::flush;
    }
    // Order matters: stop() makes io.run() return after the handler in progress, join() waits for
    // that, and only then may the socket be closed and the Impl freed, since the handler uses
    // both.
    d->io.stop();
    if (d->thread.joinable())
        d->thread.join();
    boost::system::error_code ignored;
    d->socket.close(ignored);
}

// Hands out the oldest datagram whole and returns its length. 0 means an empty queue or a datagram
// without payload.
std::int32_t EthUDPReceiver::receive(void* buffer, std::int32_t size)
{
    // A script polls: an empty queue answers without contending for the lock.
    if (d->queuedCount.load(std::memory_order_acquire) == 0)
        return 0;
    OstrelCore::CMutexLockRW guard(&d->queueLock);
    guard.lock();
    // Looked at again under the lock, because the early check ran without it and another caller
    // may have taken the last datagram.
    if (d->packetQueue.empty())
        return 0;
    ReceivedPacket& packet = d->packetQueue.front();
    // The datagram stays queued: with 100 bytes waiting, a size of 60 throws, and a later call
    // with 100 or more still gets them.
    if (size < 0 || std::size_t(size) < packet.bytes.size()) {
        static const char* const tooSmall = "EthUDPReceiver::receive Buffer is too small";
        std::cout << tooSmall << '\n' << std::flush;
        throw std::runtime_error(tooSmall);
    }
    if (!packet.bytes.empty())
        std::memcpy(buffer, packet.bytes.data(), packet.bytes.size());
    // Length and source are taken before pop_front(), which destroys the element that packet
    // refers to.
    const auto length = std::int32_t(packet.bytes.size());
    d->lastSource = packet.source;
    d->queuedBytes -= packet.bytes.size();
    d->packetQueue.pop_front();
    d->queuedCount.store(d->packetQueue.size(), std::memory_order_release);
    return length;
}

// Belongs to the datagram last returned by receive(), not to the one that arrived last; empty
// before the first.
std::string EthUDPReceiver::lastSourceAddress() const
{
    OstrelCore::CMutexLockRW guard(&d->queueLock);
    guard.lock();
    if (d->lastSource.port() == 0 && d->lastSource.address().is_unspecified())
        return std::string();
    return d->lastSource.address().to_string();
}

std::uint16_t EthUDPReceiver::lastSourcePort() const
{
    OstrelCore::CMutexLockRW guard(&d->queueLock);
    guard.lock();
    return d->lastSource.port();
}

// Gives the port the system chose when the receiver was bound to port 0; 0 if the socket cannot
// tell.
std::uint16_t EthUDPReceiver::localPort() const
{
    boost::system::error_code error;
    const udp::endpoint local = d->socket.local_endpoint(error);
    return error ? 0 : local.port();
}

std::size_t EthUDPReceiver::queuedCount() const
{
    OstrelCore::CMutexLockRW guard(&d->queueLock);
    guard.lock();
    return d->packetQueue.size();
}

std::size_t EthUDPReceiver::queuedBytes() const
{
    OstrelCore::CMutexLockRW guard(&d->queueLock);
    guard.lock();
    return d->queuedBytes;
}

std::uint64_t EthUDPReceiver::receivedCount() const
{
    OstrelCore::CMutexLockRW guard(&d->queueLock);
    guard.lock();
    return d->received;
}

// Counts only datagrams pushed out by the queue limits, not those the system discarded before they
// were read.
std::uint64_t EthUDPReceiver::droppedCount() const
{
    OstrelCore::CMutexLockRW guard(&d->queueLock);
    guard.lock();
    return d->dropped;
}

// Senders

struct EthUDPSender::Impl
{
    // Never run: the socket needs a context to exist, but its sends are synchronous.
    asio::io_context io;
    udp::endpoint destination;
    udp::socket socket{io};
};

EthUDPSender::EthUDPSender(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

EthUDPSender::~EthUDPSender()
{
    boost::system::error_code ignored;
    d->socket.close(ignored);
}

std::shared_ptr<EthUDPSender> EthUDPSender::group(const std::string& destination, const std::string& interfaceAddress,
                                                  std::int32_t port, int mode)
{
    (void)mode;
    auto impl = std::make_unique<Impl>();
    impl->destination = udp::endpoint(parseV4(destination), portOf(port));
    const address_v4 outgoing = parseV4(interfaceAddress);
    openReusable(impl->socket);
    boost::system::error_code error;
    // Lets receivers on the sending host get the group's datagrams as well.
    impl->socket.set_option(asio::ip::multicast::enable_loopback(true), error);
    // Each further option is set only while none has failed, so the single check below reports the
    // first error.
    if (!error)
        impl->socket.set_option(asio::ip::multicast::outbound_interface(outgoing), error);
    // Each router lowers the count by one and discards at zero, so a datagram crosses at most
    // three routers.
    if (!error)
        impl->socket.set_option(asio::ip::multicast::hops(4), error);
    if (error)
        raise(error, "set_option");
    return std::shared_ptr<EthUDPSender>(new EthUDPSender(std::move(impl)));
}

std::shared_ptr<EthUDPSender> EthUDPSender::broadcast(const std::string& destination, std::int32_t port)
{
    auto impl = std::make_unique<Impl>();
    impl->destination = udp::endpoint(parseV4(destination), portOf(port));
    openReusable(impl->socket);
    boost::system::error_code error;
    // Without this option the system refuses to send to a broadcast address.
    impl->socket.set_option(asio::socket_base::broadcast(true), error);
    if (error)
        raise(error, "set_option");
    return std::shared_ptr<EthUDPSender>(new EthUDPSender(std::move(impl)));
}

std::shared_ptr<EthUDPSender> EthUDPSender::unicast(const std::string& destination, std::int32_t port,
                                                    const std::string& localAddress, std::int32_t localPort)
{
    auto impl = std::make_unique<Impl>();
    impl->destination = udp::endpoint(parseV4(destination), portOf(port));
    const address_v4 local = localAddress.empty() ? address_v4::any() : parseV4(localAddress);
    const unsigned short boundPort = portOf(localPort);
    openReusable(impl->socket);
    if (!localAddress.empty() || boundPort != 0) {
        boost::system::error_code error;
        impl->socket.bind(udp::endpoint(local, boundPort), error);
        if (error)
            raise(error, "bind");
    }
    return std::shared_ptr<EthUDPSender>(new EthUDPSender(std::move(impl)));
}

std::int32_t EthUDPSender::send(const void* buffer, std::int32_t size)
{
    boost::system::error_code error;
    // A negative size counts as 0 and sends an empty datagram; converted directly, -1 would become
    // a huge length.
    const std::size_t sent = d->socket.send_to(asio::buffer(buffer, std::size_t(std::max(size, 0))), d->destination, 0, error);
    if (error) {
        // Despite the printed word nothing is thrown; the caller sees only the 0.
        std::cout << "throw!!!!!!!!!" << error.message() << '\n' << std::flush;
        return 0;
    }
    return std::int32_t(sent);
}

// Sends to the given target and leaves the stored destination as it is. Unlike in the factories, a
// malformed address or port is printed and answered with 0 instead of thrown.
std::int32_t EthUDPSender::sendTo(const std::string& address, std::int32_t port, const void* buffer, std::int32_t size)
{
    boost::system::error_code error;
    std::size_t sent = 0;
    const address_v4 target = asio::ip::make_address_v4(address, error);
    // Checked before the cast below, which would turn 70000 into port 4464.
    if (!error && (port < 0 || port > 65535))
        error = asio::error::invalid_argument;
    if (!error)
        sent = d->socket.send_to(asio::buffer(buffer, std::size_t(std::max(size, 0))),
                                 udp::endpoint(target, static_cast<unsigned short>(port)), 0, error);
    if (error) {
        std::cout << "EthUDPSender::sendTo " << address << ":" << port << " error=" << error.message() << '\n'
                  << std::flush;
        return 0;
    }
    return std::int32_t(sent);
}
