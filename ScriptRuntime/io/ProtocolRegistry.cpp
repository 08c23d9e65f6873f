/*
 * Finds a protocol's IOR text in a POSIX shared-memory object. find opens and locks the object
 * through LockedObject, copies its bytes and hands the copy to lookup, which walks the fixed-size
 * slots. lookup works on nothing but the bytes it is given, and an empty text stands for every
 * kind of failure.
 */
#include "io/ProtocolRegistry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProtocolRegistry {

namespace {

std::string fieldText(const unsigned char* field, std::size_t size)
{
    // The search stops at the field's end, so a name that fills all 256 bytes doesn't run on into
    // the IOR behind it.
    const void* end = std::memchr(field, 0, size);
    const std::size_t length = end ? std::size_t(static_cast<const unsigned char*>(end) - field) : size;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// Closes the descriptor and drops its lock on every way out.
class LockedObject
{
public:
    explicit LockedObject(const std::string& name) : fd(::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0))
    {
        if (fd < 0)
            return;
        // flock blocks while a writer holds the lock, and a signal can break that wait with EINTR,
        // so it is retried. Any other error leaves locked false and the object unusable.
        int rc;
        do
            rc = ::flock(fd, LOCK_SH);
        while (rc != 0 && errno == EINTR);
        locked = rc == 0;
    }

    ~LockedObject()
    {
        if (fd < 0)
            return;
        if (locked)
            ::flock(fd, LOCK_UN);
        ::close(fd);
    }

    // A copy would unlock and close the same descriptor a second time.
    LockedObject(const LockedObject&) = delete;
    LockedObject& operator=(const LockedObject&) = delete;

    bool usable() const { return fd >= 0 && locked; }

    // At most SegmentSize bytes from the start. Read rather than mapped: a
    // writer that ignores the lock and shrinks the object cannot fault us.
    std::vector<unsigned char> read() const
    {
        std::vector<unsigned char> bytes(SegmentSize);
        std::size_t have = 0;
        while (have < bytes.size()) {
            // pread may deliver less than asked, so reading resumes at have. A result of 0 is the
            // end of a shorter object, and the vector is cut to what was read.
            const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, off_t(have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            have += std::size_t(n);
        }
        bytes.resize(have);
        return bytes;
    }

private:
    int fd;
    bool locked = false;
};

} // namespace

std::string objectName()
{
    const char* name = std::getenv("VELMAR_SCRIPT_PROTOCOL_REGISTRY");
    // A variable that is set but empty counts as unset.
    return name && *name ? std::string(name) : std::string(DefaultName);
}

std::string lookup(const unsigned char* data, std::size_t size, const std::string& protocol)
{
    if (!data || size < HeaderSize)
        return std::string();
    // The size check above keeps this subtraction from wrapping below zero. A size of 4756 leaves
    // 4708 bytes after the header, which is 2 whole slots of 2304; the 100 bytes left over are
    // ignored.
    const std::size_t whole = (size - HeaderSize) / SlotSize;
    const std::size_t slots = whole < SlotCount ? whole : SlotCount;
    for (std::size_t i = 0; i < slots; ++i) {
        const unsigned char* slot = data + HeaderSize + i * SlotSize;
        const unsigned char* ior = slot + NameSize;
        if (ior[0] == 0)
            break;
        // The comparison is exact, letter case included, and the first matching slot wins.
        if (fieldText(slot, NameSize) == protocol)
            return fieldText(ior, IorSize);
    }
    return std::string();
}

std::string find(const std::string& protocol)
{
    LockedObject object(objectName());
    if (!object.usable())
        return std::string();
    const std::vector<unsigned char> bytes = object.read();
    return lookup(bytes.data(), bytes.size(), protocol);
}

} // namespace ProtocolRegistry
