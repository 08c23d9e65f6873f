// The protocol registry reader over arbitrary segment bytes: once over the
// bytes as given and once through a shared-memory object holding them.
// The name looked up is taken from the (uninterpreted) header.

#include "io/ProtocolRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::string& objectName()
{
    static const std::string name = [] {
        std::string n = "/VelmarProtocolRegistryFuzz-" + std::to_string(::getpid());
        ::setenv("VELMAR_SCRIPT_PROTOCOL_REGISTRY", n.c_str(), 1);
        std::atexit([] { ::shm_unlink(("/VelmarProtocolRegistryFuzz-" + std::to_string(::getpid())).c_str()); });
        return n;
    }();
    return name;
}

bool writeObject(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::shm_open(objectName().c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    std::size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        ok = n > 0;
        if (ok)
            done += std::size_t(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string name;
    if (size > 0) {
        const std::size_t length = std::min<std::size_t>(data[0] % ProtocolRegistry::HeaderSize, size - 1);
        name.assign(reinterpret_cast<const char*>(data + 1), length);
    }
    const std::string direct = ProtocolRegistry::lookup(data, size, name);
    if (direct.size() > ProtocolRegistry::IorSize)
        std::abort();

    if (writeObject(data, size)) {
        const std::string shared = ProtocolRegistry::find(name);
        // Past the full table the object's bytes are not read.
        const std::size_t seen = std::min(size, ProtocolRegistry::SegmentSize);
        if (shared != ProtocolRegistry::lookup(data, seen, name))
            std::abort();
    }
    return 0;
}
