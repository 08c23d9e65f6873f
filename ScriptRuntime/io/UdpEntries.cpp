/*
 * Keeps the UDP endpoints that scripts create in two tables, one for receivers and one for
 * senders, and offers plain functions that work on them by integer identifier. provideUdpEntries
 * hands the addresses of these functions to CoreStandartLibrary under the names scripts use. A
 * creating function builds the endpoint, stores it and returns its identifier; receiving, sending
 * and freeing look that identifier up again. Creation failures are printed to standard output and
 * become -1, which is never a key, so a script that goes on with it gets the same answer as for a
 * freed endpoint. endUdpRun empties both tables when a run is over.
 */
#include "entries/EntryFamilies.h"
#include "entries/ScriptMemory.h"
#include "io/UdpEndpoints.h"

#include "runtime/CoreStandartLibrary.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>

// UDP endpoints of compiled scripts, named by identifiers that count up
// from 0 and are never given out again. Used from the module's thread only.

namespace {

// The table holds one share of each receiver. findUdpReceiver hands out further shares, so erasing
// an entry destroys the receiver only when nobody else still holds it.
std::map<std::int32_t, std::shared_ptr<EthUDPReceiver>> udpReceivers;
std::map<std::int32_t, std::shared_ptr<EthUDPSender>> udpSenders;
// Receivers and senders count separately, so the same number can name one of each. An identifier
// has a meaning only together with the table it is looked up in.
std::int32_t nextReceiverId = 0;
std::int32_t nextSenderId = 0;

// Script strings arrive as C pointers that may be null. Constructing std::string from null is
// undefined, so null becomes the empty text, which the unicast factories take as no local address
// given.
std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

const char* whatOf(const std::exception& error)
{
    return error.what();
}

// Runs make before touching the table or the counter. When make throws, for example on a refused
// bind, nothing is stored and the next successful creation still gets the number this one would
// have had: after 0 and 1, a failure, then 2.
template <class Make> std::int32_t storeReceiver(Make make)
{
    std::shared_ptr<EthUDPReceiver> receiver = make();
    const std::int32_t id = nextReceiverId;
    udpReceivers[id] = std::move(receiver);
    ++nextReceiverId;
    return id;
}

// Sender counterpart of storeReceiver, with the same order: the endpoint exists first, then it is
// stored, and only then does the counter move on.
template <class Make> std::int32_t storeSender(Make make)
{
    std::shared_ptr<EthUDPSender> sender = make();
    const std::int32_t id = nextSenderId;
    udpSenders[id] = std::move(sender);
    ++nextSenderId;
    return id;
}

// Receivers

template <class Make> std::int32_t createGroupReceiver(Make make)
{
    // Shared by the multicast and broadcast creators, which differ only in the factory call they
    // pass in. The exception ends here as a message and the caller sees -1.
    try {
        return storeReceiver(make);
    } catch (const std::exception& e) {
        std::cout << "in_create_UdpReceiver " << whatOf(e) << '\n' << std::flush;
    } catch (...) {
        std::cout << "in_create_UdpReceiver unknown error\n" << std::flush;
    }
    return -1;
}

std::int32_t createMulticastReceiverV1(const char* group, std::int32_t port, const char* localIP)
{
    // The lambda may capture by reference because it is called before this function returns, while
    // the parameters still exist.
    return createGroupReceiver([&] { return EthUDPReceiver::multicast(textOf(group), port, textOf(localIP)); });
}

std::int32_t createMulticastReceiverV3(const char* group, const char* sourceIP, std::int32_t port, const char* localIP)
{
    // Argument order changes here: the script passes group, source, port and local address, and
    // sourceSpecific takes them in that same order, whereas the sender creators below put the port
    // last.
    return createGroupReceiver([&] {
        return EthUDPReceiver::sourceSpecific(textOf(group), textOf(sourceIP), port, textOf(localIP));
    });
}

std::int32_t createBroadcastReceiver(const char* ip, std::int32_t port)
{
    return createGroupReceiver([&] { return EthUDPReceiver::broadcast(textOf(ip), port); });
}

std::int32_t createUdpReceiver(const char* localIP, std::int32_t port)
{
    // Does not go through createGroupReceiver because its message also names the local address and
    // port that were asked for.
    try {
        return storeReceiver([&] { return EthUDPReceiver::unicast(textOf(localIP), port); });
    } catch (const std::exception& e) {
        std::cout << "in_create_udpReceiver " << textOf(localIP) << ":" << port << " error=" << whatOf(e) << '\n'
                  << std::flush;
    } catch (...) {
        std::cout << "in_create_udpReceiver " << textOf(localIP) << ":" << port << " error=unknown error\n"
                  << std::flush;
    }
    return -1;
}

// The result 0 has several causes: an unknown identifier, an empty queue, an empty datagram or an
// error. Only the error prints a message.
std::uint32_t receiveEntry(std::uint32_t receiverId, std::uint8_t* buf, std::int32_t maxSize)
{
    try {
        // Scripts pass the identifier unsigned while the table is keyed by signed numbers. A
        // failed creation's -1 arrives as 4294967295, turns back into -1 here and is not found.
        auto found = udpReceivers.find(std::int32_t(receiverId));
        if (found == udpReceivers.end())
            return 0;
        // A null buffer is offered as having no room, whatever maxSize says. A waiting datagram
        // with content then does not fit, so receive throws, the datagram stays queued and the
        // script gets 0.
        const std::int32_t length = found->second->receive(buf, buf ? maxSize : 0);
        // Changes are reported for the bytes really written, not for the whole of maxSize, and not
        // at all when nothing was copied.
        if (length > 0)
            ScriptMemory::notifyChange(buf, length);
        return std::uint32_t(length);
    } catch (const std::exception& e) {
        std::cout << "in_multicastReceive error=" << whatOf(e) << std::flush;
    } catch (...) {
        std::cout << "in_multicastReceive error=unknown error" << std::flush;
    }
    return 0;
}

// The text is copied into memory from ScriptMemory, so it does not depend on the receiver staying
// alive. An unknown identifier or a failed lookup gives an empty text instead of null.
char* lastSourceIpEntry(std::uint32_t receiverId)
{
    std::string text;
    try {
        auto found = udpReceivers.find(std::int32_t(receiverId));
        if (found != udpReceivers.end())
            text = found->second->lastSourceAddress();
    } catch (...) {
        text.clear();
    }
    return ScriptMemory::allocateText(text.c_str(), text.size());
}

std::int32_t lastSourcePortEntry(std::uint32_t receiverId)
{
    try {
        auto found = udpReceivers.find(std::int32_t(receiverId));
        // The 16-bit port is widened, so 65535 stays positive in the signed result; 0 stands for
        // an unknown identifier.
        return found == udpReceivers.end() ? 0 : std::int32_t(found->second->lastSourcePort());
    } catch (...) {
        return 0;
    }
}

// Erasing an identifier that is unknown or already freed does nothing, so freeing twice is
// harmless.
void freeReceiverEntry(std::int32_t receiverId)
{
    try {
        udpReceivers.erase(receiverId);
    } catch (...) {
    }
}

// Senders

std::int32_t createMulticastSender(const char* group, const char* localIP, std::int32_t port)
{
    try {
        // The trailing 1 is the mode argument, which the sender factory does not read.
        return storeSender([&] { return EthUDPSender::group(textOf(group), textOf(localIP), port, 1); });
    } catch (const std::exception& e) {
        std::cout << "in_create_multicastSender error=" << whatOf(e) << std::flush;
    } catch (...) {
        std::cout << "in_create_multicastSender error=unknown error" << std::flush;
    }
    return -1;
}

// The mask is not used: the destination is the broadcast address itself.
std::int32_t createBroadcastSender(const char* destIP, const char* maskIP, std::int32_t port)
{
    (void)maskIP;
    try {
        return storeSender([&] { return EthUDPSender::broadcast(textOf(destIP), port); });
    } catch (const std::exception& e) {
        std::cout << "in_create_broadcastSender error=" << whatOf(e) << std::flush;
    } catch (...) {
        std::cout << "in_create_broadcastSender error=unknown error" << std::flush;
    }
    return -1;
}

std::int32_t createUdpSenderV2(const char* destIP, std::int32_t port, const char* localIP, std::int32_t localPort)
{
    try {
        return storeSender(
            [&] { return EthUDPSender::unicast(textOf(destIP), port, textOf(localIP), localPort); });
    } catch (const std::exception& e) {
        std::cout << "in_create_udpSender " << textOf(destIP) << ":" << port << " error=" << whatOf(e) << '\n'
                  << std::flush;
    } catch (...) {
        std::cout << "in_create_udpSender " << textOf(destIP) << ":" << port << " error=unknown error\n"
                  << std::flush;
    }
    return -1;
}

// Null and 0 mean that neither a local address nor a local port is given, so the sender is left
// unbound.
std::int32_t createUdpSender(const char* destIP, std::int32_t port)
{
    return createUdpSenderV2(destIP, port, nullptr, 0);
}

bool sendEntry(std::uint32_t senderId, std::uint8_t* buf, std::int32_t size)
{
    try {
        auto found = udpSenders.find(std::int32_t(senderId));
        // A null buffer is accepted only with size 0, which lets a script send an empty datagram.
        // Negative sizes are refused before they can reach the socket call.
        if (found == udpSenders.end() || size < 0 || (!buf && size > 0))
            return false;
        // For a size above 0, both a partial count and the 0 that send returns after an error
        // differ from size and so come back as false.
        return found->second->send(buf, size) == size;
    } catch (const std::exception& e) {
        std::cout << "in_multicastSend error=" << whatOf(e) << std::flush;
    } catch (...) {
        std::cout << "in_multicastSend error=unknown error" << std::flush;
    }
    return false;
}

// Sends through an existing sender to a destination given for this call, under the same buffer
// rules as sendEntry.
bool sendToEntry(std::uint32_t senderId, const char* destIP, std::int32_t port, std::uint8_t* buf, std::int32_t size)
{
    try {
        auto found = udpSenders.find(std::int32_t(senderId));
        if (found == udpSenders.end() || size < 0 || (!buf && size > 0))
            return false;
        return found->second->sendTo(textOf(destIP), port, buf, size) == size;
    } catch (const std::exception& e) {
        std::cout << "in_udpSendTo error=" << whatOf(e) << '\n' << std::flush;
    } catch (...) {
        std::cout << "in_udpSendTo error=unknown error\n" << std::flush;
    }
    return false;
}

void freeSenderEntry(std::int32_t senderId)
{
    try {
        udpSenders.erase(senderId);
    } catch (...) {
    }
}

} // namespace

// Returns a share of its own, so the caller can go on using the receiver after the script frees it
// or the run ends.
std::shared_ptr<EthUDPReceiver> findUdpReceiver(std::int32_t id)
{
    auto found = udpReceivers.find(id);
    return found == udpReceivers.end() ? nullptr : found->second;
}

void provideUdpEntries()
{
    CoreStandartLibrary::provideAddress("create_multicastreceiverv1", entryAddress(createMulticastReceiverV1));
    CoreStandartLibrary::provideAddress("create_multicastreceiverv3", entryAddress(createMulticastReceiverV3));
    CoreStandartLibrary::provideAddress("create_broadcastreceiver", entryAddress(createBroadcastReceiver));
    CoreStandartLibrary::provideAddress("create_udpreceiver", entryAddress(createUdpReceiver));
    // The three names share one function because all kinds of receiver live in one table; the
    // identifier alone selects the endpoint. Sending and freeing are registered in the same way.
    for (const char* name : {"multicastreceive", "broadcastreceive", "udpreceive"})
        CoreStandartLibrary::provideAddress(name, entryAddress(receiveEntry));
    CoreStandartLibrary::provideAddress("udp_lastsourceip", entryAddress(lastSourceIpEntry));
    CoreStandartLibrary::provideAddress("udp_lastsourceport", entryAddress(lastSourcePortEntry));
    for (const char* name : {"free_multicastreceiver", "free_broadcastreceiver", "free_udpreceiver"})
        CoreStandartLibrary::provideAddress(name, entryAddress(freeReceiverEntry));

    CoreStandartLibrary::provideAddress("create_multicastsender", entryAddress(createMulticastSender));
    CoreStandartLibrary::provideAddress("create_broadcastsender", entryAddress(createBroadcastSender));
    CoreStandartLibrary::provideAddress("create_udpsender", entryAddress(createUdpSender));
    CoreStandartLibrary::provideAddress("create_udpsenderv2", entryAddress(createUdpSenderV2));
    for (const char* name : {"multicastsend", "broadcastsend", "udpsend"})
        CoreStandartLibrary::provideAddress(name, entryAddress(sendEntry));
    CoreStandartLibrary::provideAddress("udpsendto", entryAddress(sendToEntry));
    for (const char* name : {"free_multicastsender", "free_broadcastsender", "free_udpsender"})
        CoreStandartLibrary::provideAddress(name, entryAddress(freeSenderEntry));
}

// Receivers stop (their threads joined) as the tables empty; the counters
// go on, so no identifier of an earlier run names a new endpoint.
void endUdpRun()
{
    try {
        udpReceivers.clear();
        udpSenders.clear();
    } catch (...) {
    }
}
