/*
 * Carries bytes between the two ends of a named pipe, where each end writes the queue that the
 * other reads, chosen by serviceSide. Every transfer looks the pipe up by name and takes its lock,
 * so an end keeps no pointer to the pipe and may exist before a listener has claimed the name.
 */
#include "ChannelMemory.h"

#include "LogContext.h"
#include "MemoryPipe.h"

namespace Velmar {

namespace {

// op's result under the write lock of the pipe under the name; 0 without a pipe.
template <typename Op>
int memoryPipeLocked(const std::string &name, Op op)
{
    // Declared before the guard so that it is destroyed after it: the lock is given up before the
    // last reference can free the pipe.
    const std::shared_ptr<MemoryPipe> pipe = memoryChannelRegistry::find(name);
    if (!pipe)
        return 0;
    OstrelCore::CMutexLockRW guard(&pipe->lock);
    guard.lock();
    return guard.isLocked() ? op(*pipe) : 0;
}

} // namespace

ChannelMemory::ChannelMemory(LogContext *logContext, const std::string &channelName, bool service)
    : AbstractChannel(logContext)
    , name(channelName)
    , serviceSide(service)
{
    if (log)
        log->setName(name + (serviceSide ? "s" : "c"));
    state = StateConnected;
}

ChannelMemory::~ChannelMemory() = default;

bool ChannelMemory::connect()
{
    return true;
}

bool ChannelMemory::disconnect()
{
    return true;
}

bool ChannelMemory::SelectRead(std::int64_t)
{
    const std::shared_ptr<MemoryPipe> pipe = memoryChannelRegistry::find(name);
    if (!pipe)
        return false;
    // Looking needs only the read lock; read() changes the queue and therefore goes through the
    // write lock.
    OstrelCore::CMutexLockRD guard(&pipe->lock);
    guard.lock();
    if (!guard.isLocked())
        return false;
    return !(serviceSide ? pipe->clientToService : pipe->serviceToClient).empty();
}

int ChannelMemory::read(char *buffer, int maxBytes, bool &error)
{
    error = false;
    if (!buffer || maxBytes <= 0)
        return 0;
    // An empty queue, a missing pipe and a lock not obtained all give 0 with error left false.
    return memoryPipeLocked(name, [&](MemoryPipe &pipe) {
        MemoryByteQueue &in = serviceSide ? pipe.clientToService : pipe.serviceToClient;
        return static_cast<int>(in.take(buffer, static_cast<std::size_t>(maxBytes)));
    });
}

int ChannelMemory::write(const char *bytes, int count)
{
    if (!bytes || count <= 0)
        return 0;
    return memoryPipeLocked(name, [&](MemoryPipe &pipe) {
        (serviceSide ? pipe.serviceToClient : pipe.clientToService).append(bytes, static_cast<std::size_t>(count));
        // The queue has no size limit, so a write takes all bytes or, without a pipe, none.
        return count;
    });
}

} // namespace Velmar
