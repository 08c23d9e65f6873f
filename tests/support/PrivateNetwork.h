#pragma once

// Moves the calling process into a network namespace of its own with the
// loopback interface up, once per process, so a test may listen on a fixed
// port of 127.0.0.1 without meeting anything else on the machine. Threads
// made earlier stay in the old namespace. Empty on success, else the reason.

#include <cerrno>
#include <cstring>
#include <string>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

inline std::string enterPrivateNetwork()
{
    static const std::string failure = [] {
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("unshare -n not permitted here: ") + std::strerror(errno);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        const std::string error = up ? std::string() : std::string("cannot bring lo up: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return error;
    }();
    return failure;
}
