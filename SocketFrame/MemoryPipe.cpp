/*
 * Holds the byte queues of in-process channels and the map that finds them by name. The registry's
 * mutex guards only the map; whoever uses a queue must hold that pipe's own lock.
 */
#include "MemoryPipe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace Velmar {

namespace {

// Taken from the front are dropped once they are most of the buffer.
constexpr std::size_t kMemoryQueueCompactBytes = 64 * 1024;

struct MemoryRegistryState
{
    std::mutex lock;
    std::map<std::string, std::shared_ptr<MemoryPipe>> pipes;
};

// Never destroyed: channels may be used from static destructors.
MemoryRegistryState &memoryRegistryState()
{
    static auto *state = new MemoryRegistryState;
    return *state;
}

} // namespace

void MemoryByteQueue::append(const char *bytes, std::size_t count)
{
    if (m_head == m_bytes.size()) {
        m_bytes.clear();
        m_head = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

std::size_t MemoryByteQueue::take(char *out, std::size_t maxBytes)
{
    const std::size_t n = std::min(maxBytes, size());
    if (n == 0)
        return 0;
    std::memcpy(out, m_bytes.data() + m_head, n);
    // Taking only moves the head; the storage is cleaned up later, in bulk.
    m_head += n;
    if (m_head == m_bytes.size()) {
        m_bytes.clear();
        m_head = 0;
    } else if (m_head >= kMemoryQueueCompactBytes && m_head * 2 >= m_bytes.size()) {
        // Waiting until at least 64 KB and half the buffer are taken keeps the move cheap. With
        // 70000 of 100000 bytes taken, the remaining 30000 move to the front; with 70000 of 200000
        // taken, nothing moves yet.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    return n;
}

namespace memoryChannelRegistry {

std::shared_ptr<MemoryPipe> find(const std::string &name)
{
    MemoryRegistryState &state = memoryRegistryState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.pipes.find(name);
    return it == state.pipes.end() ? nullptr : it->second;
}

std::shared_ptr<MemoryPipe> claim(const std::string &name, const void *owner)
{
    MemoryRegistryState &state = memoryRegistryState();
    std::lock_guard<std::mutex> guard(state.lock);
    // A new name gets a null slot here, so a non-null one means the name is taken.
    std::shared_ptr<MemoryPipe> &slot = state.pipes[name];
    if (slot)
        return nullptr;
    slot = std::make_shared<MemoryPipe>();
    // Only compared in release(), never dereferenced.
    slot->owner = owner;
    return slot;
}

void release(const std::string &name, const void *owner)
{
    std::shared_ptr<MemoryPipe> gone; // freed after the registry lock is given up
    MemoryRegistryState &state = memoryRegistryState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.pipes.find(name);
    if (it == state.pipes.end() || it->second->owner != owner)
        return;
    // Channels that got the pipe from find() keep it alive until they let go of it.
    gone = std::move(it->second);
    state.pipes.erase(it);
}

} // namespace memoryChannelRegistry

} // namespace Velmar
