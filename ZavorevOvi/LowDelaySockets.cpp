/*
 * Picks the connections to one endpoint out of the descriptors this process has open, by walking
 * /proc/self/fd and asking the kernel about them. A scan records descriptor and inode, and
 * lowDelaySocketsOpen later compares them, so a caller can tell without a new scan whether its
 * list still holds. Platforms other than Linux get versions that find nothing.
 */
#include "LowDelaySockets.h"

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// Zero means the descriptor is closed or no socket. The kernel reuses descriptor numbers, so the
// inode is what tells a new socket from the recorded one.
quint64 socketInode(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    return quint64(info.st_ino);
}

} // namespace

int setLowDelayTowards(const QList<QHostAddress>& addresses, quint16 port, QVector<LowDelaySocket>* sockets)
{
    if (sockets)
        sockets->clear();
    if (addresses.isEmpty() || port == 0)
        return 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    const int own = ::dirfd(folder);
    int found = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own)
            continue;
        // Any descriptor that is no socket fails here.
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)
            continue;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
            continue;
        const QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
        // The port is in network byte order: 443 is stored as the bytes 01 BB, which a
        // little-endian machine would read as 47873 without ntohs.
        const quint16 peerPort = peer.ss_family == AF_INET
                                     ? ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port)
                                     : ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        if (peerPort != port)
            continue;
        bool ours = false;
        // An IPv6 socket may report an IPv4 peer in its mapped form; the tolerant comparison
        // matches that with the plain IPv4 address.
        for (const QHostAddress& wanted : addresses)
            ours = ours || wanted.isEqual(address, QHostAddress::TolerantConversion);
        if (!ours)
            continue;
        // Counts matches, not changes: a connection that already has TCP_NODELAY is counted too.
        ++found;
        if (sockets)
            sockets->append(LowDelaySocket{fd, socketInode(fd)});
        int on = 0;
        socklen_t onLength = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &onLength) == 0 && on)
            continue;
        on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ::closedir(folder);
    return found;
}

bool lowDelaySocketsOpen(const QVector<LowDelaySocket>& sockets)
{
    for (const LowDelaySocket& socket : sockets) {
        if (socket.inode == 0 || socketInode(socket.fd) != socket.inode)
            return false;
    }
    // An empty list gives false, so a caller with nothing recorded scans again.
    return !sockets.isEmpty();
}

#else

int setLowDelayTowards(const QList<QHostAddress>&, quint16, QVector<LowDelaySocket>* sockets)
{
    if (sockets)
        sockets->clear();
    return 0;
}

bool lowDelaySocketsOpen(const QVector<LowDelaySocket>&)
{
    return false;
}

#endif
